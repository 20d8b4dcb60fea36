// sum_listing_pages.h - SUM_ListingPages: while one lives, the repositories'
// page cache holds more pages, so a walk over thousands of objects (a
// baseline's versions, many components' histories) reads and writes each
// index page once rather than once every few objects.  Scopes nest.
#pragma once

#include "vob/vob_ver.h"

class SUM_ListingPages {
 public:
  SUM_ListingPages() { vob_ob_listing_pages(1); }
  explicit SUM_ListingPages(int pages) { vob_ob_listing_pages_sized(1, pages); }
  ~SUM_ListingPages() { vob_ob_listing_pages(0); }
  SUM_ListingPages(const SUM_ListingPages&) = delete;
  SUM_ListingPages& operator=(const SUM_ListingPages&) = delete;
};

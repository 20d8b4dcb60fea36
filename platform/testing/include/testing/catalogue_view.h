// testing/catalogue_view.h - the catalogue-only view of the tests of the
// private-object commands (lsprivate, recoverview): a registered view whose
// storage holds a catalogue of private objects and presents no files.
#pragma once

#include <string>
#include <vector>

#include "view/view_catalogue.h"

namespace tv_testing {

// Makes the view's storage at stg (a new directory) and tags it; 0, or the
// failing status with *err.
int make_catalogue_view(const std::string& stg, const std::string& tag, std::string* err);
// Replaces the view's catalogue with the entries (their offsets numbered
// here), or with raw bytes (a damaged catalogue).
int set_catalogue(const std::string& stg, const std::vector<view::CatEntry>& entries,
                  std::string* err);
int set_catalogue_bytes(const std::string& stg, const std::string& bytes, std::string* err);

}  // namespace tv_testing

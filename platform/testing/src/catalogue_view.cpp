// catalogue_view.cpp - the catalogue-only view of the tests.
#include "testing/catalogue_view.h"

#include "view/view.h"
#include "view/view_stg.h"

namespace tv_testing {

int make_catalogue_view(const std::string& stg, const std::string& tag, std::string* err) {
  tbs_uuid_t uuid{};
  int st = view_create_from_hostpaths(stg.c_str(), nullptr, nullptr, nullptr, 0, 0, 0,
                                      VIEW_CREATE_CATALOGUE, 0, &uuid, nullptr);
  if (st == 0)
    st = view_create_view_tag_uuid(tag.c_str(), stg.c_str(), "", nullptr, nullptr, nullptr, nullptr,
                                   0, 0, 0, &uuid);
  if (st != 0 && err) *err = view_last_error();
  return st;
}

int set_catalogue(const std::string& stg, const std::vector<view::CatEntry>& entries,
                  std::string* err) {
  return view::cat_write(stg, entries, err);
}

int set_catalogue_bytes(const std::string& stg, const std::string& bytes, std::string* err) {
  return view::stg_write_text(stg, view::kCatalogue, bytes, err);
}

}  // namespace tv_testing

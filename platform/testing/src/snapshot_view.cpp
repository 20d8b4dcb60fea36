// A snapshot view for tests and benchmarks; see testing/snapshot_view.h.
#include "testing/snapshot_view.h"

#include "testing/support.h"
#include "view/view.h"

namespace tv_testing {

int make_snapshot_view(const std::string& storage, const std::string& tag, const std::string& area,
                       const std::filesystem::path& cspec_file, const std::string& cspec,
                       tbs_uuid_t* uuid) {
  int st = ws_create(area.c_str(), nullptr, 0, nullptr);
  if (st != 0) return st;
  view_handle_t* h = nullptr;
  tbs_uuid_t made{};
  st = view_create_from_hostpaths(storage.c_str(), nullptr, nullptr, nullptr, 0, 0, 0,
                                  VIEW_CREATE_SNAPSHOT, 0, &made, &h);
  if (st != 0) return st;
  if (uuid) *uuid = made;
  st = view_create_view_tag_uuid(tag.c_str(), storage.c_str(), "", nullptr, VIEW_NO_GPATH, nullptr,
                                 nullptr, 0, 1, 0, nullptr);
  ws_handle_t* ws = nullptr;
  if (st == 0) st = ws_create(area.c_str(), h, 0, &ws);
  view_free_handle(h);
  if (st != 0) return st;
  write_file(cspec_file, cspec);
  st = ws_set_spec(ws, cspec_file.c_str());
  ws_free_handle(ws);
  return st;
}

}  // namespace tv_testing

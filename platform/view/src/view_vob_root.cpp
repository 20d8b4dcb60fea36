// view_vob_root.cpp - where a repository lies in a view, and the plain
// lookup of a name below it: what the import of a directory as a component
// asks of the view.
#include <string.h>

#include <string>

#include "view_int.h"

using namespace view;

extern "C" {

int view_replica_root(view_handle_t* handle, const tbs_oid_t*, const tbs_uuid_t* replica,
                      const char*, const char*, const char*, view_fhandle_t* root) {
  if (root) memset(root, 0, sizeof *root);
  if (!handle || !replica || !root || tbs_uuid_is_null(replica))
    return fail(VIEW_ST_BAD_ARG, "no view, replica or output");
  if (handle->ident.ws_root.empty()) return fail(VIEW_ST_NO_ENTRY, "the view has no copy area");
  LoadState ls;
  int st = read_loads(handle->stg, &ls);
  if (st != 0) return st;
  // A load names each repository by the first component of its names.
  for (const LoadEntry& e : ls.entries) {
    if (!tbs_uuid_eq(&e.replica, replica)) continue;
    std::string top = e.name.substr(0, e.name.find('/'));
    if (top.empty()) continue;
    return view_get_fhandle((handle->ident.ws_root + "/" + top).c_str(), 0, root);
  }
  return fail(VIEW_ST_NO_ENTRY, "the view loads nothing of the repository");
}

int view_lookup(view_handle_t* handle, const view_fhandle_t* dir, const char* leaf,
                view_fhandle_t* out) {
  return view_lookup_ext(handle, dir, leaf, out, nullptr, nullptr, nullptr);
}

}  // extern "C"

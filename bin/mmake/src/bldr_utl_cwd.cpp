// bldr_utl_cwd.cpp - the working directory of a build and the view it runs
// in.  Audited builds run in snapshot views: a snapshot view whose copy
// area holds the working directory is the build view, once the view can
// start a build session.  Until then every build runs as outside a view.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "bldr_int.h"
#include "view/view.h"
#include "view/view_bld.h"
#include "tbs/oid.h"

namespace {

const char kProg[] = "bld/bldr_utl";
std::string g_cwd;

}  // namespace

extern "C" {

int bldr_utl_cwd_init(stg_area_t area) {
  (void)area;
  char buf[4096];
  if (!getcwd(buf, sizeof buf)) {
    MF_MSG(IMSG_ERROR, kProg, _bldr_utl_mmake_msg_table_adr(), 17, std::strerror(errno));
    return MF_ST_ERROR;
  }
  g_cwd = buf;
  bldr_curr_wd = g_cwd.c_str();
  bldr_where_wd = g_cwd.c_str();
  bldr_viewrel_wd = g_cwd.c_str();
  bldr_wd_vob_rel_pname = nullptr;
  return 0;
}

int bldr_utl_dir_vob(const char* dir, tbs_uuid_t* replica, size_t relsize, char* rel) {
  tbs_oid_t obj{}, elem{};
  uint32_t mt = 0, ft = 0, flags = 0, rule = 0;
  char buf[1024] = "";
  *replica = tbs_uuid_t{};
  if (relsize) rel[0] = 0;
  // The copy area names a loaded directory relative to its root: the
  // repository's own name first, then the path inside it.
  if (view_ws_lookup_pn(dir, 0, 0, 1, replica, &obj, &elem, &mt, &ft, &flags, nullptr, &rule,
                        nullptr, sizeof buf, buf) != 0 ||
      tbs_uuid_is_null(replica) || tbs_oid_is_null(&elem))
    return MF_ST_NOT_FOUND;
  const char* slash = std::strchr(buf, '/');
  const char* inside = slash && slash[1] ? slash + 1 : ".";
  if (std::strlen(inside) >= relsize) return MF_ST_NOT_FOUND;
  std::snprintf(rel, relsize, "%s", inside);
  return 0;
}

int bldr_utl_view_init(char* tag, size_t tag_size, void** view_handle) {
  *view_handle = nullptr;
  char cd_tag[256] = "";
  int st =
      view_cdview_view_info(cd_tag, sizeof cd_tag, nullptr, 0, nullptr, 0, nullptr, 0, nullptr);
  if (st != 0) return MF_ST_NOT_FOUND;  // not in a copy area: no view
  view_handle_t* h = nullptr;
  if (view_get_handle_by_tag(cd_tag, 0, &h) != 0 || !h) return MF_ST_NOT_FOUND;
  uint32_t session = 0;
  st = view_bld_session_flags(h, "", 0, &session);
  // Until the builder audits, the session only proves the view can hold
  // one: it ends here so that none is left open.
  if (st == 0) view_bld_session_free(h, session);
  view_free_handle(h);
  if (st != 0) {
    BLDR_TRACE(kProg, 2, "View \"%s\" has no build sessions; building as outside any view\n",
               cd_tag);
    return MF_ST_NOT_FOUND;
  }
  std::snprintf(tag, tag_size, "%s", cd_tag);
  return MF_ST_NOT_FOUND;
}

}  // extern "C"

// sumcmd_utl.cpp - the method commands' shared helpers: object resolution
// relative to the working directory's project repository and the
// "sumcmd/utl" catalog.
#include "sumcmd/sumcmd_utl.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "sum/sum_stream.h"
#include "vob/vob.h"

namespace {

const char* const kTexts[] = {
    /*  0 */ "%s\n",
    /*  1 */ "Unable to list components.\n",
    /*  2 */ "Unable to list component \"%s\".\n",
    /*  3 */ "Unable to find component \"%s\".\n",
    /*  4 */ "Some baselines are unavailable.\n",
    /*  5 */ "(initial)\n",
    /*  6 */ "(import)\n",
    /*  7 */ "Unable to print information for \"%s\".\n",
    /*  8 */ "Unable to modify policy \"%s\".\n",
    /*  9 */ "Cannot get view info for current view.\n",
    /* 10 */ "Unable to determine VOB for pathname \"%s\".\n",
    /* 11 */ "Not a WKF PVOB: \"%s\".\n",
};
const uint16_t kNumbers[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13};
const imsg_catalog_t kCatalog = {"sumcmd_lib", "sumcmd/utl", 1, 12, kTexts, kNumbers};

enum { MSG_NO_VOB = 10, MSG_NOT_PVOB = 11 };
// The repository type of a project repository.
constexpr vob_vob_type_t kPvob = 2;
// Quiet resolution: the command reports.
constexpr int kResolveQuiet = 1 | 16;

// The project repository at ".", or null.
vob_vob_h_t_struct* dot_pvob(int* status) {
  vob_vob_h_t_struct* h = nullptr;
  *status = 0;
  if (vob_resolve_vob(".", 0, &h) != 0 || !h) return nullptr;
  vob_vob_type_t type = 0;
  if ((*status = vob_ob_get_vob_type(h, &type)) != 0) return nullptr;
  return type == kPvob ? h : nullptr;
}

}  // namespace

extern "C" {

const imsg_catalog_t* _sumcmd_utl_sumcmd_msg_table_adr(void) {
  return &kCatalog;
}

int sumcmd_resolve_obj(const char* selector, int kind, vob_vob_h_t_struct* vob,
                       vob_vob_h_t_struct** out_vob, uint32_t* dbid, size_t size, char* buf) {
  if (!selector || !out_vob) return 1072;
  char name[1024], repo[1024];
  vob_objsel_kind_t k = 0;
  const bool parsed =
      vob_utl_parse_objsel(selector, 0, &k, name, sizeof name, repo, sizeof repo) == 0;
  const bool own_repo = parsed && *repo;
  if (!vob) {
    int st = 0;
    vob = dot_pvob(&st);
    if (st) return st;
    // Inside a stream's view its stream's project repository names it;
    // else the repository at "." serves.  A selector that names its own
    // repository needs neither (the view's registry stays unread).
    SUM_View view;
    SUM_Stream stream;
    if (!vob && !own_repo && SUM_View::current_view(view) == 0 && view.stream(stream) == 0 &&
        !stream.is_null())
      vob = stream.vob().handle();
    if (!vob && !own_repo) vob_resolve_vob(".", 0, &vob);
  }
  if (!parsed) return 1072;
  // Without a repository of its own or a current one nothing can name it.
  if (!vob && !*repo) return 1002;
  uint32_t d = 0;
  int st = vob_resolve_general_parsed(k, name, repo, kind, vob, kResolveQuiet, out_vob, &d);
  if (st) return st;
  if (dbid) *dbid = d;
  if (buf && size) {
    if (vob_obj_get_name(*out_vob, d, size, buf) != 0) std::snprintf(buf, size, "%s", name);
  }
  return 0;
}

int sumcmd_resolve_curr_pvob_dir(vob_vob_h_t_struct** out_vob) {
  vob_vob_h_t_struct* h = nullptr;
  if (vob_resolve_vob(".", 0, &h) != 0 || !h) {
    imsg_print(IMSG_ERROR, &kCatalog, MSG_NO_VOB, ".");
    return 1001;
  }
  vob_vob_type_t type = 0;
  if (vob_ob_get_vob_type(h, &type) != 0) return 1001;
  if (type != kPvob) {
    char cwd[1024];
    if (!getcwd(cwd, sizeof cwd)) std::strcpy(cwd, ".");
    imsg_print(IMSG_ERROR, &kCatalog, MSG_NOT_PVOB, cwd);
    return 1001;
  }
  *out_vob = h;
  return 0;
}

}  // extern "C"

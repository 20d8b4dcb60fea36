// cmd_viewcmd_int.h - what the view commands (mkview, the config-spec
// commands, update and get) share: their "cmd" catalog indexes, the command
// frame, the shared basic-services messages and the kill points of the crash
// tests.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <new>
#include <string>
#include <vector>

#include "cmd_frame_int.h"
#include "cmd_utl_int.h"
#include "ks/clp.h"
#include "tbs/log.h"
#include "view/view.h"
#include "view/view_catalogue.h"

// "cmd" catalog indexes of the view commands.
enum {
  CMD_VW_MSG_REGION_FAILED = 943,
  CMD_VW_MSG_SNAP_DOS = 944,
  CMD_VW_MSG_SNAP_REGION = 945,
  CMD_VW_MSG_BAD_TAG = 946,
  CMD_VW_MSG_BAD_TCOMMENT = 947,
  CMD_VW_MSG_TAG_EXISTS = 461,
  CMD_VW_MSG_NO_STGLOC = 1442,
  CMD_VW_MSG_NO_AVAILABLE_STGLOC = 1443,
  CMD_VW_MSG_SELECTED_STGLOC = 1444,
  CMD_VW_MSG_HETERO = 983,
  CMD_VW_MSG_UNDER_VIEW = 984,
  CMD_VW_MSG_LOCATE_FAILED = 950,
  CMD_VW_MSG_DYN_GPATH = 951,
  CMD_VW_MSG_REMOVABLE = 952,
  CMD_VW_MSG_TMODE = 953,
  CMD_VW_MSG_SYMLINKS = 954,
  CMD_VW_MSG_STGLOC_CREATE = 955,
  CMD_VW_MSG_CREATE = 956,
  CMD_VW_MSG_GLOBAL_PATH = 957,
  CMD_VW_MSG_NO_KFS = 958,
  CMD_VW_MSG_PTIME = 959,
  CMD_VW_MSG_CREATED_WS = 960,
  CMD_VW_MSG_REMOVING = 961,
  CMD_VW_MSG_STG_OWNER = 977,
  CMD_VW_MSG_GET_CS = 962,
  CMD_VW_MSG_SET_CS = 963,
  CMD_VW_MSG_IGNORE_FORCE = 1647,
  CMD_VW_MSG_IGNORE_OVERWRITE = 964,
  CMD_VW_MSG_IGNORE_RENAME = 965,
  CMD_VW_MSG_IGNORE_CTIME = 966,
  CMD_VW_MSG_IGNORE_PTIME = 967,
  CMD_VW_MSG_LOG_WRITTEN = 968,
  CMD_VW_MSG_CWD_INVISIBLE = 969,
  CMD_VW_MSG_TMP_SETCS = 970,
  CMD_VW_MSG_TMP_EDCS = 971,
  CMD_VW_MSG_EDITOR_STATUS = 972,
  CMD_VW_MSG_Q_SET_SNAP = 973,
  CMD_VW_MSG_Q_SET_DYN = 903,
  CMD_VW_MSG_Q_REEDIT_ERR = 904,
  CMD_VW_MSG_Q_REEDIT = 905,
  CMD_VW_MSG_NOT_WS_PATH = 906,
  CMD_VW_MSG_LOAD_DENIED = 907,
  CMD_VW_MSG_IN_PROGRESS = 908,
  CMD_VW_MSG_STARTED_BY = 909,
  CMD_VW_MSG_Q_TERMINATE = 910,
  CMD_VW_MSG_ADD_RULES = 911,
  CMD_VW_MSG_NOT_VERSION = 912,
  CMD_VW_MSG_IS_DIR = 913,
  CMD_VW_MSG_ONE_PNAME = 974,
  CMD_VW_MSG_NO_DEST = 975,
  CMD_VW_MSG_DEST_EXISTS = 976,
  CMD_VW_MSG_CWD_NOT_IN_WS = 941,
  CMD_VW_MSG_WS_HANDLE = 942
};

constexpr int kVwFailed = 1001;
constexpr size_t kVwPath = 1024;
constexpr size_t kVwTag = 256;

// A basic-services message by number, for the "cmd" library.
void cmd__vw_shared(int kind, int index, ...);
// The basic-services "call failed" message naming the routine and status.
void cmd__vw_call_failed(const char* routine, int status, int kind = IMSG_ERROR);

// One read of the view's catalogue (of one repository or all, below dir or
// everywhere) from *offset into buf: its whole entries into *entries, *used
// the bytes handed out (0: nothing more from this offset).  0, or the
// read's status after the call-failed message; a damaged buffer gives
// kVwFailed after its reason.
int cmd__vw_catalogue_read(view_handle_t* view, const tbs_uuid_t* replica, const tbs_oid_t* dir,
                           int kinds, uint32_t* offset, std::vector<char>& buf,
                           std::vector<view::CatEntry>* entries, size_t* used, int* done);

// The whole catalogue in buffers of bufsize; each entry goes to fn, whose
// non-zero answer ends the read with it.
template <typename Fn>
int cmd__vw_catalogue_each(view_handle_t* view, const tbs_uuid_t* replica, const tbs_oid_t* dir,
                           int kinds, size_t bufsize, Fn fn) {
  std::vector<char> buf(bufsize);
  uint32_t offset = 0;
  for (int done = 0; !done;) {
    std::vector<view::CatEntry> entries;
    size_t used = 0;
    if (int st =
            cmd__vw_catalogue_read(view, replica, dir, kinds, &offset, buf, &entries, &used, &done))
      return st;
    for (const auto& e : entries)
      if (int st = fn(e)) return st;
    if (used == 0 && !done) break;  // nothing handed out, nothing more to come
  }
  return 0;
}

// The login name of the process's user identity ("" when unknown).
std::string cmd__vw_user_name();

// Whether TVANE_NO_LOG asks for no update log: set, not empty and not
// beginning with "0".
bool cmd__vw_no_log();

// Kill point of the crash tests: with TVANE_FAULT_POINT naming it the
// process kills itself here.  Only builds with TOLVANE_FAULT_POINTS have it.
#ifdef TOLVANE_FAULT_POINTS
void cmd__vw_fault_point(const char* name);
#else
inline void cmd__vw_fault_point(const char*) {}
#endif

// Lets the crash tests stop a load part way: with a kill point named, it
// runs after the first name the load has put in place.
void cmd__vw_observe_for_crash_tests(ws_handle_t* ws);

// Runs body under the command's name; no exception leaves the export.
template <typename Body>
int cmd__vw_frame(const char* name, Body body) {
  return cmd__frame(name, cmd__frame_end::keep, body);
}

// Owners of the view library's handles: released on every exit path.
struct cmd__vw_view {
  view_handle_t* h = nullptr;
  cmd__vw_view() = default;
  cmd__vw_view(const cmd__vw_view&) = delete;
  cmd__vw_view& operator=(const cmd__vw_view&) = delete;
  ~cmd__vw_view() { reset(); }
  void reset() {
    if (h) view_free_handle(h);
    h = nullptr;
  }
};
struct cmd__vw_ws {
  ws_handle_t* h = nullptr;
  cmd__vw_ws() = default;
  cmd__vw_ws(const cmd__vw_ws&) = delete;
  cmd__vw_ws& operator=(const cmd__vw_ws&) = delete;
  ~cmd__vw_ws() { reset(); }
  void reset() {
    if (h) ws_free_handle(h);
    h = nullptr;
  }
};

// A temporary file made 0600 in the process's private directory and removed
// when the owner goes, whatever path the command leaves by.
struct cmd__vw_tmpfile {
  std::string path;
  cmd__vw_tmpfile() = default;
  cmd__vw_tmpfile(const cmd__vw_tmpfile&) = delete;
  cmd__vw_tmpfile& operator=(const cmd__vw_tmpfile&) = delete;
  ~cmd__vw_tmpfile();
  // 0, or -1 with errno.
  int make(const char* ext);
};

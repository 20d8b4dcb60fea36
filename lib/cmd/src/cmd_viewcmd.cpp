// cmd_viewcmd.cpp - the pieces the view commands share: basic-services
// messages, the user's name, the log switch, temporary files and the crash
// tests' kill point.
#include <pwd.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "cmd_viewcmd_int.h"
#include "ks/fileutl.h"

void cmd__vw_shared(int kind, int index, ...) {
  va_list ap;
  va_start(ap, index);
  imsg_vprint_shared(kind, "cmd", _tbs_tbs_msg_table_adr(), index, ap);
  va_end(ap);
}

void cmd__vw_call_failed(const char* routine, int status, int kind) {
  const char* detail = view_last_error();
  std::string text = tbs_strerror(status);
  if (detail && *detail) text += std::string(" (") + detail + ")";
  cmd__vw_shared(kind, TBS_MSG_CALL_FAILED, routine, text.c_str());
}

int cmd__vw_catalogue_read(view_handle_t* view, const tbs_uuid_t* replica, const tbs_oid_t* dir,
                           int kinds, uint32_t* offset, std::vector<char>& buf,
                           std::vector<view::CatEntry>* entries, size_t* used, int* done) {
  *used = 0;
  entries->clear();
  int st = view_inventory(view, replica, dir, kinds, offset, buf.size(), buf.data(), used, done);
  if (st != 0) {
    cmd__vw_call_failed("view_inventory", st);
    return st;
  }
  std::string err;
  if (view::cat_parse(buf.data(), *used, entries, &err) != 0) {
    cmd__vw_call_failed("view_inventory", kVwFailed);
    imsg_print(IMSG_ERROR, nullptr, -1, "%s\n", err.c_str());
    return kVwFailed;
  }
  return 0;
}

std::string cmd__vw_user_name() {
  struct passwd pw, *res = nullptr;
  char buf[4096];
  if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_name)
    return res->pw_name;
  return std::to_string(static_cast<unsigned>(geteuid()));
}

bool cmd__vw_no_log() {
  const char* v = getenv("TVANE_NO_LOG");
  return v && *v && *v != '0';
}

#ifdef TOLVANE_FAULT_POINTS
void cmd__vw_fault_point(const char* name) {
  const char* want = getenv("TVANE_FAULT_POINT");
  if (want && strcmp(want, name) == 0) {
    fflush(stdout);
    fflush(stderr);
    kill(getpid(), SIGKILL);
  }
}

namespace {
int kill_after_first(void*, const char*, const char*, int, int*) {
  cmd__vw_fault_point("cmd.load.object");
  return 0;
}
}  // namespace

void cmd__vw_observe_for_crash_tests(ws_handle_t* ws) {
  if (!getenv("TVANE_FAULT_POINT")) return;
  static const ws_load_observer_t obs = {nullptr, nullptr, kill_after_first, nullptr};
  ws_set_load_observer(ws, &obs);
}
#else
void cmd__vw_observe_for_crash_tests(ws_handle_t*) {}
#endif

cmd__vw_tmpfile::~cmd__vw_tmpfile() {
  if (!path.empty()) unlink(path.c_str());
}

int cmd__vw_tmpfile::make(const char* ext) {
  char name[kVwPath];
  if (fileutl_tmpfile_ext(name, sizeof name, ext) != 0) return -1;
  path = name;
  return 0;
}

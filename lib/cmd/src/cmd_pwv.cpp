// cmd_pwv.cpp - pwv: the working-directory view and the set view, or the
// current view's root.  This system sets no view for a process, so the set
// view is always "** NONE **".
#include <string.h>

#include <string>

#include "cmd/cmd_admin_args.h"
#include "cmd_viewcmd_int.h"
#include "tbs/vpath.h"

namespace {

enum {
  MSG_NO_CURRENT_VIEW = 271,
  MSG_NO_WD_VIEW = 272,
  MSG_NO_SET_VIEW = 1152,
  MSG_WD_VIEW = 978,
  MSG_SET_VIEW = 916,
  MSG_NONE = 917,
  MSG_TAG_LINE = 918
};

bool no_view(int st) {
  return st == VIEW_ST_NOT_IN_VIEW || st == VIEW_ST_NO_ENTRY || st == VIEW_ST_NO_FILE;
}

// One view's line: "<head><tag>", the tag alone in the short form, and
// "** NONE **" when there is no view.
int print_view(const char* pname, int head, int failed, bool is_short) {
  char tag[kVwTag] = "";
  int st = cmd_utl_get_view_tag(pname, 1, sizeof tag, tag);
  if (st != 0 && !no_view(st)) {
    imsg_print(IMSG_ERROR, cmd__cat(), failed, tbs_strerror(st));
    return st;
  }
  std::string shown = st == 0 ? std::string(tag) : cmd__msg_text(MSG_NONE);
  if (is_short)
    imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_TAG_LINE, shown.c_str());
  else
    imsg_print(IMSG_OUTPUT, cmd__cat(), head, shown.c_str());
  return 0;
}

int pwv(const cmd_pwv_args_t* a) {
  if (a->root || (a->kfsroot && !a->is_short)) {
    char root[kVwPath] = "";
    int st = 0;
    if (a->root) {
      st = cmd_utl_get_current_view_root(root);
    } else {
      st = tbs_view_root(root, sizeof root, nullptr);
    }
    if (st == 0 && root[0]) imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_TAG_LINE, root);
    return st;
  }
  if (a->is_short && !a->wdview && !a->setview) {
    char tag[kVwTag] = "";
    int st = cmd_utl_get_view_tag(nullptr, 1, sizeof tag, tag);
    if (st != 0 && !no_view(st)) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_NO_CURRENT_VIEW, tbs_strerror(st));
      return st;
    }
    std::string shown = st == 0 ? std::string(tag) : cmd__msg_text(MSG_NONE);
    imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_TAG_LINE, shown.c_str());
    return 0;
  }
  if (!a->setview)
    if (int st = print_view(".", MSG_WD_VIEW, MSG_NO_WD_VIEW, a->is_short)) return st;
  if (!a->wdview)
    if (int st = print_view("/", MSG_SET_VIEW, MSG_NO_SET_VIEW, a->is_short)) return st;
  return 0;
}

}  // namespace

extern "C" {

int cmd_pwv(cmd_pwv_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_pwv", "lib/cmd/cmd_pwv");
  return cmd__vw_frame("cmd_pwv", [&] { return pwv(args); });
}

}  // extern "C"

// cmd_viewlife.cpp - commands on an existing view: chview (properties and
// stream), startview and endview (registration on this host), setview (a
// program run in the view's root) and reformatview (its database dumped and
// loaded again).  Snapshot views have no view server here: what only a
// server does answers "not supported" with the commands' own messages.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_stub.h"
#include "cmd/cmd_view.h"
#include "cmd_viewcmd_int.h"
#include "ks/ntpfxmap.h"
#include "sum/sum_view.h"
#include "view/view_stg.h"

namespace {

enum {
  MSG_TAG_NOT_FOUND = 229,
  MSG_CACHE_NOT_SET = 1868,
  MSG_CACHE_REQUESTED = 1869,
  MSG_PROP_FAILED = 1870,
  MSG_CANNOT_UNREGISTER = 1871,
  MSG_CANNOT_STOP_SERVER = 1872,
  MSG_UP_TO_DATE = 1873,
  MSG_ALREADY_DUMPED = 1874,
  MSG_DUMP_FAILED = 1875,
  MSG_NOT_DUMPED = 1876,
  MSG_LOAD_FAILED = 1877
};

// A property change that failed: its own message for a server that does
// not know the property, the call-failed message otherwise.
int prop_failed(int st, const char* prop, const char* tag) {
  if (st == VIEW_ST_BAD_ARG)
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_PROP_FAILED, prop, tag);
  else
    cmd__vw_call_failed("chview", st);
  return st;
}

int chview(cmd_chview_args_t* a) {
  char current[kVwTag] = "";
  if (!a->tag || !*a->tag) {
    int st = cmd_utl_get_view_info(".", 0, sizeof current, current, 0, nullptr, 0, nullptr, 0,
                                   nullptr, nullptr);
    if (st != 0) return st;
    a->tag = current;
  }
  cmd__vw_view v;
  int st = view_get_handle_by_tag(a->tag, 0, &v.h);
  if (st == VIEW_ST_NO_ENTRY) imsg_print(IMSG_ERROR, cmd__cat(), MSG_TAG_NOT_FOUND, a->tag);
  int is_ws = 0;
  if (st == 0) st = view_ws_is_ws_view(v.h, &is_ws);
  if (st != 0) return st;
  if (a->cache_given) {
    view_cache_pair_t stats[16];
    int count = 0;
    uint32_t want = static_cast<uint32_t>(a->cache_size);
    st = view_set_values(v.h, want, 16, stats, &count);
    if (st != 0) {
      cmd__vw_call_failed("chview", st);
      return st;
    }
    std::vector<cmd_cache_pair_t> pairs;
    for (int i = 0; i < count; i++) pairs.push_back({stats[i].id, stats[i].value});
    uint32_t total = cmd_utl_print_view_cache_sizes(pairs.data(), count, 1);
    if (total != want) {
      imsg_print(IMSG_WARNING, cmd__cat(), MSG_CACHE_NOT_SET);
      imsg_print(IMSG_NOTE, cmd__cat(), MSG_CACHE_REQUESTED, want);
    }
  }
  if (a->dos_given) {
    if (is_ws) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_SNAP_DOS);
      return kVwFailed;
    }
    st = view_setprop(v.h, VIEW_PROP_NSHAREABLE_DOS, !a->shareable_dos);
    if (st != 0) return prop_failed(st, " shareable_dos", a->tag);
    cmd_utl_show_view_nshareable_dos_prop(v.h);
  }
  if (a->access_given) {
    st = view_setprop(v.h, VIEW_PROP_READONLY, a->readonly ? 1 : 0);
    if (st != 0) return prop_failed(st, " readwrite", a->tag);
    cmd_utl_show_view_writeable_prop(v.h);
  }
  if (a->stream_given) return sumcmd_chview_stream(a->tag, a->stream, a->force);
  return 0;
}

int startview(cmd_startview_args_t* a) {
  for (int i = 0; i < a->tags.count; i++) {
    const char* tag = a->tags.vec[i];
    uint32_t mounted = 0, reached = 0;
    ntpfxmap_get_drive_maps(&mounted, &reached);
    char pname[kVwPath] = "";
    if (cmd_utl_view_tag_to_pname(tag, sizeof pname, pname) != 0) return kVwFailed;
    int st = view_register_view_tag(tag, 1);
    if (st != 0) {
      cmd__vw_call_failed("view_register_view_tag", st);
      return kVwFailed;
    }
    cmd_utl_report_nt_drives(mounted, reached);
  }
  return 0;
}

int endview(cmd_endview_args_t* a) {
  for (int i = 0; i < a->tags.count; i++) {
    const char* tag = a->tags.vec[i];
    uint32_t mounted = 0, reached = 0;
    ntpfxmap_get_drive_maps(&mounted, &reached);
    char pname[kVwPath] = "";
    int st = view_tag_get_path(tag, sizeof pname, pname);
    cmd_utl_report_nt_drives(mounted, reached);
    view_remove_mappings(tag, 0);
    if (st != 0 && st != VIEW_ST_NO_ENTRY) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_TAG_NOT_FOUND, tag);
      return kVwFailed;
    }
    int is_ws = 0;
    st = view_ws_is_ws_tag(tag, &is_ws);
    if (st == VIEW_ST_NO_ENTRY) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_TAG_NOT_FOUND, tag);
      return kVwFailed;
    }
    if (st != 0) return kVwFailed;
    if (!is_ws) {
      st = view_mfs_unregister_tag(tag, 1);
      if (st != 0 && !a->server) {
        imsg_print(IMSG_ERROR, cmd__cat(), MSG_CANNOT_UNREGISTER, tag, tbs_strerror(st));
        return kVwFailed;
      }
    }
    if (a->server) {
      cmd__vw_view v;
      if (view_get_handle_by_tag(tag, 0, &v.h) != 0) return kVwFailed;
      st = view_server_exit(v.h);
      if (st != 0) {
        imsg_print(IMSG_ERROR, cmd__cat(), MSG_CANNOT_STOP_SERVER, tag, tbs_strerror(st));
        return kVwFailed;
      }
    }
  }
  return 0;
}

int reformatview(cmd_reformatview_args_t* a) {
  cmd__vw_view v;
  const char* name = a->tag && *a->tag ? a->tag : a->pname;
  if (!name || !*name) {
    cmd__vw_shared(IMSG_ERROR, TBS_MSG_MISSING_OPERAND);
    return kVwFailed;
  }
  int st = a->tag && *a->tag ? view_get_handle_by_tag(a->tag, 0, &v.h)
                             : view_get_handle(a->pname, 0, &v.h);
  if (st != 0) {
    if (st == VIEW_ST_NO_ENTRY && a->tag && *a->tag)
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_TAG_NOT_FOUND, a->tag);
    else
      cmd__vw_call_failed("view_get_handle", st);
    return st;
  }
  if (a->phase != 2) {
    st = view_dump(v.h, a->phase == 1);
    if (st == VIEW_ST_UP_TO_DATE) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_UP_TO_DATE, name);
      return kVwFailed;
    }
    if (st == VIEW_ST_DUMPED && a->phase == 1) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_ALREADY_DUMPED, name);
      return st;
    }
    if (st != 0 && st != VIEW_ST_DUMPED) {
      std::string why = tbs_strerror(st);
      if (const char* d = view_last_error(); d && *d) why += std::string(" (") + d + ")";
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_DUMP_FAILED, name, why.c_str());
      return st;
    }
  }
  if (a->phase != 1) {
    st = view_load(v.h, a->phase == 2);
    if (st == VIEW_ST_NO_FILE) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_NOT_DUMPED, name);
      return kVwFailed;
    }
    if (st != 0) {
      std::string why = tbs_strerror(st);
      if (const char* d = view_last_error(); d && *d) why += std::string(" (") + d + ")";
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_LOAD_FAILED, name, why.c_str());
      return st;
    }
  }
  return 0;
}

// The snapshot view's root, where setview runs its program.
int view_root_of(const char* tag, std::string* root) {
  cmd__vw_view v;
  int st = view_get_handle_by_tag(tag, 0, &v.h);
  char stg[kVwPath] = "";
  if (st == 0) st = view_get_host_path(v.h, sizeof stg, stg);
  if (st != 0) return st;
  view::ViewIdent id;
  std::string err;
  if ((st = view::ident_read(stg, &id, &err)) != 0) {
    imsg_print(IMSG_ERROR, nullptr, -1, "%s\n", err.c_str());
    return st;
  }
  // Only a snapshot view bound to its directory can be entered; a dynamic
  // view would need the file-system driver.
  if (id.ws_root.empty()) return VIEW_ST_NOT_IN_VIEW;
  *root = id.ws_root;
  return 0;
}

}  // namespace

extern "C" {

int cmd_chview(cmd_chview_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_chview", "lib/cmd/cmd_viewlife");
  return cmd__vw_frame("cmd_chview", [&] { return chview(args); });
}

int cmd_startview(cmd_startview_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_startview", "lib/cmd/cmd_viewlife");
  return cmd__vw_frame("cmd_startview", [&] { return startview(args); });
}

int cmd_endview(cmd_endview_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_endview", "lib/cmd/cmd_viewlife");
  return cmd__vw_frame("cmd_endview", [&] { return endview(args); });
}

int cmd_reformatview(cmd_reformatview_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_reformatview", "lib/cmd/cmd_viewlife");
  return cmd__vw_frame("cmd_reformatview", [&] { return reformatview(args); });
}

int cmd_setview_execv(const char* tag, const char* program, int argc, char* const* argv) {
  if (!program || argc < 0 || (argc > 0 && !argv))
    return CMD_INT_ERROR("cmd_setview_execv", "lib/cmd/cmd_viewlife");
  uint32_t mounted = 0, reached = 0;
  ntpfxmap_get_drive_maps(&mounted, &reached);
  if (!tag || !*tag) return VIEW_ST_NOT_IN_VIEW;  // no view is set for a process here
  char pname[kVwPath] = "";
  int st = cmd_utl_view_tag_to_pname(tag, sizeof pname, pname);
  if (st != 0) return st;
  std::vector<char*> vec;
  vec.push_back(const_cast<char*>(program));
  for (int i = 0; i < argc; i++) vec.push_back(argv[i]);
  vec.push_back(nullptr);
  std::string root;
  if ((st = view_root_of(tag, &root)) != 0) return st;
  if (chdir(root.c_str()) != 0) {
    cmd__vw_shared(IMSG_ERROR, TBS_MSG_CALL_FAILED, "chdir", strerror(errno));
    return kVwFailed;
  }
  cmd_utl_report_nt_drives(mounted, reached);
  fflush(stdout);
  fflush(stderr);
  execv(program, vec.data());
  cmd__vw_shared(IMSG_ERROR, TBS_MSG_CALL_FAILED, program, strerror(errno));
  return kVwFailed;
}

}  // extern "C"

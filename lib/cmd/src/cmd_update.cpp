// cmd_update.cpp - snapshot view update (the whole view or load scopes,
// with its update log, or the graphical update program) and get (a version's
// cleartext copied out to a new file).
//
// get never replaces a file: the copy is written beside the destination and
// linked into place, which fails when the name has appeared meanwhile.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_view.h"
#include "cmd_viewcmd_int.h"
#include "ks/fileutl.h"
#include "ks/sysutl.h"
#include "ks/wild.h"
#include "os/file.h"
#include "sum/sum_view.h"
#include "view/view_load.h"

namespace {

constexpr int kMsgCwd = 83;
constexpr const char* kUpdateTool = "tolvviewupdate";

std::string absolute(const char* p, int* status) {
  char buf[kVwPath];
  *status = 0;
  if (fileutl_abspn(p, buf, sizeof buf) != 0) {
    int err = errno ? errno : ENAMETOOLONG;
    cmd__vw_shared(IMSG_ERROR, TBS_MSG_CALL_FAILED, "fileutl_abspn", imsg_strerror(err));
    *status = tbs_errno2status(err);
    return std::string();
  }
  return buf;
}

std::string strip_slashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// The graphical update: the program from the tool folder with an argument
// vector, so no operand is ever read by a shell.
int graphical(const std::string& start, bool whole, const cmd_update_args_t* a) {
  char tool[kVwPath];
  if (ks_product_tool_dir(kUpdateTool, tool, sizeof tool) != 0) {
    cmd__vw_shared(IMSG_ERROR, TBS_MSG_PATH_LONG);
    return CMD_ST_TOO_SMALL;
  }
  std::vector<std::string> words{tool};
  if (whole) {
    words.insert(words.end(), {"-ws", start});
  } else {
    for (int i = 0; i < a->pname_count; i++) words.insert(words.end(), {"-pname", a->pnames[i]});
  }
  std::vector<const char*> argv;
  for (const auto& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  int status = 0;
  if (sysutl_invokev_redirect(argv.data(), &status) != 0 || status != 0) return kVwFailed;
  return 0;
}

// Another load may run: the user decides whether this one stops it.
// *go 0 when the user declines; *prefs gains the terminate bit otherwise.
int previous_load(ws_handle_t* ws, const std::string& root, uint32_t* prefs, bool* go) {
  *go = true;
  int32_t state = 0;
  int64_t start = 0;
  char user[256] = "", pid[32] = "";
  int st = ws_get_load_info(ws, &state, &start, sizeof user, user, sizeof pid, pid);
  if (st != 0) {
    cmd__vw_call_failed("ws_get_load_info", st);
    return st;
  }
  if (state != WS_LOAD_IN_PROGRESS) return 0;
  imsg_print(IMSG_WARNING, cmd__cat(), CMD_VW_MSG_IN_PROGRESS, root.c_str());
  char when[64] = "";
  time_t t = static_cast<time_t>(start);
  struct tm tmv;
  if (localtime_r(&t, &tmv)) strftime(when, sizeof when, "%d-%b-%y.%H:%M:%S", &tmv);
  imsg_print(IMSG_NOTE, cmd__cat(), CMD_VW_MSG_STARTED_BY, user, pid, when);
  char q[512];
  imsg_snprintf(q, sizeof q, cmd__cat(), CMD_VW_MSG_Q_TERMINATE);
  if (imsg_prompt_yes_no(0, q, IMSG_ANSWER_YES | IMSG_ANSWER_NO, IMSG_ANSWER_NO) !=
      IMSG_ANSWER_YES) {
    *go = false;
    return 0;
  }
  *prefs |= WS_PREF_TERMINATE;
  return 0;
}

int update(cmd_update_args_t* a) {
  int st = 0;
  std::string start;
  if (a->pname_count > 0) {
    start = absolute(a->pnames[0], &st);
    if (st != 0) return st;
  } else {
    char cwd[kVwPath];
    if (!getcwd(cwd, sizeof cwd)) {
      int err = errno;
      cmd__vw_shared(IMSG_ERROR, kMsgCwd, imsg_strerror(err));
      return tbs_errno2status(err);
    }
    start = cwd;
  }
  cmd__vw_ws ws;
  st = ws_get_handle(start.c_str(), 0, &ws.h);
  if (st != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_NOT_WS_PATH, start.c_str());
    return st;
  }
  char root_buf[kVwPath];
  if ((st = ws_get_pname(ws.h, sizeof root_buf, root_buf)) != 0) return st;
  const std::string root = strip_slashes(root_buf);
  bool whole = a->pname_count == 0;
  if (a->pname_count == 1) whole = strip_slashes(start) == root;
  if (a->graphical) {
    ws.reset();
    return graphical(start, whole, a);
  }
  int in_progress = 0;
  st = ws_ok_to_load(ws.h, &in_progress);
  if (st == CMD_ST_NO_ACCESS) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_LOAD_DENIED);
    return st;
  }
  if (st != 0) {
    cmd__vw_call_failed("ws_ok_to_load", st);
    return st;
  }
  uint32_t prefs = 0;
  if (in_progress) {
    bool go = true;
    if ((st = previous_load(ws.h, root, &prefs, &go)) != 0) return st;
    if (!go) return 0;
  }
  {
    char tag[kVwTag] = "";
    view_get_view_info(root.c_str(), 0, tag, sizeof tag);
    int allowed = 1;
    if ((st = sum_view_snapshot_update_allowed(tag, whole, a->force, &allowed)) != 0) return st;
    if (!allowed) return 0;
  }
  if (a->print) prefs |= WS_PREF_PREVIEW;
  if (a->overwrite)
    prefs |= WS_PREF_HIJACK_OVERWRITE;
  else if (a->rename)
    prefs |= WS_PREF_HIJACK_RENAME;
  if (a->dump) prefs |= WS_PREF_DUMP;
  if ((st = ws_set_load_preferences(ws.h, prefs, 1)) != 0) {
    cmd__vw_call_failed("ws_set_load_preferences", st);
    return st;
  }
  if (a->ctime || a->ptime) {
    if ((st = ws_set_ptime_prop(ws.h, a->ptime)) != 0) {
      cmd__vw_call_failed("ws_set_ptime_prop", st);
      return st;
    }
  }
  char log[kVwPath] = "";
  bool default_log = false;
  if (!cmd__vw_no_log()) {
    if (a->log) {
      if (strcmp(a->log, "/dev/null") != 0 && strcasecmp(a->log, "NUL") != 0) {
        if (strlen(a->log) >= sizeof log) {
          cmd__vw_shared(IMSG_ERROR, TBS_MSG_PATH_LONG);
          return CMD_ST_TOO_SMALL;
        }
        strcpy(log, a->log);
      }
    } else {
      if ((st = cmd_update_make_log_pname(ws.h, a->print, sizeof log, log)) != 0) return st;
      default_log = true;
    }
  }
  if (log[0] && (st = ws_set_load_logfile(ws.h, log)) != 0) {
    cmd__vw_call_failed("ws_set_load_logfile", st);
    return st;
  }
  std::vector<std::string> scopes;
  if (!whole) {
    for (int i = 0; i < a->pname_count; i++) {
      std::string abs = absolute(a->pnames[i], &st);
      if (st != 0) return st;
      char scope[kVwPath];
      st = ws_pname_to_scope(ws.h, abs.c_str(), sizeof scope, scope);
      if (st != 0) {
        cmd__vw_call_failed("ws_pname_to_scope", st);
        return st;
      }
      scopes.emplace_back(scope);
    }
  }
  std::vector<const char*> sv;
  for (const auto& s : scopes) sv.push_back(s.c_str());
  if (a->add_loadrules && !sv.empty()) {
    if (ws_add_scopes(ws.h, sv.data(), static_cast<int>(sv.size()), 0) != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_ADD_RULES);
      return kVwFailed;
    }
  }
  cmd__vw_observe_for_crash_tests(ws.h);
  st = ws_load_scopes(ws.h, sv.empty() ? nullptr : sv.data(), static_cast<int>(sv.size()));
  if (st != 0) {
    const std::string& detail = view::load_last_error();
    cmd__vw_shared(IMSG_ERROR, TBS_MSG_CALL_FAILED, "ws_load_scopes",
                   detail.empty() ? tbs_strerror(st) : detail.c_str());
  }
  ws.reset();
  if (default_log && (st == 0 || fileutl_exists(log, 1)))
    imsg_print(IMSG_NOTE, cmd__cat(), CMD_VW_MSG_LOG_WRITTEN, log);
  return st;
}

// Copies the cleartext to a private file beside dest, then links it in:
// the link fails when dest exists, so nothing is ever replaced, and a kill
// leaves no half-written dest.
int copy_new(const char* from, const char* dest) {
  int in = open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  struct stat sb;
  if (fstat(in, &sb) != 0) {
    int err = errno;
    close(in);
    return err;
  }
  std::string dir = ".";
  {
    const char* slash = strrchr(dest, '/');
    if (slash) dir = slash == dest ? "/" : std::string(dest, static_cast<size_t>(slash - dest));
  }
  std::string tmp = dir + "/.tolvane_get.XXXXXX";
  int out = mkstemp(&tmp[0]);
  if (out < 0) {
    int err = errno;
    close(in);
    return err;
  }
  int err = os_copy_fd(in, out, nullptr) == 0 ? 0 : errno;
  close(in);
  if (!err && fchmod(out, sb.st_mode & 0777) != 0) err = errno;
  if (!err && fsync(out) != 0) err = errno;
  if (close(out) != 0 && !err) err = errno;
  if (!err && link(tmp.c_str(), dest) != 0) err = errno;
  unlink(tmp.c_str());
  return err;
}

int get(cmd_get_args_t* a) {
  if (a->pname_count > 1) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_ONE_PNAME);
    return kVwFailed;
  }
  if (!a->to || !*a->to) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_NO_DEST);
    return kVwFailed;
  }
  if (a->pname_count < 1) {
    cmd__vw_shared(IMSG_ERROR, TBS_MSG_MISSING_OPERAND);
    return kVwFailed;
  }
  if (fileutl_exists(a->to, 0)) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_DEST_EXISTS);
    return kVwFailed;
  }
  const char* pname = a->pnames[0];
  view_cltxt_t* c = nullptr;
  int st = view_cltxt_get_handle(pname, &c);
  if (st == VIEW_ST_NO_FILE) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_NOT_VERSION, pname);
    return st;
  }
  if (st == VIEW_ST_IS_DIR) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_IS_DIR, pname);
    return st;
  }
  if (st != 0) {
    cmd__vw_call_failed("get cleartext", st);
    return st;
  }
  char path[kVwPath];
  st = view_cltxt_get_pname(c, sizeof path, path);
  if (st != 0) {
    cmd__vw_call_failed("view_cltxt_get_pname", st);
  } else if (int err = copy_new(path, a->to)) {
    if (err == EEXIST)
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_DEST_EXISTS);
    else
      cmd__vw_shared(IMSG_ERROR, TBS_MSG_CALL_FAILED, "file copy", imsg_strerror(err));
    st = err == EEXIST ? kVwFailed : tbs_errno2status(err);
  }
  view_cltxt_free_handle(c);
  return st;
}

}  // namespace

extern "C" {

int cmd_update_make_log_pname(ws_handle_t* ws, int preview, size_t size, char* buf) {
  return cmd_utl_update_make_log_pname(ws, preview, size, buf);
}

int cmd_update(cmd_update_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_update", "lib/cmd/cmd_update");
  return cmd__vw_frame("cmd_update", [&] { return update(args); });
}

int cmd_get(cmd_get_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_get", "lib/cmd/cmd_update");
  return cmd__vw_frame("cmd_get", [&] { return get(args); });
}

}  // extern "C"

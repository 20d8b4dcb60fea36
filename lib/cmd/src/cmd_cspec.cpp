// cmd_cspec.cpp - the config spec commands: catcs prints a view's config
// spec, setcs sets it (and loads a snapshot view), edcs lets the user edit
// it and then sets it.
//
// The editor is started with the config spec file as its own argument, never
// through a shell line; the temporary files are private (0600) and go on
// every path out.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_view.h"
#include "cmd_viewcmd_int.h"
#include "ks/fileutl.h"
#include "ks/sysutl.h"
#include "ks/wild.h"
#include "sum/sum_view.h"
#include "tbs/product.h"
#include "view/view_load.h"

namespace {

constexpr int kMsgCantRun = 29;
constexpr const char* kDefaultSpec = "default_config_spec";

// The view a command works on: the record's tag or the current view's.
struct target {
  char tag[kVwTag] = "";
  cmd__vw_view view;
  cmd__vw_ws ws;
  int snapshot = 0;
};

// The tag and the view opened by it.
int open_view(const char* given_tag, target* t) {
  if (given_tag) {
    if (strlen(given_tag) >= sizeof t->tag) {
      cmd__vw_shared(IMSG_ERROR, TBS_MSG_PATH_LONG);
      return kVwFailed;
    }
    strcpy(t->tag, given_tag);
  } else if (int st = cmd_utl_get_view_tag(".", 0, sizeof t->tag, t->tag)) {
    return st;
  }
  int st = view_get_handle_by_tag(t->tag, 0, &t->view.h);
  if (st == VIEW_ST_NO_ENTRY)
    imsg_print(IMSG_ERROR, cmd__cat(), 229, t->tag);
  else if (st != 0)
    cmd__vw_call_failed("view_get_handle_by_tag", st);
  return st;
}

// Whether the view is a snapshot view, with its handle.
int snapshot_info(target* t) {
  int st = cmd_utl_get_ws_info(t->view.h, &t->snapshot, &t->ws.h);
  if (st == VIEW_ST_NOT_IN_VIEW) {
    // A snapshot view is changed from inside its own copy area only.
    int is_ws = 0;
    if (view_ws_is_ws_view(t->view.h, &is_ws) == 0 && is_ws) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_CWD_NOT_IN_WS);
      return kVwFailed;
    }
  }
  if (st != 0) imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_WS_HANDLE, tbs_strerror(st));
  return st;
}

// Load options that a dynamic view ignores.
void warn_ignored(int force, int overwrite, int rename, int ctime, int ptime) {
  if (force) imsg_print(IMSG_WARNING, cmd__cat(), CMD_VW_MSG_IGNORE_FORCE);
  if (overwrite)
    imsg_print(IMSG_WARNING, cmd__cat(), CMD_VW_MSG_IGNORE_OVERWRITE);
  else if (rename)
    imsg_print(IMSG_WARNING, cmd__cat(), CMD_VW_MSG_IGNORE_RENAME);
  if (ctime)
    imsg_print(IMSG_WARNING, cmd__cat(), CMD_VW_MSG_IGNORE_CTIME);
  else if (ptime)
    imsg_print(IMSG_WARNING, cmd__cat(), CMD_VW_MSG_IGNORE_PTIME);
}

// The view's config spec file must be writable.
int check_writable(target* t) {
  char spec[kVwPath];
  int st = view_get_spec_pname(t->view.h, sizeof spec, spec);
  if (st == VIEW_ST_NO_ENTRY || st == VIEW_ST_NO_FILE) return 0;
  if (st != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_GET_CS, tbs_strerror(st));
    return st;
  }
  if (access(spec, W_OK) != 0 && errno != ENOENT) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_SET_CS, imsg_strerror(errno));
    return kVwFailed;
  }
  return 0;
}

// The text of a failed set: the compiler's or loader's own words first.
std::string set_failure_text(int st) {
  const std::string& detail = view::load_last_error();
  return detail.empty() ? tbs_strerror(st) : detail;
}

struct load_options {
  int force = 0, overwrite = 0, rename = 0, ctime = 0, ptime = 0;
};

// Sets the config spec from the file (a snapshot view is loaded).
int set_spec(target* t, const char* file, const load_options& o, bool spec_only) {
  if (!t->snapshot || spec_only) {
    int st = view_set_spec(t->view.h, file);
    if (st != 0) imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_SET_CS, tbs_strerror(st));
    return st;
  }
  uint32_t prefs = o.overwrite ? WS_PREF_HIJACK_OVERWRITE : o.rename ? WS_PREF_HIJACK_RENAME : 0;
  int st = ws_set_load_preferences(t->ws.h, prefs, 1);
  if (st != 0) {
    cmd__vw_call_failed("ws_set_load_preferences", st);
    return st;
  }
  if (o.ctime || o.ptime) {
    st = ws_set_ptime_prop(t->ws.h, o.ptime);
    if (st != 0) {
      cmd__vw_call_failed("ws_set_ptime_prop", st);
      return st;
    }
  }
  char log[kVwPath] = "";
  if (!cmd__vw_no_log()) {
    st = cmd_utl_update_make_log_pname(t->ws.h, 0, sizeof log, log);
    if (st != 0) return st;
    st = ws_set_load_logfile(t->ws.h, log);
    if (st != 0) {
      cmd__vw_call_failed("ws_set_load_logfile", st);
      return st;
    }
  }
  cmd__vw_observe_for_crash_tests(t->ws.h);
  st = ws_set_spec_int(t->ws.h, file, o.force);
  if (st != 0) imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_SET_CS, set_failure_text(st).c_str());
  if (log[0] && (st == 0 || fileutl_exists(log, 1)))
    imsg_print(IMSG_NOTE, cmd__cat(), CMD_VW_MSG_LOG_WRITTEN, log);
  return st;
}

// What the library keeps of the view is dropped.
void invalidate(const target& t) {
  int st = view_inval_view(t.tag, 0);
  if (st != 0 && st != VIEW_ST_NO_FILE) cmd__vw_call_failed("view_inval_view", st, IMSG_WARNING);
}

int catcs(cmd_catcs_args_t* a) {
  target t;
  if (int st = open_view(a->tag, &t)) return st;
  cmd__vw_tmpfile tmp;
  if (tmp.make(".cs") != 0) {
    int err = errno;
    cmd__vw_shared(IMSG_ERROR, 127, imsg_strerror(err));
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_GET_CS, imsg_strerror(err));
    return tbs_errno2status(err);
  }
  int st = view_get_config_spec(t.view.h, tmp.path.c_str(), 0);
  if (st != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_GET_CS, tbs_strerror(st));
    return st;
  }
  FILE* f = fopen(tmp.path.c_str(), "r");
  if (!f) {
    cmd__vw_shared(IMSG_ERROR, TBS_MSG_OPEN, tmp.path.c_str(), imsg_strerror(errno));
    return kVwFailed;
  }
  // Pieces of at most 1023 bytes: a longer line comes out in several.
  char piece[1024];
  while (fgets(piece, sizeof piece, f)) cmd__vw_shared(IMSG_OUTPUT, TBS_MSG_TEXT, piece);
  fclose(f);
  return 0;
}

int setcs(cmd_setcs_args_t* a) {
  target t;
  if (int st = open_view(a->tag, &t)) return st;
  const bool spec_only = a->dynamic_hint != 0;
  if (!spec_only)
    if (int st = snapshot_info(&t)) return st;
  if (!t.snapshot || spec_only) warn_ignored(a->force, a->overwrite, a->rename, a->ctime, a->ptime);
  int has_stream = 0;
  if (int st = sum_view_get_stream(t.tag, &has_stream)) return st;
  if (int st = check_writable(&t)) return st;
  cmd__vw_tmpfile tmp;
  std::string file;
  auto make_tmp = [&]() {
    if (tmp.make(".cs") == 0) return 0;
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_TMP_SETCS, imsg_strerror(errno));
    return kVwFailed;
  };
  switch (a->source) {
    case CMD_SETCS_CURRENT: {
      // The current spec again, from a private copy the set cannot disturb.
      if (int st = make_tmp()) return st;
      int st = view_get_config_spec(t.view.h, tmp.path.c_str(), 0);
      if (st != 0) {
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_GET_CS, tbs_strerror(st));
        return st;
      }
      file = tmp.path;
      break;
    }
    case CMD_SETCS_DEFAULT:
      if (!has_stream) {
        char dir[kVwPath];
        if (tbs_product_dir(dir, sizeof dir) != 0) {
          cmd__vw_shared(IMSG_ERROR, TBS_MSG_PATH_LONG);
          return kVwFailed;
        }
        file = std::string(dir) + "/" + kDefaultSpec;
        break;
      }
      [[fallthrough]];
    case CMD_SETCS_STREAM: {
      if (int st = make_tmp()) return st;
      if (int st = sumcmd_write_cspec(t.tag, tmp.path.c_str())) return st;
      file = tmp.path;
      break;
    }
    default:
      if (!a->pname) {
        cmd__vw_shared(IMSG_ERROR, TBS_MSG_MISSING_OPERAND);
        return kVwFailed;
      }
      file = a->pname;
  }
  load_options o;
  o.force = a->force;
  o.overwrite = a->overwrite;
  o.rename = a->rename;
  o.ctime = a->ctime;
  o.ptime = a->ptime;
  int st = set_spec(&t, file.c_str(), o, spec_only);
  if (st != 0) return st;
  invalidate(t);
  return 0;
}

// The editor: the first of the variables set, else "vi".
std::string editor_name() {
  for (const char* v : {"WINEDITOR", "VISUAL", "EDITOR"}) {
    const char* e = getenv(v);
    if (e && *e) return e;
  }
  return "vi";
}

bool ask(int index, const char* tag, unsigned long dflt) {
  char q[1024];
  if (tag)
    imsg_snprintf(q, sizeof q, cmd__cat(), index, tag);
  else
    imsg_snprintf(q, sizeof q, cmd__cat(), index);
  return imsg_prompt_yes_no(0, q, IMSG_ANSWER_YES | IMSG_ANSWER_NO, dflt) == IMSG_ANSWER_YES;
}

int edcs(cmd_edcs_args_t* a) {
  cmd__vw_tmpfile tmp;
  if (tmp.make(".cs") != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_TMP_EDCS, imsg_strerror(errno));
    return kVwFailed;
  }
  target t;
  if (int st = open_view(a->tag, &t)) return st;
  if (int st = snapshot_info(&t)) return st;
  if (!t.snapshot) warn_ignored(0, a->overwrite, a->rename, a->ctime, a->ptime);
  if (int st = check_writable(&t)) return st;
  std::string file;
  if (a->pname) {
    char abs[kVwPath];
    if (fileutl_abspn(a->pname, abs, sizeof abs) != 0) {
      cmd__vw_shared(IMSG_ERROR, TBS_MSG_READ, a->pname, imsg_strerror(errno));
      return kVwFailed;
    }
    file = abs;
  } else {
    int st = view_get_config_spec(t.view.h, tmp.path.c_str(), 0);
    if (st != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_GET_CS, tbs_strerror(st));
      return kVwFailed;
    }
    file = tmp.path;
  }
  const std::string editor = editor_name();
  load_options o;
  o.overwrite = a->overwrite;
  o.rename = a->rename;
  o.ctime = a->ctime;
  o.ptime = a->ptime;
  const std::string tag = t.tag;
  for (;;) {
    // No handle is held while the user edits.
    t.ws.reset();
    t.view.reset();
    const char* argv[] = {editor.c_str(), file.c_str(), nullptr};
    int status = 0;
    if (sysutl_invokev_redirect(argv, &status) != 0) {
      std::string line = editor + " " + file;
      cmd__vw_shared(IMSG_ERROR, kMsgCantRun, line.c_str(), imsg_strerror(errno));
      return kVwFailed;
    }
    if (status != 0)
      imsg_print(IMSG_WARNING, cmd__cat(), CMD_VW_MSG_EDITOR_STATUS, editor.c_str(), status);
    if (!ask(t.snapshot ? CMD_VW_MSG_Q_SET_SNAP : CMD_VW_MSG_Q_SET_DYN, tag.c_str(),
             IMSG_ANSWER_YES))
      return 0;
    if (int st = open_view(tag.c_str(), &t)) return st;
    if (int st = snapshot_info(&t)) return st;
    if (set_spec(&t, file.c_str(), o, false) == 0) break;
    if (!ask(CMD_VW_MSG_Q_REEDIT_ERR, nullptr, IMSG_ANSWER_YES)) return kVwFailed;
  }
  invalidate(t);
  return 0;
}

}  // namespace

extern "C" {

int cmd_catcs(cmd_catcs_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_catcs", "lib/cmd/cmd_cspec");
  return cmd__vw_frame("cmd_catcs", [&] { return catcs(args); });
}

int cmd_setcs(cmd_setcs_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_setcs", "lib/cmd/cmd_cspec");
  return cmd__vw_frame("cmd_setcs", [&] { return setcs(args); });
}

int cmd_edcs(cmd_edcs_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_edcs", "lib/cmd/cmd_cspec");
  return cmd__vw_frame("cmd_edcs", [&] { return edcs(args); });
}

}  // extern "C"

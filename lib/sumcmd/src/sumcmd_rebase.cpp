// sumcmd_rebase.cpp - the rebase command: a new rebase onto the recommended
// or the named baselines, its preview, the "-status" report, resume,
// complete, cancel and "-reset -view", and the graphical merge manager
// ("tolvmrgman" of the product's tool directory) of rebase -graphical.
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_findmerge.h"
#include "cmd/sumcmd_args.h"
#include "ks/date_fmt.h"
#include "ks/imsg.h"
#include "ks/stg.h"
#include "ks/sysutl.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_foundation.h"
#include "sum/sum_integration_merge.h"
#include "sum/sum_rebase.h"
#include "sumcmd_cmd_int.h"
#include "tbs/log.h"
#include "view/view.h"

namespace {

constexpr int kFailed = 1001;
constexpr const char* kTool = "tolvmrgman";
// The merge manager's command line had a bound of this many bytes.
constexpr size_t kLineLimit = 1280;

}  // namespace

std::vector<std::string> sumcmd__rebase_mrgman_args(const char* stream, const char* view_tag,
                                                    int query) {
  std::vector<std::string> args{"-rebase"};
  if (stream && *stream) {
    args.push_back("-stream");
    args.push_back(stream);
  }
  if (view_tag && *view_tag) {
    args.push_back("-toview");
    args.push_back(view_tag);
  }
  if (query == 9) args.push_back("-query");
  if (query == 11) args.push_back("-qall");
  if (query == 13) args.push_back("-qntrivial");
  return args;
}

int sumcmd__start_merge_manager(const std::vector<std::string>& args) {
  char quoted[1024], tool[1024];
  if (ks_product_tool_dir_quoted(kTool, quoted, sizeof quoted) != 0 ||
      ks_product_tool_dir(kTool, tool, sizeof tool) != 0)
    return kFailed;
  // The line the manager was once handed, measured as it would be written:
  // arguments that would not fit are refused, never cut.
  size_t line = std::strlen(quoted);
  for (const std::string& a : args) line += 1 + a.size();
  if (line > kLineLimit) {
    imsg_print(IMSG_ERROR, nullptr, -1, "The selectors are too long for \"%s\".\n", kTool);
    return kFailed;
  }
  std::vector<const char*> argv{tool};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  int status = 0;
  if (sysutl_invokev_redirect(argv.data(), &status) != 0) {
    imsg_print(IMSG_ERROR, _tbs_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, tool, strerror(errno));
    return kFailed;
  }
  return status == 0 ? 0 : kFailed;
}

// ---- the rebase command ----

namespace {

constexpr int kNotFound = 1002;

// The "sumcmd/rebase" catalog (facility 10): index, number, text.
const sumcmd__slot kSlots[] = {
    {0, 1, "Rebase in progress on stream \"%s\".\nStarted by \"%s\" at %s.\n"},
    {1, 2, "Unable to rebase stream \"%s\".\n"},
    {2, 3, "Current view is not a WKF view.\n"},
    {3, 4, "Cannot determine view context.\n"},
    {4, 5, "No rebase in progress for stream \"%s\".\n"},
    {5, 6, "Rebase canceled.\n"},
    {6, 7, "Unable to cancel rebase.\n"},
    {7, 8, "Unable to resume rebase.\n"},
    {8, 9, "Unable to complete rebase.\n"},
    {9, 10, "View \"%s\" is not the view in which you started this operation.\n"},
    {10, 11, "Rebase in progress on stream \"%s\".\n"},
    {11, 16, "Are you sure you want to cancel this rebase? "},
    {12, 17, "Invalid merge options.\n"},
    {13, 18,
     "No baselines specified.  Use \"-recommended\" or \"-baseline <baseline-selector>\"\nto "
     "specify baselines from which to rebase.\n"},
    {14, 19, "Cannot rebase -recommended the integration stream.\n"},
    {15, 20, "Cannot preview a rebase operation in progress.  Use -status option.\n"},
    {16, 21, "Unable to preview rebase operation.\n"},
    {17, 22,
     "Build and test are necessary to ensure that any merges and configuration changes were "
     "completed correctly.\nWhen build and test are confirmed, run \"tolvtool rebase "
     "-complete\".\n"},
    {18, 32, "Change set \"%s\" is missing versions.\n"},
    {19, 38, "Use cancel, resume or complete options to reconcile the rebase operation.\n"},
    {20, 39, "No rebase needed: stream \"%s\" is already based on the specified baselines.\n"},
    {21, 40, "Updating snapshot view \"%s\"...\n"},
    {22, 42, "Component \"%s\"\n"},
    {23, 43, "Conflicting baseline: \"%s\"\n"},
    {24, 44, "Explicit dependent: \"%s\"\n"},
    {25, 45, "Unable to determine conflicts in foundation\n"},
    {26, 46, "Unable to determine if foundation is valid\n"},
    {27, 47, "Invalid foundation\n"},
    {28, 48, "Unable to get foundation for stream\n"},
    {29, 49, "Unable to add baselines to foundation\n"},
    {30, 50, "Unable to drop baselines from foundation\n"},
    {31, 51, "Conflicts in foundation:\n"},
    {32, 52,
     "Rebase in progress prevents usage of options recommended, baseline, and dbaseline with "
     "option complete.\n"},
    {33, 53, "No activities to include in this rebase.\n"},
    {34, 54, "Unable to rebase.\n"},
    {35, 55, "View \"%s\" is not attached to stream \"%s\".\n"},
    {36, 56,
     "There are no baselines recommended by stream \"%s\".\nRecommended baselines must be "
     "explicitly set, such as with \"tolvtool chstream -recommended\".\n"},
    {37, 57, " Unable to determine the project model of project \"%s\".\n"},
    {38, 59, "Unable to reset rebase to new target view.\n"},
    {39, 60,
     "The stream's configuration has changed.\nMaking sure the new view shows the stream's current "
     "configuration...\n"},
    {40, 61, "Unable to update configuration specification.\n"},
};
const imsg_catalog_t* cat() {
  static const sumcmd__catalog c("sumcmd/rebase", 10, 41, kSlots, sizeof kSlots / sizeof *kSlots);
  return c.get();
}

enum {
  MSG_STARTED_BY = 0,
  MSG_UNABLE_STREAM = 1,
  MSG_NOT_WKF_VIEW = 2,
  MSG_NO_VIEW_CONTEXT = 3,
  MSG_NO_REBASE = 4,
  MSG_CANCELED = 5,
  MSG_CANCEL_FAILED = 6,
  MSG_RESUME_FAILED = 7,
  MSG_NOT_RIP_VIEW = 9,
  MSG_IN_PROGRESS = 10,
  MSG_SURE_CANCEL = 11,
  MSG_BAD_MERGE_OPTIONS = 12,
  MSG_NO_BASELINES = 13,
  MSG_INTEGRATION_STREAM = 14,
  MSG_NO_PREVIEW = 15,
  MSG_PREVIEW_FAILED = 16,
  MSG_BUILD_AND_TEST = 17,
  MSG_MISSING_VERSIONS = 18,
  MSG_RECONCILE = 19,
  MSG_NOT_NEEDED = 20,
  MSG_UPDATING_SNAPSHOT = 21,
  MSG_GET_FOUNDATION = 28,
  MSG_ADD_BASELINES = 29,
  MSG_DROP_BASELINES = 30,
  MSG_NO_BASELINE_OPTIONS = 32,
  MSG_NO_ACTIVITIES = 33,
  MSG_UNABLE = 34,
  MSG_NOT_ATTACHED = 35,
  MSG_NONE_RECOMMENDED = 36,
  MSG_RESET_FAILED = 38,
  MSG_CONFIG_CHANGED = 39,
  MSG_UPDATE_CSPEC = 40
};

void msg(int kind, int index, const char* a = nullptr, const char* b = nullptr,
         const char* c = nullptr) {
  imsg_print(kind, cat(), index, a, b, c);
}

std::string stream_name(const SUM_Stream& s) {
  SUM_String n;
  if (s.name(n)) n = s.any_name();
  return static_cast<const char*>(n);
}
int unable_stream(const SUM_Stream& s) {
  msg(IMSG_ERROR, MSG_UNABLE_STREAM, stream_name(s).c_str());
  return kFailed;
}

int config_change_cb(const SUM_FoundationChange& change, void*) {
  if (change.kind() != 0)
    imsg_print(change.is_valid() ? IMSG_OUTPUT : IMSG_ERROR, nullptr, -1, "%s",
               static_cast<const char*>(change.status_msg()));
  return 0;
}
// An update that loaded nothing (the user kept the view as it was) leaves
// the stored spec waiting for its load: the view is loaded by it here.
int load_stored_spec(const std::string& root) {
  ws_handle_t* ws = nullptr;
  int st = ws_get_handle(root.c_str(), 0, &ws);
  int32_t state = 0;
  if (st == 0) st = ws_get_load_info(ws, &state, nullptr, 0, nullptr, 0, nullptr);
  if (st == 0 && state == WS_LOAD_NEEDED) st = ws_load_scopes(ws, nullptr, 0);
  if (ws) ws_free_handle(ws);
  return st;
}
int change_set_cb(const SUM_Activity& act, int missing, void*) {
  if (missing) msg(IMSG_OUTPUT, MSG_MISSING_VERSIONS, act.any_name());
  return 0;
}
int action_cb(const char* text, void*) {
  imsg_print(IMSG_OUTPUT, nullptr, -1, "%s\n", text ? text : "");
  return 0;
}
// A snapshot view is brought to its new config spec by an update.  The
// rebase stored the spec alone: this is the view's one load, and its
// failure (2) fails the step as a failed load of the spec does.
int view_update_cb(const SUM_View& view, void* cookie) {
  auto* op = static_cast<SUM_Rebase*>(cookie);
  if (view.is_null() || !op) return 0;
  int snapshot = 0;
  if (view.is_snapshot(snapshot)) return 1;
  if (!snapshot) return 0;
  msg(IMSG_OUTPUT, MSG_UPDATING_SNAPSHOT, view.any_name());
  SUM_String root;
  if (view.view_root(root)) return 1;
  stg_area_t area = stg_create_area(0);
  cmd_update_args_t u{};
  u.revision = 5;
  u.area = area;
  std::string root_text(static_cast<const char*>(root));
  char* pname = root_text.data();
  u.pname_count = 1;
  u.pnames = &pname;
  int st = cmd_update(&u);
  stg_free_area(area);
  if (st == 0) st = load_stored_spec(root_text);
  return st == 0 ? 0 : 2;
}

struct Run {
  sumcmd_rebase_args_t* a;
  SUM_Stream stream;
  SUM_View view;
  cmd_findmerge_cb verctl{};
};

void install(Run& r, SUM_Rebase& op) {
  SUM_RebaseCB cb;
  cb.view_update = view_update_cb;
  cb.view_update_cookie = &op;
  cb.view_update_loads = true;
  cb.action = action_cb;
  cb.action_cookie = &op;
  cb.verctl = &r.verctl;
  op.set_callbacks(cb);
}

int merge_options(Run& r, SUM_Rebase& op) {
  int ok = 0, gmerge = 0;
  for (int i = 0; i < r.a->action_count; i++) {
    if (r.a->actions[i].kind == 2)
      ok = 1;
    else if (r.a->actions[i].kind == 5)
      gmerge = 1;
    else {
      msg(IMSG_ERROR, MSG_BAD_MERGE_OPTIONS);
      return kFailed;
    }
  }
  op.set_merge_options(ok, gmerge, r.a->query_mode, r.a->serial);
  return 0;
}

void say_in_progress(const SUM_Rebase& op, const SUM_Stream& s) {
  char when[64] = "";
  date_fmt_token_short_date_time(op.op_start_time(), sizeof when, when);
  std::string owner = op.op_owner().IsEmpty() ? "<unknown>" : std::string(op.op_owner());
  msg(IMSG_OUTPUT, MSG_STARTED_BY, stream_name(s).c_str(), owner.c_str(), when);
}

int new_rebase(Run& r) {
  sumcmd_rebase_args_t* a = r.a;
  SUM_Foundation fdn;
  int st = 0;
  if (a->recommended) {
    int integration = 0;
    if (r.stream.is_integration_stream(integration)) return unable_stream(r.stream);
    if (integration) {
      msg(IMSG_ERROR, MSG_INTEGRATION_STREAM);
      return unable_stream(r.stream);
    }
    SUM_Stream from;
    SUM_BaselineList rec;
    if (r.stream.rebase_stream(from) || from.recbls(rec)) return unable_stream(r.stream);
    if (rec.length() == 0) msg(IMSG_WARNING, MSG_NONE_RECOMMENDED, stream_name(from).c_str());
    SUM_BaselineList current;
    int unavailable = 0;
    if (r.stream.foundation_baselines(current, unavailable) ||
        SUM_Foundation::construct_from_baselines(current, fdn) || fdn.add_baselines(rec))
      return unable_stream(r.stream);
  } else if (a->baselines.count || a->dbaselines.count) {
    SUM_BaselineList add, drop;
    for (int pass = 0; pass < 2; pass++) {
      const cmd_str_vec_t& v = pass ? a->dbaselines : a->baselines;
      for (int i = 0; i < v.count; i++) {
        SUM_Baseline b;
        if ((st = SUM_Baseline::construct_from_selector(v.vec[i], r.stream.vob(), b)) != 0)
          return st;
        (pass ? drop : add).append(b);
      }
    }
    SUM_BaselineList current;
    int unavailable = 0;
    if (r.stream.foundation_baselines(current, unavailable) ||
        SUM_Foundation::construct_from_baselines(current, fdn)) {
      msg(IMSG_ERROR, MSG_GET_FOUNDATION);
      return unable_stream(r.stream);
    }
    if (fdn.add_baselines(add)) {
      msg(IMSG_ERROR, MSG_ADD_BASELINES);
      return unable_stream(r.stream);
    }
    if (fdn.remove_baselines(drop)) {
      msg(IMSG_ERROR, MSG_DROP_BASELINES);
      return unable_stream(r.stream);
    }
  } else {
    msg(IMSG_ERROR, MSG_NO_BASELINES);
    return unable_stream(r.stream);
  }
  if (fdn.diagnose_conflicts() || fdn.report_overrides()) return unable_stream(r.stream);
  SUM_NewConfigCBs cbs;
  cbs.config_change = config_change_cb;
  cbs.change_set = change_set_cb;
  int invalid = 0;
  std::unique_ptr<SUM_NewConfig> config(
      SUM_NewConfig::validate_config_change(r.stream, fdn, cbs, invalid));
  int valid = 0, different = 0;
  if (!config || invalid || config->is_valid(valid) || !valid || config->is_different(different))
    return unable_stream(r.stream);
  if (!different) {
    msg(IMSG_OUTPUT, MSG_NOT_NEEDED, stream_name(r.stream).c_str());
    return 0;
  }
  std::unique_ptr<SUM_Rebase> op(SUM_Rebase::start_new_rebase(config));
  if (!op) return unable_stream(r.stream);
  if (a->preview) {
    SUM_CacheControl caches;
    st = op->print_activities(a->format.form == 1 ? 1 : 0);
    if (st == kNotFound) msg(IMSG_OUTPUT, MSG_NO_ACTIVITIES);
    if (a->format.form == 2) st = op->print_versions();
    if (st == 0 || st == kNotFound) return 0;
    msg(IMSG_ERROR, MSG_PREVIEW_FAILED);
    return kFailed;
  }
  if (r.view.is_null() && (st = SUM_View::unique_view(r.stream, r.view)) != 0) {
    msg(IMSG_ERROR, MSG_NO_VIEW_CONTEXT);
    return st;
  }
  if (op->prepare_view(r.view)) return unable_stream(r.stream);
  op->set_force_completion(a->force);
  if (merge_options(r, *op)) return kFailed;
  install(r, *op);
  op->set_cli(1);
  if (op->do_rebase()) return unable_stream(r.stream);
  if (!a->complete) {
    msg(IMSG_OUTPUT, MSG_BUILD_AND_TEST);
    return 0;
  }
  return op->complete() ? unable_stream(r.stream) : 0;
}

int resume(Run& r) {
  SUM_Rebase* raw = nullptr;
  int st = SUM_Rebase::rebase_in_progress(r.stream, raw, 0);
  std::unique_ptr<SUM_Rebase> op(raw);
  auto fail = [&]() {
    if (op && op->op_status() != 0)
      imsg_print(IMSG_ERROR, nullptr, -1, "%s", static_cast<const char*>(op->status_msg()));
    msg(IMSG_ERROR, MSG_RESUME_FAILED);
    return kFailed;
  };
  if (st == kNotFound) {
    msg(IMSG_ERROR, MSG_NO_REBASE, stream_name(r.stream).c_str());
    op.reset();
    return fail();
  }
  if (st) return fail();
  say_in_progress(*op, r.stream);
  if (!r.view.is_null() && op->verify_view_is_rip_view(r.view) != 0) {
    msg(IMSG_ERROR, MSG_NOT_RIP_VIEW, r.view.any_name());
    return fail();
  }
  op->set_force_completion(r.a->force);
  if (merge_options(r, *op)) return kFailed;
  install(r, *op);
  if (r.a->reset) {
    // The rebase moved to this view: it is shown the configuration the
    // rebase gives it.
    msg(IMSG_OUTPUT, MSG_CONFIG_CHANGED);
    const SUM_View view = r.view.is_null() ? op->op_target_view() : r.view;
    if (view.is_null() || view.update_config_spec(false) || view_update_cb(view, op.get()) != 0) {
      msg(IMSG_ERROR, MSG_UPDATE_CSPEC);
      return fail();
    }
  }
  op->set_cli(1);
  if (op->do_rebase()) return fail();
  if (!r.a->complete) {
    msg(IMSG_OUTPUT, MSG_BUILD_AND_TEST);
    return 0;
  }
  return op->complete() ? fail() : 0;
}

int cancel(Run& r) {
  SUM_Rebase* raw = nullptr;
  int st = SUM_Rebase::rebase_in_progress(r.stream, raw, 1);
  std::unique_ptr<SUM_Rebase> op(raw);
  auto fail = [&]() {
    msg(IMSG_ERROR, MSG_CANCEL_FAILED);
    return kFailed;
  };
  if (st == kNotFound) msg(IMSG_ERROR, MSG_NO_REBASE, stream_name(r.stream).c_str());
  if (st) return fail();
  say_in_progress(*op, r.stream);
  if (!r.view.is_null() && op->verify_view_is_rip_view(r.view) != 0) {
    msg(IMSG_ERROR, MSG_NOT_RIP_VIEW, r.view.any_name());
    return fail();
  }
  op->set_force_completion(r.a->force);
  install(r, *op);
  if (!r.a->force && imsg_prompt_yes_no(0, imsg_get_text(cat(), MSG_SURE_CANCEL), 12, 8) != 4)
    return 0;
  if (op->check_operation_pvar()) return fail();
  if (op->cancel() == 0) {
    msg(IMSG_OUTPUT, MSG_CANCELED);
    return 0;
  }
  if (static_cast<int>(op->op_status()) != SUM_Rebase::st_cancel_refused && op->op_status() != 0)
    imsg_print(IMSG_ERROR, nullptr, -1, "%s", static_cast<const char*>(op->status_msg()));
  return fail();
}

// The view and the stream of the command line or of the working directory.
int choose(Run& r) {
  sumcmd_rebase_args_t* a = r.a;
  int st = 0;
  if (a->view && *a->view && (st = SUM_View::construct_from_tag(a->view, r.view)) != 0) return st;
  if (a->stream && *a->stream &&
      (st = SUM_Stream::construct_from_selector(a->stream, SUM_Vob(), 0, r.stream)) != 0)
    return st;
  if (!r.view.is_null() && !r.stream.is_null()) {
    int attached = 0;
    if ((st = r.view.is_attached(r.stream, attached)) != 0) return st;
    if (!attached) {
      msg(IMSG_ERROR, MSG_NOT_ATTACHED, a->view, stream_name(r.stream).c_str());
      return kFailed;
    }
  } else if (!r.view.is_null()) {
    if ((st = r.view.stream(r.stream)) != 0) {
      msg(IMSG_ERROR, MSG_NOT_WKF_VIEW);
      return st;
    }
  } else if (r.stream.is_null()) {
    SUM_View here;
    if (SUM_View::current_view(here) == 0) {
      if (here.stream(r.stream) == 0)
        r.view = here;
      else
        msg(IMSG_WARNING, MSG_NOT_WKF_VIEW);
    }
  }
  return 0;
}

}  // namespace

extern "C" int sumcmd_rebase(sumcmd_rebase_args_t* a) {
  if (!a) return 1072;
  sum_integration_reset_user_merge_pass();
  Run r{a, {}, {}, {}};
  if (choose(r)) {
    msg(IMSG_ERROR, MSG_UNABLE);
    return kFailed;
  }
  if (a->graphical) {
    SUM_String sel;
    if (!r.stream.is_null()) r.stream.selector(sel);
    return sumcmd__start_merge_manager(sumcmd__rebase_mrgman_args(
        sel, r.view.is_null() ? "" : static_cast<const char*>(r.view.any_name()), a->query_mode));
  }
  if (r.stream.is_null() && r.view.is_null()) {
    msg(IMSG_ERROR, MSG_NO_VIEW_CONTEXT);
    msg(IMSG_ERROR, MSG_UNABLE);
    return kFailed;
  }
  int found = 0;
  if (a->status) {
    SUM_CacheControl caches;
    int st = SUM_Rebase::has_rebase_in_progress(r.stream, found);
    if (st) return st;
    // The long form also names the state the rebase was saved in, so a
    // rebase stopped or killed part way shows where it will go on.
    SUM_String state;
    if (found && a->format.form == 2) return SUM_Rebase::report_rebase_state(r.stream, state);
    if (found) return SUM_Rebase::print_details(r.stream, a->format.form);
    msg(IMSG_OUTPUT, MSG_NO_REBASE, stream_name(r.stream).c_str());
    return 0;
  }
  if (int st = SUM_Rebase::has_rebase_in_progress(r.stream, found)) return st;
  const std::string name = stream_name(r.stream);
  if (!a->resume && !a->cancel && found) {
    if (!a->complete) {
      msg(IMSG_ERROR, MSG_IN_PROGRESS, name.c_str());
      msg(IMSG_ERROR, MSG_RECONCILE);
      return kFailed;
    }
    if (a->preview) {
      msg(IMSG_ERROR, MSG_IN_PROGRESS, name.c_str());
      msg(IMSG_ERROR, MSG_NO_PREVIEW);
      return kFailed;
    }
    if (a->baselines.count || a->dbaselines.count || a->recommended) {
      msg(IMSG_ERROR, MSG_IN_PROGRESS, name.c_str());
      msg(IMSG_ERROR, MSG_NO_BASELINE_OPTIONS);
      return kFailed;
    }
    a->resume = 1;
  } else if ((a->resume || a->cancel) && !found) {
    msg(IMSG_ERROR, MSG_NO_REBASE, stream_name(r.stream).c_str());
    msg(IMSG_ERROR, a->cancel ? MSG_CANCEL_FAILED : MSG_RESUME_FAILED);
    return kFailed;
  }
  if (a->reset && !r.view.is_null()) {
    if (int st = SUM_Rebase::reset_rebase_view(r.stream, r.view, a->rmviewref)) {
      msg(IMSG_ERROR, MSG_RESET_FAILED);
      unable_stream(r.stream);
      return st;
    }
  }
  if (a->cancel) return cancel(r);
  if (a->resume) return resume(r);
  return new_rebase(r);
}

// cmdsyn_deliver.cpp - parsers of deliver and rebase.  Both build a list
// of merge actions (-gmerge, -ok) for the merge engine and refuse the
// option combinations that mix the forms of their usage text with the
// usage text alone.
#include "cmdsyn_method_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/sumcmd_args.h"
#include "tbs/log.h"

namespace {

enum {
  OPT_ABORT = 2,
  OPT_ACTIVITIES = 9,
  OPT_BASELINE = 42,
  OPT_CANCEL = 53,
  OPT_COMPLETE = 73,
  OPT_COMPONENT = 74,
  OPT_DBASELINE = 98,
  OPT_GMERGE = 171,
  OPT_GRAPHICAL = 173,
  OPT_OK = 287,
  OPT_RMVIEWREF = 311,
  OPT_PREVIEW = 324,
  OPT_QALL = 335,
  OPT_QNTRIVIAL = 337,
  OPT_RECOMMENDED = 349,
  OPT_RESET = 359,
  OPT_RESUME = 361,
  OPT_SERIAL = 388,
  OPT_STATUS = 407,
  OPT_STREAM = 410,
  OPT_TARGET = 415,
  OPT_TO = 424,
};

enum {
  USAGE_DELIVER = 294,
  USAGE_REBASE = 296,
};

// Merge query modes and the serial output format the merge engine reads.
enum { QUERY = 9, QUERY_ALL = 11, QUERY_ABORT = 12, QUERY_NONTRIVIAL = 13, SERIAL_FORMAT = 5 };

const cmdsyn_flag_entry_t deliver_options[] = {
    CMDSYN_EXCL_START,
    {"-s[hort]", CMDSYN_OPT_SHORT, 0},
    {"-l[ong]", CMDSYN_OPT_LONG, 0},
    CMDSYN_EXCL_END,
    {"-fmt", CMDSYN_OPT_FMT, 0},
    {"-str[eam]", OPT_STREAM, 0},
    {"-to", OPT_TO, 0},
    {"-reset", OPT_RESET, 0},
    {"-rmviewref", OPT_RMVIEWREF, 0},
    {"-tar[get]", OPT_TARGET, 0},
    {"-f[orce]", CMDSYN_OPT_FORCE, 0},
    CMDSYN_EXCL_START,
    {"-pre[view]", OPT_PREVIEW, 0},
    {"-com[plete]", OPT_COMPLETE, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-sta[tus]", OPT_STATUS, 0},
    {"-res[ume]", OPT_RESUME, 0},
    {"-can[cel]", OPT_CANCEL, 0},
    {"-act[ivities]", OPT_ACTIVITIES, 0},
    {"-cac[t]", CMDSYN_OPT_CACT, 0},
    {"-bas[eline]", OPT_BASELINE, 0},
    {"-com[ponent]", OPT_COMPONENT, 0},
    {"-g[raphical]", OPT_GRAPHICAL, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-gm[erge]", OPT_GMERGE, 0},
    {"-ok", OPT_OK, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-abo[rt]", OPT_ABORT, 0},
    {"-q[uery]", CMDSYN_OPT_QUERY, 0},
    {"-qal[l]", OPT_QALL, 0},
    {"-qnt[rivial]", OPT_QNTRIVIAL, 0},
    CMDSYN_EXCL_END,
    {"-ser[ial_format]", OPT_SERIAL, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t rebase_options[] = {
    CMDSYN_EXCL_START,
    {"-pre[view]", OPT_PREVIEW, 0},
    {"-com[plete]", OPT_COMPLETE, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-s[hort]", CMDSYN_OPT_SHORT, 0},
    {"-l[ong]", CMDSYN_OPT_LONG, 0},
    CMDSYN_EXCL_END,
    {"-vie[w]", CMDSYN_OPT_VIEW, 0},
    {"-str[eam]", OPT_STREAM, 0},
    {"-f[orce]", CMDSYN_OPT_FORCE, 0},
    CMDSYN_EXCL_START,
    {"-sta[tus]", OPT_STATUS, 0},
    {"-res[ume]", OPT_RESUME, 0},
    {"-can[cel]", OPT_CANCEL, 0},
    {"-rec[ommended]", OPT_RECOMMENDED, 0},
    {"-bas[eline]", OPT_BASELINE, 0},
    {"-g[raphical]", OPT_GRAPHICAL, 0},
    CMDSYN_EXCL_END,
    {"-dba[seline]", OPT_DBASELINE, 0},
    CMDSYN_EXCL_START,
    {"-gm[erge]", OPT_GMERGE, 0},
    {"-ok", OPT_OK, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-abo[rt]", OPT_ABORT, 0},
    {"-q[uery]", CMDSYN_OPT_QUERY, 0},
    {"-qal[l]", OPT_QALL, 0},
    {"-qnt[rivial]", OPT_QNTRIVIAL, 0},
    CMDSYN_EXCL_END,
    {"-reset", OPT_RESET, 0},
    {"-rmviewref", OPT_RMVIEWREF, 0},
    {"-ser[ial_format]", OPT_SERIAL, 0},
    CMDSYN_END_ROW,
};

using DL = sumcmd_deliver_args_t;
const cmdsyn_effect deliver_effects[] = {
    CMDSYN_VALUE(OPT_STREAM, DL, stream, METHOD_MSG_STREAM_REQUIRED),
    CMDSYN_VALUE(OPT_TO, DL, to, METHOD_MSG_VIEW_TAG),
    CMDSYN_FLAG(OPT_RESET, DL, reset),
    CMDSYN_FLAG(OPT_RMVIEWREF, DL, rmviewref),
    CMDSYN_VALUE(OPT_TARGET, DL, target, METHOD_MSG_STREAM_REQUIRED),
    CMDSYN_FLAG(CMDSYN_OPT_FORCE, DL, force),
    CMDSYN_FLAG(OPT_PREVIEW, DL, preview),
    CMDSYN_FLAG(OPT_COMPLETE, DL, complete),
    CMDSYN_FLAG(OPT_STATUS, DL, status),
    CMDSYN_FLAG(OPT_RESUME, DL, resume),
    CMDSYN_FLAG(OPT_CANCEL, DL, cancel),
    CMDSYN_FLAG(CMDSYN_OPT_CACT, DL, cact),
    CMDSYN_FLAG(OPT_GRAPHICAL, DL, graphical),
    CMDSYN_SET(OPT_ABORT, DL, query_mode, QUERY_ABORT),
    CMDSYN_SET(CMDSYN_OPT_QUERY, DL, query_mode, QUERY),
    CMDSYN_SET(OPT_QALL, DL, query_mode, QUERY_ALL),
    CMDSYN_SET(OPT_QNTRIVIAL, DL, query_mode, QUERY_NONTRIVIAL),
    CMDSYN_SET(OPT_SERIAL, DL, serial, SERIAL_FORMAT),
};

using RB = sumcmd_rebase_args_t;
const cmdsyn_effect rebase_effects[] = {
    CMDSYN_FLAG(OPT_PREVIEW, RB, preview),
    CMDSYN_FLAG(OPT_COMPLETE, RB, complete),
    CMDSYN_VALUE(CMDSYN_OPT_VIEW, RB, view, METHOD_MSG_VIEW_TAG),
    CMDSYN_VALUE(OPT_STREAM, RB, stream, METHOD_MSG_STREAM_REQUIRED),
    CMDSYN_FLAG(CMDSYN_OPT_FORCE, RB, force),
    CMDSYN_FLAG(OPT_STATUS, RB, status),
    CMDSYN_FLAG(OPT_RESUME, RB, resume),
    CMDSYN_FLAG(OPT_CANCEL, RB, cancel),
    CMDSYN_FLAG(OPT_RECOMMENDED, RB, recommended),
    CMDSYN_FLAG(OPT_GRAPHICAL, RB, graphical),
    CMDSYN_SET(OPT_ABORT, RB, query_mode, QUERY_ABORT),
    CMDSYN_SET(CMDSYN_OPT_QUERY, RB, query_mode, QUERY),
    CMDSYN_SET(OPT_QALL, RB, query_mode, QUERY_ALL),
    CMDSYN_SET(OPT_QNTRIVIAL, RB, query_mode, QUERY_NONTRIVIAL),
    CMDSYN_FLAG(OPT_RESET, RB, reset),
    CMDSYN_FLAG(OPT_RMVIEWREF, RB, rmviewref),
    CMDSYN_SET(OPT_SERIAL, RB, serial, SERIAL_FORMAT),
};

// -gmerge and -ok: one merge action each, without an argument.
int merge_action(cmdsyn_parse& p, cmdsyn_actions& actions, int code) {
  if (!cmdsyn__actions_add(p, actions, code == OPT_GMERGE ? CMD_FIND_GMERGE : CMD_FIND_OK, nullptr))
    return -cmdsyn__fail(p);
  return 1;
}

}  // namespace

extern "C" {

int cmdsyn_deliver(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_DELIVER);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  DL args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_DELIVER_ARGS_REVISION, area);
  if (!cmdsyn__install(p, deliver_options)) return CMDSYN_ST_FAILED;
  cmdsyn_actions actions;
  if (!cmdsyn__actions_init(p, actions, kCmdsynMergeActions))
    return cmdsyn__tbs_alone(TBS_MSG_NO_MEMORY);
  p.defer_error = true;
  int rc = cmdsyn__options(p, &args, deliver_effects, nullptr, &args.format, [&](int code) {
    switch (code) {
      case OPT_ACTIVITIES:
        return cmdsyn__method_list(p, &args.activities, 1, METHOD_MSG_ACTIVITY_REQUIRED);
      case OPT_BASELINE:
        return cmdsyn__method_list(p, &args.baselines, 2, METHOD_MSG_BASELINE_REQUIRED);
      case OPT_COMPONENT:
        return cmdsyn__method_list(p, &args.components, 3, METHOD_MSG_COMPONENT_REQUIRED);
      case OPT_GMERGE:
      case OPT_OK:
        return merge_action(p, actions, code);
      default:
        return 0;
    }
  });
  if (rc) return rc;
  if ((rc = cmdsyn__no_more(p))) return rc;
  const bool other_op = args.resume || args.cancel || args.status;
  if (p.error || (args.status && args.to) || (other_op && args.preview) ||
      (args.reset && (!args.to || !(args.resume || args.complete || args.cancel))) ||
      (args.rmviewref && !args.reset) || (other_op && args.target) ||
      (args.format.form && !args.preview && !args.status) ||
      ((args.cancel || args.status) && (args.complete || actions.count)))
    return cmdsyn__fail(p);
  args.actions = actions.items;
  args.action_count = actions.count;
  return sumcmd_deliver(&args);
}

int cmdsyn_rebase(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_REBASE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  RB args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_REBASE_ARGS_REVISION, area);
  if (!cmdsyn__install(p, rebase_options)) return CMDSYN_ST_FAILED;
  cmdsyn_actions actions;
  if (!cmdsyn__actions_init(p, actions, kCmdsynMergeActions))
    return cmdsyn__tbs_alone(TBS_MSG_NO_MEMORY);
  p.defer_error = true;
  int rc = cmdsyn__options(p, &args, rebase_effects, nullptr, &args.format, [&](int code) {
    switch (code) {
      case OPT_BASELINE:
        return cmdsyn__method_list(p, &args.baselines, 1, METHOD_MSG_BASELINE_REQUIRED);
      case OPT_DBASELINE:
        return cmdsyn__method_list(p, &args.dbaselines, 2, METHOD_MSG_BASELINE_REQUIRED);
      case OPT_GMERGE:
      case OPT_OK:
        return merge_action(p, actions, code);
      default:
        return 0;
    }
  });
  if (rc) return rc;
  if ((rc = cmdsyn__no_more(p))) return rc;
  const bool operation = args.resume || args.cancel || args.status || args.complete;
  const bool baselines = args.recommended || args.baselines.count || args.dbaselines.count;
  if (p.error || (!baselines && !operation && !args.graphical) || (operation && args.preview) ||
      (args.reset && (!args.view || !(args.resume || args.complete || args.cancel))) ||
      (args.rmviewref && !args.reset) || (args.format.form && !args.preview && !args.status) ||
      (args.dbaselines.count &&
       (args.resume || args.cancel || args.status || args.recommended || args.graphical)) ||
      (!args.dbaselines.count && (args.cancel || args.status) && (args.complete || actions.count)))
    return cmdsyn__fail(p);
  if (actions.count) {
    args.actions = actions.items;
    args.action_count = actions.count;
  }
  return sumcmd_rebase(&args);
}

}  // extern "C"

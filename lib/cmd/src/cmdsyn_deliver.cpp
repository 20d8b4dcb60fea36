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
  USAGE_DELIVER = 294,
  USAGE_REBASE = 296,
};

// Merge query modes and the serial output format the merge engine reads.
enum { QUERY = 9, QUERY_ALL = 11, QUERY_ABORT = 12, QUERY_NONTRIVIAL = 13, SERIAL_FORMAT = 5 };

// The rows both commands have: the operation in progress, the merge
// actions (their rows' codes are the action kinds) and the query modes.
#define OPERATION_ROWS(type)                                                      \
  CMDSYN_FLAG("-sta[tus]", type, status), CMDSYN_FLAG("-res[ume]", type, resume), \
      CMDSYN_FLAG("-can[cel]", type, cancel)
#define MERGE_ROWS(type)                                                                         \
  CMDSYN_EXCL_START, CMDSYN_CALL("-gm[erge]", CMD_FIND_GMERGE), CMDSYN_CALL("-ok", CMD_FIND_OK), \
      CMDSYN_EXCL_END, CMDSYN_EXCL_START, CMDSYN_SET("-abo[rt]", type, query_mode, QUERY_ABORT), \
      CMDSYN_SET("-q[uery]", type, query_mode, QUERY),                                           \
      CMDSYN_SET("-qal[l]", type, query_mode, QUERY_ALL),                                        \
      CMDSYN_SET("-qnt[rivial]", type, query_mode, QUERY_NONTRIVIAL), CMDSYN_EXCL_END

using DL = sumcmd_deliver_args_t;
constexpr auto deliver_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_SHORT(DL, format),
    CMDSYN_LONG(DL, format),
    CMDSYN_EXCL_END,
    CMDSYN_FMT(DL, format),
    CMDSYN_VALUE("-str[eam]", DL, stream, METHOD_MSG_STREAM_REQUIRED),
    CMDSYN_VALUE("-to", DL, to, METHOD_MSG_VIEW_TAG),
    CMDSYN_FLAG("-reset", DL, reset),
    CMDSYN_FLAG("-rmviewref", DL, rmviewref),
    CMDSYN_VALUE("-tar[get]", DL, target, METHOD_MSG_STREAM_REQUIRED),
    CMDSYN_FLAG("-f[orce]", DL, force),
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-pre[view]", DL, preview),
    CMDSYN_FLAG("-com[plete]", DL, complete),
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    OPERATION_ROWS(DL),
    CMDSYN_NAMES("-act[ivities]", DL, activities, 1, METHOD_MSG_ACTIVITY_REQUIRED),
    CMDSYN_FLAG("-cac[t]", DL, cact),
    CMDSYN_NAMES("-bas[eline]", DL, baselines, 2, METHOD_MSG_BASELINE_REQUIRED),
    CMDSYN_NAMES("-com[ponent]", DL, components, 3, METHOD_MSG_COMPONENT_REQUIRED),
    CMDSYN_FLAG("-g[raphical]", DL, graphical),
    CMDSYN_EXCL_END,
    MERGE_ROWS(DL),
    CMDSYN_SET("-ser[ial_format]", DL, serial, SERIAL_FORMAT),
});

using RB = sumcmd_rebase_args_t;
constexpr auto rebase_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-pre[view]", RB, preview),
    CMDSYN_FLAG("-com[plete]", RB, complete),
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    CMDSYN_SHORT(RB, format),
    CMDSYN_LONG(RB, format),
    CMDSYN_EXCL_END,
    CMDSYN_VALUE("-vie[w]", RB, view, METHOD_MSG_VIEW_TAG),
    CMDSYN_VALUE("-str[eam]", RB, stream, METHOD_MSG_STREAM_REQUIRED),
    CMDSYN_FLAG("-f[orce]", RB, force),
    CMDSYN_EXCL_START,
    OPERATION_ROWS(RB),
    CMDSYN_FLAG("-rec[ommended]", RB, recommended),
    CMDSYN_NAMES("-bas[eline]", RB, baselines, 1, METHOD_MSG_BASELINE_REQUIRED),
    CMDSYN_FLAG("-g[raphical]", RB, graphical),
    CMDSYN_EXCL_END,
    CMDSYN_NAMES("-dba[seline]", RB, dbaselines, 2, METHOD_MSG_BASELINE_REQUIRED),
    MERGE_ROWS(RB),
    CMDSYN_FLAG("-reset", RB, reset),
    CMDSYN_FLAG("-rmviewref", RB, rmviewref),
    CMDSYN_SET("-ser[ial_format]", RB, serial, SERIAL_FORMAT),
});

// The options of either command, the merge actions gathered; 0, or the
// status to return.
template <typename Args, typename Table>
int merge_options(cmdsyn_parse& p, Args& args, const Table& table, cmdsyn_actions& actions) {
  if (!cmdsyn__actions_init(p, actions, kCmdsynMergeActions))
    return cmdsyn__tbs_alone(TBS_MSG_NO_MEMORY);
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, table,
                               [&](int kind) { return cmdsyn__action(p, actions, kind, false); }))
    return rc;
  return cmdsyn__no_more(p);
}

}  // namespace

extern "C" {

int cmdsyn_deliver(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_DELIVER);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  DL args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_DELIVER_ARGS_REVISION, area);
  cmdsyn_actions actions;
  if (int rc = merge_options(p, args, deliver_options, actions)) return rc;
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
  cmdsyn_actions actions;
  if (int rc = merge_options(p, args, rebase_options, actions)) return rc;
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

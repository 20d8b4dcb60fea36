// cmdsyn_activity.cpp - parsers of mkactivity, rmactivity, setactivity and
// chactivity.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/sumcmd_args.h"
#include "tbs/log.h"

namespace {

enum {
  OPT_ADD_TASKS = 16,
  OPT_OVACTION = 82,
  OPT_FCSETS = 142,
  OPT_HEADLINE = 177,
  OPT_IN = 188,
  OPT_NONE = 263,
  OPT_NSET = 274,
  OPT_REMOVE_TASKS = 354,
  OPT_RMALL = 364,
  OPT_TASKS = 416,
  OPT_TCSETS = 418,
  OPT_UNSET = 442,
};

enum {
  USAGE_MKACTIVITY = 256,
  USAGE_SETACTIVITY = 260,
  USAGE_CHACTIVITY = 271,
  USAGE_RMACTIVITY = 309,
  MSG_VIEW_TAG_REQUIRED = 10,
  MSG_VERSION_REQUIRED = 20,
  MSG_STRING_REQUIRED = 26,
  MSG_STREAM_REQUIRED = 263,
  MSG_ACTIVITY_REQUIRED = 264,
  MSG_CSET_PAIR = 272,
  MSG_TASK_REQUIRED = 426,
  MSG_TASK_ACTION = 447,
  MSG_TASKS_EXCLUSIVE = 448,
};

const cmdsyn_flag_entry_t mkactivity_options[] = {
    {"-in", OPT_IN, 0},
    {"-nse[t]", OPT_NSET, 0},
    {"-f[orce]", CMDSYN_OPT_FORCE, 0},
    {"-hea[dline]", OPT_HEADLINE, 0},
    {"-tas[ks]", OPT_TASKS, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t rmactivity_options[] = {
    {"-f[orce]", CMDSYN_OPT_FORCE, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t setactivity_options[] = {
    {"-vie[w]", CMDSYN_OPT_VIEW, 0},
    CMDSYN_EXCL_START,
    {"-none", OPT_NONE, 0},
    {"-tas[ks]", OPT_TASKS, 0},
    CMDSYN_EXCL_END,
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t chactivity_options[] = {
    CMDSYN_EXCL_START,
    {"-hea[dline]", OPT_HEADLINE, 0},
    {"-fcs[ets]", OPT_FCSETS, 0},
    {"-uns[et]", OPT_UNSET, 0},
    {"-tas[ks]", OPT_TASKS, 0},
    {"-ovact[ion]", OPT_OVACTION, 0},
    CMDSYN_EXCL_END,
    {"-tcs[ets]", OPT_TCSETS, 0},
    {"-cac[t]", CMDSYN_OPT_CACT, 0},
    {"-vie[w]", CMDSYN_OPT_VIEW, 0},
    {"-add[_tasks]", OPT_ADD_TASKS, 0},
    {"-rem[ove_tasks]", OPT_REMOVE_TASKS, 0},
    {"-rma[ll]", OPT_RMALL, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

using MK = sumcmd_mkactivity_args_t;
const cmdsyn_effect mkactivity_effects[] = {
    CMDSYN_VALUE(OPT_IN, MK, stream, MSG_STREAM_REQUIRED),
    CMDSYN_FLAG(OPT_NSET, MK, nset),
    CMDSYN_FLAG(CMDSYN_OPT_FORCE, MK, force),
    CMDSYN_VALUE(OPT_HEADLINE, MK, headline, MSG_STRING_REQUIRED),
};

const cmdsyn_effect rmactivity_effects[] = {
    CMDSYN_FLAG(CMDSYN_OPT_FORCE, sumcmd_rmactivity_args_t, force),
};

using SA = sumcmd_setactivity_args_t;
const cmdsyn_effect setactivity_effects[] = {
    CMDSYN_VALUE(CMDSYN_OPT_VIEW, SA, view, MSG_VIEW_TAG_REQUIRED),
    CMDSYN_FLAG(OPT_NONE, SA, none),
};

using CA = sumcmd_chactivity_args_t;
const cmdsyn_effect chactivity_effects[] = {
    CMDSYN_VALUE(OPT_HEADLINE, CA, headline, MSG_STRING_REQUIRED),
    CMDSYN_VALUE(OPT_FCSETS, CA, from, MSG_ACTIVITY_REQUIRED),
    CMDSYN_FLAG(OPT_UNSET, CA, unset),
    CMDSYN_FLAG(OPT_OVACTION, CA, ovaction),
    CMDSYN_VALUE(OPT_TCSETS, CA, to, MSG_ACTIVITY_REQUIRED),
    CMDSYN_FLAG(CMDSYN_OPT_CACT, CA, cact),
    CMDSYN_VALUE(CMDSYN_OPT_VIEW, CA, view, MSG_VIEW_TAG_REQUIRED),
    CMDSYN_FLAG(OPT_RMALL, CA, rmall),
};

// A task list option inside the option loop: 1, or the negated status when
// it has no element, an empty value included (the parse stops at once).
int task_list(cmdsyn_parse& p, cmd_str_vec_t* vec, int cap) {
  if (cmdsyn__values(p, vec, cap) && vec->count > 0) return 1;
  return -cmdsyn__fail_msg(p, MSG_TASK_REQUIRED);
}

}  // namespace

extern "C" {

int cmdsyn_mkactivity(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKACTIVITY);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  MK args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_MKACTIVITY_ARGS_REVISION, area);
  if (!cmdsyn__install(p, mkactivity_options)) return CMDSYN_ST_FAILED;
  int rc = cmdsyn__options(p, &args, mkactivity_effects, &args.comment, nullptr, [&](int code) {
    return code == OPT_TASKS ? task_list(p, &args.tasks, 1) : 0;
  });
  if (rc) return rc;
  if (!cmdsyn__operands(p, &args.activities, &p.vec_cap[0])) return cmdsyn__fail(p);
  return sumcmd_mkactivity(&args);
}

int cmdsyn_rmactivity(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RMACTIVITY);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  sumcmd_rmactivity_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_RMACTIVITY_ARGS_REVISION, area);
  if (!cmdsyn__install(p, rmactivity_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, rmactivity_effects, &args.comment)) return rc;
  if (int rc = cmdsyn__required_operands(p, &args.activities, MSG_ACTIVITY_REQUIRED)) return rc;
  return sumcmd_rmactivity(&args);
}

int cmdsyn_setactivity(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_SETACTIVITY);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  SA args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_SETACTIVITY_ARGS_REVISION, area);
  if (!cmdsyn__install(p, setactivity_options)) return CMDSYN_ST_FAILED;
  int rc = cmdsyn__options(p, &args, setactivity_effects, &args.comment, nullptr, [&](int code) {
    return code == OPT_TASKS ? task_list(p, &args.tasks, 1) : 0;
  });
  if (rc) return rc;
  const bool tasks = args.tasks.count > 0;
  if (!(args.none && tasks)) args.activity = cmdsyn__next_arg(p);
  if (args.activity && (tasks || args.none)) return cmdsyn__fail_msg(p, CMDSYN_MSG_CONFLICT);
  if (!args.activity && !tasks && !args.none) return cmdsyn__fail_msg(p, MSG_ACTIVITY_REQUIRED);
  if ((rc = cmdsyn__no_more(p))) return rc;
  return sumcmd_setactivity(&args);
}

int cmdsyn_chactivity(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_CHACTIVITY);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  CA args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_CHACTIVITY_ARGS_REVISION, area);
  if (!cmdsyn__install(p, chactivity_options)) return CMDSYN_ST_FAILED;
  bool task_form = false;
  int rc = cmdsyn__options(p, &args, chactivity_effects, &args.comment, nullptr, [&](int code) {
    switch (code) {
      case OPT_TASKS:
        task_form = true;
        return 1;
      case OPT_ADD_TASKS:
        return task_list(p, &args.add_tasks, 1);
      case OPT_REMOVE_TASKS:
        return task_list(p, &args.rm_tasks, 2);
      default:
        return 0;
    }
  });
  if (rc) return rc;
  const bool task_action = args.add_tasks.count || args.rm_tasks.count || args.rmall;
  if (!args.from != !args.to) return cmdsyn__fail_msg(p, MSG_CSET_PAIR);
  if ((args.headline || args.to || args.unset || args.ovaction) && task_action)
    return cmdsyn__fail_msg(p, MSG_TASKS_EXCLUSIVE);
  if (task_form != task_action) return cmdsyn__fail_msg(p, MSG_TASK_ACTION);
  if (args.headline || (args.ovaction && !args.cact) || args.unset || task_action) {
    if ((rc = cmdsyn__required_operands(p, &args.activities, MSG_ACTIVITY_REQUIRED))) return rc;
  } else if (args.from) {
    if ((rc = cmdsyn__required_operands(p, &args.versions, MSG_VERSION_REQUIRED))) return rc;
  }
  return sumcmd_chactivity(&args);
}

}  // extern "C"

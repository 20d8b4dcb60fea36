// cmdsyn_activity.cpp - parsers of mkactivity, rmactivity, setactivity and
// chactivity.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/sumcmd_args.h"
#include "tbs/log.h"

namespace {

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

// A task list: each occurrence replaces the one before, up to the first
// empty value, and names at least one task.
#define TASKS(name, type, field, slot)                                                             \
  CMDSYN_LIST(name, type, field, slot, CMDSYN_L_REPLACE | CMDSYN_L_STOP_EMPTY | CMDSYN_L_NONEMPTY, \
              MSG_TASK_REQUIRED)

using MK = sumcmd_mkactivity_args_t;
constexpr auto mkactivity_options = cmdsyn__table({
    CMDSYN_VALUE("-in", MK, stream, MSG_STREAM_REQUIRED),
    CMDSYN_FLAG("-nse[t]", MK, nset),
    CMDSYN_FLAG("-f[orce]", MK, force),
    CMDSYN_VALUE("-hea[dline]", MK, headline, MSG_STRING_REQUIRED),
    TASKS("-tas[ks]", MK, tasks, 1),
    CMDSYN_COMMENT_ROWS(MK, comment),
});

using RM = sumcmd_rmactivity_args_t;
constexpr auto rmactivity_options = cmdsyn__table({
    CMDSYN_FLAG("-f[orce]", RM, force),
    CMDSYN_COMMENT_ROWS(RM, comment),
});

using SA = sumcmd_setactivity_args_t;
constexpr auto setactivity_options = cmdsyn__table({
    CMDSYN_VALUE("-vie[w]", SA, view, MSG_VIEW_TAG_REQUIRED),
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-none", SA, none),
    TASKS("-tas[ks]", SA, tasks, 1),
    CMDSYN_EXCL_END,
    CMDSYN_COMMENT_ROWS(SA, comment),
});

// A mark of chactivity: the -tasks form.
enum { MARK_TASK_FORM = 1 };

using CA = sumcmd_chactivity_args_t;
constexpr auto chactivity_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_VALUE("-hea[dline]", CA, headline, MSG_STRING_REQUIRED),
    CMDSYN_VALUE("-fcs[ets]", CA, from, MSG_ACTIVITY_REQUIRED),
    CMDSYN_FLAG("-uns[et]", CA, unset),
    CMDSYN_MARK("-tas[ks]", MARK_TASK_FORM),
    CMDSYN_FLAG("-ovact[ion]", CA, ovaction),
    CMDSYN_EXCL_END,
    CMDSYN_VALUE("-tcs[ets]", CA, to, MSG_ACTIVITY_REQUIRED),
    CMDSYN_FLAG("-cac[t]", CA, cact),
    CMDSYN_VALUE("-vie[w]", CA, view, MSG_VIEW_TAG_REQUIRED),
    TASKS("-add[_tasks]", CA, add_tasks, 1),
    TASKS("-rem[ove_tasks]", CA, rm_tasks, 2),
    CMDSYN_FLAG("-rma[ll]", CA, rmall),
    CMDSYN_COMMENT_ROWS(CA, comment),
});

}  // namespace

extern "C" {

int cmdsyn_mkactivity(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKACTIVITY);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  MK args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_MKACTIVITY_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, mkactivity_options)) return rc;
  if (!cmdsyn__operands(p, &args.activities, &p.vec_cap[0])) return cmdsyn__fail(p);
  return sumcmd_mkactivity(&args);
}

int cmdsyn_rmactivity(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RMACTIVITY);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  RM args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_RMACTIVITY_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, rmactivity_options)) return rc;
  if (int rc = cmdsyn__required_operands(p, &args.activities, MSG_ACTIVITY_REQUIRED)) return rc;
  return sumcmd_rmactivity(&args);
}

int cmdsyn_setactivity(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_SETACTIVITY);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  SA args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_SETACTIVITY_ARGS_REVISION, area);
  int rc = cmdsyn__options(p, &args, setactivity_options);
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
  int rc = cmdsyn__options(p, &args, chactivity_options);
  if (rc) return rc;
  const bool task_form = p.marks & MARK_TASK_FORM;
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

// cmdsyn_component.cpp - parsers of mkcomp, rmcomp, lscomp and setplevel.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/sumcmd_args.h"
#include "tbs/log.h"

namespace {

enum {
  OPT_DEFAULT = 102,
  OPT_INVOB = 195,
  OPT_NROOT = 272,
  OPT_OBSOLETE = 284,
  OPT_ROOT = 374,
  OPT_TREE = 430,
};

enum {
  USAGE_MKCOMP = 274,
  USAGE_RMCOMP = 275,
  USAGE_LSCOMP = 276,
  USAGE_SETPLEVEL = 298,
  MSG_DIR_REQUIRED = 13,
  MSG_VOB_SELECTOR_REQUIRED = 83,
  MSG_COMPONENT_REQUIRED = 282,
  MSG_PLEVEL_REQUIRED = 285,
};

const cmdsyn_flag_entry_t mkcomp_options[] = {
    CMDSYN_EXCL_START, {"-roo[t]", OPT_ROOT, 0}, {"-nro[ot]", OPT_NROOT, 0},
    CMDSYN_EXCL_END,   CMDSYN_COMMENT_ROWS,      CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t rmcomp_options[] = {
    {"-f[orce]", CMDSYN_OPT_FORCE, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t lscomp_options[] = {
    CMDSYN_EXCL_START,
    {"-s[hort]", CMDSYN_OPT_SHORT, 0},
    {"-l[ong]", CMDSYN_OPT_LONG, 0},
    {"-fmt", CMDSYN_OPT_FMT, 0},
    CMDSYN_EXCL_END,
    {"-obs[olete]", OPT_OBSOLETE, 0},
    {"-tre[e]", OPT_TREE, 0},
    {"-inv[ob]", OPT_INVOB, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t setplevel_options[] = {
    {"-inv[ob]", OPT_INVOB, 0},
    {"-def[ault]", OPT_DEFAULT, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_effect mkcomp_effects[] = {
    CMDSYN_VALUE(OPT_ROOT, sumcmd_mkcomp_args_t, root, MSG_DIR_REQUIRED),
};

const cmdsyn_effect rmcomp_effects[] = {
    CMDSYN_FLAG(CMDSYN_OPT_FORCE, sumcmd_rmcomp_args_t, force),
};

using LC = sumcmd_lscomp_args_t;
const cmdsyn_effect lscomp_effects[] = {
    CMDSYN_FLAG(OPT_OBSOLETE, LC, obsolete),
    CMDSYN_FLAG(OPT_TREE, LC, tree),
    CMDSYN_VALUE(OPT_INVOB, LC, invob, MSG_VOB_SELECTOR_REQUIRED),
};

using SP = sumcmd_setplevel_args_t;
const cmdsyn_effect setplevel_effects[] = {
    CMDSYN_VALUE(OPT_INVOB, SP, invob, MSG_VOB_SELECTOR_REQUIRED),
};

}  // namespace

extern "C" {

int cmdsyn_mkcomp(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKCOMP);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  sumcmd_mkcomp_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_MKCOMP_ARGS_REVISION, area);
  if (!cmdsyn__install(p, mkcomp_options)) return CMDSYN_ST_FAILED;
  p.defer_error = true;
  bool nroot = false;
  int rc = cmdsyn__options(p, &args, mkcomp_effects, &args.comment, nullptr, [&](int code) {
    if (code != OPT_NROOT) return 0;
    nroot = true;
    return 1;
  });
  if (rc) return rc;
  // -root or -nroot must be given; the usage alone says so.
  if (!args.root && !nroot && !p.error) return cmdsyn__fail(p);
  cmdsyn__operand(p, &args.component, MSG_COMPONENT_REQUIRED);
  if ((rc = cmdsyn__no_more(p))) return rc;
  if (p.error) return cmdsyn__fail(p);
  return sumcmd_mkcomp(&args);
}

int cmdsyn_rmcomp(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RMCOMP);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  sumcmd_rmcomp_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_RMCOMP_ARGS_REVISION, area);
  if (!cmdsyn__install(p, rmcomp_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, rmcomp_effects, &args.comment)) return rc;
  if (int rc = cmdsyn__required_operands(p, &args.components, MSG_COMPONENT_REQUIRED)) return rc;
  return sumcmd_rmcomp(&args);
}

int cmdsyn_lscomp(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_LSCOMP);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  LC args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_LSCOMP_ARGS_REVISION, area);
  if (!cmdsyn__install(p, lscomp_options)) return CMDSYN_ST_FAILED;
  // The form and its format string stand apart in this record.
  cmd_format_t format{};
  if (int rc = cmdsyn__options(p, &args, lscomp_effects, nullptr, &format)) return rc;
  args.form = format.form;
  args.fmt = format.fmt;
  if (!cmdsyn__operands(p, &args.components, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (args.components.count && args.invob) return cmdsyn__fail_tbs(p, TBS_MSG_BAD_COMBINATION);
  return sumcmd_lscomp(&args);
}

int cmdsyn_setplevel(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_SETPLEVEL);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  SP args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_SETPLEVEL_ARGS_REVISION, area);
  if (!cmdsyn__install(p, setplevel_options)) return CMDSYN_ST_FAILED;
  p.defer_error = true;
  int rc = cmdsyn__options(p, &args, setplevel_effects, &args.comment, nullptr, [&](int code) {
    if (code != OPT_DEFAULT) return 0;
    // A missing value is reported once, by the check after the loop.
    args.default_level = cmdsyn__next_arg(p);
    return 1;
  });
  if (rc) return rc;
  if (!args.default_level || !*args.default_level) return cmdsyn__fail_msg(p, MSG_PLEVEL_REQUIRED);
  if (p.error) return cmdsyn__fail(p);
  if ((rc = cmdsyn__required_operands(p, &args.levels, MSG_PLEVEL_REQUIRED))) return rc;
  return sumcmd_setplevel(&args);
}

}  // extern "C"

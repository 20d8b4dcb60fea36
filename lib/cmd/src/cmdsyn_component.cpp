// cmdsyn_component.cpp - parsers of mkcomp, rmcomp, lscomp and setplevel.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/sumcmd_args.h"
#include "tbs/log.h"

namespace {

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

// A mark of mkcomp: -nroot, a component without a root directory.
enum { MARK_NROOT = 1 };

using MC = sumcmd_mkcomp_args_t;
constexpr auto mkcomp_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_VALUE("-roo[t]", MC, root, MSG_DIR_REQUIRED),
    CMDSYN_MARK("-nro[ot]", MARK_NROOT),
    CMDSYN_EXCL_END,
    CMDSYN_COMMENT_ROWS(MC, comment),
});

using RC = sumcmd_rmcomp_args_t;
constexpr auto rmcomp_options = cmdsyn__table({
    CMDSYN_FLAG("-f[orce]", RC, force),
    CMDSYN_COMMENT_ROWS(RC, comment),
});

// The form and its format string stand apart in this record.
using LC = sumcmd_lscomp_args_t;
constexpr auto lscomp_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_SET("-s[hort]", LC, form, CMD_FORMAT_SHORT),
    CMDSYN_SET("-l[ong]", LC, form, CMD_FORMAT_LONG),
    CMDSYN_VALUE("-fmt", LC, fmt, CMDSYN_MSG_STRING_REQUIRED)
        .also(offsetof(LC, form), CMD_FORMAT_FMT),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-obs[olete]", LC, obsolete),
    CMDSYN_FLAG("-tre[e]", LC, tree),
    CMDSYN_VALUE("-inv[ob]", LC, invob, MSG_VOB_SELECTOR_REQUIRED),
});

// -default: a missing value is reported once, by the check after the walk.
using SP = sumcmd_setplevel_args_t;
constexpr auto setplevel_options = cmdsyn__table({
    CMDSYN_VALUE("-inv[ob]", SP, invob, MSG_VOB_SELECTOR_REQUIRED),
    CMDSYN_VALUE("-def[ault]", SP, default_level, CMDSYN_MSG_NONE),
    CMDSYN_COMMENT_ROWS(SP, comment),
});

}  // namespace

extern "C" {

int cmdsyn_mkcomp(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKCOMP);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  MC args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_MKCOMP_ARGS_REVISION, area);
  p.defer_error = true;
  int rc = cmdsyn__options(p, &args, mkcomp_options);
  if (rc) return rc;
  // -root or -nroot must be given; the usage alone says so.
  if (!args.root && !(p.marks & MARK_NROOT) && !p.error) return cmdsyn__fail(p);
  cmdsyn__operand(p, &args.component, MSG_COMPONENT_REQUIRED);
  if ((rc = cmdsyn__no_more(p))) return rc;
  if (p.error) return cmdsyn__fail(p);
  return sumcmd_mkcomp(&args);
}

int cmdsyn_rmcomp(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RMCOMP);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  RC args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_RMCOMP_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, rmcomp_options)) return rc;
  if (int rc = cmdsyn__required_operands(p, &args.components, MSG_COMPONENT_REQUIRED)) return rc;
  return sumcmd_rmcomp(&args);
}

int cmdsyn_lscomp(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_LSCOMP);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  LC args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_LSCOMP_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, lscomp_options)) return rc;
  if (!cmdsyn__operands(p, &args.components, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (args.components.count && args.invob) return cmdsyn__fail_tbs(p, TBS_MSG_BAD_COMBINATION);
  return sumcmd_lscomp(&args);
}

int cmdsyn_setplevel(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_SETPLEVEL);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  SP args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_SETPLEVEL_ARGS_REVISION, area);
  p.defer_error = true;
  int rc = cmdsyn__options(p, &args, setplevel_options);
  if (rc) return rc;
  if (!args.default_level || !*args.default_level) return cmdsyn__fail_msg(p, MSG_PLEVEL_REQUIRED);
  if (p.error) return cmdsyn__fail(p);
  if ((rc = cmdsyn__required_operands(p, &args.levels, MSG_PLEVEL_REQUIRED))) return rc;
  return sumcmd_setplevel(&args);
}

}  // extern "C"

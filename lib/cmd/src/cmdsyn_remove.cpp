// cmdsyn_remove.cpp - parsers of the commands that remove elements,
// branches and versions: rmelem, rmbranch and rmver.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_meta_args.h"

namespace {

enum {
  OPT_DATA = 96,
  OPT_XATTR = 365,
  OPT_XBRANCH = 366,
  OPT_XHLINK = 369,
  OPT_XLABEL = 370,
  OPT_XTASK = 371,
  OPT_VRANGE = 453,
};

enum { USAGE_RMELEM = 117, USAGE_RMBRANCH = 118, USAGE_RMVER = 119 };

const cmdsyn_flag_entry_t rmelem_options[] = {
    {"-f[orce]", CMDSYN_OPT_FORCE, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t rmver_options[] = {
    {"-f[orce]", CMDSYN_OPT_FORCE, 0},
    {"-dat[a]", OPT_DATA, 0},
    {"-xbr[anch]", OPT_XBRANCH, 0},
    {"-xla[bel]", OPT_XLABEL, 0},
    {"-xat[tr]", OPT_XATTR, 0},
    {"-xhl[ink]", OPT_XHLINK, 0},
    {"-xta[sk]", OPT_XTASK, 0},
    CMDSYN_EXCL_START,
    {"-ver[sion]", CMDSYN_OPT_VERSION, 0},
    {"-vra[nge]", OPT_VRANGE, 0},
    CMDSYN_EXCL_END,
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_effect rmelem_effects[] = {
    CMDSYN_FLAG(CMDSYN_OPT_FORCE, cmd_rmelem_args_t, force),
};

const cmdsyn_effect rmver_effects[] = {
    CMDSYN_FLAG(CMDSYN_OPT_FORCE, cmd_rmver_args_t, force),
    CMDSYN_FLAG(OPT_DATA, cmd_rmver_args_t, data),
    CMDSYN_FLAG(OPT_XBRANCH, cmd_rmver_args_t, xbranch),
    CMDSYN_FLAG(OPT_XLABEL, cmd_rmver_args_t, xlabel),
    CMDSYN_FLAG(OPT_XATTR, cmd_rmver_args_t, xattr),
    CMDSYN_FLAG(OPT_XHLINK, cmd_rmver_args_t, xhlink),
    CMDSYN_FLAG(OPT_XTASK, cmd_rmver_args_t, xtask),
    CMDSYN_VALUE(CMDSYN_OPT_VERSION, cmd_rmver_args_t, version, CMDSYN_MSG_VERSION_SEL_REQUIRED),
};

// rmelem and rmbranch: one record layout, one table, their own usage.
int remove_pnames(clp_hdl_t* hdl, stg_area_t area, unsigned help, int usage,
                  int (*command)(cmd_rmelem_args_t*)) {
  cmdsyn_parse p(hdl, area, usage);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_rmelem_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RMELEM_ARGS_REVISION, area);
  if (!cmdsyn__install(p, rmelem_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, rmelem_effects, &args.comment)) return rc;
  if (int rc = cmdsyn__required_operands(p, &args.pnames, CMDSYN_MSG_PNAME_REQUIRED)) return rc;
  return command(&args);
}

}  // namespace

extern "C" {

int cmdsyn_rmelem(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  return remove_pnames(hdl, area, help, USAGE_RMELEM, cmd_rmelem);
}

int cmdsyn_rmbranch(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  return remove_pnames(hdl, area, help, USAGE_RMBRANCH, cmd_rmbranch);
}

int cmdsyn_rmver(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RMVER);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_rmver_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RMVER_ARGS_REVISION, area);
  if (!cmdsyn__install(p, rmver_options)) return CMDSYN_ST_FAILED;
  int rc = cmdsyn__options(p, &args, rmver_effects, &args.comment, nullptr, [&](int code) {
    if (code != OPT_VRANGE) return 0;
    // Each missing end of the range has its own message.
    cmdsyn__value(p, &args.low_version, CMDSYN_MSG_VERSION_SEL_REQUIRED);
    cmdsyn__value(p, &args.high_version, CMDSYN_MSG_VERSION_SEL_REQUIRED);
    return 1;
  });
  if (rc) return rc;
  if ((rc = cmdsyn__required_operands(p, &args.pnames, CMDSYN_MSG_PNAME_REQUIRED))) return rc;
  return cmd_rmver(&args);
}

}  // extern "C"

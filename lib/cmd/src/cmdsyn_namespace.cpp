// cmdsyn_namespace.cpp - parsers of the commands that change directory
// contents: mkdir, ln, mv (move) and rmname.
//
// ln, mv and rmname do not stop on a missing comment value after the
// options: such a value can only be the line's last word, and the operand
// check that follows then reports the missing pathname.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_meta_args.h"

namespace {

enum {
  OPT_NCO = 63,
  OPT_MASTER = 218,
  OPT_ROLEMAP = 373,
  OPT_SLINK = 400,
};

enum {
  USAGE_LN = 121,
  USAGE_MV = 122,
  USAGE_RMNAME = 123,
  USAGE_MKDIR = 402,
  MSG_DIR_REQUIRED = 13,
  MSG_ROLEMAP_REQUIRED = 370,
};

const cmdsyn_flag_entry_t mkdir_options[] = {
    {"-nco", OPT_NCO, 0},
    {"-mas[ter]", OPT_MASTER, 0},
    {"-rolem[ap]", OPT_ROLEMAP, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t ln_options[] = {
    {"-s[link]", OPT_SLINK, 0},
    {"-f[orce]", CMDSYN_OPT_FORCE, 0},
    {"-nco", OPT_NCO, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t mv_options[] = {
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t rmname_options[] = {
    {"-f[orce]", CMDSYN_OPT_FORCE, 0},
    {"-nco", OPT_NCO, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_effect mkdir_effects[] = {
    CMDSYN_FLAG(OPT_NCO, cmd_mkdir_args_t, nco),
    CMDSYN_FLAG(OPT_MASTER, cmd_mkdir_args_t, master),
    CMDSYN_VALUE(OPT_ROLEMAP, cmd_mkdir_args_t, rolemap, MSG_ROLEMAP_REQUIRED),
};

const cmdsyn_effect ln_effects[] = {
    CMDSYN_FLAG(OPT_SLINK, cmd_ln_args_t, slink),
    CMDSYN_FLAG(CMDSYN_OPT_FORCE, cmd_ln_args_t, force),
    CMDSYN_FLAG(OPT_NCO, cmd_ln_args_t, nco),
};

const cmdsyn_effect rmname_effects[] = {
    CMDSYN_FLAG(CMDSYN_OPT_FORCE, cmd_rmname_args_t, force),
    CMDSYN_FLAG(OPT_NCO, cmd_rmname_args_t, nco),
};

// Sources and target of ln and mv: at least two operands, the last taken
// out of the list as the target.
int sources_and_target(cmdsyn_parse& p, cmd_str_vec_t* sources, char** target) {
  if (!cmdsyn__operands(p, sources, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (sources->count < 2) return cmdsyn__fail_msg(p, CMDSYN_MSG_PNAME_REQUIRED);
  *target = sources->vec[--sources->count];
  return 0;
}

}  // namespace

extern "C" {

int cmdsyn_mkdir(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKDIR);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_mkdir_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MKDIR_ARGS_REVISION, area);
  if (!cmdsyn__install(p, mkdir_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, mkdir_effects, &args.comment)) return rc;
  if (int rc = cmdsyn__required_operands(p, &args.pnames, MSG_DIR_REQUIRED)) return rc;
  return cmd_mkdir(&args);
}

int cmdsyn_ln(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_LN);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_ln_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LN_ARGS_REVISION, area);
  if (!cmdsyn__install(p, ln_options)) return CMDSYN_ST_FAILED;
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, ln_effects, &args.comment)) return rc;
  if (int rc = sources_and_target(p, &args.pnames, &args.target)) return rc;
  return cmd_ln(&args);
}

int cmdsyn_mv(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MV);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_mv_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MV_ARGS_REVISION, area);
  if (!cmdsyn__install(p, mv_options)) return CMDSYN_ST_FAILED;
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, cmdsyn_no_effects, &args.comment)) return rc;
  if (int rc = sources_and_target(p, &args.pnames, &args.target)) return rc;
  return cmd_mv(&args);
}

int cmdsyn_rmname(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RMNAME);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_rmname_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RMNAME_ARGS_REVISION, area);
  if (!cmdsyn__install(p, rmname_options)) return CMDSYN_ST_FAILED;
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, rmname_effects, &args.comment)) return rc;
  if (int rc = cmdsyn__required_operands(p, &args.pnames, MSG_DIR_REQUIRED)) return rc;
  return cmd_rmname(&args);
}

}  // extern "C"

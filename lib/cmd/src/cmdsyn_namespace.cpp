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
  USAGE_LN = 121,
  USAGE_MV = 122,
  USAGE_RMNAME = 123,
  USAGE_MKDIR = 402,
  MSG_DIR_REQUIRED = 13,
  MSG_ROLEMAP_REQUIRED = 370,
};

using MD = cmd_mkdir_args_t;
constexpr auto mkdir_options = cmdsyn__table({
    CMDSYN_FLAG("-nco", MD, nco),
    CMDSYN_FLAG("-mas[ter]", MD, master),
    CMDSYN_VALUE("-rolem[ap]", MD, rolemap, MSG_ROLEMAP_REQUIRED),
    CMDSYN_COMMENT_ROWS(MD, comment),
});

using LN = cmd_ln_args_t;
constexpr auto ln_options = cmdsyn__table({
    CMDSYN_FLAG("-s[link]", LN, slink),
    CMDSYN_FLAG("-f[orce]", LN, force),
    CMDSYN_FLAG("-nco", LN, nco),
    CMDSYN_COMMENT_ROWS(LN, comment),
});

constexpr auto mv_options = cmdsyn__table({
    CMDSYN_COMMENT_ROWS(cmd_mv_args_t, comment),
});

using RN = cmd_rmname_args_t;
constexpr auto rmname_options = cmdsyn__table({
    CMDSYN_FLAG("-f[orce]", RN, force),
    CMDSYN_FLAG("-nco", RN, nco),
    CMDSYN_COMMENT_ROWS(RN, comment),
});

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
  if (int rc = cmdsyn__options(p, &args, mkdir_options)) return rc;
  if (int rc = cmdsyn__required_operands(p, &args.pnames, MSG_DIR_REQUIRED)) return rc;
  return cmd_mkdir(&args);
}

int cmdsyn_ln(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_LN);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_ln_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LN_ARGS_REVISION, area);
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, ln_options)) return rc;
  if (int rc = sources_and_target(p, &args.pnames, &args.target)) return rc;
  return cmd_ln(&args);
}

int cmdsyn_mv(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MV);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_mv_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MV_ARGS_REVISION, area);
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, mv_options)) return rc;
  if (int rc = sources_and_target(p, &args.pnames, &args.target)) return rc;
  return cmd_mv(&args);
}

int cmdsyn_rmname(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RMNAME);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_rmname_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RMNAME_ARGS_REVISION, area);
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, rmname_options)) return rc;
  if (int rc = cmdsyn__required_operands(p, &args.pnames, MSG_DIR_REQUIRED)) return rc;
  return cmd_rmname(&args);
}

}  // extern "C"

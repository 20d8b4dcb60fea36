// cmdsyn_remove.cpp - parsers of the commands that remove elements,
// branches and versions: rmelem, rmbranch and rmver.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_meta_args.h"

namespace {

enum { OPT_VRANGE = 453 };

enum { USAGE_RMELEM = 117, USAGE_RMBRANCH = 118, USAGE_RMVER = 119 };

constexpr auto rmelem_options = cmdsyn__table({
    CMDSYN_FLAG("-f[orce]", cmd_rmelem_args_t, force),
    CMDSYN_COMMENT_ROWS(cmd_rmelem_args_t, comment),
});

// Each missing end of -vrange has its own message: its hook reads both.
using V = cmd_rmver_args_t;
constexpr auto rmver_options = cmdsyn__table({
    CMDSYN_FLAG("-f[orce]", V, force),
    CMDSYN_FLAG("-dat[a]", V, data),
    CMDSYN_FLAG("-xbr[anch]", V, xbranch),
    CMDSYN_FLAG("-xla[bel]", V, xlabel),
    CMDSYN_FLAG("-xat[tr]", V, xattr),
    CMDSYN_FLAG("-xhl[ink]", V, xhlink),
    CMDSYN_FLAG("-xta[sk]", V, xtask),
    CMDSYN_EXCL_START,
    CMDSYN_VALUE("-ver[sion]", V, version, CMDSYN_MSG_VERSION_SEL_REQUIRED),
    CMDSYN_CALL("-vra[nge]", OPT_VRANGE),
    CMDSYN_EXCL_END,
    CMDSYN_COMMENT_ROWS(V, comment),
});

// rmelem and rmbranch: one record layout, one table, their own usage.
int remove_pnames(clp_hdl_t* hdl, stg_area_t area, unsigned help, int usage,
                  int (*command)(cmd_rmelem_args_t*)) {
  cmdsyn_parse p(hdl, area, usage);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_rmelem_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RMELEM_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, rmelem_options)) return rc;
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
  V args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RMVER_ARGS_REVISION, area);
  int rc = cmdsyn__options(p, &args, rmver_options, [&](int code) {
    if (code != OPT_VRANGE) return 0;
    cmdsyn__value(p, &args.low_version, CMDSYN_MSG_VERSION_SEL_REQUIRED);
    cmdsyn__value(p, &args.high_version, CMDSYN_MSG_VERSION_SEL_REQUIRED);
    return 1;
  });
  if (rc) return rc;
  if ((rc = cmdsyn__required_operands(p, &args.pnames, CMDSYN_MSG_PNAME_REQUIRED))) return rc;
  return cmd_rmver(&args);
}

}  // extern "C"

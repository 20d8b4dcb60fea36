// cmdsyn_mkelem.cpp - parsers of element and branch creation: mkelem and
// mkbranch.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_elem_args.h"

namespace {

enum {
  USAGE_MKBRANCH = 141,
  USAGE_MKELEM = 403,
  MSG_VERSION_REQUIRED = 16,
  MSG_TYPE_REQUIRED = 17,
  MSG_ROLEMAP_REQUIRED = 370,
  MSG_MKPATH_REQUIRED = 440,
};

using E = cmd_mkelem_args_t;
constexpr auto mkelem_options = cmdsyn__table({
    CMDSYN_FLAG("-nwa[rn]", E, nwarn),
    CMDSYN_VALUE("-elt[ype]", E, eltype, MSG_TYPE_REQUIRED),
    CMDSYN_VALUE("-rolem[ap]", E, rolemap, MSG_ROLEMAP_REQUIRED),
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-nco", E, nco),
    CMDSYN_FLAG("-ci", E, ci),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-rm", E, rm),
    CMDSYN_FLAG("-mas[ter]", E, master),
    CMDSYN_FLAG("-srfm", E, srfm),
    CMDSYN_FLAG("-rest[ore]", E, restore),
    CMDSYN_FLAG("-mkp[ath]", E, mkpath),
    CMDSYN_FLAG("-pti[me]", E, ptime),
    CMDSYN_COMMENT_ROWS(E, comment),
});

using B = cmd_mkbranch_args_t;
constexpr auto mkbranch_options = cmdsyn__table({
    CMDSYN_FLAG("-nwa[rn]", B, nwarn),
    CMDSYN_VALUE("-ver[sion]", B, version, CMDSYN_MSG_VERSION_SEL_REQUIRED),
    CMDSYN_FLAG("-nco", B, nco),
    CMDSYN_FLAG("-pti[me]", B, ptime),
    CMDSYN_COMMENT_ROWS(B, comment),
});

}  // namespace

extern "C" {

int cmdsyn_mkelem(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKELEM);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  E args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MKELEM_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, mkelem_options)) return rc;
  if (!cmdsyn__operands(p, &args.pnames, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (args.pnames.count == 0) return cmdsyn__fail_msg(p, CMDSYN_MSG_ELEM_REQUIRED);
  args.ci_parents = args.mkpath && args.ci ? 1 : 0;
  if (args.srfm && !args.mkpath) return cmdsyn__fail_msg(p, MSG_MKPATH_REQUIRED);
  return cmd_mkelem(&args);
}

int cmdsyn_mkbranch(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKBRANCH);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  B args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MKBRANCH_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, mkbranch_options)) return rc;
  char* brtype = nullptr;
  if (clp_get_next_arg(hdl, &brtype) == CLP_OK && brtype)
    args.brtype = brtype;
  else
    imsg_print(IMSG_ERROR, _cmdsyn_cmd_msg_table_adr(), MSG_TYPE_REQUIRED);
  if (!cmdsyn__operands(p, &args.pnames, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (args.pnames.count == 0) return cmdsyn__fail_msg(p, MSG_VERSION_REQUIRED);
  return cmd_mkbranch(&args);
}

}  // extern "C"

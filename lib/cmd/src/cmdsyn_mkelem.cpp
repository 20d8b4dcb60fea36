// cmdsyn_mkelem.cpp - parsers of element and branch creation: mkelem and
// mkbranch.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_elem_args.h"

namespace {

enum {
  OPT_CI = 61,
  OPT_NCO = 63,
  OPT_ELTYPE = 126,
  OPT_MASTER = 218,
  OPT_MKPATH = 228,
  OPT_RESTORE = 360,
  OPT_ROLEMAP = 373,
};

enum {
  USAGE_MKBRANCH = 141,
  USAGE_MKELEM = 403,
  MSG_VERSION_REQUIRED = 16,
  MSG_TYPE_REQUIRED = 17,
  MSG_ROLEMAP_REQUIRED = 370,
  MSG_MKPATH_REQUIRED = 440,
};

const cmdsyn_flag_entry_t mkelem_options[] = {
    {"-nwa[rn]", CMDSYN_OPT_NWARN, 0},
    {"-elt[ype]", OPT_ELTYPE, 0},
    {"-rolem[ap]", OPT_ROLEMAP, 0},
    CMDSYN_EXCL_START,
    {"-nco", OPT_NCO, 0},
    {"-ci", OPT_CI, 0},
    CMDSYN_EXCL_END,
    {"-rm", CMDSYN_OPT_RM, 0},
    {"-mas[ter]", OPT_MASTER, 0},
    {"-srfm", CMDSYN_OPT_SRFM, 0},
    {"-rest[ore]", OPT_RESTORE, 0},
    {"-mkp[ath]", OPT_MKPATH, 0},
    {"-pti[me]", CMDSYN_OPT_PTIME, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t mkbranch_options[] = {
    {"-nwa[rn]", CMDSYN_OPT_NWARN, 0},
    {"-ver[sion]", CMDSYN_OPT_VERSION, 0},
    {"-nco", OPT_NCO, 0},
    {"-pti[me]", CMDSYN_OPT_PTIME, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

}  // namespace

extern "C" {

int cmdsyn_mkelem(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKELEM);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);

  cmd_mkelem_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MKELEM_ARGS_REVISION, area);
  if (!cmdsyn__install(p, mkelem_options)) return CMDSYN_ST_FAILED;

  for (int code = 0; cmdsyn__next_option(p, &code);) {
    if (cmdsyn__comment_option(p, code, &args.comment)) continue;
    switch (code) {
      case CMDSYN_OPT_NWARN:
        args.nwarn = 1;
        break;
      case OPT_ELTYPE:
        cmdsyn__value(p, &args.eltype, MSG_TYPE_REQUIRED);
        break;
      case OPT_ROLEMAP:
        cmdsyn__value(p, &args.rolemap, MSG_ROLEMAP_REQUIRED);
        break;
      case OPT_NCO:
        args.nco = 1;
        break;
      case OPT_CI:
        args.ci = 1;
        break;
      case CMDSYN_OPT_RM:
        args.rm = 1;
        break;
      case OPT_MASTER:
        args.master = 1;
        break;
      case CMDSYN_OPT_SRFM:
        args.srfm = 1;
        break;
      case OPT_RESTORE:
        args.restore = 1;
        break;
      case OPT_MKPATH:
        args.mkpath = 1;
        break;
      case CMDSYN_OPT_PTIME:
        args.ptime = 1;
        break;
      default:
        return cmdsyn__bad_code(p);
    }
  }
  if (p.refused || p.error) return cmdsyn__fail(p);
  if (!cmdsyn__operands(p, &args.pnames, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (args.pnames.count == 0) return cmdsyn__fail_msg(p, CMDSYN_MSG_ELEM_REQUIRED);
  args.ci_parents = args.mkpath && args.ci ? 1 : 0;
  if (args.srfm && !args.mkpath) return cmdsyn__fail_msg(p, MSG_MKPATH_REQUIRED);
  return cmd_mkelem(&args);
}

int cmdsyn_mkbranch(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKBRANCH);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);

  cmd_mkbranch_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MKBRANCH_ARGS_REVISION, area);
  if (!cmdsyn__install(p, mkbranch_options)) return CMDSYN_ST_FAILED;

  for (int code = 0; cmdsyn__next_option(p, &code);) {
    if (cmdsyn__comment_option(p, code, &args.comment)) continue;
    switch (code) {
      case CMDSYN_OPT_NWARN:
        args.nwarn = 1;
        break;
      case CMDSYN_OPT_VERSION:
        cmdsyn__value(p, &args.version, CMDSYN_MSG_VERSION_SEL_REQUIRED);
        break;
      case OPT_NCO:
        args.nco = 1;
        break;
      case CMDSYN_OPT_PTIME:
        args.ptime = 1;
        break;
      default:
        return cmdsyn__bad_code(p);
    }
  }
  if (p.refused || p.error) return cmdsyn__fail(p);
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

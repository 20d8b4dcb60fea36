// cmdsyn_typeadm.cpp - parsers that list, remove, change and copy types:
// lstype, rmtype, chtype and cptype.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_meta_args.h"
#include "tbs/log.h"

namespace {

enum {
  USAGE_LSTYPE = 186,
  USAGE_RMTYPE = 188,
  USAGE_CHTYPE = 193,
  USAGE_CPTYPE = 194,
  MSG_TYPE_REQUIRED = 17,
  MSG_KIND_REQUIRED = 33,
  MSG_VOB_REQUIRED = 83,
  MSG_OBJECT_REQUIRED = 84,
  MSG_NOT_GRAPHICAL = 98,
};

using LT = cmd_lstype_args_t;
constexpr auto lstype_options = cmdsyn__table({
    CMDSYN_FLAG("-obs[olete]", LT, obsolete),
    CMDSYN_EXCL_START,
    CMDSYN_LONG(LT, format),
    CMDSYN_SHORT(LT, format),
    CMDSYN_FMT(LT, format),
    CMDSYN_FLAG("-nos[tatus]", LT, nostatus).also(offsetof(LT, format.form), CMD_FORMAT_SHORT),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-g[raphical]", LT, graphical),
    CMDSYN_FLAG("-local", LT, local),
    CMDSYN_VALUE("-kin[d]", LT, kind, MSG_KIND_REQUIRED),
    CMDSYN_VALUE("-inv[ob]", LT, invob, MSG_VOB_REQUIRED),
    CMDSYN_FLAG("-unso[rted]", LT, unsorted),
});

using RT = cmd_rmtype_args_t;
constexpr auto rmtype_options = cmdsyn__table({
    CMDSYN_FLAG("-rma[ll]", RT, rmall),
    CMDSYN_FLAG("-f[orce]", RT, force),
    CMDSYN_FLAG("-ign[ore]", RT, ignore),
    CMDSYN_COMMENT_ROWS(RT, comment),
});

using CT = cmd_chtype_args_t;
constexpr auto chtype_options = cmdsyn__table({
    CMDSYN_FLAG("-f[orce]", CT, force),
    CMDSYN_FLAG("-pna[me]", CT, pname),
    CMDSYN_COMMENT_ROWS(CT, comment),
});

using CP = cmd_cptype_args_t;
constexpr auto cptype_options = cmdsyn__table({
    CMDSYN_FLAG("-rep[lace]", CP, replace),
    CMDSYN_COMMENT_ROWS(CP, comment),
});

}  // namespace

extern "C" {

int cmdsyn_lstype(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_LSTYPE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  LT args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LSTYPE_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, lstype_options)) return rc;
  if (!cmdsyn__operands(p, &args.selectors, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (args.graphical && (args.format.form || args.selectors.count || args.obsolete))
    return cmdsyn__fail_msg(p, MSG_NOT_GRAPHICAL);
  return cmd_lstype(&args);
}

int cmdsyn_rmtype(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RMTYPE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  RT args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RMTYPE_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, rmtype_options)) return rc;
  if (int rc = cmdsyn__required_operands(p, &args.names, MSG_TYPE_REQUIRED)) return rc;
  return cmd_rmtype(&args);
}

int cmdsyn_chtype(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_CHTYPE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  CT args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_CHTYPE_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, chtype_options)) return rc;
  cmdsyn__operand(p, &args.type, MSG_TYPE_REQUIRED);
  if (int rc = cmdsyn__required_operands(p, &args.objects, MSG_OBJECT_REQUIRED)) return rc;
  return cmd_chtype(&args);
}

int cmdsyn_cptype(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_CPTYPE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  CP args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_CPTYPE_ARGS_REVISION, area);
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, cptype_options)) return rc;
  cmdsyn__operand(p, &args.existing, MSG_TYPE_REQUIRED);
  cmdsyn__operand(p, &args.new_type, MSG_TYPE_REQUIRED);
  if (int rc = cmdsyn__no_more(p)) return rc;
  if (p.error) return cmdsyn__fail(p);
  return cmd_cptype(&args);
}

}  // extern "C"

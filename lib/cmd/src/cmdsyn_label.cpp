// cmdsyn_label.cpp - parsers that attach and remove labels and attributes:
// mklabel, rmlabel, mkattr and rmattr.
//
// mklabel and mkattr have a second form, chosen by -config, that works on
// the versions of derived objects' configuration records; -select, -type,
// -ci and -name belong to that form only.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_meta_args.h"

namespace {

enum {
  USAGE_MKLABEL = 151,
  USAGE_RMLABEL = 152,
  USAGE_MKATTR = 153,
  USAGE_RMATTR = 154,
  MSG_TYPE_REQUIRED = 17,
  MSG_VERSION_PNAME_REQUIRED = 16,
  MSG_DO_REQUIRED = 22,
  MSG_WILDCARD_REQUIRED = 42,
};

// The selection options of the -config form.
#define SELECTION_ROWS(type)                                                                    \
  CMDSYN_VALUE("-sel[ect]", type, select, MSG_WILDCARD_REQUIRED), CMDSYN_FLAG("-ci", type, ci), \
      CMDSYN_VALUE("-nam[e]", type, name, MSG_WILDCARD_REQUIRED)

using ML = cmd_mklabel_args_t;
constexpr auto mklabel_options = cmdsyn__table({
    CMDSYN_FLAG("-rep[lace]", ML, replace),
    CMDSYN_FLAG("-r[ecurse]", ML, recurse),
    CMDSYN_FLAG("-fol[low]", ML, follow),
    CMDSYN_FLAG("-sil[ent]", ML, silent),
    CMDSYN_EXCL_START,
    CMDSYN_VALUE("-ver[sion]", ML, version, CMDSYN_MSG_VERSION_SEL_REQUIRED),
    // Every word left, options included, is a derived object.
    CMDSYN_REST("-con[fig]", ML, dos, 1, MSG_DO_REQUIRED),
    CMDSYN_EXCL_END,
    SELECTION_ROWS(ML),
    CMDSYN_TYPES("-typ[e]", ML, types).repeat(),
    CMDSYN_COMMENT_ROWS(ML, comment),
});

using RL = cmd_rmlabel_args_t;
constexpr auto rmlabel_options = cmdsyn__table({
    CMDSYN_VALUE("-ver[sion]", RL, version, CMDSYN_MSG_VERSION_SEL_REQUIRED),
    CMDSYN_FLAG("-r[ecurse]", RL, recurse),
    CMDSYN_FLAG("-fol[low]", RL, follow),
    CMDSYN_FLAG("-sil[ent]", RL, silent),
    CMDSYN_COMMENT_ROWS(RL, comment),
});

using MA = cmd_mkattr_args_t;
constexpr auto mkattr_options = cmdsyn__table({
    CMDSYN_FLAG("-rep[lace]", MA, replace),
    CMDSYN_FLAG("-r[ecurse]", MA, recurse),
    CMDSYN_FLAG("-def[ault]", MA, use_default),
    CMDSYN_EXCL_START,
    CMDSYN_VALUE("-ver[sion]", MA, version, CMDSYN_MSG_VERSION_SEL_REQUIRED),
    CMDSYN_VALUE("-con[fig]", MA, config, MSG_DO_REQUIRED),
    CMDSYN_EXCL_END,
    SELECTION_ROWS(MA),
    CMDSYN_FLAG("-pna[me]", MA, pname),
    CMDSYN_VALUE("-fil[e]", MA, value_file, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_TYPES("-typ[e]", MA, types).repeat(),
    CMDSYN_COMMENT_ROWS(MA, comment),
});

using RA = cmd_rmattr_args_t;
constexpr auto rmattr_options = cmdsyn__table({
    CMDSYN_VALUE("-ver[sion]", RA, version, CMDSYN_MSG_VERSION_SEL_REQUIRED),
    CMDSYN_FLAG("-r[ecurse]", RA, recurse),
    CMDSYN_FLAG("-pna[me]", RA, pname),
    CMDSYN_COMMENT_ROWS(RA, comment),
});

// The selection options of the -config form, given without it.
bool selection_given(const char* select, const char* types, int32_t ci, const char* name) {
  return select || types || ci || name;
}

}  // namespace

extern "C" {

int cmdsyn_mklabel(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKLABEL);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  ML args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MKLABEL_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, mklabel_options)) return rc;
  if (args.dos.count > 0) {
    args.lbtype = stg_area_strdup(p.area, args.dos.vec[--args.dos.count]);
    if (!args.lbtype) return CMDSYN_ST_FAILED;
    return cmd_mklabel(&args);
  }
  cmdsyn__operand(p, &args.lbtype, MSG_TYPE_REQUIRED);
  if (selection_given(args.select, args.types, args.ci, args.name))
    return cmdsyn__fail_msg(p, CMDSYN_MSG_CONFLICT);
  if (int rc = cmdsyn__required_operands(p, &args.pnames, MSG_VERSION_PNAME_REQUIRED)) return rc;
  return cmd_mklabel(&args);
}

int cmdsyn_rmlabel(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RMLABEL);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  RL args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RMLABEL_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, rmlabel_options)) return rc;
  cmdsyn__operand(p, &args.lbtype, MSG_TYPE_REQUIRED);
  if (int rc = cmdsyn__required_operands(p, &args.pnames, CMDSYN_MSG_ELEM_REQUIRED)) return rc;
  return cmd_rmlabel(&args);
}

int cmdsyn_mkattr(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKATTR);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  MA args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MKATTR_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, mkattr_options)) return rc;
  cmdsyn__operand(p, &args.attype, MSG_TYPE_REQUIRED);
  if (!args.value_file && !args.use_default)
    cmdsyn__operand(p, &args.value, CMDSYN_MSG_VALUE_REQUIRED);
  if (args.config) {
    if (int rc = cmdsyn__no_more(p)) return rc;
    if (p.error) return cmdsyn__fail(p);
    return cmd_mkattr(&args);
  }
  if (p.error) return cmdsyn__fail(p);
  if (selection_given(args.select, args.types, args.ci, args.name))
    return cmdsyn__fail_msg(p, CMDSYN_MSG_CONFLICT);
  if (int rc = cmdsyn__required_operands(p, &args.pnames, MSG_VERSION_PNAME_REQUIRED)) return rc;
  return cmd_mkattr(&args);
}

int cmdsyn_rmattr(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RMATTR);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  RA args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RMATTR_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, rmattr_options)) return rc;
  cmdsyn__operand(p, &args.attype, MSG_TYPE_REQUIRED);
  if (int rc = cmdsyn__required_operands(p, &args.pnames, CMDSYN_MSG_ELEM_REQUIRED)) return rc;
  return cmd_rmattr(&args);
}

}  // extern "C"

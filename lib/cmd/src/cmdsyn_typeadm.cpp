// cmdsyn_typeadm.cpp - parsers that list, remove, change and copy types:
// lstype, rmtype, chtype and cptype.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_meta_args.h"
#include "tbs/log.h"

namespace {

enum {
  OPT_GRAPHICAL = 173,
  OPT_IGNORE = 186,
  OPT_INVOB = 195,
  OPT_KIND = 200,
  OPT_LOCAL = 209,
  OPT_NOSTATUS = 247,
  OPT_OBSOLETE = 284,
  OPT_PNAME = 318,
  OPT_REPLACE = 356,
  OPT_RMALL = 364,
  OPT_UNSORTED = 443,
};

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

const cmdsyn_flag_entry_t lstype_options[] = {
    {"-obs[olete]", OPT_OBSOLETE, 0},
    CMDSYN_EXCL_START,
    {"-l[ong]", CMDSYN_OPT_LONG, 0},
    {"-s[hort]", CMDSYN_OPT_SHORT, 0},
    {"-fmt", CMDSYN_OPT_FMT, 0},
    {"-nos[tatus]", OPT_NOSTATUS, 0},
    CMDSYN_EXCL_END,
    {"-g[raphical]", OPT_GRAPHICAL, 0},
    {"-local", OPT_LOCAL, 0},
    {"-kin[d]", OPT_KIND, 0},
    {"-inv[ob]", OPT_INVOB, 0},
    {"-unso[rted]", OPT_UNSORTED, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t rmtype_options[] = {
    {"-rma[ll]", OPT_RMALL, 0},
    {"-f[orce]", CMDSYN_OPT_FORCE, 0},
    {"-ign[ore]", OPT_IGNORE, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t chtype_options[] = {
    {"-f[orce]", CMDSYN_OPT_FORCE, 0},
    {"-pna[me]", OPT_PNAME, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t cptype_options[] = {
    {"-rep[lace]", OPT_REPLACE, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_effect lstype_effects[] = {
    CMDSYN_FLAG(OPT_OBSOLETE, cmd_lstype_args_t, obsolete),
    CMDSYN_FLAG(OPT_GRAPHICAL, cmd_lstype_args_t, graphical),
    CMDSYN_FLAG(OPT_LOCAL, cmd_lstype_args_t, local),
    CMDSYN_VALUE(OPT_KIND, cmd_lstype_args_t, kind, MSG_KIND_REQUIRED),
    CMDSYN_VALUE(OPT_INVOB, cmd_lstype_args_t, invob, MSG_VOB_REQUIRED),
    CMDSYN_FLAG(OPT_UNSORTED, cmd_lstype_args_t, unsorted),
};

const cmdsyn_effect rmtype_effects[] = {
    CMDSYN_FLAG(OPT_RMALL, cmd_rmtype_args_t, rmall),
    CMDSYN_FLAG(CMDSYN_OPT_FORCE, cmd_rmtype_args_t, force),
    CMDSYN_FLAG(OPT_IGNORE, cmd_rmtype_args_t, ignore),
};

const cmdsyn_effect chtype_effects[] = {
    CMDSYN_FLAG(CMDSYN_OPT_FORCE, cmd_chtype_args_t, force),
    CMDSYN_FLAG(OPT_PNAME, cmd_chtype_args_t, pname),
};

const cmdsyn_effect cptype_effects[] = {
    CMDSYN_FLAG(OPT_REPLACE, cmd_cptype_args_t, replace),
};

}  // namespace

// Shared with the parsers of the policy and role-map listings.
int cmdsyn__lstype_options(cmdsyn_parse& p, cmd_lstype_args& args) {
  return cmdsyn__options(p, &args, lstype_effects, nullptr, &args.format, [&](int code) {
    if (code != OPT_NOSTATUS) return 0;
    args.nostatus = 1;
    args.format.form = CMD_FORMAT_SHORT;
    return 1;
  });
}

extern "C" {

int cmdsyn_lstype(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_LSTYPE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_lstype_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LSTYPE_ARGS_REVISION, area);
  if (!cmdsyn__install(p, lstype_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__lstype_options(p, args)) return rc;
  if (!cmdsyn__operands(p, &args.selectors, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (args.graphical && (args.format.form || args.selectors.count || args.obsolete))
    return cmdsyn__fail_msg(p, MSG_NOT_GRAPHICAL);
  return cmd_lstype(&args);
}

int cmdsyn_rmtype(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RMTYPE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_rmtype_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RMTYPE_ARGS_REVISION, area);
  if (!cmdsyn__install(p, rmtype_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, rmtype_effects, &args.comment)) return rc;
  if (int rc = cmdsyn__required_operands(p, &args.names, MSG_TYPE_REQUIRED)) return rc;
  return cmd_rmtype(&args);
}

int cmdsyn_chtype(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_CHTYPE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_chtype_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_CHTYPE_ARGS_REVISION, area);
  if (!cmdsyn__install(p, chtype_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, chtype_effects, &args.comment)) return rc;
  cmdsyn__operand(p, &args.type, MSG_TYPE_REQUIRED);
  if (int rc = cmdsyn__required_operands(p, &args.objects, MSG_OBJECT_REQUIRED)) return rc;
  return cmd_chtype(&args);
}

int cmdsyn_cptype(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_CPTYPE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_cptype_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_CPTYPE_ARGS_REVISION, area);
  if (!cmdsyn__install(p, cptype_options)) return CMDSYN_ST_FAILED;
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, cptype_effects, &args.comment)) return rc;
  cmdsyn__operand(p, &args.existing, MSG_TYPE_REQUIRED);
  cmdsyn__operand(p, &args.new_type, MSG_TYPE_REQUIRED);
  if (int rc = cmdsyn__no_more(p)) return rc;
  if (p.error) return cmdsyn__fail(p);
  return cmd_cptype(&args);
}

}  // extern "C"

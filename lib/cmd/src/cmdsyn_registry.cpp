// cmdsyn_registry.cpp - parsers of the registry and region commands:
// register, unregister (one table per edition), mkregion, rmregion and
// lsregion.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_admin_args.h"
#include "tbs/edition.h"
#include "tbs/log.h"

namespace {

enum {
  OPT_DUMP = 118,
  OPT_GPATH = 172,
  OPT_HOST = 181,
  OPT_HPATH = 183,
  OPT_PASSWORD = 300,
  OPT_PROCESS = 327,
  OPT_REGION = 352,
  OPT_REPLACE = 356,
  OPT_RMALL = 364,
  OPT_TAG = 414,
  OPT_TCOMMENT = 417,
  OPT_WKFPROJECT = 437,
  OPT_UUID = 447,
  OPT_VIEWSTORAGE = 457,
  OPT_VOBSTORAGE = 462,
};

enum {
  USAGE_REGISTER = 172,
  USAGE_MKREGION = 173,
  USAGE_RMREGION = 174,
  USAGE_LSREGION = 175,
  USAGE_UNREGISTER = 240,
  USAGE_REGISTER_ELTV = 318,
  MSG_VIEW_DIR_REQUIRED = 9,
  MSG_HOST_REQUIRED = 31,
  MSG_UUID_REQUIRED = 38,
  MSG_REGION_REQUIRED = 50,
  MSG_VOB_DIR_REQUIRED = 54,
  MSG_PASSWORD_REQUIRED = 62,
  MSG_TCOMMENT_REQUIRED = 64,
  MSG_REGION_TAG_REQUIRED = 87,
};

const cmdsyn_flag_entry_t register_options[] = {
    CMDSYN_EXCL_START,
    {"-vob", CMDSYN_OPT_VOB, 0},
    {"-vie[w]", CMDSYN_OPT_VIEW, 0},
    {"-viewsto[rage]", OPT_VIEWSTORAGE, 0},
    {"-vobsto[rage]", OPT_VOBSTORAGE, 0},
    {"-reg[ion]", OPT_REGION, 0},
    CMDSYN_EXCL_END,
    {"-hos[t]", OPT_HOST, 0},
    {"-gpa[th]", OPT_GPATH, CLP_FLAG_IGNORED},
    {"-hpa[th]", OPT_HPATH, 0},
    {"-rep[lace]", OPT_REPLACE, 0},
    CMDSYN_EXCL_START,
    {"-pro[cess]", OPT_PROCESS, 0},
    {"-wkf[project]", OPT_WKFPROJECT, 0},
    CMDSYN_EXCL_END,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t register_eltv_options[] = {
    CMDSYN_EXCL_START, {"-vob", CMDSYN_OPT_VOB, 0},    {"-vie[w]", CMDSYN_OPT_VIEW, 0},
    CMDSYN_EXCL_END,   {"-rep[lace]", OPT_REPLACE, 0}, {"-wkf[project]", OPT_WKFPROJECT, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t unregister_options[] = {
    CMDSYN_EXCL_START,
    {"-vob", CMDSYN_OPT_VOB, 0},
    {"-vie[w]", CMDSYN_OPT_VIEW, 0},
    {"-viewsto[rage]", OPT_VIEWSTORAGE, 0},
    {"-vobsto[rage]", OPT_VOBSTORAGE, 0},
    CMDSYN_EXCL_END,
    {"-uui[d]", OPT_UUID, 0},
    {"-reg[ion]", OPT_REGION, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t unregister_eltv_options[] = {
    CMDSYN_EXCL_START, {"-vob", CMDSYN_OPT_VOB, 0}, {"-vie[w]", CMDSYN_OPT_VIEW, 0},
    CMDSYN_EXCL_END,   {"-uui[d]", OPT_UUID, 0},    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t mkregion_options[] = {
    {"-rep[lace]", OPT_REPLACE, 0},
    {"-tag", OPT_TAG, 0},
    {"-tco[mment]", OPT_TCOMMENT, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t rmregion_options[] = {
    {"-tag", OPT_TAG, 0},
    {"-rma[ll]", OPT_RMALL, 0},
    {"-pas[sword]", OPT_PASSWORD, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t lsregion_options[] = {
    CMDSYN_EXCL_START, {"-l[ong]", CMDSYN_OPT_LONG, 0}, {"-s[hort]", CMDSYN_OPT_SHORT, 0},
    CMDSYN_EXCL_END,   {"-dum[p]", OPT_DUMP, 0},        CMDSYN_END_ROW,
};

using R = cmd_register_args_t;
const cmdsyn_effect register_effects[] = {
    CMDSYN_FLAG(CMDSYN_OPT_VOB, R, vob),
    CMDSYN_FLAG(CMDSYN_OPT_VIEW, R, view),
    CMDSYN_FLAG(OPT_VIEWSTORAGE, R, viewstorage),
    CMDSYN_FLAG(OPT_VOBSTORAGE, R, vobstorage),
    CMDSYN_VALUE(OPT_REGION, R, region, MSG_REGION_REQUIRED),
    CMDSYN_VALUE(OPT_HOST, R, host, MSG_HOST_REQUIRED),
    CMDSYN_VALUE(OPT_HPATH, R, hpath, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_FLAG(OPT_REPLACE, R, replace),
    CMDSYN_FLAG(OPT_PROCESS, R, process),
    CMDSYN_FLAG(OPT_WKFPROJECT, R, wkfproject),
};

using U = cmd_unregister_args_t;
const cmdsyn_effect unregister_effects[] = {
    CMDSYN_FLAG(CMDSYN_OPT_VOB, U, vob),
    CMDSYN_FLAG(CMDSYN_OPT_VIEW, U, view),
    CMDSYN_FLAG(OPT_VIEWSTORAGE, U, viewstorage),
    CMDSYN_FLAG(OPT_VOBSTORAGE, U, vobstorage),
    CMDSYN_VALUE(OPT_UUID, U, uuid, MSG_UUID_REQUIRED),
    CMDSYN_VALUE(OPT_REGION, U, region, MSG_REGION_REQUIRED),
};

const cmdsyn_effect mkregion_effects[] = {
    CMDSYN_FLAG(OPT_REPLACE, cmd_mkregion_args_t, replace),
    CMDSYN_VALUE(OPT_TAG, cmd_mkregion_args_t, tag, MSG_REGION_TAG_REQUIRED),
    CMDSYN_VALUE(OPT_TCOMMENT, cmd_mkregion_args_t, tcomment, MSG_TCOMMENT_REQUIRED),
};

const cmdsyn_effect rmregion_effects[] = {
    CMDSYN_VALUE(OPT_TAG, cmd_rmregion_args_t, tag, MSG_REGION_TAG_REQUIRED),
    CMDSYN_FLAG(OPT_RMALL, cmd_rmregion_args_t, rmall),
    CMDSYN_VALUE(OPT_PASSWORD, cmd_rmregion_args_t, password, MSG_PASSWORD_REQUIRED),
};

const cmdsyn_effect lsregion_effects[] = {
    CMDSYN_FLAG(OPT_DUMP, cmd_lsregion_args_t, dump),
};

// A region parser passes over a code without a case.
int pass_over(int) {
  return 1;
}

// mkregion and rmregion after the options: the tag, then no operand.
int region_tail(cmdsyn_parse& p, const char* tag) {
  if (!tag) return cmdsyn__fail_msg(p, MSG_REGION_TAG_REQUIRED);
  return cmdsyn__no_more(p);
}

}  // namespace

extern "C" {

int cmdsyn_register(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  int eltv = 0;
  if (tbs_product_is_eltv(&eltv) != 0) return CMDSYN_ST_FAILED;  // silent
  cmdsyn_parse p(hdl, area, eltv ? USAGE_REGISTER_ELTV : USAGE_REGISTER);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  R args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_REGISTER_ARGS_REVISION, area);
  if (!cmdsyn__install(p, eltv ? register_eltv_options : register_options)) return CMDSYN_ST_FAILED;
  p.defer_error = true;
  int rc = cmdsyn__options(p, &args, register_effects, nullptr, nullptr, [&](int code) {
    if (code != OPT_GPATH) return 0;
    char* dropped = nullptr;  // read and dropped; the command fills the field
    cmdsyn__value(p, &dropped, CMDSYN_MSG_PNAME_REQUIRED);
    return 1;
  });
  if (rc) return rc;
  const bool location = args.viewstorage || args.vobstorage;
  if (!args.vob && !args.view && !location) return cmdsyn__fail_tbs(p, TBS_MSG_MISSING_OPERAND);
  if ((args.vob || args.view) && !location && (!args.host != !args.hpath))
    return cmdsyn__fail_tbs(p, TBS_MSG_MISSING_OPERAND);
  if ((args.process || args.wkfproject) && (args.view || location))
    return cmdsyn__fail_tbs(p, TBS_MSG_BAD_COMBINATION);
  if (location && (args.host || args.hpath || args.replace))
    return cmdsyn__fail_tbs(p, TBS_MSG_BAD_COMBINATION);
  cmdsyn__operand(p, &args.pname,
                  args.view  ? MSG_VIEW_DIR_REQUIRED
                  : args.vob ? MSG_VOB_DIR_REQUIRED
                             : int{CMDSYN_MSG_PNAME_REQUIRED});
  if ((rc = cmdsyn__no_more(p))) return rc;
  if (p.error) return cmdsyn__fail(p);
  return cmd_register(&args);
}

int cmdsyn_unregister(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  int eltv = 0;
  if (tbs_product_is_eltv(&eltv) != 0) return CMDSYN_ST_FAILED;  // silent
  cmdsyn_parse p(hdl, area, USAGE_UNREGISTER);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  U args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_UNREGISTER_ARGS_REVISION, area);
  if (!cmdsyn__install(p, eltv ? unregister_eltv_options : unregister_options))
    return CMDSYN_ST_FAILED;
  int rc = cmdsyn__options(p, &args, unregister_effects);
  if (rc) return rc;
  const bool location = args.viewstorage || args.vobstorage;
  if ((location || !args.uuid) && !(args.pname = cmdsyn__next_arg(p)))
    return cmdsyn__fail_msg(p, CMDSYN_MSG_PNAME_REQUIRED);
  if (!args.vob && !args.view && !location) return cmdsyn__fail_tbs(p, TBS_MSG_MISSING_OPERAND);
  if (location && args.uuid) return cmdsyn__fail_tbs(p, TBS_MSG_BAD_COMBINATION);
  if ((args.vob || args.view) && args.region) return cmdsyn__fail_tbs(p, TBS_MSG_BAD_COMBINATION);
  if ((rc = cmdsyn__no_more(p))) return rc;
  return cmd_unregister(&args);
}

int cmdsyn_mkregion(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKREGION);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_mkregion_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MKREGION_ARGS_REVISION, area);
  if (!cmdsyn__install(p, mkregion_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, mkregion_effects, nullptr, nullptr, pass_over)) return rc;
  if (int rc = region_tail(p, args.tag)) return rc;
  return cmd_mkregion(&args);
}

int cmdsyn_rmregion(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RMREGION);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_rmregion_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RMREGION_ARGS_REVISION, area);
  if (!cmdsyn__install(p, rmregion_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, rmregion_effects, nullptr, nullptr, pass_over)) return rc;
  if (int rc = region_tail(p, args.tag)) return rc;
  return cmd_rmregion(&args);
}

int cmdsyn_lsregion(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_LSREGION);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_lsregion_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LSREGION_ARGS_REVISION, area);
  if (!cmdsyn__install(p, lsregion_options)) return CMDSYN_ST_FAILED;
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, lsregion_effects, nullptr, &args.format, pass_over))
    return rc;
  if (!cmdsyn__operands(p, &args.patterns, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (int rc = cmdsyn__no_more(p)) return rc;
  return cmd_lsregion(&args);
}

}  // extern "C"

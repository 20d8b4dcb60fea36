// cmdsyn_vob.cpp - parsers of the repository commands: mkvob, lsvob,
// rmvob and reformatvob; mkvob, lsvob and reformatvob have one table and
// usage per edition.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_admin_args.h"
#include "tbs/edition.h"

#include <cstdlib>

namespace {

enum {
  OPT_DUMP = 118,
  OPT_FAMILY = 141,
  OPT_FLEVEL = 152,
  OPT_GPATH = 172,
  OPT_GRAPHICAL = 173,
  OPT_HOST = 181,
  OPT_HPATH = 183,
  OPT_LOAD = 208,
  OPT_NREMOTE_ADMIN = 270,
  OPT_OPTIONS = 292,
  OPT_PASSWORD = 300,
  OPT_PROCESS = 327,
  OPT_PUBLIC = 332,
  OPT_QUICK = 336,
  OPT_REGION = 352,
  OPT_SCHEMA = 381,
  OPT_STGLOC = 408,
  OPT_STORAGE = 409,
  OPT_TAG = 414,
  OPT_TCOMMENT = 417,
  OPT_WKFPROJECT = 437,
  OPT_UUID = 447,
};

enum {
  USAGE_LSVOB = 114,
  USAGE_RMVOB = 115,
  USAGE_REFORMATVOB = 116,
  USAGE_MKVOB_ELTV = 327,
  USAGE_REFORMATVOB_ELTV = 332,
  USAGE_LSVOB_ELTV = 339,
  USAGE_MKVOB = 414,
  MSG_INTEGER_MISSING = 19,
  MSG_HOST_REQUIRED = 31,
  MSG_UUID_REQUIRED = 38,
  MSG_REGION_REQUIRED = 50,
  MSG_VOB_TAG_REQUIRED = 51,
  MSG_NOT_ABSOLUTE = 52,
  MSG_VOB_DIR_REQUIRED = 54,
  MSG_PASSWORD_REQUIRED = 62,
  MSG_TCOMMENT_REQUIRED = 64,
  MSG_NOT_GRAPHICAL = 98,
  MSG_STGLOC_REQUIRED = 317,
  MSG_NEEDS_HOST = 344,
};

const cmdsyn_flag_entry_t mkvob_options[] = {
    CMDSYN_COMMENT_ROWS,
    {"-tag", OPT_TAG, 0},
    {"-tco[mment]", OPT_TCOMMENT, 0},
    {"-hos[t]", OPT_HOST, 0},
    {"-hpa[th]", OPT_HPATH, 0},
    {"-gpa[th]", OPT_GPATH, 0},
    {"-reg[ion]", OPT_REGION, 0},
    {"-nrem[ote_admin]", OPT_NREMOTE_ADMIN, 0},
    {"-opt[ions]", OPT_OPTIONS, 0},
    {"-pub[lic]", OPT_PUBLIC, 0},
    {"-pas[sword]", OPT_PASSWORD, 0},
    {"-fle[vel]", OPT_FLEVEL, 0},
    {"-sch[ema]", OPT_SCHEMA, 0},
    CMDSYN_EXCL_START,
    {"-pro[cess]", OPT_PROCESS, 0},
    {"-wkf[project]", OPT_WKFPROJECT, 0},
    CMDSYN_EXCL_END,
    {"-stg[loc]", OPT_STGLOC, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t mkvob_eltv_options[] = {
    CMDSYN_COMMENT_ROWS,
    {"-tag", OPT_TAG, 0},
    {"-tco[mment]", OPT_TCOMMENT, 0},
    {"-wkf[project]", OPT_WKFPROJECT, 0},
    {"-stg[loc]", OPT_STGLOC, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t lsvob_options[] = {
    {"-g[raphical]", OPT_GRAPHICAL, 0},
    CMDSYN_EXCL_START,
    {"-l[ong]", CMDSYN_OPT_LONG, 0},
    {"-s[hort]", CMDSYN_OPT_SHORT, 0},
    CMDSYN_EXCL_END,
    {"-reg[ion]", OPT_REGION, 0},
    {"-hos[t]", OPT_HOST, 0},
    {"-quick", OPT_QUICK, 0},
    {"-dum[p]", OPT_DUMP, 0},
    CMDSYN_EXCL_START,
    {"-sto[rage]", OPT_STORAGE, 0},
    {"-uui[d]", OPT_UUID, 0},
    {"-fam[ily]", OPT_FAMILY, 0},
    CMDSYN_EXCL_END,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t lsvob_eltv_options[] = {
    {"-g[raphical]", OPT_GRAPHICAL, 0},
    CMDSYN_EXCL_START,
    {"-l[ong]", CMDSYN_OPT_LONG, 0},
    {"-s[hort]", CMDSYN_OPT_SHORT, 0},
    CMDSYN_EXCL_END,
    {"-dum[p]", OPT_DUMP, 0},
    CMDSYN_EXCL_START,
    {"-sto[rage]", OPT_STORAGE, 0},
    {"-uui[d]", OPT_UUID, 0},
    CMDSYN_EXCL_END,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t rmvob_options[] = {
    {"-f[orce]", CMDSYN_OPT_FORCE, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t reformatvob_options[] = {
    {"-hos[t]", OPT_HOST, 0},
    {"-hpa[th]", OPT_HPATH, 0},
    {"-gpa[th]", OPT_GPATH, CLP_FLAG_IGNORED},
    CMDSYN_EXCL_START,
    {"-dum[p]", OPT_DUMP, 0},
    {"-loa[d]", OPT_LOAD, 0},
    CMDSYN_EXCL_END,
    {"-f[orce]", CMDSYN_OPT_FORCE, 0},
    {"-rm", CMDSYN_OPT_RM, 0},
    {"-sch[ema]", OPT_SCHEMA, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t reformatvob_eltv_options[] = {
    CMDSYN_EXCL_START,
    {"-dum[p]", OPT_DUMP, 0},
    {"-loa[d]", OPT_LOAD, 0},
    CMDSYN_EXCL_END,
    {"-f[orce]", CMDSYN_OPT_FORCE, 0},
    {"-rm", CMDSYN_OPT_RM, 0},
    {"-sch[ema]", OPT_SCHEMA, 0},
    CMDSYN_END_ROW,
};

using M = cmd_mkvob_args_t;
const cmdsyn_effect mkvob_effects[] = {
    CMDSYN_VALUE(OPT_TAG, M, tag, MSG_VOB_TAG_REQUIRED),
    CMDSYN_VALUE(OPT_TCOMMENT, M, tcomment, MSG_TCOMMENT_REQUIRED),
    CMDSYN_VALUE(OPT_HOST, M, host, MSG_HOST_REQUIRED),
    CMDSYN_VALUE(OPT_HPATH, M, hpath, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_VALUE(OPT_GPATH, M, gpath, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_VALUE(OPT_REGION, M, region, MSG_REGION_REQUIRED),
    CMDSYN_FLAG(OPT_NREMOTE_ADMIN, M, nremote_admin),
    CMDSYN_FLAG(OPT_PUBLIC, M, is_public),
    CMDSYN_VALUE(OPT_PASSWORD, M, password, MSG_PASSWORD_REQUIRED),
    CMDSYN_FLAG(OPT_PROCESS, M, process),
    CMDSYN_FLAG(OPT_WKFPROJECT, M, wkfproject),
    CMDSYN_VALUE(OPT_STGLOC, M, stgloc, MSG_STGLOC_REQUIRED),
};

using L = cmd_lsvob_args_t;
const cmdsyn_effect lsvob_effects[] = {
    CMDSYN_FLAG(OPT_GRAPHICAL, L, graphical),
    CMDSYN_VALUE(OPT_REGION, L, region, MSG_REGION_REQUIRED),
    CMDSYN_VALUE(OPT_HOST, L, host, MSG_HOST_REQUIRED),
    CMDSYN_FLAG(OPT_QUICK, L, quick),
    CMDSYN_FLAG(OPT_DUMP, L, dump),
};

const cmdsyn_effect rmvob_effects[] = {
    CMDSYN_FLAG(CMDSYN_OPT_FORCE, cmd_rmvob_args_t, force),
};

using F = cmd_reformatvob_args_t;
const cmdsyn_effect reformatvob_effects[] = {
    CMDSYN_VALUE(OPT_HOST, F, host, MSG_HOST_REQUIRED),
    CMDSYN_VALUE(OPT_HPATH, F, hpath, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_SET(OPT_DUMP, F, phase, 1),
    CMDSYN_SET(OPT_LOAD, F, phase, 2),
    CMDSYN_FLAG(CMDSYN_OPT_FORCE, F, force),
    CMDSYN_FLAG(CMDSYN_OPT_RM, F, rm),
};

// An integer option inside an option loop: 1, or the negated status.
int integer(cmdsyn_parse& p, int32_t* slot) {
  int failed = cmdsyn__int_value(p, slot, MSG_INTEGER_MISSING);
  return failed ? -failed : 1;
}

bool eltv_allows_pname() {
  const char* allow = std::getenv("TOLVANE_ELTV_MKVOB_ALLOW_PNAME");
  return allow && *allow;
}

}  // namespace

extern "C" {

int cmdsyn_mkvob(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  int eltv = 0;
  if (tbs_product_is_eltv(&eltv) != 0) return CMDSYN_ST_FAILED;  // silent
  cmdsyn_parse p(hdl, area, eltv ? USAGE_MKVOB_ELTV : USAGE_MKVOB);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  M args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MKVOB_ARGS_REVISION, area);
  args.flevel = CMD_MKVOB_DEFAULT_FLEVEL;
  args.schema = CMD_MKVOB_DEFAULT_SCHEMA;
  if (!cmdsyn__install(p, eltv ? mkvob_eltv_options : mkvob_options)) return CMDSYN_ST_FAILED;
  p.defer_error = true;
  int rc = cmdsyn__options(p, &args, mkvob_effects, &args.comment, nullptr, [&](int code) {
    switch (code) {
      case OPT_FLEVEL:
        return integer(p, &args.flevel);
      case OPT_SCHEMA:
        return integer(p, &args.schema);
      case OPT_OPTIONS:
        if (!cmdsyn__values(p, &args.options, 1))
          return -cmdsyn__fail_msg(p, CMDSYN_MSG_STRING_REQUIRED);
        return 1;
      default:
        return 0;
    }
  });
  if (rc) return rc;
  // The tag is checked before the errors of the option loop.
  if (!args.tag) return cmdsyn__fail_msg(p, MSG_VOB_TAG_REQUIRED);
  if (args.tag[0] != '/') return cmdsyn__fail_msg(p, MSG_NOT_ABSOLUTE, args.tag);
  if (!args.stgloc) {
    if (!eltv) {
      cmdsyn__operand(p, &args.pname, CMDSYN_MSG_PNAME_REQUIRED);
    } else {
      if (eltv_allows_pname()) args.pname = cmdsyn__next_arg(p);
      if (!args.pname && !(args.stgloc = stg_area_strdup(p.area, "-auto"))) return CMDSYN_ST_FAILED;
    }
  }
  if ((rc = cmdsyn__no_more(p))) return rc;
  if (p.error) return cmdsyn__fail(p);
  return cmd_mkvob(&args);
}

int cmdsyn_lsvob(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  int eltv = 0;
  if (tbs_product_is_eltv(&eltv) != 0) return CMDSYN_ST_FAILED;  // silent
  cmdsyn_parse p(hdl, area, eltv ? USAGE_LSVOB_ELTV : USAGE_LSVOB);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  L args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LSVOB_ARGS_REVISION, area);
  if (!cmdsyn__install(p, eltv ? lsvob_eltv_options : lsvob_options)) return CMDSYN_ST_FAILED;
  p.defer_error = true;
  int rc = cmdsyn__options(p, &args, lsvob_effects, nullptr, &args.format, [&](int code) {
    switch (code) {
      case OPT_STORAGE:
        // Every word left is a storage pathname.
        args.storage = 1;
        args.vobs.count = 0;
        if (!cmdsyn__operands(p, &args.vobs, &p.vec_cap[0])) return -cmdsyn__fail(p);
        if (args.vobs.count == 0) return -cmdsyn__fail_msg(p, MSG_VOB_DIR_REQUIRED);
        return 1;
      case OPT_UUID:
      case OPT_FAMILY:
        args.family = code == OPT_FAMILY;
        cmdsyn__value(p, &args.uuid, MSG_UUID_REQUIRED);
        return 1;
      default:
        return 0;
    }
  });
  if (rc) return rc;
  if (!args.storage && !args.uuid && !cmdsyn__operands(p, &args.vobs, &p.vec_cap[0]))
    return cmdsyn__fail(p);
  if (args.graphical && (args.format.form || args.dump || args.storage || args.host || args.uuid))
    return cmdsyn__fail_msg(p, MSG_NOT_GRAPHICAL);
  if (p.error) return cmdsyn__fail(p);
  if (args.quick && !args.host) return cmdsyn__fail_msg(p, MSG_NEEDS_HOST, "-quick");
  return cmd_lsvob(&args);
}

int cmdsyn_rmvob(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RMVOB);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_rmvob_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RMVOB_ARGS_REVISION, area);
  if (!cmdsyn__install(p, rmvob_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, rmvob_effects)) return rc;
  if (int rc = cmdsyn__required_operands(p, &args.vobs, CMDSYN_MSG_PNAME_REQUIRED)) return rc;
  return cmd_rmvob(&args);
}

int cmdsyn_reformatvob(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  int eltv = 0;
  if (tbs_product_is_eltv(&eltv) != 0) return CMDSYN_ST_FAILED;  // silent
  cmdsyn_parse p(hdl, area, eltv ? USAGE_REFORMATVOB_ELTV : USAGE_REFORMATVOB);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  F args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_REFORMATVOB_ARGS_REVISION, area);
  args.schema = CMD_REFORMATVOB_NO_SCHEMA;
  if (!cmdsyn__install(p, eltv ? reformatvob_eltv_options : reformatvob_options))
    return CMDSYN_ST_FAILED;
  p.defer_error = true;
  int rc = cmdsyn__options(p, &args, reformatvob_effects, nullptr, nullptr, [&](int code) {
    switch (code) {
      case OPT_SCHEMA:
        return integer(p, &args.schema);
      case OPT_GPATH: {
        char* dropped = nullptr;  // read and not stored
        cmdsyn__value(p, &dropped, CMDSYN_MSG_PNAME_REQUIRED);
        return 1;
      }
      default:
        return 0;
    }
  });
  if (rc) return rc;
  cmdsyn__operand(p, &args.pname, CMDSYN_MSG_PNAME_REQUIRED);
  if ((rc = cmdsyn__no_more(p))) return rc;
  if (p.error) return cmdsyn__fail(p);
  return cmd_reformatvob(&args);
}

}  // extern "C"

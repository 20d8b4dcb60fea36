// cmdsyn_site.cpp - parsers of lsreplica, lssite, setsite and the server
// storage-location commands mkstgloc, lsstgloc and rmstgloc.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_admin_args.h"
#include "tbs/edition.h"
#include "tbs/log.h"

#include <cstring>

namespace {

enum {
  OPT_ALL = 24,
  OPT_DUMP = 118,
  OPT_GHOSTS = 169,
  OPT_GPATH = 172,
  OPT_HOST = 181,
  OPT_HPATH = 183,
  OPT_INREPLICAS = 190,
  OPT_INQUIRE = 193,
  OPT_INVOB = 195,
  OPT_NGPATH = 246,
  OPT_PASSWORD = 300,
  OPT_PRIVATE = 326,
  OPT_REGION = 352,
  OPT_SIBLINGS = 394,
  OPT_STORAGE = 409,
};

enum {
  USAGE_LSSTGLOC = 237,
  USAGE_LSSITE = 244,
  USAGE_SETSITE = 245,
  USAGE_LSREPLICA = 293,
  USAGE_MKSTGLOC = 322,
  USAGE_MKSTGLOC_ELTV = 323,
  USAGE_RMSTGLOC = 324,
  USAGE_RMSTGLOC_ELTV = 325,
  USAGE_LSSTGLOC_ELTV = 326,
  MSG_PNAME_REQUIRED = 12,
  MSG_HOST_REQUIRED = 31,
  MSG_REGION_REQUIRED = 50,
  MSG_PASSWORD_REQUIRED = 62,
  MSG_VOB_PNAME_REQUIRED = 66,
  MSG_SETTING_REQUIRED = 246,
  MSG_INQUIRE_SETTING = 247,
  MSG_STGLOC_NAME_REQUIRED = 317,
  MSG_STGLOC_PNAME_REQUIRED = 328,
  MSG_STORAGE_REQUIRED = 329,
  MSG_CONTACT_REQUIRED = 354,
};

const cmdsyn_flag_entry_t lsreplica_options[] = {
    CMDSYN_EXCL_START,
    {"-l[ong]", CMDSYN_OPT_LONG, 0},
    {"-s[hort]", CMDSYN_OPT_SHORT, 0},
    {"-fmt", CMDSYN_OPT_FMT, 0},
    CMDSYN_EXCL_END,
    {"-sib[lings]", OPT_SIBLINGS, 0},
    {"-ghosts", OPT_GHOSTS, 0},
    {"-inv[ob]", OPT_INVOB, 0},
    {"-inr[eplicas]", OPT_INREPLICAS, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t lssite_options[] = {
    {"-inq[uire]", OPT_INQUIRE, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t setsite_options[] = {
    {"-pas[sword]", OPT_PASSWORD, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t mkstgloc_options[] = {
    CMDSYN_EXCL_START,
    {"-vob", CMDSYN_OPT_VOB, 0},
    {"-vie[w]", CMDSYN_OPT_VIEW, 0},
    CMDSYN_EXCL_END,
    {"-c[omment]", CMDSYN_OPT_COMMENT, 0},
    {"-hos[t]", OPT_HOST, 0},
    {"-gpa[th]", OPT_GPATH, 0},
    {"-hpa[th]", OPT_HPATH, 0},
    {"-reg[ion]", OPT_REGION, 0},
    {"-ngp[ath]", OPT_NGPATH, 0},
    {"-f[orce]", CMDSYN_OPT_FORCE, 0},
    {"-pri[vate]", OPT_PRIVATE, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t mkstgloc_eltv_options[] = {
    CMDSYN_EXCL_START,
    {"-vob", CMDSYN_OPT_VOB, 0},
    {"-vie[w]", CMDSYN_OPT_VIEW, 0},
    CMDSYN_EXCL_END,
    {"-c[omment]", CMDSYN_OPT_COMMENT, 0},
    {"-f[orce]", CMDSYN_OPT_FORCE, 0},
    {"-pri[vate]", OPT_PRIVATE, 0},
    CMDSYN_END_ROW,
};

#define LSSTGLOC_KIND_ROWS                                                               \
  CMDSYN_EXCL_START, {"-l[ong]", CMDSYN_OPT_LONG, 0}, {"-s[hort]", CMDSYN_OPT_SHORT, 0}, \
      CMDSYN_EXCL_END, CMDSYN_EXCL_START, {"-vie[w]", CMDSYN_OPT_VIEW, 0},               \
      {"-vob", CMDSYN_OPT_VOB, 0}, CMDSYN_EXCL_END

const cmdsyn_flag_entry_t lsstgloc_options[] = {
    LSSTGLOC_KIND_ROWS,       {"-hos[t]", OPT_HOST, 0},       {"-reg[ion]", OPT_REGION, 0},
    {"-dum[p]", OPT_DUMP, 0}, {"-sto[rage]", OPT_STORAGE, 0}, CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t lsstgloc_eltv_options[] = {
    LSSTGLOC_KIND_ROWS,
    {"-dum[p]", OPT_DUMP, 0},
    {"-sto[rage]", OPT_STORAGE, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t rmstgloc_options[] = {
    {"-a[ll]", OPT_ALL, 0},
    {"-reg[ion]", OPT_REGION, 0},
    {"-sto[rage]", OPT_STORAGE, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t rmstgloc_eltv_options[] = {
    {"-sto[rage]", OPT_STORAGE, 0},
    CMDSYN_END_ROW,
};

using R = cmd_lsreplica_args_t;
const cmdsyn_effect lsreplica_effects[] = {
    CMDSYN_FLAG(OPT_SIBLINGS, R, siblings),
    CMDSYN_FLAG(OPT_GHOSTS, R, ghosts),
    CMDSYN_VALUE(OPT_INVOB, R, invob, MSG_VOB_PNAME_REQUIRED),
};

const cmdsyn_effect lssite_effects[] = {
    CMDSYN_FLAG(OPT_INQUIRE, cmd_lssite_args_t, inquire),
};

const cmdsyn_effect setsite_effects[] = {
    CMDSYN_VALUE(OPT_PASSWORD, cmd_setsite_args_t, password, MSG_PASSWORD_REQUIRED),
};

using M = cmd_mkstorage_args_t;
const cmdsyn_effect mkstgloc_effects[] = {
    CMDSYN_FLAG(CMDSYN_OPT_VOB, M, vob),
    CMDSYN_FLAG(CMDSYN_OPT_VIEW, M, view),
    CMDSYN_VALUE(CMDSYN_OPT_COMMENT, M, comment, -1),
    CMDSYN_VALUE(OPT_HOST, M, host, MSG_HOST_REQUIRED),
    CMDSYN_VALUE(OPT_GPATH, M, gpath, MSG_PNAME_REQUIRED),
    CMDSYN_VALUE(OPT_HPATH, M, hpath, MSG_PNAME_REQUIRED),
    CMDSYN_VALUE(OPT_REGION, M, region, MSG_REGION_REQUIRED),
    CMDSYN_FLAG(OPT_NGPATH, M, ngpath),
    CMDSYN_FLAG(CMDSYN_OPT_FORCE, M, force),
    CMDSYN_FLAG(OPT_PRIVATE, M, private_),
};

using LS = cmd_lsstorage_args_t;
const cmdsyn_effect lsstgloc_effects[] = {
    CMDSYN_FLAG(CMDSYN_OPT_VIEW, LS, view),
    CMDSYN_FLAG(CMDSYN_OPT_VOB, LS, vob),
    CMDSYN_VALUE(OPT_HOST, LS, host, MSG_HOST_REQUIRED),
    CMDSYN_VALUE(OPT_REGION, LS, region, MSG_REGION_REQUIRED),
    CMDSYN_FLAG(OPT_DUMP, LS, dump),
};

using RM = cmd_rmstorage_args_t;
const cmdsyn_effect rmstgloc_effects[] = {
    CMDSYN_FLAG(OPT_ALL, RM, all),
    CMDSYN_VALUE(OPT_REGION, RM, region, MSG_REGION_REQUIRED),
};

// The edition, asked as the storage-location parsers do: false (1001, no
// message) when the query fails.
bool edition(int* eltv) {
  return tbs_product_is_eltv(eltv) == 0;
}

}  // namespace

extern "C" {

int cmdsyn_lsreplica(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_LSREPLICA);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  R args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LSREPLICA_ARGS_REVISION, area);
  if (!cmdsyn__install(p, lsreplica_options)) return CMDSYN_ST_FAILED;
  int rc = cmdsyn__options(p, &args, lsreplica_effects, nullptr, &args.format, [&](int code) {
    if (code != OPT_INREPLICAS) return 0;
    if (!cmdsyn__values(p, &args.contact, 1)) return -cmdsyn__fail_msg(p, MSG_CONTACT_REQUIRED);
    // Only the first value is compared, and exactly.
    if (args.contact.count && std::strcmp(args.contact.vec[0], "-all") == 0) args.all_replicas = 1;
    return 1;
  });
  if (rc) return rc;
  if (args.invob || args.siblings) {
    if (args.contact.count) return cmdsyn__fail(p);
    if ((rc = cmdsyn__no_more(p))) return rc;
  } else if (!cmdsyn__operands(p, &args.replicas, &p.vec_cap[0])) {
    return cmdsyn__fail(p);
  }
  return cmd_lsreplica(&args);
}

int cmdsyn_lssite(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_LSSITE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_lssite_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LSSITE_ARGS_REVISION, area);
  if (!cmdsyn__install(p, lssite_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, lssite_effects)) return rc;
  args.setting = cmdsyn__next_arg(p);
  if (int rc = cmdsyn__no_more(p)) return rc;
  if (args.inquire && args.setting) return cmdsyn__fail_msg(p, MSG_INQUIRE_SETTING);
  return cmd_lssite(&args);
}

int cmdsyn_setsite(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_SETSITE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_setsite_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_SETSITE_ARGS_REVISION, area);
  if (!cmdsyn__install(p, setsite_options)) return CMDSYN_ST_FAILED;
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, setsite_effects)) return rc;
  cmdsyn__operand(p, &args.setting, MSG_SETTING_REQUIRED);
  if (args.setting) {
    if (int rc = cmdsyn__no_more(p)) return rc;
    if (!std::strchr(args.setting, '=')) return cmdsyn__fail_msg(p, MSG_SETTING_REQUIRED);
  }
  if (p.error) return cmdsyn__fail(p);
  if (!args.password) {
    // The command reads a password buffer of this size, never null.
    auto* buf = static_cast<char*>(stg_alloc(p.area, CMD_SETSITE_PASSWORD_SIZE));
    if (!buf) {
      imsg_print_shared(IMSG_ERROR, "cmdsyn", _tbs_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY);
      return CMDSYN_ST_FAILED;
    }
    std::memset(buf, 0, CMD_SETSITE_PASSWORD_SIZE);
    args.password = buf;
  }
  return cmd_setsite(&args);
}

int cmdsyn_mkstorage(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  int eltv = 0;
  if (!edition(&eltv)) return CMDSYN_ST_FAILED;
  cmdsyn_parse p(hdl, area, eltv ? USAGE_MKSTGLOC_ELTV : USAGE_MKSTGLOC);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  M args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MKSTORAGE_ARGS_REVISION, area);
  if (!cmdsyn__install(p, eltv ? mkstgloc_eltv_options : mkstgloc_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, mkstgloc_effects)) return rc;
  const bool given =
      args.ngpath ? (args.host || args.hpath) : (args.host || args.hpath || args.gpath);
  const bool complete = args.host && args.hpath && (args.ngpath || args.gpath);
  if ((!args.view && !args.vob) || (given && !complete))
    return cmdsyn__fail_tbs(p, TBS_MSG_MISSING_OPERAND);
  if (args.ngpath && args.gpath) return cmdsyn__fail_tbs(p, TBS_MSG_BAD_COMBINATION);
  // Both operands are read first, so both messages can appear.
  cmdsyn__operand(p, &args.name, MSG_STGLOC_NAME_REQUIRED);
  cmdsyn__operand(p, &args.pname, MSG_STGLOC_PNAME_REQUIRED);
  if (int rc = cmdsyn__no_more(p)) return rc;
  if (p.error) return cmdsyn__fail(p);
  return cmd_mkstorage(&args);
}

int cmdsyn_lsstorage(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  int eltv = 0;
  if (!edition(&eltv)) return CMDSYN_ST_FAILED;
  cmdsyn_parse p(hdl, area, eltv ? USAGE_LSSTGLOC_ELTV : USAGE_LSSTGLOC);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  LS args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LSSTORAGE_ARGS_REVISION, area);
  if (!cmdsyn__install(p, eltv ? lsstgloc_eltv_options : lsstgloc_options)) return CMDSYN_ST_FAILED;
  int rc = cmdsyn__options(p, &args, lsstgloc_effects, nullptr, &args.format, [&](int code) {
    if (code != OPT_STORAGE) return 0;
    args.storage = 1;
    args.names.count = 0;
    if (!cmdsyn__operands(p, &args.names, &p.vec_cap[0])) return -cmdsyn__fail(p);
    if (args.names.count == 0) return -cmdsyn__fail_msg(p, MSG_STORAGE_REQUIRED);
    return 1;
  });
  if (rc) return rc;
  if (!args.storage && !cmdsyn__operands(p, &args.names, &p.vec_cap[0])) return cmdsyn__fail(p);
  if ((rc = cmdsyn__no_more(p))) return rc;
  return cmd_lsstorage(&args);
}

int cmdsyn_rmstorage(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  int eltv = 0;
  if (!edition(&eltv)) return CMDSYN_ST_FAILED;
  cmdsyn_parse p(hdl, area, eltv ? USAGE_RMSTGLOC_ELTV : USAGE_RMSTGLOC);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  RM args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RMSTORAGE_ARGS_REVISION, area);
  if (!cmdsyn__install(p, eltv ? rmstgloc_eltv_options : rmstgloc_options)) return CMDSYN_ST_FAILED;
  p.defer_error = true;
  int rc = cmdsyn__options(p, &args, rmstgloc_effects, nullptr, nullptr, [&](int code) {
    if (code != OPT_STORAGE) return 0;
    args.storage = 1;
    cmdsyn__operand(p, &args.name, MSG_STORAGE_REQUIRED);
    return 1;
  });
  if (rc) return rc;
  if (!args.storage && !(args.name = cmdsyn__next_arg(p)))
    return cmdsyn__fail_msg(p, MSG_STGLOC_NAME_REQUIRED);
  if (p.error) return cmdsyn__fail(p);
  if ((rc = cmdsyn__no_more(p))) return rc;
  return cmd_rmstorage(&args);
}

}  // extern "C"

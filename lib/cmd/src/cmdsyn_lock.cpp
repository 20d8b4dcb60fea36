// cmdsyn_lock.cpp - parsers of the lock commands (lock, unlock, lslock)
// and of the storage-pool commands (mkpool, chpool, lspool, rmpool).
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_admin_args.h"
#include "tbs/log.h"

namespace {

enum {
  OPT_AGE = 19,
  OPT_ALERT = 22,
  OPT_CLEARTEXT = 66,
  OPT_DERIVED = 107,
  OPT_INVOB = 195,
  OPT_LN = 206,
  OPT_LOCAL = 209,
  OPT_MOUNT = 235,
  OPT_NUSERS = 279,
  OPT_OBSOLETE = 284,
  OPT_PNAME = 318,
  OPT_REPLACE = 356,
  OPT_SIZE = 398,
  OPT_SOURCE = 404,
  OPT_UPDATE = 444,
};

enum {
  USAGE_MKPOOL = 167,
  USAGE_CHPOOL = 168,
  USAGE_LSPOOL = 169,
  USAGE_RMPOOL = 171,
  USAGE_LOCK = 195,
  USAGE_UNLOCK = 196,
  USAGE_LSLOCK = 197,
  MSG_INTEGER_MISSING = 19,
  MSG_USER_REQUIRED = 29,
  MSG_POOL_REQUIRED = 34,
  MSG_VOB_REQUIRED = 83,
};

const cmdsyn_flag_entry_t lock_options[] = {
    {"-pna[me]", OPT_PNAME, 0},
    {"-nus[ers]", OPT_NUSERS, 0},
    {"-ver[sion]", CMDSYN_OPT_VERSION, 0},
    {"-obs[olete]", OPT_OBSOLETE, 0},
    {"-rep[lace]", OPT_REPLACE, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t unlock_options[] = {
    {"-ver[sion]", CMDSYN_OPT_VERSION, 0},
    {"-pna[me]", OPT_PNAME, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

#define FORMAT_ROWS                                                                      \
  CMDSYN_EXCL_START, {"-l[ong]", CMDSYN_OPT_LONG, 0}, {"-s[hort]", CMDSYN_OPT_SHORT, 0}, \
      {"-fmt", CMDSYN_OPT_FMT, 0}, CMDSYN_EXCL_END

const cmdsyn_flag_entry_t lslock_options[] = {
    {"-pna[me]", OPT_PNAME, 0},
    {"-a[ll]", CMDSYN_OPT_ALL, 0},
    {"-obs[olete]", OPT_OBSOLETE, 0},
    {"-local", OPT_LOCAL, 0},
    FORMAT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t mkpool_options[] = {
    CMDSYN_EXCL_START,
    {"-sou[rce]", OPT_SOURCE, 0},
    {"-der[ived]", OPT_DERIVED, 0},
    {"-cle[artext]", OPT_CLEARTEXT, 0},
    {"-upd[ate]", OPT_UPDATE, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-ln", OPT_LN, 0},
    {"-mou[nt]", OPT_MOUNT, 0},
    CMDSYN_EXCL_END,
    {"-siz[e]", OPT_SIZE, 0},
    {"-age", OPT_AGE, 0},
    {"-ale[rt]", OPT_ALERT, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t chpool_options[] = {
    {"-f[orce]", CMDSYN_OPT_FORCE, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t lspool_options[] = {
    {"-obs[olete]", OPT_OBSOLETE, 0},
    FORMAT_ROWS,
    {"-inv[ob]", OPT_INVOB, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t rmpool_options[] = {
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_effect lock_effects[] = {
    CMDSYN_FLAG(OPT_PNAME, cmd_lock_args_t, pname),
    CMDSYN_FLAG(CMDSYN_OPT_VERSION, cmd_lock_args_t, version),
    CMDSYN_FLAG(OPT_OBSOLETE, cmd_lock_args_t, obsolete),
    CMDSYN_FLAG(OPT_REPLACE, cmd_lock_args_t, replace),
};

const cmdsyn_effect unlock_effects[] = {
    CMDSYN_FLAG(CMDSYN_OPT_VERSION, cmd_unlock_args_t, version),
    CMDSYN_FLAG(OPT_PNAME, cmd_unlock_args_t, pname),
};

const cmdsyn_effect lslock_effects[] = {
    CMDSYN_FLAG(OPT_PNAME, cmd_lslock_args_t, pname),
    CMDSYN_FLAG(CMDSYN_OPT_ALL, cmd_lslock_args_t, all),
    CMDSYN_FLAG(OPT_OBSOLETE, cmd_lslock_args_t, obsolete),
    CMDSYN_FLAG(OPT_LOCAL, cmd_lslock_args_t, local),
};

const cmdsyn_effect mkpool_effects[] = {
    CMDSYN_SET(OPT_SOURCE, cmd_mkpool_args_t, kind, CMD_POOL_SOURCE),
    CMDSYN_SET(OPT_DERIVED, cmd_mkpool_args_t, kind, CMD_POOL_DERIVED),
    CMDSYN_SET(OPT_CLEARTEXT, cmd_mkpool_args_t, kind, CMD_POOL_CLEARTEXT),
    CMDSYN_VALUE(OPT_LN, cmd_mkpool_args_t, ln, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_VALUE(OPT_MOUNT, cmd_mkpool_args_t, mount, CMDSYN_MSG_PNAME_REQUIRED),
};

const cmdsyn_effect chpool_effects[] = {
    CMDSYN_FLAG(CMDSYN_OPT_FORCE, cmd_chpool_args_t, force),
};

const cmdsyn_effect lspool_effects[] = {
    CMDSYN_FLAG(OPT_OBSOLETE, cmd_lspool_args_t, obsolete),
    CMDSYN_VALUE(OPT_INVOB, cmd_lspool_args_t, invob, MSG_VOB_REQUIRED),
};

// lock and unlock: the operands, at least one.
int lock_operands(cmdsyn_parse& p, cmd_str_vec_t* operands) {
  if (!cmdsyn__operands(p, operands, &p.vec_cap[0])) return cmdsyn__fail(p);
  return operands->count ? 0 : cmdsyn__fail_tbs(p, TBS_MSG_MISSING_OPERAND);
}

}  // namespace

extern "C" {

int cmdsyn_lock(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_LOCK);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_lock_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LOCK_ARGS_REVISION, area);
  if (!cmdsyn__install(p, lock_options)) return CMDSYN_ST_FAILED;
  int rc = cmdsyn__options(p, &args, lock_effects, &args.comment, nullptr, [&](int code) {
    if (code != OPT_NUSERS) return 0;
    int failed = cmdsyn__list(p, &args.nusers, 1, MSG_USER_REQUIRED);
    return failed ? -failed : 1;
  });
  if (rc) return rc;
  if ((rc = lock_operands(p, &args.operands))) return rc;
  return cmd_lock(&args);
}

int cmdsyn_unlock(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_UNLOCK);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_unlock_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_UNLOCK_ARGS_REVISION, area);
  if (!cmdsyn__install(p, unlock_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, unlock_effects, &args.comment)) return rc;
  if (int rc = lock_operands(p, &args.operands)) return rc;
  return cmd_unlock(&args);
}

int cmdsyn_lslock(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_LSLOCK);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_lslock_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LSLOCK_ARGS_REVISION, area);
  if (!cmdsyn__install(p, lslock_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, lslock_effects, nullptr, &args.format)) return rc;
  if (!cmdsyn__operands(p, &args.operands, &p.vec_cap[0])) return cmdsyn__fail(p);
  return cmd_lslock(&args);
}

int cmdsyn_mkpool(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKPOOL);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_mkpool_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MKPOOL_ARGS_REVISION, area);
  if (!cmdsyn__install(p, mkpool_options)) return CMDSYN_ST_FAILED;
  bool update = false;
  int32_t mask = 0;  // gathered whether or not the values convert
  int rc = cmdsyn__options(p, &args, mkpool_effects, &args.comment, nullptr, [&](int code) {
    int failed = 0;
    switch (code) {
      case OPT_UPDATE:
        update = true;
        return 1;
      case OPT_SIZE:
        mask |= CMD_POOL_UPDATE_SIZE;
        if (!(failed = cmdsyn__int_value(p, &args.max_kbytes, MSG_INTEGER_MISSING)))
          failed = cmdsyn__int_value(p, &args.reclaim_kbytes, MSG_INTEGER_MISSING);
        return failed ? -failed : 1;
      case OPT_AGE:
        mask |= CMD_POOL_UPDATE_AGE;
        failed = cmdsyn__int_value(p, &args.age_hours, MSG_INTEGER_MISSING);
        return failed ? -failed : 1;
      case OPT_ALERT:
        mask |= CMD_POOL_UPDATE_ALERT;
        cmdsyn__value(p, &args.alert, CMDSYN_MSG_STRING_REQUIRED);
        return 1;
      default:
        return 0;
    }
  });
  if (rc) return rc;
  if ((rc = cmdsyn__required_operands(p, &args.pools, MSG_POOL_REQUIRED))) return rc;
  if (update) args.update_mask = mask;
  return cmd_mkpool(&args);
}

int cmdsyn_chpool(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_CHPOOL);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_chpool_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_CHPOOL_ARGS_REVISION, area);
  if (!cmdsyn__install(p, chpool_options)) return CMDSYN_ST_FAILED;
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, chpool_effects, &args.comment)) return rc;
  cmdsyn__operand(p, &args.pool, MSG_POOL_REQUIRED);
  if (int rc = cmdsyn__required_operands(p, &args.pnames, CMDSYN_MSG_PNAME_REQUIRED)) return rc;
  return cmd_chpool(&args);
}

int cmdsyn_lspool(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_LSPOOL);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_lspool_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LSPOOL_ARGS_REVISION, area);
  if (!cmdsyn__install(p, lspool_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, lspool_effects, nullptr, &args.format)) return rc;
  if (!cmdsyn__operands(p, &args.pools, &p.vec_cap[0])) return cmdsyn__fail(p);
  return cmd_lspool(&args);
}

int cmdsyn_rmpool(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RMPOOL);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_rmpool_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RMPOOL_ARGS_REVISION, area);
  if (!cmdsyn__install(p, rmpool_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, cmdsyn_no_effects, &args.comment)) return rc;
  if (int rc = cmdsyn__required_operands(p, &args.pools, MSG_POOL_REQUIRED)) return rc;
  return cmd_rmpool(&args);
}

}  // extern "C"

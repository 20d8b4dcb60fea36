// cmdsyn_lock.cpp - parsers of the lock commands (lock, unlock, lslock)
// and of the storage-pool commands (mkpool, chpool, lspool, rmpool).
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_admin_args.h"
#include "tbs/log.h"

namespace {

enum { OPT_SIZE = 398 };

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

using LK = cmd_lock_args_t;
constexpr auto lock_options = cmdsyn__table({
    CMDSYN_FLAG("-pna[me]", LK, pname),
    CMDSYN_LIST("-nus[ers]", LK, nusers, 1, 0, MSG_USER_REQUIRED),
    CMDSYN_FLAG("-ver[sion]", LK, version),
    CMDSYN_FLAG("-obs[olete]", LK, obsolete),
    CMDSYN_FLAG("-rep[lace]", LK, replace),
    CMDSYN_COMMENT_ROWS(LK, comment),
});

using UL = cmd_unlock_args_t;
constexpr auto unlock_options = cmdsyn__table({
    CMDSYN_FLAG("-ver[sion]", UL, version),
    CMDSYN_FLAG("-pna[me]", UL, pname),
    CMDSYN_COMMENT_ROWS(UL, comment),
});

#define FORMAT_ROWS(type)                                                   \
  CMDSYN_EXCL_START, CMDSYN_LONG(type, format), CMDSYN_SHORT(type, format), \
      CMDSYN_FMT(type, format), CMDSYN_EXCL_END

using LL = cmd_lslock_args_t;
constexpr auto lslock_options = cmdsyn__table({
    CMDSYN_FLAG("-pna[me]", LL, pname),
    CMDSYN_FLAG("-a[ll]", LL, all),
    CMDSYN_FLAG("-obs[olete]", LL, obsolete),
    CMDSYN_FLAG("-local", LL, local),
    FORMAT_ROWS(LL),
});

// mkpool's marks: -update, and the settings it then updates.
enum { MARK_UPDATE = 1 << 8 };

using MP = cmd_mkpool_args_t;
constexpr auto mkpool_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_SET("-sou[rce]", MP, kind, CMD_POOL_SOURCE),
    CMDSYN_SET("-der[ived]", MP, kind, CMD_POOL_DERIVED),
    CMDSYN_SET("-cle[artext]", MP, kind, CMD_POOL_CLEARTEXT),
    CMDSYN_MARK("-upd[ate]", MARK_UPDATE),
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    CMDSYN_VALUE("-ln", MP, ln, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_VALUE("-mou[nt]", MP, mount, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_EXCL_END,
    CMDSYN_CALL("-siz[e]", OPT_SIZE).mark(CMD_POOL_UPDATE_SIZE),
    CMDSYN_INT("-age", MP, age_hours, MSG_INTEGER_MISSING).mark(CMD_POOL_UPDATE_AGE),
    CMDSYN_VALUE("-ale[rt]", MP, alert, CMDSYN_MSG_STRING_REQUIRED).mark(CMD_POOL_UPDATE_ALERT),
    CMDSYN_COMMENT_ROWS(MP, comment),
});

using CP = cmd_chpool_args_t;
constexpr auto chpool_options = cmdsyn__table({
    CMDSYN_FLAG("-f[orce]", CP, force),
    CMDSYN_COMMENT_ROWS(CP, comment),
});

using LP = cmd_lspool_args_t;
constexpr auto lspool_options = cmdsyn__table({
    CMDSYN_FLAG("-obs[olete]", LP, obsolete),
    FORMAT_ROWS(LP),
    CMDSYN_VALUE("-inv[ob]", LP, invob, MSG_VOB_REQUIRED),
});

constexpr auto rmpool_options = cmdsyn__table({
    CMDSYN_COMMENT_ROWS(cmd_rmpool_args_t, comment),
});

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
  LK args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LOCK_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, lock_options)) return rc;
  if (int rc = lock_operands(p, &args.operands)) return rc;
  return cmd_lock(&args);
}

int cmdsyn_unlock(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_UNLOCK);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  UL args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_UNLOCK_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, unlock_options)) return rc;
  if (int rc = lock_operands(p, &args.operands)) return rc;
  return cmd_unlock(&args);
}

int cmdsyn_lslock(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_LSLOCK);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  LL args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LSLOCK_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, lslock_options)) return rc;
  if (!cmdsyn__operands(p, &args.operands, &p.vec_cap[0])) return cmdsyn__fail(p);
  return cmd_lslock(&args);
}

int cmdsyn_mkpool(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKPOOL);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  MP args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MKPOOL_ARGS_REVISION, area);
  // -size: the two limits, both numbers.
  int rc = cmdsyn__options(p, &args, mkpool_options, [&](int code) {
    if (code != OPT_SIZE) return 0;
    int failed = cmdsyn__int_value(p, &args.max_kbytes, MSG_INTEGER_MISSING);
    if (!failed) failed = cmdsyn__int_value(p, &args.reclaim_kbytes, MSG_INTEGER_MISSING);
    return failed ? -failed : 1;
  });
  if (rc) return rc;
  if ((rc = cmdsyn__required_operands(p, &args.pools, MSG_POOL_REQUIRED))) return rc;
  // The settings given are gathered whether or not their values convert.
  if (p.marks & MARK_UPDATE)
    args.update_mask = static_cast<int32_t>(p.marks & ~uint32_t{MARK_UPDATE});
  return cmd_mkpool(&args);
}

int cmdsyn_chpool(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_CHPOOL);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  CP args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_CHPOOL_ARGS_REVISION, area);
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, chpool_options)) return rc;
  cmdsyn__operand(p, &args.pool, MSG_POOL_REQUIRED);
  if (int rc = cmdsyn__required_operands(p, &args.pnames, CMDSYN_MSG_PNAME_REQUIRED)) return rc;
  return cmd_chpool(&args);
}

int cmdsyn_lspool(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_LSPOOL);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  LP args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LSPOOL_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, lspool_options)) return rc;
  if (!cmdsyn__operands(p, &args.pools, &p.vec_cap[0])) return cmdsyn__fail(p);
  return cmd_lspool(&args);
}

int cmdsyn_rmpool(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RMPOOL);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_rmpool_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RMPOOL_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, rmpool_options)) return rc;
  if (int rc = cmdsyn__required_operands(p, &args.pools, MSG_POOL_REQUIRED)) return rc;
  return cmd_rmpool(&args);
}

}  // extern "C"

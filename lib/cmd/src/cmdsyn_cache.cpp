// cmdsyn_cache.cpp - parsers of getcache and setcache, the cache settings
// of views and of the file-system driver, with one table per edition.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_admin_args.h"
#include "tbs/edition.h"
#include "tbs/log.h"

#include <climits>

namespace {

enum {
  OPT_ALL = 24,
  OPT_CACHESIZE = 50,
  OPT_CVIEW = 92,
  OPT_HOST = 181,
  OPT_KFS = 237,
  OPT_PERSISTENT = 304,
  OPT_RESET = 359,
  OPT_SITE = 397,
  OPT_VIEW = CMDSYN_OPT_VIEW,
  OPT_SHORT = CMDSYN_OPT_SHORT,
};

enum {
  USAGE_GETCACHE_ELTV = 336,
  USAGE_SETCACHE_ELTV = 337,
  USAGE_SETCACHE = 342,
  USAGE_GETCACHE = 343,
  MSG_VIEW_TAG_REQUIRED = 10,
  MSG_INTEGER_MISSING = 19,
  MSG_PASSWORD_REQUIRED = 62,
  MSG_CACHE_REQUIRED = 90,
  MSG_BAD_CACHE = 91,
  MSG_VIEW_AND_KFS = 93,
  MSG_PASSWORD_SITE_ONLY = 97,
  MSG_SCALE_PERSISTENT = 348,
  MSG_READDIR_PERSISTENT = 349,
  MSG_ZONE_REQUIRED = 364,
  MSG_ZONES = 445,
};

// getcache's options pick the target in line order and refuse the ones
// that clash with what came before: every row goes to the parser's hook.
constexpr auto getcache_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_CALL("-vie[w]", OPT_VIEW),
    CMDSYN_CALL("-kfs", OPT_KFS),
    CMDSYN_EXCL_END,
    CMDSYN_CALL("-reset", OPT_RESET),
    CMDSYN_EXCL_START,
    CMDSYN_CALL("-s[hort]", OPT_SHORT),
    CMDSYN_CALL("-per[sistent]", OPT_PERSISTENT),
    CMDSYN_CALL("-a[ll]", OPT_ALL),
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    CMDSYN_CALL("-cvi[ew]", OPT_CVIEW),
    CMDSYN_CALL("-sit[e]", OPT_SITE),
    CMDSYN_CALL("-hos[t]", OPT_HOST),
    CMDSYN_EXCL_END,
});

constexpr auto getcache_eltv_options = cmdsyn__table({
    CMDSYN_CALL("-vie[w]", OPT_VIEW),
    CMDSYN_CALL("-reset", OPT_RESET),
    CMDSYN_EXCL_START,
    CMDSYN_CALL("-s[hort]", OPT_SHORT),
    CMDSYN_CALL("-a[ll]", OPT_ALL),
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    CMDSYN_CALL("-cvi[ew]", OPT_CVIEW),
    CMDSYN_CALL("-sit[e]", OPT_SITE),
    CMDSYN_CALL("-hos[t]", OPT_HOST),
    CMDSYN_EXCL_END,
});

// setcache's marks: what was given besides the record's fields.
enum {
  GIVEN = 1,        // any option of the marked rows
  KFS_SETTING = 2,  // a setting of the file-system driver
  SITE = 4,
  HOST = 8,
  CVIEW = 16,
};

using S = cmd_setcache_args_t;
#define SETCACHE_TARGET_ROWS                                                                     \
  CMDSYN_EXCL_START, CMDSYN_MARK("-sit[e]", GIVEN | SITE), CMDSYN_MARK("-hos[t]", GIVEN | HOST), \
      CMDSYN_MARK("-cvi[ew]", GIVEN | CVIEW), CMDSYN_EXCL_END
#define SETCACHE_SIZE_ROWS                                                   \
  CMDSYN_EXCL_START, CMDSYN_CALL("-cac[hesize]", OPT_CACHESIZE).mark(GIVEN), \
      CMDSYN_FLAG("-def[ault]", S, use_default).mark(GIVEN), CMDSYN_EXCL_END
// A count of the file-system driver: a whole non-negative number.
#define KFS_ROW(name, slot) \
  CMDSYN_COUNT(name, S, kfs[slot], MSG_INTEGER_MISSING).mark(GIVEN | KFS_SETTING)
#define TOGGLE_ROWS(on, off, field)                                         \
  CMDSYN_EXCL_START, CMDSYN_SET(on, S, field, 1).mark(GIVEN | KFS_SETTING), \
      CMDSYN_SET(off, S, field, 2).mark(GIVEN | KFS_SETTING), CMDSYN_EXCL_END

constexpr auto setcache_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_SET("-vie[w]", S, target, 1).mark(GIVEN),
    CMDSYN_SET("-kfs", S, target, 0).mark(GIVEN),
    CMDSYN_EXCL_END,
    SETCACHE_TARGET_ROWS,
    CMDSYN_EXCL_START,
    CMDSYN_VALUE("-zon[e]", S, zone, MSG_ZONE_REQUIRED),
    KFS_ROW("-exp[ected_zone_count]", CMD_KFS_EXPECTED_ZONE_COUNT),
    CMDSYN_EXCL_END,
    KFS_ROW("-mnmax", CMD_KFS_MNMAX),
    KFS_ROW("-reg[dnc]", CMD_KFS_REGDNC),
    KFS_ROW("-noe[ntdnc]", CMD_KFS_NOENTDNC),
    KFS_ROW("-dir[dnc]", CMD_KFS_DIRDNC),
    KFS_ROW("-vob[freemax]", CMD_KFS_VOBFREEMAX),
    KFS_ROW("-cvp[freemax]", CMD_KFS_CVPFREEMAX),
    KFS_ROW("-vobfreemin", CMD_KFS_VOBFREEMIN),
    KFS_ROW("-cvpfreemin", CMD_KFS_CVPFREEMIN),
    KFS_ROW("-rpc[handles]", CMD_KFS_RPCHANDLES),
    KFS_ROW("-rea[ddir_blocks]", CMD_KFS_READDIR_BLOCKS),
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-per[sistent]", S, persistent).mark(GIVEN),
    CMDSYN_FLAG("-persistent_only", S, persistent_only)
        .also(offsetof(S, persistent), 1)
        .mark(GIVEN),
    CMDSYN_EXCL_END,
    CMDSYN_VALUE("-pas[sword]", S, password, MSG_PASSWORD_REQUIRED),
    KFS_ROW("-sca[lefactor]", CMD_KFS_SCALEFACTOR),
    TOGGLE_ROWS("-aca[che]", "-nac[ache]", acache),
    TOGGLE_ROWS("-cto", "-ncto", cto),
    TOGGLE_ROWS("-dnc[ache]", "-ndnc[ache]", dncache),
    TOGGLE_ROWS("-rdr[cache]", "-nrd[rcache]", rdrcache),
    TOGGLE_ROWS("-rlc[ache]", "-nrlc[ache]", rlcache),
    TOGGLE_ROWS("-rvc[ache]", "-nrvc[ache]", rvcache),
    SETCACHE_SIZE_ROWS,
});

constexpr auto setcache_eltv_options = cmdsyn__table({
    CMDSYN_SET("-vie[w]", S, target, 1).mark(GIVEN),
    SETCACHE_TARGET_ROWS,
    CMDSYN_VALUE("-pas[sword]", S, password, MSG_PASSWORD_REQUIRED),
    SETCACHE_SIZE_ROWS,
});

// Basic-services message 86 naming the two options; marks the error.
void conflict(cmdsyn_parse& p, const char* a, const char* b) {
  imsg_print_shared(IMSG_ERROR, "cmdsyn", _tbs_tbs_msg_table_adr(), TBS_MSG_CONFLICT, a, b);
  p.error = true;
}

int conflict_fail(cmdsyn_parse& p, const char* a, const char* b) {
  conflict(p, a, b);
  return cmdsyn__fail(p);
}

}  // namespace

extern "C" {

int cmdsyn_getcache(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  int eltv = 0;
  if (tbs_product_is_eltv(&eltv) != 0) return CMDSYN_ST_FAILED;
  cmdsyn_parse p(hdl, area, eltv ? USAGE_GETCACHE_ELTV : USAGE_GETCACHE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_getcache_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_GETCACHE_ARGS_REVISION, area);
  args.operation = -1;  // no target yet
  p.defer_error = true;
  bool any = false, reset = false, persistent = false, cview = false, host = false;
  auto table = eltv ? cmdsyn_rows(getcache_eltv_options) : getcache_options;
  int rc = cmdsyn__options(p, &args, table, [&](int code) {
    any = true;
    switch (code) {
      case OPT_KFS:
        if (args.site || host) conflict(p, args.site ? "-sit[e]" : "-hos[t]", "-kfs");
        args.operation = CMD_GETCACHE_KFS;
        return 1;
      case OPT_VIEW:
        if (persistent) conflict(p, "-per[sistent]", "-vie[w]");
        if (!args.site && !host) args.operation = CMD_GETCACHE_VIEW;
        return 1;
      case OPT_SITE:
        if (args.operation == CMD_GETCACHE_KFS || host)
          conflict(p, host ? "-hos[t]" : "-kfs", "-sit[e]");
        args.site = 1;
        args.operation = CMD_GETCACHE_SITE;
        return 1;
      case OPT_HOST:
        if (args.operation == CMD_GETCACHE_KFS || args.site)
          conflict(p, args.site ? "-sit[e]" : "-kfs", "-hos[t]");
        host = true;
        args.operation = CMD_GETCACHE_HOST;
        return 1;
      case OPT_PERSISTENT:
        if (args.operation > CMD_GETCACHE_KFS) conflict(p, "-per[sistent]", "-vie[w]");
        persistent = true;
        return 1;
      case OPT_RESET:
        reset = true;
        return 1;
      case OPT_SHORT:
        args.is_short = 1;
        return 1;
      case OPT_ALL:
        args.all = 1;
        return 1;
      case OPT_CVIEW:
        cview = true;
        return 1;
      default:
        return 0;
    }
  });
  if (rc) return rc;
  if (!any || args.operation < 0) return cmdsyn__fail_tbs(p, TBS_MSG_MISSING_OPERAND);
  if (args.operation == CMD_GETCACHE_VIEW && !cview)
    cmdsyn__operand(p, &args.tag, MSG_VIEW_TAG_REQUIRED);
  if ((rc = cmdsyn__no_more(p))) return rc;
  if (p.error) return cmdsyn__fail(p);
  if (args.operation == CMD_GETCACHE_VIEW && reset) args.operation = CMD_GETCACHE_VIEW_RESET;
  if (args.operation == CMD_GETCACHE_KFS) {
    if (reset && persistent) return conflict_fail(p, "-reset", "-per[sistent]");
    if (args.all) return conflict_fail(p, "-kfs", "-a[ll]");
    if (cview) return conflict_fail(p, "-kfs", "-cvi[ew]");
    if (args.site) return conflict_fail(p, "-kfs", "-sit[e]");
    if (reset)
      args.operation = CMD_GETCACHE_KFS_RESET;
    else if (persistent)
      args.operation = CMD_GETCACHE_KFS_PERSISTENT;
  }
  return cmd_getcache(&args);
}

int cmdsyn_setcache(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  int eltv = 0;
  if (tbs_product_is_eltv(&eltv) != 0) return CMDSYN_ST_FAILED;
  cmdsyn_parse p(hdl, area, eltv ? USAGE_SETCACHE_ELTV : USAGE_SETCACHE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  S args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_SETCACHE_ARGS_REVISION, area);
  for (int32_t& n : args.kfs) n = -1;
  args.target = -1;  // no target yet
  p.defer_error = true;
  bool size_given = false;
  auto table = eltv ? cmdsyn_rows(setcache_eltv_options) : setcache_options;
  int rc = cmdsyn__options(p, &args, table, [&](int code) {
    // -cachesize: a size in kilobytes; an empty one leaves it unset.
    if (code != OPT_CACHESIZE) return 0;
    char* text = nullptr;
    if (!cmdsyn__value(p, &text, MSG_CACHE_REQUIRED)) return 1;
    size_given = true;
    if (!*text) return 1;
    int32_t v = 0;
    // The size times 1024 must fit the record's word.
    if (!cmdsyn__to_int(text, &v) || v < 0 || v > INT32_MAX / 1024)
      return -cmdsyn__fail_msg(p, MSG_BAD_CACHE, text);
    args.cache_size = v * 1024;
    return 1;
  });
  if (rc) return rc;
  const bool site = p.marks & SITE, host = p.marks & HOST, cview = p.marks & CVIEW;
  const bool kfs_setting = p.marks & KFS_SETTING;
  // -zone and -password count as given only with their value.
  const bool any = (p.marks & GIVEN) || args.zone || args.password;
  if (!any || args.target < 0) return cmdsyn__fail_tbs(p, TBS_MSG_MISSING_OPERAND);
  if (args.target == 1 ? !(size_given || args.use_default) : !(kfs_setting || args.use_default))
    return cmdsyn__fail_tbs(p, TBS_MSG_MISSING_OPERAND);
  if (args.target == 1) {
    if (args.persistent) return conflict_fail(p, "-vie[w]", "-per[sistent]");
    if (site && host) return conflict_fail(p, "-sit[e]", "-hos[t]");
    if (site)
      args.target = 2;
    else if (host)
      args.target = 3;
    else if (!cview)
      cmdsyn__operand(p, &args.tag, MSG_VIEW_TAG_REQUIRED);
    if (args.password && !site) return cmdsyn__fail_msg(p, MSG_PASSWORD_SITE_ONLY);
    if (kfs_setting) return cmdsyn__fail_msg(p, MSG_VIEW_AND_KFS);
  } else {
    if (args.use_default && kfs_setting) return conflict_fail(p, "-def[ault]", "KFS cache size(s)");
    if (args.use_default && !args.persistent) return cmdsyn__fail_tbs(p, TBS_MSG_MISSING_OPERAND);
    if (args.zone || args.kfs[CMD_KFS_EXPECTED_ZONE_COUNT] != -1)
      return cmdsyn__fail_msg(p, MSG_ZONES);
    if (args.kfs[CMD_KFS_SCALEFACTOR] != -1 && !args.persistent)
      return cmdsyn__fail_msg(p, MSG_SCALE_PERSISTENT);
    if (args.kfs[CMD_KFS_READDIR_BLOCKS] != -1 && !args.persistent)
      return cmdsyn__fail_msg(p, MSG_READDIR_PERSISTENT);
    if (site) return conflict_fail(p, "-kfs", "-sit[e]");
    if (cview) return conflict_fail(p, "-kfs", "-cvi[ew]");
    if (host) return conflict_fail(p, "-kfs", "-hos[t]");
    if (args.password) return conflict_fail(p, "-kfs", "-pas[sword]");
    if (size_given) return conflict_fail(p, "-kfs", "-cac[hesize]");
  }
  if ((rc = cmdsyn__no_more(p))) return rc;
  if (p.error) return cmdsyn__fail(p);
  return cmd_setcache(&args);
}

}  // extern "C"

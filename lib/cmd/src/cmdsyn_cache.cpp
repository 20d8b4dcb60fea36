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
  OPT_ACACHE = 36,
  OPT_CACHESIZE = 50,
  OPT_CTO = 89,
  OPT_CVIEW = 92,
  OPT_CVPFREEMAX = 94,
  OPT_CVPFREEMIN = 95,
  OPT_DEFAULT = 102,
  OPT_DNCACHE = 111,
  OPT_DIRDNC = 112,
  OPT_NOENTDNC = 115,
  OPT_REGDNC = 116,
  OPT_HOST = 181,
  OPT_MNMAX = 229,
  OPT_KFS = 237,
  OPT_NACACHE = 249,
  OPT_NCTO = 252,
  OPT_NDNCACHE = 253,
  OPT_NRDRCACHE = 267,
  OPT_NRLCACHE = 271,
  OPT_NRVCACHE = 273,
  OPT_PASSWORD = 300,
  OPT_PERSISTENT = 304,
  OPT_PERSISTENT_ONLY = 305,
  OPT_RDRCACHE = 342,
  OPT_READDIR_BLOCKS = 347,
  OPT_RESET = 359,
  OPT_RLCACHE = 362,
  OPT_RPCHANDLES = 375,
  OPT_RVCACHE = 378,
  OPT_SCALEFACTOR = 379,
  OPT_SITE = 397,
  OPT_VOBFREEMAX = 463,
  OPT_VOBFREEMIN = 464,
  OPT_ZONE = 476,
  OPT_EXPECTED_ZONE_COUNT = 477,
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

const cmdsyn_flag_entry_t getcache_options[] = {
    CMDSYN_EXCL_START,
    {"-vie[w]", CMDSYN_OPT_VIEW, 0},
    {"-kfs", OPT_KFS, 0},
    CMDSYN_EXCL_END,
    {"-reset", OPT_RESET, 0},
    CMDSYN_EXCL_START,
    {"-s[hort]", CMDSYN_OPT_SHORT, 0},
    {"-per[sistent]", OPT_PERSISTENT, 0},
    {"-a[ll]", OPT_ALL, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-cvi[ew]", OPT_CVIEW, 0},
    {"-sit[e]", OPT_SITE, 0},
    {"-hos[t]", OPT_HOST, 0},
    CMDSYN_EXCL_END,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t getcache_eltv_options[] = {
    {"-vie[w]", CMDSYN_OPT_VIEW, 0},
    {"-reset", OPT_RESET, 0},
    CMDSYN_EXCL_START,
    {"-s[hort]", CMDSYN_OPT_SHORT, 0},
    {"-a[ll]", OPT_ALL, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-cvi[ew]", OPT_CVIEW, 0},
    {"-sit[e]", OPT_SITE, 0},
    {"-hos[t]", OPT_HOST, 0},
    CMDSYN_EXCL_END,
    CMDSYN_END_ROW,
};

#define SETCACHE_TARGET_ROWS                                             \
  CMDSYN_EXCL_START, {"-sit[e]", OPT_SITE, 0}, {"-hos[t]", OPT_HOST, 0}, \
      {"-cvi[ew]", OPT_CVIEW, 0}, CMDSYN_EXCL_END
#define SETCACHE_SIZE_ROWS                                                               \
  CMDSYN_EXCL_START, {"-cac[hesize]", OPT_CACHESIZE, 0}, {"-def[ault]", OPT_DEFAULT, 0}, \
      CMDSYN_EXCL_END
#define TOGGLE_ROWS(on, on_code, off, off_code) \
  CMDSYN_EXCL_START, {on, on_code, 0}, {off, off_code, 0}, CMDSYN_EXCL_END

const cmdsyn_flag_entry_t setcache_options[] = {
    CMDSYN_EXCL_START,
    {"-vie[w]", CMDSYN_OPT_VIEW, 0},
    {"-kfs", OPT_KFS, 0},
    CMDSYN_EXCL_END,
    SETCACHE_TARGET_ROWS,
    CMDSYN_EXCL_START,
    {"-zon[e]", OPT_ZONE, 0},
    {"-exp[ected_zone_count]", OPT_EXPECTED_ZONE_COUNT, 0},
    CMDSYN_EXCL_END,
    {"-mnmax", OPT_MNMAX, 0},
    {"-reg[dnc]", OPT_REGDNC, 0},
    {"-noe[ntdnc]", OPT_NOENTDNC, 0},
    {"-dir[dnc]", OPT_DIRDNC, 0},
    {"-vob[freemax]", OPT_VOBFREEMAX, 0},
    {"-cvp[freemax]", OPT_CVPFREEMAX, 0},
    {"-vobfreemin", OPT_VOBFREEMIN, 0},
    {"-cvpfreemin", OPT_CVPFREEMIN, 0},
    {"-rpc[handles]", OPT_RPCHANDLES, 0},
    {"-rea[ddir_blocks]", OPT_READDIR_BLOCKS, 0},
    CMDSYN_EXCL_START,
    {"-per[sistent]", OPT_PERSISTENT, 0},
    {"-persistent_only", OPT_PERSISTENT_ONLY, 0},
    CMDSYN_EXCL_END,
    {"-pas[sword]", OPT_PASSWORD, 0},
    {"-sca[lefactor]", OPT_SCALEFACTOR, 0},
    TOGGLE_ROWS("-aca[che]", OPT_ACACHE, "-nac[ache]", OPT_NACACHE),
    TOGGLE_ROWS("-cto", OPT_CTO, "-ncto", OPT_NCTO),
    TOGGLE_ROWS("-dnc[ache]", OPT_DNCACHE, "-ndnc[ache]", OPT_NDNCACHE),
    TOGGLE_ROWS("-rdr[cache]", OPT_RDRCACHE, "-nrd[rcache]", OPT_NRDRCACHE),
    TOGGLE_ROWS("-rlc[ache]", OPT_RLCACHE, "-nrlc[ache]", OPT_NRLCACHE),
    TOGGLE_ROWS("-rvc[ache]", OPT_RVCACHE, "-nrvc[ache]", OPT_NRVCACHE),
    SETCACHE_SIZE_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t setcache_eltv_options[] = {
    {"-vie[w]", CMDSYN_OPT_VIEW, 0},
    SETCACHE_TARGET_ROWS,
    {"-pas[sword]", OPT_PASSWORD, 0},
    SETCACHE_SIZE_ROWS,
    CMDSYN_END_ROW,
};

using S = cmd_setcache_args_t;
const cmdsyn_effect setcache_effects[] = {
    CMDSYN_VALUE(OPT_ZONE, S, zone, MSG_ZONE_REQUIRED),
    CMDSYN_FLAG(OPT_PERSISTENT, S, persistent),
    CMDSYN_VALUE(OPT_PASSWORD, S, password, MSG_PASSWORD_REQUIRED),
    CMDSYN_SET(OPT_ACACHE, S, acache, 1),
    CMDSYN_SET(OPT_NACACHE, S, acache, 2),
    CMDSYN_SET(OPT_CTO, S, cto, 1),
    CMDSYN_SET(OPT_NCTO, S, cto, 2),
    CMDSYN_SET(OPT_DNCACHE, S, dncache, 1),
    CMDSYN_SET(OPT_NDNCACHE, S, dncache, 2),
    CMDSYN_SET(OPT_RDRCACHE, S, rdrcache, 1),
    CMDSYN_SET(OPT_NRDRCACHE, S, rdrcache, 2),
    CMDSYN_SET(OPT_RLCACHE, S, rlcache, 1),
    CMDSYN_SET(OPT_NRLCACHE, S, rlcache, 2),
    CMDSYN_SET(OPT_RVCACHE, S, rvcache, 1),
    CMDSYN_SET(OPT_NRVCACHE, S, rvcache, 2),
    CMDSYN_FLAG(OPT_DEFAULT, S, use_default),
};

// Which KFS number an option sets; -1 for none.
int kfs_slot(int code) {
  switch (code) {
    case OPT_MNMAX:
      return CMD_KFS_MNMAX;
    case OPT_DIRDNC:
      return CMD_KFS_DIRDNC;
    case OPT_REGDNC:
      return CMD_KFS_REGDNC;
    case OPT_NOENTDNC:
      return CMD_KFS_NOENTDNC;
    case OPT_VOBFREEMAX:
      return CMD_KFS_VOBFREEMAX;
    case OPT_CVPFREEMAX:
      return CMD_KFS_CVPFREEMAX;
    case OPT_RPCHANDLES:
      return CMD_KFS_RPCHANDLES;
    case OPT_READDIR_BLOCKS:
      return CMD_KFS_READDIR_BLOCKS;
    case OPT_VOBFREEMIN:
      return CMD_KFS_VOBFREEMIN;
    case OPT_CVPFREEMIN:
      return CMD_KFS_CVPFREEMIN;
    case OPT_SCALEFACTOR:
      return CMD_KFS_SCALEFACTOR;
    case OPT_EXPECTED_ZONE_COUNT:
      return CMD_KFS_EXPECTED_ZONE_COUNT;
    default:
      return -1;
  }
}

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
  if (!cmdsyn__install(p, eltv ? getcache_eltv_options : getcache_options)) return CMDSYN_ST_FAILED;
  p.defer_error = true;
  bool any = false, reset = false, persistent = false, cview = false, host = false;
  int rc = cmdsyn__options(p, &args, cmdsyn_no_effects, nullptr, nullptr, [&](int code) {
    any = true;
    switch (code) {
      case OPT_KFS:
        if (args.site || host) conflict(p, args.site ? "-sit[e]" : "-hos[t]", "-kfs");
        args.operation = CMD_GETCACHE_KFS;
        return 1;
      case CMDSYN_OPT_VIEW:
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
      case CMDSYN_OPT_SHORT:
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
  if (!cmdsyn__install(p, eltv ? setcache_eltv_options : setcache_options)) return CMDSYN_ST_FAILED;
  p.defer_error = true;
  bool any = false, size_given = false, kfs_setting = false;
  bool site = false, host = false, cview = false;
  int rc = cmdsyn__options(p, &args, setcache_effects, nullptr, nullptr, [&](int code) {
    if (int slot = kfs_slot(code); slot >= 0) {
      any = kfs_setting = true;
      // Counts: a whole non-negative decimal number that fits 32 bits.
      char* text = cmdsyn__next_arg(p);
      if (!text) return -cmdsyn__fail_msg(p, MSG_INTEGER_MISSING);
      int32_t v = 0;
      if (!cmdsyn__to_int(text, &v) || v < 0) {
        imsg_print_shared(IMSG_ERROR, "cmdsyn", _tbs_tbs_msg_table_adr(), TBS_MSG_BAD_NUMBER, text);
        p.error = true;
        return 1;
      }
      args.kfs[slot] = v;
      return 1;
    }
    any = true;
    switch (code) {
      case CMDSYN_OPT_VIEW:
        args.target = 1;
        return 1;
      case OPT_KFS:
        args.target = 0;
        return 1;
      case OPT_SITE:
        site = true;
        return 1;
      case OPT_HOST:
        host = true;
        return 1;
      case OPT_CVIEW:
        cview = true;
        return 1;
      case OPT_PERSISTENT_ONLY:
        args.persistent = args.persistent_only = 1;
        return 1;
      case OPT_CACHESIZE: {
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
      }
      default:
        return 0;
    }
  });
  if (rc) return rc;
  // Every option of the effect table counts as given too.
  any = any || args.zone || args.persistent || args.password || args.use_default || args.acache ||
        args.cto || args.dncache || args.rdrcache || args.rlcache || args.rvcache;
  kfs_setting = kfs_setting || args.acache || args.cto || args.dncache || args.rdrcache ||
                args.rlcache || args.rvcache;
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

// cmdsyn_checkvob.cpp - parser of checkvob, whose mode option must come
// before the options that belong to that mode.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_admin_args.h"
#include "tbs/log.h"

namespace {

enum {
  OPT_ACQUIRE = 7,
  OPT_ACTIVITY = 8,
  OPT_CLEARTEXT = 66,
  OPT_COMPONENT = 74,
  OPT_PXM_DBNAME = 86,
  OPT_PXM_ONLY = 87,
  OPT_DATA = 96,
  OPT_DEBRIS = 101,
  OPT_DERIVED = 107,
  OPT_EVIL_TWIN = 133,
  OPT_FIX = 147,
  OPT_FROM = 148,
  OPT_GLOBAL = 170,
  OPT_HLINKS = 179,
  OPT_HLTYPE = 180,
  OPT_IGNORE = 186,
  OPT_LOCK = 210,
  OPT_LOCKPOOL = 211,
  OPT_LOG = 212,
  OPT_OSELECT = 294,
  OPT_PNAME = 318,
  OPT_POOL = 319,
  OPT_PROJECT = 328,
  OPT_PROTECTIONS = 331,
  OPT_ROLEMAP = 310,
  OPT_SETUP = 385,
  OPT_SOURCE = 404,
  OPT_TO = 424,
  OPT_UNLOCK = 440,
  OPT_VERBOSE = 450,
  OPT_VOB_ONLY = 461,
  OPT_WKF = 435,
  OPT_HLDISP = 473,
  OPT_TRSSIZE = 474,
};

enum {
  USAGE_CHECKVOB = 198,
  MSG_VIEW_TAG_REQUIRED = 10,
  MSG_PNAME_REQUIRED = 12,
  MSG_DIR_REQUIRED = 13,
  MSG_VOB_TAG_REQUIRED = 51,
  MSG_POOL_PNAME_REQUIRED = 54,
  MSG_SELECTOR_REQUIRED = 84,
  MSG_DB_REQUIRED = 345,
  MSG_DISPLAY_REQUIRED = 346,
  MSG_WKF_OR_DB = 347,
  MSG_TRSSIZE_REQUIRED = 359,
  // The transaction size: its default and its bounds.
  TRSSIZE_DEFAULT = 64,
  TRSSIZE_MIN = 1,
  TRSSIZE_MAX = 128,
};

const cmdsyn_flag_entry_t checkvob_options[] = {
    {"-vie[w]", CMDSYN_OPT_VIEW, 0},
    {"-log", OPT_LOG, 0},
    {"-set[up]", OPT_SETUP, 0},
    {"-fix", OPT_FIX, 0},
    {"-f[orce]", CMDSYN_OPT_FORCE, 0},
    {"-ign[ore]", OPT_IGNORE, 0},
    {"-poo[l]", OPT_POOL, 0},
    {"-pna[me]", OPT_PNAME, 0},
    CMDSYN_EXCL_START,
    {"-hli[nks]", OPT_HLINKS, 0},
    {"-glo[bal]", OPT_GLOBAL, 0},
    {"-wkf", OPT_WKF, 0},
    {"-evil[_twin]", OPT_EVIL_TWIN, 0},
    {"-rol[emap_protect]", OPT_ROLEMAP, 0},
    CMDSYN_EXCL_END,
    {"-to", OPT_TO, 0},
    {"-fro[m]", OPT_FROM, 0},
    {"-hlt[ype]", OPT_HLTYPE, 0},
    {"-dat[a]", OPT_DATA, 0},
    {"-pro[tections]", OPT_PROTECTIONS, 0},
    {"-deb[ris]", OPT_DEBRIS, 0},
    {"-lockp[ool]", OPT_LOCKPOOL, 0},
    {"-sou[rce]", OPT_SOURCE, 0},
    {"-der[ived]", OPT_DERIVED, 0},
    {"-cle[artext]", OPT_CLEARTEXT, 0},
    {"-loc[k]", OPT_LOCK, 0},
    {"-ose[lect]", OPT_OSELECT, 0},
    {"-acq[uire]", OPT_ACQUIRE, 0},
    {"-unl[ock]", OPT_UNLOCK, 0},
    CMDSYN_EXCL_START,
    {"-pxm_only", OPT_PXM_ONLY, 0},
    {"-vob[_only]", OPT_VOB_ONLY, 0},
    CMDSYN_EXCL_END,
    {"-verbose", OPT_VERBOSE, 0},
    {"-com[ponent]", OPT_COMPONENT, 0},
    CMDSYN_EXCL_START,
    {"-pro[ject]", OPT_PROJECT, 0},
    {"-act[ivity]", OPT_ACTIVITY, 0},
    CMDSYN_EXCL_END,
    {"-pxm_db[name]", OPT_PXM_DBNAME, 0},
    {"-hld[isp]", OPT_HLDISP, 0},
    {"-trs[size]", OPT_TRSSIZE, 0},
    CMDSYN_END_ROW,
};

using K = cmd_checkvob_args_t;
const cmdsyn_effect checkvob_effects[] = {
    CMDSYN_VALUE(CMDSYN_OPT_VIEW, K, view, MSG_VIEW_TAG_REQUIRED),
    CMDSYN_FLAG(OPT_SETUP, K, setup),
    CMDSYN_FLAG(OPT_FIX, K, fix),
    CMDSYN_FLAG(CMDSYN_OPT_FORCE, K, force),
    CMDSYN_FLAG(OPT_IGNORE, K, ignore),
    CMDSYN_SET(OPT_POOL, K, mode, CMD_CHECKVOB_POOL),
    CMDSYN_SET(OPT_HLINKS, K, mode, CMD_CHECKVOB_HLINKS),
    CMDSYN_SET(OPT_GLOBAL, K, mode, CMD_CHECKVOB_GLOBAL),
    CMDSYN_SET(OPT_WKF, K, mode, CMD_CHECKVOB_WKF),
    CMDSYN_SET(OPT_EVIL_TWIN, K, mode, CMD_CHECKVOB_EVIL_TWIN),
    CMDSYN_SET(OPT_ROLEMAP, K, mode, CMD_CHECKVOB_ROLEMAP),
};

// The one mode an option belongs to, or -1 when it applies in any mode.
int option_mode(int code) {
  switch (code) {
    case OPT_PNAME:
    case OPT_TO:
    case OPT_FROM:
    case OPT_HLTYPE:
    case OPT_HLDISP:
      return CMD_CHECKVOB_HLINKS;
    case OPT_LOCKPOOL:
    case OPT_SOURCE:
    case OPT_DERIVED:
    case OPT_TRSSIZE:
      return CMD_CHECKVOB_POOL;
    case OPT_OSELECT:
      return CMD_CHECKVOB_PNAMES;
    case OPT_ACQUIRE:
    case OPT_UNLOCK:
      return CMD_CHECKVOB_GLOBAL;
    case OPT_PXM_ONLY:
    case OPT_VOB_ONLY:
    case OPT_VERBOSE:
    case OPT_COMPONENT:
    case OPT_PROJECT:
    case OPT_ACTIVITY:
    case OPT_PXM_DBNAME:
      return CMD_CHECKVOB_WKF;
    default:
      return -1;
  }
}

// The transaction size of "-trssize": a whole number within its bounds.
bool trssize(const char* text, int32_t* out) {
  int32_t v = 0;
  if (!cmdsyn__to_int(text, &v) || v < TRSSIZE_MIN || v > TRSSIZE_MAX) return false;
  *out = v;
  return true;
}

}  // namespace

extern "C" {

int cmdsyn_checkvob(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_CHECKVOB);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  K args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_CHECKVOB_ARGS_REVISION, area);
  args.trssize = TRSSIZE_DEFAULT;
  if (!cmdsyn__install(p, checkvob_options)) return CMDSYN_ST_FAILED;
  // An option of another mode than the one chosen so far (the mode option
  // comes first on the line) ends the parse at once.
  auto wrong_mode = [&] { return -cmdsyn__fail_tbs(p, TBS_MSG_BAD_COMBINATION); };
  int rc = cmdsyn__options(p, &args, checkvob_effects, nullptr, nullptr, [&](int code) {
    int only = option_mode(code);
    if (only >= 0 && only != args.mode) return wrong_mode();
    const bool in_global = args.mode == CMD_CHECKVOB_GLOBAL;
    switch (code) {
      case OPT_LOG:
        cmdsyn__value(p, &args.log, in_global ? MSG_PNAME_REQUIRED : MSG_DIR_REQUIRED);
        return 1;
      case OPT_PNAME:
        args.pname = 1;
        return 1;
      case OPT_TO:
        args.to = 1;
        return 1;
      case OPT_FROM:
        args.from = 1;
        return 1;
      case OPT_HLTYPE:
        cmdsyn__value(p, &args.hltype, MSG_SELECTOR_REQUIRED);
        return 1;
      case OPT_HLDISP:
        args.hldisp = 1;
        return 1;
      case OPT_DATA:
        args.checks |= 1;
        return 1;
      case OPT_PROTECTIONS:
        if (in_global)
          args.protections = 1;
        else
          args.checks |= 2;
        return 1;
      case OPT_DEBRIS:
        args.checks |= 4;
        return 1;
      case OPT_LOCKPOOL:
        args.lock_pool = 1;
        return 1;
      case OPT_SOURCE:
        args.pool_parts |= 1;
        return 1;
      case OPT_DERIVED:
        args.pool_parts |= 4;
        return 1;
      case OPT_CLEARTEXT:
        if (args.mode == CMD_CHECKVOB_POOL)
          args.pool_parts |= 2;
        else
          args.cleartext = 1;
        return 1;
      case OPT_LOCK:
        if (in_global) {
          if (args.lock_state == 2) return wrong_mode();
          args.lock_state = 1;
        } else if (args.mode == CMD_CHECKVOB_PNAMES) {
          args.lock = 1;
        } else {
          return wrong_mode();
        }
        return 1;
      case OPT_UNLOCK:
        if (args.lock_state == 1) return wrong_mode();
        args.lock_state = 2;
        return 1;
      case OPT_OSELECT:
        args.oselect = 1;
        return 1;
      case OPT_ACQUIRE:
        args.acquire = 1;
        return 1;
      case OPT_PXM_ONLY:
        args.pxm_only = 1;
        return 1;
      case OPT_VOB_ONLY:
        args.vob_only = 1;
        return 1;
      case OPT_VERBOSE:
        args.verbose = 1;
        return 1;
      case OPT_COMPONENT:
        cmdsyn__value(p, &args.component, MSG_SELECTOR_REQUIRED);
        return 1;
      case OPT_PROJECT:
      case OPT_ACTIVITY:
        (code == OPT_PROJECT ? args.project : args.activity) = 1;
        cmdsyn__value(p, &args.display_name, MSG_DISPLAY_REQUIRED);
        return 1;
      case OPT_PXM_DBNAME:
        cmdsyn__value(p, &args.pxm_dbname, MSG_DB_REQUIRED);
        return 1;
      case OPT_TRSSIZE: {
        char* text = nullptr;
        if (!cmdsyn__value(p, &text, MSG_TRSSIZE_REQUIRED)) return 1;
        // A size that is no number or out of bounds is refused, never
        // clamped behind the user's back.
        if (!trssize(text, &args.trssize)) {
          imsg_print_shared(IMSG_ERROR, "cmdsyn", _tbs_tbs_msg_table_adr(), TBS_MSG_BAD_NUMBER,
                            text);
          p.error = true;
        }
        return 1;
      }
      default:
        return 0;
    }
  });
  if (rc) return rc;
  switch (args.mode) {
    case CMD_CHECKVOB_PNAMES:
      if ((rc = cmdsyn__required_operands(p, &args.pnames, MSG_PNAME_REQUIRED))) return rc;
      break;
    case CMD_CHECKVOB_POOL:
      cmdsyn__operand(p, &args.pool_pname, MSG_POOL_PNAME_REQUIRED);
      break;
    case CMD_CHECKVOB_HLINKS:
      if ((rc = cmdsyn__required_operands(p, &args.selectors, MSG_SELECTOR_REQUIRED))) return rc;
      break;
    case CMD_CHECKVOB_GLOBAL:
      cmdsyn__operand(p, &args.global_selector, MSG_SELECTOR_REQUIRED);
      break;
    case CMD_CHECKVOB_WKF:
      if (!cmdsyn__operands(p, &args.selectors, &p.vec_cap[0])) return cmdsyn__fail(p);
      if (args.selectors.count == 0 && !args.pxm_dbname)
        return cmdsyn__fail_msg(p, MSG_SELECTOR_REQUIRED);
      break;
    default:
      cmdsyn__operand(p, &args.vob_tag, MSG_VOB_TAG_REQUIRED);
      break;
  }
  if ((rc = cmdsyn__no_more(p))) return rc;
  if (p.error) return cmdsyn__fail(p);
  if (args.mode == CMD_CHECKVOB_WKF && args.pxm_dbname) {
    // Neither refusal prints the usage.
    int msg = !args.display_name ? MSG_DISPLAY_REQUIRED : args.selectors.count ? MSG_WKF_OR_DB : 0;
    if (msg) {
      imsg_print(IMSG_ERROR, _cmdsyn_cmd_msg_table_adr(), msg);
      return CMDSYN_ST_FAILED;
    }
  }
  return cmd_checkvob(&args);
}

}  // extern "C"

// cmdsyn_checkvob.cpp - parser of checkvob, whose mode option must come
// before the options that belong to that mode.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_admin_args.h"
#include "tbs/log.h"

namespace {

enum {
  OPT_CLEARTEXT = 66,
  OPT_LOCK = 210,
  OPT_LOG = 212,
  OPT_PROTECTIONS = 331,
  OPT_TRSSIZE = 474,
  OPT_UNLOCK = 440,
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

// An option of one mode is taken only once that mode is chosen (the mode
// option comes first on the line); any other mode ends the parse.
using K = cmd_checkvob_args_t;
#define IN_MODE(row, m) row.only_when(offsetof(K, mode), m)

constexpr auto checkvob_options = cmdsyn__table({
    CMDSYN_VALUE("-vie[w]", K, view, MSG_VIEW_TAG_REQUIRED),
    CMDSYN_CALL("-log", OPT_LOG),
    CMDSYN_FLAG("-set[up]", K, setup),
    CMDSYN_FLAG("-fix", K, fix),
    CMDSYN_FLAG("-f[orce]", K, force),
    CMDSYN_FLAG("-ign[ore]", K, ignore),
    CMDSYN_SET("-poo[l]", K, mode, CMD_CHECKVOB_POOL),
    IN_MODE(CMDSYN_FLAG("-pna[me]", K, pname), CMD_CHECKVOB_HLINKS),
    CMDSYN_EXCL_START,
    CMDSYN_SET("-hli[nks]", K, mode, CMD_CHECKVOB_HLINKS),
    CMDSYN_SET("-glo[bal]", K, mode, CMD_CHECKVOB_GLOBAL),
    CMDSYN_SET("-wkf", K, mode, CMD_CHECKVOB_WKF),
    CMDSYN_SET("-evil[_twin]", K, mode, CMD_CHECKVOB_EVIL_TWIN),
    CMDSYN_SET("-rol[emap_protect]", K, mode, CMD_CHECKVOB_ROLEMAP),
    CMDSYN_EXCL_END,
    IN_MODE(CMDSYN_FLAG("-to", K, to), CMD_CHECKVOB_HLINKS),
    IN_MODE(CMDSYN_FLAG("-fro[m]", K, from), CMD_CHECKVOB_HLINKS),
    IN_MODE(CMDSYN_VALUE("-hlt[ype]", K, hltype, MSG_SELECTOR_REQUIRED), CMD_CHECKVOB_HLINKS),
    CMDSYN_OR("-dat[a]", K, checks, 1),
    CMDSYN_CALL("-pro[tections]", OPT_PROTECTIONS),
    CMDSYN_OR("-deb[ris]", K, checks, 4),
    IN_MODE(CMDSYN_FLAG("-lockp[ool]", K, lock_pool), CMD_CHECKVOB_POOL),
    IN_MODE(CMDSYN_OR("-sou[rce]", K, pool_parts, 1), CMD_CHECKVOB_POOL),
    IN_MODE(CMDSYN_OR("-der[ived]", K, pool_parts, 4), CMD_CHECKVOB_POOL),
    CMDSYN_CALL("-cle[artext]", OPT_CLEARTEXT),
    CMDSYN_CALL("-loc[k]", OPT_LOCK),
    IN_MODE(CMDSYN_FLAG("-ose[lect]", K, oselect), CMD_CHECKVOB_PNAMES),
    IN_MODE(CMDSYN_FLAG("-acq[uire]", K, acquire), CMD_CHECKVOB_GLOBAL),
    IN_MODE(CMDSYN_CALL("-unl[ock]", OPT_UNLOCK), CMD_CHECKVOB_GLOBAL),
    CMDSYN_EXCL_START,
    IN_MODE(CMDSYN_FLAG("-pxm_only", K, pxm_only), CMD_CHECKVOB_WKF),
    IN_MODE(CMDSYN_FLAG("-vob[_only]", K, vob_only), CMD_CHECKVOB_WKF),
    CMDSYN_EXCL_END,
    IN_MODE(CMDSYN_FLAG("-verbose", K, verbose), CMD_CHECKVOB_WKF),
    IN_MODE(CMDSYN_VALUE("-com[ponent]", K, component, MSG_SELECTOR_REQUIRED), CMD_CHECKVOB_WKF),
    CMDSYN_EXCL_START,
    IN_MODE(CMDSYN_VALUE("-pro[ject]", K, display_name, MSG_DISPLAY_REQUIRED)
                .also(offsetof(K, project), 1),
            CMD_CHECKVOB_WKF),
    IN_MODE(CMDSYN_VALUE("-act[ivity]", K, display_name, MSG_DISPLAY_REQUIRED)
                .also(offsetof(K, activity), 1),
            CMD_CHECKVOB_WKF),
    CMDSYN_EXCL_END,
    IN_MODE(CMDSYN_VALUE("-pxm_db[name]", K, pxm_dbname, MSG_DB_REQUIRED), CMD_CHECKVOB_WKF),
    IN_MODE(CMDSYN_FLAG("-hld[isp]", K, hldisp), CMD_CHECKVOB_HLINKS),
    IN_MODE(CMDSYN_CALL("-trs[size]", OPT_TRSSIZE), CMD_CHECKVOB_POOL),
});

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
  auto wrong_mode = [&] { return -cmdsyn__fail_tbs(p, TBS_MSG_BAD_COMBINATION); };
  int rc = cmdsyn__options(p, &args, checkvob_options, [&](int code) {
    const bool in_global = args.mode == CMD_CHECKVOB_GLOBAL;
    switch (code) {
      case OPT_LOG:
        cmdsyn__value(p, &args.log, in_global ? MSG_PNAME_REQUIRED : MSG_DIR_REQUIRED);
        return 1;
      case OPT_PROTECTIONS:
        if (in_global)
          args.protections = 1;
        else
          args.checks |= 2;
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

// cmdsyn_checkout.cpp - parsers of the checkout family: checkout (co),
// checkin (ci), uncheckout (unco), reserve and unreserve.
//
// checkin, uncheckout, reserve and unreserve share "-cact" (and its
// unadvertised synonym "-cwork"): the command works on the checkouts of
// the current activity, and the pathname operands become optional.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "tbs/log.h"

#include <cerrno>
#include <cstdlib>

namespace {

using CO = cmd_checkout_args_t;
constexpr auto checkout_options = cmdsyn__table({
    CMDSYN_FLAG("-nwa[rn]", CO, nwarn),
    CMDSYN_FLAG("-pti[me]", CO, ptime),
    CMDSYN_FLAG("-res[erved]", CO, reserved),
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-unr[eserved]", CO, unreserved),
    CMDSYN_FLAG("-srfm", CO, srfm),
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    CMDSYN_VALUE("-bra[nch]", CO, branch, CMDSYN_MSG_BRANCH_REQUIRED),
    CMDSYN_FLAG("-ver[sion]", CO, version),
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-nda[ta]", CO, ndata),
    CMDSYN_VALUE("-out", CO, out, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_EXCL_END,
    // "-merge" may be repeated: every occurrence adds to one list.
    CMDSYN_CALL("-mer[ge]", CMDSYN_OPT_MERGE).repeat(),
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-q[uery]", CO, query),
    CMDSYN_FLAG("-nq[uery]", CO, nquery),
    CMDSYN_FLAG("-use[hijack]", CO, usehijack),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-nma[ster]", CO, nmaster),
    CMDSYN_COMMENT_ROWS(CO, comment),
});

using CI = cmd_checkin_args_t;
constexpr auto checkin_options = cmdsyn__table({
    CMDSYN_FLAG("-nwa[rn]", CI, nwarn),
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-kee[p]", CI, keep),
    CMDSYN_FLAG("-rm", CI, rm),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-cwo[rk]", CI, cact),
    CMDSYN_FLAG("-cac[t]", CI, cact),
    CMDSYN_VALUE("-fro[m]", CI, from, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_FLAG("-cr", CI, cr),
    CMDSYN_FLAG("-pti[me]", CI, ptime),
    CMDSYN_FLAG("-ide[ntical]", CI, identical),
    CMDSYN_CALL("-vnu[mber]", CMDSYN_OPT_VNUMBER),
    CMDSYN_FLAG("-ato[mic]", CI, atomic),
    CMDSYN_COMMENT_ROWS(CI, comment),
});

using UN = cmd_uncheckout_args_t;
constexpr auto uncheckout_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-kee[p]", UN, keep),
    CMDSYN_FLAG("-rm", UN, rm),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-nsrfm", UN, nsrfm),
    CMDSYN_FLAG("-cwo[rk]", UN, cact),
    CMDSYN_FLAG("-cac[t]", UN, cact),
});

using RE = cmd_reserve_args_t;
constexpr auto reserve_options = cmdsyn__table({
    CMDSYN_FLAG("-cwo[rk]", RE, cact),
    CMDSYN_FLAG("-cac[t]", RE, cact),
    CMDSYN_COMMENT_ROWS(RE, comment),
});

using UR = cmd_unreserve_args_t;
constexpr auto unreserve_options = cmdsyn__table({
    CMDSYN_VALUE("-vie[w]", UR, view, CMDSYN_MSG_VIEW_DIR_REQUIRED),
    CMDSYN_FLAG("-cwo[rk]", UR, cact),
    CMDSYN_FLAG("-cac[t]", UR, cact),
    CMDSYN_COMMENT_ROWS(UR, comment),
});

// The operands of the four current-activity commands: optional with -cact,
// else at least one (message `missing` when there is none).
int activity_operands(cmdsyn_parse& p, cmd_str_vec_t* pnames, bool cact, int missing) {
  if (!cmdsyn__operands(p, pnames, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (!cact && pnames->count == 0) return cmdsyn__fail_msg(p, missing);
  return 0;
}

// checkin's "-vnumber": a decimal number that fits 32 bits; anything else
// is refused, keeping what the conversion read.  1, or the negated status.
int version_number(cmdsyn_parse& p, uint32_t* slot) {
  char* text = cmdsyn__next_arg(p);
  if (!text) return -cmdsyn__fail_msg(p, CMDSYN_MSG_VALUE_REQUIRED);
  char* end = nullptr;
  errno = 0;
  unsigned long v = std::strtoul(text, &end, 10);
  bool bad = end == text || *end != '\0' || errno == ERANGE || v > 0xFFFFFFFFul || text[0] == '-';
  *slot = static_cast<uint32_t>(v);
  if (bad) {
    imsg_print_shared(IMSG_ERROR, "cmdsyn", _tbs_tbs_msg_table_adr(), TBS_MSG_BAD_NUMBER, text);
    p.error = true;
  }
  return 1;
}

}  // namespace

extern "C" {

int cmdsyn_checkout(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, CMDSYN_USAGE_CHECKOUT);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  CO args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_CHECKOUT_ARGS_REVISION, area);
  bool merge_given = false;  // some -merge so far has supplied a value
  int rc = cmdsyn__options(p, &args, checkout_options, [&](int code) {
    if (code != CMDSYN_OPT_MERGE) return 0;
    if (cmdsyn__subargs(p, &args.merge_versions, &p.vec_cap[1]) > 0) merge_given = true;
    if (!merge_given) {
      imsg_print(IMSG_ERROR, _cmdsyn_cmd_msg_table_adr(), CMDSYN_MSG_VERSION_SEL_REQUIRED);
      p.error = true;
    }
    return 1;
  });
  if (rc) return rc;
  if (args.nmaster && (args.reserved || !args.unreserved))
    return cmdsyn__fail_msg(p, CMDSYN_MSG_NMASTER_UNRESERVED);
  if (!cmdsyn__operands(p, &args.pnames, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (args.pnames.count == 0) return cmdsyn__fail_msg(p, CMDSYN_MSG_ELEM_REQUIRED);
  return cmd_checkout(&args);
}

int cmdsyn_checkin(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, CMDSYN_USAGE_CHECKIN);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  CI args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_CHECKIN_ARGS_REVISION, area);
  int rc = cmdsyn__options(p, &args, checkin_options, [&](int code) {
    return code == CMDSYN_OPT_VNUMBER ? version_number(p, &args.vnumber) : 0;
  });
  if (rc) return rc;
  rc = activity_operands(p, &args.pnames, args.cact, CMDSYN_MSG_ELEM_REQUIRED);
  return rc ? rc : cmd_checkin(&args);
}

int cmdsyn_uncheckout(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, CMDSYN_USAGE_UNCHECKOUT);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  UN args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_UNCHECKOUT_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, uncheckout_options)) return rc;
  int rc = activity_operands(p, &args.pnames, args.cact, CMDSYN_MSG_ELEM_REQUIRED);
  return rc ? rc : cmd_uncheckout(&args);
}

int cmdsyn_reserve(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, CMDSYN_USAGE_RESERVE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  RE args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RESERVE_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, reserve_options)) return rc;
  int rc = activity_operands(p, &args.pnames, args.cact, CMDSYN_MSG_PNAME_REQUIRED);
  return rc ? rc : cmd_reserve(&args);
}

int cmdsyn_unreserve(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, CMDSYN_USAGE_UNRESERVE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  UR args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_UNRESERVE_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, unreserve_options)) return rc;
  int rc = activity_operands(p, &args.pnames, args.cact, CMDSYN_MSG_PNAME_REQUIRED);
  return rc ? rc : cmd_unreserve(&args);
}

}  // extern "C"

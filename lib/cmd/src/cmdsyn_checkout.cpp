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

const cmdsyn_flag_entry_t checkout_options[] = {
    {"-nwa[rn]", CMDSYN_OPT_NWARN, 0},
    {"-pti[me]", CMDSYN_OPT_PTIME, 0},
    {"-res[erved]", CMDSYN_OPT_RESERVED, 0},
    CMDSYN_EXCL_START,
    {"-unr[eserved]", CMDSYN_OPT_UNRESERVED, 0},
    {"-srfm", CMDSYN_OPT_SRFM, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-bra[nch]", CMDSYN_OPT_BRANCH, 0},
    {"-ver[sion]", CMDSYN_OPT_VERSION, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-nda[ta]", CMDSYN_OPT_NDATA, 0},
    {"-out", CMDSYN_OPT_OUT, 0},
    CMDSYN_EXCL_END,
    // "-merge" may be repeated: every occurrence adds to one list.
    {"-mer[ge]", CMDSYN_OPT_MERGE, CLP_FLAG_REPEAT},
    CMDSYN_EXCL_START,
    {"-q[uery]", CMDSYN_OPT_QUERY, 0},
    {"-nq[uery]", CMDSYN_OPT_NQUERY, 0},
    {"-use[hijack]", CMDSYN_OPT_USEHIJACK, 0},
    CMDSYN_EXCL_END,
    {"-nma[ster]", CMDSYN_OPT_NMASTER, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t checkin_options[] = {
    {"-nwa[rn]", CMDSYN_OPT_NWARN, 0},
    CMDSYN_EXCL_START,
    {"-kee[p]", CMDSYN_OPT_KEEP, 0},
    {"-rm", CMDSYN_OPT_RM, 0},
    CMDSYN_EXCL_END,
    {"-cwo[rk]", CMDSYN_OPT_CWORK, 0},
    {"-cac[t]", CMDSYN_OPT_CACT, 0},
    {"-fro[m]", CMDSYN_OPT_FROM, 0},
    {"-cr", CMDSYN_OPT_CR, 0},
    {"-pti[me]", CMDSYN_OPT_PTIME, 0},
    {"-ide[ntical]", CMDSYN_OPT_IDENTICAL, 0},
    {"-vnu[mber]", CMDSYN_OPT_VNUMBER, 0},
    {"-ato[mic]", CMDSYN_OPT_ATOMIC, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t uncheckout_options[] = {
    CMDSYN_EXCL_START,
    {"-kee[p]", CMDSYN_OPT_KEEP, 0},
    {"-rm", CMDSYN_OPT_RM, 0},
    CMDSYN_EXCL_END,
    {"-nsrfm", CMDSYN_OPT_NSRFM, 0},
    {"-cwo[rk]", CMDSYN_OPT_CWORK, 0},
    {"-cac[t]", CMDSYN_OPT_CACT, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t reserve_options[] = {
    {"-cwo[rk]", CMDSYN_OPT_CWORK, 0},
    {"-cac[t]", CMDSYN_OPT_CACT, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t unreserve_options[] = {
    {"-vie[w]", CMDSYN_OPT_VIEW, 0},
    {"-cwo[rk]", CMDSYN_OPT_CWORK, 0},
    {"-cac[t]", CMDSYN_OPT_CACT, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

// The operands of the four current-activity commands: optional with -cact,
// else at least one (message `missing` when there is none).
int activity_operands(cmdsyn_parse& p, cmd_str_vec_t* pnames, bool cact, int missing) {
  if (!cmdsyn__operands(p, pnames, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (!cact && pnames->count == 0) return cmdsyn__fail_msg(p, missing);
  return 0;
}

}  // namespace

extern "C" {

int cmdsyn_checkout(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, CMDSYN_USAGE_CHECKOUT);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);

  cmd_checkout_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_CHECKOUT_ARGS_REVISION, area);
  if (!cmdsyn__install(p, checkout_options)) return CMDSYN_ST_FAILED;

  bool merge_given = false;  // some -merge so far has supplied a value
  for (int code = 0; cmdsyn__next_option(p, &code);) {
    if (cmdsyn__comment_option(p, code, &args.comment)) continue;
    switch (code) {
      case CMDSYN_OPT_NWARN:
        args.nwarn = 1;
        break;
      case CMDSYN_OPT_PTIME:
        args.ptime = 1;
        break;
      case CMDSYN_OPT_RESERVED:
        args.reserved = 1;
        break;
      case CMDSYN_OPT_UNRESERVED:
        args.unreserved = 1;
        break;
      case CMDSYN_OPT_SRFM:
        args.srfm = 1;
        break;
      case CMDSYN_OPT_BRANCH:
        cmdsyn__value(p, &args.branch, CMDSYN_MSG_BRANCH_REQUIRED);
        break;
      case CMDSYN_OPT_VERSION:
        args.version = 1;
        break;
      case CMDSYN_OPT_NDATA:
        args.ndata = 1;
        break;
      case CMDSYN_OPT_OUT:
        cmdsyn__value(p, &args.out, CMDSYN_MSG_PNAME_REQUIRED);
        break;
      case CMDSYN_OPT_MERGE:
        if (cmdsyn__subargs(p, &args.merge_versions, &p.vec_cap[1]) > 0) merge_given = true;
        if (!merge_given) {
          imsg_print(IMSG_ERROR, _cmdsyn_cmd_msg_table_adr(), CMDSYN_MSG_VERSION_SEL_REQUIRED);
          p.error = true;
        }
        break;
      case CMDSYN_OPT_QUERY:
        args.query = 1;
        break;
      case CMDSYN_OPT_NQUERY:
        args.nquery = 1;
        break;
      case CMDSYN_OPT_USEHIJACK:
        args.usehijack = 1;
        break;
      case CMDSYN_OPT_NMASTER:
        args.nmaster = 1;
        break;
      default:
        return cmdsyn__bad_code(p);
    }
  }
  if (p.refused || p.error) return cmdsyn__fail(p);
  if (args.nmaster && (args.reserved || !args.unreserved))
    return cmdsyn__fail_msg(p, CMDSYN_MSG_NMASTER_UNRESERVED);
  if (!cmdsyn__operands(p, &args.pnames, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (args.pnames.count == 0) return cmdsyn__fail_msg(p, CMDSYN_MSG_ELEM_REQUIRED);
  return cmd_checkout(&args);
}

int cmdsyn_checkin(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, CMDSYN_USAGE_CHECKIN);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);

  cmd_checkin_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_CHECKIN_ARGS_REVISION, area);
  if (!cmdsyn__install(p, checkin_options)) return CMDSYN_ST_FAILED;

  for (int code = 0; cmdsyn__next_option(p, &code);) {
    if (cmdsyn__comment_option(p, code, &args.comment)) continue;
    switch (code) {
      case CMDSYN_OPT_NWARN:
        args.nwarn = 1;
        break;
      case CMDSYN_OPT_KEEP:
        args.keep = 1;
        break;
      case CMDSYN_OPT_RM:
        args.rm = 1;
        break;
      case CMDSYN_OPT_CWORK:
      case CMDSYN_OPT_CACT:
        args.cact = 1;
        break;
      case CMDSYN_OPT_FROM:
        cmdsyn__value(p, &args.from, CMDSYN_MSG_PNAME_REQUIRED);
        break;
      case CMDSYN_OPT_CR:
        args.cr = 1;
        break;
      case CMDSYN_OPT_PTIME:
        args.ptime = 1;
        break;
      case CMDSYN_OPT_IDENTICAL:
        args.identical = 1;
        break;
      case CMDSYN_OPT_ATOMIC:
        args.atomic = 1;
        break;
      case CMDSYN_OPT_VNUMBER: {
        char* text = nullptr;
        if (clp_get_next_arg(hdl, &text) != CLP_OK || !text)
          return cmdsyn__fail_msg(p, CMDSYN_MSG_VALUE_REQUIRED);
        // A decimal number that fits 32 bits; anything else is refused,
        // keeping what the conversion read.
        char* end = nullptr;
        errno = 0;
        unsigned long v = std::strtoul(text, &end, 10);
        bool bad =
            end == text || *end != '\0' || errno == ERANGE || v > 0xFFFFFFFFul || text[0] == '-';
        args.vnumber = static_cast<uint32_t>(v);
        if (bad) {
          imsg_print_shared(IMSG_ERROR, "cmdsyn", _tbs_tbs_msg_table_adr(), TBS_MSG_BAD_NUMBER,
                            text);
          p.error = true;
        }
        break;
      }
      default:
        return cmdsyn__bad_code(p);
    }
  }
  if (p.refused || p.error) return cmdsyn__fail(p);
  int rc = activity_operands(p, &args.pnames, args.cact, CMDSYN_MSG_ELEM_REQUIRED);
  return rc ? rc : cmd_checkin(&args);
}

int cmdsyn_uncheckout(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, CMDSYN_USAGE_UNCHECKOUT);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);

  cmd_uncheckout_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_UNCHECKOUT_ARGS_REVISION, area);
  if (!cmdsyn__install(p, uncheckout_options)) return CMDSYN_ST_FAILED;

  for (int code = 0; cmdsyn__next_option(p, &code);) {
    switch (code) {
      case CMDSYN_OPT_KEEP:
        args.keep = 1;
        break;
      case CMDSYN_OPT_RM:
        args.rm = 1;
        break;
      case CMDSYN_OPT_NSRFM:
        args.nsrfm = 1;
        break;
      case CMDSYN_OPT_CWORK:
      case CMDSYN_OPT_CACT:
        args.cact = 1;
        break;
      default:
        return cmdsyn__bad_code(p);
    }
  }
  if (p.refused || p.error) return cmdsyn__fail(p);
  int rc = activity_operands(p, &args.pnames, args.cact, CMDSYN_MSG_ELEM_REQUIRED);
  return rc ? rc : cmd_uncheckout(&args);
}

int cmdsyn_reserve(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, CMDSYN_USAGE_RESERVE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);

  cmd_reserve_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RESERVE_ARGS_REVISION, area);
  if (!cmdsyn__install(p, reserve_options)) return CMDSYN_ST_FAILED;

  for (int code = 0; cmdsyn__next_option(p, &code);) {
    if (cmdsyn__comment_option(p, code, &args.comment)) continue;
    switch (code) {
      case CMDSYN_OPT_CWORK:
      case CMDSYN_OPT_CACT:
        args.cact = 1;
        break;
      default:
        return cmdsyn__bad_code(p);
    }
  }
  if (p.refused || p.error) return cmdsyn__fail(p);
  int rc = activity_operands(p, &args.pnames, args.cact, CMDSYN_MSG_PNAME_REQUIRED);
  return rc ? rc : cmd_reserve(&args);
}

int cmdsyn_unreserve(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, CMDSYN_USAGE_UNRESERVE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);

  cmd_unreserve_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_UNRESERVE_ARGS_REVISION, area);
  if (!cmdsyn__install(p, unreserve_options)) return CMDSYN_ST_FAILED;

  for (int code = 0; cmdsyn__next_option(p, &code);) {
    if (cmdsyn__comment_option(p, code, &args.comment)) continue;
    switch (code) {
      case CMDSYN_OPT_VIEW:
        cmdsyn__value(p, &args.view, CMDSYN_MSG_VIEW_DIR_REQUIRED);
        break;
      case CMDSYN_OPT_CWORK:
      case CMDSYN_OPT_CACT:
        args.cact = 1;
        break;
      default:
        return cmdsyn__bad_code(p);
    }
  }
  if (p.refused || p.error) return cmdsyn__fail(p);
  int rc = activity_operands(p, &args.pnames, args.cact, CMDSYN_MSG_PNAME_REQUIRED);
  return rc ? rc : cmd_unreserve(&args);
}

}  // extern "C"

// cmdsyn_baseline.cpp - parsers of mkbl, rmbl, chbl, lsbl and diffbl.
#include "cmdsyn_method_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/sumcmd_args.h"
#include "tbs/log.h"

namespace {

enum { OPT_BASELINE = 42, OPT_CLONE = 80 };

enum {
  USAGE_MKBL = 277,
  USAGE_RMBL = 278,
  USAGE_CHBL = 279,
  USAGE_LSBL = 280,
  USAGE_DIFFBL = 281,
  MSG_BL_OR_STREAM_REQUIRED = 267,
  MSG_LBTYPE_REQUIRED = 284,
  MSG_BL_SELECTOR_REQUIRED = 405,
};

enum { LABEL_NONE = 0, LABEL_INCREMENTAL = 1, LABEL_FULL = 2, LABEL_IMPORT = 3 };

// What mkbl's options say about the form of the command line, so that
// the four forms of its usage stay apart:
//   P: any option but -clone and -view (refused with -clone);
//   Q: any option but -component and -import (refused with -import);
//   R: -activities, -all, -import, -clone, -identical;
//   S: -adepends_on, -ddepends_on, -nact (refused together with R).
enum { P = 1, Q = 2, R = 4, S = 8, IMPORTED = 16 };

using MB = sumcmd_mkbl_args_t;
constexpr auto mkbl_options = cmdsyn__table({
    CMDSYN_VALUE("-vie[w]", MB, view, METHOD_MSG_VIEW_TAG).mark(Q),
    CMDSYN_EXCL_START,
    CMDSYN_NAMES("-com[ponent]", MB, components, 1, METHOD_MSG_COMPONENT_REQUIRED).mark(P),
    CMDSYN_MARK("-a[ll]", P | Q | R),
    CMDSYN_NAMES("-act[ivities]", MB, activities, 2, METHOD_MSG_ACTIVITY_REQUIRED).mark(P | Q | R),
    CMDSYN_EXCL_END,
    CMDSYN_SET("-imp[ort]", MB, label_mode, LABEL_IMPORT).mark(P | R | IMPORTED),
    CMDSYN_CALL("-clone", OPT_CLONE).mark(Q | R),
    CMDSYN_NAMES("-adep[ends_on]", MB, adepends, 3, METHOD_MSG_COMPONENT_REQUIRED).mark(P | Q | S),
    CMDSYN_NAMES("-ddep[ends_on]", MB, ddepends, 4, METHOD_MSG_COMPONENT_REQUIRED).mark(P | Q | S),
    CMDSYN_FLAG("-nact", MB, nact).mark(P | Q | S),
    CMDSYN_EXCL_START,
    CMDSYN_SET("-nl[abel]", MB, label_mode, LABEL_NONE).mark(P | Q),
    CMDSYN_SET("-inc[remental]", MB, label_mode, LABEL_INCREMENTAL).mark(P | Q),
    CMDSYN_SET("-fu[ll]", MB, label_mode, LABEL_FULL).mark(P | Q),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-ide[ntical]", MB, identical).mark(P | Q | R),
    // A row without a case: the internal-error exit.
    CMDSYN_CALL("-bas[eline]", OPT_BASELINE),
    CMDSYN_COMMENT_ROWS(MB, comment),
});

using RB = sumcmd_rmbl_args_t;
constexpr auto rmbl_options = cmdsyn__table({
    CMDSYN_FLAG("-f[orce]", RB, force),
    CMDSYN_FLAG("-ign[ore]", RB, ignore),
    CMDSYN_COMMENT_ROWS(RB, comment),
});

using CB = sumcmd_chbl_args_t;
constexpr auto chbl_options = cmdsyn__table({
    CMDSYN_VALUE("-lev[el]", CB, level, METHOD_MSG_PLEVEL_REQUIRED),
    CMDSYN_SET("-inc[remental]", CB, label_mode, LABEL_INCREMENTAL),
    CMDSYN_SET("-fu[ll]", CB, label_mode, LABEL_FULL),
    CMDSYN_FLAG("-nr[ecurse]", CB, nrecurse),
    CMDSYN_COMMENT_ROWS(CB, comment),
});

using LB = sumcmd_lsbl_args_t;
constexpr auto lsbl_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_SHORT(LB, format),
    CMDSYN_LONG(LB, format),
    CMDSYN_FMT(LB, format),
    CMDSYN_FLAG("-tre[e]", LB, tree),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-obs[olete]", LB, obsolete),
    CMDSYN_VALUE("-str[eam]", LB, stream, CMDSYN_MSG_STRING_REQUIRED),
    CMDSYN_FLAG("-cvi[ew]", LB, cview),
    CMDSYN_VALUE("-com[ponent]", LB, component, CMDSYN_MSG_STRING_REQUIRED),
    CMDSYN_FLAG("-mem[ber_of]", LB, member_of),
    CMDSYN_FLAG("-r[ecurse]", LB, recurse),
    CMDSYN_VALUE("-lev[el]", LB, level, METHOD_MSG_PLEVEL_REQUIRED),
    CMDSYN_VALUE("-gtl[evel]", LB, gtlevel, METHOD_MSG_PLEVEL_REQUIRED),
    CMDSYN_VALUE("-ltl[evel]", LB, ltlevel, METHOD_MSG_PLEVEL_REQUIRED),
});

using DB = sumcmd_diffbl_args_t;
constexpr auto diffbl_options = cmdsyn__table({
    CMDSYN_FLAG("-bas[elines]", DB, baselines),
    CMDSYN_FLAG("-act[ivities]", DB, activities),
    CMDSYN_FLAG("-ver[sions]", DB, versions),
    CMDSYN_FLAG("-nr[ecurse]", DB, nrecurse),
    CMDSYN_FLAG("-fir[st_only]", DB, first_only),
    CMDSYN_FLAG("-g[raphical]", DB, graphical),
    CMDSYN_FLAG("-pre[decessor]", DB, predecessor),
    CMDSYN_FLAG("-nme[rge]", DB, nmerge),
    CMDSYN_FLAG("-ele[ments]", DB, elements),
});

}  // namespace

extern "C" {

int cmdsyn_mkbl(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKBL);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  MB args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_MKBL_ARGS_REVISION, area);
  args.label_mode = LABEL_INCREMENTAL;
  int rc = cmdsyn__options(p, &args, mkbl_options, [&](int code) {
    if (code != OPT_CLONE) return 0;
    args.clone = 1;
    args.label_mode = LABEL_NONE;
    cmdsyn__value(p, &args.clone_source, MSG_BL_SELECTOR_REQUIRED);
    return 1;
  });
  if (rc) return rc;
  const uint32_t m = p.marks;
  if (((m & IMPORTED) && (m & Q)) || (args.clone && (m & P)) || ((m & R) && (m & S)))
    return cmdsyn__fail_tbs(p, TBS_MSG_BAD_COMBINATION);
  if (args.identical && args.activities.count) return cmdsyn__fail_tbs(p, TBS_MSG_BAD_COMBINATION);
  if ((m & IMPORTED) && (rc = cmdsyn__required_operands(p, &args.label_types, MSG_LBTYPE_REQUIRED)))
    return rc;
  if ((m & S) && !args.components.count) return cmdsyn__fail_msg(p, METHOD_MSG_COMPONENT_REQUIRED);
  if (args.label_mode != LABEL_IMPORT) args.basename = cmdsyn__next_arg(p);
  if ((rc = cmdsyn__no_more(p))) return rc;
  return sumcmd_mkbl(&args);
}

int cmdsyn_rmbl(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RMBL);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  RB args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_RMBL_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, rmbl_options)) return rc;
  if (int rc = cmdsyn__required_operands(p, &args.baselines, METHOD_MSG_BASELINE_REQUIRED))
    return rc;
  return sumcmd_rmbl(&args);
}

int cmdsyn_chbl(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_CHBL);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  CB args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_CHBL_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, chbl_options)) return rc;
  // -nrecurse alone changes nothing.
  if (!args.level && args.label_mode == LABEL_NONE)
    return cmdsyn__fail_msg(p, METHOD_MSG_NO_CHANGE);
  if (int rc = cmdsyn__required_operands(p, &args.baselines, METHOD_MSG_BASELINE_REQUIRED))
    return rc;
  return sumcmd_chbl(&args);
}

int cmdsyn_lsbl(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_LSBL);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  LB args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_LSBL_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, lsbl_options)) return rc;
  const bool levels = args.gtlevel || args.ltlevel;
  if (args.level && levels) return cmdsyn__fail_tbs(p, TBS_MSG_BAD_COMBINATION);
  if ((args.tree || args.format.form == CMD_FORMAT_FMT) && (args.member_of || args.recurse))
    return cmdsyn__fail_tbs(p, TBS_MSG_BAD_COMBINATION);
  if (args.stream || args.component) {
    if (int rc = cmdsyn__no_more(p)) return rc;
  } else if (!cmdsyn__operands(p, &args.baselines, &p.vec_cap[0])) {
    return cmdsyn__fail(p);
  }
  if (args.baselines.count && (args.level || levels))
    return cmdsyn__fail_tbs(p, TBS_MSG_BAD_COMBINATION);
  // Nothing names the baselines: those of the current view's stream.
  if (!args.baselines.count && !args.stream && !args.component) args.cview = 1;
  return sumcmd_lsbl(&args);
}

int cmdsyn_diffbl(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_DIFFBL);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  DB args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_DIFFBL_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, diffbl_options)) return rc;
  args.first = cmdsyn__next_arg(p);
  if (!args.first) return cmdsyn__fail_msg(p, MSG_BL_OR_STREAM_REQUIRED);
  if (!args.predecessor) {
    args.second = cmdsyn__next_arg(p);
    if (!args.second) return cmdsyn__fail_msg(p, MSG_BL_OR_STREAM_REQUIRED);
  }
  if (int rc = cmdsyn__no_more(p)) return rc;
  int usage_request = 0;
  int rc = sumcmd_diffbl(&args, &usage_request);
  if (rc == 0) return 0;
  // The command refused an option combination after its own message.
  if (usage_request == 1) return cmdsyn__fail(p);
  return rc;
}

}  // extern "C"

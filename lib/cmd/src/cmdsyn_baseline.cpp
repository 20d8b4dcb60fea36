// cmdsyn_baseline.cpp - parsers of mkbl, rmbl, chbl, lsbl and diffbl.
#include "cmdsyn_method_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/sumcmd_args.h"
#include "tbs/log.h"

namespace {

enum {
  OPT_ACTIVITIES = 9,
  OPT_ADEPENDS = 17,
  OPT_BASELINE = 42,
  OPT_BASELINES = 43,
  OPT_COMPONENT = 74,
  OPT_CLONE = 80,
  OPT_CVIEW = 92,
  OPT_DDEPENDS = 100,
  OPT_ELEMENTS = 124,
  OPT_FIRST_ONLY = 146,
  OPT_FULL = 165,
  OPT_GRAPHICAL = 173,
  OPT_GTLEVEL = 175,
  OPT_IGNORE = 186,
  OPT_IMPORT = 187,
  OPT_INCREMENTAL = 189,
  OPT_LEVEL = 205,
  OPT_LTLEVEL = 215,
  OPT_MEMBER_OF = 220,
  OPT_NACT = 239,
  OPT_NLABEL = 259,
  OPT_NMERGE = 261,
  OPT_NRECURSE = 269,
  OPT_OBSOLETE = 284,
  OPT_PREDECESSOR = 322,
  OPT_RECURSE = 348,
  OPT_STREAM = 410,
  OPT_TREE = 430,
  OPT_VERSIONS = 452,
};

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

const cmdsyn_flag_entry_t mkbl_options[] = {
    {"-vie[w]", CMDSYN_OPT_VIEW, 0},
    CMDSYN_EXCL_START,
    {"-com[ponent]", OPT_COMPONENT, 0},
    {"-a[ll]", CMDSYN_OPT_ALL, 0},
    {"-act[ivities]", OPT_ACTIVITIES, 0},
    CMDSYN_EXCL_END,
    {"-imp[ort]", OPT_IMPORT, 0},
    {"-clone", OPT_CLONE, 0},
    {"-adep[ends_on]", OPT_ADEPENDS, 0},
    {"-ddep[ends_on]", OPT_DDEPENDS, 0},
    {"-nact", OPT_NACT, 0},
    CMDSYN_EXCL_START,
    {"-nl[abel]", OPT_NLABEL, 0},
    {"-inc[remental]", OPT_INCREMENTAL, 0},
    {"-fu[ll]", OPT_FULL, 0},
    CMDSYN_EXCL_END,
    {"-ide[ntical]", CMDSYN_OPT_IDENTICAL, 0},
    {"-bas[eline]", OPT_BASELINE, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t rmbl_options[] = {
    {"-f[orce]", CMDSYN_OPT_FORCE, 0},
    {"-ign[ore]", OPT_IGNORE, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t chbl_options[] = {
    {"-lev[el]", OPT_LEVEL, 0}, {"-inc[remental]", OPT_INCREMENTAL, 0},
    {"-fu[ll]", OPT_FULL, 0},   {"-nr[ecurse]", OPT_NRECURSE, 0},
    CMDSYN_COMMENT_ROWS,        CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t lsbl_options[] = {
    CMDSYN_EXCL_START,
    {"-s[hort]", CMDSYN_OPT_SHORT, 0},
    {"-l[ong]", CMDSYN_OPT_LONG, 0},
    {"-fmt", CMDSYN_OPT_FMT, 0},
    {"-tre[e]", OPT_TREE, 0},
    CMDSYN_EXCL_END,
    {"-obs[olete]", OPT_OBSOLETE, 0},
    {"-str[eam]", OPT_STREAM, 0},
    {"-cvi[ew]", OPT_CVIEW, 0},
    {"-com[ponent]", OPT_COMPONENT, 0},
    {"-mem[ber_of]", OPT_MEMBER_OF, 0},
    {"-r[ecurse]", OPT_RECURSE, 0},
    {"-lev[el]", OPT_LEVEL, 0},
    {"-gtl[evel]", OPT_GTLEVEL, 0},
    {"-ltl[evel]", OPT_LTLEVEL, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t diffbl_options[] = {
    {"-bas[elines]", OPT_BASELINES, 0},     {"-act[ivities]", OPT_ACTIVITIES, 0},
    {"-ver[sions]", OPT_VERSIONS, 0},       {"-nr[ecurse]", OPT_NRECURSE, 0},
    {"-fir[st_only]", OPT_FIRST_ONLY, 0},   {"-g[raphical]", OPT_GRAPHICAL, 0},
    {"-pre[decessor]", OPT_PREDECESSOR, 0}, {"-nme[rge]", OPT_NMERGE, 0},
    {"-ele[ments]", OPT_ELEMENTS, 0},       CMDSYN_END_ROW,
};

using RB = sumcmd_rmbl_args_t;
const cmdsyn_effect rmbl_effects[] = {
    CMDSYN_FLAG(CMDSYN_OPT_FORCE, RB, force),
    CMDSYN_FLAG(OPT_IGNORE, RB, ignore),
};

using CB = sumcmd_chbl_args_t;
const cmdsyn_effect chbl_effects[] = {
    CMDSYN_VALUE(OPT_LEVEL, CB, level, METHOD_MSG_PLEVEL_REQUIRED),
    CMDSYN_SET(OPT_INCREMENTAL, CB, label_mode, LABEL_INCREMENTAL),
    CMDSYN_SET(OPT_FULL, CB, label_mode, LABEL_FULL),
    CMDSYN_FLAG(OPT_NRECURSE, CB, nrecurse),
};

using LB = sumcmd_lsbl_args_t;
const cmdsyn_effect lsbl_effects[] = {
    CMDSYN_FLAG(OPT_TREE, LB, tree),
    CMDSYN_FLAG(OPT_OBSOLETE, LB, obsolete),
    CMDSYN_VALUE(OPT_STREAM, LB, stream, CMDSYN_MSG_STRING_REQUIRED),
    CMDSYN_FLAG(OPT_CVIEW, LB, cview),
    CMDSYN_VALUE(OPT_COMPONENT, LB, component, CMDSYN_MSG_STRING_REQUIRED),
    CMDSYN_FLAG(OPT_MEMBER_OF, LB, member_of),
    CMDSYN_FLAG(OPT_RECURSE, LB, recurse),
    CMDSYN_VALUE(OPT_LEVEL, LB, level, METHOD_MSG_PLEVEL_REQUIRED),
    CMDSYN_VALUE(OPT_GTLEVEL, LB, gtlevel, METHOD_MSG_PLEVEL_REQUIRED),
    CMDSYN_VALUE(OPT_LTLEVEL, LB, ltlevel, METHOD_MSG_PLEVEL_REQUIRED),
};

using DB = sumcmd_diffbl_args_t;
const cmdsyn_effect diffbl_effects[] = {
    CMDSYN_FLAG(OPT_BASELINES, DB, baselines),     CMDSYN_FLAG(OPT_ACTIVITIES, DB, activities),
    CMDSYN_FLAG(OPT_VERSIONS, DB, versions),       CMDSYN_FLAG(OPT_NRECURSE, DB, nrecurse),
    CMDSYN_FLAG(OPT_FIRST_ONLY, DB, first_only),   CMDSYN_FLAG(OPT_GRAPHICAL, DB, graphical),
    CMDSYN_FLAG(OPT_PREDECESSOR, DB, predecessor), CMDSYN_FLAG(OPT_NMERGE, DB, nmerge),
    CMDSYN_FLAG(OPT_ELEMENTS, DB, elements),
};

// What mkbl's options say about the form of the command line, so that
// the four forms of its usage stay apart:
//   p: any option but -clone and -view (refused with -clone);
//   q: any option but -component and -import (refused with -import);
//   r: -activities, -all, -import, -clone, -identical;
//   s: -adepends_on, -ddepends_on, -nact (refused together with r).
struct mkbl_marks {
  bool p = false, q = false, r = false, s = false;
  bool imported = false;

  void note(int code) {
    p = p || (code != OPT_CLONE && code != CMDSYN_OPT_VIEW);
    q = q || (code != OPT_COMPONENT && code != OPT_IMPORT);
    r = r || code == OPT_ACTIVITIES || code == CMDSYN_OPT_ALL || code == OPT_IMPORT ||
        code == OPT_CLONE || code == CMDSYN_OPT_IDENTICAL;
    s = s || code == OPT_ADEPENDS || code == OPT_DDEPENDS || code == OPT_NACT;
    imported = imported || code == OPT_IMPORT;
  }
};

}  // namespace

extern "C" {

int cmdsyn_mkbl(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKBL);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  sumcmd_mkbl_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_MKBL_ARGS_REVISION, area);
  args.label_mode = LABEL_INCREMENTAL;
  if (!cmdsyn__install(p, mkbl_options)) return CMDSYN_ST_FAILED;
  mkbl_marks marks;
  int rc = cmdsyn__options(p, &args, cmdsyn_no_effects, &args.comment, nullptr, [&](int code) {
    switch (code) {
      case CMDSYN_OPT_VIEW:
        cmdsyn__value(p, &args.view, METHOD_MSG_VIEW_TAG);
        break;
      case OPT_COMPONENT:
      case OPT_ADEPENDS:
      case OPT_DDEPENDS: {
        cmd_str_vec_t* list = code == OPT_COMPONENT  ? &args.components
                              : code == OPT_ADEPENDS ? &args.adepends
                                                     : &args.ddepends;
        int slot = code == OPT_COMPONENT ? 1 : code == OPT_ADEPENDS ? 3 : 4;
        int h = cmdsyn__method_list(p, list, slot, METHOD_MSG_COMPONENT_REQUIRED);
        if (h < 0) return h;
        break;
      }
      case OPT_ACTIVITIES: {
        int h = cmdsyn__method_list(p, &args.activities, 2, METHOD_MSG_ACTIVITY_REQUIRED);
        if (h < 0) return h;
        break;
      }
      case CMDSYN_OPT_ALL:
        break;
      case OPT_IMPORT:
        args.label_mode = LABEL_IMPORT;
        break;
      case OPT_CLONE:
        args.clone = 1;
        args.label_mode = LABEL_NONE;
        cmdsyn__value(p, &args.clone_source, MSG_BL_SELECTOR_REQUIRED);
        break;
      case OPT_NACT:
        args.nact = 1;
        break;
      case OPT_NLABEL:
        args.label_mode = LABEL_NONE;
        break;
      case OPT_INCREMENTAL:
        args.label_mode = LABEL_INCREMENTAL;
        break;
      case OPT_FULL:
        args.label_mode = LABEL_FULL;
        break;
      case CMDSYN_OPT_IDENTICAL:
        args.identical = 1;
        break;
      default:
        return 0;  // -baseline among them: the internal-error exit
    }
    marks.note(code);
    return 1;
  });
  if (rc) return rc;
  if ((marks.imported && marks.q) || (args.clone && marks.p) || (marks.r && marks.s))
    return cmdsyn__fail_tbs(p, TBS_MSG_BAD_COMBINATION);
  if (args.identical && args.activities.count) return cmdsyn__fail_tbs(p, TBS_MSG_BAD_COMBINATION);
  if (marks.imported && (rc = cmdsyn__required_operands(p, &args.label_types, MSG_LBTYPE_REQUIRED)))
    return rc;
  if (marks.s && !args.components.count) return cmdsyn__fail_msg(p, METHOD_MSG_COMPONENT_REQUIRED);
  if (args.label_mode != LABEL_IMPORT) args.basename = cmdsyn__next_arg(p);
  if ((rc = cmdsyn__no_more(p))) return rc;
  return sumcmd_mkbl(&args);
}

int cmdsyn_rmbl(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RMBL);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  RB args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_RMBL_ARGS_REVISION, area);
  if (!cmdsyn__install(p, rmbl_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, rmbl_effects, &args.comment)) return rc;
  if (int rc = cmdsyn__required_operands(p, &args.baselines, METHOD_MSG_BASELINE_REQUIRED))
    return rc;
  return sumcmd_rmbl(&args);
}

int cmdsyn_chbl(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_CHBL);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  CB args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_CHBL_ARGS_REVISION, area);
  if (!cmdsyn__install(p, chbl_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, chbl_effects, &args.comment)) return rc;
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
  if (!cmdsyn__install(p, lsbl_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, lsbl_effects, nullptr, &args.format)) return rc;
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
  if (!cmdsyn__install(p, diffbl_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, diffbl_effects)) return rc;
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

// cmdsyn_stream.cpp - parsers of mkstream, rmstream and chstream, with
// their template forms.
#include "cmdsyn_method_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/sumcmd_args.h"
#include "tbs/log.h"

namespace {

enum {
  OPT_AMODCOMP = 27,
  OPT_BASELINE = 42,
  OPT_CVIEW = 92,
  OPT_DMODCOMP = 114,
  OPT_GENERATE = 167,
  OPT_IN = 188,
  OPT_INTEGRATION = 194,
  OPT_NRECOMMENDED = 268,
  OPT_NTARGET = 278,
  OPT_POLICY = 315,
  OPT_NPOLICY = 316,
  OPT_READONLY = 345,
  OPT_RECOMMENDED = 349,
  OPT_TARGET = 415,
  OPT_TEMPLATE = 478,
};

enum {
  USAGE_MKSTREAM = 259,
  USAGE_CHSTREAM = 270,
  USAGE_RMSTREAM = 310,
  MSG_TARGET_NOT_INTEGRATION = 341,
  MSG_PARENT_WITH_TEMPLATE = 399,
  MSG_NO_TEMPLATE_POLICY = 409,
};

const cmdsyn_flag_entry_t mkstream_options[] = {
    {"-in", OPT_IN, 0},
    {"-tar[get]", OPT_TARGET, 0},
    {"-bas[eline]", OPT_BASELINE, 0},
    {"-amo[dcomp]", OPT_AMODCOMP, 0},
    {"-pol[icy]", OPT_POLICY, 0},
    {"-npol[icy]", OPT_NPOLICY, 0},
    CMDSYN_EXCL_START,
    {"-tem[plate]", OPT_TEMPLATE, 0},
    {"-reado[nly]", OPT_READONLY, 0},
    {"-int[egration]", OPT_INTEGRATION, 0},
    CMDSYN_EXCL_END,
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t rmstream_options[] = {
    {"-f[orce]", CMDSYN_OPT_FORCE, 0},
    {"-tem[plate]", OPT_TEMPLATE, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t chstream_options[] = {
    CMDSYN_EXCL_START,
    {"-rec[ommended]", OPT_RECOMMENDED, 0},
    {"-nrec[ommended]", OPT_NRECOMMENDED, 0},
    CMDSYN_EXCL_END,
    {"-tem[plate]", OPT_TEMPLATE, 0},
    CMDSYN_EXCL_START,
    {"-tar[get]", OPT_TARGET, 0},
    {"-ntar[get]", OPT_NTARGET, 0},
    CMDSYN_EXCL_END,
    {"-amo[dcomp]", OPT_AMODCOMP, 0},
    {"-dmo[dcomp]", OPT_DMODCOMP, 0},
    {"-pol[icy]", OPT_POLICY, 0},
    {"-npol[icy]", OPT_NPOLICY, 0},
    {"-gen[erate]", OPT_GENERATE, 0},
    {"-cvi[ew]", OPT_CVIEW, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

using MS = sumcmd_mkstream_args_t;
const cmdsyn_effect mkstream_effects[] = {
    CMDSYN_VALUE(OPT_IN, MS, parent, METHOD_MSG_PROJECT_REQUIRED),
    CMDSYN_VALUE(OPT_TARGET, MS, target, CMDSYN_MSG_STRING_REQUIRED),
    CMDSYN_FLAG(OPT_TEMPLATE, MS, template_),
    CMDSYN_FLAG(OPT_READONLY, MS, readonly),
    CMDSYN_FLAG(OPT_INTEGRATION, MS, integration),
};

using RS = sumcmd_rmstream_args_t;
const cmdsyn_effect rmstream_effects[] = {
    CMDSYN_FLAG(CMDSYN_OPT_FORCE, RS, force),
    CMDSYN_FLAG(OPT_TEMPLATE, RS, template_),
};

using CS = sumcmd_chstream_args_t;
const cmdsyn_effect chstream_effects[] = {
    CMDSYN_FLAG(OPT_NRECOMMENDED, CS, nrecommended),
    CMDSYN_FLAG(OPT_TEMPLATE, CS, template_),
    CMDSYN_VALUE(OPT_TARGET, CS, target, CMDSYN_MSG_STRING_REQUIRED),
    CMDSYN_FLAG(OPT_NTARGET, CS, ntarget),
    CMDSYN_FLAG(OPT_GENERATE, CS, generate),
    CMDSYN_FLAG(OPT_CVIEW, CS, cview),
};

// -recommended: a first value "-def[ault]" asks for the default
// baselines, and then no baseline may follow it.
int recommended(cmdsyn_parse& p, CS& args) {
  int rc = cmdsyn__method_list(p, &args.recommended, 1, METHOD_MSG_BASELINE_REQUIRED);
  if (rc < 0) return rc;
  args.rec_default = cl_match(args.recommended.vec[0], "-def[ault]") ? 1 : 0;
  if (!args.rec_default) return 1;
  if (args.recommended.count > 1) return -cmdsyn__fail(p);
  args.recommended.count = 0;
  return 1;
}

}  // namespace

extern "C" {

int cmdsyn_mkstream(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKSTREAM);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  MS args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_MKSTREAM_ARGS_REVISION, area);
  if (!cmdsyn__install(p, mkstream_options)) return CMDSYN_ST_FAILED;
  int rc = cmdsyn__options(p, &args, mkstream_effects, &args.comment, nullptr, [&](int code) {
    switch (code) {
      case OPT_BASELINE:
        return cmdsyn__method_list(p, &args.baselines, 1, METHOD_MSG_BASELINE_REQUIRED);
      case OPT_AMODCOMP:
        return cmdsyn__method_list(p, &args.amodcomps, 2, METHOD_MSG_COMPONENT_REQUIRED);
      case OPT_POLICY:
        return cmdsyn__method_list(p, &args.policies, 3, METHOD_MSG_POLICY_REQUIRED);
      case OPT_NPOLICY:
        return cmdsyn__method_list(p, &args.npolicies, 4, METHOD_MSG_POLICY_REQUIRED);
      default:
        return 0;
    }
  });
  if (rc) return rc;
  if (args.target && !args.integration) return cmdsyn__fail_msg(p, MSG_TARGET_NOT_INTEGRATION);
  if (args.template_) {
    args.integration = 1;
    if (args.parent) return cmdsyn__fail_msg(p, MSG_PARENT_WITH_TEMPLATE);
    if (args.amodcomps.count) return cmdsyn__fail_msg(p, METHOD_MSG_INCORRECT_USAGE);
    if (!args.policies.count && !args.npolicies.count) {
      // This one refusal comes without the usage text.
      imsg_print(IMSG_ERROR, _cmdsyn_cmd_msg_table_adr(), MSG_NO_TEMPLATE_POLICY);
      return CMDSYN_ST_FAILED;
    }
    if ((rc = cmdsyn__no_more(p))) return rc;
    return sumcmd_mkstream(&args);
  }
  if (!args.parent) return cmdsyn__fail_msg(p, METHOD_MSG_PROJECT_REQUIRED);
  if (!cmdsyn__operands(p, &args.streams, &p.vec_cap[0])) return cmdsyn__fail(p);
  return sumcmd_mkstream(&args);
}

int cmdsyn_rmstream(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RMSTREAM);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  RS args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_RMSTREAM_ARGS_REVISION, area);
  if (!cmdsyn__install(p, rmstream_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, rmstream_effects, &args.comment)) return rc;
  if (args.template_) {
    if (int rc = cmdsyn__no_more(p)) return rc;
  } else if (int rc = cmdsyn__required_operands(p, &args.selectors, METHOD_MSG_STREAM_REQUIRED)) {
    return rc;
  }
  return sumcmd_rmstream(&args);
}

int cmdsyn_chstream(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_CHSTREAM);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  CS args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_CHSTREAM_ARGS_REVISION, area);
  if (!cmdsyn__install(p, chstream_options)) return CMDSYN_ST_FAILED;
  int rc = cmdsyn__options(p, &args, chstream_effects, &args.comment, nullptr, [&](int code) {
    switch (code) {
      case OPT_RECOMMENDED:
        return recommended(p, args);
      case OPT_AMODCOMP:
        return cmdsyn__method_list(p, &args.amodcomps, 2, METHOD_MSG_COMPONENT_REQUIRED);
      case OPT_DMODCOMP:
        return cmdsyn__method_list(p, &args.dmodcomps, 3, METHOD_MSG_COMPONENT_REQUIRED);
      case OPT_POLICY:
        return cmdsyn__method_list(p, &args.policies, 4, METHOD_MSG_POLICY_REQUIRED);
      case OPT_NPOLICY:
        return cmdsyn__method_list(p, &args.npolicies, 5, METHOD_MSG_POLICY_REQUIRED);
      default:
        return 0;
    }
  });
  if (rc) return rc;
  if (args.template_) {
    // The template form changes policies only.
    if (args.target || args.ntarget || args.generate || args.recommended.count ||
        args.rec_default || args.nrecommended || args.cview || args.amodcomps.count ||
        args.dmodcomps.count)
      return cmdsyn__fail_msg(p, METHOD_MSG_INCORRECT_USAGE);
    if ((rc = cmdsyn__no_more(p))) return rc;
    return sumcmd_chstream(&args);
  }
  if (!args.target && !args.ntarget && !args.generate && !args.policies.count &&
      !args.npolicies.count && !args.amodcomps.count && !args.recommended.count &&
      !args.dmodcomps.count && !args.rec_default && !args.nrecommended)
    return cmdsyn__fail_msg(p, METHOD_MSG_NO_CHANGE);
  if (args.cview) {
    if ((rc = cmdsyn__no_more(p))) return rc;
  } else if ((rc = cmdsyn__required_operands(p, &args.streams, METHOD_MSG_STREAM_REQUIRED))) {
    return rc;
  }
  return sumcmd_chstream(&args);
}

}  // extern "C"

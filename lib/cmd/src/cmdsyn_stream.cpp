// cmdsyn_stream.cpp - parsers of mkstream, rmstream and chstream, with
// their template forms.
#include "cmdsyn_method_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/sumcmd_args.h"
#include "tbs/log.h"

namespace {

enum {
  USAGE_MKSTREAM = 259,
  USAGE_CHSTREAM = 270,
  USAGE_RMSTREAM = 310,
  MSG_TARGET_NOT_INTEGRATION = 341,
  MSG_PARENT_WITH_TEMPLATE = 399,
  MSG_NO_TEMPLATE_POLICY = 409,
};

#define POLICY_ROWS(type, s1, s2)                                            \
  CMDSYN_NAMES("-pol[icy]", type, policies, s1, METHOD_MSG_POLICY_REQUIRED), \
      CMDSYN_NAMES("-npol[icy]", type, npolicies, s2, METHOD_MSG_POLICY_REQUIRED)
#define MODCOMP_ROW(name, type, field, slot) \
  CMDSYN_NAMES(name, type, field, slot, METHOD_MSG_COMPONENT_REQUIRED)

using MS = sumcmd_mkstream_args_t;
constexpr auto mkstream_options = cmdsyn__table({
    CMDSYN_VALUE("-in", MS, parent, METHOD_MSG_PROJECT_REQUIRED),
    CMDSYN_VALUE("-tar[get]", MS, target, CMDSYN_MSG_STRING_REQUIRED),
    CMDSYN_NAMES("-bas[eline]", MS, baselines, 1, METHOD_MSG_BASELINE_REQUIRED),
    MODCOMP_ROW("-amo[dcomp]", MS, amodcomps, 2),
    POLICY_ROWS(MS, 3, 4),
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-tem[plate]", MS, template_),
    CMDSYN_FLAG("-reado[nly]", MS, readonly),
    CMDSYN_FLAG("-int[egration]", MS, integration),
    CMDSYN_EXCL_END,
    CMDSYN_COMMENT_ROWS(MS, comment),
});

using RS = sumcmd_rmstream_args_t;
constexpr auto rmstream_options = cmdsyn__table({
    CMDSYN_FLAG("-f[orce]", RS, force),
    CMDSYN_FLAG("-tem[plate]", RS, template_),
    CMDSYN_COMMENT_ROWS(RS, comment),
});

// -recommended: its list and its "-default" form, read by the hook.
enum { OPT_RECOMMENDED = 349 };

using CS = sumcmd_chstream_args_t;
constexpr auto chstream_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_CALL("-rec[ommended]", OPT_RECOMMENDED),
    CMDSYN_FLAG("-nrec[ommended]", CS, nrecommended),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-tem[plate]", CS, template_),
    CMDSYN_EXCL_START,
    CMDSYN_VALUE("-tar[get]", CS, target, CMDSYN_MSG_STRING_REQUIRED),
    CMDSYN_FLAG("-ntar[get]", CS, ntarget),
    CMDSYN_EXCL_END,
    MODCOMP_ROW("-amo[dcomp]", CS, amodcomps, 2),
    MODCOMP_ROW("-dmo[dcomp]", CS, dmodcomps, 3),
    POLICY_ROWS(CS, 4, 5),
    CMDSYN_FLAG("-gen[erate]", CS, generate),
    CMDSYN_FLAG("-cvi[ew]", CS, cview),
    CMDSYN_COMMENT_ROWS(CS, comment),
});

// -recommended: a first value "-def[ault]" asks for the default
// baselines, and then no baseline may follow it.
int recommended(cmdsyn_parse& p, CS& args) {
  int rc = cmdsyn__list(p, &args.recommended, 1, CMDSYN_L_DROP_EMPTY | CMDSYN_L_NONEMPTY,
                        METHOD_MSG_BASELINE_REQUIRED);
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
  int rc = cmdsyn__options(p, &args, mkstream_options);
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
  if (int rc = cmdsyn__options(p, &args, rmstream_options)) return rc;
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
  int rc = cmdsyn__options(p, &args, chstream_options, [&](int code) {
    return code == OPT_RECOMMENDED ? recommended(p, args) : 0;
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

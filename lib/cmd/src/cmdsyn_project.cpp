// cmdsyn_project.cpp - parsers of mkproject, rmproject and chproject, with
// their template forms.
#include "cmdsyn_method_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/sumcmd_args.h"
#include "tbs/log.h"

namespace {

enum {
  OPT_AMODCOMP = 27,
  OPT_BLNAME = 46,
  OPT_PXMENABLE = 84,
  OPT_CONNECTION = 85,
  OPT_CVIEW = 92,
  OPT_DMODCOMP = 114,
  OPT_IN = 188,
  OPT_LOG = 212,
  OPT_MODCOMP = 231,
  OPT_MODEL = 232,
  OPT_NPXMENABLE = 251,
  OPT_POLICY = 315,
  OPT_NPOLICY = 316,
  OPT_SPOLICY = 317,
  OPT_REBASE_LEVEL = 343,
  OPT_RESUME = 361,
  OPT_SUSPEND = 412,
  OPT_TO = 424,
  OPT_TEMPLATE = 478,
  OPT_CUSTOM = 479,
};

enum {
  USAGE_MKPROJECT = 258,
  USAGE_CHPROJECT = 269,
  USAGE_RMPROJECT = 308,
  MSG_FOLDER_WITH_TEMPLATE = 395,
  MSG_TEMPLATE_SETTING = 396,
};

const cmdsyn_flag_entry_t mkproject_options[] = {
    {"-in", OPT_IN, 0},
    {"-pxm[enable]", OPT_PXMENABLE, 0},
    {"-con[nection]", OPT_CONNECTION, 0},
    {"-mod[comp]", OPT_MODCOMP, 0},
    {"-pol[icy]", OPT_POLICY, 0},
    {"-npol[icy]", OPT_NPOLICY, 0},
    {"-spol[icy]", OPT_SPOLICY, 0},
    {"-model", OPT_MODEL, 0},
    {"-bln[ame_template]", OPT_BLNAME, 0},
    {"-tem[plate]", OPT_TEMPLATE, 0},
    {"-cus[tom]", OPT_CUSTOM, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t rmproject_options[] = {
    {"-f[orce]", CMDSYN_OPT_FORCE, 0},
    CMDSYN_COMMENT_ROWS,
    {"-tem[plate]", OPT_TEMPLATE, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t chproject_options[] = {
    {"-to", OPT_TO, 0},
    {"-amo[dcomp]", OPT_AMODCOMP, 0},
    {"-dmo[dcomp]", OPT_DMODCOMP, 0},
    {"-reb[ase_level]", OPT_REBASE_LEVEL, 0},
    {"-pol[icy]", OPT_POLICY, 0},
    {"-npol[icy]", OPT_NPOLICY, 0},
    {"-spol[icy]", OPT_SPOLICY, 0},
    {"-tem[plate]", OPT_TEMPLATE, 0},
    {"-cus[tom]", OPT_CUSTOM, 0},
    {"-con[nection]", OPT_CONNECTION, 0},
    CMDSYN_EXCL_START,
    {"-pxm[enable]", OPT_PXMENABLE, 0},
    {"-npx[menable]", OPT_NPXMENABLE, 0},
    CMDSYN_EXCL_END,
    {"-bln[ame_template]", OPT_BLNAME, 0},
    {"-f[orce]", CMDSYN_OPT_FORCE, 0},
    CMDSYN_EXCL_START,
    {"-sus[pend]", OPT_SUSPEND, 0},
    {"-res[ume]", OPT_RESUME, 0},
    CMDSYN_EXCL_END,
    {"-vie[w]", CMDSYN_OPT_VIEW, 0},
    {"-log", OPT_LOG, 0},
    {"-cvi[ew]", OPT_CVIEW, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

using MP = sumcmd_mkproject_args_t;
const cmdsyn_effect mkproject_effects[] = {
    CMDSYN_VALUE(OPT_IN, MP, folder, CMDSYN_MSG_STRING_REQUIRED),
    CMDSYN_VALUE(OPT_PXMENABLE, MP, pxm_database, CMDSYN_MSG_STRING_REQUIRED),
    CMDSYN_VALUE(OPT_CONNECTION, MP, connection, CMDSYN_MSG_STRING_REQUIRED),
    CMDSYN_VALUE(OPT_MODEL, MP, model, CMDSYN_MSG_STRING_REQUIRED),
    CMDSYN_FLAG(OPT_TEMPLATE, MP, template_),
    CMDSYN_VALUE(OPT_CUSTOM, MP, custom, CMDSYN_MSG_STRING_REQUIRED),
};

using RP = sumcmd_rmproject_args_t;
const cmdsyn_effect rmproject_effects[] = {
    CMDSYN_FLAG(CMDSYN_OPT_FORCE, RP, force),
    CMDSYN_FLAG(OPT_TEMPLATE, RP, template_),
};

using CP = sumcmd_chproject_args_t;
const cmdsyn_effect chproject_effects[] = {
    CMDSYN_VALUE(OPT_TO, CP, to, METHOD_MSG_FOLDER_REQUIRED),
    CMDSYN_VALUE(OPT_REBASE_LEVEL, CP, rebase_level, METHOD_MSG_PLEVEL_REQUIRED),
    CMDSYN_FLAG(OPT_TEMPLATE, CP, template_),
    CMDSYN_VALUE(OPT_CUSTOM, CP, custom, CMDSYN_MSG_STRING_REQUIRED),
    CMDSYN_FLAG(OPT_NPXMENABLE, CP, pxm_disable),
    CMDSYN_FLAG(CMDSYN_OPT_FORCE, CP, force),
    CMDSYN_FLAG(OPT_SUSPEND, CP, suspend),
    CMDSYN_FLAG(OPT_RESUME, CP, resume),
    CMDSYN_VALUE(CMDSYN_OPT_VIEW, CP, view, METHOD_MSG_VIEW_TAG),
    CMDSYN_VALUE(OPT_LOG, CP, log, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_FLAG(OPT_CVIEW, CP, cview),
};

}  // namespace

extern "C" {

int cmdsyn_mkproject(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKPROJECT);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  MP args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_MKPROJECT_ARGS_REVISION, area);
  if (!cmdsyn__install(p, mkproject_options)) return CMDSYN_ST_FAILED;
  int rc = cmdsyn__options(p, &args, mkproject_effects, &args.comment, nullptr, [&](int code) {
    switch (code) {
      case OPT_MODCOMP:
        return cmdsyn__method_list(p, &args.modcomps, 1, METHOD_MSG_COMPONENT_REQUIRED);
      case OPT_POLICY:
        return cmdsyn__method_list(p, &args.policies, 2, METHOD_MSG_POLICY_REQUIRED);
      case OPT_NPOLICY:
        return cmdsyn__method_list(p, &args.npolicies, 3, METHOD_MSG_POLICY_REQUIRED);
      case OPT_SPOLICY:
        return cmdsyn__method_list(p, &args.spolicies, 4, METHOD_MSG_POLICY_REQUIRED);
      case OPT_BLNAME:
        return cmdsyn__method_list(p, &args.blname, 5, METHOD_MSG_BLNAME_REQUIRED);
      default:
        return 0;
    }
  });
  if (rc) return rc;
  if (args.template_) {
    if (args.folder) return cmdsyn__fail_msg(p, MSG_FOLDER_WITH_TEMPLATE);
    if (!args.modcomps.count && !args.policies.count && !args.npolicies.count &&
        !args.spolicies.count && !args.blname.count)
      return cmdsyn__fail_msg(p, MSG_TEMPLATE_SETTING);
    if ((rc = cmdsyn__no_more(p))) return rc;
    return sumcmd_mkproject(&args);
  }
  if (!args.folder) return cmdsyn__fail_msg(p, METHOD_MSG_FOLDER_REQUIRED);
  // A custom file belongs to the template form alone; no usage follows.
  if (args.custom) return cmdsyn__tbs_alone(TBS_MSG_EXTRA_ARG, "-custom");
  if (!cmdsyn__operands(p, &args.projects, &p.vec_cap[0])) return cmdsyn__fail(p);
  return sumcmd_mkproject(&args);
}

int cmdsyn_rmproject(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RMPROJECT);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  RP args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_RMPROJECT_ARGS_REVISION, area);
  if (!cmdsyn__install(p, rmproject_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, rmproject_effects, &args.comment)) return rc;
  if (args.template_) {
    if (int rc = cmdsyn__no_more(p)) return rc;
  } else if (int rc = cmdsyn__required_operands(p, &args.selectors, METHOD_MSG_PROJECT_REQUIRED)) {
    return rc;
  }
  return sumcmd_rmproject(&args);
}

int cmdsyn_chproject(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_CHPROJECT);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  CP args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_CHPROJECT_ARGS_REVISION, area);
  if (!cmdsyn__install(p, chproject_options)) return CMDSYN_ST_FAILED;
  int rc = cmdsyn__options(p, &args, chproject_effects, &args.comment, nullptr, [&](int code) {
    switch (code) {
      case OPT_AMODCOMP:
        return cmdsyn__method_list(p, &args.amodcomps, 1, METHOD_MSG_COMPONENT_REQUIRED);
      case OPT_DMODCOMP:
        return cmdsyn__method_list(p, &args.dmodcomps, 2, METHOD_MSG_COMPONENT_REQUIRED);
      case OPT_POLICY:
        return cmdsyn__method_list(p, &args.policies, 3, METHOD_MSG_POLICY_REQUIRED);
      case OPT_NPOLICY:
        return cmdsyn__method_list(p, &args.npolicies, 4, METHOD_MSG_POLICY_REQUIRED);
      case OPT_SPOLICY:
        return cmdsyn__method_list(p, &args.spolicies, 5, METHOD_MSG_POLICY_REQUIRED);
      case OPT_BLNAME:
        return cmdsyn__method_list(p, &args.blname, 6, METHOD_MSG_BLNAME_REQUIRED);
      case OPT_PXMENABLE:
        args.pxm_enable = 1;
        cmdsyn__value(p, &args.pxm_database, CMDSYN_MSG_STRING_REQUIRED);
        return 1;
      case OPT_CONNECTION:
        args.pxm_enable = 1;
        cmdsyn__value(p, &args.connection, CMDSYN_MSG_STRING_REQUIRED);
        return 1;
      default:
        return 0;
    }
  });
  if (rc) return rc;
  const bool lists = args.amodcomps.count || args.dmodcomps.count || args.policies.count ||
                     args.npolicies.count || args.spolicies.count || args.blname.count;
  if (!args.template_ && !args.to && !args.rebase_level && !args.pxm_enable && !args.pxm_disable &&
      !lists)
    return cmdsyn__fail_msg(p, METHOD_MSG_NO_CHANGE);
  if (args.template_) {
    if (args.cview) return cmdsyn__fail_msg(p, METHOD_MSG_INCORRECT_USAGE);
    if (!lists && !args.custom) return cmdsyn__fail_msg(p, METHOD_MSG_NO_CHANGE);
  }
  // Suspending and resuming belong to the tracker connection.
  if (!args.pxm_enable && (args.suspend || args.resume))
    return cmdsyn__fail_msg(p, METHOD_MSG_NO_CHANGE);
  if (args.template_ || args.cview) {
    if ((rc = cmdsyn__no_more(p))) return rc;
  } else if ((rc = cmdsyn__required_operands(p, &args.projects, METHOD_MSG_PROJECT_REQUIRED))) {
    return rc;
  }
  if (args.template_ && (args.to || args.rebase_level))
    return cmdsyn__fail_msg(p, METHOD_MSG_INCORRECT_USAGE);
  return sumcmd_chproject(&args);
}

}  // extern "C"

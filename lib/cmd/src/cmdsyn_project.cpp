// cmdsyn_project.cpp - parsers of mkproject, rmproject and chproject, with
// their template forms.
#include "cmdsyn_method_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/sumcmd_args.h"
#include "tbs/log.h"

namespace {

enum {
  USAGE_MKPROJECT = 258,
  USAGE_CHPROJECT = 269,
  USAGE_RMPROJECT = 308,
  MSG_FOLDER_WITH_TEMPLATE = 395,
  MSG_TEMPLATE_SETTING = 396,
};

#define POLICY_ROWS(type, s1, s2, s3)                                              \
  CMDSYN_NAMES("-pol[icy]", type, policies, s1, METHOD_MSG_POLICY_REQUIRED),       \
      CMDSYN_NAMES("-npol[icy]", type, npolicies, s2, METHOD_MSG_POLICY_REQUIRED), \
      CMDSYN_NAMES("-spol[icy]", type, spolicies, s3, METHOD_MSG_POLICY_REQUIRED)
#define BLNAME_ROW(type, slot) \
  CMDSYN_NAMES("-bln[ame_template]", type, blname, slot, METHOD_MSG_BLNAME_REQUIRED)

using MP = sumcmd_mkproject_args_t;
constexpr auto mkproject_options = cmdsyn__table({
    CMDSYN_VALUE("-in", MP, folder, CMDSYN_MSG_STRING_REQUIRED),
    CMDSYN_VALUE("-pxm[enable]", MP, pxm_database, CMDSYN_MSG_STRING_REQUIRED),
    CMDSYN_VALUE("-con[nection]", MP, connection, CMDSYN_MSG_STRING_REQUIRED),
    CMDSYN_NAMES("-mod[comp]", MP, modcomps, 1, METHOD_MSG_COMPONENT_REQUIRED),
    POLICY_ROWS(MP, 2, 3, 4),
    CMDSYN_VALUE("-model", MP, model, CMDSYN_MSG_STRING_REQUIRED),
    BLNAME_ROW(MP, 5),
    CMDSYN_FLAG("-tem[plate]", MP, template_),
    CMDSYN_VALUE("-cus[tom]", MP, custom, CMDSYN_MSG_STRING_REQUIRED),
    CMDSYN_COMMENT_ROWS(MP, comment),
});

using RP = sumcmd_rmproject_args_t;
constexpr auto rmproject_options = cmdsyn__table({
    CMDSYN_FLAG("-f[orce]", RP, force),
    CMDSYN_COMMENT_ROWS(RP, comment),
    CMDSYN_FLAG("-tem[plate]", RP, template_),
});

using CP = sumcmd_chproject_args_t;
constexpr auto chproject_options = cmdsyn__table({
    CMDSYN_VALUE("-to", CP, to, METHOD_MSG_FOLDER_REQUIRED),
    CMDSYN_NAMES("-amo[dcomp]", CP, amodcomps, 1, METHOD_MSG_COMPONENT_REQUIRED),
    CMDSYN_NAMES("-dmo[dcomp]", CP, dmodcomps, 2, METHOD_MSG_COMPONENT_REQUIRED),
    CMDSYN_VALUE("-reb[ase_level]", CP, rebase_level, METHOD_MSG_PLEVEL_REQUIRED),
    POLICY_ROWS(CP, 3, 4, 5),
    CMDSYN_FLAG("-tem[plate]", CP, template_),
    CMDSYN_VALUE("-cus[tom]", CP, custom, CMDSYN_MSG_STRING_REQUIRED),
    CMDSYN_VALUE("-con[nection]", CP, connection, CMDSYN_MSG_STRING_REQUIRED)
        .also(offsetof(CP, pxm_enable), 1),
    CMDSYN_EXCL_START,
    CMDSYN_VALUE("-pxm[enable]", CP, pxm_database, CMDSYN_MSG_STRING_REQUIRED)
        .also(offsetof(CP, pxm_enable), 1),
    CMDSYN_FLAG("-npx[menable]", CP, pxm_disable),
    CMDSYN_EXCL_END,
    BLNAME_ROW(CP, 6),
    CMDSYN_FLAG("-f[orce]", CP, force),
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-sus[pend]", CP, suspend),
    CMDSYN_FLAG("-res[ume]", CP, resume),
    CMDSYN_EXCL_END,
    CMDSYN_VALUE("-vie[w]", CP, view, METHOD_MSG_VIEW_TAG),
    CMDSYN_VALUE("-log", CP, log, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_FLAG("-cvi[ew]", CP, cview),
    CMDSYN_COMMENT_ROWS(CP, comment),
});

}  // namespace

extern "C" {

int cmdsyn_mkproject(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKPROJECT);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  MP args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_MKPROJECT_ARGS_REVISION, area);
  int rc = cmdsyn__options(p, &args, mkproject_options);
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
  if (int rc = cmdsyn__options(p, &args, rmproject_options)) return rc;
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
  int rc = cmdsyn__options(p, &args, chproject_options);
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

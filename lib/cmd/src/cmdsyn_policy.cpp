// cmdsyn_policy.cpp - parsers of the security-policy and role-map
// commands.  Policies and role maps are listed like types: lspolicy and
// lsrolemap fill the type-listing record and call cmd_lstype.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_meta_args.h"
#include "tbs/log.h"

#include <cstring>

namespace {

enum { OPT_SHARED = 391 };

enum {
  USAGE_MKROLEMAP = 368,
  USAGE_LSPOLICY = 372,
  USAGE_LSROLEMAP = 373,
  USAGE_RMPOLICY = 374,
  USAGE_RMROLEMAP = 375,
  USAGE_CHPOLICY = 383,
  USAGE_CHROLEMAP = 384,
  USAGE_MKPOLICY = 385,
  USAGE_CPPOLICY = 400,
  USAGE_CPROLEMAP = 404,
  MSG_TYPE_REQUIRED = 17,
  MSG_VOB_REQUIRED = 83,
  MSG_POLICY_REQUIRED = 369,
  MSG_ROLEMAP_REQUIRED = 370,
  MSG_APPLY_POLICY_REQUIRED = 377,
  MSG_KIND_REQUIRED = 378,
  MSG_ROLE_REQUIRED = 386,
  MSG_PRINCIPAL_REQUIRED = 387,
  MSG_PERMISSION_REQUIRED = 389,
  MSG_ONE_OF_THREE = 390,
  MSG_PRINCIPAL_MISSING = 391,
  MSG_ONE_OF_TWO = 406,
  MSG_ROLEMAP_VALIDATE_ALONE = 410,
  MSG_POLICY_VALIDATE_ALONE = 412,
  MSG_OUT_SINGLE = 416,
  MSG_PERMISSION_WITH = 418,
  MSG_EXISTING_ROLEMAP = 419,
  MSG_NEW_ROLEMAP = 420,
  MSG_EXISTING_POLICY = 421,
  MSG_NEW_POLICY = 422,
};

// The repository library's names of the policy and role-map object kinds.
constexpr const char* kPolicyKind = "policy";
constexpr const char* kRolemapKind = "rolemap";

using MP = cmd_mkpolicy_args_t;
constexpr auto mkpolicy_options = cmdsyn__table({
    CMDSYN_FLAG("-rep[lace]", MP, replace),
    CMDSYN_VALUE("-set", MP, file, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_VALUE("-rolem[ap]", MP, rolemap, MSG_ROLEMAP_REQUIRED),
    CMDSYN_COMMENT_ROWS(MP, comment),
});

constexpr auto rmpolicy_options = cmdsyn__table({
    CMDSYN_COMMENT_ROWS(cmd_rmpolicy_args_t, comment),
});

constexpr auto rmrolemap_options = cmdsyn__table({
    CMDSYN_COMMENT_ROWS(cmd_rmrolemap_args_t, comment),
});

// A principals or kinds list: emptied, then the values up to the first
// empty one; a missing value ends the parse at once.
#define PRINCIPALS(name, type, field) \
  CMDSYN_VALUES(name, type, principals, 1, MSG_PRINCIPAL_REQUIRED).also(offsetof(type, field), 1)

using CP = cmd_chpolicy_args_t;
constexpr auto chpolicy_options = cmdsyn__table({
    CMDSYN_VALUES("-kin[d]", CP, kinds, 2, MSG_KIND_REQUIRED),
    CMDSYN_EXCL_START,
    PRINCIPALS("-add", CP, add),
    PRINCIPALS("-rem[ove]", CP, remove),
    PRINCIPALS("-modify", CP, modify),
    CMDSYN_EXCL_END,
    CMDSYN_VALUE("-per[mission]", CP, permission, MSG_PERMISSION_REQUIRED),
    CMDSYN_FLAG("-val[idate_pools]", CP, validate_pools),
    CMDSYN_COMMENT_ROWS(CP, comment),
});

using CY = cmd_cppolicy_args_t;
constexpr auto cppolicy_options = cmdsyn__table({
    CMDSYN_FLAG("-rep[lace]", CY, replace),
    CMDSYN_VALUE("-rolem[ap]", CY, rolemap, MSG_ROLEMAP_REQUIRED),
    CMDSYN_COMMENT_ROWS(CY, comment),
});

// "-sha[red]" has a row but no action: it takes the internal-error exit.
using MR = cmd_mkrolemap_args_t;
constexpr auto mkrolemap_options = cmdsyn__table({
    CMDSYN_FLAG("-rep[lace]", MR, replace),
    CMDSYN_VALUE("-set", MR, file, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_VALUE("-pol[icy]", MR, policy, MSG_POLICY_REQUIRED),
    CMDSYN_VALUE("-rolem[ap]", MR, rolemap, MSG_ROLEMAP_REQUIRED),
    CMDSYN_CALL("-sha[red]", OPT_SHARED),
    CMDSYN_COMMENT_ROWS(MR, comment),
});

using CR = cmd_chrolemap_args_t;
constexpr auto chrolemap_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    PRINCIPALS("-add", CR, add),
    PRINCIPALS("-rem[ove]", CR, remove),
    CMDSYN_EXCL_END,
    CMDSYN_VALUE("-rol[e_name]", CR, role, MSG_ROLE_REQUIRED),
    CMDSYN_FLAG("-val[idate_pools]", CR, validate_pools),
    CMDSYN_COMMENT_ROWS(CR, comment),
});

using LT = cmd_lstype_args_t;
#define LISTING_FORM_ROWS                                                                         \
  CMDSYN_EXCL_START, CMDSYN_LONG(LT, format), CMDSYN_SHORT(LT, format), CMDSYN_FMT(LT, format),   \
      CMDSYN_FLAG("-nos[tatus]", LT, nostatus).also(offsetof(LT, format.form), CMD_FORMAT_SHORT), \
      CMDSYN_VALUE("-out", LT, out, CMDSYN_MSG_PNAME_REQUIRED), CMDSYN_EXCL_END
#define LISTING_WHO_ROWS                                                                  \
  CMDSYN_EXCL_START, CMDSYN_VALUE("-princ[ipal]", LT, principal, MSG_PRINCIPAL_REQUIRED), \
      CMDSYN_FLAG("-me", LT, me), CMDSYN_EXCL_END

constexpr auto lspolicy_options = cmdsyn__table({
    CMDSYN_FLAG("-obs[olete]", LT, obsolete),
    LISTING_FORM_ROWS,
    LISTING_WHO_ROWS,
    CMDSYN_VALUE("-inv[ob]", LT, invob, MSG_VOB_REQUIRED),
    CMDSYN_FLAG("-unso[rted]", LT, unsorted),
});

constexpr auto lsrolemap_options = cmdsyn__table({
    CMDSYN_FLAG("-obs[olete]", LT, obsolete),
    LISTING_FORM_ROWS,
    CMDSYN_VALUE("-inv[ob]", LT, invob, MSG_VOB_REQUIRED),
    CMDSYN_FLAG("-unso[rted]", LT, unsorted),
    LISTING_WHO_ROWS,
});

// The two operands of cppolicy and cprolemap, then nothing more.
int copy_operands(cmdsyn_parse& p, cmd_cppolicy_args_t& args, int missing_existing,
                  int missing_new) {
  cmdsyn__operand(p, &args.existing, missing_existing);
  cmdsyn__operand(p, &args.new_name, missing_new);
  if (int rc = cmdsyn__no_more(p)) return rc;
  return p.error ? cmdsyn__fail(p) : 0;
}

int copy(clp_hdl_t* hdl, stg_area_t area, unsigned help, int usage, int missing_existing,
         int missing_new, int (*command)(cmd_cppolicy_args_t*)) {
  cmdsyn_parse p(hdl, area, usage);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_cppolicy_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_CPPOLICY_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, cppolicy_options)) return rc;
  if (int rc = copy_operands(p, args, missing_existing, missing_new)) return rc;
  return command(&args);
}

// The listing of policies or role maps.  Each operand without a colon is
// rewritten as "<kind>:<operand>", held in the call's area at its exact
// length, so neither their number nor their length is limited.
int listing(clp_hdl_t* hdl, stg_area_t area, unsigned help, int usage, cmdsyn_rows table,
            const char* kind) {
  cmdsyn_parse p(hdl, area, usage);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  LT args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LSTYPE_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, table)) return rc;
  const size_t kind_len = std::strlen(kind);
  for (char* item; (item = cmdsyn__next_arg(p));) {
    char* selector = item;
    if (!std::strchr(item, ':')) {
      size_t n = std::strlen(item);
      selector = static_cast<char*>(stg_alloc(p.area, kind_len + 1 + n + 1));
      if (!selector) return cmdsyn__fail_tbs(p, TBS_MSG_NO_MEMORY);
      std::memcpy(selector, kind, kind_len);
      selector[kind_len] = ':';
      std::memcpy(selector + kind_len + 1, item, n + 1);
    }
    if (!cmdsyn__vec_add(p, &args.selectors, &p.vec_cap[0], selector))
      return cmdsyn__fail_tbs(p, TBS_MSG_NO_MEMORY);
  }
  if (args.selectors.count == 0) args.kind = const_cast<char*>(kind);
  if (args.out && args.selectors.count != 1) return cmdsyn__fail_msg(p, MSG_OUT_SINGLE);
  return cmd_lstype(&args);
}

}  // namespace

extern "C" {

int cmdsyn_mkpolicy(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKPOLICY);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  MP args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MKPOLICY_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, mkpolicy_options)) return rc;
  if (int rc = cmdsyn__required_operands(p, &args.policies, MSG_POLICY_REQUIRED)) return rc;
  return cmd_mkpolicy(&args);
}

int cmdsyn_rmpolicy(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RMPOLICY);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_rmpolicy_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RMPOLICY_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, rmpolicy_options)) return rc;
  if (int rc = cmdsyn__required_operands(p, &args.policies, MSG_POLICY_REQUIRED)) return rc;
  return cmd_rmpolicy(&args);
}

int cmdsyn_chpolicy(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_CHPOLICY);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  CP args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_CHPOLICY_ARGS_REVISION, area);
  int rc = cmdsyn__options(p, &args, chpolicy_options);
  if (rc) return rc;
  if (args.validate_pools) {
    if (args.kinds.count || args.add || args.remove || args.modify || args.principals.count ||
        args.comment.mode)
      return cmdsyn__fail_msg(p, MSG_POLICY_VALIDATE_ALONE);
  } else {
    if (!args.add && !args.remove && !args.modify) return cmdsyn__fail_msg(p, MSG_ONE_OF_THREE);
    if ((args.add || args.modify) && (!args.permission || !*args.permission))
      return cmdsyn__fail_msg(p, MSG_PERMISSION_WITH);
    if (args.kinds.count == 0) return cmdsyn__fail_msg(p, MSG_KIND_REQUIRED);
    if (args.principals.count == 0) return cmdsyn__fail_msg(p, MSG_PRINCIPAL_MISSING);
  }
  if ((rc = cmdsyn__required_operands(p, &args.policies, MSG_POLICY_REQUIRED))) return rc;
  return cmd_chpolicy(&args);
}

int cmdsyn_cppolicy(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  return copy(hdl, area, help, USAGE_CPPOLICY, MSG_EXISTING_POLICY, MSG_NEW_POLICY, cmd_cppolicy);
}

int cmdsyn_cprolemap(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  return copy(hdl, area, help, USAGE_CPROLEMAP, MSG_EXISTING_ROLEMAP, MSG_NEW_ROLEMAP,
              cmd_cprolemap);
}

int cmdsyn_mkrolemap(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKROLEMAP);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  MR args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MKROLEMAP_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, mkrolemap_options)) return rc;
  if (!args.policy && !args.replace) return cmdsyn__fail_msg(p, MSG_APPLY_POLICY_REQUIRED);
  if (int rc = cmdsyn__required_operands(p, &args.rolemaps, MSG_ROLEMAP_REQUIRED)) return rc;
  return cmd_mkrolemap(&args);
}

int cmdsyn_rmrolemap(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RMROLEMAP);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_rmrolemap_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RMROLEMAP_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, rmrolemap_options)) return rc;
  if (int rc = cmdsyn__required_operands(p, &args.rolemaps, MSG_TYPE_REQUIRED)) return rc;
  return cmd_rmrolemap(&args);
}

int cmdsyn_chrolemap(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_CHROLEMAP);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  CR args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_CHROLEMAP_ARGS_REVISION, area);
  int rc = cmdsyn__options(p, &args, chrolemap_options);
  if (rc) return rc;
  if (args.validate_pools) {
    if ((args.role && *args.role) || args.principals.count || args.add || args.remove ||
        args.comment.mode)
      return cmdsyn__fail_msg(p, MSG_ROLEMAP_VALIDATE_ALONE);
  } else {
    if (!args.role || !*args.role) return cmdsyn__fail_msg(p, MSG_ROLE_REQUIRED);
    if (!args.add && !args.remove) return cmdsyn__fail_msg(p, MSG_ONE_OF_TWO);
    if (args.principals.count == 0) return cmdsyn__fail_msg(p, MSG_PRINCIPAL_REQUIRED);
  }
  if ((rc = cmdsyn__required_operands(p, &args.rolemaps, MSG_ROLEMAP_REQUIRED))) return rc;
  return cmd_chrolemap(&args);
}

int cmdsyn_lspolicy(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  return listing(hdl, area, help, USAGE_LSPOLICY, lspolicy_options, kPolicyKind);
}

int cmdsyn_lsrolemap(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  return listing(hdl, area, help, USAGE_LSROLEMAP, lsrolemap_options, kRolemapKind);
}

}  // extern "C"

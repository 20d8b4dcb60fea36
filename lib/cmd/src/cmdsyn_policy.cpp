// cmdsyn_policy.cpp - parsers of the security-policy and role-map
// commands.  Policies and role maps are listed like types: lspolicy and
// lsrolemap fill the type-listing record and call cmd_lstype.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_meta_args.h"
#include "tbs/log.h"

#include <cstring>

namespace {

enum {
  OPT_ADD = 10,
  OPT_INVOB = 195,
  OPT_KIND = 200,
  OPT_ME = 219,
  OPT_MODIFY = 234,
  OPT_NOSTATUS = 247,
  OPT_OBSOLETE = 284,
  OPT_PERMISSION = 303,
  OPT_PRINCIPAL = 308,
  OPT_POLICY = 315,
  OPT_REMOVE = 353,
  OPT_REPLACE = 356,
  OPT_ROLE_NAME = 372,
  OPT_ROLEMAP = 373,
  OPT_SET = 384,
  OPT_SHARED = 391,
  OPT_UNSORTED = 443,
  OPT_VALIDATE_POOLS = 448,
};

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

const cmdsyn_flag_entry_t mkpolicy_options[] = {
    {"-rep[lace]", OPT_REPLACE, 0},
    {"-set", OPT_SET, 0},
    {"-rolem[ap]", OPT_ROLEMAP, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t comment_only_options[] = {
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t chpolicy_options[] = {
    {"-kin[d]", OPT_KIND, 0},
    CMDSYN_EXCL_START,
    {"-add", OPT_ADD, 0},
    {"-rem[ove]", OPT_REMOVE, 0},
    {"-modify", OPT_MODIFY, 0},
    CMDSYN_EXCL_END,
    {"-per[mission]", OPT_PERMISSION, 0},
    {"-val[idate_pools]", OPT_VALIDATE_POOLS, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t cppolicy_options[] = {
    {"-rep[lace]", OPT_REPLACE, 0},
    {"-rolem[ap]", OPT_ROLEMAP, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t mkrolemap_options[] = {
    {"-rep[lace]", OPT_REPLACE, 0},
    {"-set", OPT_SET, 0},
    {"-pol[icy]", OPT_POLICY, 0},
    {"-rolem[ap]", OPT_ROLEMAP, 0},
    {"-sha[red]", OPT_SHARED, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t chrolemap_options[] = {
    CMDSYN_EXCL_START,
    {"-add", OPT_ADD, 0},
    {"-rem[ove]", OPT_REMOVE, 0},
    CMDSYN_EXCL_END,
    {"-rol[e_name]", OPT_ROLE_NAME, 0},
    {"-val[idate_pools]", OPT_VALIDATE_POOLS, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

#define LISTING_FORM_ROWS                                                                         \
  CMDSYN_EXCL_START, {"-l[ong]", CMDSYN_OPT_LONG, 0}, {"-s[hort]", CMDSYN_OPT_SHORT, 0},          \
      {"-fmt", CMDSYN_OPT_FMT, 0}, {"-nos[tatus]", OPT_NOSTATUS, 0}, {"-out", CMDSYN_OPT_OUT, 0}, \
      CMDSYN_EXCL_END
#define LISTING_WHO_ROWS \
  CMDSYN_EXCL_START, {"-princ[ipal]", OPT_PRINCIPAL, 0}, {"-me", OPT_ME, 0}, CMDSYN_EXCL_END

const cmdsyn_flag_entry_t lspolicy_options[] = {
    {"-obs[olete]", OPT_OBSOLETE, 0},
    LISTING_FORM_ROWS,
    LISTING_WHO_ROWS,
    {"-inv[ob]", OPT_INVOB, 0},
    {"-unso[rted]", OPT_UNSORTED, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t lsrolemap_options[] = {
    {"-obs[olete]", OPT_OBSOLETE, 0}, LISTING_FORM_ROWS, {"-inv[ob]", OPT_INVOB, 0},
    {"-unso[rted]", OPT_UNSORTED, 0}, LISTING_WHO_ROWS,  CMDSYN_END_ROW,
};

const cmdsyn_effect mkpolicy_effects[] = {
    CMDSYN_FLAG(OPT_REPLACE, cmd_mkpolicy_args_t, replace),
    CMDSYN_VALUE(OPT_SET, cmd_mkpolicy_args_t, file, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_VALUE(OPT_ROLEMAP, cmd_mkpolicy_args_t, rolemap, MSG_ROLEMAP_REQUIRED),
};

const cmdsyn_effect chpolicy_effects[] = {
    CMDSYN_VALUE(OPT_PERMISSION, cmd_chpolicy_args_t, permission, MSG_PERMISSION_REQUIRED),
    CMDSYN_FLAG(OPT_VALIDATE_POOLS, cmd_chpolicy_args_t, validate_pools),
};

const cmdsyn_effect cppolicy_effects[] = {
    CMDSYN_FLAG(OPT_REPLACE, cmd_cppolicy_args_t, replace),
    CMDSYN_VALUE(OPT_ROLEMAP, cmd_cppolicy_args_t, rolemap, MSG_ROLEMAP_REQUIRED),
};

const cmdsyn_effect mkrolemap_effects[] = {
    CMDSYN_FLAG(OPT_REPLACE, cmd_mkrolemap_args_t, replace),
    CMDSYN_VALUE(OPT_SET, cmd_mkrolemap_args_t, file, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_VALUE(OPT_POLICY, cmd_mkrolemap_args_t, policy, MSG_POLICY_REQUIRED),
    CMDSYN_VALUE(OPT_ROLEMAP, cmd_mkrolemap_args_t, rolemap, MSG_ROLEMAP_REQUIRED),
};

const cmdsyn_effect chrolemap_effects[] = {
    CMDSYN_VALUE(OPT_ROLE_NAME, cmd_chrolemap_args_t, role, MSG_ROLE_REQUIRED),
    CMDSYN_FLAG(OPT_VALIDATE_POOLS, cmd_chrolemap_args_t, validate_pools),
};

const cmdsyn_effect listing_effects[] = {
    CMDSYN_FLAG(OPT_OBSOLETE, cmd_lstype_args_t, obsolete),
    CMDSYN_VALUE(CMDSYN_OPT_OUT, cmd_lstype_args_t, out, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_VALUE(OPT_PRINCIPAL, cmd_lstype_args_t, principal, MSG_PRINCIPAL_REQUIRED),
    CMDSYN_FLAG(OPT_ME, cmd_lstype_args_t, me),
    CMDSYN_VALUE(OPT_INVOB, cmd_lstype_args_t, invob, MSG_VOB_REQUIRED),
    CMDSYN_FLAG(OPT_UNSORTED, cmd_lstype_args_t, unsorted),
};

// A principals or kinds list: emptied, then the values up to the first
// empty one.  Without any value: the message and the error exit at once
// (the negated status for the option loop); otherwise 1.
int values(cmdsyn_parse& p, cmd_str_vec_t* vec, int cap, int missing) {
  vec->count = 0;
  char* value = nullptr;
  if (clp_get_next_subarg(p.hdl, &value) != CLP_OK || !value) return -cmdsyn__fail_msg(p, missing);
  while (value && *value) {
    if (!cmdsyn__vec_add(p, vec, &p.vec_cap[cap], value))
      return -cmdsyn__fail_tbs(p, TBS_MSG_NO_MEMORY);
    if (clp_get_next_subarg(p.hdl, &value) != CLP_OK) break;
  }
  return 1;
}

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
  if (!cmdsyn__install(p, cppolicy_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, cppolicy_effects, &args.comment)) return rc;
  if (int rc = copy_operands(p, args, missing_existing, missing_new)) return rc;
  return command(&args);
}

// The listing of policies or role maps.  Each operand without a colon is
// rewritten as "<kind>:<operand>", held in the call's area at its exact
// length, so neither their number nor their length is limited.
int listing(clp_hdl_t* hdl, stg_area_t area, unsigned help, int usage,
            const cmdsyn_flag_entry_t* table, const char* kind) {
  cmdsyn_parse p(hdl, area, usage);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_lstype_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LSTYPE_ARGS_REVISION, area);
  if (!cmdsyn__install(p, table)) return CMDSYN_ST_FAILED;
  int rc = cmdsyn__options(p, &args, listing_effects, nullptr, &args.format, [&](int code) {
    if (code != OPT_NOSTATUS) return 0;
    args.nostatus = 1;
    args.format.form = CMD_FORMAT_SHORT;
    return 1;
  });
  if (rc) return rc;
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
  cmd_mkpolicy_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MKPOLICY_ARGS_REVISION, area);
  if (!cmdsyn__install(p, mkpolicy_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, mkpolicy_effects, &args.comment)) return rc;
  if (int rc = cmdsyn__required_operands(p, &args.policies, MSG_POLICY_REQUIRED)) return rc;
  return cmd_mkpolicy(&args);
}

int cmdsyn_rmpolicy(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RMPOLICY);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_rmpolicy_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RMPOLICY_ARGS_REVISION, area);
  if (!cmdsyn__install(p, comment_only_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, cmdsyn_no_effects, &args.comment)) return rc;
  if (int rc = cmdsyn__required_operands(p, &args.policies, MSG_POLICY_REQUIRED)) return rc;
  return cmd_rmpolicy(&args);
}

int cmdsyn_chpolicy(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_CHPOLICY);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_chpolicy_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_CHPOLICY_ARGS_REVISION, area);
  if (!cmdsyn__install(p, chpolicy_options)) return CMDSYN_ST_FAILED;
  int rc = cmdsyn__options(p, &args, chpolicy_effects, &args.comment, nullptr, [&](int code) {
    switch (code) {
      case OPT_KIND:
        return values(p, &args.kinds, 2, MSG_KIND_REQUIRED);
      case OPT_ADD:
        args.add = 1;
        break;
      case OPT_REMOVE:
        args.remove = 1;
        break;
      case OPT_MODIFY:
        args.modify = 1;
        break;
      default:
        return 0;
    }
    return values(p, &args.principals, 1, MSG_PRINCIPAL_REQUIRED);
  });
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
  cmd_mkrolemap_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MKROLEMAP_ARGS_REVISION, area);
  if (!cmdsyn__install(p, mkrolemap_options)) return CMDSYN_ST_FAILED;
  // "-sha[red]" has a row but no case: it takes the internal-error exit.
  if (int rc = cmdsyn__options(p, &args, mkrolemap_effects, &args.comment)) return rc;
  if (!args.policy && !args.replace) return cmdsyn__fail_msg(p, MSG_APPLY_POLICY_REQUIRED);
  if (int rc = cmdsyn__required_operands(p, &args.rolemaps, MSG_ROLEMAP_REQUIRED)) return rc;
  return cmd_mkrolemap(&args);
}

int cmdsyn_rmrolemap(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RMROLEMAP);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_rmrolemap_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RMROLEMAP_ARGS_REVISION, area);
  if (!cmdsyn__install(p, comment_only_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, cmdsyn_no_effects, &args.comment)) return rc;
  if (int rc = cmdsyn__required_operands(p, &args.rolemaps, MSG_TYPE_REQUIRED)) return rc;
  return cmd_rmrolemap(&args);
}

int cmdsyn_chrolemap(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_CHROLEMAP);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_chrolemap_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_CHROLEMAP_ARGS_REVISION, area);
  if (!cmdsyn__install(p, chrolemap_options)) return CMDSYN_ST_FAILED;
  int rc = cmdsyn__options(p, &args, chrolemap_effects, &args.comment, nullptr, [&](int code) {
    switch (code) {
      case OPT_ADD:
        args.add = 1;
        break;
      case OPT_REMOVE:
        args.remove = 1;
        break;
      default:
        return 0;
    }
    return values(p, &args.principals, 1, MSG_PRINCIPAL_REQUIRED);
  });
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

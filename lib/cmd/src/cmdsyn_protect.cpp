// cmdsyn_protect.cpp - parsers of the protection commands: protect,
// protectvob and protectview (exported, no command-name row).
//
// The comment rows stand in the tables of protectvob and protectview, so
// the service accepts them, but neither parser acts on them: they take the
// internal-error exit.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_admin_args.h"
#include "tbs/log.h"

namespace {

enum {
  USAGE_PROTECTVIEW = 230,
  USAGE_PROTECT = 388,
  USAGE_PROTECTVOB = 415,
  MSG_USER_REQUIRED = 29,
  MSG_GROUP_REQUIRED = 30,
  MSG_RIGHTS_REQUIRED = 36,
  MSG_CHANGE_REQUIRED = 231,
  MSG_REMOTE_ADMIN_ALONE = 356,
  MSG_ROLEMAP_REQUIRED = 370,
  MSG_FLEVEL_REQUIRED = 394,
  ACL_ENFORCEMENT_LEVEL = 8,
};

using P = cmd_protect_args_t;
constexpr auto protect_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-fil[e]", P, file),
    CMDSYN_FLAG("-d[irectory]", P, directory),
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-modmaster", P, modmaster),
    CMDSYN_FLAG("-nmodmaster", P, nmodmaster),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-f[orce]", P, force),
    CMDSYN_FLAG("-r[ecurse]", P, recurse),
    CMDSYN_VALUE("-chm[od]", P, chmod, MSG_RIGHTS_REQUIRED),
    CMDSYN_VALUE("-cho[wn]", P, chown, MSG_USER_REQUIRED),
    CMDSYN_VALUE("-chg[rp]", P, chgrp, MSG_GROUP_REQUIRED),
    CMDSYN_VALUE("-chr[olemap]", P, chrolemap, MSG_ROLEMAP_REQUIRED),
    CMDSYN_FLAG("-pna[me]", P, pname),
    CMDSYN_COMMENT_ROWS(P, comment),
});

// The owner, group and group-list rows of protectvob and protectview.
#define OWNER_ROWS(type)                                                                          \
  CMDSYN_FLAG("-f[orce]", type, force), CMDSYN_VALUE("-cho[wn]", type, chown, MSG_USER_REQUIRED), \
      CMDSYN_VALUE("-chg[rp]", type, chgrp, MSG_GROUP_REQUIRED),                                  \
      CMDSYN_LIST("-add[_group]", type, add_groups, 1, 0, MSG_GROUP_REQUIRED),                    \
      CMDSYN_LIST("-del[ete_group]", type, delete_groups, 2, 0, MSG_GROUP_REQUIRED)
// The comment rows without an action (see the head of this file).
#define UNUSED_COMMENT_ROWS                                                                   \
  CMDSYN_EXCL_START, CMDSYN_CALL("-c[omment]", CMDSYN_OPT_COMMENT),                           \
      CMDSYN_CALL("-cfi[le]", CMDSYN_OPT_CFILE), CMDSYN_CALL("-cq[uery]", CMDSYN_OPT_CQUERY), \
      CMDSYN_CALL("-cqe[ach]", CMDSYN_OPT_CQEACH),                                            \
      CMDSYN_CALL("-nc[omment]", CMDSYN_OPT_NCOMMENT), CMDSYN_EXCL_END
#define CHOICE_ROWS(on, off, field) \
  CMDSYN_EXCL_START, CMDSYN_SET(on, V, field, 1), CMDSYN_SET(off, V, field, 2), CMDSYN_EXCL_END

using V = cmd_protectvob_args_t;
constexpr auto protectvob_options = cmdsyn__table({
    OWNER_ROWS(V),
    CHOICE_ROWS("-rem[ote_admin]", "-nrem[ote_admin]", remote_admin),
    CMDSYN_FLAG("-enable_modmaster", V, enable_modmaster),
    CHOICE_ROWS("-ato[mic_checkin]", "-nato[mic_checkin]", atomic_checkin),
    CMDSYN_FLAG("-enable_acl[s]", V, enable_acls)
        .also(offsetof(V, acl_level), ACL_ENFORCEMENT_LEVEL),
    CHOICE_ROWS("-srfm", "-nsrfm", srfm),
    CMDSYN_EXCL_START,
    CMDSYN_SET("-evil[_twin]", V, evil_twin, 1),
    CMDSYN_SET("-evil_twin_w[arn]", V, evil_twin, 2),
    CMDSYN_SET("-nevil[_twin]", V, evil_twin, 3),
    CMDSYN_EXCL_END,
    CHOICE_ROWS("-evil_twin_case[_sens]", "-nevil_twin_case[_sens]", evil_twin_case),
    CMDSYN_INT("-min_client_flevel", V, min_flevel, MSG_FLEVEL_REQUIRED)
        .also(offsetof(V, min_flevel_given), 1),
    UNUSED_COMMENT_ROWS,
});

using W = cmd_protectview_args_t;
constexpr auto protectview_options = cmdsyn__table({
    OWNER_ROWS(W),
    CMDSYN_VALUE("-chm[od]", W, chmod, MSG_RIGHTS_REQUIRED),
    UNUSED_COMMENT_ROWS,
});

}  // namespace

extern "C" {

int cmdsyn_protect(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_PROTECT);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  P args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_PROTECT_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, protect_options)) return rc;
  if (args.chrolemap && (args.chmod || args.chown || args.chgrp)) return cmdsyn__fail(p);
  if (!cmdsyn__operands(p, &args.operands, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (args.operands.count == 0) return cmdsyn__fail_tbs(p, TBS_MSG_MISSING_OPERAND);
  return cmd_protect(&args);
}

int cmdsyn_protectvob(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_PROTECTVOB);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  V args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_PROTECTVOB_ARGS_REVISION, area);
  int rc = cmdsyn__options(p, &args, protectvob_options);
  if (rc) return rc;
  if (args.remote_admin && (args.force || args.chown || args.chgrp || args.add_groups.count ||
                            args.delete_groups.count || args.atomic_checkin || args.srfm)) {
    // Without the usage follow-up.
    imsg_print(IMSG_ERROR, _cmdsyn_cmd_msg_table_adr(), MSG_REMOTE_ADMIN_ALONE);
    return CMDSYN_ST_FAILED;
  }
  if ((rc = cmdsyn__required_operands(p, &args.operands, CMDSYN_MSG_PNAME_REQUIRED))) return rc;
  return cmd_protectvob(&args);
}

int cmdsyn_protectview(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_PROTECTVIEW);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  W args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_PROTECTVIEW_ARGS_REVISION, area);
  int rc = cmdsyn__options(p, &args, protectview_options);
  if (rc) return rc;
  if ((rc = cmdsyn__required_operands(p, &args.operands, CMDSYN_MSG_PNAME_REQUIRED))) return rc;
  if (!args.chown && !args.chgrp && !args.chmod && !args.add_groups.count &&
      !args.delete_groups.count)
    return cmdsyn__fail_msg(p, MSG_CHANGE_REQUIRED);
  return cmd_protectview(&args);
}

}  // extern "C"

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
  OPT_ADD_GROUP = 13,
  OPT_ATOMIC = 34,
  OPT_CHMOD = 57,
  OPT_CHGRP = 58,
  OPT_CHOWN = 59,
  OPT_CHROLEMAP = 60,
  OPT_DELETE_GROUP = 104,
  OPT_DIRECTORY = 110,
  OPT_ENABLE_ACLS = 128,
  OPT_ENABLE_MODMASTER = 129,
  OPT_EVIL_TWIN = 133,
  OPT_EVIL_TWIN_CASE = 134,
  OPT_EVIL_TWIN_WARN = 135,
  OPT_FILE = 144,
  OPT_MIN_CLIENT_FLEVEL = 224,
  OPT_MODMASTER = 230,
  OPT_NATOMIC = 242,
  OPT_NEVIL_TWIN = 254,
  OPT_NEVIL_TWIN_CASE = 255,
  OPT_NMODMASTER = 262,
  OPT_NREMOTE_ADMIN = 270,
  OPT_PNAME = 318,
  OPT_RECURSE = 348,
  OPT_REMOTE_ADMIN = 351,
};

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

const cmdsyn_flag_entry_t protect_options[] = {
    CMDSYN_EXCL_START,
    {"-fil[e]", OPT_FILE, 0},
    {"-d[irectory]", OPT_DIRECTORY, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-modmaster", OPT_MODMASTER, 0},
    {"-nmodmaster", OPT_NMODMASTER, 0},
    CMDSYN_EXCL_END,
    {"-f[orce]", CMDSYN_OPT_FORCE, 0},
    {"-r[ecurse]", OPT_RECURSE, 0},
    {"-chm[od]", OPT_CHMOD, 0},
    {"-cho[wn]", OPT_CHOWN, 0},
    {"-chg[rp]", OPT_CHGRP, 0},
    {"-chr[olemap]", OPT_CHROLEMAP, 0},
    {"-pna[me]", OPT_PNAME, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t protectvob_options[] = {
    {"-f[orce]", CMDSYN_OPT_FORCE, 0},
    {"-cho[wn]", OPT_CHOWN, 0},
    {"-chg[rp]", OPT_CHGRP, 0},
    {"-add[_group]", OPT_ADD_GROUP, 0},
    {"-del[ete_group]", OPT_DELETE_GROUP, 0},
    CMDSYN_EXCL_START,
    {"-rem[ote_admin]", OPT_REMOTE_ADMIN, 0},
    {"-nrem[ote_admin]", OPT_NREMOTE_ADMIN, 0},
    CMDSYN_EXCL_END,
    {"-enable_modmaster", OPT_ENABLE_MODMASTER, 0},
    CMDSYN_EXCL_START,
    {"-ato[mic_checkin]", OPT_ATOMIC, 0},
    {"-nato[mic_checkin]", OPT_NATOMIC, 0},
    CMDSYN_EXCL_END,
    {"-enable_acl[s]", OPT_ENABLE_ACLS, 0},
    CMDSYN_EXCL_START,
    {"-srfm", CMDSYN_OPT_SRFM, 0},
    {"-nsrfm", CMDSYN_OPT_NSRFM, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-evil[_twin]", OPT_EVIL_TWIN, 0},
    {"-evil_twin_w[arn]", OPT_EVIL_TWIN_WARN, 0},
    {"-nevil[_twin]", OPT_NEVIL_TWIN, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-evil_twin_case[_sens]", OPT_EVIL_TWIN_CASE, 0},
    {"-nevil_twin_case[_sens]", OPT_NEVIL_TWIN_CASE, 0},
    CMDSYN_EXCL_END,
    {"-min_client_flevel", OPT_MIN_CLIENT_FLEVEL, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t protectview_options[] = {
    {"-f[orce]", CMDSYN_OPT_FORCE, 0},
    {"-cho[wn]", OPT_CHOWN, 0},
    {"-chg[rp]", OPT_CHGRP, 0},
    {"-add[_group]", OPT_ADD_GROUP, 0},
    {"-del[ete_group]", OPT_DELETE_GROUP, 0},
    {"-chm[od]", OPT_CHMOD, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

using P = cmd_protect_args_t;
const cmdsyn_effect protect_effects[] = {
    CMDSYN_FLAG(OPT_FILE, P, file),
    CMDSYN_FLAG(OPT_DIRECTORY, P, directory),
    CMDSYN_FLAG(OPT_MODMASTER, P, modmaster),
    CMDSYN_FLAG(OPT_NMODMASTER, P, nmodmaster),
    CMDSYN_FLAG(CMDSYN_OPT_FORCE, P, force),
    CMDSYN_FLAG(OPT_RECURSE, P, recurse),
    CMDSYN_VALUE(OPT_CHMOD, P, chmod, MSG_RIGHTS_REQUIRED),
    CMDSYN_VALUE(OPT_CHOWN, P, chown, MSG_USER_REQUIRED),
    CMDSYN_VALUE(OPT_CHGRP, P, chgrp, MSG_GROUP_REQUIRED),
    CMDSYN_VALUE(OPT_CHROLEMAP, P, chrolemap, MSG_ROLEMAP_REQUIRED),
    CMDSYN_FLAG(OPT_PNAME, P, pname),
};

using V = cmd_protectvob_args_t;
const cmdsyn_effect protectvob_effects[] = {
    CMDSYN_FLAG(CMDSYN_OPT_FORCE, V, force),
    CMDSYN_VALUE(OPT_CHOWN, V, chown, MSG_USER_REQUIRED),
    CMDSYN_VALUE(OPT_CHGRP, V, chgrp, MSG_GROUP_REQUIRED),
    CMDSYN_SET(OPT_REMOTE_ADMIN, V, remote_admin, 1),
    CMDSYN_SET(OPT_NREMOTE_ADMIN, V, remote_admin, 2),
    CMDSYN_FLAG(OPT_ENABLE_MODMASTER, V, enable_modmaster),
    CMDSYN_SET(OPT_ATOMIC, V, atomic_checkin, 1),
    CMDSYN_SET(OPT_NATOMIC, V, atomic_checkin, 2),
    CMDSYN_SET(CMDSYN_OPT_SRFM, V, srfm, 1),
    CMDSYN_SET(CMDSYN_OPT_NSRFM, V, srfm, 2),
    CMDSYN_SET(OPT_EVIL_TWIN, V, evil_twin, 1),
    CMDSYN_SET(OPT_EVIL_TWIN_WARN, V, evil_twin, 2),
    CMDSYN_SET(OPT_NEVIL_TWIN, V, evil_twin, 3),
    CMDSYN_SET(OPT_EVIL_TWIN_CASE, V, evil_twin_case, 1),
    CMDSYN_SET(OPT_NEVIL_TWIN_CASE, V, evil_twin_case, 2),
};

using W = cmd_protectview_args_t;
const cmdsyn_effect protectview_effects[] = {
    CMDSYN_FLAG(CMDSYN_OPT_FORCE, W, force),
    CMDSYN_VALUE(OPT_CHOWN, W, chown, MSG_USER_REQUIRED),
    CMDSYN_VALUE(OPT_CHGRP, W, chgrp, MSG_GROUP_REQUIRED),
    CMDSYN_VALUE(OPT_CHMOD, W, chmod, MSG_RIGHTS_REQUIRED),
};

// The group lists of protectvob and protectview: 1, or the negated status.
int group_list(cmdsyn_parse& p, int code, cmd_str_vec_t* add, cmd_str_vec_t* del) {
  if (code != OPT_ADD_GROUP && code != OPT_DELETE_GROUP) return 0;
  int failed = code == OPT_ADD_GROUP ? cmdsyn__list(p, add, 1, MSG_GROUP_REQUIRED)
                                     : cmdsyn__list(p, del, 2, MSG_GROUP_REQUIRED);
  return failed ? -failed : 1;
}

}  // namespace

extern "C" {

int cmdsyn_protect(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_PROTECT);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  P args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_PROTECT_ARGS_REVISION, area);
  if (!cmdsyn__install(p, protect_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, protect_effects, &args.comment)) return rc;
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
  if (!cmdsyn__install(p, protectvob_options)) return CMDSYN_ST_FAILED;
  int rc = cmdsyn__options(p, &args, protectvob_effects, nullptr, nullptr, [&](int code) {
    if (code == OPT_ENABLE_ACLS) {
      args.enable_acls = 1;
      args.acl_level = ACL_ENFORCEMENT_LEVEL;
      return 1;
    }
    if (code == OPT_MIN_CLIENT_FLEVEL) {
      args.min_flevel_given = 1;
      int failed = cmdsyn__int_value(p, &args.min_flevel, MSG_FLEVEL_REQUIRED);
      return failed ? -failed : 1;
    }
    return group_list(p, code, &args.add_groups, &args.delete_groups);
  });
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
  if (!cmdsyn__install(p, protectview_options)) return CMDSYN_ST_FAILED;
  int rc = cmdsyn__options(p, &args, protectview_effects, nullptr, nullptr, [&](int code) {
    return group_list(p, code, &args.add_groups, &args.delete_groups);
  });
  if (rc) return rc;
  if ((rc = cmdsyn__required_operands(p, &args.operands, CMDSYN_MSG_PNAME_REQUIRED))) return rc;
  if (!args.chown && !args.chgrp && !args.chmod && !args.add_groups.count &&
      !args.delete_groups.count)
    return cmdsyn__fail_msg(p, MSG_CHANGE_REQUIRED);
  return cmd_protectview(&args);
}

}  // extern "C"

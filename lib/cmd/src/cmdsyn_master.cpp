// cmdsyn_master.cpp - parsers of setevent and of the mastership commands:
// reqmaster, lsmaster and chmaster.  lsmaster and chmaster print their
// usage and own messages from the "cmdsyn_ms_master" catalog.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_admin_args.h"
#include "tbs/log.h"

#include <cstring>

namespace {

enum {
  OPT_ACL = 3,
  OPT_EDIT = 122,
  OPT_GET = 168,
  OPT_SET = 384,
};

enum {
  USAGE_SETEVENT = 128,
  USAGE_REQMASTER = 255,
  MSG_DATE_REQUIRED = 18,
  MSG_USER_REQUIRED = 29,
  MSG_GROUP_REQUIRED = 30,
  MSG_HOST_REQUIRED = 31,
  MSG_FULL_NAME_REQUIRED = 32,
  MSG_OBJECT_REQUIRED = 84,
};

// The "cmdsyn_ms_master" catalog.
enum {
  MS_NEW_MASTER_REQUIRED = 1,
  MS_ORIGINAL_REQUIRED = 2,
  MS_MASTER_REQUIRED = 3,
  MS_USAGE_CHMASTER = 4,
  MS_USAGE_LSMASTER = 5,
  MS_KIND_REQUIRED = 6,
  MS_CONTACT_REQUIRED = 7,
  MS_VIEW_REQUIRED = 8,
};

using SE = cmd_setevent_args_t;
constexpr auto setevent_options = cmdsyn__table({
    CMDSYN_VALUE("-tim[e]", SE, time, MSG_DATE_REQUIRED),
    CMDSYN_VALUE("-use[r]", SE, user, MSG_USER_REQUIRED),
    CMDSYN_VALUE("-gro[up]", SE, group, MSG_GROUP_REQUIRED),
    CMDSYN_VALUE("-hos[t]", SE, host, MSG_HOST_REQUIRED),
    CMDSYN_VALUE("-nam[e]", SE, name, MSG_FULL_NAME_REQUIRED),
    CMDSYN_FLAG("-uns[et]", SE, unset),
});

// -cfile, -cqeach, -edit, -set and -get have rows but no action of their
// own: the last three are taken only right after -acl (by its hook), and
// any of them elsewhere takes the internal-error exit.
using RQ = cmd_reqmaster_args_t;
constexpr auto reqmaster_options = cmdsyn__table({
    CMDSYN_FLAG("-inst[ances]", RQ, instances),
    CMDSYN_EXCL_START,
    CMDSYN_VALUE("-c[omment]", RQ, comment.text, CMDSYN_MSG_TBS_NO_VALUE)
        .also(offsetof(RQ, comment.mode), CMD_COMMENT_TEXT),
    CMDSYN_CALL("-cfi[le]", CMDSYN_OPT_CFILE),
    CMDSYN_SET("-cq[uery]", RQ, comment.mode, CMD_COMMENT_QUERY),
    CMDSYN_CALL("-cqe[ach]", CMDSYN_OPT_CQEACH),
    CMDSYN_SET("-nc[omment]", RQ, comment.mode, CMD_COMMENT_NONE),
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    CMDSYN_CALL("-edi[t]", OPT_EDIT),
    CMDSYN_CALL("-set", OPT_SET),
    CMDSYN_CALL("-get", OPT_GET),
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    CMDSYN_CALL("-acl", OPT_ACL),
    CMDSYN_SET("-den[y]", RQ, operation, CMD_REQMASTER_DENY),
    CMDSYN_SET("-allow", RQ, operation, CMD_REQMASTER_ALLOW),
    CMDSYN_FLAG("-lis[t]", RQ, list),
    CMDSYN_SET("-dis[able]", RQ, operation, CMD_REQMASTER_DISABLE),
    CMDSYN_SET("-enable", RQ, operation, CMD_REQMASTER_ENABLE),
    CMDSYN_EXCL_END,
});

// lsmaster and chmaster name their missing values in the parse's own
// catalog, "cmdsyn_ms_master".
using LM = cmd_lsmaster_args_t;
constexpr auto lsmaster_options = cmdsyn__table({
    CMDSYN_LIST("-kin[d]", LM, kinds, 1, 0, MS_KIND_REQUIRED).own(),
    CMDSYN_FMT(LM, format),
    CMDSYN_LIST("-inr[eplicas]", LM, contact, 2, 0, MS_CONTACT_REQUIRED).own(),
    CMDSYN_VALUE("-vie[w]", LM, view, CMDSYN_MSG_STRING_REQUIRED),
});

using CM = cmd_chmaster_args_t;
constexpr auto chmaster_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-a[ll]", CM, all),
    CMDSYN_FLAG("-pna[me]", CM, pname),
    CMDSYN_FLAG("-str[eam]", CM, stream),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-def[ault]", CM, use_default),
    CMDSYN_VALUE("-obsolete_replica", CM, obsolete, MS_ORIGINAL_REQUIRED)
        .also(offsetof(CM, obsolete_given), 1)
        .own(),
    CMDSYN_VALUE("-vie[w]", CM, view, MS_VIEW_REQUIRED).own(),
    CMDSYN_FLAG("-ove[rride]", CM, override),
    CMDSYN_LONG(CM, format),
    CMDSYN_COMMENT_ROWS(CM, comment),
});

// The same, then the usage follow-up and 1001.
int ms_fail(cmdsyn_parse& p, int index) {
  imsg_print(IMSG_ERROR, p.cat, index);
  return cmdsyn__fail(p);
}

}  // namespace

extern "C" {

int cmdsyn_setevent(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_SETEVENT);
  // Only "help setevent" prints the usage; the help listing shows none.
  if (cmdsyn__help_requested(help))
    return help & CMDSYN_HELP_COMMAND ? cmdsyn__usage(p, IMSG_OUTPUT) : 0;
  SE args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_SETEVENT_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, setevent_options)) return rc;
  if (int rc = cmdsyn__no_more(p)) return rc;
  if (!args.unset) {
    if (!args.user) return cmdsyn__fail_msg(p, MSG_USER_REQUIRED);
    if (!args.time) return cmdsyn__fail_msg(p, MSG_DATE_REQUIRED);
  }
  return cmd_setevent(&args);
}

int cmdsyn_reqmaster(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_REQMASTER);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  RQ args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_REQMASTER_ARGS_REVISION, area);
  args.operation = CMD_REQMASTER_REQUEST;
  int rc = cmdsyn__options(p, &args, reqmaster_options, [&](int code) {
    if (code != OPT_ACL) return 0;
    args.operation = CMD_REQMASTER_ACL_GET;
    int next = 0;
    if (!cmdsyn__next_option(p, &next)) return p.refused ? -cmdsyn__fail(p) : 1;
    switch (next) {
      case OPT_EDIT:
        args.operation = CMD_REQMASTER_ACL_EDIT;
        return 1;
      case OPT_GET:
        args.operation = CMD_REQMASTER_ACL_GET;
        return 1;
      case OPT_SET:
        args.operation = CMD_REQMASTER_ACL_SET;
        cmdsyn__value(p, &args.acl_file, CMDSYN_MSG_PNAME_REQUIRED);
        return 1;
      default:
        return 0;
    }
  });
  if (rc) return rc;
  if ((rc = cmdsyn__required_operands(p, &args.objects, MSG_OBJECT_REQUIRED))) return rc;
  return cmd_reqmaster(&args);
}

int cmdsyn_lsmaster(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, MS_USAGE_LSMASTER, _cmdsyn_ms_master_cmd_msg_table_adr());
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  LM args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LSMASTER_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, lsmaster_options)) return rc;
  // Exactly "-all" as the first element, no prefix matching.
  if (args.contact.count && std::strcmp(args.contact.vec[0], "-all") == 0) args.all_replicas = 1;
  if (!cmdsyn__operands(p, &args.replicas, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (args.replicas.count == 0) return ms_fail(p, MS_MASTER_REQUIRED);
  return cmd_lsmaster(&args);
}

int cmdsyn_chmaster(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, MS_USAGE_CHMASTER, _cmdsyn_ms_master_cmd_msg_table_adr());
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  CM args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_CHMASTER_ARGS_REVISION, area);
  int rc = cmdsyn__options(p, &args, chmaster_options);
  if (rc) return rc;
  if ((args.obsolete_given || args.format.form) && !args.all)
    return cmdsyn__fail_msg(p, CMDSYN_MSG_CONFLICT);
  if ((args.all || args.stream) && args.use_default)
    return cmdsyn__fail_msg(p, CMDSYN_MSG_CONFLICT);
  if (args.override && !args.stream) return cmdsyn__fail_msg(p, CMDSYN_MSG_CONFLICT);
  if (!args.use_default && !(args.master = cmdsyn__next_arg(p)))
    return ms_fail(p, MS_NEW_MASTER_REQUIRED);
  if (args.all) {
    if ((rc = cmdsyn__no_more(p))) return rc;
    return cmd_chmaster(&args);
  }
  if (!cmdsyn__operands(p, &args.objects, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (args.objects.count == 0) return cmdsyn__fail_tbs(p, TBS_MSG_MISSING_OPERAND);
  return cmd_chmaster(&args);
}

}  // extern "C"

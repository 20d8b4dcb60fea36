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
  OPT_ALLOW = 25,
  OPT_DEFAULT = 102,
  OPT_DENY = 105,
  OPT_DISABLE = 113,
  OPT_EDIT = 122,
  OPT_ENABLE = 127,
  OPT_GET = 168,
  OPT_GROUP = 174,
  OPT_HOST = 181,
  OPT_INREPLICAS = 190,
  OPT_INSTANCES = 192,
  OPT_KIND = 200,
  OPT_LIST = 207,
  OPT_NAME = 240,
  OPT_OBSOLETE_REPLICA = 285,
  OPT_OVERRIDE = 295,
  OPT_PNAME = 318,
  OPT_SET = 384,
  OPT_STREAM = 410,
  OPT_TIME = 420,
  OPT_UNSET = 442,
  OPT_USER = 445,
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

const cmdsyn_flag_entry_t setevent_options[] = {
    {"-tim[e]", OPT_TIME, 0}, {"-use[r]", OPT_USER, 0}, {"-gro[up]", OPT_GROUP, 0},
    {"-hos[t]", OPT_HOST, 0}, {"-nam[e]", OPT_NAME, 0}, {"-uns[et]", OPT_UNSET, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t reqmaster_options[] = {
    {"-inst[ances]", OPT_INSTANCES, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_EXCL_START,
    {"-edi[t]", OPT_EDIT, 0},
    {"-set", OPT_SET, 0},
    {"-get", OPT_GET, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-acl", OPT_ACL, 0},
    {"-den[y]", OPT_DENY, 0},
    {"-allow", OPT_ALLOW, 0},
    {"-lis[t]", OPT_LIST, 0},
    {"-dis[able]", OPT_DISABLE, 0},
    {"-enable", OPT_ENABLE, 0},
    CMDSYN_EXCL_END,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t lsmaster_options[] = {
    {"-kin[d]", OPT_KIND, 0},
    {"-fmt", CMDSYN_OPT_FMT, 0},
    {"-inr[eplicas]", OPT_INREPLICAS, 0},
    {"-vie[w]", CMDSYN_OPT_VIEW, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t chmaster_options[] = {
    CMDSYN_EXCL_START,
    {"-a[ll]", CMDSYN_OPT_ALL, 0},
    {"-pna[me]", OPT_PNAME, 0},
    {"-str[eam]", OPT_STREAM, 0},
    CMDSYN_EXCL_END,
    {"-def[ault]", OPT_DEFAULT, 0},
    {"-obsolete_replica", OPT_OBSOLETE_REPLICA, 0},
    {"-vie[w]", CMDSYN_OPT_VIEW, 0},
    {"-ove[rride]", OPT_OVERRIDE, 0},
    {"-l[ong]", CMDSYN_OPT_LONG, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_effect setevent_effects[] = {
    CMDSYN_VALUE(OPT_TIME, cmd_setevent_args_t, time, MSG_DATE_REQUIRED),
    CMDSYN_VALUE(OPT_USER, cmd_setevent_args_t, user, MSG_USER_REQUIRED),
    CMDSYN_VALUE(OPT_GROUP, cmd_setevent_args_t, group, MSG_GROUP_REQUIRED),
    CMDSYN_VALUE(OPT_HOST, cmd_setevent_args_t, host, MSG_HOST_REQUIRED),
    CMDSYN_VALUE(OPT_NAME, cmd_setevent_args_t, name, MSG_FULL_NAME_REQUIRED),
    CMDSYN_FLAG(OPT_UNSET, cmd_setevent_args_t, unset),
};

const cmdsyn_effect reqmaster_effects[] = {
    CMDSYN_FLAG(OPT_INSTANCES, cmd_reqmaster_args_t, instances),
    CMDSYN_SET(OPT_DENY, cmd_reqmaster_args_t, operation, CMD_REQMASTER_DENY),
    CMDSYN_SET(OPT_ALLOW, cmd_reqmaster_args_t, operation, CMD_REQMASTER_ALLOW),
    CMDSYN_SET(OPT_ENABLE, cmd_reqmaster_args_t, operation, CMD_REQMASTER_ENABLE),
    CMDSYN_SET(OPT_DISABLE, cmd_reqmaster_args_t, operation, CMD_REQMASTER_DISABLE),
    CMDSYN_FLAG(OPT_LIST, cmd_reqmaster_args_t, list),
};

// A message of the "cmdsyn_ms_master" catalog (kind 6), marking the parse.
void ms_error(cmdsyn_parse& p, int index) {
  imsg_print(IMSG_ERROR, p.cat, index);
  p.error = true;
}

// The same, then the usage follow-up and 1001.
int ms_fail(cmdsyn_parse& p, int index) {
  imsg_print(IMSG_ERROR, p.cat, index);
  return cmdsyn__fail(p);
}

// A list option whose missing value is a "cmdsyn_ms_master" message and
// ends the parse at once: 1, or the negated status.
int ms_list(cmdsyn_parse& p, cmd_str_vec_t* vec, int cap, int missing) {
  if (cmdsyn__subargs(p, vec, &p.vec_cap[cap]) >= 0) return 1;
  return -ms_fail(p, missing);
}

}  // namespace

extern "C" {

int cmdsyn_setevent(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_SETEVENT);
  // Only "help setevent" prints the usage; the help listing shows none.
  if (cmdsyn__help_requested(help))
    return help & CMDSYN_HELP_COMMAND ? cmdsyn__usage(p, IMSG_OUTPUT) : 0;
  cmd_setevent_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_SETEVENT_ARGS_REVISION, area);
  if (!cmdsyn__install(p, setevent_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, setevent_effects)) return rc;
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
  cmd_reqmaster_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_REQMASTER_ARGS_REVISION, area);
  args.operation = CMD_REQMASTER_REQUEST;
  if (!cmdsyn__install(p, reqmaster_options)) return CMDSYN_ST_FAILED;
  // -cfile, -cqeach, -edit, -set and -get have rows but no case in the
  // main loop; the last three are taken only right after -acl.
  int rc = cmdsyn__options(p, &args, reqmaster_effects, nullptr, nullptr, [&](int code) {
    switch (code) {
      case CMDSYN_OPT_COMMENT:
      case CMDSYN_OPT_CQUERY:
      case CMDSYN_OPT_NCOMMENT:
        cmdsyn__comment_option(p, code, &args.comment);
        return 1;
      case OPT_ACL: {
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
      }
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
  cmd_lsmaster_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LSMASTER_ARGS_REVISION, area);
  if (!cmdsyn__install(p, lsmaster_options)) return CMDSYN_ST_FAILED;
  int rc = cmdsyn__options(p, &args, cmdsyn_no_effects, nullptr, nullptr, [&](int code) {
    switch (code) {
      case OPT_KIND:
        return ms_list(p, &args.kinds, 1, MS_KIND_REQUIRED);
      case OPT_INREPLICAS: {
        int r = ms_list(p, &args.contact, 2, MS_CONTACT_REQUIRED);
        // Exactly "-all" as the first element, no prefix matching.
        if (r > 0 && args.contact.count && std::strcmp(args.contact.vec[0], "-all") == 0)
          args.all_replicas = 1;
        return r;
      }
      case CMDSYN_OPT_FMT:
        args.format.form = CMD_FORMAT_FMT;
        cmdsyn__value(p, &args.format.fmt, CMDSYN_MSG_STRING_REQUIRED);
        return 1;
      case CMDSYN_OPT_VIEW:
        cmdsyn__value(p, &args.view, CMDSYN_MSG_STRING_REQUIRED);
        return 1;
      default:
        return 0;
    }
  });
  if (rc) return rc;
  if (!cmdsyn__operands(p, &args.replicas, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (args.replicas.count == 0) return ms_fail(p, MS_MASTER_REQUIRED);
  return cmd_lsmaster(&args);
}

int cmdsyn_chmaster(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, MS_USAGE_CHMASTER, _cmdsyn_ms_master_cmd_msg_table_adr());
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_chmaster_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_CHMASTER_ARGS_REVISION, area);
  if (!cmdsyn__install(p, chmaster_options)) return CMDSYN_ST_FAILED;
  int rc = cmdsyn__options(p, &args, cmdsyn_no_effects, &args.comment, nullptr, [&](int code) {
    switch (code) {
      case CMDSYN_OPT_ALL:
        args.all = 1;
        return 1;
      case OPT_PNAME:
        args.pname = 1;
        return 1;
      case OPT_STREAM:
        args.stream = 1;
        return 1;
      case OPT_DEFAULT:
        args.use_default = 1;
        return 1;
      case OPT_OVERRIDE:
        args.override = 1;
        return 1;
      case CMDSYN_OPT_LONG:
        args.format.form = CMD_FORMAT_LONG;
        return 1;
      case OPT_OBSOLETE_REPLICA:
        args.obsolete_given = 1;
        if (!(args.obsolete = cmdsyn__next_arg(p))) ms_error(p, MS_ORIGINAL_REQUIRED);
        return 1;
      case CMDSYN_OPT_VIEW:
        if (!(args.view = cmdsyn__next_arg(p))) ms_error(p, MS_VIEW_REQUIRED);
        return 1;
      default:
        return 0;
    }
  });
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

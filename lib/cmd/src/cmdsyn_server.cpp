// cmdsyn_server.cpp - parsers of the host and server commands: lsclients,
// hostinfo, chflevel, schedule and serveradmin.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_admin_args.h"
#include "tbs/edition.h"
#include "tbs/log.h"

#include <unistd.h>

#include <climits>

namespace {

enum {
  OPT_ACL = 3,
  OPT_AUTO = 38,
  OPT_DELETE = 103,
  OPT_DISABLE = 113,
  OPT_EDIT = 122,
  OPT_ENABLE = 127,
  OPT_FAMILY = 141,
  OPT_FULL = 165,
  OPT_GET = 168,
  OPT_HOST = 181,
  OPT_JOB = 196,
  OPT_KILL = 199,
  OPT_MASTER = 218,
  OPT_OVERRIDE = 295,
  OPT_REPLICA = 309,
  OPT_PROPERTIES = 330,
  OPT_RUN = 377,
  OPT_SCHEDULE = 380,
  OPT_SET = 384,
  OPT_STATUS = 407,
  OPT_TASKS = 416,
  OPT_TYPE = 433,
  OPT_WAIT = 467,
};

enum {
  USAGE_LSCLIENTS = 178,
  USAGE_HOSTINFO = 179,
  USAGE_SCHEDULE = 251,
  USAGE_CHFLEVEL_FAIL = 290,
  USAGE_LSCLIENTS_ELTV = 334,
  USAGE_SCHEDULE_ELTV = 335,
  USAGE_SERVERADMIN = 355,
  USAGE_CHFLEVEL = 366,
  MSG_PNAME_REQUIRED = 12,
  MSG_HOST_REQUIRED = 31,
  MSG_VOB_SELECTOR_REQUIRED = 83,
  MSG_CLIENT_TYPE_REQUIRED = 89,
  MSG_NO_OPERATION = 249,
  MSG_JOB_REQUIRED = 250,
  MSG_LEVEL_INTEGER = 291,
  MSG_OVERRIDE_FAMILY = 299,
  MSG_FORCE_FAMILY_AUTO = 300,
  MSG_SERVER_REQUIRED = 357,
  MSG_ENABLE_OR_DISABLE = 358,
  MSG_MASTER_REPLICA = 371,
};

#define LSCLIENTS_FORM_ROWS            \
  {"-s[hort]", CMDSYN_OPT_SHORT, 0}, { \
    "-l[ong]", CMDSYN_OPT_LONG, 0      \
  }

const cmdsyn_flag_entry_t lsclients_options[] = {
    {"-hos[t]", OPT_HOST, 0},
    {"-typ[e]", OPT_TYPE, 0},
    LSCLIENTS_FORM_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t lsclients_eltv_options[] = {
    LSCLIENTS_FORM_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t hostinfo_options[] = {
    {"-l[ong]", CMDSYN_OPT_LONG, 0},
    {"-pro[perties]", OPT_PROPERTIES, 0},
    {"-fu[ll]", OPT_FULL, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t chflevel_options[] = {
    {"-ove[rride]", OPT_OVERRIDE, 0},
    CMDSYN_EXCL_START,
    {"-fam[ily]", OPT_FAMILY, 0},
    {"-rep[lica]", OPT_REPLICA, 0},
    {"-aut[o]", OPT_AUTO, 0},
    CMDSYN_EXCL_END,
    {"-f[orce]", CMDSYN_OPT_FORCE, 0},
    {"-mas[ter]", OPT_MASTER, 0},
    CMDSYN_END_ROW,
};

#define SCHEDULE_ROWS                                                                         \
  {"-f[orce]", CMDSYN_OPT_FORCE, 0}, CMDSYN_EXCL_START, {"-get", OPT_GET, 0},                 \
      {"-set", OPT_SET, 0}, {"-edi[t]", OPT_EDIT, 0}, {"-del[ete]", OPT_DELETE, 0},           \
      {"-run", OPT_RUN, 0}, {"-kil[l]", OPT_KILL, 0}, {"-wai[t]", OPT_WAIT, 0},               \
      {"-sta[tus]", OPT_STATUS, 0}, CMDSYN_EXCL_END, CMDSYN_EXCL_START, {"-acl", OPT_ACL, 0}, \
      {"-tas[ks]", OPT_TASKS, 0}, {"-job", OPT_JOB, 0}, {"-sch[edule]", OPT_SCHEDULE, 0},     \
      CMDSYN_EXCL_END

const cmdsyn_flag_entry_t schedule_options[] = {
    {"-hos[t]", OPT_HOST, 0},
    SCHEDULE_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t schedule_eltv_options[] = {
    SCHEDULE_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t serveradmin_options[] = {
    CMDSYN_EXCL_START, {"-enable", OPT_ENABLE, 0}, {"-dis[able]", OPT_DISABLE, 0}, CMDSYN_EXCL_END,
    CMDSYN_END_ROW,
};

using L = cmd_lsclients_args_t;
const cmdsyn_effect lsclients_effects[] = {
    CMDSYN_VALUE(OPT_HOST, L, host, MSG_HOST_REQUIRED),
    CMDSYN_VALUE(OPT_TYPE, L, client_kind, MSG_CLIENT_TYPE_REQUIRED),
};

using H = cmd_hostinfo_args_t;
const cmdsyn_effect hostinfo_effects[] = {
    CMDSYN_FLAG(CMDSYN_OPT_LONG, H, is_long),
    CMDSYN_FLAG(OPT_PROPERTIES, H, properties),
    CMDSYN_FLAG(OPT_FULL, H, full),
};

using C = cmd_chflevel_args_t;
const cmdsyn_effect chflevel_effects[] = {
    CMDSYN_FLAG(OPT_OVERRIDE, C, override_),
    CMDSYN_SET(OPT_AUTO, C, mode, 2),
    CMDSYN_FLAG(CMDSYN_OPT_FORCE, C, force),
    CMDSYN_FLAG(OPT_MASTER, C, master),
};

using T = cmd_scheduler_args_t;
const cmdsyn_effect schedule_effects[] = {
    CMDSYN_VALUE(OPT_HOST, T, host, MSG_HOST_REQUIRED),
    CMDSYN_FLAG(CMDSYN_OPT_FORCE, T, force),
};

using V = cmd_serveradmin_args_t;
const cmdsyn_effect serveradmin_effects[] = {
    CMDSYN_SET(OPT_ENABLE, V, action, 1),
    CMDSYN_SET(OPT_DISABLE, V, action, 2),
};

// The table text of a schedule verb or target, for the illegal-target line.
const char* schedule_text(int code) {
  switch (code) {
    case OPT_GET:
      return "-get";
    case OPT_SET:
      return "-set";
    case OPT_EDIT:
      return "-edi[t]";
    case OPT_ACL:
      return "-acl";
    case OPT_TASKS:
      return "-tas[ks]";
    case OPT_JOB:
      return "-job";
    default:
      return "-sch[edule]";
  }
}

// The operation of a verb and target; 0 for a pairing that has none.
int schedule_operation(int verb, int target) {
  switch (verb) {
    case OPT_EDIT:
      return target == OPT_SCHEDULE ? CMD_SCHED_EDIT : target == OPT_ACL ? CMD_SCHED_EDIT_ACL : 0;
    case OPT_GET:
      switch (target) {
        case OPT_SCHEDULE:
          return CMD_SCHED_GET;
        case OPT_ACL:
          return CMD_SCHED_GET_ACL;
        case OPT_TASKS:
          return CMD_SCHED_GET_TASKS;
        case OPT_JOB:
          return CMD_SCHED_GET_JOB;
        default:
          return 0;
      }
    case OPT_SET:
      return target == OPT_SCHEDULE ? CMD_SCHED_SET : target == OPT_ACL ? CMD_SCHED_SET_ACL : 0;
    default:
      return 0;
  }
}

}  // namespace

extern "C" {

int cmdsyn_lsclients(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  int eltv = 0;
  if (tbs_product_is_eltv(&eltv) != 0) return CMDSYN_ST_FAILED;
  cmdsyn_parse p(hdl, area, eltv ? USAGE_LSCLIENTS_ELTV : USAGE_LSCLIENTS);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  L args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LSCLIENTS_ARGS_REVISION, area);
  if (!cmdsyn__install(p, eltv ? lsclients_eltv_options : lsclients_options))
    return CMDSYN_ST_FAILED;
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, lsclients_effects, nullptr, &args.format)) return rc;
  if (eltv) {
    if (!cmdsyn__eltv_server_host(p, &args.host)) return CMDSYN_ST_FAILED;
  } else if (!args.host) {
    imsg_print(IMSG_ERROR, _cmdsyn_cmd_msg_table_adr(), MSG_HOST_REQUIRED);
    p.error = true;
  }
  if (int rc = cmdsyn__no_more(p)) return rc;
  if (p.error) return cmdsyn__fail(p);
  return cmd_lsclients(&args);
}

int cmdsyn_hostinfo(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_HOSTINFO);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  p.fail_kind = IMSG_OUTPUT;
  H args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_HOSTINFO_ARGS_REVISION, area);
  if (!cmdsyn__install(p, hostinfo_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, hostinfo_effects)) return rc;
  if (!cmdsyn__operands(p, &args.hosts, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (args.hosts.count == 0) {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
    char* copy = stg_area_strdup(p.area, name);
    if (!copy || !cmdsyn__vec_add(p, &args.hosts, &p.vec_cap[0], copy)) return CMDSYN_ST_FAILED;
  }
  return cmd_hostinfo(&args);
}

int cmdsyn_chflevel(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  const bool asked = cmdsyn__help_requested(help);
  cmdsyn_parse p(hdl, area, asked ? USAGE_CHFLEVEL : USAGE_CHFLEVEL_FAIL);
  if (asked) return cmdsyn__usage(p, IMSG_OUTPUT);
  C args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_CHFLEVEL_ARGS_REVISION, area);
  if (!cmdsyn__install(p, chflevel_options)) return CMDSYN_ST_FAILED;
  p.defer_error = true;
  int rc = cmdsyn__options(p, &args, chflevel_effects, nullptr, nullptr, [&](int code) {
    if (code != OPT_FAMILY && code != OPT_REPLICA) return 0;
    args.mode = code == OPT_FAMILY ? 0 : 1;
    int failed = cmdsyn__int_value(p, &args.level, MSG_LEVEL_INTEGER);
    return failed ? -failed : 1;
  });
  if (rc) return rc;
  // The mode checks print the usage only after a bad feature level.
  auto refuse = [&](int msg) {
    imsg_print(IMSG_ERROR, _cmdsyn_cmd_msg_table_adr(), msg);
    if (p.error) cmdsyn__usage(p, IMSG_FOLLOWUP);
    return CMDSYN_ST_FAILED;
  };
  if (args.override_ && args.mode != 0) return refuse(MSG_OVERRIDE_FAMILY);
  if (args.master && args.mode != 1) return refuse(MSG_MASTER_REPLICA);
  if (args.force && args.mode == 1) return refuse(MSG_FORCE_FAMILY_AUTO);
  if (args.mode != 2 && !(args.selector = cmdsyn__next_arg(p)))
    return cmdsyn__fail_msg(p, MSG_VOB_SELECTOR_REQUIRED);
  if (p.error) return cmdsyn__fail(p);
  if ((rc = cmdsyn__no_more(p))) return rc;
  return cmd_chflevel(&args);
}

int cmdsyn_scheduler(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  int client = 0, eltv = 0;
  if (int st = tbs_product_is_eltv_client(&client)) return st;
  if (tbs_product_is_eltv(&eltv) != 0) return CMDSYN_ST_FAILED;
  cmdsyn_parse p(hdl, area, eltv ? USAGE_SCHEDULE_ELTV : USAGE_SCHEDULE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  T args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_SCHEDULER_ARGS_REVISION, area);
  if (!cmdsyn__install(p, eltv ? schedule_eltv_options : schedule_options)) return CMDSYN_ST_FAILED;
  int verb = 0, target = OPT_SCHEDULE;
  int rc = cmdsyn__options(p, &args, schedule_effects, nullptr, nullptr, [&](int code) {
    switch (code) {
      case OPT_GET:
      case OPT_SET:
      case OPT_EDIT:
        verb = code;
        return 1;
      case OPT_DELETE:
        args.operation = CMD_SCHED_DELETE;
        break;
      case OPT_RUN:
        args.operation = CMD_SCHED_RUN;
        break;
      case OPT_KILL:
        args.operation = CMD_SCHED_KILL;
        break;
      case OPT_WAIT:
        args.operation = CMD_SCHED_WAIT;
        break;
      case OPT_STATUS:
        args.operation = CMD_SCHED_STATUS;
        break;
      case OPT_ACL:
      case OPT_TASKS:
      case OPT_SCHEDULE:
        target = code;
        return 1;
      case OPT_JOB:
        target = code;
        break;
      default:
        return 0;
    }
    cmdsyn__value(p, &args.argument, MSG_JOB_REQUIRED);
    return 1;
  });
  if (rc) return rc;
  if (verb) {
    args.operation = schedule_operation(verb, target);
    if (!args.operation) {
      imsg_print(IMSG_ERROR, nullptr, -1,
                 "Illegal target (\"%s\") specified for operation \"%s\".\n", schedule_text(target),
                 schedule_text(verb));
      return cmdsyn__fail(p);
    }
    if (verb == OPT_SET) cmdsyn__operand(p, &args.argument, MSG_PNAME_REQUIRED);
  }
  if ((rc = cmdsyn__no_more(p))) return rc;
  if (p.error) return cmdsyn__fail(p);
  if (!args.operation) return cmdsyn__fail_msg(p, MSG_NO_OPERATION);
  if (client && !cmdsyn__eltv_server_host(p, &args.host)) return CMDSYN_ST_FAILED;
  return cmd_scheduler(&args);
}

int cmdsyn_serveradmin(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_SERVERADMIN);
  // Only "help serveradmin" prints the usage; the command stays out of
  // the listing of all commands.
  if (help & CMDSYN_HELP_COMMAND) return cmdsyn__usage(p, IMSG_OUTPUT);
  if (help & CMDSYN_HELP_FLAG) return 0;
  p.fail_kind = IMSG_OUTPUT;
  V args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_SERVERADMIN_ARGS_REVISION, area);
  if (!cmdsyn__install(p, serveradmin_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, serveradmin_effects)) return rc;
  if (!args.action) return cmdsyn__fail_msg(p, MSG_ENABLE_OR_DISABLE);
  // Words after the server name are not looked at.
  if (!(args.server = cmdsyn__next_arg(p))) return cmdsyn__fail_msg(p, MSG_SERVER_REQUIRED);
  return cmd_serveradmin(&args);
}

}  // extern "C"

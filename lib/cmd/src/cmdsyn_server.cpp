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

// The scheduler's verbs and targets, as marks.
enum {
  OPT_GET = 1 << 0,
  OPT_SET = 1 << 1,
  OPT_EDIT = 1 << 2,
  OPT_ACL = 1 << 3,
  OPT_TASKS = 1 << 4,
  OPT_JOB = 1 << 5,
  OPT_SCHEDULE = 1 << 6,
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

using L = cmd_lsclients_args_t;
constexpr auto lsclients_options = cmdsyn__table({
    CMDSYN_VALUE("-hos[t]", L, host, MSG_HOST_REQUIRED),
    CMDSYN_VALUE("-typ[e]", L, client_kind, MSG_CLIENT_TYPE_REQUIRED),
    CMDSYN_SHORT(L, format),
    CMDSYN_LONG(L, format),
});

constexpr auto lsclients_eltv_options = cmdsyn__table({
    CMDSYN_SHORT(L, format),
    CMDSYN_LONG(L, format),
});

using H = cmd_hostinfo_args_t;
constexpr auto hostinfo_options = cmdsyn__table({
    CMDSYN_FLAG("-l[ong]", H, is_long),
    CMDSYN_FLAG("-pro[perties]", H, properties),
    CMDSYN_FLAG("-fu[ll]", H, full),
});

using C = cmd_chflevel_args_t;
constexpr auto chflevel_options = cmdsyn__table({
    CMDSYN_FLAG("-ove[rride]", C, override_),
    CMDSYN_EXCL_START,
    CMDSYN_INT("-fam[ily]", C, level, MSG_LEVEL_INTEGER).also(offsetof(C, mode), 0),
    CMDSYN_INT("-rep[lica]", C, level, MSG_LEVEL_INTEGER).also(offsetof(C, mode), 1),
    CMDSYN_SET("-aut[o]", C, mode, 2),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-f[orce]", C, force),
    CMDSYN_FLAG("-mas[ter]", C, master),
});

// The scheduler's verb and target are marks; the operations that take a
// job or task name read it into the argument.
using T = cmd_scheduler_args_t;
#define JOB_ROW(name, op) \
  CMDSYN_VALUE(name, T, argument, MSG_JOB_REQUIRED).also(offsetof(T, operation), op)
#define SCHEDULE_ROWS                                                                 \
  CMDSYN_FLAG("-f[orce]", T, force), CMDSYN_EXCL_START, CMDSYN_MARK("-get", OPT_GET), \
      CMDSYN_MARK("-set", OPT_SET), CMDSYN_MARK("-edi[t]", OPT_EDIT),                 \
      JOB_ROW("-del[ete]", CMD_SCHED_DELETE), JOB_ROW("-run", CMD_SCHED_RUN),         \
      JOB_ROW("-kil[l]", CMD_SCHED_KILL), JOB_ROW("-wai[t]", CMD_SCHED_WAIT),         \
      JOB_ROW("-sta[tus]", CMD_SCHED_STATUS), CMDSYN_EXCL_END, CMDSYN_EXCL_START,     \
      CMDSYN_MARK("-acl", OPT_ACL), CMDSYN_MARK("-tas[ks]", OPT_TASKS),               \
      CMDSYN_VALUE("-job", T, argument, MSG_JOB_REQUIRED).mark(OPT_JOB),              \
      CMDSYN_MARK("-sch[edule]", OPT_SCHEDULE), CMDSYN_EXCL_END

constexpr auto schedule_options = cmdsyn__table({
    CMDSYN_VALUE("-hos[t]", T, host, MSG_HOST_REQUIRED),
    SCHEDULE_ROWS,
});

constexpr auto schedule_eltv_options = cmdsyn__table({
    SCHEDULE_ROWS,
});

using V = cmd_serveradmin_args_t;
constexpr auto serveradmin_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_SET("-enable", V, action, 1),
    CMDSYN_SET("-dis[able]", V, action, 2),
    CMDSYN_EXCL_END,
});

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
  p.defer_error = true;
  auto table = eltv ? cmdsyn_rows(lsclients_eltv_options) : lsclients_options;
  if (int rc = cmdsyn__options(p, &args, table)) return rc;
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
  if (int rc = cmdsyn__options(p, &args, hostinfo_options)) return rc;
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
  p.defer_error = true;
  int rc = cmdsyn__options(p, &args, chflevel_options);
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
  auto table = eltv ? cmdsyn_rows(schedule_eltv_options) : schedule_options;
  if (int rc = cmdsyn__options(p, &args, table)) return rc;
  // At most one verb and one target: each stands in its own bracket.
  const int verb = p.marks & (OPT_GET | OPT_SET | OPT_EDIT);
  const int given = p.marks & (OPT_ACL | OPT_TASKS | OPT_JOB);
  const int target = given ? given : int{OPT_SCHEDULE};
  int rc = 0;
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
  if (int rc = cmdsyn__options(p, &args, serveradmin_options)) return rc;
  if (!args.action) return cmdsyn__fail_msg(p, MSG_ENABLE_OR_DISABLE);
  // Words after the server name are not looked at.
  if (!(args.server = cmdsyn__next_arg(p))) return cmdsyn__fail_msg(p, MSG_SERVER_REQUIRED);
  return cmd_serveradmin(&args);
}

}  // extern "C"

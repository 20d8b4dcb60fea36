// cmdsyn_event.cpp - parsers of chevent (event comments), update
// (snapshot views) and get (copy a version out).
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_admin_args.h"
#include "tbs/log.h"

namespace {

enum {
  USAGE_CHEVENT = 120,
  USAGE_UPDATE = 223,
  USAGE_GET = 224,
  MSG_VOB_REQUIRED = 83,
  MSG_LOADRULE_REQUIRED = 303,
};

using C = cmd_chevent_args_t;
constexpr auto chevent_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-eve[nt]", C, event),
    CMDSYN_FLAG("-pna[me]", C, pname),
    CMDSYN_EXCL_END,
    CMDSYN_VALUE("-inv[ob]", C, invob, MSG_VOB_REQUIRED),
    CMDSYN_EXCL_START,
    CMDSYN_SET("-app[end]", C, mode, CMD_CHEVENT_APPEND),
    CMDSYN_SET("-ins[ert]", C, mode, CMD_CHEVENT_INSERT),
    CMDSYN_SET("-rep[lace]", C, mode, CMD_CHEVENT_REPLACE),
    CMDSYN_EXCL_END,
    CMDSYN_COMMENT_ROWS(C, comment),
});

using U = cmd_update_args_t;
constexpr auto update_options = cmdsyn__table({
    CMDSYN_FLAG("-g[raphical]", U, graphical),
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-cti[me]", U, ctime),
    CMDSYN_FLAG("-pti[me]", U, ptime),
    CMDSYN_EXCL_END,
    CMDSYN_VALUE("-log", U, log, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_FLAG("-pri[nt]", U, print),
    CMDSYN_FLAG("-f[orce]", U, force),
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-ove[rwrite]", U, overwrite),
    CMDSYN_FLAG("-nov[erwrite]", U, noverwrite),
    CMDSYN_FLAG("-ren[ame]", U, rename),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-add[_loadrules]", U, add_loadrules),
    CMDSYN_FLAG("-dum[p]", U, dump),
});

constexpr auto get_options = cmdsyn__table({
    CMDSYN_VALUE("-to", cmd_get_args_t, to, CMDSYN_MSG_PNAME_REQUIRED),
});

// The operands into a count-first pair of fields.
bool operands(cmdsyn_parse& p, int32_t* count, char*** vec) {
  cmd_str_vec_t list{};
  if (!cmdsyn__operands(p, &list, &p.vec_cap[0])) return false;
  *count = list.count;
  *vec = list.vec;
  return true;
}

}  // namespace

extern "C" {

int cmdsyn_chevent(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_CHEVENT);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  C args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_CHEVENT_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, chevent_options)) return rc;
  if (!cmdsyn__operands(p, &args.objects, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (args.objects.count == 0) return cmdsyn__fail_tbs(p, TBS_MSG_MISSING_OPERAND);
  return cmd_chevent(&args);
}

int cmdsyn_update(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_UPDATE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  U args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_UPDATE_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, update_options)) return rc;
  if (!operands(p, &args.pname_count, &args.pnames)) return cmdsyn__fail(p);
  if (args.add_loadrules && args.pname_count == 0)
    return cmdsyn__fail_msg(p, MSG_LOADRULE_REQUIRED);
  return cmd_update(&args);
}

int cmdsyn_get(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_GET);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_get_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_GET_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, get_options)) return rc;
  if (!operands(p, &args.pname_count, &args.pnames)) return cmdsyn__fail(p);
  if (args.pname_count == 0) return cmdsyn__fail_msg(p, CMDSYN_MSG_PNAME_REQUIRED);
  return cmd_get(&args);
}

}  // extern "C"

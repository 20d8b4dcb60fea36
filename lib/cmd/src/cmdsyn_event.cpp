// cmdsyn_event.cpp - parsers of chevent (event comments), update
// (snapshot views) and get (copy a version out).
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_admin_args.h"
#include "tbs/log.h"

namespace {

enum {
  OPT_ADD_LOADRULES = 14,
  OPT_APPEND = 30,
  OPT_CTIME = 91,
  OPT_DUMP = 118,
  OPT_EVENT = 131,
  OPT_GRAPHICAL = 173,
  OPT_INSERT = 191,
  OPT_INVOB = 195,
  OPT_LOG = 212,
  OPT_NOVERWRITE = 264,
  OPT_OVERWRITE = 296,
  OPT_PNAME = 318,
  OPT_PRINT = 325,
  OPT_RENAME = 355,
  OPT_REPLACE = 356,
  OPT_TO = 424,
};

enum {
  USAGE_CHEVENT = 120,
  USAGE_UPDATE = 223,
  USAGE_GET = 224,
  MSG_VOB_REQUIRED = 83,
  MSG_LOADRULE_REQUIRED = 303,
};

const cmdsyn_flag_entry_t chevent_options[] = {
    CMDSYN_EXCL_START,
    {"-eve[nt]", OPT_EVENT, 0},
    {"-pna[me]", OPT_PNAME, 0},
    CMDSYN_EXCL_END,
    {"-inv[ob]", OPT_INVOB, 0},
    CMDSYN_EXCL_START,
    {"-app[end]", OPT_APPEND, 0},
    {"-ins[ert]", OPT_INSERT, 0},
    {"-rep[lace]", OPT_REPLACE, 0},
    CMDSYN_EXCL_END,
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t update_options[] = {
    {"-g[raphical]", OPT_GRAPHICAL, 0},
    CMDSYN_EXCL_START,
    {"-cti[me]", OPT_CTIME, 0},
    {"-pti[me]", CMDSYN_OPT_PTIME, 0},
    CMDSYN_EXCL_END,
    {"-log", OPT_LOG, 0},
    {"-pri[nt]", OPT_PRINT, 0},
    {"-f[orce]", CMDSYN_OPT_FORCE, 0},
    CMDSYN_EXCL_START,
    {"-ove[rwrite]", OPT_OVERWRITE, 0},
    {"-nov[erwrite]", OPT_NOVERWRITE, 0},
    {"-ren[ame]", OPT_RENAME, 0},
    CMDSYN_EXCL_END,
    {"-add[_loadrules]", OPT_ADD_LOADRULES, 0},
    {"-dum[p]", OPT_DUMP, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t get_options[] = {
    {"-to", OPT_TO, 0},
    CMDSYN_END_ROW,
};

using C = cmd_chevent_args_t;
const cmdsyn_effect chevent_effects[] = {
    CMDSYN_FLAG(OPT_EVENT, C, event),
    CMDSYN_FLAG(OPT_PNAME, C, pname),
    CMDSYN_VALUE(OPT_INVOB, C, invob, MSG_VOB_REQUIRED),
    CMDSYN_SET(OPT_APPEND, C, mode, CMD_CHEVENT_APPEND),
    CMDSYN_SET(OPT_INSERT, C, mode, CMD_CHEVENT_INSERT),
    CMDSYN_SET(OPT_REPLACE, C, mode, CMD_CHEVENT_REPLACE),
};

using U = cmd_update_args_t;
const cmdsyn_effect update_effects[] = {
    CMDSYN_FLAG(OPT_GRAPHICAL, U, graphical),
    CMDSYN_FLAG(OPT_CTIME, U, ctime),
    CMDSYN_FLAG(CMDSYN_OPT_PTIME, U, ptime),
    CMDSYN_VALUE(OPT_LOG, U, log, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_FLAG(OPT_PRINT, U, print),
    CMDSYN_FLAG(CMDSYN_OPT_FORCE, U, force),
    CMDSYN_FLAG(OPT_OVERWRITE, U, overwrite),
    CMDSYN_FLAG(OPT_NOVERWRITE, U, noverwrite),
    CMDSYN_FLAG(OPT_RENAME, U, rename),
    CMDSYN_FLAG(OPT_ADD_LOADRULES, U, add_loadrules),
    CMDSYN_FLAG(OPT_DUMP, U, dump),
};

const cmdsyn_effect get_effects[] = {
    CMDSYN_VALUE(OPT_TO, cmd_get_args_t, to, CMDSYN_MSG_PNAME_REQUIRED),
};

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
  if (!cmdsyn__install(p, chevent_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, chevent_effects, &args.comment)) return rc;
  if (!cmdsyn__operands(p, &args.objects, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (args.objects.count == 0) return cmdsyn__fail_tbs(p, TBS_MSG_MISSING_OPERAND);
  return cmd_chevent(&args);
}

int cmdsyn_update(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_UPDATE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  U args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_UPDATE_ARGS_REVISION, area);
  if (!cmdsyn__install(p, update_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, update_effects)) return rc;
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
  if (!cmdsyn__install(p, get_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, get_effects)) return rc;
  if (!operands(p, &args.pname_count, &args.pnames)) return cmdsyn__fail(p);
  if (args.pname_count == 0) return cmdsyn__fail_msg(p, CMDSYN_MSG_PNAME_REQUIRED);
  return cmd_get(&args);
}

}  // extern "C"

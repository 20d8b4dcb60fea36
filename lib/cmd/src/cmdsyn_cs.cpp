// cmdsyn_cs.cpp - parsers of the config-spec commands: edcs, catcs and
// setcs.  The snapshot-view options are accepted for any view; the
// commands warn about them for dynamic views.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_admin_args.h"

namespace {

enum {
  USAGE_CATCS = 107,
  USAGE_SETCS = 108,
  USAGE_EDCS = 111,
  MSG_VIEW_TAG_REQUIRED = 10,
  MSG_CONFIG_SPEC_REQUIRED = 11,
};

#define SNAPSHOT_ROWS(type)                                                       \
  CMDSYN_EXCL_START, CMDSYN_FLAG("-ove[rwrite]", type, overwrite),                \
      CMDSYN_FLAG("-ren[ame]", type, rename), CMDSYN_EXCL_END, CMDSYN_EXCL_START, \
      CMDSYN_FLAG("-cti[me]", type, ctime), CMDSYN_FLAG("-pti[me]", type, ptime), CMDSYN_EXCL_END

using E = cmd_edcs_args_t;
constexpr auto edcs_options = cmdsyn__table({
    CMDSYN_VALUE("-tag", E, tag, MSG_VIEW_TAG_REQUIRED),
    SNAPSHOT_ROWS(E),
});

constexpr auto catcs_options = cmdsyn__table({
    CMDSYN_VALUE("-tag", cmd_catcs_args_t, tag, MSG_VIEW_TAG_REQUIRED),
});

using S = cmd_setcs_args_t;
constexpr auto setcs_options = cmdsyn__table({
    CMDSYN_VALUE("-tag", S, tag, MSG_VIEW_TAG_REQUIRED),
    CMDSYN_EXCL_START,
    CMDSYN_SET("-cur[rent]", S, source, CMD_SETCS_CURRENT),
    CMDSYN_SET("-def[ault]", S, source, CMD_SETCS_DEFAULT),
    CMDSYN_SET("-str[eam]", S, source, CMD_SETCS_STREAM),
    CMDSYN_EXCL_END,
    SNAPSHOT_ROWS(S),
    CMDSYN_FLAG("-f[orce]", S, force),
});

// A further operand, then a marked error, end the command.
int finish(cmdsyn_parse& p) {
  if (int rc = cmdsyn__no_more(p)) return rc;
  return p.error ? cmdsyn__fail(p) : 0;
}

}  // namespace

extern "C" {

int cmdsyn_edcs(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_EDCS);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_edcs_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_EDCS_ARGS_REVISION, area);
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, edcs_options)) return rc;
  args.pname = cmdsyn__next_arg(p);
  if (int rc = finish(p)) return rc;
  return cmd_edcs(&args);
}

int cmdsyn_catcs(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_CATCS);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_catcs_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_CATCS_ARGS_REVISION, area);
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, catcs_options)) return rc;
  if (int rc = finish(p)) return rc;
  return cmd_catcs(&args);
}

int cmdsyn_setcs(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_SETCS);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_setcs_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_SETCS_ARGS_REVISION, area);
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, setcs_options)) return rc;
  if (args.source == CMD_SETCS_FILE) cmdsyn__operand(p, &args.pname, MSG_CONFIG_SPEC_REQUIRED);
  if (int rc = finish(p)) return rc;
  return cmd_setcs(&args);
}

}  // extern "C"

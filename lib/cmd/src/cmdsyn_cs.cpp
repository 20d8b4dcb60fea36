// cmdsyn_cs.cpp - parsers of the config-spec commands: edcs, catcs and
// setcs.  The snapshot-view options are accepted for any view; the
// commands warn about them for dynamic views.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_admin_args.h"

namespace {

enum {
  OPT_CURRENT = 90,
  OPT_CTIME = 91,
  OPT_DEFAULT = 102,
  OPT_OVERWRITE = 296,
  OPT_RENAME = 355,
  OPT_STREAM = 410,
  OPT_TAG = 414,
};

enum {
  USAGE_CATCS = 107,
  USAGE_SETCS = 108,
  USAGE_EDCS = 111,
  MSG_VIEW_TAG_REQUIRED = 10,
  MSG_CONFIG_SPEC_REQUIRED = 11,
};

#define SNAPSHOT_ROWS                                                                  \
  CMDSYN_EXCL_START, {"-ove[rwrite]", OPT_OVERWRITE, 0}, {"-ren[ame]", OPT_RENAME, 0}, \
      CMDSYN_EXCL_END, CMDSYN_EXCL_START, {"-cti[me]", OPT_CTIME, 0},                  \
      {"-pti[me]", CMDSYN_OPT_PTIME, 0}, CMDSYN_EXCL_END

const cmdsyn_flag_entry_t edcs_options[] = {
    {"-tag", OPT_TAG, 0},
    SNAPSHOT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t catcs_options[] = {
    {"-tag", OPT_TAG, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t setcs_options[] = {
    {"-tag", OPT_TAG, 0},
    CMDSYN_EXCL_START,
    {"-cur[rent]", OPT_CURRENT, 0},
    {"-def[ault]", OPT_DEFAULT, 0},
    {"-str[eam]", OPT_STREAM, 0},
    CMDSYN_EXCL_END,
    SNAPSHOT_ROWS,
    {"-f[orce]", CMDSYN_OPT_FORCE, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_effect edcs_effects[] = {
    CMDSYN_VALUE(OPT_TAG, cmd_edcs_args_t, tag, MSG_VIEW_TAG_REQUIRED),
    CMDSYN_FLAG(OPT_OVERWRITE, cmd_edcs_args_t, overwrite),
    CMDSYN_FLAG(OPT_RENAME, cmd_edcs_args_t, rename),
    CMDSYN_FLAG(OPT_CTIME, cmd_edcs_args_t, ctime),
    CMDSYN_FLAG(CMDSYN_OPT_PTIME, cmd_edcs_args_t, ptime),
};

const cmdsyn_effect catcs_effects[] = {
    CMDSYN_VALUE(OPT_TAG, cmd_catcs_args_t, tag, MSG_VIEW_TAG_REQUIRED),
};

const cmdsyn_effect setcs_effects[] = {
    CMDSYN_VALUE(OPT_TAG, cmd_setcs_args_t, tag, MSG_VIEW_TAG_REQUIRED),
    CMDSYN_SET(OPT_CURRENT, cmd_setcs_args_t, source, CMD_SETCS_CURRENT),
    CMDSYN_SET(OPT_DEFAULT, cmd_setcs_args_t, source, CMD_SETCS_DEFAULT),
    CMDSYN_SET(OPT_STREAM, cmd_setcs_args_t, source, CMD_SETCS_STREAM),
    CMDSYN_FLAG(OPT_OVERWRITE, cmd_setcs_args_t, overwrite),
    CMDSYN_FLAG(OPT_RENAME, cmd_setcs_args_t, rename),
    CMDSYN_FLAG(OPT_CTIME, cmd_setcs_args_t, ctime),
    CMDSYN_FLAG(CMDSYN_OPT_PTIME, cmd_setcs_args_t, ptime),
    CMDSYN_FLAG(CMDSYN_OPT_FORCE, cmd_setcs_args_t, force),
};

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
  if (!cmdsyn__install(p, edcs_options)) return CMDSYN_ST_FAILED;
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, edcs_effects)) return rc;
  args.pname = cmdsyn__next_arg(p);
  if (int rc = finish(p)) return rc;
  return cmd_edcs(&args);
}

int cmdsyn_catcs(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_CATCS);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_catcs_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_CATCS_ARGS_REVISION, area);
  if (!cmdsyn__install(p, catcs_options)) return CMDSYN_ST_FAILED;
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, catcs_effects)) return rc;
  if (int rc = finish(p)) return rc;
  return cmd_catcs(&args);
}

int cmdsyn_setcs(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_SETCS);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_setcs_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_SETCS_ARGS_REVISION, area);
  if (!cmdsyn__install(p, setcs_options)) return CMDSYN_ST_FAILED;
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, setcs_effects)) return rc;
  if (args.source == CMD_SETCS_FILE) cmdsyn__operand(p, &args.pname, MSG_CONFIG_SPEC_REQUIRED);
  if (int rc = finish(p)) return rc;
  return cmd_setcs(&args);
}

}  // extern "C"

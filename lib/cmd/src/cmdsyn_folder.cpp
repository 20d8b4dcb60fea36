// cmdsyn_folder.cpp - parsers of mkfolder, rmfolder and chfolder.
#include "cmdsyn_method_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/sumcmd_args.h"

namespace {

enum {
  OPT_IN = 188,
  OPT_TO = 424,
};

enum {
  USAGE_MKFOLDER = 257,
  USAGE_CHFOLDER = 268,
  USAGE_RMFOLDER = 307,
};

const cmdsyn_flag_entry_t mkfolder_options[] = {
    {"-in", OPT_IN, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t rmfolder_options[] = {
    {"-f[orce]", CMDSYN_OPT_FORCE, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t chfolder_options[] = {
    {"-to", OPT_TO, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_effect mkfolder_effects[] = {
    CMDSYN_VALUE(OPT_IN, sumcmd_mkfolder_args_t, parent, METHOD_MSG_FOLDER_REQUIRED),
};

const cmdsyn_effect rmfolder_effects[] = {
    CMDSYN_FLAG(CMDSYN_OPT_FORCE, sumcmd_rmfolder_args_t, force),
};

const cmdsyn_effect chfolder_effects[] = {
    CMDSYN_VALUE(OPT_TO, sumcmd_chfolder_args_t, to, METHOD_MSG_FOLDER_REQUIRED),
};

}  // namespace

extern "C" {

int cmdsyn_mkfolder(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKFOLDER);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  sumcmd_mkfolder_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_MKFOLDER_ARGS_REVISION, area);
  if (!cmdsyn__install(p, mkfolder_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, mkfolder_effects, &args.comment)) return rc;
  if (!args.parent) return cmdsyn__fail_msg(p, METHOD_MSG_FOLDER_REQUIRED);
  if (!cmdsyn__operands(p, &args.folders, &p.vec_cap[0])) return cmdsyn__fail(p);
  return sumcmd_mkfolder(&args);
}

int cmdsyn_rmfolder(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RMFOLDER);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  sumcmd_rmfolder_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_RMFOLDER_ARGS_REVISION, area);
  if (!cmdsyn__install(p, rmfolder_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, rmfolder_effects, &args.comment)) return rc;
  if (int rc = cmdsyn__required_operands(p, &args.folders, METHOD_MSG_FOLDER_REQUIRED)) return rc;
  return sumcmd_rmfolder(&args);
}

int cmdsyn_chfolder(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_CHFOLDER);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  sumcmd_chfolder_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_CHFOLDER_ARGS_REVISION, area);
  if (!cmdsyn__install(p, chfolder_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, chfolder_effects, &args.comment)) return rc;
  if (!args.to) return cmdsyn__fail_msg(p, METHOD_MSG_NO_CHANGE);
  if (int rc = cmdsyn__required_operands(p, &args.folders, METHOD_MSG_FOLDER_REQUIRED)) return rc;
  return sumcmd_chfolder(&args);
}

}  // extern "C"

// cmdsyn_folder.cpp - parsers of mkfolder, rmfolder and chfolder.
#include "cmdsyn_method_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/sumcmd_args.h"

namespace {

enum {
  USAGE_MKFOLDER = 257,
  USAGE_CHFOLDER = 268,
  USAGE_RMFOLDER = 307,
};

using MF = sumcmd_mkfolder_args_t;
constexpr auto mkfolder_options = cmdsyn__table({
    CMDSYN_VALUE("-in", MF, parent, METHOD_MSG_FOLDER_REQUIRED),
    CMDSYN_COMMENT_ROWS(MF, comment),
});

using RF = sumcmd_rmfolder_args_t;
constexpr auto rmfolder_options = cmdsyn__table({
    CMDSYN_FLAG("-f[orce]", RF, force),
    CMDSYN_COMMENT_ROWS(RF, comment),
});

using CF = sumcmd_chfolder_args_t;
constexpr auto chfolder_options = cmdsyn__table({
    CMDSYN_VALUE("-to", CF, to, METHOD_MSG_FOLDER_REQUIRED),
    CMDSYN_COMMENT_ROWS(CF, comment),
});

}  // namespace

extern "C" {

int cmdsyn_mkfolder(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKFOLDER);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  MF args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_MKFOLDER_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, mkfolder_options)) return rc;
  if (!args.parent) return cmdsyn__fail_msg(p, METHOD_MSG_FOLDER_REQUIRED);
  if (!cmdsyn__operands(p, &args.folders, &p.vec_cap[0])) return cmdsyn__fail(p);
  return sumcmd_mkfolder(&args);
}

int cmdsyn_rmfolder(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RMFOLDER);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  RF args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_RMFOLDER_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, rmfolder_options)) return rc;
  if (int rc = cmdsyn__required_operands(p, &args.folders, METHOD_MSG_FOLDER_REQUIRED)) return rc;
  return sumcmd_rmfolder(&args);
}

int cmdsyn_chfolder(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_CHFOLDER);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  CF args;
  cmdsyn__args_init(p, &args, sizeof args, SUMCMD_CHFOLDER_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, chfolder_options)) return rc;
  if (!args.to) return cmdsyn__fail_msg(p, METHOD_MSG_NO_CHANGE);
  if (int rc = cmdsyn__required_operands(p, &args.folders, METHOD_MSG_FOLDER_REQUIRED)) return rc;
  return sumcmd_chfolder(&args);
}

}  // extern "C"

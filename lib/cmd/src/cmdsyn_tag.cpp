// cmdsyn_tag.cpp - parsers of the registry tag commands, mktag and rmtag,
// with one table and usage per edition and the first-release syntax of
// plain operands in the full product.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_admin_args.h"
#include "tbs/edition.h"

namespace {

enum {
  OPT_GPATH = 172,
  OPT_HOST = 181,
  OPT_HPATH = 183,
  OPT_NGPATH = 246,
  OPT_NSTART = 277,
  OPT_OPTIONS = 292,
  OPT_PASSWORD = 300,
  OPT_PUBLIC = 332,
  OPT_REGION = 352,
  OPT_REPLACE = 356,
  OPT_TAG = 414,
  OPT_TCOMMENT = 417,
  OPT_UUID = 447,
};

enum {
  USAGE_RMTAG = 182,
  USAGE_MKTAG = 215,
  USAGE_MKTAG_ELTV = 320,
  USAGE_RMTAG_ELTV = 321,
  MSG_VIEW_DIR_REQUIRED = 9,
  MSG_VIEW_TAG_REQUIRED = 10,
  MSG_HOST_REQUIRED = 31,
  MSG_UUID_REQUIRED = 38,
  MSG_REGION_REQUIRED = 50,
  MSG_VOB_TAG_REQUIRED = 51,
  MSG_MOUNT_OPTIONS_REQUIRED = 53,
  MSG_VOB_DIR_REQUIRED = 54,
  MSG_RELEASE1 = 55,
  MSG_MAKING_VIEW_TAGS = 57,
  MSG_REMOVING_VIEW_TAG = 58,
  MSG_PASSWORD_REQUIRED = 62,
  MSG_TCOMMENT_REQUIRED = 64,
};

const cmdsyn_flag_entry_t mktag_options[] = {
    CMDSYN_EXCL_START,
    {"-rep[lace]", OPT_REPLACE, 0},
    {"-reg[ion]", OPT_REGION, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-vie[w]", CMDSYN_OPT_VIEW, 0},
    {"-vob", CMDSYN_OPT_VOB, 0},
    CMDSYN_EXCL_END,
    {"-tag", OPT_TAG, 0},
    {"-nst[art]", OPT_NSTART, 0},
    {"-tco[mment]", OPT_TCOMMENT, 0},
    {"-hos[t]", OPT_HOST, 0},
    {"-hpa[th]", OPT_HPATH, CLP_FLAG_IGNORED},
    CMDSYN_EXCL_START,
    {"-gpa[th]", OPT_GPATH, 0},
    {"-ngp[ath]", OPT_NGPATH, 0},
    CMDSYN_EXCL_END,
    {"-opt[ions]", OPT_OPTIONS, 0},
    {"-pub[lic]", OPT_PUBLIC, 0},
    {"-pas[sword]", OPT_PASSWORD, 0},
    {"-uui[d]", OPT_UUID, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t mktag_eltv_options[] = {
    {"-rep[lace]", OPT_REPLACE, 0},
    CMDSYN_EXCL_START,
    {"-vie[w]", CMDSYN_OPT_VIEW, 0},
    {"-vob", CMDSYN_OPT_VOB, 0},
    CMDSYN_EXCL_END,
    {"-tag", OPT_TAG, 0},
    {"-nst[art]", OPT_NSTART, 0},
    {"-tco[mment]", OPT_TCOMMENT, 0},
    {"-uui[d]", OPT_UUID, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t rmtag_options[] = {
    CMDSYN_EXCL_START,
    {"-vie[w]", CMDSYN_OPT_VIEW, 0},
    {"-vob", CMDSYN_OPT_VOB, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-a[ll]", CMDSYN_OPT_ALL, 0},
    {"-reg[ion]", OPT_REGION, 0},
    CMDSYN_EXCL_END,
    {"-pas[sword]", OPT_PASSWORD, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t rmtag_eltv_options[] = {
    CMDSYN_EXCL_START,
    {"-vie[w]", CMDSYN_OPT_VIEW, 0},
    {"-vob", CMDSYN_OPT_VOB, 0},
    CMDSYN_EXCL_END,
    CMDSYN_END_ROW,
};

using M = cmd_mktag_args_t;
const cmdsyn_effect mktag_effects[] = {
    CMDSYN_FLAG(OPT_REPLACE, M, replace),
    CMDSYN_VALUE(OPT_REGION, M, region, MSG_REGION_REQUIRED),
    CMDSYN_FLAG(CMDSYN_OPT_VIEW, M, view),
    CMDSYN_FLAG(CMDSYN_OPT_VOB, M, vob),
    CMDSYN_FLAG(OPT_NSTART, M, nstart),
    CMDSYN_VALUE(OPT_TCOMMENT, M, tcomment, MSG_TCOMMENT_REQUIRED),
    CMDSYN_VALUE(OPT_HOST, M, host, MSG_HOST_REQUIRED),
    CMDSYN_VALUE(OPT_GPATH, M, gpath, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_FLAG(OPT_NGPATH, M, ngpath),
    CMDSYN_FLAG(OPT_PUBLIC, M, is_public),
    CMDSYN_VALUE(OPT_PASSWORD, M, password, MSG_PASSWORD_REQUIRED),
    CMDSYN_VALUE(OPT_UUID, M, uuid, MSG_UUID_REQUIRED),
};

using R = cmd_rmtag_args_t;
const cmdsyn_effect rmtag_effects[] = {
    CMDSYN_FLAG(CMDSYN_OPT_VIEW, R, view),
    CMDSYN_FLAG(CMDSYN_OPT_VOB, R, vob),
    CMDSYN_FLAG(CMDSYN_OPT_ALL, R, all),
    CMDSYN_VALUE(OPT_REGION, R, region, MSG_REGION_REQUIRED),
    CMDSYN_VALUE(OPT_PASSWORD, R, password, MSG_PASSWORD_REQUIRED),
};

void release1_warnings(int second) {
  imsg_print(IMSG_WARNING, _cmdsyn_cmd_msg_table_adr(), MSG_RELEASE1);
  imsg_print(IMSG_WARNING, _cmdsyn_cmd_msg_table_adr(), second);
}

}  // namespace

extern "C" {

int cmdsyn_mktag(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  int eltv = 0;
  if (tbs_product_is_eltv(&eltv) != 0) return CMDSYN_ST_FAILED;  // silent
  cmdsyn_parse p(hdl, area, eltv ? USAGE_MKTAG_ELTV : USAGE_MKTAG);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  M args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MKTAG_ARGS_REVISION, area);
  if (!cmdsyn__install(p, eltv ? mktag_eltv_options : mktag_options)) return CMDSYN_ST_FAILED;
  int rc = cmdsyn__options(p, &args, mktag_effects, nullptr, nullptr, [&](int code) {
    switch (code) {
      case OPT_TAG:
        args.tag = cmdsyn__next_arg(p);
        return 1;  // reported after the loop
      case OPT_HPATH: {
        char* dropped = nullptr;  // read and not stored
        cmdsyn__value(p, &dropped, CMDSYN_MSG_PNAME_REQUIRED);
        return 1;
      }
      case OPT_OPTIONS:
        if (!cmdsyn__values(p, &args.options, 1))
          return -cmdsyn__fail_msg(p, MSG_MOUNT_OPTIONS_REQUIRED);
        return 1;
      default:
        return 0;
    }
  });
  if (rc) return rc;
  if (!eltv && !args.view && !args.vob) {
    cmdsyn__operand(p, &args.pname, MSG_VIEW_DIR_REQUIRED);
    if (!(args.tag = cmdsyn__next_arg(p))) return cmdsyn__fail_msg(p, MSG_VIEW_TAG_REQUIRED);
    if (p.error) return cmdsyn__fail(p);
    release1_warnings(MSG_MAKING_VIEW_TAGS);
    args.view = 1;
  } else {
    if (!args.tag)
      return cmdsyn__fail_msg(p, args.view ? MSG_VIEW_TAG_REQUIRED : MSG_VOB_TAG_REQUIRED);
    cmdsyn__operand(p, &args.pname, args.view ? MSG_VIEW_DIR_REQUIRED : MSG_VOB_DIR_REQUIRED);
  }
  if ((rc = cmdsyn__no_more(p))) return rc;
  if (p.error) return cmdsyn__fail(p);
  if (args.vob && args.nstart) return cmdsyn__fail_msg(p, CMDSYN_MSG_CONFLICT);
  return cmd_mktag(&args);
}

int cmdsyn_rmtag(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  int eltv = 0;
  if (tbs_product_is_eltv(&eltv) != 0) return CMDSYN_ST_FAILED;  // silent
  cmdsyn_parse p(hdl, area, eltv ? USAGE_RMTAG_ELTV : USAGE_RMTAG);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  R args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RMTAG_ARGS_REVISION, area);
  if (!cmdsyn__install(p, eltv ? rmtag_eltv_options : rmtag_options)) return CMDSYN_ST_FAILED;
  p.defer_error = true;
  int rc = cmdsyn__options(p, &args, rmtag_effects);
  if (rc) return rc;
  if (args.view) {
    if (args.password) return cmdsyn__fail_msg(p, CMDSYN_MSG_CONFLICT);
    if ((rc = cmdsyn__required_operands(p, &args.tags, MSG_VIEW_TAG_REQUIRED))) return rc;
  } else if (args.vob || eltv) {
    if ((rc = cmdsyn__required_operands(p, &args.tags, MSG_VOB_TAG_REQUIRED))) return rc;
  } else {
    if ((rc = cmdsyn__required_operands(p, &args.tags, MSG_VIEW_TAG_REQUIRED))) return rc;
    if (!p.error) {
      release1_warnings(MSG_REMOVING_VIEW_TAG);
      args.view = 1;
    }
  }
  if (p.error) return cmdsyn__fail(p);
  if ((rc = cmdsyn__no_more(p))) return rc;
  return cmd_rmtag(&args);
}

}  // extern "C"

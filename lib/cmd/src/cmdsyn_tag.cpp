// cmdsyn_tag.cpp - parsers of the registry tag commands, mktag and rmtag,
// with one table and usage per edition and the first-release syntax of
// plain operands in the full product.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_admin_args.h"
#include "tbs/edition.h"

namespace {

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

// -tag: a missing value is reported after the walk.
using M = cmd_mktag_args_t;
#define MKTAG_OBJECT_ROWS                                                          \
  CMDSYN_EXCL_START, CMDSYN_FLAG("-vie[w]", M, view), CMDSYN_FLAG("-vob", M, vob), \
      CMDSYN_EXCL_END, CMDSYN_VALUE("-tag", M, tag, CMDSYN_MSG_NONE),              \
      CMDSYN_FLAG("-nst[art]", M, nstart),                                         \
      CMDSYN_VALUE("-tco[mment]", M, tcomment, MSG_TCOMMENT_REQUIRED)
#define UUID_ROW CMDSYN_VALUE("-uui[d]", M, uuid, MSG_UUID_REQUIRED)

constexpr auto mktag_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-rep[lace]", M, replace),
    CMDSYN_VALUE("-reg[ion]", M, region, MSG_REGION_REQUIRED),
    CMDSYN_EXCL_END,
    MKTAG_OBJECT_ROWS,
    CMDSYN_VALUE("-hos[t]", M, host, MSG_HOST_REQUIRED),
    // Read and not stored.
    CMDSYN_DROPPED("-hpa[th]", CMDSYN_MSG_PNAME_REQUIRED).ignored(),
    CMDSYN_EXCL_START,
    CMDSYN_VALUE("-gpa[th]", M, gpath, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_FLAG("-ngp[ath]", M, ngpath),
    CMDSYN_EXCL_END,
    CMDSYN_VALUES("-opt[ions]", M, options, 1, MSG_MOUNT_OPTIONS_REQUIRED),
    CMDSYN_FLAG("-pub[lic]", M, is_public),
    CMDSYN_VALUE("-pas[sword]", M, password, MSG_PASSWORD_REQUIRED),
    UUID_ROW,
});

constexpr auto mktag_eltv_options = cmdsyn__table({
    CMDSYN_FLAG("-rep[lace]", M, replace),
    MKTAG_OBJECT_ROWS,
    UUID_ROW,
});

using R = cmd_rmtag_args_t;
#define RMTAG_OBJECT_ROWS \
  CMDSYN_EXCL_START, CMDSYN_FLAG("-vie[w]", R, view), CMDSYN_FLAG("-vob", R, vob), CMDSYN_EXCL_END
constexpr auto rmtag_options = cmdsyn__table({
    RMTAG_OBJECT_ROWS,
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-a[ll]", R, all),
    CMDSYN_VALUE("-reg[ion]", R, region, MSG_REGION_REQUIRED),
    CMDSYN_EXCL_END,
    CMDSYN_VALUE("-pas[sword]", R, password, MSG_PASSWORD_REQUIRED),
});

constexpr auto rmtag_eltv_options = cmdsyn__table({
    RMTAG_OBJECT_ROWS,
});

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
  int rc = cmdsyn__options(p, &args, eltv ? cmdsyn_rows(mktag_eltv_options) : mktag_options);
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
  p.defer_error = true;
  int rc = cmdsyn__options(p, &args, eltv ? cmdsyn_rows(rmtag_eltv_options) : rmtag_options);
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

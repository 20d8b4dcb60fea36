// cmdsyn_registry.cpp - parsers of the registry and region commands:
// register, unregister (one table per edition), mkregion, rmregion and
// lsregion.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_admin_args.h"
#include "tbs/edition.h"
#include "tbs/log.h"

namespace {

enum {
  USAGE_REGISTER = 172,
  USAGE_MKREGION = 173,
  USAGE_RMREGION = 174,
  USAGE_LSREGION = 175,
  USAGE_UNREGISTER = 240,
  USAGE_REGISTER_ELTV = 318,
  MSG_VIEW_DIR_REQUIRED = 9,
  MSG_HOST_REQUIRED = 31,
  MSG_UUID_REQUIRED = 38,
  MSG_REGION_REQUIRED = 50,
  MSG_VOB_DIR_REQUIRED = 54,
  MSG_PASSWORD_REQUIRED = 62,
  MSG_TCOMMENT_REQUIRED = 64,
  MSG_REGION_TAG_REQUIRED = 87,
};

#define OBJECT_ROWS(type) CMDSYN_FLAG("-vob", type, vob), CMDSYN_FLAG("-vie[w]", type, view)
#define STORAGE_ROWS(type) \
  CMDSYN_FLAG("-viewsto[rage]", type, viewstorage), CMDSYN_FLAG("-vobsto[rage]", type, vobstorage)

using R = cmd_register_args_t;
constexpr auto register_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    OBJECT_ROWS(R),
    STORAGE_ROWS(R),
    CMDSYN_VALUE("-reg[ion]", R, region, MSG_REGION_REQUIRED),
    CMDSYN_EXCL_END,
    CMDSYN_VALUE("-hos[t]", R, host, MSG_HOST_REQUIRED),
    // Read and dropped; the command fills the field.
    CMDSYN_DROPPED("-gpa[th]", CMDSYN_MSG_PNAME_REQUIRED).ignored(),
    CMDSYN_VALUE("-hpa[th]", R, hpath, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_FLAG("-rep[lace]", R, replace),
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-pro[cess]", R, process),
    CMDSYN_FLAG("-wkf[project]", R, wkfproject),
    CMDSYN_EXCL_END,
});

constexpr auto register_eltv_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    OBJECT_ROWS(R),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-rep[lace]", R, replace),
    CMDSYN_FLAG("-wkf[project]", R, wkfproject),
});

using U = cmd_unregister_args_t;
constexpr auto unregister_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    OBJECT_ROWS(U),
    STORAGE_ROWS(U),
    CMDSYN_EXCL_END,
    CMDSYN_VALUE("-uui[d]", U, uuid, MSG_UUID_REQUIRED),
    CMDSYN_VALUE("-reg[ion]", U, region, MSG_REGION_REQUIRED),
});

constexpr auto unregister_eltv_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    OBJECT_ROWS(U),
    CMDSYN_EXCL_END,
    CMDSYN_VALUE("-uui[d]", U, uuid, MSG_UUID_REQUIRED),
});

using MR = cmd_mkregion_args_t;
constexpr auto mkregion_options = cmdsyn__table({
    CMDSYN_FLAG("-rep[lace]", MR, replace),
    CMDSYN_VALUE("-tag", MR, tag, MSG_REGION_TAG_REQUIRED),
    CMDSYN_VALUE("-tco[mment]", MR, tcomment, MSG_TCOMMENT_REQUIRED),
});

using RR = cmd_rmregion_args_t;
constexpr auto rmregion_options = cmdsyn__table({
    CMDSYN_VALUE("-tag", RR, tag, MSG_REGION_TAG_REQUIRED),
    CMDSYN_FLAG("-rma[ll]", RR, rmall),
    CMDSYN_VALUE("-pas[sword]", RR, password, MSG_PASSWORD_REQUIRED),
});

using LR = cmd_lsregion_args_t;
constexpr auto lsregion_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_LONG(LR, format),
    CMDSYN_SHORT(LR, format),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-dum[p]", LR, dump),
});

// mkregion and rmregion after the options: the tag, then no operand.
int region_tail(cmdsyn_parse& p, const char* tag) {
  if (!tag) return cmdsyn__fail_msg(p, MSG_REGION_TAG_REQUIRED);
  return cmdsyn__no_more(p);
}

}  // namespace

extern "C" {

int cmdsyn_register(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  int eltv = 0;
  if (tbs_product_is_eltv(&eltv) != 0) return CMDSYN_ST_FAILED;  // silent
  cmdsyn_parse p(hdl, area, eltv ? USAGE_REGISTER_ELTV : USAGE_REGISTER);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  R args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_REGISTER_ARGS_REVISION, area);
  p.defer_error = true;
  int rc = cmdsyn__options(p, &args, eltv ? cmdsyn_rows(register_eltv_options) : register_options);
  if (rc) return rc;
  const bool location = args.viewstorage || args.vobstorage;
  if (!args.vob && !args.view && !location) return cmdsyn__fail_tbs(p, TBS_MSG_MISSING_OPERAND);
  if ((args.vob || args.view) && !location && (!args.host != !args.hpath))
    return cmdsyn__fail_tbs(p, TBS_MSG_MISSING_OPERAND);
  if ((args.process || args.wkfproject) && (args.view || location))
    return cmdsyn__fail_tbs(p, TBS_MSG_BAD_COMBINATION);
  if (location && (args.host || args.hpath || args.replace))
    return cmdsyn__fail_tbs(p, TBS_MSG_BAD_COMBINATION);
  cmdsyn__operand(p, &args.pname,
                  args.view  ? MSG_VIEW_DIR_REQUIRED
                  : args.vob ? MSG_VOB_DIR_REQUIRED
                             : int{CMDSYN_MSG_PNAME_REQUIRED});
  if ((rc = cmdsyn__no_more(p))) return rc;
  if (p.error) return cmdsyn__fail(p);
  return cmd_register(&args);
}

int cmdsyn_unregister(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  int eltv = 0;
  if (tbs_product_is_eltv(&eltv) != 0) return CMDSYN_ST_FAILED;  // silent
  cmdsyn_parse p(hdl, area, USAGE_UNREGISTER);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  U args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_UNREGISTER_ARGS_REVISION, area);
  int rc =
      cmdsyn__options(p, &args, eltv ? cmdsyn_rows(unregister_eltv_options) : unregister_options);
  if (rc) return rc;
  const bool location = args.viewstorage || args.vobstorage;
  if ((location || !args.uuid) && !(args.pname = cmdsyn__next_arg(p)))
    return cmdsyn__fail_msg(p, CMDSYN_MSG_PNAME_REQUIRED);
  if (!args.vob && !args.view && !location) return cmdsyn__fail_tbs(p, TBS_MSG_MISSING_OPERAND);
  if (location && args.uuid) return cmdsyn__fail_tbs(p, TBS_MSG_BAD_COMBINATION);
  if ((args.vob || args.view) && args.region) return cmdsyn__fail_tbs(p, TBS_MSG_BAD_COMBINATION);
  if ((rc = cmdsyn__no_more(p))) return rc;
  return cmd_unregister(&args);
}

int cmdsyn_mkregion(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKREGION);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  MR args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MKREGION_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, mkregion_options)) return rc;
  if (int rc = region_tail(p, args.tag)) return rc;
  return cmd_mkregion(&args);
}

int cmdsyn_rmregion(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RMREGION);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  RR args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RMREGION_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, rmregion_options)) return rc;
  if (int rc = region_tail(p, args.tag)) return rc;
  return cmd_rmregion(&args);
}

int cmdsyn_lsregion(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_LSREGION);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  LR args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LSREGION_ARGS_REVISION, area);
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, lsregion_options)) return rc;
  if (!cmdsyn__operands(p, &args.patterns, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (int rc = cmdsyn__no_more(p)) return rc;
  return cmd_lsregion(&args);
}

}  // extern "C"

// cmdsyn_vob.cpp - parsers of the repository commands: mkvob, lsvob,
// rmvob and reformatvob; mkvob, lsvob and reformatvob have one table and
// usage per edition.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_admin_args.h"
#include "tbs/edition.h"

#include <cstdlib>

namespace {

enum {
  USAGE_LSVOB = 114,
  USAGE_RMVOB = 115,
  USAGE_REFORMATVOB = 116,
  USAGE_MKVOB_ELTV = 327,
  USAGE_REFORMATVOB_ELTV = 332,
  USAGE_LSVOB_ELTV = 339,
  USAGE_MKVOB = 414,
  MSG_INTEGER_MISSING = 19,
  MSG_HOST_REQUIRED = 31,
  MSG_UUID_REQUIRED = 38,
  MSG_REGION_REQUIRED = 50,
  MSG_VOB_TAG_REQUIRED = 51,
  MSG_NOT_ABSOLUTE = 52,
  MSG_VOB_DIR_REQUIRED = 54,
  MSG_PASSWORD_REQUIRED = 62,
  MSG_TCOMMENT_REQUIRED = 64,
  MSG_NOT_GRAPHICAL = 98,
  MSG_STGLOC_REQUIRED = 317,
  MSG_NEEDS_HOST = 344,
};

using M = cmd_mkvob_args_t;
constexpr auto mkvob_options = cmdsyn__table({
    CMDSYN_COMMENT_ROWS(M, comment),
    CMDSYN_VALUE("-tag", M, tag, MSG_VOB_TAG_REQUIRED),
    CMDSYN_VALUE("-tco[mment]", M, tcomment, MSG_TCOMMENT_REQUIRED),
    CMDSYN_VALUE("-hos[t]", M, host, MSG_HOST_REQUIRED),
    CMDSYN_VALUE("-hpa[th]", M, hpath, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_VALUE("-gpa[th]", M, gpath, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_VALUE("-reg[ion]", M, region, MSG_REGION_REQUIRED),
    CMDSYN_FLAG("-nrem[ote_admin]", M, nremote_admin),
    CMDSYN_VALUES("-opt[ions]", M, options, 1, CMDSYN_MSG_STRING_REQUIRED),
    CMDSYN_FLAG("-pub[lic]", M, is_public),
    CMDSYN_VALUE("-pas[sword]", M, password, MSG_PASSWORD_REQUIRED),
    CMDSYN_INT("-fle[vel]", M, flevel, MSG_INTEGER_MISSING),
    CMDSYN_INT("-sch[ema]", M, schema, MSG_INTEGER_MISSING),
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-pro[cess]", M, process),
    CMDSYN_FLAG("-wkf[project]", M, wkfproject),
    CMDSYN_EXCL_END,
    CMDSYN_VALUE("-stg[loc]", M, stgloc, MSG_STGLOC_REQUIRED),
});

constexpr auto mkvob_eltv_options = cmdsyn__table({
    CMDSYN_COMMENT_ROWS(M, comment),
    CMDSYN_VALUE("-tag", M, tag, MSG_VOB_TAG_REQUIRED),
    CMDSYN_VALUE("-tco[mment]", M, tcomment, MSG_TCOMMENT_REQUIRED),
    CMDSYN_FLAG("-wkf[project]", M, wkfproject),
    CMDSYN_VALUE("-stg[loc]", M, stgloc, MSG_STGLOC_REQUIRED),
});

// -storage: every word left is a storage pathname.  -uuid and -family
// name the repository or its family by identifier.
using L = cmd_lsvob_args_t;
#define LSVOB_LOCATION_ROWS                                                                  \
  CMDSYN_REST("-sto[rage]", L, vobs, 0, MSG_VOB_DIR_REQUIRED).also(offsetof(L, storage), 1), \
      CMDSYN_VALUE("-uui[d]", L, uuid, MSG_UUID_REQUIRED).also(offsetof(L, family), 0)
constexpr auto lsvob_options = cmdsyn__table({
    CMDSYN_FLAG("-g[raphical]", L, graphical),
    CMDSYN_EXCL_START,
    CMDSYN_LONG(L, format),
    CMDSYN_SHORT(L, format),
    CMDSYN_EXCL_END,
    CMDSYN_VALUE("-reg[ion]", L, region, MSG_REGION_REQUIRED),
    CMDSYN_VALUE("-hos[t]", L, host, MSG_HOST_REQUIRED),
    CMDSYN_FLAG("-quick", L, quick),
    CMDSYN_FLAG("-dum[p]", L, dump),
    CMDSYN_EXCL_START,
    LSVOB_LOCATION_ROWS,
    CMDSYN_VALUE("-fam[ily]", L, uuid, MSG_UUID_REQUIRED).also(offsetof(L, family), 1),
    CMDSYN_EXCL_END,
});

constexpr auto lsvob_eltv_options = cmdsyn__table({
    CMDSYN_FLAG("-g[raphical]", L, graphical),
    CMDSYN_EXCL_START,
    CMDSYN_LONG(L, format),
    CMDSYN_SHORT(L, format),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-dum[p]", L, dump),
    CMDSYN_EXCL_START,
    LSVOB_LOCATION_ROWS,
    CMDSYN_EXCL_END,
});

constexpr auto rmvob_options = cmdsyn__table({
    CMDSYN_FLAG("-f[orce]", cmd_rmvob_args_t, force),
});

using F = cmd_reformatvob_args_t;
#define REFORMATVOB_ROWS                                                                     \
  CMDSYN_EXCL_START, CMDSYN_SET("-dum[p]", F, phase, 1), CMDSYN_SET("-loa[d]", F, phase, 2), \
      CMDSYN_EXCL_END, CMDSYN_FLAG("-f[orce]", F, force), CMDSYN_FLAG("-rm", F, rm),         \
      CMDSYN_INT("-sch[ema]", F, schema, MSG_INTEGER_MISSING)
constexpr auto reformatvob_options = cmdsyn__table({
    CMDSYN_VALUE("-hos[t]", F, host, MSG_HOST_REQUIRED),
    CMDSYN_VALUE("-hpa[th]", F, hpath, CMDSYN_MSG_PNAME_REQUIRED),
    // Read and not stored.
    CMDSYN_DROPPED("-gpa[th]", CMDSYN_MSG_PNAME_REQUIRED).ignored(),
    REFORMATVOB_ROWS,
});

constexpr auto reformatvob_eltv_options = cmdsyn__table({
    REFORMATVOB_ROWS,
});

bool eltv_allows_pname() {
  const char* allow = std::getenv("TOLVANE_ELTV_MKVOB_ALLOW_PNAME");
  return allow && *allow;
}

}  // namespace

extern "C" {

int cmdsyn_mkvob(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  int eltv = 0;
  if (tbs_product_is_eltv(&eltv) != 0) return CMDSYN_ST_FAILED;  // silent
  cmdsyn_parse p(hdl, area, eltv ? USAGE_MKVOB_ELTV : USAGE_MKVOB);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  M args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MKVOB_ARGS_REVISION, area);
  args.flevel = CMD_MKVOB_DEFAULT_FLEVEL;
  args.schema = CMD_MKVOB_DEFAULT_SCHEMA;
  p.defer_error = true;
  int rc = cmdsyn__options(p, &args, eltv ? cmdsyn_rows(mkvob_eltv_options) : mkvob_options);
  if (rc) return rc;
  // The tag is checked before the errors of the options.
  if (!args.tag) return cmdsyn__fail_msg(p, MSG_VOB_TAG_REQUIRED);
  if (args.tag[0] != '/') return cmdsyn__fail_msg(p, MSG_NOT_ABSOLUTE, args.tag);
  if (!args.stgloc) {
    if (!eltv) {
      cmdsyn__operand(p, &args.pname, CMDSYN_MSG_PNAME_REQUIRED);
    } else {
      if (eltv_allows_pname()) args.pname = cmdsyn__next_arg(p);
      if (!args.pname && !(args.stgloc = stg_area_strdup(p.area, "-auto"))) return CMDSYN_ST_FAILED;
    }
  }
  if ((rc = cmdsyn__no_more(p))) return rc;
  if (p.error) return cmdsyn__fail(p);
  return cmd_mkvob(&args);
}

int cmdsyn_lsvob(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  int eltv = 0;
  if (tbs_product_is_eltv(&eltv) != 0) return CMDSYN_ST_FAILED;  // silent
  cmdsyn_parse p(hdl, area, eltv ? USAGE_LSVOB_ELTV : USAGE_LSVOB);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  L args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LSVOB_ARGS_REVISION, area);
  p.defer_error = true;
  int rc = cmdsyn__options(p, &args, eltv ? cmdsyn_rows(lsvob_eltv_options) : lsvob_options);
  if (rc) return rc;
  if (!args.storage && !args.uuid && !cmdsyn__operands(p, &args.vobs, &p.vec_cap[0]))
    return cmdsyn__fail(p);
  if (args.graphical && (args.format.form || args.dump || args.storage || args.host || args.uuid))
    return cmdsyn__fail_msg(p, MSG_NOT_GRAPHICAL);
  if (p.error) return cmdsyn__fail(p);
  if (args.quick && !args.host) return cmdsyn__fail_msg(p, MSG_NEEDS_HOST, "-quick");
  return cmd_lsvob(&args);
}

int cmdsyn_rmvob(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RMVOB);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_rmvob_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RMVOB_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, rmvob_options)) return rc;
  if (int rc = cmdsyn__required_operands(p, &args.vobs, CMDSYN_MSG_PNAME_REQUIRED)) return rc;
  return cmd_rmvob(&args);
}

int cmdsyn_reformatvob(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  int eltv = 0;
  if (tbs_product_is_eltv(&eltv) != 0) return CMDSYN_ST_FAILED;  // silent
  cmdsyn_parse p(hdl, area, eltv ? USAGE_REFORMATVOB_ELTV : USAGE_REFORMATVOB);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  F args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_REFORMATVOB_ARGS_REVISION, area);
  args.schema = CMD_REFORMATVOB_NO_SCHEMA;
  p.defer_error = true;
  int rc =
      cmdsyn__options(p, &args, eltv ? cmdsyn_rows(reformatvob_eltv_options) : reformatvob_options);
  if (rc) return rc;
  cmdsyn__operand(p, &args.pname, CMDSYN_MSG_PNAME_REQUIRED);
  if ((rc = cmdsyn__no_more(p))) return rc;
  if (p.error) return cmdsyn__fail(p);
  return cmd_reformatvob(&args);
}

}  // extern "C"

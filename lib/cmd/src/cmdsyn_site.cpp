// cmdsyn_site.cpp - parsers of lsreplica, lssite, setsite and the server
// storage-location commands mkstgloc, lsstgloc and rmstgloc.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_admin_args.h"
#include "tbs/edition.h"
#include "tbs/log.h"

#include <cstring>

namespace {

enum {
  USAGE_LSSTGLOC = 237,
  USAGE_LSSITE = 244,
  USAGE_SETSITE = 245,
  USAGE_LSREPLICA = 293,
  USAGE_MKSTGLOC = 322,
  USAGE_MKSTGLOC_ELTV = 323,
  USAGE_RMSTGLOC = 324,
  USAGE_RMSTGLOC_ELTV = 325,
  USAGE_LSSTGLOC_ELTV = 326,
  MSG_PNAME_REQUIRED = 12,
  MSG_HOST_REQUIRED = 31,
  MSG_REGION_REQUIRED = 50,
  MSG_PASSWORD_REQUIRED = 62,
  MSG_VOB_PNAME_REQUIRED = 66,
  MSG_SETTING_REQUIRED = 246,
  MSG_INQUIRE_SETTING = 247,
  MSG_STGLOC_NAME_REQUIRED = 317,
  MSG_STGLOC_PNAME_REQUIRED = 328,
  MSG_STORAGE_REQUIRED = 329,
  MSG_CONTACT_REQUIRED = 354,
};

using R = cmd_lsreplica_args_t;
constexpr auto lsreplica_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_LONG(R, format),
    CMDSYN_SHORT(R, format),
    CMDSYN_FMT(R, format),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-sib[lings]", R, siblings),
    CMDSYN_FLAG("-ghosts", R, ghosts),
    CMDSYN_VALUE("-inv[ob]", R, invob, MSG_VOB_PNAME_REQUIRED),
    CMDSYN_VALUES("-inr[eplicas]", R, contact, 1, MSG_CONTACT_REQUIRED),
});

constexpr auto lssite_options = cmdsyn__table({
    CMDSYN_FLAG("-inq[uire]", cmd_lssite_args_t, inquire),
});

constexpr auto setsite_options = cmdsyn__table({
    CMDSYN_VALUE("-pas[sword]", cmd_setsite_args_t, password, MSG_PASSWORD_REQUIRED),
});

using M = cmd_mkstorage_args_t;
#define MKSTGLOC_KIND_ROWS                                                         \
  CMDSYN_EXCL_START, CMDSYN_FLAG("-vob", M, vob), CMDSYN_FLAG("-vie[w]", M, view), \
      CMDSYN_EXCL_END, CMDSYN_VALUE("-c[omment]", M, comment, CMDSYN_MSG_TBS_NO_VALUE)
#define MKSTGLOC_TAIL_ROWS CMDSYN_FLAG("-f[orce]", M, force), CMDSYN_FLAG("-pri[vate]", M, private_)
constexpr auto mkstgloc_options = cmdsyn__table({
    MKSTGLOC_KIND_ROWS,
    CMDSYN_VALUE("-hos[t]", M, host, MSG_HOST_REQUIRED),
    CMDSYN_VALUE("-gpa[th]", M, gpath, MSG_PNAME_REQUIRED),
    CMDSYN_VALUE("-hpa[th]", M, hpath, MSG_PNAME_REQUIRED),
    CMDSYN_VALUE("-reg[ion]", M, region, MSG_REGION_REQUIRED),
    CMDSYN_FLAG("-ngp[ath]", M, ngpath),
    MKSTGLOC_TAIL_ROWS,
});

constexpr auto mkstgloc_eltv_options = cmdsyn__table({
    MKSTGLOC_KIND_ROWS,
    MKSTGLOC_TAIL_ROWS,
});

// -storage: every word left names a storage location.
using LS = cmd_lsstorage_args_t;
#define LSSTGLOC_KIND_ROWS                                                               \
  CMDSYN_EXCL_START, CMDSYN_LONG(LS, format), CMDSYN_SHORT(LS, format), CMDSYN_EXCL_END, \
      CMDSYN_EXCL_START, CMDSYN_FLAG("-vie[w]", LS, view), CMDSYN_FLAG("-vob", LS, vob), \
      CMDSYN_EXCL_END
#define LSSTGLOC_TAIL_ROWS          \
  CMDSYN_FLAG("-dum[p]", LS, dump), \
      CMDSYN_REST("-sto[rage]", LS, names, 0, MSG_STORAGE_REQUIRED).also(offsetof(LS, storage), 1)
constexpr auto lsstgloc_options = cmdsyn__table({
    LSSTGLOC_KIND_ROWS,
    CMDSYN_VALUE("-hos[t]", LS, host, MSG_HOST_REQUIRED),
    CMDSYN_VALUE("-reg[ion]", LS, region, MSG_REGION_REQUIRED),
    LSSTGLOC_TAIL_ROWS,
});

constexpr auto lsstgloc_eltv_options = cmdsyn__table({
    LSSTGLOC_KIND_ROWS,
    LSSTGLOC_TAIL_ROWS,
});

using RM = cmd_rmstorage_args_t;
#define STORAGE_ROW \
  CMDSYN_VALUE("-sto[rage]", RM, name, MSG_STORAGE_REQUIRED).also(offsetof(RM, storage), 1)
constexpr auto rmstgloc_options = cmdsyn__table({
    CMDSYN_FLAG("-a[ll]", RM, all),
    CMDSYN_VALUE("-reg[ion]", RM, region, MSG_REGION_REQUIRED),
    STORAGE_ROW,
});

constexpr auto rmstgloc_eltv_options = cmdsyn__table({
    STORAGE_ROW,
});

// The edition, asked as the storage-location parsers do: false (1001, no
// message) when the query fails.
bool edition(int* eltv) {
  return tbs_product_is_eltv(eltv) == 0;
}

}  // namespace

extern "C" {

int cmdsyn_lsreplica(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_LSREPLICA);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  R args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LSREPLICA_ARGS_REVISION, area);
  int rc = cmdsyn__options(p, &args, lsreplica_options);
  if (rc) return rc;
  // Only the first value is compared, and exactly.
  if (args.contact.count && std::strcmp(args.contact.vec[0], "-all") == 0) args.all_replicas = 1;
  if (args.invob || args.siblings) {
    if (args.contact.count) return cmdsyn__fail(p);
    if ((rc = cmdsyn__no_more(p))) return rc;
  } else if (!cmdsyn__operands(p, &args.replicas, &p.vec_cap[0])) {
    return cmdsyn__fail(p);
  }
  return cmd_lsreplica(&args);
}

int cmdsyn_lssite(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_LSSITE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_lssite_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LSSITE_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, lssite_options)) return rc;
  args.setting = cmdsyn__next_arg(p);
  if (int rc = cmdsyn__no_more(p)) return rc;
  if (args.inquire && args.setting) return cmdsyn__fail_msg(p, MSG_INQUIRE_SETTING);
  return cmd_lssite(&args);
}

int cmdsyn_setsite(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_SETSITE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_setsite_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_SETSITE_ARGS_REVISION, area);
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, setsite_options)) return rc;
  cmdsyn__operand(p, &args.setting, MSG_SETTING_REQUIRED);
  if (args.setting) {
    if (int rc = cmdsyn__no_more(p)) return rc;
    if (!std::strchr(args.setting, '=')) return cmdsyn__fail_msg(p, MSG_SETTING_REQUIRED);
  }
  if (p.error) return cmdsyn__fail(p);
  if (!args.password) {
    // The command reads a password buffer of this size, never null.
    auto* buf = static_cast<char*>(stg_alloc(p.area, CMD_SETSITE_PASSWORD_SIZE));
    if (!buf) {
      imsg_print_shared(IMSG_ERROR, "cmdsyn", _tbs_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY);
      return CMDSYN_ST_FAILED;
    }
    std::memset(buf, 0, CMD_SETSITE_PASSWORD_SIZE);
    args.password = buf;
  }
  return cmd_setsite(&args);
}

int cmdsyn_mkstorage(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  int eltv = 0;
  if (!edition(&eltv)) return CMDSYN_ST_FAILED;
  cmdsyn_parse p(hdl, area, eltv ? USAGE_MKSTGLOC_ELTV : USAGE_MKSTGLOC);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  M args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MKSTORAGE_ARGS_REVISION, area);
  auto table = eltv ? cmdsyn_rows(mkstgloc_eltv_options) : mkstgloc_options;
  if (int rc = cmdsyn__options(p, &args, table)) return rc;
  const bool given =
      args.ngpath ? (args.host || args.hpath) : (args.host || args.hpath || args.gpath);
  const bool complete = args.host && args.hpath && (args.ngpath || args.gpath);
  if ((!args.view && !args.vob) || (given && !complete))
    return cmdsyn__fail_tbs(p, TBS_MSG_MISSING_OPERAND);
  if (args.ngpath && args.gpath) return cmdsyn__fail_tbs(p, TBS_MSG_BAD_COMBINATION);
  // Both operands are read first, so both messages can appear.
  cmdsyn__operand(p, &args.name, MSG_STGLOC_NAME_REQUIRED);
  cmdsyn__operand(p, &args.pname, MSG_STGLOC_PNAME_REQUIRED);
  if (int rc = cmdsyn__no_more(p)) return rc;
  if (p.error) return cmdsyn__fail(p);
  return cmd_mkstorage(&args);
}

int cmdsyn_lsstorage(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  int eltv = 0;
  if (!edition(&eltv)) return CMDSYN_ST_FAILED;
  cmdsyn_parse p(hdl, area, eltv ? USAGE_LSSTGLOC_ELTV : USAGE_LSSTGLOC);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  LS args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LSSTORAGE_ARGS_REVISION, area);
  int rc = cmdsyn__options(p, &args, eltv ? cmdsyn_rows(lsstgloc_eltv_options) : lsstgloc_options);
  if (rc) return rc;
  if (!args.storage && !cmdsyn__operands(p, &args.names, &p.vec_cap[0])) return cmdsyn__fail(p);
  if ((rc = cmdsyn__no_more(p))) return rc;
  return cmd_lsstorage(&args);
}

int cmdsyn_rmstorage(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  int eltv = 0;
  if (!edition(&eltv)) return CMDSYN_ST_FAILED;
  cmdsyn_parse p(hdl, area, eltv ? USAGE_RMSTGLOC_ELTV : USAGE_RMSTGLOC);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  RM args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RMSTORAGE_ARGS_REVISION, area);
  p.defer_error = true;
  int rc = cmdsyn__options(p, &args, eltv ? cmdsyn_rows(rmstgloc_eltv_options) : rmstgloc_options);
  if (rc) return rc;
  if (!args.storage && !(args.name = cmdsyn__next_arg(p)))
    return cmdsyn__fail_msg(p, MSG_STGLOC_NAME_REQUIRED);
  if (p.error) return cmdsyn__fail(p);
  if ((rc = cmdsyn__no_more(p))) return rc;
  return cmd_rmstorage(&args);
}

}  // extern "C"

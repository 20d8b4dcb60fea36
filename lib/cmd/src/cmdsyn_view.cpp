// cmdsyn_view.cpp - parsers of view creation and change: mkview (one
// table per edition; every view is a snapshot view in the eltv edition)
// and chview.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_admin_args.h"
#include "tbs/edition.h"
#include "tbs/log.h"

#include <climits>
#include <cstdlib>
#include <initializer_list>

namespace {

enum {
  OPT_CACHESIZE = 50,
  OPT_STREAM = 410,
  OPT_VWS = 466,
};

enum {
  USAGE_MKVIEW = 218,
  USAGE_CHVIEW = 242,
  USAGE_MKVIEW_ELTV = 314,
  MSG_VIEW_DIR_REQUIRED = 9,
  MSG_VIEW_TAG_REQUIRED = 10,
  MSG_DIR_REQUIRED = 13,
  MSG_HOST_REQUIRED = 31,
  MSG_REGION_REQUIRED = 50,
  MSG_TMODE_REQUIRED = 59,
  MSG_TCOMMENT_REQUIRED = 64,
  MSG_CACHE_REQUIRED = 90,
  MSG_BAD_CACHE = 91,
  MSG_STREAM_REQUIRED = 263,
  MSG_PROPERTY_REQUIRED = 292,
  MSG_DYNAMIC_ONLY = 302,
  MSG_SNAPSHOT_ONLY = 316,
  MSG_STGLOC_REQUIRED = 317,
};

using M = cmd_mkview_args_t;
#define MKVIEW_HEAD_ROWS                               \
  CMDSYN_VALUE("-tag", M, tag, MSG_VIEW_TAG_REQUIRED), \
      CMDSYN_VALUE("-tco[mment]", M, tcomment, MSG_TCOMMENT_REQUIRED)
#define MKVIEW_SNAPSHOT_ROWS                                                               \
  CMDSYN_VALUE("-tmo[de]", M, tmode, MSG_TMODE_REQUIRED),                                  \
      CMDSYN_CALL("-cac[hesize]", OPT_CACHESIZE), CMDSYN_FLAG("-sna[pshot]", M, snapshot), \
      CMDSYN_FLAG("-pti[me]", M, ptime)
#define CKSUM_ROWS                                                     \
  CMDSYN_EXCL_START, CMDSYN_SET("-cksum", M, cksum, CMD_MKVIEW_CKSUM), \
      CMDSYN_SET("-cksum_only", M, cksum, CMD_MKVIEW_CKSUM_ONLY), CMDSYN_EXCL_END
#define STREAM_ROW(type, field) CMDSYN_VALUE("-str[eam]", type, field, MSG_STREAM_REQUIRED)

// -vws: refused in the eltv edition unless allowed.
constexpr auto mkview_options = cmdsyn__table({
    MKVIEW_HEAD_ROWS,
    CMDSYN_VALUE("-hos[t]", M, host, MSG_HOST_REQUIRED),
    CMDSYN_VALUE("-hpa[th]", M, hpath, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_VALUE("-gpa[th]", M, gpath, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_EXCL_START,
    CMDSYN_VALUE("-reg[ion]", M, region, MSG_REGION_REQUIRED),
    STREAM_ROW(M, stream),
    CMDSYN_EXCL_END,
    MKVIEW_SNAPSHOT_ROWS,
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-sha[reable_dos]", M, shareable_dos),
    CMDSYN_FLAG("-nsh[areable_dos]", M, nshareable_dos),
    CMDSYN_EXCL_END,
    CKSUM_ROWS,
    CMDSYN_EXCL_START,
    CMDSYN_CALL("-vws", OPT_VWS),
    CMDSYN_VALUE("-stg[loc]", M, stgloc, MSG_STGLOC_REQUIRED),
    CMDSYN_FLAG("-col[ocated_server]", M, colocated),
    CMDSYN_EXCL_END,
});

constexpr auto mkview_eltv_options = cmdsyn__table({
    MKVIEW_HEAD_ROWS,
    MKVIEW_SNAPSHOT_ROWS,
    STREAM_ROW(M, stream),
    CMDSYN_EXCL_START,
    CMDSYN_CALL("-vws", OPT_VWS),
    CMDSYN_VALUE("-stg[loc]", M, stgloc, MSG_STGLOC_REQUIRED),
    CMDSYN_EXCL_END,
    CKSUM_ROWS,
});

// A mark of chview: -cview, the current view.
enum { MARK_CVIEW = 1 };

using C = cmd_chview_args_t;
constexpr auto chview_options = cmdsyn__table({
    CMDSYN_MARK("-cvi[ew]", MARK_CVIEW),
    CMDSYN_CALL("-cac[hesize]", OPT_CACHESIZE),
    CMDSYN_EXCL_START,
    CMDSYN_SET("-sha[reable_dos]", C, shareable_dos, 1).also(offsetof(C, dos_given), 1),
    CMDSYN_SET("-nsh[areable_dos]", C, shareable_dos, 0).also(offsetof(C, dos_given), 1),
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    CMDSYN_SET("-reado[nly]", C, readonly, 1).also(offsetof(C, access_given), 1),
    CMDSYN_SET("-readw[rite]", C, readonly, 0).also(offsetof(C, access_given), 1),
    CMDSYN_EXCL_END,
    CMDSYN_CALL("-str[eam]", OPT_STREAM),
    CMDSYN_FLAG("-f[orce]", C, force),
});

// -cachesize: an empty or missing value leaves the size unset (false);
// a text that is no number, or whose value times 1024 does not fit the
// record's word, gets message 91 at once (*rc set).  True when stored.
bool cache_size(cmdsyn_parse& p, int32_t* size, int* rc) {
  char* text = nullptr;
  if (!cmdsyn__value(p, &text, MSG_CACHE_REQUIRED) || !*text) return false;
  int32_t v = 0;
  if (!cmdsyn__to_int(text, &v) || v < 0 || v > INT32_MAX / 1024) {
    *rc = cmdsyn__fail_msg(p, MSG_BAD_CACHE, text);
    return false;
  }
  *size = v * 1024;
  return true;
}

// The first option of a list that is set; null when none is.
struct named_flag {
  bool set;
  const char* name;
};
const char* first_set(std::initializer_list<named_flag> flags) {
  for (const named_flag& f : flags)
    if (f.set) return f.name;
  return nullptr;
}

}  // namespace

extern "C" {

int cmdsyn_mkview(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  int eltv = 0;
  if (tbs_product_is_eltv(&eltv) != 0) return CMDSYN_ST_FAILED;  // silent
  cmdsyn_parse p(hdl, area, eltv ? USAGE_MKVIEW_ELTV : USAGE_MKVIEW);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  M args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MKVIEW_ARGS_REVISION, area);
  if (eltv) args.snapshot = 1;
  p.defer_error = true;
  bool vws_given = false;
  auto table = eltv ? cmdsyn_rows(mkview_eltv_options) : mkview_options;
  int rc = cmdsyn__options(p, &args, table, [&](int code) {
    switch (code) {
      case OPT_CACHESIZE: {
        int failed = 0;
        cache_size(p, &args.cache_size, &failed);
        return failed ? -failed : 1;
      }
      case OPT_VWS: {
        const char* allow = std::getenv("TOLVANE_ELTV_MKVIEW_ALLOW_VWS");
        if (eltv && !(allow && *allow)) return -cmdsyn__fail_tbs(p, TBS_MSG_EDITION_OPTION, "-vws");
        if (cmdsyn__value(p, &args.vws, MSG_DIR_REQUIRED)) vws_given = true;
        return 1;
      }
      default:
        return 0;
    }
  });
  if (rc) return rc;
  if (args.snapshot) {
    cmdsyn__operand(p, &args.snapshot_pname, MSG_VIEW_DIR_REQUIRED);
    if (const char* name = first_set({{args.ncaexported != 0, "-nca[exported]"},
                                      {args.ln != nullptr, "-ln"},
                                      {args.shareable_dos != 0, "-sha[reable_dos]"},
                                      {args.nshareable_dos != 0, "-nsh[areable_dos]"},
                                      {args.region != nullptr, "-reg[ion]"}}))
      return cmdsyn__fail_msg(p, MSG_DYNAMIC_ONLY, name);
  } else {
    if (!args.stgloc) cmdsyn__operand(p, &args.vws, MSG_VIEW_DIR_REQUIRED);
    if (const char* name = first_set({{vws_given, "-vws"},
                                      {args.ptime != 0, "-pti[me]"},
                                      {args.cksum == CMD_MKVIEW_CKSUM, "-cksum"},
                                      {args.cksum == CMD_MKVIEW_CKSUM_ONLY, "-cksum_only"},
                                      {args.colocated != 0, "-col[ocated_server]"}}))
      return cmdsyn__fail_msg(p, MSG_SNAPSHOT_ONLY, name);
    if (!args.tag) return cmdsyn__fail_msg(p, MSG_VIEW_TAG_REQUIRED);
  }
  if ((rc = cmdsyn__no_more(p))) return rc;
  if (p.error) return cmdsyn__fail(p);
  return args.stream ? sumcmd_mkview(&args) : cmd_mkview(&args);
}

int cmdsyn_chview(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_CHVIEW);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  C args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_CHVIEW_ARGS_REVISION, area);
  p.defer_error = true;
  int rc = cmdsyn__options(p, &args, chview_options, [&](int code) {
    switch (code) {
      case OPT_CACHESIZE: {
        int failed = 0;
        if (cache_size(p, &args.cache_size, &failed)) args.cache_given = 1;
        if (failed) return -failed;
        break;
      }
      case OPT_STREAM:
        if (cmdsyn__value(p, &args.stream, MSG_STREAM_REQUIRED) && *args.stream)
          args.stream_given = 1;
        break;
      default:
        return 0;
    }
    return 1;
  });
  if (rc) return rc;
  if (!(p.marks & MARK_CVIEW)) cmdsyn__operand(p, &args.tag, MSG_VIEW_TAG_REQUIRED);
  if (!args.cache_given && !args.dos_given && !args.access_given && !args.stream_given)
    return cmdsyn__fail_msg(p, MSG_PROPERTY_REQUIRED);
  if ((rc = cmdsyn__no_more(p))) return rc;
  if (p.error) return cmdsyn__fail(p);
  return cmd_chview(&args);
}

}  // extern "C"

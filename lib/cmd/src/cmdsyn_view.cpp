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
  OPT_CKSUM = 64,
  OPT_CKSUM_ONLY = 65,
  OPT_COLOCATED = 68,
  OPT_CVIEW = 92,
  OPT_GPATH = 172,
  OPT_HOST = 181,
  OPT_HPATH = 183,
  OPT_NSHAREABLE = 275,
  OPT_READONLY = 345,
  OPT_READWRITE = 346,
  OPT_REGION = 352,
  OPT_SHAREABLE = 390,
  OPT_SNAPSHOT = 401,
  OPT_STGLOC = 408,
  OPT_STREAM = 410,
  OPT_TAG = 414,
  OPT_TCOMMENT = 417,
  OPT_TMODE = 423,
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

const cmdsyn_flag_entry_t mkview_options[] = {
    {"-tag", OPT_TAG, 0},
    {"-tco[mment]", OPT_TCOMMENT, 0},
    {"-hos[t]", OPT_HOST, 0},
    {"-hpa[th]", OPT_HPATH, 0},
    {"-gpa[th]", OPT_GPATH, 0},
    CMDSYN_EXCL_START,
    {"-reg[ion]", OPT_REGION, 0},
    {"-str[eam]", OPT_STREAM, 0},
    CMDSYN_EXCL_END,
    {"-tmo[de]", OPT_TMODE, 0},
    {"-cac[hesize]", OPT_CACHESIZE, 0},
    {"-sna[pshot]", OPT_SNAPSHOT, 0},
    {"-pti[me]", CMDSYN_OPT_PTIME, 0},
    CMDSYN_EXCL_START,
    {"-sha[reable_dos]", OPT_SHAREABLE, 0},
    {"-nsh[areable_dos]", OPT_NSHAREABLE, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-cksum", OPT_CKSUM, 0},
    {"-cksum_only", OPT_CKSUM_ONLY, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-vws", OPT_VWS, 0},
    {"-stg[loc]", OPT_STGLOC, 0},
    {"-col[ocated_server]", OPT_COLOCATED, 0},
    CMDSYN_EXCL_END,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t mkview_eltv_options[] = {
    {"-tag", OPT_TAG, 0},
    {"-tco[mment]", OPT_TCOMMENT, 0},
    {"-tmo[de]", OPT_TMODE, 0},
    {"-cac[hesize]", OPT_CACHESIZE, 0},
    {"-sna[pshot]", OPT_SNAPSHOT, 0},
    {"-pti[me]", CMDSYN_OPT_PTIME, 0},
    {"-str[eam]", OPT_STREAM, 0},
    CMDSYN_EXCL_START,
    {"-vws", OPT_VWS, 0},
    {"-stg[loc]", OPT_STGLOC, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-cksum", OPT_CKSUM, 0},
    {"-cksum_only", OPT_CKSUM_ONLY, 0},
    CMDSYN_EXCL_END,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t chview_options[] = {
    {"-cvi[ew]", OPT_CVIEW, 0},
    {"-cac[hesize]", OPT_CACHESIZE, 0},
    CMDSYN_EXCL_START,
    {"-sha[reable_dos]", OPT_SHAREABLE, 0},
    {"-nsh[areable_dos]", OPT_NSHAREABLE, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-reado[nly]", OPT_READONLY, 0},
    {"-readw[rite]", OPT_READWRITE, 0},
    CMDSYN_EXCL_END,
    {"-str[eam]", OPT_STREAM, 0},
    {"-f[orce]", CMDSYN_OPT_FORCE, 0},
    CMDSYN_END_ROW,
};

using M = cmd_mkview_args_t;
const cmdsyn_effect mkview_effects[] = {
    CMDSYN_VALUE(OPT_TAG, M, tag, MSG_VIEW_TAG_REQUIRED),
    CMDSYN_VALUE(OPT_TCOMMENT, M, tcomment, MSG_TCOMMENT_REQUIRED),
    CMDSYN_VALUE(OPT_HOST, M, host, MSG_HOST_REQUIRED),
    CMDSYN_VALUE(OPT_HPATH, M, hpath, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_VALUE(OPT_GPATH, M, gpath, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_VALUE(OPT_REGION, M, region, MSG_REGION_REQUIRED),
    CMDSYN_VALUE(OPT_STREAM, M, stream, MSG_STREAM_REQUIRED),
    CMDSYN_VALUE(OPT_TMODE, M, tmode, MSG_TMODE_REQUIRED),
    CMDSYN_FLAG(OPT_SNAPSHOT, M, snapshot),
    CMDSYN_FLAG(CMDSYN_OPT_PTIME, M, ptime),
    CMDSYN_FLAG(OPT_SHAREABLE, M, shareable_dos),
    CMDSYN_FLAG(OPT_NSHAREABLE, M, nshareable_dos),
    CMDSYN_SET(OPT_CKSUM, M, cksum, CMD_MKVIEW_CKSUM),
    CMDSYN_SET(OPT_CKSUM_ONLY, M, cksum, CMD_MKVIEW_CKSUM_ONLY),
    CMDSYN_VALUE(OPT_STGLOC, M, stgloc, MSG_STGLOC_REQUIRED),
    CMDSYN_FLAG(OPT_COLOCATED, M, colocated),
};

using C = cmd_chview_args_t;
const cmdsyn_effect chview_effects[] = {
    CMDSYN_FLAG(CMDSYN_OPT_FORCE, C, force),
};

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
  if (!cmdsyn__install(p, eltv ? mkview_eltv_options : mkview_options)) return CMDSYN_ST_FAILED;
  p.defer_error = true;
  bool vws_given = false;
  int rc = cmdsyn__options(p, &args, mkview_effects, nullptr, nullptr, [&](int code) {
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
  if (!cmdsyn__install(p, chview_options)) return CMDSYN_ST_FAILED;
  p.defer_error = true;
  bool cview = false;
  int rc = cmdsyn__options(p, &args, chview_effects, nullptr, nullptr, [&](int code) {
    switch (code) {
      case OPT_CVIEW:
        cview = true;
        break;
      case OPT_CACHESIZE: {
        int failed = 0;
        if (cache_size(p, &args.cache_size, &failed)) args.cache_given = 1;
        if (failed) return -failed;
        break;
      }
      case OPT_SHAREABLE:
      case OPT_NSHAREABLE:
        args.dos_given = 1;
        args.shareable_dos = code == OPT_SHAREABLE;
        break;
      case OPT_READONLY:
      case OPT_READWRITE:
        args.access_given = 1;
        args.readonly = code == OPT_READONLY;
        break;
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
  if (!cview) cmdsyn__operand(p, &args.tag, MSG_VIEW_TAG_REQUIRED);
  if (!args.cache_given && !args.dos_given && !args.access_given && !args.stream_given)
    return cmdsyn__fail_msg(p, MSG_PROPERTY_REQUIRED);
  if ((rc = cmdsyn__no_more(p))) return rc;
  if (p.error) return cmdsyn__fail(p);
  return cmd_chview(&args);
}

}  // extern "C"

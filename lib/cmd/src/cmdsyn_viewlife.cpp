// cmdsyn_viewlife.cpp - parsers that list views and view-private objects
// and remove, start, stop, recover and reformat views: lsview, rmview,
// startview, endview, pwv, lsprivate, recoverview and reformatview.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_admin_args.h"
#include "tbs/edition.h"
#include "tbs/log.h"

#include <cstdlib>

namespace {

enum {
  OPT_AGE = 19,
  OPT_AVOBS = 39,
  OPT_CO = 62,
  OPT_CVIEW = 92,
  OPT_DIRECTORY = 110,
  OPT_DUMP = 118,
  OPT_DO = 119,
  OPT_FULL = 165,
  OPT_HOST = 181,
  OPT_INVOB = 195,
  OPT_LOAD = 208,
  OPT_KFSROOT = 238,
  OPT_OTHER = 297,
  OPT_PROPERTIES = 330,
  OPT_QUICK = 336,
  OPT_REGION = 352,
  OPT_ROOT = 374,
  OPT_SETVIEW = 386,
  OPT_SERVER = 389,
  OPT_SIZE = 398,
  OPT_STORAGE = 409,
  OPT_SYNCHRONIZE = 413,
  OPT_TAG = 414,
  OPT_TEXT_MODE = 419,
  OPT_UUID = 447,
  OPT_WDVIEW = 470,
};

enum {
  USAGE_LSVIEW = 102,
  USAGE_STARTVIEW = 103,
  USAGE_ENDVIEW = 104,
  USAGE_PWV = 109,
  USAGE_LSPRIVATE = 110,
  USAGE_RECOVERVIEW = 112,
  USAGE_REFORMATVIEW = 113,
  USAGE_RMVIEW = 229,
  USAGE_LSVIEW_ELTV = 315,
  USAGE_RMVIEW_ELTV = 449,
  MSG_VIEW_DIR_REQUIRED = 9,
  MSG_VIEW_TAG_REQUIRED = 10,
  MSG_HOST_REQUIRED = 31,
  MSG_VOB_QUALIFIES = 37,
  MSG_UUID_REQUIRED = 38,
  MSG_REGION_REQUIRED = 50,
  MSG_VOB_REQUIRED = 83,
  MSG_NEEDS_PROPERTIES = 243,
  MSG_NEEDS_HOST = 344,
  MSG_INVOB_WITH_DIR = 353,
};

#define LSVIEW_TAIL_ROWS                                                                        \
  CMDSYN_EXCL_START, {"-sto[rage]", OPT_STORAGE, 0}, {"-uui[d]", OPT_UUID, 0}, CMDSYN_EXCL_END, \
      CMDSYN_EXCL_START, {"-pro[perties]", OPT_PROPERTIES, 0}, {"-age", OPT_AGE, 0},            \
      CMDSYN_EXCL_END, CMDSYN_EXCL_START, {"-fu[ll]", OPT_FULL, 0},                             \
      {"-text_mode", OPT_TEXT_MODE, 0}, CMDSYN_EXCL_END, {                                      \
    "-cvi[ew]", OPT_CVIEW, 0                                                                    \
  }

const cmdsyn_flag_entry_t lsview_options[] = {
    CMDSYN_EXCL_START,        {"-l[ong]", CMDSYN_OPT_LONG, 0}, {"-s[hort]", CMDSYN_OPT_SHORT, 0},
    CMDSYN_EXCL_END,          {"-reg[ion]", OPT_REGION, 0},    {"-hos[t]", OPT_HOST, 0},
    {"-quick", OPT_QUICK, 0}, {"-dum[p]", OPT_DUMP, 0},        LSVIEW_TAIL_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t lsview_eltv_options[] = {
    CMDSYN_EXCL_START, {"-l[ong]", CMDSYN_OPT_LONG, 0}, {"-s[hort]", CMDSYN_OPT_SHORT, 0},
    CMDSYN_EXCL_END,   {"-dum[p]", OPT_DUMP, 0},        LSVIEW_TAIL_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t rmview_options[] = {
    CMDSYN_EXCL_START,
    {"-tag", OPT_TAG, 0},
    {"-uui[d]", OPT_UUID, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-vob", CMDSYN_OPT_VOB, 0},
    {"-avo[bs]", OPT_AVOBS, 0},
    {"-a[ll]", CMDSYN_OPT_ALL, 0},
    CMDSYN_EXCL_END,
    {"-f[orce]", CMDSYN_OPT_FORCE, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t endview_options[] = {
    {"-ser[ver]", OPT_SERVER, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t pwv_options[] = {
    {"-s[hort]", CMDSYN_OPT_SHORT, 0},
    CMDSYN_EXCL_START,
    {"-wdv[iew]", OPT_WDVIEW, 0},
    {"-set[view]", OPT_SETVIEW, 0},
    {"-roo[t]", OPT_ROOT, 0},
    {"-kfsroot", OPT_KFSROOT, 0},
    CMDSYN_EXCL_END,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t lsprivate_options[] = {
    CMDSYN_EXCL_START,
    {"-l[ong]", CMDSYN_OPT_LONG, 0},
    {"-s[hort]", CMDSYN_OPT_SHORT, 0},
    CMDSYN_EXCL_END,
    {"-siz[e]", OPT_SIZE, 0},
    {"-age", OPT_AGE, 0},
    {"-dum[p]", OPT_DUMP, 0},
    {"-tag", OPT_TAG, 0},
    {"-inv[ob]", OPT_INVOB, 0},
    {"-co", OPT_CO, 0},
    {"-do", OPT_DO, 0},
    {"-oth[er]", OPT_OTHER, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t recoverview_options[] = {
    {"-tag", OPT_TAG, 0},
    {"-syn[chronize]", OPT_SYNCHRONIZE, 0},
    {"-f[orce]", CMDSYN_OPT_FORCE, 0},
    {"-vob", CMDSYN_OPT_VOB, 0},
    {"-d[irectory]", OPT_DIRECTORY, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t reformatview_options[] = {
    CMDSYN_EXCL_START, {"-dum[p]", OPT_DUMP, 0}, {"-loa[d]", OPT_LOAD, 0},
    CMDSYN_EXCL_END,   {"-tag", OPT_TAG, 0},     CMDSYN_END_ROW,
};

using L = cmd_lsview_args_t;
const cmdsyn_effect lsview_effects[] = {
    CMDSYN_VALUE(OPT_REGION, L, region, MSG_REGION_REQUIRED),
    CMDSYN_VALUE(OPT_HOST, L, host, MSG_HOST_REQUIRED),
    CMDSYN_FLAG(OPT_QUICK, L, quick),
    CMDSYN_FLAG(OPT_DUMP, L, dump),
    CMDSYN_FLAG(OPT_STORAGE, L, storage),
    CMDSYN_VALUE(OPT_UUID, L, uuid, MSG_UUID_REQUIRED),
    CMDSYN_FLAG(OPT_PROPERTIES, L, properties),
    CMDSYN_FLAG(OPT_AGE, L, age),
    CMDSYN_FLAG(OPT_FULL, L, full),
    CMDSYN_FLAG(OPT_TEXT_MODE, L, text_mode),
};

using R = cmd_rmview_args_t;
const cmdsyn_effect rmview_effects[] = {
    CMDSYN_VALUE(OPT_UUID, R, uuid, MSG_UUID_REQUIRED),
    CMDSYN_VALUE(CMDSYN_OPT_VOB, R, vob, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_FLAG(OPT_AVOBS, R, avobs),
    CMDSYN_FLAG(CMDSYN_OPT_ALL, R, all),
    CMDSYN_FLAG(CMDSYN_OPT_FORCE, R, force),
};

const cmdsyn_effect endview_effects[] = {
    CMDSYN_FLAG(OPT_SERVER, cmd_endview_args_t, server),
};

using W = cmd_pwv_args_t;
const cmdsyn_effect pwv_effects[] = {
    CMDSYN_FLAG(CMDSYN_OPT_SHORT, W, is_short), CMDSYN_FLAG(OPT_WDVIEW, W, wdview),
    CMDSYN_FLAG(OPT_SETVIEW, W, setview),       CMDSYN_FLAG(OPT_ROOT, W, root),
    CMDSYN_FLAG(OPT_KFSROOT, W, kfsroot),
};

using P = cmd_lsprivate_args_t;
const cmdsyn_effect lsprivate_effects[] = {
    CMDSYN_FLAG(OPT_SIZE, P, size),
    CMDSYN_FLAG(OPT_AGE, P, age),
    CMDSYN_FLAG(OPT_DUMP, P, dump),
    CMDSYN_VALUE(OPT_TAG, P, tag, MSG_VIEW_TAG_REQUIRED),
    CMDSYN_VALUE(OPT_INVOB, P, invob, MSG_VOB_REQUIRED),
};

using V = cmd_recoverview_args_t;
const cmdsyn_effect recoverview_effects[] = {
    CMDSYN_VALUE(OPT_TAG, V, tag, MSG_VIEW_TAG_REQUIRED),
    CMDSYN_FLAG(OPT_SYNCHRONIZE, V, synchronize),
    CMDSYN_FLAG(CMDSYN_OPT_FORCE, V, force),
    CMDSYN_VALUE(CMDSYN_OPT_VOB, V, vob, MSG_UUID_REQUIRED),
    CMDSYN_VALUE(OPT_DIRECTORY, V, directory, MSG_UUID_REQUIRED),
};

using F = cmd_reformatview_args_t;
const cmdsyn_effect reformatview_effects[] = {
    CMDSYN_SET(OPT_DUMP, F, phase, 1),
    CMDSYN_SET(OPT_LOAD, F, phase, 2),
    CMDSYN_VALUE(OPT_TAG, F, tag, MSG_VIEW_TAG_REQUIRED),
};

// The storage operand when no tag was given, then no further operand and
// no marked error (recoverview and reformatview).
int storage_or_tag(cmdsyn_parse& p, const char* tag, char** pname) {
  if (!tag) cmdsyn__operand(p, pname, MSG_VIEW_DIR_REQUIRED);
  if (int rc = cmdsyn__no_more(p)) return rc;
  return p.error ? cmdsyn__fail(p) : 0;
}

// startview and endview: the view tags, at least one.
int view_tags(cmdsyn_parse& p, cmd_str_vec_t* tags) {
  return cmdsyn__required_operands(p, tags, MSG_VIEW_TAG_REQUIRED);
}

}  // namespace

extern "C" {

int cmdsyn_lsview(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  int eltv = 0;
  if (tbs_product_is_eltv(&eltv) != 0) return CMDSYN_ST_FAILED;  // silent
  cmdsyn_parse p(hdl, area, eltv ? USAGE_LSVIEW_ELTV : USAGE_LSVIEW);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  L args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LSVIEW_ARGS_REVISION, area);
  if (!cmdsyn__install(p, eltv ? lsview_eltv_options : lsview_options)) return CMDSYN_ST_FAILED;
  p.defer_error = true;
  bool cview = false;
  int rc = cmdsyn__options(p, &args, lsview_effects, nullptr, &args.format, [&](int code) {
    if (code != OPT_CVIEW) return 0;
    cview = true;
    return 1;
  });
  if (rc) return rc;
  if (cview) {
    // A one-entry list holding null: the current view.
    if (!cmdsyn__vec_add(p, &args.views, &p.vec_cap[0], nullptr)) return cmdsyn__fail(p);
  } else if (args.storage) {
    if ((rc = cmdsyn__required_operands(p, &args.views, MSG_VIEW_DIR_REQUIRED))) return rc;
  } else if (!args.uuid && !cmdsyn__operands(p, &args.views, &p.vec_cap[0])) {
    return cmdsyn__fail(p);
  }
  if (p.error) return cmdsyn__fail(p);
  if (!args.properties && (args.full || args.text_mode)) {
    if (args.full)
      imsg_print(IMSG_ERROR, _cmdsyn_cmd_msg_table_adr(), MSG_NEEDS_PROPERTIES, "-full");
    if (args.text_mode)
      imsg_print(IMSG_ERROR, _cmdsyn_cmd_msg_table_adr(), MSG_NEEDS_PROPERTIES, "-text_mode");
    return cmdsyn__fail(p);
  }
  if (args.quick && !args.host) return cmdsyn__fail_msg(p, MSG_NEEDS_HOST, "-quick");
  if ((rc = cmdsyn__no_more(p))) return rc;
  return cmd_lsview(&args);
}

int cmdsyn_rmview(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  int eltv = 0;
  if (tbs_product_is_eltv(&eltv) != 0) return CMDSYN_ST_FAILED;  // silent
  cmdsyn_parse p(hdl, area, eltv ? USAGE_RMVIEW_ELTV : USAGE_RMVIEW);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  R args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RMVIEW_ARGS_REVISION, area);
  if (!cmdsyn__install(p, rmview_options)) return CMDSYN_ST_FAILED;
  const char* allow = std::getenv("TOLVANE_ELTV_RMVIEW_ALLOW_TAG");
  const bool tag_allowed = !eltv || (allow && *allow);
  int rc = cmdsyn__options(p, &args, rmview_effects, nullptr, nullptr, [&](int code) {
    if (code != OPT_TAG) return 0;
    if (!tag_allowed) return -cmdsyn__fail_tbs(p, TBS_MSG_EDITION_OPTION, "-tag");
    cmdsyn__value(p, &args.tag, MSG_VIEW_TAG_REQUIRED);
    return 1;
  });
  if (rc) return rc;
  if (args.vob && !args.uuid) return cmdsyn__fail_msg(p, MSG_VOB_QUALIFIES);
  if (!args.tag && !args.uuid) cmdsyn__operand(p, &args.pname, MSG_VIEW_DIR_REQUIRED);
  if ((rc = cmdsyn__no_more(p))) return rc;
  if (p.error) return cmdsyn__fail(p);
  return cmd_rmview(&args);
}

int cmdsyn_startview(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_STARTVIEW);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_startview_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_STARTVIEW_ARGS_REVISION, area);
  // No option table: only operands.
  if (int rc = view_tags(p, &args.tags)) return rc;
  return cmd_startview(&args);
}

int cmdsyn_endview(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_ENDVIEW);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_endview_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_ENDVIEW_ARGS_REVISION, area);
  if (!cmdsyn__install(p, endview_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, endview_effects)) return rc;
  if (int rc = view_tags(p, &args.tags)) return rc;
  return cmd_endview(&args);
}

int cmdsyn_pwv(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_PWV);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  W args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_PWV_ARGS_REVISION, area);
  if (!cmdsyn__install(p, pwv_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, pwv_effects)) return rc;
  if (int rc = cmdsyn__no_more(p)) return rc;
  return cmd_pwv(&args);
}

int cmdsyn_lsprivate(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_LSPRIVATE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  P args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LSPRIVATE_ARGS_REVISION, area);
  if (!cmdsyn__install(p, lsprivate_options)) return CMDSYN_ST_FAILED;
  int rc = cmdsyn__options(p, &args, lsprivate_effects, nullptr, &args.format, [&](int code) {
    switch (code) {
      case OPT_CO:
        args.kinds |= CMD_LSPRIVATE_CO;
        return 1;
      case OPT_DO:
        args.kinds |= CMD_LSPRIVATE_DO;
        return 1;
      case OPT_OTHER:
        args.kinds |= CMD_LSPRIVATE_OTHER;
        return 1;
      default:
        return 0;
    }
  });
  if (rc) return rc;
  if (!cmdsyn__operands(p, &args.dirs, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (args.dirs.count && args.invob) return cmdsyn__fail_msg(p, MSG_INVOB_WITH_DIR);
  if (args.kinds == (CMD_LSPRIVATE_CO | CMD_LSPRIVATE_DO | CMD_LSPRIVATE_OTHER)) args.kinds = 0;
  args.callbacks = nullptr;
  return cmd_lsprivate(&args);
}

int cmdsyn_recoverview(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RECOVERVIEW);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  V args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RECOVERVIEW_ARGS_REVISION, area);
  if (!cmdsyn__install(p, recoverview_options)) return CMDSYN_ST_FAILED;
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, recoverview_effects)) return rc;
  if (int rc = storage_or_tag(p, args.tag, &args.pname)) return rc;
  return cmd_recoverview(&args);
}

int cmdsyn_reformatview(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_REFORMATVIEW);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  F args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_REFORMATVIEW_ARGS_REVISION, area);
  if (!cmdsyn__install(p, reformatview_options)) return CMDSYN_ST_FAILED;
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, reformatview_effects)) return rc;
  if (int rc = storage_or_tag(p, args.tag, &args.pname)) return rc;
  return cmd_reformatview(&args);
}

}  // extern "C"

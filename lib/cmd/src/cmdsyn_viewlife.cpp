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

// A mark of lsview: -cview, the current view.
enum { MARK_CVIEW = 1 };

using L = cmd_lsview_args_t;
#define LSVIEW_TAIL_ROWS                                                                           \
  CMDSYN_EXCL_START, CMDSYN_FLAG("-sto[rage]", L, storage),                                        \
      CMDSYN_VALUE("-uui[d]", L, uuid, MSG_UUID_REQUIRED), CMDSYN_EXCL_END, CMDSYN_EXCL_START,     \
      CMDSYN_FLAG("-pro[perties]", L, properties), CMDSYN_FLAG("-age", L, age), CMDSYN_EXCL_END,   \
      CMDSYN_EXCL_START, CMDSYN_FLAG("-fu[ll]", L, full), CMDSYN_FLAG("-text_mode", L, text_mode), \
      CMDSYN_EXCL_END, CMDSYN_MARK("-cvi[ew]", MARK_CVIEW)

constexpr auto lsview_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_LONG(L, format),
    CMDSYN_SHORT(L, format),
    CMDSYN_EXCL_END,
    CMDSYN_VALUE("-reg[ion]", L, region, MSG_REGION_REQUIRED),
    CMDSYN_VALUE("-hos[t]", L, host, MSG_HOST_REQUIRED),
    CMDSYN_FLAG("-quick", L, quick),
    CMDSYN_FLAG("-dum[p]", L, dump),
    LSVIEW_TAIL_ROWS,
});

constexpr auto lsview_eltv_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_LONG(L, format),
    CMDSYN_SHORT(L, format),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-dum[p]", L, dump),
    LSVIEW_TAIL_ROWS,
});

// rmview's -tag: refused in the eltv edition unless allowed.
enum { OPT_TAG = 414 };

using R = cmd_rmview_args_t;
constexpr auto rmview_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_CALL("-tag", OPT_TAG),
    CMDSYN_VALUE("-uui[d]", R, uuid, MSG_UUID_REQUIRED),
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    CMDSYN_VALUE("-vob", R, vob, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_FLAG("-avo[bs]", R, avobs),
    CMDSYN_FLAG("-a[ll]", R, all),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-f[orce]", R, force),
});

constexpr auto endview_options = cmdsyn__table({
    CMDSYN_FLAG("-ser[ver]", cmd_endview_args_t, server),
});

using W = cmd_pwv_args_t;
constexpr auto pwv_options = cmdsyn__table({
    CMDSYN_FLAG("-s[hort]", W, is_short),
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-wdv[iew]", W, wdview),
    CMDSYN_FLAG("-set[view]", W, setview),
    CMDSYN_FLAG("-roo[t]", W, root),
    CMDSYN_FLAG("-kfsroot", W, kfsroot),
    CMDSYN_EXCL_END,
});

using P = cmd_lsprivate_args_t;
constexpr auto lsprivate_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_LONG(P, format),
    CMDSYN_SHORT(P, format),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-siz[e]", P, size),
    CMDSYN_FLAG("-age", P, age),
    CMDSYN_FLAG("-dum[p]", P, dump),
    CMDSYN_VALUE("-tag", P, tag, MSG_VIEW_TAG_REQUIRED),
    CMDSYN_VALUE("-inv[ob]", P, invob, MSG_VOB_REQUIRED),
    CMDSYN_OR("-co", P, kinds, CMD_LSPRIVATE_CO),
    CMDSYN_OR("-do", P, kinds, CMD_LSPRIVATE_DO),
    CMDSYN_OR("-oth[er]", P, kinds, CMD_LSPRIVATE_OTHER),
});

using V = cmd_recoverview_args_t;
constexpr auto recoverview_options = cmdsyn__table({
    CMDSYN_VALUE("-tag", V, tag, MSG_VIEW_TAG_REQUIRED),
    CMDSYN_FLAG("-syn[chronize]", V, synchronize),
    CMDSYN_FLAG("-f[orce]", V, force),
    CMDSYN_VALUE("-vob", V, vob, MSG_UUID_REQUIRED),
    CMDSYN_VALUE("-d[irectory]", V, directory, MSG_UUID_REQUIRED),
});

using F = cmd_reformatview_args_t;
constexpr auto reformatview_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_SET("-dum[p]", F, phase, 1),
    CMDSYN_SET("-loa[d]", F, phase, 2),
    CMDSYN_EXCL_END,
    CMDSYN_VALUE("-tag", F, tag, MSG_VIEW_TAG_REQUIRED),
});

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
  p.defer_error = true;
  int rc = cmdsyn__options(p, &args, eltv ? cmdsyn_rows(lsview_eltv_options) : lsview_options);
  if (rc) return rc;
  if (p.marks & MARK_CVIEW) {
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
  const char* allow = std::getenv("TOLVANE_ELTV_RMVIEW_ALLOW_TAG");
  const bool tag_allowed = !eltv || (allow && *allow);
  int rc = cmdsyn__options(p, &args, rmview_options, [&](int code) {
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
  if (int rc = cmdsyn__options(p, &args, endview_options)) return rc;
  if (int rc = view_tags(p, &args.tags)) return rc;
  return cmd_endview(&args);
}

int cmdsyn_pwv(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_PWV);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  W args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_PWV_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, pwv_options)) return rc;
  if (int rc = cmdsyn__no_more(p)) return rc;
  return cmd_pwv(&args);
}

int cmdsyn_lsprivate(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_LSPRIVATE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  P args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LSPRIVATE_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, lsprivate_options)) return rc;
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
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, recoverview_options)) return rc;
  if (int rc = storage_or_tag(p, args.tag, &args.pname)) return rc;
  return cmd_recoverview(&args);
}

int cmdsyn_reformatview(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_REFORMATVIEW);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  F args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_REFORMATVIEW_ARGS_REVISION, area);
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, reformatview_options)) return rc;
  if (int rc = storage_or_tag(p, args.tag, &args.pname)) return rc;
  return cmd_reformatview(&args);
}

}  // extern "C"

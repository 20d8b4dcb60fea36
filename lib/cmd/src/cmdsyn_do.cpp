// cmdsyn_do.cpp - parsers of the derived-object and configuration-record
// commands: lsdo, winkin, rmdo, catcr and diffcr (full product only).
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_admin_args.h"

namespace {

enum {
  USAGE_LSDO = 129,
  USAGE_WINKIN = 130,
  USAGE_RMDO = 131,
  USAGE_CATCR = 132,
  USAGE_DIFFCR = 133,
  MSG_DATE_REQUIRED = 18,
  MSG_DO_REQUIRED = 22,
  MSG_WILDCARD_REQUIRED = 42,
  MSG_UNION_FLAT = 46,
  MSG_SIBLINGS_IMPLIED = 94,
  MSG_NOT_WITH_RECURSE = 95,
  MSG_NEEDS_RECURSE = 96,
  MSG_NEEDS_RECURSE_OR_SIBLINGS = 233,
  MSG_SCRIPTS_ONLY = 313,
};

using L = cmd_lsdo_args_t;
constexpr auto lsdo_options = cmdsyn__table({
    CMDSYN_FLAG("-r[ecurse]", L, recurse),
    CMDSYN_FLAG("-me", L, me),
    CMDSYN_EXCL_START,
    CMDSYN_LONG(L, format),
    CMDSYN_SHORT(L, format),
    CMDSYN_FMT(L, format),
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-sna[me]", L, sname),
    CMDSYN_FLAG("-sti[me]", L, stime),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-zer[o]", L, zero),
    CMDSYN_FLAG("-nsh[areable_dos]", L, nshareable),
});

using W = cmd_winkin_args_t;
constexpr auto winkin_options = cmdsyn__table({
    CMDSYN_FLAG("-pri[nt]", W, print),
    CMDSYN_FLAG("-nov[erwrite]", W, noverwrite),
    CMDSYN_FLAG("-sib[lings]", W, siblings),
    CMDSYN_FLAG("-adi[rs]", W, adirs),
    CMDSYN_FLAG("-r[ecurse]", W, recurse),
    CMDSYN_VALUE("-sel[ect]", W, select, MSG_WILDCARD_REQUIRED),
    CMDSYN_FLAG("-ci", W, ci),
    CMDSYN_VALUE("-out", W, out, CMDSYN_MSG_PNAME_REQUIRED),
});

using D = cmd_rmdo_args_t;
constexpr auto rmdo_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-a[ll]", D, all),
    CMDSYN_FLAG("-zer[o]", D, zero),
    CMDSYN_EXCL_END,
    CMDSYN_VALUE("-bef[ore]", D, before, MSG_DATE_REQUIRED),
    CMDSYN_VALUE("-sin[ce]", D, since, MSG_DATE_REQUIRED),
});

// The rows catcr and diffcr share after their first bracket.
using C = cmd_catcr_args_t;
#define CR_SELECTION_ROWS                                                                 \
  CMDSYN_VALUE("-sel[ect]", C, select, MSG_WILDCARD_REQUIRED), CMDSYN_FLAG("-ci", C, ci), \
      CMDSYN_FLAG("-wd", C, wd), CMDSYN_VALUE("-nam[e]", C, name, MSG_WILDCARD_REQUIRED)
#define CR_FILTER_ROWS                                                                            \
  CMDSYN_TYPES("-typ[e]", C, types).repeat(), CMDSYN_FLAG("-nxn[ame]", C, nxname),                \
      CMDSYN_FLAG("-ele[ment_only]", C, element_only), CMDSYN_FLAG("-vie[w_only]", C, view_only), \
      CMDSYN_FLAG("-cri[tical_only]", C, critical_only)

constexpr auto catcr_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-r[ecurse]", C, recurse),
    CMDSYN_FLAG("-fla[t]", C, flat),
    CMDSYN_FLAG("-che[ck]", C, check),
    CMDSYN_FLAG("-mak[efile]", C, makefile).also(offsetof(C, recurse), 1),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-uni[on]", C, is_union),
    CR_SELECTION_ROWS,
    CMDSYN_FLAG("-zer[o]", C, zero),
    CR_FILTER_ROWS,
    CMDSYN_EXCL_START,
    CMDSYN_SHORT(C, format),
    CMDSYN_LONG(C, format),
    CMDSYN_FLAG("-dum[p]", C, dump),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-fol[low]", C, follow),
    CMDSYN_FLAG("-scr[ipts_only]", C, scripts_only),
});

constexpr auto diffcr_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-r[ecurse]", C, recurse),
    CMDSYN_FLAG("-fla[t]", C, flat),
    CMDSYN_EXCL_END,
    CR_SELECTION_ROWS,
    CR_FILTER_ROWS,
    CMDSYN_EXCL_START,
    CMDSYN_SHORT(C, format),
    CMDSYN_LONG(C, format),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-fol[low]", C, follow),
});

// A message of "cmdsyn" with the option it names, the usage follow-up, 1001.
int fail_named(cmdsyn_parse& p, int index, const char* option) {
  return cmdsyn__fail_msg(p, index, option);
}

}  // namespace

extern "C" {

int cmdsyn_lsdo(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_LSDO);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  L args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LSDO_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, lsdo_options)) return rc;
  if (!cmdsyn__operands(p, &args.pnames, &p.vec_cap[0])) return cmdsyn__fail(p);
  return cmd_lsdo(&args);
}

int cmdsyn_winkin(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_WINKIN);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  W args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_WINKIN_ARGS_REVISION, area);
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, winkin_options)) return rc;
  if (args.recurse) {
    if (args.siblings) imsg_print(IMSG_WARNING, _cmdsyn_cmd_msg_table_adr(), MSG_SIBLINGS_IMPLIED);
    if (args.out) return fail_named(p, MSG_NOT_WITH_RECURSE, "-out");
  } else {
    if (args.adirs && !args.siblings) return fail_named(p, MSG_NEEDS_RECURSE_OR_SIBLINGS, "-adirs");
    if (args.ci) return fail_named(p, MSG_NEEDS_RECURSE, "-ci");
    if (args.select) return fail_named(p, MSG_NEEDS_RECURSE, "-select");
  }
  if (int rc = cmdsyn__required_operands(p, &args.dos, MSG_DO_REQUIRED)) return rc;
  return cmd_winkin(&args);
}

int cmdsyn_rmdo(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RMDO);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  D args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RMDO_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, rmdo_options)) return rc;
  if (args.all || args.zero || (args.before && *args.before) || (args.since && *args.since)) {
    if (!cmdsyn__operands(p, &args.pnames, &p.vec_cap[0])) return cmdsyn__fail(p);
    static char dot[] = ".";
    if (args.pnames.count == 0 && !cmdsyn__vec_add(p, &args.pnames, &p.vec_cap[0], dot))
      return cmdsyn__fail(p);
  } else if (int rc = cmdsyn__required_operands(p, &args.pnames, MSG_DO_REQUIRED)) {
    return rc;
  }
  return cmd_rmdo(&args);
}

int cmdsyn_catcr(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_CATCR);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  C args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_CATCR_ARGS_REVISION, area);
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, catcr_options)) return rc;
  if (args.recurse && args.is_union)
    return fail_named(p, MSG_UNION_FLAT, args.makefile ? "-makefile" : "-recurse");
  if (args.scripts_only) {
    if (args.format.form != CMD_FORMAT_SHORT) args.zero = 1;
    struct {
      bool set;
      const char* name;
    } const conflicts[] = {
        {args.view_only != 0, "-view_only"},
        {args.critical_only != 0, "-critical_only"},
        {args.element_only != 0, "-element_only"},
        {args.wd != 0, "-wd"},
        {args.is_union != 0, "-union"},
        {args.ci != 0, "-ci"},
        {args.name != nullptr, "-name"},
        {args.types != nullptr, "-type"},
        {args.nxname != 0, "-nxname"},
        {args.check != 0, "-check"},
        {args.makefile != 0, "-makefile"},
        {args.flat != 0, "-flat"},
    };
    for (const auto& c : conflicts)
      if (c.set) return fail_named(p, MSG_SCRIPTS_ONLY, c.name);
  }
  if (int rc = cmdsyn__required_operands(p, &args.dos, MSG_DO_REQUIRED)) return rc;
  return cmd_catcr(&args);
}

int cmdsyn_diffcr(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_DIFFCR);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  C args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_DIFFCR_ARGS_REVISION, area);
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, diffcr_options)) return rc;
  if (int rc = cmdsyn__required_operands(p, &args.dos, MSG_DO_REQUIRED)) return rc;
  return cmd_diffcr(&args);
}

}  // extern "C"

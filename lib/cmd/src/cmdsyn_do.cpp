// cmdsyn_do.cpp - parsers of the derived-object and configuration-record
// commands: lsdo, winkin, rmdo, catcr and diffcr (full product only).
#include "cmdsyn_find_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_admin_args.h"

namespace {

enum {
  OPT_ADIRS = 26,
  OPT_BEFORE = 44,
  OPT_CHECK = 56,
  OPT_CI = 61,
  OPT_CRITICAL_ONLY = 83,
  OPT_DUMP = 118,
  OPT_ELEMENT_ONLY = 125,
  OPT_FLAT = 150,
  OPT_FOLLOW = 154,
  OPT_MAKEFILE = 216,
  OPT_ME = 219,
  OPT_NAME = 240,
  OPT_NOVERWRITE = 264,
  OPT_NSHAREABLE = 275,
  OPT_NXNAME = 282,
  OPT_PRINT = 325,
  OPT_RECURSE = 348,
  OPT_SCRIPTS_ONLY = 382,
  OPT_SELECT = 387,
  OPT_SIBLINGS = 394,
  OPT_SINCE = 396,
  OPT_SNAME = 402,
  OPT_STIME = 403,
  OPT_TYPE = 433,
  OPT_UNION = 439,
  OPT_VIEW_ONLY = 456,
  OPT_WD = 469,
  OPT_ZERO = 475,
};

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

const cmdsyn_flag_entry_t lsdo_options[] = {
    {"-r[ecurse]", OPT_RECURSE, 0},
    {"-me", OPT_ME, 0},
    CMDSYN_EXCL_START,
    {"-l[ong]", CMDSYN_OPT_LONG, 0},
    {"-s[hort]", CMDSYN_OPT_SHORT, 0},
    {"-fmt", CMDSYN_OPT_FMT, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-sna[me]", OPT_SNAME, 0},
    {"-sti[me]", OPT_STIME, 0},
    CMDSYN_EXCL_END,
    {"-zer[o]", OPT_ZERO, 0},
    {"-nsh[areable_dos]", OPT_NSHAREABLE, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t winkin_options[] = {
    {"-pri[nt]", OPT_PRINT, 0},
    {"-nov[erwrite]", OPT_NOVERWRITE, 0},
    {"-sib[lings]", OPT_SIBLINGS, 0},
    {"-adi[rs]", OPT_ADIRS, 0},
    {"-r[ecurse]", OPT_RECURSE, 0},
    {"-sel[ect]", OPT_SELECT, 0},
    {"-ci", OPT_CI, 0},
    {"-out", CMDSYN_OPT_OUT, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t rmdo_options[] = {
    CMDSYN_EXCL_START, {"-a[ll]", CMDSYN_OPT_ALL, 0}, {"-zer[o]", OPT_ZERO, 0},
    CMDSYN_EXCL_END,   {"-bef[ore]", OPT_BEFORE, 0},  {"-sin[ce]", OPT_SINCE, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t catcr_options[] = {
    CMDSYN_EXCL_START,
    {"-r[ecurse]", OPT_RECURSE, 0},
    {"-fla[t]", OPT_FLAT, 0},
    {"-che[ck]", OPT_CHECK, 0},
    {"-mak[efile]", OPT_MAKEFILE, 0},
    CMDSYN_EXCL_END,
    {"-uni[on]", OPT_UNION, 0},
    {"-sel[ect]", OPT_SELECT, 0},
    {"-ci", OPT_CI, 0},
    {"-wd", OPT_WD, 0},
    {"-nam[e]", OPT_NAME, 0},
    {"-zer[o]", OPT_ZERO, 0},
    {"-typ[e]", OPT_TYPE, CLP_FLAG_REPEAT},
    {"-nxn[ame]", OPT_NXNAME, 0},
    {"-ele[ment_only]", OPT_ELEMENT_ONLY, 0},
    {"-vie[w_only]", OPT_VIEW_ONLY, 0},
    {"-cri[tical_only]", OPT_CRITICAL_ONLY, 0},
    CMDSYN_EXCL_START,
    {"-s[hort]", CMDSYN_OPT_SHORT, 0},
    {"-l[ong]", CMDSYN_OPT_LONG, 0},
    {"-dum[p]", OPT_DUMP, 0},
    CMDSYN_EXCL_END,
    {"-fol[low]", OPT_FOLLOW, 0},
    {"-scr[ipts_only]", OPT_SCRIPTS_ONLY, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t diffcr_options[] = {
    CMDSYN_EXCL_START,
    {"-r[ecurse]", OPT_RECURSE, 0},
    {"-fla[t]", OPT_FLAT, 0},
    CMDSYN_EXCL_END,
    {"-sel[ect]", OPT_SELECT, 0},
    {"-ci", OPT_CI, 0},
    {"-wd", OPT_WD, 0},
    {"-nam[e]", OPT_NAME, 0},
    {"-typ[e]", OPT_TYPE, CLP_FLAG_REPEAT},
    {"-nxn[ame]", OPT_NXNAME, 0},
    {"-ele[ment_only]", OPT_ELEMENT_ONLY, 0},
    {"-vie[w_only]", OPT_VIEW_ONLY, 0},
    {"-cri[tical_only]", OPT_CRITICAL_ONLY, 0},
    CMDSYN_EXCL_START,
    {"-s[hort]", CMDSYN_OPT_SHORT, 0},
    {"-l[ong]", CMDSYN_OPT_LONG, 0},
    CMDSYN_EXCL_END,
    {"-fol[low]", OPT_FOLLOW, 0},
    CMDSYN_END_ROW,
};

using L = cmd_lsdo_args_t;
const cmdsyn_effect lsdo_effects[] = {
    CMDSYN_FLAG(OPT_RECURSE, L, recurse), CMDSYN_FLAG(OPT_ME, L, me),
    CMDSYN_FLAG(OPT_SNAME, L, sname),     CMDSYN_FLAG(OPT_STIME, L, stime),
    CMDSYN_FLAG(OPT_ZERO, L, zero),       CMDSYN_FLAG(OPT_NSHAREABLE, L, nshareable),
};

using W = cmd_winkin_args_t;
const cmdsyn_effect winkin_effects[] = {
    CMDSYN_FLAG(OPT_PRINT, W, print),
    CMDSYN_FLAG(OPT_NOVERWRITE, W, noverwrite),
    CMDSYN_FLAG(OPT_SIBLINGS, W, siblings),
    CMDSYN_FLAG(OPT_ADIRS, W, adirs),
    CMDSYN_FLAG(OPT_RECURSE, W, recurse),
    CMDSYN_VALUE(OPT_SELECT, W, select, MSG_WILDCARD_REQUIRED),
    CMDSYN_FLAG(OPT_CI, W, ci),
    CMDSYN_VALUE(CMDSYN_OPT_OUT, W, out, CMDSYN_MSG_PNAME_REQUIRED),
};

using D = cmd_rmdo_args_t;
const cmdsyn_effect rmdo_effects[] = {
    CMDSYN_FLAG(CMDSYN_OPT_ALL, D, all),
    CMDSYN_FLAG(OPT_ZERO, D, zero),
    CMDSYN_VALUE(OPT_BEFORE, D, before, MSG_DATE_REQUIRED),
    CMDSYN_VALUE(OPT_SINCE, D, since, MSG_DATE_REQUIRED),
};

using C = cmd_catcr_args_t;
const cmdsyn_effect cr_effects[] = {
    CMDSYN_FLAG(OPT_FLAT, C, flat),
    CMDSYN_FLAG(OPT_CHECK, C, check),
    CMDSYN_FLAG(OPT_UNION, C, is_union),
    CMDSYN_VALUE(OPT_SELECT, C, select, MSG_WILDCARD_REQUIRED),
    CMDSYN_FLAG(OPT_CI, C, ci),
    CMDSYN_FLAG(OPT_WD, C, wd),
    CMDSYN_VALUE(OPT_NAME, C, name, MSG_WILDCARD_REQUIRED),
    CMDSYN_FLAG(OPT_ZERO, C, zero),
    CMDSYN_FLAG(OPT_NXNAME, C, nxname),
    CMDSYN_FLAG(OPT_ELEMENT_ONLY, C, element_only),
    CMDSYN_FLAG(OPT_VIEW_ONLY, C, view_only),
    CMDSYN_FLAG(OPT_CRITICAL_ONLY, C, critical_only),
    CMDSYN_FLAG(OPT_DUMP, C, dump),
    CMDSYN_FLAG(OPT_FOLLOW, C, follow),
    CMDSYN_FLAG(OPT_SCRIPTS_ONLY, C, scripts_only),
};

// The option loop of catcr and diffcr (each table holds only its rows).
int cr_options(cmdsyn_parse& p, C& args, char* types) {
  p.defer_error = true;
  return cmdsyn__options(p, &args, cr_effects, nullptr, &args.format, [&](int code) {
    switch (code) {
      case OPT_RECURSE:
        args.recurse = 1;
        return 1;
      case OPT_MAKEFILE:
        args.makefile = 1;
        args.recurse = 1;
        return 1;
      case OPT_TYPE: {
        char* value = nullptr;
        if (!args.types) {
          types[0] = '\0';
          args.types = types;
        }
        // After a marked error later letters are not appended.
        if (cmdsyn__value(p, &value, CMDSYN_MSG_STRING_REQUIRED) && !p.error)
          cmdsyn__type_letters(types, value);
        return 1;
      }
      default:
        return 0;
    }
  });
}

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
  if (!cmdsyn__install(p, lsdo_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, lsdo_effects, nullptr, &args.format)) return rc;
  if (!cmdsyn__operands(p, &args.pnames, &p.vec_cap[0])) return cmdsyn__fail(p);
  return cmd_lsdo(&args);
}

int cmdsyn_winkin(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_WINKIN);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  W args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_WINKIN_ARGS_REVISION, area);
  if (!cmdsyn__install(p, winkin_options)) return CMDSYN_ST_FAILED;
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, winkin_effects)) return rc;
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
  if (!cmdsyn__install(p, rmdo_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, rmdo_effects)) return rc;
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
  if (!cmdsyn__install(p, catcr_options)) return CMDSYN_ST_FAILED;
  char types[kCmdsynTypeBuf];
  if (int rc = cr_options(p, args, types)) return rc;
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
  if (!cmdsyn__install(p, diffcr_options)) return CMDSYN_ST_FAILED;
  char types[kCmdsynTypeBuf];
  if (int rc = cr_options(p, args, types)) return rc;
  if (int rc = cmdsyn__required_operands(p, &args.dos, MSG_DO_REQUIRED)) return rc;
  return cmd_diffcr(&args);
}

}  // extern "C"

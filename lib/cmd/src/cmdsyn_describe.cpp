// cmdsyn_describe.cpp - parsers of the object-reporting commands: describe
// and dump.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_meta_args.h"
#include "tbs/log.h"

namespace {

enum {
  OPT_AATTR = 0,
  OPT_AHLINK = 20,
  OPT_ALABEL = 21,
  OPT_ALIASES = 23,
  OPT_ANCESTOR = 29,
  OPT_CVIEW = 92,
  OPT_EACL = 121,
  OPT_GRAPHICAL = 173,
  OPT_IHLINK = 185,
  OPT_LOCAL = 209,
  OPT_PNAME = 318,
  OPT_PREDECESSOR = 322,
  OPT_TYPE = 433,
};

enum {
  USAGE_DUMP = 127,
  USAGE_DESCRIBE = 393,
  MSG_VERSION_PNAME_REQUIRED = 16,
  MSG_TYPE_REQUIRED = 17,
  MSG_OBJECT_REQUIRED = 84,
};

const cmdsyn_flag_entry_t describe_options[] = {
    {"-g[raphical]", OPT_GRAPHICAL, 0},
    CMDSYN_EXCL_START,
    {"-l[ong]", CMDSYN_OPT_LONG, 0},
    {"-s[hort]", CMDSYN_OPT_SHORT, 0},
    {"-fmt", CMDSYN_OPT_FMT, 0},
    CMDSYN_EXCL_END,
    {"-local", OPT_LOCAL, 0},
    CMDSYN_EXCL_START,
    {"-typ[e]", OPT_TYPE, 0},
    {"-pna[me]", OPT_PNAME, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-ver[sion]", CMDSYN_OPT_VERSION, 0},
    {"-anc[estor]", OPT_ANCESTOR, 0},
    {"-cwo[rk]", CMDSYN_OPT_CWORK, 0},
    {"-cac[t]", CMDSYN_OPT_CACT, 0},
    CMDSYN_EXCL_END,
    {"-ea[cl]", OPT_EACL, 0},
    {"-ali[ases]", OPT_ALIASES, 0},
    {"-cvi[ew]", OPT_CVIEW, 0},
    {"-aat[tr]", OPT_AATTR, 0},
    {"-ahl[ink]", OPT_AHLINK, 0},
    {"-ihl[ink]", OPT_IHLINK, 0},
    {"-ala[bel]", OPT_ALABEL, 0},
    {"-pre[decessor]", OPT_PREDECESSOR, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t dump_options[] = {
    {"-pna[me]", OPT_PNAME, 0},
    {"-l[ong]", CMDSYN_OPT_LONG, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_effect describe_effects[] = {
    CMDSYN_FLAG(OPT_GRAPHICAL, cmd_describe_args_t, graphical),
    CMDSYN_FLAG(OPT_LOCAL, cmd_describe_args_t, local),
    CMDSYN_FLAG(OPT_TYPE, cmd_describe_args_t, type),
    CMDSYN_FLAG(OPT_PNAME, cmd_describe_args_t, pname),
    CMDSYN_FLAG(OPT_ANCESTOR, cmd_describe_args_t, ancestor),
    CMDSYN_FLAG(CMDSYN_OPT_CWORK, cmd_describe_args_t, cact),
    CMDSYN_FLAG(CMDSYN_OPT_CACT, cmd_describe_args_t, cact),
    CMDSYN_FLAG(OPT_EACL, cmd_describe_args_t, eacl),
    CMDSYN_FLAG(OPT_CVIEW, cmd_describe_args_t, cview),
    CMDSYN_FLAG(OPT_PREDECESSOR, cmd_describe_args_t, predecessor),
};

const cmdsyn_effect dump_effects[] = {
    CMDSYN_FLAG(OPT_PNAME, cmd_dump_args_t, pname),
    CMDSYN_SET(CMDSYN_OPT_LONG, cmd_dump_args_t, format.form, CMD_FORMAT_LONG),
};

}  // namespace

extern "C" {

int cmdsyn_describe(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_DESCRIBE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_describe_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_DESCRIBE_ARGS_REVISION, area);
  if (!cmdsyn__install(p, describe_options)) return CMDSYN_ST_FAILED;
  auto list = [&](cmd_str_vec_t* vec, int cap) {
    int failed = cmdsyn__list(p, vec, cap, MSG_TYPE_REQUIRED);
    return failed ? -failed : 1;
  };
  int rc = cmdsyn__options(p, &args, describe_effects, nullptr, &args.format, [&](int code) {
    switch (code) {
      case OPT_ALIASES: {
        // "-aliases -all" sets all aliases only; any other word after
        // it is parsed again.
        char* next = nullptr;
        if (clp_get_next_subarg(hdl, &next) == CLP_OK && next && clp_match(next, "-a[ll]")) {
          args.all_aliases = 1;
          return 1;
        }
        args.aliases = 1;
        if (next) clp_unget_arg(hdl);
        return 1;
      }
      case CMDSYN_OPT_VERSION:
        if (!(args.version = cmdsyn__next_arg(p)))
          return -cmdsyn__fail_msg(p, MSG_VERSION_PNAME_REQUIRED);
        return p.error ? -cmdsyn__fail(p) : 1;
      case OPT_AATTR:
        return list(&args.aattr, 1);
      case OPT_AHLINK:
        return list(&args.ahlink, 2);
      case OPT_IHLINK:
        return list(&args.ihlink, 3);
      case OPT_ALABEL:
        return list(&args.alabel, 4);
      default:
        return 0;
    }
  });
  if (rc) return rc;
  if (args.cact) {
    if ((rc = cmdsyn__no_more(p))) return rc;
    return cmd_describe(&args);
  }
  if ((rc = cmdsyn__required_operands(p, &args.operands, MSG_OBJECT_REQUIRED))) return rc;
  return cmd_describe(&args);
}

int cmdsyn_dump(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_DUMP);
  // The help listing of all commands shows nothing for dump; only
  // "help dump" prints its usage.
  if (cmdsyn__help_requested(help))
    return help & CMDSYN_HELP_COMMAND ? cmdsyn__usage(p, IMSG_OUTPUT) : 0;
  cmd_dump_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_DUMP_ARGS_REVISION, area);
  if (!cmdsyn__install(p, dump_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, dump_effects)) return rc;
  if (!cmdsyn__operands(p, &args.operands, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (args.operands.count == 0) return cmdsyn__fail_tbs(p, TBS_MSG_MISSING_OPERAND);
  return cmd_dump(&args);
}

}  // extern "C"

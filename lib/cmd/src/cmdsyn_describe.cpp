// cmdsyn_describe.cpp - parsers of the object-reporting commands: describe
// and dump.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_meta_args.h"
#include "tbs/log.h"

namespace {

enum { OPT_ALIASES = 23 };

enum {
  USAGE_DUMP = 127,
  USAGE_DESCRIBE = 393,
  MSG_VERSION_PNAME_REQUIRED = 16,
  MSG_TYPE_REQUIRED = 17,
  MSG_OBJECT_REQUIRED = 84,
};

using DE = cmd_describe_args_t;
#define TYPE_LIST(name, field, slot) CMDSYN_LIST(name, DE, field, slot, 0, MSG_TYPE_REQUIRED)
constexpr auto describe_options = cmdsyn__table({
    CMDSYN_FLAG("-g[raphical]", DE, graphical),
    CMDSYN_EXCL_START,
    CMDSYN_LONG(DE, format),
    CMDSYN_SHORT(DE, format),
    CMDSYN_FMT(DE, format),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-local", DE, local),
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-typ[e]", DE, type),
    CMDSYN_FLAG("-pna[me]", DE, pname),
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    CMDSYN_CALL("-ver[sion]", CMDSYN_OPT_VERSION),
    CMDSYN_FLAG("-anc[estor]", DE, ancestor),
    CMDSYN_FLAG("-cwo[rk]", DE, cact),
    CMDSYN_FLAG("-cac[t]", DE, cact),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-ea[cl]", DE, eacl),
    CMDSYN_CALL("-ali[ases]", OPT_ALIASES),
    CMDSYN_FLAG("-cvi[ew]", DE, cview),
    TYPE_LIST("-aat[tr]", aattr, 1),
    TYPE_LIST("-ahl[ink]", ahlink, 2),
    TYPE_LIST("-ihl[ink]", ihlink, 3),
    TYPE_LIST("-ala[bel]", alabel, 4),
    CMDSYN_FLAG("-pre[decessor]", DE, predecessor),
});

using DU = cmd_dump_args_t;
constexpr auto dump_options = cmdsyn__table({
    CMDSYN_FLAG("-pna[me]", DU, pname),
    CMDSYN_LONG(DU, format),
});

}  // namespace

extern "C" {

int cmdsyn_describe(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_DESCRIBE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  DE args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_DESCRIBE_ARGS_REVISION, area);
  int rc = cmdsyn__options(p, &args, describe_options, [&](int code) {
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
  DU args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_DUMP_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, dump_options)) return rc;
  if (!cmdsyn__operands(p, &args.operands, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (args.operands.count == 0) return cmdsyn__fail_tbs(p, TBS_MSG_MISSING_OPERAND);
  return cmd_dump(&args);
}

}  // extern "C"

// cmdsyn_merge.cpp - parsers of the merge commands: merge, xmerge (no
// command-name row; called by the graphical front ends) and rmmerge.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_elem_args.h"
#include "tbs/log.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

enum {
  USAGE_XMERGE = 149,
  USAGE_RMMERGE = 150,
  USAGE_MERGE = 217,
  MSG_INTEGER_MISSING = 19,
  MSG_NOT_GRAPHICAL = 98,
  MSG_NOT_NONGRAPHICAL = 99,
};

// The rows merge and xmerge share, in their tables' order.
#define OUTPUT_ROWS(type)                                                                \
  CMDSYN_EXCL_START, CMDSYN_VALUE("-out", type, out, CMDSYN_MSG_PNAME_REQUIRED),         \
      CMDSYN_VALUE("-to", type, to, CMDSYN_MSG_PNAME_REQUIRED), CMDSYN_EXCL_END,         \
      CMDSYN_EXCL_START, CMDSYN_VALUE("-bas[e]", type, base, CMDSYN_MSG_PNAME_REQUIRED), \
      CMDSYN_FLAG("-del[ete]", type, delete_), CMDSYN_FLAG("-ins[ert]", type, insert),   \
      CMDSYN_EXCL_END, CMDSYN_EXCL_START, CMDSYN_FLAG("-nda[ta]", type, ndata),          \
      CMDSYN_FLAG("-nar[rows]", type, narrows), CMDSYN_EXCL_END
#define CHOICE_ROWS(type) \
  CMDSYN_FLAG("-rep[lace]", type, replace), CMDSYN_FLAG("-ver[sion]", type, version)
#define QUERY_ROW(name, type, mode) CMDSYN_SET(name, type, query, mode)

using M = cmd_merge_args_t;
constexpr auto merge_options = cmdsyn__table({
    CMDSYN_FLAG("-g[raphical]", M, graphical),
    CMDSYN_VALUE("-opt[ions]", M, options, CMDSYN_MSG_STRING_REQUIRED),
    CMDSYN_EXCL_START,
    CMDSYN_SET("-tin[y]", M, window, 3),
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    CMDSYN_SET("-dif[f_format]", M, format, CMD_DIFF_DIFF),
    CMDSYN_SET("-ser[ial_format]", M, format, CMD_DIFF_SERIAL),
    CMDSYN_INT("-col[umns]", M, columns, MSG_INTEGER_MISSING)
        .also(offsetof(M, format), CMD_DIFF_COLUMNS),
    CMDSYN_EXCL_END,
    OUTPUT_ROWS(M),
    CHOICE_ROWS(M),
    CMDSYN_EXCL_START,
    QUERY_ROW("-abo[rt]", M, CMD_MERGE_ABORT),
    QUERY_ROW("-qal[l]", M, CMD_MERGE_QALL),
    QUERY_ROW("-q[uery]", M, CMD_MERGE_QUERY),
    QUERY_ROW("-qnt[rivial]", M, CMD_MERGE_QNTRIVIAL),
    CMDSYN_EXCL_END,
    CMDSYN_COMMENT_ROWS(M, comment),
});

using X = cmd_xmerge_args_t;
constexpr auto xmerge_options = cmdsyn__table({
    CMDSYN_VALUE("-opt[ions]", X, options, CMDSYN_MSG_STRING_REQUIRED),
    CMDSYN_SET("-tin[y]", X, window, 3),
    OUTPUT_ROWS(X),
    CMDSYN_EXCL_START,
    CMDSYN_SET("-hst[ack]", X, stacking, CMD_DIFF_HSTACK),
    CMDSYN_SET("-vst[ack]", X, stacking, CMD_DIFF_VSTACK),
    CMDSYN_EXCL_END,
    CHOICE_ROWS(X),
    CMDSYN_EXCL_START,
    QUERY_ROW("-abo[rt]", X, CMD_MERGE_ABORT),
    QUERY_ROW("-q[uery]", X, CMD_MERGE_QUERY),
    QUERY_ROW("-qal[l]", X, CMD_MERGE_QALL),
    QUERY_ROW("-qnt[rivial]", X, CMD_MERGE_QNTRIVIAL),
    CMDSYN_EXCL_END,
    CMDSYN_COMMENT_ROWS(X, comment),
});

constexpr auto rmmerge_options = cmdsyn__table({
    CMDSYN_COMMENT_ROWS(cmd_rmmerge_args_t, comment),
});

// At least one contributor: version selectors with -version, else pathnames.
int contributors(cmdsyn_parse& p, cmd_str_vec_t* vec, bool version) {
  if (!cmdsyn__operands(p, vec, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (vec->count == 0)
    return cmdsyn__fail_msg(p,
                            version ? CMDSYN_MSG_VERSION_SEL_REQUIRED : CMDSYN_MSG_PNAME_REQUIRED);
  return 0;
}

}  // namespace

extern "C" {

int cmdsyn_merge(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MERGE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  M args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MERGE_ARGS_REVISION, area);
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, merge_options)) return rc;
  if (args.graphical && args.format == CMD_DIFF_COLUMNS)
    return cmdsyn__fail_msg(p, MSG_NOT_GRAPHICAL);
  if (!args.graphical && args.window == 3) return cmdsyn__fail_msg(p, MSG_NOT_NONGRAPHICAL);
  if (p.error) return cmdsyn__fail(p);
  if (int rc = contributors(p, &args.contributors, args.version)) return rc;
  return cmd_merge(&args);
}

int cmdsyn_xmerge(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_XMERGE);
  if (help & CMDSYN_HELP_COMMAND) return cmdsyn__usage(p, IMSG_OUTPUT);
  if (help & CMDSYN_HELP_FLAG) return 0;
  X args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_XMERGE_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, xmerge_options)) return rc;
  if (int rc = contributors(p, &args.contributors, args.version)) return rc;
  return cmd_xmerge(&args);
}

int cmdsyn_rmmerge(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RMMERGE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_rmmerge_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RMMERGE_ARGS_REVISION, area);
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, rmmerge_options)) return rc;
  if (clp_get_next_arg(hdl, &args.from) != CLP_OK || !args.from)
    return cmdsyn__fail_msg(p, CMDSYN_MSG_PNAME_REQUIRED);
  if (p.error) return cmdsyn__fail(p);
  if (clp_get_next_arg(hdl, &args.to) != CLP_OK || !args.to)
    return cmdsyn__fail_msg(p, CMDSYN_MSG_PNAME_REQUIRED);
  return cmd_rmmerge(&args);
}

}  // extern "C"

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
  OPT_ABORT = 2,
  OPT_BASE = 41,
  OPT_COLUMNS = 67,
  OPT_DELETE = 103,
  OPT_DIFF_FORMAT = 109,
  OPT_GRAPHICAL = 173,
  OPT_HSTACK = 182,
  OPT_INSERT = 191,
  OPT_NARROWS = 241,
  OPT_OPTIONS = 292,
  OPT_QALL = 335,
  OPT_QNTRIVIAL = 337,
  OPT_REPLACE = 356,
  OPT_SERIAL_FORMAT = 388,
  OPT_TINY = 421,
  OPT_TO = 424,
  OPT_VSTACK = 454,
};

enum {
  USAGE_XMERGE = 149,
  USAGE_RMMERGE = 150,
  USAGE_MERGE = 217,
  MSG_INTEGER_MISSING = 19,
  MSG_NOT_GRAPHICAL = 98,
  MSG_NOT_NONGRAPHICAL = 99,
};

const cmdsyn_flag_entry_t merge_options[] = {
    {"-g[raphical]", OPT_GRAPHICAL, 0},
    {"-opt[ions]", OPT_OPTIONS, 0},
    CMDSYN_EXCL_START,
    {"-tin[y]", OPT_TINY, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-dif[f_format]", OPT_DIFF_FORMAT, 0},
    {"-ser[ial_format]", OPT_SERIAL_FORMAT, 0},
    {"-col[umns]", OPT_COLUMNS, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-out", CMDSYN_OPT_OUT, 0},
    {"-to", OPT_TO, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-bas[e]", OPT_BASE, 0},
    {"-del[ete]", OPT_DELETE, 0},
    {"-ins[ert]", OPT_INSERT, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-nda[ta]", CMDSYN_OPT_NDATA, 0},
    {"-nar[rows]", OPT_NARROWS, 0},
    CMDSYN_EXCL_END,
    {"-rep[lace]", OPT_REPLACE, 0},
    {"-ver[sion]", CMDSYN_OPT_VERSION, 0},
    CMDSYN_EXCL_START,
    {"-abo[rt]", OPT_ABORT, 0},
    {"-qal[l]", OPT_QALL, 0},
    {"-q[uery]", CMDSYN_OPT_QUERY, 0},
    {"-qnt[rivial]", OPT_QNTRIVIAL, 0},
    CMDSYN_EXCL_END,
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t xmerge_options[] = {
    {"-opt[ions]", OPT_OPTIONS, 0},
    {"-tin[y]", OPT_TINY, 0},
    CMDSYN_EXCL_START,
    {"-out", CMDSYN_OPT_OUT, 0},
    {"-to", OPT_TO, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-bas[e]", OPT_BASE, 0},
    {"-del[ete]", OPT_DELETE, 0},
    {"-ins[ert]", OPT_INSERT, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-nda[ta]", CMDSYN_OPT_NDATA, 0},
    {"-nar[rows]", OPT_NARROWS, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-hst[ack]", OPT_HSTACK, 0},
    {"-vst[ack]", OPT_VSTACK, 0},
    CMDSYN_EXCL_END,
    {"-rep[lace]", OPT_REPLACE, 0},
    {"-ver[sion]", CMDSYN_OPT_VERSION, 0},
    CMDSYN_EXCL_START,
    {"-abo[rt]", OPT_ABORT, 0},
    {"-q[uery]", CMDSYN_OPT_QUERY, 0},
    {"-qal[l]", OPT_QALL, 0},
    {"-qnt[rivial]", OPT_QNTRIVIAL, 0},
    CMDSYN_EXCL_END,
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t rmmerge_options[] = {
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

// The options merge and xmerge share; false when `code` is none of them.
template <typename Args>
bool common_option(cmdsyn_parse& p, int code, Args& args) {
  switch (code) {
    case OPT_OPTIONS:
      cmdsyn__value(p, &args.options, CMDSYN_MSG_STRING_REQUIRED);
      return true;
    case OPT_TINY:
      args.window = 3;
      return true;
    case CMDSYN_OPT_OUT:
      cmdsyn__value(p, &args.out, CMDSYN_MSG_PNAME_REQUIRED);
      return true;
    case OPT_TO:
      cmdsyn__value(p, &args.to, CMDSYN_MSG_PNAME_REQUIRED);
      return true;
    case OPT_BASE:
      cmdsyn__value(p, &args.base, CMDSYN_MSG_PNAME_REQUIRED);
      return true;
    case OPT_DELETE:
      args.delete_ = 1;
      return true;
    case OPT_INSERT:
      args.insert = 1;
      return true;
    case CMDSYN_OPT_NDATA:
      args.ndata = 1;
      return true;
    case OPT_NARROWS:
      args.narrows = 1;
      return true;
    case OPT_REPLACE:
      args.replace = 1;
      return true;
    case CMDSYN_OPT_VERSION:
      args.version = 1;
      return true;
    case OPT_ABORT:
      args.query = CMD_MERGE_ABORT;
      return true;
    case OPT_QALL:
      args.query = CMD_MERGE_QALL;
      return true;
    case CMDSYN_OPT_QUERY:
      args.query = CMD_MERGE_QUERY;
      return true;
    case OPT_QNTRIVIAL:
      args.query = CMD_MERGE_QNTRIVIAL;
      return true;
    default:
      return cmdsyn__comment_option(p, code, &args.comment);
  }
}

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

  cmd_merge_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MERGE_ARGS_REVISION, area);
  if (!cmdsyn__install(p, merge_options)) return CMDSYN_ST_FAILED;

  for (int code = 0; cmdsyn__next_option(p, &code);) {
    if (common_option(p, code, args)) continue;
    switch (code) {
      case OPT_GRAPHICAL:
        args.graphical = 1;
        break;
      case OPT_DIFF_FORMAT:
        args.format = CMD_DIFF_DIFF;
        break;
      case OPT_SERIAL_FORMAT:
        args.format = CMD_DIFF_SERIAL;
        break;
      case OPT_COLUMNS:
        args.format = CMD_DIFF_COLUMNS;
        if (int rc = cmdsyn__int_value(p, &args.columns, MSG_INTEGER_MISSING)) return rc;
        break;
      default:
        return cmdsyn__bad_code(p);
    }
  }
  if (p.refused) return cmdsyn__fail(p);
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

  cmd_xmerge_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_XMERGE_ARGS_REVISION, area);
  if (!cmdsyn__install(p, xmerge_options)) return CMDSYN_ST_FAILED;

  for (int code = 0; cmdsyn__next_option(p, &code);) {
    if (common_option(p, code, args)) continue;
    switch (code) {
      case OPT_HSTACK:
        args.stacking = CMD_DIFF_HSTACK;
        break;
      case OPT_VSTACK:
        args.stacking = CMD_DIFF_VSTACK;
        break;
      default:
        return cmdsyn__bad_code(p);
    }
  }
  if (p.refused || p.error) return cmdsyn__fail(p);
  if (int rc = contributors(p, &args.contributors, args.version)) return rc;
  return cmd_xmerge(&args);
}

int cmdsyn_rmmerge(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RMMERGE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);

  cmd_rmmerge_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RMMERGE_ARGS_REVISION, area);
  if (!cmdsyn__install(p, rmmerge_options)) return CMDSYN_ST_FAILED;

  for (int code = 0; cmdsyn__next_option(p, &code);) {
    if (!cmdsyn__comment_option(p, code, &args.comment)) return cmdsyn__bad_code(p);
  }
  if (p.refused) return cmdsyn__fail(p);
  if (clp_get_next_arg(hdl, &args.from) != CLP_OK || !args.from)
    return cmdsyn__fail_msg(p, CMDSYN_MSG_PNAME_REQUIRED);
  if (p.error) return cmdsyn__fail(p);
  if (clp_get_next_arg(hdl, &args.to) != CLP_OK || !args.to)
    return cmdsyn__fail_msg(p, CMDSYN_MSG_PNAME_REQUIRED);
  return cmd_rmmerge(&args);
}

}  // extern "C"

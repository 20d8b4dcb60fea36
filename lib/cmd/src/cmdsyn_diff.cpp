// cmdsyn_diff.cpp - parsers of the comparison and annotation commands:
// diff and annotate.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_elem_args.h"
#include "tbs/log.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

enum {
  OPT_COLUMNS = 67,
  OPT_DIFF_FORMAT = 109,
  OPT_DUMP = 118,
  OPT_GRAPHICAL = 173,
  OPT_HSTACK = 182,
  OPT_NCO = 63,
  OPT_NHEADER = 257,
  OPT_OPTIONS = 292,
  OPT_PREDECESSOR = 322,
  OPT_PROMPT = 329,
  OPT_RMFMT = 368,
  OPT_SERIAL_FORMAT = 388,
  OPT_TINY = 421,
  OPT_VSTACK = 454,
};

enum {
  USAGE_ANNOTATE = 146,
  USAGE_DIFF = 216,
  MSG_INTEGER_MISSING = 19,
  MSG_NOT_GRAPHICAL = 98,
  MSG_NOT_NONGRAPHICAL = 99,
};

const cmdsyn_flag_entry_t diff_options[] = {
    {"-pre[decessor]", OPT_PREDECESSOR, 0},
    {"-opt[ions]", OPT_OPTIONS, 0},
    CMDSYN_EXCL_START,
    {"-tin[y]", OPT_TINY, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-dif[f_format]", OPT_DIFF_FORMAT, 0},
    {"-ser[ial_format]", OPT_SERIAL_FORMAT, 0},
    {"-col[umns]", OPT_COLUMNS, 0},
    CMDSYN_EXCL_END,
    {"-g[raphical]", OPT_GRAPHICAL, 0},
    CMDSYN_EXCL_START,
    {"-hst[ack]", OPT_HSTACK, 0},
    {"-vst[ack]", OPT_VSTACK, 0},
    CMDSYN_EXCL_END,
    {"-pro[mpt]", OPT_PROMPT, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t annotate_options[] = {
    {"-dum[p]", OPT_DUMP, 0},
    {"-out", CMDSYN_OPT_OUT, 0},
    CMDSYN_EXCL_START,
    {"-l[ong]", CMDSYN_OPT_LONG, 0},
    {"-s[hort]", CMDSYN_OPT_SHORT, 0},
    {"-fmt", CMDSYN_OPT_FMT, 0},
    CMDSYN_EXCL_END,
    {"-rmf[mt]", OPT_RMFMT, 0},
    {"-nhe[ader]", OPT_NHEADER, 0},
    CMDSYN_EXCL_START,
    {"-nda[ta]", CMDSYN_OPT_NDATA, 0},
    {"-f[orce]", CMDSYN_OPT_FORCE, 0},
    CMDSYN_EXCL_END,
    {"-nco", OPT_NCO, 0},
    CMDSYN_EXCL_START,
    {"-a[ll]", CMDSYN_OPT_ALL, 0},
    {"-rm", CMDSYN_OPT_RM, 0},
    CMDSYN_EXCL_END,
    CMDSYN_END_ROW,
};

// A format value given as "-" asks for the command's default.
void dash_absent(char** slot) {
  if (*slot && std::strcmp(*slot, "-") == 0) *slot = nullptr;
}

}  // namespace

extern "C" {

int cmdsyn_diff(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_DIFF);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);

  cmd_diff_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_DIFF_ARGS_REVISION, area);
  if (!cmdsyn__install(p, diff_options)) return CMDSYN_ST_FAILED;

  for (int code = 0; cmdsyn__next_option(p, &code);) {
    switch (code) {
      case OPT_PREDECESSOR:
        args.predecessor = 1;
        break;
      case OPT_OPTIONS:
        cmdsyn__value(p, &args.options, CMDSYN_MSG_STRING_REQUIRED);
        break;
      case OPT_TINY:
        args.window = 3;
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
      case OPT_GRAPHICAL:
        args.graphical = 1;
        break;
      case OPT_HSTACK:
        args.format = CMD_DIFF_HSTACK;
        break;
      case OPT_VSTACK:
        args.format = CMD_DIFF_VSTACK;
        break;
      case OPT_PROMPT:
        args.prompt = 1;
        break;
      default:
        return cmdsyn__bad_code(p);
    }
  }
  if (p.refused) return cmdsyn__fail(p);
  if (args.graphical) {
    if (args.format == CMD_DIFF_COLUMNS || args.format == CMD_DIFF_SERIAL ||
        args.format == CMD_DIFF_DIFF)
      return cmdsyn__fail_msg(p, MSG_NOT_GRAPHICAL);
  } else if (args.format == CMD_DIFF_HSTACK || args.format == CMD_DIFF_VSTACK || args.window == 3) {
    return cmdsyn__fail_msg(p, MSG_NOT_NONGRAPHICAL);
  }
  if (p.error) return cmdsyn__fail(p);
  if (!cmdsyn__operands(p, &args.pnames, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (args.pnames.count == 0) return cmdsyn__fail_msg(p, CMDSYN_MSG_PNAME_REQUIRED);
  return cmd_diff(&args);
}

int cmdsyn_annotate(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_ANNOTATE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);

  cmd_annotate_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_ANNOTATE_ARGS_REVISION, area);
  if (!cmdsyn__install(p, annotate_options)) return CMDSYN_ST_FAILED;

  for (int code = 0; cmdsyn__next_option(p, &code);) {
    switch (code) {
      case OPT_DUMP:
        args.dump = 1;
        break;
      case CMDSYN_OPT_OUT:
        cmdsyn__value(p, &args.out, CMDSYN_MSG_PNAME_REQUIRED);
        break;
      case CMDSYN_OPT_LONG:
        args.format.form = CMD_FORMAT_LONG;
        break;
      case CMDSYN_OPT_SHORT:
        args.format.form = CMD_FORMAT_SHORT;
        break;
      case CMDSYN_OPT_FMT: {
        args.format.form = CMD_FORMAT_FMT;
        char* value = nullptr;
        if (clp_get_next_subarg(hdl, &value) != CLP_OK || !value) {
          imsg_print(IMSG_ERROR, _cmdsyn_cmd_msg_table_adr(), CMDSYN_MSG_STRING_REQUIRED);
          p.error = true;
          break;
        }
        args.line_fmt = value;
        if (clp_get_next_subarg(hdl, &value) == CLP_OK && value) {
          args.header_fmt = value;
          if (clp_get_next_subarg(hdl, &value) == CLP_OK && value) args.elide_fmt = value;
        }
        dash_absent(&args.line_fmt);
        dash_absent(&args.header_fmt);
        dash_absent(&args.elide_fmt);
        break;
      }
      case OPT_RMFMT:
        if (cmdsyn__value(p, &args.rm_fmt, CMDSYN_MSG_STRING_REQUIRED)) dash_absent(&args.rm_fmt);
        break;
      case OPT_NHEADER:
        args.nheader = 1;
        break;
      case CMDSYN_OPT_NDATA:
        args.ndata = 1;
        break;
      case CMDSYN_OPT_FORCE:
        args.force = 1;
        break;
      case OPT_NCO:
        args.nco = 1;
        break;
      case CMDSYN_OPT_ALL:
        args.all = 1;
        break;
      case CMDSYN_OPT_RM:
        args.rm = 1;
        break;
      default:
        return cmdsyn__bad_code(p);
    }
  }
  if (p.refused || p.error) return cmdsyn__fail(p);
  if (!cmdsyn__operands(p, &args.pnames, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (args.pnames.count == 0) return cmdsyn__fail_msg(p, CMDSYN_MSG_PNAME_REQUIRED);
  return cmd_annotate(&args);
}

}  // extern "C"

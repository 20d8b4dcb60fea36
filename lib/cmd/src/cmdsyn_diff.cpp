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

enum { OPT_FMT = CMDSYN_OPT_FMT, OPT_RMFMT = 368 };

enum {
  USAGE_ANNOTATE = 146,
  USAGE_DIFF = 216,
  MSG_INTEGER_MISSING = 19,
  MSG_NOT_GRAPHICAL = 98,
  MSG_NOT_NONGRAPHICAL = 99,
};

using D = cmd_diff_args_t;
constexpr auto diff_options = cmdsyn__table({
    CMDSYN_FLAG("-pre[decessor]", D, predecessor),
    CMDSYN_VALUE("-opt[ions]", D, options, CMDSYN_MSG_STRING_REQUIRED),
    CMDSYN_EXCL_START,
    CMDSYN_SET("-tin[y]", D, window, 3),
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    CMDSYN_SET("-dif[f_format]", D, format, CMD_DIFF_DIFF),
    CMDSYN_SET("-ser[ial_format]", D, format, CMD_DIFF_SERIAL),
    CMDSYN_INT("-col[umns]", D, columns, MSG_INTEGER_MISSING)
        .also(offsetof(D, format), CMD_DIFF_COLUMNS),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-g[raphical]", D, graphical),
    CMDSYN_EXCL_START,
    CMDSYN_SET("-hst[ack]", D, format, CMD_DIFF_HSTACK),
    CMDSYN_SET("-vst[ack]", D, format, CMD_DIFF_VSTACK),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-pro[mpt]", D, prompt),
});

// -fmt takes up to three formats, -rmfmt one: the parser's hook reads them.
using A = cmd_annotate_args_t;
constexpr auto annotate_options = cmdsyn__table({
    CMDSYN_FLAG("-dum[p]", A, dump),
    CMDSYN_VALUE("-out", A, out, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_EXCL_START,
    CMDSYN_LONG(A, format),
    CMDSYN_SHORT(A, format),
    CMDSYN_CALL("-fmt", OPT_FMT),
    CMDSYN_EXCL_END,
    CMDSYN_CALL("-rmf[mt]", OPT_RMFMT),
    CMDSYN_FLAG("-nhe[ader]", A, nheader),
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-nda[ta]", A, ndata),
    CMDSYN_FLAG("-f[orce]", A, force),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-nco", A, nco),
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-a[ll]", A, all),
    CMDSYN_FLAG("-rm", A, rm),
    CMDSYN_EXCL_END,
});

// A format value given as "-" asks for the command's default.
void dash_absent(char** slot) {
  if (*slot && std::strcmp(*slot, "-") == 0) *slot = nullptr;
}

}  // namespace

extern "C" {

int cmdsyn_diff(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_DIFF);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  D args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_DIFF_ARGS_REVISION, area);
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, diff_options)) return rc;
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
  A args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_ANNOTATE_ARGS_REVISION, area);
  int rc = cmdsyn__options(p, &args, annotate_options, [&](int code) {
    if (code == OPT_RMFMT) {
      if (cmdsyn__value(p, &args.rm_fmt, CMDSYN_MSG_STRING_REQUIRED)) dash_absent(&args.rm_fmt);
      return 1;
    }
    if (code != OPT_FMT) return 0;
    args.format.form = CMD_FORMAT_FMT;
    char* value = nullptr;
    if (clp_get_next_subarg(hdl, &value) != CLP_OK || !value) {
      imsg_print(IMSG_ERROR, _cmdsyn_cmd_msg_table_adr(), CMDSYN_MSG_STRING_REQUIRED);
      p.error = true;
      return 1;
    }
    args.line_fmt = value;
    if (clp_get_next_subarg(hdl, &value) == CLP_OK && value) {
      args.header_fmt = value;
      if (clp_get_next_subarg(hdl, &value) == CLP_OK && value) args.elide_fmt = value;
    }
    dash_absent(&args.line_fmt);
    dash_absent(&args.header_fmt);
    dash_absent(&args.elide_fmt);
    return 1;
  });
  if (rc) return rc;
  if (!cmdsyn__operands(p, &args.pnames, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (args.pnames.count == 0) return cmdsyn__fail_msg(p, CMDSYN_MSG_PNAME_REQUIRED);
  return cmd_annotate(&args);
}

}  // extern "C"

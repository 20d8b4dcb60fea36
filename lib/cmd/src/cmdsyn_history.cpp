// cmdsyn_history.cpp - parsers of the history and version-tree listings:
// lshistory, lsvtree and xlsvtree (no command-name row; called by the
// graphical front ends).
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_elem_args.h"
#include "tbs/log.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

enum { OPT_LAST = 202 };

enum {
  USAGE_LSHISTORY = 142,
  USAGE_LSVTREE = 212,
  USAGE_XLSVTREE = 213,
  MSG_DATE_REQUIRED = 18,
  MSG_BRANCH_NAME_REQUIRED = 28,
  MSG_USER_REQUIRED = 29,
  MSG_NO_LOGIN = 35,
  MSG_NOT_GRAPHICAL = 98,
  MSG_NOT_NONGRAPHICAL = 99,
};

using H = cmd_lshistory_args_t;
constexpr auto lshistory_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-r[ecurse]", H, recurse),
    CMDSYN_FLAG("-d[irectory]", H, directory),
    CMDSYN_FLAG("-a[ll]", H, all),
    CMDSYN_FLAG("-avo[bs]", H, avobs),
    CMDSYN_FLAG("-local", H, local),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-min[or]", H, minor),
    CMDSYN_FLAG("-nco", H, nco),
    CMDSYN_FLAG("-nop[references]", H, nopreferences),
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-g[raphical]", H, graphical),
    CMDSYN_LONG(H, format),
    CMDSYN_SHORT(H, format),
    CMDSYN_FMT(H, format),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-eve[ntid]", H, eventid),
    CMDSYN_VALUE("-sin[ce]", H, since, MSG_DATE_REQUIRED),
    CMDSYN_EXCL_START,
    CMDSYN_LOGIN("-me", H, user, MSG_NO_LOGIN),
    CMDSYN_VALUE("-use[r]", H, user, MSG_USER_REQUIRED),
    CMDSYN_EXCL_END,
    CMDSYN_CALL("-las[t]", OPT_LAST),
    CMDSYN_EXCL_START,
    CMDSYN_VALUE("-bra[nch]", H, brtype, MSG_BRANCH_NAME_REQUIRED),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-pna[me]", H, pname),
});

using T = cmd_lsvtree_args_t;
constexpr auto lsvtree_options = cmdsyn__table({
    CMDSYN_FLAG("-g[raphical]", T, graphical),
    CMDSYN_FLAG("-nr[ecurse]", T, nrecurse),
    CMDSYN_FLAG("-a[ll]", T, all),
    CMDSYN_VALUE("-bra[nch]", T, branch, CMDSYN_MSG_BRANCH_REQUIRED),
    CMDSYN_FLAG("-s[hort]", T, short_form),
    CMDSYN_FLAG("-mer[ge]", T, merge),
    CMDSYN_FLAG("-nme[rge]", T, nmerge),
    CMDSYN_FLAG("-obs[olete]", T, obsolete),
    CMDSYN_FLAG("-nco", T, nco),
});

using X = cmd_xlsvtree_args_t;
constexpr auto xlsvtree_options = cmdsyn__table({
    CMDSYN_FLAG("-a[ll]", X, all),
    CMDSYN_FLAG("-nme[rge]", X, nmerge),
    CMDSYN_FLAG("-nco", X, nco),
});

// "-last [count]": the count is optional; a word that is no decimal number
// is given back to be read again as an option or operand.
int32_t last_count(clp_hdl_t* hdl) {
  char* text = nullptr;
  if (clp_get_next_arg(hdl, &text) != CLP_OK || !text) return 1;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE) {
    clp_unget_arg(hdl);
    return 1;
  }
  if (v < 1) return 1;
  return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

}  // namespace

extern "C" {

int cmdsyn_lshistory(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_LSHISTORY);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  H args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LSHISTORY_ARGS_REVISION, area);
  int rc = cmdsyn__options(p, &args, lshistory_options, [&](int code) {
    if (code != OPT_LAST) return 0;
    args.last = last_count(hdl);
    return 1;
  });
  if (rc) return rc;
  if (args.avobs && (rc = cmdsyn__no_more(p))) return rc;
  if (!cmdsyn__operands(p, &args.pnames, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (args.recurse && args.last > 0) {
    imsg_print_shared(IMSG_ERROR, "cmdsyn", _tbs_tbs_msg_table_adr(), TBS_MSG_CONFLICT, "-las[t]",
                      "-r[ecurse]");
    return cmdsyn__fail(p);
  }
  return cmd_lshistory(&args);
}

int cmdsyn_lsvtree(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_LSVTREE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  T args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LSVTREE_ARGS_REVISION, area);
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, lsvtree_options)) return rc;
  if (args.graphical) {
    if (args.short_form || args.nrecurse || args.merge || args.branch)
      return cmdsyn__fail_msg(p, MSG_NOT_GRAPHICAL);
  } else if (args.nmerge) {
    return cmdsyn__fail_msg(p, MSG_NOT_NONGRAPHICAL);
  }
  if (p.error) return cmdsyn__fail(p);
  if (!cmdsyn__operands(p, &args.pnames, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (args.pnames.count == 0) return cmdsyn__fail_msg(p, CMDSYN_MSG_ELEM_REQUIRED);
  return cmd_lsvtree(&args);
}

int cmdsyn_xlsvtree(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_XLSVTREE);
  if (help & CMDSYN_HELP_COMMAND) return cmdsyn__usage(p, IMSG_OUTPUT);
  if (help & CMDSYN_HELP_FLAG) return 0;
  X args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_XLSVTREE_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, xlsvtree_options)) return rc;
  if (!cmdsyn__operands(p, &args.pnames, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (args.pnames.count == 0) return cmdsyn__fail_msg(p, CMDSYN_MSG_ELEM_REQUIRED);
  return cmd_xlsvtree(&args);
}

}  // extern "C"

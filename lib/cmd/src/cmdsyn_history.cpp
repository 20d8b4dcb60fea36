// cmdsyn_history.cpp - parsers of the history and version-tree listings:
// lshistory, lsvtree and xlsvtree (no command-name row; called by the
// graphical front ends).
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_elem_args.h"
#include "ks/fileutl.h"
#include "tbs/log.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

enum {
  OPT_AVOBS = 39,
  OPT_DIRECTORY = 110,
  OPT_EVENTID = 132,
  OPT_GRAPHICAL = 173,
  OPT_LOCAL = 209,
  OPT_LAST = 202,
  OPT_ME = 219,
  OPT_MINOR = 223,
  OPT_NCO = 63,
  OPT_NMERGE = 261,
  OPT_NOPREFERENCES = 265,
  OPT_NRECURSE = 269,
  OPT_OBSOLETE = 284,
  OPT_PNAME = 318,
  OPT_RECURSE = 348,
  OPT_SINCE = 396,
  OPT_USER = 445,
};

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

const cmdsyn_flag_entry_t lshistory_options[] = {
    CMDSYN_EXCL_START,
    {"-r[ecurse]", OPT_RECURSE, 0},
    {"-d[irectory]", OPT_DIRECTORY, 0},
    {"-a[ll]", CMDSYN_OPT_ALL, 0},
    {"-avo[bs]", OPT_AVOBS, 0},
    {"-local", OPT_LOCAL, 0},
    CMDSYN_EXCL_END,
    {"-min[or]", OPT_MINOR, 0},
    {"-nco", OPT_NCO, 0},
    {"-nop[references]", OPT_NOPREFERENCES, 0},
    CMDSYN_EXCL_START,
    {"-g[raphical]", OPT_GRAPHICAL, 0},
    {"-l[ong]", CMDSYN_OPT_LONG, 0},
    {"-s[hort]", CMDSYN_OPT_SHORT, 0},
    {"-fmt", CMDSYN_OPT_FMT, 0},
    CMDSYN_EXCL_END,
    {"-eve[ntid]", OPT_EVENTID, 0},
    {"-sin[ce]", OPT_SINCE, 0},
    CMDSYN_EXCL_START,
    {"-me", OPT_ME, 0},
    {"-use[r]", OPT_USER, 0},
    CMDSYN_EXCL_END,
    {"-las[t]", OPT_LAST, 0},
    CMDSYN_EXCL_START,
    {"-bra[nch]", CMDSYN_OPT_BRANCH, 0},
    CMDSYN_EXCL_END,
    {"-pna[me]", OPT_PNAME, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t lsvtree_options[] = {
    {"-g[raphical]", OPT_GRAPHICAL, 0},
    {"-nr[ecurse]", OPT_NRECURSE, 0},
    {"-a[ll]", CMDSYN_OPT_ALL, 0},
    {"-bra[nch]", CMDSYN_OPT_BRANCH, 0},
    {"-s[hort]", CMDSYN_OPT_SHORT, 0},
    {"-mer[ge]", CMDSYN_OPT_MERGE, 0},
    {"-nme[rge]", OPT_NMERGE, 0},
    {"-obs[olete]", OPT_OBSOLETE, 0},
    {"-nco", OPT_NCO, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t xlsvtree_options[] = {
    {"-a[ll]", CMDSYN_OPT_ALL, 0},
    {"-nme[rge]", OPT_NMERGE, 0},
    {"-nco", OPT_NCO, 0},
    CMDSYN_END_ROW,
};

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

  cmd_lshistory_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LSHISTORY_ARGS_REVISION, area);
  if (!cmdsyn__install(p, lshistory_options)) return CMDSYN_ST_FAILED;

  for (int code = 0; cmdsyn__next_option(p, &code);) {
    if (cmdsyn__format_option(p, code, &args.format)) continue;
    switch (code) {
      case OPT_RECURSE:
        args.recurse = 1;
        break;
      case OPT_DIRECTORY:
        args.directory = 1;
        break;
      case CMDSYN_OPT_ALL:
        args.all = 1;
        break;
      case OPT_AVOBS:
        args.avobs = 1;
        break;
      case OPT_LOCAL:
        args.local = 1;
        break;
      case OPT_MINOR:
        args.minor = 1;
        break;
      case OPT_NCO:
        args.nco = 1;
        break;
      case OPT_NOPREFERENCES:
        args.nopreferences = 1;
        break;
      case OPT_GRAPHICAL:
        args.graphical = 1;
        break;
      case OPT_EVENTID:
        args.eventid = 1;
        break;
      case OPT_SINCE:
        cmdsyn__value(p, &args.since, MSG_DATE_REQUIRED);
        break;
      case OPT_ME: {
        const char* me = sysutl_myloginname();
        if (!me || !*me) {
          imsg_print(IMSG_ERROR, _cmdsyn_cmd_msg_table_adr(), MSG_NO_LOGIN);
          return p.error ? cmdsyn__fail(p) : CMDSYN_ST_FAILED;
        }
        args.user = const_cast<char*>(me);
        break;
      }
      case OPT_USER:
        cmdsyn__value(p, &args.user, MSG_USER_REQUIRED);
        break;
      case OPT_LAST:
        args.last = last_count(hdl);
        break;
      case CMDSYN_OPT_BRANCH:
        cmdsyn__value(p, &args.brtype, MSG_BRANCH_NAME_REQUIRED);
        break;
      case OPT_PNAME:
        args.pname = 1;
        break;
      default:
        return cmdsyn__bad_code(p);
    }
  }
  if (p.refused || p.error) return cmdsyn__fail(p);
  if (args.avobs) {
    if (int rc = cmdsyn__no_more(p)) return rc;
  }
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

  cmd_lsvtree_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LSVTREE_ARGS_REVISION, area);
  if (!cmdsyn__install(p, lsvtree_options)) return CMDSYN_ST_FAILED;

  for (int code = 0; cmdsyn__next_option(p, &code);) {
    switch (code) {
      case OPT_GRAPHICAL:
        args.graphical = 1;
        break;
      case OPT_NRECURSE:
        args.nrecurse = 1;
        break;
      case CMDSYN_OPT_ALL:
        args.all = 1;
        break;
      case CMDSYN_OPT_BRANCH:
        cmdsyn__value(p, &args.branch, CMDSYN_MSG_BRANCH_REQUIRED);
        break;
      case CMDSYN_OPT_SHORT:
        args.short_form = 1;
        break;
      case CMDSYN_OPT_MERGE:
        args.merge = 1;
        break;
      case OPT_NMERGE:
        args.nmerge = 1;
        break;
      case OPT_OBSOLETE:
        args.obsolete = 1;
        break;
      case OPT_NCO:
        args.nco = 1;
        break;
      default:
        return cmdsyn__bad_code(p);
    }
  }
  if (p.refused) return cmdsyn__fail(p);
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

  cmd_xlsvtree_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_XLSVTREE_ARGS_REVISION, area);
  if (!cmdsyn__install(p, xlsvtree_options)) return CMDSYN_ST_FAILED;

  for (int code = 0; cmdsyn__next_option(p, &code);) {
    switch (code) {
      case CMDSYN_OPT_ALL:
        args.all = 1;
        break;
      case OPT_NMERGE:
        args.nmerge = 1;
        break;
      case OPT_NCO:
        args.nco = 1;
        break;
      default:
        return cmdsyn__bad_code(p);
    }
  }
  if (p.refused || p.error) return cmdsyn__fail(p);
  if (!cmdsyn__operands(p, &args.pnames, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (args.pnames.count == 0) return cmdsyn__fail_msg(p, CMDSYN_MSG_ELEM_REQUIRED);
  return cmd_xlsvtree(&args);
}

}  // extern "C"

// cmdsyn_findmerge.cpp - parser of findmerge: the leading pathnames (or
// activity selectors), the from configuration, and the actions in line
// order, shared in form with find.
#include "cmdsyn_find_int.h"
#include "cmdsyn_parsers.h"

namespace {

enum {
  OPT_ABORT = 2,
  OPT_AVOBS = 39,
  OPT_BLANK_IGNORE = 45,
  OPT_BTAG = 49,
  OPT_CO = 62,
  OPT_DEPTH = 106,
  OPT_DIRECTORY = 110,
  OPT_ELEMENT = 123,
  OPT_EXEC = 137,
  OPT_FCSETS = 142,
  OPT_FLATEST = 151,
  OPT_FOLLOW = 154,
  OPT_FBTAG = 156,
  OPT_FTAG = 164,
  OPT_FVERSION = 166,
  OPT_GMERGE = 171,
  OPT_GRAPHICAL = 173,
  OPT_GROUP = 174,
  OPT_LOG = 212,
  OPT_NAME = 240,
  OPT_NBACK = 243,
  OPT_NRECURSE = 269,
  OPT_NXNAME = 282,
  OPT_NZERO = 283,
  OPT_OK = 287,
  OPT_OKGMERGE = 288,
  OPT_OKMERGE = 290,
  OPT_PRINT = 325,
  OPT_QALL = 335,
  OPT_QNTRIVIAL = 337,
  OPT_SERIAL = 388,
  OPT_TYPE = 433,
  OPT_USER = 445,
  OPT_VISIBLE = 458,
  OPT_WHYNOT = 471,
};

enum {
  USAGE_FINDMERGE = 126,
  MSG_FCSETS_CONFLICT = 1,
  MSG_ACTIVITY_REQUIRED = 3,
  MSG_VIEW_TAG_REQUIRED = 10,
  MSG_USER_REQUIRED = 29,
  MSG_GROUP_REQUIRED = 30,
  MSG_WILDCARD_REQUIRED = 42,
  MSG_INVOCATION_REQUIRED = 43,
  MSG_QUERY_REQUIRED = 44,
  MSG_AVOBS_PNAMES = 45,
  MSG_VISIBLE_ALL = 47,
  MSG_FROM_REQUIRED = 48,
  MSG_ACTION_REQUIRED = 49,
  MSG_BLANK_IGNORE = 360,
};

const cmdsyn_flag_entry_t findmerge_options[] = {
    CMDSYN_EXCL_START,
    {"-s[hort]", CMDSYN_OPT_SHORT, 0},
    {"-l[ong]", CMDSYN_OPT_LONG, 0},
    {"-nxn[ame]", OPT_NXNAME, 0},
    CMDSYN_EXCL_END,
    {"-co", OPT_CO, 0},
    CMDSYN_COMMENT_ROWS,
    {"-nze[ro]", OPT_NZERO, 0},
    {"-nba[ck]", OPT_NBACK, 0},
    {"-why[not]", OPT_WHYNOT, 0},
    {"-ele[ment]", OPT_ELEMENT, 0},
    {"-fol[low]", OPT_FOLLOW, 0},
    CMDSYN_EXCL_START,
    {"-nr[ecurse]", OPT_NRECURSE, 0},
    {"-d[irectory]", OPT_DIRECTORY, 0},
    {"-dep[th]", OPT_DEPTH, 0},
    CMDSYN_EXCL_END,
    {"-nam[e]", OPT_NAME, 0},
    {"-vis[ible]", OPT_VISIBLE, 0},
    {"-log", OPT_LOG, 0},
    {"-typ[e]", OPT_TYPE, CLP_FLAG_REPEAT},
    {"-exe[c]", OPT_EXEC, CLP_FLAG_REPEAT},
    {"-ok", OPT_OK, CLP_FLAG_REPEAT},
    {"-pri[nt]", OPT_PRINT, CLP_FLAG_REPEAT},
    {"-res[erved]", CMDSYN_OPT_RESERVED, 0},
    {"-unr[eserved]", CMDSYN_OPT_UNRESERVED, 0},
    {"-nma[ster]", CMDSYN_OPT_NMASTER, 0},
    CMDSYN_EXCL_START,
    {"-g[raphical]", OPT_GRAPHICAL, 0},
    {"-gm[erge]", OPT_GMERGE, 0},
    {"-okg[merge]", OPT_OKGMERGE, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-mer[ge]", CMDSYN_OPT_MERGE, 0},
    {"-okm[erge]", OPT_OKMERGE, 0},
    CMDSYN_EXCL_END,
    {"-use[r]", OPT_USER, 0},
    {"-gro[up]", OPT_GROUP, 0},
    CMDSYN_EXCL_START,
    {"-a[ll]", CMDSYN_OPT_ALL, 0},
    {"-avo[bs]", OPT_AVOBS, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-fla[test]", OPT_FLATEST, 0},
    {"-fta[g]", OPT_FTAG, 0},
    {"-fve[rsion]", OPT_FVERSION, 0},
    CMDSYN_EXCL_END,
    {"-fcs[ets]", OPT_FCSETS, 0},
    CMDSYN_EXCL_START,
    {"-abo[rt]", OPT_ABORT, 0},
    {"-q[uery]", CMDSYN_OPT_QUERY, 0},
    {"-qal[l]", OPT_QALL, 0},
    {"-qnt[rivial]", OPT_QNTRIVIAL, 0},
    CMDSYN_EXCL_END,
    {"-ser[ial_format]", OPT_SERIAL, 0},
    CMDSYN_EXCL_START,
    {"-bta[g]", OPT_BTAG, 0},
    {"-fbt[ag]", OPT_FBTAG, 0},
    CMDSYN_EXCL_END,
    {"-bla[nk_ignore]", OPT_BLANK_IGNORE, 0},
    CMDSYN_END_ROW,
};

using A = cmd_findmerge_args_t;
const cmdsyn_effect findmerge_effects[] = {
    CMDSYN_FLAG(OPT_NXNAME, A, nxname),
    CMDSYN_FLAG(OPT_NZERO, A, nzero),
    CMDSYN_FLAG(OPT_NBACK, A, nback),
    CMDSYN_FLAG(OPT_WHYNOT, A, whynot),
    CMDSYN_VALUE(OPT_ELEMENT, A, element, MSG_QUERY_REQUIRED),
    CMDSYN_FLAG(OPT_FOLLOW, A, follow),
    CMDSYN_FLAG(OPT_NRECURSE, A, nrecurse),
    CMDSYN_FLAG(OPT_DIRECTORY, A, directory),
    CMDSYN_FLAG(OPT_DEPTH, A, depth),
    CMDSYN_VALUE(OPT_NAME, A, name, MSG_WILDCARD_REQUIRED),
    CMDSYN_FLAG(OPT_VISIBLE, A, visible),
    CMDSYN_VALUE(OPT_LOG, A, log, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_FLAG(CMDSYN_OPT_RESERVED, A, reserved),
    CMDSYN_FLAG(CMDSYN_OPT_UNRESERVED, A, unreserved),
    CMDSYN_FLAG(CMDSYN_OPT_NMASTER, A, nmaster),
    CMDSYN_FLAG(OPT_GRAPHICAL, A, graphical),
    CMDSYN_VALUE(OPT_USER, A, user, MSG_USER_REQUIRED),
    CMDSYN_VALUE(OPT_GROUP, A, group, MSG_GROUP_REQUIRED),
    CMDSYN_FLAG(CMDSYN_OPT_ALL, A, all),
    CMDSYN_FLAG(OPT_AVOBS, A, avobs),
    CMDSYN_FLAG(OPT_FLATEST, A, flatest),
    CMDSYN_VALUE(OPT_FTAG, A, ftag, MSG_VIEW_TAG_REQUIRED),
    CMDSYN_VALUE(OPT_FVERSION, A, fversion, CMDSYN_MSG_VERSION_SEL_REQUIRED),
    CMDSYN_FLAG(OPT_FCSETS, A, fcsets),
    CMDSYN_SET(OPT_ABORT, A, query, 12),
    CMDSYN_SET(CMDSYN_OPT_QUERY, A, query, 9),
    CMDSYN_SET(OPT_QALL, A, query, 11),
    CMDSYN_SET(OPT_QNTRIVIAL, A, query, 13),
    CMDSYN_SET(OPT_SERIAL, A, serial, 5),
    CMDSYN_VALUE(OPT_BTAG, A, btag, MSG_VIEW_TAG_REQUIRED),
    CMDSYN_FLAG(OPT_BLANK_IGNORE, A, blank_ignore),
};

// The action kinds that carry no argument.
int plain_action(int code) {
  switch (code) {
    case OPT_PRINT:
      return CMD_FIND_PRINT;
    case CMDSYN_OPT_MERGE:
      return CMD_FIND_MERGE;
    case OPT_OKMERGE:
      return CMD_FIND_OKMERGE;
    case OPT_GMERGE:
      return CMD_FIND_GMERGE;
    case OPT_OKGMERGE:
      return CMD_FIND_OKGMERGE;
    case OPT_CO:
      return CMD_FIND_CO;
    default:
      return -1;
  }
}

// The checks after the options, in their order; 0 when the record is
// ready for the command.
int check(cmdsyn_parse& p, A& args, const cmdsyn_actions& actions) {
  if (int rc = cmdsyn__no_more(p)) return rc;
  if (p.error) return cmdsyn__fail(p);
  if (args.blank_ignore) {
    bool merging = false;
    for (int i = 0; i < actions.count; ++i)
      merging |=
          actions.items[i].kind >= CMD_FIND_MERGE && actions.items[i].kind <= CMD_FIND_OKGMERGE;
    if (!merging) {
      // The one check without the usage follow-up.
      imsg_print(IMSG_ERROR, _cmdsyn_cmd_msg_table_adr(), MSG_BLANK_IGNORE);
      return CMDSYN_ST_FAILED;
    }
  }
  if (args.fcsets && (args.avobs || args.all || args.visible || args.depth || args.follow ||
                      args.nrecurse || args.directory))
    return cmdsyn__fail_msg(p, MSG_FCSETS_CONFLICT);
  if (args.pnames.count == 0 && args.all) {
    static char dot[] = ".";
    if (!cmdsyn__vec_add(p, &args.pnames, &p.vec_cap[0], dot)) return cmdsyn__fail(p);
  }
  if (args.nmaster && (args.reserved || !args.unreserved))
    return cmdsyn__fail_msg(p, CMDSYN_MSG_NMASTER_UNRESERVED);
  if (args.pnames.count > 0 && args.avobs) return cmdsyn__fail_msg(p, MSG_AVOBS_PNAMES);
  if (args.pnames.count == 0 && !args.avobs && !args.graphical)
    return cmdsyn__fail_msg(
        p, args.fcsets ? int{MSG_ACTIVITY_REQUIRED} : int{CMDSYN_MSG_PNAME_REQUIRED});
  if (args.visible && !args.all && !args.avobs) return cmdsyn__fail_msg(p, MSG_VISIBLE_ALL);
  if (!args.fversion && !args.ftag && !args.graphical && !args.flatest && !args.fcsets)
    return cmdsyn__fail_msg(p, MSG_FROM_REQUIRED);
  if (actions.count == 0 && !args.graphical) return cmdsyn__fail_msg(p, MSG_ACTION_REQUIRED);
  return 0;
}

}  // namespace

extern "C" {

int cmdsyn_findmerge(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_FINDMERGE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  A args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_FINDMERGE_ARGS_REVISION, area);
  cmdsyn_actions actions;
  char types[kCmdsynTypeBuf];
  if (!cmdsyn__actions_init(p, actions)) return CMDSYN_ST_FAILED;
  if (!cmdsyn__leading_operands(p, &args.pnames, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (!cmdsyn__install(p, findmerge_options)) return CMDSYN_ST_FAILED;
  p.defer_error = true;
  int rc = cmdsyn__options(p, &args, findmerge_effects, &args.comment, &args.format, [&](int code) {
    if (int kind = plain_action(code); kind >= 0)
      return cmdsyn__actions_add(p, actions, kind, nullptr) ? 1 : -cmdsyn__fail(p);
    switch (code) {
      case OPT_EXEC:
      case OPT_OK: {
        // The invocation is stored as typed; a missing one still
        // leaves its action in the list.
        char* invocation = nullptr;
        cmdsyn__value(p, &invocation, MSG_INVOCATION_REQUIRED);
        int kind = code == OPT_EXEC ? CMD_FIND_EXEC : CMD_FIND_OK;
        return cmdsyn__actions_add(p, actions, kind, invocation) ? 1 : -cmdsyn__fail(p);
      }
      case OPT_TYPE: {
        if (!args.types) {
          types[0] = '\0';
          args.types = types;
        }
        char* value = nullptr;
        if (cmdsyn__value(p, &value, CMDSYN_MSG_STRING_REQUIRED))
          cmdsyn__type_letters(types, value);
        return 1;
      }
      case OPT_FBTAG:
        args.fbtag = 1;
        cmdsyn__value(p, &args.btag, MSG_VIEW_TAG_REQUIRED);
        return 1;
      default:
        return 0;
    }
  });
  if (rc) return rc;
  if ((rc = check(p, args, actions))) return rc;
  args.actions = actions.items;
  args.action_count = actions.count;
  return cmd_findmerge(&args);
}

}  // extern "C"

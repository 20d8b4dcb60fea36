// cmdsyn_findmerge.cpp - parser of findmerge: the leading pathnames (or
// activity selectors), the from configuration, and the actions in line
// order, shared in form with find.
#include "cmdsyn_find_int.h"
#include "cmdsyn_parsers.h"

namespace {

enum {
  USAGE_FINDMERGE = 126,
  MSG_FCSETS_CONFLICT = 1,
  MSG_ACTIVITY_REQUIRED = 3,
  MSG_VIEW_TAG_REQUIRED = 10,
  MSG_USER_REQUIRED = 29,
  MSG_GROUP_REQUIRED = 30,
  MSG_WILDCARD_REQUIRED = 42,
  MSG_QUERY_REQUIRED = 44,
  MSG_AVOBS_PNAMES = 45,
  MSG_VISIBLE_ALL = 47,
  MSG_FROM_REQUIRED = 48,
  MSG_ACTION_REQUIRED = 49,
  MSG_BLANK_IGNORE = 360,
};

// The actions, in line order: their rows' codes are the action kinds.
using A = cmd_findmerge_args_t;
constexpr auto findmerge_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_SHORT(A, format),
    CMDSYN_LONG(A, format),
    CMDSYN_FLAG("-nxn[ame]", A, nxname),
    CMDSYN_EXCL_END,
    CMDSYN_CALL("-co", CMD_FIND_CO),
    CMDSYN_COMMENT_ROWS(A, comment),
    CMDSYN_FLAG("-nze[ro]", A, nzero),
    CMDSYN_FLAG("-nba[ck]", A, nback),
    CMDSYN_FLAG("-why[not]", A, whynot),
    CMDSYN_VALUE("-ele[ment]", A, element, MSG_QUERY_REQUIRED),
    CMDSYN_FLAG("-fol[low]", A, follow),
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-nr[ecurse]", A, nrecurse),
    CMDSYN_FLAG("-d[irectory]", A, directory),
    CMDSYN_FLAG("-dep[th]", A, depth),
    CMDSYN_EXCL_END,
    CMDSYN_VALUE("-nam[e]", A, name, MSG_WILDCARD_REQUIRED),
    CMDSYN_FLAG("-vis[ible]", A, visible),
    CMDSYN_VALUE("-log", A, log, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_TYPES("-typ[e]", A, types).repeat(),
    CMDSYN_CALL("-exe[c]", CMD_FIND_EXEC).repeat(),
    CMDSYN_CALL("-ok", CMD_FIND_OK).repeat(),
    CMDSYN_CALL("-pri[nt]", CMD_FIND_PRINT).repeat(),
    CMDSYN_FLAG("-res[erved]", A, reserved),
    CMDSYN_FLAG("-unr[eserved]", A, unreserved),
    CMDSYN_FLAG("-nma[ster]", A, nmaster),
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-g[raphical]", A, graphical),
    CMDSYN_CALL("-gm[erge]", CMD_FIND_GMERGE),
    CMDSYN_CALL("-okg[merge]", CMD_FIND_OKGMERGE),
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    CMDSYN_CALL("-mer[ge]", CMD_FIND_MERGE),
    CMDSYN_CALL("-okm[erge]", CMD_FIND_OKMERGE),
    CMDSYN_EXCL_END,
    CMDSYN_VALUE("-use[r]", A, user, MSG_USER_REQUIRED),
    CMDSYN_VALUE("-gro[up]", A, group, MSG_GROUP_REQUIRED),
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-a[ll]", A, all),
    CMDSYN_FLAG("-avo[bs]", A, avobs),
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-fla[test]", A, flatest),
    CMDSYN_VALUE("-fta[g]", A, ftag, MSG_VIEW_TAG_REQUIRED),
    CMDSYN_VALUE("-fve[rsion]", A, fversion, CMDSYN_MSG_VERSION_SEL_REQUIRED),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-fcs[ets]", A, fcsets),
    CMDSYN_EXCL_START,
    CMDSYN_SET("-abo[rt]", A, query, 12),
    CMDSYN_SET("-q[uery]", A, query, 9),
    CMDSYN_SET("-qal[l]", A, query, 11),
    CMDSYN_SET("-qnt[rivial]", A, query, 13),
    CMDSYN_EXCL_END,
    CMDSYN_SET("-ser[ial_format]", A, serial, 5),
    CMDSYN_EXCL_START,
    CMDSYN_VALUE("-bta[g]", A, btag, MSG_VIEW_TAG_REQUIRED),
    CMDSYN_VALUE("-fbt[ag]", A, btag, MSG_VIEW_TAG_REQUIRED).also(offsetof(A, fbtag), 1),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-bla[nk_ignore]", A, blank_ignore),
});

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
  if (!cmdsyn__actions_init(p, actions)) return CMDSYN_ST_FAILED;
  if (!cmdsyn__leading_operands(p, &args.pnames, &p.vec_cap[0])) return cmdsyn__fail(p);
  p.defer_error = true;
  // An invocation is stored as typed; a missing one still leaves its
  // action in the list.
  int rc = cmdsyn__options(p, &args, findmerge_options, [&](int kind) {
    return cmdsyn__action(p, actions, kind, kind == CMD_FIND_EXEC || kind == CMD_FIND_OK);
  });
  if (rc) return rc;
  if ((rc = check(p, args, actions))) return rc;
  args.actions = actions.items;
  args.action_count = actions.count;
  return cmd_findmerge(&args);
}

}  // extern "C"

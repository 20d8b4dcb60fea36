// cmdsyn_find.cpp - parsers of find and findfixes, and the pieces they
// share with findmerge, deliver and rebase: operands in front of the
// options and the growable action array.
#include "cmdsyn_find_int.h"
#include "cmdsyn_parsers.h"

#include "tbs/log.h"

#include <cstring>
#include <limits>
#include <string>

namespace {

enum {
  USAGE_FIND = 124,
  USAGE_FINDFIXES = 234,
  MSG_USER_REQUIRED = 29,
  MSG_GROUP_REQUIRED = 30,
  MSG_WILDCARD_REQUIRED = 42,
  MSG_INVOCATION_REQUIRED = 43,
  MSG_QUERY_REQUIRED = 44,
  MSG_AVOBS_PNAMES = 45,
  MSG_VISIBLE_ALL = 47,
  MSG_ACTION_REQUIRED = 49,
  MSG_FVERSION_REQUIRED = 235,
};

// The scope rows of find and findfixes.
#define SCOPE_ROWS(type)                                                                \
  CMDSYN_EXCL_START, CMDSYN_FLAG("-vis[ible]", type, visible),                          \
      CMDSYN_FLAG("-nvi[sible]", type, nvisible), CMDSYN_EXCL_END, CMDSYN_EXCL_START,   \
      CMDSYN_FLAG("-a[ll]", type, all), CMDSYN_FLAG("-avo[bs]", type, avobs),           \
      CMDSYN_FLAG("-dep[th]", type, depth), CMDSYN_FLAG("-nr[ecurse]", type, nrecurse), \
      CMDSYN_FLAG("-d[irectory]", type, directory), CMDSYN_EXCL_END

using F = cmd_find_args_t;
constexpr auto find_options = cmdsyn__table({
    CMDSYN_FLAG("-nxn[ame]", F, nxname),
    CMDSYN_VALUE("-ele[ment]", F, element, MSG_QUERY_REQUIRED),
    CMDSYN_VALUE("-bra[nch]", F, branch, MSG_QUERY_REQUIRED),
    CMDSYN_VALUE("-ver[sion]", F, version, MSG_QUERY_REQUIRED),
    CMDSYN_FLAG("-fol[low]", F, follow),
    CMDSYN_VALUE("-nam[e]", F, name, MSG_WILDCARD_REQUIRED),
    CMDSYN_TYPES("-typ[e]", F, types).repeat(),
    // The actions, in line order: their rows' codes are the action kinds.
    CMDSYN_CALL("-exe[c]", CMD_FIND_EXEC).repeat(),
    CMDSYN_CALL("-ok", CMD_FIND_OK).repeat(),
    CMDSYN_CALL("-pri[nt]", CMD_FIND_PRINT).repeat(),
    CMDSYN_VALUE("-use[r]", F, user, MSG_USER_REQUIRED),
    CMDSYN_VALUE("-gro[up]", F, group, MSG_GROUP_REQUIRED),
    CMDSYN_FLAG("-cvi[ew]", F, cview),
    SCOPE_ROWS(F),
    CMDSYN_LIST("-kin[d]", F, kinds, 1, 0, CMDSYN_MSG_STRING_REQUIRED).also(offsetof(F, nxname), 1),
    CMDSYN_FLAG("-dbi[d]", F, dbid),
});

using X = cmd_findfixes_args_t;
constexpr auto findfixes_options = cmdsyn__table({
    CMDSYN_VALUE("-fve[rsion]", X, fversion, CMDSYN_MSG_VERSION_SEL_REQUIRED),
    CMDSYN_VALUE("-tve[rsion]", X, tversion, CMDSYN_MSG_VERSION_SEL_REQUIRED),
    CMDSYN_FLAG("-fol[low]", X, follow),
    SCOPE_ROWS(X),
});

// The scope checks find and findfixes share (pathnames, -all, -avobs,
// -visible); 0 to go on, else the parse's result.
struct scope {
  cmd_str_vec_t* pnames;
  int all, avobs, visible, nvisible;
};

int check_scope(cmdsyn_parse& p, const scope& s) {
  if (s.pnames->count > 0) {
    if (s.avobs) return cmdsyn__fail_msg(p, MSG_AVOBS_PNAMES);
  } else if (s.all) {
    static char dot[] = ".";
    if (!cmdsyn__vec_add(p, s.pnames, &p.vec_cap[0], dot)) return cmdsyn__fail(p);
    return 0;
  } else if (!s.avobs) {
    return cmdsyn__fail_msg(p, CMDSYN_MSG_PNAME_REQUIRED);
  }
  if ((s.visible || s.nvisible) && !s.all && !s.avobs) return cmdsyn__fail_msg(p, MSG_VISIBLE_ALL);
  return 0;
}

// The pathname of the element whose versions findfixes is printing; it
// grows with the pathname, so a long one is never cut.
std::string findfixes_element;

}  // namespace

bool cmdsyn__actions_init(cmdsyn_parse& p, cmdsyn_actions& a, int first) {
  if (first < 1) first = 1;
  a.items = static_cast<cmd_find_action_t*>(
      stg_alloc(p.area, sizeof(cmd_find_action_t) * static_cast<size_t>(first)));
  if (!a.items) return false;
  a.capacity = first;
  a.count = 0;
  return true;
}

bool cmdsyn__actions_add(cmdsyn_parse& p, cmdsyn_actions& a, int kind, char* argument) {
  if (!a.items && !cmdsyn__actions_init(p, a)) {
    imsg_print_shared(IMSG_ERROR, "cmdsyn", _tbs_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY);
    return false;
  }
  if (a.count >= a.capacity) {
    constexpr int kMax =
        std::numeric_limits<int>::max() / static_cast<int>(sizeof(cmd_find_action_t));
    int grown = a.capacity > kMax / 2 ? kMax : a.capacity * 2;
    if (grown < a.count + 1) grown = a.count + 1;
    if (a.count >= kMax) {
      imsg_print_shared(IMSG_ERROR, "cmdsyn", _tbs_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY);
      return false;
    }
    auto* next = static_cast<cmd_find_action_t*>(
        stg_alloc(p.area, sizeof(cmd_find_action_t) * static_cast<size_t>(grown)));
    if (!next) {
      imsg_print_shared(IMSG_ERROR, "cmdsyn", _tbs_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY);
      return false;
    }
    std::memcpy(next, a.items, sizeof(cmd_find_action_t) * static_cast<size_t>(a.count));
    if (!p.area) stg_free(a.items);
    a.items = next;
    a.capacity = grown;
  }
  a.items[a.count].kind = kind;
  a.items[a.count].argument = argument;
  ++a.count;
  return true;
}

int cmdsyn__action(cmdsyn_parse& p, cmdsyn_actions& a, int kind, bool invocation) {
  char* argument = nullptr;
  if (invocation) cmdsyn__value(p, &argument, MSG_INVOCATION_REQUIRED);
  return cmdsyn__actions_add(p, a, kind, argument) ? 1 : -cmdsyn__fail(p);
}

bool cmdsyn__leading_operands(cmdsyn_parse& p, cmd_str_vec_t* vec, int* cap) {
  char* item = nullptr;
  while (clp_get_next_arg(p.hdl, &item) == CLP_OK && item) {
    if (item[0] == '-') {
      clp_unget_arg(p.hdl);
      break;
    }
    if (!cmdsyn__vec_add(p, vec, cap, item)) {
      imsg_print_shared(IMSG_ERROR, "cmdsyn", _tbs_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY);
      return false;
    }
  }
  return true;
}

extern "C" {

int cmdsyn_find(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_FIND);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  F args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_FIND_ARGS_REVISION, area);
  cmdsyn_actions actions;
  if (!cmdsyn__actions_init(p, actions)) return CMDSYN_ST_FAILED;
  if (!cmdsyn__leading_operands(p, &args.pnames, &p.vec_cap[0])) return cmdsyn__fail(p);
  p.defer_error = true;
  int rc = cmdsyn__options(p, &args, find_options, [&](int kind) {
    return cmdsyn__action(p, actions, kind, kind != CMD_FIND_PRINT);
  });
  if (rc) return rc;
  if ((rc = cmdsyn__no_more(p))) return rc;
  if (p.error) return cmdsyn__fail(p);
  rc = check_scope(p, {&args.pnames, args.all, args.avobs, args.visible, args.nvisible});
  if (rc) return rc;
  if (actions.count == 0) return cmdsyn__fail_msg(p, MSG_ACTION_REQUIRED);
  args.actions = actions.items;
  args.action_count = actions.count;
  return cmd_find(&args);
}

int cmdsyn_findfixes(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_FINDFIXES);
  if (help & CMDSYN_HELP_COMMAND) return cmdsyn__usage(p, IMSG_OUTPUT);
  if (help & CMDSYN_HELP_FLAG) return 0;
  X args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_FINDFIXES_ARGS_REVISION, area);
  if (!cmdsyn__leading_operands(p, &args.pnames, &p.vec_cap[0])) return cmdsyn__fail(p);
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, findfixes_options)) return rc;
  if (int rc = cmdsyn__no_more(p)) return rc;
  if (p.error) return cmdsyn__fail(p);
  int rc = check_scope(p, {&args.pnames, args.all, args.avobs, args.visible, args.nvisible});
  if (rc) return rc;
  if (!args.fversion) return cmdsyn__fail_msg(p, MSG_FVERSION_REQUIRED);
  args.elem_fn = cmdsyn_findfixes_save_element;
  args.ver_fn = cmdsyn_findfixes_print_version;
  return cmd_findfixes(&args);
}

int cmdsyn_findfixes_save_element(void*, void*, const char* pname, void*) {
  findfixes_element = pname ? pname : "";
  return 0;
}

int cmdsyn_findfixes_print_version(void*, void*, const char* version_id, void*) {
  // The extended pathname: element pathname, "@@", version identifier;
  // the identifier alone when no element was saved.
  std::string line;
  const char* id = version_id ? version_id : "";
  if (!findfixes_element.empty())
    line = findfixes_element + "@@" + id;
  else
    line = id;
  imsg_print_shared(IMSG_OUTPUT, "cmdsyn", _tbs_tbs_msg_table_adr(), TBS_MSG_OPT_ERROR,
                    line.c_str());
  return 0;
}

}  // extern "C"

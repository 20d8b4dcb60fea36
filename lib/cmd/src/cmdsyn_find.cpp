// cmdsyn_find.cpp - parsers of find and findfixes, and the pieces they
// share with findmerge: operands in front of the options, the growable
// action array and the type-letter buffer.
#include "cmdsyn_find_int.h"
#include "cmdsyn_parsers.h"

#include "ks/strutl.h"
#include "tbs/log.h"

#include <cstring>
#include <limits>
#include <string>

namespace {

enum {
  OPT_AVOBS = 39,
  OPT_CVIEW = 92,
  OPT_DBID = 99,
  OPT_DEPTH = 106,
  OPT_DIRECTORY = 110,
  OPT_ELEMENT = 123,
  OPT_EXEC = 137,
  OPT_FOLLOW = 154,
  OPT_FVERSION = 166,
  OPT_GROUP = 174,
  OPT_KIND = 200,
  OPT_NAME = 240,
  OPT_NRECURSE = 269,
  OPT_NVISIBLE = 280,
  OPT_NXNAME = 282,
  OPT_OK = 287,
  OPT_PRINT = 325,
  OPT_TVERSION = 432,
  OPT_TYPE = 433,
  OPT_USER = 445,
  OPT_VISIBLE = 458,
};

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

const cmdsyn_flag_entry_t find_options[] = {
    {"-nxn[ame]", OPT_NXNAME, 0},
    {"-ele[ment]", OPT_ELEMENT, 0},
    {"-bra[nch]", CMDSYN_OPT_BRANCH, 0},
    {"-ver[sion]", CMDSYN_OPT_VERSION, 0},
    {"-fol[low]", OPT_FOLLOW, 0},
    {"-nam[e]", OPT_NAME, 0},
    {"-typ[e]", OPT_TYPE, CLP_FLAG_REPEAT},
    {"-exe[c]", OPT_EXEC, CLP_FLAG_REPEAT},
    {"-ok", OPT_OK, CLP_FLAG_REPEAT},
    {"-pri[nt]", OPT_PRINT, CLP_FLAG_REPEAT},
    {"-use[r]", OPT_USER, 0},
    {"-gro[up]", OPT_GROUP, 0},
    {"-cvi[ew]", OPT_CVIEW, 0},
    CMDSYN_EXCL_START,
    {"-vis[ible]", OPT_VISIBLE, 0},
    {"-nvi[sible]", OPT_NVISIBLE, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-a[ll]", CMDSYN_OPT_ALL, 0},
    {"-avo[bs]", OPT_AVOBS, 0},
    {"-dep[th]", OPT_DEPTH, 0},
    {"-nr[ecurse]", OPT_NRECURSE, 0},
    {"-d[irectory]", OPT_DIRECTORY, 0},
    CMDSYN_EXCL_END,
    {"-kin[d]", OPT_KIND, 0},
    {"-dbi[d]", OPT_DBID, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t findfixes_options[] = {
    {"-fve[rsion]", OPT_FVERSION, 0},
    {"-tve[rsion]", OPT_TVERSION, 0},
    {"-fol[low]", OPT_FOLLOW, 0},
    CMDSYN_EXCL_START,
    {"-vis[ible]", OPT_VISIBLE, 0},
    {"-nvi[sible]", OPT_NVISIBLE, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-a[ll]", CMDSYN_OPT_ALL, 0},
    {"-avo[bs]", OPT_AVOBS, 0},
    {"-dep[th]", OPT_DEPTH, 0},
    {"-nr[ecurse]", OPT_NRECURSE, 0},
    {"-d[irectory]", OPT_DIRECTORY, 0},
    CMDSYN_EXCL_END,
    CMDSYN_END_ROW,
};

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

void cmdsyn__type_letters(char* buf, const char* value) {
  size_t used = std::strlen(buf);
  if (used + 1 < kCmdsynTypeBuf) strutl_cpy_buf(buf + used, kCmdsynTypeBuf - used, value);
}

extern "C" {

int cmdsyn_find(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_FIND);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);

  cmd_find_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_FIND_ARGS_REVISION, area);
  cmdsyn_actions actions;
  char types[kCmdsynTypeBuf];
  if (!cmdsyn__actions_init(p, actions)) return CMDSYN_ST_FAILED;
  if (!cmdsyn__leading_operands(p, &args.pnames, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (!cmdsyn__install(p, find_options)) return CMDSYN_ST_FAILED;

  for (int code = 0; cmdsyn__next_option(p, &code);) {
    switch (code) {
      case OPT_NXNAME:
        args.nxname = 1;
        break;
      case OPT_ELEMENT:
        cmdsyn__value(p, &args.element, MSG_QUERY_REQUIRED);
        break;
      case CMDSYN_OPT_BRANCH:
        cmdsyn__value(p, &args.branch, MSG_QUERY_REQUIRED);
        break;
      case CMDSYN_OPT_VERSION:
        cmdsyn__value(p, &args.version, MSG_QUERY_REQUIRED);
        break;
      case OPT_FOLLOW:
        args.follow = 1;
        break;
      case OPT_NAME:
        cmdsyn__value(p, &args.name, MSG_WILDCARD_REQUIRED);
        break;
      case OPT_TYPE: {
        if (!args.types) {
          types[0] = '\0';
          args.types = types;
        }
        char* value = nullptr;
        if (cmdsyn__value(p, &value, CMDSYN_MSG_STRING_REQUIRED) && !p.error)
          cmdsyn__type_letters(types, value);
        break;
      }
      case OPT_EXEC:
      case OPT_OK: {
        char* invocation = nullptr;
        cmdsyn__value(p, &invocation, MSG_INVOCATION_REQUIRED);
        if (!cmdsyn__actions_add(p, actions, code == OPT_EXEC ? CMD_FIND_EXEC : CMD_FIND_OK,
                                 invocation))
          return cmdsyn__fail(p);
        break;
      }
      case OPT_PRINT:
        if (!cmdsyn__actions_add(p, actions, CMD_FIND_PRINT, nullptr)) return cmdsyn__fail(p);
        break;
      case OPT_USER:
        cmdsyn__value(p, &args.user, MSG_USER_REQUIRED);
        break;
      case OPT_GROUP:
        cmdsyn__value(p, &args.group, MSG_GROUP_REQUIRED);
        break;
      case OPT_CVIEW:
        args.cview = 1;
        break;
      case OPT_VISIBLE:
        args.visible = 1;
        break;
      case OPT_NVISIBLE:
        args.nvisible = 1;
        break;
      case CMDSYN_OPT_ALL:
        args.all = 1;
        break;
      case OPT_AVOBS:
        args.avobs = 1;
        break;
      case OPT_DEPTH:
        args.depth = 1;
        break;
      case OPT_NRECURSE:
        args.nrecurse = 1;
        break;
      case OPT_DIRECTORY:
        args.directory = 1;
        break;
      case OPT_KIND:
        if (cmdsyn__subargs(p, &args.kinds, &p.vec_cap[1]) < 0)
          return cmdsyn__fail_msg(p, CMDSYN_MSG_STRING_REQUIRED);
        args.nxname = 1;
        break;
      case OPT_DBID:
        args.dbid = 1;
        break;
      default:
        return cmdsyn__bad_code(p);
    }
  }
  if (p.refused) return cmdsyn__fail(p);
  if (int rc = cmdsyn__no_more(p)) return rc;
  if (p.error) return cmdsyn__fail(p);
  int rc = check_scope(p, {&args.pnames, args.all, args.avobs, args.visible, args.nvisible});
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

  cmd_findfixes_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_FINDFIXES_ARGS_REVISION, area);
  if (!cmdsyn__leading_operands(p, &args.pnames, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (!cmdsyn__install(p, findfixes_options)) return CMDSYN_ST_FAILED;

  for (int code = 0; cmdsyn__next_option(p, &code);) {
    switch (code) {
      case OPT_FVERSION:
        cmdsyn__value(p, &args.fversion, CMDSYN_MSG_VERSION_SEL_REQUIRED);
        break;
      case OPT_TVERSION:
        cmdsyn__value(p, &args.tversion, CMDSYN_MSG_VERSION_SEL_REQUIRED);
        break;
      case OPT_FOLLOW:
        args.follow = 1;
        break;
      case OPT_VISIBLE:
        args.visible = 1;
        break;
      case OPT_NVISIBLE:
        args.nvisible = 1;
        break;
      case CMDSYN_OPT_ALL:
        args.all = 1;
        break;
      case OPT_AVOBS:
        args.avobs = 1;
        break;
      case OPT_DEPTH:
        args.depth = 1;
        break;
      case OPT_NRECURSE:
        args.nrecurse = 1;
        break;
      case OPT_DIRECTORY:
        args.directory = 1;
        break;
      default:
        return cmdsyn__bad_code(p);
    }
  }
  if (p.refused) return cmdsyn__fail(p);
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

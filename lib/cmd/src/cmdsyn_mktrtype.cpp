// cmdsyn_mktrtype.cpp - parser of trigger-type creation: the trigger's
// objects, operations, users, restrictions and actions.
//
// Actions and restrictions are typed arrays in the call's area, kept in
// line order; actions are stored as typed and never run or expanded here.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_meta_args.h"
#include "tbs/log.h"

#include <climits>
#include <cstring>

namespace {

enum {
  OPT_ACTIVITY = 8,
  OPT_ATTYPE = 37,
  OPT_BASELINE = 42,
  OPT_BRTYPE = 48,
  OPT_COMPONENT = 74,
  OPT_ELEMENT = 123,
  OPT_ELTYPE = 126,
  OPT_EXEC = 137,
  OPT_EXECUNIX = 138,
  OPT_EXECWIN = 140,
  OPT_FOLDER = 153,
  OPT_HLTYPE = 180,
  OPT_LBTYPE = 203,
  OPT_MKATTR = 225,
  OPT_MKHLINK = 226,
  OPT_MKLABEL = 227,
  OPT_NUSERS = 279,
  OPT_POLICY = 315,
  OPT_POSTOP = 320,
  OPT_PREOP = 321,
  OPT_PRINT = 325,
  OPT_PROJECT = 328,
  OPT_REPLACE = 356,
  OPT_ROLEMAP = 373,
  OPT_RPTYPE = 376,
  OPT_STREAM = 410,
  OPT_TRTYPE = 431,
  OPT_TYPE = 433,
  OPT_WKFOBJECT = 436,
};

enum {
  USAGE_MKTRTYPE = 192,
  MSG_TYPE_REQUIRED = 17,
  MSG_USER_REQUIRED = 29,
  MSG_KIND_REQUIRED = 40,
  MSG_OPERATION_REQUIRED = 41,
};

const cmdsyn_flag_entry_t mktrtype_options[] = {
    CMDSYN_EXCL_START,
    {"-ele[ment]", OPT_ELEMENT, 0},
    {"-typ[e]", OPT_TYPE, 0},
    {"-wkf[object]", OPT_WKFOBJECT, 0},
    CMDSYN_EXCL_END,
    {"-a[ll]", CMDSYN_OPT_ALL, 0},
    CMDSYN_EXCL_START,
    {"-pre[op]", OPT_PREOP, 0},
    {"-pos[top]", OPT_POSTOP, 0},
    CMDSYN_EXCL_END,
    {"-nus[ers]", OPT_NUSERS, 0},
    {"-exe[c]", OPT_EXEC, CLP_FLAG_REPEAT},
    {"-execu[nix]", OPT_EXECUNIX, CLP_FLAG_REPEAT},
    {"-execw[in]", OPT_EXECWIN, CLP_FLAG_REPEAT},
    {"-mkl[abel]", OPT_MKLABEL, CLP_FLAG_REPEAT},
    {"-mka[ttr]", OPT_MKATTR, CLP_FLAG_REPEAT},
    {"-mkh[link]", OPT_MKHLINK, CLP_FLAG_REPEAT},
    {"-att[ype]", OPT_ATTYPE, 0},
    {"-brt[ype]", OPT_BRTYPE, 0},
    {"-elt[ype]", OPT_ELTYPE, 0},
    {"-hlt[ype]", OPT_HLTYPE, 0},
    {"-lbt[ype]", OPT_LBTYPE, 0},
    {"-trt[ype]", OPT_TRTYPE, 0},
    {"-rpt[ype]", OPT_RPTYPE, 0},
    {"-pol[icy]", OPT_POLICY, 0},
    {"-rolem[ap]", OPT_ROLEMAP, 0},
    {"-pro[ject]", OPT_PROJECT, 0},
    {"-str[eam]", OPT_STREAM, 0},
    {"-com[ponent]", OPT_COMPONENT, 0},
    {"-act[ivity]", OPT_ACTIVITY, 0},
    {"-fol[der]", OPT_FOLDER, 0},
    {"-bas[eline]", OPT_BASELINE, 0},
    {"-pri[nt]", OPT_PRINT, 0},
    {"-rep[lace]", OPT_REPLACE, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_effect mktrtype_effects[] = {
    CMDSYN_SET(OPT_ELEMENT, cmd_mktrtype_args_t, trigger_kind, 2),
    CMDSYN_SET(OPT_WKFOBJECT, cmd_mktrtype_args_t, trigger_kind, 3),
    CMDSYN_FLAG(CMDSYN_OPT_ALL, cmd_mktrtype_args_t, all),
    CMDSYN_FLAG(OPT_PRINT, cmd_mktrtype_args_t, print),
    CMDSYN_FLAG(OPT_REPLACE, cmd_mktrtype_args_t, replace),
};

struct action_row {
  int code;
  int32_t kind;
};
const action_row action_rows[] = {
    {OPT_EXEC, CMD_TRACTION_EXEC},       {OPT_EXECUNIX, CMD_TRACTION_EXECUNIX},
    {OPT_EXECWIN, CMD_TRACTION_EXECWIN}, {OPT_MKLABEL, CMD_TRACTION_MKLABEL},
    {OPT_MKATTR, CMD_TRACTION_MKATTR},   {OPT_MKHLINK, CMD_TRACTION_MKHLINK},
};

struct restriction_row {
  int code;
  int32_t kind;
  int32_t objsel_kind;
};
const restriction_row restriction_rows[] = {
    {OPT_ATTYPE, 15, 0},    {OPT_BRTYPE, 14, 0},   {OPT_ELTYPE, 13, 0},    {OPT_HLTYPE, 16, 0},
    {OPT_LBTYPE, 20, 0},    {OPT_TRTYPE, 17, 0},   {OPT_RPTYPE, 18, 0},    {OPT_POLICY, 43, 0},
    {OPT_ROLEMAP, 44, 0},   {OPT_PROJECT, 28, 35}, {OPT_STREAM, 28, 36},   {OPT_COMPONENT, 28, 38},
    {OPT_ACTIVITY, 28, 18}, {OPT_FOLDER, 28, 34},  {OPT_BASELINE, 33, 39},
};

// A typed array in the call's area: 4 entries first, then twice the
// capacity; sizes are checked before they are multiplied.
template <typename T>
struct typed_array {
  T* items = nullptr;
  int count = 0;
  int capacity = 0;

  bool push(cmdsyn_parse& p, const T& item) {
    if (count == capacity) {
      if (capacity > INT_MAX / 2 ||
          static_cast<size_t>(capacity ? capacity * 2 : 4) > SIZE_MAX / sizeof(T))
        return false;
      int grown = capacity ? capacity * 2 : 4;
      auto* next = static_cast<T*>(stg_alloc(p.area, sizeof(T) * static_cast<size_t>(grown)));
      if (!next) return false;
      if (count) std::memcpy(next, items, sizeof(T) * static_cast<size_t>(count));
      if (!p.area) stg_free(items);
      items = next;
      capacity = grown;
    }
    items[count++] = item;
    return true;
  }
};

int no_memory(cmdsyn_parse& p) {
  return cmdsyn__fail_tbs(p, TBS_MSG_NO_MEMORY);
}

}  // namespace

extern "C" {

int cmdsyn_mktrtype(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKTRTYPE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_mktrtype_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MKTRTYPE_ARGS_REVISION, area);
  typed_array<cmd_mktrtype_action_t> actions;
  typed_array<cmd_mktrtype_restriction_t> restrictions;
  if (!cmdsyn__install(p, mktrtype_options)) return CMDSYN_ST_FAILED;
  cmd_str_vec_t selectors{};  // one restriction option's values
  int rc = cmdsyn__options(p, &args, mktrtype_effects, &args.comment, nullptr, [&](int code) {
    for (const action_row& a : action_rows) {
      if (a.code != code) continue;
      cmd_mktrtype_action_t action{a.kind, nullptr};
      cmdsyn__value(p, &action.argument, CMDSYN_MSG_STRING_REQUIRED);
      return actions.push(p, action) ? 1 : -no_memory(p);
    }
    for (const restriction_row& r : restriction_rows) {
      if (r.code != code) continue;
      if (!cmdsyn__values(p, &selectors, 3)) return -cmdsyn__fail_msg(p, MSG_TYPE_REQUIRED);
      for (int i = 0; i < selectors.count; ++i)
        if (!restrictions.push(p, {r.kind, selectors.vec[i], r.objsel_kind})) return -no_memory(p);
      return 1;
    }
    switch (code) {
      case OPT_TYPE:
        args.trigger_kind = 1;
        args.all = 1;
        return 1;
      case OPT_PREOP:
      case OPT_POSTOP:
        args.when = code == OPT_PREOP ? 1 : 2;
        if (!cmdsyn__values(p, &args.opkinds, 1))
          return -cmdsyn__fail_msg(p, MSG_OPERATION_REQUIRED);
        return 1;
      case OPT_NUSERS:
        if (!cmdsyn__values(p, &args.users, 2)) return -cmdsyn__fail_msg(p, MSG_USER_REQUIRED);
        return 1;
      default:
        return 0;
    }
  });
  if (rc) return rc;
  args.actions = actions.items;
  args.action_count = actions.count;
  args.restrictions = restrictions.items;
  args.restriction_count = restrictions.count;
  if (!args.trigger_kind) return cmdsyn__fail_msg(p, MSG_KIND_REQUIRED);
  if (args.opkinds.count == 0) return cmdsyn__fail_msg(p, MSG_OPERATION_REQUIRED);
  if ((rc = cmdsyn__required_operands(p, &args.names, MSG_TYPE_REQUIRED))) return rc;
  return cmd_mktrtype(&args);
}

}  // extern "C"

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

// The codes of the action and restriction rows: the parser's hook looks
// them up in its two tables below.
enum {
  OPT_ACTIVITY = 8,
  OPT_ATTYPE = 37,
  OPT_BASELINE = 42,
  OPT_BRTYPE = 48,
  OPT_COMPONENT = 74,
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
  OPT_POLICY = 315,
  OPT_PROJECT = 328,
  OPT_ROLEMAP = 373,
  OPT_RPTYPE = 376,
  OPT_STREAM = 410,
  OPT_TRTYPE = 431,
};

enum {
  USAGE_MKTRTYPE = 192,
  MSG_TYPE_REQUIRED = 17,
  MSG_USER_REQUIRED = 29,
  MSG_KIND_REQUIRED = 40,
  MSG_OPERATION_REQUIRED = 41,
};

using T = cmd_mktrtype_args_t;
constexpr auto mktrtype_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_SET("-ele[ment]", T, trigger_kind, 2),
    CMDSYN_SET("-typ[e]", T, trigger_kind, 1).also(offsetof(T, all), 1),
    CMDSYN_SET("-wkf[object]", T, trigger_kind, 3),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-a[ll]", T, all),
    CMDSYN_EXCL_START,
    CMDSYN_VALUES("-pre[op]", T, opkinds, 1, MSG_OPERATION_REQUIRED).also(offsetof(T, when), 1),
    CMDSYN_VALUES("-pos[top]", T, opkinds, 1, MSG_OPERATION_REQUIRED).also(offsetof(T, when), 2),
    CMDSYN_EXCL_END,
    CMDSYN_VALUES("-nus[ers]", T, users, 2, MSG_USER_REQUIRED),
    CMDSYN_CALL("-exe[c]", OPT_EXEC).repeat(),
    CMDSYN_CALL("-execu[nix]", OPT_EXECUNIX).repeat(),
    CMDSYN_CALL("-execw[in]", OPT_EXECWIN).repeat(),
    CMDSYN_CALL("-mkl[abel]", OPT_MKLABEL).repeat(),
    CMDSYN_CALL("-mka[ttr]", OPT_MKATTR).repeat(),
    CMDSYN_CALL("-mkh[link]", OPT_MKHLINK).repeat(),
    CMDSYN_CALL("-att[ype]", OPT_ATTYPE),
    CMDSYN_CALL("-brt[ype]", OPT_BRTYPE),
    CMDSYN_CALL("-elt[ype]", OPT_ELTYPE),
    CMDSYN_CALL("-hlt[ype]", OPT_HLTYPE),
    CMDSYN_CALL("-lbt[ype]", OPT_LBTYPE),
    CMDSYN_CALL("-trt[ype]", OPT_TRTYPE),
    CMDSYN_CALL("-rpt[ype]", OPT_RPTYPE),
    CMDSYN_CALL("-pol[icy]", OPT_POLICY),
    CMDSYN_CALL("-rolem[ap]", OPT_ROLEMAP),
    CMDSYN_CALL("-pro[ject]", OPT_PROJECT),
    CMDSYN_CALL("-str[eam]", OPT_STREAM),
    CMDSYN_CALL("-com[ponent]", OPT_COMPONENT),
    CMDSYN_CALL("-act[ivity]", OPT_ACTIVITY),
    CMDSYN_CALL("-fol[der]", OPT_FOLDER),
    CMDSYN_CALL("-bas[eline]", OPT_BASELINE),
    CMDSYN_FLAG("-pri[nt]", T, print),
    CMDSYN_FLAG("-rep[lace]", T, replace),
    CMDSYN_COMMENT_ROWS(T, comment),
});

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
  T args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MKTRTYPE_ARGS_REVISION, area);
  typed_array<cmd_mktrtype_action_t> actions;
  typed_array<cmd_mktrtype_restriction_t> restrictions;
  cmd_str_vec_t selectors{};  // one restriction option's values
  int rc = cmdsyn__options(p, &args, mktrtype_options, [&](int code) {
    for (const action_row& a : action_rows) {
      if (a.code != code) continue;
      cmd_mktrtype_action_t action{a.kind, nullptr};
      cmdsyn__value(p, &action.argument, CMDSYN_MSG_STRING_REQUIRED);
      return actions.push(p, action) ? 1 : -no_memory(p);
    }
    for (const restriction_row& r : restriction_rows) {
      if (r.code != code) continue;
      if (int h = cmdsyn__list(p, &selectors, 3, CMDSYN_L_REPLACE | CMDSYN_L_STOP_EMPTY,
                               MSG_TYPE_REQUIRED);
          h < 0)
        return h;
      for (int i = 0; i < selectors.count; ++i)
        if (!restrictions.push(p, {r.kind, selectors.vec[i], r.objsel_kind})) return -no_memory(p);
      return 1;
    }
    return 0;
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

// cmdsyn_mktype.cpp - parsers of type creation: mkeltype, mkbrtype,
// mklbtype, mkattype and mkhltype.
//
// All five share the scope rule: preset to "unstated" (3), which survives
// only with -replace, so that only a redefinition may leave it open.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_elem_args.h"

#include <cstring>

namespace {

enum { OPT_MERGETYPE = 222 };

enum {
  USAGE_MKBRTYPE = 189,
  USAGE_MKLBTYPE = 190,
  USAGE_MKATTYPE = 191,
  USAGE_MKELTYPE = 351,
  USAGE_MKHLTYPE = 352,
  MSG_TYPE_REQUIRED = 17,
  MSG_VTYPE_REQUIRED = 23,
  MSG_VALUE_REQUIRED = 24,
  MSG_ACQUIRE_GLOBAL = 252,
  MSG_MERGETYPE_MISSING = 305,
  MSG_MERGETYPE_INVALID = 306,
};

// The scope rows and -replace of every type creator.
#define SCOPE_ROWS(type)                                                          \
  CMDSYN_EXCL_START, CMDSYN_SET("-glo[bal]", type, scope, CMD_TYPE_GLOBAL),       \
      CMDSYN_SET("-ord[inary]", type, scope, CMD_TYPE_ORDINARY), CMDSYN_EXCL_END, \
      CMDSYN_FLAG("-acq[uire]", type, acquire)
#define REPLACE_ROW(type) CMDSYN_FLAG("-rep[lace]", type, replace)
// A list option: each occurrence replaces the list with its own values,
// read until none is left or one is empty.
#define TYPE_LIST(name, type, field, missing) CMDSYN_VALUES(name, type, field, 1, missing)

using E = cmd_mkeltype_args_t;
constexpr auto mkeltype_options = cmdsyn__table({
    CMDSYN_VALUE("-sup[ertype]", E, supertype, MSG_TYPE_REQUIRED),
    TYPE_LIST("-att[ype]", E, attypes, MSG_TYPE_REQUIRED).ignored(),
    CMDSYN_VALUE("-man[ager]", E, manager, CMDSYN_MSG_STRING_REQUIRED),
    CMDSYN_FLAG("-pti[me]", E, ptime),
    REPLACE_ROW(E),
    CMDSYN_COMMENT_ROWS(E, comment),
    SCOPE_ROWS(E),
    CMDSYN_CALL("-mer[getype]", OPT_MERGETYPE),
});

using B = cmd_mkbrtype_args_t;
constexpr auto mkbrtype_options = cmdsyn__table({
    CMDSYN_SET("-pbr[anch]", B, constraint, 2),
    REPLACE_ROW(B),
    SCOPE_ROWS(B),
    CMDSYN_COMMENT_ROWS(B, comment),
});

using L = cmd_mklbtype_args_t;
constexpr auto mklbtype_options = cmdsyn__table({
    CMDSYN_SET("-pbr[anch]", L, constraint, 2),
    REPLACE_ROW(L),
    CMDSYN_FLAG("-sha[red]", L, shared),
    SCOPE_ROWS(L),
    CMDSYN_COMMENT_ROWS(L, comment),
});

// The unhandled "-ver[sion]" row is left out: it could only end the parse
// as an internal error.
using A = cmd_mkattype_args_t;
constexpr auto mkattype_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_SET("-vpe[lement]", A, value_scope, 1),
    CMDSYN_SET("-vpb[ranch]", A, value_scope, 2),
    CMDSYN_SET("-vpv[ersion]", A, value_scope, 3),
    CMDSYN_EXCL_END,
    CMDSYN_VALUE("-vty[pe]", A, vtype, MSG_VTYPE_REQUIRED),
    CMDSYN_EXCL_START,
    CMDSYN_VALUE("-gt", A, low, MSG_VALUE_REQUIRED).also(offsetof(A, low_exclusive), 1),
    CMDSYN_VALUE("-ge", A, low, MSG_VALUE_REQUIRED).also(offsetof(A, low_exclusive), 0),
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    CMDSYN_VALUE("-lt", A, high, MSG_VALUE_REQUIRED).also(offsetof(A, high_exclusive), 1),
    CMDSYN_VALUE("-le", A, high, MSG_VALUE_REQUIRED).also(offsetof(A, high_exclusive), 0),
    CMDSYN_EXCL_END,
    TYPE_LIST("-enu[m]", A, enums, MSG_VALUE_REQUIRED),
    CMDSYN_VALUE("-def[ault]", A, default_value, MSG_VALUE_REQUIRED),
    REPLACE_ROW(A),
    CMDSYN_FLAG("-sha[red]", A, shared),
    SCOPE_ROWS(A),
    CMDSYN_COMMENT_ROWS(A, comment),
});

using H = cmd_mkhltype_args_t;
constexpr auto mkhltype_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_SET("-fpe[lement]", H, from_scope, 1),
    CMDSYN_SET("-fpb[ranch]", H, from_scope, 2),
    CMDSYN_SET("-fpv[ersion]", H, from_scope, 3),
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    CMDSYN_SET("-tpe[lement]", H, to_scope, 1),
    CMDSYN_SET("-tpb[ranch]", H, to_scope, 2),
    CMDSYN_SET("-tpv[ersion]", H, to_scope, 3),
    CMDSYN_EXCL_END,
    TYPE_LIST("-att[ype]", H, attypes, MSG_TYPE_REQUIRED).ignored(),
    CMDSYN_COMMENT_ROWS(H, comment),
    REPLACE_ROW(H),
    CMDSYN_FLAG("-sha[red]", H, shared),
    SCOPE_ROWS(H),
});

// Steps after the options, common to all five: scope, -acquire, type names.
int finish(cmdsyn_parse& p, int32_t* scope, int32_t replace, int32_t acquire,
           cmd_str_vec_t* names) {
  if (p.error) return cmdsyn__fail(p);
  if (*scope == CMD_TYPE_SCOPE_UNSTATED && !replace) *scope = CMD_TYPE_ORDINARY;
  if (acquire && *scope != CMD_TYPE_GLOBAL) return cmdsyn__fail_msg(p, MSG_ACQUIRE_GLOBAL);
  if (!cmdsyn__operands(p, names, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (names->count == 0) return cmdsyn__fail_msg(p, MSG_TYPE_REQUIRED);
  return 0;
}

// The four other type creators: the options, then the steps they share.
template <typename Args>
int make_type(clp_hdl_t* hdl, stg_area_t area, unsigned help, int usage, int32_t revision,
              cmdsyn_rows table, int (*command)(Args*)) {
  cmdsyn_parse p(hdl, area, usage);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  Args args;
  cmdsyn__args_init(p, &args, sizeof args, revision, area);
  args.scope = CMD_TYPE_SCOPE_UNSTATED;
  if (int rc = cmdsyn__options(p, &args, table)) return rc;
  if (int rc = finish(p, &args.scope, args.replace, args.acquire, &args.names)) return rc;
  return command(&args);
}

}  // namespace

extern "C" {

int cmdsyn_mkeltype(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKELTYPE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  E args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MKELTYPE_ARGS_REVISION, area);
  args.scope = CMD_TYPE_SCOPE_UNSTATED;
  int rc = cmdsyn__options(p, &args, mkeltype_options, [&](int code) -> int {
    if (code != OPT_MERGETYPE) return 0;
    char* value = nullptr;
    if (clp_get_next_arg(hdl, &value) != CLP_OK || !value) {
      imsg_print(IMSG_ERROR, _cmdsyn_cmd_msg_table_adr(), MSG_TYPE_REQUIRED);
      return -cmdsyn__fail_msg(p, MSG_MERGETYPE_MISSING);
    }
    static const char* const kinds[] = {"auto", "user", "never", "copy"};
    for (int i = 0; i < 4; ++i)
      if (std::strcmp(value, kinds[i]) == 0) {
        args.mergetype = i;
        return 1;
      }
    return -cmdsyn__fail_msg(p, MSG_MERGETYPE_INVALID);
  });
  if (rc) return rc;
  if ((rc = finish(p, &args.scope, args.replace, args.acquire, &args.names))) return rc;
  return cmd_mkeltype(&args);
}

int cmdsyn_mkbrtype(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  return make_type(hdl, area, help, USAGE_MKBRTYPE, CMD_MKBRTYPE_ARGS_REVISION, mkbrtype_options,
                   cmd_mkbrtype);
}

int cmdsyn_mklbtype(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  return make_type(hdl, area, help, USAGE_MKLBTYPE, CMD_MKLBTYPE_ARGS_REVISION, mklbtype_options,
                   cmd_mklbtype);
}

int cmdsyn_mkattype(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  return make_type(hdl, area, help, USAGE_MKATTYPE, CMD_MKATTYPE_ARGS_REVISION, mkattype_options,
                   cmd_mkattype);
}

int cmdsyn_mkhltype(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  return make_type(hdl, area, help, USAGE_MKHLTYPE, CMD_MKHLTYPE_ARGS_REVISION, mkhltype_options,
                   cmd_mkhltype);
}

}  // extern "C"

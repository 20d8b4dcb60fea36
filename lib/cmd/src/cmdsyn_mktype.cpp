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

enum {
  OPT_ACQUIRE = 7,
  OPT_ATTYPE = 37,
  OPT_DEFAULT = 102,
  OPT_ENUM = 130,
  OPT_FPBRANCH = 159,
  OPT_FPELEMENT = 160,
  OPT_FPVERSION = 161,
  OPT_GLOBAL = 170,
  OPT_MANAGER = 217,
  OPT_MERGETYPE = 222,
  OPT_ORDINARY = 293,
  OPT_PBRANCH = 302,
  OPT_VPELEMENT = 312,
  OPT_VPBRANCH = 313,
  OPT_VPVERSION = 314,
  OPT_GE = 338,
  OPT_GT = 339,
  OPT_LE = 340,
  OPT_LT = 341,
  OPT_REPLACE = 356,
  OPT_SHARED = 391,
  OPT_SUPERTYPE = 411,
  OPT_TPBRANCH = 426,
  OPT_TPELEMENT = 427,
  OPT_TPVERSION = 428,
  OPT_VTYPE = 449,
};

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

#define SCOPE_ROWS                                                                   \
  CMDSYN_EXCL_START, {"-glo[bal]", OPT_GLOBAL, 0}, {"-ord[inary]", OPT_ORDINARY, 0}, \
      CMDSYN_EXCL_END, {                                                             \
    "-acq[uire]", OPT_ACQUIRE, 0                                                     \
  }

const cmdsyn_flag_entry_t mkeltype_options[] = {
    {"-sup[ertype]", OPT_SUPERTYPE, 0},
    {"-att[ype]", OPT_ATTYPE, CLP_FLAG_IGNORED},
    {"-man[ager]", OPT_MANAGER, 0},
    {"-pti[me]", CMDSYN_OPT_PTIME, 0},
    {"-rep[lace]", OPT_REPLACE, 0},
    CMDSYN_COMMENT_ROWS,
    SCOPE_ROWS,
    {"-mer[getype]", OPT_MERGETYPE, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t mkbrtype_options[] = {
    {"-pbr[anch]", OPT_PBRANCH, 0},
    {"-rep[lace]", OPT_REPLACE, 0},
    SCOPE_ROWS,
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t mklbtype_options[] = {
    {"-pbr[anch]", OPT_PBRANCH, 0},
    {"-rep[lace]", OPT_REPLACE, 0},
    {"-sha[red]", OPT_SHARED, 0},
    SCOPE_ROWS,
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

// The unhandled "-ver[sion]" row is left out: it could only end the parse
// as an internal error.
const cmdsyn_flag_entry_t mkattype_options[] = {
    CMDSYN_EXCL_START,
    {"-vpe[lement]", OPT_VPELEMENT, 0},
    {"-vpb[ranch]", OPT_VPBRANCH, 0},
    {"-vpv[ersion]", OPT_VPVERSION, 0},
    CMDSYN_EXCL_END,
    {"-vty[pe]", OPT_VTYPE, 0},
    CMDSYN_EXCL_START,
    {"-gt", OPT_GT, 0},
    {"-ge", OPT_GE, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-lt", OPT_LT, 0},
    {"-le", OPT_LE, 0},
    CMDSYN_EXCL_END,
    {"-enu[m]", OPT_ENUM, 0},
    {"-def[ault]", OPT_DEFAULT, 0},
    {"-rep[lace]", OPT_REPLACE, 0},
    {"-sha[red]", OPT_SHARED, 0},
    SCOPE_ROWS,
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t mkhltype_options[] = {
    CMDSYN_EXCL_START,
    {"-fpe[lement]", OPT_FPELEMENT, 0},
    {"-fpb[ranch]", OPT_FPBRANCH, 0},
    {"-fpv[ersion]", OPT_FPVERSION, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-tpe[lement]", OPT_TPELEMENT, 0},
    {"-tpb[ranch]", OPT_TPBRANCH, 0},
    {"-tpv[ersion]", OPT_TPVERSION, 0},
    CMDSYN_EXCL_END,
    {"-att[ype]", OPT_ATTYPE, CLP_FLAG_IGNORED},
    CMDSYN_COMMENT_ROWS,
    {"-rep[lace]", OPT_REPLACE, 0},
    {"-sha[red]", OPT_SHARED, 0},
    SCOPE_ROWS,
    CMDSYN_END_ROW,
};

// A list option: each occurrence replaces the list with its own values,
// read until none is left or one is empty.  False when it has no value.
bool list_option(cmdsyn_parse& p, cmd_str_vec_t* vec, int* cap) {
  vec->count = 0;
  char* value = nullptr;
  if (clp_get_next_subarg(p.hdl, &value) != CLP_OK || !value) return false;
  while (value && *value) {
    if (!cmdsyn__vec_add(p, vec, cap, value)) return false;
    if (clp_get_next_subarg(p.hdl, &value) != CLP_OK) break;
  }
  return true;
}

// Steps after the loop, common to all five: scope, -acquire, type names.
int finish(cmdsyn_parse& p, int32_t* scope, int32_t replace, int32_t acquire,
           cmd_str_vec_t* names) {
  if (p.error) return cmdsyn__fail(p);
  if (*scope == CMD_TYPE_SCOPE_UNSTATED && !replace) *scope = CMD_TYPE_ORDINARY;
  if (acquire && *scope != CMD_TYPE_GLOBAL) return cmdsyn__fail_msg(p, MSG_ACQUIRE_GLOBAL);
  if (!cmdsyn__operands(p, names, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (names->count == 0) return cmdsyn__fail_msg(p, MSG_TYPE_REQUIRED);
  return 0;
}

// Runs the option loop of one parser: the comment group, the scope rows
// and -replace of every type creator, then `handle` (see cmdsyn__options).
template <typename Args, typename Handler>
int option_loop(cmdsyn_parse& p, Args& args, Handler handle) {
  static const cmdsyn_effect shared[] = {
      CMDSYN_SET(OPT_GLOBAL, Args, scope, CMD_TYPE_GLOBAL),
      CMDSYN_SET(OPT_ORDINARY, Args, scope, CMD_TYPE_ORDINARY),
      CMDSYN_FLAG(OPT_ACQUIRE, Args, acquire),
      CMDSYN_FLAG(OPT_REPLACE, Args, replace),
  };
  return cmdsyn__options(p, &args, shared, &args.comment, nullptr, handle);
}

}  // namespace

extern "C" {

int cmdsyn_mkeltype(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKELTYPE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_mkeltype_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MKELTYPE_ARGS_REVISION, area);
  args.scope = CMD_TYPE_SCOPE_UNSTATED;
  if (!cmdsyn__install(p, mkeltype_options)) return CMDSYN_ST_FAILED;
  int rc = option_loop(p, args, [&](int code) -> int {
    switch (code) {
      case OPT_SUPERTYPE:
        cmdsyn__value(p, &args.supertype, MSG_TYPE_REQUIRED);
        return 1;
      case OPT_ATTYPE:
        if (!list_option(p, &args.attypes, &p.vec_cap[1]))
          return -cmdsyn__fail_msg(p, MSG_TYPE_REQUIRED);
        return 1;
      case OPT_MANAGER:
        cmdsyn__value(p, &args.manager, CMDSYN_MSG_STRING_REQUIRED);
        return 1;
      case CMDSYN_OPT_PTIME:
        args.ptime = 1;
        return 1;
      case OPT_MERGETYPE: {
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
      }
      default:
        return 0;
    }
  });
  if (rc) return rc;
  if ((rc = finish(p, &args.scope, args.replace, args.acquire, &args.names))) return rc;
  return cmd_mkeltype(&args);
}

int cmdsyn_mkbrtype(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKBRTYPE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_mkbrtype_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MKBRTYPE_ARGS_REVISION, area);
  args.scope = CMD_TYPE_SCOPE_UNSTATED;
  if (!cmdsyn__install(p, mkbrtype_options)) return CMDSYN_ST_FAILED;
  int rc = option_loop(p, args, [&](int code) -> int {
    if (code != OPT_PBRANCH) return 0;
    args.constraint = 2;
    return 1;
  });
  if (rc) return rc;
  if ((rc = finish(p, &args.scope, args.replace, args.acquire, &args.names))) return rc;
  return cmd_mkbrtype(&args);
}

int cmdsyn_mklbtype(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKLBTYPE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_mklbtype_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MKLBTYPE_ARGS_REVISION, area);
  args.scope = CMD_TYPE_SCOPE_UNSTATED;
  if (!cmdsyn__install(p, mklbtype_options)) return CMDSYN_ST_FAILED;
  int rc = option_loop(p, args, [&](int code) -> int {
    switch (code) {
      case OPT_PBRANCH:
        args.constraint = 2;
        return 1;
      case OPT_SHARED:
        args.shared = 1;
        return 1;
      default:
        return 0;
    }
  });
  if (rc) return rc;
  if ((rc = finish(p, &args.scope, args.replace, args.acquire, &args.names))) return rc;
  return cmd_mklbtype(&args);
}

int cmdsyn_mkattype(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKATTYPE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_mkattype_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MKATTYPE_ARGS_REVISION, area);
  args.scope = CMD_TYPE_SCOPE_UNSTATED;
  if (!cmdsyn__install(p, mkattype_options)) return CMDSYN_ST_FAILED;
  int rc = option_loop(p, args, [&](int code) -> int {
    switch (code) {
      case OPT_VPELEMENT:
        args.value_scope = 1;
        return 1;
      case OPT_VPBRANCH:
        args.value_scope = 2;
        return 1;
      case OPT_VPVERSION:
        args.value_scope = 3;
        return 1;
      case OPT_VTYPE:
        cmdsyn__value(p, &args.vtype, MSG_VTYPE_REQUIRED);
        return 1;
      case OPT_GT:
      case OPT_GE:
        cmdsyn__value(p, &args.low, MSG_VALUE_REQUIRED);
        args.low_exclusive = code == OPT_GT;
        return 1;
      case OPT_LT:
      case OPT_LE:
        cmdsyn__value(p, &args.high, MSG_VALUE_REQUIRED);
        args.high_exclusive = code == OPT_LT;
        return 1;
      case OPT_ENUM:
        if (!list_option(p, &args.enums, &p.vec_cap[1]))
          return -cmdsyn__fail_msg(p, MSG_VALUE_REQUIRED);
        return 1;
      case OPT_DEFAULT:
        cmdsyn__value(p, &args.default_value, MSG_VALUE_REQUIRED);
        return 1;
      case OPT_SHARED:
        args.shared = 1;
        return 1;
      default:
        return 0;
    }
  });
  if (rc) return rc;
  if ((rc = finish(p, &args.scope, args.replace, args.acquire, &args.names))) return rc;
  return cmd_mkattype(&args);
}

int cmdsyn_mkhltype(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKHLTYPE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_mkhltype_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MKHLTYPE_ARGS_REVISION, area);
  args.scope = CMD_TYPE_SCOPE_UNSTATED;
  if (!cmdsyn__install(p, mkhltype_options)) return CMDSYN_ST_FAILED;
  int rc = option_loop(p, args, [&](int code) -> int {
    switch (code) {
      case OPT_FPELEMENT:
        args.from_scope = 1;
        return 1;
      case OPT_FPBRANCH:
        args.from_scope = 2;
        return 1;
      case OPT_FPVERSION:
        args.from_scope = 3;
        return 1;
      case OPT_TPELEMENT:
        args.to_scope = 1;
        return 1;
      case OPT_TPBRANCH:
        args.to_scope = 2;
        return 1;
      case OPT_TPVERSION:
        args.to_scope = 3;
        return 1;
      case OPT_ATTYPE:
        if (!list_option(p, &args.attypes, &p.vec_cap[1]))
          return -cmdsyn__fail_msg(p, MSG_TYPE_REQUIRED);
        return 1;
      case OPT_SHARED:
        args.shared = 1;
        return 1;
      default:
        return 0;
    }
  });
  if (rc) return rc;
  if ((rc = finish(p, &args.scope, args.replace, args.acquire, &args.names))) return rc;
  return cmd_mkhltype(&args);
}

}  // extern "C"

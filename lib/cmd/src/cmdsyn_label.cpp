// cmdsyn_label.cpp - parsers that attach and remove labels and attributes:
// mklabel, rmlabel, mkattr and rmattr.
//
// mklabel and mkattr have a second form, chosen by -config, that works on
// the versions of derived objects' configuration records; -select, -type,
// -ci and -name belong to that form only.
#include "cmdsyn_find_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_meta_args.h"
#include "tbs/log.h"

namespace {

enum {
  OPT_CI = 61,
  OPT_CONFIG = 77,
  OPT_DEFAULT = 102,
  OPT_FILE = 144,
  OPT_FOLLOW = 154,
  OPT_NAME = 240,
  OPT_PNAME = 318,
  OPT_RECURSE = 348,
  OPT_REPLACE = 356,
  OPT_SELECT = 387,
  OPT_SILENT = 395,
  OPT_TYPE = 433,
};

enum {
  USAGE_MKLABEL = 151,
  USAGE_RMLABEL = 152,
  USAGE_MKATTR = 153,
  USAGE_RMATTR = 154,
  MSG_TYPE_REQUIRED = 17,
  MSG_VERSION_PNAME_REQUIRED = 16,
  MSG_DO_REQUIRED = 22,
  MSG_WILDCARD_REQUIRED = 42,
};

const cmdsyn_flag_entry_t mklabel_options[] = {
    {"-rep[lace]", OPT_REPLACE, 0},
    {"-r[ecurse]", OPT_RECURSE, 0},
    {"-fol[low]", OPT_FOLLOW, 0},
    {"-sil[ent]", OPT_SILENT, 0},
    CMDSYN_EXCL_START,
    {"-ver[sion]", CMDSYN_OPT_VERSION, 0},
    {"-con[fig]", OPT_CONFIG, 0},
    CMDSYN_EXCL_END,
    {"-sel[ect]", OPT_SELECT, 0},
    {"-ci", OPT_CI, 0},
    {"-nam[e]", OPT_NAME, 0},
    {"-typ[e]", OPT_TYPE, CLP_FLAG_REPEAT},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t rmlabel_options[] = {
    {"-ver[sion]", CMDSYN_OPT_VERSION, 0},
    {"-r[ecurse]", OPT_RECURSE, 0},
    {"-fol[low]", OPT_FOLLOW, 0},
    {"-sil[ent]", OPT_SILENT, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t mkattr_options[] = {
    {"-rep[lace]", OPT_REPLACE, 0},
    {"-r[ecurse]", OPT_RECURSE, 0},
    {"-def[ault]", OPT_DEFAULT, 0},
    CMDSYN_EXCL_START,
    {"-ver[sion]", CMDSYN_OPT_VERSION, 0},
    {"-con[fig]", OPT_CONFIG, 0},
    CMDSYN_EXCL_END,
    {"-sel[ect]", OPT_SELECT, 0},
    {"-ci", OPT_CI, 0},
    {"-nam[e]", OPT_NAME, 0},
    {"-pna[me]", OPT_PNAME, 0},
    {"-fil[e]", OPT_FILE, 0},
    {"-typ[e]", OPT_TYPE, CLP_FLAG_REPEAT},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t rmattr_options[] = {
    {"-ver[sion]", CMDSYN_OPT_VERSION, 0},
    {"-r[ecurse]", OPT_RECURSE, 0},
    {"-pna[me]", OPT_PNAME, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_effect mklabel_effects[] = {
    CMDSYN_FLAG(OPT_REPLACE, cmd_mklabel_args_t, replace),
    CMDSYN_FLAG(OPT_RECURSE, cmd_mklabel_args_t, recurse),
    CMDSYN_FLAG(OPT_FOLLOW, cmd_mklabel_args_t, follow),
    CMDSYN_FLAG(OPT_SILENT, cmd_mklabel_args_t, silent),
    CMDSYN_VALUE(CMDSYN_OPT_VERSION, cmd_mklabel_args_t, version, CMDSYN_MSG_VERSION_SEL_REQUIRED),
    CMDSYN_VALUE(OPT_SELECT, cmd_mklabel_args_t, select, MSG_WILDCARD_REQUIRED),
    CMDSYN_FLAG(OPT_CI, cmd_mklabel_args_t, ci),
    CMDSYN_VALUE(OPT_NAME, cmd_mklabel_args_t, name, MSG_WILDCARD_REQUIRED),
};

const cmdsyn_effect rmlabel_effects[] = {
    CMDSYN_VALUE(CMDSYN_OPT_VERSION, cmd_rmlabel_args_t, version, CMDSYN_MSG_VERSION_SEL_REQUIRED),
    CMDSYN_FLAG(OPT_RECURSE, cmd_rmlabel_args_t, recurse),
    CMDSYN_FLAG(OPT_FOLLOW, cmd_rmlabel_args_t, follow),
    CMDSYN_FLAG(OPT_SILENT, cmd_rmlabel_args_t, silent),
};

const cmdsyn_effect mkattr_effects[] = {
    CMDSYN_FLAG(OPT_REPLACE, cmd_mkattr_args_t, replace),
    CMDSYN_FLAG(OPT_RECURSE, cmd_mkattr_args_t, recurse),
    CMDSYN_FLAG(OPT_DEFAULT, cmd_mkattr_args_t, use_default),
    CMDSYN_VALUE(CMDSYN_OPT_VERSION, cmd_mkattr_args_t, version, CMDSYN_MSG_VERSION_SEL_REQUIRED),
    CMDSYN_VALUE(OPT_CONFIG, cmd_mkattr_args_t, config, MSG_DO_REQUIRED),
    CMDSYN_VALUE(OPT_SELECT, cmd_mkattr_args_t, select, MSG_WILDCARD_REQUIRED),
    CMDSYN_FLAG(OPT_CI, cmd_mkattr_args_t, ci),
    CMDSYN_VALUE(OPT_NAME, cmd_mkattr_args_t, name, MSG_WILDCARD_REQUIRED),
    CMDSYN_FLAG(OPT_PNAME, cmd_mkattr_args_t, pname),
    CMDSYN_VALUE(OPT_FILE, cmd_mkattr_args_t, value_file, CMDSYN_MSG_PNAME_REQUIRED),
};

const cmdsyn_effect rmattr_effects[] = {
    CMDSYN_VALUE(CMDSYN_OPT_VERSION, cmd_rmattr_args_t, version, CMDSYN_MSG_VERSION_SEL_REQUIRED),
    CMDSYN_FLAG(OPT_RECURSE, cmd_rmattr_args_t, recurse),
    CMDSYN_FLAG(OPT_PNAME, cmd_rmattr_args_t, pname),
};

// "-type": appends the value's letters to the call's 100-byte text.
void type_option(cmdsyn_parse& p, char* buf, char** field) {
  char* value = nullptr;
  if (!cmdsyn__value(p, &value, CMDSYN_MSG_STRING_REQUIRED)) return;
  if (!*field) {
    buf[0] = '\0';
    *field = buf;
  }
  cmdsyn__type_letters(buf, value);
}

// The selection options of the -config form, given without it.
bool selection_given(const char* select, const char* types, int32_t ci, const char* name) {
  return select || types || ci || name;
}

}  // namespace

extern "C" {

int cmdsyn_mklabel(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKLABEL);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_mklabel_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MKLABEL_ARGS_REVISION, area);
  if (!cmdsyn__install(p, mklabel_options)) return CMDSYN_ST_FAILED;
  char types[kCmdsynTypeBuf];
  int rc = cmdsyn__options(p, &args, mklabel_effects, &args.comment, nullptr, [&](int code) {
    switch (code) {
      case OPT_TYPE:
        type_option(p, types, &args.types);
        return 1;
      case OPT_CONFIG:
        // Every word left, options included, is a derived object.
        args.dos.count = 0;
        if (!cmdsyn__operands(p, &args.dos, &p.vec_cap[1])) return -cmdsyn__fail(p);
        if (args.dos.count == 0) return -cmdsyn__fail_msg(p, MSG_DO_REQUIRED);
        return 1;
      default:
        return 0;
    }
  });
  if (rc) return rc;
  if (args.dos.count > 0) {
    args.lbtype = stg_area_strdup(p.area, args.dos.vec[--args.dos.count]);
    if (!args.lbtype) return CMDSYN_ST_FAILED;
    return cmd_mklabel(&args);
  }
  cmdsyn__operand(p, &args.lbtype, MSG_TYPE_REQUIRED);
  if (selection_given(args.select, args.types, args.ci, args.name))
    return cmdsyn__fail_msg(p, CMDSYN_MSG_CONFLICT);
  if ((rc = cmdsyn__required_operands(p, &args.pnames, MSG_VERSION_PNAME_REQUIRED))) return rc;
  return cmd_mklabel(&args);
}

int cmdsyn_rmlabel(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RMLABEL);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_rmlabel_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RMLABEL_ARGS_REVISION, area);
  if (!cmdsyn__install(p, rmlabel_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, rmlabel_effects, &args.comment)) return rc;
  cmdsyn__operand(p, &args.lbtype, MSG_TYPE_REQUIRED);
  if (int rc = cmdsyn__required_operands(p, &args.pnames, CMDSYN_MSG_ELEM_REQUIRED)) return rc;
  return cmd_rmlabel(&args);
}

int cmdsyn_mkattr(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKATTR);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_mkattr_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MKATTR_ARGS_REVISION, area);
  if (!cmdsyn__install(p, mkattr_options)) return CMDSYN_ST_FAILED;
  char types[kCmdsynTypeBuf];
  int rc = cmdsyn__options(p, &args, mkattr_effects, &args.comment, nullptr, [&](int code) {
    if (code != OPT_TYPE) return 0;
    type_option(p, types, &args.types);
    return 1;
  });
  if (rc) return rc;
  cmdsyn__operand(p, &args.attype, MSG_TYPE_REQUIRED);
  if (!args.value_file && !args.use_default)
    cmdsyn__operand(p, &args.value, CMDSYN_MSG_VALUE_REQUIRED);
  if (args.config) {
    if ((rc = cmdsyn__no_more(p))) return rc;
    if (p.error) return cmdsyn__fail(p);
    return cmd_mkattr(&args);
  }
  if (p.error) return cmdsyn__fail(p);
  if (selection_given(args.select, args.types, args.ci, args.name))
    return cmdsyn__fail_msg(p, CMDSYN_MSG_CONFLICT);
  if ((rc = cmdsyn__required_operands(p, &args.pnames, MSG_VERSION_PNAME_REQUIRED))) return rc;
  return cmd_mkattr(&args);
}

int cmdsyn_rmattr(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RMATTR);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_rmattr_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RMATTR_ARGS_REVISION, area);
  if (!cmdsyn__install(p, rmattr_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, rmattr_effects, &args.comment)) return rc;
  cmdsyn__operand(p, &args.attype, MSG_TYPE_REQUIRED);
  if (int rc = cmdsyn__required_operands(p, &args.pnames, CMDSYN_MSG_ELEM_REQUIRED)) return rc;
  return cmd_rmattr(&args);
}

}  // extern "C"

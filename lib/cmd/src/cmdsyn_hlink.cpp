// cmdsyn_hlink.cpp - parsers that create and remove hyperlinks and attach
// and remove triggers: mkhlink, rmhlink, mktrigger and rmtrigger.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_meta_args.h"

namespace {

enum {
  OPT_ACQUIRE = 7,
  OPT_FPNAME = 162,
  OPT_FTEXT = 163,
  OPT_NATTACH = 248,
  OPT_NINHERIT = 258,
  OPT_RECURSE = 348,
  OPT_TPNAME = 429,
  OPT_TTEXT = 434,
  OPT_UNIDIR = 438,
};

enum {
  USAGE_MKHLINK = 155,
  USAGE_RMHLINK = 156,
  USAGE_MKTRIGGER = 157,
  USAGE_RMTRIGGER = 158,
  MSG_HLINK_REQUIRED = 8,
  MSG_TYPE_REQUIRED = 17,
};

const cmdsyn_flag_entry_t mkhlink_options[] = {
    {"-uni[dir]", OPT_UNIDIR, 0}, {"-tte[xt]", OPT_TTEXT, 0},
    {"-fte[xt]", OPT_FTEXT, 0},   {"-tpn[ame]", OPT_TPNAME, 0},
    {"-fpn[ame]", OPT_FPNAME, 0}, {"-acq[uire]", OPT_ACQUIRE, 0},
    CMDSYN_COMMENT_ROWS,          CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t rmhlink_options[] = {
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t mktrigger_options[] = {
    {"-r[ecurse]", OPT_RECURSE, 0},
    CMDSYN_EXCL_START,
    {"-nin[herit]", OPT_NINHERIT, 0},
    {"-nat[tach]", OPT_NATTACH, 0},
    CMDSYN_EXCL_END,
    {"-f[orce]", CMDSYN_OPT_FORCE, 0},
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t rmtrigger_options[] = {
    {"-r[ecurse]", OPT_RECURSE, 0},
    CMDSYN_EXCL_START,
    {"-nin[herit]", OPT_NINHERIT, 0},
    {"-nat[tach]", OPT_NATTACH, 0},
    CMDSYN_EXCL_END,
    CMDSYN_COMMENT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_effect mkhlink_effects[] = {
    CMDSYN_FLAG(OPT_UNIDIR, cmd_mkhlink_args_t, unidir),
    CMDSYN_VALUE(OPT_TTEXT, cmd_mkhlink_args_t, to_text, CMDSYN_MSG_STRING_REQUIRED),
    CMDSYN_VALUE(OPT_FTEXT, cmd_mkhlink_args_t, from_text, CMDSYN_MSG_STRING_REQUIRED),
    CMDSYN_FLAG(OPT_TPNAME, cmd_mkhlink_args_t, tpname),
    CMDSYN_FLAG(OPT_FPNAME, cmd_mkhlink_args_t, fpname),
    CMDSYN_FLAG(OPT_ACQUIRE, cmd_mkhlink_args_t, acquire),
};

const cmdsyn_effect mktrigger_effects[] = {
    CMDSYN_FLAG(OPT_RECURSE, cmd_mktrigger_args_t, recurse),
    CMDSYN_FLAG(OPT_NINHERIT, cmd_mktrigger_args_t, ninherit),
    CMDSYN_FLAG(OPT_NATTACH, cmd_mktrigger_args_t, nattach),
    CMDSYN_FLAG(CMDSYN_OPT_FORCE, cmd_mktrigger_args_t, force),
};

const cmdsyn_effect rmtrigger_effects[] = {
    CMDSYN_FLAG(OPT_RECURSE, cmd_rmtrigger_args_t, recurse),
    CMDSYN_FLAG(OPT_NINHERIT, cmd_rmtrigger_args_t, ninherit),
    CMDSYN_FLAG(OPT_NATTACH, cmd_rmtrigger_args_t, nattach),
};

// mktrigger and rmtrigger: the trigger type, then at least one object.
template <typename Args, size_t N>
int trigger(clp_hdl_t* hdl, stg_area_t area, unsigned help, int usage, int32_t revision,
            const cmdsyn_flag_entry_t* table, const cmdsyn_effect (&effects)[N],
            int (*command)(Args*)) {
  cmdsyn_parse p(hdl, area, usage);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  Args args;
  cmdsyn__args_init(p, &args, sizeof args, revision, area);
  if (!cmdsyn__install(p, table)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, effects, &args.comment)) return rc;
  cmdsyn__operand(p, &args.trtype, MSG_TYPE_REQUIRED);
  if (int rc = cmdsyn__required_operands(p, &args.objects, CMDSYN_MSG_ELEM_REQUIRED)) return rc;
  return command(&args);
}

}  // namespace

extern "C" {

int cmdsyn_mkhlink(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKHLINK);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_mkhlink_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MKHLINK_ARGS_REVISION, area);
  if (!cmdsyn__install(p, mkhlink_options)) return CMDSYN_ST_FAILED;
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, mkhlink_effects, &args.comment)) return rc;
  cmdsyn__operand(p, &args.hltype, MSG_TYPE_REQUIRED);
  cmdsyn__operand(p, &args.from, CMDSYN_MSG_PNAME_REQUIRED);
  args.to = cmdsyn__next_arg(p);
  if (int rc = cmdsyn__no_more(p)) return rc;
  if (p.error) return cmdsyn__fail(p);
  return cmd_mkhlink(&args);
}

int cmdsyn_rmhlink(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RMHLINK);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_rmhlink_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RMHLINK_ARGS_REVISION, area);
  if (!cmdsyn__install(p, rmhlink_options)) return CMDSYN_ST_FAILED;
  if (int rc = cmdsyn__options(p, &args, cmdsyn_no_effects, &args.comment)) return rc;
  if (int rc = cmdsyn__required_operands(p, &args.hlinks, MSG_HLINK_REQUIRED)) return rc;
  return cmd_rmhlink(&args);
}

int cmdsyn_mktrigger(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  return trigger(hdl, area, help, USAGE_MKTRIGGER, CMD_MKTRIGGER_ARGS_REVISION, mktrigger_options,
                 mktrigger_effects, cmd_mktrigger);
}

int cmdsyn_rmtrigger(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  return trigger(hdl, area, help, USAGE_RMTRIGGER, CMD_RMTRIGGER_ARGS_REVISION, rmtrigger_options,
                 rmtrigger_effects, cmd_rmtrigger);
}

}  // extern "C"

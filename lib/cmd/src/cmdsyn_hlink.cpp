// cmdsyn_hlink.cpp - parsers that create and remove hyperlinks and attach
// and remove triggers: mkhlink, rmhlink, mktrigger and rmtrigger.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_meta_args.h"

namespace {

enum {
  USAGE_MKHLINK = 155,
  USAGE_RMHLINK = 156,
  USAGE_MKTRIGGER = 157,
  USAGE_RMTRIGGER = 158,
  MSG_HLINK_REQUIRED = 8,
  MSG_TYPE_REQUIRED = 17,
};

using MH = cmd_mkhlink_args_t;
constexpr auto mkhlink_options = cmdsyn__table({
    CMDSYN_FLAG("-uni[dir]", MH, unidir),
    CMDSYN_VALUE("-tte[xt]", MH, to_text, CMDSYN_MSG_STRING_REQUIRED),
    CMDSYN_VALUE("-fte[xt]", MH, from_text, CMDSYN_MSG_STRING_REQUIRED),
    CMDSYN_FLAG("-tpn[ame]", MH, tpname),
    CMDSYN_FLAG("-fpn[ame]", MH, fpname),
    CMDSYN_FLAG("-acq[uire]", MH, acquire),
    CMDSYN_COMMENT_ROWS(MH, comment),
});

constexpr auto rmhlink_options = cmdsyn__table({
    CMDSYN_COMMENT_ROWS(cmd_rmhlink_args_t, comment),
});

#define TRIGGER_ROWS(type)                                                                  \
  CMDSYN_FLAG("-r[ecurse]", type, recurse), CMDSYN_EXCL_START,                              \
      CMDSYN_FLAG("-nin[herit]", type, ninherit), CMDSYN_FLAG("-nat[tach]", type, nattach), \
      CMDSYN_EXCL_END

using MT = cmd_mktrigger_args_t;
constexpr auto mktrigger_options = cmdsyn__table({
    TRIGGER_ROWS(MT),
    CMDSYN_FLAG("-f[orce]", MT, force),
    CMDSYN_COMMENT_ROWS(MT, comment),
});

using RT = cmd_rmtrigger_args_t;
constexpr auto rmtrigger_options = cmdsyn__table({
    TRIGGER_ROWS(RT),
    CMDSYN_COMMENT_ROWS(RT, comment),
});

// mktrigger and rmtrigger: the trigger type, then at least one object.
template <typename Args>
int trigger(clp_hdl_t* hdl, stg_area_t area, unsigned help, int usage, int32_t revision,
            cmdsyn_rows table, int (*command)(Args*)) {
  cmdsyn_parse p(hdl, area, usage);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  Args args;
  cmdsyn__args_init(p, &args, sizeof args, revision, area);
  if (int rc = cmdsyn__options(p, &args, table)) return rc;
  cmdsyn__operand(p, &args.trtype, MSG_TYPE_REQUIRED);
  if (int rc = cmdsyn__required_operands(p, &args.objects, CMDSYN_MSG_ELEM_REQUIRED)) return rc;
  return command(&args);
}

}  // namespace

extern "C" {

int cmdsyn_mkhlink(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKHLINK);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  MH args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MKHLINK_ARGS_REVISION, area);
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, mkhlink_options)) return rc;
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
  if (int rc = cmdsyn__options(p, &args, rmhlink_options)) return rc;
  if (int rc = cmdsyn__required_operands(p, &args.hlinks, MSG_HLINK_REQUIRED)) return rc;
  return cmd_rmhlink(&args);
}

int cmdsyn_mktrigger(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  return trigger(hdl, area, help, USAGE_MKTRIGGER, CMD_MKTRIGGER_ARGS_REVISION, mktrigger_options,
                 cmd_mktrigger);
}

int cmdsyn_rmtrigger(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  return trigger(hdl, area, help, USAGE_RMTRIGGER, CMD_RMTRIGGER_ARGS_REVISION, rmtrigger_options,
                 cmd_rmtrigger);
}

}  // extern "C"

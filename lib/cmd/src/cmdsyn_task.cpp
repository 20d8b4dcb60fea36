// cmdsyn_task.cpp - parsers of the change-management integration
// commands: settask, chtask, lstask, lsprovider, mkcmprovider and
// rmprovider.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_meta_args.h"
#include "tbs/log.h"

namespace {

enum {
  OPT_ADD_TASKS = 16,
  OPT_BRTYPE = 48,
  OPT_CONTEXT = 78,
  OPT_CONNECTION = 85,
  OPT_CVIEW = 92,
  OPT_DATA = 96,
  OPT_DESCRIPTION = 108,
  OPT_ENABLE = 127,
  OPT_FIND = 145,
  OPT_NONE = 263,
  OPT_OPTIONS = 292,
  OPT_PROVIDER = 307,
  OPT_REPLICA = 309,
  OPT_PNAME = 318,
  OPT_REMOVE_TASKS = 354,
  OPT_REPLACE = 356,
  OPT_STREAM = 410,
  OPT_TYPE = 433,
};

enum {
  USAGE_SETTASK = 423,
  USAGE_CHTASK = 424,
  USAGE_LSPROVIDER = 428,
  USAGE_MKCMPROVIDER = 434,
  USAGE_RMPROVIDER = 438,
  USAGE_LSTASK = 439,
  MSG_VIEW_TAG_REQUIRED = 10,
  MSG_VERSION_PNAME_REQUIRED = 16,
  MSG_BRANCH_NAME_REQUIRED = 28,
  MSG_REPLICA_REQUIRED = 82,
  MSG_VOB_REQUIRED = 83,
  MSG_STREAM_SEL_REQUIRED = 263,
  MSG_TASK_REQUIRED = 426,
  MSG_ADD_OR_REMOVE = 427,
  MSG_DESCRIPTION_REQUIRED = 429,
  MSG_PROVIDER_REQUIRED = 430,
  MSG_PROVIDER_TYPE_REQUIRED = 431,
  MSG_PROVIDER_VERSION_REQUIRED = 432,
  MSG_CONNECTION_REQUIRED = 433,
  MSG_DATA_FILE_REQUIRED = 435,
  MSG_DATA_ALONE = 436,
  MSG_CONTEXT_REQUIRED = 437,
  MSG_BRTYPE_REQUIRED = 441,
  MSG_FIND_NEEDS = 442,
  MSG_OPTIONS_REQUIRED = 443,
  MSG_STREAM_REQUIRED = 446,
};

const cmdsyn_flag_entry_t settask_options[] = {
    {"-vie[w]", CMDSYN_OPT_VIEW, 0},
    {"-add[_tasks]", OPT_ADD_TASKS, 0},
    {"-rem[ove_tasks]", OPT_REMOVE_TASKS, 0},
    {"-fin[d]", OPT_FIND, 0},
    {"-pro[vider]", OPT_PROVIDER, 0},
    CMDSYN_EXCL_START,
    {"-pna[me]", OPT_PNAME, 0},
    {"-brt[ype]", OPT_BRTYPE, 0},
    CMDSYN_EXCL_END,
    {"-none", OPT_NONE, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t chtask_options[] = {
    {"-vie[w]", CMDSYN_OPT_VIEW, 0},
    {"-rem[ove_tasks]", OPT_REMOVE_TASKS, 0},
    {"-add[_tasks]", OPT_ADD_TASKS, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t lstask_options[] = {
    CMDSYN_EXCL_START, {"-vie[w]", CMDSYN_OPT_VIEW, 0}, {"-cvi[ew]", OPT_CVIEW, 0}, CMDSYN_EXCL_END,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t lsprovider_options[] = {
    {"-pna[me]", OPT_PNAME, 0},
    {"-vob", CMDSYN_OPT_VOB, 0},
    {"-rep[lica]", OPT_REPLICA, 0},
    {"-brt[ype]", OPT_BRTYPE, 0},
    CMDSYN_EXCL_START,
    {"-l[ong]", CMDSYN_OPT_LONG, 0},
    {"-s[hort]", CMDSYN_OPT_SHORT, 0},
    CMDSYN_EXCL_END,
    {"-str[eam]", OPT_STREAM, 0},
    CMDSYN_END_ROW,
};

#define PROVIDER_OBJECT_ROWS                                                      \
  CMDSYN_EXCL_START, {"-vob", CMDSYN_OPT_VOB, 0}, {"-rep[lica]", OPT_REPLICA, 0}, \
      {"-brt[ype]", OPT_BRTYPE, 0}, {"-str[eam]", OPT_STREAM, 0}, CMDSYN_EXCL_END

const cmdsyn_flag_entry_t mkcmprovider_options[] = {
    PROVIDER_OBJECT_ROWS,
    {"-rep[lace]", OPT_REPLACE, 0},
    {"-enable", OPT_ENABLE, 0},
    {"-opt[ions]", OPT_OPTIONS, 0},
    {"-typ[e]", OPT_TYPE, 0},
    {"-ver[sion]", CMDSYN_OPT_VERSION, 0},
    {"-des[cription]", OPT_DESCRIPTION, 0},
    CMDSYN_EXCL_START,
    {"-con[nection]", OPT_CONNECTION, 0},
    {"-context", OPT_CONTEXT, 0},
    {"-dat[a]", OPT_DATA, 0},
    CMDSYN_EXCL_END,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t rmprovider_options[] = {
    PROVIDER_OBJECT_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_effect settask_effects[] = {
    CMDSYN_VALUE(CMDSYN_OPT_VIEW, cmd_settask_args_t, view, MSG_VIEW_TAG_REQUIRED),
    CMDSYN_FLAG(OPT_FIND, cmd_settask_args_t, find),
    CMDSYN_VALUE(OPT_PROVIDER, cmd_settask_args_t, provider, MSG_PROVIDER_REQUIRED),
    CMDSYN_VALUE(OPT_PNAME, cmd_settask_args_t, pname, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_VALUE(OPT_BRTYPE, cmd_settask_args_t, brtype, MSG_BRTYPE_REQUIRED),
    CMDSYN_FLAG(OPT_NONE, cmd_settask_args_t, none),
};

const cmdsyn_effect chtask_effects[] = {
    CMDSYN_VALUE(CMDSYN_OPT_VIEW, cmd_chtask_args_t, view, MSG_VIEW_TAG_REQUIRED),
};

const cmdsyn_effect lstask_effects[] = {
    CMDSYN_VALUE(CMDSYN_OPT_VIEW, cmd_lstask_args_t, view, MSG_VIEW_TAG_REQUIRED),
    CMDSYN_FLAG(OPT_CVIEW, cmd_lstask_args_t, cview),
};

const cmdsyn_effect mkcmprovider_effects[] = {
    CMDSYN_FLAG(OPT_REPLACE, cmd_mkcmprovider_args_t, replace),
    CMDSYN_VALUE(OPT_TYPE, cmd_mkcmprovider_args_t, type, MSG_PROVIDER_TYPE_REQUIRED),
    CMDSYN_VALUE(CMDSYN_OPT_VERSION, cmd_mkcmprovider_args_t, version,
                 MSG_PROVIDER_VERSION_REQUIRED),
    CMDSYN_VALUE(OPT_DESCRIPTION, cmd_mkcmprovider_args_t, description, MSG_DESCRIPTION_REQUIRED),
    CMDSYN_VALUE(OPT_DATA, cmd_mkcmprovider_args_t, data, MSG_DATA_FILE_REQUIRED),
};

// "-vob", "-replica", "-brtype", "-stream" of the provider commands: the
// object selector and its kind.  False when `code` is none of them.
bool provider_object(cmdsyn_parse& p, int code, char** object, int32_t* kind) {
  int missing;
  switch (code) {
    case CMDSYN_OPT_VOB:
      *kind = CMD_PROVIDER_VOB, missing = MSG_VOB_REQUIRED;
      break;
    case OPT_REPLICA:
      *kind = CMD_PROVIDER_REPLICA, missing = MSG_REPLICA_REQUIRED;
      break;
    case OPT_BRTYPE:
      *kind = CMD_PROVIDER_BRTYPE, missing = MSG_BRANCH_NAME_REQUIRED;
      break;
    case OPT_STREAM:
      *kind = CMD_PROVIDER_STREAM, missing = MSG_STREAM_SEL_REQUIRED;
      break;
    default:
      return false;
  }
  cmdsyn__value(p, object, missing);
  return true;
}

// A list option inside an option loop: 1, or the negated failure status.
int list(cmdsyn_parse& p, cmd_str_vec_t* vec, int cap, int missing) {
  int failed = cmdsyn__list(p, vec, cap, missing);
  return failed ? -failed : 1;
}

// The provider name, then nothing more (mkcmprovider and rmprovider).
int provider_name(cmdsyn_parse& p, char** name) {
  cmdsyn__operand(p, name, MSG_PROVIDER_REQUIRED);
  return cmdsyn__no_more(p);
}

}  // namespace

extern "C" {

int cmdsyn_settask(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_SETTASK);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_settask_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_SETTASK_ARGS_REVISION, area);
  if (!cmdsyn__install(p, settask_options)) return CMDSYN_ST_FAILED;
  int rc = cmdsyn__options(p, &args, settask_effects, nullptr, nullptr, [&](int code) {
    switch (code) {
      case OPT_ADD_TASKS:
        return list(p, &args.add_tasks, 1, MSG_TASK_REQUIRED);
      case OPT_REMOVE_TASKS:
        return list(p, &args.remove_tasks, 2, MSG_TASK_REQUIRED);
      default:
        return 0;
    }
  });
  if (rc) return rc;
  bool task_lists = args.add_tasks.count || args.remove_tasks.count;
  if (args.find) {
    if (args.view || task_lists) return cmdsyn__fail_msg(p, CMDSYN_MSG_CONFLICT);
    if (!args.pname && !args.brtype) return cmdsyn__fail_msg(p, MSG_FIND_NEEDS);
    return cmd_settask(&args);
  }
  if (args.pname || args.brtype) return cmdsyn__fail_msg(p, CMDSYN_MSG_CONFLICT);
  // With task lists or -none the operands are never read.
  if (!task_lists && !args.none && !(args.task = cmdsyn__next_arg(p)))
    return cmdsyn__fail_msg(p, MSG_TASK_REQUIRED);
  return cmd_settask(&args);
}

int cmdsyn_chtask(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_CHTASK);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_chtask_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_CHTASK_ARGS_REVISION, area);
  if (!cmdsyn__install(p, chtask_options)) return CMDSYN_ST_FAILED;
  p.defer_error = true;
  int rc = cmdsyn__options(p, &args, chtask_effects, nullptr, nullptr, [&](int code) {
    switch (code) {
      case OPT_ADD_TASKS:
        return list(p, &args.add_tasks, 1, MSG_TASK_REQUIRED);
      case OPT_REMOVE_TASKS:
        return list(p, &args.remove_tasks, 2, MSG_TASK_REQUIRED);
      default:
        return 0;
    }
  });
  if (rc) return rc;
  if ((rc = cmdsyn__required_operands(p, &args.pnames, MSG_VERSION_PNAME_REQUIRED))) return rc;
  if (!args.add_tasks.count && !args.remove_tasks.count)
    return cmdsyn__fail_msg(p, MSG_ADD_OR_REMOVE);
  if (p.error) return cmdsyn__fail(p);
  return cmd_chtask(&args);
}

int cmdsyn_lstask(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_LSTASK);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_lstask_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LSTASK_ARGS_REVISION, area);
  if (!cmdsyn__install(p, lstask_options)) return CMDSYN_ST_FAILED;
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, lstask_effects)) return rc;
  if (!args.cview && !args.view) return cmdsyn__fail_msg(p, MSG_VIEW_TAG_REQUIRED);
  if (p.error) return cmdsyn__fail(p);
  return cmd_lstask(&args);
}

int cmdsyn_lsprovider(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_LSPROVIDER);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_lsprovider_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LSPROVIDER_ARGS_REVISION, area);
  if (!cmdsyn__install(p, lsprovider_options)) return CMDSYN_ST_FAILED;
  int rc = cmdsyn__options(p, &args, cmdsyn_no_effects, nullptr, &args.format, [&](int code) {
    switch (code) {
      case CMDSYN_OPT_VOB:
        return list(p, &args.vobs, 1, MSG_VOB_REQUIRED);
      case OPT_REPLICA:
        return list(p, &args.replicas, 2, MSG_REPLICA_REQUIRED);
      case OPT_PNAME:
        return list(p, &args.pnames, 3, CMDSYN_MSG_PNAME_REQUIRED);
      case OPT_BRTYPE:
        return list(p, &args.brtypes, 4, MSG_BRTYPE_REQUIRED);
      case OPT_STREAM:
        return list(p, &args.streams, 5, MSG_STREAM_REQUIRED);
      default:
        return 0;
    }
  });
  if (rc) return rc;
  if (!cmdsyn__operands(p, &args.names, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (!args.vobs.count && !args.replicas.count && !args.pnames.count && !args.brtypes.count &&
      !args.streams.count)
    return cmdsyn__fail(p);
  return cmd_lsprovider(&args);
}

int cmdsyn_mkcmprovider(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKCMPROVIDER);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_mkcmprovider_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MKCMPROVIDER_ARGS_REVISION, area);
  if (!cmdsyn__install(p, mkcmprovider_options)) return CMDSYN_ST_FAILED;
  p.defer_error = true;
  bool connection = false, context = false;
  int rc = cmdsyn__options(p, &args, mkcmprovider_effects, nullptr, nullptr, [&](int code) {
    if (provider_object(p, code, &args.object, &args.kind)) return 1;
    switch (code) {
      case OPT_CONNECTION:
        connection = true;
        return list(p, &args.details, 1, MSG_CONNECTION_REQUIRED);
      case OPT_CONTEXT:
        context = true;
        return list(p, &args.details, 1, MSG_CONTEXT_REQUIRED);
      case OPT_OPTIONS:
        return list(p, &args.options, 2, MSG_OPTIONS_REQUIRED);
      case OPT_ENABLE:
        // Without its value the usage itself is the error message.
        if (!(args.enable = cmdsyn__next_arg(p))) {
          imsg_print(IMSG_ERROR, p.cat, p.usage);
          p.error = true;
        }
        return 1;
      default:
        return 0;
    }
  });
  if (rc) return rc;
  const bool data = args.data != nullptr;
  if ((rc = provider_name(p, &args.name))) return rc;
  if (p.error || !args.kind) return cmdsyn__fail(p);
  bool vob_like = args.kind == CMD_PROVIDER_VOB || args.kind == CMD_PROVIDER_REPLICA;
  if (vob_like && !data) {
    if (context || args.options.count) return cmdsyn__fail(p);
    if (!args.replace) {
      if (!args.type) return cmdsyn__fail_msg(p, MSG_PROVIDER_TYPE_REQUIRED);
      if (!args.description) return cmdsyn__fail_msg(p, MSG_DESCRIPTION_REQUIRED);
      if (!args.version) return cmdsyn__fail_msg(p, MSG_PROVIDER_VERSION_REQUIRED);
    }
  } else if (!vob_like) {
    if (args.type || args.description || connection || args.version) return cmdsyn__fail(p);
  } else if (args.type || args.description || connection || context || args.version) {
    imsg_print(IMSG_ERROR, _cmdsyn_cmd_msg_table_adr(), MSG_DATA_ALONE);
    p.error = true;
  }
  if (args.kind == CMD_PROVIDER_STREAM && !args.replace && !args.enable) return cmdsyn__fail(p);
  if (p.error) return cmdsyn__fail(p);
  return cmd_mkcmprovider(&args);
}

int cmdsyn_rmprovider(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RMPROVIDER);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_rmprovider_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RMPROVIDER_ARGS_REVISION, area);
  if (!cmdsyn__install(p, rmprovider_options)) return CMDSYN_ST_FAILED;
  p.defer_error = true;
  int rc = cmdsyn__options(p, &args, cmdsyn_no_effects, nullptr, nullptr, [&](int code) {
    return provider_object(p, code, &args.object, &args.kind) ? 1 : 0;
  });
  if (rc) return rc;
  if ((rc = provider_name(p, &args.name))) return rc;
  if (p.error || !args.kind) return cmdsyn__fail(p);
  return cmd_rmprovider(&args);
}

}  // extern "C"

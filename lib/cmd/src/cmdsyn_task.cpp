// cmdsyn_task.cpp - parsers of the change-management integration
// commands: settask, chtask, lstask, lsprovider, mkcmprovider and
// rmprovider.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_meta_args.h"
#include "tbs/log.h"

namespace {

enum { OPT_ENABLE = 127 };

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

#define TASK_LIST(name, type, field, slot) \
  CMDSYN_LIST(name, type, field, slot, 0, MSG_TASK_REQUIRED)

using ST = cmd_settask_args_t;
constexpr auto settask_options = cmdsyn__table({
    CMDSYN_VALUE("-vie[w]", ST, view, MSG_VIEW_TAG_REQUIRED),
    TASK_LIST("-add[_tasks]", ST, add_tasks, 1),
    TASK_LIST("-rem[ove_tasks]", ST, remove_tasks, 2),
    CMDSYN_FLAG("-fin[d]", ST, find),
    CMDSYN_VALUE("-pro[vider]", ST, provider, MSG_PROVIDER_REQUIRED),
    CMDSYN_EXCL_START,
    CMDSYN_VALUE("-pna[me]", ST, pname, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_VALUE("-brt[ype]", ST, brtype, MSG_BRTYPE_REQUIRED),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-none", ST, none),
});

using CT = cmd_chtask_args_t;
constexpr auto chtask_options = cmdsyn__table({
    CMDSYN_VALUE("-vie[w]", CT, view, MSG_VIEW_TAG_REQUIRED),
    TASK_LIST("-rem[ove_tasks]", CT, remove_tasks, 2),
    TASK_LIST("-add[_tasks]", CT, add_tasks, 1),
});

using LT = cmd_lstask_args_t;
constexpr auto lstask_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_VALUE("-vie[w]", LT, view, MSG_VIEW_TAG_REQUIRED),
    CMDSYN_FLAG("-cvi[ew]", LT, cview),
    CMDSYN_EXCL_END,
});

using LP = cmd_lsprovider_args_t;
constexpr auto lsprovider_options = cmdsyn__table({
    CMDSYN_LIST("-pna[me]", LP, pnames, 3, 0, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_LIST("-vob", LP, vobs, 1, 0, MSG_VOB_REQUIRED),
    CMDSYN_LIST("-rep[lica]", LP, replicas, 2, 0, MSG_REPLICA_REQUIRED),
    CMDSYN_LIST("-brt[ype]", LP, brtypes, 4, 0, MSG_BRTYPE_REQUIRED),
    CMDSYN_EXCL_START,
    CMDSYN_LONG(LP, format),
    CMDSYN_SHORT(LP, format),
    CMDSYN_EXCL_END,
    CMDSYN_LIST("-str[eam]", LP, streams, 5, 0, MSG_STREAM_REQUIRED),
});

// "-vob", "-replica", "-brtype", "-stream" of the provider commands: the
// object selector and its kind.
#define PROVIDER_OBJECT_ROWS(type)                                      \
  CMDSYN_EXCL_START,                                                    \
      CMDSYN_VALUE("-vob", type, object, MSG_VOB_REQUIRED)              \
          .also(offsetof(type, kind), CMD_PROVIDER_VOB),                \
      CMDSYN_VALUE("-rep[lica]", type, object, MSG_REPLICA_REQUIRED)    \
          .also(offsetof(type, kind), CMD_PROVIDER_REPLICA),            \
      CMDSYN_VALUE("-brt[ype]", type, object, MSG_BRANCH_NAME_REQUIRED) \
          .also(offsetof(type, kind), CMD_PROVIDER_BRTYPE),             \
      CMDSYN_VALUE("-str[eam]", type, object, MSG_STREAM_SEL_REQUIRED)  \
          .also(offsetof(type, kind), CMD_PROVIDER_STREAM),             \
      CMDSYN_EXCL_END

// mkcmprovider's marks: which of the detail forms was given.
enum { MARK_CONNECTION = 1, MARK_CONTEXT = 2 };

using MP = cmd_mkcmprovider_args_t;
constexpr auto mkcmprovider_options = cmdsyn__table({
    PROVIDER_OBJECT_ROWS(MP),
    CMDSYN_FLAG("-rep[lace]", MP, replace),
    CMDSYN_CALL("-enable", OPT_ENABLE),
    CMDSYN_LIST("-opt[ions]", MP, options, 2, 0, MSG_OPTIONS_REQUIRED),
    CMDSYN_VALUE("-typ[e]", MP, type, MSG_PROVIDER_TYPE_REQUIRED),
    CMDSYN_VALUE("-ver[sion]", MP, version, MSG_PROVIDER_VERSION_REQUIRED),
    CMDSYN_VALUE("-des[cription]", MP, description, MSG_DESCRIPTION_REQUIRED),
    CMDSYN_EXCL_START,
    CMDSYN_LIST("-con[nection]", MP, details, 1, 0, MSG_CONNECTION_REQUIRED).mark(MARK_CONNECTION),
    CMDSYN_LIST("-context", MP, details, 1, 0, MSG_CONTEXT_REQUIRED).mark(MARK_CONTEXT),
    CMDSYN_VALUE("-dat[a]", MP, data, MSG_DATA_FILE_REQUIRED),
    CMDSYN_EXCL_END,
});

constexpr auto rmprovider_options = cmdsyn__table({
    PROVIDER_OBJECT_ROWS(cmd_rmprovider_args_t),
});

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
  ST args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_SETTASK_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, settask_options)) return rc;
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
  CT args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_CHTASK_ARGS_REVISION, area);
  p.defer_error = true;
  int rc = cmdsyn__options(p, &args, chtask_options);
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
  LT args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LSTASK_ARGS_REVISION, area);
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, lstask_options)) return rc;
  if (!args.cview && !args.view) return cmdsyn__fail_msg(p, MSG_VIEW_TAG_REQUIRED);
  if (p.error) return cmdsyn__fail(p);
  return cmd_lstask(&args);
}

int cmdsyn_lsprovider(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_LSPROVIDER);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  LP args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LSPROVIDER_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, lsprovider_options)) return rc;
  if (!cmdsyn__operands(p, &args.names, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (!args.vobs.count && !args.replicas.count && !args.pnames.count && !args.brtypes.count &&
      !args.streams.count)
    return cmdsyn__fail(p);
  return cmd_lsprovider(&args);
}

int cmdsyn_mkcmprovider(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MKCMPROVIDER);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  MP args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MKCMPROVIDER_ARGS_REVISION, area);
  p.defer_error = true;
  int rc = cmdsyn__options(p, &args, mkcmprovider_options, [&](int code) {
    if (code != OPT_ENABLE) return 0;
    // Without its value the usage itself is the error message.
    if (!(args.enable = cmdsyn__next_arg(p))) {
      imsg_print(IMSG_ERROR, p.cat, p.usage);
      p.error = true;
    }
    return 1;
  });
  if (rc) return rc;
  const bool connection = p.marks & MARK_CONNECTION, context = p.marks & MARK_CONTEXT;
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
  p.defer_error = true;
  int rc = cmdsyn__options(p, &args, rmprovider_options);
  if (rc) return rc;
  if ((rc = provider_name(p, &args.name))) return rc;
  if (p.error || !args.kind) return cmdsyn__fail(p);
  return cmd_rmprovider(&args);
}

}  // extern "C"

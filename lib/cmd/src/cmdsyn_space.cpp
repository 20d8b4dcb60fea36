// cmdsyn_space.cpp - parsers of relocate, space, dospace and getlog.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_admin_args.h"
#include "tbs/edition.h"
#include "tbs/log.h"
#include "xdr2/rgy.h"

#include <climits>
#include <cstring>

namespace {

enum {
  OPT_AROUND = 32,
  OPT_FILE = 144,
  OPT_LAST = 202,
  OPT_REFERENCES = 350,
  OPT_SINCE = 396,
};

enum {
  USAGE_SPACE = 176,
  USAGE_GETLOG = 177,
  USAGE_RELOCATE = 225,
  USAGE_DOSPACE = 226,
  USAGE_SPACE_ELTV = 319,
  USAGE_GETLOG_ELTV = 338,
  MSG_VIEW_TAG_REQUIRED = 10,
  MSG_DATE_REQUIRED = 18,
  MSG_INTEGER_MISSING = 19,
  MSG_HOST_REQUIRED = 31,
  MSG_POOL_REQUIRED = 34,
  MSG_REGION_REQUIRED = 50,
  MSG_VOB_TAG_REQUIRED = 51,
  MSG_VOB_PNAME_REQUIRED = 66,
  MSG_LOG_NAMES_REQUIRED = 68,
  MSG_LINES_POSITIVE = 85,
  MSG_WINDOW_POSITIVE = 86,
  MSG_REFERENCES_REQUIRED = 227,
  MSG_SIZE_REQUIRED = 248,
  MSG_REFERENCES_VALUES = 297,
  ELTV_HOST_SIZE = 64,
};

using RL = cmd_relocate_args_t;
constexpr auto relocate_options = cmdsyn__table({
    CMDSYN_FLAG("-qal[l]", RL, qall),
    CMDSYN_VALUE("-log", RL, log, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_FLAG("-upd[ate]", RL, update),
    CMDSYN_FLAG("-f[orce]", RL, force),
});

// -file is read by the parsers' hooks: its number goes to a 64-bit field.
using S = cmd_space_args_t;
#define SPACE_KIND_ROWS                                                                           \
  CMDSYN_EXCL_START, CMDSYN_SET("-d[irectory]", S, kind, CMD_SPACE_DIRECTORY),                    \
      CMDSYN_SET("-vie[w]", S, kind, CMD_SPACE_VIEW), CMDSYN_SET("-vob", S, kind, CMD_SPACE_VOB), \
      CMDSYN_EXCL_END, CMDSYN_EXCL_START, CMDSYN_FLAG("-gen[erate]", S, generate),                \
      CMDSYN_FLAG("-upd[ate]", S, update), CMDSYN_EXCL_END,                                       \
      CMDSYN_INT("-scr[ub]", S, scrub, MSG_INTEGER_MISSING)
#define SPACE_TAIL_ROWS CMDSYN_CALL("-fil[e]", OPT_FILE), CMDSYN_FLAG("-dat[a]", S, data)

constexpr auto space_options = cmdsyn__table({
    CMDSYN_FLAG("-avo[bs]", S, avobs),
    CMDSYN_FLAG("-a[ll]", S, all),
    CMDSYN_VALUE("-hos[t]", S, host, MSG_HOST_REQUIRED),
    SPACE_KIND_ROWS,
    CMDSYN_VALUE("-reg[ion]", S, region, MSG_REGION_REQUIRED),
    SPACE_TAIL_ROWS,
});

constexpr auto space_eltv_options = cmdsyn__table({
    CMDSYN_FLAG("-avo[bs]", S, avobs),
    CMDSYN_FLAG("-a[ll]", S, all),
    SPACE_KIND_ROWS,
    SPACE_TAIL_ROWS,
});

using D = cmd_dospace_args_t;
constexpr auto dospace_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-gen[erate]", D, generate),
    CMDSYN_FLAG("-upd[ate]", D, update),
    CMDSYN_EXCL_END,
    CMDSYN_INT("-scr[ub]", D, scrub, MSG_INTEGER_MISSING),
    CMDSYN_FLAG("-dum[p]", D, dump),
    CMDSYN_VALUE("-sin[ce]", D, since, MSG_DATE_REQUIRED),
    CMDSYN_VALUE("-bef[ore]", D, before, MSG_DATE_REQUIRED),
    CMDSYN_CALL("-ref[erences]", OPT_REFERENCES),
    CMDSYN_EXCL_START,
    CMDSYN_SET("-a[ll]", D, top, CMD_DOSPACE_TOP_ALL),
    CMDSYN_INT("-top", D, top, MSG_INTEGER_MISSING),
    CMDSYN_EXCL_END,
    CMDSYN_INT("-siz[e]", D, size, MSG_SIZE_REQUIRED),
    CMDSYN_VALUE("-poo[l]", D, pool, MSG_POOL_REQUIRED),
    CMDSYN_VALUE("-reg[ion]", D, region, MSG_REGION_REQUIRED),
    CMDSYN_CALL("-fil[e]", OPT_FILE),
    CMDSYN_FLAG("-dat[a]", D, data),
});

// -last, -since and -around take an optional number after them: the
// hook reads it.
using G = cmd_getlog_args_t;
#define GETLOG_TIME_ROWS                                                                          \
  CMDSYN_FLAG("-g[raphical]", G, graphical), CMDSYN_EXCL_START, CMDSYN_CALL("-las[t]", OPT_LAST), \
      CMDSYN_SET("-fu[ll]", G, time_mode, 1), CMDSYN_CALL("-sin[ce]", OPT_SINCE),                 \
      CMDSYN_CALL("-aro[und]", OPT_AROUND), CMDSYN_EXCL_END
#define GETLOG_SELECTION_ROWS                               \
  CMDSYN_EXCL_START, CMDSYN_SET("-a[ll]", G, selection, 1), \
      CMDSYN_SET("-inq[uire]", G, selection, 2), CMDSYN_EXCL_END
#define TARGET_ROW(name, kind, missing) \
  CMDSYN_VALUE(name, G, target, missing).also(offsetof(G, target_kind), kind)

constexpr auto getlog_options = cmdsyn__table({
    GETLOG_TIME_ROWS,
    CMDSYN_EXCL_START,
    TARGET_ROW("-hos[t]", 3, MSG_HOST_REQUIRED),
    TARGET_ROW("-vob", 4, MSG_VOB_PNAME_REQUIRED),
    CMDSYN_SET("-cvi[ew]", G, target_kind, 1),
    TARGET_ROW("-tag", 2, MSG_VIEW_TAG_REQUIRED),
    CMDSYN_EXCL_END,
    GETLOG_SELECTION_ROWS,
});

constexpr auto getlog_eltv_options = cmdsyn__table({
    GETLOG_TIME_ROWS,
    GETLOG_SELECTION_ROWS,
});

// -file: converted in 32 bits and sign-extended into the 64-bit field.
int file_size(cmdsyn_parse& p, int64_t* slot) {
  int32_t v = 0;
  int failed = cmdsyn__int_value(p, &v, MSG_INTEGER_MISSING);
  *slot = v;
  return failed ? -failed : 1;
}

}  // namespace

extern "C" {

int cmdsyn_relocate(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RELOCATE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_relocate_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RELOCATE_ARGS_REVISION, area);
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, relocate_options)) return rc;
  if (!cmdsyn__operands(p, &args.pnames, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (args.pnames.count < 2) return cmdsyn__fail_msg(p, CMDSYN_MSG_PNAME_REQUIRED);
  args.target = args.pnames.vec[--args.pnames.count];
  return cmd_relocate(&args);
}

int cmdsyn_space(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  int eltv = 0, again = 0;
  if (int st = tbs_product_is_eltv(&eltv)) return st;
  if (tbs_product_is_eltv(&again) != 0) return CMDSYN_ST_FAILED;
  cmdsyn_parse p(hdl, area, eltv ? USAGE_SPACE_ELTV : USAGE_SPACE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  S args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_SPACE_ARGS_REVISION, area);
  int rc =
      cmdsyn__options(p, &args, eltv ? cmdsyn_rows(space_eltv_options) : space_options,
                      [&](int code) { return code == OPT_FILE ? file_size(p, &args.file) : 0; });
  if (rc) return rc;
  bool read_for_generate = false;
  if (args.kind == CMD_SPACE_DIRECTORY) {
    if ((rc = cmdsyn__required_operands(p, &args.operands, CMDSYN_MSG_PNAME_REQUIRED))) return rc;
  } else if ((args.avobs && args.kind == CMD_SPACE_VOB) || args.host) {
    // No operands are read.
  } else if (args.generate) {
    if (!cmdsyn__operands(p, &args.operands, &p.vec_cap[0])) return cmdsyn__fail(p);
    read_for_generate = true;
  } else if (eltv) {
    if (!cmdsyn__operands(p, &args.operands, &p.vec_cap[0])) return cmdsyn__fail(p);
    if (args.operands.count == 0 && !cmdsyn__eltv_server_host(p, &args.host))
      return CMDSYN_ST_FAILED;
  } else {
    int missing = args.kind == CMD_SPACE_VIEW ? MSG_VIEW_TAG_REQUIRED : MSG_VOB_TAG_REQUIRED;
    if ((rc = cmdsyn__required_operands(p, &args.operands, missing))) return rc;
  }
  if (args.generate && !read_for_generate) {
    args.operands.count = 0;
    if (!cmdsyn__operands(p, &args.operands, &p.vec_cap[0])) return cmdsyn__fail(p);
  }
  return cmd_space(&args);
}

int cmdsyn_dospace(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_DOSPACE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  // Every failure of dospace prints its usage as plain output.
  p.fail_kind = IMSG_OUTPUT;
  D args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_DOSPACE_ARGS_REVISION, area);
  // Every reference class counts unless -references names one.
  args.references = CMD_DOSPACE_REFERENCES_ANY;
  p.defer_error = true;
  int rc = cmdsyn__options(p, &args, dospace_options, [&](int code) {
    switch (code) {
      case OPT_FILE:
        return file_size(p, &args.file);
      case OPT_REFERENCES: {
        char* text = cmdsyn__next_arg(p);
        if (!text) return -cmdsyn__fail_msg(p, MSG_REFERENCES_REQUIRED);
        int32_t v = 0;
        if (std::strcmp(text, "n") == 0) {
          args.references = CMD_DOSPACE_REFERENCES_N;
        } else if (!cmdsyn__to_int(text, &v)) {
          imsg_print_shared(IMSG_ERROR, "cmdsyn", _tbs_tbs_msg_table_adr(), TBS_MSG_BAD_NUMBER,
                            text);
          imsg_print(IMSG_ERROR, _cmdsyn_cmd_msg_table_adr(), MSG_REFERENCES_REQUIRED);
          p.error = true;
        } else if (v != 0 && v != 1) {
          imsg_print(IMSG_ERROR, _cmdsyn_cmd_msg_table_adr(), MSG_REFERENCES_VALUES);
          p.error = true;
        } else {
          args.references = v;
        }
        return 1;
      }
      default:
        return 0;
    }
  });
  if (rc) return rc;
  if (args.generate) {
    if (!cmdsyn__operands(p, &args.tags, &p.vec_cap[0])) return cmdsyn__fail(p);
  } else if ((rc = cmdsyn__required_operands(p, &args.tags, MSG_VOB_TAG_REQUIRED))) {
    return rc;
  }
  if (p.error) return cmdsyn__fail(p);
  return cmd_dospace(&args);
}

int cmdsyn_getlog(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  int eltv = 0;
  if (tbs_product_is_eltv(&eltv) != 0) return CMDSYN_ST_FAILED;
  cmdsyn_parse p(hdl, area, eltv ? USAGE_GETLOG_ELTV : USAGE_GETLOG);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  G args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_GETLOG_ARGS_REVISION, area);
  auto table = eltv ? cmdsyn_rows(getlog_eltv_options) : getlog_options;
  int rc = cmdsyn__options(p, &args, table, [&](int code) {
    switch (code) {
      case OPT_LAST: {
        args.time_mode = 0;
        char* next = cmdsyn__next_arg(p);
        int32_t v = 0;
        if (!next) return 1;  // number 0
        if (!cmdsyn__to_int(next, &v)) {
          clp_unget_arg(hdl);
          args.number = 10;
        } else if (v < 1) {
          imsg_print(IMSG_ERROR, _cmdsyn_cmd_msg_table_adr(), MSG_LINES_POSITIVE);
          imsg_print(IMSG_FOLLOWUP, nullptr, -1, "\n");  // the text has no line end
          p.error = true;
        } else {
          args.number = v;
        }
        return 1;
      }
      case OPT_SINCE:
      case OPT_AROUND: {
        args.time_mode = code == OPT_SINCE ? 2 : 3;
        if (!cmdsyn__value(p, &args.date, MSG_DATE_REQUIRED) || code == OPT_SINCE) return 1;
        char* next = cmdsyn__next_arg(p);
        int32_t minutes = 0;
        if (!next) return 1;  // number 0
        if (!cmdsyn__to_int(next, &minutes)) {
          clp_unget_arg(hdl);
          args.number = 600;
        } else if (minutes <= 0 || minutes > INT32_MAX / 60) {
          // Seconds must fit the record's word too.
          imsg_print(IMSG_ERROR, _cmdsyn_cmd_msg_table_adr(), MSG_WINDOW_POSITIVE);
          imsg_print(IMSG_FOLLOWUP, nullptr, -1, "\n");  // the text has no line end
          p.error = true;
        } else {
          args.number = minutes * 60;
        }
        return 1;
      }
      default:
        return 0;
    }
  });
  if (rc) return rc;
  if (args.graphical || args.selection) {
    if ((rc = cmdsyn__no_more(p))) return rc;
  } else if ((rc = cmdsyn__required_operands(p, &args.logs, MSG_LOG_NAMES_REQUIRED))) {
    return rc;
  }
  return cmd_getlog(&args);
}

}  // extern "C"

// The eltv server's host, copied into the area; a name longer than its
// 64-byte field is refused, never cut.
bool cmdsyn__eltv_server_host(cmdsyn_parse& p, char** host) {
  const char* name = nullptr;
  if (cmdsyn__registry_server_host(0, nullptr, &name) != 0 || !name) return false;
  if (std::strlen(name) >= ELTV_HOST_SIZE) {
    imsg_print(IMSG_ERROR, nullptr, -1,
               "The server host name \"%.64s...\" is longer than %d characters.\n", name,
               ELTV_HOST_SIZE - 1);
    return false;
  }
  *host = stg_area_strdup(p.area, name);
  return *host != nullptr;
}

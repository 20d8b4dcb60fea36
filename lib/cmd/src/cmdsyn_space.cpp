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
  OPT_ALL = 24,
  OPT_AROUND = 32,
  OPT_AVOBS = 39,
  OPT_BEFORE = 44,
  OPT_CVIEW = 92,
  OPT_DATA = 96,
  OPT_DIRECTORY = 110,
  OPT_DUMP = 118,
  OPT_FILE = 144,
  OPT_FULL = 165,
  OPT_GENERATE = 167,
  OPT_GRAPHICAL = 173,
  OPT_HOST = 181,
  OPT_INQUIRE = 193,
  OPT_LAST = 202,
  OPT_LOG = 212,
  OPT_POOL = 319,
  OPT_QALL = 335,
  OPT_REFERENCES = 350,
  OPT_REGION = 352,
  OPT_SCRUB = 383,
  OPT_SINCE = 396,
  OPT_SIZE = 398,
  OPT_TAG = 414,
  OPT_TOP = 425,
  OPT_UPDATE = 444,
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

const cmdsyn_flag_entry_t relocate_options[] = {
    {"-qal[l]", OPT_QALL, 0},          {"-log", OPT_LOG, 0}, {"-upd[ate]", OPT_UPDATE, 0},
    {"-f[orce]", CMDSYN_OPT_FORCE, 0}, CMDSYN_END_ROW,
};

#define SPACE_KIND_ROWS                                                                   \
  CMDSYN_EXCL_START, {"-d[irectory]", OPT_DIRECTORY, 0}, {"-vie[w]", CMDSYN_OPT_VIEW, 0}, \
      {"-vob", CMDSYN_OPT_VOB, 0}, CMDSYN_EXCL_END, CMDSYN_EXCL_START,                    \
      {"-gen[erate]", OPT_GENERATE, 0}, {"-upd[ate]", OPT_UPDATE, 0}, CMDSYN_EXCL_END, {  \
    "-scr[ub]", OPT_SCRUB, 0                                                              \
  }

const cmdsyn_flag_entry_t space_options[] = {
    {"-avo[bs]", OPT_AVOBS, 0},   {"-a[ll]", OPT_ALL, 0},
    {"-hos[t]", OPT_HOST, 0},     SPACE_KIND_ROWS,
    {"-reg[ion]", OPT_REGION, 0}, {"-fil[e]", OPT_FILE, 0},
    {"-dat[a]", OPT_DATA, 0},     CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t space_eltv_options[] = {
    {"-avo[bs]", OPT_AVOBS, 0}, {"-a[ll]", OPT_ALL, 0},   SPACE_KIND_ROWS,
    {"-fil[e]", OPT_FILE, 0},   {"-dat[a]", OPT_DATA, 0}, CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t dospace_options[] = {
    CMDSYN_EXCL_START,
    {"-gen[erate]", OPT_GENERATE, 0},
    {"-upd[ate]", OPT_UPDATE, 0},
    CMDSYN_EXCL_END,
    {"-scr[ub]", OPT_SCRUB, 0},
    {"-dum[p]", OPT_DUMP, 0},
    {"-sin[ce]", OPT_SINCE, 0},
    {"-bef[ore]", OPT_BEFORE, 0},
    {"-ref[erences]", OPT_REFERENCES, 0},
    CMDSYN_EXCL_START,
    {"-a[ll]", OPT_ALL, 0},
    {"-top", OPT_TOP, 0},
    CMDSYN_EXCL_END,
    {"-siz[e]", OPT_SIZE, 0},
    {"-poo[l]", OPT_POOL, 0},
    {"-reg[ion]", OPT_REGION, 0},
    {"-fil[e]", OPT_FILE, 0},
    {"-dat[a]", OPT_DATA, 0},
    CMDSYN_END_ROW,
};

#define GETLOG_TIME_ROWS                                                                  \
  {"-g[raphical]", OPT_GRAPHICAL, 0}, CMDSYN_EXCL_START, {"-las[t]", OPT_LAST, 0},        \
      {"-fu[ll]", OPT_FULL, 0}, {"-sin[ce]", OPT_SINCE, 0}, {"-aro[und]", OPT_AROUND, 0}, \
      CMDSYN_EXCL_END
#define GETLOG_SELECTION_ROWS \
  CMDSYN_EXCL_START, {"-a[ll]", OPT_ALL, 0}, {"-inq[uire]", OPT_INQUIRE, 0}, CMDSYN_EXCL_END

const cmdsyn_flag_entry_t getlog_options[] = {
    GETLOG_TIME_ROWS,
    CMDSYN_EXCL_START,
    {"-hos[t]", OPT_HOST, 0},
    {"-vob", CMDSYN_OPT_VOB, 0},
    {"-cvi[ew]", OPT_CVIEW, 0},
    {"-tag", OPT_TAG, 0},
    CMDSYN_EXCL_END,
    GETLOG_SELECTION_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t getlog_eltv_options[] = {
    GETLOG_TIME_ROWS,
    GETLOG_SELECTION_ROWS,
    CMDSYN_END_ROW,
};

const cmdsyn_effect relocate_effects[] = {
    CMDSYN_FLAG(OPT_QALL, cmd_relocate_args_t, qall),
    CMDSYN_VALUE(OPT_LOG, cmd_relocate_args_t, log, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_FLAG(OPT_UPDATE, cmd_relocate_args_t, update),
    CMDSYN_FLAG(CMDSYN_OPT_FORCE, cmd_relocate_args_t, force),
};

using S = cmd_space_args_t;
const cmdsyn_effect space_effects[] = {
    CMDSYN_FLAG(OPT_AVOBS, S, avobs),
    CMDSYN_FLAG(OPT_ALL, S, all),
    CMDSYN_VALUE(OPT_HOST, S, host, MSG_HOST_REQUIRED),
    CMDSYN_SET(OPT_DIRECTORY, S, kind, CMD_SPACE_DIRECTORY),
    CMDSYN_SET(CMDSYN_OPT_VIEW, S, kind, CMD_SPACE_VIEW),
    CMDSYN_SET(CMDSYN_OPT_VOB, S, kind, CMD_SPACE_VOB),
    CMDSYN_FLAG(OPT_GENERATE, S, generate),
    CMDSYN_FLAG(OPT_UPDATE, S, update),
    CMDSYN_VALUE(OPT_REGION, S, region, MSG_REGION_REQUIRED),
    CMDSYN_FLAG(OPT_DATA, S, data),
};

using D = cmd_dospace_args_t;
const cmdsyn_effect dospace_effects[] = {
    CMDSYN_FLAG(OPT_GENERATE, D, generate),
    CMDSYN_FLAG(OPT_UPDATE, D, update),
    CMDSYN_FLAG(OPT_DUMP, D, dump),
    CMDSYN_VALUE(OPT_SINCE, D, since, MSG_DATE_REQUIRED),
    CMDSYN_VALUE(OPT_BEFORE, D, before, MSG_DATE_REQUIRED),
    CMDSYN_SET(OPT_ALL, D, top, CMD_DOSPACE_TOP_ALL),
    CMDSYN_VALUE(OPT_POOL, D, pool, MSG_POOL_REQUIRED),
    CMDSYN_VALUE(OPT_REGION, D, region, MSG_REGION_REQUIRED),
    CMDSYN_FLAG(OPT_DATA, D, data),
};

using G = cmd_getlog_args_t;
const cmdsyn_effect getlog_effects[] = {
    CMDSYN_FLAG(OPT_GRAPHICAL, G, graphical), CMDSYN_SET(OPT_FULL, G, time_mode, 1),
    CMDSYN_SET(OPT_CVIEW, G, target_kind, 1), CMDSYN_SET(OPT_ALL, G, selection, 1),
    CMDSYN_SET(OPT_INQUIRE, G, selection, 2),
};

// An integer option inside an option loop: 1, or the negated status.
int integer(cmdsyn_parse& p, int32_t* slot, int missing) {
  int failed = cmdsyn__int_value(p, slot, missing);
  return failed ? -failed : 1;
}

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
  if (!cmdsyn__install(p, relocate_options)) return CMDSYN_ST_FAILED;
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, relocate_effects)) return rc;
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
  if (!cmdsyn__install(p, eltv ? space_eltv_options : space_options)) return CMDSYN_ST_FAILED;
  int rc = cmdsyn__options(p, &args, space_effects, nullptr, nullptr, [&](int code) {
    switch (code) {
      case OPT_SCRUB:
        return integer(p, &args.scrub, MSG_INTEGER_MISSING);
      case OPT_FILE:
        return file_size(p, &args.file);
      default:
        return 0;
    }
  });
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
  if (!cmdsyn__install(p, dospace_options)) return CMDSYN_ST_FAILED;
  p.defer_error = true;
  int rc = cmdsyn__options(p, &args, dospace_effects, nullptr, nullptr, [&](int code) {
    switch (code) {
      case OPT_SCRUB:
        return integer(p, &args.scrub, MSG_INTEGER_MISSING);
      case OPT_TOP:
        return integer(p, &args.top, MSG_INTEGER_MISSING);
      case OPT_SIZE:
        return integer(p, &args.size, MSG_SIZE_REQUIRED);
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
  if (!cmdsyn__install(p, eltv ? getlog_eltv_options : getlog_options)) return CMDSYN_ST_FAILED;
  int rc = cmdsyn__options(p, &args, getlog_effects, nullptr, nullptr, [&](int code) {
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
          p.error = true;
        } else {
          args.number = minutes * 60;
        }
        return 1;
      }
      case OPT_HOST:
        args.target_kind = 3;
        cmdsyn__value(p, &args.target, MSG_HOST_REQUIRED);
        return 1;
      case CMDSYN_OPT_VOB:
        args.target_kind = 4;
        cmdsyn__value(p, &args.target, MSG_VOB_PNAME_REQUIRED);
        return 1;
      case OPT_TAG:
        args.target_kind = 2;
        cmdsyn__value(p, &args.target, MSG_VIEW_TAG_REQUIRED);
        return 1;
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
  if (rgy_get_server_host(0, nullptr, &name) != 0 || !name) return false;
  if (std::strlen(name) >= ELTV_HOST_SIZE) {
    imsg_print(IMSG_ERROR, nullptr, -1,
               "The server host name \"%.64s...\" is longer than %d characters.\n", name,
               ELTV_HOST_SIZE - 1);
    return false;
  }
  *host = stg_area_strdup(p.area, name);
  return *host != nullptr;
}

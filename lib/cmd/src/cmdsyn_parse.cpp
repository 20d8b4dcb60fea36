// cmdsyn_parse.cpp - the option-parser framework: record initialisation,
// option values, the comment group, output forms, operand lists and the
// error exits every parser shares.
#include "cmdsyn_int.h"

#include "tbs/log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Operand lists start with a block of 32 entries; past that they grow by
// 256 entries at first and then by doubling, so that a line of many
// operands stays linear in its length.
constexpr int kFirstBlock = 32;
constexpr int kGrowStep = 256;

const imsg_catalog_t* cmdsyn__tbs() {
  return _tbs_tbs_msg_table_adr();
}

}  // namespace

cmdsyn_parse::cmdsyn_parse(clp_hdl_t* h, stg_area_t a, int usage_index,
                           const imsg_catalog_t* catalog)
    : hdl(h),
      area(a),
      cat(catalog ? catalog : _cmdsyn_cmd_msg_table_adr()),
      usage(usage_index),
      error(false),
      refused(false),
      own(nullptr),
      vec_cap{} {}

cmdsyn_parse::~cmdsyn_parse() {
  stg_free_area(own);
}

int cmdsyn__usage(const cmdsyn_parse& p, int kind) {
  imsg_print(kind, p.cat, p.usage);
  return 0;
}

int cmdsyn__fail(const cmdsyn_parse& p) {
  cmdsyn__usage(p, p.fail_kind);
  return CMDSYN_ST_FAILED;
}

int cmdsyn__fail_msg(const cmdsyn_parse& p, int index, const char* arg) {
  imsg_print(IMSG_ERROR, _cmdsyn_cmd_msg_table_adr(), index, arg);
  return cmdsyn__fail(p);
}

void cmdsyn__args_init(cmdsyn_parse& p, void* record, size_t size, int32_t revision,
                       stg_area_t caller_area) {
  // Every record begins {int32 revision, area}; the area sits at the
  // pointer-aligned offset after the revision.
  struct prefix {
    int32_t revision;
    stg_area_t area;
  };
  std::memset(record, 0, size);
  auto* pre = static_cast<prefix*>(record);
  pre->revision = revision;
  if (caller_area == CMDSYN_HEAP_AREA) {
    std::fputs("*** Only a non-heap AREA may be passed to CMD_INIT_ARGS_PREFIX.\n", stdout);
    std::fflush(stdout);
    if (!p.own) p.own = stg_create_area(0);
    p.area = p.own;
  }
  pre->area = caller_area;
}

bool cmdsyn__install(cmdsyn_parse& p, const cmdsyn_flag_entry_t* table) {
  return clp_switch_flags(p.hdl, table, p.area) == 0;
}

bool cmdsyn__next_option(cmdsyn_parse& p, int* code) {
  int value = 0;
  int rc = clp_get_next_flag_value(p.hdl, 0, &value);
  if (rc == CLP_OK) {
    *code = value;
    return true;
  }
  if (rc != CLP_NONE) p.refused = true;
  return false;
}

bool cmdsyn__value(cmdsyn_parse& p, char** slot, int missing) {
  char* value = nullptr;
  if (clp_get_next_arg(p.hdl, &value) == CLP_OK && value) {
    *slot = value;
    return true;
  }
  if (missing < 0)
    imsg_print_shared(IMSG_ERROR, "cmdsyn", cmdsyn__tbs(), TBS_MSG_NO_VALUE);
  else
    imsg_print(IMSG_ERROR, _cmdsyn_cmd_msg_table_adr(), missing);
  p.error = true;
  return false;
}

bool cmdsyn__bounded(cmdsyn_parse& p, char* slot, size_t size, const char* text, const char* what) {
  size_t n = std::strlen(text);
  if (n >= size) {
    imsg_print(IMSG_ERROR, nullptr, -1, "%s is too long (at most %zu characters): \"%.40s...\"\n",
               what, size - 1, text);
    p.error = true;
    return false;
  }
  std::memcpy(slot, text, n + 1);
  return true;
}

bool cmdsyn__comment_option(cmdsyn_parse& p, int code, cmd_comment_t* comment) {
  switch (code) {
    case CMDSYN_OPT_COMMENT:
      comment->mode = CMD_COMMENT_TEXT;
      cmdsyn__value(p, &comment->text, -1);
      return true;
    case CMDSYN_OPT_CFILE:
      comment->mode = CMD_COMMENT_FILE;
      cmdsyn__value(p, &comment->file, -1);
      return true;
    case CMDSYN_OPT_NCOMMENT:
      comment->mode = CMD_COMMENT_NONE;
      return true;
    case CMDSYN_OPT_CQUERY:
      comment->mode = CMD_COMMENT_QUERY;
      return true;
    case CMDSYN_OPT_CQEACH:
      comment->mode = CMD_COMMENT_QEACH;
      return true;
    default:
      return false;
  }
}

bool cmdsyn__format_option(cmdsyn_parse& p, int code, cmd_format_t* format) {
  switch (code) {
    case CMDSYN_OPT_SHORT:
      format->form = CMD_FORMAT_SHORT;
      return true;
    case CMDSYN_OPT_LONG:
      format->form = CMD_FORMAT_LONG;
      return true;
    case CMDSYN_OPT_FMT:
      format->form = CMD_FORMAT_FMT;
      cmdsyn__value(p, &format->fmt, CMDSYN_MSG_STRING_REQUIRED);
      return true;
    default:
      return false;
  }
}

bool cmdsyn__vec_add(cmdsyn_parse& p, cmd_str_vec_t* vec, int* cap, char* item) {
  if (!vec->vec) {
    vec->vec = static_cast<char**>(stg_alloc(p.area, sizeof(char*) * kFirstBlock));
    if (!vec->vec) return false;
  } else if (vec->count >= *cap) {
    // The first block's size is not counted in *cap, so the first
    // growth comes with the second operand.
    int grown = *cap < kGrowStep ? *cap + kGrowStep : *cap * 2;
    auto** next =
        static_cast<char**>(stg_alloc(p.area, sizeof(char*) * static_cast<size_t>(grown)));
    if (!next) return false;
    std::memcpy(next, vec->vec, sizeof(char*) * static_cast<size_t>(vec->count));
    if (!p.area) stg_free(vec->vec);
    vec->vec = next;
    *cap = grown;
  }
  vec->vec[vec->count++] = item;
  return true;
}

int cmdsyn__subargs(cmdsyn_parse& p, cmd_str_vec_t* vec, int* cap) {
  char* elem = nullptr;
  if (clp_get_next_subarg(p.hdl, &elem) != CLP_OK) return -1;
  int n = 0;
  while (elem) {
    if (!cmdsyn__vec_add(p, vec, cap, elem)) return -1;
    ++n;
    if (clp_get_next_subarg(p.hdl, &elem) != CLP_OK) break;
  }
  return n;
}

bool cmdsyn__operands(cmdsyn_parse& p, cmd_str_vec_t* vec, int* cap) {
  char* item = nullptr;
  while (clp_get_next_arg(p.hdl, &item) == CLP_OK && item)
    if (!cmdsyn__vec_add(p, vec, cap, item)) {
      imsg_print_shared(IMSG_ERROR, "cmdsyn", cmdsyn__tbs(), TBS_MSG_NO_MEMORY);
      return false;
    }
  return true;
}

int cmdsyn__no_more(cmdsyn_parse& p) {
  char* item = nullptr;
  if (clp_get_next_arg(p.hdl, &item) != CLP_OK || !item) return 0;
  imsg_print_shared(IMSG_ERROR, "cmdsyn", cmdsyn__tbs(), TBS_MSG_EXTRA_ARG, item);
  return cmdsyn__fail(p);
}

int cmdsyn__bad_code(cmdsyn_parse& p) {
  imsg_print_shared(IMSG_ERROR, "cmdsyn", cmdsyn__tbs(), TBS_MSG_INT_ERROR_HEAD);
  char name[256];
  if (clp_get_last_flag_name(p.hdl, 1, sizeof name, name) == 0)
    imsg_print(IMSG_FOLLOWUP, nullptr, -1, "internal error: Unrecognized option \"%s\"\n", name);
  if (p.error) cmdsyn__usage(p, IMSG_FOLLOWUP);
  return CMDSYN_ST_FAILED;
}

int cmdsyn__unavailable(clp_hdl_t*, unsigned help, const char* command, const imsg_catalog_t* cat,
                        int usage, unsigned help_mask) {
  if (cmdsyn__help_requested(help)) {
    if (help & help_mask) imsg_print(IMSG_OUTPUT, cat, usage);
    return 0;
  }
  imsg_print(IMSG_ERROR, nullptr, -1, "The %s command is not available in this build.\n", command);
  return CMDSYN_ST_FAILED;
}

bool cmdsyn__apply(cmdsyn_parse& p, const cmdsyn_effect* rows, size_t count, int code,
                   void* record) {
  for (size_t i = 0; i < count; ++i) {
    if (rows[i].code != code) continue;
    char* field = static_cast<char*>(record) + rows[i].offset;
    if (rows[i].kind == CMDSYN_EFFECT_SET) {
      int32_t v = rows[i].arg;
      std::memcpy(field, &v, sizeof v);
    } else {
      char* value = nullptr;
      if (cmdsyn__value(p, &value, rows[i].arg)) std::memcpy(field, &value, sizeof value);
    }
    return true;
  }
  return false;
}

int cmdsyn__required_operands(cmdsyn_parse& p, cmd_str_vec_t* vec, int required) {
  if (!cmdsyn__operands(p, vec, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (vec->count == 0) return cmdsyn__fail_msg(p, required);
  return 0;
}

char* cmdsyn__next_arg(cmdsyn_parse& p) {
  char* item = nullptr;
  if (clp_get_next_arg(p.hdl, &item) != CLP_OK) return nullptr;
  return item;
}

void cmdsyn__operand(cmdsyn_parse& p, char** slot, int missing) {
  *slot = cmdsyn__next_arg(p);
  if (*slot) return;
  imsg_print(IMSG_ERROR, _cmdsyn_cmd_msg_table_adr(), missing);
  p.error = true;
}

int cmdsyn__fail_tbs(const cmdsyn_parse& p, int index, const char* arg) {
  imsg_print_shared(IMSG_ERROR, "cmdsyn", cmdsyn__tbs(), index, arg);
  return cmdsyn__fail(p);
}

int cmdsyn__list(cmdsyn_parse& p, cmd_str_vec_t* vec, int cap, int missing) {
  if (cmdsyn__subargs(p, vec, &p.vec_cap[cap]) >= 0) return 0;
  return cmdsyn__fail_msg(p, missing);
}

bool cmdsyn__to_int(const char* text, int32_t* out) {
  if (!text || !*text) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  if (errno || *end || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

int cmdsyn__int_value(cmdsyn_parse& p, int32_t* slot, int missing) {
  char* text = cmdsyn__next_arg(p);
  if (!text) return cmdsyn__fail_msg(p, missing);
  if (!cmdsyn__to_int(text, slot)) {
    imsg_print_shared(IMSG_ERROR, "cmdsyn", cmdsyn__tbs(), TBS_MSG_BAD_NUMBER, text);
    p.error = true;
  }
  return 0;
}

bool cmdsyn__values(cmdsyn_parse& p, cmd_str_vec_t* vec, int cap) {
  vec->count = 0;
  char* value = nullptr;
  if (clp_get_next_subarg(p.hdl, &value) != CLP_OK || !value) return false;
  while (value && *value) {
    if (!cmdsyn__vec_add(p, vec, &p.vec_cap[cap], value)) return false;
    if (clp_get_next_subarg(p.hdl, &value) != CLP_OK) break;
  }
  return true;
}

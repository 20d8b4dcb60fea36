// cmdsyn_parse.cpp - the option-parser framework: record initialisation,
// the walk of the options against a parser's rows, option values,
// operand lists and the error exits every parser shares.
#include "cmdsyn_int.h"

#include "ks/fileutl.h"
#include "ks/strutl.h"
#include "tbs/log.h"

#include <cerrno>
#include <climits>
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

// The message of a value that is missing: from the parse's own catalog,
// basic-services message 101, a "cmdsyn" text, or none.
void cmdsyn__say_missing(const cmdsyn_parse& p, int index, bool own) {
  if (own)
    imsg_print(IMSG_ERROR, p.cat, index);
  else if (index == CMDSYN_MSG_TBS_NO_VALUE)
    imsg_print_shared(IMSG_ERROR, "cmdsyn", cmdsyn__tbs(), TBS_MSG_NO_VALUE);
  else if (index != CMDSYN_MSG_NONE)
    imsg_print(IMSG_ERROR, _cmdsyn_cmd_msg_table_adr(), index);
}

// The same message, then the usage follow-up: the negated 1001 that ends
// the walk at once.
int cmdsyn__missing_now(const cmdsyn_parse& p, int index, bool own) {
  cmdsyn__say_missing(p, index, own);
  return -cmdsyn__fail(p);
}

int cmdsyn__read_list(cmdsyn_parse& p, cmd_str_vec_t* vec, int slot, unsigned how, int missing,
                      bool own) {
  if (how & CMDSYN_L_REPLACE) vec->count = 0;
  const int before = vec->count;
  char* elem = nullptr;
  if (clp_get_next_subarg(p.hdl, &elem) != CLP_OK) return cmdsyn__missing_now(p, missing, own);
  while (elem) {
    if (*elem || !(how & (CMDSYN_L_DROP_EMPTY | CMDSYN_L_STOP_EMPTY))) {
      if (!cmdsyn__vec_add(p, vec, &p.vec_cap[slot], elem))
        return -cmdsyn__fail_tbs(p, TBS_MSG_NO_MEMORY);
    } else if (how & CMDSYN_L_STOP_EMPTY) {
      break;
    }
    if (clp_get_next_subarg(p.hdl, &elem) != CLP_OK) break;
  }
  if ((how & CMDSYN_L_NONEMPTY) && vec->count == before)
    return cmdsyn__missing_now(p, missing, own);
  return 1;
}

// A "-type" value: its letters appended to the buffer. Letters that would
// not fit are refused whole: a cut list would silently select other kinds.
void cmdsyn__type_letters(cmdsyn_parse& p, const char* value) {
  if (p.error) return;
  size_t used = std::strlen(p.types);
  if (used + std::strlen(value) >= kCmdsynTypeBuf) {
    imsg_print(IMSG_ERROR, nullptr, -1,
               "The -type letters are too long (at most %zu characters): \"%.40s...\"\n",
               kCmdsynTypeBuf - 1, value);
    p.error = true;
    return;
  }
  strutl_cpy_buf(p.types + used, kCmdsynTypeBuf - used, value);
}

template <typename T>
T* cmdsyn__at(void* record, uint16_t at) {
  return reinterpret_cast<T*>(static_cast<char*>(record) + at);
}

// Does what one row says; the hook convention (1, 0, or a negated status).
int cmdsyn__take(cmdsyn_parse& p, void* record, const cmdsyn_option& row, cmdsyn_hook hook) {
  switch (row.kind) {
    case CMDSYN_K_SET:
      *cmdsyn__at<int32_t>(record, row.at) = row.n;
      return 1;
    case CMDSYN_K_OR:
      *cmdsyn__at<int32_t>(record, row.at) |= row.n;
      return 1;
    case CMDSYN_K_MARK:
      return 1;
    case CMDSYN_K_VALUE: {
      char* value = nullptr;
      if (clp_get_next_arg(p.hdl, &value) == CLP_OK && value) {
        if (row.at) *cmdsyn__at<char*>(record, row.at) = value;
      } else if (row.n != CMDSYN_MSG_NONE) {
        cmdsyn__say_missing(p, row.n, row.own_msg);
        p.error = true;
      }
      return 1;
    }
    case CMDSYN_K_INT:
      if (int failed = cmdsyn__int_value(p, cmdsyn__at<int32_t>(record, row.at), row.n))
        return -failed;
      return 1;
    case CMDSYN_K_COUNT: {
      char* text = cmdsyn__next_arg(p);
      if (!text) return cmdsyn__missing_now(p, row.n, row.own_msg);
      int32_t v = 0;
      if (!cmdsyn__to_int(text, &v) || v < 0) {
        imsg_print_shared(IMSG_ERROR, "cmdsyn", cmdsyn__tbs(), TBS_MSG_BAD_NUMBER, text);
        p.error = true;
        return 1;
      }
      *cmdsyn__at<int32_t>(record, row.at) = v;
      return 1;
    }
    case CMDSYN_K_LIST:
      return cmdsyn__read_list(p, cmdsyn__at<cmd_str_vec_t>(record, row.at), row.slot, row.list,
                               row.n, row.own_msg);
    case CMDSYN_K_REST: {
      auto* vec = cmdsyn__at<cmd_str_vec_t>(record, row.at);
      vec->count = 0;
      if (!cmdsyn__operands(p, vec, &p.vec_cap[row.slot])) return -cmdsyn__fail(p);
      if (vec->count == 0) return cmdsyn__missing_now(p, row.n, row.own_msg);
      return 1;
    }
    case CMDSYN_K_TYPES: {
      auto** field = cmdsyn__at<char*>(record, row.at);
      if (!*field) {
        p.types[0] = '\0';
        *field = p.types;
      }
      char* value = nullptr;
      if (cmdsyn__value(p, &value, row.n)) cmdsyn__type_letters(p, value);
      return 1;
    }
    case CMDSYN_K_LOGIN: {
      const char* login = sysutl_myloginname();
      char* copy = nullptr;
      if (!login || !*login)
        cmdsyn__say_missing(p, row.n, row.own_msg);
      else if (!(copy = stg_area_strdup(p.area, login)))
        imsg_print_shared(IMSG_ERROR, "cmdsyn", cmdsyn__tbs(), TBS_MSG_NO_MEMORY);
      if (!copy) return -(p.error ? cmdsyn__fail(p) : CMDSYN_ST_FAILED);
      *cmdsyn__at<char*>(record, row.at) = copy;
      return 1;
    }
    case CMDSYN_K_CALL:
      return hook.fn ? hook.fn(hook.context, row.code) : 0;
    default:
      return 0;
  }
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
  if (p.fail_kind != kCmdsynNoUsage) cmdsyn__usage(p, p.fail_kind);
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

bool cmdsyn__next_option(cmdsyn_parse& p, int* code) {
  int value = 0;
  int rc = clp_get_next_flag_value(p.hdl, 0, &value);
  if (rc == CLP_OK) {
    *code = p.rows[value].code;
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
  // Every item left is an operand: room for all at once, for an area keeps
  // each block a doubling would leave behind.
  const size_t left = clp_items_left(p.hdl);
  const size_t need = static_cast<size_t>(vec->count) + left;
  if (left > 1 && need <= INT_MAX && need > static_cast<size_t>(*cap)) {
    auto** room = static_cast<char**>(stg_alloc(p.area, sizeof(char*) * need));
    if (!room) {
      imsg_print_shared(IMSG_ERROR, "cmdsyn", cmdsyn__tbs(), TBS_MSG_NO_MEMORY);
      return false;
    }
    if (vec->vec) {
      std::memcpy(room, vec->vec, sizeof(char*) * static_cast<size_t>(vec->count));
      if (!p.area) stg_free(vec->vec);
    }
    vec->vec = room;
    *cap = static_cast<int>(need);
  }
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

const cmdsyn_flag_entry_t* cmdsyn__service_table(cmdsyn_rows table, stg_area_t area) {
  auto* names = static_cast<cmdsyn_flag_entry_t*>(
      stg_alloc(area, (table.count + 1) * sizeof(cmdsyn_flag_entry_t)));
  if (!names) return nullptr;
  for (size_t i = 0; i < table.count; ++i) {
    const cmdsyn_option& row = table.rows[i];
    const int value = row.kind == CMDSYN_K_EXCL_START ? CLP_EXCL_START_VALUE
                      : row.kind == CMDSYN_K_EXCL_END ? CLP_EXCL_END_VALUE
                                                      : static_cast<int>(i);
    names[i] = {row.name, value, row.clp_flags};
  }
  names[table.count] = {nullptr, CLP_END_VALUE, 0};
  return names;
}

int cmdsyn__walk(cmdsyn_parse& p, void* record, cmdsyn_rows table, cmdsyn_hook hook) {
  const cmdsyn_flag_entry_t* names = cmdsyn__service_table(table, p.area);
  if (!names) return CMDSYN_ST_FAILED;
  if (clp_switch_flags(p.hdl, names, p.area) != 0) return CMDSYN_ST_FAILED;
  p.rows = table.rows;
  for (;;) {
    int index = 0;
    int rc = clp_get_next_flag_value(p.hdl, 0, &index);
    if (rc != CLP_OK) {
      if (rc != CLP_NONE) p.refused = true;
      break;
    }
    const cmdsyn_option& row = table.rows[index];
    if (row.need_at && *cmdsyn__at<int32_t>(record, row.need_at) != row.need_n)
      return cmdsyn__fail_tbs(p, TBS_MSG_BAD_COMBINATION);
    if (row.also_at) *cmdsyn__at<int32_t>(record, row.also_at) = row.also_n;
    int taken = cmdsyn__take(p, record, row, hook);
    if (taken < 0) return -taken;
    if (taken == 0) return cmdsyn__bad_code(p);
    p.marks |= row.marks;
  }
  return p.refused || (p.error && !p.defer_error) ? cmdsyn__fail(p) : 0;
}

int cmdsyn__list(cmdsyn_parse& p, cmd_str_vec_t* vec, int slot, unsigned how, int missing) {
  return cmdsyn__read_list(p, vec, slot, how, missing, false);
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

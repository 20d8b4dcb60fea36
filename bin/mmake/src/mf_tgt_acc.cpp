// mf_tgt_acc.cpp - the parse handle's accessors over its target table:
// root and default-goal targets, rule instances, their scripts and
// dependencies, the suffix list and the implicit targets.

#include <cstring>

#include "mf_int.h"
#include "mmake/mf_tgt.h"

namespace {

const char kProg[] = "mf/mfc";

bool null_handle(const mf_st_handle_t* h) {
  if (h && h->tgt_table) return false;
  imsg_print_shared(IMSG_ERROR, "mf", _mf_mmake_msg_table_adr(), 0);
  return true;
}

bool null_target(const mf_tgt_ent_t* e) {
  if (e) return false;
  imsg_print_shared(IMSG_ERROR, "mf", _mf_mmake_msg_table_adr(), 1);
  return true;
}

int copy_out(const char* v, size_t size, char* buffer) {
  size_t n = std::strlen(v);
  if (n + 1 > size) {
    MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_PATH_LONG);
    return MF_ST_ERROR;
  }
  std::memcpy(buffer, v, n + 1);
  return 0;
}

int next_of(list_handle_t list, int* cursor, size_t size, char* buffer) {
  if (list_count(list) == 0) {
    *cursor = 0;
    if (size) buffer[0] = '\0';
    return 0;
  }
  int at = *cursor;
  const char* v = static_cast<const char*>(list_next(list, &at));
  if (!v) {
    *cursor = 0;
    return 0;
  }
  if (copy_out(v, size, buffer) != 0) return MF_ST_ERROR;
  *cursor = at;
  return 0;
}

}  // namespace

int mf_next_root_tgt(mf_st_handle_t* h, int* cursor, size_t size, char* buffer) {
  if (null_handle(h)) return MF_ST_ERROR;
  return next_of(mf_tgt_root_tgt_list(h->tgt_table), cursor, size, buffer);
}

int mf_next_default_goal_tgt(mf_st_handle_t* h, int* cursor, size_t size, char* buffer) {
  if (null_handle(h)) return MF_ST_ERROR;
  return next_of(mf_tgt_default_goal_list(h->tgt_table), cursor, size, buffer);
}

int mf_next_tgt_rule(mf_st_handle_t* h, mf_tgt_ent_t* e, int* inst) {
  if (null_handle(h) || null_target(e)) return MF_ST_ERROR;
  *inst = mf_tgt_next_instance(h->tgt_table, e, *inst);
  return 0;
}

int mf_tgt_rule_script(mf_st_handle_t* h, mf_tgt_ent_t* e, int inst, size_t size, char* buffer) {
  if (null_handle(h) || null_target(e)) return MF_ST_ERROR;
  if (size == 0) {
    MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_PATH_LONG);
    return MF_ST_ERROR;
  }
  buffer[0] = '\0';
  list_handle_t s = mf_tgt_get_bld_script(h->tgt_table, e, inst);
  size_t used = 0;
  for (size_t i = 0; i < list_count(s); ++i) {
    const char* line = static_cast<const char*>(list_nth(s, i));
    size_t n = std::strlen(line);
    if (size - used < n + 2) {
      MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_PATH_LONG);
      return MF_ST_ERROR;
    }
    std::memcpy(buffer + used, line, n);
    used += n;
    buffer[used++] = '\n';
    buffer[used] = '\0';
  }
  return 0;
}

int mf_tgt_rule_next_dep(mf_st_handle_t* h, mf_tgt_ent_t* e, int inst, int* cursor, size_t size,
                         char* buffer) {
  if (null_handle(h) || null_target(e)) return MF_ST_ERROR;
  list_handle_t deps = mf_tgt_get_dep_list(h->tgt_table, e, inst);
  int before = *cursor;
  int st = next_of(deps, cursor, size, buffer);
  if (st == 0 && *cursor == 0 && before != 0 && size)
    buffer[0] = '\0';  // the end empties the buffer
  return st;
}

int mf_get_special_handle(mf_st_handle_t* h, const char* name, list_handle_t* list) {
  if (null_handle(h)) return MF_ST_ERROR;
  if (!name || std::strcmp(name, ".SUFFIXES") != 0) return MF_ST_ERROR;
  *list = mf_tgt_suffix_list(h->tgt_table);
  return 0;
}

int mf_next_implicit_tgt(mf_st_handle_t* h, size_t* cursor, size_t size, char* buffer,
                         mf_tgt_ent_t** entry) {
  if (null_handle(h)) return MF_ST_ERROR;
  return mf_tgt_next_implicit_tgt(h->tgt_table, cursor, size, buffer, entry);
}

int mf_double_colon_tgt(mf_st_handle_t* h, mf_tgt_ent_t* e) {
  if (null_handle(h)) return 0;
  return e ? mf_tgt_mult_instances_valid(h->tgt_table, e) : 0;
}

int mf_tgt_declared_precious(mf_st_handle_t* h, mf_tgt_ent_t* e) {
  if (null_handle(h)) return 0;
  return e ? mf_tgt_precious_tgt(h->tgt_table, e) : 0;
}

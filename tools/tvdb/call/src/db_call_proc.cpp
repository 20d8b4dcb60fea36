// db_call_proc.cpp - the tvdb call rows of the older activity model
// (activity types, activities, checkpoints), process definitions, rule
// lookups and process variables.  Scans take a cursor slot first; UUIDs are
// written in their text form.
#include <cstring>
#include <string>

#include "db/db_api_legacy.h"
#include "db/db_api_proc.h"
#include "db_call_kinds.h"
#include "db_call_rows.h"

namespace {

const char* text_arg(db_call_ctx& c, int i) {
  return (size_t)i < c.w.size() && c.w[(size_t)i] != "-" ? c.w[(size_t)i].c_str() : nullptr;
}

void put_text(std::string& o, const char* key, const char* t) {
  o += std::string(" ") + key + "=" + (t ? t : "");
}

// ---- activity types, activities and checkpoints ----

int32_t c_actype_set(db_call_ctx& c, const int32_t* a, std::string&) {
  // actype_set T WORD_A WORD_B OBJ TEXT_A|- TEXT_B|-
  actype_info_t i{(uint32_t)a[1], (char*)text_arg(c, 4), (uint32_t)a[2], (db_dbid_t)a[3],
                  (char*)text_arg(c, 5)};
  return db_actype_set_info(c.h, (db_dbid_t)a[0], &i);
}
int32_t c_actype_info(db_call_ctx& c, const int32_t* a, std::string& o) {
  actype_info_t i{};
  int32_t st = db_actype_get_info(c.h, (db_dbid_t)a[0], &i);
  if (st) return st;
  put(o, "a", i.word_a), put(o, "b", i.word_b), put(o, "obj", i.obj);
  put_text(o, "text_a", i.text_a), put_text(o, "text_b", i.text_b);
  db_actype_free_info(c.h, &i);
  return 0;
}

int32_t c_activity_set(db_call_ctx& c, const int32_t* a, std::string&) {
  // activity_set A MASK PARENT ROLE STATE NAME|- [USER [USER]]
  db_dbid_t users[2] = {(db_dbid_t)a[6], (db_dbid_t)a[7]};
  activity_info_t i{};
  i.name = (char*)text_arg(c, 5);
  i.parent = (db_dbid_t)a[2];
  i.role = (db_dbid_t)a[3];
  i.state = (db_dbid_t)a[4];
  i.users = users;
  i.user_count = c.w.size() > 6 ? (uint32_t)(c.w.size() - 6) : 0;
  return db_activity_set_info(c.h, (db_dbid_t)a[0], (uint32_t)a[1], &i);
}
int32_t c_activity_set_ext(db_call_ctx& c, const int32_t* a, std::string&) {
  // activity_set_ext A BIT VALUE: one of the efforts, times and priority
  activity_info_t i{};
  uint32_t v = (uint32_t)a[2];
  switch ((uint32_t)a[1]) {
    case 0x10:
      i.word1 = v;
      break;
    case 0x20:
      i.long1 = v;
      break;
    case 0x40:
      i.long2 = v;
      break;
    case 0x1000:
      i.word2 = v;
      break;
    case 0x4000:
      i.word3 = v;
      break;
    case 0x10000:
      i.long3 = v;
      break;
    case 0x20000:
      i.long4 = v;
      break;
    default:
      return DB_ST_FAIL;
  }
  return db_activity_set_info(c.h, (db_dbid_t)a[0], (uint32_t)a[1], &i);
}
int32_t c_activity_info(db_call_ctx& c, const int32_t* a, std::string& o) {
  // activity_info A MASK
  activity_info_t i{};
  uint64_t time = 0;
  uint32_t counter = 0;
  int32_t st = db_activity_get_info(c.h, (db_dbid_t)a[0], (uint32_t)a[1], &i, &time, &counter);
  if (st) return st;
  put(o, "parent", i.parent), put(o, "role", i.role), put(o, "state", i.state),
      put(o, "flags", i.flags);
  put(o, "word1", (int32_t)i.word1), put(o, "counter", counter), put(o, "time", time ? 1 : 0);
  put_text(o, "name", i.name);
  put(o, "users", i.user_count);
  for (uint32_t k = 0; k < i.user_count; k++) put(o, "user", i.users[k]);
  db_activity_free_info(c.h, &i);
  return 0;
}
int32_t c_activity_touch(db_call_ctx& c, const int32_t* a, std::string& o) {
  uint64_t t = 0;
  int32_t st = db_activity_touch(c.h, (db_dbid_t)a[0], &t);
  put(o, "touched", t ? 1 : 0);
  return st;
}
int32_t c_activity_set_dtsm(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_activity_set_dtsm(c.h, (db_dbid_t)a[0], (uint32_t)a[1], 0);
}
int32_t c_activity_cset_modify(db_call_ctx& c, const int32_t* a, std::string& o) {
  uint32_t n = 0;
  int32_t st = db_activity_cset_modify(c.h, (db_dbid_t)a[0], &n);
  put(o, "csets", n);
  return st;
}
int32_t c_activity_cset_set(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_activity_cset_set_count(c.h, (db_dbid_t)a[0], (uint32_t)a[1]);
}
int32_t c_activity_subs(db_call_ctx& c, const int32_t* a, std::string& o) {
  // activity_subs SLOT A MAX
  int32_t* cur = slot_of(c, a[0]);
  if (!cur || a[2] > 256) return DB_ST_FAIL;
  db_dbid_t out[256];
  int32_t n = 0;
  int32_t st = db_activity_next_sub_activities(c.h, (db_dbid_t)a[1], cur, a[2], out, &n);
  return scan_out(st, cur, out, n, o);
}
int32_t c_activity_is_anc(db_call_ctx& c, const int32_t* a, std::string& o) {
  int32_t flag = 0;
  int32_t st = db_activity_is_anc_activity(c.h, (db_dbid_t)a[0], (db_dbid_t)a[1], &flag);
  put(o, "flag", flag);
  return st;
}
int32_t c_activity_entries(db_call_ctx& c, const int32_t* a, std::string& o) {
  // activity_entries SLOT STATE_TYPE USER STATE ROLE TYPE ANCESTOR MAX
  int32_t* cur = slot_of(c, a[0]);
  if (!cur || a[7] > 256) return DB_ST_FAIL;
  db_dbid_t out[256];
  int32_t n = 0;
  int32_t st = db_activity_next_entries(c.h, (db_dbid_t)a[1], (db_dbid_t)a[2], (db_dbid_t)a[3],
                                        (db_dbid_t)a[4], (db_dbid_t)a[5], (db_dbid_t)a[6], 0, cur,
                                        a[7], out, &n);
  return scan_out(st, cur, out, n, o);
}
int32_t c_activity_order(db_call_ctx& c, const int32_t* a, std::string& o) {
  // activity_order SLOT REVERSE BOUND STATE_TYPE USER STATE MAX
  int32_t* cur = slot_of(c, a[0]);
  if (!cur || a[6] > 256) return DB_ST_FAIL;
  db_dbid_t out[256];
  int32_t n = 0;
  int32_t st =
      db_next_order_activities(c.h, a[1], (uint32_t)a[2], 0, (db_dbid_t)a[3], (db_dbid_t)a[4],
                               (db_dbid_t)a[5], 0, 0, 0, 0, cur, a[6], out, &n);
  return scan_out(st, cur, out, n, o);
}
int32_t c_activity_set_timeline(db_call_ctx& c, const int32_t* a, std::string&) {
  // activity_set_timeline A [NUMBER KIND OBJ] [NUMBER KIND OBJ]
  int n = ((int)c.w.size() - 1) / 3;
  if ((int)c.w.size() != 1 + 3 * n) return DB_ST_FAIL;
  wkf_cset_entry_t e[2];
  for (int i = 0; i < n; i++)
    e[i] = {(uint64_t)(uint32_t)a[1 + 3 * i], (uint32_t)a[2 + 3 * i], (db_dbid_t)a[3 + 3 * i]};
  return db_activity_set_timeline(c.h, (db_dbid_t)a[0], n, e);
}
int32_t c_activity_timeline(db_call_ctx& c, const int32_t* a, std::string& o) {
  uint32_t n = 0;
  wkf_cset_entry_t* e = nullptr;
  int32_t st = db_activity_get_timeline(c.h, (db_dbid_t)a[0], &n, &e);
  if (st) return st;
  put(o, "count", n);
  for (uint32_t i = 0; i < n; i++)
    put(o, "number", (long long)e[i].number), put(o, "kind", e[i].kind), put(o, "obj", e[i].obj);
  db_activity_free_timeline(c.h, n, e);
  return 0;
}

int32_t c_checkpoint_set(db_call_ctx& c, const int32_t* a, std::string&) {
  // checkpoint_set CP OWNER WORD TEXT_A|- TEXT_B|-
  checkpoint_info_t i{(db_dbid_t)a[1], (char*)text_arg(c, 3), a[2], (char*)text_arg(c, 4)};
  return db_checkpoint_set_info(c.h, (db_dbid_t)a[0], &i);
}
int32_t c_checkpoint_info(db_call_ctx& c, const int32_t* a, std::string& o) {
  checkpoint_info_t i{};
  int32_t st = db_checkpoint_get_info(c.h, (db_dbid_t)a[0], &i);
  if (st) return st;
  put(o, "owner", i.owner), put(o, "word", i.word_b);
  put_text(o, "a", i.text_a), put_text(o, "b", i.text_b);
  db_checkpoint_free_info(c.h, &i);
  return 0;
}
int32_t c_checkpoint_set_cset(db_call_ctx& c, const int32_t* a, std::string&) {
  // checkpoint_set_cset CP [OBJ NUMBER]...
  int n = ((int)c.w.size() - 1) / 2;
  if ((int)c.w.size() != 1 + 2 * n) return DB_ST_FAIL;
  wkf_baseline_cset_entry_t e[3];
  for (int i = 0; i < n; i++) e[i] = {(db_dbid_t)a[1 + 2 * i], (uint32_t)a[2 + 2 * i]};
  return db_checkpoint_set_cset_list(c.h, (db_dbid_t)a[0], n, e);
}
int32_t c_checkpoint_cset(db_call_ctx& c, const int32_t* a, std::string& o) {
  uint32_t n = 0;
  wkf_baseline_cset_entry_t* e = nullptr;
  int32_t st = db_checkpoint_get_cset_list(c.h, (db_dbid_t)a[0], &n, &e);
  if (st) return st;
  put(o, "count", n);
  for (uint32_t i = 0; i < n; i++) put(o, "obj", e[i].obj), put(o, "number", e[i].number);
  db_checkpoint_free_cset_list(c.h, n, e);
  return 0;
}

// ---- process definitions, rules and variables ----

bool uuid_arg(db_call_ctx& c, int i, tbs_uuid_t* u) {
  const char* t = text_arg(c, i);
  if (t && strcmp(t, "0") == 0) {
    *u = TBS_UUID_NULL;
    return true;
  }
  return t && tbs_str_to_uuid(t, u) == 0;
}

int32_t c_activity_set_procdef(db_call_ctx& c, const int32_t* a, std::string&) {
  // activity_set_procdef A UUID: the process definition an older activity follows
  activity_info_t i{};
  tbs_uuid_t u;
  if (!uuid_arg(c, 1, &u)) return DB_ST_FAIL;
  memcpy(i.uuid, &u, sizeof i.uuid);
  return db_activity_set_info(c.h, (db_dbid_t)a[0], 0x80000, &i);
}
int32_t c_procdef_set(db_call_ctx& c, const int32_t* a, std::string&) {
  // procdef_set UUID OBJ [OP]: a definition with one rule triggered by OP
  tbs_uuid_t u;
  if (!uuid_arg(c, 0, &u)) return DB_ST_FAIL;
  vob_procdef_trigger_t trigger{(uint32_t)a[2], 0, 1};
  vob_procdef_rule_desc_t rule{};
  rule.trigger_count = 1;
  rule.triggers = &trigger;
  rule.target_kind = 1;
  vob_procdef_rec_t def{};
  def.rule_count = c.w.size() > 2 ? 1 : 0;
  def.rules = &rule;
  return db_process_set_procdef(c.h, &u, (db_dbid_t)a[1], &def);
}
int32_t c_procdef_get(db_call_ctx& c, const int32_t*, std::string& o) {
  tbs_uuid_t u;
  if (!uuid_arg(c, 0, &u)) return DB_ST_FAIL;
  db_dbid_t obj = 0;
  vob_procdef_rec_t* def = nullptr;
  int32_t st = db_process_get_procdef(c.h, &u, &obj, &def);
  if (st) return st;
  put(o, "obj", obj), put(o, "rules", def->rule_count), put(o, "libs", def->lib_count);
  db_process_free_procdef(c.h, def);
  return 0;
}
template <int32_t (*F)(db_handle_t*, const tbs_uuid_t*)>
int32_t c_by_uuid(db_call_ctx& c, const int32_t*, std::string&) {
  tbs_uuid_t u;
  return uuid_arg(c, 0, &u) ? F(c.h, &u) : DB_ST_FAIL;
}
int32_t c_procdef_ref_cnt(db_call_ctx& c, const int32_t*, std::string& o) {
  tbs_uuid_t u;
  if (!uuid_arg(c, 0, &u)) return DB_ST_FAIL;
  int32_t n = -1;
  int32_t st = db_process_get_procdef_ref_cnt(c.h, &u, &n);
  put(o, "count", n);
  return st;
}
int32_t c_procdef_ref_set(db_call_ctx& c, const int32_t* a, std::string&) {
  tbs_uuid_t u;
  return uuid_arg(c, 0, &u) ? db_process_set_procdef_ref_cnt(c.h, &u, a[1]) : DB_ST_FAIL;
}
int32_t c_procdef_ref_rm(db_call_ctx& c, const int32_t* a, std::string& o) {
  tbs_uuid_t u;
  if (!uuid_arg(c, 0, &u)) return DB_ST_FAIL;
  int32_t n = -1;
  int32_t st = db_process_rm_procdef_ref(c.h, &u, a[1], &n);
  put(o, "count", n);
  return st;
}
int32_t c_procdefs(db_call_ctx& c, const int32_t* a, std::string& o) {
  // procdefs SLOT MAX
  int32_t* cur = slot_of(c, a[0]);
  if (!cur || a[1] > 64) return DB_ST_FAIL;
  tbs_uuid_t uuids[64];
  int32_t versions[64];
  int32_t n = 0;
  int32_t st = db_process_next_procdef(c.h, cur, a[1], uuids, versions, &n);
  if (st) return st;
  put(o, "cursor", *cur);
  put(o, "count", n);
  for (int32_t i = 0; i < n; i++) {
    char text[TBS_UUID_STR_SIZE];
    tbs_uuid_to_str(&uuids[i], text, sizeof text);
    put_text(o, "uuid", text);
    put(o, "obj", versions[i]);
  }
  return 0;
}
int32_t c_proc_rules(db_call_ctx& c, const int32_t* a, std::string& o) {
  // proc_rules OBJ USER OP VALUE MASK ALL
  db_dbid_t obj = (db_dbid_t)a[0];
  int32_t n = 0;
  proc_rule_result_t* r = nullptr;
  int32_t st = db_process_find_app_rules(c.h, 1, &obj, nullptr, (uint32_t)a[2], (uint32_t)a[3],
                                         (uint32_t)a[4], 0, nullptr, (db_dbid_t)a[1], a[5], &n, &r);
  if (st) return st;
  put(o, "count", n);
  for (int32_t i = 0; i < n; i++)
    put(o, "obj", r[i].object), put(o, "rule", r[i].rule_index), put(o, "status", r[i].status);
  db_process_free_app_rules(c.h, n, r);
  return 0;
}
int32_t c_procvar_set(db_call_ctx& c, const int32_t* a, std::string&) {
  // procvar_set OBJ NAME KIND CODE VALUE|-
  return db_process_set_var(c.h, (db_dbid_t)a[0], c.w[1].c_str(), (uint32_t)a[2], (uint32_t)a[3],
                            text_arg(c, 4));
}
int32_t c_procvar_get(db_call_ctx& c, const int32_t* a, std::string& o) {
  uint32_t kind = 0, code = 0;
  char* value = nullptr;
  int32_t st = db_process_get_var(c.h, (db_dbid_t)a[0], c.w[1].c_str(), &kind, &code, &value);
  if (st) return st;
  put(o, "kind", kind), put(o, "code", code), put_text(o, "value", value);
  db_process_free_var(c.h, value);
  return 0;
}
int32_t c_procvar_get_many(db_call_ctx& c, const int32_t* a, std::string& o) {
  // procvar_get_many NAME OBJ...: found= per object, then its kind, code, value
  const int32_t n = static_cast<int32_t>(c.w.size()) - 1;
  db_dbid_t objs[DB_CALL_MAX_ARGS] = {};
  uint32_t kinds[DB_CALL_MAX_ARGS] = {}, codes[DB_CALL_MAX_ARGS] = {};
  char* values[DB_CALL_MAX_ARGS] = {};
  for (int32_t i = 0; i < n; i++) objs[i] = (db_dbid_t)a[i + 1];
  int32_t st = db_process_get_vars(c.h, objs, n, c.w[0].c_str(), kinds, codes, values);
  if (st) return st;
  for (int32_t i = 0; i < n; i++) {
    put(o, "found", values[i] ? 1 : 0);
    if (!values[i]) continue;
    put(o, "kind", kinds[i]), put(o, "code", codes[i]), put_text(o, "value", values[i]);
    db_process_free_var(c.h, values[i]);
  }
  return 0;
}
int32_t c_procvar_delete(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_process_delete_var(c.h, (db_dbid_t)a[0], c.w[1].c_str());
}
int32_t c_procvar_delete_all(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_process_delete_var_all(c.h, (db_dbid_t)a[0]);
}
int32_t c_procvars(db_call_ctx& c, const int32_t* a, std::string& o) {
  // procvars SLOT OBJ: one variable per call
  int32_t* cur = slot_of(c, a[0]);
  if (!cur) return DB_ST_FAIL;
  char *name = nullptr, *value = nullptr;
  uint32_t kind = 0, code = 0;
  int32_t st = db_process_next_vars(c.h, (db_dbid_t)a[1], cur, &name, &kind, &code, &value);
  if (st) return st;
  put(o, "cursor", *cur);
  if (name) put_text(o, "name", name), put_text(o, "value", value);
  db_process_free_next_vars(c.h, name, value);
  return 0;
}

const db_call_row proc_rows[] = {
    {"actype_set", "db_actype_set_info", 6, 6, true, c_actype_set, true},
    {"actype_info", "db_actype_free_info db_actype_get_info", 1, 1, true, c_actype_info},
    {"activity_set", "db_activity_set_info", 6, 8, true, c_activity_set, true},
    {"activity_info", "db_activity_free_info db_activity_get_info", 2, 2, true, c_activity_info},
    {"activity_set_ext", "db_activity_set_info", 3, 3, true, c_activity_set_ext},
    {"activity_set_procdef", "db_activity_set_info", 2, 2, true, c_activity_set_procdef, true},
    {"activity_touch", "db_activity_touch", 1, 1, true, c_activity_touch},
    {"activity_set_dtsm", "db_activity_set_dtsm", 2, 2, true, c_activity_set_dtsm},
    {"activity_cset_modify", "db_activity_cset_modify", 1, 1, true, c_activity_cset_modify},
    {"activity_cset_set", "db_activity_cset_set_count", 2, 2, true, c_activity_cset_set},
    {"activity_subs", "db_activity_next_sub_activities", 3, 3, true, c_activity_subs},
    {"activity_is_anc", "db_activity_is_anc_activity", 2, 2, true, c_activity_is_anc},
    {"activity_entries", "db_activity_next_entries", 8, 8, true, c_activity_entries},
    {"activity_order", "db_next_order_activities", 7, 7, true, c_activity_order},
    {"activity_set_timeline", "db_activity_set_timeline", 1, 7, true, c_activity_set_timeline},
    {"activity_timeline", "db_activity_free_timeline db_activity_get_timeline", 1, 1, true,
     c_activity_timeline},
    {"checkpoint_set", "db_checkpoint_set_info", 5, 5, true, c_checkpoint_set, true},
    {"checkpoint_info", "db_checkpoint_free_info db_checkpoint_get_info", 1, 1, true,
     c_checkpoint_info},
    {"checkpoint_set_cset", "db_checkpoint_set_cset_list", 1, 7, true, c_checkpoint_set_cset},
    {"checkpoint_cset", "db_checkpoint_free_cset_list db_checkpoint_get_cset_list", 1, 1, true,
     c_checkpoint_cset},
    {"procdef_set", "db_process_set_procdef", 2, 3, true, c_procdef_set, true},
    {"procdef_get", "db_process_free_procdef db_process_get_procdef", 1, 1, true, c_procdef_get,
     true},
    {"procdef_delete", "db_process_delete_procdef", 1, 1, true,
     c_by_uuid<db_process_delete_procdef>, true},
    {"procdef_ref_add", "db_process_add_procdef_ref", 1, 1, true,
     c_by_uuid<db_process_add_procdef_ref>, true},
    {"procdef_ref_cnt", "db_process_get_procdef_ref_cnt", 1, 1, true, c_procdef_ref_cnt, true},
    {"procdef_ref_set", "db_process_set_procdef_ref_cnt", 2, 2, true, c_procdef_ref_set, true},
    {"procdef_ref_rm", "db_process_rm_procdef_ref", 2, 2, true, c_procdef_ref_rm, true},
    {"procdefs", "db_process_next_procdef", 2, 2, true, c_procdefs},
    {"proc_rules", "db_process_find_app_rules db_process_free_app_rules", 6, 6, true, c_proc_rules},
    {"procvar_set", "db_process_set_var", 5, 5, true, c_procvar_set, true},
    {"procvar_get", "db_process_free_var db_process_get_var", 2, 2, true, c_procvar_get, true},
    {"procvar_get_many", "db_process_free_var db_process_get_vars", 2, DB_CALL_MAX_ARGS, true,
     c_procvar_get_many, true},
    {"procvar_delete", "db_process_delete_var", 2, 2, true, c_procvar_delete, true},
    {"procvar_delete_all", "db_process_delete_var_all", 1, 1, true, c_procvar_delete_all},
    {"procvars", "db_process_free_next_vars db_process_next_vars", 2, 2, true, c_procvars},
    DB_CALL_ROW_FREE(db_process_find_app_actions, db_process_free_app_actions, "# e i i ># >a"),
    DB_CALL_ROW_FREE(db_process_find_app_guide_rules, db_process_free_app_guide_rules,
                     "i i i i ># >a"),
    DB_CALL_ROW_FREE(db_process_find_subr_libs, db_process_free_subr_libs, "u i ># >a"),
    DB_CALL_ROW(db_process_get_procdef_ver_uuid, "i >u:uuid"),
};

}  // namespace

const db_call_row* db__call_proc_rows(size_t* count) {
  *count = sizeof proc_rows / sizeof proc_rows[0];
  return proc_rows;
}

// db__dump_proc.cpp - process definitions (0x3e) and process variables
// (0x3f), both in pass 1.
//
// A definition is written depth first as one flat record:
//   key, owner, reference count, word, two texts, the counts of the four
//   lists, a second word, an identifier,
//   list A  (unused by this store: always empty),
//   list B  states: the state object, a text, the state's word, a word,
//           then its 16 kept bytes as a list of one identifier,
//   list C  subroutine libraries: word, name,
//   list D  rules: two texts, the action count; the condition block (the
//           trigger-list word, trigger and term counts, triggers {code,
//           exact 0/1, value}, terms by type, target kind, targets); a
//           text, the principal kind and principals; then the actions
//           {text, text, word, first kept word, second kept word as a hex
//           text (none when 0), principal kind, principals}.
// The texts, the second word and the identifier of the header have no
// place in this store: they are written empty and must read back empty.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db__dump.h"
#include "db/db_api_proc.h"

namespace {

enum { PROCDEF_BATCH = 100 };

void put_ids(db__dump_state_t* st, uint32_t n, const tbs_oid_t* ids) {
  db__dump_put_w(st, n);
  for (uint32_t i = 0; i < n; i++) db__dump_put_u(st, &ids[i]);
}

void put_term(db__dump_state_t* st, const vob_procdef_term_t& t) {
  db__dump_put_w(st, t.type);
  switch (t.type) {
    case 0:
      db__dump_put_w(st, t.a);
      db__dump_put_w(st, t.b);
      db__dump_put_s(st, t.c_text);
      break;
    case 1:
    case 3:
      db__dump_put_w(st, t.a);
      break;
    case 2:
      db__dump_put_s(st, t.a_text);
      break;
    case 4:
      db__dump_put_s(st, t.a_text);
      db__dump_put_s(st, t.b_text);
      break;
    case 5:
      db__dump_put_w(st, t.a);
      db__dump_put_w(st, t.b);
      break;
    default:
      db__dump_internal(st, __LINE__);
  }
}

void put_rule(db__dump_state_t* st, const vob_procdef_rule_desc_t& r) {
  db__dump_put_s(st, nullptr);
  db__dump_put_s(st, nullptr);
  db__dump_put_w(st, r.action_count);
  db__dump_put_w(st, r.word);
  db__dump_put_w(st, r.trigger_count);
  db__dump_put_w(st, r.term_count);
  for (uint32_t i = 0; i < r.trigger_count; i++) {
    if (r.triggers[i].exact > 1) db__dump_internal(st, __LINE__);
    db__dump_put_w(st, r.triggers[i].op_code);
    db__dump_put_w(st, r.triggers[i].exact);
    db__dump_put_w(st, r.triggers[i].value);
  }
  for (uint32_t i = 0; i < r.term_count; i++) put_term(st, r.terms[i]);
  db__dump_put_w(st, r.target_kind);
  put_ids(st, r.target_count, r.targets);
  db__dump_put_s(st, nullptr);
  db__dump_put_w(st, r.principal_kind);
  put_ids(st, r.principal_count, r.principals);
  for (uint32_t i = 0; i < r.action_count; i++) {
    const vob_procdef_action_t& a = r.actions[i];
    db__dump_put_s(st, nullptr);
    db__dump_put_s(st, nullptr);
    db__dump_put_w(st, a.word);
    db__dump_put_w(st, a.reserved[0]);
    if (a.reserved[1]) {
      char kept[16];
      snprintf(kept, sizeof kept, "%x", a.reserved[1]);
      db__dump_put_s(st, kept);
    } else {
      db__dump_put_s(st, nullptr);
    }
    db__dump_put_w(st, a.principal_kind);
    put_ids(st, a.principal_count, a.principals);
  }
}

void write_procdef(db__dump_state_t* st, const tbs_uuid_t& key) {
  db_handle_t* h = st->h;
  db_dbid_t owner = 0;
  vob_procdef_rec_t* def = nullptr;
  db__dump_release freed{[&] { (void)db_process_free_procdef(h, def); }};
  DD_CHECK(st, db_process_get_procdef(h, &key, &owner, &def));
  int32_t refs = 0;
  DD_CHECK(st, db_process_get_procdef_ref_cnt(h, &key, &refs));
  // An owner that no longer exists is written as none.
  tbs_oid_t owner_oid = TBS_OID_NULL;
  if (owner && DD_CHECK_OK(st, db_obj_get_oid(h, owner, &owner_oid), DB_ST_NOT_FOUND) != 0)
    owner_oid = TBS_OID_NULL;
  if (!def) db__dump_internal(st, __LINE__);
  db__dump_begin(st, DB_REC_PROCDEF);
  db__dump_put_u(st, &key);
  db__dump_put_u(st, &owner_oid);
  db__dump_put_w(st, (uint32_t)refs);
  db__dump_put_w(st, def->word);
  db__dump_put_s(st, nullptr);
  db__dump_put_s(st, nullptr);
  db__dump_put_w(st, 0);
  db__dump_put_w(st, def->state_count);
  db__dump_put_w(st, 0);
  db__dump_put_w(st, def->lib_count);
  db__dump_put_w(st, def->rule_count);
  db__dump_put_u(st, &TBS_OID_NULL);
  for (uint32_t i = 0; i < def->state_count; i++) {
    const vob_procdef_state_t& s = def->states[i];
    db__dump_put_u(st, &s.oid);
    db__dump_put_s(st, nullptr);
    db__dump_put_w(st, s.kind);
    db__dump_put_w(st, 0);
    db__dump_put_w(st, 1);
    db__dump_put_u(st, s.reserved);
  }
  for (uint32_t i = 0; i < def->lib_count; i++) {
    db__dump_put_w(st, def->libs[i].kind);
    db__dump_put_s(st, def->libs[i].name);
  }
  for (uint32_t i = 0; i < def->rule_count; i++) put_rule(st, def->rules[i]);
  db__dump_end(st);
}

// ---- reading ----

template <class T>
T* alloc_array(db__load_state_t* st, uint32_t n) {
  if (n == 0) return nullptr;
  auto* p = static_cast<T*>(db__load_alloc(st, sizeof(T) * n));
  memset(static_cast<void*>(p), 0, sizeof(T) * n);
  return p;
}

// A text index that this store has no place for must be 0.
void empty_text(db__load_state_t* st) {
  if (DL_S(st) != 0) db__load_decode_error(st, __LINE__);
}

tbs_oid_t* read_ids(db__load_state_t* st, uint32_t* count) {
  *count = DL_N(st);
  tbs_oid_t* ids = alloc_array<tbs_oid_t>(st, *count);
  for (uint32_t i = 0; i < *count; i++) DL_U(st, &ids[i]);
  return ids;
}

void read_term(db__load_state_t* st, vob_procdef_term_t* t) {
  t->type = DL_W(st);
  switch (t->type) {
    case 0: {
      t->a = DL_W(st);
      t->b = DL_W(st);
      t->c_text = db__load_dup_str(st, DL_S(st));
      break;
    }
    case 1:
    case 3:
      t->a = DL_W(st);
      break;
    case 2:
      t->a_text = db__load_dup_str(st, DL_S(st));
      break;
    case 4: {
      uint64_t a = DL_S(st), b = DL_S(st);
      t->a_text = db__load_dup_str(st, a);
      t->b_text = db__load_dup_str(st, b);
      break;
    }
    case 5:
      t->a = DL_W(st);
      t->b = DL_W(st);
      break;
    default:
      db__load_decode_error(st, __LINE__);
  }
}

void read_rule(db__load_state_t* st, vob_procdef_rule_desc_t* r) {
  empty_text(st);
  empty_text(st);
  r->action_count = DL_N(st);
  r->word = DL_W(st);
  r->trigger_count = DL_N(st);
  r->term_count = DL_N(st);
  r->triggers = alloc_array<vob_procdef_trigger_t>(st, r->trigger_count);
  for (uint32_t i = 0; i < r->trigger_count; i++) {
    r->triggers[i].op_code = DL_W(st);
    r->triggers[i].exact = DL_W(st);
    r->triggers[i].value = DL_W(st);
    if (r->triggers[i].exact > 1) db__load_decode_error(st, __LINE__);
  }
  r->terms = alloc_array<vob_procdef_term_t>(st, r->term_count);
  for (uint32_t i = 0; i < r->term_count; i++) read_term(st, &r->terms[i]);
  r->target_kind = DL_W(st);
  r->targets = read_ids(st, &r->target_count);
  empty_text(st);
  r->principal_kind = DL_W(st);
  r->principals = read_ids(st, &r->principal_count);
  r->actions = alloc_array<vob_procdef_action_t>(st, r->action_count);
  for (uint32_t i = 0; i < r->action_count; i++) {
    vob_procdef_action_t& a = r->actions[i];
    empty_text(st);
    empty_text(st);
    a.word = DL_W(st);
    a.reserved[0] = DL_W(st);
    if (uint64_t kept = DL_S(st)) {
      const char* text = db__load_get_str(st, kept);
      char* end = nullptr;
      unsigned long v = strtoul(text, &end, 16);
      if (!*text || *end || strlen(text) > 8 || !isxdigit((unsigned char)*text))
        db__load_decode_error(st, __LINE__);
      a.reserved[1] = (uint32_t)v;
    }
    a.principal_kind = DL_W(st);
    a.principals = read_ids(st, &a.principal_count);
  }
}

// Storing a definition registers its key in the first free slot of the
// method record, in this order of slots: the definitions the record names
// are written first, in that order, so the reload registers them alike.
void write_registered(db__dump_state_t* st) {
  if (st->schema < 80) return;
  pvob_info_t info;
  memset(&info, 0, sizeof info);
  if (DD_CHECK_OK(st, db_vob_get_wkf_pvob_info(st->h, &info), DB_ST_NOTHING) == DB_ST_NOTHING)
    return;
  static const int slot_order[8] = {0, 4, 3, 2, 7, 5, 1, 6};
  for (int slot : slot_order) {
    const tbs_uuid_t& key = info.kind_uuids[slot];
    if (tbs_uuid_is_null(&key)) continue;
    db_dbid_t owner = 0;
    vob_procdef_rec_t* def = nullptr;
    {
      db__dump_release freed{[&] { (void)db_process_free_procdef(st->h, def); }};
      if (DD_CHECK_OK(st, db_process_get_procdef(st->h, &key, &owner, &def), DB_ST_NOTHING) ==
          DB_ST_NOTHING)
        continue;
    }
    write_procdef(st, key);
    st->procdefs_first.push_back(key);
    st->phase_count++;
  }
}

}  // namespace

bool db__dump_procdefs_step(db__dump_state_t* st) {
  if (!st->procdefs_registered) {
    st->procdefs_registered = 1;
    write_registered(st);
  }
  long written = 0;
  while (written < PROCDEF_BATCH) {
    tbs_uuid_t keys[PROCDEF_BATCH];
    int32_t owners[PROCDEF_BATCH];
    int32_t n = 0;
    DD_CHECK(st,
             db_process_next_procdef(st->h, &st->procdef_cursor, PROCDEF_BATCH, keys, owners, &n));
    for (int32_t i = 0; i < n && i < PROCDEF_BATCH; i++) {
      bool done = false;
      for (const tbs_uuid_t& k : st->procdefs_first) done = done || tbs_uuid_eq(&k, &keys[i]);
      if (done) continue;
      write_procdef(st, keys[i]);
      st->phase_count++;
    }
    written += n;
    if (st->procdef_cursor == 0) return true;
  }
  return false;
}

void db__load_procdef(db__load_state_t* st) {
  tbs_uuid_t key;
  DL_U(st, reinterpret_cast<tbs_oid_t*>(&key));
  db_dbid_t owner = DL_O(st);
  int32_t refs = (int32_t)DL_W(st);
  vob_procdef_rec_t def{};
  def.word = DL_W(st);
  empty_text(st);
  empty_text(st);
  uint32_t list_a = DL_N(st);
  def.state_count = DL_N(st);
  uint32_t word2 = DL_W(st);
  def.lib_count = DL_N(st);
  def.rule_count = DL_N(st);
  tbs_oid_t id;
  DL_U(st, &id);
  if (list_a != 0 || word2 != 0 || !tbs_oid_is_null(&id) || tbs_uuid_is_null(&key))
    db__load_decode_error(st, __LINE__);
  def.states = alloc_array<vob_procdef_state_t>(st, def.state_count);
  for (uint32_t i = 0; i < def.state_count; i++) {
    vob_procdef_state_t& s = def.states[i];
    DL_U(st, &s.oid);
    empty_text(st);
    s.kind = DL_W(st);
    uint32_t unused = DL_W(st), kept = DL_N(st);
    if (unused != 0 || kept > 1) db__load_decode_error(st, __LINE__);
    if (kept) DL_U(st, reinterpret_cast<tbs_oid_t*>(s.reserved));
  }
  def.libs = alloc_array<vob_procdef_lib_t>(st, def.lib_count);
  for (uint32_t i = 0; i < def.lib_count; i++) {
    def.libs[i].kind = DL_W(st);
    def.libs[i].name = db__load_dup_str(st, DL_S(st));
  }
  def.rules = alloc_array<vob_procdef_rule_desc_t>(st, def.rule_count);
  for (uint32_t i = 0; i < def.rule_count; i++) read_rule(st, &def.rules[i]);
  DL_CHECK(st, db_process_set_procdef(st->h, &key, owner, &def));
  DL_CHECK(st, db_process_set_procdef_ref_cnt(st->h, &key, refs));
}

void db__dump_procvars(db__dump_state_t* st, db_dbid_t obj) {
  if (st->presence_listed && !db__dump_listed(st->var_owners, obj)) return;
  db_handle_t* h = st->h;
  int32_t cursor = 0;
  db__dump_release closed{[&] {
    if (cursor) (void)db_cursor_close(h, &cursor);
  }};
  for (;;) {
    char *name = nullptr, *value = nullptr;
    uint32_t kind = 0, code = 0;
    db__dump_release freed{[&] { (void)db_process_free_next_vars(h, name, value); }};
    DD_CHECK(st, db_process_next_vars(h, obj, &cursor, &name, &kind, &code, &value));
    if (!cursor) return;
    db__dump_begin(st, DB_REC_PROCVAR);
    db__dump_put_oid(st, obj);
    db__dump_put_s(st, name);
    db__dump_put_w(st, kind);
    db__dump_put_w(st, code);
    db__dump_put_s(st, value);
    db__dump_end(st);
  }
}

void db__load_procvar(db__load_state_t* st) {
  db_dbid_t obj = DL_O(st);
  uint64_t name_ix = DL_S(st);
  uint32_t kind = DL_W(st), code = DL_W(st);
  uint64_t value_ix = DL_S(st);
  if (!obj || !name_ix) db__load_decode_error(st, __LINE__);
  char* name = db__load_dup_str(st, name_ix);
  char* value = db__load_dup_str(st, value_ix);
  DL_CHECK(st, db_process_set_var(st->h, obj, name, kind, code, value));
}

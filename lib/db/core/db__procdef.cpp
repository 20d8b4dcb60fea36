// db__procdef.cpp - process definitions and the evaluation of their rules.
//
// A definition is a procdef_rec plus its XDR-encoded header (library and
// rule lists emptied), one record per subroutine library, per rule, per
// rule trigger and per action, so that evaluation finds the rules an
// operation triggers through a key instead of decoding every rule.
//
// procdef_rec (10075; schema 54: 10057), 40 bytes: UUID at 0, its hash at
// 16, version dbid at 20 (optional key 75002, stored while nonzero), header
// string id at 24, header word at 32, reference count at 36.  Key 75006
// (hash, header id).
// procdef_lib_rec (10076): kind at 0, shared name id at 8; members of set
// 20019 (54: 20006) owned by the definition, in stored order.
// procdef_rule_rec (10077), 104 bytes: definition address at 0, UUID at 8,
// encoded rule at 24, principal list at 32, target overflow at 40, index at
// 48, principal kind 52, target kind 56, target count 60, 34 inline target
// bytes at 64.  Key 77010 (definition address, index).
// rule_op_rec (10078), 28 bytes: hash, index, single target, trigger-list
// word, code, value, exact; key 78007 (hash, code, index, value, exact,
// target); members of set 20020 (54: 20007) owned by their rule.
// procdef_action_rec (10079), 40 bytes: definition address, encoded action,
// principal list, rule index, action index, word, principal kind; key 79007
// (definition address, rule index, action index).
#define DB__UNIT "lib/db/db__proc"

#include <algorithm>
#include <set>
#include <vector>

#include "db/db_legacy.h"
#include "db/db_proc.h"
#include "db/db_sec.h"
#include "db/db_vob.h"
#include "db__wkf_util.h"

namespace {

enum {
  R_DEF = 10075,
  R_LIB = 10076,
  R_RULE = 10077,
  R_OP = 10078,
  R_ACTION = 10079,
  D_UUID = 75000,
  D_HASH = 75001,
  D_VERSION = 75002,
  D_HEADER = 75003,
  D_WORD = 75004,
  D_REFS = 75005,
  D_KEY = 75006,
  L_KIND = 76000,
  L_NAME = 76001,
  RU_DEF = 77000,
  RU_UUID = 77001,
  RU_DESC = 77002,
  RU_PRINCIPALS = 77003,
  RU_TARGETS = 77004,
  RU_INDEX = 77005,
  RU_PKIND = 77006,
  RU_TKIND = 77007,
  RU_TCOUNT = 77008,
  RU_INLINE = 77009,
  RU_KEY = 77010,
  OP_HASH = 78000,
  OP_INDEX = 78001,
  OP_TARGET = 78002,
  OP_WORD = 78003,
  OP_CODE = 78004,
  OP_VALUE = 78005,
  OP_EXACT = 78006,
  OP_KEY = 78007,
  AC_DEF = 79000,
  AC_DESC = 79001,
  AC_PRINCIPALS = 79002,
  AC_RULE = 79003,
  AC_INDEX = 79004,
  AC_WORD = 79005,
  AC_PKIND = 79006,
  AC_KEY = 79007,
  TARGET_INLINE = 34,
  WK_EVERYONE = 41,
};

int lib_set(const db_handle_t* h) {
  return DB_IS_54(h) ? 20006 : 20019;
}
int op_set(const db_handle_t* h) {
  return DB_IS_54(h) ? 20007 : 20020;
}

// ---- finding a definition ----

// Makes the definition of the UUID current and reads it; false when none.
bool find_def(db_handle_t* h, const tbs_uuid_t* uuid, db__img& r, dbk_addr_t* addr = nullptr) {
  uint32_t hash = tbs_uuid_to_hash32(uuid);
  db_inhibit_scope defer;
  db__kv k;
  k.put(hash).put_sid(h, 0);
  bool more = DBR_FIND(D_KEY, k) || DBR_NEXT(D_KEY);
  while (more) {
    DBR_READ(r);
    if (r.u32(D_HASH) != hash) return false;
    if (tbs_uuid_eq((const tbs_uuid_t*)r.at(D_UUID), uuid)) {
      if (addr) *addr = w_addr(h);
      return true;
    }
    more = DBR_NEXT(D_KEY);
  }
  return false;
}

// ---- principal lists ----

std::vector<db_dbid_t> load_dbids(db_handle_t* h, uint64_t id) {
  std::vector<db_dbid_t> v;
  if (!id) return v;
  char* bytes = nullptr;
  uint32_t len = 0;
  db__str_get_str_80(h, id, &bytes, &len);
  for (uint32_t i = 0; i + 4 <= len; i += 4) v.push_back(db__get32((const uint8_t*)bytes + i));
  db__str_free_str_80(h, &bytes);
  return v;
}

uint64_t store_dbids(db_handle_t* h, const std::vector<db_dbid_t>& v) {
  if (v.empty()) return 0;
  std::vector<uint8_t> b(v.size() * 4);
  for (size_t i = 0; i < v.size(); i++) db__put32(b.data() + 4 * i, v[i]);
  return db__str_store_unshared_str_80(h, b.data(), b.size());
}

db_dbid_t must_dbid(db_handle_t* h, const tbs_oid_t* oid) {
  db_dbid_t d = db__obj_oid_to_dbid_80(h, oid);
  if (!d) DB_INTERNAL(h);  // a principal, target or state that names no object
  return d;
}

// Stores a principal list, taking a reference on every role and user.
uint64_t store_principals(db_handle_t* h, uint32_t count, const tbs_oid_t* oids) {
  if (count && !oids) DB_INTERNAL(h);
  std::vector<db_dbid_t> v;
  for (uint32_t i = 0; i < count; i++) {
    db_dbid_t d = must_dbid(h, &oids[i]);
    vob_mtype_t m = db__obj_get_obj_mtype_80(h, d);
    if (m == VOB_MTYPE_ROLE) {
      db__role_add_ref_80(h, d);
      v.push_back(d | DB_PROC_ROLE_MARK);
    } else if (m == VOB_MTYPE_USER) {
      db__user_add_ref_80(h, d);
      v.push_back(d);
    } else {
      DB_INTERNAL(h);
    }
  }
  return store_dbids(h, v);
}

// Deletes a principal list, dropping the references it held.
void delete_principals(db_handle_t* h, uint64_t id) {
  for (db_dbid_t d : load_dbids(h, id)) {
    if (d & DB_PROC_ROLE_MARK)
      db__role_drop_ref_80(h, d & ~DB_PROC_ROLE_MARK);
    else
      db__user_drop_ref_80(h, d);
  }
  db__str_delete_str_80(h, id);
}

// The state objects named by a definition's header.
std::vector<db_dbid_t> state_dbids(db_handle_t* h, const vob_procdef_rec_t* def) {
  std::vector<db_dbid_t> v;
  if (def->state_count && !def->states) DB_INTERNAL(h);
  for (uint32_t i = 0; i < def->state_count; i++) v.push_back(must_dbid(h, &def->states[i].oid));
  return v;
}

std::vector<db_dbid_t> load_targets(db_handle_t* h, db__img& rule) {
  uint32_t count = rule.u32(RU_TCOUNT);
  std::vector<db_dbid_t> v;
  if (!count) return v;
  char* bytes = db__str_get_ovf_str_80(h, (size_t)count * 4, rule.u64(RU_TARGETS),
                                       rule.at(RU_INLINE), TARGET_INLINE);
  for (uint32_t i = 0; i < count; i++) v.push_back(db__get32((const uint8_t*)bytes + 4 * i));
  stg_free(bytes);
  return v;
}

// Walks the records of key K from `from` on while their leading address is
// addr; f gets each current record's image and returns false to stop.  The
// key position is found again after each visit, so f may use other keys.
template <class F>
void walk_by_addr(db_handle_t* h, int K, db__kv from, uint64_t addr, F f) {
  db__kv pos = from;
  for (bool first = true;; first = false) {
    db__img r(h);
    {
      db_inhibit_scope defer;
      bool found = DBR_FIND(K, pos);
      bool more = first && found ? true : DBR_NEXT(K);
      if (!more) return;
      DBR_KREAD(pos);
      pos.n = from.n;
      if (db__get64(pos.b) != addr) return;
      DBR_READ(r);
    }
    if (!f(r)) return;
  }
}

}  // namespace

// ---- storing, reading and deleting definitions ----

void db__process_set_procdef_80(db_handle_t* h, const tbs_uuid_t* uuid, db_dbid_t version,
                                const vob_procdef_rec_t* def) {
  if (!uuid || !def) DB_INTERNAL(h);
  if (!DB_IS_54(h)) {
    // The repository lists the definitions of the method's kinds.
    static const int order[] = {0, 4, 3, 2, 7, 5, 1, 6};
    db_inhibit_scope defer;
    db__vob_find_pvob_instance_80(h);
    for (int slot : order) {
      db__img pv(h);
      if (!DBR_FIRST(DB_FLD_PVOB_ROOT_ACTIVITY)) DB_INTERNAL(h);
      DBR_READ(pv);
      if (!tbs_uuid_is_null((const tbs_uuid_t*)pv.at(DB_FLD_PVOB_UUID0 + slot))) continue;
      memcpy(pv.at(DB_FLD_PVOB_UUID0 + slot), uuid->bytes, 16);
      DBR_WRITE(pv);
      break;
    }
  }
  {
    db__img old(h);
    if (find_def(h, uuid, old)) DB_INTERNAL(h);  // one definition per UUID
  }
  vob_procdef_rec_t header = *def;
  header.lib_count = header.rule_count = 0;
  header.libs = nullptr;
  header.rules = nullptr;
  std::vector<db_dbid_t> states = state_dbids(h, def);
  uint64_t header_id = db__proc_xdr_store_procdef(h, &header);
  const uint32_t hash = tbs_uuid_to_hash32(uuid);
  db__img r(h);
  memcpy(r.at(D_UUID), uuid->bytes, 16);
  r.set(D_HASH, hash);
  r.set(D_VERSION, version);
  r.set64(D_HEADER, header_id);
  r.set(D_WORD, def->word);
  r.set(D_REFS, version ? 1 : 0);
  dbk_addr_t addr = 0;
  {
    db_inhibit_scope defer;
    DBR_CREATE(R_DEF, r);
    if (version) DBR_KSTORE(D_VERSION);
    addr = w_addr(h);
  }
  for (db_dbid_t s : states) db__state_add_ref_80(h, s);
  if (def->lib_count && !def->libs) DB_INTERNAL(h);
  for (uint32_t i = 0; i < def->lib_count; i++) {
    db__img l(h);
    l.set(L_KIND, def->libs[i].kind);
    l.set64(L_NAME, db__str_store_ascii_str_80(h, def->libs[i].name ? def->libs[i].name : ""));
    db_inhibit_scope defer;
    w_goto(h, addr);
    w_own(h, lib_set(h));
    DBR_CREATE(R_LIB, l);
    w_connect(h, lib_set(h));
  }
  if (def->rule_count && !def->rules) DB_INTERNAL(h);
  for (uint32_t i = 0; i < def->rule_count; i++) {
    const vob_procdef_rule_desc_t& rule = def->rules[i];
    vob_procdef_rule_desc_t bare = rule;
    bare.action_count = 0;
    bare.actions = nullptr;
    uint64_t desc = db__proc_xdr_store_rule_desc(h, &bare);
    db__img ru(h);
    db_dbid_t single = 0;
    if (rule.target_count) {
      if (!rule.targets) DB_INTERNAL(h);
      std::vector<uint8_t> b((size_t)rule.target_count * 4);
      for (uint32_t t = 0; t < rule.target_count; t++)
        db__put32(b.data() + 4 * t, must_dbid(h, &rule.targets[t]));
      if (rule.target_count == 1) single = db__get32(b.data());
      ru.set64(RU_TARGETS,
               db__str_store_ovf_str_80(h, b.data(), b.size(), ru.at(RU_INLINE), TARGET_INLINE));
    }
    ru.set64(RU_PRINCIPALS, store_principals(h, rule.principal_count, rule.principals));
    ru.set64(RU_DEF, addr);
    memcpy(ru.at(RU_UUID), uuid->bytes, 16);
    ru.set64(RU_DESC, desc);
    ru.set(RU_INDEX, i);
    ru.set(RU_PKIND, rule.principal_kind);
    ru.set(RU_TKIND, rule.target_kind);
    ru.set(RU_TCOUNT, rule.target_count);
    if (rule.trigger_count && !rule.triggers) DB_INTERNAL(h);
    {
      db_inhibit_scope defer;
      DBR_CREATE(R_RULE, ru);
      dbk_addr_t rule_addr = w_addr(h);
      for (uint32_t t = 0; t < rule.trigger_count; t++) {
        db__img op(h);
        op.set(OP_HASH, hash);
        op.set(OP_INDEX, i);
        op.set(OP_TARGET, single);
        op.set(OP_WORD, rule.word);
        op.set(OP_CODE, rule.triggers[t].op_code);
        op.set(OP_VALUE, rule.triggers[t].value);
        op.set(OP_EXACT, rule.triggers[t].exact);
        w_goto(h, rule_addr);
        w_own(h, op_set(h));
        DBR_CREATE(R_OP, op);
        w_connect(h, op_set(h));
      }
    }
    if (rule.action_count && !rule.actions) DB_INTERNAL(h);
    for (uint32_t j = 0; j < rule.action_count; j++) {
      vob_procdef_action_t act = rule.actions[j];
      db__img a(h);
      a.set64(AC_DEF, addr);
      a.set64(AC_DESC, db__proc_xdr_store_action(h, &act));
      a.set64(AC_PRINCIPALS, store_principals(h, act.principal_count, act.principals));
      a.set(AC_RULE, i);
      a.set(AC_INDEX, j);
      a.set(AC_WORD, act.word);
      a.set(AC_PKIND, act.principal_kind);
      db_inhibit_scope defer;
      DBR_CREATE(R_ACTION, a);
    }
  }
}

int db__process_get_procdef_80(db_handle_t* h, const tbs_uuid_t* uuid, db_dbid_t* version,
                               vob_procdef_rec_t** def) {
  if (version) *version = 0;
  *def = nullptr;
  db__img r(h);
  dbk_addr_t addr = 0;
  if (!uuid || !find_def(h, uuid, r, &addr)) return 2;
  vob_procdef_rec_t* d = nullptr;
  db__proc_xdr_get_procdef(h, r.u64(D_HEADER), &d);
  try {
    // Libraries, in set order.
    std::vector<std::pair<uint32_t, uint64_t>> libs;  // (kind, name id)
    int32_t members = 0;
    {
      db_inhibit_scope defer;
      w_goto(h, addr);
      members = w_count(h, lib_set(h));
      for (bool more = w_first(h, lib_set(h)); more; more = w_next(h, lib_set(h))) {
        db__img l(h);
        DBR_READ(l);
        libs.push_back({l.u32(L_KIND), l.u64(L_NAME)});
      }
    }
    if ((int32_t)libs.size() != members) DB_INTERNAL(h);
    if (!libs.empty()) {
      d->libs = (vob_procdef_lib_t*)stg_calloc(libs.size(), sizeof(vob_procdef_lib_t));
      if (!d->libs) DB_INTERNAL(h);
      for (size_t i = 0; i < libs.size(); i++) {
        d->libs[i].kind = libs[i].first;
        d->libs[i].name = db__str_get_ascii_str_80(h, libs[i].second);
        d->lib_count = (uint32_t)i + 1;
      }
    }
    // Rules in index order, each with its actions in order.
    std::vector<std::pair<uint64_t, uint32_t>> rules;  // (encoded rule, index)
    db__kv from;
    from.put64(addr).put(0);
    walk_by_addr(h, RU_KEY, from, addr, [&](db__img& ru) {
      if (ru.u32(RU_INDEX) != rules.size()) DB_INTERNAL(h);  // gaps or duplicates
      rules.push_back({ru.u64(RU_DESC), ru.u32(RU_INDEX)});
      return true;
    });
    if (!rules.empty()) {
      d->rules =
          (vob_procdef_rule_desc_t*)stg_calloc(rules.size(), sizeof(vob_procdef_rule_desc_t));
      if (!d->rules) DB_INTERNAL(h);
    }
    for (size_t i = 0; i < rules.size(); i++) {
      vob_procdef_rule_desc_t* rule = &d->rules[i];
      db__proc_xdr_get_rule_desc(h, rules[i].first, rule);
      d->rule_count = (uint32_t)i + 1;
      std::vector<uint64_t> actions;
      db__kv af;
      af.put64(addr).put((uint32_t)i).put(0);
      walk_by_addr(h, AC_KEY, af, addr, [&](db__img& a) {
        if (a.u32(AC_RULE) != i) return false;
        if (a.u32(AC_INDEX) != actions.size()) DB_INTERNAL(h);
        actions.push_back(a.u64(AC_DESC));
        return true;
      });
      if (actions.empty()) continue;
      rule->actions =
          (vob_procdef_action_t*)stg_calloc(actions.size(), sizeof(vob_procdef_action_t));
      if (!rule->actions) DB_INTERNAL(h);
      for (size_t j = 0; j < actions.size(); j++) {
        db__proc_xdr_get_action(h, actions[j], &rule->actions[j]);
        rule->action_count = (uint32_t)j + 1;
      }
    }
  } catch (...) {
    db__proc_xdr_free_procdef(&d);
    throw;
  }
  if (version) *version = r.u32(D_VERSION);
  *def = d;
  return 0;
}

void db__process_free_procdef_80(vob_procdef_rec_t* def) {
  if (def) db__proc_xdr_free_procdef(&def);
}

int db__process_delete_procdef_80(db_handle_t* h, const tbs_uuid_t* uuid) {
  if (!uuid || tbs_uuid_is_null(uuid)) return 0;
  db__img r(h);
  dbk_addr_t addr = 0;
  if (!find_def(h, uuid, r, &addr)) return 2;
  // Libraries and the definition record.
  std::vector<uint64_t> names;
  {
    db_inhibit_scope defer;
    for (;;) {
      w_goto(h, addr);
      w_own(h, lib_set(h));
      if (!w_first(h, lib_set(h))) break;
      db__img l(h);
      DBR_READ(l);
      names.push_back(l.u64(L_NAME));
      DBR_DELETE();
    }
    w_goto(h, addr);
    if (r.u32(D_VERSION)) DBR_KDELETE(D_VERSION);
    w_goto(h, addr);
    DBR_DELETE();
  }
  for (uint64_t n : names) db__str_delete_str_80(h, n);
  // The header's state references.
  vob_procdef_rec_t* header = nullptr;
  db__proc_xdr_get_procdef(h, r.u64(D_HEADER), &header);
  std::vector<db_dbid_t> states;
  try {
    states = state_dbids(h, header);
  } catch (...) {
    db__proc_xdr_free_procdef(&header);
    throw;
  }
  db__proc_xdr_free_procdef(&header);
  for (db_dbid_t s : states) db__state_drop_ref_80(h, s);
  db__str_delete_str_80(h, r.u64(D_HEADER));
  // Rules with their triggers, then actions; each round finds the first
  // remaining record again, since deleting moves the key position.
  for (;;) {
    db__img ru(h);
    {
      db_inhibit_scope defer;
      db__kv k;
      k.put64(addr).put(0);
      if (!DBR_FIND(RU_KEY, k) && !DBR_NEXT(RU_KEY)) break;
      DBR_READ(ru);
      if (ru.u64(RU_DEF) != addr) break;
      dbk_addr_t rule_addr = w_addr(h);
      for (;;) {
        w_goto(h, rule_addr);
        w_own(h, op_set(h));
        if (!w_first(h, op_set(h))) break;
        DBR_DELETE();
      }
      w_goto(h, rule_addr);
      DBR_DELETE();
    }
    db__str_delete_str_80(h, ru.u64(RU_DESC));
    delete_principals(h, ru.u64(RU_PRINCIPALS));
    db__str_delete_str_80(h, ru.u64(RU_TARGETS));
  }
  for (;;) {
    db__img a(h);
    {
      db_inhibit_scope defer;
      db__kv k;
      k.put64(addr).put(0).put(0);
      if (!DBR_FIND(AC_KEY, k) && !DBR_NEXT(AC_KEY)) break;
      DBR_READ(a);
      if (a.u64(AC_DEF) != addr) break;
      DBR_DELETE();
    }
    db__str_delete_str_80(h, a.u64(AC_DESC));
    delete_principals(h, a.u64(AC_PRINCIPALS));
  }
  return 0;
}

namespace {

// Rewrites the current definition record after f changed its image.
template <class F>
int with_def(db_handle_t* h, const tbs_uuid_t* uuid, F f) {
  db__img r(h);
  dbk_addr_t addr = 0;
  if (!uuid || !find_def(h, uuid, r, &addr)) return 2;
  if (f(r)) {
    db_inhibit_scope defer;
    w_goto(h, addr);
    DBR_WRITE(r);
  }
  return 0;
}

}  // namespace

int db__process_add_procdef_ref_80(db_handle_t* h, const tbs_uuid_t* uuid) {
  return with_def(h, uuid, [&](db__img& r) {
    r.set(D_REFS, (uint32_t)(r.i32(D_REFS) + 1));
    return true;
  });
}

int db__process_rm_procdef_ref_80(db_handle_t* h, const tbs_uuid_t* uuid, int clear_version,
                                  int32_t* count) {
  if (!uuid || tbs_uuid_is_null(uuid)) {
    if (count) *count = 0;
    return 0;
  }
  return with_def(h, uuid, [&](db__img& r) {
    int32_t n = r.i32(D_REFS);
    // Schema 80 keeps every definition referenced at least once; schema 54
    // lets the count reach 0.
    if (DB_IS_54(h))
      n = n > 0 ? n - 1 : 0;
    else
      n = n > 2 ? n - 1 : 1;
    r.set(D_REFS, (uint32_t)n);
    if (clear_version && r.u32(D_VERSION)) {
      db_inhibit_scope defer;
      DBR_KDELETE(D_VERSION);
      r.set(D_VERSION, 0);
    }
    if (count) *count = n;
    return true;
  });
}

int db__process_get_procdef_ref_cnt_80(db_handle_t* h, const tbs_uuid_t* uuid, int32_t* count) {
  return with_def(h, uuid, [&](db__img& r) {
    if (count) *count = r.i32(D_REFS);
    return false;
  });
}

int db__process_set_procdef_ref_cnt_80(db_handle_t* h, const tbs_uuid_t* uuid, int32_t count) {
  return with_def(h, uuid, [&](db__img& r) {
    r.set(D_REFS, (uint32_t)count);
    return true;
  });
}

void db__process_get_procdef_ver_uuid_80(db_handle_t* h, db_dbid_t version, tbs_uuid_t* uuid) {
  db__img r(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(r, D_VERSION, version);
  }
  if (uuid) memcpy(uuid->bytes, r.at(D_UUID), 16);
}

int db__process_find_subr_libs_80(db_handle_t* h, const tbs_uuid_t* uuid, uint32_t kind, int* n,
                                  vob_procdef_lib_t** libs) {
  *n = 0;
  *libs = nullptr;
  db__img r(h);
  dbk_addr_t addr = 0;
  if (!uuid || !find_def(h, uuid, r, &addr)) return 2;
  std::vector<uint64_t> names;
  int32_t members = 0;
  {
    db_inhibit_scope defer;
    w_goto(h, addr);
    members = w_count(h, lib_set(h));
    for (bool more = w_first(h, lib_set(h)); more; more = w_next(h, lib_set(h))) {
      db__img l(h);
      DBR_READ(l);
      if (l.u32(L_KIND) == kind) names.push_back(l.u64(L_NAME));
    }
  }
  if (members == 0) return 0;
  if ((int32_t)names.size() > members) DB_INTERNAL(h);
  vob_procdef_lib_t* out =
      (vob_procdef_lib_t*)stg_calloc((size_t)members, sizeof(vob_procdef_lib_t));
  if (!out) DB_INTERNAL(h);
  *libs = out;
  for (uint64_t id : names) {
    out[*n].kind = kind;
    out[*n].name = db__str_get_ascii_str_80(h, id);
    (*n)++;
  }
  return 0;
}

void db__process_free_subr_libs_80(int n, vob_procdef_lib_t* libs) {
  if (!libs) return;
  for (int i = 0; i < n; i++) stg_free(libs[i].name);
  stg_free(libs);
}

// Cursor w[0]: the last hash, w[1]: the last header id.
void db__process_next_procdef_80(db_handle_t* h, db_cursor_t** c, int max, tbs_uuid_t* uuids,
                                 db_dbid_t* versions, int* n) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  if (!*c) *c = db__cursor_create(h, R_DEF);
  db_cursor_t* k = *c;
  bool more;
  {
    db_inhibit_scope defer;
    db__kv pos;
    pos.put((uint32_t)k->w[0]).put_sid(h, (uint64_t)k->w[1]);
    (void)DBR_FIND(D_KEY, pos);
    more = DBR_NEXT(D_KEY);
    while (more && *n < max) {
      db__img r(h);
      DBR_READ(r);
      if (uuids) memcpy(uuids[*n].bytes, r.at(D_UUID), 16);
      if (versions) versions[*n] = r.u32(D_VERSION);
      (*n)++;
      k->w[0] = r.u32(D_HASH);
      k->w[1] = (int64_t)r.u64(D_HEADER);
      if (*n < max) more = DBR_NEXT(D_KEY);
    }
  }
  if (*n < max) db__cursor_close(h, c);
}

// ---- evaluation ----

namespace {

// Growable result arrays: a 16-byte header {capacity, element size, 1 when
// this module allocated the block, reserved} before the elements.
struct ga_header {
  uint32_t capacity, size, allocated, reserved;
};

template <class T>
T* ga_create(db_handle_t* h, uint32_t capacity) {
  ga_header* b = (ga_header*)stg_calloc(1, sizeof(ga_header) + (size_t)capacity * sizeof(T));
  if (!b) DB_INTERNAL(h);
  *b = {capacity, (uint32_t)sizeof(T), 1, 0};
  return (T*)(b + 1);
}

template <class T>
void ga_free(T* a) {
  if (!a) return;
  ga_header* b = (ga_header*)a - 1;
  if (b->allocated == 1) stg_free(b);
}

template <class T>
void ga_insert(db_handle_t* h, T*& a, int& count, int pos, const T& v) {
  ga_header* b = (ga_header*)a - 1;
  if ((uint32_t)count >= b->capacity) {
    uint32_t want = b->capacity * 2 > (uint32_t)count + 1 ? b->capacity * 2 : (uint32_t)count + 1;
    T* bigger = ga_create<T>(h, want);
    memcpy((void*)bigger, (const void*)a, (size_t)count * sizeof(T));
    ga_free(a);
    a = bigger;
  }
  memmove((void*)(a + pos + 1), (const void*)(a + pos), (size_t)(count - pos) * sizeof(T));
  a[pos] = v;
  count++;
}

struct eval_ctx {
  db_handle_t* h;
  uint32_t op, value, mask;
  int n_attrs;
  const proc_attr_t* attrs;
  int n_objs;
  const db_dbid_t* objs;
  const uint32_t* flags;
  db_dbid_t user;
  int all_rules;
  db_dbid_t everyone = 0;
  bool everyone_known = false;
};

bool value_matches(uint32_t exact, uint32_t stored, uint32_t value, uint32_t mask) {
  return exact ? stored == value : (stored & (mask | 1)) != 0;
}

bool is_guidance(const vob_procdef_rule_desc_t& r) {
  return r.trigger_count == 1 && r.triggers[0].op_code >= DB_PROC_GUIDANCE_OP;
}

int trigger_test(const eval_ctx& x, const vob_procdef_rule_desc_t& r) {
  if (!r.trigger_count) return 0;
  for (uint32_t i = 0; i < r.trigger_count; i++) {
    const vob_procdef_trigger_t& t = r.triggers[i];
    if ((t.op_code == 1 || t.op_code == x.op || x.op >= DB_PROC_GUIDANCE_OP) &&
        value_matches(t.exact, t.value, x.value, x.mask))
      return 0;
  }
  return DB_PROC_NOT_TRIGGERED;
}

int target_test(db_handle_t* h, db__img& ru, db_dbid_t kind_object) {
  switch (ru.u32(RU_TKIND)) {
    case 1:
      return 0;
    case 2: {
      std::vector<db_dbid_t> t = load_targets(h, ru);
      return std::find(t.begin(), t.end(), kind_object) != t.end() ? 0 : DB_PROC_NOT_TARGET;
    }
    default:
      return DB_PROC_BAD_TARGET_KIND;
  }
}

int principal_test(eval_ctx& x, uint32_t kind, uint64_t list, db_dbid_t object) {
  db_handle_t* h = x.h;
  if (kind == 0) return 0;
  if (kind != 1 && kind != 2) return DB_PROC_BAD_PRINCIPAL_KIND;
  std::vector<db_dbid_t> entries = load_dbids(h, list);
  if (!entries.empty() && !x.everyone_known) {
    x.everyone = db__obj_lookup_wk_obj_80(h, WK_EVERYONE);
    if (!x.everyone) DB_INTERNAL(h);
    x.everyone_known = true;
  }
  bool match = false, unbound = false;
  for (db_dbid_t e : entries) {
    if (e & DB_PROC_ROLE_MARK) {
      db_dbid_t* users = nullptr;
      int n = 0;
      // Each schema reads an activity's own users from its own records.
      const db_dbid_t role = e & ~DB_PROC_ROLE_MARK;
      const int got = DB_IS_54(h) ? db__role_get_users_54(h, object, role, &users, &n)
                                  : db__role_get_users_80(h, object, role, &users, &n);
      if (!got) {
        unbound = true;
        continue;
      }
      for (int i = 0; i < n; i++)
        if (users[i] == x.user || users[i] == x.everyone) match = true;
      db__role_free_users_80(users);
    } else if (e == x.user || e == x.everyone) {
      match = true;
    }
    if (match) break;
  }
  if (kind == 1) return match ? 0 : unbound ? DB_PROC_NO_BINDING : DB_PROC_NOT_ALLOWED;
  return match ? DB_PROC_NOT_ALLOWED : unbound ? DB_PROC_NO_BINDING : 0;
}

bool text_eq(const char* a, const char* b) {
  return strcmp(a ? a : "", b ? b : "") == 0;
}

bool some_attr(const eval_ctx& x, uint32_t kind, uint32_t key, const char* text) {
  for (int i = 0; i < x.n_attrs; i++)
    if (x.attrs[i].kind == kind && x.attrs[i].key == key && text_eq(x.attrs[i].text, text))
      return true;
  return false;
}

// The activity test over the request's object list; -1 for an unknown kind.
int activity_test(const eval_ctx& x, db_dbid_t object, uint32_t kind, uint32_t mask) {
  if (kind < 1 || kind > 4) return -1;
  db_handle_t* h = x.h;
  bool selected = false;
  for (int i = 0; i < x.n_objs; i++) {
    if (!x.flags || !(x.flags[i] & mask)) continue;
    selected = true;
    int32_t ok = 0;
    db_dbid_t listed = x.objs[i];
    switch (kind) {
      case 1:
        ok = listed == object;
        break;
      case 2:
      case 3:
        if (DB_IS_54(h))
          db__activity_is_anc_activity_54(h, listed, object, kind == 3, &ok);
        else
          db__activity_is_anc_activity_80(h, listed, object, kind == 3, &ok);
        break;
      default:
        db__activity_has_same_non_iso_anc_80(h, listed, object, &ok);
    }
    if (!ok) return 0;
  }
  return selected ? 1 : 0;
}

int condition(const eval_ctx& x, const vob_procdef_rule_desc_t& r, db_dbid_t object) {
  std::vector<int32_t> stack;
  stack.reserve(10);
  if (!r.term_count) return 0;
  for (uint32_t i = 0; i < r.term_count; i++) {
    const vob_procdef_term_t& t = r.terms[i];
    switch (t.type) {
      case 0:
        stack.push_back(some_attr(x, t.a, t.b, t.c_text));
        break;
      case 1: {
        if (t.a > 2) return DB_PROC_BAD_OPERATOR;
        size_t need = t.a == 2 ? 1 : 2;
        if (stack.size() < need) return DB_PROC_BAD_CONDITION;
        int32_t top = stack.back();
        stack.pop_back();
        if (t.a == 2) {
          stack.push_back(!top);
        } else {
          int32_t next = stack.back();
          stack.pop_back();
          stack.push_back(t.a == 0 ? (top && next) : (top || next));
        }
        break;
      }
      case 2: {
        uint32_t kind = 0, code = 0;
        char* value = nullptr;
        int found =
            t.a_text ? db__process_inherited_get_var_80(x.h, object, t.a_text, &kind, &code, &value)
                     : 0;
        bool ok = found && kind == 2;
        bool eq = ok && some_attr(x, 1, code, value);
        stg_free(value);
        if (!ok) return DB_PROC_BAD_VARIABLE;
        stack.push_back(eq);
        break;
      }
      case 3:
      case 5: {
        if (t.type == 3 && t.a != VOB_MTYPE_CG_ACTIVITY) return DB_PROC_BAD_ACTIVITY_KIND;
        int v = t.type == 3 ? activity_test(x, object, 1, 1) : activity_test(x, object, t.a, t.b);
        if (v < 0) return DB_PROC_BAD_OPERATOR;
        stack.push_back(v);
        break;
      }
      case 4: {
        uint32_t kind = 0, code = 0;
        char* value = nullptr;
        int found =
            t.a_text ? db__process_inherited_get_var_80(x.h, object, t.a_text, &kind, &code, &value)
                     : 0;
        stack.push_back(found ? text_eq(value, t.b_text) : (!t.b_text || !*t.b_text));
        stg_free(value);
        break;
      }
      default:
        return DB_PROC_BAD_TERM;
    }
  }
  if (stack.size() != 1) return DB_PROC_BAD_CONDITION;
  return stack[0] ? 0 : DB_PROC_CONDITION_FALSE;
}

struct rule_ref {
  dbk_addr_t addr;  // the rule record
  uint32_t index;
  db_dbid_t single_target;
};

// The rules a trigger code reaches: walks key 78007 from (hash, code) on,
// while the hash is the definition's and the code is `code` (every code
// from there on for guidance requests), skipping triggers of the rule just
// taken and triggers that do not match the request.
std::vector<rule_ref> triggered(eval_ctx& x, uint32_t hash, uint32_t code, bool any_code_above) {
  db_handle_t* h = x.h;
  std::vector<rule_ref> refs;
  db_inhibit_scope defer;
  db__kv k{hash, code, 0, 0, 0, 0};
  bool more = DBR_FIND(OP_KEY, k) || DBR_NEXT(OP_KEY);
  int64_t previous = -1;
  while (more) {
    db__kv kv;
    DBR_KREAD(kv);
    if (kv.w(0) != hash || (!any_code_above && kv.w(1) != code)) break;
    uint32_t index = kv.w(2), value = kv.w(3), exact = kv.w(4), target = kv.w(5);
    if ((int64_t)index != previous && value_matches(exact, value, x.value, x.mask)) {
      w_up(h, op_set(h));
      refs.push_back({w_addr(h), index, target});
      (void)DBR_FIND(OP_KEY, kv);
    }
    previous = index;
    more = DBR_NEXT(OP_KEY);
  }
  return refs;
}

void append(db_handle_t* h, proc_rule_result_t*& a, int& count, db_dbid_t obj,
            const tbs_uuid_t& def, int32_t index, int32_t status) {
  proc_rule_result_t v{obj, def, index, status};
  ga_insert(h, a, count, count, v);
}

// Evaluates one definition's rules for one object, appending to the array.
void evaluate(eval_ctx& x, db_dbid_t object, const tbs_uuid_t& uuid, db_dbid_t kind_object,
              proc_rule_result_t*& a, int& count) {
  db_handle_t* h = x.h;
  const bool guidance = x.op >= DB_PROC_GUIDANCE_OP;
  // Runs every test of one rule; returns the status to report or -1 to
  // report nothing.
  auto judge = [&](db__img& ru, bool guidance_test, bool report_all) -> int {
    vob_procdef_rule_desc_t rule{};
    db__proc_xdr_get_rule_desc(h, ru.u64(RU_DESC), &rule);
    int st = 0;
    try {
      do {
        if (guidance_test && is_guidance(rule) != guidance) {
          st = -1;
          break;
        }
        if ((st = trigger_test(x, rule))) break;
        if ((st = condition(x, rule, object))) break;
        if (report_all && (st = target_test(h, ru, kind_object))) break;
        st = principal_test(x, ru.u32(RU_PKIND), ru.u64(RU_PRINCIPALS), object);
      } while (false);
    } catch (...) {
      db__proc_xdr_free_rule_desc(&rule);
      throw;
    }
    db__proc_xdr_free_rule_desc(&rule);
    if (st == DB_PROC_NOT_ALLOWED) st = DB_PROC_USER_LEFT_OUT;
    if (!report_all && (st == DB_PROC_NOT_TRIGGERED || st == DB_PROC_CONDITION_FALSE)) st = -1;
    return st;
  };
  if (x.all_rules) {
    db__img def(h);
    dbk_addr_t addr = 0;
    if (!find_def(h, &uuid, def, &addr)) {
      append(h, a, count, object, uuid, -1, DB_PROC_NO_DEFINITION);
      return;
    }
    db__kv from;
    from.put64(addr).put(0);
    std::vector<std::pair<dbk_addr_t, uint32_t>> rules;
    walk_by_addr(h, RU_KEY, from, addr, [&](db__img&) {
      db__kv kv;
      DBR_KREAD(kv);
      rules.push_back({w_addr(h), db__get32(kv.b + 8)});
      return true;
    });
    for (auto& [raddr, index] : rules) {
      db__img ru(h);
      {
        db_inhibit_scope defer;
        w_goto(h, raddr);
        DBR_READ(ru);
      }
      int st = judge(ru, true, true);
      if (st >= 0) append(h, a, count, object, uuid, (int32_t)index, st);
    }
    return;
  }
  const int start = count;
  const uint32_t hash = tbs_uuid_to_hash32(&uuid);
  // One trigger pass: the rules reached, each tested once.
  auto pass = [&](const std::vector<rule_ref>& refs, bool catch_all) {
    for (const rule_ref& ref : refs) {
      if (catch_all && ref.single_target && ref.single_target != kind_object) continue;
      db__img ru(h);
      {
        db_inhibit_scope defer;
        w_goto(h, ref.addr);
        DBR_READ(ru);
      }
      if (!tbs_uuid_eq((const tbs_uuid_t*)ru.at(RU_UUID), &uuid))
        continue;  // another definition, same hash
      int pos = count;
      if (catch_all) {
        bool present = false;
        for (int i = start; i < count; i++)
          present = present || a[i].rule_index == (int32_t)ref.index;
        if (present) continue;
        pos = start;
        while (pos < count && a[pos].rule_index < (int32_t)ref.index) pos++;
      }
      int st = target_test(h, ru, kind_object);
      if (st == DB_PROC_NOT_TARGET) continue;
      if (!st) st = judge(ru, !catch_all, false);
      if (st < 0) continue;
      proc_rule_result_t v{object, uuid, (int32_t)ref.index, st};
      ga_insert(h, a, count, pos, v);
    }
  };
  pass(triggered(x, hash, x.op, guidance), false);
  if (!guidance) pass(triggered(x, hash, 1, false), true);
}

// An object's parent, definition and kind object, as the activity
// information of its schema gives them.
void object_info(db_handle_t* h, db_dbid_t obj, db_dbid_t* parent, tbs_uuid_t* def,
                 db_dbid_t* kind_object) {
  activity_info_t ai{};
  const uint32_t mask = DB_ACT_PARENT | DB_ACT_UUID;
  if (DB_IS_54(h)) {
    db__activity_get_info_54(h, obj, mask, &ai, nullptr, nullptr);
    db__activity_free_info_54(&ai);
  } else {
    db__activity_get_info_80(h, obj, mask, &ai, nullptr, nullptr);
    db__activity_free_info_80(&ai);
  }
  *parent = ai.parent == obj ? 0 : ai.parent;
  memcpy(def->bytes, ai.uuid, 16);
  *kind_object = db__obj_get_obj_type_80(h, obj);
}

}  // namespace

void db__process_find_app_rules_80(db_handle_t* h, int n, const db_dbid_t* objects,
                                   const uint32_t* flags, uint32_t op, uint32_t value,
                                   uint32_t mask, int n_attrs, const proc_attr_t* attrs,
                                   db_dbid_t user, int all_rules, int* count,
                                   proc_rule_result_t** results) {
  if (n < 0 || (n > 0 && !objects) || n_attrs < 0 || (n_attrs > 0 && !attrs)) DB_INTERNAL(h);
  eval_ctx x{h, op, value, mask, n_attrs, attrs, n, objects, flags, user, all_rules};
  proc_rule_result_t* a = ga_create<proc_rule_result_t>(h, 10);
  int k = 0;
  try {
    std::set<db_dbid_t> seen;
    for (int i = 0; i < n; i++) {
      db_dbid_t cur = objects[i];
      if (!seen.insert(cur).second) {
        append(h, a, k, cur, TBS_UUID_NULL, 0, DB_PROC_SEEN);
        continue;
      }
      for (int step = 0;; step++) {
        if (step > DB_WKF_WALK_MAX) DB_INTERNAL(h);
        db_dbid_t parent = 0, kind_object = 0;
        tbs_uuid_t def{};
        object_info(h, cur, &parent, &def, &kind_object);
        int before = k;
        evaluate(x, cur, def, kind_object, a, k);
        if (k == before) append(h, a, k, cur, def, 0, DB_PROC_NO_RULE);
        if (!parent) {
          append(h, a, k, 0, TBS_UUID_NULL, 0, DB_PROC_CHAIN_END);
          break;
        }
        if (!seen.insert(parent).second) {
          append(h, a, k, parent, TBS_UUID_NULL, 0, DB_PROC_SEEN);
          break;
        }
        cur = parent;
      }
    }
  } catch (...) {
    ga_free(a);
    throw;
  }
  *count = k;
  *results = a;
}

void db__process_find_app_guide_rules_80(db_handle_t* h, db_dbid_t object, db_dbid_t user,
                                         db_dbid_t kind_object, int all_rules, int* count,
                                         proc_rule_result_t** results) {
  eval_ctx x{h, DB_PROC_GUIDANCE_OP, 0, 0, 0, nullptr, 0, nullptr, nullptr, user, all_rules};
  proc_rule_result_t* a = ga_create<proc_rule_result_t>(h, 10);
  int k = 0;
  try {
    db_dbid_t parent = 0, own_kind = 0;
    tbs_uuid_t def{};
    object_info(h, object, &parent, &def, &own_kind);
    evaluate(x, object, def, kind_object, a, k);
  } catch (...) {
    ga_free(a);
    throw;
  }
  *count = k;
  *results = a;
}

void db__process_free_app_rules_80(int, proc_rule_result_t* results) {
  ga_free(results);
}
void db__process_free_app_guide_rules_80(int, proc_rule_result_t* results) {
  ga_free(results);
}

int db__process_find_app_actions_80(db_handle_t* h, int n, const proc_rule_result_t* rules,
                                    db_dbid_t user, int all_actions, int* count,
                                    proc_action_result_t** actions) {
  if (n < 0 || (n > 0 && !rules)) DB_INTERNAL(h);
  eval_ctx x{h, 0, 0, 0, 0, nullptr, 0, nullptr, nullptr, user, 0};
  proc_action_result_t* a = ga_create<proc_action_result_t>(h, 1);
  int k = 0;
  try {
    for (int i = 0; i < n; i++) {
      const proc_rule_result_t& rr = rules[i];
      if (rr.status != 0) continue;
      db__img def(h);
      dbk_addr_t addr = 0;
      if (!find_def(h, &rr.def, def, &addr)) continue;
      std::vector<std::pair<dbk_addr_t, uint32_t>> found;
      db__kv from;
      from.put64(addr).put((uint32_t)rr.rule_index).put(0);
      walk_by_addr(h, AC_KEY, from, addr, [&](db__img& ac) {
        if (ac.u32(AC_RULE) != (uint32_t)rr.rule_index) return false;
        found.push_back({w_addr(h), ac.u32(AC_INDEX)});
        return true;
      });
      for (auto& [aaddr, index] : found) {
        db__img ac(h);
        {
          db_inhibit_scope defer;
          w_goto(h, aaddr);
          DBR_READ(ac);
        }
        int st = principal_test(x, ac.u32(AC_PKIND), ac.u64(AC_PRINCIPALS), rr.object);
        if (st != 0 && !all_actions && st == DB_PROC_NOT_ALLOWED) continue;
        proc_action_result_t v{};
        v.object = rr.object;
        v.def = rr.def;
        v.rule_index = rr.rule_index;
        v.action_index = (int32_t)index;
        v.status = st;
        db__proc_xdr_get_action(h, ac.u64(AC_DESC), &v.action);
        ga_insert(h, a, k, k, v);
      }
    }
  } catch (...) {
    db__process_free_app_actions_80(k, a);
    throw;
  }
  *count = k;
  *actions = a;
  return k;
}

void db__process_free_app_actions_80(int count, proc_action_result_t* actions) {
  if (!actions) return;
  for (int i = 0; i < count; i++) db__proc_xdr_free_action(&actions[i].action);
  ga_free(actions);
}

#define T DB__TWIN
T(void, db__process_set_procdef,
  (db_handle_t * h, const tbs_uuid_t* u, db_dbid_t v, const vob_procdef_rec_t* d), (h, u, v, d))
T(int, db__process_get_procdef,
  (db_handle_t * h, const tbs_uuid_t* u, db_dbid_t* v, vob_procdef_rec_t** d), (h, u, v, d))
T(int, db__process_delete_procdef, (db_handle_t * h, const tbs_uuid_t* u), (h, u))
T(int, db__process_add_procdef_ref, (db_handle_t * h, const tbs_uuid_t* u), (h, u))
T(int, db__process_rm_procdef_ref, (db_handle_t * h, const tbs_uuid_t* u, int c, int32_t* n),
  (h, u, c, n))
T(int, db__process_get_procdef_ref_cnt, (db_handle_t * h, const tbs_uuid_t* u, int32_t* n),
  (h, u, n))
T(int, db__process_set_procdef_ref_cnt, (db_handle_t * h, const tbs_uuid_t* u, int32_t n),
  (h, u, n))
T(void, db__process_get_procdef_ver_uuid, (db_handle_t * h, db_dbid_t v, tbs_uuid_t* u), (h, v, u))
T(int, db__process_find_subr_libs,
  (db_handle_t * h, const tbs_uuid_t* u, uint32_t k, int* n, vob_procdef_lib_t** l),
  (h, u, k, n, l))
T(void, db__process_next_procdef,
  (db_handle_t * h, db_cursor_t** c, int m, tbs_uuid_t* u, db_dbid_t* v, int* n),
  (h, c, m, u, v, n))
T(void, db__process_find_app_rules,
  (db_handle_t * h, int n, const db_dbid_t* o, const uint32_t* f, uint32_t op, uint32_t v,
   uint32_t m, int na, const proc_attr_t* at, db_dbid_t u, int all, int* c, proc_rule_result_t** r),
  (h, n, o, f, op, v, m, na, at, u, all, c, r))
T(void, db__process_find_app_guide_rules,
  (db_handle_t * h, db_dbid_t o, db_dbid_t u, db_dbid_t k, int all, int* c, proc_rule_result_t** r),
  (h, o, u, k, all, c, r))
T(int, db__process_find_app_actions,
  (db_handle_t * h, int n, const proc_rule_result_t* r, db_dbid_t u, int all, int* c,
   proc_action_result_t** a),
  (h, n, r, u, all, c, a))
#undef T
void db__process_free_procdef_54(vob_procdef_rec_t* d) {
  db__process_free_procdef_80(d);
}
void db__process_free_subr_libs_54(int n, vob_procdef_lib_t* l) {
  db__process_free_subr_libs_80(n, l);
}
void db__process_free_app_rules_54(int n, proc_rule_result_t* r) {
  db__process_free_app_rules_80(n, r);
}
void db__process_free_app_guide_rules_54(int n, proc_rule_result_t* r) {
  db__process_free_app_guide_rules_80(n, r);
}
void db__process_free_app_actions_54(int n, proc_action_result_t* a) {
  db__process_free_app_actions_80(n, a);
}

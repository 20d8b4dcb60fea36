// db__trigger.cpp - trigger types and their attachments.  A trigger type
// fires for the operations of its set, on every object (all-objects types)
// or on the objects it is attached to; an object has two attachment lists,
// 1 the attached list the candidate search reads and 0 the inherited list.
//
// trtype_rec (10057), 72 bytes:
//   OFFSET  SIZE  DESCRIPTION
//   0       4     trtype_dbid (57000, unique key)
//   4       32    trtype_ops (57001): 8 words, bit b of word w is operation 32w+b+1
//   36      4     trtype_all (57002): 1 for an all-objects type
//   40      4     trtype_flags (57003): the caller's word
//   44      4     trtype_scope (57004): the caller's word
//   48      8     trtype_names (57005): shared string of count 8-byte name string ids
//   56      8     trtype_restrictions (57006): shared string of {mtype, dbid} pairs
//   64      8     trtype_actions (57007): shared string of count 16-byte entries
//                 {kind, padding, text string id}
// Key 57008 (all, dbid): the all-objects types are those under 1.
// Schema 54 (10039, 56 bytes) keeps 4 operation words: the fields after
// them sit 16 bytes lower, placed by the dictionary.
//
// trattach_rec (10058; 54: 10040), 12 bytes: trattach_obj (58000) at 0,
// trattach_trtype (58001) at 4, trattach_list (58002) at 8.  Keys 58003
// (obj, list, trtype) and 58004 (trtype, list, obj).
#include "db/db_trigger.h"

#include <cstring>
#include <string>
#include <vector>

#include "db/db_obj.h"
#include "db/db_str.h"
#include "db__rec.h"
#include "ks/stg.h"

#define DB__UNIT "lib/db/db__trigger"

namespace {

int op_words(db_handle_t* h) {
  return DB_IS_54(h) ? DB_TRTYPE_OP_WORDS_54 : DB_TRTYPE_OP_WORDS;
}

void load(db_handle_t* h, db_dbid_t trtype, db__img& img) {
  db_inhibit_scope defer;
  DBR_LOAD(img, DB_FLD_TRTYPE_DBID, trtype);
}

std::string get_bytes(db_handle_t* h, uint64_t id) {
  if (!id) return std::string();
  char* text = nullptr;
  uint32_t len = 0;
  db__str_get_str_80(h, id, &text, &len);
  std::string s(text ? text : "", len);
  db__str_free_str_80(h, &text);
  return s;
}

char* new_text(db_handle_t* h, uint64_t id) {
  std::string s = get_bytes(h, id);
  char* t = (char*)stg_malloc(s.size() + 1);
  if (!t) DB_INTERNAL(h);
  memcpy(t, s.data(), s.size());
  t[s.size()] = '\0';
  return t;
}

// Releases the strings of the definition in img.
void release(db_handle_t* h, db__img& img) {
  uint64_t names = img.u64(DB_FLD_TRTYPE_NAMES), actions = img.u64(DB_FLD_TRTYPE_ACTIONS);
  std::string ids = get_bytes(h, names);
  for (size_t i = 0; i + 8 <= ids.size(); i += 8)
    db__str_delete_str_80(h, db__get64((const uint8_t*)ids.data() + i));
  if (names) db__str_delete_str_80(h, names);
  if (uint64_t r = img.u64(DB_FLD_TRTYPE_RESTRICTIONS)) db__str_delete_str_80(h, r);
  std::string acts = get_bytes(h, actions);
  for (size_t i = 0; i + 16 <= acts.size(); i += 16)
    if (uint64_t t = db__get64((const uint8_t*)acts.data() + i + 8)) db__str_delete_str_80(h, t);
  if (actions) db__str_delete_str_80(h, actions);
}

uint64_t store(db_handle_t* h, const std::string& bytes) {
  return bytes.empty() ? 0 : db__str_store_str_80(h, bytes.data(), bytes.size());
}

bool matches(db_handle_t* h, db_dbid_t trtype, const int64_t* ops) {
  db__img img(h);
  load(h, trtype, img);
  const uint8_t* set = img.at(DB_FLD_TRTYPE_OPS);
  for (int w = 0; w < op_words(h); w++)
    if (db__get32(set + 4 * w) & (uint32_t)ops[w]) return true;
  return false;
}

// Lists along a (first, list, second) attachment key.
void next_attach(db_handle_t* h, int key, db_dbid_t first, int32_t list, db_cursor_t** c, int max,
                 db_dbid_t* out, int* n) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  if (!*c) {
    *c = db__cursor_create(h, 0);
    (*c)->w[0] = first, (*c)->w[1] = list, (*c)->w[2] = 0;
  }
  db_cursor_t* k = *c;
  db_inhibit_scope defer;
  db__kv pos{first, (uint32_t)list, (uint32_t)k->w[2]};
  (void)DBR_FIND(key, pos);
  while (*n < max) {
    if (!DBR_NEXT(key)) break;
    db__kv v;
    DBR_KREAD(v);
    if (v.w(0) != first || v.s(1) != list) break;
    k->w[2] = v.w(2);
    out[(*n)++] = v.w(2);
  }
  if (*n < max) db__cursor_close(h, c);
}

}  // namespace

void db__trigger_create_obj_80(db_handle_t* h, db_dbid_t trtype) {
  db__img img(h);
  img.set(DB_FLD_TRTYPE_DBID, trtype);
  db_inhibit_scope defer;
  DBR_CREATE(DB_REC_TRTYPE, img);
}

void db__trigger_set_info_80(db_handle_t* h, db_dbid_t trtype, const db_trtype_info_t* info) {
  if (info->ti_name_count < 0 || info->ti_action_count < 0 || info->ti_restriction_count < 0)
    DB_INTERNAL(h);
  db__img img(h);
  load(h, trtype, img);
  release(h, img);
  std::string names((size_t)info->ti_name_count * 8, '\0');
  for (int i = 0; i < info->ti_name_count; i++) {
    const char* t = info->ti_names[i] ? info->ti_names[i] : "";
    db__put64((uint8_t*)names.data() + 8 * i, db__str_store_str_80(h, t, strlen(t)));
  }
  std::string restr((size_t)info->ti_restriction_count * 8, '\0');
  for (int i = 0; i < info->ti_restriction_count; i++) {
    db__put32((uint8_t*)restr.data() + 8 * i, (uint32_t)info->ti_restrictions[i].mtype);
    db__put32((uint8_t*)restr.data() + 8 * i + 4, info->ti_restrictions[i].dbid);
  }
  std::string acts((size_t)info->ti_action_count * 16, '\0');
  for (int i = 0; i < info->ti_action_count; i++) {
    const char* t = info->ti_actions[i].text ? info->ti_actions[i].text : "";
    db__put32((uint8_t*)acts.data() + 16 * i, (uint32_t)info->ti_actions[i].kind);
    db__put64((uint8_t*)acts.data() + 16 * i + 8, db__str_store_str_80(h, t, strlen(t)));
  }
  uint64_t names_id = store(h, names), restr_id = store(h, restr), acts_id = store(h, acts);
  load(h, trtype, img);
  uint8_t* set = img.at(DB_FLD_TRTYPE_OPS);
  for (int w = 0; w < op_words(h); w++) db__put32(set + 4 * w, info->ti_ops[w]);
  img.set(DB_FLD_TRTYPE_ALL, (uint32_t)info->ti_all);
  img.set(DB_FLD_TRTYPE_FLAGS, (uint32_t)info->ti_flags);
  img.set(DB_FLD_TRTYPE_SCOPE, (uint32_t)info->ti_scope);
  img.set64(DB_FLD_TRTYPE_NAMES, names_id);
  img.set64(DB_FLD_TRTYPE_RESTRICTIONS, restr_id);
  img.set64(DB_FLD_TRTYPE_ACTIONS, acts_id);
  db_inhibit_scope defer;
  DBR_WRITE(img);
}

void db__trigger_get_info_80(db_handle_t* h, db_dbid_t trtype, db_trtype_info_t* info) {
  db__img img(h);
  load(h, trtype, img);
  info->ti_all = img.i32(DB_FLD_TRTYPE_ALL);
  info->ti_unused = 0;
  info->ti_flags = img.i32(DB_FLD_TRTYPE_FLAGS);
  info->ti_scope = img.i32(DB_FLD_TRTYPE_SCOPE);
  const uint8_t* set = img.at(DB_FLD_TRTYPE_OPS);
  for (int w = 0; w < op_words(h); w++) info->ti_ops[w] = db__get32(set + 4 * w);
  info->ti_name_count = info->ti_action_count = info->ti_restriction_count = 0;
  info->ti_names = nullptr, info->ti_actions = nullptr, info->ti_restrictions = nullptr;
  db_inhibit_scope defer;
  try {
    std::string ids = get_bytes(h, img.u64(DB_FLD_TRTYPE_NAMES));
    int count = (int)(ids.size() / 8);
    if (count) {
      info->ti_names = (char**)stg_calloc((size_t)count, sizeof(char*));
      if (!info->ti_names) DB_INTERNAL(h);
      for (int i = 0; i < count; i++, info->ti_name_count++)
        info->ti_names[i] = new_text(h, db__get64((const uint8_t*)ids.data() + 8 * i));
    }
    std::string restr = get_bytes(h, img.u64(DB_FLD_TRTYPE_RESTRICTIONS));
    count = (int)(restr.size() / 8);
    if (count) {
      info->ti_restrictions =
          (db_trtype_restriction_t*)stg_calloc((size_t)count, sizeof(db_trtype_restriction_t));
      if (!info->ti_restrictions) DB_INTERNAL(h);
      for (int i = 0; i < count; i++) {
        info->ti_restrictions[i].mtype = (int32_t)db__get32((const uint8_t*)restr.data() + 8 * i);
        info->ti_restrictions[i].dbid = db__get32((const uint8_t*)restr.data() + 8 * i + 4);
      }
      info->ti_restriction_count = count;
    }
    std::string acts = get_bytes(h, img.u64(DB_FLD_TRTYPE_ACTIONS));
    count = (int)(acts.size() / 16);
    if (count) {
      info->ti_actions = (db_trtype_action_t*)stg_calloc((size_t)count, sizeof(db_trtype_action_t));
      if (!info->ti_actions) DB_INTERNAL(h);
      for (int i = 0; i < count; i++, info->ti_action_count++) {
        info->ti_actions[i].kind = (int32_t)db__get32((const uint8_t*)acts.data() + 16 * i);
        info->ti_actions[i].text = new_text(h, db__get64((const uint8_t*)acts.data() + 16 * i + 8));
      }
    }
  } catch (...) {
    db__trigger_free_info_80(info);
    throw;
  }
}

void db__trigger_free_info_80(db_trtype_info_t* info) {
  db_inhibit_scope defer;
  for (int i = 0; info->ti_names && i < info->ti_name_count; i++) stg_free(info->ti_names[i]);
  stg_free(info->ti_names);
  stg_free(info->ti_restrictions);
  for (int i = 0; info->ti_actions && i < info->ti_action_count; i++)
    stg_free(info->ti_actions[i].text);
  stg_free(info->ti_actions);
  info->ti_names = nullptr, info->ti_restrictions = nullptr, info->ti_actions = nullptr;
  info->ti_name_count = info->ti_restriction_count = info->ti_action_count = 0;
}

void db__trigger_add_obj_trtype_80(db_handle_t* h, db_dbid_t obj, db_dbid_t trtype, int32_t list) {
  db__img img(h);
  img.set(DB_FLD_TRATTACH_OBJ, obj);
  img.set(DB_FLD_TRATTACH_TRTYPE, trtype);
  img.set(DB_FLD_TRATTACH_LIST, (uint32_t)list);
  db_inhibit_scope defer;
  DBR_CREATE(DB_REC_TRATTACH, img);
}

void db__trigger_drop_obj_trtype_80(db_handle_t* h, db_dbid_t obj, db_dbid_t trtype, int32_t list) {
  db_inhibit_scope defer;
  db__kv k{obj, (uint32_t)list, trtype};
  if (!DBR_FIND(DB_FLD_TRATTACH_OBJ_KEY, k)) DB_INTERNAL(h);
  DBR_DELETE();
}

void db__trigger_next_obj_trtypes_80(db_handle_t* h, db_dbid_t obj, int32_t list, db_cursor_t** c,
                                     int max, db_dbid_t* out, int* n) {
  next_attach(h, DB_FLD_TRATTACH_OBJ_KEY, obj, list, c, max, out, n);
}

void db__trigger_next_trtype_objs_80(db_handle_t* h, db_dbid_t trtype, int32_t list,
                                     db_cursor_t** c, int max, db_dbid_t* out, int* n) {
  next_attach(h, DB_FLD_TRATTACH_TRTYPE_KEY, trtype, list, c, max, out, n);
}

void db__trigger_next_objs_80(db_handle_t* h, int32_t mtype, db_cursor_t** c, int max,
                              db_dbid_t* out, int* n) {
  if (!*c && mtype != VOB_MTYPE_TRIGGER_TYPE) DB_INTERNAL(h);
  db__obj_next_objs_util_80(h, mtype, DB_FLD_TRTYPE_DBID, 0, c, max, out, n);
}

void db__trigger_delete_obj_80(db_handle_t* h, db_dbid_t trtype) {
  for (int32_t list : {0, 1}) {
    db_cursor_t* c = nullptr;
    do {
      db_dbid_t objs[32];
      int n = 0;
      db__trigger_next_trtype_objs_80(h, trtype, list, &c, 32, objs, &n);
      for (int i = 0; i < n; i++) db__trigger_drop_obj_trtype_80(h, objs[i], trtype, list);
    } while (c);
  }
  db__img img(h);
  load(h, trtype, img);
  release(h, img);
  db_inhibit_scope defer;
  DBR_LOCATE(DB_FLD_TRTYPE_DBID, trtype);
  DBR_DELETE();
}

// Candidate cursor: w[0] object, w[1] phase, w[2..9] the operation set;
// the inner listing's cursor nests in it.  Phase 1 keeps its last dbid in
// w[10].
void db__trigger_next_candidates_80(db_handle_t* h, db_dbid_t obj, const uint32_t* ops,
                                    db_cursor_t** c, int max, db_dbid_t* out, int* n) {
  *n = 0;
  if (!*c) {
    *c = db__cursor_create(h, 0);
    (*c)->w[0] = obj;
    for (int w = 0; w < DB_TRTYPE_OP_WORDS; w++) (*c)->w[2 + w] = ops[w];
  }
  if (max <= 0) return;
  db_cursor_t* k = *c;
  while (*n < max && k->w[1] < 2) {
    db_dbid_t batch[32];
    int got = 0, want = max - *n < 32 ? max - *n : 32;
    bool ended;
    if (k->w[1] == 0) {
      db__trigger_next_obj_trtypes_80(h, (db_dbid_t)k->w[0], 1, &k->nested, want, batch, &got);
      ended = !k->nested;
    } else {
      db_inhibit_scope defer;
      db__kv pos{1u, (uint32_t)k->w[10]};
      (void)DBR_FIND(DB_FLD_TRTYPE_ALL_KEY, pos);
      ended = false;
      while (got < want) {
        if (!DBR_NEXT(DB_FLD_TRTYPE_ALL_KEY)) {
          ended = true;
          break;
        }
        db__kv v;
        DBR_KREAD(v);
        if (v.w(0) != 1) {
          ended = true;
          break;
        }
        k->w[10] = v.w(1);
        batch[got++] = v.w(1);
      }
    }
    for (int i = 0; i < got; i++)
      if (matches(h, batch[i], &k->w[2])) out[(*n)++] = batch[i];
    if (ended) k->w[1]++;
  }
  if (*n < max) db__cursor_close(h, c);
}

#define T DB__TWIN
T(void, db__trigger_create_obj, (db_handle_t * h, db_dbid_t t), (h, t))
T(void, db__trigger_set_info, (db_handle_t * h, db_dbid_t t, const db_trtype_info_t* i), (h, t, i))
T(void, db__trigger_get_info, (db_handle_t * h, db_dbid_t t, db_trtype_info_t* i), (h, t, i))
T(void, db__trigger_add_obj_trtype, (db_handle_t * h, db_dbid_t o, db_dbid_t t, int32_t l),
  (h, o, t, l))
T(void, db__trigger_drop_obj_trtype, (db_handle_t * h, db_dbid_t o, db_dbid_t t, int32_t l),
  (h, o, t, l))
T(void, db__trigger_next_obj_trtypes,
  (db_handle_t * h, db_dbid_t o, int32_t l, db_cursor_t** c, int m, db_dbid_t* out, int* n),
  (h, o, l, c, m, out, n))
T(void, db__trigger_next_trtype_objs,
  (db_handle_t * h, db_dbid_t t, int32_t l, db_cursor_t** c, int m, db_dbid_t* out, int* n),
  (h, t, l, c, m, out, n))
T(void, db__trigger_next_objs,
  (db_handle_t * h, int32_t mt, db_cursor_t** c, int m, db_dbid_t* o, int* n), (h, mt, c, m, o, n))
T(void, db__trigger_delete_obj, (db_handle_t * h, db_dbid_t t), (h, t))
T(void, db__trigger_next_candidates,
  (db_handle_t * h, db_dbid_t o, const uint32_t* ops, db_cursor_t** c, int m, db_dbid_t* out,
   int* n),
  (h, o, ops, c, m, out, n))
#undef T
void db__trigger_free_info_54(db_trtype_info_t* i) {
  db__trigger_free_info_80(i);
}

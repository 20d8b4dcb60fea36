// db__wkf_util.h - set walking and the listing patterns shared by the
// change method's storage modules (folders, projects, streams, activities,
// timelines, baselines, components).  Each including unit defines DB__UNIT
// first; every helper is local to the unit that includes it.
#pragma once

#include <cstring>
#include <vector>

#include "db/db_kinds.h"
#include "db/db_obj.h"
#include "db/db_str.h"
#include "db/db_wkf.h"
#include "db__rec.h"
#include "ks/stg.h"

// Kernel numbers of the method's records, fields and sets (schema 80).
enum {
  W_REC_ACTIVITY = 10016,
  W_REC_BASELINE = 10017,
  W_REC_COMPONENT = 10018,
  W_REC_TIMELINE = 10019,
  W_REC_STREAM = 10020,
  W_REC_PROJECT = 10021,
  W_REC_FOLDER = 10022,
  W_ACT_DBID = 16000,
  W_ACT_TEXT = 16001,
  W_ACT_COUNT = 16002,
  W_ACT_CSET = 16003,
  W_ACT_STATE = 16004,
  W_BL_DBID = 17000,
  W_BL_CSET = 17001,
  W_BL_TEXT_A = 17002,
  W_BL_TEXT_B = 17003,
  W_CMP_DBID = 18000,
  W_CMP_BASELINES = 18001,
  W_TL_DBID = 19000,
  W_TL_BASELINES = 19001,
  W_STR_DBID = 20000,
  W_STR_TEXT = 20001,
  W_STR_TL_FOLDER = 20003,
  W_STR_ACT_FOLDER = 20004,
  W_STR_STR_FOLDER = 20005,
  W_PRJ_DBID = 21000,
  W_FLD_DBID = 22000,
  W_VIEW_DBID = 54000,
  W_VIEW_ACTIVITY = 54005,
  W_VIEW_STREAM = 54006,
  W_VIEW_ACT_ASSOC = 54007,
  W_VIEW_STR_ASSOC = 54008,
  W_VIEW_STREAM_KEY = 54009,
  W_VIEW_STR_ENTRY_KEY = 54010,
  W_VIEW_ACT_ENTRY_KEY = 54011,
  S_COMPONENT_BASELINE = 20004,
  S_TIMELINE_BASELINE = 20005,
  S_STREAM_ACTIVITY = 20006,
  S_STREAM_CHILD = 20007,
  S_STREAM_TIMELINE = 20008,
  S_PROJECT_STREAM = 20009,
  S_PROJECT_STREAM_TEMPLATE = 20010,
  S_FOLDER_PROJECT = 20011,
  S_FOLDER_CHILD = 20012,
  S_FOLDER_PROJECT_TEMPLATE = 20013,
};

namespace {

[[maybe_unused]] dbk_addr_t w_addr(db_handle_t* h) {
  dbk_addr_t a = 0;
  DB_K(h, dbk_cur_get_addr(&a, h->task, -1));
  return a;
}
[[maybe_unused]] void w_goto(db_handle_t* h, dbk_addr_t a) {
  DB_K(h, dbk_cur_set_addr(&a, h->task, -1));
}
// Whether the current record is connected to the set.
[[maybe_unused]] bool w_member(db_handle_t* h, int set) {
  return DB_K_OK(h, dbk_set_is_member(set, h->task, -1), DBK_END_OF_SET) == 0;
}
[[maybe_unused]] void w_own(db_handle_t* h, int set) {
  DB_K(h, dbk_set_owner_from_cur(set, h->task, -1));
}
[[maybe_unused]] void w_connect(db_handle_t* h, int set) {
  DB_K(h, dbk_set_connect(set, h->task, -1));
}
// Disconnects the current record from the set occurrence it belongs to.
[[maybe_unused]] void w_disconnect(db_handle_t* h, int set) {
  DB_K(h, dbk_set_member_from_cur(set, h->task, -1));
  // The last member leaves with "end of set": the disconnect itself worked.
  DB_K_OK(h, dbk_set_disconnect(set, h->task, -1), DBK_END_OF_SET);
}
[[maybe_unused]] bool w_first(db_handle_t* h, int set) {
  return DB_K_OK(h, dbk_set_find_first(set, h->task, -1), DBK_END_OF_SET) == 0;
}
[[maybe_unused]] bool w_next(db_handle_t* h, int set) {
  return DB_K_OK(h, dbk_set_find_next(set, h->task, -1), DBK_END_OF_SET) == 0;
}
// The current record's owner in the set becomes current.
[[maybe_unused]] void w_up(db_handle_t* h, int set) {
  DB_K(h, dbk_set_find_owner(set, h->task, -1));
}
[[maybe_unused]] void w_as_member(db_handle_t* h, int set) {
  DB_K(h, dbk_set_member_from_cur(set, h->task, -1));
}
[[maybe_unused]] void w_owner_current(db_handle_t* h, int set) {
  DB_K(h, dbk_cur_from_set_owner(set, h->task, -1));
}
// Members of the set whose owner is the current record.
[[maybe_unused]] int32_t w_count(db_handle_t* h, int set) {
  w_own(h, set);
  int32_t n = 0;
  DB_K(h, dbk_set_count_members(set, &n, h->task, -1));
  return n;
}
[[maybe_unused]] uint32_t w_field(db_handle_t* h, int fld) {
  uint8_t b[8] = {0};
  DB_K(h, dbk_field_read(DB_FLD(h, fld), b, h->task, -1));
  return db__get32(b);
}
// Makes the record with this dbid current when it exists.
[[maybe_unused]] bool w_find(db_handle_t* h, int key, db_dbid_t dbid) {
  db__kv k{dbid};
  return DBR_FIND(key, k);
}
// Connects the current record (at addr) to the set of the owner found on
// owner_key, unless it is a member already.
[[maybe_unused]] void w_join(db_handle_t* h, dbk_addr_t addr, int owner_key, db_dbid_t owner,
                             int set) {
  DBR_LOCATE(owner_key, owner);
  w_own(h, set);
  w_goto(h, addr);
  if (!w_member(h, set)) w_connect(h, set);
  w_goto(h, addr);
}

// ---- entry arrays kept as unshared strings, byte-exact little-endian ----

[[maybe_unused]] uint64_t w_store_entries16(db_handle_t* h, const void* entries, int count,
                                            bool keep4) {
  if (count < 0) DB_INTERNAL(h);
  if (count == 0) return 0;
  if (!entries) DB_INTERNAL(h);
  uint8_t* buf = (uint8_t*)stg_calloc((size_t)count, 16);
  if (!buf) DB_INTERNAL(h);
  const wkf_cset_entry_t* e = (const wkf_cset_entry_t*)entries;
  for (int i = 0; i < count; i++) {
    db__put64(buf + 16 * i, e[i].number);
    db__put32(buf + 16 * i + 8, e[i].kind);
    db__put32(buf + 16 * i + 12, keep4 ? e[i].obj : 0);
  }
  uint64_t id = db__str_store_unshared_str_80(h, buf, (size_t)count * 16);
  stg_free(buf);
  return id;
}

[[maybe_unused]] void w_load_entries16(db_handle_t* h, uint64_t id, int* count,
                                       wkf_cset_entry_t** out, bool keep4) {
  *count = 0;
  *out = nullptr;
  if (!id) return;
  char* bytes = nullptr;
  uint32_t len = 0;
  db__str_get_str_80(h, id, &bytes, &len);
  int n = (int)(len / 16);
  if (n > 0) {
    *out = (wkf_cset_entry_t*)stg_calloc((size_t)n, sizeof(wkf_cset_entry_t));
    if (!*out) {
      db__str_free_str_80(h, &bytes);
      DB_INTERNAL(h);
    }
    const uint8_t* p = (const uint8_t*)bytes;
    for (int i = 0; i < n; i++) {
      (*out)[i].number = db__get64(p + 16 * i);
      (*out)[i].kind = db__get32(p + 16 * i + 8);
      (*out)[i].obj = keep4 ? db__get32(p + 16 * i + 12) : 0;
    }
  }
  *count = n;
  db__str_free_str_80(h, &bytes);
}

// A text from the strings file as a new copy; "" when there is none.
[[maybe_unused]] char* w_text(db_handle_t* h, uint64_t id) {
  char* t = id ? db__str_get_ascii_str_80(h, id) : nullptr;
  if (!t) t = stg_strdup("");
  return t;
}

// ---- listings ----

// Member listing of set S owned by the record on owner_key, member dbids on
// field F.  Returns 8 when a resumed listing finds its position gone.
[[maybe_unused]] int w_member_listing(db_handle_t* h, int owner_key, db_dbid_t owner, int S, int F,
                                      db_cursor_t** c, int max, db_dbid_t* out, int* n) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  db_inhibit_scope defer;
  DBR_LOCATE(owner_key, owner);
  const dbk_addr_t owner_addr = w_addr(h);
  w_own(h, S);
  bool more, fresh = !*c;
  if (fresh) {
    // Its cursor is made at the end, only when the listing stops at max.
    more = w_first(h, S);
  } else {
    if (!w_find(h, F, (db_dbid_t)(*c)->w[0]) || !w_member(h, S)) return 8;
    w_as_member(h, S);
    dbk_addr_t now_owner = 0;
    DB_K(h, dbk_set_get_currency(S, &now_owner, nullptr, h->task, -1));
    if (now_owner != owner_addr) return 8;  // the position moved to another owner
    more = w_next(h, S);
  }
  while (more && *n < max) {
    out[(*n)++] = w_field(h, F);
    more = w_next(h, S);
  }
  if (!more || *n < max) db__cursor_close(h, c);
  if (more && *n >= max && fresh) *c = db__cursor_create(h, 0);
  if (more && *n >= max && *n) (*c)->w[0] = out[*n - 1];
  return 0;
}

// Whole-kind listing over the dbid key K, skipping members of set X (0 for
// none).
[[maybe_unused]] void w_kind_listing(db_handle_t* h, int K, int kind, int X, db_cursor_t** c,
                                     int max, db_dbid_t* out, int* n) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  db_inhibit_scope defer;
  if (!*c) *c = db__cursor_create(h, kind);
  (void)w_find(h, K, (db_dbid_t)(*c)->w[0]);
  bool more = DBR_NEXT(K);
  while (more && *n < max) {
    if (!X || !w_member(h, X)) {
      db_dbid_t d = w_field(h, K);
      out[(*n)++] = d;
      (*c)->w[0] = d;
    }
    more = DBR_NEXT(K);
  }
  if (!more || *n < max) db__cursor_close(h, c);
}

// From the current node, down through the first children of child set CS
// to the deepest first descendant, which becomes current.
[[maybe_unused]] void w_descend(db_handle_t* h, int CS) {
  for (int depth = 0;; depth++) {
    if (depth > DB_WKF_WALK_MAX) DB_INTERNAL(h);
    if (w_count(h, CS) == 0) return;
    if (!w_first(h, CS)) DB_INTERNAL(h);
  }
}

// Post-order subtree listing of root's descendants over child set CS, node
// dbids on key K; the root is not listed.  Cursor w[0]: the current node.
[[maybe_unused]] int w_subtree_listing(db_handle_t* h, int K, int CS, db_dbid_t root,
                                       db_cursor_t** c, int max, db_dbid_t* out, int* n) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  db_inhibit_scope defer;
  bool resume = false;
  if (!*c) {
    *c = db__cursor_create(h, 0);
    (*c)->w[0] = root;
    DBR_LOCATE(K, root);
    if (w_count(h, CS) == 0) {
      db__cursor_close(h, c);
      return 0;
    }
  } else {
    if (!w_find(h, K, (db_dbid_t)(*c)->w[0])) {
      db__cursor_close(h, c);
      return 8;
    }
    resume = true;
  }
  bool complete = false;
  for (;;) {
    if (!resume) w_descend(h, CS);
    resume = false;
    db_dbid_t node = w_field(h, K);
    if (node == root) {
      complete = true;
      break;
    }
    (*c)->w[0] = node;
    if (*n == max) break;
    out[(*n)++] = node;
    if (!w_member(h, CS)) DB_INTERNAL(h);  // a node below the root has a parent
    w_as_member(h, CS);
    if (w_next(h, CS)) continue;
    w_owner_current(h, CS);
    resume = true;
  }
  if (complete || *n < max) db__cursor_close(h, c);
  return 0;
}

// The items (set IS, dbids on field IF) of every node of root's subtree,
// root included, node by node in post-order, the root's last.  Cursor:
// w[0] the current node, w[1] the last item returned there, w[2] the phase
// (1: the root has no children and the listing is a member listing).
[[maybe_unused]] int w_subtree_items(db_handle_t* h, int K, int CS, int IS, int IF, db_dbid_t root,
                                     db_cursor_t** c, int max, db_dbid_t* out, int* n) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  db_inhibit_scope defer;
  if (!*c) {
    DBR_LOCATE(K, root);
    if (w_count(h, CS) == 0) {
      int r = w_member_listing(h, K, root, IS, IF, c, max, out, n);
      if (*c) (*c)->w[2] = 1;
      return r;
    }
    *c = db__cursor_create(h, 0);
    (*c)->w[0] = root;
    DBR_LOCATE(K, root);
  } else if ((*c)->w[2] == 1) {
    int r = w_member_listing(h, K, root, IS, IF, c, max, out, n);
    if (*c) (*c)->w[2] = 1;
    return r;
  } else if (!w_find(h, K, (db_dbid_t)(*c)->w[0])) {
    return 8;
  }
  bool resume = (*c)->w[0] != root || (*c)->w[1] != 0;
  for (;;) {
    if (!resume) w_descend(h, CS);
    resume = false;
    db_dbid_t node = w_field(h, K);
    (*c)->w[0] = node;
    w_own(h, IS);
    bool more;
    if ((*c)->w[1] == 0) {
      more = w_first(h, IS);
    } else {
      if (!w_find(h, IF, (db_dbid_t)(*c)->w[1]) || !w_member(h, IS)) {  // the last item is gone
        db__cursor_close(h, c);
        return 0;
      }
      w_as_member(h, IS);
      more = w_next(h, IS);
    }
    while (more && *n < max) {
      db_dbid_t d = w_field(h, IF);
      out[(*n)++] = d;
      (*c)->w[1] = d;
      more = w_next(h, IS);
    }
    if (*n == max) break;
    (*c)->w[1] = 0;
    if (node == root) break;
    DBR_LOCATE(K, node);
    if (!w_member(h, CS)) DB_INTERNAL(h);
    w_as_member(h, CS);
    if (w_next(h, CS)) continue;
    w_owner_current(h, CS);
    resume = true;
  }
  if (*n < max) db__cursor_close(h, c);
  return 0;
}

// A change set is kept as one unshared string of 8-byte entries (object,
// version number); the id of the stored string is returned.
[[maybe_unused]] uint64_t w_cset_store(db_handle_t* h, int count,
                                       const wkf_baseline_cset_entry_t* e) {
  uint8_t* buf = (uint8_t*)stg_calloc((size_t)count + 1, 8);
  if (!buf) DB_INTERNAL(h);
  for (int i = 0; i < count; i++)
    db__put32(buf + 8 * i, e[i].obj), db__put32(buf + 8 * i + 4, e[i].number);
  uint64_t id = 0;
  try {
    id = db__str_store_unshared_str_80(h, buf, (size_t)count * 8);
  } catch (...) {
    stg_free(buf);
    throw;
  }
  stg_free(buf);
  return id;
}

// Reads the change set stored as string `id` (not 0) into a new array.
[[maybe_unused]] void w_cset_load(db_handle_t* h, uint64_t id, int* count,
                                  wkf_baseline_cset_entry_t** e) {
  char* bytes = nullptr;
  uint32_t len = 0;
  db__str_get_str_80(h, id, &bytes, &len);
  int k = (int)(len / 8);
  if (k > 0) {
    *e = (wkf_baseline_cset_entry_t*)stg_calloc((size_t)k, sizeof **e);
    if (!*e) {
      db__str_free_str_80(h, &bytes);
      DB_INTERNAL(h);
    }
    const uint8_t* p = (const uint8_t*)bytes;
    for (int i = 0; i < k; i++)
      (*e)[i].obj = db__get32(p + 8 * i), (*e)[i].number = db__get32(p + 8 * i + 4);
  }
  *count = k;
  db__str_free_str_80(h, &bytes);
}

}  // namespace

// db__event.cpp - the event history: one record per change to an object,
// with three time-ordered keys (all events, by second object, by object)
// and a dbid key whose order is creation order.
//
// event_rec (10032), 56 bytes:
//   OFFSET  SIZE  DESCRIPTION
//   0       4     event_dbid (32000, unique key): generated, creation order
//   4       4     event_obj (32001)
//   8       4     event_sec_obj (32002): second object (element), 0 none
//   12      4     event_ref_obj (32003): related object
//   16      4     event_time_lo (32004): seconds, low word
//   20      4     event_time_hi (32005): high word
//   24      4     event_kind (32006): 1 marks an object's creation
//   28      4     event_op (32007)
//   32      8     event_names (32008): login, group and full name, each
//                 followed by a zero byte, as one shared string
//   40      8     event_host (32009): shared string, 0 when empty
//   48      8     event_comment (32010): shared string, 0 when empty
// Keys: 32011 (time_lo desc, time_hi desc, dbid desc); 32012 (sec_obj, time
// ... desc), stored only when sec_obj is set; 32013 (obj, time ... desc).
//
// Schema 54 (record 10014) keeps one time word: dbid 14000 to time 14004,
// then kind 14005 to comment 14009, keys 14010 to 14012 without the high
// word; its times read back with a high word of 0.
#include "db/db_event.h"

#include <cstring>
#include <string>
#include <vector>

#include "db/db_misc.h"
#include "db/db_msg.h"
#include "db/db_obj.h"
#include "db/db_str.h"
#include "db/db_vob.h"
#include "db/db_vtree.h"
#include "db__rec.h"
#include "ks/imsg.h"
#include "ks/stg.h"

#define DB__UNIT "lib/db/db__event"

namespace {

constexpr uint32_t TOP = 0x7FFFFFFFu;

#define DBR_LAST(fld) (DB_K_OK(h, dbk_key_last(DB_FLD(h, fld), h->task, -1), DBK_NOT_FOUND) == 0)

bool is54(db_handle_t* h) {
  return DB_IS_54(h);
}

// The number to address a field through db__img: schema 54 has no high
// time word, so what follows the time sits one number lower.
int F(db_handle_t* h, int f80) {
  if (!is54(h) || f80 < DB_FLD_EVENT_TIME_HI) return f80;
  if (f80 == DB_FLD_EVENT_TIME_HI) DB_INTERNAL(h);
  return f80 - 1;
}

// Key values: [first,] time low, [time high,] dbid.
db__kv key_of(db_handle_t* h, bool with_first, uint32_t first, uint32_t lo, uint32_t hi,
              uint32_t dbid) {
  db__kv k;
  if (with_first) k.put(first);
  k.put(lo);
  if (!is54(h)) k.put(hi);
  k.put(dbid);
  return k;
}

// Takes a key value apart into the cursor's last position.
void remember(db_handle_t* h, const db__kv& v, bool with_first, db_cursor_t* c) {
  int i = with_first ? 1 : 0;
  c->w[2] = v.w(i++);
  c->w[3] = is54(h) ? 0 : v.w(i++);
  c->w[4] = v.w(i);
}

void load(db_handle_t* h, db_dbid_t event, db__img& img) {
  db_inhibit_scope defer;
  DBR_LOAD(img, DB_FLD_EVENT_DBID, event);
}

uint64_t store_text(db_handle_t* h, const char* text) {
  return text && *text ? db__str_store_ascii_str_80(h, text) : 0;
}

char* get_text(db_handle_t* h, uint64_t id) {
  char* text = nullptr;
  uint32_t len = 0;
  if (id) db__str_get_str_80(h, id, &text, &len);
  char* copy = (char*)stg_malloc((size_t)len + 1);
  if (!copy) {
    db__str_free_str_80(h, &text);
    DB_INTERNAL(h);
  }
  if (len) memcpy(copy, text, len);
  copy[len] = '\0';
  db__str_free_str_80(h, &text);
  return copy;
}

}  // namespace

db_dbid_t db__event_create_event_80(db_handle_t* h, const db_event_info_t* info, db_dbid_t obj,
                                    db_dbid_t sec_obj) {
  std::string names;
  for (const char* t : {info->ei_login, info->ei_group, info->ei_full_name}) {
    if (t) names += t;
    names += '\0';
  }
  db_dbid_t dbid = db__misc_gen_dbid_80(h);
  {
    db_inhibit_scope defer;
    // Creation order is dbid order: a new dbid must follow the last one.
    if (DBR_LAST(DB_FLD_EVENT_DBID)) {
      db__kv last;
      DBR_KREAD(last);
      if (dbid <= last.w(0)) DB_INTERNAL(h);
    }
  }
  db__img img(h);
  img.set(DB_FLD_EVENT_DBID, dbid);
  img.set(DB_FLD_EVENT_OBJ, obj);
  img.set(DB_FLD_EVENT_SEC_OBJ, sec_obj);
  img.set(DB_FLD_EVENT_REF_OBJ, info->ei_ref_obj);
  img.set(DB_FLD_EVENT_TIME_LO, info->ei_time);
  if (!is54(h)) img.set(DB_FLD_EVENT_TIME_HI, info->ei_extra);
  img.set(F(h, DB_FLD_EVENT_KIND), info->ei_kind);
  img.set(F(h, DB_FLD_EVENT_OP), info->ei_op);
  img.set64(F(h, DB_FLD_EVENT_NAMES), db__str_store_str_80(h, names.data(), names.size()));
  img.set64(F(h, DB_FLD_EVENT_HOST), store_text(h, info->ei_host));
  img.set64(F(h, DB_FLD_EVENT_COMMENT), store_text(h, info->ei_comment));
  db_inhibit_scope defer;
  DBR_CREATE(DB_REC_EVENT, img);
  if (sec_obj) DBR_KSTORE(F(h, DB_FLD_EVENT_SEC_OBJ_KEY));
  return dbid;
}

void db__event_get_event_info_80(db_handle_t* h, db_dbid_t event, db_event_info_t* info,
                                 db_dbid_t* out) {
  db__img img(h);
  load(h, event, img);
  memset(info, 0, sizeof *info);
  info->ei_kind = img.u32(F(h, DB_FLD_EVENT_KIND));
  info->ei_time = img.i32(DB_FLD_EVENT_TIME_LO);
  info->ei_extra = is54(h) ? 0 : img.u32(DB_FLD_EVENT_TIME_HI);
  info->ei_ref_obj = img.u32(DB_FLD_EVENT_REF_OBJ);
  info->ei_op = img.u32(F(h, DB_FLD_EVENT_OP));
  char* names = nullptr;
  uint32_t len = 0;
  db__str_get_str_80(h, img.u64(F(h, DB_FLD_EVENT_NAMES)), &names, &len);
  // Three texts, each ending in a zero byte, filling the string exactly.
  uint32_t ends[3], found = 0;
  for (uint32_t i = 0; i < len && found < 3; i++)
    if (names[i] == '\0') ends[found++] = i;
  if (found != 3 || ends[2] != len - 1) {
    db__str_free_str_80(h, &names);
    DB_INTERNAL(h);
  }
  char* block = (char*)stg_malloc(len);
  if (!block) {
    db__str_free_str_80(h, &names);
    DB_INTERNAL(h);
  }
  memcpy(block, names, len);
  db__str_free_str_80(h, &names);
  info->ei_login = block;
  info->ei_group = block + ends[0] + 1;
  info->ei_full_name = block + ends[1] + 1;
  info->ei_host = get_text(h, img.u64(F(h, DB_FLD_EVENT_HOST)));
  info->ei_comment = get_text(h, img.u64(F(h, DB_FLD_EVENT_COMMENT)));
  if (out) *out = event;
}

void db__event_free_event_info_80(db_event_info_t* info) {
  db_inhibit_scope defer;
  stg_free(info->ei_login);
  stg_free(info->ei_host);
  stg_free(info->ei_comment);
  info->ei_login = info->ei_group = info->ei_full_name = info->ei_host = info->ei_comment = nullptr;
}

void db__event_get_random_long_info_80(db_handle_t* h, db_dbid_t event, uint32_t* kind,
                                       uint32_t* op, int64_t* time, db_dbid_t* obj,
                                       db_dbid_t* ref_obj, db_dbid_t* out) {
  db__img img(h);
  load(h, event, img);
  if (kind) *kind = img.u32(F(h, DB_FLD_EVENT_KIND));
  if (op) *op = img.u32(F(h, DB_FLD_EVENT_OP));
  if (time)
    *time = (int64_t)((uint64_t)img.u32(DB_FLD_EVENT_TIME_LO) |
                      (uint64_t)(is54(h) ? 0 : img.u32(DB_FLD_EVENT_TIME_HI)) << 32);
  if (obj) *obj = img.u32(DB_FLD_EVENT_OBJ);
  if (ref_obj) *ref_obj = img.u32(DB_FLD_EVENT_REF_OBJ);
  if (out) *out = event;
}

void db__event_get_event_obj_80(db_handle_t* h, db_dbid_t event, db_dbid_t* obj,
                                db_dbid_t* sec_obj) {
  db__img img(h);
  load(h, event, img);
  *obj = img.u32(DB_FLD_EVENT_OBJ);
  *sec_obj = img.u32(DB_FLD_EVENT_SEC_OBJ);
}

void db__event_update_comment_80(db_handle_t* h, db_dbid_t event, const char* comment) {
  db__img img(h);
  load(h, event, img);
  db_dbid_t obj = img.u32(DB_FLD_EVENT_OBJ);
  vob_mtype_t m = db__obj_get_obj_mtype_80(h, obj);
  if ((m == VOB_MTYPE_NSDIR_VERSION || m == VOB_MTYPE_DO_VERSION || m == VOB_MTYPE_VERSION) &&
      db__ver_check_mod_master_80(h, obj) && h->client && strstr(h->client, "-replace") &&
      !strstr(h->client, "sync")) {
    imsg_print(IMSG_ERROR, DB_CAT, 89, h->client);
    DB_INTERNAL(h);
  }
  uint64_t id = store_text(h, comment);
  uint64_t old = img.u64(F(h, DB_FLD_EVENT_COMMENT));
  if (old) db__str_delete_str_80(h, old);
  load(h, event, img);
  img.set64(F(h, DB_FLD_EVENT_COMMENT), id);
  db_inhibit_scope defer;
  DBR_WRITE(img);
}

void db__event_update_info_80(db_handle_t* h, db_dbid_t event, db_dbid_t ref_obj, uint32_t op) {
  db__img img(h);
  load(h, event, img);
  img.set(DB_FLD_EVENT_REF_OBJ, ref_obj);
  img.set(F(h, DB_FLD_EVENT_OP), op);
  db_inhibit_scope defer;
  DBR_WRITE(img);
}

void db__event_next_obj_events_ext_80(db_handle_t* h, db_dbid_t obj, int32_t dir, db_cursor_t** c,
                                      int64_t start, int64_t limit, int max, db_dbid_t* out,
                                      int* n) {
  *n = 0;
  if (!*c) {
    *c = db__cursor_create(h, 0);
    db_cursor_t* k = *c;
    k->w[0] = obj, k->w[1] = dir;
    uint32_t s = dir ? TOP : 0;
    k->w[2] = start ? (uint32_t)start : s, k->w[3] = s, k->w[4] = s;
  }
  db_cursor_t* k = *c;
  const int key = F(h, DB_FLD_EVENT_OBJ_KEY);
  db_inhibit_scope defer;
  db__kv pos =
      key_of(h, true, (uint32_t)k->w[0], (uint32_t)k->w[2], (uint32_t)k->w[3], (uint32_t)k->w[4]);
  (void)DBR_FIND(key, pos);
  if (max <= 0) return;
  while (*n < max) {
    if (!(k->w[1] ? DBR_NEXT(key) : DBR_PREV(key))) break;
    db__kv v;
    DBR_KREAD(v);
    if (v.w(0) != (uint32_t)k->w[0]) break;
    if (limit) {
      uint32_t lo = v.w(1);
      if (dir == 1 ? !((int64_t)lo > limit) : !((int64_t)lo < limit)) break;
    }
    remember(h, v, true, k);
    out[(*n)++] = (db_dbid_t)k->w[4];
  }
  if (*n < max) db__cursor_close(h, c);
}

void db__event_next_obj_events_80(db_handle_t* h, db_dbid_t obj, int32_t dir, db_cursor_t** c,
                                  int max, db_dbid_t* out, int* n) {
  db__event_next_obj_events_ext_80(h, obj, dir, c, 0, 0, max, out, n);
}

void db__event_next_events_80(db_handle_t* h, int32_t reverse, db_dbid_t start, int max,
                              db_dbid_t* out, int* n) {
  *n = 0;
  if (!start) start = reverse ? TOP : 0;
  db_inhibit_scope defer;
  db__kv pos{start};
  (void)DBR_FIND(DB_FLD_EVENT_DBID, pos);
  while (*n < max) {
    if (!(reverse ? DBR_PREV(DB_FLD_EVENT_DBID) : DBR_NEXT(DB_FLD_EVENT_DBID))) break;
    db__kv v;
    DBR_KREAD(v);
    out[(*n)++] = v.w(0);
  }
}

void db__event_scan_events_ext_80(db_handle_t* h, db_dbid_t sec_obj, db_cursor_t** c, int64_t start,
                                  int64_t limit, int max, db_dbid_t* out, int* n) {
  *n = 0;
  if (!*c) {
    *c = db__cursor_create(h, 0);
    db_cursor_t* k = *c;
    k->w[0] = sec_obj;
    k->w[2] = start ? (uint32_t)start : TOP, k->w[3] = TOP, k->w[4] = TOP;
  }
  db_cursor_t* k = *c;
  const bool by_obj = k->w[0] != 0;
  const int key = F(h, by_obj ? DB_FLD_EVENT_SEC_OBJ_KEY : DB_FLD_EVENT_TIME_KEY);
  db_inhibit_scope defer;
  db__kv pos =
      key_of(h, by_obj, (uint32_t)k->w[0], (uint32_t)k->w[2], (uint32_t)k->w[3], (uint32_t)k->w[4]);
  (void)DBR_FIND(key, pos);
  while (*n < max) {
    if (!DBR_NEXT(key)) break;
    db__kv v;
    DBR_KREAD(v);
    if (by_obj && v.w(0) != (uint32_t)k->w[0]) break;
    if (limit && !((int64_t)v.w(by_obj ? 1 : 0) > limit)) break;
    remember(h, v, by_obj, k);
    out[(*n)++] = (db_dbid_t)k->w[4];
  }
  if (*n < max) db__cursor_close(h, c);
}

void db__event_scan_events_80(db_handle_t* h, db_dbid_t sec_obj, db_cursor_t** c, int max,
                              db_dbid_t* out, int* n) {
  db__event_scan_events_ext_80(h, sec_obj, c, 0, 0, max, out, n);
}

void db__event_scan_events_visible_80(db_handle_t* h, db_dbid_t sec_obj, db_cursor_t** c, int max,
                                      const void* creds, uint32_t obj_mask, uint32_t sec_mask,
                                      db_dbid_t* out, int* n) {
  db__event_scan_events_80(h, sec_obj, c, max, out, n);
  if (!db__vob_acl_enforced_80(h, 2)) return;
  int kept = 0;
  for (int i = 0; i < *n; i++) {
    db_dbid_t obj = 0, sec = 0;
    db__event_get_event_obj_80(h, out[i], &obj, &sec);
    int32_t allowed = 1;
    if (sec) {
      db__obj_check_permission_80(h, sec, 0, creds, sec_mask, &allowed);
    } else {
      vob_mtype_t m = db__obj_get_obj_mtype_80(h, obj);
      if (m == VOB_MTYPE_VOB || m == 43 || m == 44)
        db__obj_check_permission_80(h, obj, 0, creds, obj_mask, &allowed);
    }
    if (allowed) out[kept++] = out[i];
  }
  *n = kept;
}

void db__event_delete_event_80(db_handle_t* h, db_dbid_t event) {
  db__img img(h);
  load(h, event, img);
  for (int f : {DB_FLD_EVENT_NAMES, DB_FLD_EVENT_HOST, DB_FLD_EVENT_COMMENT})
    if (uint64_t id = img.u64(F(h, f))) db__str_delete_str_80(h, id);
  load(h, event, img);
  db_inhibit_scope defer;
  DBR_DELETE();
}

void db__event_delete_obj_80(db_handle_t* h, db_dbid_t obj) {
  std::vector<db_dbid_t> all;
  db_cursor_t* c = nullptr;
  do {
    db_dbid_t batch[8];
    int n = 0;
    db__event_next_obj_events_80(h, obj, 1, &c, 8, batch, &n);
    all.insert(all.end(), batch, batch + n);
  } while (c);
  for (db_dbid_t e : all) db__event_delete_event_80(h, e);
}

// Schema 54: the same code over that schema's numbers; no visible scan.
#define T DB__TWIN
T(db_dbid_t, db__event_create_event,
  (db_handle_t * h, const db_event_info_t* i, db_dbid_t o, db_dbid_t s), (h, i, o, s))
T(void, db__event_get_event_info, (db_handle_t * h, db_dbid_t e, db_event_info_t* i, db_dbid_t* o),
  (h, e, i, o))
T(void, db__event_get_random_long_info,
  (db_handle_t * h, db_dbid_t e, uint32_t* k, uint32_t* op, int64_t* t, db_dbid_t* o, db_dbid_t* r,
   db_dbid_t* x),
  (h, e, k, op, t, o, r, x))
T(void, db__event_get_event_obj, (db_handle_t * h, db_dbid_t e, db_dbid_t* o, db_dbid_t* s),
  (h, e, o, s))
T(void, db__event_update_comment, (db_handle_t * h, db_dbid_t e, const char* c), (h, e, c))
T(void, db__event_update_info, (db_handle_t * h, db_dbid_t e, db_dbid_t r, uint32_t op),
  (h, e, r, op))
T(void, db__event_next_obj_events_ext,
  (db_handle_t * h, db_dbid_t o, int32_t d, db_cursor_t** c, int64_t s, int64_t l, int m,
   db_dbid_t* out, int* n),
  (h, o, d, c, s, l, m, out, n))
T(void, db__event_next_obj_events,
  (db_handle_t * h, db_dbid_t o, int32_t d, db_cursor_t** c, int m, db_dbid_t* out, int* n),
  (h, o, d, c, m, out, n))
T(void, db__event_next_events,
  (db_handle_t * h, int32_t r, db_dbid_t s, int m, db_dbid_t* o, int* n), (h, r, s, m, o, n))
T(void, db__event_scan_events_ext,
  (db_handle_t * h, db_dbid_t so, db_cursor_t** c, int64_t s, int64_t l, int m, db_dbid_t* o,
   int* n),
  (h, so, c, s, l, m, o, n))
T(void, db__event_scan_events,
  (db_handle_t * h, db_dbid_t so, db_cursor_t** c, int m, db_dbid_t* o, int* n),
  (h, so, c, m, o, n))
T(void, db__event_delete_event, (db_handle_t * h, db_dbid_t e), (h, e))
T(void, db__event_delete_obj, (db_handle_t * h, db_dbid_t o), (h, o))
#undef T
void db__event_free_event_info_54(db_event_info_t* i) {
  db__event_free_event_info_80(i);
}

void db__event_scan_events_visible_54(db_handle_t* h, db_dbid_t, db_cursor_t**, int, const void*,
                                      uint32_t, uint32_t, db_dbid_t*, int* n) {
  *n = 0;
  imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_INVALID_RPC, h->client ? h->client : "<unknown>",
             h->db_dir ? h->db_dir : "<unknown>");
  DB_INTERNAL(h);
}

// db__oplog.cpp - the operation log of a replicated repository: one entry
// per operation made here or imported, numbered locally in append order
// (sequence 1) and found by (originating replica, that replica's oplog id).
// Sequence 2 hands out the oplog ids of operations that originate here.
//
// oplog_rec image (record type 10063), 64 bytes:
//   OFFSET  SIZE  DESCRIPTION
//   0       4     oplog_number (63000, unique key): entry number
//   4       4     oplog_time_lo (63001): entry time, seconds, low word
//   8       4     oplog_time_hi (63002): always 0
//   12      4     oplog_op_time_lo (63003): operation time, low word
//   16      4     oplog_op_time_hi (63004): always 0
//   20      4     oplog_replica (63005): the originating replica
//   24      4     oplog_id (63006): that replica's oplog id (unsigned)
//   28      4     oplog_cr (63007): configuration record referenced, or 0
//   32      4     oplog_event0 (63008): first event, or 0
//   36      4     oplog_data_len (63009)
//   40      4     oplog_event_count (63010)
//   44      4     padding
//   48      8     oplog_events (63011): unshared string of the events after
//                 the first (4 bytes each); 0 with fewer than two
//   56      8     oplog_data (63012): unshared string of the data; 0 when empty
// Key 63013 oplog_id_key (replica, oplog id).
//
// Schema 54 (record 10045) keeps one word per time: number 45000, time
// 45001, operation time 45002, then replica 45003 to data 45010 at offsets
// 12 to 48, key 45011.
#include "db/db_oplog.h"

#include <cstring>
#include <ctime>
#include <string>

#include "db/db_misc.h"
#include "db/db_str.h"
#include "db__rec.h"
#include "ks/stg.h"

#define DB__UNIT "lib/db/db__oplog"

namespace {

constexpr uint32_t LAST = 0x7FFFFFFFu;  // past every entry number

// The field number to address through db__img: schema 54 has no high time
// words, so its fields after the entry time sit one or two numbers lower.
int F(db_handle_t* h, int f80) {
  if (!DB_IS_54(h) || f80 < DB_FLD_OPLOG_OP_TIME_LO) return f80;
  if (f80 == DB_FLD_OPLOG_TIME_HI || f80 == DB_FLD_OPLOG_OP_TIME_HI) DB_INTERNAL(h);
  return f80 == DB_FLD_OPLOG_OP_TIME_LO ? f80 - 1 : f80 - 2;
}

uint32_t get(db_handle_t* h, db__img& img, int f80) {
  return img.u32(F(h, f80));
}
void set(db_handle_t* h, db__img& img, int f80, uint32_t v) {
  img.set(F(h, f80), v);
}

uint32_t now_seconds() {
  return (uint32_t)time(nullptr);
}

// Fills e from the current record image, allocating its data and events.
void fill(db_handle_t* h, db__img& img, db_oplog_entry_t* e) {
  memset(e, 0, sizeof *e);
  e->oe_number = (int32_t)get(h, img, DB_FLD_OPLOG_NUMBER);
  e->oe_time = get(h, img, DB_FLD_OPLOG_TIME_LO);
  e->oe_op_time = get(h, img, DB_FLD_OPLOG_OP_TIME_LO);
  e->oe_replica = get(h, img, DB_FLD_OPLOG_REPLICA);
  e->oe_id = get(h, img, DB_FLD_OPLOG_ID);
  e->oe_cr = get(h, img, DB_FLD_OPLOG_CR);
  e->oe_event_count = (int32_t)get(h, img, DB_FLD_OPLOG_EVENT_COUNT);
  uint64_t data_id = img.u64(F(h, DB_FLD_OPLOG_DATA)),
           events_id = img.u64(F(h, DB_FLD_OPLOG_EVENTS));
  db_dbid_t event0 = get(h, img, DB_FLD_OPLOG_EVENT0);
  char* text = nullptr;
  uint32_t len = 0;
  if (data_id) db__str_get_str_80(h, data_id, &text, &len);
  e->oe_data = (char*)stg_malloc((size_t)len + 1);
  if (!e->oe_data) DB_INTERNAL(h);
  if (len) memcpy(e->oe_data, text, len);
  e->oe_data[len] = '\0';
  e->oe_data_len = len;
  db__str_free_str_80(h, &text);
  if (e->oe_event_count < 0) DB_INTERNAL(h);
  if (e->oe_event_count == 0) return;
  const uint32_t more = (uint32_t)e->oe_event_count - 1;
  len = 0;
  if (events_id) db__str_get_str_80(h, events_id, &text, &len);
  if (len != 4 * more) {
    db__str_free_str_80(h, &text);
    DB_INTERNAL(h);
  }
  e->oe_events = (db_dbid_t*)stg_malloc(sizeof(db_dbid_t) * ((size_t)more + 1));
  if (!e->oe_events) DB_INTERNAL(h);
  e->oe_events[0] = event0;
  for (uint32_t i = 0; i < more; i++) e->oe_events[i + 1] = db__get32((const uint8_t*)text + 4 * i);
  db__str_free_str_80(h, &text);
}

}  // namespace

void db__oplog_append_entry_80(db_handle_t* h, const db_oplog_entry_t* e, int32_t* number) {
  if (e->oe_number != 0 || e->oe_event_count < 0 || (e->oe_event_count > 0 && !e->oe_events) ||
      (e->oe_data_len > 0 && !e->oe_data))
    DB_INTERNAL(h);
  int32_t num = db__seq_gen_seq_num_80(h, 1);
  *number = num;
  uint32_t t = e->oe_time ? (uint32_t)e->oe_time : now_seconds();
  uint32_t op = e->oe_op_time ? (uint32_t)e->oe_op_time : t;
  uint32_t id = e->oe_id ? e->oe_id : (uint32_t)db__seq_gen_seq_num_80(h, 2);
  if (e->oe_cr) db__cr_add_ref_80(h, e->oe_cr);
  db_dbid_t event0 = e->oe_event_count > 0 ? e->oe_events[0] : 0;
  uint64_t events_id = 0, data_id = 0;
  if (e->oe_event_count > 1) {
    std::string more((size_t)(e->oe_event_count - 1) * 4, '\0');
    for (int32_t i = 1; i < e->oe_event_count; i++)
      db__put32((uint8_t*)more.data() + 4 * (i - 1), e->oe_events[i]);
    events_id = db__str_store_unshared_str_80(h, more.data(), more.size());
  }
  if (e->oe_data_len > 0) data_id = db__str_store_unshared_str_80(h, e->oe_data, e->oe_data_len);
  db__img img(h);
  set(h, img, DB_FLD_OPLOG_NUMBER, (uint32_t)num);
  set(h, img, DB_FLD_OPLOG_TIME_LO, t);
  set(h, img, DB_FLD_OPLOG_OP_TIME_LO, op);
  set(h, img, DB_FLD_OPLOG_REPLICA, e->oe_replica);
  set(h, img, DB_FLD_OPLOG_ID, id);
  set(h, img, DB_FLD_OPLOG_CR, e->oe_cr);
  set(h, img, DB_FLD_OPLOG_EVENT0, event0);
  set(h, img, DB_FLD_OPLOG_DATA_LEN, e->oe_data_len);
  set(h, img, DB_FLD_OPLOG_EVENT_COUNT, (uint32_t)e->oe_event_count);
  img.set64(F(h, DB_FLD_OPLOG_EVENTS), events_id);
  img.set64(F(h, DB_FLD_OPLOG_DATA), data_id);
  db_inhibit_scope defer;
  DBR_CREATE(DB_REC_OPLOG, img);
}

void db__oplog_next_entries_80(db_handle_t* h, int32_t reverse, int32_t start, int max,
                               db_oplog_entry_t* out, int* n) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  const bool from_end = start == 0;
  uint32_t pos = from_end && reverse ? LAST : (uint32_t)start;
  {
    db_inhibit_scope defer;
    db__kv k{pos};
    // Nothing is numbered 0 or 0x7FFFFFFF: a match there is a damaged log.
    if (DBR_FIND(DB_FLD_OPLOG_NUMBER, k) && from_end) db__err_dbms(h, DB__UNIT, __LINE__);
  }
  while (*n < max) {
    db__img img(h);
    {
      db_inhibit_scope defer;
      if (!(reverse ? DBR_PREV(DB_FLD_OPLOG_NUMBER) : DBR_NEXT(DB_FLD_OPLOG_NUMBER))) break;
      DBR_READ(img);
    }
    fill(h, img, &out[*n]);
    ++*n;
    // Reading the strings moved no key position of this key; resume there.
  }
}

void db__oplog_free_entries_80(db_oplog_entry_t* entries, int count) {
  db_inhibit_scope defer;
  for (int i = 0; entries && i < count; i++) {
    stg_free(entries[i].oe_data);
    stg_free(entries[i].oe_events);
    entries[i].oe_data = nullptr;
    entries[i].oe_events = nullptr;
  }
}

void db__oplog_id_to_order_80(db_handle_t* h, db_dbid_t replica, uint32_t id, int32_t* number) {
  db_inhibit_scope defer;
  db__kv k{replica, id};
  (void)DBR_FIND(F(h, DB_FLD_OPLOG_ID_KEY), k);
  *number = (int32_t)LAST;
  if (!DBR_NEXT(F(h, DB_FLD_OPLOG_ID_KEY))) return;
  db__img img(h);
  DBR_READ(img);
  if (get(h, img, DB_FLD_OPLOG_REPLICA) == replica)
    *number = (int32_t)get(h, img, DB_FLD_OPLOG_NUMBER) - 1;
}

int db__oplog_find_entry_80(db_handle_t* h, db_dbid_t replica, uint32_t id, int32_t* number,
                            int32_t* before) {
  db_inhibit_scope defer;
  db__kv k{replica, id};
  if (!DBR_FIND(F(h, DB_FLD_OPLOG_ID_KEY), k)) return 0;
  db__img img(h);
  DBR_READ(img);
  int32_t num = (int32_t)get(h, img, DB_FLD_OPLOG_NUMBER);
  if (num == 0) DB_INTERNAL(h);
  *number = num;
  *before = num - 1;
  return 1;
}

int db__oplog_delete_entries_80(db_handle_t* h, const int32_t* numbers, int count) {
  for (int i = 0; i < count; i++) {
    db__img img(h);
    {
      db_inhibit_scope defer;
      db__kv k{(uint32_t)numbers[i]};
      if (!DBR_FIND(DB_FLD_OPLOG_NUMBER, k)) return 0;
      DBR_READ(img);
      DBR_DELETE();
    }
    db_dbid_t cr = get(h, img, DB_FLD_OPLOG_CR);
    if (cr) db__cr_drop_ref_80(h, cr);
    if ((int32_t)get(h, img, DB_FLD_OPLOG_EVENT_COUNT) > 1)
      db__str_delete_str_80(h, img.u64(F(h, DB_FLD_OPLOG_EVENTS)));
    uint64_t data = img.u64(F(h, DB_FLD_OPLOG_DATA));
    if (data) db__str_delete_str_80(h, data);
  }
  return 1;
}

void db__oplog_reset_oplog_id_80(db_handle_t* h, int32_t id) {
  if (id < 0) DB_INTERNAL(h);
  db_dbid_t me = 0;
  db__misc_access_this_replica_dbid_80(h, 0, &me);
  {
    db_inhibit_scope defer;
    db__kv k{me, (uint32_t)id};
    (void)DBR_FIND(F(h, DB_FLD_OPLOG_ID_KEY), k);
    if (DBR_NEXT(F(h, DB_FLD_OPLOG_ID_KEY))) {
      db__img img(h);
      DBR_READ(img);
      // An own entry beyond the new value would be handed out twice.
      if (get(h, img, DB_FLD_OPLOG_REPLICA) == me && get(h, img, DB_FLD_OPLOG_ID) != 0xFFFFFFFFu)
        DB_INTERNAL(h);
    }
  }
  db__seq_set_seq_state_80(h, 2, id, 1);
}

#define T DB__TWIN
T(void, db__oplog_append_entry, (db_handle_t * h, const db_oplog_entry_t* e, int32_t* n), (h, e, n))
T(void, db__oplog_next_entries,
  (db_handle_t * h, int32_t r, int32_t s, int m, db_oplog_entry_t* o, int* n), (h, r, s, m, o, n))
T(void, db__oplog_id_to_order, (db_handle_t * h, db_dbid_t r, uint32_t i, int32_t* n), (h, r, i, n))
T(int, db__oplog_find_entry, (db_handle_t * h, db_dbid_t r, uint32_t i, int32_t* n, int32_t* b),
  (h, r, i, n, b))
T(int, db__oplog_delete_entries, (db_handle_t * h, const int32_t* nums, int c), (h, nums, c))
T(void, db__oplog_reset_oplog_id, (db_handle_t * h, int32_t i), (h, i))
#undef T
void db__oplog_free_entries_54(db_oplog_entry_t* e, int c) {
  db__oplog_free_entries_80(e, c);
}

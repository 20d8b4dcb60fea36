// db__dump_hist.cpp - the records of the database's history and its
// database-wide state: events in the legacy (3) and current (0x50) layout,
// the database header (0xf) and the well-known objects (0xe).
#include <cstring>
#include <vector>

#include "ks/imsg.h"

#include "db__dump.h"
#include "db/db_cursor.h"
#include "db/db_misc.h"

// Old event numbers are written only for events the operation log names.
static uint32_t old_number(db__dump_state_t* st, db_dbid_t event) {
  return st->ref_events.count(event) ? event : 0;
}

// The related object's identifier; an object that no longer exists, or one
// the dump leaves out, gives the null identifier.
static void put_related(db__dump_state_t* st, db_dbid_t obj) {
  tbs_oid_t oid = TBS_OID_NULL;
  if (obj) {
    int32_t s = db_obj_get_oid(st->h, obj, &oid);
    if (s == DB_ST_NOT_FOUND)
      oid = TBS_OID_NULL;
    else
      DD_CHECK(st, s);
  }
  if (obj && st->skip_dos && !tbs_oid_is_null(&oid)) {
    int32_t mtype = 0;
    DD_CHECK(st, db_obj_get_mtype(st->h, obj, &mtype));
    if (!db__dump_carried(st, obj, mtype)) oid = TBS_OID_NULL;
  }
  db__dump_put_u(st, &oid);
}

void db__dump_event(db__dump_state_t* st, db_dbid_t event, db_dbid_t obj, db_dbid_t obj2,
                    const db_event_info_t* known) {
  db_handle_t* h = st->h;
  if (st->format < DB_DUMP_FMT_38) {
    db_event_legacy_info_t info;
    memset(&info, 0, sizeof info);
    db__dump_release freed{[&] { db_event_legacy_free(h, &info); }};
    DD_CHECK(st, db_event_legacy_get_info(h, event, &info));
    db__dump_begin(st, DB_REC_EVENT_LEGACY);
    db__dump_put_w(st, old_number(st, event));
    db__dump_put_oid(st, obj);
    db__dump_put_oid(st, obj2);
    db__dump_put_w(st, info.ei_kind);
    db__dump_put_s(st, info.ei_login);
    db__dump_put_s(st, info.ei_group);
    db__dump_put_s(st, info.ei_full_name);
    db__dump_put_s(st, info.ei_host);
    db__dump_put_t(st, info.ei_time);
    db__dump_put_s(st, info.ei_comment);
    put_related(st, info.ei_ref_obj);
    db__dump_put_w(st, info.ei_op);
    db__dump_end(st);
    st->last_time = info.ei_time;
    return;
  }
  db_event_info_t own;
  memset(&own, 0, sizeof own);
  db__dump_release freed{[&] {
    if (!known) db_event_free(h, &own);
  }};
  if (!known) DD_CHECK(st, db_event_get_info(h, event, &own));
  const db_event_info_t& info = known ? *known : own;
  db__dump_begin(st, DB_REC_EVENT);
  db__dump_put_w(st, old_number(st, event));
  db__dump_put_oid(st, obj);
  db__dump_put_oid(st, obj2);
  db__dump_put_w(st, info.ei_kind);
  db__dump_put_s(st, info.ei_login);
  db__dump_put_s(st, info.ei_group);
  db__dump_put_s(st, info.ei_full_name);
  db__dump_put_s(st, info.ei_host);
  db__dump_put_d(st, (uint32_t)info.ei_time, info.ei_extra);
  db__dump_put_s(st, info.ei_comment);
  put_related(st, info.ei_ref_obj);
  db__dump_put_w(st, info.ei_op);
  db__dump_end(st);
  st->last_time = (int64_t)((uint64_t)info.ei_extra << 32 | (uint32_t)info.ei_time);
}

int64_t db__load_event(db__load_state_t* st, int legacy) {
  uint32_t old = DL_W(st);
  db_dbid_t obj = DL_O(st);
  db_dbid_t obj2 = DL_O(st);
  uint32_t kind = DL_W(st);
  uint64_t ix[5];
  for (int i = 0; i < 4; i++) ix[i] = DL_S(st);
  int64_t time;
  uint32_t lo = 0, hi = 0;
  if (legacy) {
    time = DL_T(st);
  } else {
    lo = DL_W(st);
    hi = DL_W(st);
    time = (int64_t)((uint64_t)hi << 32 | lo);
  }
  ix[4] = DL_S(st);
  db_dbid_t ref = DL_O(st);
  uint32_t op = DL_W(st);
  char* texts[5];
  for (int i = 0; i < 5; i++) texts[i] = db__load_dup_str(st, ix[i]);
  db_dbid_t event = 0;
  if (legacy) {
    db_event_legacy_info_t info{0,        kind,     time,     texts[0], texts[1],
                                texts[2], texts[3], texts[4], ref,      op};
    DL_CHECK(st, db_event_legacy_create(st->h, obj, obj2, &info, &event));
  } else {
    db_event_info_t info{0,        kind,     (int32_t)lo, hi,  texts[0], texts[1],
                         texts[2], texts[3], texts[4],    ref, op};
    DL_CHECK(st, db_event_create(st->h, obj, obj2, &info, &event));
  }
  if (old != 0) {
    // A number seen twice cannot come from a dump this engine wrote.
    if (!st->event_map.emplace(old, event).second) db__load_decode_error(st, __LINE__);
  }
  return time;
}

void db__dump_seq_state(db__dump_state_t* st) {
  enum { ROOM = 16 };
  int32_t gen = 0, seqs[ROOM], states[ROOM], n = 0;
  DD_CHECK(st, db_get_db_gen_num(st->h, &gen));
  DD_CHECK(st, db_dl_utl_get_seq_state(st->h, ROOM, seqs, states, &n));
  if (n < 0 || n > ROOM) db__dump_internal(st, __LINE__);
  db__dump_begin(st, DB_REC_DB_HEADER);
  db__dump_put_w(st, (uint32_t)gen);
  db__dump_put_w(st, (uint32_t)n);
  for (int32_t i = 0; i < n; i++) {
    db__dump_put_w(st, (uint32_t)seqs[i]);
    db__dump_put_w(st, (uint32_t)states[i]);
  }
  db__dump_end(st);
}

// Only the sequences a dump carries are set: object identifiers and orders
// are handed out anew by the load, so a state of theirs is passed over.  A
// state may not go below one set before (a dump with two header records).
void db__load_seq_state(db__load_state_t* st) {
  uint32_t gen = DL_W(st);
  uint32_t n = DL_N(st);
  if (n > 16) db__load_decode_error(st, __LINE__);
  int32_t seqs[16], states[16], count = 0;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t seq = DL_W(st), state = DL_W(st);
    if (seq >= DB_SEQ_COUNT || state > 0x7fffffffu) db__load_decode_error(st, __LINE__);
    if (seq != DB_SEQ_OPLOG_ID && seq != DB_SEQ_SPARE) continue;
    if ((int32_t)state < st->seq_set[seq]) db__load_decode_error(st, __LINE__);
    st->seq_set[seq] = (int32_t)state;
    seqs[count] = (int32_t)seq;
    states[count++] = (int32_t)state;
  }
  DL_CHECK(st, db_dl_utl_set_db_gen_num(st->h, (int32_t)gen + 1));
  if (count > 0) DL_CHECK(st, db_dl_utl_set_seq_state(st->h, seqs, states, count));
}

void db__dump_wk_obj(db__dump_state_t* st, int32_t index, db_dbid_t obj) {
  db__dump_begin(st, DB_REC_WK_OBJ);
  db__dump_put_w(st, (uint32_t)index);
  db__dump_put_oid(st, obj);
  db__dump_end(st);
}

void db__dump_wk_objs(db__dump_state_t* st) {
  db_cursor_t* c = nullptr;
  db__dump_release closed{[&] { db__cursor_close(st->h, &c); }};
  for (;;) {
    int32_t index = 0;
    db_dbid_t obj = 0;
    DD_CHECK(st, db_dl_utl_next_wk_obj(st->h, &c, &index, &obj));
    if (!c) break;
    if (index == DB_WK_THIS_REPLICA) continue;
    if (st->format >= DB_DUMP_FMT_38 &&
        ((index >= 55 && index <= 58) || (index >= 61 && index <= 63)))
      continue;
    db__dump_wk_obj(st, index, obj);
  }
}

void db__load_wk_obj(db__load_state_t* st) {
  uint32_t index = DL_W(st);
  db_dbid_t obj = DL_O(st);
  if (index == 0 || index > 0x7fffffff || !obj) db__load_decode_error(st, __LINE__);
  db_dbid_t have = 0;
  int32_t s = DL_CHECK_OK(st, db_get_wk_obj(st->h, (int32_t)index, &have), DB_ST_NOTHING);
  if (s == DB_ST_NOTHING) {
    DL_CHECK(st, db_set_wk_obj(st->h, (int32_t)index, obj));
    if (index == DB_WK_THIS_REPLICA) {
      st->local_replica = obj;
      DL_CHECK(st, db_obj_get_oid(st->h, obj, &st->local_replica_oid));
    } else if (index == DB_WK_VOB) {
      st->wk1 = obj;
    } else if (index == DB_WK_FEATURE_LEVEL) {
      st->wk70 = obj;
    }
  }
}

// ---- operation log (kind 0x31, pass 2) ----

void db__dump_oplog_record(db__dump_state_t* st, const db_oplog_entry_t* e, const db_dbid_t* refs,
                           int32_t count, const tbs_oid_t* cr) {
  db__dump_begin(st, DB_REC_OPLOG, 2);
  db__dump_put_oid(st, e->oe_replica);
  db__dump_put_w(st, e->oe_id);
  db__dump_put_t(st, e->oe_op_time);
  db__dump_put_t(st, e->oe_time);
  db__dump_put_bytes(st, e->oe_data_len, e->oe_data);
  db__dump_put_u(st, cr);
  db__dump_put_w(st, (uint32_t)count);
  for (int32_t i = 0; i < count; i++) db__dump_put_w(st, refs[i]);
  db__dump_end(st);
}

// One batch of entries; true when the log is exhausted.
bool db__dump_oplog_step(db__dump_state_t* st) {
  enum { BATCH = 50 };
  int written = 0;
  while (written < BATCH) {
    db_oplog_entry_t entries[BATCH];
    memset(entries, 0, sizeof entries);
    int32_t n = 0;
    db__dump_release freed{[&] {
      if (n > 0 && n <= BATCH) db_oplog_free_entries(st->h, entries, n);
    }};
    DD_CHECK(st, db_oplog_next_entries(st->h, 0, st->oplog_cursor, BATCH, entries, &n));
    if (n == 0) return true;
    for (int32_t i = 0; i < n; i++) {
      db_oplog_entry_t* e = &entries[i];
      st->oplog_cursor = e->oe_number;
      st->last_time = e->oe_time;
      tbs_oid_t cr = TBS_OID_NULL;
      // The configuration record goes before the entry, named by its
      // first derived-object identifier.
      if (e->oe_cr) db__dump_cr(st, e->oe_cr, &cr);
      std::vector<db_dbid_t> refs(e->oe_events,
                                  e->oe_events + (e->oe_event_count > 0 ? e->oe_event_count : 0));
      for (db_dbid_t& ev : refs) {
        if (!ev) continue;
        db_event_legacy_info_t info;
        memset(&info, 0, sizeof info);
        db__dump_release freed_info{[&] { db_event_legacy_free(st->h, &info); }};
        int32_t s = db_event_legacy_get_info(st->h, ev, &info);
        if (s == DB_ST_NOT_FOUND) {
          ev = 0;
          continue;
        }
        if (s != 0) db__dump_lib_err(st, s, __LINE__);
        st->ref_events.insert(ev);
      }
      db__dump_oplog_record(st, e, refs.data(), (int32_t)refs.size(), &cr);
      written++;
      st->phase_count++;
    }
  }
  return false;
}

void db__load_oplog_entry(db__load_state_t* st) {
  db_oplog_entry_t e;
  memset(&e, 0, sizeof e);
  e.oe_replica = DL_O(st);
  e.oe_id = DL_W(st);
  e.oe_op_time = DL_T(st);
  e.oe_time = DL_T(st);
  uint32_t len = DL_W(st);
  uint64_t data_ix = DL_S(st);
  tbs_oid_t cr;
  DL_U(st, &cr);
  uint32_t count = DL_N(st);
  db_dbid_t* refs = (db_dbid_t*)db__load_alloc(st, sizeof(db_dbid_t) * (count ? count : 1));
  for (uint32_t i = 0; i < count; i++) {
    uint32_t old = DL_W(st);
    if (old == 0) {
      refs[i] = 0;
      continue;
    }
    // A number no event record carried cannot come from a dump this
    // engine wrote.
    auto it = st->event_map.find(old);
    if (it == st->event_map.end()) db__load_decode_error(st, __LINE__);
    refs[i] = it->second;
  }
  uint32_t got = 0;
  uint8_t* data = db__load_get_bytes(st, data_ix, len, &got);
  if (len != 0 && got != len) db__load_decode_error(st, __LINE__);
  e.oe_data = (char*)data;
  e.oe_data_len = got;
  if (!tbs_oid_is_null(&cr)) DL_CHECK(st, db_cr_lookup_by_do(st->h, &cr, &e.oe_cr));
  e.oe_event_count = (int32_t)count;
  e.oe_events = refs;
  e.oe_number = 0;
  int32_t order = 0;
  DL_CHECK(st, db_dl_utl_oplog_append_entry(st->h, &e, &order));
}

// db5_oplog.cpp - operation-log entry points: appending (live, and from a
// reload keeping the dumped entry time), reading in either direction from
// a position the caller keeps, lookups by oplog id, deletion, and the
// oplog-id sequence.
#include "db/db_misc.h"
#include "db/db_oplog.h"
#include "db_frame.h"

namespace {

int32_t append(const db_call_spec& s, db_handle_t* h, const db_oplog_entry_t* e, int32_t* number,
               bool live) {
  return db__call(s, h, {}, [&]() -> int32_t {
    if (!e || !number) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    // A live append takes the time now; only a reload brings its own.
    if (live && e->oe_time != 0) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    db__frame_record_ids({e->oe_replica});
    if (e->oe_cr) db__frame_record_ids({e->oe_cr});
    for (int32_t i = 0; e->oe_events && i < e->oe_event_count; i++)
      db__frame_record_ids({e->oe_events[i]});
    DB_SCHEMA(h, db__oplog_append_entry, h, e, number);
    return 0;
  });
}

}  // namespace

extern "C" int32_t db_oplog_append_entry(db_handle_t* h, const db_oplog_entry_t* e,
                                         int32_t* number) {
  static const db_call_spec s = {"db_oplog_append_entry", DB_KIND_UPDATE};
  return append(s, h, e, number, true);
}

extern "C" int32_t db_dl_utl_oplog_append_entry(db_handle_t* h, const db_oplog_entry_t* e,
                                                int32_t* number) {
  static const db_call_spec s = {"db_dl_utl_oplog_append_entry", DB_KIND_UPDATE};
  return append(s, h, e, number, false);
}

extern "C" int32_t db_oplog_next_entries(db_handle_t* h, int32_t reverse, int32_t start,
                                         int32_t max, db_oplog_entry_t* out, int32_t* count) {
  static const db_call_spec s = {"db_oplog_next_entries", DB_KIND_READ};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (max < 0 || (max > 0 && !out) || !count) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int n = 0;
    DB_SCHEMA(h, db__oplog_next_entries, h, reverse, start, max, out, &n);
    *count = n;
    return 0;
  });
}

extern "C" int32_t db_oplog_free_entries(db_handle_t* h, db_oplog_entry_t* entries, int32_t count) {
  static const db_call_spec s = {"db_oplog_free_entries", DB_KIND_FREE};
  return db__call(s, h, {}, [&]() -> int32_t {
    DB_SCHEMA(h, db__oplog_free_entries, entries, count);
    return 0;
  });
}

extern "C" int32_t db_oplog_id_to_order(db_handle_t* h, db_dbid_t replica, uint32_t id,
                                        int32_t* number) {
  static const db_call_spec s = {"db_oplog_id_to_order", DB_KIND_READ};
  return db__call(s, h, {replica}, [&]() -> int32_t {
    DB_SCHEMA(h, db__oplog_id_to_order, h, replica, id, number);
    return 0;
  });
}

extern "C" int32_t db_oplog_find_entry(db_handle_t* h, db_dbid_t replica, uint32_t id,
                                       int32_t* number, int32_t* before) {
  static const db_call_spec s = {"db_oplog_find_entry", DB_KIND_READ};
  return db__call(s, h, {replica}, [&]() -> int32_t {
    return DB_SCHEMA(h, db__oplog_find_entry, h, replica, id, number, before) ? 0 : DB_ST_NOTHING;
  });
}

extern "C" int32_t db_oplog_delete_entries(db_handle_t* h, const int32_t* numbers, int32_t count) {
  static const db_call_spec s = {"db_oplog_delete_entries", DB_KIND_UPDATE};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (count <= 0) return 0;
    if (!numbers) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    return DB_SCHEMA(h, db__oplog_delete_entries, h, numbers, count) ? 0 : DB_ST_NOTHING;
  });
}

extern "C" int32_t db_oplog_get_info(db_handle_t* h, int32_t* last_id) {
  static const db_call_spec s = {"db_oplog_get_info", DB_KIND_READ};
  return db__call(s, h, {}, [&]() -> int32_t {
    *last_id = DB_SCHEMA(h, db__seq_next_seq_num, h, 2) - 1;
    return 0;
  });
}

extern "C" int32_t db_oplog_reset_oplog_id(db_handle_t* h, int32_t id) {
  static const db_call_spec s = {"db_oplog_reset_oplog_id", DB_KIND_UPDATE};
  return db__call(s, h, {}, [&]() -> int32_t {
    DB_SCHEMA(h, db__oplog_reset_oplog_id, h, id);
    return 0;
  });
}

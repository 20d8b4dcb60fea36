// db_call_meta.cpp - the tvdb call rows of labels, symbolic links and the
// other metadata families.  Scan rows keep their cursor ids in the driver's
// slots (0 to 63) and print cursor=, count= and one id= per result.
#include <string>

#include "db/db_api_dump.h"
#include "db_call_kinds.h"
#include "db_call_rows.h"

namespace {

// ---- labels and symbolic links ----

int32_t c_label_apply(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_label_apply(c.h, (db_dbid_t)a[0], (db_dbid_t)a[1]);
}
int32_t c_label_remove(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_label_remove(c.h, (db_dbid_t)a[0], (db_dbid_t)a[1]);
}
int32_t c_label_lookup(db_call_ctx& c, const int32_t* a, std::string& o) {
  // label_lookup TYPE SCOPE SKIP_CKOUTS
  db_dbid_t v = 0;
  int32_t several = 0;
  int32_t st = db_label_lookup(c.h, (db_dbid_t)a[0], (db_dbid_t)a[1], a[2], &v, &several);
  if (st == 0) {
    put(o, "ver", v);
    put(o, "several", several);
  }
  return st;
}
int32_t c_ver_labels(db_call_ctx& c, const int32_t* a, std::string& o) {
  // ver_labels SLOT VER MAX
  int32_t* cur = slot_of(c, a[0]);
  if (!cur || a[2] > 256) return DB_ST_FAIL;
  db_dbid_t out[256];
  int32_t n = 0;
  int32_t st = db_ver_next_labels(c.h, (db_dbid_t)a[1], cur, a[2], out, &n);
  return scan_out(st, cur, out, n, o);
}
int32_t c_label_vers(db_call_ctx& c, const int32_t* a, std::string& o) {
  // label_vers SLOT TYPE SCOPE SKIP_CKOUTS MAX
  int32_t* cur = slot_of(c, a[0]);
  if (!cur || a[4] > 256) return DB_ST_FAIL;
  db_dbid_t out[256];
  int32_t n = 0;
  int32_t st = db_label_next_vers(c.h, (db_dbid_t)a[1], (db_dbid_t)a[2], a[3], cur, a[4], out, &n);
  return scan_out(st, cur, out, n, o);
}
int32_t c_slink_set(db_call_ctx& c, const int32_t* a, std::string&) {
  // slink_set SLINK TEXT
  return db_slink_set_text(c.h, (db_dbid_t)a[0], c.w.size() > 1 ? c.w[1].c_str() : "");
}
int32_t c_slink_get(db_call_ctx& c, const int32_t* a, std::string& o) {
  // slink_get SLINK SIZE
  if (a[1] < 0 || a[1] > 4096) return DB_ST_FAIL;
  std::string buf((size_t)a[1] + 1, '\0');
  int32_t st = db_slink_get_text(c.h, (db_dbid_t)a[0], a[1], buf.data());
  if (st == 0) o += " text=" + std::string(buf.c_str());
  return st;
}

// ---- the operation log ----

int32_t c_oplog_append(db_call_ctx& c, const int32_t* a, std::string& o) {
  // oplog_append REPLICA ID [DATA]
  db_oplog_entry_t e{};
  e.oe_replica = (db_dbid_t)a[0];
  e.oe_id = (uint32_t)a[1];
  std::string data = c.w.size() > 2 ? c.w[2] : "";
  e.oe_data = data.data();
  e.oe_data_len = (uint32_t)data.size();
  int32_t order = 0;
  int32_t st = db_oplog_append_entry(c.h, &e, &order);
  if (st == 0) put(o, "order", order);
  return st;
}
int32_t c_oplog_list(db_call_ctx& c, const int32_t* a, std::string& o) {
  // oplog_list REVERSE START MAX: order/replica/id/data of each entry
  if (a[2] < 0 || a[2] > 256) return DB_ST_FAIL;
  db_oplog_entry_t out[256];
  int32_t n = 0;
  int32_t st = db_oplog_next_entries(c.h, a[0], a[1], a[2], out, &n);
  if (st) return st;
  put(o, "count", n);
  for (int32_t i = 0; i < n; i++) {
    o += " " + std::to_string(out[i].oe_number) + "/" + std::to_string(out[i].oe_replica) + "/" +
         std::to_string(out[i].oe_id) + "/" + out[i].oe_data;
  }
  db_oplog_free_entries(c.h, out, n);
  return st;
}
int32_t c_oplog_find(db_call_ctx& c, const int32_t* a, std::string& o) {
  int32_t order = 0, before = 0;
  int32_t st = db_oplog_find_entry(c.h, (db_dbid_t)a[0], (uint32_t)a[1], &order, &before);
  if (st == 0) put(o, "order", order);
  return st;
}
int32_t c_oplog_to_order(db_call_ctx& c, const int32_t* a, std::string& o) {
  int32_t order = 0;
  int32_t st = db_oplog_id_to_order(c.h, (db_dbid_t)a[0], (uint32_t)a[1], &order);
  if (st == 0) put(o, "order", order);
  return st;
}
int32_t c_oplog_delete(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_oplog_delete_entries(c.h, a, 1);
}
int32_t c_oplog_info(db_call_ctx& c, const int32_t*, std::string& o) {
  int32_t last = 0;
  int32_t st = db_oplog_get_info(c.h, &last);
  if (st == 0) put(o, "last", last);
  return st;
}
int32_t c_oplog_reset(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_oplog_reset_oplog_id(c.h, a[0]);
}

// ---- attributes, events, locks, triggers, hyperlinks, feature levels ----

int32_t c_attr_set(db_call_ctx& c, const int32_t* a, std::string&) {
  // attr_set OBJ ATYPE INT: an integer value
  db_attr_value_t v{};
  v.av_int = a[2];
  return db_obj_set_attr(c.h, (db_dbid_t)a[0], (db_dbid_t)a[1], &v);
}
int32_t c_attr_get(db_call_ctx& c, const int32_t* a, std::string& o) {
  db_attr_value_t v{};
  int32_t st = db_obj_get_attr(c.h, (db_dbid_t)a[0], (db_dbid_t)a[1], &v);
  if (st == 0) put(o, "int", v.av_int);
  if (v.av_bytes) db_attr_free_value(c.h, v.av_bytes);
  return st;
}
int32_t c_atype_info(db_call_ctx& c, const int32_t* a, std::string&) {
  // atype_info ATYPE KIND
  return db_attr_type_set_info(c.h, (db_dbid_t)a[0], a[1], 0);
}
int32_t c_event_create(db_call_ctx& c, const int32_t* a, std::string& o) {
  // event_create OBJ ELEM TIME [RECORD]: a kind-2 event at TIME, or the
  // event record written as for the rows built from kinds
  db_event_info_t e{};
  e.ei_kind = 2;
  e.ei_time = a[2];
  if (c.w.size() > 3) {
    db_call_frame keep(c, "", nullptr, 0);
    if (!db_call_parse_record(keep, db_call_rec<db_event_info_t>::get(), c.w[3], &e, &c.bad))
      return DB_ST_FAIL;
    db_dbid_t ev = 0;
    int32_t st = db_event_create(c.h, (db_dbid_t)a[0], (db_dbid_t)a[1], &e, &ev);
    if (st == 0) put(o, "event", ev);
    return st;
  }
  db_dbid_t ev = 0;
  int32_t st = db_event_create(c.h, (db_dbid_t)a[0], (db_dbid_t)a[1], &e, &ev);
  if (st == 0) put(o, "event", ev);
  return st;
}
int32_t c_history(db_call_ctx& c, const int32_t* a, std::string& o) {
  // history SLOT MAX: all events, newest first
  int32_t* cur = slot_of(c, a[0]);
  if (!cur || a[1] < 0 || a[1] > 256) return DB_ST_FAIL;
  db_event_long_info_t out[256];
  db_dbid_t ids[256];
  int32_t n = 0;
  int32_t st = db_next_lh_events(c.h, cur, a[1], out, &n);
  for (int32_t i = 0; st == 0 && i < n; i++) ids[i] = out[i].event;
  return scan_out(st, cur, ids, n, o);
}
int32_t c_lock_set(db_call_ctx& c, const int32_t* a, std::string&) {
  db_lock_info_t none{0, nullptr};
  return db_obj_set_lock(c.h, (db_dbid_t)a[0], &none, (uint32_t)a[1]);
}
int32_t c_lock_check(db_call_ctx& c, const int32_t* a, std::string& o) {
  db_dbid_t obj = (db_dbid_t)a[0];
  int32_t locked = 0;
  int32_t st = db_obj_check_locks(c.h, &obj, 1, &locked);
  if (st == 0) put(o, "locked", locked);
  return st;
}
int32_t c_lock_delete(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_obj_delete_lock(c.h, (db_dbid_t)a[0]);
}
int32_t c_trtype_attach(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_obj_add_trtype(c.h, (db_dbid_t)a[0], (db_dbid_t)a[1], a[2]);
}
int32_t c_find_merge(db_call_ctx& c, const int32_t* a, std::string& o) {
  // find_merge HLTYPE FROM_BRA TO_BRA
  db_dbid_t arrow = 0;
  int32_t st = db_branch_find_merge(c.h, (db_dbid_t)a[0], (db_dbid_t)a[1], (db_dbid_t)a[2], &arrow);
  put(o, "arrow", arrow);
  return st;
}
int32_t c_obj_history(db_call_ctx& c, const int32_t* a, std::string& o) {
  // obj_history SLOT OBJ MTYPE MAX: the object's events, newest first
  int32_t* cur = slot_of(c, a[0]);
  if (!cur || a[3] > 256) return DB_ST_FAIL;
  db_event_long_info_t out[256];
  db_dbid_t ids[256];
  int32_t n = 0;
  int32_t st = db_obj_next_long_events(c.h, (db_dbid_t)a[1], a[2], cur, 0, 0, a[3], 1, out, &n);
  for (int32_t i = 0; st == 0 && i < n; i++) ids[i] = out[i].event;
  return scan_out(st, cur, ids, n, o);
}
int32_t c_arrow_ends(db_call_ctx& c, const int32_t* a, std::string& o) {
  // arrow_ends FROM_END ARROW...: type and local end (0 when remote) of each
  db_dbid_t arrows[DB_CALL_MAX_ARGS], dbids[DB_CALL_MAX_ARGS] = {0}, types[DB_CALL_MAX_ARGS] = {0};
  tbs_oid_t vobs[DB_CALL_MAX_ARGS], oids[DB_CALL_MAX_ARGS];
  int32_t count = (int32_t)c.w.size() - 1;
  for (int32_t i = 0; i < count; i++) arrows[i] = (db_dbid_t)a[i + 1];
  int32_t n = 0;
  int32_t st = db_arrows_get_objs(c.h, arrows, count, a[0], dbids, types, vobs, oids, &n);
  for (int32_t i = 0; st == 0 && i < n; i++) {
    put(o, "type", types[i]);
    put(o, "obj", dbids[i]);
  }
  return st;
}
int32_t c_both_arrows(db_call_ctx& c, const int32_t* a, std::string& o) {
  // both_arrows OBJ HLTYPE MAX: the arrows of each end ("to=" then "from=")
  if (a[2] < 0 || a[2] > 256) return DB_ST_FAIL;
  db_dbid_t to[256], from[256];
  int32_t nt = 0, nf = 0;
  int32_t st =
      db_obj_get_both_arrows(c.h, (db_dbid_t)a[0], (db_dbid_t)a[1], a[2], to, &nt, from, &nf);
  if (st) return st;
  for (int32_t i = 0; i < nt; i++) put(o, "to", to[i]);
  for (int32_t i = 0; i < nf; i++) put(o, "from", from[i]);
  return st;
}
int32_t c_type_arrows(db_call_ctx& c, const int32_t* a, std::string& o) {
  // type_arrows SLOT HLTYPE MAX
  int32_t* cur = slot_of(c, a[0]);
  if (!cur || a[2] > 256) return DB_ST_FAIL;
  db_dbid_t out[256];
  int32_t n = 0;
  int32_t st = db_hlink_type_next_arrows(c.h, (db_dbid_t)a[1], cur, a[2], out, &n);
  return scan_out(st, cur, out, n, o);
}
int32_t c_exprt_set(db_call_ctx& c, const int32_t* a, std::string&) {
  // exprt_set REPLICA TIME (COL VALUE)...
  db_export_entry_t e[DB_CALL_MAX_ARGS / 2];
  int32_t count = ((int32_t)c.w.size() - 2) / 2;
  for (int32_t i = 0; i < count; i++) e[i] = {(db_dbid_t)a[2 + 2 * i], (uint32_t)a[3 + 2 * i]};
  return db_replica_set_exprt_row(c.h, (db_dbid_t)a[0], (uint32_t)a[1], 0, count, e);
}
int32_t c_exprt_get(db_call_ctx& c, const int32_t* a, std::string& o) {
  // exprt_get REPLICA TIME: col/value of each entry
  db_export_entry_t* e = nullptr;
  uint32_t n = 0;
  int32_t st = db_replica_get_exprt_row(c.h, (db_dbid_t)a[0], (uint32_t)a[1], 0, &e, &n);
  if (st) return st;
  put(o, "count", n);
  for (uint32_t i = 0; i < n; i++)
    o += " " + std::to_string(e[i].col) + "/" + std::to_string(e[i].value);
  return db_replica_free_export_row(c.h, e, n);
}
int32_t c_exprt_times(db_call_ctx& c, const int32_t* a, std::string& o) {
  // exprt_times SLOT REPLICA MAX
  int32_t* cur = slot_of(c, a[0]);
  if (!cur || a[2] > 256) return DB_ST_FAIL;
  int64_t out[256];
  int32_t n = 0;
  int32_t st = db_replica_next_exprt_times(c.h, (db_dbid_t)a[1], cur, a[2], out, &n);
  if (st) return st;
  put(o, "cursor", *cur);
  put(o, "count", n);
  for (int32_t i = 0; i < n; i++) put(o, "time", out[i]);
  return st;
}
int32_t c_exprt_delete(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_replica_delete_exprt_row(c.h, (db_dbid_t)a[0], (uint32_t)a[1], 0);
}
int32_t c_mastered(db_call_ctx& c, const int32_t* a, std::string& o) {
  // mastered MTYPE REPLICA
  int32_t flag = 0;
  int32_t st = db_obj_mastered_by_replica(c.h, a[0], (db_dbid_t)a[1], &flag);
  if (st == 0) put(o, "flag", flag);
  return st;
}
int32_t c_release_info(db_call_ctx& c, const int32_t*, std::string& o) {
  int32_t fl = 0, flag = 0, schema = 0;
  int32_t st = db_get_release_info(c.h, &fl, &flag, &schema);
  if (st == 0) put(o, "schema", schema);
  return st;
}

const db_call_row meta_rows[] = {
    {"label_apply", "db_label_apply", 2, 2, true, c_label_apply},
    {"label_remove", "db_label_remove", 2, 2, true, c_label_remove},
    {"label_lookup", "db_label_lookup", 3, 3, true, c_label_lookup},
    {"ver_labels", "db_ver_next_labels", 3, 3, true, c_ver_labels},
    {"label_vers", "db_label_next_vers", 5, 5, true, c_label_vers},
    {"slink_set", "db_slink_set_text", 2, 2, true, c_slink_set, true},
    {"slink_get", "db_slink_get_text", 2, 2, true, c_slink_get},
    {"oplog_append", "db_oplog_append_entry", 2, 3, true, c_oplog_append, true},
    {"oplog_list", "db_oplog_free_entries db_oplog_next_entries", 3, 3, true, c_oplog_list},
    {"oplog_find", "db_oplog_find_entry", 2, 2, true, c_oplog_find},
    {"oplog_to_order", "db_oplog_id_to_order", 2, 2, true, c_oplog_to_order},
    {"oplog_delete", "db_oplog_delete_entries", 1, 1, true, c_oplog_delete},
    {"oplog_info", "db_oplog_get_info", 0, 0, true, c_oplog_info},
    {"oplog_reset", "db_oplog_reset_oplog_id", 1, 1, true, c_oplog_reset},
    {"attr_set", "db_obj_set_attr", 3, 3, true, c_attr_set},
    {"attr_get", "db_attr_free_value db_obj_get_attr", 2, 2, true, c_attr_get},
    {"atype_info", "db_attr_type_set_info", 2, 2, true, c_atype_info},
    {"event_create", "db_event_create", 3, 4, true, c_event_create, true},
    {"history", "db_next_lh_events", 2, 2, true, c_history},
    {"lock_set", "db_obj_set_lock", 2, 2, true, c_lock_set},
    {"lock_check", "db_obj_check_locks", 1, 1, true, c_lock_check},
    {"lock_delete", "db_obj_delete_lock", 1, 1, true, c_lock_delete},
    {"trtype_attach", "db_obj_add_trtype", 3, 3, true, c_trtype_attach},
    {"find_merge", "db_branch_find_merge", 3, 3, true, c_find_merge},
    {"release_info", "db_get_release_info", 0, 0, true, c_release_info},
    {"obj_history", "db_obj_next_long_events", 4, 4, true, c_obj_history},
    {"arrow_ends", "db_arrows_get_objs", 2, DB_CALL_MAX_ARGS, true, c_arrow_ends},
    {"type_arrows", "db_hlink_type_next_arrows", 3, 3, true, c_type_arrows},
    {"both_arrows", "db_obj_get_both_arrows", 3, 3, true, c_both_arrows},
    {"exprt_set", "db_replica_set_exprt_row", 4, DB_CALL_MAX_ARGS, true, c_exprt_set},
    {"exprt_get", "db_replica_free_export_row db_replica_get_exprt_row", 2, 2, true, c_exprt_get},
    {"exprt_times", "db_replica_next_exprt_times", 3, 3, true, c_exprt_times},
    {"exprt_delete", "db_replica_delete_exprt_row", 2, 2, true, c_exprt_delete},
    {"mastered", "db_obj_mastered_by_replica", 2, 2, true, c_mastered},
    // labels
    DB_CALL_ROW(db_label_apply_vers, "i l #"),
    DB_CALL_ROW(db_label_copy_instances, "i i l l #"),
    DB_CALL_ROW(db_label_next_instances, "i c m >l:ver >l:elem >l:bra >#"),
    DB_CALL_ROW(db_label_lookups, "i l # i >l:ver >i:any_several >l:several >#"),
    DB_CALL_ROW(db_label_lookup_first, "l # i i >i:which >i:ver"),
    DB_CALL_ROW(db_label_lookup_checked_in, "i i i >i:ver"),
    DB_CALL_ROW(db_label_type_elems, "i m >l:elem >l:ver >#"),
    DB_CALL_ROW(db_elem_next_labelled_vers, "i c m >l:ver >l:type >#"),
    // attribute types and values
    DB_CALL_ROW(db_attr_type_next_types, "i c m >l:id >#"),
    DB_CALL_ROW(db_attr_type_get_info, "i >i:kind >i:constraint >i:has_default >i:info"),
    DB_CALL_ROW(db_attr_create_value, "t # >i:value"),
    DB_CALL_ROW(db_attr_free_value, "i"),
    DB_CALL_ROW(db_attr_next_bytes, "i i s >b:bytes >i:count"),
    DB_CALL_ROW(db_attr_get_value_size, "i >i:size"),
    DB_CALL_ROW(db_attr_type_set_default, "i r"),
    DB_CALL_ROW(db_attr_type_get_default, "i >r"),
    DB_CALL_ROW(db_attr_type_delete_default, "i"),
    DB_CALL_ROW(db_attr_type_set_enum, "i e #"),
    DB_CALL_ROW(db_attr_type_next_enums, "i c m >l >#"),
    DB_CALL_ROW(db_attr_type_delete_enum, "i"),
    DB_CALL_ROW(db_attr_type_set_bounds, "i i r i r"),
    DB_CALL_ROW(db_attr_type_get_bounds, "i >i:lower_kind >r:lower >i:upper_kind >r:upper"),
    DB_CALL_ROW(db_attr_type_delete_bounds, "i"),
    DB_CALL_ROW(db_obj_drop_attr, "i i"),
    DB_CALL_ROW(db_obj_next_attrs, "i c m >l:atype >l >#"),
    DB_CALL_ROW(db_attr_type_next_objs, "i i i c m >l:id >#"),
    DB_CALL_ROW(db_next_attr_value_objs, "i r i i c m >l:id >#"),
    // events
    DB_CALL_ROW(db_event_legacy_create, "i i r >i:event"),
    DB_CALL_ROW(db_event_set_comment, "i t"),
    DB_CALL_ROW(db_event_set_info, "i i i"),
    DB_CALL_ROW_FREE(db_event_get_info, db_event_free, "i >r"),
    DB_CALL_ROW_FREE(db_event_legacy_get_info, db_event_legacy_free, "i >r"),
    DB_CALL_ROW(db_event_get_obj, "i >i:obj >i:elem"),
    DB_CALL_ROW(db_obj_next_events, "i i c m >l:id >#"),
    DB_CALL_ROW(db_next_events, "i i m >l >#"),
    DB_CALL_ROW(db_next_events_legacy, "i i m >l >#"),
    DB_CALL_ROW(db_next_lh_events_legacy, "c m >l >#"),
    DB_CALL_ROW(db_next_lh_events_visible, "c m S i i >l >#"),
    DB_CALL_ROW(db_elem_next_events_ext, "i c i i m i >l >#"),
    DB_CALL_ROW(db_elem_next_events, "i c m >l >#"),
    DB_CALL_ROW(db_elem_next_events_legacy, "i c m >l >#"),
    DB_CALL_ROW(db_obj_next_long_events_legacy, "i i c i i m i >l >#"),
    DB_CALL_ROW(db_event_delete, "i"),
    DB_CALL_ROW(db_events_delete, "l #"),
    // trigger types
    DB_CALL_ROW(db_trtype_set_info, "i r"),
    DB_CALL_ROW(db_trtype_legacy_set_info, "i R"),
    DB_CALL_ROW_FREE(db_trtype_get_info, db_trtype_free_info, "i >r"),
    DB_CALL_ROW_FREE(db_trtype_legacy_get_info, db_trtype_legacy_free_info, "i >r"),
    DB_CALL_ROW(db_obj_drop_trtype, "i i i"),
    DB_CALL_ROW(db_obj_next_trtypes, "i i c m >l:id >#"),
    DB_CALL_ROW(db_trtype_next_objs, "i i c m >l:id >#"),
    DB_CALL_ROW(db_obj_next_trtype_candidates, "i l8 c m >l:id >#"),
    DB_CALL_ROW(db_obj_next_trtype_legacy_candidates, "i l4 c m >l:id >#"),
    // hyperlinks
    DB_CALL_ROW(db_hlink_type_set_info, "i i t i t i"),
    DB_CALL_ROW(db_hlink_type_get_info, "i >i:info1 s >b:text1 >i:info2 s >b:text2 >i:info3"),
    DB_CALL_ROW(db_arrow_create, "i o o o o o o >i:arrow"),
    DB_CALL_ROW(db_arrow_get,
                "i >i:hltype >o:hlink_vob >o:hlink >o:from_vob >o:from >o:to_vob >o:to"),
    DB_CALL_ROW(db_arrow_delete, "i"),
    DB_CALL_ROW(db_hlink_find_arrow, "o >i:arrow"),
    DB_CALL_ROW(db_arrows_oids_get_objs, "L # i >l:obj >l:type >l:vob >l:oid >#"),
    DB_CALL_ROW(db_hlinks_check_ends, "l # >l:state >#"),
    DB_CALL_ROW(db_hlinks_get_ends, "l # i >l:end >#"),
    DB_CALL_ROW(db_hlinks_get_ver_ends,
                "l # i >l:end >l:elem >l:branch >l:num >l:ckout >l:placed >#"),
    DB_CALL_ROW(db_obj_next_arrows, "i i i c m >l:id >#"),
    DB_CALL_ROW(db_obj_next_batch_arrows, "i i i c m i >l:id >#"),
    DB_CALL_ROW(db_ver_next_inherited_hlinks, "i i i i c m >l >#"),
    // object locks
    DB_CALL_ROW_FREE(db_obj_get_lock_info, db_free_lock_info, "i >r >i:flags"),
    DB_CALL_ROW(db_next_locked_objs, "c m >l:id >#"),
    // replica types, replicas, epoch rows and feature levels
    DB_CALL_ROW(db_rptype_set_info, "i r"),
    DB_CALL_ROW_FREE(db_rptype_get_info, db_rptype_free_info, "i >r"),
    DB_CALL_ROW(db_replica_set_info, "i r"),
    DB_CALL_ROW_FREE(db_replica_get_info, db_replica_free_info, "i >r"),
    DB_CALL_ROW(db_replica_set_epoch_row_entry, "i r"),
    DB_CALL_ROW(db_replica_delete_epoch_row_entry, "i i"),
    DB_CALL_ROW_FREE(db_replica_get_epoch_row, db_replica_free_epoch_row, "i >a >#"),
    DB_CALL_ROW(db_ob_raise_feature_level, "i"),
    DB_CALL_ROW(db_replica_get_feature_level, "i >i:level"),
    DB_CALL_ROW(db_replica_raise_feature_level, "i i"),
    // the operation log's reload and the dump and load
    DB_CALL_ROW(db_dl_utl_oplog_append_entry, "r >i:order"),
    DB_CALL_ROW(db_dump_open, "t i >i:dump"),
    DB_CALL_ROW(db_dump_more, "i s >b:text >i:area_switch >i:finished"),
    DB_CALL_ROW(db_dump_close, "I:dump"),
    DB_CALL_ROW(db_load_open, "t i >i:schema >i:load"),
    DB_CALL_ROW(db_load_more, "i s >b:text >i:finished"),
    DB_CALL_ROW(db_load_close, "I:load"),
};

}  // namespace

const db_call_row* db__call_meta_rows(size_t* count) {
  *count = sizeof meta_rows / sizeof meta_rows[0];
  return meta_rows;
}

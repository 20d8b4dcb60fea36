// db__dump_repl.cpp - pools (0x28, pass 1), trigger types (0x29 older
// layout, 0x4e current layout) and their attachments (0x2a), replica types
// (0x2f), replicas (0x30) and their export rows (0x3c), all in pass 2.
#include <cstring>
#include <vector>

#include "db__dump.h"
#include "os/bytes.h"
#include "db/db_api_replica.h"
#include "db/db_api_trigger.h"

// ---- pools ----

void db__dump_pool(db__dump_state_t* st, db_dbid_t pool) {
  pool_info_t info{};
  db__dump_release freed{[&] { db_pool_free_info(st->h, &info); }};
  DD_CHECK(st, db_pool_get_info(st->h, pool, &info));
  db__dump_begin(st, DB_REC_POOL);
  db__dump_put_oid(st, pool);
  for (int32_t w : info.words) db__dump_put_w(st, (uint32_t)w);
  db__dump_put_s(st, info.text);
  db__dump_end(st);
}

void db__load_pool(db__load_state_t* st) {
  db_dbid_t pool = DL_O(st);
  pool_info_t info{};
  for (int32_t& w : info.words) w = (int32_t)DL_W(st);
  uint64_t ti = DL_S(st);
  if (!pool) db__load_decode_error(st, __LINE__);
  info.text = db__load_dup_str(st, ti);
  DL_CHECK(st, db_pool_set_info(st->h, pool, &info));
}

// ---- trigger types ----

// The shared body of both layouts: the two info structures differ only in
// the width of the operation set.
template <class Info>
static void put_trtype(db__dump_state_t* st, int kind, db_dbid_t trtype, const Info& info,
                       int op_words) {
  db__dump_begin(st, kind, 2);
  db__dump_put_oid(st, trtype);
  db__dump_put_w(st, (uint32_t)info.ti_all);
  db__dump_put_w(st, (uint32_t)info.ti_flags);
  db__dump_put_w(st, (uint32_t)info.ti_scope);
  for (int i = 0; i < op_words; i++) db__dump_put_w(st, info.ti_ops[i]);
  int32_t t = info.ti_name_count > 0 ? info.ti_name_count : 0;
  int32_t m = info.ti_restriction_count > 0 ? info.ti_restriction_count : 0;
  int32_t a = info.ti_action_count > 0 ? info.ti_action_count : 0;
  db__dump_put_w(st, (uint32_t)t);
  db__dump_put_w(st, (uint32_t)m);
  db__dump_put_w(st, (uint32_t)a);
  for (int32_t i = 0; i < t; i++) db__dump_put_s(st, info.ti_names[i]);
  for (int32_t i = 0; i < m; i++) {
    db__dump_put_w(st, (uint32_t)db__dump_fold_mtype(st, info.ti_restrictions[i].mtype));
    db__dump_put_oid(st, info.ti_restrictions[i].dbid);
  }
  for (int32_t i = 0; i < a; i++) {
    db__dump_put_w(st, (uint32_t)info.ti_actions[i].kind);
    db__dump_put_s(st, info.ti_actions[i].text);
  }
  db__dump_end(st);
}

void db__dump_trtype(db__dump_state_t* st, db_dbid_t trtype) {
  if (st->format < DB_DUMP_FMT_38) {
    db_trtype_legacy_info_t info{};
    db__dump_release freed{[&] { db_trtype_legacy_free_info(st->h, &info); }};
    DD_CHECK(st, db_trtype_legacy_get_info(st->h, trtype, &info));
    put_trtype(st, DB_REC_TRTYPE_LEGACY, trtype, info, 4);
  } else {
    db_trtype_info_t info{};
    db__dump_release freed{[&] { db_trtype_free_info(st->h, &info); }};
    DD_CHECK(st, db_trtype_get_info(st->h, trtype, &info));
    put_trtype(st, DB_REC_TRTYPE, trtype, info, DB_TRTYPE_OP_WORDS);
  }
  for (int32_t list = 0; list < 2; list++) {
    int32_t cursor = 0;
    do {
      db_dbid_t objs[32];
      int32_t n = 0;
      DD_CHECK(st, db_trtype_next_objs(st->h, trtype, list, &cursor, 32, objs, &n));
      for (int32_t i = 0; i < n && i < 32; i++) {
        db__dump_begin(st, DB_REC_OBJ_TRTYPE, 2);
        db__dump_put_oid(st, objs[i]);
        db__dump_put_oid(st, trtype);
        db__dump_put_w(st, (uint32_t)list);
        db__dump_end(st);
      }
    } while (cursor != 0);
  }
}

template <class Info>
static db_dbid_t read_trtype(db__load_state_t* st, Info* info, int op_words) {
  db_dbid_t trtype = DL_O(st);
  info->ti_all = (int32_t)DL_W(st);
  info->ti_flags = (int32_t)DL_W(st);
  info->ti_scope = (int32_t)DL_W(st);
  for (int i = 0; i < op_words; i++) info->ti_ops[i] = DL_W(st);
  // Counts come from the file: each is bounded by what the file still holds.
  uint32_t t = DL_N(st), m = DL_N(st), a = DL_N(st);
  if (!trtype) db__load_decode_error(st, __LINE__);
  std::vector<uint64_t> names(t);
  for (uint32_t i = 0; i < t; i++) names[i] = DL_S(st);
  info->ti_name_count = (int32_t)t;
  info->ti_names = (char**)db__load_alloc(st, sizeof(char*) * (t ? t : 1));
  for (uint32_t i = 0; i < t; i++) {
    char* s = db__load_dup_str(st, names[i]);
    info->ti_names[i] = s ? s : (char*)db__load_alloc(st, 1);
    if (!s) info->ti_names[i][0] = 0;
  }
  info->ti_restriction_count = (int32_t)m;
  info->ti_restrictions =
      (db_trtype_restriction_t*)db__load_alloc(st, sizeof(db_trtype_restriction_t) * (m ? m : 1));
  for (uint32_t i = 0; i < m; i++) {
    info->ti_restrictions[i].mtype = (int32_t)DL_W(st);
    info->ti_restrictions[i].dbid = DL_O(st);
  }
  info->ti_action_count = (int32_t)a;
  info->ti_actions =
      (db_trtype_action_t*)db__load_alloc(st, sizeof(db_trtype_action_t) * (a ? a : 1));
  std::vector<uint64_t> texts(a);
  for (uint32_t i = 0; i < a; i++) {
    info->ti_actions[i].kind = (int32_t)DL_W(st);
    texts[i] = DL_S(st);
  }
  for (uint32_t i = 0; i < a; i++) info->ti_actions[i].text = db__load_dup_str(st, texts[i]);
  if (!t) info->ti_names = nullptr;
  if (!m) info->ti_restrictions = nullptr;
  if (!a) info->ti_actions = nullptr;
  return trtype;
}

// An older dump loaded into schema 80: a trigger type's restrictions to
// older activities name the method kind the activity stands for, and
// checkpoints are baselines.
static void convert_legacy_restrictions(db__load_state_t* st, db_trtype_legacy_info_t* info) {
  static const struct {
    int32_t index, mtype;
  } kinds[] = {{34, 38}, {55, 36}, {56, 37}, {57, 39}, {61, 35}, {62, 40}, {63, 42}};
  for (int32_t i = 0; i < info->ti_restriction_count; i++) {
    db_trtype_restriction_t& r = info->ti_restrictions[i];
    if (r.mtype == VOB_MTYPE_CHECKPOINT) {
      r.mtype = VOB_MTYPE_WKF_BASELINE;
      continue;
    }
    if (r.mtype != VOB_MTYPE_CG_ACTIVITY) continue;
    int32_t index = 0;
    for (auto k : kinds)
      if ((db_dbid_t)k.index == r.dbid) index = k.index;
    if (!index) {
      db_dbid_t type = 0;
      DL_CHECK(st, db_obj_get_type(st->h, r.dbid, &type));
      index = db__load_wk_index_of(st, type);
    }
    int32_t to = 0;
    for (auto k : kinds)
      if (k.index == index) to = k.mtype;
    // No method kind to convert to: the dump does not hold together.
    if (!to) db__load_decode_error(st, __LINE__);
    r.mtype = to;
  }
}

void db__load_trtype(db__load_state_t* st, int kind) {
  if (kind == DB_REC_TRTYPE_LEGACY) {
    db_trtype_legacy_info_t info{};
    db_dbid_t trtype = read_trtype(st, &info, 4);
    if (st->legacy && info.ti_scope == 3) convert_legacy_restrictions(st, &info);
    DL_CHECK(st, db_trtype_legacy_set_info(st->h, trtype, &info));
  } else {
    db_trtype_info_t info{};
    db_dbid_t trtype = read_trtype(st, &info, DB_TRTYPE_OP_WORDS);
    DL_CHECK(st, db_trtype_set_info(st->h, trtype, &info));
  }
}

void db__load_obj_trtype(db__load_state_t* st) {
  db_dbid_t obj = DL_O(st), trtype = DL_O(st);
  uint32_t list = DL_W(st);
  if (!obj || !trtype || list > 1) db__load_decode_error(st, __LINE__);
  DL_CHECK(st, db_obj_add_trtype(st->h, obj, trtype, (int32_t)list));
}

// ---- replica types ----

void db__dump_rptype(db__dump_state_t* st, db_dbid_t rptype) {
  db_rptype_info_t info{};
  db__dump_release freed{[&] { db_rptype_free_info(st->h, &info); }};
  DD_CHECK(st, db_rptype_get_info(st->h, rptype, &info));
  db__dump_begin(st, DB_REC_RPTYPE, 2);
  db__dump_put_oid(st, rptype);
  db__dump_put_oid(st, (db_dbid_t)info.value);
  int32_t n = info.entries && info.count > 0 ? info.count : 0;
  db__dump_put_w(st, (uint32_t)n);
  for (int32_t i = 0; i < n; i++) {
    db__dump_put_w(st, os_le32(info.entries + 8 * i));
    db__dump_put_oid(st, (db_dbid_t)os_le32(info.entries + 8 * i + 4));
  }
  db__dump_end(st);
}

void db__load_rptype(db__load_state_t* st) {
  db_dbid_t rptype = DL_O(st);
  db_dbid_t first = DL_O(st);
  uint32_t n = DL_N(st);
  if (!rptype) db__load_decode_error(st, __LINE__);
  db_rptype_info_t info{};
  info.value = (int32_t)first;
  info.count = (int32_t)n;
  info.entries = n ? (uint8_t*)db__load_alloc(st, 8 * (size_t)n) : nullptr;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t kind = DL_W(st);
    // Only entry kind 1 is defined.
    if (kind != 1) db__load_decode_error(st, __LINE__);
    os_put_le32(info.entries + 8 * i, kind);
    os_put_le32(info.entries + 8 * i + 4, (uint32_t)DL_O(st));
  }
  DL_CHECK(st, db_rptype_set_info(st->h, rptype, &info));
}

// ---- replicas and their export rows ----

static void put_row(db__dump_state_t* st, const db_epoch_entry_t* e, uint32_t n) {
  db__dump_put_w(st, n);
  for (uint32_t i = 0; i < n; i++) {
    db__dump_put_oid(st, e[i].col);
    db__dump_put_w(st, e[i].value);
  }
}

static db_epoch_entry_t* read_row(db__load_state_t* st, uint32_t* count) {
  uint32_t n = DL_N(st);
  auto* e = (db_epoch_entry_t*)db__load_alloc(st, sizeof(db_epoch_entry_t) * (n ? n : 1));
  for (uint32_t i = 0; i < n; i++) {
    e[i].col = DL_O(st);
    e[i].value = DL_W(st);
    if (!e[i].col) db__load_decode_error(st, __LINE__);
  }
  *count = n;
  return e;
}

void db__dump_replica(db__dump_state_t* st, db_dbid_t replica) {
  db_handle_t* h = st->h;
  {
    db_replica_info_t info{};
    db__dump_release freed{[&] { db_replica_free_info(h, &info); }};
    DD_CHECK(st, db_replica_get_info(h, replica, &info));
    db_epoch_entry_t* row = nullptr;
    uint32_t n = 0;
    db__dump_release freed_row{[&] { db_replica_free_epoch_row(h, row, n); }};
    DD_CHECK(st, db_replica_get_epoch_row(h, replica, &row, &n));
    db__dump_begin(st, DB_REC_REPLICA, 2);
    db__dump_put_oid(st, replica);
    db__dump_put_s(st, info.host);
    db__dump_put_t(st, info.value);
    put_row(st, row, row ? n : 0);
    db__dump_end(st);
  }
  int32_t cursor = 0;
  do {
    int64_t times[32];
    int32_t nt = 0;
    DD_CHECK(st, db_replica_next_exprt_times(h, replica, &cursor, 32, times, &nt));
    for (int32_t i = 0; i < nt && i < 32; i++) {
      db_export_entry_t* row = nullptr;
      uint32_t n = 0;
      db__dump_release freed_row{[&] { db_replica_free_export_row(h, row, n); }};
      DD_CHECK(st, db_replica_get_exprt_row(h, replica, (uint32_t)times[i],
                                            (int32_t)(times[i] >> 32), &row, &n));
      db__dump_begin(st, DB_REC_EXPORT_ROW, 2);
      db__dump_put_oid(st, replica);
      db__dump_put_t(st, times[i]);
      put_row(st, row, row ? n : 0);
      db__dump_end(st);
    }
  } while (cursor != 0);
}

void db__load_replica(db__load_state_t* st) {
  db_dbid_t replica = DL_O(st);
  uint64_t hi = DL_S(st);
  int64_t value = DL_T(st);
  uint32_t n = 0;
  db_epoch_entry_t* row = read_row(st, &n);
  if (!replica) db__load_decode_error(st, __LINE__);
  db_replica_info_t info{};
  info.host = db__load_dup_str(st, hi);
  info.value = value;
  DL_CHECK(st, db_replica_set_info(st->h, replica, &info));
  for (uint32_t i = 0; i < n; i++)
    DL_CHECK(st, db_replica_set_epoch_row_entry(st->h, replica, &row[i]));
}

void db__load_export_row(db__load_state_t* st) {
  db_dbid_t replica = DL_O(st);
  int64_t t = DL_T(st);
  uint32_t n = 0;
  db_epoch_entry_t* row = read_row(st, &n);
  if (!replica) db__load_decode_error(st, __LINE__);
  // Only export times with a high word of 0 are kept.
  DL_CHECK(st, db_replica_set_exprt_row(st->h, replica, (uint32_t)t, 0, (int32_t)n, row));
}

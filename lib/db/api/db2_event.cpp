// db2_event.cpp - event entry points: creating, changing, reading and
// deleting events, and the batch listings that turn event identifiers
// into long records with their object and element.
#include <cstring>
#include <vector>

#include "db/db_event.h"
#include "db/db_obj.h"
#include "db/db_vtree.h"
#include "db_frame.h"

#define R DB_KIND_READ
#define U DB_KIND_UPDATE
#define Z DB_RESULT_ZERO

namespace {

db_event_info_t from_legacy(const db_event_legacy_info_t& l) {
  db_event_info_t i{};
  i.ei_reserved = l.ei_reserved, i.ei_kind = l.ei_kind;
  i.ei_time = (int32_t)(uint32_t)l.ei_time, i.ei_extra = 0;
  i.ei_login = l.ei_login, i.ei_group = l.ei_group, i.ei_full_name = l.ei_full_name;
  i.ei_host = l.ei_host, i.ei_comment = l.ei_comment, i.ei_ref_obj = l.ei_ref_obj,
  i.ei_op = l.ei_op;
  return i;
}

db_event_legacy_info_t to_legacy(const db_event_info_t& i) {
  db_event_legacy_info_t l{};
  l.ei_reserved = i.ei_reserved, l.ei_kind = i.ei_kind, l.ei_time = i.ei_time;
  l.ei_login = i.ei_login, l.ei_group = i.ei_group, l.ei_full_name = i.ei_full_name;
  l.ei_host = i.ei_host, l.ei_comment = i.ei_comment, l.ei_ref_obj = i.ei_ref_obj,
  l.ei_op = i.ei_op;
  return l;
}

db_event_legacy_long_info_t to_legacy(const db_event_long_info_t& r) {
  db_event_legacy_long_info_t l{};
  l.event = r.event, l.event_again = r.event_again, l.kind = r.kind, l.time = r.time, l.obj = r.obj;
  l.obj_oid = r.obj_oid, l.obj_mtype = r.obj_mtype, l.elem = r.elem, l.elem_oid = r.elem_oid;
  l.ref_obj = r.ref_obj, l.op = r.op;
  return l;
}

// Long records for the events of a batch.
void fill_long(db_handle_t* h, const db_dbid_t* ids, int n, db_event_long_info_t* out,
               bool obj_details, bool elem_details) {
  for (int i = 0; i < n; i++) {
    db_event_long_info_t& r = out[i];
    memset(&r, 0, sizeof r);
    int64_t t = 0;
    DB_SCHEMA(h, db__event_get_random_long_info, h, ids[i], &r.kind, &r.op, &t, &r.obj, &r.ref_obj,
              &r.event_again);
    r.event = ids[i];
    r.time = (int32_t)(uint32_t)t;
    r.extra = (uint32_t)((uint64_t)t >> 32);
    if (!obj_details && !elem_details) continue;
    vob_mtype_t m = 0;
    DB_SCHEMA(h, db__obj_get_obj, h, r.obj, &r.obj_oid, &m, nullptr, nullptr, nullptr);
    r.obj_mtype = db__obj_compat_mtype_on_get(h, m);
    if (!elem_details) continue;
    switch (r.obj_mtype) {
      case VOB_MTYPE_NSDIR_ELEM:
      case VOB_MTYPE_FILE_ELEM:
        r.elem = r.obj, r.elem_oid = r.obj_oid;
        break;
      case VOB_MTYPE_BRANCH:
        DB_SCHEMA(h, db__bra_get_bra, h, r.obj, &r.elem, nullptr, nullptr, nullptr);
        DB_SCHEMA(h, db__obj_dbid_to_oid, h, r.elem, &r.elem_oid);
        break;
      case VOB_MTYPE_NSDIR_VERSION:
      case VOB_MTYPE_DO_VERSION:
      case VOB_MTYPE_VERSION:
        DB_SCHEMA(h, db__ver_get_ver, h, r.obj, &r.elem, nullptr, nullptr, nullptr, nullptr);
        DB_SCHEMA(h, db__obj_dbid_to_oid, h, r.elem, &r.elem_oid);
        break;
      default:
        break;
    }
  }
}

// The identifiers of a batch: room for at least one.
std::vector<db_dbid_t> id_buffer(db_handle_t* h, int32_t max, const void* out,
                                 const int32_t* count) {
  if (max < 0 || !count || (max > 0 && !out)) DB_CALLER_ERR(h, DB_UNIT_FRAME);
  return std::vector<db_dbid_t>((size_t)(max > 0 ? max : 1));
}

template <class Walk>
int32_t lh_scan(const db_call_spec& s, db_handle_t* h, std::initializer_list<db_dbid_t> ids,
                int32_t* cursor_id, int32_t max, db_event_long_info_t* out, int32_t* count,
                bool elem_details, Walk walk) {
  return db__scan(s, h, ids, cursor_id, [&](db_cursor_t** c) -> int32_t {
    auto buf = id_buffer(h, max, out, count);
    int n = 0;
    walk(c, buf.data(), &n);
    fill_long(h, buf.data(), n, out, true, elem_details);
    *count = n;
    return 0;
  });
}

// A batch into long records, converted into the caller's legacy array.
template <class Call>
int32_t as_legacy(int32_t max, db_event_legacy_long_info_t* out, int32_t* count, Call call) {
  std::vector<db_event_long_info_t> tmp((size_t)(max > 0 ? max : 1));
  int32_t st = call(tmp.data());
  for (int32_t i = 0; st == 0 && out && count && i < *count; i++)
    out[i] = to_legacy(tmp[(size_t)i]);
  return st;
}

}  // namespace

extern "C" int32_t db_event_create(db_handle_t* h, db_dbid_t obj, db_dbid_t elem,
                                   const db_event_info_t* info, db_dbid_t* event) {
  static const db_call_spec s = {"db_event_create", U};
  return db__call(s, h, {obj, elem}, [&]() -> int32_t {
    if (!info || !event) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    *event = DB_SCHEMA(h, db__event_create_event, h, info, obj, elem);
    return 0;
  });
}

extern "C" int32_t db_event_legacy_create(db_handle_t* h, db_dbid_t obj, db_dbid_t elem,
                                          const db_event_legacy_info_t* info, db_dbid_t* event) {
  static const db_call_spec s = {"db_event_legacy_create", U};
  return db__call(s, h, {obj, elem}, [&]() -> int32_t {
    if (!info || !event) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    db_event_info_t cur = from_legacy(*info);
    *event = DB_SCHEMA(h, db__event_create_event, h, &cur, obj, elem);
    return 0;
  });
}

DB_ENTRY_IDS(db_event_set_comment, U, Z, db__event_update_comment,
             (db_dbid_t event, const char* comment), (event, comment), {event})
DB_ENTRY_IDS(db_event_set_info, U, Z, db__event_update_info,
             (db_dbid_t event, db_dbid_t ref_obj, uint32_t op), (event, ref_obj, op),
             {event, ref_obj})
DB_ENTRY_IDS(db_event_get_obj, R, Z, db__event_get_event_obj,
             (db_dbid_t event, db_dbid_t* obj, db_dbid_t* elem), (event, obj, elem), {event})
DB_ENTRY_IDS(db_event_delete, U, Z, db__event_delete_event, (db_dbid_t event), (event), {event})

extern "C" int32_t db_event_get_info(db_handle_t* h, db_dbid_t event, db_event_info_t* info) {
  static const db_call_spec s = {"db_event_get_info", R};
  return db__call(s, h, {event}, [&]() -> int32_t {
    DB_SCHEMA(h, db__event_get_event_info, h, event, info, nullptr);
    return 0;
  });
}

extern "C" int32_t db_event_legacy_get_info(db_handle_t* h, db_dbid_t event,
                                            db_event_legacy_info_t* info) {
  static const db_call_spec s = {"db_event_legacy_get_info", R};
  return db__call(s, h, {event}, [&]() -> int32_t {
    db_event_info_t cur{};
    DB_SCHEMA(h, db__event_get_event_info, h, event, &cur, nullptr);
    *info = to_legacy(cur);
    return 0;
  });
}

extern "C" int32_t db_event_free(db_handle_t* h, db_event_info_t* info) {
  static const db_call_spec s = {"db_event_free", DB_KIND_FREE};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (info) DB_SCHEMA(h, db__event_free_event_info, info);
    return 0;
  });
}

extern "C" int32_t db_event_legacy_free(db_handle_t* h, db_event_legacy_info_t* info) {
  static const db_call_spec s = {"db_event_legacy_free", DB_KIND_FREE};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (!info) return 0;
    db_event_info_t cur = from_legacy(*info);
    DB_SCHEMA(h, db__event_free_event_info, &cur);
    info->ei_login = info->ei_group = info->ei_full_name = info->ei_host = info->ei_comment =
        nullptr;
    return 0;
  });
}

extern "C" int32_t db_obj_next_events(db_handle_t* h, db_dbid_t obj, int32_t dir,
                                      int32_t* cursor_id, int32_t max, db_dbid_t* out,
                                      int32_t* count) {
  static const db_call_spec s = {"db_obj_next_events", DB_KIND_SCAN, 1, true, true};
  return db__scan(s, h, {obj}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (max < 0 || !out || !count) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int n = 0;
    DB_SCHEMA(h, db__event_next_obj_events, h, obj, dir, c, max, out, &n);
    *count = n;
    return 0;
  });
}

extern "C" int32_t db_next_events(db_handle_t* h, int32_t dir, db_dbid_t start, int32_t max,
                                  db_event_long_info_t* out, int32_t* count) {
  static const db_call_spec s = {"db_next_events", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    auto buf = id_buffer(h, max, out, count);
    int n = 0;
    DB_SCHEMA(h, db__event_next_events, h, dir, start, max, buf.data(), &n);
    fill_long(h, buf.data(), n, out, true, true);
    *count = n;
    return 0;
  });
}

extern "C" int32_t db_next_events_legacy(db_handle_t* h, int32_t dir, db_dbid_t start, int32_t max,
                                         db_event_legacy_long_info_t* out, int32_t* count) {
  return as_legacy(max, out, count, [&](db_event_long_info_t* tmp) {
    return db_next_events(h, dir, start, max, out ? tmp : nullptr, count);
  });
}

extern "C" int32_t db_next_lh_events(db_handle_t* h, int32_t* cursor_id, int32_t max,
                                     db_event_long_info_t* out, int32_t* count) {
  static const db_call_spec s = {"db_next_lh_events", DB_KIND_SCAN, 1, true, true};
  return lh_scan(s, h, {}, cursor_id, max, out, count, true,
                 [&](db_cursor_t** c, db_dbid_t* ids, int* n) {
                   DB_SCHEMA(h, db__event_scan_events_ext, h, 0, c, 0, 0, max, ids, n);
                 });
}

extern "C" int32_t db_next_lh_events_legacy(db_handle_t* h, int32_t* cursor_id, int32_t max,
                                            db_event_legacy_long_info_t* out, int32_t* count) {
  return as_legacy(max, out, count, [&](db_event_long_info_t* tmp) {
    return db_next_lh_events(h, cursor_id, max, out ? tmp : nullptr, count);
  });
}

extern "C" int32_t db_next_lh_events_visible(db_handle_t* h, int32_t* cursor_id, int32_t max,
                                             const void* creds, uint32_t obj_mask,
                                             uint32_t elem_mask, db_event_long_info_t* out,
                                             int32_t* count) {
  static const db_call_spec s = {"db_next_lh_events_visible", DB_KIND_SCAN, 1, true, true};
  return lh_scan(s, h, {}, cursor_id, max, out, count, true,
                 [&](db_cursor_t** c, db_dbid_t* ids, int* n) {
                   DB_SCHEMA(h, db__event_scan_events_visible, h, 0, c, max, creds, obj_mask,
                             elem_mask, ids, n);
                 });
}

extern "C" int32_t db_elem_next_events_ext(db_handle_t* h, db_dbid_t elem, int32_t* cursor_id,
                                           int64_t start, int64_t stop, int32_t max, int32_t detail,
                                           db_event_long_info_t* out, int32_t* count) {
  static const db_call_spec s = {"db_elem_next_events_ext", DB_KIND_SCAN, 1, true, true};
  return lh_scan(s, h, {elem}, cursor_id, max, out, count, detail == 1,
                 [&](db_cursor_t** c, db_dbid_t* ids, int* n) {
                   // An element's events are those that name it second.
                   if (!elem) DB_CALLER_ERR(h, DB_UNIT_FRAME);
                   DB_SCHEMA(h, db__event_scan_events_ext, h, elem, c, start, stop, max, ids, n);
                 });
}

extern "C" int32_t db_elem_next_events(db_handle_t* h, db_dbid_t elem, int32_t* cursor_id,
                                       int32_t max, db_event_long_info_t* out, int32_t* count) {
  return db_elem_next_events_ext(h, elem, cursor_id, 0, 0, max, 1, out, count);
}

extern "C" int32_t db_events_delete(db_handle_t* h, const db_dbid_t* events, int32_t count) {
  static const db_call_spec s = {"db_events_delete", U};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (count > 0 && !events) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    for (int32_t i = 0; i < count; i++) {
      db__frame_record_ids({events[i]});
      DB_SCHEMA(h, db__event_delete_event, h, events[i]);
    }
    return 0;
  });
}

extern "C" int32_t db_elem_next_events_legacy(db_handle_t* h, db_dbid_t elem, int32_t* cursor_id,
                                              int32_t max, db_event_legacy_long_info_t* out,
                                              int32_t* count) {
  return as_legacy(max, out, count, [&](db_event_long_info_t* tmp) {
    return db_elem_next_events_ext(h, elem, cursor_id, 0, 0, max, 1, out ? tmp : nullptr, count);
  });
}

// An element's events are the ones created with it as element; any other
// object's are those it was created with, newest first.  Without element
// details the records name the object and meta-type the caller gave.
extern "C" int32_t db_obj_next_long_events(db_handle_t* h, db_dbid_t obj, int32_t mtype,
                                           int32_t* cursor_id, int64_t start, int64_t stop,
                                           int32_t max, int32_t detail, db_event_long_info_t* out,
                                           int32_t* count) {
  if (mtype == VOB_MTYPE_FILE_ELEM || mtype == VOB_MTYPE_NSDIR_ELEM)
    return db_elem_next_events_ext(h, obj, cursor_id, start, stop, max, detail, out, count);
  static const db_call_spec s = {"db_obj_next_long_events", DB_KIND_SCAN, 1, true, true};
  const bool has_elem = mtype == VOB_MTYPE_VERSION || mtype == VOB_MTYPE_DO_VERSION ||
                        mtype == VOB_MTYPE_NSDIR_VERSION || mtype == VOB_MTYPE_BRANCH;
  if (!has_elem) detail = 0;
  return db__scan(s, h, {}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    auto buf = id_buffer(h, max, out, count);
    int n = 0;
    DB_SCHEMA(h, db__event_next_obj_events_ext, h, obj, 1, c, start, stop, max, buf.data(), &n);
    fill_long(h, buf.data(), n, out, false, detail == 1);
    if (detail != 1)
      for (int i = 0; i < n; i++) out[i].obj = obj, out[i].obj_mtype = mtype;
    *count = n;
    return 0;
  });
}

extern "C" int32_t db_obj_next_long_events_legacy(db_handle_t* h, db_dbid_t obj, int32_t mtype,
                                                  int32_t* cursor_id, int64_t start, int64_t stop,
                                                  int32_t max, int32_t detail,
                                                  db_event_legacy_long_info_t* out,
                                                  int32_t* count) {
  return as_legacy(max, out, count, [&](db_event_long_info_t* tmp) {
    return db_obj_next_long_events(h, obj, mtype, cursor_id, start, stop, max, detail,
                                   out ? tmp : nullptr, count);
  });
}

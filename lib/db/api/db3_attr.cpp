// db3_attr.cpp - attribute type and attribute value entry points: the
// type's settings, default, enumeration and bounds, the byte values that
// carry string and opaque contents, objects' values and the scans of the
// objects that carry a type or a value.
#include <cstring>

#include "db/db_attr.h"
#include "db_frame.h"

#define R DB_KIND_READ
#define U DB_KIND_UPDATE
#define Z DB_RESULT_ZERO

DB_SCAN_IDS(db_attr_type_next_types, db__attr_next_types, (db_dbid_t atype), (atype), {atype})
DB_ENTRY_IDS(db_attr_type_set_info, U, Z, db__attr_set_info,
             (db_dbid_t atype, int32_t kind, int32_t info), (atype, kind, info), {atype})
DB_ENTRY_IDS(db_attr_type_get_info, R, Z, db__attr_get_info,
             (db_dbid_t atype, int32_t* kind, int32_t* constraint, int32_t* has_default,
              int32_t* info),
             (atype, kind, constraint, has_default, info), {atype})
DB_ENTRY_IDS(db_attr_type_set_default, U, Z, db__attr_set_default,
             (db_dbid_t atype, const db_attr_value_t* v), (atype, v), {atype})
DB_ENTRY_IDS(db_attr_type_get_default, R, Z, db__attr_get_default,
             (db_dbid_t atype, db_attr_value_t* v), (atype, v), {atype})
DB_ENTRY_IDS(db_attr_type_delete_default, U, Z, db__attr_delete_default, (db_dbid_t atype), (atype),
             {atype})
DB_ENTRY_IDS(db_attr_type_set_enum, U, Z, db__attr_set_enum,
             (db_dbid_t atype, const db_attr_value_t* v, int32_t n), (atype, v, n), {atype})
DB_ENTRY_IDS(db_attr_type_delete_enum, U, Z, db__attr_delete_enum, (db_dbid_t atype), (atype),
             {atype})
DB_ENTRY_IDS(db_attr_type_set_bounds, U, Z, db__attr_set_bounds,
             (db_dbid_t atype, int32_t lower_kind, const db_attr_value_t* lower, int32_t upper_kind,
              const db_attr_value_t* upper),
             (atype, lower_kind, lower, upper_kind, upper), {atype})
DB_ENTRY_IDS(db_attr_type_get_bounds, R, Z, db__attr_get_bounds,
             (db_dbid_t atype, int32_t* lower_kind, db_attr_value_t* lower, int32_t* upper_kind,
              db_attr_value_t* upper),
             (atype, lower_kind, lower, upper_kind, upper), {atype})
DB_ENTRY_IDS(db_obj_set_attr, U, Z, db__attr_set_obj_attr,
             (db_dbid_t obj, db_dbid_t atype, const db_attr_value_t* v), (obj, atype, v),
             {obj, atype})

// Deleting bounds changes the database: it runs only inside the caller's
// write transaction, never under a piggyback read.
extern "C" int32_t db_attr_type_delete_bounds(db_handle_t* h, db_dbid_t atype) {
  static const db_call_spec s = {"db_attr_type_delete_bounds", R};
  return db__call(s, h, {atype}, [&]() -> int32_t {
    if (h->trans_kind != 2) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    DB_SCHEMA(h, db__attr_delete_bounds, h, atype);
    return 0;
  });
}

extern "C" int32_t db_attr_create_value(db_handle_t* h, const void* bytes, int32_t len,
                                        uint32_t* value) {
  static const db_call_spec s = {"db_attr_create_value", DB_KIND_FREE};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (len < 0 || (len > 0 && !bytes) || !value) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    *value = DB_SCHEMA(h, db__attr_create_bytes_value, h, bytes, (uint32_t)len);
    return 0;
  });
}

extern "C" int32_t db_attr_free_value(db_handle_t* h, uint32_t value) {
  static const db_call_spec s = {"db_attr_free_value", DB_KIND_FREE};
  return db__call(s, h, {}, [&]() -> int32_t {
    DB_SCHEMA(h, db__attr_free_bytes_value, h, &value);
    return 0;
  });
}

extern "C" int32_t db_attr_next_bytes(db_handle_t* h, uint32_t value, int32_t offset, int32_t max,
                                      void* buf, int32_t* count) {
  static const db_call_spec s = {"db_attr_next_bytes", DB_KIND_FREE};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (!count) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    DB_SCHEMA(h, db__attr_get_bytes_value, h, value, &bytes, &size);
    *count = 0;
    // A negative offset or an empty request copies nothing.
    if (offset < 0 || max <= 0 || (int64_t)offset >= (int64_t)size) return 0;
    int64_t n = (int64_t)size - offset < max ? (int64_t)size - offset : max;
    if (!buf) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    memcpy(buf, bytes + offset, (size_t)n);
    *count = (int32_t)n;
    return 0;
  });
}

extern "C" int32_t db_attr_get_value_size(db_handle_t* h, uint32_t value, int32_t* size) {
  static const db_call_spec s = {"db_attr_get_value_size", DB_KIND_FREE};
  return db__call(s, h, {}, [&]() -> int32_t {
    const uint8_t* bytes = nullptr;
    uint32_t len = 0;
    DB_SCHEMA(h, db__attr_get_bytes_value, h, value, &bytes, &len);
    *size = (int32_t)len;
    return 0;
  });
}

extern "C" int32_t db_attr_type_next_enums(db_handle_t* h, db_dbid_t atype, int32_t* cursor_id,
                                           int32_t max, db_attr_value_t* out, int32_t* count) {
  static const db_call_spec s = {"db_attr_type_next_enums", DB_KIND_SCAN, 1, true, true};
  return db__scan(s, h, {atype}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (max < 0 || !out || !count) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int n = 0;
    DB_SCHEMA(h, db__attr_next_enums, h, atype, c, max, out, &n);
    *count = n;
    return 0;
  });
}

extern "C" int32_t db_obj_get_attr(db_handle_t* h, db_dbid_t obj, db_dbid_t atype,
                                   db_attr_value_t* v) {
  static const db_call_spec s = {"db_obj_get_attr", R};
  return db__call(s, h, {obj, atype}, [&]() -> int32_t {
    return DB_SCHEMA(h, db__attr_get_obj_attr, h, obj, atype, v) ? 0 : DB_ST_NOTHING;
  });
}

extern "C" int32_t db_obj_drop_attr(db_handle_t* h, db_dbid_t obj, db_dbid_t atype) {
  static const db_call_spec s = {"db_obj_drop_attr", U};
  return db__call(s, h, {obj, atype}, [&]() -> int32_t {
    return DB_SCHEMA(h, db__attr_drop_obj_attr, h, obj, atype) ? 0 : DB_ST_NOTHING;
  });
}

extern "C" int32_t db_obj_next_attrs(db_handle_t* h, db_dbid_t obj, int32_t* cursor_id, int32_t max,
                                     db_dbid_t* out_atypes, db_attr_value_t* out_values,
                                     int32_t* count) {
  static const db_call_spec s = {"db_obj_next_attrs", DB_KIND_SCAN, 1, true, true};
  return db__scan(s, h, {obj}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (max < 0 || !out_atypes || !out_values || !count) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int n = 0;
    DB_SCHEMA(h, db__attr_next_obj_attrs, h, obj, c, max, out_atypes, out_values, &n);
    *count = n;
    return 0;
  });
}

extern "C" int32_t db_attr_type_next_objs(db_handle_t* h, db_dbid_t atype, db_dbid_t scope,
                                          int32_t skip_ckouts, int32_t* cursor_id, int32_t max,
                                          db_dbid_t* out, int32_t* count) {
  static const db_call_spec s = {"db_attr_type_next_objs", DB_KIND_SCAN, 1, true, true};
  return db__scan(s, h, {atype}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (max < 0 || !out || !count) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int n = 0;
    DB_SCHEMA(h, db__attr_next_objs, h, atype, scope, skip_ckouts, c, max, out, &n);
    *count = n;
    return 0;
  });
}

extern "C" int32_t db_next_attr_value_objs(db_handle_t* h, db_dbid_t atype,
                                           const db_attr_value_t* v, db_dbid_t scope,
                                           int32_t skip_ckouts, int32_t* cursor_id, int32_t max,
                                           db_dbid_t* out, int32_t* count) {
  static const db_call_spec s = {"db_next_attr_value_objs", DB_KIND_SCAN, 1, true, true};
  return db__scan(s, h, {atype, scope}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (max < 0 || !out || !count || !v) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int n = 0;
    DB_SCHEMA(h, db__attr_next_attr_value_objs, h, atype, v, scope, skip_ckouts, c, max, out, &n);
    *count = n;
    return 0;
  });
}

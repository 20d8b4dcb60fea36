// db3_label.cpp - label and symbolic-link entry points: applying and
// removing labels, the lookups that answer one version per scope, the
// label scans, and symbolic-link texts.
#include <cstring>

#include "db/db_cursor.h"
#include "db/db_label.h"
#include "db/db_obj.h"
#include "db_frame.h"

#define U DB_KIND_UPDATE
#define Z DB_RESULT_ZERO

namespace {

// At most this many scopes are looked up per db_label_lookups call.
constexpr int32_t LOOKUPS_PER_CALL = 100;

// Up to two versions carrying the label in the scope, through a private
// storage cursor closed before returning.
int lookup_two(db_handle_t* h, db_dbid_t type, db_dbid_t scope, int32_t skip, db_dbid_t found[2]) {
  db_cursor_t* c = nullptr;
  int n = 0;
  DB_SCHEMA(h, db__label_next_vers, h, type, scope, skip, &c, 2, found, &n);
  db__cursor_close(h, &c);
  return n;
}

}  // namespace

DB_ENTRY_IDS(db_label_apply, U, Z, db__label_apply_label, (db_dbid_t type, db_dbid_t ver),
             (type, ver), {type, ver})
DB_ENTRY_IDS(db_label_remove, U, Z, db__label_remove_label, (db_dbid_t type, db_dbid_t ver),
             (type, ver), {type, ver})

extern "C" int32_t db_label_apply_vers(db_handle_t* h, db_dbid_t type, const db_dbid_t* vers,
                                       int32_t count) {
  static const db_call_spec s = {"db_label_apply_vers", U};
  return db__call(s, h, {type}, [&]() -> int32_t {
    if (count < 0 || (count > 0 && !vers)) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    for (int32_t i = 0; i < count; i++) db__frame_record_ids({vers[i]});
    DB_SCHEMA(h, db__label_apply_labels, h, type, vers, count);
    return 0;
  });
}

extern "C" int32_t db_label_lookup(db_handle_t* h, db_dbid_t type, db_dbid_t scope,
                                   int32_t skip_ckouts, db_dbid_t* ver, int32_t* several) {
  static const db_call_spec s = {"db_label_lookup", DB_KIND_READ};
  return db__call(s, h, {type, scope}, [&]() -> int32_t {
    db_dbid_t found[2] = {0, 0};
    int n = lookup_two(h, type, scope, skip_ckouts, found);
    if (n == 0) return DB_ST_NOTHING;
    *ver = found[0];
    *several = n > 1;
    return 0;
  });
}

extern "C" int32_t db_label_lookup_first(db_handle_t* h, const db_dbid_t* types, int32_t count,
                                         db_dbid_t scope, int32_t elem_known, int32_t* which,
                                         db_dbid_t* ver) {
  static const db_call_spec s = {"db_label_lookup_first", DB_KIND_READ};
  return db__call(s, h, {scope}, [&]() -> int32_t {
    if (count < 0 || (count > 0 && !types) || !which || !ver) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    for (int32_t i = 0; i < count; i++) db__frame_record_ids({types[i]});
    // The scope's kind, read once for all the types: an element's instances
    // are read off the key, any other scope goes the way of db_label_lookup.
    bool elem = scope && elem_known;
    if (scope && !elem) {
      vob_mtype_t m = DB_SCHEMA(h, db__obj_get_obj_mtype, h, scope);
      elem = m == VOB_MTYPE_FILE_ELEM || m == VOB_MTYPE_NSDIR_ELEM;
    }
    for (int32_t i = 0; i < count; i++) {
      db_dbid_t found[2] = {0, 0};
      if (elem)
        found[0] = DB_SCHEMA(h, db__label_first_on_elem, h, types[i], scope);
      else if (lookup_two(h, types[i], scope, 0, found) == 0)
        continue;
      if (!found[0]) continue;
      *which = i;
      *ver = found[0];
      return 0;
    }
    return DB_ST_NOTHING;
  });
}

extern "C" int32_t db_label_lookup_checked_in(db_handle_t* h, db_dbid_t type, db_dbid_t scope,
                                              int32_t elem_known, db_dbid_t* ver) {
  static const db_call_spec s = {"db_label_lookup_checked_in", DB_KIND_READ};
  return db__call(s, h, {type, scope}, [&]() -> int32_t {
    if (!ver) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    // An element's instances are walked off the key with no cursor; any
    // other scope goes the way of db_label_lookup.
    bool elem = scope && elem_known;
    if (scope && !elem) {
      vob_mtype_t m = DB_SCHEMA(h, db__obj_get_obj_mtype, h, scope);
      elem = m == VOB_MTYPE_FILE_ELEM || m == VOB_MTYPE_NSDIR_ELEM;
    }
    db_dbid_t found[2] = {0, 0};
    if (elem)
      found[0] = DB_SCHEMA(h, db__label_first_ckin_on_elem, h, type, scope);
    else
      lookup_two(h, type, scope, 1, found);
    if (!found[0]) return DB_ST_NOTHING;
    *ver = found[0];
    return 0;
  });
}

extern "C" int32_t db_label_type_elems(db_handle_t* h, db_dbid_t type, int32_t max,
                                       db_dbid_t* elems, db_dbid_t* vers, int32_t* count) {
  static const db_call_spec s = {"db_label_type_elems", DB_KIND_READ};
  return db__call(s, h, {type}, [&]() -> int32_t {
    if (!type || max < 0 || (max > 0 && (!elems || !vers)) || !count)
      DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int n = DB_SCHEMA(h, db__label_type_elems, h, type, max, elems, vers);
    *count = n > max ? -1 : n;
    return 0;
  });
}

extern "C" int32_t db_label_lookups(db_handle_t* h, db_dbid_t type, const db_dbid_t* scopes,
                                    int32_t count, int32_t skip_ckouts, db_dbid_t* vers,
                                    int32_t* any_several, int32_t* several, int32_t* processed) {
  static const db_call_spec s = {"db_label_lookups", DB_KIND_READ};
  return db__call(s, h, {type}, [&]() -> int32_t {
    if (count < 0 || (count > 0 && (!scopes || !vers || !several)) || !any_several || !processed)
      DB_CALLER_ERR(h, DB_UNIT_FRAME);
    for (int32_t i = 0; i < count; i++) db__frame_record_ids({scopes[i]});
    int32_t todo = count < LOOKUPS_PER_CALL ? count : LOOKUPS_PER_CALL;
    for (int32_t i = 0; i < todo; i++) {
      db_dbid_t found[2] = {0, 0};
      int n = lookup_two(h, type, scopes[i], skip_ckouts, found);
      vers[i] = found[0];
      if (n == 0) continue;
      several[i] = n > 1;
      if (n > 1) *any_several = 1;
    }
    *processed = todo;
    return 0;
  });
}

DB_SCAN_IDS(db_ver_next_labels, db__label_next_ver_labels, (db_dbid_t ver), (ver), {ver})

extern "C" int32_t db_label_next_vers(db_handle_t* h, db_dbid_t type, db_dbid_t scope,
                                      int32_t skip_ckouts, int32_t* cursor_id, int32_t max,
                                      db_dbid_t* out, int32_t* count) {
  static const db_call_spec s = {"db_label_next_vers", DB_KIND_SCAN, 1, true, true};
  return db__scan(s, h, {type, scope}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (max < 0 || !out || !count) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int n = 0;
    DB_SCHEMA(h, db__label_next_vers, h, type, scope, skip_ckouts, c, max, out, &n);
    *count = n;
    return 0;
  });
}

extern "C" int32_t db_label_copy_instances(db_handle_t* h, db_dbid_t to, db_dbid_t from,
                                           const db_dbid_t* elems, const db_dbid_t* bras,
                                           int32_t count) {
  static const db_call_spec s = {"db_label_copy_instances", U};
  return db__call(s, h, {to, from}, [&]() -> int32_t {
    if (count < 0 || (count > 0 && (!elems || !bras))) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    DB_SCHEMA(h, db__label_copy_instances, h, to, from, elems, bras, count);
    return 0;
  });
}

extern "C" int32_t db_label_next_instances(db_handle_t* h, db_dbid_t type, int32_t* cursor_id,
                                           int32_t max, db_dbid_t* vers, db_dbid_t* elems,
                                           db_dbid_t* bras, int32_t* count) {
  static const db_call_spec s = {"db_label_next_instances", DB_KIND_SCAN, 1, true, true};
  return db__scan(s, h, {type}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (max < 0 || (max > 0 && (!vers || !elems || !bras)) || !count)
      DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int n = 0;
    DB_SCHEMA(h, db__label_next_instances, h, type, c, max, vers, elems, bras, &n);
    *count = n;
    return 0;
  });
}

extern "C" int32_t db_elem_next_labelled_vers(db_handle_t* h, db_dbid_t elem, int32_t* cursor_id,
                                              int32_t max, db_dbid_t* out_vers,
                                              db_dbid_t* out_types, int32_t* count) {
  static const db_call_spec s = {"db_elem_next_labelled_vers", DB_KIND_SCAN, 1, true, true};
  return db__scan(s, h, {elem}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (max < 0 || !out_vers || !out_types || !count) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int n = 0;
    DB_SCHEMA(h, db__label_next_elem_vers, h, elem, c, max, out_vers, out_types, &n);
    *count = n;
    return 0;
  });
}

extern "C" int32_t db_slink_set_text(db_handle_t* h, db_dbid_t slink, const char* text) {
  static const db_call_spec s = {"db_slink_set_text", U};
  return db__call(s, h, {slink}, [&]() -> int32_t {
    if (!text) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    DB_SCHEMA(h, db__ns_update_slink_text, h, slink, text);
    return 0;
  });
}

extern "C" int32_t db_slink_get_text(db_handle_t* h, db_dbid_t slink, int32_t size, char* buf) {
  static const db_call_spec s = {"db_slink_get_text", DB_KIND_READ};
  return db__call(s, h, {slink}, [&]() -> int32_t {
    uint64_t id = DB_SCHEMA(h, db__ns_get_slink_text, h, slink);
    char* text = nullptr;
    uint32_t len = 0;
    if (id) DB_SCHEMA(h, db__str_get_str, h, id, &text, &len);
    int32_t r = 1;
    if (size > 0 && buf && (int64_t)len < size) {
      if (len) memcpy(buf, text, len);
      buf[len] = '\0';
      r = 0;
    }
    if (text) DB_SCHEMA(h, db__str_free_str, h, &text);
    return r;
  });
}

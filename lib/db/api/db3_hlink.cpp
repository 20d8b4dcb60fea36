// db3_hlink.cpp - hyperlink entry points: hyperlink types, arrows, the
// arrows of an object, the hyperlinks a version inherits, and the merge
// lookup between branches.
#include <cstring>
#include <tuple>

#include "db/db_cursor.h"
#include "db/db_hlink.h"
#include "db_frame.h"

#define R DB_KIND_READ
#define U DB_KIND_UPDATE
#define Z DB_RESULT_ZERO

namespace {

// Copies text into buf of size bytes, cutting it to fit; true when cut.
bool copy_cut(const char* text, int32_t size, char* buf) {
  if (size <= 0 || !buf) return text && *text;
  size_t len = text ? strlen(text) : 0;
  size_t n = len < (size_t)size - 1 ? len : (size_t)size - 1;
  if (n) memcpy(buf, text, n);
  buf[n] = '\0';
  return n < len;
}

void release_inherited(db_handle_t* h, db_cursor_t** c) {
  auto* first = static_cast<db_inherited_hlink_t*>((*c)->p[0]);
  if (first) DB_SCHEMA(h, db__hlink_free_inherited_hlinks, &first);
  (*c)->p[0] = (*c)->p[1] = nullptr;
}

}  // namespace

DB_ENTRY_IDS(db_hlink_type_set_info, U, Z, db__hlink_type_update_info,
             (db_dbid_t hltype, int32_t info1, const char* text1, int32_t info2, const char* text2,
              int32_t info3),
             (hltype, info1, text1, info2, text2, info3), {hltype})
DB_ENTRY_IDS(db_arrow_delete, U, Z, db__hlink_delete_arrow, (db_dbid_t arrow), (arrow), {arrow})

extern "C" int32_t db_hlink_type_get_info(db_handle_t* h, db_dbid_t hltype, int32_t* info1,
                                          int32_t size1, char* buf1, int32_t* info2, int32_t size2,
                                          char* buf2, int32_t* info3) {
  static const db_call_spec s = {"db_hlink_type_get_info", R};
  return db__call(s, h, {hltype}, [&]() -> int32_t {
    uint64_t t1 = 0, t2 = 0;
    DB_SCHEMA(h, db__hlink_type_get_info, h, hltype, info1, &t1, info2, &t2, info3);
    int32_t r = 0;
    for (auto [id, size, buf] : {std::tuple{t1, size1, buf1}, std::tuple{t2, size2, buf2}}) {
      char* text = id ? DB_SCHEMA(h, db__str_get_ascii_str, h, id) : nullptr;
      if (copy_cut(text, size, buf)) r = 14;
      if (text) DB_SCHEMA(h, db__str_free_str, h, &text);
    }
    return r;
  });
}

extern "C" int32_t db_arrow_create(db_handle_t* h, db_dbid_t hltype, const tbs_oid_t* hlink_vob_oid,
                                   const tbs_oid_t* hlink_oid, const tbs_oid_t* from_vob_oid,
                                   const tbs_oid_t* from_oid, const tbs_oid_t* to_vob_oid,
                                   const tbs_oid_t* to_oid, db_dbid_t* arrow) {
  static const db_call_spec s = {"db_arrow_create", U};
  return db__call(s, h, {hltype}, [&]() -> int32_t {
    if (!hlink_vob_oid || !hlink_oid || !from_vob_oid || !from_oid || !to_vob_oid || !to_oid ||
        !arrow)
      DB_CALLER_ERR(h, DB_UNIT_FRAME);
    db_arrow_info_t a{hltype,    *hlink_vob_oid, *hlink_oid, *from_vob_oid,
                      *from_oid, *to_vob_oid,    *to_oid};
    *arrow = DB_SCHEMA(h, db__hlink_create_arrow, h, &a);
    return 0;
  });
}

extern "C" int32_t db_arrow_get(db_handle_t* h, db_dbid_t arrow, db_dbid_t* hltype,
                                tbs_oid_t* hlink_vob_oid, tbs_oid_t* hlink_oid,
                                tbs_oid_t* from_vob_oid, tbs_oid_t* from_oid, tbs_oid_t* to_vob_oid,
                                tbs_oid_t* to_oid) {
  static const db_call_spec s = {"db_arrow_get", R};
  return db__call(s, h, {arrow}, [&]() -> int32_t {
    db_arrow_info_t a{};
    DB_SCHEMA(h, db__hlink_get_arrow, h, arrow, &a);
    if (hltype) *hltype = a.hlink_type;
    if (hlink_vob_oid) *hlink_vob_oid = a.hlink_vob_oid;
    if (hlink_oid) *hlink_oid = a.hlink_oid;
    if (from_vob_oid) *from_vob_oid = a.from_vob_oid;
    if (from_oid) *from_oid = a.from_oid;
    if (to_vob_oid) *to_vob_oid = a.to_vob_oid;
    if (to_oid) *to_oid = a.to_oid;
    return 0;
  });
}

extern "C" int32_t db_hlink_find_arrow(db_handle_t* h, const tbs_oid_t* hlink_oid,
                                       db_dbid_t* arrow) {
  static const db_call_spec s = {"db_hlink_find_arrow", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (!hlink_oid || !arrow) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    *arrow = DB_SCHEMA(h, db__hlink_find_arrow, h, hlink_oid);
    return *arrow ? 0 : DB_ST_NOTHING;
  });
}

extern "C" int32_t db_hlinks_check_ends(db_handle_t* h, const db_dbid_t* hlinks, int32_t count,
                                        int32_t* states, int32_t* n) {
  static const db_call_spec s = {"db_hlinks_check_ends", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (count < 0 || !n || (count > 0 && (!hlinks || !states))) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    const int32_t m = count < DB_ARROWS_PER_CALL ? count : DB_ARROWS_PER_CALL;
    DB_SCHEMA(h, db__hlink_check_ends, h, hlinks, m, states);
    *n = m;
    return 0;
  });
}

extern "C" int32_t db_hlinks_get_ends(db_handle_t* h, const db_dbid_t* hlinks, int32_t count,
                                      int32_t from_end, db_dbid_t* dbids, int32_t* n) {
  static const db_call_spec s = {"db_hlinks_get_ends", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (count < 0 || !n || (count > 0 && (!hlinks || !dbids))) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    const int32_t m = count < DB_ARROWS_PER_CALL ? count : DB_ARROWS_PER_CALL;
    DB_SCHEMA(h, db__hlink_get_ends, h, hlinks, m, from_end, dbids);
    *n = m;
    return 0;
  });
}

extern "C" int32_t db_hlinks_get_ver_ends(db_handle_t* h, const db_dbid_t* hlinks, int32_t count,
                                          int32_t from_end, db_dbid_t* dbids, db_dbid_t* elems,
                                          db_dbid_t* bras, int32_t* nums, int32_t* ckouts,
                                          int32_t* placed, int32_t* n) {
  static const db_call_spec s = {"db_hlinks_get_ver_ends", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (count < 0 || !n ||
        (count > 0 && (!hlinks || !dbids || !elems || !bras || !nums || !ckouts || !placed)))
      DB_CALLER_ERR(h, DB_UNIT_FRAME);
    const int32_t m = count < DB_ARROWS_PER_CALL ? count : DB_ARROWS_PER_CALL;
    DB_SCHEMA(h, db__hlink_get_ver_ends, h, hlinks, m, from_end, dbids, elems, bras, nums, ckouts,
              placed);
    *n = m;
    return 0;
  });
}

extern "C" int32_t db_obj_get_both_arrows(db_handle_t* h, db_dbid_t obj, db_dbid_t hltype,
                                          int32_t max, db_dbid_t* to, int32_t* n_to,
                                          db_dbid_t* from, int32_t* n_from) {
  static const db_call_spec s = {"db_obj_get_both_arrows", R};
  return db__call(s, h, {obj, hltype}, [&]() -> int32_t {
    if (max < 0 || !to || !n_to || !from || !n_from) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int a = 0, b = 0;
    bool whole = DB_SCHEMA(h, db__hlink_obj_both_arrows, h, obj, hltype, max, to, &a, from, &b);
    *n_to = a, *n_from = b;
    return whole ? 0 : DB_ST_NOTHING;
  });
}

extern "C" int32_t db_obj_next_batch_arrows(db_handle_t* h, db_dbid_t obj, int32_t from_end,
                                            db_dbid_t hltype, int32_t* cursor_id, int32_t max,
                                            int32_t scan_limit, db_dbid_t* out, int32_t* count) {
  static const db_call_spec s = {"db_obj_next_batch_arrows", DB_KIND_SCAN, 1, true, true};
  return db__scan(s, h, {obj, hltype}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (max < 0 || !out || !count) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int n = 0;
    DB_SCHEMA(h, db__hlink_next_obj_batch_arrows, h, obj, from_end, hltype, c, max, scan_limit, out,
              &n);
    *count = n;
    return 0;
  });
}

extern "C" int32_t db_obj_next_arrows(db_handle_t* h, db_dbid_t obj, int32_t from_end,
                                      db_dbid_t hltype, int32_t* cursor_id, int32_t max,
                                      db_dbid_t* out, int32_t* count) {
  static const db_call_spec s = {"db_obj_next_arrows", DB_KIND_SCAN, 1, true, true};
  return db__scan(s, h, {obj, hltype}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (max < 0 || !out || !count) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int n = 0;
    DB_SCHEMA(h, db__hlink_next_obj_arrows, h, obj, from_end, hltype, c, max, out, &n);
    *count = n;
    return 0;
  });
}

extern "C" int32_t db_ver_next_inherited_hlinks(db_handle_t* h, db_dbid_t ver, db_dbid_t stop_ver,
                                                db_dbid_t hltype, int32_t nearest_only,
                                                int32_t* cursor_id, int32_t max,
                                                db_inherited_hlink_t* out, int32_t* count) {
  static const db_call_spec s = {"db_ver_next_inherited_hlinks", DB_KIND_SCAN, 1, true, true};
  return db__scan(s, h, {ver, stop_ver, hltype}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (!count || (max > 0 && !out)) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    if (!*c) {
      db_inherited_hlink_t* list =
          DB_SCHEMA(h, db__hlink_get_inherited_hlinks, h, ver, stop_ver, hltype, nearest_only);
      db_cursor_t* k = nullptr;
      try {
        k = db__cursor_create(h, 1);
      } catch (...) {
        DB_SCHEMA(h, db__hlink_free_inherited_hlinks, &list);
        throw;
      }
      k->p[0] = k->p[1] = list;
      k->release = release_inherited;
      *c = k;
    }
    int32_t n = 0;
    auto* pos = static_cast<db_inherited_hlink_t*>((*c)->p[1]);
    for (; n < max && pos; pos = pos->next) {
      out[n] = *pos;
      out[n++].next = nullptr;
    }
    (*c)->p[1] = pos;
    *count = n;
    if (n < max) db__cursor_close(h, c);
    return 0;
  });
}

extern "C" int32_t db_branch_find_merge(db_handle_t* h, db_dbid_t hltype, db_dbid_t from_bra,
                                        db_dbid_t to_bra, db_dbid_t* arrow) {
  static const db_call_spec s = {"db_branch_find_merge", R};
  return db__call(s, h, {hltype, from_bra, to_bra}, [&]() -> int32_t {
    db_dbid_t a = 0;
    int found = DB_SCHEMA(h, db__hlink_find_merge, h, hltype, from_bra, to_bra, &a);
    *arrow = a;
    return found ? 0 : DB_ST_NOTHING;
  });
}

// Every arrow asked about is recorded for error reports, though only the
// first DB_ARROWS_PER_CALL are answered.
extern "C" int32_t db_arrows_get_objs(db_handle_t* h, const db_dbid_t* arrows, int32_t count,
                                      int32_t from_end, db_dbid_t* dbids, db_dbid_t* types,
                                      tbs_oid_t* vob_oids, tbs_oid_t* oids, int32_t* n) {
  static const db_call_spec s = {"db_arrows_get_objs", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (!n || (count > 0 && (!arrows || !dbids || !types || !vob_oids || !oids)))
      DB_CALLER_ERR(h, DB_UNIT_FRAME);
    for (int32_t i = 0; i < count; i++) db__frame_record_ids({arrows[i]});
    DB_SCHEMA(h, db__hlink_get_arrows_dbids, h, arrows, count, from_end, dbids, types, vob_oids,
              oids, n);
    return 0;
  });
}

// An identity that names no arrow is an answer (dbid 0, null identities).
extern "C" int32_t db_arrows_oids_get_objs(db_handle_t* h, const tbs_oid_t* hlink_oids,
                                           int32_t count, int32_t from_end, db_dbid_t* dbids,
                                           db_dbid_t* types, tbs_oid_t* vob_oids, tbs_oid_t* oids,
                                           int32_t* n) {
  static const db_call_spec s = {"db_arrows_oids_get_objs", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (!n || (count > 0 && (!hlink_oids || !dbids || !types || !vob_oids || !oids)))
      DB_CALLER_ERR(h, DB_UNIT_FRAME);
    DB_SCHEMA(h, db__hlink_oids_get_objs, h, hlink_oids, count, from_end, dbids, types, vob_oids,
              oids, n);
    return 0;
  });
}

DB_SCAN_IDS(db_hlink_type_next_arrows, db__hlink_type_next_arrows, (db_dbid_t hltype), (hltype),
            {hltype})

// db1_vtree.cpp - version-tree entry points: sprouting branches, appending
// and numbering versions, the tree's lookups and its scans, and the batch
// readers (100 answers per call, 50 where crdes are fetched).
#include <vector>

#include "db/db_obj.h"
#include "db/db_vtree.h"
#include "db_frame.h"

#define R DB_KIND_READ
#define U DB_KIND_UPDATE
#define Z DB_RESULT_ZERO

namespace {

void ids_of(const db_dbid_t* a, int32_t n) {
  for (int32_t i = 0; i < n; i++) db__frame_record_ids({a[i]});
}

// The version's fields through the handle's schema.
void ver_get(db_handle_t* h, db_dbid_t v, db_dbid_t* elem, db_dbid_t* bra, int32_t* gen,
             int32_t* ck) {
  DB_SCHEMA(h, db__ver_get_ver, h, v, elem, bra, gen, nullptr, ck);
}

db_dbid_t crde_of(db_handle_t* h, db_dbid_t elem) {
  db_dbid_t c = 0;
  if (elem) DB_SCHEMA(h, db__elem_get_crde, h, elem, &c);
  return c;
}

}  // namespace

extern "C" int32_t db_elem_sprout_main_branch(db_handle_t* h, db_dbid_t elem, db_dbid_t bra) {
  static const db_call_spec s = {"db_elem_sprout_main_branch", U};
  return db__call(s, h, {elem, bra}, [&]() -> int32_t {
    DB_SCHEMA(h, db__bra_sprout_bra, h, bra, elem, 0);
    return 0;
  });
}

extern "C" int32_t db_ver_sprout_branch(db_handle_t* h, db_dbid_t ver, db_dbid_t bra) {
  static const db_call_spec s = {"db_ver_sprout_branch", U};
  return db__call(s, h, {ver, bra}, [&]() -> int32_t {
    db_dbid_t parent = 0;
    ver_get(h, ver, nullptr, &parent, nullptr, nullptr);
    if (!parent) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    DB_SCHEMA(h, db__bra_sprout_bra, h, bra, parent, ver);
    return 0;
  });
}

DB_ENTRY_IDS(db_branch_add_ver, U, Z, db__ver_append_ver_to_bra,
             (db_dbid_t bra, db_dbid_t ver, const db_ctime_t* t), (ver, bra, t), {bra, ver})
DB_ENTRY_IDS(db_ver_set_ver_num, U, Z, db__ver_set_gen_num, (db_dbid_t ver, int32_t n), (ver, n),
             {ver})

extern "C" int32_t db_elem_get_main_branch(db_handle_t* h, db_dbid_t elem, db_dbid_t* bra) {
  static const db_call_spec s = {"db_elem_get_main_branch", R};
  return db__call(s, h, {elem}, [&]() -> int32_t {
    *bra = DB_SCHEMA(h, db__elem_get_main_bra, h, elem);
    return 0;
  });
}

extern "C" int32_t db_branch_get_ver(db_handle_t* h, db_dbid_t bra, int32_t num, db_dbid_t* ver) {
  static const db_call_spec s = {"db_branch_get_ver", R};
  return db__call(s, h, {bra}, [&]() -> int32_t {
    *ver = DB_SCHEMA(h, db__ver_gen_num_to_dbid, h, bra, num);
    return *ver ? 0 : DB_ST_NOTHING;
  });
}

extern "C" int32_t db_branch_get_elem(db_handle_t* h, db_dbid_t bra, db_dbid_t* elem) {
  static const db_call_spec s = {"db_branch_get_elem", R};
  return db__call(s, h, {bra}, [&]() -> int32_t {
    DB_SCHEMA(h, db__bra_get_bra, h, bra, elem, nullptr, nullptr, nullptr);
    return 0;
  });
}

extern "C" int32_t db_branch_get_pred_ver(db_handle_t* h, db_dbid_t bra, db_dbid_t* ver) {
  static const db_call_spec s = {"db_branch_get_pred_ver", R};
  return db__call(s, h, {bra}, [&]() -> int32_t {
    DB_SCHEMA(h, db__bra_get_bra, h, bra, nullptr, nullptr, ver, nullptr);
    return 0;
  });
}

extern "C" int32_t db_branch_get_next_ver_num(db_handle_t* h, db_dbid_t bra, int32_t* num) {
  static const db_call_spec s = {"db_branch_get_next_ver_num", R};
  return db__call(s, h, {bra}, [&]() -> int32_t {
    DB_SCHEMA(h, db__bra_get_bra, h, bra, nullptr, nullptr, nullptr, num);
    return 0;
  });
}

extern "C" int32_t db_branch_get_latest_ver(db_handle_t* h, db_dbid_t bra, const db_ctime_t* t,
                                            db_dbid_t* ver, int32_t* latest) {
  static const db_call_spec s = {"db_branch_get_latest_ver", R};
  return db__call(s, h, {bra}, [&]() -> int32_t {
    const db_ctime_t* bound = t && (t->sec || t->usec) ? t : nullptr;
    *ver = DB_SCHEMA(h, db__ver_get_latest_bra_ver, h, bra, bound, latest);
    return 0;
  });
}

extern "C" int32_t db_branch_lookup_sub_branch(db_handle_t* h, db_dbid_t parent, db_dbid_t type,
                                               db_dbid_t* bra) {
  static const db_call_spec s = {"db_branch_lookup_sub_branch", R};
  return db__call(s, h, {parent, type}, [&]() -> int32_t {
    *bra = DB_SCHEMA(h, db__bra_lookup_sub_bra, h, parent, type);
    return *bra ? 0 : DB_ST_NOTHING;
  });
}

extern "C" int32_t db_branch_lookup_named_branch(db_handle_t* h, db_dbid_t type, db_dbid_t elem,
                                                 db_dbid_t* bra) {
  static const db_call_spec s = {"db_branch_lookup_named_branch", R};
  return db__call(s, h, {type, elem}, [&]() -> int32_t {
    if (!type || !elem || !bra) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    *bra = DB_SCHEMA(h, db__bra_lookup_named_bra, h, type, elem);
    return *bra ? 0 : DB_ST_NOTHING;
  });
}

extern "C" int32_t db_branch_type_elems(db_handle_t* h, db_dbid_t type, int32_t max,
                                        db_dbid_t* elems, db_dbid_t* bras, int32_t* count) {
  static const db_call_spec s = {"db_branch_type_elems", R};
  return db__call(s, h, {type}, [&]() -> int32_t {
    if (!type || max < 0 || (max > 0 && (!elems || !bras)) || !count)
      DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int n = DB_SCHEMA(h, db__bra_type_elems, h, type, max, elems, bras);
    *count = n > max ? -1 : n;
    return 0;
  });
}

extern "C" int32_t db_ver_get_elem(db_handle_t* h, db_dbid_t ver, db_dbid_t* elem) {
  static const db_call_spec s = {"db_ver_get_elem", R};
  return db__call(s, h, {ver}, [&]() -> int32_t {
    ver_get(h, ver, elem, nullptr, nullptr, nullptr);
    return 0;
  });
}

extern "C" int32_t db_ver_get_branch(db_handle_t* h, db_dbid_t ver, db_dbid_t* bra) {
  static const db_call_spec s = {"db_ver_get_branch", R};
  return db__call(s, h, {ver}, [&]() -> int32_t {
    ver_get(h, ver, nullptr, bra, nullptr, nullptr);
    return 0;
  });
}

extern "C" int32_t db_ver_get_ver_num(db_handle_t* h, db_dbid_t ver, int32_t* num) {
  static const db_call_spec s = {"db_ver_get_ver_num", R};
  return db__call(s, h, {ver}, [&]() -> int32_t {
    ver_get(h, ver, nullptr, nullptr, num, nullptr);
    return 0;
  });
}

extern "C" int32_t db_ver_get_pred_ver(db_handle_t* h, db_dbid_t ver, db_dbid_t* pred, int32_t* ck,
                                       int32_t* same) {
  static const db_call_spec s = {"db_ver_get_pred_ver", R};
  return db__call(s, h, {ver}, [&]() -> int32_t {
    DB_SCHEMA(h, db__ver_get_pred_ver, h, ver, pred, ck, same);
    return 0;
  });
}

extern "C" int32_t db_ver_get_elems(db_handle_t* h, const db_dbid_t* vers, int32_t count,
                                    db_dbid_t* elems, int32_t* out_count) {
  static const db_call_spec s = {"db_ver_get_elems", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    ids_of(vers, count);
    int32_t n = count < 0 ? 0 : count > 100 ? 100 : count;
    for (int32_t i = 0; i < n; i++) ver_get(h, vers[i], &elems[i], nullptr, nullptr, nullptr);
    *out_count = n;
    return 0;
  });
}

extern "C" int32_t db_ver_get_details(db_handle_t* h, const db_dbid_t* vers, int32_t count,
                                      db_dbid_t* elems, db_dbid_t* bras, int32_t* nums,
                                      int32_t* out_count) {
  static const db_call_spec s = {"db_ver_get_details", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    ids_of(vers, count);
    int32_t n = count < 0 ? 0 : count > 100 ? 100 : count;
    for (int32_t i = 0; i < n; i++) ver_get(h, vers[i], &elems[i], &bras[i], &nums[i], nullptr);
    *out_count = n;
    return 0;
  });
}

extern "C" int32_t db_ver_get_places(db_handle_t* h, const db_dbid_t* vers, int32_t count,
                                     db_dbid_t* elems, db_dbid_t* bras, int32_t* nums,
                                     int32_t* ckouts, db_dbid_t* crdes, int32_t* out_count) {
  static const db_call_spec s = {"db_ver_get_places", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    ids_of(vers, count);
    int32_t n = count < 0 ? 0 : count > 100 ? 100 : count;
    // The records are read together first; the first version or element
    // missing is read again below as the one-by-one reads ask it, to fail so.
    const int32_t got =
        DB_SCHEMA(h, db__ver_get_places, h, vers, n, elems, bras, nums, ckouts, crdes);
    for (int32_t i = 0; i < got && crdes; i++) db__frame_record_ids({elems[i]});
    for (int32_t i = got; i < n; i++) {
      int32_t ck = 0;
      ver_get(h, vers[i], &elems[i], &bras[i], &nums[i], &ck);
      ckouts[i] = ck ? 1 : 0;
      if (!crdes) continue;
      // As db_elem_get_crde asks it of the element, the element its own.
      db__frame_record_ids({elems[i]});
      crdes[i] = 0;
      DB_SCHEMA(h, db__elem_get_crde, h, elems[i], &crdes[i]);
    }
    *out_count = n;
    return 0;
  });
}

extern "C" int32_t db_ver_get_branch_types(db_handle_t* h, const db_dbid_t* vers, int32_t count,
                                           db_dbid_t* types, int32_t* out_count) {
  static const db_call_spec s = {"db_ver_get_branch_types", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    ids_of(vers, count);
    int32_t n = count < 0 ? 0 : count > 50 ? 50 : count;
    for (int32_t i = 0; i < n; i++) {
      db_dbid_t bra = 0;
      ver_get(h, vers[i], nullptr, &bra, nullptr, nullptr);
      types[i] = DB_SCHEMA(h, db__obj_get_obj_type, h, bra);
    }
    *out_count = n;
    return 0;
  });
}

extern "C" int32_t db_ver_get_elems_crdes(db_handle_t* h, const db_dbid_t* vers, int32_t count,
                                          db_dbid_t* elems, db_dbid_t* crdes, db_dbid_t* crde_crdes,
                                          int32_t* out_count) {
  static const db_call_spec s = {"db_ver_get_elems_crdes", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    ids_of(vers, count);
    int32_t n = count < 0 ? 0 : count > 50 ? 50 : count;
    db_dbid_t first = 0;
    for (int32_t i = 0; i < n; i++) {
      ver_get(h, vers[i], &elems[i], nullptr, nullptr, nullptr);
      if (i > 0 && first == 0) {
        crdes[i] = crde_crdes[i] = 0;
        continue;
      }
      crdes[i] = crde_of(h, elems[i]);
      crde_crdes[i] = crde_of(h, crdes[i]);
      if (i == 0) first = crdes[0];
    }
    *out_count = n;
    return 0;
  });
}

extern "C" int32_t db_branch_get_elems_crdes(db_handle_t* h, int32_t with_crdes,
                                             const db_dbid_t* bras, int32_t count, db_dbid_t* elems,
                                             db_dbid_t* crdes, int32_t* out_count) {
  static const db_call_spec s = {"db_branch_get_elems_crdes", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    ids_of(bras, count);
    int32_t limit = with_crdes ? 50 : 100;
    int32_t n = count < 0 ? 0 : count > limit ? limit : count;
    db_dbid_t first = 0;
    for (int32_t i = 0; i < n; i++) {
      DB_SCHEMA(h, db__bra_get_bra, h, bras[i], &elems[i], nullptr, nullptr, nullptr);
      if (!with_crdes || (i > 0 && first == 0)) {
        crdes[i] = 0;
        continue;
      }
      crdes[i] = crde_of(h, elems[i]);
      if (i == 0) first = crdes[0];
    }
    *out_count = n;
    return 0;
  });
}

DB_SCAN_IDS(db_branch_next_vers, db__ver_next_bra_vers, (db_dbid_t bra), (bra), {bra})
DB_SCAN_IDS(db_branch_next_sub_branches, db__bra_next_sub_bras, (db_dbid_t parent), (parent),
            {parent})
DB_SCAN_IDS(db_ver_next_sub_branches, db__ver_next_sprouted_bras, (db_dbid_t ver), (ver), {ver})

namespace {
// The element's branches anywhere in its tree, of one type when it is not
// 0: the named-branch key serves one type; every type walks the tree from
// the element down.  Cursor words: 0 the element, 1 the type, 2 the
// position in the walk, then the pending branches in p[0].
struct walk {
  std::vector<db_dbid_t> pending;
};
void walk_release(db_handle_t*, db_cursor_t** c) {
  delete static_cast<walk*>((*c)->p[0]);
}
}  // namespace

extern "C" int32_t db_branch_next_named_branches(db_handle_t* h, db_dbid_t type, db_dbid_t elem,
                                                 int32_t* cursor_id, int32_t max, db_dbid_t* out,
                                                 int32_t* count) {
  static const db_call_spec s = {"db_branch_next_named_branches", DB_KIND_SCAN, 1, true, true};
  return db__scan(s, h, {type, elem}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (max < 0 || !out || !count) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int n = 0;
    if (type) {
      DB_SCHEMA(h, db__bra_next_named_bras, h, type, elem, c, max, out, &n);
      *count = n;
      return 0;
    }
    if (!*c) {
      *c = db__cursor_create(h, 0);
      auto* w = new walk;
      w->pending.push_back(elem);
      (*c)->p[0] = w;
      (*c)->release = walk_release;
    }
    auto* w = static_cast<walk*>((*c)->p[0]);
    while (n < max && !w->pending.empty()) {
      db_dbid_t parent = w->pending.back();
      w->pending.pop_back();
      db_cursor_t* sc = nullptr;
      do {
        db_dbid_t batch[32];
        int got = 0;
        DB_SCHEMA(h, db__bra_next_sub_bras, h, parent, &sc, 32, batch, &got);
        for (int i = 0; i < got; i++) w->pending.insert(w->pending.begin(), batch[i]);
      } while (sc);
      if (parent != elem) out[n++] = parent;
    }
    *count = n;
    if (w->pending.empty()) db__cursor_close(h, c);
    return 0;
  });
}

// db/db_vtree.h - the version tree: elements (elem_rec), branches
// (bra_rec), versions (ver_rec) and checkouts (ckout_rec).  Every backend
// exists as _80 and _54; the schema-54 form is the same code over that
// schema's record numbers.
#pragma once

#include <cstdint>

#include "db/db_handle.h"

// A version's creation time, seconds first.
typedef struct db_ctime {
  int32_t sec;
  int32_t usec;
} db_ctime_t;

#define DB_GEN_NUM_LIMIT 0x8000000u

#define DB__VTREE_DECLARE(sfx)                                                                     \
  void db__elem_create_obj_##sfx(db_handle_t* h, db_dbid_t elem);                                  \
  void db__elem_set_info_##sfx(db_handle_t* h, db_dbid_t elem, const db_dbid_t* info, int n);      \
  void db__elem_get_info_##sfx(db_handle_t* h, db_dbid_t elem, int max, db_dbid_t* info, int* n);  \
  void db__elem_set_crde_##sfx(db_handle_t* h, db_dbid_t elem, db_dbid_t crde);                    \
  void db__elem_get_crde_##sfx(db_handle_t* h, db_dbid_t elem, db_dbid_t* crde);                   \
  int32_t db__ver_get_places_##sfx(db_handle_t* h, const db_dbid_t* vers, int32_t count,           \
                                   db_dbid_t* elems, db_dbid_t* bras, int32_t* nums,               \
                                   int32_t* ckouts, db_dbid_t* crdes);                             \
  db_dbid_t db__elem_get_main_bra_##sfx(db_handle_t* h, db_dbid_t elem);                           \
  void db__elem_next_pool_elems_##sfx(db_handle_t* h, db_dbid_t pool, db_cursor_t** c, int max,    \
                                      db_dbid_t* out, int* n);                                     \
  void db__elem_delete_obj_##sfx(db_handle_t* h, db_dbid_t elem);                                  \
  void db__elem_next_objs_##sfx(db_handle_t* h, int32_t mtype, db_cursor_t** c, int max,           \
                                db_dbid_t* out, int* n);                                           \
  void db__bra_create_obj_##sfx(db_handle_t* h, db_dbid_t bra);                                    \
  void db__bra_set_type_##sfx(db_handle_t* h, db_dbid_t bra, db_dbid_t type);                      \
  void db__bra_sprout_bra_##sfx(db_handle_t* h, db_dbid_t bra, db_dbid_t parent, db_dbid_t ver);   \
  void db__bra_get_bra_##sfx(db_handle_t* h, db_dbid_t bra, db_dbid_t* elem, db_dbid_t* parent,    \
                             db_dbid_t* sprout_ver, int32_t* next_gen);                            \
  db_dbid_t db__bra_lookup_sub_bra_##sfx(db_handle_t* h, db_dbid_t parent, db_dbid_t type);        \
  void db__bra_next_sub_bras_##sfx(db_handle_t* h, db_dbid_t parent, db_cursor_t** c, int max,     \
                                   db_dbid_t* out, int* n);                                        \
  void db__bra_next_named_bras_##sfx(db_handle_t* h, db_dbid_t type, db_dbid_t elem,               \
                                     db_cursor_t** c, int max, db_dbid_t* out, int* n);            \
  db_dbid_t db__bra_lookup_named_bra_##sfx(db_handle_t* h, db_dbid_t type, db_dbid_t elem);        \
  int db__bra_type_elems_##sfx(db_handle_t* h, db_dbid_t type, int max, db_dbid_t* elems,          \
                               db_dbid_t* bras);                                                   \
  void db__bra_set_next_gen_num_force_##sfx(db_handle_t* h, db_dbid_t bra, int32_t n, int force);  \
  void db__bra_set_next_gen_num_##sfx(db_handle_t* h, db_dbid_t bra, int32_t n);                   \
  void db__bra_delete_obj_##sfx(db_handle_t* h, db_dbid_t bra);                                    \
  void db__bra_next_objs_##sfx(db_handle_t* h, int32_t mtype, db_cursor_t** c, int max,            \
                               db_dbid_t* out, int* n);                                            \
  void db__ver_create_obj_##sfx(db_handle_t* h, db_dbid_t ver);                                    \
  void db__ver_append_ver_to_bra_##sfx(db_handle_t* h, db_dbid_t ver, db_dbid_t bra,               \
                                       const db_ctime_t* ctime);                                   \
  void db__ver_set_ctime_##sfx(db_handle_t* h, db_dbid_t ver, const db_ctime_t* ctime);            \
  void db__ver_get_ctime_##sfx(db_handle_t* h, db_dbid_t ver, db_ctime_t* ctime);                  \
  void db__ver_get_ver_##sfx(db_handle_t* h, db_dbid_t ver, db_dbid_t* elem, db_dbid_t* bra,       \
                             int32_t* gen_num, db_dbid_t* container, int32_t* is_ckout);           \
  void db__ver_set_container_##sfx(db_handle_t* h, db_dbid_t ver, db_dbid_t container);            \
  void db__ver_flag_ckout_ver_##sfx(db_handle_t* h, db_dbid_t ver, db_dbid_t bra, int flag);       \
  db_dbid_t db__ver_gen_num_to_dbid_##sfx(db_handle_t* h, db_dbid_t bra, int32_t gen_num);         \
  db_dbid_t db__ver_get_latest_bra_ver_modified_##sfx(db_handle_t* h, db_dbid_t bra,               \
                                                      const db_ctime_t* bound, int32_t* unchanged, \
                                                      int32_t* gen_num);                           \
  db_dbid_t db__ver_get_latest_bra_ver_##sfx(db_handle_t* h, db_dbid_t bra,                        \
                                             const db_ctime_t* bound, int32_t* unchanged);         \
  void db__ver_set_gen_num_##sfx(db_handle_t* h, db_dbid_t ver, int32_t gen_num);                  \
  void db__ver_get_pred_ver_##sfx(db_handle_t* h, db_dbid_t ver, db_dbid_t* pred,                  \
                                  int32_t* is_ckout, int32_t* same_branch);                        \
  void db__ver_next_bra_vers_##sfx(db_handle_t* h, db_dbid_t bra, db_cursor_t** c, int max,        \
                                   db_dbid_t* out, int* n);                                        \
  void db__ver_next_sprouted_bras_##sfx(db_handle_t* h, db_dbid_t ver, db_cursor_t** c, int max,   \
                                        db_dbid_t* out, int* n);                                   \
  int db__ver_check_mod_master_##sfx(db_handle_t* h, db_dbid_t ver);                               \
  void db__ver_delete_obj_##sfx(db_handle_t* h, db_dbid_t ver);                                    \
  void db__ver_next_objs_##sfx(db_handle_t* h, int32_t mtype, db_cursor_t** c, int max,            \
                               db_dbid_t* out, int* n);                                            \
  void db__ckout_store_ckout_##sfx(db_handle_t* h, db_dbid_t ver, db_dbid_t bra, int32_t pred_gen, \
                                   db_dbid_t view, int32_t reserved, int32_t info);                \
  void db__ckout_set_info_##sfx(db_handle_t* h, db_dbid_t ver, int32_t reserved, int32_t info);    \
  void db__ckout_get_ckout_##sfx(db_handle_t* h, db_dbid_t ver, db_dbid_t* bra, db_dbid_t* pred,   \
                                 int32_t* pred_gen, db_dbid_t* view, int32_t* reserved,            \
                                 int32_t* info);                                                   \
  void db__ckout_delete_ckout_##sfx(db_handle_t* h, db_dbid_t ver);                                \
  db_dbid_t db__ckout_find_view_ckout_##sfx(db_handle_t* h, db_dbid_t bra, db_dbid_t view);        \
  db_dbid_t db__ckout_find_locking_ckout_##sfx(db_handle_t* h, db_dbid_t bra);                     \
  void db__ckout_next_ckouts_##sfx(db_handle_t* h, db_dbid_t elem, db_dbid_t view,                 \
                                   db_cursor_t** c, int max, db_dbid_t* out, int* n);

DB__VTREE_DECLARE(80)
DB__VTREE_DECLARE(54)

// One read of an element record for a dump: db__elem_get_info and
// db__elem_get_crde together.
void db__elem_get_info_crde_80(db_handle_t* h, db_dbid_t elem, int max, db_dbid_t* info, int* n,
                               db_dbid_t* crde);
void db__elem_get_info_crde_54(db_handle_t* h, db_dbid_t elem, int max, db_dbid_t* info, int* n,
                               db_dbid_t* crde);
// The same, with the record looked for first at *at (0: nowhere); *at is
// then where it was read.
void db__elem_get_info_crde_at_80(db_handle_t* h, db_dbid_t elem, dbk_addr_t* at, int max,
                                  db_dbid_t* info, int* n, db_dbid_t* crde);

// One read of a version record for a dump: branch, version number,
// container, whether it is checked out, and its creation time.
void db__ver_get_ver_dump_80(db_handle_t* h, db_dbid_t ver, db_dbid_t* bra, int32_t* gen_num,
                             db_dbid_t* container, int32_t* is_ckout, db_ctime_t* ctime);
void db__ver_get_ver_dump_54(db_handle_t* h, db_dbid_t ver, db_dbid_t* bra, int32_t* gen_num,
                             db_dbid_t* container, int32_t* is_ckout, db_ctime_t* ctime);
// The same, with the record looked for first at *at (0: nowhere); *at is
// then where it was read.
void db__ver_get_ver_dump_at_80(db_handle_t* h, db_dbid_t ver, dbk_addr_t* at, db_dbid_t* bra,
                                int32_t* gen_num, db_dbid_t* container, int32_t* is_ckout,
                                db_ctime_t* ctime);
// db__bra_get_bra with the record looked for first at *at (0: nowhere);
// *at is then where it was read.
void db__bra_get_bra_at_80(db_handle_t* h, db_dbid_t bra, dbk_addr_t* at, db_dbid_t* elem,
                           db_dbid_t* parent, db_dbid_t* sprout_ver, int32_t* next_gen);
// The number the branch's next appended version receives, into *gen, and
// the branch's element; the branch's next number then becomes *gen + 1.  An
// unplaced branch (element 0) is left as it is and gives 0.
db_dbid_t db__bra_take_gen_num_80(db_handle_t* h, db_dbid_t bra, int32_t* gen);
// A version's branch, number and checkout flag, its record looked for
// first at *at (0: nowhere); *at is then where it was read.
void db__ver_get_place_at_80(db_handle_t* h, db_dbid_t ver, dbk_addr_t* at, db_dbid_t* bra,
                             int32_t* gen_num, int32_t* is_ckout);
// Where an object is made when its place is known at its creation: a
// version's branch and creation time (and, set by the creation, the number
// it received), or a main branch's element.
struct db_obj_place {
  db_dbid_t bra;
  db_ctime_t ctime;
  int32_t gen;
  db_dbid_t elem;
};
// A new version's record made already placed on h->obj_place's branch: the
// record db__ver_create_obj_80 and then db__ver_append_ver_to_bra_80 leave
// for a version with no values yet, written once.
void db__ver_create_placed_80(db_handle_t* h, db_dbid_t ver);
// A new branch's record made as the main branch of h->obj_place's element,
// of the type given: as db__bra_create_obj_80, db__bra_set_type_80 and then
// db__bra_sprout_bra_80 leave it, written once.
void db__bra_create_placed_80(db_handle_t* h, db_dbid_t bra, db_dbid_t type);

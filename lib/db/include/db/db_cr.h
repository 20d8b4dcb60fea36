// db/db_cr.h - configuration records (cr_rec, cr_do_rec): the record of
// one build step, its body in a view or in the strings file, the derived
// objects it produced, the records it refers to and the stranded set.
// Every backend exists as _80 and _54.
#pragma once

#include <cstdint>

#include "db/db_handle.h"
#include "tbs/oid.h"

// A configuration record's body as the caller passes and gets it.
typedef struct db_cr_data {
  int32_t kind;     // the caller's format word, stored as given
  uint32_t length;  // bytes at data
  void* data;       // the body (stg_malloc block when returned)
} db_cr_data_t;

// The text printed before refusing a cleared configuration record.
#define DB_CR_BAD_TEXT "Bad config-rec: See bug #27932"

#define DB__CR_DECLARE(sfx)                                                                       \
  int db__cr_create_cr_##sfx(db_handle_t* h, db_dbid_t view, uint32_t time_lo, uint32_t time_hi,  \
                             const db_cr_data_t* data, int32_t n_dos, const tbs_oid_t* dos,       \
                             int32_t n_subs, const db_dbid_t* subs, uint32_t shop1,               \
                             uint32_t shop2, int32_t n_pairs, const uint32_t* pairs,              \
                             db_dbid_t* cr);                                                      \
  void db__cr_add_do_##sfx(db_handle_t* h, db_dbid_t cr, const tbs_oid_t* oid);                   \
  db_dbid_t db__cr_find_do_cr_##sfx(db_handle_t* h, const tbs_oid_t* oid);                        \
  int db__cr_find_dos_crs_##sfx(db_handle_t* h, int32_t n, const tbs_oid_t* const* oids,          \
                                db_dbid_t* crs, int32_t* count);                                  \
  void db__cr_set_cr_data_##sfx(db_handle_t* h, db_dbid_t cr, db_dbid_t view,                     \
                                const db_cr_data_t* data);                                        \
  void db__cr_get_cr_##sfx(db_handle_t* h, db_dbid_t cr, db_dbid_t* view, db_cr_data_t** data,    \
                           tbs_oid_t** oids, int32_t* n_oids, db_dbid_t** subs, int32_t* n_subs,  \
                           uint32_t* shop1, uint32_t* shop2, uint32_t** pairs, int32_t* n_pairs); \
  void db__cr_get_head_##sfx(db_handle_t* h, db_dbid_t cr, uint32_t max, db_cr_data_t** data,     \
                             uint32_t* whole);                                                    \
  void db__cr_free_cr_##sfx(db_handle_t* h, db_cr_data_t* data, tbs_oid_t* oids, db_dbid_t* subs, \
                            uint32_t* pairs);                                                     \
  void db__cr_get_shopping_info_##sfx(db_handle_t* h, db_dbid_t cr, uint32_t* shop1,              \
                                      uint32_t* shop2, uint64_t* pairs_id, int32_t* n_pairs);     \
  void db__cr_add_ref_##sfx(db_handle_t* h, db_dbid_t cr);                                        \
  void db__cr_drop_ref_##sfx(db_handle_t* h, db_dbid_t cr);                                       \
  void db__cr_delete_stranded_crs_##sfx(db_handle_t* h, db_dbid_t view, int32_t min_age,          \
                                        int32_t max, int32_t* deleted, int32_t* remaining);       \
  void db__cr_remove_by_view_##sfx(db_handle_t* h, db_dbid_t view, db_cursor_t** c,               \
                                   int32_t* deleted);
DB__CR_DECLARE(80)
DB__CR_DECLARE(54)

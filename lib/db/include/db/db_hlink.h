// db/db_hlink.h - hyperlinks (hlink_rec), arrows of hyperlinks of other
// repositories (arrow_rec), hyperlink types (hltype_rec), and the walks of
// the version tree over them.  Every backend exists as _80 and _54.
#pragma once

#include <cstdint>

#include "db/db_handle.h"
#include "tbs/oid.h"

// A hyperlink as its arrows describe it.
typedef struct db_arrow_info {
  db_dbid_t hlink_type;
  tbs_oid_t hlink_vob_oid;  // repository of the hyperlink object
  tbs_oid_t hlink_oid;
  tbs_oid_t from_vob_oid;
  tbs_oid_t from_oid;
  tbs_oid_t to_vob_oid;
  tbs_oid_t to_oid;
} db_arrow_info_t;

// A hyperlink a version inherits: found on ver, depth predecessor steps
// from the version asked about.  Lists are owned by the caller.
typedef struct db_inherited_hlink {
  db_dbid_t ver;
  db_dbid_t hltype;
  tbs_oid_t hlink_oid;
  int32_t depth;
  struct db_inherited_hlink* next;
} db_inherited_hlink_t;

#define DB__HLINK_DECLARE(sfx)                                                                     \
  db_dbid_t db__hlink_create_arrow_##sfx(db_handle_t* h, const db_arrow_info_t* info);             \
  db_dbid_t db__hlink_find_arrow_##sfx(db_handle_t* h, const tbs_oid_t* hlink_oid);                \
  void db__hlink_get_arrow_##sfx(db_handle_t* h, db_dbid_t arrow, db_arrow_info_t* info);          \
  void db__hlink_delete_arrow_##sfx(db_handle_t* h, db_dbid_t arrow);                              \
  void db__hlink_next_obj_batch_arrows_##sfx(db_handle_t* h, db_dbid_t obj, int32_t from_end,      \
                                             db_dbid_t hltype, db_cursor_t** c, int max,           \
                                             int32_t limit, db_dbid_t* out, int* n);               \
  void db__hlink_next_obj_arrows_##sfx(db_handle_t* h, db_dbid_t obj, int32_t from_end,            \
                                       db_dbid_t hltype, db_cursor_t** c, int max, db_dbid_t* out, \
                                       int* n);                                                    \
  void db__hlink_type_create_obj_##sfx(db_handle_t* h, db_dbid_t hltype);                          \
  void db__hlink_type_update_info_##sfx(db_handle_t* h, db_dbid_t hltype, int32_t info1,           \
                                        const char* text1, int32_t info2, const char* text2,       \
                                        int32_t info3);                                            \
  void db__hlink_type_get_info_##sfx(db_handle_t* h, db_dbid_t hltype, int32_t* info1,             \
                                     uint64_t* text1, int32_t* info2, uint64_t* text2,             \
                                     int32_t* info3);                                              \
  void db__hlink_type_delete_obj_##sfx(db_handle_t* h, db_dbid_t hltype);                          \
  void db__hlink_type_next_objs_##sfx(db_handle_t* h, int32_t mtype, db_cursor_t** c, int max,     \
                                      db_dbid_t* out, int* n);                                     \
  db_inherited_hlink_t* db__hlink_get_inherited_hlinks_##sfx(                                      \
      db_handle_t* h, db_dbid_t ver, db_dbid_t stop_ver, db_dbid_t hltype, int32_t nearest_only);  \
  void db__hlink_free_inherited_hlinks_##sfx(db_inherited_hlink_t** list);                         \
  int db__hlink_find_merge_##sfx(db_handle_t* h, db_dbid_t hltype, db_dbid_t from_bra,             \
                                 db_dbid_t to_bra, db_dbid_t* arrow);                              \
  void db__hlink_get_arrows_dbids_##sfx(db_handle_t* h, const db_dbid_t* arrows, int32_t count,    \
                                        int32_t from_end, db_dbid_t* dbids, db_dbid_t* types,      \
                                        tbs_oid_t* vob_oids, tbs_oid_t* oids, int32_t* n);         \
  void db__hlink_oids_get_objs_##sfx(db_handle_t* h, const tbs_oid_t* hlink_oids, int32_t count,   \
                                     int32_t from_end, db_dbid_t* dbids, db_dbid_t* types,         \
                                     tbs_oid_t* vob_oids, tbs_oid_t* oids, int32_t* n);            \
  void db__hlink_type_next_arrows_##sfx(db_handle_t* h, db_dbid_t hltype, db_cursor_t** c,         \
                                        int max, db_dbid_t* out, int* n);                          \
  void db__hlink_check_ends_##sfx(db_handle_t* h, const db_dbid_t* hlinks, int32_t count,          \
                                  int32_t* states);                                                \
  void db__hlink_get_ends_##sfx(db_handle_t* h, const db_dbid_t* hlinks, int32_t count,            \
                                int32_t from_end, db_dbid_t* dbids);                               \
  void db__hlink_get_ver_ends_##sfx(                                                               \
      db_handle_t* h, const db_dbid_t* hlinks, int32_t count, int32_t from_end, db_dbid_t* dbids,  \
      db_dbid_t* elems, db_dbid_t* bras, int32_t* nums, int32_t* ckouts, int32_t* placed);         \
  bool db__hlink_obj_both_arrows_##sfx(db_handle_t* h, db_dbid_t obj, db_dbid_t hltype, int max,   \
                                       db_dbid_t* to, int* n_to, db_dbid_t* from, int* n_from);

DB__HLINK_DECLARE(80)
DB__HLINK_DECLARE(54)

// Ends of arrows answered per call by the get_arrows_dbids family.
#define DB_ARROWS_PER_CALL 50

// The states of db_hlinks_check_ends.
enum {
  DB_HLCHECK_GONE = 1,       // no object of that dbid (nothing else is set)
  DB_HLCHECK_FROM_GONE = 2,  // the from end is here and its object is gone
  DB_HLCHECK_TO_GONE = 4,
  DB_HLCHECK_ASK = 8,  // db_arrow_get tells (the state has no other bit)
};

// The label type a checkpoint is tied to by a hyperlink of the well-known
// checkpoint type (0 when none): the change method's mod-master check.
db_dbid_t db__checkpoint_hlink_target_80(db_handle_t* h, db_dbid_t cp);

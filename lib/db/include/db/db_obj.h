// db/db_obj.h - generic objects (obj_rec), well-known objects, the kind
// translation for older clients and the generic listings.  Every backend
// exists as _80 and _54 (the schema-54 record has no role-map word).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "db/db_handle.h"
#include "tbs/oid.h"

typedef int32_t vob_mtype_t;
enum {
  VOB_MTYPE_NULL = 0,
  VOB_MTYPE_VOB = 1,
  VOB_MTYPE_NSDIR_ELEM = 2,
  VOB_MTYPE_NSDIR_VERSION = 3,
  VOB_MTYPE_TREE_ELEM = 4,
  VOB_MTYPE_FILE_ELEM = 5,
  VOB_MTYPE_DO_VERSION = 6,
  VOB_MTYPE_SLINK = 7,
  VOB_MTYPE_VERSION = 8,
  VOB_MTYPE_DO = 9,
  VOB_MTYPE_HLINK = 10,
  VOB_MTYPE_BRANCH = 11,
  VOB_MTYPE_POOL = 12,
  VOB_MTYPE_ELEM_TYPE = 13,
  VOB_MTYPE_BRANCH_TYPE = 14,
  VOB_MTYPE_ATTR_TYPE = 15,
  VOB_MTYPE_HLINK_TYPE = 16,
  VOB_MTYPE_TRIGGER_TYPE = 17,
  VOB_MTYPE_REPLICA_TYPE = 18,
  VOB_MTYPE_VIEW_PVT = 19,
  VOB_MTYPE_LABEL_TYPE = 20,
  VOB_MTYPE_VIEW_ABO = 21,
  VOB_MTYPE_VIEW_DO = 22,
  VOB_MTYPE_VIEW_ABO_NLC = 23,
  VOB_MTYPE_REPLICA = 24,
  VOB_MTYPE_VIEW_DB = 25,
  VOB_MTYPE_NSHAREABLE_DO = 26,
  VOB_MTYPE_ACTIVITY_TYPE = 27,
  VOB_MTYPE_CG_ACTIVITY = 28,
  VOB_MTYPE_STATE_TYPE = 29,
  VOB_MTYPE_STATE = 30,
  VOB_MTYPE_ROLE = 31,
  VOB_MTYPE_USER = 32,
  VOB_MTYPE_CHECKPOINT = 33,
  VOB_MTYPE_DOMAIN = 34,
  VOB_MTYPE_WKF_COMPONENT = 35,
  VOB_MTYPE_WKF_FOLDER = 36,
  VOB_MTYPE_WKF_PROJECT = 37,
  VOB_MTYPE_WKF_ACTIVITY = 38,
  VOB_MTYPE_WKF_STREAM = 39,
  VOB_MTYPE_WKF_TIMELINE = 40,
  VOB_MTYPE_WKF_BASELINE = 41,
  VOB_MTYPE_WKF_LEGACY_OBJ = 42,
  VOB_MTYPE_POLICY = 43,
  VOB_MTYPE_ROLEMAP = 44,
  VOB_MTYPE_MAX = 44
};

// The file status block a caller stores and reads (132 bytes).
typedef struct fstat_db {
  int32_t w[4];       // word 0 (-1: none), permission bits, words 2 and 3
  uint8_t owner[34];  // owner SID block: length, kind, SID
  uint8_t group[34];  // group SID block
  uint8_t pad[4];
  uint64_t v64;        // at 88
  int32_t mbz0;        // at 96, must be 0
  int32_t w6[2];       // at 100
  int32_t mbz1, mbz2;  // at 108 and 112, must be 0
  int32_t w8[4];       // at 116
} fstat_db_t;

// Well-known object numbers the core uses.
enum {
  DB_WK_VOB = 1,
  DB_WK_THIS_REPLICA = 21,
  DB_WK_CHECKPOINT_HLTYPE = 69,
  DB_WK_FEATURE_LEVEL = 70,
  DB_WK_DEFAULT_ROLEMAP = 81
};

// The VOB object's flag bits the storage reads.
#define DB_VOB_FLAG_REPLICATED 0x40u
#define DB_OBJ_FLAG_MODMASTER 0x2000000u

#define DB__OBJ_DECLARE(sfx)                                                                       \
  db_dbid_t db__obj_create_obj_##sfx(db_handle_t* h, const tbs_oid_t* oid, vob_mtype_t mtype,      \
                                     const char* name, db_dbid_t type, db_dbid_t master,           \
                                     const void* fstat, uint32_t flags);                           \
  int db__obj_delete_obj_##sfx(db_handle_t* h, db_dbid_t dbid);                                    \
  void db__obj_update_obj_name_##sfx(db_handle_t* h, db_dbid_t dbid, const char* name);            \
  void db__obj_update_obj_oid_##sfx(db_handle_t* h, db_dbid_t dbid, const tbs_oid_t* oid);         \
  void db__obj_set_obj_mtype_##sfx(db_handle_t* h, db_dbid_t dbid, vob_mtype_t mtype);             \
  void db__obj_set_obj_info_##sfx(db_handle_t* h, db_dbid_t dbid, uint32_t flags);                 \
  void db__obj_set_type_##sfx(db_handle_t* h, db_dbid_t dbid, db_dbid_t type);                     \
  void db__obj_set_obj_master_##sfx(db_handle_t* h, db_dbid_t dbid, db_dbid_t master);             \
  void db__obj_store_fstat_db_##sfx(db_handle_t* h, db_dbid_t dbid, const void* fstat);            \
  int db__obj_get_fstat_db_##sfx(db_handle_t* h, db_dbid_t dbid, void* fstat);                     \
  void db__obj_get_obj_##sfx(db_handle_t* h, db_dbid_t dbid, tbs_oid_t* oid, vob_mtype_t* mtype,   \
                             uint64_t* name_id, db_dbid_t* type, uint32_t* flags);                 \
  int32_t db__obj_get_objs_##sfx(db_handle_t* h, const db_dbid_t* dbids, int32_t count,            \
                                 tbs_oid_t* oids, vob_mtype_t* mtypes, uint64_t* name_ids);        \
  vob_mtype_t db__obj_get_obj_mtype_##sfx(db_handle_t* h, db_dbid_t dbid);                         \
  db_dbid_t db__obj_get_obj_type_##sfx(db_handle_t* h, db_dbid_t dbid);                            \
  void db__obj_dbid_to_oid_##sfx(db_handle_t* h, db_dbid_t dbid, tbs_oid_t* oid);                  \
  void db__obj_get_obj_name_##sfx(db_handle_t* h, db_dbid_t dbid, char* buf, int size,             \
                                  int32_t* length);                                                \
  db_dbid_t db__obj_get_obj_master_##sfx(db_handle_t* h, db_dbid_t dbid);                          \
  db_dbid_t db__obj_oid_to_dbid_##sfx(db_handle_t* h, const tbs_oid_t* oid);                       \
  db_dbid_t db__obj_resolve_obj_name_##sfx(db_handle_t* h, vob_mtype_t mtype, const char* name,    \
                                           int fold);                                              \
  int db__obj_mastered_by_replica_##sfx(db_handle_t* h, vob_mtype_t mtype, db_dbid_t replica,      \
                                        int32_t* flag);                                            \
  void db__obj_add_wk_obj_##sfx(db_handle_t* h, int32_t number, db_dbid_t dbid);                   \
  db_dbid_t db__obj_lookup_wk_obj_##sfx(db_handle_t* h, int32_t number);                           \
  void db__obj_next_wk_obj_##sfx(db_handle_t* h, db_cursor_t** c, int32_t* number,                 \
                                 db_dbid_t* dbid);                                                 \
  void db__obj_drop_wk_obj_##sfx(db_handle_t* h, int32_t number);                                  \
  int32_t db__obj_get_wk_obj_id_##sfx(db_handle_t* h, db_dbid_t dbid);                             \
  int32_t db__obj_get_real_vobobj_type_##sfx(db_handle_t* h, db_dbid_t dbid);                      \
  void db__obj_type_set_type_##sfx(db_handle_t* h, const tbs_oid_t* obj, const tbs_oid_t* type);   \
  void db__obj_type_get_and_rm_type_##sfx(db_handle_t* h, const tbs_oid_t* obj, tbs_oid_t* type);  \
  void db__obj_next_objs_##sfx(db_handle_t* h, vob_mtype_t mtype, db_cursor_t** c, int max,        \
                               db_dbid_t* out, int* n);                                            \
  void db__obj_next_objs_util_##sfx(db_handle_t* h, vob_mtype_t mtype, int key, int check,         \
                                    db_cursor_t** c, int max, db_dbid_t* out, int* n);             \
  void db__obj_really_next_objs_##sfx(db_handle_t* h, vob_mtype_t mtype, db_cursor_t** c, int max, \
                                      db_dbid_t* out, int* n);                                     \
  void db__obj_next_typed_objs_##sfx(db_handle_t* h, db_dbid_t type, db_cursor_t** c, int max,     \
                                     db_dbid_t* out, int* n);                                      \
  void db__obj_next_objs_wkf_##sfx(db_handle_t* h, db_cursor_t** c, int max, db_dbid_t* out,       \
                                   int* n);

DB__OBJ_DECLARE(80)
DB__OBJ_DECLARE(54)

// The first object of the meta-type in dbid order, or 0.
db_dbid_t db__obj_first_of_mtype_80(db_handle_t* h, vob_mtype_t mtype);

// Up to `max` object identifiers after `after` in identifier order (0 starts
// the walk); fewer than `max` means the walk is over.
void db__obj_next_dbids_80(db_handle_t* h, db_dbid_t after, int max, db_dbid_t* out, int* n);

// One read of an object record for a dump: identifier, stored kind, type,
// info word, master, the name (as db__obj_get_obj_name gives it, when name
// is not null), the file status (has_fstat 0: none) and the reference to
// the role-map binding (0: none, always on schema 54).
typedef struct db__obj_dump {
  tbs_oid_t oid;
  vob_mtype_t mtype;
  db_dbid_t type, master;
  uint32_t flags;
  int32_t name_len;
  int has_fstat;
  fstat_db_t fstat;
  uint32_t rolemap_ref;
} db__obj_dump_t;
void db__obj_get_obj_dump_80(db_handle_t* h, db_dbid_t dbid, db__obj_dump_t* out, char* name,
                             int size);
void db__obj_get_obj_dump_54(db_handle_t* h, db_dbid_t dbid, db__obj_dump_t* out, char* name,
                             int size);
// The same, with the record looked for first at an address a listing read
// it at (0: none).
void db__obj_get_obj_dump_at_80(db_handle_t* h, db_dbid_t dbid, dbk_addr_t at, db__obj_dump_t* out,
                                char* name, int size);

// As db__obj_next_dbids_80, with each object's stored kind read in the same
// walk.
void db__obj_next_dbids_mtypes_80(db_handle_t* h, db_dbid_t after, int max, db_dbid_t* out,
                                  vob_mtype_t* mtypes, int* n);

// An object's identifier, its stored kind and the address of its record.
typedef struct db__obj_place {
  db_dbid_t dbid;
  vob_mtype_t mtype;
  dbk_addr_t addr;
  bool operator<(const db__obj_place& o) const { return dbid < o.dbid; }
} db__obj_place_t;

// Every object whose stored kind `want` takes (none when want is null), with
// that kind, in identifier order; the records are read in file order,
// without a walk of the identifier index.
// oids, when given, gets every object's identifier at the index of its dbid
// (null where no object is), unless the dbids are too sparse for that: then
// it is left empty.  all, when given, gets every object's place, in
// identifier order.
void db__obj_dbids_of_mtypes_80(db_handle_t* h, bool (*want)(vob_mtype_t),
                                std::vector<std::pair<db_dbid_t, vob_mtype_t>>* out,
                                std::vector<tbs_oid_t>* oids = nullptr,
                                std::vector<db__obj_place_t>* all = nullptr);
// The walk's step for an object read at the current record: its place
// appended to all (in file order until the walk ends), and with
// h->nsent_held set the directory entries in the slots since the last place
// kept there.
void db__obj_add_place_80(db_handle_t* h, std::vector<db__obj_place_t>* all, db_dbid_t obj,
                          vob_mtype_t mtype);

// Kind translation for older clients and older schemas.
vob_mtype_t db__obj_compat_mtype_on_get(db_handle_t* h, vob_mtype_t mtype);
vob_mtype_t db__obj_compat_mtype_on_resolve(db_handle_t* h, vob_mtype_t mtype);
vob_mtype_t db__obj_compat_mtype_on_create(db_handle_t* h, vob_mtype_t mtype, db_dbid_t type,
                                           int32_t wk);

// The dbid of the object with the OID (0: none), with its stored kind, type
// and flag word (each where not null) taken from the same record read.
db_dbid_t db__obj_oid_get_obj_80(db_handle_t* h, const tbs_oid_t* oid, vob_mtype_t* mtype,
                                 db_dbid_t* type, uint32_t* flags);
db_dbid_t db__obj_oid_get_obj_54(db_handle_t* h, const tbs_oid_t* oid, vob_mtype_t* mtype,
                                 db_dbid_t* type, uint32_t* flags);

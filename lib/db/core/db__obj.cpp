// db__obj.cpp - generic object records and well-known objects: creation,
// reading, well-known bindings and name resolution, as far as the core
// services need them (the VOB object's settings, the VOB object's OID).
//
// obj_rec image (record type 10006), schema 80:
//   OFFSET  SIZE  DESCRIPTION
//   0       16    obj_oid (6000): the object's OID, never null
//   16      4     obj_oid_hash (6001, key): tbs_oid_to_hash32 of the OID
//   20      4     obj_mtype (6002): meta-type
//   24      8     obj_name (6003, optional key): shared string id of the name
//   32      4     obj_type (6004): dbid of the object's type
//   36      4     obj_dbid (6005, unique key)
//   40      4     obj_rolemap (6006): effective-ACL id of the role map; 0
//   44      4     obj_reserved (6007): 0
//   48      4     obj_flags (6008): caller's flag word
//   52      4     obj_master (6009): dbid of the mastering replica
//   56      16    stored file status words 0..3 (6010..6013); word 0 -1: none
//   72      8     owner SID string id (6014); 0 the nobody SID
//   80      8     group SID string id (6015)
//   88      32    further file status words (6016..6023)
// Schema 54 has no role-map field: reserved 40, flags 44, master 48, status
// words 52..67, 4 bytes of padding kept at the end of the image.
//
// wkobj_rec image (10007): wkobj_id (7000, unique key) at 0, wkobj_dbid
// (7001, key) at 4.
#include "db/db_obj.h"

#include <cstring>

#include "db/db_err.h"
#include "db/db_misc.h"
#include "db/db_schema.h"
#include "db/db_str.h"
#include "db/db_vob.h"

#define DB__UNIT "lib/db/db__obj"

namespace {

// Schema 54 has no role-map word: its flags, master and status words are
// the fields numbered one lower.
int o_flags(db_handle_t* h) { return db__fld_off(h, h->schema_version == 54 ? 6007 : 6008); }
int o_master(db_handle_t* h) { return db__fld_off(h, h->schema_version == 54 ? 6008 : 6009); }
int o_fstat0(db_handle_t* h) { return db__fld_off(h, h->schema_version == 54 ? 6009 : 6010); }

void obj_read(db_handle_t* h, db_dbid_t dbid, uint8_t* img) {
  db_inhibit_scope defer;
  db__misc_find_dbid_80(h, DB_FLD_OBJ_DBID, dbid);
  DB_K(h, dbk_rec_read(img, h->task, -1));
}

}  // namespace

db_dbid_t db__obj_create_obj_80(db_handle_t* h, const tbs_oid_t* oid, vob_mtype_t mtype, const char* name,
                                db_dbid_t type, db_dbid_t master, const void* fstat, uint32_t flags) {
  if (!oid || tbs_oid_is_null(oid) || mtype < 1 || mtype > VOB_MTYPE_MAX || fstat) DB_INTERNAL(h);
  db_dbid_t dbid = db__misc_gen_obj_dbid_80(h);
  uint64_t name_id = name && *name ? db__str_store_ascii_str_80(h, name) : 0;
  uint8_t img[DB_IMAGE_MAX] = {0};
  memcpy(img + db__fld_off(h, DB_FLD_OBJ_OID), oid->bytes, 16);
  db__put32(img + db__fld_off(h, DB_FLD_OBJ_OID_HASH), tbs_oid_to_hash32(oid));
  db__put32(img + db__fld_off(h, DB_FLD_OBJ_MTYPE), (uint32_t)mtype);
  db__put64(img + db__fld_off(h, DB_FLD_OBJ_NAME), name_id);
  db__put32(img + db__fld_off(h, DB_FLD_OBJ_TYPE), type);
  db__put32(img + db__fld_off(h, DB_FLD_OBJ_DBID), dbid);
  db__put32(img + o_flags(h), flags);
  db__put32(img + o_master(h), master);
  db__put32(img + o_fstat0(h), 0xffffffffu);
  {
    db_inhibit_scope defer;
    DB_K(h, dbk_rec_create(DB_REC_OBJ, img, h->task, -1));
    if (name_id) DB_K(h, dbk_key_store(DB_FLD_OBJ_NAME, h->task, -1));
  }
  if (mtype == VOB_MTYPE_VOB) {
    if (h->schema_version != 54) db__vob_set_default_info_80(h, dbid);
    h->vob_oid = *oid;
  } else if (mtype == VOB_MTYPE_WKF_LEGACY_OBJ && h->schema_version != 54) {
    db__vob_create_wkf_legacy_obj_80(h, dbid);
  }
  return dbid;
}

void db__obj_get_obj_80(db_handle_t* h, db_dbid_t dbid, tbs_oid_t* oid, vob_mtype_t* mtype, uint64_t* name_id,
                        db_dbid_t* type, uint32_t* flags) {
  uint8_t img[DB_IMAGE_MAX] = {0};
  obj_read(h, dbid, img);
  if (oid) memcpy(oid->bytes, img + db__fld_off(h, DB_FLD_OBJ_OID), 16);
  if (mtype) *mtype = (vob_mtype_t)db__get32(img + db__fld_off(h, DB_FLD_OBJ_MTYPE));
  if (name_id) *name_id = db__get64(img + db__fld_off(h, DB_FLD_OBJ_NAME));
  if (type) *type = db__get32(img + db__fld_off(h, DB_FLD_OBJ_TYPE));
  if (flags) *flags = db__get32(img + o_flags(h));
}

void db__obj_add_wk_obj_80(db_handle_t* h, int32_t number, db_dbid_t dbid) {
  uint8_t img[DB_IMAGE_MAX] = {0};
  db__put32(img + db__fld_off(h, DB_FLD_WKOBJ_ID), (uint32_t)number);
  db__put32(img + db__fld_off(h, DB_FLD_WKOBJ_DBID), dbid);
  {
    db_inhibit_scope defer;
    DB_K(h, dbk_rec_create(DB_REC_WKOBJ, img, h->task, -1));
  }
  if (number == DB_WK_THIS_REPLICA) {
    h->this_replica = dbid;
    h->this_replica_valid = 1;
    db__misc_access_this_replica_dbid_80(h, 1, &dbid);
  }
}

db_dbid_t db__obj_lookup_wk_obj_80(db_handle_t* h, int32_t number) {
  db_inhibit_scope defer;
  uint8_t key[4], img[DB_IMAGE_MAX] = {0};
  db__put32(key, (uint32_t)number);
  if (DB_K_OK(h, dbk_key_find(DB_FLD_WKOBJ_ID, key, h->task, -1), DBK_NOT_FOUND)) return 0;
  DB_K(h, dbk_rec_read(img, h->task, -1));
  return db__get32(img + db__fld_off(h, DB_FLD_WKOBJ_DBID));
}

db_dbid_t db__obj_resolve_obj_name_80(db_handle_t* h, vob_mtype_t mtype, const char* name, int fold) {
  (void)fold;  // names are matched exactly
  uint64_t id = db__str_find_ascii_str_80(h, name);
  if (!id) return 0;
  db_inhibit_scope defer;
  uint8_t key[8], img[DB_IMAGE_MAX] = {0};
  db__put64(key, id);
  int st = DB_K_OK(h, dbk_key_find(DB_FLD_OBJ_NAME, key, h->task, -1), DBK_NOT_FOUND);
  for (; st == 0; st = DB_K_OK(h, dbk_key_next(DB_FLD_OBJ_NAME, h->task, -1), DBK_NOT_FOUND)) {
    DB_K(h, dbk_rec_read(img, h->task, -1));
    if (db__get64(img + db__fld_off(h, DB_FLD_OBJ_NAME)) != id) break;
    if ((vob_mtype_t)db__get32(img + db__fld_off(h, DB_FLD_OBJ_MTYPE)) == mtype) return db__get32(img + db__fld_off(h, DB_FLD_OBJ_DBID));
  }
  return 0;
}

db_dbid_t db__obj_first_of_mtype_80(db_handle_t* h, vob_mtype_t mtype) {
  db_inhibit_scope defer;
  uint8_t img[DB_IMAGE_MAX] = {0};
  int st = DB_K_OK(h, dbk_key_first(DB_FLD_OBJ_DBID, h->task, -1), DBK_NOT_FOUND);
  for (; st == 0; st = DB_K_OK(h, dbk_key_next(DB_FLD_OBJ_DBID, h->task, -1), DBK_NOT_FOUND)) {
    DB_K(h, dbk_rec_read(img, h->task, -1));
    if ((vob_mtype_t)db__get32(img + db__fld_off(h, DB_FLD_OBJ_MTYPE)) == mtype) return db__get32(img + db__fld_off(h, DB_FLD_OBJ_DBID));
  }
  return 0;
}

// db__vob.cpp - the VOB object's settings and the method record.
//
// vob_rec image (record type 10024, one per repository, created with the
// VOB object):
//   OFFSET  SIZE  DESCRIPTION
//   0       4     vob_dbid (24000, unique key): the VOB object's dbid
//   4       4     vob_acl_enforcement: 1 by default
//   8       4     vob_min_client_fl: 5 by default
//   12      8     vob_owner: string id of the owner identity (34 bytes)
//   20      8     vob_group: string id of the group identity (34 bytes)
//   28      8     vob_groups: string id of n x 34 bytes, n <= 32
//   36      4     vob_evil_twin_mode: 3 by default
//   40      4     vob_evil_twin_flag: 1 by default
//   44      4     vob_pad: alignment padding
//
// pvob_rec image (record type 10023, at most one):
//   OFFSET  SIZE  DESCRIPTION
//   0       4     pvob_root_activity (23000, key)
//   4       4     pvob_component_folder (23001, key)
//   8       128   eight kind UUIDs (23002..23009)
//
// The family feature level is read from the VOB object's "FeatureLevel"
// attribute; the two dbids of that lookup are cached in the handle.
#include "db/db_vob.h"

#include <cstring>

#include "db/db_attr.h"
#include "db/db_cursor.h"
#include "db/db_err.h"
#include "db/db_misc.h"
#include "db/db_msg.h"
#include "db/db_obj.h"
#include "db/db_schema.h"
#include "db/db_str.h"
#include "ks/imsg.h"

#define DB__UNIT "lib/db/db__vob"

namespace {

// The VOB object's dbid, 0 when there is none.
db_dbid_t vob_object(db_handle_t* h) {
  return db__obj_lookup_wk_obj_80(h, DB_WK_VOB);
}

// Makes the VOB record current and reads it; no VOB object aborts the call
// in the dbid lookup.
void vob_read(db_handle_t* h, uint8_t* img) {
  db_dbid_t vob = vob_object(h);
  db_inhibit_scope defer;
  db__misc_find_dbid_80(h, DB_FLD_VOB_DBID, vob);
  DB_K(h, dbk_rec_read(img, h->task, -1));
}

void vob_write(db_handle_t* h, const uint8_t* img) {
  db_inhibit_scope defer;
  DB_K(h, dbk_rec_write(img, h->task, -1));
}

// Positions on the method record; false when there is none.
bool pvob_locate(db_handle_t* h) {
  db_inhibit_scope defer;
  return DB_K_OK(h, dbk_key_first(DB_FLD_PVOB_ROOT_ACTIVITY, h->task, -1), DBK_NOT_FOUND) == 0;
}

void set_word(db_handle_t* h, int field, int32_t value) {
  uint8_t img[DB_IMAGE_MAX] = {0};
  vob_read(h, img);
  db__put32(img + db__fld_off(h, field), (uint32_t)value);
  vob_write(h, img);
}

[[noreturn]] void schema54_refused(db_handle_t* h, int line) {
  db__err_schema_refused(h, DB__UNIT, line);
}

}  // namespace

void db__vob_set_default_info_80(db_handle_t* h, db_dbid_t vob) {
  uint8_t img[DB_IMAGE_MAX] = {0};
  db__put32(img + db__fld_off(h, DB_FLD_VOB_DBID), vob);
  db__put32(img + db__fld_off(h, DB_FLD_VOB_ACL_ENFORCEMENT), 1);
  db__put32(img + db__fld_off(h, DB_FLD_VOB_MIN_CLIENT_FL), 5);
  db__put32(img + db__fld_off(h, DB_FLD_VOB_EVIL_TWIN_MODE), 3);
  db__put32(img + db__fld_off(h, DB_FLD_VOB_EVIL_TWIN_FLAG), 1);
  db_inhibit_scope defer;
  DB_K(h, dbk_rec_create(DB_REC_VOB, img, h->task, -1));
}

void db__vob_get_acl_enforcement_80(db_handle_t* h, int32_t* level) {
  if (!vob_object(h)) {
    *level = 0;
    return;
  }
  uint8_t img[DB_IMAGE_MAX] = {0};
  vob_read(h, img);
  *level = (int32_t)db__get32(img + db__fld_off(h, DB_FLD_VOB_ACL_ENFORCEMENT));
}

void db__vob_set_acl_enforcement_80(db_handle_t* h, int32_t level) {
  set_word(h, DB_FLD_VOB_ACL_ENFORCEMENT, level);
}

int db__vob_acl_enforced_80(db_handle_t* h, int32_t level) {
  int32_t stored = 0;
  db__vob_get_acl_enforcement_80(h, &stored);
  return level >= stored ? 1 : 0;
}

void db__vob_get_min_client_fl_80(db_handle_t* h, int32_t* level) {
  if (!vob_object(h)) {
    *level = 5;
    return;
  }
  uint8_t img[DB_IMAGE_MAX] = {0};
  vob_read(h, img);
  *level = (int32_t)db__get32(img + db__fld_off(h, DB_FLD_VOB_MIN_CLIENT_FL));
}

void db__vob_set_min_client_fl_80(db_handle_t* h, int32_t level) {
  set_word(h, DB_FLD_VOB_MIN_CLIENT_FL, level);
}

void db__vob_get_vob_owner_80(db_handle_t* h, vob_owner_info_t* info) {
  if (!vob_object(h)) return;
  uint8_t img[DB_IMAGE_MAX] = {0};
  vob_read(h, img);
  uint32_t len = 0;
  db__str_get_str_no_alloc_80(h, db__get_fld(h, img, DB_FLD_VOB_OWNER), sizeof info->owner,
                              info->owner, &len);
  db__str_get_str_no_alloc_80(h, db__get_fld(h, img, DB_FLD_VOB_GROUP), sizeof info->group,
                              info->group, &len);
  db__str_get_str_no_alloc_80(h, db__get_fld(h, img, DB_FLD_VOB_GROUPS), sizeof info->groups,
                              info->groups, &len);
  info->ngroups = (int32_t)(len / DB_IDENTITY_BYTES);
}

void db__vob_set_vob_owner_80(db_handle_t* h, const vob_owner_info_t* info) {
  if (!vob_object(h) || info->ngroups < 0 || info->ngroups > DB_VOB_MAX_GROUPS) DB_INTERNAL(h);
  uint64_t owner = db__str_store_str_80(h, info->owner, DB_IDENTITY_BYTES);
  uint64_t group = db__str_store_str_80(h, info->group, DB_IDENTITY_BYTES);
  uint64_t groups =
      db__str_store_str_80(h, info->groups, (size_t)info->ngroups * DB_IDENTITY_BYTES);
  uint8_t img[DB_IMAGE_MAX] = {0};
  vob_read(h, img);
  uint64_t old[3] = {db__get_fld(h, img, DB_FLD_VOB_OWNER), db__get_fld(h, img, DB_FLD_VOB_GROUP),
                     db__get_fld(h, img, DB_FLD_VOB_GROUPS)};
  db__put_fld(h, img, DB_FLD_VOB_OWNER, owner);
  db__put_fld(h, img, DB_FLD_VOB_GROUP, group);
  db__put_fld(h, img, DB_FLD_VOB_GROUPS, groups);
  vob_write(h, img);
  for (uint64_t id : old) db__str_delete_str_80(h, id);
}

void db__vob_delete_vob_owner_80(db_handle_t* h) {
  if (!vob_object(h)) DB_INTERNAL(h);
  uint8_t img[DB_IMAGE_MAX] = {0};
  vob_read(h, img);
  uint64_t old[3] = {db__get_fld(h, img, DB_FLD_VOB_OWNER), db__get_fld(h, img, DB_FLD_VOB_GROUP),
                     db__get_fld(h, img, DB_FLD_VOB_GROUPS)};
  db__put_fld(h, img, DB_FLD_VOB_OWNER, 0);
  db__put_fld(h, img, DB_FLD_VOB_GROUP, 0);
  db__put_fld(h, img, DB_FLD_VOB_GROUPS, 0);
  vob_write(h, img);
  for (uint64_t id : old) db__str_delete_str_80(h, id);
}

void db__vob_evil_twin_get_info_80(db_handle_t* h, vob_evil_twin_info_t* info) {
  if (!vob_object(h)) {
    info->mode = 3;
    info->flag = 1;
    return;
  }
  uint8_t img[DB_IMAGE_MAX] = {0};
  vob_read(h, img);
  info->mode = (int32_t)db__get32(img + db__fld_off(h, DB_FLD_VOB_EVIL_TWIN_MODE));
  info->flag = (int32_t)db__get32(img + db__fld_off(h, DB_FLD_VOB_EVIL_TWIN_FLAG));
}

void db__vob_evil_twin_set_info_80(db_handle_t* h, const vob_evil_twin_info_t* info) {
  uint8_t img[DB_IMAGE_MAX] = {0};
  vob_read(h, img);
  db__put32(img + db__fld_off(h, DB_FLD_VOB_EVIL_TWIN_MODE), (uint32_t)info->mode);
  db__put32(img + db__fld_off(h, DB_FLD_VOB_EVIL_TWIN_FLAG), (uint32_t)info->flag);
  vob_write(h, img);
}

int db__vob_get_family_fl_80(db_handle_t* h, int32_t* level) {
  *level = DB_FAMILY_FL_UNREAD;
  if (!h->fl_vob_dbid && !h->fl_attr_type_dbid) {
    db_dbid_t vob = vob_object(h);
    db_dbid_t atype = db__obj_lookup_wk_obj_80(h, DB_WK_FEATURE_LEVEL);
    if (!atype) atype = db__obj_resolve_obj_name_80(h, VOB_MTYPE_ATTR_TYPE, "FeatureLevel", 0);
    if (!vob || !atype) {
      *level = 1;
      return 1;
    }
    h->fl_vob_dbid = vob;
    h->fl_attr_type_dbid = atype;
  }
  int32_t word = 0;
  *level = db__attr_first_word_80(h, h->fl_vob_dbid, h->fl_attr_type_dbid, &word) ? word : 1;
  return *level != DB_FAMILY_FL_UNREAD ? 1 : 0;
}

void db__vob_find_pvob_instance_80(db_handle_t* h) {
  if (pvob_locate(h)) return;
  uint8_t img[DB_IMAGE_MAX] = {0};
  for (int i = 0; i < 8; i++) {
    tbs_uuid_t u;
    db__misc_assign_uuid(&u, &TBS_UUID_NULL);
    memcpy(img + db__fld_off(h, DB_FLD_PVOB_UUID0 + i), u.bytes, 16);
  }
  db_inhibit_scope defer;
  DB_K(h, dbk_rec_create(DB_REC_PVOB, img, h->task, -1));
}

// 0 with the record's contents, 2 when there is no record.
int db__vob_get_wkf_pvob_info_80(db_handle_t* h, pvob_info_t* info) {
  if (!pvob_locate(h)) return 2;
  uint8_t img[DB_IMAGE_MAX] = {0};
  {
    db_inhibit_scope defer;
    DB_K(h, dbk_rec_read(img, h->task, -1));
  }
  info->root_activity = db__get32(img + db__fld_off(h, DB_FLD_PVOB_ROOT_ACTIVITY));
  info->component_folder = db__get32(img + db__fld_off(h, DB_FLD_PVOB_COMPONENT_FOLDER));
  for (int i = 0; i < 8; i++)
    memcpy(info->kind_uuids[i].bytes, img + db__fld_off(h, DB_FLD_PVOB_UUID0 + i), 16);
  return 0;
}

void db__vob_set_wkf_pvob_info_80(db_handle_t* h, const pvob_info_t* info) {
  if (pvob_locate(h)) return;
  uint8_t img[DB_IMAGE_MAX] = {0};
  db__put32(img + db__fld_off(h, DB_FLD_PVOB_ROOT_ACTIVITY), info->root_activity);
  db__put32(img + db__fld_off(h, DB_FLD_PVOB_COMPONENT_FOLDER), info->component_folder);
  for (int i = 0; i < 8; i++)
    memcpy(img + db__fld_off(h, DB_FLD_PVOB_UUID0 + i), info->kind_uuids[i].bytes, 16);
  db_inhibit_scope defer;
  DB_K(h, dbk_rec_create(DB_REC_PVOB, img, h->task, -1));
}

void db__vob_create_wkf_legacy_obj_80(db_handle_t* h, db_dbid_t dbid) {
  db__vob_find_pvob_instance_80(h);
  pvob_locate(h);
  db_inhibit_scope defer;
  uint8_t v[4];
  DB_K(h, dbk_field_read(DB_FLD_PVOB_ROOT_ACTIVITY, v, h->task, -1));
  if (db__get32(v) == 0) {
    db__put32(v, dbid);
    DB_K(h, dbk_field_write(DB_FLD_PVOB_ROOT_ACTIVITY, v, h->task, -1));
    return;
  }
  DB_K(h, dbk_field_read(DB_FLD_PVOB_COMPONENT_FOLDER, v, h->task, -1));
  if (db__get32(v) == 0) {
    db__put32(v, dbid);
    DB_K(h, dbk_field_write(DB_FLD_PVOB_COMPONENT_FOLDER, v, h->task, -1));
  }
}

void db__vob_delete_wkf_legacy_obj_80(db_handle_t* h, db_dbid_t dbid) {
  if (!pvob_locate(h)) return;
  db_inhibit_scope defer;
  uint8_t img[DB_IMAGE_MAX] = {0};
  DB_K(h, dbk_rec_read(img, h->task, -1));
  if (db__get32(img + db__fld_off(h, DB_FLD_PVOB_ROOT_ACTIVITY)) == dbid)
    db__put32(img + db__fld_off(h, DB_FLD_PVOB_ROOT_ACTIVITY), 0);
  if (db__get32(img + db__fld_off(h, DB_FLD_PVOB_COMPONENT_FOLDER)) == dbid)
    db__put32(img + db__fld_off(h, DB_FLD_PVOB_COMPONENT_FOLDER), 0);
  if (db__get32(img + db__fld_off(h, DB_FLD_PVOB_ROOT_ACTIVITY)) ||
      db__get32(img + db__fld_off(h, DB_FLD_PVOB_COMPONENT_FOLDER)))
    DB_K(h, dbk_rec_write(img, h->task, -1));
  else
    DB_K(h, dbk_rec_disconnect_delete(h->task, -1));
}

void db__vob_next_wkf_legacy_objs_80(db_handle_t* h, int32_t mtype, db_cursor_t** cursor, int max,
                                     db_dbid_t* out, int* count) {
  if (!*cursor) {
    if (mtype != VOB_MTYPE_WKF_LEGACY_OBJ) DB_INTERNAL(h);
    *cursor = db__cursor_create(h, 0);
  }
  *count = 0;
  if (!pvob_locate(h)) {
    db__cursor_close(h, cursor);
    return;
  }
  if (max < 1) return;  // no room: nothing returned, the listing stays where it is
  uint8_t img[DB_IMAGE_MAX] = {0};
  {
    db_inhibit_scope defer;
    DB_K(h, dbk_rec_read(img, h->task, -1));
  }
  if (max >= 2) {
    out[0] = db__get32(img + db__fld_off(h, DB_FLD_PVOB_ROOT_ACTIVITY));
    out[1] = db__get32(img + db__fld_off(h, DB_FLD_PVOB_COMPONENT_FOLDER));
    *count = 2;
    db__cursor_close(h, cursor);
  } else if ((*cursor)->w[0] == 0) {
    out[0] = db__get32(img + db__fld_off(h, DB_FLD_PVOB_ROOT_ACTIVITY));
    *count = 1;
    (*cursor)->w[0] = 1;
  } else {
    out[0] = db__get32(img + db__fld_off(h, DB_FLD_PVOB_COMPONENT_FOLDER));
    *count = 1;
    db__cursor_close(h, cursor);
  }
}

// ---- schema 54: no VOB or method record ----

void db__vob_set_default_info_54(db_handle_t* h, db_dbid_t) {
  schema54_refused(h, __LINE__);
}
void db__vob_get_acl_enforcement_54(db_handle_t* h, int32_t*) {
  schema54_refused(h, __LINE__);
}
void db__vob_set_acl_enforcement_54(db_handle_t* h, int32_t) {
  schema54_refused(h, __LINE__);
}
int db__vob_acl_enforced_54(db_handle_t* h, int32_t) {
  schema54_refused(h, __LINE__);
}
void db__vob_get_min_client_fl_54(db_handle_t* h, int32_t*) {
  schema54_refused(h, __LINE__);
}
void db__vob_set_min_client_fl_54(db_handle_t* h, int32_t) {
  schema54_refused(h, __LINE__);
}
void db__vob_get_vob_owner_54(db_handle_t* h, vob_owner_info_t*) {
  schema54_refused(h, __LINE__);
}
void db__vob_set_vob_owner_54(db_handle_t* h, const vob_owner_info_t*) {
  schema54_refused(h, __LINE__);
}
void db__vob_delete_vob_owner_54(db_handle_t* h) {
  schema54_refused(h, __LINE__);
}
void db__vob_evil_twin_get_info_54(db_handle_t* h, vob_evil_twin_info_t*) {
  schema54_refused(h, __LINE__);
}
void db__vob_evil_twin_set_info_54(db_handle_t* h, const vob_evil_twin_info_t*) {
  schema54_refused(h, __LINE__);
}
int db__vob_get_family_fl_54(db_handle_t* h, int32_t* level) {
  return db__vob_get_family_fl_80(h, level);
}
void db__vob_find_pvob_instance_54(db_handle_t* h) {
  schema54_refused(h, __LINE__);
}
int db__vob_get_wkf_pvob_info_54(db_handle_t* h, pvob_info_t*) {
  schema54_refused(h, __LINE__);
}
void db__vob_set_wkf_pvob_info_54(db_handle_t* h, const pvob_info_t*) {
  schema54_refused(h, __LINE__);
}
void db__vob_create_wkf_legacy_obj_54(db_handle_t* h, db_dbid_t) {
  schema54_refused(h, __LINE__);
}
void db__vob_delete_wkf_legacy_obj_54(db_handle_t* h, db_dbid_t) {
  schema54_refused(h, __LINE__);
}
void db__vob_next_wkf_legacy_objs_54(db_handle_t* h, int32_t, db_cursor_t**, int, db_dbid_t*,
                                     int*) {
  schema54_refused(h, __LINE__);
}

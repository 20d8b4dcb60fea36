// db__obj.cpp - generic object records and well-known objects: creation
// and deletion (dispatched to each kind's storage by meta-type), naming,
// OIDs, flags, type, master, file status, the kind translation for older
// clients and the generic listings.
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
//                 (read back as CREDUTL_SID_NOBODY)
//   80      8     group SID string id (6015)
//   88      32    further file status words (6016..6023)
// Schema 54 has no role-map field: reserved 40, flags 44, master 48, status
// words 52..67, padding 68, then the same from 72; its fields from the
// reserved word on are numbered one lower.
//
// wkobj_rec image (10007): wkobj_id (7000, unique key) at 0, wkobj_dbid
// (7001, key) at 4.
//
// typeoid_rec image (10025, schema 80 only): object OID at 0, its hash
// (25001, key) at 16, type OID at 20.
#include "db/db_obj.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "db/db_attr.h"
#include "ks/credutl.h"
#include "db/db_kinds.h"
#include "db/db_event.h"
#include "db/db_lock.h"
#include "db/db_msg.h"
#include "db/db_ns.h"
#include "db/db_str.h"
#include "db/db_trigger.h"
#include "db/db_type.h"
#include "db/db_vob.h"
#include "db/db_vtree.h"
#include "db/db_wkf.h"
#include "db__rec.h"
#include "ks/imsg.h"
#include "ks/strutl.h"

#define DB__UNIT "lib/db/db__obj"

namespace {

// F_ROLEMAP, the role-map binding's reference, exists on schema 80 only.
enum {
  F_ROLEMAP = 6006,
  F_RESERVED = 6007,
  F_FLAGS = 6008,
  F_MASTER = 6009,
  F_FSTAT0 = 6010,
  F_OWNER = 6014,
  F_GROUP = 6015,
  F_V64 = 6016,
  F_W6 = 6018,
  F_W8 = 6020
};

// A field of obj_rec from the reserved word on, in the handle's schema.
int OF(db_handle_t* h, int f80) {
  return DB_IS_54(h) && f80 >= 6007 ? f80 - 1 : f80;
}

bool is54(db_handle_t* h) {
  return DB_IS_54(h);
}

[[noreturn]] void refused54(db_handle_t* h, int line) {
  imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_INVALID_RPC, h->client ? h->client : "<unknown>",
             h->db_dir ? h->db_dir : "<unknown>");
  db__err_internal(h, DB__UNIT, line);
}

[[noreturn]] void modmaster_refused(db_handle_t* h, int line) {
  imsg_print(IMSG_ERROR, DB_CAT, 89, h->client ? h->client : "");
  db__err_internal(h, DB__UNIT, line);
}

bool client_has(db_handle_t* h, const char* word) {
  return h->client && strstr(h->client, word);
}

void obj_load(db_handle_t* h, db_dbid_t dbid, db__img& img) {
  db_inhibit_scope defer;
  DBR_LOAD_KEPT(img, DB_REC_OBJ, DB_FLD_OBJ_DBID, dbid);
}

void obj_store(db_handle_t* h, db__img& img) {
  db_inhibit_scope defer;
  DBR_WRITE(img);
}

bool wkf_kind(vob_mtype_t m) {
  return m >= VOB_MTYPE_WKF_COMPONENT && m <= VOB_MTYPE_WKF_LEGACY_OBJ;
}

bool type_kind(vob_mtype_t m) {
  return (m >= VOB_MTYPE_ELEM_TYPE && m <= VOB_MTYPE_REPLICA_TYPE) || m == VOB_MTYPE_LABEL_TYPE ||
         m == VOB_MTYPE_ACTIVITY_TYPE || m == VOB_MTYPE_STATE_TYPE || m == VOB_MTYPE_POLICY ||
         m == VOB_MTYPE_ROLEMAP;
}

using fstat_block = fstat_db_t;
static_assert(offsetof(fstat_block, v64) == 88 && offsetof(fstat_block, w8) == 116,
              "file status block");

// A caller's SID block is its length byte, then a byte that is both the
// block's kind and, in a real SID, the revision (always 1).  Kind 0 keeps
// the stored SID; the nobody SID, or a bare kind-1 marker too short to be a
// SID, is stored as id 0; any other block (a real SID among them) stores its
// first length bytes.  Returns the id to store and whether it replaces old.
bool sid_store(db_handle_t* h, const uint8_t* sid, uint64_t old, uint64_t* id) {
  if (sid[1] == 0) {
    *id = old;
    return false;
  }
  const bool real = credutl_sid_valid(sid, CREDUTL_SID_MAX);
  if ((real && credutl_sid_eq(sid, CREDUTL_SID_NOBODY)) || (!real && sid[1] == 1)) {
    *id = 0;
    return true;
  }
  size_t len = sid[0] > CREDUTL_SID_MAX ? CREDUTL_SID_MAX : sid[0];
  *id = db__str_store_str_80(h, sid, len);
  return true;
}

void sid_load(db_handle_t* h, uint64_t id, uint8_t* out) {
  memset(out, 0, CREDUTL_SID_MAX);
  if (!id) {
    memcpy(out, CREDUTL_SID_NOBODY, CREDUTL_SID_MAX);
    return;
  }
  char* bytes = nullptr;
  uint32_t len = 0;
  db__str_get_str_80(h, id, &bytes, &len);
  if (len > CREDUTL_SID_MAX) {
    db__str_free_str_80(h, &bytes);
    DB_INTERNAL(h);
  }
  memcpy(out, bytes, len);
  db__str_free_str_80(h, &bytes);
}

void fstat_put(db_handle_t* h, db__img& img, const fstat_block* b) {
  for (int i = 0; i < 4; i++) img.set(OF(h, F_FSTAT0 + i), (uint32_t)b->w[i]);
  img.set(OF(h, F_V64), (uint32_t)b->v64);
  img.set(OF(h, F_V64 + 1), (uint32_t)(b->v64 >> 32));
  for (int i = 0; i < 2; i++) img.set(OF(h, F_W6 + i), (uint32_t)b->w6[i]);
  for (int i = 0; i < 4; i++) img.set(OF(h, F_W8 + i), (uint32_t)b->w8[i]);
}

}  // namespace

// ---- kind translation ----

vob_mtype_t db__obj_compat_mtype_on_get(db_handle_t* h, vob_mtype_t m) {
  if ((h->family_fl < 7 || h->client_fl < 7) && wkf_kind(m))
    return m == VOB_MTYPE_WKF_BASELINE ? VOB_MTYPE_CHECKPOINT : VOB_MTYPE_CG_ACTIVITY;
  return m;
}

vob_mtype_t db__obj_compat_mtype_on_resolve(db_handle_t* h, vob_mtype_t m) {
  if (h->schema_version >= 80 && wkf_kind(m))
    return m == VOB_MTYPE_WKF_BASELINE ? VOB_MTYPE_CHECKPOINT : VOB_MTYPE_CG_ACTIVITY;
  return m;
}

vob_mtype_t db__obj_compat_mtype_on_create(db_handle_t* h, vob_mtype_t m, db_dbid_t type,
                                           int32_t wk) {
  if (h->schema_version <= 79) return m;
  if (m == VOB_MTYPE_CHECKPOINT) return VOB_MTYPE_WKF_BASELINE;
  if (m != VOB_MTYPE_CG_ACTIVITY) return m;
  if (!wk) wk = db__obj_get_wk_obj_id_80(h, type);
  switch (wk) {
    case 34:
      return VOB_MTYPE_WKF_ACTIVITY;
    case 55:
      return VOB_MTYPE_WKF_FOLDER;
    case 56:
      return VOB_MTYPE_WKF_PROJECT;
    case 57:
      return VOB_MTYPE_WKF_STREAM;
    case 61:
      return VOB_MTYPE_WKF_COMPONENT;
    case 62:
      return VOB_MTYPE_WKF_TIMELINE;
    case 63:
      return VOB_MTYPE_WKF_LEGACY_OBJ;
    default:
      DB_INTERNAL(h);
  }
}

// ---- creation and deletion ----

db_dbid_t db__obj_create_obj_80(db_handle_t* h, const tbs_oid_t* oid, vob_mtype_t mtype,
                                const char* name, db_dbid_t type, db_dbid_t master,
                                const void* fstat, uint32_t flags) {
  if (!oid || tbs_oid_is_null(oid) || db__obj_oid_to_dbid_80(h, oid)) DB_INTERNAL(h);
  if (mtype < 1 || mtype > VOB_MTYPE_MAX || (is54(h) && wkf_kind(mtype))) DB_INTERNAL(h);
  if (mtype == VOB_MTYPE_VOB && db__obj_first_of_mtype_80(h, VOB_MTYPE_VOB)) DB_INTERNAL(h);
  if (name && *name && db__obj_resolve_obj_name_80(h, mtype, name, 0)) DB_INTERNAL(h);
  fstat_block def{};
  def.w[0] = -1;
  def.owner[1] = def.group[1] = 1;
  const fstat_block* fb = fstat ? (const fstat_block*)fstat : &def;
  if (fb->mbz0 || fb->mbz1 || fb->mbz2) DB_INTERNAL(h);
  uint64_t name_id = name && *name ? db__str_store_ascii_str_80(h, name) : 0;
  db_dbid_t dbid = db__misc_gen_obj_dbid_80(h);
  uint64_t owner = 0, group = 0;
  sid_store(h, fb->owner, 0, &owner);
  sid_store(h, fb->group, 0, &group);
  db__img img(h);
  memcpy(img.at(DB_FLD_OBJ_OID), oid->bytes, 16);
  img.set(DB_FLD_OBJ_OID_HASH, tbs_oid_to_hash32(oid));
  img.set(DB_FLD_OBJ_MTYPE, (uint32_t)mtype);
  img.set64(DB_FLD_OBJ_NAME, name_id);
  img.set(DB_FLD_OBJ_TYPE, type);
  img.set(DB_FLD_OBJ_DBID, dbid);
  img.set(OF(h, F_FLAGS), flags);
  img.set(OF(h, F_MASTER), master);
  img.set64(OF(h, F_OWNER), owner);
  img.set64(OF(h, F_GROUP), group);
  fstat_put(h, img, fb);
  {
    db_inhibit_scope defer;
    DBR_CREATE(DB_REC_OBJ, img);
    if (name_id) DBR_KSTORE(DB_FLD_OBJ_NAME);
  }
  if (mtype == VOB_MTYPE_VOB && (flags & DB_VOB_FLAG_REPLICATED)) {
    int32_t one = 1;
    db__misc_access_replicated_flag_80(h, 1, &one);
  }
  switch (mtype) {
    case VOB_MTYPE_VOB:
      h->vob_oid = *oid;
      if (!is54(h)) db__vob_set_default_info_80(h, dbid);
      break;
    case VOB_MTYPE_HLINK:
      break;
    case VOB_MTYPE_NSDIR_ELEM:
    case VOB_MTYPE_NSDIR_VERSION:
    case VOB_MTYPE_SLINK:
      db__ns_create_obj_80(h, dbid, mtype);
      break;
    case VOB_MTYPE_TREE_ELEM:
    case VOB_MTYPE_FILE_ELEM:
      db__elem_create_obj_80(h, dbid);
      break;
    case VOB_MTYPE_DO_VERSION:
    case VOB_MTYPE_DO:
    case VOB_MTYPE_NSHAREABLE_DO:
      if (mtype == VOB_MTYPE_NSHAREABLE_DO) DB_INTERNAL(h);
      db__do_create_obj_80(h, dbid, mtype);
      break;
    case VOB_MTYPE_VERSION:
      h->obj_place ? db__ver_create_placed_80(h, dbid) : db__ver_create_obj_80(h, dbid);
      break;
    case VOB_MTYPE_BRANCH:
      h->obj_place ? db__bra_create_placed_80(h, dbid, type) : db__bra_create_obj_80(h, dbid);
      if (type && !h->obj_place) db__bra_set_type_80(h, dbid, type);
      break;
    case VOB_MTYPE_POOL:
      db__pool_create_obj_80(h, dbid, mtype);
      break;
    case VOB_MTYPE_REPLICA:
      db__replica_create_obj_80(h, dbid, mtype);
      break;
    case VOB_MTYPE_VIEW_DB:
      db__view_create_obj_80(h, dbid, mtype);
      break;
    case VOB_MTYPE_CG_ACTIVITY:
      db__activity_create_obj_80(h, dbid, mtype);
      break;
    case VOB_MTYPE_STATE:
      db__state_create_obj_80(h, dbid, mtype);
      break;
    case VOB_MTYPE_ROLE:
      db__role_create_obj_80(h, dbid, mtype);
      break;
    case VOB_MTYPE_USER:
      db__user_create_obj_80(h, dbid, mtype);
      break;
    case VOB_MTYPE_CHECKPOINT:
      db__checkpoint_create_obj_80(h, dbid, mtype);
      break;
    case VOB_MTYPE_DOMAIN:
      db__domain_create_obj_80(h, dbid, mtype);
      break;
    case VOB_MTYPE_WKF_LEGACY_OBJ:
      db__vob_create_wkf_legacy_obj_80(h, dbid);
      break;
    default:
      if (wkf_kind(mtype))
        db__wkf_create_obj_80(h, dbid, mtype);
      else if (type_kind(mtype))
        db__type_create_obj_80(h, dbid, mtype);
      else
        DB_INTERNAL(h);
  }
  return dbid;
}

// The attribute values and trigger attachments of an object that goes, 32
// at a time; each round lists afresh, since the drops move the key position.
static void drop_attrs_and_triggers(db_handle_t* h, db_dbid_t dbid) {
  for (int n = 32; n == 32;) {
    db_cursor_t* c = nullptr;
    db_dbid_t atypes[32];
    db_attr_value_t values[32];
    db__attr_next_obj_attrs_80(h, dbid, &c, 32, atypes, values, &n);
    db__cursor_close(h, &c);
    for (int i = 0; i < n; i++)
      if (values[i].av_bytes) db__attr_free_bytes_value_80(h, &values[i].av_bytes);
    for (int i = 0; i < n; i++) db__attr_drop_obj_attr_80(h, dbid, atypes[i]);
  }
  for (int32_t list : {0, 1}) {
    for (int n = 32; n == 32;) {
      db_cursor_t* c = nullptr;
      db_dbid_t trtypes[32];
      db__trigger_next_obj_trtypes_80(h, dbid, list, &c, 32, trtypes, &n);
      db__cursor_close(h, &c);
      for (int i = 0; i < n; i++) db__trigger_drop_obj_trtype_80(h, dbid, trtypes[i], list);
    }
  }
}

int db__obj_delete_obj_80(db_handle_t* h, db_dbid_t dbid) {
  db__img img(h);
  obj_load(h, dbid, img);
  vob_mtype_t m = img.i32(DB_FLD_OBJ_MTYPE);
  if (m < 1 || m > VOB_MTYPE_MAX || (is54(h) && wkf_kind(m))) DB_INTERNAL(h);
  int st = 0;
  switch (m) {
    case VOB_MTYPE_VOB:
      break;
    case VOB_MTYPE_NSDIR_ELEM:
    case VOB_MTYPE_NSDIR_VERSION:
    case VOB_MTYPE_SLINK:
      db__ns_delete_obj_80(h, dbid, m);
      break;
    case VOB_MTYPE_TREE_ELEM:
    case VOB_MTYPE_FILE_ELEM:
      db__elem_delete_obj_80(h, dbid);
      break;
    case VOB_MTYPE_DO_VERSION:
    case VOB_MTYPE_DO:
      st = db__do_delete_obj_80(h, dbid, m);
      break;
    case VOB_MTYPE_VERSION:
      db__ver_delete_obj_80(h, dbid);
      break;
    case VOB_MTYPE_HLINK:
      st = db__hlink_delete_obj_80(h, dbid, m);
      break;
    case VOB_MTYPE_BRANCH:
      db__bra_delete_obj_80(h, dbid);
      break;
    case VOB_MTYPE_POOL:
      st = db__pool_delete_obj_80(h, dbid, m);
      break;
    case VOB_MTYPE_VIEW_PVT:
    case VOB_MTYPE_VIEW_ABO:
    case VOB_MTYPE_VIEW_DO:
    case VOB_MTYPE_VIEW_ABO_NLC:
    case VOB_MTYPE_NSHAREABLE_DO:
      DB_INTERNAL(h);
    case VOB_MTYPE_REPLICA:
      st = db__replica_delete_obj_80(h, dbid, m);
      break;
    case VOB_MTYPE_VIEW_DB:
      st = db__view_delete_obj_80(h, dbid, m);
      break;
    case VOB_MTYPE_CG_ACTIVITY:
      st = db__activity_delete_obj_80(h, dbid, m);
      break;
    case VOB_MTYPE_STATE:
      st = db__state_delete_obj_80(h, dbid, m);
      break;
    case VOB_MTYPE_ROLE:
      st = db__role_delete_obj_80(h, dbid, m);
      break;
    case VOB_MTYPE_USER:
      st = db__user_delete_obj_80(h, dbid, m);
      break;
    case VOB_MTYPE_CHECKPOINT:
      st = db__checkpoint_delete_obj_80(h, dbid, m);
      break;
    case VOB_MTYPE_DOMAIN:
      st = db__domain_delete_obj_80(h, dbid, m);
      break;
    case VOB_MTYPE_WKF_LEGACY_OBJ:
      db__vob_delete_wkf_legacy_obj_80(h, dbid);
      break;
    default:
      if (wkf_kind(m))
        st = db__wkf_delete_obj_80(h, dbid, m);
      else
        db__type_delete_obj_80(h, dbid, m);
  }
  if (st) return st;
  // Every well-known binding of the object.
  for (;;) {
    db_inhibit_scope defer;
    db__kv k{dbid};
    if (!DBR_FIND(DB_FLD_WKOBJ_DBID, k)) break;
    db__img w(h);
    DBR_READ(w);
    int32_t number = w.i32(DB_FLD_WKOBJ_ID);
    DBR_DELETE();
    if (number == DB_WK_THIS_REPLICA) {
      db_dbid_t none = 0;
      h->this_replica = 0;
      h->this_replica_valid = 0;
      db__misc_access_this_replica_dbid_80(h, 1, &none);
    }
  }
  db_lock_info_t li{};
  uint32_t lflags = 0;
  if (db__lock_get_lock_info_80(h, dbid, &li, &lflags)) {
    db__lock_free_lock_info_80(h, &li);
    db__lock_delete_lock_80(h, dbid);
  } else {
    db__lock_free_lock_info_80(h, &li);
  }
  db__event_delete_obj_80(h, dbid);
  drop_attrs_and_triggers(h, dbid);
  obj_load(h, dbid, img);
  {
    db_inhibit_scope defer;
    DBR_DELETE();
  }
  db__str_delete_str_80(h, img.u64(DB_FLD_OBJ_NAME));
  db__str_delete_str_80(h, img.u64(OF(h, F_OWNER)));
  db__str_delete_str_80(h, img.u64(OF(h, F_GROUP)));
  if (m == VOB_MTYPE_VOB) {
    int32_t zero = 0;
    db__misc_access_replicated_flag_80(h, 1, &zero);
    memset(&h->vob_oid, 0, sizeof h->vob_oid);
  }
  return 0;
}

// ---- changes ----

void db__obj_update_obj_name_80(db_handle_t* h, db_dbid_t dbid, const char* name) {
  vob_mtype_t m = db__obj_get_obj_mtype_80(h, dbid);
  // Only a checkpoint tied to a label type mastered elsewhere keeps its name.
  if (h->modmaster && (m == VOB_MTYPE_CHECKPOINT || m == VOB_MTYPE_WKF_BASELINE) &&
      !client_has(h, "sync") && db__checkpoint_is_mod_master_blocked_80(h, dbid))
    modmaster_refused(h, __LINE__);
  if (!name) name = "";
  db_dbid_t other = *name ? db__obj_resolve_obj_name_80(h, m, name, 0) : 0;
  if (other == dbid) return;
  if (other) DB_INTERNAL(h);
  uint64_t id = *name ? db__str_store_ascii_str_80(h, name) : 0;
  db__img img(h);
  obj_load(h, dbid, img);
  uint64_t old = img.u64(DB_FLD_OBJ_NAME);
  if (old == id && id) {  // the same text under another id cannot happen: shared strings
    db__str_delete_str_80(h, id);
    return;
  }
  img.set64(DB_FLD_OBJ_NAME, id);
  {
    db_inhibit_scope defer;
    if (old) DBR_KDELETE(DB_FLD_OBJ_NAME);
    DBR_WRITE(img);
    if (id) DBR_KSTORE(DB_FLD_OBJ_NAME);
  }
  db__str_delete_str_80(h, old);
}

void db__obj_update_obj_oid_80(db_handle_t* h, db_dbid_t dbid, const tbs_oid_t* oid) {
  if (!oid || tbs_oid_is_null(oid)) DB_INTERNAL(h);
  db_dbid_t other = db__obj_oid_to_dbid_80(h, oid);
  if (other && other != dbid) DB_INTERNAL(h);
  db__img img(h);
  obj_load(h, dbid, img);
  memcpy(img.at(DB_FLD_OBJ_OID), oid->bytes, 16);
  img.set(DB_FLD_OBJ_OID_HASH, tbs_oid_to_hash32(oid));
  obj_store(h, img);
  if (img.i32(DB_FLD_OBJ_MTYPE) == VOB_MTYPE_VOB) h->vob_oid = *oid;
}

void db__obj_set_obj_mtype_80(db_handle_t* h, db_dbid_t dbid, vob_mtype_t mtype) {
  db__img img(h);
  obj_load(h, dbid, img);
  vob_mtype_t old = img.i32(DB_FLD_OBJ_MTYPE);
  if (old == mtype) return;
  if (mtype != VOB_MTYPE_DO_VERSION || (old != VOB_MTYPE_VERSION && old != VOB_MTYPE_DO))
    DB_INTERNAL(h);
  img.set(DB_FLD_OBJ_MTYPE, (uint32_t)mtype);
  obj_store(h, img);
  if (old == VOB_MTYPE_VERSION)
    db__do_create_obj_80(h, dbid, 0);  // the version record exists already
  else
    db__ver_create_obj_80(h, dbid);
}

void db__obj_set_obj_info_80(db_handle_t* h, db_dbid_t dbid, uint32_t flags) {
  db__img img(h);
  obj_load(h, dbid, img);
  uint32_t old = img.u32(OF(h, F_FLAGS));
  img.set(OF(h, F_FLAGS), flags);
  obj_store(h, img);
  if (img.i32(DB_FLD_OBJ_MTYPE) == VOB_MTYPE_VOB && ((old ^ flags) & DB_VOB_FLAG_REPLICATED)) {
    int32_t v = (flags & DB_VOB_FLAG_REPLICATED) ? 1 : 0;
    db__misc_access_replicated_flag_80(h, 1, &v);
  }
}

void db__obj_set_type_80(db_handle_t* h, db_dbid_t dbid, db_dbid_t type) {
  db__img img(h);
  obj_load(h, dbid, img);
  img.set(DB_FLD_OBJ_TYPE, type);
  DBR_WRITE_FIELD(img, DB_FLD_OBJ_TYPE);
  if (img.i32(DB_FLD_OBJ_MTYPE) == VOB_MTYPE_BRANCH) db__bra_set_type_80(h, dbid, type);
}

void db__obj_set_obj_master_80(db_handle_t* h, db_dbid_t dbid, db_dbid_t master) {
  if (h->modmaster && client_has(h, "-obsolete_replica")) {
    db_dbid_t me = 0;
    db__misc_access_this_replica_dbid_80(h, 0, &me);
    h->this_replica = me;
    h->this_replica_valid = 1;
    db_dbid_t vob = db__obj_lookup_wk_obj_80(h, DB_WK_VOB);
    if (vob && db__obj_get_obj_master_80(h, vob) != me) modmaster_refused(h, __LINE__);
  }
  db__img img(h);
  obj_load(h, dbid, img);
  img.set(OF(h, F_MASTER), master);
  obj_store(h, img);
}

void db__obj_store_fstat_db_80(db_handle_t* h, db_dbid_t dbid, const void* fstat) {
  const fstat_block* b = (const fstat_block*)fstat;
  if (!b || b->mbz0 || b->mbz1 || b->mbz2) DB_INTERNAL(h);
  db__img img(h);
  obj_load(h, dbid, img);
  uint64_t old_owner = img.u64(OF(h, F_OWNER)), old_group = img.u64(OF(h, F_GROUP));
  uint64_t owner = 0, group = 0;
  bool new_owner = sid_store(h, b->owner, old_owner, &owner);
  bool new_group = sid_store(h, b->group, old_group, &group);
  obj_load(h, dbid, img);
  fstat_put(h, img, b);
  img.set64(OF(h, F_OWNER), owner);
  img.set64(OF(h, F_GROUP), group);
  obj_store(h, img);
  if (new_owner) db__str_delete_str_80(h, old_owner);
  if (new_group) db__str_delete_str_80(h, old_group);
}

// The file status block of a loaded record; 0 when it has none.
static int fstat_of(db_handle_t* h, db__img& img, fstat_block* b) {
  memset(b, 0, sizeof *b);
  if (img.i32(OF(h, F_FSTAT0)) == -1) {
    memcpy(b->owner, CREDUTL_SID_NOBODY, CREDUTL_SID_MAX);
    memcpy(b->group, CREDUTL_SID_NOBODY, CREDUTL_SID_MAX);
    return 0;
  }
  for (int i = 0; i < 4; i++) b->w[i] = img.i32(OF(h, F_FSTAT0 + i));
  b->v64 = img.u32(OF(h, F_V64)) | (uint64_t)img.u32(OF(h, F_V64 + 1)) << 32;
  for (int i = 0; i < 2; i++) b->w6[i] = img.i32(OF(h, F_W6 + i));
  for (int i = 0; i < 4; i++) b->w8[i] = img.i32(OF(h, F_W8 + i));
  sid_load(h, img.u64(OF(h, F_OWNER)), b->owner);
  sid_load(h, img.u64(OF(h, F_GROUP)), b->group);
  return 1;
}

int db__obj_get_fstat_db_80(db_handle_t* h, db_dbid_t dbid, void* fstat) {
  db__img img(h);
  obj_load(h, dbid, img);
  return fstat_of(h, img, (fstat_block*)fstat);
}

// ---- reading ----

void db__obj_get_obj_80(db_handle_t* h, db_dbid_t dbid, tbs_oid_t* oid, vob_mtype_t* mtype,
                        uint64_t* name_id, db_dbid_t* type, uint32_t* flags) {
  db__img img(h);
  obj_load(h, dbid, img);
  if (oid) memcpy(oid->bytes, img.at(DB_FLD_OBJ_OID), 16);
  if (mtype) *mtype = img.i32(DB_FLD_OBJ_MTYPE);
  if (name_id) *name_id = img.u64(DB_FLD_OBJ_NAME);
  if (type) *type = img.u32(DB_FLD_OBJ_TYPE);
  if (flags) *flags = img.u32(OF(h, F_FLAGS));
}

vob_mtype_t db__obj_get_obj_mtype_80(db_handle_t* h, db_dbid_t dbid) {
  vob_mtype_t m = 0;
  db__obj_get_obj_80(h, dbid, nullptr, &m, nullptr, nullptr, nullptr);
  return m;
}

db_dbid_t db__obj_get_obj_type_80(db_handle_t* h, db_dbid_t dbid) {
  db_dbid_t t = 0;
  db__obj_get_obj_80(h, dbid, nullptr, nullptr, nullptr, &t, nullptr);
  return t;
}

void db__obj_dbid_to_oid_80(db_handle_t* h, db_dbid_t dbid, tbs_oid_t* oid) {
  db__obj_get_obj_80(h, dbid, oid, nullptr, nullptr, nullptr, nullptr);
}

// The text of a name id into a caller's buffer (cut, NUL-filled).
static void name_of(db_handle_t* h, uint64_t id, char* buf, int size, int32_t* length) {
  char* text = nullptr;
  uint32_t len = 0;
  if (id) db__str_get_str_80(h, id, &text, &len);
  if (buf && size > 0) {
    memset(buf, 0, (size_t)size);
    memcpy(buf, text ? text : "", len < (uint32_t)size ? len : (size_t)size - 1);
    buf[size - 1] = 0;
  }
  if (length) *length = (int32_t)len;
  if (text) db__str_free_str_80(h, &text);
}

void db__obj_get_obj_name_80(db_handle_t* h, db_dbid_t dbid, char* buf, int size, int32_t* length) {
  uint64_t id = 0;
  db__obj_get_obj_80(h, dbid, nullptr, nullptr, &id, nullptr, nullptr);
  name_of(h, id, buf, size, length);
}

static void dump_fields(db_handle_t* h, db__img& img, db__obj_dump_t* out, char* name, int size) {
  // What a dump writes of an object, from its record read by the caller
  // (db__obj_get_obj_dump_at_80).
  memcpy(out->oid.bytes, img.at(DB_FLD_OBJ_OID), 16);
  out->mtype = img.i32(DB_FLD_OBJ_MTYPE);
  out->type = img.u32(DB_FLD_OBJ_TYPE);
  out->flags = img.u32(OF(h, F_FLAGS));
  out->master = img.u32(OF(h, F_MASTER));
  out->name_len = 0;
  if (name && size > 0) name_of(h, img.u64(DB_FLD_OBJ_NAME), name, size, &out->name_len);
  out->has_fstat = fstat_of(h, img, &out->fstat);
  // Schema 54 has no role-map word.
  out->rolemap_ref = DB_IS_54(h) ? 0 : img.u32(F_ROLEMAP);
}

void db__obj_next_dbids_mtypes_80(db_handle_t* h, db_dbid_t after, int max, db_dbid_t* out,
                                  vob_mtype_t* mtypes, int* n) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  db_inhibit_scope defer;
  db__kv k{(uint32_t)after};
  DB_K_OK(h, dbk_key_find(DB_FLD(h, DB_FLD_OBJ_DBID), k.b, h->task, -1), DBK_NOT_FOUND);
  while (*n < max && DBR_NEXT(DB_FLD_OBJ_DBID)) {
    db__img img(h);
    DBR_READ(img);
    out[*n] = img.u32(DB_FLD_OBJ_DBID);
    mtypes[(*n)++] = img.i32(DB_FLD_OBJ_MTYPE);
  }
}

void db__obj_dbids_of_mtypes_80(db_handle_t* h, bool (*want)(vob_mtype_t),
                                std::vector<std::pair<db_dbid_t, vob_mtype_t>>* out,
                                std::vector<tbs_oid_t>* oids, std::vector<db__obj_place_t>* all) {
  out->clear();
  if (oids) oids->clear();
  if (all) all->clear();
  size_t count = 0;
  int st;
  // Each step of the scan reads its record into img.
  db__img img(h);
  {
    db_inhibit_scope defer;
    st = DB_K_OK(h, dbk_rec_scan_first_read(DB_REC_OBJ, img.b, h->task, -1), DBK_NOT_FOUND);
  }
  while (st == 0) {
    db_dbid_t obj = img.u32(DB_FLD_OBJ_DBID);
    vob_mtype_t m = img.i32(DB_FLD_OBJ_MTYPE);
    if (obj && want && want(m)) out->push_back({obj, m});
    if (obj && all) db__obj_add_place_80(h, all, obj, m);
    if (obj && oids) {
      count++;
      // Indexed by dbid while the dbids stay dense: a few unused
      // entries for each object at most.
      if (obj >= oids->size()) {
        if (obj > 4 * count + 65536) {
          oids->clear();
          oids->shrink_to_fit();
          oids = nullptr;
        } else {
          oids->resize(std::max<size_t>((size_t)obj + 1, oids->size() * 3 / 2), TBS_OID_NULL);
        }
      }
      if (oids) memcpy((*oids)[obj].bytes, img.at(DB_FLD_OBJ_OID), 16);
    }
    db_inhibit_scope defer;
    st = DB_K_OK(h, dbk_rec_scan_next_read(img.b, h->task, -1), DBK_NOT_FOUND);
  }
  std::sort(out->begin(), out->end());
  if (all && !std::is_sorted(all->begin(), all->end())) std::sort(all->begin(), all->end());
}

db_dbid_t db__obj_get_obj_master_80(db_handle_t* h, db_dbid_t dbid) {
  db__img img(h);
  obj_load(h, dbid, img);
  return img.u32(OF(h, F_MASTER));
}

// The OID walk already holds the object's record: its fields are taken
// from it, so the record is not fetched a second time by dbid.
static db_dbid_t oid_walk(db_handle_t* h, const tbs_oid_t* oid, vob_mtype_t* mtype, db_dbid_t* type,
                          uint32_t* flags) {
  db_inhibit_scope defer;
  uint32_t hash = tbs_oid_to_hash32(oid);
  db__kv k{hash};
  for (bool ok = DBR_FIND(DB_FLD_OBJ_OID_HASH, k); ok; ok = DBR_NEXT(DB_FLD_OBJ_OID_HASH)) {
    db__img img(h);
    DBR_READ(img);
    if (img.u32(DB_FLD_OBJ_OID_HASH) != hash) break;
    if (memcmp(img.at(DB_FLD_OBJ_OID), oid->bytes, 16)) continue;
    if (mtype) *mtype = img.i32(DB_FLD_OBJ_MTYPE);
    if (type) *type = img.u32(DB_FLD_OBJ_TYPE);
    if (flags) *flags = img.u32(OF(h, F_FLAGS));
    return img.u32(DB_FLD_OBJ_DBID);
  }
  return 0;
}

db_dbid_t db__obj_oid_to_dbid_80(db_handle_t* h, const tbs_oid_t* oid) {
  return db__obj_oid_get_obj_80(h, oid, nullptr, nullptr, nullptr);
}

db_dbid_t db__obj_resolve_obj_name_80(db_handle_t* h, vob_mtype_t mtype, const char* name,
                                      int fold) {
  if (!name || !*name) return 0;
  uint64_t id = db__str_find_ascii_str_80(h, name);
  if (!id) return 0;
  db_inhibit_scope defer;
  db__kv k;
  k.put_sid(h, id);
  for (bool ok = DBR_FIND(DB_FLD_OBJ_NAME, k); ok; ok = DBR_NEXT(DB_FLD_OBJ_NAME)) {
    db__img img(h);
    DBR_READ(img);
    if (img.u64(DB_FLD_OBJ_NAME) != id) break;
    vob_mtype_t m = img.i32(DB_FLD_OBJ_MTYPE);
    if (fold && wkf_kind(m))
      m = m == VOB_MTYPE_WKF_BASELINE ? VOB_MTYPE_CHECKPOINT : VOB_MTYPE_CG_ACTIVITY;
    if (m == mtype) return img.u32(DB_FLD_OBJ_DBID);
  }
  return 0;
}

db_dbid_t db__obj_first_of_mtype_80(db_handle_t* h, vob_mtype_t mtype) {
  db_inhibit_scope defer;
  for (bool ok = DBR_FIRST(DB_FLD_OBJ_DBID); ok; ok = DBR_NEXT(DB_FLD_OBJ_DBID)) {
    db__img img(h);
    DBR_READ(img);
    if (img.i32(DB_FLD_OBJ_MTYPE) == mtype) return img.u32(DB_FLD_OBJ_DBID);
  }
  return 0;
}

int db__obj_mastered_by_replica_80(db_handle_t* h, vob_mtype_t mtype, db_dbid_t replica,
                                   int32_t* flag) {
  *flag = 0;
  db_cursor_t* c = nullptr;
  db_dbid_t batch[128];
  do {
    int n = 0;
    db__obj_next_objs_80(h, mtype, &c, 128, batch, &n);
    for (int i = 0; i < n; i++)
      if (db__obj_get_obj_master_80(h, batch[i]) == replica) {
        *flag = 1;
        db__cursor_close(h, &c);
        return 0;
      }
  } while (c);
  return 0;
}

// ---- well-known objects ----

void db__obj_add_wk_obj_80(db_handle_t* h, int32_t number, db_dbid_t dbid) {
  db__img img(h);
  img.set(DB_FLD_WKOBJ_ID, (uint32_t)number);
  img.set(DB_FLD_WKOBJ_DBID, dbid);
  {
    db_inhibit_scope defer;
    DBR_CREATE(DB_REC_WKOBJ, img);
  }
  if (number == DB_WK_THIS_REPLICA) {
    h->this_replica = dbid;
    h->this_replica_valid = 1;
    db__misc_access_this_replica_dbid_80(h, 1, &dbid);
  }
}

static db_dbid_t wk_find(db_handle_t* h, int32_t number) {
  db_inhibit_scope defer;
  db__kv k{(uint32_t)number};
  if (!DBR_FIND(DB_FLD_WKOBJ_ID, k)) return 0;
  db__img img(h);
  DBR_READ(img);
  return img.u32(DB_FLD_WKOBJ_DBID);
}

void db__obj_next_wk_obj_80(db_handle_t* h, db_cursor_t** c, int32_t* number, db_dbid_t* dbid) {
  *number = 0, *dbid = 0;
  if (!*c) {
    *c = db__cursor_create(h, 0);
    (*c)->w[0] = INT32_MIN;
  }
  db_inhibit_scope defer;
  db__kv k{(uint32_t)(*c)->w[0]};
  bool ok;
  if ((*c)->w[1]) {
    (void)DBR_FIND(DB_FLD_WKOBJ_ID, k);
    ok = DBR_NEXT(DB_FLD_WKOBJ_ID);
  } else {
    ok = DBR_FIRST(DB_FLD_WKOBJ_ID);
  }
  if (!ok) {
    db__cursor_close(h, c);
    return;
  }
  db__img img(h);
  DBR_READ(img);
  *number = img.i32(DB_FLD_WKOBJ_ID);
  *dbid = img.u32(DB_FLD_WKOBJ_DBID);
  (*c)->w[0] = *number;
  (*c)->w[1] = 1;
}

void db__obj_drop_wk_obj_80(db_handle_t* h, int32_t number) {
  {
    db_inhibit_scope defer;
    db__kv k{(uint32_t)number};
    if (!DBR_FIND(DB_FLD_WKOBJ_ID, k)) return;
    DBR_DELETE();
  }
  if (number == DB_WK_THIS_REPLICA) {
    db_dbid_t none = 0;
    h->this_replica = 0;
    h->this_replica_valid = 0;
    db__misc_access_this_replica_dbid_80(h, 1, &none);
  }
}

int32_t db__obj_get_wk_obj_id_80(db_handle_t* h, db_dbid_t dbid) {
  db_inhibit_scope defer;
  db__kv k{dbid};
  DB_K(h, dbk_key_find(DB_FLD_WKOBJ_DBID, k.b, h->task, -1));
  db__img img(h);
  DBR_READ(img);
  return img.i32(DB_FLD_WKOBJ_ID);
}

int32_t db__obj_get_real_vobobj_type_80(db_handle_t* h, db_dbid_t dbid) {
  if (!dbid) return 0;
  db_dbid_t t = db__obj_get_obj_type_80(h, dbid);
  return t ? db__obj_get_wk_obj_id_80(h, t) : 0;
}

// ---- type by OID (reload) ----

void db__obj_type_set_type_80(db_handle_t* h, const tbs_oid_t* obj, const tbs_oid_t* type) {
  db__img img(h);
  memcpy(img.at(DB_FLD_TYPEOID_OID), obj->bytes, 16);
  img.set(DB_FLD_TYPEOID_HASH, tbs_oid_to_hash32(obj));
  memcpy(img.at(DB_FLD_TYPEOID_TYPE), type->bytes, 16);
  db_inhibit_scope defer;
  DBR_CREATE(DB_REC_TYPEOID, img);
}

void db__obj_type_get_and_rm_type_80(db_handle_t* h, const tbs_oid_t* obj, tbs_oid_t* type) {
  memset(type, 0, sizeof *type);
  db_inhibit_scope defer;
  uint32_t hash = tbs_oid_to_hash32(obj);
  db__kv k{hash};
  for (bool ok = DBR_FIND(DB_FLD_TYPEOID_HASH, k); ok; ok = DBR_NEXT(DB_FLD_TYPEOID_HASH)) {
    db__img img(h);
    DBR_READ(img);
    if (img.u32(DB_FLD_TYPEOID_HASH) != hash) break;
    if (!memcmp(img.at(DB_FLD_TYPEOID_OID), obj->bytes, 16)) {
      memcpy(type->bytes, img.at(DB_FLD_TYPEOID_TYPE), 16);
      DBR_DELETE();
      return;
    }
  }
}

// ---- listings ----

// Cursor words: 0 the last key value, 1 the meta-type, 2 the key, 3 the
// check flag, 4 a filter value (the type of a typed listing).
namespace {

void scan_dbid_key(db_handle_t* h, db_cursor_t** c, int max, db_dbid_t* out, int* n,
                   bool (*keep)(db_handle_t*, db_cursor_t*, db_dbid_t)) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  int budget = max < 128 ? 128 : max, seen = 0;
  int key = (int)(*c)->w[2];
  db_inhibit_scope defer;
  db__kv k{(uint32_t)(*c)->w[0]};
  DB_K_OK(h, dbk_key_find(DB_FLD(h, key), k.b, h->task, -1), DBK_NOT_FOUND);
  bool ended = false;
  while (*n < max && seen < budget) {
    if (DB_K_OK(h, dbk_key_next(DB_FLD(h, key), h->task, -1), DBK_NOT_FOUND)) {
      ended = true;
      break;
    }
    seen++;
    db__kv v;
    DBR_KREAD(v);
    db_dbid_t d = v.w(0);
    (*c)->w[0] = d;
    if (!keep || keep(h, *c, d)) out[(*n)++] = d;
  }
  if (ended || (*n < max && seen < budget)) db__cursor_close(h, c);
}

bool keep_mtype(db_handle_t* h, db_cursor_t* c, db_dbid_t d) {
  if (!c->w[3]) return true;
  return db__obj_get_obj_mtype_80(h, d) == (vob_mtype_t)c->w[1];
}

bool keep_typed(db_handle_t* h, db_cursor_t* c, db_dbid_t d) {
  return db__obj_get_obj_type_80(h, d) == (db_dbid_t)c->w[4];
}

void empty_listing(db_handle_t* h, db_cursor_t** c, int* n) {
  *n = 0;
  db__cursor_close(h, c);
}

}  // namespace

void db__obj_next_objs_util_80(db_handle_t* h, vob_mtype_t mtype, int key, int check,
                               db_cursor_t** c, int max, db_dbid_t* out, int* n) {
  if (!*c) {
    *c = db__cursor_create(h, 0);
    (*c)->w[1] = mtype, (*c)->w[2] = key, (*c)->w[3] = check;
  }
  scan_dbid_key(h, c, max, out, n, keep_mtype);
}

void db__obj_really_next_objs_80(db_handle_t* h, vob_mtype_t mtype, db_cursor_t** c, int max,
                                 db_dbid_t* out, int* n) {
  db__obj_next_objs_util_80(h, mtype, DB_FLD_OBJ_DBID, 1, c, max, out, n);
}

void db__obj_next_typed_objs_80(db_handle_t* h, db_dbid_t type, db_cursor_t** c, int max,
                                db_dbid_t* out, int* n) {
  if (!*c) {
    *c = db__cursor_create(h, 0);
    (*c)->w[2] = DB_FLD_OBJ_DBID, (*c)->w[4] = type;
  }
  scan_dbid_key(h, c, max, out, n, keep_typed);
}

// Object identifiers after `after`, in identifier order, read from the key
// alone: a caller that keeps few of them reads no record for the rest.
void db__obj_next_dbids_80(db_handle_t* h, db_dbid_t after, int max, db_dbid_t* out, int* n) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  db_inhibit_scope defer;
  db__kv k{(uint32_t)after};
  DB_K_OK(h, dbk_key_find(DB_FLD(h, DB_FLD_OBJ_DBID), k.b, h->task, -1), DBK_NOT_FOUND);
  while (*n < max && DBR_NEXT(DB_FLD_OBJ_DBID)) {
    db__kv v;
    DBR_KREAD(v);
    out[(*n)++] = v.w(0);
  }
}

void db__obj_next_objs_80(db_handle_t* h, vob_mtype_t mtype, db_cursor_t** c, int max,
                          db_dbid_t* out, int* n) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  switch (mtype) {
    case VOB_MTYPE_VOB: {
      bool first = !*c;
      if (first) *c = db__cursor_create(h, 0);
      db_dbid_t d = first ? db__obj_first_of_mtype_80(h, VOB_MTYPE_VOB) : 0;
      if (d && max > 0) out[(*n)++] = d;
      if (!d || max > 0) db__cursor_close(h, c);
      return;
    }
    case VOB_MTYPE_NSDIR_ELEM:
    case VOB_MTYPE_NSDIR_VERSION:
    case VOB_MTYPE_SLINK:
      return db__ns_next_objs_80(h, mtype, c, max, out, n);
    case VOB_MTYPE_TREE_ELEM:
    case VOB_MTYPE_FILE_ELEM:
      return db__elem_next_objs_80(h, mtype, c, max, out, n);
    case VOB_MTYPE_DO_VERSION:
    case VOB_MTYPE_DO:
      return db__do_next_objs_80(h, mtype, c, max, out, n);
    case VOB_MTYPE_VERSION:
      return db__ver_next_objs_80(h, mtype, c, max, out, n);
    case VOB_MTYPE_HLINK:
      return db__hlink_next_objs_80(h, mtype, c, max, out, n);
    case VOB_MTYPE_BRANCH:
      return db__bra_next_objs_80(h, mtype, c, max, out, n);
    case VOB_MTYPE_POOL:
      return db__pool_next_objs_80(h, mtype, c, max, out, n);
    case VOB_MTYPE_VIEW_PVT:
      return empty_listing(h, c, n);
    case VOB_MTYPE_REPLICA:
      return db__replica_next_objs_80(h, mtype, c, max, out, n);
    case VOB_MTYPE_VIEW_DB:
      return db__view_next_objs_80(h, mtype, c, max, out, n);
    case VOB_MTYPE_CG_ACTIVITY:
      return db__activity_next_objs_80(h, mtype, c, max, out, n);
    case VOB_MTYPE_STATE:
      return db__state_next_objs_80(h, mtype, c, max, out, n);
    case VOB_MTYPE_ROLE:
      return db__role_next_objs_80(h, mtype, c, max, out, n);
    case VOB_MTYPE_USER:
      return db__user_next_objs_80(h, mtype, c, max, out, n);
    case VOB_MTYPE_CHECKPOINT:
      return db__checkpoint_next_objs_80(h, mtype, c, max, out, n);
    case VOB_MTYPE_DOMAIN:
      return db__domain_next_objs_80(h, mtype, c, max, out, n);
    case VOB_MTYPE_WKF_LEGACY_OBJ: {
      if (is54(h)) DB_INTERNAL(h);
      db__vob_next_wkf_legacy_objs_80(h, mtype, c, max, out, n);
      return;
    }
    default:
      if (wkf_kind(mtype)) {
        if (is54(h)) DB_INTERNAL(h);
        return db__wkf_next_objs_80(h, mtype, c, max, out, n);
      }
      if (type_kind(mtype)) return db__type_next_objs_80(h, mtype, c, max, out, n);
      DB_INTERNAL(h);
  }
}

void db__obj_next_objs_wkf_80(db_handle_t* h, db_cursor_t** c, int max, db_dbid_t* out, int* n) {
  static const vob_mtype_t kinds[] = {35, 36, 37, 38, 39, 40, 42};
  *n = 0;
  if (!*c) *c = db__cursor_create(h, 0);
  int k = (int)(*c)->w[0];
  while (k < 7 && *n < max) {
    int got = 0;
    db__obj_next_objs_80(h, kinds[k], &(*c)->nested, max - *n, out + *n, &got);
    *n += got;
    if (!(*c)->nested)
      k++;
    else if (got == 0)
      break;  // a scan budget spent: go on next call
  }
  (*c)->w[0] = k;
  if (k >= 7) db__cursor_close(h, c);
}

// ---- schema 54 ----

#define T DB__TWIN
T(db_dbid_t, db__obj_create_obj,
  (db_handle_t * h, const tbs_oid_t* o, vob_mtype_t m, const char* n, db_dbid_t t, db_dbid_t ma,
   const void* f, uint32_t fl),
  (h, o, m, n, t, ma, f, fl))
T(int, db__obj_delete_obj, (db_handle_t * h, db_dbid_t d), (h, d))
T(void, db__obj_update_obj_name, (db_handle_t * h, db_dbid_t d, const char* n), (h, d, n))
T(void, db__obj_update_obj_oid, (db_handle_t * h, db_dbid_t d, const tbs_oid_t* o), (h, d, o))
T(void, db__obj_set_obj_mtype, (db_handle_t * h, db_dbid_t d, vob_mtype_t m), (h, d, m))
T(void, db__obj_set_obj_info, (db_handle_t * h, db_dbid_t d, uint32_t f), (h, d, f))
T(void, db__obj_set_type, (db_handle_t * h, db_dbid_t d, db_dbid_t t), (h, d, t))
T(void, db__obj_set_obj_master, (db_handle_t * h, db_dbid_t d, db_dbid_t m), (h, d, m))
T(void, db__obj_get_obj,
  (db_handle_t * h, db_dbid_t d, tbs_oid_t* o, vob_mtype_t* m, uint64_t* n, db_dbid_t* t,
   uint32_t* f),
  (h, d, o, m, n, t, f))
T(vob_mtype_t, db__obj_get_obj_mtype, (db_handle_t * h, db_dbid_t d), (h, d))
T(db_dbid_t, db__obj_get_obj_type, (db_handle_t * h, db_dbid_t d), (h, d))
T(void, db__obj_dbid_to_oid, (db_handle_t * h, db_dbid_t d, tbs_oid_t* o), (h, d, o))
T(void, db__obj_get_obj_name, (db_handle_t * h, db_dbid_t d, char* b, int s, int32_t* l),
  (h, d, b, s, l))
T(db_dbid_t, db__obj_get_obj_master, (db_handle_t * h, db_dbid_t d), (h, d))
T(db_dbid_t, db__obj_oid_to_dbid, (db_handle_t * h, const tbs_oid_t* o), (h, o))
T(db_dbid_t, db__obj_oid_get_obj,
  (db_handle_t * h, const tbs_oid_t* o, vob_mtype_t* m, db_dbid_t* t, uint32_t* f), (h, o, m, t, f))
T(db_dbid_t, db__obj_resolve_obj_name, (db_handle_t * h, vob_mtype_t m, const char* n, int f),
  (h, m, n, f))
T(int, db__obj_mastered_by_replica, (db_handle_t * h, vob_mtype_t m, db_dbid_t r, int32_t* f),
  (h, m, r, f))
T(void, db__obj_add_wk_obj, (db_handle_t * h, int32_t n, db_dbid_t d), (h, n, d))
T(db_dbid_t, db__obj_lookup_wk_obj, (db_handle_t * h, int32_t n), (h, n))
T(void, db__obj_next_wk_obj, (db_handle_t * h, db_cursor_t** c, int32_t* n, db_dbid_t* d),
  (h, c, n, d))
T(void, db__obj_drop_wk_obj, (db_handle_t * h, int32_t n), (h, n))
T(void, db__obj_next_objs,
  (db_handle_t * h, vob_mtype_t m, db_cursor_t** c, int x, db_dbid_t* o, int* n),
  (h, m, c, x, o, n))
T(void, db__obj_next_objs_util,
  (db_handle_t * h, vob_mtype_t m, int k, int ch, db_cursor_t** c, int x, db_dbid_t* o, int* n),
  (h, m, k, ch, c, x, o, n))
T(void, db__obj_really_next_objs,
  (db_handle_t * h, vob_mtype_t m, db_cursor_t** c, int x, db_dbid_t* o, int* n),
  (h, m, c, x, o, n))
T(void, db__obj_next_typed_objs,
  (db_handle_t * h, db_dbid_t t, db_cursor_t** c, int x, db_dbid_t* o, int* n), (h, t, c, x, o, n))
T(void, db__obj_store_fstat_db, (db_handle_t * h, db_dbid_t d, const void* f), (h, d, f))
T(int, db__obj_get_fstat_db, (db_handle_t * h, db_dbid_t d, void* f), (h, d, f))
T(void, db__obj_get_obj_dump, (db_handle_t * h, db_dbid_t d, db__obj_dump_t* o, char* b, int s),
  (h, d, o, b, s))
#undef T

int32_t db__obj_get_wk_obj_id_54(db_handle_t*, db_dbid_t) {
  return 0;
}

int32_t db__obj_get_real_vobobj_type_54(db_handle_t* h, db_dbid_t dbid) {
  if (dbid) db__obj_get_obj_type_80(h, dbid);
  return 0;
}

void db__obj_type_set_type_54(db_handle_t* h, const tbs_oid_t*, const tbs_oid_t*) {
  refused54(h, __LINE__);
}
void db__obj_type_get_and_rm_type_54(db_handle_t* h, const tbs_oid_t*, tbs_oid_t*) {
  refused54(h, __LINE__);
}
void db__obj_next_objs_wkf_54(db_handle_t* h, db_cursor_t**, int, db_dbid_t*, int*) {
  refused54(h, __LINE__);
}

void db__obj_get_obj_dump_80(db_handle_t* h, db_dbid_t dbid, db__obj_dump_t* out, char* name,
                             int size) {
  db__obj_get_obj_dump_at_80(h, dbid, 0, out, name, size);
}

// A listing that read the record knows its address: the record there is
// taken while it still holds this dbid, else the record is found by key.
void db__obj_get_obj_dump_at_80(db_handle_t* h, db_dbid_t dbid, dbk_addr_t at, db__obj_dump_t* out,
                                char* name, int size) {
  db__img img(h);
  bool held = false;
  if (at) {
    db_inhibit_scope defer;
    held = db__read_if_holds(h, at, DB_REC_OBJ, db__fld_off(h, DB_FLD_OBJ_DBID), dbid, img,
                             DB__UNIT, __LINE__);
    // else it is found by key
  }
  if (!held) obj_load(h, dbid, img);
  dump_fields(h, img, out, name, size);
}

// The OID, kind and name id of each object of a list, as db__obj_get_obj
// gives them, up to the first that is missing: returns how many were read.
// Objects named together were mostly made in turn, so their records lie at
// a steady step: a record is read there first, and taken when it holds the
// dbid asked for (the unique key's record), else found by the key.
int32_t db__obj_get_objs_80(db_handle_t* h, const db_dbid_t* dbids, int32_t count, tbs_oid_t* oids,
                            vob_mtype_t* mtypes, uint64_t* name_ids) {
  db_inhibit_scope defer;  // one deferral for the whole list
  const int dbid_at = db__fld_off(h, DB_FLD_OBJ_DBID);
  db__stride records;
  for (int32_t i = 0; i < count; i++) {
    db__img img(h);
    if (DBR_READ_AT_STEP(records, DB_REC_OBJ, dbid_at, dbids[i], img)) {
      records.found(records.guess_cycle());
    } else {
      db__kv k{dbids[i]};
      if (!DBR_FIND(DB_FLD_OBJ_DBID, k)) return i;
      DBR_READ(img);
      records.found(DBR_CUR_ADDR());
    }
    memcpy(oids[i].bytes, img.at(DB_FLD_OBJ_OID), 16);
    mtypes[i] = img.i32(DB_FLD_OBJ_MTYPE);
    name_ids[i] = img.u64(DB_FLD_OBJ_NAME);
  }
  return count;
}
int32_t db__obj_get_objs_54(db_handle_t* h, const db_dbid_t* dbids, int32_t count, tbs_oid_t* oids,
                            vob_mtype_t* mtypes, uint64_t* name_ids) {
  return db__obj_get_objs_80(h, dbids, count, oids, mtypes, name_ids);
}

void db__obj_add_place_80(db_handle_t* h, std::vector<db__obj_place_t>* all, db_dbid_t obj,
                          vob_mtype_t mtype) {
  const dbk_addr_t at = DBR_CUR_ADDR();
  // The slots since the last object lie on the pages the walk just read.
  if (h->nsent_held)
    db__ns_hold_entries_80(h, all->empty() ? 0 : all->back().addr, at, h->nsent_held);
  all->push_back({obj, mtype, at});
}

// An OID or a well-known object number is looked for first where its
// record was last found (db__obj_memo.cpp), then by key.
db_dbid_t db__obj_oid_get_obj_80(db_handle_t* h, const tbs_oid_t* oid, vob_mtype_t* mtype,
                                 db_dbid_t* type, uint32_t* flags) {
  db__img img(h);
  if (!db__obj_memo_oid_read(h, oid, img)) {
    const db_dbid_t obj = oid_walk(h, oid, mtype, type, flags);
    if (obj) db__obj_memo_oid_keep(h, oid, obj);
    return obj;
  }
  if (mtype) *mtype = img.i32(DB_FLD_OBJ_MTYPE);
  if (type) *type = img.u32(DB_FLD_OBJ_TYPE);
  if (flags) *flags = img.u32(OF(h, F_FLAGS));
  return img.u32(DB_FLD_OBJ_DBID);
}

db_dbid_t db__obj_lookup_wk_obj_80(db_handle_t* h, int32_t number) {
  db__img img(h);
  if (db__rec_memo_read(h, DB_REC_WKOBJ, DB_FLD_WKOBJ_ID, (uint32_t)number, img))
    return img.u32(DB_FLD_WKOBJ_DBID);
  const db_dbid_t obj = wk_find(h, number);
  if (obj) db__rec_memo_keep(h, DB_REC_WKOBJ, (uint32_t)number);
  return obj;
}

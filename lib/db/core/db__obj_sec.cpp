// db__obj_sec.cpp - the object side of security: the role map that governs
// an object (its effective-ACL id in obj_rolemap, field 6006, listed by the
// optional key 6024), creation with a role map, the default role map given
// in batches, and the reads and listings that check the caller first.
#include <cstring>

#include "db/db_obj.h"
#include "db/db_sec.h"
#include "db/db_vob.h"
#include "db__rec.h"
#include "dbk/dbk.h"
#include "ks/credutl.h"

#define DB__UNIT "lib/db/db__obj"

namespace {

enum {
  F_O_DBID = 6005,
  F_O_ROLEMAP = 6006,
  K_O_ROLEMAP = 6024,
  F_E_ID = 14000,
  F_E_ROLEMAP = 14001
};

// Objects that take the default role map when created without one.
bool default_kind(vob_mtype_t m) {
  return m == VOB_MTYPE_VOB || m == VOB_MTYPE_NSDIR_ELEM || m == VOB_MTYPE_FILE_ELEM ||
         m == VOB_MTYPE_POLICY || m == VOB_MTYPE_ROLEMAP;
}

struct whole_creds {
  credutl_whole_credentials_t* c = nullptr;
  whole_creds(db_handle_t* h, const void* sid_creds) {
    if (sid_creds &&
        (credutl_sid_credentials_to_whole((const credutl_sid_credentials_t*)sid_creds, &c) != 0 ||
         !c))
      DB_INTERNAL(h);
  }
  ~whole_creds() { credutl_free_whole_credentials(c); }
};

// A caller without credentials is granted nothing.
bool allowed(db_handle_t* h, db_dbid_t obj, const credutl_whole_credentials_t* creds,
             uint32_t mask) {
  if (!creds) return false;
  int32_t ok = 0;
  db__obj_check_permission_whole_80(h, obj, 0, creds, mask, &ok);
  return ok != 0;
}

}  // namespace

void db__obj_assoc_rolemap_80(db_handle_t* h, db_dbid_t obj, db_dbid_t rolemap) {
  db__security_refuse_54(h);
  db_inhibit_scope defer;
  db__img e(h);
  // A role map never given a policy has no effective ACL: not found.
  DBR_LOAD(e, F_E_ROLEMAP, rolemap);
  const db_dbid_t id = e.u32(F_E_ID);
  db__img o(h);
  DBR_LOAD(o, F_O_DBID, obj);
  if (o.u32(F_O_ROLEMAP)) DBR_KDELETE(K_O_ROLEMAP);
  o.set(F_O_ROLEMAP, id);
  DBR_WRITE(o);
  DBR_KSTORE(K_O_ROLEMAP);
}

db_dbid_t db__obj_get_rolemap_80(db_handle_t* h, db_dbid_t obj) {
  db__security_refuse_54(h);
  db_inhibit_scope defer;
  db__img o(h);
  DBR_LOAD(o, F_O_DBID, obj);
  const db_dbid_t id = o.u32(F_O_ROLEMAP);
  if (!id) return 0;
  db__img e(h);
  DBR_LOAD(e, F_E_ID, id);
  return e.u32(F_E_ROLEMAP);
}

db_dbid_t db__obj_create_obj_with_security_80(db_handle_t* h, const tbs_oid_t* oid,
                                              vob_mtype_t mtype, const char* name, db_dbid_t type,
                                              db_dbid_t master, const void* fstat, uint32_t flags,
                                              db_dbid_t rolemap) {
  db__security_refuse_54(h);
  if (!rolemap) {
    if (!default_kind(mtype)) DB_INTERNAL(h);
    rolemap = db__obj_lookup_wk_obj_80(h, DB_WK_DEFAULT_ROLEMAP);
  }
  const db_dbid_t dbid = db__obj_create_obj_80(h, oid, mtype, name, type, master, fstat, flags);
  db__obj_assoc_rolemap_80(h, dbid, rolemap);
  return dbid;
}

int db__obj_set_default_rolemap_80(db_handle_t* h, vob_mtype_t mtype, db_cursor_t** c) {
  db__security_refuse_54(h);
  // The outer cursor keeps the role map given; the generic listing runs
  // nested under it.
  if (!*c) {
    *c = db__cursor_create(h, mtype);
    (*c)->w[0] = db__obj_lookup_wk_obj_80(h, DB_WK_DEFAULT_ROLEMAP);
    (*c)->w[1] = mtype;
  }
  const db_dbid_t rolemap = (db_dbid_t)(*c)->w[0];
  db_dbid_t batch[50];
  int n = 0;
  db__obj_next_objs_80(h, (vob_mtype_t)(*c)->w[1], &(*c)->nested, 50, batch, &n);
  for (int i = 0; i < n && rolemap; i++) {
    db__img o(h);
    {
      db_inhibit_scope defer;
      DBR_LOAD(o, F_O_DBID, batch[i]);
    }
    if (!o.u32(F_O_ROLEMAP)) db__obj_assoc_rolemap_80(h, batch[i], rolemap);
  }
  if (!(*c)->nested) db__cursor_close(h, c);
  return n;
}

// ---- reads with a permission check ----

int db__obj_get_obj_name_whole_cred_80(db_handle_t* h, db_dbid_t obj, db_dbid_t perm_obj,
                                       const credutl_whole_credentials* creds, uint32_t mask,
                                       char* buf, int size, int32_t* length) {
  db__security_refuse_54(h);
  if (size > 0) {
    buf[0] = 0;
    *length = 0;
  }
  if (!allowed(h, perm_obj ? perm_obj : obj, creds, mask)) return 17;
  db__obj_get_obj_name_80(h, obj, buf, size, length);
  return 0;
}

int db__obj_get_obj_name_cred_80(db_handle_t* h, db_dbid_t obj, db_dbid_t perm_obj,
                                 const void* creds, uint32_t mask, char* buf, int size,
                                 int32_t* length) {
  db__security_refuse_54(h);
  whole_creds w(h, creds);
  return db__obj_get_obj_name_whole_cred_80(h, obj, perm_obj, w.c, mask, buf, size, length);
}

int db__obj_resolve_obj_name_whole_cred_80(db_handle_t* h, vob_mtype_t mtype, const char* name,
                                           const credutl_whole_credentials* creds, uint32_t mask,
                                           int fold, db_dbid_t* out) {
  db__security_refuse_54(h);
  *out = 0;
  const db_dbid_t found = db__obj_resolve_obj_name_80(h, mtype, name, fold);
  if (!found) return 0;
  if (!allowed(h, found, creds, mask)) return 17;
  *out = found;
  return 0;
}

int db__obj_resolve_obj_name_cred_80(db_handle_t* h, vob_mtype_t mtype, const char* name,
                                     const void* creds, uint32_t mask, int fold, db_dbid_t* out) {
  db__security_refuse_54(h);
  whole_creds w(h, creds);
  return db__obj_resolve_obj_name_whole_cred_80(h, mtype, name, w.c, mask, fold, out);
}

int db__obj_get_fstat_db_whole_cred_80(db_handle_t* h, db_dbid_t obj, db_dbid_t perm_obj,
                                       const credutl_whole_credentials* creds, uint32_t mask,
                                       void* fstat) {
  db__security_refuse_54(h);
  if (!allowed(h, perm_obj ? perm_obj : obj, creds, mask)) return 17;
  return db__obj_get_fstat_db_80(h, obj, fstat) ? 0 : 2;
}

int db__obj_get_fstat_db_cred_80(db_handle_t* h, db_dbid_t obj, db_dbid_t perm_obj,
                                 const void* creds, uint32_t mask, void* fstat) {
  db__security_refuse_54(h);
  whole_creds w(h, creds);
  return db__obj_get_fstat_db_whole_cred_80(h, obj, perm_obj, w.c, mask, fstat);
}

void db__obj_next_objs_visible_whole_80(db_handle_t* h, vob_mtype_t mtype, db_cursor_t** c, int max,
                                        const credutl_whole_credentials* creds, uint32_t mask,
                                        db_dbid_t* out, int* n) {
  db__security_refuse_54(h);
  // The outer cursor keeps the kind the scan started with.
  if (!*c) {
    *c = db__cursor_create(h, mtype);
    (*c)->w[0] = mtype;
  }
  const vob_mtype_t kind = (vob_mtype_t)(*c)->w[0];
  db__obj_next_objs_80(h, kind, &(*c)->nested, max, out, n);
  if (!(*c)->nested) db__cursor_close(h, c);
  // Only policies and role maps are hidden, and only up to level 2.
  if ((kind != VOB_MTYPE_POLICY && kind != VOB_MTYPE_ROLEMAP) || !db__vob_acl_enforced_80(h, 2))
    return;
  int kept = 0;
  for (int i = 0; i < *n; i++)
    if (allowed(h, out[i], creds, mask)) out[kept++] = out[i];
  *n = kept;
}

void db__obj_next_objs_visible_80(db_handle_t* h, vob_mtype_t mtype, db_cursor_t** c, int max,
                                  const void* creds, uint32_t mask, db_dbid_t* out, int* n) {
  db__security_refuse_54(h);
  whole_creds w(h, creds);
  db__obj_next_objs_visible_whole_80(h, mtype, c, max, w.c, mask, out, n);
}

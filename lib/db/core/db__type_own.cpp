// db__type_own.cpp - the records that type kinds keep beside their type
// record: the generic type operations hand these kinds here, and each is
// passed to its own storage.  A kind whose storage has not landed refuses
// creation as an internal error, has nothing to delete and lists nothing.
#include "db/db_attr.h"
#include "db/db_cursor.h"
#include "db/db_err.h"
#include "db/db_hlink.h"
#include "db/db_kinds.h"
#include "db/db_legacy.h"
#include "db/db_obj.h"
#include "db/db_replica.h"
#include "db/db_sec.h"
#include "db/db_trigger.h"

#define DB__UNIT "lib/db/db__type_own"

void db__type_own_create_obj_80(db_handle_t* h, db_dbid_t type, int32_t mtype) {
  switch (mtype) {
    case VOB_MTYPE_ATTR_TYPE:
      return db__attr_create_obj_80(h, type);
    case VOB_MTYPE_TRIGGER_TYPE:
      return db__trigger_create_obj_80(h, type);
    case VOB_MTYPE_HLINK_TYPE:
      return db__hlink_type_create_obj_80(h, type);
    case VOB_MTYPE_REPLICA_TYPE:
      return db__replica_type_create_obj_80(h, type);
    case VOB_MTYPE_POLICY:
      return db__security_policy_create_obj_80(h, type);
    case VOB_MTYPE_ROLEMAP:
      return db__security_rolemap_create_obj_80(h, type);
    case VOB_MTYPE_ACTIVITY_TYPE:
      return db__actype_create_obj_80(h, type);
    default:
      DB_INTERNAL(h);
  }
}

int db__type_own_delete_obj_80(db_handle_t* h, db_dbid_t type, int32_t mtype) {
  switch (mtype) {
    case VOB_MTYPE_ATTR_TYPE:
      db__attr_delete_obj_80(h, type);
      return 0;
    case VOB_MTYPE_TRIGGER_TYPE:
      db__trigger_delete_obj_80(h, type);
      return 0;
    case VOB_MTYPE_HLINK_TYPE:
      db__hlink_type_delete_obj_80(h, type);
      return 0;
    case VOB_MTYPE_REPLICA_TYPE:
      db__replica_type_delete_obj_80(h, type);
      return 0;
    // An older schema keeps no security records to delete.
    case VOB_MTYPE_POLICY:
      if (h->schema_version == 80) db__security_policy_delete_obj_80(h, type);
      return 0;
    case VOB_MTYPE_ROLEMAP:
      if (h->schema_version == 80) db__security_rolemap_delete_obj_80(h, type);
      return 0;
    case VOB_MTYPE_ACTIVITY_TYPE:
      db__actype_delete_obj_80(h, type);
      return 0;
    default:
      return 0;
  }
}

void db__type_own_next_objs_80(db_handle_t* h, int32_t mtype, db_cursor_t** c, int max,
                               db_dbid_t* out, int* n) {
  *n = 0;
  switch (mtype) {
    case VOB_MTYPE_ATTR_TYPE:
      db__attr_type_next_objs_80(h, mtype, c, max, out, n);
      break;
    case VOB_MTYPE_TRIGGER_TYPE:
      db__trigger_next_objs_80(h, mtype, c, max, out, n);
      break;
    case VOB_MTYPE_HLINK_TYPE:
      db__hlink_type_next_objs_80(h, mtype, c, max, out, n);
      break;
    case VOB_MTYPE_REPLICA_TYPE:
      db__replica_type_next_objs_80(h, mtype, c, max, out, n);
      break;
    case VOB_MTYPE_ACTIVITY_TYPE:
      db__actype_next_objs_80(h, mtype, c, max, out, n);
      break;
    default:
      db__cursor_close(h, c);
      return;
  }
  // The generic type listing finds the kind of a running scan here.
  if (*c) (*c)->w[5] = mtype;
}

void db__type_own_create_obj_54(db_handle_t* h, db_dbid_t t, int32_t m) {
  db__type_own_create_obj_80(h, t, m);
}
int db__type_own_delete_obj_54(db_handle_t* h, db_dbid_t t, int32_t m) {
  return db__type_own_delete_obj_80(h, t, m);
}
void db__type_own_next_objs_54(db_handle_t* h, int32_t m, db_cursor_t** c, int x, db_dbid_t* o,
                               int* n) {
  db__type_own_next_objs_80(h, m, c, x, o, n);
}

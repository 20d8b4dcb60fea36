// db__wkf.cpp - the generic object operations' entry into the change
// method's kinds: creation, deletion and the kind scans by meta-type.
#define DB__UNIT "lib/db/db__wkf"

#include "db/db_kinds.h"
#include "db/db_proc.h"
#include "db__wkf_util.h"

void db__wkf_create_obj_80(db_handle_t* h, db_dbid_t dbid, int32_t mtype) {
  switch (mtype) {
    case VOB_MTYPE_WKF_COMPONENT:
      return db__wkf_component_create_obj_80(h, dbid);
    case VOB_MTYPE_WKF_FOLDER:
      return db__wkf_folder_create_obj_80(h, dbid);
    case VOB_MTYPE_WKF_PROJECT:
      return db__wkf_project_create_obj_80(h, dbid);
    case VOB_MTYPE_WKF_ACTIVITY:
      return db__wkf_activity_create_obj_80(h, dbid);
    case VOB_MTYPE_WKF_STREAM:
      return db__wkf_stream_create_obj_80(h, dbid);
    case VOB_MTYPE_WKF_TIMELINE:
      return db__wkf_timeline_create_obj_80(h, dbid);
    case VOB_MTYPE_WKF_BASELINE:
      return db__wkf_baseline_create_obj_80(h, dbid);
    default:
      DB_INTERNAL(h);
  }
}

int db__wkf_delete_obj_80(db_handle_t* h, db_dbid_t dbid, int32_t mtype) {
  switch (mtype) {
    case VOB_MTYPE_WKF_COMPONENT:
      db__wkf_component_delete_obj_80(h, dbid);
      break;
    case VOB_MTYPE_WKF_FOLDER:
      db__wkf_folder_delete_obj_80(h, dbid);
      break;
    case VOB_MTYPE_WKF_PROJECT:
      db__wkf_project_delete_obj_80(h, dbid);
      break;
    case VOB_MTYPE_WKF_ACTIVITY:
      db__wkf_activity_delete_obj_80(h, dbid);
      break;
    case VOB_MTYPE_WKF_STREAM:
      db__wkf_stream_delete_obj_80(h, dbid);
      break;
    case VOB_MTYPE_WKF_TIMELINE:
      db__wkf_timeline_delete_obj_80(h, dbid);
      break;
    case VOB_MTYPE_WKF_BASELINE:
      return db__checkpoint_delete_obj_80(h, dbid, mtype);
    default:
      DB_INTERNAL(h);
  }
  db__process_delete_var_all_80(h, dbid);  // the object's process variables go with it
  return 0;
}

void db__wkf_next_objs_80(db_handle_t* h, int32_t mtype, DB__LIST_ARGS) {
  switch (mtype) {
    case VOB_MTYPE_WKF_COMPONENT:
      return db__wkf_component_next_objs_80(h, mtype, c, max, out, n);
    case VOB_MTYPE_WKF_FOLDER:
      return db__wkf_folder_next_objs_80(h, mtype, c, max, out, n);
    case VOB_MTYPE_WKF_PROJECT:
      return db__wkf_project_next_objs_80(h, mtype, c, max, out, n);
    case VOB_MTYPE_WKF_ACTIVITY:
      return db__wkf_activity_next_objs_80(h, mtype, c, max, out, n);
    case VOB_MTYPE_WKF_STREAM:
      return db__wkf_stream_next_objs_80(h, mtype, c, max, out, n);
    case VOB_MTYPE_WKF_TIMELINE:
      return db__wkf_timeline_next_objs_80(h, mtype, c, max, out, n);
    case VOB_MTYPE_WKF_BASELINE:
      return db__wkf_baseline_next_objs_80(h, mtype, c, max, out, n);
    default:
      DB_INTERNAL(h);
  }
}

// A schema-54 database has none of these kinds.
void db__wkf_create_obj_54(db_handle_t* h, db_dbid_t, int32_t) {
  DB_SCHEMA_REFUSED(h);
}
int db__wkf_delete_obj_54(db_handle_t* h, db_dbid_t, int32_t) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_next_objs_54(db_handle_t* h, int32_t, db_cursor_t**, int, db_dbid_t*, int*) {
  DB_SCHEMA_REFUSED(h);
}

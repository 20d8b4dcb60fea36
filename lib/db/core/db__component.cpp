// db__component.cpp - components of the change method and their lists of
// initial baselines.
//
// wkf_component_rec image (record type 10018, 16 bytes):
// wkf_component_dbid (18000, unique key) at 0, padding,
// wkf_component_baselines (18001) at 8: the unshared string of 16-byte
// entries {time (64-bit), baseline, 0}.  Owner of component_baseline_set
// (20004).
#define DB__UNIT "lib/db/db__component"

#include "db__wkf_util.h"

void db__wkf_component_create_obj_80(db_handle_t* h, db_dbid_t cmp) {
  db__img r(h);
  r.set(W_CMP_DBID, cmp);
  db_inhibit_scope defer;
  DBR_CREATE(W_REC_COMPONENT, r);
}

void db__wkf_component_delete_obj_80(db_handle_t* h, db_dbid_t cmp) {
  db__img r(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(r, W_CMP_DBID, cmp);
    DBR_DELETE();
  }
  db__str_delete_str_80(h, r.u64(W_CMP_BASELINES));
}

void db__wkf_component_set_baseline_80(db_handle_t* h, db_dbid_t cmp, int count,
                                       const wkf_component_baseline_entry_t* e) {
  // The same 16-byte shape as a change-set entry; the last word is not kept.
  uint64_t id = w_store_entries16(h, e, count, false);
  db__img r(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(r, W_CMP_DBID, cmp);
  }
  uint64_t old = r.u64(W_CMP_BASELINES);
  r.set64(W_CMP_BASELINES, id);
  {
    db_inhibit_scope defer;
    DBR_WRITE(r);
  }
  db__str_delete_str_80(h, old);
}

void db__wkf_component_get_baseline_80(db_handle_t* h, db_dbid_t cmp, int* count,
                                       wkf_component_baseline_entry_t** e) {
  db__img r(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(r, W_CMP_DBID, cmp);
  }
  w_load_entries16(h, r.u64(W_CMP_BASELINES), count, (wkf_cset_entry_t**)e, false);
}

void db__wkf_component_free_baseline_80(wkf_component_baseline_entry_t* e) {
  stg_free(e);
}

void db__wkf_component_next_objs_80(db_handle_t* h, int32_t mtype, DB__LIST_ARGS) {
  if (!*c && mtype != VOB_MTYPE_WKF_COMPONENT) DB_INTERNAL(h);
  db__obj_next_objs_util_80(h, mtype, W_CMP_DBID, 0, c, max, out, n);
}

// db__timeline.cpp - timelines of the change method: a stream's ordered
// baseline list.
//
// wkf_timeline_rec image (record type 10019, 16 bytes): wkf_timeline_dbid
// (19000, unique key) at 0, padding, wkf_timeline_baselines (19001) at 8:
// the unshared string of 16-byte entries.  A member of its stream's
// stream_timeline_set (20008); owner of timeline_baseline_set (20005).
#define DB__UNIT "lib/db/db__timeline"

#include "db__wkf_util.h"

void db__wkf_timeline_create_obj_80(db_handle_t* h, db_dbid_t t) {
  db__img r(h);
  r.set(W_TL_DBID, t);
  db_inhibit_scope defer;
  DBR_CREATE(W_REC_TIMELINE, r);
}

void db__wkf_timeline_delete_obj_80(db_handle_t* h, db_dbid_t t) {
  db__img r(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(r, W_TL_DBID, t);
    DBR_DELETE();
  }
  db__str_delete_str_80(h, r.u64(W_TL_BASELINES));
}

void db__wkf_timeline_set_info_80(db_handle_t* h, db_dbid_t t, const db_dbid_t* stream) {
  db__img r(h);
  db_inhibit_scope defer;
  DBR_LOAD(r, W_TL_DBID, t);
  dbk_addr_t addr = w_addr(h);
  if (stream && *stream && !w_member(h, S_STREAM_TIMELINE))
    w_join(h, addr, W_STR_DBID, *stream, S_STREAM_TIMELINE);
  w_goto(h, addr);
  DBR_WRITE(r);
}

void db__wkf_timeline_get_info_80(db_handle_t* h, db_dbid_t t, db_dbid_t* stream) {
  db_inhibit_scope defer;
  DBR_LOCATE(W_TL_DBID, t);
  w_up(h, S_STREAM_TIMELINE);  // a timeline in no stream fails here
  *stream = w_field(h, W_STR_DBID);
}

void db__wkf_timeline_read_info_80(db_handle_t* h, db_dbid_t t, db_dbid_t* stream) {
  db_inhibit_scope defer;
  DBR_LOCATE(W_TL_DBID, t);
  *stream = 0;
  if (!w_member(h, S_STREAM_TIMELINE)) return;
  w_up(h, S_STREAM_TIMELINE);
  *stream = w_field(h, W_STR_DBID);
}

void db__wkf_timeline_set_baseline_80(db_handle_t* h, db_dbid_t t, int count,
                                      const wkf_cset_entry_t* e) {
  uint64_t id = w_store_entries16(h, e, count, true);
  db__img r(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(r, W_TL_DBID, t);
  }
  uint64_t old = r.u64(W_TL_BASELINES);
  r.set64(W_TL_BASELINES, id);
  {
    db_inhibit_scope defer;
    DBR_WRITE(r);
  }
  db__str_delete_str_80(h, old);
}

void db__wkf_timeline_get_baseline_80(db_handle_t* h, db_dbid_t t, int* count,
                                      wkf_cset_entry_t** e) {
  db__img r(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(r, W_TL_DBID, t);
  }
  w_load_entries16(h, r.u64(W_TL_BASELINES), count, e, true);
}

void db__wkf_timeline_free_baseline_80(wkf_cset_entry_t* e) {
  stg_free(e);
}

void db__wkf_timeline_next_objs_80(db_handle_t* h, int32_t mtype, DB__LIST_ARGS) {
  if (!*c && mtype != VOB_MTYPE_WKF_TIMELINE) DB_INTERNAL(h);
  db__obj_next_objs_util_80(h, mtype, W_TL_DBID, 0, c, max, out, n);
}

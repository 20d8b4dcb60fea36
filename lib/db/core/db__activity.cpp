// db__activity.cpp - the change method's activities: stream membership,
// text, state, change set and change-set counter.
//
// wkf_activity_rec image (record type 10016, 40 bytes):
//   0   4  wkf_activity_dbid (16000, unique key)
//   8   8  wkf_activity_text (16001): string id, 0 none
//   16  4  wkf_activity_cset_count (16002): never lowered
//   24  8  wkf_activity_cset (16003): unshared string of 16-byte entries
//   32  4  wkf_activity_state (16004)
// Offsets 4, 20 and 36 are padding.  A member of its stream's
// stream_activity_set (20006).
#define DB__UNIT "lib/db/db__activity"

#include "db__wkf_util.h"

void db__wkf_activity_create_obj_80(db_handle_t* h, db_dbid_t a) {
  db__img r(h);
  r.set(W_ACT_DBID, a);
  db_inhibit_scope defer;
  DBR_CREATE(W_REC_ACTIVITY, r);
}

void db__wkf_activity_delete_obj_80(db_handle_t* h, db_dbid_t a) {
  db__img r(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(r, W_ACT_DBID, a);
    DBR_DELETE();
  }
  db__str_delete_str_80(h, r.u64(W_ACT_TEXT));
  db__str_delete_str_80(h, r.u64(W_ACT_CSET));
}

void db__wkf_activity_set_info_80(db_handle_t* h, db_dbid_t a, const wkf_activity_info_t* info) {
  if (!info) DB_INTERNAL(h);
  // The new text is stored first: storing moves the kernel's currency.
  uint64_t text = info->text ? db__str_store_ascii_str_80(h, info->text) : 0;
  db__img r(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(r, W_ACT_DBID, a);
    dbk_addr_t addr = w_addr(h);
    if (info->stream) {
      DBR_LOCATE(W_STR_DBID, info->stream);  // a missing stream changes nothing
      w_goto(h, addr);
      if (w_member(h, S_STREAM_ACTIVITY)) w_disconnect(h, S_STREAM_ACTIVITY);
      w_join(h, addr, W_STR_DBID, info->stream, S_STREAM_ACTIVITY);
    }
    w_goto(h, addr);
  }
  uint64_t old = 0;
  bool replaced = false;
  if (info->text) {
    old = r.u64(W_ACT_TEXT);
    r.set64(W_ACT_TEXT, text);
    replaced = true;
  }
  if (info->cset_count) r.set(W_ACT_COUNT, info->cset_count);
  if (info->state) r.set(W_ACT_STATE, info->state);
  {
    db_inhibit_scope defer;
    DBR_WRITE(r);
  }
  if (replaced) db__str_delete_str_80(h, old);
}

namespace {

// The info of an activity; one in no stream fails unless any_stream, and
// then reads stream 0.
void read_info(db_handle_t* h, db_dbid_t a, wkf_activity_info_t* info, bool any_stream) {
  if (!info) DB_INTERNAL(h);
  db__img r(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(r, W_ACT_DBID, a);
    info->stream = 0;
    if (!any_stream || w_member(h, S_STREAM_ACTIVITY)) {
      w_up(h, S_STREAM_ACTIVITY);  // an activity in no stream fails here
      info->stream = w_field(h, W_STR_DBID);
    }
  }
  info->cset_count = r.u32(W_ACT_COUNT);
  info->state = r.u32(W_ACT_STATE);
  info->text = w_text(h, r.u64(W_ACT_TEXT));
}

}  // namespace

void db__wkf_activity_get_info_80(db_handle_t* h, db_dbid_t a, wkf_activity_info_t* info) {
  read_info(h, a, info, false);
}

void db__wkf_activity_read_info_80(db_handle_t* h, db_dbid_t a, wkf_activity_info_t* info) {
  read_info(h, a, info, true);
}

void db__wkf_activity_free_info_80(wkf_activity_info_t* info) {
  if (!info) return;
  stg_free(info->text);
  info->text = nullptr;
}

void db__wkf_activity_access_cset_count_80(db_handle_t* h, db_dbid_t a, int write,
                                           uint32_t* count) {
  if (!count) DB_INTERNAL(h);
  db__img r(h);
  db_inhibit_scope defer;
  DBR_LOAD(r, W_ACT_DBID, a);
  if (!write) {
    *count = r.u32(W_ACT_COUNT);
    return;
  }
  if (*count < r.u32(W_ACT_COUNT)) DB_INTERNAL(h);  // the counter never goes down
  r.set(W_ACT_COUNT, *count);
  DBR_WRITE(r);
}

void db__wkf_activity_set_changeset_80(db_handle_t* h, db_dbid_t a, const wkf_cset_entry_t* e,
                                       int count) {
  uint64_t id = w_store_entries16(h, e, count, true);
  db__img r(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(r, W_ACT_DBID, a);
  }
  uint64_t old = r.u64(W_ACT_CSET);
  r.set64(W_ACT_CSET, id);
  {
    db_inhibit_scope defer;
    DBR_WRITE(r);
  }
  db__str_delete_str_80(h, old);
}

void db__wkf_activity_get_changeset_80(db_handle_t* h, db_dbid_t a, int* count,
                                       wkf_cset_entry_t** e) {
  db__img r(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(r, W_ACT_DBID, a);
  }
  w_load_entries16(h, r.u64(W_ACT_CSET), count, e, true);
}

// The change set and its counter from one load of the record; an activity in
// no stream fails as db__wkf_activity_get_info_80 fails for it.
void db__wkf_activity_get_cset_count_80(db_handle_t* h, db_dbid_t a, int* count,
                                        wkf_cset_entry_t** e, uint32_t* cset_count) {
  db__img r(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(r, W_ACT_DBID, a);
    w_up(h, S_STREAM_ACTIVITY);
  }
  *cset_count = r.u32(W_ACT_COUNT);
  w_load_entries16(h, r.u64(W_ACT_CSET), count, e, true);
}

bool db__wkf_activity_find_cset_count_80(db_handle_t* h, db_dbid_t a, int* count,
                                         wkf_cset_entry_t** e, uint32_t* cset_count) {
  db__img r(h);
  {
    db_inhibit_scope defer;
    if (!a || !w_find(h, W_ACT_DBID, a)) return false;
    DBR_READ(r);
    w_up(h, S_STREAM_ACTIVITY);
  }
  *cset_count = r.u32(W_ACT_COUNT);
  w_load_entries16(h, r.u64(W_ACT_CSET), count, e, true);
  return true;
}

namespace {

// The change set of a loaded activity record into e (room for max
// entries), as w_load_entries16 decodes it: false, nothing written, when it
// does not fit.
bool cset_into(db_handle_t* h, db__img& r, int max, wkf_cset_entry_t* e, int32_t* n) {
  *n = 0;
  const uint64_t id = r.u64(W_ACT_CSET);
  if (!id) return true;
  // Most change sets are a few entries: read into room at hand, and only a
  // longer one again in full.
  uint8_t room[1024];
  char* bytes = nullptr;
  uint32_t len = 0;
  db__str_get_head_80(h, id, sizeof room, room, &len);
  const int got = (int)(len / 16);
  // One with more entries than the caller's room is not read in full.
  if (got > max) return false;
  if (len > sizeof room) db__str_get_str_80(h, id, &bytes, &len);
  const uint8_t* p = bytes ? (const uint8_t*)bytes : room;
  for (int i = 0; i < got; i++) {
    e[i].number = db__get64(p + 16 * i);
    e[i].kind = db__get32(p + 16 * i + 8);
    e[i].obj = db__get32(p + 16 * i + 12);
  }
  db__str_free_str_80(h, &bytes);
  *n = got;
  return true;
}

}  // namespace

void db__wkf_activities_get_cset_counts_80(db_handle_t* h, const db_dbid_t* acts, int n,
                                           int32_t want, int32_t* mtypes, uint32_t* counts,
                                           int32_t* ns, wkf_cset_entry_t* e, int max,
                                           int32_t* done) {
  // The kind reads as stored when the compatibility map leaves it alone.
  const bool plain = want == VOB_MTYPE_WKF_ACTIVITY && db__obj_compat_mtype_on_get(h, want) == want;
  // A stream's activities are mostly made one after another: their records
  // are read first at the step their run lies at.
  db__stride records;
  const int dbid_at = db__fld_off(h, W_ACT_DBID);
  int used = 0;
  for (int i = 0; i < n; i++) {
    const db_dbid_t a = acts[i];
    // Each read names its own activity, as the call for one does: a missing
    // one fails as not found.
    db__err_init_call();
    db__err_input_dbid(a);
    db__img r(h);
    bool found = false;
    {
      db_inhibit_scope defer;
      if (plain && a && DBR_READ_AT_STEP(records, W_REC_ACTIVITY, dbid_at, a, r)) {
        records.found(records.guess_cycle());
        w_up(h, S_STREAM_ACTIVITY);
        found = true;
      } else if (plain && a && w_find(h, W_ACT_DBID, a)) {
        DBR_READ(r);
        records.found(DBR_CUR_ADDR());
        w_up(h, S_STREAM_ACTIVITY);
        found = true;
      }
    }
    int32_t m = want, got = 0;
    uint32_t count = 0;
    if (!found) {
      m = db__obj_compat_mtype_on_get(h, db__obj_get_obj_mtype_80(h, a));
      if (m == want) {
        db_inhibit_scope defer;
        DBR_LOAD(r, W_ACT_DBID, a);
        w_up(h, S_STREAM_ACTIVITY);
        found = true;
      }
    }
    if (found) {
      count = r.u32(W_ACT_COUNT);
      if (!cset_into(h, r, max - used, e + used, &got)) return;
    }
    mtypes[i] = m;
    counts[i] = count;
    ns[i] = got;
    used += got;
    *done = i + 1;
  }
}

void db__wkf_activity_free_changeset_80(wkf_cset_entry_t* e) {
  stg_free(e);
}

void db__wkf_activity_has_changeset_80(db_handle_t* h, db_dbid_t a, int32_t* result) {
  db__img r(h);
  db_inhibit_scope defer;
  DBR_LOAD(r, W_ACT_DBID, a);
  *result = r.u64(W_ACT_CSET) != 0;
}

void db__wkf_activity_is_parent_stream_80(db_handle_t* h, db_dbid_t s, db_dbid_t a,
                                          int32_t* result) {
  db_inhibit_scope defer;
  DBR_LOCATE(W_ACT_DBID, a);
  *result = 0;
  if (!w_member(h, S_STREAM_ACTIVITY)) return;
  w_up(h, S_STREAM_ACTIVITY);
  *result = w_field(h, W_STR_DBID) == s;
}

void db__wkf_activity_get_view_80(db_handle_t* h, db_dbid_t a, db_dbid_t* view) {
  db_inhibit_scope defer;
  *view = 0;
  if (!a || !w_find(h, W_VIEW_ACTIVITY, a)) return;
  *view = w_field(h, W_VIEW_DBID);
}

void db__wkf_activity_get_all_activities_80(db_handle_t* h, DB__LIST_ARGS) {
  w_kind_listing(h, W_ACT_DBID, VOB_MTYPE_WKF_ACTIVITY, 0, c, max, out, n);
}

void db__wkf_activity_next_objs_80(db_handle_t* h, int32_t, DB__LIST_ARGS) {
  db__wkf_activity_get_all_activities_80(h, c, max, out, n);
}

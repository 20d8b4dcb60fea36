// db__dump_view.cpp - records that name views, in pass 1: work table
// entries (0x38, formats 34 and 35) and the views' stream and activity
// associations (0x4d, formats 38 and 39); and the lookup that finds or
// registers the view a record names.
//
// A view is never an object reference in a dump: it is written as its
// identifier text and its two texts, each through the string dump file.
#include <cstring>

#include "db__dump.h"
#include "db/db_msg.h"
#include "db/db_wkf_api.h"
#include "ks/imsg.h"

enum { VIEW_BATCH = 100 };

static void put_view_identity(db__dump_state_t* st, db_dbid_t view) {
  tbs_uuid_t uuid;
  char first[256] = "", second[1024] = "";
  DD_CHECK(st, db_view_get(st->h, view, &uuid, sizeof first, first, sizeof second, second));
  char text[64];
  db__dump_oid_text(&uuid, text, sizeof text);
  db__dump_put_s(st, text);
  db__dump_put_s(st, first);
  db__dump_put_s(st, second);
}

db_dbid_t db__load_find_or_create_view(db__load_state_t* st, const tbs_uuid_t* uuid,
                                       const char* first, const char* second) {
  db_handle_t* h = st->h;
  db_dbid_t view = 0;
  if (DL_CHECK_OK(st, db_view_find(h, uuid, &view), DB_ST_NOTHING) == 0) {
    tbs_uuid_t stored_id;
    char f[256] = "", s[1024] = "";
    DL_CHECK(st, db_view_get(h, view, &stored_id, sizeof f, f, sizeof s, s));
    if (strcmp(f, first) == 0 && strcmp(s, second) == 0) return view;
    // The load goes on; the view is registered again with the record's texts.
    imsg_print(IMSG_WARNING, DB_CAT, 26, f, s, first, second);
  }
  int32_t created = 0;
  DL_CHECK(st, db_view_create(h, uuid, first, second, &view, &created));
  return view;
}

// The three texts of a view identity: the identifier must parse.
static db_dbid_t read_view_identity(db__load_state_t* st, int line) {
  uint64_t ii = DL_S(st), fi = DL_S(st), si = DL_S(st);
  const char* idtext = ii ? db__load_get_str(st, ii) : nullptr;
  tbs_oid_t id;
  if (!idtext || !db__load_parse_oid(idtext, &id)) db__load_decode_error(st, line);
  tbs_uuid_t uuid;
  static_assert(sizeof uuid == sizeof id);
  memcpy(&uuid, &id, sizeof uuid);
  char* first = db__load_dup_str(st, fi);
  char* second = db__load_dup_str(st, si);
  return db__load_find_or_create_view(st, &uuid, first ? first : "", second ? second : "");
}

bool db__dump_work_entries_step(db__dump_state_t* st) {
  long count = 0;
  while (count < VIEW_BATCH) {
    db_dbid_t entries[VIEW_BATCH];
    int32_t n = 0;
    DD_CHECK(st, db_work_next_entries(st->h, 0, 0, 0, &st->view_cursor, VIEW_BATCH, entries, &n));
    if (n < 0 || n > VIEW_BATCH) db__dump_internal(st, __LINE__);
    for (int32_t i = 0; i < n; i++) {
      db_dbid_t task = 0, user = 0, view = 0;
      DD_CHECK(st, db_work_get_entry(st->h, entries[i], &task, &user, &view));
      db__dump_begin(st, DB_REC_WORK_ENTRY);
      db__dump_put_oid(st, task);
      db__dump_put_oid(st, user);
      put_view_identity(st, view);
      db__dump_end(st);
    }
    count += n;
    st->phase_count += n;
    if (st->view_cursor == 0) return true;
  }
  return false;
}

void db__load_work_entry(db__load_state_t* st) {
  db_dbid_t task = DL_O(st);
  db_dbid_t user = DL_O(st);
  db_dbid_t view = read_view_identity(st, __LINE__);
  db_dbid_t entry = 0;
  DL_CHECK(st, db_work_create_entry(st->h, task, user, view, &entry));
}

bool db__dump_view_assocs_step(db__dump_state_t* st) {
  db_handle_t* h = st->h;
  long count = 0;
  while (count < VIEW_BATCH) {
    db_dbid_t views[VIEW_BATCH];
    int32_t n = 0;
    DD_CHECK(st, db_next_views(h, nullptr, nullptr, &st->view_cursor, VIEW_BATCH, views, &n));
    if (n < 0 || n > VIEW_BATCH) db__dump_internal(st, __LINE__);
    for (int32_t i = 0; i < n; i++) {
      db_dbid_t stream = 0, activity = 0;
      DD_CHECK(st, db_wkf_view_get_stream(h, views[i], &stream));
      DD_CHECK(st, db_wkf_view_get_activity(h, views[i], &activity));
      if (!stream && !activity) continue;
      tbs_oid_t so = TBS_OID_NULL, ao = TBS_OID_NULL;
      // A stream whose identity is gone takes the activity with it; an
      // activity lost under a live stream is a fault of the store.
      bool stream_ok = !stream || db_obj_get_oid(h, stream, &so) == 0;
      if (!stream_ok)
        so = TBS_OID_NULL;
      else if (activity)
        DD_CHECK(st, db_obj_get_oid(h, activity, &ao));
      db__dump_begin(st, DB_REC_VIEW_ASSOC);
      put_view_identity(st, views[i]);
      db__dump_put_u(st, &so);
      db__dump_put_u(st, &ao);
      db__dump_end(st);
      count++;
      st->phase_count++;
    }
    if (st->view_cursor == 0) return true;
  }
  return false;
}

void db__load_view_assoc(db__load_state_t* st) {
  db_dbid_t view = read_view_identity(st, __LINE__);
  db_dbid_t stream = DL_O(st);
  db_dbid_t activity = DL_O(st);
  if (stream) DL_CHECK(st, db_wkf_view_set_stream(st->h, view, stream));
  if (activity) DL_CHECK(st, db_wkf_view_set_activity(st->h, view, activity));
}

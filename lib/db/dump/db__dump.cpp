// db__dump.cpp - the dump driver: a state machine of 13 phases that writes
// a whole open database into a dump directory, one bounded step per call.
//
// Objects are written into pass 1 in the order of their creation events,
// each just before its event (or before the first event that names it,
// when that comes first); relations between arbitrary objects go to pass 2
// and are applied on reload once every object exists.  Objects that no
// event brings out are written at the end of the events phase, in
// identifier (creation) order, so a repository built without events loses
// nothing.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "db__dump.h"
#include "db/db_cursor.h"
#include "db/db_misc.h"
#include "db/db_msg.h"
#include "db/db_label.h"
#include "db/db_obj.h"
#include "db/db_proc.h"
#include "db/db_wkf.h"
#include "ks/imsg.h"
#include "ks/pfm.h"
#include "tbs/log.h"

enum { BATCH = 50 };

static const char* const file_names[4] = {"pass1_dump_file", "pass2_dump_file", "pass3_dump_file",
                                          "string_dump_file"};

static void close_state(db__dump_state_t* st) {
  if (st->obj_cursor) (void)db_cursor_close(st->h, &st->obj_cursor);
  if (st->procdef_cursor) (void)db_cursor_close(st->h, &st->procdef_cursor);
  if (st->view_cursor) (void)db_cursor_close(st->h, &st->view_cursor);
  db__cache_free(&st->str_cache);
  for (int i = 0; i < 3; i++) {
    if (st->pass[i] && fclose(st->pass[i]) != 0)
      imsg_print_shared(IMSG_ERROR, "libdb", _tbs_tbs_msg_table_adr(), TBS_MSG_CLOSE,
                        st->path[i].c_str(), strerror(errno));
    st->pass[i] = nullptr;
  }
  strfile_close_and_free(&st->sf);
  if (st->cache_grown) db__misc_bulk_pages(0, 0);
  delete st;
}

// The repository's feature level: the value of the "FeatureLevel"
// attribute on well-known object 1; 1 when the type or the value is missing.
static int32_t read_feature_level(db__dump_state_t* st) {
  db_handle_t* h = st->h;
  db_dbid_t vob = 0, attr = 0;
  if (db_get_wk_obj(h, DB_WK_VOB, &vob) != 0 || !vob) return 1;
  int32_t s = db_get_wk_obj(h, DB_WK_FEATURE_LEVEL, &attr);
  if (s == DB_ST_NOTHING || !attr) {
    if (db_obj_resolve_name(h, VOB_MTYPE_ATTR_TYPE, "FeatureLevel", &attr) != 0 || !attr) return 1;
  } else if (s != 0) {
    db__dump_lib_err(st, s, __LINE__);
  }
  db_attr_value_t v;
  memset(&v, 0, sizeof v);
  s = db_obj_get_attr(h, vob, attr, &v);
  if (s == DB_ST_NOTHING) return 1;
  if (s != 0) db__dump_lib_err(st, s, __LINE__);
  if (v.av_bytes) {
    int32_t id = (int32_t)v.av_bytes;
    (void)db_cursor_close(h, &id);
    return 1;
  }
  return v.av_int;
}

db__dump_state_t* db__dump_open(db_handle_t* h, const char* db_dir, int32_t skip_dos,
                                const char* dump_dir) {
  auto* st = new db__dump_state_t;
  st->h = h;
  db__misc_bulk_pages(1, DB_DUMP_CACHE_PAGES);
  st->cache_grown = 1;
  st->skip_dos = skip_dos;
  int32_t raised = pfm_cleanup_run([&] {
    db_cursor_t* c = nullptr;
    db__dump_release closed{[&] { db__cursor_close(h, &c); }};
    for (;;) {
      int32_t index = 0;
      db_dbid_t obj = 0;
      DD_CHECK(st, db_dl_utl_next_wk_obj(h, &c, &index, &obj));
      if (!c) break;
      st->wk[obj] = index;
    }
    int32_t cur = 0;
    DD_CHECK(st, db_get_schema_version(0, db_dir, &st->schema, &cur));
    st->fl = read_feature_level(st);
    int32_t s = db_get_wk_obj(h, DB_WK_THIS_REPLICA, &st->local_replica);
    if (s == DB_ST_NOTHING)
      st->local_replica = 0;
    else
      DD_CHECK(st, s);
    if (st->schema == 53)
      st->format = DB_DUMP_FMT_34;
    else if (st->schema == 54)
      st->format = DB_DUMP_FMT_35;
    else if (st->schema == 80)
      st->format = st->fl <= 6 ? DB_DUMP_FMT_35 : st->fl == 7 ? DB_DUMP_FMT_38 : DB_DUMP_FMT_39;
    else
      db__dump_internal(st, __LINE__);
    // Before a file is written.
    db__dump_check_old_layout(st);
    for (int i = 0; i < 4; i++) st->path[i] = std::string(dump_dir) + "/" + file_names[i];
    for (int i = 0; i < 3; i++) {
      if (i == 2 && st->format != DB_DUMP_FMT_39) break;
      if (!(st->pass[i] = fopen(st->path[i].c_str(), "w"))) {
        imsg_print_shared(IMSG_ERROR, "libdb", _tbs_tbs_msg_table_adr(), TBS_MSG_OPEN,
                          st->path[i].c_str(), strerror(errno));
        db__err_abort_call();
      }
      st->pass_buf[i] = db__dump_give_buffer(st->pass[i]);
    }
    if (!strfile_start_dump(st->path[3].c_str(), &st->sf)) {
      imsg_print_shared(IMSG_ERROR, "libdb", _tbs_tbs_msg_table_adr(), TBS_MSG_OPEN,
                        st->path[3].c_str(), strerror(errno));
      db__err_abort_call();
    }
    st->cur = st->pass[0];
    db__dump_begin(st, DB_REC_HEADER);
    db__dump_put_w(st, (uint32_t)st->format);
    db__dump_put_w(st, (uint32_t)st->schema);
    db__dump_end(st);
  });
  if (raised) {
    pfm_enable();
    close_state(st);
    pfm_raise(raised);
  }
  return st;
}

int32_t db__dump_which_area(db_handle_t*, db__dump_state_t* st) {
  return st->phase < 12 ? 1 : 2;
}

void db__dump_obj_dispatch(int32_t mtype, db__dump_state_t* st, db_dbid_t obj) {
  if (st->dumped.count(obj)) return;
  db__dump_obj(st, obj);
  db__dump_fstat(st, obj);
  switch (db__dump_fold_mtype(st, mtype)) {
    case VOB_MTYPE_NSDIR_ELEM:
    case VOB_MTYPE_FILE_ELEM:
      db__dump_elem(st, obj);
      break;
    case VOB_MTYPE_NSDIR_VERSION:
    case VOB_MTYPE_DO_VERSION:
    case VOB_MTYPE_VERSION:
      db__dump_version(st, obj, mtype);
      break;
    case VOB_MTYPE_SLINK:
      db__dump_slink(st, obj);
      break;
    case VOB_MTYPE_BRANCH:
      db__dump_branch(st, obj);
      break;
    case VOB_MTYPE_VIEW_DB:
      db__dump_view_db(st, obj);
      break;
    case VOB_MTYPE_ELEM_TYPE:
    case VOB_MTYPE_BRANCH_TYPE:
    case VOB_MTYPE_ATTR_TYPE:
    case VOB_MTYPE_HLINK_TYPE:
    case VOB_MTYPE_TRIGGER_TYPE:
    case VOB_MTYPE_REPLICA_TYPE:
    case VOB_MTYPE_LABEL_TYPE:
    case VOB_MTYPE_ACTIVITY_TYPE:
    case VOB_MTYPE_STATE_TYPE:
      db__dump_type(st, obj, mtype);
      if (mtype == VOB_MTYPE_TRIGGER_TYPE) db__dump_trtype(st, obj);
      if (mtype == VOB_MTYPE_REPLICA_TYPE) db__dump_rptype(st, obj);
      if (mtype == VOB_MTYPE_ACTIVITY_TYPE) db__dump_actype(st, obj);
      break;
    case VOB_MTYPE_POOL:
      db__dump_pool(st, obj);
      break;
    case VOB_MTYPE_REPLICA:
      db__dump_replica(st, obj);
      break;
    case VOB_MTYPE_USER:
      db__dump_user(st, obj);
      break;
    case VOB_MTYPE_DOMAIN:
      db__dump_domain(st, obj);
      break;
    case VOB_MTYPE_POLICY:
      db__dump_policy(st, obj);
      break;
    case VOB_MTYPE_ROLEMAP:
      db__dump_rolemap(st, obj);
      break;
    case VOB_MTYPE_CG_ACTIVITY:
      db__dump_old_activity_in_order(st, obj);
      break;
    case VOB_MTYPE_CHECKPOINT:
      db__dump_checkpoint(st, obj);
      break;
    case VOB_MTYPE_WKF_COMPONENT:
      db__dump_component(st, obj);
      break;
    case VOB_MTYPE_WKF_FOLDER:
      db__dump_folder(st, obj);
      break;
    case VOB_MTYPE_WKF_PROJECT:
      db__dump_project(st, obj);
      break;
    case VOB_MTYPE_WKF_ACTIVITY:
      db__dump_wkf_activity(st, obj);
      break;
    case VOB_MTYPE_WKF_STREAM:
      db__dump_stream(st, obj);
      break;
    case VOB_MTYPE_WKF_TIMELINE:
      db__dump_timeline(st, obj);
      break;
    case VOB_MTYPE_WKF_BASELINE:
      db__dump_baseline(st, obj);
      break;
    default:
      // The object and file-system records are what this dump carries of
      // the other kinds.
      break;
  }
}

void db__dump_need(db__dump_state_t* st, db_dbid_t obj) {
  if (!obj || st->dumped.count(obj)) return;
  int32_t mtype = 0;
  DD_CHECK(st, db_obj_get_mtype(st->h, obj, &mtype));
  db__dump_obj_dispatch(mtype, st, obj);
}

bool db__dump_carried(const db__dump_state_t* st, db_dbid_t obj, int32_t mtype) {
  if (!obj) return true;
  return !(st->skip_dos && (mtype == VOB_MTYPE_DO || st->skipped_hlinks.count(obj)));
}

// Progress text from the catalog, cut to the buffer.
static void progress(char* buf, int32_t n, int index, ...) {
  if (n < 1) return;
  va_list ap;
  va_start(ap, index);
  (void)imsg_vsprintf(buf, (size_t)n, DB_CAT, index, ap);
  va_end(ap);
}

static std::string long_time(int64_t t) {
  time_t tt = (time_t)t;
  struct tm tm;
  char out[64];
  if (!gmtime_r(&tt, &tm) || !strftime(out, sizeof out, "%d-%b-%Y %H:%M:%S", &tm)) return "?";
  return out;
}

// One batch step of an object listing of one metatype: object and
// file-system records.  True when the listing is exhausted.
static bool dump_objs_step(db__dump_state_t* st, int32_t mtype) {
  int written = 0;
  while (written < BATCH) {
    db_dbid_t objs[BATCH];
    int32_t n = 0;
    DD_CHECK(st, db_next_objs(st->h, mtype, &st->obj_cursor, BATCH, objs, &n));
    for (int32_t i = 0; i < n; i++) {
      db__dump_obj(st, objs[i]);
      db__dump_fstat(st, objs[i]);
      if (mtype == VOB_MTYPE_DO) db__dump_do(st, objs[i]);
    }
    written += n;
    st->phase_count += n;
    if (st->obj_cursor == 0) return true;
  }
  return false;
}

static bool dump_events_step(db__dump_state_t* st) {
  int written = 0;
  while (written < BATCH) {
    db_dbid_t ids[BATCH];
    int32_t n = 0;
    if (st->format < DB_DUMP_FMT_38) {
      db_event_legacy_long_info_t ev[BATCH];
      DD_CHECK(st, db_next_events_legacy(st->h, 0, st->event_cursor, BATCH, ev, &n));
      for (int32_t i = 0; i < n; i++) ids[i] = ev[i].event;
    } else {
      db_event_long_info_t ev[BATCH];
      DD_CHECK(st, db_next_events(st->h, 0, st->event_cursor, BATCH, ev, &n));
      for (int32_t i = 0; i < n; i++) ids[i] = ev[i].event;
    }
    if (n == 0) return true;
    for (int32_t i = 0; i < n; i++) {
      st->event_cursor = ids[i];
      db_dbid_t obj = 0, obj2 = 0;
      DD_CHECK(st, db_event_get_obj(st->h, ids[i], &obj, &obj2));
      int32_t mtype = 0;
      if (obj)
        mtype =
            db__obj_compat_mtype_on_get(st->h, DB_SCHEMA(st->h, db__obj_get_obj_mtype, st->h, obj));
      db_event_info_t info;
      memset(&info, 0, sizeof info);
      db__dump_release freed{[&] { db_event_free(st->h, &info); }};
      DD_CHECK(st, db_event_get_info(st->h, ids[i], &info));
      // Only the skip of derived objects leaves an object out.
      int32_t mtype2 = 0;
      if (obj2 && st->skip_dos) DD_CHECK(st, db_obj_get_mtype(st->h, obj2, &mtype2));
      if (!db__dump_carried(st, obj, mtype) || !db__dump_carried(st, obj2, mtype2)) continue;
      // The load creates every object an event names before the event: its
      // creation event brings an object out, else the first event naming
      // it (one that has none would otherwise come after its events).
      db__dump_need(st, obj);
      db__dump_need(st, obj2);
      db_dbid_t ref = info.ei_ref_obj;
      if (ref && !st->dumped.count(ref)) {
        int32_t rm = 0;
        int32_t s = db_obj_get_mtype(st->h, ref, &rm);
        // A related object that is gone is written as none.
        if (s != DB_ST_NOT_FOUND) {
          DD_CHECK(st, s);
          if (db__dump_carried(st, ref, rm)) db__dump_need(st, ref);
        }
      }
      // The current record carries what this read gave; the older one is
      // read through its own entry point.
      db__dump_event(st, ids[i], obj, obj2, st->format >= DB_DUMP_FMT_38 ? &info : nullptr);
      written++;
      st->phase_count++;
    }
  }
  return false;
}

bool db__dump_listable(int32_t schema, int32_t mtype) {
  switch (mtype) {
    case VOB_MTYPE_VIEW_ABO:
    case VOB_MTYPE_VIEW_DO:
    case VOB_MTYPE_VIEW_ABO_NLC:
    case VOB_MTYPE_NSHAREABLE_DO:
      return false;
    default:
      if (mtype >= VOB_MTYPE_WKF_COMPONENT && mtype <= VOB_MTYPE_WKF_LEGACY_OBJ)
        return schema >= 80;
      return mtype >= 1 && mtype <= VOB_MTYPE_MAX;
  }
}

// Whether the per-kind listings of the orphan walk name an object of this
// kind.  Derived-object versions are listed too: one without a creation
// event would otherwise be lost.
static bool orphan_kind(const db__dump_state_t* st, int32_t m) {
  // On schema 80 the older activity and checkpoint kinds list the method
  // objects, which are listed under their own kinds too.
  if ((m == VOB_MTYPE_CG_ACTIVITY || m == VOB_MTYPE_CHECKPOINT) && st->schema >= 80) return false;
  return m != 0 && m != VOB_MTYPE_DO && m != VOB_MTYPE_HLINK && m != VOB_MTYPE_VIEW_PVT &&
         db__dump_listable(st->schema, m);
}

// One walk of the object records in file order gives every object's
// identifier, stored kind and place, instead of one walk per kind or a walk
// of the identifier index; a window of them per call.
static void list_orphans(db__dump_state_t* st) {
  enum { KEYS = 1024 };
  if (!st->places_walked) {
    std::vector<std::pair<db_dbid_t, vob_mtype_t>> none;
    db__dump_held_entries keep(st);
    // The identifiers too: the records of an object name many objects not
    // yet written (a directory's entries, a branch's latest version).
    db__dump_reserve_walk(st, true);
    db__obj_dbids_of_mtypes_80(st->h, nullptr, &none, &st->oid_of, &st->places);
    st->places_walked = 1;
  }
  // The stored kinds, as the per-kind listings see them, are read in the
  // same walk; the writer folds them for older levels as the entry point
  // would.
  const size_t end = std::min(st->places.size(), st->place_pos + KEYS);
  for (; st->place_pos < end; st->place_pos++) {
    const db__obj_place_t& p = st->places[st->place_pos];
    db_dbid_t d = p.dbid;
    if (!d || st->dumped.count(d)) continue;
    int32_t m = p.mtype;
    // The repository object is listed once, as the first of its kind.
    if (m == VOB_MTYPE_VOB && st->vob_listed++) continue;
    if (orphan_kind(st, m)) {
      st->orphans.push_back(d);
      st->orphan_mtypes.push_back(m);
      st->orphan_addrs.push_back(p.addr);
    }
  }
  if (st->place_pos >= st->places.size()) {
    st->orphans_listed = 1;
    st->places.clear();
    st->places.shrink_to_fit();
  }
}

// The objects no creation event brought out, in identifier order: one walk
// of the object records, written a window at a time as it is listed, so the
// records the listing read are still in the page cache when their objects
// are written.
static bool dump_orphans_step(db__dump_state_t* st) {
  bool listed_now = false;
  for (int k = 0; k < BATCH;) {
    if (st->orphan_pos >= st->orphans.size()) {
      if (st->orphans_listed) return true;
      if (listed_now) return false;
      st->orphans.clear();
      st->orphan_mtypes.clear();
      st->orphan_addrs.clear();
      st->orphan_pos = 0;
      list_orphans(st);
      listed_now = true;
      continue;
    }
    size_t at = st->orphan_pos++;
    st->listed_obj = st->orphans[at];
    st->listed_addr = st->orphan_addrs[at];
    // The kind the listing read, as the entry point would give it.
    db__dump_obj_dispatch(db__obj_compat_mtype_on_get(st->h, st->orphan_mtypes[at]), st,
                          st->orphans[at]);
    k++;
  }
  return false;
}

bool db__dump_listed(const std::vector<db_dbid_t>& sorted, db_dbid_t obj) {
  return std::binary_search(sorted.begin(), sorted.end(), obj);
}

// One batch of the walks of the process-variable, label and task keys; true
// once all are over and their listings sorted.
static bool list_presence_step(db__dump_state_t* st) {
  enum { KEYS = 4096 };
  db_handle_t* h = st->h;
  db_dbid_t ids[KEYS];
  int n = 0;
  if (!st->var_walk.done) {
    DB_SCHEMA(h, db__process_next_var_owners, h, &st->var_walk, KEYS, ids, &n);
    st->var_owners.insert(st->var_owners.end(), ids, ids + n);
  }
  if (!st->label_walk.done) {
    DB_SCHEMA(h, db__label_next_labeled_vers, h, &st->label_walk, KEYS, ids, &n);
    st->labeled_vers.insert(st->labeled_vers.end(), ids, ids + n);
  }
  // Only the method's records (formats 38 and 39) name tasks.
  if (st->format < DB_DUMP_FMT_38) st->task_walk.done = 1;
  if (!st->task_walk.done) {
    db__task_next_task_objs_80(h, &st->task_walk, KEYS, ids, &n);
    st->task_objs.insert(st->task_objs.end(), ids, ids + n);
  }
  if (!st->var_walk.done || !st->label_walk.done || !st->task_walk.done) return false;
  for (auto* v : {&st->var_owners, &st->labeled_vers, &st->task_objs}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
    v->shrink_to_fit();
  }
  st->presence_listed = 1;
  return true;
}

static void next_phase(db__dump_state_t* st, int32_t phase) {
  st->phase = phase;
  st->phase_count = 0;
}

void db__dump_more(db_handle_t*, db__dump_state_t* st, int32_t n, char* buf, int32_t* area_change,
                   int32_t* done) {
  if (n >= 1) buf[0] = 0;
  st->fstat_obj = 0;
  *area_change = 0;
  *done = 0;
  if (st->stopped) db__dump_stopped_step("dump");
  st->stopped = 1;
  switch (st->phase) {
    case 1:
      if (!st->presence_listed && !list_presence_step(st)) break;
      db__dump_seq_state(st);
      if (st->local_replica) {
        db__dump_obj(st, st->local_replica);
        db__dump_wk_obj(st, DB_WK_THIS_REPLICA, st->local_replica);
        // Written here, the local replica is skipped by the object dispatch.
        db__dump_replica(st, st->local_replica);
      }
      next_phase(st, 2);
      [[fallthrough]];
    case 2:
      if (dump_objs_step(st, VOB_MTYPE_HLINK)) {
        progress(buf, n, 52, st->phase_count);
        next_phase(st, 3);
      } else if (st->phase_count % 2000 == 0) {
        progress(buf, n, 51, st->phase_count);
      }
      break;
    case 3:
      if (db__dump_arrows_step(st)) {
        if (st->phase_count > 0) progress(buf, n, 10, st->phase_count);
        next_phase(st, 4);
      } else if (st->phase_count % 2000 == 0) {
        progress(buf, n, 9, st->phase_count);
      }
      break;
    case 4:
      if (st->skip_dos || dump_objs_step(st, VOB_MTYPE_DO)) {
        if (!st->skip_dos) progress(buf, n, 37, st->phase_count);
        next_phase(st, 5);
      } else if (st->phase_count % 2000 == 0) {
        progress(buf, n, 36, st->phase_count);
      }
      break;
    case 5:
      if (db__dump_oplog_step(st)) {
        if (st->phase_count > 0) progress(buf, n, 46, st->phase_count);
        next_phase(st, 6);
      } else if (st->phase_count % 2000 == 0) {
        progress(buf, n, 45, st->phase_count, long_time(st->last_time).c_str());
      }
      break;
    case 6:
      if (st->event_cursor != (db_dbid_t)-1) {
        if (!dump_events_step(st)) {
          if (st->phase_count % 1000 == 0)
            progress(buf, n, 7, st->phase_count, long_time(st->last_time).c_str());
          break;
        }
        st->event_cursor = (db_dbid_t)-1;
        progress(buf, n, 8, st->phase_count);
        break;
      }
      if (!dump_orphans_step(st)) break;
      db__dump_old_activity_flush(st);
      db__dump_wk_objs(st);
      if (st->format >= DB_DUMP_FMT_38) {
        db__dump_vob_info(st);
        db__dump_pvob_info(st);
      }
      next_phase(st, 7);
      break;
    case 7: {
      long locks = db__dump_obj_locks(st);
      db__dump_area_lock(st, 1);
      if (locks > 0) progress(buf, n, 29, locks);
      next_phase(st, st->format < DB_DUMP_FMT_38 ? 8 : 9);
      break;
    }
    case 8:
      if (db__dump_work_entries_step(st)) {
        if (st->phase_count) progress(buf, n, 54, st->phase_count);
        next_phase(st, 10);
      } else if (st->phase_count % 1000 == 0) {
        progress(buf, n, 53, st->phase_count);
      }
      break;
    case 9:
      if (db__dump_view_assocs_step(st)) {
        if (st->phase_count) progress(buf, n, 94, st->phase_count);
        next_phase(st, 10);
      } else if (st->phase_count % 1000 == 0) {
        progress(buf, n, 93, st->phase_count);
      }
      break;
    case 10:
      if (db__dump_role_maps_step(st)) {
        if (st->phase_count) progress(buf, n, 56, st->phase_count);
        next_phase(st, 11);
      } else if (st->phase_count % 1000 == 0) {
        progress(buf, n, 55, st->phase_count);
      }
      break;
    case 11:
      if (!db__dump_procdefs_step(st)) {
        if (st->phase_count % 1000 == 0) progress(buf, n, 57, st->phase_count);
        break;
      }
      if (st->phase_count > 0) progress(buf, n, 58, st->phase_count);
      *area_change = 1;
      db__dump_forget_oids(st);
      next_phase(st, 12);
      break;
    case 12:
      if (!st->skip_dos && !st->lc_done) {
        if (!db__dump_link_counts_step(st)) {
          if (st->phase_count % 3000 == 0) progress(buf, n, 11, st->phase_count);
          break;
        }
        st->lc_done = 1;
        if (st->phase_count > 0) progress(buf, n, 12, st->phase_count);
      }
      if (!st->skip_dos) db__dump_area_lock(st, 2);
      for (int i = 0; i < 3; i++) {
        if (!st->pass[i]) continue;
        db__dump_begin(st, DB_REC_END, i + 1);
        db__dump_end(st);
        if (fflush(st->pass[i]) != 0) db__dump_write_failed(st, file_names[i]);
      }
      // The texts too: a failed write of their last buffer is a failed dump.
      if (fflush(st->sf->f) != 0) db__dump_write_failed(st, file_names[3]);
      next_phase(st, 13);
      break;
    case 13:
      break;
    default:
      db__dump_internal(st, __LINE__);
  }
  st->stopped = 0;
  *done = st->phase == 13;
}

void db__dump_close(db_handle_t*, db__dump_state_t** st) {
  if (!st || !*st) return;
  pfm_inhibit();
  close_state(*st);
  *st = nullptr;
  pfm_enable();
}

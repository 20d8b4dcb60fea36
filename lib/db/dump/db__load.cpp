// db__load.cpp - the load driver: reads a dump directory into a new, empty
// database in bounded steps.  Pass 1 recreates the objects in creation
// order with their events, pass 2 applies the relations between objects,
// pass 3 the role map associations.  Writes run inside bulk transactions
// that are committed and begun again every 800 (pass 1) or 1,600 records, so
// memory stays flat and each commit's pages stay far below the load's cache;
// a failed step leaves the open one to be abandoned by the close.
#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <cinttypes>
#include <cstring>
#include <csignal>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include "db__dump.h"
#include "db/db_misc.h"
#include "db/db_msg.h"
#include "ks/imsg.h"
#include "ks/pfm.h"
#include "tbs/log.h"

static const char* const file_names[4] = {"pass1_dump_file", "pass2_dump_file", "pass3_dump_file",
                                          "string_dump_file"};

static void open_failed(const std::string& path) {
  imsg_print_shared(IMSG_ERROR, "libdb", _tbs_tbs_msg_table_adr(), TBS_MSG_OPEN, path.c_str(),
                    strerror(errno));
}

// The dump header "[ 1 FORMAT SCHEMA ]" of the current file.
static void read_file_header(db__load_state_t* st) {
  int32_t kind = 0;
  if (!db__load_read_header(st, &kind) || kind != DB_REC_HEADER)
    db__load_decode_error(st, __LINE__);
  st->format = (int32_t)DL_W(st);
  st->dump_schema = (int32_t)DL_W(st);
  db__load_read_end(st);
}

// The schema of the header "[ 1 FORMAT SCHEMA": 0 when the file is
// missing (reported) or does not start with such a header (silently).
int32_t db__load_get_schema_version(const char* dump_dir) {
  std::string path = std::string(dump_dir) + "/" + file_names[0];
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    open_failed(path);
    return 0;
  }
  char head[128];
  size_t n = fread(head, 1, sizeof head - 1, f);
  fclose(f);
  head[n] = 0;
  const char* p = head;
  uint32_t v[3];
  auto ws = [&] {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
  };
  ws();
  if (*p++ != '[') return 0;
  for (uint32_t& x : v) {
    ws();
    int digits = 0;
    x = 0;
    for (; isxdigit((unsigned char)*p); p++) {
      if (++digits > 8) return 0;
      x = x << 4 | (uint32_t)(isdigit((unsigned char)*p) ? *p - '0'
                                                         : (tolower((unsigned char)*p) - 'a' + 10));
    }
    if (!digits) return 0;
  }
  return v[0] == DB_REC_HEADER ? (int32_t)v[2] : 0;
}

static void close_state(db_handle_t* h, db__load_state_t* st) {
  // Release goes on whatever fails: files, caches and tables are freed.
  if (st->open_area) {
    st->open_area = 0;
    if (db_abort_trans(h) != 0) {
      imsg_print(IMSG_ERROR, DB_CAT, 33, 1, DB_LOAD_UNIT, __LINE__);
      imsg_print(IMSG_ERROR, DB_CAT, 34, st->recno, db__load_file_name(st));
    }
  }
  // Forced writes come back on, whatever ended the marks.
  db__trans_bulk_release(h);
  for (int i = 0; i < 3; i++) {
    if (st->pass[i] && fclose(st->pass[i]) != 0)
      imsg_print_shared(IMSG_ERROR, "libdb", _tbs_tbs_msg_table_adr(), TBS_MSG_CLOSE,
                        st->path[i].c_str(), strerror(errno));
    st->pass[i] = nullptr;
  }
  strfile_close_and_free(&st->sf);
  db__cache_free(&st->str_cache);
  if (st->cache_grown) db__misc_bulk_pages(0, 0);
  delete st;
}

static void set_current(db__load_state_t* st, int pass) {
  st->cur_pass = pass;
  st->cur = st->pass[pass];
  st->recno = 0;
}

db__load_state_t* db__load_open(db_handle_t* h, const char* dump_dir, int32_t target_schema,
                                int32_t* dump_schema) {
  auto* st = new db__load_state_t;
  st->h = h;
  db__misc_bulk_pages(1, DB_DUMP_CACHE_PAGES);
  st->cache_grown = 1;
  st->target_schema = target_schema;
  st->text.resize(16384);
  st->obj_types_in_db = getenv("TVANE_LOADER_OBJ_TYPE_IN_MEMORY") == nullptr;
  int32_t raised = pfm_cleanup_run([&] {
    for (int i = 0; i < 4; i++) st->path[i] = std::string(dump_dir) + "/" + file_names[i];
    for (int i = 0; i < 2; i++) {
      struct stat sb;
      if (stat(st->path[i].c_str(), &sb) != 0) {
        imsg_print_shared(IMSG_ERROR, "libdb", _tbs_tbs_msg_table_adr(), TBS_MSG_STAT,
                          st->path[i].c_str(), strerror(errno));
        db__err_abort_call();
      }
      st->size[i] = (uint64_t)sb.st_size;
      if (!(st->pass[i] = fopen(st->path[i].c_str(), i == 0 ? "rb" : "r"))) {
        open_failed(st->path[i]);
        db__err_abort_call();
      }
      st->pass_buf[i] = db__dump_give_buffer(st->pass[i]);
    }
    if (!strfile_start_load(st->path[3].c_str(), &st->sf)) {
      open_failed(st->path[3]);
      db__err_abort_call();
    }
    set_current(st, 0);
    read_file_header(st);
    if (st->format != DB_DUMP_FMT_34 && st->format != DB_DUMP_FMT_35 &&
        st->format != DB_DUMP_FMT_38 && st->format != DB_DUMP_FMT_39) {
      imsg_print(IMSG_ERROR, DB_CAT, 16, (long)st->format);
      db__err_abort_call();
    }
    if (st->format > DB_DUMP_FMT_35 && target_schema < 80) {
      imsg_print(IMSG_ERROR, DB_CAT, 88, target_schema, st->format);
      db__err_abort_call();
    }
    *dump_schema = st->dump_schema;
    if (st->format == DB_DUMP_FMT_39) {
      struct stat sb;
      if (stat(st->path[2].c_str(), &sb) != 0) {
        imsg_print_shared(IMSG_ERROR, "libdb", _tbs_tbs_msg_table_adr(), TBS_MSG_STAT,
                          st->path[2].c_str(), strerror(errno));
        db__err_abort_call();
      }
      st->size[2] = (uint64_t)sb.st_size;
      if (!(st->pass[2] = fopen(st->path[2].c_str(), "r"))) {
        open_failed(st->path[2]);
        db__err_abort_call();
      }
      st->pass_buf[2] = db__dump_give_buffer(st->pass[2]);
    }
  });
  if (raised) {
    pfm_enable();
    close_state(h, st);
    pfm_raise(raised);
  }
  return st;
}

// Back to the start of a pass file, as the current file.
static void rewind_pass(db__load_state_t* st, int pass) {
  if (fseeko(st->pass[pass], 0, SEEK_SET) != 0) {
    imsg_print_shared(IMSG_ERROR, "libdb", _tbs_tbs_msg_table_adr(), TBS_MSG_STAT,
                      st->path[pass].c_str(), strerror(errno));
    db__err_abort_call();
  }
  set_current(st, pass);
  st->events_loaded = 0;
}

static void start_trans(db__load_state_t* st, int32_t area) {
  DL_CHECK(st, db__trans_bulk_mark(st->h, area));
  st->open_area = area;
}

// Only the load's last end is durable (db__trans_bulk_unmark).
static void end_trans(db__load_state_t* st, int32_t durable = 0) {
  if (!st->open_area) return;
  st->open_area = 0;
  DL_CHECK(st, db__trans_bulk_unmark(st->h, durable));
}

static void progress(db__load_state_t* st, char* buf, int32_t n, int index, ...) {
  char text[512];
  va_list ap;
  va_start(ap, index);
  (void)imsg_vsprintf(text, sizeof text, DB_CAT, index, ap);
  va_end(ap);
  db__load_progress(st, text, n, buf);
}

void db__load_progress(db__load_state_t* st, const char* text, int32_t n, char* buf) {
  off_t pos = ftello(st->cur);
  if (pos < 0) pos = 0;
  double pct = st->bytes_total
                   ? ((double)pos + (double)st->bytes_done) * 100.0 / (double)st->bytes_total
                   : 100.0;
  if (n >= 1) (void)imsg_sprintf(buf, (size_t)n, DB_CAT, 97, text, pct);
}

static void final_text(char* buf, int32_t n, int index, long count) {
  if (n >= 1) (void)imsg_sprintf(buf, (size_t)n, DB_CAT, index, count);
}

static std::string long_time(int64_t t) {
  time_t tt = (time_t)t;
  struct tm tm;
  char out[64];
  if (!gmtime_r(&tt, &tm) || !strftime(out, sizeof out, "%d-%b-%Y %H:%M:%S", &tm)) return "?";
  return out;
}

// An area lock: the bulk write moves to the record's area, which is then
// locked persistently.
static void load_area_lock(db__load_state_t* st) {
  uint32_t area = DL_W(st);
  if (area != 1 && area != 2) db__load_decode_error(st, __LINE__);
  if ((int32_t)area != st->open_area) {
    end_trans(st);
    start_trans(st, (int32_t)area);
  }
  DL_CHECK(st, db_area_lock(st->h));
}

// Applies one record of the current pass; the kind's reader reads its
// fields, the caller the record end.
static void dispatch(db__load_state_t* st, int pass, int32_t kind, int64_t* event_time) {
  if (kind != DB_REC_VERSION && kind != DB_REC_BRANCH) db__load_make_held(st);
  if (kind == DB_REC_END) return;
  if (pass == 1) {
    switch (kind) {
      case DB_REC_EVENT_LEGACY:
        *event_time = db__load_event(st, 1);
        return;
      case DB_REC_EVENT:
        *event_time = db__load_event(st, 0);
        return;
      case DB_REC_OBJ:
        db__load_obj(st);
        return;
      case DB_REC_FSTAT:
        db__load_fstat(st);
        return;
      case DB_REC_BRANCH:
        db__load_branch(st);
        return;
      case DB_REC_VERSION:
        db__load_version(st);
        return;
      case DB_REC_CKOUT:
        db__load_ckout(st);
        return;
      case DB_REC_SLINK:
        db__load_slink(st);
        return;
      case DB_REC_WK_OBJ:
        db__load_wk_obj(st);
        return;
      case DB_REC_DB_HEADER:
        db__load_seq_state(st);
        return;
      case DB_REC_TYPE:
        db__load_type(st);
        return;
      case DB_REC_VIEW_DB:
        db__load_view_db(st);
        return;
      case DB_REC_POOL:
        db__load_pool(st);
        return;
      case DB_REC_CR:
        db__load_cr(st);
        return;
      case DB_REC_DOMAIN:
        db__load_domain(st);
        return;
      case DB_REC_USER:
        db__load_user(st);
        return;
      case DB_REC_OBJ_LOCK:
        db__load_obj_lock(st);
        return;
      case DB_REC_AREA_LOCK:
        load_area_lock(st);
        return;
      case DB_REC_WORK_ENTRY:
        db__load_work_entry(st);
        return;
      case DB_REC_VIEW_ASSOC:
        db__load_view_assoc(st);
        return;
      case DB_REC_HLINK_TYPE:
        db__load_hlink_type(st);
        return;
      case DB_REC_ATTR_TYPE:
        db__load_attr_type(st);
        return;
      case DB_REC_ATTR_ENUM:
        db__load_attr_enum(st);
        return;
      case DB_REC_ATTR_BOUNDS:
        db__load_attr_bounds(st);
        return;
      case DB_REC_POLICY:
        db__load_policy(st);
        return;
      case DB_REC_PROCDEF:
        db__load_procdef(st);
        return;
      case DB_REC_PROCVAR:
        db__load_procvar(st);
        return;
      case DB_REC_VOB_INFO:
        db__load_vob_info(st);
        return;
      default:
        break;
    }
  } else if (pass == 2) {
    switch (kind) {
      case DB_REC_DIRENT:
        db__load_dir_entry(st);
        return;
      case DB_REC_LABEL:
        db__load_label(st);
        return;
      case DB_REC_OBJ_TYPE:
        db__load_obj_type(st);
        return;
      case DB_REC_ELEM_INFO:
        db__load_elem_info(st);
        return;
      case DB_REC_NEXT_VER_NUM:
        db__load_next_ver_num(st);
        return;
      case DB_REC_OBJ_MASTER:
        db__load_obj_master(st);
        return;
      case DB_REC_OPLOG:
        db__load_oplog_entry(st);
        return;
      case DB_REC_SUPERTYPES:
        db__load_type_list(st, kind);
        return;
      case DB_REC_TYPE_ATTR_TYPES:
        db__load_type_list(st, kind);
        return;
      case DB_REC_ATTR_VALUE:
        db__load_attr_value(st);
        return;
      case DB_REC_ARROW:
        db__load_arrow(st);
        return;
      case DB_REC_TRTYPE_LEGACY:
      case DB_REC_TRTYPE:
        db__load_trtype(st, kind);
        return;
      case DB_REC_OBJ_TRTYPE:
        db__load_obj_trtype(st);
        return;
      case DB_REC_RPTYPE:
        db__load_rptype(st);
        return;
      case DB_REC_REPLICA:
        db__load_replica(st);
        return;
      case DB_REC_EXPORT_ROW:
        db__load_export_row(st);
        return;
      case DB_REC_DO:
        db__load_do(st);
        return;
      case DB_REC_USER:
        db__load_user(st);
        return;
      case DB_REC_ROLE_MAP:
        db__load_role_map(st);
        return;
      case DB_REC_ROLEMAP:
        db__load_rolemap(st);
        return;
      case DB_REC_ACTYPE:
        db__load_actype(st);
        return;
      case DB_REC_PVOB_INFO:
        db__load_pvob_info(st);
        return;
      case DB_REC_OLD_ACTIVITY:
        db__load_old_activity(st);
        return;
      case DB_REC_CHECKPOINT:
        db__load_checkpoint(st);
        return;
      case DB_REC_FOLDER:
        db__load_folder(st);
        return;
      case DB_REC_PROJECT:
        db__load_project(st);
        return;
      case DB_REC_STREAM:
        db__load_stream(st);
        return;
      case DB_REC_COMPONENT:
        db__load_component(st);
        return;
      case DB_REC_WKF_ACTIVITY:
        db__load_wkf_activity(st);
        return;
      case DB_REC_TIMELINE:
        db__load_timeline(st);
        return;
      case DB_REC_BASELINE:
        db__load_baseline(st);
        return;
      case DB_REC_OBJ_TASK:
        db__load_obj_tasks(st);
        return;
      case DB_REC_DO_LC_CREATE:
      case DB_REC_DO_LC_UPDATE:
        // Link counts are area-2 data: the bulk write moves there.
        if (st->open_area != 2) {
          end_trans(st);
          start_trans(st, 2);
        }
        if (kind == DB_REC_DO_LC_CREATE)
          db__load_do_lc_create(st);
        else
          db__load_do_lc_update(st);
        return;
      default:
        break;
    }
  } else if (pass == 3) {
    if (kind == DB_REC_OBJ_ROLEMAP) return db__load_obj_rolemap(st);
  }
  db__load_bad_kind(st, kind);
}

#ifdef TOLVANE_FAULT_POINTS
// Kills the process once it has applied its N-th dump record (counted over
// all its loads) when TVANE_FAULT_POINT is "load.record#N": the kill tests
// of the reload.
static void record_fault_point() {
  static long at = -1, seen = 0;
  if (at < 0) {
    const char* want = getenv("TVANE_FAULT_POINT");
    at = want && strncmp(want, "load.record#", 12) == 0 ? strtol(want + 12, nullptr, 10) : 0;
  }
  if (at > 0 && ++seen == at) {
    fflush(stdout);
    fflush(stderr);
    kill(getpid(), SIGKILL);
  }
}
#else
static void record_fault_point() {}
#endif

// One step of a pass; true when the pass is finished.  Each restart's
// commit writes every page its records changed, and their index entries
// land all over the key file: a restart every few thousand records writes
// such a page about half as often as one every few hundred.
static bool load_pass(db__load_state_t* st, int pass, int32_t n, char* buf) {
  const long restart = pass == 1 ? 3200 : 6400;
  for (;;) {
    int32_t kind = 0;
    if (!db__load_read_header(st, &kind)) {
      if (st->last_kind != DB_REC_END) {
        imsg_print(IMSG_ERROR, DB_CAT, 18, db__load_file_name(st));
        db__err_abort_call();
      }
      if (pass == 1)
        final_text(buf, n, 21, st->events_loaded);
      else if (st->records_done)
        final_text(buf, n, pass == 2 ? 23 : 92, st->records_done);
      return true;
    }
    if (st->last_kind == DB_REC_END) {
      imsg_print(IMSG_ERROR, DB_CAT, 17, db__load_file_name(st), st->recno);
      db__err_abort_call();
    }
    int64_t event_time = 0;
    dispatch(st, pass, kind, &event_time);
    db__load_read_end(st);
    record_fault_point();
    st->records_done++;
    st->last_kind = kind;
    if (st->records_done % restart == 0 && st->open_area) {
      int32_t area = st->open_area;
      end_trans(st);
      start_trans(st, area);
    }
    if (pass == 1) {
      if (kind == DB_REC_EVENT || kind == DB_REC_EVENT_LEGACY) {
        if (++st->events_loaded % 3000 == 0) {
          progress(st, buf, n, 20, st->events_loaded, long_time(event_time).c_str());
          return false;
        }
      } else if (st->events_loaded == 0 && st->records_done % 5000 == 0) {
        progress(st, buf, n, 38, st->records_done);
        return false;
      }
    } else if (st->records_done % 5000 == 0) {
      progress(st, buf, n, pass == 2 ? 22 : 91, st->records_done);
      return false;
    }
  }
}

void db__load_more(db_handle_t*, db__load_state_t* st, int32_t n, char* buf, int32_t* done) {
  if (n >= 1) buf[0] = 0;
  *done = 0;
  if (st->stopped) db__dump_stopped_step("load");
  st->stopped = 1;
  switch (st->phase) {
    case 1:
      start_trans(st, 1);
      st->events_loaded = st->records_done = st->last_kind = 0;
      st->obj_types_found = st->crs = st->crs_delta = 0;
      st->bytes_total = st->size[0] + st->size[1] + st->size[2];
      if (st->format < DB_DUMP_FMT_38 && st->target_schema >= 80) {
        st->legacy = 1;
        st->phase = 2;
      } else {
        st->phase = 5;
      }
      break;
    case 2: {
      int32_t pre = 0;
      db__load_pvob_prepass(st, n, buf, &pre);
      rewind_pass(st, 0);
      if (st->pvob || st->older_activities) {
        st->bytes_total = st->size[0] + 2 * st->size[1] + st->size[2];
        st->phase = 3;
      } else {
        read_file_header(st);
        st->phase = 5;
      }
      break;
    }
    case 3: {
      int32_t pre = 0;
      db__load_wk_prepass(st, n, buf, &pre);
      rewind_pass(st, 0);
      set_current(st, 1);
      st->phase = 4;
      break;
    }
    case 4: {
      int32_t pre = 0;
      db__load_obj_type_prepass(st, n, buf, &pre);
      if (pre) {
        rewind_pass(st, 1);
        st->bytes_done += st->size[1];
        set_current(st, 0);
        read_file_header(st);
        st->phase = 5;
      }
      break;
    }
    case 5:
      if (load_pass(st, 1, n, buf)) {
        set_current(st, 1);
        st->bytes_done += st->size[0];
        st->records_done = st->last_kind = 0;
        st->phase = 6;
      }
      break;
    case 6:
      // Relations are area-1 data, whatever area pass 1 ended on.
      if (st->open_area != 1) {
        end_trans(st);
        start_trans(st, 1);
      }
      if (load_pass(st, 2, n, buf)) {
        st->bytes_done += st->size[1];
        if (st->pass[2]) {
          set_current(st, 2);
          st->records_done = st->last_kind = 0;
          end_trans(st);
          start_trans(st, 1);
          st->phase = 7;
        } else {
          st->phase = 8;
        }
      }
      break;
    case 7:
      if (load_pass(st, 3, n, buf)) {
        st->bytes_done += st->size[2];
        st->phase = 8;
      }
      break;
    case 8:
      break;
    default:
      db__load_decode_error(st, __LINE__);
  }
  *done = st->phase == 8;
  if (*done) end_trans(st, 1);
  st->stopped = 0;
}

void db__load_close(db_handle_t* h, db__load_state_t** st) {
  if (!st || !*st) return;
  pfm_inhibit();
  close_state(h, *st);
  *st = nullptr;
  pfm_enable();
}

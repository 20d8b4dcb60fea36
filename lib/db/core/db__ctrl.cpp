// db__ctrl.cpp - the database directory: schema-version file, the kernel
// task of a handle, open, create and close, the replica identity file and
// the version line.
//
// Creation order: dictionary copied, logs made, kernel files and strings
// file created, first records written, schema-version file written last.
// A directory without the schema-version file is an unfinished creation
// and every open refuses it (message 77).
//
// Process-wide state (one call at a time): the last user-id stamp, so that
// user ids stay unique within the process; the page-pool flag; and the
// replica-UUID cache, keyed by directory, holding the UUID read and the
// modification time of the file it was read from.
#include "db/db_ctrl.h"

#include <cerrno>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "db/db_err.h"
#include "db/db_misc.h"
#include "db/db_schema.h"
#include "db/db_msg.h"
#include "db/db_settings.h"
#include "db/db_cursor.h"
#include "db/db_str.h"
#include "ks/fileutl.h"
#include "ks/hash.h"
#include "ks/imsg.h"
#include "ks/pfm.h"
#include "ks/stg.h"
#include "ks/strutl.h"
#include "os/dec.h"
#include "tbs/log.h"
#include "tbs/product.h"

#define DB__UNIT "lib/db/db__ctrl"

#ifndef DB_BUILD_VERSION
#define DB_BUILD_VERSION "0.0.0"
#endif

namespace {

// The supported schema versions, oldest first; the last is the current one.
#ifdef DBK_SCHEMA_53
const int32_t supported_versions[] = {53};
#define DB__LIBNAME "libvobdb"
#else
const int32_t supported_versions[] = {54, 80};
#define DB__LIBNAME "libvobdb_ldb"
#endif
const int n_supported = (int)(sizeof supported_versions / sizeof supported_versions[0]);
const int32_t oldest_version = supported_versions[0];
const int32_t current_version = supported_versions[n_supported - 1];

uint64_t last_user_stamp;     // last time stamp used in a user id
bool page_pools_set;          // kernel page pools sized once per process
hash_table_t* replica_cache;  // directory -> replica_entry

struct replica_entry {
  tbs_uuid_t uuid;
  int64_t mtime_ns;
  int32_t valid;  // a UUID was read from a file of that time
};

const imsg_catalog_t* tbs_cat() {
  return _tbs_tbs_msg_table_adr();
}

void tbs_msg(int kind, int index, const std::string& path, int err) {
  imsg_print_shared(kind, "libdb", tbs_cat(), index, path.c_str(), imsg_strerror(err));
}

bool is_supported(int32_t v) {
  for (int32_t s : supported_versions)
    if (v == s) return true;
  return false;
}

bool write_schema_version(const std::string& dir, int32_t version) {
  std::string path = dir + "/" + DB_SCHEMA_VERSION_FILE;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FILE* f = fd < 0 ? nullptr : fdopen(fd, "w");
  if (!f) {
    tbs_msg(IMSG_ERROR, TBS_MSG_OPEN, path, errno);
    if (fd >= 0) close(fd);
    return false;
  }
  bool ok = true;
  if (fprintf(f, "%ld\n", (long)version) < 0 || fflush(f) != 0 || fsync(fileno(f)) != 0) {
    tbs_msg(IMSG_ERROR, TBS_MSG_WRITE, path, errno);
    ok = false;
  }
  if (fclose(f) != 0) {
    tbs_msg(IMSG_ERROR, TBS_MSG_CLOSE, path, errno);
    ok = false;
  }
  return ok;
}

// Closes the kernel task of a handle, deletes its log unless it must stay
// for recovery, and empties its call-object list.
void close_task(db_handle_t* h) {
  if (h->task) DB_K(h, dbk_task_close(&h->task));
  db__layout_forget(h);
  if (h->log_path) {
    if (!h->commit_failed) unlink(h->log_path);
    stg_free(h->log_path);
    h->log_path = nullptr;
  }
  while (db_call_obj_t* o = h->cursors) {
    h->cursors = o->next;
    if (o->kind == DB_CALL_OBJ_CURSOR) {
      db_cursor_t* c = (db_cursor_t*)o->obj;
      db__cursor_close(h, &c);
    } else if (db_byte_buffer_t* b = (db_byte_buffer_t*)o->obj) {
      stg_free(b->bytes);
      stg_free(b);
    }
    stg_free(o);
  }
}

// Opens the handle's kernel task and the database in mode "o", "s" or "c";
// false after the failure has been reported.
bool open_task_and_db(db_handle_t* h, const char* dir, int pages, const char* mode) {
  db_inhibit_scope defer;
  h->commit_failed = 0;
  h->trans_kind = 0;
  h->trans_area = 0;
  h->lock_mode = 0;
  h->lock_timeout = 0;
  h->log_path = nullptr;
  h->cursors = nullptr;
  h->family_fl = DB_FAMILY_FL_UNREAD;
  h->this_replica_valid = 0;
  h->this_replica = 0;
  h->vob_oid = TBS_OID_NULL;
  h->str_fd = -1;

  DB_K(h, dbk_task_open(&h->task));
  // The host's lock manager has a fixed name; LOCKMGR names another one (a
  // test's private daemon). The kernel trusts only one its own user or root runs.
  const char* lm = getenv("LOCKMGR");
  DB_K(h, dbk_set_lockmgr_name(lm && *lm ? lm : DB_LOCKMGR_NAME, h->task));
  std::string d = std::string(dir) + "/";
  if (d.size() > 1024) DB_INTERNAL(h);
  DB_K(h, dbk_set_db_dir(d.c_str(), h->task));
  DB_K(h, dbk_set_log_path(DB_LOGS_DIR "/", h->task));

  struct timeval tv;
  date_get_timeval(&tv);
  uint64_t stamp = (uint64_t)tv.tv_sec * 1000000u + (uint64_t)tv.tv_usec;
  if (stamp <= last_user_stamp) stamp = last_user_stamp + 1;
  last_user_stamp = stamp;
  char uid[64];
  *std::to_chars(std::to_chars(uid, uid + 16, stamp, 16).ptr, uid + 63, (int)getpid()).ptr = 0;
  DB_K(h, dbk_set_user_id(uid, h->task));
  if (strutl_concat_heap(&h->log_path, dir, "/" DB_LOGS_DIR "/", uid, ".log", (char*)nullptr))
    DB_INTERNAL(h);

  DB_K(h, dbk_set_max_files(50, h->task));
  DB_K(h, dbk_set_taf_retry(db_taf_sleep, db_taf_retries, h->task));
  if (!page_pools_set) {
    DB_K_OK(h, dbk_set_page_buffers(pages > 64 ? pages - 4 : 60, 4), DBK_ERR_SETPAGES);
    page_pools_set = true;
  }

  // The opener's "recovery done" waits for its next message to the lock
  // manager; db_open_db sends it by the end of the open.
  if (mode[0] == 's') DB_K(h, dbk_set_lm_hold(1, h->task));
  errno = 0;
  int st = dbk_open(DB_KERNEL_DB_NAME, mode, h->task);
  if (st == 0) {
    if (mode[0] == 'c' || mode[0] == 's') {
      db__misc_set_force_write(h, 1);
      if (db_stats_state.journal_limit > 0)
        DB_K(h, dbk_set_tjf_limit(db_stats_state.journal_limit, h->task));
    } else {
      DB_K(h, dbk_options_on(DBK_OPT_FORCE_WRITE, h->task));
    }
    return true;
  }
  int err = errno;
  if (st == DBK_UNAVAILABLE)
    imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_TOO_MANY_DBS);
  else
    db__err_print_err_info(h);
  imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_CANNOT_OPEN, dir);
  if (st != DBK_UNAVAILABLE && err == EACCES)
    imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_PERMISSION_OPEN, dir, sysutl_myloginname());
  close_task(h);
  return false;
}

}  // namespace

int32_t db__ctrl_get_schema_version(const char* dir) {
  db_inhibit_scope defer;
  char path[1024];
  if (strutl_concat(path, sizeof path, dir, "/", DB_SCHEMA_VERSION_FILE, (char*)nullptr)) {
    imsg_print_shared(IMSG_ERROR, "libdb", tbs_cat(), TBS_MSG_PATH_LONG);
    return 0;
  }
  // A plain read, not a stdio stream: this runs on every open.  Reading stops
  // once the number is followed by anything, as a scan of the stream would.
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    tbs_msg(IMSG_ERROR, TBS_MSG_OPEN, path, errno);
    return 0;
  }
  std::string text;
  int read_err = 0;
  for (;;) {
    size_t i = 0;
    while (i < text.size() && isspace((unsigned char)text[i])) i++;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) i++;
    size_t digits = i;
    while (i < text.size() && isdigit((unsigned char)text[i])) i++;
    if (i < text.size() && (i > digits || !isspace((unsigned char)text[i]))) break;  // decided
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      read_err = errno;
      break;
    }
    if (n == 0) break;
    text.append(buf, (size_t)n);
  }
  long v = 0;
  int32_t result = 0;
  const char* start = text.c_str();
  char* end = nullptr;
  errno = 0;
  v = os_dec_long(start, &end);
  if (read_err || end == start)
    tbs_msg(IMSG_ERROR, TBS_MSG_READ, path, read_err ? read_err : EINVAL);
  else if (v >= INT32_MIN && v <= INT32_MAX)
    result = (int32_t)v;
  if (close(fd) != 0) tbs_msg(IMSG_ERROR, TBS_MSG_CLOSE, path, errno);
  return result;
}

int db__ctrl_get_schema_versions(int32_t test, int* supported, int capacity, int32_t* out,
                                 int* count, int* total) {
  int n = 0;
  for (int i = 0; i < n_supported && i < capacity; i++) out[n++] = supported_versions[i];
  if (count) *count = n;
  if (total) *total = n_supported;
  if (supported) *supported = test && is_supported(test) ? 1 : 0;
  return 0;
}

int32_t db__ctrl_schema_version(void) {
  return current_version;
}

int db__ctrl_open_db(const char* dir, int pages, int exclusive, db_handle_t* h) {
  int32_t v = db__ctrl_get_schema_version(dir);
  if (v == 0) {
    imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_NO_SCHEMA_FILE, dir, DB_SCHEMA_VERSION_FILE);
    return 1;
  }
  if (!is_supported(v)) {
    imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_SCHEMA_UNSUPPORTED, (int)v);
    return v < oldest_version ? 5 : 6;
  }
  h->schema_version = v;
  if (exclusive) suppress_str_file_dsync = 1;
  if (!open_task_and_db(h, dir, pages, exclusive ? "o" : "s")) return 1;
  if (db__layout_check(h)) {  // a dictionary whose records the core cannot hold
    imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_CANNOT_OPEN, dir);
    if (h->task) dbk_close(h->task);
    close_task(h);
    return 1;
  }
  int raised = pfm_cleanup_run([&] {
    if (DB_IS_54(h))
      db__str_file_open_54(h, dir, 0);
    else
      db__str_file_open_80(h, dir, 0);
  });
  if (raised) {
    pfm_enable();
    if (raised != DB_ABORT_CODE) pfm_raise(raised);
    db__ctrl_close_db(h);
    return 1;
  }
  return 0;
}

int db__ctrl_close_db(db_handle_t* h) {
  db_inhibit_scope defer;
  if (DB_IS_54(h))
    db__str_file_close_54(h);
  else
    db__str_file_close_80(h);
  if (h->task) DB_K(h, dbk_close(h->task));
  close_task(h);
  return 1;
}

int db__ctrl_create_db(const char* dir, int32_t schema) {
  db_inhibit_scope defer;
  if (schema == DB_SCHEMA_DEFAULT) schema = current_version;
  if (!is_supported(schema)) {
    imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_SCHEMA_UNSUPPORTED, (int)schema);
    return schema < oldest_version ? 5 : schema > current_version ? 6 : 1;
  }
  char name[64], tmpl[1024], target[1024], logs[1024];
  snprintf(name, sizeof name, "vob_db_%d.dbd", (int)schema);
  if (tbs_product_server_dir(name, tmpl, sizeof tmpl) ||
      strutl_concat(target, sizeof target, dir, "/", DB_DICTIONARY_FILE, (char*)nullptr) ||
      strutl_concat(logs, sizeof logs, dir, "/", DB_LOGS_DIR, (char*)nullptr)) {
    imsg_print_shared(IMSG_ERROR, "libdb", tbs_cat(), TBS_MSG_PATH_LONG);
    return 1;
  }
  if (fileutl_cp(tmpl, target, 0x2208) == -4) return 1;
  struct stat st;
  if (fileutl_stat(target, &st) != 0 || chmod(target, 0600) != 0) {
    tbs_msg(IMSG_ERROR, TBS_MSG_STAT, target, errno);
    return 1;
  }
  if (fileutl_stat(logs, &st) != 0) {
    if (errno != ENOENT) {
      tbs_msg(IMSG_ERROR, TBS_MSG_STAT, logs, errno);
      return 1;
    }
    if (mkdir(logs, 0700) != 0) {
      tbs_msg(IMSG_ERROR, TBS_MSG_MKDIR, logs, errno);
      return 1;
    }
  } else if (!S_ISDIR(st.st_mode)) {
    tbs_msg(IMSG_ERROR, TBS_MSG_STAT, logs, ENOTDIR);
    return 1;
  }

  db_handle_t tmp;
  memset(&tmp, 0, sizeof tmp);
  tmp.magic = DB_HANDLE_MAGIC;
  tmp.client = (char*)"";
  tmp.db_dir = (char*)dir;
  tmp.schema_version = schema;
  if (!open_task_and_db(&tmp, dir, 0, "c")) return 1;
  suppress_str_file_dsync = 1;
  int raised = pfm_cleanup_run([&] {
    if (DB_IS_54(&tmp))
      db__str_file_open_54(&tmp, dir, 1);
    else
      db__str_file_open_80(&tmp, dir, 1);
  });
  if (raised) {
    pfm_enable();
    if (raised != DB_ABORT_CODE) pfm_raise(raised);
    db__ctrl_close_db(&tmp);
    return 1;
  }
  raised = pfm_cleanup_run([&] {
    DB_K(&tmp, dbk_init_files(tmp.task, -1));
    if (DB_IS_54(&tmp))
      db__ctrl_sd_create_db_54(&tmp);
    else
      db__ctrl_sd_create_db_80(&tmp);
  });
  if (raised) {
    pfm_enable();
    db__ctrl_close_db(&tmp);
    pfm_raise(raised);
  }
  db__ctrl_close_db(&tmp);
  return write_schema_version(dir, schema) ? 0 : 1;
}

int db__ctrl_delete_db(const void*, const void*) {
  return 1;
}

int db__ctrl_read_replica_uuid(const char* dir, tbs_uuid_t* uuid) {
  char path[1024];
  if (strutl_concat(path, sizeof path, dir, "/", DB_REPLICA_UUID_FILE, (char*)nullptr)) {
    imsg_print_shared(IMSG_ERROR, "libdb", tbs_cat(), TBS_MSG_INTERNAL, DB__UNIT, __LINE__);
    return 1;
  }
  struct stat st;
  if (fileutl_stat(path, &st) != 0) return 1;
  int64_t mtime = (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
  if (!replica_cache && !(replica_cache = hash_str_create(128, sizeof(replica_entry))))
    DB_INTERNAL(nullptr);
  void* slot = nullptr;
  if (hash_str_enter(replica_cache, dir, &slot) < 0 || !slot) DB_INTERNAL(nullptr);
  replica_entry* e = (replica_entry*)slot;
  if (e->valid && e->mtime_ns == mtime) {
    *uuid = e->uuid;
    return 0;
  }
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    tbs_msg(IMSG_ERROR, TBS_MSG_OPEN, path, errno);
    return 1;
  }
  char text[52];
  ssize_t n;
  do n = read(fd, text, 51);
  while (n < 0 && errno == EINTR);
  int rerr = errno;
  if (close(fd) != 0) tbs_msg(IMSG_ERROR, TBS_MSG_CLOSE, path, errno);
  if (n < 0) {
    tbs_msg(IMSG_ERROR, TBS_MSG_READ, path, rerr);
    return 1;
  }
  text[n] = 0;
  while (n > 0 &&
         (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ' || text[n - 1] == '\t'))
    text[--n] = 0;
  tbs_uuid_t parsed;
  if (tbs_str_to_uuid(text, &parsed) != 0) {
    // Remember nothing, so that a corrected file is read again.
    e->valid = 0;
    imsg_print_shared(IMSG_ERROR, "libdb", tbs_cat(), TBS_MSG_INTERNAL, DB__UNIT, __LINE__);
    return 1;
  }
  e->uuid = parsed;
  e->mtime_ns = mtime;
  e->valid = 1;
  *uuid = parsed;
  return 0;
}

int db__ctrl_set_effective_ids_from_db_dir(const char*, int, int) {
  return 0;
}
int db__ctrl_become_vob_owner(db_handle_t*) {
  return 0;
}
int db__ctrl_become_root(db_handle_t*) {
  return 0;
}

#ifdef DBK_SCHEMA_53
#define DB__VERID(name) libvobdb_##name
#else
#define DB__VERID(name) libvobdb_ldb_##name
#endif

extern "C" int DB__VERID(sprint_verid)(char* buf, size_t size) {
  return imsg_sprintf(buf, size, nullptr, -1, "%-*s %s (%s)\n", 33, DB__LIBNAME, DB_BUILD_VERSION,
                      __DATE__);
}

extern "C" void DB__VERID(print_verid)(void) {
  imsg_print(IMSG_OUTPUT, nullptr, -1, "%-*s %s (%s)\n", 33, DB__LIBNAME, DB_BUILD_VERSION,
             __DATE__);
}

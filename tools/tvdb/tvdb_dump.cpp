// tvdb dump / tvdb load: a whole repository database to a dump directory
// and back, through the db_dump_* and db_load_* entry points, printing each
// progress text on its own line.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <unistd.h>

#include "db/db_api.h"
#include "db/db_api_dump.h"
#include "db/db_ctrl.h"
#include "os/file.h"

namespace fs = std::filesystem;

namespace {

#ifdef TOLVANE_FAULT_POINTS
// Kills the process where TVANE_FAULT_POINT names the point: "NAME" the
// first time it is reached, "NAME#N" the N-th time (the kill tests).
void fault_point(const char* name) {
  static long hits = 0;
  const char* want = getenv("TVANE_FAULT_POINT");
  if (!want) return;
  const char* hash = strchr(want, '#');
  size_t len = hash ? (size_t)(hash - want) : strlen(want);
  if (len != strlen(name) || strncmp(want, name, len) != 0) return;
  if (++hits != (hash ? strtol(hash + 1, nullptr, 10) : 1)) return;
  fflush(stdout);
  fflush(stderr);
  kill(getpid(), SIGKILL);
}
#else
void fault_point(const char*) {}
#endif

// Whether `inner` is `outer` or lies below it (both canonical).
bool within(const fs::path& inner, const fs::path& outer) {
  fs::path rel = inner.lexically_relative(outer);
  return !rel.empty() && *rel.begin() != "..";
}

int fsync_path(const fs::path& p, int flags) {
  int fd = os_open(p.c_str(), O_RDONLY | flags, 0);
  if (fd < 0) return -1;
  int rc = os_fsync(fd);
  int err = errno;
  close(fd);
  errno = err;
  return rc;
}

// Every file and folder of the tree on disk; 0, or -1 with errno.
int sync_tree(const fs::path& top) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec)) {
    fs::file_status s = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_regular_file(s) && fsync_path(it->path(), 0) != 0) return -1;
    if (fs::is_directory(s) && fsync_path(it->path(), O_DIRECTORY) != 0) return -1;
  }
  if (ec) {
    errno = ec.value();
    return -1;
  }
  return fsync_path(top, O_DIRECTORY);
}

// A folder's lock: held by a running load for its temporary folder, and
// free once that load has ended, killed or not.  The descriptor, or -1.
int lock_folder(const fs::path& dir) {
  int fd = os_open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Removes the temporary folders of loads into the same target that were
// killed (their lock is free); those of running loads stay.
void clear_leftovers(const fs::path& parent, const std::string& prefix) {
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0 || !it->is_directory(ec) || it->is_symlink(ec))
      continue;
    int fd = lock_folder(it->path());
    if (fd < 0) continue;
    std::error_code rm;
    fs::remove_all(it->path(), rm);
    if (rm)
      fprintf(stderr, "tvdb: cannot remove %s: %s\n", it->path().c_str(), rm.message().c_str());
    close(fd);
  }
}

}  // namespace

// DBDIR to DUMPDIR (made when missing).  0 done, 1 failed.  Nothing is made
// before the database is open, and a dump never goes into the database's
// own folder.
int tvdb_dump(const char* db_dir, const char* dump_dir) {
  std::error_code ec;
  if (!fs::is_directory(db_dir, ec))
    return fprintf(stderr, "tvdb: %s is not a database folder\n", db_dir), 1;
  fs::path db = fs::canonical(db_dir, ec);
  fs::path dump = ec ? fs::path() : fs::weakly_canonical(dump_dir, ec);
  if (ec)
    return fprintf(stderr, "tvdb: cannot resolve %s: %s\n", dump_dir, ec.message().c_str()), 1;
  if (within(dump, db))
    return fprintf(stderr, "tvdb: the dump folder %s lies in the database folder %s\n", dump_dir,
                   db_dir),
           1;
  db_handle_t* h = nullptr;
  if (db_open_db_no_trans("tvdb", db_dir, 1, 0, 0, &h) != 0) return 1;
  int rc = 0;
  fs::create_directories(dump_dir, ec);
  if (ec) {
    fprintf(stderr, "tvdb: cannot make %s: %s\n", dump_dir, ec.message().c_str());
    rc = 1;
  }
  int32_t id = 0, done = 0, sw = 0;
  if (rc == 0) rc = db_dump_open(h, dump_dir, 0, &id);
  while (rc == 0 && !done) {
    char buf[512];
    rc = db_dump_more(h, id, sizeof buf, buf, &sw, &done);
    if (rc == 0 && *buf) printf("%s\n", buf);
    if (rc == 0 && sw) rc = db_end_trans(h);
  }
  if (id) (void)db_dump_close(h, &id);
  if (h->trans_kind) (void)db_end_trans(h);
  if (db_close_db(h) != 0) rc = 1;
  fflush(stdout);
  return rc == 0 ? 0 : 1;
}

// DUMPDIR into a new database of SCHEMA at DBDIR.  The database is built in
// a temporary folder beside DBDIR (".NAME.load.PID", locked while the load
// runs) and renamed into place once loaded and on disk, so DBDIR is either
// missing (or the empty folder it was) or the whole load, however the load
// ends.  While the load runs the temporary folder holds no schema version
// file, so nothing opens it as a repository; the next load into the same
// target removes what a killed one left.
int tvdb_load(const char* dump_dir, const char* db_dir, const char* schema_text) {
  char* end = nullptr;
  long schema = strtol(schema_text, &end, 10);
  if (!*schema_text || *end || schema <= 0 || schema > 1000)
    return fprintf(stderr, "tvdb: bad schema version \"%s\"\n", schema_text), 2;
  std::error_code ec;
  fs::path target = fs::absolute(db_dir, ec).lexically_normal();
  if (!ec && !target.has_filename()) target = target.parent_path();
  if (ec || !target.has_filename() || target.filename() == "..")
    return fprintf(stderr, "tvdb: cannot load into %s\n", db_dir), 1;
  if (fs::exists(fs::symlink_status(target, ec))) {
    if (!fs::is_directory(target, ec) || !fs::is_empty(target, ec))
      return fprintf(stderr, "tvdb: %s is not empty: a load needs a new database\n", db_dir), 1;
    // A link to an empty folder: that folder is the target.
    target = fs::canonical(target, ec);
    if (ec)
      return fprintf(stderr, "tvdb: cannot resolve %s: %s\n", db_dir, ec.message().c_str()), 1;
  }
  const fs::path parent = target.parent_path();
  fs::create_directories(parent, ec);
  if (ec)
    return fprintf(stderr, "tvdb: cannot make %s: %s\n", parent.c_str(), ec.message().c_str()), 1;
  const std::string prefix = "." + target.filename().string() + ".load.";
  clear_leftovers(parent, prefix);
  const fs::path temp = parent / (prefix + std::to_string(getpid()));
  const fs::path version = temp / DB_SCHEMA_VERSION_FILE,
                 withheld = temp / (DB_SCHEMA_VERSION_FILE ".load");
  if (!fs::create_directory(temp, ec) || ec)
    return fprintf(stderr, "tvdb: cannot make %s: %s\n", temp.c_str(),
                   ec ? ec.message().c_str() : "it exists"),
           1;
  int lock = lock_folder(temp);
  int rc = lock < 0 ? 1 : 0;
  if (lock < 0) fprintf(stderr, "tvdb: cannot lock %s: %s\n", temp.c_str(), strerror(errno));
  if (rc == 0) rc = db_create_db_schema(0, temp.c_str(), 0, (int32_t)schema);
  fault_point("load.created");
  db_handle_t* h = nullptr;
  if (rc == 0) rc = db_open_db_no_trans("tvdb", temp.c_str(), 2, 0, 0, &h);
  if (rc == 0 && rename(version.c_str(), withheld.c_str()) != 0) {
    fprintf(stderr, "tvdb: cannot rename %s: %s\n", version.c_str(), strerror(errno));
    rc = 1;
  }
  if (h) {
    fault_point("load.opened");
    int32_t id = 0, done = 0, dumped = 0;
    if (rc == 0) rc = db_load_open(h, dump_dir, (int32_t)schema, &dumped, &id);
    while (rc == 0 && !done) {
      char buf[512];
      rc = db_load_more(h, id, sizeof buf, buf, &done);
      if (rc == 0 && *buf) printf("%s\n", buf);
      fault_point("load.step");
    }
    if (id && db_load_close(h, &id) != 0) rc = 1;
    if (h->trans_kind) (void)db_abort_trans(h);
    if (db_close_db(h) != 0) rc = 1;
  }
  fflush(stdout);
  fault_point("load.closed");
  if (rc == 0 && (rename(withheld.c_str(), version.c_str()) != 0 || sync_tree(temp) != 0)) {
    fprintf(stderr, "tvdb: cannot write %s: %s\n", temp.c_str(), strerror(errno));
    rc = 1;
  }
  fault_point("load.synced");
  if (rc == 0 && rename(temp.c_str(), target.c_str()) != 0) {
    fprintf(stderr, "tvdb: cannot rename %s to %s: %s\n", temp.c_str(), target.c_str(),
            strerror(errno));
    rc = 1;
  }
  fault_point("load.renamed");
  if (rc == 0 && fsync_path(parent, O_DIRECTORY) != 0) {
    fprintf(stderr, "tvdb: cannot sync %s: %s\n", parent.c_str(), strerror(errno));
    rc = 1;
  }
  if (rc != 0 && fs::exists(fs::symlink_status(temp, ec))) fs::remove_all(temp, ec);
  if (lock >= 0) close(lock);
  return rc == 0 ? 0 : 1;
}

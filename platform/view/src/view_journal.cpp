// view_journal.cpp - journals beside whole-file storage files
// (view_journal.h).
#include "view_journal.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "os/file.h"
#include "view_int.h"

namespace view::journal {

void put(std::string* out, uint64_t generation, uint32_t change, uint32_t follow,
         const void* payload, size_t n) {
  size_t at = out->size();
  size_t len = (kHeader + n + 3) & ~size_t(3);
  out->resize(at + len, '\0');
  uint8_t* h = reinterpret_cast<uint8_t*>(&(*out)[at]);
  os_put_le32(h, static_cast<uint32_t>(len));
  os_put_le64(h + 8, generation);
  os_put_le32(h + 16, change);
  os_put_le32(h + 20, follow);
  if (n) memcpy(h + kHeader, payload, n);
  os_put_le32(h + 4, stg_crc32(h + 8, len - 8));
}

namespace {

// A sync start_sync began on a thread of its own, which only syncs.  The
// threads are joined before the process forks, so that a child never
// inherits one caught holding a lock, and when the syncs are waited for.
struct StartedSync {
  std::string path;
  std::string dir;  // the folder, when the append made the file
  int fd = -1, dfd = -1;
  bool ok = false;  // set by the thread, read after the join
  bool running = false;
  pthread_t thread{};
};

struct Unsynced {
  std::mutex mu;
  std::set<std::string> files;  // appended to since their last sync
  std::set<std::string> dirs;   // folders where one was made
  std::vector<std::unique_ptr<StartedSync>> started;
  std::set<std::string> started_once;  // a file's sync starts early once a process
  pid_t pid = getpid();                // the process whose threads those are
  bool fork_hook = false;
};

Unsynced& unsynced() {
  static Unsynced* u = [] {
    auto* p = new Unsynced;
    atexit(sync_noted);
    return p;
  }();
  return *u;
}

void sync_dir(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  os_fsync(fd);
  close(fd);
}

void* run_started(void* arg) {
  auto* job = static_cast<StartedSync*>(arg);
  bool ok = os_fdatasync(job->fd) == 0;
  if (ok && job->dfd >= 0) ok = os_fsync(job->dfd) == 0;
  job->ok = ok;
  return nullptr;
}

void join_started(Unsynced& u) {
  for (auto& job : u.started) {
    if (!job->running) continue;
    pthread_join(job->thread, nullptr);
    job->running = false;
  }
}

void join_before_fork() {
  Unsynced& u = unsynced();
  std::lock_guard<std::mutex> g(u.mu);
  join_started(u);
}

// Waits for the syncs start_sync began; one that failed, or one of the
// parent's in a forked child, goes back to the noted files.
void reap_started(Unsynced& u) {
  const bool mine = u.pid == getpid();
  if (mine) join_started(u);
  for (auto& job : u.started) {
    close(job->fd);
    if (job->dfd >= 0) close(job->dfd);
    if (mine && job->ok) continue;
    u.files.insert(job->path);
    if (!job->dir.empty()) u.dirs.insert(job->dir);
  }
  u.started.clear();
}

}  // namespace

void sync_noted() {
  Unsynced& u = unsynced();
  std::lock_guard<std::mutex> g(u.mu);
  reap_started(u);
  for (const auto& path : u.files) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;  // folded in since
    os_fdatasync(fd);
    close(fd);
  }
  for (const auto& dir : u.dirs) sync_dir(dir);
  u.files.clear();
  u.dirs.clear();
}

void start_sync(const std::string& stg, const char* name) {
  std::string path = stg + "/" + name;
  Unsynced& u = unsynced();
  std::lock_guard<std::mutex> g(u.mu);
  // The process's own files first: getpid is a call of its own.
  if (!u.files.count(path) || u.started_once.count(path) || u.pid != getpid()) return;
  if (!u.fork_hook) {
    if (pthread_atfork(join_before_fork, nullptr, nullptr) != 0) return;
    u.fork_hook = true;
  }
  auto job = std::make_unique<StartedSync>();
  job->path = path;
  job->fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (job->fd < 0) return;  // left to sync_noted
  if (u.dirs.count(stg)) {
    job->dir = stg;
    job->dfd = open(stg.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (job->dfd < 0) job->dir.clear();  // the folder stays noted
  }
  if (pthread_create(&job->thread, nullptr, run_started, job.get()) != 0) {
    close(job->fd);
    if (job->dfd >= 0) close(job->dfd);
    return;
  }
  job->running = true;
  u.files.erase(path);
  if (!job->dir.empty()) u.dirs.erase(stg);
  u.started_once.insert(path);
  u.started.push_back(std::move(job));
}

int sync_appended(const std::string& stg, const char* name, std::string* err) {
  std::string path = stg + "/" + name;
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno != ENOENT) {
    if (err) *err = "view storage file \"" + path + "\": " + strerror(errno);
    return 1001;
  }
  if (fd >= 0) {
    int rc = os_fdatasync(fd);
    int e = errno;
    close(fd);
    if (rc != 0) {
      if (err) *err = "view storage file \"" + path + "\": " + strerror(e);
      return 1001;
    }
  }
  Unsynced& u = unsynced();
  std::lock_guard<std::mutex> g(u.mu);
  u.files.erase(path);
  if (u.dirs.erase(stg)) sync_dir(stg);
  return 0;
}

namespace {

struct KeptAppend {
  std::string path;   // the file keep_open names, empty when none
  int fd = -1;        // open on it after an append
  struct stat sb {};  // the file as the last append through fd left it
};
thread_local KeptAppend t_kept;

}  // namespace

void keep_open(const std::string& stg, const char* name) {
  close_kept();
  t_kept.path = stg + "/" + name;
}

void close_kept() {
  KeptAppend& k = t_kept;
  if (k.fd >= 0) close(k.fd);
  k = KeptAppend{};
}

int append(const std::string& stg, const char* name, uint64_t used, const std::string& data,
           bool sync, struct stat* sb, std::string* err, const struct stat* expect) {
  std::string path = stg + "/" + name;
  auto bad = [&](int e) {
    if (err) *err = "view storage file \"" + path + "\": " + strerror(e);
    return 1001;
  };
  KeptAppend& k = t_kept;
  const bool keep = expect && !k.path.empty() && k.path == path;
  const bool reuse = keep && k.fd >= 0 && expect->st_ino != 0 && same_stat(*expect, k.sb);
  int fd = -1, rc = 0;
  struct stat now;
  if (reuse) {
    fd = k.fd;
    now = k.sb;
  } else {
    if ((fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644)) < 0)
      return bad(errno);
    rc = fstat(fd, &now);
    if (rc == 0 && !S_ISREG(now.st_mode)) rc = -1, errno = EINVAL;
    // Cut at used only the file the caller read: in another, the bytes past
    // used are records the caller has not seen.
    if (rc == 0 && expect && (expect->st_ino != 0 ? !same_stat(now, *expect) : now.st_size != 0)) {
      close(fd);
      return kBehind;
    }
  }
  bool made = rc == 0 && now.st_size == 0 && used == 0;
  if (rc == 0 && static_cast<uint64_t>(now.st_size) != used)
    rc = ftruncate(fd, static_cast<off_t>(used));
  if (rc == 0) rc = os_pwrite_full(fd, data.data(), data.size(), static_cast<int64_t>(used));
  if (rc == 0 && sync) rc = os_fdatasync(fd);
  struct stat after {};
  if (rc == 0 && (sb || keep)) rc = fstat(fd, &after);
  int e = errno;
  if (rc == 0 && sb) *sb = after;
  if (rc == 0 && keep) {
    // Kept for the next append, in place of one kept before (a file since
    // removed, or other than the caller expects).
    if (!reuse && k.fd >= 0) close(k.fd);
    k.fd = fd;
    k.sb = after;
  } else {
    close(fd);
    if (reuse) k.fd = -1;
  }
  if (rc != 0) return bad(e);
  Unsynced& u = unsynced();
  std::lock_guard<std::mutex> g(u.mu);
  if (sync) {
    // The sync covered what earlier appends left unsynced.
    u.files.erase(path);
    if (made || u.dirs.erase(stg)) sync_dir(stg);
  } else {
    u.files.insert(path);
    if (made) u.dirs.insert(stg);
  }
  return 0;
}

}  // namespace view::journal

// file.cpp - syncs of many files at once, open-file-description byte-range
// locks and real names kept while their files stay (the plain reads,
// writes and syncs are in file_rw.cpp).

#include "os/file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "os/thread.h"

namespace {
bool os__lock_args(int mode, int64_t off, int64_t len, struct flock& fl) {
  if (off < 0 || len < 0) return false;
  fl = {};
  switch (mode) {
    case OS_LOCK_UNLOCK:
      fl.l_type = F_UNLCK;
      break;
    case OS_LOCK_READ:
      fl.l_type = F_RDLCK;
      break;
    case OS_LOCK_WRITE:
      fl.l_type = F_WRLCK;
      break;
    default:
      return false;
  }
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(off);
  fl.l_len = static_cast<off_t>(len);
  fl.l_pid = 0;  // required by F_OFD_*
  return true;
}
}  // namespace

extern "C" {

int os_sync_all(const int* fds, size_t n, int data_only, int* errs) {
  constexpr size_t kThreads = 4;  // the caller's and three: more gain little and cost a stack each
  constexpr size_t kAlone = 4;    // fewer are synced by the caller's thread alone
  size_t live = 0;
  for (size_t k = 0; k < n; k++) live += fds[k] >= 0 ? 1 : 0;
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::atomic<int> failed_errno{0};
  auto work = [&] {
    for (size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < n;) {
      int e = 0;
      if (fds[k] >= 0 && (data_only ? os_fdatasync(fds[k]) : os_fsync(fds[k])) != 0) {
        e = errno;
        failed_errno.store(e, std::memory_order_relaxed);
        failed.store(true, std::memory_order_relaxed);
      }
      if (errs) errs[k] = e;
    }
  };
  std::vector<std::thread> helpers;
  // The threads had are enough when one cannot be started: the caller's own
  // takes the rest.
  for (size_t k = 1; live >= kAlone && k < std::min(live, kThreads); k++)
    if (!os_start_quiet_thread(&helpers, work)) break;
  work();
  for (std::thread& t : helpers) t.join();
  if (!failed.load()) return 0;
  errno = failed_errno.load();
  return -1;
}

int os_lock_range(int fd, int mode, int64_t off, int64_t len, int wait) {
  struct flock fl;
  if (!os__lock_args(mode, off, len, fl)) {
    errno = EINVAL;
    return -1;
  }
  return fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0 ? 0 : -1;
}

int os_lock_conflicts(int fd, int mode, int64_t off, int64_t len) {
  struct flock fl;
  if (mode == OS_LOCK_UNLOCK || !os__lock_args(mode, off, len, fl)) {
    errno = EINVAL;
    return -1;
  }
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return -1;
  return fl.l_type != F_UNLCK;
}

}  // extern "C"

bool os_real_path_kept(const std::string& path, std::string* real) {
  static std::mutex mu;
  static std::unordered_map<std::string, std::pair<std::string, struct stat>> known;
  struct stat sb;
  if (stat(path.c_str(), &sb) != 0) return false;
  {
    std::lock_guard<std::mutex> g(mu);
    auto it = known.find(path);
    if (it != known.end() && it->second.second.st_dev == sb.st_dev &&
        it->second.second.st_ino == sb.st_ino) {
      *real = it->second.first;
      return true;
    }
  }
  // A walk down a deep chain then reads each link once, not every component
  // again at every level.
  std::string found;
  const size_t slash = path.rfind('/');
  struct stat lsb, psb;
  if (slash != std::string::npos && slash > 0 && slash + 1 < path.size() &&
      path.compare(slash + 1, std::string::npos, ".") != 0 &&
      path.compare(slash + 1, std::string::npos, "..") != 0 && lstat(path.c_str(), &lsb) == 0 &&
      S_ISDIR(lsb.st_mode) && lsb.st_dev == sb.st_dev && lsb.st_ino == sb.st_ino) {
    const std::string parent = path.substr(0, slash);
    std::lock_guard<std::mutex> g(mu);
    auto it = known.find(parent);
    if (it != known.end() && stat(parent.c_str(), &psb) == 0 &&
        it->second.second.st_dev == psb.st_dev && it->second.second.st_ino == psb.st_ino)
      found = (it->second.first == "/" ? "" : it->second.first) + path.substr(slash);
  }
  if (found.empty()) {
    char buf[PATH_MAX];
    if (!realpath(path.c_str(), buf)) return false;
    found = buf;
  }
  std::lock_guard<std::mutex> g(mu);
  if (known.size() >= 4096) known.clear();
  known[path] = {found, sb};
  *real = std::move(found);
  return true;
}

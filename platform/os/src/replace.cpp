// replace.cpp - whole-file replacement beside the target, under a lock.

#include "os/replace.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "os/file.h"
#include "os/proc.h"

extern "C" {

int os_make_dirs(const char* dir, mode_t mode, char* failed, size_t failed_size) {
  const std::string path(dir ? dir : "");
  size_t pos = 0;
  while (pos != std::string::npos) {
    const size_t next = path.find('/', pos + 1);
    const std::string sofar = path.substr(0, next);
    pos = next;
    if (sofar.empty() || sofar == "/") continue;
    if (mkdir(sofar.c_str(), mode) != 0 && errno != EEXIST) {
      const int e = errno;
      if (failed && failed_size) std::snprintf(failed, failed_size, "%s", sofar.c_str());
      errno = e;
      return -1;
    }
  }
  return 0;
}

int os_lock_file(const char* path, mode_t mode, int wait) {
  // A link planted in the folder must not lead the lock elsewhere, and a
  // FIFO or device must neither block the open nor stand in for the file.
  const int fd = os_open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, mode);
  if (fd < 0) return -1;
  struct stat st;
  const bool stated = fstat(fd, &st) == 0;
  if (!stated || !S_ISREG(st.st_mode)) {
    const int e = stated ? EINVAL : errno;
    close(fd);
    errno = e;
    return -1;
  }
  // Of the flags F_SETFL changes the open set only O_NONBLOCK: 0 clears it.
  (void)fcntl(fd, F_SETFL, 0);
  if (os_lock_range(fd, OS_LOCK_WRITE, 0, 0, wait) != 0) {
    const int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

int os_remove_stale_tmp(const char* dir, const char* name) {
  DIR* d = opendir(dir);
  if (!d) return -1;
  const std::string prefix = std::string(name) + ".tmp.";
  int removed = 0;
  while (struct dirent* de = readdir(d))
    if (std::strncmp(de->d_name, prefix.c_str(), prefix.size()) == 0 &&
        unlinkat(dirfd(d), de->d_name, 0) == 0)
      removed++;
  closedir(d);
  return removed;
}

struct os__whole_data {
  const char* p;
  size_t n;
  os_replace_stage_fn stage;
};

static int os__write_whole(int fd, void* ctx) {
  const auto* w = static_cast<const os__whole_data*>(ctx);
  const size_t half = w->n / 2;
  if (os_write_full(fd, w->p, half) != 0) return -1;
  if (w->stage) w->stage("mid");
  return os_write_full(fd, w->p + half, w->n - half);
}

int os_replace_file(const char* dir, const char* name, const void* data, size_t n, mode_t mode,
                    struct stat* st, os_replace_stage_fn stage) {
  os__whole_data w{static_cast<const char*>(data), n, stage};
  return os_replace_file_fill(dir, name, mode, st, stage, os__write_whole, &w);
}

int os_open_unnamed(const char* dir, int flags, mode_t mode) {
  return os_open_unnamed_at(AT_FDCWD, dir, flags, mode);
}

int os_open_unnamed_at(int dfd, const char* dir, int flags, mode_t mode) {
  static const bool by_fd = access("/proc/self/fd", X_OK) == 0;
  if (!by_fd) {
    errno = EOPNOTSUPP;
    return -1;
  }
  int fd;
  do fd = openat(dfd, dir, flags | O_TMPFILE | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  // Kernels and file systems without unnamed files answer these.
  if (fd < 0 && (errno == EISDIR || errno == EINVAL)) errno = EOPNOTSUPP;
  return fd;
}

int os_link_unnamed(int fd, const char* path) {
  return os_link_unnamed_at(fd, AT_FDCWD, path);
}

int os_link_unnamed_at(int fd, int dfd, const char* name) {
  // By the descriptor itself where the kernel lets this process: no walk
  // through /proc.  Older kernels refuse that to the unprivileged with
  // ENOENT; once the /proc form then succeeds, it alone is used.
  static std::atomic<bool> by_proc{false};
  if (!by_proc.load(std::memory_order_relaxed)) {
    if (linkat(fd, "", dfd, name, AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT) return -1;
  }
  char self[40];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  const int rc = linkat(AT_FDCWD, self, dfd, name, AT_SYMLINK_FOLLOW);
  if (rc == 0) by_proc.store(true, std::memory_order_relaxed);
  return rc;
}

// What a replacement syncs: nothing, the new data before its rename, or the
// data and then the folder.
enum os__syncs { os__sync_none, os__sync_data, os__sync_all };

static int os__replace(const char* dir, const char* name, mode_t mode, struct stat* st,
                       os_replace_stage_fn stage, os_replace_fill_fn fill, void* ctx,
                       os__syncs sync) {
  unsigned long long rnd = 0;
  if (os_random_bytes(&rnd, sizeof rnd) != 0) return -1;
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".tmp.%ld.%016llx", static_cast<long>(getpid()), rnd);
  const std::string target = std::string(dir) + "/" + name;
  const std::string tmp = target + suffix;
  // An unnamed file while the data is written: a writer killed then leaves
  // nothing behind.  It gets its temporary name only once whole.
  int fd = os_open_unnamed(dir, O_WRONLY, mode);
  bool unnamed = fd >= 0;
  if (fd < 0) {
    if (errno != EOPNOTSUPP) return -1;
    fd = os_open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
  }
  if (fd < 0) return -1;
  // fchmod: the umask must not loosen or tighten the mode asked for.
  bool ok = fchmod(fd, mode) == 0 && fill(fd, ctx) == 0 &&
            (sync == os__sync_none || os_fsync(fd) == 0) && (!st || fstat(fd, st) == 0);
  if (ok && unnamed) ok = os_link_unnamed(fd, tmp.c_str()) == 0;
  int e = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (ok) {
    if (stage) stage("before_rename");
    if (rename(tmp.c_str(), target.c_str()) != 0) {
      ok = false;
      e = errno;
    }
  }
  if (!ok) {
    unlink(tmp.c_str());
    errno = e;
    return -1;
  }
  // The rename itself must survive a crash.
  return sync == os__sync_all ? os_sync_folder(dir) : 0;
}

int os_sync_folder(const char* dir) {
  // A folder that cannot be synced at all (EINVAL: the file system does not
  // sync folders) is no fault.
  const int dfd = os_open(dir, O_RDONLY | O_DIRECTORY, 0);
  if (dfd < 0) return -1;
  int rc = os_fsync(dfd);
  if (rc != 0 && errno == EINVAL) rc = 0;
  const int e = errno;
  close(dfd);
  errno = e;
  return rc;
}

int os_replace_file_fill(const char* dir, const char* name, mode_t mode, struct stat* st,
                         os_replace_stage_fn stage, os_replace_fill_fn fill, void* ctx) {
  return os__replace(dir, name, mode, st, stage, fill, ctx, os__sync_all);
}

int os_replace_file_fill_unsynced_name(const char* dir, const char* name, mode_t mode,
                                       os_replace_fill_fn fill, void* ctx) {
  return os__replace(dir, name, mode, nullptr, nullptr, fill, ctx, os__sync_data);
}

int os_replace_file_unsynced(const char* dir, const char* name, const void* data, size_t n,
                             mode_t mode) {
  os__whole_data w{static_cast<const char*>(data), n, nullptr};
  return os__replace(dir, name, mode, nullptr, nullptr, os__write_whole, &w, os__sync_none);
}

int os_replace_output(int fd, const void* data, size_t n, os_replace_stage_fn stage) {
  struct stat fst, pst;
  if (fstat(fd, &fst) != 0 || !S_ISREG(fst.st_mode) || fst.st_nlink != 1) return 0;
  char path[4096];
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t len = readlink(self.c_str(), path, sizeof path - 1);
  if (len <= 0 || path[0] != '/') return 0;
  path[len] = 0;
  if (stat(path, &pst) != 0 || pst.st_dev != fst.st_dev || pst.st_ino != fst.st_ino) return 0;
  const int flags = fcntl(fd, F_GETFL);
  off_t keep = (flags >= 0 && (flags & O_APPEND)) ? fst.st_size : lseek(fd, 0, SEEK_CUR);
  if (flags < 0 || keep < 0) return 0;
  if (keep > fst.st_size) keep = fst.st_size;
  std::string text;
  if (keep > 0) {
    const int in = os_open(path, O_RDONLY, 0);
    if (in < 0) return 0;
    text.resize(static_cast<size_t>(keep));
    const ssize_t got = pread(in, text.data(), text.size(), 0);
    close(in);
    if (got != keep) return 0;
  }
  text.append(static_cast<const char*>(data), n);
  const std::string full(path);
  const size_t slash = full.rfind('/');
  const std::string dir = slash == 0 ? "/" : full.substr(0, slash);
  if (os_replace_file(dir.c_str(), full.c_str() + slash + 1, text.data(), text.size(),
                      fst.st_mode & 07777, nullptr, stage) != 0) {
    // A folder that takes no new file leaves writing in place to the caller.
    if (errno == EACCES || errno == EPERM || errno == EROFS) return 0;
    return -1;
  }
  // Later writes of this process follow the new file, not the replaced one.
  const int now = os_open(path, O_WRONLY | (flags & O_APPEND), 0);
  if (now >= 0) {
    if (lseek(now, 0, SEEK_END) >= 0) dup2(now, fd);
    close(now);
  }
  return 1;
}

}  // extern "C"

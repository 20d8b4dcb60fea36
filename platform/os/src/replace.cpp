// replace.cpp - whole-file replacement beside the target, under a lock.

#include "os/replace.h"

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
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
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

int os_replace_file(const char* dir, const char* name, const void* data, size_t n, mode_t mode,
                    struct stat* st, os_replace_stage_fn stage) {
  unsigned long long rnd = 0;
  if (os_random_bytes(&rnd, sizeof rnd) != 0) return -1;
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".tmp.%ld.%016llx", static_cast<long>(getpid()), rnd);
  const std::string target = std::string(dir) + "/" + name;
  const std::string tmp = target + suffix;
  const int fd = os_open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
  if (fd < 0) return -1;
  const char* p = static_cast<const char*>(data);
  const size_t half = n / 2;
  // fchmod: the umask must not loosen or tighten the mode asked for.
  bool ok = fchmod(fd, mode) == 0 && os_write_full(fd, p, half) == 0;
  if (ok && stage) stage("mid");
  ok = ok && os_write_full(fd, p + half, n - half) == 0 && os_fsync(fd) == 0 &&
       (!st || fstat(fd, st) == 0);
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
  // The rename itself must survive a crash; a folder that cannot be synced
  // at all (EINVAL: the file system does not sync folders) is no fault.
  const int dfd = os_open(dir, O_RDONLY | O_DIRECTORY, 0);
  if (dfd < 0) return -1;
  int rc = os_fsync(dfd);
  if (rc != 0 && errno == EINVAL) rc = 0;
  e = errno;
  close(dfd);
  errno = e;
  return rc;
}

}  // extern "C"

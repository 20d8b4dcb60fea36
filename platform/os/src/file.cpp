// file.cpp - 64-bit file I/O and open-file-description byte-range locks.

#include "os/file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

int os_open(const char* path, int flags, mode_t mode) {
  int fd;
  do fd = open(path, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t os_pread_full(int fd, void* buf, size_t n, int64_t off) {
  size_t done = 0;
  char* p = static_cast<char*>(buf);
  while (done < n) {
    ssize_t r = pread(fd, p + done, n - done, static_cast<off_t>(off + static_cast<int64_t>(done)));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(done);
}

int os_pwrite_full(int fd, const void* buf, size_t n, int64_t off) {
  size_t done = 0;
  const char* p = static_cast<const char*>(buf);
  while (done < n) {
    ssize_t w =
        pwrite(fd, p + done, n - done, static_cast<off_t>(off + static_cast<int64_t>(done)));
    if (w < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (w == 0) {  // no room made: retrying would never end
      errno = ENOSPC;
      return -1;
    }
    done += static_cast<size_t>(w);
  }
  return 0;
}

int os_write_full(int fd, const void* buf, size_t n) {
  size_t done = 0;
  const char* p = static_cast<const char*>(buf);
  while (done < n) {
    ssize_t w = write(fd, p + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (w == 0) {  // no room made: retrying would never end
      errno = ENOSPC;
      return -1;
    }
    done += static_cast<size_t>(w);
  }
  return 0;
}

int os_file_size(int fd, int64_t* size) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  if (size) *size = static_cast<int64_t>(st.st_size);
  return 0;
}

int os_fsync(int fd) {
  int rc;
  do rc = fsync(fd);
  while (rc != 0 && errno == EINTR);
  return rc;
}

int os_fdatasync(int fd) {
  int rc;
  do rc = fdatasync(fd);
  while (rc != 0 && errno == EINTR);
  return rc;
}

int os_start_writeback(int fd) {
  int rc;
  do rc = sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  while (rc != 0 && errno == EINTR);
  return rc;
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

// file_rw.cpp - 64-bit file I/O: opens, whole reads and writes, sizes and
// syncs, each retried when a signal interrupts it. Kept apart from the
// rest of file.cpp, whose syncs of many files start threads, so that libks
// can carry its own copy without those.

#include "os/file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // extern "C"

// shm.cpp - named shared memory segments.

#include "os/shm.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool os__shm_name_ok(const char* name) {
  if (!name || name[0] != '/') return false;
  size_t n = std::strlen(name);
  return n >= 2 && n <= 251 && std::strchr(name + 1, '/') == nullptr;
}

int os__map(int fd, size_t size, os_shm_t* out) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  int err = errno;
  close(fd);
  if (p == MAP_FAILED) {
    errno = err;
    return -1;
  }
  out->addr = p;
  out->size = size;
  return 0;
}
}  // namespace

extern "C" {

int os_shm_create(const char* name, size_t size, int excl, os_shm_t* out) {
  if (!out || !os__shm_name_ok(name) || size == 0) {
    errno = EINVAL;
    return -1;
  }
  int fd = shm_open(name, O_RDWR | O_CREAT | (excl ? O_EXCL : 0) | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 ||
      (static_cast<size_t>(st.st_size) < size && ftruncate(fd, static_cast<off_t>(size)) != 0)) {
    int err = errno;
    close(fd);
    errno = err;
    return -1;
  }
  return os__map(fd, size, out);
}

int os_shm_open(const char* name, os_shm_t* out) {
  if (!out || !os__shm_name_ok(name)) {
    errno = EINVAL;
    return -1;
  }
  int fd = shm_open(name, O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct stat st;
  int err = 0;
  if (fstat(fd, &st) != 0)
    err = errno;
  else if (st.st_size <= 0)
    err = EINVAL;  // created but never sized
  if (err) {
    close(fd);
    errno = err;
    return -1;
  }
  return os__map(fd, static_cast<size_t>(st.st_size), out);
}

void os_shm_close(os_shm_t* shm) {
  if (!shm || !shm->addr) return;
  munmap(shm->addr, shm->size);
  shm->addr = nullptr;
  shm->size = 0;
}

int os_shm_unlink(const char* name) {
  if (!os__shm_name_ok(name)) {
    errno = EINVAL;
    return -1;
  }
  return shm_unlink(name);
}

}  // extern "C"

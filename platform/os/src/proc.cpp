// proc.cpp - random bytes and programs started with argument vectors.

#include "os/proc.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/wait.h>

extern char** environ;

namespace {

int kernel_random(unsigned char* p, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = getrandom(p + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    got += static_cast<size_t>(r);
  }
  return 0;
}

// Small draws (ids, name suffixes) come from bytes read ahead, one system
// call for many.  The pool lives in a page the kernel hands a forked child
// zeroed: empty and not busy, so a child never repeats its parent's bytes.
// A draw that finds the pool busy (another thread, a signal handler) asks
// the kernel itself; bytes handed out are cleared.
constexpr size_t kPoolPage = 4096;
constexpr size_t kPoolDraw = 64;
struct random_pool {
  std::atomic<bool> busy;
  uint32_t left;  // unread bytes, the last `left` of bytes
  unsigned char bytes[512];
};
static_assert(sizeof(random_pool) <= kPoolPage);

random_pool* make_pool() {
  void* page = mmap(nullptr, kPoolPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return nullptr;
  // Without the wipe a child would share the parent's unread bytes: no pool.
  if (madvise(page, kPoolPage, MADV_WIPEONFORK) != 0) {
    munmap(page, kPoolPage);
    return nullptr;
  }
  return new (page) random_pool{};
}

}  // namespace

extern "C" {

int os_random_bytes(void* buf, size_t n) {
  unsigned char* out = static_cast<unsigned char*>(buf);
  static random_pool* const pool = make_pool();
  if (!pool || n > kPoolDraw || pool->busy.exchange(true, std::memory_order_acquire))
    return kernel_random(out, n);
  int rc = 0;
  if (pool->left < n) {
    rc = kernel_random(pool->bytes, sizeof pool->bytes);
    pool->left = rc == 0 ? sizeof pool->bytes : 0;
  }
  if (rc == 0) {
    unsigned char* from = pool->bytes + sizeof pool->bytes - pool->left;
    std::memcpy(out, from, n);
    std::memset(from, 0, n);
    pool->left -= static_cast<uint32_t>(n);
  }
  pool->busy.store(false, std::memory_order_release);
  return rc;
}

int os_spawn(const char* path, char* const argv[], pid_t* pid) {
  if (!path || !argv || !argv[0] || !pid) {
    errno = EINVAL;
    return -1;
  }
  // The program shares our standard output: what we buffered comes first.
  std::fflush(stdout);
  int rc = posix_spawn(pid, path, nullptr, nullptr, argv, environ);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return 0;
}

int os_wait(pid_t pid, int* status) {
  int st = 0;
  pid_t r;
  do r = waitpid(pid, &st, 0);
  while (r < 0 && errno == EINTR);
  if (r < 0) return -1;
  if (status)
    *status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : 255;
  return 0;
}

int os_run(const char* path, char* const argv[], int* status) {
  pid_t pid;
  if (os_spawn(path, argv, &pid) != 0) return -1;
  return os_wait(pid, status);
}

}  // extern "C"

// proc.cpp - random bytes and programs started with argument vectors.

#include "os/proc.h"

#include <cerrno>
#include <cstdio>
#include <spawn.h>
#include <sys/random.h>
#include <sys/wait.h>

extern char** environ;

extern "C" {

int os_random_bytes(void* buf, size_t n) {
  unsigned char* p = static_cast<unsigned char*>(buf);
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

// rt_loop.cpp - the event loop over the timers: descriptor handlers and
// child exits (each child watched through a pidfd, so its exit is one more
// readable descriptor), waited for with poll.  One thread runs the loop;
// handlers may register and unregister others while it runs.

#include <errno.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "ks/rt.h"

namespace {

struct rt_fd_entry {
  int fd;
  rt_fd_callback_t fn;
  void* arg;
  // Child watches: the pidfd belongs to the loop and closes after the call.
  int pid;
  rt_child_callback_t child_fn;
};

std::vector<rt_fd_entry> g_fds;
bool g_stop = false;

long rt__find(int fd) {
  for (size_t i = 0; i < g_fds.size(); ++i)
    if (g_fds[i].fd == fd) return long(i);
  return -1;
}

void rt__child_ready(int fd, void*) {
  long i = rt__find(fd);
  if (i < 0) return;
  rt_fd_entry e = g_fds[size_t(i)];
  int status = 0;
  pid_t got;
  do {
    got = waitpid(e.pid, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return;  // not yet: the descriptor woke early
  g_fds.erase(g_fds.begin() + i);
  close(fd);
  e.child_fn(e.pid, got < 0 ? -1 : status, e.arg);
}

}  // namespace

extern "C" {

int rt_handle_fd(int fd, rt_fd_callback_t fn, void* arg) {
  if (fd < 0 || !fn) return 1;
  long i = rt__find(fd);
  if (i >= 0) {
    g_fds[size_t(i)].fn = fn;
    g_fds[size_t(i)].arg = arg;
    return 0;
  }
  g_fds.push_back({fd, fn, arg, 0, nullptr});
  return 0;
}

int rt_unhandle_fd(int fd) {
  long i = rt__find(fd);
  if (i < 0) return 1;
  g_fds.erase(g_fds.begin() + i);
  return 0;
}

int rt_handle_child(int pid, rt_child_callback_t fn, void* arg) {
  if (pid <= 0 || !fn) return 1;
  int fd = int(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return 1;
  g_fds.push_back({fd, rt__child_ready, nullptr, pid, fn});
  g_fds.back().arg = arg;
  return 0;
}

void rt_shutdown(void) {
  g_stop = true;
}

}  // extern "C"

namespace {

// One wait of at most max_ms (0: none) and the handlers of what became
// ready; false when nothing could ever happen or the wait failed.
bool rt__once(int max_ms) {
  rt_dispatch();
  if (g_stop) return true;
  int64_t due = rt_next_deadline();
  if (g_fds.empty() && due < 0) return false;  // nothing could ever happen
  std::vector<pollfd> p;
  for (const rt_fd_entry& e : g_fds) p.push_back({e.fd, POLLIN, 0});
  // Milliseconds, rounded up so a timer is not polled for early; capped
  // so a manual clock moved by a handler is seen.
  int ms = due < 0 ? 1000 : int(due > 1000000 ? 1000 : (due + 999) / 1000);
  if (ms > max_ms) ms = max_ms;
  int n = poll(p.data(), p.size(), ms);
  if (n < 0) return errno == EINTR;
  for (const pollfd& q : p) {
    if (g_stop) break;
    if (!(q.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
    long i = rt__find(q.fd);  // a handler may have dropped it
    if (i < 0) continue;
    rt_fd_entry e = g_fds[size_t(i)];
    if (q.revents & POLLNVAL) {
      g_fds.erase(g_fds.begin() + i);  // closed under the loop: forget it
      continue;
    }
    e.fn(e.fd, e.arg);
  }
  return true;
}

}  // namespace

extern "C" {

int rt_run(void) {
  g_stop = false;
  while (!g_stop)
    if (!rt__once(1000)) return 1;
  return 0;
}

int rt_poll(void) {
  bool stopped = g_stop;
  g_stop = false;
  bool ok = rt__once(0);
  g_stop = stopped;
  if (ok) rt_dispatch();
  return ok ? 0 : 1;
}

}  // extern "C"

// The event loop: descriptor handlers, timers between them, child exits
// through pidfds, shutdown from a handler, and a loop with nothing to wait
// for.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "ks/rt.h"

namespace {

struct pipe_state {
  int fds[2];
  std::string got;
  int timer_fired = 0;
};

void on_readable(int fd, void* arg) {
  auto* s = static_cast<pipe_state*>(arg);
  char buf[64];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n <= 0) {
    rt_unhandle_fd(fd);
    rt_shutdown();
    return;
  }
  s->got.append(buf, size_t(n));
}

void on_timer(void* arg) {
  auto* s = static_cast<pipe_state*>(arg);
  ++s->timer_fired;
  // The timer feeds the pipe and closes it: the handler then ends the loop.
  ASSERT_EQ(write(s->fds[1], "ping", 4), 4);
  close(s->fds[1]);
}

TEST(KsRtLoop, HandlersAndTimersUntilShutdown) {
  pipe_state s;
  ASSERT_EQ(pipe(s.fds), 0);
  ASSERT_EQ(rt_handle_fd(s.fds[0], on_readable, &s), 0);
  rt_handle_t h;
  ASSERT_EQ(rt_sched_rel(0, 20000, on_timer, &s, &h), 0);
  EXPECT_EQ(rt_run(), 0);
  EXPECT_EQ(s.got, "ping");
  EXPECT_EQ(s.timer_fired, 1);
  EXPECT_NE(rt_unhandle_fd(s.fds[0]), 0);  // the handler dropped itself
  close(s.fds[0]);
  EXPECT_NE(rt_run(), 0);  // nothing left to wait for
  EXPECT_NE(rt_handle_fd(-1, on_readable, nullptr), 0);
}

TEST(KsRtLoop, ChildExitsAreReaped) {
  struct seen {
    int pid = 0, status = -1, calls = 0;
  } got;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(7);
  ASSERT_EQ(rt_handle_child(
                pid,
                [](int p, int st, void* a) {
                  auto* g = static_cast<seen*>(a);
                  g->pid = p;
                  g->status = st;
                  ++g->calls;
                  rt_shutdown();
                },
                &got),
            0);
  EXPECT_EQ(rt_run(), 0);
  EXPECT_EQ(got.calls, 1);
  EXPECT_EQ(got.pid, pid);
  ASSERT_TRUE(WIFEXITED(got.status));
  EXPECT_EQ(WEXITSTATUS(got.status), 7);
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);  // already reaped
}

}  // namespace

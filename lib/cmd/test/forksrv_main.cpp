// tolvtool_forksrv - runs tolvtool_record's main once per request in a
// forked child, so a table of cases pays the program's start-up once.
//
// Request on stdin: env entries, argument vector (argv[0] first), input
// text. Answer on stdout: exit status (128 + signal when killed), then
// the child's standard output and standard error. The server itself runs
// no command: every child starts from the state the program has at exec.
#include "forksrv_wire.h"
#include "os/file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int tolvtool_main(int argc, char** argv);

// The leak checker's entries in sanitized builds (absent otherwise).
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));
extern "C" void __lsan_do_leak_check() __attribute__((weak));

namespace {

// A case still running after this long is killed, as a plain run would be.
constexpr unsigned kCaseTimeoutSeconds = 60;

// Registered before the program runs, so the handlers it registers itself
// (meter reports, temporary folder removal) have run when this is reached:
// stdio is flushed and the leak check made, then the child ends without
// the teardown of the modules it shares with the server, which every other
// run of these libraries already goes through.
void finish_child(int status, void*) {
  std::fflush(nullptr);
  if (__lsan_do_leak_check) __lsan_do_leak_check();
  ::_exit(status);
}

std::string slurp(int fd) {
  std::string s;
  ::lseek(fd, 0, SEEK_SET);
  (void)os_read_all(fd, s);
  return s;
}

[[noreturn]] void run_child(const std::vector<std::string>& env, std::vector<std::string>& args,
                            int in, int out, int err) {
  if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
  for (auto& e : env) {
    auto eq = e.find('=');
    if (eq == std::string::npos) continue;
    ::setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
  }
  ::alarm(kCaseTimeoutSeconds);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // exit, not _exit: handlers registered at exit (meter reports, stdio
  // flushing) run just as when main returns, and finish_child after them.
  ::on_exit(finish_child, nullptr);
  std::exit(tolvtool_main(int(args.size()), argv.data()));
}

}  // namespace

int main() {
  ::signal(SIGPIPE, SIG_IGN);
  // One leak check here maps in what every child's check reads (the
  // libraries' data, the allocator's tables), so the children share
  // those pages instead of each faulting them in anew.
  if (__lsan_do_recoverable_leak_check) __lsan_do_recoverable_leak_check();
  for (;;) {
    std::vector<std::string> env, args;
    std::string input;
    if (!forksrv::get_strs(0, env) || !forksrv::get_strs(0, args) || !forksrv::get_str(0, input))
      return 0;  // the test process went away
    int in = ::memfd_create("forksrv-in", MFD_CLOEXEC);
    int out = ::memfd_create("forksrv-out", MFD_CLOEXEC);
    int err = ::memfd_create("forksrv-err", MFD_CLOEXEC);
    if (in < 0 || out < 0 || err < 0 || !forksrv::write_all(in, input.data(), input.size()) ||
        ::lseek(in, 0, SEEK_SET) != 0)
      return 3;
    int status = -1;
    pid_t pid = ::fork();
    if (pid == 0) run_child(env, args, in, out, err);
    if (pid > 0) {
      int st = 0;
      while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
      }
      status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
    }
    std::string answer;
    forksrv::put_u32(answer, uint32_t(status));
    forksrv::put_str(answer, slurp(out));
    forksrv::put_str(answer, slurp(err));
    ::close(in);
    ::close(out);
    ::close(err);
    if (!forksrv::write_all(1, answer.data(), answer.size())) return 0;
  }
}

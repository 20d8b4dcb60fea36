// forksrv_client.h - runs tolvtool_record cases through one
// tolvtool_forksrv per test process, started on first use; each case is
// a fresh fork of the program, answered with status, stdout and stderr.
#ifndef CMDSYN_FORKSRV_CLIENT_H
#define CMDSYN_FORKSRV_CLIENT_H

#include "forksrv_wire.h"
#include "testing/support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace forksrv {

class Server {
 public:
  static Server& get() {
    static Server server;
    return server;
  }

  // `argv` as for tv_testing::run (argv[0] the program's path).
  tv_testing::RunResult run(const std::vector<std::string>& argv, const std::string& input,
                            const std::vector<std::string>& env) {
    tv_testing::RunResult r;
    if (to_ < 0) {
      r.err = "tolvtool_forksrv did not start\n";
      return r;
    }
    std::string req;
    put_strs(req, env);
    put_strs(req, argv);
    put_str(req, input);
    uint32_t status;
    if (!write_all(to_, req.data(), req.size()) || !get_u32(from_, status) ||
        !get_str(from_, r.out) || !get_str(from_, r.err)) {
      r.err = "tolvtool_forksrv gave no answer\n";
      return r;
    }
    r.status = int(int32_t(status));
    return r;
  }

 private:
  Server() {
    ::signal(SIGPIPE, SIG_IGN);
    int req[2], ans[2];
    if (::pipe2(req, O_CLOEXEC) != 0) return;
    if (::pipe2(ans, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, req[0], 0);
    posix_spawn_file_actions_adddup2(&fa, ans[1], 1);
    std::string path = tv_testing::test_bin_dir() + "/tolvtool_forksrv";
    char* argv[] = {path.data(), nullptr};
    pid_t pid;
    int rc = posix_spawn(&pid, path.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(req[0]);
    ::close(ans[1]);
    if (rc != 0) {
      ::close(req[1]);
      ::close(ans[0]);
      return;
    }
    to_ = req[1];
    from_ = ans[0];
    pid_ = pid;
  }

  // End of input ends the server; reaping it keeps its children's CPU
  // time accounted to this test.
  ~Server() {
    if (pid_ <= 0) return;
    ::close(to_);
    ::close(from_);
    int st;
    ::waitpid(pid_, &st, 0);
  }

  int to_ = -1, from_ = -1;
  pid_t pid_ = -1;
};

inline tv_testing::RunResult run(const std::vector<std::string>& argv,
                                 const std::string& input = "",
                                 const std::vector<std::string>& env = {}) {
  return Server::get().run(argv, input, env);
}

}  // namespace forksrv

#endif

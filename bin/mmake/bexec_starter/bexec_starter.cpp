// bexec_starter: runs an executor for the builder on a build host.
//
//   bexec_starter <host> [-n] <bexec> <bexec's arguments...>
//
// For a host that is this machine the executor is started directly.  For
// another host it runs through ssh, without prompting, with a reverse
// forward of the builder's loopback port (the "-port" argument), so the
// executor reaches the builder on its own loopback.  "-n" (the builder's
// mark of the default starter) is accepted and ignored: ssh reads no input
// here anyway.
#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ks/fileutl.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bexec_starter <host> [-n] <bexec> [args...]\n");
    return 2;
  }
  const char* host = argv[1];
  if (host[0] == '-' || host[0] == 0) {
    std::fprintf(stderr, "bexec_starter: the host name \"%s\" is refused.\n", host);
    return 2;
  }
  int i = 2;
  if (std::strcmp(argv[i], "-n") == 0) ++i;
  if (i >= argc) {
    std::fprintf(stderr, "usage: bexec_starter <host> [-n] <bexec> [args...]\n");
    return 2;
  }
  std::vector<char*> cmd;
  std::string forward;
  if (!fileutl_is_localhost(host)) {
    const char* port = nullptr;
    for (int k = i; k + 1 < argc; ++k)
      if (std::strcmp(argv[k], "-port") == 0) port = argv[k + 1];
    if (!port) {
      std::fprintf(stderr, "bexec_starter: no -port to forward.\n");
      return 2;
    }
    forward = std::string(port) + ":127.0.0.1:" + port;
    static char ssh[] = "ssh", o[] = "-o", batch[] = "BatchMode=yes", r[] = "-R", dd[] = "--";
    cmd = {ssh, o, batch, r, forward.data(), dd, const_cast<char*>(host)};
  }
  for (int k = i; k < argc; ++k) cmd.push_back(argv[k]);
  cmd.push_back(nullptr);
  execvp(cmd[0], cmd.data());
  std::fprintf(stderr, "bexec_starter: cannot run %s: %s\n", cmd[0], std::strerror(errno));
  return 127;
}

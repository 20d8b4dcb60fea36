// bexec_starter: runs an executor for the builder on a build host.
//
//   bexec_starter <host> [-n] <bexec> <bexec's arguments...>
//
// For a host that is this machine (its own names, loopback addresses and
// the broker table's "local" hosts) the executor is started directly.  For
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

#include "bexec_starter_args.h"
#include "xdr2/brkd.h"

int main(int argc, char** argv) {
  std::vector<std::string> cmd;
  std::string err;
  auto local = [](const char* h) { return brkd_host_is_this_machine(h) != 0; };
  if (bexec_starter_command(argc, argv, local, &cmd, &err) != 0) {
    std::fprintf(stderr, "bexec_starter: %s\n", err.c_str());
    return 2;
  }
  std::vector<char*> v;
  for (std::string& a : cmd) v.push_back(a.data());
  v.push_back(nullptr);
  execvp(v[0], v.data());
  std::fprintf(stderr, "bexec_starter: cannot run %s: %s\n", v[0], std::strerror(errno));
  return 127;
}

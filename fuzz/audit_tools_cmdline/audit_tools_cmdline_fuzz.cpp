// Harness for the audit tools' command line (tvatool, aasdrive).  The first
// byte chooses whether -k is offered; the rest is the argument vector, the
// program's name first, the items separated by NUL bytes.  Parsing ends,
// and an accepted line has a build name and a command, and -k only where
// it is offered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_argv.h"
#include "tool_args.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool offers_keep = data[0] & 1;
  fuzz_argv in(data + 1, size - 1);
  std::vector<std::string>& args = in.args;
  char** argv = in.argv.data();
  tool_args t;
  if (tool_args_parse(int(args.size()), argv, offers_keep, &t)) {
    if (t.name.empty() || t.step.empty() || t.step[0].empty()) std::abort();
    if (t.keep && !offers_keep) std::abort();
    // The command's words arrive whole and in order, after the name.
    if (t.step.size() >= args.size()) std::abort();
    for (size_t k = 0; k < t.step.size(); ++k)
      if (t.step[k] != args[args.size() - t.step.size() + k]) std::abort();
  }
  return 0;
}

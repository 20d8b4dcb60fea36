// Harness for tvvob's command line.  The input is the argument vector,
// items separated by NUL bytes, the first one the program's name.
// Reading opens no repository; a command that goes on names what its
// operation needs, taken from the line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_argv.h"
#include "tvvob_cmdline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_argv in(data, size);
  std::vector<std::string>& args = in.args;
  std::vector<char*>& argv = in.argv;
  tvvob_command cmd;
  if (!tvvob_parse_command(static_cast<int>(args.size()), argv.data(), &cmd)) return 0;
  switch (cmd.op) {
    case TVVOB_CREATE:
      if (args.size() < 4 || cmd.storage != args.back() || cmd.name != args[args.size() - 2])
        std::abort();
      break;
    case TVVOB_DESCRIBE:
    case TVVOB_DUMP:
    case TVVOB_REMOVE:
      if (args.size() != 3 || cmd.name != args[2]) std::abort();
      break;
    case TVVOB_STOP_LOCKMGR:
      if (args.size() != 2) std::abort();
      break;
    default:  // the element operations: reading them without a fault is the check
      break;
  }
  return 0;
}

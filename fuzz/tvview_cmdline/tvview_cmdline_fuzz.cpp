// Harness for tvview's command line.  The input is the argument vector,
// items separated by NUL bytes, the first one the program's name.  Reading
// touches no view; what a command that goes on names comes from the line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_argv.h"
#include "tvview_cmdline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_argv in(data, size);
  std::vector<std::string>& args = in.args;
  tvview_command cmd;
  if (!tvview_parse_command(static_cast<int>(args.size()), in.argv.data(), &cmd)) return 0;
  for (const auto& o : cmd.operands)
    if (o.empty()) std::abort();
  switch (cmd.op) {
    case TVVIEW_MKVIEW:
    case TVVIEW_DESCRIBE:
      if (cmd.operands.size() != 1 || cmd.operands[0] != args.back()) std::abort();
      break;
    case TVVIEW_RMVIEW:
      if (cmd.tag.empty() == cmd.operands.empty()) std::abort();
      break;
    case TVVIEW_SETCS:
      if (cmd.operands.size() != 2) std::abort();
      break;
    default:
      if (cmd.operands.size() > 1) std::abort();
      break;
  }
  return 0;
}

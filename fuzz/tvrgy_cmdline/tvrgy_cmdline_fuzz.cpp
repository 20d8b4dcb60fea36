// Harness for tvrgy's command line.  The input is the argument vector,
// items separated by NUL bytes, the first one the program's name.
// Reading touches no registry; a command that goes on names a known class
// and, to remove, a field number in range and a text taken from the line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_argv.h"
#include "tvrgy_cmdline.h"
#include "xdr2/rgy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_argv in(data, size);
  std::vector<std::string>& args = in.args;
  std::vector<char*>& argv = in.argv;
  tvrgy_command cmd;
  if (tvrgy_parse_command(static_cast<int>(args.size()), argv.data(), &cmd) != 0) return 0;
  if (cmd.op == TVRGY_PASSWD || cmd.op == TVRGY_SERVE || cmd.op == TVRGY_STATUS) {
    if (args.size() != 2) std::abort();
    return 0;
  }
  if (cmd.cls < 0 || cmd.cls > 8 || cmd.cls == 5 || cmd.cls == 6) std::abort();
  if (cmd.op == TVRGY_REMOVE) {
    if (cmd.field < 1 || cmd.field > RGY_F_MAX || cmd.text != args[4]) std::abort();
    if (cmd.has_region != (args.size() == 6)) std::abort();
  }
  return 0;
}

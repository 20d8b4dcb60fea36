// Harness for xcdump's command line.  The input is the argument vector,
// items separated by NUL bytes, the first one the program's name.  A line
// that was read names one to seven files, none of them beginning with
// "-", a known operation, accept mode and encoding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_argv.h"
#include "xcdump_opts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_argv in(data, size);
  std::vector<std::string>& args = in.args;
  std::vector<char*>& argv = in.argv;
  xcdump_options o;
  if (!xcdump_parse_options(static_cast<int>(args.size()), argv.data(), &o)) return 0;
  if (o.files.empty() || o.files.size() > 7) std::abort();
  for (const std::string& f : o.files)
    if (!f.empty() && f[0] == '-') std::abort();
  if (o.operation != 0 && o.operation != 4 && o.operation != 8) std::abort();
  if (o.accept < 1 || o.accept > 3 || o.encoding < -1 || o.encoding > 3) std::abort();
  return 0;
}

// Harness for tvgzip's command line.  The input is the argument vector,
// items separated by NUL bytes, the first one the program's name.  Every
// item before the first file name must be one of the options, the first
// file name none of them, and the level one of 1 to 9.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_argv.h"
#include "tvgzip_opts.h"

namespace {
bool is_option(const char* a) {
  return a[0] == '-' && a[1] && !a[2] && std::strchr("cdfhV123456789", a[1]);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_argv in(data, size);
  std::vector<std::string>& args = in.args;
  std::vector<char*>& argv = in.argv;
  const int argc = static_cast<int>(args.size());
  tvg_options o;
  tvg_parse_options(argc, argv.data(), &o);
  if (o.level < 1 || o.level > 9) std::abort();
  if (o.action != TVG_RUN) return 0;
  if (o.first_file < 1 || o.first_file > argc) std::abort();
  for (int i = 1; i < o.first_file; i++)
    if (!is_option(argv[i]) || argv[i][1] == 'h' || argv[i][1] == 'V') std::abort();
  if (o.first_file < argc && is_option(argv[o.first_file])) std::abort();
  return 0;
}

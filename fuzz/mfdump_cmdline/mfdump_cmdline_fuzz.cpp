// Harness for mfdump's own options.  The input is the argument vector,
// items separated by NUL bytes, the first one the program's name.  A line
// that was read hands the make program a tail of the vector, and each
// --expand text is one of the items.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_argv.h"
#include "mfdump_opts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_argv in(data, size);
  std::vector<std::string>& args = in.args;
  std::vector<char*>& argv = in.argv;
  mfdump_options o;
  if (mfdump_parse_options(static_cast<int>(args.size()), argv.data(), &o) != 0) return 0;
  const size_t n = o.make_args.size();
  if (n >= args.size()) std::abort();
  for (size_t k = 0; k < n; k++)
    if (o.make_args[k] != args[args.size() - n + k]) std::abort();
  for (const std::string& e : o.expands) {
    bool found = false;
    for (const std::string& a : args) found = found || a == e;
    if (!found) std::abort();
  }
  if (o.lines && (o.tables_out || o.model_out)) std::abort();
  return 0;
}

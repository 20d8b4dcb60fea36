// Harness for bexec's command line.  The input is the argument vector, the
// arguments separated by NUL bytes.  Whatever it holds, parsing ends, and
// an accepted line names a host the executor may use and a real port.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bexec_opts.h"

namespace {

void ignore(int, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args = {"bexec"};
  std::string cur;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(cur);
      cur.clear();
    } else {
      cur += char(data[i]);
    }
  }
  if (!cur.empty()) args.push_back(cur);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  bexec_opts o;
  if (bexec_opts_parse(int(args.size()), argv.data(), &o, ignore)) {
    if (o.host.empty() || o.host[0] == '-' || o.host.size() >= 64) std::abort();
    if (o.port < 1 || o.port > 65535) std::abort();
    if (o.init_timeout < 0 || o.idle_timeout < 0) std::abort();
  }
  return 0;
}

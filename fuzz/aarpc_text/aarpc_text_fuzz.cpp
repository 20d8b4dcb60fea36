// Feeds bytes to the Ant audit line reader, and each line to the request
// and response parsers and the value conversions: nothing may crash or
// read out of bounds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "aas/aarpc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] { return std::freopen("/dev/null", "w", stderr) != nullptr; }();
  (void)quiet;
  aarpc_reader_t* r = aarpc_reader_new(-1);
  aarpc_reader_feed(r, data, size);
  char* line = nullptr;
  size_t cap = 0;
  aarpc_parsed_t p;
  while (aarpc_read_line(r, &line, &cap, 1 << 16, 0) == 1) {
    aarpc_parse_rpc(line, &p);
    aarpc_parse_response(line, &p);
    uint32_t a = 0, b = 0;
    unsigned long u = 0;
    uintptr_t t = 0;
    int bo = 0;
    aarpc_convert_string_to_bhandle(line, &a, &b);
    aarpc_convert_string_to_timeval(line, &a, &b);
    aarpc_convert_string_to_uint(line, "c", &u);
    aarpc_convert_string_to_pointer(line, &t);
    aarpc_convert_string_to_boolean(line, "c", &bo);
  }
  std::free(line);
  aarpc_reader_free(r);
  return 0;
}

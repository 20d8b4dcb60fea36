// A copy area's root marker as anyone who can write the directory may leave
// it: read from a real file and decoded from memory, the two agree, refusals
// give a reason, and what is accepted is one absolute line that encodes back
// to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_dir.h"
#include "view/view_stg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string stg, err;
  int st = view::marker_decode(data, size, &stg, &err);
  if (st != 0 && (st != 1001 || err.empty())) abort();
  if (st == 0 &&
      (stg.empty() || stg[0] != '/' || stg.find('\n') != std::string::npos ||
       memchr(stg.data(), '\0', stg.size()) ||
       view::marker_encode(stg) != std::string(reinterpret_cast<const char*>(data), size)))
    abort();

  fuzzdir::private_dir dir;
  fuzzdir::put_file(dir.file(view::kRootMarker), data, size);
  std::string root = dir.path.substr(0, dir.path.size() - 1);
  std::string read_stg, read_err;
  int rst = view::marker_read(root, &read_stg, &read_err);
  if (rst != st || (rst == 0 && read_stg != stg) || (rst != 0 && read_err.empty())) abort();
  return 0;
}

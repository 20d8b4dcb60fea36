// A mount table as a hostile or odd one may read (escapes cut short, lines
// without their separator, huge fields): the reader answers 0 or 1 for
// every pathname and never reads past the text.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "os/mounts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of its own size, so that a read past the end is seen.
  std::vector<char> copy(data, data + size);
  for (const char* path : {"/", "/mnt/nfs/a", "/mnt/with blank/q", "/home/u/v.vws"}) {
    int soft = os_mountinfo_is_soft(copy.data(), copy.size(), path);
    if (soft != 0 && soft != 1) abort();
  }
  return 0;
}

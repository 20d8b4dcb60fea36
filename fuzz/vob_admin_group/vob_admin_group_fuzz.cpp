// The method administrators file's text: a read never passes its buffers;
// a name found is the whole first line, fits the buffer, and holds no line
// break or NUL.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vob/vob_wkf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  for (size_t cap : {size_t{1}, size_t{8}, size_t{256}}) {
    char* name = static_cast<char*>(std::malloc(cap));
    if (vob_wkf_parse_admin_group(text, size, name, cap) == 0) {
      const size_t len = std::strlen(name);
      if (len == 0 || len >= cap || std::strpbrk(name, "\r\n") ||
          std::memcmp(name, text, len) != 0 ||
          (len < size && text[len] != '\n' && text[len] != '\r'))
        std::abort();
    }
    std::free(name);
  }
  return 0;
}

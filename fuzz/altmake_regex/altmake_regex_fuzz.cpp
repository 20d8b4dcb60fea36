// Harness for altmake's regular expressions: the input is a pattern, a NUL
// byte and a text.  A compiled pattern is matched; the groups it records must
// lie inside the text and the match must end in bounded time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "am_int.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  size_t nul = in.find('\0');
  std::string pattern = in.substr(0, nul);
  std::string text = nul == std::string::npos ? std::string() : in.substr(nul + 1);
  am_reset();
  if (regex_compile(pattern) == nullptr && regex_match(text)) {
    for (int g = 0; g < 10; g++) {
      long s, e;
      regex_group(g, &s, &e);
      if (s < -1 || e < -1 || s > static_cast<long>(text.size()) ||
          e > static_cast<long>(text.size()))
        abort();
      if (g == 0 && (s < 0 || e < s)) abort();
    }
  }
  am_reset();
  return 0;
}

// The location broker's settings file as anyone may have written it: the
// reader never reads past the content, its answer fits the buffer, holds no
// line end, and a line written back from it is read the same way.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xdr2/brkd_knob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  for (int number : {3, 55, 56, 8}) {
    char out[64];
    int found = brkd_setting_text(text, size, number, out, sizeof out);
    size_t n = strnlen(out, sizeof out);
    if (n >= sizeof out || memchr(out, '\n', n)) abort();
    if (!found) {
      if (n != 0) abort();
      continue;
    }
    std::string line = std::to_string(number) + " " + out + "\n";
    char again[64];
    if (brkd_setting_text(line.data(), line.size(), number, again, sizeof again) != 1) abort();
    // Leading blanks of the value are not part of it.
    const char* v = out;
    while (*v == ' ' || *v == '\t') ++v;
    if (strcmp(again, v) != 0) abort();
  }
  return 0;
}

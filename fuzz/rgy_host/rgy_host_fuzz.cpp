// Harness for the host settings reader (rgy_host.conf): for each setting
// the value is one line's tail without trailing blanks, found in the text
// exactly as "<name>=<value>" at a line's start.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "rgy_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* name : {"cur region", "registry host"}) {
    const std::string v = rgy::host_setting_in(text, name);
    if (v.empty()) continue;
    if (v.find('\n') != std::string::npos || v.back() == ' ' || v.back() == '\r') abort();
    const std::string line = std::string(name) + "=" + v;
    if (text.rfind(line, 0) != 0 && text.find("\n" + line) == std::string::npos) abort();
  }
  return 0;
}

// The view-selection program's answer file as nimbotool reads it: any
// bytes give a tag of at most 1023 characters with no blank or NUL in it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "nimbotool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string tag = nimbotool_view_tag_from_answer(reinterpret_cast<const char*>(data), size);
  if (tag.size() > 1023 || tag.find_first_of(std::string(" \t\r\n\v\f\0", 7)) != std::string::npos)
    std::abort();
  return 0;
}

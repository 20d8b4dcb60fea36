// Harness for the JSON reader: any text either parses or is refused with a
// status; printing what parsed must never fail.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cmi_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  CMI_JSON_Util front(text);
  CMI_JSON_Ptr node = front.getParser();
  if (!node) return 0;
  if (node->parse()) (void)node->get_JSON_string();
  return 0;
}

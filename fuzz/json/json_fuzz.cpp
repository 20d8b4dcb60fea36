// Harness for the JSON reader: any text either parses or is refused with a
// status; what parsed prints to a text that parses again and prints the same
// (parse, print, parse is the identity on every accepted text).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cmijson/cmi_json.h"

namespace {

// Parses text; returns false when it is refused. *printed gets the print.
bool parse_print(const std::string& text, std::string* printed) {
  CMI_JSON_Util front(text);
  CMI_JSON_Ptr node = front.getParser();
  if (!node || !node->parse()) return false;
  *printed = node->get_JSON_string();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string once, twice;
  if (!parse_print(text, &once)) return 0;
  if (!parse_print(once, &twice) || twice != once) {
    std::fprintf(stderr, "print-parse identity broken:\n  input   %s\n  printed %s\n  again   %s\n",
                 text.c_str(), once.c_str(), twice.c_str());
    std::abort();
  }
  return 0;
}

// Property keywords of "-fmt" formats as users type them ("%[keyword]p"):
// the table lookup answers 0 or a code the renderer dispatches on (1 to
// 99, never 80), the same one every time, and a keyword it knows holds
// none of the format's own delimiters.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vob/vob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // the format engine hands over a NUL-ended keyword
  // What follows "]" are the modifier letters, not part of the keyword.
  std::string keyword = text.substr(0, text.find(']'));
  int code = vob_utl_str_to_property(keyword.c_str());
  if (code < 0 || code > 99 || code == 80) abort();
  if (code != vob_utl_str_to_property(std::string(keyword).c_str())) abort();
  if (code && keyword.find_first_of("%[]") != std::string::npos) abort();
  if (vob_utl_str_to_property(nullptr) != 0) abort();
  return 0;
}

// Version identifiers as users type them: the syntax check never reads
// past its text and answers 0 or 1072 only.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vob/vob_ver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // an identifier ends at its first NUL
  int st = vob_utl_parse_ver_idstr(text.c_str());
  if (st != 0 && st != VOB_ST_INVALID) abort();
  // What parses is a label name or starts with the branch path.
  if (st == 0 && !text.empty() && text[0] == '/' && text.find("//") != std::string::npos) abort();
  return 0;
}

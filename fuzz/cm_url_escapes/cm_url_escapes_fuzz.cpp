// Harness for the percent escapes that name stored credentials: any bytes
// (a key read back from a file name) decode without reading past the text,
// and escaping then decoding gives back the text up to its first NUL.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cmoslc/cm_config.h"
#include "cmoslc/cm_rest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string decoded = cm_url_unescape(text);
  if (decoded.size() > text.size() || decoded.find('\0') != std::string::npos) std::abort();
  if (cm_url_unescape(cm_url_escape(text)) != text.substr(0, text.find('\0'))) std::abort();
  return 0;
}

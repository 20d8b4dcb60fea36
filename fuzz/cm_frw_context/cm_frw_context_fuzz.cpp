// Harness for the work-item server's provider context and its query
// identifiers.
#include <cstdint>
#include <memory>
#include <string>

#include "cm_frw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string id = text;
  CM_FRW_CMIParser::build_query_url("http://h", id);
  CM_FRW_CMIParser parser;
  std::unique_ptr<CM_ProvConfig> config(parser.parse_provider_context(text));
  return 0;
}

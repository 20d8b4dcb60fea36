// Harness for the tracking product's provider context.
#include <cstdint>
#include <memory>
#include <string>

#include "cm_ov.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  CM_OV_CMIParser parser;
  std::unique_ptr<CM_ProvConfig> config(parser.parse_provider_context(text));
  return 0;
}

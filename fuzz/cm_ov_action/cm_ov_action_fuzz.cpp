// Harness for a tracking-product action feed: the default action and its
// name and destination.
#include <cstdint>
#include <string>

#include "cm_ov.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CM_OVOslcGetAction action;
  if (action.ParseBody(std::string(reinterpret_cast<const char*>(data), size)) != 0) return 0;
  std::string text;
  action.GetDisplayName(text);
  action.GetDestinationState(text);
  return 0;
}

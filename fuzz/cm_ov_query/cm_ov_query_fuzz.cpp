// Harness for a tracking-product query feed read into a result cache, with
// the default description field and a custom one.
#include <cstdint>
#include <string>

#include "cm_ov.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  for (const char* field : {"Headline", "State"}) {
    CM_XmlParser parser(body);
    CM_OslcQueryCache cache;
    std::string error;
    CM_OVOslcQuery::parse_feed(parser, field, cache, error);
    while (!cache.get_next(7).empty() && cache.incrementCursorBy(7)) {
    }
  }
  return 0;
}

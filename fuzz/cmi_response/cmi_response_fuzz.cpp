// Harness for provider responses: any text is read or refused with 200011,
// and a summary is always formed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cmi/cmi_provider_response.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CMI_Provider_Response r;
  (void)r.parse(std::string(reinterpret_cast<const char*>(data), size));
  (void)r.get_summary();
  return 0;
}

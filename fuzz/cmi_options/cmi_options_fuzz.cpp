// Harness for custom activity options: any text gives options or none; the
// queries, the merge and both written forms never fail.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cmi/cmi_custom_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto opts = CMI_CustomOptions::create_instance(std::string(reinterpret_cast<const char*>(data), size));
  if (!opts) return 0;
  bool b;
  std::string s;
  CMI_CustomActivityOptions::is_validate(opts.get(), b);
  CMI_CustomActivityOptions::get_activity_format(opts.get(), s);
  CMI_CustomOptions other;
  other.set_value("activityFormat", "F");
  opts->merge_defaults(other);
  (void)opts->get_JSON_string_base();
  (void)opts->get_JSON_string_WKF();
  return 0;
}

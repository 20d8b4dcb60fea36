// Harness for custom activity options: any text gives options or none; the
// queries, the merge and both written forms never fail.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ks/imsg.h"

#include "cmi/cmi_custom_options.h"

namespace {
// Trace lines are formed (and their documents masked) but dropped.
void drop(int, const char*, void*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool traced = [] {
    imsg_set_sink(drop, nullptr);
    imsg_set_desired_verbosity(5);
    imsg_set_trace("CMI", 5);
    return true;
  }();
  (void)traced;
  auto opts =
      CMI_CustomOptions::create_instance(std::string(reinterpret_cast<const char*>(data), size));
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

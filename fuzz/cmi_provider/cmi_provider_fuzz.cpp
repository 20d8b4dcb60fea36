// Harness for provider records: the input is split at NUL bytes into a
// context, a project context, custom options and a name. Every entry and
// initialisation document is written, and the parser front reads the input,
// with every trace line formed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ks/imsg.h"

#include "cmi/cmi_custom_options.h"
#include "cmi/cmi_provider_configuration.h"
#include "cmi/cmi_util.h"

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
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  size_t start = 0;
  while (parts.size() < 3) {
    size_t nul = text.find('\0', start);
    if (nul == std::string::npos) break;
    parts.push_back(text.substr(start, nul - start));
    start = nul + 1;
  }
  parts.push_back(text.substr(start));
  parts.resize(4);
  CMI_ProviderConfiguration rec("t", "v", parts[3], "d", parts[0], parts[1], true,
                                CMI_CustomOptions::create_instance(parts[2]));
  std::string out;
  rec.get_string_value(out, 0);
  rec.get_string_value(out, 1);
  (void)rec.get_init_data();
  CMI_Parser p(text);
  p.parse();
  (void)p.toString();
  return 0;
}

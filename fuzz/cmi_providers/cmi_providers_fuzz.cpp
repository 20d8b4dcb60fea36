// Harness for provider configuration documents: the input is read as a
// document without binding plug-ins, every provider found is looked up,
// listed in the long form, written back, and the document is rewritten by
// adding and removing a provider, with every trace line formed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cmi/cmi_provider.h"
#include "ks/imsg.h"

namespace {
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
  CMI_ProviderMap map;
  (void)CMI_Provider::get_providers(text, map, 0);
  for (const auto& [name, p] : map) {
    std::unique_ptr<CMI_Provider> copy = CMI_Provider::get_provider_instance(text, name);
    p->print_one_provider_details(cmd_format_t{2, nullptr}, true, 0);
    (void)p->get_JSON_string(1);
    (void)p->get_context_property();
    std::string doc = text;
    bool empty = false;
    (void)CMI_Provider::delete_provider(doc, *p, empty);
    (void)CMI_Provider::add_provider(doc, *p, 0, 1);
    (void)CMI_Provider::add_provider(doc, *p, 1, 0);
  }
  CMI_Provider::print_provider_details(text, cmd_format_t{1, nullptr}, false, 1);
  return 0;
}

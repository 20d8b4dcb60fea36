// Harness for the request documents a provider reads: the input goes to
// every operation of the mock provider (QUERY parses it) through its one
// export, as the integration layer would hand it over.
#include <cstdint>
#include <cstdio>
#include <string>

#include "cm_mock_provider.h"
#include "cmoslc/cm_plugin.h"

extern "C" cm_function_t cm_getfunction(const char* name);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Each call prints a line; the harness keeps its output quiet.
  return std::freopen("/dev/null", "w", stdout) ? 0 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static void* instance = [] {
    void* slot = nullptr;
    char* out = nullptr;
    cm_getfunction("INITIALIZE")(&slot, "{}", &out);
    delete[] out;
    return slot;
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* op : CM_OPERATION_NAMES) {
    if (std::string(op) == "INITIALIZE") continue;
    char* out = nullptr;
    cm_getfunction(op)(instance, text.c_str(), &out);
    delete[] out;
  }
  return 0;
}

// Through libcmi: register a one-provider document (loading the plug-in),
// take a copy, INITIALIZE and ASSOCIATE. With "calls N", also time N
// ASSOCIATE calls through CMI_Provider and through the bare pointer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/support.h"
#include "cmi/cmi_provider.h"

namespace {

const char* const kDoc =
    "{\"cmprovider\":[{\"provName\":\"p\",\"provType\":\"cmbench\",\"provVersion\":\"v1_0\","
    "\"provContext\":{\"url\":\"u\"}}]}";
const char* const kAssociate =
    "{\"cmtask\":{\"taskid\":\"T1\"},\"tvversion\":{\"display_name\":\"f@@/main/1\"}}";

// Nanoseconds per call of n calls made since t0.
double ns_since(double t0, long n) {
  return (bench::now() - t0) * 1e9 / static_cast<double>(n);
}

}  // namespace

int main(int argc, char** argv) {
  if (CMI_Provider::register_providers(kDoc, 1) != 0) return 2;
  std::unique_ptr<CMI_Provider> p = CMI_Provider::get_provider_instance("p");
  if (!p || !p->is_valid()) return 3;
  std::string out;
  if (p->initialize(p->get_init_data(), out) != 0) return 4;
  if (p->associate(kAssociate, out) != 0) return 5;
  if (argc == 3 && std::strcmp(argv[1], "calls") == 0) {
    long n = std::atol(argv[2]);
    std::string input = kAssociate;
    double t0 = bench::now();
    for (long i = 0; i < n; ++i) p->associate(input, out);
    double through = ns_since(t0, n);
    cm_function_t fn = p->get_api()->get_function(CMI_ProviderAPI::OP_ASSOCIATE);
    void* instance = p->get_instance();
    t0 = bench::now();
    for (long i = 0; i < n; ++i) {
      char* slot = nullptr;
      fn(instance, input.c_str(), &slot);
      delete[] slot;
    }
    double bare = ns_since(t0, n);
    std::printf("ASSOCIATE ns/call: CMI_Provider %.0f, bare pointer %.0f (%d calls)\n", through,
                bare, static_cast<int>(n));
  }
  return 0;
}

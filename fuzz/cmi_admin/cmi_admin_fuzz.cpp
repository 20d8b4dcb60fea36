// Harness for the provider commands' inputs: the first byte chooses context
// items (the rest cut at line ends, as a command line's list), a replica's
// data file or a branch type's data file. Any input gives 0 or 200001 and a
// JSON object text when it succeeds, never a crash; an item's value kept as
// a provider's description reads back as it was given, and a list holding an
// item's key reads back whole.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cmi/cmi_provider.h"
#include "cmi/cmi_provider_configuration.h"
#include "cmi/cmi_provider_manager.h"
#include "ks/fileutl.h"
#include "ks/imsg.h"

namespace {

void drop(int, const char*, void*) {}

void check(int st, const std::string& json) {
  if (st != 0 && st != 200001) abort();
  if (st == 0 && (json.size() < 2 || json.front() != '{' || json.back() != '}')) abort();
}

// A printable value stored as a description and read back from the
// document comes back unchanged.
void check_round_trip(const std::string& value) {
  for (unsigned char c : value)
    if (c < 0x20 || c == 0x7f) return;
  const std::string text = "d" + value;
  CMI_ProviderConfiguration rec("cmtest", "v1_0", "p", text, "{\"k\":\"x\"}", "");
  std::string doc;
  rec.get_string_value(doc, 0);
  CMI_ProviderMap map;
  if (CMI_Provider::get_providers("{\"cmprovider\":[" + doc + "]}", map, 0) != 0 ||
      map.size() != 1 || map["p"]->get_description() != text)
    abort();
}

// A printable key given with a plain value is listed back as it was given
// (a key with a colon splits there; a key opening with "[" is no plain one).
void check_key(const std::string& key) {
  if (key.empty()) return;
  for (unsigned char c : key)
    if (c < 0x20 || c == 0x7f || c == ':') return;
  std::string context;
  if (CMI_Provider_Manager::get_context_string({key + ":v"}, context) != 0) abort();
  CMI_ProviderConfiguration rec("cmtest", "v1_0", "p", "d", context, "");
  std::string doc;
  rec.get_string_value(doc, 0);
  CMI_ProviderMap map;
  if (CMI_Provider::get_providers("{\"cmprovider\":[" + doc + "]}", map, 0) != 0 ||
      map.size() != 1 || map["p"]->get_context() != context)
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The readers' messages are not what is under test; their traces are
  // written, so the formats meet every input.
  static int once = [] {
    imsg_set_sink(drop, nullptr);
    imsg_set_desired_verbosity(5);
    imsg_set_trace("CMI", 5);
    return 0;
  }();
  (void)once;
  std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  int mode = data[0] % 3;
  if (mode == 0) {
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
      size_t nl = body.find('\n', start);
      items.push_back(body.substr(start, nl == std::string::npos ? nl : nl - start));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    std::string out;
    check(CMI_Provider_Manager::get_context_string(items, out), out);
    for (const std::string& item : items) {
      size_t colon = item.find(':');
      if (colon == std::string::npos) continue;
      check_round_trip(item.substr(colon + 1));
      check_key(item.substr(0, colon));
    }
    return 0;
  }
  char path[1024];
  FILE* f = fileutl_tmpfile_ext_binary(path, sizeof path, ".dat");
  if (!f) return 0;
  std::fwrite(body.data(), 1, body.size(), f);
  std::fclose(f);
  std::string type, version, description, context, options;
  if (mode == 1) {
    check(CMI_Provider_Manager::read_prov_details(type, version, description, context, data[0] & 4,
                                                  path),
          context);
  } else {
    int st = CMI_Provider_Manager::read_context_details(context, options, path);
    check(st, context);
    if (st == 0) check(st, options);
  }
  unlink(path);
  return 0;
}

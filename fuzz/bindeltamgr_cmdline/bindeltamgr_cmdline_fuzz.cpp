// Harness for the lists of bindeltamgr's delete_branches_versions: the
// input is the items after the two containers, separated by NUL bytes.
// Every listed identifier is one of the items, none begins with "-", and
// versions are only read after a "-versions" item.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <bdm/bdm.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> items;
  if (size > 0) items.emplace_back();
  for (size_t i = 0; i < size; i++) {
    if (data[i] == '\0')
      items.emplace_back();
    else
      items.back() += static_cast<char>(data[i]);
  }
  std::vector<char*> argv;
  for (std::string& a : items) argv.push_back(a.data());
  std::vector<std::string> branches, versions;
  bdm_delete_lists(static_cast<int>(argv.size()), argv.data(), &branches, &versions);
  if (branches.size() + versions.size() > items.size()) std::abort();
  for (const auto* list : {&branches, &versions})
    for (const std::string& oid : *list) {
      if (!oid.empty() && oid[0] == '-') std::abort();
      bool found = false;
      for (const std::string& a : items) found = found || a == oid;
      if (!found) std::abort();
    }
  if (!branches.empty() && items[0] != "-branches") std::abort();
  if (!versions.empty()) {
    bool seen = false;
    for (const std::string& a : items) seen = seen || a == "-versions";
    if (!seen) std::abort();
  }
  return 0;
}

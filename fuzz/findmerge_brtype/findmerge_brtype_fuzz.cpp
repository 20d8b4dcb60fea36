// Element queries as users type them after -element: the branch-type test
// never reads past the text nor writes past its buffer, and a name it gives
// is one that the query really restricts to.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cmd/cmd_find.h"
#include "cmd/cmd_findmerge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string query(reinterpret_cast<const char*>(data), size);
  query = query.c_str();
  for (size_t cap : {size_t{1}, size_t{4}, size_t{64}, size_t{1024}}) {
    // Exactly cap bytes, so the sanitizer sees any write past them.
    std::vector<char> name(cap);
    int got = cmd_findutl_depends_on_brtype(query.c_str(), cap, name.data());
    if (got != 0 && got != 1) abort();
    if (!got) continue;
    size_t n = strnlen(name.data(), cap);
    if (n == 0 || n >= cap) abort();
    if (query.find_first_of("|!") != std::string::npos) abort();
    if (strchr(name.data(), ')') || query.find(name.data()) == std::string::npos) abort();
  }
  return 0;
}

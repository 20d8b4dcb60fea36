// Harness for the registry's class-file reader: any text either parses or
// is refused with a status and a line; what parsed writes back to a text
// that parses to the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "rgy_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int32_t kClasses[] = {0, 1, 2, 3, 4, 7, 8};
  if (size == 0) return 0;
  const int32_t cls = kClasses[data[0] % 7];
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  uint64_t gen = 0;
  std::vector<rgy_entry_s> entries;
  std::string why;
  if (rgy::parse_class(cls, text, &gen, &entries, &why) != 0) {
    if (why.rfind("line ", 0) != 0) abort();
    return 0;
  }
  std::string again = rgy::format_class(cls, gen, entries);
  uint64_t gen2 = 0;
  std::vector<rgy_entry_s> entries2;
  if (rgy::parse_class(cls, again, &gen2, &entries2, &why) != 0 || gen2 != gen ||
      entries2.size() != entries.size())
    abort();
  for (size_t i = 0; i < entries.size(); i++)
    if (rgy::format_entry(entries[i]) != rgy::format_entry(entries2[i])) abort();
  return 0;
}

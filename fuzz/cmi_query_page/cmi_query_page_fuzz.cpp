// Harness for a provider's QUERY answer: any text fills a page record or is
// refused; every filled entry is a readable text in the caller's area, and
// the cursor is only carried, never followed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cmi/cmi_session_engine.h"
#include "ks/imsg.h"
#include "ks/stg.h"

namespace {
void drop(int, const char*, void*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    imsg_set_sink(drop, nullptr);
    return true;
  }();
  (void)quiet;
  stg_area_t area = stg_create_area(0);
  cmi_query_result_t record{};
  int finished = 0;
  void* cursor = nullptr;
  std::string text(reinterpret_cast<const char*>(data), size);
  if (CMI_Session_Query::parse_and_populate_result(text, record, &finished, &cursor, area) == 0) {
    for (int32_t i = 0; i < record.count; ++i)
      if (!record.fields || !record.values || std::strlen(record.fields[i]) > size + 16 ||
          std::strlen(record.values[i]) > size)
        std::abort();
  }
  stg_free_area(area);
  return 0;
}

// Harness for the texts the tracking product and the repository give back
// about an activity's binding: record names (entity definition and display
// name) and task URIs.  The first byte picks the reader, the rest is the
// text.  A text is accepted or refused, never read past its length, and an
// accepted one meets the bounds the readers promise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sum/sum_ov_entity.h"
#include "sum/sum_task.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // An exact-size copy, so a read past the end is caught.
  std::vector<char> text(data + 1, data + size);
  const char* p = text.empty() ? "" : text.data();
  const size_t n = text.size();
  if (data[0] % 2 == 0) {
    int ok = SUM_OVEntityID::is_valid_name_text(p, n);
    if (ok && (n == 0 || n > 255 || std::memchr(p, '\n', n))) std::abort();
    if (ok) {
      // An accepted name makes a record whose identity holds to itself.
      SUM_String s(p, static_cast<int>(n));
      SUM_OVEntityID a(s, s, s), b(s, s, s);
      if (!(a == b) || a.is_null()) std::abort();
    }
  } else {
    int ok = sum_task_uri_is_valid(p, n);
    if (ok && (n == 0 || n > 2048 || !std::memchr(p, ':', n) || std::memchr(p, ' ', n)))
      std::abort();
    if (ok) {
      SUM_Task t(SUM_String(p, static_cast<int>(n)));
      if (t.is_null()) std::abort();
    }
  }
  return 0;
}

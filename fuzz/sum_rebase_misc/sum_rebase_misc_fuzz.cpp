// Harness for the reader of a stream's "WKF_REBASE_MISC" record: any text
// is read back as a selector, refused with 1001, or reported damaged; a
// selector read back packs to a record that reads back to it again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sum_fuzz.h"
#include "sum/sum_rebase_misc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsum::quiet_home();
  SUM_String text(reinterpret_cast<const char*>(data), static_cast<int>(size));
  SUM_String selector;
  int damaged = -1;
  int rc = sum_rebase_misc_unpack(text, selector, &damaged);
  if (rc != 0 && rc != 1001) std::abort();
  if (damaged != 0 && damaged != 1) std::abort();
  if (damaged && !selector.IsEmpty()) std::abort();
  if (rc == 0 && !selector.IsEmpty()) {
    SUM_String packed, again;
    int d2 = -1;
    if (sum_rebase_misc_pack(selector, packed) != 0) return 0;
    if (sum_rebase_misc_unpack(packed, again, &d2) != 0 || d2 != 0) std::abort();
    if (!(again == selector)) std::abort();
  }
  return 0;
}

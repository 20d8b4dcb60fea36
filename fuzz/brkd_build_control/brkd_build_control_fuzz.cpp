// Harness for the broker's bldserver.control reader.  Any text gives one
// of the permission answers and a recheck of at most a day, for a listed
// and an unlisted user alike, at any time of day.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "xdr2/brkd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const char* user : {"builder", ""})
    for (int minute : {0, 719, 1439}) {
      int32_t state = -1;
      int64_t recheck = -1;
      if (brkd_build_control_decide(reinterpret_cast<const char*>(data), size, user, "staff",
                                    minute, 50, &state, &recheck) != 0)
        abort();
      if (state < 1 || state == 3 || state > 6 || recheck < 0 || recheck > 86400) abort();
    }
  return 0;
}

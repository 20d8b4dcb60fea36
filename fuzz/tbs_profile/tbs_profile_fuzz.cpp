// Comment profiles as users write them: the reader answers an index of the
// words asked for, or -1, and never reads past the text.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "tbs/vpath.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const words[] = {"-nc", "-cq", "-cqe"};
  for (const char* cmd : {"checkin", "findmerge", "*"}) {
    int value = -2;
    if (tbs_profile_check_text(reinterpret_cast<const char*>(data), size, cmd, words, 3, &value) !=
        0)
      abort();
    if (value < -1 || value > 2) abort();
  }
  return 0;
}

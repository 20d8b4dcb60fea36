// Answers to checkvob's missing-data prompt as users type them: whatever the
// line, the answer is read without a crash, and what it is called agrees
// with the time it names (recent: within the week before now; old: any other
// date; invalid: none).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cmd_checkvob_int.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One line of at most 1023 characters, as the prompt reads it.
  std::string line(reinterpret_cast<const char*>(data), size < 1023 ? size : 1023);
  line = line.c_str();
  const int64_t now = 1766102400;  // a fixed now: the run is the same every time
  int64_t t = -1;
  const cmd__ckv_date kind = cmd__checkvob_date_answer(line.c_str(), now, &t);
  switch (kind) {
    case cmd__ckv_date::invalid:
      if (t != 0) abort();
      break;
    case cmd__ckv_date::recent:
      // The empty answer is yesterday of the real clock, not of the fixed now.
      if (!line.empty() && (t < now - 604800 || t > now)) abort();
      break;
    case cmd__ckv_date::old:
      if (line.empty() || (t >= now - 604800 && t <= now)) abort();
      break;
  }
  return 0;
}

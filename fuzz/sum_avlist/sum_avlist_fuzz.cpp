// Harness for the tag/value record reader: any text unpacks or is refused
// with a status; a record that unpacked packs and reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_dir.h"
#include "sum/sum_avlist.h"

namespace {

// Internal errors are logged: keep the log out of the real product home, in
// a directory removed when the process ends.
void fuzz_home() {
  static fuzzdir::private_dir home;
  static const int set = setenv("TOLVANE_HOME", home.path.c_str(), 1);
  (void)set;
}

SUM_AVMapList fuzz_maps() {
  SUM_AVMapList m;
  const char* tags[] = {"ver", "state", "act", "a", "bl"};
  for (int i = 0; i < 5; ++i) m.append(SUM_AVMap(i, tags[i], 1));
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_home();
  SUM_String text(reinterpret_cast<const char*>(data), static_cast<int>(size));
  SUM_AVList rec(fuzz_maps());
  if (rec.unpack(text) != 0) return 0;
  SUM_String packed;
  if (rec.pack(packed) != 0) std::abort();
  SUM_AVList back(fuzz_maps());
  if (back.unpack(packed) != 0 || back.values != rec.values) std::abort();
  return 0;
}

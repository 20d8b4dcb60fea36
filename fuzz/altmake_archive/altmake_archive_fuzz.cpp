// Harness for altmake's library readers: the input is the bytes of an
// "!<arch>" archive, an OMF library or an OMF object with auto-dependency
// records.  Both readers look up a few member
// names; every read must stay inside the input, and a found member's header
// must lie inside it too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "am_int.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!am_g) am_reset();
  // An exact-size copy, so that a read one byte past the end is caught.
  std::vector<uint8_t> copy(data, data + size);
  const uint8_t* p = copy.empty() ? nullptr : copy.data();
  static const char* const names[] = {"short.o",
                                      "a_member_name_longer_than_fifteen.o",
                                      "second_long_name_x.obj",
                                      "odd.obj",
                                      "two.obj",
                                      "STAMPED"};
  for (const char* n : names) {
    int64_t t = 0;
    size_t at = 0;
    int r = am_coff_scan(p, copy.size(), n, &t, &at);
    if (r < -1 || r > 1) abort();
    if (r == 1 && (at < 8 || at > copy.size() || copy.size() - at < 60)) abort();
    bool stamped = false;
    r = am_omf_scan(p, copy.size(), n, &t, &stamped);
    if (r < -1 || r > 1) abort();
  }
  std::vector<am_omf_module_t> dir;
  if (am_omf_directory(p, copy.size(), &dir) == 0)
    for (const auto& m : dir)
      if (m.offset >= copy.size() || (m.stamped && m.stamp_at >= copy.size())) abort();
  std::vector<am_autodep_t> deps;
  for (bool whole : {false, true})
    if (am_omf_autodep_scan(p, copy.size(), whole, &deps) == 0)
      for (const auto& d : deps)
        if (d.name.empty() || d.name.size() > copy.size()) abort();
  return 0;
}

// dur_fuzz.h -- shared by the harnesses of the durability library's readers:
// a fresh private database of two small files per input (the test host's),
// with the library's messages kept quiet so that fuzzing runs fast.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "dur_testhost.h"

namespace durfuzz {

inline int quiet_report(int code, int, const char*) {
  return code;
}
inline void quiet_log(int, int, const char*) {}

inline void quiet() {
  static bool done = false;
  if (!done) dbk_dur_set_reporters(quiet_report, quiet_log);
  done = true;
}

// Writes bytes to path (replacing it).
inline void put_file(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  if (size) fwrite(data, 1, size, f);
  fclose(f);
}

}  // namespace durfuzz

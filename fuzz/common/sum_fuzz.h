// sum_fuzz.h -- what the method model's harnesses share: a private product
// home for the process and the library's messages kept quiet.
#pragma once

#include <cstdlib>

#include "fuzz_dir.h"
#include "ks/imsg.h"

namespace fuzzsum {

inline void quiet_sink(void*, const char*) {}

// Once a process: TOLVANE_HOME names a private directory, every message
// kind goes nowhere.
inline void quiet_home() {
  static fuzzdir::private_dir home;
  static const int once = [] {
    setenv("TOLVANE_HOME", home.path.c_str(), 1);
    imsg_redirect_proc_t procs[IMSG_NUM_KINDS];
    for (auto& p : procs) p = quiet_sink;
    imsg_set_redirect_procs(procs, IMSG_NUM_KINDS, nullptr);
    return 0;
  }();
  (void)once;
}

}  // namespace fuzzsum

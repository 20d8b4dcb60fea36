// Harness for the reader of a rebase record's "cfg" value (the new
// configuration a resumed rebase moves the stream to): any text is refused
// with 1001 and no configuration, or read back as one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_dir.h"
#include "ks/imsg.h"
#include "sum/sum_config_change.h"

namespace {

void fuzz_home() {
  static fuzzdir::private_dir home;
  static const int set = setenv("TOLVANE_HOME", home.path.c_str(), 1);
  (void)set;
}

void quiet(void*, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_home();
  static const int silenced = [] {
    imsg_redirect_proc_t procs[IMSG_NUM_KINDS];
    for (auto& p : procs) p = quiet;
    imsg_set_redirect_procs(procs, IMSG_NUM_KINDS, nullptr);
    return 0;
  }();
  (void)silenced;
  SUM_String text(reinterpret_cast<const char*>(data), static_cast<int>(size));
  SUM_NewConfig* config = nullptr;
  int rc = SUM_NewConfig::restore(text, config);
  if (rc != 0 && rc != 1001) std::abort();
  if ((rc == 0) != (config != nullptr)) std::abort();
  delete config;
  return 0;
}

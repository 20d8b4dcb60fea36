// Harness for the reader of a deliver's stored record, as resume, status
// and cancel read it: the first byte's low bit is the lenient flag, the
// rest is the record's text.  The reader applies the record (0) or refuses
// it with 1001 and a status; what it keeps stays within range: a named
// state, a known kind of deliver, a format the reader knows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_dir.h"
#include "ks/imsg.h"
#include "sum/sum_deliver.h"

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
  if (size == 0) return 0;
  SUM_String text(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
  SUM_Deliver d;
  const int lenient = data[0] & 1;
  int rc = d.restore_record_text(text, lenient);
  if (rc != 0 && rc != 1001) std::abort();
  if (rc != 0 && d.status() == 0) std::abort();
  if (d.op_state() < SUM_Integration::no_state || d.op_state() > SUM_Integration::cancelled)
    std::abort();
  if (d.op_optype() < SUM_Deliver::optype_unset || d.op_optype() > SUM_Deliver::optype_bls)
    std::abort();
  if (d.op_format() < 0 || d.op_format() > 3) std::abort();
  if (d.op_posted() != 0 && d.op_posted() != 1) std::abort();
  return 0;
}

// Harness for the reader of a deliver's stored record, as resume, status
// and cancel read it: the first byte's low bit is the lenient flag, the
// rest is the record's text.  The reader applies the record (0) or refuses
// it with 1001 and a status; what it keeps stays within range: a named
// state, a known kind of deliver, a format the reader knows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sum_fuzz.h"
#include "sum/sum_deliver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsum::quiet_home();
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

// Harness for the readers of an integration activity's records: the first
// byte picks the reader, the rest is the record's text.  The integration
// record is read or refused (1001 after its message, 1002 when empty) and a
// state read is one of the two; the operation record is parsed or refused,
// its list and deliver-by-baseline mark read within the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sum_fuzz.h"
#include "sum/sum_activity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsum::quiet_home();
  if (size == 0) return 0;
  SUM_String text(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
  if (data[0] % 2 == 0) {
    SUM_Activity::IntegrationState state = SUM_Activity::INTEGRATION_COMPLETE;
    int rc = SUM_Activity::parse_integration_record(text, state);
    if (rc != 0 && rc != 1001 && rc != 1002) std::abort();
    if (rc == 1002 && !text.IsEmpty()) std::abort();
    if (state != SUM_Activity::INTEGRATION_COMPLETE &&
        state != SUM_Activity::INTEGRATION_IN_PROGRESS)
      std::abort();
    return 0;
  }
  const char* element = data[0] % 4 == 1 ? "CONTRIB_BLS" : "OLD_FOUND";
  SUM_String list;
  int by = -1;
  int rc = SUM_Activity::parse_operation_record(text, element, list, by);
  if (rc == 0 && by != 0 && by != 1) std::abort();
  if (rc == 0 && list.GetLength() > text.GetLength()) std::abort();
  return 0;
}

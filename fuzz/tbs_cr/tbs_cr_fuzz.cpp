// Harness for the configuration-record reader: the input is a record body
// as the repository stores it.  A decode that succeeds must encode to bytes
// that decode and encode again unchanged (padding bytes are not read, so
// the input itself may differ); one that fails leaves nothing allocated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ks/stg.h"
#include "tbs/cr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tbs_cr_t cr;
  if (tbs_cr_decode(data, size, &cr) != 0) {
    if (cr.user || cr.mfs_objs || cr.scripts) std::abort();
    return 0;
  }
  void* buf = nullptr;
  size_t len = 0;
  if (tbs_cr_encode(&cr, &buf, &len) != 0 || len != size) std::abort();
  tbs_cr_t again;
  if (tbs_cr_decode(buf, len, &again) != 0) std::abort();
  void* buf2 = nullptr;
  size_t len2 = 0;
  if (tbs_cr_encode(&again, &buf2, &len2) != 0 || len2 != len || std::memcmp(buf, buf2, len) != 0)
    std::abort();
  stg_free(buf);
  stg_free(buf2);
  tbs_cr_free(&again);
  tbs_cr_free(&cr);
  return 0;
}

// Packed SID ACLs and role maps as they arrive from callers: checked, read,
// combined into an effective ACL, packed again.  Input: a 16-bit
// little-endian length n, n bytes of a packed ACL, then a packed role map.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tbs/acl.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

// A checked ACL unpacks, and its entries pack again into one that unpacks
// to as many entries.
void round_trip(const tbs_sid_acl_t* acl) {
  tbs_sid_acl_entry_t* e = nullptr;
  uint32_t n = 0;
  check(tbs_sid_acl_get_acl(acl, &e, &n) == 0);
  tbs_sid_acl_t* again = nullptr;
  check(tbs_sid_acl_set_acl(e, n, &again) == 0);
  tbs_sid_acl_entry_t* e2 = nullptr;
  uint32_t n2 = 0;
  check(tbs_sid_acl_get_acl(again, &e2, &n2) == 0 && n2 == n);
  tbs_sid_acl_free_acl(e2, n2);
  tbs_sid_acl_free(again);
  tbs_sid_acl_free_acl(e, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t n = data[0] | (size_t)data[1] << 8;
  data += 2, size -= 2;
  if (n > size) n = size;
  tbs_sid_acl_t* acl = nullptr;
  tbs_rolemap_acl_t* rm = nullptr;
  if (tbs_sid_acl_from_bytes(data, n, &acl) == 0) round_trip(acl);
  if (tbs_rolemap_acl_from_bytes(data + n, size - n, &rm) == 0) {
    tbs_rolemap_binding_t* b = nullptr;
    uint32_t count = 0;
    check(tbs_rolemap_acl_get_bindings(rm, &b, &count) == 0);
    tbs_rolemap_acl_t* again = nullptr;
    check(tbs_rolemap_acl_set_bindings(b, count, &again) == 0);
    tbs_rolemap_acl_free(again);
    tbs_rolemap_acl_bindings_free(b, count);
  }
  if (acl && rm) {
    tbs_sid_acl_t* eff = nullptr;
    if (tbs_rolemap_acl_generate_effective_acl(acl, rm, &eff) == 0) round_trip(eff);
    tbs_sid_acl_free(eff);
  }
  tbs_sid_acl_free(acl);
  tbs_rolemap_acl_free(rm);
  return 0;
}

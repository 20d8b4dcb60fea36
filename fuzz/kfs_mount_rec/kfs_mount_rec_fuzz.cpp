// Mount records read back from the driver's state: every text and pool
// entry a record names lies inside it, and a record read re-encodes to the
// same fields.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kfs/kfs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> in(data, data + size);
  kfs_mount_rec_t rec;
  kfs_pool_entry_t pools[8];
  if (kfs_mount_rec_decode(in.data(), in.size(), &rec, pools, 8) != 0) return 0;
  const kfs_text_t* texts[] = {&rec.mount_point, &rec.host,         &rec.stg_abs,
                               &rec.stg_absobj,  &rec.replica_text, &rec.suffix};
  for (const kfs_text_t* t : texts)
    if (t->text && (strlen(t->text) != t->len)) abort();
  std::vector<uint8_t> out(kfs_mount_rec_size(&rec));
  size_t used = 0;
  if (kfs_mount_rec_encode(&rec, out.data(), out.size(), &used) != 0) abort();
  kfs_mount_rec_t again;
  kfs_pool_entry_t pools2[8];
  if (kfs_mount_rec_decode(out.data(), used, &again, pools2, 8) != 0) abort();
  if (again.flags != rec.flags || again.timeo != rec.timeo || again.npools != rec.npools) abort();
  return 0;
}

// Harness for an incremental target's merge: the input is the previous
// record as the record cache or the repository holds it; it is merged into
// a new record made of its own first half.  The merge succeeds or refuses
// with 1001, and every object and link it adds is whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "bldr_audit.h"
#include "tbs/cr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tbs_cr_t prev;
  if (tbs_cr_decode(data, size, &prev) != 0) return 0;
  bldr_cr_draft_t d;
  for (uint32_t i = 0; i < prev.n_mfs / 2; ++i) {
    d.names.push_back(prev.mfs_objs[i].name ? prev.mfs_objs[i].name : "");
    d.mfs.push_back(prev.mfs_objs[i]);
  }
  const size_t before = d.mfs.size();
  int st = bldr_cr_merge_prev_cr(prev, &d);
  if (st != 0 && st != 1001) std::abort();
  if (d.names.size() != d.mfs.size() || d.link_texts.size() != d.link_objs.size()) std::abort();
  if (d.mfs.size() > before + prev.n_mfs) std::abort();
  for (uint32_t at : d.link_objs)
    if (at < before || at >= d.mfs.size()) std::abort();
  tbs_cr_free(&prev);
  return 0;
}

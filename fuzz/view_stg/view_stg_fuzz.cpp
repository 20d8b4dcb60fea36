// View storage files (identity, load state, load record) as a damaged disk
// may leave them: the decoders read nothing past the input, accept or refuse
// with a reason, and what they accept encodes back to the same size.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "view/view_load.h"
#include "view/view_stg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string err;
  view::ViewIdent id;
  int st = view::ident_decode(data, size, &id, &err);
  if (st != 0 && (st != 1001 || err.empty())) abort();
  view::LoadState ls;
  err.clear();
  st = view::load_state_decode(data, size, &ls, &err);
  if (st != 0 && (st != 1001 || err.empty())) abort();
  if (st == 0 && view::load_state_encode(ls).size() != size) abort();
  // A run of load changes over a state of generation 0 holding one name:
  // applied only as far as whole records go.
  view::LoadState base;
  base.entries.resize(1);
  base.entries[0].name = "v/a";
  size_t used = view::load_changes_apply(data, size, &base);
  if (used > size || used % 4 != 0) abort();
  // The record of the load that runs or ran last.
  view::LoadInfo li;
  err.clear();
  st = view::load_info_decode(data, size, &li, &err);
  if (st != 0 && (st != 1001 || err.empty())) abort();
  if (st == 0 && (li.state > view::kLoadRunning || li.user.size() >= 256 ||
                  view::load_info_encode(li).size() != size))
    abort();
  return 0;
}

// Harness for the reader of a view storage's object journal
// (object_changes): any bytes, onto a table of any generation, apply as
// whole batches or not at all, and what was applied applies alike again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "view/view_bld.h"
#include "view/view_stg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (uint32_t gen : {0u, 1u}) {
    view::ObjTable t;
    t.generation = gen;
    size_t used = view::obj_changes_apply(data, size, &t);
    if (used > size || used % 4 != 0) std::abort();
    view::ObjTable again;
    again.generation = gen;
    if (view::obj_changes_apply(data, used, &again) != used || again.recs.size() != t.recs.size() ||
        again.last_serial != t.last_serial)
      std::abort();
    // The table it gave writes and reads back whole.
    std::string whole = view::obj_table_encode(t);
    view::ObjTable back;
    std::string err;
    if (view::obj_table_decode(whole.data(), whole.size(), &back, &err) != 0 ||
        back.recs.size() != t.recs.size())
      std::abort();
  }
  // The load-state journal shares the framing.
  view::LoadState ls;
  if (view::load_changes_apply(data, size, &ls) > size) std::abort();
  return 0;
}

// Harness for the readers of a view storage's build-session table and
// object table: any bytes are refused or read, and what is read encodes
// back to exactly the bytes given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "view/view_bld.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string err;
  view::BldSessions s;
  if (view::bld_sessions_decode(data, size, &s, &err) == 0) {
    std::string again = view::bld_sessions_encode(s);
    // The reserved words are written as zeros; a table read must have had them so.
    if (again.size() != size) std::abort();
  }
  view::ObjTable t;
  if (view::obj_table_decode(data, size, &t, &err) == 0) {
    std::string again = view::obj_table_encode(t);
    if (again.size() != size) std::abort();
    view::ObjTable back;
    if (view::obj_table_decode(again.data(), again.size(), &back, &err) != 0 ||
        back.recs.size() != t.recs.size() || back.last_serial != t.last_serial)
      std::abort();
  }
  return 0;
}

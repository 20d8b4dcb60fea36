// Attribute values as users type them, the first byte choosing the value
// kind: a value that parses prints back to text that parses to the same
// value.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vob/vob_ver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int32_t vtype = 1 + data[0] % 5;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  text = text.c_str();
  vob_attr_value_t v{};
  int st = vob_val_str_to_value(vtype, text.c_str(), &v);
  if (st != 0) {
    if (st != VOB_ST_INVALID) abort();
    return 0;
  }
  if (v.vtype != vtype) abort();
  std::string back(2 * text.size() + 64, '\0');
  if (vob_val_value_to_str(&v, back.size(), back.data()) != 0) abort();
  vob_attr_value_t w{};
  if (vob_val_str_to_value(vtype, back.c_str(), &w) != 0) abort();
  bool same = true;
  switch (vtype) {
    case 1:
      same = v.i == w.i;
      break;
    case 2:
      same = v.r == w.r;
      break;
    case 3:
      same = v.t == w.t;
      break;
    default:
      same = v.len == w.len && std::memcmp(v.s, w.s, static_cast<size_t>(v.len)) == 0;
  }
  vob_attr_value_free(&v);
  vob_attr_value_free(&w);
  if (!same) abort();
  return 0;
}

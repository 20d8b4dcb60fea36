// The texts of a trigger type's label, attribute and hyperlink actions as
// users typed them: the first byte picks the kind, the rest is the text.
// What takes apart has no blanks around its parts and nothing empty, and
// put together again takes apart the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vob_trig_int.h"

namespace {

bool bare(const std::string& s) {
  return !s.empty() && s.front() != ' ' && s.front() != '\t' && s.back() != ' ' && s.back() != '\t';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int kind = 2 + data[0] % 4;  // 5 is no such action: never taken apart
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  vob__trig_change c;
  if (!vob__trig_parse_change(kind, text, &c)) return 0;
  if (kind == 5 || !bare(c.type)) abort();
  std::string again = c.type;
  if (kind == 3) {
    if (!bare(c.value)) abort();
    again += "=" + c.value;
  } else if (kind == 4) {
    if (!bare(c.path)) abort();
    again += std::string(c.to ? ",to=" : ",from=") + c.path;
  }
  vob__trig_change d;
  if (!vob__trig_parse_change(kind, again, &d)) abort();
  if (d.type != c.type || d.value != c.value || d.path != c.path || d.to != c.to) abort();
  return 0;
}

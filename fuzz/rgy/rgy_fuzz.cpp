// Harness for the registry's class-file reader: any text either parses or
// is refused with a status and a line; what parsed writes back to a text
// that parses to the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "rgy_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int32_t kClasses[] = {0, 1, 2, 3, 4, 7, 8};
  if (size == 0) return 0;
  const int32_t cls = kClasses[data[0] % 7];
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  uint64_t gen = 0;
  std::vector<rgy_entry_s> entries;
  std::string why;
  // The reader that keeps lines instead of entries agrees with the whole
  // parse: the same verdict, and each line gives back the same entry, field
  // by field.
  uint64_t scan_gen = 0;
  std::vector<rgy::Line> lines;
  std::string scan_why;
  const int32_t scanned = rgy::scan_class(cls, text, &scan_gen, &lines, &scan_why);
  // So does the line-at-a-time reader of a listing's walk.
  bool have_gen = false;
  uint64_t walk_gen = 0;
  size_t walked = 0, lineno = 0;
  int32_t walk_status = 0;
  std::string walk_why;
  rgy_entry_s scratch;
  for (size_t pos = 0; pos < text.size() && walk_status == 0;) {
    size_t nl = text.find('\n', pos);
    const char* p = text.data() + pos;
    const char* end = text.data() + (nl == std::string::npos ? text.size() : nl);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    lineno++;
    if (end > p && end[-1] == '\r') end--;
    int k = rgy::class_line(cls, p, end, &have_gen, &walk_gen, &scratch, &walk_why);
    if (k < 0) {
      walk_status = RGY_ST_BAD_FILE;
      walk_why = "line " + std::to_string(lineno) + ": " + walk_why;
    } else if (k == 1) {
      walked++;
    }
  }
  if (rgy::parse_class(cls, text, &gen, &entries, &why) != 0) {
    if (why.rfind("line ", 0) != 0 || scanned == 0 || scan_why != why) abort();
    if (walk_status == 0 || walk_why != why) abort();
    return 0;
  }
  if (walk_status != 0 || walked != entries.size()) abort();
  if (scanned != 0 || scan_gen != gen || lines.size() != entries.size()) abort();
  for (size_t i = 0; i < lines.size(); i++) {
    const char* p = text.data() + lines[i].off;
    const char* end = p + lines[i].len;
    rgy_entry_s e;
    if (rgy::parse_entry(cls, p, end, &e, &why) != 0 ||
        rgy::format_entry(e) != rgy::format_entry(entries[i]))
      abort();
    for (int32_t f = 1; f <= RGY_F_MAX; f++) {
      std::string v;
      const bool found = rgy::line_field(f, p, end, &v);
      if (found != e.has(f) || (found && v != e.f[f])) abort();
    }
  }
  std::string again = rgy::format_class(cls, gen, entries);
  uint64_t gen2 = 0;
  std::vector<rgy_entry_s> entries2;
  if (rgy::parse_class(cls, again, &gen2, &entries2, &why) != 0 || gen2 != gen ||
      entries2.size() != entries.size())
    abort();
  for (size_t i = 0; i < entries.size(); i++)
    if (rgy::format_entry(entries[i]) != rgy::format_entry(entries2[i])) abort();
  return 0;
}

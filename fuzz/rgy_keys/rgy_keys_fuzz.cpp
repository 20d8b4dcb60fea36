// Harness for the registry's key files.  First byte even: the rest is a
// key file, which either is refused or reads back to the very same bytes,
// and whose lookups stay inside the class file it describes.  Odd: the rest
// is a class file's text (class chosen by the second byte); the key file
// built from its lines in force reads back whole, a line taken out and put
// back leaves it as it was, and a lookup by each key value finds exactly
// the lines a whole search finds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "rgy_keys.h"
#include "rgy_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const int32_t kClasses[] = {RGY_CLASS_VIEW_OBJECT, RGY_CLASS_VIEW_TAG,
                                     RGY_CLASS_VOB_OBJECT, RGY_CLASS_VOB_TAG};
  const char* p = reinterpret_cast<const char*>(data);
  std::string why;
  if (data[0] % 2 == 0) {
    rgy::Keys k;
    if (rgy::parse_keys(p + 1, size - 1, &k, &why) != 0) return 0;
    if (rgy::format_keys(k) != std::string(p + 1, size - 1)) abort();
    const int32_t* fields;
    const int32_t nf = rgy::key_fields(k.cls, &fields);
    for (int32_t i = 0; i < nf; i++)
      for (uint64_t j = 0; j < k.count[i]; j++)
        for (const auto& [off, len] : rgy::keys_lookup(k, fields[i], k.entry(i, j).first))
          if (off == 0 || off + len >= k.size) abort();
    return 0;
  }
  const int32_t cls = kClasses[data[1] % 4];
  const std::string text(p + 2, size - 2);
  uint64_t gen = 0;
  std::vector<rgy::Line> lines;
  if (rgy::scan_class(cls, text, &gen, &lines, &why) != 0) return 0;
  rgy::Keys k;
  k.cls = cls;
  k.size = text.size();
  if (!rgy::keys_build(&k, text.data(), lines)) return 0;
  rgy::Keys back;
  const std::string bytes = rgy::format_keys(k);
  if (rgy::parse_keys(bytes.data(), bytes.size(), &back, &why) != 0) {
    // Refused only for a last line without its line end: a key file names
    // lines that end inside the file, as every writer's file has them.
    if (lines.empty() || lines.back().off + lines.back().len < text.size()) abort();
    return 0;
  }
  if (rgy::format_keys(back) != bytes) abort();
  // A writer's step by step changes: any line taken out and put back gives
  // the same key file, and one not in force cannot be taken out.
  if (!lines.empty()) {
    const rgy::Line& l = lines[lines.size() / 2];
    rgy::Keys step = back;
    if (!rgy::keys_remove_line(&step, text.data() + l.off, l.len, l.off)) abort();
    if (rgy::keys_remove_line(&step, text.data() + l.off, l.len, l.off) &&
        rgy::format_keys(step) == bytes)
      abort();
    rgy::Keys again = back;
    if (rgy::keys_remove_line(&again, text.data() + l.off, l.len, l.off)) {
      rgy::keys_add_line(&again, text.data() + l.off, l.len, l.off);
      if (rgy::format_keys(again) != bytes) abort();
    }
  }
  const int32_t* fields;
  const int32_t nf = rgy::key_fields(cls, &fields);
  std::string v, w;
  for (const rgy::Line& l : lines) {
    const char* lp = text.data() + l.off;
    for (int32_t i = 0; i < nf; i++) {
      if (!rgy::line_field(fields[i], lp, lp + l.len, &v)) continue;
      // Every line in force holding v, by a whole search, is what the key
      // file names for v's hash once lines of other values are set aside.
      std::vector<size_t> whole, keyed;
      for (const rgy::Line& m : lines)
        if (rgy::line_field_is(fields[i], text.data() + m.off, text.data() + m.off + m.len, v))
          whole.push_back(m.off);
      for (const auto& [off, len] :
           rgy::keys_lookup(back, fields[i], rgy::text_hash(v.data(), v.size()))) {
        if (off + len > text.size()) abort();
        if (rgy::line_field_is(fields[i], text.data() + off, text.data() + off + len, v))
          keyed.push_back(off);
      }
      if (whole != keyed) abort();
    }
  }
  return 0;
}

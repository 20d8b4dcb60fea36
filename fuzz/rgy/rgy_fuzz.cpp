// Harness for the registry's class-file reader: any text either parses or
// is refused with a status and a line; the three readers (whole parse, line
// positions, a listing's walk) agree on the entries in force after the
// records' removals and before a torn record; what parsed writes back to a
// text that parses to the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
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
  // So does the line-at-a-time reader of a listing's walk: it finds where
  // the committed text ends by reading pieces of the file (agreeing with
  // the look at the whole text), checks every line up to there gathering
  // the removal lines, then hands out the lines no later removal names.
  const rgy::Extent x = rgy::committed_extent(text);
  // The walk does not ask whether the sum holds where the text ends with
  // one: it checks every line anyway, and only the end must agree.
  rgy::Extent by_pieces[2];
  for (int want_trust = 0; want_trust < 2; want_trust++)
    by_pieces[want_trust] = rgy::committed_extent(
        text.size(),
        [&](size_t off, size_t len, std::string* scratch) -> const char* {
          if (off > text.size() || len > text.size() - off) return nullptr;
          scratch->assign(text, off, len);
          return scratch->data();
        },
        want_trust == 1);
  if (x.end != by_pieces[1].end || x.trusted != by_pieces[1].trusted || x.end > text.size() ||
      by_pieces[0].end != x.end)
    abort();
  std::map<std::string, size_t> removed;
  std::vector<std::string> walked;
  int32_t walk_status = 0;
  std::string walk_why;
  for (int pass = 0; pass < 2 && walk_status == 0; pass++) {
    bool have_gen = false;
    uint64_t walk_gen = 0;
    size_t lineno = 0;
    rgy_entry_s scratch;
    for (size_t pos = 0; pos < x.end && walk_status == 0;) {
      size_t nl = text.find('\n', pos);
      if (nl >= x.end) nl = std::string::npos;
      const char* p = text.data() + pos;
      const char* end = text.data() + (nl == std::string::npos ? x.end : nl);
      pos = nl == std::string::npos ? x.end : nl + 1;
      lineno++;
      if (end > p && end[-1] == '\r') end--;
      const bool had_gen = have_gen;
      int k = rgy::class_line(cls, p, end, &have_gen, &walk_gen, &scratch, &walk_why);
      {
        // A reader keeping two fields checks the line the same way.
        const uint32_t keep = (1u << RGY_F_NAME) | (1u << RGY_F_REPLICA_UUID);
        bool part_gen = had_gen;
        uint64_t part_generation = 0;
        std::string part_why;
        rgy_entry_s part;
        const int pk =
            rgy::class_line(cls, p, end, &part_gen, &part_generation, &part, &part_why, keep);
        if (pk != k || part_gen != have_gen || (k < 0 && part_why != walk_why)) abort();
        if (k > 0 && part.present != (scratch.present & keep)) abort();
        for (int32_t f = 1; k > 0 && f <= RGY_F_MAX; f++)
          if (part.has(f) && part.f[f] != scratch.f[f]) abort();
      }
      if (k < 0) {
        walk_status = RGY_ST_BAD_FILE;
        walk_why = "line " + std::to_string(lineno) + ": " + walk_why;
      } else if (k == 2 && pass == 0) {
        removed[std::string(p + 1, end)] = lineno;
      } else if (k == 1 && pass == 1) {
        auto gone = removed.find(std::string(p, end));
        if (gone == removed.end() || gone->second < lineno) walked.push_back(std::string(p, end));
      }
    }
  }
  if (rgy::parse_class(cls, text, &gen, &entries, &why) != 0) {
    if (why.rfind("line ", 0) != 0 || scanned == 0 || scan_why != why) abort();
    if (walk_status == 0 || walk_why != why) abort();
    return 0;
  }
  if (walk_status != 0 || walked.size() != entries.size()) abort();
  if (scanned != 0 || scan_gen != gen || lines.size() != entries.size()) abort();
  for (size_t i = 0; i < lines.size(); i++) {
    const char* p = text.data() + lines[i].off;
    const char* end = p + lines[i].len;
    if (walked[i] != std::string(p, end)) abort();
    rgy_entry_s e;
    if (rgy::parse_entry(cls, p, end, &e, &why) != 0 ||
        rgy::format_entry(e) != rgy::format_entry(entries[i]))
      abort();
    for (int32_t f = 1; f <= RGY_F_MAX; f++) {
      std::string v;
      const bool found = rgy::line_field(f, p, end, &v);
      if (found != e.has(f) || (found && v != e.f[f])) abort();
      // A name's text as written, where it holds no escape, is its value:
      // a walk turns lines down by it before parsing them.
      const char *from = nullptr, *to = nullptr;
      if (f == RGY_F_NAME && rgy::line_raw_field(f, p, end, &from, &to) &&
          std::string(from, to).find('\\') == std::string::npos &&
          (!found || v != std::string(from, to)))
        abort();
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

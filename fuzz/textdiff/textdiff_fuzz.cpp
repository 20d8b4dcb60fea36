// Harness for the text comparison: the first byte chooses two or three
// files and whether white space is ignored; the rest, split at NUL bytes,
// is the files' text.  Every difference stream must rebuild each file from
// the base (exactly, when white space counts); bad input is refused, never
// a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <afd/afd.h>

#include "fuzz_dir.h"

namespace {

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    size_t end = nl == std::string::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

// Applies file f's entries to the base; aborts when the stream is not an
// edit script of f.
void check_rebuild(const std::vector<afd_diff_entry_t>& entries, int f, int P,
                   const std::vector<std::string>& base, const std::vector<std::string>& want) {
  std::vector<std::string> out(base.begin(), base.begin() + P);
  int next_base = P + 1, next_file = P + 1;
  auto file_line = [&](int l) -> const std::string& {
    if (l < 1 || static_cast<size_t>(l) > want.size()) abort();
    return want[static_cast<size_t>(l - 1)];
  };
  for (const afd_diff_entry_t& e : entries) {
    if (e.file != f) continue;
    bool insertion = e.kind == AFD_DIFF_INSERTED || e.kind == AFD_DIFF_INSERTED_MOVED;
    int upto = insertion ? e.base_first : e.base_first - 1;
    if (upto + 1 < next_base || static_cast<size_t>(upto) > base.size()) abort();
    next_file += upto + 1 - next_base;
    for (int b = next_base; b <= upto; ++b) out.push_back(base[static_cast<size_t>(b - 1)]);
    next_base = upto + 1;
    switch (e.kind) {
      case AFD_DIFF_UNCHANGED:
        if (e.file_first != next_file || static_cast<size_t>(e.base_last) > base.size()) abort();
        for (int b = e.base_first; b <= e.base_last; ++b)
          out.push_back(base[static_cast<size_t>(b - 1)]);
        next_base = e.base_last + 1;
        next_file = e.file_last + 1;
        break;
      case AFD_DIFF_CHANGED:
      case AFD_DIFF_INSERTED:
      case AFD_DIFF_INSERTED_MOVED:
        if (e.file_first != next_file) abort();
        for (int l = e.file_first; l <= e.file_last; ++l) out.push_back(file_line(l));
        if (e.kind == AFD_DIFF_CHANGED) next_base = e.base_last + 1;
        next_file = e.file_last + 1;
        break;
      default:
        if (e.file_first != next_file - 1) abort();
        next_base = e.base_last + 1;
        break;
    }
  }
  for (size_t b = static_cast<size_t>(next_base - 1); b < base.size(); ++b) out.push_back(base[b]);
  if (out != want) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = false;
  if (!quiet) imsg_set_sink([](int, const char*, void*) {}, nullptr);
  quiet = true;
  if (size < 1 || size > 1 << 16) return 0;
  const int count = 2 + (data[0] & 1);
  const bool blanks = (data[0] & 2) != 0;
  std::vector<std::string> texts(static_cast<size_t>(count));
  size_t k = 0;
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0) {
      if (++k == texts.size()) break;
      continue;
    }
    texts[k] += static_cast<char>(data[i]);
  }
  fuzzdir::private_dir dir;
  std::vector<std::string> paths;
  for (int f = 0; f < count; ++f) {
    paths.push_back(dir.file("f" + std::to_string(f)));
    fuzzdir::put_file(paths.back(),
                      reinterpret_cast<const uint8_t*>(texts[static_cast<size_t>(f)].data()),
                      texts[static_cast<size_t>(f)].size());
  }
  std::vector<char*> names;
  for (std::string& p : paths) names.push_back(p.data());
  afd_session_t* s = nullptr;
  if (afd_create_session(count, names.data(), &s)) return 0;
  if (blanks) afd_set_ignore_blanks(s);
  int identical = 0;
  if (afd_compare(s, &identical) == 0 && !identical) {
    int P = 0;
    afd_init_diff_stream(s, &P, nullptr);
    std::vector<afd_diff_entry_t> entries;
    for (;;) {
      int end = 0;
      afd_diff_entry_t e;
      if (afd_get_next_diff(s, &end, &e) || end) break;
      entries.push_back(e);
      if (entries.size() > 4 * size + 64) abort();  // the stream must end
    }
    if (!blanks) {
      std::vector<std::string> base = split_lines(texts[0]);
      for (int f = 1; f < count; ++f)
        check_rebuild(entries, f, P, base, split_lines(texts[static_cast<size_t>(f)]));
    }
  }
  afd_destroy_session(s);
  return 0;
}

// A view's catalogue of private objects as a damaged storage or a hostile
// file may hold it: the reader never reads past the input, refuses a bad
// entry with a reason, and what it accepts encodes back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "view/view_catalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of its own size, so that a read past the end is seen.
  std::vector<uint8_t> copy(data, data + size);
  std::vector<view::CatEntry> entries;
  std::string err;
  int st = view::cat_parse(copy.data(), copy.size(), &entries, &err);
  if (st != 0 && (st != 1001 || err.empty())) abort();
  // The entries kept are the input's own bytes, up to the bad one (the
  // padding after a name's zero byte aside).
  size_t off = 0;
  for (const auto& e : entries) {
    if (e.name.empty() || e.name.find('\0') != std::string::npos) abort();
    std::string b = view::cat_encode(e);
    if (b.size() > size - off) abort();
    if (std::memcmp(b.data(), copy.data() + off, view::kCatHead + e.name.size() + 1) != 0) abort();
    off += b.size();
  }
  if (st == 0 && off != size) abort();
  return 0;
}

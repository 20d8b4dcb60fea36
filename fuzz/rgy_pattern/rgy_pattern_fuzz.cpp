// Harness for the registry's wildcard patterns (the operands of a pattern
// search): the first byte chooses case folding, the rest is the pattern, a
// line feed, and the text. The matcher must agree with a plain table-driven
// matcher built from its own reading of the pattern, and a pattern that
// quotes every byte of a text, or "*", must match that text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "rgy_store.h"

namespace {

unsigned char lower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

// One element: "*", or the set of bytes it takes (negated when neg).
struct Elem {
  bool star = false;
  bool neg = false;
  bool take[256] = {};
};

std::vector<Elem> compile(const std::string& p, bool fold) {
  std::vector<Elem> out;
  size_t i = 0;
  while (i < p.size()) {
    Elem e;
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == '*') {
      e.star = true;
      i++;
    } else if (c == '?') {
      for (bool& b : e.take) b = true;
      i++;
    } else if (c == '\\' && i + 1 < p.size()) {
      e.take[static_cast<unsigned char>(p[i + 1])] = true;
      i += 2;
    } else if (c == '[') {
      // Find the closing "]" by the same rules, then fill the set.
      size_t q = i + 1;
      bool neg = q < p.size() && (p[q] == '!' || p[q] == '^');
      if (neg) q++;
      std::vector<std::pair<unsigned char, unsigned char>> ranges;
      bool first = true;
      while (q < p.size() && (first || p[q] != ']')) {
        first = false;
        unsigned char lo = static_cast<unsigned char>(p[q]);
        if (lo == '\\' && q + 1 < p.size()) lo = static_cast<unsigned char>(p[++q]);
        q++;
        unsigned char hi = lo;
        if (q + 1 < p.size() && p[q] == '-' && p[q + 1] != ']') {
          hi = static_cast<unsigned char>(p[q + 1]);
          q += 2;
          if (hi == '\\' && q < p.size()) hi = static_cast<unsigned char>(p[q++]);
        }
        ranges.emplace_back(lo, hi);
      }
      if (q >= p.size()) {
        e.take['['] = true;
        i++;
      } else {
        for (int b = 0; b < 256; b++)
          for (auto [lo, hi] : ranges) e.take[b] = e.take[b] || (lo <= b && b <= hi);
        e.neg = neg;
        i = q + 1;
      }
    } else {
      e.take[c] = true;
      i++;
    }
    if (fold && !e.star) {
      // A byte is in the set when either of its cases is.
      Elem f = e;
      for (int b = 0; b < 256; b++) {
        unsigned char l = lower(static_cast<unsigned char>(b));
        unsigned char u = l >= 'a' && l <= 'z' ? static_cast<unsigned char>(l - 32) : l;
        f.take[b] = e.take[l] || e.take[u];
      }
      e = f;
    }
    if (e.neg)
      for (bool& b : e.take) b = !b;
    out.push_back(e);
  }
  return out;
}

bool reference(const std::string& p, const std::string& t, bool fold) {
  std::vector<Elem> es = compile(p, fold);
  // can[i][j]: elements from i on match the text from j on.
  std::vector<std::vector<char>> can(es.size() + 1, std::vector<char>(t.size() + 1, 0));
  can[es.size()][t.size()] = 1;
  for (size_t i = es.size(); i-- > 0;)
    for (size_t j = t.size() + 1; j-- > 0;) {
      if (es[i].star)
        can[i][j] = can[i + 1][j] || (j < t.size() && can[i][j + 1]);
      else
        can[i][j] =
            j < t.size() && es[i].take[static_cast<unsigned char>(t[j])] && can[i + 1][j + 1];
    }
  return can[0][0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool fold = data[0] & 1;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t nl = rest.find('\n');
  const std::string pattern = rest.substr(0, nl);
  const std::string text = nl == std::string::npos ? pattern : rest.substr(nl + 1);
  if (pattern.size() > rgy::kPatternMax || text.size() > 4096) return 0;
  const bool got = rgy::pattern_match(pattern, text, fold);
  if (pattern.size() <= 64 && text.size() <= 256 && got != reference(pattern, text, fold)) abort();
  std::string quoted;
  for (char c : text) quoted += std::string("\\") + c;
  if (!rgy::pattern_match(quoted, text, fold) || !rgy::pattern_match("*", text, fold)) abort();
  return 0;
}

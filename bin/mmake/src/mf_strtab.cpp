// mf_strtab.cpp - the interning table: packed texts, linear probing.

#include "mf_strtab.h"

#include <algorithm>
#include <cstring>

#include "ks/pfm.h"

namespace {

// Texts are packed into blocks of this size; a longer text gets a block of
// its own.
constexpr size_t kBlock = 64 * 1024;

}  // namespace

char* MfStrtab::new_block(size_t size) {
  blocks_.emplace_back(new char[size]);
  char* b = blocks_.back().get();
  const auto span =
      std::make_pair(reinterpret_cast<uintptr_t>(b), reinterpret_cast<uintptr_t>(b) + size);
  spans_.insert(std::upper_bound(spans_.begin(), spans_.end(), span), span);
  return b;
}

const char* MfStrtab::store(std::string_view text, size_t num) {
  PFM_ASSERT(text.size() < UINT32_MAX && num < UINT32_MAX && "a name's prefix holds it");
  const uint32_t len = static_cast<uint32_t>(text.size()), num32 = static_cast<uint32_t>(num);
  const size_t need = kPrefix + text.size() + 1;
  char* p;
  if (need > kBlock / 4) {
    // A long text gets a block of its own and keeps the current one for
    // the short ones.
    p = new_block(need);
  } else {
    if (need > free_left_) {
      free_at_ = new_block(kBlock);
      free_left_ = kBlock;
    }
    p = free_at_;
    free_at_ += need;
    free_left_ -= need;
  }
  std::memcpy(p, &num32, sizeof num32);
  std::memcpy(p + sizeof num32, &len, sizeof len);
  std::memcpy(p + kPrefix, text.data(), text.size());
  p[kPrefix + text.size()] = '\0';
  return p + kPrefix;
}

size_t MfStrtab::find_stored(const char* p) const {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  const std::pair<uintptr_t, uintptr_t>* it = spans_.data();
  size_t n = spans_.size();
  if (n == 0) return npos;
  // Names asked one after another were mostly stored one after another:
  // the block found last is tried before the search.
  if (last_span_ < n && a - it[last_span_].first < it[last_span_].second - it[last_span_].first) {
    it += last_span_;
  } else {
    // The last block starting at or below the address.  Blocks do not
    // overlap, so the last one ends highest: an address outside them all
    // (a caller's own copy of a name) is told at once.
    if (a < it->first || a >= it[n - 1].second) return npos;
    while (n > 1) {
      const size_t half = n / 2;
      if (it[half].first <= a) it += half;
      n -= half;
    }
    if (a >= it->second) return npos;
    last_span_ = static_cast<size_t>(it - spans_.data());
  }
  if (a - it->first < kPrefix) return npos;
  // Any bytes of the block may stand before an address inside a text: the
  // number read there counts only when its text is stored at `p` itself.
  uint32_t num;
  std::memcpy(&num, p - kPrefix, sizeof num);
  return num < texts_.size() && texts_[num] == p ? num : npos;
}

void MfStrtab::grow() {
  std::vector<Slot> old;
  old.swap(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{0, 0});
  shift_ = 0;
  while ((size_t{1} << (32 - shift_)) > slots_.size()) ++shift_;
  // A slot's home comes from its tag alone, so moving needs no text.
  const size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (!s.num1) continue;
    size_t at = s.tag >> shift_;
    while (slots_[at].num1) at = (at + 1) & mask;
    slots_[at] = s;
  }
}

size_t MfStrtab::find(std::string_view text) const {
  if (slots_.empty()) return npos;
  const uint64_t h = hash(text);
  const uint32_t tag = static_cast<uint32_t>(h >> 32);
  const size_t mask = slots_.size() - 1;
  for (size_t at = tag >> shift_;; at = (at + 1) & mask) {
    const Slot& s = slots_[at];
    if (!s.num1) return npos;
    if (s.tag == tag && same(texts_[s.num1 - 1], text)) return s.num1 - 1;
  }
}

size_t MfStrtab::enter(std::string_view text, bool* is_new) {
  if ((texts_.size() + 1) * 4 > slots_.size() * 3) grow();
  const uint64_t h = hash(text);
  const uint32_t tag = static_cast<uint32_t>(h >> 32);
  const size_t mask = slots_.size() - 1;
  size_t at = tag >> shift_;
  for (;; at = (at + 1) & mask) {
    const Slot& s = slots_[at];
    if (!s.num1) break;
    if (s.tag == tag && same(texts_[s.num1 - 1], text)) {
      if (is_new) *is_new = false;
      return s.num1 - 1;
    }
  }
  const size_t num = texts_.size();
  const char* stored = store(text, num);
  texts_.push_back(stored);
  slots_[at] = Slot{static_cast<uint32_t>(num + 1), tag};
  if (is_new) *is_new = true;
  return num;
}

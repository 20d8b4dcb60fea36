// mf_strtab.h - an interning table of strings for the target table: every
// distinct string is kept once and numbered in order of entry.
//
// A makefile of many rules enters a few names per rule and looks each one
// up again for every rule that names it, so the table keeps no block per
// entry: the texts are packed into large blocks (their addresses stay fixed
// until the table goes) and the index is one open-addressed slot array.
#ifndef MMAKE_MF_STRTAB_H
#define MMAKE_MF_STRTAB_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

class MfStrtab {
 public:
  static constexpr size_t npos = SIZE_MAX;

  // Number of `text`, entering it when absent; *is_new says which.
  size_t enter(std::string_view text, bool* is_new = nullptr);
  // Number of `text`, or npos.
  size_t find(std::string_view text) const;
  // Number of the text stored at `p` (an address c_str handed out), or
  // npos for any other address, whatever it holds: callers that pass the
  // table's own keys back find them without reading or hashing the text.
  size_t find_stored(const char* p) const;
  size_t size() const { return texts_.size(); }
  // The stored text of number i: NUL-terminated, fixed until the table goes.
  std::string_view view(size_t i) const { return {texts_[i], length(texts_[i])}; }
  const char* c_str(size_t i) const { return texts_[i]; }
  // Eight bytes a step, each step a multiply and a shift: names are short
  // and a probe's cost is the slot's cache miss, not the mixing.
  static uint64_t hash(std::string_view text) {
    constexpr uint64_t k1 = 0x9e3779b97f4a7c15ull, k2 = 0xff51afd7ed558ccdull;
    uint64_t h = text.size() * k1;
    const char* p = text.data();
    size_t n = text.size();
    for (; n >= 8; p += 8, n -= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      h = (h ^ w) * k1;
      h ^= h >> 29;
    }
    // The last one to seven bytes by fixed-size loads (a copy of a variable
    // length is a byte loop): the eight bytes ending at the text's end when
    // the text is that long, else two overlapping loads of four or three
    // single bytes; the length is mixed in already.
    if (n) {
      uint64_t w;
      if (text.size() >= 8) {
        std::memcpy(&w, p + n - 8, 8);
        w >>= (8 - n) * 8;
      } else if (n >= 4) {
        uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + n - 4, 4);
        w = lo | uint64_t{hi} << 32;
      } else {
        w = static_cast<unsigned char>(p[0]) |
            static_cast<uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
            static_cast<uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16;
      }
      h = (h ^ w) * k1;
      h ^= h >> 29;
    }
    h ^= h >> 32;
    h *= k2;
    h ^= h >> 29;
    return h;
  }

 private:
  // A used slot holds the entry's number plus one and 32 bits of its hash,
  // so a probe reads the text only when those bits agree and reads nothing
  // else; eight bytes a slot.  The home slot is the tag's top bits.
  struct Slot {
    uint32_t num1;  // number + 1; 0 when the slot is free
    uint32_t tag;   // high bits of the hash
  };
  // Each stored text is preceded by its number and its length (four bytes
  // each, unaligned, in that order).
  static constexpr size_t kPrefix = 2 * sizeof(uint32_t);
  static uint32_t length(const char* stored) {
    uint32_t len;
    std::memcpy(&len, stored - sizeof len, sizeof len);
    return len;
  }
  static bool same(const char* stored, std::string_view text) {
    return length(stored) == text.size() && std::memcmp(stored, text.data(), text.size()) == 0;
  }
  char* new_block(size_t size);
  const char* store(std::string_view text, size_t num);
  void grow();

  std::vector<const char*> texts_;  // by number
  std::vector<Slot> slots_;         // size a power of two, at most 3/4 used
  unsigned shift_ = 0;              // a tag's top bits are its home slot: tag >> shift_
  std::vector<std::unique_ptr<char[]>> blocks_;
  // The blocks' address ranges [first, second), ordered by address, so an
  // address is placed in its block, or in none, by a binary search.
  std::vector<std::pair<uintptr_t, uintptr_t>> spans_;
  mutable size_t last_span_ = SIZE_MAX;  // the span find_stored placed an address in last
  char* free_at_ = nullptr;              // unused tail of the newest block
  size_t free_left_ = 0;
};

#endif  // MMAKE_MF_STRTAB_H

// packed_array.h - an ordered set of up to eight contributor ids in one
// 32-bit word.
//
// Slot i is bits 4i..4i+3 (slot 0 the lowest) and holds an id 1 to 15, 0
// when empty.  Members fill the slots from 0 upwards without gaps, in the
// order they were added, each id at most once.
#ifndef XMLC_PACKED_ARRAY_H
#define XMLC_PACKED_ARRAY_H

#include <cstdint>
#include <string>
#include <utility>

class CPackedArray {
 public:
  static constexpr int kSlots = 8;

  CPackedArray() = default;

  uint32_t value() const { return word_; }
  // The id in slot 0 of word (0 when empty); word moves down one slot.
  static int pop_lowest(uint32_t& word);
  // (1, slot) when added; (0, slot) when already present; (0, 8) when full.
  std::pair<int, int> add(int id);
  // 1 removed (higher slots move down), 0 absent.
  int remove(int id);
  int slot(int index) const;
  // Each member in slot order as "%d ".
  std::string format() const;

 private:
  uint32_t word_ = 0;
};

#endif  // XMLC_PACKED_ARRAY_H

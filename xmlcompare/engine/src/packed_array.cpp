// packed_array.cpp - the packed contributor set.

#include "xmlc/packed_array.h"

int CPackedArray::pop_lowest(uint32_t& word) {
  const int id = static_cast<int>(word & 0xFu);
  word >>= 4;
  return id;
}

int CPackedArray::slot(int index) const {
  if (index < 0 || index >= kSlots) return 0;
  return static_cast<int>((word_ >> (4 * index)) & 0xFu);
}

std::pair<int, int> CPackedArray::add(int id) {
  int i = 0;
  for (; i < kSlots && slot(i) != 0; ++i)
    if (slot(i) == id) return {0, i};
  if (i == kSlots) return {0, kSlots};
  word_ |= (static_cast<uint32_t>(id) & 0xFu) << (4 * i);
  return {1, i};
}

int CPackedArray::remove(int id) {
  for (int i = 0; i < kSlots && slot(i) != 0; ++i) {
    if (slot(i) != id) continue;
    const uint32_t low = i ? word_ & ((1u << (4 * i)) - 1u) : 0u;
    // Shifting a 32-bit word by 32 is undefined: slot 7 has no higher slots.
    const uint32_t high = i + 1 < kSlots ? word_ >> (4 * (i + 1)) : 0u;
    word_ = low | (high << (4 * i));
    return 1;
  }
  return 0;
}

// Made on demand: a text kept in every node's chosen set would cost each
// node of a large tree a string.
std::string CPackedArray::format() const {
  std::string text;
  for (int i = 0; i < kSlots; ++i)
    if (int id = slot(i)) text += std::to_string(id) + " ";
  return text;
}

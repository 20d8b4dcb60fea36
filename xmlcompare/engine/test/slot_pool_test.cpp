// Tests of the slot pools past the point where their blocks become large
// pages: slots stay distinct and whole, pages given back serve the next
// pool, and the leak checker still sees what the slots point to.
#include "xmlc/slot_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

// Present when the leak checker is linked in.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace {

using Pool = xmlc_pool::SlotPool<48, 8>;
using OtherPool = xmlc_pool::SlotPool<72, 8, true>;
constexpr size_t kLarge = xmlc_pool::LargePages::kBytes;

template <class P>
std::vector<uintptr_t> large_blocks(const P& pool) {
  std::vector<uintptr_t> at;
  for (const auto& b : pool.blocks)
    if (b.mapped) at.push_back(reinterpret_cast<uintptr_t>(b.slots));
  return at;
}

TEST(XmlSlotPool, SlotsPastTheLargePagesStayDistinctAndWhole) {
  Pool pool;
  // Enough for several large pages after the small blocks.
  const size_t n = (Pool::kSmallBytes + 3 * kLarge) / 48;
  std::vector<unsigned char*> slots;
  for (size_t i = 0; i < n; ++i) {
    auto* p = static_cast<unsigned char*>(pool.take());
    std::memset(p, static_cast<int>(i & 0xFF), 48);
    slots.push_back(p);
  }
  EXPECT_EQ(std::set<unsigned char*>(slots.begin(), slots.end()).size(), n);
  const std::vector<uintptr_t> large = large_blocks(pool);
  ASSERT_GE(large.size(), 2u) << "the pool never went past its small blocks";
  for (uintptr_t b : large) EXPECT_EQ(b % kLarge, 0u);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < 48; ++j)
      ASSERT_EQ(slots[i][j], static_cast<unsigned char>(i & 0xFF))
          << "slot " << i << " overwritten";
  // Every other slot given back is handed out again before anything new.
  for (size_t i = 0; i < n; i += 2) pool.give(slots[i]);
  const size_t blocks = pool.blocks.size();
  for (size_t i = 0; i < n; i += 2) slots[i] = static_cast<unsigned char*>(pool.take());
  EXPECT_EQ(pool.blocks.size(), blocks);
  EXPECT_EQ(std::set<unsigned char*>(slots.begin(), slots.end()).size(), n);
  for (unsigned char* p : slots) pool.give(p);
  EXPECT_TRUE(pool.blocks.empty());
  EXPECT_EQ(pool.live, 0u);
}

TEST(XmlSlotPool, LargePagesGivenBackServeTheNextPool) {
  std::vector<uintptr_t> first;
  {
    Pool pool;
    std::vector<void*> slots;
    for (size_t i = 0; i < (Pool::kSmallBytes + 2 * kLarge) / 48; ++i) slots.push_back(pool.take());
    first = large_blocks(pool);
    for (void* p : slots) pool.give(p);
  }
  ASSERT_FALSE(first.empty());
  OtherPool other;
  std::vector<void*> slots;
  for (size_t i = 0; i < (OtherPool::kSmallBytes + 2 * kLarge) / 72; ++i)
    slots.push_back(other.take());
  const std::vector<uintptr_t> again = large_blocks(other);
  ASSERT_FALSE(again.empty());
  const std::set<uintptr_t> known(first.begin(), first.end());
  EXPECT_TRUE(known.count(again.front())) << "a fresh mapping where a spare page was waiting";
  for (void* p : slots) other.give(p);
}

TEST(XmlSlotPool, HeapBlocksHeldOnlyByLargePageSlotsAreNoLeaks) {
  if (!__lsan_do_recoverable_leak_check) GTEST_SKIP() << "no leak checker";
  Pool pool;
  std::vector<void*> slots;
  for (size_t i = 0; i < (Pool::kSmallBytes + kLarge) / 48; ++i) {
    void* s = pool.take();
    *static_cast<int**>(s) = new int(static_cast<int>(i));
    slots.push_back(s);
  }
  ASSERT_FALSE(large_blocks(pool).empty());
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
  for (size_t i = 0; i < slots.size(); ++i) {
    int* v = *static_cast<int**>(slots[i]);
    EXPECT_EQ(*v, static_cast<int>(i));
    delete v;
    pool.give(slots[i]);
  }
}

TEST(XmlSlotPool, LargeTablesKeepTheirContentsAcrossGrowth) {
  // From a heap table through one of a large page to several.
  std::vector<uint64_t, xmlc_pool::LargeTableAllocator<uint64_t>> table;
  std::vector<int*> held;
  for (uint64_t i = 0; i < 3 * kLarge / sizeof(uint64_t) + 5; ++i) {
    if (i % 4096 == 0) {
      held.push_back(new int(static_cast<int>(i)));
      table.push_back(reinterpret_cast<uintptr_t>(held.back()));
    } else {
      table.push_back(i * 2654435761u);
    }
  }
  EXPECT_EQ(reinterpret_cast<uintptr_t>(table.data()) % kLarge, 0u);
  // The table alone holds the heap blocks now.
  const size_t kept = held.size();
  std::vector<int*>().swap(held);
  if (__lsan_do_recoverable_leak_check) {
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
  }
  size_t seen = 0;
  for (uint64_t i = 0; i < table.size(); ++i) {
    if (i % 4096 == 0) {
      int* v = reinterpret_cast<int*>(table[i]);
      EXPECT_EQ(*v, static_cast<int>(i));
      delete v;
      ++seen;
    } else {
      ASSERT_EQ(table[i], i * 2654435761u) << "at " << i;
    }
  }
  EXPECT_EQ(seen, kept);
}

}  // namespace

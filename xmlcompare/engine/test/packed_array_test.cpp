// The packed contributor set: slot order, duplicates, removal, a full set.

#include "xmlc/packed_array.h"

#include <gtest/gtest.h>

#include <vector>

TEST(PackedArrayTest, AddRemovePopAndFormat) {
  CPackedArray set;
  EXPECT_EQ(set.add(3), std::make_pair(1, 0));
  EXPECT_EQ(set.add(1), std::make_pair(1, 1));
  EXPECT_EQ(set.add(3), std::make_pair(0, 0));
  EXPECT_EQ(set.value(), 0x13u);
  EXPECT_EQ(set.format(), "3 1 ");

  uint32_t w = set.value();
  std::vector<int> ids;
  while (int id = CPackedArray::pop_lowest(w)) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<int>{3, 1}));

  EXPECT_EQ(set.remove(5), 0);
  EXPECT_EQ(set.value(), 0x13u);
  EXPECT_EQ(set.remove(3), 1);
  EXPECT_EQ(set.slot(0), 1);
  EXPECT_EQ(set.value(), 0x1u);
}

TEST(PackedArrayTest, FullSetRefusesANinthAndRemovesTheLast) {
  CPackedArray set;
  for (int id = 1; id <= 8; ++id) EXPECT_EQ(set.add(id), std::make_pair(1, id - 1));
  EXPECT_EQ(set.add(9), std::make_pair(0, 8));
  EXPECT_EQ(set.format(), "1 2 3 4 5 6 7 8 ");
  EXPECT_EQ(set.remove(8), 1);  // the top slot: nothing above to shift
  EXPECT_EQ(set.remove(1), 1);
  EXPECT_EQ(set.format(), "2 3 4 5 6 7 ");
  EXPECT_EQ(set.slot(8), 0);
}

#include <gtest/gtest.h>
#include "am_int.h"
TEST(AltmakeNames, Placeholder) {
  am_reset();
  EXPECT_EQ(am_name_hash("a/b"), am_name_hash("A\\B"));
}

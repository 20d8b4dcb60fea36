// The case parameter reads 0 (case-sensitive); unknown ones fail.

#include <gtest/gtest.h>

#include <cstdint>

#include "nt/ntregy.h"

TEST(NtRegy, CaseParameterIsZero) {
  uint32_t v = 0xffffffff;
  EXPECT_EQ(ntregy_get_kfs_param(NTREGY_KFS_PARAM_CASE, &v, sizeof v, 0), 0);
  EXPECT_EQ(v, 0u);
  EXPECT_NE(ntregy_get_kfs_param(24, &v, sizeof v, 0), 0);
  EXPECT_NE(ntregy_get_kfs_param(NTREGY_KFS_PARAM_CASE, &v, 0, 0), 0);
}

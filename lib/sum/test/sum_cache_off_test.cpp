// WKF_CACHE switches caching off for the whole process, read once.

#include <gtest/gtest.h>

#include <cstdlib>

#include "sum/sum_cache.h"
#include "sum/sum_cache_control.h"

namespace {

struct SetOff {
  SetOff() { setenv("WKF_CACHE", "OfF", 1); }
} set_off_first;

TEST(SumCacheControl, WkfCacheOff) {
  {
    SUM_CacheControl scope;
    EXPECT_EQ(SUM_CacheControl::is_enabled(), 0);
    EXPECT_EQ(SUM_CacheControl::token(), 0);
    SUM_Cache<int, int> c("c", 0);
    c.enter(1, 1);
    int v;
    EXPECT_EQ(c.lookup(1, v), 0);
  }
  unsetenv("WKF_CACHE");  // never read again
  SUM_CacheControl scope;
  EXPECT_EQ(SUM_CacheControl::is_enabled(), 0);
}

}  // namespace

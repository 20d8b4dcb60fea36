// The cache switch, lookup caches and shared handles.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sum/sum_cache.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_handle.h"
#include "sum_capture.h"

namespace {

struct Unset {
  Unset() { unsetenv("WKF_CACHE"); }
} unset_first;

TEST(SumCacheControl, ScopesNestAndTokensMoveOn) {
  EXPECT_EQ(SUM_CacheControl::is_enabled(), 0);
  EXPECT_EQ(SUM_CacheControl::token(), 0);
  EXPECT_EQ(SUM_CacheControl::token_is_valid(17), 0);
  int first;
  {
    SUM_CacheControl outer;
    EXPECT_EQ(SUM_CacheControl::is_enabled(), 1);
    first = SUM_CacheControl::token();
    EXPECT_EQ(first, 17);
    {
      SUM_CacheControl inner(0);
      EXPECT_EQ(SUM_CacheControl::token(), first);
      EXPECT_EQ(SUM_CacheControl::m_vob_enabled, 1);
    }
    EXPECT_EQ(SUM_CacheControl::token(), first);
  }
  EXPECT_EQ(SUM_CacheControl::token(), 0);
  SUM_CacheControl again;
  EXPECT_EQ(SUM_CacheControl::token(), first + 1);
  EXPECT_EQ(SUM_CacheControl::token_is_valid(first), 0);
}

TEST(SumCacheControl, VobScopeTraceLines) {
  imsg_set_desired_verbosity(4);
  imsg_set_trace("sum", 4);
  PrintCapture cap;
  { SUM_CacheControl c; }
  imsg_set_desired_verbosity(1);
  imsg_set_trace("sum", 0);
  std::string s = cap.all(IMSG_TRACE);
  EXPECT_NE(s.find("SUM_CacheControl::control: ##### WKF VOB Caching: ON\n"), std::string::npos);
  size_t off = s.find("##### WKF VOB Caching: OFF");
  ASSERT_NE(off, std::string::npos);
  EXPECT_NE(s.find("##### WKF VOB Caching: STATS:", off), std::string::npos);
}

TEST(SumCache, LookupsHitsAndMisses) {
  SUM_Cache<SUM_String, int> c("names", 0);
  int v = -1;
  EXPECT_EQ(c.lookup("a", v), 0);  // new cache: one lookup, no miss
  EXPECT_EQ(c.lookups(), 1);
  EXPECT_EQ(c.misses(), 0);
  c.enter("a", 1);  // outside every scope, flag 0: ignored
  {
    SUM_CacheControl scope;
    EXPECT_EQ(c.lookup("a", v), 0);
    EXPECT_EQ(c.misses(), 0);  // no table yet
    c.enter("a", 5);
    EXPECT_EQ(c.lookup("a", v), 1);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(c.hits(), 1);
    v = -1;
    EXPECT_EQ(c.lookup("b", v), 0);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(c.misses(), 1);
    c.replace("a", 6);
    EXPECT_EQ(c.lookup("a", v), 1);
    EXPECT_EQ(v, 6);
    c.remove("a");
    EXPECT_EQ(c.lookup("a", v), 0);
    c.enter("a", 7);
  }
  {
    SUM_CacheControl later;
    int misses = c.misses();
    EXPECT_EQ(c.lookup("a", v), 0);  // stale: no answer, no miss
    EXPECT_EQ(c.misses(), misses);
    c.enter("z", 1);  // empties the table first
    EXPECT_EQ(c.lookup("a", v), 0);
    EXPECT_EQ(c.misses(), misses + 1);
    EXPECT_EQ(c.lookup("z", v), 1);
  }
}

TEST(SumCache, SkipEnableCheckBuildsButNeverHitsOutsideScopes) {
  SUM_Cache<int, SUM_String> c("flagged", 1);
  SUM_String out;
  c.replace(1, "x");  // never had an entry: nothing
  c.enter(1, "one");
  EXPECT_EQ(c.lookup(1, out), 0);
  SUM_Cache<int, int> copy(SUM_Cache<int, int>("n", 1));
  int v;
  EXPECT_EQ(copy.lookup(1, v), 0);
}

TEST(SumCache, StatisticsLine) {
  imsg_set_desired_verbosity(4);
  imsg_set_trace("sum", 4);
  PrintCapture cap;
  {
    SUM_CacheControl scope;
    auto* c = new SUM_Cache<int, int>("Vob_to_flevel", 1);
    int v;
    c->enter(1, 80);
    c->lookup(1, v);
    c->lookup(2, v);
    c->lookup(3, v);
    delete c;
  }
  imsg_set_desired_verbosity(1);
  imsg_set_trace("sum", 0);
  EXPECT_NE(cap.all(IMSG_TRACE)
                .find("~SUM_Cache(): cache  Vob_to_flevel;  hits: 1;  misses: 2;  lookups: 3\n"),
            std::string::npos);
}

struct Rep {
  int ref_count = 0;
  int value = 0;
  static int alive;
  Rep() { ++alive; }
  ~Rep() { --alive; }
};
int Rep::alive = 0;

class Shared : public SUM_Handle<Rep> {
 public:
  Shared() = default;
  explicit Shared(int v) : SUM_Handle<Rep>(new Rep) { rep().value = v; }
  int count() const { return repp() ? repp()->ref_count : 0; }
  int value() const { return rep().value; }
  void set(int v) { rep().value = v; }
};

TEST(SumHandle, CountsAndSharing) {
  {
    Shared a(1);
    EXPECT_EQ(a.count(), 1);
    {
      Shared b(a);
      EXPECT_EQ(a.count(), 2);
      b.set(9);
      EXPECT_EQ(a.value(), 9);  // no copy-on-write
    }
    EXPECT_EQ(a.count(), 1);
    EXPECT_EQ(Rep::alive, 1);
    a = a;
    EXPECT_EQ(a.count(), 1);
    Shared c(a);
    c = a;
    EXPECT_EQ(a.count(), 2);
    c = Shared();
    EXPECT_EQ(c.count(), 0);
    EXPECT_EQ(a.count(), 1);
    Shared d(2);
    d = a;  // the old representation is freed
    EXPECT_EQ(Rep::alive, 1);
  }
  EXPECT_EQ(Rep::alive, 0);
}

}  // namespace

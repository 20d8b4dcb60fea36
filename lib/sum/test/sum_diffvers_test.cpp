// The versions and elements behind differences, on the method fixture's
// change sets (act_one: d1 /main/1, d1 /main/2, e1 /main/1; d1 and e1 lie
// in two repositories).  One world per storage scheme for the program.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sum/sum_baseline_diff.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_version.h"
#include "testing/method_fixture.h"
#include "testing/support.h"

namespace {

using tv_testing::MethodFixture;
using tv_testing::MethodScheme;

// A difference of act_one over the counts [low, high] of every element.
struct Range : BaselineDiff {
  Range(const SUM_Activity& a, int kind, int32_t low, int32_t high)
      : BaselineDiff(a, kind, static_cast<uint32_t>(low), static_cast<uint32_t>(high)) {
    BlCompDiff p;
    p.m_first_count = low;
    p.m_second_count = high;
    const_cast<BlCompDiffList&>(parts()).append(p);
  }
};

class DiffVersions : public ::testing::TestWithParam<MethodScheme> {
 protected:
  static void SetUpTestSuite() {
    lockmgr = new tv_testing::PrivateLockManager;
    home = new tv_testing::TempHome;
    home->install_templates();
  }
  static void TearDownTestSuite() {
    worlds.clear();
    vob_ob_close_all();
    delete home;
    delete lockmgr;
  }
  static inline tv_testing::PrivateLockManager* lockmgr = nullptr;
  static inline tv_testing::TempHome* home = nullptr;
  static inline std::map<MethodScheme, MethodFixture> worlds;

  MethodFixture* f = nullptr;

  void SetUp() override {
    ASSERT_TRUE(lockmgr->started());
    if (!worlds.count(GetParam())) {
      bool older = GetParam() == MethodScheme::older;
      std::string tag = older ? "dvo" : "dvf";
      std::string why;
      MethodFixture made;
      ASSERT_EQ(0,
                MethodFixture::make((home->path() / "var").string(), tag, GetParam(), &made, &why))
          << why;
      worlds[GetParam()] = made;
    }
    f = &worlds[GetParam()];
  }
  SUM_Activity one() const { return SUM_Activity(SUM_Vob(f->pvob), f->activity("act_one").dbid); }
  unsigned ver(int i) const { return f->activity("act_one").versions[static_cast<size_t>(i)].ver; }
  static std::vector<unsigned> ids(const SUM_VersionList& l) {
    std::vector<unsigned> v;
    for (unsigned i = 0; i < l.length(); i++) v.push_back(l[i].dbid());
    return v;
  }
};

TEST_P(DiffVersions, LatestVersionOfEachElementOnce) {
  { SUM_CacheControl flush; }
  struct Case {
    std::vector<std::pair<int, int>> ranges;
    std::vector<int> want;  // positions in act_one's change set
  } cases[] = {
      {{{0, 3}}, {1, 2}},          // d1 /main/2 and e1, in first-seen order
      {{{1, 1}, {2, 2}}, {1}},     // version 1 then 2 of d1
      {{{2, 2}, {1, 1}}, {1}},     // 2 then 1: the later stays
      {{{3, 3}, {0, 2}}, {2, 1}},  // e1 first
  };
  for (const Case& k : cases) {
    BaselineDiffList diffs;
    for (auto [lo, hi] : k.ranges) diffs.append(Range(one(), 1, lo, hi));
    SUM_VersionList out;
    ASSERT_EQ(0, BaselineDiff::diffs_to_vers(diffs, out));
    std::vector<unsigned> want;
    for (int p : k.want) want.push_back(ver(p));
    EXPECT_EQ(want, ids(out));
  }
}

TEST_P(DiffVersions, ElementsOfDifferences) {
  BaselineDiffList diffs;
  diffs.append(Range(one(), 1, 1, 2));  // d1 twice
  diffs.append(Range(one(), 4, 0, 3));  // d1 again, and e1
  SUM_ElementList elems;
  ASSERT_EQ(0, BaselineDiff::diffs_to_elems(diffs, elems));
  ASSERT_EQ(2u, elems.length());
  // Only kinds 1 and 3 enter the table; an element already there is not counted.
  SUM_HashTab<SUM_Element, int> table(32);
  table.enter(elems[0], 7);
  int count = 0;
  ASSERT_EQ(0, BaselineDiff::diffs_to_elems(diffs, table, count));
  EXPECT_EQ(0, count);
  EXPECT_EQ(1, *table.lookup(elems[0]));
  EXPECT_EQ(nullptr, table.lookup(elems[1]));
}

INSTANTIATE_TEST_SUITE_P(BothSchemes, DiffVersions,
                         ::testing::Values(MethodScheme::first_class, MethodScheme::older),
                         [](const auto& i) {
                           return i.param == MethodScheme::first_class ? "FirstClass" : "Older";
                         });

}  // namespace

// The versions and elements behind differences, on the method fixture's
// change sets (act_one: d1 /main/1, d1 /main/2, e1 /main/1; d1 and e1 lie
// in two repositories).  One world per storage scheme for the program; in
// it the first component repository's main branch type belongs to a second
// stream "proj_dev" and the second one's to proj_int.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sum/sum_baseline_diff.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_stream.h"
#include "sum/sum_version.h"
#include "sum_capture.h"
#include "testing/method_bl_fixture.h"
#include "testing/method_fixture.h"
#include "testing/support.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"

namespace {

using tv_testing::MethodActivity;
using tv_testing::MethodFixture;
using tv_testing::MethodScheme;
using tv_testing::MethodVersion;

// A difference of act_one over the counts [low, high] of every element.
struct Range : BaselineDiff {
  Range(const SUM_Activity& a, int kind, int32_t low, int32_t high)
      : BaselineDiff(a, kind, static_cast<uint32_t>(low), static_cast<uint32_t>(high)) {
    BlCompDiff p;
    p.m_first_count = low;
    p.m_second_count = high;
    own_parts().append(p);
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
      vob_event_info_t ev{};
      uint32_t dev = 0, link = 0;
      ASSERT_EQ(0, vob_wkf_stream_create(made.pvob, "proj_dev", made.project, &ev, &dev));
      ASSERT_EQ(0, vob_wkf_stream_bind_brtype(made.pvob, dev, made.cvob1, main_brtype(made.cvob1),
                                              &ev, &link));
      ASSERT_EQ(0, vob_wkf_stream_bind_brtype(made.pvob, made.stream, made.cvob2,
                                              main_brtype(made.cvob2), &ev, &link));
      // A branch type has one owner.
      EXPECT_EQ(1001, vob_wkf_stream_bind_brtype(made.pvob, made.stream, made.cvob1,
                                                 main_brtype(made.cvob1), &ev, &link));
      worlds[GetParam()] = made;
      devs[GetParam()] = dev;
    }
    f = &worlds[GetParam()];
  }
  static uint32_t main_brtype(vob_vob_h_t_struct* h) {
    uint32_t t = 0;
    EXPECT_EQ(0, vob_ob_get_wk_obj(h, VOB_WKOBJ_MAIN_BRTYPE, &t));
    return t;
  }
  static inline std::map<MethodScheme, uint32_t> devs;
  SUM_Stream int_stream() const { return SUM_Stream(SUM_Vob(f->pvob), f->stream); }
  SUM_Stream dev_stream() const { return SUM_Stream(SUM_Vob(f->pvob), devs[GetParam()]); }
  SUM_Activity act(const char* name) const {
    return SUM_Activity(SUM_Vob(f->pvob), f->activity(name).dbid);
  }
  // The table's entries as version ids, by element id.
  static std::map<unsigned, unsigned> entries(const MethodFixture& w,
                                              SUM_HashTab<SUM_Element, SUM_Version>& table) {
    std::map<unsigned, unsigned> m;
    for (const auto& a : w.activities)
      for (const auto& v : a.versions) {
        const SUM_Version* got = table.lookup(SUM_Element(SUM_Vob(v.vob), v.elem));
        if (got) m[v.elem] = got->dbid();
      }
    return m;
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

TEST_P(DiffVersions, DerivedEntriesAndLaterVersions) {
  struct Probe : BaselineDiff {
    using BaselineDiff::derive_LatestVersionList;
  };
  SUM_VersionList vers;
  for (int i = 0; i < 3; i++)
    vers.append(SUM_Version(SUM_Vob(f->activity("act_one").versions[i].vob), ver(i)));
  LatestVersionList entries;
  ASSERT_EQ(0, Probe::derive_LatestVersionList(vers, entries));
  ASSERT_EQ(3u, entries.length());
  EXPECT_EQ(1u, entries[0].number());
  EXPECT_EQ(2u, entries[1].number());
  EXPECT_TRUE(entries[1].is_later_than(entries[0]));
  EXPECT_FALSE(entries[0].is_later_than(entries[1]));
  EXPECT_EQ(0, entries.find(entries[1]));  // one entry per element
  LatestVersion single;
  ASSERT_EQ(0, single.init(vers[2]));
  EXPECT_TRUE(single.element() == entries[2].element());
  EXPECT_TRUE(single.branch() == entries[2].branch());
  // An empty input leaves the list as it was.
  ASSERT_EQ(0, Probe::derive_LatestVersionList(SUM_VersionList(), entries));
  EXPECT_EQ(3u, entries.length());
  // A null version among them fails without a message.
  vers.append(SUM_Version());
  EXPECT_EQ(1001, Probe::derive_LatestVersionList(vers, entries));
}

TEST_P(DiffVersions, LatestVersionsOnOneStreamsBranches) {
  const MethodActivity& a1 = f->activity("act_one");
  uint32_t d1 = a1.versions[0].elem, e1 = a1.versions[2].elem;
  struct Case {
    const char* what;
    bool dev;
    std::vector<std::pair<int, int>> ranges;
    std::map<unsigned, unsigned> want;
  } cases[] = {
      {"integration stream: only e1's repository is on its branches",
       false,
       {{0, 3}},
       {{e1, ver(2)}}},
      {"second stream: d1's latest, e1 left out", true, {{0, 3}}, {{d1, ver(1)}}},
      {"an earlier version after the later one stays out", true, {{2, 2}, {1, 1}}, {{d1, ver(1)}}},
      {"a later one replaces the entry", true, {{1, 1}, {2, 2}}, {{d1, ver(1)}}},
  };
  for (const Case& k : cases) {
    BaselineDiffList diffs;
    for (auto [lo, hi] : k.ranges) diffs.append(Range(one(), 1, lo, hi));
    SUM_HashTab<SUM_Element, SUM_Version> table(32);
    PrintCapture cap;
    ASSERT_EQ(
        0, BaselineDiff::diffs_to_vers_in_stream(diffs, k.dev ? dev_stream() : int_stream(), table))
        << k.what;
    EXPECT_EQ(k.want, entries(*f, table)) << k.what;
    EXPECT_EQ("", cap.all(IMSG_ERROR)) << k.what;
  }
  // The table is not reset: an entry of another element stays.
  SUM_HashTab<SUM_Element, SUM_Version> table(32);
  table.enter(SUM_Element(SUM_Vob(f->cvob2), e1), SUM_Version(SUM_Vob(f->cvob2), ver(2)));
  BaselineDiffList diffs;
  diffs.append(Range(one(), 1, 0, 3));
  ASSERT_EQ(0, BaselineDiff::diffs_to_vers_in_stream(diffs, dev_stream(), table));
  EXPECT_EQ((std::map<unsigned, unsigned>{{d1, ver(1)}, {e1, ver(2)}}), entries(*f, table));
}

TEST_P(DiffVersions, CheckedOutVersionIsNamedAndStillEntered) {
  const MethodActivity& two = f->activity("act_two");
  const MethodVersion& co = two.versions[2];
  ASSERT_TRUE(co.checked_out);
  struct TwoRange : BaselineDiff {
    TwoRange(const SUM_Activity& a) : BaselineDiff(a, 1, 0, 3) {
      BlCompDiff p;
      p.m_first_count = 0;
      p.m_second_count = 3;
      own_parts().append(p);
    }
  };
  BaselineDiffList diffs;
  diffs.append(TwoRange(act("act_two")));
  SUM_HashTab<SUM_Element, SUM_Version> table(32);
  PrintCapture cap;
  ASSERT_EQ(0, BaselineDiff::diffs_to_vers_in_stream(diffs, dev_stream(), table));
  SUM_Version out(SUM_Vob(co.vob), co.ver);
  EXPECT_EQ("Version \"" + std::string(out.any_name()) + "\" is checked out.\n",
            cap.all(IMSG_ERROR));
  std::map<unsigned, unsigned> want{{two.versions[0].elem, two.versions[0].ver}, {co.elem, co.ver}};
  EXPECT_EQ(want, entries(*f, table));
  // After d1 /main/2 the checkout still counts as the latest.
  SUM_HashTab<SUM_Element, SUM_Version> after(32);
  BaselineDiffList both;
  both.append(Range(one(), 1, 0, 3));
  both.append(TwoRange(act("act_two")));
  ASSERT_EQ(0, BaselineDiff::diffs_to_vers_in_stream(both, dev_stream(), after));
  EXPECT_EQ(co.ver, entries(*f, after)[co.elem]);

  // A checkout in a replicated repository may stand for changes not yet
  // imported: the repository is named once, after the difference.
  ASSERT_EQ(0, tv_testing::mark_replicated(f->cvob1));
  both.append(TwoRange(act("act_two")));
  PrintCapture rep;
  SUM_HashTab<SUM_Element, SUM_Version> again(32);
  ASSERT_EQ(0, BaselineDiff::diffs_to_vers_in_stream(both, dev_stream(), again));
  const std::string checked = "Version \"" + std::string(out.any_name()) + "\" is checked out.\n";
  const std::string pending =
      "This operation may depend on changes that have not yet been replicated to the component "
      "VOB, \"" +
      std::string(SUM_Vob(f->cvob1).any_name()) +
      "\".  Try the operation again after the changes have been imported.  If the error "
      "persists, contact your Tolvane Sarvela administrator.\n";
  EXPECT_EQ(checked + pending + checked, rep.all(IMSG_ERROR));
}

TEST_P(DiffVersions, BranchTypeOfNoStreamStopsTheWalk) {
  // A version on a branch whose type no stream owns, in act_empty's set.
  vob_vob_h_t_struct* h = f->cvob2;
  const MethodVersion& e1 = f->activity("act_one").versions[2];
  vob_event_info_t ev{};
  uint32_t type = 0, branch = 0, v0 = 0;
  if (vob_type_lookup(h, 14, "loose_br", &type) != 0) {
    ASSERT_EQ(0, vob_brtype_create(h, "loose_br", 1, &ev, &type));
    ASSERT_EQ(0, vob_elem_create_branch(h, e1.ver, type, &ev, &branch));
    ASSERT_EQ(0, vob_branch_get_ver(h, branch, 0, &v0));
    auto add = f->scheme == MethodScheme::first_class ? vob_wkf_activity_cset_add_ver
                                                      : vob_act_cset_add_ver;
    ASSERT_EQ(0, add(f->pvob, f->activity("act_empty").dbid, h, v0, 0, nullptr, &ev));
  }
  BaselineDiffList diffs;
  diffs.append(Range(one(), 1, 0, 3));
  struct EmptyRange : BaselineDiff {
    EmptyRange(const SUM_Activity& a) : BaselineDiff(a, 1, 0, 1) {
      BlCompDiff p;
      p.m_first_count = 0;
      p.m_second_count = 1;
      own_parts().append(p);
    }
  };
  diffs.append(EmptyRange(act("act_empty")));
  SUM_HashTab<SUM_Element, SUM_Version> table(32);
  PrintCapture cap;
  EXPECT_EQ(1002, BaselineDiff::diffs_to_vers_in_stream(diffs, int_stream(), table));
  std::string err = cap.all(IMSG_ERROR);
  EXPECT_NE(std::string::npos, err.find("Cannot obtain the stream for branch type \"")) << err;
  EXPECT_NE(std::string::npos, err.find("loose_br")) << err;
  // What the first difference entered stays.
  EXPECT_EQ(ver(2), entries(*f, table)[e1.elem]);
}

INSTANTIATE_TEST_SUITE_P(BothSchemes, DiffVersions,
                         ::testing::Values(MethodScheme::first_class, MethodScheme::older),
                         [](const auto& i) {
                           return i.param == MethodScheme::first_class ? "FirstClass" : "Older";
                         });

}  // namespace

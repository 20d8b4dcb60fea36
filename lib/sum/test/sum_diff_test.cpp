// Comparisons, virtual configurations and integration records over one
// small history per storage scheme, made once for the whole program.
//
//   component c (rooted): main [I, M1 (import)]; component r: rootless
//   s1 / T1: [fdn I, A1 {a1:2}, A2 {a1:2, a2:1}]
//   s2 / T2: [fdn I, B1 {b1:1}, deliver A2]   (integration activity "deliver")
//   s4 / T4: [fdn M1, D1 {d1:1}]
//   s5: component m (rooted): [fdn m_INITIAL, MA {a1:1}, MB {a1:1, a2:1}];
//       c: [fdn I, CX (composite of MA), CY (composite of MB)]
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sum/sum_activity.h"
#include "sum/sum_baseline_dependency.h"
#include "sum/sum_baseline_diff.h"
#include "sum/sum_baseline_vr.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_component.h"
#include "sum/sum_stream.h"
#include "sum/sum_utl_bllist.h"
#include "sum/sum_virtual_baseline.h"
#include "sum/xml_element.h"
#include "sum_capture.h"
#include "testing/method_bl_fixture.h"
#include "testing/support.h"
#include "vob/vob.h"

namespace {

struct World {
  std::unique_ptr<tv_testing::BlFixture> fx;
  unsigned c = 0, r = 0, I = 0, M1 = 0, A1 = 0, A2 = 0, B1 = 0, D1 = 0, R1 = 0;
  unsigned s1 = 0, s2 = 0, s4 = 0, T1 = 0, T2 = 0;
  unsigned a1 = 0, a2 = 0, b1 = 0, d1 = 0, gone = 0, deliver = 0, rebase = 0, running = 0;
  unsigned m = 0, MA = 0, MB = 0, CX = 0, CY = 0;
  // Composites over three components: in s6 a chain x -> y -> z, in s7 a
  // cycle x -> y -> z -> x with w depending on it (damaged metadata).
  unsigned x = 0, y = 0, z = 0, cw = 0, s6 = 0, s7 = 0;
  // A baseline of c in s8 recording 33 activities: one past a list's
  // first capacity.
  unsigned N1 = 0;

  std::unique_ptr<tv_testing::BlFixture> mroot;  // the repository whose root is m's

  World(const std::string& dir, int level) {
    fx = std::make_unique<tv_testing::BlFixture>(dir, "/diff" + std::to_string(level), level);
    mroot = std::make_unique<tv_testing::BlFixture>(dir + "_m", "/diffm" + std::to_string(level),
                                                    level);
    auto& f = *fx;
    c = f.make_component("c", &I);
    f.set_root(c);
    unsigned ri = 0;
    r = f.make_component("r", &ri);
    M1 = f.component_baseline(c, "M1");
    s1 = f.make_stream("s1");
    s2 = f.make_stream("s2");
    s4 = f.make_stream("s4");
    a1 = f.make_activity(s1, "a1");
    a2 = f.make_activity(s1, "a2");
    gone = f.make_activity(s1, "gone");
    b1 = f.make_activity(s2, "b1");
    d1 = f.make_activity(s4, "d1");
    deliver = f.make_activity(s2, "deliver");
    rebase = f.make_activity(s2, "rebase");
    running = f.make_activity(s2, "running");
    T1 = f.make_timeline(s1, c, nullptr, I);
    A1 = f.add_baseline_cset(T1, "A1", {{a1, 2}});
    A2 = f.add_baseline_cset(T1, "A2", {{a1, 2}, {a2, 1}, {gone, 1}});
    T2 = f.make_timeline(s2, c, nullptr, I);
    B1 = f.add_baseline_cset(T2, "B1", {{b1, 1}});
    f.add_integration_arc(T2, nullptr, A2);
    unsigned T4 = f.make_timeline(s4, c, nullptr, M1);
    D1 = f.add_baseline_cset(T4, "D1", {{d1, 1}});
    unsigned TR = f.make_timeline(s1, r, nullptr, ri);
    R1 = f.add_baseline_cset(TR, "R1", {{a1, 1}});
    f.remove_object(gone);
    unsigned mi = 0, s5 = f.make_stream("s5");
    m = f.make_component("m", &mi);
    f.set_root(m, mroot->vob());
    unsigned TM = f.make_timeline(s5, m, nullptr, mi);
    MA = f.add_baseline_cset(TM, "MA", {{a1, 1}});
    MB = f.add_baseline_cset(TM, "MB", {{a1, 1}, {a2, 1}});
    unsigned T5 = f.make_timeline(s5, c, nullptr, I);
    CX = composite(T5, "CX", MA);
    CY = composite(T5, "CY", MB);

    unsigned xi = 0, yi = 0, zi = 0, wi = 0;
    x = f.make_component("x", &xi);
    y = f.make_component("y", &yi);
    z = f.make_component("z", &zi);
    cw = f.make_component("w", &wi);
    s6 = f.make_stream("s6");
    unsigned TX = f.make_timeline(s6, x, nullptr, xi), TY = f.make_timeline(s6, y, nullptr, yi);
    unsigned TZ = f.make_timeline(s6, z, nullptr, zi);
    unsigned Z1 = f.add_baseline(TZ, "Z1");
    unsigned Y1 = composite(TY, "Y1", Z1);
    composite(TX, "X1", Y1);
    s7 = f.make_stream("s7");
    TX = f.make_timeline(s7, x, nullptr, xi);
    TY = f.make_timeline(s7, y, nullptr, yi);
    TZ = f.make_timeline(s7, z, nullptr, zi);
    unsigned TW = f.make_timeline(s7, cw, nullptr, wi);
    unsigned X0 = f.add_baseline(TX, "X0");
    unsigned Z2 = composite(TZ, "Z2", X0);
    unsigned Y2 = composite(TY, "Y2", Z2);
    unsigned X2 = composite(TX, "X2", Y2);
    composite(TW, "W1", X2);

    unsigned s8 = f.make_stream("s8");
    std::vector<std::pair<uint32_t, uint32_t>> many;
    for (int i = 0; i < 33; i++)
      many.push_back({f.make_activity(s8, ("n" + std::to_string(i)).c_str()), 1});
    N1 = f.add_baseline_cset(f.make_timeline(s8, c, nullptr, I), "N1", many);
  }
  // A baseline of c recording one member.
  unsigned composite(unsigned timeline, const char* name, unsigned member) {
    SUM_BaselineList members;
    members.append(SUM_Baseline(SUM_Vob(fx->vob()), member));
    XML_Element doc("bl_info"), deps("deps_v1");
    if (SUM_BaselineDependency::deps_to_xml(members, deps)) return 0;
    doc.sub_elements().append(deps);
    SUM_String text;
    if (doc.string(text, 0)) return 0;
    return fx->add_baseline(timeline, name, text);
  }
};

class Diff : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    lockmgr = new tv_testing::PrivateLockManager;
    home = new tv_testing::TempHome;
    home->install_templates();
  }
  static void TearDownTestSuite() {
    for (auto& w : worlds) delete w.second;
    worlds.clear();
    vob_ob_close_all();
    delete home;
    delete lockmgr;
  }
  static inline tv_testing::PrivateLockManager* lockmgr = nullptr;
  static inline tv_testing::TempHome* home = nullptr;
  static inline std::map<int, World*> worlds;

  World* w = nullptr;
  SUM_Vob pvob;

  void SetUp() override {
    ASSERT_TRUE(lockmgr->started());
    World*& slot = worlds[GetParam()];
    if (!slot)
      slot = new World((home->path() / ("pvob" + std::to_string(GetParam()))).string(), GetParam());
    w = slot;
    ASSERT_TRUE(w->fx->ok()) << w->fx->error();
    ASSERT_TRUE(w->mroot->ok()) << w->mroot->error();
    pvob = SUM_Vob(w->fx->vob());
  }
  SUM_Baseline bl(unsigned id) const { return SUM_Baseline(pvob, id); }
  SUM_BaselineVR vr(unsigned id) const { return SUM_BaselineVR(bl(id)); }
  SUM_Activity act(unsigned id) const { return SUM_Activity(pvob, id); }
  SUM_Stream stream(unsigned id) const { return SUM_Stream(pvob, id); }
  SUM_Timeline tl(unsigned id) const { return SUM_Timeline(pvob, id, GetParam() >= 7 ? 40 : 28); }

  // "name:kind:first:second" per record, "-" for an absent count.
  static std::string show(const BaselineDiffList& l) {
    std::set<std::string> rows;
    for (unsigned i = 0; i < l.length(); i++) {
      auto n = [](uint32_t c) { return c == BaselineDiff::ABSENT ? "-" : std::to_string(c); };
      rows.insert(std::string(l[i].change_set().any_name()) + ":" + std::to_string(l[i].kind()) +
                  ":" + n(l[i].first_count()) + ":" + n(l[i].second_count()));
    }
    std::string s;
    for (const auto& r : rows) s += (s.empty() ? "" : " ") + r;
    return s;
  }
  void set_record(unsigned a, const char* var, const std::string& text) {
    ASSERT_EQ(0, act(a).set_pvar(var, text.c_str(), 0, nullptr));
  }
  std::string sel(unsigned b) {
    // The older scheme's universal selectors of checkpoints do not resolve
    // back yet; its records name baselines by name.
    if (GetParam() < 7)
      return std::string("baseline:") + bl(b).any_name() + "@/diff" + std::to_string(GetParam());
    SUM_BaselineList l;
    l.append(bl(b));
    SUM_String s;
    EXPECT_EQ(0, sum_utl_bllist2str(l, s));
    return std::string(s);
  }
};

TEST_P(Diff, PairsOfBaselines) {
  struct Case {
    unsigned World::*a, World::*b;
    int first_only;
    const char* want;
  } cases[] = {
      {&World::A1, &World::A2, 0, "a2:2:-:1"},  // the deleted activity is left out
      {&World::A2, &World::A1, 0, "a2:1:1:-"},
      {&World::A1, &World::A1, 0, ""},
      {&World::A2, &World::B1, 0, "a1:1:2:- a2:1:1:- b1:2:-:1"},
      {&World::A2, &World::B1, 1, "a1:1:2:- a2:1:1:-"},
      {&World::I, &World::A1, 0, "a1:2:-:2"},
  };
  for (const Case& k : cases) {
    BaselineDiffList out;
    ASSERT_EQ(0, BaselineDiff::compare(vr(w->*k.a), vr(w->*k.b), 0, k.first_only, out));
    EXPECT_EQ(k.want, show(out)) << bl(w->*k.a).any_name() << " " << bl(w->*k.b).any_name();
  }
  // Each record carries the component's part.
  BaselineDiffList out;
  ASSERT_EQ(0, BaselineDiff::compare(vr(w->A1), vr(w->A2), 0, 0, out));
  ASSERT_EQ(1u, out.length());
  SUM_ComponentList comps;
  ASSERT_EQ(0, out[0].comps(comps));
  ASSERT_EQ(1u, comps.length());
  EXPECT_EQ(SUM_Component(pvob, w->c), comps[0]);
  // An empty first side takes the component from the second.
  ASSERT_EQ(0, BaselineDiff::compare(SUM_BaselineVR(), vr(w->A1), 0, 0, out));
  EXPECT_EQ("a1:2:-:2", show(out));
  // Inside one caching scope a pair is answered again from what the first
  // comparison kept: the same records with their parts, per flag.
  SUM_CacheControl caching;
  for (int round = 0; round < 2; round++)
    for (int first_only = 0; first_only < 2; first_only++) {
      ASSERT_EQ(0, BaselineDiff::compare(vr(w->A2), vr(w->B1), 0, first_only, out));
      EXPECT_EQ(first_only ? "a1:1:2:- a2:1:1:-" : "a1:1:2:- a2:1:1:- b1:2:-:1", show(out))
          << round;
      ASSERT_EQ(0, out[0].comps(comps));
      EXPECT_EQ(SUM_Component(pvob, w->c), comps[0]) << round;
      EXPECT_EQ(1u, out[0].parts().length()) << round;
    }
}

// The records of an answer sit in a list grown as one appended by one
// would be, each with its one part in a list of the first capacity; a kept
// answer gives the same.
TEST_P(Diff, AnswerListsKeepTheirShape) {
  struct Case {
    unsigned World::*a, World::*b;
    unsigned length, capacity;
  } cases[] = {
      {&World::A1, &World::A1, 0, 0},
      {&World::I, &World::A1, 1, 32},
      {&World::I, &World::N1, 33, 64},
      {&World::N1, &World::I, 33, 64},
  };
  SUM_Element root;
  ASSERT_EQ(0, SUM_Component(pvob, w->c).crde(root));
  tbs_oid_s root_oid;
  ASSERT_EQ(0, root.oid(root_oid));
  for (int kept = 0; kept < 2; kept++) {
    SUM_CacheControl caching;
    for (int round = 0; round <= kept; round++)
      for (const Case& k : cases) {
        BaselineDiffList out;
        ASSERT_EQ(0, BaselineDiff::compare(vr(w->*k.a), vr(w->*k.b), 0, 0, out));
        const std::string at = std::string(bl(w->*k.a).any_name()) + " " +
                               std::string(bl(w->*k.b).any_name()) + " round " +
                               std::to_string(round);
        ASSERT_EQ(k.length, out.length()) << at;
        EXPECT_EQ(k.capacity, out.capacity()) << at;
        std::set<std::string> names;
        for (unsigned i = 0; i < out.length(); i++) {
          names.insert(std::string(out[i].change_set().any_name()));
          const BlCompDiffList& parts = out[i].parts();
          ASSERT_EQ(1u, parts.length()) << at << " " << i;
          EXPECT_EQ(32u, parts.capacity()) << at << " " << i;
          EXPECT_TRUE(SUM_Oid(root_oid) == parts[0].m_elem_oid) << at << " " << i;
          EXPECT_EQ(static_cast<int32_t>(out[i].first_count()), parts[0].m_first_count) << at;
          EXPECT_EQ(static_cast<int32_t>(out[i].second_count()), parts[0].m_second_count) << at;
        }
        EXPECT_EQ(k.length, names.size()) << at;
      }
  }
}

// Records of one answer with the same counts share their part list: a part
// merged into one record is its own, never its neighbours' or the list the
// comparison gave.
TEST_P(Diff, MergedPartStaysWithItsRecord) {
  struct Extra : BaselineDiff {
    explicit Extra(const BaselineDiff& d) : BaselineDiff(d.change_set(), 0, 1, 1) {
      BlCompDiff p;
      p.m_first_count = 1;
      p.m_second_count = 1;
      own_parts().append(p);
    }
  };
  BaselineDiffList given;
  ASSERT_EQ(0, BaselineDiff::compare(vr(w->I), vr(w->N1), 0, 0, given));
  ASSERT_EQ(33u, given.length());
  for (unsigned at : {0u, 17u, 32u}) {
    BaselineDiffList target = given, source;
    source.append(Extra(given[at]));
    BaselineDiff::merge_lists(source, target);
    ASSERT_EQ(33u, target.length());
    for (unsigned i = 0; i < target.length(); i++) {
      EXPECT_EQ(i == at ? 2u : 1u, target[i].parts().length()) << at << " " << i;
      EXPECT_EQ(1u, given[i].parts().length()) << at << " " << i;
      EXPECT_EQ(given[i].parts()[0].m_second_count, target[i].parts()[0].m_second_count) << i;
    }
    EXPECT_EQ(1, target[at].parts()[1].m_first_count);
  }
}

TEST_P(Diff, PairsThatCannotBeCompared) {
  BaselineDiffList out;
  {
    PrintCapture cap;
    EXPECT_EQ(1001, BaselineDiff::compare(vr(w->A1), vr(w->R1), 0, 0, out));
    EXPECT_EQ("Cannot compare baselines from different components.\n", cap.all(IMSG_ERROR));
  }
  {
    PrintCapture cap;
    EXPECT_EQ(1001, BaselineDiff::compare(vr(w->A1), vr(w->D1), 0, 0, out));
    EXPECT_EQ(
        "Cannot compare baselines \"A1\" and \"D1\" because they are derived from different "
        "import baselines or the initial baseline.\n",
        cap.all(IMSG_ERROR));
  }
  {
    PrintCapture cap;
    ASSERT_EQ(0, BaselineDiff::compare(vr(w->A1), vr(w->D1), 0, 0, 1, out));
    EXPECT_TRUE(out.is_empty());
    EXPECT_EQ("", cap.all(IMSG_ERROR));
    EXPECT_NE(std::string::npos, cap.all(IMSG_WARNING).find("different import baselines"));
  }
  // A rootless component has nothing to compare.
  ASSERT_EQ(0, BaselineDiff::compare(vr(w->R1), SUM_BaselineVR(), 0, 0, out));
  EXPECT_TRUE(out.is_empty());
  EXPECT_EQ(1072, BaselineDiff::compare(SUM_BaselineVR(), SUM_BaselineVR(), 0, 0, out));
  SUM_BaselineVR hist(SUM_HistoricalVirtualBaseline(tl(w->T2), 1));
  EXPECT_EQ(1072, BaselineDiff::compare(hist, vr(w->A1), 0, 0, out));
  // As second side with first-only it is the timeline before that offset.
  ASSERT_EQ(0, BaselineDiff::compare(vr(w->A2), hist, 0, 1, out));
  EXPECT_EQ("a1:1:2:- a2:1:1:-", show(out));
}

// References are equal when they hold the same thing: a position in a
// timeline by its offset, a real baseline by its object.
TEST_P(Diff, ReferencesEqualAndUnequalByOffset) {
  using H = SUM_HistoricalVirtualBaseline;
  struct Case {
    SUM_BaselineVR a, b;
    bool equal;
  } cases[] = {
      {H(tl(w->T2), 1), H(tl(w->T2), 1), true},
      {H(tl(w->T2), 1), H(tl(w->T2), 2), false},
      {H(tl(w->T2), 0), H(tl(w->T1), 0), false},
      {vr(w->A1), vr(w->A1), true},
      {vr(w->A1), vr(w->A2), false},
      {vr(w->A1), H(tl(w->T2), 1), false},
      {H(tl(w->T2), 1), vr(w->A1), false},
      {SUM_BaselineVR(), SUM_BaselineVR(), true},
      {SUM_BaselineVR(), vr(w->A1), false},
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    EXPECT_EQ(c.equal, (c.a == c.b) != 0) << i;
    EXPECT_EQ(!c.equal, (c.a != c.b) != 0) << i;
  }
}

TEST_P(Diff, MergeLists) {
  struct Rec : BaselineDiff {
    Rec(const SUM_Activity& a, uint32_t c1, uint32_t c2, int elem) : BaselineDiff(a, 0, c1, c2) {
      BlCompDiff p;
      p.m_first_count = static_cast<int32_t>(c1);
      p.m_second_count = static_cast<int32_t>(c2);
      tbs_oid_s o{};
      o.bytes[0] = static_cast<unsigned char>(elem);
      p.m_elem_oid = SUM_Oid(o);
      own_parts().append(p);
    }
  };
  const uint32_t X = BaselineDiff::ABSENT;
  struct Case {
    uint32_t t1, t2, s1, s2;
    int kind;
    uint32_t r1, r2;
  } cases[] = {
      {X, 3, 5, X, 3, 5, 3},  // (absent, 3) + (5, absent)
      {7, 2, 2, 7, 0, 7, 7},
      {X, 3, X, 4, 2, X, 4},
      {2, X, 1, 5, 4, 2, 5},
  };
  for (const Case& k : cases) {
    BaselineDiffList target, source;
    target.append(Rec(act(w->a1), k.t1, k.t2, 1));
    source.append(Rec(act(w->a1), k.s1, k.s2, 2));
    source.append(Rec(act(w->a2), 1, X, 2));
    BaselineDiff::merge_lists(source, target);
    ASSERT_EQ(2u, target.length());
    EXPECT_EQ(k.kind, target[0].kind());
    EXPECT_EQ(k.r1, target[0].first_count());
    EXPECT_EQ(k.r2, target[0].second_count());
    EXPECT_EQ(2u, target[0].parts().length());
    EXPECT_EQ(1u, target[1].parts().length());
  }
  // An activity new to the target that the source names twice is appended
  // once, where it first came, and its second entry merges into it.
  BaselineDiffList target, source;
  target.append(Rec(act(w->a1), 1, X, 1));
  source.append(Rec(act(w->a2), 2, 1, 1));
  source.append(Rec(act(w->a1), 3, X, 2));
  source.append(Rec(act(w->a2), X, 5, 2));
  BaselineDiff::merge_lists(source, target);
  ASSERT_EQ(2u, target.length());
  EXPECT_TRUE(target[0].change_set() == act(w->a1));
  EXPECT_EQ(3u, target[0].first_count());
  EXPECT_EQ(2u, target[0].parts().length());
  EXPECT_TRUE(target[1].change_set() == act(w->a2));
  EXPECT_EQ(2u, target[1].parts().length());
  EXPECT_EQ(5u, target[1].second_count());
  EXPECT_EQ(4, target[1].kind());
  // Folding sources one after another into one kept merge gives what
  // successive merges give: a record appended by one fold is found by
  // the next, whether the source was copied or moved in (a first source
  // moved into the empty target is taken whole, and still indexed).
  const std::vector<std::vector<Rec>> sources = {
      {Rec(act(w->a1), 1, X, 1)},
      {Rec(act(w->a2), X, 2, 2), Rec(act(w->a1), X, 4, 2)},
      {Rec(act(w->a2), 3, X, 3), Rec(act(w->b1), 1, 1, 3)},
      // Names a2 twice: moved into an empty target it still folds to one.
      {Rec(act(w->a2), 1, X, 4), Rec(act(w->b1), 2, X, 4), Rec(act(w->a2), X, 6, 5)},
  };
  struct Run {
    size_t first, count;
    unsigned moved;  // bit i: source first + i is moved in
  } runs[] = {{0, 3, 2u}, {0, 3, 7u}, {3, 1, 1u}, {3, 1, 0u}};
  for (const Run& run : runs) {
    BaselineDiffList merged, folded;
    BaselineDiffMerge merge(folded);
    for (size_t i = 0; i < run.count; i++) {
      BaselineDiffList l;
      for (const Rec& r : sources[run.first + i]) l.append(r);
      BaselineDiff::merge_lists(l, merged);
      if (run.moved >> i & 1u) {
        merge.add(std::move(l));
        EXPECT_TRUE(l.is_empty());
      } else {
        merge.add(l);
      }
    }
    ASSERT_EQ(run.first == 0 ? 3u : 2u, merged.length());
    ASSERT_EQ(merged.length(), folded.length()) << run.moved;
    for (unsigned i = 0; i < folded.length(); i++) {
      EXPECT_TRUE(folded[i].change_set() == merged[i].change_set()) << i;
      EXPECT_EQ(merged[i].kind(), folded[i].kind()) << i;
      EXPECT_EQ(merged[i].first_count(), folded[i].first_count()) << i;
      EXPECT_EQ(merged[i].second_count(), folded[i].second_count()) << i;
      EXPECT_EQ(merged[i].parts().length(), folded[i].parts().length()) << i;
    }
    if (run.first == 0) {
      EXPECT_EQ(2u, folded[0].parts().length());  // a1 from the first two sources
      EXPECT_EQ(4, folded[0].kind());
      EXPECT_EQ(2u, folded[1].parts().length());  // a2 from the last two: 3 against 2
      EXPECT_EQ(3, folded[1].kind());
    } else {
      EXPECT_EQ(2u, folded[0].parts().length());  // a2's two entries
      EXPECT_EQ(6u, folded[0].second_count());
    }
  }
  // Hundreds of activities, the same dbids in two repositories, folded from
  // sources that name some of them again once the merge's table has grown
  // past them: each activity keeps its one record, by repository and dbid,
  // whether its first source was moved in whole or folded.
  const SUM_Vob other(w->mroot->vob());
  auto big_source = [&](std::initializer_list<std::pair<unsigned, unsigned>> ids, unsigned c2,
                        bool twice) {
    BaselineDiffList l;
    for (auto [from, to] : ids)
      for (unsigned id = from; id < to; id++)
        for (const SUM_Vob& v : {pvob, other}) l.append(Rec(SUM_Activity(v, id), id, c2, 1));
    if (twice) l.append(Rec(SUM_Activity(other, 1), X, c2 + 1, 2));
    return l;
  };
  for (bool twice : {false, true}) {
    BaselineDiffList folded;
    BaselineDiffMerge merge(folded);
    merge.add(big_source({{1, 301}}, 500, twice));
    merge.add(big_source({{301, 401}, {1, 101}}, 700, false));
    ASSERT_EQ(800u, folded.length()) << twice;
    for (unsigned i = 0; i < folded.length(); i++) {
      const unsigned id = i < 600 ? 1 + i / 2 : 301 + (i - 600) / 2;
      const bool named_twice = twice && i == 1;  // (other, 1) in the first source
      const SUM_Activity& a = folded[i].change_set();
      EXPECT_EQ(id, a.dbid()) << i;
      EXPECT_TRUE(a.vob() == (i % 2 ? other : pvob)) << i;
      EXPECT_EQ(id <= 100 || id > 300 ? 700u : 500u, folded[i].second_count()) << i;
      const unsigned parts = (id <= 100 ? 2u : 1u) + (named_twice ? 1u : 0u);
      EXPECT_EQ(parts, folded[i].parts().length()) << i;
    }
  }
}

TEST_P(Diff, ListsAndStreams) {
  SUM_BaselineVRList l1, l2, differing;
  l1.append(vr(w->A2));
  l2.append(vr(w->A1));
  BaselineDiffList out;
  int cancelled = 0;
  // A callback that stops at once: nothing compared, not a failure.
  SUM_ProgressCB stop([](SUM_ProgressCB&, int& answer) { answer = 1; }, nullptr);
  ASSERT_EQ(0, BaselineDiff::compare(l1, l2, 0, 0, stop, differing, out, cancelled));
  EXPECT_EQ(1, cancelled);
  EXPECT_TRUE(out.is_empty());
  std::vector<std::string> texts;
  SUM_ProgressCB count(
      [](SUM_ProgressCB& h, int&) {
        static_cast<std::vector<std::string>*>(h.cookie())->push_back(std::string(h.text()));
      },
      &texts);
  ASSERT_EQ(0, BaselineDiff::compare(l1, l2, 0, 0, count, differing, out, cancelled));
  EXPECT_EQ(0, cancelled);
  EXPECT_EQ("a2:1:1:-", show(out));
  ASSERT_EQ(1u, differing.length());
  EXPECT_EQ("Comparing baseline 1 of 1.\n", texts.at(0));
  // A component only the second list has, unless first-only.
  l2.append(vr(w->R1));
  ASSERT_EQ(0, BaselineDiff::compare(l1, l2, 0, 0, differing, out));
  EXPECT_EQ("a2:1:1:-", show(out));  // rootless: nothing to add
  // Streams: what each would record now.
  ASSERT_EQ(0, BaselineDiff::compare(stream(w->s2), stream(w->s1), 0, 0, out));
  EXPECT_EQ("b1:1:1:-", show(out));
  ASSERT_EQ(0, BaselineDiff::compare(vr(w->A1), stream(w->s2), 0, 0, out));
  EXPECT_EQ("a2:2:-:1 b1:2:-:1", show(out));
}

TEST_P(Diff, ListsPairTheirReferencesByComponent) {
  // c's pair A1/A2 and m's pair MA/MB each add a2; the second list holds
  // them in the other order and names c twice (its first reference counts).
  SUM_BaselineVRList l1, l2, differing;
  l1.append(vr(w->A1));
  l1.append(vr(w->MA));
  l2.append(vr(w->MB));
  l2.append(vr(w->A2));
  l2.append(vr(w->A1));
  BaselineDiffList out;
  ASSERT_EQ(0, BaselineDiff::compare(l1, l2, 0, 0, differing, out));
  EXPECT_EQ("a2:2:-:1", show(out));
  ASSERT_EQ(1u, out.length());
  EXPECT_EQ(2u, out[0].parts().length());
  ASSERT_EQ(2u, differing.length());
  EXPECT_EQ(bl(w->A1), differing[0].real_bl());
  EXPECT_EQ(bl(w->MA), differing[1].real_bl());
  // Turned round, the records name what the first list alone holds.
  ASSERT_EQ(0, BaselineDiff::compare(l2, l1, 0, 0, differing, out));
  EXPECT_EQ("a2:1:1:-", show(out));
  EXPECT_EQ(2u, out[0].parts().length());
}

TEST_P(Diff, CompositeComparisons) {
  BaselineDiff2 d;
  ASSERT_EQ(0, BaselineDiff2::construct(vr(w->CX), vr(w->CY), 0, 0, d));
  SUM_Component c(pvob, w->c), m(pvob, w->m);
  BaselineDiffList out;
  int cancelled = -1;
  std::vector<int> percents;
  DiffBaselinesCb follow(
      [](DiffBaselinesCb& h, int&) {
        static_cast<std::vector<int>*>(h.cookie())->push_back(h.percent());
      },
      &percents);
  // The closure: the composite's own component, then its member's.
  ASSERT_EQ(0, d.activity_diffs(c, 0, 0, &follow, out, cancelled));
  EXPECT_EQ(0, cancelled);
  EXPECT_EQ("a2:2:-:1", show(out));
  EXPECT_EQ((std::vector<int>{0, 50}), percents);
  ASSERT_EQ(0, d.activity_diffs(c, 1, 0, &follow, out, cancelled));
  EXPECT_EQ("", show(out));                // the composites themselves record nothing
  ASSERT_EQ(0, d.activity_diffs(0, out));  // every named component, with its closure
  EXPECT_EQ("a2:2:-:1", show(out));
  DiffBaselinesCb stop([](DiffBaselinesCb&, int& answer) { answer = 1; }, nullptr);
  ASSERT_EQ(0, d.activity_diffs(c, 0, 0, &stop, out, cancelled));
  EXPECT_EQ(1, cancelled);
  EXPECT_TRUE(out.is_empty());

  DependentDiffList members;
  SUM_Baseline first, second;
  ASSERT_EQ(0, d.baseline_diffs(c, 1, 0, members));
  ASSERT_EQ(1u, members.length());
  members[0].baselines(first, second);
  EXPECT_EQ(m, members[0].component());
  EXPECT_EQ(bl(w->MA), first);
  EXPECT_EQ(bl(w->MB), second);
  ASSERT_EQ(0, d.baseline_diffs(c, 0, 0, members));
  EXPECT_EQ(1u, members.length());
  ASSERT_EQ(0, d.baseline_diffs(c, 0, 1, members));
  EXPECT_EQ(2u, members.length());
  PrintCapture cap;
  EXPECT_EQ(1001, d.activity_diffs(SUM_Component(pvob, w->r), 1, 0, nullptr, out, cancelled));
  EXPECT_EQ("Cannot find component \"r\" among closures.\n", cap.all(IMSG_ERROR));
}

// A comparison that lets its components' differences go answers every ask
// as one that keeps them: an ask after the handover works them out again.
TEST_P(Diff, CompositeComparisonsThatLetTheirAnswersGo) {
  SUM_Component c(pvob, w->c), m(pvob, w->m);
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "kept" : "let go");
    BaselineDiff2 d;
    ASSERT_EQ(0, BaselineDiff2::construct(vr(w->CX), vr(w->CY), 0, 0, d));
    d.keep_activity_diffs(keep);
    BaselineDiffList out;
    int cancelled = 0;
    for (int round = 0; round < 2; round++) {
      ASSERT_EQ(0, d.activity_diffs(m, 1, 0, nullptr, out, cancelled));
      EXPECT_EQ("a2:2:-:1", show(out));
      ASSERT_EQ(0, d.activity_diffs(c, 0, 0, nullptr, out, cancelled));  // c, then m again
      EXPECT_EQ("a2:2:-:1", show(out));
      ASSERT_EQ(0, d.activity_diffs(0, out));
      EXPECT_EQ("a2:2:-:1", show(out));
    }
  }
}

TEST_P(Diff, VirtualConfigurationDependencies) {
  SUM_VirtualConfig cfg;
  int cancelled = 0;
  ASSERT_EQ(0, SUM_VirtualConfig::construct(stream(w->s1), SUM_ProgressCB(), cfg, cancelled));
  SUM_VirtualBaselineList v;
  ASSERT_EQ(0, cfg.virtual_baselines(v));
  ASSERT_EQ(2u, v.length());  // c and r
  SUM_VirtualBaseline c, r;
  ASSERT_EQ(0, cfg.virtual_baseline(SUM_Component(pvob, w->c), c));
  ASSERT_EQ(0, cfg.virtual_baseline(SUM_Component(pvob, w->r), r));
  EXPECT_EQ("c@s1", std::string(c.any_name()));
  {
    PrintCapture cap;
    EXPECT_EQ(1001, c.add_dependency(c));
    ASSERT_EQ(0, c.add_dependency(r));
    EXPECT_EQ(1001, c.add_dependency(r));
    // r on c would close a cycle: refused, r unchanged.
    EXPECT_EQ(1001, r.add_dependency(c));
    EXPECT_EQ(
        "Component \"c@s1\" cannot depend on itself.\n"
        "Component \"c@s1\" already depends on component \"r@s1\".\n"
        "Making \"r@s1\" depend on \"c@s1\"\nwould create a cycle in the dependency graph.\n",
        cap.all(IMSG_ERROR));
  }
  SUM_VirtualBaselineList deps;
  ASSERT_EQ(0, r.dependencies(deps));
  EXPECT_TRUE(deps.is_empty());
  int cycle = -1;
  SUM_VirtualBaselineList stuck;
  ASSERT_EQ(0, cfg.has_dependency_cycle(cycle, stuck));
  EXPECT_EQ(0, cycle);
  ASSERT_EQ(0, cfg.virtual_baselines(v));
  EXPECT_EQ(r, v[0]);  // a dependency comes before what depends on it
  EXPECT_EQ(c, v[1]);
  SUM_ComponentList scope;
  ASSERT_EQ(0, c.full_dependency_scope(scope));
  EXPECT_EQ(2u, scope.length());
  {
    PrintCapture cap;
    ASSERT_EQ(0, r.remove_dependency(c));
    EXPECT_NE(std::string::npos, cap.all(IMSG_WARNING).find("does not depend on"));
  }
  SUM_VirtualBaseline null;
  EXPECT_TRUE(null.is_null());
  EXPECT_EQ("<null virtual baseline>", std::string(null.any_name()));
  SUM_Component out;
  EXPECT_EQ(1072, null.component(out));
}

TEST_P(Diff, DependencyOrderOverThreeComponents) {
  auto names = [](const SUM_VirtualBaselineList& l) {
    std::string s;
    for (unsigned i = 0; i < l.length(); i++)
      s += (s.empty() ? "" : " ") + std::string(l[i].any_name());
    return s;
  };
  SUM_VirtualConfig chain;
  int cancelled = 0;
  ASSERT_EQ(0, SUM_VirtualConfig::construct(stream(w->s6), SUM_ProgressCB(), chain, cancelled));
  int cycle = -1;
  SUM_VirtualBaselineList stuck, v;
  ASSERT_EQ(0, chain.has_dependency_cycle(cycle, stuck));
  EXPECT_EQ(0, cycle);
  ASSERT_EQ(0, chain.virtual_baselines(v));
  EXPECT_EQ("z@s6 y@s6 x@s6", names(v));  // each after what it depends on
  SUM_VirtualBaseline vx;
  ASSERT_EQ(0, chain.virtual_baseline(SUM_Component(pvob, w->x), vx));
  SUM_VirtualBaselineList deps;
  ASSERT_EQ(0, vx.dependencies(deps));
  EXPECT_EQ("y@s6", names(deps));  // direct dependencies only

  // The cycle and the baseline that depends on it are all reported, and
  // the walk ends.
  SUM_VirtualConfig loop;
  ASSERT_EQ(0, SUM_VirtualConfig::construct(stream(w->s7), SUM_ProgressCB(), loop, cancelled));
  ASSERT_EQ(0, loop.has_dependency_cycle(cycle, stuck));
  EXPECT_EQ(1, cycle);
  std::set<std::string> got;
  for (unsigned i = 0; i < stuck.length(); i++) got.insert(stuck[i].any_name());
  EXPECT_EQ((std::set<std::string>{"w@s7", "x@s7", "y@s7", "z@s7"}), got);
}

TEST_P(Diff, IntegrationRecords) {
  struct Case {
    const char* text;
    int status, is, in_progress;
    const char* message;
  } cases[] = {
      {"ver=1\nstate=1\n", 0, 1, 1, ""},
      {"ver=1\nstate=0\n", 0, 1, 0, ""},
      {"state=1\n", 0, 1, 1, ""},
      {"ver=2\nstate=1\n", 1001, 0, 0, "does not support the information"},
      {"ver=-1\nstate=0\n", 1001, 0, 0, "does not support the information"},
      {"ver=1\n", 1001, 0, 0, "PVAR is missing data"},
      {"ver=1\nstate=x\n", 1001, 0, 0, "PVAR is missing data"},
      {"ver=1\nstate", 1001, 0, 0, "PVAR is missing data"},
      {"no equals sign\n", 1001, 0, 0, "PVAR is missing data"},
  };
  for (const Case& k : cases) {
    set_record(w->running, "WKF_INTEGRATION_ACTIVITY", k.text);
    PrintCapture cap;
    int is = -1, running = -1;
    EXPECT_EQ(k.status, act(w->running).is_integration_activity(is, running)) << k.text;
    EXPECT_EQ(k.is, is) << k.text;
    EXPECT_EQ(k.in_progress, running) << k.text;
    EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR).find(k.message)) << k.text;
  }
  // Written as two lines, version first.
  SUM_Activity a = act(w->running);
  ASSERT_EQ(0, a.init_integration_act());
  SUM_String text;
  ASSERT_EQ(0, a.pvar("WKF_INTEGRATION_ACTIVITY", text));
  EXPECT_EQ("ver=1\nstate=1\n", std::string(text));
  ASSERT_EQ(0, a.complete_integration_act());
  ASSERT_EQ(0, a.pvar("WKF_INTEGRATION_ACTIVITY", text));
  EXPECT_EQ("ver=1\nstate=0\n", std::string(text));
  // No record: not an integration activity.
  SUM_Activity plain = act(w->a1);
  int is = -1, running = -1;
  ASSERT_EQ(0, plain.is_integration_activity(is, running));
  EXPECT_EQ(0, is);
  SUM_Activity::IntegrationState state;
  EXPECT_EQ(1002, plain.integration_state(state));
}

TEST_P(Diff, ContributionsOfDeliverAndRebase) {
  set_record(w->deliver, "WKF_INTEGRATION_ACTIVITY", "ver=1\nstate=0\n");
  set_record(
      w->deliver, "WKF_DELIVER",
      "<deliver><CONTRIB_BLS>" + sel(w->A2) + "</CONTRIB_BLS><DELBYBL>TRUE</DELBYBL></deliver>");
  set_record(w->rebase, "WKF_INTEGRATION_ACTIVITY", "ver=1\nstate=0\n");
  set_record(w->rebase, "WKF_REBASE",
             "<rebase><CONTRIB_BLS>" + sel(w->A1) + "</CONTRIB_BLS><OLD_FOUND>" + sel(w->I) +
                 "</OLD_FOUND></rebase>");
  set_record(w->running, "WKF_INTEGRATION_ACTIVITY", "ver=1\nstate=1\n");

  SUM_Activity d = act(w->deliver), r = act(w->rebase);
  int by = -1;
  ASSERT_EQ(0, d.contrib_delbybl(by));
  EXPECT_EQ(1, by);
  ASSERT_EQ(0, r.contrib_delbybl(by));
  EXPECT_EQ(0, by);

  SUM_BaselineVRList contributing, found;
  ASSERT_EQ(0, d.integration_config(contributing, found));
  ASSERT_EQ(1u, contributing.length());
  EXPECT_EQ(bl(w->A2), contributing[0].real_bl());
  ASSERT_EQ(1u, found.length());  // where the deliver arc stands on T2
  ASSERT_TRUE(found[0].is_historical_virtual());
  EXPECT_EQ(2, found[0].historical_virtual_bl().tl_index());
  ASSERT_EQ(0, r.integration_config(contributing, found));
  ASSERT_EQ(1u, found.length());
  EXPECT_EQ(bl(w->I), found[0].real_bl());

  SUM_ActivityList acts;
  ASSERT_EQ(0, d.contrib_activities(acts));
  std::set<unsigned> ids;
  for (unsigned i = 0; i < acts.length(); i++) ids.insert(acts[i].dbid());
  EXPECT_EQ((std::set<unsigned>{w->a1, w->a2}), ids);
  {
    PrintCapture cap;
    EXPECT_EQ(1001, act(w->running).contrib_activities(acts));
    EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR).find("still in progress"));
    EXPECT_EQ(1001, act(w->a1).contrib_activities(acts));
    EXPECT_EQ(1072, act(w->a1).contrib_baselines(contributing));
    EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR).find("is not a deliver or rebase"));
  }
  // A damaged list is refused with its message.
  set_record(w->rebase, "WKF_REBASE",
             "<rebase><CONTRIB_BLS>baseline:nosuch@/nowhere</CONTRIB_BLS></rebase>");
  PrintCapture cap;
  EXPECT_NE(0, r.contrib_baselines(contributing));
  EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR).find("Unable to determine baseline list"));
}

INSTANTIATE_TEST_SUITE_P(BothSchemes, Diff, ::testing::Values(7, 6),
                         [](const auto& i) { return i.param >= 7 ? "FirstClass" : "Older"; });

// A process killed while it rewrites the integration record leaves one of
// the records it wrote, whole.  A repository of its own: neither process
// may share the other's open handles.
class DiffKill : public ::testing::TestWithParam<int> {
 protected:
  tv_testing::PrivateLockManager lockmgr;
  tv_testing::TempHome home;
};

TEST_P(DiffKill, AKilledWriteLeavesAWholeRecord) {
  ASSERT_TRUE(lockmgr.started());
  home.install_templates();
  unsigned a = 0;
  {
    tv_testing::BlFixture f((home / "kill").string(), "/kill", GetParam());
    a = f.make_activity(f.make_stream("s"), "killed");
    ASSERT_TRUE(f.ok()) << f.error();
    ASSERT_EQ(0, SUM_Activity(SUM_Vob(f.vob()), a).init_integration_act());
  }
  vob_ob_close_all();
  int pipefd[2];
  ASSERT_EQ(0, pipe(pipefd));
  pid_t pid = fork();
  if (pid == 0) {
    close(pipefd[0]);
    vob_vob_h_t_struct* h = nullptr;
    if (vob_resolve_vob("/kill", 0, &h)) _exit(3);
    SUM_Activity target(SUM_Vob(h), a);
    for (unsigned i = 0;; i++) {
      if (i % 2 ? target.init_integration_act() : target.complete_integration_act()) _exit(4);
      if (i == 20) (void)!write(pipefd[1], "x", 1);  // well under way
    }
  }
  close(pipefd[1]);
  char ch = 0;
  ASSERT_EQ(1, read(pipefd[0], &ch, 1));
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(pipefd[0]);
  ASSERT_TRUE(WIFSIGNALED(status));
  vob_vob_h_t_struct* h = nullptr;
  ASSERT_EQ(0, vob_resolve_vob("/kill", 0, &h));
  SUM_String text;
  ASSERT_EQ(0, SUM_Activity(SUM_Vob(h), a).pvar("WKF_INTEGRATION_ACTIVITY", text));
  std::string t(text);
  EXPECT_TRUE(t == "ver=1\nstate=1\n" || t == "ver=1\nstate=0\n") << t;
  vob_ob_close_all();
}

INSTANTIATE_TEST_SUITE_P(BothSchemes, DiffKill, ::testing::Values(7, 6),
                         [](const auto& i) { return i.param >= 7 ? "FirstClass" : "Older"; });

}  // namespace

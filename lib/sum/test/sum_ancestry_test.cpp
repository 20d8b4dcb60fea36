// Baseline ancestry over real timelines: one small history per storage
// scheme, made once for the whole program and asked many questions.
//
//   main timeline M of c:  [I (initial), M1 (import)]
//   s1 / T1:  [fdn I, A1, A2]
//   s2 / T2:  [fdn I, B1, deliver A1, B2, deliver A2]
//   s3:       no history of c
//   s4 / T4:  [fdn M1, D1, fdn I (a rebase)]
//   s5 / T5:  [fdn I, deliver A1, E1]
//   s6 / T6:  [fdn I, deliver A1, G1]
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "sum/sum_baseline.h"
#include "sum/sum_baseline_graph.h"
#include "sum/sum_component.h"
#include "sum/sum_stream.h"
#include "sum_capture.h"
#include "testing/method_bl_fixture.h"
#include "testing/support.h"
#include "vob/vob.h"

namespace {

struct World {
  std::unique_ptr<tv_testing::BlFixture> fx;
  unsigned c = 0, I = 0, M1 = 0, A1 = 0, A2 = 0, B1 = 0, B2 = 0, D1 = 0, E1 = 0, G1 = 0;
  unsigned s1 = 0, s2 = 0, s3 = 0, T1 = 0, T2 = 0, T4 = 0, T5 = 0;

  World(const std::string& dir, int level) {
    fx = std::make_unique<tv_testing::BlFixture>(dir, "/anc" + std::to_string(level), level);
    auto& f = *fx;
    c = f.make_component("c", &I);
    M1 = f.component_baseline(c, "M1");
    s1 = f.make_stream("s1");
    s2 = f.make_stream("s2");
    s3 = f.make_stream("s3");
    unsigned s4 = f.make_stream("s4"), s5 = f.make_stream("s5"), s6 = f.make_stream("s6");
    T1 = f.make_timeline(s1, c, nullptr, I);
    A1 = f.add_baseline(T1, "A1");
    A2 = f.add_baseline(T1, "A2");
    T2 = f.make_timeline(s2, c, nullptr, I);
    B1 = f.add_baseline(T2, "B1");
    f.add_integration_arc(T2, nullptr, A1);
    B2 = f.add_baseline(T2, "B2");
    f.add_integration_arc(T2, nullptr, A2);
    T4 = f.make_timeline(s4, c, nullptr, M1);
    D1 = f.add_baseline(T4, "D1");
    f.add_foundation_arc(T4, nullptr, I);
    T5 = f.make_timeline(s5, c, nullptr, I);
    f.add_integration_arc(T5, nullptr, A1);
    E1 = f.add_baseline(T5, "E1");
    unsigned T6 = f.make_timeline(s6, c, nullptr, I);
    f.add_integration_arc(T6, nullptr, A1);
    G1 = f.add_baseline(T6, "G1");
  }
};

class Ancestry : public ::testing::TestWithParam<int> {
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
    pvob = SUM_Vob(w->fx->vob());
  }
  SUM_Baseline bl(unsigned id) const { return SUM_Baseline(pvob, id); }
  SUM_Stream stream(unsigned id) const { return SUM_Stream(pvob, id); }
  SUM_Timeline tl(unsigned id) const { return SUM_Timeline(pvob, id, GetParam() >= 7 ? 40 : 28); }
  // Baseline names of a list, joined by blanks.
  static std::string names(const SUM_BaselineList& l) {
    std::string s;
    for (unsigned i = 0; i < l.length(); i++) s += std::string(i ? " " : "") + l[i].any_name();
    return s;
  }
};

TEST_P(Ancestry, IsAncestorOf) {
  struct Case {
    unsigned World::*a, World::*b;
    int want;
  } cases[] = {
      {&World::A1, &World::A1, 1},  // a baseline towards itself
      {&World::A1, &World::A2, 1},  // earlier in one stream
      {&World::A2, &World::A1, 0},
      {&World::A1, &World::B2, 1},  // delivered before B2 was made
      {&World::A1, &World::B1, 0},  // delivered after B1
      {&World::A2, &World::B2, 0},
      {&World::I, &World::A1, 1},  // main timeline, reached by a foundation arc
      {&World::I, &World::E1, 1},  // through the delivered A1's foundation
      {&World::M1, &World::D1, 1},
      {&World::I, &World::M1, 0},  // two baselines of the main timeline
      {&World::M1, &World::I, 0},
      {&World::D1, &World::A1, 0},
  };
  for (const Case& k : cases) {
    int r = -1;
    ASSERT_EQ(0, bl(w->*k.a).is_ancestor_of(bl(w->*k.b), r))
        << bl(w->*k.a).any_name() << " " << bl(w->*k.b).any_name();
    EXPECT_EQ(k.want, r) << bl(w->*k.a).any_name() << " towards " << bl(w->*k.b).any_name();
  }
}

TEST_P(Ancestry, HasFlowedTo) {
  struct Case {
    unsigned World::*b, World::*s;
    int want;
  } cases[] = {
      {&World::A1, &World::s2, 1},  // delivered, then a baseline made over it
      {&World::A2, &World::s2, 1},  // delivered after the latest baseline
      {&World::B1, &World::s1, 0},
      {&World::A1, &World::s3, 0},  // no history of the component there
      {&World::I, &World::s1, 1},
  };
  for (const Case& k : cases) {
    int r = -1;
    ASSERT_EQ(0, bl(w->*k.b).has_flowed_to(stream(w->*k.s), r)) << bl(w->*k.b).any_name();
    EXPECT_EQ(k.want, r) << bl(w->*k.b).any_name() << " to " << stream(w->*k.s).any_name();
  }
}

TEST_P(Ancestry, PredecessorsAndSuccessors) {
  SUM_BaselineList l;
  ASSERT_EQ(0, bl(w->B2).predecessors(l));
  EXPECT_EQ("B1", names(l));
  ASSERT_EQ(0, bl(w->A1).predecessors(l));
  EXPECT_EQ("c_INITIAL", names(l));
  // Its own stream's next baseline and the first made after each delivery.
  ASSERT_EQ(0, bl(w->A1).successors(l));
  EXPECT_EQ("A2 B2 E1 G1", names(l));
  ASSERT_EQ(0, bl(w->A2).successors(l));
  EXPECT_EQ("", names(l));

  SUM_Baseline p;
  int initial = -1;
  ASSERT_EQ(0, bl(w->A1).nearest_predecessor(p, initial));
  EXPECT_EQ(bl(w->I), p);
  ASSERT_EQ(0, bl(w->B2).nearest_predecessor(p, initial));
  EXPECT_EQ(bl(w->B1), p);
  EXPECT_EQ(1002, bl(w->I).nearest_predecessor(p, initial));
  EXPECT_EQ(1, initial);
  EXPECT_EQ(1002, bl(w->M1).nearest_predecessor(p, initial));
  EXPECT_EQ(0, initial);
  {
    PrintCapture cap;
    EXPECT_EQ(1001, bl(w->I).nearest_predecessor(p));
    EXPECT_EQ(1001, bl(w->M1).nearest_predecessor(p));
    EXPECT_EQ(
        "Baseline \"c_INITIAL\" is an initial baseline. Initial baselines do not have "
        "predecessors.\n"
        "Baseline \"M1\" is an imported baseline. Imported baselines have no predecessors.\n",
        cap.all(IMSG_ERROR));
  }
}

TEST_P(Ancestry, TimelinesOfABaseline) {
  SUM_TimelineList l;
  int unavailable = -1;
  // T4 took I only as a later foundation.
  ASSERT_EQ(0, bl(w->I).timelines_based_on_this(l, unavailable));
  EXPECT_EQ(0, unavailable);
  EXPECT_EQ(4u, l.length());  // T1, T2, T5, T6
  EXPECT_EQ(-1, l.find(tl(w->T4)));
  ASSERT_EQ(0, bl(w->M1).timelines_based_on_this(l, unavailable));
  ASSERT_EQ(1u, l.length());
  EXPECT_EQ(tl(w->T4), l[0]);
  ASSERT_EQ(0, bl(w->A1).timelines_contributed_to(l, unavailable));
  EXPECT_EQ(3u, l.length());
  EXPECT_NE(-1, l.find(tl(w->T2)));
  int r = -1;
  ASSERT_EQ(0, bl(w->I).is_foundation_of_timeline(r));
  EXPECT_EQ(1, r);
  ASSERT_EQ(0, bl(w->B1).is_foundation_of_timeline(r));
  EXPECT_EQ(0, r);
}

TEST_P(Ancestry, CommonAncestors) {
  SUM_BaselineGraphs graphs;
  SUM_Component comp(pvob, w->c);
  int r = -1;
  // One timeline: shared without asking about the exclusion.
  ASSERT_EQ(0, graphs.has_common_ancestor(comp, bl(w->A1), bl(w->A2), tl(w->T1), 2, r));
  EXPECT_EQ(1, r);
  // E1 and G1 both took A1 in by delivery.
  ASSERT_EQ(0, graphs.has_common_ancestor(comp, bl(w->E1), bl(w->G1), tl(w->T5), 0, r));
  EXPECT_EQ(1, r);
  // ... which lies in the excluded chain when T1 up to A2 is excluded.
  ASSERT_EQ(0, graphs.has_common_ancestor(comp, bl(w->E1), bl(w->G1), tl(w->T1), 2, r));
  EXPECT_EQ(0, r);
  // Only the initial baseline is shared, and the main timeline is always excluded.
  ASSERT_EQ(0, graphs.has_common_ancestor(comp, bl(w->A1), bl(w->B1), tl(w->T5), 0, r));
  EXPECT_EQ(0, r);
}

TEST_P(Ancestry, BadArguments) {
  SUM_BaselineGraph g;
  SUM_BaselineList empty;
  int r = 0;
  EXPECT_EQ(1072, g.is_ancestor_of(bl(w->A1), empty, r));
  EXPECT_EQ(1072, bl(w->A1).is_ancestor_of(SUM_Baseline(), r));
  EXPECT_EQ(1072, bl(w->A1).has_flowed_to(SUM_Stream(), r));
  SUM_TimelineEntryList ents;
  ASSERT_EQ(0, tl(w->T2).entries(ents));
  SUM_BaselineList l;
  EXPECT_EQ(1072, SUM_BaselineGraph::contributing_baselines(ents, 3, 2, l));
  EXPECT_EQ(1072, SUM_BaselineGraph::contributing_baselines(ents, 0, 6, l));
  ASSERT_EQ(0, SUM_BaselineGraph::contributing_baselines(ents, 0, 5, l));
  EXPECT_EQ("A2 A1 c_INITIAL", names(l));  // newest arc first
}

// A foundation chain that leads back to a timeline it passed (damaged
// metadata) ends with 1001 instead of walking for ever.
TEST_P(Ancestry, CyclicFoundationChain) {
  if (GetParam() < 7) GTEST_SKIP() << "entries are rewritten in the first-class store";
  auto& f = *w->fx;
  unsigned ci = 0, cc = f.make_component("cyc", &ci);
  unsigned sa = f.make_stream("cyc_a"), sb = f.make_stream("cyc_b");
  unsigned ta = f.make_timeline(sa, cc, nullptr, ci);
  unsigned ya = f.add_baseline(ta, "YA");
  unsigned tb = f.make_timeline(sb, cc, nullptr, ya);
  unsigned yb = f.add_baseline(tb, "YB");
  f.add_foundation_arc(ta, nullptr, yb);
  f.reorder_entries(ta, {2, 1});  // [fdn YB, YA]: YA's foundation is YB, YB's is YA
  ASSERT_TRUE(f.ok()) << f.error();
  SUM_HashTab<SUM_Timeline, int> table(32);
  PrintCapture cap;
  EXPECT_EQ(1001, SUM_BaselineGraph::exclude_foundation_chain(tl(tb), 1, table));
  EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR).find("Unable to read contributing baseline"));
  // A sound chain ends on the main timeline with 0 stored there.
  SUM_HashTab<SUM_Timeline, int> sound(32);
  ASSERT_EQ(0, SUM_BaselineGraph::exclude_foundation_chain(tl(w->T5), 2, sound));
  SUM_Component comp(pvob, w->c);
  SUM_Timeline main;
  comp.main_timeline(main);
  ASSERT_NE(nullptr, sound.lookup(main));
  EXPECT_EQ(0, *sound.lookup(main));
}

INSTANTIATE_TEST_SUITE_P(BothSchemes, Ancestry, ::testing::Values(7, 6),
                         [](const auto& i) { return i.param >= 7 ? "FirstClass" : "Older"; });

}  // namespace

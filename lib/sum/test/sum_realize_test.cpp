// Realizing the virtual configurations of composite chains, one project
// repository per feature level for the whole program.  Every case makes its
// own stream over the four rootless components, so the cases stay apart:
//
//   m, c: members, each with one baseline on the stream (M, C)
//   b:    a composite of M (B)
//   a:    a composite of B and C (A)
//
// so a depends on b and c, and b on m.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sum/sum_activity.h"
#include "sum/sum_baseline.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_component.h"
#include "sum/sum_event_info.h"
#include "sum/sum_stream.h"
#include "sum/sum_timeline.h"
#include "sum/sum_trigger.h"
#include "sum/sum_utl_bllist.h"
#include "sum/sum_virtual_baseline.h"
#include "sum_capture.h"
#include "sum_read_only.h"
#include "testing/method_bl_fixture.h"
#include "testing/support.h"
#include "vob/vob_ver.h"

namespace {

struct World {
  std::unique_ptr<tv_testing::BlFixture> fx;
  uint32_t m = 0, c = 0, b = 0, a = 0;
  uint32_t m0 = 0, c0 = 0, b0 = 0, a0 = 0;  // the initial baselines
  std::string tag, dir;

  World(const std::string& d, int level) : tag("/rz" + std::to_string(level)), dir(d) {
    fx = std::make_unique<tv_testing::BlFixture>(d, tag, level);
    m = fx->make_component("m", &m0);
    c = fx->make_component("c", &c0);
    b = fx->make_component("b", &b0);
    a = fx->make_component("a", &a0);
  }
};

struct Chain {
  uint32_t stream = 0, tm = 0, tc = 0, tb = 0, ta = 0;
  uint32_t M = 0, C = 0, B = 0, A = 0;
};

// "<component> <status> <percent>" per event; answers stop_on with a stop.
struct Events {
  std::vector<std::string> seen;
  std::string stop_on;
  static void fn(MakeBaselinesCb& cb, int& answer) {
    auto* r = static_cast<Events*>(cb.cookie());
    std::string e = std::string(cb.component()->any_name()) + " " +
                    std::to_string(static_cast<int>(cb.status())) + " " +
                    std::to_string(cb.percent());
    r->seen.push_back(e);
    answer = e.rfind(r->stop_on, 0) == 0 && !r->stop_on.empty() ? 1 : 0;
  }
  MakeBaselinesCb holder() { return MakeBaselinesCb(fn, this); }
};

class Realize : public ::testing::TestWithParam<int> {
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
  PrintCapture quiet;  // the rootless components' warnings on every read

  void SetUp() override {
    ASSERT_TRUE(lockmgr->started());
    World*& slot = worlds[GetParam()];
    if (!slot)
      slot = new World((home->path() / ("rz" + std::to_string(GetParam()))).string(), GetParam());
    w = slot;
    ASSERT_TRUE(w->fx->ok()) << w->fx->error();
    pvob = SUM_Vob(w->fx->vob());
    SUM_CacheControl flush;
  }

  Chain make_chain(const std::string& name) {
    auto& f = *w->fx;
    Chain ch;
    ch.stream = f.make_stream(name.c_str());
    ch.tm = f.make_timeline(ch.stream, w->m, nullptr, w->m0);
    ch.tc = f.make_timeline(ch.stream, w->c, nullptr, w->c0);
    ch.tb = f.make_timeline(ch.stream, w->b, nullptr, w->b0);
    ch.ta = f.make_timeline(ch.stream, w->a, nullptr, w->a0);
    ch.M = f.add_baseline(ch.tm, (name + "_M").c_str());
    ch.C = f.add_baseline(ch.tc, (name + "_C").c_str());
    ch.B = f.add_composite(ch.tb, (name + "_B").c_str(), {{ch.M, w->m}});
    ch.A = f.add_composite(ch.ta, (name + "_A").c_str(), {{ch.B, w->b}, {ch.C, w->c}});
    EXPECT_TRUE(f.ok()) << f.error();
    return ch;
  }
  SUM_Component comp(uint32_t id) const { return SUM_Component(pvob, id); }
  SUM_VirtualConfig config(const Chain& ch) const {
    SUM_VirtualConfig cfg;
    int cancelled = 0;
    EXPECT_EQ(0, SUM_VirtualConfig::construct(SUM_Stream(pvob, ch.stream), SUM_ProgressCB(), cfg,
                                              cancelled));
    EXPECT_EQ(0, cancelled);
    return cfg;
  }
  // Each component's position in the configuration's sorted list.
  static std::map<std::string, int> positions(SUM_VirtualConfig& cfg) {
    EXPECT_EQ(0, cfg.sort_in_reverse_dependency_order());
    SUM_VirtualBaselineList v;
    EXPECT_EQ(0, cfg.virtual_baselines(v));
    std::map<std::string, int> at;
    for (unsigned i = 0; i < v.length(); i++) {
      SUM_Component c;
      EXPECT_EQ(0, v[i].component(c));
      at[c.any_name()] = static_cast<int>(i);
    }
    return at;
  }
  std::string name_of(const SUM_Baseline& b) const { return b.any_name(); }
  std::vector<std::string> members(const SUM_Baseline& b) const {
    SUM_BaselineList deps;
    EXPECT_EQ(0, b.dependencies(deps));
    std::vector<std::string> out;
    for (unsigned i = 0; i < deps.length(); i++) out.push_back(deps[i].any_name());
    return out;
  }
};

// Every component, identical set: members before the composites that
// depend on them, the percentages of the whole configuration of four, the
// new members recorded by the new composites, and a name suffix on all but
// the last baseline of the run.
TEST_P(Realize, WholeChainMembersFirstWithTheConfigurationsPercentages) {
  Chain ch = make_chain("all");
  SUM_VirtualConfig cfg = config(ch);
  Events ev;
  SUM_BaselineList made;
  int incomplete = -1;
  ASSERT_EQ(0, cfg.realize("ALL", 1, 0, "", "whole chain", ev.holder(), made, incomplete));
  EXPECT_EQ(0, incomplete);
  ASSERT_EQ(8u, ev.seen.size());
  std::vector<std::string> order;
  for (size_t i = 0; i < ev.seen.size(); i += 2) {
    const std::string name = ev.seen[i].substr(0, 1);
    const std::string pct = std::to_string(25 * static_cast<int>(i / 2));
    EXPECT_EQ(name + " 0 " + pct, ev.seen[i]);
    EXPECT_EQ(name + " 1 " + pct, ev.seen[i + 1]);
    order.push_back(name);
  }
  auto at = [&](const char* n) { return std::find(order.begin(), order.end(), n) - order.begin(); };
  EXPECT_LT(at("m"), at("b"));
  EXPECT_LT(at("b"), at("a"));
  EXPECT_LT(at("c"), at("a"));
  EXPECT_EQ("a", order.back());

  ASSERT_EQ(4u, made.length());
  std::map<std::string, SUM_Baseline> by_comp;
  for (unsigned i = 0; i < made.length(); i++) {
    SUM_Component c;
    ASSERT_EQ(0, made[i].component(c));
    EXPECT_EQ(order[i], std::string(c.any_name()));
    by_comp[c.any_name()] = made[i];
    // Only the run's last baseline is told that no more follow.
    const std::string n = name_of(made[i]);
    if (i + 1 < made.length())
      EXPECT_EQ(0u, n.rfind("ALL.", 0)) << n;
    else
      EXPECT_EQ("ALL", n);
  }
  EXPECT_EQ((std::vector<std::string>{name_of(by_comp["m"])}), members(by_comp["b"]));
  std::vector<std::string> of_a = members(by_comp["a"]);
  std::sort(of_a.begin(), of_a.end());
  std::vector<std::string> want = {name_of(by_comp["b"]), name_of(by_comp["c"])};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(want, of_a);
  // The new composite is the stream's latest of its component.
  SUM_Baseline latest;
  ASSERT_EQ(0, SUM_Stream(pvob, ch.stream).latest_baseline(comp(w->a), latest));
  EXPECT_EQ(by_comp["a"], latest);
}

// Requested subsets: the composites on a path from a requested composite
// down to a requested member come along, in dependency order; a direct
// member brings nothing; a lone component is named without a suffix.
TEST_P(Realize, SubsetsTakeTheCompositesOnTheirPaths) {
  struct Case {
    const char* stream;
    std::vector<uint32_t World::*> asked;
    std::vector<std::string> realized;  // in event order
  } cases[] = {
      {"top_and_deep", {&World::a, &World::m}, {"m", "b", "a"}},
      {"top_and_direct", {&World::a, &World::c}, {"c", "a"}},
      {"member_only", {&World::m}, {"m"}},
      {"middle_only", {&World::b}, {"b"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.stream);
    Chain ch = make_chain(k.stream);
    SUM_VirtualConfig cfg = config(ch);
    SUM_ComponentList asked;
    for (auto member : k.asked) asked.append(comp(w->*member));
    Events ev;
    SUM_BaselineList made;
    int incomplete = -1;
    const std::string base = std::string("SUB_") + k.stream;
    ASSERT_EQ(0, cfg.realize_subset(asked, base.c_str(), 1, 0, "", "subset", ev.holder(), made,
                                    incomplete));
    EXPECT_EQ(0, incomplete);
    std::map<std::string, int> at = positions(cfg);
    std::vector<std::string> want;
    for (const std::string& n : k.realized) {
      const std::string pct = std::to_string(25 * at[n]);
      want.push_back(n + " 0 " + pct);
      want.push_back(n + " 1 " + pct);
    }
    EXPECT_EQ(want, ev.seen);
    ASSERT_EQ(k.realized.size(), made.length());
    if (k.realized.size() == 1) {
      EXPECT_EQ(base, name_of(made[0]));
    }
  }
}

// Without identical: nothing changed, so every component is examined and
// nothing is made.  A stop answered at a composite's first event leaves the
// members made before it in the list.
TEST_P(Realize, NoChangesAndAStopInsideTheChain) {
  Chain ch = make_chain("quiet");
  {
    SUM_VirtualConfig cfg = config(ch);
    Events ev;
    SUM_BaselineList made;
    int incomplete = -1;
    // Size and modification time of each file of the repository's storage:
    // components without changes are examined, never written.
    auto files = [this] {
      std::map<std::string, std::pair<uintmax_t, long long>> out;
      for (const auto& e : std::filesystem::recursive_directory_iterator(w->dir))
        if (e.is_regular_file())
          out[e.path().string()] = {
              e.file_size(),
              static_cast<long long>(e.last_write_time().time_since_epoch().count())};
      return out;
    };
    const auto before = files();
    ASSERT_EQ(0, cfg.realize("QUIET", 0, 0, "", "nothing", ev.holder(), made, incomplete));
    EXPECT_EQ(before, files());
    EXPECT_EQ(0, incomplete);
    EXPECT_EQ(0u, made.length());
    std::map<std::string, int> at = positions(cfg);
    ASSERT_EQ(8u, ev.seen.size());
    for (const auto& [n, i] : at) {
      const std::string pct = std::to_string(25 * i);
      EXPECT_EQ(n + " 0 " + pct, ev.seen[static_cast<size_t>(2 * i)]);
      EXPECT_EQ(n + " 3 " + pct, ev.seen[static_cast<size_t>(2 * i + 1)]);
    }
  }
  SUM_VirtualConfig cfg = config(ch);
  SUM_ComponentList asked;
  asked.append(comp(w->a));
  asked.append(comp(w->m));
  Events ev;
  ev.stop_on = "b 0 ";
  SUM_BaselineList made;
  int incomplete = -1;
  ASSERT_EQ(0,
            cfg.realize_subset(asked, "STOP", 1, 0, "", "stopped", ev.holder(), made, incomplete));
  EXPECT_EQ(1, incomplete);
  ASSERT_EQ(3u, ev.seen.size());
  EXPECT_EQ(0u, ev.seen[2].rfind("b 0 ", 0)) << ev.seen[2];
  ASSERT_EQ(1u, made.length());
  SUM_Component c;
  ASSERT_EQ(0, made[0].component(c));
  EXPECT_STREQ("m", c.any_name());
  SUM_Baseline latest;
  ASSERT_EQ(0, SUM_Stream(pvob, ch.stream).latest_baseline(comp(w->b), latest));
  EXPECT_EQ(SUM_Baseline(pvob, ch.B), latest);  // the composite was not made
}

// A trigger that refuses the first baseline of the run: that component is
// reported failed and the run goes on with the others.
TEST_P(Realize, ARefusedBaselineIsReportedAndTheRunGoesOn) {
  struct RefuseFirst {
    int refused = 0;
    static int watch(const SUM_TriggerBase& t, int post, void* data) {
      auto* self = static_cast<RefuseFirst*>(data);
      if (post || t.op() != kMakeBaseline || self->refused) return 0;
      self->refused = 1;
      return 1001;
    }
    enum { kMakeBaseline = 99 };
  } refuse;
  Chain ch = make_chain("refused");
  SUM_VirtualConfig cfg = config(ch);
  Events ev;
  SUM_BaselineList made;
  int incomplete = -1;
  SUM_TriggerBase::set_watcher(RefuseFirst::watch, &refuse);
  int st = cfg.realize("REFUSED", 1, 0, "", "refused", ev.holder(), made, incomplete);
  SUM_TriggerBase::set_watcher(nullptr, nullptr);
  ASSERT_EQ(0, st);
  EXPECT_EQ(1, refuse.refused);
  EXPECT_EQ(1, incomplete);
  ASSERT_EQ(8u, ev.seen.size());
  const std::string first = ev.seen[0].substr(0, 1);
  EXPECT_EQ(first + " 0 0", ev.seen[0]);
  EXPECT_EQ(first + " 2 0", ev.seen[1]);
  for (size_t i = 3; i < ev.seen.size(); i += 2) EXPECT_EQ(" 1 ", ev.seen[i].substr(1, 3));
  ASSERT_EQ(3u, made.length());
  for (unsigned i = 0; i < made.length(); i++) {
    SUM_Component c;
    ASSERT_EQ(0, made[i].component(c));
    EXPECT_NE(first, std::string(c.any_name()));
  }
}

TEST_P(Realize, AReadOnlyStreamMakesNothing) {
  Chain ch = make_chain("locked");
  SUM_VirtualConfig cfg = config(ch);
  ASSERT_EQ(0, sum_test_make_read_only(SUM_Stream(pvob, ch.stream)));
  PrintCapture cap;
  Events ev;
  SUM_BaselineList made;
  int incomplete = -1;
  EXPECT_EQ(1001, cfg.realize("LOCKED", 1, 0, "", "locked", ev.holder(), made, incomplete));
  EXPECT_EQ("Cannot create baselines in read only stream \"locked\".\n", cap.all(IMSG_ERROR));
  EXPECT_TRUE(ev.seen.empty());
  EXPECT_EQ(0u, made.length());
  SUM_Baseline latest;
  ASSERT_EQ(0, SUM_Stream(pvob, ch.stream).latest_baseline(comp(w->a), latest));
  EXPECT_EQ(SUM_Baseline(pvob, ch.A), latest);
}

// A rootless composite whose stream was rebased onto a composite of a newer
// member, with no baseline of its own since: the foundation baseline is
// taken over instead of a new one, unless reuse is switched off.
//   source:  m [fdn m_INITIAL, M1, M2]; b [fdn b_INITIAL, B2 {M2}]
//   rebased: b [fdn b_INITIAL, B1 {M1}, rebase onto B2]; m has no timeline
TEST_P(Realize, RebasedCompositeTakesItsFoundationOverUnlessSwitchedOff) {
  auto& f = *w->fx;
  const uint32_t src = f.make_stream("reuse_src");
  const uint32_t tsm = f.make_timeline(src, w->m, nullptr, w->m0);
  const uint32_t M1 = f.add_baseline(tsm, "REUSE_M1"), M2 = f.add_baseline(tsm, "REUSE_M2");
  const uint32_t tsb = f.make_timeline(src, w->b, nullptr, w->b0);
  const uint32_t B2 = f.add_composite(tsb, "REUSE_B2", {{M2, w->m}});
  struct Case {
    const char* stream;
    const char* disable;  // TVANE_DISABLE_FDN_REUSE, null for unset
    int b_status;
  } cases[] = {
      {"reuse_on", nullptr, MakeBaselinesCb::SumOpReusedFoundation},
      {"reuse_off", "TRUE", MakeBaselinesCb::SumOpCreated},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.stream);
    const uint32_t stream = f.make_stream(k.stream);
    const uint32_t tb = f.make_timeline(stream, w->b, nullptr, w->b0);
    const uint32_t B1 = f.add_composite(tb, (std::string(k.stream) + "_B1").c_str(), {{M1, w->m}});
    f.add_foundation_arc(tb, nullptr, B2);
    ASSERT_TRUE(f.ok()) << f.error();
    if (k.disable)
      setenv("TVANE_DISABLE_FDN_REUSE", k.disable, 1);
    else
      unsetenv("TVANE_DISABLE_FDN_REUSE");
    SUM_VirtualConfig cfg;
    int cancelled = 0;
    ASSERT_EQ(0, SUM_VirtualConfig::construct(SUM_Stream(pvob, stream), SUM_ProgressCB(), cfg,
                                              cancelled));
    Events ev;
    SUM_BaselineList made;
    int incomplete = -1;
    int st = cfg.realize("REUSE", 0, 0, "", "rebased", ev.holder(), made, incomplete);
    unsetenv("TVANE_DISABLE_FDN_REUSE");
    ASSERT_EQ(0, st);
    EXPECT_EQ(0, incomplete);
    // m has nothing of its own in the stream; b is the one to settle.
    EXPECT_EQ((std::vector<std::string>{"m 0 0", "m 3 0", "b 0 50",
                                        "b " + std::to_string(k.b_status) + " 50"}),
              ev.seen);
    ASSERT_EQ(1u, made.length());
    SUM_Baseline latest;
    ASSERT_EQ(0, SUM_Stream(pvob, stream).latest_baseline(comp(w->b), latest));
    if (k.b_status == MakeBaselinesCb::SumOpReusedFoundation) {
      EXPECT_EQ(SUM_Baseline(pvob, B2), made[0]);
      // Nothing was added to the timeline.
      EXPECT_EQ(SUM_Baseline(pvob, B1), latest);
    } else {
      EXPECT_EQ(made[0], latest);
      EXPECT_EQ((std::vector<std::string>{"REUSE_M2"}), members(made[0]));
    }
  }

  // The member asked for on its own: its first baseline in the stream
  // starts a timeline founded on what the stream stands on.  Older-scheme
  // streams keep the timelines they were made with.
  if (GetParam() < 7) return;
  const uint32_t stream = f.make_stream("reuse_member");
  const uint32_t tb = f.make_timeline(stream, w->b, nullptr, w->b0);
  f.add_composite(tb, "reuse_member_B1", {{M1, w->m}});
  f.add_foundation_arc(tb, nullptr, B2);
  ASSERT_TRUE(f.ok()) << f.error();
  SUM_Stream s(pvob, stream);
  SUM_Timeline none;
  ASSERT_EQ(1002, s.component_timeline(comp(w->m), none));
  SUM_VirtualConfig cfg;
  int cancelled = 0;
  ASSERT_EQ(0, SUM_VirtualConfig::construct(s, SUM_ProgressCB(), cfg, cancelled));
  SUM_ComponentList asked;
  asked.append(comp(w->m));
  Events ev;
  SUM_BaselineList made;
  int incomplete = -1;
  ASSERT_EQ(0, cfg.realize_subset(asked, "REUSE_MEMBER", 1, 0, "", "member", ev.holder(), made,
                                  incomplete));
  EXPECT_EQ((std::vector<std::string>{"m 0 0", "m 1 0"}), ev.seen);
  ASSERT_EQ(1u, made.length());
  EXPECT_EQ("REUSE_MEMBER", name_of(made[0]));
  SUM_Timeline tl;
  ASSERT_EQ(0, s.component_timeline(comp(w->m), tl));
  SUM_Baseline fdn, latest;
  ASSERT_EQ(0, tl.foundation_baseline(fdn));
  EXPECT_EQ(SUM_Baseline(pvob, M2), fdn);
  ASSERT_EQ(0, tl.latest_baseline(latest));
  EXPECT_EQ(made[0], latest);
}

INSTANTIATE_TEST_SUITE_P(BothSchemes, Realize, ::testing::Values(7, 6),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return i.param >= 7 ? "FirstClass" : "Older";
                         });

// The integration arcs a baseline inserted at a position must be moved
// behind: those between the latest baseline and the position, except the
// arcs whose baselines one of its integration activities brought in.
// Repositories below feature level 6 cannot be made, so the levels that
// move nothing are not reached here.
struct Reorderer : SUM_VirtualBaseline {
  explicit Reorderer(const SUM_VirtualBaseline& v) : SUM_VirtualBaseline(v) {}
  using SUM_VirtualBaseline::tl_ents_to_reorder;
};

class Reorder : public Realize {};

TEST_P(Reorder, ArcsBetweenTheLatestBaselineAndTheInsertion) {
  auto& f = *w->fx;
  const uint32_t src = f.make_stream("reorder_src"), stream = f.make_stream("reorder");
  const uint32_t ts = f.make_timeline(src, w->m, nullptr, w->m0);
  const uint32_t X = f.add_baseline(ts, "REORDER_X"), Y = f.add_baseline(ts, "REORDER_Y");
  // [fdn m_INITIAL, REORDER_M, deliver X, deliver Y]
  const uint32_t tl = f.make_timeline(stream, w->m, nullptr, w->m0);
  f.add_baseline(tl, "REORDER_M");
  f.add_integration_arc(tl, nullptr, X);
  f.add_integration_arc(tl, nullptr, Y);
  const uint32_t deliver = f.make_activity(stream, "reorder_deliver");
  ASSERT_TRUE(f.ok()) << f.error();
  SUM_Activity integration(pvob, deliver);
  ASSERT_EQ(0, integration.set_pvar("WKF_INTEGRATION_ACTIVITY", "ver=1\nstate=0\n", 0, nullptr));
  std::string contrib;
  if (GetParam() >= 7) {
    SUM_BaselineList l;
    l.append(SUM_Baseline(pvob, X));
    SUM_String text;
    ASSERT_EQ(0, sum_utl_bllist2str(l, text));
    contrib = static_cast<const char*>(text);
  } else {
    contrib = "baseline:REORDER_X@" + w->tag;
  }
  ASSERT_EQ(0, integration.set_pvar(
                   "WKF_DELIVER",
                   ("<deliver><CONTRIB_BLS>" + contrib + "</CONTRIB_BLS></deliver>").c_str(), 0,
                   nullptr));

  SUM_VirtualConfig cfg;
  int cancelled = 0;
  ASSERT_EQ(
      0, SUM_VirtualConfig::construct(SUM_Stream(pvob, stream), SUM_ProgressCB(), cfg, cancelled));
  SUM_VirtualBaseline vbl;
  ASSERT_EQ(0, cfg.virtual_baseline(comp(w->m), vbl));
  Reorderer r(vbl);
  SUM_Timeline timeline;
  ASSERT_EQ(0, SUM_Stream(pvob, stream).component_timeline(comp(w->m), timeline));
  SUM_ActivityList none, delivered;
  delivered.append(integration);
  struct Case {
    const char* what;
    const SUM_ActivityList* acts;
    int tl_index;
    std::vector<int> moved;
  } cases[] = {
      {"both arcs before the place", &none, 4, {2, 3}},
      {"the delivered baseline's arc stays", &delivered, 4, {3}},
      {"only the first arc is before the place", &none, 3, {2}},
      {"right behind the latest baseline", &none, 2, {}},
      {"at the end", &none, -1, {}},
  };
  for (const Case& k : cases) {
    std::vector<int> got = {99};
    ASSERT_EQ(0, r.tl_ents_to_reorder(timeline, *k.acts, k.tl_index, got)) << k.what;
    EXPECT_EQ(k.moved, got) << k.what;
  }
}

INSTANTIATE_TEST_SUITE_P(BothSchemes, Reorder, ::testing::Values(7, 6),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return i.param >= 7 ? "FirstClass" : "Older";
                         });

}  // namespace

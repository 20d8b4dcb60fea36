// Configurations of chosen activities on the method fixture's world, one
// world per storage scheme for the whole program.  Every case makes its own
// stream (component ca founded on ca_INITIAL), its own activities and its
// own directory element in ca's repository, so the cases stay apart.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "sum/sum_activity.h"
#include "sum/sum_baseline.h"
#include "sum/sum_baseline_diff.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_component.h"
#include "sum/sum_stream.h"
#include "sum/sum_timeline.h"
#include "sum/sum_version.h"
#include "sum/sum_virtual_baseline.h"
#include "sum_capture.h"
#include "testing/method_bl_fixture.h"
#include "testing/method_fixture.h"
#include "testing/support.h"
#include "vob/vob_wkf.h"
#include "vob/vob_ver.h"

namespace {

using tv_testing::MethodFixture;
using tv_testing::MethodScheme;

// The positions alone, at each feature level: which entries are pulled in,
// where the new baseline goes and which entries are tested for shared
// history.
TEST(TlGapPlan, PositionsFollowTheFeatureLevel) {
  struct Case {
    const char* what;
    int level, b, f, p;
    std::vector<char> set, unbaselined;
    int own;
    std::vector<int> pulls;
    int tl_index, ca_hi, ca_lo;
  } cases[] = {
      {"below 4: everything after the baseline",
       3,
       1,
       0,
       -1,
       {0, 0, 0, 1},
       {0, 0, 1, 0},
       1,
       {2, 3},
       -1,
       -1,
       0},
      {"below 4: nothing of the set", 3, 1, 0, -1, {0, 0, 0}, {0, 0, 1}, 1, {}, -1, -1, 0},
      {"4: up to the set's last arc",
       4,
       1,
       0,
       -1,
       {0, 0, 0, 1, 0},
       {0, 0, 1, 0, 1},
       1,
       {2},
       4,
       -1,
       0},
      {"4: a rebase after the baseline", 4, 1, 2, 0, {0, 0, 0, 0, 1}, {}, 0, {2, 3}, 5, -1, 0},
      {"4: nothing to place", 4, 1, 0, -1, {0, 0}, {}, 1, {}, -1, -1, 0},
      {"5: behind the set's arc", 5, -1, 0, -1, {0, 0, 1}, {0, 1, 0}, 0, {}, 3, 2, 1},
      {"5: own changes go before a later arc", 5, 1, 0, -1, {0, 0, 0}, {0, 0, 1}, 1, {}, 2, 2, 1},
      {"5: only arcs, none of the set", 5, 1, 0, -1, {0, 0, 0}, {0, 0, 1}, 0, {}, 2, 0, 3},
      {"5: arcs before a rebase come along",
       5,
       1,
       3,
       0,
       {0, 0, 0, 0, 1},
       {0, 0, 1, 0, 0},
       0,
       {2},
       5,
       4,
       4},
      {"5: after two foundations", 5, -1, 2, 0, {0, 0, 0, 0}, {0, 1, 0, 0}, 0, {}, 1, 2, 1},
  };
  for (const Case& c : cases) {
    SUM_TlGapPlan plan;
    sum_tl_gap_plan(c.level, c.b, c.f, c.p, c.set, c.unbaselined, c.own, plan);
    EXPECT_EQ(c.pulls, plan.pulls) << c.what;
    EXPECT_EQ(c.tl_index, plan.tl_index) << c.what;
    if (c.level >= 5) {
      EXPECT_EQ(c.ca_hi, plan.ca_hi) << c.what;
      EXPECT_EQ(c.ca_lo, plan.ca_lo) << c.what;
    }
  }
}

// Records what the callbacks were told; stops at the first progress text
// that is stop_progress, or at the given activity-list call.
struct Calls {
  std::vector<std::string> progress;
  std::vector<std::vector<std::string>> lists;
  std::string stop_progress;
  int stop_list = -1;  // 0-based call number
  static void on_progress(SUM_ProgressCB& cb, int& answer) {
    auto* c = static_cast<Calls*>(cb.cookie());
    c->progress.push_back(static_cast<const char*>(cb.text()));
    answer = c->progress.back() == c->stop_progress ? 1 : 0;
  }
  static void on_list(SUM_ActivityListCB& cb, int& answer) {
    auto* c = static_cast<Calls*>(cb.cookie());
    answer = static_cast<int>(c->lists.size()) == c->stop_list ? 1 : 0;
    std::vector<std::string> names;
    for (unsigned i = 0; i < cb.activities()->length(); i++)
      names.push_back((*cb.activities())[i].any_name());
    c->lists.push_back(names);
  }
};

class ActsClosure : public ::testing::TestWithParam<MethodScheme> {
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
  SUM_Vob pvob;
  std::unique_ptr<tv_testing::BlFixture> bl;

  void SetUp() override {
    ASSERT_TRUE(lockmgr->started());
    if (!worlds.count(GetParam())) {
      bool older = GetParam() == MethodScheme::older;
      std::string why;
      MethodFixture made;
      ASSERT_EQ(0, MethodFixture::make((home->path() / "var").string(), older ? "cao" : "caf",
                                       GetParam(), &made, &why))
          << why;
      worlds[GetParam()] = made;
    }
    f = &worlds[GetParam()];
    pvob = SUM_Vob(f->pvob);
    bl = std::make_unique<tv_testing::BlFixture>(f->pvob, f->project);
    SUM_CacheControl flush;
  }

  vob_vob_h_t_struct* cvob() const { return f->component("ca").root_vob; }
  // A stream whose ca timeline stands on ca_INITIAL; *timeline gets it.
  uint32_t stream(const std::string& name, uint32_t* timeline = nullptr) {
    const auto& ca = f->component("ca");
    uint32_t s = bl->make_stream(name.c_str());
    uint32_t tl = bl->make_timeline(s, ca.dbid, nullptr, ca.initial);
    EXPECT_TRUE(bl->ok()) << bl->error();
    if (timeline) *timeline = tl;
    return s;
  }
  uint32_t activity(uint32_t stream, const std::string& name) {
    uint32_t a = bl->make_activity(stream, name.c_str());
    EXPECT_TRUE(bl->ok()) << bl->error();
    return a;
  }
  uint32_t element(const std::string& name) {
    const auto& ca = f->component("ca");
    uint32_t e = 0;
    std::string why;
    EXPECT_EQ(0, f->add_element(cvob(), ca.root, name.c_str(), ca.root, &e, &why)) << why;
    return e;
  }
  // Checks in one version of the element per owner, in order (the last
  // numbered last_number when above 0); their ids.
  std::vector<uint32_t> versions(uint32_t elem, const std::vector<uint32_t>& owners,
                                 int32_t last_number = 0) {
    std::vector<uint32_t> out;
    for (uint32_t a : owners) {
      uint32_t v = 0;
      std::string why;
      int32_t number = out.size() + 1 == owners.size() ? last_number : 0;
      EXPECT_EQ(0, f->add_version(a, cvob(), elem, &v, &why, number)) << why;
      out.push_back(v);
    }
    return out;
  }
  std::string version_name(uint32_t ver) const {
    return SUM_Version(SUM_Vob(cvob()), ver).any_name();
  }
  SUM_Activity act(uint32_t id) const { return SUM_Activity(pvob, id); }
  SUM_ActivityList acts(const std::vector<uint32_t>& ids) const {
    SUM_ActivityList l;
    for (uint32_t id : ids) l.append(act(id));
    return l;
  }
  static std::vector<std::string> names(const SUM_ActivityList& l) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < l.length(); i++) out.push_back(l[i].any_name());
    std::sort(out.begin(), out.end());
    return out;
  }
  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  }
  SUM_VirtualBaseline ca_vbl(const SUM_VirtualConfig& cfg) const {
    SUM_VirtualBaseline v;
    EXPECT_EQ(0, cfg.virtual_baseline(SUM_Component(pvob, f->component("ca").dbid), v));
    return v;
  }
  // Names of the baselines on the timeline, in order ("" for arcs).
  std::vector<std::string> entry_names(uint32_t timeline) const {
    SUM_Timeline tl(pvob, timeline, GetParam() == MethodScheme::first_class ? 40 : 28);
    SUM_TimelineEntryList entries;
    EXPECT_EQ(0, tl.entries(entries));
    std::vector<std::string> out;
    for (unsigned i = 0; i < entries.length(); i++) {
      SUM_Baseline b;
      if (entries[i].kind() == SUM_TimelineEntry::BASELINE && entries[i].baseline(b) == 0)
        out.push_back(b.any_name());
      else
        out.push_back("");
    }
    return out;
  }
  // A deliver activity of the stream that brought the baseline in.
  uint32_t deliver(uint32_t stream, const std::string& name, const std::string& baseline) {
    uint32_t a = activity(stream, name);
    EXPECT_EQ(0, f->set_record(a, "WKF_INTEGRATION_ACTIVITY", "ver=1\nstate=0\n"));
    EXPECT_EQ(0, f->set_record(a, "WKF_DELIVER",
                               "<deliver><CONTRIB_BLS>baseline:" + baseline + "@/vobs/" + f->tag +
                                   "_pvob</CONTRIB_BLS></deliver>"));
    return a;
  }
};

// The version rules on one element of ca; owners name the activity of each
// version in order (a, b, c), removed the versions taken out afterwards.
TEST_P(ActsClosure, VersionsCloseTheChosenSet) {
  struct Case {
    const char* name;
    std::vector<char> owners;
    std::vector<char> chosen;
    std::vector<int> removed;  // version numbers
    std::vector<char> added;
    std::vector<int> missing;  // version numbers named as missing
    char baselined = 0;        // recorded in the stream's latest baseline
    int32_t last_number = 0;   // of the last version, when given at checkin
  } cases[] = {
      {"lowgap", {'b', 'a'}, {'a'}, {}, {'b'}, {1}},
      {"contig", {'a', 'a', 'a', 'c', 'c', 'b'}, {'a', 'b'}, {}, {'c'}, {4, 5}},
      {"removed", {'a', 'a', 'c', 'b'}, {'a', 'b'}, {3}, {}, {}},
      {"whole", {'a', 'b'}, {'a', 'b'}, {}, {}, {}},
      {"inbl", {'b', 'a'}, {'a'}, {}, {}, {}, 'b'},
      {"wide", {'a', 'c', 'b'}, {'a', 'b'}, {}, {'c'}, {2}, 0, 100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p =
        std::string("v") + (GetParam() == MethodScheme::older ? "o" : "f") + "_" + c.name;
    uint32_t tl = 0;
    uint32_t s = stream(p, &tl);
    std::map<char, uint32_t> ids;
    for (char o : c.owners)
      if (!ids.count(o)) ids[o] = activity(s, p + "_" + o);
    uint32_t e = element(p + "_elem");
    std::vector<uint32_t> owners;
    for (char o : c.owners) owners.push_back(ids[o]);
    std::vector<uint32_t> vers = versions(e, owners, c.last_number);
    if (c.baselined) {
      unsigned n = 0;
      ASSERT_EQ(0, act(ids[c.baselined]).current_mod_count(n));
      bl->add_baseline_cset(tl, (p + "_BL").c_str(), {{ids[c.baselined], n}});
      ASSERT_TRUE(bl->ok()) << bl->error();
    }
    for (int r : c.removed) {
      vob_event_info_t ev{};
      uint32_t gone = vers[static_cast<size_t>(r - 1)];
      ASSERT_EQ(0, vob_elem_delete_vers(cvob(), e, &gone, 1, &ev));
    }
    std::vector<uint32_t> chosen;
    for (char o : c.chosen) chosen.push_back(ids[o]);
    SUM_ActivityList added;
    SUM_VirtualConfig cfg;
    PrintCapture cap;
    ASSERT_EQ(0, SUM_VirtualConfig::construct_from_acts(SUM_Stream(pvob, s), acts(chosen), 1, added,
                                                        cfg));
    std::vector<std::string> want;
    for (char o : c.added) want.push_back(p + "_" + o);
    EXPECT_EQ(want, names(added));
    const std::string errors = cap.all(IMSG_ERROR);
    EXPECT_EQ(static_cast<int>(want.size()), count(errors, "must be added to activity list.\n"))
        << errors;
    EXPECT_EQ(static_cast<int>(c.missing.size()), count(errors, "is missing from the required"))
        << errors;
    for (int m : c.missing) {
      const std::string line = "Version \"" + version_name(vers[static_cast<size_t>(m - 1)]) +
                               "\" from the activity \"" + want[0] + "\" is missing";
      EXPECT_NE(std::string::npos, errors.find(line)) << line << "\n" << errors;
    }
    // The configuration holds exactly the set (and what a baseline had).
    SUM_ActivityList held;
    ASSERT_EQ(0, ca_vbl(cfg).change_sets(held));
    std::vector<std::string> set = want;
    for (char o : c.chosen) set.push_back(p + "_" + o);
    if (c.baselined && std::find(c.chosen.begin(), c.chosen.end(), c.baselined) == c.chosen.end())
      set.push_back(p + "_" + c.baselined);
    std::sort(set.begin(), set.end());
    EXPECT_EQ(set, names(held));
  }
}

// The fixture makes its two component repositories alike, so cb's e1 has
// the dbid of ca's d2 and so has its branch: versions numbered alike on the
// two branches, and one activity's parts in the two components, stay apart.
// The chosen a's gap on d2 brings c in, whose gap on e1 then brings y in
// (its version placed by the first round's low-gap rule, after c's version
// of d2 numbered alike).
TEST_P(ActsClosure, LikeNumberedBranchesOfTwoRepositoriesStayApart) {
  const auto& ca = f->component("ca");
  const auto& cb = f->component("cb");
  const uint32_t d2 = f->activity("act_two").versions[0].elem;
  const uint32_t e1 = f->activity("act_one").versions[2].elem;
  uint32_t br1 = 0, br2 = 0;
  ASSERT_EQ(0, vob_elem_get_main_branch(ca.root_vob, d2, &br1));
  ASSERT_EQ(0, vob_elem_get_main_branch(cb.root_vob, e1, &br2));
  ASSERT_EQ(d2, e1);
  ASSERT_EQ(br1, br2);
  const std::string p = std::string("twin") + (GetParam() == MethodScheme::older ? "o" : "f");
  uint32_t s = stream(p);
  bl->make_timeline(s, cb.dbid, nullptr, cb.initial);
  ASSERT_TRUE(bl->ok()) << bl->error();
  std::map<char, uint32_t> ids;
  for (char o : {'a', 'c', 'y'}) ids[o] = activity(s, p + "_" + o);
  // d2 gets versions of a, c, a and e1 of c, y, c, checked in by turns.
  std::vector<uint32_t> in_ca, in_cb;
  for (auto [o1, o2] : {std::pair{'a', 'c'}, {'c', 'y'}, {'a', 'c'}}) {
    uint32_t v1 = 0, v2 = 0;
    std::string why;
    ASSERT_EQ(0, f->add_version(ids[o1], ca.root_vob, d2, &v1, &why)) << why;
    ASSERT_EQ(0, f->add_version(ids[o2], cb.root_vob, e1, &v2, &why)) << why;
    int32_t n1 = 0, n2 = 0;
    ASSERT_EQ(0, vob_ver_get_ver_num(ca.root_vob, v1, &n1));
    ASSERT_EQ(0, vob_ver_get_ver_num(cb.root_vob, v2, &n2));
    ASSERT_EQ(n1, n2);
    in_ca.push_back(v1);
    in_cb.push_back(v2);
  }
  SUM_ActivityList added;
  SUM_VirtualConfig cfg;
  PrintCapture cap;
  ASSERT_EQ(0, SUM_VirtualConfig::construct_from_acts(SUM_Stream(pvob, s), acts({ids['a']}), 1,
                                                      added, cfg));
  EXPECT_EQ((std::vector<std::string>{p + "_c", p + "_y"}), names(added));
  const std::string errors = cap.all(IMSG_ERROR);
  EXPECT_EQ(2, count(errors, "must be added to activity list.\n")) << errors;
  EXPECT_EQ(2, count(errors, "is missing from the required")) << errors;
  for (auto [vob, ver, owner] :
       {std::tuple{ca.root_vob, in_ca[1], 'c'}, {cb.root_vob, in_cb[1], 'y'}}) {
    const std::string line = std::string("Version \"") + SUM_Version(SUM_Vob(vob), ver).any_name() +
                             "\" from the activity \"" + p + "_" + owner + "\" is missing";
    EXPECT_NE(std::string::npos, errors.find(line)) << line << "\n" << errors;
  }
}

// A gap between the chosen activity's versions holds a version of another
// stream's activity: the closure takes it in and is refused, as the set may
// hold only the stream's own activities; whole rounds refuse it alike.
TEST_P(ActsClosure, AGapOwnedInAnotherStreamRefusesTheSet) {
  const std::string p = GetParam() == MethodScheme::older ? "oso" : "osf";
  uint32_t s = stream(p), other = stream(p + "_other");
  uint32_t a = activity(s, p + "_a"), b = activity(other, p + "_b"), c = activity(s, p + "_c");
  versions(element(p + "_elem"), {a, b, a, c});
  for (int full : {1, 0}) {
    SCOPED_TRACE(full ? "whole rounds" : "rounds comparing what they add");
    sum_acts_closure_full_rounds(full);
    SUM_ActivityList added;
    SUM_VirtualConfig cfg;
    PrintCapture cap;
    const int st =
        SUM_VirtualConfig::construct_from_acts(SUM_Stream(pvob, s), acts({a}), 1, added, cfg);
    sum_acts_closure_full_rounds(0);
    EXPECT_NE(0, st);
    const std::string errors = cap.all(IMSG_ERROR);
    EXPECT_EQ(1, count(errors, "Activity \"" + p + "_b\" must be added")) << errors;
    EXPECT_EQ(1, count(errors, "same stream")) << errors;
  }
}

// The callbacks: one search per round of the closure, the added activities
// per round; a stop through either ends the construction with status 0 and
// nothing added.
TEST_P(ActsClosure, CallbacksReportEachRoundAndMayStopIt) {
  const std::string p = GetParam() == MethodScheme::older ? "cbo" : "cbf";
  uint32_t s = stream(p);
  uint32_t a = activity(s, p + "_a"), b = activity(s, p + "_b");
  versions(element(p + "_elem"), {b, a});
  const std::string search = "Searching for dependent activities.\n";
  struct Case {
    std::string stop_progress;
    int stop_list;
    int cancelled;
    std::vector<std::string> added;
  } cases[] = {
      {"", -1, 0, {p + "_b"}},
      {"", 0, 1, {}},
      {search, -1, 1, {}},
      {"Preparing component 1 of 1.\n", -1, 1, {}},
  };
  for (const Case& c : cases) {
    Calls calls;
    calls.stop_progress = c.stop_progress;
    calls.stop_list = c.stop_list;
    SUM_ActivityList added;
    SUM_VirtualConfig cfg;
    int cancelled = -1;
    PrintCapture quiet;
    ASSERT_EQ(0, SUM_VirtualConfig::construct_from_acts(
                     SUM_Stream(pvob, s), acts({a}), 1, SUM_ProgressCB(Calls::on_progress, &calls),
                     SUM_ActivityListCB(Calls::on_list, &calls), added, cfg, cancelled));
    EXPECT_EQ(c.cancelled, cancelled);
    EXPECT_EQ(c.added, names(added));
    if (c.cancelled) continue;
    // Round one takes b in, round two finds nothing more.
    EXPECT_EQ(2, std::count(calls.progress.begin(), calls.progress.end(), search));
    EXPECT_EQ((std::vector<std::vector<std::string>>{{p + "_b"}}), calls.lists);
  }
}

// Deliveries on the timeline: choosing the later deliver takes the earlier
// one in (its baseline shares history with the chosen one's), and the new
// baseline goes behind both arcs; the revert switch turns the rule off.
TEST_P(ActsClosure, LaterDeliversBringTheEarlierOnesAlong) {
  const std::string p = GetParam() == MethodScheme::older ? "tgo" : "tgf";
  const auto& ca = f->component("ca");
  for (int revert : {0, 1}) {
    const std::string q = p + std::to_string(revert);
    uint32_t tl = 0;
    uint32_t s = stream(q, &tl);
    uint32_t dev = bl->make_stream((q + "_dev").c_str());
    uint32_t dtl = bl->make_timeline(dev, ca.dbid, nullptr, ca.initial);
    uint32_t d1 = bl->add_baseline(dtl, (q + "_DEV1").c_str());
    uint32_t d2 = bl->add_baseline(dtl, (q + "_DEV2").c_str());
    bl->add_integration_arc(tl, nullptr, d1);
    bl->add_integration_arc(tl, nullptr, d2);
    ASSERT_TRUE(bl->ok()) << bl->error();
    uint32_t del1 = deliver(s, q + "_del1", q + "_DEV1");
    uint32_t del2 = deliver(s, q + "_del2", q + "_DEV2");
    versions(element(q + "_e1"), {del1});
    versions(element(q + "_e2"), {del2});
    if (revert) setenv("TVANE_REVERT_ACT_CLOSURE", "TRUE", 1);
    SUM_ActivityList added;
    SUM_VirtualConfig cfg;
    PrintCapture cap;
    int st =
        SUM_VirtualConfig::construct_from_acts(SUM_Stream(pvob, s), acts({del2}), 1, added, cfg);
    unsetenv("TVANE_REVERT_ACT_CLOSURE");
    ASSERT_EQ(0, st);
    const std::string order = "to preserve baseline order in stream.\n";
    if (revert) {
      EXPECT_TRUE(names(added).empty());
      EXPECT_EQ(std::string::npos, cap.all(IMSG_ERROR).find(order));
      EXPECT_EQ(-1, ca_vbl(cfg).tl_index());
    } else {
      EXPECT_EQ((std::vector<std::string>{q + "_del1"}), names(added));
      EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR)
                                       .find("Activity \"" + q +
                                             "_del1\" must be added to activity "
                                             "list " +
                                             order))
          << cap.all(IMSG_ERROR);
      EXPECT_EQ(3, ca_vbl(cfg).tl_index());
    }
  }
}

// A baseline of chosen activities records them and what they need, not the
// stream's other work, and goes before a delivery the set does not hold.
TEST_P(ActsClosure, BaselinesRecordOnlyTheClosedSet) {
  const std::string p = GetParam() == MethodScheme::older ? "rzo" : "rzf";
  const auto& ca = f->component("ca");
  uint32_t tl = 0;
  uint32_t s = stream(p, &tl);
  uint32_t a = activity(s, p + "_a"), b = activity(s, p + "_b"), other = activity(s, p + "_other");
  bl->add_baseline_cset(tl, (p + "_BL1").c_str(), {});
  uint32_t dev = bl->make_stream((p + "_dev").c_str());
  uint32_t dtl = bl->make_timeline(dev, ca.dbid, nullptr, ca.initial);
  bl->add_integration_arc(tl, nullptr, bl->add_baseline(dtl, (p + "_DEV1").c_str()));
  ASSERT_TRUE(bl->ok()) << bl->error();
  uint32_t del = deliver(s, p + "_del", p + "_DEV1");
  versions(element(p + "_e1"), {b, a});
  versions(element(p + "_e2"), {other, del});
  SUM_ActivityList added;
  SUM_VirtualConfig cfg;
  PrintCapture cap;
  ASSERT_EQ(0,
            SUM_VirtualConfig::construct_from_acts(SUM_Stream(pvob, s), acts({a}), 1, added, cfg));
  EXPECT_EQ((std::vector<std::string>{p + "_b"}), names(added));
  EXPECT_EQ(2, ca_vbl(cfg).tl_index());
  SUM_BaselineList made;
  int incomplete = 0;
  ASSERT_EQ(0, cfg.realize(p.c_str(), 0, 0, "", "chosen", MakeBaselinesCb(), made, incomplete));
  EXPECT_EQ(0, incomplete);
  ASSERT_EQ(1u, made.length());
  SUM_ActivityList recorded;
  ASSERT_EQ(0, made[0].change_sets(recorded));
  EXPECT_EQ((std::vector<std::string>{p + "_a", p + "_b"}), names(recorded));
  EXPECT_EQ((std::vector<std::string>{"", p + "_BL1", made[0].any_name(), ""}), entry_names(tl));
}

// A deliver of chosen activities: an activity of an earlier baseline of the
// source that the target lacks comes along and is named; a choice that
// changes nothing delivers nothing.
TEST_P(ActsClosure, DeliversBringTheSourcesEarlierBaselinesAlong) {
  const std::string p = GetParam() == MethodScheme::older ? "dlo" : "dlf";
  const auto& ca = f->component("ca");
  uint32_t tl = 0;
  uint32_t src = stream(p, &tl), dst = stream(p + "_target");
  uint32_t a = activity(src, p + "_a"), b = activity(src, p + "_b"),
           idle = activity(src, p + "_idle");
  versions(element(p + "_e1"), {b});
  unsigned b_count = 0;
  ASSERT_EQ(0, act(b).current_mod_count(b_count));
  bl->add_baseline_cset(tl, (p + "_BL1").c_str(), {{b, b_count}});
  ASSERT_TRUE(bl->ok()) << bl->error();
  versions(element(p + "_e2"), {a});
  SUM_BaselineVRList target_refs;
  target_refs.append(SUM_BaselineVR(SUM_Baseline(pvob, ca.initial)));
  struct Case {
    uint32_t chosen;
    std::vector<std::string> added, delivered;
  } cases[] = {
      {idle, {}, {}},
      {a, {p + "_b"}, {p + "_a", p + "_b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(act(c.chosen).any_name());
    SUM_VirtualConfig cfg;
    SUM_ActivityList added;
    SUM_BaselineVRList refs;
    refs.append(SUM_BaselineVR(SUM_Baseline(pvob, ca.initial)));  // replaced
    BaselineDiffList diffs;
    int cancelled = -1;
    PrintCapture cap;
    ASSERT_EQ(0, SUM_VirtualConfig::construct_deliver_acts(
                     SUM_Stream(pvob, src), SUM_Stream(pvob, dst), acts({c.chosen}), target_refs, 0,
                     SUM_ProgressCB(), SUM_ActivityListCB(), cfg, added, refs, diffs, cancelled));
    EXPECT_EQ(0, cancelled);
    EXPECT_EQ(c.added, names(added));
    SUM_ActivityList delivered;
    for (unsigned i = 0; i < diffs.length(); i++) delivered.append(diffs[i].change_set());
    EXPECT_EQ(c.delivered, names(delivered));
    EXPECT_EQ(c.delivered.empty() ? 0u : 1u, refs.length());
    const std::string said = "Activity \"" + p + "_b\" must be added to activity list because";
    EXPECT_EQ(c.added.empty() ? 0 : 1, count(cap.all(IMSG_ERROR), said)) << cap.all(IMSG_ERROR);
  }
}

// Rounds that compare only what they add answer as rounds that compare the
// whole set again: the same activities in the same order, the same messages
// and callbacks, the same change sets and counts in the configuration.
// Random histories over ca and cb, with a baseline part-way (activities
// with changes after it) and, in the last, a removed version.
TEST_P(ActsClosure, RoundsComparingWhatTheyAddAnswerAsWholeRounds) {
  const auto& ca = f->component("ca");
  const auto& cb = f->component("cb");
  struct Answer {
    int st = 0, cancelled = 0;
    std::vector<std::string> added, printed;
    std::vector<std::vector<std::string>> lists;
    std::vector<std::string> held;  // "component: activity count"
    bool operator==(const Answer&) const = default;
  };
  std::mt19937 rng(GetParam() == MethodScheme::older ? 65 : 56);
  auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
  int nontrivial = 0;
  for (int h = 0; h < 3; h++) {
    const std::string p =
        std::string("r") + (GetParam() == MethodScheme::older ? "o" : "f") + std::to_string(h);
    uint32_t tl = 0;
    uint32_t s = stream(p, &tl);
    bl->make_timeline(s, cb.dbid, nullptr, cb.initial);
    ASSERT_TRUE(bl->ok()) << bl->error();
    std::vector<uint32_t> ids;
    for (int a = 0; a < 14; a++) ids.push_back(activity(s, p + "_a" + std::to_string(a)));
    struct Elem {
      vob_vob_h_t_struct* vob;
      uint32_t id;
      std::vector<uint32_t> vers;
    };
    std::vector<Elem> elems;
    std::vector<std::pair<uint32_t, size_t>> made;  // each version's activity and element
    for (int e = 0; e < 5; e++) {
      const bool in_cb = e >= 3;
      vob_vob_h_t_struct* v = in_cb ? cb.root_vob : ca.root_vob;
      uint32_t root = in_cb ? cb.root : ca.root, id = 0;
      std::string why;
      ASSERT_EQ(0, f->add_element(v, root, (p + "_e" + std::to_string(e)).c_str(), root, &id, &why))
          << why;
      elems.push_back({v, id, {}});
    }
    for (int k = 0; k < 44; k++) {
      Elem& e = elems[pick(elems.size())];
      uint32_t v = 0;
      std::string why;
      const uint32_t owner = ids[pick(ids.size())];
      ASSERT_EQ(0, f->add_version(owner, e.vob, e.id, &v, &why)) << why;
      e.vers.push_back(v);
      made.push_back({owner, static_cast<size_t>(&e - elems.data())});
      if (k == 22) {
        std::vector<std::pair<uint32_t, uint32_t>> recorded;
        for (int r = 0; r < 4; r++) {
          uint32_t a = ids[pick(ids.size())];
          unsigned n = 0;
          ASSERT_EQ(0, act(a).current_mod_count(n));
          if (n && std::none_of(recorded.begin(), recorded.end(),
                                [a](const auto& x) { return x.first == a; }))
            recorded.push_back({a, n});
        }
        bl->add_baseline_cset(tl, (p + "_BL").c_str(), recorded);
        ASSERT_TRUE(bl->ok()) << bl->error();
      }
    }
    // Versions moved to another activity's change set after the baseline:
    // a closure meets them in the gaps it fills, and must name their new
    // owners.
    for (int m = 0; m < 3; m++) {
      const size_t k = 23 + pick(made.size() - 23);
      const uint32_t from = made[k].first, to = ids[pick(ids.size())];
      Elem& e = elems[made[k].second];
      const uint32_t v = e.vers[static_cast<size_t>(
          std::count_if(made.begin(), made.begin() + static_cast<long>(k),
                        [&](const auto& x) { return x.second == made[k].second; }))];
      if (from == to) continue;
      vob_event_info_t ev{};
      const bool older = GetParam() == MethodScheme::older;
      ASSERT_EQ(0, older ? vob_act_cset_rm_ver(f->pvob, from, e.vob, v, 0, nullptr, &ev)
                         : vob_wkf_activity_cset_rm_ver(f->pvob, from, e.vob, v, 0, nullptr, &ev));
      ASSERT_EQ(0, older ? vob_act_cset_add_ver(f->pvob, to, e.vob, v, 0, nullptr, &ev)
                         : vob_wkf_activity_cset_add_ver(f->pvob, to, e.vob, v, 0, nullptr, &ev));
      made[k].first = to;
    }
    // The last history loses a version from a change set: a closure that
    // reaches its activity fails, and fails alike both ways.
    Elem& cut = elems[pick(3)];
    if (h == 2 && cut.vers.size() > 2) {
      vob_event_info_t ev{};
      uint32_t gone = cut.vers[cut.vers.size() / 2];
      ASSERT_EQ(0, vob_elem_delete_vers(cut.vob, cut.id, &gone, 1, &ev));
    }
    for (int c = 0; c < 3; c++) {
      std::vector<uint32_t> chosen;
      for (size_t n = 1 + pick(3); chosen.size() < n;) {
        uint32_t a = ids[pick(ids.size())];
        if (std::find(chosen.begin(), chosen.end(), a) == chosen.end()) chosen.push_back(a);
      }
      auto run = [&](int full) {
        Answer out;
        sum_acts_closure_full_rounds(full);
        Calls calls;
        SUM_ActivityList added;
        SUM_VirtualConfig cfg;
        {
          PrintCapture cap;
          out.st = SUM_VirtualConfig::construct_from_acts(
              SUM_Stream(pvob, s), acts(chosen), 0, SUM_ProgressCB(Calls::on_progress, &calls),
              SUM_ActivityListCB(Calls::on_list, &calls), added, cfg, out.cancelled);
          for (const auto& l : cap.lines) out.printed.push_back(std::to_string(l.kind) + l.text);
        }
        sum_acts_closure_full_rounds(0);
        for (unsigned i = 0; i < added.length(); i++) out.added.push_back(added[i].any_name());
        out.lists = calls.lists;
        for (const auto* comp : {&ca, &cb}) {
          SUM_VirtualBaseline v;
          SUM_ActivityList held;
          if (cfg.virtual_baseline(SUM_Component(pvob, comp->dbid), v) || v.change_sets(held)) {
            out.held.push_back(comp->name + ": unreadable");
            continue;
          }
          for (unsigned i = 0; i < held.length(); i++) {
            unsigned n = 0;
            held[i].mod_count(n);
            out.held.push_back(comp->name + ": " + held[i].any_name() + " " + std::to_string(n));
          }
        }
        return out;
      };
      const Answer whole = run(1), added = run(0);
      SCOPED_TRACE(p + " choice " + std::to_string(c));
      if (h < 2) {
        EXPECT_EQ(0, whole.st);
      }
      EXPECT_TRUE(whole == added) << "whole rounds added " << whole.added.size() << ", printed "
                                  << whole.printed.size() << "; incremental added "
                                  << added.added.size() << ", printed " << added.printed.size();
      EXPECT_EQ(whole.added, added.added);
      EXPECT_EQ(whole.printed, added.printed);
      if (whole.added.size() > 1) nontrivial++;
    }
  }
  // The histories made the closure work: several rounds took activities in.
  EXPECT_GT(nontrivial, 2);
}

// An entry of a change set that reaches no version (the version deleted
// and its entry left, between two readable ones): the present
// configuration leaves it out and a walk over that change set says it
// cannot read it, the same with rounds
// comparing what they add as with whole rounds; a choice that needs no
// walk of it closes alike.
TEST_P(ActsClosure, AnEntryReachingNoVersionAnswersAsWholeRounds) {
  const std::string p = GetParam() == MethodScheme::older ? "nro" : "nrf";
  uint32_t s = stream(p);
  uint32_t a = activity(s, p + "_a"), b = activity(s, p + "_b"), c = activity(s, p + "_c"),
           d = activity(s, p + "_d");
  versions(element(p + "_e1"), {a, b, a});
  const uint32_t e2 = element(p + "_e2");
  std::vector<uint32_t> gone = versions(e2, {b, c, b});
  versions(element(p + "_e3"), {d});
  vob_event_info_t ev{};
  ASSERT_EQ(0, vob_elem_delete_vers(cvob(), e2, &gone[0], 1, &ev));
  int refused = 0;
  for (const auto& chosen : std::vector<std::vector<uint32_t>>{{a}, {c}, {d}}) {
    std::vector<std::string> printed[2];
    int st[2] = {};
    std::vector<std::string> added[2];
    for (int full : {1, 0}) {
      sum_acts_closure_full_rounds(full);
      SUM_ActivityList got;
      SUM_VirtualConfig cfg;
      {
        PrintCapture cap;
        st[full] =
            SUM_VirtualConfig::construct_from_acts(SUM_Stream(pvob, s), acts(chosen), 0, got, cfg);
        for (const auto& l : cap.lines) printed[full].push_back(std::to_string(l.kind) + l.text);
      }
      sum_acts_closure_full_rounds(0);
      added[full] = names(got);
    }
    SCOPED_TRACE(act(chosen[0]).any_name());
    EXPECT_EQ(st[1], st[0]);
    EXPECT_EQ(printed[1], printed[0]);
    EXPECT_EQ(added[1], added[0]);
    if (st[1]) refused++;
  }
  // The choices that take b in meet its unreadable entry.
  EXPECT_GE(refused, 1);
}

// The stream's other activities hold integration records of every kind:
// none, an empty one, an unreadable one.  Records read ahead in batches
// answer as each activity asked alone: the unreadable one fails the
// closure with its message, and without it the set closes alike.
TEST_P(ActsClosure, IntegrationRecordsReadAheadAnswerAsEachAskedAlone) {
  const std::string p = GetParam() == MethodScheme::older ? "iro" : "irf";
  for (int bad : {0, 1}) {
    const std::string q = p + std::to_string(bad);
    const uint32_t s = stream(q);
    const uint32_t a = activity(s, q + "_a"), b = activity(s, q + "_b"), c = activity(s, q + "_c"),
                   d = activity(s, q + "_d");
    versions(element(q + "_e1"), {b, c, a});
    versions(element(q + "_e2"), {d, a});
    vob_event_info_t ev{};
    ASSERT_EQ(0, vob_obj_set_process_var(pvob.handle(), c, "WKF_INTEGRATION_ACTIVITY", "", &ev));
    if (bad) {
      ASSERT_EQ(
          0, vob_obj_set_process_var(pvob.handle(), d, "WKF_INTEGRATION_ACTIVITY", "state", &ev));
    }
    int st[2] = {};
    std::vector<std::string> printed[2], added[2];
    for (int full : {1, 0}) {
      sum_acts_closure_full_rounds(full);
      SUM_ActivityList got;
      SUM_VirtualConfig cfg;
      {
        PrintCapture cap;
        st[full] =
            SUM_VirtualConfig::construct_from_acts(SUM_Stream(pvob, s), acts({a}), 0, got, cfg);
        for (const auto& l : cap.lines) printed[full].push_back(std::to_string(l.kind) + l.text);
      }
      sum_acts_closure_full_rounds(0);
      added[full] = names(got);
    }
    SCOPED_TRACE(q);
    EXPECT_EQ(st[1], st[0]);
    EXPECT_EQ(printed[1], printed[0]);
    EXPECT_EQ(added[1], added[0]);
    if (bad) {
      EXPECT_NE(0, st[0]);
    } else {
      EXPECT_EQ(0, st[0]);
      EXPECT_EQ((std::vector<std::string>{q + "_b", q + "_c", q + "_d"}), added[0]);
    }
  }
}

TEST_P(ActsClosure, ANullStreamIsAnInternalError) {
  SUM_ActivityList added;
  SUM_VirtualConfig cfg;
  EXPECT_EQ(1072, SUM_VirtualConfig::construct_from_acts(SUM_Stream(), SUM_ActivityList(), 1, added,
                                                         cfg));
}

// A chain of activities, each making versions of two neighbouring
// elements, closed from late in the chain: the closure takes the earlier
// activities in over many rounds, the branches met in a changing order.
// Rounds comparing what they add print the same messages in the same
// order, and take in and call back the same, as whole rounds.
// Chains of activities over few elements, activity i making versions of
// elements i and i + 1 (mod their number): one chosen near the end takes
// many rounds; all of the first 280 chosen but one, which only a record
// past the first block of the rounds' records (256) shows to be needed.
TEST_P(ActsClosure, AChainOfManyRoundsPrintsAsWholeRounds) {
  struct Case {
    const char* name;
    int acts, elems;
    std::vector<int> chosen;  // indices of the chosen activities
    size_t added;
    size_t min_lists;  // rounds that took activities in, at least
  };
  std::vector<int> all_but_one;
  for (int i = 0; i < 280; i++)
    if (i != 270) all_but_one.push_back(i);
  const Case cases[] = {{"ch", 60, 16, {57}, 57, 6}, {"wide", 300, 16, all_but_one, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = std::string(c.name) + (GetParam() == MethodScheme::older ? "o" : "f");
    const uint32_t s = stream(p);
    std::vector<uint32_t> ids;
    for (int i = 0; i < c.acts; i++) ids.push_back(activity(s, p + "_a" + std::to_string(i)));
    for (int e = 0; e < c.elems; e++) {
      std::vector<uint32_t> owners;
      for (int i = 0; i < c.acts; i++)
        if (i % c.elems == e || (i + 1) % c.elems == e)
          owners.push_back(ids[static_cast<size_t>(i)]);
      versions(element(p + "_e" + std::to_string(e)), owners);
    }
    std::vector<uint32_t> chosen;
    for (int i : c.chosen) chosen.push_back(ids[static_cast<size_t>(i)]);
    struct Answer {
      int st = 0;
      std::vector<std::string> printed, added;
      std::vector<std::vector<std::string>> lists;
      std::vector<unsigned> dbids;
    } got[2];
    for (int full : {1, 0}) {
      sum_acts_closure_full_rounds(full);
      Calls calls;
      SUM_ActivityList added;
      SUM_VirtualConfig cfg;
      int cancelled = 0;
      {
        PrintCapture cap;
        got[full].st = SUM_VirtualConfig::construct_from_acts(
            SUM_Stream(pvob, s), acts(chosen), 0, SUM_ProgressCB(Calls::on_progress, &calls),
            SUM_ActivityListCB(Calls::on_list, &calls), added, cfg, cancelled);
        for (const auto& l : cap.lines)
          got[full].printed.push_back(std::to_string(l.kind) + l.text);
      }
      sum_acts_closure_full_rounds(0);
      for (unsigned i = 0; i < added.length(); i++) {
        got[full].added.push_back(added[i].any_name());
        got[full].dbids.push_back(added[i].dbid());
      }
      got[full].lists = calls.lists;
    }
    EXPECT_EQ(0, got[1].st);
    EXPECT_EQ(got[1].st, got[0].st);
    EXPECT_EQ(got[1].printed, got[0].printed);
    EXPECT_EQ(got[1].added, got[0].added);
    EXPECT_EQ(got[1].lists, got[0].lists);
    EXPECT_EQ(c.added, got[0].added.size());
    EXPECT_GE(got[0].lists.size(), c.min_lists) << "rounds that took activities in";
    // The closed set is listed by dbid, whatever order the rounds took it in.
    EXPECT_TRUE(std::is_sorted(got[0].dbids.begin(), got[0].dbids.end()));
    EXPECT_EQ(got[0].added.size(), got[0].dbids.size());
  }
}

// One change set of thousands of versions read among short ones (more rows
// than the read scope keeps in one block of its room): the closure answers
// as whole rounds, which read each activity alone.
TEST_P(ActsClosure, ALongChangeSetAmongShortOnesAnswersAsWholeRounds) {
  const std::string p = GetParam() == MethodScheme::older ? "lco" : "lcf";
  const uint32_t s = stream(p);
  const uint32_t first = activity(s, p + "_first"), big = activity(s, p + "_big"),
                 last = activity(s, p + "_last");
  std::vector<uint32_t> owners = {first};
  owners.insert(owners.end(), 300, big);
  owners.push_back(last);
  versions(element(p + "_e"), owners);
  struct Answer {
    int st = 0;
    std::vector<std::string> printed, added;
  } got[2];
  for (int full : {1, 0}) {
    sum_acts_closure_full_rounds(full);
    SUM_ActivityList added;
    SUM_VirtualConfig cfg;
    {
      PrintCapture cap;
      got[full].st =
          SUM_VirtualConfig::construct_from_acts(SUM_Stream(pvob, s), acts({last}), 0, added, cfg);
      for (const auto& l : cap.lines) got[full].printed.push_back(std::to_string(l.kind) + l.text);
    }
    sum_acts_closure_full_rounds(0);
    got[full].added = names(added);
  }
  EXPECT_EQ(0, got[1].st);
  EXPECT_EQ(got[1].st, got[0].st);
  EXPECT_EQ(got[1].printed, got[0].printed);
  EXPECT_EQ(got[1].added, got[0].added);
  EXPECT_EQ((std::vector<std::string>{p + "_big", p + "_first"}), got[0].added);
}

INSTANTIATE_TEST_SUITE_P(BothSchemes, ActsClosure,
                         ::testing::Values(MethodScheme::first_class, MethodScheme::older),
                         [](const auto& i) {
                           return i.param == MethodScheme::first_class ? "FirstClass" : "Older";
                         });

}  // namespace

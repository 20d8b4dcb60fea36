// Making and labeling baselines on the method fixture's history, one world
// per storage scheme for the whole program:
//
//   ca (root of cvob1) in proj_int: [fdn ca_INITIAL, INT_1 {act_one:2},
//                                    deliver DEV_1, INT_2 {act_one:2, act_two:1}]
//   act_one: d1 /main/1, d1 /main/2, e1 /main/1; act_two: d2 /main/1, loose
//   /main/1, d1 checked out.
//
// The tests run in order and build on each other: labeling first, then
// making, importing and cloning (which moves entries of the timeline).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "sum/sum_activity.h"
#include "sum/sum_baseline.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_component.h"
#include "sum/sum_plevel.h"
#include "sum/sum_stream.h"
#include "sum/sum_vermap.h"
#include "sum/sum_version.h"
#include "sum/sum_virtual_baseline.h"
#include "sum_capture.h"
#include "testing/method_bl_fixture.h"
#include "testing/method_fixture.h"
#include "testing/support.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf_bl.h"

namespace {

using tv_testing::MethodFixture;
using tv_testing::MethodScheme;

// The protected making and labeling operations, for the tests.
struct Maker : SUM_Baseline {
  Maker(const SUM_Baseline& b) : SUM_Baseline(b) {}
  using SUM_Baseline::create;
  using SUM_Baseline::create_and_reorder;
  using SUM_Baseline::upgrade_to_full;
  using SUM_Baseline::upgrade_to_incremental;
};

struct Event {
  std::string baseline;
  int pass, status, percent;
  bool operator==(const Event& o) const {
    return baseline == o.baseline && pass == o.pass && status == o.status && percent == o.percent;
  }
};
std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << "{" << e.baseline << " " << e.pass << " " << e.status << " " << e.percent << "}";
}

// Records the events; answers stop_on's status with 1.
struct Recorder {
  std::vector<Event> events;
  int stop_on = -1;
  static void fn(LabelBaselinesCb& cb, int& answer) {
    auto* r = static_cast<Recorder*>(cb.data());
    r->events.push_back(
        {cb.baseline()->any_name(), cb.pass(), static_cast<int>(cb.status()), cb.percent()});
    answer = cb.status() == r->stop_on ? 1 : 0;
  }
  LabelBaselinesCb holder() { return LabelBaselinesCb(fn, this); }
};

class BaselineMake : public ::testing::TestWithParam<MethodScheme> {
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

  void SetUp() override {
    ASSERT_TRUE(lockmgr->started());
    if (!worlds.count(GetParam())) {
      bool older = GetParam() == MethodScheme::older;
      std::string why;
      MethodFixture made;
      ASSERT_EQ(0, MethodFixture::make((home->path() / "var").string(), older ? "mko" : "mkf",
                                       GetParam(), &made, &why))
          << why;
      ASSERT_EQ(0, made.add_history(&why)) << why;
      worlds[GetParam()] = made;
    }
    f = &worlds[GetParam()];
    pvob = SUM_Vob(f->pvob);
    SUM_CacheControl flush;
  }

  SUM_Baseline bl(const char* name) const {
    uint32_t id = 0;
    EXPECT_EQ(0, vob_wkf_baseline_lookup_name(f->pvob, name, &id)) << name;
    return SUM_Baseline(pvob, id);
  }
  SUM_Component comp(const char* name) const {
    return SUM_Component(pvob, f->component(name).dbid);
  }
  // An activity with its current modification count, as a baseline records it.
  SUM_Activity act(const char* name) const {
    SUM_Activity a(pvob, f->activity(name).dbid);
    unsigned count = 0;
    EXPECT_EQ(0, a.current_mod_count(count));
    a.set_mod_count(count);
    return a;
  }
  SUM_Timeline int_timeline(const char* component) const {
    SUM_Timeline tl;
    EXPECT_EQ(0, SUM_Stream(pvob, f->stream).component_timeline(comp(component), tl));
    return tl;
  }
  const tv_testing::MethodVersion& ver(const char* activity, int i) const {
    return f->activity(activity).versions[static_cast<size_t>(i)];
  }
  SUM_Baseline::LabelingStatus status(const SUM_Baseline& b) const {
    SUM_Baseline::LabelingStatus s = SUM_Baseline::NOT_LABELED;
    EXPECT_EQ(0, b.labeling_status(s));
    return s;
  }
  // The version of the element the baseline selects (0: none).
  uint32_t selected(const SUM_Baseline& b, const tv_testing::MethodVersion& v) const {
    SUM_Version out;
    int st = b.selected_version(SUM_Element(SUM_Vob(v.vob), v.elem), out);
    return st ? 0 : out.dbid();
  }
  uint32_t map_of(const SUM_Baseline& b) const {
    SUM_VobObject map;
    EXPECT_EQ(0, b.vermap(map));
    return map.dbid();
  }
  // Names of the baselines on the timeline, in order ("" for arcs).
  std::vector<std::string> entry_names(const SUM_Timeline& tl) const {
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
};

TEST_P(BaselineMake, LabelingStopsWhenTheCallbackAsksBeforeTouchingTheBaseline) {
  SUM_BaselineList list;
  list.append(bl("INT_1"));
  Recorder r;
  r.stop_on = LabelBaselinesCb::SumOpStarting;
  int incomplete = 0;
  ASSERT_EQ(0, SUM_Baseline::upgrade_baselines(list, 1, 0, 0, "", "c", r.holder(), incomplete, 0));
  EXPECT_EQ(1, incomplete);
  EXPECT_EQ((std::vector<Event>{{"INT_1", 0, 0, 0}}), r.events);
  EXPECT_EQ(SUM_Baseline::NOT_LABELED, status(bl("INT_1")));
}

TEST_P(BaselineMake, IncrementalMapsLabelOnlyTheChangesAndLookThroughTheirBase) {
  SUM_Baseline int1 = bl("INT_1"), int2 = bl("INT_2"), cb = bl("INT_CB");
  SUM_BaselineList list;
  list.append(int1);
  list.append(cb);
  list.append(int2);
  Recorder r;
  int incomplete = 0;
  ASSERT_EQ(0, SUM_Baseline::upgrade_baselines(list, 0, 0, 0, "", "c", r.holder(), incomplete, 0));
  EXPECT_EQ(0, incomplete);
  // Only the incremental pass; percentages of three.
  EXPECT_EQ((std::vector<Event>{{"INT_1", 0, 0, 0},
                                {"INT_1", 0, 1, 0},
                                {"INT_CB", 0, 0, 33},
                                {"INT_CB", 0, 1, 33},
                                {"INT_2", 0, 0, 67},
                                {"INT_2", 0, 1, 67}}),
            r.events);
  for (const SUM_Baseline& b : {int1, cb, int2})
    EXPECT_EQ(SUM_Baseline::INCREMENTALLY_LABELED, status(b)) << b.any_name();

  // INT_1 stands on the foundation (the initial baseline): everything of
  // its change set; INT_2 only act_two's version, d1 through INT_1's map.
  EXPECT_EQ(ver("act_one", 1).ver, selected(int1, ver("act_one", 0)));
  EXPECT_EQ(ver("act_one", 1).ver, selected(int2, ver("act_one", 0)));
  EXPECT_EQ(ver("act_two", 0).ver, selected(int2, ver("act_two", 0)));
  EXPECT_EQ(0u, selected(int1, ver("act_two", 0)));
  int inc = 0;
  uint32_t base = 0;
  ASSERT_EQ(0, vob_vermap_get_info(ver("act_one", 0).vob, map_of(int2), &inc, &base));
  EXPECT_EQ(1, inc);
  EXPECT_EQ(map_of(int1), base);
  uint32_t own = 0;
  EXPECT_EQ(1002, vob_elem_get_label_ver(ver("act_one", 0).vob, ver("act_one", 0).elem,
                                         map_of(int2), &own));
  // A map others stand on cannot go.
  int ok = 1;
  ASSERT_EQ(0, vob_vermap_check_delete(ver("act_one", 0).vob, map_of(int1), &ok));
  EXPECT_EQ(0, ok);
}

TEST_P(BaselineMake, FullLabelingPromotesWithoutRepeatingTheIncrementalPass) {
  SUM_Baseline int1 = bl("INT_1"), int2 = bl("INT_2");
  SUM_BaselineList list;
  list.append(int2);
  list.append(int1);
  Recorder r;
  int incomplete = 0;
  PrintCapture cap;
  ASSERT_EQ(0, SUM_Baseline::upgrade_baselines(list, 1, 0, 0, "", "c", r.holder(), incomplete, 0));
  // Already incremental: nothing said in the first pass when going full.
  EXPECT_EQ("", cap.all(IMSG_WARNING));
  EXPECT_EQ((std::vector<Event>{
                {"INT_2", 1, 0, 0}, {"INT_2", 1, 1, 0}, {"INT_1", 1, 0, 50}, {"INT_1", 1, 1, 50}}),
            r.events);
  EXPECT_EQ(SUM_Baseline::FULLY_LABELED, status(int2));
  // The full map carries every version itself and stands on nothing.
  vob_vob_h_t_struct* cvob = ver("act_one", 0).vob;
  uint32_t own = 0;
  ASSERT_EQ(0, vob_elem_get_label_ver(cvob, ver("act_one", 0).elem, map_of(int2), &own));
  EXPECT_EQ(ver("act_one", 1).ver, own);
  int inc = 1;
  uint32_t base = 1;
  ASSERT_EQ(0, vob_vermap_get_info(cvob, map_of(int2), &inc, &base));
  EXPECT_EQ(0, inc);
  EXPECT_EQ(0u, base);
  int ok = 0;
  ASSERT_EQ(0, vob_vermap_check_delete(cvob, map_of(int1), &ok));
  EXPECT_EQ(1, ok);

  // Labeled baselines only warn, and only without to_full and quiet.
  struct Case {
    int to_full, quiet;
    const char* warning;
  } cases[] = {
      {0, 0, "Cannot change fully labeled baseline \"INT_2\" to incrementally labeled."},
      {0, 1, ""},
      {1, 0, "Baseline \"INT_2\" is already fully labeled."},
      {1, 1, ""},
  };
  for (const Case& c : cases) {
    SUM_BaselineList one;
    one.append(int2);
    Recorder quiet_r;
    PrintCapture warn;
    ASSERT_EQ(0, SUM_Baseline::upgrade_baselines(one, c.to_full, 0, c.quiet, "", "c",
                                                 quiet_r.holder(), incomplete, 0));
    EXPECT_NE(std::string::npos, warn.all(IMSG_WARNING).find(c.warning)) << warn.all(IMSG_WARNING);
    if (!*c.warning) {
      EXPECT_EQ("", warn.all(IMSG_WARNING));
    }
    EXPECT_TRUE(quiet_r.events.empty());
  }
}

TEST_P(BaselineMake, NotLabeledCannotGoFullAndUnreachablePredecessorsAreErrors) {
  // A timeline without a foundation: nothing to stand on (error 21).
  tv_testing::BlFixture fx(f->pvob, f->project);
  uint32_t s = fx.make_stream("lonely");
  uint32_t tl = fx.make_timeline(s, f->component("ca").dbid, nullptr, 0);
  uint32_t lone = fx.add_baseline(tl, "LONE");
  ASSERT_TRUE(fx.ok()) << fx.error();
  Maker m(SUM_Baseline(pvob, lone));
  {
    PrintCapture cap;
    EXPECT_EQ(1001, m.upgrade_to_full("", "c", 0));
    EXPECT_EQ("", cap.all(IMSG_ERROR));
  }
  PrintCapture cap;
  EXPECT_EQ(1001, m.upgrade_to_incremental("", "c", 0));
  EXPECT_NE(std::string::npos,
            cap.all(IMSG_ERROR).find("Baseline \"LONE\" has no predecessor or foundation"));
  EXPECT_EQ(SUM_Baseline::NOT_LABELED, status(m));

  // The full pass names a baseline whose incremental labeling failed.
  SUM_BaselineList list;
  list.append(m);
  Recorder r;
  int incomplete = 0;
  PrintCapture full;
  ASSERT_EQ(0, SUM_Baseline::upgrade_baselines(list, 1, 0, 0, "", "c", r.holder(), incomplete, 0));
  EXPECT_EQ(1, incomplete);
  EXPECT_EQ((std::vector<Event>{{"LONE", 0, 0, 0}, {"LONE", 0, 2, 0}}), r.events);
  EXPECT_NE(std::string::npos, full.all(IMSG_ERROR).find("must be incrementally labeled before"));
}

// Realizing the stream's configuration: one event per component with the
// configuration's percentages; a stop leaves the made baseline out of the
// list, and a second run finds that component without changes.
struct MakeRecorder {
  std::vector<std::string> events;  // "<component> <status> <percent>"
  int stop_on = -1;
  static void fn(MakeBaselinesCb& cb, int& answer) {
    auto* r = static_cast<MakeRecorder*>(cb.cookie());
    r->events.push_back(std::string(cb.component()->any_name()) + " " +
                        std::to_string(static_cast<int>(cb.status())) + " " +
                        std::to_string(cb.percent()));
    answer = cb.status() == r->stop_on ? 1 : 0;
  }
};

TEST_P(BaselineMake, RealizeReportsEachComponentAndStopsWhenAsked) {
  SUM_Stream stream(pvob, f->stream);
  auto realize = [&](MakeRecorder& r, SUM_BaselineList& made, int& incomplete) {
    SUM_VirtualConfig cfg;
    int cancelled = 0;
    EXPECT_EQ(0, SUM_VirtualConfig::construct(stream, SUM_ProgressCB(), cfg, cancelled));
    return cfg.realize("RZ", 0, 0, "", "realize", MakeBaselinesCb(MakeRecorder::fn, &r), made,
                       incomplete);
  };
  MakeRecorder first;
  first.stop_on = MakeBaselinesCb::SumOpCreated;
  SUM_BaselineList made;
  int incomplete = 0;
  ASSERT_EQ(0, realize(first, made, incomplete));
  EXPECT_EQ(1, incomplete);
  EXPECT_EQ(0u, made.length());
  ASSERT_EQ(2u, first.events.size());
  const std::string comp = first.events[0].substr(0, 2);
  const std::string other = comp == "ca" ? "cb" : "ca";
  EXPECT_EQ((std::vector<std::string>{comp + " 0 0", comp + " 1 0"}), first.events);

  // The stopped run made its baseline: that component has nothing new.
  MakeRecorder second;
  ASSERT_EQ(0, realize(second, made, incomplete));
  EXPECT_EQ(0, incomplete);
  EXPECT_EQ(
      (std::vector<std::string>{comp + " 0 0", comp + " 3 0", other + " 0 50", other + " 1 50"}),
      second.events);
  ASSERT_EQ(1u, made.length());
  SUM_Component c;
  ASSERT_EQ(0, made[0].component(c));
  EXPECT_STREQ(other.c_str(), c.any_name());
  SUM_Timeline tl;
  ASSERT_EQ(0, made[0].timeline(tl));
  EXPECT_EQ(std::string(made[0].any_name()), entry_names(tl).back());
}

// A subset with identical set: the chosen component gets a baseline though
// it has nothing new, the other component of the configuration is left
// alone, and a component the configuration does not hold gets no event.
TEST_P(BaselineMake, IdenticalSubsetsRealizeOnlyTheChosenComponents) {
  SUM_Stream stream(pvob, f->stream);
  SUM_VirtualConfig cfg;
  int cancelled = 0;
  ASSERT_EQ(0, SUM_VirtualConfig::construct(stream, SUM_ProgressCB(), cfg, cancelled));
  SUM_ComponentList chosen;
  chosen.append(comp("ca"));
  chosen.append(comp("cc"));  // no root directory: in no configuration
  MakeRecorder r;
  SUM_BaselineList made;
  int incomplete = 0;
  ASSERT_EQ(0, cfg.realize_subset(chosen, "SAME", 1, 0, "", "identical",
                                  MakeBaselinesCb(MakeRecorder::fn, &r), made, incomplete));
  EXPECT_EQ(0, incomplete);
  ASSERT_EQ(2u, r.events.size());
  EXPECT_EQ(0u, r.events[0].rfind("ca " + std::to_string(MakeBaselinesCb::SumOpStarting) + " ", 0))
      << r.events[0];
  EXPECT_EQ(0u, r.events[1].rfind("ca " + std::to_string(MakeBaselinesCb::SumOpCreated) + " ", 0))
      << r.events[1];
  ASSERT_EQ(1u, made.length());
  SUM_Component c;
  ASSERT_EQ(0, made[0].component(c));
  EXPECT_STREQ("ca", c.any_name());
  EXPECT_EQ(std::string(made[0].any_name()), entry_names(int_timeline("ca")).back());
}

TEST_P(BaselineMake, CreationWarnsOfCheckoutsAndTakesTheDefaultLevel) {
  SUM_Timeline tl = int_timeline("ca");
  SUM_ActivityList acts;
  acts.append(act("act_two"));  // has d1 checked out
  acts.append(act("act_one"));
  SUM_Baseline made;
  PrintCapture cap;
  ASSERT_EQ(0, Maker::create(tl, "NEW", acts, SUM_BaselineList(), "made", 0, -1, made));
  std::string w = cap.all(IMSG_WARNING);
  EXPECT_NE(std::string::npos, w.find("Activity \"act_two\" (and possibly others) have checkouts"));
  EXPECT_EQ(w.find("checkouts"), w.rfind("checkouts")) << w;
  // At the end of the timeline, with the activities and counts given.
  EXPECT_EQ(std::string(made.any_name()), entry_names(tl).back());
  SUM_ActivityList recorded;
  ASSERT_EQ(0, made.change_sets(recorded));
  ASSERT_EQ(2u, recorded.length());
  EXPECT_EQ(act("act_two"), recorded[0]);
  SUM_PLevel level, def;
  ASSERT_EQ(0, made.plevel(level));
  ASSERT_EQ(0, SUM_PLevel::get_def_plevel(pvob, def));
  EXPECT_TRUE(level == def);
  EXPECT_EQ(SUM_Baseline::NOT_LABELED, status(made));
}

TEST_P(BaselineMake, ImportTakesTheLabelTypeOrLeavesNothingBehind) {
  vob_vob_h_t_struct* cvob1 = f->component("ca").root_vob;
  vob_vob_h_t_struct* cvob2 = f->component("cb").root_vob;
  vob_event_info_t ev{};
  uint32_t rel = 0, other = 0;
  ASSERT_EQ(0, vob_lbtype_create(cvob1, "REL1", 0, &ev, &rel));
  ASSERT_EQ(0, vob_ver_add_labels(cvob1, ver("act_one", 0).ver, &rel, 1, 0, &ev));
  ASSERT_EQ(0, vob_lbtype_create(cvob2, "REL2", 0, &ev, &other));
  auto count = [&]() {
    SUM_Timeline main;
    SUM_TimelineEntryList e;
    EXPECT_EQ(0, comp("ca").main_timeline(main));
    EXPECT_EQ(0, main.entries(e));
    return e.length();
  };
  const unsigned before = count();

  SUM_Baseline imported;
  ASSERT_EQ(0, SUM_Baseline::create_import(SUM_VobObject(SUM_Vob(cvob1), rel), "", comp("ca"),
                                           "import", imported));
  EXPECT_EQ(before + 1, count());
  EXPECT_EQ(ver("act_one", 0).ver, selected(imported, ver("act_one", 0)));
  EXPECT_EQ(SUM_Baseline::FULLY_LABELED, status(imported));
  EXPECT_EQ(rel, map_of(imported));

  struct Case {
    uint32_t lbtype;
    vob_vob_h_t_struct* vob;
    const char* component;
    int status;
    const char* error;
  } cases[] = {
      // Already the map of a baseline: its import fails and the new
      // baseline goes again.
      {rel, cvob1, "ca", 1001, "Unable to import label type \"REL1\" for component \"ca\""},
      {other, cvob2, "ca", 1001, "Lbtype and component root directory must be in the same VOB"},
      {rel, cvob1, "cc", 1002, "Cannot import to rootless component \"cc\""},
  };
  for (const Case& c : cases) {
    PrintCapture cap;
    SUM_Baseline out;
    EXPECT_EQ(c.status, SUM_Baseline::create_import(SUM_VobObject(SUM_Vob(c.vob), c.lbtype), "",
                                                    comp(c.component), "import", out));
    EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR).find(c.error)) << cap.all(IMSG_ERROR);
    EXPECT_TRUE(out.is_null());
    EXPECT_EQ(before + 1, count());
  }
}

TEST_P(BaselineMake, ClonesGoRightBehindTheirSourceLabeledAsItIs) {
  tv_testing::BlFixture fx(f->pvob, f->project);
  uint32_t s = fx.make_stream("clones");
  uint32_t tlid = fx.make_timeline(s, f->component("ca").dbid, nullptr, 0);
  for (const char* n : {"C1", "C2", "C3", "C4"}) fx.add_baseline(tlid, n);
  ASSERT_TRUE(fx.ok()) << fx.error();
  SUM_Baseline c2 = bl("C2");
  SUM_Timeline tl;
  ASSERT_EQ(0, c2.timeline(tl));
  struct Case {
    const char* source;
    const char* name;
    std::vector<std::string> order;
  } cases[] = {
      {"C2", "X", {"C1", "C2", "X", "C3", "C4"}},
      {"C4", "Y", {"C1", "C2", "X", "C3", "C4", "Y"}},
      {"C1", "Z", {"C1", "Z", "C2", "X", "C3", "C4", "Y"}},
  };
  std::map<std::string, std::string> made;  // base name -> the copy's name
  for (const Case& c : cases) {
    SUM_Baseline copy;
    ASSERT_EQ(0, SUM_Baseline::clone("", bl(c.source), c.name, 0, "clone", copy));
    made[c.name] = copy.any_name();
    std::vector<std::string> want;
    for (const auto& n : c.order) want.push_back(made.count(n) ? made[n] : n);
    EXPECT_EQ(want, entry_names(tl)) << c.source;
  }

  // Labeling kinds: full stays full, incremental incremental, none none.
  SUM_ActivityList acts;
  acts.append(act("act_one"));
  SUM_Baseline inc;
  ASSERT_EQ(0, Maker::create(int_timeline("ca"), "INC", acts, SUM_BaselineList(), "", 0, -1, inc));
  ASSERT_EQ(0, Maker(inc).upgrade_to_incremental("", "", 0));
  struct Kind {
    SUM_Baseline source;
    SUM_Baseline::LabelingStatus want;
  } kinds[] = {
      {bl("INT_2"), SUM_Baseline::FULLY_LABELED},
      {inc, SUM_Baseline::INCREMENTALLY_LABELED},
      {bl("C3"), SUM_Baseline::NOT_LABELED},
  };
  for (const Kind& k : kinds) {
    SUM_Baseline copy;
    ASSERT_EQ(0, SUM_Baseline::clone("", k.source, "K", 0, "clone", copy));
    EXPECT_EQ(k.want, status(copy)) << k.source.any_name();
    if (k.want != SUM_Baseline::NOT_LABELED) {
      EXPECT_EQ(selected(k.source, ver("act_one", 0)), selected(copy, ver("act_one", 0)));
    }
  }
}

TEST_P(BaselineMake, RemovalRefusesInOrderAndSkipsTheSearchesWhenAsked) {
  tv_testing::BlFixture fx(f->pvob, f->project);
  uint32_t s = fx.make_stream("removals");
  uint32_t tl = fx.make_timeline(s, f->component("cb").dbid, nullptr, f->component("cb").initial);
  uint32_t mem = fx.add_baseline(tl, "MEM");
  uint32_t spare = fx.add_baseline(tl, "SPARE");
  ASSERT_TRUE(fx.ok()) << fx.error();
  SUM_BaselineList members;
  members.append(SUM_Baseline(pvob, mem));
  SUM_Baseline composite;
  ASSERT_EQ(0, Maker::create(int_timeline("ca"), "COMPOSITE", SUM_ActivityList(), members, "", 0,
                             -1, composite));
  struct Case {
    SUM_Baseline b;
    int skip_searches;
    int status;
    const char* says;      // in errors and output
    const char* not_says;  // the later checks did not run
  } cases[] = {
      {SUM_Baseline(pvob, f->component("cb").initial), 0, 1001,
       "Cannot remove baseline that is the initial baseline of a component.", "Searching"},
      {SUM_Baseline(pvob, mem), 0, 1001, "Following baselines depend on baseline \"MEM\"",
       "recommended"},
      // The project repositories were searched once: not again.
      {SUM_Baseline(pvob, spare), 0, 0, "", "depend upon baseline"},
      {SUM_Baseline(pvob, mem), 1, 0, "", "Following"},
  };
  for (Case& c : cases) {
    PrintCapture cap;
    const std::string name = c.b.any_name();
    EXPECT_EQ(c.status, c.b.destroy(c.skip_searches, 0, "", "rm")) << name;
    std::string said;
    for (const auto& l : cap.lines) said += l.text;
    EXPECT_NE(std::string::npos, said.find(c.says)) << name << ": " << said;
    EXPECT_EQ(std::string::npos, said.find(c.not_says)) << name << ": " << said;
    uint32_t id = 0;
    EXPECT_EQ(c.status ? 0 : 1002, vob_wkf_baseline_lookup_name(f->pvob, name.c_str(), &id))
        << name;
  }
}

INSTANTIATE_TEST_SUITE_P(BothSchemes, BaselineMake,
                         ::testing::Values(MethodScheme::first_class, MethodScheme::older),
                         [](const auto& i) {
                           return i.param == MethodScheme::first_class ? "FirstClass" : "Older";
                         });

}  // namespace

// Timelines read from a real project repository: the entries the client
// library records as baselines and hyperlinks are made, and the queries
// over them.
#include <gtest/gtest.h>

#include <cstddef>

#include "sum/sum_cache_control.h"
#include "sum/sum_plevel.h"
#include "sum_method_fixture.h"

static_assert(sizeof(vob_timeline_t) == 16 && offsetof(vob_timeline_t, etime) == 0 &&
                  offsetof(vob_timeline_t, kind) == 8 && offsetof(vob_timeline_t, dbid) == 12,
              "timeline entry layout");

namespace {

class Timeline : public MethodTest {
 protected:
  unsigned comp = 0, stream = 0, initial = 0, fdn2 = 0, other = 0;
  void SetUp() override {
    MethodTest::SetUp();
    comp = fx->make_component("c1", &initial);
    stream = fx->make_stream("s1");
    fdn2 = fx->component_baseline(comp, "c1_IMPORT");
    other = fx->component_baseline(comp, "c1_OTHER");
    ASSERT_TRUE(fx->ok()) << fx->error();
  }
  // [foundation arc (initial), A, integration arc (other), foundation arc (fdn2), B]
  unsigned five(unsigned* a, unsigned* b) {
    unsigned t = fx->make_timeline(stream, comp, nullptr, initial);
    *a = fx->add_baseline(t, "A");
    fx->add_integration_arc(t, nullptr, other);
    fx->add_foundation_arc(t, nullptr, fdn2);
    *b = fx->add_baseline(t, "B");
    EXPECT_TRUE(fx->ok()) << fx->error();
    return t;
  }
};

TEST_P(Timeline, EntriesComeOldestFirstWithTheirKinds) {
  unsigned a = 0, b = 0;
  SUM_Timeline t = tl(five(&a, &b));
  SUM_TimelineEntryList ents;
  ASSERT_EQ(0, t.entries(ents));
  ASSERT_EQ(5u, ents.length());
  const SUM_TimelineEntry::Kind kinds[] = {
      SUM_TimelineEntry::FOUNDATION_ARC, SUM_TimelineEntry::BASELINE,
      SUM_TimelineEntry::INTEGRATION_ARC, SUM_TimelineEntry::FOUNDATION_ARC,
      SUM_TimelineEntry::BASELINE};
  const unsigned resolved[] = {initial, a, other, fdn2, b};
  for (unsigned i = 0; i < 5; i++) {
    EXPECT_EQ(kinds[i], ents[i].kind()) << i;
    SUM_Baseline got;
    ASSERT_EQ(0, ents[i].baseline(got)) << i;
    EXPECT_EQ(resolved[i], got.dbid()) << i;
    SUM_Timeline back;
    ents[i].timeline(back);
    EXPECT_EQ(tl_mtype(), back.mtype());
  }
  SUM_BaselineList bls;
  ASSERT_EQ(0, t.baselines(bls));
  ASSERT_EQ(2u, bls.length());
  EXPECT_EQ(bl(a), bls[0]);
  EXPECT_EQ(bl(b), bls[1]);
}

TEST_P(Timeline, QueriesOverFoundationsArcsAndBaselines) {
  unsigned a = 0, b = 0;
  SUM_Timeline t = tl(five(&a, &b));
  SUM_BaselineList preds;
  ASSERT_EQ(0, t.baseline_predecessors(4, preds));
  ASSERT_EQ(1u, preds.length());
  EXPECT_EQ(bl(b), preds[0]);
  preds.clear();
  ASSERT_EQ(0, t.baseline_predecessors(3, preds));
  ASSERT_EQ(2u, preds.length());
  EXPECT_EQ(bl(fdn2), preds[0]);
  EXPECT_EQ(bl(a), preds[1]);

  int r = -1;
  ASSERT_EQ(0, t.arc_after_pred_bl(bl(b), r));
  EXPECT_EQ(1, r);
  ASSERT_EQ(0, t.arc_after_pred_bl(bl(a), r));
  EXPECT_EQ(0, r);
  ASSERT_EQ(0, t.foundation_arc_after_latest_bl(r));
  EXPECT_EQ(0, r);
  ASSERT_EQ(0, t.arc_after_latest_bl(r));
  EXPECT_EQ(0, r);

  SUM_TimelineEntryList ents;
  int lb = 9, lf = 9, pf = 9;
  ASSERT_EQ(0, t.latest_interesting_ents(ents, &lb, &lf, &pf));
  EXPECT_EQ(4, lb);
  EXPECT_EQ(3, lf);
  EXPECT_EQ(0, pf);

  SUM_Baseline got;
  ASSERT_EQ(0, t.latest_baseline(got));
  EXPECT_EQ(bl(b), got);
  ASSERT_EQ(0, t.foundation_baseline(got));
  EXPECT_EQ(bl(fdn2), got);
  ASSERT_EQ(0, t.fdn_bl_at_bl(bl(a), got));
  EXPECT_EQ(bl(initial), got);
  ASSERT_EQ(0, t.fdn_bl_at_bl(bl(b), got));
  EXPECT_EQ(bl(fdn2), got);
  EXPECT_EQ(1002, t.fdn_bl_at_bl(bl(other), got));
  ASSERT_EQ(0, t.fdn_bl_at_offset(2, got));
  EXPECT_EQ(bl(initial), got);

  SUM_HashTab<SUM_Baseline, int> index(32);
  index.enter(bl(a), 77);
  index.enter(bl(other), 77);
  ASSERT_EQ(0, t.baseline_index(index));
  EXPECT_EQ(1, *index.lookup(bl(a)));
  EXPECT_EQ(-1, *index.lookup(bl(other)));  // only baselines made here count
  EXPECT_EQ(nullptr, index.lookup(bl(b)));  // the table's keys are the question
}

TEST_P(Timeline, LatestBaselineAtALevel) {
  unsigned t = fx->make_timeline(stream, comp, nullptr, initial);
  unsigned a = fx->add_baseline(t, "A"), b = fx->add_baseline(t, "B");
  unsigned c = fx->add_baseline(t, "C");
  ASSERT_TRUE(fx->ok()) << fx->error();
  auto level = [&](const char* name) {
    SUM_PLevel l;
    SUM_PLevel::construct_from_string(name, pvob, 0, l);  // unknown: an invalid level
    return l;
  };
  ASSERT_EQ(0, bl(a).set_plevel(level("RELEASED"), "", 0));
  ASSERT_EQ(0, bl(b).set_plevel(level("TESTED"), "", 0));
  ASSERT_EQ(0, bl(c).set_plevel(level("INITIAL"), "", 0));
  struct Case {
    const char* level;
    unsigned want;
  } cases[] = {{"RELEASED", a}, {"TESTED", b},       {"BUILT", b}, {"INITIAL", c},
               {"REJECTED", c}, {"NO_SUCH_LEVEL", c}};  // below every level there is
  for (const auto& k : cases) {
    SUM_Baseline got;
    ASSERT_EQ(0, tl(t).latest_baseline(level(k.level), got)) << k.level;
    EXPECT_EQ(bl(k.want), got) << k.level;
  }
  // A later baseline at a level since removed from the list stops the walk
  // with the level's message, as reading that baseline's level does.
  SUM_StringList kept;
  for (const char* l : {"REJECTED", "BUILT", "TESTED", "RELEASED"}) kept.append(l);
  ASSERT_EQ(0, SUM_PLevel::set_plevels(pvob, kept, "BUILT", ""));
  PrintCapture cap;
  SUM_Baseline got;
  EXPECT_EQ(1002, tl(t).latest_baseline(level("TESTED"), got));
  EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR).find("Promotion level INITIAL not found"))
      << cap.all(IMSG_ERROR);
}

TEST_P(Timeline, AnArcAfterTheLatestBaselineIsSeen) {
  unsigned t = fx->make_timeline(stream, comp, nullptr, initial);
  fx->add_baseline(t, "A");
  fx->add_foundation_arc(t, nullptr, fdn2);
  int r = -1;
  ASSERT_EQ(0, tl(t).arc_after_latest_bl(r));
  EXPECT_EQ(1, r);
  ASSERT_EQ(0, tl(t).foundation_arc_after_latest_bl(r));
  EXPECT_EQ(1, r);
  // Without any baseline the first entry (the timeline's own foundation)
  // does not count.
  unsigned t2 = fx->make_timeline(stream, comp, nullptr, initial);
  ASSERT_EQ(0, tl(t2).foundation_arc_after_latest_bl(r));
  EXPECT_EQ(0, r);
  ASSERT_EQ(0, tl(t2).arc_after_latest_bl(r));
  EXPECT_EQ(0, r);
}

TEST_P(Timeline, EmptyTimeline) {
  unsigned t = fx->make_timeline(stream, comp, nullptr, 0);
  SUM_TimelineEntryList ents;
  ASSERT_EQ(0, tl(t).entries(ents));
  EXPECT_EQ(0u, ents.length());
  int r = -1;
  ASSERT_EQ(0, tl(t).arc_after_latest_bl(r));
  EXPECT_EQ(0, r);
  SUM_Baseline got;
  EXPECT_EQ(1002, tl(t).latest_baseline(got));
  PrintCapture cap;
  int lb, lf, pf;
  EXPECT_EQ(1001, tl(t).latest_interesting_ents(ents, &lb, &lf, &pf));
  EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR).find("Unable to find a foundation arc entry"));
  EXPECT_EQ(1001, tl(t).foundation_baseline(got));
}

TEST_P(Timeline, OnlyATimelineHoldingItsFoundationIsDestroyed) {
  unsigned t = fx->make_timeline(stream, comp, nullptr, initial);
  int ok = 0;
  ASSERT_EQ(0, tl(t).ok_to_destroy(ok));
  EXPECT_EQ(1, ok);
  unsigned used = fx->make_timeline(stream, comp, nullptr, initial);
  fx->add_baseline(used, "U");
  ASSERT_EQ(0, tl(used).ok_to_destroy(ok));
  EXPECT_EQ(0, ok);
  EXPECT_EQ(0, SUM_Timeline::destroy(tl(used)));
  int found = 0;
  ASSERT_EQ(0, tl(used).exists(found));
  EXPECT_EQ(1, found);
  EXPECT_EQ(0, SUM_Timeline::destroy(tl(t)));
  ASSERT_EQ(0, tl(t).exists(found));
  EXPECT_EQ(0, found);
}

TEST_P(Timeline, TheMainTimelineIsTheComponentsOwnList) {
  SUM_Timeline main(pvob, comp, comp_mtype());
  int is_main = 0;
  ASSERT_EQ(0, main.is_main(is_main));
  EXPECT_EQ(1, is_main);
  SUM_BaselineList bls;
  ASSERT_EQ(0, main.baselines(bls));
  ASSERT_EQ(3u, bls.length());
  EXPECT_EQ(bl(initial), bls[0]);
  EXPECT_EQ(bl(other), bls[2]);
  PrintCapture cap;
  SUM_Baseline got;
  EXPECT_EQ(1002, main.foundation_baseline(got));  // quietly: a main timeline has none
  EXPECT_EQ("", cap.all(IMSG_ERROR));
  EXPECT_EQ(1001, main.fdn_bl_at_bl(bl(initial), got));
  EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR).find("No foundation arc entries in the main"));
  unsigned s = 0;
  EXPECT_EQ(1002, main.stream_id(s));
  SUM_VobObject c;
  ASSERT_EQ(0, main.component_object(c));
  EXPECT_EQ(comp, c.dbid());
}

TEST_P(Timeline, CreateRecordsTheFoundationAndTheComponent) {
  SUM_Timeline made;
  if (!first_class()) {
    // Activity-stored timelines are made by the activity library.
    EXPECT_EQ(1007, SUM_Timeline::create(SUM_VobObject(pvob, comp), SUM_VobObject(pvob, stream),
                                         bl(initial), "tl", "", made));
    return;
  }
  ASSERT_EQ(0, SUM_Timeline::create(SUM_VobObject(pvob, comp), SUM_VobObject(pvob, stream),
                                    bl(initial), "tl", "made here", made));
  EXPECT_EQ(40, made.mtype());
  SUM_TimelineEntryList ents;
  ASSERT_EQ(0, made.entries(ents));
  ASSERT_EQ(1u, ents.length());
  EXPECT_EQ(SUM_TimelineEntry::FOUNDATION_ARC, ents[0].kind());
  SUM_Baseline f;
  ASSERT_EQ(0, made.foundation_baseline(f));
  EXPECT_EQ(bl(initial), f);
  SUM_VobObject c;
  ASSERT_EQ(0, SUM_Timeline(pvob, made.dbid()).component_object(c));
  EXPECT_EQ(comp, c.dbid());
  unsigned s = 0;
  ASSERT_EQ(0, made.stream_id(s));
  EXPECT_EQ(stream, s);
  EXPECT_EQ(made, SUM_Timeline::convert(SUM_VobObject(pvob, made.dbid())));
  EXPECT_EQ(comp_mtype(), SUM_Timeline::convert(SUM_VobObject(pvob, comp)).mtype());
  EXPECT_EQ(1, SUM_Timeline::convert(SUM_VobObject(pvob, initial)).is_null());
  EXPECT_EQ(1, SUM_Timeline::convert(SUM_VobObject(pvob, stream)).is_null());
}

TEST_P(Timeline, EntriesThatDoNotResolve) {
  unsigned t = fx->make_timeline(stream, comp, nullptr, initial);
  fx->add_baseline(t, "A");
  fx->add_raw_entry(t, 7, 1);  // a kind this library does not know
  SUM_TimelineEntryList ents;
  ASSERT_EQ(0, tl(t).entries(ents));
  ASSERT_EQ(3u, ents.length());
  EXPECT_EQ(SUM_TimelineEntry::OTHER, ents[2].kind());
  SUM_Baseline got;
  EXPECT_EQ(1002, ents[2].baseline(got));
  EXPECT_EQ(1, got.is_null());
  SUM_BaselineList preds;
  EXPECT_EQ(1002, tl(t).baseline_predecessors(-1, preds));
  // A baseline absent from the timeline, and offsets outside it.
  int r = 0;
  int before = internal_errors();
  EXPECT_EQ(1072, tl(t).arc_after_pred_bl(bl(other), r));
  EXPECT_EQ(1072, tl(t).fdn_bl_at_offset(3, got));
  EXPECT_EQ(1072, tl(t).baseline_predecessors(5, preds));
  EXPECT_EQ(before + 3, internal_errors());
}

TEST_P(Timeline, NullTimelineIsAnInternalError) {
  SUM_Timeline null;
  SUM_TimelineEntryList ents;
  SUM_Baseline got;
  int r = 0, before = internal_errors();
  EXPECT_EQ(1072, null.entries(ents));
  EXPECT_EQ(1072, null.latest_baseline(got));
  EXPECT_EQ(1072, null.ok_to_destroy(r));
  EXPECT_EQ(1072, null.create_duplicate_entry(5));
  EXPECT_EQ(1072, SUM_TimelineEntry().baseline(got));
  EXPECT_EQ(1072, SUM_Timeline::create(SUM_VobObject(), SUM_VobObject(pvob, stream), bl(initial),
                                       "x", "", null));
  EXPECT_EQ(before + 6, internal_errors());
}

TEST_P(Timeline, DuplicateEntryAddsAFoundationArc) {
  unsigned t = fx->make_timeline(stream, comp, nullptr, initial);
  SUM_TimelineEntryList ents;
  ASSERT_EQ(0, tl(t).entries(ents));
  SUM_Timeline timeline = tl(t);
  ASSERT_EQ(0, timeline.create_duplicate_entry(ents[0].dbid()));
  ASSERT_EQ(0, timeline.entries(ents));
  ASSERT_EQ(2u, ents.length());
  EXPECT_EQ(SUM_TimelineEntry::FOUNDATION_ARC, ents[1].kind());
  EXPECT_EQ(ents[0].dbid(), ents[1].dbid());
  // Only a component without a root directory gets duplicate entries.
  unsigned rooted = fx->make_component("rooted");
  fx->set_root(rooted);
  unsigned t2 = fx->make_timeline(stream, rooted, nullptr, initial);
  SUM_Timeline rooted_tl = tl(t2);
  int before = internal_errors();
  EXPECT_EQ(1072, rooted_tl.create_duplicate_entry(ents[0].dbid()));
  EXPECT_EQ(before + 1, internal_errors());
  ASSERT_EQ(0, rooted_tl.entries(ents));
  EXPECT_EQ(1u, ents.length());
}

TEST_P(Timeline, TimelinesInVobWalksEveryTimeline) {
  unsigned made[40];
  for (unsigned& m : made) m = fx->make_timeline(stream, comp, nullptr, 0);
  std::unique_ptr<SUM_TimelineIter> it(SUM_Timeline::timelines_in_vob(pvob));
  unsigned n = 0;
  for (it->first(); !it->is_done(); it->next()) {
    EXPECT_EQ(0, it->current_item().mtype());
    EXPECT_EQ(made[n], it->current_item().dbid());
    ++n;
  }
  EXPECT_EQ(0, it->status());
  EXPECT_EQ(40u, n);
}

INSTANTIATE_TEST_SUITE_P(Schemes, Timeline, ::testing::Values(7, 6),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return i.param >= 7 ? std::string("FirstClass") : std::string("Older");
                         });

}  // namespace

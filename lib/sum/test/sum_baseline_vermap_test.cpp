// A baseline's version map, the streams founded on it, the components its
// dependencies reach, and the triggers around its promotion and renames,
// in a real project repository on both storage schemes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sum/sum_baseline_dependency.h"
#include "sum/sum_component.h"
#include "sum/sum_plevel.h"
#include "sum/sum_stream.h"
#include "sum/sum_trigger.h"
#include "sum/sum_version.h"
#include "sum/xml_element.h"
#include "sum_method_fixture.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"

namespace {

// set_vermap is for the labeling operations; the tests reach it so.
struct Labeler : SUM_Baseline {
  using SUM_Baseline::set_vermap;
  using SUM_Baseline::SUM_Baseline;
};

class BaselineMore : public MethodTest {
 protected:
  unsigned rooted = 0, rootless = 0, stream = 0, initial = 0, rootless_initial = 0, tline = 0;
  void SetUp() override {
    MethodTest::SetUp();
    rooted = fx->make_component("rooted", &initial);
    rootless = fx->make_component("rootless", &rootless_initial);
    fx->set_root(rooted);
    stream = fx->make_stream("s1");
    tline = fx->make_timeline(stream, rooted, nullptr, initial);
    ASSERT_TRUE(fx->ok()) << fx->error();
  }
  unsigned composite(unsigned timeline, const char* name, const SUM_BaselineList& members) {
    XML_Element doc("bl_info"), deps("deps_v1");
    EXPECT_EQ(0, SUM_BaselineDependency::deps_to_xml(members, deps));
    doc.sub_elements().append(deps);
    SUM_String text;
    EXPECT_EQ(0, doc.string(text, 0));
    return fx->add_baseline(timeline, name, text);
  }
  std::vector<unsigned> ids(const SUM_ComponentList& comps) {
    std::vector<unsigned> out;
    for (unsigned i = 0; i < comps.length(); i++) out.push_back(comps[i].dbid());
    return out;
  }
};

TEST_P(BaselineMore, VersionMaps) {
  unsigned plain = fx->add_baseline(tline, "plain");
  unsigned full = fx->add_baseline(tline, "full");
  unsigned busy = fx->add_baseline(tline, "busy");
  unsigned gone = fx->add_baseline(tline, "gone");
  unsigned full_map = fx->add_vermap(full, "full_map", false);
  fx->add_vermap(busy, "busy_in_progress_map", true);
  unsigned gone_map = fx->add_vermap(gone, "gone_map", false);
  ASSERT_TRUE(fx->ok()) << fx->error();

  // Configuration strings and the in-progress flag, status by status.
  struct Case {
    unsigned id;
    int status;
    const char* config;
    int in_progress;
  } cases[] = {
      {full, 0, "full_map", 0},
      {busy, 0, "busy_in_progress_map", 1},
      {initial, 0, "/main/0", 0},
      {plain, 1001, nullptr, 0},
      // An initial baseline without a root directory has no main branch to name.
      {rootless_initial, 1002, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    PrintCapture cap;
    SUM_String text;
    EXPECT_EQ(c.status, bl(c.id).config_str(text));
    if (c.config) {
      EXPECT_STREQ(c.config, text);
    }
    int in_progress = -1;
    EXPECT_EQ(0, bl(c.id).is_in_progress(in_progress));
    EXPECT_EQ(c.in_progress, in_progress);
  }
  PrintCapture cap;
  SUM_String text;
  EXPECT_EQ(1001, bl(plain).config_str(text));
  EXPECT_NE(std::string::npos,
            cap.all(IMSG_ERROR).find("\"plain\", does not appear to be labeled"));

  // The version the map labels.
  unsigned root = 0, branch = 0, v0 = 0;
  vob_event_info_t ev{};
  ASSERT_EQ(0, vob_ob_get_wk_obj(fx->vob(), VOB_WKOBJ_ROOT_DIR, &root));
  ASSERT_EQ(0, vob_elem_get_main_branch(fx->vob(), root, &branch));
  ASSERT_EQ(0, vob_branch_get_ver(fx->vob(), branch, 0, &v0));
  SUM_Version ver;
  SUM_Element elem(pvob, root);
  EXPECT_EQ(1002, bl(full).selected_version(elem, ver));
  ASSERT_EQ(0, vob_ver_add_labels(fx->vob(), v0, &full_map, 1, 0, &ev));
  ASSERT_EQ(0, bl(full).selected_version(elem, ver));
  EXPECT_EQ(v0, ver.dbid());
  EXPECT_EQ(1002, bl(plain).selected_version(elem, ver));  // no map at all

  // A map whose object went away is not read.
  fx->remove_object(gone_map);
  ASSERT_TRUE(fx->ok()) << fx->error();
  SUM_VobObject map;
  EXPECT_EQ(1001, bl(gone).vermap(map));

  // Linking: one map per baseline and one baseline per map.
  int before = internal_errors();
  Labeler fresh(pvob, fx->add_baseline(tline, "fresh"));
  EXPECT_EQ(1072, fresh.set_vermap(SUM_VobObject()));
  EXPECT_EQ(1072, fresh.set_vermap(SUM_VobObject(pvob, full_map)));  // full_map serves full
  EXPECT_EQ(1072, Labeler(pvob, full).set_vermap(SUM_VobObject(pvob, full_map)));
  EXPECT_EQ(before + 3, internal_errors());
  uint32_t lone = 0;
  ASSERT_EQ(0, vob_lbtype_create(fx->vob(), "lone_map", 1, &ev, &lone));
  EXPECT_EQ(0, fresh.set_vermap(SUM_VobObject(pvob, lone)));
  ASSERT_EQ(0, fresh.config_str(text));
  EXPECT_STREQ("lone_map", text);
}

TEST_P(BaselineMore, StreamsFoundedOnTheBaseline) {
  unsigned b = fx->add_baseline(tline, "fdn");
  unsigned s2 = fx->make_stream("s2"), s3 = fx->make_stream("s3");
  ASSERT_TRUE(fx->ok()) << fx->error();
  int used = -1;
  ASSERT_EQ(0, bl(b).is_used_by_stream(used));
  EXPECT_EQ(0, used);
  vob_event_info_t ev{};
  uint32_t link = 0;
  for (unsigned s : {s2, s3})
    ASSERT_EQ(0, vob_hlink_create_wk(fx->vob(), s, fx->vob(), b, VOB_WKOBJ_HLTYPE_USE_BASELINE,
                                     nullptr, nullptr, &ev, &link));
  ASSERT_EQ(0, bl(b).is_used_by_stream(used));
  EXPECT_EQ(1, used);
  std::unique_ptr<SUM_StreamIter> it(bl(b).used_by_streams());
  std::vector<unsigned> seen;
  for (it->first(); !it->is_done(); it->next()) seen.push_back(it->current_item().dbid());
  EXPECT_EQ(0, it->status());
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ((std::vector<unsigned>{std::min(s2, s3), std::max(s2, s3)}), seen);
  int before = internal_errors();
  EXPECT_EQ(1072, SUM_Baseline().is_used_by_stream(used));
  EXPECT_EQ(before + 1, internal_errors());
}

TEST_P(BaselineMore, DependencyScopes) {
  unsigned m1 = fx->make_component("m1"), m2 = fx->make_component("m2");
  unsigned b1 = fx->component_baseline(m1, "m1_bl"), b2 = fx->component_baseline(m2, "m2_bl");
  // The composite lives in the rootless component: it counts as labeled.
  unsigned tl2 = fx->make_timeline(stream, rootless, nullptr, rootless_initial);
  ASSERT_TRUE(fx->ok()) << fx->error();
  SUM_BaselineList members;
  members.append(bl(b2));
  members.append(bl(b1));
  unsigned comp = composite(tl2, "comp", members);
  unsigned plain = fx->add_baseline(tl2, "plain_rootless");
  unsigned unlabeled = composite(tline, "unlabeled", members);
  ASSERT_TRUE(fx->ok()) << fx->error();

  PrintCapture quiet;  // the rootless component's warning comes with every call
  SUM_ComponentList scope;
  ASSERT_EQ(0, bl(comp).dependency_scope(scope));
  EXPECT_EQ((std::vector<unsigned>{m2, m1}), ids(scope));
  ASSERT_EQ(0, bl(comp).full_dependency_scope(scope));
  EXPECT_EQ((std::vector<unsigned>{rootless, m2, m1}), ids(scope));
  ASSERT_EQ(0, bl(plain).dependency_scope(scope));
  EXPECT_TRUE(ids(scope).empty());
  ASSERT_EQ(0, bl(plain).full_dependency_scope(scope));
  EXPECT_EQ((std::vector<unsigned>{rootless}), ids(scope));
  // A foundation takes labeled baselines only.
  quiet.lines.clear();
  EXPECT_EQ(1001, bl(unlabeled).full_dependency_scope(scope));
  EXPECT_NE(std::string::npos,
            quiet.all(IMSG_ERROR).find("Unlabeled foundation baseline \"unlabeled\""));
  // A member component removed behind the method's back fails the scope.
  fx->remove_object(m1);
  ASSERT_TRUE(fx->ok()) << fx->error();
  EXPECT_EQ(1001, SUM_Baseline(pvob, comp).dependency_scope(scope));
}

// Records every firing; refuses the pre-operation while refuse is set.
struct Watch {
  struct Firing {
    int op, post;
    std::string level;
  };
  std::vector<Firing> firings;
  int refuse = 0;
  static int on(const SUM_TriggerBase& t, int post, void* data) {
    auto* w = static_cast<Watch*>(data);
    w->firings.push_back({t.op(), post, static_cast<const char*>(t.level_name())});
    return post ? 0 : w->refuse;
  }
};

TEST_P(BaselineMore, TriggersBracketPromotionAndRenames) {
  unsigned b = fx->add_baseline(tline, "watched");
  ASSERT_TRUE(fx->ok()) << fx->error();
  Watch w;
  SUM_TriggerBase::set_watcher(&Watch::on, &w);
  struct Unwatch {
    ~Unwatch() { SUM_TriggerBase::set_watcher(nullptr, nullptr); }
  } unwatch;
  SUM_PLevel tested, built;
  ASSERT_EQ(0, SUM_PLevel::construct_from_string("TESTED", pvob, 0, tested));
  ASSERT_EQ(0, SUM_PLevel::construct_from_string("BUILT", pvob, 0, built));
  SUM_String text;
  SUM_PLevel now;

  EXPECT_EQ(0, bl(b).set_plevel(tested, "up", 1));
  ASSERT_EQ(2u, w.firings.size());
  EXPECT_EQ(100, w.firings[0].op);
  EXPECT_EQ("TESTED", w.firings[0].level);
  EXPECT_EQ(1, w.firings[1].post);
  EXPECT_EQ(0, bl(b).set_name("renamed", ""));
  EXPECT_EQ(0, bl(b).set_title("titled", ""));
  EXPECT_EQ(6u, w.firings.size());
  // Creation writes its level with no trigger.
  EXPECT_EQ(0, bl(b).set_plevel(built, "", 0));
  EXPECT_EQ(6u, w.firings.size());

  // A refusal leaves every value as it was and fires no post-operation.
  w.refuse = 1001;
  w.firings.clear();
  EXPECT_EQ(1001, bl(b).set_plevel(tested, "", 1));
  EXPECT_EQ(1001, bl(b).set_name("refused", ""));
  EXPECT_EQ(1001, bl(b).set_title("refused", ""));
  EXPECT_EQ(3u, w.firings.size());
  for (const auto& f : w.firings) EXPECT_EQ(0, f.post);
  ASSERT_EQ(0, bl(b).plevel(now));
  EXPECT_STREQ("BUILT", now.string());
  ASSERT_EQ(0, bl(b).name(text));
  EXPECT_STREQ("renamed", text);
}

INSTANTIATE_TEST_SUITE_P(Schemes, BaselineMore, ::testing::Values(7, 6), [](const auto& info) {
  return info.param >= 7 ? "first_class" : "older";
});

}  // namespace

// SUM_Rebase against a made world: who owns the configuration when a start
// fails, the refusals of a start (a deliver or a rebase in progress), the
// strict and lenient restore of a record, the repair of a record left in
// "reprocess_merging", and the configuration change kept as text.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sum/sum_cache_control.h"
#include "sum/sum_config_change.h"
#include "sum/sum_context_merge.h"
#include "sum/sum_foundation.h"
#include "sum/sum_rebase.h"
#include "sum_capture.h"
#include "testing/method_bl_fixture.h"
#include "testing/method_fixture.h"
#include "testing/snapshot_view.h"
#include "testing/support.h"
#include "view/view.h"
#include "vob/vob_ver.h"
#include "vob/vob.h"
#include "sum_policy_set.h"

namespace {

using tv_testing::MethodFixture;
using tv_testing::MethodScheme;

class SumRebase : public tv_testing::WithLockManager<::testing::Test> {
 protected:
  tv_testing::TempHome home;
  MethodFixture f;
  SUM_Stream dev;

  void SetUp() override {
    ASSERT_TRUE(lockmgr && lockmgr->started());
    { SUM_CacheControl flush; }
    home.install_templates();
    std::string why;
    ASSERT_EQ(
        0, MethodFixture::make((home / "var").string(), "r", MethodScheme::first_class, &f, &why))
        << why;
    ASSERT_EQ(0, f.add_history(&why)) << why;
    // A rebase takes labeled baselines only: INT_1 gets its version map.
    SUM_Baseline int1;
    ASSERT_EQ(
        0, SUM_Baseline::construct_from_selector("baseline:INT_1@/vobs/r_pvob", SUM_Vob(), int1));
    tv_testing::BlFixture bl(f.pvob, f.project);
    bl.add_vermap(int1.dbid(), "INT_1_map", false);
    ASSERT_TRUE(bl.ok()) << bl.error();
    ASSERT_EQ(
        0, SUM_Stream::construct_from_selector("stream:proj_dev@/vobs/r_pvob", SUM_Vob(), 1, dev));
  }
  void TearDown() override { vob_ob_close_all(); }

  // The change that moves proj_dev's ca onto INT_1.
  std::unique_ptr<SUM_NewConfig> change_to_int1() {
    SUM_BaselineList now, add;
    int unavailable = 0;
    EXPECT_EQ(0, dev.foundation_baselines(now, unavailable));
    SUM_Baseline int1;
    EXPECT_EQ(
        0, SUM_Baseline::construct_from_selector("baseline:INT_1@/vobs/r_pvob", SUM_Vob(), int1));
    add.append(int1);
    SUM_Foundation fdn;
    EXPECT_EQ(0, SUM_Foundation::construct_from_baselines(now, fdn));
    EXPECT_EQ(0, fdn.add_baselines(add));
    int invalid = 1;
    std::unique_ptr<SUM_NewConfig> c(
        SUM_NewConfig::validate_config_change(dev, fdn, SUM_NewConfigCBs(), invalid));
    EXPECT_EQ(0, invalid);
    return c;
  }
  void set_record(const char* var, const std::string& text) {
    ASSERT_EQ(0, dev.set_pvar(var, text.c_str(), 0, nullptr));
  }
};

TEST_F(SumRebase, StartLeavesOrTakesTheConfiguration) {
  std::unique_ptr<SUM_NewConfig> none;
  EXPECT_EQ(nullptr, SUM_Rebase::start_new_rebase(none));
  // Not valid: refused, still the caller's.
  auto invalid = std::make_unique<SUM_NewConfig>();
  EXPECT_EQ(nullptr, SUM_Rebase::start_new_rebase(invalid));
  EXPECT_NE(nullptr, invalid.get());

  auto config = change_to_int1();
  ASSERT_TRUE(config);
  int different = 0;
  ASSERT_EQ(0, config->is_different(different));
  EXPECT_EQ(1, different);
  const SUM_NewConfig* raw = config.get();
  std::unique_ptr<SUM_Rebase> op(SUM_Rebase::start_new_rebase(config));
  ASSERT_TRUE(op);
  EXPECT_EQ(nullptr, config.get());
  EXPECT_EQ(raw, op->op_new_config());
  EXPECT_EQ(SUM_Integration::prepared, op->op_state());
  EXPECT_EQ(3, op->op_format());
  // Nothing is written before the first saved step.
  int in_progress = 1;
  EXPECT_EQ(0, SUM_Rebase::has_rebase_in_progress(dev, in_progress));
  EXPECT_EQ(0, in_progress);
}

TEST_F(SumRebase, StartRefusedWhileAnOperationRuns) {
  struct Case {
    const char* var;
    const char* err;
  } cases[] = {
      {"WKF_DELIVER",
       "Unable to start a rebase operation while a deliver operation\nis in progress.\n"},
      {"WKF_REBASE", "Rebase operation already in progress on stream \"proj_dev\".\n"},
  };
  for (const Case& c : cases) {
    set_record(c.var, "ver=3\nowner=u\nstart=5\nstate=merging\n");
    auto config = change_to_int1();
    ASSERT_TRUE(config);
    PrintCapture cap;
    EXPECT_EQ(nullptr, SUM_Rebase::start_new_rebase(config)) << c.var;
    // Refused before the operation took it: still the caller's.
    EXPECT_NE(nullptr, config.get()) << c.var;
    EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR).find(c.err)) << cap.all(IMSG_ERROR);
    set_record(c.var, "");
  }
}

// The in-context merge is told each component the rebase moves, with its
// current and its new baseline; without a configuration it fails (38).
TEST_F(SumRebase, ConfigurationChangesEnterTheContextMerge) {
  auto config = change_to_int1();
  ASSERT_TRUE(config);
  std::unique_ptr<SUM_Rebase> op(SUM_Rebase::start_new_rebase(config));
  ASSERT_TRUE(op);
  SUM_ContextMerge merge;
  ASSERT_EQ(0, op->augment_context_merge(merge));
  EXPECT_EQ(SUM_ContextMerge::op_rebase, merge.op_kind());
  ASSERT_EQ(1u, merge.components().length());
  EXPECT_EQ(std::string("ca"), merge.components()[0].any_name());
  XML_Element info;
  ASSERT_EQ(0, merge.report_baselines(info));
  SUM_String text;
  ASSERT_EQ(0, info.string(text, 0));
  const std::string doc = static_cast<const char*>(text);
  const size_t old_at = doc.find("<old_found_bl>"), new_at = doc.find("<new_found_bl>");
  ASSERT_NE(std::string::npos, old_at) << doc;
  ASSERT_NE(std::string::npos, new_at) << doc;
  EXPECT_NE(std::string::npos, doc.find("ca_INITIAL", old_at)) << doc;
  EXPECT_LT(doc.find("ca_INITIAL", old_at), new_at) << doc;
  EXPECT_NE(std::string::npos, doc.find("INT_1", new_at)) << doc;

  // Taken back out: the operation then has none (and no longer owns it).
  SUM_NewConfig* held = nullptr;
  ASSERT_EQ(0, op->new_config(held));
  SUM_NewConfig* none = nullptr;
  op->set_new_config(none);
  std::unique_ptr<SUM_NewConfig> back(held);
  SUM_ContextMerge empty;
  PrintCapture cap;
  EXPECT_EQ(1001, op->augment_context_merge(empty));
  EXPECT_EQ(38, static_cast<int>(op->op_status()));
}

TEST_F(SumRebase, StrictRestoreNeedsTheConfigurationLenientDoesNot) {
  set_record("WKF_REBASE", "ver=3\nowner=u\nstart=5\nstate=merging\n");
  SUM_Rebase* raw = nullptr;
  {
    PrintCapture cap;
    EXPECT_EQ(1001, SUM_Rebase::rebase_in_progress(dev, raw, 0));
    EXPECT_EQ(nullptr, raw);
  }
  EXPECT_EQ(0, SUM_Rebase::rebase_in_progress(dev, raw, 1));
  std::unique_ptr<SUM_Rebase> op(raw);
  ASSERT_TRUE(op);
  EXPECT_EQ(SUM_Integration::merging, op->op_state());
  EXPECT_EQ(std::string("u"), static_cast<const char*>(op->op_owner()));

  // Damaged values are refused with their message, nothing is changed.
  const char* const damaged[] = {
      "ver=4\nstate=merging\n",
      "ver=3\nstate=no_such_state\n",
      "ver=3\nstate=merging\nview=not-a-uuid\n",
      "ver=3\nstate=merging\ncsid=junk\n",
      "ver=3\nstate=merging\ncfg=<ncfg><strm>stream:nosuch@/vobs/r_pvob</strm></ncfg>\n",
      "unknown_tag=1\n",
  };
  for (const char* text : damaged) {
    set_record("WKF_REBASE", text);
    PrintCapture cap;
    SUM_Rebase* r = nullptr;
    EXPECT_NE(0, SUM_Rebase::rebase_in_progress(dev, r, 0)) << text;
    delete r;
    SUM_String now;
    ASSERT_EQ(0, dev.pvar("WKF_REBASE", now));
    EXPECT_EQ(std::string(text), static_cast<const char*>(now));
  }
}

TEST_F(SumRebase, ResetStateOnlyFromReprocessMerging) {
  set_record("WKF_REBASE", "ver=3\nowner=u\nstart=5\nstate=merging\n");
  {
    PrintCapture cap;
    EXPECT_EQ(1001, SUM_Rebase::reset_rebase_state(dev));
    EXPECT_EQ("Cannot reset state of rebase operation\n", cap.all(IMSG_ERROR));
  }
  set_record("WKF_REBASE", "ver=3\nowner=u\nstart=5\nstate=reprocess_merging\n");
  EXPECT_EQ(0, SUM_Rebase::reset_rebase_state(dev));
  SUM_String now;
  ASSERT_EQ(0, dev.pvar("WKF_REBASE", now));
  EXPECT_EQ("ver=3\nowner=u\nstart=5\nstate=merging\n", std::string(now));
  set_record("WKF_REBASE", "");
  PrintCapture cap;
  EXPECT_EQ(1001, SUM_Rebase::reset_rebase_state(dev));
  EXPECT_EQ("No rebase operation is in progress on stream \"proj_dev\"\n", cap.all(IMSG_ERROR));
}

TEST_F(SumRebase, ConfigurationChangeReadsBackFromItsText) {
  auto config = change_to_int1();
  ASSERT_TRUE(config);
  SUM_String text;
  ASSERT_EQ(0, config->save(text));
  EXPECT_EQ(nullptr, strchr(text, '\n'));
  SUM_NewConfig* raw = nullptr;
  ASSERT_EQ(0, SUM_NewConfig::restore(text, raw));
  std::unique_ptr<SUM_NewConfig> back(raw);
  ASSERT_EQ(config->changes().length(), back->changes().length());
  for (unsigned i = 0; i < back->changes().length(); i++) {
    const SUM_FoundationChange* a = config->changes()[i];
    const SUM_FoundationChange* b = back->changes()[i];
    EXPECT_EQ(a->kind(), b->kind());
    EXPECT_TRUE(a->new_baseline() == b->new_baseline());
    EXPECT_TRUE(a->current_baseline() == b->current_baseline());
    EXPECT_TRUE(a->component() == b->component());
  }
  EXPECT_TRUE(back->stream() == dev);
  SUM_BaselineList a, b;
  ASSERT_EQ(0, config->new_foundation(a));
  ASSERT_EQ(0, back->new_foundation(b));
  EXPECT_TRUE(a == b);
  for (const char* bad : {"", "1", "2;x", "1;stream:proj_dev@/vobs/r_pvob;a|b", "<ncfg></ncfg>",
                          "<ncfg><strm>stream:proj_dev@/vobs/r_pvob</strm><x>1</x></ncfg>"}) {
    SUM_NewConfig* none = nullptr;
    EXPECT_EQ(1072, SUM_NewConfig::restore(bad, none)) << bad;
    EXPECT_EQ(nullptr, none) << bad;
  }
}

// A view of the integration stream with a checkout of its own: the rebase
// refuses it (status 88) unless the stream's policy allows them.  The
// fixture's checkout made in no view is not the view's.
TEST_F(SumRebase, CheckoutsInTheViewNeedThePolicy) {
  SUM_Stream integration;
  ASSERT_EQ(0, SUM_Stream::construct_from_selector("stream:proj_int@/vobs/r_pvob", SUM_Vob(), 1,
                                                   integration));
  const std::string dir = (home / "rv").string();
  ASSERT_EQ(0, tv_testing::make_snapshot_view(dir + ".vws", "rv", dir, home / "rv.cs",
                                              "element * /main/LATEST\n"))
      << view_last_error();
  SUM_String u;
  ASSERT_EQ(0, integration.univ_selector(u));
  view_handle_t* h = nullptr;
  ASSERT_EQ(0, view_get_handle_by_tag("rv", 0, &h));
  ASSERT_EQ(0,
            view_wkf_set_stream(h, (std::string("stream:") + static_cast<const char*>(u)).c_str()));
  view_free_handle(h);
  SUM_View view;
  ASSERT_EQ(0, SUM_View::construct_from_tag("rv", view));
  int has = 1;
  ASSERT_EQ(0, view.has_checkouts(has));
  ASSERT_EQ(0, has);
  const auto& ca = f.component("ca");
  uint32_t elem = 0, co = 0;
  std::string why;
  ASSERT_EQ(0, f.add_element(ca.root_vob, ca.root, "rv_co", ca.root, &elem, &why)) << why;
  vob_event_info_t ev{};
  ASSERT_EQ(0, vob_utl_checkout_pvt(ca.root_vob, nullptr, nullptr, elem, 0, 0, "rv", VOB_CO_NDATA,
                                    nullptr, 0, &ev, nullptr, nullptr, 0, &co));
  ASSERT_EQ(0, view.has_checkouts(has));
  ASSERT_EQ(1, has);

  // The stream's own foundation: a valid configuration that changes nothing.
  SUM_BaselineList now;
  int unavailable = 0;
  ASSERT_EQ(0, integration.foundation_baselines(now, unavailable));
  SUM_Foundation fdn;
  ASSERT_EQ(0, SUM_Foundation::construct_from_baselines(now, fdn));
  int invalid = 1;
  std::unique_ptr<SUM_NewConfig> config(
      SUM_NewConfig::validate_config_change(integration, fdn, SUM_NewConfigCBs(), invalid));
  ASSERT_TRUE(config);
  std::unique_ptr<SUM_Rebase> op(SUM_Rebase::start_new_rebase(config));
  ASSERT_TRUE(op);
  {
    PrintCapture cap;
    EXPECT_EQ(1001, op->prepare_view(view));
    EXPECT_EQ(88, static_cast<int>(op->op_status()));
    EXPECT_TRUE(op->op_target_view().is_null());
    EXPECT_NE("", cap.all(IMSG_ERROR));
  }
  {
    SUM_Project project;
    ASSERT_EQ(0, integration.project(project));
    set_project_policy(project, SUM_POLICY_REBASE_CO, "ENABLED");
  }
  EXPECT_EQ(0, op->prepare_view(view));
  EXPECT_TRUE(op->op_target_view() == view);
  // The view's spec is to carry the stream's next config-spec version.
  SUM_ConfigSpecId id;
  ASSERT_EQ(0, integration.config_spec_id(id));
  EXPECT_EQ(id.id_ver() + 1, op->op_cspec_id().id_ver());
}

}  // namespace

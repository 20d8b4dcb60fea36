// SUMUI_Rebase driven by a scripted client on a made world: a rebase of
// proj_dev from the recommended baselines to completion, a second one that
// has nothing to do, the refusals before anything starts, and a merge
// choice remembered across a pause and its resume.  The client writes
// every hook it is given to a log.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cmd/cmd_findmerge.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_deliver.h"
#include "sum/sum_rebase.h"
#include "sum/sumui_rebase.h"
#include "sum_capture.h"
#include "sum_stream_view.h"
#include "sumui_script.h"
#include "testing/method_bl_fixture.h"
#include "testing/method_fixture.h"
#include "testing/support.h"
#include "vob/vob.h"
#include "vob/vob_wkf_cspec.h"

namespace {

using tv_testing::MethodFixture;
using tv_testing::MethodScheme;

using sumui_test::Script;
using sumui_test::ScriptMonitor;

class ScriptRebase : public SUMUI_Rebase {
 public:
  explicit ScriptRebase(Script* s) : s_(s) {}
  // The client's interaction: the preview is read and accepted in the
  // script's view; then 'Complete', or a pause and a resume first.
  void interact() {
    if (!preview) {
      // A rebase resumed: it ran at once, 'Complete' is all that is left.
      if (s_->complete) {
        EXPECT_EQ(0, completeRebase()) << s_->all();
      }
      return;
    }
    SUM_Foundation f;
    int conflict = 0;
    EXPECT_EQ(0, get_preview_info(f, conflict));
    SUM_ActivityList acts;
    EXPECT_EQ(0, get_preview_activities(acts));
    s_->add("activities " + std::to_string(acts.length()));
    s_->preview_answer = preview_dialog_done(1, s_->view);
    if (s_->preview_answer) return;
    if (s_->pause) {
      // Paused during the run, which left the rebase open: the button
      // again resumes it.
      s_->pause = false;
      script_monitor()->pause_resume_button_pressed();
      s_->add("resumed");
    }
    if (s_->complete) {
      EXPECT_EQ(0, completeRebase()) << s_->all();
    }
  }
  SUMUI_IntgMonitor* create_monitor() override { return new ScriptMonitor(this, s_, "Rebase"); }
  SUMUI_Helper* create_helper() override {
    return new sumui_test::ScriptHelper<ScriptRebase>(this, s_);
  }
  void ui_init() override { s_->add("ui_init"); }
  void ui_start() override { s_->add("ui_start"); }
  int ui_ask_resume(int& cancel) override {
    s_->add("ask resume");
    cancel = ask_cancel;
    return 0;
  }
  void ui_end_ask_resume() override { s_->add("end ask resume"); }
  void ui_show_preview(const SUM_Stream& s, SUM_View& v, SUM_ViewList& views) override {
    s_->add("preview " + std::string(s.any_name()) + " view " +
            (v.is_null() ? std::string("-") : std::string(v.any_name())) + " of " +
            std::to_string(views.length()));
  }
  void ui_preview_closed() override { s_->add("preview closed"); }
  ScriptMonitor* script_monitor() { return static_cast<ScriptMonitor*>(monitor()); }
  void add_selector(const char* sel) { m_add_selectors.append(SUM_String(sel)); }
  bool preview = true;  // false: the run resumes a rebase in progress
  int ask_cancel = 0;   // the answer to the resume question

 private:
  Script* s_;
};

class SumuiRebase : public tv_testing::WithLockManager<::testing::Test> {
 protected:
  tv_testing::TempHome home;
  MethodFixture f;
  SUM_Stream dev, integration;
  SUM_View view;

  void SetUp() override {
    ASSERT_TRUE(lockmgr && lockmgr->started());
    { SUM_CacheControl flush; }
    home.install_templates();
    std::string why;
    ASSERT_EQ(
        0, MethodFixture::make((home / "var").string(), "u", MethodScheme::first_class, &f, &why))
        << why;
    ASSERT_EQ(0, f.add_history(&why)) << why;
    ASSERT_EQ(
        0, SUM_Stream::construct_from_selector("stream:proj_dev@/vobs/u_pvob", SUM_Vob(), 1, dev));
    ASSERT_EQ(0, SUM_Stream::construct_from_selector("stream:proj_int@/vobs/u_pvob", SUM_Vob(), 1,
                                                     integration));
    // This world was made for a proj_dev without a branch type of its own
    // (a read-only stream): its history carries no branches of one.
    SUM_BranchType own;
    ASSERT_EQ(0, dev.branch_type(own));
    ASSERT_EQ(0, dev.remove_hyperlink_to(own, VOB_WKOBJ_HLTYPE_STREAM_BRTYPE, nullptr, ""));
    attach_stream_view(home.path(), "urv", dev);
    ASSERT_EQ(0, SUM_View::construct_from_tag("urv", view));
  }
  void TearDown() override { vob_ob_close_all(); }

  void recommend(const char* name) {
    SUM_Baseline b;
    ASSERT_EQ(0, SUM_Baseline::construct_from_selector(
                     (std::string("baseline:") + name + "@/vobs/u_pvob").c_str(), SUM_Vob(), b));
    // A recommended baseline is a labelled one.
    tv_testing::BlFixture bl(f.pvob, f.project);
    bl.add_vermap(b.dbid(), (std::string(name) + "_LBL").c_str(), false);
    ASSERT_TRUE(bl.ok()) << bl.error();
    SUM_CacheControl flush;
    SUM_BaselineList l;
    l.append(b);
    ASSERT_EQ(0, integration.set_recbls(l, "", 0));
  }
  std::string ca_foundation() {
    SUM_CacheControl flush;
    SUM_BaselineList bls;
    int unavailable = 0;
    EXPECT_EQ(0, dev.foundation_baselines(bls, unavailable));
    std::string names;
    for (unsigned i = 0; i < bls.length(); i++) names += std::string(bls[i].any_name()) + " ";
    return names;
  }
  std::string record() {
    SUM_CacheControl flush;
    SUM_String text;
    EXPECT_EQ(0, dev.pvar("WKF_REBASE", text));
    return static_cast<const char*>(text);
  }
  static void in_order(const Script& s, const std::vector<std::string>& lines) {
    const std::string all = s.all();
    size_t at = 0;
    for (const auto& want : lines) {
      size_t found = all.find(want + "\n", at);
      ASSERT_NE(std::string::npos, found) << want << "\n" << all;
      at = found + want.size();
    }
  }
};

// From the recommended baselines to completion; a second run finds the
// stream up to date and starts nothing.
TEST_F(SumuiRebase, ScriptedRebaseFromTheRecommendedBaselinesToCompletion) {
  EXPECT_EQ("ca_INITIAL ", ca_foundation());
  recommend("INT_1");
  Script script;
  script.view = view;
  {
    ScriptRebase d(&script);
    d.set_stream(dev);
    d.set_no_current_view(1);
    EXPECT_EQ(0, d.run_operation()) << script.all();
  }
  in_order(script, {
                       "ui_start",
                       "ui_init",
                       "preview proj_dev view - of 0",
                       "activities 1",
                       "preview closed",
                       "action Updating rebase view's config spec...",
                       "progress Updating view \"urv\"... ",
                       "view update urv",
                       "progress after view update 0/0",
                       "action Updating stream's configuration...",
                       "action Rebase completed.",
                       "message 0 The rebase operation has completed successfully.",
                       "progress The rebase operation has completed successfully.",
                   });
  EXPECT_EQ("INT_1 ", ca_foundation());
  EXPECT_EQ("", record());

  Script again;
  again.view = view;
  again.complete = false;
  ScriptRebase d(&again);
  d.set_stream(dev);
  d.set_no_current_view(1);
  EXPECT_EQ(0, d.run_operation());
  EXPECT_EQ(0, again.preview_answer);
  in_order(again, {"message 0 This stream is currently up-to-date with respect\nto the project's "
                   "recommended baselines.\n\nIf desired, you may select alternate baselines "
                   "by\n clicking the \"Advanced...\" button."});
  EXPECT_EQ(nullptr, d.rebase());
}

// Refusals before anything starts, each with its message and status.
TEST_F(SumuiRebase, RefusalsBeforeAnythingStarts) {
  recommend("INT_1");
  SUM_View other;
  attach_stream_view(home.path(), "uiv", integration);
  ASSERT_EQ(0, SUM_View::construct_from_tag("uiv", other));
  struct Case {
    const char* name;
    bool other_view;
    std::vector<const char*> selectors;
    int status;
    std::string line;
  } cases[] = {
      {"view of another stream",
       true,
       {},
       1001,
       "detailed 6  | The specified view, \"uiv\", is not attached to the specified stream: "
       "\"proj_dev\""},
      {"selector naming no baseline",
       false,
       {"baseline:NO_SUCH@/vobs/u_pvob"},
       -1,
       "detailed 6  | Can't convert the specified baseline-selector "
       "(baseline:NO_SUCH@/vobs/u_pvob) to a valid baseline."},
      // The foundation refuses two baselines of one component; its words
      // are the message's narrow "%S".
      {"two baselines of one component",
       false,
       {"baseline:INT_1@/vobs/u_pvob", "baseline:INT_2@/vobs/u_pvob"},
       -1,
       "detailed 6  | Unable to add baselines to foundation.\n\nBaseline \"INT_2\" is in "
       "conflict with \"INT_1\"\n"},
  };
  for (const Case& c : cases) {
    Script script;
    ScriptRebase d(&script);
    d.set_stream(dev);
    d.set_no_current_view(1);
    if (c.other_view) d.set_view(other);
    for (const char* sel : c.selectors) d.add_selector(sel);
    const int st = d.run_operation();
    if (c.status > 0) {
      EXPECT_EQ(c.status, st) << c.name;
    } else {
      EXPECT_NE(0, st) << c.name;
    }
    EXPECT_NE(std::string::npos, script.all().find(c.line)) << c.name << "\n" << script.all();
    EXPECT_EQ(std::string::npos, script.all().find("preview ")) << c.name;
  }
  // No stream and no way to choose one: the client's answer ends the run.
  Script none;
  ScriptRebase d(&none);
  d.set_no_current_view(1);
  EXPECT_EQ(1001, d.run_operation());
  in_order(none, {"ui_start", "ui_init", "select stream"});
  EXPECT_EQ("", record());
  EXPECT_EQ("ca_INITIAL ", ca_foundation());
}

// A merge choice made with 'remember' survives a pause and its resume; the
// paused run leaves the rebase open, the resume completes it.
TEST_F(SumuiRebase, PauseAndResumeKeepTheRememberedMergeChoice) {
  recommend("INT_1");
  Script script;
  script.view = view;
  script.pause = true;
  ScriptRebase d(&script);
  d.set_stream(dev);
  d.set_no_current_view(1);
  EXPECT_EQ(0, d.run_operation()) << script.all();
  in_order(script, {"preview closed", "progress Rebase paused. (click 'Resume' to continue)",
                    "resumed", "message 0 The rebase operation has completed successfully."});
  EXPECT_EQ("INT_1 ", ca_foundation());
  EXPECT_EQ("", record());

  // The engine's merge procedure as registered on a rebase and on a
  // deliver: a user-merge element is asked once with 'remember', a pause
  // stops the engine at the next callback, and after the resume the choice
  // is applied unasked; a fresh start asks again.
  ScriptMonitor& m = *d.script_monitor();
  ASSERT_TRUE(d.rebase());
  SUM_Rebase& op = const_cast<SUM_Rebase&>(*d.rebase());
  m.set_in_complete_phase(0);  // the completion above left it set
  SUM_Deliver deliver;
  const std::vector<std::pair<const char*, std::function<cmd_findmerge_cb*()>>> registrations = {
      {"rebase",
       [&] {
         m.registerRebaseCallbacks(op);
         return op.callbacks().verctl;
       }},
      {"deliver",
       [&] {
         m.registerDeliverCallbacks(deliver);
         return deliver.callbacks().version_control;
       }},
  };
  for (const auto& [name, registered] : registrations) {
    cmd_findmerge_cb* rec = registered();
    ASSERT_NE(nullptr, rec) << name;
    ASSERT_NE(nullptr, rec->merge_fn) << name;
    auto merge = [&](const char* element, int& stop) {
      cmd_findmerge_init_merge_cb(rec, nullptr, 1, element, 2, 3, 4, 0);
      int merged = 0;
      stop = cmd_findmerge_invoke_merge_cb(rec, CMD_FM_MERGE_BY_USER, &merged);
      return rec->merge.step;
    };
    const int asked = script.asks;
    int stop = 0;
    m.begin_monitor();
    EXPECT_EQ(CMD_FM_MERGE_COPY, merge("e1", stop)) << name;
    EXPECT_EQ(0, stop) << name;
    m.pause_resume_button_pressed();
    EXPECT_EQ(CMD_FM_MERGE_COPY, merge("e2", stop)) << name;
    EXPECT_EQ(1, stop) << name;
    // The version-control steps stop at the pause too.
    int vstop = 0;
    rec->verctl_fn(rec, &vstop);
    EXPECT_EQ(1, vstop) << name;
    m.end_monitor();
    m.begin_monitor();  // the resume: the pause is over, the choice kept
    EXPECT_EQ(CMD_FM_MERGE_COPY, merge("e3", stop)) << name;
    EXPECT_EQ(0, stop) << name;
    EXPECT_EQ(asked + 1, script.asks) << name;
    m.end_monitor();
    m.begin_monitor();  // a fresh start asks again
    merge("e4", stop);
    EXPECT_EQ(asked + 2, script.asks) << name;
    m.end_monitor();
  }

  // A deliver's element and sorted-list hooks reach the client as a
  // rebase's do.
  m.registerDeliverCallbacks(deliver);
  SUM_DeliverCB hooks = deliver.callbacks();
  const size_t before = script.all().size();
  m.begin_monitor();
  SUM_FcsetKey keys[3]{};
  EXPECT_EQ(0, hooks.sorted_version_list.invoke(keys, 1, keys + 1, 2));
  EXPECT_EQ(0, hooks.element.invoke(SUM_Element(), 0, 3));
  m.end_monitor();
  const std::string heard = script.all().substr(before);
  EXPECT_NE(std::string::npos, heard.find("on_sorted_list 3")) << heard;
  EXPECT_NE(std::string::npos, heard.find("on_element")) << heard;
}

// A rebase left open is found by the next run, which asks: 'cancel' undoes
// it; resuming in a view that is not the rebase's is refused with message
// 7; resuming without a view runs at once in the rebase's view, and with a
// second view attached to the stream the completion says so.
TEST_F(SumuiRebase, RebaseInProgressIsResumedOrCancelled) {
  recommend("INT_1");
  attach_stream_view(home.path(), "urv2", dev);
  SUM_View second;
  ASSERT_EQ(0, SUM_View::construct_from_tag("urv2", second));
  // The stream counts its views by the tags it keeps.
  vob_event_info_t ev{};
  ASSERT_EQ(0, vob_event_info_get_curr(f.pvob, nullptr, &ev));
  for (const char* tag : {"urv", "urv2"})
    ASSERT_EQ(0, vob_utl_view_set_stream(f.pvob, tag, dev.dbid(), &ev));
  auto leave_open = [&] {
    Script script;
    script.view = view;
    script.complete = false;
    ScriptRebase d(&script);
    d.set_stream(dev);
    d.set_no_current_view(1);
    ASSERT_EQ(0, d.run_operation()) << script.all();
    ASSERT_NE("", record());
  };
  struct Case {
    const char* name;
    int cancel;
    bool other_view;
    int status;
    std::string line;
    const char* foundation;
    bool open_after;
  } cases[] = {
      {"cancelled", 1, false, 1001, "message 0 The rebase operation was successfully canceled.",
       "ca_INITIAL ", false},
      {"resumed in another view", 0, true, -1,
       "detailed 6  | Unable to resume the rebase operation.\n\nurv2", "ca_INITIAL ", true},
      {"resumed", 0, false, 0,
       "message 0 The rebase operation has completed successfully.\n\nThis stream has more "
       "than one attached view.",
       "INT_1 ", false},
  };
  leave_open();
  for (const Case& c : cases) {
    Script script;
    ScriptRebase d(&script);
    d.preview = false;
    d.ask_cancel = c.cancel;
    d.set_stream(dev);
    d.set_no_current_view(1);
    if (c.other_view) d.set_view(second);
    const int st = d.run_operation();
    if (c.status >= 0) {
      EXPECT_EQ(c.status, st) << c.name << "\n" << script.all();
    } else {
      EXPECT_NE(0, st) << c.name;
    }
    in_order(script, {"ask resume", "end ask resume"});
    EXPECT_NE(std::string::npos, script.all().find(c.line)) << c.name << "\n" << script.all();
    EXPECT_EQ(std::string::npos, script.all().find("preview ")) << c.name;
    EXPECT_EQ(c.foundation, ca_foundation()) << c.name;
    EXPECT_EQ(c.open_after, record() != "") << c.name;
    if (!c.open_after && c.cancel) leave_open();
  }
}

// With nothing recommended a development stream is up to date with a
// warning that names the stream it rebases from; an integration stream
// rebases onto its own foundation, up to date without that warning.
TEST_F(SumuiRebase, NothingRecommendedOrOwnFoundationIsUpToDate) {
  attach_stream_view(home.path(), "uiv", integration);
  SUM_View iview;
  ASSERT_EQ(0, SUM_View::construct_from_tag("uiv", iview));
  // The development stream keeps its view: the preview offers it.
  vob_event_info_t ev{};
  ASSERT_EQ(0, vob_event_info_get_curr(f.pvob, nullptr, &ev));
  ASSERT_EQ(0, vob_utl_view_set_stream(f.pvob, "urv", dev.dbid(), &ev));
  struct Case {
    const char* name;
    SUM_Stream* stream;
    SUM_View* view;
    bool warned;
    const char* preview;
  } cases[] = {
      {"development stream", &dev, &view, true, "preview proj_dev view urv of 1"},
      {"integration stream", &integration, &iview, false, "preview proj_int view - of 0"},
  };
  for (const Case& c : cases) {
    Script script;
    script.view = *c.view;
    script.complete = false;
    ScriptRebase d(&script);
    d.set_stream(*c.stream);
    d.set_no_current_view(1);
    EXPECT_EQ(0, d.run_operation()) << c.name << "\n" << script.all();
    EXPECT_EQ(0, script.preview_answer) << c.name;
    const std::string all = script.all();
    EXPECT_NE(std::string::npos, all.find(std::string(c.preview) + "\n")) << c.name << "\n" << all;
    EXPECT_EQ(c.warned, all.find("detailed 4  | The recommended baseline list of the proj_int "
                                 "stream\nis currently set to NULL.") != std::string::npos)
        << c.name << "\n"
        << all;
    EXPECT_NE(std::string::npos, all.find("message 0 This stream is currently up-to-date with "
                                          "respect\nto the project's recommended baselines."))
        << c.name << "\n"
        << all;
    EXPECT_EQ(nullptr, d.rebase()) << c.name;
  }
  EXPECT_EQ("ca_INITIAL ", ca_foundation());
  EXPECT_EQ("", record());
}

// A status text longer than 8192 characters and a progress text longer
// than its line are cut, shown cut, and the cut logged.
TEST_F(SumuiRebase, OverlongTextsAreCutAndLogged) {
  Script script;
  ScriptRebase d(&script);
  d.set_no_current_view(1);
  EXPECT_EQ(1001, d.run_operation());  // no stream: helper and monitor stay
  const std::string selector(9000, 'x');
  {
    PrintCapture cap;
    ASSERT_TRUE(d.test_show_message(true, IMSG_ERROR, _sumui_rebase_sum_msg_table_adr(), 30,
                                    selector.c_str(), ""));
    const std::string shown = script.log.back();
    const std::string head = "detailed 6  | Can't convert the specified baseline-selector (";
    ASSERT_EQ(0u, shown.rfind(head, 0)) << shown.substr(0, 100);
    EXPECT_EQ(8192u, shown.size() - std::string("detailed 6  | ").size());
    EXPECT_NE(std::string::npos,
              cap.all(IMSG_ERROR)
                  .find("Internal string buffer overrun.  String fragment: Can't "
                        "convert the specified baseline-selector (xxx"))
        << cap.all(IMSG_ERROR);
  }
  const std::string label(600, 'L');
  ScriptMonitor m(&d, &script, label.c_str());
  m.begin_monitor();
  m.pause_resume_button_pressed();
  PrintCapture cap;
  m.end_monitor();
  EXPECT_EQ(std::string("progress ") + std::string(511, 'L'), script.log.back());
  EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR).find("Internal string buffer overrun."))
      << cap.all(IMSG_ERROR);
}

// The long status of a rebase in progress with the line naming its state;
// without one, the message and 1001.
TEST_F(SumuiRebase, ReportRebaseStateNamesTheSavedState) {
  SUM_String state;
  {
    PrintCapture cap;
    EXPECT_EQ(1001, SUM_Rebase::report_rebase_state(dev, state));
    EXPECT_EQ("No rebase operation is in progress on stream \"proj_dev\"\n", cap.all(IMSG_ERROR));
  }
  recommend("INT_1");
  Script script;
  script.view = view;
  script.complete = false;
  {
    ScriptRebase d(&script);
    d.set_stream(dev);
    d.set_no_current_view(1);
    EXPECT_EQ(0, d.run_operation()) << script.all();
  }
  SUM_CacheControl flush;
  PrintCapture cap;
  ASSERT_EQ(0, SUM_Rebase::report_rebase_state(dev, state)) << cap.all(IMSG_ERROR);
  EXPECT_EQ(std::string("view_reloaded"), static_cast<const char*>(state));
  std::string out = cap.all(IMSG_OUTPUT);
  // The start time and owner vary: the line that carries them is cut.
  const size_t started = out.find("Started ");
  ASSERT_NE(std::string::npos, started) << out;
  out.erase(started, out.find('\n', started) + 1 - started);
  EXPECT_EQ(
      "Rebase operation in progress on stream \"stream:proj_dev@/vobs/u_pvob\"\n"
      "        The integration activity has not been created.\n"
      "    Using view \"urv\".\n"
      "    Integration Stream Baselines:\n"
      "        baseline:INT_1@/vobs/u_pvob\n"
      "Activities included in this operation:\n"
      "    activity:act_one@/vobs/u_pvob\n"
      "Rebase operation is currently in state \"view_reloaded\"\n",
      out);
}

}  // namespace

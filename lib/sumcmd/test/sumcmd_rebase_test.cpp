// rebase through tolvtool on the world of `tvsum demo`: a development
// stream's snapshot view moved onto the integration stream's recommended
// baselines and completed, the status of a stream without a rebase, the
// second rebase that has nothing to do, and the refusals before anything
// starts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "demo_world.h"
#include "testing/support.h"

namespace fs = std::filesystem;

namespace {

class RebaseCmd : public sumcmd_test::DemoWorld<::testing::Test> {
 protected:
  fs::path work;
  std::string iview, dview;

  void SetUp() override {
    make_world("rb", false);
    if (HasFatalFailure()) return;
    work = *home / ("work_" + tag);
    fs::create_directories(work);
    iview = tag + "_int";
    dview = tag + "_dv";
    auto r = run({"mkview", "-stream", "stream:proj_int@" + pvob, "-snapshot", "-tag", iview,
                  (work / "int").string()});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    r = run({"mkview", "-stream", "stream:proj_dev@" + pvob, "-snapshot", "-tag", dview,
             (work / "dv").string()});
    ASSERT_EQ(0, r.status) << r.out << r.err;
  }

  tv_testing::RunResult run(std::vector<std::string> args, const std::string& input = "",
                            std::vector<std::string> env = {}) {
    args.insert(args.begin(), tv_testing::bin_dir() + "/tolvtool");
    env.push_back("TOLVANE_EDITION=full");
    return tv_testing::run(args, input, env, std::chrono::seconds(120), work.string());
  }
  // A new baseline of the integration stream, recommended by it.
  void recommend_new_baselines() {
    auto r = run({"mkbl", "-nc", "-view", iview, "-all", "NEXT"});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    r = run({"chstream", "-nc", "-recommended", "-default", at("proj_int")});
    ASSERT_EQ(0, r.status) << r.out << r.err;
  }
  std::string status() { return run({"rebase", "-status", "-view", dview}).out; }
  static bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
  const std::string kNone = "No rebase in progress for stream \"proj_dev\".\n";
  const std::string kNotNeeded =
      "No rebase needed: stream \"proj_dev\" is already based on the specified baselines.\n";
};

TEST_F(RebaseCmd, RecommendedCompleteThenNothingToDo) {
  const std::string dev = at("proj_dev");
  auto r = run({"rebase", "-status", "-stream", dev});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("No rebase in progress for stream \"proj_dev\".\n", r.out);

  recommend_new_baselines();
  if (HasFatalFailure()) return;

  // The hyperlinks the rebase draws from its stream and activities, kinds
  // no policy gives rights to, log no internal error.
  const fs::path errors = *home / "log" / "internal_error_log";
  const auto logged = [&] { return fs::exists(errors) ? fs::file_size(errors) : 0; };
  const auto before = logged();
  r = run({"rebase", "-recommended", "-view", dview, "-complete", "-force"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("Rebase completed.")) << r.out << r.err;
  EXPECT_EQ(before, logged()) << tv_testing::read_file(errors);
  // The stream is on the new baselines: a second rebase has nothing to do.

  r = run({"rebase", "-status", "-view", dview});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("No rebase in progress for stream \"proj_dev\".\n", r.out);
  r = run({"rebase", "-recommended", "-view", dview});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("No rebase needed: stream \"proj_dev\" is already based on the specified baselines.\n",
            r.out);
  expect_clean_db();
}

TEST_F(RebaseCmd, RefusalsBeforeAnythingStarts) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"rebase", "-recommended"},
       "tolvtool: Error: Cannot determine view context.\ntolvtool: Error: Unable to rebase.\n"},
      {{"rebase", "-recommended", "-view", iview},
       "tolvtool: Error: Cannot rebase -recommended the integration stream.\n"
       "tolvtool: Error: Unable to rebase stream \"proj_int\".\n"},
      {{"rebase", "-resume", "-view", dview},
       "tolvtool: Error: No rebase in progress for stream \"proj_dev\".\n"
       "tolvtool: Error: Unable to resume rebase.\n"},
      {{"rebase", "-cancel", "-view", dview},
       "tolvtool: Error: No rebase in progress for stream \"proj_dev\".\n"
       "tolvtool: Error: Unable to cancel rebase.\n"},
  };
  for (const Case& c : cases) {
    auto r = run(c.args);
    EXPECT_NE(0, r.status) << c.args.back();
    EXPECT_EQ(c.err, r.err) << c.args.back() << r.out;
  }
  expect_clean_db();
}

// Without -complete the rebase stops after its merges; -status shows it, a
// new rebase is refused, and -complete resumes it to the end.
TEST_F(RebaseCmd, StopsBeforeCompletionThenCompletes) {
  recommend_new_baselines();
  if (HasFatalFailure()) return;
  auto r = run({"rebase", "-recommended", "-view", dview});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(has(r.out,
                  "Build and test are necessary to ensure that any merges and "
                  "configuration changes were completed correctly.\nWhen build and test "
                  "are confirmed, run \"tolvtool rebase -complete\".\n"))
      << r.out;
  const std::string st = status();
  EXPECT_TRUE(has(st, "proj_dev")) << st;
  EXPECT_TRUE(has(st, "    Integration Stream Baselines:\n")) << st;
  EXPECT_TRUE(has(st, "NEXT")) << st;
  auto shorter = run({"rebase", "-status", "-short", "-view", dview});
  EXPECT_EQ(0, shorter.status) << shorter.err;
  EXPECT_FALSE(has(shorter.out, "activity:")) << shorter.out;
  EXPECT_EQ(0, run({"rebase", "-status", "-long", "-view", dview}).status);

  r = run({"rebase", "-recommended", "-view", dview});
  EXPECT_NE(0, r.status);
  EXPECT_EQ(
      "tolvtool: Error: Rebase in progress on stream \"proj_dev\".\n"
      "tolvtool: Error: Use cancel, resume or complete options to reconcile the rebase "
      "operation.\n",
      r.err);
  r = run({"rebase", "-complete", "-recommended", "-view", dview});
  EXPECT_NE(0, r.status);
  EXPECT_TRUE(has(r.err,
                  "Rebase in progress prevents usage of options recommended, baseline, "
                  "and dbaseline with option complete.\n"))
      << r.err;

  r = run({"rebase", "-complete", "-view", dview});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Rebase in progress on stream \"proj_dev\".\nStarted by \"")) << r.out;
  EXPECT_TRUE(has(r.out, "Rebase completed.")) << r.out;
  EXPECT_EQ(kNone, status());
  EXPECT_EQ(kNotNeeded, run({"rebase", "-recommended", "-view", dview}).out);
  expect_clean_db();
}

// A cancel answered with anything but yes changes nothing; a forced one
// leaves the stream on its old baselines.
TEST_F(RebaseCmd, CancelLeavesTheStreamAsBefore) {
  recommend_new_baselines();
  if (HasFatalFailure()) return;
  auto r = run({"rebase", "-recommended", "-view", dview});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  r = run({"rebase", "-cancel", "-view", dview}, "n\n");
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_NE(kNone, status());
  r = run({"rebase", "-cancel", "-force", "-view", dview});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Rebase canceled.\n")) << r.out;
  EXPECT_EQ(kNone, status());
  // Still on the old baselines: the same rebase has work again.
  r = run({"rebase", "-preview", "-short", "-recommended", "-view", dview});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_FALSE(has(r.out, kNotNeeded)) << r.out;
  EXPECT_TRUE(has(r.out, "    activity:act_one@" + pvob + "\n")) << r.out;
  // The long form names each activity with its owner.
  r = run({"rebase", "-preview", "-recommended", "-view", dview});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_FALSE(has(r.out, "No activities to include in this rebase.")) << r.out;
  EXPECT_TRUE(has(r.out, "activity:act_one@" + pvob)) << r.out;
  EXPECT_EQ(kNone, status());
  expect_clean_db();
}

// Killed once a state is saved: -status shows the rebase, cancel is
// refused once completion has begun, and -complete ends it as an
// uninterrupted run would.
TEST_F(RebaseCmd, KilledAtSavedStatesResumes) {
  // A stream made by mkstream, with its branch type: every step runs.
  auto m = run({"mkstream", "-nc", "-in", at("proj_int"), at("d2")});
  ASSERT_EQ(0, m.status) << m.out << m.err;
  const std::string view = tag + "_d2";
  m = run({"mkview", "-stream", "stream:d2@" + pvob, "-snapshot", "-tag", view,
           (work / "d2").string()});
  ASSERT_EQ(0, m.status) << m.out << m.err;
  recommend_new_baselines();
  if (HasFatalFailure()) return;
  auto d2_status = [&] { return run({"rebase", "-status", "-view", view}).out; };
  auto r = run({"rebase", "-recommended", "-view", view, "-complete", "-force"}, "",
               {"TVANE_FAULT_POINT=sum.rebase.merging", "TVANE_NO_LOG=1"});
  EXPECT_EQ(128 + 9, r.status) << r.out << r.err;
  expect_clean_db();
  EXPECT_TRUE(has(d2_status(), "    Integration Stream Baselines:\n"));
  r = run({"rebase", "-complete", "-view", view}, "",
          {"TVANE_FAULT_POINT=sum.rebase.reprocess_merging", "TVANE_NO_LOG=1"});
  EXPECT_EQ(128 + 9, r.status) << r.out << r.err;
  expect_clean_db();
  r = run({"rebase", "-cancel", "-force", "-view", view});
  EXPECT_NE(0, r.status);
  EXPECT_EQ(
      "tolvtool: Error: Unable to cancel rebase because another operation is trying to "
      "complete.\ntolvtool: Error: Unable to cancel rebase.\n",
      r.err);
  r = run({"rebase", "-complete", "-view", view});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Rebase completed.")) << r.out;
  EXPECT_EQ("No rebase in progress for stream \"d2\".\n", d2_status());
  EXPECT_EQ("No rebase needed: stream \"d2\" is already based on the specified baselines.\n",
            run({"rebase", "-recommended", "-view", view}).out);
  expect_clean_db();
}

// Killed inside the commit of the new configuration, after its first
// component is written: -complete runs the commit again, which writes no
// component twice, and ends as an uninterrupted run would.
TEST_F(RebaseCmd, KilledInsideTheConfigurationCommitCompletes) {
  auto m = run({"mkstream", "-nc", "-in", at("proj_int"), at("d3")});
  ASSERT_EQ(0, m.status) << m.out << m.err;
  const std::string view = tag + "_d3";
  m = run({"mkview", "-stream", "stream:d3@" + pvob, "-snapshot", "-tag", view,
           (work / "d3").string()});
  ASSERT_EQ(0, m.status) << m.out << m.err;
  recommend_new_baselines();
  if (HasFatalFailure()) return;
  auto r = run({"rebase", "-recommended", "-view", view, "-complete", "-force"}, "",
               {"TVANE_FAULT_POINT=sum.config.change_committed", "TVANE_NO_LOG=1"});
  EXPECT_EQ(128 + 9, r.status) << r.out << r.err;
  expect_clean_db();
  r = run({"rebase", "-complete", "-view", view});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Rebase completed.")) << r.out;
  EXPECT_EQ("No rebase in progress for stream \"d3\".\n",
            run({"rebase", "-status", "-view", view}).out);
  EXPECT_EQ("No rebase needed: stream \"d3\" is already based on the specified baselines.\n",
            run({"rebase", "-recommended", "-view", view}).out);
  expect_clean_db();
}

// Killed after each state a cancel may undo: the cancel leaves no rebase,
// the stream on its old baselines, and the same rebase runs again to the
// end.
TEST_F(RebaseCmd, CancelAfterAKillAtEachEarlyState) {
  auto m = run({"mkstream", "-nc", "-in", at("proj_int"), at("d4")});
  ASSERT_EQ(0, m.status) << m.out << m.err;
  const std::string view = tag + "_d4";
  m = run({"mkview", "-stream", "stream:d4@" + pvob, "-snapshot", "-tag", view,
           (work / "d4").string()});
  ASSERT_EQ(0, m.status) << m.out << m.err;
  recommend_new_baselines();
  if (HasFatalFailure()) return;
  const std::string none = "No rebase in progress for stream \"d4\".\n";
  for (const char* state : {"op_committed", "cspec_updated", "view_reloaded", "integact_created",
                            "integact_set", "merging"}) {
    auto r = run({"rebase", "-recommended", "-view", view, "-complete", "-force"}, "",
                 {std::string("TVANE_FAULT_POINT=sum.rebase.") + state, "TVANE_NO_LOG=1"});
    EXPECT_EQ(128 + 9, r.status) << state << r.out << r.err;
    EXPECT_NE(none, run({"rebase", "-status", "-view", view}).out) << state;
    if (std::string(state) == "merging") {
      EXPECT_TRUE(
          has(run({"lsactivity", "-short", "-in", "stream:" + at("d4")}).out, "rebase.d4."));
    }
    r = run({"rebase", "-cancel", "-force", "-view", view});
    EXPECT_EQ(0, r.status) << state << r.out << r.err;
    EXPECT_TRUE(has(r.out, "Rebase canceled.\n")) << state << r.out;
    EXPECT_EQ(none, run({"rebase", "-status", "-view", view}).out) << state;
    // No integration activity is left behind.
    const auto acts = run({"lsactivity", "-short", "-in", "stream:" + at("d4")});
    EXPECT_EQ(0, acts.status) << acts.err;
    EXPECT_FALSE(has(acts.out, "rebase.d4.")) << state << acts.out;
    expect_clean_db();
  }
  auto r = run({"rebase", "-recommended", "-view", view, "-complete", "-force"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Rebase completed.")) << r.out;
  EXPECT_EQ("No rebase needed: stream \"d4\" is already based on the specified baselines.\n",
            run({"rebase", "-recommended", "-view", view}).out);
  expect_clean_db();
}

// -graphical hands the stream and the view to the merge manager of the
// product's tool directory (a recording stand-in here), one argument each;
// its failure is the command's.
TEST_F(RebaseCmd, GraphicalStartsTheMergeManager) {
  fs::create_directories(*home / "bin");
  const fs::path prog = *home / "bin" / "tolvmrgman";
  fs::copy_file(tv_testing::test_bin_dir() + "/tolvdescribe", prog,
                fs::copy_options::overwrite_existing);
  const std::string log = (work / "mrgman.args").string();
  auto r = run({"rebase", "-graphical", "-view", dview, "-qall"}, "", {"TOLVANE_STUB_LOG=" + log});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  r = run({"rebase", "-graphical", "-view", dview}, "",
          {"TOLVANE_STUB_LOG=" + log, "TOLVANE_STUB_STATUS=3"});
  EXPECT_NE(0, r.status);
  fs::remove(prog);
  std::string got = tv_testing::read_file(log);
  for (char& ch : got)
    if (ch == '\0') ch = '|';
  const std::string head =
      prog.string() + "|-rebase|-stream|stream:proj_dev@" + pvob + "|-toview|" + dview + "|";
  EXPECT_EQ(head + "-qall|\n" + head + "\n", got);
}

// A read-only stream is rebased without an integration activity or
// merges; -reset -view moves a rebase in progress to another view of the
// stream, where it completes.
TEST_F(RebaseCmd, ReadOnlyStreamAndResetToAnotherView) {
  auto r = run({"mkstream", "-nc", "-readonly", "-in", at("proj_int"), at("ro")});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  r = run({"mkview", "-stream", "stream:ro@" + pvob, "-snapshot", "-tag", tag + "_ro",
           (work / "ro").string()});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  recommend_new_baselines();
  if (HasFatalFailure()) return;
  r = run({"rebase", "-recommended", "-view", tag + "_ro", "-complete", "-force"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Rebase completed.")) << r.out;
  EXPECT_FALSE(has(r.out, "Creating integration activity...")) << r.out;
  EXPECT_EQ("No rebase needed: stream \"ro\" is already based on the specified baselines.\n",
            run({"rebase", "-recommended", "-view", tag + "_ro"}).out);

  const std::string other = tag + "_dv2";
  r = run({"mkview", "-stream", "stream:proj_dev@" + pvob, "-snapshot", "-tag", other,
           (work / "dv2").string()});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  r = run({"rebase", "-recommended", "-view", dview});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  r = run({"rebase", "-resume", "-view", other});
  EXPECT_NE(0, r.status);
  EXPECT_TRUE(
      has(r.err, "View \"" + other + "\" is not the view in which you started this operation.\n"))
      << r.err;
  r = run({"rebase", "-resume", "-reset", "-view", other});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(has(r.out,
                  "The stream's configuration has changed.\nMaking sure the new view shows "
                  "the stream's current configuration...\n"))
      << r.out;
  EXPECT_TRUE(has(status(), "Using view \"" + other + "\".")) << status();
  r = run({"rebase", "-complete", "-view", other});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Rebase completed.")) << r.out;
  EXPECT_EQ(kNone, status());
  expect_clean_db();
}

}  // namespace

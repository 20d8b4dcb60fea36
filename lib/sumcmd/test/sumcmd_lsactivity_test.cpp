// lsactivity through tolvtool on the world of `tvsum demo`, in both
// storage schemes, with a snapshot view of the integration stream: a
// stream's activities, a repository's, named ones, the view's and its
// current one, the owner filter, the contributors of integration
// activities, the ancestor chain and the long form; the trees and ancestor
// chains of folders, projects and streams and their view forms.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "demo_world.h"
#include "testing/support.h"

namespace fs = std::filesystem;

namespace {

class LsActCmd : public sumcmd_test::DemoWorld<::testing::TestWithParam<bool>> {
 protected:
  fs::path work;
  std::string view;

  void SetUp() override {
    make_world("la", GetParam());
    if (HasFatalFailure()) return;
    work = *home / ("work_" + tag);
    fs::create_directories(work);
    view = tag + "_int";
    auto r = run({"mkview", "-stream", "stream:proj_int@" + pvob, "-snapshot", "-tag", view,
                  (work / "int").string()});
    ASSERT_EQ(0, r.status) << r.out << r.err;
  }

  tv_testing::RunResult run(std::vector<std::string> args, const fs::path& cwd = {}) {
    args.insert(args.begin(), tv_testing::bin_dir() + "/tolvtool");
    return tv_testing::run(args, "", {"TOLVANE_EDITION=full"}, std::chrono::seconds(120),
                           (cwd.empty() ? work : cwd).string());
  }
};

std::string lines(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += n + "\n";
  return out;
}

TEST_P(LsActCmd, Listings) {
  const std::string int_acts =
      lines({"act_one", "act_two", "act_empty", "deliver_dev", "deliver_running"});
  const std::string dev_acts = lines({"dev_fix", "rebase_dev"});
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      // A stream's activities; with -recurse those of the streams below.
      {{"lsactivity", "-short", "-in", "stream:proj_int@" + pvob}, 0, int_acts, ""},
      {{"lsactivity", "-short", "-in", "stream:proj_dev@" + pvob}, 0, dev_acts, ""},
      {{"lsactivity", "-short", "-recurse", "-in", "stream:proj_int@" + pvob},
       0,
       int_acts + dev_acts,
       ""},
      {{"lsactivity", "-short", "-in", "stream:nope@" + pvob}, 2, "", ""},
      // Every activity of the project repository.
      {{"lsactivity", "-short", "-invob", pvob}, 0, int_acts + dev_acts, ""},
      {{"lsactivity", "-short", "-invob", "/vobs/" + tag + "_cvob1"},
       2,
       "",
       "tolvtool: Error: Not a WKF PVOB: \"/vobs/" + tag + "_cvob1\".\n"},
      // Operands: one that does not resolve fails the command, not the
      // others.
      {{"lsactivity", "-short", at("act_one"), at("nope"), at("dev_fix")},
       2,
       lines({"act_one", "dev_fix"}),
       ""},
      {{"lsactivity", "-fmt", "%n|%[title]p\\n", at("act_one"), at("act_empty")},
       0,
       "act_one|Title of act_one\nact_empty|Title of act_empty\n",
       ""},
      // The view's stream: named, or the current view.
      {{"lsactivity", "-short", "-view", view}, 0, int_acts, ""},
      {{"lsactivity", "-short"}, 2, "", "tolvtool: Error: Cannot determine view context.\n"},
      {{"lsactivity", "-short", "-cview"},
       2,
       "",
       "tolvtool: Error: Cannot determine view context.\n"},
      // The contributors of an integration activity: by activity here.
      {{"lsactivity", "-contrib", at("deliver_dev")}, 0, "dev_fix\n", ""},
      {{"lsactivity", "-contrib", at("rebase_dev")}, 0, "act_one\n", ""},
      {{"lsactivity", "-contrib", at("act_one")},
       2,
       "",
       "tolvtool: Error: Activity \"" + at("act_one") +
           "\" is not a deliver or rebase integration activity.\n"},
      // The activities of a stream and of a baseline, a stream's project.
      {{"lsstream", "-fmt", "%[activities]Cp|%[project]p\\n", "stream:proj_dev@" + pvob},
       0,
       "dev_fix, rebase_dev|proj\n",
       ""},
      {{"lsbl", "-fmt", "%[activities]Np\\n", at("INT_2")}, 0, "act_one\nact_two\n", ""},
      // No view has a current activity yet.
      {{"lsactivity", "-cact", "-view", view}, 0, "", ""},
      // The stream's trackers: none is configured, so no task.
      {{"lsactivity", "-find", "-in", "stream:proj_int@" + pvob}, 0, "", ""},
      // A provider no plug-in serves: the query finds no provider, the
      // command fails.
      {{"lsactivity", "-find", "-provider", "nosuch", "-in", "stream:proj_int@" + pvob}, 2, "", ""},
      {{"lsactivity", "-find", "-provider", "nosuch", at("act_one")}, 2, "", ""},
  };
  for (const Case& c : cases) {
    auto r = run(c.args);
    std::string line;
    for (const auto& x : c.args) line += x + " ";
    EXPECT_EQ(c.status, r.status) << line << r.err;
    EXPECT_EQ(c.out, r.out) << line;
    EXPECT_EQ(c.err, r.err) << line;
  }

  // The contributors by selector, comma-separated.
  if (!GetParam()) {
    auto sel = run({"lsactivity", "-fmt", "%[contrib_acts]CXp\\n", at("rebase_dev")});
    EXPECT_EQ("activity:act_one@" + pvob + "\n", sel.out) << sel.err;
  }
  // The default line carries the title; the long form the description.
  auto r = run({"lsactivity", at("act_one")});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("  act_one  ")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\"Title of act_one\"\n")) << r.out;
  r = run({"lsactivity", "-long", at("act_one")});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(0u, r.out.find("activity \"act_one\"\n")) << r.out;
  // The ancestor chain from the root folder, each one level deeper; the
  // project's integration stream marked; -depth 1 the activity alone.
  r = run({"lsactivity", "-ancestor", at("act_one")});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "RootFolder                      folder    \n"
      "  proj                          project   \n"
      "    *proj_int                   stream    \n"
      "      act_one                   activity   \"Title of act_one\"\n",
      r.out);
  r = run({"lsactivity", "-ancestor", "-depth", "1", at("act_one")});
  EXPECT_EQ("act_one                         activity   \"Title of act_one\"\n", r.out);
}

TEST_P(LsActCmd, TheViewsActivities) {
  // Inside the view: its stream's activities and its current activity.
  const fs::path inside = work / "int";
  auto r = run({"lsactivity", "-short", "-cview"}, inside);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(0u, r.out.find("act_one\nact_two\n")) << r.out;
  r = tv_testing::run({tv_testing::test_bin_dir() + "/tvsum", "setact", view, at("act_two")});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  r = run({"lsactivity", "-short", "-cact"}, inside);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("act_two\n", r.out);
  r = run({"lsactivity", "-cact", "-ancestor", "-depth", "2", "-view", view});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(0u, r.out.find("*proj_int")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\n  act_two")) << r.out;

  // -me keeps the caller's own: activities are owned by whoever made them,
  // here the test's user for the world's and the new one alike.
  r = run({"mkactivity", "-nc", "-headline", "mine", "-in", "stream:proj_int@" + pvob, at("mine")});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  r = run({"lsactivity", "-short", "-me"}, inside);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  EXPECT_NE(std::string::npos, r.out.find("act_one\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("mine\n")) << r.out;
  expect_clean_db();
}

// The other listings' trees, ancestors and view forms: each line the
// indented name, the kind at the column stop, an activity's title.
TEST_P(LsActCmd, ContainerTreesAndViews) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"lsfolder", "-tree", "-invob", pvob},
       "RootFolder                      folder    \n"
       "  proj                          project   \n"
       "    *proj_int                   stream    \n"
       "      proj_dev                  stream    \n"
       "        dev_fix                 activity   \"dev_fix\"\n"
       "        rebase_dev              activity   \"rebase_dev\"\n"
       "      proj_rel                  stream    \n"
       "      act_one                   activity   \"Title of act_one\"\n"
       "      act_two                   activity   \"Title of act_two\"\n"
       "      act_empty                 activity   \"Title of act_empty\"\n"
       "      deliver_dev               activity   \"deliver_dev\"\n"
       "      deliver_running           activity   \"deliver_running\"\n"},
      {{"lsfolder", "-tree", "-depth", "1", "-invob", pvob},
       "RootFolder                      folder    \n"},
      {{"lsproject", "-tree", "project:proj@" + pvob},
       "proj                            project   \n"
       "  *proj_int                     stream    \n"
       "    proj_dev                    stream    \n"
       "      dev_fix                   activity   \"dev_fix\"\n"
       "      rebase_dev                activity   \"rebase_dev\"\n"
       "    proj_rel                    stream    \n"
       "    act_one                     activity   \"Title of act_one\"\n"
       "    act_two                     activity   \"Title of act_two\"\n"
       "    act_empty                   activity   \"Title of act_empty\"\n"
       "    deliver_dev                 activity   \"deliver_dev\"\n"
       "    deliver_running             activity   \"deliver_running\"\n"},
      {{"lsstream", "-tree", "stream:proj_int@" + pvob},
       "*proj_int                       stream    \n"
       "  proj_dev                      stream    \n"
       "    dev_fix                     activity   \"dev_fix\"\n"
       "    rebase_dev                  activity   \"rebase_dev\"\n"
       "  proj_rel                      stream    \n"
       "  act_one                       activity   \"Title of act_one\"\n"
       "  act_two                       activity   \"Title of act_two\"\n"
       "  act_empty                     activity   \"Title of act_empty\"\n"
       "  deliver_dev                   activity   \"deliver_dev\"\n"
       "  deliver_running               activity   \"deliver_running\"\n"},
      {{"lsstream", "-tree", "-depth", "2", "stream:proj_dev@" + pvob},
       "proj_dev                        stream    \n"
       "  dev_fix                       activity   \"dev_fix\"\n"
       "  rebase_dev                    activity   \"rebase_dev\"\n"},
      {{"lsstream", "-ancestor", "stream:proj_dev@" + pvob},
       "RootFolder                      folder    \n"
       "  proj                          project   \n"
       "    *proj_int                   stream    \n"
       "      proj_dev                  stream    \n"},
      {{"lsstream", "-ancestor", "-depth", "2", "stream:proj_dev@" + pvob},
       "*proj_int                       stream    \n"
       "  proj_dev                      stream    \n"},
  };
  for (const Case& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(0, r.status) << c.args[0] << " " << c.args[1] << r.err;
    EXPECT_EQ(c.out, r.out) << c.args[0] << " " << c.args[1];
  }
  // A name that reaches the stop keeps one blank before its kind.
  auto made = run({"mkactivity", "-nc", "-headline", "long", "-in", "stream:proj_rel@" + pvob,
                   at("a_name_that_reaches_past_the_stop")});
  ASSERT_EQ(0, made.status) << made.out << made.err;
  EXPECT_EQ(
      "proj_rel                        stream    \n"
      "  a_name_that_reaches_past_the_stop activity   \"long\"\n",
      run({"lsstream", "-tree", "stream:proj_rel@" + pvob}).out);
  // Titles show as stored (quotes, a tab, a line end, one past 64 KiB); a
  // character of several bytes counts one column towards the stop.
  const std::string huge(70000, 'h');
  const struct {
    std::string name, title;
  } acts[] = {{"t_quoted", "say \"hi\""},
              {"t_tab", "a\tb"},
              {"t_lines", "one\ntwo"},
              {"t_huge", huge},
              {"\xc3\xa4\xc3\xb6\xc3\xbc_wide", "w"}};
  for (const auto& a : acts) {
    auto r = run(
        {"mkactivity", "-nc", "-headline", a.title, "-in", "stream:proj_rel@" + pvob, at(a.name)});
    ASSERT_EQ(0, r.status) << a.name << r.out << r.err;
  }
  const std::string odd =
      "proj_rel                        stream    \n"
      "  a_name_that_reaches_past_the_stop activity   \"long\"\n"
      "  t_quoted                      activity   \"say \"hi\"\"\n"
      "  t_tab                         activity   \"a\tb\"\n"
      "  t_lines                       activity   \"one\ntwo\"\n"
      "  t_huge                        activity   \"" +
      huge +
      "\"\n"
      "  \xc3\xa4\xc3\xb6\xc3\xbc_wide                      activity   \"w\"\n";
  EXPECT_EQ(odd, run({"lsstream", "-tree", "stream:proj_rel@" + pvob}).out);
  // Event separators asked for come between the tree's lines.
  auto sep = tv_testing::run({tv_testing::bin_dir() + "/tolvtool", "lsstream", "-tree", "-depth",
                              "2", "stream:proj_dev@" + pvob},
                             "", {"TOLVANE_EDITION=full", "TOLVANE_EVNT_SEP=--"},
                             std::chrono::seconds(120), work.string());
  EXPECT_EQ(
      "proj_dev                        stream    \n--\n"
      "  dev_fix                       activity   \"dev_fix\"\n--\n"
      "  rebase_dev                    activity   \"rebase_dev\"\n",
      sep.out);
  // A tree in the user's format still shows each node's creation event.
  const struct passwd* pw = getpwuid(geteuid());
  ASSERT_NE(nullptr, pw);
  const std::string user = pw->pw_name;
  EXPECT_EQ("proj_dev " + user + "\n  dev_fix " + user + "\n  rebase_dev " + user + "\n",
            run({"lsstream", "-tree", "-fmt", "%[  ]i%n %u\\n", "stream:proj_dev@" + pvob}).out);
  // The view's stream, project and folder; inside the view without -view.
  EXPECT_EQ("proj_int\n", run({"lsstream", "-short", "-view", view}).out);
  EXPECT_EQ("proj\n", run({"lsproject", "-short", "-view", view}).out);
  EXPECT_EQ("RootFolder\n", run({"lsfolder", "-short", "-cview"}, work / "int").out);
  EXPECT_EQ("proj_int\n", run({"lsstream", "-short"}, work / "int").out);
  // Outside any project repository the working directory is named.
  auto r = run({"lsfolder", "-tree"});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("tolvtool: Error: Not a WKF PVOB: \"" + fs::canonical(work).string() + "\".\n", r.err);
}

// The options every listing shares answer for folders, projects and
// streams too: the tracking product's records of the view, the owner and
// provider options (which keep or ask about activities only, so the
// containers list as they are), and -template (lsfolder and lsactivity
// list the repository's objects, operands aside).
TEST_P(LsActCmd, SharedOptionsOfEveryListing) {
  const fs::path inside = work / "int";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const std::string not_ov = "tolvtool: Error: Not in a ostrova-enabled context.\n";
  const std::string not_pvob =
      "tolvtool: Error: Not a WKF PVOB: \"" + fs::canonical(work).string() + "\".\n";
  const Case cases[] = {
      {{"lsstream", "-from_pxm_query", "-view", view}, 2, "", not_ov},
      {{"lsproject", "-from_pxm_query", "-view", view}, 2, "", not_ov},
      {{"lsfolder", "-from_pxm_query"}, 2, "", "tolvtool: Error: Cannot determine view context.\n"},
      {{"lsproject", "-short", "-me", "-view", view}, 0, "proj\n", ""},
      {{"lsstream", "-short", "-user", "no_such_user_here", "-view", view}, 0, "proj_int\n", ""},
      // A login no user can have owns nothing: an empty listing.
      {{"lsactivity", "-short", "-user", std::string(300, 'u'), "-view", view}, 0, "", ""},
      {{"lsfolder", "-short", "-template", "-invob", pvob}, 0, "RootFolder\n", ""},
      {{"lsfolder", "-template"}, 2, "", not_pvob},
      {{"lsactivity", "-template"}, 2, "", not_pvob},
      // No template project in the demo world: nothing, and no failure.
      {{"lsproject", "-short", "-template", "-invob", pvob}, 0, "", ""},
  };
  for (const Case& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(c.status, r.status) << c.args[0] << " " << c.args[1] << r.err;
    EXPECT_EQ(c.out, r.out) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(c.err, r.err) << c.args[0] << " " << c.args[1];
  }
  // Inside the view: -me does not filter the view's stream, -find does not
  // ask for a stream's tasks.
  auto r = run({"lsstream", "-short", "-me"}, inside);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("proj_int\n", r.out);
  r = run({"lsfolder", "-find", "-cview"}, inside);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("  RootFolder  ")) << r.out;
}

// An obsolete activity leaves the listings of its stream, its view and its
// repository unless -obsolete asks for it; named as an operand it is
// listed all the same.
TEST_P(LsActCmd, ObsoleteActivities) {
  auto r = run({"lock", "-nc", "-obsolete", "activity:" + at("act_empty")});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const std::string kept = lines({"act_one", "act_two", "deliver_dev", "deliver_running"});
  const std::string all =
      lines({"act_one", "act_two", "act_empty", "deliver_dev", "deliver_running"});
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"lsactivity", "-short", "-in", "stream:proj_int@" + pvob}, kept},
      {{"lsactivity", "-short", "-obsolete", "-in", "stream:proj_int@" + pvob}, all},
      {{"lsactivity", "-short", "-view", view}, kept},
      {{"lsactivity", "-short", "-obsolete", "-view", view}, all},
      {{"lsactivity", "-short", at("act_empty")}, "act_empty\n"},
  };
  for (const Case& c : cases) {
    r = run(c.args);
    EXPECT_EQ(0, r.status) << c.args[2] << r.err;
    EXPECT_EQ(c.out, r.out) << c.args[2];
  }
  r = run({"lsactivity", "-short", "-invob", pvob});
  EXPECT_EQ(std::string::npos, r.out.find("act_empty\n")) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Schemes, LsActCmd, ::testing::Bool());

}  // namespace

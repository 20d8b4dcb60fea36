// Views of streams through tolvtool on the world of `tvsum demo`, in both
// storage schemes: the newcomer's walk (mkview -stream, catcs showing the
// generated spec, setcs -stream, a second view making the stream keep its
// text, chview -stream and its refusals, rmview dropping the kept text).
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "demo_world.h"
#include "testing/support.h"

namespace fs = std::filesystem;

namespace {

class StreamViewCmd : public sumcmd_test::DemoWorld<::testing::TestWithParam<bool>> {
 protected:
  fs::path work;

  void SetUp() override {
    make_world("fc", GetParam());
    if (HasFatalFailure()) return;
    work = *home / ("work_" + tag);
    fs::create_directories(work);
  }

  // Where the stream's kept text is written: the older scheme keeps it in
  // the stream's information record.
  const char* kept_text_point() const {
    return GetParam() ? "vob.act.update" : "vob.wkf.stream_set_cspec";
  }

  // tolvtool in the work folder (or cwd), with the full edition.
  tv_testing::RunResult tool(std::vector<std::string> args, const fs::path& cwd = {}) {
    args.insert(args.begin(), tv_testing::bin_dir() + "/tolvtool");
    return tv_testing::run(args, "", {"TOLVANE_EDITION=full"}, std::chrono::seconds(120),
                           (cwd.empty() ? work : cwd).string());
  }
  // A stream by name in the world's project repository.
  std::string at(const std::string& name) const { return "stream:" + name + "@" + pvob; }
  std::string kept_text(const std::string& stream) {
    auto r = tool({"describe", "-aattr", "-all", at(stream)});
    return r.out;
  }
};

TEST_P(StreamViewCmd, NewcomerWalk) {
  auto made = tool({"mkview", "-stream", at("proj_int"), "-snapshot", "-tag", tag + "_v1",
                    (work / "v1").string()});
  ASSERT_EQ(0, made.status) << made.out << made.err;
  EXPECT_NE(std::string::npos, made.out.find("Attached view to stream \"proj_int\".\n"))
      << made.out;

  auto cs = tool({"catcs", "-tag", tag + "_v1"});
  ASSERT_EQ(0, cs.status) << cs.err;
  EXPECT_EQ(0u, cs.out.find("wkf\nidentity WKF.Stream ")) << cs.out;
  EXPECT_NE(std::string::npos, cs.out.find("# \"proj_int\" at ")) << cs.out;
  EXPECT_NE(std::string::npos, cs.out.find("#WKFCustomLoadBegin - ")) << cs.out;

  // Custom lines written by hand survive setcs -stream.
  std::string mine = cs.out;
  mine.insert(mine.find("#WKFCustomElemEnd"), "element /nowhere/... /main/LATEST\n");
  {
    std::FILE* f = std::fopen((work / "mine.cs").c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(mine.c_str(), f);
    std::fclose(f);
  }
  const fs::path v1 = work / "v1";
  auto own = tool({"setcs", (work / "mine.cs").string()}, v1);
  ASSERT_EQ(0, own.status) << own.err;
  auto again = tool({"setcs", "-stream"}, v1);
  ASSERT_EQ(0, again.status) << again.err;
  cs = tool({"catcs", "-tag", tag + "_v1"});
  EXPECT_NE(
      std::string::npos,
      cs.out.find("RULES AFTER THIS LINE\nelement /nowhere/... /main/LATEST\n#WKFCustomElemEnd"))
      << cs.out;

  // A second view: both views now share one kept text.
  auto second = tool({"mkview", "-stream", at("proj_int"), "-snapshot", "-tag", tag + "_v2",
                      (work / "v2").string()});
  ASSERT_EQ(0, second.status) << second.out << second.err;

  auto rm = tool({"rmview", "-force", "-tag", tag + "_v2"});
  EXPECT_EQ(0, rm.status) << rm.err;

  // chview -stream: refused onto its own stream, moved onto another.
  auto same = tool({"chview", "-stream", at("proj_int"), "-force", tag + "_v1"});
  EXPECT_NE(0, same.status);
  EXPECT_NE(std::string::npos, same.err.find("is already attached to stream \"proj_int\""))
      << same.err;
  auto moved = tool({"chview", "-stream", at("proj_dev"), "-force", tag + "_v1"});
  ASSERT_EQ(0, moved.status) << moved.out << moved.err;
  EXPECT_NE(std::string::npos,
            moved.out.find("Moved view \"" + tag + "_v1\" to stream \"proj_dev\".\n"));
  EXPECT_NE(std::string::npos, moved.err.find("Run \"tolvtool update\" command"));
  // Moved, the view holds the null spec with its own custom lines.
  cs = tool({"catcs", "-tag", tag + "_v1"});
  EXPECT_EQ(0u, cs.out.find("wkf\n\n# ONLY EDIT")) << cs.out;
  EXPECT_NE(std::string::npos,
            cs.out.find("# This config spec was automatically generated to be independent of WKF "
                        "streams\n"))
      << cs.out;
  EXPECT_NE(std::string::npos, cs.out.find("element /nowhere/... /main/LATEST\n")) << cs.out;
  auto follow = tool({"setcs", "-stream"}, v1);
  ASSERT_EQ(0, follow.status) << follow.err;
  cs = tool({"catcs", "-tag", tag + "_v1"});
  EXPECT_NE(std::string::npos, cs.out.find("# \"proj_dev\" at ")) << cs.out;
  EXPECT_NE(std::string::npos, cs.out.find("element /nowhere/... /main/LATEST\n")) << cs.out;

  // Answered no, the question changes nothing.
  auto asked = tv_testing::run(
      {tv_testing::bin_dir() + "/tolvtool", "chview", "-stream", at("proj_int"), tag + "_v1"},
      "no\n", {"TOLVANE_EDITION=full"}, std::chrono::seconds(120), work.string());
  EXPECT_EQ(0, asked.status) << asked.err;
  EXPECT_NE(std::string::npos, asked.err.find("Change view to stream \"proj_int\"? ")) << asked.err;
  EXPECT_EQ(cs.out, tool({"catcs", "-tag", tag + "_v1"}).out);

  auto missing = tool({"chview", "-stream", at("nosuch"), "-force", tag + "_v1"});
  EXPECT_NE(0, missing.status);
  EXPECT_NE(std::string::npos, missing.err.find("Unable to find target stream")) << missing.err;

  auto nostream = tool({"mkview", "-stream", at("nosuch"), "-snapshot", "-tag", tag + "_v3",
                        (work / "v3").string()});
  EXPECT_NE(0, nostream.status);
  EXPECT_NE(std::string::npos, nostream.err.find("Unable to find stream")) << nostream.err;
  EXPECT_FALSE(fs::exists(work / "v3"));
}

// A snapshot view whose spec is out of step with its stream (another
// version in its identity line, or none) is asked before an update: a
// whole update answered yes (the default) or forced takes the stream's
// spec first; one answered no, or a partial one not answered yes, loads
// nothing and keeps the spec.
TEST_P(StreamViewCmd, OutOfStepSnapshotIsAskedOnUpdate) {
  const fs::path v = work / "v";
  auto made =
      tool({"mkview", "-stream", at("proj_int"), "-snapshot", "-tag", tag + "_v", v.string()});
  ASSERT_EQ(0, made.status) << made.out << made.err;
  const std::string spec = tool({"catcs", "-tag", tag + "_v"}).out;
  const std::string later = [&] {
    std::string t = spec;
    t.replace(t.find(" 0\n"), 3, " 7\n");
    return t;
  }();
  const std::string anonymous = "wkf\n" + spec.substr(spec.find("\n# ONLY EDIT"));
  const std::string whole_q =
      "The stream's configuration has changed.\nThis update operation will make the view show "
      "the new configuration.\nDo you want to update the view now? ([yes]/no) ";
  const std::string part_q =
      "The stream's configuration has changed.\nTo see the new configuration, you must update the "
      "entire view (recommended).\nDo you want to perform a partial update anyway? (yes/[no]) ";
  struct Case {
    const char* what;
    const std::string* start;  // the view's spec before (null: the stream's)
    std::vector<std::string> args;
    std::string answer;
    std::string question;  // expected on standard error ("" none)
    bool synced;           // the view has the stream's spec afterwards
  };
  const Case cases[] = {
      {"in step", nullptr, {"update"}, "", "", true},
      {"whole, no", &later, {"update"}, "no\n", whole_q, false},
      {"whole, default yes", &later, {"update"}, "", whole_q, true},
      {"no identity, yes", &anonymous, {"update"}, "yes\n", whole_q, true},
      {"whole, forced", &anonymous, {"update", "-force"}, "", "", true},
      {"partial, default no", &later, {"update", (v / "nothing").string()}, "", part_q, false},
  };
  for (const Case& c : cases) {
    const std::string before = c.start ? *c.start : spec;
    std::FILE* f = std::fopen((work / "cs").c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(before.c_str(), f);
    std::fclose(f);
    ASSERT_EQ(0, tool({"setcs", (work / "cs").string()}, v).status) << c.what;
    std::vector<std::string> argv = c.args;
    argv.insert(argv.begin(), tv_testing::bin_dir() + "/tolvtool");
    auto r = tv_testing::run(argv, c.answer, {"TOLVANE_EDITION=full"}, std::chrono::seconds(120),
                             v.string());
    EXPECT_EQ(0, r.status) << c.what << r.out << r.err;
    if (c.question.empty())
      EXPECT_EQ(std::string::npos, r.err.find("configuration has changed")) << c.what << r.err;
    else
      EXPECT_EQ(0u, r.err.find(c.question)) << c.what << r.err;
    // A text made again differs from the first in its date line only.
    auto undated = [](std::string t) {
      size_t at = t.find("\" at ");
      if (at != std::string::npos) t.erase(at, t.find('\n', at) - at);
      return t;
    };
    const std::string now = tool({"catcs", "-tag", tag + "_v"}).out;
    EXPECT_EQ(undated(c.synced ? spec : before), undated(now)) << c.what;
  }
}

// A child killed while a view is attached (by mkview -stream or chview
// -stream), or while the stream keeps its text for a second view, leaves a
// database the checker passes and an identity that did not move; setcs
// -stream then gives the view its spec.
TEST_P(StreamViewCmd, AKilledAttachIsRepairedBySetcs) {
  ASSERT_EQ(0, tool({"mkview", "-stream", at("proj_int"), "-snapshot", "-tag", tag + "_k1",
                     (work / "k1").string()})
                   .status);
  const char* points[] = {kept_text_point(), "vob.wkf.view_set_stream"};
  int n = 1;
  std::vector<std::string> tags = {tag + "_k1"};
  for (const char* point : points) {
    // Tags shorter than the first view's, which the stream lists before them.
    const std::string view = tag + std::to_string(++n);
    tags.push_back(view);
    const fs::path root = work / ("k" + std::to_string(n));
    auto r =
        tv_testing::run({tv_testing::bin_dir() + "/tolvtool", "mkview", "-stream", at("proj_int"),
                         "-snapshot", "-tag", view, root.string()},
                        "", {"TOLVANE_EDITION=full", std::string("TVANE_FAULT_POINT=") + point},
                        std::chrono::seconds(120), work.string());
    EXPECT_EQ(128 + 9, r.status) << point << r.out << r.err;
    auto check = tv_testing::run({tv_testing::bin_dir() + "/tvdb", "check",
                                  storage() + "/db/vob_db.dbd", storage() + "/db"});
    EXPECT_EQ(0, check.status) << point << check.out << check.err;
    auto fix = tool({"setcs", "-stream"}, root);
    ASSERT_EQ(0, fix.status) << point << fix.err;
    auto cs = tool({"catcs", "-tag", view});
    EXPECT_EQ(0u, cs.out.find("wkf\nidentity WKF.Stream ")) << point << cs.out;
    EXPECT_NE(std::string::npos, cs.out.find(" 0\n\n# ONLY EDIT")) << point << cs.out;
  }
  // The stream counts every view once, the repaired ones too, however
  // often setcs -stream runs.
  for (int again = 0; again < 2; again++)
    ASSERT_EQ(0, tool({"setcs", "-stream"}, work / "k3").status);
  const std::string d = tool({"describe", "-long", at("proj_int")}).out;
  for (const std::string& v : tags) {
    const std::string line = "\n    " + v + "\n";
    size_t pos = d.find(line);
    EXPECT_NE(std::string::npos, pos) << v << d;
    if (pos != std::string::npos) {
      EXPECT_EQ(std::string::npos, d.find(line, pos + 1)) << v << d;
    }
  }
  // Killed while chview -stream takes the view off its stream (the first
  // pass) or puts it on the new one (the second): the view is left with
  // the null spec, and setcs -stream gives it the spec of the stream it is
  // on, the former or the new one.
  const struct {
    const char* point;
    const char* stream;
  } moves[] = {{"vob.wkf.view_set_stream#1", "proj_int"},
               {"vob.wkf.view_set_stream#2", "proj_dev"}};
  for (const auto& m : moves) {
    auto r =
        tv_testing::run({tv_testing::bin_dir() + "/tolvtool", "chview", "-stream", at("proj_dev"),
                         "-force", tag + "_k1"},
                        "", {"TOLVANE_EDITION=full", std::string("TVANE_FAULT_POINT=") + m.point},
                        std::chrono::seconds(120), work.string());
    EXPECT_EQ(128 + 9, r.status) << m.point << r.out << r.err;
    expect_clean_db();
    EXPECT_EQ(std::string::npos, tool({"catcs", "-tag", tag + "_k1"}).out.find("identity"))
        << m.point;
    auto fix = tool({"setcs", "-stream"}, work / "k1");
    ASSERT_EQ(0, fix.status) << m.point << fix.err;
    auto cs = tool({"catcs", "-tag", tag + "_k1"});
    EXPECT_EQ(0u, cs.out.find("wkf\nidentity WKF.Stream ")) << m.point << cs.out;
    EXPECT_NE(std::string::npos, cs.out.find(std::string("# \"") + m.stream + "\" at "))
        << m.point << cs.out;
  }
}

// The version in the identity line of a spec, -1 without one.
int spec_version(const std::string& spec) {
  if (spec.compare(0, 4, "wkf\n") != 0) return -1;
  size_t end = spec.find('\n', 4);
  std::string line = spec.substr(4, end == std::string::npos ? std::string::npos : end - 4);
  if (line.compare(0, 9, "identity ") != 0) return -1;
  return std::atoi(line.c_str() + line.rfind(' ') + 1);
}

// Whether the process is stopped (by the fault point's SIGSTOP).
bool stopped(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t close = all.rfind(')');
  return close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'T';
}

// Two processes regenerating one stream's spec at once: the one that read
// the identity before the other moved it on is refused (messages 24 and 8)
// and changes nothing; the one whose stored spec was overtaken after its
// own store says so (messages 26 and 8).  A child killed between moving the
// identity and storing the text leaves a kept text one version behind: the
// views' next setcs -stream gives them the stream's current spec.
TEST_P(StreamViewCmd, RegenerationRacesAndKills) {
  for (const char* v : {"_r1", "_r2"})
    ASSERT_EQ(0, tool({"mkview", "-stream", at("proj_int"), "-snapshot", "-tag", tag + v,
                       (work / (std::string("r") + v)).string()})
                     .status);
  const fs::path r1 = work / "r_r1";
  auto version = [&](const std::string& view) {
    return spec_version(tool({"catcs", "-tag", view}).out);
  };
  ASSERT_EQ(0, tool({"setcs", "-stream"}, r1).status);
  const int start = version(tag + "_r1");
  ASSERT_GE(start, 0);

  const struct {
    const char* point;
    const char* message;
    int raised;  // versions the two runs raise together
  } races[] = {
      {"sum.stream.regen_cspec",
       "The stream's configuration was concurrently modified by another user, please retry the "
       "operation.\n",
       1},
      {"sum.stream.regen_cspec.stored",
       "The stream's configuration was concurrently modified by another user and the stream's "
       "configuration is now in an intermediate state.  Use \"tolvtool chstream -generate ",
       2},
  };
  int expected = start;
  for (const auto& race : races) {
    const fs::path err = work / "race.err";
    tv_testing::Background first(
        {"/bin/sh", "-c", "exec \"$0\" chstream -generate \"$1\" 2>\"$2\"",
         tv_testing::bin_dir() + "/tolvtool", at("proj_int"), err.string()},
        {"TOLVANE_EDITION=full", std::string("TVANE_FAULT_POINT=") + race.point,
         "TVANE_FAULT_SIGNAL=" + std::to_string(SIGSTOP)});
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(
        tv_testing::wait_until([&] { return stopped(first.pid()); }, std::chrono::seconds(60)))
        << race.point;
    auto second = tool({"chstream", "-generate", at("proj_int")});
    EXPECT_EQ(0, second.status) << race.point << second.err;
    first.kill(SIGCONT);
    EXPECT_NE(0, first.wait()) << race.point;
    const std::string said = tv_testing::read_file(err);
    EXPECT_NE(std::string::npos, said.find(race.message)) << race.point << said;
    EXPECT_NE(std::string::npos,
              said.find("Unable to generate config spec for stream \"proj_int\".\n"))
        << race.point << said;
    expected += race.raised;
    // The kept text carries the identity the stream ended on.
    ASSERT_EQ(0, tool({"setcs", "-stream"}, r1).status);
    EXPECT_EQ(expected, version(tag + "_r1")) << race.point;
  }

  // Killed after the identity moved, before the kept text was written.
  auto killed = tv_testing::run(
      {tv_testing::bin_dir() + "/tolvtool", "chstream", "-generate", at("proj_int")}, "",
      {"TOLVANE_EDITION=full", std::string("TVANE_FAULT_POINT=") + kept_text_point()},
      std::chrono::seconds(120), work.string());
  EXPECT_EQ(128 + 9, killed.status) << killed.out << killed.err;
  expect_clean_db();
  for (const char* v : {"_r1", "_r2"}) {
    auto fix = tool({"setcs", "-stream"}, work / (std::string("r") + v));
    ASSERT_EQ(0, fix.status) << v << fix.err;
    EXPECT_EQ(expected + 1, version(tag + v)) << v;
  }
  // In step again: a checkout-free update asks nothing.
  auto up = tool({"update"}, r1);
  EXPECT_EQ(0, up.status) << up.out << up.err;
  EXPECT_EQ(std::string::npos, up.err.find("configuration has changed")) << up.err;
}

// rmstream names every reason a stream stays in one run; once they are
// gone the stream goes with its branch type.
TEST_P(StreamViewCmd, RmstreamNamesEveryReasonAtOnce) {
  if (GetParam()) return;  // streams of the older scheme are not made
  ASSERT_EQ(0, tool({"mkstream", "-nc", "-in", at("proj_int"), at("gone")}).status);
  ASSERT_EQ(0, tool({"mkview", "-stream", at("gone"), "-snapshot", "-tag", tag + "_g",
                     (work / "g").string()})
                   .status);
  ASSERT_EQ(0, tool({"mkactivity", "-nc", "-in", at("gone"), "activity:fix@" + pvob}).status);
  auto r = tool({"rmstream", "-nc", "-f", at("gone")});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("Cannot remove stream that has activities.\n")) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("Cannot remove stream that has a view (\"" + tag +
                                          "_g\") attached to it.\n"))
      << r.err;
  ASSERT_EQ(0, tool({"rmactivity", "-nc", "-f", "activity:fix@" + pvob}).status);
  ASSERT_EQ(0, tool({"rmview", "-tag", tag + "_g"}).status);
  r = tool({"rmstream", "-nc", "-f", at("gone")});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_NE(0, tool({"describe", "-short", "brtype:gone@" + pvob}).status);
}

// A component modifiable in one stream only is checked out onto the
// stream's "_nonmod" branch; the others keep the stream's own branch.
TEST_P(StreamViewCmd, StreamOnlyComponentsGetTheirOwnBranch) {
  if (GetParam()) return;  // streams of the older scheme are not made
  ASSERT_EQ(0,
            tool({"chproject", "-nc", "-amodcomp", "component:cb@" + pvob, "project:proj@" + pvob})
                .status);
  ASSERT_EQ(0, tool({"mkstream", "-nc", "-in", at("proj_int"), at("solo")}).status);
  auto r = tool({"chstream", "-nc", "-amodcomp", "component:ca@" + pvob, at("solo")});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  ASSERT_EQ(0, tool({"mkview", "-stream", at("solo"), "-snapshot", "-tag", tag + "_solo",
                     (work / "solo").string()})
                   .status);
  auto cs = tool({"catcs", "-tag", tag + "_solo"});
  ASSERT_EQ(0, cs.status) << cs.err;
  EXPECT_NE(std::string::npos, cs.out.find("-mkbranch solo_nonmod\n")) << cs.out;
  EXPECT_NE(std::string::npos, cs.out.find("-mkbranch solo\n")) << cs.out;
}

INSTANTIATE_TEST_SUITE_P(Schemes, StreamViewCmd, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "older" : "first_class"; });

}  // namespace

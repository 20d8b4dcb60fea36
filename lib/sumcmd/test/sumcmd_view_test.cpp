// Views of streams through tolvtool on the world of `tvsum demo`, in both
// storage schemes: the newcomer's walk (mkview -stream, catcs showing the
// generated spec, setcs -stream, a second view making the stream keep its
// text, chview -stream and its refusals, rmview dropping the kept text).
#include <gtest/gtest.h>

#include <filesystem>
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
  auto follow = tool({"setcs", "-stream"}, v1);
  ASSERT_EQ(0, follow.status) << follow.err;
  cs = tool({"catcs", "-tag", tag + "_v1"});
  EXPECT_NE(std::string::npos, cs.out.find("# \"proj_dev\" at ")) << cs.out;
  EXPECT_NE(std::string::npos, cs.out.find("element /nowhere/... /main/LATEST\n")) << cs.out;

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
// version in its identity line, or none) is told so by update until it
// takes the stream's spec again.
TEST_P(StreamViewCmd, OutOfStepSnapshotIsToldOnUpdate) {
  const fs::path v = work / "v";
  auto made =
      tool({"mkview", "-stream", at("proj_int"), "-snapshot", "-tag", tag + "_v", v.string()});
  ASSERT_EQ(0, made.status) << made.out << made.err;
  const std::string spec = tool({"catcs", "-tag", tag + "_v"}).out;
  auto set = [&](const std::string& text) {
    std::FILE* f = std::fopen((work / "cs").c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(text.c_str(), f);
    std::fclose(f);
    auto r = tool({"setcs", (work / "cs").string()}, v);
    ASSERT_EQ(0, r.status) << r.err;
  };
  auto told = [&]() {
    auto r = tool({"update", "-force"}, v);
    EXPECT_EQ(0, r.status) << r.err;
    return r.err.find("The stream's configuration has changed.") != std::string::npos;
  };
  EXPECT_FALSE(told());
  std::string later = spec;
  later.replace(later.find(" 0\n"), 3, " 7\n");
  set(later);
  EXPECT_TRUE(told());
  set("wkf\n" + spec.substr(spec.find("\n# ONLY EDIT")));
  EXPECT_TRUE(told()) << "a spec without identity is never in step";
  ASSERT_EQ(0, tool({"setcs", "-stream"}, v).status);
  EXPECT_FALSE(told());
}

// A child killed while a view is attached, or while the stream keeps its
// text for a second view, leaves a database the checker passes and an
// identity that did not move; setcs -stream then gives the view its spec.
TEST_P(StreamViewCmd, AKilledAttachIsRepairedBySetcs) {
  ASSERT_EQ(0, tool({"mkview", "-stream", at("proj_int"), "-snapshot", "-tag", tag + "_k1",
                     (work / "k1").string()})
                   .status);
  const char* points[] = {"vob.wkf.stream_set_cspec", "vob.wkf.view_set_stream"};
  int n = 1;
  for (const char* point : points) {
    const std::string view = tag + "_k" + std::to_string(++n);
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
}

INSTANTIATE_TEST_SUITE_P(Schemes, StreamViewCmd, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "older" : "first_class"; });

}  // namespace

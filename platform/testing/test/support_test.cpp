// The shared test support itself: folders, homes, running programs, waiting,
// and the private lock manager.
#include "testing/support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

using namespace tv_testing;
namespace fs = std::filesystem;

TEST(TestingSupport, TempDirAndHomeComeAndGo) {
  fs::path kept;
  const char* before = std::getenv("TOLVANE_HOME");
  std::string old = before ? before : "";
  {
    TempHome home;
    kept = home.path();
    EXPECT_TRUE(fs::is_directory(home.etc()));
    EXPECT_TRUE(fs::is_directory(home / "var"));
    EXPECT_EQ(std::string(std::getenv("TOLVANE_HOME")), home.str());
    EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms::owner_all);
  }
  EXPECT_FALSE(fs::exists(kept));
  const char* after = std::getenv("TOLVANE_HOME");
  EXPECT_EQ(after ? std::string(after) : std::string(), old);
}

TEST(TestingSupport, ScopedEnvSetsOrRemovesThenRestores) {
  using Value = std::optional<std::string>;
  auto get = [] {
    const char* v = std::getenv("TV_SUPPORT_Y");
    return v ? Value(v) : std::nullopt;
  };
  const Value values[] = {std::nullopt, Value(""), Value("before"), Value("during")};
  for (const Value& before : values)
    for (const Value& during : values) {
      if (before)
        setenv("TV_SUPPORT_Y", before->c_str(), 1);
      else
        unsetenv("TV_SUPPORT_Y");
      {
        ScopedEnv outer("TV_SUPPORT_Y", during);
        EXPECT_EQ(get(), during);
        {
          ScopedEnv inner("TV_SUPPORT_Y", "inner");
          EXPECT_EQ(get(), Value("inner"));
        }
        EXPECT_EQ(get(), during);
      }
      EXPECT_EQ(get(), before);
    }
  unsetenv("TV_SUPPORT_Y");
}

// Folders go under TMPDIR, the scratch folder the suite gives its tests.
TEST(TestingSupport, TemporaryFoldersAreFreshAndPrivateUnderTmpdir) {
  TempDir scratch("support_tmp");
  ScopedEnv tmpdir("TMPDIR", scratch.str());
  fs::path a = make_temp_dir("tag"), b = make_temp_dir("tag");
  EXPECT_NE(a, b);
  for (const fs::path& p : {a, b}) {
    EXPECT_EQ(p.parent_path(), scratch.path());
    EXPECT_EQ(p.filename().string().rfind("tag-", 0), 0u) << p;
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_all) << p;
  }
  {
    TempDir c("tag");
    EXPECT_EQ(c.path().parent_path(), scratch.path());
    b = c.path();
  }
  EXPECT_FALSE(fs::exists(b));
}

// A loaded copy is read-only and may share its inode with another name:
// writing a test file must replace it, never write through it.
TEST(TestingSupport, WriteFileReplacesReadOnlyAndLinkedFiles) {
  tv_testing::TempDir dir;
  fs::path a = dir / "a", b = dir / "b";
  tv_testing::write_file(a, "old\n");
  fs::create_hard_link(a, b);
  fs::permissions(a, fs::perms::owner_read);
  tv_testing::write_file(a, "new\n");
  EXPECT_EQ("new\n", tv_testing::read_file(a));
  EXPECT_EQ("old\n", tv_testing::read_file(b));
  EXPECT_EQ("", tv_testing::read_file(dir / "missing"));
  EXPECT_TRUE(tv_testing::contains("abc", "bc"));
  EXPECT_FALSE(tv_testing::contains("abc", "cb"));
}

TEST(TestingSupport, RunCapturesStatusStreamsAndInput) {
  struct Case {
    std::vector<std::string> argv;
    std::string input;
    int status;
    std::string out, err;
  } cases[] = {
      {{"/bin/cat"}, "hello\n", 0, "hello\n", ""},
      {{"/bin/sh", "-c", "echo out; echo err >&2; exit 3"}, "", 3, "out\n", "err\n"},
      {{"/bin/sh", "-c", "echo $TV_SUPPORT_X"}, "", 0, "given\n", ""},
      {{"/nonexistent/program"}, "", -1, "", ""},
  };
  for (const auto& c : cases) {
    RunResult r = run(c.argv, c.input, {"TV_SUPPORT_X=given"});
    EXPECT_EQ(r.status, c.status) << c.argv.back();
    EXPECT_EQ(r.out, c.out) << c.argv.back();
    EXPECT_EQ(r.err, c.err) << c.argv.back();
  }
  // A large input and output do not dead-lock the pipes.
  std::string big(1 << 20, 'x');
  RunResult r = run({"/bin/cat"}, big);
  EXPECT_EQ(r.out.size(), big.size());
  // A child that closes its input unread leaves the caller running.
  r = run({"/bin/sh", "-c", "exec 0<&-; echo done"}, big);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "done\n");
  r = run({"/bin/sleep", "5"}, "", {}, std::chrono::milliseconds(50));
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.status, 128 + 9);
  // It starts in the folder given; the caller's own folder stays.
  TempDir d("support_cwd");
  r = run({"/bin/pwd"}, "", {}, std::chrono::seconds(10), d.str());
  EXPECT_EQ(r.out, std::filesystem::canonical(d.path()).string() + "\n");
  EXPECT_NE(std::filesystem::current_path(), std::filesystem::canonical(d.path()));
}

TEST(TestingSupport, BackgroundProgramsEndOrAreKilled) {
  Background done({"/bin/sh", "-c", "exit $TV_SUPPORT_X"}, {"TV_SUPPORT_X=3"});
  ASSERT_TRUE(done.started());
  EXPECT_TRUE(wait_until([&] { return done.ended(); }));
  EXPECT_EQ(done.wait(), 3);
  Background slow({"/bin/sleep", "1000"});
  EXPECT_FALSE(slow.ended());
  slow.kill();
  EXPECT_EQ(slow.wait(), 128 + 9);
  Background late({"/bin/sleep", "1000"});
  EXPECT_EQ(late.wait(std::chrono::milliseconds(10)), 128 + 9);
  EXPECT_EQ(Background({"/nonexistent/program"}).wait(), -1);
}

TEST(TestingSupport, WaitUntilHoldsOrTimesOut) {
  int n = 0;
  EXPECT_TRUE(wait_until([&] { return ++n == 3; }));
  EXPECT_FALSE(wait_until([] { return false; }, std::chrono::milliseconds(20)));
}

TEST(TestingSupport, PrivateLockManagerIsNamedWhileItLives) {
  std::string name;
  {
    PrivateLockManager lm;
    ASSERT_TRUE(lm.started());
    name = lm.name();
    EXPECT_EQ(std::string(std::getenv("LOCKMGR")), name);
    EXPECT_TRUE(fs::exists("/dev/shm/lockmgr_" + name));
  }
  const char* after = std::getenv("LOCKMGR");
  EXPECT_TRUE(after == nullptr || name != after);
}

// Another user runs programs as uid 65534 in the folders opened to it,
// under a lock manager of its own that goes with the object.
TEST(TestingSupport, OtherUserRunsAsAnotherUidInOpenedFolders) {
  if (!OtherUser::available()) GTEST_SKIP() << "acting as another user needs root and setpriv";
  TempDir dir{"otheruser"};
  fs::create_directories(dir.path() / "sub");
  std::string lm_file;
  {
    OtherUser other({dir.path()});
    ASSERT_TRUE(other.started());
    RunResult r = other.run({"/usr/bin/id", "-u"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("65534\n", r.out);
    r = other.run({"/usr/bin/touch", "made"}, "", (dir.path() / "sub").string());
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(fs::exists(dir.path() / "sub" / "made"));
    r = other.run({"/bin/sh", "-c", "echo $LOCKMGR"});
    lm_file = "/dev/shm/lockmgr_" + r.out.substr(0, r.out.size() - 1);
    EXPECT_TRUE(fs::exists(lm_file)) << lm_file;
  }
  EXPECT_TRUE(wait_until([&] { return !fs::exists(lm_file); })) << lm_file;
}

}  // namespace

extern "C" int libtestsupport_sprint_verid(char* buf, size_t size);

namespace {

// Libraries made by the shared CMake helper carry the common version line.
TEST(TestingSupport, GeneratedVersionLine) {
  char buf[128];
  int n = libtestsupport_sprint_verid(buf, sizeof buf);
  std::string line(buf);
  EXPECT_EQ(n, static_cast<int>(line.size()));
  EXPECT_EQ(line.rfind("libtestsupport                    0.", 0), 0u) << line;
  EXPECT_EQ(line.back(), '\n');
  EXPECT_NE(line.find(" ("), std::string::npos);
}

}  // namespace

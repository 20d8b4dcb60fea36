// altmake in a snapshot view opens a build session and runs each rebuild
// under the file-access audit; outside a view it opens none and says
// nothing.  The real program runs in a real view made here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/support.h"
#include "view/view.h"

namespace fs = std::filesystem;

namespace {

using tv_testing::contains;
using tv_testing::read_file;
using tv_testing::write_file;

// The reuse directives are handed to the session as it opens.
const char kMakefile[] =
    ".SIBLINGS_AFFECT_REUSE\n"
    ".DEPENDENCY_IGNORED_FOR_REUSE: in.h\n"
    ".MAKEFILES_IN_CONFIG_REC:\n"
    "all: out.o bad.o\n"
    "out.o: in.c\n"
    "\t%echo making $@\n"
    "\tsh -c 'echo \"$$LD_PRELOAD\" > preload.txt'\n"
    "\tsh -c 'cat in.c > out.o'\n"
    "bad.o: in.c\n"
    "\tsh -c 'cat in.c > bad.o; false'\n";

class AltmakeAudit : public ::testing::Test {
 protected:
  tv_testing::TempHome home;
  tv_testing::TempDir dir{"amaudit"};
  std::string area, plain, stg;
  view_handle_t* h = nullptr;

  void SetUp() override {
    fs::copy_file(TVAUDIT_LIB, home.lib() / "libtvaudit.so");
    area = fs::weakly_canonical(dir.path() / "area").string();
    plain = fs::weakly_canonical(dir.path() / "plain").string();
    fs::create_directories(plain);
    stg = (dir.path() / "view.stg").string();
    ASSERT_EQ(0, ws_create(area.c_str(), nullptr, 0, nullptr)) << view_last_error();
    ASSERT_EQ(0, view_create_from_hostpaths(stg.c_str(), nullptr, nullptr, nullptr, 0, 0, 0,
                                            VIEW_CREATE_SNAPSHOT, 0, nullptr, &h));
    ASSERT_EQ(0, view_create_view_tag_uuid("amview", stg.c_str(), "", nullptr, VIEW_NO_GPATH,
                                           nullptr, nullptr, 0, 1, 0, nullptr));
    ASSERT_EQ(0, ws_create(area.c_str(), h, 0, nullptr)) << view_last_error();
    for (const auto& d : {area, plain}) {
      write_file(d + "/in.c", "int x;\n");
      write_file(d + "/t.mk", kMakefile);
    }
  }
  void TearDown() override { view_free_handle(h); }

  tv_testing::RunResult altmake(const std::string& where, std::vector<std::string> args) {
    args.insert(args.begin(), TOLVANE_BIN "/altmake");
    std::vector<std::string> env = {"ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
                                    "TMPDIR=" + dir.str(), "ALTMAKEOPTS=", "MFLAGS=", "INIT="};
    return tv_testing::run(args, "", env, std::chrono::seconds(60), where);
  }
  std::string audits() const { return dir.str() + "/tolvane-audit-" + std::to_string(geteuid()); }
};

TEST_F(AltmakeAudit, SnapshotViewOpensASessionAndAuditsEachRebuild) {
  // -d traces the session's view.
  auto r = altmake(area, {"-d", "-f", "t.mk", "out.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out + r.err, "Current view is \"amview\"")) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "making out.o")) << r.out;
  EXPECT_EQ(read_file(area + "/out.o"), "int x;\n");
  // The script's shell ran with the audit library loaded.
  EXPECT_TRUE(contains(read_file(area + "/preload.txt"), "libtvaudit.so"));
  // The audit ended with the rebuild: no audit file is left.
  ASSERT_TRUE(fs::is_directory(audits()));
  EXPECT_TRUE(fs::is_empty(audits()));

  // The session's lookup decides, not the time: a file of a view without
  // a repository is no derived object to reuse, so it is built again.
  fs::remove(area + "/preload.txt");
  r = altmake(area, {"-d", "-f", "t.mk", "out.o"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "*** MUST REBUILD target \"out.o\"")) << r.out;
  EXPECT_TRUE(contains(read_file(area + "/preload.txt"), "libtvaudit.so"));
  // Under -L the time rule decides again, with no session and no audit.
  fs::remove(area + "/preload.txt");
  r = altmake(area, {"-L", "-f", "t.mk", "out.o"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "'out.o' is up to date")) << r.out;
  EXPECT_FALSE(fs::exists(area + "/preload.txt"));

  // A failing script under -k: its audit is stopped too, the rest is made.
  fs::remove(area + "/out.o");
  r = altmake(area, {"-k", "-f", "t.mk"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(contains(r.err, "Unmade 'all' due to source errors")) << r.err;
  EXPECT_TRUE(fs::exists(area + "/out.o"));
  EXPECT_TRUE(fs::is_empty(audits()));
}

// An audit that cannot start (its directory is not private) ends the run
// before the script runs.
TEST_F(AltmakeAudit, AnAuditThatCannotStartStopsTheRun) {
  fs::create_directories(audits());
  fs::permissions(audits(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  auto r = altmake(area, {"-f", "t.mk", "out.o"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "Unable to start build script audit - ")) << r.err;
  EXPECT_TRUE(contains(r.err, "started\n. Stop.\n")) << r.err;
  EXPECT_FALSE(fs::exists(area + "/out.o"));
  EXPECT_FALSE(fs::exists(area + "/preload.txt"));
}

// An audit whose log the script took away cannot be read when it stops:
// the run ends there, nothing after it runs, and no audit file is left.
TEST_F(AltmakeAudit, AnAuditThatCannotBeReadStopsTheRun) {
  write_file(area + "/s.mk",
             "all : gone.o\n\t%echo after\n"
             "gone.o : in.c\n\tsh -c 'cat in.c > gone.o; rm -f \"$$TOLVANE_AUDIT_LOG\"'\n");
  auto r = altmake(area, {"-f", "s.mk"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "Unable to stop build script audit - ")) << r.err;
  EXPECT_TRUE(contains(r.err, "No such file or directory\n. Stop.\n")) << r.err;
  EXPECT_FALSE(contains(r.out, "after")) << r.out;
  ASSERT_TRUE(fs::is_directory(audits()));
  EXPECT_TRUE(fs::is_empty(audits()));
}

// Ctrl-C during an audited child: exit 16, and the audit is stopped on
// the way out (no audit file is left, the next line never runs).
TEST_F(AltmakeAudit, InterruptStopsTheRunningAudit) {
  write_file(area + "/i.mk", "all:\n\tsh -c \"kill -INT $$PPID; sleep 1\"\n\t%echo after\n");
  auto r = altmake(area, {"-f", "i.mk"});
  EXPECT_EQ(r.status, 16) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "User interrupt")) << r.err;
  EXPECT_FALSE(contains(r.out, "after")) << r.out;
  ASSERT_TRUE(fs::is_directory(audits()));
  EXPECT_TRUE(fs::is_empty(audits()));
}

TEST_F(AltmakeAudit, OutsideAViewNoSessionAndNoMessage) {
  auto r = altmake(plain, {"-d", "-f", "t.mk", "out.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(contains(r.out, "Current view")) << r.out;
  EXPECT_TRUE(contains(r.out, "making out.o")) << r.out;
  EXPECT_FALSE(contains(read_file(plain + "/preload.txt"), "libtvaudit.so"));
  EXPECT_FALSE(fs::exists(audits()));
}

}  // namespace

// The audit drivers in a real snapshot view: tvatool runs `cc -c` under the
// audit API and finds the step avoidable the second time; aasdrive has the
// audit server turn a step's audit into a derived object and its record,
// which the audit API then reuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/support.h"
#include "view/view.h"

namespace fs = std::filesystem;

namespace {

using tv_testing::contains;

class AuditTools : public ::testing::Test {
 protected:
  tv_testing::TempHome home;
  tv_testing::TempDir dir{"audtools"};
  std::string area, stg, audits;
  view_handle_t* h = nullptr;

  void SetUp() override {
    fs::copy_file(TVAUDIT_LIB, home.lib() / "libtvaudit.so");
    area = fs::weakly_canonical(dir.path() / "area").string();
    stg = (dir.path() / "view.stg").string();
    ASSERT_EQ(0, ws_create(area.c_str(), nullptr, 0, nullptr)) << view_last_error();
    ASSERT_EQ(0, view_create_from_hostpaths(stg.c_str(), nullptr, nullptr, nullptr, 0, 0, 0,
                                            VIEW_CREATE_SNAPSHOT, 0, nullptr, &h));
    ASSERT_EQ(0, view_create_view_tag_uuid("audtools", stg.c_str(), "", nullptr, VIEW_NO_GPATH,
                                           nullptr, nullptr, 0, 1, 0, nullptr));
    ASSERT_EQ(0, ws_create(area.c_str(), h, 0, nullptr)) << view_last_error();
    audits = (dir.path() / "audits").string();
    fs::create_directories(audits);
    tv_testing::write_file(area + "/x.c", "int x(void) { return 1; }\n");
    tv_testing::write_file(area + "/y.c", "int y(void) { return 2; }\n");
  }
  void TearDown() override { view_free_handle(h); }

  tv_testing::RunResult run(std::vector<std::string> argv, const std::string& cwd = "") {
    return tv_testing::run(argv, "",
                           {"ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
                            "TVANE_AUDIT_TMPDIR=" + audits, "TVANE_AAS_PATH=" TOLVAAS_BIN},
                           std::chrono::seconds(60), cwd.empty() ? area : cwd);
  }
  size_t audit_files() const {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(audits)) n += e.is_regular_file();
    return n;
  }
};

TEST_F(AuditTools, TvatoolAuditsACompileThenAvoidsIt) {
  auto r = run({TVATOOL_BIN, "-d", "x.c", "x.o", "cc", "-c", "x.c"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "tvatool: \"x.o\" built and audited")) << r.out;
  ASSERT_TRUE(fs::exists(area + "/x.o"));
  auto built = fs::last_write_time(area + "/x.o");
  EXPECT_EQ(0u, audit_files()) << "the audit's files are gone";

  r = run({TVATOOL_BIN, "-d", "x.c", "x.o", "cc", "-c", "x.c"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "\"x.o\" is avoidable")) << r.out;
  EXPECT_EQ(built, fs::last_write_time(area + "/x.o")) << "not compiled again";

  // Another command line, or a changed source, is built.
  r = run({TVATOOL_BIN, "-d", "x.c", "x.o", "cc", "-O1", "-c", "x.c"});
  EXPECT_TRUE(contains(r.out, "built and audited")) << r.out << r.err;
  tv_testing::write_file(area + "/x.c", "int x(void) { return 3; }\n");
  fs::last_write_time(area + "/x.c", fs::last_write_time(area + "/x.c") + std::chrono::hours(1));
  r = run({TVATOOL_BIN, "-d", "x.c", "x.o", "cc", "-O1", "-c", "x.c"});
  EXPECT_TRUE(contains(r.out, "built and audited")) << r.out << r.err;

  // A failing step makes no record to reuse.
  tv_testing::write_file(area + "/bad.c", "this is not C\n");
  for (int i = 0; i < 2; ++i) {
    r = run({TVATOOL_BIN, "bad.o", "cc", "-c", "bad.c"});
    EXPECT_NE(0, r.status) << r.out;
    EXPECT_TRUE(contains(r.err, "tvatool: \"bad.o\" failed")) << r.err;
  }

  // Outside a view the step runs unaudited; a bad command line is refused.
  r = run({TVATOOL_BIN, "o.txt", "cp", area + "/y.c", "o.txt"}, dir.str());
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, "is built unaudited")) << r.out;
  for (std::vector<std::string> bad : {std::vector<std::string>{"only-a-name"},
                                       {"-k", "o.txt", "true"},  // -k is aasdrive's
                                       {"-x", "o.txt", "true"},
                                       {"", "true"},
                                       {"-d"}}) {
    bad.insert(bad.begin(), TVATOOL_BIN);
    r = run(bad);
    EXPECT_EQ(2, r.status) << bad[1];
    EXPECT_TRUE(contains(r.err, "Usage: tvatool")) << r.err;
  }
  // "--" lets a build name begin with a dash.
  r = run({TVATOOL_BIN, "--", "-dash.txt", "cp", "--", area + "/y.c", "-dash.txt"}, dir.str());
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, "\"-dash.txt\" is built unaudited")) << r.out;
}

TEST_F(AuditTools, AasdriveHasTheServerMakeTheDerivedObject) {
  auto r = run({AASDRIVE_BIN, "-d", "y.c", "y.o", "cc", "-c", "y.c"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "aasdrive: build session ")) << r.out;
  EXPECT_TRUE(contains(r.out, "aasdrive: derived object " + area + "/y.o\n")) << r.out;
  EXPECT_EQ(0u, audit_files()) << "the server deleted the audit file";
  // The record is the view's like any other: the audit API reuses it.
  r = run({TVATOOL_BIN, "-d", "y.c", "y.o", "cc", "-c", "y.c"});
  EXPECT_TRUE(contains(r.out, "\"y.o\" is avoidable")) << r.out << r.err;

  r = run({AASDRIVE_BIN, "-k", "z.txt", "cp", "y.c", "z.txt"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "derived object " + area + "/z.txt")) << r.out;
  EXPECT_EQ(1u, audit_files()) << "-k keeps the audit file";

  r = run({AASDRIVE_BIN, "w.txt", "false"});
  EXPECT_NE(0, r.status);
  EXPECT_TRUE(contains(r.err, "aasdrive: \"w.txt\" failed")) << r.err;
  r = run({AASDRIVE_BIN, "w.txt", "true"}, dir.str());
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err, "no build view here")) << r.err;
}

}  // namespace

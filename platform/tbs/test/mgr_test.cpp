// A type manager's operation found under the product home and run with its
// arguments as given, never through a shell.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tbs/mgr.h"

namespace fs = std::filesystem;

namespace {

class TbsMgr : public ::testing::Test {
 protected:
  fs::path home;
  std::string old;
  bool had = false;
  void SetUp() override {
    char tmpl[] = "/tmp/tbsmgr-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    home = tmpl;
    if (const char* o = getenv("TOLVANE_HOME")) {
      had = true;
      old = o;
    }
    setenv("TOLVANE_HOME", home.c_str(), 1);
    fs::create_directories(home / "lib/mgrs/fake");
    // The operation records its arguments one per line and exits 103.
    std::ofstream op(home / "lib/mgrs/fake/create_element");
    op << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$TBS_MGR_OUT\"\nexit "
          "103\n";
    op.close();
    chmod((home / "lib/mgrs/fake/create_element").c_str(), 0755);
  }
  void TearDown() override {
    if (had)
      setenv("TOLVANE_HOME", old.c_str(), 1);
    else
      unsetenv("TOLVANE_HOME");
    fs::remove_all(home);
  }
};

TEST_F(TbsMgr, RunsTheOperationWithItsArgumentsAsGiven) {
  std::string out = (home / "args").string();
  setenv("TBS_MGR_OUT", out.c_str(), 1);
  const char* args[] = {"a b", "$(touch pwned)", ";", "*"};
  int status = -1;
  ASSERT_EQ(0, tbs_mgr_invoke_op("fake", "create_element", 4, args, &status));
  EXPECT_EQ(103, status);
  std::ifstream in(out);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ("a b\n$(touch pwned)\n;\n*\n", s.str());
  EXPECT_FALSE(fs::exists("pwned"));
  unsetenv("TBS_MGR_OUT");
}

TEST_F(TbsMgr, RefusesNamesThatLeaveTheManagersFolder) {
  int status = -1;
  EXPECT_EQ(1002, tbs_mgr_invoke_op("fake", "construct_version", 0, nullptr, &status));
  EXPECT_EQ(1002, tbs_mgr_invoke_op("nosuch", "create_element", 0, nullptr, &status));
  for (const char* bad : {"", ".", "..", "../fake", "a/b"}) {
    EXPECT_EQ(1072, tbs_mgr_invoke_op(bad, "create_element", 0, nullptr, &status)) << bad;
    EXPECT_EQ(1072, tbs_mgr_invoke_op("fake", bad, 0, nullptr, &status)) << bad;
  }
  const char* with_null[] = {"x", nullptr};
  EXPECT_EQ(1072, tbs_mgr_invoke_op("fake", "create_element", 2, with_null, &status));
  EXPECT_EQ(1072, tbs_mgr_invoke_op("fake", "create_element", 0, nullptr, nullptr));
  EXPECT_EQ(-1, status);
}

// Whether a manager supports an operation: installed and runnable.
TEST_F(TbsMgr, AnswersWhichOperationsAManagerSupports) {
  int supported = -1;
  EXPECT_EQ(0, tbs_mgr_is_supported_op("fake", "create_element", &supported));
  EXPECT_EQ(1, supported);
  EXPECT_EQ(0, tbs_mgr_is_supported_op("fake", "context_merge", &supported));
  EXPECT_EQ(0, supported);
  EXPECT_EQ(0, tbs_mgr_is_supported_op("nosuch", "context_merge", &supported));
  EXPECT_EQ(0, supported);
  for (const char* bad : {"", "..", "../fake", "a/b"})
    EXPECT_EQ(1072, tbs_mgr_is_supported_op(bad, "context_merge", &supported)) << bad;
  EXPECT_EQ(1072, tbs_mgr_is_supported_op("fake", "create_element", nullptr));
}

// An operation installed as a link to a program this process carries runs in
// process; relinked to another program, the next call starts that one.
TEST_F(TbsMgr, RelinkedOperationRunsWhatTheLinkNowNames) {
  ASSERT_EQ(
      0, tbs_mgr_register_builtin("linked", "carried_prog", [](int, char**) -> int { return 7; }));
  fs::create_directories(home / "bin");
  fs::create_directories(home / "lib/mgrs/linked");
  for (const char* prog : {"carried_prog", "other_prog"}) {
    std::ofstream sh(home / "bin" / prog);
    sh << "#!/bin/sh\nexit 11\n";
    sh.close();
    chmod((home / "bin" / prog).c_str(), 0755);
  }
  const fs::path op = home / "lib/mgrs/linked/create_element";
  for (const char* prog : {"carried_prog", "other_prog", "carried_prog"}) {
    fs::remove(op);
    fs::create_symlink(home / "bin" / prog, op);
    int status = -1;
    ASSERT_EQ(0, tbs_mgr_invoke_op("linked", "create_element", 0, nullptr, &status));
    EXPECT_EQ(std::string(prog) == "carried_prog" ? 7 : 11, status) << prog;
  }
}

}  // namespace

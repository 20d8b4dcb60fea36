// The running user's name, the tool folder, client kinds, the program
// listener, the prompt output reader, stripping, tokenising and temporary
// files.

#include "ks/credutl.h"
#include "ks/fileutl.h"
#include "ks/strutl.h"
#include "ks/sysutl.h"
#include "testing/support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

TEST(KsSysutl, UserNameOfTheRunningIdentity) {
  credutl_sid_t sid;
  credutl_getusid(&sid);
  char name[256];
  ASSERT_EQ(sysutl_usid_to_user(sid.bytes, 0, 0, name, sizeof name), 0);
  struct passwd* pw = getpwuid(geteuid());
  if (pw) {
    EXPECT_STREQ(name, pw->pw_name);
  }
  credutl_sid_t odd;
  credutl_uid_to_sid(4000000123u, &odd);
  if (!getpwuid(4000000123u)) {
    ASSERT_EQ(sysutl_usid_to_user(odd.bytes, 0, 0, name, sizeof name), 0);
    EXPECT_STREQ(name, "uid4000000123");
  }
  EXPECT_NE(sysutl_usid_to_user(sid.bytes, 0, 0, name, 2), 0);
}

TEST(KsSysutl, ToolFolderUnderTheHome) {
  tv_testing::ScopedEnv home("TOLVANE_HOME", "/opt/tv/");
  char buf[256];
  ASSERT_EQ(ks_product_tool_dir("tolvprompt", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "/opt/tv/bin/tolvprompt");
  ASSERT_EQ(ks_product_tool_dir_quoted("tolvprompt", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "\"/opt/tv/bin/tolvprompt\"");
  EXPECT_NE(ks_product_tool_dir("../x", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_NE(ks_product_tool_dir("tolvprompt", buf, 8), 0);
}

TEST(KsSysutl, ClientKindsStartOff) {
  EXPECT_EQ(ks_web_gui(), 0);
  EXPECT_EQ(ks_gex_dynamic(), 0);
  ks_set_web_gui(5);
  EXPECT_EQ(ks_web_gui(), 1);
  ks_set_web_gui(0);
  EXPECT_EQ(ks_web_gui(), 0);
}

int record_argv(void* ctx, const char* const* argv) {
  auto* seen = static_cast<std::vector<std::string>*>(ctx);
  for (int i = 0; argv[i]; ++i) seen->push_back(argv[i]);
  return 0;
}

TEST(KsSysutl, ListenerGetsTheArgumentVector) {
  const char* argv[] = {"/bin/p", "a b", "\"q\"", nullptr};
  sysutl_redirect_listener_t none = {};
  EXPECT_NE(sysutl_invoke_general_redirect_with_listener(argv, &none), 0);
  std::vector<std::string> seen;
  sysutl_redirect_listener_t l = {record_argv, &seen, 0};
  ASSERT_EQ(sysutl_invoke_general_redirect_with_listener(argv, &l), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"/bin/p", "a b", "\"q\""}));
}

TEST(KsSysutl, ReadsOutfileAndRefusesOddFiles) {
  char name[1024];
  ASSERT_EQ(fileutl_tmpfile_ext(name, sizeof name, nullptr), 0);
  struct stat st;
  ASSERT_EQ(stat(name, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_TRUE(fileutl_exists(name, 1));
  std::ofstream(name) << "2:a\n5:b\n";
  char* text = nullptr;
  ASSERT_EQ(imsg_read_outfile(name, &text), 0);
  EXPECT_STREQ(text, "2:a\n5:b\n");
  std::free(text);
  std::string link = std::string(name) + ".lnk";
  ASSERT_EQ(symlink(name, link.c_str()), 0);
  EXPECT_EQ(imsg_read_outfile(link.c_str(), &text), -1);  // never through a link
  EXPECT_EQ(imsg_read_outfile(fileutl_private_tmpdir(), &text), -1);
  unlink(link.c_str());
  unlink(name);
  EXPECT_FALSE(fileutl_exists(name, 1));
  EXPECT_EQ(imsg_read_outfile(name, &text), -1);
  EXPECT_EQ(text, nullptr);
}

TEST(KsStrutl, StripAndTokenize) {
  struct {
    const char* in;
    int lead, trail;
    const char* out;
  } cases[] = {
      {" \t x y \r\n", 1, 1, "x y"},
      {"  a ", 1, 0, "a "},
      {"  a ", 0, 1, "  a"},
      {"   ", 1, 1, ""},
      {"", 1, 1, ""},
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    EXPECT_STREQ(strutl_strip_whitespace(s.data(), c.lead, c.trail), c.out) << c.in;
  }
  char text[] = " a,b ,, c ";
  char* tok[2];
  ASSERT_EQ(strutl_tokenize(text, ", ", tok, 2), 2);
  EXPECT_STREQ(tok[0], "a");
  EXPECT_STREQ(tok[1], "b");
  char empty[] = "  ";
  EXPECT_EQ(strutl_tokenize(empty, nullptr, tok, 2), 0);
}

// A program run binds the system library's on first use (libks does not
// link it): the exit status comes back, a missing program is refused.
TEST(KsSysutl, InvokevRunsAProgramAndGivesItsStatus) {
  const char* exits[] = {"sh", "-c", "exit 7", nullptr};
  int status = -1;
  ASSERT_EQ(sysutl_invokev_redirect(exits, &status), 0) << std::strerror(errno);
  EXPECT_EQ(status, 7);
  const char* ok[] = {"true", nullptr};
  ASSERT_EQ(sysutl_invokev_redirect(ok, &status), 0);
  EXPECT_EQ(status, 0);
  const char* missing[] = {"tolvane-no-such-program", nullptr};
  errno = 0;
  EXPECT_EQ(sysutl_invokev_redirect(missing, &status), -1);
  EXPECT_EQ(errno, ENOENT);
}

// In a process that maps no libtvos of its own, the first run loads the one
// beside libks (by its path: a sanitizer's loader in between would not
// search libks's run path) and gives the program's status.
TEST(KsSysutl, InvokevLoadsTheSystemLibraryBesideKs) {
  const tv_testing::RunResult r = tv_testing::run({tv_testing::test_bin_dir() + "/ks_run_probe"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "rc=0 status=7 errno=-\ntvos=1\n") << r.err;
}

}  // namespace

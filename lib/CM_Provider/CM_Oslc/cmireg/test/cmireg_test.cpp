// cmireg, the real program: credential files it writes and removes under a
// private HOME, its messages and statuses, its parser rules, the shared
// loop around it, and the loop at a terminal (under tmux).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "cmoslc/cm_credential.h"
#include "testing/support.h"

namespace {

namespace fs = std::filesystem;
using tv_testing::contains;
using tv_testing::read_file;
using tv_testing::run;
using tv_testing::RunResult;

const char kUsageList[] =
    "Usage: cmireg list -ov -name provider-name -userdb database-name\n"
    "                   -dbset dbset-name\n"
    "Usage: cmireg list -frw -name provider-name\n"
    "Usage: cmireg list -jira -name provider-name\n"
    "Usage: cmireg list -ov -frw -jira\n";

class Cmireg : public ::testing::Test {
 protected:
  tv_testing::TempDir home_{"cmireg"};
  tv_testing::TempHome product_;
  tv_testing::ScopedEnv env_{"HOME", home_.str()};

  fs::path cmi() const { return home_.path() / ".Quintor/.Registry/Tolvane/CMI"; }

  RunResult cmireg(const std::vector<std::string>& args, const std::string& input = "",
                   const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv{tv_testing::bin_dir() + "/cmireg"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> e{"HOME=" + home_.str()};
    e.insert(e.end(), env.begin(), env.end());
    return run(argv, input, e);
  }

  // The stored credential of a kind and key, read as the providers read it.
  bool stored(const std::string& kind, const std::string& key, std::string& user,
              std::string& password) {
    CM_Credential_Base c;
    if (c.lookup(kind, key) != 0) return false;
    user = c.GetUser();
    return c.GetDecryptedPass(password) == 0;
  }
};

TEST_F(Cmireg, NewcomerAddsAnOstrovaEntryAndListsIt) {
  auto r = cmireg({"add", "-ov", "-name", "p", "-userdb", "db", "-dbset", "set", "-username", "u"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Created a Ostrova integration connection entry for provider name p, database db, "
            "and dbset set.\n");
  const fs::path file = cmi() / "OVUser/p/set/db";
  struct stat st {};
  ASSERT_EQ(lstat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = read_file(file);
  EXPECT_TRUE(contains(text, "<CMCredential><UserName>u</UserName>")) << text;
  std::string user, password = "x";
  ASSERT_TRUE(stored("OVUser", "p\\set\\db", user, password));
  EXPECT_EQ(user, "u");
  EXPECT_EQ(password, "");

  r = cmireg({"-status"}, "list -ov\nquit\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Ostrova:\n\tProvider Name: p\n\tDatabase: db\n\tDbSet: set\n\tUsername: u\n"
            "Command 1 returned status 0\n");
}

TEST_F(Cmireg, NamesAreEscapedInKeysAndListedBack) {
  auto r = cmireg({"add", "-frw", "-name", "a b\\c", "-username", "v", "-password", "pw"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Created a FRW integration connection entry for provider name a b\\c.\n");
  EXPECT_TRUE(fs::is_regular_file(cmi() / "FRWUser/a%20b%5Cc"));
  r = cmireg({"list", "-frw"});
  EXPECT_EQ(r.out, "FRW:\n\tProvider Name: a b\\c\n\tUsername: v\n");
  std::string user, password;
  ASSERT_TRUE(stored("FRWUser", "a%20b%5Cc", user, password));
  EXPECT_EQ(password, "pw");
  // The password is never stored in the clear.
  EXPECT_FALSE(contains(read_file(cmi() / "FRWUser/a%20b%5Cc"), "pw<"));
}

TEST_F(Cmireg, NonAsciiDatabaseNamesAreStoredInUtf8AndShownBack) {
  const std::vector<std::string> utf8{"LC_ALL=C.UTF-8"};
  auto r = cmireg({"add", "-ov", "-name", "p", "-userdb", "d\xc3\xa9", "-dbset", "s", "-user", "u"},
                  "", utf8);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_regular_file(cmi() / "OVUser/p/s/d%C3%A9"));
  r = cmireg({"list", "-ov", "-name", "p", "-userdb", "d\xc3\xa9", "-dbset", "s"}, "", utf8);
  EXPECT_EQ(r.out,
            "Ostrova:\n\tProvider Name: p\n\tDatabase: d\xc3\xa9\n\tDbSet: s\n\tUsername: u\n");
  r = cmireg({"remove", "-ov", "-name", "p", "-userdb", "d\xc3\xa9", "-dbset", "s"}, "", utf8);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(cmi() / "OVUser/p"));
  EXPECT_TRUE(fs::is_directory(cmi() / "OVUser")) << "clean-up stops at the kind's folder";
  // Under a locale that cannot hold the name, the name is refused.
  r = cmireg({"add", "-ov", "-name", "p", "-userdb", "d\xc3\xa9", "-dbset", "s", "-user", "u"}, "",
             {"LC_ALL=C"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "Conversion to UTF-8 failed")) << r.err;
}

TEST_F(Cmireg, StatusLinesOverAScript) {
  auto r = cmireg({"-status"}, "# c\n\nlist -frw -name nobody\nquit extra\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Command 1 returned status 0\n"
            "Command 2 returned status 0\n"
            "No FRW connection information was found for provider name nobody.\n"
            "Command 3 returned status 1\n"
            "Command 4 returned status 1\n");
  EXPECT_EQ(r.err, "cmireg: Error: Unexpected argument: \"extra\"\nUsage: cmireg quit\n");
}

TEST_F(Cmireg, ContinuedLineIsOneCommandAndSwitchesBeforeACommandAreItsWord) {
  auto r = cmireg({}, "remove -frw ^\n-name nobody\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "The current user does not have any connections registered for the provider name "
            "nobody.\n");
  r = cmireg({"-e", "list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "cmireg: Error: Unrecognized command: \"-e\"\n");
  // A last line without a newline is run.
  r = cmireg({"-status"}, "list");
  EXPECT_EQ(r.out, "Command 1 returned status 0\n");
}

TEST_F(Cmireg, ParserRulesRefuseWithUsageAnd10001) {
  struct Case {
    std::vector<std::string> args;
    std::string err_part;  // a line the error output holds
  };
  const std::vector<Case> cases = {
      {{"add", "-name", "p", "-user", "u"}, "Usage: cmireg add {-ov"},
      {{"add", "-ov", "-frw", "-name", "p", "-user", "u"}, "Usage: cmireg add"},
      {{"add", "-ov", "-name", "p", "-userdb", "d", "-user", "u"}, "Usage: cmireg add"},
      {{"add", "-frw", "-name", "p"}, "Usage: cmireg add"},
      {{"add", "-frw", "-user", "u", "-name"}, "You must provide a provider name.\n"},
      {{"add", "-frw", "-name", ".", "-user", "u"}, "Usage: cmireg add"},
      {{"add", "-ov", "-name", "p", "-userdb", "..", "-dbset", "s", "-user", "u"},
       "Usage: cmireg add"},
      {{"replace", "-jira"}, "Usage: cmireg replace"},
      {{"remove"}, "Usage: cmireg remove -ov"},
      {{"remove", "-frw"}, "Usage: cmireg remove"},
      {{"remove", "-ov", "-name", "p"}, "Usage: cmireg remove"},
      {{"remove", "-frw", "-name", "p", "-all"}, "Usage: cmireg remove"},
      {{"remove", "-ov", "-frw", "-name", "p"}, "Usage: cmireg remove"},
      {{"list", "-ov", "-frw", "-name", "p"}, kUsageList},
      {{"list", "-frw", "extra"}, "Unexpected argument: \"extra\""},
      {{"list", "-frw", "-name", ".."}, kUsageList},
      {{"list", "-bogus"}, kUsageList},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    auto r = cmireg(c.args);
    EXPECT_EQ(r.status, 1) << line;
    EXPECT_TRUE(contains(r.err, c.err_part)) << line << "\n" << r.err;
    EXPECT_EQ(r.out, "") << line;
    // The loop reports the parse failure as a failed command.
    r = cmireg({"-status"}, line + "\n");
    EXPECT_TRUE(contains(r.out, "Command 1 returned status 1")) << line;
  }
  EXPECT_FALSE(fs::exists(cmi() / "FRWUser/%2E")) << "nothing written by a refused line";
}

TEST_F(Cmireg, ListOfNothingAndOfAMissingKind) {
  auto r = cmireg({"list"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
  r = cmireg({"-status"}, "list -ov\n");
  EXPECT_EQ(r.out, "Command 1 returned status 1\n") << "no Ostrova folder: 10001, nothing printed";
  EXPECT_EQ(r.err, "");
}

TEST_F(Cmireg, AddOverwritesAndReplaceKeepsWhatIsNotGiven) {
  ASSERT_EQ(cmireg({"add", "-jira", "-name", "p", "-user", "u", "-pass", "one"}).status, 0);
  auto r = cmireg({"add", "-jira", "-name", "p", "-user", "u2", "-pass", "two"});
  EXPECT_EQ(r.out, "Created a JIRA integration connection entry for provider name p.\n");
  std::string user, password;
  ASSERT_TRUE(stored("JIRAUser", "p", user, password));
  EXPECT_EQ(user + "/" + password, "u2/two");

  r = cmireg({"replace", "-jira", "-name", "p", "-password", "three"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Modified the JIRA integration connection entry for provider name p.\n");
  ASSERT_TRUE(stored("JIRAUser", "p", user, password));
  EXPECT_EQ(user + "/" + password, "u2/three");
  r = cmireg({"replace", "-jira", "-name", "p", "-username", "u3"});
  ASSERT_TRUE(stored("JIRAUser", "p", user, password));
  EXPECT_EQ(user + "/" + password, "u3/three");
  r = cmireg({"replace", "-jira", "-name", "p", "-password", ""});
  ASSERT_TRUE(stored("JIRAUser", "p", user, password));
  EXPECT_EQ(user + "/" + password, "u3/");

  r = cmireg({"replace", "-frw", "-name", "nobody"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "cmireg: Error: There is currently no FRW connection entry for provider name nobody\n"
            "  Please verify the provider name or use cmireg -add to create an entry.\n");
}

TEST_F(Cmireg, ReplaceRemovesTheCookieFirstAndKeepsTheEntryWhenItCannot) {
  ASSERT_EQ(cmireg({"add", "-frw", "-name", "p", "-user", "u", "-pass", "old"}).status, 0);
  fs::create_directories(cmi() / "CookieJar");
  tv_testing::write_file(cmi() / "CookieJar/p", "cookie");
  auto r = cmireg({"replace", "-frw", "-name", "p", "-pass", "new"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(cmi() / "CookieJar/p"));
  EXPECT_TRUE(fs::is_directory(cmi() / "CookieJar"));

  // A cookie that cannot be removed (here a folder that holds something)
  // ends the command before the entry is touched.
  fs::create_directories(cmi() / "CookieJar/p/x");
  r = cmireg({"replace", "-frw", "-name", "p", "-pass", "newer"});
  EXPECT_EQ(r.status, 1);
  std::string user, password;
  ASSERT_TRUE(stored("FRWUser", "p", user, password));
  EXPECT_EQ(password, "new");
}

TEST_F(Cmireg, RemoveAllTakesEveryKindAndTheCookies) {
  ASSERT_EQ(
      cmireg({"add", "-ov", "-name", "p", "-userdb", "d", "-dbset", "s", "-user", "u"}).status, 0);
  ASSERT_EQ(cmireg({"add", "-frw", "-name", "p", "-user", "u"}).status, 0);
  ASSERT_EQ(cmireg({"add", "-jira", "-name", "q", "-user", "u"}).status, 0);
  fs::create_directories(cmi() / "CookieJar/p/s");
  tv_testing::write_file(cmi() / "CookieJar/p/s/d", "c1");
  tv_testing::write_file(cmi() / "CookieJar/q", "c2");
  auto r = cmireg({"remove", "-all"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(cmireg({"list"}).out, "");
  EXPECT_FALSE(fs::exists(cmi() / "CookieJar/p"));
  EXPECT_FALSE(fs::exists(cmi() / "CookieJar/q"));
  for (const char* kind : {"OVUser", "FRWUser", "JIRAUser", "CookieJar"})
    EXPECT_TRUE(fs::is_directory(cmi() / kind)) << kind;
  r = cmireg({"remove", "-all"});
  EXPECT_EQ(r.out, "There are no integration connections registered for the current user.\n");
}

TEST_F(Cmireg, RemovingTheJiraEntryAlsoRemovesTheSameNamedFrwCookie) {
  ASSERT_EQ(cmireg({"add", "-jira", "-name", "p", "-user", "u"}).status, 0);
  ASSERT_EQ(cmireg({"add", "-frw", "-name", "p", "-user", "u"}).status, 0);
  fs::create_directories(cmi() / "CookieJar");
  tv_testing::write_file(cmi() / "CookieJar/p", "c");
  auto r = cmireg({"remove", "-jira", "-name", "p"});
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(fs::exists(cmi() / "CookieJar/p"));
  EXPECT_EQ(cmireg({"list"}).out, "FRW:\n\tProvider Name: p\n\tUsername: u\n");
  r = cmireg({"remove", "-ov", "-frw"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(cmireg({"list"}).out, "");
}

TEST_F(Cmireg, APasswordThatCannotBeSealedIsRefusedNotDropped) {
  auto r = cmireg({"add", "-frw", "-name", "p", "-user", "u", "-password", std::string(400, 'x')});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "Unable to create a Ostrova integration connection entry for name p"))
      << r.err;
  EXPECT_FALSE(fs::exists(cmi() / "FRWUser/p"));
}

TEST_F(Cmireg, HelpListsTheUsages) {
  auto r = cmireg({"help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.out,
                       "Usage: help  [-graphical] | [command-name]\n"
                       "Usage: cmireg add {-ov -name provider-name -userdb database-name\n"));
  EXPECT_TRUE(contains(r.out, std::string(kUsageList) + "Usage: cmireg quit\n")) << r.out;
  r = cmireg({"list", "-help"});
  EXPECT_EQ(r.out, kUsageList);
}

// The loop at a terminal: a prompt, a typed command run, an interrupt
// back to the prompt, and nine interrupts within ten seconds the end.
TEST_F(Cmireg, PromptsAndInterruptsAtATerminal) {
  if (access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "no tmux";
  const std::string sock = (home_.path() / "tmux.sock").string();
  const std::string session = "cmireg";
  auto tmux = [&](std::vector<std::string> args) {
    std::vector<std::string> argv{"/usr/bin/tmux", "-S", sock};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, "", {"HOME=" + home_.str()});
  };
  const std::string cmd =
      "env HOME=" + home_.str() + " " + tv_testing::bin_dir() + "/cmireg; echo EXIT=$?; sleep 60";
  ASSERT_EQ(tmux({"new-session", "-d", "-s", session, "-x", "120", "-y", "80", cmd}).status, 0);
  // -N keeps the prompt's trailing blank.
  auto screen = [&] { return tmux({"capture-pane", "-p", "-N", "-t", session}).out; };
  EXPECT_TRUE(tv_testing::wait_until([&] { return screen().rfind("cmireg> \n", 0) == 0; }))
      << screen();
  tmux({"send-keys", "-t", session, "add -frw -name t -user u", "Enter"});
  EXPECT_TRUE(tv_testing::wait_until([&] {
    return contains(screen(), "Created a FRW integration connection entry");
  })) << screen();
  EXPECT_TRUE(fs::is_regular_file(cmi() / "FRWUser/t"));
  tmux({"send-keys", "-t", session, "C-c"});
  EXPECT_TRUE(tv_testing::wait_until([&] { return contains(screen(), "Interrupt\ncmireg> "); }))
      << screen();
  // Interrupts one after another (signals sent together merge into one),
  // each once the last was answered: the ninth within ten seconds ends it.
  auto answered = [&] {
    std::string text = screen();
    size_t n = 0;
    for (size_t at = text.find("Interrupt\n"); at != std::string::npos;
         at = text.find("Interrupt\n", at + 1))
      ++n;
    return n;
  };
  for (int sent = 0; sent < 20 && !contains(screen(), "Too many signals"); ++sent) {
    size_t before = answered();
    tmux({"send-keys", "-t", session, "C-c"});
    tv_testing::wait_until(
        [&] { return answered() > before || contains(screen(), "Too many signals"); });
  }
  EXPECT_TRUE(tv_testing::wait_until([&] {
    return contains(screen(), "cmireg: Error: Too many signals received; exiting.\nEXIT=1");
  })) << screen();
  tmux({"kill-server"});
}

}  // namespace

// Listing and storing credentials reach no server: the tool starts without
// the HTTP, TLS and XML libraries the providers talk through (loading them
// cost every lookup twice its time), and opens no repository, so without
// the method and repository libraries too. The loader lists what it would
// load.
TEST(CmiregStart, LoadsNoHttpOrXmlLibrary) {
  tv_testing::RunResult r =
      tv_testing::run({tv_testing::bin_dir() + "/cmireg"}, "", {"LD_TRACE_LOADED_OBJECTS=1"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(tv_testing::contains(r.out, "libcmdsyn.so")) << r.out;
  for (const char* lib :
       {"libcurl", "libxerces", "libicuuc", "libssl", "libsum.", "libvob.", "libview."})
    EXPECT_FALSE(tv_testing::contains(r.out, lib)) << lib << " in\n" << r.out;
}

// pxmreg, the real program: connections it registers, lists, replaces and
// removes in a private user registry, web connections checked against the
// loopback tracker server, its parser rules and the login dialog started
// with an exact argument vector.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "ks/imsg.h"
#include "ks/stg.h"
#include "nt/ntregy.h"
#include "pxmreg.h"
#include "testing/oslcfake.h"
#include "testing/support.h"

namespace {

namespace fs = std::filesystem;
using tv_testing::contains;
using tv_testing::read_file;
using tv_testing::run;
using tv_testing::RunResult;

const char kWebKey[] = "SOFTWARE\\Quintor Software\\Tolvane\\WKFOV_IntegrationWeb\\";
const char kUsageAdd[] =
    "Usage: add {-database pxm-database-name -connection pxm-connection-name -url Web-URL "
    "[-pusername proxy-username [-ppassword proxy-password]] [-pserver proxy-server:port] "
    "-username pxm-user-name [-password password] | -gui -database pxm-database-name -connection "
    "pxm-connection-name -url Web-URL}\n";

class Pxmreg : public ::testing::Test {
 protected:
  tv_testing::TempDir user_{"pxmreg_user"};
  tv_testing::TempHome product_;
  tv_testing::ScopedEnv home_{"HOME", user_.str()};
  tv_testing::ScopedEnv xdg_{"XDG_CONFIG_HOME", user_.str()};
  tv_testing::ScopedEnv enable_{"TVANE_ENABLE_NIMBO", std::nullopt};
  tv_testing::OslcFake server_;

  std::string url() const { return server_.base_url() + "/ov"; }

  RunResult pxmreg(const std::vector<std::string>& args, const std::string& input = "",
                   const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv{tv_testing::bin_dir() + "/pxmreg"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> e{"USERNAME=caller"};
    e.insert(e.end(), env.begin(), env.end());
    return run(argv, input, e);
  }

  // A value of a web connection's key, "<none>" when missing.
  static std::string reg(const std::string& db, const char* name) {
    char buf[512];
    if (ntregy_get_value(HKEY_CURRENT_USER, (kWebKey + db).c_str(), name, buf, sizeof buf,
                         nullptr) != 0)
      return "<none>";
    return buf;
  }

  RunResult add_web(const std::string& db, const std::string& user, int answer = 200) {
    EXPECT_TRUE(server_.queue(answer));
    return pxmreg({"add", "-database", db, "-connection", "c", "-url", url(), "-username", user,
                   "-password", "p"});
  }
};

TEST_F(Pxmreg, NewcomerAddsAWebConnectionAndListsIt) {
  ASSERT_TRUE(server_.started());
  auto r = add_web("SAMPL", "u");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Updating Ostrova login information for user caller, Ostrova database SAMPL.\n");
  // Checked by one authenticated GET of the URL.
  auto log = server_.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].target, "/ov");
  EXPECT_EQ(log[0].header("Authorization"), tv_testing::OslcFake::digest("Basic dTpw"));
  EXPECT_EQ(reg("SAMPL", "Connection"), "c");
  EXPECT_EQ(reg("SAMPL", "UserName"), "u");
  EXPECT_EQ(reg("SAMPL", "WebURL"), url());
  EXPECT_NE(reg("SAMPL", "Password"), "p") << "never stored in the clear";
  EXPECT_NE(reg("SAMPL", "Password"), "<none>");

  r = pxmreg({"list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "SAMPL:\n\tWeb URL: " + url() + "\n\tConnection: c\n\tUsername: u\n");
  // Without USERNAME the caller is the login name.
  ASSERT_TRUE(server_.queue(200));
  std::vector<std::string> argv{tv_testing::bin_dir() + "/pxmreg",
                                "add",
                                "-database",
                                "S2",
                                "-connection",
                                "c",
                                "-url",
                                url(),
                                "-username",
                                "u",
                                "-password",
                                "p"};
  r = run(argv, "", {"USERNAME=", "USER=login"});
  EXPECT_EQ(r.out, "Updating Ostrova login information for user login, Ostrova database S2.\n");
  r = pxmreg({"list", "-database", "nobody"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "No registry information was found for Ostrova database nobody.\n");
}

TEST_F(Pxmreg, ProxyValuesAreListedAndARefusedUserStoresNothing) {
  ASSERT_TRUE(server_.started());
  ASSERT_TRUE(server_.queue(200));
  auto r = pxmreg({"add", "-data", "P", "-con", "c", "-url", url(), "-puser", "pu", "-ppass", "pp",
                   "-pserver", "proxy:8080", "-user", "u", "-pass", "p"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = pxmreg({"list", "-database", "P"});
  EXPECT_EQ(r.out, "P:\n\tWeb URL: " + url() +
                       "\n\tConnection: c\n\tUsername: u\n\tProxy Username: pu\n\tProxy Server: "
                       "proxy:8080\n");
  EXPECT_NE(reg("P", "ProxyPassword"), "pp");

  r = add_web("R", "u", 401);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "pxmreg: Error: Unable to validate the web url connection information.\n");
  EXPECT_EQ(reg("R", "UserName"), "<none>");
}

TEST_F(Pxmreg, ParserRulesRefuseWithUsageAnd1001) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      // No -url without TVANE_ENABLE_NIMBO, also when the URL is missing at the end.
      {{"add", "-database", "d", "-connection", "c", "-username", "u"}, kUsageAdd},
      {{"add", "-database", "d", "-connection", "c", "-username", "u", "-url"}, kUsageAdd},
      // A proxy password without a proxy user; a proxy user without a server.
      {{"add", "-database", "d", "-connection", "c", "-url", "w", "-username", "u", "-ppassword",
        "x"},
       kUsageAdd},
      {{"add", "-database", "d", "-connection", "c", "-url", "w", "-username", "u", "-pusername",
        "x"},
       kUsageAdd},
      // -gui with a user name; no user without -gui.
      {{"add", "-gui", "-database", "d", "-connection", "c", "-url", "w", "-username", "u"},
       kUsageAdd},
      {{"add", "-database", "d", "-connection", "c", "-url", "w"}, kUsageAdd},
      {{"add", "-connection", "c", "-url", "w", "-username", "u", "-database"},
       std::string("pxmreg: Error: You must provide a database name.\n") + kUsageAdd},
      {{"replace", "-connection", "c"},
       "Usage: replace -database pxm-database-name [-connection pxm-connection-name] [-url "
       "Web-URL] [-pusername proxy-username] [-ppassword proxy-password] [-pserver "
       "proxy-server:port] [-username pxm-user-name] [-password password]\n"},
      {{"remove", "-database", "d", "-all"},
       "Usage: remove {-database pxm-database-name | -all}\n"},
      {{"list", "d"},
       "pxmreg: Error: Unexpected argument: \"d\"\nUsage: pxmreg list [-database "
       "pxm-database-name]\n"},
      {{"quit", "now"}, "pxmreg: Error: Unexpected argument: \"now\"\nUsage: quit\n"},
  };
  for (const Case& c : cases) {
    auto r = pxmreg(c.args);
    EXPECT_EQ(r.status, 1) << c.args[0] << " " << c.args.back();
    EXPECT_TRUE(contains(r.err, c.err)) << r.err;
  }
  // "-status" shows the parse-failure status as a failure of the loop.
  auto r = pxmreg({"-status"}, "add -database d\nhelp help\n");
  EXPECT_EQ(r.out,
            "Command 1 returned status 1\nUsage: help  [-graphical] | [command-name]\n"
            "Command 2 returned status 0\n");
}

TEST_F(Pxmreg, APlainConnectionIsAllowedOnlyWhenEnabledAndCheckedByTheProduct) {
  // No tracking product on this host: the access layer refuses, nothing is stored.
  auto r = pxmreg({"add", "-database", "d", "-connection", "c", "-username", "u"}, "",
                  {"TVANE_ENABLE_NIMBO="});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(contains(r.err, "Usage:")) << r.err;
  EXPECT_EQ(pxmreg({"list"}).out, "");
}

TEST_F(Pxmreg, ReplaceChangesGivenValuesAndRemoveEndsThem) {
  ASSERT_TRUE(server_.started());
  ASSERT_EQ(add_web("A", "u").status, 0);
  ASSERT_EQ(add_web("B", "v").status, 0);

  // Only the given values change; an empty -password is a password.
  ASSERT_TRUE(server_.queue(200));
  auto r = pxmreg({"replace", "-database", "A", "-username", "w", "-password", ""});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(reg("A", "UserName"), "w");
  EXPECT_EQ(reg("A", "Connection"), "c");
  EXPECT_EQ(reg("A", "WebURL"), url());
  EXPECT_EQ(server_.log().back().header("Authorization"),
            tv_testing::OslcFake::digest("Basic dzo="));
  // A refused check keeps the old connection.
  ASSERT_TRUE(server_.queue(401));
  r = pxmreg({"replace", "-database", "A", "-username", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "pxmreg: Error: The connection information provided was not valid.\n");
  EXPECT_EQ(reg("A", "UserName"), "w");
  r = pxmreg({"replace", "-database", "Z", "-username", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "pxmreg: Error: There is currently no entry for Ostrova database Z.  Please verify the "
            "database name, or use pxmreg add to create an entry.\n");

  r = pxmreg({}, "remove\nremove -database nobody\nremove -database A\nlist\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "There are no Ostrova credentials registered for the current user.\n"
            "The current user does not have credentials registered for the Ostrova database "
            "nobody.\n"
            "B:\n\tWeb URL: " +
                url() + "\n\tConnection: c\n\tUsername: v\n");
  r = pxmreg({"remove", "-all"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(pxmreg({"list"}).out, "");
  EXPECT_EQ(reg("B", "UserName"), "<none>");
}

TEST_F(Pxmreg, TheLoginDialogGetsEachValueAsOneArgument) {
  fs::create_directories(product_.path() / "bin");
  const fs::path dlg = product_.path() / "bin/tolvdlg";
  fs::create_symlink(tv_testing::test_bin_dir() + "/tolvdlg", dlg);
  const fs::path log = user_.path() / "stub.log";
  auto r =
      pxmreg({"add", "-gui", "-database", "d b", "-connection", "c;x", "-url", "http://w/$(x)"}, "",
             {"TOLVANE_STUB_LOG=" + log.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  using namespace std::string_literals;
  EXPECT_EQ(
      read_file(log),
      dlg.string() + "\0/nimbologin\0/database\0d b\0/connection\0c;x\0/url\0http://w/$(x)\0\n"s);
  // Without -url under TVANE_ENABLE_NIMBO: no "/url"; a non-zero result fails.
  fs::remove(log);
  r = pxmreg({"add", "-gui", "-database", "d", "-connection", "c"}, "",
             {"TOLVANE_STUB_LOG=" + log.string(), "TOLVANE_STUB_STATUS=3", "TVANE_ENABLE_NIMBO=1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(log), dlg.string() + "\0/nimbologin\0/database\0d\0/connection\0c\0\n"s);
}

}  // namespace

namespace {

void drop(int, const char*, void*) {}

// Both passwords stay out of the command line the command layer exports.
TEST(PxmregCmdline, PasswordsAreMaskedInTheExportedLine) {
  imsg_set_sink(drop, nullptr);
  stg_area_t area = stg_create_area(4096);
  std::string line = "replace -database d -ppass proxysecret -password usersecret";
  pxmreg_cmdsyn_exec(line.data(), area);
  stg_delete_area(&area);
  imsg_set_sink(nullptr, nullptr);
  const char* exported = std::getenv("TOLVANE_CMDLINE");
  ASSERT_NE(exported, nullptr);
  EXPECT_EQ(std::string(exported), "replace -database d -ppass ******** -password ********");
}

}  // namespace

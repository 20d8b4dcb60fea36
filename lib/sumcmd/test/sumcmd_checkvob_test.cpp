// checkvob -wkf through tolvtool on the world `tvsum demo` makes: operands
// of each kind, a broken stream found, asked about, repaired and clean
// again, the session log, the tracker form, and a child killed during
// -fix that leaves the repository as it was for a second run to finish.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "demo_world.h"
#include "testing/support.h"
#include "tbs/oid.h"
#include "vob/vob.h"
#include "vob/vob_wkf.h"

namespace {

using tv_testing::contains;

class CheckvobWkf : public sumcmd_test::DemoWorld<::testing::Test> {
 protected:
  void SetUp() override { make_world("cw", false); }
  void TearDown() override { vob_ob_close_all(); }

  // Writes a method object's process variable from this process, as the
  // damage a crash or an older tool could leave.
  void set_pvar(const std::string& selector, const char* name, const std::string& value) {
    vob_vob_h_t_struct* h = nullptr;
    uint32_t dbid = 0;
    ASSERT_EQ(0, vob_resolve_general(selector.c_str(), 0, nullptr, 1 | 16, &h, &dbid, 0, 0))
        << selector;
    vob_event_info_t ev{};
    ASSERT_EQ(0, vob_obj_set_process_var(h, dbid, name, value.c_str(), &ev));
    vob_ob_close_all();
  }
  std::string get_pvar(const std::string& selector, const char* name) {
    vob_vob_h_t_struct* h = nullptr;
    uint32_t dbid = 0;
    EXPECT_EQ(0, vob_resolve_general(selector.c_str(), 0, nullptr, 1 | 16, &h, &dbid, 0, 0));
    char* v = nullptr;
    std::string out;
    if (vob_obj_get_process_var(h, dbid, name, nullptr, &v) == 0 && v) out = v;
    free(v);
    vob_ob_close_all();
    return out;
  }
  std::string family_text(const std::string& tag) {
    vob_vob_h_t_struct* h = nullptr;
    uint32_t dbid = 0;
    EXPECT_EQ(0, vob_resolve_general(("vob:" + tag).c_str(), 0, nullptr, 1 | 16, &h, &dbid, 0, 0));
    tbs_oid_t oid{};
    vob_ob_get_vob_oid(h, &oid);
    char buf[64];
    tbs_oid_to_str(&oid, buf, sizeof buf);
    vob_ob_close_all();
    return buf;
  }
  tv_testing::RunResult check(std::vector<std::string> args, const std::string& input = "",
                              const std::vector<std::string>& env = {}) {
    args.insert(args.begin(), {"checkvob", "-wkf", "-view", "wkf_view"});
    return tool(args, input, env);
  }
};

TEST_F(CheckvobWkf, BrokenRecommendedBaselinesAreFoundAskedRepairedAndClean) {
  const std::string stream = "stream:" + at("proj_int");
  const std::string good = "baseline:" + at("ca_INITIAL");
  const std::string text =
      "<recbls><bl>" + good + "</bl><bl>baseline:" + at("gone") + "</bl></recbls>";
  set_pvar(stream, "WKF_STREAM_RECBLS", text);

  auto r = check({"-verbose", stream});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, "\n\nScanning object: " + stream + " ... \n\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "   Scanning stream: proj_int\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "    Scanning activity: act_one\n")) << r.out;
  EXPECT_TRUE(contains(r.err,
                       "Warning:    ** There are 1 broken recommended baseline links in "
                       "stream:proj_int\n"))
      << r.err;

  // -fix without -force asks; no changes nothing.
  r = check({"-fix", stream}, "no\n");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.err, "Do you want to repair the bad recbls pvar?")) << r.err;
  EXPECT_EQ(text, get_pvar(stream, "WKF_STREAM_RECBLS"));

  r = check({"-fix", "-force", stream});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("<recbls><bl>" + good + "</bl></recbls>", get_pvar(stream, "WKF_STREAM_RECBLS"));
  r = check({stream});
  EXPECT_EQ(0, r.status);
  // (The demo world's streams own no branch type; that finding stays.)
  EXPECT_FALSE(contains(r.err, "recommended baseline")) << r.err;
  expect_clean_db();
}

TEST_F(CheckvobWkf, OperandsOfEachKindAndUnsupportedOnes) {
  const std::vector<std::string> ok = {"vob:" + pvob,
                                       "folder:RootFolder@" + pvob,
                                       "project:" + at("proj"),
                                       "stream:" + at("proj_int"),
                                       "activity:" + at("act_one"),
                                       "component:" + at("ca"),
                                       "baseline:" + at("ca_INITIAL"),
                                       "vob:/vobs/" + tag + "_cvob1"};
  for (const auto& sel : ok) {
    auto r = check({sel});
    EXPECT_EQ(0, r.status) << sel << ": " << r.err;
    EXPECT_TRUE(contains(r.out, "Scanning object: " + sel + " ... ")) << sel << ": " << r.out;
  }
  // An object of another kind, one that names nothing, then a good one:
  // the good one is scanned and the run fails.
  auto r = check({"hltype:Merge@" + pvob, "stream:" + at("nope"), "stream:" + at("proj_int")});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(
      r.err, "Object type in \"hltype:Merge@" + pvob + "\" is not supported by this command.\n"))
      << r.err;
  EXPECT_TRUE(contains(r.err, "Cannot resolve object selector: stream:" + at("nope") + "\n"))
      << r.err;
  EXPECT_TRUE(contains(r.out, "Scanning object: stream:" + at("proj_int"))) << r.out;
  // A component that names nothing: warned of, and the scan goes on.
  r = check({"-component", "component:" + at("zz"), "stream:" + at("proj_int")});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.err, "Cannot resolve component selector: component:" + at("zz") +
                                  ". Will continue as no target component.\n"))
      << r.err;
  // Without a view nothing is scanned.
  r = tool({"checkvob", "-wkf", "stream:" + at("proj_int")});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err, "Needs to have a view to scan VOB.\n")) << r.err;
}

TEST_F(CheckvobWkf, SessionLogIsNewAndHoldsTheFindings) {
  const std::string act = "activity:" + at("act_one");
  set_pvar(act, "ACT_VOB_MODCNT", "0123abcd-0000-0000-0000-000000000000=1");
  const std::string log = (*home / (tag + ".log")).string();
  auto r = check({"-log", log, act});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, "The session's log file is \"" + log + "\".\n")) << r.out;
  std::string text = tv_testing::read_file(log);
  EXPECT_TRUE(contains(text, "This process may take a while")) << text;
  EXPECT_TRUE(contains(text,
                       "    ** Bad modcnt VOB oid: 0123abcd-0000-0000-0000-000000000000 in "
                       "activity:act_one\n"))
      << text;
  // An existing log stops the run before anything is scanned.
  r = check({"-log", log, act});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err, "Log file " + log + " already exists.\n")) << r.err;
  EXPECT_FALSE(contains(r.out, "Scanning object")) << r.out;
  EXPECT_EQ(text, tv_testing::read_file(log));
}

TEST_F(CheckvobWkf, KilledFixLeavesTheOldTextAndASecondRunFinishes) {
  const std::string act = "activity:" + at("act_one");
  const std::string good = family_text("/vobs/" + tag + "_cvob1") + "=2";
  const std::string text = good + "\n0123abcd-0000-0000-0000-000000000000=1";
  set_pvar(act, "ACT_VOB_MODCNT", text);
  auto r = check({"-fix", "-force", act}, "", {"TVANE_FAULT_POINT=vob.act.drop_vob_modcnt"});
  EXPECT_NE(0, r.status);
  EXPECT_EQ(text, get_pvar(act, "ACT_VOB_MODCNT"));
  r = check({"-fix", "-force", act});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(good, get_pvar(act, "ACT_VOB_MODCNT"));
  expect_clean_db();
}

// -fix is decided by the process's identity: another user is refused and
// nothing is scanned unless a kept file names a group of theirs as the
// method's administrators; the scan alone is anyone's.
TEST_F(CheckvobWkf, FixByAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to run a child as another user";
  const std::string stream = "stream:" + at("proj_int");
  const std::string text = "<recbls><bl>baseline:" + at("gone") + "</bl></recbls>";
  set_pvar(stream, "WKF_STREAM_RECBLS", text);
  sumcmd_test::OtherUser other(home->path());
  ASSERT_TRUE(other.ready());
  auto as_nobody = [&](std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), {"checkvob", "-wkf", "-view", "wkf_view"});
    return other.tool(args, env);
  };
  auto r = as_nobody({"-fix", "-force", stream});
  EXPECT_EQ(2, r.status) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "Must be VOB owner or privileged user to apply fix operation.\n"))
      << r.err;
  EXPECT_FALSE(contains(r.out, "Scanning object")) << r.out;
  EXPECT_EQ(text, get_pvar(stream, "WKF_STREAM_RECBLS"));
  // Without -fix the same user's scan runs and reports.
  r = as_nobody({stream});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "There are 1 broken recommended baseline links")) << r.err;
  EXPECT_EQ(text, get_pvar(stream, "WKF_STREAM_RECBLS"));

  // The method's administrators group grants -fix only when it is named by
  // a file that the superuser or the repository's owner keeps; the other
  // user's own environment or file does not.
  const std::string group_file = (home->path() / "etc" / "method_admin_group").string();
  struct Grant {
    const char* how;
    uid_t owner;
    mode_t mode;
    std::vector<std::string> env;
    bool allowed;
    bool fifo = false;  // a FIFO in the file's place, never waited on
  };
  const Grant grants[] = {
      {"environment only", 0, 0, {"TOLVANE_METHOD_ADMIN_GROUP=nogroup"}, false},
      {"file others may write", 0, 0666, {}, false},
      {"file of the other user", sumcmd_test::OtherUser::uid(), 0644, {}, false},
      {"FIFO of the superuser", 0, 0644, {}, false, true},
      {"file of the superuser", 0, 0644, {}, true},
  };
  for (const auto& g : grants) {
    std::filesystem::remove(group_file);
    if (g.fifo) {
      ASSERT_EQ(0, ::mkfifo(group_file.c_str(), g.mode));
    } else if (g.mode) {
      tv_testing::write_file(group_file, "nogroup\n");
      ASSERT_EQ(0, ::chown(group_file.c_str(), g.owner, 0));
      ASSERT_EQ(0, ::chmod(group_file.c_str(), g.mode));
    }
    r = as_nobody({"-fix", "-force", stream}, g.env);
    EXPECT_EQ(g.allowed ? 0 : 2, r.status) << g.how << r.out << r.err;
    EXPECT_EQ(!g.allowed, contains(r.err, "Must be VOB owner or privileged user")) << g.how;
    EXPECT_EQ(!g.allowed, get_pvar(stream, "WKF_STREAM_RECBLS") == text) << g.how;
  }
  std::filesystem::remove(group_file);
}

TEST_F(CheckvobWkf, TrackerFormScansOneRecord) {
  auto r = tool({"checkvob", "-wkf", "-pxm_dbname", "SAMPL", "-project", "proj"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, "Scanning WKF related objects...\n")) << r.out;
}

}  // namespace

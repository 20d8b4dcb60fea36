// chflevel through tolvtool on real repositories: forced, asked, overridden
// and automatic raises, refusals, and the release table of replica hosts.
// Each test has a product home of its own (a raise is never undone).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cmd_flevel_int.h"
#include "db/db_api.h"
#include "db/db_api_meta.h"
#include "db/db_obj.h"
#include "tbs/oid.h"
#include "testing/support.h"
#include "vob/vob.h"
#include "vob/vob_info.h"

namespace {

constexpr int kToolFailed = 2;

using tv_testing::contains;

class ChFlevel : public ::testing::Test {
 protected:
  std::unique_ptr<tv_testing::TempHome> home;
  std::unique_ptr<tv_testing::PrivateLockManager> lockmgr;

  void SetUp() override {
    home = std::make_unique<tv_testing::TempHome>();
    home->install_templates();
    lockmgr = std::make_unique<tv_testing::PrivateLockManager>();
    ASSERT_TRUE(lockmgr->started());
  }
  void TearDown() override {
    vob_ob_close_all();
    lockmgr.reset();
    home.reset();
  }
  // A repository /vobs/<name> at the level given.
  void make(const std::string& name, int level) {
    vob_vob_h_t_struct* v = nullptr;
    std::string stg = (*home / ("var/" + name + ".vbs")).string();
    ASSERT_EQ(0, vob_ob_create_fl_schema(stg.c_str(), ("/vobs/" + name).c_str(), "", level, 0, &v))
        << name;
    vob_ob_close_all();
  }
  // Straight through the engine, what only replication makes: a sibling
  // replica object at a level, or the repository's replicated mark.
  void engine(const std::string& name, const std::function<int32_t(db_handle_t*)>& fn) {
    vob_ob_close_all();
    db_handle_t* h = nullptr;
    const std::string db = (*home / ("var/" + name + ".vbs/db")).string();
    ASSERT_EQ(0, db_open_db("test", db.c_str(), 2, VOB_CLIENT_FL, &h));
    ASSERT_EQ(0, db_start_trans(h, 2, 1));
    EXPECT_EQ(0, fn(h));
    EXPECT_EQ(0, db_end_trans(h));
    EXPECT_EQ(0, db_close_db(h));
  }
  void sibling(const std::string& name, const char* replica, int level) {
    engine(name, [&](db_handle_t* h) {
      tbs_oid_t oid;
      tbs_oid_create(&oid);
      db_dbid_t r = 0;
      int32_t st = db_obj_create(h, &oid, VOB_MTYPE_REPLICA, replica, 0, 0, nullptr, &r);
      return st ? st : db_replica_raise_feature_level(h, r, level);
    });
  }
  void replicated(const std::string& name) {
    engine(name, [&](db_handle_t* h) {
      db_dbid_t vob = 0, type = 0;
      uint32_t info = 0;
      int32_t mtype = 0;
      int32_t st = db_get_wk_obj(h, DB_WK_VOB, &vob);
      if (st == 0) st = db_obj_get_info(h, vob, &info, &mtype, &type, nullptr);
      return st ? st : db_obj_set_info(h, vob, info | DB_VOB_FLAG_REPLICATED);
    });
  }
  static int family_level(const std::string& name) {
    vob_vob_h_t_struct* v = nullptr;
    int fl = -1;
    EXPECT_EQ(0, vob_resolve_vob(("/vobs/" + name).c_str(), 0, &v));
    if (v) {
      EXPECT_EQ(0, vob_ob_get_feature_level(v, &fl));
    }
    vob_ob_close_all();
    return fl;
  }
  static int replica_level(const std::string& name) {
    vob_vob_h_t_struct* v = nullptr;
    uint32_t r = 0;
    int32_t fl = -1;
    EXPECT_EQ(0, vob_resolve_vob(("/vobs/" + name).c_str(), 0, &v));
    if (v && vob_ob_get_wk_obj(v, VOB_WKOBJ_THIS_REPLICA, &r) == 0) {
      EXPECT_EQ(0, vob_replica_get_feature_level(v, r, &fl));
    }
    vob_ob_close_all();
    return fl;
  }
  tv_testing::RunResult tool(const std::vector<std::string>& args, const std::string& input = "") {
    vob_ob_close_all();
    std::vector<std::string> argv{tv_testing::bin_dir() + "/tolvtool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return tv_testing::run(argv, input, {}, std::chrono::seconds(120), home->str());
  }
};

// What the family mode prints and asks, by its options and the answer.
TEST_F(ChFlevel, FamilyRaiseWarnsAsksOrIsForced) {
  struct Case {
    std::vector<std::string> opts;
    std::string answer;
    int status;
    int level_after;
    std::vector<std::string> out, err;  // each must appear
    bool asked;                         // the question was put
  } cases[] = {
      {{"-force"}, "", 0, 8, {"VOB family feature level raised to 8.\n"}, {}, false},
      {{},
       "yes\n",
       0,
       8,
       {"VOB family feature level raised to 8."},
       {"Raising the VOB family feature level may make it", "Raise VOB family feature level?"},
       true},
      // Declining the question is no failure.
      {{}, "no\n", 0, 7, {}, {"VOB family feature level was not raised."}, true},
      {{}, "", 0, 7, {}, {"VOB family feature level was not raised."}, true},
      // One replica, already the one raised: the override was not needed,
      // and nothing is asked.
      {{"-override"},
       "",
       0,
       8,
       {"VOB family feature level raised to 8."},
       {"-override was specified but was not necessary",
        "because all replicas are at or above feature level 8"},
       false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "f" + std::to_string(n++);
    make(name, 7);
    std::vector<std::string> args{"chflevel"};
    args.insert(args.end(), c.opts.begin(), c.opts.end());
    args.insert(args.end(), {"-family", "8", "vob:/vobs/" + name});
    auto r = tool(args, c.answer);
    const std::string what = name + "\n--out--\n" + r.out + "--err--\n" + r.err;
    EXPECT_EQ(c.status, r.status) << what;
    EXPECT_EQ(c.level_after, family_level(name)) << what;
    for (auto& s : c.out) EXPECT_TRUE(contains(r.out, s)) << s << "\n" << what;
    for (auto& s : c.err) EXPECT_TRUE(contains(r.err, s)) << s << "\n" << what;
    EXPECT_EQ(c.asked, contains(r.err, "Raise VOB family feature level?")) << what;
    if (c.opts.size() == 1 && c.opts[0] == "-force") {
      EXPECT_EQ("", r.err) << what;
    }
    // The replica raising the family is never left below it.
    EXPECT_GE(replica_level(name), family_level(name)) << what;
  }
}

// A sibling below the level: listed, and the override is asked for.
TEST_F(ChFlevel, OverrideListsReplicasBelowAndAsks) {
  struct Case {
    std::string answer;
    int status;
    int level_after;
  } cases[] = {{"no\n", kToolFailed, 7}, {"", kToolFailed, 7}, {"yes\n", 0, 8}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "o" + std::to_string(n++);
    make(name, 7);
    sibling(name, "far", 6);
    sibling(name, "near", 8);
    auto r = tool({"chflevel", "-override", "-family", "8", "vob:/vobs/" + name}, c.answer);
    const std::string what = c.answer + "\n--out--\n" + r.out + "--err--\n" + r.err;
    EXPECT_EQ(c.status, r.status) << what;
    EXPECT_EQ(c.level_after, family_level(name)) << what;
    EXPECT_TRUE(contains(r.err,
                         "The following replica(s) appear to be below\n"
                         "the VOB family feature level you are trying to change to:"))
        << what;
    EXPECT_TRUE(contains(r.err, "    far, feature level: 6")) << what;
    EXPECT_FALSE(contains(r.err, "near, feature level")) << what;
    EXPECT_TRUE(contains(r.err, "raise the VOB family feature level to 8 in\nspite of the 1 "))
        << what;
    EXPECT_TRUE(contains(r.err, "Override and potentially lose the ability")) << what;
    // The general warning and question are not given with -override.
    EXPECT_FALSE(contains(r.err, "Raise VOB family feature level?")) << what;
    EXPECT_EQ(c.status != 0, contains(r.err, "VOB family feature level was not raised.")) << what;
  }
}

TEST_F(ChFlevel, AutoLeavesReplicatedRepositoriesAndSaysWhy) {
  make("rep", 7);
  replicated("rep");
  auto r = tool({"chflevel", "-auto", "-force"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "No contacted local VOBs need to have their feature level raised."))
      << r.out;
  EXPECT_TRUE(contains(r.err, "The following replicated VOBs have been found on\nthe local host:"))
      << r.err;
  EXPECT_TRUE(contains(r.out, "    /vobs/rep")) << r.out;
  EXPECT_TRUE(contains(r.err, "Replicated VOBs can not be processed by \"chflevel -auto\"."))
      << r.err;
  EXPECT_EQ(7, family_level("rep"));
}

TEST_F(ChFlevel, LevelsNeverGoDownNorPastTheRelease) {
  make("a", 8);
  struct Case {
    std::string level;
    int after;
  } cases[] = {{"6", 8}, {"10", 8}, {"0", 8}};
  for (const Case& c : cases) {
    auto r = tool({"chflevel", "-force", "-family", c.level, "vob:/vobs/a"});
    EXPECT_EQ(kToolFailed, r.status) << c.level << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "Unable to raise the VOB family feature level - ")) << r.err;
    EXPECT_EQ(c.after, family_level("a"));
  }
  // The current level again changes nothing and succeeds.
  auto r = tool({"chflevel", "-force", "-family", "8", "vob:/vobs/a"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(8, family_level("a"));
}

TEST_F(ChFlevel, ReplicaModeRaisesTheReplicaAlone) {
  make("r", 7);
  vob_vob_h_t_struct* v = nullptr;
  ASSERT_EQ(0, vob_resolve_vob("/vobs/r", 0, &v));
  uint32_t replica = 0;
  ASSERT_EQ(0, vob_ob_get_wk_obj(v, VOB_WKOBJ_THIS_REPLICA, &replica));
  char name[256] = "";
  ASSERT_EQ(0, vob_obj_get_name(v, replica, sizeof name, name));
  vob_ob_close_all();
  auto r = tool({"chflevel", "-replica", "9", std::string("replica:") + name + "@/vobs/r"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("Replica feature level raised to 9.\n", r.out);
  EXPECT_EQ(9, replica_level("r"));
  EXPECT_EQ(7, family_level("r"));
  // Then the family may follow without touching the replica.
  r = tool({"chflevel", "-force", "-family", "9", "vob:/vobs/r"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(9, family_level("r"));
  // A lower replica level is refused.
  r = tool({"chflevel", "-replica", "8", std::string("replica:") + name + "@/vobs/r"});
  EXPECT_EQ(kToolFailed, r.status);
  EXPECT_TRUE(contains(r.err, "Unable to raise the replica feature level - ")) << r.err;
  EXPECT_EQ(9, replica_level("r"));
}

TEST_F(ChFlevel, AutoRaisesUnreplicatedLocalRepositories) {
  make("low", 7);
  make("top", 9);
  // Declining changes nothing.
  auto r = tool({"chflevel", "-auto"}, "no\n");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, "Scanning the Tolvane registry for local VOBs...\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "2 VOB object registry entries found.\n")) << r.out;
  EXPECT_TRUE(contains(r.out,
                       "are already set to the\nfeature level for the Tolvane release "
                       "installed on the local host (9):\n    /vobs/top"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "should\nhave their feature levels raised:\n    /vobs/low")) << r.out;
  EXPECT_TRUE(contains(r.err, "Raise the feature level of the above unreplicated VOBs?")) << r.err;
  EXPECT_EQ(7, family_level("low"));

  r = tool({"chflevel", "-auto", "-force"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, "Raising feature level of /vobs/low\n")) << r.out;
  EXPECT_FALSE(contains(r.err, "Raise the feature level")) << r.err;
  EXPECT_EQ(9, family_level("low"));
  EXPECT_EQ(9, replica_level("low"));

  // Nothing left to do.
  r = tool({"chflevel", "-auto"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, "No contacted local VOBs need to have their feature level raised."))
      << r.out;
}

TEST_F(ChFlevel, AutoReportsRepositoriesThatCannotBeContacted) {
  make("gone", 7);
  std::error_code ec;
  std::filesystem::remove_all(*home / "var/gone.vbs", ec);
  auto r = tool({"chflevel", "-auto", "-force"});
  EXPECT_EQ(kToolFailed, r.status) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "registry as being on the local host but could not be contacted:"))
      << r.err;
  EXPECT_TRUE(contains(r.out, "    /vobs/gone")) << r.out;
  EXPECT_TRUE(contains(r.err, "\"chflevel -auto\".")) << r.err;
}

TEST_F(ChFlevel, AutoWithNoLocalRepositorySaysSo) {
  auto r = tool({"chflevel", "-auto"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "Scanning the Tolvane registry for local VOBs...\n0 VOB object registry entries found.\n"
      "No local VOBs found; no feature level work is required.\n",
      r.out);
}

// The highest replica level a host's release allows, tested in order.
TEST(ChFlevelRelease, ReleaseTextsGiveTheirHighestLevel) {
  struct {
    const char* text;
    int level;
  } cases[] = {
      {"2003.06.00", 4}, {"7.1.2003.06", 4}, {"9.0.1", 9},     {"8.0.0.3", 7}, {"8.0.1", 8},
      {"8.", 8},         {"7.0.1", 5},       {"7.1.0.2", 5},   {"7.1.1.0", 5}, {"7.1.2.0.4", 5},
      {"7.1.2.1", 5},    {"7.1.2.12", 6},    {"7.1.2.1.5", 6}, {"7.2", 6},     {"6.0", 1},
      {"", 1},           {"10.0", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.level, cmd__flevel_for_release(c.text)) << c.text;
}

}  // namespace

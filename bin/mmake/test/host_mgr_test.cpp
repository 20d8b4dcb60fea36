// The build-host manager with a scripted broker and a clock the test moves:
// local channels, the idle search and its start level, rechecks after
// failures, rested hosts, TVANE_BLD_HOSTS lists and the status print.
// Executors are "started" as /bin/true: only the host choice matters here.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ks/imsg.h"
#include "mmake/bld.h"
#include "mmake/bldr_host.h"
#include "mmake/bldr_macro.h"
#include "mmake/bldsvc_srv.h"
#include "testing/support.h"

namespace {

struct answer {
  int status = 0;  // what bldr_remote_host_request returns
  int state = 1;
  int idle = 100;
  int64_t interval = 60;
};

int64_t g_now = 1000000;
std::map<std::string, answer> g_answers;
std::vector<std::string> g_asked;

int64_t fake_clock() {
  return g_now;
}

int fake_request(const char* host, int* state, int* idle, int64_t* interval, size_t, char* path,
                 size_t, char* sep) {
  g_asked.push_back(host);
  answer a = g_answers.count(host) ? g_answers[host] : answer{};
  *state = a.state;
  *idle = a.idle;
  *interval = a.interval;
  std::snprintf(path, 64, "/opt/tolvane/bin");
  std::snprintf(sep, 4, "/");
  return a.status;
}

struct HostMgr : ::testing::Test {
  tv_testing::TempHome home;
  tv_testing::ScopedEnv pn{"TVANE_BEXEC_PN", "/bin/true"};
  tv_testing::ScopedEnv starter{"TVANE_BEXEC_STARTER_PN", "/bin/true"};
  tv_testing::ScopedEnv group{"TVANE_NO_BEXEC_GROUP", "1"};
  std::string msgs;
  std::string me;
  void SetUp() override {
    g_now = int64_t(time(nullptr));  // hosts enter lists due since "yesterday"
    g_answers.clear();
    g_asked.clear();
    auto* o = static_cast<bldr_command_handle_t*>(std::calloc(1, sizeof(bldr_command_handle_t)));
    o->compat_variant = 7;
    bldr_command_handle = o;
    bldr_host_set_clock(fake_clock);
    bldr_host_set_request_fn(fake_request);
    imsg_set_sink([](int, const char* t, void* c) { *static_cast<std::string*>(c) += t; }, &msgs);
    char h[256] = "";
    gethostname(h, sizeof h - 1);
    me = h;
  }
  void TearDown() override {
    bldr_host_term();
    bldr_host_set_clock(nullptr);
    bldr_host_set_request_fn(nullptr);
    imsg_set_sink(nullptr, nullptr);
    std::free(bldr_command_handle);
    bldr_command_handle = nullptr;
  }
  void init(unsigned conc, const char* file = nullptr) {
    bldr_command_handle->max_rbld_conc = conc;
    bldr_command_handle->bldhost_file = file;
    ASSERT_EQ(bldr_host_init(), 0) << msgs;
  }
  std::string hosts_file(const std::string& text) {
    std::string p = (home.path() / "hosts").string();
    tv_testing::write_file(p, text);
    return p;
  }
  int select(list_handle_t tabs = nullptr) {
    int h = 0;
    EXPECT_EQ(bldr_host_is_available("t", tabs), 0) << msgs;
    EXPECT_EQ(bldr_host_select("t", tabs, &h), 0) << msgs;
    return h;
  }
  std::string host_of(int handle) { return bldsvc_aid_to_hostname(handle); }
};

TEST_F(HostMgr, LocalChannelsAreReusedOnceReleased) {
  g_answers[me] = {0, 1, 5, 60};  // busy host: still the only one, and required -1
  init(3);
  const char* hosts[4];
  int states[4], required[4];
  ASSERT_EQ(bldr_host_file_channels(4, hosts, states, required), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(hosts[i], me);
    EXPECT_EQ(required[i], -1);
  }
  int a = select(), b = select(), c = select();
  EXPECT_TRUE(a && b && c && a != b && b != c && a != c);
  EXPECT_EQ(bldr_host_is_available("t", nullptr), 1);  // all three busy
  int builds = 0;
  ASSERT_EQ(bldr_host_status_of(me.c_str(), nullptr, nullptr, nullptr, &builds, nullptr), 0);
  EXPECT_EQ(builds, 3);
  EXPECT_EQ(g_asked.size(), 1u);  // asked once, then valid until the recheck
  // A released executor is taken again before any new one is started.
  bldr_host_release(b);
  EXPECT_EQ(select(), b);
  // A started executor that never came up closes its channel and rests
  // the host only when nothing else runs there.
  bldr_host_claim_bexec_startup_failed(c);
  int state = 0;
  bldr_host_status_of(me.c_str(), &state, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(state, 1);
}

TEST_F(HostMgr, SearchStartsAboveTheFileShareAndSettlesForTheBest) {
  // Largest -idle 60: the search looks for 90% idle first, then takes the
  // best host that meets its own request.
  std::string f = hosts_file("-idle 60%\n127.0.0.2\n127.0.0.3\n");
  g_answers["127.0.0.2"] = {0, 1, 70, 60};
  g_answers["127.0.0.3"] = {0, 1, 85, 60};
  init(4, f.c_str());
  EXPECT_EQ(bldr_command_handle->max_rbld_conc, 2u);  // lowered to the channels
  EXPECT_EQ(host_of(select()), "127.0.0.3");
  EXPECT_EQ(host_of(select()), "127.0.0.2");
  // Print all shows each busy executor.
  msgs.clear();
  int count = 0;
  bldr_host_print_statistics("t", nullptr, 0, 1, &count);
  EXPECT_EQ(count, 2);
  EXPECT_NE(msgs.find("Build host status:\n"), std::string::npos) << msgs;
  EXPECT_NE(msgs.find("\"127.0.0.3\") is busy."), std::string::npos) << msgs;
}

TEST_F(HostMgr, HostsBelowTheirShareAreNotUsed) {
  std::string f = hosts_file("-idle 70\n127.0.0.2\n127.0.0.3\n");
  g_answers["127.0.0.2"] = {0, 1, 40, 60};
  g_answers["127.0.0.3"] = {0, 2, 10, 60};
  init(2, f.c_str());
  EXPECT_EQ(bldr_host_is_available("t", nullptr), 1);
  msgs.clear();
  int count = 0;
  bldr_host_print_statistics("t", nullptr, 0, 0, &count);
  EXPECT_EQ(count, 2);
  EXPECT_NE(msgs.find("    Host 127.0.0.2 unacceptable: only 40% idle, build hosts file requests "
                      "70% idle.\n"),
            std::string::npos)
      << msgs;
  EXPECT_NE(msgs.find("    Host 127.0.0.3 refused: too busy (10% idle).\n"), std::string::npos)
      << msgs;
  // Printed once: without print all the next print skips them.
  msgs.clear();
  bldr_host_print_statistics("t", nullptr, 0, 0, &count);
  EXPECT_EQ(msgs.find("127.0.0.2"), std::string::npos) << msgs;
}

TEST_F(HostMgr, FailedRequestsKeepTheHostOutLonger) {
  std::string f = hosts_file("127.0.0.2\n");
  g_answers["127.0.0.2"] = {1001, 1, 0, 60};
  init(1, f.c_str());
  struct step {
    int64_t advance;
    int status;  // broker answer at this step
    size_t asked;
    int state, errors;
    int64_t recheck_in;
  };
  const step steps[] = {
      {0, 1001, 1, -1, 1, 120},   // first failure: 120 s
      {60, 1001, 1, -1, 1, 60},   // not asked before its recheck
      {61, 1001, 2, -1, 2, 300},  // second in a row: 300 s
      {299, 1001, 2, -1, 2, 1},   // still resting
      {2, 1004, 3, 3, 0, 120},    // no idle statistics: 120 s
      {121, 0, 4, 1, 0, 60},      // granted: the server's interval
  };
  for (const step& s : steps) {
    g_now += s.advance;
    g_answers["127.0.0.2"].status = s.status;
    bldr_host_is_available("t", nullptr);
    int state = 0, errors = 0;
    int64_t recheck = 0;
    ASSERT_EQ(bldr_host_status_of("127.0.0.2", &state, nullptr, &recheck, nullptr, &errors), 0);
    EXPECT_EQ(g_asked.size(), s.asked) << s.advance;
    EXPECT_EQ(state, s.state) << s.advance;
    EXPECT_EQ(errors, s.errors) << s.advance;
    EXPECT_EQ(recheck - g_now, s.recheck_in) << s.advance;
  }
}

TEST_F(HostMgr, AHostWhereNoExecutorStartsIsRestedAndTheNextTried) {
  tv_testing::ScopedEnv bad{"TVANE_BEXEC_PN", "/nonexistent/bexec"};
  std::string f = hosts_file(me + "\n127.0.0.2\n");
  g_answers["127.0.0.2"] = {0, 1, 95, 60};
  g_answers[me] = {0, 1, 95, 60};
  init(2, f.c_str());
  // This host runs the (missing) executor itself; the other host goes
  // through the starter.
  EXPECT_EQ(host_of(select()), "127.0.0.2");
  int state = 0;
  int64_t recheck = 0;
  bldr_host_status_of(me.c_str(), &state, nullptr, &recheck, nullptr, nullptr);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(recheck - g_now, 900);
  EXPECT_NE(msgs.find("Unable to run \"/nonexistent/bexec\""), std::string::npos) << msgs;
}

TEST_F(HostMgr, TargetHostsFromTheVariable) {
  init(4);
  stg_area_t area = stg_create_area(0);
  bldr_macro_table_t* t = bldr_macro_init_table(16, 0, area);
  list_handle_t tabs = list_create(nullptr, 0);
  list_append(tabs, t);
  bldr_macro_define(t, "TVANE_BLD_HOSTS", "127.0.0.2  127.0.0.3", 1);
  EXPECT_EQ(bldr_host_target_build_needs_specific_host("t", tabs), 1);
  EXPECT_EQ(bldr_host_target_build_needs_specific_host("t", nullptr), 0);
  int a = select(tabs);
  EXPECT_EQ(host_of(a), "127.0.0.2");
  // The same hosts spelt with other spacing keep the same channels.
  bldr_macro_define(t, "TVANE_BLD_HOSTS", " 127.0.0.2 127.0.0.3 ", 1);
  EXPECT_EQ(host_of(select(tabs)), "127.0.0.3");
  EXPECT_EQ(bldr_host_is_available("t", tabs), 1);  // both busy; the local host is not theirs
  // An empty value means the file list (here this host).
  bldr_macro_define(t, "TVANE_BLD_HOSTS", "", 1);
  EXPECT_EQ(host_of(select(tabs)), me);
  bldr_host_release(a);
  bldr_macro_term_table(t);
  list_destroy(&tabs);
  stg_free_area(area);
}

}  // namespace

namespace {

// TVMAKE_NO_PBLD_PERMS_CHECK switches off load balancing only: a busy host
// and one without idle statistics are taken at 100% idle, while a host
// that refuses this user, this time of day, or whose control file is in
// error keeps its answer.
TEST(HostPermission, NoPermsCheckOverridesOnlyLoadBalancing) {
  tv_testing::TempHome home;
  tv_testing::write_file(home / "etc" / "brkd_hosts",
                         "127.0.0.2 state=1 idle=40\n127.0.0.3 state=2 idle=10\n"
                         "127.0.0.4 state=3\n127.0.0.5 state=4\n127.0.0.6 state=5\n"
                         "127.0.0.7 state=6\n");
  struct kase {
    const char* host;
    int state;           // as the broker answers
    int state_no_check;  // with the variable set
  } const cases[] = {{"127.0.0.2", 1, 1}, {"127.0.0.3", 2, 1}, {"127.0.0.4", 3, 1},
                     {"127.0.0.5", 4, 4}, {"127.0.0.6", 5, 5}, {"127.0.0.7", 6, 6}};
  for (bool no_check : {false, true}) {
    tv_testing::ScopedEnv env("TVMAKE_NO_PBLD_PERMS_CHECK",
                              no_check ? std::optional<std::string>("1") : std::nullopt);
    for (const kase& k : cases) {
      int state = -100, idle = -2;
      int64_t recheck = 0;
      char path[1024], sep[8];
      int st = bldr_remote_host_request(k.host, &state, &idle, &recheck, sizeof path, path,
                                        sizeof sep, sep);
      EXPECT_EQ(st, 0) << k.host << " no_check " << no_check;
      EXPECT_EQ(state, no_check ? k.state_no_check : k.state) << k.host << " no_check " << no_check;
      if (no_check) {
        EXPECT_EQ(idle, 100) << k.host;
      }
    }
  }
}

}  // namespace

// Tests of the settings file db.conf: every option and its bad values, the
// reader's time-stamp rule, and the statistics switches that rewrite it.
#include <sys/stat.h>

#include "db_test_util.h"

namespace {

struct Snapshot {
  int32_t timeout, deadman, taf_sleep, taf_retries, dsync;
  db_stats_state_t s;
};
Snapshot snap() {
  return {db_transaction_timeout, db_deadman_timeout,      db_taf_sleep,
          db_taf_retries,         suppress_str_file_dsync, db_stats_state};
}

}  // namespace

class DbApiConfTest : public DbApiTest {
 protected:
  void read(const std::string& text) {
    write_conf(text);
    db__conf_force_next_read();
    db__conf_read();
  }
};

TEST_F(DbApiConfTest, EveryOption) {
  struct Case {
    const char* line;
    void (*check)(const Snapshot&);
    const char* warning;  // part of the expected warning, or null
  } cases[] = {
      {"-timeout 0", [](const Snapshot& s) { EXPECT_EQ(s.timeout, DB_NO_TIMEOUT); }, nullptr},
      {"-timeout 100", [](const Snapshot& s) { EXPECT_EQ(s.timeout, 240); },
       "Invalid \"-timeout [ 0 | interval in secs]\" argument: \"100\""},
      {"-timeout 240", [](const Snapshot& s) { EXPECT_EQ(s.timeout, 240); }, nullptr},
      {"  -timeout   999", [](const Snapshot& s) { EXPECT_EQ(s.timeout, 999); }, nullptr},
      {"-timeout 99999999999", [](const Snapshot& s) { EXPECT_EQ(s.timeout, 240); },
       "Invalid \"-timeout"},
      {"-timeout abc", [](const Snapshot& s) { EXPECT_EQ(s.timeout, 240); }, "\"abc\""},
      {"-deadman 0", [](const Snapshot& s) { EXPECT_EQ(s.deadman, DB_NO_TIMEOUT); }, nullptr},
      {"-deadman 5", [](const Snapshot& s) { EXPECT_EQ(s.deadman, 5); }, nullptr},
      {"-deadman -5", [](const Snapshot& s) { EXPECT_EQ(s.deadman, 60); },
       "Invalid \"-deadman [ 0 | interval in secs]\"  argument: \"-5\""},
      {"-collect",
       [](const Snapshot& s) {
         EXPECT_EQ(s.s.collect, 1);
         EXPECT_EQ(s.s.interval, 0);
       },
       nullptr},
      {"-collect 30", [](const Snapshot& s) { EXPECT_EQ(s.s.interval, 30); }, nullptr},
      {"-cache", [](const Snapshot& s) { EXPECT_EQ(s.s.cache, 1); }, nullptr},
      {"-retain", [](const Snapshot& s) { EXPECT_EQ(s.s.retain, 1); }, nullptr},
      {"-locks_held",
       [](const Snapshot& s) {
         EXPECT_EQ(s.s.locks, 1);
         EXPECT_EQ(s.s.locks_held, 86400);
       },
       nullptr},
      {"-locks_held 1", [](const Snapshot& s) { EXPECT_EQ(s.s.locks_held, 1); }, nullptr},
      {"-locks_wait 7",
       [](const Snapshot& s) {
         EXPECT_EQ(s.s.locks, 1);
         EXPECT_EQ(s.s.locks_wait, 7);
       },
       nullptr},
      {"-rpc_time 50",
       [](const Snapshot& s) {
         EXPECT_EQ(s.s.rpc_time, 1);
         EXPECT_EQ(s.s.rpc_threshold, 50);
       },
       nullptr},
      {"-rpc_time -1", [](const Snapshot& s) { EXPECT_EQ(s.s.rpc_time, 0); },
       "Invalid \"-rpc_time [ 0 | interval in milliseconds]\" argument: \"-1\""},
      {"-journal_file_limit 1000", [](const Snapshot& s) { EXPECT_EQ(s.s.journal_limit, 5000000); },
       nullptr},
      {"-journal_file_limit 9000000",
       [](const Snapshot& s) { EXPECT_EQ(s.s.journal_limit, 9000000); }, nullptr},
      {"-journal_file_limit x", [](const Snapshot& s) { EXPECT_EQ(s.s.journal_limit, 0); },
       nullptr},
      {"-suppress_dsync", [](const Snapshot& s) { EXPECT_EQ(s.dsync, 1); }, nullptr},
      {"-almd_path /x", [](const Snapshot&) {}, "The -almd_path option is not applicable"},
      {"-taf_sleep 25", [](const Snapshot& s) { EXPECT_EQ(s.taf_sleep, 25); }, nullptr},
      {"-taf_sleep no", [](const Snapshot& s) { EXPECT_EQ(s.taf_sleep, 10); }, nullptr},
      {"-taf_sleep -3", [](const Snapshot& s) { EXPECT_EQ(s.taf_sleep, 10); }, nullptr},
      {"-taf_retries 7", [](const Snapshot& s) { EXPECT_EQ(s.taf_retries, 7); }, nullptr},
      {"-taf_retries 0", [](const Snapshot& s) { EXPECT_EQ(s.taf_retries, 50); }, nullptr},
      {"-Timeout 300", [](const Snapshot& s) { EXPECT_EQ(s.timeout, 240); },
       "Unknown config file option \"-Timeout\""},
      {"", [](const Snapshot&) {}, "Unknown config file option \"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    msgs.clear();
    read(std::string(c.line) + "\n");
    c.check(snap());
    if (c.warning) {
      EXPECT_TRUE(saw(c.warning));
    } else {
      EXPECT_TRUE(msgs.empty()) << msgs[0];
    }
  }
}

TEST_F(DbApiConfTest, ReaderFollowsTheTimeStampAndTheMinute) {
  read("-deadman 5\n-timeout 300\n");
  EXPECT_EQ(db_deadman_timeout, 5);
  // Within the minute nothing is looked at.
  write_conf("-deadman 7\n");
  db__conf_read();
  EXPECT_EQ(db_deadman_timeout, 5);
  db__conf_force_next_read();
  db__conf_read();
  EXPECT_EQ(db_deadman_timeout, 7);
  EXPECT_EQ(db_transaction_timeout, 240);  // parsed again from the defaults
  // A deleted file resets everything.
  std::filesystem::remove(home / "etc" / "db.conf");
  db__conf_force_next_read();
  db__conf_read();
  EXPECT_EQ(db_deadman_timeout, 60);
  // An over-long line is one line: its tail is not an option.
  read(std::string(1100, ' ') + "-x\n-deadman 9\n");
  EXPECT_EQ(db_deadman_timeout, 9);
  EXPECT_FALSE(saw("\"-x\""));
}

TEST_F(DbApiConfTest, StatisticsSwitchesRewriteTheFile) {
  write_conf("-timeout 300\n");
  chmod((home / "etc" / "db.conf").c_str(), 0640);
  db_disable_statistics();  // not enabled: nothing
  EXPECT_EQ(read_conf(), "-timeout 300\n");
  db_enable_statistics();
  EXPECT_EQ(read_conf(), "-timeout 300\n-locks_wait\n-locks_held 1\n-retain\n-collect -1\n");
  struct stat sb;
  ASSERT_EQ(stat((home / "etc" / "db.conf").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0640u);
  write_conf("-timeout 300\n-collect 30\n");
  db_enable_statistics();  // already enabled: unchanged
  EXPECT_EQ(read_conf(), "-timeout 300\n-collect 30\n");
  db_disable_statistics();
  EXPECT_EQ(read_conf(), "-timeout 300\n");  // it had added -collect
  // Enabling on a file with its own "-collect 30" keeps it; disabling
  // leaves it, since the enable did not add it.
  write_conf("-collect 30\n");
  db_enable_statistics();
  EXPECT_EQ(read_conf(), "-collect 30\n-locks_wait\n-locks_held 1\n-retain\n");
  db_disable_statistics();
  EXPECT_EQ(read_conf(), "-collect 30\n");
  // No temporary file is left behind.
  int n = 0;
  for (auto& e : std::filesystem::directory_iterator(home / "etc")) (void)e, n++;
  EXPECT_EQ(n, 1);
}

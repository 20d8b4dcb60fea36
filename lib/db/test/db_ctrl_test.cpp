// The database directory: create, open, close, schema versions, the
// replica identity file and the version line.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <set>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "tvddl/ddl.h"
#include "db/db_settings.h"
#include "db/db_api.h"
#include "db_testutil.h"
#include "testing/support.h"

namespace fs = std::filesystem;

namespace {

int mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (int)(st.st_mode & 07777) : -1;
}

}  // namespace

TEST_F(DbTest, CreateThenListTheDirectory) {
  Create();
  std::set<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename());
  for (const char* n : {"vob_db_schema_version", "vob_db.dbd", "vob_db.str_file", "logs",
                        "vob_db.d01", "vob_db.d05", "vob_db.k01", "vob_db.k05", "tvdbk.taf"})
    EXPECT_TRUE(names.count(n)) << n;
  // The four above, 5 data and 5 key files (one pair per area-lock group),
  // and the kernel's activity file.
  EXPECT_EQ(15u, names.size());
  EXPECT_EQ(0600, mode_of(dir + "/tvdbk.taf"));
  EXPECT_EQ("80\n", db_test_read_file(dir + "/vob_db_schema_version"));
  EXPECT_EQ(0700, mode_of(dir + "/logs"));
  EXPECT_EQ(0600, mode_of(dir + "/vob_db.dbd"));
  EXPECT_EQ(0600, mode_of(dir + "/vob_db.str_file"));
  EXPECT_EQ(0600, mode_of(dir + "/vob_db_schema_version"));
  EXPECT_EQ(80, db__ctrl_get_schema_version(dir.c_str()));
  Open();
  EXPECT_EQ(80, h->schema_version);
  EXPECT_EQ(DB_FAMILY_FL_UNREAD, h->family_fl);
  EXPECT_GE(h->str_fd, 0);
  std::string log = h->log_path;
  EXPECT_EQ(dir + "/logs/", log.substr(0, dir.size() + 6));
  Close();
  EXPECT_EQ(-1, h->str_fd);
  EXPECT_FALSE(fs::exists(log));
}

TEST_F(DbTest, SchemaVersionsOutsideTheSupportedList) {
  struct Case {
    int32_t version;
    int open_result;
    int create_result;
  };
  const Case cases[] = {{53, 5, 5}, {81, 6, 6}, {60, 6, 1}, {-7, 5, 5}};
  Create();
  for (const Case& c : cases) {
    db_test_write_file(dir + "/vob_db_schema_version", std::to_string(c.version) + "\n");
    int st = -1;
    ASSERT_EQ(0, Call([&] { st = db__ctrl_open_db(dir.c_str(), 0, 1, h); }));
    EXPECT_EQ(c.open_result, st) << c.version;
    EXPECT_TRUE(Printed("Database schema version (" + std::to_string(c.version) +
                        ") is not supported on this host"))
        << c.version;
    std::string other = root + "/other" + std::to_string(c.version);
    fs::create_directories(other);
    EXPECT_EQ(c.create_result, db__ctrl_create_db(other.c_str(), c.version)) << c.version;
    EXPECT_FALSE(fs::exists(other + "/vob_db_schema_version"));
  }
  int supported = 0, count = 0, total = 0;
  int32_t list[4] = {0};
  db__ctrl_get_schema_versions(54, &supported, 4, list, &count, &total);
  EXPECT_EQ(1, supported);
  EXPECT_EQ(2, count);
  EXPECT_EQ(54, list[0]);
  EXPECT_EQ(80, list[1]);
  db__ctrl_get_schema_versions(53, &supported, 1, list, &count, &total);
  EXPECT_EQ(0, supported);
  EXPECT_EQ(1, count);
  EXPECT_EQ(2, total);
  EXPECT_EQ(80, db__ctrl_schema_version());
}

TEST_F(DbTest, Schema54DatabaseOpensWithItsVersion) {
  Create(54);
  EXPECT_EQ("54\n", db_test_read_file(dir + "/vob_db_schema_version"));
  Open();
  EXPECT_EQ(54, h->schema_version);
}

// A child process that opens the database shared as `who`, runs one update
// transaction and closes, with the fault point set when given; its wait
// status, or that of its kill after 30 seconds (*ended false), -1 when it
// could not start.
static int OpenerChildStatus(const std::string& dir, const char* who, const char* fault,
                             bool* ended = nullptr) {
  pid_t pid = fork();
  if (pid == 0) {
    if (fault) setenv("TVANE_FAULT_POINT", fault, 1);
    db_handle_t* h = nullptr;
    bool ok = db_open_db_skip_host_check(who, dir.c_str(), 2, 9, &h) == 0 &&
              db_start_trans(h, 2, 1) == 0 && db_end_trans(h) == 0 && db_close_db(h) == 0;
    _exit(ok ? 0 : 1);
  }
  if (ended) *ended = false;
  if (pid < 0) return -1;
  int status = -1;
  bool done = tv_testing::wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                                     std::chrono::seconds(30));
  if (!done) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  if (ended) *ended = done;
  return status;
}

// Shared opens through a real lock manager, the first of which owes it a
// "recovery done" that travels with its next message: another process opens
// the database, updates and closes while the first handle stays open (schema
// 54 has no open-time check to carry the message).
TEST_F(DbTest, SharedOpenLetsTheNextOpenerIn) {
  for (int32_t schema : {54, 80}) {
    SCOPED_TRACE(schema);
    tv_testing::PrivateLockManager lm;
    ASSERT_TRUE(lm.started());
    Recreate(schema);
    db_handle_t* first = nullptr;
    ASSERT_EQ(0, db_open_db_skip_host_check("first", dir.c_str(), 2, 9, &first)) << Messages();
    bool ended = false;
    int status = OpenerChildStatus(dir, "second", nullptr, &ended);
    ASSERT_NE(-1, status);
    EXPECT_TRUE(ended) << "the second opener waited for the first one's recovery";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(0, db_close_db(first));
  }
}

// A writer killed inside its commit through a shared handle: the next shared
// open finishes the commit before it returns, and an opener after it is let
// in at once.  The activity file names no log afterwards.
TEST_F(DbTest, SharedOpenRecoversACommitKilledHalfWay) {
  for (int32_t schema : {54, 80}) {
    SCOPED_TRACE(schema);
    tv_testing::PrivateLockManager lm;
    ASSERT_TRUE(lm.started());
    Recreate(schema);
    int killed = OpenerChildStatus(dir, "killed", "commit.after_tjf_commit");
    ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << killed;
    db_handle_t* next = nullptr;
    ASSERT_EQ(0, db_open_db_skip_host_check("next", dir.c_str(), 2, 9, &next)) << Messages();
    int after = OpenerChildStatus(dir, "after", nullptr);
    EXPECT_TRUE(WIFEXITED(after) && WEXITSTATUS(after) == 0) << after;
    EXPECT_EQ(0, db_close_db(next));
    std::string taf = db_test_read_file(dir + "/tvdbk.taf");
    ASSERT_EQ(5154u, taf.size());
    for (int slot = 0; slot < 5; slot++) EXPECT_EQ(0, taf[14 + 1028 * slot + 2]) << slot;
  }
}

TEST_F(DbTest, MissingSchemaFileRefusesTheOpen) {
  Create();
  fs::remove(dir + "/vob_db_schema_version");
  int st = -1;
  ASSERT_EQ(0, Call([&] { st = db__ctrl_open_db(dir.c_str(), 0, 1, h); }));
  EXPECT_EQ(1, st);
  EXPECT_TRUE(Printed("the file vob_db_schema_version may be missing"));
}

TEST_F(DbTest, DictionaryWithOversizedCoreRecordRefusesTheOpen) {
  // A foreign dictionary whose string record is larger than the images the
  // core services exchange is refused at open, before any record is read.
  Create();
  std::string text =
      db_test_read_file(std::string(TOLVANE_SOURCE) + "/lib/db/schema/vob_db_80.ddl");
  size_t at = text.find("str_rec file 0 size 128");
  ASSERT_NE(std::string::npos, at);
  text.replace(at, 23, "str_rec file 0 size 400");
  ddl_schema s;
  std::string err;
  ASSERT_TRUE(ddl_compile(text, &s, &err)) << err;
  std::vector<uint8_t> bytes = ddl_emit(s);
  db_test_write_file(dir + "/vob_db.dbd", std::string(bytes.begin(), bytes.end()));
  int st = -1;
  ASSERT_EQ(0, Call([&] { st = db__ctrl_open_db(dir.c_str(), 0, 1, h); }));
  EXPECT_EQ(1, st);
  EXPECT_TRUE(Printed("Internal error")) << Messages();
  EXPECT_EQ(nullptr, h->task);
  EXPECT_EQ(nullptr, h->layout);
}

// The schema-53 template's 4-byte string ids do not describe a schema-80
// directory's files: the kernel refuses the dictionary at open.
TEST_F(DbTest, Schema53DictionaryRefusesTheOpen) {
  Create();
  fs::copy_file(db_test_template_dir() + "/vob_db_53.dbd", dir + "/vob_db.dbd",
                fs::copy_options::overwrite_existing);
  int st = -1;
  ASSERT_EQ(0, Call([&] { st = db__ctrl_open_db(dir.c_str(), 0, 1, h); }));
  EXPECT_EQ(1, st);
  EXPECT_TRUE(Printed("Cannot open database in \"" + dir)) << Messages();
  EXPECT_EQ(nullptr, h->task);
}

TEST_F(DbTest, CreationWithoutTemplateLeavesNoOpenableDirectory) {
  fs::remove(home + "/lib/vob_db_80.dbd");
  EXPECT_EQ(1, db__ctrl_create_db(dir.c_str(), DB_SCHEMA_DEFAULT));
  int st = -1;
  ASSERT_EQ(0, Call([&] { st = db__ctrl_open_db(dir.c_str(), 0, 1, h); }));
  EXPECT_EQ(1, st);
  EXPECT_TRUE(Printed("may be missing"));
}

TEST_F(DbTest, UnreadableSchemaFileCountsAsMissing) {
  Create();
  db_test_write_file(dir + "/vob_db_schema_version", "eighty\n");
  EXPECT_EQ(0, db__ctrl_get_schema_version(dir.c_str()));
  db_test_write_file(dir + "/vob_db_schema_version", "99999999999999999999\n");
  EXPECT_EQ(0, db__ctrl_get_schema_version(dir.c_str()));
}

TEST_F(DbTest, HandlesOpenedTogetherGetDistinctUserIds) {
  Create();
  Open();
  db_handle_t second = hd;
  second.task = nullptr;
  second.log_path = nullptr;
  std::string dir2 = root + "/db2";
  fs::create_directories(dir2);
  ASSERT_EQ(0, db__ctrl_create_db(dir2.c_str(), DB_SCHEMA_DEFAULT));
  second.db_dir = (char*)dir2.c_str();
  int st = -1;
  ASSERT_EQ(0, Call([&] { st = db__ctrl_open_db(dir2.c_str(), 0, 1, &second); })) << Messages();
  ASSERT_EQ(0, st) << Messages();
  EXPECT_NE(fs::path(h->log_path).filename(), fs::path(second.log_path).filename());
  ASSERT_EQ(0, Call([&] { db__ctrl_close_db(&second); }));
}

TEST_F(DbTest, ExclusiveOpenSwitchesStringsFileToSyncAtCommit) {
  Create();
  EXPECT_EQ(1, suppress_str_file_dsync);  // creation sets it for the process
  Open();
  EXPECT_EQ(1, suppress_str_file_dsync);
}

TEST_F(DbTest, ReplicaUuidIsCachedByFileTime) {
  const char* a = "0123abcd-0000-4000-8000-000000000001";
  const char* b = "0123abcd-0000-4000-8000-000000000002";
  tbs_uuid_t u, want;
  EXPECT_EQ(1, db__ctrl_read_replica_uuid(dir.c_str(), &u));  // no file: no message
  EXPECT_EQ("", Messages());
  std::string path = dir + "/replica_uuid";
  db_test_write_file(path, std::string(a) + "\n");
  ASSERT_EQ(0, db__ctrl_read_replica_uuid(dir.c_str(), &u));
  tbs_str_to_uuid(a, &want);
  EXPECT_TRUE(tbs_uuid_eq(&u, &want));
  // Same time stamp: the file is not read again.
  struct stat st;
  stat(path.c_str(), &st);
  db_test_write_file(path, b);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
  ASSERT_EQ(0, db__ctrl_read_replica_uuid(dir.c_str(), &u));
  EXPECT_TRUE(tbs_uuid_eq(&u, &want));
  // A newer file is seen.
  times[1].tv_sec += 10;
  utimensat(AT_FDCWD, path.c_str(), times, 0);
  ASSERT_EQ(0, db__ctrl_read_replica_uuid(dir.c_str(), &u));
  tbs_str_to_uuid(b, &want);
  EXPECT_TRUE(tbs_uuid_eq(&u, &want));
  // A bad file fails every time, not only on its first reading.
  db_test_write_file(path, "not a uuid");
  times[1].tv_sec += 10;
  utimensat(AT_FDCWD, path.c_str(), times, 0);
  EXPECT_EQ(1, db__ctrl_read_replica_uuid(dir.c_str(), &u));
  EXPECT_EQ(1, db__ctrl_read_replica_uuid(dir.c_str(), &u));
}

TEST(DbVersionLine, NamesTheLibraryInA33ColumnField) {
  char buf[256];
  int n = libvobdb_ldb_sprint_verid(buf, sizeof buf);
  ASSERT_GT(n, 34);
  EXPECT_EQ(0, strncmp(buf, "libvobdb_ldb                      ", 34)) << buf;
  EXPECT_EQ('\n', buf[n - 1]);
}

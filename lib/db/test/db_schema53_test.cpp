// The schema-53 engine: its one supported version, stored strings with
// 32-bit ids and offsets (65 bytes inline, the strings file ending at
// 2147483647), its refusals, and commits killed half-way.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "db/db_api.h"
#include "db/db_schema.h"
#include "db/db_str.h"
#include "db/db_wkf.h"
#include "db_testutil.h"
#include "ks/pfm.h"
#include "testing/support.h"

namespace fs = std::filesystem;

namespace {

class Db53 : public DbTest {
 protected:
  uint64_t FileSize() { return fs::file_size(dir + "/vob_db.str_file"); }
  std::string Get(uint64_t id) { return StrText(h, id); }
  // The free extents as (offset, size), in offset order.
  std::vector<std::pair<uint64_t, uint64_t>> Extents() {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    uint8_t img[DB_IMAGE_MAX];
    for (int st = dbk_key_first(DB_FLD_STRFREE_OFFSET, h->task, -1); st == 0;
         st = dbk_key_next(DB_FLD_STRFREE_OFFSET, h->task, -1)) {
      dbk_rec_read(img, h->task, -1);
      out.emplace_back(db__get32(img + 4), db__get32(img));
    }
    return out;
  }
  // Rewrites the one free extent as {size, offset}.
  void SetOnlyExtent(uint32_t size, uint32_t offset) {
    ASSERT_EQ(1u, Extents().size());
    ASSERT_EQ(0, dbk_key_first(DB_FLD_STRFREE_OFFSET, h->task, -1));
    uint8_t img[8];
    db__put32(img, size);
    db__put32(img + 4, offset);
    ASSERT_EQ(0, dbk_rec_write(img, h->task, -1));
  }
  uint64_t Store(const std::string& text) {
    uint64_t id = 0;
    EXPECT_EQ(0, Call([&] { id = db__str_store_str_80(h, text.data(), text.size()); }))
        << Messages();
    return id;
  }
};

}  // namespace

TEST_F(Db53, CreatesAndOpensSchema53Only) {
  Create();
  EXPECT_EQ("53\n", db_test_read_file(dir + "/vob_db_schema_version"));
  Open();
  EXPECT_EQ(53, h->schema_version);
  Close();
  int supported = 0, count = 0, total = 0;
  int32_t list[4] = {0};
  db__ctrl_get_schema_versions(53, &supported, 4, list, &count, &total);
  EXPECT_EQ(1, supported);
  EXPECT_EQ(1, count);
  EXPECT_EQ(1, total);
  EXPECT_EQ(53, list[0]);
  db__ctrl_get_schema_versions(54, &supported, 4, list, &count, &total);
  EXPECT_EQ(0, supported);
  EXPECT_EQ(53, db__ctrl_schema_version());

  // Older versions give 5, newer ones 6, at open and at creation; the
  // public create of the build's default older schema (54) is newer here.
  struct Case {
    int32_t version;
    int result;
  };
  for (const Case& c : {Case{52, 5}, Case{54, 6}, Case{80, 6}}) {
    db_test_write_file(dir + "/vob_db_schema_version", std::to_string(c.version) + "\n");
    msgs.clear();
    int st = -1;
    ASSERT_EQ(0, Call([&] { st = db__ctrl_open_db(dir.c_str(), 0, 1, h); }));
    EXPECT_EQ(c.result, st) << c.version;
    EXPECT_TRUE(Printed("Database schema version (" + std::to_string(c.version) +
                        ") is not supported on this host"))
        << c.version << Messages();
    std::string other = root + "/other" + std::to_string(c.version);
    fs::create_directories(other);
    EXPECT_EQ(c.result, db__ctrl_create_db(other.c_str(), c.version)) << c.version;
    EXPECT_FALSE(fs::exists(other + "/vob_db_schema_version"));
  }
  std::string pub = root + "/public";
  fs::create_directories(pub);
  EXPECT_EQ(6, db_create_db(0, pub.c_str()));
  EXPECT_EQ(0, db_create_db_schema(0, pub.c_str(), 0, 53)) << Messages();
  int32_t version = 0, current = 0;
  EXPECT_EQ(0, db_get_schema_version(0, pub.c_str(), &version, &current));
  EXPECT_EQ(53, version);
  EXPECT_EQ(53, current);
}

// The dictionary of another schema in a schema-53 directory does not match
// the files the 53 template made: the open is refused.
TEST_F(Db53, ForeignDictionaryRefusesTheOpen) {
  Create();
  fs::copy_file(db_test_template_dir() + "/vob_db_54.dbd", dir + "/vob_db.dbd",
                fs::copy_options::overwrite_existing);
  std::string kernel;
  dbk_set_output_hook(
      [](int, char, int, const char* line, void* ctx) { *(std::string*)ctx += line; }, &kernel);
  int st = -1;
  ASSERT_EQ(0, Call([&] { st = db__ctrl_open_db(dir.c_str(), 0, 1, h); }));
  dbk_set_output_hook(nullptr, nullptr);
  EXPECT_EQ(1, st);
  EXPECT_NE(std::string::npos, kernel.find("string ids of 8 bytes; this engine keeps 4")) << kernel;
  EXPECT_TRUE(Printed("Cannot open database in \"" + dir)) << Messages();
  EXPECT_EQ(nullptr, h->task);
}

TEST_F(Db53, InlineUpTo65BytesOverflowBeyond) {
  Create();
  Open();
  struct Case {
    size_t length;
    uint64_t file_growth;
  };
  const Case cases[] = {{1, 0}, {65, 0}, {66, 1}, {200, 135}};
  for (const Case& c : cases) {
    std::string text(c.length, 'a' + (char)(c.length % 26));
    text[0] = (char)c.length;
    uint64_t before = FileSize();
    uint64_t id = Store(text);
    EXPECT_EQ(c.file_growth, FileSize() - before) << c.length;
    EXPECT_EQ(text, Get(id)) << c.length;
    EXPECT_LE(id, UINT32_MAX);
  }
  // A new database's one extent reaches 2147483647 and no further.
  EXPECT_EQ(2147483647u, Extents().back().first + Extents().back().second);
}

// An extent is clipped to end at 2147483647 before it is used; what does
// not fit there is refused with the table-full message, and nothing is
// written past the limit.
TEST_F(Db53, ExtentsAreClippedAtTheStringsFileLimit) {
  Create();
  Open();
  const uint32_t end = 2147483647u;
  SetOnlyExtent(100, end - 10);  // claims 90 bytes past the limit
  msgs.clear();
  std::string big(65 + 20, 'b');
  EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__str_store_str_80(h, big.data(), big.size()); }));
  EXPECT_TRUE(Printed("Strings file table full for " + dir)) << Messages();
  std::string small(65 + 5, 's');
  uint64_t a = Store(small);
  small[0] = 't';
  uint64_t b = Store(small);
  EXPECT_EQ(small, Get(b));
  small[0] = 's';
  EXPECT_EQ(small, Get(a));
  EXPECT_TRUE(Extents().empty());
  EXPECT_EQ((uint64_t)end, FileSize());
  msgs.clear();
  std::string more(66, 'u');
  EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__str_store_str_80(h, more.data(), more.size()); }));
  EXPECT_TRUE(Printed("Strings file table full")) << Messages();
}

// A value too wide for a 4-byte field is refused and the update doomed;
// it is never cut to its low bits.
TEST_F(Db53, OverWideStringIdEndsTheCallAndDoomsTheUpdate) {
  Create();
  Open();
  uint8_t img[DB_IMAGE_MAX] = {0};
  h->trans_kind = 2;
  EXPECT_EQ(4, db__fld_len(h, DB_FLD_STR_OVF_OFFSET));
  EXPECT_EQ(DB_ABORT_CODE,
            Call([&] { db__put_fld(h, img, DB_FLD_STR_OVF_OFFSET, 0x100000000ull); }));
  EXPECT_EQ(1, h->trans_doomed);
  EXPECT_EQ(0u, db__get32(img + db__fld_off(h, DB_FLD_STR_OVF_OFFSET)));
  EXPECT_TRUE(Printed("Strings file table full")) << Messages();
  EXPECT_EQ(DB_ABORT_CODE, Call([&] {
              uint8_t k[8] = {0};
              db__put_sid(h, k, 0x1234567890ull);
            }));
  h->trans_kind = 0;
  h->trans_doomed = 0;
  EXPECT_EQ(0, Call([&] { db__put_fld(h, img, DB_FLD_STR_OVF_OFFSET, 0xffffffffull); }));
  EXPECT_EQ(0xffffffffu, db__get32(img + db__fld_off(h, DB_FLD_STR_OVF_OFFSET)));
}

// The view associations of the method objects do not exist in schema 53:
// the storage refuses them and ends the call, and the process goes on.
TEST_F(Db53, ViewAssociationsAreRefusedAndEndTheCall) {
  Create();
  Open();
  db_dbid_t stream = 7;
  EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__wkf_view_get_stream_53(h, 5, &stream); }));
  const std::string said = Messages();
  EXPECT_NE(std::string::npos,
            said.find("Invalid RPC sent for current schema from 'test-client' for VOB " + dir))
      << said;
  EXPECT_NE(std::string::npos, said.find("Internal error in \"lib/db/")) << said;
  EXPECT_EQ("still served", Get(Store("still served")));
}

// A writer killed at any point of a stream of commits loses none it saw
// committed; one killed between the journal's commit record and the end of
// its commit keeps that transaction too.
TEST_F(Db53, KilledWritersLoseNoCommittedString) {
  tv_testing::PrivateLockManager lm;
  ASSERT_TRUE(lm.started());
  Create();
  // The child stores "s<round>-<i>" one per transaction and reports each i
  // after its commit returned.
  auto writer = [&](int round, int fds[2], const char* fault) -> pid_t {
    pid_t pid = fork();
    if (pid != 0) return pid;
    close(fds[0]);
    if (fault) setenv("TVANE_FAULT_POINT", fault, 1);
    db_handle_t* w = nullptr;
    if (db_open_db_skip_host_check("writer", dir.c_str(), 2, 9, &w) != 0) _exit(2);
    for (int i = 0;; i++) {
      std::string text = "s" + std::to_string(round) + "-" + std::to_string(i) +
                         std::string(70, 'x');  // past the inline part
      if (db_start_trans(w, 2, 1) != 0) _exit(3);
      if (pfm_cleanup_run([&] { db__str_store_str_80(w, text.data(), text.size()); })) _exit(4);
      if (db_end_trans(w) != 0) _exit(5);
      if (write(fds[1], &i, sizeof i) != (ssize_t)sizeof i) _exit(6);
    }
  };
  std::vector<std::string> committed;
  for (int round = 0; round < 4; round++) {
    SCOPED_TRACE(round);
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    const bool faulted = round == 3;
    pid_t pid = writer(round, fds, faulted ? "commit.after_tjf_commit" : nullptr);
    ASSERT_GT(pid, 0);
    close(fds[1]);
    int got = -1, seen = 0;
    while (seen < 5 + round * 7 && read(fds[0], &got, sizeof got) == (ssize_t)sizeof got) {
      committed.push_back("s" + std::to_string(round) + "-" + std::to_string(got));
      seen++;
    }
    if (!faulted) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    if (faulted) {
      EXPECT_EQ(0, seen);
      committed.push_back("s3-0");  // its commit record was written
    }
  }
  db_handle_t* r = nullptr;
  ASSERT_EQ(0, db_open_db_skip_host_check("reader", dir.c_str(), 2, 9, &r)) << Messages();
  // A client above feature level 6 is told the engine's current schema.
  int32_t fl = 0, flag = 0, current = 0;
  ASSERT_EQ(0, db_get_release_info(r, &fl, &flag, &current));
  EXPECT_EQ(53, current);
  ASSERT_EQ(0, db_start_trans(r, 1, 1));
  for (const std::string& c : committed) {
    std::string text = c + std::string(70, 'x');
    uint64_t id = 0;
    ASSERT_EQ(0, pfm_cleanup_run([&] { id = db__str_find_str_80(r, text.data(), text.size()); }));
    EXPECT_NE(0u, id) << c;
  }
  EXPECT_EQ(0, db_end_trans(r));
  EXPECT_EQ(0, db_close_db(r));
}

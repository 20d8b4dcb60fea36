// Task contexts, the entry check, error lines, the dictionary reader, paths
// and the country table.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "dbk_int.h"
#include "dbk_testutil.h"

namespace {

const char* kTiny =
    "database tiny page 1024\n"
    "file 0 tiny.d01 data\n"
    "file 1 tiny.k01 key\n"
    "record 0 sys_rec file 0 system\n"
    "record 1 item_rec file 0\n"
    "  field 0 item_name char[16] key unique\n"
    "set 0 sys_item_set last owner sys_rec\n"
    "  member item_rec\n";

int count_lines(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

TEST(DbkErrors, LineFormatLetterDetailAndStatus) {
  dbk_task_t* t;
  ASSERT_EQ(0, dbk_task_open(&t));
  ASSERT_EQ(0, dbk_options_on(0, t));  // makes t active
  struct Case {
    int code, msg;
    const char* detail;
    const char* line;
    int status;
  };
  const Case cases[] = {
      {-21, 7, "", "PXDBK0007E *** tvdbk database error -21 - incompatible dictionary file\n", -21},
      {-918, 12, "", "PXDBK0012I *** tvdbk database error -918 - auto-recovery in process\n", -918},
      {-910, 345, "node %d",
       "PXDBK0345E *** tvdbk database error -910 - key file inconsistency: node 3\n", -910},
      {-916, 1, "", "PXDBK0001E *** tvdbk database error -916 - debug check interrupt\n", 0},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    int rc = dbk_report_error(c.code, c.msg, c.detail, 3);
    EXPECT_EQ(c.line, testing::internal::GetCapturedStderr());
    EXPECT_EQ(c.status, rc);
    EXPECT_EQ(c.status, dbk_task_status(t));
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(3, dbk_report_error(3, 9, "%s", ""));  // outcomes print nothing
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  testing::internal::CaptureStdout();
  dbk_log_line(535, 3, "*** tvdbk auto-recovery of '%s' failed, exiting", "x.log");
  EXPECT_EQ("PXDBK0535E *** tvdbk auto-recovery of 'x.log' failed, exiting\n",
            testing::internal::GetCapturedStdout());
  EXPECT_EQ(nullptr, dbk_error_text(-51));
  EXPECT_EQ(nullptr, dbk_error_text(-927));
  EXPECT_STREQ("problem in shared memory lock manager", dbk_error_text(-926));
  dbk_task_close(&t);
}

TEST(DbkTask, EntryCheckWithoutDatabase) {
  dbk_task_t* t;
  ASSERT_EQ(0, dbk_task_open(&t));
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, dbk_options_on(0x10, t));  // database number -2
  EXPECT_EQ(-1, dbk_rec_scan_first(10000, t, -1));
  EXPECT_EQ(-1, dbk_rec_scan_first(10000, t, 0));
  EXPECT_EQ(-49, dbk_options_on(0x10, nullptr));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(3, count_lines(err));
  dbk_task_t* none = nullptr;
  EXPECT_EQ(-49, dbk_task_close(&none));
  EXPECT_EQ(0, dbk_task_close(&t));
  EXPECT_EQ(nullptr, t);
}

class DbkDict : public DbkFixture {};

TEST_F(DbkDict, DatabaseNumbersAndTaskSwitching) {
  Open(kTiny);
  testing::internal::CaptureStderr();
  EXPECT_EQ(-4, dbk_rec_scan_first(10001, task, 1));  // one open database
  EXPECT_EQ(-4, dbk_rec_scan_first(10001, task, -3));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(2, dbk_rec_scan_first(10001, task, 0));
  // A second task with its own (empty) state; switching back finds ours.
  dbk_task_t* other;
  ASSERT_EQ(0, dbk_task_open(&other));
  EXPECT_EQ(0, dbk_options_on(0x10, other));
  EXPECT_EQ(0x13u, other->options);
  dbk_addr_t a = 0;
  EXPECT_EQ(0, dbk_cur_get_addr(&a, task, -1));  // system record
  EXPECT_EQ(DBK_ADDR_MAKE(0, 1), a);
  EXPECT_EQ(0x3u, task->options);
  EXPECT_EQ(0, dbk_task_close(&other));
  testing::internal::CaptureStderr();
  EXPECT_EQ(-48, dbk_task_close(&task));  // still open
  testing::internal::GetCapturedStderr();
}

// Repositories of one schema share a dictionary's bytes: an open of one
// in another directory takes the tables an earlier open checked (the memo
// is taken from the second load on), and names its own files, each as long
// as a first open would allow.
TEST_F(DbkDict, SameDictionaryInAnotherDirectoryNamesItsOwnFiles) {
  // The tiny schema with a data file whose name is long.
  std::string ddl = kTiny;
  ddl.replace(ddl.find("tiny.d01"), strlen("tiny.d01"), "tiny_with_a_long_data_file_name.d01");
  std::string err;
  ASSERT_TRUE(ddl_compile(ddl.c_str(), &schema, &err)) << err;
  const std::vector<uint8_t> dict = ddl_emit(schema);
  // Every directory made here goes at the test's end, however it ends.
  struct Dirs {
    std::vector<std::string> made;
    const std::string& make() { return made.emplace_back(dbk_test_tmpdir()); }
    ~Dirs() {
      for (const std::string& d : made) dbk_test_rmtree(d);
    }
  } dirs;
  const std::string a = dirs.make(), b = dirs.make(), a3 = dirs.make();
  // A directory whose dictionary's path fits and whose data file's does not.
  std::string deep = dirs.make();
  while (deep.size() + strlen("tiny.dbd") < 1010) {
    deep += std::string(std::min<size_t>(200, 1010 - deep.size() - 8), 'd') + "/";
    ASSERT_EQ(0, mkdir(deep.c_str(), 0700)) << deep.size();
  }
  for (const std::string& d : {a, b, a3, deep}) dbk_test_write(d + "tiny.dbd", dict);
  dbk_task_t* ta = nullptr;
  dbk_task_t* tb = nullptr;
  ASSERT_EQ(0, dbk_task_open(&ta));
  ASSERT_EQ(0, dbk_task_open(&tb));
  ASSERT_EQ(0, dbk_open((a + "tiny").c_str(), "c", ta));
  ASSERT_EQ(0, dbk_init_files(ta, 0));
  ASSERT_EQ(0, dbk_open((b + "tiny").c_str(), "c", tb));
  ASSERT_EQ(0, dbk_init_files(tb, 0));
  EXPECT_EQ(a + "tiny_with_a_long_data_file_name.d01", std::string(ta->files[0].name));
  EXPECT_EQ(b + "tiny_with_a_long_data_file_name.d01", std::string(tb->files[0].name));
  EXPECT_EQ(b + "tiny.k01", std::string(tb->files[1].name));
  dbk_task_t* t3 = nullptr;
  ASSERT_EQ(0, dbk_task_open(&t3));
  ASSERT_EQ(0, dbk_open((a3 + "tiny").c_str(), "c", t3));
  EXPECT_EQ(a3 + "tiny_with_a_long_data_file_name.d01", std::string(t3->files[0].name));
  EXPECT_EQ(a3 + "tiny.k01", std::string(t3->files[1].name));
  ASSERT_EQ(0, dbk_close(t3));
  EXPECT_EQ(0, dbk_task_close(&t3));
  // A record stored through the second open is in the second directory only.
  uint8_t v[16] = "only in b";
  ASSERT_EQ(0, dbk_rec_create(10001, v, tb, 0));
  EXPECT_EQ(0, dbk_key_find(Fld("item_name"), v, tb, 0));
  EXPECT_EQ(DBK_NOT_FOUND, dbk_key_find(Fld("item_name"), v, ta, 0));
  ASSERT_EQ(0, dbk_close(tb));
  ASSERT_EQ(0, dbk_close(ta));
  auto holds = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.find("only in b") != std::string::npos;
  };
  EXPECT_TRUE(holds(b + "tiny_with_a_long_data_file_name.d01"));
  EXPECT_FALSE(holds(a + "tiny_with_a_long_data_file_name.d01"));
  testing::internal::CaptureStderr();
  dbk_task_t* td = nullptr;
  ASSERT_EQ(0, dbk_task_open(&td));
  EXPECT_EQ(DBK_ERR_NAMELEN, dbk_open((deep + "tiny").c_str(), "c", td));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(0, dbk_task_close(&td));
  // The same by a database directory, as a repository's open names it: an
  // open of another dictionary first, then two of this one by directory
  // alone, the second taking what the first loaded.
  ddl_schema other;
  ASSERT_TRUE(ddl_compile(kTiny, &other, &err)) << err;
  const std::string o = dirs.make(), c = dirs.make(), c2 = dirs.make();
  dbk_test_write(o + "tiny.dbd", ddl_emit(other));
  for (const std::string& d : {c, c2}) dbk_test_write(d + "tiny.dbd", dict);
  for (const std::string& d : {o, c, c2}) {
    SCOPED_TRACE(d);
    dbk_task_t* tc = nullptr;
    ASSERT_EQ(0, dbk_task_open(&tc));
    ASSERT_EQ(0, dbk_set_db_dir(d.c_str(), tc));
    ASSERT_EQ(0, dbk_open("tiny", "c", tc));
    if (d != o) {
      EXPECT_EQ(d + "tiny_with_a_long_data_file_name.d01", std::string(tc->files[0].name));
      EXPECT_EQ(d + "tiny.k01", std::string(tc->files[1].name));
    }
    EXPECT_EQ(0, dbk_close(tc));
    EXPECT_EQ(0, dbk_task_close(&tc));
  }
  EXPECT_EQ(0, dbk_task_close(&tb));
  EXPECT_EQ(0, dbk_task_close(&ta));
}

TEST_F(DbkDict, WrongVersionGivesOneErrorLine) {
  Open(kTiny);
  Close();
  std::string dbd = dir + "tiny.dbd";
  std::vector<uint8_t> b = dbk_test_read(dbd);
  b[3] = '1';  // "V3.10"
  dbk_test_write(dbd, b);
  ASSERT_EQ(0, dbk_task_open(&task));
  ASSERT_EQ(0, dbk_set_db_dir(dir.c_str(), task));
  testing::internal::CaptureStderr();
  EXPECT_EQ(-21, dbk_open("tiny", "c", task));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(1, count_lines(err)) << err;
  EXPECT_NE(std::string::npos, err.find("-21 - incompatible dictionary file"));
  EXPECT_TRUE(task->dbs.empty());
  EXPECT_EQ(0, task->open_mode);
  EXPECT_EQ(b, dbk_test_read(dbd));  // untouched
}

TEST_F(DbkDict, BadDictionariesAreRefused) {
  Open(kTiny);
  Close();
  std::string dbd = dir + "tiny.dbd";
  const std::vector<uint8_t> good = dbk_test_read(dbd);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> edit;
    int status;
  };
  const Case cases[] = {
      {"truncated header", [](auto& b) { b.resize(12); }, -914},
      {"truncated version", [](auto& b) { b.resize(4); }, -914},
      {"truncated table", [](auto& b) { b.resize(b.size() - 3); }, -914},
      {"empty", [](auto& b) { b.clear(); }, -914},
      {"negative count",
       [](auto& b) {
         b[10] = 0xFF;
         b[11] = 0xFF;
       },
       -21},
      {"record length beyond slot",
       [](auto& b) {
         size_t r = 22 + 2 * 1038 + 12;
         b[r + 2] = 0xFF;
         b[r + 3] = 0x7F;
       },
       -21},
      {"field offset beyond record",
       [](auto& b) {
         size_t f = 22 + 2 * 1038 + 2 * 12;
         b[f + 14] = 0xF0;
         b[f + 15] = 0x7F;
       },
       -21},
      {"key file is a data file",
       [](auto& b) {
         size_t f = 22 + 2 * 1038 + 2 * 12;
         b[f + 10] = 0;
       },
       -21},
      {"file name unterminated", [](auto& b) { memset(&b[22], 'a', 1026); }, -21},
      {"file name climbing out",
       [](auto& b) {
         memset(&b[22], 0, 1026);
         memcpy(&b[22], "../escape.d01", 13);
       },
       -21},
      {"file name with a directory",
       [](auto& b) {
         memset(&b[22], 0, 1026);
         memcpy(&b[22], "sub/x.d01", 9);
       },
       -21},
      {"absolute file name",
       [](auto& b) {
         memset(&b[22], 0, 1026);
         memcpy(&b[22], "/tmp/x.d01", 10);
       },
       -21},
      {"hidden file name",
       [](auto& b) {
         memset(&b[22], 0, 1026);
         memcpy(&b[22], ".x", 2);
       },
       -21},
      {"empty file name", [](auto& b) { memset(&b[22], 0, 1026); }, -21},
      {"slots beyond page",
       [](auto& b) {
         b[22 + 1030] = 0xFF;
         b[22 + 1031] = 0x7F;
       },
       -21},
      {"set owner offset beyond record",
       [](auto& b) {
         size_t s = b.size() - 8 - 12;
         b[s + 4] = 0xFF;
         b[s + 5] = 0x70;
       },
       -21},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = good;
    c.edit(b);
    dbk_test_write(dbd, b);
    ASSERT_EQ(0, dbk_task_open(&task));
    ASSERT_EQ(0, dbk_set_db_dir(dir.c_str(), task));
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.status, dbk_open("tiny", "c", task)) << c.what;
    EXPECT_EQ(1, count_lines(testing::internal::GetCapturedStderr())) << c.what;
    EXPECT_TRUE(task->files.empty() && task->dbs.empty()) << c.what;
    dbk_task_close(&task);
  }
}

TEST_F(DbkDict, MissingDictionaryLongNamesAndModes) {
  dir = dbk_test_tmpdir();
  ASSERT_EQ(0, dbk_task_open(&task));
  ASSERT_EQ(0, dbk_set_db_dir(dir.c_str(), task));
  testing::internal::CaptureStderr();
  EXPECT_EQ(-4, dbk_open("nosuch", "c", task));
  EXPECT_EQ(-35, dbk_open("twelve_chars", "c", task));
  EXPECT_EQ(-35, dbk_open((std::string(1030, 'd') + "/x").c_str(), "c", task));
  EXPECT_EQ(-11, dbk_open("tiny", "q", task));
  EXPECT_EQ(-35, dbk_set_db_dir(std::string(1100, 'x').c_str(), task));
  EXPECT_EQ(-42, dbk_set_user_id("bad-id", task));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(0, dbk_set_user_id("user_1", task));
  EXPECT_EQ(0, dbk_set_db_dir("/db", task));
  EXPECT_EQ("/db/", task->db_dir);
}

TEST_F(DbkDict, NameListGivesDirectoryAndSettingsNeedClosedDatabase) {
  Open(kTiny);
  Close();
  // "<dir>/tiny" with no database directory: the name list gives the directory.
  ASSERT_EQ(0, dbk_task_open(&task));
  ASSERT_EQ(0, dbk_open((dir + "tiny").c_str(), "c", task));
  EXPECT_EQ("tiny", task->dbs[0].name);
  EXPECT_EQ(dir, task->dbs[0].dir);
  EXPECT_EQ(dir + "tiny.d01", std::string(task->files[0].name));
  testing::internal::CaptureStderr();
  EXPECT_EQ(-48, dbk_set_db_dir("/elsewhere", task));
  testing::internal::GetCapturedStderr();
}

TEST_F(DbkDict, DictionaryWithoutSetsAndTwoDatabasesInOneOpen) {
  const char* plain =
      "database plain page 512\n"
      "file 0 plain.d01 data\n"
      "record 0 a_rec file 0\n"
      "  field 0 a_val long\n";
  Open(plain);
  EXPECT_TRUE(task->sets.empty() && task->members.empty() && task->sorts.empty());
  ddl_schema s2;
  std::string err;
  ASSERT_TRUE(ddl_compile(kTiny, &s2, &err)) << err;
  dbk_test_write(dir + "tiny.dbd", ddl_emit(s2));
  ASSERT_EQ(0, dbk_close(task));
  ASSERT_EQ(0, dbk_open("plain;tiny", "c", task));
  ASSERT_EQ(2u, task->dbs.size());
  EXPECT_EQ(1024, task->max_page);
  EXPECT_EQ(0, dbk_init_files(task, 1));
  // Numbers are relative to each database: record 10001 exists only in tiny.
  testing::internal::CaptureStderr();
  EXPECT_EQ(-3, dbk_rec_scan_first(10001, task, 0));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(2, dbk_rec_scan_first(10001, task, 1));
  EXPECT_EQ(1, task->recs[2].file);  // tiny's item_rec lies in tiny's data file
  uint8_t v[16] = "x";
  EXPECT_EQ(0, dbk_rec_create(10001, v, task, 1));
  dbk_addr_t a;
  EXPECT_EQ(0, dbk_cur_get_addr(&a, task, 1));
  EXPECT_EQ(DBK_ADDR_MAKE(0, 2), a);
}

TEST_F(DbkDict, CountryTableFromDatabaseDirectoryOnly) {
  Open(kTiny);
  EXPECT_TRUE(task->ctb.empty());
  Close();
  // A table in the working directory is ignored.
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  std::string work = dbk_test_tmpdir();
  ASSERT_EQ(0, chdir(work.c_str()));
  { std::ofstream(work + "tvdbk.ctb") << "ignorecase\n"; }
  ASSERT_EQ(0, dbk_task_open(&task));
  ASSERT_EQ(0, dbk_set_db_dir(dir.c_str(), task));
  ASSERT_EQ(0, dbk_open("tiny", "c", task));
  EXPECT_TRUE(task->ctb.empty());
  ASSERT_EQ(0, chdir(cwd));
  dbk_test_rmtree(work);
  Close();
  { std::ofstream(dir + "tvdbk.ctb") << "ignorecase\r\n"; }
  ASSERT_EQ(0, dbk_task_open(&task));
  ASSERT_EQ(0, dbk_set_db_dir(dir.c_str(), task));
  ASSERT_EQ(0, dbk_open("tiny", "c", task));
  ASSERT_EQ(1024u, task->ctb.size());
  EXPECT_TRUE(task->options & DBK_OPT_IGNORECASE);
  EXPECT_EQ('Q', task->ctb['q' * 4 + 1]);
  EXPECT_EQ(0, dbk_options_off(DBK_OPT_IGNORECASE, task));
  EXPECT_EQ('q', task->ctb['q' * 4 + 1]);
  Close();
  { std::ofstream(dir + "tvdbk.ctb") << "bogus\n"; }
  ASSERT_EQ(0, dbk_task_open(&task));
  ASSERT_EQ(0, dbk_set_db_dir(dir.c_str(), task));
  testing::internal::CaptureStderr();
  EXPECT_EQ(-47, dbk_open("tiny", "c", task));
  testing::internal::GetCapturedStderr();
}

// Damaged dictionaries either are refused or describe records, keys and
// sets that every operation can use without leaving a page or slot (the
// sanitizers watch the accesses).
TEST_F(DbkDict, DamagedDictionariesAreRefusedOrSafe) {
  const char* schema =
      "database dmg page 1024\n"
      "file 0 dmg.d01 data\n"
      "file 1 dmg.k01 key\n"
      "record 0 sys_rec file 0 system\n"
      "record 1 a_rec file 0 timestamp\n"
      "  field 0 a_id long key unique\n"
      "  field 1 a_name char[12] key duplicate optional\n"
      "  group 2 a_pos key duplicate\n"
      "    field 3 a_x short\n"
      "    field 4 a_y short\n"
      "  endgroup\n"
      "  compound 5 a_key unique = a_name, a_id desc\n"
      "record 2 b_rec file 0\n"
      "  field 0 b_n double key duplicate\n"
      "set 0 sys_a_set ascending owner sys_rec\n"
      "  member a_rec sort a_id\n"
      "set 1 a_b_set next owner a_rec\n"
      "  member b_rec\n";
  Open(schema);
  Close();
  const std::vector<uint8_t> good = dbk_test_read(dir + "dmg.dbd");
  uint32_t x = 99;
  auto rnd = [&x] { return x = x * 1664525u + 1013904223u, x >> 8; };
  int opened = 0;
  for (int round = 0; round < 800; round++) {
    std::vector<uint8_t> b = good;
    size_t tables = 22 + 2 * 1038;  // damage the record, field, set ... tables
    for (int k = 0; k < 1 + round % 2; k++)
      b[tables + rnd() % (b.size() - tables)] = (uint8_t)rnd();
    dbk_test_write(dir + "dmg.dbd", b);
    ASSERT_EQ(0, dbk_task_open(&task));
    ASSERT_EQ(0, dbk_set_db_dir(dir.c_str(), task));
    testing::internal::CaptureStderr();
    if (dbk_open("dmg", "c", task) == 0) {
      opened++;
      dbk_init_files(task, 0);
      const dbk__db& db = task->dbs[0];
      uint8_t img[4096] = {1, 2, 3, 4, 'n', 'm', 0};
      for (int r = 0; r < db.recs.count; r++) {
        for (int i = 0; i < 3; i++) {
          img[0] = (uint8_t)i;
          dbk_rec_create(10000 + r, img, task, 0);
        }
        for (int rc = dbk_rec_scan_first(10000 + r, task, 0); rc == 0;
             rc = dbk_rec_scan_next(task, 0)) {
          uint8_t buf[4096];
          dbk_rec_read(buf, task, 0);
          dbk_rec_write(img, task, 0);
          for (int s = 0; s < db.sets.count; s++) {
            dbk_set_is_member(20000 + s, task, 0);
            dbk_addr_t sys = DBK_ADDR_MAKE(0, 1);
            dbk_cur_set_addr(&sys, task, 0);
            dbk_set_owner_from_cur(20000 + s, task, 0);
            dbk_set_find_first(20000 + s, task, 0);
          }
        }
      }
      for (int f = 0; f < db.fields.count; f++) {
        const dbk__field& fd = task->fields[db.fields.start + f];
        int number = (fd.rec - db.recs.start) * 1000 +
                     (db.fields.start + f - task->recs[fd.rec].first_field);
        if (fd.key == 'n' || number < 0) continue;
        for (int rc = dbk_key_first(number, task, 0), n = 0; rc == 0 && n < 20;
             rc = dbk_key_next(number, task, 0), n++) {
          uint8_t buf[512];
          dbk_key_read(buf, task);
          dbk_field_read(number, buf, task, 0);
        }
      }
      dbk_close(task);
    }
    testing::internal::GetCapturedStderr();
    dbk_task_close(&task);
  }
  RecordProperty("opened", opened);
  EXPECT_GT(opened, 0);  // some damage is harmless (a value, not a layout)
}

}  // namespace

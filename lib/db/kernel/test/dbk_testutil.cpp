#include "dbk_testutil.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <filesystem>

#include "dbk_int.h"
#include "testing/support.h"

std::string dbk_test_tmpdir() {
  return tv_testing::make_temp_dir("dbk_test").string() + "/";
}

void dbk_test_rmtree(const std::string& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

std::vector<uint8_t> dbk_test_read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void dbk_test_write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

int dbk_test_open_shared(dbk_task_t** t, const std::string& db_dir, const std::string& db,
                         const std::string& user, const std::string& lm_name) {
  int rc;
  if ((rc = dbk_task_open(t)) || (rc = dbk_set_db_dir(db_dir.c_str(), *t)) ||
      (rc = dbk_set_user_id(user.c_str(), *t)) ||
      (rc = dbk_set_lockmgr_name(lm_name.c_str(), *t)) ||
      (rc = dbk_options_on(DBK_OPT_JOURNAL, *t)))
    return rc;
  return dbk_open(db.c_str(), "s", *t);
}

void DbkFixture::Open(const std::string& ddl, int page_buffers) {
  std::string err;
  ASSERT_TRUE(ddl_compile(ddl, &schema, &err)) << err;
  if (dir.empty()) dir = dbk_test_tmpdir();
  dbk_test_write(dir + schema.dbname + ".dbd", ddl_emit(schema));
  if (page_buffers) dbk_set_page_buffers(page_buffers, 4);
  ASSERT_EQ(0, dbk_task_open(&task));
  ASSERT_EQ(0, dbk_set_db_dir(dir.c_str(), task));
  ASSERT_EQ(0, dbk_open(schema.dbname.c_str(), "c", task));
  ASSERT_EQ(0, dbk_init_files(task, 0));
}

void DbkFixture::Reopen() {
  ASSERT_EQ(0, dbk_close(task));
  ASSERT_EQ(0, dbk_open(schema.dbname.c_str(), "c", task));
}

void DbkFixture::OpenAnother(const std::string& ddl) {
  std::string err;
  ASSERT_TRUE(ddl_compile(ddl, &schema, &err)) << err;
  dbk_test_write(dir + schema.dbname + ".dbd", ddl_emit(schema));
  ASSERT_EQ(0, dbk_close(task));
  ASSERT_EQ(0, dbk_open(schema.dbname.c_str(), "c", task));
  ASSERT_EQ(0, dbk_init_files(task, 0));
}

void DbkFixture::Close() {
  if (task) {
    dbk_close(task);
    dbk_task_close(&task);
  }
}

void DbkFixture::CreateIdText(const std::string& rec, int32_t id, const std::string& text) {
  const dbk__rec& r = task->recs[task->dbs[0].recs.start + Rec(rec) - 10000];
  std::vector<uint8_t> img(r.length - r.data_off, 0);
  memcpy(&img[task->fields[r.first_field].offset - r.data_off], &id, 4);
  memcpy(&img[task->fields[r.first_field + 1].offset - r.data_off], text.data(), text.size());
  ASSERT_EQ(0, dbk_rec_create(Rec(rec), img.data(), task, 0));
}

void DbkFixture::TearDown() {
  Close();
  if (!dir.empty()) dbk_test_rmtree(dir);
}

#include "db_testutil.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "db/db_str.h"
#include "ks/imsg.h"
#include "ks/stg.h"

std::string db_test_tmpdir() {
  return tv_testing::make_temp_dir("db_test").string();
}

void db_test_rmtree(const std::string& d) {
  std::error_code ec;
  std::filesystem::remove_all(d, ec);
}

std::string db_test_read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void db_test_write_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

std::string db_test_template_dir() {
  return std::string(TOLVANE_BIN) + "/../lib";
}

static void capture(int kind, const char* text, void* ctx) {
  (void)kind;
  ((std::vector<std::string>*)ctx)->push_back(text);
}

void DbTest::SetUp() {
  home_.install_templates();
  std::filesystem::create_directories(dir);
  imsg_set_sink(capture, &msgs);
  hd = db_handle_t{};
  hd.magic = DB_HANDLE_MAGIC;
  hd.client = (char*)"test-client";
  hd.db_dir = (char*)dir.c_str();
  hd.str_fd = -1;
}

void DbTest::TearDown() {
  Close();
  imsg_set_sink(nullptr, nullptr);
}

void DbTest::Create(int32_t schema) {
  ASSERT_EQ(0, db__ctrl_create_db(dir.c_str(), schema)) << Messages();
}

void DbTest::Recreate(int32_t schema) {
  db_test_rmtree(dir);
  std::filesystem::create_directories(dir);
  Create(schema);
}

void DbTest::Open() {
  int st = -1;
  ASSERT_EQ(0, Call([&] { st = db__ctrl_open_db(dir.c_str(), 0, 1, h); })) << Messages();
  ASSERT_EQ(0, st) << Messages();
  open = true;
}

void DbTest::Close() {
  if (!open) return;
  open = false;
  db__str_file_really_free_80(h, 1);
  ASSERT_EQ(0, Call([&] { db__ctrl_close_db(h); })) << Messages();
}

std::string DbTest::StrText(db_handle_t* on, uint64_t id) {
  char* t = nullptr;
  uint32_t n = 0;
  EXPECT_EQ(0, Call([&] { db__str_get_str_80(on, id, &t, &n); })) << Messages();
  std::string s(t ? t : "", n);
  stg_free(t);
  return s;
}

std::string DbTest::Messages() {
  std::string all;
  for (auto& m : msgs) all += m;
  msgs.clear();
  return all;
}

bool DbTest::Printed(const std::string& text) {
  return Messages().find(text) != std::string::npos;
}

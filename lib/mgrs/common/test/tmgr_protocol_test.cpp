#include <gtest/gtest.h>

#include <tmgr/tmgr_protocol.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int seen_missing = 0;
void on_missing(const char*) {
  seen_missing++;
}
int run_two(const tmgr_args& a) {
  return atoi(tmgr_arg(a, 2));
}

TEST(TmgrProtocol, OperationFromProgramName) {
  EXPECT_EQ(tmgr_operation("/usr/lib/mgr/create_element", TMGR_EXT_ANY), "create_element");
  EXPECT_EQ(tmgr_operation("dir/get_cont_info.sh", TMGR_EXT_ANY), "get_cont_info");
  EXPECT_EQ(tmgr_operation("create_element.exe", TMGR_EXT_EXE), "create_element");
  EXPECT_EQ(tmgr_operation("a/create.EXE.old", TMGR_EXT_EXE), "create.old");
  EXPECT_EQ(tmgr_operation("create_element.sh", TMGR_EXT_EXE), "create_element.sh");
  EXPECT_EQ(tmgr_operation(nullptr, TMGR_EXT_ANY), "");
}

TEST(TmgrProtocol, RunChecksArgumentsAndReportsUnknown) {
  const tmgr_op ops[] = {{"two", 2, run_two}};
  char a0[] = "x", a1[] = "42";
  char* argv[] = {a0, a1};
  bool found = false;
  EXPECT_EQ(tmgr_run("two", 2, argv, ops, 1, on_missing, &found), 42);
  EXPECT_TRUE(found);
  seen_missing = 0;
  EXPECT_EQ(tmgr_run("two", 1, argv, ops, 1, on_missing, &found), 1);
  EXPECT_EQ(seen_missing, 1);
  EXPECT_EQ(tmgr_run("three", 2, argv, ops, 1, on_missing, &found), 1);
  EXPECT_FALSE(found);
  EXPECT_EQ(tmgr_status(0, 103), 103);
  EXPECT_EQ(tmgr_status(2, 103), 2);
  EXPECT_EQ(tmgr_status(5, 103), 1);
}

}  // namespace

namespace {

TEST(TmgrProtocol, BannerIsTheVersionLineOnTheGivenStream) {
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  ASSERT_NE(f, nullptr);
  tmgr_banner(f, "txtdeltamgr", "2.1");
  const std::string longname(300, 'n');
  tmgr_banner(f, longname.c_str(), "2.1");
  fclose(f);
  // The name in 33 columns (never cut), the version, the build date.
  const std::string got(text, size);
  free(text);
  const std::string first = std::string("txtdeltamgr") + std::string(22, ' ') + " 2.1 (";
  const size_t nl = got.find('\n');
  ASSERT_NE(nl, std::string::npos) << got;
  EXPECT_EQ(got.compare(0, first.size(), first), 0) << got;
  EXPECT_EQ(got[nl - 1], ')') << got;
  EXPECT_EQ(nl - first.size() - 1, std::string(__DATE__).size()) << got;
  const std::string second = got.substr(nl + 1);
  EXPECT_EQ(second.compare(0, longname.size() + 6, longname + " 2.1 ("), 0) << second;
  EXPECT_EQ(second.substr(second.size() - 2), ")\n") << second;
}

}  // namespace

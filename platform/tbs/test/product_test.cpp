// Product directories under a temporary TOLVANE_HOME, the logs written
// below it, status texts and the basic-services catalog.

#include "ks/imsg.h"
#include "tbs/log.h"
#include "tbs/product.h"
#include "testing/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An empty product home: the folders under it are the product's to make.
class TbsProduct : public ::testing::Test {
 protected:
  tv_testing::TempDir dir{"tbs_home"};
  std::string home = dir.str();
  tv_testing::ScopedEnv named{"TOLVANE_HOME", home};
  static std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(TbsProduct, DirectoriesDeriveFromTheHome) {
  using fn = int (*)(const char*, char*, size_t);
  struct Case {
    fn dir;
    const char* name;
    std::string expect;
  } cases[] = {
      {tbs_product_etc_dir, "tvgzip", home + "/etc/tvgzip"},
      {tbs_product_config_dir, "cmi/cmi.conf", home + "/etc/cmi/cmi.conf"},
      {tbs_product_host_config_dir, "db.conf", home + "/etc/db.conf"},
      {tbs_product_server_dir, "vob_db_80.dbd", home + "/lib/vob_db_80.dbd"},
      {tbs_product_lib_dir, "mgrs/text_file_delta", home + "/lib/mgrs/text_file_delta"},
      {tbs_product_log_dir, nullptr, home + "/log"},
      {tbs_product_var_dir, "", home + "/var"},
      {tbs_product_tool_dir, "tolvdiffmrg", home + "/bin/tolvdiffmrg"},
  };
  for (const Case& c : cases) {
    char buf[512];
    EXPECT_EQ(c.dir(c.name, buf, sizeof buf), 0);
    EXPECT_EQ(buf, c.expect);
  }
  char buf[512];
  for (const char* bad : {"../etc/passwd", "/etc/passwd", "a/../../x", ".."}) {
    EXPECT_NE(tbs_product_etc_dir(bad, buf, sizeof buf), 0) << bad;
    EXPECT_STREQ(buf, "");
  }
  EXPECT_EQ(tbs_product_etc_dir("a..b/..c", buf, sizeof buf),
            0);  // only ".." components are refused
  char small[8];
  EXPECT_NE(tbs_product_server_dir("vob_db_80.dbd", small, sizeof small), 0);
  EXPECT_STREQ(small, "");
}

TEST_F(TbsProduct, DefaultHomeWhenUnsetOrRelative) {
  char buf[256];
  for (const char* value : {static_cast<const char*>(nullptr), "relative/home", ""}) {
    if (value)
      setenv("TOLVANE_HOME", value, 1);
    else
      unsetenv("TOLVANE_HOME");
    ASSERT_EQ(tbs_product_home(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, TBS_PRODUCT_HOME_DEFAULT);
  }
  setenv("TOLVANE_HOME", (home + "//").c_str(), 1);
  tbs_product_etc_dir("x", buf, sizeof buf);
  EXPECT_EQ(buf, home + "/etc/x");
}

// The path is put together in the caller's buffer: one that holds it and
// its end exactly is enough, one byte less is refused and left empty; a
// home of "/" gives no doubled slash before the folder.
TEST_F(TbsProduct, APathFitsItsBufferExactly) {
  const std::string want = home + "/etc/tvgzip";
  std::vector<char> buf(want.size() + 1);
  ASSERT_EQ(tbs_product_etc_dir("tvgzip", buf.data(), buf.size()), 0);
  EXPECT_EQ(buf.data(), want);
  EXPECT_NE(tbs_product_etc_dir("tvgzip", buf.data(), buf.size() - 1), 0);
  EXPECT_STREQ(buf.data(), "");
  setenv("TOLVANE_HOME", "///", 1);
  char root[16];
  const struct {
    int (*dir)(const char*, char*, size_t);
    const char* name;
    const char* expect;
  } cases[] = {
      {tbs_product_etc_dir, "x", "/etc/x"},
      {tbs_product_log_dir, nullptr, "/log"},
      {[](const char*, char* b, size_t n) { return tbs_product_home(b, n); }, nullptr, "/"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.dir(c.name, root, sizeof root), 0) << c.expect;
    EXPECT_STREQ(root, c.expect);
  }
  ASSERT_EQ(tbs_product_etc_dir("x", root, 7), 0);
  EXPECT_NE(tbs_product_etc_dir("x", root, 6), 0);
}

TEST_F(TbsProduct, LogsArePrivateOneLineRecords) {
  ASSERT_EQ(
      tbs_log_int_error("libdb", "Unexpected error in database library\n", "lib/db/db__err", 120),
      0);
  ASSERT_EQ(
      tbs_log_access_failure("libdb", "Permission denied, client info:\"evil\nforged record\""), 0);
  ASSERT_EQ(tbs_log_access_failure("libdb", "second"), 0);
  std::string ie = slurp(home + "/log/" TBS_INT_ERROR_LOG);
  std::string af = slurp(home + "/log/" TBS_ACCESS_FAILURE_LOG);
  EXPECT_NE(ie.find(" libdb: Unexpected error in database library (lib/db/db__err line 120)\n"),
            std::string::npos)
      << ie;
  EXPECT_NE(af.find("client info:\"evil?forged record\"\n"), std::string::npos) << af;
  EXPECT_EQ(std::count(af.begin(), af.end(), '\n'), 2);
  struct stat st;
  ASSERT_EQ(stat((home + "/log/" TBS_ACCESS_FAILURE_LOG).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((home + "/log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A symbolic link in place of the log is not followed.
  std::string target = home + "/elsewhere";
  ASSERT_EQ(unlink((home + "/log/" TBS_INT_ERROR_LOG).c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), (home + "/log/" TBS_INT_ERROR_LOG).c_str()), 0);
  EXPECT_NE(tbs_log_int_error("libdb", "x", "u", 1), 0);
  EXPECT_NE(access(target.c_str(), F_OK), 0);
}

TEST(TbsStatus, TextsAndCatalog) {
  EXPECT_STREQ(tbs_strerror(TBS_ST_ACCESS_DENIED), "Access denied");
  EXPECT_STREQ(tbs_strerror(ENOENT), imsg_strerror(ENOENT));
  EXPECT_STREQ(tbs_strerror(123456), "Unknown status 123456");
  EXPECT_EQ(tbs_errno2status(EACCES), TBS_ST_ACCESS_DENIED);
  EXPECT_EQ(tbs_errno2status(ENOENT), ENOENT);

  const imsg_catalog_t* cat = _tbs_tbs_msg_table_adr();
  EXPECT_EQ(cat->count, TBS_MSG_COUNT);
  struct Case {
    int index;
    std::string expect;
  } cases[] = {
      {TBS_MSG_OPEN, "Unable to open \"/p\": No such file or directory\n"},
      {TBS_MSG_WRITE, "Unable to write \"/p\": No such file or directory\n"},
      {TBS_MSG_INTERNAL, "Internal error in \"/p\" line 2\n"},
      {TBS_MSG_PATH_LONG, "Pathname is too long\n"},
  };
  for (const Case& c : cases) {
    char buf[256];
    if (c.index == TBS_MSG_INTERNAL)
      imsg_sprintf(buf, sizeof buf, cat, c.index, "/p", 2);
    else
      imsg_sprintf(buf, sizeof buf, cat, c.index, "/p", imsg_strerror(ENOENT));
    EXPECT_EQ(buf, c.expect);
  }
  std::string printed;
  imsg_set_sink([](int, const char* t, void* c) { *static_cast<std::string*>(c) += t; }, &printed);
  EXPECT_EQ(imsg_print_shared(IMSG_ERROR, "libdb", cat, TBS_MSG_MKDIR, "/d", "Permission denied"),
            0);
  imsg_set_sink(nullptr, nullptr);
  EXPECT_EQ(printed, "Unable to create directory \"/d\": Permission denied\n");
}

// Messages other libraries print from this catalog: each takes exactly the
// string arguments its callers pass, in their order, and none is left as
// the placeholder of an unused index.
TEST(TbsStatus, CatalogMessagesForOtherLibraries) {
  const imsg_catalog_t* cat = _tbs_tbs_msg_table_adr();
  ASSERT_GT(cat->count, TBS_MSG_INCONSISTENT);
  struct Case {
    int index;
    const char *a, *b;
    std::string expect;
  } cases[] = {
      {TBS_MSG_REMOVE, "/o", "Busy", "Unable to remove \"/o\": Busy\n"},
      {TBS_MSG_NO_MEMORY, nullptr, nullptr, "Unable to allocate memory\n"},
      {TBS_MSG_MISSING_ARG, "create_version", nullptr,
       "Missing argument for operation \"create_version\"\n"},
      {TBS_MSG_UNKNOWN_OP, "frobnicate", nullptr, "Unknown operation \"frobnicate\"\n"},
      {TBS_MSG_USAGE, nullptr, nullptr,
       "Run the program under the name of one of its operations, followed by that operation's "
       "arguments\n"},
      {TBS_MSG_BAD_ARG, "-2", "create_version",
       "Invalid argument \"-2\" for operation \"create_version\"\n"},
      {TBS_MSG_TMPFILE, "No space left on device", nullptr,
       "Unable to create a temporary file: No space left on device\n"},
      {TBS_MSG_INCONSISTENT, nullptr, nullptr, "Unable to continue: the data is inconsistent\n"},
      {TBS_MSG_CONFLICT, "-las[t]", "-r[ecurse]",
       "Options \"-las[t]\" and \"-r[ecurse]\" cannot be used together.\n"},
  };
  std::string printed;
  imsg_set_sink([](int, const char* t, void* c) { *static_cast<std::string*>(c) += t; }, &printed);
  for (const Case& c : cases) {
    printed.clear();
    EXPECT_EQ(imsg_print_shared(IMSG_FOLLOWUP, "ddiff", cat, c.index, c.a, c.b), 0) << c.index;
    EXPECT_EQ(printed, c.expect) << c.index;
  }
  imsg_set_sink(nullptr, nullptr);
  // Indexes between the named ones still load.
  char buf[128];
  imsg_sprintf(buf, sizeof buf, cat, TBS_MSG_INCONSISTENT - 1);
  EXPECT_STREQ(buf, "(unused basic-services message)\n");
}

}  // namespace

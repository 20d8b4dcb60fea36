// tvdb dump and tvdb load: a repository built through tvdb call is dumped,
// loaded into a new database and dumped again with the same pass files;
// a damaged dump fails the load with its message and leaves no database.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

class TvdbDump : public ::testing::Test {
 protected:
  fs::path tmp;
  std::string bin, env;
  void SetUp() override {
    std::string t = (std::filesystem::temp_directory_path() / "tvdb_dump_XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(t.data()));
    tmp = t;
    const char* b = getenv("TOLVANE_BIN");
    bin = b && *b ? b : TOLVANE_BIN;
    fs::create_directories(tmp / "home" / "lib");
    for (const char* f : {"vob_db_80.dbd", "vob_db_54.dbd"}) fs::copy_file(bin + "/../lib/" + f, tmp / "home" / "lib" / f);
    env = "TOLVANE_HOME=" + (tmp / "home").string() + " ";
  }
  void TearDown() override { fs::remove_all(tmp); }
  int Sh(const std::string& args, std::string* out = nullptr, std::string* err = nullptr) {
    std::string cmd = env + args + " >" + (tmp / "out").string() + " 2>" + (tmp / "err").string();
    int st = std::system(cmd.c_str());
    if (out) *out = slurp(tmp / "out");
    if (err) *err = slurp(tmp / "err");
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
};

TEST_F(TvdbDump, DumpLoadDumpRoundTrip) {
  std::ofstream(tmp / "calls") << "create 80\nopen_no_trans\nstart 2 1\n"
                                  "rep = obj_create 24 here\nset_wk 21 $rep\n"
                                  "etype = obj_create 13 file\nbtype = obj_create 14 main\n"
                                  "elem = obj_create 5 a.c $etype\nbra = obj_create 11 - $btype\n"
                                  "v0 = obj_create 8 -\nv1 = obj_create 8 -\n"
                                  "sprout_main $elem $bra\nadd_ver $bra $v0 100\nadd_ver $bra $v1 200\nend\nclose\n";
  std::string out, err;
  fs::create_directories(tmp / "a");
  ASSERT_EQ(0, Sh(bin + "/tvdb call " + (tmp / "a").string() + " <" + (tmp / "calls").string(), &out, &err))
      << out << err;
  ASSERT_EQ(0, Sh(bin + "/tvdb dump " + (tmp / "a").string() + " " + (tmp / "d1").string(), &out, &err)) << err;
  EXPECT_NE(std::string::npos, out.find("0 events dumped.\n")) << out;
  ASSERT_EQ(0, Sh(bin + "/tvdb load " + (tmp / "d1").string() + " " + (tmp / "b").string() + " 80", &out, &err)) << err;
  EXPECT_NE(std::string::npos, out.find("0 events loaded.\n")) << out;
  ASSERT_EQ(0, Sh(bin + "/tvdb dump " + (tmp / "b").string() + " " + (tmp / "d2").string(), &out, &err)) << err;
  auto norm = [](const std::string& s) {
    return std::regex_replace(std::regex_replace(s, std::regex(R"(\[ 4 [0-9a-f]+ )"), "[ 4 _ "),
                              std::regex(R"(\[ f [0-9a-f]+ )"), "[ f _ ");
  };
  for (const char* f : {"pass1_dump_file", "pass2_dump_file", "string_dump_file"})
    EXPECT_EQ(norm(slurp(tmp / "d1" / f)), norm(slurp(tmp / "d2" / f))) << f;
  EXPECT_NE(std::string::npos, slurp(tmp / "d1" / "pass1_dump_file").find("[ 6 "));
}

TEST_F(TvdbDump, DamagedDumpLeavesNoDatabase) {
  fs::create_directories(tmp / "bad");
  std::ofstream(tmp / "bad" / "pass1_dump_file") << "[ 1 23 50 ]\n[ f 1 0 ]\n";   // no end record
  std::ofstream(tmp / "bad" / "pass2_dump_file") << "[ 2 ]\n";
  std::ofstream(tmp / "bad" / "string_dump_file") << std::string(1, '\0');
  std::string out, err;
  EXPECT_EQ(1, Sh(bin + "/tvdb load " + (tmp / "bad").string() + " " + (tmp / "b").string() + " 80", &out, &err));
  EXPECT_NE(std::string::npos, err.find("Unexpected end-of-file in \"pass1_dump_file\"")) << err;
  EXPECT_FALSE(fs::exists(tmp / "b"));
  EXPECT_EQ(2, Sh(bin + "/tvdb load " + (tmp / "bad").string() + " " + (tmp / "b").string() + " x"));
}

}  // namespace

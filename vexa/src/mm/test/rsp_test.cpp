// Automatic response files through the program: the threshold, the
// environment mode, definitions from the makefile, the LIB layout and a
// kept redirection.
#include <sys/stat.h>

#include <filesystem>

#include "am_test_util.h"

namespace {

using tv_testing::contains;
using tv_testing::read_file;
using tv_testing::write_file;

class AltmakeResponse : public ::testing::Test {
 protected:
  tv_testing::TempDir dir{"am-rsp"};
  void SetUp() override {
    // A tool that shows its arguments and, for "@file", the file and its mode.
    tool("cl");
    tool("lib");
    tool("mytool");
  }
  void tool(const std::string& name) {
    write_file(dir / name,
               "#!/bin/sh\n"
               "echo \"" +
                   name +
                   " $*\"\n"
                   "[ -n \"$MYARGS\" ] && echo \"env $MYARGS\"\n"
                   "case \"$1\" in @*) f=\"${1#@}\"; stat -c %a \"$f\"; cat \"$f\";; esac\n"
                   "exit 0\n");
    chmod((dir / name).c_str(), 0755);
  }
  tv_testing::RunResult go(const std::string& makefile) {
    write_file(dir / "t.mk", makefile);
    return am_test::run(dir.str(), {"-L", "-f", "t.mk"});
  }
  static std::string words(int n) {
    std::string r;
    for (int i = 0; i < n; i++)
      r += (i ? " " : "") + std::string("file") + std::to_string(i) + ".c";
    return r;
  }
};

TEST_F(AltmakeResponse, ThresholdDecidesAndTheFileGoesAfter) {
  auto r = go("all :\n\t@cl -c a.c\n");
  EXPECT_EQ(r.out, "cl -c a.c\n") << r.err;
  // 120 words are over 1024 characters: the tool gets "@file", a private
  // file with the words wrapped at 76 columns, removed after the run.
  r = go("all :\n\t@cl " + words(120) + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  std::string prefix = "cl @" + dir.str() + "/make00000.rsp\n600\nfile0.c file1.c ";
  EXPECT_EQ(r.out.substr(0, prefix.size()), prefix) << r.out;
  size_t nl = r.out.find('\n', prefix.size());
  EXPECT_LE(nl - r.out.rfind('\n', prefix.size() - 1) - 1, 76u);
  EXPECT_FALSE(std::filesystem::exists(dir / "make00000.rsp"));
  // STD emptied: no tool uses it any more.
  r = go(".RESPONSE.STD :\nall :\n\t@cl " + words(120) + "\n");
  EXPECT_EQ(r.out, "cl " + words(120) + "\n");
}

TEST_F(AltmakeResponse, EnvironmentModeAndMakefileDefinitions) {
  auto r =
      go(".RESPONSE.MINE : env=myargs pre=-fromenv in=10 mytool\nall :\n\t@mytool one two three\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "mytool -fromenv\nenv one two three\n");
  // out=0 keeps every word of a group on one line; sep starts new lines.
  r = go(".RESPONSE.MINE : pre=@ in=0 out=0 sep=, mytool\nall :\n\t@mytool " + words(30) +
         ",x y\n");
  EXPECT_TRUE(contains(r.out, "\n" + words(30) + " \nx y \n")) << r.out;
}

TEST_F(AltmakeResponse, LibAlwaysUsesOneUnlessGivenAndKeepsRedirection) {
  // LIB names no tool of its own, and STD (looked up first) names lib.
  const std::string defs = ".RESPONSE.STD :\n.RESPONSE.LIB : lib\n";
  auto r = go(defs + "all :\n\t@+./lib /nologo my.lib +a.obj b.obj -c.obj, list.txt > out.txt\n");
  EXPECT_EQ(r.status, 0) << r.err;
  std::string out = read_file(dir / "out.txt");
  EXPECT_TRUE(contains(out, "lib @" + dir.str() + "/make00000.rsp\n")) << out;
  EXPECT_TRUE(contains(out, "/nologo my.lib &\n+ a.obj + b.obj - c.obj \nlist.txt\n")) << out;
  r = go(defs + "all :\n\t@lib @given.rsp\n");
  EXPECT_TRUE(contains(r.out, "lib @given.rsp\n")) << r.out;
}

// Batch writing: the short command goes to the batch as a line instead of
// running, and its response file stays until the exit removes it.
TEST_F(AltmakeResponse, BatchWritingKeepsTheFileUntilTheExit) {
  am_test::fresh();
  am_g->start_dir = dir.str();
  rsp_define("MINE", "pre=@ suf=.rsp in=10 mytool");
  FILE* batch = tmpfile();
  ASSERT_NE(batch, nullptr);
  EXPECT_EQ(am_run_command("mytool one two three four", false, batch), 0);
  EXPECT_EQ(am_run_command("echo short", false, batch), 0);
  rewind(batch);
  char buf[4096];
  size_t n = fread(buf, 1, sizeof buf, batch);
  fclose(batch);
  std::string rsp = dir.str() + "/make00000.rsp";
  EXPECT_EQ(std::string(buf, n), "mytool @" + rsp + "\necho short\n");
  EXPECT_TRUE(contains(read_file(rsp), "one two three four")) << read_file(rsp);
  am_remove_temporaries(0);
  EXPECT_FALSE(std::filesystem::exists(rsp));
  EXPECT_FALSE(std::filesystem::exists(dir / "make000000.lck"));
}

}  // namespace

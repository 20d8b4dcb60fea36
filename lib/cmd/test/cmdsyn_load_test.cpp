// The command libraries are loaded by the first command that runs one of
// their entry points, from libcmdsyn's own folder: what runs nothing of
// theirs starts without them, and a missing library is a clear failure of
// the command, not of the program's start.
#include "testing/support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string built_libcmdsyn() {
  return tv_testing::bin_dir() + "/../lib/libcmdsyn.so";
}

tv_testing::RunResult probe(const std::string& lib, const std::string& line) {
  return tv_testing::run({tv_testing::test_bin_dir() + "/cmdsyn_load_probe", lib, line}, "",
                         {"TOLVANE_EDITION=full"});
}

TEST(CmdsynLoad, LinesThatRunNoCommandLoadNeitherLibrary) {
  struct Case {
    const char* line;
    int status;
  } cases[] = {
      {"help", 0},
      {"frob", 1001},
      {"checkout -help", 0},
      {"# a comment", 0},
  };
  for (const Case& c : cases) {
    tv_testing::RunResult r = probe(built_libcmdsyn(), c.line);
    ASSERT_EQ(r.status, 0) << c.line << ": " << r.err;
    EXPECT_TRUE(tv_testing::contains(r.out, "loaded before: cmd=0 sumcmd=0")) << c.line << r.out;
    EXPECT_TRUE(
        tv_testing::contains(r.out, "status=" + std::to_string(c.status) + " cmd=0 sumcmd=0"))
        << c.line << ": " << r.out << r.err;
  }
}

TEST(CmdsynLoad, FirstCommandLoadsBothLibraries) {
  tv_testing::TempDir dir("cmdsyn-load");
  tv_testing::RunResult r =
      tv_testing::run({tv_testing::test_bin_dir() + "/cmdsyn_load_probe", built_libcmdsyn(), "pwd"},
                      "", {"TOLVANE_EDITION=full"}, std::chrono::seconds(60), dir.str());
  ASSERT_EQ(r.status, 0) << r.err;
  // The method commands' library comes with libcmd, which reaches them
  // through the table it fills.
  EXPECT_TRUE(tv_testing::contains(r.out, "status=0 cmd=1 sumcmd=1")) << r.out << r.err;
  EXPECT_TRUE(tv_testing::contains(r.out, fs::canonical(dir.path()).string() + "\n")) << r.out;
}

TEST(CmdsynLoad, MissingCommandLibraryFailsTheCommandOnly) {
  // libcmdsyn alone in a folder: its own needs come from its run path, the
  // command libraries are looked for beside it.
  tv_testing::TempDir dir("cmdsyn-alone");
  const fs::path lib = dir / "libcmdsyn.so";
  fs::copy_file(built_libcmdsyn(), lib);
  tv_testing::RunResult help = probe(lib.string(), "help");
  ASSERT_EQ(help.status, 0) << help.err;
  EXPECT_TRUE(tv_testing::contains(help.out, "status=0 cmd=0")) << help.out << help.err;

  tv_testing::RunResult r = probe(lib.string(), "pwd");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(tv_testing::contains(r.out, "status=1001 cmd=0 sumcmd=0")) << r.out << r.err;
  EXPECT_TRUE(tv_testing::contains(r.err, "Unable to load the command library " +
                                              (fs::canonical(dir.path()) / "libcmd.so").string()))
      << r.err;
}

// The shipped tool links the dispatcher alone; the loader's list of what
// it would load at start holds none of the command libraries' tree.
TEST(CmdsynLoad, ShippedToolStartsWithTheDispatcherOnly) {
  tv_testing::RunResult r =
      tv_testing::run({tv_testing::bin_dir() + "/tolvtool"}, "", {"LD_TRACE_LOADED_OBJECTS=1"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(tv_testing::contains(r.out, "libcmdsyn.so")) << r.out;
  for (const char* lib : {"libcmd.so", "libsumcmd.so", "libsum.so", "libvob.so", "libcmi.so"})
    EXPECT_FALSE(tv_testing::contains(r.out, lib)) << lib << " in\n" << r.out;
}

}  // namespace

// The shell driver: the installation answer, a map file's entry, the stored
// credentials without their passwords, and the trace lines of NIMBO_TRACE.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "testing/ostrova_fake.h"
#include "testing/support.h"
#include "winreg/winreg.h"

namespace {

using tv_testing::contains;

class NimboAdToolTest : public ::testing::Test {
 protected:
  tv_testing::RunResult nimboad(const std::vector<std::string>& args,
                                const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv = {tv_testing::bin_dir() + "/nimboad"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> e = {"TOLVANE_HOME=" + home_.str(), "HOME=" + user_.str(),
                                  "XDG_CONFIG_HOME=" + user_.str()};
    e.insert(e.end(), env.begin(), env.end());
    return tv_testing::run(argv, "", e);
  }
  tv_testing::TempHome home_;
  tv_testing::TempDir user_{"nimboad_tool"};
  tv_testing::ScopedEnv xdg_{"XDG_CONFIG_HOME", user_.str()};
};

TEST_F(NimboAdToolTest, InstalledAnswersFromTheClassesRegistration) {
  tv_testing::RunResult r = nimboad({"installed"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "nimboad: Error: Ostrova is not installed.\n");
  CoInitialize(nullptr);
  ostrova_fake::install();
  CoUninitialize();
  r = nimboad({"installed"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Ostrova is installed.\n");
  EXPECT_EQ(nimboad({"bogus"}).status, 64);
}

TEST_F(NimboAdToolTest, TraceLinesAreIndentedByDepth) {
  tv_testing::RunResult r = nimboad({"installed"}, {"NIMBO_TRACE=fg"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(contains(r.err, " -       >> CNimbo_AdSession::IsOstrovaInstalled\n")) << r.err;
  EXPECT_TRUE(contains(r.err, " -           IsOstrovaInstalled(First time): silent=0, ret val=0\n"))
      << r.err;
  EXPECT_TRUE(contains(r.err, " -       << CNimbo_AdSession::IsOstrovaInstalled\n")) << r.err;
  // F is no switch.
  r = nimboad({"installed"}, {"NIMBO_TRACE=F"});
  EXPECT_FALSE(contains(r.err, ">>")) << r.err;
}

// A bare trace file name goes to the product's log folder, private to the
// user, its lines prefixed by the process id; a link there is not followed.
TEST_F(NimboAdToolTest, TheTraceFileIsPrivateAndNeverALink) {
  tv_testing::RunResult r = nimboad({"installed"}, {"NIMBO_TRACE=d", "NIMBO_TRACEFILE=trace.log"});
  const std::filesystem::path file = home_.path() / "log" / "trace.log";
  const std::string text = tv_testing::read_file(file);
  EXPECT_TRUE(contains(text, ":  -   NIMBO_AD.DLL Initializing\n")) << text;
  EXPECT_TRUE(contains(text, ":  -   NIMBO_AD.DLL Terminating\n")) << text;
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::remove(file);
  const std::filesystem::path target = home_.path() / "elsewhere";
  tv_testing::write_file(target, "kept\n");
  std::filesystem::create_symlink(target, file);
  r = nimboad({"installed"}, {"NIMBO_TRACE=d", "NIMBO_TRACEFILE=trace.log"});
  EXPECT_EQ(tv_testing::read_file(target), "kept\n");
}

TEST_F(NimboAdToolTest, MapfileShowsTheEntryOrTheReason) {
  const std::string map = (home_.path() / "map.conf").string();
  tv_testing::write_file(map,
                         "version=v1\nUDB=SAMPL,DBSet=conn1,OSLC-URI=https://h/o,OV-TEAM-URI=t\n");
  tv_testing::RunResult r = nimboad({"mapfile", map, "SAMPL"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "UDB=SAMPL\nDBSet=conn1\nOSLC-URI=https://h/o\nOV-TEAM-URI=t\n");
  r = nimboad({"mapfile", map, "NONE"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(contains(r.err, "does not contain an entry for OV User DB \"NONE\"")) << r.err;
}

TEST_F(NimboAdToolTest, CredsListNamesNoPassword) {
  const std::string key = "SOFTWARE\\Quintor Software\\Tolvane\\WKFOV_Integration\\SAMPL";
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &k, nullptr),
            ERROR_SUCCESS);
  for (const auto& [name, value] : {std::pair<const char*, const char*>{"Connection", "conn1"},
                                    {"UserName", "u"},
                                    {"Password", "sealedtext"}})
    RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const uint8_t*>(value),
                   static_cast<DWORD>(std::strlen(value) + 1));
  RegCloseKey(k);
  tv_testing::RunResult r = nimboad({"creds", "list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "SAMPL\tconnection conn1\tuser u\n");
  EXPECT_FALSE(contains(r.out + r.err, "sealedtext"));
}

}  // namespace

// nimbotool's WorkOn on the tracking product's fake and the core's script:
// the logon by the user's registered connection, the record by its
// display name, the view from NIMBO_DEBUG_VIEW or from the view-selection
// program (its answer in a private folder that goes with it), and the
// start of work in that view.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "com/tvcom.h"
#include "ks/imsg.h"
#include "ks/stg.h"
#include "nimboad/nimbo_ad.h"
#include "nimbocore/nimbo_fake.h"
#include "nimbotool.h"
#include "testing/ostrova_fake.h"
#include "testing/support.h"

namespace {

namespace fs = std::filesystem;
namespace of = ostrova_fake;
using tv_testing::ScopedEnv;

std::string g_err;
void keep(int kind, const char* text, void*) {
  if (kind != IMSG_OUTPUT) g_err += text;
}

class NimbotoolWorkOn : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    of::reset();
    of::World& w = of::world();
    w.connections["conn1"] = {"SAMPL"};
    of::Database& d = w.databases["SAMPL"];
    d.users["u"] = "pw";
    d.types["defect"].fields = {"id", "headline"};
    of::Record r;
    r.type = "defect";
    r.dbid = 33554433;
    r.fields = {{"id", "SAMPL00000001"}, {"headline", "first"}};
    d.records.push_back(r);
    of::install();
    {
      CNimbo_AdImsgHandler quiet;
      ASSERT_EQ(CNimbo_OVCredential("", "u", "pw", "SAMPL", "conn1", "", "", "", "").commit(), 0);
    }
    nimbo_fake_reset();
    nimbo_fake_set_status("GetOVActivityTVDataBeforeStartWork", 0);
    nimbo_fake_set_status("StartWork", 0);
    g_err.clear();
    imsg_set_sink(keep, nullptr);
  }
  void TearDown() override {
    imsg_set_sink(nullptr, nullptr);
    of::reset();
    CoUninitialize();
  }

  int work_on(const char* id = "SAMPL00000001") {
    std::string line = std::string("WorkOn -dbset x -db SAMPL -entitydef defect -entityid ") + id;
    stg_area_t area = stg_create_area(4096);
    int st = nimbotool_cmdsyn_exec(line.data(), area);
    stg_delete_area(&area);
    return st;
  }

  tv_testing::TempHome home_;
  tv_testing::TempDir user_{"nimbotool_user"};
  ScopedEnv xdg_{"XDG_CONFIG_HOME", user_.str()};
  ScopedEnv home_env_{"HOME", user_.str()};
  tv_testing::TempDir tmp_{"nimbotool_tmp"};
  ScopedEnv tmpdir_{"TMPDIR", tmp_.str()};
  ScopedEnv debug_{"NIMBO_DEBUG_VIEW", std::nullopt};
  ScopedEnv select_{"NIMBO_TEST_SELECTVIEW", tv_testing::test_bin_dir()};
  ScopedEnv stub_view_{"TOLVANE_STUB_VIEW", std::nullopt};
  tv_testing::TempDir logs_{"nimbotool_logs"};
  ScopedEnv stub_log_{"TOLVANE_STUB_LOG", (logs_.path() / "stub.log").string()};
};

TEST_F(NimbotoolWorkOn, TheDebugViewDrivesStartWork) {
  ScopedEnv debug{"NIMBO_DEBUG_VIEW", "v"};
  EXPECT_EQ(work_on(), 0) << g_err;
  ASSERT_FALSE(nimbo_fake_calls().empty());
  EXPECT_EQ(nimbo_fake_calls().back(), "StartWork|SAMPL|defect|SAMPL00000001|v");
  EXPECT_EQ(g_err, "");
}

TEST_F(NimbotoolWorkOn, AnEmptyDebugViewFailsQuietly) {
  ScopedEnv debug{"NIMBO_DEBUG_VIEW", ""};
  EXPECT_EQ(work_on(), 1001);
  EXPECT_EQ(g_err, "");
  for (const std::string& call : nimbo_fake_calls()) EXPECT_NE(call.rfind("StartWork", 0), 0u);
}

TEST_F(NimbotoolWorkOn, TheChosenViewComesThroughAPrivateFolder) {
  ScopedEnv view{"TOLVANE_STUB_VIEW", "chosen_view"};
  const fs::path log = logs_.path() / "stub.log";
  EXPECT_EQ(work_on(), 0) << g_err;
  EXPECT_EQ(nimbo_fake_calls().back(), "StartWork|SAMPL|defect|SAMPL00000001|chosen_view");
  // -out names a file in a folder of its own, 0700, gone afterwards.
  const std::string record = tv_testing::read_file(log);
  const std::string program = tv_testing::test_bin_dir() + "/tvsumovint_select_view";
  ASSERT_EQ(record.rfind(program + std::string("\0-out\0", 6), 0), 0u) << record;
  const size_t at = program.size() + 6;
  const std::string out = record.substr(at, record.find('\0', at) - at);
  EXPECT_EQ(record.substr(at + out.size()), std::string("\0-ov\0SAMPL\0\n", 12));
  EXPECT_EQ(fs::path(out).parent_path().parent_path(), tmp_.path());
  EXPECT_FALSE(fs::exists(fs::path(out).parent_path()));
}

TEST_F(NimbotoolWorkOn, NoChoiceOrAFailingProgramIsReported) {
  EXPECT_EQ(work_on(), 1001);
  EXPECT_EQ(g_err, "Unable to work on record, no view was selected.\n");
  g_err.clear();
  ScopedEnv status{"TOLVANE_STUB_STATUS", "2"};
  ScopedEnv view{"TOLVANE_STUB_VIEW", "v2"};
  EXPECT_EQ(work_on(), 0) << g_err;
  EXPECT_TRUE(tv_testing::contains(g_err, "Unable to run, or error encountered when running " +
                                              tv_testing::test_bin_dir() +
                                              "/tvsumovint_select_view (status=2).\n"))
      << g_err;
  EXPECT_EQ(nimbo_fake_calls().back(), "StartWork|SAMPL|defect|SAMPL00000001|v2");
}

TEST_F(NimbotoolWorkOn, AnUnknownRecordStopsBeforeTheCore) {
  ScopedEnv debug{"NIMBO_DEBUG_VIEW", "v"};
  EXPECT_NE(work_on("SAMPL99"), 0);
  for (const std::string& call : nimbo_fake_calls()) EXPECT_NE(call.rfind("StartWork", 0), 0u);
}

}  // namespace

namespace {

TEST(NimbotoolAnswer, TheFirstWordOfTheFileIsTheTag) {
  const std::string cut(1500, 'v');
  const struct {
    std::string text, tag;
  } cases[] = {{"v1\n", "v1"}, {"  \t\n tag  other\r\n", "tag"}, {"", ""},
               {" \n\n", ""},  {std::string("a\0b", 3), "a"},    {cut, std::string(1023, 'v')}};
  for (const auto& c : cases)
    EXPECT_EQ(nimbotool_view_tag_from_answer(c.text.data(), c.text.size()), c.tag) << c.text;
}

}  // namespace

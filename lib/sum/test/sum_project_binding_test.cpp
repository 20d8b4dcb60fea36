// A project's binding to the tracking product on the method fixture's
// real project repository, both storage schemes, against the local
// tracker of the product home and the scripted core: binding and
// unbinding, suspension and resumption with their refusals, the
// consistency reports, policies, the submit setting and record types.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "nimbocore/nimbo_fake.h"
#include "nimbocore/nimbo_local.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_ov_entity.h"
#include "sum/sum_stream.h"
#include "sum_capture.h"
#include "testing/method_fixture.h"
#include "testing/support.h"

namespace {

using tv_testing::MethodFixture;
using tv_testing::MethodScheme;

class SumBinding : public tv_testing::WithLockManager<::testing::TestWithParam<MethodScheme>> {
 protected:
  tv_testing::TempHome home;
  MethodFixture f;
  SUM_Vob pvob;

  void SetUp() override {
    ASSERT_TRUE(lockmgr && lockmgr->started());
    { SUM_CacheControl flush; }
    nimbo_fake_reset();
    home.install_templates();
    std::string why;
    ASSERT_EQ(0, MethodFixture::make((home / "var").string(), "b", GetParam(), &f, &why)) << why;
    pvob = SUM_Vob(f.pvob);
  }
  void TearDown() override {
    nimbo_fake_reset();
    vob_ob_close_all();
  }
  SUM_Project project() { return SUM_Project(pvob, f.project); }
  // A user database of the local tracker with its records.
  void local_db(const std::string& name, const std::string& records) {
    std::filesystem::path dir = home / "var" / "ostrova" / name;
    std::filesystem::create_directories(dir);
    tv_testing::write_file(dir / "records", records);
  }
  SUM_OVEntityID record(const char* display = "proj") {
    return SUM_OVEntityID("SAMPL", "Defect", display);
  }
  std::string pvar(const char* name) {
    SUM_String v;
    EXPECT_EQ(0, project().pvar(name, v));
    return static_cast<const char*>(v);
  }
  SUM_Project::SUM_OVEnableStatus status() {
    SUM_Project::SUM_OVEnableStatus s = SUM_Project::OV_NOT_ENABLED;
    EXPECT_EQ(0, project().get_ov_status(s));
    return s;
  }
};

TEST_P(SumBinding, EnableStoresTheRecordAndReadsItsRecordTypes) {
  local_db("SAMPL", "# records\nDefect|D1|one\nTask|T1|two\nDefect|D2|three\n");
  EXPECT_EQ(SUM_Project::OV_NOT_ENABLED, status());
  SUM_Project p = project();
  // The title is compared without regard to case.
  ASSERT_EQ(0, p.set_ov_enabled(record("PROJ"), 1));
  EXPECT_EQ(SUM_Project::OV_ENABLED, status());
  EXPECT_EQ("Defect", pvar("NIMBO_PROJ_ENTITYDEF_NAME"));
  EXPECT_EQ("SAMPL", pvar("NIMBO_VOB_USER_DATABASE_NAME"));
  EXPECT_EQ("True", pvar("NIMBO_ALLOW_SUBMIT_FROM_TOLVANE"));
  EXPECT_EQ("Defect|Task|", pvar("NIMBO_ENTDEF_NAME_LIST"));
  int enabled = 0;
  EXPECT_EQ(0, p.is_ov_enabled(enabled, 1));
  EXPECT_EQ(1, enabled);
  SUM_OVEntityID bound;
  ASSERT_EQ(0, p.bound_ov_entity_id(bound, 1));
  EXPECT_EQ(1, bound == SUM_OVEntityID("SAMPL", "Defect", "proj"));
  SUM_String db, conn;
  EXPECT_EQ(0, p.get_db_and_connection(db, conn));
  EXPECT_STREQ("local:SAMPL", conn);
  // A second binding is an inconsistency.
  PrintCapture cap;
  EXPECT_EQ(1001, p.set_ov_enabled(record(), 1));
  EXPECT_EQ(
      "Could not perform requested operation: a WKF/Ostrova data\ninconsistency may exist:\n"
      "   Project \"proj\" cannot be set Ostrova-enabled, it already is.\n"
      "Please repair this inconsistency.\n",
      cap.all(IMSG_ERROR));
}

TEST_P(SumBinding, RefusalsOfEnableAndAFailedRefreshIsOnlyAWarning) {
  SUM_Project p = project();
  {
    PrintCapture cap;
    EXPECT_EQ(1001, p.set_ov_enabled(record("other"), 1));
    EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR)
                                     .find("   Title of project \"proj\" is set incorrectly:\n"
                                           "   Expected: \"other\", saw: \"proj\".\n"))
        << cap.all(IMSG_ERROR);
    EXPECT_EQ(SUM_Project::OV_NOT_ENABLED, status());
  }
  // No such user database in the local tracker: bound all the same.
  PrintCapture cap;
  ASSERT_EQ(0, p.set_ov_enabled(record(), 1));
  EXPECT_NE(std::string::npos, cap.all(IMSG_WARNING)
                                   .find("Unable to set the \"Allowed Record "
                                         "Types\""))
      << cap.all(IMSG_WARNING);
  EXPECT_EQ(SUM_Project::OV_ENABLED, status());
}

TEST_P(SumBinding, SuspendResumeAndTheirRefusals) {
  SUM_Project p = project();
  struct Step {
    int (*call)(SUM_Project&);
    int status;
    int kind;
    const char* text;
  };
  auto suspend = [](SUM_Project& q) { return q.set_ov_suspended(); };
  auto resume = [](SUM_Project& q) { return q.unset_ov_suspended(); };
  const Step not_bound[] = {
      {suspend, 1001, IMSG_WARNING,
       "Cannot suspend the Ostrova integration for project, \"proj\".  It is not a "
       "Ostrova-enabled project. \n"},
      {resume, 1001, IMSG_WARNING,
       "Cannot resume the Ostrova integration for project, \"proj\".  It is not a Ostrova-enabled "
       "project. \n"},
  };
  for (const auto& s : not_bound) {
    PrintCapture cap;
    EXPECT_EQ(s.status, s.call(p));
    EXPECT_EQ(s.text, cap.all(s.kind));
  }
  ASSERT_EQ(0, p.set_ov_enabled(record(), 1));
  const Step bound[] = {
      {resume, 1001, IMSG_WARNING,
       "Cannot resume the Ostrova integration for project, \"proj\".  The integration is not "
       "suspended. \n"},
      {suspend, 0, IMSG_OUTPUT,
       "Successfully suspended the Ostrova integration for project, "
       "\"proj\".\n"},
      {suspend, 1001, IMSG_WARNING,
       "Cannot suspend the Ostrova integration for project, \"proj\".  The integration is already "
       "suspended. \n"},
  };
  for (const auto& s : bound) {
    PrintCapture cap;
    EXPECT_EQ(s.status, s.call(p));
    EXPECT_EQ(s.text, cap.all(s.kind));
  }
  EXPECT_EQ(SUM_Project::OV_SUSPENDED, status());
  EXPECT_EQ("EnabledButSuspended", pvar("NIMBO_PROJ_ENABLED_SUSPENDED"));
  int enabled = 1;
  EXPECT_EQ(0, p.is_ov_enabled(enabled, 0));
  EXPECT_EQ(0, enabled);
  {
    PrintCapture cap;
    EXPECT_EQ(1001, p.clear_ov_enabled(1));
    EXPECT_EQ("Cannot do this operation when the project's Ostrova integration is suspended. \n",
              cap.all(IMSG_ERROR));
  }
  PrintCapture cap;
  EXPECT_EQ(0, p.unset_ov_suspended());
  EXPECT_EQ("Successfully resumed the Ostrova integration for project, \"proj\".\n",
            cap.all(IMSG_OUTPUT));
  EXPECT_EQ(SUM_Project::OV_ENABLED, status());
}

TEST_P(SumBinding, DisableNeedsTheProductAndClearsEverything) {
  SUM_Project p = project();
  ASSERT_EQ(0, p.set_ov_enabled(record(), 1));
  // Without a tracking product nothing is changed.
  EXPECT_EQ(1, p.clear_ov_enabled(1));
  EXPECT_EQ(SUM_Project::OV_ENABLED, status());
  local_db("SAMPL", "");
  nimbo_fake_reset();
  ASSERT_EQ(0, p.clear_ov_enabled(1));
  EXPECT_EQ(SUM_Project::OV_NOT_ENABLED, status());
  for (const char* v : {"NIMBO_PROJ_ENTITYDEF_NAME", "NIMBO_VOB_USER_DATABASE_NAME",
                        "NIMBO_ALLOW_SUBMIT_FROM_TOLVANE", "NIMBO_ENTDEF_NAME_LIST",
                        "NIMBO_ENTDEF_NAME_LIST_CACHE"})
    EXPECT_EQ("", pvar(v)) << v;
  bool asked = false;
  for (const auto& c : nimbo_fake_calls())
    asked = asked || c.rfind("AnySUMProjectsOVEnabled", 0) == 0;
  EXPECT_TRUE(asked);
  PrintCapture cap;
  EXPECT_EQ(1001, p.clear_ov_enabled(1));
  EXPECT_NE(std::string::npos,
            cap.all(IMSG_ERROR).find("cannot be set Ostrova-disabled, it already is.\n"));
}

TEST_P(SumBinding, ConsistencyReportOfABindingWithoutUserDatabase) {
  SUM_Project p = project();
  ASSERT_EQ(0, p.set_pvar("NIMBO_PROJ_ENTITYDEF_NAME", "Defect", 0, ""));
  int enabled = 0;
  EXPECT_EQ(0, p.is_ov_enabled(enabled, 0));
  EXPECT_EQ(1, enabled);
  PrintCapture cap;
  EXPECT_EQ(1001, p.is_ov_enabled(enabled, 1));
  EXPECT_EQ(
      "Could not perform requested operation: a WKF/Ostrova data\ninconsistency may exist:\n"
      "   Project \"proj\" is Ostrova-enabled, but cannot find its user database information.\n"
      "Please repair this inconsistency.\n",
      cap.all(IMSG_ERROR));
  SUM_OVEntityID id;
  EXPECT_EQ(1001, p.bound_ov_entity_id(id, 1));
  SUM_Project q = project();
  ASSERT_EQ(0, q.set_pvar("NIMBO_PROJ_ENTITYDEF_NAME", "", 0, ""));
  PrintCapture cap2;
  EXPECT_EQ(1001, q.bound_ov_entity_id(id, 1));
  EXPECT_EQ("   Project \"proj\" should be Ostrova-enabled, but is not.\n", cap2.all(IMSG_ERROR));
}

TEST_P(SumBinding, PoliciesSubmitSettingAndRecordTypes) {
  SUM_Project p = project();
  int on = 7;
  {
    PrintCapture cap;
    EXPECT_EQ(1001, p.ovpolicy(static_cast<SUM_Project::SUM_OVPolicyId>(1), on));
    EXPECT_EQ(0, on);
    EXPECT_EQ("Invalid Ostrova Policy ID \"1\" for project \"proj\".\n", cap.all(IMSG_ERROR));
  }
  nimbo_fake_set_policy("ChkMstrBeforeDeliver", 1);
  EXPECT_EQ(0, p.ovpolicy(SUM_Project::OV_CHK_MSTR_BEFORE_DELIVER, on));
  EXPECT_EQ(1, on);
  EXPECT_EQ(0, p.ovpolicy(SUM_Project::OV_ACTION_AFTER_CHACT, on));
  EXPECT_EQ(0, on);
  nimbo_fake_set_status("DoOVTransAfterDeliver_IsPolicyEnabled", 5);
  {
    PrintCapture cap;
    EXPECT_EQ(5, p.ovpolicy(SUM_Project::OV_TRANS_AFTER_DELIVER, on));
    EXPECT_EQ("Unable to determine the value of Ostrova policies for project \"proj\".\n",
              cap.all(IMSG_ERROR));
  }
  // Not bound: the caller's answer stays.
  int allowed = 9;
  EXPECT_EQ(0, p.get_allow_submit_ov_record(allowed));
  EXPECT_EQ(9, allowed);
  ASSERT_EQ(0, p.set_ov_enabled(record(), 1));
  ASSERT_EQ(0, p.set_pvar("NIMBO_ALLOW_SUBMIT_FROM_TOLVANE", "", 0, ""));
  EXPECT_EQ(0, p.get_allow_submit_ov_record(allowed));
  EXPECT_EQ(1, allowed);
  EXPECT_EQ(0, p.set_allow_submit_ov_record(0));
  EXPECT_EQ("False", pvar("NIMBO_ALLOW_SUBMIT_FROM_TOLVANE"));
  EXPECT_EQ(0, p.get_allow_submit_ov_record(allowed));
  EXPECT_EQ(0, allowed);

  SUM_OVEntityDefNameList names;
  names.append("A");
  names.append("B");
  int changed = 0;
  EXPECT_EQ(0, p.set_cached_ov_entitydef_names(names, changed));
  EXPECT_EQ(1, changed);
  EXPECT_EQ("A|B|", pvar("NIMBO_ENTDEF_NAME_LIST"));
  EXPECT_EQ(0, p.set_cached_ov_entitydef_names(names, changed));
  EXPECT_EQ(0, changed);
  SUM_OVEntityDefNameList back;
  ASSERT_EQ(0, p.get_cached_ov_entitydef_names(back));
  ASSERT_EQ(2u, back.length());
  EXPECT_STREQ("A", back[0]);
  EXPECT_STREQ("B", back[1]);
}

TEST_P(SumBinding, TitleFromTheTrackingProduct) {
  SUM_Project p = project();
  EXPECT_EQ(0, p.set_title_from_Ostrova("proj", "same"));
  ASSERT_EQ(0, p.set_title_from_Ostrova("renamed", "from the tracker"));
  SUM_String title;
  ASSERT_EQ(0, project().title(title));
  EXPECT_STREQ("renamed", title);
  for (const auto& c : nimbo_fake_calls()) EXPECT_NE(0u, c.rfind("SUM2OV_ProjNameChange", 0)) << c;
}

INSTANTIATE_TEST_SUITE_P(Schemes, SumBinding,
                         ::testing::Values(MethodScheme::first_class, MethodScheme::older));

TEST(NimboLocal, RecordsAreReadWithBounds) {
  struct Case {
    const char* text;
    bool ok;
    size_t count;
  } cases[] = {
      {"", true, 0},
      {"# only a comment\n\n", true, 0},
      {"Defect|D1|a title\r\nTask|T9|", true, 2},
      {"Defect|D1", false, 0},
      {"De-fect|D1|x", false, 0},
      {"Defect||x", false, 0},
      {"Defect|D1|tab\there", false, 0},
  };
  for (const auto& c : cases) {
    std::vector<NimboLocalRecord> out;
    int bad = 0;
    EXPECT_EQ(c.ok, nimbo_local_parse_records(c.text, out, &bad)) << c.text;
    EXPECT_EQ(c.count, out.size()) << c.text;
  }
  for (const char* name : {"", ".", "..", "a/b", "../x", "bad name"})
    EXPECT_FALSE(nimbo_local_valid_db_name(name)) << name;
  EXPECT_TRUE(nimbo_local_valid_db_name("SAMPL-2.db"));
}

// The records file is read only as a regular file of bounded size: what is
// put in its place is refused at once, never waited on or read without end.
TEST(NimboLocal, TheRecordsFileIsARegularFileOfBoundedSize) {
  tv_testing::TempHome home;
  const std::filesystem::path dir = home.path() / "var" / "ostrova" / "DB";
  std::filesystem::create_directories(dir);
  const std::string records = (dir / "records").string();
  std::vector<NimboLocalRecord> out;
  EXPECT_EQ(0, nimbo_local_records("DB", out));  // none yet
  EXPECT_TRUE(out.empty());
  tv_testing::write_file(records, "Defect|D1|one\n");
  EXPECT_EQ(0, nimbo_local_records("DB", out));
  EXPECT_EQ(1u, out.size());
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"FIFO", [&] { ASSERT_EQ(0, ::mkfifo(records.c_str(), 0644)); }},
      {"link to an endless device", [&] { std::filesystem::create_symlink("/dev/zero", records); }},
      {"over 16 MiB", [&] { tv_testing::write_file(records, std::string((16u << 20) + 1, '#')); }},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(records);
    c.make();
    EXPECT_EQ(1001, nimbo_local_records("DB", out)) << c.what;
    std::vector<std::string> ids;
    EXPECT_NE(0, nimbo_local_add_records("DB", "Defect", {"two"}, ids)) << c.what;
  }
}

}  // namespace

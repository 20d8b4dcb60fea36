// The audit API for outside tools: its controls, its state machine outside
// any view (every call pretends), and real audits, nested, in a snapshot
// view.  The API state is process-wide, so each case runs in a process of
// its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mmake/bldcm.h"
#include "mmake/tva.h"
#include "testing/support.h"
#include "view/audit_file.h"
#include "view/view.h"
#include "view/view_audit.h"

namespace fs = std::filesystem;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

class TvaOutside : public ::testing::Test {
 protected:
  tv_testing::TempDir dir{"tvaout"};
  std::string old_cwd;
  void SetUp() override {
    old_cwd = fs::current_path().string();
    fs::current_path(dir.path());
  }
  void TearDown() override { fs::current_path(old_cwd); }
};

class TvaView : public ::testing::Test {
 protected:
  tv_testing::TempHome home;
  tv_testing::TempDir dir{"tvaview"};
  std::string area, stg, audits, old_cwd;
  view_handle_t* h = nullptr;
  std::unique_ptr<tv_testing::ScopedEnv> env;

  void SetUp() override {
    fs::copy_file(TVAUDIT_LIB, home.lib() / "libtvaudit.so");
    area = fs::weakly_canonical(dir.path() / "area").string();
    stg = (dir.path() / "view.stg").string();
    ASSERT_EQ(0, ws_create(area.c_str(), nullptr, 0, nullptr)) << view_last_error();
    ASSERT_EQ(0, view_create_from_hostpaths(stg.c_str(), nullptr, nullptr, nullptr, 0, 0, 0,
                                            VIEW_CREATE_SNAPSHOT, 0, nullptr, &h));
    ASSERT_EQ(0, view_create_view_tag_uuid("tvaview", stg.c_str(), "", nullptr, VIEW_NO_GPATH,
                                           nullptr, nullptr, 0, 1, 0, nullptr));
    ASSERT_EQ(0, ws_create(area.c_str(), h, 0, nullptr)) << view_last_error();
    audits = (dir.path() / "audits").string();
    fs::create_directories(audits);
    env = std::make_unique<tv_testing::ScopedEnv>("TVANE_AUDIT_TMPDIR", audits);
    old_cwd = fs::current_path().string();
    fs::current_path(area);
  }
  void TearDown() override {
    view_audit_stop();
    fs::current_path(old_cwd);
    view_free_handle(h);
  }
  size_t audit_files() const {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(audits)) n += e.is_regular_file();
    return n;
  }
  static uint32_t view_flags(std::string* file = nullptr) {
    uint32_t flags = 0;
    char buf[1024] = "";
    EXPECT_EQ(0, view_audit_get_state(nullptr, buf, sizeof buf, &flags));
    if (file) *file = buf;
    return flags;
  }
};

const char kNoCtl[] = "Tolvane Auditing API: Controls have not yet been initialized.\n";

TEST_F(TvaOutside, BeforeInitializeEverythingIsRefused) {
  EXPECT_EQ(TVA_STATE_UNINITIALIZED, tva_get_api_state());
  const char* v = nullptr;
  CaptureStderr();
  EXPECT_EQ(-1, tva_get_boolean_control_value("WINKINS_ALLOWED"));
  EXPECT_EQ(-1, tva_append_pathlist_control("CONFIG_RECORDS_SUPPRESSED", "a"));
  EXPECT_EQ(0, tva_next_pathlist_control_value("CONFIG_RECORDS_SUPPRESSED", 0, &v));
  tva_print_controls();
  EXPECT_EQ(2, tva_is_build_avoidable(nullptr, "b", "q", ""));
  EXPECT_EQ(2, tva_start_audit(nullptr, "b", "q", ""));
  EXPECT_EQ(2, tva_stop_audit(nullptr, 1, 0, "", nullptr, 0));
  std::string err = GetCapturedStderr();
  size_t n = 0;
  for (size_t at = 0; (at = err.find(kNoCtl, at)) != std::string::npos; ++at) ++n;
  EXPECT_EQ(4u, n) << err;
  EXPECT_NE(std::string::npos,
            err.find("tva_initialize() must be invoked before other API functions."))
      << err;
}

TEST_F(TvaOutside, NoViewMakesEveryCallPretend) {
  audit_record_t* a = reinterpret_cast<audit_record_t*>(0x1);
  EXPECT_EQ(3, tva_initialize(&a));
  EXPECT_EQ(TVA_AUDIT_HANDLE_NULL, a);
  EXPECT_EQ(TVA_STATE_NOOP, tva_get_api_state());
  EXPECT_EQ(1, tva_get_boolean_control_value("CONFIG_LOOKUP_ALLOWED")) << "controls exist";
  EXPECT_EQ(1, tva_start_audit(nullptr, "b", "q", "x.c"));
  EXPECT_EQ(1, tva_stop_audit(nullptr, 1, 0, "", nullptr, 0));
  EXPECT_EQ(2, tva_is_build_avoidable(nullptr, "b", "q", ""));
  CaptureStderr();
  audit_record_t* b = nullptr;
  EXPECT_EQ(2, tva_initialize(&b));
  EXPECT_NE(std::string::npos, GetCapturedStderr().find("must be invoked before"));
  EXPECT_EQ(TVA_STATE_NOOP, tva_get_api_state());
}

TEST_F(TvaOutside, ControlsTable) {
  audit_record_t* a = nullptr;
  ASSERT_EQ(3, tva_initialize(&a));
  struct {
    const char* name;
    int (*fn)(const char*);
    int want;
    const char* err;
  } cases[] = {
      {"ALLOW_API_USE_WITHOUT_DYNAMIC_VIEWS", tva_get_boolean_control_value, -1,
       "Control \"ALLOW_API_USE_WITHOUT_DYNAMIC_VIEWS\" is type , cannot be accessed as "
       "boolean."},
      {"CONFIG_RECORDS_SUPPRESSED", tva_get_boolean_control_value, -1,
       "Control \"CONFIG_RECORDS_SUPPRESSED\" is type pathlist, cannot be accessed as boolean."},
      {"WINKINS_ALLOWED", tva_is_pathlist_control_empty, -1,
       "is type boolean, cannot be accessed as pathlist."},
      {"NOPE", tva_get_boolean_control_value, -1, "No control named \"NOPE\"."},
      {"", tva_is_pathlist_control_wildcard, -1, "Empty control name, cannot lookup."},
      {"SIBLINGS_AFFECT_REUSE", tva_get_boolean_control_value, 1, nullptr},
      {"CONFIG_RECORDS_SUPPRESSED", tva_is_pathlist_control_empty, 1, nullptr},
      {"CONFIG_RECORDS_SUPPRESSED", tva_is_pathlist_control_wildcard, 0, nullptr},
  };
  for (const auto& c : cases) {
    CaptureStderr();
    EXPECT_EQ(c.want, c.fn(c.name)) << c.name;
    std::string err = GetCapturedStderr();
    if (c.err)
      EXPECT_NE(std::string::npos, err.find(c.err)) << err;
    else
      EXPECT_EQ("", err);
  }
  EXPECT_EQ(1, tva_set_boolean_control_value("WINKINS_ALLOWED", 7));
  EXPECT_EQ(1, tva_get_boolean_control_value("WINKINS_ALLOWED"));
  EXPECT_EQ(1, tva_set_boolean_control_value("CONFIG_LOOKUP_ALLOWED", 0));
  EXPECT_EQ(0, tva_get_boolean_control_value("CONFIG_LOOKUP_ALLOWED"));

  const char* crs = "CONFIG_RECORDS_SUPPRESSED";
  const char* v = nullptr;
  EXPECT_EQ(0, tva_next_pathlist_control_value(crs, 0, &v));
  EXPECT_EQ(1, tva_append_pathlist_control(crs, "a"));
  EXPECT_EQ(1, tva_append_pathlist_control(crs, "b"));
  intptr_t cur = tva_next_pathlist_control_value(crs, 0, &v);
  ASSERT_NE(0, cur);
  EXPECT_STREQ("a", v);
  cur = tva_next_pathlist_control_value(crs, cur, &v);
  ASSERT_NE(0, cur);
  EXPECT_STREQ("b", v);
  EXPECT_EQ(0, tva_next_pathlist_control_value(crs, cur, &v));
  CaptureStderr();
  EXPECT_EQ(-1, tva_append_pathlist_control(crs, ""));
  EXPECT_EQ(0, tva_next_pathlist_control_value(crs, 0, nullptr));
  std::string err = GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("Cannot set/append empty value to control")) << err;
  EXPECT_NE(std::string::npos, err.find("was passed a NULL return value pointer.")) << err;

  CaptureStdout();
  tva_print_controls();
  std::string out = GetCapturedStdout();
  EXPECT_EQ(
      "ALLOW_API_USE_WITHOUT_DYNAMIC_VIEWS\n"
      "  \"This API can be used without dynamic views, but cannot thus provide audit "
      "features\"\n"
      "  (read-only)\n"
      "CONFIG_LOOKUP_ALLOWED\n  \"Config records can be used to avoid builds\"\n"
      "  [boolean: False]\n"
      "CONFIG_RECORDS_SUPPRESSED\n"
      "  \"Config records will not be created for build names matching this list\"\n"
      "  [pathlist: a, b]\n"
      "SIBLINGS_AFFECT_REUSE\n  \"Sibling derived objects affect DO reuse of builds\"\n"
      "  [boolean: True]\n"
      "WINKINS_ALLOWED\n  \"Winkins can be used to avoid builds\"\n  [boolean: True]\n",
      out);
  EXPECT_EQ(2, tva_is_build_avoidable(nullptr, "b", "q", "")) << "lookup switched off";

  EXPECT_EQ(1, tva_append_pathlist_control(crs, "%"));
  cur = tva_next_pathlist_control_value(crs, 0, &v);
  EXPECT_STREQ("%", v);
  EXPECT_EQ(0, tva_next_pathlist_control_value(crs, cur, &v)) << "% replaces the list";
  EXPECT_EQ(1, tva_set_pathlist_control_wildcard(crs));
  EXPECT_EQ(0, tva_is_pathlist_control_empty(crs));
  EXPECT_EQ(1, tva_is_pathlist_control_wildcard(crs));
  EXPECT_EQ(1, tva_append_pathlist_control(crs, "c")) << "ignored";
  EXPECT_EQ(0, tva_next_pathlist_control_value(crs, 0, &v));
  CaptureStdout();
  tva_print_controls();
  EXPECT_NE(std::string::npos, GetCapturedStdout().find("  [pathlist: <wildcard>]\n"));
}

TEST_F(TvaView, StateTableOfNestedAudits) {
  audit_record_t* a = nullptr;
  ASSERT_EQ(1, tva_initialize(&a));
  ASSERT_NE(TVA_AUDIT_HANDLE_NULL, a);
  EXPECT_EQ(TVA_STATE_INITIALIZED, tva_get_api_state());

  CaptureStderr();
  audit_record_t* again = nullptr;
  EXPECT_EQ(2, tva_initialize(&again)) << "the controls exist";
  EXPECT_EQ(TVA_AUDIT_HANDLE_NULL, again);
  EXPECT_EQ(2, tva_stop_audit(a, 1, 0, "", nullptr, 0)) << "no audit runs: refused";
  std::string err = GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("Controls previously initialized??")) << err;
  EXPECT_NE(std::string::npos, err.find("tva_stop_audit() was attempted without a started")) << err;
  EXPECT_EQ(TVA_STATE_INITIALIZED, tva_get_api_state());

  tv_testing::write_file(area + "/x.c", "int x;\n");
  ASSERT_EQ(1, tva_start_audit(a, "A", "cc -c x.c", "x.c"));
  EXPECT_EQ(TVA_STATE_AUDIT_STARTED, tva_get_api_state());
  std::string file_a;
  EXPECT_TRUE(view_flags(&file_a) & VIEW_AUDIT_ACTIVE);
  EXPECT_EQ(0u, file_a.rfind(audits, 0)) << file_a;
  EXPECT_EQ(0, tva_update_build_name(a, "A2")) << "a top-level audit";
  EXPECT_EQ(0, tva_salute_most_recent_stopped_audit(a, ""));
  CaptureStderr();
  EXPECT_EQ(2, tva_is_build_avoidable(a, "B", "q", ""));
  EXPECT_NE(std::string::npos, GetCapturedStderr().find("while an audit is in progress"));

  ASSERT_EQ(1, tva_start_audit(a, "B", "cp x.c y.c", ""));
  EXPECT_EQ(TVA_STATE_AUDIT_STARTED, tva_get_api_state());
  std::string file_b;
  EXPECT_TRUE(view_flags(&file_b) & VIEW_AUDIT_ACTIVE);
  EXPECT_NE(file_a, file_b) << "the inner audit has a file of its own";
  EXPECT_EQ(1, tva_update_build_name(a, "B2"));
  EXPECT_EQ(0, tva_salute_most_recent_stopped_audit(a, "")) << "an audit is active";
  EXPECT_EQ(0, std::system("cp x.c y.c"));

  EXPECT_EQ(1, tva_stop_audit(a, 0, 0, "", nullptr, 0)) << "no CRs: the entry stays";
  EXPECT_EQ(TVA_STATE_AUDIT_STARTED, tva_get_api_state());
  EXPECT_EQ(0u, view_flags());
  const char* extra[] = {"CFLAGS=-O"};
  EXPECT_EQ(1, tva_stop_audit(a, 1, 0, "", extra, 1));
  EXPECT_STREQ("CFLAGS=-O", extra[0]) << "the caller's strings stay the caller's";
  EXPECT_FALSE(fs::exists(file_b)) << "the inner audit's files are discarded";
  EXPECT_EQ(TVA_STATE_READY_TO_AUDIT, tva_get_api_state());
  std::string resumed;
  EXPECT_TRUE(view_flags(&resumed) & VIEW_AUDIT_ACTIVE) << "the outer audit runs again";
  EXPECT_EQ(file_a, resumed);
  EXPECT_EQ(1, tva_salute_most_recent_stopped_audit(a, ""));
  // The salute reads the inner build's new DOs: one that is gone fails it,
  // a leaf name that names none reads nothing.
  EXPECT_EQ(1, tva_salute_most_recent_stopped_audit(a, "nope"));
  fs::rename(area + "/y.c", area + "/y.away");
  EXPECT_EQ(0, tva_salute_most_recent_stopped_audit(a, "y.c"));
  EXPECT_EQ(1, tva_salute_most_recent_stopped_audit(a, "x.c")) << "x.c is no DO of B";
  fs::rename(area + "/y.away", area + "/y.c");
  EXPECT_EQ(1, tva_salute_most_recent_stopped_audit(a, "y.c"));
  EXPECT_EQ(1, tva_update_build_name(a, "A3"));

  EXPECT_EQ(1, tva_stop_audit(a, 1, 0, "", nullptr, 0));
  EXPECT_EQ(TVA_STATE_INITIALIZED, tva_get_api_state());
  EXPECT_EQ(0u, view_flags());
  EXPECT_EQ(0u, audit_files());
  EXPECT_EQ(0, tva_salute_most_recent_stopped_audit(a, ""));
  EXPECT_EQ(2, tva_is_build_avoidable(a, "A", "cc -c x.c", "x.c")) << "A made no DO named A";
  EXPECT_EQ(1, tva_is_build_avoidable(a, "y.c", "cp x.c y.c", "")) << "B's DO is reused";
  EXPECT_EQ(2, tva_is_build_avoidable(a, "y.c", "cp -p x.c y.c", "")) << "another qualifier";
  tv_testing::write_file(area + "/x.c", "int x = 1;\n");
  fs::last_write_time(area + "/x.c", fs::last_write_time(area + "/x.c") + std::chrono::hours(1));
  EXPECT_EQ(2, tva_is_build_avoidable(a, "y.c", "cp x.c y.c", "")) << "its input changed";
  ASSERT_EQ(1, tva_set_boolean_control_value("CONFIG_LOOKUP_ALLOWED", 0));
  EXPECT_EQ(2, tva_is_build_avoidable(a, "y.c", "cp x.c y.c", ""));
  ASSERT_EQ(1, tva_set_boolean_control_value("CONFIG_LOOKUP_ALLOWED", 1));

  EXPECT_EQ(1, tva_shutdown(&a));
  EXPECT_EQ(TVA_AUDIT_HANDLE_NULL, a);
  EXPECT_EQ(TVA_STATE_INITIALIZED, tva_get_api_state());
}

// A build named by "CONFIG_RECORDS_SUPPRESSED" is audited and stopped as
// any other, but leaves no record: nothing of it is reused, and the salute
// after it reads nothing.
TEST_F(TvaView, SuppressedBuildsLeaveNoRecord) {
  tv_testing::write_file(area + "/x.c", "int x;\n");
  audit_record_t* a = nullptr;
  ASSERT_EQ(1, tva_initialize(&a));
  ASSERT_EQ(1, tva_append_pathlist_control("CONFIG_RECORDS_SUPPRESSED", "%.tmp"));
  for (const char* name : {"y.tmp", "y.c"}) {
    const std::string step = std::string("cp x.c ") + name;
    ASSERT_EQ(1, tva_start_audit(a, "outer", "true", ""));
    ASSERT_EQ(1, tva_start_audit(a, name, step.c_str(), ""));
    EXPECT_EQ(0, std::system(step.c_str()));
    EXPECT_EQ(1, tva_stop_audit(a, 1, 0, "", nullptr, 0));
    EXPECT_EQ(1, tva_salute_most_recent_stopped_audit(a, ""));
    EXPECT_EQ(1, tva_stop_audit(a, 0, 0, "", nullptr, 0));
    EXPECT_EQ(1, tva_stop_audit(a, 1, 0, "", nullptr, 0));
  }
  EXPECT_EQ(0u, audit_files()) << "a suppressed build's audit files go too";
  EXPECT_EQ(2, tva_is_build_avoidable(a, "y.tmp", "cp x.c y.tmp", "")) << "no record";
  EXPECT_EQ(1, tva_is_build_avoidable(a, "y.c", "cp x.c y.c", ""));
  // The wildcard names every build.
  ASSERT_EQ(1, tva_set_pathlist_control_wildcard("CONFIG_RECORDS_SUPPRESSED"));
  ASSERT_EQ(1, tva_start_audit(a, "z.c", "cp x.c z.c", ""));
  EXPECT_EQ(0, std::system("cp x.c z.c"));
  EXPECT_EQ(1, tva_stop_audit(a, 1, 0, "", nullptr, 0));
  EXPECT_EQ(2, tva_is_build_avoidable(a, "z.c", "cp x.c z.c", ""));
  EXPECT_EQ(1, tva_shutdown(&a));
}

// An incremental step's record keeps what its previous record used and
// this run did not touch: a member added to an archive leaves the earlier
// member a dependency. Without the flag the new record names only what
// the step read this time.
TEST_F(TvaView, IncrementalStepsKeepTheirEarlierDependencies) {
  audit_record_t* a = nullptr;
  ASSERT_EQ(1, tva_initialize(&a));
  tv_testing::write_file(area + "/a.o", "A\n");
  tv_testing::write_file(area + "/b.o", "B\n");
  for (int incremental : {1, 0}) {
    SCOPED_TRACE(incremental);
    const std::string lib = incremental ? "inc.a" : "full.a";
    for (const std::string& step : {"cat a.o > " + lib, "cat b.o >> " + lib}) {
      ASSERT_EQ(1, tva_start_audit(a, lib.c_str(), "ar", ""));
      ASSERT_EQ(0, std::system(step.c_str()));
      ASSERT_EQ(1, tva_stop_audit(a, 1, incremental, "", nullptr, 0));
    }
    auto dump = tv_testing::run({tv_testing::bin_dir() + "/crdump", lib}, "", {},
                                std::chrono::seconds(40), area);
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(incremental != 0, dump.out.find(" a.o ") != std::string::npos) << dump.out;
    EXPECT_NE(std::string::npos, dump.out.find(" b.o ")) << dump.out;
  }
  // The lookup defines no incremental build: an incremental record is never
  // taken for it, the other one is.
  EXPECT_EQ(2, tva_is_build_avoidable(a, "inc.a", "ar", ""));
  EXPECT_EQ(1, tva_is_build_avoidable(a, "full.a", "ar", ""));
  EXPECT_EQ(1, tva_shutdown(&a));
}

TEST_F(TvaView, ControlsOutliveShutdownAndTheWildcardStays) {
  audit_record_t* a = nullptr;
  ASSERT_EQ(1, tva_initialize(&a));
  ASSERT_EQ(1, tva_set_pathlist_control_wildcard("CONFIG_RECORDS_SUPPRESSED"));
  ASSERT_EQ(1, tva_set_boolean_control_value("WINKINS_ALLOWED", 0));
  ASSERT_EQ(1, tva_shutdown(&a));
  CaptureStderr();
  EXPECT_EQ(-1, tva_is_pathlist_control_wildcard("CONFIG_RECORDS_SUPPRESSED"));
  EXPECT_NE(std::string::npos, GetCapturedStderr().find(kNoCtl));

  ASSERT_EQ(1, tva_initialize(&a)) << "initialize, shutdown, initialize";
  EXPECT_EQ(1, tva_is_pathlist_control_wildcard("CONFIG_RECORDS_SUPPRESSED"));
  EXPECT_EQ(0, tva_get_boolean_control_value("WINKINS_ALLOWED"));
  ASSERT_EQ(1, tva_shutdown(&a));

  // Outside the view after a successful initialize: 3, the state stays.
  fs::current_path(old_cwd);
  EXPECT_EQ(3, tva_initialize(&a));
  EXPECT_EQ(TVA_STATE_INITIALIZED, tva_get_api_state());
}

}  // namespace

namespace {

// A view whose session file is damaged: the initialize fails after it
// opened the view, and frees the view handle (the leak check sees it).
TEST_F(TvaView, FailedInitializeReleasesTheRecordAndTheView) {
  tv_testing::write_file(stg + "/bld_sessions", "damaged");
  audit_record_t* a = reinterpret_cast<audit_record_t*>(0x1);
  CaptureStderr();
  EXPECT_EQ(2, tva_initialize(&a));
  std::string err = GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("Cannot start build session for view")) << err;
  EXPECT_EQ(TVA_AUDIT_HANDLE_NULL, a);
  EXPECT_EQ(TVA_STATE_UNINITIALIZED, tva_get_api_state());
}

}  // namespace

// ---- the build-session API ----

namespace {

using BldcmView = TvaView;
using BldcmOutside = TvaOutside;

TEST_F(BldcmOutside, NoViewNoSession) {
  int error = -1;
  EXPECT_EQ(nullptr, bldcm_init_sess(0, &error));
  EXPECT_EQ(0, error);
  EXPECT_EQ(0, bldcm_init_view());
  struct {
    uint32_t api, session;
  } flags[] = {{0x8, 0x1000}, {0x1, 0x1}, {0x4000 | 0x8000, 0xc000}, {0x20 | 0x40, 0}};
  for (const auto& f : flags) EXPECT_EQ(f.session, bldcm_map_flags(f.api)) << f.api;
}

TEST_F(BldcmView, SessionOfItsOwnEndedAtTerm) {
  int error = -1;
  bldcm_sess_t* s = bldcm_init_sess(0x8, &error);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(0, error);
  view_bhandle_t bh = bldcm_sess_bhandle(s);
  EXPECT_NE(0u, bh.session);
  EXPECT_EQ(4u, bh.builder);
  EXPECT_EQ(0x1000u, bldcm_sess_cm_flags(s));
  EXPECT_EQ(0, bldcm_alter_session(s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                   nullptr, 0x4, 0x8));
  EXPECT_EQ(0x4u, bldcm_sess_cm_flags(s));

  int possible = -1;
  ASSERT_EQ(0, bldcm_register_tgt(s, "out.txt", "out.txt", &possible));
  bldcm_tgt_desc_t none{0, nullptr, 0, nullptr};
  CaptureStderr();
  EXPECT_EQ(1001, bldcm_define_tgt(s, "out.txt", &none));
  EXPECT_NE(std::string::npos, GetCapturedStderr().find("No instances for target \"out.txt\""));
  const char* lines[] = {"echo built > out.txt"};
  uint32_t attrs[] = {0};
  bldcm_tgt_inst_t inst{0, nullptr, "", 0, 1, lines, attrs};
  bldcm_tgt_inst_t* insts[] = {&inst};
  bldcm_tgt_desc_t desc{1, insts, 0, nullptr};
  ASSERT_EQ(0, bldcm_define_tgt(s, "out.txt", &desc));
  EXPECT_EQ(1, bldcm_lookup_tgt(s, "out.txt", nullptr));
  EXPECT_EQ(
      2, bldcm_rebuild_tgt(s, "out.txt", nullptr, 0, 0, 0, nullptr, 0, nullptr, nullptr, nullptr));
  EXPECT_EQ("built\n", tv_testing::read_file(area + "/out.txt"));
  bldcm_term_sess(s);
  EXPECT_EQ(1002, view_bld_session_free(h, bh.session)) << "the session's own is released";
}

TEST_F(BldcmView, ExternalSessionNumberIsCheckedAndLeftOpen) {
  for (const char* bad : {"12x", "-1", "", "0x1ffffffff"}) {
    tv_testing::ScopedEnv ext("TVANE_EXT_BLD_SESS", std::string(bad));
    int error = -1;
    CaptureStderr();
    EXPECT_EQ(nullptr, bldcm_init_sess(0, &error)) << bad;
    EXPECT_EQ(1, error);
    EXPECT_NE(std::string::npos, GetCapturedStderr().find("Invalid build session number")) << bad;
  }
  uint32_t sess = 0;
  ASSERT_EQ(0, view_bld_session_flags(h, "", 0, &sess));
  tv_testing::ScopedEnv ext(
      "TVANE_EXT_BLD_SESS", "0x" + [&] {
        char b[16];
        std::snprintf(b, sizeof b, "%x", sess);
        return std::string(b);
      }());
  int error = -1;
  bldcm_sess_t* s = bldcm_init_sess(0, &error);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(sess, bldcm_sess_bhandle(s).session) << "any base";
  bldcm_term_sess(s);
  EXPECT_EQ(0, view_bld_session_free(h, sess)) << "the outer make's session stays open";
}

TEST_F(BldcmView, RunningAuditIsSuspendedAndRestarted) {
  audit_record_t* a = nullptr;
  ASSERT_EQ(1, tva_initialize(&a));
  ASSERT_EQ(1, tva_start_audit(a, "outer", "q", ""));
  std::string outer;
  ASSERT_TRUE(view_flags(&outer) & VIEW_AUDIT_ACTIVE);
  int error = -1;
  bldcm_sess_t* s = bldcm_init_sess(0, &error);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(0u, view_flags()) << "suspended while the session is open";
  EXPECT_EQ(5u, bldcm_sess_bhandle(s).builder) << "the audit's build handle taken over";
  bldcm_term_sess(s);
  std::string again;
  EXPECT_TRUE(view_flags(&again) & VIEW_AUDIT_ACTIVE);
  EXPECT_EQ(outer, again);
  EXPECT_EQ(1, tva_stop_audit(a, 1, 0, "", nullptr, 0));
  EXPECT_EQ(1, tva_shutdown(&a));
}

}  // namespace

#ifdef TVA_JAVA
namespace {

// The lines of a run without the API's own error lines.
std::string without_errors(const std::string& all) {
  std::string out;
  size_t at = 0;
  while (at < all.size()) {
    size_t nl = all.find('\n', at);
    std::string line = all.substr(at, nl == std::string::npos ? std::string::npos : nl - at + 1);
    if (line.find("Tolvane Auditing API") == std::string::npos) out += line;
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return out;
}

// The demo classes, compiled into the case's own directory.
std::string java_classes(const std::string& dir) {
  std::string d = dir + "/classes";
  std::string javac = std::string(TVA_JAVAC) + " -d " + d + " " + TVA_JAVA_SRC +
                      "/TvaBindings.java " + TVA_JAVA_SRC + "/TvaDemo.java " + TVA_JAVA_SRC +
                      "/com/ombrex/quintor/tolvane/audits/TVA.java";
  if (!fs::exists(d)) {
    EXPECT_EQ(0, std::system(javac.c_str()));
  }
  return d;
}

// A JVM is no sanitized program: the sanitizer's runtime goes in first.
std::vector<std::string> jvm_env(const std::string& audits) {
  std::vector<std::string> env{"TVANE_AUDIT_TMPDIR=" + audits};
  if (*TVA_PRELOAD) {
    env.push_back(std::string("LD_PRELOAD=") + TVA_PRELOAD);
    env.push_back(
        "ASAN_OPTIONS=detect_leaks=0:handle_segv=0:allow_user_segv_handler=1:"
        "verify_asan_link_order=0");
  }
  return env;
}

tv_testing::RunResult run_java(const std::string& dir, const std::string& cls,
                               std::vector<std::string> args, const std::string& audits,
                               const std::string& cwd, bool checks = false) {
  std::vector<std::string> argv{TVA_JAVA};
  if (checks) argv.push_back("-Xcheck:jni");
  argv.push_back(std::string("-Djava.library.path=") + TVA_LIB_DIR);
  argv.push_back("-cp");
  argv.push_back(java_classes(dir));
  argv.push_back(cls);
  argv.insert(argv.end(), args.begin(), args.end());
  return tv_testing::run(argv, "", jvm_env(audits), std::chrono::seconds(120), cwd);
}

// The Java bindings through a real JVM loading libbuild, in the view:
// null strings, a 100000-string array (the JVM's JNI checks warn of any
// local reference left behind), and the handle in the class's field.
TEST_F(TvaView, JavaBindingsThroughARealJvm) {
  auto r = run_java(dir.str(), "TvaBindings", {}, audits, area, true);
  EXPECT_EQ(0, r.status) << r.out << r.err;
  std::string got = r.out + r.err;
  EXPECT_EQ(
      "pre-start 6\npre-stop 6\npre-rename false\npre-avoid 2\ninit 1\nnull-qualifier 4\n"
      "null-avoid 2\nstart 5\nrename false\navoid-during 2\nstop 8\nstop-again 7\n"
      "lookup true\nset true\nwinkins false\nhandle 0\nafter 6\n",
      without_errors(r.out))
      << got;
  EXPECT_EQ(std::string::npos, got.find("WARNING")) << got;
}

// A Java tool's step: the command the JVM starts runs under the audit, so
// its record names what it read, and the second run skips it.
TEST_F(TvaView, JavaStepIsAuditedThenAvoided) {
  tv_testing::write_file(area + "/x.h", "#define X 1\n");
  tv_testing::write_file(area + "/x.c", "#include \"x.h\"\nint x(void) { return X; }\n");
  const std::vector<std::string> step{"-d", "x.c", "x.o", "cc", "-c", "x.c"};
  auto r = run_java(dir.str(), "TvaDemo", step, audits, area);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("TvaDemo: \"x.o\" built and audited")) << r.out;
  ASSERT_TRUE(fs::exists(area + "/x.o"));
  auto built = fs::last_write_time(area + "/x.o");
  EXPECT_EQ(0u, audit_files()) << "the audit's files are gone";

  r = run_java(dir.str(), "TvaDemo", step, audits, area);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("\"x.o\" is avoidable")) << r.out << r.err;
  EXPECT_EQ(built, fs::last_write_time(area + "/x.o")) << "not compiled again";

  // The record came from the compiler's own accesses: a changed header,
  // which only the compiler read, makes the step run again.
  tv_testing::write_file(area + "/x.h", "#define X 2\n");
  fs::last_write_time(area + "/x.h", fs::last_write_time(area + "/x.h") + std::chrono::hours(1));
  r = run_java(dir.str(), "TvaDemo", step, audits, area);
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("built and audited")) << r.out << r.err;

  // A failing step makes no record; outside a view the step runs unaudited.
  for (int i = 0; i < 2; ++i) {
    r = run_java(dir.str(), "TvaDemo", {"bad.o", "false"}, audits, area);
    EXPECT_EQ(1, r.status) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.err.find("TvaDemo: \"bad.o\" failed")) << r.err;
  }
  r = run_java(dir.str(), "TvaDemo", {"o.txt", "true"}, audits, dir.str());
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("is built unaudited")) << r.out;
}

}  // namespace
#endif

// The repair log: record bytes and their protection, the writer's file
// handling, the pending list of provider-queued actions, and the replay's
// file choice and record checks.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "cmi/cmi_action.h"
#include "cmi/cmi_repair_log.h"
#include "cmi/cmi_session_engine.h"
#include "cmi/cmi_status.h"
#include "cmi/cmi_task.h"
#include "cmi/cmi_util.h"
#include "cmi_plugin_fixture.h"
#include "cmijson/cmi_json.h"

using cmitest::in_child;
using cmitest::MessageCapture;
using cmitest::TempHome;
namespace fs = std::filesystem;

namespace {

CMI_Repair_Log::Entry entry(unsigned kind, const std::string& task, const std::string& view) {
  CMI_Repair_Log::Entry e;
  e.kind = kind;
  e.task = task;
  e.provider = CMI_Util::extract_prov_name(task);
  e.display_name = "/vobs/src/a.c";
  e.mtype = "8";
  e.selector = "oid:1b2c@vobuuid:77aa";
  e.view_tag = view;
  return e;
}

// How often part stands in text, as a number's text.
std::string lines_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return std::to_string(n);
}

}  // namespace

TEST(CmiRepairLog, RecordBytesAndProtection) {
  EXPECT_EQ(CMI_Repair_Log::record_text(entry(1, "42@p1", "v1"), "Dec 19,2026 13:35:12.123", "ann"),
            "{\"ACTION_KIND\":\"Associate\",\"CM_RESOURCE_ID\":\"42@p1\","
            "\"TIME_STAMP\":\"Dec 19,2026 13:35:12.123\",\"TVRES_DISP_NAME\":\"/vobs/src/a.c\","
            "\"TVRES_MTYPE\":\"8\",\"TVRES_USEL\":\"oid:1b2c@vobuuid:77aa\","
            "\"TV_VIEW_TAG\":\"v1\",\"USER\":\"ann\"}");
  // Characters that would end a value early are protected and read back.
  const std::string nasty = "a\"b}c]d\\";
  std::string line = CMI_Repair_Log::record_text(entry(2, "7@p}", nasty), "t", "u");
  EXPECT_NE(line.find("\"TV_VIEW_TAG\":\"a\\\"b\\}c\\]d\\\\\""), std::string::npos) << line;
  CMI_JSON_Object back(line);
  ASSERT_TRUE(back.parse());
  for (auto [key, want] : {std::pair<const char*, std::string>{"TV_VIEW_TAG", nasty},
                           {"CM_RESOURCE_ID", "7@p}"},
                           {"USER", "u"},
                           {"ACTION_KIND", "Disassociate"}}) {
    CMI_JSON_Ptr v = back.get_value(key);
    ASSERT_TRUE(v) << key << " lost in " << line;
    EXPECT_EQ(CMI_Util::unprotect_line_text(v->toString()), want) << key;
  }
}

TEST(CmiRepairLog, WriterFileHandling) {
  std::string out = in_child([] {
    TempHome home;
    fs::path log = home.path() / "log/cmi_repair_log";
    // A link in the log's place is never written through.
    fs::create_directories(log.parent_path());
    fs::path target = home.path() / "elsewhere";
    tv_testing::write_file(target, "keep\n");
    fs::create_symlink(target, log);
    CMI_Repair_Log::write_repair_log(entry(1, "42@p1", "v"));
    std::string r = TempHome::read(target) == "keep\n" ? "link-kept " : "link-written ";
    fs::remove(log);
    // Records from an action: a version and its task.
    CMI_TVVersion ver(nullptr, 0, "/vobs/src/a.c", "v");
    CMI_CMObject task(nullptr, "42@p1");
    CMI_Action assoc(CMI_ACTION_ASSOCIATE, &ver, &task);
    CMI_Repair_Log::write_repair_log(assoc);
    CMI_Repair_Log::write_repair_log(entry(5, "43@p1", "v"));
    struct stat st {};
    lstat(log.c_str(), &st);
    r += std::to_string(st.st_mode & 0777) + " ";
    std::string text = TempHome::read(log);
    r += lines_of(text, "\n") + " " + lines_of(text, "\"ACTION_KIND\":\"Associate\"") + " ";
    r += text.find("\"TVRES_MTYPE\":\"8\"") != std::string::npos ? "mtype " : "no-mtype ";
    r += text.find("\"ACTION_KIND\":\"Transition\"") != std::string::npos ? "transition" : "none";
    return r;
  });
  EXPECT_EQ(out, "link-kept " + std::to_string(0600) + " 2 1 mtype transition");

  // Switched off in cmi.conf: nothing is written.
  out = in_child([] {
    TempHome home;
    home.write_conf("cmiRepairLogEnabled=false\n");
    CMI_Repair_Log::write_repair_log(entry(1, "42@p1", "v"));
    return std::string(fs::exists(home.path() / "log/cmi_repair_log") ? "written" : "none");
  });
  EXPECT_EQ(out, "none");
}

TEST(CmiRepairLog, PendingEntriesFollowTheirSession) {
  std::string out = in_child([] {
    TempHome home;
    CMI_Provider p1("cmtest", "v1_0", "p1", "{}", true, nullptr, 0);
    std::string r;
    {
      CMI_Session older(0);
      {
        CMI_Session session(0);
        CMI_TVVersion ver(nullptr, 0, "/vobs/src/a.c", "v");
        CMI_CMObject t1(nullptr, "42@p1"), t2(nullptr, "43@p2");
        CMI_Repair_Log::current_owner = &older;
        CMI_Repair_Log::queue_repair_log(CMI_Action(CMI_ACTION_ASSOCIATE, &ver, &t1));
        CMI_Repair_Log::current_owner = &session;
        CMI_Repair_Log::queue_repair_log(CMI_Action(CMI_ACTION_ASSOCIATE, &ver, &t1));
        CMI_Repair_Log::queue_repair_log(CMI_Action(CMI_ACTION_DISASSOCIATE, &ver, &t2));
        CMI_Repair_Log::current_owner = nullptr;
        r += std::to_string(CMI_Repair_Log::pending_count());
        // Only p1's entries are written; they stay pending.
        CMI_Repair_Log::write_repair_log_for_provider(p1);
        r += lines_of(TempHome::read(home.path() / "log/cmi_repair_log"), "\n");
      }
      // The session ended: its entries went with it, copies of the fields
      // never name its freed objects.
      r += std::to_string(CMI_Repair_Log::pending_count());
      CMI_Repair_Log::write_repair_log_for_provider(p1);
      r += lines_of(TempHome::read(home.path() / "log/cmi_repair_log"), "\n");
    }
    r += std::to_string(CMI_Repair_Log::pending_count());
    return r;
  });
  EXPECT_EQ(out, "32130");
}

TEST(CmiRepairLog, ReplayFileChoiceAndRecordChecks) {
  std::string out = in_child([] {
    TempHome home;
    MessageCapture msgs;
    std::string r;
    // No default log.
    r += std::to_string(CMI_Repair_Log::do_repairs(1, 0, 0, nullptr)) + " ";
    r += msgs.all().find("Unable to open log file") != std::string::npos ? "14 " : "no14 ";
    msgs.clear();
    fs::path log = home.path() / "log/cmi_repair_log";
    fs::create_directories(log.parent_path());
    const std::string records =
        "{\"ACTION_KIND\":\"Transition\",\"CM_RESOURCE_ID\":\"42@p\",\"TVRES_MTYPE\":\"8\","
        "\"TVRES_USEL\":\"oid:1@vobuuid:2\",\"TV_VIEW_TAG\":\"v\"}\n"
        "\n"
        "not a record\n"
        "{\"ACTION_KIND\":\"associate\",\"CM_RESOURCE_ID\":\"43@p\",\"TVRES_DISP_NAME\":\"/a\","
        "\"TVRES_MTYPE\":\"8\",\"TV_VIEW_TAG\":\"v\"}\n"
        "{\"ACTION_KIND\":\"Associate\",\"CM_RESOURCE_ID\":\"44@p\",\"TVRES_DISP_NAME\":\"/b\","
        "\"TVRES_MTYPE\":\"3\",\"TVRES_USEL\":\"oid:9@vobuuid:2\"}\n";
    tv_testing::write_file(log, records);
    // Preview reads in place and commits nothing.
    r += std::to_string(cmi_repair(1, 1, 0, nullptr)) + " ";
    std::string m = msgs.all();
    for (const char* want : {"Using repair log file", "Failed to repair CM object \"42@p\".",
                             "Failed to repair CM object \"\".", "Tolvane object \"/a\" not found.",
                             "Tolvane object \"/b\" not found.",
                             "Some Change Management integration actions have failed."})
      r += m.find(want) != std::string::npos ? "+" : std::string("-") + want;
    r += m.find("Commit of Change Management actions succeeded.") == std::string::npos ? " quiet "
                                                                                       : " 45 ";
    r += fs::exists(log) ? "in-place " : "moved ";
    // A plain replay renames the default log, never over an older backup.
    tv_testing::write_file(log.string() + ".backup", "older\n");
    msgs.clear();
    r += std::to_string(CMI_Repair_Log::do_repairs(1, 0, 0, "")) + " ";
    r += fs::exists(log) ? "stayed " : "renamed ";
    r += TempHome::read(log.string() + ".backup") == "older\n" ? "kept " : "replaced ";
    r += TempHome::read(log.string() + ".backup.1") == records ? "backup.1 " : "lost ";
    r += msgs.all().find("Renamed repair log file") != std::string::npos ? "91 " : "no91 ";
    // Migrating from the default log itself is refused.
    msgs.clear();
    r += std::to_string(CMI_Repair_Log::do_repairs(1, 0, 1, CMI_Repair_Log::log_path().c_str()));
    r += msgs.all().find("Unable to open log file") != std::string::npos ? " 14" : " no14";
    return r;
  });
  EXPECT_EQ(out,
            "200001 14 200001 ++++++ quiet in-place 200001 renamed kept backup.1 91 200001 14");
}

TEST(CmiSessionBase, FactoryAndUninitialisedCalls) {
  std::string out = in_child([] {
    TempHome home;
    std::string r;
    std::unique_ptr<CMI_Session> s;
    for (int code : {6, 10, 13, 27, 95, 58, 90, 0}) {
      int st = CMI_Session::get_session(code, s);
      r += std::to_string(code) + (st ? "?" : "") + (s ? "+ " : "- ");
    }
    // Never initialised: every step is an invalid call.
    CMI_Session raw(10);
    r += std::to_string(raw.Preop(nullptr, nullptr, 0, 0, nullptr)) + " ";
    r += std::to_string(raw.Commit()) + " ";
    raw.Init();
    r += std::to_string(raw.Preop(nullptr, nullptr, 0, 0, nullptr)) + " ";
    // No action: nothing to commit, even with a provider in the list.
    CMI_Provider p("cmtest", "v1_0", "p1", "{}", true, nullptr, 0);
    raw.add_provider(&p);
    r += std::to_string(raw.Commit()) + " ";
    // A path too long for the repository's buffers is refused.
    MessageCapture msgs;
    r += std::to_string(CMI_Repair_Log::do_repairs(0, 1, 0, std::string(1100, 'x').c_str()));
    r += msgs.all().find("Unable to resolve version") != std::string::npos ? " 54" : " no54";
    return r;
  });
  EXPECT_EQ(out, "6+ 10+ 13+ 27+ 95+ 58- 90- 0- 1072 1072 0 0 200001 54");
  out = in_child([] {
    TempHome home;
    home.write_conf("cmiEnabled=false\n");
    std::unique_ptr<CMI_Session> s;
    std::string r;
    for (int code : {10, 95, 58})
      r += std::to_string(CMI_Session::get_session(code, s)) + (s ? "+ " : "- ");
    return r;
  });
  EXPECT_EQ(out, "200016- 200016- 200016- ");
}

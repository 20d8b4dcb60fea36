// Sessions on real repositories, made once for the program, with the test
// plug-in as provider "p1" on their main branch type:
//   /vobs/s7   feature level 7 (versions keep a task list of their own)
//   /vobs/s6   feature level 6
// Each has one element a.c with one version. Tasks are associated through a
// session's commit; failures reach the repair log, which a replay sends
// again.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cmi/cmi_action.h"
#include "cmi/cmi_custom_options.h"
#include "cmi/cmi_policy.h"
#include "cmi/cmi_provider_credentials.h"
#include "cmi/cmi_repair_log.h"
#include "cmi/cmi_session_engine.h"
#include "cmi/cmi_status.h"
#include "cmi/cmi_task.h"
#include "cmi/cmi_tv_version.h"
#include "cmi_plugin_fixture.h"
#include "ks/stg.h"
#include "ks/sysutl.h"
#include "testing/vob_writer.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

namespace {

namespace fs = std::filesystem;
using cmitest::MessageCapture;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct Repo {
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t ver = 0;
};

struct World {
  cmitest::PluginHome home;
  tv_testing::PrivateLockManager lockmgr;
  tv_testing::TempDir work{"sessions"};
  Repo s7, s6, n;
};

class CmiSession : public ::testing::Test {
 protected:
  static std::unique_ptr<World> w;

  static void ok(const std::vector<std::string>& args) {
    vob_ob_end_reads();
    std::vector<std::string> argv{tv_testing::bin_dir() + "/tolvtool"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = tv_testing::run(argv);
    ASSERT_EQ(0, r.status) << args[0] << ": " << r.out << r.err;
  }
  static void make_repo(Repo& r, const std::string& tag, int level,
                        const std::string& type = "cmtest", const std::string& prov = "p1") {
    std::string storage = (w->home.path() / ("var" + tag + ".vbs")).string();
    fs::create_directories(fs::path(storage).parent_path());
    ASSERT_EQ(0, vob_ob_create_fl_schema(storage.c_str(), tag.c_str(), "", level, 0, &r.vob));
    for (const char* t : {"TV_CMI_PROVIDERS", "TV_CMI_CONTEXT", "TV_CMI_TASK"})
      ok({"mkattype", "-vtype", "string", "-nc", std::string(t) + "@" + tag});
    ok({"mkcmprovider", "-vob", tag, "-type", type, "-version", "v1_0", "-des", "d", "-con",
        "url:x", prov});
    ok({"mkcmprovider", "-brtype", "main@" + tag, prov});
    uint32_t root = 0, elem = 0;
    ASSERT_EQ(0, vob_ob_get_root_nsdir_elem(r.vob, &root));
    std::vector<uint32_t> made;
    tv_testing::VobWriter writer(r.vob);
    ASSERT_EQ(0, writer.mkelems(root, {"a.c"}, "text_file", &made));
    elem = made.at(0);
    ASSERT_EQ(0, tv_testing::VobWriter(r.vob).newver(elem, w->work.path() / (tag.substr(6) + ".c"),
                                                     "one\n", 0, &r.ver));
  }

  static void SetUpTestSuite() {
    w = std::make_unique<World>();
    ASSERT_TRUE(w->lockmgr.started());
    w->home.install_templates();
    w->home.install_type_managers();
    make_repo(w->s7, "/vobs/s7", 7);
    make_repo(w->s6, "/vobs/s6", 6);
    // The mock provider "p" for the shell driver.
    fs::copy_file(fs::path(tv_testing::bin_dir()) / "../lib/libcmstubv1_0.so",
                  w->home.path() / "lib/libcmstubv1_0.so");
    fs::permissions(w->home.path() / "lib/libcmstubv1_0.so", fs::perms(0755));
    make_repo(w->n, "/vobs/n", 7, "cmstub", "p");
    ok({"mkbrtype", "-nc", "bare@/vobs/s6"});
    // Two paging providers on one branch type: 30 tasks and 3.
    ok({"mkbrtype", "-nc", "q@/vobs/s6"});
    for (auto [name, url] :
         {std::pair<const char*, const char*>{"pa", "url:tasks30"}, {"pb", "url:tasks3"}}) {
      ok({"mkcmprovider", "-vob", "/vobs/s6", "-type", "cmtest", "-version", "v1_0", "-des", "d",
          "-con", url, name});
      ok({"mkcmprovider", "-brtype", "q@/vobs/s6", name});
    }
  }
  static void TearDownTestSuite() {
    vob_ob_close_all();
    w.reset();
  }
  void SetUp() override {
    for (const char* v :
         {"CMTEST_RESULT", "CMTEST_RESULT_ASSOCIATE", "CMTEST_RESULT_COMMIT",
          "CMTEST_RESULT_DISASSOCIATE", "CMTEST_RESULT_TRANSITION", "CMTEST_OUTPUT"})
      unsetenv(v);
    fs::remove(record_path());
    fs::remove(repair_path());
  }

  static fs::path record_path() { return w->home.path() / "record"; }
  static fs::path repair_path() { return w->home.path() / "log/cmi_repair_log"; }
  static std::string repair_text() { return cmitest::TempHome::read(repair_path()); }

  // A session holding one action of the kind for each task on the version.
  static int commit(Repo& r, unsigned kind, const std::vector<std::string>& tasks,
                    const std::string& operation = "vob_op_null_op") {
    CMI_Session session(0);
    session.Init();
    auto* ver = static_cast<CMI_TVVersion*>(
        session.keep_resource(std::make_unique<CMI_TVVersion>(r.vob, r.ver, "/vobs/x/a.c", "v1")));
    EXPECT_EQ(0, ver->resolve_resource());
    EXPECT_EQ(0, ver->register_providers());
    for (const auto& t : tasks) {
      CMI_CMObject* task = CMI_CMObject::get_cmobject(t);
      if (!task) return -1;
      session.add_provider(task->get_provider());
      session.add_action(std::make_unique<CMI_Action>(kind, ver, task, operation));
    }
    return session.Commit();
  }
  static std::string tasks_of(Repo& r) {
    CMI_TVVersion ver(r.vob, r.ver, "/vobs/x/a.c", "v1");
    return ver.get_tasks_attribute();
  }
  static std::vector<std::string> repo_list(Repo& r) {
    std::vector<std::string> out;
    stg_area_t area = stg_create_area(0);
    vob_cursor_h_t_struct* cursor = nullptr;
    char* names[64];
    int n = 0;
    while (vob_ver_get_tasks(r.vob, r.ver, &cursor, 64, area, names, &n) == 0 && n > 0)
      for (int i = 0; i < n; i++) out.emplace_back(names[i]);
    stg_free_area(area);
    return out;
  }
};

std::unique_ptr<World> CmiSession::w;

TEST_F(CmiSession, AssociationsReachBothSides) {
  MessageCapture msgs;
  EXPECT_EQ(0, commit(w->s7, CMI_ACTION_ASSOCIATE, {"42@p1"}));
  EXPECT_EQ(0, commit(w->s7, CMI_ACTION_ASSOCIATE, {"43@p1", "42@p1"}));
  EXPECT_EQ(tasks_of(w->s7), "42@p1;43@p1");
  EXPECT_EQ(repo_list(w->s7), (std::vector<std::string>{"42@p1", "43@p1"}));
  EXPECT_TRUE(contains(msgs.output(), "Added task association \"43@p1\" to version")) << msgs.all();
  std::string rec = cmitest::TempHome::read(record_path());
  EXPECT_TRUE(contains(rec,
                       "call ASSOCIATE instance {\"cmtask\":{\"taskid\":\"42\"},"
                       "\"tvversion\":{\"display_name\":"))
      << rec;
  EXPECT_TRUE(contains(rec, "\"viewtype\":\"base\"}}\n")) << rec;
  EXPECT_TRUE(contains(rec, "\"universal_selector\":\"oid:")) << rec;
  EXPECT_TRUE(contains(rec, "call COMMIT")) << rec;
  // A task name that would come back as other tasks, or break the
  // providers' documents, names no task: nothing is written.
  for (const char* bad : {"4;5@p1", "4\"2@p1", "4}@p1", "4]@p1"}) {
    msgs.clear();
    EXPECT_EQ(-1, commit(w->s7, CMI_ACTION_ASSOCIATE, {bad})) << bad;
    EXPECT_TRUE(contains(msgs.all(), std::string("Must provide value for \"") + bad + "\"."))
        << msgs.all();
  }
  EXPECT_EQ(tasks_of(w->s7), "42@p1;43@p1");
  {
    // The version's own calls: a task it has is not written twice, one it
    // lacks is reported (message 38) and nothing changes, empty pieces of the
    // stored text are no tasks.
    CMI_TVVersion ver(w->s7.vob, w->s7.ver, "/vobs/x/a.c", "v1");
    msgs.clear();
    EXPECT_EQ(0, ver.associate_task("42@p1"));
    EXPECT_EQ(0, ver.disassociate_task("99@p1"));
    EXPECT_TRUE(contains(msgs.all(), "Version \"/vobs/x/a.c\" not associated with task \"99@p1\"."))
        << msgs.all();
    EXPECT_EQ(tasks_of(w->s7), "42@p1;43@p1");
    CMI_TVAttype at(w->s7.vob, "TV_CMI_TASK", 4);
    ASSERT_EQ(0, at.set_attribute(w->s7.ver, "\";42@p1;;43@p1;\"", 1));
    EXPECT_EQ(ver.get_tasks_list(), (std::vector<std::string>{"42@p1", "43@p1"}));
    EXPECT_EQ(0, ver.associate_task("44@p1"));
    EXPECT_EQ(tasks_of(w->s7), "42@p1;43@p1;44@p1");
    EXPECT_EQ(0, ver.disassociate_task("44@p1"));
    EXPECT_EQ(tasks_of(w->s7), "42@p1;43@p1");
  }
  // Feature level 6 keeps the attribute only.
  EXPECT_EQ(0, commit(w->s6, CMI_ACTION_ASSOCIATE, {"42@p1", "43@p1"}));
  EXPECT_EQ(tasks_of(w->s6), "42@p1;43@p1");
  // Disassociation removes one, then the attribute itself.
  EXPECT_EQ(0, commit(w->s6, CMI_ACTION_DISASSOCIATE, {"42@p1"}));
  EXPECT_EQ(tasks_of(w->s6), "43@p1");
  EXPECT_EQ(0, commit(w->s6, CMI_ACTION_DISASSOCIATE, {"43@p1"}));
  EXPECT_EQ(tasks_of(w->s6), "");
  // A transition names the operation that drove it.
  fs::remove(record_path());
  EXPECT_EQ(0, commit(w->s6, CMI_ACTION_TRANSITION, {"43@p1"}, "checkout"));
  rec = cmitest::TempHome::read(record_path());
  EXPECT_TRUE(contains(rec,
                       "call TRANSITION instance {\"cmtask\":{\"taskid\":\"43\"},"
                       "\"cmtrans\":{\"vobOp\":\"checkout\"},\"tvversion\":"))
      << rec;
  EXPECT_TRUE(contains(msgs.output(), "Completed state transition of task \"43@p1\"."))
      << msgs.all();
}

TEST_F(CmiSession, OutcomeTable) {
  struct Case {
    unsigned kind;
    const char* result;
    int status;
    const char* printed;  // "" for nothing printed
    const char* logged;
    bool repair_line;
  } cases[] = {
      {CMI_ACTION_ASSOCIATE, "0", 0, "Added task association \"50@p1\"",
       "Change Management association succeeded : task \"50@p1\"", false},
      {CMI_ACTION_ASSOCIATE, "1", 0, "", "Change Management association queued : task \"50@p1\" ,",
       false},
      {CMI_ACTION_ASSOCIATE, "2", CMI_ST_FAILURE, "",
       "Change Management association failed : task \"50@p1\"", true},
      {CMI_ACTION_ASSOCIATE, "-1", CMI_ST_FAILURE, "",
       "Change Management association failed : task \"50@p1\"", true},
      {CMI_ACTION_DISASSOCIATE, "0", 0, "Removed task association \"50@p1\"",
       "Change Management disassociation succeeded : task \"50@p1\"", false},
      {CMI_ACTION_DISASSOCIATE, "1", 0, "", "Change Management disassociation queued", false},
      {CMI_ACTION_DISASSOCIATE, "-1", CMI_ST_FAILURE, "",
       "Change Management disassociation failed : task \"50@p1\"", true},
      {CMI_ACTION_TRANSITION, "0", 0, "Completed state transition of task \"50@p1\".",
       "Tolvane transition succeeded : task \"50@p1\".", false},
      {CMI_ACTION_TRANSITION, "1", 0, "", "Change Management association queued : task \"50@p1\" .",
       false},
      {CMI_ACTION_TRANSITION, "2", 0, "", "", false},
      {CMI_ACTION_TRANSITION, "-1", CMI_ST_FAILURE, "",
       "Tolvane transition failed : task \"50@p1\"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + c.result);
    // The repository side of a disassociation needs the task there.
    if (c.kind == CMI_ACTION_DISASSOCIATE) {
      ASSERT_EQ(0, commit(w->s6, CMI_ACTION_ASSOCIATE, {"50@p1"}));
    }
    fs::remove(repair_path());
    std::string log_before = w->home.log_text();
    setenv("CMTEST_RESULT_ASSOCIATE", c.kind == CMI_ACTION_ASSOCIATE ? c.result : "0", 1);
    setenv("CMTEST_RESULT_DISASSOCIATE", c.result, 1);
    setenv("CMTEST_RESULT_TRANSITION", c.result, 1);
    MessageCapture msgs;
    EXPECT_EQ(c.status, commit(w->s6, c.kind, {"50@p1"}));
    std::string log = w->home.log_text().substr(log_before.size());
    if (*c.printed)
      EXPECT_TRUE(contains(msgs.output(), c.printed)) << msgs.all();
    else
      EXPECT_EQ(msgs.output(), "");
    if (*c.logged)
      EXPECT_TRUE(contains(log, c.logged)) << log;
    else
      EXPECT_FALSE(contains(log, "50@p1")) << log;
    std::string repair = repair_text();
    EXPECT_EQ(!repair.empty(), c.repair_line) << repair;
    if (c.repair_line) {
      const char* kind_text = c.kind == CMI_ACTION_ASSOCIATE ? "\"ACTION_KIND\":\"Associate\""
                              : c.kind == CMI_ACTION_DISASSOCIATE
                                  ? "\"ACTION_KIND\":\"Disassociate\""
                                  : "\"ACTION_KIND\":\"Transition\"";
      EXPECT_TRUE(contains(repair, kind_text)) << repair;
      EXPECT_TRUE(contains(repair, "\"TVRES_MTYPE\":\"8\"")) << repair;
      EXPECT_TRUE(contains(repair, "\"CM_RESOURCE_ID\":\"50@p1\"")) << repair;
    }
    unsetenv("CMTEST_RESULT_ASSOCIATE");
    unsetenv("CMTEST_RESULT_DISASSOCIATE");
    unsetenv("CMTEST_RESULT_TRANSITION");
    (void)commit(w->s6, CMI_ACTION_DISASSOCIATE, {"50@p1"});
  }
}

TEST_F(CmiSession, QueuedActionsReachTheLogOnlyWhenCommitFails) {
  setenv("CMTEST_RESULT_ASSOCIATE", "1", 1);
  EXPECT_EQ(0, commit(w->s6, CMI_ACTION_ASSOCIATE, {"60@p1"}));
  EXPECT_EQ(repair_text(), "");
  setenv("CMTEST_RESULT_COMMIT", "-1", 1);
  EXPECT_EQ(CMI_ST_FAILURE, commit(w->s6, CMI_ACTION_ASSOCIATE, {"61@p1"}));
  std::string repair = repair_text();
  EXPECT_TRUE(contains(repair, "\"CM_RESOURCE_ID\":\"61@p1\"")) << repair;
  // The earlier session's queued entry went with it.
  EXPECT_FALSE(contains(repair, "60@p1")) << repair;
  EXPECT_TRUE(contains(w->home.log_text(), "Some Change Management providers failed to commit!"));
  EXPECT_EQ(CMI_Repair_Log::pending_count(), 0u);
  unsetenv("CMTEST_RESULT_COMMIT");
  unsetenv("CMTEST_RESULT_ASSOCIATE");
  (void)commit(w->s6, CMI_ACTION_DISASSOCIATE, {"60@p1", "61@p1"});
}

// The associations of one commit are written ahead as one change: each
// version gets its tasks (twice the same task on one version: once), and
// when one version refuses its write the others still get theirs, only its
// tracker side is skipped and its failure is said once. A queue that also
// takes a task off a version keeps the one-at-a-time order.
TEST_F(CmiSession, AssociationsOfOneCommitAreOneChange) {
  uint32_t root = 0;
  ASSERT_EQ(0, vob_ob_get_root_nsdir_elem(w->s7.vob, &root));
  std::vector<uint32_t> made;
  ASSERT_EQ(0, tv_testing::VobWriter(w->s7.vob).mkelems(root, {"many.c"}, "text_file", &made));
  std::vector<uint32_t> vers;
  for (int i = 0; i < 4; i++) {
    uint32_t v = 0;
    ASSERT_EQ(0, tv_testing::VobWriter(w->s7.vob).newver(made.at(0), w->work.path() / "many.c",
                                                         std::to_string(i) + "\n", 0, &v));
    vers.push_back(v);
  }
  struct Step {
    unsigned kind;
    int ver;
    const char* task;
  };
  auto run = [&](const std::vector<Step>& steps) {
    CMI_Session session(0);
    session.Init();
    std::vector<CMI_TVVersion*> kept;
    for (size_t i = 0; i < vers.size(); i++) {
      std::string name = "/vobs/x/many.c@" + std::to_string(i);
      kept.push_back(static_cast<CMI_TVVersion*>(session.keep_resource(
          std::make_unique<CMI_TVVersion>(w->s7.vob, vers[i], name.c_str(), "v1"))));
      EXPECT_EQ(0, kept.back()->resolve_resource());
    }
    EXPECT_EQ(0, kept[0]->register_providers());
    for (const Step& s : steps) {
      CMI_CMObject* task = CMI_CMObject::get_cmobject(s.task);
      if (!task) return -1;
      session.add_provider(task->get_provider());
      session.add_action(std::make_unique<CMI_Action>(s.kind, kept[s.ver], task));
    }
    return session.Commit();
  };
  auto tasks = [&](int i) {
    CMI_TVVersion v(w->s7.vob, vers[i], "x", "v1");
    return v.get_tasks_attribute();
  };
  auto sent = [&]() {
    std::string rec = cmitest::TempHome::read(record_path());
    int n = 0;
    for (size_t at = rec.find("call ASSOCIATE"); at != std::string::npos;
         at = rec.find("call ASSOCIATE", at + 1))
      ++n;
    return n;
  };
  const unsigned A = CMI_ACTION_ASSOCIATE, D = CMI_ACTION_DISASSOCIATE;

  EXPECT_EQ(
      0,
      run({{A, 0, "70@p1"}, {A, 1, "70@p1"}, {A, 2, "70@p1"}, {A, 2, "71@p1"}, {A, 2, "70@p1"}}));
  EXPECT_EQ(tasks(0), "70@p1");
  EXPECT_EQ(tasks(1), "70@p1");
  EXPECT_EQ(tasks(2), "70@p1;71@p1");
  EXPECT_EQ(sent(), 5);

  fs::remove(record_path());
  EXPECT_EQ(0, run({{D, 2, "71@p1"}, {A, 2, "71@p1"}, {A, 3, "71@p1"}}));
  EXPECT_EQ(tasks(2), "70@p1;71@p1");
  EXPECT_EQ(tasks(3), "71@p1");

  vob_event_info_t ev{};
  ASSERT_EQ(0, vob_event_info_get_curr(w->s7.vob, nullptr, &ev));
  ASSERT_EQ(0, vob_obj_set_lock(w->s7.vob, vers[1], 0, nullptr, 0, &ev));
  vob_event_info_free(&ev);
  fs::remove(record_path());
  std::string log_before = w->home.log_text();
  MessageCapture msgs;
  EXPECT_EQ(CMI_ST_FAILURE, run({{A, 0, "72@p1"}, {A, 1, "72@p1"}, {A, 3, "72@p1"}}));
  EXPECT_EQ(tasks(0), "70@p1;72@p1");
  EXPECT_EQ(tasks(1), "70@p1");
  EXPECT_EQ(tasks(3), "71@p1;72@p1");
  EXPECT_EQ(sent(), 2);
  std::string all = msgs.all();
  size_t lock = all.find("Lock on version");
  EXPECT_NE(lock, std::string::npos) << all;
  EXPECT_EQ(all.find("Lock on version", lock + 1), std::string::npos) << all;
  std::string log = w->home.log_text().substr(log_before.size());
  size_t failed = log.find("Tolvane association failed");
  EXPECT_NE(failed, std::string::npos) << log;
  EXPECT_EQ(log.find("Tolvane association failed", failed + 1), std::string::npos) << log;
  EXPECT_TRUE(contains(log, "Lock on version")) << log;
}

// The newcomer's round: a failed association is logged, and a replay with
// the provider back sends it again.
TEST_F(CmiSession, FailedAssociationIsReplayed) {
  setenv("CMTEST_RESULT_ASSOCIATE", "-1", 1);
  EXPECT_EQ(CMI_ST_FAILURE, commit(w->s7, CMI_ACTION_ASSOCIATE, {"70@p1"}));
  unsetenv("CMTEST_RESULT_ASSOCIATE");
  std::string repair = repair_text();
  ASSERT_TRUE(contains(repair, "\"CM_RESOURCE_ID\":\"70@p1\"")) << repair;
  fs::remove(record_path());
  MessageCapture msgs;
  EXPECT_EQ(0, cmi_repair(0, 0, 0, nullptr));
  EXPECT_TRUE(contains(msgs.all(), "Commit of Change Management actions succeeded.")) << msgs.all();
  std::string rec = cmitest::TempHome::read(record_path());
  EXPECT_TRUE(contains(rec, "call ASSOCIATE instance {\"cmtask\":{\"taskid\":\"70\"}")) << rec;
  EXPECT_FALSE(fs::exists(repair_path()));
  EXPECT_TRUE(fs::exists(repair_path().string() + ".backup"));
  // A failure during the replay is reported but not logged again.
  fs::remove(repair_path().string() + ".backup");
  tv_testing::write_file(repair_path(), repair);
  setenv("CMTEST_RESULT_ASSOCIATE", "-1", 1);
  msgs.clear();
  EXPECT_EQ(CMI_ST_FAILURE, cmi_repair(0, 0, 0, nullptr));
  EXPECT_TRUE(contains(msgs.all(), "Some Change Management integration actions have failed."));
  EXPECT_FALSE(fs::exists(repair_path()));
  unsetenv("CMTEST_RESULT_ASSOCIATE");
  // Migrating records of another tool: an activity that does not resolve.
  fs::path other = w->work.path() / "migrate.log";
  tv_testing::write_file(
      other,
      "{\"ACTION_KIND\":\"Associate\",\"CM_RESOURCE_ID\":\"71@p1\","
      "\"TVRES_DISP_NAME\":\"activity:nosuch@/vobs/s6\",\"TVRES_MTYPE\":\"38\"}\n");
  msgs.clear();
  EXPECT_EQ(CMI_ST_FAILURE, cmi_repair(1, 0, 1, other.c_str()));
  EXPECT_TRUE(contains(msgs.all(), "Tolvane object \"activity:nosuch@/vobs/s6\" not found."))
      << msgs.all();
  EXPECT_TRUE(fs::exists(other));
}

TEST_F(CmiSession, QueryPages) {
  uint32_t q = 0;
  ASSERT_EQ(0, vob_resolve_type(w->s6.vob, 14, "q", 0, 0, &q));
  setenv("CMTEST_PAGES", "1", 1);
  stg_area_t area = stg_create_area(0);
  CMI_Session_Query session;
  session.Init();
  void* cursor = nullptr;
  std::vector<std::string> pages;
  for (int call = 0; call < 6; ++call) {
    cmi_query_result_t* res = nullptr;
    int32_t count = -1;
    ASSERT_EQ(0, session.query_provider(w->s6.vob, q, 8, {}, &res, &cursor, &count, area));
    if (count == 0) break;
    pages.push_back(std::string(res[0].name) + ":" + std::to_string(res[0].count) + ":" +
                    res[0].fields[0] + (cursor ? "+" : ""));
  }
  EXPECT_EQ(pages, (std::vector<std::string>{"pa:25:1+", "pa:5:26", "pb:3:1"}));
  EXPECT_EQ(0, session.Commit());
  std::string rec = cmitest::TempHome::read(record_path());
  EXPECT_TRUE(contains(rec, "{\"cursor\":\"00000000\",\"maxcount\":\"25\"}")) << rec;
  unsetenv("CMTEST_PAGES");

  // Page documents read alone.
  struct {
    const char* doc;
    int status, finished, count;
  } cases[] = {
      {"{\"continue\":\"true\",\"cmtasks\":[{\"taskid\":\"1\"}]}", CMI_ST_FAILURE, 0, 1},
      {"{\"continue\":\"false\"}", 0, 1, 0},
      {"{\"continue\":\"true\"}", CMI_ST_FAILURE, 0, 0},
      {"{\"continue\":\"false\",\"cmtasks\":[{\"task_desc\":\"x\"}]}", 0, 1, 1},
      {"not json", CMI_ST_FAILURE, 0, 0},
  };
  for (const auto& c : cases) {
    cmi_query_result_t rec_one{};
    int finished = -1;
    void* cur = nullptr;
    EXPECT_EQ(c.status,
              CMI_Session_Query::parse_and_populate_result(c.doc, rec_one, &finished, &cur, area))
        << c.doc;
    EXPECT_EQ(c.finished, finished) << c.doc;
    EXPECT_EQ(c.count, rec_one.count) << c.doc;
  }
  cmi_query_result_t unknown{};
  int finished = 0;
  void* cur = nullptr;
  ASSERT_EQ(0, CMI_Session_Query::parse_and_populate_result(
                   "{\"continue\":\"false\",\"cmtasks\":[{\"task_desc\":\"x\"}]}", unknown,
                   &finished, &cur, area));
  EXPECT_STREQ(unknown.fields[0], "<unknown>");
  EXPECT_STREQ(unknown.values[0], "x");
  stg_free_area(area);
}

TEST_F(CmiSession, CheckoutTransition) {
  CMI_Session_Transition session(10, w->s7.vob, w->s7.ver, "/vobs/x/a.c", "v1");
  session.Init();
  EXPECT_EQ(0, session.transition_preop(10));
  EXPECT_EQ(CMI_ST_FAILURE, session.Preop(nullptr, nullptr, 0, 0, nullptr));
  SUM_TaskList tasks;
  tasks.append(SUM_Task(SUM_String("80@p1")));
  tasks.append(SUM_Task(SUM_String("81@p1")));
  ASSERT_EQ(0, session.transition_postop(10, tasks));
  EXPECT_EQ(2u, session.action_count());
  EXPECT_EQ(2u, session.provider_count());
  EXPECT_EQ(0, session.Commit());
  std::string rec = cmitest::TempHome::read(record_path());
  EXPECT_TRUE(contains(rec, "\"cmtrans\":{\"vobOp\":\"checkout\"}")) << rec;
  size_t commits = 0;
  for (size_t at = rec.find("call COMMIT"); at != std::string::npos;
       at = rec.find("call COMMIT", at + 1))
    ++commits;
  EXPECT_EQ(2u, commits);
  // A task of no registered provider fails the step; an empty list does not.
  SUM_TaskList unknown;
  unknown.append(SUM_Task(SUM_String("1@nowhere")));
  CMI_Session_Transition other(10, w->s7.vob, w->s7.ver, "/vobs/x/a.c", "v1");
  other.Init();
  EXPECT_EQ(CMI_ST_FAILURE, other.transition_postop(10, unknown));
  CMI_Session_Transition none(10, w->s7.vob, w->s7.ver, "/vobs/x/a.c", "v1");
  none.Init();
  EXPECT_EQ(0, none.transition_postop(10, SUM_TaskList()));
  EXPECT_EQ(0, none.Commit());
}

namespace {
// A scripted login: answers with a user and counts its calls and the retry
// counts it saw; cancels once cancel_after calls were made.
struct Script {
  std::vector<int> retries;
  int cancel_after = 99;
};
Script g_script;
void scripted_login(Cmi_LoginCB& cb, int& cancel) {
  g_script.retries.push_back(cb.get_credentials().get_retry());
  if (static_cast<int>(g_script.retries.size()) > g_script.cancel_after) {
    cancel = 1;
    return;
  }
  cb.get_credentials().set_credentials("ann", "pw");
}
}  // namespace

TEST_F(CmiSession, WebCredentials) {
  CMI_Provider provider("cmtest", "v1_0", "web1", "{\"url\":\"x\"}", true, nullptr, 1);
  ASSERT_TRUE(provider.is_valid());
  setenv("CMI_UTV_SERVER_ENV", "TRUE", 1);
  CMI_Session session(0);
  session.Init();
  std::string response;
  // No callback at all.
  CMI_Provider_Credentials::set_login_callback(Cmi_LoginCB());
  EXPECT_EQ(CMI_ST_INVALID_CALL, session.initialize_web_provider(provider, response));
  // 10006 asks again with a rising retry count, until the user cancels.
  CMI_Provider_Credentials::set_login_callback(Cmi_LoginCB(scripted_login, nullptr));
  g_script = Script{{}, 3};
  setenv("CMTEST_OUTPUT", "{\"status_code\":\"10006\"}", 1);
  setenv("CMTEST_RESULT_INITIALIZE", "-1", 1);
  MessageCapture msgs;
  EXPECT_EQ(CMI_ST_FAILURE, session.initialize_web_provider(provider, response));
  EXPECT_EQ(g_script.retries, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(contains(msgs.all(), "CM Provider login was cancelled by the user.")) << msgs.all();
  std::string rec = cmitest::TempHome::read(record_path());
  EXPECT_TRUE(contains(rec, "\"password\":\"pw\"")) << rec;
  EXPECT_TRUE(contains(rec, "\"username\":\"ann\"")) << rec;
  // Any other answer counts as initialised.
  unsetenv("CMTEST_RESULT_INITIALIZE");
  setenv("CMTEST_OUTPUT", "{\"status_code\":\"10009\"}", 1);
  g_script = Script{};
  EXPECT_EQ(0, session.initialize_web_provider(provider, response));
  unsetenv("CMTEST_OUTPUT");
  unsetenv("CMI_UTV_SERVER_ENV");
  CMI_Provider_Credentials::set_login_callback(Cmi_LoginCB());
  CMI_Provider_Credentials("web1", "").clear_credentials();
}

// The newcomer's round through the shell driver and the mock provider.
TEST_F(CmiSession, ShellDriverRoundTrip) {
  auto cmicall = [](const std::vector<std::string>& args) {
    vob_ob_end_reads();
    std::vector<std::string> argv{tv_testing::bin_dir() + "/cmicall"};
    argv.insert(argv.end(), args.begin(), args.end());
    return tv_testing::run(argv);
  };
  setenv("RIDUDU_FAIL_ASSOC", "1", 1);
  auto r = cmicall({"associate", "/vobs/n", "a.c", "42@p"});
  unsetenv("RIDUDU_FAIL_ASSOC");
  EXPECT_EQ(1, r.status) << r.out << r.err;
  std::string repair = repair_text();
  EXPECT_TRUE(contains(repair, "\"ACTION_KIND\":\"Associate\"")) << repair;
  EXPECT_TRUE(contains(repair, "\"CM_RESOURCE_ID\":\"42@p\"")) << repair;
  EXPECT_TRUE(contains(repair, "\"TV_VIEW_TAG\":\"cmicall\"")) << repair;
  r = cmicall({"repair"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Commit of Change Management actions succeeded.")) << r.out;
  EXPECT_TRUE(contains(r.out, "Using repair log file")) << r.out;
  // Nothing left to replay.
  r = cmicall({"repair"});
  EXPECT_EQ(1, r.status);
  EXPECT_TRUE(contains(r.err, "Some Change Management integration actions have failed.")) << r.err;
  r = cmicall({"session", "10", "/vobs/n", "a.c", "42@p"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  for (std::vector<std::string> bad : {std::vector<std::string>{"bogus"},
                                       {"repair", "-preview", "-migrate"},
                                       {"associate", "/vobs/n", "no/such.c", "1@p"}}) {
    r = cmicall(bad);
    EXPECT_EQ(2, r.status) << bad[0];
  }
}

TEST_F(CmiSession, CheckinTaskCheck) {
  uint32_t main_bt = 0;
  ASSERT_EQ(0, vob_resolve_type(w->s6.vob, 14, "main", 0, 0, &main_bt));
  CMI_TVBrtype bt(w->s6.vob, main_bt);
  ASSERT_EQ(0, bt.register_providers());  // "p1" names the task objects' provider
  auto provider = [](const char* name, const char* options) {
    return std::make_unique<CMI_Provider>("cmtest", "v1_0", name, "{\"url\":\"x\"}", true,
                                          CMI_CustomOptions::create_instance(options), 1);
  };
  auto calls = [](const char* op) {
    std::string rec = cmitest::TempHome::read(record_path());
    size_t n = 0;
    for (size_t at = rec.find(std::string("call ") + op); at != std::string::npos;
         at = rec.find(std::string("call ") + op, at + 1))
      ++n;
    return n;
  };
  CMI_Session session(0);
  session.Init();
  MessageCapture msgs;
  // Only ciVerifyProv: an authentication failure passes, and the walk ends.
  auto a = provider("a", "{\"ciVerifyProv\":\"true\"}");
  auto p1 = provider("p1", "{\"validate\":\"true\"}");
  setenv("CMTEST_RESULT_CONNECT", "-1", 1);
  setenv("CMTEST_OUTPUT", "{\"status_code\":\"10006\"}", 1);
  EXPECT_EQ(0, session.check_providers({{"a", a.get()}, {"p1", p1.get()}}, {"5@p1"}));
  EXPECT_EQ(1u, calls("CONNECT"));
  EXPECT_EQ(0u, calls("GET_TASK"));
  // With ciVerifyUser the same answer fails.
  auto u = provider("u", "{\"ciVerifyUser\":\"true\"}");
  EXPECT_EQ(CMI_ST_FAILURE, session.check_providers({{"u", u.get()}}, {}));
  unsetenv("CMTEST_RESULT_CONNECT");
  // validate without a task of the provider contacts nothing.
  fs::remove(record_path());
  EXPECT_EQ(0, session.check_providers({{"p1", p1.get()}}, {"5@other"}));
  EXPECT_EQ(0u, calls("INITIALIZE") + calls("GET_TASK"));
  // A task the provider does not know.
  setenv("CMTEST_OUTPUT", "{\"status_code\":\"10005\"}", 1);
  setenv("CMTEST_RESULT_GET_TASK", "-1", 1);
  EXPECT_EQ(CMI_ST_FAILURE, session.check_providers({{"p1", p1.get()}}, {"5@p1"}));
  EXPECT_TRUE(contains(msgs.all(), "The task \"5@p1\" was not found at provider \"p1\"."))
      << msgs.all();
  std::string rec = cmitest::TempHome::read(record_path());
  EXPECT_TRUE(contains(rec, "call GET_TASK instance {\"cmtask\":{\"taskid\":\"5\"}}")) << rec;
  // Reached: the tasks are then not looked up.
  fs::remove(record_path());
  unsetenv("CMTEST_OUTPUT");
  auto both = provider("p1", "{\"ciVerifyProv\":\"true\",\"validate\":\"true\"}");
  EXPECT_EQ(0, session.check_providers({{"p1", both.get()}}, {"5@p1"}));
  EXPECT_EQ(0u, calls("GET_TASK"));
  unsetenv("CMTEST_RESULT_GET_TASK");
}

TEST_F(CmiSession, InteractiveCredentials) {
  CMI_Provider provider("cmtest", "v1_0", "loc1", "{\"url\":\"x\"}", true, nullptr, 1);
  ks_set_gex_dynamic(1);
  MessageCapture msgs;
  CMI_Provider_Credentials::set_login_callback(Cmi_LoginCB(scripted_login, nullptr));
  CMI_Session session(0);
  session.Init();
  std::string response;
  // Registered credentials not found: the prompt comes without a retry.
  g_script = Script{};
  setenv("CMTEST_OUTPUT", "{\"status_code\":\"10005\"}", 1);
  setenv("CMTEST_RESULT_INITIALIZE", "-1", 1);
  EXPECT_EQ(0, session.initialize_local_provider(provider, response));
  EXPECT_EQ(g_script.retries, std::vector<int>{0});
  CMI_Provider_Credentials("loc1", "").clear_credentials();
  // Refused registered credentials raise it; a cancel ends with 200001.
  g_script = Script{{}, 1};
  setenv("CMTEST_OUTPUT", "{\"status_code\":\"10006\"}", 1);
  EXPECT_EQ(CMI_ST_FAILURE, session.initialize_local_provider(provider, response));
  EXPECT_EQ(g_script.retries, (std::vector<int>{1, 2}));
  // Through initialize_providers the failure is logged with message 145.
  CMI_Provider_Credentials("loc1", "").clear_credentials();
  g_script = Script{{}, 0};
  session.add_provider(&provider);
  EXPECT_EQ(CMI_ST_FAILURE, session.initialize_providers(0));
  EXPECT_TRUE(
      contains(w->home.log_text(),
               "Could not obtain user credentials for Change Management Provider \"loc1\"."));
  unsetenv("CMTEST_OUTPUT");
  unsetenv("CMTEST_RESULT_INITIALIZE");
  ks_set_gex_dynamic(0);
  CMI_Provider_Credentials::set_login_callback(Cmi_LoginCB());
  CMI_Provider_Credentials("loc1", "").clear_credentials();
}

// The branch type's provider p1 requires a task of its own (the default).
TEST_F(CmiSession, BranchTypePolicies) {
  uint32_t main_bt = 0, bare = 0;
  ASSERT_EQ(0, vob_resolve_type(w->s6.vob, 14, "main", 0, 0, &main_bt));
  ASSERT_EQ(0, vob_resolve_type(w->s6.vob, 14, "bare", 0, 0, &bare));
  CMI_Policy policy;
  MessageCapture msgs;
  bool conforms = false;
  EXPECT_EQ(0, policy.chk_ver_prov_tasks(w->s6.vob, main_bt, {"9@p2", "1@p1"}, 0, &conforms));
  EXPECT_TRUE(conforms);
  EXPECT_EQ(0, policy.chk_ver_prov_tasks(w->s6.vob, main_bt, {"9@p2"}, 1, &conforms));
  EXPECT_FALSE(conforms);
  EXPECT_EQ(msgs.all(), "");
  EXPECT_EQ(0, policy.chk_ver_prov_tasks(w->s6.vob, main_bt, {"9@p2"}, 0, &conforms));
  EXPECT_TRUE(contains(msgs.all(), "at least one task from provider \"p1\".")) << msgs.all();
  std::vector<std::string> missing{"stale"};
  EXPECT_EQ(0, policy.chk_get_missing_provs(w->s6.vob, main_bt, {}, 1, &missing));
  EXPECT_EQ(missing, std::vector<std::string>{"p1"});
  // No provider list, no object.
  EXPECT_EQ(CMI_ST_NOT_IN_FORCE, policy.chk_ver_prov_tasks(w->s6.vob, bare, {}, 0, &conforms));
  EXPECT_EQ(CMI_ST_INVALID_CALL, policy.chk_ver_prov_tasks(w->s6.vob, 0, {}, 0, &conforms));
  EXPECT_EQ(0, policy.chk_get_missing_provs(w->s6.vob, main_bt, {"2@p1"}, 0, &missing));
  EXPECT_TRUE(missing.empty());

  // Removal: all of a required provider's tasks may not go.
  auto list = [](std::vector<const char*> names) {
    SUM_TaskList l;
    for (const char* n : names) l.append(SUM_Task(SUM_String(n)));
    return l;
  };
  struct {
    std::vector<const char*> have, remove;
    int enabled, required;
    bool allowed;
  } cases[] = {
      {{}, {}, 1, 1, false},
      {{"a@p", "b@p"}, {"a@p"}, 1, 1, true},
      {{"a@p", "b@p"}, {"a@p", "a@p"}, 1, 1, false},  // a pair counted twice
      {{"a@p"}, {"a@p"}, 0, 1, true},
      {{"a@p"}, {"a@p"}, 1, 0, true},
  };
  for (const auto& c : cases) {
    int req = c.required;
    bool allowed = !c.allowed;
    EXPECT_EQ(
        0, policy.cmp_remove_task_lists(list(c.have), list(c.remove), c.enabled, &req, &allowed));
    EXPECT_EQ(allowed, c.allowed) << c.have.size() << " " << c.remove.size();
  }
}

}  // namespace

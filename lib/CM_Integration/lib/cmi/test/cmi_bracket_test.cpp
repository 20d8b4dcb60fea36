// The operation bracket as the commands drive it: tolvtool in the copy area
// of a real snapshot view over two repositories made once for the program,
//   /vobs/m   the mock provider "p" on main   (files f.c, g.c)
//   /vobs/f   the test plug-in "p1" on main   (files a.c, b.c, c.c)
// both loaded into the view "bv". The view's current tasks live in the
// per-user file under a HOME of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "cmi/cmi_session.h"
#include "cmi/cmi_session_engine.h"
#include "cmi/cmi_sessions.h"
#include "cmi/cmi_status.h"
#include "cmi/cmi_task.h"
#include "cmi/cmi_tv_activity.h"
#include "cmi/cmi_tv_version.h"
#include "cmi/cmi_util.h"
#include "cmd/cmd_args.h"
#include "cmi_plugin_fixture.h"
#include "ks/imsg.h"
#include "ks/fileutl.h"
#include "ks/sys.h"
#include "ks/sysutl.h"
#include "testing/support.h"
#include "view/view.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"

namespace {

namespace fs = std::filesystem;
using tv_testing::contains;
using tv_testing::read_file;
using tv_testing::write_file;

struct World {
  cmitest::PluginHome home;
  tv_testing::PrivateLockManager lockmgr;
  tv_testing::TempDir work{"bracket"};
  std::string area;
  uint32_t stream = 0, activity = 0, bare_activity = 0;
};

class CmiBracket : public ::testing::Test {
 protected:
  static std::unique_ptr<World> w;

  static tv_testing::RunResult tool(const std::vector<std::string>& args,
                                    const std::string& where = "f",
                                    std::vector<std::string> env = {}) {
    vob_ob_end_reads();
    std::vector<std::string> argv{tv_testing::bin_dir() + "/tolvtool"};
    argv.insert(argv.end(), args.begin(), args.end());
    env.push_back("HOME=" + (w->work.path() / "home").string());
    return tv_testing::run(argv, "", env, std::chrono::seconds(60), w->area + "/" + where);
  }
  static void ok(const std::vector<std::string>& args, const std::string& where = "f") {
    auto r = tool(args, where);
    ASSERT_EQ(0, r.status) << args[0] << ": " << r.out << r.err;
  }

  static void make_elements(const std::string& tag, const std::vector<const char*>& names) {
    vob_vob_h_t_struct* vob = nullptr;
    ASSERT_EQ(0, vob_resolve_vob(tag.c_str(), 0, &vob));
    vob_event_info_t ev{};
    vob_event_info_get_curr(vob, nullptr, &ev);
    uint32_t root = 0, type = 0, co = 0, nv = 0, rb = 0;
    ASSERT_EQ(0, vob_ob_get_root_nsdir_elem(vob, &root));
    ASSERT_EQ(0, vob_resolve_type(vob, 13, "text_file", 0, 0, &type));
    ASSERT_EQ(0, vob_utl_checkout_pvt(vob, nullptr, nullptr, root, 0, 0, nullptr, VOB_CO_NDATA,
                                      nullptr, 0, &ev, nullptr, nullptr, 0, &co));
    std::vector<uint32_t> elems;
    for (const char* n : names) {
      uint32_t e = 0;
      ASSERT_EQ(0, vob_elem_create_cat_pname_update(vob, co, n, type, &ev, &e, nullptr));
      elems.push_back(e);
    }
    ASSERT_EQ(0, vob_elem_get_main_branch(vob, root, &rb));
    ASSERT_EQ(
        0, vob_utl_checkin(vob, nullptr, nullptr, root, rb, nullptr, 1, 0, 0, 0, 1, 0, &ev, &nv));
    for (uint32_t elem : elems) {
      fs::path f = w->work.path() / ("e" + std::to_string(elem));
      uint32_t b = 0, c = 0, v = 0;
      ASSERT_EQ(0, vob_elem_get_main_branch(vob, elem, &b));
      ASSERT_EQ(0, vob_utl_checkout_pvt(vob, f.c_str(), f.c_str(), elem, b, 0, nullptr, 0, nullptr,
                                        0, &ev, nullptr, nullptr, 0, &c));
      write_file(f, "one\n");
      ASSERT_EQ(
          0, vob_utl_checkin(vob, f.c_str(), nullptr, elem, b, nullptr, 1, 0, 0, 0, 1, 0, &ev, &v));
    }
    vob_ob_close_all();
  }

  static void make_repo(const std::string& tag, const std::vector<const char*>& names,
                        const std::string& type, const std::string& prov,
                        const std::string& url = "url:x") {
    std::string storage = (w->home.path() / ("var" + tag + ".vbs")).string();
    fs::create_directories(fs::path(storage).parent_path());
    auto r = tv_testing::run({tv_testing::bin_dir() + "/tvvob", "create", tag, storage});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    make_elements(tag, names);
    for (const char* t : {"TV_CMI_PROVIDERS", "TV_CMI_CONTEXT", "TV_CMI_TASK"})
      ok({"mkattype", "-vtype", "string", "-nc", std::string(t) + "@" + tag}, "");
    ok({"mkcmprovider", "-vob", tag, "-type", type, "-version", "v1_0", "-des", "d", "-con", url,
        prov},
       "");
    ok({"mkcmprovider", "-brtype", "main@" + tag, prov}, "");
  }

  // /vobs/p: project "proj" with the integration stream "int", whose
  // provider p1 (the test plug-in) requires a task, and the activity "act".
  static void make_project() {
    std::string storage = (w->home.path() / "var/p.vbs").string();
    auto r = tv_testing::run({tv_testing::bin_dir() + "/tvvob", "create", "/vobs/p", storage});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    for (const char* t : {"TV_CMI_PROVIDERS", "TV_CMI_CONTEXT", "TV_CMI_TASK"})
      ok({"mkattype", "-vtype", "string", "-nc", std::string(t) + "@/vobs/p"}, "");
    vob_vob_h_t_struct* vob = nullptr;
    ASSERT_EQ(0, vob_resolve_vob("/vobs/p", 0, &vob));
    vob_event_info_t ev{};
    vob_event_info_get_curr(vob, nullptr, &ev);
    uint32_t project = 0;
    ASSERT_EQ(0, vob_wkf_ob_init(vob, 1, &ev));
    ASSERT_EQ(0, vob_wkf_project_create(vob, "proj", &ev, &project));
    ASSERT_EQ(0, vob_wkf_stream_create(vob, "int", project, &ev, &w->stream));
    // A stream that takes activities has its branch type.
    uint32_t brtype = 0, hl = 0;
    ASSERT_EQ(0, vob_brtype_create(vob, "int", 1, &ev, &brtype));
    ASSERT_EQ(0, vob_wkf_stream_bind_brtype(vob, w->stream, vob, brtype, &ev, &hl));
    ASSERT_EQ(0, vob_wkf_activity_create(vob, "act", "act", w->stream, &ev, &w->activity));
    ASSERT_EQ(0, vob_wkf_activity_create(vob, "bare", "bare", w->stream, &ev, &w->bare_activity));
    vob_ob_close_all();
    ok({"mkcmprovider", "-vob", "/vobs/p", "-type", "cmtest", "-version", "v1_0", "-des", "d",
        "-con", "url:x", "p1"},
       "");
    ok({"mkcmprovider", "-stream", "stream:int@/vobs/p", "-enable", "true", "p1"}, "");
  }

  static void SetUpTestSuite() {
    w = std::make_unique<World>();
    (void)view_last_error();
    ASSERT_TRUE(w->lockmgr.started());
    w->home.install_templates();
    w->home.install_type_managers();
    fs::copy_file(fs::path(tv_testing::bin_dir()) / "../lib/libcmstubv1_0.so",
                  w->home.path() / "lib/libcmstubv1_0.so");
    fs::permissions(w->home.path() / "lib/libcmstubv1_0.so", fs::perms(0755));
    fs::create_directories(w->work.path() / "home");
    w->area = (w->work.path() / "ws").string();
    fs::create_directories(w->area);
    make_repo("/vobs/m", {"f.c", "g.c"}, "cmstub", "p");
    // With CMTEST_PAGES set p1 offers the tasks 1 to 3.
    make_repo("/vobs/f", {"a.c", "b.c", "c.c", "d.c", "e.c", "h.c", "k.c", "l.c", "n.c"}, "cmtest",
              "p1", "url:tasks3");
    setenv("HOME", (w->work.path() / "home").c_str(), 1);
    make_project();
    fs::remove_all(w->area);
    auto r = tv_testing::run({tv_testing::bin_dir() + "/tvview", "mkview", "-tag", "bv", w->area});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    write_file(w->work.path() / "cs",
               "element * CHECKEDOUT\nelement * /main/LATEST\nload /m\nload /f\n");
    r = tv_testing::run(
        {tv_testing::bin_dir() + "/tvview", "setcs", w->area, (w->work.path() / "cs").string()});
    ASSERT_EQ(0, r.status) << r.out << r.err;
  }
  static void TearDownTestSuite() {
    vob_ob_close_all();
    w.reset();
  }
  void SetUp() override {
    for (const char* v : {"CMTEST_RESULT", "CMTEST_RESULT_ASSOCIATE", "CMTEST_RESULT_COMMIT",
                          "CMTEST_RESULT_DISASSOCIATE", "CMTEST_OUTPUT"})
      unsetenv(v);
    fs::remove(record_path());
    fs::remove(repair_path());
    fs::remove(w->work.path() / "home/.tvane_current_tasks");
  }

  static fs::path record_path() { return w->home.path() / "record"; }
  static fs::path repair_path() { return w->home.path() / "log/cmi_repair_log"; }
  static std::string record() { return read_file(record_path()); }
  // The calls of one operation the test plug-in recorded, in order.
  static std::vector<std::string> calls(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = text.find("call ", at)) != std::string::npos) {
      size_t end = text.find(' ', at + 5);
      out.push_back(text.substr(at + 5, end - at - 5));
      at = end;
    }
    return out;
  }
  // The TV_CMI_TASK value of one version, through describe.
  static std::string task_attr(const std::string& ver, const std::string& where = "f") {
    auto r = tool({"describe", "-aattr", "TV_CMI_TASK", ver}, where);
    size_t at = r.out.find("TV_CMI_TASK");
    if (at == std::string::npos) return "";
    size_t end = r.out.find('\n', at);
    return r.out.substr(at, end - at);
  }
};

std::unique_ptr<World> CmiBracket::w;

// The newcomer's walk: a current task, a checkout, a checkin that moves the
// task to the new version, the provider's task list, and a task added to a
// checkout.
TEST_F(CmiBracket, NewcomerWalk) {
  ok({"settask", "42@p"}, "m");
  auto r = tool({"lstask", "-cview"}, "m");
  EXPECT_EQ("42@p\n", r.out) << r.err;
  r = tool({"checkout", "-nc", "f.c"}, "m");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "[Commit]Provider id = ")) << r.out;
  EXPECT_NE("", task_attr("f.c", "m"));
  write_file(w->area + "/m/f.c", "two\n");
  r = tool({"checkin", "-nc", "f.c"}, "m");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "[Commit]Provider id = ")) << r.out;
  EXPECT_TRUE(contains(r.out, "Checked in \"f.c\" version \"/main/2\".")) << r.out;
  EXPECT_TRUE(contains(task_attr("f.c@@/main/2", "m"), "42@p")) << task_attr("f.c@@/main/2", "m");
  EXPECT_EQ("", task_attr("f.c@@/main/1", "m"));
  r = tool({"settask", "-find", "-brtype", "main@/vobs/m"}, "m");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  for (const char* t : {"Mock1", "Mock2", "Mock3", "Mock4"})
    EXPECT_TRUE(contains(r.out, t)) << r.out;
  ok({"checkout", "-nc", "g.c"}, "m");
  r = tool({"chtask", "-add_task", "43@p", "g.c"}, "m");
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(contains(task_attr("g.c", "m"), "43@p")) << task_attr("g.c", "m");
  ok({"uncheckout", "-rm", "g.c"}, "m");
}

// The test plug-in's record of a checkin: the checked-out version's link
// goes, then the new version's comes, and a version missing its task is
// refused on a plain command line.
TEST_F(CmiBracket, CheckinMovesTasksAndEnforcesThePolicy) {
  ok({"checkout", "-nc", "a.c"});
  auto r = tool({"checkin", "-nc", "a.c"});
  EXPECT_NE(0, r.status);
  EXPECT_TRUE(contains(r.err, "Task association does not conform to policy!")) << r.err;
  EXPECT_TRUE(contains(r.err, "Checkin of \"")) << r.err;
  EXPECT_TRUE(contains(tool({"lsco", "-s", "a.c"}).out, "a.c")) << "still checked out";
  ok({"chtask", "-add_task", "7@p1", "a.c"});
  write_file(w->area + "/f/a.c", "two\n");
  fs::remove(record_path());
  r = tool({"checkin", "-nc", "a.c"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  std::vector<std::string> seen = calls(record());
  std::vector<std::string> acts;
  for (const auto& c : seen)
    if (c == "ASSOCIATE" || c == "DISASSOCIATE") acts.push_back(c);
  EXPECT_EQ(acts, (std::vector<std::string>{"DISASSOCIATE", "ASSOCIATE"})) << record();
  EXPECT_TRUE(contains(task_attr("a.c@@/main/2"), "7@p1"));
}

// One checkin of several files: the tracker hears each checked-out
// version's DISASSOCIATE, then its new version's ASSOCIATE, in the order
// of the command line, and each new version (only the new one) carries its
// task.
TEST_F(CmiBracket, CheckinOfManyMovesEveryTask) {
  const std::vector<std::string> files{"k.c", "l.c", "n.c"};
  for (const auto& f : files) ok({"checkout", "-nc", f});
  std::vector<std::string> args{"chtask", "-add_task", "8@p1"};
  args.insert(args.end(), files.begin(), files.end());
  ok(args);
  for (const auto& f : files) write_file(w->area + "/f/" + f, "many " + f + "\n");
  fs::remove(record_path());
  args = {"checkin", "-nc"};
  args.insert(args.end(), files.begin(), files.end());
  auto r = tool(args);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  std::vector<std::string> acts;
  for (const auto& c : calls(record()))
    if (c == "ASSOCIATE" || c == "DISASSOCIATE") acts.push_back(c);
  EXPECT_EQ(acts, (std::vector<std::string>{"DISASSOCIATE", "ASSOCIATE", "DISASSOCIATE",
                                            "ASSOCIATE", "DISASSOCIATE", "ASSOCIATE"}))
      << record();
  size_t seen = 0;
  for (const auto& f : files) {
    seen = record().find(
        "call ASSOCIATE instance {\"cmtask\":{\"taskid\":\"8\"},"
        "\"tvversion\":{\"display_name\":\"" +
            w->area + "/f/" + f + "\"",
        seen);
    EXPECT_NE(seen, std::string::npos) << f << "\n" << record();
  }
  size_t at = 0;
  for (const auto& f : files) {
    SCOPED_TRACE(f);
    at = r.out.find("Added task association \"8@p1\" to version", at);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_TRUE(contains(r.out.substr(at, r.out.find('\n', at) - at), f)) << r.out;
    at = r.out.find('\n', at);
    EXPECT_TRUE(contains(task_attr(f + "@@/main/2"), "8@p1")) << task_attr(f + "@@/main/2");
    EXPECT_EQ("", task_attr(f + "@@/main/1"));
  }
}

// The entry points check their arguments before any session is asked.
TEST_F(CmiBracket, EntryPointArguments) {
  {
    // Tracing at level 2 tells whether a session started.
    cmitest::TraceCapture trace(2);
    testing::internal::CaptureStdout();
    cmi_session_t* h = nullptr;
    EXPECT_EQ(0, cmi_init(58, &h));
    EXPECT_EQ(0, cmi_init(CMI_OP_RMVER, &h));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ("Session NOT started\nSession has started\n", out);
    EXPECT_EQ(0, cmi_commit(h, 1));
  }
  cmitest::MessageCapture msgs;
  cmi_session_t* h = reinterpret_cast<cmi_session_t*>(1);
  EXPECT_EQ(0, cmi_init(58, &h));
  EXPECT_EQ(nullptr, h);
  EXPECT_EQ(0, cmi_init(90, &h));
  EXPECT_EQ(nullptr, h);
  EXPECT_EQ(0, cmi_preop(nullptr, "bv", nullptr, 0, 0, "x"));
  EXPECT_EQ(0, cmi_postop(nullptr, "bv", nullptr, 0, nullptr, 0, "x"));
  EXPECT_EQ(CMI_ST_INVALID_CALL, cmi_preop_list(nullptr, "bv", nullptr, 0, nullptr));
  EXPECT_EQ(CMI_ST_INVALID_CALL, cmi_commit(nullptr, 0));
  vob_vob_h_t_struct* vob = nullptr;
  ASSERT_EQ(0, vob_resolve_vob("/vobs/f", 0, &vob));
  ASSERT_EQ(0, cmi_init(CMI_OP_CHECKOUT, &h));
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(CMI_ST_INVALID_CALL, cmi_preop(h, "bv", vob, 5, 7, "x"));
  EXPECT_EQ(0, cmi_preop(h, "bv", vob, CMI_RESERVED_BRTYPE, 7, "x"));
  EXPECT_EQ(CMI_ST_INVALID_CALL, cmi_postop(h, "bv", vob, 5, nullptr, 7, "x"));
  EXPECT_EQ(0, cmi_commit(h, 1));
  // A checkin step for a checkout its session never recorded.
  uint32_t root = 0, branch = 0, ver = 0;
  ASSERT_EQ(0, vob_ob_get_root_nsdir_elem(vob, &root));
  ASSERT_EQ(0, vob_elem_get_main_branch(vob, root, &branch));
  ASSERT_EQ(0, vob_branch_get_latest_ver(vob, branch, &ver));
  ASSERT_EQ(0, cmi_init(CMI_OP_CHECKIN, &h));
  msgs.clear();
  EXPECT_EQ(CMI_ST_NO_CHECKEDOUT, cmi_postop(h, "bv", vob, 0, "never", ver, "."));
  EXPECT_TRUE(contains(msgs.all(), "Some Change Management integration actions have failed."))
      << msgs.all();
  EXPECT_EQ(0, cmi_commit(h, 0));
  vob_ob_close_all();
  // The integration switched off in cmi.conf: no session, 200016.
  fs::path conf = w->home.path() / "etc/cmi/cmi.conf";
  fs::create_directories(conf.parent_path());
  write_file(conf, "cmiEnabled=false\n");
  auto r = tv_testing::run({tv_testing::bin_dir() + "/cmicall", "init", "10"});
  fs::remove(conf);
  EXPECT_EQ("status=200016 session=no\n", r.out) << r.err;
  r = tv_testing::run({tv_testing::bin_dir() + "/cmicall", "init", "10"});
  EXPECT_EQ("status=0 session=yes\n", r.out) << r.err;
}

// Whether the integration applies to a repository: its attribute types
// there or not (commands batch their changes only where it does not).
TEST_F(CmiBracket, RepositoryInForce) {
  std::string storage = (w->home.path() / "var/n.vbs").string();
  auto r = tv_testing::run({tv_testing::bin_dir() + "/tvvob", "create", "/vobs/n", storage});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  struct {
    const char* tag;
    int in_force;
  } cases[] = {{"/vobs/f", 1}, {"/vobs/n", 0}};
  for (const auto& c : cases) {
    vob_vob_h_t_struct* vob = nullptr;
    ASSERT_EQ(0, vob_resolve_vob(c.tag, 0, &vob)) << c.tag;
    int in_force = -1;
    EXPECT_EQ(0, cmi_repository_in_force(vob, &in_force)) << c.tag;
    EXPECT_EQ(c.in_force, in_force) << c.tag;
  }
  cmitest::MessageCapture msgs;
  int in_force = -1;
  EXPECT_EQ(CMI_ST_INVALID_CALL, cmi_repository_in_force(nullptr, &in_force));
  vob_ob_close_all();
}

// A new element of a repository the integration covers: the command's
// session, opened only when its first step meets that repository, links
// the view's current task to the new version (the parent directory's
// checkout too) and commits through the provider; without a current task
// the policy refuses the checkin.
TEST_F(CmiBracket, NewElementsOfAnIntegratedRepositoryTakeTheCurrentTask) {
  ok({"settask", "44@p"}, "m");
  write_file(w->area + "/m/new1.c", "new\n");
  auto r = tool({"mkelem", "-eltype", "text_file", "-nc", "-mkpath", "-ci", "new1.c"}, "m");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Created element \"new1.c\"")) << r.out;
  EXPECT_TRUE(contains(r.out, "[Commit]Provider id = ")) << r.out;
  EXPECT_TRUE(contains(task_attr("new1.c@@/main/1", "m"), "44@p"))
      << task_attr("new1.c@@/main/1", "m");

  write_file(w->area + "/f/new2.c", "new\n");
  r = tool({"mkelem", "-eltype", "text_file", "-nc", "-mkpath", "-ci", "new2.c"});
  EXPECT_NE(0, r.status) << r.out;
  EXPECT_TRUE(contains(r.err, "new2.c")) << r.err;
  EXPECT_FALSE(contains(r.out, "Checked in \"new2.c\"")) << r.out;
}

// Task changes of versions: their messages, version 0, an unknown provider.
TEST_F(CmiBracket, ChangeTaskMessages) {
  ok({"checkout", "-nc", "b.c"});
  auto r = tool({"chtask", "-add_task", "42@p1", "b.c"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, "Added task association \"42@p1\" to version")) << r.out;
  r = tool({"chtask", "-add_task", "42@p1", "b.c"});
  EXPECT_TRUE(contains(r.err, "has existing association with task \"42@p1\"")) << r.err;
  r = tool({"chtask", "-add_task", "1@p1", "b.c@@/main/0"});
  EXPECT_NE(0, r.status);
  EXPECT_TRUE(
      contains(r.err, "Task associations do not conform to policy for version \"b.c@@/main/0\"."))
      << r.err;
  r = tool({"chtask", "-add_task", "5@nosuch", "b.c"});
  EXPECT_NE(0, r.status);
  EXPECT_TRUE(contains(r.err, "Task is not valid at Change Management Provider.")) << r.err;
  r = tool({"chtask", "-add_task", "5@p1", std::string(1100, 'x')});
  EXPECT_NE(0, r.status);
  EXPECT_TRUE(contains(r.err, "Unable to resolve version \"")) << r.err.substr(0, 200);
  // Removing the checkout's last task passes: the checkin enforces it.
  r = tool({"chtask", "-remove_task", "42@p1", "b.c"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", task_attr("b.c"));
  ok({"uncheckout", "-rm", "b.c"});
}

// A provider whose COMMIT fails leaves the checkin's queued links in the
// repair log; a replay sends them again. (The mock provider never queues,
// so the test plug-in answers "queued" here.)
TEST_F(CmiBracket, CheckinCommitFailureIsRepaired) {
  ok({"checkout", "-nc", "b.c"});
  ok({"chtask", "-add_task", "44@p1", "b.c"});
  write_file(w->area + "/f/b.c", "three\n");
  auto r = tool(
      {"checkin", "-nc", "b.c"}, "f",
      {"CMTEST_RESULT_ASSOCIATE=1", "CMTEST_RESULT_DISASSOCIATE=1", "CMTEST_RESULT_COMMIT=-1"});
  EXPECT_NE(0, r.status) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Checked in \"b.c\"")) << r.out;
  EXPECT_TRUE(contains(r.err, "Some Change Management integration actions have failed.")) << r.err;
  std::string repair = read_file(repair_path());
  EXPECT_TRUE(contains(repair, "\"CM_RESOURCE_ID\":\"44@p1\"")) << repair;
  EXPECT_TRUE(contains(repair, "\"ACTION_KIND\":\"Associate\"")) << repair;
  fs::remove(record_path());
  r = tv_testing::run({tv_testing::bin_dir() + "/cmicall", "repair"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Commit of Change Management actions succeeded.")) << r.out;
  EXPECT_TRUE(contains(record(), "call ASSOCIATE")) << record();
}

// The mock's failed COMMIT after associations it finished at once: the
// checkin stands with its task on the new version, the failure is said,
// and nothing was pending for the repair log (only queued actions are).
TEST_F(CmiBracket, MockCommitFailureKeepsTheCheckin) {
  ok({"settask", "42@p"}, "m");
  ok({"checkout", "-nc", "g.c"}, "m");
  write_file(w->area + "/m/g.c", "committed\n");
  auto r = tool({"checkin", "-nc", "g.c"}, "m", {"RIDUDU_FAIL_COMMIT=1"});
  EXPECT_NE(0, r.status) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Checked in \"g.c\"")) << r.out;
  EXPECT_TRUE(contains(r.out, "Added task association \"42@p\"")) << r.out;
  EXPECT_TRUE(contains(r.err, "Some Change Management integration actions have failed.")) << r.err;
  EXPECT_TRUE(contains(task_attr("g.c@@/main/LATEST", "m"), "42@p"));
  EXPECT_FALSE(fs::exists(repair_path()));
}

// Removals tell the tracker about exactly the versions they remove.
TEST_F(CmiBracket, RemovalsWithdrawTheirOwnLinks) {
  ok({"settask", "9@p1"});
  ok({"checkout", "-nc", "c.c"});
  write_file(w->area + "/f/c.c", "two\n");
  ok({"checkin", "-nc", "c.c"});
  ok({"checkout", "-nc", "c.c"});
  fs::remove(record_path());
  // The uncheckout drops the checkout's own link only.
  ok({"uncheckout", "-rm", "c.c"});
  std::string rec = record();
  EXPECT_EQ(calls(rec), (std::vector<std::string>{"INITIALIZE", "DISASSOCIATE", "COMMIT"})) << rec;
  fs::remove(record_path());
  auto r = tool({"rmver", "-force", "-xattr", "c.c@@/main/2"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  rec = record();
  EXPECT_TRUE(contains(rec, "call DISASSOCIATE")) << rec;
  EXPECT_FALSE(contains(rec, "call ASSOCIATE")) << rec;
}

// Removing a branch type takes the versions of its branches and of the
// sub-branches sprouting from them, not the other branches of those types.
TEST_F(CmiBracket, BranchTypeRemovalCollectsItsOwnVersions) {
  ok({"mkbrtype", "-nc", "x@/vobs/f"}, "");
  ok({"mkbrtype", "-nc", "y@/vobs/f"}, "");
  ok({"mkbranch", "-nc", "x", "a.c"});
  ok({"checkin", "-nc", "-identical", "a.c"});
  ok({"mkbranch", "-nc", "y", "a.c@@/main/x/1"});
  ok({"checkin", "-nc", "-identical", "a.c"});
  ok({"mkbranch", "-nc", "y", "b.c"});
  ok({"checkin", "-nc", "-identical", "b.c"});
  vob_vob_h_t_struct* vob = nullptr;
  ASSERT_EQ(0, vob_resolve_vob("/vobs/f", 0, &vob));
  uint32_t x = 0;
  ASSERT_EQ(0, vob_resolve_type(vob, 14, "x", 0, 0, &x));
  CMI_Session_Rmbrtype session;
  session.Init();
  std::vector<cmi_version_entry_t> entries;
  std::set<uint32_t> visited;
  ASSERT_EQ(0, session.get_versions_for_branch(vob, x, entries, visited));
  std::vector<std::string> names;
  for (const auto& e : entries) {
    char id[1024] = "";
    vob_ver_get_idstr(vob, e.ckout_ver, sizeof id, id);
    names.emplace_back(id);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"/main/x/0", "/main/x/1", "/main/x/y/0", "/main/x/y/1"}));
  vob_ob_close_all();
}

// The checked-out version at the copy-area name below f/.
struct Checkout {
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t ver = 0, brtype = 0;
  std::string path, uselector;
};

Checkout checkout_of(const std::string& area, const std::string& leaf) {
  Checkout c;
  c.path = area + "/f/" + leaf;
  EXPECT_EQ(0, vob_resolve_l_vob_obj(c.path.c_str(), 1, &c.vob, &c.ver));
  int co = 0;
  EXPECT_EQ(0, vob_ver_is_checked_out(c.vob, c.ver, &co));
  EXPECT_EQ(1, co) << leaf;
  c.brtype = CMI_TVVersion::get_branch_type(c.vob, c.ver);
  char sel[1024] = "";
  EXPECT_EQ(0, vob_obj_get_uselector(c.vob, c.ver, sizeof sel, sel));
  c.uselector = sel;
  return c;
}

// Prompting mode with scripted answers while it lives.
struct Prompting {
  explicit Prompting(std::vector<const char*> answers) {
    ks_set_force_gui(1);
    imsg_set_scripted_answers(answers.data(), static_cast<int>(answers.size()));
    setenv("CMTEST_PAGES", "1", 1);
  }
  ~Prompting() {
    ks_set_force_gui(0);
    imsg_set_scripted_answers(nullptr, 0);
    unsetenv("CMTEST_PAGES");
  }
  std::string transcript() const { return imsg_scripted_transcript(); }
};

// In prompting mode a checkin offers the view's current task first, then
// the providers' tasks; a version that still lacks one is refused.
TEST_F(CmiBracket, InteractiveCheckinOffersCurrentTasksThenTheList) {
  ok({"checkout", "-nc", "d.c"});
  ok({"checkout", "-nc", "e.c"});
  ok({"checkout", "-nc", "h.c"});
  ok({"settask", "11@p1"});
  struct Case {
    const char* leaf;
    std::vector<const char*> answers;
    int status;
    const char* tasks;
  } cases[] = {
      {"d.c", {"yes"}, 0, "11@p1"},
      {"e.c", {"no", "2"}, 0, "2@p1"},
      {"h.c", {"no", ""}, CMI_ST_POLICY, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leaf);
    Checkout co = checkout_of(w->area, c.leaf);
    cmitest::MessageCapture msgs;
    Prompting p(c.answers);
    cmi_session_t* h = nullptr;
    ASSERT_EQ(0, cmi_init(CMI_OP_CHECKIN, &h));
    EXPECT_EQ(c.status, cmi_preop(h, "bv", co.vob, 0, co.ver, co.path.c_str()));
    std::string t = p.transcript();
    EXPECT_TRUE(contains(t, "\n11@p1\n")) << t;
    if (c.answers.size() > 1) {
      EXPECT_TRUE(contains(t, "1: 1@p1 d ,2: 2@p1 d ,3: 3@p1 d ")) << t;
      EXPECT_TRUE(contains(t, c.leaf)) << t;
    }
    if (c.status == CMI_ST_POLICY) {
      EXPECT_TRUE(contains(msgs.all(), "Task association does not conform to policy!"))
          << msgs.all();
    }
    EXPECT_EQ(0, cmi_commit(h, 1));
    CMI_TVVersion v(co.vob, co.ver, "", "");
    std::string got = v.get_tasks_attribute();
    EXPECT_EQ(c.tasks, got);
  }
  // The choice files are gone.
  for (const auto& e : fs::directory_iterator(fileutl_private_tmpdir()))
    EXPECT_NE(".txt", e.path().extension().string()) << e.path();
  vob_ob_close_all();
  ok({"settask", "-none"});
  for (const char* leaf : {"d.c", "e.c", "h.c"}) ok({"uncheckout", "-rm", leaf});
}

// A batch without the atomic option checks every entry and marks which may
// go in; with it the first failure ends the check.
TEST_F(CmiBracket, BatchCheckinMarksConformingEntries) {
  ok({"checkout", "-nc", "d.c"});
  ok({"checkout", "-nc", "e.c"});
  ok({"chtask", "-add_task", "12@p1", "d.c"});
  for (int atomic : {0, 1}) {
    SCOPED_TRACE(atomic);
    std::vector<cmi_task_check_t> entries(2);
    // The failing entry first, so the atomic check stops before the other.
    const char* leaves[] = {"e.c", "d.c"};
    for (int i = 0; i < 2; ++i) {
      Checkout co = checkout_of(w->area, leaves[i]);
      cmi_task_check_t& e = entries[static_cast<size_t>(i)];
      e.vob = co.vob;
      e.ckout_ver = co.ver;
      e.brtype = co.brtype;
      e.atomic = atomic;
      e.policy_ok = -1;
      snprintf(e.pname, sizeof e.pname, "%s", co.path.c_str());
      snprintf(e.uselector, sizeof e.uselector, "%s", co.uselector.c_str());
    }
    cmitest::MessageCapture msgs;
    cmi_session_t* h = nullptr;
    ASSERT_EQ(0, cmi_init(CMI_OP_CHECKIN, &h));
    EXPECT_EQ(CMI_ST_POLICY, cmi_preop_list(h, "bv", nullptr, 2, entries.data()));
    EXPECT_EQ(0, entries[0].policy_ok);
    if (!atomic) {
      EXPECT_EQ(1, entries[1].policy_ok);
    }
    size_t refusals = 0;
    for (size_t at = msgs.all().find("Checkin of \""); at != std::string::npos;
         at = msgs.all().find("Checkin of \"", at + 1))
      ++refusals;
    EXPECT_EQ(1u, refusals) << msgs.all();
    EXPECT_EQ(0, cmi_commit(h, 1));
  }
  vob_ob_close_all();
  for (const char* leaf : {"d.c", "e.c"}) ok({"uncheckout", "-rm", leaf});
}

// Under the graphical explorer (or with the GUI forced) checkin asks about
// the task policies of all its elements together before any goes in: an
// atomic checkin of a conforming and a non-conforming element checks in
// neither; without -atomic the conforming one goes in, the other is named.
TEST_F(CmiBracket, GroupedCheckinChecksThePoliciesFirst) {
  ok({"checkout", "-nc", "d.c"});
  ok({"checkout", "-nc", "e.c"});
  ok({"chtask", "-add_task", "12@p1", "d.c"});
  write_file(w->area + "/f/d.c", "grouped\n");
  // This process's current-task table still holds what an earlier case
  // set; an empty file of this process's user says no view has any.
  write_file(std::string(getenv("HOME")) + "/.tvane_current_tasks", "");
  const std::string here = fs::current_path().string();
  ASSERT_EQ(0, chdir((w->area + "/f").c_str()));
  ks_set_gex_dynamic(1);
  auto checkin = [](int atomic) {
    char e[] = "e.c", d[] = "d.c";
    char* names[] = {e, d};
    cmd_checkin_args_t a{};
    a.revision = CMD_CHECKIN_ARGS_REVISION;
    a.pnames.vec = names;
    a.pnames.count = 2;
    a.atomic = atomic;
    a.comment.mode = CMD_COMMENT_NONE;
    int st = cmd_checkin(&a);
    vob_ob_close_all();
    return st;
  };
  {
    cmitest::MessageCapture msgs;
    EXPECT_NE(0, checkin(1));
    EXPECT_TRUE(contains(msgs.all(), "Task association does not conform to policy!")) << msgs.all();
  }
  std::string co = tool({"lsco", "-s", "d.c", "e.c"}).out;
  EXPECT_TRUE(contains(co, "d.c") && contains(co, "e.c")) << co;
  {
    cmitest::MessageCapture msgs;
    EXPECT_NE(0, checkin(0));
    EXPECT_TRUE(contains(msgs.all(), "Unable to check in \"e.c\".")) << msgs.all();
    EXPECT_FALSE(contains(msgs.all(), "Unable to check in \"d.c\".")) << msgs.all();
  }
  co = tool({"lsco", "-s", "d.c", "e.c"}).out;
  EXPECT_FALSE(contains(co, "d.c")) << co;
  EXPECT_TRUE(contains(co, "e.c")) << co;
  ks_set_gex_dynamic(0);
  ASSERT_EQ(0, chdir(here.c_str()));
  ok({"uncheckout", "-rm", "e.c"});
}

// The tasks of an activity under a stream whose provider requires one:
// set, added again (once), not all removable; plain "id@provider" ids are
// kept and read back as given.
TEST_F(CmiBracket, ActivityTasksKeepTheStreamsMinimum) {
  vob_vob_h_t_struct* vob = nullptr;
  ASSERT_EQ(0, vob_resolve_vob("/vobs/p", 0, &vob));
  cmitest::MessageCapture msgs;
  const char* none[] = {"5@nosuch"};
  EXPECT_EQ(0, cmi_update_activity_task(vob, w->activity, 1, none, 1));
  EXPECT_TRUE(contains(msgs.all(), "Task is not valid at Change Management Provider."))
      << msgs.all();
  const char* one[] = {"5@p1", "5@p1"};
  EXPECT_EQ(0, cmi_update_activity_task(vob, w->activity, 1, one, 2));
  CMI_TVActivity act(vob, w->activity);
  std::vector<std::string> tasks;
  ASSERT_EQ(0, act.get_tv_tasks(tasks));
  EXPECT_EQ(tasks, std::vector<std::string>{"5@p1"});
  EXPECT_TRUE(contains(record(), "call ASSOCIATE")) << record();
  msgs.clear();
  EXPECT_EQ(CMI_ST_FAILURE, cmi_update_activity_task(vob, w->activity, 4, nullptr, 0));
  EXPECT_TRUE(contains(msgs.all(),
                       "The configuration of the stream prevents removing all tasks from its "
                       "activities."))
      << msgs.all();
  msgs.clear();
  const char* last[] = {"5@p1"};
  EXPECT_EQ(CMI_ST_FAILURE, cmi_update_activity_task(vob, w->activity, 3, last, 1));
  EXPECT_TRUE(contains(msgs.all(),
                       "at least one associated task from the Change Management "
                       "Provider \"p1\"."))
      << msgs.all();
  tasks.clear();
  ASSERT_EQ(0, act.get_tv_tasks(tasks));
  EXPECT_EQ(tasks, std::vector<std::string>{"5@p1"});
  vob_ob_close_all();
}

// Under the web back end the choice goes through the prompt program the
// listener runs; the prompt shows "\\" as "/" and a path too long for it by
// its last component.
struct WebSeen {
  std::string prompt, choices;
};
WebSeen g_web;
int web_listener(void*, const char* const* argv) {
  const char* out = nullptr;
  for (int i = 0; argv[i]; ++i) {
    if (!std::strcmp(argv[i], "-outfile")) out = argv[i + 1];
    if (!std::strcmp(argv[i], "-prompt")) g_web.prompt = argv[i + 1];
    if (!std::strcmp(argv[i], "-dfile")) g_web.choices = read_file(argv[i + 1]);
  }
  if (!out) return 1;
  write_file(out, "3:3@p1\n");
  return 0;
}

TEST_F(CmiBracket, WebSelectionThroughTheListener) {
  vob_vob_h_t_struct* vob = nullptr;
  ASSERT_EQ(0, vob_resolve_vob("/vobs/f", 0, &vob));
  uint32_t main_bt = 0;
  ASSERT_EQ(0, vob_resolve_type(vob, 14, "main", 0, 0, &main_bt));
  ks_set_web_gui(1);
  setenv("CMTEST_PAGES", "1", 1);
  CMI_Util::set_listener(sysutl_redirect_listener_t{web_listener, nullptr, 0});
  const char* provs[] = {"p1"};
  std::string long_path = "d\\" + std::string(600, 'x') + "\\leaf.c";
  for (const std::string& label : {std::string("dir\\sub\\x.c"), long_path}) {
    g_web = WebSeen{};
    char** tasks = nullptr;
    int n = 0;
    EXPECT_EQ(0,
              cmi_gui_get_user_tasks(vob, main_bt, label.c_str(), provs, 1, &tasks, &n, nullptr));
    ASSERT_EQ(1, n);
    EXPECT_STREQ("3@p1", tasks[0]);
    free(tasks[0]);
    free(tasks);
    EXPECT_EQ("1: 1@p1 d ,2: 2@p1 d ,3: 3@p1 d \n", g_web.choices);
    EXPECT_LT(g_web.prompt.size(), 512u);
    if (label == long_path) {
      EXPECT_TRUE(contains(g_web.prompt, "leaf.c")) << g_web.prompt;
      EXPECT_FALSE(contains(g_web.prompt, "xxxx/")) << g_web.prompt;
    } else {
      EXPECT_TRUE(contains(g_web.prompt, "dir/sub/x.c")) << g_web.prompt;
    }
  }
  // Invalid: no branch type.
  char** none = nullptr;
  int n = 0;
  EXPECT_EQ(CMI_ST_INVALID_CALL, cmi_gui_get_user_tasks(vob, 0, "x", provs, 1, &none, &n, nullptr));
  EXPECT_EQ(CMI_ST_INVALID_CALL, cmi_gui_select_task(vob, main_bt, "x", nullptr, 5, 0, "bv"));
  CMI_Util::set_listener(sysutl_redirect_listener_t{});
  unsetenv("CMTEST_PAGES");
  ks_set_web_gui(0);
  vob_ob_close_all();
}

// A task's description becomes a new activity's headline, cut to what the
// caller's 1024 bytes hold.
TEST_F(CmiBracket, HeadlineFromTheTaskIsBounded) {
  vob_vob_h_t_struct* vob = nullptr;
  ASSERT_EQ(0, vob_resolve_vob("/vobs/p", 0, &vob));
  cmitest::MessageCapture msgs;
  char buf[1024];
  std::memset(buf, 'z', sizeof buf);
  EXPECT_EQ(CMI_ST_FAILURE, cmi_generate_headline(vob, w->stream, "5@", buf));
  EXPECT_TRUE(contains(msgs.all(), "Unable to perform one or more Change Management actions."))
      << msgs.all();
  std::string desc(2000, 'h');
  std::string out = "{\"status_code\":\"0\",\"cmtask\":{\"task_desc\":\"" + desc + "\"}}";
  setenv("CMTEST_OUTPUT", out.c_str(), 1);
  EXPECT_EQ(0, cmi_generate_headline(vob, w->stream, "5@p1", buf));
  EXPECT_EQ(std::string(1023, 'h'), std::string(buf));
  setenv("CMTEST_OUTPUT", "{\"status_code\":\"0\",\"cmtask\":{}}", 1);
  EXPECT_EQ(CMI_ST_FAILURE, cmi_generate_headline(vob, w->stream, "5@p1", buf));
  unsetenv("CMTEST_OUTPUT");
  vob_ob_close_all();
}

// Setting a view to an activity: one without the task its stream requires
// is refused; with the prompt marker the tasks are looked up at their
// provider.
TEST_F(CmiBracket, SetActivityChecksTheActivitysTasks) {
  vob_vob_h_t_struct* vob = nullptr;
  ASSERT_EQ(0, vob_resolve_vob("/vobs/p", 0, &vob));
  const char* one[] = {"cr:6@p1"};
  ASSERT_EQ(0, cmi_update_activity_task(vob, w->activity, 2, one, 1));
  cmitest::MessageCapture msgs;
  cmi_session_t* h = nullptr;
  ASSERT_EQ(0, cmi_init(95, &h));
  EXPECT_EQ(CMI_ST_ERROR, cmi_preop(h, "", vob, 0, w->bare_activity, ""));
  EXPECT_TRUE(contains(msgs.all(), "No task associations. Unable to set activity \"bare\"."))
      << msgs.all();
  fs::remove(record_path());
  EXPECT_EQ(0, cmi_preop(h, "", vob, 0, w->activity, ""));
  EXPECT_FALSE(contains(record(), "call GET_TASK")) << record();
  EXPECT_EQ(0, cmi_preop(h, "", vob, CMI_RESERVED_BRTYPE, w->activity, ""));
  EXPECT_TRUE(contains(record(), "call GET_TASK instance {\"cmtask\":{\"taskid\":\"cr:"))
      << record();
  setenv("CMTEST_RESULT_GET_TASK", "-1", 1);
  setenv("CMTEST_OUTPUT", "{\"status_code\":\"10005\"}", 1);
  msgs.clear();
  EXPECT_EQ(CMI_ST_FAILURE, cmi_preop(h, "", vob, CMI_RESERVED_BRTYPE, w->activity, ""));
  EXPECT_TRUE(contains(msgs.all(), "was not found at provider \"p1\"")) << msgs.all();
  unsetenv("CMTEST_RESULT_GET_TASK");
  unsetenv("CMTEST_OUTPUT");
  EXPECT_EQ(0, cmi_commit(h, 0));
  vob_ob_close_all();
}

// A deliver's completion and a set activity move the activity's tasks: the
// provider hears the operation that drove each transition.
TEST_F(CmiBracket, ActivityTransitionsNameTheirOperation) {
  vob_vob_h_t_struct* vob = nullptr;
  ASSERT_EQ(0, vob_resolve_vob("/vobs/p", 0, &vob));
  const char* one[] = {"7@p1"};
  ASSERT_EQ(0, cmi_update_activity_task(vob, w->activity, 2, one, 1));
  CMI_TVActivity act(vob, w->activity);
  for (auto [op, name] : {std::pair<int, const char*>{90, "deliver_complete"},
                          std::pair<int, const char*>{95, "set_activity"}}) {
    fs::remove(record_path());
    cmitest::MessageCapture msgs;
    CMI_Session_Transition session(op, act);
    session.Init();
    SUM_TaskList tasks;
    tasks.append(SUM_Task(SUM_String("7@p1")));
    ASSERT_EQ(0, session.transition_postop(op, tasks)) << name;
    EXPECT_EQ(1u, session.action_count()) << name;
    EXPECT_EQ(0, session.Commit()) << name << msgs.all();
    const std::string rec = record();
    EXPECT_TRUE(contains(rec,
                         "call TRANSITION instance {\"cmtask\":{\"taskid\":\"7\"},"
                         "\"cmtrans\":{\"vobOp\":\"" +
                             std::string(name) + "\"}"))
        << name << "\n"
        << rec;
    EXPECT_TRUE(contains(msgs.output(), "Completed state transition of task \"7@p1\"."))
        << name << msgs.all();
  }
  vob_ob_close_all();
}

// The uncheckout and removal steps in the order their commands run them: a
// failed uncheckout takes back its own dissociations; its commit goes on
// when a provider does not start, and fails; versions without tasks are no
// problem for a removal.
TEST_F(CmiBracket, UncheckoutAndRemovalSteps) {
  ok({"checkout", "-nc", "d.c"});
  ok({"chtask", "-add_task", "21@p1,22@p1", "d.c"});
  Checkout co = checkout_of(w->area, "d.c");
  cmitest::MessageCapture msgs;
  cmi_session_t* h = nullptr;
  ASSERT_EQ(0, cmi_init(CMI_OP_UNCHECKOUT, &h));
  EXPECT_EQ(0, cmi_preop(h, "bv", co.vob, 0, co.ver, co.path.c_str()));
  EXPECT_EQ(0, cmi_postop(h, "bv", co.vob, 0, nullptr, co.ver, co.path.c_str()));
  fs::remove(record_path());
  EXPECT_EQ(0, cmi_commit(h, 0));
  EXPECT_FALSE(contains(record(), "call DISASSOCIATE")) << record();
  // A provider that does not start: the links still go, the commit fails.
  ASSERT_EQ(0, cmi_init(CMI_OP_UNCHECKOUT, &h));
  EXPECT_EQ(0, cmi_preop(h, "bv", co.vob, 0, co.ver, co.path.c_str()));
  setenv("CMTEST_RESULT_INITIALIZE", "-1", 1);
  // The test plug-in keeps its instance once started: a fresh process.
  std::string got = cmitest::in_child([&] {
    std::string rec;
    int st = cmi_commit(h, 0);
    rec = std::to_string(st) + " " + read_file(record_path());
    return rec;
  });
  unsetenv("CMTEST_RESULT_INITIALIZE");
  EXPECT_EQ(0, cmi_commit(h, 1));  // the parent's copy, dropped
  // The actions were still tried (a provider that never started refuses
  // them itself), and the commit reports the failure.
  EXPECT_EQ('1', got[0]) << got;
  EXPECT_TRUE(contains(got, "call INITIALIZE")) << got;
  // Versions without tasks: 0 for a version removal, 200013 (no problem)
  // inside an element removal's list.
  vob_vob_h_t_struct* vob = co.vob;
  uint32_t elem = 0, branch = 0, v1 = 0;
  ASSERT_EQ(0, vob_resolve_elem((w->area + "/f/e.c").c_str(), 0, &vob, &elem));
  ASSERT_EQ(0, vob_elem_get_main_branch(vob, elem, &branch));
  ASSERT_EQ(0, vob_branch_get_ver(vob, branch, 1, &v1));
  ASSERT_EQ(0, cmi_init(CMI_OP_RMVER, &h));
  EXPECT_EQ(0, cmi_preop(h, "bv", vob, 0, v1, "e.c"));
  EXPECT_EQ(0, cmi_commit(h, 0));
  ASSERT_EQ(0, cmi_init(CMI_OP_RMELEM, &h));
  cmi_task_check_t e{};
  e.vob = vob;
  e.ckout_ver = v1;
  msgs.clear();
  EXPECT_EQ(0, cmi_preop_list(h, "bv", nullptr, 1, &e));
  EXPECT_EQ(0, cmi_preop_list(h, "bv", nullptr, 0, nullptr));
  EXPECT_EQ("", msgs.all());
  EXPECT_EQ(0, cmi_commit(h, 0));
  vob_ob_close_all();
  ok({"uncheckout", "-rm", "d.c"});
}

// A version path lists its branch type's providers under the path and the
// version's id, in each form; a name it lacks is reported.
TEST_F(CmiBracket, VersionPathsListTheirBranchTypesProviders) {
  const std::string entry =
      "  change management provider  \"p1\"\n    type  \"cmtest\"\n    version  \"v1_0\"\n";
  auto r = tool({"lsprovider", "-pname", "h.c"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("version  \"h.c@@/main/1\"\n" + entry + "    description : d\n\n", r.out);
  r = tool({"lsprovider", "-short", "-pname", "h.c," + w->area + "/m/g.c@@/main/1"});
  EXPECT_EQ("p1\np\n", r.out) << r.err;
  // A branch is no version: the listing stops there.
  r = tool({"lsprovider", "-short", "-pname", "h.c@@/main"});
  EXPECT_NE(0, r.status);
  EXPECT_TRUE(contains(r.err, "Unable to access \"h.c@@/main\": ")) << r.err;
  r = tool({"lsprovider", "-long", "-pname", "h.c", "p9", "p1"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, "version  \"h.c@@/main/1\"\n" + entry)) << r.out;
  EXPECT_TRUE(contains(r.out, "    url : tasks3\n")) << r.out;
  EXPECT_EQ("tolvtool: Error: Change management provider \"p9\" not found.\n", r.err);
}

// A checked-out version is named to providers by the view's name for it,
// its copy-area name (no "CHECKEDOUT.<n>" is left in it).
TEST_F(CmiBracket, CheckedOutVersionsAreNamedAsTheViewNamesThem) {
  ok({"checkout", "-nc", "h.c"});
  Checkout co = checkout_of(w->area, "h.c");
  CMI_TVVersion ver(co.vob, co.ver, co.path.c_str(), "bv");
  EXPECT_EQ(0, ver.resolve_resource());
  EXPECT_EQ(1, ver.cmi_checkedout());
  EXPECT_EQ(co.path, ver.get_path_name());
  EXPECT_EQ(co.path, ver.get_display_name());
  auto doc = ver.get_JSON_Object();
  ASSERT_TRUE(doc);
  EXPECT_TRUE(contains(doc->get_JSON_string(), "\"display_name\":\"" + co.path + "\""));
  EXPECT_TRUE(contains(doc->get_JSON_string(), "\"universal_selector\":\"oid:"));
  ok({"uncheckout", "-rm", "h.c"});
}

}  // namespace

// The activity commands' task options through tolvtool, on the stream
// whose provider requires a task: mkactivity -tasks, chactivity
// -add_tasks, -remove_tasks and -rmall (refused by the provider's minimum),
// and setactivity -tasks finding the one activity, none, or several.
TEST_F(CmiBracket, ActivityTaskOptionsOfTheCommands) {
  auto tasks_of = [](const std::string& name) {
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t id = 0;
    std::vector<std::string> tasks;
    EXPECT_EQ(0, vob_resolve_general(("activity:" + name + "@/vobs/p").c_str(), 0, nullptr, 1 | 16,
                                     &vob, &id, 0, 0));
    CMI_TVActivity act(vob, id);
    EXPECT_EQ(0, act.get_tv_tasks(tasks));
    vob_ob_close_all();
    return tasks;
  };
  const std::string in = "stream:int@/vobs/p";
  auto r = tool({"mkactivity", "-nc", "-in", in, "-tasks", "cr:8@p1", "tact@/vobs/p"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Created activity \"tact\".\n")) << r.out;
  EXPECT_EQ(tasks_of("tact"), std::vector<std::string>{"cr:8@p1"});
  ok({"mkactivity", "-nc", "-in", in, "-tasks", "cr:10@p1", "tact2@/vobs/p"});
  // No name, and a provider that makes none from the task: a dated name,
  // the task associated all the same.
  r = tool({"mkactivity", "-nc", "-force", "-in", in, "-tasks", "cr:12@p1"});
  EXPECT_EQ(0, r.status) << r.err;
  const std::string lead = "Created activity \"";
  const size_t at = r.out.find(lead);
  ASSERT_NE(std::string::npos, at) << r.out;
  const std::string made =
      r.out.substr(at + lead.size(), r.out.find('"', at + lead.size()) - at - lead.size());
  EXPECT_EQ(0u, made.find("activity")) << made;
  EXPECT_EQ(tasks_of(made), std::vector<std::string>{"cr:12@p1"});

  const std::string act = "activity:tact@/vobs/p";
  r = tool({"chactivity", "-nc", "-tasks", "-add_tasks", "cr:9@p1", act});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, "Changed activity \"" + act + "\".\n")) << r.out;
  EXPECT_EQ(tasks_of("tact"), (std::vector<std::string>{"cr:8@p1", "cr:9@p1"}));
  r = tool({"chactivity", "-nc", "-tasks", "-remove_tasks", "cr:8@p1", act});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(tasks_of("tact"), std::vector<std::string>{"cr:9@p1"});
  // The stream keeps at least one task: refused, reported by the layer.
  r = tool({"chactivity", "-nc", "-tasks", "-rmall", act});
  EXPECT_EQ(2, r.status);
  EXPECT_FALSE(contains(r.out, "Changed activity")) << r.out;
  EXPECT_TRUE(contains(r.err, "prevents removing all tasks")) << r.err;
  EXPECT_EQ(tasks_of("tact"), std::vector<std::string>{"cr:9@p1"});

  // setactivity -tasks in a view of the stream.
  const std::string vdir = w->work.path().string() + "/tv_int";
  r = tool({"mkview", "-stream", in, "-snapshot", "-tag", "tv_int", vdir});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  r = tool({"setactivity", "-view", "tv_int", "-tasks", "cr:9@p1"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Set activity \"tact\" in view \"tv_int\".\n", r.out);
  // A task added to the view's current activity: the view takes the
  // activity again with all its tasks, so the provider is asked about the
  // old task too; an activity current in no view is not re-checked.
  const std::string rec = (w->work.path() / "recheck.rec").string();
  auto calls_of = [&](const std::vector<std::string>& args) {
    std::filesystem::remove(rec);
    setenv("CMTEST_RECORD", rec.c_str(), 1);
    auto res = tool(args);
    unsetenv("CMTEST_RECORD");
    EXPECT_EQ(0, res.status) << res.err;
    return read_file(rec);
  };
  std::string calls = calls_of({"chactivity", "-nc", "-tasks", "-add_tasks", "cr:11@p1", act});
  EXPECT_EQ(tasks_of("tact"), (std::vector<std::string>{"cr:9@p1", "cr:11@p1"}));
  EXPECT_TRUE(contains(calls, "call GET_TASK instance {\"cmtask\":{\"taskid\":\"cr:9\"}}"))
      << calls;
  calls =
      calls_of({"chactivity", "-nc", "-tasks", "-add_tasks", "cr:13@p1", "activity:tact2@/vobs/p"});
  EXPECT_EQ(tasks_of("tact2"), (std::vector<std::string>{"cr:10@p1", "cr:13@p1"}));
  EXPECT_FALSE(contains(calls, "\"taskid\":\"cr:10\"")) << calls;
  r = tool({"setactivity", "-view", "tv_int", "-tasks", "cr:99@p1"});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_TRUE(contains(r.err, "Can not find activity associated with this task.\n")) << r.err;
  EXPECT_TRUE(contains(r.err, "Unable to set activity.\n")) << r.err;
  r = tool({"setactivity", "-view", "tv_int", "-tasks", "cr:9@p1,cr:10@p1"});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err, "This task is associated with more than one activity.\n")) << r.err;
  EXPECT_EQ(
      "You can set one of the following activities, which are already associated with\nthis "
      "task:\n  tact\n  tact2\n",
      r.out);
}

// The describe printers and property renderer in this process on the
// method fixture's world, where the tracking product is the scripted core
// with a local tracker: a bound project's and activity's tracking lines,
// enabled and suspended; the bounds of the promotion-level text; codes the
// renderer does not know; the task query without a provider.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "cmd/sumcmd_args.h"
#include "cmi/cmi_query.h"
#include "ks/strfmt.h"
#include "nimbocore/nimbo_fake.h"
#include "sum/sum_activity.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_folder.h"
#include "sum/sum_ov_entity.h"
#include "sum/sum_stream.h"
#include "sum/sum_task.h"
#include "sum_capture.h"
#include "sumcmd/sumcmd.h"
#include "sumcmd_describe_int.h"
#include "testing/method_fixture.h"
#include "testing/support.h"

namespace {

using tv_testing::MethodFixture;
using tv_testing::MethodScheme;

// What a printer wrote to the output, indentation pieces included.
std::string printed(const PrintCapture& cap) {
  std::string s;
  for (const auto& l : cap.lines)
    if (l.kind == IMSG_OUTPUT || l.kind == IMSG_HEADING) s += l.text;
  return s;
}

class DescribeOv : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    lockmgr = new tv_testing::PrivateLockManager;
    home = new tv_testing::TempHome;
    home->install_templates();
    std::string why;
    ASSERT_EQ(
        0, MethodFixture::make((*home / "var").string(), "dv", MethodScheme::first_class, &f, &why))
        << why;
    ASSERT_EQ(0, f.add_history(&why)) << why;
    std::filesystem::create_directories(*home / "var" / "ostrova" / "SAMPL");
  }
  static void TearDownTestSuite() {
    nimbo_fake_reset();
    vob_ob_close_all();
    delete home;
    delete lockmgr;
  }
  static inline tv_testing::PrivateLockManager* lockmgr = nullptr;
  static inline tv_testing::TempHome* home = nullptr;
  static inline MethodFixture f;

  // Binds the project to the local tracker's SAMPL (0 or the status).
  static int bind() {
    nimbo_fake_reset();
    std::string sel = "project:proj@/vobs/dv_pvob";
    char* vec[1] = {sel.data()};
    char db[] = "SAMPL";
    sumcmd_chproject_args_t a{};
    a.revision = SUMCMD_CHPROJECT_ARGS_REVISION;
    a.projects.vec = vec;
    a.projects.count = 1;
    a.pxm_enable = 1;
    a.pxm_database = db;
    a.force = 1;
    a.comment.mode = CMD_COMMENT_NONE;
    PrintCapture quiet;
    int st = sumcmd_chproject(&a);
    { SUM_CacheControl flush; }
    return st;
  }

  // A property as the format engine asks for it.
  static std::pair<int, std::string> prop(uint32_t dbid, int code, const char* mods,
                                          size_t size = 256) {
    char* buf = strfmt_gbuf_alloc(size);
    if (!buf) return {-1, ""};
    int st = sumcmd_ls_sprint_prop(f.pvob, dbid, code, mods, size, &buf);
    std::string text = buf;
    strfmt_gbuf_free(buf);
    return {st, text};
  }
};

TEST_F(DescribeOv, BoundProjectEnabledThenSuspended) {
  ASSERT_EQ(0, bind());
  SUM_Project p(SUM_Vob(f.pvob), f.project);
  SUM_OVEntityID record;
  ASSERT_EQ(0, p.bound_ov_entity_id(record, 0));
  SUM_String display;
  record.display_name(display);
  const std::string rec = static_cast<const char*>(display);
  ASSERT_FALSE(rec.empty());

  nimbo_fake_reset();
  nimbo_fake_set_policy("ChkBeforeDeliver", 1);
  {
    PrintCapture cap;
    EXPECT_EQ(0, sumcmd_ls_print_project_info(f.pvob, f.project, 2, nullptr));
    const std::string out = printed(cap);
    EXPECT_TRUE(tv_testing::contains(
        out, "  baseline naming template: basename\n  ostrova record id: " + rec +
                 "\n  ostrova user database name: SAMPL\n  ostrova policies:\n"
                 "    ChkMstrBeforeDeliver disabled\n    ChkBeforeDeliver enabled\n"
                 "    OVActAfterDeliver disabled\n    DoOVTransAfterDeliver disabled\n"
                 "    DoOVTransAfterChact disabled\n    DoOVActionBeforeChact disabled\n"
                 "    DoOVActionAfterChact disabled\n"))
        << out;
    // The short form stops after the folder line.
    cap.lines.clear();
    EXPECT_EQ(0, sumcmd_ls_print_project_info(f.pvob, f.project, 0, nullptr));
    EXPECT_EQ("  folder: RootFolder@/vobs/dv_pvob\n", printed(cap));
  }
  EXPECT_EQ(std::make_pair(0, rec), prop(f.project, 20, ""));
  EXPECT_EQ(std::make_pair(0, std::string("SAMPL")), prop(f.project, 19, ""));
  auto policies = prop(f.project, 66, "", 4096);
  EXPECT_EQ(0, policies.first);
  EXPECT_TRUE(tv_testing::contains(policies.second,
                                   "  ostrova policies:\n    ChkMstrBeforeDeliver disabled\n"
                                   "    ChkBeforeDeliver enabled\n"))
      << policies.second;

  // Binding linked the project's activities to new records; the local
  // tracker keeps no states, so no state line.
  const uint32_t act = f.activity("act_one").dbid;
  auto act_rec = prop(act, 20, "");
  EXPECT_EQ(0, act_rec.first);
  ASSERT_FALSE(act_rec.second.empty());
  auto act_lines = [&] {
    PrintCapture cap;
    EXPECT_EQ(0, sumcmd_ls_print_activity_info(nullptr, f.pvob, act, 0, nullptr));
    std::string out = printed(cap);
    return out.substr(out.find("  change set versions:\n"));
  };
  EXPECT_EQ("  change set versions:\n  ostrova record id: " + act_rec.second + "\n", act_lines());
  // The state property fails with the core's question (the describe just
  // leaves its line out); suspended, it says so.
  EXPECT_EQ(std::make_pair(1001, std::string()), prop(act, 22, ""));

  ASSERT_EQ(0, p.set_ov_suspended());
  { SUM_CacheControl flush; }
  EXPECT_EQ("  change set versions:\n  ostrova record id: " + act_rec.second +
                "\n  ostrova record State: PXM Suspended\n",
            act_lines());
  EXPECT_EQ(std::make_pair(0, std::string("PXM Suspended")), prop(act, 22, ""));
  { SUM_CacheControl flush; }
  {
    PrintCapture cap;
    EXPECT_EQ(0, sumcmd_ls_print_project_info(f.pvob, f.project, 2, nullptr));
    const std::string out = printed(cap);
    EXPECT_TRUE(
        tv_testing::contains(out, "  ostrova record id: " + rec +
                                      "\n  ostrova user database name: SAMPL: PXM "
                                      "Suspended\n  ostrova policies:\n    PXM Suspended\n"))
        << out;
    EXPECT_FALSE(tv_testing::contains(out, "ChkBeforeDeliver")) << out;
  }
  EXPECT_EQ(std::make_pair(0, std::string("SAMPL: PXM Suspended")), prop(f.project, 19, ""));
  policies = prop(f.project, 66, "", 4096);
  EXPECT_TRUE(tv_testing::contains(policies.second, "  ostrova policies:\n    PXM Suspended"))
      << policies.second;
  ASSERT_EQ(0, p.unset_ov_suspended());
  { SUM_CacheControl flush; }
  nimbo_fake_reset();
}

TEST_F(DescribeOv, PropertyBoundsAndUnknownCodes) {
  // The promotion levels are cut at the output size.
  char small[12] = "";
  EXPECT_EQ(0, sumcmd_ls_sprint_plevels(f.pvob, "C", sizeof small, small));
  EXPECT_EQ("REJECTED, I", std::string(small));
  char levels[256] = "";
  EXPECT_EQ(0, sumcmd_ls_sprint_plevels(f.pvob, "N", sizeof levels, levels));
  EXPECT_EQ("REJECTED\nINITIAL\nBUILT\nTESTED\nRELEASED", std::string(levels));

  // A code the renderer does not know leaves the text as it was.
  char* buf = strfmt_gbuf_alloc(64);
  ASSERT_NE(nullptr, buf);
  std::strcpy(buf, "kept");
  EXPECT_EQ(0, sumcmd_ls_sprint_prop(f.pvob, f.stream, 99, "", 64, &buf));
  EXPECT_STREQ("kept", buf);
  strfmt_gbuf_free(buf);

  const uint32_t act = f.activity("act_one").dbid;
  // Stream-only codes on an activity: nothing, success.
  for (int code : {14, 23, 35, 44, 55, 72, 73, 98})
    EXPECT_EQ(std::make_pair(0, std::string()), prop(act, code, "")) << code;
  // A version's activity, by name or selector.
  const tv_testing::MethodVersion& v = f.activity("act_one").versions[0];
  for (const char* mods : {"", "X"}) {
    char* text = strfmt_gbuf_alloc(256);
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(0, sumcmd_ls_sprint_prop(v.vob, v.ver, 2, mods, 256, &text));
    EXPECT_EQ(*mods ? "activity:act_one@/vobs/dv_pvob" : "act_one", std::string(text));
    strfmt_gbuf_free(text);
  }
  // Not read only; a project's folder, a root folder's none.
  EXPECT_EQ(std::make_pair(0, std::string()), prop(f.stream, 73, ""));
  EXPECT_EQ(std::make_pair(0, std::string("RootFolder")), prop(f.project, 34, ""));
  SUM_Folder root;
  ASSERT_EQ(0, SUM_Folder::construct_from_selector("folder:RootFolder@/vobs/dv_pvob",
                                                   SUM_Vob(f.pvob), root));
  EXPECT_EQ(std::make_pair(0, std::string()), prop(root.dbid(), 34, ""));
  // The policies stay within the output size.
  auto cut = prop(f.stream, 66, "", 40);
  EXPECT_EQ(0, cut.first);
  EXPECT_EQ(39u, cut.second.size()) << cut.second;
}

// An activity's tasks, in the order kept, between its title and its
// change set.
TEST_F(DescribeOv, ActivityTasks) {
  SUM_Activity a(SUM_Vob(f.pvob), f.activity("act_empty").dbid);
  SUM_TaskList tasks;
  tasks.append(SUM_Task(SUM_String("https://tracker.example/t/7")));
  tasks.append(SUM_Task(SUM_String("mock:task/8")));
  ASSERT_EQ(0, a.set_tasks(tasks));
  PrintCapture cap;
  EXPECT_EQ(0, sumcmd_ls_print_activity_info(nullptr, f.pvob, a.dbid(), 0, nullptr));
  const std::string out = printed(cap);
  EXPECT_TRUE(tv_testing::contains(out,
                                   "\n  CMI Associated Tasks:\n    https://tracker.example/t/7\n"
                                   "    mock:task/8\n  change set versions:\n"))
      << out;
  ASSERT_EQ(0, a.clear_task());
}

// The task provider in force: the stream's own, or one inherited.
TEST_F(DescribeOv, TaskProviderOfAStream) {
  SUM_Stream integration(SUM_Vob(f.pvob), f.stream), dev;
  ASSERT_EQ(0, SUM_Stream::construct_from_selector("stream:proj_dev@/vobs/dv_pvob", SUM_Vob(f.pvob),
                                                   dev));
  auto tail = [&](const SUM_Stream& s) {
    PrintCapture cap;
    EXPECT_EQ(0, sumcmd_ls_print_stream_info(f.pvob, s.dbid(), 0, nullptr));
    std::string out = printed(cap);
    return out.substr(out.find("  baseline naming template: "));
  };
  EXPECT_EQ("  baseline naming template: basename\n", tail(dev));
  ASSERT_EQ(0, integration.set_pvar("TV_CMI_CONTEXT", "<providers/>", 0, nullptr));
  { SUM_CacheControl flush; }
  EXPECT_EQ(
      "  baseline naming template: basename\n  CM Integration: enabled\n"
      "    Effective Task Provider located in current stream.\n",
      tail(integration));
  EXPECT_EQ(
      "  baseline naming template: basename\n  CM Integration: enabled\n"
      "    Effective Task Provider inherited from stream: \"proj_int\" \n",
      tail(dev));
  ASSERT_EQ(0, integration.delete_pvar("TV_CMI_CONTEXT", 0));
  { SUM_CacheControl flush; }
}

// The activities of a stream stop at the growing lists' bound, with the
// warning; other growing lists stop there silently.
TEST_F(DescribeOv, GrowingListsStopAtTheirBound) {
  const size_t saved = sumcmd__prop_grow_limit();
  sumcmd__prop_grow_limit() = 20;
  PrintCapture cap;
  auto acts = prop(f.stream, 1, "C");
  auto streams = prop(f.project, 30, "C");
  sumcmd__prop_grow_limit() = saved;
  EXPECT_EQ(std::make_pair(0, std::string("act_one, act_two")), acts);
  EXPECT_EQ("Output is truncated due to buffer size limitation.\n", cap.all(IMSG_WARNING));
  EXPECT_EQ(std::make_pair(0, std::string("proj_dev, proj_rel")), streams);
  // Unbounded again: the whole list.
  EXPECT_EQ(std::make_pair(0, std::string("act_one, act_two, act_empty, deliver_dev, "
                                          "deliver_running")),
            prop(f.stream, 1, "C"));
}

TEST_F(DescribeOv, TaskQueryWithoutAProvider) {
  // The stream has no task provider: the layer's walk is empty at once, a
  // named provider it does not know is "no provider" (1002).
  const struct {
    const char* provider;
    int status;
  } cases[] = {{nullptr, 0}, {"nosuch", 1002}};
  for (const auto& c : cases) {
    cmi_query_result_t* results = nullptr;
    void* session = nullptr;
    void* cursor = nullptr;
    int32_t count = -1;
    PrintCapture quiet;
    EXPECT_EQ(c.status, sumcmd_lsact_cmi_query(f.pvob, f.stream, c.provider, &results, &session,
                                               &cursor, &count, 0))
        << (c.provider ? c.provider : "every provider");
    EXPECT_EQ(0, count);
    EXPECT_EQ(nullptr, session);
  }
}

}  // namespace

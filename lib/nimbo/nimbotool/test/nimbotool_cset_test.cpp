// nimbotool's repository commands on one method world (first-class
// objects) for the whole program: the change set of an empty activity and
// of one of two versions seen in a snapshot view, the view and selector
// failures, a headline from the tracking product, the views cleared, the
// project permission and the removal of an activity.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ks/imsg.h"
#include "ks/stg.h"
#include "nimbocore/nimbo_fake.h"
#include "nimbotool.h"
#include "sum/sum_activity.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_folder.h"
#include "sum/sum_stream.h"
#include "vob/vob_wkf.h"
#include "testing/method_fixture.h"
#include "testing/snapshot_view.h"
#include "testing/support.h"
#include "view/view.h"

namespace {

using tv_testing::MethodFixture;
using tv_testing::MethodScheme;

struct Printed {
  std::string out, err;
};
Printed* g_printed = nullptr;
void keep(int kind, const char* text, void*) {
  if (!g_printed) return;
  (kind == IMSG_OUTPUT ? g_printed->out : g_printed->err) += text;
}

class NimbotoolCset : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    lockmgr = new tv_testing::PrivateLockManager;
    home = new tv_testing::TempHome;
    home->install_templates();
    home->install_type_managers();
    { SUM_CacheControl flush; }
    world = new MethodFixture;
    const std::string dir = (*home / "var_n").string();
    std::filesystem::create_directories(dir);
    std::string why;
    made = MethodFixture::make(dir, "n", MethodScheme::first_class, world, &why) == 0;
    EXPECT_TRUE(made) << why;
  }
  static void TearDownTestSuite() {
    delete world;
    vob_ob_close_all();
    delete home;
    delete lockmgr;
  }
  static inline tv_testing::PrivateLockManager* lockmgr = nullptr;
  static inline tv_testing::TempHome* home = nullptr;
  static inline MethodFixture* world = nullptr;
  static inline bool made = false;

  void SetUp() override {
    ASSERT_TRUE(made);
    nimbo_fake_reset();
    imsg_set_sink(keep, nullptr);
    g_printed = &printed;
  }
  void TearDown() override {
    g_printed = nullptr;
    imsg_set_sink(nullptr, nullptr);
  }

  int exec(const std::string& line) {
    printed = Printed();
    std::string text = line;
    stg_area_t area = stg_create_area(4096);
    int st = nimbotool_cmdsyn_exec(text.data(), area);
    stg_delete_area(&area);
    return st;
  }

  Printed printed;
};

TEST_F(NimbotoolCset, TheChangeSetOfAnActivityInAView) {
  const std::string empty = " -oid activity:act_empty@/vobs/n_pvob";
  // No view named and none to name the versions in.
  EXPECT_NE(exec("GetChangeSet" + empty), 0);
  EXPECT_EQ(printed.err, "Cannot find a view.\n");
  EXPECT_NE(exec("GetChangeSet -view nosuch" + empty), 0);
  EXPECT_EQ(printed.err, "Cannot find a view.\n");

  tv_testing::TempDir views{"nimbotool_views"};
  const std::filesystem::path work = views.path();
  ASSERT_EQ(0, ws_create((work / "ws").c_str(), nullptr, 0, nullptr)) << view_last_error();
  view_handle_t* vh = nullptr;
  const std::string stg = (work / "nv.vws").string();
  ASSERT_EQ(0, view_create_from_hostpaths(stg.c_str(), nullptr, nullptr, nullptr, 0, 0, 0,
                                          VIEW_CREATE_SNAPSHOT, 0, nullptr, &vh))
      << view_last_error();
  ASSERT_EQ(0, view_create_view_tag_uuid("nv", stg.c_str(), "", nullptr, VIEW_NO_GPATH, nullptr,
                                         nullptr, 0, 1, 0, nullptr))
      << view_last_error();
  ws_handle_t* ws = nullptr;
  ASSERT_EQ(0, ws_create((work / "ws").c_str(), vh, 0, &ws)) << view_last_error();
  view_free_handle(vh);
  tv_testing::write_file(work / "cs", "element * /main/LATEST\nload /vobs/n_cvob1\n");
  // Its load is not needed: the tag is what the change set is named in.
  ws_set_spec(ws, (work / "cs").c_str());
  ws_free_handle(ws);
  // An empty change set: the naming symbol alone.
  EXPECT_EQ(exec("GetChangeSet -view nv" + empty), 0) << printed.err;
  EXPECT_EQ(printed.out, "@@\n");

  // Two versions, in the order recorded.
  uint32_t v1 = 0, v2 = 0, d2 = 0;
  std::string why;
  for (const tv_testing::MethodVersion& v : world->activity("act_two").versions)
    if (v.vob == world->cvob1 && !d2) d2 = v.elem;
  const uint32_t act = world->activity("act_empty").dbid;
  ASSERT_EQ(0, world->add_version(act, world->cvob1, d2, &v1, &why)) << why;
  ASSERT_EQ(0, world->add_version(act, world->cvob1, d2, &v2, &why)) << why;
  EXPECT_EQ(exec("GetChangeSet -view nv" + empty), 0) << printed.err;
  // One line per version in the set's order: the directory flag and the
  // pathname in the view, or "version unknown" where the view cannot name
  // the version (this world's view does not load the repository's root).
  ASSERT_EQ(printed.out.rfind("@@\n", 0), 0u) << printed.out;
  std::vector<std::string> lines;
  for (size_t at = 3, nl; (nl = printed.out.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(printed.out.substr(at, nl - at));
  ASSERT_EQ(lines.size(), 2u) << printed.out;
  for (const std::string& line : lines)
    EXPECT_TRUE(line == "version unknown" || line.rfind("0,", 0) == 0) << line;
}

TEST_F(NimbotoolCset, SelectorsThatNameNothing) {
  EXPECT_NE(exec("DeleteActivity -oid activity:"), 0);
  EXPECT_EQ(printed.err, "Invalid object oid.\n");
  EXPECT_NE(exec("UnsetActivityFromViews -oid activity:nobody@/vobs/n_pvob"), 0);
  EXPECT_EQ(printed.err.find("Invalid object oid."), std::string::npos) << printed.err;
}

TEST_F(NimbotoolCset, HeadlinesViewsPermissionAndRemoval) {
  EXPECT_EQ(exec("ModifyActivityHeadline -headline 'From the tracker' -oid "
                 "activity:act_two@/vobs/n_pvob"),
            0)
      << printed.err;
  SUM_String title;
  SUM_Activity two(SUM_Vob(world->pvob), world->activity("act_two").dbid);
  ASSERT_EQ(two.title(title), 0);
  EXPECT_STREQ(title, "From the tracker");
  EXPECT_EQ(exec("UnsetActivityFromViews -oid activity:act_one@/vobs/n_pvob"), 0) << printed.err;
  EXPECT_EQ(exec("CheckPermission -oid project:proj@/vobs/n_pvob"), 0) << printed.err;
  EXPECT_EQ(exec("ModifyProjectName -headline renamed_by_tracker -oid "
                 "project:proj@/vobs/n_pvob"),
            0)
      << printed.err;
  SUM_Project proj;
  ASSERT_EQ(nimbotool_resolve_object("project:renamed_by_tracker@/vobs/n_pvob", proj), 0)
      << "first-class projects take the title as their name";
  ASSERT_EQ(proj.title(title), 0);
  EXPECT_STREQ(title, "renamed_by_tracker");
  EXPECT_EQ(exec("ModifyProjectName -headline renamed_by_tracker -oid "
                 "project:renamed_by_tracker@/vobs/n_pvob"),
            0)
      << "an unchanged title is no change";
  // A first-class project's title is its name: a tracker title that is no
  // name is refused and changes nothing.
  EXPECT_EQ(exec("ModifyProjectName -headline 'two words' -oid "
                 "project:renamed_by_tracker@/vobs/n_pvob"),
            1001);
  EXPECT_NE(printed.err.find("The name has illegal characters."), std::string::npos) << printed.err;
  ASSERT_EQ(proj.title(title), 0);
  EXPECT_STREQ(title, "renamed_by_tracker");

  // The removal comes from the tracking product: the core is not asked.
  SUM_Activity gone;
  ASSERT_EQ(SUM_Activity::wkf_create("gone", "", SUM_Stream(SUM_Vob(world->pvob), world->stream), 0,
                                     "", "", gone),
            0);
  ASSERT_EQ(exec("DeleteActivity -oid activity:gone@/vobs/n_pvob"), 0) << printed.err;
  for (const std::string& call : nimbo_fake_calls())
    EXPECT_EQ(call.find("OKToDestroy"), std::string::npos) << call;
  EXPECT_NE(exec("UnsetActivityFromViews -oid activity:gone@/vobs/n_pvob"), 0);

  // A project with streams stays; an empty one made here is removed.
  EXPECT_NE(exec("DeleteProject -oid project:renamed_by_tracker@/vobs/n_pvob"), 0);
  EXPECT_EQ(nimbotool_resolve_object("project:renamed_by_tracker@/vobs/n_pvob", proj), 0);
  SUM_Vob pvob(world->pvob);
  unsigned root = 0;
  ASSERT_EQ(pvob.wk_obj(VOB_WKOBJ_ROOT_FOLDER, root), 0);
  SUM_Folder folder(pvob, root);
  SUM_Project empty;
  ASSERT_EQ(SUM_Project::create("empty_proj", nullptr, folder, nullptr, "", 0, empty), 0);
  ASSERT_EQ(exec("DeleteProject -oid project:empty_proj@/vobs/n_pvob"), 0) << printed.err;
  EXPECT_NE(nimbotool_resolve_object("project:empty_proj@/vobs/n_pvob", empty), 0);
}

}  // namespace

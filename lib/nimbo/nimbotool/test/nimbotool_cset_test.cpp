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
#include "vob/vob_ver.h"
#include "vob/vob_wkf_cspec.h"
#include "vob/vob_wkf.h"
#include "testing/method_fixture.h"
#include "testing/snapshot_view.h"
#include "testing/support.h"
#include "view/view.h"
#include "view/view_load.h"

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
  tv_testing::write_file(work / "cs", "element * /main/LATEST\nload /n_cvob1\n");
  ws_set_spec(ws, (work / "cs").c_str());
  // An empty change set: the naming symbol alone.
  EXPECT_EQ(exec("GetChangeSet -view nv" + empty), 0) << printed.err;
  EXPECT_EQ(printed.out, "@@\n");

  // Two new versions of d2, in the order recorded, then loaded: the later
  // one is what the view selects, the earlier one is named by its version.
  uint32_t v1 = 0, v2 = 0, d2 = 0;
  std::string why;
  for (const tv_testing::MethodVersion& v : world->activity("act_two").versions)
    if (v.vob == world->cvob1 && !d2) d2 = v.elem;
  const uint32_t act = world->activity("act_empty").dbid;
  ASSERT_EQ(0, world->add_version(act, world->cvob1, d2, &v1, &why)) << why;
  ASSERT_EQ(0, world->add_version(act, world->cvob1, d2, &v2, &why)) << why;
  const int loaded = ws_load_scopes(ws, nullptr, 0);
  ws_free_handle(ws);
  ASSERT_EQ(0, loaded) << view::load_last_error();
  char id1[256];
  ASSERT_EQ(0, vob_ver_get_idstr(world->cvob1, v1, sizeof id1, id1));
  const std::string d2_path = (work / "ws/n_cvob1/d2").string();
  const std::string want = "@@\n0," + d2_path + "@@" + id1 + "\n0," + d2_path + "\n";
  EXPECT_EQ(exec("GetChangeSet -view nv" + empty), 0) << printed.err;
  EXPECT_EQ(printed.out, want);
  // Without -view: the one view of this host names them.
  EXPECT_EQ(exec("GetChangeSet" + empty), 0) << printed.err;
  EXPECT_EQ(printed.out, want);

  // A view of the activity's stream comes before the host's first view.
  ASSERT_EQ(
      0, tv_testing::make_snapshot_view((work / "sv.vws").string(), "sv", (work / "sws").string(),
                                        work / "cs2", "element * /main/LATEST\nload /n_cvob1\n"))
      << view_last_error();
  SUM_Activity a(SUM_Vob(world->pvob), act);
  SUM_Stream stream;
  ASSERT_EQ(0, a.stream(stream));
  SUM_View chosen;
  ASSERT_EQ(0, a.name_resolver_view(chosen));
  EXPECT_STREQ(chosen.any_name(), "nv");
  ASSERT_EQ(0, vob_utl_view_set_stream(stream.vob().handle(), "sv", stream.dbid(), nullptr));
  ASSERT_EQ(0, a.name_resolver_view(chosen));
  EXPECT_STREQ(chosen.any_name(), "sv");
  EXPECT_EQ(0, vob_utl_view_unset_stream(stream.vob().handle(), "sv", stream.dbid(), nullptr));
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

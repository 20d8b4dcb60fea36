// The import of a directory as a component driven by a scripted client
// over one world: the method fixture's repositories, an extra repository
// whose root holds nothing but lost+found, and a snapshot view loading
// them all.  Every message the engine shows is logged.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sum/sum_cache_control.h"
#include "sum/sum_component.h"
#include "sum/sum_imsg.h"
#include "sum/sum_version.h"
#include "sum/sumui_import_dir.h"
#include "testing/method_fixture.h"
#include "testing/snapshot_view.h"
#include "testing/support.h"
#include "view/view.h"
#include "view/view_load.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

namespace {

using tv_testing::MethodFixture;
using tv_testing::MethodScheme;

class ScriptedImport : public sumui_import_dir {
 public:
  std::vector<std::string> log;
  void show_message(SUM_String text, int a, int b) override {
    log.push_back(std::to_string(a) + std::to_string(b) + " " + static_cast<const char*>(text));
  }
  void client_hook() override { log.push_back("client_hook"); }
  using sumui_import_dir::dirs_loaded;
  using sumui_import_dir::views_loaded;
};

std::string msg(int index, const char* arg = "") {
  SUM_Imsg m;
  m.Format(_sumui_foundation_sum_msg_table_adr(), index, arg);
  return m.str();
}

std::string names(const SUM_StringList& l) {
  std::string s;
  for (unsigned i = 0; i < l.length(); i++)
    s += std::string(s.empty() ? "" : " ") + static_cast<const char*>(l[i]);
  return s;
}

class ImportDir : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    lockmgr = new tv_testing::PrivateLockManager;
    home = new tv_testing::TempHome;
    home->install_templates();
  }
  static void TearDownTestSuite() {
    delete world;
    world = nullptr;
    vob_ob_close_all();
    delete home;
    delete lockmgr;
  }
  static inline tv_testing::PrivateLockManager* lockmgr = nullptr;
  static inline tv_testing::TempHome* home = nullptr;
  static inline MethodFixture* world = nullptr;

  void SetUp() override {
    ASSERT_TRUE(lockmgr->started());
    if (world) return;
    std::string why;
    auto made = std::make_unique<MethodFixture>();
    ASSERT_EQ(0, MethodFixture::make((home->path() / "var").string(), "imp",
                                     MethodScheme::first_class, made.get(), &why))
        << why;
    // A directory named to sort first, beside cb_root and loose.
    uint32_t root = 0, elem = 0;
    ASSERT_EQ(0, vob_ob_get_wk_obj(made->cvob2, VOB_WKOBJ_ROOT_DIR, &root));
    ASSERT_EQ(0, made->add_element(made->cvob2, root, "aaa", 0, &elem, &why)) << why;
    vob_vob_h_t_struct* empty = nullptr;
    ASSERT_EQ(0, vob_ob_create_fl_schema((home->path() / "var/imp_empty.vbs").c_str(),
                                         "/vobs/imp_empty", "", 0, 0, &empty));
    vob_ob_end_reads();
    ASSERT_EQ(0, tv_testing::make_snapshot_view(
                     (home->path() / "impv.vws").string(), "impv", (home->path() / "impv").string(),
                     home->path() / "impv.cs",
                     "element * /main/LATEST\nload /imp_cvob1\nload /imp_cvob2\n"
                     "load /imp_empty\n"))
        << view_last_error() << " " << view::load_last_error();
    world = made.release();
  }
};

TEST_F(ImportDir, ListsLoadOnceAndSorted) {
  ScriptedImport imp;
  EXPECT_EQ(1, imp.init_view_list());
  EXPECT_EQ(0, imp.init_view_list());
  EXPECT_EQ("impv", names(imp.view_list()));
  EXPECT_EQ(1, imp.init_vob_list());
  EXPECT_EQ(0, imp.init_vob_list());
  EXPECT_EQ("/vobs/imp_cvob1 /vobs/imp_cvob2 /vobs/imp_empty /vobs/imp_pvob",
            names(imp.vob_list()));
  imp.set_view_tag("impv");
  imp.set_vob_tag("/vobs/imp_cvob2");
  EXPECT_EQ(1, imp.init_dir_list());
  // lost+found is left out; the names come sorted.
  EXPECT_EQ("aaa cb_root loose", names(imp.dir_list()));
  EXPECT_EQ(0, imp.init_dir_list());
  EXPECT_TRUE(imp.log.empty()) << imp.log[0];
  // Another repository drops the list and the chosen directory.
  imp.set_dir_name("loose");
  imp.set_vob_tag("/vobs/imp_cvob1");
  EXPECT_EQ(0, imp.dirs_loaded);
  EXPECT_EQ("", names(imp.dir_list()));
  EXPECT_EQ(0, imp.can_be_ok());
}

TEST_F(ImportDir, CanBeOkNeedsAllFourChoices) {
  ScriptedImport imp;
  EXPECT_EQ(0, imp.can_be_ok());
  imp.set_view_tag("impv");
  imp.set_vob_tag("/vobs/imp_cvob2");
  imp.set_dir_name("loose");
  EXPECT_EQ(0, imp.can_be_ok());
  imp.set_comp_name("newc");
  EXPECT_EQ(1, imp.can_be_ok());
  imp.set_view_tag("impv");  // clears the directory
  EXPECT_EQ(0, imp.can_be_ok());
}

// Each refused choice shows its message, followed by what the libraries
// printed; nothing is listed.
TEST_F(ImportDir, RefusedChoices) {
  struct Case {
    std::string view, vob;
    std::string want;
  };
  const std::vector<Case> table = {
      {"", "/vobs/imp_cvob2", msg(SUMUI_FDN_MSG_IMP_NEED_VIEW)},
      {"nosuch", "/vobs/imp_cvob2", msg(SUMUI_FDN_MSG_IMP_NO_VIEW, "nosuch")},
      {"impv", "", msg(SUMUI_FDN_MSG_IMP_NEED_VOB)},
      {"impv", "/vobs/nosuch", msg(SUMUI_FDN_MSG_IMP_VOB_INFO, "/vobs/nosuch")},
      // A repository that is itself a component is refused before listing.
      {"impv", "/vobs/imp_cvob1", msg(SUMUI_FDN_MSG_IMP_VOB_LEVEL, "/vobs/imp_cvob1")},
      // A root that holds nothing but lost+found.
      {"impv", "/vobs/imp_empty", msg(SUMUI_FDN_MSG_IMP_NO_DIRS)},
  };
  for (const Case& c : table) {
    ScriptedImport imp;
    imp.set_view_tag(c.view.c_str());
    imp.set_vob_tag(c.vob.c_str());
    EXPECT_EQ(1, imp.init_dir_list());
    ASSERT_EQ(1u, imp.log.size()) << c.view << " " << c.vob;
    EXPECT_EQ(0u, imp.log[0].find("00 " + c.want)) << imp.log[0];
    EXPECT_EQ("", names(imp.dir_list()));
    EXPECT_EQ(0, imp.dirs_loaded);
  }
}

// A tag typed without its leading "/" is found and kept with it.
TEST_F(ImportDir, TagWithoutTheLeadingSlash) {
  ScriptedImport imp;
  imp.set_view_tag("impv");
  imp.set_vob_tag("vobs/imp_cvob2");
  EXPECT_EQ(1, imp.init_dir_list());
  EXPECT_TRUE(imp.log.empty()) << imp.log[0];
  EXPECT_STREQ("/vobs/imp_cvob2", imp.chosen_vob_tag());
  EXPECT_EQ("aaa cb_root loose", names(imp.dir_list()));
}

// The component is made on the chosen directory; each missing or wrong
// choice is refused with its message and may be corrected after.
TEST_F(ImportDir, MakeComponent) {
  ScriptedImport imp;
  imp.pvob = "/vobs/imp_pvob";
  imp.set_view_tag("impv");
  imp.set_vob_tag("/vobs/imp_cvob2");
  struct Step {
    std::string dir, comp;
    std::string want;  // "" made
  };
  const std::vector<Step> steps = {
      {"", "newc", msg(SUMUI_FDN_MSG_IMP_NEED_DIR)},
      {"loose", "", msg(SUMUI_FDN_MSG_IMP_NEED_NAME)},
      {"nothere", "newc", msg(SUMUI_FDN_MSG_IMP_DIR_LOOKUP, "nothere")},
      {"loose", "newc", ""},
  };
  for (const Step& s : steps) {
    imp.log.clear();
    imp.set_dir_name(s.dir.c_str());
    imp.set_comp_name(s.comp.c_str());
    int made = imp.make_component();
    if (s.want.empty()) {
      EXPECT_EQ(1, made) << (imp.log.empty() ? "" : imp.log[0]);
      continue;
    }
    EXPECT_EQ(0, made);
    ASSERT_EQ(1u, imp.log.size());
    EXPECT_EQ(0u, imp.log[0].find("00 " + s.want)) << imp.log[0];
  }
  SUM_CacheControl flush;
  SUM_Vob pvob;
  ASSERT_EQ(0, SUM_Vob::construct_from_pname_or_tag("/vobs/imp_pvob", 1, pvob));
  SUM_Component c;
  ASSERT_EQ(0, SUM_Component::construct_from_selector("component:newc@/vobs/imp_pvob", pvob, c));
  SUM_Element root;
  ASSERT_EQ(0, c.crde(root));
  SUM_String path;
  ASSERT_EQ(0, c.crde_relpath(path));
  EXPECT_NE(std::string::npos, std::string(static_cast<const char*>(path)).find("loose"))
      << static_cast<const char*>(path);
  // The same directory a second time: the component layer says why.
  imp.log.clear();
  imp.set_comp_name("again");
  EXPECT_EQ(0, imp.make_component());
  ASSERT_EQ(1u, imp.log.size());
  EXPECT_EQ(0u, imp.log[0].find("00 " + msg(SUMUI_FDN_MSG_IMP_NO_COMPONENT)));
  EXPECT_GT(imp.log[0].size(), 3 + msg(SUMUI_FDN_MSG_IMP_NO_COMPONENT).size());
  // A project repository that does not exist.
  imp.log.clear();
  imp.pvob = "/vobs/nosuch_pvob";
  EXPECT_EQ(0, imp.make_component());
  ASSERT_EQ(1u, imp.log.size());
  EXPECT_EQ(0u, imp.log[0].find("00 " + msg(SUMUI_FDN_MSG_IMP_PVOB_INFO, "/vobs/nosuch_pvob")));
}

}  // namespace

// The project template of libsum on a project repository of each storage
// scheme: one template filed by the root folder and named in its
// "SUM_TEMPLATE_PROJECT", a second refused, a project that cannot take
// the template's settings removed again with its name free, and the
// custom information reader's answers for the files it is given.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "sum/sum_component.h"
#include "sum/sum_folder.h"
#include "sum/sum_policy.h"
#include "sum/sum_stream.h"
#include "sum/sum_template.h"
#include "sum/sum_trigger.h"
#include "sum_method_fixture.h"
#include "vob/vob_wkf.h"

namespace {

// Counts the pre-operation parts of the remove-project trigger.
struct RemovalWatch {
  int removals = 0;
  static int fire(const SUM_TriggerBase& t, int post, void* data) {
    if (!post && t.op() == 104) static_cast<RemovalWatch*>(data)->removals++;
    return 0;
  }
  RemovalWatch() { SUM_TriggerBase::set_watcher(fire, this); }
  ~RemovalWatch() { SUM_TriggerBase::set_watcher(nullptr, nullptr); }
};

class SumTemplate : public MethodTest {
 protected:
  SUM_Folder root() {
    unsigned r = 0;
    EXPECT_EQ(0, pvob.wk_obj(VOB_WKOBJ_ROOT_FOLDER, r));
    return SUM_Folder(pvob, r);
  }
  int make_template(SUM_Project& out, char* enable = nullptr) {
    SUM_Folder r = root();
    char* names[1] = {enable};
    return SUM_Project::create_template(nullptr, r, nullptr, "c", SUM_ComponentList(), 0, out, 0,
                                        nullptr, 0, nullptr, enable ? 1 : 0, names, 0, nullptr, 0,
                                        nullptr, SUM_PROJECT_TEMPLATE_MARKER);
  }
};

TEST_P(SumTemplate, OneTemplateFiledByTheRootFolder) {
  SUM_Project none;
  int exists = 0;
  EXPECT_EQ(1002, SUM_Project::template_prj_exists(pvob, none, exists));
  EXPECT_EQ(0, exists);
  EXPECT_EQ(1001, SUM_Project::template_prj_exists(SUM_Vob(), none, exists));
  SUM_Project templ;
  char policy[] = "POLICY_CHPROJECT_UNRESTRICTED";
  ASSERT_EQ(0, make_template(templ, policy));
  int is = 0;
  ASSERT_EQ(0, templ.is_template_project(is));
  EXPECT_EQ(1, is);
  SUM_Project found;
  ASSERT_EQ(0, SUM_Project::template_prj_exists(pvob, found, exists));
  EXPECT_EQ(1, exists);
  EXPECT_TRUE(found == templ);
  SUM_String sel, held;
  ASSERT_EQ(0, templ.univ_selector(sel));
  ASSERT_EQ(0, root().pvar(SUM_TEMPLATE_PROJECT_PVAR, held));
  EXPECT_EQ(std::string(sel), std::string(held));
  SUM_Folder in;
  ASSERT_EQ(0, templ.folder(in));
  EXPECT_TRUE(in == root());
  // A second one is refused, and nothing more is made.
  PrintCapture cap;
  SUM_Project second;
  EXPECT_EQ(1001, make_template(second, policy));
  EXPECT_TRUE(second.is_null());
  EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR).find("Project template already exists."))
      << cap.all(IMSG_ERROR);
  // An ordinary project is no template, and starts with its settings.
  SUM_Folder r = root();
  SUM_Project p;
  ASSERT_EQ(0, SUM_Project::create("p1", nullptr, r, nullptr, "c", 0, p));
  ASSERT_EQ(0, p.is_template_project(is));
  EXPECT_EQ(0, is);
  EXPECT_NE(std::string::npos, cap.all(IMSG_OUTPUT)
                                   .find("Project settings will default to the "
                                         "project template"))
      << cap.all(IMSG_OUTPUT);
  SUM_PolicyList list;
  ASSERT_EQ(0, p.policy(list));
  int at = list.find(SUM_Policy(SUM_POLICY_CHPROJECT_UNRESTRICTED));
  ASSERT_GE(at, 0);
  EXPECT_EQ(std::string("ENABLED"), std::string(list[static_cast<unsigned>(at)].value()));
}

// A template whose policies cannot be read: the new project is removed
// again (its remove-project trigger fires) and the name can be used once
// the template is sound.
TEST_P(SumTemplate, AProjectThatCannotTakeTheTemplateIsRemoved) {
  SUM_Project templ;
  ASSERT_EQ(0, make_template(templ));
  ASSERT_EQ(0, templ.set_pvar("POLICY_PROJECT_PVAR", "<POLICY_PROJECT_PVAR><99>x</99>", 0, ""));
  SUM_Folder r = root();
  SUM_Project p;
  {
    PrintCapture cap;
    RemovalWatch watch;
    EXPECT_NE(0, SUM_Project::create("p1", nullptr, r, nullptr, "c", 0, p));
    EXPECT_TRUE(p.is_null());
    EXPECT_NE(std::string::npos,
              cap.all(IMSG_ERROR).find("Unable to fetch policy details from project template."))
        << cap.all(IMSG_ERROR);
    EXPECT_EQ(1, watch.removals);
  }
  SUM_Project gone;
  EXPECT_NE(0, SUM_Project::construct_from_selector(SUM_String("project:p1@/pv"), SUM_Vob(), gone));
  ASSERT_EQ(0, templ.set_pvar("POLICY_PROJECT_PVAR", "", 0, ""));
  EXPECT_EQ(0, SUM_Project::create("p1", nullptr, r, nullptr, "c", 0, p));
}

INSTANTIATE_TEST_SUITE_P(Schemes, SumTemplate, ::testing::Values(7, 6), [](const auto& info) {
  return info.param >= 7 ? "first_class" : "older";
});

// The reader's answers: text within the bound is taken whole, anything
// that is no regular text file within it is refused, nothing to read is
// unreadable.
TEST(SumTemplateCustomInfo, ReaderAnswers) {
  tv_testing::TempHome home;
  auto put = [&](const std::string& leaf, const std::string& text) {
    std::string p = (home / leaf).string();
    std::ofstream(p, std::ios::binary) << text;
    return p;
  };
  const std::string at_bound(SUM_TEMPL_CUSTOM_INFO_MAX, 'a');
  const std::string fifo = (home / "fifo").string();
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  const std::string link = (home / "link").string();
  ASSERT_EQ(0, ::symlink("/dev/zero", link.c_str()));
  struct Case {
    std::string path;
    int status;
    std::string text;
  };
  const Case cases[] = {
      {put("text", "one\ntwo\n"), SUM_CUSTOM_INFO_OK, "one\ntwo\n"},
      {put("bound", at_bound), SUM_CUSTOM_INFO_OK, at_bound},
      {put("over", at_bound + "b"), SUM_CUSTOM_INFO_REFUSED, ""},
      {put("nul", std::string("a\0b", 3)), SUM_CUSTOM_INFO_REFUSED, ""},
      {put("empty", ""), SUM_CUSTOM_INFO_UNREADABLE, ""},
      {(home / "missing").string(), SUM_CUSTOM_INFO_UNREADABLE, ""},
      {fifo, SUM_CUSTOM_INFO_REFUSED, ""},
      {link, SUM_CUSTOM_INFO_REFUSED, ""},
      {home.path().string(), SUM_CUSTOM_INFO_REFUSED, ""},
      {"", SUM_CUSTOM_INFO_UNREADABLE, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    SUM_String out;
    EXPECT_EQ(c.status, sum_templ_read_custom_info(c.path.c_str(), out));
    EXPECT_EQ(c.text, std::string(static_cast<const char*>(out)));
  }
}

}  // namespace

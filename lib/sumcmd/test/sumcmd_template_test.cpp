// The project template and the stream template through tolvtool on the
// world `tvsum demo` makes, in both storage schemes (streams only in the
// first-class one): making, changing, listing and removing them from the
// project repository's storage directory, the refusals (each changing
// nothing), what a new project and a new stream take from them, and the
// template's custom information file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "demo_world.h"
#include "testing/support.h"

namespace {

namespace fs = std::filesystem;

class TemplateCmd : public sumcmd_test::DemoWorld<::testing::TestWithParam<bool>> {
 protected:
  void SetUp() override { make_world("tp", GetParam()); }

  // tolvtool from the project repository's storage: the working
  // directory names the repository the template forms act on.
  tv_testing::RunResult in_pvob(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), tv_testing::bin_dir() + "/tolvtool");
    return tv_testing::run(args, input, {}, std::chrono::seconds(60), storage());
  }
  std::string pvar(const std::string& selector, const std::string& name) {
    auto r = tv_testing::run({tv_testing::test_bin_dir() + "/tvsum", "pvar", pvob, selector, name});
    EXPECT_EQ(0, r.status) << r.out << r.err;
    return r.out;
  }
  std::string file(const std::string& name, const std::string& text) {
    fs::path p = *home / ("custom_" + tag + "_" + name);
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }

  struct Step {
    std::vector<std::string> args;
    int status;  // tolvtool's exit status: 2 for a failure
    std::string out, err_part;
    std::string input = "";
  };
  void run_steps(const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      auto r = in_pvob(s.args, s.input);
      std::string what;
      for (const auto& a : s.args) what += a + " ";
      EXPECT_EQ(s.status, r.status) << what << ": " << r.out << r.err;
      EXPECT_EQ(s.out, r.out) << what << ": " << r.err;
      // Each message has its own prefix: every line is looked for.
      size_t at = 0;
      while (at < s.err_part.size()) {
        size_t nl = s.err_part.find('\n', at);
        if (nl == std::string::npos) nl = s.err_part.size();
        const std::string line = s.err_part.substr(at, nl - at);
        EXPECT_NE(std::string::npos, r.err.find(line)) << what << ": " << line << "\n" << r.err;
        at = nl + 1;
      }
    }
  }
  // The listing of the templates, one line each, without the event columns.
  std::string listed(const std::string& cmd) {
    auto r = in_pvob({cmd, "-template", "-short"});
    EXPECT_EQ(0, r.status) << r.err;
    return r.out;
  }
};

TEST_P(TemplateCmd, TheProjectTemplatesLife) {
  const std::string custom = file("info", "Use component ca.\nAsk the integrator.\n");
  run_steps({
      // Nothing to change, list or remove yet.
      {{"chproject", "-nc", "-template", "-policy", "POLICY_CHPROJECT_UNRESTRICTED"},
       2,
       "",
       "Unable to get project template info.Make sure project template exists.\n"},
      {{"rmproject", "-nc", "-f", "-template"},
       2,
       "",
       "Unable to get project template info.Make sure project template exists.\n"},
      {{"lsproject", "-template"}, 0, "", ""},
      {{"mkproject", "-nc", "-template", "-modcomp", "component:" + at("ca"), "-policy",
        "POLICY_CHPROJECT_UNRESTRICTED", "-blname_template", "project,basename", "-custom", custom},
       0,
       "Changed modifiable component list for project template.\nCreated project template.\n",
       ""},
      {{"lsproject", "-template", "-short"}, 0, "Project_Template\n", ""},
      {{"lsproject", "-template", "-custom"}, 0, "Use component ca.\nAsk the integrator.\n\n", ""},
      // A second template is refused and nothing is made.
      {{"mkproject", "-nc", "-template", "-policy", "POLICY_CHPROJECT_UNRESTRICTED"},
       2,
       "",
       "Project template already exists. PVOB can not have more than one project template.\n"
       "Unable to create project template.\n"},
      {{"chproject", "-nc", "-template", "-blname_template", "basename,date", "-npolicy",
        "POLICY_CHPROJECT_UNRESTRICTED", "-custom", file("info2", "Second text.\n")},
       0,
       "Updated policies on project template.\nChanged baseline naming template for project "
       "template.\nChanged custom info for project template.\n",
       ""},
      {{"lsproject", "-template", "-custom"}, 0, "Second text.\n\n", ""},
      {{"chproject", "-nc", "-template", "-blname_template", "basename,nosuch"},
       2,
       "",
       "Unable to change the baseline naming template for project template.\n"},
      // The template leaves only with -template.
      {{"rmproject", "-nc", "-f", "project:" + at("project_template_1")},
       2,
       "",
       "Please use \"-template\" flag to remove a template project.\n"},
  });
  // A new project starts with the template's settings.
  ASSERT_EQ(0, tool({"mkfolder", "-nc", "-in", at("RootFolder"), at("f1")}).status);
  // The template stays where the root folder files it.
  run_steps({{{"chproject", "-nc", "-to", at("f1"), "project:" + at("project_template_1")},
              2,
              "",
              "The project template stays in the root folder.\n"}});
  auto r = tool({"mkproject", "-nc", "-in", at("f1"), at("p1")});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "Project settings will default to the project template, unless over-ridden explicitly.\n"
      "Changed modifiable component list for project \"p1\".\nCreated project \"p1\".\n",
      r.out);
  const std::string p1 = "project:" + at("p1");
  EXPECT_EQ(0u, pvar(p1, "SUM_PROJ_MOD_COMPS").find(",oid:"));
  std::string pol = pvar(p1, "POLICY_PROJECT_PVAR");
  EXPECT_NE(std::string::npos, pol.find("<12>DISABLED</12>")) << pol;
  EXPECT_NE(std::string::npos, pol.find("<15>basename_date</15>")) << pol;
  // A project made without a name gets a generated one.
  r = tool({"mkproject", "-nc", "-in", at("f1")});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("Created project \"project_1\".\n")) << r.out;
  run_steps({
      {{"rmproject", "-nc", "-template"}, 0, "", "", "no\n"},
      {{"lsproject", "-template", "-short"}, 0, "Project_Template\n", ""},
      {{"rmproject", "-nc", "-f", "-template"}, 0, "Removed project template.\n", ""},
      {{"lsproject", "-template"}, 0, "", ""},
      // Made again once the first one is gone.
      {{"mkproject", "-nc", "-template", "-npolicy", "POLICY_CHPROJECT_UNRESTRICTED"},
       0,
       "Created project template.\n",
       ""},
  });
  expect_clean_db();
}

// The custom information file must be a regular file of text within the
// attribute's size; one that is refused creates and changes nothing, an
// empty or missing one is only warned about.
TEST_P(TemplateCmd, TheCustomFileIsCheckedFirst) {
  const std::string big = file("big", std::string(32 * 1024 + 1, 'x'));
  const std::string nul = file("nul", std::string("a\0b", 3));
  const std::string fifo = (*home / ("fifo_" + tag)).string();
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  const std::string dir = (*home / "var").string();
  const std::string refused =
      "Unable to process specified custom info file.\nPossible reasons could be -\n    Not a "
      "regular file\n    File too large in size.\n";
  for (const std::string& f : {big, nul, fifo, dir}) {
    SCOPED_TRACE(f);
    run_steps({{{"mkproject", "-nc", "-template", "-npolicy", "POLICY_CHPROJECT_UNRESTRICTED",
                 "-custom", f},
                2,
                "",
                refused + "Unable to create project template.\n"}});
    EXPECT_EQ("", listed("lsproject"));
  }
  run_steps({
      {{"mkproject", "-nc", "-template", "-npolicy", "POLICY_CHPROJECT_UNRESTRICTED", "-custom",
        file("empty", "")},
       0,
       "Created project template.\n",
       "Unable to store template custom info.\nchproject -templ can be used to correct custom "
       "info setting.\n"},
      {{"chproject", "-nc", "-template", "-custom", file("ok", "Kept.\n")},
       0,
       "Changed custom info for project template.\n",
       ""},
  });
  for (const std::string& f : {big, nul, fifo})
    run_steps({{{"chproject", "-nc", "-template", "-custom", f},
                2,
                "",
                refused + "Unable to store template custom info.\n"}});
  run_steps({{{"chproject", "-nc", "-template", "-custom", fifo + "_missing"},
              2,
              "",
              "Unable to store template custom info.\n"},
             {{"lsproject", "-template", "-custom"}, 0, "Kept.\n\n", ""}});
  expect_clean_db();
}

// The stream template: the project template's integration stream, made,
// listed, changed and removed; the refusals create nothing; a new stream
// takes the by-stream policies from it.
TEST_P(TemplateCmd, TheStreamTemplate) {
  if (GetParam()) GTEST_SKIP() << "no streams are made in the older scheme";
  run_steps({
      {{"mkstream", "-nc", "-template", "-policy", "POLICY_DELIVER_NCO_DEVSTR"},
       2,
       "",
       "Unable to create stream template.A project template is required before creating stream "
       "template.\n"},
      {{"chstream", "-nc", "-template", "-policy", "POLICY_DELIVER_NCO_DEVSTR"},
       2,
       "",
       "Unable to find stream template.\nUnable to change stream template.\n"},
      {{"rmstream", "-nc", "-f", "-template"},
       2,
       "",
       "Unable to find stream template.\nUnable to remove stream template.\n"},
      {{"mkproject", "-nc", "-template", "-spolicy", "POLICY_DELIVER_NCO_DEVSTR"},
       0,
       "Created project template.\n",
       ""},
      // A stream template made with warnings is taken back whole.
      {{"mkstream", "-nc", "-template", "-policy", "POLICY_NOSUCH"},
       2,
       "",
       "Unable to create stream template.\n"},
      {{"lsstream", "-template"}, 0, "", ""},
      {{"mkstream", "-nc", "-template", "-policy", "POLICY_DELIVER_NCO_DEVSTR"},
       0,
       "Created stream template.\n",
       ""},
      {{"lsstream", "-template", "-short"}, 0, "Stream_Template\n", ""},
      {{"mkstream", "-nc", "-template", "-policy", "POLICY_DELIVER_NCO_DEVSTR"},
       2,
       "",
       "PVOB already has an integration stream template defined.\n"},
      {{"mkstream", "-nc", "-in", "project:" + at("project_template_1"), at("child")},
       2,
       "",
       "Creating child stream(s) of stream template is not allowed.\n"},
      {{"chstream", "-nc", "-template", "-policy", "POLICY_DELIVER_NCO_DEVSTR"},
       0,
       "No WKF policy change necessary.\nChanged stream template.\n",
       ""},
      // The template project keeps its stream until that goes first.
      {{"rmproject", "-nc", "-f", "-template"}, 2, "", "Unable to remove project template.\n"},
  });
  EXPECT_NE(0, tool({"describe", "-short", "stream:" + at("child")}).status);
  // The repository's listings leave the templates to -template; named,
  // they show by their template names, without titles.
  auto l = tool({"lsproject", "-short", "-invob", pvob});
  EXPECT_EQ(0, l.status) << l.err;
  EXPECT_EQ("proj\n", l.out);
  l = tool({"lsstream", "-short", "-invob", pvob});
  EXPECT_EQ(0, l.status) << l.err;
  EXPECT_EQ("proj_int\nproj_dev\nproj_rel\n", l.out);
  l = tool({"lsproject", "-short", "project:" + at("project_template_1")});
  EXPECT_EQ(0, l.status) << l.err;
  EXPECT_EQ("Project_Template\n", l.out);
  l = tool({"lsstream", "-short", "-in", "project:" + at("project_template_1")});
  EXPECT_EQ(0, l.status) << l.err;
  EXPECT_EQ("Stream_Template\n", l.out);
  const std::string work = (*home / ("work_" + tag)).string();
  l = tool({"mkview", "-stream", "stream:" + at("stream_template_1"), "-snapshot", "-tag",
            tag + "_tv", work});
  EXPECT_EQ(2, l.status) << l.out << l.err;
  EXPECT_NE(std::string::npos, l.err.find("Attaching a view to stream template is not allowed.\n"))
      << l.err;
  EXPECT_FALSE(fs::exists(work));
  // A new development stream takes the by-stream policy from the template.
  auto r = tool({"mkstream", "-nc", "-in", at("proj_int"), at("dev")});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "Policies (enabled by stream) will default to stream template unless over-ridden "
      "explicitly.\nCreated stream \"dev\".\n",
      r.out);
  std::string pol = pvar("stream:" + at("dev"), "POLICY_STREAM_PVAR");
  EXPECT_NE(std::string::npos, pol.find(">ENABLED<")) << pol;
  run_steps({
      {{"rmstream", "-nc", "-template"}, 0, "", "", "no\n"},
      {{"rmstream", "-nc", "-f", "-template"}, 0, "Removed stream template.\n", ""},
      {{"lsstream", "-template"}, 0, "", ""},
      {{"rmproject", "-nc", "-f", "-template"}, 0, "Removed project template.\n", ""},
      // Without the template a stream made without a name gets a generated
      // one, and no policies from a template.
      {{"mkstream", "-nc", "-in", at("proj_int")}, 0, "Created stream \"stream_1\".\n", ""},
  });
  EXPECT_EQ(0, tool({"describe", "-short", "brtype:stream_1@" + pvob}).status);
  expect_clean_db();
}

// The refusals of mkproject -template, each creating nothing.
TEST_P(TemplateCmd, RefusalsMakeNothing) {
  run_steps({
      // A rootless component alone cannot be changed by the template's projects.
      {{"mkproject", "-nc", "-template", "-modcomp", "component:" + at("cc")},
       2,
       "",
       "Skipping component \"cc\".  This component stores only baselines, not file elements, "
       "and cannot be modified directly by users.\nUnable to create project template.\n"},
      {{"mkproject", "-nc", "-template", "-modcomp", "component:" + at("nosuch")},
       2,
       "",
       "Unable to find component \"component:" + at("nosuch") + "\".\nUnable to create project.\n"},
      {{"mkproject", "-nc", "-template", "-model", "simple", "-npolicy",
        "POLICY_CHPROJECT_UNRESTRICTED"},
       2,
       "",
       ""},
      // A template made with warnings is taken back whole.
      {{"mkproject", "-nc", "-template", "-policy", "POLICY_NOSUCH"},
       2,
       "",
       "Unable to set policies for project \"project_template_1\".\nUnable to create project "
       "template.\n"},
  });
  EXPECT_EQ("", listed("lsproject"));
  // Outside a project repository the template forms have no repository.
  auto r = tool({"mkproject", "-nc", "-template", "-npolicy", "POLICY_CHPROJECT_UNRESTRICTED"});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("Unable to determine VOB for pathname")) << r.err;
  // The model of the template is the model of its projects.
  run_steps({{{"mkproject", "-nc", "-template", "-model", "SIMPLE", "-npolicy",
               "POLICY_CHPROJECT_UNRESTRICTED"},
              0,
              "Created project template.\n",
              ""}});
  ASSERT_EQ(0, tool({"mkproject", "-nc", "-in", at("RootFolder"), at("p1")}).status);
  std::string pol = pvar("project:" + at("p1"), "POLICY_PROJECT_PVAR");
  EXPECT_NE(std::string::npos, pol.find("<14>SIMPLE</14>")) << pol;
  expect_clean_db();
}

// A child killed while the template is made or removed leaves a database
// the checker passes; what is left is found by rmproject -template, and a
// template is made again after.
TEST_P(TemplateCmd, AKilledTemplateChangeIsFinished) {
  const std::string fault = "TVANE_FAULT_POINT=";
  const std::vector<std::string> make = {"mkproject", "-nc", "-template", "-npolicy",
                                         "POLICY_CHPROJECT_UNRESTRICTED"};
  auto in_pvob_env = [&](std::vector<std::string> args, const std::string& point) {
    args.insert(args.begin(), tv_testing::bin_dir() + "/tolvtool");
    return tv_testing::run(args, "", {fault + point}, std::chrono::seconds(60), storage());
  };
  for (const std::string point : {"vob.wkf.project_template_create", "vob.wkf.set_pvar"}) {
    SCOPED_TRACE(point);
    auto r = in_pvob_env(make, point);
    EXPECT_EQ(128 + 9, r.status) << r.out << r.err;
    expect_clean_db();
    if (!listed("lsproject").empty()) {
      r = in_pvob({"rmproject", "-nc", "-f", "-template"});
      EXPECT_EQ(0, r.status) << r.out << r.err;
      expect_clean_db();
    }
    r = in_pvob(make);
    EXPECT_EQ(0, r.status) << r.out << r.err;
    // Killed while it goes, or once gone before the root folder forgets it:
    // a selector naming nothing is no template.
    for (const std::string gone : {"vob.wkf.object_delete", "vob.wkf.set_pvar"}) {
      SCOPED_TRACE(gone);
      if (listed("lsproject").empty()) {
        ASSERT_EQ(0, in_pvob(make).status);
      }
      r = in_pvob_env({"rmproject", "-nc", "-f", "-template"}, gone);
      EXPECT_EQ(128 + 9, r.status) << r.out << r.err;
      expect_clean_db();
      if (!listed("lsproject").empty()) {
        r = in_pvob({"rmproject", "-nc", "-f", "-template"});
        EXPECT_EQ(0, r.status) << r.out << r.err;
      }
      EXPECT_EQ("", listed("lsproject"));
    }
  }
  auto r = in_pvob(make);
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("Created project template.\n", r.out);
  expect_clean_db();
}

INSTANTIATE_TEST_SUITE_P(BothSchemes, TemplateCmd, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "Older" : "FirstClass");
                         });

}  // namespace

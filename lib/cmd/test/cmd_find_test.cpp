// find and findfixes as tolvtool sessions in one snapshot view made once
// for the program: a file with a branch, a label and a merge arrow, a file
// with an attribute, a sub-directory, and a file whose history holds the
// walk findfixes must get right (a merge from a branch sprouted at version
// 0, and a second branch sprouted from that branch's version 0).
#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/cmd_find.h"
#include "testing/snapshot_view.h"
#include "testing/support.h"
#include "testing/vob_writer.h"
#include "view/view.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

namespace {

namespace fs = std::filesystem;

using tv_testing::write_file;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

struct World {
  tv_testing::TempHome home;
  tv_testing::PrivateLockManager lockmgr;
  tv_testing::TempDir work{"find"};
  vob_vob_h_t_struct* vob = nullptr;
  vob_event_info_t ev{};
  uint32_t root = 0;
  std::string area, stg;
  bool ok = false;
  std::string why;

  uint32_t main_of(uint32_t elem) {
    uint32_t b = 0;
    vob_elem_get_main_branch(vob, elem, &b);
    return b;
  }
  std::vector<uint32_t> mkelems(uint32_t dir, const std::vector<std::string>& names,
                                const char* eltype = "text_file") {
    std::vector<uint32_t> out;
    tv_testing::VobWriter(vob).mkelems(dir, names, eltype, &out);
    return out;
  }
  // A new version on a branch (main when 0); merged_from draws merge arrows.
  uint32_t newver(uint32_t elem, const std::string& text, uint32_t branch = 0,
                  std::vector<uint32_t> merged_from = {}) {
    uint32_t v = 0;
    if (tv_testing::VobWriter(vob).newver(elem, work / ("e" + std::to_string(elem)), text, branch,
                                          &v) != 0)
      return 0;
    if (!merged_from.empty() &&
        vob_ver_create_merges(vob, v, merged_from.data(), static_cast<int>(merged_from.size()),
                              &ev) != 0)
      return 0;
    return v;
  }
  uint32_t version(uint32_t branch, int32_t n) {
    uint32_t v = 0;
    vob_branch_get_ver(vob, branch, n, &v);
    return v;
  }

  void build() {
    home.install_templates();
    home.install_type_managers();
    std::string storage = (home / "var/a.vbs").string();
    why = "repository";
    if (vob_ob_create_fl_schema(storage.c_str(), "/vobs/a", "", 0, 0, &vob) != 0) return;
    vob_event_info_get_curr(vob, nullptr, &ev);
    vob_ob_get_root_nsdir_elem(vob, &root);
    why = "elements";
    auto elems = mkelems(root, {"a.c", "b.c", "f.c"});
    auto dirs = mkelems(root, {"sub"}, "directory");
    if (elems.size() != 3 || dirs.size() != 1) return;
    mkelems(dirs[0], {"d.c"});
    uint32_t a = elems[0], b = elems[1], f = elems[2];
    uint32_t dev_t = 0, fix_t = 0, rel = 0, bug = 0, dev = 0, fix = 0;
    if (vob_brtype_create(vob, "dev", 0, &ev, &dev_t) != 0 ||
        vob_brtype_create(vob, "fix", 0, &ev, &fix_t) != 0 ||
        vob_lbtype_create(vob, "REL1", 0, &ev, &rel) != 0 ||
        vob_attype_create(vob, "Bug", 1, &ev, &bug) != 0)
      return;
    // a.c: /main/1 /main/2 (REL1) /main/3 merged from /main/dev/1.
    uint32_t a1 = newver(a, "1\n"), a2 = newver(a, "2\n");
    if (!a1 || !a2 || vob_elem_create_branch(vob, a1, dev_t, &ev, &dev) != 0) return;
    uint32_t ad1 = newver(a, "dev\n", dev);
    if (!ad1 || !newver(a, "3\n", 0, {ad1})) return;
    if (vob_ver_add_labels(vob, a2, &rel, 1, 0, &ev) != 0) return;
    // b.c: /main/1 with Bug 42.
    uint32_t b1 = newver(b, "b\n");
    vob_attr_value_t val{};
    if (!b1 || vob_val_str_to_value(1, "42", &val) != 0 ||
        vob_obj_add_attr(vob, b1, bug, &val, &ev) != 0)
      return;
    // f.c: /main/dev sprouted at /main/0 and merged into /main/3;
    // /main/dev/fix sprouted at /main/dev/0.
    uint32_t f0 = version(main_of(f), 0), fdev = 0;
    if (vob_elem_create_branch(vob, f0, dev_t, &ev, &fdev) != 0) return;
    uint32_t fd1 = newver(f, "d1\n", fdev), fd2 = newver(f, "d2\n", fdev);
    if (!fd1 || !fd2 || !newver(f, "m1\n") || !newver(f, "m2\n") || !newver(f, "m3\n", 0, {fd2}) ||
        !newver(f, "m4\n"))
      return;
    if (vob_elem_create_branch(vob, version(fdev, 0), fix_t, &ev, &fix) != 0 ||
        !newver(f, "fix\n", fix))
      return;

    area = (work / "ws").string();
    stg = (work / "cv.vws").string();
    why = "view";
    if (tv_testing::make_snapshot_view(stg, "cv", area, work / "cs",
                                       "element * CHECKEDOUT\nelement * /main/LATEST\nload /a\n") !=
        0)
      return;
    vob_ob_end_reads();
    ok = true;
  }
};

class Find : public ::testing::Test {
 protected:
  static std::unique_ptr<World> w;

  static void SetUpTestSuite() {
    w = std::make_unique<World>();
    if (w->lockmgr.started()) w->build();
  }
  static void TearDownTestSuite() {
    vob_ob_close_all();
    w.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(w && w->ok) << "the shared view could not be made: " << (w ? w->why : "");
  }

  tv_testing::RunResult tool(const std::vector<std::string>& args, const std::string& input = "") {
    vob_ob_end_reads();
    std::vector<std::string> argv{tv_testing::bin_dir() + "/tolvtool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return tv_testing::run(argv, input, {}, std::chrono::seconds(120), w->area + "/a");
  }
};
std::unique_ptr<World> Find::w;

// Each query level, the filters and the naming, on the walk from ".".
TEST_F(Find, QueriesAtEachLevelAndTheFilters) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> want;  // the printed lines, in order
  };
  const std::vector<Case> table = {
      {{"find", ".", "-type", "f", "-print"}, {"./a.c@@", "./b.c@@", "./f.c@@", "./sub/d.c@@"}},
      {{"find", ".", "-type", "d", "-print"}, {".@@", "./lost+found@@", "./sub@@"}},
      {{"find", ".", "-version", "lbtype(REL1)", "-print"}, {"./a.c@@/main/2"}},
      {{"find", ".", "-element", "lbtype(REL1) || attype(Bug)", "-print"}, {"./a.c@@", "./b.c@@"}},
      {{"find", ".", "-element", "Bug == 42", "-print"}, {"./b.c@@"}},
      {{"find", ".", "-element", "Bug > 42", "-print"}, {}},
      {{"find", ".", "-branch", "brtype(dev)", "-print"}, {"./a.c@@/main/dev", "./f.c@@/main/dev"}},
      {{"find", ".", "-branch", "brtype(dev)", "-version", "version(/main/dev/1)", "-print"},
       {"./a.c@@/main/dev/1", "./f.c@@/main/dev/1"}},
      {{"find", ".", "-element", "brtype(fix)", "-branch", "brtype(fix)", "-print"},
       {"./f.c@@/main/dev/fix"}},
      {{"find", ".", "-version", "merge(/main/dev, /main)", "-print"},
       {"./a.c@@/main/3", "./f.c@@/main/3"}},
      {{"find", "a.c", "-version", "!brtype(dev) && !version(/main/0)", "-print"},
       {"a.c@@/main/1", "a.c@@/main/2", "a.c@@/main/3"}},
      // -nxname: plain names, one version per element.
      {{"find", "a.c", "f.c", "-nxname", "-version", "brtype(main)", "-print"}, {"a.c", "f.c"}},
      // -cview: the version the view selects.
      {{"find", ".", "-type", "f", "-cview", "-name", "[ab].c", "-print"},
       {"./a.c@@/main/3", "./b.c@@/main/1"}},
      {{"find", ".", "-cview", "-version", "lbtype(REL1)", "-print"}, {}},
      {{"find", "sub", "-directory", "-print"}, {"sub@@"}},
      {{"find", ".", "-nrecurse", "-type", "f", "-name", "d.c", "-print"}, {}},
  };
  for (const auto& c : table) {
    auto r = tool(c.args);
    std::string cmd;
    for (const auto& a : c.args) cmd += a + " ";
    EXPECT_EQ(0, r.status) << cmd << r.err;
    EXPECT_EQ(c.want, lines_of(r.out)) << cmd << r.err;
  }
}

// The whole repository: every element (named in the view), and the branch
// listing a query on one branch type takes.
TEST_F(Find, WholeRepository) {
  auto r = tool({"find", "-all", "-version", "lbtype(REL1)", "-print"});
  ASSERT_EQ(0, r.status) << r.err;
  auto lines = lines_of(r.out);
  ASSERT_EQ(1u, lines.size()) << r.out;
  EXPECT_NE(std::string::npos, lines[0].find("/a.c@@/main/2")) << r.out;

  auto all = tool({"find", "-all", "-print"});
  ASSERT_EQ(0, all.status) << all.err;
  // Files first, then directories (the root, lost+found and sub).
  auto l = lines_of(all.out);
  ASSERT_EQ(7u, l.size()) << all.out;
  EXPECT_NE(std::string::npos, l[3].find("/sub/d.c@@")) << all.out;
  EXPECT_NE(std::string::npos, l[6].find("/sub@@")) << all.out;

  // Every element is visible in the view: -nvisible keeps none of them.
  auto vis = tool({"find", "-all", "-type", "f", "-visible", "-print"});
  EXPECT_EQ(4u, lines_of(vis.out).size()) << vis.out << vis.err;
  auto nvis = tool({"find", "-all", "-nvisible", "-print"});
  EXPECT_EQ(0, nvis.status) << nvis.err;
  EXPECT_EQ("", nvis.out);

  auto br = tool({"find", "-all", "-branch", "brtype(fix)", "-print"});
  ASSERT_EQ(0, br.status) << br.err;
  ASSERT_EQ(1u, lines_of(br.out).size()) << br.out;
  EXPECT_NE(std::string::npos, br.out.find("f.c@@/main/dev/fix")) << br.out;
  auto none = tool({"find", "-all", "-branch", "brtype(nosuch)", "-print"});
  EXPECT_EQ(0, none.status) << none.err;
  EXPECT_EQ("", none.out);
}

TEST_F(Find, KindListings) {
  auto r = tool({"find", ".", "-kind", "lbtype,brtype", "-print"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("REL1")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("dev")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("fix")) << r.out;
  auto all = tool({"find", ".", "-kind", "all", "-print"});
  ASSERT_EQ(0, all.status) << all.err;
  EXPECT_NE(std::string::npos, all.out.find("REL1")) << all.out;
  EXPECT_NE(std::string::npos, all.out.find("/a.c@@/main/2")) << all.out;
  auto bad = tool({"find", ".", "-kind", "nosuch", "-print"});
  EXPECT_NE(0, bad.status);
  EXPECT_NE(std::string::npos, bad.err.find("Invalid kind: nosuch")) << bad.err;
}

// -exec's environment, a failing command ending its match's actions, -ok.
TEST_F(Find, CommandsAndTheirEnvironment) {
  auto env = tool({"find", "a.c", "-version", "lbtype(REL1)", "-exec",
                   "echo \"$TOLVANE_PN|$TOLVANE_XN_SFX|$TOLVANE_ID_STR|$TOLVANE_XPN\""});
  ASSERT_EQ(0, env.status) << env.err;
  EXPECT_EQ("a.c|@@|/main/2|a.c@@/main/2\n", env.out);

  auto stop = tool({"find", "a.c", "b.c", "-exec", "test \"$TOLVANE_PN\" = b.c", "-print"});
  EXPECT_EQ(0, stop.status) << stop.err;
  EXPECT_EQ("b.c@@\n", stop.out) << stop.err;

  // Printed lines held in the output's buffer go out before a command's own.
  auto order = tool({"find", "a.c", "b.c", "-print", "-exec", "echo ran $TOLVANE_PN"});
  EXPECT_EQ(0, order.status) << order.err;
  EXPECT_EQ("a.c@@\nran a.c\nb.c@@\nran b.c\n", order.out);

  auto ok = tool({"find", "a.c", "b.c", "-ok", "echo ran $TOLVANE_PN"}, "no\nyes\n");
  EXPECT_EQ(0, ok.status) << ok.err;
  EXPECT_EQ("ran b.c\n", ok.out) << ok.err;
}

TEST_F(Find, BadInput) {
  auto skip = tool({"find", "nosuch", "a.c", "-print"});
  EXPECT_NE(0, skip.status);
  EXPECT_NE(std::string::npos, skip.err.find("Skipping \"nosuch\".")) << skip.err;
  EXPECT_EQ("a.c@@\n", skip.out);
  for (const char* q : {"lbtype(REL1", "nosuch(x)", "Bug == ", "hltype(x, <>)"}) {
    auto r = tool({"find", "a.c", "-version", q, "-print"});
    EXPECT_NE(0, r.status) << q;
    EXPECT_NE(std::string::npos, r.err.find("Invalid query")) << q << "\n" << r.err;
    EXPECT_EQ("", r.out) << q;
  }
}

// findfixes: versions in the to-version's ancestry, not in the from's.
TEST_F(Find, FindfixesWalksPredecessorsAndMergeArrows) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> want;
    int status;
  };
  const std::vector<Case> table = {
      {{"findfixes", "a.c", "-fversion", "/main/2", "-tversion", "/main/3"},
       {"a.c@@/main/3", "a.c@@/main/dev/1", "a.c@@/main/dev/0"},
       0},
      // The from-walk reaches /main/0 before /main/dev/0 (a merge
      // source's ancestor): /main/dev/0 is still the from-version's.
      {{"findfixes", "f.c", "-fversion", "/main/3", "-tversion", "/main/dev/fix/1"},
       {"f.c@@/main/dev/fix/1", "f.c@@/main/dev/fix/0"},
       0},
      {{"findfixes", "f.c", "-fversion", "/main/3", "-tversion", "/main/3"}, {}, 0},
      {{"findfixes", "f.c", "-fversion", "/main/4", "-tversion", "/main/2"}, {}, 0},
      // The view's version by default.
      {{"findfixes", "f.c", "-fversion", "/main/3"}, {"f.c@@/main/4"}, 0},
      // b.c has no /main/dev/1: nothing for it, and the command fails.
      {{"findfixes", "a.c", "b.c", "-fversion", "/main/dev/1", "-tversion", "/main/3"},
       {"a.c@@/main/3", "a.c@@/main/2"},
       2},
  };
  for (const auto& c : table) {
    auto r = tool(c.args);
    std::string cmd;
    for (const auto& a : c.args) cmd += a + " ";
    EXPECT_EQ(c.status, r.status) << cmd << r.err;
    EXPECT_EQ(c.want, lines_of(r.out)) << cmd << r.err;
  }
}

TEST(FindUtl, DependsOnBrtype) {
  struct Case {
    const char* query;
    const char* want;  // null: no answer
  };
  const Case table[] = {
      {"brtype(dev)", "dev"},
      {"  brtype ( dev ) && lbtype(REL1)", "dev"},
      {"lbtype(REL1) && brtype(x.y)", "x.y"},
      {"brtype(dev) || brtype(fix)", nullptr},
      {"!brtype(dev)", nullptr},
      {"lbtype(REL1)", nullptr},
      {"brtype(dev", nullptr},
      {"brtype()", nullptr},
  };
  for (const auto& c : table) {
    char buf[16] = "";
    int got = cmd_findutl_depends_on_brtype(c.query, sizeof buf, buf);
    EXPECT_EQ(c.want ? 1 : 0, got) << c.query;
    if (c.want) {
      EXPECT_STREQ(c.want, buf) << c.query;
    }
  }
  // A name longer than the buffer is no answer, never a cut name.
  char small[4] = "";
  EXPECT_EQ(0, cmd_findutl_depends_on_brtype("brtype(longname)", sizeof small, small));
}

}  // namespace

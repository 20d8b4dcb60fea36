// diff, merge and rmmerge as tolvtool sessions in the copy area of a
// snapshot view over a real repository: statuses and exit codes, refusals,
// output and saved-copy names, merge arrows, and graphical tools started
// with an argument vector.
#include <sys/stat.h>

#include "cmd/cmd_elem_args.h"
#include "elem_view_fixture.h"

using namespace elem_view;

namespace {

// x.c with /main/1 "one two three" and /main/2 "one TWO three", y.c, an
// empty directory d, loaded into the copy area.
class CmdDiff : public Session {
 protected:
  uint32_t x = 0, y = 0, d = 0, b = 0, n = 0, u = 0;
  std::string a;  // the repository's folder in the copy area
  void SetUp() override {
    Session::SetUp();
    auto e = mkelems(root, {"x.c", "y.c"});
    x = e[0];
    y = e[1];
    d = mkelems(root, {"d"}, "directory")[0];
    b = mkelems(root, {"b.bin"}, "binary_delta_file")[0];
    // Types that never merge, or merge only by hand.
    for (auto [name, kind] : {std::pair<const char*, int>{"never_file", 2}, {"user_file", 3}}) {
      uint32_t t = 0;
      ASSERT_EQ(0, vob_eltype_create(vob, name, 0, nullptr, &ev, &t));
      ASSERT_EQ(0, vob_eltype_set_mergetype(vob, t, kind, &ev));
    }
    n = mkelems(root, {"n.txt"}, "never_file")[0];
    u = mkelems(root, {"u.txt"}, "user_file")[0];
    newver(n, "n\n");
    newver(u, "u\n");
    // d: /main/1 holds in.c, /main/2 also the directory sub.
    mkelems(d, {"in.c"});
    mkelems(d, {"sub"}, "directory");
    newver(x, "one\ntwo\nthree\n");
    newver(x, "one\nTWO\nthree\n");
    newver(y, "y\n");
    newver(b, std::string("\0\1", 2));
    newver(b, std::string("\0\2", 2));
    load();
    a = area + "/a";
  }
  uint32_t version(uint32_t elem, int n) {
    uint32_t v = 0;
    EXPECT_EQ(0, vob_branch_get_ver(vob, main_of(elem), n, &v));
    return v;
  }
};

TEST_F(CmdDiff, StatusesAndRefusals) {
  write_file(a + "/p.txt", "one\nTWO\nthree\n");
  write_file(a + "/q.txt", "one\nTWO\nthree\n");
  write_file(a + "/r.txt", "one\nthree\n");
  const std::string long_name(1100, 'n');
  const std::string side =
      "-------------[changed 2]---------------|-------------[changed to 2]---------"
      "---\ntwo                                    | TWO\n                     "
      "                 -|-\n";
  struct Case {
    std::vector<std::string> args;
    int exit;
    std::string out, err;
  } cases[] = {
      // Same (0, exit 0) and different (1033, exit 1), by name, version and predecessor.
      {{"diff", "x.c", "x.c@@/main/2"}, 0, "", ""},
      {{"diff", "x.c@@/main/1", "x.c"}, 1, side, ""},
      {{"diff", "-pred", "x.c"}, 1, side, ""},
      {{"diff", "-diff_format", "-pred", "x.c"}, 1, "2c2\n< two\n---\n> TWO\n", ""},
      {{"diff", "-pred", "x.c@@/main/0"},
       2,
       "",
       "tolvtool: Error: There is no predecessor for this version \"x.c@@/main/0\".\n"},
      {{"diff", "-pred", "d@@"}, 2, "", "tolvtool: Error: Not a version: \"d@@\".\n"},
      // A directory against a file.
      {{"diff", "d", "x.c"},
       2,
       "",
       "tolvtool: Error: All contributors must be of the same file type.\n"
       "tolvtool: Error: \"d\" is a directory but \"x.c\" is not.\n"},
      {{"diff", "x.c", "d"},
       2,
       "",
       "tolvtool: Error: All contributors must be of the same file type.\n"
       "tolvtool: Error: \"d\" is a directory but \"x.c\" is not.\n"},
      {{"diff", "x.c"},
       2,
       "",
       "tolvtool: Error: At least two objects must be supplied to compare.\n"},
      // Directory versions compare by their entries.
      {{"diff", "d@@/main/2", "d"}, 0, "", ""},
      {{"diff", "-diff_format", "d@@/main/1", "d@@/main/2"}, 1, "1a2\n> sub/\n", ""},
      {{"diff", "-diff_format", "-pred", "d"}, 1, "1a2\n> sub/\n", ""},
      {{"diff", "-diff_format", "d@@/main/2", "d@@/main/0"}, 1, "1,2d0\n< in.c\n< sub/\n", ""},
      // Files that are no repository objects: the text comparison.
      {{"diff", "p.txt", "q.txt"},
       0,
       "",
       "tolvtool: Warning: No type info, using text file type manager.\n"},
      {{"diff", "-diff_format", "p.txt", "r.txt"},
       1,
       "2d1\n< TWO\n",
       "tolvtool: Warning: No type info, using text file type manager.\n"},
      // A name that does not fit a name slot is refused, never cut.
      {{"diff", long_name, "x.c"}, 2, "", "tolvtool: Error: Pathname is too long\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2 % c.args.size()]);
    auto r = tool(c.args);
    EXPECT_EQ(c.exit, r.status);
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ(c.err, r.err);
  }
}

// A new version of the directory on its dev branch (made from the LATEST
// of /main when missing), its checkout changed by edit.
template <class F>
void dev_dir(vob_vob_h_t_struct* vob, vob_event_info_t* ev, uint32_t dir, uint32_t brtype, F edit) {
  uint32_t main = 0, latest = 0, br = 0, co = 0, nv = 0;
  EXPECT_EQ(0, vob_elem_get_main_branch(vob, dir, &main));
  if (vob_elem_get_branch(vob, dir, "dev", &br) != 0) {
    EXPECT_EQ(0, vob_branch_get_latest_ver(vob, main, &latest));
    EXPECT_EQ(0, vob_elem_create_branch(vob, latest, brtype, ev, &br));
  }
  EXPECT_EQ(0, vob_utl_checkout_pvt(vob, nullptr, nullptr, dir, br, 0, nullptr, VOB_CO_NDATA,
                                    nullptr, 0, ev, nullptr, nullptr, 0, &co));
  edit(co);
  EXPECT_EQ(0, vob_utl_checkin(vob, nullptr, nullptr, dir, br, nullptr, 1, 0, 0, 0, 1, 0, ev, &nv));
}

// A directory version of a branch with a new text element added and the
// named entries removed; the new element, which has only version zero.
uint32_t branch_dir(vob_vob_h_t_struct* vob, vob_event_info_t* ev, uint32_t dir, uint32_t brtype,
                    const char* added, const std::vector<std::string>& removed) {
  uint32_t type = 0, fresh = 0;
  EXPECT_EQ(0, vob_resolve_type(vob, 13, "text_file", 0, 0, &type));
  dev_dir(vob, ev, dir, brtype, [&](uint32_t co) {
    EXPECT_EQ(0, vob_elem_create_cat_pname_update(vob, co, added, type, ev, &fresh, nullptr));
    for (const auto& n : removed) EXPECT_EQ(0, vob_nsdir_uncatalog_obj(vob, co, n.c_str(), ev));
  });
  return fresh;
}

// A directory merge from a branch changes the checked-out target's entries
// and its copy area: what the branch added appears loaded, what it removed
// goes, and the arrow is recorded. Two sides that put other objects under
// one name conflict: -abort, or a question nobody can answer, ends the
// merge with the directory as it was.
TEST_F(CmdDiff, DirectoryMergeFromABranch) {
  uint32_t dev = 0;
  ASSERT_EQ(0, vob_brtype_create(vob, "dev", 0, &ev, &dev));
  uint32_t fresh = branch_dir(vob, &ev, d, dev, "new.c", {"in.c"});
  newver(fresh, "fresh\n");
  // e: /main and dev both add clash.c, as two elements.
  uint32_t e = mkelems(root, {"e"}, "directory")[0];
  mkelems(e, {"keep.c"});
  branch_dir(vob, &ev, e, dev, "clash.c", {});
  // The view selects checkouts, and loads e.
  write_file(work / "cs2", "element * CHECKEDOUT\nelement * /main/LATEST\nload /a\n");
  auto r = tool({"setcs", (work / "cs2").string()});
  ASSERT_EQ(0, r.status) << r.err;
  r = tool({"co", "-nc", "d", "e"});
  ASSERT_EQ(0, r.status) << r.err;
  r = tool({"merge", "-to", "d", "d@@/main/dev/LATEST"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("Recorded merge of \"" + a + "/d\".\n"))
      << r.out << r.err;
  EXPECT_EQ("fresh\n", read_file(a + "/d/new.c"));
  EXPECT_FALSE(fs::exists(a + "/d/in.c"));
  EXPECT_TRUE(fs::is_directory(a + "/d/sub"));
  r = tool({"diff", "-diff_format", "-pred", "d"});
  EXPECT_EQ(1, r.status) << r.err;
  EXPECT_EQ("1c1\n< in.c\n---\n> new.c\n", r.out);

  uint32_t co = 0, type = 0, mine = 0;
  ASSERT_EQ(0, vob_branch_get_ckout_ver(vob, main_of(e), "cv", &co));
  ASSERT_EQ(0, vob_resolve_type(vob, 13, "text_file", 0, 0, &type));
  ASSERT_EQ(0, vob_elem_create_cat_pname_update(vob, co, "clash.c", type, &ev, &mine, nullptr));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"merge", "-abort", "-to", "e", "e@@/main/dev/LATEST"},
        std::vector<std::string>{"merge", "-to", "e", "e@@/main/dev/LATEST"}}) {
    SCOPED_TRACE(args[1]);
    r = tool(args);
    EXPECT_EQ(2, r.status);
    EXPECT_NE(std::string::npos, r.err.find("Merge aborted!")) << r.err;
    uint32_t now = 0;
    EXPECT_EQ(0, vob_nsdir_lookup_obj(vob, co, "clash.c", &now));
    EXPECT_EQ(mine, now);
    EXPECT_TRUE(fs::exists(a + "/e/keep.c"));
  }
  // findmerge fails that candidate alike and says the directory was left.
  r = tool({"findmerge", "e", "-fversion", "/main/dev/LATEST", "-merge", "-nc", "-log", "NUL"});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("Merge aborted!")) << r.err;
  EXPECT_NE(std::string::npos,
            r.err.find("Directory merges were necessary but not performed.\n"
                       "tolvtool: Warning: Unable to evaluate all possible merge candidates "
                       "under those directories.\n"))
      << r.err;
  uint32_t now = 0;
  EXPECT_EQ(0, vob_nsdir_lookup_obj(vob, co, "clash.c", &now));
  EXPECT_EQ(mine, now);
}

// findmerge merges a directory that changed on a branch like any other
// candidate: it checks the directory out, merges its entries and loads the
// names the branch added.
TEST_F(CmdDiff, FindmergeMergesADirectory) {
  uint32_t dev = 0;
  ASSERT_EQ(0, vob_brtype_create(vob, "dev", 0, &ev, &dev));
  newver(branch_dir(vob, &ev, d, dev, "new.c", {}), "fresh\n");
  write_file(work / "cs2", "element * CHECKEDOUT\nelement * /main/LATEST\nload /a\n");
  auto r = tool({"setcs", (work / "cs2").string()});
  ASSERT_EQ(0, r.status) << r.err;
  r = tool({"findmerge", "d", "-fversion", "/main/dev/LATEST", "-merge", "-nc", "-log", "NUL"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("fresh\n", read_file(a + "/d/new.c")) << r.out;
  EXPECT_TRUE(fs::exists(a + "/d/in.c"));
  r = tool({"diff", "-diff_format", "-pred", "d"});
  EXPECT_EQ("1a2\n> new.c\n", r.out) << r.err;
}

// A rename on the branch reaches the target as the old name removed and the
// new one added for the same element; the copy area moves the file along.
// A directory merge writes no output file of its own.
TEST_F(CmdDiff, DirectoryMergeTakesARename) {
  uint32_t dev = 0, in = 0;
  ASSERT_EQ(0, vob_brtype_create(vob, "dev", 0, &ev, &dev));
  dev_dir(vob, &ev, d, dev, [&](uint32_t co) {
    ASSERT_EQ(0, vob_nsdir_lookup_obj(vob, co, "in.c", &in));
    EXPECT_EQ(0, vob_nsdir_uncatalog_obj(vob, co, "in.c", &ev));
    EXPECT_EQ(0, vob_nsdir_catalog_obj(vob, co, "moved.c", in, &ev));
  });
  newver(in, "inside\n");
  write_file(work / "cs2", "element * CHECKEDOUT\nelement * /main/LATEST\nload /a\n");
  auto r = tool({"setcs", (work / "cs2").string()});
  ASSERT_EQ(0, r.status) << r.err;
  ASSERT_EQ(0, tool({"co", "-nc", "d"}).status);
  r = tool({"merge", "-out", "elsewhere", "d", "d@@/main/dev/LATEST"});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("Output pathname not applicable for directory merges."))
      << r.err;
  EXPECT_FALSE(fs::exists(a + "/elsewhere"));
  r = tool({"merge", "-to", "d", "d@@/main/dev/LATEST"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_FALSE(fs::exists(a + "/d/in.c"));
  EXPECT_EQ("inside\n", read_file(a + "/d/moved.c"));
  uint32_t co = 0, now = 0;
  ASSERT_EQ(0, vob_branch_get_ckout_ver(vob, main_of(d), "cv", &co));
  ASSERT_EQ(0, vob_nsdir_lookup_obj(vob, co, "moved.c", &now));
  EXPECT_EQ(in, now);
  EXPECT_NE(0, vob_nsdir_lookup_obj(vob, co, "in.c", &now));
}

// The tree of a findmerge -all run: d gains br.c on dev (an element whose
// only data is on dev) and d/in.c changes there.  Merged first, d is then
// searched as merged, so br.c is found, checked out and merged in the same
// run; everything checks in and stays loaded.
class CmdDiffTree : public CmdDiff {
 protected:
  uint32_t in = 0, br = 0;
  void SetUp() override {
    CmdDiff::SetUp();
    uint32_t dev = 0, b = 0;
    ASSERT_EQ(0, vob_brtype_create(vob, "dev", 0, &ev, &dev));
    br = branch_dir(vob, &ev, d, dev, "br.c", {});
    ASSERT_EQ(0, vob_nsdir_lookup_obj(vob, version(d, 2), "in.c", &in));
    for (uint32_t e : {in, br}) {
      uint32_t v0 = 0;
      ASSERT_EQ(0, vob_branch_get_ver(vob, main_of(e), 0, &v0));
      ASSERT_EQ(0, vob_elem_create_branch(vob, v0, dev, &ev, &b));
    }
    tv_testing::VobWriter w(vob);
    ASSERT_EQ(0, w.newver(in, work / "in", "in on dev\n", w.branch(in, "dev")));
    ASSERT_EQ(0, w.newver(br, work / "br", "br on dev\n", w.branch(br, "dev")));
    write_file(work / "cs2", "element * CHECKEDOUT\nelement * /main/LATEST\nload /a\n");
    auto r = tool({"setcs", (work / "cs2").string()});
    ASSERT_EQ(0, r.status) << r.err;
  }
  bool checked_out(uint32_t elem) {
    vob_ob_end_reads();
    uint32_t v = 0;
    return vob_elem_get_ckout(vob, elem, "cv", &v) == 0 && v != 0;
  }
};

TEST_F(CmdDiffTree, FindmergeAllMergesTheDirectoryThenWhatItBrings) {
  // Looking only: the directory needed a merge that was not done.
  auto r =
      tool({"findmerge", ".", "-all", "-fversion", "/main/dev/LATEST", "-print", "-log", "NUL"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("\"" + a + "/d\"")) << r.out;
  EXPECT_EQ(
      "tolvtool: Warning: Directory merges were necessary but not performed.\n"
      "tolvtool: Warning: Unable to evaluate all possible merge candidates under those "
      "directories.\n",
      r.err);
  EXPECT_FALSE(checked_out(d));

  r = tool({"findmerge", ".", "-all", "-whynot", "-fversion", "/main/dev/LATEST", "-merge", "-nc",
            "-log", "NUL"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  // d/in.c, reached by the walk of d and named by the branch's list too, is
  // decided once.
  EXPECT_EQ(std::string::npos, r.out.find("No merge \"" + a + "/d/in.c\"")) << r.out;
  EXPECT_EQ(std::string::npos, r.err.find("Directory merges were")) << r.err;
  for (uint32_t e : {d, in, br}) EXPECT_TRUE(checked_out(e)) << e << r.out;
  EXPECT_EQ("in on dev\n", read_file(a + "/d/in.c"));
  EXPECT_EQ("br on dev\n", read_file(a + "/d/br.c"));
  r = tool({"ci", "-nc", "d", "d/in.c", "d/br.c"});
  ASSERT_EQ(0, r.status) << r.err;
  for (uint32_t e : {d, in, br}) EXPECT_FALSE(checked_out(e)) << e;
  EXPECT_EQ("in on dev\n", read_file(a + "/d/in.c"));
  EXPECT_EQ("br on dev\n", read_file(a + "/d/br.c"));
  r = tool({"ls", "-s", "d"});
  EXPECT_EQ(0, r.status) << r.err;
  for (const char* line : {"d/br.c@@/main/1\n", "d/in.c@@/main/1\n"})
    EXPECT_NE(std::string::npos, r.out.find(line)) << r.out;
  // Nothing is left to merge.
  r = tool({"findmerge", ".", "-all", "-fversion", "/main/dev/LATEST", "-print", "-log", "NUL"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.out);
  EXPECT_EQ("", r.err);
}

// With -depth the directory is merged after its entries: what it brings is
// not searched in that run, which the warnings say; a second run finds it.
TEST_F(CmdDiffTree, DepthMergesTheDirectoryLastAndSaysSo) {
  auto r = tool({"findmerge", "d", "-depth", "-fversion", "/main/dev/LATEST", "-merge", "-nc",
                 "-log", "fm.log"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos,
            r.err.find("tolvtool: Warning: Directory merges were necessary and -depth was "
                       "specified.\ntolvtool: Warning: Unable to evaluate all possible merge "
                       "candidates under those directories.\n"))
      << r.err;
  const std::string log = read_file(a + "/fm.log");
  EXPECT_NE(std::string::npos,
            log.find("# Directory merges were necessary and -depth was specified.\n"
                     "# Unable to evaluate all possible merge candidates under those "
                     "directories.\n"))
      << log;
  // The merged directory's line is commented out and marked -d.
  EXPECT_NE(std::string::npos,
            log.find("#tolvtool findmerge 'd@@/main/CHECKEDOUT' -d -fver '/main/dev/1' -log NUL "
                     "-merge -nc\n"))
      << log;
  EXPECT_TRUE(checked_out(d));
  EXPECT_TRUE(checked_out(in));
  EXPECT_FALSE(checked_out(br));
  EXPECT_EQ("", read_file(a + "/d/br.c"));
  r = tool({"findmerge", "d", "-fversion", "/main/dev/LATEST", "-merge", "-nc", "-log", "NUL"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(checked_out(br));
  EXPECT_EQ("br on dev\n", read_file(a + "/d/br.c"));
}

// A directory merge killed inside its transaction leaves the directory as
// it was; killed after it, the entries are merged and the copy area catches
// up at the next update.  Either way the directory stays checked out, the
// repository checks clean and the merge can be run again.
TEST_F(CmdDiffTree, KilledDirectoryMergeLeavesTheDirectoryWhole) {
  ASSERT_EQ(0, tool({"co", "-nc", "d"}).status);
  uint32_t co = 0, obj = 0;
  ASSERT_EQ(0, vob_branch_get_ckout_ver(vob, main_of(d), "cv", &co));
  struct Case {
    const char* point;
    bool merged;
  } cases[] = {{"vob.dirmerge.changed", false}, {"vob.dirmerge.committed", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.point);
    auto r = tool({"merge", "-to", "d", "d@@/main/dev/LATEST"}, "a",
                  {std::string("TVANE_FAULT_POINT=") + c.point});
    EXPECT_EQ(128 + 9, r.status) << r.out << r.err;
    vob_ob_close_all();
    const std::string db = (home / "var/a.vbs/db").string();
    auto chk = tv_testing::run({tv_testing::bin_dir() + "/tvdb", "check", db + "/vob_db.dbd", db});
    EXPECT_EQ(0, chk.status) << chk.out << chk.err;
    ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &vob));
    EXPECT_TRUE(checked_out(d));
    EXPECT_EQ(c.merged, vob_nsdir_lookup_obj(vob, co, "br.c", &obj) == 0);
    EXPECT_FALSE(fs::exists(a + "/d/br.c"));
  }
  auto r = tool({"update"}, "");
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(fs::exists(a + "/d/br.c"));
  r = tool({"merge", "-to", "d", "d@@/main/dev/LATEST"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("Recorded merge of")) << r.out;
}

TEST_F(CmdDiff, XmergeRefusesOtherStacking) {
  char op[] = "x.c";
  char* ops[] = {op};
  cmd_xmerge_args_t args{};
  args.revision = CMD_XMERGE_ARGS_REVISION;
  args.contributors = {ops, 1};
  args.stacking = CMD_DIFF_SERIAL;
  EXPECT_EQ(1072, cmd_xmerge(&args));
}

// Output names: f.merge, then f.merge.N; a checked-out target keeps its
// old data as f.contrib (f.contrib.N) and gets the merge; arrows are
// recorded unless -narrows, and -ndata records them without data.
TEST_F(CmdDiff, MergeOutputsSavedCopiesAndArrows) {
  // A target that is not checked out: the output goes beside it.
  write_file(a + "/x.c.merge", "");
  write_file(a + "/x.c.merge.1", "");
  write_file(a + "/p.txt", "one\nTWO\n");
  auto r = tool({"merge", "-narrows", "-to", "x.c", "-base", "p.txt", "p.txt"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Output of merge is in \"" + a + "/x.c.merge.2\".\n",
            r.out.substr(r.out.rfind("Output")));
  EXPECT_EQ("one\nTWO\nthree\n", read_file(a + "/x.c.merge.2"));
  EXPECT_EQ("", read_file(a + "/x.c.merge.1"));

  // A checked-out target: replaced, its data saved, mode kept, arrow made.
  uint32_t co = checkout(x, "a/x.c");
  write_file(a + "/x.c", "one\nTWO\nthree\nfour\n");
  chmod((a + "/x.c").c_str(), 0640);
  write_file(a + "/x.c.contrib", "");
  r = tool({"merge", "-to", "x.c", "x.c@@/main/1"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("Moved contributor \"" + a + "/x.c\" to \"" + a +
                                          "/x.c.contrib.1\".\nOutput of merge is in \"" + a +
                                          "/x.c\".\nRecorded merge of \"" + a + "/x.c\".\n"))
      << r.out;
  EXPECT_EQ("one\nTWO\nthree\nfour\n", read_file(a + "/x.c.contrib.1"));
  EXPECT_EQ("one\nTWO\nthree\nfour\n", read_file(a + "/x.c"));
  struct stat st;
  ASSERT_EQ(0, stat((a + "/x.c").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
  EXPECT_FALSE(fs::exists(a + "/x.c.merge.3"));
  uint32_t hlink = 0;
  EXPECT_EQ(0, vob_ver_find_merge(vob, version(x, 1), co, &hlink));

  // rmmerge removes the arrow; without one it answers 1002 (exit 2).
  r = tool({"rmmerge", "x.c@@/main/1", "x.c"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Removed merge from \"x.c@@/main/1\" to \"x.c\".\n", r.out);
  EXPECT_EQ(1002, vob_ver_find_merge(vob, version(x, 1), co, &hlink));
  r = tool({"rmmerge", "x.c@@/main/1", "x.c"});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("tolvtool: Error: Merge not found from \"x.c@@/main/1\" to \"x.c\".\n", r.err);

  // -ndata: the arrow alone, no output file.
  r = tool({"merge", "-ndata", "-to", "x.c", "x.c@@/main/1"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Recorded merge of \"" + a + "/x.c\".\n", r.out);
  EXPECT_FALSE(fs::exists(a + "/x.c.contrib.2"));
  EXPECT_EQ(0, vob_ver_find_merge(vob, version(x, 1), co, &hlink));

  // -narrows: the data merged, no arrow message.
  EXPECT_EQ(0, tool({"rmmerge", "x.c@@/main/1", "x.c"}).status);
  r = tool({"merge", "-narrows", "-to", "x.c", "x.c@@/main/1"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(fs::exists(a + "/x.c.contrib.2"));
  EXPECT_EQ(std::string::npos, r.out.find("Recorded merge"));
  EXPECT_EQ(1002, vob_ver_find_merge(vob, version(x, 1), co, &hlink));

  // Without contributors.
  r = tool({"merge", "x.c"});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("tolvtool: Error: Contributors to merge must be specified.\n", r.err);

  // An element type that merges by copying takes one contributor at most.
  checkout(b, "a/b.bin");
  r = tool({"merge", "-to", "b.bin", "b.bin@@/main/1", "b.bin@@/main/2"});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos,
            r.err.find("Copying is not allowed for an element with more than 2 contributors.\n"))
      << r.err;
  EXPECT_FALSE(fs::exists(a + "/b.bin.merge"));

  // A type that never merges, or merges only by hand, is refused before
  // anything is written; a manual one still takes -ndata's arrow.
  struct {
    uint32_t elem;
    const char* leaf;
    const char* error;
  } refusals[] = {{n, "n.txt", "Element type of \"n.txt\" prohibits merging.\n"},
                  {u, "u.txt", "Merge of \"u.txt\" must be done manually by user.\n"}};
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.leaf);
    const std::string f = a + "/" + c.leaf;
    checkout(c.elem, std::string("a/") + c.leaf);
    write_file(f, "edited\n");
    std::string old = std::string(c.leaf) + "@@/main/1";
    r = tool({"merge", "-to", c.leaf, old});
    EXPECT_EQ(2, r.status);
    const std::string error = std::string("tolvtool: Error: ") + c.error;
    EXPECT_EQ(error, r.err.substr(r.err.size() - std::min(r.err.size(), error.size()))) << r.err;
    EXPECT_EQ("edited\n", read_file(f));
    EXPECT_FALSE(fs::exists(f + ".contrib"));
    EXPECT_FALSE(fs::exists(f + ".merge"));
    r = tool({"merge", "-ndata", "-to", c.leaf, old});
    EXPECT_EQ(c.elem == u ? 0 : 2, r.status) << r.err;
  }
  // The manual type merges when "copy" is a word of the options, whatever
  // blanks part it; a word that only holds it is no such word.
  struct {
    const char* options;
    int status;
  } words[] = {{"\tcopy\n", 0}, {" \fcopy", 0}, {"copyx", 2}, {"no-copy", 2}};
  for (const auto& c : words) {
    SCOPED_TRACE(c.options);
    tool({"rmmerge", "u.txt@@/main/1", "u.txt"});
    r = tool({"merge", "-options", c.options, "-to", "u.txt", "u.txt@@/main/1"});
    EXPECT_EQ(c.status, r.status) << r.err;
    EXPECT_EQ(c.status != 0, tv_testing::contains(r.err, "must be done manually by user")) << r.err;
  }
}

// A merge undone with its checkout leaves nothing that stops the same
// merge into the next checkout: uncheckout, checkout, merge again, as a
// cancelled rebase and the rebase after it do.
TEST_F(CmdDiff, MergeAgainAfterItsCheckoutWasUndone) {
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    auto r = tool({"co", "-nc", "x.c"});
    ASSERT_EQ(0, r.status) << r.err;
    uint32_t co = 0;
    ASSERT_EQ(0, vob_elem_get_ckout(vob, x, "cv", &co));
    r = tool({"merge", "-to", "x.c", "x.c@@/main/1"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("Recorded merge of \"" + a + "/x.c\".\n")) << r.out;
    uint32_t hlink = 0;
    EXPECT_EQ(0, vob_ver_find_merge(vob, version(x, 1), co, &hlink));
    r = tool({"unco", "-rm", "x.c"});
    ASSERT_EQ(0, r.status) << r.err;
    // The arrow went with the checkout it pointed to.
    EXPECT_EQ(1002, vob_ver_find_merge(vob, version(x, 1), co, &hlink));
  }
}

// Graphical forms start the tool from the tool folder with an argument
// vector: names that a shell would take apart arrive as they were typed,
// and nothing they spell is run.
TEST_F(CmdDiff, GraphicalToolsGetArgumentVectors) {
  std::string args = recording_tool("tolvxdiff");
  const std::string odd = "p;touch pwned $(touch pwned2)";
  write_file(a + "/" + odd, "one\n");
  auto r = tool({"diff", "-g", "x.c", odd});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("-diff\nx.c\n" + odd + "\n", read_file(args));
  // A version whose name is no file is handed over as its data.
  r = tool({"diff", "-g", "-pred", "x.c"});
  EXPECT_EQ(0, r.status) << r.err;
  std::string got = read_file(args);
  EXPECT_EQ(0u, got.find("-diff\n-fname\n" + a + "/x.c@@/main/1\n/")) << got;
  EXPECT_NE(std::string::npos, got.find("\nx.c\n"));
  EXPECT_FALSE(fs::exists(a + "/pwned"));
  EXPECT_FALSE(fs::exists(a + "/pwned2"));

  // A merge tool that fails is an abort; one that succeeds, a merge.
  recording_tool("tolvxdiff", 1);
  r = tool({"merge", "-g", "-narrows", "-to", "y.c", odd});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("tolvtool: Error: Merge aborted!\n", r.err);
  EXPECT_EQ("-merge\n-out\n" + a + "/y.c.merge\n" + odd + "\ny.c\n", read_file(args));
}

}  // namespace

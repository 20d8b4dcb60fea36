// ls, describe, lsvtree and annotate as tolvtool sessions in one snapshot
// view made once for the whole program: a file with three versions (a
// label and a long attribute on one), a hijacked file, a loaded file
// removed from disk, a checked-out file, a view-private file and a
// sub-directory.  Cases only read the view; annotate writes its listings
// outside it.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/cmd_annotate.h"
#include "cmd/cmd_ls.h"
#include "testing/snapshot_view.h"
#include "testing/support.h"
#include "testing/vob_writer.h"
#include "view/view.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

namespace {

namespace fs = std::filesystem;

using tv_testing::read_file;
using tv_testing::write_file;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The line that starts with prefix ("" when none).
std::string line_starting(const std::string& text, const std::string& prefix) {
  for (const auto& l : lines_of(text))
    if (l.compare(0, prefix.size(), prefix) == 0) return l;
  return "";
}

const std::string kLongName = "a_name_long_enough_to_pass_the_rule_column_x.c";
// Two-, three- and four-byte characters: 35 bytes, 16 characters, 19 of
// the bytes continuing a character.
const std::string kWideName =
    "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
    "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xf0\x9f\x8c\xb2.c";
// A folder of three characters in five bytes.
const std::string kWideDir = "\xc3\xa9t\xc3\xa9";

struct World {
  tv_testing::TempHome home;
  tv_testing::PrivateLockManager lockmgr;
  tv_testing::TempDir work{"listing"};
  vob_vob_h_t_struct* vob = nullptr;
  vob_event_info_t ev{};
  uint32_t root = 0;
  std::string area, stg;
  std::string note;  // the long attribute value
  bool ok = false;
  std::string why;  // the step that failed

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
  uint32_t newver(uint32_t elem, const std::string& text) {
    uint32_t v = 0;
    tv_testing::VobWriter(vob).newver(elem, work / ("e" + std::to_string(elem)), text, 0, &v);
    return v;
  }

  void build() {
    home.install_templates();
    home.install_type_managers();
    std::string storage = (home / "var/a.vbs").string();
    if (vob_ob_create_fl_schema(storage.c_str(), "/vobs/a", "", 0, 0, &vob) != 0) {
      why = "repository";
      return;
    }
    vob_event_info_get_curr(vob, nullptr, &ev);
    vob_ob_get_root_nsdir_elem(vob, &root);
    auto elems = mkelems(root, {"a.c", "h.c", "m.c", "c.c", "long.txt", kLongName});
    auto dirs = mkelems(root, {"sub"}, "directory");
    // br.c grows on a branch beside main; gone.c's checked-out predecessor
    // is removed once the view holds the checkout.
    auto more = mkelems(root, {"br.c", "gone.c"});
    if (elems.size() != 6 || dirs.size() != 1 || more.size() != 2) {
      why = "elements";
      return;
    }
    mkelems(dirs[0], {"d.c"});
    mkelems(root, {kWideName});
    auto wide_dir = mkelems(root, {kWideDir}, "directory");
    if (wide_dir.size() != 1) {
      why = "wide folder";
      return;
    }
    mkelems(wide_dir[0], {"w.c"});
    newver(elems[0], "one\ntwo\nthree\n");
    uint32_t v2 = newver(elems[0], "one\n2\nthree\n");
    newver(elems[0], "one\n2\nthree\nfour\n");
    for (size_t i = 1; i < elems.size(); i++) newver(elems[i], "x\n");
    // A line past the reader's 1023-byte pieces, with a tab after them.
    newver(elems[4], "short\n" + std::string(1100, 'x') + "\ty\n");
    uint32_t br1 = newver(more[0], "base\nshared\n"), dev = 0, devb = 0, gone2 = 0;
    vob_brtype_create(vob, "dev", 0, &ev, &dev);
    vob_elem_create_branch(vob, br1, dev, &ev, &devb);
    tv_testing::VobWriter(vob).newver(more[0], work / "brdev", "base\nshared\non dev\n", devb);
    newver(more[0], "base\nshared\non main\n");
    newver(more[1], "g1\n");
    gone2 = newver(more[1], "g2\n");
    uint32_t lb = 0, at = 0;
    vob_lbtype_create(vob, "REL1", 0, &ev, &lb);
    vob_ver_add_labels(vob, v2, &lb, 1, 0, &ev);
    vob_attype_create(vob, "Note", 4, &ev, &at);
    for (int i = 0; i < 2000; i++) note += std::string(99, 'a' + i % 26) + "\n";
    vob_attr_value_t val{};
    val.vtype = 4;
    val.s = strdup(note.c_str());
    val.len = static_cast<int32_t>(note.size());
    vob_obj_add_attr(vob, v2, at, &val, &ev);
    vob_attr_value_free(&val);

    area = (work / "ws").string();
    stg = (work / "cv.vws").string();
    why = "view";
    if (tv_testing::make_snapshot_view(stg, "cv", area, work / "cs",
                                       "element * CHECKEDOUT\nelement * /main/LATEST\nload /a\n") !=
        0)
      return;
    std::string a = area + "/a/";
    uint32_t co = 0;
    std::string c = a + "c.c";
    if (vob_utl_checkout_pvt(vob, c.c_str(), c.c_str(), elems[3], main_of(elems[3]), 0, "cv",
                             VOB_CO_NDATA, nullptr, 0, &ev, nullptr, nullptr, 0, &co) != 0) {
      why = "checkout";
      return;
    }
    std::string g = a + "gone.c";
    if (vob_utl_checkout_pvt(vob, g.c_str(), g.c_str(), more[1], main_of(more[1]), 0, "cv",
                             VOB_CO_NDATA, nullptr, 0, &ev, nullptr, nullptr, 0, &co) != 0 ||
        vob_elem_delete_vers(vob, more[1], &gone2, 1, &ev) != 0) {
      why = "removed predecessor";
      return;
    }
    write_file(a + "h.c", "changed without a checkout\n");
    fs::remove(a + "m.c");
    write_file(a + "p.txt", "private\n");
    vob_ob_end_reads();
    ok = true;
  }
};

class Listing : public ::testing::Test {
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

  tv_testing::RunResult tool(const std::vector<std::string>& args, const std::string& rel = "a") {
    vob_ob_end_reads();
    std::vector<std::string> argv{tv_testing::bin_dir() + "/tolvtool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return tv_testing::run(argv, "", {}, std::chrono::seconds(120), w->area + "/" + rel);
  }

  // `ls -r -l top` against `ls -l` of top and then of each of dirs (below
  // a/, in the order listed); the tree under a/top goes after the listing.
  tv_testing::RunResult expect_recursive_as_each_alone(const std::string& top,
                                                       const std::vector<std::string>& dirs) {
    auto r = tool({"ls", "-r", "-l", top});
    std::string want = tool({"ls", "-l", top}).out;
    for (const std::string& d : dirs)
      want += "\ndirectory \"" + d + "\":\n" + tool({"ls", "-l", d}).out;
    fs::remove_all(w->area + "/a/" + top);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    EXPECT_EQ(want, r.out);
    return r;
  }
};
std::unique_ptr<World> Listing::w;

// ---- ls ----

TEST_F(Listing, LsMarksEachEntryAndPutsTheRuleInItsColumn) {
  auto r = tool({"ls"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  struct {
    std::string start, rest;
  } want[] = {
      {"a.c@@/main/3 ", "Rule: element * /main/LATEST"},
      {"h.c@@/main/1 [hijacked] ", "Rule: element * /main/LATEST"},
      {"m.c@@/main/1 [loaded but missing] ", "Rule: element * /main/LATEST"},
      {"c.c@@/main/CHECKEDOUT from /main/1 ", "Rule: element * /main/LATEST"},
  };
  for (const auto& x : want) {
    std::string l = line_starting(r.out, x.start);
    ASSERT_FALSE(l.empty()) << x.start << "\n" << r.out;
    EXPECT_EQ(55u, l.find("Rule: ")) << l;
    EXPECT_EQ(x.rest, l.substr(55)) << l;
  }
  // The view-private file has no rule; a name past column 55 moves it by 16.
  EXPECT_EQ("p.txt", line_starting(r.out, "p.txt"));
  std::string longl = line_starting(r.out, kLongName);
  EXPECT_EQ(71u, longl.find("Rule: ")) << longl;
  // The column counts characters, not bytes.
  std::string wide = line_starting(r.out, kWideName + "@@/main/0 ");
  EXPECT_EQ(55u + 19u, wide.find("Rule: ")) << wide;
  // Names come sorted.
  EXPECT_LT(r.out.find("a.c@@"), r.out.find("c.c@@"));
  EXPECT_LT(r.out.find("m.c@@"), r.out.find("p.txt"));
}

TEST_F(Listing, LsShortLongAndRecursiveForms) {
  auto s = tool({"ls", "-short"});
  ASSERT_EQ(0, s.status) << s.err;
  for (const auto& l : lines_of(s.out)) {
    EXPECT_EQ(std::string::npos, l.find("Rule:")) << l;
    EXPECT_EQ(std::string::npos, l.find('[')) << l;
  }
  EXPECT_NE(std::string::npos, s.out.find("h.c@@/main/1\n")) << s.out;

  auto l = tool({"ls", "-r", "-l"});
  ASSERT_EQ(0, l.status) << l.err;
  std::string a = line_starting(l.out, "version");
  EXPECT_EQ(22u, a.find("a.c@@/main/3")) << a;
  EXPECT_EQ(60u, a.find("Rule: ")) << a;
  EXPECT_NE(std::string::npos, l.out.find("\ndirectory \"sub\":\n")) << l.out;
  EXPECT_NE(std::string::npos, l.out.find("sub/d.c@@/main/0")) << l.out;

  auto d = tool({"ls", "-r"});
  ASSERT_EQ(0, d.status) << d.err;
  EXPECT_EQ(std::string::npos, d.out.find("directory \"")) << d.out;
  EXPECT_EQ(0u, line_starting(d.out, "sub/d.c@@/main/0").find("sub/d.c")) << d.out;
  // A folder's wide characters count once each before the rule column.
  std::string wide = line_starting(d.out, kWideDir + "/w.c@@/main/0 ");
  EXPECT_EQ(55u + 2u, wide.find("Rule: ")) << d.out;
  EXPECT_EQ(wide, line_starting(tool({"ls", kWideDir}).out, kWideDir + "/w.c@@"));

  auto one = tool({"ls", "h.c"});
  ASSERT_EQ(0, one.status) << one.err;
  EXPECT_EQ(1u, lines_of(one.out).size()) << one.out;
  auto none = tool({"ls", "nosuch"});
  EXPECT_NE(0, none.status);
  EXPECT_NE(std::string::npos, none.err.find("nosuch")) << none.err;
}

// A private link to a folder is a folder to -recurse; one to a file is not,
// and the rule of every entry stays its own across folders.
TEST_F(Listing, LsRecurseFollowsALinkToAFolderOnly) {
  std::string a = w->area + "/a/";
  fs::create_directory_symlink("sub", a + "lnk");
  fs::create_symlink("a.c", a + "lnf");
  auto r = tool({"ls", "-r"});
  fs::remove(a + "lnk");
  fs::remove(a + "lnf");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("\nlnk/d.c")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("lnf/")) << r.out;
  size_t rules = 0;
  for (const auto& l : lines_of(r.out))
    if (l.find("Rule: ") != std::string::npos) {
      EXPECT_EQ("element * /main/LATEST", l.substr(l.find("Rule: ") + 6)) << l;
      rules++;
    }
  EXPECT_LT(5u, rules) << r.out;
}

// A recursive listing reads its next folders ahead while it prints: a
// tree wider and deeper than that reading's window lists every folder
// once, in name order depth first, each block as a listing of that folder
// alone gives it.
TEST_F(Listing, LsRecurseListsAWideDeepTreeAsEachFolderAlone) {
  std::vector<std::string> dirs;  // below a/, depth first in name order
  auto mk = [&](const std::string& rel) {
    fs::create_directories(w->area + "/a/" + rel);
    write_file(w->area + "/a/" + rel + "/x.txt", rel + "\n");
  };
  mk("wide");
  for (int i = 0; i < 7; i++) {
    const std::string f = "wide/f" + std::to_string(i);
    mk(f);
    dirs.push_back(f);
    if (i == 1)
      for (const char* g : {"g0", "g1", "g2", "g3", "g4"}) {
        mk(f + "/" + g);
        dirs.push_back(f + "/" + g);
        if (std::string(g) == "g2") {
          mk(f + "/g2/h");
          dirs.push_back(f + "/g2/h");
        }
      }
    if (i == 4) {
      std::string c = f;
      for (int d = 0; d < 6; d++) {
        c += "/c";
        mk(c);
        dirs.push_back(c);
      }
    }
  }
  auto r = expect_recursive_as_each_alone("wide", dirs);
  EXPECT_NE(std::string::npos, r.out.find("wide/f4/c/c/c/c/c/c/x.txt")) << r.out;
}

// Folders below a private link to a folder list as the ones they lead to,
// each block as listing it alone gives, however deep below the link.
TEST_F(Listing, LsRecurseListsFoldersBelowALinkAsEachAlone) {
  const std::string top = w->area + "/a/ln";
  for (const char* d : {"/real", "/real/s1", "/real/s1/s2"}) {
    fs::create_directories(top + d);
    write_file(top + d + "/x.txt", std::string(d) + "\n");
  }
  fs::create_directory_symlink("real", top + "/lnk");
  expect_recursive_as_each_alone(
      "ln", {"ln/lnk", "ln/lnk/s1", "ln/lnk/s1/s2", "ln/real", "ln/real/s1", "ln/real/s1/s2"});
}

// Folders of many files, each read longer than the listing takes to print
// one: the listing reads the next ones itself while it waits on a read
// under way.  Each block is still that folder's alone, in order, once.
TEST_F(Listing, LsRecurseFoldersTheListingReadsWhileItWaitsListAsAlone) {
  std::vector<std::string> dirs;
  for (int i = 0; i < 12; i++) {
    const std::string d = "many/m" + std::to_string(10 + i);
    fs::create_directories(w->area + "/a/" + d);
    for (int f = 0; f < 80; f++)
      write_file(w->area + "/a/" + d + "/f" + std::to_string(f) + ".txt", "x\n");
    if (i % 4 == 1) {
      fs::create_directories(w->area + "/a/" + d + "/in");
      write_file(w->area + "/a/" + d + "/in/g.txt", "g\n");
    }
    dirs.push_back(d);
    if (i % 4 == 1) dirs.push_back(d + "/in");
  }
  expect_recursive_as_each_alone("many", dirs);
}

// A folder too large for one piece of the view's read (600 files and, in
// its first, middle and last pieces, a folder each): every name once, in
// order, and -recurse descends into exactly those folders, read ahead or
// not.
TEST_F(Listing, LsListsAFolderOfManyPiecesWholeAndRecursesIntoItsFolders) {
  const std::string in = w->area + "/a/big/in";
  std::vector<std::string> names;
  for (int i = 0; i < 600; i++) {
    char n[16];
    snprintf(n, sizeof n, "f%03d.txt", i);
    names.push_back(n);
    if (i == 5 || i == 300 || i == 590) {
      snprintf(n, sizeof n, "f%03dd", i);
      names.push_back(n);
      fs::create_directories(in + "/" + n);
      write_file(in + "/" + n + "/x.txt", "x\n");
    }
  }
  for (const auto& n : names)
    if (n.back() == 't') write_file(in + "/" + n, "x\n");
  std::vector<std::string> got;
  for (const auto& l : lines_of(tool({"ls", "-short", "big/in"}).out)) got.push_back(l);
  std::vector<std::string> want;
  for (const auto& n : names) want.push_back("big/in/" + n);
  EXPECT_EQ(want, got);
  expect_recursive_as_each_alone("big", {"big/in", "big/in/f005d", "big/in/f300d", "big/in/f590d"});
}

// A loaded file changed after the load is listed as changed in a folder
// read ahead; a folder the reading finds below another (a private link to
// a folder) is listed there; each folder's block is what listing it alone
// gives.
TEST_F(Listing, LsRecurseMarksAFileChangedInFoldersReadAhead) {
  const std::string a = w->area + "/a/", d = a + "sub/d.c";
  const std::string was = read_file(d);
  const auto when = fs::last_write_time(d);
  const auto mode = fs::status(d).permissions();
  fs::permissions(d, fs::perms::owner_write, fs::perm_options::add);
  write_file(d, was + "changed without a checkout\n");
  fs::create_directory(a + "zz");
  fs::create_directory_symlink("../sub", a + "zz/s");
  auto r = tool({"ls", "-r", "-l"});
  std::string want = tool({"ls", "-l"}).out;
  std::vector<std::string> dirs;
  for (const auto& l : lines_of(r.out))
    if (l.compare(0, 11, "directory \"") == 0 && l.size() > 13) {
      dirs.push_back(l.substr(11, l.size() - 13));
      want += "\n" + l + "\n" + tool({"ls", "-l", dirs.back()}).out;
    }
  fs::remove_all(a + "zz");
  write_file(d, was);
  fs::last_write_time(d, when);
  fs::permissions(d, mode);
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  EXPECT_EQ(want, r.out);
  const auto at = [&](const std::string& x) { return std::find(dirs.begin(), dirs.end(), x); };
  EXPECT_TRUE(at("sub") < at("zz") && at("zz") + 1 == at("zz/s")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find(" sub/d.c@@/main/0 [hijacked] ")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find(" zz/s/d.c\n")) << r.out;
}

// A folder whose handle cannot be made (its pathname too long for one) is
// reported once, where the listing reaches it, and the listing goes on.
TEST_F(Listing, LsRecurseReportsAFolderItCannotReachOnceAndGoesOn) {
  const std::string l(200, 'x');
  const std::string deep = "long/" + l + "/" + l + "/" + l + "/" + l + "/" + l + "/" + l;
  fs::create_directories(w->area + "/a/" + deep);
  write_file(w->area + "/a/" + deep + "/f.txt", "f\n");
  fs::create_directories(w->area + "/a/long/zz");
  write_file(w->area + "/a/long/zz/g.txt", "g\n");
  auto r = tool({"ls", "-r", "long"});
  fs::remove_all(w->area + "/a/long");
  EXPECT_NE(0, r.status);
  auto errs = lines_of(r.err);
  ASSERT_EQ(1u, errs.size()) << r.err;
  EXPECT_NE(std::string::npos, errs[0].find("Unable to access \"long/" + l)) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("\nlong/zz/g.txt\n")) << r.out;
}

// Lines go out many to a message: in one stream with the reports, a
// folder's lines, pieces of them past a message's size, still all come
// before what its subfolders print, a report among them.
TEST_F(Listing, LsLinesKeepTheirPlaceBesideAReportInOneStream) {
  const std::string top = w->area + "/a/order";
  fs::create_directories(top + "/zz");
  std::vector<std::string> names;
  for (int i = 0; i < 120; i++) {
    names.push_back(std::to_string(100 + i) + std::string(90, 'n') + ".txt");
    write_file(top + "/" + names.back(), "x\n");
  }
  const std::string l(200, 'x');
  fs::create_directories(top + "/m/" + l + "/" + l + "/" + l + "/" + l + "/" + l + "/" + l);
  write_file(top + "/zz/g.txt", "g\n");
  auto r = tv_testing::run(
      {"/bin/sh", "-c", "exec \"$0\" ls -r order 2>&1", tv_testing::bin_dir() + "/tolvtool"}, "",
      {}, std::chrono::seconds(120), w->area + "/a");
  fs::remove_all(top);
  EXPECT_NE(0, r.status);
  const auto got = lines_of(r.out);
  ASSERT_LT(names.size() + 2, got.size()) << r.out;
  for (size_t i = 0; i < names.size(); i++) EXPECT_EQ("order/" + names[i], got[i]);
  EXPECT_EQ("order/m", got[names.size()]);
  EXPECT_EQ("order/zz", got[names.size() + 1]);
  const size_t report = r.out.find("Unable to access \"order/m/");
  ASSERT_NE(std::string::npos, report) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("Unable to access", report + 1)) << r.out;
  EXPECT_LT(report, r.out.find("\norder/zz/g.txt\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\norder/zz/g.txt\n")) << r.out;
}

TEST_F(Listing, ListInterfaceGivesRecordsAnd1002ForAMissingName) {
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  ASSERT_EQ(0, chdir((w->area + "/a").c_str()));
  cmd_ls_args_t args{};
  args.revision = 1;
  args.area = stg_create_area(0);
  char dir[1024];
  vob_vob_h_t_struct* vob = nullptr;
  cmd_ls_ent_t* ents = nullptr;
  int n = -1;
  EXPECT_EQ(1002, cmd_ls_get_list(&args, "nosuch", dir, &vob, &ents, &n));
  EXPECT_EQ(0, n);
  ASSERT_EQ(0, cmd_ls_get_list(&args, "h.c", dir, &vob, &ents, &n));
  ASSERT_EQ(1, n);
  EXPECT_STREQ("h.c", ents[0].name);
  EXPECT_EQ(CMD_LS_KIND_ON_DISK, ents[0].kind);
  EXPECT_EQ(CMD_LS_LOADED | CMD_LS_PRESENT | CMD_LS_HIJACKED, ents[0].flags);
  tbs_oid_t oid;
  int32_t mtype = 0;
  char display[1024], notes[1024], version[1024];
  ASSERT_EQ(0, cmd_ls_get_ent_print_info_ext(&args, 1, "", vob, &ents[0], &oid, &mtype, display,
                                             notes, version));
  EXPECT_STREQ("h.c@@/main/1", display);
  EXPECT_STREQ("hijacked", notes);
  EXPECT_STREQ("/main/1", version);
  ASSERT_EQ(0, cmd_ls_get_list(&args, "", dir, &vob, &ents, &n));
  EXPECT_GE(n, 8);
  // A directory version's names, whole or one, as the repository holds
  // them: the version the view selects, its rule, inside the namespace.
  for (const char* name : {"sub@@/main/1", "sub@@/main/1/", "sub@@/main/1/d.c"}) {
    n = -1;
    ASSERT_EQ(0, cmd_ls_get_list(&args, name, dir, &vob, &ents, &n)) << name;
    ASSERT_EQ(1, n) << name;
    EXPECT_STREQ("sub@@/main/1", dir) << name;
    EXPECT_STREQ("d.c", ents[0].name);
    EXPECT_EQ(CMD_LS_KIND_VERSION, ents[0].kind);
    EXPECT_EQ(CMD_LS_SELECTED, ents[0].state);
    EXPECT_EQ(CMD_LS_IN_XNAMESPACE, ents[0].flags);
    EXPECT_STREQ("element * /main/LATEST", ents[0].rule_text ? ents[0].rule_text : "") << name;
    ASSERT_EQ(0, cmd_ls_get_ent_print_info(&args, vob, dir, &ents[0], &oid, &mtype, display, notes,
                                           version));
    EXPECT_STREQ("sub@@/main/1/d.c", display);
    EXPECT_STREQ("/main/0", version);
  }
  n = -1;
  EXPECT_EQ(1002, cmd_ls_get_list(&args, "sub@@/main/1/nosuch.c", dir, &vob, &ents, &n));
  EXPECT_EQ(0, n);
  stg_free_area(args.area);
  vob_ob_end_reads();
  ASSERT_EQ(0, chdir(cwd));
}

// ---- describe ----

TEST_F(Listing, DescribeFormsAndRefusals) {
  struct {
    std::vector<std::string> args;
    bool ok;
    std::string out, err;  // whole stdout; a piece of stderr
  } cases[] = {
      {{"describe", "-short", "a.c"}, true, "a.c@@/main/3\n", ""},
      {{"describe", "-short", "-predecessor", "a.c"}, true, "/main/2\n", ""},
      {{"describe", "-fmt", "[%n]\\n", "a.c"}, true, "[a.c@@/main/3]\n", ""},
      {{"describe", "-type", "nosuch"}, false, "", "Type not found: \"nosuch\"."},
      {{"describe", "-ancestor", "a.c"},
       false,
       "",
       "Common ancestor calculation requires two or more versions."},
      {{"describe", "-aliases", "lbtype:REL1@/vobs/a"},
       false,
       "",
       "-aliases invalid for non file system objects: \"lbtype:REL1@/vobs/a\"."},
      {{"describe", "-aliases", "-short", "a.c"}, false, "", ""},
  };
  for (const auto& c : cases) {
    auto r = tool(c.args);
    std::string what = c.args[1] + " " + c.args.back();
    EXPECT_EQ(c.ok, r.status == 0) << what << ": " << r.err;
    if (c.ok || !c.out.empty()) {
      EXPECT_EQ(c.out, r.out) << what;
    }
    EXPECT_NE(std::string::npos, r.err.find(c.err)) << what << ": " << r.err;
  }
}

// A checkout whose predecessor was removed still names where it came from.
TEST_F(Listing, DescribeMarksARemovedPredecessor) {
  auto r = tool({"describe", "gone.c"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(0u, r.out.find("version \"gone.c\" from /main/2 (reserved)\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("  predecessor version: /main/2 [deleted]\n")) << r.out;
  auto s = tool({"describe", "-short", "-predecessor", "gone.c"});
  ASSERT_EQ(0, s.status) << s.err;
  EXPECT_EQ("/main/2\n", s.out);
  // A live predecessor has no mark.
  auto l = tool({"describe", "gone.c@@/main/1"});
  EXPECT_NE(std::string::npos, l.out.find("  predecessor version: /main/0\n")) << l.out;
}

TEST_F(Listing, DescribeShowsLabelsAndALongAttributeLineByLine) {
  auto r = tool({"describe", "a.c@@/main/2"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(0u, r.out.find("version \"a.c@@/main/2\"")) << r.out.substr(0, 200);
  EXPECT_NE(std::string::npos, r.out.find("  predecessor version: /main/1\n"));
  EXPECT_NE(std::string::npos, r.out.find("  Labels:\n    REL1\n"));
  EXPECT_NE(std::string::npos, r.out.find("  Attributes:\n"));
  size_t lines = 0;
  for (const auto& l : lines_of(r.out))
    if (l.compare(0, 11, "    Note = ") == 0) lines++;
  EXPECT_GE(lines, 2000u);
  // Selective short: the values alone.
  auto v = tool({"describe", "-short", "-aattr", "Note", "a.c@@/main/2"});
  ASSERT_EQ(0, v.status) << v.err;
  EXPECT_EQ(std::string::npos, v.out.find("Note =")) << v.out.substr(0, 200);
  EXPECT_GT(v.out.size(), w->note.size());
  auto labels = tool({"describe", "-short", "-alabel", "-all", "a.c@@/main/2"});
  EXPECT_EQ("REL1\n", labels.out) << labels.err;
}

TEST_F(Listing, DescribeNamesTheElementsOwnerForVersionsAndDirectories) {
  // Versions show their element's protection; the creator owns new elements.
  struct passwd* pw = getpwuid(geteuid());
  ASSERT_NE(nullptr, pw);
  std::string me = pw->pw_name;
  struct {
    std::string operand, mode;
  } cases[] = {{"a.c", "r--"}, {"a.c@@/main/1", "r--"}, {".", "rwx"}};
  for (const auto& c : cases) {
    auto r = tool({"describe", c.operand});
    ASSERT_EQ(0, r.status) << c.operand << ": " << r.err;
    EXPECT_NE(std::string::npos, r.out.find("Element Protection:\n")) << c.operand << r.out;
    size_t user = r.out.find("User : " + me);
    ASSERT_NE(std::string::npos, user) << c.operand << r.out;
    EXPECT_EQ(c.mode, r.out.substr(r.out.find(" : ", user + 7) + 3, 3)) << c.operand;
  }
}

// Types and hyperlinks carry their creator as owner, as elements do: the
// fixture made the label and attribute types, the hyperlink and its type
// are made here.
TEST_F(Listing, DescribeNamesTheCreatorOfTypesAndHyperlinks) {
  const struct passwd* pw = getpwuid(geteuid());
  const struct group* gr = getgrgid(getegid());
  ASSERT_TRUE(pw && gr);
  const std::string owner = std::string("  owner: ") + pw->pw_name + "\n  group: " + gr->gr_name;
  ASSERT_EQ(0, tool({"mkhltype", "-nc", "OwnedLink"}).status);
  auto made = tool({"mkhlink", "-nc", "OwnedLink", "a.c", "h.c"});
  ASSERT_EQ(0, made.status) << made.err;
  const std::string lead = "Created hyperlink \"";
  size_t at = made.out.find(lead);
  ASSERT_NE(std::string::npos, at) << made.out;
  at += lead.size();
  const std::string hlink = made.out.substr(at, made.out.find('"', at) - at);
  for (const std::string& operand :
       {std::string("lbtype:REL1@/vobs/a"), std::string("attype:Note@/vobs/a"),
        std::string("hltype:OwnedLink@/vobs/a"), hlink}) {
    auto r = tool({"describe", operand});
    ASSERT_EQ(0, r.status) << operand << ": " << r.err;
    EXPECT_NE(std::string::npos, r.out.find(owner)) << operand << ":\n" << r.out;
  }
}

// ---- lsvtree ----

TEST_F(Listing, LsvtreeShortAllAndBranchOperand) {
  auto all = tool({"lsvtree", "-a", "a.c"});
  ASSERT_EQ(0, all.status) << all.err;
  for (const char* v : {"a.c@@/main\n", "a.c@@/main/0\n", "a.c@@/main/1\n", "a.c@@/main/3\n"})
    EXPECT_NE(std::string::npos, all.out.find(v)) << v << "\n" << all.out;
  EXPECT_NE(std::string::npos, all.out.find("a.c@@/main/2 (REL1)")) << all.out;
  auto s = tool({"lsvtree", "-s", "a.c"});
  ASSERT_EQ(0, s.status) << s.err;
  EXPECT_EQ(std::string::npos, s.out.find("REL1")) << s.out;
  auto b = tool({"lsvtree", "-branch", "/main", "a.c"});
  EXPECT_EQ(0, b.status) << b.err;
  EXPECT_EQ(0u, b.out.find("a.c@@/main\n")) << b.out;
  auto nob = tool({"lsvtree", "-branch", "/main/nosuch", "a.c"});
  EXPECT_NE(0, nob.status);
  EXPECT_NE(std::string::npos, nob.err.find("Branch \"/main/nosuch\" not found")) << nob.err;
  auto bad = tool({"lsvtree", "nosuch.c", "h.c"});
  EXPECT_NE(0, bad.status);
  EXPECT_NE(std::string::npos, bad.out.find("h.c@@/main")) << "the next operand goes on";
}

// The graphical forms start the product's tool by argument vector: an
// operand reaches it as typed and no shell ever sees it.
TEST_F(Listing, GraphicalFormsStartTheToolByArgumentVector) {
  fs::create_directories(w->home / "bin");
  std::string args = (w->home / "tool.args").string();
  for (const char* name : {"tolvvtree", "tolvdescribe"}) {
    fs::path t = w->home / "bin" / name;
    write_file(
        t, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + args + "'\nexit 0\n");
    fs::permissions(t, fs::perms::owner_all);
  }
  struct {
    std::vector<std::string> argv;
    std::string got;
  } cases[] = {
      {{"lsvtree", "-g", "-all", "-nco", "a.c"}, "-all\n-nco\na.c\n"},
      {{"lsvtree", "-graphical", "-nmerge", "a.c"}, "-nmerge\na.c\n"},
      {{"describe", "-g", "x;touch pwned", "$(touch pwned)"}, "x;touch pwned\n$(touch pwned)\n"},
  };
  for (const auto& c : cases) {
    fs::remove(args);
    auto r = tool(c.argv);
    EXPECT_EQ(0, r.status) << c.argv[0] << ": " << r.err;
    EXPECT_EQ(c.got, read_file(args)) << c.argv[0];
  }
  EXPECT_FALSE(fs::exists(w->area + "/a/pwned"));
}

// ---- annotate ----

TEST_F(Listing, AnnotateOutputsAndForms) {
  auto r = tool({"annotate", "-out", "-", "a.c"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(std::string::npos, r.out.find("Annotated result written to")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("| four\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find(std::string(49, '-') + "\n" + std::string(49, '-')));

  tv_testing::TempDir out{"ann"};
  auto f = tool({"annotate", "-out", out.str(), "a.c"});
  ASSERT_EQ(0, f.status) << f.err;
  EXPECT_NE(std::string::npos, f.out.find("Annotated result written to")) << f.out;
  std::string file = read_file(out / "a.c.ann");
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(static_cast<fs::perms>(0666 & ~mask),
            fs::status(out / "a.c.ann").permissions() & fs::perms::all);
  EXPECT_NE(std::string::npos, file.find("| four\n")) << file;
  size_t kept = 0;
  for (const auto& e : fs::directory_iterator(out.path())) kept += e.path().filename() != "a.c.ann";
  EXPECT_EQ(0u, kept) << "no temporary file is left beside the listing";

  // Only the elision format changes: the run's later lines start with X.
  auto x = tool({"annotate", "-out", "-", "-nheader", "-fmt", "-,-,X", "long.txt"});
  ASSERT_EQ(0, x.status) << x.err;
  auto xl = lines_of(x.out);
  ASSERT_EQ(2u, xl.size()) << x.out;
  EXPECT_NE(std::string::npos, xl[0].find(" | short")) << xl[0];
  EXPECT_EQ("Xxxx", xl[1].substr(0, 4));
  auto plain = tool({"annotate", "-out", "-", "-nheader", "long.txt"});
  EXPECT_EQ(lines_of(plain.out)[0], xl[0]) << "the line format is the default one";

  auto rm = tool({"annotate", "-out", "-", "-nheader", "-rm", "a.c"});
  ASSERT_EQ(0, rm.status) << rm.err;
  EXPECT_NE(std::string::npos, rm.out.find("DEL ")) << rm.out;
  EXPECT_NE(std::string::npos, rm.out.find("| two\n")) << "the deleted line is shown";
}

// Lines of the branch beside main are UNRELATED with -all and absent
// otherwise; -rm shows what main deleted, nothing of the branch.
TEST_F(Listing, AnnotateAllShowsLinesOfUnrelatedBranches) {
  auto all = tool({"annotate", "-out", "-", "-nheader", "-all", "br.c"});
  ASSERT_EQ(0, all.status) << all.err;
  bool unrelated = false, main_line = false;
  for (const auto& l : lines_of(all.out)) {
    if (l.find("| on dev") != std::string::npos) {
      unrelated = true;
      EXPECT_NE(std::string::npos, l.find("UNRELATED")) << l;
    }
    if (l.find("| on main") != std::string::npos) {
      main_line = true;
      EXPECT_EQ(std::string::npos, l.find("UNRELATED")) << l;
    }
  }
  EXPECT_TRUE(unrelated) << all.out;
  EXPECT_TRUE(main_line) << all.out;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"annotate", "-out", "-", "-nheader", "br.c"},
        std::vector<std::string>{"annotate", "-out", "-", "-nheader", "-rm", "br.c"}}) {
    auto r = tool(args);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(std::string::npos, r.out.find("on dev")) << args[4] << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("UNRELATED")) << args[4] << r.out;
    EXPECT_NE(std::string::npos, r.out.find("| on main\n")) << args[4] << r.out;
  }
}

TEST_F(Listing, AnnotateRefusesACheckoutAndExpandsLongLinesWhole) {
  auto co = tool({"annotate", "-out", "-", "c.c"});
  EXPECT_NE(0, co.status);
  EXPECT_NE(std::string::npos,
            co.err.find("You may not annotate a checked-out version (use no checkouts option): "
                        "\"c.c\"."))
      << co.err;
  auto nco = tool({"annotate", "-out", "-", "-nco", "c.c"});
  EXPECT_EQ(0, nco.status) << nco.err;
  EXPECT_NE(std::string::npos, nco.out.find("| x\n")) << nco.out;

  auto lng = tool({"annotate", "-out", "-", "-nheader", "long.txt"});
  ASSERT_EQ(0, lng.status) << lng.err;
  std::string want = std::string(1100, 'x') + "    y\n";
  EXPECT_NE(std::string::npos, lng.out.find("| " + want)) << lng.out.size();

  auto dir = tool({"annotate", "-out", "-", "sub"});
  EXPECT_NE(0, dir.status);
  EXPECT_NE(std::string::npos, dir.err.find("Cannot perform operation for")) << dir.err;
}

// ---- the annotated-data reader ----

struct Table {
  cmd_annotate_texts_t v1{"L1 | ", "   | ", "DEL 1 | ", "      | ", "UNRE  | "};
  cmd_annotate_texts_t v2{"L2 | ", "   | ", "DEL 2 | ", "      | ", "UNRE  | "};
  static const cmd_annotate_texts_t* find(void* ctx, const char* id) {
    auto* t = static_cast<Table*>(ctx);
    if (strcmp(id, "v1") == 0) return &t->v1;
    if (strcmp(id, "v2") == 0) return &t->v2;
    return nullptr;
  }
};

std::string copy(const std::string& data, int flags, int* status, std::string* err = nullptr) {
  FILE* in = fmemopen(const_cast<char*>(data.data()), data.size(), "r");
  char* buf = nullptr;
  size_t len = 0;
  FILE* out = open_memstream(&buf, &len);
  Table t;
  testing::internal::CaptureStderr();
  *status = cmd_annotate_copy_data(in, "data", out, "out", flags, &Table::find, &t);
  std::string e = testing::internal::GetCapturedStderr();
  if (err) *err = e;
  fclose(in);
  fclose(out);
  std::string s(buf, len);
  free(buf);
  return s;
}

TEST(AnnotateData, BadLinesAreCopiedRawAndDashesNeverReachTheStoredText) {
  struct {
    std::string data;
    int flags;
    std::string out;
  } cases[] = {
      {"I v1 a\nI v1 b\nI v2 c\n", 0, "L1 | a\n   | b\nL2 | c\n"},
      {"Z v1 bad\nI nosuch x\nI v1", 0, "??? | Z v1 bad\n??? | I nosuch x\n??? | I v1\n"},
      {"D v1 a\n", 0, "??? | D v1 a\n"},
      {"U v1 u\nI v1 a\n", CMD_ANN_RM, "L1 |       | a\n"},
      {"U v1 u\n", CMD_ANN_ALL, "L1 | UNRE  | u\n"},
      // A deleted line without its deleter blanks a copy of its own text:
      // a later line that names v1 as deleter shows v1's text unchanged.
      {"D v2 a\nD v2,v1 b\n", CMD_ANN_RM, "L2 | ------|-a\n   | DEL 1 | b\n"},
      {"D v2 a\nD v1 b\nD v2,v1 c\n", CMD_ANN_RM,
       "L2 | ------|-a\nL1 | ------|-b\nL2 | DEL 1 | c\n"},
      {"I v1 a\tb\n", 0, "L1 | a       b\n"},
      {"I v1 a\n", CMD_ANN_DUMP, "L1 | I v1 a\n"},
  };
  for (const auto& c : cases) {
    int st = -1;
    EXPECT_EQ(c.out, copy(c.data, c.flags, &st)) << c.data;
    EXPECT_EQ(0, st) << c.data;
  }
  int st = -1;
  std::string err;
  copy("Z v1 bad\nI nosuch x\n", 0, &st, &err);
  EXPECT_NE(std::string::npos, err.find("Bad data format in file \"data\".")) << err;
  EXPECT_NE(std::string::npos, err.find("Unknown version \"I nosuch x\".")) << err;
}

}  // namespace

// A pathname that names no file at all gets one line saying so, whichever
// command is given it (several said nothing and failed).
TEST_F(Listing, AMissingPathnameIsReportedOnceByEveryCommand) {
  const std::string said =
      "tolvtool: Error: Unable to access \"nosuch.c\": No such file or directory\n";
  for (std::vector<std::string> args : {std::vector<std::string>{"describe"},
                                        {"describe", "-long"},
                                        {"lsvtree"},
                                        {"annotate"},
                                        {"lshistory"},
                                        {"dump"},
                                        {"lock"},
                                        {"unlock"},
                                        {"ls"},
                                        {"diff", "-pred"}}) {
    args.push_back("nosuch.c");
    auto r = tool(args);
    EXPECT_EQ(2, r.status) << args[0];
    EXPECT_EQ(said, r.err) << args[0];
  }
}

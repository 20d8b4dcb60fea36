// relocate over two real repositories loaded in one snapshot view: the
// refusals before anything is locked, a directory moved with its history,
// types renamed on a clash, names left behind as links, update mode and a
// run killed midway then taken up again.
#include <gtest/gtest.h>

#include <ctype.h>
#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "elem_view_fixture.h"
#include "tbs/oid.h"
#include "vob/vob_info.h"
#include "vob/vob_wkf.h"

namespace {

namespace fs = std::filesystem;
using tv_testing::read_file;
using tv_testing::write_file;

class Relocate : public elem_view::Session {
 protected:
  vob_vob_h_t_struct* vb = nullptr;
  vob_event_info_t evb{};
  uint32_t rootb = 0, src = 0, f = 0, sub = 0, g = 0;

  void SetUp() override {
    elem_view::Session::SetUp();
    std::string storage = (home / "var/b.vbs").string();
    ASSERT_EQ(0, vob_ob_create_fl_schema(storage.c_str(), "/vobs/b", "", 0, 0, &vb));
    vob_event_info_get_curr(vb, nullptr, &evb);
    ASSERT_EQ(0, vob_ob_get_root_nsdir_elem(vb, &rootb));
    // a/src/f.c (two versions), a/src/sub/g.c
    src = mkelems(root, {"src"}, "directory").at(0);
    f = mkelems(src, {"f.c"}).at(0);
    newver(f, "one\n");
    newver(f, "one\ntwo\n");
    sub = mkelems(src, {"sub"}, "directory").at(0);
    g = mkelems(sub, {"g.c"}).at(0);
    newver(g, "gee\n");
  }
  void load2() {
    area = (work / "ws").string();
    stg = (work / "cv.vws").string();
    ASSERT_EQ(0, tv_testing::make_snapshot_view(stg, "cv", area, work / "cs",
                                                "element * /main/LATEST\nload /a\nload /b\n"))
        << view_last_error();
  }
  std::string oid_of(vob_vob_h_t_struct* v, uint32_t obj) {
    tbs_oid_t o{};
    EXPECT_EQ(0, vob_obj_get_oid(v, obj, &o));
    char b[64] = "";
    tbs_oid_to_str(&o, b, sizeof b);
    return b;
  }
  // The object of the OID in the repository; 0 when there is none.
  uint32_t in(vob_vob_h_t_struct* v, vob_vob_h_t_struct* from, uint32_t obj) {
    tbs_oid_t o{};
    EXPECT_EQ(0, vob_obj_get_oid(from, obj, &o));
    uint32_t d = 0;
    vob_ob_end_reads();
    if (vob_obj_oid_to_dbid(v, &o, &d) != 0) return 0;
    return d;
  }
  uint32_t entry(vob_vob_h_t_struct* v, uint32_t dir, const char* name) {
    uint32_t ver = 0, obj = 0;
    vob_ob_end_reads();
    EXPECT_EQ(0, vob_branch_get_latest_ver(v, main_of_in(v, dir), &ver));
    if (vob_nsdir_lookup_obj(v, ver, name, &obj) != 0) return 0;
    return obj;
  }
  uint32_t main_of_in(vob_vob_h_t_struct* v, uint32_t elem) {
    uint32_t b = 0;
    EXPECT_EQ(0, vob_elem_get_main_branch(v, elem, &b));
    return b;
  }
  std::string latest_text(vob_vob_h_t_struct* v, uint32_t elem) {
    uint32_t ver = 0;
    char p[1024] = "";
    vob_ob_end_reads();
    EXPECT_EQ(0, vob_branch_get_latest_ver(v, main_of_in(v, elem), &ver));
    EXPECT_EQ(0, vob_ver_get_data_pname(v, ver, sizeof p, p));
    return read_file(p);
  }
  // Gives obj a further name in a's root directory.
  void second_name(const char* name, uint32_t obj) {
    uint32_t co = 0, nv = 0;
    ASSERT_EQ(0, vob_utl_checkout_pvt(vob, nullptr, nullptr, root, 0, 0, nullptr, VOB_CO_NDATA,
                                      nullptr, 0, &ev, nullptr, nullptr, 0, &co));
    ASSERT_EQ(0, vob_nsdir_catalog_obj(vob, co, name, obj, &ev));
    ASSERT_EQ(0, vob_utl_checkin(vob, nullptr, nullptr, root, main_of(root), nullptr, 1, 0, 0, 0, 1,
                                 0, &ev, &nv));
  }
  // The regular files in a folder of a's storage.
  int files_in(const char* dir) {
    int n = 0;
    const fs::path p = home / "var/a.vbs" / dir;
    if (fs::exists(p))
      for (auto& e : fs::directory_iterator(p)) n += e.is_regular_file();
    return n;
  }
  void expect_db_clean() {
    vob_ob_end_reads();
    for (const char* s : {"var/a.vbs", "var/b.vbs"}) {
      std::string st = (home / s).string();
      auto r = tv_testing::run(
          {tv_testing::bin_dir() + "/tvdb", "check", st + "/db/vob_db.dbd", st + "/db"});
      EXPECT_EQ(0, r.status) << s << r.out << r.err;
    }
  }
};

// Refused before any lock: the same repository, an operand naming the root,
// a target at feature level 1, and the parser's one pathname.
TEST_F(Relocate, RefusalsLeaveEverythingAsItWas) {
  // A component's root directory (its own root element) is not moved.
  uint32_t comp = mkelems(root, {"comp"}, "directory").at(0);
  ASSERT_EQ(0, vob_elem_set_crde(vob, comp, comp, &ev));
  load2();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"relocate", "-force", "src", "."}, "in the same VOB"},
      {{"relocate", "-force", "src"}, "Pathname required."},
      {{"relocate", "-force", ".", "../b"}, "Unable to select VOB root directory"},
      {{"relocate", "-force", "src", "../b/nothere"}, "nothere"},
      {{"relocate", "-force", "comp", "../b"},
       "Relocation of WKF component root directories is not allowed."},
  };
  for (const auto& c : cases) {
    auto r = tool(c.args);
    EXPECT_NE(0, r.status) << c.args.back();
    EXPECT_NE(std::string::npos, r.err.find(c.err)) << c.args.back() << "\n" << r.err;
  }
  int locked = 1;
  vob_ob_end_reads();
  ASSERT_EQ(0, vob_ob_is_locked(vob, src, &locked));
  EXPECT_EQ(0, locked);
  EXPECT_EQ(0u, in(vb, vob, src));
  expect_db_clean();
}

// The whole path: the subtree is copied under its OIDs with its versions
// and data, cataloged under the target, removed from the source; the
// directory it left is checked in; the log names every removal.
TEST_F(Relocate, MovesSubtreeWithHistory) {
  load2();
  std::string fo = oid_of(vob, f), go = oid_of(vob, g), so = oid_of(vob, src);
  const int conts = files_in("s/sdft");
  auto r = tool({"relocate", "-force", "-log", "rl.log", "src", "../b"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  // The originals' containers and cleartexts are gone when the command ends.
  EXPECT_EQ(conts - 2, files_in("s/sdft"));
  EXPECT_EQ(0, files_in("c/cdft"));
  EXPECT_NE(std::string::npos, r.out.find("Selected \"src/f.c\".")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Created \"src\"")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("removed \"src/sub/g.c\"")) << r.out;
  uint32_t bsrc = entry(vb, rootb, "src");
  ASSERT_NE(0u, bsrc);
  EXPECT_EQ(so, oid_of(vb, bsrc));
  uint32_t bf = entry(vb, bsrc, "f.c"), bsub = entry(vb, bsrc, "sub");
  ASSERT_NE(0u, bf);
  ASSERT_NE(0u, bsub);
  EXPECT_EQ(fo, oid_of(vb, bf));
  uint32_t bg = entry(vb, bsub, "g.c");
  ASSERT_NE(0u, bg);
  EXPECT_EQ(go, oid_of(vb, bg));
  EXPECT_EQ("one\ntwo\n", latest_text(vb, bf));
  EXPECT_EQ("gee\n", latest_text(vb, bg));
  uint32_t v1 = 0;
  EXPECT_EQ(0, vob_branch_get_ver(vb, main_of_in(vb, bf), 1, &v1));
  // Gone from a, whose root is checked in again without the name.
  EXPECT_EQ(0u, in(vob, vb, bsrc));
  EXPECT_EQ(0u, entry(vob, root, "src"));
  uint32_t co = 0;
  EXPECT_NE(0, vob_elem_get_ckout(vob, root, "cv", &co));
  EXPECT_NE(0, vob_elem_get_ckout(vb, rootb, "cv", &co));
  // The copy area shows the files at their new place.
  EXPECT_EQ("one\ntwo\n", read_file(fs::path(area) / "b/src/f.c"));
  EXPECT_FALSE(fs::exists(fs::path(area) / "a/src"));
  // No temporary names stay in the target.
  EXPECT_EQ(0u, entry(vb, rootb, so.c_str()));
  std::string log = read_file(fs::path(area) / "a/rl.log");
  EXPECT_NE(std::string::npos, log.find("will remove \"oid:" + go)) << log;
  EXPECT_NE(std::string::npos, log.find("Selected \"src\".")) << log;
  expect_db_clean();
}

// The copy area follows the move: the moved file is an element of the
// destination to the commands run in the view, before and after an update.
TEST_F(Relocate, MovedFileIsAnElementOfTheDestinationInTheView) {
  load2();
  auto r = tool({"relocate", "-force", "src/f.c", "../b"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  for (bool updated : {false, true}) {
    if (updated) {
      auto u = tool({"update", "-force"}, "");
      ASSERT_EQ(0, u.status) << u.out << u.err;
    }
    auto t = tool({"lsvtree", "f.c"}, "b");
    EXPECT_EQ(0, t.status) << updated << t.out << t.err;
    EXPECT_NE(std::string::npos, t.out.find("f.c@@/main/2")) << updated << t.out << t.err;
    auto d = tool({"describe", "-short", "f.c"}, "b");
    EXPECT_EQ("f.c@@/main/2\n", d.out) << updated << d.err;
  }
}

// A name of the moved file that stays behind in a directory of the view
// becomes a link there, which the next update loads in place of the file.
TEST_F(Relocate, LinkLeftBehindIsLoadedByUpdate) {
  second_name("f2.c", f);
  load2();
  auto r = tool({"relocate", "-force", "src/f.c", "../b"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  auto u = tool({"update", "-force"}, "");
  ASSERT_EQ(0, u.status) << u.out << u.err;
  const fs::path left = fs::path(area) / "a/f2.c";
  ASSERT_TRUE(fs::is_symlink(left)) << u.out;
  EXPECT_EQ("../b/f.c", fs::read_symlink(left).string());
  EXPECT_EQ("one\ntwo\n", read_file(left));
  auto d = tool({"describe", "-short", "f2.c"});
  EXPECT_EQ(0, d.status) << d.out << d.err;
}

// Two versions of the operand's directory name it: one link is made, named
// by both versions, and reported once.
TEST_F(Relocate, OneLinkForTheVersionsOfOneDirectory) {
  load2();
  auto r = tool({"relocate", "-force", "src/f.c", "../b"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const std::string line = "cataloged symbolic link \"";
  size_t at = r.out.find(line);
  ASSERT_NE(std::string::npos, at) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find(line, at + 1)) << r.out;
  std::set<uint32_t> links;
  vob_ob_end_reads();
  for (int n : {1, 2}) {
    uint32_t v = 0, obj = 0;
    ASSERT_EQ(0, vob_branch_get_ver(vob, main_of(src), n, &v));
    ASSERT_EQ(0, vob_nsdir_lookup_obj(vob, v, "f.c", &obj)) << n;
    links.insert(obj);
  }
  EXPECT_EQ(1u, links.size());
  expect_db_clean();
}

// Declining the question changes nothing and keeps the selection in the log.
TEST_F(Relocate, NoAnswerChangesNothing) {
  load2();
  auto r = tool({"relocate", "-log", "rl.log", "src", "../b"}, "a", {}, "no\n");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(0u, entry(vob, root, "src"));
  EXPECT_EQ(0u, in(vb, vob, src));
  EXPECT_NE(std::string::npos, read_file(fs::path(area) / "a/rl.log").find("Selected \"src/sub\""));
}

// A label type's name held by a branch type in the destination: the label
// type is copied as "<name>.1" with a warning, and the label follows.
TEST_F(Relocate, ClashingTypeNameIsNumbered) {
  uint32_t lb = 0, brb = 0, v = 0;
  ASSERT_EQ(0, vob_lbtype_create(vob, "REL1", 0, &ev, &lb));
  ASSERT_EQ(0, vob_branch_get_latest_ver(vob, main_of(f), &v));
  ASSERT_EQ(0, vob_ver_add_labels(vob, v, &lb, 1, 0, &ev));
  ASSERT_EQ(0, vob_brtype_create(vb, "REL1", 0, &evb, &brb));
  // An attribute on the element travels with it.
  uint32_t at = 0;
  vob_attr_value_t val{};
  ASSERT_EQ(0, vob_attype_create(vob, "Owner", 4, &ev, &at));
  ASSERT_EQ(0, vob_val_str_to_value(4, "\"kim\"", &val));
  ASSERT_EQ(0, vob_obj_add_attr(vob, f, at, &val, &ev));
  vob_attr_value_free(&val);
  load2();
  auto r = tool({"relocate", "-force", "src", "../b"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.err.find("\"REL1\" was renamed to \"REL1.1\"")) << r.err;
  uint32_t copy = 0;
  vob_ob_end_reads();
  ASSERT_EQ(0, vob_type_lookup(vb, 20, "REL1.1", &copy));
  uint32_t bf = entry(vb, entry(vb, rootb, "src"), "f.c"), bv = 0, got[4];
  ASSERT_EQ(0, vob_branch_get_latest_ver(vb, main_of_in(vb, bf), &bv));
  vob_cursor_h_t_struct* c = nullptr;
  int n = 0;
  ASSERT_EQ(0, vob_ver_next_labels(vb, bv, &c, 4, got, &n));
  if (c) vob_ob_cursor_close(vb, &c);
  ASSERT_EQ(1, n);
  EXPECT_EQ(copy, got[0]);
  uint32_t bat = 0;
  ASSERT_EQ(0, vob_type_lookup(vb, 15, "Owner", &bat));
  ASSERT_EQ(0, vob_obj_get_attr(vb, bf, bat, &val));
  EXPECT_EQ("kim", std::string(val.s, static_cast<size_t>(val.len)));
  vob_attr_value_free(&val);
  expect_db_clean();
}

// An element also named outside the selection (a second name in a's root)
// is a border object: not moved without -qall, moved when asked for; the
// name that stays behind becomes a relative link to the new place.
TEST_F(Relocate, BorderObjectsAndLinksLeftBehind) {
  second_name("g2.c", g);
  mkelems(sub, {"h.c"});  // a second version of sub naming g.c
  load2();
  // Without -qall g.c stays, and so does its directory's copy's name.
  auto r = tool({"relocate", "-force", "src/sub", "../b"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ(std::string::npos, r.out.find("Selected \"sub/g.c\"")) << r.out;
  EXPECT_NE(0u, in(vob, vob, g));
  EXPECT_EQ(0u, in(vb, vob, g));
  // The moved directory's copy names it by a relative link to its name
  // that stays in a.
  uint32_t link = entry(vb, entry(vb, rootb, "sub"), "g.c");
  ASSERT_NE(0u, link);
  char text[1024] = "";
  ASSERT_EQ(0, vob_slink_get_text(vb, link, sizeof text, text));
  EXPECT_EQ("../../a/g2.c", std::string(text)) << r.out;
  // One link for both versions' copies, reported once.
  uint32_t bsub = entry(vb, rootb, "sub"), v1 = 0, first = 0;
  ASSERT_EQ(0, vob_branch_get_ver(vb, main_of_in(vb, bsub), 1, &v1));
  ASSERT_EQ(0, vob_nsdir_lookup_obj(vb, v1, "g.c", &first));
  EXPECT_EQ(link, first);
  const std::string line = "/g.c\" -> \"../../a/g2.c\"";
  size_t at = r.out.find(line);
  ASSERT_NE(std::string::npos, at) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find(line, at + 1)) << r.out;
  expect_db_clean();
}

TEST_F(Relocate, QueryAllIncludesBorderObject) {
  second_name("g2.c", g);
  load2();
  std::string go = oid_of(vob, g);
  auto r = tool({"relocate", "-qall", "-force", "src/sub", "../b"}, "a", {}, "yes\n");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos, (r.out + r.err).find("located inside the selection tree"))
      << r.out << r.err;
  uint32_t bg = entry(vb, entry(vb, rootb, "sub"), "g.c");
  ASSERT_NE(0u, bg);
  EXPECT_EQ(go, oid_of(vb, bg));
  // a's root still names g2.c: now a relative link into b.
  uint32_t link = entry(vob, root, "g2.c");
  ASSERT_NE(0u, link);
  char text[1024] = "";
  ASSERT_EQ(0, vob_slink_get_text(vob, link, sizeof text, text));
  EXPECT_EQ("../b/sub/g.c", std::string(text));
  uint32_t hs = 0;
  vob_hlink_ref_t r1{}, r2{};
  vob_ob_end_reads();
  ASSERT_EQ(0, vob_type_lookup(vob, 16, "HyperSlink", &hs));
  EXPECT_EQ(0, vob_obj_find_hlink(vob, link, vb, bg, hs, &r1, &r2));
  std::string log = read_file(fs::path(area) / "a/relocate.log");
  EXPECT_NE(std::string::npos, log.find("Creating HyperSlinks")) << log;
  expect_db_clean();
}

// Hyperlinks with an end on a moved object: one between two moved objects
// joins the two copies; one to an object that stays keeps that end in a.
// The destination names the source by a "RelocationVOB" hyperlink.
TEST_F(Relocate, HyperlinksAcrossTheBorder) {
  uint32_t out = mkelems(root, {"out.c"}).at(0), type = 0, h1 = 0, h2 = 0;
  ASSERT_EQ(0, vob_hltype_create(vob, "Rel", 0, 0, 0, 0, 0, 0, 0, nullptr, &ev, &type));
  ASSERT_EQ(0, vob_hlink_create(vob, f, type, 0, 0, vob, g, type, 0, 0, 0, 0, nullptr, nullptr, &ev,
                                &h1));
  ASSERT_EQ(0, vob_hlink_create(vob, out, type, 0, 0, vob, f, type, 0, 0, 0, 0, nullptr, nullptr,
                                &ev, &h2));
  load2();
  auto r = tool({"relocate", "-force", "src", "../b"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  uint32_t bsrc = entry(vb, rootb, "src");
  uint32_t bf = entry(vb, bsrc, "f.c"), bg = entry(vb, entry(vb, bsrc, "sub"), "g.c"), bt = 0;
  ASSERT_NE(0u, bf);
  ASSERT_EQ(0, vob_type_lookup(vb, 16, "Rel", &bt));
  vob_hlink_ref_t r1{}, r2{};
  EXPECT_EQ(0, vob_obj_find_hlink(vb, bf, vb, bg, bt, &r1, &r2));
  vob_ob_end_reads();
  EXPECT_EQ(0, vob_obj_find_hlink(vob, out, vb, bf, type, &r1, &r2)) << r.out << r.err;
  // The originals went with their moved ends: nothing dangles in a.
  uint32_t hl[8];
  int n = 0;
  vob_cursor_h_t_struct* c = nullptr;
  ASSERT_EQ(0, vob_obj_next_hlinks(vob, out, 0, 1, &c, 8, hl, &n));
  if (c) vob_ob_cursor_close(vob, &c);
  ASSERT_EQ(1, n);
  vob_hlink_info_t info{};
  EXPECT_EQ(0, vob_hlink_hlinkh_get_info(vob, hl[0], nullptr, &info));
  uint32_t aobj = 0, bobj = 0, rt = 0;
  ASSERT_EQ(0, vob_ob_get_wk_obj(vob, VOB_WKOBJ_VOB, &aobj));
  ASSERT_EQ(0, vob_ob_get_wk_obj(vb, VOB_WKOBJ_VOB, &bobj));
  ASSERT_EQ(0, vob_type_lookup(vb, 16, "RelocationVOB", &rt));
  EXPECT_EQ(0, vob_obj_find_hlink(vb, bobj, vob, aobj, rt, &r1, &r2));
  expect_db_clean();
}

// rmelem of an element with hyperlinks to and from another repository's
// element: neither repository keeps a hyperlink or an arrow naming it, so
// the other end lists none and both databases check clean.
TEST_F(Relocate, RemovedElementTakesHyperlinksInOtherRepositories) {
  uint32_t out = mkelems(root, {"out.c"}).at(0), type = 0, tb = 0, h = 0;
  std::vector<uint32_t> xs;
  ASSERT_EQ(0, tv_testing::VobWriter(vb).mkelems(rootb, {"x.c"}, "text_file", &xs));
  uint32_t x = xs.at(0);
  ASSERT_EQ(0, vob_hltype_create(vob, "Rel", 0, 0, 0, 0, 0, 0, 0, nullptr, &ev, &type));
  ASSERT_EQ(0, vob_hltype_create(vb, "Rel", 0, 0, 0, 0, 0, 0, 0, nullptr, &evb, &tb));
  ASSERT_EQ(
      0, vob_hlink_create(vob, out, type, 0, 0, vb, x, tb, 0, 0, 0, 0, nullptr, nullptr, &ev, &h));
  ASSERT_EQ(
      0, vob_hlink_create(vb, x, tb, 0, 0, vob, out, type, 0, 0, 0, 0, nullptr, nullptr, &evb, &h));
  auto at_x = [&]() {
    int total = 0;
    for (int direction : {0, 1}) {
      uint32_t hl[8];
      int n = 0;
      vob_cursor_h_t_struct* c = nullptr;
      vob_ob_end_reads();
      EXPECT_EQ(0, vob_obj_next_hlinks(vb, x, 0, direction, &c, 8, hl, &n));
      if (c) vob_ob_cursor_close(vb, &c);
      total += n;
    }
    return total;
  };
  ASSERT_EQ(2, at_x());
  load2();
  auto r = tool({"rmelem", "-force", "out.c"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ(0, at_x());
  r = tool({"describe", "x.c"}, "b");
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ(std::string::npos, r.out.find("Hyperlinks:")) << r.out;
  r = tool({"checkvob", "-hlinks", "-hldisp", "-pname", "x.c"}, "b");
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ(std::string::npos, r.out.find("Unable to determine")) << r.out;
  expect_db_clean();
}

// A name in the target directory taken by another object that the view
// does not show yet: the operand is cataloged as "src.1" with a warning.
TEST_F(Relocate, TakenNameGetsNumber) {
  load2();
  uint32_t other = 0;
  ASSERT_EQ(0, tv_testing::VobWriter(vb).mkelems(rootb, {"src"}, "directory", nullptr));
  other = entry(vb, rootb, "src");
  auto r = tool({"relocate", "-force", "src", "../b"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos,
            r.err.find("Existing catalog blocks creation of \"src\", new name will be \"src.1\""))
      << r.err;
  EXPECT_EQ(other, entry(vb, rootb, "src"));
  uint32_t moved = entry(vb, rootb, "src.1");
  ASSERT_NE(0u, moved);
  EXPECT_NE(0u, entry(vb, moved, "f.c"));
  expect_db_clean();
}

// A checkout below the selection refuses the run before anything is
// locked; update mode does not look at checkouts.
TEST_F(Relocate, CheckoutsRefuseButNotInUpdateMode) {
  load2();
  ASSERT_NE(0u, checkout(f, "a/src/f.c"));
  auto r = tool({"relocate", "-force", "src", "../b"});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("\"src/f.c\" is checkedout to view")) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("Selected elements must not have any checkouts."));
  int locked = 1;
  vob_ob_end_reads();
  ASSERT_EQ(0, vob_ob_is_locked(vob, src, &locked));
  EXPECT_EQ(0, locked);
  EXPECT_EQ(0u, in(vb, vob, src));
  r = tool({"relocate", "-update", "-force", "src", "../b"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_NE(0u, in(vb, vob, f));
}

// Version numbers survive where versions were removed before the move.
TEST_F(Relocate, VersionNumbersKept) {
  newver(f, "one\ntwo\nthree\n");
  uint32_t v2 = 0;
  ASSERT_EQ(0, vob_branch_get_ver(vob, main_of(f), 2, &v2));
  ASSERT_EQ(0, vob_elem_delete_vers(vob, f, &v2, 1, &ev));
  load2();
  auto r = tool({"relocate", "-force", "src", "../b"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  uint32_t bf = entry(vb, entry(vb, rootb, "src"), "f.c"), v = 0;
  ASSERT_NE(0u, bf);
  EXPECT_NE(0, vob_branch_get_ver(vb, main_of_in(vb, bf), 2, &v));
  ASSERT_EQ(0, vob_branch_get_ver(vb, main_of_in(vb, bf), 3, &v));
  EXPECT_EQ("one\ntwo\nthree\n", latest_text(vb, bf));
  expect_db_clean();
}

// An element type is copied after its supertype, which the copy names.
TEST_F(Relocate, SupertypeCopiedFirst) {
  uint32_t base = 0, derived = 0;
  ASSERT_EQ(0, vob_eltype_create(vob, "base_t", 0, "text_file_delta", &ev, &base));
  ASSERT_EQ(0, vob_eltype_create(vob, "derived_t", base, nullptr, &ev, &derived));
  mkelems(src, {"d.c"}, "derived_t");
  load2();
  auto r = tool({"relocate", "-force", "src", "../b"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  uint32_t bbase = 0, bderived = 0, sup[2];
  vob_ob_end_reads();
  ASSERT_EQ(0, vob_type_lookup(vb, 13, "base_t", &bbase));
  ASSERT_EQ(0, vob_type_lookup(vb, 13, "derived_t", &bderived));
  vob_cursor_h_t_struct* c = nullptr;
  int n = 0;
  ASSERT_EQ(0, vob_type_next_supertypes(vb, bderived, &c, 2, sup, &n));
  if (c) vob_ob_cursor_close(vb, &c);
  ASSERT_EQ(1, n);
  EXPECT_EQ(bbase, sup[0]);
  expect_db_clean();
}

// A symbolic link in the tree moves under its OID with its text as it was
// (relative texts stay relative, nothing follows them).
TEST_F(Relocate, SymbolicLinkMovesWithItsText) {
  uint32_t co = 0, nv = 0, link = 0;
  ASSERT_EQ(0, vob_utl_checkout_pvt(vob, nullptr, nullptr, src, 0, 0, nullptr, VOB_CO_NDATA,
                                    nullptr, 0, &ev, nullptr, nullptr, 0, &co));
  ASSERT_EQ(0, vob_slink_create_cat_update(vob, co, "lnk", "sub/../f.c", &ev, &link));
  ASSERT_EQ(0, vob_utl_checkin(vob, nullptr, nullptr, src, main_of(src), nullptr, 1, 0, 0, 0, 1, 0,
                               &ev, &nv));
  std::string lo = oid_of(vob, link);
  load2();
  auto r = tool({"relocate", "-force", "src", "../b"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  uint32_t bl = entry(vb, entry(vb, rootb, "src"), "lnk");
  ASSERT_NE(0u, bl);
  EXPECT_EQ(lo, oid_of(vb, bl));
  char text[1024] = "";
  ASSERT_EQ(0, vob_slink_get_text(vb, bl, sizeof text, text));
  EXPECT_EQ("sub/../f.c", std::string(text));
  EXPECT_EQ(0u, in(vob, vb, bl));
  expect_db_clean();
}

// Update mode copies again and removes nothing.
TEST_F(Relocate, UpdateModeCopiesWithoutRemoving) {
  load2();
  const int cleartexts = files_in("c/cdft");
  ASSERT_LT(0, cleartexts);
  auto r = tool({"relocate", "-update", "-force", "src", "../b"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  // The sources stay, and so does their cache.
  EXPECT_EQ(cleartexts, files_in("c/cdft"));
  EXPECT_EQ(std::string::npos, r.out.find("Locked")) << r.out;
  EXPECT_NE(0u, entry(vob, root, "src"));
  uint32_t bsrc = entry(vb, rootb, "src");
  ASSERT_NE(0u, bsrc);
  EXPECT_EQ("one\ntwo\n", latest_text(vb, entry(vb, bsrc, "f.c")));
  // A second update finds every copy.
  r = tool({"relocate", "-update", "-force", "src", "../b"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("Updated \"src/f.c\"")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("Created \"")) << r.out;
  expect_db_clean();
}

// An update over a copy checked out in the view undoes that checkout
// first (the view's file kept as ".keep") and brings the new version over.
TEST_F(Relocate, UpdateUndoesTheCopysCheckout) {
  load2();
  auto r = tool({"relocate", "-update", "-force", "src", "../b"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  auto u = tool({"update", "-force"}, "");
  ASSERT_EQ(0, u.status) << u.out << u.err;
  r = tool({"checkout", "-nc", "f.c"}, "b/src");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  write_file(fs::path(area) / "b/src/f.c", "edited in b\n");
  newver(f, "one\ntwo\nthree\n");
  r = tool({"relocate", "-update", "-force", "src", "../b"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  uint32_t bf = entry(vb, entry(vb, rootb, "src"), "f.c"), co = 0;
  ASSERT_NE(0u, bf);
  vob_ob_end_reads();
  EXPECT_NE(0, vob_elem_get_ckout(vb, bf, "cv", &co));
  EXPECT_EQ("one\ntwo\nthree\n", latest_text(vb, bf));
  EXPECT_EQ("edited in b\n", read_file(fs::path(area) / "b/src/f.c.keep"));
  expect_db_clean();
}

// A removal that fails inside a batch of removals: the batch is done again
// up to it, it fails on its own, and the pass goes on; the lines are those
// of one removal at a time, its reason said once.
TEST_F(Relocate, FailedRemovalInTheMiddleOfABatch) {
  uint32_t special = 0;
  ASSERT_EQ(0, vob_eltype_create(vob, "special", 0, nullptr, &ev, &special));
  uint32_t h = mkelems(src, {"h.c"}, "special").at(0);
  newver(h, "aitch\n");
  uint32_t e = mkelems(src, {"e.c"}).at(0);
  ASSERT_EQ(0, vob_obj_lock(vob, special, 0, nullptr, 0, &ev));
  load2();
  auto r = tool({"relocate", "-force", "src", "../b"});
  std::string all = r.out + r.err;
  size_t at = r.out.find("Removing original objects");
  ASSERT_NE(std::string::npos, at) << all;
  std::vector<std::string> lines;
  for (size_t nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1) {
    std::string l = r.out.substr(at, nl - at);
    if (l.find("removed") != std::string::npos || l.find("failed to remove") == 0)
      lines.push_back(l);
  }
  EXPECT_EQ((std::vector<std::string>{"    removed \"src/sub/g.c\"", "    removed \"src/e.c\"",
                                      "failed to remove \"src/h.c\"", "    removed \"src/sub\"",
                                      "    removed \"src/f.c\"", "    removed \"src\""}),
            lines)
      << all;
  const std::string why = "Lock on element type \"special\" prevents the operation.";
  size_t first = all.find(why);
  ASSERT_NE(std::string::npos, first) << all;
  EXPECT_EQ(std::string::npos, all.find(why, first + 1)) << all;
  vob_ob_end_reads();
  int exists = 0;
  EXPECT_EQ(0, vob_obj_exists(vob, h, &exists));
  EXPECT_EQ(1, exists);
  for (uint32_t gone : {e, f, g, sub}) {
    EXPECT_EQ(0, vob_obj_exists(vob, gone, &exists));
    EXPECT_EQ(0, exists) << gone;
  }
  expect_db_clean();
}

#ifdef TOLVANE_FAULT_POINTS
// Killed at a point of the run: the same user's rerun completes it, each
// copy reported once.  Locks, unlocks and removals go in batches of one
// change each: a kill inside one leaves none of its batch done.
struct KillCase {
  const char* point;
  bool locked;    // f.c is locked after the kill
  bool reused;    // the rerun reuses the first run's locks
  bool src_made;  // the first run copied src
  bool f_made;    // and f.c
};

void PrintTo(const KillCase& c, std::ostream* os) {
  *os << c.point;
}

class RelocateKilled : public Relocate, public ::testing::WithParamInterface<KillCase> {};

TEST_P(RelocateKilled, KilledRunIsTakenUpAgain) {
  const KillCase& c = GetParam();
  const std::string ftext = latest_text(vob, f);
  load2();
  auto r = tool({"relocate", "-force", "src", "../b"}, "a",
                {std::string("TVANE_FAULT_POINT=") + c.point});
  ASSERT_EQ(128 + 9, r.status) << r.out << r.err;
  int locked = 0;
  vob_ob_end_reads();
  ASSERT_EQ(0, vob_ob_is_locked(vob, f, &locked));
  EXPECT_EQ(c.locked, locked != 0);
  EXPECT_EQ(c.f_made, in(vb, vob, f) != 0u);
  EXPECT_NE(0u, entry(vob, entry(vob, src, "sub"), "g.c"));  // no removal was written
  // Once copied, the sources' cached cleartexts are gone (where f.c was
  // copied, every file was); a read of the source makes one again.
  EXPECT_EQ(c.f_made, files_in("c/cdft") == 0);
  EXPECT_EQ(ftext, latest_text(vob, f));
  expect_db_clean();
  r = tool({"relocate", "-force", "src", "../b"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find(c.reused ? "Reusing lock on \"src\"" : "Locked \"src\""))
      << r.out;
  EXPECT_NE(std::string::npos, r.out.find(c.src_made ? "Updated \"src\"" : "Created \"src\""))
      << r.out;
  // Each copy reported once, and each removal.
  for (const char* line : {"Created \"src/f.c\"", "Updated \"src/f.c\"", "removed \"src/f.c\""}) {
    size_t at = r.out.find(line);
    bool want = strncmp(line, "Created", 7) == 0   ? !c.f_made
                : strncmp(line, "Updated", 7) == 0 ? c.f_made
                                                   : true;
    ASSERT_EQ(want, at != std::string::npos) << line << "\n" << r.out;
    if (want) {
      EXPECT_EQ(std::string::npos, r.out.find(line, at + 1)) << line;
    }
  }
  uint32_t bsrc = entry(vb, rootb, "src");
  ASSERT_NE(0u, bsrc);
  EXPECT_EQ("gee\n", latest_text(vb, entry(vb, entry(vb, bsrc, "sub"), "g.c")));
  EXPECT_EQ(ftext, latest_text(vb, entry(vb, bsrc, "f.c")));
  EXPECT_EQ(0u, entry(vob, root, "src"));
  expect_db_clean();
}

INSTANTIATE_TEST_SUITE_P(Points, RelocateKilled,
                         ::testing::Values(KillCase{"vob.obj.lock#2", false, false, false, false},
                                           KillCase{"vob.dup.elem", true, true, true, false},
                                           KillCase{"vob.dup.version#2", true, true, true, false},
                                           KillCase{"vob.obj.unlock#2", true, true, true, true},
                                           KillCase{"vob.rmelem.deleted#2", false, false, true,
                                                    true}),
                         [](const ::testing::TestParamInfo<KillCase>& i) {
                           std::string n = i.param.point;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST_F(Relocate, LockForOtherReasonsStopsTheRun) {
  ASSERT_EQ(0, vob_obj_lock(vob, f, 0, nullptr, 0, &ev));
  load2();
  auto r = tool({"relocate", "-force", "src", "../b"});
  EXPECT_EQ(2, r.status) << r.out;
  EXPECT_NE(std::string::npos,
            r.err.find("Unable to lock \"src/f.c\" because it is locked for other reasons."))
      << r.err;
  EXPECT_NE(0u, entry(vob, root, "src"));
  expect_db_clean();
}

// A run killed with its locks held is taken up only by the user who
// started it: another user's rerun stops on the first lock and changes
// nothing; the first user's own rerun then completes.
TEST_F(Relocate, AnotherUsersRerunStopsOnTheLock) {
  if (!tv_testing::OtherUser::available())
    GTEST_SKIP() << "acting as a second Unix user needs root and setpriv";
  load2();
  auto r =
      tool({"relocate", "-force", "src", "../b"}, "a", {"TVANE_FAULT_POINT=vob.dup.version#2"});
  ASSERT_EQ(128 + 9, r.status) << r.out << r.err;
  vob_ob_end_reads();
  int locked = 0;
  ASSERT_EQ(0, vob_ob_is_locked(vob, f, &locked));
  ASSERT_NE(0, locked);
  ASSERT_NE(0u, in(vb, vob, src));
  ASSERT_EQ(0u, in(vb, vob, f));

  // The other user reads and locks through the same files.
  {
    tv_testing::OtherUser other({home.path(), work.path()});
    ASSERT_TRUE(other.started());
    vob_ob_end_reads();
    r = other.run({tv_testing::bin_dir() + "/tolvtool", "relocate", "-force", "src", "../b"}, "",
                  area + "/a");
  }
  EXPECT_EQ(2, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos,
            r.err.find("Unable to lock \"src\" because it is locked for other reasons."))
      << r.err << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("Reusing lock")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("Created")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("removed")) << r.out;
  // Nothing changed: the locks stand, no further copy, nothing removed.
  vob_ob_end_reads();
  ASSERT_EQ(0, vob_ob_is_locked(vob, f, &locked));
  EXPECT_NE(0, locked);
  EXPECT_EQ(0u, in(vb, vob, f));
  EXPECT_NE(0u, entry(vob, root, "src"));
  expect_db_clean();

  r = tool({"relocate", "-force", "src", "../b"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("Reusing lock on \"src\"")) << r.out;
  EXPECT_NE(0u, entry(vb, entry(vb, rootb, "src"), "f.c"));
  EXPECT_EQ(0u, entry(vob, root, "src"));
  expect_db_clean();
}
#endif

}  // namespace

// The support layer over a real snapshot view: a repository with a small
// tree, a view made and loaded through the view library, and the services
// that name files in its copy area (resolution, hijacks, ls operands, the
// view of a pathname, the copy area's root and update log).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/cmd_utl.h"
#include "ks/imsg.h"
#include "testing/snapshot_view.h"
#include "testing/support.h"
#include "view/view.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

namespace fs = std::filesystem;

namespace {

using tv_testing::read_file;
using tv_testing::write_file;

// Every message printed while it lives, as "<kind>:<text>".
struct Capture {
  std::string text;
  static void sink(int kind, const char* t, void* ctx) {
    static_cast<Capture*>(ctx)->text += std::to_string(kind) + ":" + t;
  }
  Capture() { imsg_set_sink(&Capture::sink, this); }
  ~Capture() { imsg_set_sink(nullptr, nullptr); }
};

// What cmd_resolve_ws_obj answers for a name, and what it said meanwhile.
struct Resolved {
  int st = -1, hijacked = -1, lookup = -1;
  vob_vob_h_t_struct* h = nullptr;
  uint32_t dbid = 0, elem = 0;
  vob_mtype_t kind = 0;
  std::string pname, said;
};
Resolved resolve(const std::string& name) {
  Resolved r;
  char pname[1024] = "";
  {
    Capture cap;
    r.st = cmd_resolve_ws_obj(name.c_str(), &r.hijacked, &r.lookup, &r.h, &r.dbid, &r.elem, &r.kind,
                              sizeof pname, pname);
    r.said = cap.text;
  }
  r.pname = pname;
  return r;
}

// The working directory for one scope.
struct InDir {
  fs::path old = fs::current_path();
  explicit InDir(const fs::path& p) { fs::current_path(p); }
  ~InDir() { fs::current_path(old); }
};

// /vobs/a holding src/x.c (two versions) and src/y.c, loaded into the copy
// area of the snapshot view "cv" (tag cv, no global path).
class CmdView : public ::testing::Test {
 protected:
  tv_testing::TempHome home;
  tv_testing::PrivateLockManager lockmgr;
  tv_testing::TempDir work{"cmdview"};
  vob_vob_h_t_struct* vob = nullptr;
  vob_event_info_t ev{};
  uint32_t src = 0, x = 0, y = 0;
  std::string area, stg;
  tbs_uuid_t uuid{};

  void SetUp() override {
    ASSERT_TRUE(lockmgr.started());
    home.install_templates();
    home.install_type_managers();
    std::string storage = (home / "var/a.vbs").string();
    ASSERT_EQ(0, vob_ob_create_fl_schema(storage.c_str(), "/vobs/a", "", 0, 0, &vob));
    vob_event_info_get_curr(vob, nullptr, &ev);
    uint32_t root = 0;
    ASSERT_EQ(0, vob_ob_get_root_nsdir_elem(vob, &root));
    src = mkelems(root, {"src"}, "directory")[0];
    auto files = mkelems(src, {"x.c", "y.c"}, "text_file");
    x = files[0];
    y = files[1];
    newver(x, "x version 1\n");
    newver(x, "x version 2\n");
    newver(y, "y version 1\n");

    area = (work / "ws").string();
    stg = (work / "cv.vws").string();
    ASSERT_EQ(0, tv_testing::make_snapshot_view(stg, "cv", area, work / "cs",
                                                "element * /main/LATEST\nload /a\n", &uuid))
        << view_last_error();
    ASSERT_EQ("x version 2\n", read_file(area + "/a/src/x.c"));
  }
  void TearDown() override { vob_ob_close_all(); }

  uint32_t main_of(uint32_t elem) {
    uint32_t b = 0;
    EXPECT_EQ(0, vob_elem_get_main_branch(vob, elem, &b));
    return b;
  }
  std::vector<uint32_t> mkelems(uint32_t dir, const std::vector<std::string>& names,
                                const char* eltype) {
    uint32_t type = 0, co = 0, nv = 0;
    EXPECT_EQ(0, vob_resolve_type(vob, 13, eltype, 0, 0, &type));
    EXPECT_EQ(0, vob_utl_checkout_pvt(vob, nullptr, nullptr, dir, 0, 0, nullptr, VOB_CO_NDATA,
                                      nullptr, 0, &ev, nullptr, nullptr, 0, &co));
    std::vector<uint32_t> out;
    for (const auto& n : names) {
      uint32_t elem = 0;
      EXPECT_EQ(0, vob_elem_create_cat_pname_update(vob, co, n.c_str(), type, &ev, &elem, nullptr));
      out.push_back(elem);
    }
    EXPECT_EQ(0, vob_utl_checkin(vob, nullptr, nullptr, dir, main_of(dir), nullptr, 1, 0, 0, 0, 1,
                                 0, &ev, &nv));
    return out;
  }
  void newver(uint32_t elem, const std::string& text) {
    fs::path f = work / ("e" + std::to_string(elem));
    uint32_t c = 0, v = 0;
    ASSERT_EQ(0, vob_utl_checkout_pvt(vob, f.c_str(), f.c_str(), elem, main_of(elem), 0, nullptr, 0,
                                      nullptr, 0, &ev, nullptr, nullptr, 0, &c));
    write_file(f, text);
    ASSERT_EQ(0, vob_utl_checkin(vob, f.c_str(), nullptr, elem, main_of(elem), nullptr, 1, 0, 0, 0,
                                 1, 0, &ev, &v));
  }
  uint32_t latest(uint32_t elem) {
    uint32_t v = 0;
    EXPECT_EQ(0, vob_branch_get_latest_ver(vob, main_of(elem), &v));
    return v;
  }
};

// Copy-area names through cmd_resolve_ws_obj: loaded files and directories
// are the versions the view loads, an edited copy is hijacked (and the view
// says so) until the view checks the element out, and view-private names
// are no repository objects.
TEST_F(CmdView, CopyAreaObjectsAndHijacks) {
  const std::string xc = area + "/a/src/x.c", yc = area + "/a/src/y.c";
  write_file(area + "/a/src/notes.txt", "mine\n");
  write_file(area + "/top.txt", "mine\n");
  write_file(yc, "edited without a checkout\n");
  struct Case {
    std::string name;
    int st;
    vob_mtype_t kind;
    uint32_t elem, dbid;
    int hijacked, lookup;
  } cases[] = {
      {xc, 0, 8, x, latest(x), 0, 0},           {area + "/a/src", 0, 3, src, latest(src), 0, 0},
      {yc, 0, 8, y, latest(y), 1, 1},           {area + "/a/src/notes.txt", 1003, 19, 0, 0, 0, 0},
      {area + "/top.txt", 1003, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Resolved r = resolve(c.name);
    EXPECT_EQ(c.st, r.st);
    EXPECT_EQ(c.kind, r.kind);
    EXPECT_EQ("", r.said);
    if (c.st != 0) continue;
    EXPECT_EQ(vob, r.h);
    EXPECT_EQ(c.elem, r.elem);
    EXPECT_EQ(c.dbid, r.dbid);
    EXPECT_EQ(c.hijacked, r.hijacked);
    EXPECT_EQ(c.lookup, r.lookup);
    EXPECT_EQ(c.name, r.pname);
  }
  int hijacked = -1, lookup = -1;
  vob_vob_h_t_struct* h = nullptr;
  uint32_t dbid = 0, elem = 0;
  vob_mtype_t kind = 0;
  char small[8];
  EXPECT_EQ(1084, cmd_resolve_ws_obj(xc.c_str(), &hijacked, &lookup, &h, &dbid, &elem, &kind,
                                     sizeof small, small));

  // Checked out in the view, the edited copy is the checkout, no hijack.
  uint32_t co = 0;
  ASSERT_EQ(0, vob_utl_checkout_pvt(vob, yc.c_str(), yc.c_str(), y, main_of(y), 0, "cv",
                                    VOB_CO_NDATA, nullptr, 0, &ev, nullptr, nullptr, 0, &co));
  write_file(yc, "edited in the checkout\n");
  char pname[1024] = "";
  ASSERT_EQ(0, cmd_resolve_ws_obj(yc.c_str(), &hijacked, &lookup, &h, &dbid, &elem, &kind,
                                  sizeof pname, pname));
  EXPECT_EQ(y, elem);
  EXPECT_EQ(0, hijacked);
  EXPECT_EQ(0, lookup);
}

// A loaded file named otherwise than by its own absolute name (relative,
// unfolded, through a link to its folder) resolves as the view's look-up
// finds it, hijacked or not.
TEST_F(CmdView, LoadedNamesSpelledOtherwiseResolveAsTheLookUpFindsThem) {
  const std::string xc = area + "/a/src/x.c", yc = area + "/a/src/y.c";
  write_file(yc, "edited without a checkout\n");
  ASSERT_EQ(0, symlink("a/src", (area + "/lnk").c_str()));
  struct Case {
    std::string name;
    uint32_t elem;
    int hijacked;
  } cases[] = {
      {area + "/a/src/../src/x.c", x, 0},
      {area + "/a//src/x.c", x, 0},
      {area + "/lnk/x.c", x, 0},
      {area + "/lnk/y.c", y, 1},
      {"src/x.c", x, 0},
      {"src/y.c", y, 1},
  };
  InDir in(area + "/a");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Resolved r = resolve(c.name);
    EXPECT_EQ(0, r.st);
    EXPECT_EQ("", r.said);
    EXPECT_EQ(c.elem, r.elem);
    EXPECT_EQ(c.hijacked, r.hijacked);
  }
}

// A view-private name under a loaded directory is inside the repository
// the directory comes from (kind 19), by absolute or relative name; at the
// copy area's root it lies in no repository.
TEST_F(CmdView, ViewPrivateNamesLieInTheirDirectorysRepository) {
  write_file(area + "/a/src/notes.txt", "mine\n");
  write_file(area + "/top.txt", "mine\n");
  vob_vob_h_t_struct* h = nullptr;
  uint32_t dbid = 1, elem = 1;
  vob_mtype_t kind = 0;
  char tag[256] = "";
  ASSERT_EQ(0, cmd_resolve_general((area + "/a/src/notes.txt").c_str(), 0, CMD_RESOLVE_PNAMES, 0,
                                   &h, &dbid, &elem, &kind, 0, nullptr, sizeof tag, tag));
  EXPECT_EQ(CMD_MT_VIEW_PVT, kind);
  EXPECT_EQ(vob, h);
  EXPECT_EQ(0u, dbid);
  EXPECT_STREQ("cv", tag);
  {
    InDir in(area + "/a/src");
    kind = 0;
    ASSERT_EQ(0, cmd_resolve_general("notes.txt", 0, CMD_RESOLVE_PNAMES, 0, &h, &dbid, &elem, &kind,
                                     0, nullptr, sizeof tag, tag));
    EXPECT_EQ(CMD_MT_VIEW_PVT, kind);
  }
  kind = 5;
  ASSERT_EQ(0, cmd_resolve_general((area + "/top.txt").c_str(), 0, CMD_RESOLVE_PNAMES, 0, &h, &dbid,
                                   &elem, &kind, 0, nullptr, sizeof tag, tag));
  EXPECT_EQ(0, kind);
  Capture cap;
  EXPECT_EQ(1002, cmd_resolve_general((area + "/a/src/gone.c").c_str(), 0,
                                      CMD_RESOLVE_PNAMES | CMD_RESOLVE_QUIET, 0, &h, &dbid, &elem,
                                      &kind, 0, nullptr, sizeof tag, tag));
  EXPECT_EQ("", cap.text);
}

// ls operands in a copy area: directory and leaf, the view's handle opened
// once and kept while the operands stay in that view.
TEST_F(CmdView, LsOperandsOpenTheViewOnce) {
  write_file(area + "/a/src/notes.txt", "mine\n");
  view_handle_t* view = nullptr;
  vob_vob_h_t_struct* h = nullptr;
  uint32_t dbid = 0, elem = 0;
  vob_mtype_t kind = 0;
  int ext = -1;
  char dir[1024], leaf[256];
  const std::string xc = area + "/a/src/x.c";
  ASSERT_EQ(0,
            cmd_resolve_pname_for_ls(xc.c_str(), nullptr, nullptr, 1, nullptr, 0, &view, &h, &dbid,
                                     &elem, &kind, &ext, sizeof dir, dir, sizeof leaf, leaf));
  ASSERT_NE(nullptr, view);
  EXPECT_EQ(area + "/a/src", dir);
  EXPECT_STREQ("x.c", leaf);
  EXPECT_EQ(x, elem);
  EXPECT_EQ(0, ext);
  tbs_uuid_t got{};
  ASSERT_EQ(0, view_get_uuid(view, &got));
  EXPECT_TRUE(tbs_uuid_eq(&uuid, &got));

  // Another directory of the same view: the handle is kept.
  view_handle_t* first = view;
  const std::string top = area + "/a";
  ASSERT_EQ(0, cmd_resolve_pname_for_ls(top.c_str(), nullptr, nullptr, 1, dir, 0, &view, &h, &dbid,
                                        &elem, &kind, &ext, sizeof dir, dir, sizeof leaf, leaf));
  EXPECT_EQ(first, view);
  // The repository's root directory lists itself.
  EXPECT_EQ(top, dir);
  EXPECT_STREQ(".", leaf);

  ASSERT_EQ(0, cmd_resolve_pname_for_ls((area + "/a/src/notes.txt").c_str(), nullptr, nullptr, 1,
                                        dir, 0, &view, &h, &dbid, &elem, &kind, &ext, sizeof dir,
                                        dir, sizeof leaf, leaf));
  EXPECT_EQ(CMD_MT_VIEW_PVT, kind);
  EXPECT_STREQ("notes.txt", leaf);
  EXPECT_EQ(first, view);
  view_free_handle(view);
}

// The view of a pathname in a copy area with every part, and the copy
// area's root, snapshot handle and update log from inside it.
TEST_F(CmdView, ViewOfAPathnameAndTheCopyAreaRoot) {
  char tag[256], host[256], hpath[1024], gpath[1024];
  tbs_uuid_t got{};
  ASSERT_EQ(0, cmd_utl_get_view_info((area + "/a/src/x.c").c_str(), 0, sizeof tag, tag, sizeof host,
                                     host, sizeof hpath, hpath, sizeof gpath, gpath, &got));
  EXPECT_STREQ("cv", tag);
  EXPECT_EQ(fs::canonical(stg), fs::canonical(hpath));
  EXPECT_STREQ(VIEW_NO_GPATH, gpath);
  EXPECT_NE("", std::string(host));
  EXPECT_TRUE(tbs_uuid_eq(&uuid, &got));
  {
    Capture cap;
    EXPECT_EQ(1002, cmd_utl_get_view_info(work.str().c_str(), 0, sizeof tag, tag, sizeof host, host,
                                          0, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ("", cap.text);
  }

  InDir in(area + "/a/src");
  char root[1024];
  ASSERT_EQ(0, cmd_utl_get_current_view_root(root));
  EXPECT_EQ(area, root);
  view_handle_t* view = nullptr;
  ASSERT_EQ(0, cmd_utl_view_tag_to_handle("cv", 0, nullptr, 0, nullptr, &view));
  int snapshot = -1;
  ws_handle_t* ws = nullptr;
  ASSERT_EQ(0, cmd_utl_get_ws_info(view, &snapshot, &ws));
  EXPECT_EQ(1, snapshot);
  char log[1024];
  ASSERT_EQ(0, cmd_utl_update_make_log_pname(ws, 1, sizeof log, log));
  EXPECT_EQ(0u, std::string(log).find(area + "/preview.")) << log;
  ws_free_handle(ws);
  view_free_handle(view);
  vob_vob_h_t_struct* h = nullptr;
  ASSERT_EQ(0, cmd_utl_get_vobroot_dir((area + "/a/src/x.c").c_str(), root, &h));
  EXPECT_EQ(area + "/a", root);
  EXPECT_EQ(vob, h);
}

}  // namespace

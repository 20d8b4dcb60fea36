// Loads and updates of snapshot views against real repositories (libvob,
// the type managers of the build in a private product home): config specs
// to loaded versions, updates, hijacks, preview, the hijack test, a load
// killed with SIGKILL, and two loaders of one view.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ks/fileutl.h"
#include "testing/support.h"
#include "view/cspec.h"
#include "view/view.h"
#include "view/view_load.h"
#include "view/view_stg.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"
#include "vob/vob_wkf_bl.h"

// The handle record the library's files share (its storage fields).
#include "../src/view_int.h"
#include "../src/view_load_int.h"

namespace fs = std::filesystem;

namespace {

constexpr vob_mtype_t kElemType = 13, kLabelType = 20;

using tv_testing::read_file;
using tv_testing::write_file;

class ViewLoad : public ::testing::Test {
 protected:
  tv_testing::TempHome home;
  tv_testing::PrivateLockManager lockmgr;
  tv_testing::TempDir work{"vload"};
  vob_vob_h_t_struct* vob = nullptr;
  vob_event_info_t ev{};
  uint32_t src = 0, doc = 0, x = 0, y = 0, r = 0;
  int views = 0;

  void SetUp() override {
    ASSERT_TRUE(lockmgr.started());
    home.install_templates();
    home.install_type_managers();
    std::string storage = (home / "var/a.vbs").string();
    ASSERT_EQ(0, vob_ob_create_fl_schema(storage.c_str(), "/vobs/a", "", 0, 0, &vob))
        << read_file(home / "log/vob_log");
    vob_event_info_get_curr(vob, nullptr, &ev);
    fs::create_directories(work / "scratch");
  }
  void TearDown() override { vob_ob_close_all(); }

  uint32_t main_of(uint32_t elem) {
    uint32_t b = 0;
    EXPECT_EQ(0, vob_elem_get_main_branch(vob, elem, &b));
    return b;
  }
  uint32_t root() {
    uint32_t r0 = 0;
    EXPECT_EQ(0, vob_ob_get_root_nsdir_elem(vob, &r0));
    return r0;
  }
  // New elements in a directory, one checkout of the directory for all.
  std::vector<uint32_t> mkelems(uint32_t dir, const std::vector<std::string>& names,
                                const char* eltype) {
    uint32_t type = 0, co = 0, nv = 0;
    EXPECT_EQ(0, vob_resolve_type(vob, kElemType, eltype, 0, 0, &type));
    EXPECT_EQ(0, vob_utl_checkout_pvt(vob, nullptr, nullptr, dir, 0, 0, nullptr, VOB_CO_NDATA,
                                      nullptr, 0, &ev, nullptr, nullptr, 0, &co));
    std::vector<uint32_t> out;
    for (const auto& n : names) {
      uint32_t elem = 0;
      EXPECT_EQ(0, vob_elem_create_cat_pname_update(vob, co, n.c_str(), type, &ev, &elem, nullptr))
          << read_file(home / "log/vob_log");
      out.push_back(elem);
    }
    EXPECT_EQ(0, vob_utl_checkin(vob, nullptr, nullptr, dir, main_of(dir), nullptr, 1, 0, 0, 0, 1,
                                 0, &ev, &nv));
    return out;
  }
  // A new version of a file element on a branch (main by default).
  void newver(uint32_t elem, const std::string& text, uint32_t bra = 0) {
    if (!bra) bra = main_of(elem);
    fs::path f = work / "scratch" / ("e" + std::to_string(elem));
    uint32_t c = 0, v = 0;
    ASSERT_EQ(0, vob_utl_checkout_pvt(vob, f.c_str(), f.c_str(), elem, bra, 0, nullptr, 0, nullptr,
                                      0, &ev, nullptr, nullptr, 0, &c));
    write_file(f, text);
    ASSERT_EQ(
        0, vob_utl_checkin(vob, f.c_str(), nullptr, elem, bra, nullptr, 1, 0, 0, 0, 1, 0, &ev, &v))
        << read_file(home / "log/vob_log");
  }
  uint32_t ver(uint32_t elem, const char* id) {
    uint32_t v = 0;
    EXPECT_EQ(0, vob_resolve_ver_idstr(vob, elem, id, &v)) << id;
    return v;
  }
  void label(uint32_t elem, const char* id, const char* lb) {
    uint32_t t = 0;
    if (vob_type_lookup(vob, kLabelType, lb, &t) != 0) {
      ASSERT_EQ(0, vob_lbtype_create(vob, lb, 1, &ev, &t));
    }
    uint32_t v = ver(elem, id);
    ASSERT_EQ(0, vob_ver_add_labels(vob, v, &t, 1, 0, &ev));
  }

  // /vobs/a: src/x.c (/main/1..3, /main/dev/1, REL on /main/2), src/y.c
  // (/main/1), doc/r.txt (/main/1..2).
  void build_tree() {
    auto dirs = mkelems(root(), {"src", "doc"}, "directory");
    src = dirs[0];
    doc = dirs[1];
    auto files = mkelems(src, {"x.c", "y.c"}, "text_file");
    x = files[0];
    y = files[1];
    r = mkelems(doc, {"r.txt"}, "text_file")[0];
    for (int i = 1; i <= 3; i++) newver(x, "x version " + std::to_string(i) + "\n");
    newver(y, "y version 1\n");
    newver(r, "r version 1\n");
    newver(r, "r version 2\n");
    label(x, "/main/2", "REL");
    uint32_t dev = 0, bra = 0;
    ASSERT_EQ(0, vob_brtype_create(vob, "dev", 0, &ev, &dev));
    ASSERT_EQ(0, vob_elem_create_branch(vob, ver(x, "/main/1"), dev, &ev, &bra));
    newver(x, "x dev 1\n", bra);
  }

  // A view: storage with its identity, a copy area with its root marker.
  struct View {
    std::string stg, root;
    ws_handle ws;
    view_handle vh;
  };
  std::unique_ptr<View> make_view() {
    auto v = std::make_unique<View>();
    std::string n = std::to_string(++views);
    v->stg = (work / ("v" + n + ".vws")).string();
    v->root = (work / ("ws" + n)).string();
    fs::create_directories(v->stg);
    fs::create_directories(v->root);
    view::ViewIdent id;
    id.flags = 1;
    tbs_uuid_create(&id.uuid);
    id.uid = geteuid();
    id.gid = getegid();
    id.tag = "vt" + n;
    id.hpath = v->stg;
    id.gpath = "<no-gpath>";
    id.ws_root = v->root;
    std::string err;
    EXPECT_EQ(0, view::ident_write(v->stg, id, &err)) << err;
    write_file(fs::path(v->root) / ".tolvane_view", v->stg + "\n");
    EXPECT_EQ(0, view::ws_open_root(v->root, &v->ws, &err)) << err;
    v->vh.stg = v->stg;
    v->vh.ident = id;
    return v;
  }
  int set_spec(View& v, const std::string& text) {
    fs::path f = work / "scratch" / "cs.txt";
    write_file(f, text);
    ws_set_load_logfile(&v.ws, (work / "scratch" / "update.log").c_str());
    return ws_set_spec(&v.ws, f.c_str());
  }
  std::map<std::string, view::LoadEntry> state(View& v) {
    view::LoadState ls;
    std::string err;
    EXPECT_EQ(0, view::ws_read_load_state(&v.ws, &ls, &err)) << err;
    std::map<std::string, view::LoadEntry> m;
    for (auto& e : ls.entries) m[e.name] = e;
    return m;
  }
  std::string vid(const view::LoadEntry& e) {
    uint32_t d = 0;
    if (vob_obj_oid_to_dbid(vob, &e.ver, &d) != 0) return "?";
    char buf[256] = "";
    vob_ver_get_idstr(vob, d, sizeof buf, buf);
    return buf;
  }
  std::string data_of(uint32_t v) {
    char buf[4096] = "";
    EXPECT_EQ(0, vob_ver_get_data_pname(vob, v, sizeof buf, buf));
    return read_file(buf);
  }
  // The view's state as a command reads it before appending changes to it.
  struct Appending {
    std::string stg;
    view::LoadState ls;
    view::LoadStateFiles files;
    std::string err;
    int add(uint32_t change, const view::LoadEntry& e) {
      return view::load_change_append(stg, ls.generation, change, e, &files, &err);
    }
  };
  Appending appending(View& v) {
    Appending a;
    a.stg = v.stg;
    EXPECT_EQ(0, view::load_state_read(v.stg, &a.ls, &a.err, &a.files)) << a.err;
    return a;
  }
  int modified(View& v, const std::string& name) {
    int m = -1;
    int st = ws_is_modified_wso(&v.ws, (v.root + "/" + name).c_str(), &m);
    return st ? -st : m;
  }
  std::string uuid_text() {
    tbs_oid_t o;
    vob_ob_get_vob_oid(vob, &o);
    tbs_uuid_t u;
    memcpy(&u, &o, 16);
    char buf[64] = "";
    tbs_uuid_to_str(&u, buf, sizeof buf);
    return buf;
  }
};

TEST_F(ViewLoad, ConfigSpecSelectsLoadedVersionsAndRules) {
  build_tree();
  struct Case {
    std::string spec;
    int status;
    // name -> "version id|rule text"; names absent are not loaded
    std::map<std::string, std::string> want;
  };
  std::string u = uuid_text();
  std::vector<Case> cases = {
      {"element * /main/LATEST\nload /a\n",
       0,
       {{"a/src/x.c", "/main/3|element * /main/LATEST"},
        {"a/src/y.c", "/main/1|element * /main/LATEST"},
        {"a/doc/r.txt", "/main/2|element * /main/LATEST"}}},
      {"element x.c REL\nelement * /main/LATEST\nload /a/src\n",
       0,
       {{"a/src/x.c", "/main/2|element x.c REL"}, {"a/src/y.c", "/main/1|element * /main/LATEST"}}},
      {"element * .../dev/LATEST\nelement * /main/LATEST -mkbranch dev\nload /a/src/x.c\n"
       "load /a/src/y.c\n",
       0,
       {{"a/src/x.c", "/main/dev/1|element * .../dev/LATEST"},
        {"a/src/y.c", "/main/1|element * /main/LATEST -mkbranch dev"}}},
      {"element -file [" + u + "]/src/... /main/1\nelement * /main/LATEST\nload /a\n",
       0,
       {{"a/src/x.c", "/main/1|element -file [" + u + "]/src/... /main/1"},
        {"a/src/y.c", "/main/1|element -file [" + u + "]/src/... /main/1"},
        {"a/doc/r.txt", "/main/2|element * /main/LATEST"}}},
      {"element x.c /main/LATEST -nocheckout\nelement * /main/LATEST\nload /a/src\n",
       0,
       {{"a/src/x.c", "/main/3|element x.c /main/LATEST -nocheckout"},
        {"a/src/y.c", "/main/1|element * /main/LATEST"}}},
      {"element x.c -error\nelement * /main/LATEST\nload /a/src\n",
       1001,
       {{"a/src/y.c", "/main/1|element * /main/LATEST"}}},
      {"element * NOSUCH\nelement * /main/LATEST\nload /a/doc\n",
       0,
       {{"a/doc/r.txt", "/main/2|element * /main/LATEST"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    auto v = make_view();
    ASSERT_EQ(c.status, set_spec(*v, c.spec))
        << view::load_last_error() << read_file(work / "scratch" / "update.log");
    view::ConfigSpec cs;
    std::string err;
    ASSERT_EQ(0, view::cspec_compile(c.spec, nullptr, &cs, &err)) << err;
    std::map<std::string, std::string> got;
    for (auto& [name, e] : state(*v)) {
      if (e.kind != 1) continue;
      got[name] = vid(e) + "|" + (e.rule < cs.rules.size() ? cs.rules[e.rule].text : "?");
      uint32_t d = 0;
      ASSERT_EQ(0, vob_obj_oid_to_dbid(vob, &e.ver, &d));
      EXPECT_EQ(data_of(d), read_file(fs::path(v->root) / name)) << name;
      EXPECT_EQ(0, modified(*v, name)) << name;
    }
    EXPECT_EQ(c.want, got);
  }

  // CHECKEDOUT: the view's checkout (made through a hook table that knows
  // the view by its tag), its file adopted as it is.
  auto v = make_view();
  static view::ViewIdent* g_id;
  g_id = &v->vh.ident;
  vob_view_hooks_t h{};
  h.version = VOB_VIEW_HOOKS_VERSION;
  h.size = sizeof h;
  h.view_by_tag = [](void*, const char* tag, vob_view_ident_t* out) {
    if (g_id->tag != tag) return 1002;
    out->uuid = g_id->uuid;
    snprintf(out->tag, sizeof out->tag, "%s", tag);
    snprintf(out->host, sizeof out->host, "localhost");
    snprintf(out->storage, sizeof out->storage, "%s", g_id->hpath.c_str());
    return 0;
  };
  ASSERT_EQ(0, vob_view_set_hooks(&h));
  fs::create_directories(fs::path(v->root) / "a/src");
  fs::path f = fs::path(v->root) / "a/src/y.c";
  uint32_t c = 0;
  ASSERT_EQ(
      0, vob_utl_checkout_pvt(vob, f.c_str(), f.c_str(), y, main_of(y), 0, v->vh.ident.tag.c_str(),
                              0, nullptr, 0, &ev, nullptr, nullptr, 0, &c));
  ASSERT_EQ(0, set_spec(*v, "element * CHECKEDOUT\nelement * /main/LATEST\nload /a/src\n"))
      << view::load_last_error();
  auto st = state(*v);
  ASSERT_TRUE(st.count("a/src/y.c")) << read_file(work / "scratch" / "update.log");
  EXPECT_EQ(st["a/src/y.c"].flags & 1, 1);
  EXPECT_EQ(st["a/src/y.c"].rule, 0u);
  EXPECT_EQ(vid(st["a/src/x.c"]), "/main/3");
  vob_view_set_hooks(nullptr);
}

// A loaded file has exactly its mode (0444, 0555 for executable data)
// under any creation mask, and a temporary a killed load left in its
// directory is replaced, not met as a conflict.
TEST_F(ViewLoad, LoadedFilesTakeTheirModesUnderAnyCreationMask) {
  build_tree();
  char data[4096] = "";
  ASSERT_EQ(0, vob_ver_get_data_pname(vob, ver(y, "/main/1"), sizeof data, data));
  ASSERT_EQ(0, chmod(data, 0555));
  for (mode_t mask : {mode_t(022), mode_t(077), mode_t(0), mode_t(0277)}) {
    SCOPED_TRACE(mask);
    auto v = make_view();
    fs::create_directories(fs::path(v->root) / "a/src");
    fs::path stale = fs::path(v->root) / "a/src/.tolvane_load.tmp";
    write_file(stale, "half a file");
    chmod(stale.c_str(), 0444);
    const mode_t before = umask(mask);
    const int st = set_spec(*v, "element * /main/LATEST\nload /a\n");
    umask(before);
    ASSERT_EQ(0, st) << view::load_last_error() << read_file(work / "scratch" / "update.log");
    EXPECT_FALSE(fs::exists(stale));
    auto loaded = state(*v);
    for (const char* name : {"a/src/x.c", "a/src/y.c", "a/doc/r.txt"}) {
      SCOPED_TRACE(name);
      struct stat sb;
      ASSERT_EQ(0, lstat((v->root + "/" + name).c_str(), &sb));
      const mode_t want = std::string(name) == "a/src/y.c" ? 0555 : 0444;
      EXPECT_EQ(want, sb.st_mode & 07777);
      EXPECT_EQ(want, loaded[name].mode);
      EXPECT_EQ(0, modified(*v, name));
    }
    EXPECT_EQ("x version 3\n", read_file(fs::path(v->root) / "a/src/x.c"));
  }
}

// A name the load found free and that is taken before the loaded file gets
// it (here by the observer, as another writer could) is replaced as a
// loaded name is: the version's data under it, recorded, no hijack, and
// nothing else left in its directory.
TEST_F(ViewLoad, ANameTakenWhileItsFileIsWrittenGetsTheLoadedVersion) {
  build_tree();
  auto v = make_view();
  struct Taker {
    std::string root;
    int taken = 0;
  } taker{v->root};
  ws_load_observer_t obs{};
  obs.ctx = &taker;
  obs.obj_end = [](void* ctx, const char* name, const char* action, int, int*) {
    Taker* t = static_cast<Taker*>(ctx);
    if (std::string(action) == "load" && std::string(name) == "a/src/y.c") {
      write_file(fs::path(t->root) / name, "the user's own y.c\n");
      t->taken++;
    }
    return 0;
  };
  ASSERT_EQ(0, ws_set_load_observer(&v->ws, &obs));
  ASSERT_EQ(0, set_spec(*v, "element * /main/LATEST\nload /a/src\n"))
      << view::load_last_error() << read_file(work / "scratch" / "update.log");
  ASSERT_EQ(1, taker.taken);
  EXPECT_EQ("y version 1\n", read_file(fs::path(v->root) / "a/src/y.c"));
  EXPECT_EQ("x version 3\n", read_file(fs::path(v->root) / "a/src/x.c"));
  auto loaded = state(*v);
  ASSERT_EQ(1u, loaded.count("a/src/y.c"));
  EXPECT_EQ("/main/1", vid(loaded["a/src/y.c"]));
  EXPECT_EQ(0, modified(*v, "a/src/y.c"));
  std::vector<std::string> names;
  for (const auto& de : fs::directory_iterator(fs::path(v->root) / "a/src"))
    names.push_back(de.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"x.c", "y.c"}), names);
}

// A baseline's incremental version map labels only what changed since its
// base: a rule naming it selects the rest through the chain of bases.
TEST_F(ViewLoad, AnIncrementalVersionMapSelectsThroughItsBases) {
  build_tree();
  std::vector<uint32_t> full = {ver(root(), "/main/1"), ver(src, "/main/1"), ver(doc, "/main/1"),
                                ver(x, "/main/1"),      ver(y, "/main/1"),   ver(r, "/main/1")};
  uint32_t base = 0, inc = 0, inc2 = 0;
  ASSERT_EQ(0, vob_vermap_create(vob, "BASE", 0, full.data(), int(full.size()), &ev, &base));
  uint32_t x3 = ver(x, "/main/3"), r2 = ver(r, "/main/2");
  ASSERT_EQ(0, vob_vermap_create(vob, "INC", base, &x3, 1, &ev, &inc));
  ASSERT_EQ(0, vob_vermap_create(vob, "INC2", inc, &r2, 1, &ev, &inc2));
  struct Case {
    std::string label;
    std::map<std::string, std::string> want;
  };
  for (const auto& c : std::vector<Case>{
           {"BASE",
            {{"a/src/x.c", "/main/1"}, {"a/src/y.c", "/main/1"}, {"a/doc/r.txt", "/main/1"}}},
           {"INC",
            {{"a/src/x.c", "/main/3"}, {"a/src/y.c", "/main/1"}, {"a/doc/r.txt", "/main/1"}}},
           {"INC2",
            {{"a/src/x.c", "/main/3"}, {"a/src/y.c", "/main/1"}, {"a/doc/r.txt", "/main/2"}}}}) {
    SCOPED_TRACE(c.label);
    auto v = make_view();
    ASSERT_EQ(0, set_spec(*v, "element * " + c.label + "\nelement * /main/0\nload /a\n"))
        << view::load_last_error() << read_file(work / "scratch" / "update.log");
    std::map<std::string, std::string> got;
    for (auto& [name, e] : state(*v))
      if (e.kind == 1) got[name] = vid(e);
    EXPECT_EQ(c.want, got);
  }
}

TEST_F(ViewLoad, ALoadRuleNamesTheRepositoryWhoseTagItIs) {
  build_tree();
  // "/vobs/a" (registered first) ends in "a", but a repository tagged "/a"
  // is the one "load /a" names: it is empty, so nothing of /vobs/a loads.
  vob_vob_h_t_struct* other = nullptr;
  std::string stg = (work / "other.vbs").string();
  ASSERT_EQ(0, vob_ob_create_fl_schema(stg.c_str(), "/a", "", 0, 0, &other));
  auto v = make_view();
  ASSERT_EQ(0, set_spec(*v, "element * /main/LATEST\nload /a\n"));
  auto m = state(*v);
  EXPECT_EQ(0u, m.count("a/src/x.c"));
  EXPECT_TRUE(fs::exists(fs::path(v->root) / "a" / "lost+found"));
}

// The view server's set keeps the text as written and leaves the copy
// area alone: the view asks for a reload until an update has run.  A spec
// that does not compile changes nothing.
TEST_F(ViewLoad, ServerSetSpecNeedsAReloadUntilTheUpdate) {
  build_tree();
  auto v = make_view();
  ASSERT_EQ(0, set_spec(*v, "element * /main/LATEST\nload /a\n")) << view::load_last_error();
  const fs::path root = v->root;
  const std::string text =
      "wkf\nidentity WKF.Stream stream:dev@/pv 7\n\n# kept as written\nelement .../x.c /main/1\n"
      "element * /main/LATEST\nend wkf\nload /a\n";
  fs::path f = work / "scratch" / "server.cs";
  write_file(f, text);
  int32_t state = -1;
  ASSERT_EQ(0, view_set_spec(&v->vh, f.c_str())) << view::load_last_error();
  EXPECT_EQ(text, read_file(fs::path(v->stg) / "config_spec"));
  ASSERT_EQ(0, ws_get_load_info(&v->ws, &state, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(WS_LOAD_NEEDED, state);
  int ver = 0;
  ASSERT_EQ(0, view_getprop(&v->vh, VIEW_PROP_CFS_VERSION, &ver));
  EXPECT_EQ(7, ver);
  EXPECT_EQ("x version 3\n", read_file(root / "a/src/x.c"));  // not loaded yet
  ASSERT_EQ(0, ws_load_scopes(&v->ws, nullptr, 0)) << view::load_last_error();
  ASSERT_EQ(0, ws_get_load_info(&v->ws, &state, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(WS_LOAD_DONE, state);
  EXPECT_EQ("x version 1\n", read_file(root / "a/src/x.c"));
  write_file(f, "element * /main/LATEST -bogus\n");
  EXPECT_EQ(1072, view_set_spec(&v->vh, f.c_str()));
  EXPECT_EQ(text, read_file(fs::path(v->stg) / "config_spec"));
  ASSERT_EQ(0, ws_get_load_info(&v->ws, &state, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(WS_LOAD_DONE, state);
  EXPECT_EQ(1072, view_set_spec(nullptr, f.c_str()));
}

// A spec handed over as text is stored and loaded as its file would be;
// its relative include names are looked for in the process's private
// temporary folder (where such a spec used to be written first).  One over
// the bound, none, or one whose include is not there changes nothing.
TEST_F(ViewLoad, SpecGivenAsTextStoresAndLoadsAsItsFile) {
  build_tree();
  auto v = make_view();
  const std::string text = "element x.c /main/1\nelement * /main/LATEST\nload /a\n";
  ws_set_load_logfile(&v->ws, (work / "scratch" / "update.log").c_str());
  ASSERT_EQ(0, ws_set_spec_text(&v->ws, text.c_str())) << view::load_last_error();
  EXPECT_EQ(text, read_file(fs::path(v->stg) / "config_spec"));
  EXPECT_EQ("x version 1\n", read_file(fs::path(v->root) / "a/src/x.c"));
  EXPECT_EQ(vid(state(*v)["a/src/y.c"]), "/main/1");
  int32_t st = -1;
  ASSERT_EQ(0, ws_get_load_info(&v->ws, &st, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(WS_LOAD_DONE, st);

  const char* tmp = fileutl_private_tmpdir();
  ASSERT_NE(nullptr, tmp);
  write_file(fs::path(tmp) / "pinned.cs", "element * /main/2\n");
  const std::string server = "include pinned.cs\nload /a\n";
  ASSERT_EQ(0, view_set_spec_text(&v->vh, server.c_str())) << view::load_last_error();
  EXPECT_EQ(server, read_file(fs::path(v->stg) / "config_spec"));
  ASSERT_EQ(0, ws_get_load_info(&v->ws, &st, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(WS_LOAD_NEEDED, st);

  const std::string big(view::kCspecMaxText + 1, '#');
  EXPECT_EQ(1072, ws_set_spec_text(&v->ws, big.c_str()));
  EXPECT_EQ(1072, view_set_spec_text(&v->vh, big.c_str()));
  EXPECT_EQ(1072, ws_set_spec_text(&v->ws, nullptr));
  EXPECT_EQ(1072, view_set_spec_text(&v->vh, nullptr));
  EXPECT_NE(0, view_set_spec_text(&v->vh, "include missing.cs\n"));
  EXPECT_EQ(server, read_file(fs::path(v->stg) / "config_spec"));
}

TEST_F(ViewLoad, UpdatesFollowNewVersionsAndDroppedDirectories) {
  build_tree();
  auto v = make_view();
  ASSERT_EQ(0, set_spec(*v, "element * /main/LATEST\nload /a\n")) << view::load_last_error();
  fs::path root = v->root;
  EXPECT_EQ("x version 3\n", read_file(root / "a/src/x.c"));
  int32_t state = -1;
  ASSERT_EQ(0, ws_get_load_info(&v->ws, &state, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(WS_LOAD_DONE, state);

  newver(x, "x version 4\n");
  write_file(root / "a/doc/notes.txt", "mine\n");  // view-private
  ASSERT_EQ(0, ws_set_load_logfile(&v->ws, (work / "update.1").c_str()));
  ASSERT_EQ(0, ws_load_scopes(&v->ws, nullptr, 0)) << view::load_last_error();
  EXPECT_EQ("x version 4\n", read_file(root / "a/src/x.c"));
  std::string log = read_file(work / "update.1");
  EXPECT_NE(log.find("Loading \"a/src/x.c\" (/main/4)."), std::string::npos) << log;
  EXPECT_EQ(log.find("a/src/y.c"), std::string::npos) << log;  // unchanged: not in the log
  std::vector<std::string> priv;
  ASSERT_EQ(0, view::ws_list_private(&v->ws, &priv));
  EXPECT_EQ(std::vector<std::string>{"a/doc/notes.txt"}, priv);

  // A spec under which no version of doc is selected: its loaded file
  // goes, the directory stays for the private file it holds and is then
  // itself private.
  ASSERT_EQ(0, set_spec(*v,
                        "element -directory /a /main/LATEST\n"
                        "element -directory /a/src /main/LATEST\n"
                        "element -file * /main/LATEST\nload /a\n"))
      << view::load_last_error();
  EXPECT_FALSE(fs::exists(root / "a/doc/r.txt"));
  EXPECT_TRUE(fs::exists(root / "a/doc/notes.txt"));
  EXPECT_EQ(0u, ViewLoad::state(*v).count("a/doc"));
  ASSERT_EQ(0, view::ws_list_private(&v->ws, &priv));
  EXPECT_EQ(std::vector<std::string>{"a/doc"}, priv);
  // Without a private file the dropped directory goes too.
  fs::remove(root / "a/doc/notes.txt");
  ASSERT_EQ(0, set_spec(*v, "element * /main/LATEST\nload /a\n"));
  EXPECT_EQ("r version 2\n", read_file(root / "a/doc/r.txt"));
  ASSERT_EQ(0, set_spec(*v, "element * /main/LATEST\nload /a/src\n"));
  EXPECT_FALSE(fs::exists(root / "a/doc"));
  EXPECT_TRUE(fs::exists(root / "a/src/x.c"));

  // A scope updates only what lies under it.
  newver(x, "x version 5\n");
  newver(y, "y version 2\n");
  char scope[1024];
  ASSERT_EQ(0, ws_pname_to_scope(&v->ws, (root / "a/src/x.c").c_str(), sizeof scope, scope));
  EXPECT_STREQ("a/src/x.c", scope);
  const char* scopes[] = {scope};
  ASSERT_EQ(0, ws_load_scopes(&v->ws, scopes, 1)) << view::load_last_error();
  EXPECT_EQ("x version 5\n", read_file(root / "a/src/x.c"));
  EXPECT_EQ("y version 1\n", read_file(root / "a/src/y.c"));
  ASSERT_EQ(0, ws_get_load_info(&v->ws, &state, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(WS_LOAD_PARTIAL, state);
  EXPECT_EQ(1001, ws_pname_to_scope(&v->ws, (work / "elsewhere").c_str(), sizeof scope, scope));

  // ws_add_scopes adds load rules; a spec that does not compile keeps the
  // old one and says where.
  const char* more[] = {"a/doc"};
  ASSERT_EQ(0, ws_add_scopes(&v->ws, more, 1, 0));
  ASSERT_EQ(0, ws_load_scopes(&v->ws, nullptr, 0)) << view::load_last_error();
  EXPECT_EQ("r version 2\n", read_file(root / "a/doc/r.txt"));
  std::string before = read_file(fs::path(v->stg) / "config_spec");
  EXPECT_EQ(1072, set_spec(*v, "element * /main/LATEST\nelement\n"));
  EXPECT_EQ("2: element rule without pattern", view::load_last_error());
  EXPECT_EQ(before, read_file(fs::path(v->stg) / "config_spec"));
  fs::path out = work / "cs.out";
  ASSERT_EQ(0, view_get_config_spec(&v->vh, out.c_str(), 0));
  EXPECT_EQ(before, read_file(out));
  char spec_pname[1024];
  ASSERT_EQ(0, view_get_spec_pname(&v->vh, sizeof spec_pname, spec_pname));
  EXPECT_EQ(v->stg + "/config_spec", spec_pname);

  // An observer that sets the stop flag ends the load (1067); the view
  // then needs a load, which the next one completes.
  newver(y, "y version 3\n");
  ws_load_observer_t obs{};
  obs.obj_end = [](void*, const char*, const char*, int, int* stop) {
    *stop = 1;
    return 0;
  };
  ASSERT_EQ(0, ws_set_load_observer(&v->ws, &obs));
  EXPECT_EQ(1067, ws_load_scopes(&v->ws, nullptr, 0));
  view::ws_load_release(&v->ws);  // the handle's release forgets the observer
  ASSERT_EQ(0, ws_get_load_info(&v->ws, &state, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(WS_LOAD_NEEDED, state);

  // ptime: files get their versions' times.
  ASSERT_EQ(0, ws_set_ptime_prop(&v->ws, 1));
  newver(y, "y version 4\n");
  ASSERT_EQ(0, ws_load_scopes(&v->ws, nullptr, 0)) << view::load_last_error();
  struct stat sb;
  ASSERT_EQ(0, stat((root / "a/src/y.c").c_str(), &sb));
  EXPECT_LE(sb.st_mtime, time(nullptr));
  EXPECT_EQ(0, sb.st_mtim.tv_nsec);
  EXPECT_EQ(0, modified(*v, "a/src/y.c"));
}

// A record left naming another repository for a version loaded here (as a
// relocation by an older build left it) is mended without a copy; a file
// loaded as it is gives way to the link that now has its name, while a
// hijacked one stays.
// A load whose log outgrows what the walk keeps in memory: the log is still
// whole and in order, and the next update, of one name dropped, unloads
// that name alone.
TEST_F(ViewLoad, ALargeLoadWritesItsWholeLogAndUnloadsWhatItNoLongerMeets) {
  auto dirs = mkelems(root(), {"big", "small"}, "directory");
  std::vector<std::string> names;
  for (int i = 0; i < 400; i++) names.push_back("f" + std::to_string(i) + std::string(180, 'n'));
  mkelems(dirs[0], names, "text_file");
  mkelems(dirs[1], {"s.c"}, "text_file");
  auto v = make_view();
  ASSERT_EQ(0, set_spec(*v, "element * /main/LATEST\nload /a\n")) << view::load_last_error();
  std::string log = read_file(work / "scratch" / "update.log");
  ASSERT_GT(log.size(), 64u * 1024);
  EXPECT_EQ(0u, log.find("Update of snapshot view")) << log.substr(0, 200);
  size_t at = 0;
  for (const auto& n : names) {
    size_t next = log.find("\"a/big/" + n + "\"", at);
    ASSERT_NE(next, std::string::npos) << n;
    at = next;
  }
  EXPECT_NE(log.find("Done: 401 loaded, 0 unloaded", at), std::string::npos) << log.substr(at);
  EXPECT_EQ('\n', log.back());
  const size_t loaded = state(*v).size();
  EXPECT_EQ(1u, state(*v).count("a/small/s.c"));

  // Only big now: small, its file and lost+found are no longer met, and go.
  ASSERT_EQ(0, set_spec(*v, "element * /main/LATEST\nload /a/big\n")) << view::load_last_error();
  auto st = state(*v);
  EXPECT_EQ(loaded - 3, st.size());
  EXPECT_EQ(0u, st.count("a/small/s.c"));
  EXPECT_EQ(0u, st.count("a/small"));
  EXPECT_EQ(1u, st.count("a/big/" + names[399]));
  EXPECT_FALSE(fs::exists(fs::path(v->root) / "a/small"));
  log = read_file(work / "scratch" / "update.log");
  EXPECT_NE(log.find("0 loaded, 3 unloaded, 400 unchanged"), std::string::npos) << log;
}

TEST_F(ViewLoad, UpdateMendsRecordsAndLoadsLinksOverLoadedFiles) {
  build_tree();
  uint32_t z = mkelems(src, {"z.c"}, "text_file")[0];
  newver(z, "z version 1\n");
  auto v = make_view();
  ASSERT_EQ(0, set_spec(*v, "element * /main/LATEST\nload /a\n")) << view::load_last_error();
  fs::path root = v->root;
  const tbs_uuid_t here = ViewLoad::state(*v)["a/src/x.c"].replica;
  {
    view::LoadState ls;
    std::string err;
    ASSERT_EQ(0, view::ws_read_load_state(&v->ws, &ls, &err)) << err;
    for (auto& e : ls.entries)
      if (e.name == "a/src/x.c") tbs_uuid_create(&e.replica);
    ls.generation++;
    ASSERT_EQ(0, view::load_state_write(v->stg, ls, &err)) << err;
  }
  // y.c and z.c become links in the directory; z.c's copy is hijacked.
  uint32_t co = 0, nv = 0, l1 = 0, l2 = 0;
  ASSERT_EQ(0, vob_utl_checkout_pvt(vob, nullptr, nullptr, src, 0, 0, nullptr, VOB_CO_NDATA,
                                    nullptr, 0, &ev, nullptr, nullptr, 0, &co));
  ASSERT_EQ(0, vob_nsdir_uncatalog_obj(vob, co, "y.c", &ev));
  ASSERT_EQ(0, vob_nsdir_uncatalog_obj(vob, co, "z.c", &ev));
  ASSERT_EQ(0, vob_slink_create_cat_update(vob, co, "y.c", "x.c", &ev, &l1));
  ASSERT_EQ(0, vob_slink_create_cat_update(vob, co, "z.c", "x.c", &ev, &l2));
  ASSERT_EQ(0, vob_utl_checkin(vob, nullptr, nullptr, src, main_of(src), nullptr, 1, 0, 0, 0, 1, 0,
                               &ev, &nv));
  fs::permissions(root / "a/src/z.c", fs::perms::owner_write, fs::perm_options::add);
  write_file(root / "a/src/z.c", "mine\n");
  ASSERT_EQ(0, ws_set_load_logfile(&v->ws, (work / "update.1").c_str()));
  ASSERT_EQ(0, ws_load_scopes(&v->ws, nullptr, 0)) << view::load_last_error();
  std::string log = read_file(work / "update.1");
  EXPECT_EQ(std::string::npos, log.find("\"a/src/x.c\"")) << log;
  auto now = ViewLoad::state(*v);
  EXPECT_TRUE(tbs_uuid_eq(&here, &now["a/src/x.c"].replica));
  ASSERT_TRUE(fs::is_symlink(root / "a/src/y.c")) << log;
  EXPECT_EQ("x.c", fs::read_symlink(root / "a/src/y.c").string());
  EXPECT_EQ(3, now["a/src/y.c"].kind);
  EXPECT_EQ("mine\n", read_file(root / "a/src/z.c"));
  EXPECT_NE(std::string::npos, log.find("Keeping view-private object \"a/src/z.c\"")) << log;
}

TEST_F(ViewLoad, HijacksKeptRenamedOverwrittenAndPreviewChangesNothing) {
  build_tree();
  auto v = make_view();
  ASSERT_EQ(0, set_spec(*v, "element * /main/LATEST\nload /a/src\n")) << view::load_last_error();
  fs::path xc = fs::path(v->root) / "a/src/x.c";
  fs::path yc = fs::path(v->root) / "a/src/y.c";
  fs::path stg = v->stg;
  auto hijack = [&](const fs::path& f, const std::string& text) {
    fs::permissions(f, fs::perms::owner_write, fs::perm_options::add);
    std::ofstream(f, std::ios::binary | std::ios::trunc) << text;
  };

  // The hijack test: an edit, a chmod and a touch each count; an unchanged
  // file and a name not loaded do not.
  EXPECT_EQ(0, modified(*v, "a/src/x.c"));
  hijack(xc, "mine\n");
  EXPECT_EQ(1, modified(*v, "a/src/x.c"));
  fs::permissions(yc, fs::perms::owner_exec, fs::perm_options::add);
  EXPECT_EQ(1, modified(*v, "a/src/y.c"));
  fs::permissions(yc, fs::perms::owner_exec, fs::perm_options::remove);
  EXPECT_EQ(0, modified(*v, "a/src/y.c"));
  struct timespec ts[2] = {{0, UTIME_OMIT}, {1000000000, 5}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, yc.c_str(), ts, 0));
  EXPECT_EQ(1, modified(*v, "a/src/y.c"));
  EXPECT_EQ(-1002, modified(*v, "a/src/none.c"));
  fs::remove(yc);
  ASSERT_EQ(0, ws_load_scopes(&v->ws, nullptr, 0)) << view::load_last_error();
  EXPECT_EQ(0, modified(*v, "a/src/y.c"));  // a removed loaded file comes back

  // Preview: the log tells, nothing moves.
  newver(x, "x version 4\n");
  newver(y, "y version 2\n");
  std::string ls_before = read_file(stg / "load_state");
  ASSERT_EQ(0, ws_set_load_preferences(&v->ws, WS_PREF_PREVIEW | WS_PREF_HIJACK_RENAME, 1));
  ASSERT_EQ(0, ws_set_load_logfile(&v->ws, (work / "preview.1").c_str()));
  ASSERT_EQ(0, ws_load_scopes(&v->ws, nullptr, 0)) << view::load_last_error();
  std::string log = read_file(work / "preview.1");
  EXPECT_NE(log.find("Renamed hijacked object \"a/src/x.c\" to \"x.c.hijacked\"."),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Loading \"a/src/y.c\" (/main/2)."), std::string::npos) << log;
  EXPECT_EQ(ls_before, read_file(stg / "load_state"));
  EXPECT_EQ("mine\n", read_file(xc));
  EXPECT_EQ("y version 1\n", read_file(yc));
  EXPECT_FALSE(fs::exists(xc.string() + ".hijacked"));

  // Keep (the default): the hijacked file stays, the other is updated.
  ASSERT_EQ(0, ws_set_load_preferences(&v->ws, 0, 1));
  ASSERT_EQ(0, ws_set_load_logfile(&v->ws, (work / "update.1").c_str()));
  ASSERT_EQ(0, ws_load_scopes(&v->ws, nullptr, 0)) << view::load_last_error();
  EXPECT_EQ("mine\n", read_file(xc));
  EXPECT_EQ(1, modified(*v, "a/src/x.c"));
  EXPECT_EQ("y version 2\n", read_file(yc));
  EXPECT_NE(read_file(work / "update.1").find("Keeping hijacked object \"a/src/x.c\""),
            std::string::npos);

  // Rename (0x20): set aside, then loaded.
  ASSERT_EQ(0, ws_set_load_preferences(&v->ws, WS_PREF_HIJACK_RENAME, 1));
  ASSERT_EQ(0, ws_load_scopes(&v->ws, nullptr, 0)) << view::load_last_error();
  EXPECT_EQ("mine\n", read_file(xc.string() + ".hijacked"));
  EXPECT_EQ("x version 4\n", read_file(xc));
  EXPECT_EQ(0, modified(*v, "a/src/x.c"));
  std::vector<std::string> priv;
  ASSERT_EQ(0, view::ws_private_names(&v->ws, "a/src", &priv));
  EXPECT_EQ(std::vector<std::string>{"x.c.hijacked"}, priv);

  // Overwrite (0x60): the hijack is replaced, nothing set aside.
  hijack(xc, "mine again\n");
  ASSERT_EQ(0, ws_set_load_preferences(&v->ws, WS_PREF_HIJACK_OVERWRITE, 1));
  ASSERT_EQ(0, ws_load_scopes(&v->ws, nullptr, 0)) << view::load_last_error();
  EXPECT_EQ("x version 4\n", read_file(xc));
  EXPECT_FALSE(fs::exists(xc.string() + ".hijacked.1"));
  EXPECT_EQ(0, modified(*v, "a/src/x.c"));

  // A name no longer selected that was hijacked stays as a private file.
  hijack(yc, "my y\n");
  ASSERT_EQ(0, ws_set_load_preferences(&v->ws, 0, 1));
  ASSERT_EQ(0, set_spec(*v, "element * /main/LATEST\nload /a/src/x.c\n"));
  EXPECT_EQ("my y\n", read_file(yc));
  ASSERT_EQ(0, view::ws_private_names(&v->ws, "a/src", &priv));
  EXPECT_EQ((std::vector<std::string>{"x.c.hijacked", "y.c"}), priv);
}

// Each persisted set leaves the view the hijack handling it names, whether
// it changes the stored one or repeats it; a set that is not persisted
// stores nothing.  A handle opened afterwards starts from what is stored.
TEST_F(ViewLoad, PersistedHijackHandlingFollowsEachSet) {
  auto v = make_view();
  const struct {
    uint32_t prefs;
    int persist;
    uint32_t stored;
  } steps[] = {
      {WS_PREF_HIJACK_OVERWRITE, 1, WS_PREF_HIJACK_OVERWRITE},
      {WS_PREF_HIJACK_OVERWRITE | WS_PREF_PREVIEW, 1, WS_PREF_HIJACK_OVERWRITE},
      {WS_PREF_HIJACK_RENAME | WS_PREF_DUMP, 1, WS_PREF_HIJACK_RENAME},
      {0, 0, WS_PREF_HIJACK_RENAME},
      {0, 1, 0},
      {0, 1, 0},
      {WS_PREF_HIJACK_RENAME, 1, WS_PREF_HIJACK_RENAME},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(std::to_string(s.prefs) + "/" + std::to_string(s.persist));
    ASSERT_EQ(0, ws_set_load_preferences(&v->ws, s.prefs, s.persist)) << view::load_last_error();
    EXPECT_EQ(s.prefs, v->ws.load_prefs);
    view::ViewIdent id;
    std::string err;
    ASSERT_EQ(0, view::ident_read(v->stg, &id, &err)) << err;
    EXPECT_EQ(s.stored, id.load_prefs);
    EXPECT_EQ("vt" + std::to_string(views), id.tag);
    ws_handle fresh;
    ASSERT_EQ(0, view::ws_open_root(v->root, &fresh, &err)) << err;
    EXPECT_EQ(s.stored, fresh.load_prefs);
  }
}

// The hijack test keeps the state it read; changes appended since (a
// checkout, an unload, a new name) are seen without the state read again.
TEST_F(ViewLoad, HijackTestFollowsAppendedChanges) {
  build_tree();
  auto v = make_view();
  ASSERT_EQ(0, set_spec(*v, "element * /main/LATEST\nload /a/src\n")) << view::load_last_error();
  fs::path xc = fs::path(v->root) / "a/src/x.c";
  fs::permissions(xc, fs::perms::owner_write, fs::perm_options::add);
  std::ofstream(xc, std::ios::binary | std::ios::trunc) << "mine\n";
  EXPECT_EQ(1, modified(*v, "a/src/x.c"));
  EXPECT_EQ(0, modified(*v, "a/src/y.c"));
  Appending ch = appending(*v);
  auto m = state(*v);
  view::LoadEntry x_co = m["a/src/x.c"], z = m["a/src/y.c"];
  x_co.flags |= 1;
  z.name = "a/src/z.c";
  std::ofstream(fs::path(v->root) / "a/src/z.c", std::ios::binary) << "z\n";
  ASSERT_EQ(0, ch.add(view::kChangeSet, x_co)) << ch.err;
  ASSERT_EQ(0, ch.add(view::kChangeRemove, m["a/src/y.c"])) << ch.err;
  ASSERT_EQ(0, ch.add(view::kChangeSet, z)) << ch.err;
  EXPECT_EQ(0, modified(*v, "a/src/x.c"));  // a checkout's copy is the view's to change
  EXPECT_EQ(-1002, modified(*v, "a/src/y.c"));
  EXPECT_EQ(1, modified(*v, "a/src/z.c"));
}

// The first name asked is found in the entries as read; changes appended
// after it count for every name asked later, that one too.
TEST_F(ViewLoad, HijackTestOfOneNameThenAppendedChanges) {
  build_tree();
  auto v = make_view();
  ASSERT_EQ(0, set_spec(*v, "element * /main/LATEST\nload /a/src\n")) << view::load_last_error();
  EXPECT_EQ(0, modified(*v, "a/src/y.c"));
  Appending ch = appending(*v);
  auto m = state(*v);
  view::LoadEntry x_co = m["a/src/x.c"];
  x_co.flags |= 1;
  ASSERT_EQ(0, ch.add(view::kChangeRemove, m["a/src/y.c"])) << ch.err;
  ASSERT_EQ(0, ch.add(view::kChangeSet, x_co)) << ch.err;
  fs::path xc = fs::path(v->root) / "a/src/x.c";
  fs::permissions(xc, fs::perms::owner_write, fs::perm_options::add);
  std::ofstream(xc, std::ios::binary | std::ios::trunc) << "mine\n";
  EXPECT_EQ(-1002, modified(*v, "a/src/y.c"));
  EXPECT_EQ(0, modified(*v, "a/src/x.c"));
}

// Names appended after the hijack test indexed the state, many more than
// it held (its table grows under them), a removal and the name given
// again as another copy: each answers as its last record says.
TEST_F(ViewLoad, HijackTestIndexTakesManyAppendedNames) {
  build_tree();
  auto v = make_view();
  ASSERT_EQ(0, set_spec(*v, "element * /main/LATEST\nload /a/src\n")) << view::load_last_error();
  EXPECT_EQ(0, modified(*v, "a/src/x.c"));
  EXPECT_EQ(0, modified(*v, "a/src/y.c"));  // the second name asked: indexed
  Appending ch = appending(*v);
  const view::LoadEntry like = state(*v)["a/src/x.c"];
  auto as_on_disk = [&](const std::string& name) {
    view::LoadEntry e = like;
    e.name = name;
    struct stat sb {};
    EXPECT_EQ(0, stat((fs::path(v->root) / name).c_str(), &sb)) << name;
    e.size = uint64_t(sb.st_size);
    e.mtime_ns = uint64_t(sb.st_mtim.tv_sec) * 1000000000u + uint64_t(sb.st_mtim.tv_nsec);
    e.mode = sb.st_mode & 07777;
    return e;
  };
  std::vector<std::string> names;
  for (int i = 0; i < 100; i++) {
    names.push_back("a/src/n" + std::to_string(i) + ".c");
    std::ofstream(fs::path(v->root) / names.back(), std::ios::binary) << "n" << i << "\n";
    ASSERT_EQ(0, ch.add(view::kChangeSet, as_on_disk(names.back()))) << ch.err;
    if (i % 30 == 0) {
      EXPECT_EQ(0, modified(*v, names.back()));
    }
  }
  view::LoadEntry n7 = as_on_disk("a/src/n7.c");
  ASSERT_EQ(0, ch.add(view::kChangeRemove, n7)) << ch.err;
  ASSERT_EQ(0, ch.add(view::kChangeRemove, as_on_disk("a/src/n8.c"))) << ch.err;
  n7.size += 1;
  ASSERT_EQ(0, ch.add(view::kChangeSet, n7)) << ch.err;
  for (const auto& n : names) {
    EXPECT_EQ(n == "a/src/n7.c" ? 1 : n == "a/src/n8.c" ? -1002 : 0, modified(*v, n)) << n;
  }
  EXPECT_EQ(1, modified(*v, "a/src/n7.c"));
  EXPECT_EQ(0, modified(*v, "a/src/x.c"));
  EXPECT_EQ(-1002, modified(*v, "a/src/none.c"));
}

// Changes already waiting when the hijack test first reads the state
// count as the whole read applies them: to the last entry of a name, so a
// removal of a name the state holds twice leaves its earlier entry.
TEST_F(ViewLoad, HijackTestFirstReadTakesWaitingChanges) {
  build_tree();
  for (bool twice : {false, true}) {
    SCOPED_TRACE(twice ? "a name held twice" : "names held once");
    auto v = make_view();
    ASSERT_EQ(0, set_spec(*v, "element * /main/LATEST\nload /a/src\n")) << view::load_last_error();
    fs::path yc = fs::path(v->root) / "a/src/y.c";
    fs::permissions(yc, fs::perms::owner_write, fs::perm_options::add);
    std::ofstream(yc, std::ios::binary | std::ios::trunc) << "mine\n";
    Appending ch = appending(*v);
    auto m = state(*v);
    view::LoadEntry x = m["a/src/x.c"], y = m["a/src/y.c"], z = m["a/src/x.c"];
    if (twice) {
      // y.c's earlier entry as its copy now is, its later one as loaded.
      view::LoadState ls = ch.ls;
      struct stat sb {};
      ASSERT_EQ(0, stat(yc.c_str(), &sb));
      view::LoadEntry mine = y;
      mine.size = uint64_t(sb.st_size);
      mine.mtime_ns = uint64_t(sb.st_mtim.tv_sec) * 1000000000u + uint64_t(sb.st_mtim.tv_nsec);
      mine.mode = sb.st_mode & 07777;
      ls.entries.insert(ls.entries.begin(), mine);
      ls.generation++;
      ASSERT_EQ(0, view::load_state_write(v->stg, ls, &ch.err)) << ch.err;
      ch = appending(*v);
    }
    x.flags |= 1;
    z.name = "a/src/z.c";
    ASSERT_EQ(0, ch.add(view::kChangeSet, x)) << ch.err;
    ASSERT_EQ(0, ch.add(view::kChangeRemove, y)) << ch.err;
    ASSERT_EQ(0, ch.add(view::kChangeSet, z)) << ch.err;
    EXPECT_EQ(-1002, modified(*v, "a/src/none.c"));
    EXPECT_EQ(twice ? 0 : -1002, modified(*v, "a/src/y.c"));
    EXPECT_EQ(-1002, modified(*v, "a/src/z.c"));  // its copy is not there
    std::ofstream(fs::path(v->root) / "a/src/z.c", std::ios::binary) << "z\n";
    EXPECT_EQ(1, modified(*v, "a/src/z.c"));
    fs::remove(fs::path(v->root) / "a/src/z.c");
    EXPECT_EQ(0, modified(*v, "a/src/x.c"));  // checked out
  }
}

TEST_F(ViewLoad, LoadsNeverWriteOutsideTheCopyArea) {
  build_tree();
  fs::path outside = work / "outside";
  fs::create_directories(outside / "src");
  write_file(outside / "src/x.c", "precious\n");

  // A link where a repository's directory goes is the user's, never
  // followed.
  auto v = make_view();
  fs::create_directory_symlink(outside, fs::path(v->root) / "a");
  EXPECT_EQ(1001, set_spec(*v, "element * /main/LATEST\nload /a\n"));
  EXPECT_NE(
      read_file(work / "scratch" / "update.log").find("view-private object where a directory"),
      std::string::npos);
  EXPECT_EQ("precious\n", read_file(outside / "src/x.c"));
  EXPECT_EQ(1u, std::distance(fs::directory_iterator(outside), fs::directory_iterator()));

  // A link where a file goes: kept as a hijack, or with overwrite
  // replaced by the file itself; its target is never written.
  auto w = make_view();
  fs::create_directories(fs::path(w->root) / "a/src");
  fs::create_symlink(outside / "src/x.c", fs::path(w->root) / "a/src/x.c");
  ASSERT_EQ(0, set_spec(*w, "element * /main/LATEST\nload /a/src\n"));
  EXPECT_TRUE(fs::is_symlink(fs::path(w->root) / "a/src/x.c"));
  ASSERT_EQ(0, ws_set_load_preferences(&w->ws, WS_PREF_HIJACK_OVERWRITE, 0));
  ASSERT_EQ(0, ws_load_scopes(&w->ws, nullptr, 0)) << view::load_last_error();
  EXPECT_FALSE(fs::is_symlink(fs::path(w->root) / "a/src/x.c"));
  EXPECT_EQ("x version 3\n", read_file(fs::path(w->root) / "a/src/x.c"));
  EXPECT_EQ("precious\n", read_file(outside / "src/x.c"));

  // Load rules and scopes that climb out are refused before anything runs.
  EXPECT_EQ(1072, set_spec(*w, "element * /main/LATEST\nload /a/../../outside\n"));
  const char* bad[] = {"a/../../outside"};
  EXPECT_EQ(1072, ws_load_scopes(&w->ws, bad, 1));
  EXPECT_EQ(1072, ws_add_scopes(&w->ws, bad, 1, 0));
  // A load record naming a path that climbs out is a damaged load state.
  view::LoadState evil;
  view::LoadEntry e;
  e.name = "a/../../outside/src/x.c";
  evil.entries.push_back(e);
  write_file(fs::path(w->stg) / "load_state", view::load_state_encode(evil));
  EXPECT_EQ(1001, ws_load_scopes(&w->ws, nullptr, 0));
  EXPECT_NE(view::load_last_error().find(w->stg + "/load_state"), std::string::npos);
  EXPECT_EQ("precious\n", read_file(outside / "src/x.c"));
}

TEST_F(ViewLoad, DamagedSessionFilesNameThemselves) {
  build_tree();
  auto v = make_view();
  ASSERT_EQ(0, set_spec(*v, "element * /main/LATEST\nload /a/src\n"));
  std::string info = read_file(fs::path(v->stg) / "load_info");
  ASSERT_EQ(view::kLoadInfoSize, info.size());
  info[30] ^= 1;
  write_file(fs::path(v->stg) / "load_info", info);
  int32_t state = 0;
  EXPECT_EQ(1001, ws_get_load_info(&v->ws, &state, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_NE(view::load_last_error().find(v->stg + "/load_info"), std::string::npos);
  // A torn journal tail is the record of a killed write: ignored.
  std::ofstream(fs::path(v->stg) / "load_journal", std::ios::binary | std::ios::app)
      << std::string("\x50\x00\x00\x00garbage", 11);
  EXPECT_EQ(0, modified(*v, "a/src/x.c"));
  EXPECT_EQ(0, ws_load_scopes(&v->ws, nullptr, 0)) << view::load_last_error();
  // A repository that does not open unloads nothing.
  vob_ob_close_all();
  fs::rename(home / "var/a.vbs", home / "var/a.moved");
  EXPECT_EQ(1001, ws_load_scopes(&v->ws, nullptr, 0));
  fs::rename(home / "var/a.moved", home / "var/a.vbs");
  EXPECT_EQ("x version 3\n", read_file(fs::path(v->root) / "a/src/x.c"));
  EXPECT_EQ(1u, ViewLoad::state(*v).count("a/src/y.c"));
  ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &vob));
  // The copy area marker names storage that does not name it back.
  write_file(fs::path(v->root) / ".tolvane_view", (work / "nowhere").string() + "\n");
  ws_handle other;
  std::string err;
  EXPECT_EQ(1001, view::ws_open_root(v->root, &other, &err));
  EXPECT_EQ(1003, view::ws_open_root(work.str(), &other, &err));
}

// An update with nothing to replay writes no state before it starts, yet
// what a reader replays in the middle of it holds the files already put in
// place, a torn journal tail left by a killed write or not; each update
// still moves the state two generations on.
TEST_F(ViewLoad, MidUpdateReplayHoldsWhatIsInPlace) {
  build_tree();
  auto v = make_view();
  ASSERT_EQ(0, set_spec(*v, "element * /main/LATEST\nload /a/src\n")) << view::load_last_error();
  struct Seen {
    int loads = 0;
    std::string first;
    std::function<void()> second;  // at the second file
  };
  ws_load_observer_t obs{};
  obs.obj_end = [](void* ctx, const char* name, const char* action, int, int*) {
    Seen* s = static_cast<Seen*>(ctx);
    if (std::string(action) != "load") return 0;
    if (++s->loads == 1)
      s->first = name;
    else if (s->loads == 2)
      s->second();
    return 0;
  };
  for (bool torn : {false, true}) {
    newver(x, "x once more " + std::to_string(torn) + "\n");
    newver(y, "y once more " + std::to_string(torn) + "\n");
    if (torn)
      std::ofstream(fs::path(v->stg) / "load_journal", std::ios::binary | std::ios::app)
          << std::string("\x50\x00\x00\x00garbage", 11);
    const uint64_t before = appending(*v).ls.generation;
    Seen seen;
    std::string first_mid;
    // The first file is in place by now: a reader replays it.
    seen.second = [&] {
      auto st = state(*v);
      auto it = st.find(seen.first);
      first_mid = it == st.end() ? "none" : vid(it->second);
    };
    obs.ctx = &seen;
    ASSERT_EQ(0, ws_set_load_observer(&v->ws, &obs));
    ASSERT_EQ(0, ws_load_scopes(&v->ws, nullptr, 0)) << view::load_last_error();
    view::ws_load_release(&v->ws);
    ASSERT_EQ(2, seen.loads) << "torn " << torn;
    EXPECT_EQ(vid(state(*v)[seen.first]), first_mid) << "torn " << torn;
    EXPECT_EQ(before + 2, appending(*v).ls.generation) << "torn " << torn;
  }
}

// A child killed with SIGKILL in the middle of a 5,000-file update leaves
// each file old or new and nothing the next update takes for a hijack.
TEST_F(ViewLoad, KilledUpdateLeavesOldOrNewAndTheNextCompletes) {
  // 50 names of one directory element, each cataloguing 100 names of four
  // file elements: 5,000 files for five elements' worth of type managers.
  auto d = mkelems(root(), {"d0"}, "directory")[0];
  auto files = mkelems(d, {"e0", "e1", "e2", "e3"}, "text_file");
  for (size_t i = 0; i < files.size(); i++) newver(files[i], "old " + std::to_string(i) + "\n");
  auto catalog = [&](uint32_t dir, const std::vector<std::pair<std::string, uint32_t>>& names) {
    uint32_t co = 0, nv = 0;
    ASSERT_EQ(0, vob_utl_checkout_pvt(vob, nullptr, nullptr, dir, 0, 0, nullptr, VOB_CO_NDATA,
                                      nullptr, 0, &ev, nullptr, nullptr, 0, &co));
    for (const auto& [n, obj] : names)
      ASSERT_EQ(0, vob_nsdir_catalog_obj(vob, co, n.c_str(), obj, &ev)) << n;
    ASSERT_EQ(0, vob_utl_checkin(vob, nullptr, nullptr, dir, main_of(dir), nullptr, 1, 0, 0, 0, 1,
                                 0, &ev, &nv));
  };
  std::vector<std::pair<std::string, uint32_t>> names, dirs;
  for (int i = 4; i < 100; i++) names.emplace_back("n" + std::to_string(i), files[i % 4]);
  catalog(d, names);
  for (int i = 1; i < 50; i++) dirs.emplace_back("d" + std::to_string(i), d);
  catalog(root(), dirs);

  auto v = make_view();
  ASSERT_EQ(0, set_spec(*v, "element * /main/LATEST\nload /a\n")) << view::load_last_error();
  auto loaded = state(*v);
  std::vector<std::string> fnames;
  for (auto& [n, e] : loaded)
    if (e.kind == 1) fnames.push_back(n);
  ASSERT_EQ(5000u, fnames.size());
  for (size_t i = 0; i < files.size(); i++) newver(files[i], "new " + std::to_string(i) + "\n");

  vob_ob_close_all();
  fs::path journal = fs::path(v->stg) / "load_journal";
  pid_t pid = fork();
  if (pid == 0) _exit(ws_load_scopes(&v->ws, nullptr, 0) == 0 ? 0 : 1);
  // Killed once a few hundred new files are in place.
  bool mid = tv_testing::wait_until(
      [&] {
        struct stat sb;
        return stat(journal.c_str(), &sb) == 0 && sb.st_size > 300 * 96;
      },
      std::chrono::seconds(120));
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(mid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the update ended before the kill";
  ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &vob));

  int32_t st = -1;
  ASSERT_EQ(0, ws_get_load_info(&v->ws, &st, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(WS_LOAD_NEEDED, st);  // its loader is dead: not "in progress"
  int olds = 0, news = 0, bad = 0, hijacked = 0;
  for (const auto& n : fnames) {
    std::string text = read_file(fs::path(v->root) / n);
    if (text.compare(0, 4, "old ") == 0)
      olds++;
    else if (text.compare(0, 4, "new ") == 0)
      news++;
    else
      bad++;
    hijacked += modified(*v, n) != 0;
  }
  EXPECT_EQ(0, bad);
  EXPECT_GT(news, 0);
  EXPECT_GT(olds, 0);
  EXPECT_EQ(0, hijacked);

  ASSERT_EQ(0, ws_set_load_logfile(&v->ws, (work / "update.2").c_str()));
  ASSERT_EQ(0, ws_load_scopes(&v->ws, nullptr, 0)) << view::load_last_error();
  std::string log2 = read_file(work / "update.2");
  for (const char* w : {"Keeping hijacked", "Renamed hijacked", "Overwriting hijacked"})
    EXPECT_EQ(std::string::npos, log2.find(w)) << w;
  ASSERT_EQ(0, ws_get_load_info(&v->ws, &st, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(WS_LOAD_DONE, st);
  for (const auto& n : fnames) {
    std::string text = read_file(fs::path(v->root) / n);
    ASSERT_EQ(0, text.compare(0, 4, "new ")) << n;
    ASSERT_EQ(0, modified(*v, n)) << n;
  }
  std::vector<std::string> priv;
  ASSERT_EQ(0, view::ws_list_private(&v->ws, &priv));
  EXPECT_TRUE(priv.empty()) << priv.front();
}

// A spec change and a plain update killed as their first file lands (the
// storage's records renamed in turn, their folder synced once before the
// copy area changes) leave the spec asked for, a load needed and no
// temporary; the next update completes it.
TEST_F(ViewLoad, LoadKilledAtItsFirstFileLeavesItsRecordsWhole) {
  build_tree();
  auto v = make_view();
  ASSERT_EQ(0, set_spec(*v, "element * /main/LATEST\nload /a/src\n")) << view::load_last_error();
  struct Case {
    const char* name;
    std::string spec;  // "" for an update of the spec in place
  };
  const Case cases[] = {{"new spec", "element * /main/LATEST\nload /a\n"}, {"update", ""}};
  for (const auto& c : cases) {
    newver(x, std::string("x for ") + c.name + "\n");
    vob_ob_close_all();
    pid_t pid = fork();
    if (pid == 0) {
      ws_load_observer_t obs{};
      obs.obj_end = [](void*, const char*, const char* action, int, int*) {
        if (std::string(action) == "load") raise(SIGKILL);
        return 0;
      };
      ws_set_load_observer(&v->ws, &obs);
      _exit(c.spec.empty() ? ws_load_scopes(&v->ws, nullptr, 0) : set_spec(*v, c.spec));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << c.name;
    ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &vob));
    if (!c.spec.empty()) {
      std::string text, err;
      ASSERT_EQ(0, view::stg_read_text(v->stg, "config_spec", &text, &err)) << err;
      EXPECT_EQ(c.spec, text) << c.name;
    }
    int32_t st = -1;
    ASSERT_EQ(0, ws_get_load_info(&v->ws, &st, nullptr, 0, nullptr, 0, nullptr)) << c.name;
    EXPECT_EQ(WS_LOAD_NEEDED, st) << c.name;
    for (const auto& de : fs::directory_iterator(v->stg))
      EXPECT_EQ(std::string::npos, de.path().filename().string().find(".tmp."))
          << c.name << ": " << de.path();
    ASSERT_EQ(0, ws_load_scopes(&v->ws, nullptr, 0)) << c.name << ": " << view::load_last_error();
    ASSERT_EQ(0, ws_get_load_info(&v->ws, &st, nullptr, 0, nullptr, 0, nullptr));
    EXPECT_EQ(WS_LOAD_DONE, st) << c.name;
    EXPECT_EQ(std::string("x for ") + c.name + "\n", read_file(fs::path(v->root) / "a/src/x.c"));
  }
  EXPECT_TRUE(fs::exists(fs::path(v->root) / "a/doc/r.txt"));
}

// Changes waiting beside the state (a checkin made in the view, an entry
// recorded again) are not folded into a state of their own before the walk:
// a load killed at its second file leaves them counted under what it had
// loaded, and a load that completes takes them into its state.
TEST_F(ViewLoad, LoadKilledWithChangesWaitingKeepsThemUnderItsJournal) {
  build_tree();
  for (bool kill_it : {true, false}) {
    SCOPED_TRACE(kill_it ? "killed" : "completed");
    auto v = make_view();
    ASSERT_EQ(0, set_spec(*v, "element * /main/LATEST\nload /a\n")) << view::load_last_error();
    // The checkin of x.c from this view: the new version, its copy, its record.
    const std::string mine = std::string("x checked in ") + (kill_it ? "1" : "2") + "\n";
    newver(x, mine);
    fs::path xc = fs::path(v->root) / "a/src/x.c";
    fs::permissions(xc, fs::perms::owner_write, fs::perm_options::add);
    std::ofstream(xc, std::ios::binary | std::ios::trunc) << mine;
    fs::permissions(xc, fs::perms::owner_write, fs::perm_options::remove);
    Appending ch = appending(*v);
    auto m = state(*v);
    view::LoadEntry x_ci = m["a/src/x.c"];
    const char* x_new = kill_it ? "/main/4" : "/main/5";
    ASSERT_EQ(0, vob_obj_get_oid(vob, ver(x, x_new), &x_ci.ver));
    struct stat sb {};
    ASSERT_EQ(0, stat(xc.c_str(), &sb));
    x_ci.size = uint64_t(sb.st_size);
    x_ci.mtime_ns = uint64_t(sb.st_mtim.tv_sec) * 1000000000u + uint64_t(sb.st_mtim.tv_nsec);
    x_ci.mode = sb.st_mode & 07777;
    ASSERT_EQ(0, ch.add(view::kChangeSet, m["a/src/y.c"])) << ch.err;
    ASSERT_EQ(0, ch.add(view::kChangeSet, x_ci)) << ch.err;
    // What the update loads: y.c, then r.txt (the folders in their order).
    newver(r, "r in the update\n");
    newver(y, "y in the update\n");

    vob_ob_close_all();
    pid_t pid = fork();
    if (pid == 0) {
      static int loads;
      ws_load_observer_t obs{};
      if (kill_it)
        obs.obj_end = [](void*, const char*, const char* action, int, int*) {
          if (std::string(action) == "load" && ++loads == 2) raise(SIGKILL);
          return 0;
        };
      ws_set_load_observer(&v->ws, &obs);
      _exit(ws_load_scopes(&v->ws, nullptr, 0) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &vob));
    if (kill_it) {
      ASSERT_TRUE(WIFSIGNALED(status));
      auto after = state(*v);
      EXPECT_EQ("/main/2", vid(after["a/src/y.c"]));  // the journal's, over the change
      EXPECT_EQ("/main/4", vid(after["a/src/x.c"]));  // the checkin's change
      EXPECT_EQ("/main/2", vid(after["a/doc/r.txt"]));
      for (const char* n : {"a/doc/r.txt", "a/src/x.c", "a/src/y.c"})
        EXPECT_EQ(0, modified(*v, n)) << n;
      ASSERT_EQ(0, ws_set_load_logfile(&v->ws, (work / "scratch" / "again.log").c_str()));
      ASSERT_EQ(0, ws_load_scopes(&v->ws, nullptr, 0)) << view::load_last_error();
      std::string log = read_file(work / "scratch" / "again.log");
      for (const char* w : {"Keeping hijacked", "Renamed hijacked", "Overwriting hijacked"})
        EXPECT_EQ(std::string::npos, log.find(w)) << w << "\n" << log;
    } else {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << view::load_last_error();
    }
    int32_t st = -1;
    ASSERT_EQ(0, ws_get_load_info(&v->ws, &st, nullptr, 0, nullptr, 0, nullptr));
    EXPECT_EQ(WS_LOAD_DONE, st);
    EXPECT_FALSE(fs::exists(fs::path(v->stg) / "load_changes"));
    auto done = state(*v);
    EXPECT_EQ(x_new, vid(done["a/src/x.c"]));
    EXPECT_EQ(mine, read_file(xc));
    EXPECT_EQ("y in the update\n", read_file(fs::path(v->root) / "a/src/y.c"));
    for (const char* n : {"a/doc/r.txt", "a/src/x.c", "a/src/y.c"})
      EXPECT_EQ(0, modified(*v, n)) << n;
  }
}

// A load killed once its last state is written, before its log and done
// record (the journal not yet emptied, the state's name synced only with
// the record's folder), leaves a state that holds what it loaded or
// unloaded: the next update finds nothing to do and nothing modified.
TEST_F(ViewLoad, LoadKilledAfterItsLastStateKeepsWhatItLoaded) {
  build_tree();
  auto v = make_view();
  ASSERT_EQ(0, set_spec(*v, "element * /main/LATEST\nload /a/src\n")) << view::load_last_error();
  struct Case {
    const char* name;
    const char* spec;
    bool doc;  // a/doc/r.txt loaded by it
  };
  const Case cases[] = {{"more loaded", "element * /main/LATEST\nload /a\n", true},
                        {"some unloaded", "element * /main/LATEST\nload /a/src\n", false}};
  for (const auto& c : cases) {
    newver(x, std::string("x for ") + c.name + "\n");
    vob_ob_close_all();
    pid_t pid = fork();
    if (pid == 0) {
      ws_load_observer_t obs{};
      obs.session_end = [](void*, int, int*) {
        raise(SIGKILL);
        return 0;
      };
      ws_set_load_observer(&v->ws, &obs);
      _exit(set_spec(*v, c.spec));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << c.name;
    ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &vob));
    int32_t st = -1;
    ASSERT_EQ(0, ws_get_load_info(&v->ws, &st, nullptr, 0, nullptr, 0, nullptr)) << c.name;
    EXPECT_EQ(WS_LOAD_NEEDED, st) << c.name;
    auto loaded = state(*v);
    EXPECT_EQ(c.doc, loaded.count("a/doc/r.txt") == 1) << c.name;
    EXPECT_EQ(c.doc, fs::exists(fs::path(v->root) / "a/doc/r.txt")) << c.name;
    ASSERT_EQ(1u, loaded.count("a/src/x.c")) << c.name;
    EXPECT_EQ(0, modified(*v, "a/src/x.c")) << c.name;
    ASSERT_EQ(0, ws_set_load_logfile(&v->ws, (work / "scratch" / "again.log").c_str()));
    ASSERT_EQ(0, ws_load_scopes(&v->ws, nullptr, 0)) << c.name << ": " << view::load_last_error();
    std::string log = read_file(work / "scratch" / "again.log");
    EXPECT_NE(std::string::npos, log.find("Done: 0 loaded, 0 unloaded")) << c.name << "\n" << log;
    ASSERT_EQ(0, ws_get_load_info(&v->ws, &st, nullptr, 0, nullptr, 0, nullptr));
    EXPECT_EQ(WS_LOAD_DONE, st) << c.name;
    EXPECT_EQ(std::string("x for ") + c.name + "\n", read_file(fs::path(v->root) / "a/src/x.c"));
    EXPECT_EQ(loaded.size(), state(*v).size()) << c.name;
  }
}

// A second updater sees the first one's session (state 3, its user,
// process and start) and, asked to, ends it and runs.
TEST_F(ViewLoad, SecondUpdaterSeesTheFirstAndEndsIt) {
  build_tree();
  auto v = make_view();
  ASSERT_EQ(0, set_spec(*v, "element * /main/LATEST\nload /a\n")) << view::load_last_error();
  newver(x, "x version 4\n");
  newver(r, "r version 3\n");
  vob_ob_close_all();
  std::string stop_file = v->stg + "/load.stop";
  int64_t before = time(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // The first update waits inside its first object until a stop is asked.
    static std::string* sf;
    sf = &stop_file;
    ws_load_observer_t obs{};
    obs.obj_end = [](void*, const char*, const char*, int, int*) {
      tv_testing::wait_until([] { return access(sf->c_str(), F_OK) == 0; },
                             std::chrono::seconds(60));
      return 0;
    };
    ws_set_load_observer(&v->ws, &obs);
    int rc = ws_load_scopes(&v->ws, nullptr, 0);
    ws_set_load_observer(&v->ws, nullptr);
    _exit(rc == 1067 ? 0 : 1);
  }
  int32_t st = -1;
  int64_t start = 0;
  char user[1024] = "", proc[256] = "";
  EXPECT_TRUE(tv_testing::wait_until([&] {
    return ws_get_load_info(&v->ws, &st, &start, sizeof user, user, sizeof proc, proc) == 0 &&
           st == WS_LOAD_IN_PROGRESS;
  }));
  EXPECT_EQ(std::to_string(pid), proc);
  EXPECT_NE(std::string(user).find('@'), std::string::npos);
  EXPECT_GE(start, before);
  int running = 0;
  EXPECT_EQ(0, ws_ok_to_load(&v->ws, &running));
  EXPECT_EQ(1, running);
  EXPECT_EQ(1001, ws_load_scopes(&v->ws, nullptr, 0));  // not without being asked to end it
  std::string spec = read_file(fs::path(v->stg) / "config_spec");
  EXPECT_EQ(1001, set_spec(*v, "element * /main/1\nload /a\n"));  // nor a new spec under it
  EXPECT_EQ(spec, read_file(fs::path(v->stg) / "config_spec"));

  ASSERT_EQ(0, ws_set_load_preferences(&v->ws, WS_PREF_TERMINATE, 1));
  EXPECT_EQ(0, ws_load_scopes(&v->ws, nullptr, 0)) << view::load_last_error();
  int status = -1;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &vob));
  ASSERT_EQ(0, ws_get_load_info(&v->ws, &st, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(WS_LOAD_DONE, st);
  EXPECT_EQ(0, ws_ok_to_load(&v->ws, &running));
  EXPECT_EQ(0, running);
  EXPECT_EQ("x version 4\n", read_file(fs::path(v->root) / "a/src/x.c"));
  EXPECT_EQ("r version 3\n", read_file(fs::path(v->root) / "a/doc/r.txt"));
  EXPECT_FALSE(fs::exists(stop_file));
}

}  // namespace

// The names a walk refuses to make: the reserved ones by their whole text.
TEST(ViewLoadNames, RefusesEmptyDotsSeparatorsAndReservedNames) {
  const std::string longest(NAME_MAX, 'n');
  struct Case {
    std::string name;
    bool ok;
  } cases[] = {
      {"a.c", true},
      {"...", true},
      {".x", true},
      {longest, true},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {std::string("a\0b", 3), false},
      {longest + "n", false},
      {view::kLoadTemp, false},
      {view::kRootMarker, false},
      {std::string(view::kRootMarker) + "2", true},
      {std::string(view::kLoadTemp).substr(1), true},
  };
  for (const auto& c : cases) EXPECT_EQ(view::load_name_ok(c.name), c.ok) << c.name;
}

// Loads and updates of snapshot views against real repositories (libvob,
// the type managers of the build in a private product home): config specs
// to loaded versions, updates, hijacks, preview, the hijack test, a load
// killed with SIGKILL, and two loaders of one view.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testing/support.h"
#include "view/cspec.h"
#include "view/view.h"
#include "view/view_load.h"
#include "view/view_stg.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

// The handle record the library's files share (its storage fields).
#include "../src/view_int.h"

namespace fs = std::filesystem;

namespace {

constexpr vob_mtype_t kElemType = 13, kLabelType = 20, kBranchType = 14;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const fs::path& p, const std::string& text) {
  fs::remove(p);
  std::ofstream out(p, std::ios::binary);
  out << text;
}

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
    fs::create_directories(home.lib() / "mgrs");
    for (const char* m : {"text_file_delta", "binary_delta"})
      fs::create_directory_symlink(fs::path(tv_testing::bin_dir()) / ".." / "lib" / "mgrs" / m,
                                   home.lib() / "mgrs" / m);
    std::string storage = (home / "var/a.vbs").string();
    ASSERT_EQ(0, vob_ob_create_fl_schema(storage.c_str(), "/vobs/a", "", 0, 0, &vob))
        << slurp(home / "log/vob_log");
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
          << slurp(home / "log/vob_log");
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
    spit(f, text);
    ASSERT_EQ(
        0, vob_utl_checkin(vob, f.c_str(), nullptr, elem, bra, nullptr, 1, 0, 0, 0, 1, 0, &ev, &v))
        << slurp(home / "log/vob_log");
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
    spit(fs::path(v->root) / ".tolvane_view", v->stg + "\n");
    EXPECT_EQ(0, view::ws_open_root(v->root, &v->ws, &err)) << err;
    v->vh.stg = v->stg;
    v->vh.ident = id;
    return v;
  }
  int set_spec(View& v, const std::string& text) {
    fs::path f = work / "scratch" / "cs.txt";
    spit(f, text);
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
    return slurp(buf);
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
        << view::load_last_error() << slurp(work / "scratch" / "update.log");
    view::ConfigSpec cs;
    std::string err;
    ASSERT_EQ(0, view::cspec_compile(c.spec, nullptr, &cs, &err)) << err;
    std::map<std::string, std::string> got;
    for (auto& [name, e] : state(*v)) {
      if (e.kind != 1) continue;
      got[name] = vid(e) + "|" + (e.rule < cs.rules.size() ? cs.rules[e.rule].text : "?");
      uint32_t d = 0;
      ASSERT_EQ(0, vob_obj_oid_to_dbid(vob, &e.ver, &d));
      EXPECT_EQ(data_of(d), slurp(fs::path(v->root) / name)) << name;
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
  ASSERT_TRUE(st.count("a/src/y.c")) << slurp(work / "scratch" / "update.log");
  EXPECT_EQ(st["a/src/y.c"].flags & 1, 1);
  EXPECT_EQ(st["a/src/y.c"].rule, 0u);
  EXPECT_EQ(vid(st["a/src/x.c"]), "/main/3");
  vob_view_set_hooks(nullptr);
}

}  // namespace

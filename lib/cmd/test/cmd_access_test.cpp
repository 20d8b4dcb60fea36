// Storage pools and locks as tolvtool sessions in the copy area of one
// snapshot view over one repository, made once for the whole program: each
// test works on pools, elements and types of its own.
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_protect.h"
#include "testing/support.h"
#include "view/view.h"
#include "vob/vob.h"
#include "vob/vob_info.h"
#include "vob/vob_ver.h"

namespace {

namespace fs = std::filesystem;

// tolvtool's exit status when a command returned a failure.
constexpr int kToolFailed = 2;

void spit(const fs::path& p, const std::string& text) {
  fs::remove(p);
  std::ofstream(p, std::ios::binary) << text;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string me() {
  struct passwd* pw = getpwuid(geteuid());
  return pw ? pw->pw_name : std::to_string(geteuid());
}

// The repository "/vobs/a" and the snapshot view "cv" whose copy area loads
// it at <work>/ws/a, with file elements of three versions each.
struct World {
  tv_testing::TempHome home;
  tv_testing::PrivateLockManager lockmgr;
  tv_testing::TempDir work{"access"};
  vob_vob_h_t_struct* vob = nullptr;
  vob_event_info_t ev{};
  uint32_t root = 0;
  std::string area, stg, storage;
  std::map<std::string, uint32_t> elems;
  bool ok = false;
  std::string why;

  uint32_t main_of(uint32_t elem) {
    uint32_t b = 0;
    vob_elem_get_main_branch(vob, elem, &b);
    return b;
  }
  bool mkelems(uint32_t dir, const std::vector<std::string>& names,
               const char* eltype = "text_file") {
    uint32_t type = 0, co = 0, nv = 0;
    if (vob_resolve_type(vob, 13, eltype, 0, 0, &type) != 0 ||
        vob_utl_checkout_pvt(vob, nullptr, nullptr, dir, 0, 0, nullptr, VOB_CO_NDATA, nullptr, 0,
                             &ev, nullptr, nullptr, 0, &co) != 0)
      return false;
    for (const auto& n : names) {
      uint32_t elem = 0;
      if (vob_elem_create_cat_pname_update(vob, co, n.c_str(), type, &ev, &elem, nullptr) != 0)
        return false;
      elems[n] = elem;
    }
    return vob_utl_checkin(vob, nullptr, nullptr, dir, main_of(dir), nullptr, 1, 0, 0, 0, 1, 0, &ev,
                           &nv) == 0;
  }
  bool newver(uint32_t elem, const std::string& text) {
    fs::path f = work / ("e" + std::to_string(elem));
    uint32_t c = 0, v = 0;
    if (vob_utl_checkout_pvt(vob, f.c_str(), f.c_str(), elem, main_of(elem), 0, nullptr, 0, nullptr,
                             0, &ev, nullptr, nullptr, 0, &c) != 0)
      return false;
    spit(f, text);
    return vob_utl_checkin(vob, f.c_str(), nullptr, elem, main_of(elem), nullptr, 1, 0, 0, 0, 1, 0,
                           &ev, &v) == 0;
  }

  void build() {
    home.install_templates();
    fs::create_directories(home.lib() / "mgrs");
    for (const char* m : {"text_file_delta", "binary_delta"})
      fs::create_directory_symlink(fs::path(tv_testing::bin_dir()) / ".." / "lib" / "mgrs" / m,
                                   home.lib() / "mgrs" / m);
    storage = (home / "var/a.vbs").string();
    if (vob_ob_create_fl_schema(storage.c_str(), "/vobs/a", "", 0, 0, &vob) != 0) {
      why = "repository";
      return;
    }
    vob_event_info_get_curr(vob, nullptr, &ev);
    vob_ob_get_root_nsdir_elem(vob, &root);
    const std::vector<std::string> files{"p1.c", "p2.c", "p3.c", "p4.c", "k1.c",
                                         "k2.c", "l1.c", "l2.c", "l3.c"};
    if (!mkelems(root, files) || !mkelems(root, {"pd", "tree"}, "directory") ||
        !mkelems(elems["tree"], {"f1.c"}) || !mkelems(elems["tree"], {"sub"}, "directory") ||
        !mkelems(elems["sub"], {"f2.c"})) {
      why = "elements";
      return;
    }
    // A binary element keeps one container per version: moves of several.
    if (!mkelems(root, {"bin.dat"}, "binary_delta_file")) {
      why = "binary element";
      return;
    }
    for (const auto& f : files)
      for (int v = 1; v <= 2; v++)
        if (!newver(elems[f], f + " version " + std::to_string(v) + "\n")) {
          why = "versions";
          return;
        }
    for (int v = 1; v <= 3; v++)
      if (!newver(elems["bin.dat"], std::string(3000 * v, char('a' + v)))) {
        why = "binary versions";
        return;
      }

    area = (work / "ws").string();
    stg = (work / "cv.vws").string();
    why = "view";
    if (ws_create(area.c_str(), nullptr, 0, nullptr) != 0) return;
    view_handle_t* h = nullptr;
    tbs_uuid_t uuid{};
    if (view_create_from_hostpaths(stg.c_str(), nullptr, nullptr, nullptr, 0, 0, 0,
                                   VIEW_CREATE_SNAPSHOT, 0, &uuid, &h) != 0 ||
        view_create_view_tag_uuid("cv", stg.c_str(), "", nullptr, VIEW_NO_GPATH, nullptr, nullptr,
                                  0, 1, 0, nullptr) != 0)
      return;
    ws_handle_t* ws = nullptr;
    if (ws_create(area.c_str(), h, 0, &ws) != 0) return;
    view_free_handle(h);
    spit(work / "cs", "element * CHECKEDOUT\nelement * /main/LATEST\nload /a\n");
    if (ws_set_spec(ws, (work / "cs").c_str()) != 0) return;
    ws_free_handle(ws);
    spit(area + "/a/private.txt", "view-private\n");
    vob_ob_end_reads();
    ok = true;
  }
};

class CmdAccess : public ::testing::Test {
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

  static tv_testing::RunResult tool(const std::vector<std::string>& args,
                                    const std::string& input = "",
                                    const std::vector<std::string>& env = {}) {
    vob_ob_end_reads();
    std::vector<std::string> argv{tv_testing::bin_dir() + "/tolvtool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return tv_testing::run(argv, input, env, std::chrono::seconds(120), w->area + "/a");
  }
  static uint32_t pool(const char* name) {
    uint32_t p = 0;
    vob_ob_end_reads();
    EXPECT_EQ(0, vob_resolve_type(w->vob, 12, name, 0, 0, &p)) << name;
    return p;
  }
  // The container paths of every version of an element.
  static std::vector<std::string> containers(const std::string& name) {
    std::vector<std::string> out;
    uint32_t b = w->main_of(w->elems[name]);
    for (int n = 0;; n++) {
      uint32_t v = 0;
      if (vob_branch_get_ver(w->vob, b, n, &v) != 0) break;
      char data[2048] = "";
      if (n > 0 && vob_ver_get_container_pname(w->vob, v, sizeof data, data) == 0)
        out.push_back(data);
    }
    vob_ob_end_reads();
    return out;
  }
  // Every version of the element reads back from its container.
  static void expect_readable(const std::string& name) {
    fs::remove_all(w->storage + "/c");
    uint32_t b = w->main_of(w->elems[name]);
    for (int n = 1;; n++) {
      uint32_t v = 0;
      if (vob_branch_get_ver(w->vob, b, n, &v) != 0) break;
      char data[2048] = "";
      ASSERT_EQ(0, vob_ver_get_data_pname(w->vob, v, sizeof data, data)) << name << " " << n;
      std::string text = slurp(data);
      if (name != "bin.dat")
        EXPECT_EQ(name + " version " + std::to_string(n) + "\n", text);
      else
        EXPECT_EQ(std::string(3000 * n, char('a' + n)), text);
    }
    vob_ob_end_reads();
  }
  static void expect_db_clean() {
    vob_ob_close_all();
    auto r = tv_testing::run({tv_testing::bin_dir() + "/tvdb", "check",
                              w->storage + "/db/vob_db.dbd", w->storage + "/db"});
    EXPECT_EQ(0, r.status) << r.out << r.err;
    vob_resolve_vob("/vobs/a", 0, &w->vob);
  }
};
std::unique_ptr<World> CmdAccess::w;

// ---- pools ----

TEST_F(CmdAccess, PoolsAreMadeUpdatedListedAndRemoved) {
  auto r = tool({"mkpool", "-source", "-c", "big files", "big"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Created pool \"big\".\n", r.out);
  EXPECT_TRUE(fs::is_directory(w->storage + "/s/big"));
  r = tool({"mkpool", "-cleartext", "-size", "200", "100", "-age", "5", "-alert", "warn-me", "-nc",
            "cache"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(fs::is_directory(w->storage + "/c/cache"));

  // An update that gives only the sizes keeps the age and alert command.
  r = tool({"mkpool", "-update", "-size", "900", "800", "cache"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Updated pool \"cache\".\n", r.out);
  int32_t kind = 0, max = 0, reclaim = 0, age = 0;
  char alert[256] = "";
  ASSERT_EQ(0, vob_pool_get_info(w->vob, pool("cache"), &kind, &max, &reclaim, &age, sizeof alert,
                                 alert));
  EXPECT_EQ(3, kind);
  EXPECT_EQ(900, max);
  EXPECT_EQ(800, reclaim);
  EXPECT_EQ(5, age);
  EXPECT_STREQ("warn-me", alert);

  struct {
    std::vector<std::string> args;
    std::string err;  // part of the error; "" none expected
  } refused[] = {
      // -ln with two pools is refused before anything is made.
      {{"mkpool", "-source", "-ln", w->work.path().string(), "two1", "two2"}, "Too many fields"},
      {{"mkpool", "-source", "-nc", "big"}, "already exists"},
      {{"mkpool", "-source", "-nc", "sdft"}, "already exists"},
      {{"mkpool", "-update", "-age", "3", "nosuch"}, "nosuch"},
      {{"rmpool", "pool:nosuch"}, "nosuch"},
  };
  for (const auto& c : refused) {
    auto x = tool(c.args);
    EXPECT_EQ(kToolFailed, x.status) << c.args[c.args.size() - 1] << x.out;
    EXPECT_TRUE(contains(x.err, c.err)) << x.err;
  }
  EXPECT_FALSE(fs::exists(w->storage + "/s/two1"));
  uint32_t none = 0;
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_resolve_type(w->vob, 12, "two1", 0, 0, &none));

  // A pool linked to a directory of the user's keeps its data there.
  fs::create_directories(w->work / "elsewhere");
  r = tool({"mkpool", "-source", "-nc", "-ln", (w->work / "elsewhere").string(), "linked"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(fs::is_symlink(w->storage + "/s/linked"));

  // lspool hides obsolete pools unless asked or named.
  r = tool({"lock", "-obsolete", "pool:linked"});
  ASSERT_EQ(0, r.status) << r.err;
  r = tool({"lspool", "-short"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("big\ncache\n", r.out);
  r = tool({"lspool", "-short", "-obsolete"});
  EXPECT_EQ("big\ncache\nlinked (obsolete)\n", r.out);
  r = tool({"lspool", "-short", "linked"});
  EXPECT_EQ("linked (obsolete)\n", r.out);
  r = tool({"lspool", "-long", "-invob", "/vobs/a", "big"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, "big files")) << r.out;

  r = tool({"unlock", "pool:linked"});
  ASSERT_EQ(0, r.status) << r.err;
  r = tool({"rmpool", "linked"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Removed pool \"linked\".\n", r.out);
  EXPECT_FALSE(fs::exists(w->storage + "/s/linked"));
  EXPECT_TRUE(fs::is_directory(w->work / "elsewhere"));  // the user's directory stays
}

TEST_F(CmdAccess, ChpoolAsksPerElementAndMovesEveryVersion) {
  ASSERT_EQ(0, tool({"mkpool", "-source", "-nc", "moved"}).status);
  // Asked once per element: "no" leaves p1.c alone and is no failure.
  auto r = tool({"chpool", "-nc", "pool:moved", "p1.c", "p2.c", "p3.c"}, "no\nyes\nyes\n");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  std::string all = r.out + r.err;
  for (const char* e : {"p1.c", "p2.c", "p3.c"})
    EXPECT_TRUE(contains(all, "Move all versions of element \"" + w->area + "/a/" + e + "\"?"))
        << all;
  EXPECT_TRUE(contains(r.out, "a/p2.c\" to \"moved\".")) << r.out;
  EXPECT_TRUE(contains(r.out, "a/p3.c\" to \"moved\".")) << r.out;
  EXPECT_FALSE(contains(r.out, "p1.c\" to")) << r.out;
  for (const auto& c : containers("p1.c")) EXPECT_EQ(0u, c.find("s/sdft/")) << c;
  for (const char* e : {"p2.c", "p3.c"}) {
    auto cs = containers(e);
    ASSERT_FALSE(cs.empty());
    for (const auto& c : cs) EXPECT_EQ(0u, c.find("s/moved/")) << c;
    expect_readable(e);
  }
  uint32_t p = 0;
  ASSERT_EQ(0, vob_elem_get_pool(w->vob, w->elems["p2.c"], 1, &p));
  EXPECT_EQ(pool("moved"), p);
  // Nothing is left behind in the default pool.
  for (const auto& e : fs::directory_iterator(w->storage + "/s/sdft")) {
    for (const char* name : {"p2.c", "p3.c"})
      for (const auto& c : containers(name)) EXPECT_NE(fs::path(c).filename(), e.path().filename());
  }

  // A binary element's several containers all move; -force asks nothing.
  r = tool({"chpool", "-force", "-nc", "moved", "bin.dat"});
  ASSERT_EQ(0, r.status) << r.err;
  auto bins = containers("bin.dat");
  EXPECT_GE(bins.size(), 2u);
  for (const auto& c : bins) EXPECT_EQ(0u, c.find("s/moved/")) << c;
  expect_readable("bin.dat");

  // The abort answer ends the command; a used pool is not removed.
  r = tool({"chpool", "-nc", "moved", "p4.c", "p1.c"}, "abort\n");
  EXPECT_EQ(kToolFailed, r.status);
  EXPECT_TRUE(contains(r.err, "Command aborted.")) << r.err;
  r = tool({"rmpool", "moved"});
  EXPECT_EQ(kToolFailed, r.status);
  EXPECT_TRUE(contains(r.err, "Unable to remove pool") || contains(r.err, "in use")) << r.err;
  EXPECT_TRUE(fs::is_directory(w->storage + "/s/moved"));

  // Not an element; a pool of no such name.
  r = tool({"chpool", "-force", "moved", "private.txt"});
  EXPECT_EQ(kToolFailed, r.status);
  EXPECT_TRUE(contains(r.err, "Not an element: \"private.txt\".")) << r.err;
  r = tool({"chpool", "-force", "nosuch", "p4.c"});
  EXPECT_EQ(kToolFailed, r.status);
  expect_db_clean();
}

TEST_F(CmdAccess, AChpoolKilledAnywhereLeavesEveryVersionReadable) {
  ASSERT_EQ(0, tool({"mkpool", "-source", "-nc", "killpool"}).status);
  for (const char* point : {"vob.chpool.copied", "vob.chpool.committed"}) {
    const char* elem = std::string(point) == "vob.chpool.copied" ? "k1.c" : "k2.c";
    auto r = tool({"chpool", "-force", "-nc", "killpool", elem}, "",
                  {std::string("TVANE_FAULT_POINT=") + point, "TVANE_NO_LOG=1"});
    EXPECT_NE(0, r.status) << point;
    expect_readable(elem);
    expect_db_clean();
    // The next move finishes the work.
    r = tool({"chpool", "-force", "-nc", "killpool", elem});
    ASSERT_EQ(0, r.status) << point << r.err;
    for (const auto& c : containers(elem)) EXPECT_EQ(0u, c.find("s/killpool/")) << c;
    expect_readable(elem);
  }
  expect_db_clean();
}

// ---- protection ----

TEST(ProtectParseMode, ClausesGiveTheMaskAndValue) {
  struct {
    const char* expr;
    uint32_t mask, value;
  } ok[] = {
      {"755", 0x3FFFF, 0755},
      {"0", 0x3FFFF, 0},
      {"777777", 0x3FFFF, 0777777},
      {"u+x,go-w", 0122, 0100},
      {"+r", 0444, 0444},
      {"u+s,g+s", 06000, 06000},
      {"a+s", 0, 0},  // set-id bits follow the letters u and g only
      {"o+t", 01000, 01000},
      {"u=rw", 0100 * 0xE07, 0600},
      {"go=", 0011 * 0xE07, 0},
      {"644,u+x", 0x3FFFF, 0744},
      {"ugoa+rwxs", 0777 | 06000, 0777 | 06000},
  };
  for (const auto& c : ok) {
    uint32_t mask = 1, value = 1;
    ASSERT_EQ(0, protect_parse_mode(c.expr, &mask, &value)) << c.expr;
    EXPECT_EQ(c.mask, mask) << c.expr;
    EXPECT_EQ(c.value, value) << c.expr;
  }
  // 127 characters are taken; a valid expression one longer is refused, never cut.
  std::string long_ok, too_long;
  for (int i = 0; i < 31; i++) long_ok += "u+x,";
  too_long = long_ok + "u+rx";
  long_ok += "u+x";
  ASSERT_EQ(127u, long_ok.size());
  uint32_t m = 0, v = 0;
  EXPECT_EQ(0, protect_parse_mode(long_ok.c_str(), &m, &v));
  EXPECT_EQ(0100u, m);
  std::vector<std::string> bad{"z+x",   "u+x junk", "u+q",     "",        "u+x,",    ",u+x",
                               "=",     "u+",       "uuuuu+x", "u+rwxst", "1000000", "8",
                               "u+x=r", "-",        too_long,  "u +x"};
  for (const auto& e : bad) {
    uint32_t mask = 7, value = 7;
    EXPECT_EQ(1001, protect_parse_mode(e.c_str(), &mask, &value)) << e;
    EXPECT_EQ(7u, mask) << e;  // nothing handed on
  }
}

TEST_F(CmdAccess, ProtectChangesModesAndRefusesWhatItCannot) {
  auto mode_of = [](uint32_t elem) {
    vob_fstat_db_t st{};
    EXPECT_EQ(0, vob_obj_get_fstat_db(w->vob, elem, 0, &st));
    vob_ob_end_reads();
    return static_cast<uint32_t>(st.w[1]);
  };
  uint32_t p4 = w->elems["p4.c"];
  ASSERT_EQ(0, tool({"protect", "-chmod", "644", "p4.c"}).status);
  EXPECT_EQ(0644u, mode_of(p4) & 07777);
  auto r = tool({"protect", "-chmod", "u+x,go-w", "p4.c"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Changed protection on \"p4.c\".\n", r.out);
  EXPECT_EQ(0744u, mode_of(p4) & 07777);

  // Refusals before any operand is touched.
  for (const char* e : {"z+x", "u+x junk"}) {
    r = tool({"protect", "-chmod", e, "p4.c"});
    EXPECT_EQ(kToolFailed, r.status) << e;
    EXPECT_TRUE(contains(r.err, "Unable to parse rights expression")) << r.err;
    EXPECT_EQ("", r.out);
  }
  EXPECT_EQ(0744u, mode_of(p4) & 07777);

  // -modmaster: only label types, and no 452 for the others.
  uint32_t lb = 0;
  ASSERT_EQ(0, vob_lbtype_create(w->vob, "PROTECTED", 0, &w->ev, &lb));
  vob_ob_end_reads();
  r = tool({"protect", "-modmaster", "brtype:main@/vobs/a"});
  EXPECT_EQ(kToolFailed, r.status);
  EXPECT_TRUE(contains(r.err, "doesn't support the mod_master property")) << r.err;
  EXPECT_FALSE(contains(r.err, "Unable to change protection")) << r.err;
  r = tool({"protect", "-modmaster", "lbtype:PROTECTED"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Changed protection on \"lbtype:PROTECTED@/vobs/a\".\n", r.out);
  // -chrolemap of a branch type is not supported.
  r = tool({"protect", "-chrolemap", "rolemap:R@/vobs/a", "brtype:main@/vobs/a"});
  EXPECT_EQ(kToolFailed, r.status);
  EXPECT_TRUE(contains(r.err, "Changing the rolemap for objects of type")) << r.err;
  EXPECT_TRUE(contains(r.err, "Unable to change protection")) << r.err;
}

TEST_F(CmdAccess, ProtectRecursesOverFilesOnly) {
  auto mode_of = [](const char* name) {
    vob_fstat_db_t st{};
    vob_obj_get_fstat_db(w->vob, w->elems[name], 0, &st);
    vob_ob_end_reads();
    return static_cast<uint32_t>(st.w[1]) & 07777;
  };
  // -recurse on a file changes the file alone.
  auto r = tool({"protect", "-recurse", "-chmod", "600", "p3.c"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(0600u, mode_of("p3.c"));
  uint32_t tree_before = mode_of("tree"), sub_before = mode_of("sub");
  r = tool({"protect", "-recurse", "-file", "-chmod", "640", "tree"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(0640u, mode_of("f1.c"));
  EXPECT_EQ(0640u, mode_of("f2.c"));
  EXPECT_EQ(tree_before, mode_of("tree"));
  EXPECT_EQ(sub_before, mode_of("sub"));
  EXPECT_TRUE(contains(r.out, "tree/sub/f2.c")) << r.out;
  EXPECT_FALSE(contains(r.out, "\"tree\"")) << r.out;
}

// ---- storage protection ----

// protectview has no command-name row in tolvtool: its export is called.
int protectview(const std::string& stg, const char* chmod_expr) {
  std::string op = stg, expr = chmod_expr;
  char* ops[] = {op.data()};
  cmd_protectview_args_t a{};
  a.revision = CMD_PROTECTVIEW_ARGS_REVISION;
  a.operands = {ops, 1};
  a.force = 1;
  a.chmod = expr.data();
  int st = cmd_protectview(&a);
  vob_ob_end_reads();
  return st;
}

TEST_F(CmdAccess, ProtectviewChangesTheStorageButNeverThroughALink) {
  auto mode = [](const fs::path& p) {
    struct stat sb {};
    EXPECT_EQ(0, lstat(p.c_str(), &sb)) << p;
    return sb.st_mode & 07777;
  };
  const fs::path stg = w->stg, outside = w->work / "outside.txt";
  spit(outside, "not the view's\n");
  chmod(outside.c_str(), 0600);
  fs::create_symlink(outside, stg / "link-out");
  fs::create_directories(stg / "deep");
  spit(stg / "deep" / "f", "x\n");
  chmod((stg / "deep" / "f").c_str(), 0644);

  ASSERT_EQ(0, protectview(stg.string(), "go-r"));
  EXPECT_EQ(0600u, mode(stg / "deep" / "f"));
  EXPECT_EQ(0711u, mode(stg / "deep") & 0777);
  // The link's target outside the storage keeps its mode; the link stays.
  EXPECT_EQ(0600u, mode(outside));
  EXPECT_TRUE(fs::is_symlink(stg / "link-out"));
  chmod(outside.c_str(), 0640);
  ASSERT_EQ(0, protectview(stg.string(), "go+r"));
  EXPECT_EQ(0640u, mode(outside));
  EXPECT_EQ(0644u, mode(stg / "deep" / "f"));
  EXPECT_EQ(0755u, mode(stg / "deep") & 0777);

  // Not a view storage; an expression that does not parse changes nothing.
  fs::create_directories(w->work / "plain");
  EXPECT_EQ(1001, protectview((w->work / "plain").string(), "755"));
  EXPECT_EQ(1001, protectview(stg.string(), "go+z"));
  EXPECT_EQ(0644u, mode(stg / "deep" / "f"));
  // A storage whose identity record cannot be read, without both -chown and
  // -chgrp: the command ends with 1018 and touches nothing.
  const fs::path bad = w->work / "bad.vws";
  fs::create_directories(bad / "sub");
  spit(bad / ".view", "not an identity record\n");
  chmod((bad / "sub").c_str(), 0700);
  {
    const fs::path errs = w->work / "protectview.err";
    fflush(stderr);
    int keep = dup(2);
    int fd = open(errs.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    dup2(fd, 2);
    close(fd);
    int st = protectview(bad.string(), "755");
    fflush(stderr);
    dup2(keep, 2);
    close(keep);
    EXPECT_EQ(1001, st);
    EXPECT_TRUE(contains(slurp(errs), "Unable to determine current protection information"))
        << slurp(errs);
    EXPECT_EQ(0700u, mode(bad / "sub") & 0777);
  }
  fs::remove_all(bad);

  // Another Unix user may not protect this user's storage.
  if (geteuid() == 0) {
    chmod(w->work.path().c_str(), 0755);  // the other user reaches the storage
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
      _exit(protectview(stg.string(), "777") == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(1, WEXITSTATUS(status));
    EXPECT_EQ(0644u, mode(stg / "deep" / "f"));
    EXPECT_EQ(0755u, mode(stg / "deep") & 0777);
    chmod(w->work.path().c_str(), 0700);
  }
  fs::remove(stg / "link-out");
  fs::remove_all(stg / "deep");
}

TEST_F(CmdAccess, ProtectvobRegroupsTheStorageOnlyForItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "giving storage another group needs root";
  // getgrgid answers in one static record: each name is copied at once.
  struct group* gr = getgrgid(65534);
  if (!gr) GTEST_SKIP() << "no group 65534";
  const std::string other = gr->gr_name;
  const gid_t other_gid = gr->gr_gid;
  gr = getgrgid(getegid());
  if (!gr) GTEST_SKIP() << "no name for this process's group";
  const std::string own = gr->gr_name;
  auto gid_of = [](const std::string& p) {
    struct stat sb {};
    EXPECT_EQ(0, lstat(p.c_str(), &sb)) << p;
    return sb.st_gid;
  };
  const std::string pool = w->storage + "/s/sdft";
  // Answered no: nothing changes, no failure.
  auto r = tool({"protectvob", "-chgrp", other, w->storage}, "no\n");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, "Pool \"s/sdft\" needs to be protected correctly."))
      << r.out << r.err;
  EXPECT_EQ(getegid(), gid_of(pool));

  // Another Unix user may not.
  if (access("/usr/bin/setpriv", X_OK) == 0) {
    chmod(w->home.path().c_str(), 0755);
    auto o = tv_testing::run(
        {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
         tv_testing::bin_dir() + "/tolvtool", "protectvob", "-force", "-chgrp", other, w->storage},
        "", {"TOLVANE_EDITION=full"}, std::chrono::seconds(120), "/");
    EXPECT_EQ(kToolFailed, o.status) << o.out << o.err;
    EXPECT_EQ(getegid(), gid_of(pool));
    chmod(w->home.path().c_str(), 0700);
  }

  // Killed part way: every element still reads and the database is whole.
  r = tool({"protectvob", "-force", "-chgrp", other, w->storage}, "",
           {"TVANE_FAULT_POINT=vob.protectvob.pool", "TVANE_NO_LOG=1"});
  EXPECT_NE(0, r.status);
  expect_readable("p1.c");
  expect_db_clean();

  r = tool({"protectvob", "-force", "-chgrp", other, w->storage});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(other_gid, gid_of(pool));
  EXPECT_EQ(other_gid, gid_of(w->storage + "/db"));
  expect_readable("p1.c");
  r = tool({"protectvob", "-force", "-chgrp", own, w->storage});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(getegid(), gid_of(pool));
  expect_db_clean();
}

// protectvob's property options, each on its own: what the repository
// then reads back, the refusals that fail the operand, the warnings that do
// not, and the feature levels below which srfm and evil twins are refused.
TEST_F(CmdAccess, ProtectvobChangesTheRepositorysProperties) {
  const std::string& stg = w->storage;
  struct Case {
    std::vector<std::string> opts;
    int status;
    std::string text;  // in the output, or in the errors when it is not there
  } cases[] = {
      {{"-enable_modmaster"},
       0,
       "VOB \"" + stg + "\" now allows types to have modmaster property applied.\n"},
      {{"-enable_modmaster"}, kToolFailed, "already allows types to have modmaster property."},
      {{"-atomic_checkin"}, 0, "VOB \"" + stg + "\" set to enable atomic checkin.\n"},
      {{"-natomic_checkin"}, kToolFailed, "Trouble setting atomic checkin property for VOB"},
      {{"-nsrfm"}, 0, "set to disable synchronous request for mastership."},
      {{"-srfm"}, 0, "Trouble setting synchronous request for mastership property"},
      {{"-evil_twin_warn"}, 0, "VOB \"/vobs/a\" set to enable evil twin detection with warning."},
      {{"-nevil_twin_case_sens"},
       0,
       "VOB \"/vobs/a\" set to case insensitive evil twin detection."},
      {{"-min_client_flevel", "5"}, 0, "Minimum client feature level for " + stg + " is now 5."},
      {{"-nremote_admin"}, 0, "set to deny modify by remote privileged user."},
      {{"-remote_admin"}, 0, "set to allow modify by remote privileged user."},
      {{"-enable_acls"}, kToolFailed, "ACL enforcement is not available"},
  };
  int32_t old_level = 0;
  ASSERT_EQ(0, vob_ob_get_min_client_flevel(w->vob, &old_level));
  vob_ob_end_reads();
  for (const Case& c : cases) {
    std::vector<std::string> args{"protectvob"};
    args.insert(args.end(), c.opts.begin(), c.opts.end());
    args.push_back(stg);
    auto r = tool(args);
    SCOPED_TRACE(c.opts[0]);
    EXPECT_EQ(c.status, r.status) << r.out << r.err;
    EXPECT_TRUE(contains(r.out + r.err, c.text)) << r.out << r.err;
    // No property option reaches the owner and group.
    EXPECT_FALSE(contains(r.out, "affects the protection")) << r.out;
  }
  int on = 0;
  EXPECT_EQ(0, vob_ob_is_mod_master_enabled(w->vob, &on));
  EXPECT_EQ(1, on);
  vob_evil_twin_t et{};
  ASSERT_EQ(0, vob_ob_evil_twin_get_info(w->vob, &et));
  EXPECT_EQ(2, et.mode);
  EXPECT_EQ(0, et.case_sensitive);
  int32_t level = 0;
  EXPECT_EQ(0, vob_ob_get_min_client_flevel(w->vob, &level));
  EXPECT_EQ(5, level);
  vob_ob_end_reads();
  ASSERT_EQ(0, tool({"protectvob", "-min_client_flevel", std::to_string(old_level), stg}).status);

  // Below feature level 7 evil twins are refused with an error that does not
  // fail the command (no repository is made below level 6, srfm's limit).
  vob_vob_h_t_struct* low = nullptr;
  const std::string low_stg = (w->home / "var/low.vbs").string();
  ASSERT_EQ(0, vob_ob_create_fl_schema(low_stg.c_str(), "/vobs/low", "", 6, 0, &low));
  vob_ob_end_reads();
  auto r = tool({"protectvob", "-nevil_twin", low_stg});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.err, "not valid while VOB feature level is less than 7.")) << r.err;
  r = tool({"protectvob", "-nsrfm", low_stg});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, "set to disable synchronous request for mastership.")) << r.out;

  // Another Unix user changes none of them: the repository refuses each
  // setter whoever calls it, and the command refuses the operand.
  if (geteuid() == 0) {
    chmod(w->home.path().c_str(), 0755);  // the other user reaches the storage
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
      int refused = 0;
      refused += vob_ob_set_mod_master(w->vob) != 0;
      refused += vob_ob_set_min_client_flevel(w->vob, 9) != 0;
      refused += vob_ob_set_atomic_checkin(w->vob, 1) != 0;
      refused += vob_ob_set_srfm(w->vob, 0) != 0;
      refused += vob_ob_set_remote_privileged(w->vob, 0) != 0;
      std::string op = stg;
      char* ops[] = {op.data()};
      cmd_protectvob_args_t a{};
      a.revision = CMD_PROTECTVOB_ARGS_REVISION;
      a.operands = {ops, 1};
      a.evil_twin = 1;
      refused += cmd_protectvob(&a) == 1001;
      // Nor the group of the storage, the command's arguments whatever.
      std::string group = "root";
      a.evil_twin = 0;
      a.force = 1;
      a.chgrp = group.data();
      refused += cmd_protectvob(&a) == 1001;
      _exit(refused);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(7, WEXITSTATUS(status));
    chmod(w->home.path().c_str(), 0700);
    int allow = 0;
    EXPECT_EQ(0, vob_ob_get_remote_privileged(w->vob, &allow));
    EXPECT_EQ(1, allow);
    ASSERT_EQ(0, vob_ob_evil_twin_get_info(w->vob, &et));
    EXPECT_EQ(2, et.mode);
    EXPECT_EQ(0, vob_ob_get_min_client_flevel(w->vob, &level));
    EXPECT_EQ(old_level, level);
    vob_ob_end_reads();
  }
}

// ---- locks ----

TEST_F(CmdAccess, LocksTheirRefusalsAndListing) {
  // Refusals before any operand is resolved: no "not found" for "nosuch".
  auto r = tool({"lock", "-obsolete", "-nusers", "u1", "nosuch"});
  EXPECT_EQ(kToolFailed, r.status);
  EXPECT_FALSE(contains(r.err, "nosuch")) << r.err;
  r = tool({"lock", "-cfile", (w->work / "missing-comment").string(), "l1.c"});
  EXPECT_EQ(kToolFailed, r.status);
  vob_lock_info_t li{};
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_obj_get_lock(w->vob, w->elems["l1.c"], 0, 0, &li));
  vob_ob_end_reads();

  // -version on an element fails for that operand; the next is locked.
  r = tool({"lock", "-version", "l1.c@@", "l2.c@@/main/1"});
  EXPECT_EQ(kToolFailed, r.status);
  EXPECT_TRUE(contains(r.err, "is not a version")) << r.err;
  EXPECT_TRUE(contains(r.out, "Locked version \"l2.c@@/main/1\".")) << r.out;

  // A version-extended pathname without -version locks its element.
  r = tool({"lock", "-nusers", me(), "l3.c@@/main/2"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, "Locked ")) << r.out;
  EXPECT_TRUE(contains(r.out, "\"l3.c\".")) << r.out;
  ASSERT_EQ(0, vob_obj_get_lock(w->vob, w->elems["l3.c"], 0, 0, &li));
  ASSERT_EQ(1, li.nusers);
  EXPECT_EQ(me(), li.users[0]);
  vob_ob_free_lock_info(w->vob, &li);
  vob_ob_end_reads();
  // Locked twice: refused unless replaced.
  EXPECT_EQ(kToolFailed, tool({"lock", "l3.c"}).status);
  r = tool({"lock", "-replace", "-obsolete", "l3.c"});
  ASSERT_EQ(0, r.status) << r.err;

  r = tool({"lock", "brtype:main@/vobs/a"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Locked branch type \"main\".\n", r.out);

  // lslock of the repository lists every lock but the obsolete one.
  r = tool({"lslock", "-short"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, "main")) << r.out;
  EXPECT_TRUE(contains(r.out, "l2.c")) << r.out;
  EXPECT_FALSE(contains(r.out, "l3.c")) << r.out;
  r = tool({"lslock", "-short", "-obsolete"});
  EXPECT_TRUE(contains(r.out, "l3.c")) << r.out;
  // Named, an obsolete lock is listed; an unlocked object prints nothing.
  r = tool({"lslock", "-short", "l3.c@@"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, "l3.c")) << r.out;
  r = tool({"lslock", "l1.c@@"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.out);

  for (const char* op : {"brtype:main@/vobs/a", "l3.c", "l2.c@@/main/1"}) {
    std::vector<std::string> args{"unlock"};
    if (std::string(op).find("main/1") != std::string::npos) args.push_back("-version");
    args.push_back(op);
    r = tool(args);
    EXPECT_EQ(0, r.status) << op << r.err;
    EXPECT_TRUE(contains(r.out, "Unlocked ")) << r.out;
  }
  r = tool({"lslock", "-short"});
  EXPECT_EQ("", r.out);
}

// lslock walks the administration hierarchy: the locked global types of the
// repository's administration repository are listed with its own locks, the
// ordinary ones there are not; -local keeps to the repository itself.
TEST_F(CmdAccess, LslockWalksTheAdministrationHierarchy) {
  vob_vob_h_t_struct* adm = nullptr;
  const std::string adm_storage = (w->home / "var/adm.vbs").string();
  ASSERT_EQ(0, vob_ob_create_fl_schema(adm_storage.c_str(), "/vobs/adm", "", 0, 0, &adm));
  vob_event_info_t ev{};
  ASSERT_EQ(0, vob_event_info_get_curr(w->vob, nullptr, &ev));
  uint32_t vob_obj = 0, adm_obj = 0, link = 0, global = 0, plain = 0;
  ASSERT_EQ(0, vob_ob_get_wk_obj(w->vob, VOB_WKOBJ_VOB, &vob_obj));
  ASSERT_EQ(0, vob_ob_get_wk_obj(adm, VOB_WKOBJ_VOB, &adm_obj));
  ASSERT_EQ(0, vob_hlink_create_wk(w->vob, vob_obj, adm, adm_obj, VOB_WKOBJ_HLTYPE_ADMIN_VOB,
                                   nullptr, nullptr, &ev, &link));
  ASSERT_EQ(0, vob_brtype_create(adm, "admglobal", 0, &ev, &global));
  ASSERT_EQ(0, vob_brtype_create(adm, "admplain", 0, &ev, &plain));
  ASSERT_EQ(0, vob_type_set_global(adm, global, 1, &ev));
  for (const char* sel : {"brtype:admglobal@/vobs/adm", "brtype:admplain@/vobs/adm", "l1.c"})
    ASSERT_EQ(0, tool({"lock", sel}).status) << sel;

  auto r = tool({"lslock", "-short"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, "l1.c")) << r.out;
  EXPECT_TRUE(contains(r.out, "admglobal")) << r.out;
  EXPECT_FALSE(contains(r.out, "admplain")) << r.out;
  r = tool({"lslock", "-short", "-local"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, "l1.c")) << r.out;
  EXPECT_FALSE(contains(r.out, "admglobal")) << r.out;
  // The administration repository's own listing has both.
  r = tool({"lslock", "-short", "-all", "vob:/vobs/adm"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, "admglobal")) << r.out;
  EXPECT_TRUE(contains(r.out, "admplain")) << r.out;

  for (const char* sel : {"brtype:admglobal@/vobs/adm", "brtype:admplain@/vobs/adm", "l1.c"})
    EXPECT_EQ(0, tool({"unlock", sel}).status) << sel;
}

TEST_F(CmdAccess, UnlockOfARepositoryAwaitingRecoveryIsRefused) {
  ASSERT_EQ(0, tool({"lock", "vob:/vobs/a"}).status);
  ASSERT_EQ(0, vob_replica_set_awaiting_recovery(w->vob, 1));
  auto r = tool({"unlock", "vob:/vobs/a"});
  EXPECT_EQ(kToolFailed, r.status);
  EXPECT_TRUE(contains(r.err, "is in the process of being recovered.")) << r.err;
  EXPECT_TRUE(contains(r.err, "must complete recovery before it can be unlocked.")) << r.err;
  ASSERT_EQ(0, vob_replica_set_awaiting_recovery(w->vob, 0));
  r = tool({"unlock", "vob:/vobs/a"});
  EXPECT_EQ(0, r.status) << r.err;
}

}  // namespace

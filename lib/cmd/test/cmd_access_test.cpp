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

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_protect.h"
#include "testing/snapshot_view.h"
#include "testing/support.h"
#include "testing/vob_writer.h"
#include "view/view.h"
#include "tbs/oid.h"
#include "vob/vob.h"
#include "vob/vob_info.h"
#include "vob/vob_replica.h"
#include "vob/vob_ver.h"

namespace {

namespace fs = std::filesystem;

// tolvtool's exit status when a command returned a failure.
constexpr int kToolFailed = 2;

using tv_testing::contains;
using tv_testing::read_file;
using tv_testing::write_file;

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
    std::vector<uint32_t> made;
    if (tv_testing::VobWriter(vob).mkelems(dir, names, eltype, &made) != 0) return false;
    for (size_t i = 0; i < names.size(); i++) elems[names[i]] = made[i];
    return true;
  }
  bool newver(uint32_t elem, const std::string& text) {
    return tv_testing::VobWriter(vob).newver(elem, work / ("e" + std::to_string(elem)), text) == 0;
  }

  void build() {
    home.install_templates();
    home.install_type_managers();
    storage = (home / "var/a.vbs").string();
    if (vob_ob_create_fl_schema(storage.c_str(), "/vobs/a", "", 0, 0, &vob) != 0) {
      why = "repository";
      return;
    }
    vob_event_info_get_curr(vob, nullptr, &ev);
    vob_ob_get_root_nsdir_elem(vob, &root);
    const std::vector<std::string> files{"p1.c", "p2.c", "p3.c", "p4.c", "k1.c",
                                         "k2.c", "l1.c", "l2.c", "l3.c", "s1.c",
                                         "b1.c", "b2.c", "b3.c", "b4.c", "r1.c"};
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
    if (tv_testing::make_snapshot_view(stg, "cv", area, work / "cs",
                                       "element * CHECKEDOUT\nelement * /main/LATEST\nload /a\n") !=
        0)
      return;
    write_file(area + "/a/private.txt", "view-private\n");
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
      std::string text = read_file(data);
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
  // The pool is its creator's.
  EXPECT_FALSE(contains(r.out, "unknown")) << r.out;
  EXPECT_TRUE(contains(r.out, std::string("owner: ") + getpwuid(geteuid())->pw_name)) << r.out;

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

  // New versions of a moved element go into its pool; the others' stay in
  // the default one.
  for (const char* e : {"p2.c", "p1.c"}) {
    ASSERT_EQ(0, tool({"checkout", "-nc", e}).status) << e;
    const size_t next = containers(e).size() + 1;
    write_file(fs::path(w->area) / "a" / e,
               std::string(e) + " version " + std::to_string(next) + "\n");
    ASSERT_EQ(0, tool({"checkin", "-nc", e}).status) << e;
  }
  for (const auto& c : containers("p2.c")) EXPECT_EQ(0u, c.find("s/moved/")) << c;
  for (const auto& c : containers("p1.c")) EXPECT_EQ(0u, c.find("s/sdft/")) << c;
  expect_readable("p2.c");
  expect_readable("p1.c");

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

// A new element keeps its data in the pool its directory was given.
TEST_F(CmdAccess, NewElementsTakeTheirDirectorysPool) {
  ASSERT_EQ(0, tool({"mkpool", "-source", "-nc", "dirpool"}).status);
  auto r = tool({"chpool", "-force", "-nc", "dirpool", "pd"});
  ASSERT_EQ(0, r.status) << r.err;
  ASSERT_EQ(0, tool({"checkout", "-nc", "pd"}).status);
  write_file(fs::path(w->area) / "a/pd/n.c", "new in pd\n");
  r = tool({"mkelem", "-nc", "-eltype", "text_file", "-ci", "pd/n.c"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  ASSERT_EQ(0, tool({"checkin", "-nc", "pd"}).status);
  size_t in_pool = 0;
  for (const auto& e : fs::directory_iterator(w->storage + "/s/dirpool")) {
    (void)e;
    in_pool++;
  }
  EXPECT_GE(in_pool, 1u);
  // The element is recorded in the pool: the pool is in use.
  r = tool({"rmpool", "-nc", "dirpool"});
  EXPECT_EQ(kToolFailed, r.status);
  EXPECT_TRUE(contains(r.err, "in use by 2 element(s)")) << r.err;
  expect_db_clean();
}

// An element's cleartexts live in its cleartext pool: made there on reading,
// annotating and checking in, dropped there by rmver, referenced there by the
// checker; chpool drops the old pool's copies.
TEST_F(CmdAccess, CleartextsGoToTheElementsCleartextPool) {
  ASSERT_TRUE(w->mkelems(w->root, {"ct.c"}));
  for (int v = 1; v <= 2; v++)
    ASSERT_TRUE(w->newver(w->elems["ct.c"], "ct.c version " + std::to_string(v) + "\n"));
  uint32_t b = w->main_of(w->elems["ct.c"]), v1 = 0, v2 = 0;
  ASSERT_EQ(0, vob_branch_get_ver(w->vob, b, 1, &v1));
  ASSERT_EQ(0, vob_branch_get_ver(w->vob, b, 2, &v2));
  char data[2048] = "";
  ASSERT_EQ(0, vob_ver_get_data_pname(w->vob, v1, sizeof data, data));
  const std::string old_clear = data;
  EXPECT_TRUE(contains(old_clear, "/c/cdft/")) << old_clear;
  vob_ob_end_reads();

  auto r = tool({"mkpool", "-cleartext", "-nc", "ctpool"});
  ASSERT_EQ(0, r.status) << r.err;
  ASSERT_EQ(0, vob_elem_change_pool(w->vob, w->elems["ct.c"], pool("ctpool"), 0, nullptr, &w->ev));
  EXPECT_FALSE(fs::exists(old_clear)) << "the old pool's copy is dropped";

  const std::string in_pool = w->storage + "/c/ctpool/";
  for (uint32_t v : {v1, v2}) {
    ASSERT_EQ(0, vob_ver_get_data_pname(w->vob, v, sizeof data, data));
    EXPECT_EQ(0u, std::string(data).rfind(in_pool, 0)) << data;
    EXPECT_EQ(v == v1 ? "ct.c version 1\n" : "ct.c version 2\n", read_file(data));
  }
  ASSERT_EQ(0, vob_ver_get_annotated_data(w->vob, v2, sizeof data, data));
  EXPECT_EQ(0u, std::string(data).rfind(in_pool, 0)) << data;
  vob_ob_end_reads();

  // A checkin writes the new version's cleartext in the pool.
  ASSERT_TRUE(w->newver(w->elems["ct.c"], "ct.c version 3\n"));
  uint32_t v3 = 0;
  ASSERT_EQ(0, vob_branch_get_ver(w->vob, b, 3, &v3));
  tbs_oid_t oid3;
  ASSERT_EQ(0, vob_obj_get_oid(w->vob, v3, &oid3));
  char text[64] = "";
  tbs_oid_to_str(&oid3, text, sizeof text);
  EXPECT_TRUE(fs::exists(in_pool + text)) << in_pool + text;

  // rmver takes the version's cleartext out of the pool.
  ASSERT_EQ(0, vob_ver_get_data_pname(w->vob, v1, sizeof data, data));
  const std::string clear1 = data;
  ASSERT_EQ(0, vob_elem_delete_vers(w->vob, w->elems["ct.c"], &v1, 1, &w->ev));
  EXPECT_FALSE(fs::exists(clear1));
  vob_ob_end_reads();

  // The checker counts the pool's cleartexts as referenced, not as debris
  // (aged, as a young file may be a change in flight).
  for (const auto& e : fs::directory_iterator(in_pool))
    fs::last_write_time(e.path(), fs::last_write_time(e.path()) - std::chrono::hours(2));
  r = tool({"checkvob", "-log", (w->work / "ct.log").string(), "-pool", "-cleartext", w->storage});
  EXPECT_EQ(0, r.status) << r.out << r.err;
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
  write_file(outside, "not the view's\n");
  chmod(outside.c_str(), 0600);
  fs::create_symlink(outside, stg / "link-out");
  fs::create_directories(stg / "deep");
  write_file(stg / "deep" / "f", "x\n");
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

  // What protectview says on the standard error, and its status.
  auto errors_of = [&](const fs::path& op, const char* expr, int* st) {
    const fs::path errs = w->work / "protectview.err";
    fflush(stderr);
    int keep = dup(2);
    int fd = open(errs.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    dup2(fd, 2);
    close(fd);
    *st = protectview(op.string(), expr);
    fflush(stderr);
    dup2(keep, 2);
    close(keep);
    return read_file(errs);
  };
  // Not a view storage; an expression that does not parse changes nothing.
  fs::create_directories(w->work / "plain");
  int st = 0;
  std::string said = errors_of(w->work / "plain", "755", &st);
  EXPECT_EQ(1001, st);
  EXPECT_TRUE(contains(
      said, (w->work / "plain").string() + " does not appear to be a view storage directory.\n"))
      << said;
  EXPECT_EQ(1001, protectview(stg.string(), "go+z"));
  EXPECT_EQ(0644u, mode(stg / "deep" / "f"));
  // A storage whose identity record cannot be read, without both -chown and
  // -chgrp: the command ends with 1018 and touches nothing.
  const fs::path bad = w->work / "bad.vws";
  fs::create_directories(bad / "sub");
  write_file(bad / ".view", "not an identity record\n");
  chmod((bad / "sub").c_str(), 0700);
  said = errors_of(bad, "755", &st);
  EXPECT_EQ(1001, st);
  EXPECT_TRUE(contains(said, "Unable to determine current protection information")) << said;
  EXPECT_EQ(0700u, mode(bad / "sub") & 0777);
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
  // Every entry, in the pools or beside them, has the group.
  for (const auto& e : fs::recursive_directory_iterator(w->storage))
    EXPECT_EQ(other_gid, gid_of(e.path().string())) << e.path();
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
  // A pathname that names nothing is said, for every command of the family.
  for (const char* cmd : {"lock", "unlock", "lslock"}) {
    r = tool({cmd, "nosuch.c"});
    EXPECT_EQ(kToolFailed, r.status) << cmd;
    EXPECT_TRUE(contains(r.err, "Unable to access \"nosuch.c\": No such file or directory"))
        << cmd << ": " << r.err;
  }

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

// The operands of one lock or unlock go in one change, yet every line and
// lock is as if each were its own: a refusal inside the batch drops nothing
// of the others and is said once, in its place.
TEST_F(CmdAccess, LocksOfManyObjectsKeepEachOperandsResult) {
  ASSERT_EQ(0, tool({"lock", "-nc", "b2.c"}).status);
  auto r = tool({"lock", "-nc", "b1.c", "lbtype:NOSUCH@/vobs/a", "b2.c", "b3.c"});
  EXPECT_EQ(kToolFailed, r.status);
  EXPECT_EQ("Locked file element \"b1.c\".\nLocked file element \"b3.c\".\n", r.out);
  size_t missing = r.err.find("NOSUCH"), refused = r.err.find("b2.c");
  ASSERT_NE(std::string::npos, missing) << r.err;
  ASSERT_NE(std::string::npos, refused) << r.err;
  EXPECT_LT(missing, refused) << r.err;
  EXPECT_EQ(r.err.find("already locked"), r.err.rfind("already locked")) << r.err;
  for (const char* e : {"b1.c", "b2.c", "b3.c"}) {
    vob_lock_info_t li{};
    EXPECT_EQ(0, vob_obj_get_lock(w->vob, w->elems[e], 0, 0, &li)) << e;
    vob_ob_free_lock_info(w->vob, &li);
  }
  vob_ob_end_reads();
  r = tool({"unlock", "-nc", "b1.c", "b2.c", "b4.c", "b3.c"});
  EXPECT_EQ(kToolFailed, r.status);
  EXPECT_EQ(
      "Unlocked file element \"b1.c\".\nUnlocked file element \"b2.c\".\n"
      "Unlocked file element \"b3.c\".\n",
      r.out);
  EXPECT_TRUE(contains(r.err, "b4.c")) << r.err;
  EXPECT_EQ("", tool({"lslock", "-short"}).out);
}

// A lock killed inside its batch leaves none of the batch locked (it was
// one change) and a clean database; the next lock does them all.
TEST_F(CmdAccess, ALockKilledInsideItsBatchLeavesEachObjectWhole) {
  const std::vector<std::string> objs{"b1.c", "b2.c", "b3.c", "b4.c"};
  std::vector<std::string> args{"lock", "-nc"};
  args.insert(args.end(), objs.begin(), objs.end());
  auto r = tool(args, "", {"TVANE_FAULT_POINT=vob.lock.set#3", "TVANE_NO_LOG=1"});
  EXPECT_NE(0, r.status);
  for (const auto& e : objs) {
    vob_lock_info_t li{};
    EXPECT_EQ(VOB_ST_NOT_FOUND, vob_obj_get_lock(w->vob, w->elems[e], 0, 0, &li)) << e;
  }
  vob_ob_end_reads();
  expect_db_clean();
  r = tool(args);
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(4, std::count(r.out.begin(), r.out.end(), '\n')) << r.out;
  args[0] = "unlock";
  EXPECT_EQ(0, tool(args).status);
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

// ---- policies and role maps ----

// What lspolicy or lsrolemap -out wrote, without its heading comment.
std::string written(const std::vector<std::string>& listing, const fs::path& out) {
  fs::remove(out);
  std::vector<std::string> args{listing[0], "-out", out.string(), listing[1]};
  vob_ob_end_reads();
  std::vector<std::string> argv{tv_testing::bin_dir() + "/tolvtool"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = tv_testing::run(argv, "", {}, std::chrono::seconds(120), "/");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(fs::exists(out));
  std::istringstream in(read_file(out));
  std::string line, text;
  while (std::getline(in, line))
    if (line.empty() || line[0] != '#') text += line + "\n";
  return text;
}

TEST_F(CmdAccess, PolicyFileRefusalsCreateNothing) {
  auto exists = [](const char* name) {
    uint32_t d = 0;
    bool found = vob_resolve_type(w->vob, 43, name, 0, 0, &d) == 0 && d;
    vob_ob_end_reads();
    return found;
  };
  struct {
    const char* text;
    std::vector<std::string> errs;
  } cases[] = {
      {"[VOB]\nEveryone Read\n[Element]\nEveryone Read\n[VOB]\nEveryone Read\n",
       {"Multiple sections for kind \"VOB\" not permitted."}},
      {"[VOB]\n[Element]\nEveryone Read\n", {"Section of file \"", "\" is empty."}},
      {"[VOB]\nEveryone Read\n[Element]\n", {"Section of file \"", "\" is empty."}},
      {"# nothing but comments\n\n   \n", {"Invalid Data in File \""}},
      {"[Branch]\nEveryone Read\n", {"The mtype provided (Branch) is invalid."}},
      {"[VOB\nEveryone Read\n", {"The mtype provided ([VOB) is invalid."}},
      {"# a\n[VOB]\nUser:nosuchuserhere Read\n",
       {"Line 3: not a principal", "Unable to create policy."}},
      {"[VOB]\nEveryone Fly\n", {"Line 2: not a permission set", "Unable to create policy."}},
      {"[VOB]\nEveryone Read Modify\n", {"Line 2: unexpected text", "Unable to create policy."}},
      {"[VOB]\nEveryone Read\nEveryone Modify\n", {"Line 3: principal \"Everyone\" given twice"}},
      {"[Policy]\nRole: Read\n", {"Line 2: not a principal"}},
  };
  fs::path f = w->work / "bad.pol";
  for (const auto& c : cases) {
    write_file(f, c.text);
    auto r =
        tool({"mkpolicy", "-nc", "-set", f.string(), "policy:BAD1@/vobs/a", "policy:BAD2@/vobs/a"});
    EXPECT_EQ(kToolFailed, r.status) << c.text;
    for (const auto& e : c.errs) EXPECT_TRUE(contains(r.err, e)) << c.text << "\n" << r.err;
    EXPECT_EQ("", r.out) << c.text;
    EXPECT_FALSE(exists("BAD1")) << c.text;
    EXPECT_FALSE(exists("BAD2")) << c.text;
  }
  // A line longer than the bound is refused whole, never read in pieces.
  write_file(f, "[VOB]\nEveryone " + std::string(2000, 'R') + "\n");
  auto r = tool({"mkpolicy", "-nc", "-set", f.string(), "policy:BAD1@/vobs/a"});
  EXPECT_EQ(kToolFailed, r.status);
  EXPECT_TRUE(contains(r.err, "Line 2: longer than 1024 bytes")) << r.err;
  EXPECT_FALSE(exists("BAD1"));
  r = tool({"mkpolicy", "-nc", "-set", (w->work / "no-such.pol").string(), "policy:BAD1@/vobs/a"});
  EXPECT_EQ(kToolFailed, r.status);
  EXPECT_FALSE(exists("BAD1"));
}

TEST_F(CmdAccess, PolicyFileWrittenByLspolicyReadsBack) {
  std::string user = me();
  struct group* g = getgrgid(getegid());
  std::string group = g ? g->gr_name : std::to_string(getegid());
  fs::path f = w->work / "p.pol", out1 = w->work / "out1.pol", out2 = w->work / "out2.pol";
  write_file(f,
             "User:ignored Read\n# before any section: skipped\n[VOB]\n  Everyone Read  \nUser:" +
                 user + " Full\n\n[Element]\nGroup:" + group +
                 " Read,Checkout\nRole:dev read,MODIFY,checkin\nObjOwner 0x40\n[Policy]\n"
                 "Role:admin Full\n");
  auto r = tool({"mkpolicy", "-nc", "-set", f.string(), "policy:RT1@/vobs/a"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Created policy \"RT1\".\n", r.out);
  std::string text = written({"lspolicy", "policy:RT1@/vobs/a"}, out1);
  EXPECT_EQ("[VOB]\nEveryone Read\nUser:" + user + " Full\n[Element]\nGroup:" + group +
                " Read,Checkout\nRole:dev Read,Modify,Checkin\nObjOwner:",
            text.substr(0, text.find("ObjOwner:") + 9))
      << text;
  r = tool({"mkpolicy", "-nc", "-set", out1.string(), "policy:RT2@/vobs/a"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(text, written({"lspolicy", "policy:RT2@/vobs/a"}, out2));

  // An empty file makes a policy without access lists; -replace redefines.
  write_file(f, "");
  r = tool({"mkpolicy", "-nc", "-set", f.string(), "policy:RT3@/vobs/a"});
  ASSERT_EQ(0, r.status) << r.err;
  r = tool({"mkpolicy", "-replace", "-set", out1.string(), "policy:RT3@/vobs/a"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Replaced definition of policy \"RT3\".\n", r.out);
  EXPECT_EQ(text, written({"lspolicy", "policy:RT3@/vobs/a"}, out2));
  // -replace stops redefining at the first operand that failed.
  r = tool(
      {"mkpolicy", "-replace", "-set", f.string(), "policy:NOPE@/vobs/a", "policy:RT3@/vobs/a"});
  EXPECT_EQ(kToolFailed, r.status);
  EXPECT_TRUE(contains(r.err, "Unable to replace definition of policy \"NOPE\".")) << r.err;
  EXPECT_EQ("", r.out);
  EXPECT_EQ(text, written({"lspolicy", "policy:RT3@/vobs/a"}, out2));
  // A second create of the name fails, the operand after it still runs.
  r = tool({"mkpolicy", "-nc", "-set", f.string(), "policy:RT3@/vobs/a", "policy:RT4@/vobs/a"});
  EXPECT_EQ(kToolFailed, r.status);
  EXPECT_TRUE(contains(r.err, "Unable to create policy \"RT3\".")) << r.err;
  EXPECT_EQ("Created policy \"RT4\".\n", r.out);
}

TEST_F(CmdAccess, ChpolicyAddsRemovesAndModifiesEntries) {
  fs::path f = w->work / "ch.pol", out = w->work / "ch.out";
  write_file(f, "[Element]\nRole:dev Read\n");
  ASSERT_EQ(0, tool({"mkpolicy", "-nc", "-set", f.string(), "policy:CH@/vobs/a"}).status);
  auto element_acl = [&] { return written({"lspolicy", "policy:CH@/vobs/a"}, out); };
  // Kind words: not a kind at all, and a kind that policies do not hold;
  // both end the command before anything changes.
  for (auto [word, err] : {std::pair<const char*, const char*>{"nosuch", "Invalid kind: nosuch"},
                           {"brtype", "Specified kind \"brtype\" not valid in policies."}}) {
    auto r = tool({"chpolicy", "-nc", "-kind", std::string("element,") + word, "-add",
                   "Role:dev,Role:ops", "-permission", "Modify", "policy:CH@/vobs/a"});
    EXPECT_EQ(kToolFailed, r.status);
    EXPECT_TRUE(contains(r.err, err)) << r.err;
    EXPECT_EQ("[Element]\nRole:dev Read\n", element_acl());
  }
  struct {
    std::vector<std::string> change;
    std::string acl;
  } steps[] = {
      // One principal with an entry, one without.
      {{"-add", "Role:dev,Role:ops", "-permission", "Modify"},
       "[Element]\nRole:dev Read,Modify\nRole:ops Modify\n"},
      {{"-remove", "Role:dev,Role:ops", "-permission", "Modify"}, "[Element]\nRole:dev Read\n"},
      {{"-modify", "Role:dev,Role:ops", "-permission", "Checkout,Checkin"},
       "[Element]\nRole:dev Checkout,Checkin\nRole:ops Checkout,Checkin\n"},
      {{"-remove", "Role:ops"}, "[Element]\nRole:dev Checkout,Checkin\n"},
  };
  for (const auto& s : steps) {
    std::vector<std::string> args{"chpolicy", "-nc", "-kind", "element"};
    args.insert(args.end(), s.change.begin(), s.change.end());
    args.push_back("policy:CH@/vobs/a");
    auto r = tool(args);
    EXPECT_EQ(0, r.status) << s.change[0] << r.err;
    EXPECT_EQ(
        "Applying ACL changes to element containers for policy \"CH\"...\nModified definition of "
        "policy \"CH\".\nCompleted modification of ACLs on containers protected by policy "
        "\"CH\".\n",
        r.out);
    EXPECT_EQ(s.acl, element_acl()) << s.change[0];
  }
  // A kind the policy lacks gets a new list.
  auto r = tool({"chpolicy", "-nc", "-kind", "vob", "-add", "Everyone", "-permission", "Read",
                 "policy:CH@/vobs/a"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Modified definition of policy \"CH\".\n", r.out);
  EXPECT_EQ("[VOB]\nEveryone Read\n[Element]\nRole:dev Checkout,Checkin\n", element_acl());
  r = tool({"chpolicy", "-nc", "-kind", "vob", "-add", "Everyone", "-permission", "Fly",
            "policy:CH@/vobs/a"});
  EXPECT_EQ(kToolFailed, r.status);
  EXPECT_TRUE(contains(r.err, "Cannot convert \"Read,Fly\" to a permission set.")) << r.err;
  r = tool({"chpolicy", "-validate_pools", "policy:CH@/vobs/a"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.out);
}

// Policies and role maps, made or copied, are owned by their maker.
TEST_F(CmdAccess, PoliciesAndRolemapsAreOwnedByTheirMaker) {
  fs::path f = w->work / "own.pol", m = w->work / "own.map";
  write_file(f, "[Element]\nRole:dev Read\n");
  write_file(m, "Role:dev User:" + me() + "\n");
  ASSERT_EQ(0, tool({"mkpolicy", "-nc", "-set", f.string(), "policy:OWN1@/vobs/a"}).status);
  ASSERT_EQ(0, tool({"mkrolemap", "-nc", "-set", m.string(), "-policy", "policy:OWN1@/vobs/a",
                     "rolemap:OWNM1@/vobs/a"})
                   .status);
  ASSERT_EQ(0, tool({"cppolicy", "policy:OWN1@/vobs/a", "policy:OWN2@/vobs/a"}).status);
  struct group* g = getgrgid(getegid());
  const std::string owner = "  owner: " + me() + "\n  group: " +
                            (g ? std::string(g->gr_name) : std::to_string(getegid()));
  for (const char* sel : {"policy:OWN1@/vobs/a", "rolemap:OWNM1@/vobs/a", "policy:OWN2@/vobs/a"}) {
    auto r = tool({"describe", sel});
    ASSERT_EQ(0, r.status) << sel << ": " << r.err;
    EXPECT_NE(std::string::npos, r.out.find(owner)) << sel << ":\n" << r.out;
  }
}

TEST_F(CmdAccess, CopiesAndRemovalsOfPoliciesAndRolemaps) {
  fs::path f = w->work / "cp.pol", m = w->work / "cp.map";
  write_file(f, "[Element]\nRole:dev Read\n");
  write_file(m, "Role:dev User:" + me() + "\n");
  ASSERT_EQ(0, tool({"mkpolicy", "-nc", "-set", f.string(), "policy:CP1@/vobs/a"}).status);
  ASSERT_EQ(0, tool({"mkrolemap", "-nc", "-set", m.string(), "-policy", "policy:CP1@/vobs/a",
                     "rolemap:CM1@/vobs/a"})
                   .status);
  struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"cppolicy", "policy:CP1@/vobs/a", "policy:CP2@/vobs/a"}, 0, "Copied policy \"CP2\".\n", ""},
      {{"cppolicy", "policy:CP1@/vobs/a", "policy:CP2@/vobs/a"},
       kToolFailed,
       "",
       "Policy \"CP2\" exists."},
      {{"cppolicy", "-replace", "policy:CP1@/vobs/a", "policy:CP2@/vobs/a"},
       kToolFailed,
       "",
       "Policy \"CP2\" exists with same definition."},
      {{"cprolemap", "rolemap:CM1@/vobs/a", "rolemap:CM2@/vobs/a"},
       0,
       "Copied rolemap \"CM2\".\n",
       ""},
      {{"cprolemap", "rolemap:CM1@/vobs/a", "rolemap:CM2@/vobs/a"},
       kToolFailed,
       "",
       "Rolemap \"CM2\" exists."},
      {{"rmpolicy", "rolemap:CM2@/vobs/a"},
       kToolFailed,
       "",
       "Not a policy: \"rolemap:CM2@/vobs/a\""},
      {{"rmrolemap", "policy:CP2@/vobs/a"},
       kToolFailed,
       "",
       "Not a rolemap: \"policy:CP2@/vobs/a\""},
      // A policy that a role map implements stays.
      {{"rmpolicy", "policy:CP1@/vobs/a"}, kToolFailed, "", "Unable to remove policy \"CP1\"."},
      {{"rmrolemap", "rolemap:CM2@/vobs/a"}, 0, "Removed rolemap \"CM2\".\n", ""},
      // Controlling role maps and implemented policies must exist.
      {{"mkpolicy", "-nc", "-rolemap", "rolemap:NONE@/vobs/a", "policy:CP8@/vobs/a"},
       kToolFailed,
       "",
       "Controlling rolemap \"rolemap:NONE@/vobs/a\" does not exist. Unable to create policy "
       "\"CP8\"."},
      {{"mkrolemap", "-nc", "-policy", "policy:NONE@/vobs/a", "rolemap:CM8@/vobs/a"},
       kToolFailed,
       "",
       "Policy \"policy:NONE@/vobs/a\" does not exist. Unable to create Rolemap \"CM8\"."},
      {{"mkpolicy", "-nc", "-rolemap", "rolemap:CM1@/vobs/a", "policy:CP8@/vobs/a"},
       0,
       "Created policy \"CP8\".\n",
       ""},
      {{"cppolicy", "-rolemap", "rolemap:CM1@/vobs/a", "policy:CP1@/vobs/a", "policy:CP7@/vobs/a"},
       0,
       "Copied policy \"CP7\".\n",
       ""},
      // A role map that governs an object stays.
      {{"rmrolemap", "rolemap:CM1@/vobs/a"}, kToolFailed, "", "Unable to remove rolemap \"CM1\"."},
      {{"rmpolicy", "policy:CP2@/vobs/a"}, 0, "Removed policy \"CP2\".\n", ""},
      // rmtype sends policies and role maps to their own commands.
      {{"rmtype", "-rmall", "-force", "policy:CP7@/vobs/a"},
       kToolFailed,
       "",
       "Use of rmtype for removal of policy \"policy:CP7@/vobs/a\" is not supported. Use rmpolicy "
       "instead."},
      {{"rmtype", "-rmall", "-force", "rolemap:CM1@/vobs/a"},
       kToolFailed,
       "",
       "Use of rmtype for removal of rolemap \"rolemap:CM1@/vobs/a\" is not supported. Use "
       "rmrolemap instead."},
  };
  for (const auto& c : cases) {
    auto r = tool(c.args);
    EXPECT_EQ(c.status, r.status) << c.args[0] << " " << c.args[1] << r.err;
    EXPECT_EQ(c.out, r.out) << c.args[0];
    EXPECT_TRUE(contains(r.err, c.err)) << c.args[0] << "\n" << r.err;
  }
  // lstype lists them by kind (the earlier cases' too), and names one by
  // its kind and name.
  std::string listed = tool({"lstype", "-short", "-kind", "policy", "-invob", "/vobs/a"}).out;
  for (const char* name : {"CP1\n", "CP7\n", "CP8\n"})
    EXPECT_TRUE(contains(listed, name)) << listed;
  EXPECT_FALSE(contains(listed, "CP2\n")) << listed;
  listed = tool({"lstype", "-short", "-kind", "rolemap", "-invob", "/vobs/a"}).out;
  EXPECT_TRUE(contains(listed, "CM1\n")) << listed;
  EXPECT_FALSE(contains(listed, "CM2\n")) << listed;
  EXPECT_EQ("CP7\n", tool({"lstype", "-short", "-kind", "policy", "CP7@/vobs/a"}).out);
  EXPECT_EQ(kToolFailed,
            tool({"lstype", "-short", "-kind", "rolemap", "policy:CP7@/vobs/a"}).status);
  // A changed source replaces the copy.
  ASSERT_EQ(0, tool({"chpolicy", "-nc", "-kind", "element", "-add", "Role:dev", "-permission",
                     "Modify", "policy:CP1@/vobs/a"})
                   .status);
  ASSERT_EQ(0, tool({"cppolicy", "policy:CP1@/vobs/a", "policy:CP3@/vobs/a"}).status);
  ASSERT_EQ(0, tool({"chpolicy", "-nc", "-kind", "element", "-remove", "Role:dev", "-permission",
                     "Modify", "policy:CP1@/vobs/a"})
                   .status);
  auto r = tool({"cppolicy", "-replace", "policy:CP1@/vobs/a", "policy:CP3@/vobs/a"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Replaced policy \"CP3\".\n", r.out);

  // The listing's file names one policy: with two operands none is written,
  // and it goes with neither -short nor -long.
  fs::path out = w->work / "two.pol";
  r = tool({"lspolicy", "-out", out.string(), "policy:CP3@/vobs/a", "policy:CP1@/vobs/a"});
  EXPECT_EQ(kToolFailed, r.status);
  EXPECT_FALSE(fs::exists(out));
  r = tool({"lspolicy", "-short", "-out", out.string(), "policy:CP3@/vobs/a"});
  EXPECT_NE(0, r.status);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_TRUE(contains(written({"lspolicy", "policy:CP3@/vobs/a"}, out), "Role:dev Read"));
}

TEST_F(CmdAccess, RolemapsWarnAboutRolesThePolicyLacks) {
  std::string user = me();
  fs::path f = w->work / "rm.pol", m = w->work / "rm.map", out = w->work / "rm.out";
  write_file(f, "[Element]\nRole:dev Read\n");
  write_file(m, "# bindings\nRole:dev User:" + user + "\n\nRole:ghost Everyone\n");
  ASSERT_EQ(0, tool({"mkpolicy", "-nc", "-set", f.string(), "policy:RP@/vobs/a"}).status);
  auto r = tool({"mkrolemap", "-nc", "-set", m.string(), "-policy", "policy:RP@/vobs/a",
                 "rolemap:RM@/vobs/a"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Created rolemap \"RM\".\n", r.out);
  EXPECT_TRUE(contains(r.err, "Role name \"ghost\" is not in the implemented policy \"RP\"."))
      << r.err;
  EXPECT_FALSE(contains(r.err, "\"dev\"")) << r.err;
  // -replace without -set or -policy keeps both and checks again.
  r = tool({"mkrolemap", "-replace", "rolemap:RM@/vobs/a"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Replaced definition of rolemap \"RM\".\n", r.out);
  EXPECT_TRUE(contains(r.err, "Role name \"ghost\" is not in the implemented policy \"RP\"."))
      << r.err;
  EXPECT_EQ("Role:dev User:" + user + "\nRole:ghost Everyone\n",
            written({"lsrolemap", "rolemap:RM@/vobs/a"}, out));

  struct {
    std::vector<std::string> args;
    std::string warn, map;
  } steps[] = {
      {{"-add", "User:" + user, "-role", "dev"},
       "The principal \"User:" + user + "\" already exists in role \"dev\". Skipping...",
       "Role:dev User:" + user + "\nRole:ghost Everyone\n"},
      {{"-add", "Everyone", "-role", "dev"},
       "",
       "Role:dev User:" + user + ",Everyone\nRole:ghost Everyone\n"},
      {{"-add", "Everyone", "-role", "nowhere"},
       "Role name \"nowhere\" is not in the implemented policy \"RP\".",
       "Role:dev User:" + user + ",Everyone\nRole:ghost Everyone\nRole:nowhere Everyone\n"},
      {{"-remove", "Everyone", "-role", "dev"},
       "",
       "Role:dev User:" + user + "\nRole:ghost Everyone\nRole:nowhere Everyone\n"},
  };
  for (const auto& s : steps) {
    std::vector<std::string> args{"chrolemap", "-nc"};
    args.insert(args.end(), s.args.begin(), s.args.end());
    args.push_back("rolemap:RM@/vobs/a");
    r = tool(args);
    EXPECT_EQ(0, r.status) << s.args[1] << r.err;
    EXPECT_TRUE(contains(r.out, "Modified definition of rolemap \"RM\".")) << r.out;
    if (!s.warn.empty()) {
      EXPECT_TRUE(contains(r.err, s.warn)) << r.err;
    }
    EXPECT_EQ(s.map, written({"lsrolemap", "rolemap:RM@/vobs/a"}, out)) << s.args[1];
  }
  // A role-map file line that does not parse names its line; nothing is made.
  write_file(m, "Role:dev User:" + user + "\nUser:" + user + " Role:dev\n");
  r = tool({"mkrolemap", "-nc", "-set", m.string(), "-policy", "policy:RP@/vobs/a",
            "rolemap:RM2@/vobs/a"});
  EXPECT_EQ(kToolFailed, r.status);
  EXPECT_TRUE(contains(r.err, "line 2: not a role")) << r.err;
  EXPECT_TRUE(contains(r.err, "Unable to create rolemap.")) << r.err;
  uint32_t d = 0;
  EXPECT_NE(0, vob_resolve_type(w->vob, 44, "RM2", 0, 0, &d));
  vob_ob_end_reads();
}

// A role map's policy and controlling role map must be its own
// repository's: ones named in another repository are refused, nothing made.
TEST_F(CmdAccess, RolemapRefusesAPolicyOrRolemapOfAnotherRepository) {
  vob_vob_h_t_struct* b = nullptr;
  ASSERT_EQ(0, vob_ob_create_fl_schema((w->home / "var/b.vbs").string().c_str(), "/vobs/b", "", 0,
                                       0, &b));
  fs::path f = w->work / "xv.pol", m = w->work / "xv.map";
  write_file(f, "[Element]\nRole:dev Read\n");
  write_file(m, "Role:dev User:" + me() + "\n");
  ASSERT_EQ(0, tool({"mkpolicy", "-nc", "-set", f.string(), "policy:XB@/vobs/b"}).status);
  ASSERT_EQ(0, tool({"mkrolemap", "-nc", "-set", m.string(), "-policy", "policy:XB@/vobs/b",
                     "rolemap:XMB@/vobs/b"})
                   .status);
  ASSERT_EQ(0, tool({"mkpolicy", "-nc", "-set", f.string(), "policy:XA@/vobs/a"}).status);
  struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"mkrolemap", "-nc", "-set", m.string(), "-policy", "policy:XB@/vobs/b",
        "rolemap:XM1@/vobs/a"},
       "Policy \"policy:XB@/vobs/b\" must be in the same VOB as Rolemap \"XM1\"."},
      {{"mkrolemap", "-nc", "-set", m.string(), "-policy", "policy:XA@/vobs/a", "-rolemap",
        "rolemap:XMB@/vobs/b", "rolemap:XM2@/vobs/a"},
       "Controlling Rolemap \"rolemap:XMB@/vobs/b\" must be in the same VOB as Rolemap \"XM2\"."},
  };
  for (const auto& c : cases) {
    auto r = tool(c.args);
    EXPECT_EQ(kToolFailed, r.status) << c.args.back() << r.out;
    EXPECT_TRUE(contains(r.err, c.err)) << r.err;
    uint32_t made = 0;
    EXPECT_NE(0, vob_resolve_type(w->vob, 44, c.args.back().substr(8, 3).c_str(), 0, 0, &made))
        << c.args.back();
    vob_ob_end_reads();
  }
}

// The engine decides: once chpolicy takes a right away, the checkout or
// lock that needed it is refused.
TEST_F(CmdAccess, RightsTakenByChpolicyRefuseCheckoutAndLock) {
  std::string user = me();
  fs::path f = w->work / "ac.pol", m = w->work / "ac.map";
  write_file(f, "[Element]\nRole:dev Read,Modify,Checkout,Checkin\n");
  write_file(m, "Role:dev User:" + user + "\n");
  ASSERT_EQ(0, tool({"mkpolicy", "-nc", "-set", f.string(), "policy:AC@/vobs/a"}).status);
  ASSERT_EQ(0, tool({"mkrolemap", "-nc", "-set", m.string(), "-policy", "policy:AC@/vobs/a",
                     "rolemap:AM@/vobs/a"})
                   .status);
  auto r = tool({"protect", "-chrolemap", "rolemap:AM@/vobs/a", "s1.c"});
  ASSERT_EQ(0, r.status) << r.err;
  r = tool({"co", "-nc", "s1.c"});
  ASSERT_EQ(0, r.status) << r.err;
  ASSERT_EQ(0, tool({"unco", "-rm", "s1.c"}).status);

  r = tool({"chpolicy", "-nc", "-kind", "element", "-remove", "Role:dev", "-permission", "Checkout",
            "policy:AC@/vobs/a"});
  ASSERT_EQ(0, r.status) << r.err;
  r = tool({"co", "-nc", "s1.c"});
  EXPECT_EQ(kToolFailed, r.status) << r.out;
  EXPECT_TRUE(contains(r.err, "No permission to check out")) << r.err;
  // Lock still has its right, until that goes too.
  r = tool({"lock", "-nc", "s1.c"});
  EXPECT_EQ(0, r.status) << r.err;
  ASSERT_EQ(0, tool({"unlock", "-nc", "s1.c"}).status);
  ASSERT_EQ(0, tool({"chpolicy", "-nc", "-kind", "element", "-remove", "Role:dev", "-permission",
                     "Modify", "policy:AC@/vobs/a"})
                   .status);
  r = tool({"lock", "-nc", "s1.c"});
  EXPECT_EQ(kToolFailed, r.status);
  EXPECT_TRUE(contains(r.err, "No permission to lock")) << r.err;
  // Given back, the checkout goes through again.
  ASSERT_EQ(0, tool({"chpolicy", "-nc", "-kind", "element", "-add", "Role:dev", "-permission",
                     "Checkout", "policy:AC@/vobs/a"})
                   .status);
  r = tool({"co", "-nc", "s1.c"});
  EXPECT_EQ(0, r.status) << r.err;
  tool({"unco", "-rm", "s1.c"});
}

// A policy its reader may not read: the role check of a new role map warns
// (1897) and the role map is made.
TEST_F(CmdAccess, APolicyThatCannotBeReadLeavesTheRolesUnchecked) {
  fs::path f = w->work / "ur.pol", m = w->work / "ur.map";
  write_file(f, "[Policy]\nRole:dev Modify\n");
  write_file(m, "Role:dev User:" + me() + "\n");
  for (const char* p : {"policy:UR@/vobs/a", "policy:UR2@/vobs/a"}) {
    auto made = tool({"mkpolicy", "-nc", "-set", f.string(), p});
    ASSERT_EQ(0, made.status) << p << made.err;
  }
  auto r = tool({"mkrolemap", "-nc", "-set", m.string(), "-policy", "policy:UR@/vobs/a",
                 "rolemap:URM@/vobs/a"});
  ASSERT_EQ(0, r.status) << r.err;
  ASSERT_EQ(0, tool({"protect", "-chrolemap", "rolemap:URM@/vobs/a", "policy:UR2@/vobs/a"}).status);
  r = tool({"mkrolemap", "-nc", "-set", m.string(), "-policy", "policy:UR2@/vobs/a",
            "rolemap:URM2@/vobs/a"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.err,
                       "Cannot validate role name because the implemented policy is not "
                       "readable."))
      << r.err;
  EXPECT_TRUE(contains(r.out, "Created rolemap \"URM2\".")) << r.out;
  r = tool({"chpolicy", "-nc", "-kind", "policy", "-add", "Role:dev", "-permission", "Read",
            "policy:UR2@/vobs/a"});
  EXPECT_EQ(kToolFailed, r.status);
  EXPECT_TRUE(contains(r.err, "No permission to read the policy")) << r.err;
}

// Each operation asks its own right of a governed object: taken away by
// chpolicy the operation is refused, given back it goes through.
TEST_F(CmdAccess, EachOperationAsksItsRight) {
  std::string user = me();
  fs::path f = w->work / "rt.pol", m = w->work / "rt.map";
  write_file(f,
             "[VOB]\nRole:dev Read,Modify,Create,ChangeMaster,Lock,ChangePerms\n"
             "[Element]\nRole:dev Read,Modify,Checkout,Checkin,Delete,ChangePerms\n"
             "[Policy]\nRole:dev Read,Modify,Delete,ChangePerms\n");
  write_file(m, "Role:dev User:" + user + "\n");
  ASSERT_EQ(0, tool({"mkpolicy", "-nc", "-set", f.string(), "policy:RT@/vobs/a"}).status);
  auto made = tool({"mkrolemap", "-nc", "-set", m.string(), "-policy", "policy:RT@/vobs/a",
                    "rolemap:RTM@/vobs/a"});
  ASSERT_EQ(0, made.status) << made.err;
  for (const char* governed : {"r1.c", "pd"})
    ASSERT_EQ(0, tool({"protect", "-chrolemap", "rolemap:RTM@/vobs/a", governed}).status);
  ASSERT_EQ(0, tool({"mklbtype", "-nc", "RT_LABEL"}).status);
  ASSERT_EQ(0, tool({"mkhltype", "-nc", "RT_LINK"}).status);
  ASSERT_EQ(0,
            tool({"mktrtype", "-nc", "-element", "-postop", "checkin", "-exec", "true", "RT_TRIG"})
                .status);
  auto change = [&](const char* how, const char* kind, const char* right) {
    auto r = tool({"chpolicy", "-nc", "-kind", kind, how, "Role:dev", "-permission", right,
                   "policy:RT@/vobs/a"});
    EXPECT_EQ(0, r.status) << how << " " << right << r.err;
  };
  struct {
    const char* right;
    std::vector<std::string> before, args, after;
    const char* refused;
  } cases[] = {
      {"Checkin",
       {"checkout", "-nc", "r1.c"},
       {"checkin", "-nc", "-identical", "r1.c"},
       {},
       "check in"},
      {"Modify", {"lock", "-nc", "r1.c"}, {"unlock", "-nc", "r1.c"}, {}, "unlock"},
      {"Modify",
       {},
       {"mklabel", "-nc", "RT_LABEL", "r1.c"},
       {"rmlabel", "-nc", "RT_LABEL", "r1.c"},
       "label"},
      {"ChangePerms", {}, {"protect", "-chmod", "u+x", "r1.c"}, {}, "change the protection"},
      // Names made in a governed directory ask Modify of the directory.
      {"Modify",
       {"checkout", "-nc", "pd"},
       {"mkelem", "-nc", "-nco", "-eltype", "text_file", "pd/made.c"},
       {},
       "make an element in the directory"},
      {"Modify", {}, {"ln", "r1.c", "pd/hard.c"}, {}, "link into the directory"},
      {"Modify", {}, {"ln", "-s", "../r1.c", "pd/soft.c"}, {}, "link into the directory"},
      {"Modify", {}, {"rmname", "pd/hard.c"}, {}, "remove a name from the directory"},
      {"Delete", {}, {"rmver", "-force", "-version", "/main/1", "r1.c"}, {}, "remove a version"},
      {"Modify",
       {},
       {"mktrigger", "-nc", "RT_TRIG", "r1.c"},
       {"rmtrigger", "-nc", "RT_TRIG", "r1.c"},
       "attach a trigger"},
      {"Modify",
       {"mktrigger", "-nc", "RT_TRIG", "r1.c"},
       {"rmtrigger", "-nc", "RT_TRIG", "r1.c"},
       {},
       "remove a trigger"},
      {"Modify", {}, {"mkhlink", "-nc", "RT_LINK", "r1.c", "p1.c"}, {}, "make a hyperlink"},
  };
  for (const auto& c : cases) {
    if (!c.before.empty()) {
      ASSERT_EQ(0, tool(c.before).status) << c.refused;
    }
    change("-remove", "element", c.right);
    auto r = tool(c.args);
    EXPECT_EQ(kToolFailed, r.status) << c.refused;
    EXPECT_TRUE(contains(r.err, std::string("No permission to ") + c.refused)) << r.err;
    change("-add", "element", c.right);
    r = tool(c.args);
    EXPECT_EQ(0, r.status) << c.refused << r.err;
    if (!c.after.empty()) {
      EXPECT_EQ(0, tool(c.after).status) << c.refused;
    }
  }

  // rmhlink asks Modify of the hyperlink's from end before either arrow goes.
  auto made_link = tool({"mkhlink", "-nc", "RT_LINK", "r1.c", "p2.c"});
  ASSERT_EQ(0, made_link.status) << made_link.err;
  const std::string lead = "Created hyperlink \"";
  size_t at = made_link.out.find(lead);
  ASSERT_NE(std::string::npos, at) << made_link.out;
  at += lead.size();
  const std::string hlink = made_link.out.substr(at, made_link.out.find('"', at) - at);
  change("-remove", "element", "Modify");
  auto gone = tool({"rmhlink", "-nc", hlink});
  EXPECT_EQ(kToolFailed, gone.status);
  EXPECT_TRUE(contains(gone.err, "No permission to remove a hyperlink")) << gone.err;
  EXPECT_EQ(0, tool({"describe", hlink}).status) << "the refused hyperlink stays whole";
  change("-add", "element", "Modify");
  gone = tool({"rmhlink", "-nc", hlink});
  EXPECT_EQ(0, gone.status) << gone.err;

  // A governed repository asks ChangePerms of protectvob before any question.
  const struct group* gr = getgrgid(getegid());
  ASSERT_TRUE(gr);
  ASSERT_EQ(0, tool({"protect", "-chrolemap", "rolemap:RTM@/vobs/a", "vob:/vobs/a"}).status);
  change("-remove", "vob", "ChangePerms");
  auto pv = tool({"protectvob", "-force", "-chgrp", gr->gr_name, w->storage});
  EXPECT_EQ(kToolFailed, pv.status);
  EXPECT_TRUE(contains(pv.err, "No permission to protect the repository")) << pv.err;
  change("-add", "vob", "ChangePerms");
  pv = tool({"protectvob", "-force", "-chgrp", gr->gr_name, w->storage});
  EXPECT_EQ(0, pv.status) << pv.err;

  // chmaster of a governed element's branch asks Modify; it comes after every
  // change of r1.c, as the branch then belongs to the sibling.
  vob_vob_h_t_struct* sib = nullptr;
  std::string sib_stg = (w->home / "var/rtsib.vbs").string();
  fs::create_directories(w->home / "bin");
  if (!fs::exists(w->home / "bin" / "tvdb"))
    fs::create_symlink(fs::path(tv_testing::bin_dir()) / "tvdb", w->home / "bin" / "tvdb");
  ASSERT_EQ(0, vob_ob_mkreplica(w->vob, sib_stg.c_str(), "/vobs/a_rtsib", "rtsib", &sib));
  vob_ob_end_reads();
  change("-remove", "element", "Modify");
  auto r = tool({"chmaster", "replica:rtsib@/vobs/a", "r1.c@@/main"});
  EXPECT_EQ(kToolFailed, r.status);
  EXPECT_TRUE(contains(r.err, "No permission to change the mastership")) << r.err;
  change("-add", "element", "Modify");
  r = tool({"chmaster", "replica:rtsib@/vobs/a", "r1.c@@/main"});
  EXPECT_EQ(0, r.status) << r.err;

  // A policy governed by a role map asks its own rights of its changes.
  ASSERT_EQ(0, tool({"protect", "-chrolemap", "rolemap:RTM@/vobs/a", "policy:RT@/vobs/a"}).status);
  change("-remove", "policy", "Delete");
  r = tool({"rmpolicy", "policy:RT@/vobs/a"});
  EXPECT_EQ(kToolFailed, r.status);
  EXPECT_TRUE(contains(r.err, "No permission to remove the policy")) << r.err;
  change("-remove", "policy", "Modify");
  r = tool({"chpolicy", "-nc", "-kind", "policy", "-add", "Role:dev", "-permission", "Modify",
            "policy:RT@/vobs/a"});
  EXPECT_EQ(kToolFailed, r.status);
  EXPECT_TRUE(contains(r.err, "No permission to modify the policy")) << r.err;

  expect_db_clean();
}

}  // namespace

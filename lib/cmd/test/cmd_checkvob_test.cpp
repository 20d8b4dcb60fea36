// checkvob as tolvtool sessions in the copy area of one snapshot view over
// the repository /vobs/a, beside repositories made for the pool, hyperlink,
// global-type and role-map checks.  The world is made once; each test works
// on elements and repositories of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cmd_checkvob_int.h"
#include "ks/credutl.h"
#include "testing/snapshot_view.h"
#include "testing/support.h"
#include "view/view.h"
#include "vob/vob.h"
#include "vob/vob_check.h"
#include "vob/vob_ver.h"

namespace {

namespace fs = std::filesystem;

constexpr int kToolFailed = 2;

using tv_testing::contains;
using tv_testing::read_file;
using tv_testing::write_file;

// Makes a file two hours old.
void aged(const fs::path& p) {
  fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(2));
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

struct Repo {
  vob_vob_h_t_struct* vob = nullptr;
  std::string storage;
  uint32_t root = 0;
  std::map<std::string, uint32_t> elems;
};

struct World {
  tv_testing::TempHome home;
  tv_testing::PrivateLockManager lockmgr;
  tv_testing::TempDir work{"checkvob"};
  std::map<std::string, Repo> repos;  // by tag
  std::string area, stg;
  bool ok = false;
  std::string why;

  vob_event_info_t ev(vob_vob_h_t_struct* v) {
    vob_event_info_t e{};
    vob_event_info_get_curr(v, nullptr, &e);
    return e;
  }
  uint32_t main_of(vob_vob_h_t_struct* v, uint32_t elem) {
    uint32_t b = 0;
    vob_elem_get_main_branch(v, elem, &b);
    return b;
  }
  bool make(const std::string& tag, int level = 0) {
    Repo r;
    r.storage = (home / ("var" + tag + ".vbs")).string();
    fs::create_directories(fs::path(r.storage).parent_path());
    if (vob_ob_create_fl_schema(r.storage.c_str(), tag.c_str(), "", level, 0, &r.vob) != 0)
      return false;
    vob_ob_get_root_nsdir_elem(r.vob, &r.root);
    repos[tag] = r;
    return true;
  }
  // Elements made in a directory; with twin, an element already there under
  // the name is uncatalogued first, so that the directory's history binds
  // the name to two elements.
  bool mkelems(const std::string& tag, uint32_t dir, const std::vector<std::string>& names,
               const char* eltype = "text_file", bool twin = false) {
    Repo& r = repos[tag];
    vob_event_info_t e = ev(r.vob);
    uint32_t type = 0, co = 0, nv = 0;
    if (vob_resolve_type(r.vob, 13, eltype, 0, 0, &type) != 0 ||
        vob_utl_checkout_pvt(r.vob, nullptr, nullptr, dir, 0, 0, nullptr, VOB_CO_NDATA, nullptr, 0,
                             &e, nullptr, nullptr, 0, &co) != 0)
      return false;
    for (const auto& n : names) {
      if (twin && vob_nsdir_uncatalog_obj(r.vob, co, n.c_str(), &e) != 0) return false;
      uint32_t elem = 0;
      if (vob_elem_create_cat_pname_update(r.vob, co, n.c_str(), type, &e, &elem, nullptr) != 0)
        return false;
      r.elems[n] = elem;
    }
    return vob_utl_checkin(r.vob, nullptr, nullptr, dir, main_of(r.vob, dir), nullptr, 1, 0, 0, 0,
                           1, 0, &e, &nv) == 0;
  }
  bool newver(const std::string& tag, const std::string& name, const std::string& text) {
    Repo& r = repos[tag];
    vob_event_info_t e = ev(r.vob);
    uint32_t elem = r.elems[name];
    fs::path f = work / ("e" + std::to_string(elem));
    uint32_t c = 0, v = 0;
    if (vob_utl_checkout_pvt(r.vob, f.c_str(), f.c_str(), elem, main_of(r.vob, elem), 0, nullptr, 0,
                             nullptr, 0, &e, nullptr, nullptr, 0, &c) != 0)
      return false;
    write_file(f, text);
    return vob_utl_checkin(r.vob, f.c_str(), nullptr, elem, main_of(r.vob, elem), nullptr, 1, 0, 0,
                           0, 1, 0, &e, &v) == 0;
  }
  // An AdminVOB hyperlink from the client's repository object to the admin's.
  bool admin_link(const std::string& client, const std::string& admin) {
    Repo& c = repos[client];
    Repo& a = repos[admin];
    uint32_t cv = 0, av = 0, hl = 0;
    vob_event_info_t e = ev(c.vob);
    return vob_ob_get_wk_obj(c.vob, VOB_WKOBJ_VOB, &cv) == 0 &&
           vob_ob_get_wk_obj(a.vob, VOB_WKOBJ_VOB, &av) == 0 &&
           vob_hlink_create_wk(c.vob, cv, a.vob, av, VOB_WKOBJ_HLTYPE_ADMIN_VOB, nullptr, nullptr,
                               &e, &hl) == 0;
  }

  void build() {
    home.install_templates();
    fs::create_directories(home.lib() / "mgrs");
    for (const char* m : {"text_file_delta", "binary_delta"})
      fs::create_directory_symlink(fs::path(tv_testing::bin_dir()) / ".." / "lib" / "mgrs" / m,
                                   home.lib() / "mgrs" / m);
    why = "repositories";
    for (const char* t : {"/vobs/a", "/vobs/p", "/vobs/h", "/vobs/g", "/vobs/gc", "/vobs/two",
                          "/vobs/adm1", "/vobs/adm2", "/vobs/clean"})
      if (!make(t)) return;
    if (!make("/vobs/r8", 8)) return;
    why = "elements";
    const std::vector<std::string> files{"ok.c", "lost.c", "open.c", "link.c", "keep.c"};
    if (!mkelems("/vobs/a", repos["/vobs/a"].root, files) ||
        !mkelems("/vobs/a", repos["/vobs/a"].root, {"dir"}, "directory") ||
        !mkelems("/vobs/a", repos["/vobs/a"].elems["dir"], {"twin"}) ||
        !mkelems("/vobs/a", repos["/vobs/a"].elems["dir"], {"twin"}, "text_file", true) ||
        !mkelems("/vobs/p", repos["/vobs/p"].root, {"p.c"}) ||
        !mkelems("/vobs/clean", repos["/vobs/clean"].root, {"c.c"}, "directory"))
      return;
    for (const auto& f : files)
      if (!newver("/vobs/a", f, f + " version 1\n")) return;
    if (!newver("/vobs/p", "p.c", "pool data\n")) return;

    why = "hierarchies";
    // Two administrative repositories for one client: a broken hierarchy.
    if (!admin_link("/vobs/two", "/vobs/adm1") || !admin_link("/vobs/two", "/vobs/adm2")) return;
    if (!admin_link("/vobs/gc", "/vobs/g")) return;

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

class CheckVob : public ::testing::Test {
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

  // tolvtool in the copy area of /vobs/a (or in cwd).
  static tv_testing::RunResult tool(const std::vector<std::string>& args,
                                    const std::string& input = "",
                                    const std::vector<std::string>& env = {},
                                    const std::string& cwd = "") {
    vob_ob_end_reads();
    std::vector<std::string> argv{tv_testing::bin_dir() + "/tolvtool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return tv_testing::run(argv, input, env, std::chrono::seconds(120),
                           cwd.empty() ? w->area + "/a" : cwd);
  }
  // The repository's handle, opened again when a test closed them all.
  static Repo& repo(const std::string& tag) {
    Repo& r = w->repos[tag];
    EXPECT_EQ(0, vob_resolve_vob(tag.c_str(), 0, &r.vob)) << tag;
    return r;
  }
  static std::string log(const std::string& leaf) { return (w->work / leaf).string(); }
  static std::string container(const std::string& tag, const std::string& name) {
    Repo& r = repo(tag);
    uint32_t v = 0;
    char data[2048] = "";
    vob_branch_get_ver(r.vob, w->main_of(r.vob, r.elems[name]), 1, &v);
    EXPECT_EQ(0, vob_ver_get_container_pname(r.vob, v, sizeof data, data)) << name;
    vob_ob_end_reads();
    return r.storage + "/" + data;
  }
  static std::string describe(const tv_testing::RunResult& r) {
    return "status " + std::to_string(r.status) + "\n--out--\n" + r.out + "--err--\n" + r.err;
  }
};
std::unique_ptr<World> CheckVob::w;

// ---- pathnames ----

TEST_F(CheckVob, PathnameChecksFindMissingDataAndRefuseOtherKinds) {
  fs::remove(container("/vobs/a", "lost.c"));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> out, err;
  } cases[] = {
      {{"ok.c"}, 0, {"The session's log directory is '"}, {}},
      {{"lost.c"}, kToolFailed, {}, {"missing data: s/"}},
      // One bad pathname fails the run, the others are still checked.
      {{"lost.c", "ok.c"}, kToolFailed, {}, {"missing data: s/"}},
      {{"ok.c@@/main/1"},
       kToolFailed,
       {},
       {"Unable to process \"ok.c@@/main/1\". \nObjects of type"}},
      {{"no-such.c"}, kToolFailed, {}, {"no-such.c"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string dir = log("pn" + std::to_string(n++));
    std::vector<std::string> args{"checkvob", "-log", dir};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = tool(args);
    EXPECT_EQ(c.status, r.status) << describe(r);
    for (auto& s : c.out) EXPECT_TRUE(contains(r.out, s)) << s << "\n" << describe(r);
    for (auto& s : c.err) EXPECT_TRUE(contains(r.err, s)) << s << "\n" << describe(r);
  }
  // The session's findings are in its log directory.
  EXPECT_TRUE(contains(read_file(log("pn1") + "/session.log"), "missing data: s/"));
  // Cleartext is checked with the pools, never by pathname: refused first.
  auto r = tool({"checkvob", "-log", log("pn-ct"), "-cleartext", "ok.c"});
  EXPECT_EQ(kToolFailed, r.status) << describe(r);
  EXPECT_FALSE(contains(r.out, "The session's log directory is")) << describe(r);
}

TEST_F(CheckVob, SessionLogMustBeNewExceptNul) {
  fs::create_directories(log("taken"));
  auto r = tool({"checkvob", "-log", log("taken"), "ok.c"});
  EXPECT_EQ(kToolFailed, r.status);
  EXPECT_TRUE(contains(r.err, "Session log directory already exists: " + log("taken") + "."))
      << describe(r);

  // "NUL" names no log at all, even where a file of that name exists.
  write_file(w->area + "/a/NUL", "");
  r = tool({"checkvob", "-log", "NUL", "ok.c"});
  EXPECT_EQ(0, r.status) << describe(r);
  EXPECT_TRUE(contains(r.out, "The session's log directory is 'NUL'.")) << r.out;
  fs::remove(w->area + "/a/NUL");

  // Without -log a fresh one is made in the working directory.
  r = tool({"checkvob", "ok.c"}, "", {}, w->work.str());
  EXPECT_EQ(kToolFailed, r.status) << describe(r);  // ok.c is no pathname there
  bool made = false;
  for (auto& e : fs::directory_iterator(w->work.path()))
    made = made || e.path().filename().string().rfind("checkvob.", 0) == 0;
  EXPECT_FALSE(made) << "a failed resolution made a session log";
  r = tool({"checkvob", "keep.c"});
  EXPECT_EQ(0, r.status) << describe(r);
  EXPECT_TRUE(contains(r.out, "The session's log directory is '" + w->area + "/a/checkvob."))
      << r.out;
}

// A set-up that fails stops the run and is its failure.
TEST_F(CheckVob, SetupFailureIsNeverReportedAsSuccess) {
  auto r = tool({"checkvob", "-setup", "-log", log("setup-ok"), "ok.c", "open.c"});
  EXPECT_EQ(0, r.status) << describe(r);
  EXPECT_TRUE(contains(r.out, "ok.c ...\nopen.c ...\n")) << r.out;

  write_file(log("a-file"), "");
  r = tool({"checkvob", "-setup", "-log", log("a-file") + "/under", "ok.c", "open.c"});
  EXPECT_EQ(kToolFailed, r.status) << describe(r);
  EXPECT_TRUE(contains(r.out, "ok.c ...")) << r.out;
  EXPECT_FALSE(contains(r.out, "open.c ...")) << "the run went on after the failed set-up";
}

// ---- pools ----

TEST_F(CheckVob, PoolChecksFindAndMoveAsideDebris) {
  const std::string stg = w->repos["/vobs/p"].storage;
  fs::create_directories(stg + "/s/sdft/zz");
  // A young file may be a change in flight: never debris.
  write_file(stg + "/s/sdft/zz/young", "in flight\n");
  write_file(stg + "/s/sdft/zz/stray", "nobody's\n");
  aged(stg + "/s/sdft/zz/stray");
  auto r = tool({"checkvob", "-log", log("pool1"), "-pool", "-source", stg});
  EXPECT_EQ(kToolFailed, r.status) << describe(r);
  EXPECT_TRUE(contains(r.err, "debris: s/sdft/zz/stray")) << r.err;
  EXPECT_TRUE(fs::exists(stg + "/s/sdft/zz/stray"));
  // The source pools come first; what fails there stops the other kinds.
  r = tool({"checkvob", "-log", log("pool1b"), "-pool", stg});
  EXPECT_EQ(kToolFailed, r.status) << describe(r);
  EXPECT_TRUE(contains(r.err, "Some of the requested poolkinds were not processed.")) << r.err;
  EXPECT_FALSE(contains(read_file(log("pool1b") + "/session.log"), "pool kind c")) << r.err;

  // Fixing without -force asks nothing and keeps every byte.
  r = tool({"checkvob", "-log", log("pool2"), "-fix", "-pool", "-source", stg});
  EXPECT_EQ(0, r.status) << describe(r);
  EXPECT_FALSE(fs::exists(stg + "/s/sdft/zz/stray"));
  EXPECT_EQ("nobody's\n", read_file(log("pool2") + "/debris/s/sdft/zz/stray"));
  EXPECT_EQ("in flight\n", read_file(stg + "/s/sdft/zz/young"));
  // The element's own data is untouched.
  r = tool({"checkvob", "-log", log("pool3"), "-pool", stg});
  EXPECT_EQ(0, r.status) << describe(r);

  // Cleartext pools alone with -fix -force ask nothing.
  fs::create_directories(stg + "/c/cdft");
  write_file(stg + "/c/cdft/old", "stale\n");
  aged(stg + "/c/cdft/old");
  r = tool({"checkvob", "-log", log("pool4"), "-fix", "-force", "-pool", "-cleartext", stg});
  EXPECT_EQ(0, r.status) << describe(r);
  EXPECT_FALSE(contains(r.err, "?")) << r.err;
  EXPECT_EQ("stale\n", read_file(log("pool4") + "/debris/c/cdft/old"));

  // Pool options belong to -pool.
  r = tool({"checkvob", "-log", log("pool5"), "-lockpool", "ok.c"});
  EXPECT_EQ(kToolFailed, r.status) << describe(r);
}

TEST_F(CheckVob, DataLogsFollowTheEnvironment) {
  const std::string stg = w->repos["/vobs/p"].storage;
  auto r = tool({"checkvob", "-log", log("dl1"), "-pool", "-source", stg}, "",
                {"TOLVANE_CHECKVOB_DATA_LOGS=1"});
  EXPECT_EQ(0, r.status) << describe(r);
  EXPECT_TRUE(contains(read_file(log("dl1") + "/session.log"), "data logs: pool kind s")) << r.err;
  r = tool({"checkvob", "-log", log("dl2"), "-pool", "-source", stg}, "",
           {"TOLVANE_CHECKVOB_DATA_LOGS="});
  EXPECT_EQ(0, r.status) << describe(r);
  EXPECT_FALSE(contains(read_file(log("dl2") + "/session.log"), "data logs"));
}

// The missing-data dialogue of a forced source-pool fix.
TEST_F(CheckVob, ForcedPoolFixAgreesAMissingDataLimit) {
  const std::string stg = w->repos["/vobs/p"].storage;
  char eight[64], two[64];
  time_t now = time(nullptr);
  strftime(eight, sizeof eight, "%Y-%m-%d", localtime(&(now = time(nullptr) - 8 * 86400)));
  strftime(two, sizeof two, "%Y-%m-%d", localtime(&(now = time(nullptr) - 2 * 86400)));
  const std::string prompt = "Allow missing version data created since: [date-time, <CR>] ";
  struct Case {
    std::string input;
    int status;
    size_t prompts;   // times the date was asked for
    size_t old_asks;  // times the old date was confirmed
    bool allowed;     // a limit was agreed (the warning printed)
    bool ran;         // the pools were checked
  } cases[] = {
      // Keeping the default limit, then going on.
      {"no\nyes\n", 0, 0, 0, false, true},
      // Declining force mode checks nothing and succeeds.
      {"no\nno\n", 0, 0, 0, false, false},
      // An empty answer is yesterday.
      {"yes\n\nyes\n", 0, 1, 0, true, true},
      {"yes\n" + std::string(two) + "\nyes\n", 0, 1, 0, true, true},
      // Eight days back needs a second yes; a no asks for the date again.
      {"yes\n" + std::string(eight) + "\nno\n" + eight + "\nyes\nyes\n", 0, 2, 2, true, true},
      // Not a date: asked again; then the input ends.
      {"yes\nsoon-ish\n", kToolFailed, 2, 0, false, false},
      {"yes\n", kToolFailed, 1, 0, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string dir = log("md" + std::to_string(n++));
    auto r = tool({"checkvob", "-log", dir, "-fix", "-force", "-pool", "-source", stg}, c.input);
    const std::string what = c.input + "\n" + describe(r);
    const std::string all = r.out + r.err;
    EXPECT_EQ(c.status, r.status) << what;
    EXPECT_TRUE(contains(r.err, "Do you want to override the default and fix elements with"))
        << what;
    EXPECT_EQ(c.prompts, occurrences(all, prompt)) << what;
    EXPECT_EQ(c.old_asks, occurrences(r.err, "This date seems old -- is it correct?")) << what;
    EXPECT_EQ(c.allowed, contains(r.err, "WARNING: You are allowing fix processing")) << what;
    if (c.allowed) {
      EXPECT_TRUE(contains(r.out, "Allowing missing version data created since ")) << what;
    }
    EXPECT_EQ(c.ran, fs::exists(dir + "/session.log")) << what;
  }
  auto r = tool({"checkvob", "-log", log("md-bad"), "-fix", "-force", "-pool", "-source", stg},
                "yes\nsoon-ish\n");
  EXPECT_TRUE(contains(r.err, "soon-ish")) << describe(r);
  EXPECT_TRUE(contains(r.err, "Unexpected EOF.")) << describe(r);
}

// The answers of the date prompt, read as the dialogue reads them.
TEST(CheckVobDate, AnswersAreRecentOldOrInvalid) {
  const int64_t now = time(nullptr);
  int64_t t = 0;
  EXPECT_EQ(cmd__ckv_date::recent, cmd__checkvob_date_answer("", now, &t));
  EXPECT_LT(t, now);
  EXPECT_GT(t, now - 2 * 86400);
  struct {
    std::string text;
    cmd__ckv_date kind;
  } cases[] = {
      {"@" + std::to_string(now - 3600), cmd__ckv_date::recent},
      {"@" + std::to_string(now - 604800 + 60), cmd__ckv_date::recent},
      {"@" + std::to_string(now - 604800 - 60), cmd__ckv_date::old},
      {"@" + std::to_string(now + 86400), cmd__ckv_date::old},
      {"yesterday", cmd__ckv_date::recent},
      {"1999-01-01", cmd__ckv_date::old},
      {"never", cmd__ckv_date::invalid},
      {"2026-13-45", cmd__ckv_date::invalid},
      {std::string(1023, '9'), cmd__ckv_date::invalid},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.kind, cmd__checkvob_date_answer(c.text.c_str(), now, &t)) << c.text;
}

// ---- hyperlinks ----

TEST_F(CheckVob, HyperlinksWithAMissingEndAreShownAskedOrRemoved) {
  Repo& a = repo("/vobs/a");
  Repo& h = repo("/vobs/h");
  const uint32_t elem = a.elems["link.c"];
  // Three hyperlinks from link.c: two to objects of /vobs/h, whose
  // repository then goes; one to ok.c, intact.
  vob_event_info_t e = w->ev(a.vob);
  uint32_t lost[2] = {0, 0}, intact = 0, hroot = h.root, hlf = 0;
  ASSERT_EQ(0, vob_ob_get_wk_obj(h.vob, VOB_WKOBJ_LOST_FOUND, &hlf));
  ASSERT_EQ(0, vob_hlink_create_wk(a.vob, elem, h.vob, hroot, VOB_WKOBJ_HLTYPE_MERGE, nullptr,
                                   nullptr, &e, &lost[0]));
  ASSERT_EQ(0, vob_hlink_create_wk(a.vob, elem, h.vob, hlf, VOB_WKOBJ_HLTYPE_MERGE, nullptr,
                                   nullptr, &e, &lost[1]));
  ASSERT_EQ(0, vob_hlink_create_wk(a.vob, elem, a.vob, a.elems["ok.c"], VOB_WKOBJ_HLTYPE_MERGE,
                                   nullptr, nullptr, &e, &intact));
  // One with a from end only: sound, nothing to miss at its to end.
  uint32_t merge = 0, from_only = 0;
  ASSERT_EQ(0, vob_ob_get_wk_obj(a.vob, VOB_WKOBJ_HLTYPE_MERGE, &merge));
  ASSERT_EQ(0, vob_hlink_create(a.vob, elem, merge, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, nullptr,
                                nullptr, &e, &from_only));
  vob_ob_close_all();
  ASSERT_EQ(0, vob_ob_remove_vob("/vobs/h"));
  ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &a.vob));
  w->repos.erase("/vobs/h");
  auto exists = [&](uint32_t hl) {
    int found = 0;
    vob_ob_end_reads();
    EXPECT_EQ(0, vob_obj_exists(a.vob, hl, &found));
    vob_ob_end_reads();
    return found != 0;
  };
  const std::string intro = "Unable to determine if the following hyperlink is intact.\n";
  struct Case {
    std::vector<std::string> opts;
    std::string answer;
    size_t shown, asked, removed_msgs;
    int left;  // suspect hyperlinks still there after the run
  } cases[] = {
      {{"-hldisp"}, "", 2, 0, 0, 2},
      {{}, "no\nno\n", 2, 2, 0, 2},
      // Only the hyperlinks arriving at the object: none is suspect.
      {{"-to"}, "", 0, 0, 0, 2},
      // Only AdminVOB hyperlinks: none here.
      {{"-hltype", "hltype:AdminVOB@/vobs/a"}, "", 0, 0, 0, 2},
      {{}, "yes\nno\n", 2, 2, 1, 1},
      // -force removes without a word.
      {{"-force"}, "", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"checkvob", "-hlinks"};
    args.insert(args.end(), c.opts.begin(), c.opts.end());
    args.push_back("-pname");
    args.push_back("link.c");
    auto r = tool(args, c.answer);
    const std::string what = describe(r);
    EXPECT_EQ(0, r.status) << what;
    EXPECT_EQ(c.shown, occurrences(r.out, intro)) << what;
    EXPECT_EQ(c.asked, occurrences(r.err, "Delete it?")) << what;
    EXPECT_EQ(c.removed_msgs, occurrences(r.out, "Removed hyperlink \"")) << what;
    EXPECT_EQ(c.left, int(exists(lost[0])) + int(exists(lost[1]))) << what;
    EXPECT_TRUE(exists(intact)) << what;
    EXPECT_TRUE(exists(from_only)) << what;
  }
}

// ---- global types ----

TEST_F(CheckVob, TwoAdminHyperlinksStopTheGlobalRunAfterTheAnalysis) {
  auto r = tool({"checkvob", "-log", log("gt-two"), "-global", "vob:/vobs/two"});
  EXPECT_EQ(kToolFailed, r.status) << describe(r);
  EXPECT_TRUE(contains(r.err, "There are too many Admin VOBs for vob \"/vobs/two\".")) << r.err;
  EXPECT_TRUE(contains(r.err, "VOBs had problems.")) << r.err;
  EXPECT_FALSE(contains(r.out, "Starting \"global type\" processing.")) << r.out;
  // Every message of the run is in its log too.
  const std::string text = read_file(log("gt-two"));
  EXPECT_TRUE(contains(text, "Starting analysis of Admin VOB hierarchy.")) << text;
  EXPECT_TRUE(contains(text, "There are too many Admin VOBs")) << text;

  r = tool({"checkvob", "-log", log("gt-two"), "-global", "vob:/vobs/two"});
  EXPECT_EQ(kToolFailed, r.status);
  EXPECT_TRUE(contains(r.err, "Session log file already exists: " + log("gt-two") + ".")) << r.err;
  r = tool({"checkvob", "-log", log("gt-bad"), "-global", "ok.c"});
  EXPECT_EQ(kToolFailed, r.status);
  EXPECT_TRUE(contains(r.err, "must be a VOB selector or global type selector.")) << r.err;
}

TEST_F(CheckVob, GlobalTypesWithRenamedOrLockedCopiesAreReportedAndCorrected) {
  Repo& g = repo("/vobs/g");
  Repo& c = repo("/vobs/gc");
  vob_event_info_t e = w->ev(g.vob);
  uint32_t rel = 0, copy = 0;
  ASSERT_EQ(0, vob_lbtype_create(g.vob, "REL", 0, &e, &rel));
  ASSERT_EQ(0, vob_type_set_global(g.vob, rel, 1, &e));
  vob_event_info_t ce = w->ev(c.vob);
  ASSERT_EQ(0, vob_type_make_local_copy(c.vob, g.vob, rel, &ce, &copy));
  ASSERT_EQ(0, vob_obj_set_name_ordinary(c.vob, copy, "REL_renamed", &ce));
  ASSERT_EQ(0, vob_obj_lock(c.vob, copy, 0, nullptr, 0, &ce));
  // The global type stores a protection its copy does not have: both keep
  // their creator, the global type is given to another user.
  vob_fstat_db_t prot{};
  ASSERT_EQ(0, vob_obj_get_stored_fstat_db(g.vob, g.root, &prot));
  credutl_sid_t other;
  credutl_uid_to_sid(geteuid() + 1, &other);
  memcpy(prot.owner, other.bytes, sizeof prot.owner);
  ASSERT_EQ(0, vob_obj_set_fstat_db(g.vob, rel, &prot, &e));
  vob_ob_end_reads();

  // Protections alone: the other detections are off.
  auto r = tool({"checkvob", "-log", log("gt-p"), "-global", "-protections", "vob:/vobs/g"});
  EXPECT_TRUE(contains(r.out, "Detection of eclipsing local copies is: DISABLED")) << r.out;
  EXPECT_TRUE(contains(r.out, "Detection of protection mis-matches is: ENABLED")) << r.out;
  EXPECT_TRUE(contains(r.out, "Detection of eclipsing local locks is: DISABLED")) << r.out;
  EXPECT_TRUE(contains(r.out, "Correction of detected errors is: DISABLED")) << r.out;

  r = tool({"checkvob", "-log", log("gt-1"), "-global", "vob:/vobs/g"});
  EXPECT_EQ(kToolFailed, r.status) << describe(r);
  EXPECT_TRUE(contains(r.out, "2 VOBs analyzed, no hierarchy errors found.")) << r.out;
  EXPECT_TRUE(contains(r.err,
                       "Global label type \"REL\" in \"/vobs/g\" has local copies with "
                       "non-matching names:\n\t\"REL_renamed\" in \"/vobs/gc\""))
      << r.err;
  EXPECT_TRUE(contains(r.err, "has local copies with eclipsing locks in VOBs:\n\t/vobs/gc"))
      << r.err;
  EXPECT_TRUE(
      contains(r.err, "has local copies with inconsistent protections in VOBs:\n\t/vobs/gc"))
      << r.err;
  EXPECT_TRUE(contains(r.out, "Processed 1 global types in 2 VOBs.")) << r.out;
  EXPECT_TRUE(contains(r.out,
                       "The following 1 global types may still have problems:\n"
                       "\tlabel type \"REL\" in \"/vobs/g\""))
      << r.out;
  // A "no" leaves the problem counted.
  r = tool({"checkvob", "-log", log("gt-2"), "-fix", "-global", "lbtype:REL@/vobs/g"}, "no\nno\n");
  EXPECT_EQ(kToolFailed, r.status) << describe(r);

  // Forced correction renames the copy and removes its lock (-unlock).
  r = tool({"checkvob", "-log", log("gt-3"), "-fix", "-force", "-global", "-unlock",
            "lbtype:REL@/vobs/g"});
  EXPECT_EQ(0, r.status) << describe(r);
  EXPECT_TRUE(contains(r.out, "Eclipsing local locks will be: REMOVED")) << r.out;
  char name[256] = "";
  ASSERT_EQ(0, vob_obj_get_name(c.vob, copy, sizeof name, name));
  EXPECT_STREQ("REL", name);
  vob_lock_info_t li{};
  EXPECT_NE(0, vob_obj_get_lock(c.vob, copy, 0, 0, &li));
  // -unlock chose the locks alone: the protections wait for a run of all.
  vob_fstat_db_t now{};
  ASSERT_EQ(0, vob_obj_get_stored_fstat_db(c.vob, copy, &now));
  EXPECT_NE(0, memcmp(now.owner, prot.owner, sizeof prot.owner));
  vob_ob_end_reads();
  r = tool({"checkvob", "-log", log("gt-5"), "-fix", "-force", "-global", "lbtype:REL@/vobs/g"});
  EXPECT_EQ(0, r.status) << describe(r);
  ASSERT_EQ(0, vob_obj_get_stored_fstat_db(c.vob, copy, &now));
  EXPECT_EQ(0, memcmp(now.owner, prot.owner, sizeof prot.owner));
  vob_ob_end_reads();
  r = tool({"checkvob", "-log", log("gt-4"), "-global", "vob:/vobs/gc"});
  EXPECT_EQ(0, r.status) << describe(r);
}

// A client's own type of a global type's name eclipses it until acquired.
TEST_F(CheckVob, EclipsingLocalTypesAreAcquired) {
  Repo& g = repo("/vobs/g");
  Repo& c = repo("/vobs/gc");
  vob_event_info_t e = w->ev(g.vob);
  uint32_t global = 0, local = 0;
  ASSERT_EQ(0, vob_lbtype_create(g.vob, "BUILD", 0, &e, &global));
  ASSERT_EQ(0, vob_type_set_global(g.vob, global, 1, &e));
  vob_event_info_t ce = w->ev(c.vob);
  ASSERT_EQ(0, vob_lbtype_create(c.vob, "BUILD", 0, &ce, &local));
  vob_ob_end_reads();
  auto scope = [&] {
    int s = -1;
    EXPECT_EQ(0, vob_type_get_globalness(c.vob, local, &s));
    vob_ob_end_reads();
    return s;
  };

  auto r = tool({"checkvob", "-log", log("ac-1"), "-global", "-acquire", "lbtype:BUILD@/vobs/g"});
  EXPECT_EQ(kToolFailed, r.status) << describe(r);
  EXPECT_TRUE(contains(r.out, "Detection of eclipsing local copies is: ENABLED")) << r.out;
  EXPECT_EQ(0, scope());
  // A "no" to the correction leaves the eclipse.
  r = tool({"checkvob", "-log", log("ac-2"), "-fix", "-global", "-acquire", "lbtype:BUILD@/vobs/g"},
           "no\n");
  EXPECT_EQ(kToolFailed, r.status) << describe(r);
  EXPECT_TRUE(contains(r.err,
                       "Global label type \"BUILD\" in \"/vobs/g\" is eclipsed by "
                       "acquirable types."))
      << r.err;
  EXPECT_EQ(0, scope());

  r = tool({"checkvob", "-log", log("ac-3"), "-fix", "-force", "-global", "-acquire",
            "lbtype:BUILD@/vobs/g"});
  EXPECT_EQ(0, r.status) << describe(r);
  EXPECT_TRUE(contains(r.out, "Attempting to acquire ... acquire completed successfully."))
      << r.out;
  EXPECT_EQ(2, scope());  // a local copy now
  r = tool({"checkvob", "-log", log("ac-4"), "-global", "-acquire", "lbtype:BUILD@/vobs/g"});
  EXPECT_EQ(0, r.status) << describe(r);
}

// ---- evil twins and role maps ----

TEST_F(CheckVob, EvilTwinsAreNamedAndACleanRepositoryPrintsNothing) {
  auto r = tool({"checkvob", "-evil_twin", "/vobs/a"});
  EXPECT_EQ(0, r.status) << describe(r);
  EXPECT_EQ(1u, occurrences(r.out, "Evil twin detected in directory element \"")) << r.out;
  EXPECT_TRUE(contains(r.out, "/a/dir\".\n  \"")) << r.out;
  // One twin is the view's; the other only an earlier directory version holds.
  EXPECT_TRUE(contains(r.out, "/a/dir/twin\"\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "/a/dir@@/main/1/twin\"\n")) << r.out;

  r = tool({"checkvob", "-evil_twin", "/vobs/clean"});
  EXPECT_EQ(0, r.status) << describe(r);
  EXPECT_EQ("", r.out);

  r = tool({"checkvob", "-evil_twin", "-view", "no-such-view", "/vobs/a"});
  EXPECT_EQ(kToolFailed, r.status);
  EXPECT_TRUE(contains(r.err, "Invalid view tag (\"no-such-view\") specified.")) << r.err;
  r = tool({"checkvob", "-evil_twin", "/vobs/a"}, "", {}, w->work.str());
  EXPECT_EQ(kToolFailed, r.status);
  EXPECT_TRUE(contains(r.err, "Must be set to or specify a view to search for evil twins."))
      << r.err;
}

TEST_F(CheckVob, RoleMapsNeedLevelEightBeforeAnyView) {
  // Outside every view: the level is refused first.
  auto r = tool({"checkvob", "-rolemap_protect", "/vobs/a"}, "", {}, w->work.str());
  EXPECT_EQ(kToolFailed, r.status);
  EXPECT_TRUE(contains(r.err,
                       "Can't check rolemap protection in a VOB whose feature level is "
                       "less than 8"))
      << r.err;
  EXPECT_FALSE(contains(r.err, "view")) << r.err;

  r = tool({"checkvob", "-rolemap_protect", "/vobs/r8"});
  EXPECT_EQ(kToolFailed, r.status) << describe(r);
  EXPECT_TRUE(contains(r.out, "This operation may take a long time to complete.")) << r.out;
  EXPECT_TRUE(contains(r.out, "The following objects are NOT protected by rolemap:\n\t")) << r.out;
  EXPECT_TRUE(contains(r.out, ": /vobs/r8\n")) << r.out;
  // The fix has no default role map to give: it says so and checks.
  r = tool({"checkvob", "-rolemap_protect", "-fix", "/vobs/r8"});
  EXPECT_EQ(kToolFailed, r.status);
  EXPECT_TRUE(contains(r.err, "Problem encountered while fixing permissions: ")) << r.err;
  EXPECT_TRUE(contains(r.out, "Checking rolemap protections ... ")) << r.out;
}

// An unknown mode is the caller's fault: logged, and 1072.
TEST_F(CheckVob, UnknownModeIsAnInternalError) {
  cmd_checkvob_args_t args{};
  args.mode = 7;
  EXPECT_EQ(1072, cmd_checkvob(&args));
  EXPECT_TRUE(contains(read_file(w->home / "log/internal_error_log"), "cmd_checkvob"));
}

// ---- the method's check ----

// An ordinary repository is checked as a component repository; an
// operand that names nothing fails the run, the others are scanned.
TEST_F(CheckVob, MethodCheckOfAnOrdinaryRepository) {
  auto r = tool({"checkvob", "-wkf", "-view", "v1", "vob:/vobs/a"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, "\n\nScanning object: vob:/vobs/a ... \n\n")) << r.out;
  r = tool({"checkvob", "-wkf", "-view", "v1", "vob:/vobs/nope", "vob:/vobs/a"});
  EXPECT_EQ(kToolFailed, r.status);
  EXPECT_TRUE(contains(r.err, "Cannot resolve object selector: vob:/vobs/nope")) << r.err;
}

}  // namespace

// ln, mv, rmname, rmelem, rmbranch and rmver as tolvtool sessions in the
// copy area of one snapshot view over one repository, made once for the
// whole program: each test works on elements of its own.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/cmd_meta_args.h"
#include "cmi/cmi_session.h"
#include "testing/snapshot_view.h"
#include "testing/support.h"
#include "testing/vob_writer.h"
#include "view/view.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

// A scripted integration layer and a repository whose element removal can
// be made to fail, in place of the libraries' (the program exports them).
namespace scripted {
bool integrate = false, fail_delete = false;
int postops = 0, preop_lists = 0, commits = 0, last_abort = -1;
cmi_session_t* const kSession = reinterpret_cast<cmi_session_t*>(0x5e55);
}  // namespace scripted

extern "C" {

int cmi_init(int, cmi_session_t** session) {
  *session = scripted::integrate ? scripted::kSession : nullptr;
  return 0;
}
int cmi_preop_list(cmi_session_t* session, const char*, void*, int, cmi_task_check_t*) {
  if (session == scripted::kSession) scripted::preop_lists++;
  return 0;
}
int cmi_postop(cmi_session_t* session, const char*, vob_vob_h_t_struct*, uint32_t, const char*,
               uint32_t, const char*) {
  if (session == scripted::kSession) scripted::postops++;
  return 0;
}
int cmi_commit(cmi_session_t* session, int abort_flag) {
  if (session == scripted::kSession) scripted::commits++, scripted::last_abort = abort_flag;
  return 0;
}
int vob_elem_delete_at(vob_vob_h_t_struct* h, uint32_t elem, uint32_t dirver, const char* name,
                       vob_event_info_t* event) {
  if (scripted::fail_delete) return 1001;
  using fn = int (*)(vob_vob_h_t_struct*, uint32_t, uint32_t, const char*, vob_event_info_t*);
  static fn real = reinterpret_cast<fn>(dlsym(RTLD_NEXT, "vob_elem_delete_at"));
  return real(h, elem, dirver, name, event);
}

}  // extern "C"

namespace {

namespace fs = std::filesystem;

using tv_testing::contains;
using tv_testing::read_file;
using tv_testing::write_file;

// The repository "/vobs/a" and the snapshot view "cv" whose copy area loads
// it at <work>/ws/a.
struct World {
  tv_testing::TempHome home;
  tv_testing::PrivateLockManager lockmgr;
  tv_testing::TempDir work{"rmview"};
  vob_vob_h_t_struct* vob = nullptr;
  vob_event_info_t ev{};
  uint32_t root = 0;
  std::string area;
};

class CmdRemove : public ::testing::Test {
 protected:
  static std::unique_ptr<World> w;
  static std::map<std::string, uint32_t> elems;

  static uint32_t main_of(uint32_t elem) {
    uint32_t b = 0;
    EXPECT_EQ(0, vob_elem_get_main_branch(w->vob, elem, &b));
    return b;
  }
  static uint32_t version(uint32_t elem, int n, uint32_t branch = 0) {
    uint32_t v = 0;
    EXPECT_EQ(0, vob_branch_get_ver(w->vob, branch ? branch : main_of(elem), n, &v));
    return v;
  }
  // Elements made in the directory (checked out and in around them).
  static void mkelems(uint32_t dir, const std::vector<std::string>& names,
                      const char* eltype = "text_file") {
    std::vector<uint32_t> made;
    ASSERT_EQ(0, tv_testing::VobWriter(w->vob).mkelems(dir, names, eltype, &made));
    for (size_t i = 0; i < names.size(); i++) elems[names[i]] = made[i];
  }
  static void newver(uint32_t elem, const std::string& text, uint32_t branch = 0) {
    ASSERT_EQ(0, tv_testing::VobWriter(w->vob).newver(elem, w->work / ("e" + std::to_string(elem)),
                                                      text, branch));
  }
  // Checks the loaded element out in the view, its data kept as it is.
  static uint32_t checkout(uint32_t elem, const std::string& rel) {
    uint32_t co = 0;
    std::string p = w->area + "/" + rel;
    EXPECT_EQ(0, vob_utl_checkout_pvt(w->vob, p.c_str(), p.c_str(), elem, main_of(elem), 0, "cv",
                                      VOB_CO_NDATA, nullptr, 0, &w->ev, nullptr, nullptr, 0, &co));
    return co;
  }

  static void SetUpTestSuite() {
    w = std::make_unique<World>();
    World& x = *w;
    ASSERT_TRUE(x.lockmgr.started());
    x.home.install_templates();
    x.home.install_type_managers();
    std::string storage = (x.home / "var/a.vbs").string();
    ASSERT_EQ(0, vob_ob_create_fl_schema(storage.c_str(), "/vobs/a", "", 0, 0, &x.vob));
    vob_event_info_get_curr(x.vob, nullptr, &x.ev);
    ASSERT_EQ(0, vob_ob_get_root_nsdir_elem(x.vob, &x.root));
    mkelems(x.root, {"d1", "d2", "d3", "rd", "dl", "xd", "an", "xl"}, "directory");
    mkelems(x.root,
            {"mv1.c", "mv2.c", "mv3.c", "ln1.c", "rn1.c", "rn2.c",  "rn3.c", "re1.c", "re2.c",
             "rb.c",  "rv.c",  "rn4.c", "big.c", "ci.c",  "many.c", "ab1.c", "ab2.c", "ab3.c",
             "hl.c",  "hle.c", "hlv.c", "hlb.c", "dv.c",  "dk1.c",  "dk2.c"});
    mkelems(elems["d3"], {"inner.c"});
    mkelems(elems["dl"], {"below.c"});
    mkelems(elems["an"], {"an.c"});
    newver(elems["an.c"], "an one\n");
    newver(elems["an.c"], "an two\n");
    // xd/main/1 holds old.c, xd/main/2 also xsub, whose first version holds
    // deep.c (two versions); the test takes the names away in later ones.
    mkelems(elems["xd"], {"old.c"});
    mkelems(elems["xd"], {"xsub"}, "directory");
    mkelems(elems["xsub"], {"deep.c"});
    newver(elems["old.c"], "old one\n");
    newver(elems["deep.c"], "deep one\n");
    newver(elems["deep.c"], "deep two\n");
    uint32_t lost = 0;
    ASSERT_EQ(0, vob_ob_get_wk_obj(x.vob, VOB_WKOBJ_LOST_FOUND, &lost));
    mkelems(lost, {"lf.c"});
    for (const char* n : {"mv1.c", "ln1.c", "re1.c", "re2.c", "rb.c", "ci.c", "ab3.c", "below.c"})
      newver(elems[n], n);
    for (int i = 1; i <= 5; i++) newver(elems["rv.c"], "rv " + std::to_string(i) + "\n");
    for (const char* n : {"dv.c", "dk1.c", "dk2.c"})
      for (int i = 1; i <= 4; i++)
        newver(elems[n], std::string(n) + " " + std::to_string(i) + "\n");
    uint32_t rel = 0, dev = 0, branch = 0;
    ASSERT_EQ(0, vob_lbtype_create(x.vob, "REL", 0, &x.ev, &rel));
    uint32_t v3 = version(elems["rv.c"], 3), re2 = version(elems["re2.c"], 1);
    ASSERT_EQ(0, vob_ver_add_labels(x.vob, v3, &rel, 1, 0, &x.ev));
    ASSERT_EQ(0, vob_ver_add_labels(x.vob, re2, &rel, 1, 0, &x.ev));
    ASSERT_EQ(0, vob_brtype_create(x.vob, "dev", 0, &x.ev, &dev));
    ASSERT_EQ(0, vob_elem_create_branch(x.vob, version(elems["rb.c"], 1), dev, &x.ev, &branch));
    newver(elems["rb.c"], "on dev\n", branch);
    ASSERT_EQ(0, vob_elem_create_branch(x.vob, version(elems["ab2.c"], 0), dev, &x.ev, &branch));
    ASSERT_EQ(0, vob_ver_add_labels(x.vob, version(elems["dv.c"], 2), &rel, 1, 0, &x.ev));
    ASSERT_EQ(0, vob_elem_create_branch(x.vob, version(elems["dv.c"], 1), dev, &x.ev, &branch));
    newver(elems["dv.c"], "dv.c on dev\n", branch);
    // xl/lab.c: three versions on main, XREL on the second, one on dev.
    mkelems(elems["xl"], {"lab.c"});
    for (int i = 1; i <= 3; i++) newver(elems["lab.c"], "lab " + std::to_string(i) + "\n");
    uint32_t xrel = 0;
    ASSERT_EQ(0, vob_lbtype_create(x.vob, "XREL", 0, &x.ev, &xrel));
    ASSERT_EQ(0, vob_ver_add_labels(x.vob, version(elems["lab.c"], 2), &xrel, 1, 0, &x.ev));
    ASSERT_EQ(0, vob_elem_create_branch(x.vob, version(elems["lab.c"], 1), dev, &x.ev, &branch));
    newver(elems["lab.c"], "lab on dev\n", branch);
    // The view and its copy area.
    x.area = (x.work / "ws").string();
    std::string stg = (x.work / "cv.vws").string();
    ASSERT_EQ(0, tv_testing::make_snapshot_view(
                     stg, "cv", x.area, x.work / "cs",
                     "element * CHECKEDOUT\nelement * /main/LATEST\nload /a\n"))
        << view_last_error();
    // The root and d1 are checked out in the view: the directories that
    // names move into and out of.
    checkout(x.root, "a");
    checkout(elems["d1"], "a/d1");
    // A second view of the repository, which sees the root's checked-in
    // version where this one has it checked out.
    ASSERT_EQ(0, tv_testing::make_snapshot_view((x.work / "cv2.vws").string(), "cv2",
                                                (x.work / "ws2").string(), x.work / "cs2",
                                                "element * /main/LATEST\nload /a\n"))
        << view_last_error();
    vob_ob_end_reads();
  }
  static void TearDownTestSuite() {
    vob_ob_close_all();
    w.reset();
  }

  std::string a() const { return w->area + "/a"; }

  // tolvtool with the arguments in the copy area's folder rel.
  static tv_testing::RunResult tool(const std::vector<std::string>& args,
                                    const std::string& input = "", const std::string& rel = "a") {
    vob_ob_end_reads();
    std::vector<std::string> argv{tv_testing::bin_dir() + "/tolvtool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return tv_testing::run(argv, input, {}, std::chrono::seconds(120), w->area + "/" + rel);
  }
};

std::unique_ptr<World> CmdRemove::w;
std::map<std::string, uint32_t> CmdRemove::elems;

TEST_F(CmdRemove, MovesFollowTheNameInTheRepositoryAndTheCopyArea) {
  // One source onto a new name; then into a checked-out directory.
  auto r = tool({"mv", "mv1.c", "moved.c"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Moved \"")) << r.out;
  EXPECT_TRUE(contains(r.out, "mv1.c\" to \"moved.c\".\n")) << r.out;
  EXPECT_FALSE(fs::exists(a() + "/mv1.c"));
  EXPECT_EQ(read_file(a() + "/moved.c"), "mv1.c");
  r = tool({"mv", "moved.c", "d1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(a() + "/d1/moved.c"), "mv1.c");
  uint32_t d1v = 0, found = 0;
  ASSERT_EQ(0, vob_elem_get_ckout(w->vob, elems["d1"], "cv", &d1v));
  ASSERT_EQ(0, vob_nsdir_lookup_obj(w->vob, d1v, "moved.c", &found));
  EXPECT_EQ(found, elems["mv1.c"]);
  // Several sources: a failing one does not stop the others.
  r = tool({"mv", "mv2.c", "nosuch.c", "mv3.c", "d1"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(fs::exists(a() + "/d1/mv2.c"));
  EXPECT_TRUE(fs::exists(a() + "/d1/mv3.c"));
  // A target directory that is not checked out ends the command first.
  r = tool({"mv", "d1/mv2.c", "d2"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(contains(r.err,
                       "Can't modify directory \"d2\" because it is not checked out or not "
                       "readable.\n"))
      << r.err;
  EXPECT_TRUE(fs::exists(a() + "/d1/mv2.c"));
}

TEST_F(CmdRemove, LinksAndTheirRefusals) {
  auto r = tool({"ln", "ln1.c", "ln2.c"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Link created: \"ln2.c\".\n");
  EXPECT_EQ(read_file(a() + "/ln2.c"), "ln1.c");
  // Into a directory the source keeps its leaf.
  r = tool({"ln", "ln1.c", "d1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(a() + "/d1/ln1.c"), "ln1.c");
  uint32_t d1v = 0, found = 0;
  ASSERT_EQ(0, vob_elem_get_ckout(w->vob, elems["d1"], "cv", &d1v));
  ASSERT_EQ(0, vob_nsdir_lookup_obj(w->vob, d1v, "ln1.c", &found));
  EXPECT_EQ(found, elems["ln1.c"]);

  struct {
    std::vector<std::string> args;
    std::string input, err;
  } refused[] = {
      // A directory only into another version of the directory that holds it.
      {{"ln", "d2", "d1"}, "", "Cannot link directory \""},
      {{"ln", "d2", "d2again"}, "", "Cannot link directory \""},
      {{"ln", "-slink", "ln1.c", "ln2.c"},
       "",
       "Cannot create link because file \"ln2.c\" already exists.\n"},
      {{"ln", "nosuch.c", "ln3.c"}, "", ""},
      {{"ln", "lost+found/lf.c", "lf.c"},
       "",
       "Cannot link \"lost+found/lf.c\" because it is in lost+found, use \"move\" command "
       "instead.\n"},
  };
  for (const auto& c : refused) {
    r = tool(c.args, c.input);
    EXPECT_NE(r.status, 0) << c.args[1];
    EXPECT_TRUE(contains(r.err, c.err)) << c.args[1] << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.args[1];
  }
  // -nco into a directory version that is not checked out asks first; no
  // ends the command with nothing done.
  r = tool({"ln", "-nco", "ln1.c", "d2"}, "no\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "Modify non-checkedout directory version \"d2\"? ")) << r.err;
  EXPECT_FALSE(fs::exists(a() + "/d2/ln1.c"));
  // -force changes it in place.
  r = tool({"ln", "-nco", "-force", "ln1.c", "d2"});
  ASSERT_EQ(r.status, 0) << r.err;
  uint32_t d2v = 0;
  ASSERT_EQ(0, vob_elem_get_view_version(w->vob, elems["d2"], "cv", 0, &d2v));
  ASSERT_EQ(0, vob_nsdir_lookup_obj(w->vob, d2v, "ln1.c", &found));
  EXPECT_EQ(found, elems["ln1.c"]);
  // A symbolic link's text is kept as given.
  r = tool({"ln", "-slink", "ln1.c", "sl"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fs::read_symlink(a() + "/sl"), "ln1.c");
  // It is loaded as an update would load it: ls shows the link, not a
  // view-private object.
  r = tool({"ls", "sl"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ("sl --> ln1.c\n", r.out);
}

TEST_F(CmdRemove, ADirectorysSecondNameIsLoadedAtOnce) {
  // Named through the other view, the directory lies in another version of
  // the root than this view's checkout: a second name is allowed.
  const std::string other = (w->work / "ws2/a/dl").string();
  auto r = tool({"ln", other, "dl2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Link created: \"dl2\".\n");
  EXPECT_EQ(read_file(a() + "/dl2/below.c"), "below.c");
  // Loaded, not view-private: ls names the versions and their rules.
  r = tool({"ls", "-d", "dl2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "dl2@@/main/")) << r.out;
  r = tool({"ls", "dl2/below.c"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "below.c@@/main/1")) << r.out;
  r = tool({"update"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The update finds everything as loaded.
  size_t at = r.err.find("written to \"");
  ASSERT_NE(at, std::string::npos) << r.err;
  std::string log = r.err.substr(at + 12);
  log = read_file(log.substr(0, log.find('"')));
  EXPECT_TRUE(contains(log, "Done: 0 loaded, 0 unloaded,")) << log;
  EXPECT_EQ(read_file(a() + "/dl2/below.c"), "below.c");
  // The second name moves and goes by itself: the first name stays, in the
  // repository and in the copy area.
  r = tool({"mv", "dl2", "dl3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(a() + "/dl3/below.c"), "below.c");
  r = tool({"rmname", "dl3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(a() + "/dl3"));
  EXPECT_EQ(read_file(a() + "/dl/below.c"), "below.c");
  uint32_t rootv = 0, found = 0;
  ASSERT_EQ(0, vob_elem_get_ckout(w->vob, w->root, "cv", &rootv));
  EXPECT_EQ(0, vob_nsdir_lookup_obj(w->vob, rootv, "dl", &found));
  EXPECT_EQ(found, elems["dl"]);
  EXPECT_EQ(1002, vob_nsdir_lookup_obj(w->vob, rootv, "dl3", &found));
  r = tool({"ls", "dl/below.c"});
  EXPECT_EQ(r.status, 0) << r.err;
  // A file named through the other view is loaded here as this view
  // selects it.
  r = tool({"ln", (w->work / "ws2/a/ln1.c").string(), "ln5.c"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(a() + "/ln5.c"), "ln1.c");
  r = tool({"ls", "ln5.c"});
  EXPECT_TRUE(contains(r.out, "ln5.c@@/main/1")) << r.out;
  // Below a directory the view has not loaded nothing is made: the name is
  // only catalogued, for the next update.
  fs::create_directory(a() + "/pvt");
  EXPECT_EQ(1002, ws_loaded_name((a() + "/pvt/dl4").c_str()));
  EXPECT_FALSE(fs::exists(a() + "/pvt/dl4"));
  fs::remove(a() + "/pvt");
}

TEST_F(CmdRemove, EntriesAreNamedThroughDirectoryVersions) {
  // Before the names go: -recurse descends into the versions the view
  // selects, each entry with the rule that selects it.
  auto rec = tool({"ls", "-recurse", "-long", "xd@@/main/2"});
  ASSERT_EQ(rec.status, 0) << rec.err;
  const std::string rule = "Rule: element * /main/LATEST\n";
  // The kind column names what the view selects: a version of each.
  EXPECT_TRUE(contains(rec.out, "directory version     xd@@/main/2/xsub" + std::string(22, ' ') +
                                    rule +
                                    "\ndirectory \"xd@@/main/2/xsub\":\n"
                                    "version               xd@@/main/2/xsub/deep.c" +
                                    std::string(15, ' ') + rule))
      << rec.out;
  rec = tool({"ls", "xd@@/main/2"});
  EXPECT_FALSE(contains(rec.out, "deep.c")) << "no descent without -recurse: " << rec.out;
  // Later versions of xd and xsub no longer hold old.c and deep.c.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"checkout", "-nc", "xd", "xd/xsub"},
                                             {"rmname", "-nc", "xd/old.c", "xd/xsub/deep.c"},
                                             {"checkin", "-nc", "xd/xsub"}}) {
    auto r = tool(args);
    ASSERT_EQ(r.status, 0) << args[0] << ": " << r.err;
  }
  ASSERT_FALSE(fs::exists(a() + "/xd/xsub/deep.c"));
  const std::string deep = "xd@@/main/2/xsub/main/1/deep.c";
  struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"describe", "-short", "xd@@/main/1/old.c/main/1"}, 0, "xd@@/main/1/old.c/main/1\n", ""},
      {{"describe", "-fmt", "%Sn\n", deep + "/main/LATEST"}, 0, "/main/2\n", ""},
      {{"describe", "-short", "xd@@/main/1/old.c/main"}, 0, "xd@@/main/1/old.c/main\n", ""},
      // Outside any view the repository's tag names its root.
      {{"describe", "-fmt", "%Sn\n", "/vobs/a@@/main/1/xd/main/1"}, 0, "/main/1\n", ""},
      {{"lsvtree", deep}, 0, deep + "/main\n" + deep + "/main/2\n", ""},
      {{"lsvtree", deep + "/main"}, 0, deep + "/main\n" + deep + "/main/2\n", ""},
      {{"diff", "-diff", deep + "/main/1", deep + "/main/2"}, 1, "< deep one", ""},
      // A directory version lists the names it holds, inside its namespace.
      {{"ls", "xd@@/main/2"},
       0,
       "xd@@/main/2/old.c" + std::string(38, ' ') +
           "Rule: element * /main/LATEST\nxd@@/main/2/xsub",
       ""},
      {{"ls", "-short", "xd@@/main/2/xsub/main/1/"}, 0, "xd@@/main/2/xsub/main/1/deep.c\n", ""},
      {{"ls", "-long", "xd@@/main/1"},
       0,
       "version               xd@@/main/1/old.c" + std::string(21, ' ') +
           "Rule: element * /main/LATEST\n",
       ""},
      {{"ls", "-d", "xd@@/main/1"}, 0, "xd@@/main/1\n", ""},
      // Names no version holds, a name below a file version, "..": the
      // common message, and the next operand goes on.
      {{"describe", "-short", "xd@@/main/1/nosuch.c", "xd@@/main/9/old.c",
        "xd@@/main/1/old.c/main/1/x", "xd@@/main/1/../xd", "xd@@/main/1/old.c/main/1"},
       2,
       "xd@@/main/1/old.c/main/1\n",
       "Unable to access \"xd@@/main/1/nosuch.c\""},
  };
  for (const auto& c : cases) {
    auto r = tool(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back() << ": " << r.err;
    EXPECT_TRUE(contains(r.out, c.out)) << c.args.back() << ": " << r.out;
    EXPECT_TRUE(contains(r.err, c.err)) << c.args.back() << ": " << r.err;
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "") << c.args.back();
    }
  }
  // The latest xsub no longer holds deep.c: ls says only what it has.
  auto r = tool({"ls", "xd@@/main/2/xsub/main/LATEST"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  r = tool({"describe", "-short", "xd@@/main/9/old.c", "xd@@/main/1/old.c/main/1/x"});
  EXPECT_EQ(2, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
  // The data of a version no view loads.
  const std::string got = (w->work / "got.c").string();
  r = tool({"get", "-to", got, deep + "/main/1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(got), "deep one\n");
  r = tool({"annotate", "-out", "-", "-fmt", "%Sn |,-,-", deep + "/main/2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "/main/2 |deep two\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "@@/main/2@@")) << r.out;
  // ln puts back a name an earlier version held: a file, and a directory
  // (another version of the directory that holds it).
  r = tool({"ln", "xd@@/main/1/old.c", "xd/old.c"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Link created: \"xd/old.c\".\n");
  EXPECT_EQ(read_file(a() + "/xd/old.c"), "old one\n");
  r = tool({"ln", "xd@@/main/2/xsub", "xd/xsub2"});
  ASSERT_EQ(r.status, 0) << r.err;
  uint32_t xdv = 0, found = 0;
  ASSERT_EQ(0, vob_elem_get_ckout(w->vob, elems["xd"], "cv", &xdv));
  EXPECT_EQ(0, vob_nsdir_lookup_obj(w->vob, xdv, "old.c", &found));
  EXPECT_EQ(found, elems["old.c"]);
  EXPECT_EQ(0, vob_nsdir_lookup_obj(w->vob, xdv, "xsub2", &found));
  EXPECT_EQ(found, elems["xsub"]);
  EXPECT_TRUE(fs::is_directory(a() + "/xd/xsub2"));
  r = tool({"ls", "xd/old.c"});
  EXPECT_TRUE(contains(r.out, "xd/old.c@@/main/1")) << r.out << r.err;
  r = tool({"ln", "xd@@/main/2/xsub/main/1", "xd/xsub4"});
  EXPECT_NE(r.status, 0) << "a version is no name to link";
  // A name a checked-in directory version holds is neither removed nor
  // moved, not even the one the view holds under that name.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"rmname", "xd@@/main/2/xsub"}, {"mv", "xd@@/main/2/xsub", "xd/xsub5"}}) {
    r = tool(args);
    EXPECT_NE(r.status, 0) << args[0];
    EXPECT_TRUE(contains(r.err, "Can't modify directory \"xd@@/main/2\"")) << args[0] << r.err;
    EXPECT_EQ(r.out, "") << args[0];
  }
  EXPECT_EQ(0, vob_nsdir_lookup_obj(w->vob, xdv, "xsub", &found));
  EXPECT_EQ(1002, vob_nsdir_lookup_obj(w->vob, xdv, "xsub5", &found));
  EXPECT_TRUE(fs::is_directory(a() + "/xd/xsub"));
  // A checkout lives at the element's name in the view: deep.c has none.
  r = tool({"checkout", "-nc", "xd@@/main/2/xsub/main/1/deep.c"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(contains(r.err,
                       "Element \"xd@@/main/2/xsub/main/1/deep.c\" is not visible in view "
                       "\"cv\".\n"))
      << r.err;
  uint32_t co = 0;
  EXPECT_NE(0, vob_elem_get_ckout(w->vob, elems["deep.c"], "cv", &co));
  r = tool({"checkout", "-nc", "xd@@/main/1/old.c"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "from version \"/main/1\".")) << r.out;
  EXPECT_EQ(0, vob_elem_get_ckout(w->vob, elems["old.c"], "cv", &co));
  // The view's copy is the checkout: writable, the data kept.
  EXPECT_EQ(0, access((a() + "/xd/old.c").c_str(), W_OK));
  EXPECT_EQ(read_file(a() + "/xd/old.c"), "old one\n");
}

// Inside an extended name a label or CHECKEDOUT picks a branch's version
// and ".." goes back one step; each combines with names of directory
// versions.
TEST_F(CmdRemove, ExtendedNamesTakeLabelsCheckoutsAndParentSteps) {
  struct {
    std::string name, rel, out;
  } ok[] = {
      {"xl/lab.c@@/main/XREL", "a", "xl/lab.c@@/main/2"},
      {"xl/lab.c@@/XREL", "a", "xl/lab.c@@/main/2"},  // the element's label, on any branch
      {"xl@@/main/1/lab.c/main/XREL", "a", "xl@@/main/1/lab.c/main/2"},
      {"xl/lab.c@@/main/dev/1/../../XREL", "a", "xl/lab.c@@/main/2"},
      {"xl/lab.c@@/main/dev/./1", "a", "xl/lab.c@@/main/dev/1"},
      {"xd@@/main/2/xsub/../old.c/main/1", "a", "xd@@/main/2/old.c/main/1"},
      {"xd@@/main/2/xsub/main/1/deep.c/main/2/../1", "a", "xd@@/main/2/xsub/main/1/deep.c/main/1"},
      // d1 and the root are checked out in this view; the root's checkout
      // holds xl.
      {"d1@@/main/CHECKEDOUT", "a", "d1@@/main/CHECKEDOUT"},
      {".@@/main/CHECKEDOUT/xl/main/1/lab.c/main/XREL", "a",
       ".@@/main/CHECKEDOUT/xl/main/1/lab.c/main/2"},
      {"lab.c@@/main/LATEST", "a/xl", "lab.c@@/main/3"},
  };
  for (const auto& c : ok) {
    auto r = tool({"describe", "-fmt", "%Sn\n", c.name}, "", c.rel);
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, c.out + "\n") << c.name;
  }
  // A label on another branch, no such label, ".." out of the element's
  // namespace, CHECKEDOUT of a branch the view has not checked out: the
  // common message each, and the next operand goes on.
  const std::vector<std::string> bad = {"xl/lab.c@@/main/dev/XREL", "xl/lab.c@@/main/NOREL",
                                        "xl/lab.c@@/..", "xl/lab.c@@/main/CHECKEDOUT"};
  std::vector<std::string> args = {"describe", "-short"};
  args.insert(args.end(), bad.begin(), bad.end());
  args.push_back("xl/lab.c@@/main/XREL");
  auto r = tool(args);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "xl/lab.c@@/main/XREL\n");
  for (const auto& b : bad)
    EXPECT_TRUE(contains(r.err, "Unable to access \"" + b + "\"")) << b << ": " << r.err;
  // The second view has the root checked in: no checkout to name.
  r = tool({"describe", "-short", ".@@/main/CHECKEDOUT"}, "", "../ws2/a");
  EXPECT_NE(r.status, 0) << r.out;
  // Data, listings and version trees through such names.
  const std::string got = (w->work / "lab.c").string();
  r = tool({"get", "-to", got, "xl/lab.c@@/main/dev/1/../../XREL"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(got), "lab 2\n");
  r = tool({"ls", "-short", ".@@/main/CHECKEDOUT"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, ".@@/main/CHECKEDOUT/xl\n")) << r.out;
  r = tool({"ls", "-short", "xd@@/main/2/xsub/.."});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "xd@@/main/2/xsub/../old.c\n")) << r.out;
  r = tool({"lsvtree", "xl/lab.c@@/XREL"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("xl/lab.c@@/main\nxl/lab.c@@/main/1\n", 0), 0u) << r.out;
  EXPECT_TRUE(contains(r.out, "xl/lab.c@@/main/2 (XREL)\n")) << r.out;
  r = tool({"annotate", "-out", "-", "-fmt", "%Sn |,-,-", "xl/lab.c@@/main/XREL"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "/main/2 |lab 2\n")) << r.out;
  // ".." back to a branch; a name reached through a directory version stays
  // unremovable, ".." or not.
  r = tool({"describe", "-short", "xl/lab.c@@/main/1/.."});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "xl/lab.c@@/main/1/..\n");
  r = tool({"rmname", "xd@@/main/2/xsub/../xsub"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(contains(r.err, "Can't modify directory")) << r.err;
  EXPECT_TRUE(fs::is_directory(a() + "/xd/xsub"));
}

TEST_F(CmdRemove, RemovedNames) {
  auto r = tool({"rmname", "rn1.c"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Removed \"")) << r.out;
  EXPECT_FALSE(fs::exists(a() + "/rn1.c"));
  uint32_t rootv = 0, found = 0;
  ASSERT_EQ(0, vob_elem_get_ckout(w->vob, w->root, "cv", &rootv));
  EXPECT_EQ(1002, vob_nsdir_lookup_obj(w->vob, rootv, "rn1.c", &found));
  // The element stays.
  vob_mtype_t m = 0;
  EXPECT_EQ(0, vob_obj_get_mtype(w->vob, elems["rn1.c"], &m));
  // A checked-out element keeps its name unless forced.
  checkout(elems["rn2.c"], "a/rn2.c");
  r = tool({"rmname", "rn2.c"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(contains(r.err, "has checkouts.\n")) << r.err;
  EXPECT_TRUE(fs::exists(a() + "/rn2.c"));
  // -nco answered no stops the command and keeps the earlier failure.
  r = tool({"rmname", "-nco", "nosuch.c", "d3/inner.c", "rn3.c"}, "no\n");
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_TRUE(contains(r.err, "Modify non-checkedout directory version")) << r.err;
  EXPECT_TRUE(fs::exists(a() + "/d3/inner.c"));
  EXPECT_TRUE(fs::exists(a() + "/rn3.c"));
  // A hijacked copy outlives its name, as a private file.
  write_file(a() + "/rn4.c", "my own edit\n");
  r = tool({"rmname", "rn4.c"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(a() + "/rn4.c"), "my own edit\n");
}

TEST_F(CmdRemove, ElementsAreDestroyedAfterTheQuestion) {
  auto r = tool({"rmelem", "re1.c"}, "no\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err,
                       "CAUTION! This will destroy the element, all its branches and "
                       "versions,\n"))
      << r.err;
  EXPECT_TRUE(contains(r.err,
                       "\" has 1 branches, 2 versions, and is entered\nin 2 directory "
                       "versions.\nDestroy element? "))
      << r.err;
  EXPECT_TRUE(fs::exists(a() + "/re1.c"));
  r = tool({"rmelem", "re1.c"}, "yes\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Removed element \"")) << r.out;
  EXPECT_FALSE(fs::exists(a() + "/re1.c"));
  vob_mtype_t m = 0;
  EXPECT_NE(0, vob_obj_get_mtype(w->vob, elems["re1.c"], &m));
  r = tool({"rmelem"});
  EXPECT_NE(r.status, 0);
  // A version names no element to destroy.
  r = tool({"rmelem", "-force", "re2.c@@/main/1"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(contains(r.err, "Not an element: \"re2.c@@/main/1\".\n")) << r.err;
  r = tool({"rmelem", "-force", "d1", "nosuch.c"});
  EXPECT_NE(r.status, 0);
}

// 200 branches make the long question, with the label, hyperlink and
// attribute counts; 199 the short one.
TEST_F(CmdRemove, ManyBranchesMakeTheLongQuestion) {
  uint32_t big = elems["big.c"], v0 = version(big, 0);
  for (int i = 0; i < 198; i++) {
    uint32_t type = 0, b = 0;
    std::string name = "b" + std::to_string(i);
    ASSERT_EQ(0, vob_brtype_create(w->vob, name.c_str(), 0, &w->ev, &type));
    ASSERT_EQ(0, vob_elem_create_branch(w->vob, v0, type, &w->ev, &b));
  }
  auto r = tool({"rmelem", "big.c"}, "no\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "\" has 199 branches, 199 versions, and is entered\n")) << r.err;
  uint32_t type = 0, b = 0;
  ASSERT_EQ(0, vob_brtype_create(w->vob, "b198", 0, &w->ev, &type));
  ASSERT_EQ(0, vob_elem_create_branch(w->vob, v0, type, &w->ev, &b));
  r = tool({"rmelem", "big.c"}, "no\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err,
                       "\" has 200 branches, 200 versions, 0 labels,\n0 hyperlinks, 0 "
                       "attributes and is entered in 2 directory versions.\nWhen the "
                       "element being removed has many branches/versions, \n"))
      << r.err;
  EXPECT_TRUE(fs::exists(a() + "/big.c"));
}

// 1,499 versions make the short question, 1,500 the long one.
TEST_F(CmdRemove, ManyVersionsMakeTheLongQuestion) {
  uint32_t many = elems["many.c"];
  for (int i = 1; i <= 1498; i++) newver(many, std::to_string(i) + "\n");
  auto r = tool({"rmelem", "many.c"}, "no\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "\" has 1 branches, 1499 versions, and is entered\n")) << r.err;
  newver(many, "1499\n");
  r = tool({"rmelem", "many.c"}, "no\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err,
                       "\" has 1 branches, 1500 versions, 0 labels,\n0 hyperlinks, 0 "
                       "attributes and is entered in 2 directory versions.\n"))
      << r.err;
  EXPECT_TRUE(fs::exists(a() + "/many.c"));
}

TEST_F(CmdRemove, BranchesButNeverMain) {
  auto r = tool({"rmbranch", "-force", "rb.c@@/main"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(contains(r.err, "Can't delete main branch if not deleting element: \""))
      << r.err << r.out;
  r = tool({"rmbranch", "rb.c@@/main/dev"}, "yes\n");
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_TRUE(contains(r.err,
                       "rb.c@@/main/dev\" has 0 sub-branches, 2 sub-versions\nRemove "
                       "branch, all its sub-branches and sub-versions? "))
      << r.err;
  EXPECT_TRUE(contains(r.out, "Removed branch \"")) << r.out;
  uint32_t b = 0;
  EXPECT_EQ(1002, vob_elem_get_branch(w->vob, elems["rb.c"], "dev", &b));
  // The main branch's data survives the container's rewrite.
  char data[1024] = "";
  ASSERT_EQ(0, vob_ver_get_data_pname(w->vob, version(elems["rb.c"], 1), sizeof data, data));
  EXPECT_EQ(read_file(data), "rb.c");
  r = tool({"rmbranch", "-force", "rb.c@@/main/1"});
  EXPECT_TRUE(contains(r.err, "Not a branch: \"rb.c@@/main/1\".\n")) << r.err;
}

TEST_F(CmdRemove, VersionsUnlessInteresting) {
  uint32_t rv = elems["rv.c"];
  uint32_t v2 = version(rv, 2), v4 = version(rv, 4);
  struct {
    std::vector<std::string> args;
    std::string err;
  } refused[] = {
      {{"rmver", "-force", "-vrange", "/main/1", "/main/2", "rv.c"}, "No versions of \""},
      {{"rmver", "-force", "-version", "/main/0", "rv.c"},
       "Cannot delete version zero without deleting branch: \""},
      {{"rmver", "-force", "-data", "d2"}, "Can't delete data for a directory version.\n"},
      {{"rmver", "-force", "-version", "/main/3", "rv.c"},
       "Removal of \"interesting\" versions must be explicitly enabled.\n"},
      {{"rmver", "-force", "-vrange", "/main/4", "/main/2", "rv.c"}, "Invalid range of versions"},
  };
  for (const auto& c : refused) {
    auto r = tool(c.args);
    EXPECT_NE(r.status, 0) << c.args[2];
    EXPECT_TRUE(contains(r.err, c.err)) << c.args[2] << ": " << r.err;
  }
  // A range removes what lies strictly between its ends, keeping the
  // labeled version.
  auto r = tool({"rmver", "-force", "-vrange", "/main/1", "/main/5", "rv.c"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Not removing these \"interesting\" versions of \"")) << r.out;
  EXPECT_TRUE(contains(r.out, "  /main/3 (has: labels)\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "  /main/2\n  /main/4\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Removed versions of \"")) << r.out;
  vob_mtype_t m = 0;
  EXPECT_NE(0, vob_obj_get_mtype(w->vob, v2, &m));
  EXPECT_NE(0, vob_obj_get_mtype(w->vob, v4, &m));
  // With -xlabel the labeled one may go; the question answered no keeps it.
  r = tool({"rmver", "-xlabel", "-version", "/main/3", "rv.c"}, "no\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "Remove versions? ")) << r.err;
  r = tool({"rmver", "-xlabel", "-force", "-version", "/main/3", "rv.c"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(1002, vob_branch_get_ver(w->vob, main_of(rv), 3, &v2));
}

// A version's listing is named after its element, in the folder that holds
// the operand's first name: nothing can be written inside a namespace.
TEST_F(CmdRemove, AnnotateNamesAVersionsListingAfterItsElement) {
  tv_testing::TempDir out{"ann"};
  struct {
    std::vector<std::string> args;
    std::string rel, file, text;
  } cases[] = {
      {{"annotate", "an.c@@/main/1"}, "a/an", "a/an/an.c.ann", "| an one\n"},
      {{"annotate", "an/an.c@@/main/2"}, "a", "a/an/an.c.ann", "| an two\n"},
      {{"annotate", "an@@/main/1/an.c/main/1"}, "a", "a/an.c.ann", "| an one\n"},
      {{"annotate", "-out", out.str(), "an.c@@/main/1"}, "a/an", "", "| an one\n"},
  };
  for (const auto& c : cases) {
    std::string target = c.file.empty() ? (out / "an.c.ann").string() : w->area + "/" + c.file;
    fs::remove(target);
    auto r = tool(c.args, "", c.rel);
    EXPECT_EQ(r.status, 0) << c.args.back() << ": " << r.err;
    EXPECT_TRUE(contains(r.out, "Annotated result written to")) << c.args.back() << r.out;
    EXPECT_TRUE(contains(read_file(target), c.text)) << c.args.back() << ": " << target;
    fs::remove(target);
  }
}

// -data takes only the contents: the versions, their label and the branch
// sprouting from one stay, the other versions read as before.
TEST_F(CmdRemove, DataOfVersionsGoesAndTheVersionsStay) {
  const std::string got = (w->work / "dv.got").string();
  auto read_version = [&](const std::string& v) {
    fs::remove(got);
    auto r = tool({"get", "-to", got, "dv.c@@" + v});
    return r.status == 0 ? read_file(got) : "failed: " + r.err;
  };
  auto r = tool({"rmver", "-data", "-version", "/main/2", "dv.c"}, "no\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "Removing data for these versions of \"")) << r.err;
  EXPECT_TRUE(contains(r.err, "Remove data for versions? ")) << r.err;
  EXPECT_EQ(read_version("/main/2"), "dv.c 2\n");
  // The range's inner versions go, the labeled one too: -data asks no
  // interest of a version.
  r = tool({"rmver", "-force", "-data", "-vrange", "/main/0", "/main/3", "dv.c"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "  /main/1\n  /main/2\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Removed data for versions of \"")) << r.out;
  uint32_t dv = elems["dv.c"], v = 0, dev = 0;
  EXPECT_EQ(0, vob_branch_get_ver(w->vob, main_of(dv), 1, &v));
  EXPECT_EQ(0, vob_branch_get_ver(w->vob, main_of(dv), 2, &v));
  r = tool({"describe", "-fmt", "%l\n", "dv.c@@/main/2"});
  EXPECT_TRUE(contains(r.out, "REL")) << r.out << r.err;
  for (const char* gone : {"/main/1", "/main/2"}) {
    std::string text = read_version(gone);
    EXPECT_TRUE(contains(text, "failed: ")) << gone << ": " << text;
    EXPECT_TRUE(contains(text, "The data of this version has been removed.")) << gone << text;
  }
  EXPECT_EQ(read_version("/main/3"), "dv.c 3\n");
  EXPECT_EQ(read_version("/main/4"), "dv.c 4\n");
  EXPECT_EQ(read_version("/main/dev/1"), "dv.c on dev\n");
  ASSERT_EQ(0, vob_elem_get_branch(w->vob, dv, "dev", &dev));
  // Version 0 may lose its data (never the version itself).
  r = tool({"rmver", "-force", "-data", "-version", "/main/0", "dv.c"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(0, vob_branch_get_ver(w->vob, main_of(dv), 0, &v));
  EXPECT_EQ(read_version("/main/4"), "dv.c 4\n");
  vob_ob_end_reads();
  std::string st = (w->home / "var/a.vbs").string();
  r = tv_testing::run(
      {tv_testing::bin_dir() + "/tvdb", "check", st + "/db/vob_db.dbd", st + "/db"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// A child killed before the repository takes the new container leaves all
// the data; killed after, the version's data is gone; the database checks
// clean either way and the other versions read.
TEST_F(CmdRemove, KilledDataRemovalLeavesOldOrNew) {
  struct {
    const char* elem;
    const char* point;
    bool gone;
  } cases[] = {{"dk1.c", "vob.delete_vers.written", false},
               {"dk2.c", "vob.delete_vers.updated", true}};
  const std::string got = (w->work / "dk.got").string();
  for (const auto& c : cases) {
    vob_ob_end_reads();
    const std::string e = c.elem;
    auto r = tv_testing::run(
        {tv_testing::bin_dir() + "/tolvtool", "rmver", "-force", "-data", "-version", "/main/2", e},
        "", {std::string("TVANE_FAULT_POINT=") + c.point}, std::chrono::seconds(120), a());
    if (r.status == 0) GTEST_SKIP() << "this build has no fault points";
    EXPECT_EQ(r.status, 128 + 9) << c.point << r.err;
    std::string st = (w->home / "var/a.vbs").string();
    r = tv_testing::run(
        {tv_testing::bin_dir() + "/tvdb", "check", st + "/db/vob_db.dbd", st + "/db"});
    EXPECT_EQ(r.status, 0) << c.point << r.out << r.err;
    for (int n = 1; n <= 4; n++) {
      fs::remove(got);
      r = tool({"get", "-to", got, e + "@@/main/" + std::to_string(n)});
      bool want = !(n == 2 && c.gone);
      EXPECT_EQ(r.status == 0, want) << c.point << " /main/" << n << r.err;
      if (want) {
        EXPECT_EQ(read_file(got), e + " " + std::to_string(n) + "\n") << c.point;
      }
    }
  }
}

// Hyperlinks with an end in what rmelem, rmver or rmbranch destroys go with
// it: the element at the other end lists none of them (describe, checkvob)
// and the database checks clean.
TEST_F(CmdRemove, HyperlinksGoWithWhatIsRemoved) {
  uint32_t other = elems["hl.c"], type = 0, made = 0;
  ASSERT_EQ(0, vob_hltype_create(w->vob, "Rel", 0, 0, 0, 0, 0, 0, 0, nullptr, &w->ev, &type));
  auto link = [&](uint32_t from, uint32_t to) {
    ASSERT_EQ(0, vob_hlink_create(w->vob, from, type, 0, 0, w->vob, to, type, 0, 0, 0, 0, nullptr,
                                  nullptr, &w->ev, &made));
  };
  auto hlinks = [&](int direction) {
    uint32_t hl[8];
    int n = 0;
    vob_cursor_h_t_struct* c = nullptr;
    EXPECT_EQ(0, vob_obj_next_hlinks(w->vob, other, 0, direction, &c, 8, hl, &n));
    if (c) vob_ob_cursor_close(w->vob, &c);
    return n;
  };
  for (const char* n : {"hle.c", "hlv.c", "hlv.c", "hlb.c"}) newver(elems[n], n);
  uint32_t he = elems["hle.c"], hv = elems["hlv.c"], hb = elems["hlb.c"], dev = 0, branch = 0;
  link(other, version(he, 1));
  link(version(he, 1), other);
  link(main_of(he), other);
  link(other, he);
  link(other, version(hv, 2));
  link(version(hv, 2), version(hv, 1));  // both ends on the element
  ASSERT_EQ(0, vob_type_lookup(w->vob, 14, "dev", &dev));
  ASSERT_EQ(0, vob_elem_create_branch(w->vob, version(hb, 1), dev, &w->ev, &branch));
  newver(hb, "on dev\n", branch);
  link(other, version(hb, 1, branch));
  link(branch, other);
  struct {
    std::vector<std::string> args;
    int left;  // hyperlinks still at the other element afterwards
  } removals[] = {
      {{"rmver", "-force", "-xhlink", "-version", "/main/2", "hlv.c"}, 6},
      {{"rmbranch", "-force", "hlb.c@@/main/dev"}, 4},
      {{"rmelem", "-force", "hle.c"}, 0},
  };
  EXPECT_EQ(hlinks(0) + hlinks(1), 7);
  // Killed inside the removal's update: the element and its hyperlinks stay.
  vob_ob_end_reads();
  auto killed = tv_testing::run({tv_testing::bin_dir() + "/tolvtool", "rmelem", "-force", "hle.c"},
                                "", {"TVANE_FAULT_POINT=vob.rmelem.deleted", "TVANE_NO_LOG=1"},
                                std::chrono::seconds(120), w->area + "/a");
  EXPECT_EQ(killed.status, 137) << killed.out << killed.err;
  vob_mtype_t m = 0;
  EXPECT_EQ(0, vob_obj_get_mtype(w->vob, he, &m));
  EXPECT_EQ(hlinks(0) + hlinks(1), 7);
  for (const auto& c : removals) {
    auto r = tool(c.args);
    ASSERT_EQ(r.status, 0) << c.args[0] << r.out << r.err;
    EXPECT_EQ(hlinks(0) + hlinks(1), c.left) << c.args[0];
    r = tool({"describe", "hl.c@@"});
    EXPECT_EQ(r.status, 0) << c.args[0] << r.out << r.err;
    EXPECT_EQ(contains(r.out, "Hyperlinks:"), c.left > 0) << c.args[0] << r.out;
    r = tool({"checkvob", "-hlinks", "-hldisp", "-pname", "hl.c"});
    EXPECT_EQ(r.status, 0) << c.args[0] << r.out << r.err;
    EXPECT_FALSE(contains(r.out, "Unable to determine if the following hyperlink is intact."))
        << c.args[0] << r.out;
    vob_ob_end_reads();
    std::string st = (w->home / "var/a.vbs").string();
    r = tv_testing::run(
        {tv_testing::bin_dir() + "/tvdb", "check", st + "/db/vob_db.dbd", st + "/db"});
    EXPECT_EQ(r.status, 0) << c.args[0] << r.out << r.err;
  }
  // The link between two versions of hlv.c went with the removed one.
  uint32_t hl[8];
  int n = 0;
  vob_cursor_h_t_struct* cur = nullptr;
  EXPECT_EQ(0, vob_obj_next_hlinks(w->vob, version(hv, 1), 0, 0, &cur, 8, hl, &n));
  if (cur) vob_ob_cursor_close(w->vob, &cur);
  EXPECT_EQ(n, 0);
}

// A version with more hyperlinks than one look at an object's arrows
// returns goes with all of them: the other end keeps none of either
// direction and the repository checks clean.
TEST_F(CmdRemove, ManyHyperlinksGoWithTheirElement) {
  for (const char* n : {"hm.c", "hn.c"}) write_file(a() + "/" + n, std::string(n) + "\n");
  auto r = tool({"mkelem", "-nc", "-eltype", "text_file", "-ci", "hm.c", "hn.c"});
  ASSERT_EQ(r.status, 0) << r.err;
  vob_ob_end_reads();
  uint32_t rootck = 0, hm = 0, hn = 0, type = 0, made = 0;
  ASSERT_EQ(0, vob_elem_get_ckout(w->vob, w->root, "cv", &rootck));
  ASSERT_EQ(0, vob_nsdir_lookup_obj(w->vob, rootck, "hm.c", &hm));
  ASSERT_EQ(0, vob_nsdir_lookup_obj(w->vob, rootck, "hn.c", &hn));
  ASSERT_EQ(0, vob_hltype_create(w->vob, "Many", 0, 0, 0, 0, 0, 0, 0, nullptr, &w->ev, &type));
  const uint32_t v1 = version(hm, 1);
  for (int i = 0; i < 73; i++) {
    const bool to_hm = i < 70;
    ASSERT_EQ(0, vob_hlink_create(w->vob, to_hm ? hn : v1, type, 0, 0, w->vob, to_hm ? v1 : hn,
                                  type, 0, 0, 0, 0, nullptr, nullptr, &w->ev, &made));
  }
  auto at_hn = [&] {
    int total = 0;
    for (int direction : {0, 1}) {
      vob_cursor_h_t_struct* c = nullptr;
      do {
        uint32_t hl[16];
        int n = 0;
        EXPECT_EQ(0, vob_obj_next_hlinks(w->vob, hn, 0, direction, &c, 16, hl, &n));
        total += n;
      } while (c);
    }
    vob_ob_end_reads();
    return total;
  };
  EXPECT_EQ(at_hn(), 73);
  r = tool({"rmelem", "-force", "hm.c"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(at_hn(), 0);
  const std::string st = (w->home / "var/a.vbs").string();
  r = tv_testing::run(
      {tv_testing::bin_dir() + "/tvdb", "check", st + "/db/vob_db.dbd", st + "/db"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// In-process, with the scripted integration layer: the layer hears of each
// version only after a failed removal, and the session is always committed.
TEST_F(CmdRemove, IntegrationHearsOfVersionsOnlyAfterAFailedRemoval) {
  std::string storage = (w->home / "var/a.vbs").string();
  std::string here = fs::current_path().string();
  ASSERT_EQ(0, chdir(a().c_str()));
  auto rmelem = [&](const char* name) {
    vob_ob_end_reads();
    char* operand = const_cast<char*>(name);
    cmd_rmelem_args_t args{};
    args.revision = CMD_RMELEM_ARGS_REVISION;
    args.pnames.vec = &operand;
    args.pnames.count = 1;
    args.force = 1;
    args.comment.mode = CMD_COMMENT_NONE;
    int st = cmd_rmelem(&args);
    // The command closes the repositories it used; the test's handle too.
    EXPECT_EQ(0, vob_ob_stg_pname_to_vobh(storage.c_str(), &w->vob));
    return st;
  };
  scripted::integrate = true;
  scripted::fail_delete = true;
  // ci.c: version 0 and version 1 of /main.
  EXPECT_EQ(rmelem("ci.c"), 1001);
  EXPECT_EQ(scripted::preop_lists, 1);
  EXPECT_EQ(scripted::postops, 2);
  EXPECT_EQ(scripted::commits, 1);
  EXPECT_EQ(scripted::last_abort, 0);
  scripted::fail_delete = false;
  EXPECT_EQ(rmelem("ci.c"), 0);
  EXPECT_EQ(scripted::preop_lists, 2);
  EXPECT_EQ(scripted::postops, 2);
  EXPECT_EQ(scripted::commits, 2);
  EXPECT_FALSE(fs::exists(a() + "/ci.c"));
  // An operand that fails before any removal still ends with the commit.
  EXPECT_EQ(rmelem("nosuch.c"), 1001);
  EXPECT_EQ(scripted::commits, 3);
  EXPECT_EQ(scripted::postops, 2);
  scripted::integrate = false;
  ASSERT_EQ(0, chdir(here.c_str()));
}

// An abort at the question or at the comment prompt ends the command
// there, the integration layer's session dropped (committed with 1).
TEST_F(CmdRemove, EarlyEndsDropTheIntegrationSession) {
  std::string storage = (w->home / "var/a.vbs").string();
  std::string here = fs::current_path().string();
  ASSERT_EQ(0, chdir(a().c_str()));
  fs::path input = w->work / "stdin";
  int saved = dup(0);
  auto answer = [&](const std::string& text) {
    write_file(input, text);
    int fd = open(input.c_str(), O_RDONLY);
    dup2(fd, 0);
    close(fd);
    fflush(stdin);
    clearerr(stdin);
  };
  char* operand = nullptr;
  auto reopen = [&] { EXPECT_EQ(0, vob_ob_stg_pname_to_vobh(storage.c_str(), &w->vob)); };
  scripted::integrate = true;
  scripted::fail_delete = false;
  struct {
    const char* what;
    std::string input;
    std::function<int()> run;
  } cases[] = {
      {"rmelem", "abort\n",
       [&] {
         cmd_rmelem_args_t args{};
         args.revision = CMD_RMELEM_ARGS_REVISION;
         operand = const_cast<char*>("ab1.c");
         args.pnames = {&operand, 1};
         args.comment.mode = CMD_COMMENT_NONE;
         return cmd_rmelem(&args);
       }},
      {"rmbranch", "abort\n",
       [&] {
         cmd_rmbranch_args_t args{};
         args.revision = CMD_RMBRANCH_ARGS_REVISION;
         operand = const_cast<char*>("ab2.c@@/main/dev");
         args.pnames = {&operand, 1};
         args.comment.mode = CMD_COMMENT_NONE;
         return cmd_rmbranch(&args);
       }},
      // The comment prompt meets the end of input.
      {"rmver", "",
       [&] {
         cmd_rmver_args_t args{};
         args.revision = CMD_RMVER_ARGS_REVISION;
         operand = const_cast<char*>("ab3.c");
         args.pnames = {&operand, 1};
         args.version = const_cast<char*>("/main/1");
         args.force = 1;
         args.comment.mode = CMD_COMMENT_QEACH;
         return cmd_rmver(&args);
       }},
  };
  for (const auto& c : cases) {
    int commits = scripted::commits;
    scripted::last_abort = -1;
    answer(c.input);
    vob_ob_end_reads();
    EXPECT_NE(0, c.run()) << c.what;
    reopen();
    EXPECT_EQ(scripted::commits, commits + 1) << c.what;
    EXPECT_EQ(scripted::last_abort, 1) << c.what;
  }
  dup2(saved, 0);
  close(saved);
  clearerr(stdin);
  scripted::integrate = false;
  // Nothing was removed.
  vob_mtype_t m = 0;
  EXPECT_EQ(0, vob_obj_get_mtype(w->vob, elems["ab1.c"], &m));
  uint32_t b = 0, v = 0;
  EXPECT_EQ(0, vob_elem_get_branch(w->vob, elems["ab2.c"], "dev", &b));
  EXPECT_EQ(0, vob_branch_get_ver(w->vob, main_of(elems["ab3.c"]), 1, &v));
  ASSERT_EQ(0, chdir(here.c_str()));
}

// Someone who is neither the superuser nor the repository's owner.
TEST_F(CmdRemove, AnotherUserIsNotPrivileged) {
  if (!tv_testing::OtherUser::available())
    GTEST_SKIP() << "acting as a second Unix user needs root and setpriv";
  // The other user reads and locks the repository and the view.
  tv_testing::OtherUser other({w->home.path(), w->work.path()});
  ASSERT_TRUE(other.started());
  auto as_other = [&](std::vector<std::string> args, const std::string& input = "") {
    vob_ob_end_reads();
    args.insert(args.begin(), tv_testing::bin_dir() + "/tolvtool");
    return other.run(args, input, a());
  };
  auto r = as_other({"rmname", "-nco", "rn3.c"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(fs::exists(a() + "/rn3.c"));
  r = as_other({"rmelem", "-force", "re2.c"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(contains(r.err, "has branches not created by user\n") ||
              contains(r.err, "has labeled versions\n"))
      << r.err << r.out;
  EXPECT_TRUE(
      contains(r.err, "You must be the VOB owner or privileged user to perform this operation.\n"))
      << r.err;
  vob_mtype_t m = 0;
  EXPECT_EQ(0, vob_obj_get_mtype(w->vob, elems["re2.c"], &m));
}

// Many operands go in one change of the repository: a child killed inside
// it (at its third element) leaves every element and copy; then each
// operand's lines come in order, a failing one (no such name, a locked
// element, whose change call fails and drops the batch's work, done again)
// leaves the others removed, a hijacked copy stays, and an element's second
// name in the folder goes with it.
TEST_F(CmdRemove, ManyElementsGoInOneChange) {
  auto r = tool({"mkdir", "-nc", "bd"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> names{"b1.c", "b2.c", "b3.c", "b5.c", "hj.c", "lk.c"};
  for (const auto& n : names) write_file(a() + "/bd/" + n, "text of " + n + "\n");
  std::vector<std::string> mk{"mkelem", "-nc", "-eltype", "text_file", "-ci"};
  mk.insert(mk.end(), names.begin(), names.end());
  r = tool(mk, "", "a/bd");
  ASSERT_EQ(r.status, 0) << r.err;
  r = tool({"ln", "b5.c", "b5two.c"}, "", "a/bd");
  ASSERT_EQ(r.status, 0) << r.err;
  r = tool({"lock", "lk.c"}, "", "a/bd");
  ASSERT_EQ(r.status, 0) << r.err;
  write_file(a() + "/bd/hj.c", "edited in the copy area, not checked out\n");
  const std::string st = (w->home / "var/a.vbs").string();
  auto db_check = [&] {
    vob_ob_end_reads();
    return tv_testing::run(
        {tv_testing::bin_dir() + "/tvdb", "check", st + "/db/vob_db.dbd", st + "/db"});
  };
  auto killed = tv_testing::run(
      {tv_testing::bin_dir() + "/tolvtool", "rmelem", "-force", "b1.c", "b2.c", "b3.c"}, "",
      {"TVANE_FAULT_POINT=vob.rmelem.deleted#3", "TVANE_NO_LOG=1"}, std::chrono::seconds(120),
      a() + "/bd");
  if (killed.status == 0) GTEST_SKIP() << "this build has no fault points";
  EXPECT_EQ(killed.status, 137) << killed.out << killed.err;
  EXPECT_EQ(killed.out, "");
  for (const char* n : {"b1.c", "b2.c", "b3.c"}) {
    EXPECT_EQ(read_file(a() + "/bd/" + n), std::string("text of ") + n + "\n");
    r = tool({"describe", "-short", n}, "", "a/bd");
    EXPECT_EQ(r.status, 0) << n << r.err;
  }
  r = db_check();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  r = tool({"rmelem", "-force", "b1.c", "nosuch.c", "lk.c", "b2.c", "b5.c", "hj.c", "b3.c"}, "",
           "a/bd");
  EXPECT_NE(r.status, 0) << r.err;
  std::string out;
  for (const char* n : {"b1.c", "b2.c", "b5.c", "hj.c", "b3.c"})
    out += "Removed element \"" + a() + "/bd/" + n + "\".\n";
  EXPECT_EQ(r.out, out);
  EXPECT_TRUE(contains(r.err, "nosuch.c")) << r.err;
  EXPECT_TRUE(contains(r.err, "lk.c")) << r.err;
  EXPECT_LT(r.err.find("nosuch.c"), r.err.find("lk.c")) << r.err;
  // The lock's refusal of the dropped batch is not said: only its own turn's.
  EXPECT_EQ(r.err.find("prevents the operation"), r.err.rfind("prevents the operation")) << r.err;
  for (const char* n : {"b1.c", "b2.c", "b3.c", "b5.c"})
    EXPECT_FALSE(fs::exists(a() + "/bd/" + n)) << n;
  EXPECT_EQ(read_file(a() + "/bd/hj.c"), "edited in the copy area, not checked out\n");
  EXPECT_EQ(read_file(a() + "/bd/lk.c"), "text of lk.c\n");
  r = tool({"ls", "-short"}, "", "a/bd");
  EXPECT_TRUE(contains(r.out, "lk.c")) << r.out;
  for (const char* n : {"b1.c", "b2.c", "b3.c", "b5.c"}) EXPECT_FALSE(contains(r.out, n)) << r.out;
  uint32_t rootck = 0, bd = 0, ck = 0, found = 0;
  vob_ob_end_reads();
  ASSERT_EQ(0, vob_elem_get_ckout(w->vob, w->root, "cv", &rootck));
  ASSERT_EQ(0, vob_nsdir_lookup_obj(w->vob, rootck, "bd", &bd));
  ASSERT_EQ(0, vob_elem_get_ckout(w->vob, bd, "cv", &ck));
  for (const char* n : {"b1.c", "b5.c", "b5two.c", "hj.c"})
    EXPECT_NE(0, vob_nsdir_lookup_obj(w->vob, ck, n, &found)) << n;
  EXPECT_EQ(0, vob_nsdir_lookup_obj(w->vob, ck, "lk.c", &found));
  r = db_check();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// A batch of 80 elements, more than the ordinary page cache holds the
// changed pages of, killed inside its one change (halfway, and after its
// last element's records are gone) leaves every element as it was and the
// repository checking clean; a rerun removes them all.
TEST_F(CmdRemove, BatchKilledInItsChangeLeavesEveryElement) {
  const std::string st = (w->home / "var/a.vbs").string();
  auto db_check = [&] {
    vob_ob_end_reads();
    return tv_testing::run(
        {tv_testing::bin_dir() + "/tvdb", "check", st + "/db/vob_db.dbd", st + "/db"});
  };
  int round = 0;
  for (const char* point : {"vob.rmelem.deleted#40", "vob.rmelem.deleted#80"}) {
    const std::string dir = "kc" + std::to_string(round++);
    auto r = tool({"mkdir", "-nc", dir});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names;
    for (int i = 0; i < 80; i++) names.push_back("k" + std::to_string(i) + ".c");
    for (const auto& n : names) write_file(a() + "/" + dir + "/" + n, "text of " + n + "\n");
    std::vector<std::string> mk{"mkelem", "-nc", "-eltype", "text_file", "-ci"};
    mk.insert(mk.end(), names.begin(), names.end());
    r = tool(mk, "", "a/" + dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> rm{tv_testing::bin_dir() + "/tolvtool", "rmelem", "-force"};
    rm.insert(rm.end(), names.begin(), names.end());
    vob_ob_end_reads();
    auto killed =
        tv_testing::run(rm, "", {std::string("TVANE_FAULT_POINT=") + point, "TVANE_NO_LOG=1"},
                        std::chrono::seconds(120), a() + "/" + dir);
    if (killed.status == 0) GTEST_SKIP() << "this build has no fault points";
    EXPECT_EQ(killed.status, 137) << point << killed.out << killed.err;
    r = db_check();
    EXPECT_EQ(r.status, 0) << point << r.out << r.err;
    // describe -short prints a line for each element that is still there.
    std::vector<std::string> ds{"describe", "-short"};
    for (const auto& n : names) ds.push_back(n + "@@");
    auto left = [&] {
      auto d = tool(ds, "", "a/" + dir);
      return std::count(d.out.begin(), d.out.end(), '\n');
    };
    EXPECT_EQ(left(), 80) << point;
    r = tool(std::vector<std::string>(rm.begin() + 1, rm.end()), "", "a/" + dir);
    EXPECT_EQ(r.status, 0) << point << r.err;
    for (const auto& n : names) EXPECT_FALSE(fs::exists(a() + "/" + dir + "/" + n)) << n;
    EXPECT_EQ(left(), 0) << point;
    r = db_check();
    EXPECT_EQ(r.status, 0) << point << r.out << r.err;
  }
}

// An operand naming what an earlier operand of the batch removed (the same
// element again, or a name below a removed folder) sees it gone, as when
// each operand goes on its own: the view still shows it until the batch
// is written.
TEST_F(CmdRemove, LaterOperandsSeeWhatTheBatchRemoved) {
  auto r = tool({"mkdir", "-nc", "cd"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = tool({"mkdir", "-nc", "cd/sub"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* n : {"c1.c", "c2.c", "sub/s1.c", "sub/s2.c"})
    write_file(a() + "/cd/" + n, std::string(n) + "\n");
  r = tool({"mkelem", "-nc", "-eltype", "text_file", "-ci", "c1.c", "c2.c", "sub/s1.c", "sub/s2.c"},
           "", "a/cd");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string cd = a() + "/cd/";
  struct {
    std::vector<std::string> args;
    std::vector<std::string> removed, refused;
  } cases[] = {
      {{"c1.c", "c1.c", "c2.c"}, {"c1.c", "c2.c"}, {"c1.c"}},
      {{"sub/s1.c", "sub", "sub/s2.c"}, {"sub/s1.c", "sub"}, {"sub/s2.c"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"rmelem", "-force"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    r = tool(args, "", "a/cd");
    EXPECT_NE(r.status, 0) << c.args[0];
    std::string out, err;
    for (const auto& n : c.removed) out += "Removed element \"" + cd + n + "\".\n";
    for (const auto& n : c.refused)
      err += "tolvtool: Error: Unable to access \"" + n + "\": No such file or directory\n";
    EXPECT_EQ(r.out, out) << c.args[0];
    EXPECT_EQ(r.err, err) << c.args[0];
  }
  EXPECT_FALSE(fs::exists(cd + "sub"));
  const std::string st = (w->home / "var/a.vbs").string();
  vob_ob_end_reads();
  r = tv_testing::run(
      {tv_testing::bin_dir() + "/tvdb", "check", st + "/db/vob_db.dbd", st + "/db"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// A hundred elements in one command: the storage files and the copies go
// by several threads at once; every line in order, a hijacked copy kept,
// no file of the elements left in the storage.
TEST_F(CmdRemove, AHundredElementsGoTogether) {
  auto r = tool({"mkdir", "-nc", "hd"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> names;
  for (int i = 0; i < 100; i++) names.push_back("h" + std::to_string(100 + i) + ".c");
  for (const auto& n : names) write_file(a() + "/hd/" + n, n + "\n");
  std::vector<std::string> args{"mkelem", "-nc", "-eltype", "text_file", "-ci"};
  args.insert(args.end(), names.begin(), names.end());
  r = tool(args, "", "a/hd");
  ASSERT_EQ(r.status, 0) << r.err;
  write_file(a() + "/hd/h150.c", "edited in the copy area\n");
  const fs::path st = w->home / "var/a.vbs";
  auto files = [&] {
    size_t n = 0;
    for (const char* pool : {"s/sdft", "c/cdft"})
      for (auto& e : fs::directory_iterator(st / pool)) n += e.is_regular_file();
    return n;
  };
  const size_t before = files();
  args = {"rmelem", "-force"};
  args.insert(args.end(), names.begin(), names.end());
  r = tool(args, "", "a/hd");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string out;
  for (const auto& n : names) out += "Removed element \"" + a() + "/hd/" + n + "\".\n";
  EXPECT_EQ(r.out, out);
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(a() + "/hd")) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"h150.c"});
  // Each element had a container and the cleartexts of its two versions.
  EXPECT_LE(files() + 100, before);
  vob_ob_end_reads();
  r = tv_testing::run({tv_testing::bin_dir() + "/tvdb", "check", (st / "db/vob_db.dbd").string(),
                       (st / "db").string()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace

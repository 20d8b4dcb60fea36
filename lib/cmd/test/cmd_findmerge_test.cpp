// findmerge as tolvtool sessions in one snapshot view made once for the
// program: a repository whose elements each show one case of the decision
// (same version, descended, already merged, from-version zero, backwards,
// automatic, ordinary, by the user, copy, never), a directory, a wide
// branch of kWide elements for the fast path and for more merges than one
// batch takes, and elements with hostile names.  Cases that only look come
// first; the merging cases each work on elements of their own.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/cmd_find.h"
#include "cmd/cmd_findmerge.h"
#include "cmi/cmi_session.h"
#include "sum/sum_integration.h"
#include "sum/sum_integration_merge.h"
#include "testing/support.h"
#include "testing/vob_writer.h"
#include "view/view.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"

// A scripted integration layer in place of the library's (the program
// exports it): off, it answers as the library does, with no session.
namespace scripted {
bool integrate = false;
int inits = 0, commits = 0, last_abort = -1;
cmi_session_t* const kSession = reinterpret_cast<cmi_session_t*>(0x5e55);
}  // namespace scripted

extern "C" {
int cmi_init(int, cmi_session_t** session) {
  *session = scripted::integrate ? scripted::kSession : nullptr;
  if (*session) scripted::inits++;
  return 0;
}
int cmi_commit(cmi_session_t* session, int abort_flag) {
  if (session != scripted::kSession) return 1;
  scripted::commits++;
  scripted::last_abort = abort_flag;
  return 0;
}
}  // extern "C"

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

// The line that mentions "name" (quoted), "" when none.
std::string line_for(const std::string& text, const std::string& name) {
  for (const auto& l : lines_of(text))
    if (l.find("\"" + name + "\"") != std::string::npos) return l;
  return "";
}

// The merges a findmerge batch takes, and the wide branch's elements: one
// more than a batch, and over the fast path's default of 100.
constexpr int kBatch = 100;
constexpr int kWide = kBatch + 1;
const char* const kHostile = "q'$(touch INJ1);x`touch INJ2`\".c";

struct World {
  tv_testing::TempHome home;
  tv_testing::PrivateLockManager lockmgr;
  tv_testing::TempDir work{"findmerge"};
  vob_vob_h_t_struct* vob = nullptr;
  vob_event_info_t ev{};
  uint32_t root = 0, dev = 0, wide = 0;
  std::vector<uint32_t> wide_elems;
  // The integration stream and an activity of its own for the merge
  // engine's case (elements under "ints", changed on branch intg).
  uint32_t stream = 0, int_act = 0;
  std::map<std::string, uint32_t> el;
  std::string area, stg;
  bool ok = false;
  std::string why;

  uint32_t branch_of(uint32_t elem, const char* name) {
    uint32_t b = 0;
    if (!name)
      vob_elem_get_main_branch(vob, elem, &b);
    else
      vob_elem_get_branch(vob, elem, name, &b);
    return b;
  }
  std::vector<uint32_t> mkelems(uint32_t dir, const std::vector<std::string>& names,
                                const char* eltype = "text_file") {
    std::vector<uint32_t> out;
    tv_testing::VobWriter(vob).mkelems(dir, names, eltype, &out);
    std::erase(out, 0u);
    return out;
  }
  // A new version on the branch (main when null).
  uint32_t newver(uint32_t elem, const std::string& text, const char* branch = nullptr) {
    tv_testing::VobWriter w(vob);
    uint32_t v = 0;
    w.newver(elem, work / ("e" + std::to_string(elem)), text, w.branch(elem, branch), &v);
    return v;
  }
  uint32_t latest(uint32_t elem, const char* branch = nullptr) {
    uint32_t v = 0;
    vob_branch_get_latest_ver(vob, branch_of(elem, branch), &v);
    return v;
  }
  bool sprout(uint32_t elem, uint32_t type) {
    uint32_t b = 0;
    return vob_elem_create_branch(vob, latest(elem), type, &ev, &b) == 0;
  }

  void build() {
    home.install_templates();
    home.install_type_managers();
    std::string storage = (home / "var/a.vbs").string();
    why = "repository";
    if (vob_ob_create_fl_schema(storage.c_str(), "/vobs/a", "", 0, 0, &vob) != 0) return;
    vob_event_info_get_curr(vob, nullptr, &ev);
    vob_ob_get_root_nsdir_elem(vob, &root);
    // Element types that merge by the user, never, and by copying.
    uint32_t text = 0, t = 0;
    vob_resolve_type(vob, 13, "text_file", 0, 0, &text);
    const struct {
      const char* name;
      int kind;
    } types[] = {{"copy_file", 1}, {"never_file", 2}, {"user_file", 3}};
    for (const auto& ty : types)
      if (vob_eltype_create(vob, ty.name, text, nullptr, &ev, &t) != 0 ||
          vob_eltype_set_mergetype(vob, t, ty.kind, &ev) != 0)
        return;
    why = "elements";
    const std::vector<std::string> names = {
        "same.c",   "desc.c",     "merged.c", "zero.c", "auto.c",   "fwd.c",   "arrow.c",
        "back.c",   "conflict.c", "abort.c",  "co.c",   kHostile,   "-dash.c", "okm.c",
        "batch1.c", "batch2.c",   "batch3.c", "zsub.c", "cofrom.c", "keep.c",  "moved.c"};
    auto elems = mkelems(root, names);
    if (elems.size() != names.size()) return;
    for (size_t i = 0; i < names.size(); ++i) el[names[i]] = elems[i];
    for (const char* ty : {"copy_file", "never_file", "user_file"}) {
      std::string n = std::string(ty).substr(0, std::string(ty).find('_')) + ".c";
      auto e = mkelems(root, {n}, ty);
      if (e.size() != 1) return;
      el[n] = e[0];
    }
    // For the method-aware entry points: elements the merge procedure
    // handles (merge by the user) and one plain element.
    const std::vector<std::string> wkf = {"wkf_stop.c", "wkf_defer.c", "wkf_copy.c", "wkf_arrow.c"};
    auto u = mkelems(root, wkf, "user_file");
    auto plain = mkelems(root, {"wkf_check.c"});
    if (u.size() != wkf.size() || plain.size() != 1) return;
    for (size_t i = 0; i < wkf.size(); ++i) el[wkf[i]] = u[i];
    el["wkf_check.c"] = plain[0];
    auto dirs = mkelems(root, {"sub", "wide"}, "directory");
    if (dirs.size() != 2) return;
    el["sub"] = dirs[0];
    auto d = mkelems(dirs[0], {"d.c"});
    if (d.size() != 1) return;
    el["sub/d.c"] = d[0];
    std::vector<std::string> wide_names;
    for (int i = 0; i < kWide; i++) wide_names.push_back("w" + std::to_string(1000 + i) + ".c");
    auto w = mkelems(dirs[1], wide_names);
    if (w.size() != static_cast<size_t>(kWide)) return;

    why = "versions";
    for (auto& [name, e] : el)
      if (name != "sub" && !newver(e, "one\ntwo\nthree\n")) return;
    vob_brtype_create(vob, "dev", 0, &ev, &dev);
    vob_brtype_create(vob, "wide", 0, &ev, &wide);
    // Each changed on its branch: more merges than one batch holds.
    for (uint32_t e : w)
      if (!sprout(e, wide) || !newver(e, "one\ntwo\nthree\nwide\n", "wide")) return;
    wide_elems = w;
    // desc.c: a second /main version; findmerge from /main/1 finds it
    // descended.
    newver(el["desc.c"], "one\ntwo\nthree\nfour\n");
    // Every other file gets a dev branch; most get a change there.
    for (auto& [name, e] : el) {
      if (name == "same.c" || name == "desc.c" || name == "back.c" || name == "sub" ||
          name.rfind("batch", 0) == 0)
        continue;
      if (!sprout(e, dev)) return;
    }
    const std::map<std::string, std::string> dev_text = {{"merged.c", "one\ntwo\nthree\nmerged\n"},
                                                         {"auto.c", "zero\none\ntwo\nthree\n"},
                                                         {"fwd.c", "one\ntwo\nthree\nfour\n"},
                                                         {"arrow.c", "one\nTWO\nthree\n"},
                                                         {"conflict.c", "one\nDEV\nthree\n"},
                                                         {"abort.c", "one\nDEV\nthree\n"},
                                                         {"co.c", "one\ntwo\nthree\nco\n"},
                                                         {"okm.c", "one\ntwo\nthree\nokm\n"},
                                                         {"copy.c", "copied\n"},
                                                         {"never.c", "never\n"},
                                                         {"user.c", "one\ntwo\nthree\nuser\n"},
                                                         {"sub/d.c", "one\ntwo\nthree\nd\n"},
                                                         {"wkf_stop.c", "one\ntwo\nthree\nDEV\n"},
                                                         {"wkf_defer.c", "one\ntwo\nthree\nDEV\n"},
                                                         {"wkf_copy.c", "one\ntwo\nthree\nDEV\n"},
                                                         {"wkf_arrow.c", "one\ntwo\nthree\nDEV\n"},
                                                         {"wkf_check.c", "one\ntwo\nthree\nDEV\n"},
                                                         {kHostile, "one\ntwo\nthree\nhostile\n"},
                                                         {"-dash.c", "one\ntwo\nthree\ndash\n"},
                                                         {"cofrom.c", "one\ntwo\nthree\ndev\n"},
                                                         {"keep.c", "ONE\ntwo\nthree\n"},
                                                         {"moved.c", "ONE\ntwo\nthree\n"}};
    for (const auto& [name, body] : dev_text)
      if (!newver(el[name], body, "dev")) return;
    // merged.c: its dev change already merged into /main/2.
    uint32_t m2 = newver(el["merged.c"], "one\ntwo\nthree\nmerged\n");
    uint32_t from = latest(el["merged.c"], "dev");
    if (!m2 || vob_ver_create_merges(vob, m2, &from, 1, &ev) != 0) return;
    // The /main side moves on where a real merge or a conflict is wanted.
    newver(el["fwd.c"], "ONE\ntwo\nthree\n");
    newver(el["arrow.c"], "one\nTWO\nthree\n");
    newver(el["conflict.c"], "one\nMAIN\nthree\n");
    newver(el["abort.c"], "one\nMAIN\nthree\n");
    newver(el["user.c"], "ONE\ntwo\nthree\n");
    newver(el["okm.c"], "ONE\ntwo\nthree\n");
    for (const char* n : {"wkf_stop.c", "wkf_defer.c", "wkf_copy.c", "wkf_arrow.c", "wkf_check.c"})
      newver(el[n], "ONE\ntwo\nthree\n");
    newver(el["back.c"], "one\ntwo\nthree\nlater\n");
    // keep.c and moved.c: decided against /main/2, merged into its checkout.
    newver(el["keep.c"], "one\ntwo\nTHREE\n");
    newver(el["moved.c"], "ONE\ntwo\nTHREE\n", "dev");
    newver(el["moved.c"], "one\ntwo\nthree\n");
    // zsub.c: branch zsub made from dev's version zero while dev is empty.
    uint32_t zsub = 0, zb = 0;
    if (vob_brtype_create(vob, "zsub", 0, &ev, &zsub) != 0 ||
        vob_elem_create_branch(vob, latest(el["zsub.c"], "dev"), zsub, &ev, &zb) != 0 ||
        !newver(el["zsub.c"], "one\ntwo\nthree\nz\n", "zsub"))
      return;

    // The repository is its own project repository too: an activity whose
    // change set holds the dev versions of fwd.c and sub/d.c, and an empty
    // one.
    why = "activities";
    vob_vob_h_t_struct* p = nullptr;
    uint32_t project = 0, stream = 0, act = 0, empty = 0;
    auto step = [&](const char* what, int st) {
      if (st != 0) why = std::string(what) + " " + std::to_string(st);
      return st == 0;
    };
    p = vob;
    vob_event_info_t pev = ev;
    if (!step("init", vob_wkf_ob_init(p, 1, &pev)) ||
        !step("project", vob_wkf_project_create(p, "proj", &pev, &project)) ||
        !step("stream", vob_wkf_stream_create(p, "proj_int", project, &pev, &stream)) ||
        !step("activity", vob_wkf_activity_create(p, "fix1", "a fix", stream, &pev, &act)) ||
        !step("activity", vob_wkf_activity_create(p, "empty1", "nothing", stream, &pev, &empty)))
      return;
    for (const char* n : {"fwd.c", "sub/d.c"})
      if (!step("change set",
                vob_wkf_activity_cset_add_ver(p, act, vob, latest(el[n], "dev"), 0, nullptr, &pev)))
        return;
    if (!step("integration activity",
              vob_wkf_activity_create(p, "int1", "integration", stream, &pev, &int_act)))
      return;
    this->stream = stream;
    why = "integration elements";
    uint32_t intg = 0;
    auto ints = mkelems(root, {"ints"}, "directory");
    if (ints.size() != 1 || vob_brtype_create(vob, "intg", 0, &ev, &intg) != 0) return;
    auto files = mkelems(ints[0], {"i1.c", "i2.c"});
    if (files.size() != 2) return;
    el["ints"] = ints[0];
    // ints on intg gains i3.c: a directory version to merge.
    uint32_t dir_branch = 0, dir_co = 0, i3 = 0, text_type = 0, dir_v = 0;
    if (!sprout(ints[0], intg) || vob_elem_get_branch(vob, ints[0], "intg", &dir_branch) != 0 ||
        vob_resolve_type(vob, 13, "text_file", 0, 0, &text_type) != 0 ||
        vob_utl_checkout_pvt(vob, nullptr, nullptr, ints[0], dir_branch, 0, nullptr, VOB_CO_NDATA,
                             nullptr, 0, &ev, nullptr, nullptr, 0, &dir_co) != 0 ||
        vob_elem_create_cat_pname_update(vob, dir_co, "i3.c", text_type, &ev, &i3, nullptr) != 0 ||
        vob_utl_checkin(vob, nullptr, nullptr, ints[0], dir_branch, nullptr, 1, 0, 0, 0, 1, 0, &ev,
                        &dir_v) != 0)
      return;
    el["ints/i3.c"] = i3;
    for (size_t i = 0; i < files.size(); i++) {
      std::string n = "ints/i" + std::to_string(i + 1) + ".c";
      el[n] = files[i];
      if (!newver(files[i], "one\ntwo\nthree\n") || !sprout(files[i], intg) ||
          !newver(files[i], "one\ntwo\nthree\nfour\n", "intg") ||
          !newver(files[i], "ONE\ntwo\nthree\n"))
        return;
    }

    why = "view";
    area = (work / "ws").string();
    stg = (work / "cv.vws").string();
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
    // back.c stays at /main/1 in this view, behind its LATEST.
    write_file(
        work / "cs",
        "element * CHECKEDOUT\nelement back.c /main/1\nelement zsub.c /main/dev/zsub/LATEST\n"
        "element cofrom.c /main/dev/LATEST\nelement * /main/LATEST\nload /a\n");
    if (ws_set_spec(ws, (work / "cs").c_str()) != 0) return;
    ws_free_handle(ws);
    // A second view whose selections serve as merge bases: fwd.c's /main/0
    // is an ancestor of both sides, conflict.c's /main/2 is not.
    why = "base view";
    std::string barea = (work / "bws").string(), bstg = (work / "bv.vws").string();
    if (ws_create(barea.c_str(), nullptr, 0, nullptr) != 0) return;
    view_handle_t* bh = nullptr;
    tbs_uuid_t buuid{};
    if (view_create_from_hostpaths(bstg.c_str(), nullptr, nullptr, nullptr, 0, 0, 0,
                                   VIEW_CREATE_SNAPSHOT, 0, &buuid, &bh) != 0 ||
        view_create_view_tag_uuid("bv", bstg.c_str(), "", nullptr, VIEW_NO_GPATH, nullptr, nullptr,
                                  0, 1, 0, nullptr) != 0)
      return;
    ws_handle_t* bws = nullptr;
    if (ws_create(barea.c_str(), bh, 0, &bws) != 0) return;
    view_free_handle(bh);
    write_file(
        work / "bcs",
        "element fwd.c /main/0\nelement conflict.c /main/2\nelement * /main/LATEST\nload /a\n");
    if (ws_set_spec(bws, (work / "bcs").c_str()) != 0) return;
    ws_free_handle(bws);
    vob_ob_end_reads();
    ok = true;
  }
};

class Findmerge : public ::testing::Test {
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

  tv_testing::RunResult tool(const std::vector<std::string>& args,
                             const std::vector<std::string>& env = {}, const std::string& rel = "a",
                             const std::string& input = "") {
    vob_ob_end_reads();
    std::vector<std::string> argv{tv_testing::bin_dir() + "/tolvtool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return tv_testing::run(argv, input, env, std::chrono::seconds(120), w->area + "/" + rel);
  }
  std::string dir() const { return w->area + "/a"; }
  // Log files a run left in the view's root.
  std::vector<std::string> logs() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir()))
      if (e.path().filename().string().rfind("findmerge.log", 0) == 0)
        out.push_back(e.path().string());
    return out;
  }
  void remove_logs() {
    for (const auto& l : logs()) fs::remove(l);
  }
  bool checked_out(const std::string& name) {
    vob_ob_end_reads();
    uint32_t v = 0;
    return vob_elem_get_ckout(w->vob, w->el[name], "cv", &v) == 0 && v != 0;
  }
};
std::unique_ptr<World> Findmerge::w;

// ---- the decision ----

TEST_F(Findmerge, WhynotGivesEachElementItsReason) {
  // From the root the few elements that carry dev are visited alone; the
  // full walk (turbo 0) also passes over the others, and decides alike.
  auto r =
      tool({"findmerge", ".", "-fversion", "/main/dev/LATEST", "-print", "-whynot", "-log", "NUL"});
  ASSERT_EQ(0, r.status) << r.err << r.out;
  auto walk =
      tool({"findmerge", ".", "-fversion", "/main/dev/LATEST", "-print", "-whynot", "-log", "NUL"},
           {"TOLVANE_FM_TURBO=0"});
  ASSERT_EQ(0, walk.status) << walk.err << walk.out;
  EXPECT_EQ("", line_for(r.out, "same.c"));
  EXPECT_EQ("No merge \"same.c\" [no version \"/main/dev/LATEST\"]", line_for(walk.out, "same.c"));
  const struct {
    const char* name;
    const char* line;
  } want[] = {
      {"merged.c", "No merge \"merged.c\" [/main/2 already merged from /main/dev/1]"},
      {"zero.c",
       "No merge \"zero.c\" [from/base have same contents or indirectly merged to /main/1 from "
       "/main/dev/0]"},
      {"auto.c",
       "Needs Merge \"auto.c\" [(automatic) to /main/1 from /main/dev/1 (base also "
       "/main/1)]"},
      {"fwd.c", "Needs Merge \"fwd.c\" [to /main/2 from /main/dev/1 base /main/1]"},
      {"user.c", "Needs Merge by user \"user.c\" [to /main/2 from /main/dev/1 base /main/1]"},
      {"copy.c", "Needs Copy \"copy.c\" [to /main/1 from /main/dev/1]"},
      {"never.c", "No merge \"never.c\" [element type doesn't allow merges]"},
      {"sub/d.c",
       "Needs Merge \"sub/d.c\" [(automatic) to /main/1 from /main/dev/1 (base also "
       "/main/1)]"},
  };
  for (const auto& x : want) {
    EXPECT_EQ(x.line, line_for(r.out, x.name)) << r.out;
    EXPECT_EQ(x.line, line_for(walk.out, x.name)) << walk.out;
  }
  EXPECT_TRUE(logs().empty());
}

TEST_F(Findmerge, ReasonsOfSingleElements) {
  const struct {
    std::vector<std::string> args;
    const char* line;
    const char* warning;
  } cases[] = {
      {{"same.c", "-fversion", "/main/LATEST"},
       "No merge \"same.c\" [to/from same version /main/1]",
       nullptr},
      {{"desc.c", "-fversion", "/main/1"},
       "No merge \"desc.c\" [/main/2 descended from /main/1]",
       nullptr},
      // Without -nzero a version zero is an ordinary from-version.
      {{"zero.c", "-fversion", "/main/dev/0", "-nzero"},
       "No merge \"zero.c\" [to /main/1 from version zero /main/dev/0, skipped due to \"-nzero\"]",
       nullptr},
      // A version zero that the to-version grew from: nothing to merge.
      {{"zsub.c", "-fversion", "/main/dev/LATEST"},
       "No merge \"zsub.c\" [to /main/dev/zsub/1 from version zero /main/dev/0]",
       nullptr},
      {{"zsub.c", "-fversion", "/main/dev/LATEST", "-nzero"},
       "No merge \"zsub.c\" [to /main/dev/zsub/1 from version zero /main/dev/0, skipped due to "
       "\"-nzero\"]",
       nullptr},
      {{"back.c", "-fversion", "/main/LATEST", "-nback"},
       "No merge \"back.c\" [to /main/1 backwards from /main/2, skipped due to \"-nback\"]",
       "requests merge to /main/1 backwards on same branch from /main/2"},
      {{"back.c", "-fversion", "/main/LATEST"},
       "Needs Merge \"back.c\" [(automatic) to /main/1 from /main/2 (base also /main/1)]",
       "requests merge to /main/1 backwards on same branch from /main/2"},
      {{"fwd.c", "-fversion", "/main/nosuch/LATEST"},
       "No merge \"fwd.c\" [no version \"/main/nosuch/LATEST\"]",
       nullptr},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"findmerge"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-print", "-whynot", "-log", "NUL"});
    auto r = tool(args);
    EXPECT_EQ(0, r.status) << c.line << r.err;
    EXPECT_EQ(std::string(c.line) + "\n", r.out) << r.err;
    if (c.warning)
      EXPECT_NE(std::string::npos, r.err.find(c.warning)) << r.err;
    else
      EXPECT_EQ("", r.err);
  }
  // Without -whynot the backwards warning still names both versions.
  auto r = tool({"findmerge", "back.c", "-fversion", "/main/LATEST", "-print", "-log", "NUL"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos,
            r.err.find("requests merge to /main/1 backwards on same branch from /main/2"))
      << r.err;
}

TEST_F(Findmerge, ShortNxnameAndEnvironmentOfExec) {
  auto s = tool(
      {"findmerge", "fwd.c", "-fversion", "/main/dev/LATEST", "-short", "-print", "-log", "NUL"});
  ASSERT_EQ(0, s.status) << s.err;
  EXPECT_EQ("fwd.c@@/main/2 fwd.c@@/main/dev/1\n", s.out);
  auto n = tool(
      {"findmerge", "fwd.c", "-fversion", "/main/dev/LATEST", "-nxname", "-print", "-log", "NUL"});
  EXPECT_EQ("fwd.c\n", n.out);

  auto e = tool({"findmerge", "fwd.c", "-fversion", "/main/dev/LATEST", "-exec",
                 "env | grep -E '^TOLVANE_(PN|XN_SFX|ID_STR|XPN|FXPN|F_ID_STR|B_ID_STR)=' | sort",
                 "-log", "NUL"});
  ASSERT_EQ(0, e.status) << e.err;
  EXPECT_EQ(
      "TOLVANE_B_ID_STR=/main/1\n"
      "TOLVANE_FXPN=fwd.c@@/main/dev/1\n"
      "TOLVANE_F_ID_STR=/main/dev/1\n"
      "TOLVANE_ID_STR=/main/2\n"
      "TOLVANE_PN=fwd.c\n"
      "TOLVANE_XN_SFX=@@\n"
      "TOLVANE_XPN=fwd.c@@/main/2\n",
      e.out);
  // A failing command ends the element's actions: the print after it is
  // not reached.
  auto f = tool({"findmerge", "fwd.c", "-fversion", "/main/dev/LATEST", "-exec", "exit 3", "-print",
                 "-log", "NUL"});
  EXPECT_EQ("", f.out);
}

// The base: a base view's version when it is a common ancestor (or always
// with -fbtag), else the computed one; the first version for a copy type
// with TOLVANE_SKIP_LCA.
TEST_F(Findmerge, BaseFromABaseViewOrTheFirstVersion) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    const char* out;
    const char* warning;  // null: none
  } cases[] = {
      {{"fwd.c", "-btag", "bv"}, {}, "fwd.c /main/0\n", nullptr},
      {{"conflict.c", "-btag", "bv"},
       {},
       "conflict.c /main/1\n",
       "/bws/a/conflict.c is not a valid common ancestor."},
      {{"conflict.c", "-fbtag", "bv"}, {}, "conflict.c /main/2\n", nullptr},
      {{"copy.c"}, {}, "copy.c /main/1\n", nullptr},
      {{"copy.c"}, {"TOLVANE_SKIP_LCA=1"}, "copy.c /main/0\n", nullptr},
      // Only the copy and never types skip the common ancestor.
      {{"fwd.c"}, {"TOLVANE_SKIP_LCA=1"}, "fwd.c /main/1\n", nullptr},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"findmerge"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-fversion", "/main/dev/LATEST", "-exec",
                             "echo \"$TOLVANE_PN $TOLVANE_B_ID_STR\"", "-log", "NUL"});
    auto r = tool(args, c.env);
    SCOPED_TRACE(c.out);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(c.out, r.out) << r.err;
    if (c.warning) {
      EXPECT_NE(std::string::npos, r.err.find(c.warning)) << r.err;
    } else {
      EXPECT_EQ(std::string::npos, r.err.find("common ancestor")) << r.err;
    }
  }
}

// With -all and -ftag the repository's elements the view does not show are
// named (ints/i3.c is catalogued only on the intg branch of its directory,
// so the view has no name for it: its object selector stands in);
// -visible, or a -type without f, leaves them out.
TEST_F(Findmerge, AllWithFtagNamesElementsNotInTheToView) {
  const std::string warn = "not visible in \"-to\" view.";
  auto r = tool({"findmerge", ".", "-all", "-ftag", "bv", "-print", "-log", "NUL"});
  EXPECT_EQ(0, r.status) << r.err;
  size_t at = r.err.find(warn);
  ASSERT_NE(std::string::npos, at) << r.err;
  std::string line = r.err.substr(r.err.rfind('\n', at) + 1, at - r.err.rfind('\n', at) - 1);
  EXPECT_NE(std::string::npos, line.find("oid:")) << r.err;
  EXPECT_EQ(r.err.find(warn), r.err.rfind(warn)) << r.err;  // the one element alone
  // i3.c carries no intg branch: an element query leaves it out.
  for (const auto& extra : std::vector<std::vector<std::string>>{
           {"-visible"}, {"-type", "d"}, {"-element", "brtype(intg)"}}) {
    std::vector<std::string> args{"findmerge", ".", "-all", "-ftag", "bv", "-print", "-log", "NUL"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto q = tool(args);
    EXPECT_EQ(0, q.status) << q.err;
    EXPECT_EQ(std::string::npos, q.err.find(warn)) << extra[0] << ": " << q.err;
  }
  // Without -all the walk alone speaks.
  auto plain = tool({"findmerge", ".", "-ftag", "bv", "-print", "-log", "NUL"});
  EXPECT_EQ(std::string::npos, plain.err.find(warn)) << plain.err;
}

TEST_F(Findmerge, BadInputEndsBeforeAnyCheckout) {
  auto m = tool({"findmerge", ".", "-merge", "-nc", "-log", "NUL"});
  EXPECT_EQ(2, m.status);
  EXPECT_NE(std::string::npos, m.err.find("-fversion, -flatest, or -fcsets must be given"))
      << m.err;
  // A log that cannot be written: a merge run does not start.
  auto l = tool({"findmerge", "fwd.c", "-fversion", "/main/dev/LATEST", "-merge", "-nc", "-log",
                 "/nonexistent/dir/log"});
  EXPECT_EQ(2, l.status);
  EXPECT_NE(std::string::npos, l.err.find("/nonexistent/dir/log")) << l.err;
  EXPECT_FALSE(checked_out("fwd.c"));
  // A from-version naming nothing leaves every element alone.
  auto n =
      tool({"findmerge", ".", "-fversion", "/main/nosuch/LATEST", "-merge", "-nc", "-log", "NUL"});
  EXPECT_EQ(0, n.status) << n.err;
  EXPECT_EQ("", n.out);
  EXPECT_FALSE(checked_out("fwd.c"));
}

TEST_F(Findmerge, FastPathUpToTheTurboNumberSameCandidates) {
  const std::vector<std::string> trace{"TOLVANE_VERBOSITY=2", "TOLVANE_TRACE=cmd_findmerge:2"};
  auto with = [&](const char* turbo) {
    std::vector<std::string> env = trace;
    if (turbo) env.push_back(std::string("TOLVANE_FM_TURBO=") + turbo);
    return tool(
        {"findmerge", ".", "-fversion", "/main/wide/LATEST", "-print", "-whynot", "-log", "NUL"},
        env);
  };
  auto walk = with(nullptr);  // kWide elements carry the branch: over 100
  auto fast = with(std::to_string(kWide).c_str());
  auto off = with("0");
  ASSERT_EQ(0, walk.status) << walk.err;
  EXPECT_NE(std::string::npos,
            walk.err.find("FM: walking the tree (" + std::to_string(kWide) + " elements"))
      << walk.err;
  EXPECT_NE(std::string::npos,
            fast.err.find("FM: fast path over " + std::to_string(kWide) + " elements"))
      << fast.err;
  EXPECT_NE(std::string::npos, off.err.find("FM: walking the tree")) << off.err;
  auto lines = [](const std::string& out) {
    std::vector<std::string> v;
    for (const auto& l : lines_of(out))
      if (l.find("wide/w") != std::string::npos) v.push_back(l);
    return v;
  };
  EXPECT_EQ(static_cast<size_t>(kWide), lines(fast.out).size()) << fast.out;
  EXPECT_EQ(lines(walk.out), lines(fast.out));
  EXPECT_EQ(lines(walk.out), lines(off.out));
}

TEST_F(Findmerge, ChangeSetModeTakesTheActivitysVersions) {
  auto r = tool({"findmerge", "activity:fix1@/vobs/a", "activity:empty1@/vobs/a", "-fcsets",
                 "-print", "-whynot", "-log", "NUL"});
  ASSERT_EQ(0, r.status) << r.err << r.out;
  const std::string a = dir() + "/";
  EXPECT_NE(std::string::npos,
            r.out.find("Needs Merge \"" + a + "fwd.c\" [to /main/2 from /main/dev/1 base /main/1]"))
      << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Needs Merge \"" + a + "sub/d.c\" [(automatic)"))
      << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("No merge \"activity:empty1@/vobs/a\" [activity has no versions attached]"))
      << r.out;
  EXPECT_EQ(3u, lines_of(r.out).size()) << r.out;
  auto bad = tool({"findmerge", "activity:nosuch@/vobs/a", "-fcsets", "-print", "-log", "NUL"});
  EXPECT_EQ(2, bad.status);
  EXPECT_NE(std::string::npos, bad.err.find("Skipping \"activity:nosuch@/vobs/a\"")) << bad.err;
}

// ---- logs ----

TEST_F(Findmerge, LogNamesAndEmptyMadeUpLogRemoved) {
  remove_logs();
  // No candidate: the made-up log stays empty and is removed.
  auto none = tool({"findmerge", "same.c", "-fversion", "/main/LATEST", "-print"});
  ASSERT_EQ(0, none.status) << none.err;
  EXPECT_TRUE(logs().empty());
  EXPECT_EQ(std::string::npos, none.err.find("Log has been written")) << none.err;
  auto one = tool({"findmerge", "fwd.c", "-fversion", "/main/dev/LATEST", "-print"});
  ASSERT_EQ(1u, logs().size());
  EXPECT_NE(std::string::npos,
            one.err.find("Log has been written to \"" + fs::path(logs()[0]).filename().string()))
      << one.err;
  // The next made-up name never reuses the first.
  auto two = tool({"findmerge", "fwd.c", "-fversion", "/main/dev/LATEST", "-print"});
  EXPECT_EQ(2u, logs().size()) << two.err << two.out;
  remove_logs();
  // A user-named log is kept even when empty.
  std::string named = (w->work / "named.log").string();
  tool({"findmerge", "same.c", "-fversion", "/main/LATEST", "-print", "-log", named});
  EXPECT_TRUE(fs::exists(named));
}

TEST_F(Findmerge, LogLinesQuoteHostileNamesAndComments) {
  std::string log = (w->work / "hostile.log").string();
  const std::string comment = "it's $(touch INJ3); `touch INJ4` \"done\"";
  auto r = tool({"findmerge", kHostile, "-fversion", "/main/dev/LATEST", "-print", "-c", comment,
                 "-log", log});
  ASSERT_EQ(0, r.status) << r.err;
  // Run the log with a recording tolvtool first on the path.
  fs::path fake = w->work / "fakebin";
  fs::create_directories(fake);
  std::string rec = (w->work / "args").string();
  write_file(fake / "tolvtool",
             "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + rec + "'\n");
  fs::permissions(fake / "tolvtool", fs::perms::owner_all);
  auto sh = tv_testing::run({"/bin/sh", log}, "", {"PATH=" + fake.string() + ":/usr/bin:/bin"},
                            std::chrono::seconds(60), w->work.path().string());
  ASSERT_EQ(0, sh.status) << sh.err << read_file(log);
  EXPECT_EQ(std::string("findmerge\n") + kHostile +
                "\n-fver\n/main/dev/1\n-log\nNUL\n-merge\n-c\n" + comment + "\n",
            read_file(rec))
      << read_file(log);
  // A name that would read as an option goes in as a path.
  std::string dash = (w->work / "dash.log").string();
  auto d = tool({"findmerge", ".", "-fversion", "/main/dev/LATEST", "-name", "-dash.c", "-print",
                 "-nc", "-log", dash});
  ASSERT_EQ(0, d.status) << d.err;
  auto sh2 = tv_testing::run({"/bin/sh", dash}, "", {"PATH=" + fake.string() + ":/usr/bin:/bin"},
                             std::chrono::seconds(60), w->work.path().string());
  ASSERT_EQ(0, sh2.status) << sh2.err << read_file(dash);
  EXPECT_EQ("findmerge\n./-dash.c\n-fver\n/main/dev/1\n-log\nNUL\n-merge\n-nc\n", read_file(rec))
      << read_file(dash);
  for (const char* f : {"INJ1", "INJ2", "INJ3", "INJ4"}) {
    EXPECT_FALSE(fs::exists(w->work / f)) << f;
    EXPECT_FALSE(fs::exists(fs::path(dir()) / f)) << f;
  }
}

// ---- merging ----

TEST_F(Findmerge, MergeAutomaticArrowOnlyAndCopy) {
  std::string log = (w->work / "merge.log").string();
  auto r = tool({"findmerge", "auto.c", "arrow.c", "copy.c", "never.c", "-fversion",
                 "/main/dev/LATEST", "-merge", "-nc", "-whynot", "-log", log});
  ASSERT_EQ(0, r.status) << r.err << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("Needs Merge \"arrow.c\" [(arrow only, from/to have same contents) to "
                       "/main/2 from /main/dev/1]"))
      << r.out;
  EXPECT_NE(std::string::npos, r.out.find("No merge \"never.c\" [element type doesn't allow "
                                          "merges]"))
      << r.out;
  EXPECT_EQ("zero\none\ntwo\nthree\n", read_file(dir() + "/auto.c"));
  // The command keeps the contributor it moved aside.
  EXPECT_TRUE(fs::exists(dir() + "/auto.c.contrib"));
  EXPECT_EQ("copied\n", read_file(dir() + "/copy.c"));
  EXPECT_TRUE(checked_out("auto.c"));
  EXPECT_TRUE(checked_out("copy.c"));
  // Arrow only: no checkout, the arrow goes to the selected version.
  EXPECT_FALSE(checked_out("arrow.c"));
  EXPECT_FALSE(checked_out("never.c"));
  vob_ob_end_reads();
  uint32_t hl = 0;
  EXPECT_EQ(0, vob_ver_find_merge(w->vob, w->latest(w->el["arrow.c"], "dev"),
                                  w->latest(w->el["arrow.c"]), &hl));
  // Every merged candidate is a commented-out command in the log.
  for (const auto& l : lines_of(read_file(log))) EXPECT_EQ('#', l[0]) << l;
  // Merged already: the next run finds nothing for them.
  auto again = tool({"findmerge", "auto.c", "arrow.c", "-fversion", "/main/dev/LATEST", "-print",
                     "-whynot", "-log", "NUL"});
  EXPECT_NE(std::string::npos, again.out.find("No merge \"arrow.c\" [/main/2 already merged"))
      << again.out;
}

TEST_F(Findmerge, ConflictFallsBackToGraphicalAndFailureGoesOn) {
  // -merge -gmerge: the automatic merge gives up on the conflict and the
  // graphical tool (here one that records its arguments) takes over.
  fs::create_directories(w->home / "bin");
  std::string rec = (w->home / "tool.args").string();
  write_file(
      w->home / "bin" / "tolvxdiff",
      "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + rec + "'\nexit 0\n");
  fs::permissions(w->home / "bin" / "tolvxdiff", fs::perms::owner_all);
  auto g = tool({"findmerge", "conflict.c", "-fversion", "/main/dev/LATEST", "-merge", "-gmerge",
                 "-nc", "-log", "NUL"});
  EXPECT_TRUE(fs::exists(rec)) << g.err << g.out;
  EXPECT_NE(std::string::npos, read_file(rec).find("-merge\n")) << read_file(rec);
  EXPECT_TRUE(checked_out("conflict.c"));

  // -merge -abort: the conflict fails that element, keeps its checkout, and
  // the run goes on to the next one; the command fails at the end.
  auto a = tool({"findmerge", "abort.c", "co.c", "-fversion", "/main/dev/LATEST", "-merge",
                 "-abort", "-nc", "-log", "NUL"});
  EXPECT_EQ(2, a.status) << a.err << a.out;
  EXPECT_TRUE(checked_out("abort.c"));
  EXPECT_TRUE(checked_out("co.c"));
  EXPECT_EQ("one\ntwo\nthree\nco\n", read_file(dir() + "/co.c"));
}

// A from-version checked out in another view: its file there is the
// contributor (named in the view, never by a version id), through the
// decision, the checkout of the to-version and the merge.
TEST_F(Findmerge, MergeFromACheckoutInTheFromView) {
  auto co = tool({"co", "-nc", "-unreserved", "cofrom.c"}, {}, "../bws/a");
  ASSERT_EQ(0, co.status) << co.err << co.out;
  write_file(w->work / "bws/a/cofrom.c", "ZERO\none\ntwo\nthree\n");
  std::string log = (w->work / "cofrom.log").string();
  auto r = tool({"findmerge", "cofrom.c", "-ftag", "bv", "-merge", "-nc", "-log", log});
  ASSERT_EQ(0, r.status) << r.err << r.out;
  EXPECT_NE(std::string::npos, r.err.find("\"bv\"")) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("Needs Merge \"cofrom.c\" [to /main/dev/1 from "
                                          "/main/CHECKEDOUT base /main/1]"))
      << r.out;
  EXPECT_EQ("ZERO\none\ntwo\nthree\ndev\n", read_file(dir() + "/cofrom.c"));
  EXPECT_TRUE(checked_out("cofrom.c"));
  EXPECT_NE(std::string::npos, read_file(log).find("-fver '/main/CHECKEDOUT'")) << read_file(log);
}

// An asked merge answered no: nothing checked out or merged, and the
// merge that was wanted fails the run.
TEST_F(Findmerge, AskedMergeAnsweredNoIsNotDone) {
  auto r = tool(
      {"findmerge", "okm.c", "-fversion", "/main/dev/LATEST", "-okmerge", "-nc", "-log", "NUL"}, {},
      "a", "no\n");
  EXPECT_EQ(2, r.status) << r.err << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Needs Merge \"okm.c\"")) << r.out;
  EXPECT_FALSE(checked_out("okm.c"));
  EXPECT_EQ("ONE\ntwo\nthree\n", read_file(dir() + "/okm.c"));
  // Yes merges it.
  r = tool(
      {"findmerge", "okm.c", "-fversion", "/main/dev/LATEST", "-okmerge", "-nc", "-log", "NUL"}, {},
      "a", "yes\n");
  EXPECT_EQ(0, r.status) << r.err << r.out;
  EXPECT_TRUE(checked_out("okm.c"));
  EXPECT_EQ("ONE\ntwo\nthree\nokm\n", read_file(dir() + "/okm.c"));
}

// A record that names no from-version at all: the run ends before any
// element is looked at.
TEST_F(Findmerge, NoFromVersionEndsTheRun) {
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  ASSERT_EQ(0, chdir(dir().c_str()));
  char* names[] = {const_cast<char*>("fwd.c")};
  cmd_find_action_t co{CMD_FIND_CO, nullptr};
  cmd_findmerge_args_t a{};
  a.revision = CMD_FINDMERGE_ARGS_REVISION;
  a.pnames = {names, 1};
  a.actions = &co;
  a.action_count = 1;
  a.comment.mode = CMD_COMMENT_NONE;
  a.log = const_cast<char*>("NUL");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int st = cmd_findmerge(&a);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(0, chdir(cwd));
  EXPECT_EQ(1001, st);
  EXPECT_NE(std::string::npos, err.find("Missing -fXXX specifier\n")) << err;
  EXPECT_EQ("", out);
  EXPECT_FALSE(checked_out("fwd.c"));
}

// The many-element checkout of the method model: one integration session
// for the whole batch, committed once; each element's slot tells its fate.
TEST_F(Findmerge, BatchCheckoutOpensOneIntegrationSession) {
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  ASSERT_EQ(0, chdir(dir().c_str()));
  scripted::integrate = true;
  scripted::inits = scripted::commits = 0;
  scripted::last_abort = -1;
  const char* names[] = {"batch1.c", "batch2.c", "batch3.c"};
  vob_vob_h_t_struct* vobs[3] = {w->vob, w->vob, w->vob};
  uint32_t elems[3], tos[3];
  char pnames[3][1024];
  for (int i = 0; i < 3; i++) {
    elems[i] = w->el[names[i]];
    tos[i] = w->latest(elems[i]);
    snprintf(pnames[i], sizeof pnames[i], "%s", names[i]);
  }
  // batch3.c needs no checkout.
  int statuses[3] = {1000, 1000, 0};
  cmd_findmerge_args_t a{};
  a.revision = CMD_FINDMERGE_ARGS_REVISION;
  a.comment.mode = CMD_COMMENT_NONE;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int st = cmd_findmerge_do_checkouts_with_pop(&a, vobs, elems, tos, pnames, statuses, 3, 0);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err1 = testing::internal::GetCapturedStderr();
  EXPECT_EQ(0, st) << err1;
  EXPECT_EQ(0, statuses[0]);
  EXPECT_EQ(0, statuses[1]);
  EXPECT_EQ(0, statuses[2]);
  EXPECT_EQ(1, scripted::inits);
  EXPECT_EQ(1, scripted::commits);
  EXPECT_EQ(0, scripted::last_abort);
  // Again: batch1.c is checked out now, but not as the version named, so
  // its slot fails with the messages; the others go through one session.
  scripted::inits = scripted::commits = 0;
  int again[3] = {1000, 0, 1000};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  cmd_findmerge_do_checkouts_with_pop(&a, vobs, elems, tos, pnames, again, 3, 0);
  testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  scripted::integrate = false;
  ASSERT_EQ(0, chdir(cwd));
  EXPECT_EQ(1001, again[0]);
  EXPECT_NE(std::string::npos,
            err.find("but that checkout was not specified as the \"to\" version"))
      << err;
  EXPECT_NE(std::string::npos, err.find("Unable to check out \"batch1.c\"")) << err;
  EXPECT_EQ(0, again[2]) << err;
  EXPECT_EQ(1, scripted::inits);
  EXPECT_EQ(1, scripted::commits);
  EXPECT_TRUE(checked_out("batch1.c"));
  EXPECT_TRUE(checked_out("batch2.c"));
  EXPECT_TRUE(checked_out("batch3.c"));
}

// ---- the method-aware entry points, driven by a double of the deliver
// and rebase procedures ----

struct StepDouble {
  std::vector<int> vc;     // version-control steps, in order
  std::vector<int> merge;  // merge steps, in order
  int stop_vc = -1;        // answer 1 at this version-control step
  int answer = 0;          // step code left at merge step 3
  int merged = 0;          // the merged word given at merge step 3
};
StepDouble* g_double = nullptr;

void double_verctl(cmd_findmerge_cb* cb, int* stop) {
  g_double->vc.push_back(cb->verctl.step);
  *stop = cb->verctl.step == g_double->stop_vc;
}

void double_merge(cmd_findmerge_info_t* info, int* merged, int* stop) {
  g_double->merge.push_back(info->step);
  if (info->step == CMD_FM_MERGE_BY_USER) {
    info->step = g_double->answer;
    *merged = g_double->merged;
  }
  *stop = 0;
}

TEST_F(Findmerge, MethodAwareStepsAndStatusCodes) {
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  ASSERT_EQ(0, chdir(dir().c_str()));
  const struct {
    const char* name;
    int check_only, stop_vc, answer;
    int rc, status;
    std::vector<int> merge_steps;
    const char* content;  // the file afterwards
    bool checked_out, arrow;
  } cases[] = {
      // Check only: merge step 2 (needed), nothing changed.
      {"wkf_check.c", 1, -1, 0, 0, 0, {2}, "ONE\ntwo\nthree\n", false, false},
      // A step procedure's 1 stops at once: no checkout.
      {"wkf_stop.c",
       0,
       CMD_FM_VC_PNAME,
       0,
       1001,
       CMD_FM_WKF_STOPPED,
       {},
       "ONE\ntwo\nthree\n",
       false,
       false},
      // Merge by the user: 10 defers (the checkout stays), 11 copies, 12
      // draws the arrow only.
      {"wkf_defer.c",
       0,
       -1,
       CMD_FM_MERGE_DEFER,
       1001,
       CMD_FM_WKF_DEFERRED,
       {3},
       "ONE\ntwo\nthree\n",
       true,
       false},
      {"wkf_copy.c", 0, -1, CMD_FM_MERGE_COPY, 0, 0, {3, 4}, "one\ntwo\nthree\nDEV\n", true, true},
      {"wkf_arrow.c",
       0,
       -1,
       CMD_FM_MERGE_ARROW_ONLY,
       0,
       0,
       {3, 4},
       "ONE\ntwo\nthree\n",
       true,
       true},
  };
  for (const auto& c : cases) {
    StepDouble d;
    d.stop_vc = c.stop_vc;
    d.answer = c.answer;
    g_double = &d;
    cmd_findmerge_cb cb{};
    cb.verctl_fn = double_verctl;
    cb.merge_fn = double_merge;
    uint32_t elem = w->el[c.name];
    vob_ob_end_reads();
    fcset_key_t key{w->vob, elem, w->latest(elem, "dev"), 8};
    stg_area_t area = stg_create_area(0);
    int status = -1, co = -1, needs = -1;
    int rc = cmd_findmerge_wkf(area, "cv", tbs_uuid_t{}, key, c.check_only, 0, 0, 0, 0, &status, cb,
                               &co, &needs);
    stg_free_area(area);
    vob_ob_end_reads();
    EXPECT_EQ(c.rc, rc) << c.name;
    EXPECT_EQ(c.status, status) << c.name;
    EXPECT_EQ(c.merge_steps, d.merge) << c.name;
    ASSERT_FALSE(d.vc.empty()) << c.name;
    EXPECT_EQ(CMD_FM_VC_START, d.vc.front()) << c.name;
    if (c.stop_vc < 0) {
      EXPECT_EQ(CMD_FM_VC_DONE, d.vc.back()) << c.name;
    }
    EXPECT_EQ(c.content, read_file(dir() + "/" + c.name)) << c.name;
    EXPECT_EQ(c.checked_out, checked_out(c.name)) << c.name;
    uint32_t hl = 0, now = 0;
    vob_elem_get_ckout(w->vob, elem, "cv", &now);
    if (!now) now = w->latest(elem);
    EXPECT_EQ(c.arrow, vob_ver_find_merge(w->vob, key.ver, now, &hl) == 0) << c.name;
  }
  g_double = nullptr;
  ASSERT_EQ(0, chdir(cwd));
}

// The decision's base goes with the to-version it was found for: the merge
// into that version's checkout takes it, while a checkout that gained a
// merge arrow since (moved.c: dev/1 merged into it by hand, line 1 made
// "Uno") has its base found again (dev/1: the merge is clean).
TEST_F(Findmerge, DecidedBaseServesOnlyTheCheckoutOfItsVersion) {
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  ASSERT_EQ(0, chdir(dir().c_str()));
  const struct {
    const char* name;
    bool merged_by_hand;
    const char* content;
  } cases[] = {{"keep.c", false, "ONE\ntwo\nTHREE\n"}, {"moved.c", true, "Uno\ntwo\nTHREE\n"}};
  for (const auto& c : cases) {
    uint32_t elem = w->el[c.name];
    vob_ob_end_reads();
    const uint32_t main2 = w->latest(elem);
    fcset_key_t key{w->vob, elem, w->latest(elem, "dev"), 8};
    cmd_findmerge_cb cb{};
    stg_area_t area = stg_create_area(0);
    int status = -1, co = -1, needs = -1;
    uint32_t from = 0, base = 0, base_to = 0;
    char from_pname[1024] = "";
    EXPECT_EQ(0, cmd_findmerge_wkf_needs_co_merge(area, "cv", tbs_uuid_t{}, key, cb, &status, &co,
                                                  &needs, &from, &base, &base_to, from_pname));
    EXPECT_EQ(1, co) << c.name;
    EXPECT_EQ(1, needs) << c.name;
    EXPECT_EQ(main2, base_to) << c.name;
    auto out = tool({"co", "-nc", c.name});
    ASSERT_EQ(0, out.status) << out.err;
    vob_ob_end_reads();
    uint32_t ckout = 0;
    ASSERT_EQ(0, vob_elem_get_ckout(w->vob, elem, "cv", &ckout));
    if (c.merged_by_hand) {
      uint32_t first = 0;
      ASSERT_EQ(0, vob_branch_get_ver(w->vob, w->branch_of(elem, "dev"), 1, &first));
      write_file(dir() + "/" + c.name, "Uno\ntwo\nthree\n");
      vob_event_info_t ev = w->ev;
      ASSERT_EQ(0, vob_ver_create_merges(w->vob, ckout, &first, 1, &ev));
    }
    testing::internal::CaptureStdout();
    int rc = cmd_findmerge_wkf_merge(area, "cv", tbs_uuid_t{}, key, from, base, base_to, from_pname,
                                     0, 0, CMD_MERGE_ABORT, 0, cb, &status);
    std::string said = testing::internal::GetCapturedStdout();
    stg_free_area(area);
    EXPECT_EQ(0, rc) << c.name << ": " << said;
    EXPECT_EQ(0, status) << c.name;
    EXPECT_EQ(c.content, read_file(dir() + "/" + c.name)) << c.name << ": " << said;
    vob_ob_end_reads();
    uint32_t hl = 0;
    EXPECT_EQ(0, vob_ver_find_merge(w->vob, key.ver, ckout, &hl)) << c.name;
  }
  ASSERT_EQ(0, chdir(cwd));
}

// An integration resolves each element again in every pass: one renamed in
// the view between its check and its merge is merged under its new name,
// into the checkout made since.
TEST_F(Findmerge, ElementRenamedBetweenPassesIsMergedUnderItsNewName) {
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  ASSERT_EQ(0, chdir(dir().c_str()));
  const uint32_t elem = w->el["wkf_check.c"];
  vob_ob_end_reads();
  fcset_key_t key{w->vob, elem, w->latest(elem, "dev"), 8};
  cmd_findmerge_cb cb{};
  stg_area_t area = stg_create_area(0);
  int status = -1, co = -1, needs = -1;
  uint32_t from = 0, base = 0, base_to = 0;
  char from_pname[1024] = "";
  EXPECT_EQ(0, cmd_findmerge_wkf_needs_co_merge(area, "cv", tbs_uuid_t{}, key, cb, &status, &co,
                                                &needs, &from, &base, &base_to, from_pname));
  EXPECT_EQ(1, co);
  EXPECT_EQ(1, needs);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"co", "-nc", "."},
                                               {"mv", "-nc", "wkf_check.c", "renamed.c"},
                                               {"ci", "-nc", "."},
                                               {"co", "-nc", "renamed.c"}}) {
    auto out = tool(args);
    ASSERT_EQ(0, out.status) << args[0] << ": " << out.err;
  }
  testing::internal::CaptureStdout();
  int rc = cmd_findmerge_wkf_merge(area, "cv", tbs_uuid_t{}, key, from, base, base_to, from_pname,
                                   0, 0, CMD_MERGE_ABORT, 0, cb, &status);
  std::string said = testing::internal::GetCapturedStdout();
  stg_free_area(area);
  EXPECT_EQ(0, rc) << said;
  EXPECT_EQ(0, status);
  EXPECT_EQ("ONE\ntwo\nthree\nDEV\n", read_file(dir() + "/renamed.c")) << said;
  EXPECT_FALSE(fs::exists(dir() + "/wkf_check.c"));
  vob_ob_end_reads();
  uint32_t ckout = 0, hl = 0;
  ASSERT_EQ(0, vob_elem_get_ckout(w->vob, elem, "cv", &ckout));
  EXPECT_EQ(0, vob_ver_find_merge(w->vob, key.ver, ckout, &hl));
  ASSERT_EQ(0, chdir(cwd));
}

// ---- the integration merge engine through the real engine ----

// An operation whose versions are the intg versions of the directory ints
// (which gains i3.c there), ints/i1.c and ints/i2.c, merged in the view "cv" under activity int1
// (the command-line phase: the single pass would also adopt the view's other checkouts, which the
// other cases leave).
class ViewMergeOp : public SUM_Integration {
 public:
  using SUM_Integration::do_checkin;
  using SUM_Integration::do_merge;
  using SUM_Integration::get_dirs_merged;
  using SUM_Integration::get_files_merged;
  using SUM_Integration::set_integration_activity;
  using SUM_Integration::set_stream;
  using SUM_Integration::set_target_view;
  SUM_String status_msg() const override { return status_msg_common(); }
  SUM_Stream target_stream() override { return SUM_Stream(); }
  int start(const SUM_Stream&) override { return 0; }
  int restart(const SUM_Stream&) override { return 0; }
  int prepare_view(const SUM_View&) override { return 0; }
  int activities(SUM_ActivityList&) const override { return 0; }
  int check_merge() override { return 0; }
  int cancel() override { return 0; }
  int do_integration(OpnState) override { return 0; }
  int versions_to_merge(SUM_VersionList& out, int& cancelled) const override {
    out = versions;
    cancelled = 0;
    return 0;
  }
  int augment_context_merge(SUM_ContextMerge&) override { return 0; }
  int restore_from_pvar(const int&) override { return 0; }
  int save_to_pvar() override { return 0; }
  int check_operation_pvar() override { return 0; }
  SUM_VersionList versions;
};

TEST_F(Findmerge, IntegrationMergeEngineMergesIntoTheViewAndChecksIn) {
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  ASSERT_EQ(0, chdir(dir().c_str()));
  vob_event_info_t ev = w->ev;
  ASSERT_EQ(0, vob_wkf_view_set_activity(w->vob, "cv", w->int_act, &ev));
  SUM_Vob vob(w->vob);
  SUM_View view;
  ASSERT_EQ(0, SUM_View::construct_from_tag("cv", view));
  SUM_Activity act(vob, w->int_act);
  // The stream works on main here, so checkouts on main are its own.
  uint32_t main_type = 0;
  ASSERT_EQ(0, vob_type_lookup(w->vob, 14, "main", &main_type));
  SUM_Stream stream(vob, w->stream);
  uint32_t hl = 0;
  ASSERT_EQ(0, vob_wkf_stream_bind_brtype(w->vob, w->stream, w->vob, main_type, &ev, &hl));
  ViewMergeOp op;
  op.set_stream(stream);
  op.set_target_view(view);
  op.set_integration_activity(act);
  op.set_merge_options(0, 0, 0, 0);
  op.set_cli(1);
  vob_ob_end_reads();
  const std::vector<std::string> names = {"ints/i1.c", "ints/i2.c"};
  for (const auto& n : names) op.versions.append(SUM_Version(vob, w->latest(w->el[n], "intg")));
  op.versions.append(SUM_Version(vob, w->latest(w->el["ints"], "intg")));
  cmd_findmerge_cb cb{};
  SUM_ElementCB ecb;
  SUM_SortedVersionListCB lcb;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int rc = op.do_merge(cb, ecb, lcb);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(0, rc) << out << err;
  EXPECT_EQ(0, op.op_status());
  EXPECT_EQ(2, op.get_files_merged());
  EXPECT_EQ(1, op.get_dirs_merged());
  EXPECT_TRUE(checked_out("ints"));
  // The method-aware merge discards the contributors it moved aside.
  for (const auto& n : names) EXPECT_FALSE(fs::exists(dir() + "/" + n + ".contrib")) << n;
  // The merged directory catalogues i3.c in the view.
  char i3_path[1024] = "";
  vob_ob_end_reads();
  EXPECT_EQ(0, vob_obj_to_pname(w->vob, w->el["ints/i3.c"], "cv", sizeof i3_path, i3_path));
  EXPECT_NE(std::string::npos, std::string(i3_path).find("ints/i3.c")) << i3_path;
  EXPECT_EQ(std::string::npos, std::string(i3_path).find("@@")) << i3_path;
  EXPECT_TRUE(fs::exists(dir() + "/ints/i3.c"));
  // The checkouts the view did not record in the activity are added to it.
  EXPECT_NE(std::string::npos, err.find("WKF has detected checkouts in view \"cv\"")) << err;
  EXPECT_NE(std::string::npos, out.find("Checkouts in activity \"int1\" have been corrected."))
      << out;
  SUM_VersionList cos;
  ASSERT_EQ(0, act.checkouts(cos));
  EXPECT_EQ(3u, cos.length());
  for (const auto& n : names) {
    EXPECT_EQ("ONE\ntwo\nthree\nfour\n", read_file(dir() + "/" + n)) << n;
    EXPECT_TRUE(checked_out(n)) << n;
  }
  // Asked again, the merged directory needs nothing: merge step 1, status 0.
  {
    StepDouble d;
    g_double = &d;
    cmd_findmerge_cb check{};
    check.verctl_fn = double_verctl;
    check.merge_fn = double_merge;
    vob_ob_end_reads();
    fcset_key_t key{w->vob, w->el["ints"], w->latest(w->el["ints"], "intg"), 3};
    stg_area_t area = stg_create_area(0);
    int status = -1, co = -1, needs = -1;
    EXPECT_EQ(0, cmd_findmerge_wkf(area, "cv", tbs_uuid_t{}, key, 1, 0, 0, 0, 0, &status, check,
                                   &co, &needs));
    stg_free_area(area);
    g_double = nullptr;
    EXPECT_EQ(0, status);
    EXPECT_EQ(0, needs);
    EXPECT_EQ(std::vector<int>{CMD_FM_MERGE_NONE}, d.merge);
  }
  // Completion checks the merges in under the activity.
  EXPECT_EQ(0, op.do_checkin(cb));
  vob_ob_end_reads();
  for (const auto& n : names) EXPECT_FALSE(checked_out(n)) << n;
  EXPECT_FALSE(checked_out("ints"));
  int has = 0;
  ASSERT_EQ(0, act.has_checkins(has));
  EXPECT_EQ(1, has);
  ASSERT_EQ(0, vob_wkf_view_set_activity(w->vob, "cv", 0, &ev));
  ASSERT_EQ(0, chdir(cwd));
}

// The walk's names, relative to a folder below the view's root, are the
// ones the checkout and the merge act on: the merged file is the view's own
// copy, checked out, with the arrow to its checkout; a second run merges
// nothing.
TEST_F(Findmerge, MergeFromAFolderBelowTheRootActsOnTheWalkedNames) {
  auto r = tool({"findmerge", ".", "-fversion", "/main/dev/LATEST", "-merge", "-nc", "-log", "NUL"},
                {}, "a/sub");
  ASSERT_EQ(0, r.status) << r.err << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Needs Merge \"d.c\" [(automatic)")) << r.out;
  EXPECT_EQ("one\ntwo\nthree\nd\n", read_file(dir() + "/sub/d.c"));
  EXPECT_FALSE(fs::exists(dir() + "/sub/d.c.merge"));
  EXPECT_FALSE(fs::exists(dir() + "/d.c"));
  ASSERT_TRUE(checked_out("sub/d.c"));
  vob_ob_end_reads();
  uint32_t co = 0, hl = 0;
  ASSERT_EQ(0, vob_elem_get_ckout(w->vob, w->el["sub/d.c"], "cv", &co));
  EXPECT_EQ(0, vob_ver_find_merge(w->vob, w->latest(w->el["sub/d.c"], "dev"), co, &hl));
  auto again = tool({"findmerge", dir() + "/sub/d.c", "-fversion", "/main/dev/LATEST", "-merge",
                     "-nc", "-log", "NUL"},
                    {}, "a/sub");
  EXPECT_EQ(0, again.status) << again.err << again.out;
  EXPECT_EQ(std::string::npos, again.out.find("Needs Merge")) << again.out;
}

// A run's merges are held in batches of kBatch, the batch's checkouts written
// in one change before its merges, its merged outputs synced together
// before any is put in place: a kill before the checkouts' write leaves the
// elements as they were; one after it, before the merges, or once the
// outputs are synced, before their renames, leaves the batch checked out
// with its old data (the outputs beside under the merges' temporary names);
// one before a batch's arrows are written leaves its elements checked out
// and merged in the view with no arrow.
// Each time nothing is said or logged for them and the repository checks
// clean, and the next run merges every element of the branch once more,
// records each arrow and leaves no output of the killed runs beside.  (Late: it merges the wide
// branch the fast-path case only looks at.)
TEST_F(Findmerge, KilledBatchOfMergesIsMergedByTheNextRun) {
  const std::string log = (w->work / "wide.log").string();
  const std::vector<std::string> args{"findmerge", ".",   "-fversion", "/main/wide/LATEST",
                                      "-merge",    "-nc", "-log",      log};
  const std::vector<std::string> kill{"TVANE_FAULT_POINT=cmd.merge.batch_arrows", "TVANE_NO_LOG=1"};
  // A run that only prints holds nothing back: it passes no batch's end.
  auto print = tool({"findmerge", ".", "-fversion", "/main/wide/LATEST", "-print", "-log", "NUL"},
                    kill, "a/wide");
  ASSERT_EQ(0, print.status) << print.err << print.out;
  const std::string first = dir() + "/wide/w1000.c", old_data = read_file(first);
  const std::string storage = (w->home / "var/a.vbs").string();
  auto checked_out = [&] {
    vob_ob_end_reads();
    int n = 0;
    for (uint32_t e : w->wide_elems) {
      uint32_t co = 0;
      n += vob_elem_get_ckout(w->vob, e, "cv", &co) == 0 && co;
    }
    return n;
  };
  // The names in the folder with the given text in them.
  auto beside = [&](const char* text) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir() + "/wide"))
      n += e.path().filename().string().find(text) != std::string::npos;
    return n;
  };
  const struct {
    const char* point;
    int checked_out, temps;
  } early[] = {{"cmd.merge.batch_checkouts", 0, 0},
               {"cmd.merge.batch_checked_out", kBatch, 0},
               {"cmd.merge.batch_renames", kBatch, kBatch}};
  for (const auto& k : early) {
    auto cut =
        tool(args, {std::string("TVANE_FAULT_POINT=") + k.point, "TVANE_NO_LOG=1"}, "a/wide");
    ASSERT_EQ(128 + SIGKILL, cut.status) << k.point << cut.err << cut.out;
    EXPECT_EQ(std::string::npos, cut.out.find("Needs Merge")) << k.point << cut.out;
    EXPECT_EQ("", read_file(log)) << k.point;
    EXPECT_EQ(k.checked_out, checked_out()) << k.point;
    EXPECT_EQ(old_data, read_file(first)) << k.point;
    EXPECT_EQ(k.temps, beside(".tvmerge")) << k.point;
    EXPECT_EQ(k.temps, beside(".merge")) << k.point;
    auto check = tv_testing::run(
        {tv_testing::bin_dir() + "/tvdb", "check", storage + "/db/vob_db.dbd", storage + "/db"});
    EXPECT_EQ(0, check.status) << k.point << check.out << check.err;
  }
  auto killed = tool(args, kill, "a/wide");
  ASSERT_EQ(128 + SIGKILL, killed.status) << killed.err << killed.out;
  EXPECT_EQ(std::string::npos, killed.out.find("Needs Merge")) << killed.out;
  EXPECT_EQ("", read_file(log));
  auto arrows = [&] {
    vob_ob_end_reads();
    int n = 0;
    for (uint32_t e : w->wide_elems) {
      uint32_t co = 0, hl = 0;
      if (vob_elem_get_ckout(w->vob, e, "cv", &co) == 0 && co &&
          vob_ver_find_merge(w->vob, w->latest(e, "wide"), co, &hl) == 0)
        n++;
    }
    return n;
  };
  EXPECT_EQ(0, arrows());
  EXPECT_EQ(kBatch, checked_out());  // the first batch
  EXPECT_EQ("one\ntwo\nthree\nwide\n", read_file(first));
  auto check = tv_testing::run(
      {tv_testing::bin_dir() + "/tvdb", "check", storage + "/db/vob_db.dbd", storage + "/db"});
  EXPECT_EQ(0, check.status) << check.out << check.err;

  auto again = tool(args, {}, "a/wide");
  ASSERT_EQ(0, again.status) << again.err << again.out;
  int needs = 0;
  for (const auto& l : lines_of(again.out)) needs += l.rfind("Needs Merge", 0) == 0;
  EXPECT_EQ(kWide, needs) << again.out;
  EXPECT_EQ(kWide, arrows());
  EXPECT_EQ(0, beside(".merge"));
  auto logged = lines_of(read_file(log));
  EXPECT_EQ(static_cast<size_t>(kWide), logged.size());
  for (const auto& l : logged) EXPECT_EQ(0u, l.rfind("#tolvtool findmerge ", 0)) << l;
  // The held lines come out as each merge said them: an element's arrow
  // line before the next element's candidate line, in the walk's order.
  std::vector<std::string> order;
  bool recorded = true;
  for (const auto& l : lines_of(again.out)) {
    if (l.rfind("Needs Merge \"", 0) == 0) {
      EXPECT_TRUE(recorded) << l;
      order.push_back(l.substr(13, l.find('"', 13) - 13));
      recorded = false;
    } else if (l.rfind("Recorded merge of ", 0) == 0) {
      recorded = !order.empty() && l.find("/" + order.back() + "\"") != std::string::npos;
      EXPECT_TRUE(recorded) << l;
    }
  }
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

// A checkout refused inside the batch's change (a locked element) drops
// that change: the batch's candidates are checked out and merged again one
// by one, the locked one failing once, each candidate's lines together in
// the walk's order.  (After the kills above: their checkouts are undone.)
TEST_F(Findmerge, LockedElementInABatchFailsAloneAndTheOthersMerge) {
  std::vector<std::string> unco{"uncheckout", "-rm"};
  for (int i = 0; i < kWide; i++) unco.push_back("w" + std::to_string(1000 + i) + ".c");
  auto u = tool(unco, {}, "a/wide");
  ASSERT_EQ(0, u.status) << u.err << u.out;
  auto lock = tool({"lock", "-nc", "w1010.c"}, {}, "a/wide");
  ASSERT_EQ(0, lock.status) << lock.err << lock.out;
  const std::string log = (w->work / "locked.log").string();
  auto r = tool({"findmerge", ".", "-fversion", "/main/wide/LATEST", "-merge", "-nc", "-log", log},
                {}, "a/wide");
  EXPECT_NE(0, r.status);
  size_t refusals = 0;
  for (size_t at = 0; (at = r.err.find("Unable to check out", at)) != std::string::npos; at++)
    refusals++;
  EXPECT_EQ(1u, refusals) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("Unable to check out \"w1010.c\"")) << r.err;
  // Each candidate's line, then its checkout's and its merge's; the locked
  // one has none on the output.
  const auto out = lines_of(r.out);
  int needs = 0, recorded = 0;
  std::string last;
  for (size_t k = 0; k < out.size(); k++) {
    const std::string& l = out[k];
    if (l.rfind("Needs Merge \"", 0) == 0) {
      last = l.substr(13, l.find('"', 13) - 13);
      needs++;
      const std::string next = k + 1 < out.size() ? out[k + 1] : "";
      if (last == "w1010.c")
        EXPECT_EQ(0u, next.rfind("Needs Merge \"w1011.c\"", 0)) << next;
      else
        EXPECT_EQ("Checked out \"" + last + "\" from version \"/main/0\".", next);
    } else if (l.rfind("Recorded merge of ", 0) == 0) {
      EXPECT_NE(std::string::npos, l.find("/" + last + "\"")) << l;
      recorded++;
    }
  }
  EXPECT_EQ(kWide, needs) << r.out;
  EXPECT_EQ(kWide - 1, recorded) << r.out;
  auto logged = lines_of(read_file(log));
  ASSERT_EQ(static_cast<size_t>(kWide), logged.size());
  for (const auto& l : logged)
    EXPECT_EQ(l.find("w1010.c") == std::string::npos ? 0u : std::string::npos,
              l.rfind("#tolvtool findmerge ", 0))
        << l;
}

TEST(FindmergeParts, SortCsetAndBranchTypeOfAQuery) {
  auto* v1 = reinterpret_cast<vob_vob_h_t_struct*>(0x10);
  auto* v2 = reinterpret_cast<vob_vob_h_t_struct*>(0x20);
  fcset_key_t keys[] = {{v2, 5, 1, 3}, {v1, 9, 4, 8}, {v1, 9, 7, 8},
                        {v1, 2, 1, 8}, {v1, 7, 2, 3}, {v2, 1, 1, 8}};
  cmd_findmerge_sort_cset(keys, 6);
  const fcset_key_t want[] = {{v1, 7, 2, 3}, {v1, 2, 1, 8}, {v1, 9, 7, 8},
                              {v1, 9, 4, 8}, {v2, 5, 1, 3}, {v2, 1, 1, 8}};
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(want[i].vob, keys[i].vob) << i;
    EXPECT_EQ(want[i].elem, keys[i].elem) << i;
    EXPECT_EQ(want[i].ver, keys[i].ver) << i;
  }
  const struct {
    const char* query;
    const char* name;  // null: no branch type
  } cases[] = {{"brtype(dev)", "dev"},    {"brtype ( dev )", "dev"},
               {"!brtype(dev)", nullptr}, {"brtype(dev) || lbtype(X)", nullptr},
               {"lbtype(REL1)", nullptr}, {"brtype(dev", nullptr},
               {"brtype()", nullptr}};
  for (const auto& c : cases) {
    char name[64] = "?";
    int got = cmd_findutl_depends_on_brtype(c.query, sizeof name, name);
    EXPECT_EQ(c.name ? 1 : 0, got) << c.query;
    if (c.name) {
      EXPECT_STREQ(c.name, name) << c.query;
    }
  }
  char tiny[3];
  EXPECT_EQ(0, cmd_findutl_depends_on_brtype("brtype(long)", sizeof tiny, tiny));
}

}  // namespace

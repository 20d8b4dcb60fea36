// mklabel, rmlabel, mkattr, rmattr, mkhlink, rmhlink, mktrigger, rmtrigger
// and the task and provider commands: tolvtool sessions in the copy area of
// one snapshot view over the repository "/vobs/a" (and a second repository
// "/vobs/b" for hyperlinks between two), made once for the whole program.
// Types are made through the repository library; each test uses its own
// elements and types.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cmd/cmd_meta_args.h"
#include "tbs/oid.h"
#include "testing/snapshot_view.h"
#include "testing/support.h"
#include "view/view.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

// Which repositories count as replicated, in place of the library's answer
// (the program exports it, so the commands called in-process see it).
namespace scripted {
std::set<vob_vob_h_t_struct*> replicated;
}  // namespace scripted

extern "C" int vob_ob_is_replicated(vob_vob_h_t_struct* h, int* answer) {
  if (!h || !answer) return 1072;
  *answer = scripted::replicated.count(h) ? 1 : 0;
  return 0;
}

namespace {

namespace fs = std::filesystem;

using tv_testing::contains;

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) n++;
  return n;
}

struct World {
  tv_testing::TempHome home;
  tv_testing::PrivateLockManager lockmgr;
  tv_testing::TempDir work{"meta"};
  vob_vob_h_t_struct* vob = nullptr;
  vob_vob_h_t_struct* vob_b = nullptr;
  vob_event_info_t ev{};
  uint32_t root = 0;
  std::string area;
};

class CmdMeta : public ::testing::Test {
 protected:
  static std::unique_ptr<World> w;
  static std::map<std::string, uint32_t> elems;

  static uint32_t main_of(uint32_t elem) {
    uint32_t b = 0;
    EXPECT_EQ(0, vob_elem_get_main_branch(w->vob, elem, &b));
    return b;
  }
  static uint32_t version(uint32_t elem, int n) {
    uint32_t v = 0;
    EXPECT_EQ(0, vob_branch_get_ver(w->vob, main_of(elem), n, &v));
    return v;
  }
  static uint32_t latest(const std::string& name) {
    uint32_t v = 0;
    EXPECT_EQ(0, vob_branch_get_latest_ver(w->vob, main_of(elems[name]), &v));
    return v;
  }
  // Elements made in the directory (checked out and in around them);
  // names of the form "->target" make symbolic links.
  static void mkelems(const std::string& dir_name, const std::vector<std::string>& names,
                      const char* eltype = "text_file") {
    uint32_t dir = dir_name.empty() ? w->root : elems[dir_name];
    uint32_t type = 0, co = 0, nv = 0;
    ASSERT_EQ(0, vob_resolve_type(w->vob, 13, eltype, 0, 0, &type));
    ASSERT_EQ(0, vob_utl_checkout_pvt(w->vob, nullptr, nullptr, dir, 0, 0, nullptr, VOB_CO_NDATA,
                                      nullptr, 0, &w->ev, nullptr, nullptr, 0, &co));
    for (const auto& n : names) {
      std::string key = dir_name.empty() ? n : dir_name + "/" + n;
      size_t arrow = n.find("->");
      if (arrow != std::string::npos) {
        uint32_t sl = 0;
        ASSERT_EQ(0, vob_slink_create_cat_update(w->vob, co, n.substr(0, arrow).c_str(),
                                                 n.substr(arrow + 2).c_str(), &w->ev, &sl));
        continue;
      }
      uint32_t elem = 0;
      ASSERT_EQ(
          0, vob_elem_create_cat_pname_update(w->vob, co, n.c_str(), type, &w->ev, &elem, nullptr));
      elems[key] = elem;
    }
    ASSERT_EQ(0, vob_utl_checkin(w->vob, nullptr, nullptr, dir, main_of(dir), nullptr, 1, 0, 0, 0,
                                 1, 0, &w->ev, &nv));
  }
  static void newver(const std::string& name, const std::string& text) {
    uint32_t elem = elems[name];
    fs::path f = w->work / ("e" + std::to_string(elem));
    uint32_t c = 0, v = 0;
    ASSERT_EQ(0, vob_utl_checkout_pvt(w->vob, f.c_str(), f.c_str(), elem, main_of(elem), 0, nullptr,
                                      0, nullptr, 0, &w->ev, nullptr, nullptr, 0, &c));
    std::ofstream(f, std::ios::binary | std::ios::trunc) << text;
    ASSERT_EQ(0, vob_utl_checkin(w->vob, f.c_str(), nullptr, elem, main_of(elem), nullptr, 1, 0, 0,
                                 0, 1, 0, &w->ev, &v));
  }
  static uint32_t lbtype(const char* name) {
    uint32_t t = 0;
    EXPECT_EQ(0, vob_lbtype_create(w->vob, name, 0, &w->ev, &t));
    return t;
  }
  static uint32_t attype(const char* name, int vtype, const char* deflt = nullptr) {
    uint32_t t = 0;
    EXPECT_EQ(0, vob_attype_create(w->vob, name, vtype, &w->ev, &t));
    if (deflt) {
      static const char* names[] = {"", "integer", "real", "time", "string", "opaque"};
      vob_attype_vinfo_t info{};
      EXPECT_EQ(0, vob_attype_strs_to_vinfo(names[vtype], deflt, nullptr, 0, nullptr, 0, nullptr, 0,
                                            nullptr, &info));
      EXPECT_EQ(0, vob_attype_redefine(w->vob, t, 0, 0, 0, 0, &info, nullptr, &w->ev));
      vob_attype_free_vinfo(&info);
    }
    return t;
  }
  static uint32_t trtype(const char* name, int kind, int all) {
    uint32_t t = 0;
    EXPECT_EQ(0, vob_trtype_create(w->vob, name, nullptr, &w->ev, &t));
    vob_trtype_action_t act{1, const_cast<char*>("true")};
    vob_trtype_info_t info{};
    info.all = all;
    info.kind = kind;
    info.ops[0] = 1u << 9;
    info.action_count = 1;
    info.actions = &act;
    EXPECT_EQ(0, vob_trtype_redefine(w->vob, t, &info, &w->ev));
    return t;
  }

  static void SetUpTestSuite() {
    w = std::make_unique<World>();
    World& x = *w;
    ASSERT_TRUE(x.lockmgr.started());
    x.home.install_templates();
    x.home.install_type_managers();
    std::string storage = (x.home / "var/a.vbs").string();
    ASSERT_EQ(0, vob_ob_create_fl_schema(storage.c_str(), "/vobs/a", "", 0, 0, &x.vob));
    std::string storage_b = (x.home / "var/b.vbs").string();
    ASSERT_EQ(0, vob_ob_create_fl_schema(storage_b.c_str(), "/vobs/b", "", 0, 0, &x.vob_b));
    vob_event_info_get_curr(x.vob, nullptr, &x.ev);
    ASSERT_EQ(0, vob_ob_get_root_nsdir_elem(x.vob, &x.root));
    elems[""] = x.root;
    mkelems("", {"tree", "fol", "tgt", "ad", "td", "vd"}, "directory");
    std::vector<std::string> files;
    for (int i = 0; i < 64; i++) files.push_back("f" + std::to_string(i) + ".c");
    mkelems("tree", files);
    mkelems("", {"l1.c", "l2.c", "r1.c", "a1.c", "a2.c", "a3.c", "h1.c", "h2.c", "t1.c"});
    mkelems("tgt", {"t.c"});
    mkelems("fol", {"s1->../tgt", "s2->../tgt", "own.c"});
    mkelems("ad", {"x.c", "y.c"});
    mkelems("td", {"sub"}, "directory");
    mkelems("td/sub", {"deep.c"});
    mkelems("td", {"z.c"});
    newver("l1.c", "one\n");
    newver("l1.c", "two\n");
    mkelems("vd", {"v0.c", "v1.c", "v2.c"});
    newver("vd/v1.c", "one\n");
    // The view and its copy area, loading everything above.
    x.area = (x.work / "ws").string();
    std::string stg = (x.work / "cv.vws").string();
    ASSERT_EQ(0, tv_testing::make_snapshot_view(stg, "cv", x.area, x.work / "cs",
                                                "element * /main/LATEST\nload /a\n"))
        << view_last_error();
    vob_ob_end_reads();
  }
  static void TearDownTestSuite() {
    vob_ob_close_all();
    w.reset();
  }

  static std::string a() { return w->area + "/a"; }

  static tv_testing::RunResult tool(const std::vector<std::string>& args,
                                    const std::vector<std::string>& env = {},
                                    const std::string& rel = "a") {
    vob_ob_end_reads();
    std::vector<std::string> argv{tv_testing::bin_dir() + "/tolvtool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return tv_testing::run(argv, "", env, std::chrono::seconds(300), w->area + "/" + rel);
  }

  static bool has_label(uint32_t ver, uint32_t type) {
    int answer = 0;
    EXPECT_EQ(0, vob_ver_has_label(w->vob, ver, type, &answer));
    return answer != 0;
  }
  static std::vector<uint32_t> trigger_list(uint32_t obj, int attached) {
    std::vector<uint32_t> out;
    vob_cursor_h_t_struct* c = nullptr;
    uint32_t b[16];
    int n = 0;
    do {
      EXPECT_EQ(0, vob_obj_next_trigger_list(w->vob, obj, attached, &c, 16, b, &n));
      out.insert(out.end(), b, b + n);
    } while (n > 0);
    return out;
  }
};

std::unique_ptr<World> CmdMeta::w;
std::map<std::string, uint32_t> CmdMeta::elems;

// A directory of 64 files makes 65 versions: the repository sees one call
// of 64 and one of 1, and the summary counts each outcome.
TEST_F(CmdMeta, RecursiveLabelsGoInBatchesOf64) {
  uint32_t rel = lbtype("REL");
  std::vector<std::string> trace{"TOLVANE_TRACE=vob_label"};
  auto r = tool({"mklabel", "-recurse", "REL", "tree"}, trace);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_of(r.err, "vob_vers_add_label: 64 versions in one call"), 1) << r.err;
  EXPECT_EQ(count_of(r.err, "vob_vers_add_label: 1 versions in one call"), 1) << r.err;
  EXPECT_EQ(count_of(r.err, "vob_vers_add_label:"), 2) << r.err;
  EXPECT_TRUE(contains(r.out, "Created label \"REL\" on \"" + a() +
                                  "/tree/f0.c\" version "
                                  "\"/main/0\".\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out,
                       "Attempted to apply labels to 65 versions.\n\t65 newly applied\n\t0 "
                       "moved\n\t0 already in place\n\t0 failed\n"))
      << r.out;
  EXPECT_TRUE(has_label(latest("tree/f63.c"), rel));
  EXPECT_TRUE(has_label(latest("tree"), rel));
  // Again: everything is in place; -silent prints only the summary.
  r = tool({"mklabel", "-recurse", "-silent", "REL", "tree"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Attempted to apply labels to 65 versions.\n\t0 newly applied\n\t0 moved\n\t65 "
            "already in place\n\t0 failed\n");
  // rmlabel: its own summary; a version without the label is not counted.
  auto rm = tool({"rmlabel", "REL", "tree/f1.c"});
  ASSERT_EQ(rm.status, 0) << rm.err;
  r = tool({"rmlabel", "-recurse", "REL", "tree"}, trace);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out,
                       "Attempted to remove labels from 64 versions.\n\t64 removed\n\t0 "
                       "failed\n"))
      << r.out;
  EXPECT_EQ(count_of(r.err, "vob_vers_drop_label:"), 2) << r.err;
  EXPECT_FALSE(has_label(latest("tree/f63.c"), rel));
  // rmlabel of an element that does not carry the label fails it.
  r = tool({"rmlabel", "REL", "tree/f2.c"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(contains(r.err, "Label \"REL\" not found on element \"")) << r.err;
  // Plain operands go one call each: every operand starts a batch.
  r = tool({"mklabel", "REL", "tree/f1.c", "tree/f2.c", "tree/f3.c"}, trace);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_of(r.err, "vob_vers_add_label: 1 versions in one call"), 3) << r.err;
  EXPECT_EQ(count_of(r.err, "vob_vers_add_label:"), 3) << r.err;
}

// A batch of versions of different numbers: each message names its own
// version, also where the label was there or moves.
TEST_F(CmdMeta, EachLabelMessageNamesItsVersion) {
  lbtype("VD");
  ASSERT_EQ(0, tool({"mklabel", "-version", "/main/1", "VD", "vd/v1.c"}).status);
  auto r = tool({"mklabel", "-recurse", "-replace", "VD", "vd"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* line : {"Created label \"VD\" on \"%/vd/v0.c\" version \"/main/0\".\n",
                           "Label \"VD\" already on \"%/vd/v1.c\" version \"/main/1\".\n",
                           "Created label \"VD\" on \"%/vd/v2.c\" version \"/main/0\".\n"}) {
    std::string want = line;
    want.replace(want.find('%'), 1, a());
    EXPECT_TRUE(contains(r.out, want)) << want << r.out;
  }
  ASSERT_EQ(0, tool({"mklabel", "-replace", "-version", "/main/0", "VD", "vd/v1.c"}).status);
  r = tool({"mklabel", "-recurse", "-replace", "VD", "vd"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Moved label \"VD\" on \"" + a() +
                                  "/vd/v1.c\" from version \"/main/0\" to \"/main/1\".\n"))
      << r.out;
}

TEST_F(CmdMeta, ReplaceAlreadyOnAndReservedLabels) {
  uint32_t rl = lbtype("RL");
  auto r = tool({"mklabel", "-version", "/main/1", "RL", "l1.c"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has_label(version(elems["l1.c"], 1), rl));
  struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      // On a sibling version without -replace: refused, the label stays.
      {{"mklabel", "RL", "l1.c"}, 1, "", "Unable to create label \"RL\" on \""},
      {{"mklabel", "-replace", "RL", "l1.c"},
       0,
       "Moved label \"RL\" on \"" + a() + "/l1.c\" from version \"/main/1\" to \"/main/2\".\n",
       ""},
      {{"mklabel", "RL", "l1.c"},
       0,
       "Label \"RL\" already on \"" + a() + "/l1.c\" version \"/main/2\".\n",
       ""},
      // The reserved types fail every version; other operands still go on
      // and a type that does not exist fails each of its versions.
      {{"mklabel", "LATEST", "l2.c", "r1.c"}, 1, "", "\"LATEST\" is a reserved label type.\n"},
      {{"mklabel", "CHECKEDOUT", "l2.c"}, 1, "", "\"CHECKEDOUT\" is a reserved label type.\n"},
      {{"mklabel", "NOSUCH", "l2.c"}, 1, "", "Unable to create label \"NOSUCH\" on \""},
      // A name over 255 bytes is refused whole, never cut to fit.
      {{"mklabel", std::string(300, 'L'), "l2.c"}, 1, "", "name is longer than 255 bytes"},
      {{"rmlabel", "NOSUCH", "l2.c"}, 1, "", "NOSUCH"},
      {{"mklabel", "RL", "nosuch.c", "l2.c"},
       1,
       "Created label \"RL\" on \"" + a() + "/l2.c\" version \"/main/0\".\n",
       ""},
  };
  for (const auto& c : cases) {
    r = tool(c.args);
    EXPECT_EQ(r.status != 0, c.status != 0) << c.args[1] << ": " << r.err;
    EXPECT_TRUE(contains(r.out, c.out)) << c.args[1] << ": " << r.out;
    EXPECT_TRUE(contains(r.err, c.err)) << c.args[1] << ": " << r.err;
  }
  EXPECT_FALSE(has_label(version(elems["l1.c"], 1), rl));
  EXPECT_TRUE(has_label(version(elems["l1.c"], 2), rl));
  uint32_t latest_type = 0;
  ASSERT_EQ(0, vob_ob_get_wk_obj(w->vob, VOB_WKOBJ_LBTYPE_LATEST, &latest_type));
  EXPECT_FALSE(has_label(latest("l2.c"), latest_type));
  EXPECT_FALSE(has_label(latest("r1.c"), latest_type));
}

// Two links to one directory: followed once, warned once, labelled once.
TEST_F(CmdMeta, FollowVisitsALinkedDirectoryOnce) {
  uint32_t fl = lbtype("FL");
  auto r = tool({"mklabel", "-recurse", "-follow", "FL", "fol"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(count_of(r.out, "Following VOB symbolic link \""), 1) << r.out;
  EXPECT_EQ(count_of(r.err, "Target already visited.\n"), 1) << r.err;
  EXPECT_EQ(count_of(r.out, "Created label \"FL\" on \"" + a() + "/tgt/t.c\""), 1) << r.out;
  EXPECT_TRUE(contains(r.out, "Attempted to apply labels to 3 versions.\n\t3 newly applied\n"))
      << r.out;
  EXPECT_TRUE(has_label(latest("tgt/t.c"), fl));
  // Without -follow the links are passed by.
  lbtype("NF");
  r = tool({"mklabel", "-recurse", "NF", "fol"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Attempted to apply labels to 2 versions.\n")) << r.out;
}

TEST_F(CmdMeta, AttributesOfEachValueType) {
  uint32_t ai = attype("AI", 1), ar = attype("AR", 2), at = attype("AT", 3), as = attype("AS", 4);
  struct {
    const char* type;
    uint32_t dbid;
    const char* value;
    std::string stored;
  } cases[] = {
      {"AI", ai, "42", "42"},
      {"AR", ar, "1.5", "1.5"},
      {"AT", at, "2024-01-02T03:04:05Z", ""},
      {"AS", as, "\"ok\"", "\"ok\""},
  };
  for (const auto& c : cases) {
    auto r = tool({"mkattr", c.type, c.value, "a1.c"});
    ASSERT_EQ(r.status, 0) << c.type << ": " << r.err;
    EXPECT_EQ(r.out, std::string("Created attribute \"") + c.type + "\" on \"" + a() +
                         "/a1.c@@/main/0\".\n");
    vob_attr_value_t v{};
    ASSERT_EQ(0, vob_obj_get_attr(w->vob, latest("a1.c"), c.dbid, &v)) << c.type;
    char text[256];
    ASSERT_EQ(0, vob_val_value_to_str(&v, sizeof text, text));
    if (!c.stored.empty()) {
      EXPECT_EQ(text, c.stored) << c.type;
    }
    vob_attr_value_free(&v);
  }
  // A second value needs -replace.
  auto r = tool({"mkattr", "AI", "7", "a1.c"});
  EXPECT_NE(r.status, 0);
  r = tool({"mkattr", "-replace", "AI", "7", "a1.c"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A value that does not convert ends the command at its first object:
  // nothing is created on either operand.
  r = tool({"mkattr", "AI", "twelve", "a2.c", "a3.c"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "");
  vob_attr_value_t none{};
  EXPECT_NE(0, vob_obj_get_attr(w->vob, latest("a2.c"), ai, &none));
  EXPECT_NE(0, vob_obj_get_attr(w->vob, latest("a3.c"), ai, &none));
  // rmattr: the type unknown fails that operand, the others go on.
  r = tool({"rmattr", "AS", "nosuch.c", "a1.c"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "Removed attribute \"AS\" from \"" + a() + "/a1.c@@/main/0\".\n");
  EXPECT_NE(0, vob_obj_get_attr(w->vob, latest("a1.c"), as, &none));
  r = tool({"rmattr", "AS", "a1.c"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(contains(r.err, "Unable to remove attribute \"AS\" from \"")) << r.err;
}

TEST_F(CmdMeta, AttributeDefaultsRecursionAndValueFiles) {
  uint32_t ad = attype("ADF", 4, "\"dflt\""), nd = attype("NDF", 4), ao = attype("AO", 5);
  (void)nd;
  auto r = tool({"mkattr", "-default", "ADF", "a2.c"});
  ASSERT_EQ(r.status, 0) << r.err;
  vob_attr_value_t v{};
  ASSERT_EQ(0, vob_obj_get_attr(w->vob, latest("a2.c"), ad, &v));
  EXPECT_EQ(std::string(v.s, static_cast<size_t>(v.len)), "dflt");
  vob_attr_value_free(&v);
  r = tool({"mkattr", "-default", "NDF", "a2.c", "a3.c"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(count_of(r.err, "Attribute value required for \""), 1) << r.err;
  EXPECT_TRUE(contains(r.err, "/a2.c@@/main/0\", type \"NDF\".\n")) << r.err;
  // -recurse: the directory version and every version below it.
  r = tool({"mkattr", "-recurse", "ADF", "\"r\"", "ad"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_of(r.out, "Created attribute \"ADF\""), 3) << r.out;
  ASSERT_EQ(0, vob_obj_get_attr(w->vob, latest("ad/y.c"), ad, &v));
  vob_attr_value_free(&v);
  r = tool({"rmattr", "-recurse", "ADF", "ad"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_of(r.out, "Removed attribute \"ADF\""), 3) << r.out;
  // Value files: bounded before anything is read; only opaque types take one.
  fs::path ok = w->work / "value.ok", big = w->work / "value.big";
  for (const auto& [file, size] : {std::make_pair(ok, 12582910), std::make_pair(big, 12582911)}) {
    std::ofstream{file};
    fs::resize_file(file, static_cast<uintmax_t>(size));
  }
  r = tool({"mkattr", "-file", big.string(), "AO", "a3.c"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(contains(r.err, "Maximum attribute value size is 12582912 bytes.\n")) << r.err;
  EXPECT_NE(0, vob_obj_get_attr(w->vob, latest("a3.c"), ao, &v));
  r = tool({"mkattr", "-file", ok.string(), "AS2", "a3.c"});
  EXPECT_NE(r.status, 0);
  r = tool({"mkattr", "-file", (w->work / "missing").string(), "AO", "a3.c"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(contains(r.err, "Pathname not found: \"")) << r.err;
  attype("AS2", 4);
  r = tool({"mkattr", "-file", ok.string(), "AS2", "a3.c"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(contains(r.err, "-File option may only be used with opaque attribute values\n"))
      << r.err;
  r = tool({"mkattr", "-file", ok.string(), "AO", "a3.c"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(0, vob_obj_get_attr(w->vob, latest("a3.c"), ao, &v));
  EXPECT_EQ(v.len, 12582910);
  vob_attr_value_free(&v);
}

TEST_F(CmdMeta, HyperlinksAndTheAdminRule) {
  uint32_t ref = 0;
  ASSERT_EQ(0, vob_hltype_create(w->vob, "Ref", 0, 0, 0, 0, 0, 0, 0, nullptr, &w->ev, &ref));
  auto r = tool({"mkhlink", "Ref", "h1.c", "h2.c"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(contains(r.out, "Created hyperlink \"hlink:")) << r.out;
  std::string id = r.out.substr(r.out.find("hlink:"));
  id = id.substr(0, id.find('"'));
  EXPECT_TRUE(contains(id, "@/vobs/a")) << id;
  int has = 0;
  ASSERT_EQ(0, vob_obj_has_hlink(w->vob, latest("h1.c"), ref, 1, &has));
  EXPECT_EQ(has, 1);
  // A from end only: made, shown and checked as whole, and removed.
  r = tool({"mkhlink", "Ref", "h2.c"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(contains(r.out, "Created hyperlink \"hlink:")) << r.out;
  std::string lone = r.out.substr(r.out.find("hlink:"));
  lone = lone.substr(0, lone.find('"'));
  ASSERT_EQ(0, vob_obj_has_hlink(w->vob, latest("h2.c"), ref, 1, &has));
  EXPECT_EQ(has, 1);
  r = tool({"describe", "h2.c"});
  EXPECT_TRUE(contains(r.out, "\"" + a() + "/h2.c\" ->\n")) << r.out;
  r = tool({"checkvob", "-hlinks", "-hldisp", "-pname", "h2.c"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(contains(r.out, "Unable to determine if the following hyperlink is intact."))
      << r.out;
  vob_ob_end_reads();
  std::string stg = (w->home / "var/a.vbs").string();
  r = tv_testing::run(
      {tv_testing::bin_dir() + "/tvdb", "check", stg + "/db/vob_db.dbd", stg + "/db"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Described by the id mkhlink printed; an id naming another kind of
  // object, or nothing, is refused.
  r = tool({"describe", "-long", id});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(0u, r.out.find("hyperlink \"" + id + "\"\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "\"" + a() + "/h1.c\" -> \"" + a() + "/h2.c\"\n")) << r.out;
  r = tool({"describe", lone});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "\"" + a() + "/h2.c\" ->\n")) << r.out;
  tbs_oid_t elem_oid;
  char elem_text[64];
  ASSERT_EQ(0, vob_obj_get_oid(w->vob, latest("h1.c"), &elem_oid));
  tbs_oid_to_str(&elem_oid, elem_text, sizeof elem_text);
  vob_ob_end_reads();
  for (std::string bad : {std::string("hlink:") + elem_text + "@/vobs/a",
                          std::string("hlink:00000000-0000-4000-8000-000000000001@/vobs/a")}) {
    r = tool({"describe", "-long", bad});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_EQ(r.out, "") << bad;
    EXPECT_TRUE(contains(r.err, bad)) << r.err;
  }
  r = tool({"rmhlink", lone});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(0, vob_obj_has_hlink(w->vob, latest("h2.c"), ref, 1, &has));
  EXPECT_EQ(has, 0);
  // A missing end: its message, nothing made.
  r = tool({"mkhlink", "Ref", "h1.c", "nosuch.c"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "");
  r = tool({"rmhlink", "hlink:nosuch@/vobs/a", id});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "Removed hyperlink \"" + id + "\".\n") << r.err;
  ASSERT_EQ(0, vob_obj_has_hlink(w->vob, latest("h1.c"), ref, 1, &has));
  EXPECT_EQ(has, 0);

  // The AdminVOB rule, in-process so the scripted replication answers.
  auto mk = [](const char* from, const char* to) {
    cmd_mkhlink_args_t args{};
    args.revision = CMD_MKHLINK_ARGS_REVISION;
    args.hltype = const_cast<char*>("AdminVOB");
    args.from = const_cast<char*>(from);
    args.to = const_cast<char*>(to);
    args.comment.mode = CMD_COMMENT_NONE;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int st = cmd_mkhlink(&args);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    return std::make_tuple(st, out, err);
  };
  // Replicated to unreplicated: refused, nothing made.
  scripted::replicated = {w->vob};
  auto [st, out, err] = mk("vob:/vobs/a", "vob:/vobs/b");
  EXPECT_EQ(st, 1001);
  EXPECT_TRUE(contains(err,
                       "An Admin VOB must be replicated to the same sites as its client "
                       "VOBs.\n"))
      << err;
  EXPECT_EQ(out, "");
  // Both replicated: a warning, and the link.
  scripted::replicated = {w->vob, w->vob_b};
  std::tie(st, out, err) = mk("vob:/vobs/a", "vob:/vobs/b");
  EXPECT_EQ(st, 0) << err;
  EXPECT_TRUE(contains(err, "An Admin VOB must be replicated")) << err;
  EXPECT_TRUE(contains(out, "Created hyperlink \"hlink:")) << out;
  // Neither replicated: no check at all.
  scripted::replicated.clear();
  std::tie(st, out, err) = mk("vob:/vobs/b", "vob:/vobs/a");
  EXPECT_EQ(st, 0) << err;
  EXPECT_FALSE(contains(err, "Admin VOB")) << err;
}

TEST_F(CmdMeta, TriggerListsOfDirectoriesAndFiles) {
  uint32_t tr = trtype("TR", 2, 0);
  trtype("TALL", 2, 1);
  trtype("TW", 3, 0);
  auto r = tool({"mktrigger", "TR", "td"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Added trigger \"TR\" to inheritance list of \"" + a() +
                       "/td\".\nAdded trigger \"TR\" to attached list of \"" + a() + "/td\".\n");
  EXPECT_EQ(trigger_list(elems["td"], 1), std::vector<uint32_t>{tr});
  EXPECT_EQ(trigger_list(elems["td"], 0), std::vector<uint32_t>{tr});
  // A file element: the attached list only; -ninherit there is refused.
  r = tool({"mktrigger", "TR", "t1.c"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Added trigger \"TR\" to attached list of \"" + a() + "/t1.c\".\n");
  struct {
    std::vector<std::string> args;
    std::string err;
  } refused[] = {
      {{"mktrigger", "-ninherit", "TR", "t1.c"},
       "The -ninherit and -nattach options may only be used with directory elements\n"},
      {{"mktrigger", "TALL", "t1.c"},
       "Only WKF and element trigger types defined without -all may be used with individual "
       "objects.\n"},
      {{"mktrigger", "-recurse", "TW", "td"},
       "The -recurse, -ninherit and -nattach options may not be used with WKF triggers.\n"},
      {{"mktrigger", "TW", "td"}, "WKF triggers may only be applied to WKF objects.\n"},
  };
  for (const auto& c : refused) {
    r = tool(c.args);
    EXPECT_NE(r.status, 0) << c.args[1];
    EXPECT_TRUE(contains(r.err, c.err)) << c.args[1] << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.args[1];
  }
  // rmtrigger -nattach on a directory: the inheritance list only.
  r = tool({"rmtrigger", "-nattach", "TR", "td"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Removed trigger \"TR\" from inheritance list of \"" + a() + "/td\".\n");
  EXPECT_TRUE(trigger_list(elems["td"], 0).empty());
  EXPECT_EQ(trigger_list(elems["td"], 1), std::vector<uint32_t>{tr});
  // -recurse -nattach: the inheritance lists of the directories below;
  // -ninherit on a directory changes the attached list only.
  r = tool({"mktrigger", "-recurse", "-nattach", "TR", "td"});
  EXPECT_NE(r.status, 0);  // the files below refuse -nattach
  EXPECT_EQ(trigger_list(elems["td/sub"], 0), std::vector<uint32_t>{tr});
  EXPECT_TRUE(trigger_list(elems["td/sub"], 1).empty());
  r = tool({"mktrigger", "-ninherit", "TR", "td/sub"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Added trigger \"TR\" to attached list of \"" + a() + "/td/sub\".\n");
  r = tool({"rmtrigger", "-recurse", "TR", "td"});
  EXPECT_TRUE(trigger_list(elems["td/sub"], 1).empty());
  EXPECT_TRUE(trigger_list(elems["td/sub"], 0).empty());
  EXPECT_TRUE(trigger_list(elems["td"], 1).empty());
  // Removing what is not there is reported and fails.
  r = tool({"rmtrigger", "TR", "td/z.c"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(contains(r.err, "Unable to remove trigger \"TR\" from attached list of")) << r.err;
}

// The integration layer is not in force (no attribute types, no
// providers): the commands pass its answers on.
TEST_F(CmdMeta, TaskAndProviderCommandsWithoutIntegration) {
  tv_testing::TempDir outside{"noview"};
  cmd_settask_args_t st{};
  st.revision = CMD_SETTASK_ARGS_REVISION;
  st.task = const_cast<char*>("T1");
  std::string here = fs::current_path().string();
  fs::current_path(outside.path());
  testing::internal::CaptureStderr();
  EXPECT_EQ(cmd_settask(&st), 200001);
  cmd_chtask_args_t ch{};
  char* pn[] = {const_cast<char*>("x.c")};
  ch.pnames = {pn, 1};
  EXPECT_EQ(cmd_chtask(&ch), 200001);
  cmd_lstask_args_t ls{};
  ls.cview = 1;
  EXPECT_EQ(cmd_lstask(&ls), 1001);
  testing::internal::GetCapturedStderr();
  fs::current_path(here);
  struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      // A repository without the task attribute types offers no tasks.
      {{"settask", "-find", "-provider", "P1", "-brtype", "main@/vobs/a"}, ""},
      {{"rmprovider", "-vob", "/vobs/a", "P3"}, "Change management provider \"P3\" not found.\n"},
      // The provider commands check the repository before anything else.
      {{"mkcmprovider", "-vob", "/vobs/nosuch", "-type", "t", "-version", "1", "-description", "d",
        "-connection", "c", "P4"},
       "Unable to find repository \"/vobs/nosuch\".\n"},
      {{"mkcmprovider", "-replace", "-vob", "/vobs/nosuch", "-type", "t", "-version", "1",
        "-description", "d", "-connection", "c", "P4"},
       "Unable to find repository \"/vobs/nosuch\".\n"},
  };
  for (const auto& c : cases) {
    auto r = tool(c.args);
    EXPECT_NE(r.status, 0) << c.args[0];
    EXPECT_TRUE(contains(r.err, c.err)) << c.args[0] << ": " << r.err;
  }
  // The repository lacks the provider attribute type: nothing is listed.
  auto r = tool({"lsprovider", "-vob", "/vobs/a", "P2"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.out);
  EXPECT_TRUE(contains(r.err, "The TV_CMI_PROVIDERS attribute type does not exist.\n")) << r.err;
}

}  // namespace

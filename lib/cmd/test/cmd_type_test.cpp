// The type commands, mkbranch and trigger firing as tolvtool sessions in
// the copy area of one snapshot view over one repository, made once for
// the whole program: each test works on types and elements of its own.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/cmd_elem_args.h"
#include "cmd/cmd_meta_args.h"
#include "cmi/cmi_session.h"
#include "cmi/cmi_status.h"
#include "testing/snapshot_view.h"
#include "testing/support.h"
#include "testing/vob_writer.h"
#include "view/view.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

// A scripted integration layer in place of the library's (the program
// exports it): off, it answers as the library does, with no session.
namespace scripted {
bool integrate = false;
int inits = 0, preops = 0, postops = 0, commits = 0, last_abort = -1, preop_answer = 0;
cmi_session_t* const kSession = reinterpret_cast<cmi_session_t*>(0x5e55);
}  // namespace scripted

extern "C" {
int cmi_init(int, cmi_session_t** session) {
  *session = scripted::integrate ? scripted::kSession : nullptr;
  if (*session) scripted::inits++;
  return 0;
}
int cmi_preop(cmi_session_t* session, const char*, vob_vob_h_t_struct*, uint32_t, uint32_t,
              const char*) {
  if (session != scripted::kSession) return 0;
  scripted::preops++;
  return scripted::preop_answer;
}
int cmi_postop(cmi_session_t* session, const char*, vob_vob_h_t_struct*, uint32_t, const char*,
               uint32_t, const char*) {
  if (session == scripted::kSession) scripted::postops++;
  return 0;
}
int cmi_commit(cmi_session_t* session, int abort_flag) {
  if (session != scripted::kSession) return CMI_ST_INVALID_CALL;
  scripted::commits++;
  scripted::last_abort = abort_flag;
  return 0;
}
}  // extern "C"

namespace {

namespace fs = std::filesystem;

using tv_testing::contains;
using tv_testing::read_file;
using tv_testing::write_file;

struct World {
  tv_testing::TempHome home;
  tv_testing::PrivateLockManager lockmgr;
  tv_testing::TempDir work{"types"};
  vob_vob_h_t_struct* vob = nullptr;
  vob_vob_h_t_struct* adm = nullptr;  // the administration repository of vob
  vob_event_info_t ev{};
  uint32_t root = 0;
  std::string area;
};

class CmdType : public ::testing::Test {
 protected:
  static std::unique_ptr<World> w;
  static std::map<std::string, uint32_t> elems;

  static uint32_t main_of(uint32_t elem) {
    uint32_t b = 0;
    EXPECT_EQ(0, vob_elem_get_main_branch(w->vob, elem, &b));
    return b;
  }
  static uint32_t type_of(uint32_t obj) {
    uint32_t t = 0;
    EXPECT_EQ(0, vob_obj_get_type(w->vob, obj, &t));
    return t;
  }
  static uint32_t lookup(vob_mtype_t kind, const char* name) {
    uint32_t t = 0;
    return vob_type_lookup(w->vob, kind, name, &t) == 0 ? t : 0;
  }
  static void mkelems(uint32_t dir, const std::vector<std::string>& names, const char* eltype) {
    std::vector<uint32_t> made;
    ASSERT_EQ(0, tv_testing::VobWriter(w->vob).mkelems(dir, names, eltype, &made));
    for (size_t i = 0; i < names.size(); i++) elems[names[i]] = made[i];
  }
  static void newver(uint32_t elem, const std::string& text) {
    ASSERT_EQ(0, tv_testing::VobWriter(w->vob).newver(elem, w->work / ("e" + std::to_string(elem)),
                                                      text));
  }
  // A command run in this program closes the repositories when it ends:
  // the fixture's handles are opened again.
  static void reopen() {
    ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &w->vob));
    ASSERT_EQ(0, vob_resolve_vob("/vobs/adm", 0, &w->adm));
  }
  static bool checked_out(uint32_t elem) {
    uint32_t v = 0;
    return vob_elem_get_ckout(w->vob, elem, "cv", &v) == 0;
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
    std::string adm_storage = (x.home / "var/adm.vbs").string();
    ASSERT_EQ(0, vob_ob_create_fl_schema(adm_storage.c_str(), "/vobs/adm", "", 0, 0, &x.adm));
    uint32_t vob_obj = 0, adm_obj = 0, link = 0;
    ASSERT_EQ(0, vob_ob_get_wk_obj(x.vob, VOB_WKOBJ_VOB, &vob_obj));
    ASSERT_EQ(0, vob_ob_get_wk_obj(x.adm, VOB_WKOBJ_VOB, &adm_obj));
    ASSERT_EQ(0, vob_hlink_create_wk(x.vob, vob_obj, x.adm, adm_obj, VOB_WKOBJ_HLTYPE_ADMIN_VOB,
                                     nullptr, nullptr, &x.ev, &link));
    // The guarded types: triggers restricted to them fire on their
    // elements only, so the tests never see another's triggers.
    uint32_t text = 0, t = 0;
    ASSERT_EQ(0, vob_resolve_type(x.vob, 13, "text_file", 0, 0, &text));
    for (const char* g : {"guard_pre", "guard_post", "guard_hang", "guard_meta"})
      ASSERT_EQ(0, vob_eltype_create(x.vob, g, text, nullptr, &x.ev, &t));
    mkelems(x.root, {"nm.txt", "ch.c", "br.c", "rm.c"}, "text_file");
    mkelems(x.root, {"pre.c"}, "guard_pre");
    mkelems(x.root, {"post.c"}, "guard_post");
    mkelems(x.root, {"hang.c"}, "guard_hang");
    mkelems(x.root, {"md.c", "rv.c", "rb.c", "re.c", "rn.c", "two.c"}, "text_file");
    mkelems(x.root, {"mr.c"}, "guard_meta");
    mkelems(x.root, {"act.c", "act2.c", "act3.c", "lk.c", "lc.c"}, "text_file");
    mkelems(x.root, {"inh", "inh2", "lbd"}, "directory");
    mkelems(elems["lbd"], {"lb1.c", "lb2.c", "lb3.c"}, "text_file");
    for (const char* n : {"md.c", "rv.c", "rv.c", "mr.c"}) newver(elems[n], std::string(n) + "\n");
    for (const char* n : {"nm.txt", "br.c", "rm.c", "pre.c", "post.c", "hang.c"})
      newver(elems[n], std::string(n) + "\n");
    newver(elems["nm.txt"], "two\n");
    x.area = (x.work / "ws").string();
    std::string stg = (x.work / "cv.vws").string();
    ASSERT_EQ(0, tv_testing::make_snapshot_view(
                     stg, "cv", x.area, x.work / "cs",
                     "element * CHECKEDOUT\nelement * /main/LATEST\nload /a\n"))
        << view_last_error();
    vob_ob_end_reads();
  }
  static void TearDownTestSuite() {
    vob_ob_close_all();
    w.reset();
  }

  std::string a() const { return w->area + "/a"; }

  static tv_testing::RunResult tool(const std::vector<std::string>& args,
                                    const std::string& input = "") {
    vob_ob_end_reads();
    std::vector<std::string> argv{tv_testing::bin_dir() + "/tolvtool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return tv_testing::run(argv, input, {}, std::chrono::seconds(120), w->area + "/a");
  }
};

std::unique_ptr<World> CmdType::w;
std::map<std::string, uint32_t> CmdType::elems;

TEST_F(CmdType, EveryCreatorMakesAndRedefines) {
  struct {
    std::vector<std::string> args;
    const char* kind;
    vob_mtype_t mtype;
  } cases[] = {
      {{"mkeltype", "-supertype", "text_file"}, "element", 13},
      {{"mkbrtype"}, "branch", 14},
      {{"mklbtype"}, "label", 20},
      {{"mkattype", "-vtype", "integer"}, "attribute", 15},
      {{"mkhltype"}, "hyperlink", 16},
      {{"mktrtype", "-element", "-all", "-postop", "checkin", "-exec", "true"}, "trigger", 17},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    std::string name = std::string("new_") + c.kind;
    auto args = c.args;
    args.insert(args.end(), {"-nc", name});
    auto r = tool(args);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("Created " + std::string(c.kind) + " type \"" + name + "\".\n", r.out);
    EXPECT_NE(0u, lookup(c.mtype, name.c_str()));
    // Making it again fails; -replace redefines it (no comment asked).
    r = tool(args);
    EXPECT_EQ(2, r.status);
    args.insert(args.begin() + 1, "-replace");
    r = tool(args);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("Replaced definition of " + std::string(c.kind) + " type \"" + name + "\".\n", r.out);
  }
  // The trigger type carries what the command line said.
  vob_trtype_info_t info{};
  ASSERT_EQ(0, vob_trtype_get_info(w->vob, lookup(17, "new_trigger"), 1, &info));
  EXPECT_EQ(1, info.all);
  EXPECT_EQ(2, info.kind);
  EXPECT_EQ(2, info.firing);
  EXPECT_EQ(1u << 12, info.ops[0]);  // checkin, code 13
  ASSERT_EQ(1, info.action_count);
  EXPECT_STREQ("true", info.actions[0].text);
  vob_trtype_free_info(&info);
  // A name longer than 255 bytes is refused whole, never cut.
  std::string huge(300, 'n');
  auto r = tool({"mkbrtype", "-nc", huge});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err, "Invalid type name")) << r.err;
  EXPECT_EQ(0u, lookup(14, huge.substr(0, 255).c_str()));
}

TEST_F(CmdType, ElementTypeChecksAndMergeKinds) {
  auto r = tool({"mkeltype", "-nc", "nosuper"});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err, "Supertype must be specified.\n")) << r.err;
  EXPECT_EQ(0u, lookup(13, "nosuper"));
  // A supertype found nowhere is never made up.
  r = tool({"mkeltype", "-nc", "-supertype", "nosuchsuper", "badsuper"});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(0u, lookup(13, "nosuchsuper"));
  EXPECT_EQ(0u, lookup(13, "badsuper"));
  r = tool({"mkeltype", "-nc", "-supertype", "directory", "-mergetype", "copy", "dircopy"});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err,
                       "Creation of an eltype with a copy merge type and a supertype of "
                       "directory is not allowed.\n"))
      << r.err;
  EXPECT_EQ(0u, lookup(13, "dircopy"));
  // A type that never merges: chtype gives it to an element (same manager,
  // no question) and merge refuses before writing.
  r = tool({"mkeltype", "-nc", "-supertype", "text_file", "-mergetype", "never", "nomerge"});
  ASSERT_EQ(0, r.status) << r.err;
  r = tool({"chtype", "-nc", "nomerge", "nm.txt"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, "Changed type of element \"")) << r.out;
  EXPECT_EQ(lookup(13, "nomerge"), type_of(elems["nm.txt"]));
  r = tool({"checkout", "-nc", "nm.txt"});
  ASSERT_EQ(0, r.status) << r.err;
  write_file(a() + "/nm.txt", "edited\n");
  r = tool({"merge", "-to", "nm.txt", "nm.txt@@/main/1"});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err, "Element type of \"nm.txt\" prohibits merging.\n")) << r.err;
  EXPECT_EQ("edited\n", read_file(a() + "/nm.txt"));
}

TEST_F(CmdType, TriggerTypeDefinitionsAreChecked) {
  struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"-element", "-postop", "nosuchop"}, "Unknown operation: \"nosuchop\".\n"},
      {{"-type", "-postop", "checkout", "-brtype", "main"},
       "Operation \"checkout\" not allowed with -type.\n"},
      {{"-element", "-postop", "mktype"}, "Operation \"mktype\" not allowed with -element.\n"},
      {{"-type", "-postop", "mkattr"}, "An inclusion list must be specified with -type.\n"},
      {{"-element", "-preop", "checkout", "-mklabel", "REL"},
       "Only execute actions may be used with pre-op triggers: \"REL\".\n"},
      {{"-element", "-preop", "checkout", "-exec", ""},
       "An action must be specified for all execute options.\n"},
      {{"-element", "-postop", "checkin", "-eltype", "nosuchtype", "-exec", "true"},
       "Not a vob object: \"nosuchtype\".\n"},
      // Lock and a method operation never share a type, in either order.
      {{"-wkfobject", "-postop", "lock,deliver_start", "-exec", "true"},
       "WKF operations cannot be combined with base Tolvane operations.\n"},
      {{"-wkfobject", "-postop", "deliver_start,lock", "-exec", "true"},
       "WKF operations cannot be combined with base Tolvane operations.\n"},
      {{"-wkfobject", "-postop", "checkin", "-exec", "true"},
       "Operation \"checkin\" not allowed with -wkfobject.\n"},
      // A method-object trigger type lives in a project repository only.
      {{"-wkfobject", "-postop", "deliver_start", "-exec", "true"},
       "\" would not be in a WKF pvob.\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    std::string name = "badtr" + std::to_string(n++);
    std::vector<std::string> args{"mktrtype", "-nc"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(name);
    auto r = tool(args);
    EXPECT_EQ(2, r.status);
    EXPECT_TRUE(contains(r.err, c.error)) << r.err;
    EXPECT_EQ(0u, lookup(17, name.c_str()));
  }
  EXPECT_EQ(0u, lookup(13, "nosuchtype"));
  // A type trigger with its inclusion list is fine.
  auto r = tool({"mktrtype", "-nc", "-type", "-postop", "mkattr", "-attype", "-all", "tyok"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(0u, lookup(17, "tyok"));
}

// The operation set holds each code once; reqmaster warns once for each
// restriction it ignores and the type is still made.
TEST_F(CmdType, OperationSetAndReqmasterRestrictions) {
  auto r = tool({"mktrtype", "-nc", "-element", "-all", "-postop", "checkin,checkout,checkin",
                 "-exec", "true", "twice"});
  ASSERT_EQ(0, r.status) << r.err;
  vob_trtype_info_t info{};
  ASSERT_EQ(0, vob_trtype_get_info(w->vob, lookup(17, "twice"), 1, &info));
  EXPECT_EQ((1u << 12) | (1u << 9), info.ops[0]);  // checkin 13, checkout 10
  for (int i = 1; i < 5; i++) EXPECT_EQ(0u, info.ops[i]) << i;
  vob_trtype_free_info(&info);

  ASSERT_EQ(0, tool({"mklbtype", "-nc", "RQ1", "RQ2"}).status);
  r = tool({"mktrtype", "-nc", "-type", "-postop", "reqmaster", "-lbtype", "RQ1,RQ2", "-brtype",
            "main", "-exec", "true", "rqm"});
  ASSERT_EQ(0, r.status) << r.err;
  size_t warnings = 0;
  for (size_t at = 0; (at = r.err.find("restrictions are ignored for reqmaster triggers.\n", at)) !=
                      std::string::npos;
       at++)
    warnings++;
  EXPECT_EQ(2u, warnings) << r.err;
  ASSERT_EQ(0, vob_trtype_get_info(w->vob, lookup(17, "rqm"), 1, &info));
  EXPECT_EQ(1u << 14, info.ops[3]);  // reqmaster, code 111
  EXPECT_EQ(3, info.restriction_count);
  vob_trtype_free_info(&info);
  // "-all" as a type restriction names no object.
  r = tool({"mktrtype", "-nc", "-type", "-postop", "mkattr", "-attype", "-all", "tyall"});
  ASSERT_EQ(0, r.status) << r.err;
  ASSERT_EQ(0, vob_trtype_get_info(w->vob, lookup(17, "tyall"), 1, &info));
  ASSERT_EQ(1, info.restriction_count);
  EXPECT_EQ(15, info.restrictions[0].mtype);
  EXPECT_EQ(0u, info.restrictions[0].dbid);
  vob_trtype_free_info(&info);
}

TEST_F(CmdType, PreAndPostOperationTriggersFire) {
  // A pre-operation action exiting 1 blocks the checkout.
  auto r = tool({"mktrtype", "-nc", "-element", "-all", "-preop", "checkout", "-eltype",
                 "guard_pre", "-exec", "exit 1", "block"});
  ASSERT_EQ(0, r.status) << r.err;
  r = tool({"checkout", "-nc", "pre.c"});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err, "Unable to check out \"pre.c\".\n")) << r.err;
  EXPECT_FALSE(checked_out(elems["pre.c"]));
  // Other types' elements are not watched.
  r = tool({"checkout", "-nc", "br.c"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(0, tool({"uncheckout", "-rm", "br.c"}).status);
  // Gone with rmtype, the checkout goes through: a refusing trigger that
  // exempts this user does not fire.
  struct passwd* pw = getpwuid(geteuid());
  ASSERT_NE(nullptr, pw);
  r = tool({"mktrtype", "-nc", "-element", "-all", "-preop", "checkout", "-eltype", "guard_pre",
            "-nusers", pw->pw_name, "-exec", "exit 1", "exempt"});
  ASSERT_EQ(0, r.status) << r.err;
  r = tool({"rmtype", "-nc", "trtype:block"});
  ASSERT_EQ(0, r.status) << r.err << r.out;
  EXPECT_EQ("Removed trigger type \"block\".\n", r.out);
  r = tool({"checkout", "-nc", "pre.c"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(checked_out(elems["pre.c"]));

  // A trigger type without -all fires only where it is attached.
  r = tool({"mktrtype", "-nc", "-element", "-preop", "checkout", "-exec", "exit 1", "attached"});
  ASSERT_EQ(0, r.status) << r.err;
  uint32_t att = lookup(17, "attached");
  ASSERT_EQ(0, vob_obj_add_trigger(w->vob, elems["rm.c"], att, &w->ev));
  vob_ob_end_reads();
  r = tool({"checkout", "-nc", "rm.c"});
  EXPECT_EQ(2, r.status);
  EXPECT_FALSE(checked_out(elems["rm.c"]));
  r = tool({"checkout", "-nc", "br.c"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(0, tool({"uncheckout", "-rm", "br.c"}).status);
  ASSERT_EQ(0, vob_obj_drop_trigger(w->vob, elems["rm.c"], att, &w->ev));
  vob_ob_end_reads();

  // A post-operation action runs after the commit: it sees the new
  // version, and reads the repository itself.
  const std::string seen = (w->work / "seen").string();
  const std::string tool_path = tv_testing::bin_dir() + "/tolvtool";
  r = tool({"mktrtype", "-nc", "-element", "-all", "-postop", "checkin", "-eltype", "guard_post",
            "-exec",
            "{ echo \"$TOLVANE_OP_KIND $TOLVANE_ID_STR\"; echo \"$TOLVANE_CMDLINE\"; " + tool_path +
                " lsvtree -short post.c; } >> " + seen,
            "watch"});
  ASSERT_EQ(0, r.status) << r.err;
  ASSERT_EQ(0, tool({"checkout", "-nc", "post.c"}).status);
  write_file(a() + "/post.c", "changed\n");
  r = tool({"checkin", "-nc", "post.c"});
  ASSERT_EQ(0, r.status) << r.err;
  std::string got = read_file(seen);
  // Once, after the commit: not before it as well.
  EXPECT_EQ(0u, got.find("checkin /main/2\n")) << got;
  EXPECT_TRUE(contains(got, "checkin -nc post.c\n")) << got;
  EXPECT_TRUE(contains(got, "post.c@@/main/2")) << got;
}

TEST_F(CmdType, PreOperationMkelemWatchesTheNewElementsType) {
  auto r = tool({"mktrtype", "-nc", "-element", "-all", "-preop", "mkelem", "-eltype", "guard_pre",
                 "-exec", "exit 3", "nomk"});
  ASSERT_EQ(0, r.status) << r.err;
  ASSERT_EQ(0, tool({"checkout", "-nc", "."}).status);
  write_file(a() + "/new.c", "private data\n");
  r = tool({"mkelem", "-nc", "-eltype", "guard_pre", "new.c"});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err, "Trigger \"nomk\" refused the mkelem operation")) << r.err;
  // No element; the data kept under its moved-aside name, as for any
  // failed creation.
  uint32_t dirv = 0, found = 0;
  ASSERT_EQ(0, vob_elem_get_ckout(w->vob, w->root, "cv", &dirv));
  EXPECT_EQ(1002, vob_nsdir_lookup_obj(w->vob, dirv, "new.c", &found));
  vob_ob_end_reads();
  EXPECT_EQ("private data\n", read_file(a() + "/new.c.mkelem"));
  fs::rename(a() + "/new.c.mkelem", a() + "/new.c");
  // Another type's element is made.
  r = tool({"mkelem", "-nc", "-eltype", "text_file", "-ci", "new.c"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(0, tool({"checkin", "-nc", "."}).status);
}

// Each metadata and removal command fires the triggers of its element: a
// pre-operation trigger that refuses leaves everything as it was, and the
// post-operation one runs after the change, told the operation's types.
TEST_F(CmdType, MetadataAndRemovalCommandsFireTriggers) {
  const std::string log = (w->work / "meta.log").string();
  const std::string refuse = (w->work / "meta.refuse").string();
  auto action = [&](const std::string& when) {
    return "printf '" + when +
           " %s|%s|%s|%s|%s|%s\\n' \"$TOLVANE_OP_KIND\" \"$TOLVANE_PN\" \"$TOLVANE_LBTYPE\" "
           "\"$TOLVANE_ATTYPE\" \"$TOLVANE_VAL\" \"$TOLVANE_HLTYPE\" >> " +
           log;
  };
  const std::string ops =
      "mklabel,rmlabel,mkattr,rmattr,mkhlink,rmhlink,rmelem,rmbranch,rmver,rmname";
  auto r = tool({"mktrtype", "-nc", "-element", "-preop", ops, "-exec",
                 action("pre") + "; test ! -e " + refuse, "mpre"});
  ASSERT_EQ(0, r.status) << r.err;
  r = tool({"mktrtype", "-nc", "-element", "-postop", ops, "-exec", action("post"), "mpost"});
  ASSERT_EQ(0, r.status) << r.err;
  for (const char* e : {"md.c", "rv.c", "rb.c", "re.c", "rn.c"})
    for (const char* t : {"mpre", "mpost"}) {
      r = tool({"mktrigger", "-nc", t, e});
      ASSERT_EQ(0, r.status) << r.err;
    }
  ASSERT_EQ(0, tool({"mklbtype", "-nc", "MREL"}).status);
  ASSERT_EQ(0, tool({"mkattype", "-nc", "-vtype", "string", "MST"}).status);
  ASSERT_EQ(0, tool({"mkhltype", "-nc", "MREF"}).status);
  ASSERT_EQ(0, tool({"mkbrtype", "-nc", "mdev"}).status);
  ASSERT_EQ(0, tool({"mkbranch", "-nc", "-nco", "mdev", "rb.c"}).status);
  ASSERT_EQ(0, tool({"checkout", "-nc", "."}).status);
  const std::string md = a() + "/md.c";
  uint32_t mdv = 0;
  ASSERT_EQ(0, vob_branch_get_latest_ver(w->vob, main_of(elems["md.c"]), &mdv));
  auto labelled = [&] {
    int has = 0;
    EXPECT_EQ(0, vob_ver_has_label(w->vob, mdv, lookup(20, "MREL"), &has));
    return has != 0;
  };
  auto attributed = [&] {
    vob_attr_value_t v{};
    bool has = vob_obj_get_attr(w->vob, mdv, lookup(15, "MST"), &v) == 0;
    vob_attr_value_free(&v);
    return has;
  };
  auto linked = [&] {
    int has = 0;
    EXPECT_EQ(0, vob_obj_has_hlink(w->vob, mdv, lookup(16, "MREF"), 1, &has));
    return has != 0;
  };
  auto exists = [&](uint32_t obj) {
    vob_mtype_t m = 0;
    return vob_obj_get_mtype(w->vob, obj, &m) == 0;
  };
  uint32_t rv1 = 0, rbb = 0;
  ASSERT_EQ(0, vob_branch_get_ver(w->vob, main_of(elems["rv.c"]), 1, &rv1));
  ASSERT_EQ(0, vob_elem_get_branch(w->vob, elems["rb.c"], "mdev", &rbb));
  uint32_t dirv = 0, named = 0;
  ASSERT_EQ(0, vob_elem_get_ckout(w->vob, w->root, "cv", &dirv));

  // Made: refused first, nothing made and nothing after; then made.
  struct {
    std::vector<std::string> args;
    std::function<bool()> done;
    std::string pre;  // what the trigger is told
  } makes[] = {
      {{"mklabel", "-nc", "MREL", "md.c"}, labelled, "mklabel|" + md + "|MREL|||"},
      {{"mkattr", "-nc", "MST", "\"ok\"", "md.c"}, attributed, "mkattr|" + md + "||MST|"},
      {{"mkhlink", "-nc", "MREF", "md.c"}, linked, "mkhlink|" + md + "||||MREF"},
  };
  write_file(refuse, "");
  for (const auto& c : makes) {
    r = tool(c.args);
    EXPECT_EQ(2, r.status) << c.args[0];
    EXPECT_TRUE(contains(r.err, "Trigger \"mpre\" refused the " + c.args[0] + " operation"))
        << r.err;
    EXPECT_EQ("", r.out) << c.args[0];
    EXPECT_FALSE(c.done()) << c.args[0];
  }
  std::string got = read_file(log);
  EXPECT_FALSE(contains(got, "post ")) << got;
  for (const auto& c : makes) EXPECT_TRUE(contains(got, "pre " + c.pre)) << got;
  fs::remove(refuse);
  fs::remove(log);
  std::string hlink;
  for (const auto& c : makes) {
    r = tool(c.args);
    EXPECT_EQ(0, r.status) << c.args[0] << r.err;
    EXPECT_TRUE(c.done()) << c.args[0];
    if (c.args[0] == "mkhlink" && contains(r.out, "\"hlink:"))
      hlink = r.out.substr(r.out.find("hlink:"), r.out.rfind('"') - r.out.find("hlink:"));
  }
  got = read_file(log);
  for (const auto& c : makes) {
    EXPECT_TRUE(contains(got, "pre " + c.pre)) << got;
    EXPECT_TRUE(contains(got, "post " + c.pre)) << got;
  }
  EXPECT_TRUE(contains(got, "ok")) << got;  // the attribute's value
  // The hyperlink has its from end only: listed on md.c, removed by id.
  r = tool({"describe", "md.c"});
  EXPECT_TRUE(contains(r.out, "MREF")) << r.out;
  ASSERT_FALSE(hlink.empty());

  // Removed: refused first, everything stays; then gone, and the
  // post-operation triggers fire even where the element is gone.
  struct {
    std::vector<std::string> args;
    std::function<bool()> gone;
    std::string op;
  } removals[] = {
      {{"rmlabel", "-nc", "MREL", "md.c"}, [&] { return !labelled(); }, "rmlabel"},
      {{"rmattr", "-nc", "MST", "md.c"}, [&] { return !attributed(); }, "rmattr"},
      {{"rmhlink", "-nc", hlink}, [&] { return !linked(); }, "rmhlink"},
      {{"rmver", "-nc", "-force", "-version", "/main/1", "rv.c"},
       [&] { return !exists(rv1); },
       "rmver"},
      {{"rmbranch", "-nc", "-force", "rb.c@@/main/mdev"}, [&] { return !exists(rbb); }, "rmbranch"},
      {{"rmelem", "-nc", "-force", "re.c"}, [&] { return !exists(elems["re.c"]); }, "rmelem"},
      {{"rmname", "-nc", "rn.c"},
       [&] { return vob_nsdir_lookup_obj(w->vob, dirv, "rn.c", &named) == 1002; },
       "rmname"},
  };
  write_file(refuse, "");
  for (const auto& c : removals) {
    r = tool(c.args);
    EXPECT_EQ(2, r.status) << c.op << r.out;
    EXPECT_TRUE(contains(r.err, "Trigger \"mpre\" refused the " + c.op + " operation")) << r.err;
    EXPECT_FALSE(c.gone()) << c.op;
    vob_ob_end_reads();
  }
  EXPECT_FALSE(contains(read_file(log), "post rm")) << read_file(log);
  fs::remove(refuse);
  fs::remove(log);
  for (const auto& c : removals) {
    r = tool(c.args);
    EXPECT_EQ(0, r.status) << c.op << r.err;
    EXPECT_TRUE(c.gone()) << c.op;
    vob_ob_end_reads();
    got = read_file(log);
    EXPECT_TRUE(contains(got, "pre " + c.op + "|")) << got;
    EXPECT_TRUE(contains(got, "post " + c.op + "|")) << got;
  }
  EXPECT_TRUE(contains(got, "post rmelem|" + a() + "/re.c|")) << got;
  EXPECT_EQ(0, tool({"checkin", "-nc", "."}).status);
}

// In a batch of versions, the one a pre-operation trigger refuses stays
// unlabelled and counts as failed; the others are labelled.
TEST_F(CmdType, ARefusedVersionLeavesTheRestOfTheBatch) {
  auto r = tool({"mktrtype", "-nc", "-element", "-preop", "mklabel", "-exec", "exit 1", "lbno"});
  ASSERT_EQ(0, r.status) << r.err;
  ASSERT_EQ(0, tool({"mktrigger", "-nc", "lbno", "lbd/lb2.c"}).status);
  ASSERT_EQ(0, tool({"mklbtype", "-nc", "LBX"}).status);
  r = tool({"mklabel", "-nc", "-recurse", "LBX", "lbd"});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.out,
                       "Attempted to apply labels to 4 versions.\n\t3 newly applied\n\t0 moved\n"
                       "\t0 already in place\n\t1 failed\n"))
      << r.out;
  EXPECT_TRUE(contains(r.err, "Unable to create label \"LBX\" on \"" + a() + "/lbd/lb2.c\""))
      << r.err;
  uint32_t lb = lookup(20, "LBX");
  for (const char* n : {"lbd", "lb1.c", "lb2.c", "lb3.c"}) {
    uint32_t v = 0;
    ASSERT_EQ(0, vob_branch_get_latest_ver(w->vob, main_of(elems[n]), &v));
    int has = 0;
    EXPECT_EQ(0, vob_ver_has_label(w->vob, v, lb, &has));
    EXPECT_EQ(std::string(n) != "lb2.c", has != 0) << n;
  }
  vob_ob_end_reads();
}

// Restrictions by label type narrow a trigger defined for all elements:
// only the named label type is refused.
TEST_F(CmdType, LabelTypeRestrictionsNarrowTheTrigger) {
  ASSERT_EQ(0, tool({"mklbtype", "-nc", "NOPE"}).status);
  auto r = tool({"mktrtype", "-nc", "-element", "-all", "-preop", "mklabel", "-eltype",
                 "guard_meta", "-lbtype", "NOPE", "-exec", "exit 1", "nolabel"});
  ASSERT_EQ(0, r.status) << r.err;
  ASSERT_EQ(0, tool({"mklbtype", "-nc", "FINE"}).status);
  r = tool({"mklabel", "-nc", "NOPE", "mr.c"});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err, "Unable to create label \"NOPE\" on")) << r.err;
  r = tool({"mklabel", "-nc", "FINE", "mr.c"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, "Created label \"FINE\" on")) << r.out;
  // Another element type's elements are not watched.
  r = tool({"mklabel", "-nc", "NOPE", "two.c"});
  EXPECT_EQ(0, r.status) << r.err;
}

// An attribute on a type object fires the type triggers whose inclusion
// list names that type, and no others.
TEST_F(CmdType, TypeTriggersWatchAttributesOnTheirTypes) {
  ASSERT_EQ(0, tool({"mklbtype", "-nc", "TGUARD", "TFREE"}).status);
  ASSERT_EQ(0, tool({"mkattype", "-nc", "-vtype", "string", "TNOTE"}).status);
  auto r = tool({"mktrtype", "-nc", "-type", "-preop", "mkattr", "-lbtype", "TGUARD", "-exec",
                 "exit 1", "tyguard"});
  ASSERT_EQ(0, r.status) << r.err;
  r = tool({"mkattr", "-nc", "TNOTE", "\"x\"", "lbtype:TGUARD"});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err, "Trigger \"tyguard\" refused the mkattr operation"))
      << r.out << r.err;
  vob_attr_value_t v{};
  EXPECT_NE(0, vob_obj_get_attr(w->vob, lookup(20, "TGUARD"), lookup(15, "TNOTE"), &v));
  vob_ob_end_reads();
  r = tool({"mkattr", "-nc", "TNOTE", "\"x\"", "lbtype:TFREE@/vobs/a"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ(0, vob_obj_get_attr(w->vob, lookup(20, "TFREE"), lookup(15, "TNOTE"), &v));
  vob_attr_value_free(&v);
  vob_ob_end_reads();
}

// The operations on a type fire the type triggers that name it: a refusing
// pre-operation trigger leaves the type as it was (locked, named, there),
// a post-operation one runs after the change, and MODIFY_TYPE stands for
// each of them.
TEST_F(CmdType, TypeOperationsFireTheirTypeTriggers) {
  ASSERT_EQ(0, tool({"mklbtype", "-nc", "TOPS", "TOPS2"}).status);
  const std::string flag = (w->work / "tyops.refuse").string();
  const std::string seen = (w->work / "tyops.seen").string();
  const std::string seen2 = (w->work / "tyops2.seen").string();
  const std::string ops = "lock,unlock,protect,chevent,rntype,rmtype";
  const struct passwd* pw = getpwuid(geteuid());
  ASSERT_NE(nullptr, pw);
  const std::string me = pw->pw_name;
  auto r = tool({"mktrtype", "-nc", "-type", "-preop", ops, "-lbtype", "TOPS", "-exec",
                 "test ! -e '" + flag + "'", "tyops_pre"});
  ASSERT_EQ(0, r.status) << r.err;
  r = tool({"mktrtype", "-nc", "-type", "-postop", ops, "-lbtype", "TOPS", "-exec",
            "echo \"$TOLVANE_OP_KIND\" >> '" + seen + "'", "tyops_post"});
  ASSERT_EQ(0, r.status) << r.err;
  r = tool({"mktrtype", "-nc", "-type", "-postop", "MODIFY_TYPE", "-lbtype", "TOPS2", "-exec",
            "echo \"$TOLVANE_OP_KIND\" >> '" + seen2 + "'", "tyops_any"});
  ASSERT_EQ(0, r.status) << r.err;
  const uint32_t tops = lookup(20, "TOPS");
  ASSERT_NE(0u, tops);
  auto locked = [&] {
    vob_lock_info_t li{};
    bool is = vob_obj_get_lock(w->vob, tops, 0, 0, &li) == 0 && li.locked;
    vob_ob_free_lock_info(w->vob, &li);
    vob_ob_end_reads();
    return is;
  };

  write_file(flag, "");
  const struct {
    std::vector<std::string> args;
    const char* op;
  } refused[] = {
      {{"lock", "-nc", "lbtype:TOPS"}, "lock"},
      {{"protect", "-nc", "-chown", me, "lbtype:TOPS"}, "protect"},
      {{"chevent", "-c", "changed", "lbtype:TOPS"}, "chevent"},
      {{"rename", "-nc", "lbtype:TOPS", "TOPSR"}, "rntype"},
      {{"rmtype", "-nc", "lbtype:TOPS"}, "rmtype"},
  };
  for (const auto& c : refused) {
    r = tool(c.args);
    EXPECT_NE(0, r.status) << c.op;
    EXPECT_TRUE(contains(r.err, std::string("Trigger \"tyops_pre\" refused the ") + c.op))
        << c.op << ": " << r.err;
  }
  EXPECT_FALSE(locked());
  EXPECT_EQ(tops, lookup(20, "TOPS"));
  EXPECT_FALSE(fs::exists(seen));

  fs::remove(flag);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"lock", "-nc", "lbtype:TOPS"},
        std::vector<std::string>{"unlock", "-nc", "lbtype:TOPS"},
        std::vector<std::string>{"protect", "-nc", "-chown", me, "lbtype:TOPS"},
        std::vector<std::string>{"chevent", "-c", "changed", "lbtype:TOPS"},
        std::vector<std::string>{"rename", "-nc", "lbtype:TOPS", "TOPSR"},
        std::vector<std::string>{"rmtype", "-nc", "lbtype:TOPSR"}}) {
    r = tool(args);
    EXPECT_EQ(0, r.status) << args[0] << ": " << r.err;
  }
  EXPECT_EQ(0u, lookup(20, "TOPSR"));
  EXPECT_EQ("lock\nunlock\nprotect\nchevent\nrntype\nrmtype\n", read_file(seen));

  // MODIFY_TYPE: every change of the type, none of another type.
  ASSERT_EQ(0, tool({"lock", "-nc", "lbtype:TOPS2"}).status);
  ASSERT_EQ(0, tool({"unlock", "-nc", "lbtype:TOPS2"}).status);
  ASSERT_EQ(0, tool({"mkattype", "-nc", "-vtype", "string", "TOPSNOTE"}).status);
  ASSERT_EQ(0, tool({"mkattr", "-nc", "TOPSNOTE", "\"n\"", "lbtype:TOPS2"}).status);
  EXPECT_EQ("lock\nunlock\nmkattr\n", read_file(seen2));
  for (const char* t : {"trtype:tyops_pre", "trtype:tyops_post", "trtype:tyops_any"})
    EXPECT_EQ(0, tool({"rmtype", "-nc", t}).status) << t;
}

// lock and unlock fire an element's triggers too: a refusal leaves the
// element unlocked.
TEST_F(CmdType, LockOfAnElementFiresItsTriggers) {
  auto r = tool({"mktrtype", "-nc", "-element", "-preop", "lock", "-exec", "exit 1", "elock"});
  ASSERT_EQ(0, r.status) << r.err;
  ASSERT_EQ(0, tool({"mktrigger", "-nc", "elock", "lk.c"}).status);
  r = tool({"lock", "-nc", "lk.c"});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err, "Trigger \"elock\" refused the lock operation")) << r.err;
  vob_lock_info_t li{};
  EXPECT_NE(0, vob_obj_get_lock(w->vob, elems["lk.c"], 0, 0, &li));
  vob_ob_end_reads();
  ASSERT_EQ(0, tool({"rmtrigger", "-nc", "elock", "lk.c"}).status);
  EXPECT_EQ(0, tool({"lock", "-nc", "lk.c"}).status);
  EXPECT_EQ(0, tool({"unlock", "-nc", "lk.c"}).status);
}

// Making a type fires the mktype triggers of every type of its kind: a
// refused name is not made, the others are, each told after it is made.
TEST_F(CmdType, MakingATypeFiresMktypeTriggers) {
  const std::string seen = (w->work / "tymk.seen").string();
  auto r = tool({"mktrtype", "-nc", "-type", "-preop", "mktype", "-hltype", "-all", "-exec",
                 "case \"$TOLVANE_PN\" in HNO*) exit 1;; esac", "tymk_pre"});
  ASSERT_EQ(0, r.status) << r.err;
  r = tool({"mktrtype", "-nc", "-type", "-postop", "mktype", "-hltype", "-all", "-exec",
            "echo \"$TOLVANE_OP_KIND $TOLVANE_PN\" >> '" + seen + "'", "tymk_post"});
  ASSERT_EQ(0, r.status) << r.err;
  r = tool({"mkhltype", "-nc", "HNOPE", "HYES"});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err, "Unable to create hyperlink type \"HNOPE\"")) << r.err;
  EXPECT_TRUE(contains(r.out, "Created hyperlink type \"HYES\"")) << r.out;
  EXPECT_EQ(0u, lookup(16, "HNOPE"));
  EXPECT_NE(0u, lookup(16, "HYES"));
  // A copy makes a type too; a label type is no hyperlink type.
  r = tool({"cptype", "-nc", "hltype:HYES", "hltype:HNOCOPY"});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err, "Trigger \"tymk_pre\" refused the mktype")) << r.err;
  EXPECT_EQ(0u, lookup(16, "HNOCOPY"));
  ASSERT_EQ(0, tool({"cptype", "-nc", "hltype:HYES", "hltype:HCOPY"}).status);
  ASSERT_EQ(0, tool({"mklbtype", "-nc", "HNOLABEL"}).status);
  EXPECT_EQ("mktype HYES\nmktype HCOPY\n", read_file(seen));
  for (const char* t : {"trtype:tymk_pre", "trtype:tymk_post"})
    EXPECT_EQ(0, tool({"rmtype", "-nc", t}).status) << t;
}

// A directory's inheritance list goes to the elements made below it (a
// new directory passes it on); it never fires on the directory itself.
TEST_F(CmdType, NewElementsInheritTheirDirectorysTriggers) {
  const std::string seen = (w->work / "inh.seen").string();
  auto r = tool({"mktrtype", "-nc", "-element", "-postop", "checkout,mkelem", "-exec",
                 "echo \"$TOLVANE_OP_KIND $TOLVANE_PN\" >> " + seen, "inhpost"});
  ASSERT_EQ(0, r.status) << r.err;
  r = tool({"mktrtype", "-nc", "-element", "-preop", "mkelem", "-exec", "exit 1", "inhpre"});
  ASSERT_EQ(0, r.status) << r.err;
  r = tool({"mktrigger", "-nc", "-nattach", "inhpost", "inh"});
  ASSERT_EQ(0, r.status) << r.err;
  ASSERT_EQ(0, tool({"checkout", "-nc", "inh"}).status);
  EXPECT_FALSE(fs::exists(seen)) << read_file(seen);
  write_file(a() + "/inh/kid.c", "kid\n");
  r = tool({"mkelem", "-nc", "-eltype", "text_file", "-ci", "inh/kid.c"});
  ASSERT_EQ(0, r.status) << r.err;
  r = tool({"mkdir", "-nc", "inh/sub"});
  ASSERT_EQ(0, r.status) << r.err;
  ASSERT_EQ(0, tool({"checkin", "-nc", "inh/sub", "inh"}).status);
  uint32_t dirv = 0, kid = 0, sub = 0;
  ASSERT_EQ(0, vob_branch_get_latest_ver(w->vob, main_of(elems["inh"]), &dirv));
  ASSERT_EQ(0, vob_nsdir_lookup_obj(w->vob, dirv, "kid.c", &kid));
  ASSERT_EQ(0, vob_nsdir_lookup_obj(w->vob, dirv, "sub", &sub));
  auto list = [&](uint32_t obj, int attached) {
    std::vector<uint32_t> out;
    vob_cursor_h_t_struct* c = nullptr;
    uint32_t b[16];
    int n = 0;
    do {
      EXPECT_EQ(0, vob_obj_next_trigger_list(w->vob, obj, attached, &c, 16, b, &n));
      out.insert(out.end(), b, b + n);
    } while (n > 0);
    return out;
  };
  const std::vector<uint32_t> inh{lookup(17, "inhpost")};
  EXPECT_EQ(inh, list(kid, 1));
  EXPECT_TRUE(list(kid, 0).empty());
  EXPECT_EQ(inh, list(sub, 1));
  EXPECT_EQ(inh, list(sub, 0));
  EXPECT_TRUE(list(elems["inh"], 1).empty());
  vob_ob_end_reads();
  // The new elements' own operations fire it; their making did too.
  std::string got = read_file(seen);
  EXPECT_TRUE(contains(got, "mkelem " + a() + "/inh/kid.c\n") || contains(got, "mkelem kid.c\n"))
      << got;
  ASSERT_EQ(0, tool({"checkout", "-nc", "inh/kid.c"}).status);
  EXPECT_TRUE(contains(read_file(seen), "checkout ")) << read_file(seen);
  EXPECT_EQ(0, tool({"uncheckout", "-rm", "inh/kid.c"}).status);

  // A refusing trigger on the inheritance list stops mkelem below it.
  r = tool({"mktrigger", "-nc", "-nattach", "inhpre", "inh2"});
  ASSERT_EQ(0, r.status) << r.err;
  ASSERT_EQ(0, tool({"checkout", "-nc", "inh2"}).status);
  write_file(a() + "/inh2/no.c", "no\n");
  r = tool({"mkelem", "-nc", "-eltype", "text_file", "inh2/no.c"});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err, "Trigger \"inhpre\" refused the mkelem operation")) << r.err;
  EXPECT_EQ(0, tool({"uncheckout", "-rm", "inh2"}).status);
}

// Two trigger types on one element: attaching the second terminates, and
// removing both leaves the list empty.
TEST_F(CmdType, SeveralTriggerTypesOnOneElement) {
  for (const char* t : {"two_a", "two_b", "two_c"}) {
    auto r = tool({"mktrtype", "-nc", "-element", "-postop", "checkin", "-exec", "true", t});
    ASSERT_EQ(0, r.status) << r.err;
    r = tool({"mktrigger", "-nc", t, "two.c"});
    ASSERT_EQ(0, r.status) << t << r.err;
  }
  auto r = tool({"mktrigger", "-nc", "two_b", "two.c"});
  EXPECT_EQ(0, r.status) << r.err;
  for (const char* t : {"two_a", "two_b", "two_c"}) {
    r = tool({"rmtrigger", "-nc", t, "two.c"});
    EXPECT_EQ(0, r.status) << t << r.err;
  }
  r = tool({"rmtrigger", "-nc", "two_c", "two.c"});
  EXPECT_EQ(2, r.status);
}

TEST_F(CmdType, InterruptEndsAHangingTrigger) {
  const std::string started = (w->work / "hang.started").string();
  auto r = tool({"mktrtype", "-nc", "-element", "-all", "-preop", "checkout", "-eltype",
                 "guard_hang", "-exec", "echo $$ > " + started + "; exec sleep 600", "hang"});
  ASSERT_EQ(0, r.status) << r.err;
  vob_ob_end_reads();
  tv_testing::Background run(
      {"/bin/sh", "-c",
       "cd '" + a() + "' && exec '" + tv_testing::bin_dir() + "/tolvtool' checkout -nc hang.c"});
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(
      tv_testing::wait_until([&] { return read_file(started).find('\n') != std::string::npos; },
                             std::chrono::seconds(60)));
  pid_t action = std::stoi(read_file(started));
  run.kill(SIGINT);
  int status = run.wait(std::chrono::seconds(60));
  EXPECT_NE(0, status);
  // The action is gone with the command, and the repository is as it was.
  EXPECT_TRUE(tv_testing::wait_until([&] { return kill(action, 0) != 0; }));
  EXPECT_FALSE(checked_out(elems["hang.c"]));
  r = tool({"rmtype", "-nc", "trtype:hang"});
  ASSERT_EQ(0, r.status) << r.err;
  r = tool({"checkout", "-nc", "hang.c"});
  EXPECT_EQ(0, r.status) << r.err;
}

// Label, attribute and hyperlink actions work after the operation on what
// it made, in the order of the command line: a checkin's new version (the
// label moving on with each checkin), a new branch's version 0.
TEST_F(CmdType, LabelAttributeAndHyperlinkActionsFollowTheOperation) {
  for (auto args :
       std::vector<std::vector<std::string>>{{"mklbtype", "-nc", "ACTREL", "ACTBR"},
                                             {"mkattype", "-nc", "-vtype", "string", "ACTST"},
                                             {"mkattype", "-nc", "-vtype", "integer", "ACTN"},
                                             {"mkhltype", "-nc", "ACTREF", "ACTBACK"},
                                             {"mkbrtype", "-nc", "actdev"},
                                             {"mklbtype", "-nc", "-global", "ACTG@/vobs/adm"}}) {
    auto r = tool(args);
    ASSERT_EQ(0, r.status) << args[1] << r.err;
  }
  const std::string seen = (w->work / "act.seen").string();
  const std::string tool_path = tv_testing::bin_dir() + "/tolvtool";
  auto r =
      tool({"mktrtype",
            "-nc",
            "-element",
            "-postop",
            "checkin",
            "-mklabel",
            "ACTREL",
            "-mkattr",
            "ACTST=\"done\"",
            "-mkattr",
            "attype:ACTN@/vobs/a = 7",
            "-mkhlink",
            "ACTREF,to=act2.c",
            "-mkhlink",
            "ACTBACK, from=act3.c",
            "-mklabel",
            "ACTG",
            "-exec",
            tool_path + " describe -short -alabel ACTREL \"act.c@@$TOLVANE_ID_STR\" >> " + seen,
            "actpost"});
  ASSERT_EQ(0, r.status) << r.err;
  r = tool({"mktrtype", "-nc", "-element", "-postop", "mkbranch", "-mklabel", "ACTBR", "actbr"});
  ASSERT_EQ(0, r.status) << r.err;
  for (const char* t : {"actpost", "actbr"})
    ASSERT_EQ(0, tool({"mktrigger", "-nc", t, "act.c"}).status);
  auto checkin = [&](const std::string& text) {
    ASSERT_EQ(0, tool({"checkout", "-nc", "act.c"}).status);
    write_file(a() + "/act.c", text);
    auto ci = tool({"checkin", "-nc", "act.c"});
    ASSERT_EQ(0, ci.status) << ci.err;
    EXPECT_EQ("", ci.err);
  };
  checkin("one\n");
  uint32_t v1 = 0, v2 = 0, a2 = 0, a3 = 0;
  ASSERT_EQ(0, vob_branch_get_ver(w->vob, main_of(elems["act.c"]), 1, &v1));
  ASSERT_EQ(0, vob_branch_get_ver(w->vob, main_of(elems["act2.c"]), 0, &a2));
  ASSERT_EQ(0, vob_branch_get_ver(w->vob, main_of(elems["act3.c"]), 0, &a3));
  auto label = [&](uint32_t ver, const char* lb) {
    int has = 0;
    uint32_t t = lookup(20, lb);
    EXPECT_NE(0u, t) << lb;
    EXPECT_EQ(0, vob_ver_has_label(w->vob, ver, t, &has));
    return has != 0;
  };
  auto value = [&](uint32_t ver, const char* at) {
    vob_attr_value_t v{};
    char text[256] = "";
    if (vob_obj_get_attr(w->vob, ver, lookup(15, at), &v) == 0)
      vob_val_value_to_str(&v, sizeof text, text);
    vob_attr_value_free(&v);
    return std::string(text);
  };
  EXPECT_TRUE(label(v1, "ACTREL"));
  EXPECT_TRUE(label(v1, "ACTG"));  // the global type's local copy
  EXPECT_EQ(2, [&] {
    int g = 0;
    vob_type_get_globalness(w->vob, lookup(20, "ACTG"), &g);
    return g;
  }());
  EXPECT_EQ("\"done\"", value(v1, "ACTST"));
  EXPECT_EQ("7", value(v1, "ACTN"));
  vob_hlink_ref_t h1{}, h2{};
  EXPECT_EQ(0, vob_obj_find_hlink(w->vob, v1, w->vob, a2, lookup(16, "ACTREF"), &h1, &h2));
  EXPECT_EQ(0, vob_obj_find_hlink(w->vob, a3, w->vob, v1, lookup(16, "ACTBACK"), &h1, &h2));
  vob_ob_end_reads();
  // The action after the label's saw it.
  EXPECT_EQ("ACTREL\n", read_file(seen));

  // The next checkin moves the label on; the attribute takes its value anew.
  ASSERT_EQ(0, tool({"mkattr", "-nc", "-replace", "ACTST", "\"old\"", "act.c"}).status);
  checkin("two\n");
  ASSERT_EQ(0, vob_branch_get_ver(w->vob, main_of(elems["act.c"]), 2, &v2));
  EXPECT_FALSE(label(v1, "ACTREL"));
  EXPECT_TRUE(label(v2, "ACTREL"));
  EXPECT_EQ("\"done\"", value(v2, "ACTST"));
  vob_ob_end_reads();

  // A new branch's version 0.
  r = tool({"mkbranch", "-nc", "-nco", "actdev", "act.c"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  uint32_t br = 0, b0 = 0;
  ASSERT_EQ(0, vob_elem_get_branch(w->vob, elems["act.c"], "actdev", &br));
  ASSERT_EQ(0, vob_branch_get_ver(w->vob, br, 0, &b0));
  EXPECT_TRUE(label(b0, "ACTBR"));
  vob_ob_end_reads();
}

// An action that cannot be done is told after the operation, which stands;
// the actions after it still run.  Actions make no triggers fire, so one
// that repeats its own operation ends.  Before an operation only execute
// actions run, whatever a definition holds.
TEST_F(CmdType, FailedAndRepeatingActions) {
  ASSERT_EQ(0, tool({"mklbtype", "-nc", "BADOK", "TGTYPE", "BADOK@/vobs/adm"}).status);
  ASSERT_EQ(0, tool({"mkattype", "-nc", "-vtype", "integer", "BADN"}).status);
  ASSERT_EQ(0, tool({"mkattype", "-nc", "-vtype", "string", "BADS"}).status);
  ASSERT_EQ(0, tool({"mkhltype", "-nc", "BADREF"}).status);
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"-mklabel", "lbtype:NOSUCH"}, {"-mklabel", "BADOK@/vobs/adm"},
      {"-mkattr", "BADN=seven"},     {"-mkattr", "BADN"},
      {"-mkhlink", "BADREF"},        {"-mkhlink", "BADREF,to=no_such_file.c"},
  };
  std::vector<std::string> args{"mktrtype", "-nc", "-element", "-postop", "checkin"};
  for (const auto& [opt, text] : bad) args.insert(args.end(), {opt, text});
  args.insert(args.end(), {"-mklabel", "BADOK", "actbad"});
  auto r = tool(args);
  ASSERT_EQ(0, r.status) << r.err;
  ASSERT_EQ(0, tool({"mktrigger", "-nc", "actbad", "act3.c"}).status);
  ASSERT_EQ(0, tool({"checkout", "-nc", "act3.c"}).status);
  write_file(a() + "/act3.c", "three\n");
  r = tool({"checkin", "-nc", "act3.c"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, "Checked in")) << r.out;
  EXPECT_TRUE(contains(r.err, "The label type \"BADOK@/vobs/adm\" is not in the repository"))
      << r.err;
  EXPECT_TRUE(contains(r.err, "Object not found: \"lbtype:NOSUCH\".\n")) << r.err;
  for (const auto& [opt, text] : bad)
    EXPECT_TRUE(contains(r.err, "Trigger \"actbad\" action \"" + opt + " " + text +
                                    "\" failed after the checkin operation on \""))
        << opt << " " << text << "\n"
        << r.err;
  uint32_t v1 = 0;
  ASSERT_EQ(0, vob_branch_get_ver(w->vob, main_of(elems["act3.c"]), 1, &v1));
  int has = 0;
  EXPECT_EQ(0, vob_ver_has_label(w->vob, v1, lookup(20, "BADOK"), &has));
  EXPECT_EQ(1, has);
  vob_attr_value_t v{};
  EXPECT_NE(0, vob_obj_get_attr(w->vob, v1, lookup(15, "BADN"), &v));
  EXPECT_EQ(0, vob_obj_has_hlink(w->vob, v1, lookup(16, "BADREF"), 1, &has));
  EXPECT_EQ(0, has);
  vob_ob_end_reads();

  // A type trigger on mkattr whose action is an mkattr: once, and done;
  // a label action has no version there.
  r = tool({"mktrtype", "-nc", "-type", "-postop", "mkattr", "-lbtype", "TGTYPE", "-mkattr",
            "BADS=\"seen\"", "-mklabel", "BADOK", "actagain"});
  ASSERT_EQ(0, r.status) << r.err;
  r = tool({"mkattr", "-nc", "BADN", "5", "lbtype:TGTYPE"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.err,
                       "Trigger \"actagain\" action \"-mklabel BADOK\" failed after the "
                       "mkattr operation"))
      << r.err;
  ASSERT_EQ(0, vob_obj_get_attr(w->vob, lookup(20, "TGTYPE"), lookup(15, "BADS"), &v));
  EXPECT_EQ(std::string("seen"), std::string(v.s ? v.s : ""));
  vob_attr_value_free(&v);
  vob_ob_end_reads();

  // A pre-operation definition holding a label action (made past
  // mktrtype's check): the action is not run before the operation.
  vob_trtype_action_t act{2, const_cast<char*>("BADOK")};
  vob_trtype_info_t info{};
  info.kind = 2;
  info.firing = 1;
  info.ops[(13 - 1) / 32] = 1u << ((13 - 1) % 32);
  info.action_count = 1;
  info.actions = &act;
  uint32_t pre = 0;
  ASSERT_EQ(0, vob_trtype_create_def(w->vob, "actpre", &info, &w->ev, &pre));
  ASSERT_EQ(0, vob_obj_add_trigger(w->vob, elems["act2.c"], pre, &w->ev));
  vob_ob_end_reads();
  ASSERT_EQ(0, tool({"checkout", "-nc", "act2.c"}).status);
  write_file(a() + "/act2.c", "two\n");
  r = tool({"checkin", "-nc", "act2.c"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  uint32_t b1 = 0;
  ASSERT_EQ(0, vob_branch_get_ver(w->vob, main_of(elems["act2.c"]), 1, &b1));
  EXPECT_EQ(0, vob_ver_has_label(w->vob, b1, lookup(20, "BADOK"), &has));
  EXPECT_EQ(0, has);
  vob_ob_end_reads();
}

TEST_F(CmdType, ChtypeAsksWhenTheManagerChanges) {
  // No skips the element, status 0; abort ends the command.
  auto r = tool({"chtype", "-nc", "binary_delta_file", "ch.c"}, "no\n");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out + r.err, "Change version manager and reconstruct all versions for"))
      << r.out << r.err;
  EXPECT_EQ(lookup(13, "text_file"), type_of(elems["ch.c"]));
  r = tool({"chtype", "-nc", "binary_delta_file", "ch.c"}, "abort\n");
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err, "Command aborted.\n")) << r.err;
  EXPECT_EQ(lookup(13, "text_file"), type_of(elems["ch.c"]));
}

TEST_F(CmdType, CptypeCopiesOnceRmtypeCountsAndAsks) {
  ASSERT_EQ(0, tool({"mkbrtype", "-nc", "cpsrc"}).status);
  auto r = tool({"cptype", "-nc", "brtype:cpsrc", "brtype:cpdst"});
  ASSERT_EQ(0, r.status) << r.err << r.out;
  EXPECT_EQ("Copied type \"cpdst\".\n", r.out);
  r = tool({"cptype", "-nc", "brtype:cpsrc", "brtype:cpdst"});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err, "Type \"cpdst\" exists.\n")) << r.err;

  // A label type with a label: refused without -rmall; asked with it.
  ASSERT_EQ(0, tool({"mklbtype", "-nc", "RML"}).status);
  uint32_t lb = lookup(20, "RML"), v1 = 0;
  ASSERT_EQ(0, vob_branch_get_ver(w->vob, main_of(elems["rm.c"]), 1, &v1));
  ASSERT_EQ(0, vob_ver_add_labels(w->vob, v1, &lb, 1, 0, &w->ev));
  vob_ob_end_reads();
  r = tool({"rmtype", "-nc", "lbtype:RML"});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err, "There are labels of type \"RML\".\n")) << r.err;
  EXPECT_TRUE(contains(r.err, "Unable to remove label type \"RML\".\n")) << r.err;
  r = tool({"rmtype", "-nc", "-rmall", "lbtype:RML"}, "no\n");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out + r.err, "There are 1 labels of type \"RML\".\nRemove labels? "))
      << r.out << r.err;
  EXPECT_EQ(lb, lookup(20, "RML"));
  r = tool({"rmtype", "-nc", "-rmall", "lbtype:RML"}, "yes\n");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, "Removed label type \"RML\".\n")) << r.out;
  EXPECT_EQ(0u, lookup(20, "RML"));
  // Not a type.
  r = tool({"rmtype", "-nc", "rm.c"});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err, "Not a type: \"rm.c\".\n")) << r.err;
}

TEST_F(CmdType, MkbranchCreatesAndChecksOut) {
  ASSERT_EQ(0, tool({"mkbrtype", "-nc", "dev", "side"}).status);
  auto r = tool({"mkbranch", "-nc", "dev", "br.c"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "Created branch \"dev\" from \"br.c\" version \"/main/1\".\n"
      "Checked out \"br.c\" from version \"/main/dev/0\".\n",
      r.out);
  EXPECT_TRUE(checked_out(elems["br.c"]));
  uint32_t b = 0;
  EXPECT_EQ(0, vob_elem_get_branch(w->vob, elems["br.c"], "dev", &b));
  // A second branch of the type on the element fails.
  r = tool({"mkbranch", "-nc", "-nco", "dev", "br.c"});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err, "Unable to create branch \"dev\" from \"")) << r.err;
  // -nco: created, not checked out.
  r = tool({"mkbranch", "-nc", "-nco", "side", "rm.c"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, "Created branch \"side\"")) << r.out;
  EXPECT_FALSE(contains(r.out, "Checked out")) << r.out;
  EXPECT_FALSE(checked_out(elems["rm.c"]));
  // -version: the branch starts there, not at the view's version.
  r = tool({"mkbranch", "-nc", "-nco", "-version", "/main/1", "side", "post.c"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Created branch \"side\" from \"post.c\" version \"/main/1\".\n", r.out);
  EXPECT_TRUE(contains(tool({"lsvtree", "post.c"}).out, "post.c@@/main/1\npost.c@@/main/side\n"))
      << tool({"lsvtree", "post.c"}).out;
  // The listing names both branch types.
  r = tool({"lstype", "-short", "-kind", "brtype"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, "dev\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "side\n")) << r.out;
  r = tool({"lstype", "-kind", "brtype"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, "\"side\"")) << r.out;
  r = tool({"lstype", "-short", "brtype:side", "lbtype:nosuch"});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("side\n", r.out);
  r = tool({"lstype", "-kind", "nosuchkind"});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err, "Unknown type: \"nosuchkind\".\n")) << r.err;
  EXPECT_EQ("", r.out);
  r = tool({"lstype", "-unsorted", "-kind", "brtype"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(0u, r.out.find("Local Types:\n")) << r.out;
}

// rmtype of a type in use, per kind: refused without -rmall (its two
// messages); with it the count and the kind's question, where no keeps the
// type and yes removes the instances and then the type.
TEST_F(CmdType, RmtypeCountsAndAsksPerKind) {
  const std::vector<std::vector<std::string>> setup = {
      {"mkattype", "-nc", "-vtype", "integer", "RA"},
      {"mkhltype", "-nc", "RH"},
      {"mkbrtype", "-nc", "RB"},
      {"mktrtype", "-nc", "-element", "-postop", "chtype", "-exec", "true", "RT"},
      {"mkattr", "RA", "1", "rm.c"},
      {"mkhlink", "RH", "rm.c", "ch.c"},
      {"mkbranch", "-nc", "-nco", "RB", "rm.c"},
      {"mktrigger", "RT", "."},  // a directory: its attached and inheritance lists
  };
  for (const auto& args : setup) {
    auto r = tool(args);
    ASSERT_EQ(0, r.status) << args[0] << ": " << r.err;
  }
  const struct {
    const char* sel;
    vob_mtype_t kind;
    std::string name, plural, what, question;
  } cases[] = {
      {"eltype:guard_post", 13, "guard_post", "elements", "element",
       "There are 1 elements of type \"guard_post\".\nRemove elements (including all branches and "
       "versions)? "},
      {"brtype:RB", 14, "RB", "branches", "branch",
       "There are 1 branches of type \"RB\".\nRemove branches (including all sub-branches and "
       "sub-versions)? "},
      {"attype:RA", 15, "RA", "attributes", "attribute",
       "There are 1 attributes of type \"RA\".\nRemove attributes? "},
      {"hltype:RH", 16, "RH", "hyperlinks", "hyperlink",
       "There are 1 hyperlinks of type \"RH\".\nRemove hyperlinks? "},
      {"trtype:RT", 17, "RT", "triggers", "trigger",
       "There are 1 attached and 1 inheritance triggers of type \"RT\".\nRemove triggers? "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sel);
    auto r = tool({"rmtype", "-nc", c.sel});
    EXPECT_EQ(2, r.status);
    EXPECT_TRUE(contains(r.err, "There are " + c.plural + " of type \"" + c.name + "\".\n"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "Unable to remove " + c.what + " type \"" + c.name + "\".\n"))
        << r.err;
    r = tool({"rmtype", "-nc", "-rmall", c.sel}, "no\n");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(contains(r.out + r.err, c.question)) << r.out << r.err;
    EXPECT_NE(0u, lookup(c.kind, c.name.c_str()));
    if (c.kind == 13) continue;  // post.c stays
    r = tool({"rmtype", "-nc", "-rmall", c.sel}, "yes\n");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(contains(r.out, "Removed " + c.what + " type \"" + c.name + "\".\n")) << r.out;
    EXPECT_EQ(0u, lookup(c.kind, c.name.c_str()));
  }
  // Nothing of the removed types is left on the objects.
  EXPECT_FALSE(contains(tool({"lsvtree", "rm.c"}).out, "/main/RB"));
  for (int attached : {0, 1}) {
    vob_cursor_h_t_struct* cur = nullptr;
    uint32_t batch[8];
    int n = 0;
    ASSERT_EQ(0, vob_obj_next_trigger_list(w->vob, w->root, attached, &cur, 8, batch, &n));
    if (cur) vob_ob_cursor_close(w->vob, &cur);
    EXPECT_EQ(0, n) << attached;
  }
  vob_ob_end_reads();
}

// mkbranch under a task policy that refuses: told, and the branch is still
// made (the command fails). rmtype -rmall of a branch type asks the
// integration once for the repository holding its branches and commits
// the session once.
TEST_F(CmdType, IntegrationBracketsMkbranchAndRmtype) {
  ASSERT_EQ(0, tool({"mkbrtype", "-nc", "pol"}).status);
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  ASSERT_EQ(0, chdir(a().c_str()));
  scripted::integrate = true;
  scripted::inits = scripted::preops = scripted::postops = scripted::commits = 0;
  scripted::preop_answer = CMI_ST_NO_PROVIDER;
  char* ops[] = {const_cast<char*>("ch.c")};
  cmd_mkbranch_args_t mb{};
  mb.revision = CMD_MKBRANCH_ARGS_REVISION;
  mb.pnames = {ops, 1};
  mb.brtype = const_cast<char*>("pol");
  mb.nco = 1;
  mb.comment.mode = CMD_COMMENT_NONE;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int st = cmd_mkbranch(&mb);
  std::string out = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  reopen();
  EXPECT_EQ(1001, st);
  EXPECT_TRUE(contains(out, "Created branch \"pol\" from \"ch.c\"")) << out;
  EXPECT_TRUE(contains(tool({"lsvtree", "ch.c"}).out, "ch.c@@/main/pol\n"));
  EXPECT_EQ(1, scripted::inits);
  EXPECT_EQ(1, scripted::preops);
  EXPECT_EQ(1, scripted::commits);
  EXPECT_EQ(0, scripted::last_abort);

  scripted::inits = scripted::preops = scripted::postops = scripted::commits = 0;
  scripted::preop_answer = 0;
  char* names[] = {const_cast<char*>("brtype:pol")};
  cmd_rmtype_args_t rm{};
  rm.revision = CMD_RMTYPE_ARGS_REVISION;
  rm.names = {names, 1};
  rm.rmall = 1;
  rm.force = 1;
  rm.comment.mode = CMD_COMMENT_NONE;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  st = cmd_rmtype(&rm);
  out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  reopen();
  scripted::integrate = false;
  ASSERT_EQ(0, chdir(cwd));
  EXPECT_EQ(0, st) << err;
  EXPECT_EQ("Removed branch type \"pol\".\n", out);
  EXPECT_EQ(0u, lookup(14, "pol"));
  EXPECT_EQ(1, scripted::inits);
  EXPECT_EQ(1, scripted::preops);
  EXPECT_EQ(0, scripted::postops);  // only a failed deletion reports back
  EXPECT_EQ(1, scripted::commits);
  EXPECT_EQ(0, scripted::last_abort);

  // An aborted comment prompt (input at its end) ends the command early:
  // the session is committed with abort set, and the type stays.
  ASSERT_EQ(0, tool({"mkbrtype", "-nc", "pol2"}).status);
  ASSERT_EQ(0, chdir(a().c_str()));
  scripted::integrate = true;
  scripted::inits = scripted::commits = 0;
  scripted::last_abort = -1;
  char* names2[] = {const_cast<char*>("brtype:pol2")};
  rm.names = {names2, 1};
  rm.comment.mode = CMD_COMMENT_QUERY;
  int saved_in = dup(0), none[2];
  ASSERT_EQ(0, pipe(none));
  close(none[1]);
  dup2(none[0], 0);
  close(none[0]);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  st = cmd_rmtype(&rm);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  dup2(saved_in, 0);
  close(saved_in);
  clearerr(stdin);
  reopen();
  scripted::integrate = false;
  ASSERT_EQ(0, chdir(cwd));
  EXPECT_EQ(1001, st);
  EXPECT_EQ(1, scripted::inits);
  EXPECT_EQ(1, scripted::commits);
  EXPECT_EQ(1, scripted::last_abort);
  EXPECT_NE(0u, lookup(14, "pol2"));
}

// Global types of the administration repository: a definition or a branch
// that names one gets its local copy first; rmtype -rmall -force removes
// the global type, its copies and their instances without asking.
TEST_F(CmdType, GlobalTypesOfTheAdministrationRepository) {
  auto scope = [](vob_vob_h_t_struct* v, uint32_t t) {
    int g = -1;
    EXPECT_EQ(0, vob_type_get_globalness(v, t, &g));
    return g;
  };
  auto in_adm = [](vob_mtype_t kind, const char* name) {
    uint32_t t = 0;
    return vob_type_lookup(w->adm, kind, name, &t) == 0 ? t : 0;
  };
  auto r = tool({"mkbrtype", "-nc", "-global", "gdev@/vobs/adm"});
  ASSERT_EQ(0, r.status) << r.err;
  r = tool({"mkeltype", "-nc", "-global", "-supertype", "text_file", "gtext@/vobs/adm"});
  ASSERT_EQ(0, r.status) << r.err;
  ASSERT_NE(0u, in_adm(14, "gdev"));
  EXPECT_EQ(1, scope(w->adm, in_adm(14, "gdev")));
  EXPECT_EQ(0u, lookup(13, "gtext"));

  r = tool({"mkeltype", "-nc", "-supertype", "gtext", "gchild"});
  ASSERT_EQ(0, r.status) << r.err;
  // The definition is copied in first (as an ordinary type: the repository
  // keeps local copies of branch and label types only).
  EXPECT_NE(0u, lookup(13, "gtext"));
  EXPECT_NE(0u, lookup(13, "gchild"));

  r = tool({"mkbranch", "-nc", "-nco", "gdev", "post.c"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(tool({"lsvtree", "post.c"}).out, "/main/gdev\n"));
  ASSERT_NE(0u, lookup(14, "gdev"));
  EXPECT_EQ(2, scope(w->vob, lookup(14, "gdev")));

  r = tool({"rmtype", "-nc", "-rmall", "-force", "brtype:gdev@/vobs/adm"});
  ASSERT_EQ(0, r.status) << r.err << r.out;
  EXPECT_TRUE(contains(r.out, "There are 1 instance(s) of ")) << r.out;
  EXPECT_TRUE(contains(r.out, "Removed branch type \"gdev\".\n")) << r.out;
  EXPECT_FALSE(contains(r.out + r.err, "? ")) << r.out << r.err;  // nothing asked
  EXPECT_EQ(0u, in_adm(14, "gdev"));
  EXPECT_EQ(0u, lookup(14, "gdev"));
  EXPECT_FALSE(contains(tool({"lsvtree", "post.c"}).out, "/main/gdev"));
}

// A local copy of a global type is a type made in the client repository:
// its mktype triggers may refuse it (nothing is copied, the operand
// fails) and are told once it is there, whichever command made it.
TEST_F(CmdType, LocalCopiesOfGlobalTypesFireMktypeTriggers) {
  const std::string seen = (w->work / "lcopy.seen").string();
  auto r = tool({"mktrtype", "-nc", "-type", "-preop", "mktype", "-lbtype", "-all", "-brtype",
                 "-all", "-eltype", "-all", "-attype", "-all", "-hltype", "-all", "-exec",
                 "case \"$TOLVANE_PN\" in lcno*) exit 1;; esac", "lcopy_pre"});
  ASSERT_EQ(0, r.status) << r.err;
  r = tool({"mktrtype", "-nc", "-type", "-postop", "mktype", "-lbtype", "-all", "-brtype", "-all",
            "-eltype", "-all", "-attype", "-all", "-hltype", "-all", "-exec",
            "echo \"$TOLVANE_OP_KIND $TOLVANE_PN\" >> '" + seen + "'", "lcopy_post"});
  ASSERT_EQ(0, r.status) << r.err;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"mklbtype", "-nc", "-global", "lcyes@/vobs/adm", "lcno@/vobs/adm"},
        std::vector<std::string>{"mkbrtype", "-nc", "-global", "lcbr@/vobs/adm",
                                 "lcnobr@/vobs/adm"},
        std::vector<std::string>{"mkeltype", "-nc", "-global", "-supertype", "text_file",
                                 "lcsup@/vobs/adm"},
        std::vector<std::string>{"mkhltype", "-nc", "-global", "lchl@/vobs/adm"},
        std::vector<std::string>{"mkattype", "-nc", "-global", "-vtype", "string", "lcat@/vobs/adm",
                                 "lcnoat@/vobs/adm"}})
    ASSERT_EQ(0, tool(args).status) << args[0];
  EXPECT_FALSE(fs::exists(seen)) << "types made in another repository";

  struct Case {
    std::vector<std::string> args;
    vob_mtype_t kind;
    const char* copy;
    bool made;
  };
  const Case cases[] = {
      {{"mklabel", "-nc", "lcyes", "lc.c"}, 20, "lcyes", true},
      {{"mklabel", "-nc", "lcno", "lc.c"}, 20, "lcno", false},
      {{"mkbranch", "-nc", "-nco", "lcbr", "lc.c"}, 14, "lcbr", true},
      {{"mkbranch", "-nc", "-nco", "lcnobr", "lc.c"}, 14, "lcnobr", false},
      {{"mkeltype", "-nc", "-supertype", "lcsup", "lcchild"}, 13, "lcsup", true},
      {{"mkattr", "-nc", "lcat", "\"v\"", "lc.c"}, 15, "lcat", true},
      {{"mkattr", "-nc", "lcnoat", "\"v\"", "lc.c"}, 15, "lcnoat", false},
      {{"mkhlink", "-nc", "lchl", "lc.c", "post.c"}, 16, "lchl", true},
  };
  for (const Case& c : cases) {
    r = tool(c.args);
    EXPECT_EQ(c.made ? 0 : 2, r.status) << c.copy << ": " << r.err;
    EXPECT_EQ(c.made, lookup(c.kind, c.copy) != 0) << c.copy;
    if (!c.made) {
      EXPECT_TRUE(contains(r.err, "Trigger \"lcopy_pre\" refused the mktype")) << r.err;
    }
  }
  EXPECT_TRUE(contains(tool({"lsvtree", "lc.c"}).out, "/main/lcbr\n"));
  EXPECT_FALSE(contains(tool({"lsvtree", "lc.c"}).out, "/main/lcnobr"));
  // The copy first, then the type defined on it.
  EXPECT_EQ("mktype lcyes\nmktype lcbr\nmktype lcsup\nmktype lcchild\nmktype lcat\nmktype lchl\n",
            read_file(seen));
  EXPECT_TRUE(contains(tool({"describe", "-aattr", "lcat", "lc.c"}).out, "\"v\""));
  // A copy that exists is no type made.
  fs::remove(seen);
  ASSERT_EQ(0, tool({"mklabel", "-nc", "-replace", "lcyes", "lc.c"}).status);
  EXPECT_FALSE(fs::exists(seen)) << read_file(seen);
  for (const char* t : {"trtype:lcopy_pre", "trtype:lcopy_post"})
    EXPECT_EQ(0, tool({"rmtype", "-nc", t}).status) << t;
}

// The graphical listing starts its tool with the words as arguments: a
// shell never reads them.
TEST_F(CmdType, GraphicalListingStartsItsToolByArgumentVector) {
  fs::create_directories(w->home / "bin");
  const std::string rec = (w->work / "lstype.args").string();
  write_file(w->home / "bin" / "tolvlstype",
             "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + rec + "'\n");
  fs::permissions(w->home / "bin" / "tolvlstype", fs::perms::owner_all);
  const std::string hostile = "/vobs/a; touch INJ_LSTYPE";
  auto r = tool({"lstype", "-graphical", "-kind", "brtype", "-invob", hostile});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("-kind\nbrtype\n-invob\n" + hostile + "\n", read_file(rec));
  EXPECT_FALSE(fs::exists(fs::path(a()) / "INJ_LSTYPE"));
  // The tool's failure is the command's.
  write_file(w->home / "bin" / "tolvlstype", "#!/bin/sh\nexit 3\n");
  fs::permissions(w->home / "bin" / "tolvlstype", fs::perms::owner_all);
  r = tool({"lstype", "-graphical", "-kind", "brtype"});
  EXPECT_EQ(2, r.status);
  fs::remove(w->home / "bin" / "tolvlstype");
}

}  // namespace

// The merge set-up over a scripted element: the program exports the
// repository calls below, which take the place of the libraries' own.
//
// The element's versions: v0 /main/0; a /main/dev/1 and b /main/dev/2
// sprouted from v0; t /main/1 from v0 (checked in); co, the checkout of
// /main after t.  Merge arrows are kept in `g_arrows`.
#include "cmd/cmd_utl_session.h"
#include "cmd/cmd_utl.h"
#include "cmd_merge_int.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace {

vob_vob_h_t_struct* const kVob = reinterpret_cast<vob_vob_h_t_struct*>(0x10);
constexpr uint32_t kElem = 100;
enum : uint32_t { V0 = 1, A = 2, B = 3, T = 4, CO = 5, DIRV = 6 };

struct version {
  const char* name;
  const char* id;
  uint32_t pred;
  int kind;
};
const std::map<uint32_t, version> g_vers = {
    {V0, {"f@@/main/0", "/main/0", 0, 8}},  {A, {"a", "/main/dev/1", V0, 8}},
    {B, {"b", "/main/dev/2", A, 8}},        {T, {"t", "/main/1", V0, 8}},
    {CO, {"co", "/main/CHECKEDOUT", T, 8}}, {DIRV, {"d", "/main/4", 0, 3}},
};
std::set<std::pair<uint32_t, uint32_t>> g_arrows;
int g_deleted = 0;
int g_resolved = 0;  // names the scripted resolution was asked

}  // namespace

extern "C" {

int cmd_resolve_obj_long(const char* name, int quiet, int, vob_vob_h_t_struct** vob, uint32_t* dbid,
                         uint32_t* elem, vob_mtype_t* kind, size_t size, char* pname) {
  ++g_resolved;
  for (auto& [id, v] : g_vers)
    if (std::string(name) == v.name) {
      *vob = kVob;
      *dbid = id;
      if (elem) *elem = id == DIRV ? kElem + 1 : kElem;
      *kind = v.kind;
      if (pname && size) snprintf(pname, size, "%s", v.name);
      return 0;
    }
  if (!quiet) fprintf(stderr, "not found: %s\n", name);
  return 1002;
}
int cmd_utl_get_view_tag(const char*, int, size_t size, char* tag) {
  snprintf(tag, size, "v1");
  return 0;
}
int cmd_utl_get_vob_ext_pname(const char*, vob_vob_h_t_struct*, uint32_t dbid, int, int,
                              size_t size, char* pname) {
  snprintf(pname, size, "f@@%s", g_vers.at(dbid).id);
  return 0;
}
int vob_obj_to_pname(vob_vob_h_t_struct*, uint32_t dbid, const char*, size_t size, char* buf) {
  snprintf(buf, size, "f@@%s", g_vers.at(dbid).id);
  return 0;
}
int vob_ver_is_checked_out(vob_vob_h_t_struct*, uint32_t dbid, int* answer) {
  *answer = dbid == CO;
  return 0;
}
int vob_ver_get_elem(vob_vob_h_t_struct*, uint32_t ver, uint32_t* elem) {
  *elem = ver == DIRV ? kElem + 1 : kElem;
  return 0;
}
int vob_ver_get_pred_ver(vob_vob_h_t_struct*, uint32_t ver, uint32_t* pred) {
  *pred = g_vers.at(ver).pred;
  return *pred ? 0 : 1002;
}
int vob_ver_is_anc_ver(vob_vob_h_t_struct*, uint32_t anc, uint32_t ver, int* answer) {
  *answer = 0;
  for (uint32_t v = ver; v; v = g_vers.at(v).pred)
    if (v == anc) *answer = 1;
  return 0;
}
int vob_ver_find_anc_ver(vob_vob_h_t_struct*, uint32_t v1, uint32_t v2, uint32_t* anc) {
  for (uint32_t x = v1; x; x = g_vers.at(x).pred)
    for (uint32_t y = v2; y; y = g_vers.at(y).pred)
      if (x == y) {
        *anc = x;
        return 0;
      }
  return 1002;
}
int vob_ver_find_merge(vob_vob_h_t_struct*, uint32_t from, uint32_t to, uint32_t* hlink) {
  if (!g_arrows.count({from, to})) return 1002;
  *hlink = from * 1000 + to;
  return 0;
}
int vob_ver_get_idstr(vob_vob_h_t_struct*, uint32_t ver, size_t size, char* buf) {
  snprintf(buf, size, "%s", g_vers.at(ver).id);
  return 0;
}
int vob_hlink_delete(const vob_hlink_ref_t* h1, const vob_hlink_ref_t*, const char*,
                     vob_event_info_t* event) {
  if (!event || !event->comment) return 1072;
  g_arrows.erase({h1->hlink / 1000, h1->hlink % 1000});
  ++g_deleted;
  return 0;
}
int vob_event_info_get_curr(vob_vob_h_t_struct*, stg_area_t, vob_event_info_t* event) {
  memset(event, 0, sizeof *event);
  event->filled = 1;
  return 0;
}
int vob_elem_idstr_to_version(vob_vob_h_t_struct*, uint32_t, const char* idstr, uint32_t* ver) {
  for (auto& [id, v] : g_vers)
    if (std::string(idstr) == v.id) {
      *ver = id;
      return 0;
    }
  return 1002;
}

}  // extern "C"

namespace {

struct Setup {
  int rc = -1;
  std::string out, err;
  int count = 0, nvers = 0, dir = 0, arrows = 0, target_co = 0;
  uint32_t base = 0;
  std::string base_pname;
  std::vector<std::string> pnames;
  std::vector<uint32_t> vers;
};

Setup run(std::vector<const char*> ops, const char* to, void (*set)(cmd_merge_args_t*) = nullptr,
          int capacity = -1) {
  cmd_merge_args_t args{};
  std::vector<char*> vec;
  for (const char* o : ops) vec.push_back(const_cast<char*>(o));
  args.contributors.vec = vec.data();
  args.contributors.count = static_cast<int32_t>(vec.size());
  args.to = const_cast<char*>(to);
  if (set) set(&args);
  Setup s;
  if (capacity < 0) capacity = static_cast<int>(ops.size()) + 1;
  std::vector<char> pnames(static_cast<size_t>(capacity) * CMD_MERGE_PNAME_SIZE + 1);
  std::vector<uint32_t> vers(static_cast<size_t>(capacity) + 1);
  char base[CMD_MERGE_PNAME_SIZE];
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t elem = 0;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  s.rc = cmd_utl_setup_merge(&args, "why", 1, &vob, &elem, base, &s.base, capacity, &s.count,
                             pnames.data(), &s.nvers, vers.data(), &s.dir, &s.arrows, &s.target_co);
  s.out = testing::internal::GetCapturedStdout();
  s.err = testing::internal::GetCapturedStderr();
  s.base_pname = base;
  for (int i = 0; i < s.count; ++i) {
    s.pnames.push_back(pnames.data() + static_cast<size_t>(i) * CMD_MERGE_PNAME_SIZE);
    s.vers.push_back(vers[i]);
  }
  return s;
}

// The messages' lines (the test program sets no application name, so no
// prefix).
std::string errors(std::initializer_list<const char*> lines) {
  std::string s;
  for (const char* l : lines) s += std::string(l) + "\n";
  return s;
}

TEST(CmdMergeSetup, TargetNotCheckedOut) {
  g_arrows.clear();
  auto s = run({"a"}, "t");
  EXPECT_EQ(s.rc, 1001);
  EXPECT_EQ(s.out,
            "Redirecting output of merger to a private file because the specified target \"t\" is "
            "not a checked out version.\n");
  EXPECT_EQ(s.err, errors({"Unable to create a merge arrow because the result of the merger is "
                           "not a VOB version object.",
                           "Unable to merge to target \"t\"."}));
  // -narrows asks for no arrow: accepted, the target not checked out.
  auto n = run({"a"}, "t", [](cmd_merge_args_t* a) { a->narrows = 1; });
  EXPECT_EQ(n.rc, 0) << n.err;
  EXPECT_EQ(n.target_co, 0);
  EXPECT_EQ(n.arrows, 0);
  EXPECT_EQ(n.base, uint32_t{V0});
  EXPECT_EQ(n.pnames, (std::vector<std::string>{"a", "t"}));
}

TEST(CmdMergeSetup, InsertAndDeleteRanges) {
  g_arrows.clear();
  auto s = run({"a", "b"}, "co", [](cmd_merge_args_t* a) { a->insert = 1; });
  ASSERT_EQ(s.rc, 0) << s.err;
  EXPECT_EQ(s.pnames, (std::vector<std::string>{"b", "co"}));
  EXPECT_EQ(s.vers, (std::vector<uint32_t>{B, CO}));
  EXPECT_EQ(s.base, uint32_t{V0});
  EXPECT_EQ(s.base_pname, "f@@/main/0");
  EXPECT_EQ(s.target_co, 1);
  // t is an ancestor of co: it cannot be inserted, and a is none to delete.
  auto anc = run({"t"}, "co", [](cmd_merge_args_t* a) { a->insert = 1; });
  EXPECT_EQ(anc.rc, 1001);
  EXPECT_EQ(anc.err, errors({"\"t\" must not be the ancestor of \"co\"."}));
  auto del = run({"a"}, "co", [](cmd_merge_args_t* a) { a->delete_ = 1; });
  EXPECT_EQ(del.rc, 1001);
  EXPECT_EQ(del.err, errors({"\"a\" must be the ancestor of \"co\"."}));
  auto none = run({"a"}, nullptr, [](cmd_merge_args_t* a) { a->insert = 1; });
  EXPECT_EQ(none.err, errors({"-to pathname must be specified."}));
}

TEST(CmdMergeSetup, ExistingArrows) {
  g_arrows = {{A, CO}};
  g_deleted = 0;
  auto s = run({"a"}, "co");
  EXPECT_EQ(s.rc, 1001);
  EXPECT_EQ(s.err, errors({"Already a merge from version \"/main/dev/1\" to \"co\"."}));
  auto r = run({"a"}, "co", [](cmd_merge_args_t* a) { a->replace = 1; });
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "Removed merge from \"/main/dev/1\" to \"co\".\n");
  EXPECT_EQ(g_deleted, 1);
  EXPECT_TRUE(g_arrows.empty());
  EXPECT_EQ(r.arrows, 1);
  EXPECT_EQ(r.base, uint32_t{V0});
}

TEST(CmdMergeSetup, ChecksOfContributors) {
  g_arrows.clear();
  struct {
    std::vector<const char*> ops;
    const char* to;
    int capacity;
    int rc;
    std::string err;
  } cases[] = {
      // Both operands are the common ancestor, and so is the target's base.
      {{"f@@/main/0", "f@@/main/0"},
       nullptr,
       -1,
       1001,
       errors({"All contributors are the same version: \"f@@/main/0\"."})},
      {{"a"},
       "d",
       -1,
       1001,
       errors({"Unable to merge directory data because the specified target \"d\" is not checked "
               "out."})},
      {{"a"}, "nothing", -1, 1002, "not found: nothing\n"},
      {{"a"}, "co", 1, 1072, ""},
      {{"a"},
       nullptr,
       -1,
       1001,
       errors({"All contributors are the same version: \"f@@/main/dev/1\"."})},
      {{"private.c"}, nullptr, -1, 1001, errors({"Contributors to merge must be specified."})},
  };
  for (auto& c : cases) {
    auto s = run(c.ops, c.to, nullptr, c.capacity);
    EXPECT_EQ(s.rc, c.rc) << c.ops[0];
    EXPECT_EQ(s.err, c.err) << c.ops[0];
  }
  // A view-private file among the contributors: a warning, no version.
  auto w = run({"private.c", "a"}, "co");
  EXPECT_EQ(w.rc, 0) << w.err;
  EXPECT_EQ(w.err,
            "Can't record a merge arrow from \"private.c\" (not version "
            "from same element).\n");
  EXPECT_EQ(w.nvers, 1);
  EXPECT_EQ(w.base, 0u);
}

}  // namespace

namespace {

// A name resolved inside a merge's scope is asked once, and every later
// caller gets what its own resolution would have written, down to a
// pathname cut to its room; a name that resolves to nothing is asked (and
// reported) each time, and nothing is kept past the scope.
TEST(CmdMergeNames, ResolvedOnceInTheScopeOnly) {
  struct answer {
    int rc;
    vob_vob_h_t_struct* vob;
    uint32_t dbid, elem;
    vob_mtype_t kind;
    std::string pname;
  };
  auto ask = [](const char* name, size_t room, int quiet = 1) {
    answer a{};
    std::vector<char> buf(room, 'x');
    a.rc = cmd__merge_resolve(name, quiet, 0, &a.vob, &a.dbid, &a.elem, &a.kind, room, buf.data());
    a.pname.assign(buf.data(), strnlen(buf.data(), room));
    return a;
  };
  g_resolved = 0;
  {
    cmd__merge_names scope;
    answer first = ask("b", CMD_MERGE_PNAME_SIZE);
    EXPECT_EQ(first.rc, 0);
    EXPECT_EQ(first.dbid, uint32_t{B});
    EXPECT_EQ(first.pname, "b");
    answer again = ask("b", 256, 0);
    EXPECT_EQ(g_resolved, 1);
    EXPECT_EQ(again.vob, kVob);
    EXPECT_EQ(again.dbid, uint32_t{B});
    EXPECT_EQ(again.elem, kElem);
    EXPECT_EQ(again.kind, 8);
    EXPECT_EQ(again.pname, "b");
    // A room too small takes the cut a resolution of its own leaves.
    EXPECT_EQ(ask("f@@/main/0", CMD_MERGE_PNAME_SIZE).pname, "f@@/main/0");
    EXPECT_EQ(ask("f@@/main/0", 4).pname, "f@@");
    EXPECT_EQ(g_resolved, 2);
    {
      cmd__merge_names inner;
      EXPECT_EQ(ask("b", 256).dbid, uint32_t{B});
      EXPECT_EQ(g_resolved, 3);
    }
    EXPECT_EQ(ask("b", 256).dbid, uint32_t{B});
    EXPECT_EQ(g_resolved, 3);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ask("nothing", 256, 0).rc, 1002);
    EXPECT_EQ(ask("nothing", 256, 0).rc, 1002);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "not found: nothing\nnot found: nothing\n");
    EXPECT_EQ(g_resolved, 5);
    scope.end();
    ask("b", 256);
    EXPECT_EQ(g_resolved, 6);
  }
  ask("b", 256);
  ask("b", 256);
  EXPECT_EQ(g_resolved, 8);
}

}  // namespace

// Elements, versions and their data against real repositories: the type
// managers of the build installed in a private product home, checkouts and
// checkins in no view and in views a fake hook table describes, children
// killed in the middle of a checkin, and the engine's own check after.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../src/vob_data.h"
#include "../src/vob_int.h"
#include "db/db_api.h"
#include "db/db_api_proc.h"
#include "db/db_sec_api.h"
#include "db/db_wkf_api.h"
#include "ks/credutl.h"
#include "os/watch.h"
#include "tbs/acl.h"
#include "tbs/mgr.h"
#include "testing/support.h"
#include "vob/vob.h"
#include "vob/vob_diffchkpnt.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"
#include "vob/vob_wkf_bl.h"

namespace fs = std::filesystem;

namespace {

constexpr vob_mtype_t kElemType = 13, kBranchType = 14, kAttrType = 15, kLabelType = 20;
// The merge mode that decides where it can and aborts otherwise.
constexpr int kAbortMode = 2;

using tv_testing::read_file;
using tv_testing::write_file;

// Views a test describes: tag -> uuid, and the -mkbranch and selected
// version of each.
struct FakeViews {
  std::map<std::string, tbs_uuid_t> uuids;
  std::string mkbranch;
  uint32_t selected = 0, loaded = 0;
  std::vector<std::string> notices;
  std::string copy;       // the element's pathname in the view ("" none)
  bool hijacked = false;  // the view's copy differs from its load
  // Each hook asked, with the hold of the change stamps it was asked in.
  std::vector<std::pair<std::string, uint64_t>> asked;
  void ask(const char* hook) { asked.emplace_back(hook, os_watch_held()); }
};
FakeViews* fake = nullptr;

int by_tag(void*, const char* tag, vob_view_ident_t* v) {
  fake->ask("by_tag");
  auto it = fake->uuids.find(tag);
  if (it == fake->uuids.end()) return VOB_ST_NOT_FOUND;
  v->uuid = it->second;
  snprintf(v->tag, sizeof v->tag, "%s", tag);
  snprintf(v->host, sizeof v->host, "%s", "localhost");
  snprintf(v->storage, sizeof v->storage, "/views/%s", tag);
  return 0;
}
int mkbranch(void*, const char*, vob_vob_h_t_struct*, uint32_t, size_t size, char* out) {
  fake->ask("mkbranch");
  if (fake->mkbranch.empty()) return VOB_ST_NOT_FOUND;
  snprintf(out, size, "%s", fake->mkbranch.c_str());
  return 0;
}
int selected(void*, const char*, vob_vob_h_t_struct*, uint32_t, uint32_t* sel, uint32_t* loaded) {
  fake->ask("selected");
  *sel = fake->selected;
  *loaded = fake->loaded;
  return fake->selected ? 0 : VOB_ST_NOT_FOUND;
}
int copy_pname(void*, const char*, vob_vob_h_t_struct*, uint32_t, size_t size, char* out) {
  fake->ask("pname");
  if (fake->copy.empty()) return VOB_ST_NOT_FOUND;
  snprintf(out, size, "%s", fake->copy.c_str());
  return 0;
}
int hijacked(void*, const char*, vob_vob_h_t_struct*, uint32_t, int* flag) {
  fake->ask("hijacked");
  *flag = fake->hijacked ? 1 : 0;
  return fake->loaded ? 0 : VOB_ST_NOT_FOUND;
}
int notify(void*, const char* tag, vob_vob_h_t_struct*, uint32_t, uint32_t, vob_view_load_op_t op,
           const char* pname) {
  fake->ask("notify");
  fake->notices.push_back(std::string(tag) + ":" + std::to_string(op) + ":" + pname);
  return 0;
}

// The registry's tags looked up by name, as a pathname's leading parts are:
// found at every length (short, at the bounds of the length filter, long),
// never for a name of a listed length but other text, nor for a length no
// tag has.
TEST(VobTagNames, FindEveryListedNameAndNoOther) {
  vob__tag_names_t names;
  const std::string at62 = "/" + std::string(61, 'a'), at63 = "/" + std::string(62, 'b'),
                    at64 = "/" + std::string(63, 'c'), at200 = "/" + std::string(199, 'd');
  const std::string listed[] = {"/p", "/vobs/src", at62, at63, at64, at200};
  for (const std::string& t : listed) names.add(t.c_str());
  names.index();
  for (const std::string& t : listed) EXPECT_TRUE(names.has(t)) << t.size();
  const std::string not_listed[] = {"/q",
                                    "/vobs/srd",
                                    "/vobs/src/x",
                                    "/vobs",
                                    "",
                                    "/" + std::string(61, 'x'),
                                    "/" + std::string(62, 'x'),
                                    "/" + std::string(100, 'd'),
                                    at200 + "/",
                                    at64.substr(0, 63)};
  for (const std::string& n : not_listed) EXPECT_FALSE(names.has(n)) << n;
  vob__tag_names_t none;
  none.index();
  EXPECT_FALSE(none.has("/p"));
}

class VobVer : public ::testing::Test {
 protected:
  tv_testing::TempHome home;
  tv_testing::PrivateLockManager lockmgr;
  tv_testing::TempDir work{"vobver"};
  vob_vob_h_t_struct* vob = nullptr;
  std::string storage;
  FakeViews views;
  vob_event_info_t ev{};

  void SetUp() override {
    ASSERT_TRUE(lockmgr.started());
    home.install_templates();
    home.install_type_managers();
    storage = (home / "var/a.vbs").string();
    ASSERT_EQ(0, vob_ob_create_fl_schema(storage.c_str(), "/vobs/a", "", 0, 0, &vob)) << log();
    vob_event_info_get_curr(vob, nullptr, &ev);
    fake = &views;
  }
  void TearDown() override {
    vob_view_set_hooks(nullptr);
    fake = nullptr;
    vob_ob_close_all();
  }

  std::string log() { return read_file(home / "log/vob_log"); }

  void install_views() {
    vob_view_hooks_t h{};
    h.version = VOB_VIEW_HOOKS_VERSION;
    h.size = sizeof h;
    h.view_by_tag = by_tag;
    h.get_mkbranch = mkbranch;
    h.get_selected_ver = selected;
    h.load_notify = notify;
    h.obj_to_pname = copy_pname;
    h.get_hijacked = hijacked;
    ASSERT_EQ(0, vob_view_set_hooks(&h));
    for (const char* t : {"v1", "v2"}) {
      tbs_uuid_t u;
      tbs_uuid_create(&u);
      views.uuids[t] = u;
    }
  }

  uint32_t root() {
    uint32_t r = 0;
    EXPECT_EQ(0, vob_ob_get_root_nsdir_elem(vob, &r));
    return r;
  }
  uint32_t main_of(uint32_t elem) {
    uint32_t b = 0;
    EXPECT_EQ(0, vob_elem_get_main_branch(vob, elem, &b));
    return b;
  }
  uint32_t latest(uint32_t bra) {
    uint32_t v = 0;
    EXPECT_EQ(0, vob_branch_get_latest_ver(vob, bra, &v));
    return v;
  }
  std::string id(uint32_t ver) {
    char buf[1024] = "";
    EXPECT_EQ(0, vob_ver_get_idstr(vob, ver, sizeof buf, buf));
    return buf;
  }
  std::string data(uint32_t ver) {
    char buf[4096] = "";
    EXPECT_EQ(0, vob_ver_get_data_pname(vob, ver, sizeof buf, buf)) << log();
    return read_file(buf);
  }
  // A new element in the root directory (checked out and in around it).
  uint32_t mkelem(const char* name, const char* eltype) {
    uint32_t type = 0, dir = root(), co = 0, elem = 0, nv = 0;
    EXPECT_EQ(0, vob_resolve_type(vob, kElemType, eltype, 0, 0, &type));
    EXPECT_EQ(0, vob_utl_checkout_pvt(vob, nullptr, nullptr, dir, 0, 0, nullptr, VOB_CO_NDATA,
                                      nullptr, 0, &ev, nullptr, nullptr, 0, &co));
    EXPECT_EQ(0, vob_elem_create_cat_pname_update(vob, co, name, type, &ev, &elem, nullptr))
        << log();
    EXPECT_EQ(0, vob_utl_checkin(vob, nullptr, nullptr, dir, main_of(dir), nullptr, 1, 0, 0, 0, 1,
                                 0, &ev, &nv));
    return elem;
  }
  int co(uint32_t elem, uint32_t bra, const fs::path& file, int flags = 0,
         const char* view = nullptr, uint32_t* ck = nullptr, std::vector<uint32_t> merges = {}) {
    uint32_t c = 0;
    int st = vob_utl_checkout_pvt(vob, file.c_str(), file.c_str(), elem, bra, 0, view, flags,
                                  merges.data(), static_cast<int>(merges.size()), &ev, nullptr,
                                  nullptr, 0, &c);
    if (ck) *ck = c;
    return st;
  }
  int ci(uint32_t elem, uint32_t bra, const fs::path& file, uint32_t* nv = nullptr,
         const char* view = nullptr) {
    uint32_t v = 0;
    int st =
        vob_utl_checkin(vob, file.c_str(), nullptr, elem, bra, view, 1, 0, 0, 0, 0, 0, &ev, &v);
    if (nv) *nv = v;
    return st;
  }
  // A new version of the element on its main branch holding text, checked
  // out to file and in again.
  void add_version(uint32_t e, const fs::path& file, const std::string& text) {
    ASSERT_EQ(0, co(e, main_of(e), file));
    write_file(file, text);
    ASSERT_EQ(0, ci(e, main_of(e), file)) << log();
  }
  tv_testing::RunResult check() {
    vob_ob_close_all();
    std::string db = storage + "/db";
    auto r = tv_testing::run({tv_testing::bin_dir() + "/tvdb", "check", db + "/vob_db.dbd", db});
    EXPECT_EQ(0, vob_resolve_vob("/vobs/a", 0, &vob));
    return r;
  }
  template <class F>
  int in_child(F fn) {
    vob_ob_close_all();
    pid_t pid = fork();
    if (pid == 0) _exit(fn());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // A change made straight through the engine (objects this library does
  // not make itself: activities, link counts).
  template <class F>
  int raw(int area, F fn) {
    vob_ob_end_reads();
    db_handle_t* d = vob->db;
    if (db_start_trans(d, 2, area) != 0) return -1;
    int s = fn(d);
    if (s == 0) return db_end_trans(d);
    db_abort_trans(d);
    return s;
  }
  int containers() {
    int n = 0;
    for (auto& e : fs::directory_iterator(storage + "/s/sdft")) n += e.is_regular_file();
    return n;
  }
};

std::string random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// The whole road: text and binary elements, three checkins each, a branch,
// a merge with its arrow, a moved label, an attribute, a lock that refuses a
// checkin, uncheckout keeping the file, rmver and rmelem; every version
// constructs back byte-identical and the engine's check is clean.
TEST_F(VobVer, WalkThrough) {
  uint32_t txt = mkelem("a.txt", "text_file"), bin = mkelem("b.bin", "binary_delta_file");
  uint32_t tmain = main_of(txt), bmain = main_of(bin);
  fs::path tf = work / "a.txt", bf = work / "b.bin";
  std::map<uint32_t, std::string> expect;
  std::string text;
  for (int i = 1; i <= 3; i++) {
    ASSERT_EQ(0, co(txt, tmain, tf)) << log();
    EXPECT_EQ(text, read_file(tf));  // the predecessor's data, writable
    text += "line " + std::to_string(i) + "\n";
    write_file(tf, text);
    uint32_t nv = 0;
    ASSERT_EQ(0, ci(txt, tmain, tf, &nv)) << log();
    EXPECT_EQ("/main/" + std::to_string(i), id(nv));
    expect[nv] = text;
    ASSERT_EQ(0, co(bin, bmain, bf)) << log();
    std::string bytes = random_bytes(3000 + 500 * static_cast<size_t>(i), static_cast<uint32_t>(i));
    write_file(bf, bytes);
    ASSERT_EQ(0, ci(bin, bmain, bf, &nv)) << log();
    expect[nv] = bytes;
  }
  // A branch from /main/2, a version on it, merged back into main.
  uint32_t dev_type = 0, dev = 0, v2 = 0;
  ASSERT_EQ(0, vob_brtype_create(vob, "dev", 0, &ev, &dev_type));
  ASSERT_EQ(0, vob_branch_get_ver(vob, tmain, 2, &v2));
  ASSERT_EQ(0, vob_elem_create_branch(vob, v2, dev_type, &ev, &dev)) << log();
  char bp[256];
  ASSERT_EQ(0, vob_branch_get_pname(vob, dev, sizeof bp, bp));
  EXPECT_STREQ("/main/dev", bp);
  EXPECT_EQ(expect[v2], data(latest(dev)));  // version 0 of a branch is its origin
  ASSERT_EQ(0, co(txt, dev, tf)) << log();
  write_file(tf, "from dev\n" + expect[v2]);
  uint32_t dev1 = 0, merged = 0;
  ASSERT_EQ(0, ci(txt, dev, tf, &dev1));
  expect[dev1] = "from dev\n" + expect[v2];
  ASSERT_EQ(0, co(txt, tmain, tf, 0, nullptr, nullptr, {dev1})) << log();
  write_file(tf, "from dev\n" + text);
  ASSERT_EQ(0, ci(txt, tmain, tf, &merged));
  expect[merged] = "from dev\n" + text;
  uint32_t hl = 0;
  EXPECT_EQ(0, vob_ver_find_merge(vob, dev1, merged, &hl));
  uint32_t anc = 0;
  ASSERT_EQ(0, vob_ver_find_anc_ver(vob, dev1, latest(tmain), &anc));
  EXPECT_EQ(dev1, anc);  // the merge source is an ancestor of the merge result
  {
    // The nearest common ancestor, whichever way round and through which
    // edge (predecessor or merge arrow) one version descends from the other.
    uint32_t m3 = 0, dev0 = 0;
    ASSERT_EQ(0, vob_branch_get_ver(vob, tmain, 3, &m3));
    ASSERT_EQ(0, vob_branch_get_ver(vob, dev, 0, &dev0));
    const struct {
      uint32_t v1, v2, want;
    } cases[] = {
        {merged, dev1, dev1},  // the second an ancestor through the arrow
        {dev1, v2, v2},        // through predecessors across the branch
        {dev1, dev0, dev0},    // the direct predecessor
        {dev1, dev1, dev1},    // the same version
        {dev1, m3, v2},        // neither descends from the other
        {m3, dev1, v2},
    };
    for (const auto& c : cases) {
      uint32_t got = 0;
      ASSERT_EQ(0, vob_ver_find_anc_ver(vob, c.v1, c.v2, &got)) << id(c.v1) << " " << id(c.v2);
      EXPECT_EQ(id(c.want), id(got)) << id(c.v1) << " " << id(c.v2);
    }
  }
  // The binary element's first version on a branch starts a container of
  // its own; the older versions stay readable in theirs.
  uint32_t bdev = 0, b3 = latest(bmain), bd1 = 0;
  ASSERT_EQ(0, vob_elem_create_branch(vob, b3, dev_type, &ev, &bdev)) << log();
  ASSERT_EQ(0, co(bin, bdev, bf)) << log();
  EXPECT_EQ(expect[b3], read_file(bf));
  write_file(bf, random_bytes(4000, 9));
  ASSERT_EQ(0, ci(bin, bdev, bf, &bd1)) << log();
  expect[bd1] = random_bytes(4000, 9);
  for (const auto& [ver, bytes] : expect) EXPECT_EQ(bytes, data(ver)) << id(ver);
  // A label moved from /main/1 to /main/3.
  uint32_t rel = 0, v1 = 0, v3 = 0, at = 0;
  ASSERT_EQ(0, vob_lbtype_create(vob, "REL1", 0, &ev, &rel));
  ASSERT_EQ(0, vob_branch_get_ver(vob, tmain, 1, &v1));
  ASSERT_EQ(0, vob_branch_get_ver(vob, tmain, 3, &v3));
  ASSERT_EQ(0, vob_ver_add_labels(vob, v1, &rel, 1, 0, &ev));
  EXPECT_EQ(VOB_ST_EXISTS, vob_ver_add_labels(vob, v3, &rel, 1, 0, &ev));
  ASSERT_EQ(0, vob_ver_add_labels(vob, v3, &rel, 1, 1, &ev));
  ASSERT_EQ(0, vob_resolve_ver_idstr(vob, txt, "REL1", &at));
  EXPECT_EQ(v3, at);
  // An attribute on a version, read back.
  uint32_t bug = 0;
  ASSERT_EQ(0, vob_attype_create(vob, "Reviewer", 4, &ev, &bug));
  vob_attr_value_t val{}, got{};
  ASSERT_EQ(0, vob_val_str_to_value(4, "\"ann \\\"b\\\"\"", &val));
  ASSERT_EQ(0, vob_obj_add_attr(vob, v3, bug, &val, &ev));
  ASSERT_EQ(0, vob_obj_get_attr(vob, v3, bug, &got));
  EXPECT_EQ("ann \"b\"", std::string(got.s, static_cast<size_t>(got.len)));
  vob_attr_value_free(&val);
  vob_attr_value_free(&got);
  // A lock on the element refuses the checkin of a checkout made before it.
  ASSERT_EQ(0, co(bin, bmain, bf));
  write_file(bf, "changed");
  ASSERT_EQ(0, vob_obj_lock(vob, bin, 0, nullptr, 0, &ev));
  uint32_t before = latest(bmain);
  EXPECT_EQ(VOB_ST_FAIL, ci(bin, bmain, bf));
  EXPECT_EQ(before, latest(bmain));
  int locked = 0;
  EXPECT_EQ(0, vob_ob_is_locked(vob, bin, &locked));
  EXPECT_EQ(1, locked);
  ASSERT_EQ(0, vob_obj_unlock(vob, bin, &ev));
  // Uncheckout keeping the file: the edit is kept beside, the data restored.
  ASSERT_EQ(0, vob_utl_uncheckout_srfm(vob, bf.c_str(), bin, bmain, 0, 1, nullptr, &ev)) << log();
  EXPECT_EQ("changed", read_file(work / "b.bin.keep"));
  EXPECT_EQ(expect[before], read_file(bf));
  uint32_t ck = 0;
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_branch_get_ckout_ver(vob, bmain, nullptr, &ck));
  // rmver of /main/2 of the binary element, then the whole text element.
  uint32_t b2 = 0;
  ASSERT_EQ(0, vob_branch_get_ver(vob, bmain, 2, &b2));
  ASSERT_EQ(0, vob_elem_delete_vers(vob, bin, &b2, 1, &ev)) << log();
  expect.erase(b2);
  int found = 1;
  EXPECT_EQ(0, vob_obj_exists(vob, b2, &found));
  EXPECT_EQ(0, found);
  for (const auto& [ver, bytes] : expect) EXPECT_EQ(bytes, data(ver)) << id(ver);
  ASSERT_EQ(0, vob_elem_delete(vob, txt, &ev)) << log();
  uint32_t gone = 0;
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_nsdir_lookup_obj(vob, latest(main_of(root())), "a.txt", &gone));
  for (const auto& [ver, bytes] : expect) {
    int exists = 0;
    vob_obj_exists(vob, ver, &exists);
    if (exists) {
      EXPECT_EQ(bytes, data(ver));
    }
  }
  EXPECT_EQ(2, containers());  // the binary element's: main and its branch
  auto r = check();
  EXPECT_EQ(0, r.status) << r.out << r.err;
}

// The candidates a checkout offers, and the checkout that follows, in views
// a fake hook table describes.
// Removals inside one change: a dropped change keeps the elements and the
// files their versions read from; a written one takes every name of each
// (a second name in one folder too, and with a hint naming another
// element), and the files go only then.
TEST_F(VobVer, ElementsRemovedInOneChange) {
  uint32_t e1 = mkelem("k1.txt", "text_file"), e2 = mkelem("k2.txt", "text_file");
  fs::path f = work / "k.txt";
  std::map<uint32_t, std::string> wrote;
  for (uint32_t e : {e1, e2}) {
    ASSERT_EQ(0, co(e, main_of(e), f)) << log();
    write_file(f, "text of " + std::to_string(e) + "\n");
    uint32_t nv = 0;
    ASSERT_EQ(0, ci(e, main_of(e), f, &nv)) << log();
    wrote[nv] = "text of " + std::to_string(e) + "\n";
  }
  // k2.txt's second name in the root.
  uint32_t dir = root(), rco = 0, nv = 0;
  ASSERT_EQ(0, vob_utl_checkout_pvt(vob, nullptr, nullptr, dir, 0, 0, nullptr, VOB_CO_NDATA,
                                    nullptr, 0, &ev, nullptr, nullptr, 0, &rco));
  ASSERT_EQ(0, vob_nsdir_catalog_obj(vob, rco, "k2b.txt", e2, &ev)) << log();
  ASSERT_EQ(0, vob_utl_checkin(vob, nullptr, nullptr, dir, main_of(dir), nullptr, 1, 0, 0, 0, 1, 0,
                               &ev, &nv));
  const uint32_t rootv = latest(main_of(dir));
  const int before = containers();
  auto exists = [&](uint32_t o) {
    int found = 0;
    EXPECT_EQ(0, vob_obj_exists(vob, o, &found));
    return found != 0;
  };
  ASSERT_EQ(0, vob_change_begin(vob));
  ASSERT_EQ(0, vob_elem_delete(vob, e1, &ev)) << log();
  ASSERT_EQ(0, vob_elem_delete_at(vob, e2, rootv, "k2.txt", &ev)) << log();
  ASSERT_EQ(0, vob_change_end(vob, 0));
  EXPECT_TRUE(exists(e1));
  EXPECT_TRUE(exists(e2));
  EXPECT_EQ(before, containers());
  for (const auto& [ver, text] : wrote) EXPECT_EQ(text, data(ver)) << id(ver);
  ASSERT_EQ(0, vob_change_begin(vob));
  ASSERT_EQ(0, vob_elem_delete_at(vob, e2, rootv, "k1.txt", &ev)) << log();
  ASSERT_EQ(0, vob_elem_delete_at(vob, e1, rootv, "k1.txt", &ev)) << log();
  EXPECT_EQ(before, containers());  // not before the change is written
  ASSERT_EQ(0, vob_change_end(vob, 1));
  EXPECT_FALSE(exists(e1));
  EXPECT_FALSE(exists(e2));
  EXPECT_EQ(before - 2, containers());
  uint32_t gone = 0;
  for (const char* n : {"k1.txt", "k2.txt", "k2b.txt"})
    EXPECT_EQ(VOB_ST_NOT_FOUND, vob_nsdir_lookup_obj(vob, rootv, n, &gone)) << n;
  auto r = check();
  EXPECT_EQ(0, r.status) << r.out << r.err;
}

// What a caller leaves for after a change runs once the change is written,
// before the change's own steps; never for a dropped change; at once
// outside a change.
TEST_F(VobVer, WhatWaitsForAChangeRunsOnceItIsWritten) {
  std::vector<std::string> ran;
  auto note = [](void* p) { static_cast<std::vector<std::string>*>(p)->push_back("note"); };
  ASSERT_EQ(0, vob_change_on_written(vob, note, &ran));
  EXPECT_EQ(1u, ran.size());
  ran.clear();
  const uint32_t dir = root();
  for (int keep : {0, 1}) {
    SCOPED_TRACE(keep);
    uint32_t rco = 0;
    ASSERT_EQ(0, vob_change_begin(vob));
    ASSERT_EQ(0, vob_change_on_written(vob, note, &ran));
    ASSERT_EQ(0, vob_utl_checkout_pvt(vob, nullptr, nullptr, dir, 0, 0, nullptr, VOB_CO_NDATA,
                                      nullptr, 0, &ev, nullptr, nullptr, 0, &rco))
        << log();
    EXPECT_TRUE(ran.empty());
    ASSERT_EQ(0, vob_change_end(vob, keep));
    EXPECT_EQ(keep ? 1u : 0u, ran.size());
    uint32_t now = 0;
    EXPECT_EQ(keep ? 0 : VOB_ST_NOT_FOUND, vob_elem_get_ckout(vob, dir, nullptr, &now));
  }
  EXPECT_EQ(VOB_ST_INVALID, vob_change_on_written(vob, nullptr, nullptr));
}

// Version 0's container of an element checked in by the same change is
// never written to the pool; one the change still names when written is
// there and reads back; a dropped change leaves neither.  No staging folder
// of this process is left behind.
TEST_F(VobVer, ChangeStagesVersionZeroOfElementsCheckedInAtOnce) {
  auto stages = [] {
    int n = 0;
    const std::string mine = "tolvane-stage." + std::to_string(getpid()) + ".";
    for (auto& e : fs::directory_iterator("/dev/shm"))
      n += e.path().filename().string().rfind(mine, 0) == 0;
    return n;
  };
  mkelem("first.txt", "text_file");  // the pool's folder
  uint32_t type = 0, dir = root(), dco = 0, nv = 0;
  ASSERT_EQ(0, vob_resolve_type(vob, kElemType, "text_file", 0, 0, &type));
  ASSERT_EQ(0, vob_utl_checkout_pvt(vob, nullptr, nullptr, dir, 0, 0, nullptr, VOB_CO_NDATA,
                                    nullptr, 0, &ev, nullptr, nullptr, 0, &dco));
  const int before = containers();
  fs::path f = work / "s.txt";
  write_file(f, "staged text\n");
  for (int keep : {0, 1}) {
    SCOPED_TRACE(keep);
    uint32_t a = 0, b = 0, a0 = 0, b0 = 0, aco = 0, a1 = 0;
    ASSERT_EQ(0, vob_change_begin(vob));
    ASSERT_EQ(0, vob_change_next_elem_checked_in(vob));
    ASSERT_EQ(0, vob_elem_create_cat_pname_update(vob, dco, "sa.txt", type, &ev, &a, &a0)) << log();
    ASSERT_EQ(0, co(a, main_of(a), f, VOB_CO_NDATA, nullptr, &aco)) << log();
    ASSERT_EQ(0, ci(a, main_of(a), f, &a1)) << log();
    // Named by the change when it is written: b's version 0 is kept.
    ASSERT_EQ(0, vob_change_next_elem_checked_in(vob));
    ASSERT_EQ(0, vob_elem_create_cat_pname_update(vob, dco, "sb.txt", type, &ev, &b, &b0)) << log();
    EXPECT_EQ(before + 1, containers());  // a's first version's alone, no version 0
    ASSERT_EQ(0, vob_change_end(vob, keep)) << log();
    EXPECT_EQ(0, stages());
    if (!keep) {
      EXPECT_EQ(before, containers());
      continue;
    }
    EXPECT_EQ(before + 2, containers());
    EXPECT_EQ("staged text\n", data(a1));
    EXPECT_EQ("", data(a0));
    EXPECT_EQ("", data(b0));
  }
  ASSERT_EQ(0, vob_utl_checkin(vob, nullptr, nullptr, dir, main_of(dir), nullptr, 1, 0, 0, 0, 1, 0,
                               &ev, &nv));
  auto r = check();
  EXPECT_EQ(0, r.status) << r.out << r.err;
}

TEST_F(VobVer, CheckoutCandidateFlags) {
  install_views();
  uint32_t e = mkelem("f", "text_file"), m = main_of(e);
  fs::path f = work / "f";
  for (int i = 0; i < 2; i++) {
    ASSERT_EQ(0, co(e, m, f, 0, "v1"));
    write_file(f, std::to_string(i));
    ASSERT_EQ(0, ci(e, m, f, nullptr, "v1")) << log();
  }
  uint32_t v1 = 0, v2 = latest(m);
  ASSERT_EQ(0, vob_branch_get_ver(vob, m, 1, &v1));
  struct Case {
    const char* what;
    uint32_t ver;
    int flags;
    const char* view;
    std::vector<uint32_t> want;  // flags of each candidate
  };
  std::vector<Case> cases = {
      {"the latest", 0, 0, "v1", {0}},
      {"an older version", v1, 0, "v1", {VOB_CAND_NOT_LATEST | VOB_CAND_NOT_CHECKOUTABLE, 0}},
  };
  // The branch is given, as "-branch" does, except where the view chooses.
  auto run = [&](const Case& c, uint32_t bra) {
    vob_co_candidate_t cands[VOB_UTL_CO_MAX_VERS];
    int n = 0;
    ASSERT_EQ(0, vob_utl_co_candidates(vob, e, bra, c.ver, c.view, c.flags, cands, &n)) << c.what;
    ASSERT_EQ(c.want.size(), static_cast<size_t>(n)) << c.what;
    for (int i = 0; i < n; i++) EXPECT_EQ(c.want[static_cast<size_t>(i)], cands[i].flags) << c.what;
  };
  for (const auto& c : cases) run(c, m);
  // v1 reserves the branch: v2 sees it reserved elsewhere unless unreserved,
  // and v1 sees its own checkout.
  ASSERT_EQ(0, co(e, m, f, 0, "v1"));
  run({"reserved elsewhere", 0, 0, "v2", {VOB_CAND_RESERVED_ELSEWHERE}}, m);
  run({"unreserved", 0, VOB_CO_UNRESERVED, "v2", {0}}, m);
  run({"own checkout", 0, 0, "v1", {VOB_CAND_RESERVED_ELSEWHERE | VOB_CAND_NOT_CHECKOUTABLE}}, m);
  EXPECT_EQ(VOB_ST_FAIL, co(e, m, work / "g", 0, "v2"));
  uint32_t unres = 0;
  ASSERT_EQ(0, co(e, m, work / "g", VOB_CO_UNRESERVED, "v2", &unres)) << log();
  vob_ckout_info_t info{};
  ASSERT_EQ(0, vob_ver_get_ckout_info(vob, unres, &info));
  EXPECT_EQ(0, info.reserved);
  EXPECT_EQ(0, std::memcmp(&info.view_uuid, &views.uuids["v2"], sizeof info.view_uuid));
  // Reserve is refused while v1 holds it; after v1 cancels, v2 may.
  EXPECT_EQ(VOB_ST_FAIL, vob_branch_reserve(vob, m, "v2", &ev));
  ASSERT_EQ(0, vob_utl_uncheckout_srfm(vob, f.c_str(), e, m, 0, 0, "v1", &ev));
  EXPECT_EQ(0, vob_branch_reserve(vob, m, "v2", &ev));
  ASSERT_EQ(0, vob_utl_uncheckout_srfm(vob, (work / "g").c_str(), e, m, 0, 0, "v2", &ev));
  // A view that selects an older version and loads another.
  views.selected = v1;
  views.loaded = v2;
  run({"selected older",
       0,
       0,
       "v1",
       {VOB_CAND_NOT_LATEST | VOB_CAND_NOT_CHECKOUTABLE | VOB_CAND_NOT_LOADED,
        VOB_CAND_NOT_AFTER_UPDATE}},
      0);
  // A view whose config spec makes a branch: the checkout sprouts it first.
  views.selected = views.loaded = 0;
  uint32_t feat = 0, ck = 0, b = 0;
  ASSERT_EQ(0, vob_brtype_create(vob, "feat", 0, &ev, &feat));
  views.mkbranch = "feat";
  ASSERT_EQ(0, co(e, 0, f, 0, "v1", &ck)) << log();
  EXPECT_EQ("/main/feat/CHECKEDOUT", id(ck));
  EXPECT_EQ("1", read_file(f));
  write_file(f, "on feat");
  ASSERT_EQ(0, vob_ver_get_branch(vob, ck, &b));
  ASSERT_EQ(0, ci(e, b, f, nullptr, "v1"));
  EXPECT_EQ((std::vector<std::string>{"v1:1:" + f.string(), "v1:2:" + f.string()}),
            std::vector<std::string>(views.notices.end() - 2, views.notices.end()));
  // Without hooks the same call is in no view: no branch is made.
  vob_view_set_hooks(nullptr);
  ASSERT_EQ(0, co(e, 0, f, 0, "v1", &ck));
  EXPECT_EQ("/main/CHECKEDOUT", id(ck));
}

// A refused checkout names the candidate it refuses (its version, its
// branch and the view holding it), and a choice handler is shown every
// candidate's names, as vob_utl_co_candidates gives them.
TEST_F(VobVer, CheckoutRefusalsAndTheHandlerNameTheCandidates) {
  install_views();
  uint32_t e = mkelem("f", "text_file"), m = main_of(e);
  fs::path f = work / "f";
  for (int i = 0; i < 2; i++) {
    ASSERT_EQ(0, co(e, m, f, 0, "v1"));
    write_file(f, std::to_string(i));
    ASSERT_EQ(0, ci(e, m, f, nullptr, "v1")) << log();
  }
  uint32_t v1 = 0, feat = 0, fb = 0;
  ASSERT_EQ(0, vob_branch_get_ver(vob, m, 1, &v1));
  ASSERT_EQ(0, vob_brtype_create(vob, "feat", 0, &ev, &feat));
  ASSERT_EQ(0, vob_elem_create_branch(vob, v1, feat, &ev, &fb));
  auto refused = [&](uint32_t bra, uint32_t ver, const char* view) {
    uint32_t ck = 0;
    testing::internal::CaptureStderr();
    int st = vob_utl_checkout_pvt(vob, f.c_str(), f.c_str(), e, bra, ver, view, 0, nullptr, 0, &ev,
                                  nullptr, nullptr, 0, &ck);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(VOB_ST_FAIL, st) << err;
    return err;
  };
  // v1 holds /main reserved: an older version is refused by name, and so is
  // the branch to another view.
  ASSERT_EQ(0, co(e, m, work / "g", 0, "v1"));
  std::string err = refused(m, v1, "v1");
  EXPECT_NE(std::string::npos, err.find("Version \"/main/1\" is not the latest")) << err;
  err = refused(m, 0, "v2");
  EXPECT_NE(std::string::npos, err.find("Branch \"/main\" is checked out reserved by view \""))
      << err;
  ASSERT_EQ(0, vob_utl_uncheckout_srfm(vob, (work / "g").c_str(), e, m, 0, 0, "v1", &ev));
  views.mkbranch = "feat";
  views.selected = views.loaded = latest(m);
  err = refused(0, 0, "v1");
  EXPECT_NE(std::string::npos, err.find("Version \"/main/2\" cannot be checked out")) << err;
  views.mkbranch.clear();

  // The view selects /main/1: both candidates go to the handler, named.
  views.selected = views.loaded = v1;
  vob_co_candidate_t want[VOB_UTL_CO_MAX_VERS];
  int nwant = 0;
  ASSERT_EQ(0, vob_utl_co_candidates(vob, e, 0, 0, "v1", 0, want, &nwant));
  ASSERT_EQ(2, nwant);
  EXPECT_STREQ("/main/1", want[0].version_id);
  EXPECT_STREQ("/main", want[1].branch);
  static std::vector<vob_co_candidate_t> shown;
  shown.clear();
  auto refuse = [](const char*, void*, int n, const vob_co_candidate_t* c, void*, int, int*) {
    shown.assign(c, c + n);
    return -1;
  };
  uint32_t ck = 0;
  EXPECT_EQ(VOB_ST_FAIL, vob_utl_checkout_pvt(vob, f.c_str(), f.c_str(), e, 0, 0, "v1", 0, nullptr,
                                              0, &ev, refuse, nullptr, 0, &ck));
  ASSERT_EQ(2u, shown.size());
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(want[i].ver, shown[i].ver);
    EXPECT_EQ(want[i].flags, shown[i].flags);
    for (auto field : {&vob_co_candidate_t::display, &vob_co_candidate_t::branch,
                       &vob_co_candidate_t::version_id})
      EXPECT_STREQ(want[i].*field, shown[i].*field);
    EXPECT_STREQ(want[i].created_by, shown[i].created_by);
    EXPECT_STREQ(want[i].created_on, shown[i].created_on);
    EXPECT_STRNE("", shown[i].created_by);
  }
}

// A config spec asking for a branch the element already has: the
// candidate says so and the checkout is refused (no branch taken instead).
// A hijacked copy: candidates other than the loaded version need a merge,
// the choice handler is told, and the copy is never lost: moved aside, or
// kept as the checked-out file with -usehijack.
TEST_F(VobVer, MkbranchThatExistsAndHijackedCopies) {
  install_views();
  uint32_t e = mkelem("f", "text_file"), m = main_of(e);
  fs::path f = work / "f";
  for (int i = 0; i < 2; i++) {
    ASSERT_EQ(0, co(e, m, f));
    write_file(f, "main " + std::to_string(i + 1));
    ASSERT_EQ(0, ci(e, m, f)) << log();
  }
  uint32_t v1 = 0, v2 = latest(m), feat = 0, fb = 0;
  ASSERT_EQ(0, vob_branch_get_ver(vob, m, 1, &v1));
  ASSERT_EQ(0, vob_brtype_create(vob, "feat", 0, &ev, &feat));
  ASSERT_EQ(0, vob_elem_create_branch(vob, v1, feat, &ev, &fb));
  auto flags = [&](uint32_t bra) {
    vob_co_candidate_t cands[VOB_UTL_CO_MAX_VERS];
    int n = 0;
    std::vector<uint32_t> out;
    EXPECT_EQ(0, vob_utl_co_candidates(vob, e, bra, 0, "v1", 0, cands, &n));
    for (int i = 0; i < n; i++) out.push_back(cands[i].flags);
    return out;
  };
  views.mkbranch = "feat";
  views.selected = views.loaded = v2;
  EXPECT_EQ(std::vector<uint32_t>{VOB_CAND_MKBRANCH_EXISTS}, flags(0));
  // On the branch itself nothing is sprouted (it is just not the loaded one).
  EXPECT_EQ(std::vector<uint32_t>{VOB_CAND_NOT_AFTER_UPDATE | VOB_CAND_NOT_LOADED}, flags(fb));
  EXPECT_EQ(VOB_ST_FAIL, co(e, 0, f, 0, "v1"));
  uint32_t held = 0;
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_elem_get_ckout(vob, e, "v1", &held));
  views.mkbranch.clear();

  // The view loaded v1 and its copy was edited: v2 would need a merge.
  views.selected = views.loaded = v1;
  views.hijacked = true;
  views.copy = f.string();
  EXPECT_EQ((std::vector<uint32_t>{
                VOB_CAND_NOT_LATEST | VOB_CAND_NOT_CHECKOUTABLE,
                VOB_CAND_NOT_LOADED | VOB_CAND_NOT_AFTER_UPDATE | VOB_CAND_HIJACK_MERGE}),
            flags(0));
  views.selected = views.loaded = v2;
  EXPECT_EQ(std::vector<uint32_t>{0}, flags(m));
  // The handler hears of the hijack; the edit survives beside the checkout.
  write_file(f, "my edit");
  static int told = -1;
  auto choose = [](const char*, void*, int, const vob_co_candidate_t*, void*, int hij, int*) {
    told = hij;
    return -2;
  };
  uint32_t ck = 0;
  ASSERT_EQ(0, vob_utl_checkout_pvt(vob, f.c_str(), f.c_str(), e, m, 0, "v1", 0, nullptr, 0, &ev,
                                    choose, nullptr, 0, &ck))
      << log();
  EXPECT_EQ(1, told);
  EXPECT_EQ("main 2", read_file(f));
  EXPECT_EQ("my edit", read_file(work / "f.hijacked"));
  ASSERT_EQ(0, vob_utl_uncheckout_srfm(vob, f.c_str(), e, m, 0, 0, "v1", &ev));
  // With -usehijack the edited copy is the checked-out file.
  write_file(f, "kept edit");
  ASSERT_EQ(0, co(e, m, f, VOB_CO_USE_HIJACK, "v1", &ck)) << log();
  EXPECT_EQ("kept edit", read_file(f));
  EXPECT_FALSE(fs::exists(work / "f.hijacked.1"));
}

// The text manager run in-process (the library carries its code) stores
// byte for byte what its program stores, answers the same statuses, and is
// used only where its program is the installed one.
TEST_F(VobVer, TextManagerInProcessStoresWhatItsProgramStores) {
  const std::string s1 = "one\ntwo\nthree\n", s2 = "one\n2\nthree\nfour\n";
  write_file(work / "d1", s1);
  write_file(work / "d2", s2);
  const std::string stamp = "5f000000", e = "11111111.1111.1111.1111.111111111111",
                    b = "22222222.2222.2222.2222.222222222222",
                    v0 = "33333333.3333.3333.3333.333333333333",
                    v1 = "44444444.4444.4444.4444.444444444444",
                    v2 = "55555555.5555.5555.5555.555555555555";
  auto op = [](const char* name, std::vector<std::string> args) {
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    int status = -1;
    EXPECT_EQ(0, tbs_mgr_invoke_op("text_file_delta", name, static_cast<int>(argv.size()),
                                   argv.data(), &status));
    return status;
  };
  std::map<std::string, std::string> got[2];
  for (int spawn = 0; spawn < 2; spawn++) {
    SCOPED_TRACE(spawn ? "child" : "in-process");
    if (spawn) setenv("TOLVANE_MGR_SPAWN", "1", 1);
    fs::path d = work / (spawn ? "spawned" : "inproc");
    fs::create_directories(d);
    const std::string c0 = (d / "c0").string(), c1 = (d / "c1").string(), c2 = (d / "c2").string();
    EXPECT_EQ(103, op("create_element", {stamp, e, b, v0, c0}));
    EXPECT_EQ(
        103, op("create_version", {stamp, b, v1, "1", c1, b, v0, "0", c0, (work / "d1").string()}));
    EXPECT_EQ(
        103, op("create_version", {stamp, b, v2, "2", c2, b, v1, "1", c1, (work / "d2").string()}));
    EXPECT_EQ(231,
              op("create_version", {stamp, b, "66666666.6666.6666.6666.666666666666", "3",
                                    (d / "c3").string(), b, v2, "2", c2, (work / "d2").string()}));
    EXPECT_EQ(102, op("construct_version", {c2, (d / "out1").string(), v1}));
    EXPECT_EQ(2, op("construct_version", {(d / "none").string(), (d / "out2").string(), v1}));
    EXPECT_EQ(1, op("create_version", {stamp, b}));
    unsetenv("TOLVANE_MGR_SPAWN");
    for (const char* f : {"c0", "c1", "c2", "c3", "out1"}) got[spawn][f] = read_file(d / f);
    EXPECT_EQ(s1, got[spawn]["out1"]);
  }
  EXPECT_EQ(got[0], got[1]);

  // Another program installed under the manager's name runs as a child.
  fs::path other = work / "other";
  fs::create_directories(other / "text_file_delta");
  write_file(other / "txtdeltamgr.sh", "#!/bin/sh\nexit 99\n");
  fs::permissions(other / "txtdeltamgr.sh", fs::perms::owner_all);
  fs::create_symlink(other / "txtdeltamgr.sh", other / "text_file_delta/construct_version");
  fs::remove(home.lib() / "mgrs/text_file_delta");
  fs::create_directory_symlink(other / "text_file_delta", home.lib() / "mgrs/text_file_delta");
  EXPECT_EQ(99, op("construct_version", {"a", "b", v1}));
}

// Two processes reserving one branch at once: exactly one wins.
TEST_F(VobVer, TwoReservingOneBranchOneWins) {
  install_views();
  uint32_t e = mkelem("f", "text_file"), m = main_of(e);
  vob_ob_close_all();
  std::vector<pid_t> kids;
  for (const char* view : {"v1", "v2"}) {
    pid_t pid = fork();
    if (pid == 0) {
      vob_vob_h_t_struct* v = nullptr;
      if (vob_resolve_vob("/vobs/a", 0, &v) != 0) _exit(10);
      uint32_t ck = 0;
      std::string file = (work / view).string();
      _exit(vob_utl_checkout_pvt(v, file.c_str(), file.c_str(), e, m, 0, view, 0, nullptr, 0, &ev,
                                 nullptr, nullptr, 0, &ck) == 0
                ? 0
                : 1);
    }
    kids.push_back(pid);
  }
  int wins = 0;
  for (pid_t p : kids) {
    int status = 0;
    waitpid(p, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(10, WEXITSTATUS(status));
    wins += WEXITSTATUS(status) == 0;
  }
  EXPECT_EQ(1, wins);
  ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &vob));
  vob_cursor_h_t_struct* c = nullptr;
  uint32_t vers[8];
  int n = 0;
  ASSERT_EQ(0, vob_elem_next_ckouts(vob, e, nullptr, &c, 8, vers, &n));
  EXPECT_EQ(1, n);
  vob_ob_cursor_close(vob, &c);
}

// An atomic checkin of three where one is locked checks in none; unlocked,
// all three.
TEST_F(VobVer, AtomicCheckinIsAllOrNothing) {
  std::vector<uint32_t> elems;
  std::vector<vob_atomic_ci_entry_t> entries(3);
  for (int i = 0; i < 3; i++) {
    std::string name = "e" + std::to_string(i);
    elems.push_back(mkelem(name.c_str(), "text_file"));
    fs::path f = work / name;
    ASSERT_EQ(0, co(elems.back(), main_of(elems.back()), f));
    write_file(f, name + "\n");
    auto& en = entries[static_cast<size_t>(i)];
    en = vob_atomic_ci_entry_t{};
    en.vob = vob;
    en.elem = elems.back();
    en.branch = main_of(elems.back());
    snprintf(en.pname, sizeof en.pname, "%s", f.c_str());
    en.event = ev;
  }
  int before = containers();
  ASSERT_EQ(0, vob_obj_lock(vob, elems[2], 0, nullptr, 0, &ev));
  EXPECT_EQ(VOB_ST_FAIL, vob_utl_atomic_checkin(entries.data(), 3, 1, 0, 0, 0));
  for (uint32_t e : elems) {
    EXPECT_EQ("/main/0", id(latest(main_of(e))));
    uint32_t ck = 0;
    EXPECT_EQ(0, vob_branch_get_ckout_ver(vob, main_of(e), nullptr, &ck));
  }
  EXPECT_EQ(before, containers());  // the new containers went again
  ASSERT_EQ(0, vob_obj_unlock(vob, elems[2], &ev));
  ASSERT_EQ(0, vob_utl_atomic_checkin(entries.data(), 3, 1, 0, 0, 0)) << log();
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ("/main/1", id(entries[static_cast<size_t>(i)].newver));
    EXPECT_EQ("e" + std::to_string(i) + "\n", data(entries[static_cast<size_t>(i)].newver));
  }
}

// tvvob ci killed at each step of a checkin: the checkout is intact or the
// version complete, at most one unreferenced container is left, and the
// engine's check is clean.
TEST_F(VobVer, KilledCheckinLeavesCheckoutOrVersion) {
  const std::string tvvob = tv_testing::bin_dir() + "/tvvob";
  uint32_t e = mkelem("k.txt", "text_file"), m = main_of(e);
  fs::path f = work / "k.txt";
  int round = 0, kills = 0;
  for (const char* point : {"vob.ci.stored", "vob.ci.committed", ""}) {
    ASSERT_EQ(0, co(e, m, f)) << log();
    std::string text = "round " + std::to_string(++round) + "\n";
    write_file(f, text);
    uint32_t before = latest(m);
    vob_ob_close_all();
    auto r = tv_testing::run({tvvob, "ci", "/vobs/a", "k.txt", f.string()}, "",
                             {std::string("TVANE_FAULT_POINT=") + point});
    ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &vob));
    kills += r.status == 137;
    uint32_t now = latest(m), ck = 0;
    bool ckout = vob_branch_get_ckout_ver(vob, m, nullptr, &ck) == 0;
    if (*point == 0) {
      EXPECT_EQ(0, r.status) << r.err;
    }
    if (std::strcmp(point, "vob.ci.stored") == 0) {
      EXPECT_EQ(137, r.status);
      EXPECT_TRUE(ckout);
      EXPECT_EQ(before, now);
      EXPECT_EQ(1 + kills, containers());  // the new one, unreferenced
      // The checkin is done again, by this process.
      ASSERT_EQ(0, ci(e, m, f, &now)) << log();
    } else {
      EXPECT_FALSE(ckout);
      EXPECT_NE(before, now);
    }
    EXPECT_EQ(text, data(now));
    // The element's container, and at most one unreferenced file per kill.
    EXPECT_LE(containers(), 1 + kills);
    auto c = check();
    EXPECT_EQ(0, c.status) << point << c.out << c.err;
  }
  // The scrub removes what the kills left, and only that: a young file
  // waits for its age, every version still constructs.
  ASSERT_GT(kills, 0);
  int removed = -1;
  ASSERT_EQ(0, vob_ob_scrub_containers(vob, 3600, &removed)) << log();
  EXPECT_EQ(0, removed);
  vob_ob_close_all();
  auto sr = tv_testing::run({tvvob, "scrub", "-age", "0", "/vobs/a"});
  EXPECT_EQ(0, sr.status) << sr.err;
  EXPECT_EQ("Removed " + std::to_string(kills) + " unreferenced container" +
                (kills == 1 ? "" : "s") + ".\n",
            sr.out);
  ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &vob));
  EXPECT_EQ(1, containers());
  ASSERT_EQ(0, vob_ob_scrub_containers(vob, 0, &removed));
  EXPECT_EQ(0, removed);
  for (int v = 1; v <= round; v++) {
    uint32_t ver = 0;
    ASSERT_EQ(0, vob_branch_get_ver(vob, m, v, &ver));
    EXPECT_EQ("round " + std::to_string(v) + "\n", data(ver));
  }
  auto c = check();
  EXPECT_EQ(0, c.status) << c.out << c.err;
}

// A checkout puts its file in place and clears the folder of what killed
// writers left there: copies and merge outputs whose process is gone.
// A live process's temporary and names that only look alike stay.
TEST_F(VobVer, CheckoutClearsKilledWritersTemporaries) {
  install_views();
  uint32_t e = mkelem("g.txt", "text_file"), m = main_of(e);
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(gone, waitpid(gone, nullptr, 0));
  char hex[16], me[16];
  snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(gone));
  snprintf(me, sizeof me, "%08x", static_cast<unsigned>(getppid()));
  const std::string dead_pid = std::to_string(gone);
  const std::vector<std::string> dead = {"g.txt.tvtmp" + std::string(hex), "o.c.tvmerge" + dead_pid,
                                         "o.c.tvmerge" + dead_pid + ".tvtmp" + hex};
  const std::vector<std::string> kept = {"g.txt.tvtmp" + std::string(me),
                                         "notes.tvtmp",
                                         "a.tvmerge",
                                         "b.tvtmpzzzzzzzz",
                                         ".tvmerge" + dead_pid,
                                         "c.tvmerge" + dead_pid + "x"};
  for (const auto& n : dead) write_file(work / n, "left\n");
  for (const auto& n : kept) write_file(work / n, "mine\n");
  ASSERT_EQ(0, co(e, m, work / "g.txt")) << log();
  for (const auto& n : dead) EXPECT_FALSE(fs::exists(work / n)) << n;
  for (const auto& n : kept) EXPECT_TRUE(fs::exists(work / n)) << n;
}

// The view is asked about an element in holds of the change stamps only
// where nothing is written between its questions: each question that reads
// in a hold of its own, the element's name and loaded version in one; the
// candidates' four questions in one hold; a checkout's after the branch its
// rule makes in a hold begun after that write; the view told of the
// checkout (a write of its files) outside any hold, whether the checkout is
// its own change or one of a batch's; and no hold outlives a call, refused
// ones included.
TEST_F(VobVer, ViewQuestionsShareAHoldThatNeverCoversAWrite) {
  install_views();
  uint32_t e = mkelem("q.txt", "text_file"), m = main_of(e), type = 0, ck = 0;
  const fs::path f = work / "q.txt";
  for (const char* t : {"feat", "batch"}) ASSERT_EQ(0, vob_brtype_create(vob, t, 0, &ev, &type));
  views.selected = views.loaded = latest(m);
  auto holds = [&](const char* hook) {
    std::set<uint64_t> in;
    for (const auto& [name, hold] : views.asked)
      if (name == hook) in.insert(hold);
    return in;
  };
  auto nonzero = [&] {
    std::set<uint64_t> in;
    for (const auto& a : views.asked)
      if (a.second) in.insert(a.second);
    return in;
  };

  views.mkbranch = "feat";
  views.copy = f.string();
  struct Question {
    const char* what;
    std::function<void()> ask;
    size_t hooks;
  } questions[] = {
      {"selected",
       [&] {
         uint32_t sel = 0, loaded = 0;
         EXPECT_EQ(0, vob__view_selected("v1", vob, e, &sel, &loaded));
       },
       1},
      {"mkbranch",
       [&] {
         std::string b;
         EXPECT_EQ(0, vob__view_mkbranch("v1", vob, e, &b));
       },
       1},
      {"hijacked",
       [&] {
         bool hij = true;
         EXPECT_EQ(0, vob__view_hijacked("v1", vob, e, &hij));
       },
       1},
      {"element's name",
       [&] {
         char at[1024];
         EXPECT_EQ(0, vob_obj_to_pname(vob, e, "v1", sizeof at, at));
       },
       1},
      {"version's name",
       [&] {
         char at[1024];
         EXPECT_EQ(0, vob_obj_to_pname(vob, latest(m), "v1", sizeof at, at));
       },
       2},
  };
  for (const Question& q : questions) {
    SCOPED_TRACE(q.what);
    views.asked.clear();
    q.ask();
    EXPECT_EQ(q.hooks, views.asked.size());
    EXPECT_EQ(1u, nonzero().size());
    EXPECT_EQ(0u, os_watch_held());
  }
  views.copy.clear();

  vob_co_candidate_t cands[VOB_UTL_CO_MAX_VERS];
  int n = 0;
  views.asked.clear();
  ASSERT_EQ(0, vob_utl_co_candidates(vob, e, m, 0, "v1", 0, cands, &n));
  EXPECT_EQ(4u, views.asked.size());
  EXPECT_EQ(1u, nonzero().size());
  for (const char* q : {"by_tag", "mkbranch", "selected", "hijacked"})
    EXPECT_EQ(nonzero(), holds(q)) << q;
  EXPECT_EQ(0u, os_watch_held());

  for (bool batch : {false, true}) {
    SCOPED_TRACE(batch);
    views.mkbranch = batch ? "batch" : "feat";
    views.asked.clear();
    if (batch) {
      ASSERT_EQ(0, vob_change_begin(vob));
    }
    ASSERT_EQ(0, co(e, 0, f, 0, "v1", &ck)) << log();
    if (batch) {
      ASSERT_EQ(0, vob_change_end(vob, 1)) << log();
    }
    EXPECT_EQ(0u, os_watch_held());
    EXPECT_EQ("/main/" + views.mkbranch + "/CHECKEDOUT", id(ck));
    EXPECT_EQ(std::set<uint64_t>{0}, holds("notify"));
    // After the branch is made: the candidates' four questions in one hold,
    // their hijack answer the checkout's own (not asked again).
    const auto& a = views.asked;
    size_t from = 0, to = 0;
    for (size_t i = 0; i < a.size(); i++) {
      if (a[i].first == "selected") from = i;
      if (a[i].first == "hijacked") to = i;
    }
    ASSERT_EQ(from + 3, to);
    EXPECT_NE(0u, a[from].second);
    for (size_t i = from; i <= to; i++) EXPECT_EQ(a[from].second, a[i].second) << a[i].first;
    for (const auto& [name, hold] : a) {
      if (name != "by_tag" && name != "notify") {
        EXPECT_NE(0u, hold) << name;
      }
    }
    uint32_t b = 0;
    ASSERT_EQ(0, vob_ver_get_branch(vob, ck, &b));
    ASSERT_EQ(0, vob_utl_uncheckout_srfm(vob, f.c_str(), e, b, 0, 0, "v1", &ev));
  }

  // Refused: the branch exists, so the rule cannot make it.
  views.asked.clear();
  EXPECT_EQ(VOB_ST_FAIL, co(e, 0, f, 0, "v1"));
  EXPECT_EQ(0u, os_watch_held());

  // A killed checkout finished: its two questions in one hold, the view
  // told outside it.
  views.mkbranch.clear();
  EXPECT_EQ(137, in_child([&] {
              setenv("TVANE_FAULT_POINT", "vob.checkout.made", 1);
              if (vob_resolve_vob("/vobs/a", 0, &vob) != 0) return 1;
              return co(e, m, f, 0, "v1") ? 2 : 0;
            }));
  ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &vob));
  views.asked.clear();
  int finished = -1;
  ASSERT_EQ(0, vob_elem_finish_ckout(vob, e, f.c_str(), "v1", &ck, &finished)) << log();
  EXPECT_EQ(1, finished);
  EXPECT_EQ(0u, os_watch_held());
  ASSERT_LE(2u, views.asked.size());
  EXPECT_EQ("by_tag", views.asked[0].first);
  EXPECT_EQ("selected", views.asked[1].first);
  EXPECT_NE(0u, views.asked[0].second);
  EXPECT_EQ(views.asked[0].second, views.asked[1].second);
  EXPECT_EQ(std::set<uint64_t>{0}, holds("notify"));
}

// A checkout killed after its commit, before its file and its view knew
// of it, finished later: the view's copy becomes the checkout's writable
// data (a hijacked copy kept beside it), the view records the checkout,
// the killed writer's temporary is gone; a finished or absent checkout is
// left alone.
TEST_F(VobVer, KilledCheckoutIsFinishedForItsView) {
  install_views();
  uint32_t e = mkelem("h.txt", "text_file"), m = main_of(e), v1 = 0;
  const fs::path f = work / "h.txt";
  ASSERT_EQ(0, co(e, m, f));
  write_file(f, "one\n");
  ASSERT_EQ(0, ci(e, m, f, &v1));
  uint32_t ck = 0;
  int finished = -1;
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_elem_finish_ckout(vob, e, f.c_str(), "v1", &ck, &finished));
  for (bool hijack : {false, true}) {
    SCOPED_TRACE(hijack);
    fs::remove(f);
    write_file(f, hijack ? "mine\n" : "one\n");
    views.selected = views.loaded = v1;
    views.hijacked = hijack;
    views.notices.clear();
    EXPECT_EQ(137, in_child([&] {
                setenv("TVANE_FAULT_POINT", "vob.checkout.made", 1);
                if (vob_resolve_vob("/vobs/a", 0, &vob) != 0) return 1;
                return co(e, m, f, 0, "v1") ? 2 : 0;
              }));
    ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &vob));
    ASSERT_EQ(0, vob_elem_get_ckout(vob, e, "v1", &ck));
    EXPECT_TRUE(views.notices.empty());
    ASSERT_EQ(0, vob_elem_finish_ckout(vob, e, f.c_str(), "v1", &ck, &finished)) << log();
    EXPECT_EQ(1, finished);
    EXPECT_EQ("one\n", read_file(f));
    struct stat sb {};
    ASSERT_EQ(0, stat(f.c_str(), &sb));
    EXPECT_EQ(0644u, sb.st_mode & 07777);
    EXPECT_EQ(std::vector<std::string>{"v1:1:" + f.string()}, views.notices);
    EXPECT_EQ(hijack, fs::exists(f.string() + ".hijacked"));
    if (hijack) {
      EXPECT_EQ("mine\n", read_file(f.string() + ".hijacked"));
      fs::remove(f.string() + ".hijacked");
    }
    for (const auto& entry : fs::directory_iterator(work.path()))
      EXPECT_EQ(std::string::npos, entry.path().string().find(".tvtmp")) << entry.path();
    // The view knows it now: nothing more to do.
    views.loaded = ck;
    uint32_t again = 0;
    ASSERT_EQ(0, vob_elem_finish_ckout(vob, e, f.c_str(), "v1", &again, &finished));
    EXPECT_EQ(0, finished);
    EXPECT_EQ(ck, again);
    ASSERT_EQ(0, vob_utl_uncheckout_srfm(vob, f.c_str(), e, m, 0, 0, "v1", &ev)) << log();
  }
  auto c = check();
  EXPECT_EQ(0, c.status) << c.out << c.err;
}

// A checkout over a loaded copy of its version's bytes leaves what a fresh
// copy would: the bytes, mode 0644 and a new time, alone or inside a change
// (until it is written the file stays as loaded, and a dropped change keeps
// it so).  A copy with a second name, a link, or other bytes of the same
// size gets the fresh copy, the other name and the link's file untouched;
// so does a copy rewritten in place before the change is written, even with
// its mode and times put back.
TEST_F(VobVer, CheckoutOverItsOwnBytes) {
  install_views();
  const std::string text = "same bytes\n";
  struct Case {
    const char* name;
    enum { alone, in_change, dropped, linked, symlink, other, rewritten } kind;
  } cases[] = {{"p1", Case::alone},    {"p2", Case::in_change}, {"p3", Case::dropped},
               {"p4", Case::linked},   {"p5", Case::symlink},   {"p6", Case::other},
               {"p7", Case::rewritten}};
  const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t e = mkelem(c.name, "text_file"), m = main_of(e), v1 = 0;
    const fs::path f = work / c.name, aside = work / (std::string(c.name) + ".other");
    add_version(e, f, text);
    ASSERT_EQ(0, vob_branch_get_ver(vob, m, 1, &v1));
    fs::remove(f);
    write_file(c.kind == Case::symlink ? aside : f, c.kind == Case::other ? "SAME BYTES\n" : text);
    if (c.kind == Case::linked) fs::create_hard_link(f, aside);
    if (c.kind == Case::symlink) fs::create_symlink(aside, f);
    const fs::path loaded = c.kind == Case::symlink ? aside : f;
    ASSERT_EQ(0, chmod(loaded.c_str(), 0444));
    ASSERT_EQ(0, utimensat(AT_FDCWD, loaded.c_str(), old, 0));
    views.selected = views.loaded = v1;
    views.hijacked = false;
    const bool change =
        c.kind == Case::in_change || c.kind == Case::dropped || c.kind == Case::rewritten;
    views.notices.clear();
    if (change) {
      ASSERT_EQ(0, vob_change_begin(vob));
    }
    uint32_t ck = 0;
    ASSERT_EQ(0, co(e, m, f, 0, "v1", &ck)) << log();
    struct stat sb {};
    if (change) {
      ASSERT_EQ(0, stat(f.c_str(), &sb));
      EXPECT_EQ(0444u, sb.st_mode & 07777);
      EXPECT_EQ(old[1].tv_sec, sb.st_mtim.tv_sec);
      if (c.kind == Case::rewritten) {
        ASSERT_EQ(0, chmod(f.c_str(), 0644));
        std::ofstream(f, std::ios::binary | std::ios::trunc) << "OTHER BYTE\n";  // in place
        ASSERT_EQ(0, chmod(f.c_str(), 0444));
        ASSERT_EQ(0, utimensat(AT_FDCWD, f.c_str(), old, 0));
      }
      ASSERT_EQ(0, vob_change_end(vob, c.kind == Case::dropped ? 0 : 1)) << log();
    }
    ASSERT_EQ(0, lstat(f.c_str(), &sb));
    if (c.kind == Case::dropped) {
      EXPECT_EQ(0444u, sb.st_mode & 07777);
      EXPECT_EQ(old[1].tv_sec, sb.st_mtim.tv_sec);
      EXPECT_EQ(VOB_ST_NOT_FOUND, vob_elem_get_ckout(vob, e, "v1", &ck));
      continue;
    }
    EXPECT_TRUE(S_ISREG(sb.st_mode));
    EXPECT_EQ(0644u, sb.st_mode & 07777);
    EXPECT_EQ(1u, sb.st_nlink);
    EXPECT_GT(sb.st_mtim.tv_sec, old[1].tv_sec);
    EXPECT_EQ(text, read_file(f));
    if (c.kind == Case::linked || c.kind == Case::symlink) {
      ASSERT_EQ(0, stat(aside.c_str(), &sb));
      EXPECT_EQ(0444u, sb.st_mode & 07777);
      EXPECT_EQ(old[1].tv_sec, sb.st_mtim.tv_sec);
      EXPECT_EQ(text, read_file(aside));
    }
    EXPECT_EQ(std::vector<std::string>{"v1:1:" + f.string()}, views.notices);
    views.notices.clear();
    for (const auto& entry : fs::directory_iterator(work.path()))
      EXPECT_EQ(std::string::npos, entry.path().string().find(".tvtmp")) << entry.path();
  }
  auto r = check();
  EXPECT_EQ(0, r.status) << r.out << r.err;
}

// A checkout, a write of its file and a checkin inside one change: the
// checkout's copy is not put over the written file when the change is
// written, and the new version holds what was written, whether the loaded
// file stood for the copy or a fresh copy was made beside it.
TEST_F(VobVer, CheckoutWriteAndCheckinInOneChangeKeepWhatWasWritten) {
  install_views();
  for (const bool same : {true, false}) {
    SCOPED_TRACE(same);
    const std::string name = same ? "w1" : "w2";
    uint32_t e = mkelem(name.c_str(), "text_file"), m = main_of(e), v1 = 0;
    const fs::path f = work / name;
    add_version(e, f, "first\n");
    ASSERT_EQ(0, vob_branch_get_ver(vob, m, 1, &v1));
    if (!same) write_file(f, "FIRST\n");
    views.selected = views.loaded = v1;
    views.hijacked = false;
    ASSERT_EQ(0, vob_change_begin(vob));
    ASSERT_EQ(0, co(e, m, f)) << log();
    ASSERT_EQ(0, chmod(f.c_str(), 0644));
    std::ofstream(f, std::ios::binary | std::ios::trunc) << "second text\n";
    uint32_t nv = 0;
    ASSERT_EQ(0, ci(e, m, f, &nv)) << log();
    ASSERT_EQ(0, vob_change_end(vob, 1)) << log();
    EXPECT_EQ("second text\n", read_file(f)) << "the file after the change";
    for (const auto& entry : fs::directory_iterator(work.path()))
      EXPECT_EQ(std::string::npos, entry.path().string().find(".tvtmp")) << entry.path();
    fs::remove(f);
    ASSERT_EQ(0, co(e, m, f)) << log();
    EXPECT_EQ("second text\n", read_file(f)) << "the checked-in version's data";
  }
  auto r = check();
  EXPECT_EQ(0, r.status) << r.out << r.err;
}

// Bad input from outside: a message and a status, the repository unchanged.
TEST_F(VobVer, BadInputLeavesTheRepositoryAsItWas) {
  const std::string tvvob = tv_testing::bin_dir() + "/tvvob";
  uint32_t e = mkelem("d.txt", "text_file"), m = main_of(e);
  uint32_t dir_latest = latest(main_of(root()));
  vob_ob_close_all();
  auto r = tv_testing::run({tvvob, "mkelem", "-eltype", "no_such_type", "/vobs/a", "x"});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("no_such_type")) << r.err;
  ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &vob));
  // An element type whose manager is not installed.
  uint32_t lost = 0, elem = 0, co_dir = 0, nv = 0;
  ASSERT_EQ(0, vob_eltype_create(vob, "lost_file", 0, "no_such_mgr", &ev, &lost));
  ASSERT_EQ(0, vob_utl_checkout_pvt(vob, nullptr, nullptr, root(), 0, 0, nullptr, VOB_CO_NDATA,
                                    nullptr, 0, &ev, nullptr, nullptr, 0, &co_dir));
  EXPECT_EQ(VOB_ST_NOT_FOUND,
            vob_elem_create_cat_pname_update(vob, co_dir, "x", lost, &ev, &elem, nullptr));
  EXPECT_EQ(0, vob_utl_uncheckout_srfm(vob, nullptr, root(), main_of(root()), 0, 0, nullptr, &ev));
  EXPECT_EQ(dir_latest, latest(main_of(root())));
  (void)nv;
  // A damaged container: the checkin fails and leaves the checkout.
  fs::path f = work / "d.txt";
  ASSERT_EQ(0, co(e, m, f));
  write_file(f, "new\n");
  std::string cont;
  for (auto& en : fs::directory_iterator(storage + "/s/sdft")) cont = en.path();
  {
    std::ofstream out(cont, std::ios::binary | std::ios::trunc);
    out << "not a container";
  }
  EXPECT_EQ(VOB_ST_FAIL, ci(e, m, f));
  EXPECT_EQ("/main/0", id(latest(m)));
  uint32_t ck = 0;
  EXPECT_EQ(0, vob_branch_get_ckout_ver(vob, m, nullptr, &ck));
  EXPECT_EQ(1, containers());
  // Text that does not parse: 1072 and nothing read.
  uint32_t v = 0;
  int answer = 0;
  vob_attr_value_t val{};
  for (const char* bad : {"", "/main//1", "/main", "main/1/", "/main/x1y", "/main/CHECKEDOUT"})
    EXPECT_EQ(VOB_ST_INVALID, vob_resolve_ver_idstr(vob, e, bad, &v)) << bad;
  for (const char* bad :
       {"", "brtype(", "brtype(dev", "nosuch(x)", "brtype(a b)", "!", "()", "brtype(dev) &&",
        "version(/main//2)", "created_since(yesterday)", "merge(/main)"})
    EXPECT_EQ(VOB_ST_INVALID, vob_elem_eval_query(vob, latest(m), bad, &answer)) << bad;
  struct BadValue {
    int32_t vtype;
    const char* text;
  };
  for (const auto& b : std::vector<BadValue>{{1, "12x"},
                                             {1, "99999999999"},
                                             {1, ""},
                                             {2, "nan"},
                                             {2, "1e999"},
                                             {3, "2026-02-30"},
                                             {3, "2026-01-01 10:00"},
                                             {4, "\"open"},
                                             {4, "bare"},
                                             {5, "abc"},
                                             {5, "zz"}})
    EXPECT_EQ(VOB_ST_INVALID, vob_val_str_to_value(b.vtype, b.text, &val)) << b.text;
  auto c = check();
  EXPECT_EQ(0, c.status) << c.out << c.err;
}

// Queries on versions of one element with a branch, a merge, a label and an
// attribute.
// The new element's owner and the events of its element, main branch and
// version 0 name the process's own user and group, whatever ids the
// caller's event record holds.
TEST_F(VobVer, NewElementNamesTheProcessIdentity) {
  ev.uid = static_cast<int32_t>(geteuid()) + 1;
  ev.gid = static_cast<int32_t>(getegid()) + 1;
  uint32_t elem = mkelem("who.txt", "text_file"), main = main_of(elem), v0 = 0;
  ASSERT_EQ(0, vob_branch_get_ver(vob, main, 0, &v0));
  vob_fstat_db_t st{};
  ASSERT_EQ(0, vob_obj_get_fstat_db(vob, elem, 0, &st));
  credutl_sid_t user, group;
  credutl_uid_to_sid(geteuid(), &user);
  credutl_gid_to_sid(getegid(), &group);
  EXPECT_EQ(0, std::memcmp(st.owner, user.bytes, sizeof st.owner));
  EXPECT_EQ(0, std::memcmp(st.group, group.bytes, sizeof st.group));
  const struct passwd* pw = getpwuid(geteuid());
  const struct group* gr = getgrgid(getegid());
  const std::string login = pw ? pw->pw_name : std::to_string(geteuid());
  const std::string gname = gr ? gr->gr_name : std::to_string(getegid());
  for (uint32_t obj : {elem, main, v0}) {
    vob_event_t event{};
    stg_area_t area = stg_create_area(1024);
    ASSERT_EQ(0, vob_obj_find_event(vob, obj, VOB_EVKIND_CREATE, area, &event)) << obj;
    EXPECT_EQ(login, event.login) << obj;
    EXPECT_EQ(gname, event.group) << obj;
    stg_delete_area(&area);
  }
}

TEST_F(VobVer, QueryTable) {
  uint32_t e = mkelem("q.txt", "text_file"), m = main_of(e);
  fs::path f = work / "q.txt";
  uint32_t m1 = 0, m2 = 0, d1 = 0, dev = 0, dev_type = 0, rel = 0, bug = 0;
  ASSERT_EQ(0, co(e, m, f));
  write_file(f, "1\n");
  ASSERT_EQ(0, ci(e, m, f, &m1));
  ASSERT_EQ(0, vob_brtype_create(vob, "dev", 0, &ev, &dev_type));
  ASSERT_EQ(0, vob_elem_create_branch(vob, m1, dev_type, &ev, &dev));
  ASSERT_EQ(0, co(e, dev, f));
  write_file(f, "1\ndev\n");
  ASSERT_EQ(0, ci(e, dev, f, &d1));
  ASSERT_EQ(0, co(e, m, f, 0, nullptr, nullptr, {d1}));
  write_file(f, "1\ndev\nmain\n");
  ASSERT_EQ(0, ci(e, m, f, &m2));
  ASSERT_EQ(0, vob_lbtype_create(vob, "REL1", 0, &ev, &rel));
  ASSERT_EQ(0, vob_ver_add_labels(vob, m1, &rel, 1, 0, &ev));
  ASSERT_EQ(0, vob_attype_create(vob, "Bug", 1, &ev, &bug));
  vob_attr_value_t val{};
  ASSERT_EQ(0, vob_val_str_to_value(1, "42", &val));
  ASSERT_EQ(0, vob_obj_add_attr(vob, d1, bug, &val, &ev));
  std::string me;
  {
    vob_event_t event{};
    stg_area_t area = stg_create_area(1024);
    ASSERT_EQ(0, vob_obj_find_event(vob, m2, VOB_EVKIND_CHECKIN, area, &event));
    me = event.login;
    stg_delete_area(&area);
  }
  struct Q {
    const char* query;
    uint32_t ver;
    int want;
  };
  std::string by = "created_by(" + me + ")", not_by = "created_by(nobody_at_all)";
  const std::vector<Q> table = {
      {"brtype(main)", m2, 1},
      {"brtype(dev)", m2, 0},
      {"brtype(dev)", d1, 1},
      {"brtype(nosuch)", d1, 0},
      {"lbtype(REL1)", m1, 1},
      {"lbtype(REL1)", m2, 0},
      {"attype(Bug)", d1, 1},
      {"attype(Bug)", m1, 0},
      {"version(/main/2)", m2, 1},
      {"version(/main/LATEST)", m2, 1},
      {"version(/main/LATEST)", m1, 0},
      {"version(REL1)", m1, 1},
      {"merge(/main/dev, /main)", m2, 1},
      {"merge(/main/dev/1, /main/2)", m2, 1},
      {"merge(/main, /main/dev)", d1, 0},
      {"merge(/main/dev, /main)", m1, 0},
      {by.c_str(), m2, 1},
      {not_by.c_str(), m2, 0},
      {"created_since(2000-01-01)", m2, 1},
      {"created_since(2037-01-01T00:00:00Z)", m2, 0},
      {"brtype(main) && !lbtype(REL1)", m2, 1},
      {"brtype(main) && !lbtype(REL1)", m1, 0},
      {"lbtype(REL1) || attype(Bug)", d1, 1},
      {"!(lbtype(REL1) || attype(Bug))", m2, 1},
      {"( brtype(dev) ) && attype(Bug) && version(/main/dev/1)", d1, 1},
  };
  for (const auto& q : table) {
    int answer = -1;
    ASSERT_EQ(0, vob_elem_eval_query(vob, q.ver, q.query, &answer)) << q.query;
    EXPECT_EQ(q.want, answer) << q.query << " on " << id(q.ver);
  }
}

// Type creation refuses a taken or bad name; removal refuses a type in use.
TEST_F(VobVer, TypesAreMadeAndRemovedOnce) {
  uint32_t t = 0, t2 = 0;
  ASSERT_EQ(0, vob_lbtype_create(vob, "L1", 0, &ev, &t));
  EXPECT_EQ(VOB_ST_EXISTS, vob_lbtype_create(vob, "L1", 0, &ev, &t2));
  EXPECT_EQ(VOB_ST_INVALID, vob_lbtype_create(vob, "bad name", 0, &ev, &t2));
  EXPECT_EQ(VOB_ST_INVALID, vob_brtype_create(vob, "1x", 0, &ev, &t2));
  uint32_t e = mkelem("t.txt", "text_file");
  uint32_t v0 = latest(main_of(e));
  ASSERT_EQ(0, vob_ver_add_labels(vob, v0, &t, 1, 0, &ev));
  EXPECT_EQ(VOB_ST_FAIL, vob_lbtype_delete(vob, t, &ev));
  ASSERT_EQ(0, vob_ver_drop_labels(vob, v0, &t, 1, &ev));
  EXPECT_EQ(0, vob_lbtype_delete(vob, t, &ev));
  uint32_t main_type = 0;
  ASSERT_EQ(0, vob_ob_get_wk_obj(vob, VOB_WKOBJ_MAIN_BRTYPE, &main_type));
  EXPECT_EQ(VOB_ST_INVALID, vob_brtype_delete(vob, main_type, &ev));
  char mgr[64];
  uint32_t sub = 0, bin = 0;
  ASSERT_EQ(0, vob_resolve_type(vob, kElemType, "binary_delta_file", 0, 0, &bin));
  ASSERT_EQ(0, vob_eltype_create(vob, "image", bin, nullptr, &ev, &sub));
  ASSERT_EQ(0, vob_type_find_mgr_name(vob, sub, sizeof mgr, mgr));
  EXPECT_STREQ("binary_delta", mgr);
  (void)kBranchType;
  (void)kAttrType;
  (void)kLabelType;
}

// Symbolic links keep their text; annotation, obsolete locks and the
// repository's schema answer.
TEST_F(VobVer, LinksAnnotationAndRepository) {
  uint32_t dir = root(), co_dir = 0, sl = 0, nv = 0;
  ASSERT_EQ(0, vob_utl_checkout_pvt(vob, nullptr, nullptr, dir, 0, 0, nullptr, VOB_CO_NDATA,
                                    nullptr, 0, &ev, nullptr, nullptr, 0, &co_dir));
  ASSERT_EQ(0, vob_slink_create_cat_update(vob, co_dir, "ln", "../../etc/passwd", &ev, &sl));
  EXPECT_EQ(VOB_ST_EXISTS, vob_slink_create_cat_update(vob, co_dir, "ln", "x", &ev, &sl));
  ASSERT_EQ(0, vob_utl_checkin(vob, nullptr, nullptr, dir, main_of(dir), nullptr, 1, 0, 0, 0, 1, 0,
                               &ev, &nv));
  char text[256];
  ASSERT_EQ(0, vob_slink_get_text(vob, sl, sizeof text, text));
  EXPECT_STREQ("../../etc/passwd", text);
  uint32_t e = mkelem("ann.txt", "text_file"), m = main_of(e), v1 = 0;
  fs::path f = work / "ann.txt";
  ASSERT_EQ(0, co(e, m, f));
  write_file(f, "one\ntwo\n");
  ASSERT_EQ(0, ci(e, m, f, &v1));
  char ann[4096];
  ASSERT_EQ(0, vob_ver_get_annotated_data(vob, v1, sizeof ann, ann)) << log();
  std::string a = read_file(ann);
  EXPECT_NE(std::string::npos, a.find("two")) << a;
  int obsolete = 1;
  EXPECT_EQ(0, vob_obj_get_obsolete(vob, e, &obsolete));
  EXPECT_EQ(0, obsolete);
  ASSERT_EQ(0, vob_obj_lock(vob, e, 0, nullptr, 1, &ev));
  EXPECT_EQ(0, vob_obj_get_obsolete(vob, e, &obsolete));
  EXPECT_EQ(1, obsolete);
  int32_t schema = 0;
  EXPECT_EQ(0, vob_ob_get_schema_version(vob, &schema));
  EXPECT_EQ(80, schema);
  vob_vob_h_t_struct* same = nullptr;
  EXPECT_EQ(0, vob_ob_stg_pname_to_vobh(storage.c_str(), &same));
  EXPECT_EQ(vob, same);
  // A rename inside one directory checkout; the old name is gone.
  ASSERT_EQ(0, vob_utl_checkout_pvt(vob, nullptr, nullptr, dir, 0, 0, nullptr, VOB_CO_NDATA,
                                    nullptr, 0, &ev, nullptr, nullptr, 0, &co_dir));
  ASSERT_EQ(0, vob_utl_move(vob, co_dir, "ln", co_dir, "ln2", &ev));
  uint32_t found = 0;
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_nsdir_lookup_obj(vob, co_dir, "ln", &found));
  EXPECT_EQ(0, vob_nsdir_lookup_obj(vob, co_dir, "ln2", &found));
  EXPECT_EQ(sl, found);
  EXPECT_EQ(VOB_ST_EXISTS, vob_utl_move(vob, co_dir, "ln2", co_dir, "ann.txt", &ev));
  // An element's type changes only to one stored by the same manager.
  uint32_t bin = 0, mine = 0, text_type = 0;
  ASSERT_EQ(0, vob_resolve_type(vob, kElemType, "binary_delta_file", 0, 0, &bin));
  ASSERT_EQ(0, vob_resolve_type(vob, kElemType, "text_file", 0, 0, &text_type));
  ASSERT_EQ(0, vob_eltype_create(vob, "notes", text_type, nullptr, &ev, &mine));
  ASSERT_EQ(0, vob_obj_unlock(vob, e, &ev));
  EXPECT_EQ(VOB_ST_FAIL, vob_elem_change_type(vob, e, bin, &ev));
  EXPECT_EQ(0, vob_elem_change_type(vob, e, mine, &ev));
}

// Comparisons: text through the line engine (blanks ignored on request),
// other types byte by byte; files and versions mixed as contributors.
TEST_F(VobVer, CompareTable) {
  uint32_t txt = mkelem("c.txt", "text_file"), bin = mkelem("c.bin", "binary_delta_file");
  uint32_t tt = 0, bt = 0;
  ASSERT_EQ(0, vob_resolve_type(vob, kElemType, "text_file", 0, 0, &tt));
  ASSERT_EQ(0, vob_resolve_type(vob, kElemType, "binary_delta_file", 0, 0, &bt));
  fs::path tf = work / "c.txt", bf = work / "c.bin";
  uint32_t t1 = 0, b1 = 0;
  ASSERT_EQ(0, co(txt, main_of(txt), tf));
  write_file(tf, "alpha\nbeta gamma\n");
  ASSERT_EQ(0, ci(txt, main_of(txt), tf, &t1)) << log();
  ASSERT_EQ(0, co(bin, main_of(bin), bf));
  write_file(bf, std::string("a\0b", 3));
  ASSERT_EQ(0, ci(bin, main_of(bin), bf, &b1)) << log();
  write_file(work / "same.txt", "alpha\nbeta gamma\n");
  write_file(work / "blanks.txt", "alpha\nbeta    gamma \n");
  write_file(work / "other.txt", "alpha\ndelta\n");
  write_file(work / "same.bin", std::string("a\0b", 3));
  write_file(work / "other.bin", std::string("a\0c", 3));
  struct Case {
    uint32_t eltype;
    const char* options;
    const char* file;  // compared with the version
    int status, same;
  };
  const Case cases[] = {
      {tt, "", "same.txt", 0, 1},
      {tt, "-status_only", "other.txt", 0, 0},
      {tt, "", "other.txt", 0, 0},
      {tt, "", "blanks.txt", 0, 0},
      {tt, "-blank_ignore -status_only", "blanks.txt", 0, 1},
      {0, "", "same.txt", 0, 1},
      {bt, "", "same.bin", 0, 1},
      {bt, "", "other.bin", 0, 0},
      {tt, "-frobnicate", "same.txt", VOB_ST_INVALID, -1},
  };
  for (const Case& c : cases) {
    bool text = c.eltype != bt;
    std::string f = (work / c.file).string();
    const char* names[2] = {nullptr, f.c_str()};
    uint32_t vers[2] = {text ? t1 : b1, 0};
    int same = -1;
    EXPECT_EQ(c.status,
              vob_utl_compare(vob, c.eltype, 0, c.options, 0, 0, 80, 2, names, vers, &same))
        << c.file << " " << c.options;
    EXPECT_EQ(c.same, same) << c.file << " " << c.options;
  }
  // Binary data given as text is refused by the text engine.
  std::string f = (work / "same.bin").string(), g = (work / "other.bin").string();
  const char* names[2] = {f.c_str(), g.c_str()};
  int same = -1;
  EXPECT_EQ(VOB_ST_FAIL, vob_utl_compare(vob, tt, 0, "", 0, 0, 80, 2, names, nullptr, &same));
  EXPECT_EQ(VOB_ST_INVALID, vob_utl_compare(vob, tt, 0, "", 0, 0, 80, 1, names, nullptr, &same));
}

// Three-way merges: edits apart merge into the output (replaced only when
// the merge completes); a conflict aborts in the abort mode; bytes take the
// one contributor that changed the base.
TEST_F(VobVer, MergeTable) {
  uint32_t txt = mkelem("m.txt", "text_file");
  uint32_t tt = 0, bt = 0;
  ASSERT_EQ(0, vob_resolve_type(vob, kElemType, "text_file", 0, 0, &tt));
  ASSERT_EQ(0, vob_resolve_type(vob, kElemType, "binary_delta_file", 0, 0, &bt));
  std::string base;
  for (int i = 1; i <= 20; i++) base += "line " + std::to_string(i) + "\n";
  fs::path tf = work / "m.txt";
  uint32_t v1 = 0;
  ASSERT_EQ(0, co(txt, main_of(txt), tf));
  write_file(tf, base);
  ASSERT_EQ(0, ci(txt, main_of(txt), tf, &v1)) << log();
  std::string top = "top\n" + base.substr(7);                      // line 1 changed
  std::string end = base.substr(0, base.size() - 8) + "bottom\n";  // line 20 changed
  std::string clash = "clash\n" + base.substr(7);                  // line 1 otherwise
  write_file(work / "top.txt", top);
  write_file(work / "end.txt", end);
  write_file(work / "clash.txt", clash);
  write_file(work / "b0.bin", std::string("\0base", 5));
  write_file(work / "b1.bin", std::string("\0one", 4));
  write_file(work / "b2.bin", std::string("\0two", 4));
  struct Case {
    uint32_t eltype;
    const char* base;  // null: version v1
    const char* c1;
    const char* c2;
    int query, status, aborted;
    std::string want;  // empty: the output keeps "old"
  };
  const Case cases[] = {
      {tt, nullptr, "top.txt", "end.txt", kAbortMode, 0, 0,
       "top\n" + base.substr(7, base.size() - 15) + "bottom\n"},
      {tt, nullptr, "top.txt", "top.txt", kAbortMode, 0, 0, top},
      {tt, nullptr, "top.txt", "clash.txt", kAbortMode, 0, 1, ""},
      {bt, "b0.bin", "b0.bin", "b1.bin", 0, 0, 0, std::string("\0one", 4)},
      {bt, "b0.bin", "b2.bin", "b0.bin", 0, 0, 0, std::string("\0two", 4)},
      {bt, "b0.bin", "b1.bin", "b2.bin", 0, 0, 1, ""},
      {tt, nullptr, "top.txt", "end.txt", 9, VOB_ST_INVALID, 0, ""},
  };
  fs::path out = work / "out";
  for (const Case& c : cases) {
    write_file(out, "old");
    std::string b = c.base ? (work / c.base).string() : "";
    std::string p1 = (work / c.c1).string(), p2 = (work / c.c2).string();
    const char* names[2] = {p1.c_str(), p2.c_str()};
    int aborted = -1;
    EXPECT_EQ(c.status, vob_utl_merge(vob, c.eltype, 0, b.c_str(), c.base ? 0 : v1, out.c_str(),
                                      c.query, "", 0, 0, 80, 2, names, nullptr, nullptr, &aborted))
        << c.c1 << " " << c.c2 << log();
    if (c.status == 0) {
      EXPECT_EQ(c.aborted, aborted) << c.c1 << " " << c.c2;
    }
    EXPECT_EQ(c.want.empty() ? "old" : c.want, read_file(out)) << c.c1 << " " << c.c2;
  }
  // Nothing is left beside the output.
  for (auto& e : fs::directory_iterator(work.path()))
    EXPECT_EQ(std::string::npos, e.path().filename().string().find("out.")) << e.path();
}

// Trigger and element type definitions are read back as replaced; bad
// definitions change nothing; no type has a global original here.
TEST_F(VobVer, TypeDefinitionsRedefined) {
  uint32_t tr = 0;
  ASSERT_EQ(0, vob_trtype_create(vob, "pre_ci", nullptr, &ev, &tr));
  vob_trtype_action_t acts[2] = {{1, const_cast<char*>("/bin/true")}, {3, const_cast<char*>("ok")}};
  char* users[1] = {const_cast<char*>("root")};
  vob_trtype_info_t def{};
  def.kind = 2;
  def.print = 1;
  def.ops[0] = 0x5;
  def.ops[4] = 0x20;  // operation 134
  def.action_count = 2;
  def.actions = acts;
  def.user_count = 1;
  def.users = users;
  ASSERT_EQ(0, vob_trtype_redefine(vob, tr, &def, &ev)) << log();
  vob_trtype_info_t got{};
  ASSERT_EQ(0, vob_trtype_get_info(vob, tr, 1, &got)) << log();
  EXPECT_EQ(2, got.kind);
  EXPECT_EQ(1, got.print);
  EXPECT_EQ(0, got.all);
  EXPECT_EQ(0x5u, got.ops[0]);
  EXPECT_EQ(0x20u, got.ops[4]);
  ASSERT_EQ(2, got.action_count);
  EXPECT_EQ(3, got.actions[1].kind);
  EXPECT_STREQ("ok", got.actions[1].text);
  ASSERT_EQ(1, got.user_count);
  EXPECT_STREQ("root", got.users[0]);
  vob_trtype_free_info(&got);
  EXPECT_EQ(nullptr, got.actions);
  // Refused definitions leave the stored one.
  struct Bad {
    int kind, action_kind;
    uint32_t op4;
  };
  for (Bad b : {Bad{0, 1, 0}, Bad{4, 1, 0}, Bad{2, 7, 0}, Bad{2, 1, 0x40}}) {
    vob_trtype_info_t bad = def;
    vob_trtype_action_t a = {b.action_kind, const_cast<char*>("x")};
    bad.kind = b.kind;
    bad.actions = &a;
    bad.action_count = 1;
    bad.ops[4] = b.op4;
    EXPECT_EQ(VOB_ST_INVALID, vob_trtype_redefine(vob, tr, &bad, &ev)) << b.kind;
  }
  ASSERT_EQ(0, vob_trtype_get_info(vob, tr, 0, &got));
  EXPECT_EQ(2, got.kind);
  EXPECT_EQ(0, got.action_count);  // lists left out
  vob_trtype_free_info(&got);
  uint32_t text_type = 0;
  ASSERT_EQ(0, vob_resolve_type(vob, kElemType, "text_file", 0, 0, &text_type));
  EXPECT_EQ(VOB_ST_INVALID, vob_trtype_get_info(vob, text_type, 1, &got));
  // An element type's manager changes only while it has no elements.
  uint32_t bin = 0, notes = 0;
  char mgr[64];
  ASSERT_EQ(0, vob_resolve_type(vob, kElemType, "binary_delta_file", 0, 0, &bin));
  ASSERT_EQ(0, vob_eltype_create(vob, "notes", text_type, nullptr, &ev, &notes));
  ASSERT_EQ(0, vob_eltype_redefine(vob, notes, bin, nullptr, &ev)) << log();
  ASSERT_EQ(0, vob_type_find_mgr_name(vob, notes, sizeof mgr, mgr));
  EXPECT_STREQ("binary_delta", mgr);
  const uint32_t nbin = mkelem("n.bin", "notes");
  EXPECT_EQ(VOB_ST_FAIL, vob_eltype_redefine(vob, notes, text_type, nullptr, &ev));
  EXPECT_EQ(0, vob_eltype_redefine(vob, notes, 0, "binary_delta", &ev));
  EXPECT_EQ(VOB_ST_INVALID, vob_eltype_redefine(vob, notes, 0, "../x", &ev));
  ASSERT_EQ(0, vob_type_find_mgr_name(vob, notes, sizeof mgr, mgr));
  EXPECT_STREQ("binary_delta", mgr);
  // A merge kind set on the type wins over its manager's and outlives a
  // redefinition; 0 hands the decision back to the manager.
  int merge = -1;
  ASSERT_EQ(0, vob_eltype_get_mergetype(vob, notes, &merge));
  EXPECT_EQ(1, merge);
  ASSERT_EQ(0, vob_eltype_set_mergetype(vob, notes, 2, &ev));
  ASSERT_EQ(0, vob_eltype_redefine(vob, notes, 0, "binary_delta", &ev));
  ASSERT_EQ(0, vob_eltype_get_mergetype(vob, notes, &merge));
  EXPECT_EQ(2, merge);
  ASSERT_EQ(0, vob_type_find_mgr_name(vob, notes, sizeof mgr, mgr));
  EXPECT_STREQ("binary_delta", mgr);
  EXPECT_EQ(VOB_ST_INVALID, vob_eltype_set_mergetype(vob, notes, 4, &ev));
  EXPECT_EQ(VOB_ST_INVALID, vob_eltype_set_mergetype(vob, nbin, 2, &ev));
  ASSERT_EQ(0, vob_eltype_set_mergetype(vob, notes, 0, &ev));
  ASSERT_EQ(0, vob_eltype_get_mergetype(vob, notes, &merge));
  EXPECT_EQ(1, merge);
  // Global types: none.
  vob_vob_h_t_struct* g = nullptr;
  uint32_t gt = 0;
  int n = -1;
  vob_vob_h_t_struct** admins = nullptr;
  uint32_t* copies = nullptr;
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_type_find_gtype(vob, notes, &g, &gt));
  EXPECT_EQ(0, vob_ob_get_admin_vobs(vob, 1, 1, &n, &admins));
  EXPECT_EQ(0, n);
  EXPECT_EQ(VOB_ST_NOT_FOUND,
            vob_ob_get_global_hierarchy(vob, notes, &g, &gt, &n, &admins, &copies));
}

// Attribute-type descriptions: texts refused with 1072, a description
// stored and read back (the enumeration in its order), a kind mismatch
// refused.
TEST_F(VobVer, AttributeTypeDescriptions) {
  struct Case {
    const char *type, *deflt, *lower;
    int lx;
    const char* upper;
    int ux;
    std::vector<const char*> enums;
    int want;
  };
  const Case cases[] = {
      {"integer", "5", "1", 0, "10", 0, {}, 0},
      {"integer", "1", "1", 1, "10", 0, {}, VOB_ST_INVALID},  // default on an open end
      {"integer", nullptr, "10", 0, "1", 0, {}, VOB_ST_INVALID},
      {"integer", nullptr, "3", 1, "3", 0, {}, VOB_ST_INVALID},  // nothing left between
      {"integer", nullptr, "3", 0, "3", 0, {}, 0},
      {"integer", "x", nullptr, 0, nullptr, 0, {}, VOB_ST_INVALID},
      {"real", "0.5", "0", 0, "1", 1, {}, 0},
      {"time", "2020-01-01", "2019-01-01", 0, nullptr, 0, {}, 0},
      {"string", "\"b\"", nullptr, 0, nullptr, 0, {"\"a\"", "\"b\""}, 0},
      {"string", "\"c\"", nullptr, 0, nullptr, 0, {"\"a\"", "\"b\""}, VOB_ST_INVALID},
      {"string", nullptr, nullptr, 0, nullptr, 0, {"\"a\"", "\"a\""}, VOB_ST_INVALID},
      {"string", nullptr, "\"a\"", 0, nullptr, 0, {}, VOB_ST_INVALID},  // unordered
      {"integer", nullptr, "1", 0, nullptr, 0, {"1", "2"}, VOB_ST_INVALID},
      {"opaque", "0a0b", nullptr, 0, nullptr, 0, {}, 0},
      {"boolean", nullptr, nullptr, 0, nullptr, 0, {}, VOB_ST_INVALID},
      {nullptr, nullptr, nullptr, 0, nullptr, 0, {}, VOB_ST_INVALID},
  };
  for (const auto& c : cases) {
    vob_attype_vinfo_t vi{};
    int st = vob_attype_strs_to_vinfo(c.type, c.deflt, c.lower, c.lx, c.upper, c.ux, c.enums.data(),
                                      static_cast<int>(c.enums.size()), nullptr, &vi);
    EXPECT_EQ(c.want, st) << (c.type ? c.type : "null") << " " << (c.deflt ? c.deflt : "");
    vob_attype_free_vinfo(&vi);
  }
  // Stored and read back.
  uint32_t level = 0, tag = 0;
  ASSERT_EQ(0, vob_attype_create(vob, "Level", 1, &ev, &level));
  ASSERT_EQ(0, vob_attype_create(vob, "Tag", 4, &ev, &tag));
  vob_attype_vinfo_t vi{};
  ASSERT_EQ(0, vob_attype_strs_to_vinfo("integer", "5", "1", 0, "10", 1, nullptr, 0, nullptr, &vi));
  ASSERT_EQ(0, vob_attype_redefine(vob, level, 0, 0, 0, 0, &vi, nullptr, &ev)) << log();
  vob_attype_free_vinfo(&vi);
  vob_attype_info_t got{};
  ASSERT_EQ(0, vob_attype_get_info(vob, level, nullptr, &got)) << log();
  EXPECT_EQ(1, got.vtype);
  ASSERT_TRUE(got.deflt && got.lower && got.upper);
  EXPECT_EQ(5, got.deflt->i);
  EXPECT_EQ(1, got.lower->i);
  EXPECT_EQ(0, got.lower_exclusive);
  EXPECT_EQ(10, got.upper->i);
  EXPECT_EQ(1, got.upper_exclusive);
  EXPECT_EQ(0, got.enum_count);
  vob_attype_free_info(&got);
  const char* words[] = {"\"red\"", "\"green\"", "\"blue\""};
  ASSERT_EQ(0, vob_attype_strs_to_vinfo("string", "\"green\"", nullptr, 0, nullptr, 0, words, 3,
                                        nullptr, &vi));
  ASSERT_EQ(0, vob_attype_redefine(vob, tag, 0, 0, 0, 0, &vi, nullptr, &ev)) << log();
  // A description of another kind is refused and changes nothing.
  EXPECT_EQ(VOB_ST_INVALID, vob_attype_redefine(vob, level, 0, 0, 0, 0, &vi, nullptr, &ev));
  vob_attype_free_vinfo(&vi);
  ASSERT_EQ(0, vob_attype_get_info(vob, tag, nullptr, &got)) << log();
  ASSERT_EQ(3, got.enum_count);
  std::vector<std::string> seen;
  for (int i = 0; i < got.enum_count; i++) seen.emplace_back(got.enums[i].s, got.enums[i].len);
  EXPECT_EQ((std::vector<std::string>{"red", "green", "blue"}), seen);
  ASSERT_TRUE(got.deflt);
  EXPECT_EQ("green", std::string(got.deflt->s, got.deflt->len));
  EXPECT_EQ(nullptr, got.lower);
  vob_attype_free_info(&got);
  ASSERT_EQ(0, vob_attype_get_info(vob, level, nullptr, &got));
  EXPECT_EQ(5, got.deflt->i);
  vob_attype_free_info(&got);
  // Values the description excludes are refused, and nothing is attached.
  struct Put {
    uint32_t type;
    int32_t vtype;
    const char* text;
    int want;
  };
  for (Put p : {Put{level, 1, "1", 0}, Put{level, 1, "9", 0}, Put{level, 1, "10", VOB_ST_INVALID},
                Put{level, 1, "0", VOB_ST_INVALID}, Put{tag, 4, "\"blue\"", 0},
                Put{tag, 4, "\"pink\"", VOB_ST_INVALID}}) {
    uint32_t obj = root();
    vob_obj_drop_attr(vob, obj, p.type, &ev);  // the previous row's, if any
    vob_attr_value_t v{};
    ASSERT_EQ(0, vob_val_str_to_value(p.vtype, p.text, &v));
    EXPECT_EQ(p.want, vob_obj_add_attr(vob, obj, p.type, &v, &ev)) << p.text;
    vob_attr_value_t back{};
    EXPECT_EQ(p.want == 0 ? 0 : VOB_ST_NOT_FOUND, vob_obj_get_attr(vob, obj, p.type, &back))
        << p.text;
    vob_attr_value_free(&back);
    vob_attr_value_free(&v);
  }
  // A description built by hand is checked as the texts are.
  vob_attr_value_t lo{}, def{};
  lo.vtype = def.vtype = 1;
  lo.i = 10;
  def.i = 2;
  vob_attype_info_t hand{};
  hand.vtype = 1;
  hand.lower = &lo;
  hand.deflt = &def;
  EXPECT_EQ(VOB_ST_INVALID, vob_attype_redefine(vob, level, 0, 0, 0, 0, &hand, nullptr, &ev));
  // Replacing the bounds by nothing clears them.
  ASSERT_EQ(0, vob_attype_strs_to_vinfo("integer", nullptr, nullptr, 0, nullptr, 0, nullptr, 0,
                                        nullptr, &vi));
  ASSERT_EQ(0, vob_attype_redefine(vob, level, 0, 0, 0, 0, &vi, nullptr, &ev)) << log();
  ASSERT_EQ(0, vob_attype_get_info(vob, level, nullptr, &got));
  EXPECT_TRUE(!got.deflt && !got.lower && !got.upper && got.enum_count == 0);
  vob_attype_free_info(&got);
  EXPECT_EQ(VOB_ST_INVALID, vob_attype_get_info(vob, root(), nullptr, &got));
}

// Extended names and the record dump of elements, branches, versions and
// types; a name for each object asked, null where there is none.
TEST_F(VobVer, ExtendedNamesAndDump) {
  uint32_t e = mkelem("n.txt", "text_file"), m = main_of(e), nv = 0;
  fs::path f = work / "n.txt";
  ASSERT_EQ(0, co(e, m, f));
  write_file(f, "one\n");
  ASSERT_EQ(0, ci(e, m, f, &nv));
  char buf[1024] = "";
  ASSERT_EQ(0, vob_obj_get_name_ext(vob, nv, sizeof buf, buf)) << log();
  EXPECT_STREQ("/vobs/a/n.txt@@/main/1", buf);
  ASSERT_EQ(0, vob_obj_get_name_ext(vob, m, sizeof buf, buf));
  EXPECT_STREQ("/vobs/a/n.txt@@/main", buf);
  ASSERT_EQ(0, vob_obj_get_name_ext(vob, e, sizeof buf, buf));
  EXPECT_STREQ("/vobs/a/n.txt@@", buf);
  uint32_t lb = 0;
  ASSERT_EQ(0, vob_lbtype_create(vob, "REL1", 0, &ev, &lb));
  ASSERT_EQ(0, vob_obj_get_name_ext(vob, lb, sizeof buf, buf));
  EXPECT_STREQ("lbtype:REL1@/vobs/a", buf);
  EXPECT_EQ(VOB_ST_FAIL, vob_obj_get_name_ext(vob, nv, 5, buf));  // does not fit
  stg_area_t area = stg_create_area(1024);
  uint32_t ids[3] = {nv, 999999, lb};
  char* names[3] = {};
  ASSERT_EQ(0, vob_obj_get_name_exts(vob, ids, 3, area, names));
  EXPECT_STREQ("/vobs/a/n.txt@@/main/1", names[0]);
  EXPECT_EQ(nullptr, names[1]);
  EXPECT_STREQ("lbtype:REL1@/vobs/a", names[2]);
  stg_delete_area(&area);
  ASSERT_EQ(0, vob_ver_add_labels(vob, nv, &lb, 1, 0, &ev));
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, vob_obj_dump(vob, nv, 2));
  std::string out = testing::internal::GetCapturedStdout();
  for (const char* want : {"kind: version", "extended name: /vobs/a/n.txt@@/main/1", "label: REL1",
                           "predecessor: /main/0", "created: "})
    EXPECT_NE(std::string::npos, out.find(want)) << want << "\n" << out;
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, vob_obj_dump(vob, lb, 0));
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("name: \"REL1\"")) << out;
  EXPECT_EQ(std::string::npos, out.find("label:"));
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_obj_dump(vob, 999999, 2));
}

// A branch type's name is kept for the command's shared read: a rename in
// between is seen at once, the next read names it anew.
TEST_F(VobVer, RenamedBranchTypeNamesItsVersionsAtOnce) {
  uint32_t e = mkelem("rt.txt", "text_file"), v0 = 0, bt = 0, b = 0;
  ASSERT_EQ(0, vob_branch_get_ver(vob, main_of(e), 0, &v0));
  ASSERT_EQ(0, vob_brtype_create(vob, "rtold", 0, &ev, &bt));
  ASSERT_EQ(0, vob_elem_create_branch(vob, v0, bt, &ev, &b));
  uint32_t b0 = 0;
  ASSERT_EQ(0, vob_branch_get_ver(vob, b, 0, &b0));
  char id[256] = "";
  ASSERT_EQ(0, vob_ver_get_idstr(vob, b0, sizeof id, id));
  EXPECT_STREQ("/main/rtold/0", id);
  ASSERT_EQ(0, vob_obj_set_name(vob, bt, 0, "rtnew", 0, &ev, 0, 0)) << log();
  ASSERT_EQ(0, vob_ver_get_idstr(vob, b0, sizeof id, id));
  EXPECT_STREQ("/main/rtnew/0", id);
  ASSERT_EQ(0, vob_branch_get_pname(vob, b, sizeof id, id));
  EXPECT_STREQ("/main/rtnew", id);
}

// A branch type names the element's own branch of it wherever it sprouts;
// an element without one (or no element at all) has none, even when its
// neighbours in the repository do.
TEST_F(VobVer, BranchTypeNamesOnlyTheElementsOwnBranch) {
  uint32_t e1 = mkelem("nb1.txt", "text_file"), e2 = mkelem("nb2.txt", "text_file");
  uint32_t e3 = mkelem("nb3.txt", "text_file");
  uint32_t v0 = 0, x0 = 0, bx = 0, by = 0, tx = 0, ty = 0;
  ASSERT_EQ(0, vob_brtype_create(vob, "nbx", 0, &ev, &tx));
  ASSERT_EQ(0, vob_brtype_create(vob, "nby", 0, &ev, &ty));
  ASSERT_EQ(0, vob_branch_get_ver(vob, main_of(e2), 0, &v0));
  ASSERT_EQ(0, vob_elem_create_branch(vob, v0, tx, &ev, &bx));
  ASSERT_EQ(0, vob_branch_get_ver(vob, bx, 0, &x0));
  ASSERT_EQ(0, vob_elem_create_branch(vob, x0, ty, &ev, &by));
  struct Ask {
    uint32_t elem;
    const char* name;
    uint32_t want;  // 0: not found
  };
  for (const Ask& a : {Ask{e2, "nbx", bx}, Ask{e2, "nby", by}, Ask{e2, "/main/nbx/nby", by},
                       Ask{e1, "nbx", 0}, Ask{e1, "nby", 0}, Ask{e3, "nbx", 0}, Ask{e2, "nbz", 0},
                       Ask{999999, "nbx", 0}, Ask{999999, "/main/nbx", 0}}) {
    uint32_t got = 0;
    EXPECT_EQ(a.want ? 0 : VOB_ST_NOT_FOUND, vob_elem_get_branch(vob, a.elem, a.name, &got))
        << a.elem << " " << a.name;
    EXPECT_EQ(a.want, got) << a.elem << " " << a.name;
  }
}

// A branch type asked by name, and a version map's base, are kept for the
// command's shared read only: a change in between is seen by the next ask.
TEST_F(VobVer, BranchesAndMapChainsAskedAgainAfterAChange) {
  uint32_t e1 = mkelem("kc1.txt", "text_file"), e2 = mkelem("kc2.txt", "text_file");
  uint32_t v1 = 0, v2 = 0, bt = 0, b = 0, got = 0;
  ASSERT_EQ(0, vob_branch_get_ver(vob, main_of(e1), 0, &v1));
  ASSERT_EQ(0, vob_branch_get_ver(vob, main_of(e2), 0, &v2));
  ASSERT_EQ(0, vob_brtype_create(vob, "kcold", 0, &ev, &bt));
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_elem_get_branch(vob, e1, "kcold", &got));
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_elem_get_branch(vob, e1, "/main/kcold", &got));
  ASSERT_EQ(0, vob_elem_create_branch(vob, v1, bt, &ev, &b));
  ASSERT_EQ(0, vob_obj_set_name(vob, bt, 0, "kcnew", 0, &ev, 0, 0)) << log();
  struct Ask {
    const char* name;
    int st;
  };
  // The old name first: nothing read since the rename may answer for it.
  for (const Ask& a : {Ask{"kcold", VOB_ST_NOT_FOUND}, Ask{"/main/kcold", VOB_ST_NOT_FOUND},
                       Ask{"kcnew", 0}, Ask{"/main/kcnew", 0}, Ask{"/kcnew", VOB_ST_NOT_FOUND}}) {
    got = 0;
    EXPECT_EQ(a.st, vob_elem_get_branch(vob, e1, a.name, &got)) << a.name;
    EXPECT_EQ(a.st ? 0u : b, got) << a.name;
  }
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_elem_get_branch(vob, e2, "kcnew", &got));

  // B stands on A, which holds e1; moved onto C, which does not, B no
  // longer selects e1.
  uint32_t ma = 0, mb = 0, mc = 0;
  ASSERT_EQ(0, vob_vermap_create(vob, "KCA", 0, &v1, 1, &ev, &ma)) << log();
  ASSERT_EQ(0, vob_vermap_create(vob, "KCC", 0, &v2, 1, &ev, &mc)) << log();
  ASSERT_EQ(0, vob_vermap_create(vob, "KCB", ma, &v2, 1, &ev, &mb)) << log();
  for (int i = 0; i < 2; i++) {
    got = 0;
    EXPECT_EQ(0, vob_vermap_lookup_ver(vob, mb, e1, &got));
    EXPECT_EQ(v1, got);
  }
  const std::string onto = std::to_string(mc);
  ASSERT_EQ(0, vob__call(vob, 2, [&](db_handle_t* d) {
              return vob__st(db_process_set_var(d, mb, "SUM_Vermap_Base", 1, 0, onto.c_str()));
            }));
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_vermap_lookup_ver(vob, mb, e1, &got));
  got = 0;
  EXPECT_EQ(0, vob_vermap_lookup_ver(vob, mb, e2, &got));
  EXPECT_EQ(v2, got);
}

// A branch type and a version map asked of element after element answer
// the same whether they hold few elements (kept for the read) or more than
// are kept: every element's own branch or version, none for the rest, the
// nearest map of a chain winning on each pass.
TEST_F(VobVer, FewAndManyHoldersAnswerAlike) {
  uint32_t type = 0, dir = root(), dco = 0, nv = 0;
  ASSERT_EQ(0, vob_resolve_type(vob, kElemType, "text_file", 0, 0, &type));
  ASSERT_EQ(0, vob_utl_checkout_pvt(vob, nullptr, nullptr, dir, 0, 0, nullptr, VOB_CO_NDATA,
                                    nullptr, 0, &ev, nullptr, nullptr, 0, &dco));
  const int many = 140;  // past what a read keeps
  std::vector<uint32_t> e(many), v0(many);
  for (int i = 0; i < many; i++) {
    const std::string name = "fm" + std::to_string(i) + ".txt";
    ASSERT_EQ(0, vob_elem_create_cat_pname_update(vob, dco, name.c_str(), type, &ev, &e[i], &v0[i]))
        << log();
  }
  ASSERT_EQ(0, vob_utl_checkin(vob, nullptr, nullptr, dir, main_of(dir), nullptr, 1, 0, 0, 0, 1, 0,
                               &ev, &nv));
  const uint32_t outside = mkelem("fmout.txt", "text_file");
  uint32_t tmany = 0, tfew = 0;
  ASSERT_EQ(0, vob_brtype_create(vob, "fmmany", 0, &ev, &tmany));
  ASSERT_EQ(0, vob_brtype_create(vob, "fmfew", 0, &ev, &tfew));
  std::vector<uint32_t> bmany(many), bfew(many), f0(many);
  for (int i = 0; i < many; i++) {
    ASSERT_EQ(0, vob_elem_create_branch(vob, v0[i], tmany, &ev, &bmany[i])) << log();
    if (i % 50 == 7) {
      ASSERT_EQ(0, vob_elem_create_branch(vob, v0[i], tfew, &ev, &bfew[i])) << log();
      ASSERT_EQ(0, vob_branch_get_ver(vob, bfew[i], 0, &f0[i]));
    }
  }
  // FMTOP holds the few elements' fmfew versions, on FMALL of every
  // element's first version.
  std::vector<uint32_t> few_vers;
  for (int i = 0; i < many; i++)
    if (f0[i]) few_vers.push_back(f0[i]);
  uint32_t all = 0, top = 0;
  ASSERT_EQ(0, vob_vermap_create(vob, "FMALL", 0, v0.data(), many, &ev, &all)) << log();
  ASSERT_EQ(0,
            vob_vermap_create(vob, "FMTOP", all, few_vers.data(), int(few_vers.size()), &ev, &top))
      << log();
  for (int pass = 0; pass < 2; pass++) {
    SCOPED_TRACE(pass);
    for (int i = 0; i < many; i++) {
      uint32_t got = 0;
      EXPECT_EQ(0, vob_elem_get_branch(vob, e[i], "fmmany", &got)) << i;
      EXPECT_EQ(bmany[i], got) << i;
      got = 0;
      EXPECT_EQ(bfew[i] ? 0 : VOB_ST_NOT_FOUND, vob_elem_get_branch(vob, e[i], "fmfew", &got)) << i;
      EXPECT_EQ(bfew[i], got) << i;
      // The element's kind read in bulk first on the second pass, as a
      // load's folder listing does: a miss may then be answered from memory.
      if (pass == 1) {
        vob_mtype_t m[1];
        tbs_oid_t o[1];
        ASSERT_EQ(0, vob_obj_get_mtypes_oids(vob, &e[i], 1, m, o));
      }
      got = 0;
      EXPECT_EQ(0, vob_vermap_lookup_ver(vob, top, e[i], &got)) << i;
      EXPECT_EQ(f0[i] ? f0[i] : v0[i], got) << i;
    }
    uint32_t got = 0;
    EXPECT_EQ(VOB_ST_NOT_FOUND, vob_elem_get_branch(vob, outside, "fmmany", &got));
    EXPECT_EQ(VOB_ST_NOT_FOUND, vob_elem_get_branch(vob, outside, "fmfew", &got));
    EXPECT_EQ(VOB_ST_NOT_FOUND, vob_vermap_lookup_ver(vob, top, outside, &got));
  }
}

// A map too large to keep at first is read whole once a read has asked the
// engine of it often; then it answers from memory as the engine did, and a
// label moved by a change is seen by the next ask.
TEST_F(VobVer, LargeMapReadWholeAnswersAsTheEngine) {
  uint32_t type = 0, dir = root(), dco = 0, nv = 0;
  ASSERT_EQ(0, vob_resolve_type(vob, kElemType, "text_file", 0, 0, &type));
  ASSERT_EQ(0, vob_utl_checkout_pvt(vob, nullptr, nullptr, dir, 0, 0, nullptr, VOB_CO_NDATA,
                                    nullptr, 0, &ev, nullptr, nullptr, 0, &dco));
  const int many = 300;  // past kMax, and past kBulkFirst asks in one pass
  std::vector<uint32_t> e(many), v0(many);
  for (int i = 0; i < many; i++) {
    const std::string name = "lm" + std::to_string(i) + ".txt";
    ASSERT_EQ(0, vob_elem_create_cat_pname_update(vob, dco, name.c_str(), type, &ev, &e[i], &v0[i]))
        << log();
  }
  ASSERT_EQ(0, vob_utl_checkin(vob, nullptr, nullptr, dir, main_of(dir), nullptr, 1, 0, 0, 0, 1, 0,
                               &ev, &nv));
  // Every other element is in the map; the rest are asked too.
  std::vector<uint32_t> in;
  for (int i = 0; i < many; i += 2) in.push_back(v0[i]);
  uint32_t map = 0;
  ASSERT_EQ(0, vob_vermap_create(vob, "LMALL", 0, in.data(), int(in.size()), &ev, &map)) << log();
  std::vector<uint32_t> want(many);
  for (int i = 0; i < many; i += 2) want[i] = v0[i];
  auto pass = [&](bool kinds) {
    for (int i = 0; i < many; i++) {
      if (kinds) {
        vob_mtype_t m[1];
        tbs_oid_t o[1];
        ASSERT_EQ(0, vob_obj_get_mtypes_oids(vob, &e[i], 1, m, o));
      }
      uint32_t got = 0;
      EXPECT_EQ(want[i] ? 0 : VOB_ST_NOT_FOUND, vob_vermap_lookup_ver(vob, map, e[i], &got)) << i;
      EXPECT_EQ(want[i], got) << i;
    }
  };
  // A read renewed halfway starts its count again: a few passes see it whole.
  bool whole = false;
  for (int p = 0; p < 6 && !whole; p++) {
    SCOPED_TRACE(p);
    pass(p % 2 == 1);
    const vob__elem_pairs* kept = vob->read_map_elems.find(vob->read_since, map);
    whole = kept && kept->whole && vob__read_holds(vob, vob->read_since);
  }
  EXPECT_TRUE(whole);
  // Element 4's label moves to a version on a branch, element 5 gains one.
  uint32_t bt = 0, b4 = 0, b5 = 0, w4 = 0, w5 = 0;
  ASSERT_EQ(0, vob_brtype_create(vob, "lmside", 0, &ev, &bt));
  ASSERT_EQ(0, vob_elem_create_branch(vob, v0[4], bt, &ev, &b4)) << log();
  ASSERT_EQ(0, vob_elem_create_branch(vob, v0[5], bt, &ev, &b5)) << log();
  ASSERT_EQ(0, vob_branch_get_ver(vob, b4, 0, &w4));
  ASSERT_EQ(0, vob_branch_get_ver(vob, b5, 0, &w5));
  ASSERT_EQ(0, vob_ver_add_labels(vob, w4, &map, 1, 1, &ev)) << log();
  ASSERT_EQ(0, vob_ver_add_labels(vob, w5, &map, 1, 0, &ev)) << log();
  want[4] = w4;
  want[5] = w5;
  for (int p = 0; p < 2; p++) {
    SCOPED_TRACE(p);
    pass(true);
  }
}

// Objects' OIDs asked again in one read answer from memory as the engine
// does, one by one and with their folder's kinds; once an element goes, its
// OIDs are not answered for it.
TEST_F(VobVer, OidsKeptForTheReadOnly) {
  uint32_t e1 = mkelem("ok1.txt", "text_file"), e2 = mkelem("ok2.txt", "text_file");
  uint32_t v1 = 0, v2 = 0;
  ASSERT_EQ(0, vob_branch_get_ver(vob, main_of(e1), 0, &v1));
  ASSERT_EQ(0, vob_branch_get_ver(vob, main_of(e2), 0, &v2));
  const std::vector<uint32_t> ids{e1, e2, v1, v2, root()};
  std::vector<tbs_oid_t> want(ids.size());
  std::vector<vob_mtype_t> kinds(ids.size());
  ASSERT_EQ(
      0, vob__call(vob, 1, [&](db_handle_t* d) {
        for (size_t i = 0; i < ids.size(); i++)
          if (int s = vob__st(db_obj_get_info(d, ids[i], nullptr, &kinds[i], nullptr, &want[i])))
            return s;
        return 0;
      }));
  for (int pass = 0; pass < 3; pass++) {
    SCOPED_TRACE(pass);
    std::vector<vob_mtype_t> m(ids.size());
    std::vector<tbs_oid_t> o(ids.size());
    ASSERT_EQ(0, vob_obj_get_mtypes_oids(vob, ids.data(), int(ids.size()), m.data(), o.data()));
    for (size_t i = 0; i < ids.size(); i++) {
      EXPECT_EQ(kinds[i], m[i]) << i;
      EXPECT_EQ(0, memcmp(&want[i], &o[i], sizeof o[i])) << i;
      tbs_oid_t one{};
      ASSERT_EQ(0, vob_obj_get_oid(vob, ids[i], &one)) << i;
      EXPECT_EQ(0, memcmp(&want[i], &one, sizeof one)) << i;
    }
  }
  ASSERT_EQ(0, vob_elem_delete(vob, e2, &ev)) << log();
  tbs_oid_t gone{};
  EXPECT_NE(0, vob_obj_get_oid(vob, e2, &gone));
  EXPECT_NE(0, vob_obj_get_oid(vob, v2, &gone));
  std::vector<vob_mtype_t> m(ids.size());
  std::vector<tbs_oid_t> o(ids.size());
  EXPECT_NE(0, vob_obj_get_mtypes_oids(vob, ids.data(), int(ids.size()), m.data(), o.data()));
  tbs_oid_t kept{};
  ASSERT_EQ(0, vob_obj_get_oid(vob, v1, &kept));
  EXPECT_EQ(0, memcmp(&want[2], &kept, sizeof kept));
}

// A view's checkouts, asked of element after element while the view has no
// record here yet, are found once a checkout in it makes one; one view's
// record does not answer for another.
TEST_F(VobVer, ViewCheckoutsAskedAgainAfterACheckout) {
  install_views();
  uint32_t e1 = mkelem("vc1.txt", "text_file"), e2 = mkelem("vc2.txt", "text_file");
  auto ckouts = [&](uint32_t e, const char* view) {
    vob_cursor_h_t_struct* c = nullptr;
    uint32_t vers[4] = {};
    int n = -1;
    EXPECT_EQ(0, vob_elem_next_ckouts(vob, e, view, &c, 4, vers, &n)) << view;
    if (c) vob_ob_cursor_close(vob, &c);
    return n > 0 ? vers[0] : 0u;
  };
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(0u, ckouts(e1, "v1"));
    EXPECT_EQ(0u, ckouts(e2, "v1"));
  }
  uint32_t ck = 0;
  ASSERT_EQ(0, co(e2, main_of(e2), work / "vc2.txt", 0, "v1", &ck)) << log();
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(0u, ckouts(e1, "v1"));
    EXPECT_EQ(ck, ckouts(e2, "v1"));
    EXPECT_EQ(0u, ckouts(e2, "v2"));
  }
}

// A chain of three maps answers each element from the nearest map holding
// it, the same on the first pass (bases read) and the later ones (bases kept
// by the read, the chain asked in one call); a chain closed on itself is
// refused, not walked for ever.
TEST_F(VobVer, VersionMapChainNearestMapWins) {
  uint32_t e[4];
  std::vector<uint32_t> v0(4), v1(4), v2(4);
  for (int i = 0; i < 4; i++) {
    std::string name = "ch" + std::to_string(i) + ".txt";
    e[i] = mkelem(name.c_str(), "text_file");
    fs::path f = work / name;
    ASSERT_EQ(0, vob_branch_get_ver(vob, main_of(e[i]), 0, &v0[i]));
    for (uint32_t* nv : {&v1[i], &v2[i]}) {
      ASSERT_EQ(0, co(e[i], main_of(e[i]), f)) << log();
      write_file(f, name + (nv == &v1[i] ? " 1\n" : " 2\n"));
      ASSERT_EQ(0, ci(e[i], main_of(e[i]), f, nv)) << log();
    }
  }
  // Full: e0..e2 at 0; its child e1 and e2 at 1; its grandchild e2 at 2.
  uint32_t full = 0, mid = 0, top = 0;
  ASSERT_EQ(0, vob_vermap_create(vob, "CHFULL", 0, v0.data(), 3, &ev, &full)) << log();
  ASSERT_EQ(0, vob_vermap_create(vob, "CHMID", full, &v1[1], 2, &ev, &mid)) << log();
  ASSERT_EQ(0, vob_vermap_create(vob, "CHTOP", mid, &v2[2], 1, &ev, &top)) << log();
  struct Want {
    uint32_t map, elem;
    int st;
    uint32_t ver;
  } wants[] = {{top, e[0], 0, v0[0]},           {top, e[1], 0, v1[1]},
               {top, e[2], 0, v2[2]},           {top, e[3], VOB_ST_NOT_FOUND, 0},
               {mid, e[2], 0, v1[2]},           {full, e[2], 0, v0[2]},
               {mid, e[3], VOB_ST_NOT_FOUND, 0}};
  for (int pass = 0; pass < 3; pass++)
    for (const Want& w : wants) {
      uint32_t got = 0;
      EXPECT_EQ(w.st, vob_vermap_lookup_ver(vob, w.map, w.elem, &got))
          << "pass " << pass << " map " << w.map << " elem " << w.elem;
      EXPECT_EQ(w.ver, got) << "pass " << pass << " map " << w.map << " elem " << w.elem;
    }
  const std::string onto = std::to_string(top);
  ASSERT_EQ(0, vob__call(vob, 2, [&](db_handle_t* d) {
              return vob__st(db_process_set_var(d, full, "SUM_Vermap_Base", 1, 0, onto.c_str()));
            }));
  for (int pass = 0; pass < 2; pass++) {
    uint32_t got = 0;
    EXPECT_EQ(VOB_ST_INVALID, vob_vermap_lookup_ver(vob, top, e[3], &got)) << "pass " << pass;
    EXPECT_EQ(0, vob_vermap_lookup_ver(vob, top, e[0], &got)) << "pass " << pass;
    EXPECT_EQ(v0[0], got);
  }
}

// The branches of a type come from the key on their type: exactly that
// type's (one below another type's branch), in element order whatever the
// batch, the same set as the walk over every object, a removed branch gone.
TEST_F(VobVer, BranchesOfATypeFromTheTypeKey) {
  uint32_t e1 = mkelem("bt1.txt", "text_file"), e2 = mkelem("bt2.txt", "text_file"),
           e3 = mkelem("bt3.txt", "text_file");
  uint32_t dev = 0, other = 0, none = 0;
  ASSERT_EQ(0, vob_brtype_create(vob, "btdev", 0, &ev, &dev));
  ASSERT_EQ(0, vob_brtype_create(vob, "btother", 0, &ev, &other));
  ASSERT_EQ(0, vob_brtype_create(vob, "btnone", 0, &ev, &none));
  auto branch = [&](uint32_t from, uint32_t type) {
    uint32_t v0 = 0, b = 0;
    EXPECT_EQ(0, vob_branch_get_ver(vob, from, 0, &v0));
    EXPECT_EQ(0, vob_elem_create_branch(vob, v0, type, &ev, &b)) << log();
    return b;
  };
  // Made out of element order, so that the key's order is not the order
  // of making.
  const uint32_t d3 = branch(main_of(e3), dev), o1 = branch(main_of(e1), other),
                 d1 = branch(o1, dev), o2 = branch(main_of(e2), other),
                 d2 = branch(main_of(e2), dev);
  (void)o2;
  auto listed = [&](auto next, uint32_t type, int max) {
    std::vector<uint32_t> all;
    vob_cursor_h_t_struct* c = nullptr;
    uint32_t batch[8];
    int n = 0;
    do {
      EXPECT_EQ(0, next(vob, type, &c, max, batch, &n));
      all.insert(all.end(), batch, batch + n);
    } while (n > 0);
    EXPECT_EQ(nullptr, c);
    return all;
  };
  const std::vector<uint32_t> want{d1, d2, d3};
  for (int max : {1, 2, 8}) {
    EXPECT_EQ(want, listed(vob_brtype_next_branches, dev, max)) << max;
    std::vector<uint32_t> walked = listed(vob_brtype_next_objs, dev, max);
    std::sort(walked.begin(), walked.end());
    std::vector<uint32_t> sorted = want;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, walked) << max;
  }
  EXPECT_TRUE(listed(vob_brtype_next_branches, none, 8).empty());
  ASSERT_EQ(0, vob_branch_delete(vob, d3, &ev)) << log();
  EXPECT_EQ((std::vector<uint32_t>{d1, d2}), listed(vob_brtype_next_branches, dev, 1));
  vob_cursor_h_t_struct* c = nullptr;
  uint32_t one = 0;
  int n = 0;
  EXPECT_NE(0, vob_brtype_next_branches(vob, dev, &c, 0, &one, &n));
  EXPECT_NE(0, vob_brtype_next_branches(vob, 0, &c, 1, &one, &n));
  EXPECT_NE(0, vob_brtype_next_branches(vob, dev, &c, 1, nullptr, &n));

  // The elements of the type off the same key answer as the walk over
  // objects does: each element with its branch of the type (e1's under
  // another branch), in element order.
  std::map<uint32_t, uint32_t> walked;
  for (uint32_t b : listed(vob_brtype_next_objs, dev, 8)) {
    uint32_t e = 0;
    ASSERT_EQ(0, vob_branch_get_elem(vob, b, &e));
    walked.emplace(e, b);
  }
  ASSERT_EQ(d1, walked[e1]);
  uint32_t elems[4] = {}, bras[4] = {};
  int count = 0;
  ASSERT_EQ(0, vob_brtype_get_elems(vob, dev, 4, elems, bras, &count));
  std::map<uint32_t, uint32_t> got;
  for (int i = 0; i < count; ++i) got.emplace(elems[i], bras[i]);
  EXPECT_EQ(walked, got);
  EXPECT_TRUE(std::is_sorted(elems, elems + count));
  EXPECT_EQ(0, vob_brtype_get_elems(vob, dev, 2, elems, bras, &count));
  EXPECT_EQ(2, count);
  EXPECT_EQ(0, vob_brtype_get_elems(vob, dev, 1, elems, bras, &count));
  EXPECT_EQ(-1, count);
  EXPECT_EQ(0, vob_brtype_get_elems(vob, none, 4, elems, bras, &count));
  EXPECT_EQ(0, count);
  EXPECT_NE(0, vob_brtype_get_elems(vob, 0, 4, elems, bras, &count));
  EXPECT_NE(0, vob_brtype_get_elems(vob, dev, 4, nullptr, bras, &count));
  EXPECT_NE(0, vob_brtype_get_elems(vob, dev, 4, elems, bras, nullptr));
}

// Versions named in bulk answer as the single lookups and names do, for
// every kind of OID a listing meets: versions on main, on a branch and on
// a branch of a branch, a checkout, a directory version, an element and a
// branch (no versions), an OID of nothing and the null one; more than one
// engine batch; slots too small for some names (then the single calls'
// status); bad arguments refused.
TEST_F(VobVer, VersionNamesInBulkAnswerAsTheSingleCalls) {
  uint32_t e = mkelem("bulk.txt", "text_file"), m = main_of(e), v0 = 0;
  fs::path f = work / "bulk.txt";
  for (int i = 0; i < 2; i++) {
    ASSERT_EQ(0, co(e, m, f)) << log();
    write_file(f, "v" + std::to_string(i) + "\n");
    ASSERT_EQ(0, ci(e, m, f)) << log();
  }
  ASSERT_EQ(0, vob_branch_get_ver(vob, m, 0, &v0));
  uint32_t bt = 0, bt2 = 0, dev = 0, sub = 0;
  ASSERT_EQ(0, vob_brtype_create(vob, "bulkdev", 0, &ev, &bt));
  ASSERT_EQ(0, vob_brtype_create(vob, "bulksub", 0, &ev, &bt2));
  ASSERT_EQ(0, vob_elem_create_branch(vob, latest(m), bt, &ev, &dev)) << log();
  ASSERT_EQ(0, co(e, dev, f)) << log();
  write_file(f, "on the branch\n");
  ASSERT_EQ(0, ci(e, dev, f)) << log();
  ASSERT_EQ(0, vob_elem_create_branch(vob, latest(dev), bt2, &ev, &sub)) << log();
  uint32_t ck = 0, last = latest(m);
  ASSERT_EQ(0, co(e, m, f, 0, nullptr, &ck)) << log();
  uint32_t dir_ver = latest(main_of(root()));
  std::vector<uint32_t> objs = {v0, last, latest(dev), latest(sub), ck, dir_ver, e, dev};
  std::vector<tbs_oid_t> base;
  for (uint32_t o : objs) {
    tbs_oid_t oid;
    ASSERT_EQ(0, vob_obj_get_oid(vob, o, &oid));
    base.push_back(oid);
  }
  tbs_oid_t nothing;
  tbs_oid_create(&nothing);
  base.push_back(nothing);
  base.push_back(tbs_oid_t{});
  std::vector<tbs_oid_t> oids;
  while (oids.size() < 300) oids.insert(oids.end(), base.begin(), base.end());
  for (size_t size : {size_t(1024), size_t(12)}) {
    const int n = static_cast<int>(oids.size());
    std::vector<uint32_t> vers(oids.size(), 77);
    std::vector<int> sts(oids.size(), 77);
    std::vector<char> names(oids.size() * size, 'x');
    ASSERT_EQ(0, vob_ver_get_idstrs_by_oid(vob, n, oids.data(), vers.data(), sts.data(), size,
                                           names.data()));
    std::set<std::string> seen;
    for (size_t i = 0; i < oids.size(); i++) {
      uint32_t want = 0;
      if (vob_obj_oid_to_dbid(vob, &oids[i], &want) != 0) want = 0;
      ASSERT_EQ(want, vers[i]) << i;
      if (!want) continue;
      std::vector<char> one(size, '\0');
      int st = vob_ver_get_idstr(vob, want, size, one.data());
      ASSERT_EQ(st, sts[i]) << i << " size " << size;
      if (st == 0) {
        EXPECT_STREQ(one.data(), names.data() + i * size) << i;
        seen.insert(one.data());
      }
    }
    if (size == 1024) {
      EXPECT_EQ((std::set<std::string>{"/main/0", "/main/2", "/main/bulkdev/1",
                                       "/main/bulkdev/bulksub/0", "/main/CHECKEDOUT", id(dir_ver)}),
                seen);
    }
  }
  // The engine itself names every version, without the single calls: an
  // element and a branch are no versions, an OID of nothing and the null
  // one name nothing.
  vob_ob_end_reads();
  std::vector<db_ver_name_t> out(base.size());
  std::vector<char> slots(base.size() * 64);
  int32_t got = 0;
  ASSERT_EQ(0, db_ver_get_names_by_oid(vob->db, base.data(), static_cast<int32_t>(base.size()), 64,
                                       out.data(), slots.data(), &got));
  ASSERT_EQ(static_cast<int32_t>(base.size()), got);
  const int32_t want_st[] = {0, 0, 0, 0, 0, 0, 1, 1, 2, 2};
  for (size_t i = 0; i < base.size(); i++) {
    EXPECT_EQ(want_st[i], out[i].status) << i;
    EXPECT_EQ(i < objs.size() ? objs[i] : 0u, out[i].ver) << i;
    if (i < 6) {
      EXPECT_EQ(id(objs[i]), slots.data() + i * 64) << i;
    }
  }
  db_end_trans(vob->db);
  uint32_t v = 0;
  int st = 0;
  char name[16];
  EXPECT_NE(0, vob_ver_get_idstrs_by_oid(vob, -1, base.data(), &v, &st, sizeof name, name));
  EXPECT_NE(0, vob_ver_get_idstrs_by_oid(vob, 1, base.data(), &v, &st, 0, name));
  EXPECT_NE(0, vob_ver_get_idstrs_by_oid(vob, 1, nullptr, &v, &st, sizeof name, name));
  EXPECT_EQ(0, vob_ver_get_idstrs_by_oid(vob, 0, nullptr, nullptr, nullptr, sizeof name, nullptr));
}

// Elements made one after another, listed in that order, with one of them
// at a later version and another on a branch in the run: every name is the
// single call's, whether the record the run leads to holds the asked
// version or another one.
TEST_F(VobVer, VersionNamesInBulkOfElementsMadeInARow) {
  // Made under one checkout of the folder, as an import makes them.
  uint32_t type = 0, dir = root(), co_dir = 0, nv = 0;
  ASSERT_EQ(0, vob_resolve_type(vob, kElemType, "text_file", 0, 0, &type));
  ASSERT_EQ(0, vob_utl_checkout_pvt(vob, nullptr, nullptr, dir, 0, 0, nullptr, VOB_CO_NDATA,
                                    nullptr, 0, &ev, nullptr, nullptr, 0, &co_dir));
  std::vector<uint32_t> elems;
  for (int i = 0; i < 8; i++) {
    uint32_t e = 0;
    const std::string name = "row" + std::to_string(i) + ".txt";
    ASSERT_EQ(0,
              vob_elem_create_cat_pname_update(vob, co_dir, name.c_str(), type, &ev, &e, nullptr))
        << log();
    elems.push_back(e);
  }
  ASSERT_EQ(0, vob_utl_checkin(vob, nullptr, nullptr, dir, main_of(dir), nullptr, 1, 0, 0, 0, 1, 0,
                               &ev, &nv));
  const fs::path f = work / "row4.txt";
  ASSERT_EQ(0, co(elems[4], main_of(elems[4]), f)) << log();
  write_file(f, "later\n");
  ASSERT_EQ(0, ci(elems[4], main_of(elems[4]), f)) << log();
  uint32_t bt = 0, dev = 0;
  ASSERT_EQ(0, vob_brtype_create(vob, "rowdev", 0, &ev, &bt));
  ASSERT_EQ(0, vob_elem_create_branch(vob, latest(main_of(elems[6])), bt, &ev, &dev)) << log();
  std::vector<tbs_oid_t> oids;
  std::vector<std::string> want;
  for (size_t i = 0; i < elems.size(); i++) {
    const uint32_t v = latest(i == 6 ? dev : main_of(elems[i]));
    tbs_oid_t oid;
    ASSERT_EQ(0, vob_obj_get_oid(vob, v, &oid));
    oids.push_back(oid);
    want.push_back(id(v));
  }
  ASSERT_EQ("/main/1", want[4]);
  ASSERT_EQ("/main/rowdev/0", want[6]);
  // Twice over: the run starts again after its last element.
  const std::vector<tbs_oid_t> run = oids;
  const std::vector<std::string> names_of_run = want;
  oids.insert(oids.end(), run.begin(), run.end());
  want.insert(want.end(), names_of_run.begin(), names_of_run.end());
  const size_t size = 64;
  auto check = [&](const char* what) {
    std::vector<uint32_t> vers(oids.size());
    std::vector<int> sts(oids.size(), 77);
    std::vector<char> names(oids.size() * size, 'x');
    ASSERT_EQ(0, vob_ver_get_idstrs_by_oid(vob, static_cast<int>(oids.size()), oids.data(),
                                           vers.data(), sts.data(), size, names.data()));
    for (size_t i = 0; i < oids.size(); i++) {
      ASSERT_EQ(0, sts[i]) << what << " " << i;
      EXPECT_EQ(want[i], names.data() + i * size) << what << " " << i;
    }
  };
  check("in a row");
  // A later call starts from the steps the last one ended with: the run
  // asked backwards first looks past its end, where another object lies;
  // then once more after a new element took the place past the run.
  std::reverse(oids.begin(), oids.end());
  std::reverse(want.begin(), want.end());
  check("backwards");
  uint32_t later = mkelem("row_later.txt", "text_file");
  tbs_oid_t later_oid;
  ASSERT_EQ(0, vob_obj_get_oid(vob, latest(main_of(later)), &later_oid));
  oids.insert(oids.begin(), later_oid);
  want.insert(want.begin(), "/main/0");
  check("after a change");
}

// Types copied between repositories: a new copy, the name taken, a
// replacement only when the definition differs, a copy under the same OID
// found again.
TEST_F(VobVer, TypesCopiedBetweenRepositories) {
  vob_vob_h_t_struct* b = nullptr;
  std::string sb = (home / "var/b.vbs").string();
  ASSERT_EQ(0, vob_ob_create_fl_schema(sb.c_str(), "/vobs/b", "", 0, 0, &b)) << log();
  uint32_t color = 0, notes = 0, text = 0;
  ASSERT_EQ(0, vob_attype_create(vob, "Color", 4, &ev, &color));
  const char* words[] = {"\"red\"", "\"blue\""};
  vob_attype_vinfo_t vi{};
  ASSERT_EQ(0, vob_attype_strs_to_vinfo("string", nullptr, nullptr, 0, nullptr, 0, words, 2,
                                        nullptr, &vi));
  ASSERT_EQ(0, vob_attype_redefine(vob, color, 0, 0, 0, 0, &vi, nullptr, &ev));
  vob_attype_free_vinfo(&vi);
  int made = -1;
  uint32_t copy = 0;
  ASSERT_EQ(0, vob_dup_copy_type(b, vob, color, nullptr, 4, nullptr, &ev, 0, &made, &copy))
      << log();
  EXPECT_EQ(1, made);
  vob_attype_info_t got{};
  ASSERT_EQ(0, vob_attype_get_info(b, copy, nullptr, &got));
  EXPECT_EQ(4, got.vtype);
  EXPECT_EQ(2, got.enum_count);
  vob_attype_free_info(&got);
  tbs_oid_t o1, o2;
  ASSERT_EQ(0, vob_obj_get_oid(vob, color, &o1));
  ASSERT_EQ(0, vob_obj_get_oid(b, copy, &o2));
  EXPECT_NE(0, std::memcmp(&o1, &o2, sizeof o1));  // a copy of its own
  EXPECT_EQ(VOB_ST_EXISTS,
            vob_dup_copy_type(b, vob, color, nullptr, 4, nullptr, &ev, 0, &made, &copy));
  EXPECT_EQ(VOB_ST_EXISTS,
            vob_dup_copy_type(b, vob, color, nullptr, 6, nullptr, &ev, 0, &made, &copy));
  // The source changes: a replacement takes it over.
  const char* more[] = {"\"red\"", "\"blue\"", "\"green\""};
  ASSERT_EQ(0, vob_attype_strs_to_vinfo("string", "\"green\"", nullptr, 0, nullptr, 0, more, 3,
                                        nullptr, &vi));
  ASSERT_EQ(0, vob_attype_redefine(vob, color, 0, 0, 0, 0, &vi, nullptr, &ev));
  vob_attype_free_vinfo(&vi);
  uint32_t again = 0;
  ASSERT_EQ(0, vob_dup_copy_type(b, vob, color, nullptr, 6, nullptr, &ev, 0, &made, &again))
      << log();
  EXPECT_EQ(0, made);
  EXPECT_EQ(copy, again);
  ASSERT_EQ(0, vob_attype_get_info(b, copy, nullptr, &got));
  EXPECT_EQ(3, got.enum_count);
  ASSERT_TRUE(got.deflt);
  vob_attype_free_info(&got);
  // An element type keeps its manager and, where the target has it, its
  // supertype; under the same OID a second copy is the first.
  ASSERT_EQ(0, vob_resolve_type(vob, kElemType, "text_file", 0, 0, &text));
  ASSERT_EQ(0, vob_eltype_create(vob, "notes", text, "binary_delta", &ev, &notes));
  ASSERT_EQ(0, vob_eltype_set_mergetype(vob, notes, 3, &ev));
  ASSERT_EQ(0, vob_dup_copy_type(b, vob, notes, "memo", 65, nullptr, &ev, 0, &made, &copy))
      << log();
  EXPECT_EQ(1, made);
  char mgr[64] = "";
  ASSERT_EQ(0, vob_type_find_mgr_name(b, copy, sizeof mgr, mgr));
  EXPECT_STREQ("binary_delta", mgr);
  int merge = -1;
  ASSERT_EQ(0, vob_eltype_get_mergetype(b, copy, &merge));
  EXPECT_EQ(3, merge);
  ASSERT_EQ(0, vob_obj_get_oid(vob, notes, &o1));
  ASSERT_EQ(0, vob_obj_get_oid(b, copy, &o2));
  EXPECT_EQ(0, std::memcmp(&o1, &o2, sizeof o1));
  ASSERT_EQ(0, vob_dup_copy_type(b, vob, notes, "memo", 65, nullptr, &ev, 0, &made, &again));
  EXPECT_EQ(0, made);
  EXPECT_EQ(copy, again);
  // Not a type: refused.
  EXPECT_EQ(VOB_ST_INVALID,
            vob_dup_copy_type(b, vob, root(), nullptr, 4, nullptr, &ev, 0, &made, &copy));
}

// An activity's change set in its order, filtered to one view's checkouts;
// the views referencing a derived object with their counts, in batches.
TEST_F(VobVer, ChangeSetsAndReferencingViews) {
  install_views();
  uint32_t e = mkelem("c.txt", "text_file"), m = main_of(e), v1 = 0, ck = 0;
  fs::path f = work / "c.txt";
  ASSERT_EQ(0, co(e, m, f));
  write_file(f, "x\n");
  ASSERT_EQ(0, ci(e, m, f, &v1));
  ASSERT_EQ(0, co(e, m, f, 0, "v1", &ck)) << log();
  db_dbid_t act = 0;
  ASSERT_EQ(0, raw(1,
                   [&](db_handle_t* d) {
                     tbs_oid_t oid;
                     tbs_oid_create(&oid);
                     int s =
                         db_obj_create(d, &oid, VOB_MTYPE_WKF_ACTIVITY, "fix", 0, 0, nullptr, &act);
                     wkf_cset_entry_t es[2] = {{2, 3, ck}, {1, 3, v1}};
                     return s ? s : db_wkf_activity_set_changeset(d, act, 2, es);
                   }))
      << log();
  vob_vob_h_t_struct** vobs = nullptr;
  uint32_t* vers = nullptr;
  int n = 0;
  ASSERT_EQ(0, vob_utl_get_change_set(vob, act, nullptr, 0, 0, &vobs, &vers, &n, nullptr)) << log();
  ASSERT_EQ(2, n);
  EXPECT_EQ(v1, vers[0]);
  EXPECT_EQ(ck, vers[1]);
  EXPECT_EQ(vob, vobs[0]);
  free(vobs);
  free(vers);
  ASSERT_EQ(0, vob_utl_get_change_set(vob, act, "v1", 0, 0, &vobs, &vers, &n, nullptr));
  ASSERT_EQ(1, n);
  EXPECT_EQ(ck, vers[0]);
  free(vobs);
  free(vers);
  // The kinds the listing read along do not outlive a change made right
  // after it: the cancelled checkout is no object any more.
  vob_mtype_t kind = 0;
  ASSERT_EQ(0, vob_obj_get_mtype(vob, ck, &kind));
  EXPECT_TRUE(vob_utl_mtype_is_version(kind));
  ASSERT_EQ(0, vob_utl_uncheckout_srfm(vob, f.c_str(), e, m, 0, 0, "v1", &ev)) << log();
  EXPECT_NE(0, vob_obj_get_mtype(vob, ck, &kind));
  char name[1024];
  EXPECT_NE(0, vob_obj_to_pname(vob, ck, "v1", sizeof name, name));
  ASSERT_EQ(0, vob_utl_get_change_set(vob, act, "v1", 0, 0, &vobs, &vers, &n, nullptr));
  EXPECT_EQ(0, n);
  free(vobs);
  free(vers);
  ASSERT_EQ(0, vob_utl_get_change_set(vob, act, "v2", 0, 0, &vobs, &vers, &n, nullptr));
  EXPECT_EQ(0, n);
  EXPECT_EQ(nullptr, vers);
  EXPECT_EQ(VOB_ST_INVALID,
            vob_utl_get_change_set(vob, e, nullptr, 0, 0, &vobs, &vers, &n, nullptr));

  tbs_oid_t dobj;
  tbs_oid_create(&dobj);
  tbs_uuid_t u[3];
  for (auto& x : u) tbs_uuid_create(&x);
  ASSERT_EQ(0, raw(2,
                   [&](db_handle_t* d) {
                     int s = db_do_lc_create(d, &dobj);
                     for (int i = 0; i < 3; i++)
                       for (int k = 0; s == 0 && k <= i; k++)
                         s = db_do_lc_update(d, &dobj, &u[i], 1);
                     return s;
                   }))
      << log();
  vob_cursor_h_t_struct* c = nullptr;
  tbs_uuid_t views[2];
  int32_t counts[2];
  std::vector<int32_t> all;
  int batches = 0;
  for (;;) {
    ASSERT_EQ(0, vob_do_oid_next_ref_views(vob, &dobj, &c, 2, views, counts, &n)) << log();
    if (n == 0) break;
    batches++;
    all.insert(all.end(), counts, counts + n);
  }
  EXPECT_EQ(nullptr, c);
  EXPECT_EQ(2, batches);
  std::sort(all.begin(), all.end());
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), all);
  tbs_oid_t none;
  tbs_oid_create(&none);
  ASSERT_EQ(0, vob_do_oid_next_ref_views(vob, &none, &c, 2, views, counts, &n));
  EXPECT_EQ(0, n);
  EXPECT_EQ(nullptr, c);
  // Reads and changes go on after the walks.
  EXPECT_EQ(v1, latest(m));
}

// The repository's administration: mastership, the remote-superuser
// setting, principals and access lists, removal.
TEST_F(VobVer, RepositoryAdministration) {
  int answer = -1;
  ASSERT_EQ(0, vob_utl_replica_masters_objects(vob, &answer));
  EXPECT_EQ(0, answer);  // one replica: nothing to hand over
  int allow = -1;
  ASSERT_EQ(0, vob_ob_get_remote_privileged(vob, &allow));
  EXPECT_EQ(1, allow);
  ASSERT_EQ(0, vob_ob_set_remote_privileged(vob, 0));
  ASSERT_EQ(0, vob_ob_get_remote_privileged(vob, &allow));
  EXPECT_EQ(0, allow);
  ASSERT_EQ(0, vob_ob_set_remote_privileged(vob, 1));
  ASSERT_EQ(0, vob_ob_get_remote_privileged(vob, &allow));
  EXPECT_EQ(1, allow);

  uint32_t* objs = nullptr;
  int n = -1;
  struct Prin {
    const char* text;
    int want;
  };
  for (Prin p :
       {Prin{"user:root", 0}, Prin{"everyone", 0}, Prin{"role:dev", 0}, Prin{"group:root", 0},
        Prin{"user:no-such-login-here", VOB_ST_NOT_FOUND}, Prin{"root", VOB_ST_INVALID},
        Prin{"user:", VOB_ST_INVALID}, Prin{"role:a\nb", VOB_ST_INVALID}}) {
    EXPECT_EQ(p.want, vob_ob_next_acl_objs_prin(vob, VOB_MTYPE_POLICY, p.text, nullptr, &objs, &n))
        << p.text;
    EXPECT_EQ(nullptr, objs);
  }
  EXPECT_EQ(0, vob_ob_next_acl_objs_prin(vob, kLabelType, "everyone", nullptr, &objs, &n));
  EXPECT_EQ(0, n);
  vob_eacl_info_t acl{};
  EXPECT_EQ(VOB_ST_INVALID, vob_rolemap_get_effective_acl_info(vob, root(), 0, nullptr, 0, &acl));
  vob_rolemap_effective_acl_free_info(&acl);
  // A policy granting role "dev" on two kinds, a role map binding root to it.
  db_dbid_t policy = 0, rolemap = 0;
  ASSERT_EQ(0,
            raw(1,
                [&](db_handle_t* d) {
                  tbs_oid_t o1, o2;
                  tbs_oid_create(&o1);
                  tbs_oid_create(&o2);
                  int s = db_obj_create(d, &o1, VOB_MTYPE_POLICY, "pol", 0, 0, nullptr, &policy);
                  if (s == 0)
                    s = db_obj_create(d, &o2, VOB_MTYPE_ROLEMAP, "rm", 0, 0, nullptr, &rolemap);
                  tbs_sid_acl_entry_t e{TBS_PRINCIPAL_ROLE, 0, const_cast<char*>("dev"), {}, 0x3};
                  std::memcpy(e.sid, CREDUTL_SID_DONTCARE, sizeof e.sid);
                  std::vector<db_policy_entry_t> entries;
                  for (int32_t k : {1, 5}) {
                    tbs_sid_acl_t* a = nullptr;
                    if (s == 0) s = tbs_sid_acl_set_acl(&e, 1, &a);
                    entries.push_back({k, a});
                  }
                  db_policy_data_t pd{entries.data(), 2};
                  int32_t ok = 0;
                  db_dbid_t failed = 0;
                  if (s == 0) s = db_policy_set_info(d, policy, &pd, &ok, &failed);
                  for (auto& x : entries) tbs_sid_acl_free(x.acl);
                  tbs_acl_principal_t who{TBS_PRINCIPAL_USER, 0, nullptr, {}};
                  credutl_sid_t rs;
                  credutl_uid_to_sid(0, &rs);
                  std::memcpy(who.sid, rs.bytes, sizeof who.sid);
                  tbs_rolemap_binding_t bind{
                      TBS_PRINCIPAL_ROLE, 0, const_cast<char*>("dev"), {}, 1, &who};
                  std::memcpy(bind.sid, CREDUTL_SID_DONTCARE, sizeof bind.sid);
                  db_rolemap_data_t rd{policy, nullptr};
                  if (s == 0) s = tbs_rolemap_acl_set_bindings(&bind, 1, &rd.acl);
                  if (s == 0) s = db_rolemap_set_info(d, rolemap, &rd, &ok);
                  tbs_rolemap_acl_free(rd.acl);
                  return s;
                }))
      << log();
  struct Named {
    vob_mtype_t kind;
    const char* principal;
    std::vector<uint32_t> want;
  };
  for (const Named& q :
       {Named{VOB_MTYPE_POLICY, "role:dev", {policy}}, Named{VOB_MTYPE_POLICY, "role:ops", {}},
        Named{VOB_MTYPE_ROLEMAP, "user:root", {rolemap}},
        Named{VOB_MTYPE_ROLEMAP, "everyone", {}}}) {
    ASSERT_EQ(0, vob_ob_next_acl_objs_prin(vob, q.kind, q.principal, nullptr, &objs, &n)) << log();
    EXPECT_EQ(q.want, std::vector<uint32_t>(objs, objs + n)) << q.principal;
    free(objs);
  }
  ASSERT_EQ(0, vob_rolemap_get_effective_acl_info(vob, rolemap, 0, nullptr, 0, &acl)) << log();
  ASSERT_EQ(2, acl.count);
  EXPECT_EQ(1, acl.entries[0].kind);
  EXPECT_EQ(5, acl.entries[1].kind);
  tbs_sid_acl_entry_t* got = nullptr;
  uint32_t ng = 0;
  ASSERT_EQ(0, tbs_sid_acl_get_acl(acl.entries[1].acl, &got, &ng));
  ASSERT_EQ(1u, ng);  // the role replaced by its member
  EXPECT_EQ(static_cast<uint32_t>(TBS_PRINCIPAL_USER), got[0].kind);
  EXPECT_EQ(0x3u, got[0].mask);
  tbs_sid_acl_free_acl(got, ng);
  vob_rolemap_effective_acl_free_info(&acl);
  int32_t kind = 5;
  ASSERT_EQ(0, vob_rolemap_get_effective_acl_info(vob, rolemap, 0, &kind, 0, &acl));
  ASSERT_EQ(1, acl.count);
  EXPECT_EQ(5, acl.entries[0].kind);
  vob_rolemap_effective_acl_free_info(&acl);
  EXPECT_EQ(nullptr, acl.entries[0].acl);

  // Someone else may neither remove the repository nor change its setting.
  int child = in_child([&] {
    vob_vob_h_t_struct* mine = nullptr;
    if (vob_resolve_vob("/vobs/a", 0, &mine) != 0) return 3;
    if (setgid(65534) != 0 || setuid(65534) != 0) return 2;
    int a = vob_ob_set_remote_privileged(mine, 0), b = vob_ob_delete_user(mine, 0);
    return a == VOB_ST_FAIL && b == VOB_ST_FAIL ? 0 : 1;
  });
  EXPECT_EQ(0, child);
  ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &vob));
  ASSERT_EQ(0, vob_ob_get_remote_privileged(vob, &allow));
  EXPECT_EQ(1, allow);

  // Removal through the handle: registry and storage go.
  vob_vob_h_t_struct* b = nullptr;
  std::string sb = (home / "var/b.vbs").string();
  ASSERT_EQ(0, vob_ob_create_fl_schema(sb.c_str(), "/vobs/b", "", 0, 0, &b)) << log();
  ASSERT_EQ(0, vob_ob_delete_user(b, 0)) << log();
  EXPECT_FALSE(fs::exists(sb));
  vob_vob_h_t_struct* again = nullptr;
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_resolve_vob("/vobs/b", 0, &again));
  EXPECT_EQ(0, vob_utl_replica_masters_objects(vob, &answer));
}

// A scrub racing a checkin: the checkin's manager wrote its container, the
// scrub removed it (unreferenced then) before the checkin's update.  The
// checkin must fail and leave the checkout, not name data that is gone.
TEST_F(VobVer, CheckinWhoseContainerWasScrubbedFails) {
  // A manager that removes its own new container right after writing it
  // stands for a scrub that ran in between.
  fs::path real = fs::path(tv_testing::bin_dir()) / ".." / "lib" / "mgrs" / "text_file_delta";
  fs::path racy = home.lib() / "mgrs" / "racy";
  fs::create_directories(racy);
  for (auto& op : fs::directory_iterator(real))
    if (op.path().filename() != "create_version")
      fs::create_symlink(op.path(), racy / op.path().filename());
  {
    std::ofstream sh(racy / "create_version");
    sh << "#!/bin/sh\n\"" << (real / "create_version").string() << "\" \"$@\"\nst=$?\n"
       << "rm -f \"$5\"\nexit $st\n";
  }
  fs::permissions(racy / "create_version", fs::perms::owner_all | fs::perms::group_read |
                                               fs::perms::group_exec | fs::perms::others_read |
                                               fs::perms::others_exec);
  uint32_t type = 0;
  ASSERT_EQ(0, vob_eltype_create(vob, "racy_text", 0, "racy", &ev, &type));
  uint32_t e = mkelem("r.txt", "racy_text"), m = main_of(e), before = latest(m), ck = 0;
  fs::path f = work / "r.txt";
  ASSERT_EQ(0, co(e, m, f, 0, nullptr, &ck)) << log();
  write_file(f, "lost?\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(VOB_ST_FAIL, ci(e, m, f));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("is gone")) << err;
  uint32_t still = 0;
  ASSERT_EQ(0, vob_branch_get_ckout_ver(vob, m, nullptr, &still));
  EXPECT_EQ(ck, still);
  EXPECT_EQ(before, latest(m));
  EXPECT_EQ("", data(before));
  auto c = check();
  EXPECT_EQ(0, c.status) << c.out << c.err;
}

}  // namespace

// History walks: an element's walk holds its own, its branch's and its
// versions' events (each naming the element), newest first, in batches;
// one object's walk only that object's; the repository's walk everything.
TEST_F(VobVer, HistoryWalksByElementObjectAndRepository) {
  uint32_t e = mkelem("h.txt", "text_file");
  uint32_t other = mkelem("o.txt", "text_file");
  fs::path f = work / "h.txt";
  for (const char* text : {"one\n", "two\n"}) {
    ASSERT_EQ(0, co(e, main_of(e), f));
    write_file(f, text);
    ASSERT_EQ(0, ci(e, main_of(e), f));
  }
  auto walk = [&](auto next, int batch) {
    std::vector<vob_event_rec_t> all;
    vob_cursor_h_t_struct* cur = nullptr;
    vob_event_rec_t got[8];
    int n = 0;
    do {
      EXPECT_EQ(0, next(&cur, batch, got, &n));
      EXPECT_LE(n, batch);
      all.insert(all.end(), got, got + n);
    } while (n > 0);
    EXPECT_EQ(nullptr, cur);
    return all;
  };
  auto elem_events = walk([&](vob_cursor_h_t_struct** c, int m, vob_event_rec_t* o,
                              int* n) { return vob_elem_next_events(vob, e, c, m, o, n); },
                          2);
  // Element, branch and version 0 made; two checkouts and checkins.
  std::vector<int> kinds;
  for (const auto& r : elem_events) {
    kinds.push_back(r.kind);
    EXPECT_EQ(e, r.elem);
  }
  EXPECT_EQ((std::vector<int>{VOB_EVKIND_CHECKIN, VOB_EVKIND_CHECKOUT, VOB_EVKIND_CHECKIN,
                              VOB_EVKIND_CHECKOUT, VOB_EVKIND_CREATE, VOB_EVKIND_CREATE,
                              VOB_EVKIND_CREATE}),
            kinds);
  EXPECT_EQ(e, elem_events.back().obj);
  EXPECT_EQ(5, elem_events.back().mtype);
  EXPECT_EQ(latest(main_of(e)), elem_events.front().obj);
  EXPECT_EQ(8, elem_events.front().mtype);
  for (size_t i = 1; i < elem_events.size(); ++i) {
    EXPECT_GE(elem_events[i - 1].time, elem_events[i].time);
    EXPECT_GT(elem_events[i - 1].event, elem_events[i].event);
  }
  // The element object alone: its creation.
  auto own = walk([&](vob_cursor_h_t_struct** c, int m, vob_event_rec_t* o,
                      int* n) { return vob_obj_next_events(vob, e, c, m, o, n); },
                  8);
  ASSERT_EQ(1u, own.size());
  EXPECT_EQ(VOB_EVKIND_CREATE, own[0].kind);
  EXPECT_EQ(e, own[0].obj);
  // The repository: every event, the other element's among them.
  auto everything = walk([&](vob_cursor_h_t_struct** c, int m, vob_event_rec_t* o,
                             int* n) { return vob_ob_next_events(vob, c, m, o, n); },
                         8);
  EXPECT_GT(everything.size(), elem_events.size());
  EXPECT_TRUE(std::any_of(everything.begin(), everything.end(),
                          [&](const vob_event_rec_t& r) { return r.elem == other; }));
  // A walk left early is closed; bad batches are refused.
  vob_cursor_h_t_struct* cur = nullptr;
  vob_event_rec_t got[8];
  int n = 0;
  ASSERT_EQ(0, vob_elem_next_events(vob, e, &cur, 1, got, &n));
  EXPECT_EQ(0, vob_ob_cursor_close(vob, &cur));
  EXPECT_EQ(1072, vob_elem_next_events(vob, e, &cur, 0, got, &n));
  EXPECT_EQ(1072, vob_ob_next_events(vob, &cur, 257, got, &n));
}

// The levelled evaluation find uses: a term on an element or branch holds
// for what is below it (lbtype, attributes, hyperlinks, merges), a version
// list comes in tree order and stops at max.
TEST_F(VobVer, QueryLevels) {
  uint32_t e = mkelem("l.txt", "text_file"), other = mkelem("r.txt", "text_file"), m = main_of(e);
  fs::path f = work / "l.txt";
  uint32_t m1 = 0, m2 = 0, d1 = 0, dev = 0, dev_type = 0, rel = 0;
  ASSERT_EQ(0, co(e, m, f));
  write_file(f, "1\n");
  ASSERT_EQ(0, ci(e, m, f, &m1));
  ASSERT_EQ(0, vob_brtype_create(vob, "dev", 0, &ev, &dev_type));
  ASSERT_EQ(0, vob_elem_create_branch(vob, m1, dev_type, &ev, &dev));
  ASSERT_EQ(0, co(e, dev, f));
  write_file(f, "1\ndev\n");
  ASSERT_EQ(0, ci(e, dev, f, &d1));
  ASSERT_EQ(0, co(e, m, f, 0, nullptr, nullptr, {d1}));
  write_file(f, "1\ndev\nmain\n");
  ASSERT_EQ(0, ci(e, m, f, &m2));
  ASSERT_EQ(0, vob_lbtype_create(vob, "REL1", 0, &ev, &rel));
  ASSERT_EQ(0, vob_ver_add_labels(vob, m1, &rel, 1, 0, &ev));
  uint32_t dl = 0;  // a label on a version of a branch below main
  ASSERT_EQ(0, vob_lbtype_create(vob, "DL", 0, &ev, &dl));
  ASSERT_EQ(0, vob_ver_add_labels(vob, d1, &dl, 1, 0, &ev));
  struct Attr {
    const char* type;
    int32_t vtype;
    const char* value;
    uint32_t obj;
  };
  for (const auto& a : std::vector<Attr>{
           {"Note", 4, "\"hello\"", e}, {"Size", 2, "2.5", d1}, {"Due", 3, "2030-01-01", m2}}) {
    uint32_t t = 0;
    vob_attr_value_t val{};
    ASSERT_EQ(0, vob_attype_create(vob, a.type, a.vtype, &ev, &t));
    ASSERT_EQ(0, vob_val_str_to_value(a.vtype, a.value, &val)) << a.value;
    ASSERT_EQ(0, vob_obj_add_attr(vob, a.obj, t, &val, &ev));
    vob_attr_value_free(&val);
  }
  uint32_t refs = 0, hl = 0, trig = 0;
  ASSERT_EQ(0, vob_hltype_create(vob, "Refs", 0, 0, 0, 0, 0, 0, 0, nullptr, &ev, &refs));
  ASSERT_EQ(0, vob_hlink_create(vob, m2, refs, 0, 0, vob, other, refs, 0, 0, 0, 0, nullptr, nullptr,
                                &ev, &hl));
  (void)hl;
  ASSERT_EQ(0, vob_trtype_create(vob, "T", "true", &ev, &trig));
  ASSERT_EQ(0, vob_obj_add_trigger(vob, e, trig, &ev));
  uint32_t v0 = 0, dv0 = 0;
  ASSERT_EQ(0, vob_branch_get_ver(vob, m, 0, &v0));
  ASSERT_EQ(0, vob_branch_get_ver(vob, dev, 0, &dv0));
  std::string in = "element(" + (work / "nosuch").string() + ")";

  struct Q {
    uint32_t obj;
    int level, max;
    const char* query;
    std::vector<uint32_t> want;
  };
  const std::vector<Q> table = {
      {e, VOB_QUERY_ELEM, 0, "lbtype(REL1)", {e}},
      {e, VOB_QUERY_ELEM, 0, "brtype(dev) && Note == \"hello\"", {e}},
      {e, VOB_QUERY_ELEM, 0, "Note != \"hello\"", {}},
      {e, VOB_QUERY_ELEM, 0, "Size > 2 && Size <= 2.5 && Due >= 2029-12-31", {e}},
      {e, VOB_QUERY_ELEM, 0, "Size == \"2.5\"", {}},  // another kind never compares
      {e, VOB_QUERY_ELEM, 0, "trtype(T) && hltype(Refs, ->)", {e}},
      {e, VOB_QUERY_ELEM, 0, "hltype(Refs, <-)", {}},
      {other, VOB_QUERY_ELEM, 0, "hltype(Refs, <-) && !hltype(Refs, ->)", {other}},
      {e, VOB_QUERY_ELEM, 0, in.c_str(), {}},
      {e, VOB_QUERY_BRANCH, 0, "lbtype(REL1)", {m}},
      {e, VOB_QUERY_BRANCH, 0, "Size < 3", {dev}},
      {e, VOB_QUERY_BRANCH, 0, "merge(/main/dev, /main)", {m}},
      {e, VOB_QUERY_VERSION, 0, "!lbtype(nosuch)", {v0, m1, m2, dv0, d1}},
      {e, VOB_QUERY_VERSION, 2, "brtype(main)", {v0, m1}},
      {e, VOB_QUERY_VERSION, 0, "brtype(main) && lbtype(REL1)", {m1}},
      {dev, VOB_QUERY_VERSION, 0, "lbtype(REL1)", {}},
      {e, VOB_QUERY_VERSION, 0, "lbtype(DL)", {d1}},
      {e, VOB_QUERY_VERSION, 0, "lbtype(DL) && brtype(main)", {}},
      {dev, VOB_QUERY_VERSION, 0, "lbtype(DL)", {d1}},
      {e, VOB_QUERY_VERSION, 0, "lbtype(nosuch) && brtype(main)", {}},
      {dev, VOB_QUERY_VERSION, 0, "version(/main/dev/1) || Due > 2031-01-01", {d1}},
      {m2, VOB_QUERY_VERSION, 0, "Due < 2030-01-01T00:00:01Z && created_since(2000-01-01)", {m2}},
      {m1, VOB_QUERY_BRANCH, 0, "brtype(main)", {}},  // a version has no branches to test
  };
  for (const auto& q : table) {
    uint32_t* got = nullptr;
    int n = -1;
    int st = vob_elem_eval_query_level(vob, q.obj, q.level, q.query, q.max, &got, &n);
    if (q.obj == m1 && q.level == VOB_QUERY_BRANCH) {
      EXPECT_EQ(VOB_ST_INVALID, st) << q.query;
      continue;
    }
    ASSERT_EQ(0, st) << q.query;
    EXPECT_EQ(q.want, std::vector<uint32_t>(got, got + n)) << q.query << " at " << q.level;
    free(got);
  }
  // A label type made between two queries is seen by the second: a type
  // the first found missing is not remembered past the change.
  uint32_t* got = nullptr;
  int n = 0;
  ASSERT_EQ(0, vob_elem_eval_query_level(vob, e, VOB_QUERY_VERSION, "lbtype(LATER)", 0, &got, &n));
  EXPECT_EQ(0, n);
  uint32_t later = 0;
  ASSERT_EQ(0, vob_lbtype_create(vob, "LATER", 0, &ev, &later));
  ASSERT_EQ(0, vob_ver_add_labels(vob, m2, &later, 1, 0, &ev));
  ASSERT_EQ(0, vob_elem_eval_query_level(vob, e, VOB_QUERY_VERSION, "lbtype(LATER)", 0, &got, &n));
  EXPECT_EQ(std::vector<uint32_t>{m2}, std::vector<uint32_t>(got, got + n));
  free(got);
  got = nullptr;
  // Bad text is refused before anything is read.
  for (const char* bad : {"Size == ", "Size =~ 2", "Note == \"open", "hltype(Refs, up)",
                          "Size == 1e999", "1 == Size"})
    EXPECT_EQ(VOB_ST_INVALID, vob_elem_eval_query_level(vob, e, 1, bad, 0, &got, &n)) << bad;
}

// An element removed inside a change keeps its files until the change is
// written: a change dropped, or dropped by a later failing call, leaves the
// element whole and readable; a written one takes its containers.
TEST_F(VobVer, RemovalInAChangeKeepsItsFilesUntilWritten) {
  uint32_t a = mkelem("ra", "text_file"), b = mkelem("rb", "text_file");
  for (uint32_t e : {a, b}) {
    fs::path file = work / ("r" + std::to_string(e));
    add_version(e, file, "text " + std::to_string(e) + "\n");
  }
  const uint32_t va = latest(main_of(a));
  const std::string ta = data(va);
  const int before = containers();
  auto exists = [&](uint32_t o) {
    int found = 0;
    EXPECT_EQ(0, vob_obj_exists(vob, o, &found));
    return found;
  };
  for (int failing : {0, 1}) {
    ASSERT_EQ(0, vob_change_begin(vob));
    ASSERT_EQ(0, vob_elem_delete(vob, a, &ev)) << log();
    EXPECT_EQ(before, containers());
    if (failing) {
      EXPECT_NE(0, vob_elem_delete(vob, root(), &ev));
    }
    ASSERT_EQ(0, vob_change_end(vob, failing));
    EXPECT_EQ(1, exists(a)) << failing;
    EXPECT_EQ(ta, data(va)) << failing;
    EXPECT_EQ(before, containers()) << failing;
  }
  ASSERT_EQ(0, vob_change_begin(vob));
  ASSERT_EQ(0, vob_elem_delete(vob, a, &ev)) << log();
  ASSERT_EQ(0, vob_elem_delete(vob, b, &ev)) << log();
  EXPECT_EQ(before, containers());
  ASSERT_EQ(0, vob_change_end(vob, 1));
  EXPECT_EQ(0, exists(a));
  EXPECT_EQ(0, exists(b));
  EXPECT_LT(containers(), before);
  auto r = check();
  EXPECT_EQ(0, r.status) << r.out << r.err;
}

// A branch made inside a change: the element's container is rewritten
// under a new name, and the old one goes only once the change is written;
// a dropped change takes the new one and keeps the old, which the element
// still names.
TEST_F(VobVer, BranchInAChangeKeepsTheOldContainerUntilWritten) {
  uint32_t e = mkelem("bc", "text_file"), m = main_of(e), bt = 0;
  fs::path f = work / "bc";
  ASSERT_EQ(0, co(e, m, f));
  write_file(f, "main 1\n");
  ASSERT_EQ(0, ci(e, m, f)) << log();
  const uint32_t v1 = latest(m);
  ASSERT_EQ(0, vob_brtype_create(vob, "bc_dev", 0, &ev, &bt));
  auto names = [&] {
    std::set<std::string> out;
    for (auto& x : fs::directory_iterator(storage + "/s/sdft")) out.insert(x.path().string());
    return out;
  };
  for (int keep : {0, 1}) {
    SCOPED_TRACE(keep);
    const std::set<std::string> before = names();
    uint32_t b = 0, got = 0;
    ASSERT_EQ(0, vob_change_begin(vob));
    ASSERT_EQ(0, vob_elem_create_branch(vob, v1, bt, &ev, &b)) << log();
    const std::set<std::string> during = names();
    EXPECT_TRUE(std::includes(during.begin(), during.end(), before.begin(), before.end()));
    ASSERT_EQ(0, vob_change_end(vob, keep));
    const std::set<std::string> after = names();
    if (keep) {
      EXPECT_EQ(before.size(), after.size());
      EXPECT_NE(before, after);
      EXPECT_EQ(0, vob_elem_get_branch(vob, e, "bc_dev", &got));
    } else {
      EXPECT_EQ(before, after);
      EXPECT_EQ(VOB_ST_NOT_FOUND, vob_elem_get_branch(vob, e, "bc_dev", &got));
    }
  }
  // The versions still read from the container in force.
  char clear[4096] = "";
  ASSERT_EQ(0, vob_ver_get_data_pname(vob, v1, sizeof clear, clear));
  fs::remove(clear);
  EXPECT_EQ("main 1\n", data(v1));
  auto r = check();
  EXPECT_EQ(0, r.status) << r.out << r.err;
}

// Checkins inside a change replace their elements' containers only once
// it is written, held removals too: a dropped change keeps every old one
// (the checkouts stand), a written one leaves one container an element.
TEST_F(VobVer, CheckinsInAChangeDropTheOldContainersOnceWritten) {
  std::vector<uint32_t> elems;
  std::vector<fs::path> files;
  for (const char* n : {"ka", "kb"}) {
    uint32_t e = mkelem(n, "text_file");
    files.push_back(work / n);
    add_version(e, files.back(), std::string(n) + " 1\n");
    elems.push_back(e);
  }
  auto names = [&] {
    std::set<std::string> out;
    for (auto& x : fs::directory_iterator(storage + "/s/sdft")) out.insert(x.path().string());
    return out;
  };
  for (size_t i = 0; i < elems.size(); i++) {
    ASSERT_EQ(0, co(elems[i], main_of(elems[i]), files[i])) << log();
    write_file(files[i], "two " + std::to_string(i) + "\n");
  }
  for (int keep : {0, 1}) {
    SCOPED_TRACE(keep);
    const std::set<std::string> before = names();
    vob_litter_hold(vob, 1);
    ASSERT_EQ(0, vob_change_begin(vob));
    for (size_t i = 0; i < elems.size(); i++)
      ASSERT_EQ(0, ci(elems[i], main_of(elems[i]), files[i])) << log();
    const std::set<std::string> during = names();
    EXPECT_TRUE(std::includes(during.begin(), during.end(), before.begin(), before.end()));
    ASSERT_EQ(0, vob_change_end(vob, keep));
    vob_litter_hold(vob, 0);
    const std::set<std::string> after = names();
    if (!keep) {
      EXPECT_EQ(before, after);
      continue;
    }
    EXPECT_EQ(before.size(), after.size());
    std::vector<std::string> common;
    std::set_intersection(before.begin(), before.end(), after.begin(), after.end(),
                          std::back_inserter(common));
    EXPECT_EQ(before.size() - elems.size(), common.size());
  }
  for (size_t i = 0; i < elems.size(); i++)
    EXPECT_EQ("two " + std::to_string(i) + "\n", data(latest(main_of(elems[i]))));
  auto r = check();
  EXPECT_EQ(0, r.status) << r.out << r.err;
}

// A checkout whose view asks for a branch writes the branch and the
// checkout together: when the checkout fails after the branch is made (its
// copy cannot be written), no branch is left; else both are there.
TEST_F(VobVer, CheckoutWritesTheBranchItMakesWithTheCheckout) {
  install_views();
  uint32_t e = mkelem("mb", "text_file"), m = main_of(e), bt = 0, got = 0, ck = 0;
  fs::path f = work / "mb";
  ASSERT_EQ(0, co(e, m, f));
  write_file(f, "main 1\n");
  ASSERT_EQ(0, ci(e, m, f)) << log();
  ASSERT_EQ(0, vob_brtype_create(vob, "mb_dev", 0, &ev, &bt));
  views.mkbranch = "mb_dev";
  views.selected = views.loaded = latest(m);
  EXPECT_NE(0, co(e, 0, work / "missing" / "mb", 0, "v1"));
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_elem_get_branch(vob, e, "mb_dev", &got));
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_elem_get_ckout(vob, e, "v1", &got));
  ASSERT_EQ(0, co(e, 0, f, 0, "v1", &ck)) << log();
  uint32_t b = 0, on = 0;
  ASSERT_EQ(0, vob_elem_get_branch(vob, e, "mb_dev", &b));
  ASSERT_EQ(0, vob_ver_get_branch(vob, ck, &on));
  EXPECT_EQ(b, on);
  EXPECT_EQ("main 1\n", read_file(f));
  views.mkbranch.clear();
  write_file(f, "dev 1\n");
  ASSERT_EQ(0, ci(e, b, f, nullptr, "v1")) << log();
  EXPECT_EQ("dev 1\n", data(latest(b)));
  EXPECT_EQ("main 1\n", data(latest(m)));
  auto r = check();
  EXPECT_EQ(0, r.status) << r.out << r.err;
}

// A checkin leaves its version's cleartext whole, read-only and under its
// own name alone in the pool, beside the cleartexts already there.
TEST_F(VobVer, CheckinLeavesItsCleartextWholeAndAlone) {
  const fs::path pool = fs::path(storage) / "c/cdft";
  auto names = [&] {
    std::set<std::string> out;
    if (fs::exists(pool))
      for (auto& e : fs::directory_iterator(pool)) out.insert(e.path().filename().string());
    return out;
  };
  for (const char* text : {"one\ntwo\n", "x", "three\n"}) {
    SCOPED_TRACE(text);
    uint32_t e = mkelem(("clr" + std::to_string(names().size())).c_str(), "text_file");
    fs::path file = work / "clr";
    ASSERT_EQ(0, co(e, main_of(e), file));
    write_file(file, text);
    const auto before = names();
    ASSERT_EQ(0, ci(e, main_of(e), file)) << log();
    const auto after = names();
    ASSERT_EQ(before.size() + 1, after.size());
    std::string made;
    for (const auto& n : after)
      if (!before.count(n)) made = n;
    EXPECT_EQ(std::string::npos, made.find(".tvtmp"));
    struct stat sb {};
    ASSERT_EQ(0, stat((pool / made).c_str(), &sb));
    EXPECT_EQ(0444u, sb.st_mode & 07777);
    EXPECT_EQ(text, read_file(pool / made));
    char clear[4096] = "";
    ASSERT_EQ(0, vob_ver_get_data_pname(vob, latest(main_of(e)), sizeof clear, clear));
    EXPECT_EQ(fs::path(clear).filename().string(), made);
    fs::remove(file);
  }
}

// While the handle holds its litter, a written change's files go behind the
// caller and are all gone once the last hold is released; a dropped change
// still keeps its element whole.
TEST_F(VobVer, HeldLitterIsGoneAtTheLastRelease) {
  std::vector<uint32_t> elems;
  for (const char* n : {"ha", "hb", "hc"}) {
    uint32_t e = mkelem(n, "text_file");
    fs::path file = work / n;
    add_version(e, file, std::string(n) + "\n");
    elems.push_back(e);
  }
  const uint32_t va = latest(main_of(elems[0]));
  const int before = containers();
  vob_litter_hold(vob, 1);
  vob_litter_hold(vob, 1);
  ASSERT_EQ(0, vob_change_begin(vob));
  ASSERT_EQ(0, vob_elem_delete(vob, elems[0], &ev)) << log();
  ASSERT_EQ(0, vob_change_end(vob, 0));
  EXPECT_EQ("ha\n", data(va));
  char clear[4096] = "";
  ASSERT_EQ(0, vob_ver_get_data_pname(vob, va, sizeof clear, clear));
  ASSERT_TRUE(fs::exists(clear));
  // One change a removal: the second waits for the first's files.
  for (uint32_t e : elems) {
    ASSERT_EQ(0, vob_change_begin(vob));
    ASSERT_EQ(0, vob_elem_delete(vob, e, &ev)) << log();
    ASSERT_EQ(0, vob_change_end(vob, 1));
  }
  vob_litter_hold(vob, 0);
  vob_litter_hold(vob, 0);
  EXPECT_EQ(before - 3, containers());
  EXPECT_FALSE(fs::exists(clear));  // the version's cleartext went with it
  vob_litter_hold(vob, 0);          // more releases than holds are ignored
  auto r = check();
  EXPECT_EQ(0, r.status) << r.out << r.err;
}

// Dropped cleartexts are the named files' alone, none when one operand is
// not a file element, and a read makes each again with its version's text.
TEST_F(VobVer, DroppedCleartextsAreMadeAgainOnRead) {
  auto cleartexts = [&] {
    std::set<std::string> names;
    for (auto& e : fs::directory_iterator(storage + "/c/cdft"))
      if (e.is_regular_file()) names.insert(e.path().filename().string());
    return names;
  };
  std::vector<uint32_t> elems, vers;
  for (const char* n : {"da", "db", "dc"}) {
    uint32_t e = mkelem(n, "text_file");
    fs::path file = work / n;
    add_version(e, file, std::string(n) + "\n");
    elems.push_back(e);
    vers.push_back(latest(main_of(e)));
    EXPECT_EQ(std::string(n) + "\n", data(vers.back()));
  }
  const auto all = cleartexts();
  const uint32_t with_dir[] = {elems[0], root()};
  EXPECT_NE(0, vob_dup_drop_cleartexts(vob, with_dir, 2));
  EXPECT_EQ(all, cleartexts());
  vob_litter_hold(vob, 1);
  ASSERT_EQ(0, vob_dup_drop_cleartexts(vob, elems.data(), 2));
  vob_litter_hold(vob, 0);
  // Only dc's versions keep theirs.
  const auto left = cleartexts();
  EXPECT_LT(left.size(), all.size());
  EXPECT_TRUE(std::includes(all.begin(), all.end(), left.begin(), left.end()));
  char p[4096] = "";
  ASSERT_EQ(0, vob_ver_get_data_pname(vob, vers[2], sizeof p, p));
  EXPECT_EQ(1u, left.count(fs::path(p).filename().string()));
  for (int i = 0; i < 2; i++) {
    ASSERT_EQ(0, vob_ver_get_data_pname(vob, vers[i], sizeof p, p));
    EXPECT_EQ(0u, left.count(fs::path(p).filename().string()));
  }
  EXPECT_EQ("da\n", data(vers[0]));
  EXPECT_EQ("db\n", data(vers[1]));
  auto r = check();
  EXPECT_EQ(0, r.status) << r.out << r.err;
}

// A keep answers a checked-in version's cleartext and id again: a removed
// cleartext is made again, a checkout's id is read anew once it is checked
// in, and nothing is kept after the keep ends.
TEST_F(VobVer, KeptVersionDataAndIds) {
  uint32_t e = mkelem("kf", "text_file");
  fs::path file = work / "kf";
  add_version(e, file, "one\n");
  const uint32_t v1 = latest(main_of(e));
  vob_ver_keep_begin();
  vob_ver_keep_begin();
  char p[4096] = "", q[4096] = "";
  ASSERT_EQ(0, vob_ver_get_data_pname(vob, v1, sizeof p, p));
  ASSERT_EQ(0, unlink(p));
  ASSERT_EQ(0, vob_ver_get_data_pname(vob, v1, sizeof q, q)) << log();
  EXPECT_STREQ(p, q);
  EXPECT_EQ("one\n", read_file(q));
  EXPECT_EQ("/main/1", id(v1));
  uint32_t ck = 0;
  ASSERT_EQ(0, co(e, main_of(e), file, 0, nullptr, &ck)) << log();
  EXPECT_EQ("/main/CHECKEDOUT", id(ck));
  write_file(file, "two\n");
  uint32_t v2 = 0;
  ASSERT_EQ(0, ci(e, main_of(e), file, &v2)) << log();
  EXPECT_EQ("/main/2", id(v2));
  if (ck == v2) {
    EXPECT_EQ("/main/2", id(ck));
  }
  vob_ver_keep_end();
  ASSERT_EQ(0, unlink(q));
  EXPECT_EQ("one\n", data(v1));  // the inner end keeps; made again from its file
  vob_ver_keep_end();
  vob_ver_keep_end();  // more ends than begins are ignored
  auto r = check();
  EXPECT_EQ(0, r.status) << r.out << r.err;
}

// A dropped change's versions leave the keep: a version made after it (its
// number perhaps the dropped one's) is read anew, never answered as the one
// that is gone.
TEST_F(VobVer, KeepForgetsWhatADroppedChangeMade) {
  uint32_t e = mkelem("kd", "text_file");
  fs::path file = work / "kd";
  add_version(e, file, "one\n");
  vob_ver_keep_begin();
  ASSERT_EQ(0, vob_change_begin(vob));
  add_version(e, file, "two\n");
  const uint32_t gone = latest(main_of(e));
  EXPECT_EQ("/main/2", id(gone));
  EXPECT_EQ("two\n", data(gone));
  ASSERT_EQ(0, vob_change_end(vob, 0));
  add_version(e, file, "three\n");
  const uint32_t made = latest(main_of(e));
  EXPECT_EQ("/main/2", id(made));
  EXPECT_EQ("three\n", data(made));
  if (made != gone) {
    char buf[1024] = "";
    EXPECT_NE(0, vob_ver_get_idstr(vob, gone, sizeof buf, buf)) << buf;
  }
  vob_ver_keep_end();
  auto r = check();
  EXPECT_EQ(0, r.status) << r.out << r.err;
}

// A write the engine throws away inside a change (a doomed write) drops the
// change as a failing step does: the keep forgets what it made, and the
// change is told dropped, not written whole.
TEST_F(VobVer, AWriteThrownAwayInsideAChangeDropsIt) {
  uint32_t a = mkelem("ka", "text_file");
  uint32_t b = mkelem("kb", "text_file");
  fs::path fa = work / "ka", fb = work / "kb";
  add_version(a, fa, "one\n");
  vob_ver_keep_begin();
  ASSERT_EQ(0, vob_change_begin(vob));
  add_version(a, fa, "two\n");
  const uint32_t gone = latest(main_of(a));
  EXPECT_EQ("/main/2", id(gone));
  db_abort_trans(vob->db);  // as the engine does for a doomed write
  add_version(b, fb, "bee\n");
  const uint32_t made = latest(main_of(b));
  EXPECT_EQ(1, vob_change_dropped(vob));
  EXPECT_EQ(0, vob_change_end(vob, 1));
  EXPECT_EQ("/main/1", id(made));
  EXPECT_EQ("bee\n", data(made));
  vob_ver_keep_end();
  EXPECT_EQ("/main/1", id(latest(main_of(a))));
  auto r = check();
  EXPECT_EQ(0, r.status) << r.out << r.err;
}

// The cleartext paths one keep found, handed to a later keep, answer there
// while their files stay; one removed since is made again.  Nothing is saved
// or loaded outside a keep.
TEST_F(VobVer, KeptPathsHandedToALaterKeep) {
  uint32_t e = mkelem("kp", "text_file");
  fs::path file = work / "kp";
  add_version(e, file, "one\n");
  const uint32_t v1 = latest(main_of(e));
  EXPECT_EQ(nullptr, vob_ver_keep_save());
  char p[4096] = "", q[4096] = "";
  vob_ver_keep_begin();
  ASSERT_EQ(0, vob_ver_get_data_pname(vob, v1, sizeof p, p));
  std::unique_ptr<vob_ver_kept_t, void (*)(vob_ver_kept_t*)> saved(vob_ver_keep_save(),
                                                                   vob_ver_kept_free);
  ASSERT_NE(nullptr, saved.get());
  vob_ver_keep_end();
  vob_ver_keep_load(saved.get());  // no keep open: nothing taken
  for (bool removed : {false, true}) {
    vob_ver_keep_begin();
    vob_ver_keep_load(saved.get());
    vob_ver_keep_load(saved.get());  // loaded twice, kept once
    if (removed) {
      ASSERT_EQ(0, unlink(p));
    }
    ASSERT_EQ(0, vob_ver_get_data_pname(vob, v1, sizeof q, q)) << log();
    EXPECT_STREQ(p, q) << removed;
    EXPECT_EQ("one\n", read_file(q)) << removed;
    vob_ver_keep_end();
  }
  vob_ver_keep_load(nullptr);
  auto r = check();
  EXPECT_EQ(0, r.status) << r.out << r.err;
}

// A version's data comes open with its status, whatever stood at its
// cleartext's place: the cleartext, nothing (made again), or a pipe (not
// waited on; made again over it); in a keep or not.  A checkout's data is
// not here, and no descriptor is handed out then.
TEST_F(VobVer, OpenedDataIsItsCleartextMadeWhenMissing) {
  uint32_t e = mkelem("od", "text_file");
  fs::path file = work / "od";
  add_version(e, file, "one\n");
  const uint32_t v1 = latest(main_of(e));
  char p[4096] = "";
  ASSERT_EQ(0, vob_ver_get_data_pname(vob, v1, sizeof p, p));
  alarm(30);  // an open that waits on the pipe fails the test
  for (bool kept : {false, true}) {
    if (kept) vob_ver_keep_begin();
    for (const char* at : {"cleartext", "nothing", "pipe"}) {
      SCOPED_TRACE(std::string(at) + (kept ? " kept" : ""));
      if (std::string(at) != "cleartext") {
        ASSERT_EQ(0, unlink(p));
      }
      if (std::string(at) == "pipe") {
        ASSERT_EQ(0, mkfifo(p, 0600));
      }
      int fd = -1;
      struct stat sb {};
      ASSERT_EQ(0, vob_ver_open_data(vob, v1, &fd, &sb)) << log();
      ASSERT_GE(fd, 0);
      struct stat at_path {};
      ASSERT_EQ(0, lstat(p, &at_path));
      EXPECT_TRUE(S_ISREG(sb.st_mode));
      EXPECT_EQ(at_path.st_ino, sb.st_ino);
      EXPECT_EQ(4, sb.st_size);
      char buf[16] = "";
      EXPECT_EQ(4, read(fd, buf, sizeof buf));
      EXPECT_EQ("one\n", std::string(buf));
      EXPECT_EQ(O_RDONLY, fcntl(fd, F_GETFL) & O_ACCMODE);
      EXPECT_NE(0, fcntl(fd, F_GETFD) & FD_CLOEXEC);
      close(fd);
    }
    if (kept) vob_ver_keep_end();
  }
  alarm(0);
  uint32_t ck = 0;
  ASSERT_EQ(0, co(e, main_of(e), file, 0, nullptr, &ck)) << log();
  int fd = 7;
  struct stat sb {};
  EXPECT_NE(0, vob_ver_open_data(vob, ck, &fd, &sb));
  EXPECT_EQ(-1, fd);
  EXPECT_NE(0, vob_ver_open_data(vob, v1, nullptr, &sb));
}

// Calls between vob_change_begin and vob_change_end are one change: kept
// or dropped whole, a failing call dropping the calls before it, and an
// inner pair writing nothing of its own.
TEST_F(VobVer, CallsMadeAsOneChange) {
  uint32_t e = mkelem("f", "text_file"), v = latest(main_of(e));
  auto attr = [&](const char* name) {
    uint32_t t = 0;
    if (vob_resolve_type(vob, kAttrType, name, 0, 0, &t) != 0) {
      EXPECT_EQ(0, vob_attype_create(vob, name, 4, &ev, &t));
    }
    return t;
  };
  auto add = [&](const char* name) {
    vob_attr_value_t val{};
    EXPECT_EQ(0, vob_val_str_to_value(4, "\"x\"", &val));
    int st = vob_obj_add_attr(vob, v, attr(name), &val, &ev);
    vob_attr_value_free(&val);
    return st;
  };
  auto has = [&](const char* name) {
    vob_attr_value_t got{};
    int st = vob_obj_get_attr(vob, v, attr(name), &got);
    vob_attr_value_free(&got);
    return st == 0;
  };
  for (const char* t : {"Kept1", "Kept2", "Dropped", "Undone", "After", "Nested"}) attr(t);

  ASSERT_EQ(0, vob_change_begin(vob));
  EXPECT_EQ(0, add("Kept1"));
  EXPECT_EQ(0, vob_ver_add_task(vob, v, "7@p", &ev));
  EXPECT_TRUE(has("Kept1"));  // the change so far is seen by its own reads
  EXPECT_EQ(0, add("Kept2"));
  EXPECT_EQ(0, vob_change_end(vob, 1));
  EXPECT_TRUE(has("Kept1") && has("Kept2"));

  ASSERT_EQ(0, vob_change_begin(vob));
  EXPECT_EQ(0, add("Dropped"));
  EXPECT_EQ(0, vob_change_end(vob, 0));
  EXPECT_FALSE(has("Dropped"));

  ASSERT_EQ(0, vob_change_begin(vob));
  EXPECT_EQ(0, add("Undone"));
  vob_attr_value_t wrong{};
  ASSERT_EQ(0, vob_val_str_to_value(1, "5", &wrong));  // an integer for a string type
  EXPECT_NE(0, vob_obj_add_attr(vob, v, attr("After"), &wrong, &ev));
  vob_attr_value_free(&wrong);
  EXPECT_EQ(0, add("After"));
  EXPECT_EQ(0, vob_change_end(vob, 1));
  EXPECT_FALSE(has("Undone"));
  EXPECT_TRUE(has("After"));

  ASSERT_EQ(0, vob_change_begin(vob));
  ASSERT_EQ(0, vob_change_begin(vob));
  EXPECT_EQ(0, add("Nested"));
  EXPECT_EQ(0, vob_change_end(vob, 1));
  EXPECT_EQ(0, vob_change_end(vob, 0));  // the outer end decides
  EXPECT_FALSE(has("Nested"));
  EXPECT_EQ(1072, vob_change_end(vob, 1));  // no pair open

  stg_area_t area = stg_create_area(0);
  vob_cursor_h_t_struct* cursor = nullptr;
  char* tasks[64];
  int count = 0;
  ASSERT_EQ(0, vob_ver_get_tasks(vob, v, &cursor, 64, area, tasks, &count));
  ASSERT_EQ(1, count);
  EXPECT_STREQ("7@p", tasks[0]);
  vob_ob_cursor_close(vob, &cursor);
  stg_free_area(area);
  auto r = check();
  EXPECT_EQ(0, r.status) << r.out << r.err;
}

// A new map holds one version of each element: a version of an element
// later in the list moves the label off the one before it (whatever their
// numbers), a version named twice is labeled once, and elements the caller
// gives (0: read from the version) change nothing of that.
TEST_F(VobVer, NewVersionMapLabelsTheLastVersionOfEachElement) {
  std::map<uint32_t, std::vector<uint32_t>> vers;  // element: /main/1, /main/2
  std::vector<uint32_t> elems;
  for (const char* n : {"p.txt", "q.txt"}) {
    uint32_t e = mkelem(n, "text_file");
    elems.push_back(e);
    fs::path f = work / n;
    for (int i = 1; i <= 2; i++) {
      ASSERT_EQ(0, co(e, main_of(e), f)) << log();
      write_file(f, std::string(n) + std::to_string(i) + "\n");
      ASSERT_EQ(0, ci(e, main_of(e), f)) << log();
      uint32_t v = 0;
      ASSERT_EQ(0, vob_branch_get_ver(vob, main_of(e), i, &v));
      vers[e].push_back(v);
    }
  }
  const uint32_t p = elems[0], q = elems[1];
  const uint32_t list[] = {vers[p][0], vers[q][0], vers[p][1], vers[q][0], vers[q][1], vers[q][0]};
  const uint32_t given[] = {p, 0, p, q, 0, q};
  uint32_t plain = 0, with_elems = 0;
  ASSERT_EQ(0, vob_vermap_create(vob, "NEW_PLAIN", 0, list, 6, &ev, &plain)) << log();
  ASSERT_EQ(0, vob_vermap_create_elems(vob, "NEW_ELEMS", 0, list, given, 6, &ev, &with_elems))
      << log();
  // One version an element, each element given: labeled in one engine call.
  const uint32_t once[] = {vers[p][1], vers[q][0]}, once_elems[] = {p, q};
  uint32_t distinct = 0;
  ASSERT_EQ(0, vob_vermap_create_elems(vob, "NEW_ONCE", 0, once, once_elems, 2, &ev, &distinct))
      << log();
  for (uint32_t map : {plain, with_elems, distinct}) {
    const struct { uint32_t elem, ver; } want[] = {{p, vers[p][1]}, {q, vers[q][0]}};
    for (const auto& k : want) {
      uint32_t v = 0;
      EXPECT_EQ(0, vob_elem_get_label_ver(vob, k.elem, map, &v));
      EXPECT_EQ(k.ver, v) << map << " " << k.elem;
      int labels = 0;
      vob_cursor_h_t_struct* cur = nullptr;
      do {
        uint32_t got[64], types[64];
        int n = 0;
        ASSERT_EQ(0, vob_elem_next_label_vers(vob, k.elem, &cur, 64, got, types, &n));
        for (int i = 0; i < n; i++) labels += types[i] == map;
        if (n == 0) break;
      } while (cur);
      if (cur) vob_ob_cursor_close(vob, &cur);
      EXPECT_EQ(1, labels) << map << " " << k.elem;
    }
  }
  EXPECT_EQ(0, check().status) << check().out;
}

// Promoting a version map to full gives it its own label on every element
// its chain selects: its own version first, then the nearest base's.
TEST_F(VobVer, PromotedVersionMapHoldsWhatItsChainSelected) {
  std::vector<uint32_t> elems;
  std::map<uint32_t, std::vector<uint32_t>> vers;  // element: /main/0, /main/1, /main/2
  for (const char* n : {"a.txt", "b.txt", "c.txt"}) {
    uint32_t e = mkelem(n, "text_file");
    elems.push_back(e);
    fs::path f = work / n;
    for (int i = 1; i <= 2; i++) {
      ASSERT_EQ(0, co(e, main_of(e), f)) << log();
      write_file(f, std::string(n) + std::to_string(i) + "\n");
      ASSERT_EQ(0, ci(e, main_of(e), f)) << log();
    }
    for (uint32_t i = 0; i <= 2; i++) {
      uint32_t v = 0;
      ASSERT_EQ(0, vob_branch_get_ver(vob, main_of(e), i, &v));
      vers[e].push_back(v);
    }
  }
  const uint32_t a = elems[0], b = elems[1], c = elems[2];
  uint32_t m0 = 0, m1 = 0, m2 = 0;
  const uint32_t v0[] = {vers[a][1], vers[b][1]}, v1[] = {vers[b][2], vers[c][1]},
                 v2[] = {vers[a][2]};
  ASSERT_EQ(0, vob_vermap_create(vob, "M0", 0, v0, 2, &ev, &m0)) << log();
  ASSERT_EQ(0, vob_vermap_create(vob, "M1", m0, v1, 2, &ev, &m1)) << log();
  ASSERT_EQ(0, vob_vermap_create(vob, "M2", m1, v2, 1, &ev, &m2)) << log();
  // Each map's own label: the version or none (0).
  auto own = [&](uint32_t map, uint32_t elem) {
    uint32_t v = 0;
    int st = vob_elem_get_label_ver(vob, elem, map, &v);
    EXPECT_TRUE(st == 0 || st == VOB_ST_NOT_FOUND) << st;
    return st == 0 ? v : 0;
  };
  EXPECT_EQ(0u, own(m2, b));
  ASSERT_EQ(0, vob_vermap_promote(vob, m2, &ev)) << log();
  ASSERT_EQ(0, vob_vermap_promote(vob, m1, &ev)) << log();
  const struct {
    uint32_t map, elem, ver;
  } cases[] = {
      {m2, a, vers[a][2]}, {m2, b, vers[b][2]}, {m2, c, vers[c][1]},
      {m1, a, vers[a][1]}, {m1, b, vers[b][2]}, {m1, c, vers[c][1]},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(k.ver, own(k.map, k.elem)) << k.map << " " << k.elem;
    // One label of the map on each element.
    int labels = 0;
    vob_cursor_h_t_struct* cur = nullptr;
    do {
      uint32_t got[64], types[64];
      int n = 0;
      ASSERT_EQ(0, vob_elem_next_label_vers(vob, k.elem, &cur, 64, got, types, &n));
      for (int i = 0; i < n; i++) labels += types[i] == k.map;
      if (n == 0) break;
    } while (cur);
    if (cur) vob_ob_cursor_close(vob, &cur);
    EXPECT_EQ(1, labels) << k.map << " " << k.elem;
  }
  for (uint32_t map : {m1, m2}) {
    int incremental = -1;
    uint32_t base = 1;
    ASSERT_EQ(0, vob_vermap_get_info(vob, map, &incremental, &base));
    EXPECT_EQ(0, incremental);
    EXPECT_EQ(0u, base);
  }
  EXPECT_EQ(0, check().status) << check().out;
}

// A base may label several branches of an element (a plain label type taken
// as a map): the promoted map takes the first in the base's order, the
// element's main branch, and no other; an element the map holds keeps its
// own version whatever the base has.
TEST_F(VobVer, PromotionTakesOneBranchOfAnElementItsBaseLabelsTwice) {
  uint32_t dev = 0, plain = 0, base = 0, map = 0;
  ASSERT_EQ(0, vob_brtype_create(vob, "pbdev", 0, &ev, &dev)) << log();
  ASSERT_EQ(0, vob_lbtype_create(vob, "PBPLAIN", 0, &ev, &plain)) << log();
  std::vector<uint32_t> mains, devs;  // each element's /main/1 and /main/pbdev/1
  for (const char* n : {"pb1.txt", "pb2.txt", "pb3.txt"}) {
    uint32_t e = mkelem(n, "text_file"), v0 = 0, b = 0, v = 0;
    fs::path f = work / n;
    ASSERT_EQ(0, co(e, main_of(e), f)) << log();
    write_file(f, std::string(n) + " main\n");
    ASSERT_EQ(0, ci(e, main_of(e), f, &v)) << log();
    mains.push_back(v);
    ASSERT_EQ(0, vob_branch_get_ver(vob, main_of(e), 0, &v0));
    ASSERT_EQ(0, vob_elem_create_branch(vob, v0, dev, &ev, &b)) << log();
    ASSERT_EQ(0, co(e, b, f)) << log();
    write_file(f, std::string(n) + " dev\n");
    ASSERT_EQ(0, ci(e, b, f, &v)) << log();
    devs.push_back(v);
    // The dev version labeled first, so that the labels' order is not the
    // base's; the second straight through the engine (a command keeps one
    // label of a type an element).
    ASSERT_EQ(0, vob_ver_add_labels(vob, devs.back(), &plain, 1, 0, &ev)) << log();
    ASSERT_EQ(0, vob__call(vob, 2, [&](db_handle_t* d) {
                return vob__st(db_label_apply(d, plain, mains.back()));
              }));
  }
  ASSERT_EQ(0, vob_vermap_import_lbtype(vob, plain, &ev, &base)) << log();
  ASSERT_EQ(0, vob_vermap_create(vob, "PBTOP", base, &devs[1], 1, &ev, &map)) << log();
  ASSERT_EQ(0, vob_vermap_promote(vob, map, &ev)) << log();
  std::vector<uint32_t> got;
  ASSERT_EQ(0, vob__call(vob, 1, [&](db_handle_t* d) {
              int32_t cursor = 0, n = 0, s = 0;
              db_dbid_t batch[16];
              do {
                s = db_label_next_vers(d, map, 0, 0, &cursor, 16, batch, &n);
                got.insert(got.end(), batch, batch + (s == 0 ? n : 0));
              } while (s == 0 && cursor);
              if (cursor) db_cursor_close(d, &cursor);
              return vob__st(s) == VOB_ST_NOT_FOUND ? 0 : vob__st(s);
            }));
  std::sort(got.begin(), got.end());
  std::vector<uint32_t> want = {mains[0], devs[1], mains[2]};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(want, got);
  EXPECT_EQ(0, check().status) << check().out;
}

// Places in one request answer as the single calls a version: a checkout
// is said so, versions on main, a branch and
// a sub-branch, and a directory version carry their own; a list longer than
// one engine request is answered whole; an element or branch in the list
// fails the request as the single call fails.
TEST_F(VobVer, VersionPlacesInBulkAnswerAsTheSingleCalls) {
  uint32_t e = mkelem("places.txt", "text_file"), m = main_of(e);
  fs::path f = work / "places.txt";
  for (int i = 0; i < 2; i++) {
    ASSERT_EQ(0, co(e, m, f)) << log();
    write_file(f, "v" + std::to_string(i) + "\n");
    ASSERT_EQ(0, ci(e, m, f)) << log();
  }
  uint32_t bt = 0, dev = 0, v0 = 0;
  ASSERT_EQ(0, vob_branch_get_ver(vob, m, 0, &v0));
  ASSERT_EQ(0, vob_brtype_create(vob, "placesdev", 0, &ev, &bt));
  ASSERT_EQ(0, vob_elem_create_branch(vob, latest(m), bt, &ev, &dev)) << log();
  ASSERT_EQ(0, co(e, dev, f)) << log();
  write_file(f, "on the branch\n");
  ASSERT_EQ(0, ci(e, dev, f)) << log();
  uint32_t ck = 0, last = latest(m);
  ASSERT_EQ(0, co(e, m, f, 0, nullptr, &ck)) << log();
  const std::vector<uint32_t> base = {v0, last, latest(dev), ck, latest(main_of(root()))};
  std::vector<uint32_t> vers;
  while (vers.size() < 230) vers.insert(vers.end(), base.begin(), base.end());
  const int n = static_cast<int>(vers.size());
  std::vector<int> out(vers.size(), 7);
  std::vector<uint32_t> br(vers.size(), 7);
  std::vector<int32_t> num(vers.size(), 7);
  std::vector<uint32_t> el(vers.size(), 7), crde(vers.size(), 7);
  ASSERT_EQ(0, vob_ver_get_places(vob, n, vers.data(), el.data(), out.data(), br.data(), num.data(),
                                  crde.data()));
  int checkouts = 0;
  for (size_t i = 0; i < vers.size(); i++) {
    int one_out = 0;
    ASSERT_EQ(0, vob_ver_is_checked_out(vob, vers[i], &one_out));
    EXPECT_EQ(one_out, out[i]) << i;
    uint32_t one_el = 0;
    ASSERT_EQ(0, vob_ver_get_elem(vob, vers[i], &one_el));
    EXPECT_EQ(one_el, el[i]) << i;
    uint32_t one_crde = 0;
    ASSERT_EQ(0, vob_ver_get_elems_crdes(vob, 1, &vers[i], &one_el, &one_crde));
    EXPECT_EQ(one_crde, crde[i]) << i;
    checkouts += out[i];
    uint32_t one_br = 0;
    int32_t one_num = 0;
    ASSERT_EQ(0, vob_ver_get_branch(vob, vers[i], &one_br));
    ASSERT_EQ(0, vob_ver_get_ver_num(vob, vers[i], &one_num));
    EXPECT_EQ(one_br, br[i]) << i;
    EXPECT_EQ(one_num, num[i]) << i;
  }
  EXPECT_EQ(46, checkouts);
  EXPECT_EQ(2, num[1]);
  EXPECT_EQ(dev, br[2]);
  for (uint32_t bad : {e, dev}) {
    int one_out = 0;
    EXPECT_NE(0, vob_ver_is_checked_out(vob, bad, &one_out));
    const uint32_t list[] = {v0, bad};
    EXPECT_NE(
        0, vob_ver_get_places(vob, 2, list, nullptr, out.data(), br.data(), num.data(), nullptr));
  }
  const uint32_t zero[] = {0};
  EXPECT_NE(0,
            vob_ver_get_places(vob, 1, zero, nullptr, out.data(), br.data(), num.data(), nullptr));
  EXPECT_NE(0, vob_ver_get_places(vob, -1, vers.data(), nullptr, out.data(), br.data(), num.data(),
                                  nullptr));
  EXPECT_EQ(0, vob_ver_get_places(vob, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

// Whole files compared: sizes that differ, bytes that differ past the first
// transfer, files that are not regular, one that cannot be opened.
TEST(VobSameBytes, ComparesWholeContents) {
  tv_testing::TempDir dir{"samebytes"};
  const std::string big(200000, 'x');
  std::string late = big, early = big;
  late.back() = 'y';
  early[3] = 'y';
  struct Case {
    std::string a, b;
    int want;
  } cases[] = {
      {"", "", 1},   {"abc", "abc", 1}, {"abc", "abd", 0}, {"abc", "abcd", 0},  {"", "a", 0},
      {big, big, 1}, {big, late, 0},    {big, early, 0},   {big, big + "x", 0}, {big + "z", big, 0},
  };
  int i = 0;
  for (const auto& c : cases) {
    const fs::path a = dir / ("a" + std::to_string(i)), b = dir / ("b" + std::to_string(i));
    write_file(a, c.a);
    write_file(b, c.b);
    EXPECT_EQ(c.want, vob__same_bytes(a.string(), b.string(), false)) << i;
    i++;
  }
  // A pipe's bytes against a file's: read through to the end.
  const fs::path fifo = dir / "fifo", same = dir / "same";
  write_file(same, big);
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  signal(SIGPIPE, SIG_IGN);  // a reader that stops early fails the case, not the run
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << big; });
  EXPECT_EQ(1, vob__same_bytes(same.string(), fifo.string(), false));
  writer.join();
  EXPECT_EQ(-1, vob__same_bytes(same.string(), (dir / "missing").string(), false));
}

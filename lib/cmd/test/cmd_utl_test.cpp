// The command support layer against real repositories and registries in a
// private product home: resolution, views, lists, comments, checks and
// storage-location choice, with the messages each prints.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "adm/adm.h"
#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_elem_args.h"
#include "cmd/cmd_meta_args.h"
#include "cmd/cmd_utl.h"
#include "cmd/mntrpc.h"
#include "cmd_comment_int.h"
#include "cmd_policy_int.h"
#include "cmd_utl_int.h"
#include "ks/hash.h"
#include "tbs/log.h"
#include "testing/support.h"
#include "testing/view_fake.h"
#include "view/view.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"
#include "xdr2/rgy.h"

namespace fs = std::filesystem;

// Calls the tests watch or make fail.  The program exports these, so the
// libraries' calls reach them first; each passes on to the real one.
namespace hook {
int nsdir_batches = 0;      // vob_nsdir_next_entries calls that gave entries
int hlink_info_status = 0;  // nonzero: vob_hlink_hlinkh_get_info fails so
int host_field_status = 0;  // nonzero: reading a registry host field fails so
}  // namespace hook

template <class F>
static F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

extern "C" int vob_nsdir_next_entries(vob_vob_h_t_struct* h, uint32_t dirver,
                                      vob_cursor_h_t_struct** cursor, int max, stg_area_t area,
                                      char** names, uint32_t* dbids, int* count) {
  static auto next = real<decltype(&vob_nsdir_next_entries)>("vob_nsdir_next_entries");
  int st = next(h, dirver, cursor, max, area, names, dbids, count);
  if (st == 0 && *count > 0) hook::nsdir_batches++;
  return st;
}

extern "C" int vob_hlink_hlinkh_get_info(vob_vob_h_t_struct* h, uint32_t hlink, stg_area_t area,
                                         vob_hlink_info_t* info) {
  static auto get = real<decltype(&vob_hlink_hlinkh_get_info)>("vob_hlink_hlinkh_get_info");
  if (hook::hlink_info_status) return hook::hlink_info_status;
  return get(h, hlink, area, info);
}

extern "C" int32_t rgy_getstring_from_entry_const(rgy_entry_t entry, int32_t field,
                                                  const char** text) {
  static auto get =
      real<decltype(&rgy_getstring_from_entry_const)>("rgy_getstring_from_entry_const");
  if (hook::host_field_status && field == RGY_F_HOST) {
    if (text) *text = nullptr;
    return hook::host_field_status;
  }
  return get(entry, field, text);
}

namespace {

// Every message printed while it lives, as "<kind>:<text>".
struct Capture {
  std::string text;
  static void sink(int kind, const char* t, void* ctx) {
    static_cast<Capture*>(ctx)->text += std::to_string(kind) + ":" + t;
  }
  Capture() { imsg_set_sink(&Capture::sink, this); }
  ~Capture() { imsg_set_sink(nullptr, nullptr); }
};

class CmdUtl : public ::testing::Test {
 protected:
  tv_testing::TempHome home;
  stg_area_t area = stg_create_area(0);
  void TearDown() override {
    hook::hlink_info_status = hook::host_field_status = 0;
    tv_testing::view_fake_reset();
    vob_ob_close_all();
    stg_free_area(area);
    unsetenv("TOLVANE_AVOBS");
    unsetenv("TOLVANE_PROFILE");
  }
  // Adds a registry entry from "field=value" pairs.
  void AddEntry(int32_t cls, const std::vector<std::pair<int32_t, std::string>>& fields) {
    rgy_entry_t e = nullptr;
    ASSERT_EQ(0, rgy_create_entry(cls, nullptr, &e));
    const char* region = nullptr;
    ASSERT_EQ(0, rgy_get_default_region(&region));
    if (cls == RGY_CLASS_STGLOC || cls == RGY_CLASS_VIEW_TAG) {
      ASSERT_EQ(0, rgy_setstring_in_entry(e, RGY_F_REGION, region));
    }
    for (const auto& f : fields) ASSERT_EQ(0, rgy_setstring_in_entry(e, f.first, f.second.c_str()));
    ASSERT_EQ(0, rgy_add_entry(cls, e)) << rgy_last_error();
    rgy_delete_entry(&e);
  }
};

class CmdUtlRepo : public CmdUtl {
 protected:
  tv_testing::PrivateLockManager lockmgr;
  vob_vob_h_t_struct* vob = nullptr;
  std::string storage;
  void SetUp() override {
    ASSERT_TRUE(lockmgr.started());
    home.install_templates();
    storage = (home / "var/t.vbs").string();
    ASSERT_EQ(0, vob_ob_create_fl_schema(storage.c_str(), "/vobs/t", "test", 0, 0, &vob));
  }
  // Runs tvdb call lines on the repository's database (closed meanwhile).
  std::string Call(const std::string& lines) {
    vob_ob_close_all();
    auto r = tv_testing::run({tv_testing::bin_dir() + "/tvdb", "call", storage + "/db"},
                             "open\nstart 2 1\n" + lines + "end\nclose\n");
    EXPECT_EQ(0, r.status) << r.out << r.err;
    EXPECT_EQ(0, vob_resolve_vob("/vobs/t", 0, &vob));
    return r.out;
  }
};

TEST_F(CmdUtlRepo, ResolutionKindsAndPlainPathnames) {
  Call("obj_create 20 L1\n");
  vob_mtype_t kind = -1;
  char tag[256] = "x";
  vob_vob_h_t_struct* h = nullptr;
  uint32_t dbid = 0;
  EXPECT_EQ(0, cmd_resolve_general("lbtype:L1@/vobs/t", 0, 0, 0, &h, &dbid, nullptr, &kind, 0,
                                   nullptr, sizeof tag, tag));
  EXPECT_EQ(20, kind);
  EXPECT_NE(0u, dbid);

  // An existing file outside every repository, pathnames allowed.
  std::string file = (home / "etc/plain.txt").string();
  std::ofstream(file) << "x";
  kind = -1;
  strcpy(tag, "x");
  EXPECT_EQ(0, cmd_resolve_general(file.c_str(), 1, CMD_RESOLVE_PNAMES, 0, nullptr, nullptr,
                                   nullptr, &kind, 0, nullptr, sizeof tag, tag));
  EXPECT_EQ(0, kind);
  EXPECT_STREQ("", tag);

  // A missing one, quiet: 1002 and no message.
  Capture cap;
  std::string missing = (home / "etc/none").string();
  EXPECT_EQ(1002, cmd_resolve_general(missing.c_str(), 1, CMD_RESOLVE_QUIET | CMD_RESOLVE_PNAMES, 0,
                                      nullptr, nullptr, nullptr, &kind, 0, nullptr, 0, nullptr));
  EXPECT_EQ("", cap.text);

  cmd_catobj_t rec;
  EXPECT_EQ(1002, cmd_resolve_catobj("f@@/main/1", 1, 0, 1, 0, &rec));
  EXPECT_EQ("6:Pathname not found: \"f@@/main/1\".\n", cap.text);

  // In a view the root directory element's pathname is recovered there.
  tv_testing::FakeView view;
  view.tag = "v1";
  tv_testing::view_fake_set(nullptr, &view);
  char pname[1024] = "x";
  uint32_t elem = 0;
  kind = -1;
  EXPECT_EQ(0, cmd_resolve_general("/vobs/t", 1, 0, 0, &h, &dbid, &elem, &kind, sizeof pname, pname,
                                   sizeof tag, tag));
  EXPECT_EQ(2, kind);
  EXPECT_EQ(dbid, elem);
  EXPECT_STREQ("/vobs/t", pname);
  EXPECT_STREQ("v1", tag);

  // A null record is refused, never an abort.
  EXPECT_EQ(1072, cmd_resolve_new_catobj_for_vob_do("x", 1, "x", vob, 1, 9, nullptr, nullptr));
}

vob_view_ident_t v1_ident() {
  static tbs_uuid_t uuid = [] {
    tbs_uuid_t u;
    tbs_uuid_create(&u);
    return u;
  }();
  vob_view_ident_t v{};
  v.uuid = uuid;
  snprintf(v.tag, sizeof v.tag, "v1");
  snprintf(v.host, sizeof v.host, "localhost");
  snprintf(v.storage, sizeof v.storage, "/views/v1");
  return v;
}

// The base version of a checkout in the pathname's view: none without a
// view or a checkout, the version checked out from once there is one.
TEST_F(CmdUtlRepo, CheckoutBaseVersion) {
  uint32_t ver = 7;
  Capture cap;
  EXPECT_EQ(1001, cmd_resolve_ckout_do_pred_ver("/vobs/t", &ver));  // in no view
  EXPECT_EQ(0u, ver);
  // The repository library learns a path's view from the view library's
  // hooks: here every path lies in view v1.
  vob_view_hooks_t hooks{};
  hooks.version = VOB_VIEW_HOOKS_VERSION;
  hooks.size = sizeof hooks;
  hooks.path_to_view = [](void*, const char*, vob_view_ident_t* v) {
    *v = v1_ident();
    return 0;
  };
  hooks.view_by_tag = [](void*, const char* tag, vob_view_ident_t* v) {
    if (std::string(tag) != "v1") return 1002;
    *v = v1_ident();
    return 0;
  };
  ASSERT_EQ(0, vob_view_set_hooks(&hooks));
  EXPECT_EQ(1001, cmd_resolve_ckout_do_pred_ver("/vobs/t", &ver));  // nothing checked out
  uint32_t root = 0, main = 0, v0 = 0, co = 0;
  ASSERT_EQ(0, vob_ob_get_wk_obj(vob, VOB_WKOBJ_ROOT_DIR, &root));
  ASSERT_EQ(0, vob_elem_get_main_branch(vob, root, &main));
  ASSERT_EQ(0, vob_branch_get_latest_ver(vob, main, &v0));
  vob_event_info_t ev{};
  ASSERT_EQ(0, vob_event_info_get_curr(vob, nullptr, &ev));
  ASSERT_EQ(0, vob_utl_checkout_pvt(vob, nullptr, nullptr, root, main, 0, "v1", VOB_CO_NDATA,
                                    nullptr, 0, &ev, nullptr, nullptr, 0, &co));
  ASSERT_EQ(0, cmd_resolve_ckout_do_pred_ver("/vobs/t", &ver));
  EXPECT_EQ(v0, ver);
  EXPECT_NE(co, ver);
  EXPECT_EQ(1001, cmd_resolve_ckout_do_pred_ver("/vobs/none", &ver));
  EXPECT_EQ("", cap.text);  // the callers report
  vob_view_set_hooks(nullptr);
}

// Version identifiers, checkouts, selectors and global types of a fresh
// repository's root directory element and label types.
TEST_F(CmdUtlRepo, VersionIdsCheckoutsSelectorsAndGlobalTypes) {
  Call("obj_create 20 L1\n");
  tv_testing::FakeView view;
  view.tag = "v1";
  tv_testing::view_fake_set(nullptr, &view);
  vob_vob_h_t_struct* h = nullptr;
  uint32_t dbid = 0, elem = 0;
  vob_mtype_t kind = 0;
  char pname[1024] = "";
  ASSERT_EQ(0, cmd_resolve_vob_obj_idstr_long("/vobs/t", "/main/0", 1, 0, 0, &h, &dbid, &elem,
                                              &kind, sizeof pname, pname));
  EXPECT_EQ(3, kind);
  EXPECT_NE(dbid, elem);
  {
    Capture cap;
    EXPECT_EQ(1001, cmd_resolve_vob_obj_idstr_long("/vobs/t", "/main/9", 1, 0, 0, &h, &dbid, &elem,
                                                   &kind, sizeof pname, pname));
    EXPECT_EQ("6:Element \"/vobs/t\" version \"/main/9\" not found.\n", cap.text);
    cap.text.clear();
    EXPECT_EQ(1001, cmd_resolve_vob_obj_idstr_long("/vobs/t", nullptr, 0, 1, 0, &h, &dbid, &elem,
                                                   &kind, sizeof pname, pname));
    EXPECT_EQ("6:Not a version: \"/vobs/t\".\n", cap.text);
    cap.text.clear();
    EXPECT_EQ(1002, cmd_resolve_vob_obj_idstr_long("lbtype:L1@/vobs/t", nullptr, 1, 0, 1, &h, &dbid,
                                                   &elem, &kind, sizeof pname, pname));
    EXPECT_EQ("", cap.text);
  }
  {
    // A label type is neither an element nor an activity.
    Capture cap;
    uint32_t co = 0, act = 0;
    EXPECT_EQ(1001,
              cmd_resolve_checkout("lbtype:L1@/vobs/t", 1, 1, &h, &elem, &act, &co, 0, sizeof pname,
                                   pname, 0, nullptr, 0, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ("6:Not an element: \"lbtype:L1@/vobs/t\".\n", cap.text);
  }
  uint32_t l1 = 0;
  ASSERT_EQ(0, cmd_resolve_general("lbtype:L1@/vobs/t", 0, 0, 0, &h, &l1, nullptr, &kind, 0,
                                   nullptr, 0, nullptr));
  char sel[1024];
  ASSERT_EQ(0, cmd_utl_get_selector_no_kind(vob, l1, sizeof sel, sel));
  EXPECT_STREQ("L1@/vobs/t", sel);

  char name[256], repo[1024];
  vob_vob_h_t_struct* gv = nullptr;
  uint32_t gt = 0, latest = 0;
  int found = -1;
  ASSERT_EQ(0, cmd_utl_find_global_alternate("lbtype:LATEST@/vobs/t", sizeof name, name, &kind,
                                             sizeof repo, repo, &gv, &gt, &found));
  EXPECT_EQ(1, found);
  EXPECT_EQ(20, kind);
  EXPECT_STREQ("/vobs/t", repo);
  ASSERT_EQ(0, vob_ob_get_wk_obj(vob, VOB_WKOBJ_LBTYPE_LATEST, &latest));
  EXPECT_EQ(latest, gt);
  ASSERT_EQ(0, cmd_utl_find_global_alternate("lbtype:L1@/vobs/t", sizeof name, name, &kind,
                                             sizeof repo, repo, &gv, &gt, &found));
  EXPECT_EQ(0, found);

  // The root directory's version 0 is not checked out.
  uint32_t root = 0, v0 = 0;
  ASSERT_EQ(0, vob_ob_get_wk_obj(vob, VOB_WKOBJ_ROOT_DIR, &root));
  ASSERT_EQ(0, vob_elem_idstr_to_version(vob, root, "/main/0", &v0));
  Capture cap;
  EXPECT_EQ(1001, cmd_utl_check_dir_writable(vob, v0, "/vobs/t"));
  EXPECT_EQ(
      "6:Can't modify directory \"/vobs/t\" because it is not checked out or not "
      "readable.\n",
      cap.text);
}

// A derived object's creation event: its time words from the status, and
// no failure when its configuration record cannot be read.
TEST_F(CmdUtlRepo, DerivedObjectCreationEvents) {
  cmd_event_rec_t ev;
  EXPECT_EQ(1072,
            cmd_utl_make_do_create_event(vob, 0, nullptr, nullptr, "x", nullptr, nullptr, 0, &ev));
  vob_fstat_db_t st{};
  st.v64 = (uint64_t{7} << 32) | 1700000000u;
  tbs_oid_t oid{};
  tbs_uuid_t view{};
  ASSERT_EQ(0, cmd_utl_make_do_create_event(nullptr, 0, &oid, &view, nullptr, &st, area, 1, &ev));
  EXPECT_EQ(1, ev.kind);
  EXPECT_EQ(1700000000, ev.time);
  EXPECT_EQ(7, ev.time_hi);
  EXPECT_EQ(area, ev.area);
  EXPECT_EQ(nullptr, ev.user);
  uint32_t root = 0;
  ASSERT_EQ(0, vob_ob_get_wk_obj(vob, VOB_WKOBJ_ROOT_DIR, &root));
  ASSERT_EQ(0,
            cmd_utl_make_do_create_event(vob, root, nullptr, nullptr, nullptr, &st, area, 0, &ev));
  EXPECT_EQ(1, ev.kind);
  EXPECT_EQ(1700000000, ev.time);
  EXPECT_EQ(nullptr, ev.host);
}

// The repository's own replica, as a selector and as the whole set.
TEST_F(CmdUtlRepo, ReplicaSelectorsAndSets) {
  char name[256];
  cmd_utl_replica_info_t info{};
  ASSERT_EQ(0, cmd_utl_get_replica_info(area, vob, name, &info));
  EXPECT_EQ(vob, info.vob);
  EXPECT_NE(0u, info.replica);
  std::string sel = std::string("replica:") + name + "@/vobs/t";
  const char* sels[] = {sel.c_str(), sel.c_str()};
  int count = -1;
  uint32_t* objs = nullptr;
  char** names = nullptr;
  cmd_utl_host_t* hosts = nullptr;
  vob_vob_h_t_struct** vobs = nullptr;
  uint32_t rptype = 0;
  ASSERT_EQ(0, cmd_utl_replicas_to_dbids(area, 2, sels, 1, 1, 1, vob, &count, &objs, &names, &hosts,
                                         &vobs, &rptype));
  ASSERT_EQ(1, count);
  EXPECT_EQ(info.replica, objs[0]);
  EXPECT_EQ(sel, names[0]);
  EXPECT_EQ(vob, vobs[0]);
  EXPECT_STREQ(info.host, hosts[0]);
  int excluded_found = 0;
  ASSERT_EQ(0, cmd_utl_validate_replicas_to_dbids(area, 1, sels, 0, 0, 1, vob, info.replica, &count,
                                                  &objs, &names, nullptr, nullptr, &rptype,
                                                  &excluded_found));
  EXPECT_EQ(0, count);
  EXPECT_EQ(1, excluded_found);
  ASSERT_EQ(0, cmd_utl_expand_rptype(vob, 0, area, nullptr, &count, &objs, &names, &hosts));
  EXPECT_EQ(1, count);
  ASSERT_EQ(0, cmd_utl_expand_rptype(vob, 0, area, &info.replica, &count, &objs, &names, &hosts));
  EXPECT_EQ(0, count);
  Capture cap;
  const char* label[] = {"lbtype:LATEST@/vobs/t"};
  // The repository library refuses a selector of another kind itself.
  EXPECT_EQ(1072, cmd_utl_replicas_to_dbids(area, 1, label, 0, 0, 1, vob, &count, &objs, &names,
                                            nullptr, nullptr, &rptype));
  EXPECT_EQ("6:Object selector \"lbtype:LATEST@/vobs/t\" does not name a replica.\n", cap.text);
}

// Copy-area resolution: a repository object in a dynamic view, a file
// outside every repository, and a copy-area view, whose lookup has not
// landed.
TEST_F(CmdUtlRepo, CopyAreaResolution) {
  tv_testing::FakeView view;
  view.tag = "v1";
  tv_testing::view_fake_set(nullptr, &view);
  int hijacked = -1, lookup = -1;
  vob_vob_h_t_struct* h = nullptr;
  uint32_t dbid = 0, elem = 0;
  vob_mtype_t kind = 0;
  char pname[1024] = "";
  ASSERT_EQ(0, cmd_resolve_ws_obj("/vobs/t", &hijacked, &lookup, &h, &dbid, &elem, &kind,
                                  sizeof pname, pname));
  EXPECT_EQ(2, kind);
  EXPECT_EQ(0, hijacked);
  EXPECT_STREQ("/vobs/t", pname);
  char small[4];
  EXPECT_EQ(1084, cmd_resolve_ws_obj("/vobs/t", &hijacked, &lookup, &h, &dbid, &elem, &kind,
                                     sizeof small, small));
  std::string file = (home / "etc/plain.txt").string();
  std::ofstream(file) << "x";
  EXPECT_EQ(1003, cmd_resolve_ws_obj(file.c_str(), &hijacked, &lookup, &h, &dbid, &elem, &kind,
                                     sizeof pname, pname));
  view.copy_area = true;
  tv_testing::view_fake_set(nullptr, &view);
  Capture cap;
  EXPECT_EQ(1003, cmd_resolve_ws_obj("/vobs/t", &hijacked, &lookup, &h, &dbid, &elem, &kind,
                                     sizeof pname, pname));
  EXPECT_EQ("6:Not a vob object: \"/vobs/t\".\n", cap.text);
}

TEST_F(CmdUtlRepo, LabelListsStopAtMaxAndRefuseTheHeapArea) {
  Call(
      "root = get_wk 2\nbra = main_branch $root\nv0 = branch_ver $bra 0\n"
      "l1 = obj_create 20 A\nl2 = obj_create 20 B\nl3 = obj_create 20 C\n"
      "l4 = obj_create 20 D\nl5 = obj_create 20 E\n"
      "label_apply $l1 $v0\nlabel_apply $l2 $v0\nlabel_apply $l3 $v0\n"
      "label_apply $l4 $v0\nlabel_apply $l5 $v0\n");
  uint32_t root = 0, v0 = 0;
  ASSERT_EQ(0, vob_ob_get_wk_obj(vob, VOB_WKOBJ_ROOT_DIR, &root));
  ASSERT_EQ(0, vob_elem_idstr_to_version(vob, root, "/main/0", &v0));
  uint32_t* labels = nullptr;
  int count = -1;
  EXPECT_EQ(0, cmd_utl_get_labels(vob, v0, 3, area, &labels, &count));
  EXPECT_EQ(3, count);
  EXPECT_EQ(0, cmd_utl_get_labels(vob, v0, -1, area, &labels, &count));
  EXPECT_EQ(5, count);
  // Max 0 asks the repository nothing: even a closed one answers.
  vob_ob_close_all();
  EXPECT_EQ(0, cmd_utl_get_labels(vob, v0, 0, area, &labels, &count));
  EXPECT_EQ(0, count);
  EXPECT_EQ(1072, cmd_utl_get_labels(vob, v0, 3, CMD_AREA_HEAP, &labels, &count));
  EXPECT_EQ(0, vob_resolve_vob("/vobs/t", 0, &vob));
  EXPECT_EQ(1072, cmd_utl_get_hlinks(vob, root, 0, 4, area, nullptr, &count));
}

// A link from the root directory element to itself is one hyperlink,
// whichever way the list is asked for; a failing read of one is that
// read's status.
TEST_F(CmdUtlRepo, SelfHyperlinkListedOnceAndReadFailuresPassedOn) {
  uint32_t root = 0, link = 0;
  ASSERT_EQ(0, vob_ob_get_wk_obj(vob, VOB_WKOBJ_ROOT_DIR, &root));
  vob_event_info_t ev{};
  ASSERT_EQ(0, vob_hlink_create_wk(vob, root, vob, root, VOB_WKOBJ_HLTYPE_MERGE, nullptr, nullptr,
                                   &ev, &link));
  for (int kind = 1; kind <= 3; kind++) {
    vob_hlink_info_t* links = nullptr;
    int count = -1;
    ASSERT_EQ(0, cmd_utl_get_hlinks(vob, root, 0, kind, area, &links, &count)) << kind;
    ASSERT_EQ(1, count) << kind;
    EXPECT_EQ(link, links[0].hlink);
  }
  hook::hlink_info_status = 1063;
  vob_hlink_info_t* links = nullptr;
  int count = -1;
  EXPECT_EQ(1063, cmd_utl_get_hlinks(vob, root, 0, 3, area, &links, &count));
}

TEST_F(CmdUtlRepo, DirectoryOfManyEntriesReadsInBatches) {
  std::string lines =
      "root = get_wk 2\nbra = main_branch $root\nv0 = branch_ver $bra 0\n"
      "f = obj_create 5 -\n";
  // With lost+found, 250 entries.
  for (int i = 0; i < 249; i++) lines += "catalog $v0 n" + std::to_string(i) + " $f\n";
  Call(lines);
  uint32_t root = 0, v0 = 0;
  ASSERT_EQ(0, vob_ob_get_wk_obj(vob, VOB_WKOBJ_ROOT_DIR, &root));
  ASSERT_EQ(0, vob_elem_idstr_to_version(vob, root, "/main/0", &v0));
  cmd_nsdir_entry_t* entries = nullptr;
  int count = -1;
  hook::nsdir_batches = 0;
  ASSERT_EQ(0, cmd_utl_read_nsdir(vob, v0, nullptr, 1, area, &entries, nullptr, &count));
  EXPECT_EQ(250, count);
  EXPECT_EQ(3, hook::nsdir_batches);
  for (int i = 1; i < count; i++) EXPECT_LT(strcoll(entries[i - 1].name, entries[i].name), 0);
  EXPECT_EQ(1072, cmd_utl_read_nsdir(nullptr, 0, nullptr, 0, area, &entries, nullptr, &count));
}

// The probe on a repository made the way a newcomer makes one.
TEST_F(CmdUtl, ProbeResolvesALabelTypeOfATvvobRepository) {
  tv_testing::PrivateLockManager lockmgr;
  ASSERT_TRUE(lockmgr.started());
  home.install_templates();
  std::string storage = (home / "var/p.vbs").string();
  auto r = tv_testing::run({tv_testing::bin_dir() + "/tvvob", "create", "/vobs/p", storage});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  r = tv_testing::run({tv_testing::bin_dir() + "/tvdb", "call", storage + "/db"},
                      "open\nstart 2 1\nobj_create 20 L1\nend\nclose\n");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  r = tv_testing::run({tv_testing::test_bin_dir() + "/cmd_probe"},
                      "resolve lbtype:L1@/vobs/p\nresolve lbtype:L9@/vobs/p 1 1\n"
                      "tag_syntax /vobs/two\nbogus\n");
  ASSERT_EQ(0, r.status) << r.err;
  std::istringstream lines(r.out);
  std::string first, second, third, fourth;
  std::getline(lines, first);
  std::getline(lines, second);
  std::getline(lines, third);
  std::getline(lines, fourth);
  EXPECT_EQ(0u, first.find("resolve 0 kind=20 dbid=")) << r.out;
  EXPECT_EQ(0u, second.find("resolve 1002 kind=0")) << r.out;
  EXPECT_EQ("tag_syntax 0 valid=0", third);
  EXPECT_EQ("bogus bad arguments", fourth);
}

TEST_F(CmdUtl, NoViewPrintsOnlyWhenLoud) {
  char tag[256];
  {
    Capture cap;
    EXPECT_EQ(1003, cmd_utl_get_view_tag(nullptr, 0, sizeof tag, tag));
    EXPECT_EQ(0u, cap.text.find("6:Cannot get view info for current view: ")) << cap.text;
  }
  Capture cap;
  EXPECT_EQ(1003, cmd_utl_get_view_tag(nullptr, 1, sizeof tag, tag));
  EXPECT_EQ("", cap.text);
}

// Set to one view while the current directory lies in another: a warning,
// and the directory's view wins; a tag buffer too small for it is a
// failure, never an overflow.
TEST_F(CmdUtl, ViewOfDirectoryAndProcessDiffer) {
  tv_testing::FakeView cd, set;
  cd.tag = "cdview";
  cd.gpath = "/g/cd.vws";
  cd.host = "localhost";
  cd.hpath = "/s/cd.vws";
  set.tag = "setview";
  cd.uuid.bytes[0] = 7;
  tv_testing::view_fake_set(&cd, &set);
  char tag[256], host[64], hpath[1024], gpath[1024];
  tbs_uuid_t uuid{};
  {
    Capture cap;
    ASSERT_EQ(0, cmd_utl_get_view_info(nullptr, 0, sizeof tag, tag, sizeof host, host, sizeof hpath,
                                       hpath, sizeof gpath, gpath, &uuid));
    EXPECT_EQ(
        "4:Using working directory view \"cdview\", which is different from set view "
        "\"setview\".\n",
        cap.text);
  }
  EXPECT_STREQ("cdview", tag);
  EXPECT_STREQ("/s/cd.vws", hpath);
  EXPECT_STREQ("/g/cd.vws", gpath);
  EXPECT_EQ(7, uuid.bytes[0]);
  Capture cap;
  EXPECT_EQ(0, cmd_utl_get_view_tag(nullptr, 1, sizeof tag, tag));
  EXPECT_EQ("", cap.text);
  char small[4];
  EXPECT_EQ(1001, cmd_utl_get_view_tag(nullptr, 1, sizeof small, small));
}

// A view registered without a global pathname is opened by its tag; a
// dynamic view has no copy area.
TEST_F(CmdUtl, ViewHandlesByTagAndSnapshotQuestions) {
  AddEntry(RGY_CLASS_VIEW_TAG, {{RGY_F_NAME, "v1"}});
  tv_testing::FakeView v1;
  v1.tag = "v1";
  tv_testing::view_fake_set(&v1, nullptr);
  char tag[256] = "", stg[1024] = "x";
  view_handle_t* view = nullptr;
  ASSERT_EQ(0, cmd_utl_view_tag_to_handle("v1", sizeof tag, tag, sizeof stg, stg, &view));
  ASSERT_NE(nullptr, view);
  EXPECT_STREQ("v1", tag);
  EXPECT_STREQ(VIEW_NO_GPATH, stg);
  int snapshot = -1;
  ws_handle_t* ws = nullptr;
  EXPECT_EQ(0, cmd_utl_get_ws_info(view, &snapshot, &ws));
  EXPECT_EQ(0, snapshot);
  EXPECT_EQ(nullptr, ws);
  view_free_handle(view);
  Capture cap;
  EXPECT_EQ(1001, cmd_utl_view_tag_to_handle("nosuch", 0, nullptr, 0, nullptr, &view));
  EXPECT_EQ("6:View tag not found: \"nosuch\".\n", cap.text);
}

TEST_F(CmdUtl, CommentDefaultsFollowTheTableAndProfile) {
  EXPECT_EQ(3, cmd_utl_comment_default(reinterpret_cast<const void*>(&cmd_findmerge)));
  EXPECT_EQ(4, cmd_utl_comment_default(reinterpret_cast<const void*>(&cmd_checkin)));
  EXPECT_EQ(2, cmd_utl_comment_default(reinterpret_cast<const void*>(&cmd_ls)));
  std::string profile = (home / "etc/profile").string();
  std::ofstream(profile) << "# mine\nfindmerge -nc\n* -cq\n";
  setenv("TOLVANE_PROFILE", profile.c_str(), 1);
  EXPECT_EQ(2, cmd_utl_comment_default(reinterpret_cast<const void*>(&cmd_findmerge)));
  EXPECT_EQ(3, cmd_utl_comment_default(reinterpret_cast<const void*>(&cmd_checkin)));
  EXPECT_EQ(2, cmd_utl_comment_default(reinterpret_cast<const void*>(&cmd_ls)));
}

TEST_F(CmdUtl, PromptKeepsAllButOneLineEndAndAbortsAtEndOfInput) {
  std::string in = (home / "etc/in").string();
  auto ask = [&](const std::string& input, char** text) {
    std::ofstream(in, std::ios::trunc) << input;
    EXPECT_NE(nullptr, freopen(in.c_str(), "r", stdin));
    return cmd_utl_prompt_text("Comment?", nullptr, 0, area, text);
  };
  char* text = nullptr;
  EXPECT_EQ(0, ask("fix\n\n", &text));
  EXPECT_STREQ("fix\n", text);
  Capture cap;
  EXPECT_EQ(1001, ask("", &text));
  EXPECT_EQ(nullptr, text);
  EXPECT_EQ("0:Command aborted.\n", cap.text);
}

TEST_F(CmdUtl, CommentGroupAsksOnceOrEachAndRemembersTheComment) {
  std::string in = (home / "etc/in").string(), kept = (home / "etc/last").string();
  auto feed = [&](const std::string& input) {
    std::ofstream(in, std::ios::trunc) << input;
    EXPECT_NE(nullptr, freopen(in.c_str(), "r", stdin));
  };
  tv_testing::ScopedEnv pn("TOLVANE_CMNT_PN", kept);
  const void* co = reinterpret_cast<const void*>(&cmd_checkout);
  struct Row {
    int mode;
    std::string input;
    std::vector<std::string> want;  // per element; "-" for none
  };
  const Row rows[] = {
      {CMD_COMMENT_QUERY, "once\n.\n", {"once", "once", "once"}},
      {CMD_COMMENT_QEACH, "a\n.\nb\n.\nc\n.\n", {"a", "b", "c"}},
      {CMD_COMMENT_NONE, "", {"-", "-", "-"}},
  };
  for (const Row& r : rows) {
    feed(r.input);
    cmd_comment_t given{nullptr, nullptr, r.mode};
    cmd__comment c;
    ASSERT_EQ(0, cmd__comment_begin(&given, co, &c));
    for (const std::string& want : r.want) {
      const char* got = nullptr;
      ASSERT_EQ(0, cmd__comment_for(&c, "Checkout comments for \"x\":", &got)) << r.mode;
      EXPECT_EQ(want, got ? std::string(got) : "-") << r.mode;
    }
  }
  // The remembered comment is the next prompt's default: an empty answer
  // takes it.
  cmd__comment_remember("kept text");
  feed(".\n");
  cmd_comment_t each{nullptr, nullptr, CMD_COMMENT_QEACH};
  cmd__comment c;
  ASSERT_EQ(0, cmd__comment_begin(&each, co, &c));
  const char* got = nullptr;
  ASSERT_EQ(0, cmd__comment_for(&c, "Q:", &got));
  EXPECT_STREQ("kept text", got);
  // An aborted prompt ends the command.
  feed("");
  Capture cap;
  cmd__comment again;
  ASSERT_EQ(0, cmd__comment_begin(&each, co, &again));
  EXPECT_EQ(1001, cmd__comment_for(&again, "Q:", &got));
  EXPECT_EQ("0:Command aborted.\n", cap.text);
}

TEST_F(CmdUtl, CommentFilesAreReadWholeBeforeAnyOperand) {
  std::string text = (home / "etc/c.txt").string(), bin = (home / "etc/c.bin").string();
  std::ofstream(text) << "line one\nline two\n";
  std::ofstream(bin) << std::string("a\0b", 3);
  const void* ci = reinterpret_cast<const void*>(&cmd_checkin);
  cmd__comment c;
  cmd_comment_t file{nullptr, const_cast<char*>(text.c_str()), CMD_COMMENT_FILE};
  ASSERT_EQ(0, cmd__comment_begin(&file, ci, &c));
  const char* got = nullptr;
  ASSERT_EQ(0, cmd__comment_for(&c, "Q:", &got));
  EXPECT_STREQ("line one\nline two\n", got);
  for (const std::string& bad : {bin, (home / "etc/none").string()}) {
    Capture cap;
    cmd_comment_t f{nullptr, const_cast<char*>(bad.c_str()), CMD_COMMENT_FILE};
    EXPECT_EQ(1001, cmd__comment_begin(&f, ci, &c)) << bad;
    EXPECT_NE(std::string::npos, cap.text.find(bad)) << cap.text;
  }
  // -c gives its text; no mode given takes the command's default (-cqe).
  cmd_comment_t given{const_cast<char*>("say"), nullptr, CMD_COMMENT_TEXT};
  ASSERT_EQ(0, cmd__comment_begin(&given, ci, &c));
  ASSERT_EQ(0, cmd__comment_for(&c, "Q:", &got));
  EXPECT_STREQ("say", got);
  cmd_comment_t dflt{nullptr, nullptr, CMD_COMMENT_DEFAULT};
  ASSERT_EQ(0, cmd__comment_begin(&dflt, ci, &c));
  EXPECT_EQ(CMD_COMMENT_QEACH, c.mode);
}

// A hold's lines, said at its release through standard output and error
// sharing one pipe: in their order, every one of them out by the time
// release returns, and a line said after it written at once as ever.
TEST_F(CmdUtl, HeldLinesGoOutInOrderByTheEndOfTheRelease) {
  const imsg_catalog_t* cat = _cmd_cmd_msg_table_adr();  // 1692: "group: %s\n"
  std::fflush(stdout);
  std::fflush(stderr);
  int saved_out = dup(1), saved_err = dup(2);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  dup2(fds[1], 1);
  dup2(fds[1], 2);
  close(fds[1]);
  auto drain = [&] {
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    return got;
  };
  std::string while_held, released, after;
  {
    cmd__msg_hold hold;
    for (int i = 0; i < 300; i++)
      imsg_print(IMSG_OUTPUT, cat, 1692, ("a" + std::to_string(i)).c_str());
    imsg_print(IMSG_ERROR, cat, 1692, "b");
    imsg_print(IMSG_OUTPUT, cat, 1692, "c");
    while_held = drain();
    hold.release();
    released = drain();
  }
  imsg_print(IMSG_OUTPUT, cat, 1692, "d");
  after = drain();
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  close(fds[0]);
  EXPECT_EQ(while_held, "");
  const size_t a299 = released.find("group: a299\n"), b = released.find("group: b\n");
  ASSERT_EQ(released.rfind("group: a0\n", 0), 0u) << released.substr(0, 200);
  ASSERT_NE(a299, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  EXPECT_LT(a299, b);
  EXPECT_EQ(released.size() - released.find("group: c\n"), std::string("group: c\n").size());
  EXPECT_EQ(after, "group: d\n");
}

TEST_F(CmdUtl, PermissionLetters) {
  char u[4], g[4], o[4];
  cmd_utl_format_fstat(0x800, nullptr, nullptr, nullptr, 0, nullptr, 0, u, g, o);
  EXPECT_STREQ("--s", u);
  EXPECT_STREQ("---", g);
  cmd_utl_format_fstat(0, nullptr, nullptr, nullptr, 0, nullptr, 0, u, g, o);
  EXPECT_STREQ("---", u);
  cmd_utl_format_fstat(0754 | 0x400, nullptr, nullptr, nullptr, 0, nullptr, 0, u, g, o);
  EXPECT_STREQ("rwx", u);
  EXPECT_STREQ("r-s", g);
  EXPECT_STREQ("r--", o);
}

TEST_F(CmdUtl, AvobsSplitsAtBlanksSemicolonsCommasAndTabs) {
  struct Case {
    const char* value;
    std::vector<std::string> want;
  } cases[] = {{"a;b,c", {"a", "b", "c"}}, {" ; ;\t", {}}, {"/v/x\t/v/y", {"/v/x", "/v/y"}}};
  for (const auto& c : cases) {
    setenv("TOLVANE_AVOBS", c.value, 1);
    char** names = nullptr;
    int count = -1;
    ASSERT_EQ(0, cmd_utl_get_avobs(area, 0, &names, &count)) << c.value;
    std::vector<std::string> got(names, names + count);
    EXPECT_EQ(c.want, got) << c.value;
  }
  unsetenv("TOLVANE_AVOBS");
  Capture cap;
  char** names = nullptr;
  int count = 0;
  EXPECT_EQ(1001, cmd_utl_get_avobs(area, 0, &names, &count));
  EXPECT_NE(std::string::npos, cap.text.find("TOLVANE_AVOBS environment variable"));
}

TEST_F(CmdUtl, TagChecks) {
  EXPECT_EQ(1, cmd_utl_is_ok_view_tag(std::string(255, 'v').c_str()));
  EXPECT_EQ(0, cmd_utl_is_ok_view_tag(std::string(256, 'v').c_str()));
  EXPECT_EQ(0, cmd_utl_is_ok_view_tag("a/b"));
  EXPECT_EQ(0, cmd_utl_is_ok_view_tag(".."));
  Capture cap;
  EXPECT_EQ(0, cmd_utl_valid_vob_tag_syntax("", "/vobs/two"));
  EXPECT_EQ("6:The VOB tag \"/vobs/two\" must be a single component pathname.\n", cap.text);
  EXPECT_EQ(1, cmd_utl_valid_vob_tag_syntax("", "/one"));
  EXPECT_EQ(1, cmd_utl_valid_vob_tag_syntax("elsewhere", "/vobs/two"));
}

TEST_F(CmdUtl, HostCacheAnswersEitherOrderOnce) {
  hash_table_t* cache = cmd_utl_host_cache_create();
  long before = cmd_utl_host_cache_computed();
  EXPECT_EQ(0, cmd_utl_hosts_equal_cached("hosta", "hostb", cache));
  EXPECT_EQ(0, cmd_utl_hosts_equal_cached("hostb", "hosta", cache));
  EXPECT_EQ(1, cmd_utl_host_cache_computed() - before);
  // A verdict of equal is answered from the cache as equal too.
  EXPECT_EQ(1, cmd_utl_hosts_equal_cached("hosta", "HOSTA", cache));
  EXPECT_EQ(1, cmd_utl_hosts_equal_cached("HOSTA", "hosta", cache));
  EXPECT_EQ(2, cmd_utl_host_cache_computed() - before);
  EXPECT_EQ(1, cmd_utl_hosts_equal_cached(nullptr, "localhost", cache));
  EXPECT_EQ(0, cmd_utl_hosts_equal_cached("hosta", nullptr, cache));
  hash_delete_ht(cache);
}

// A replicated repository whose host cannot be read is left out with the
// registry's own reason, and the answer is partial.
TEST_F(CmdUtl, ReplicaUuidsSkipUnreadableHosts) {
  tbs_uuid_t family, replica;
  char family_text[64], replica_text[64];
  tbs_uuid_create(&family);
  tbs_uuid_create(&replica);
  ASSERT_EQ(0, tbs_uuid_to_str(&family, family_text, sizeof family_text));
  ASSERT_EQ(0, tbs_uuid_to_str(&replica, replica_text, sizeof replica_text));
  AddEntry(RGY_CLASS_VOB_OBJECT, {{RGY_F_HOST, "localhost"},
                                  {RGY_F_HPATH, "/s/r.vbs"},
                                  {RGY_F_KEYWORDS, "replicated=managed"},
                                  {RGY_F_FAMILY_UUID, family_text},
                                  {RGY_F_REPLICA_UUID, replica_text}});
  tbs_uuid_t *fam = nullptr, *rep = nullptr;
  int count = -1;
  ASSERT_EQ(0, cmd_utl_get_rep_vob_uuids(nullptr, "localhost", 0, &fam, &rep, &count));
  ASSERT_EQ(1, count);
  EXPECT_TRUE(tbs_uuid_eq(&family, &fam[0]));
  EXPECT_TRUE(tbs_uuid_eq(&replica, &rep[0]));
  cmd_utl_free_rep_vob_uuids(fam, rep);
  hook::host_field_status = 1004;
  Capture cap;
  EXPECT_EQ(1033, cmd_utl_get_rep_vob_uuids(nullptr, "localhost", 0, &fam, &rep, &count));
  EXPECT_EQ(0, count);
  cmd_utl_free_rep_vob_uuids(fam, rep);
  EXPECT_NE(std::string::npos, cap.text.find(tbs_strerror(1004))) << cap.text;
  EXPECT_EQ(std::string::npos, cap.text.find(tbs_strerror(1002))) << cap.text;
}

TEST_F(CmdUtl, StorageLocationChoice) {
  fs::path local = home / "var/stg_local", remote = home / "var/stg_remote";
  fs::create_directories(local);
  AddEntry(RGY_CLASS_STGLOC, {{RGY_F_NAME, "far"},
                              {RGY_F_STG_KIND, "vob"},
                              {RGY_F_HOST, "farhost"},
                              {RGY_F_HPATH, "/s"},
                              {RGY_F_GPATH, "//farhost/s"}});
  AddEntry(RGY_CLASS_STGLOC, {{RGY_F_NAME, "near"},
                              {RGY_F_STG_KIND, "vob"},
                              {RGY_F_HOST, "localhost"},
                              {RGY_F_HPATH, local.string()}});
  std::ofstream(home / "etc/brkd_hosts") << "farhost\n";
  char host[64], hpath[1024], gpath[1024];
  Capture cap;
  ASSERT_EQ(0, cmd_utl_get_vob_loc_by_stgloc(nullptr, nullptr, "-auto", "/vobs/x", host,
                                             sizeof host, hpath, sizeof hpath, gpath, sizeof gpath))
      << cap.text;
  EXPECT_EQ("0:Selected Server Storage Location \"near\".\n", cap.text);
  EXPECT_EQ(local.string() + "/x.vbs", std::string(hpath));
  EXPECT_STREQ(ADM_NO_GPATH, gpath);

  // x.vbs and x.1.vbs to x.99.vbs taken: no leaf is left.
  for (int n = 1; n < 100; n++) fs::create_directory(local / ("x." + std::to_string(n) + ".vbs"));
  cap.text.clear();
  EXPECT_EQ(1001,
            cmd_utl_get_vob_loc_by_stgloc(nullptr, nullptr, "near", "/vobs/x", host, sizeof host,
                                          hpath, sizeof hpath, gpath, sizeof gpath));
  EXPECT_EQ(
      "6:Exceeded max retries (100) to generate a unique leafname for VOB \"/vobs/x\" in "
      "Server Storage Location \"near\".\n",
      cap.text);
  cap.text.clear();
  EXPECT_EQ(1001,
            cmd_utl_get_vob_loc_by_stgloc(nullptr, nullptr, "-Auto", "/vobs/x", host, sizeof host,
                                          hpath, sizeof hpath, gpath, sizeof gpath));
  EXPECT_EQ("6:No Server Storage Location entry named \"-Auto\".\n", cap.text);
}

// View locations: a local one is chosen while one answers; a host that
// does not answer is marked; remote locations without a global pathname
// never serve.
TEST_F(CmdUtl, ViewStorageLocationChoice) {
  auto view_loc = [&](const char* name, const char* host, const char* gpath) {
    std::vector<std::pair<int32_t, std::string>> f = {{RGY_F_NAME, name},
                                                      {RGY_F_STG_KIND, "view"},
                                                      {RGY_F_HOST, host},
                                                      {RGY_F_HPATH, std::string("/s/") + name}};
    if (gpath) f.push_back({RGY_F_GPATH, gpath});
    AddEntry(RGY_CLASS_STGLOC, f);
  };
  view_loc("far_ngpath", "farhost", nullptr);
  std::ofstream(home / "etc/brkd_hosts") << "farhost\n";
  stgloc_entry_t* entries = nullptr;
  int* status = nullptr;
  int count = -1, chosen = -1;
  EXPECT_EQ(1002,
            cmd_utl_get_view_stgloc_info(nullptr, nullptr, 0, &entries, &status, &count, &chosen));
  view_loc("near1", "localhost", "/g/near1");
  view_loc("near2", "localhost", "/g/near2");
  view_loc("far", "farhost", "//farhost/s/far");
  view_loc("dead", "deadhost", "//deadhost/s/dead");
  std::set<std::string> picked;
  for (int round = 0; round < 5; round++) {
    ASSERT_EQ(
        0, cmd_utl_get_view_stgloc_info(nullptr, nullptr, 0, &entries, &status, &count, &chosen));
    ASSERT_EQ(4, count);
    picked.insert(entries[chosen].name);
    for (int i = 0; i < count; i++)
      EXPECT_EQ(strcmp(entries[i].name, "dead") == 0 ? -2 : -1, status[i]) << entries[i].name;
    cmd_utl_free_view_stgloc_info(&entries, &status, count);
    EXPECT_EQ(nullptr, status);
  }
  for (const auto& p : picked) EXPECT_TRUE(p == "near1" || p == "near2") << p;
  // Heterogeneous servers allowed: the remote location without a global
  // pathname serves too.
  ASSERT_EQ(0,
            cmd_utl_get_view_stgloc_info(nullptr, nullptr, 1, &entries, &status, &count, &chosen));
  EXPECT_EQ(5, count);
  cmd_utl_free_view_stgloc_info(&entries, &status, count);
  ASSERT_EQ(0, cmd_utl_get_view_stgloc_entrs(nullptr, nullptr, &entries, &count));
  EXPECT_EQ(5, count);
  cmd_utl_free_view_stgloc_entrs(&entries, count);
}

TEST_F(CmdUtl, CatalogTextsAndEmptyIndexes) {
  const imsg_catalog_t* cat = _cmd_cmd_msg_table_adr();
  EXPECT_EQ(54, cat->facility);
  EXPECT_EQ(1931, cat->count);
  EXPECT_STREQ("<id-unknown>", imsg_get_text(cat, 238));
  EXPECT_STREQ("cmd message 5 (facility 54)\n", imsg_get_text(cat, 5));
  const imsg_catalog_t* ms = _cmd_msadm_cmd_msg_table_adr();
  EXPECT_EQ(182, ms->facility);
  EXPECT_STREQ("Could not get the object's oid.\n", imsg_get_text(ms, 50));
  // The policy catalog shares the command catalog's name, numbers and
  // placeholders, not its texts: a number both give reads each one's own
  // text, one the other alone gives reads the placeholder; the rows of the
  // command catalog's first and last blocks are in place.
  const imsg_catalog_t* policy = cmd__policy_cat();
  EXPECT_STREQ("  => %s:%s\n", imsg_get_text(cat, 36));
  EXPECT_STREQ("group: %s\n", imsg_get_text(cat, 1692));
  EXPECT_STREQ("Removed policy \"%s\".\n", imsg_get_text(policy, 1692));
  EXPECT_STREQ("cmd message 36 (facility 54)\n", imsg_get_text(policy, 36));
  EXPECT_STREQ("cmd message 1930 (facility 54)\n", imsg_get_text(policy, 1930));
  // The texts the short commands say lie apart from the others: each reads
  // its own text, as do its neighbours on both sides, and the policy
  // catalog keeps its placeholder at those numbers.
  const struct {
    int index;
    const char* text;
  } said[] = {{1132, "Checked in \"%s\" version \"%s\".\n"},
              {1133, "Unable to check in \"%s\".\n"},
              {1185, "Unable to remove label \"%s\" from \"%s\" version \"%s\".\n"},
              {1186, "Created label \"%s\" on \"%s\" version \"%s\".\n"},
              {1189, "Removed label \"%s\" from \"%s\" version \"%s\".\n"},
              {1190, "Config record data no longer available for \"%s\".\n"},
              {1587, "Created directory element \"%s\".\n"},
              {1588, "Created element \"%s\" (type \"%s\").\n"},
              {1594, "Checked in \"%s\" version \"%s\".\n"}};
  for (const auto& row : said) EXPECT_STREQ(row.text, imsg_get_text(cat, row.index)) << row.index;
  EXPECT_STREQ("cmd message 1186 (facility 54)\n", imsg_get_text(policy, 1186));
  // Every empty index of every catalog reads its own placeholder, whole,
  // up to the last one (the texts share one buffer).
  struct {
    const imsg_catalog_t* cat;
    std::string tail;
  } rows[] = {{cat, " (facility 54)\n"},
              {policy, " (facility 54)\n"},
              {ms, " (facility 182)\n"},
              {_cmd_ms_master_cmd_msg_table_adr(), " (facility 181)\n"},
              {_cmd_ms_utl_cmd_msg_table_adr(), " (facility 60)\n"},
              {_mntrpc_mntrpc_msg_table_adr(), "\n"},
              {_mount_kfs_mntrpc_msg_table_adr(), "\n"}};
  for (const auto& row : rows) {
    int empty = 0;
    for (int i = 0; i < row.cat->count; i++) {
      const char* text = imsg_get_text(row.cat, i);
      ASSERT_NE(nullptr, text) << row.cat->catalog << " " << i;
      const std::string want =
          std::string(row.cat->catalog) + " message " + std::to_string(i) + row.tail;
      if (std::string(text).rfind(std::string(row.cat->catalog) + " message ", 0) == 0) {
        EXPECT_EQ(want, text);
        empty++;
      }
    }
    EXPECT_LT(0, empty) << row.cat->catalog;
  }
}

}  // namespace

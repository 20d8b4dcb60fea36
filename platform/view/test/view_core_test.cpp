// Views on real storage directories and a private registry: making, tagging
// and removing them, refusals, names in a copy area (status, lookups,
// directory batches), the hook table libvob calls, and tvview end to end.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ks/stg.h"
#include "os/bytes.h"
#include "os/replace.h"
#include "os/watch.h"
#include "testing/support.h"
#include "view/view.h"
#include "view/view_load.h"
#include "view/view_probe.h"
#include "view/view_stg.h"
#include "view/xstat.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"
#include "vob/vob_view.h"
#include "xdr2/rgy.h"

#include "../src/view_load_int.h"

namespace fs = std::filesystem;

namespace {

using tv_testing::write_file;

tbs_oid_t oid_of(uint8_t b) {
  tbs_oid_t o{};
  memset(o.bytes, b, 16);
  return o;
}

// The status of a handle asked for by UUID (the handle itself freed).
int by_uuid(const tbs_uuid_t& u) {
  view_handle_t* h = nullptr;
  int st = view_get_handle_by_uuid(&u, nullptr, nullptr, 1, &h);
  view_free_handle(h);
  return st;
}

// A change made by another process: its exit status.
int in_child(const std::function<int()>& change) {
  pid_t pid = fork();
  if (pid == 0) _exit(change());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A snapshot view made through the library as mkview makes it.
struct View {
  std::string area, stg, tag;
  tbs_uuid_t uuid{};
};

class ViewCore : public ::testing::Test {
 protected:
  tv_testing::TempHome home;
  tv_testing::TempDir dir{"viewcore"};

  View make(const std::string& leaf, const std::string& tag, std::string stg = "") {
    View v;
    v.area = (dir.path() / leaf).string();
    v.stg = stg.empty() ? v.area + "/view.stg" : stg;
    v.tag = tag;
    EXPECT_EQ(0, ws_create(v.area.c_str(), nullptr, 0, nullptr)) << view_last_error();
    view_handle_t* h = nullptr;
    EXPECT_EQ(0, view_create_from_hostpaths(v.stg.c_str(), nullptr, nullptr, nullptr, 0, 0, 0,
                                            VIEW_CREATE_SNAPSHOT, 0, &v.uuid, &h))
        << view_last_error();
    EXPECT_EQ(0, view_create_view_tag_uuid(tag.c_str(), v.stg.c_str(), "made by a test", nullptr,
                                           VIEW_NO_GPATH, nullptr, nullptr, 0, 1, 0, nullptr))
        << view_last_error();
    EXPECT_EQ(0, ws_create(v.area.c_str(), h, 0, nullptr)) << view_last_error();
    view_free_handle(h);
    return v;
  }

  // A load state written by hand, as a load leaves it.
  static void loads(const View& v, const std::vector<view::LoadEntry>& entries) {
    view::LoadState ls;
    ls.entries = entries;
    std::string err;
    ASSERT_EQ(0, view::load_state_write(v.stg, ls, &err)) << err;
  }
  static view::LoadEntry entry(const std::string& name, uint8_t kind, uint8_t b,
                               uint32_t rule = 0) {
    view::LoadEntry e;
    memset(e.replica.bytes, 0xAB, 16);
    e.elem = oid_of(b);
    e.ver = oid_of(static_cast<uint8_t>(b + 1));
    e.kind = kind;
    e.rule = rule;
    e.name = name;
    return e;
  }

  int rgy_count(int32_t cls) {
    rgy_cursor_t c = 0;
    rgy_entry_t e[64];
    int32_t n = 0;
    EXPECT_EQ(0, rgy_get_entry(cls, nullptr, nullptr, &c, 64, e, &n));
    for (int32_t i = 0; i < n; i++) rgy_delete_entry(&e[i]);
    if (c) rgy_close_cursor(&c);
    return n;
  }
};

TEST_F(ViewCore, CreateTagFindAndRemove) {
  View v = make("alpha", "alpha_view");
  char buf[1024];
  ASSERT_EQ(0, view_tag_get_path("alpha_view", sizeof buf, buf));
  EXPECT_STREQ(VIEW_NO_GPATH, buf);
  EXPECT_EQ(1, rgy_count(RGY_CLASS_VIEW_OBJECT));
  EXPECT_EQ(1, rgy_count(RGY_CLASS_VIEW_TAG));

  // Opened by tag, by UUID and by storage, they are one view.
  view_handle_t* h = nullptr;
  ASSERT_EQ(0, view_get_handle_by_tag("alpha_view", 1, &h));
  tbs_uuid_t u{};
  ASSERT_EQ(0, view_get_uuid(h, &u));
  EXPECT_TRUE(tbs_uuid_eq(&u, &v.uuid));
  int val = -1;
  EXPECT_EQ(0, view_ws_is_ws_view(h, &val));
  EXPECT_EQ(1, val);
  EXPECT_EQ(0, view_getprop(h, VIEW_PROP_READONLY, &val));
  EXPECT_EQ(0, val);
  EXPECT_EQ(0, view_getprop(h, VIEW_PROP_NSHAREABLE_DOS, &val));
  EXPECT_EQ(1, val);
  EXPECT_EQ(VIEW_ST_BAD_ARG, view_getprop(h, 99, &val));
  ASSERT_EQ(0, view_get_host_path(h, sizeof buf, buf));
  EXPECT_EQ(fs::canonical(v.stg).string(), buf);
  view_free_handle(h);
  h = nullptr;
  ASSERT_EQ(0, view_get_handle_by_uuid(&v.uuid, "<viewhost>", "<stg_path>", 1, &h));
  view_free_handle(h);
  h = nullptr;
  ASSERT_EQ(0, view_get_handle_config("", nullptr, v.stg.c_str(), nullptr, 1, &h));
  view_free_handle(h);
  EXPECT_EQ(VIEW_ST_NO_ENTRY, view_get_handle_by_tag("nosuch", 1, &h));
  EXPECT_EQ(nullptr, h);
  EXPECT_EQ(0, view_ws_is_ws_tag("alpha_view", &val));
  EXPECT_EQ(1, val);
  int already = 0;
  EXPECT_EQ(0, view_register_view_tag_ws("alpha_view", 1, &already));
  EXPECT_EQ(VIEW_ST_NO_ENTRY, view_register_view_tag("nosuch", 1));

  // A pathname below the copy area finds it, its view and its tag.
  fs::create_directories(v.area + "/vobs/src");
  const std::string deep = v.area + "/vobs/src/missing.c";
  ASSERT_EQ(0, ws_find_ws_root_external(deep.c_str(), sizeof buf, buf));
  EXPECT_EQ(v.area, buf);
  ws_handle_t* ws = nullptr;
  ASSERT_EQ(0, ws_get_handle(deep.c_str(), 0, &ws));
  ASSERT_EQ(0, ws_get_pname(ws, sizeof buf, buf));
  EXPECT_EQ(v.area, buf);
  ws_free_handle(ws);
  ASSERT_EQ(0, view_get_view_info_ws(deep.c_str(), 0, buf, sizeof buf, &val));
  EXPECT_STREQ("alpha_view", buf);
  EXPECT_EQ(1, val);
  ASSERT_EQ(0, ws_get_pname_by_view_uuid(&v.uuid, sizeof buf, buf));
  EXPECT_EQ(v.area, buf);
  ASSERT_EQ(0, ws_get_view(v.area.c_str(), &u));
  EXPECT_TRUE(tbs_uuid_eq(&u, &v.uuid));
  ASSERT_EQ(0, view_find_stg_dir_root((v.stg + "/x/y").c_str(), sizeof buf, buf));
  EXPECT_EQ(fs::canonical(v.stg).string(), buf);
  EXPECT_EQ(VIEW_ST_NOT_IN_VIEW, ws_get_handle(dir.str().c_str(), 0, &ws));
  EXPECT_EQ(VIEW_ST_NOT_IN_VIEW, view_get_view_info(dir.str().c_str(), 0, buf, sizeof buf));
  EXPECT_EQ(VIEW_ST_NOT_IN_VIEW,
            view_current_view_info(buf, sizeof buf, nullptr, 0, nullptr, 0, nullptr, 0, nullptr));
  // The working directory's view.
  fs::path was = fs::current_path();
  fs::current_path(v.area + "/vobs");
  char host[256] = "";
  EXPECT_EQ(0,
            view_cdview_view_info(buf, sizeof buf, nullptr, 0, host, sizeof host, nullptr, 0, &u));
  fs::current_path(was);
  EXPECT_STREQ("alpha_view", buf);
  EXPECT_TRUE(tbs_uuid_eq(&u, &v.uuid));

  // A second tag for a taken name is refused unless replacing.
  EXPECT_EQ(1067, view_create_view_tag_uuid("alpha_view", v.stg.c_str(), nullptr, nullptr, nullptr,
                                            nullptr, nullptr, 0, 1, 0, nullptr));

  // A marker naming this view from elsewhere is neither a copy area nor
  // removed as one.
  const std::string forged = (dir.path() / "forged").string();
  fs::create_directories(forged);
  write_file(forged + "/.tolvane_view", v.stg + "\n");
  write_file(forged + "/keep", "x");
  EXPECT_EQ(VIEW_ST_NOT_IN_VIEW, ws_find_ws_root_external(forged.c_str(), sizeof buf, buf));
  EXPECT_EQ(1001, ws_destroy(forged.c_str(), 0));
  EXPECT_TRUE(fs::exists(forged + "/keep"));

  // Removal: tag, storage (with its class 0 entry), copy area.
  ASSERT_EQ(0, view_rm_view_tag("alpha_view", nullptr, nullptr, 1));
  EXPECT_EQ(VIEW_ST_NO_ENTRY, view_tag_get_path("alpha_view", sizeof buf, buf));
  EXPECT_EQ(VIEW_ST_NO_ENTRY, view_rm_view_tag("alpha_view", nullptr, nullptr, 1));
  ASSERT_EQ(0, view_get_handle(v.stg.c_str(), 1, &h));
  ASSERT_EQ(0, view_delete(h));
  view_free_handle(h);
  EXPECT_FALSE(fs::exists(v.stg));
  EXPECT_EQ(0, rgy_count(RGY_CLASS_VIEW_OBJECT));
  // With its storage gone the marker names no view.
  EXPECT_EQ(VIEW_ST_NOT_IN_VIEW, ws_get_handle(v.area.c_str(), 0, &ws));
  ASSERT_EQ(0, ws_destroy(v.area.c_str(), 0)) << view_last_error();
  EXPECT_FALSE(fs::exists(v.area));
}

// The UUID of the view a tag names; *st the look-up's status.
tbs_uuid_t uuid_by_tag(const char* tag, int* st) {
  view_handle_t* h = nullptr;
  tbs_uuid_t u{};
  *st = view_get_handle_by_tag(tag, 1, &h);
  if (*st == 0) view_get_uuid(h, &u);
  view_free_handle(h);
  return u;
}

// A process that reads the registry on and on keeps the answers for a tag
// and a view's UUID while the registry stays as it was, and sees each
// change of either entry at its next lookup.
TEST_F(ViewCore, TagAndUuidAnswersFollowRegistryChanges) {
  View one = make("one", "one_view"), two = make("two", "two_view");
  // Searches of the registry on and on make the process watch it (from
  // the first ask of the stamps, as a server would).
  os_watch_start();
  int st = -1;
  char name[256];
  for (int i = 0; i < 40; i++) {
    uuid_by_tag("one_view", &st);
    ASSERT_EQ(0, rgy_getstring_by_string(RGY_CLASS_VIEW_TAG, nullptr, nullptr, RGY_F_NAME,
                                         "one_view", RGY_F_NAME, sizeof name, name, nullptr));
  }
  uint64_t stamp = 0;
  ASSERT_EQ(0, rgy_change_stamp(&stamp));
  tbs_uuid_t u = uuid_by_tag("one_view", &st);
  ASSERT_EQ(0, st);
  EXPECT_TRUE(tbs_uuid_eq(&u, &one.uuid));

  // The tag moved to the other storage, then removed.
  ASSERT_EQ(0, view_create_view_tag_uuid("one_view", two.stg.c_str(), nullptr, nullptr,
                                         VIEW_NO_GPATH, nullptr, nullptr, 1, 1, 0, nullptr))
      << view_last_error();
  u = uuid_by_tag("one_view", &st);
  ASSERT_EQ(0, st);
  EXPECT_TRUE(tbs_uuid_eq(&u, &two.uuid));
  ASSERT_EQ(0, view_rm_view_tag("one_view", nullptr, nullptr, 1));
  uuid_by_tag("one_view", &st);
  EXPECT_EQ(VIEW_ST_NO_ENTRY, st);

  // A storage gone from the registry is no longer found by its UUID.
  view_handle_t* h = nullptr;
  ASSERT_EQ(0, view_get_handle_by_uuid(&one.uuid, nullptr, nullptr, 1, &h));
  ASSERT_EQ(0, view_delete(h));
  view_free_handle(h);
  h = nullptr;
  EXPECT_EQ(VIEW_ST_NO_ENTRY, view_get_handle_by_uuid(&one.uuid, nullptr, nullptr, 1, &h));
  EXPECT_EQ(nullptr, h);
  ASSERT_EQ(0, view_get_handle_by_uuid(&two.uuid, nullptr, nullptr, 1, &h));
  view_free_handle(h);
}

// With no change stamp (a short command), the answers kept by tag and by
// UUID still follow another process's changes at the next look-up.
TEST_F(ViewCore, KeptAnswersFollowAnotherProcessWithoutAStamp) {
  View one = make("one", "one_view"), two = make("two", "two_view");
  uint64_t stamp = 0;
  // A process that has read the registry often watches it: one running the
  // tests before this one (not ctest, which runs each alone) has a stamp.
  if (rgy_change_stamp(&stamp) == 0) GTEST_SKIP() << "the registry is watched in this process";
  int st = -1;
  tbs_uuid_t u = uuid_by_tag("one_view", &st);
  ASSERT_EQ(0, st);
  EXPECT_TRUE(tbs_uuid_eq(&u, &one.uuid));
  uuid_by_tag("one_view", &st);
  ASSERT_EQ(0, by_uuid(one.uuid));
  ASSERT_EQ(0, by_uuid(one.uuid));

  // Moved to the other storage, removed, then a new tag.
  ASSERT_EQ(0, in_child([&] {
              return view_create_view_tag_uuid("one_view", two.stg.c_str(), nullptr, nullptr,
                                               VIEW_NO_GPATH, nullptr, nullptr, 1, 1, 0, nullptr);
            }));
  u = uuid_by_tag("one_view", &st);
  ASSERT_EQ(0, st);
  EXPECT_TRUE(tbs_uuid_eq(&u, &two.uuid));
  ASSERT_EQ(0, in_child([] { return view_rm_view_tag("one_view", nullptr, nullptr, 1); }));
  uuid_by_tag("one_view", &st);
  EXPECT_EQ(VIEW_ST_NO_ENTRY, st);
  ASSERT_EQ(0, in_child([&] {
              return view_create_view_tag_uuid("one_view", one.stg.c_str(), nullptr, nullptr,
                                               VIEW_NO_GPATH, nullptr, nullptr, 0, 1, 0, nullptr);
            }));
  u = uuid_by_tag("one_view", &st);
  ASSERT_EQ(0, st);
  EXPECT_TRUE(tbs_uuid_eq(&u, &one.uuid));

  // The object entry removed while the storage stays: no longer found.
  ASSERT_EQ(0, in_child([&] {
              return rgy_remove_by_uuid(RGY_CLASS_VIEW_OBJECT, nullptr, nullptr, RGY_F_VIEW_UUID,
                                        &one.uuid);
            }));
  EXPECT_EQ(VIEW_ST_NO_ENTRY, by_uuid(one.uuid));
  EXPECT_EQ(0, by_uuid(two.uuid));
}

// Answers kept by the class file's identity while the registry had no
// stamp take the stamp once the process watches, and still follow another
// process's changes of the tag and of the object entry.
TEST_F(ViewCore, AnswersKeptBeforeTheWatchFollowChangesAfterIt) {
  View one = make("one", "one_view"), two = make("two", "two_view");
  uint64_t stamp = 0;
  if (rgy_change_stamp(&stamp) == 0) GTEST_SKIP() << "the registry is watched in this process";
  int st = -1;
  tbs_uuid_t u = uuid_by_tag("one_view", &st);
  ASSERT_EQ(0, st);
  ASSERT_EQ(0, by_uuid(one.uuid));
  // Asked on and on, the stamp comes.
  os_watch_start();
  bool stamped = false;
  for (int i = 0; i < 40 && !stamped; i++) stamped = rgy_change_stamp(&stamp) == 0;
  ASSERT_TRUE(stamped);
  for (int i = 0; i < 2; i++) {
    u = uuid_by_tag("one_view", &st);
    ASSERT_EQ(0, st);
    EXPECT_TRUE(tbs_uuid_eq(&u, &one.uuid));
    ASSERT_EQ(0, by_uuid(one.uuid));
  }
  ASSERT_EQ(0, in_child([&] {
              return view_create_view_tag_uuid("one_view", two.stg.c_str(), nullptr, nullptr,
                                               VIEW_NO_GPATH, nullptr, nullptr, 1, 1, 0, nullptr);
            }));
  u = uuid_by_tag("one_view", &st);
  ASSERT_EQ(0, st);
  EXPECT_TRUE(tbs_uuid_eq(&u, &two.uuid));
  ASSERT_EQ(0, in_child([&] {
              return rgy_remove_by_uuid(RGY_CLASS_VIEW_OBJECT, nullptr, nullptr, RGY_F_VIEW_UUID,
                                        &one.uuid);
            }));
  EXPECT_EQ(VIEW_ST_NO_ENTRY, by_uuid(one.uuid));
  EXPECT_EQ(0, by_uuid(two.uuid));
}

// With the registry watched, a view opened by its tag again and again still
// shows its identity as another process rewrote it between two opens, the
// registry itself unchanged.
TEST_F(ViewCore, OpenByTagSeesAnIdentityRewrittenByAnotherProcess) {
  make("one", "one_view");
  os_watch_start();
  auto readonly = [] {
    view_handle_t* h = nullptr;
    int value = -1;
    EXPECT_EQ(0, view_get_handle_by_tag("one_view", 1, &h)) << view_last_error();
    if (h) {
      EXPECT_EQ(0, view_getprop(h, VIEW_PROP_READONLY, &value));
    }
    view_free_handle(h);
    return value;
  };
  uint64_t stamp = 0;
  for (int i = 0; i < 40; i++) EXPECT_EQ(0, readonly());
  ASSERT_EQ(0, rgy_change_stamp(&stamp)) << "the registry is watched by now";
  for (int value : {1, 0, 1}) {
    SCOPED_TRACE(value);
    ASSERT_EQ(0, in_child([value] {
                view_handle_t* h = nullptr;
                int st = view_get_handle_by_tag("one_view", 1, &h);
                if (st == 0) st = view_setprop(h, VIEW_PROP_READONLY, value);
                view_free_handle(h);
                return st;
              }));
    EXPECT_EQ(value, readonly());
    EXPECT_EQ(value, readonly());
  }
}

TEST_F(ViewCore, AnotherOwnerIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "switching user identities needs root";
  View v = make("owned", "owned_view");
  view_handle_t* h = nullptr;
  ASSERT_EQ(0, view_get_handle(v.stg.c_str(), 1, &h));
  // Another user may read the view but neither remove nor retag it.
  chmod(dir.str().c_str(), 0755);
  chmod(home.str().c_str(), 0755);
  pid_t pid = fork();
  if (pid == 0) {
    if (setegid(65534) != 0 || seteuid(65534) != 0) _exit(99);
    int bad = 0;
    if (view_delete(h) != VIEW_ST_DENIED) bad |= 1;
    if (view_rm_view_tag("owned_view", nullptr, nullptr, 1) != VIEW_ST_DENIED) bad |= 2;
    if (ws_destroy(v.area.c_str(), 0) != VIEW_ST_DENIED) bad |= 4;
    if (view_create_view_tag_uuid("other_tag", v.stg.c_str(), nullptr, nullptr, nullptr, nullptr,
                                  nullptr, 0, 1, 0, nullptr) != VIEW_ST_DENIED)
      bad |= 8;
    _exit(bad);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  view_free_handle(h);
  EXPECT_TRUE(fs::exists(v.stg + "/.view"));
  EXPECT_TRUE(fs::exists(v.area));
  char buf[1024];
  EXPECT_EQ(0, view_tag_get_path("owned_view", sizeof buf, buf));
}

TEST_F(ViewCore, NothingIsMadeInsideAnotherView) {
  View v = make("outer", "outer_view", (dir.path() / "outer.vws").string());
  fs::create_directories(v.area + "/vobs");
  // Inside the copy area, and inside the storage: refused, nothing made.
  for (const std::string& inner : {v.area + "/vobs/inner", v.stg + "/inner"}) {
    EXPECT_EQ(1001, ws_create(inner.c_str(), nullptr, 0, nullptr)) << inner;
    EXPECT_NE(nullptr, strstr(view_last_error(), "lies inside")) << view_last_error();
    EXPECT_EQ(1001, view_create_from_hostpaths((inner + ".vws").c_str(), nullptr, nullptr, nullptr,
                                               0, 0, 0, VIEW_CREATE_SNAPSHOT, 0, nullptr, nullptr));
    EXPECT_FALSE(fs::exists(inner));
    EXPECT_FALSE(fs::exists(inner + ".vws"));
  }
  EXPECT_EQ(1, rgy_count(RGY_CLASS_VIEW_OBJECT));
  // tvview says why.
  auto r = tv_testing::run(
      {tv_testing::bin_dir() + "/tvview", "mkview", "-tag", "inner", v.area + "/vobs/inner"});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("A view cannot be created under another view's storage "
                                          "directory or snapshot view storage directory."))
      << r.err;
  EXPECT_FALSE(fs::exists(v.area + "/vobs/inner"));
}

TEST_F(ViewCore, DamagedIdentityNamesTheFile) {
  View v = make("hurt", "hurt_view");
  const std::string ident = v.stg + "/.view";
  // Opened whole first: what the library keeps of it must follow the file.
  view_handle_t* good = nullptr;
  ASSERT_EQ(0, view_get_handle(v.stg.c_str(), 1, &good)) << view_last_error();
  view_free_handle(good);
  std::string bytes;
  {
    std::ifstream in(ident, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  bytes[100] ^= 0x5A;
  fs::remove(ident);
  write_file(ident, bytes);
  view_handle_t* h = nullptr;
  EXPECT_EQ(1001, view_get_handle(v.stg.c_str(), 1, &h));
  EXPECT_EQ(nullptr, h);
  EXPECT_NE(nullptr, strstr(view_last_error(), ".view")) << view_last_error();
  EXPECT_NE(nullptr, strstr(view_last_error(), "checksum")) << view_last_error();
  EXPECT_EQ(1001, view_get_handle_by_tag("hurt_view", 1, &h));
  ws_handle_t* ws = nullptr;
  EXPECT_EQ(1001, ws_get_handle(v.area.c_str(), 0, &ws));
  EXPECT_NE(nullptr, strstr(view_last_error(), ident.c_str())) << view_last_error();
  auto r = tv_testing::run({tv_testing::bin_dir() + "/tvview", "describe", v.area});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find(ident)) << r.err;
}

// A directory named through a link is resolved again once the link leads
// elsewhere: what the library keeps of a resolution follows the link.
// The probe a program asks before loading the view library never says
// "outside" where the library finds a copy area, and says it everywhere
// else the file system lets it look.
TEST_F(ViewCore, ProbeSaysOutsideOnlyWhereTheLibraryFindsNoCopyArea) {
  View v = make("probed", "probed_view");
  fs::create_directories(v.area + "/sub/deeper");
  const std::string out = (dir.path() / "plain").string();
  fs::create_directories(out + "/inner");
  write_file(out + "/file.c", "x");
  fs::create_directory_symlink(v.area + "/sub", out + "/into_area");
  fs::create_directory_symlink(out, v.area + "/sub/to_plain");
  struct Case {
    std::string path;
    bool inside;  // the library finds v's copy area
  } cases[] = {
      {v.area, true},
      {v.area + "/sub/deeper", true},
      {v.area + "/sub/missing.c", true},
      {out + "/into_area/deeper/x.c", true},  // a folder link into the area is followed
      {v.area + "/sub/to_plain/file.c", false},
      {out, false},
      {out + "/file.c", false},
      {out + "/inner/missing.c", false},
      {out + "/into_area", false},  // the leaf link itself lies in plain
      {"/", false},
  };
  char root[1024];
  for (const Case& c : cases) {
    const int st = ws_find_ws_root_external(c.path.c_str(), sizeof root, root);
    EXPECT_EQ(c.inside ? 0 : VIEW_ST_NOT_IN_VIEW, st) << c.path;
    EXPECT_EQ(c.inside, view_probe_may_be_in_copy_area(c.path.c_str())) << c.path;
  }
  // A folder that cannot be resolved is left to the library.
  EXPECT_TRUE(view_probe_may_be_in_copy_area((out + "/gone/deeper/x.c").c_str()));
  // Relative names are taken from the working directory.
  fs::path was = fs::current_path();
  fs::current_path(v.area + "/sub");
  EXPECT_TRUE(view_probe_may_be_in_copy_area("."));
  fs::current_path(out);
  EXPECT_FALSE(view_probe_may_be_in_copy_area("."));
  EXPECT_FALSE(view_probe_may_be_in_copy_area("inner/x"));
  fs::current_path(was);
}

TEST_F(ViewCore, PathsThroughARetargetedLinkFollowIt) {
  View a = make("first", "first_view");
  View b = make("second", "second_view");
  fs::create_directories(a.area + "/sub");
  fs::create_directories(b.area + "/sub");
  const std::string link = (dir.path() / "via").string();
  char root[1024];
  for (const View* v : {&a, &b, &a}) {
    fs::remove(link);
    fs::create_directory_symlink(v->area, link);
    ASSERT_EQ(0, ws_find_ws_root_external((link + "/sub/x.c").c_str(), sizeof root, root))
        << view_last_error();
    EXPECT_EQ(v->area, root);
  }
}

// A parsed directory record.
struct Rec {
  uint64_t cookie;
  uint32_t flags, rule, mtype, ino;
  tbs_oid_t oid, ver;
  std::string name;
  size_t size;
};

std::vector<Rec> parse(const uint8_t* p, size_t n) {
  std::vector<Rec> out;
  size_t off = 0;
  while (off < n) {
    Rec r;
    const uint8_t* q = p + off;
    r.cookie = os_le64(q);
    r.flags = os_le32(q + 8);
    r.rule = os_le32(q + 12);
    memcpy(r.oid.bytes, q + 16, 16);
    r.mtype = os_le32(q + 32);
    memcpy(r.ver.bytes, q + 36, 16);
    r.ino = os_le32(q + 52);
    size_t len = os_le16(q + 56);
    r.name.assign(reinterpret_cast<const char*>(q + 58), len);
    EXPECT_EQ(0, q[58 + len]) << r.name;
    r.size = (len + 62) & ~size_t(3);
    out.push_back(r);
    off += r.size;
  }
  EXPECT_EQ(off, n);
  return out;
}

// Every entry of folder path in view tag, read in one call; *eof as it says.
std::vector<Rec> list_whole(const char* tag, const std::string& path, int* eof) {
  view_handle_t* h = nullptr;
  EXPECT_EQ(0, view_get_handle_by_tag(tag, 1, &h));
  view_fhandle_t fh;
  EXPECT_EQ(0, view_get_fhandle(path.c_str(), 1, &fh));
  std::vector<uint8_t> buf(16000);
  uint64_t next = 0;
  size_t n = 0;
  EXPECT_EQ(
      0, view_readdir_ext(h, &fh, 0, "", VIEW_READDIR_ALL, buf.size(), &next, &n, eof, buf.data()));
  view_free_handle(h);
  return parse(buf.data(), n);
}

// Names that agree in their first eight bytes, end inside them, or hold
// bytes past 0x7F come in byte order, loaded and private ones merged.
TEST_F(ViewCore, ReaddirOrdersNamesByEveryByte) {
  View v = make("order", "order_view");
  fs::create_directories(v.area + "/vobs");
  const std::vector<std::string> disk = {
      "b",       "ab",       "a",     "abcdefgh", "abcdefghi",    "abcdefgha",
      "abcdefg", "\xc3\xa9", "z\xff", "Z",        "abcdefgh\x80", "abcdefgi"};
  for (const auto& n : disk) write_file(v.area + "/vobs/" + n, "x\n");
  const std::vector<std::string> loaded = {"abcdefgg", "ab0", "abcdefgha"};
  std::vector<view::LoadEntry> state{entry("vobs", 2, 0x01)};
  for (size_t i = 0; i < loaded.size(); i++)
    state.push_back(entry("vobs/" + loaded[i], 1, static_cast<uint8_t>(0x10 + 2 * i)));
  loads(v, state);
  std::vector<std::string> want = disk;
  want.insert(want.end(), {"abcdefgg", "ab0"});
  std::sort(want.begin(), want.end());

  int eof = 0;
  std::vector<std::string> got;
  for (const auto& r : list_whole("order_view", v.area + "/vobs", &eof)) got.push_back(r.name);
  EXPECT_EQ(want, got);
}

TEST_F(ViewCore, ReaddirMergesLoadedAndPrivateNames) {
  View v = make("list", "list_view");
  fs::create_directories(v.area + "/vobs/sub");
  write_file(v.area + "/vobs/a.c", "loaded\n");
  write_file(v.area + "/vobs/private.txt", "mine\n");
  auto a = entry("vobs/a.c", 1, 0x10, 2);
  a.flags = 1;
  loads(v, {entry("vobs", 2, 0x01), a, entry("vobs/sub", 2, 0x20, 1),
            entry("vobs/gone.c", 1, 0x30, 3), entry("vobs/sub/deeper.c", 1, 0x40)});

  view_handle_t* h = nullptr;
  ASSERT_EQ(0, view_get_handle_by_tag("list_view", 1, &h));
  view_fhandle_t fh;
  ASSERT_EQ(0, view_get_fhandle((v.area + "/vobs").c_str(), 1, &fh));
  std::vector<uint8_t> buf(16000);
  uint64_t next = 0;
  size_t n = 0;
  int eof = 0;
  ASSERT_EQ(0, view_readdir_ext(h, &fh, 0, "", VIEW_READDIR_ALL, buf.size(), &next, &n, &eof,
                                buf.data()));
  EXPECT_EQ(1, eof);
  auto recs = parse(buf.data(), n);
  ASSERT_EQ(4u, recs.size());
  struct stat sb;
  ASSERT_EQ(0, lstat((v.area + "/vobs/a.c").c_str(), &sb));
  // Names in byte order; loaded ones carry their element, version and rule.
  EXPECT_EQ("a.c", recs[0].name);
  EXPECT_EQ(uint32_t(VIEW_LF_LOADED | VIEW_LF_CHECKED_OUT | VIEW_LF_HIJACKED), recs[0].flags);
  EXPECT_EQ(2u, recs[0].rule);
  EXPECT_EQ(5u, recs[0].mtype);
  EXPECT_TRUE(tbs_oid_eq(&recs[0].oid, &a.elem));
  EXPECT_TRUE(tbs_oid_eq(&recs[0].ver, &a.ver));
  EXPECT_EQ(static_cast<uint32_t>(sb.st_ino), recs[0].ino);
  EXPECT_EQ(64u, recs[0].size);  // 3 + 62 rounded down to 4
  EXPECT_EQ("gone.c", recs[1].name);
  EXPECT_EQ(uint32_t(VIEW_LF_LOADED), recs[1].flags);
  EXPECT_EQ(0u, recs[1].ino);
  EXPECT_EQ("private.txt", recs[2].name);
  EXPECT_EQ(uint32_t(VIEW_LF_PRIVATE), recs[2].flags);
  EXPECT_EQ(19u, recs[2].mtype);
  EXPECT_EQ(0xFFFFFFFFu, recs[2].rule);
  EXPECT_TRUE(tbs_oid_eq(&recs[2].oid, &tbs_oid_null));
  EXPECT_EQ("sub", recs[3].name);
  EXPECT_EQ(2u, recs[3].mtype);
  // One name alone.
  ASSERT_EQ(0, view_readdir_ext(h, &fh, 0, "sub", VIEW_READDIR_ONE, buf.size(), &next, &n, &eof,
                                buf.data()));
  recs = parse(buf.data(), n);
  ASSERT_EQ(1u, recs.size());
  EXPECT_EQ("sub", recs[0].name);
  // The copy area's root hides its marker.
  view_fhandle_t root;
  ASSERT_EQ(0, view_get_fhandle(v.area.c_str(), 1, &root));
  ASSERT_EQ(0, view_readdir_ext(h, &root, 0, "", VIEW_READDIR_ALL, buf.size(), &next, &n, &eof,
                                buf.data()));
  std::set<std::string> top;
  for (const auto& r : parse(buf.data(), n)) top.insert(r.name);
  EXPECT_EQ((std::set<std::string>{"view.stg", "vobs"}), top);
  // A leaf looked up: the hijack flag is bit 18.
  uint32_t attrs = 0, rule = 0;
  view_vstat_t vs;
  ASSERT_EQ(0, view_lookup_ext(h, &fh, "a.c", nullptr, &vs, &attrs, &rule));
  EXPECT_TRUE(attrs & (1u << 18));
  EXPECT_EQ(2u, rule);
  EXPECT_EQ(VIEW_ST_BAD_ARG, view_lookup_ext(h, &fh, "../x", nullptr, nullptr, &attrs, &rule));
  EXPECT_EQ(1052, view_lookup_ext(h, &fh, "nothing", nullptr, nullptr, &attrs, &rule));
  // A later read sees the load state as it is now: a name loaded and one
  // unloaded since the last read, a change to a kept one, and a journal
  // record appended without replacing the state.
  auto b = entry("vobs/b.c", 1, 0x50, 4);
  a.rule = 7;
  loads(v, {entry("vobs", 2, 0x01), a, b, entry("vobs/sub", 2, 0x20, 1)});
  auto names_rules = [&] {
    EXPECT_EQ(0, view_readdir_ext(h, &fh, 0, "", VIEW_READDIR_ALL, buf.size(), &next, &n, &eof,
                                  buf.data()));
    std::map<std::string, uint32_t> got;
    for (const auto& r : parse(buf.data(), n)) got[r.name] = r.rule;
    return got;
  };
  EXPECT_EQ((std::map<std::string, uint32_t>{
                {"a.c", 7}, {"b.c", 4}, {"private.txt", 0xFFFFFFFFu}, {"sub", 1}}),
            names_rules());
  auto c = entry("vobs/c.c", 1, 0x60, 5);
  std::string err;
  view::LoadState now;
  view::LoadStateFiles files;
  ASSERT_EQ(0, view::load_state_read(v.stg, &now, &err, &files)) << err;
  ASSERT_EQ(0, view::load_change_append(v.stg, now.generation, view::kChangeSet, c, &files, &err))
      << err;
  EXPECT_EQ(5u, names_rules()["c.c"]);
  view_free_handle(h);
}

// A name's entry is found alike by the first lookup's scan of the names,
// while lookups scan its directory and once they go through the index by
// name (a name's last entry answers), and after records appended to
// load_changes.
TEST_F(ViewCore, NameLookupsAnswerAlikeBeforeAndAfterTheNameIndex) {
  View v = make("names", "names_view");
  std::vector<view::LoadEntry> es = {entry("vobs", 2, 0x01)};
  for (uint8_t i = 0; i < 8; i++) es.push_back(entry("vobs/f" + std::to_string(i), 1, 0x10 + i));
  es.push_back(entry("vobs/dup", 1, 0x30));
  es.push_back(entry("vobs/dup", 1, 0x32));
  loads(v, es);
  view_fhandle_t fh;
  auto is = [&](const std::string& rel, const view::LoadEntry& want) {
    return view_get_fhandle((v.area + "/" + rel).c_str(), 1, &fh) == 0 &&
           tbs_oid_eq(&fh.elem, &want.elem);
  };
  // The first lookup scans the names, the next ones "vobs"; a few more and
  // the index by name serves.
  for (int round = 0; round < 3; round++) {
    EXPECT_TRUE(is("vobs/dup", es[10])) << round;
    for (size_t i = 0; i < 8; i++) EXPECT_TRUE(is("vobs/f" + std::to_string(i), es[i + 1])) << i;
  }
  EXPECT_EQ(VIEW_ST_NO_FILE, view_get_fhandle((v.area + "/vobs/none").c_str(), 1, &fh));
  view::LoadState now;
  view::LoadStateFiles files;
  std::string err;
  ASSERT_EQ(0, view::load_state_read(v.stg, &now, &err, &files)) << err;
  auto added = entry("vobs/added", 1, 0x40);
  auto moved = entry("vobs/f3", 1, 0x42);
  for (const auto& e : {added, moved})
    ASSERT_EQ(0, view::load_change_append(v.stg, now.generation, view::kChangeSet, e, &files, &err))
        << err;
  EXPECT_TRUE(is("vobs/added", added));
  EXPECT_TRUE(is("vobs/f3", moved));
  // A new state read whole: scanned again, the dropped name gone.
  es.pop_back();
  es.pop_back();
  loads(v, es);
  EXPECT_EQ(VIEW_ST_NO_FILE, view_get_fhandle((v.area + "/vobs/dup").c_str(), 1, &fh));
  EXPECT_TRUE(is("vobs/f3", es[4]));
}

TEST_F(ViewCore, ReaddirBatchesResumeFromTheCookie) {
  View v = make("many", "many_view");
  fs::create_directories(v.area + "/big");
  std::set<std::string> want;
  for (int i = 0; i < 400; i++) {
    std::string name = "file_" + std::to_string(i) + std::string(static_cast<size_t>(i % 97), 'x');
    write_file(v.area + "/big/" + name, "");
    want.insert(name);
  }
  view_handle_t* h = nullptr;
  ASSERT_EQ(0, view_get_handle_by_tag("many_view", 1, &h));
  view_fhandle_t fh;
  ASSERT_EQ(0, view_get_fhandle((v.area + "/big").c_str(), 1, &fh));
  std::vector<uint8_t> buf(16000);
  std::vector<std::string> got;
  uint64_t cookie = 0;
  int eof = 0, batches = 0;
  while (!eof) {
    size_t n = 0;
    uint64_t next = 0;
    ASSERT_EQ(0, view_readdir_ext(h, &fh, cookie, nullptr, VIEW_READDIR_ALL, buf.size(), &next, &n,
                                  &eof, buf.data()));
    ASSERT_LE(n, buf.size());
    ASSERT_TRUE(n > 0 || eof);
    for (const auto& r : parse(buf.data(), n)) got.push_back(r.name);
    cookie = next;
    ASSERT_LT(++batches, 100);
  }
  EXPECT_GT(batches, 2);
  EXPECT_EQ(want.size(), got.size());
  EXPECT_EQ(want, std::set<std::string>(got.begin(), got.end()));
  // A buffer too small for one record says so rather than looping.
  size_t n = 0;
  uint64_t next = 0;
  EXPECT_EQ(VIEW_ST_TOO_SMALL, view_readdir_ext(h, &fh, 0, nullptr, VIEW_READDIR_ALL, 40, &next, &n,
                                                &eof, buf.data()));
  view_free_handle(h);
}

// A directory read keeps the status it took of each entry for its caller;
// a read of another directory, or an entry it did not return, gives none.
TEST_F(ViewCore, ReaddirKeepsTheStatusOfEachEntry) {
  View v = make("stats", "stats_view");
  fs::create_directories(v.area + "/vobs/sub");
  write_file(v.area + "/vobs/a.c", "loaded\n");
  write_file(v.area + "/vobs/mine.txt", "private, longer\n");
  // A link's own status, not its target's.
  fs::create_symlink("a.c", v.area + "/vobs/ln");
  loads(v, {entry("vobs", 2, 0x01), entry("vobs/a.c", 1, 0x10), entry("vobs/gone.c", 1, 0x30)});
  view_handle_t* h = nullptr;
  ASSERT_EQ(0, view_get_handle_by_tag("stats_view", 1, &h));
  view_fhandle_t fh, sub;
  ASSERT_EQ(0, view_get_fhandle((v.area + "/vobs").c_str(), 1, &fh));
  ASSERT_EQ(0, view_get_fhandle((v.area + "/vobs/sub").c_str(), 1, &sub));
  std::vector<uint8_t> buf(16000);
  uint64_t next = 0;
  size_t n = 0;
  int eof = 0;
  ASSERT_EQ(0, view_readdir_ext(h, &fh, 0, "", VIEW_READDIR_ALL, buf.size(), &next, &n, &eof,
                                buf.data()));
  auto recs = parse(buf.data(), n);
  ASSERT_EQ(5u, recs.size());
  uint64_t last = 0;
  for (const auto& r : recs) {
    last = std::max(last, r.cookie);
    struct stat want, got;
    bool on_disk = lstat((v.area + "/vobs/" + r.name).c_str(), &want) == 0;
    ASSERT_EQ(on_disk ? 0 : 1, view_readdir_entry_stat(&fh, r.cookie, &got)) << r.name;
    if (on_disk) {
      EXPECT_EQ(want.st_ino, got.st_ino) << r.name;
      EXPECT_EQ(want.st_size, got.st_size) << r.name;
      EXPECT_EQ(want.st_mode, got.st_mode) << r.name;
    }
  }
  struct stat sb;
  EXPECT_EQ(-1, view_readdir_entry_stat(&fh, last + 1, &sb));
  EXPECT_EQ(-1, view_readdir_entry_stat(&sub, recs[0].cookie, &sb));
  // A name the read's directory only starts, and one that never ends.
  view_fhandle_t longer = fh, unended = fh;
  strcat(longer.pname, "x");
  memset(unended.pname, 'x', sizeof unended.pname);
  EXPECT_EQ(-1, view_readdir_entry_stat(&longer, recs[0].cookie, &sb));
  EXPECT_EQ(-1, view_readdir_entry_stat(&unended, recs[0].cookie, &sb));
  EXPECT_EQ(0, view_readdir_entry_stat(&fh, recs[0].cookie, &sb));
  // Another directory's read replaces them.
  ASSERT_EQ(0, view_readdir_ext(h, &sub, 0, "", VIEW_READDIR_ALL, buf.size(), &next, &n, &eof,
                                buf.data()));
  EXPECT_EQ(-1, view_readdir_entry_stat(&fh, recs[0].cookie, &sb));
  view_free_handle(h);
}

// A folder's resolved name is taken from its parent's only while that
// parent still leads where it did and the folder is no link: links at any
// depth, and a folder swapped for a link after it was resolved, give the
// real place.
TEST_F(ViewCore, FolderNamesResolveThroughLinksAtEveryDepth) {
  View v = make("links", "links_view");
  fs::create_directories(v.area + "/x/y/z/w");
  fs::create_directories(v.area + "/x/q/z/w");
  fs::create_directories(v.area + "/q/z/w");
  fs::create_symlink("../q", v.area + "/x/y/l");
  const std::string real = fs::canonical(v.area).string();
  view_fhandle_t fh;
  auto resolved = [&](const std::string& rel) {
    EXPECT_EQ(0, view_get_fhandle((v.area + rel).c_str(), 0, &fh)) << rel;
    return std::string(fh.pname);
  };
  // Each level after its parent, then a link below a resolved folder.
  EXPECT_EQ(real + "/x/y/z", resolved("/x/y/z"));
  EXPECT_EQ(real + "/x/y/z/w", resolved("/x/y/z/w"));
  EXPECT_EQ(real + "/x/q/z", resolved("/x/y/l/z"));
  EXPECT_EQ(real + "/x/q/z/w", resolved("/x/y/l/z/w"));
  // y replaced by a link to q: what was y/z now lies in q.
  fs::rename(v.area + "/x/y", v.area + "/x/old");
  fs::create_symlink("../q", v.area + "/x/y");
  EXPECT_EQ(real + "/q/z/w", resolved("/x/y/z/w"));
}

// A followed lookup gives what a link leads to and an unfollowed one the
// link itself, in a hold as outside one; a folder looked up in a hold
// resolves its entries' names from it, but a link to a folder does not
// stand for the folder it leads to.
TEST_F(ViewCore, LookupsInAHoldTellLinksFromTheFoldersTheyLeadTo) {
  View v = make("follow", "follow_view");
  fs::create_directories(v.area + "/x/y/z");
  fs::create_directories(v.area + "/q/z");
  write_file(v.area + "/x/f", "x");
  fs::create_symlink("../q", v.area + "/x/l");
  fs::create_symlink("nowhere", v.area + "/x/gone");
  fs::create_symlink("loop", v.area + "/x/loop");
  const std::string real = fs::canonical(v.area).string();
  auto ino = [](const std::string& p, bool follow) {
    struct stat sb {};
    EXPECT_EQ(0, follow ? stat(p.c_str(), &sb) : lstat(p.c_str(), &sb)) << p;
    return static_cast<uint64_t>(sb.st_ino);
  };
  struct Case {
    const char* rel;
    int follow;
    int status;
    const char* pname;  // below the real root, when found
    uint32_t ftype;
  };
  // In order: each link is looked up before a name below it.
  const Case cases[] = {
      {"/x", 1, 0, "/x", VIEW_FTYPE_DIR},           {"/x/y/z", 1, 0, "/x/y/z", VIEW_FTYPE_DIR},
      {"/x/f", 1, 0, "/x/f", VIEW_FTYPE_REG},       {"/x/l", 1, 0, "/x/l", VIEW_FTYPE_DIR},
      {"/x/l", 0, 0, "/x/l", VIEW_FTYPE_LNK},       {"/x/l/z", 1, 0, "/q/z", VIEW_FTYPE_DIR},
      {"/x/l/z", 0, 0, "/q/z", VIEW_FTYPE_DIR},     {"/x/gone", 1, VIEW_ST_NO_FILE, nullptr, 0},
      {"/x/gone", 0, 0, "/x/gone", VIEW_FTYPE_LNK}, {"/x/loop", 1, VIEW_ST_LOOP, nullptr, 0},
      {"/x/loop", 0, 0, "/x/loop", VIEW_FTYPE_LNK}, {"/x/none", 1, VIEW_ST_NO_FILE, nullptr, 0},
  };
  for (bool hold : {true, false}) {
    if (hold) os_watch_hold();
    for (const Case& c : cases) {
      const std::string name = v.area + c.rel;
      const std::string at =
          std::string(c.rel) + (c.follow ? " followed" : "") + (hold ? " in a hold" : "");
      view_fhandle_t fh;
      ASSERT_EQ(c.status, view_get_fhandle(name.c_str(), c.follow, &fh)) << at;
      if (c.status != 0) continue;
      EXPECT_EQ(real + c.pname, fh.pname) << at;
      EXPECT_EQ(c.ftype, fh.ftype) << at;
      EXPECT_EQ(ino(name, c.follow), fh.ino) << at;
      EXPECT_TRUE(tbs_uuid_eq(&fh.view, &v.uuid)) << at;
    }
    if (hold) os_watch_release();
  }
}

// A folder's handle made from its directory's read is the one its lookup
// gives: a folder of the view, a link followed, a folder below a link-named
// one, a folder that roots a copy area of its own, a marker of no view.
TEST_F(ViewCore, FolderHandlesFromTheirDirectorysReadAreTheLookupsOwn) {
  // The inner area first, moved into the outer's folder and bound there
  // before the outer is bound around it.
  View in = make("in", "nested_in_view", (dir.path() / "in.vws").string());
  view_handle_t* inner = nullptr;
  ASSERT_EQ(0, ws_get_view_ext(in.area.c_str(), 0, nullptr, &inner)) << view_last_error();
  const std::string outer = (dir.path() / "out").string();
  fs::create_directories(outer);
  fs::rename(in.area, outer + "/in");
  ASSERT_EQ(0, ws_create((outer + "/in").c_str(), inner, 0, nullptr)) << view_last_error();
  view_free_handle(inner);
  View o;
  o.area = outer;
  o.stg = (dir.path() / "out.vws").string();
  view_handle_t* h = nullptr;
  ASSERT_EQ(0, view_create_from_hostpaths(o.stg.c_str(), nullptr, nullptr, nullptr, 0, 0, 0,
                                          VIEW_CREATE_SNAPSHOT, 0, &o.uuid, &h))
      << view_last_error();
  ASSERT_EQ(0, ws_create(outer.c_str(), h, 0, nullptr)) << view_last_error();
  view_free_handle(h);
  fs::create_directories(outer + "/x/y");
  fs::create_directories(outer + "/q/z");
  fs::create_directories(outer + "/m");
  fs::create_directory_symlink("../q", outer + "/x/l");
  write_file(outer + "/x/f", "f");
  fs::copy_file(outer + "/" + view::kRootMarker, outer + "/m/" + view::kRootMarker);
  loads(o, {entry("x", 2, 5), entry("x/y", 2, 7)});
  const std::string real = fs::canonical(outer).string();
  struct Case {
    const char* dir;  // below the area, looked up followed
    const char* leaf;
    const tbs_uuid_t* view;
  };
  const Case cases[] = {{"", "x", &o.uuid},     {"/x", "y", &o.uuid}, {"/x", "l", &o.uuid},
                        {"/x/l", "z", &o.uuid}, {"/x", "f", &o.uuid}, {"", "m", &o.uuid},
                        {"", "in", &in.uuid}};
  for (bool hold : {true, false}) {
    if (hold) os_watch_hold();
    for (const Case& c : cases) {
      const std::string parent = outer + c.dir, path = parent + "/" + c.leaf;
      const std::string at = path + (hold ? " in a hold" : "");
      view_fhandle_t d, want, got;
      ASSERT_EQ(0, view_get_fhandle(parent.c_str(), 1, &d)) << at;
      ASSERT_EQ(0, view_get_fhandle(path.c_str(), 1, &want)) << at;
      struct stat sb {};
      ASSERT_EQ(0, lstat(path.c_str(), &sb)) << at;
      ASSERT_EQ(0, view_get_fhandle_below(&d, c.leaf, sb.st_mode, sb.st_ino,
                                          tbs_oid_is_null(&want.elem) ? nullptr : &want.elem, &got))
          << at << ": " << view_last_error();
      EXPECT_STREQ(want.pname, got.pname) << at;
      EXPECT_EQ(0, strncmp(real.c_str(), got.pname, real.size())) << at;
      EXPECT_TRUE(tbs_uuid_eq(c.view, &got.view)) << at;
      EXPECT_TRUE(tbs_uuid_eq(&want.view, &got.view)) << at;
      EXPECT_EQ(0, memcmp(&want.elem, &got.elem, sizeof got.elem)) << at;
      EXPECT_EQ(want.ino, got.ino) << at;
      EXPECT_EQ(want.ftype, got.ftype) << at;
    }
    if (hold) os_watch_release();
  }
  view_fhandle_t root, fh;
  ASSERT_EQ(0, view_get_fhandle(outer.c_str(), 1, &root));
  EXPECT_EQ(VIEW_ST_BAD_ARG, view_get_fhandle_below(&root, "..", S_IFDIR, 1, nullptr, &fh));
  EXPECT_EQ(VIEW_ST_BAD_ARG, view_get_fhandle_below(&root, "x/y", S_IFDIR, 1, nullptr, &fh));
  EXPECT_EQ(VIEW_ST_NO_FILE, view_get_fhandle_below(&root, "none", S_IFREG, 1, nullptr, &fh));
}

// Inside a watch hold the copy area of each directory is remembered: names
// of two views and a deep folder searched after its parent still answer
// their own view and place; after the hold a removed area is seen gone.
TEST_F(ViewCore, CopyAreasRememberedForAHoldOnly) {
  View a = make("area_a", "area_a_view");
  View b = make("area_b", "area_b_view");
  fs::create_directories(a.area + "/x/y/z");
  fs::create_directories(b.area + "/x/y/z");
  char root[1024];
  view_fhandle_t fh;
  os_watch_hold();
  for (const char* leaf : {"/x", "/x/y/z", "/x/y", ""}) {
    ASSERT_EQ(0, view_get_fhandle((a.area + leaf).c_str(), 1, &fh)) << leaf;
    EXPECT_TRUE(tbs_uuid_eq(&fh.view, &a.uuid)) << leaf;
    ASSERT_EQ(0, ws_find_ws_root_external((a.area + leaf).c_str(), sizeof root, root));
    EXPECT_EQ(a.area, root);
    ASSERT_EQ(0, view_get_fhandle((b.area + leaf).c_str(), 1, &fh)) << leaf;
    EXPECT_TRUE(tbs_uuid_eq(&fh.view, &b.uuid)) << leaf;
  }
  EXPECT_EQ(VIEW_ST_NOT_IN_VIEW, view_get_fhandle(dir.path().c_str(), 1, &fh));
  os_watch_release();
  ASSERT_EQ(0, unlink((b.area + "/" + view::kRootMarker).c_str()));
  EXPECT_EQ(VIEW_ST_NOT_IN_VIEW, view_get_fhandle((b.area + "/x/y").c_str(), 1, &fh));
  ASSERT_EQ(0, view_get_fhandle((a.area + "/x/y").c_str(), 1, &fh));
  EXPECT_TRUE(tbs_uuid_eq(&fh.view, &a.uuid));
}

// Each lookup answers with its own name's copy area, names of two views
// taken in turn, in a hold and out of one: the view's identity, and a
// workspace's refusal of a name in another area.
TEST_F(ViewCore, LookupsNameTheViewOfTheirOwnCopyArea) {
  View a = make("own_a", "own_a_view");
  View b = make("own_b", "own_b_view");
  write_file(a.area + "/f", "a");
  write_file(b.area + "/f", "b");
  ws_handle_t* ws = nullptr;
  ASSERT_EQ(0, ws_get_handle(a.area.c_str(), 0, &ws)) << view_last_error();
  tbs_uuid_t vuuid{};
  tbs_oid_t obj{}, elem{};
  uint32_t mtype = 0, ftype = 0, flags = 0, rule = 0;
  char rel[256];
  for (bool held : {true, false}) {
    if (held) os_watch_hold();
    for (const View* v : {&a, &b, &b, &a}) {
      const std::string f = v->area + "/f";
      ASSERT_EQ(0, view_ws_lookup_pn(f.c_str(), 0, 1, 0, nullptr, &obj, &elem, &mtype, &ftype,
                                     &flags, nullptr, &rule, &vuuid, sizeof rel, rel))
          << f;
      EXPECT_TRUE(tbs_uuid_eq(&vuuid, &v->uuid)) << f;
      EXPECT_EQ(v == &a ? 0 : VIEW_ST_NOT_IN_VIEW,
                ws_lookup_pn(ws, f.c_str(), 0, 1, nullptr, &ftype, &obj, &flags, &mtype, &elem,
                             nullptr, &rule, sizeof rel, rel))
          << f;
    }
    if (held) os_watch_release();
  }
  ws_free_handle(ws);
}

// A copy area found in one hold is kept for the next while no folder its
// search read changed: the marker taken away between two holds is seen
// gone at the next, and seen again once it is back.
TEST_F(ViewCore, CopyAreasKeptAcrossHoldsSeeTheirMarkerGoAndComeBack) {
  View a = make("across_a", "across_a_view");
  fs::create_directories(a.area + "/x/y");
  write_file(a.area + "/x/y/f", "x");
  const std::string marker = a.area + "/" + view::kRootMarker;
  view_fhandle_t fh;
  auto in_hold = [&] {
    os_watch_hold();
    int st = view_get_fhandle((a.area + "/x/y/f").c_str(), 1, &fh);
    os_watch_release();
    return st;
  };
  for (int round = 0; round < 3; round++) {
    ASSERT_EQ(0, in_hold()) << round;
    EXPECT_TRUE(tbs_uuid_eq(&fh.view, &a.uuid)) << round;
  }
  ASSERT_EQ(0, rename(marker.c_str(), (marker + ".away").c_str()));
  EXPECT_EQ(VIEW_ST_NOT_IN_VIEW, in_hold());
  ASSERT_EQ(0, rename((marker + ".away").c_str(), marker.c_str()));
  ASSERT_EQ(0, in_hold());
  EXPECT_TRUE(tbs_uuid_eq(&fh.view, &a.uuid));
  ASSERT_EQ(0, in_hold());
  ASSERT_EQ(0, unlink(marker.c_str()));
  EXPECT_EQ(VIEW_ST_NOT_IN_VIEW, in_hold());
}

// A hold that walks more folders of a view than a process can watch still
// answers each one's view, and leaves the watches to the files that need
// them: a folder outside the view is stamped after the walk.
TEST_F(ViewCore, AWalkOfManyFoldersInAHoldTakesNoWatchOfThem) {
  View a = make("walk", "walk_view");
  const std::string later = dir.path() / "later";
  fs::create_directories(later);
  uint64_t stamp = 0;
  os_watch_start();
  if (os_watch_stamp(dir.path().c_str(), &stamp) != 0) GTEST_SKIP() << "no change stamps here";
  constexpr int kFolders = 300;  // past what one process watches
  for (int i = 0; i < kFolders; i++) fs::create_directories(a.area + "/d" + std::to_string(i));
  view_fhandle_t fh;
  os_watch_hold();
  for (int i = 0; i < kFolders; i++) {
    ASSERT_EQ(0, view_get_fhandle((a.area + "/d" + std::to_string(i)).c_str(), 1, &fh)) << i;
    ASSERT_TRUE(tbs_uuid_eq(&fh.view, &a.uuid)) << i;
  }
  os_watch_release();
  EXPECT_EQ(0, os_watch_stamp(later.c_str(), &stamp));
}

// In one hold, a name below a link in a folder just named still leads where
// the link does: what a hold keeps of a folder is for its own entries.
TEST_F(ViewCore, ANameBelowAFolderLinkInAHoldFollowsIt) {
  View a = make("link_a", "link_a_view");
  View b = make("link_b", "link_b_view");
  write_file(a.area + "/f", "x");
  write_file(b.area + "/g", "x");
  ASSERT_EQ(0, symlink(b.area.c_str(), (a.area + "/to_b").c_str()));
  char root[1024];
  os_watch_hold();
  ASSERT_EQ(0, ws_find_ws_root_external((a.area + "/f").c_str(), sizeof root, root));
  EXPECT_EQ(a.area, root);
  ASSERT_EQ(0, ws_find_ws_root_external((a.area + "/to_b/g").c_str(), sizeof root, root));
  EXPECT_EQ(b.area, root);
  os_watch_release();
}

// What a copy area's lookup keeps of the view's identity stands only while
// the identity's file does: one rewritten in place between two holds (its
// inode kept) is read again at the next.
TEST_F(ViewCore, AnIdentityRewrittenBetweenHoldsIsReadAgain) {
  View v = make("ident", "ident_view");
  char tag[256];
  int is_ws = 0;
  for (int round = 0; round < 2; round++) {
    os_watch_hold();
    ASSERT_EQ(0, view_get_view_info_ws(v.area.c_str(), 0, tag, sizeof tag, &is_ws))
        << view_last_error();
    os_watch_release();
    EXPECT_EQ(v.tag, tag);
  }
  const std::string ident = v.stg + "/.view";
  std::fstream f(ident, std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(100);
  const char was = static_cast<char>(f.get());
  f.seekp(100);
  f.put(static_cast<char>(was ^ 0x5A));
  f.close();
  os_watch_hold();
  EXPECT_EQ(1001, view_get_view_info_ws(v.area.c_str(), 0, tag, sizeof tag, &is_ws));
  os_watch_release();
}

// A repository's root in the view is where the view loads it, found by
// its replica; the names below it are looked up from there.
TEST_F(ViewCore, ReplicaRootAndLookupBelowIt) {
  View v = make("roots", "roots_view");
  fs::create_directories(v.area + "/cvob/d1");
  auto d1 = entry("cvob/d1", 2, 0x21);
  auto other = entry("elsewhere/x", 1, 0x31);
  memset(other.replica.bytes, 0xCD, 16);
  loads(v, {other, entry("cvob", 2, 0x11), d1});
  view_handle_t* h = nullptr;
  ASSERT_EQ(0, view_get_handle_by_tag("roots_view", 1, &h));
  tbs_uuid_t replica;
  memset(replica.bytes, 0xAB, 16);
  view_fhandle_t root, dir;
  ASSERT_EQ(0, view_replica_root(h, nullptr, &replica, "host", "/stg", "", &root))
      << view_last_error();
  EXPECT_EQ(v.area + "/cvob", std::string(root.pname));
  ASSERT_EQ(0, view_lookup(h, &root, "d1", &dir)) << view_last_error();
  EXPECT_TRUE(tbs_oid_eq(&dir.elem, &d1.elem));
  EXPECT_EQ(v.area + "/cvob/d1", std::string(dir.pname));
  EXPECT_EQ(VIEW_ST_NO_FILE, view_lookup(h, &root, "nothing", &dir));
  EXPECT_EQ(VIEW_ST_BAD_ARG, view_lookup(h, &root, "../cvob", &dir));
  // A repository the view loads nothing of, and no replica at all.
  memset(replica.bytes, 0xEF, 16);
  EXPECT_EQ(VIEW_ST_NO_ENTRY, view_replica_root(h, nullptr, &replica, "", "", "", &root));
  EXPECT_EQ(VIEW_ST_BAD_ARG, view_replica_root(h, nullptr, nullptr, "", "", "", &root));
  view_free_handle(h);
}

TEST_F(ViewCore, ExtendedStatusOfCopyAreaNames) {
  View v = make("stat", "stat_view");
  fs::create_directories(v.area + "/vobs");
  write_file(v.area + "/vobs/mine.txt", "private\n");
  write_file(v.area + "/vobs/got.c", "loaded\n");
  fs::create_symlink("loop_b", v.area + "/vobs/loop_a");
  fs::create_symlink("loop_a", v.area + "/vobs/loop_b");
  auto got = entry("vobs/got.c", 1, 0x50, 4);
  loads(v, {entry("vobs", 2, 0x01), got});

  view_vstat_t vs;
  view_oid_t vob{}, vu{}, rep{};
  uint32_t further = 7;
  ASSERT_EQ(0,
            view_get_xstat((v.area + "/vobs/mine.txt").c_str(), 1, &vs, &vob, &vu, &further, &rep));
  EXPECT_EQ(19u, vs.mtype);
  EXPECT_EQ(0, memcmp(vu.bytes, v.uuid.bytes, 16));
  EXPECT_EQ(8u, vs.fstat.size);
  ASSERT_EQ(0, view_lget_xstat_credmap((v.area + "/vobs/got.c").c_str(), 1, &vs, &vob, &vu,
                                       &further, &rep));
  EXPECT_EQ(8u, vs.mtype);
  EXPECT_EQ(0, memcmp(vs.obj_oid, got.ver.bytes, 16));
  EXPECT_EQ(0, memcmp(vs.elem_oid, got.elem.bytes, 16));
  EXPECT_EQ(0, memcmp(rep.bytes, got.replica.bytes, 16));
  EXPECT_EQ(1052, view_get_xstat((v.area + "/vobs/none").c_str(), 1, &vs, nullptr, nullptr, nullptr,
                                 nullptr));
  EXPECT_EQ(1083, view_get_xstat((v.area + "/vobs/loop_a").c_str(), 1, &vs, nullptr, nullptr,
                                 nullptr, nullptr));
  ASSERT_EQ(0, view_lget_xstat((v.area + "/vobs/loop_a").c_str(), 1, &vs, nullptr, nullptr, nullptr,
                               nullptr));
  EXPECT_EQ(uint32_t(VIEW_FTYPE_LNK), vs.fstat.type);
  // Outside every copy area the status is the file system's.
  ASSERT_EQ(0, view_get_xstat(dir.str().c_str(), 1, &vs, nullptr, &vu, nullptr, nullptr));
  EXPECT_EQ(0u, vs.mtype);

  // The same names through the lookups.
  tbs_uuid_t replica{}, vuuid{};
  tbs_oid_t obj{}, elem{}, ver{};
  uint32_t mtype = 0, ftype = 0, flags = 0, rule = 0;
  char rel[256];
  ASSERT_EQ(0, view_ws_lookup_pn((v.area + "/vobs/got.c").c_str(), 0, 0, 0, &replica, &obj, &elem,
                                 &mtype, &ftype, &flags, &ver, &rule, &vuuid, sizeof rel, rel));
  EXPECT_STREQ("vobs/got.c", rel);
  EXPECT_EQ(8u, mtype);
  EXPECT_EQ(4u, rule);
  EXPECT_TRUE(tbs_oid_eq(&elem, &got.elem));
  EXPECT_TRUE(tbs_uuid_eq(&vuuid, &v.uuid));
  EXPECT_EQ(1052,
            view_ws_lookup_pn((v.area + "/vobs/mine.txt").c_str(), 0, 0, 0, &replica, &obj, &elem,
                              &mtype, &ftype, &flags, &ver, &rule, &vuuid, sizeof rel, rel));
  ASSERT_EQ(0,
            view_ws_lookup_pn((v.area + "/vobs/mine.txt").c_str(), 0, 1, 0, &replica, &obj, &elem,
                              &mtype, &ftype, &flags, &ver, &rule, &vuuid, sizeof rel, rel));
  EXPECT_EQ(19u, mtype);
  EXPECT_EQ(uint32_t(VIEW_LF_PRIVATE), flags);
  // Cleartext: a private name has none, a directory is refused.
  view_cltxt_t* c = nullptr;
  EXPECT_EQ(1052, view_cltxt_get_handle((v.area + "/vobs/mine.txt").c_str(), &c));
  EXPECT_EQ(1071, view_cltxt_get_handle((v.area + "/vobs").c_str(), &c));
  EXPECT_EQ(nullptr, c);
  // The rule texts come from the stored config spec.
  std::string err;
  ASSERT_EQ(0, view::stg_write_text(v.stg, "config_spec",
                                    "element * CHECKEDOUT\nelement * /main/LATEST\n", &err));
  view_handle_t* h = nullptr;
  ASSERT_EQ(0, view_get_handle_by_tag("stat_view", 1, &h));
  char text[1024];
  ASSERT_EQ(0, view_spec_rule_format(h, 1, 1, 1, sizeof text, text));
  EXPECT_STREQ("element * /main/LATEST", text);
  EXPECT_EQ(VIEW_ST_NO_ENTRY, view_spec_rule_format(h, 2, 1, 1, sizeof text, text));
  // An include naming a FIFO is refused, not waited on.
  const std::string fifo = dir.str() + "/fifo";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  ASSERT_EQ(0, view::stg_write_text(v.stg, "config_spec", "include " + fifo + "\n", &err));
  EXPECT_EQ(1001, view_spec_rule_format(h, 0, 1, 1, sizeof text, text));
  EXPECT_NE(nullptr, strstr(view_last_error(), "not a plain file")) << view_last_error();
  view_free_handle(h);
}

TEST_F(ViewCore, InventoryInBatchesOfTen) {
  View v = make("inv", "inv_view");
  std::vector<view::LoadEntry> es;
  for (int i = 0; i < 23; i++) {
    auto e = entry("vob" + std::to_string(i) + "/f", 1, static_cast<uint8_t>(i));
    memset(e.replica.bytes, i + 1, 16);
    es.push_back(e);
    es.push_back(entry("vob" + std::to_string(i) + "/g", 1, static_cast<uint8_t>(i)));
    es.back().replica = e.replica;
  }
  loads(v, es);
  view_handle_t* h = nullptr;
  ASSERT_EQ(0, view_get_handle_by_tag("inv_view", 1, &h));
  uint32_t cursor = 0;
  int done = 0, total = 0, calls = 0;
  view_vob_inv_t recs[16];
  while (!done) {
    int count = 0;
    ASSERT_EQ(0, view_inventory_vobs(h, &cursor, 0, 16, recs, &count, &done));
    EXPECT_LE(count, 10);
    for (int i = 0; i < count; i++)
      EXPECT_EQ("vob" + std::to_string(total + i), std::string(recs[i].tag));
    total += count;
    calls++;
  }
  EXPECT_EQ(23, total);
  EXPECT_EQ(3, calls);
  view_free_handle(h);
}

TEST_F(ViewCore, DriverCallsAnswerNotAvailable) {
  EXPECT_EQ(1003, view_mfs_unregister_tag("t", 1));
  EXPECT_EQ(1003, view_mfs_inval_view("t", 1));
  char host[64], hp[1024], gp[1024];
  tbs_uuid_t u;
  EXPECT_EQ(1003, view_create_from_stgloc("loc", "t", 0, 0, 0, 1, 0, host, hp, gp, &u));
  EXPECT_EQ(1002, view_resolve_nshareable_do("x", 0, sizeof hp, hp, nullptr, nullptr));
  EXPECT_EQ(1052, view_inval_view("nosuch", 1));
}

// The hook table against a real repository: a loaded element answers for
// the view, and a checkout in the view keeps the load state.
class ViewHooks : public ViewCore {
 protected:
  tv_testing::PrivateLockManager lockmgr;
  vob_vob_h_t_struct* vob = nullptr;
  vob_event_info_t ev{};

  void SetUp() override {
    ASSERT_TRUE(lockmgr.started());
    home.install_templates();
    home.install_type_managers();
    std::string storage = (home / "var/a.vbs").string();
    ASSERT_EQ(0, vob_ob_create_fl_schema(storage.c_str(), "/vobs/a", "", 0, 0, &vob));
    vob_event_info_get_curr(vob, nullptr, &ev);
  }
  void TearDown() override { vob_ob_close_all(); }

  uint32_t mkelem(const char* name) {
    uint32_t type = 0, dir = 0, co = 0, elem = 0, nv = 0, br = 0;
    EXPECT_EQ(0, vob_ob_get_root_nsdir_elem(vob, &dir));
    EXPECT_EQ(0, vob_elem_get_main_branch(vob, dir, &br));
    EXPECT_EQ(0, vob_resolve_type(vob, 13, "text_file", 0, 0, &type));
    EXPECT_EQ(0, vob_utl_checkout_pvt(vob, nullptr, nullptr, dir, 0, 0, nullptr, VOB_CO_NDATA,
                                      nullptr, 0, &ev, nullptr, nullptr, 0, &co));
    EXPECT_EQ(0, vob_elem_create_cat_pname_update(vob, co, name, type, &ev, &elem, nullptr));
    EXPECT_EQ(0,
              vob_utl_checkin(vob, nullptr, nullptr, dir, br, nullptr, 1, 0, 0, 0, 1, 0, &ev, &nv));
    return elem;
  }

  // e names elem's latest version on its main branch, in this
  // repository's replica; that version into *ver when asked.
  void at_latest(uint32_t elem, view::LoadEntry* e, uint32_t* ver = nullptr) {
    uint32_t br = 0, v = 0;
    ASSERT_EQ(0, vob_elem_get_main_branch(vob, elem, &br));
    ASSERT_EQ(0, vob_branch_get_latest_ver(vob, br, &v));
    ASSERT_EQ(0, vob_ob_get_replica_oid(vob, reinterpret_cast<tbs_oid_t*>(&e->replica)));
    ASSERT_EQ(0, vob_obj_get_oid(vob, elem, &e->elem));
    ASSERT_EQ(0, vob_obj_get_oid(vob, v, &e->ver));
    if (ver) *ver = v;
  }
  // A new element "vobs/a/<leaf>" at its latest version, its copy in v's
  // area holding text: *elem, its entry in *e and the version in *ver.
  void copy_at_latest(View& v, const std::string& leaf, const std::string& text, uint32_t* elem,
                      view::LoadEntry* e, uint32_t* ver = nullptr) {
    *elem = mkelem(leaf.c_str());
    *e = entry(("vobs/a/" + leaf).c_str(), 1, 0);
    ASSERT_NO_FATAL_FAILURE(at_latest(*elem, e, ver));
    fs::create_directories(v.area + "/vobs/a");
    write_file(v.area + "/vobs/a/" + leaf, text);
  }

  // "vobs/a/k.c" at its latest version loaded beside "vobs/a/other.c"
  // (*other): where the tests of another writer's records start.
  void k_beside_other(View& v, uint32_t* elem, uint32_t* ver, view::LoadEntry* other) {
    view::LoadEntry e;
    ASSERT_NO_FATAL_FAILURE(copy_at_latest(v, "k.c", "k", elem, &e, ver));
    *other = entry("vobs/a/other.c", 1, 0x66);
    loads(v, {*other, e});
  }

  // A new version 0 of elem checked in at "vobs/a/<leaf>" of view's area,
  // its copy holding the leaf's name, as the hooks are told of it.
  void notify_checkin(const vob_view_hooks_t* hooks, const char* view, const std::string& area,
                      uint32_t elem, const std::string& leaf) {
    uint32_t br = 0, ver0 = 0;
    ASSERT_EQ(0, vob_elem_get_main_branch(vob, elem, &br));
    ASSERT_EQ(0, vob_branch_get_ver(vob, br, 0, &ver0));
    const std::string pname = area + "/vobs/a/" + leaf;
    write_file(pname, leaf);
    ASSERT_EQ(0, hooks->load_notify(hooks->ctx, view, vob, elem, ver0, VOB_VIEW_LOAD_CHECKIN,
                                    pname.c_str()));
  }
};

// The hooks' reads in both forms they keep the load state in: the reading
// form, and the look-up table a command naming elements alone holds.
class ViewHooksForms : public ViewHooks, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ViewHooks::SetUp();
    if (GetParam()) view_hooks_naming_hold();
  }
  void TearDown() override {
    if (GetParam()) view_hooks_naming_release();
    ViewHooks::TearDown();
  }
};
INSTANTIATE_TEST_SUITE_P(, ViewHooksForms, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "NamingOnly" : "ReadingForm");
                         });

// Names follow change records appended after the state was read (a move as
// a removal and a new name, then a removal) without the state read again.
TEST_P(ViewHooksForms, NamesFollowAppendedChangeRecords) {
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  ASSERT_NE(nullptr, hooks);
  View v = make("appended", "appended_view");
  uint32_t elem = 0;
  view::LoadEntry e;
  ASSERT_NO_FATAL_FAILURE(copy_at_latest(v, "c.c", "", &elem, &e));
  loads(v, {entry("vobs/a/other.c", 1, 0x77), e});
  char pname[1024];
  ASSERT_EQ(0, hooks->obj_to_pname(hooks->ctx, "appended_view", vob, elem, sizeof pname, pname));
  EXPECT_EQ(v.area + "/vobs/a/c.c", pname);
  std::string err;
  view::LoadState now;
  view::LoadStateFiles files;
  ASSERT_EQ(0, view::load_state_read(v.stg, &now, &err, &files)) << err;
  auto append = [&](uint32_t change, const view::LoadEntry& x) {
    ASSERT_EQ(0, view::load_change_append(v.stg, now.generation, change, x, &files, &err)) << err;
  };
  view::LoadEntry moved = e;
  moved.name = "vobs/a/d.c";
  append(view::kChangeRemove, e);
  append(view::kChangeSet, moved);
  ASSERT_EQ(0, hooks->obj_to_pname(hooks->ctx, "appended_view", vob, elem, sizeof pname, pname));
  EXPECT_EQ(v.area + "/vobs/a/d.c", pname);
  append(view::kChangeRemove, moved);
  EXPECT_EQ(1002, hooks->obj_to_pname(hooks->ctx, "appended_view", vob, elem, sizeof pname, pname));
}

// The replica the entries along a path name: one for a path below one
// repository's entries (loaded there or not), none to give where another's
// root lies along it, an entry names none, or no entry lies along the path,
// and the state as it stands after a record appended since the read.
TEST_P(ViewHooksForms, TheReplicaAlongAPathIsTheOneItsEntriesName) {
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  ASSERT_NE(nullptr, hooks);
  ASSERT_NE(nullptr, hooks->replica_along);
  View v = make("along", "along_view");
  auto of = [](const char* name, uint8_t kind, uint8_t b, int fill) {
    view::LoadEntry e = entry(name, kind, b);
    memset(e.replica.bytes, fill, 16);
    return e;
  };
  const view::LoadEntry nested = of("vobs/a/n", 2, 0x20, 0xCD);
  loads(v, {of("vobs/a", 2, 0x10, 0xAB), of("vobs/a/d", 2, 0x12, 0xAB),
            of("vobs/a/d/f.c", 1, 0x14, 0xAB), of("vobs/b", 2, 0x16, 0xCD),
            of("vobs/b/g.c", 1, 0x18, 0xCD), nested, of("vobs/z", 2, 0x22, 0)});
  auto along = [&](const std::string& path) {
    tbs_uuid_t r{};
    const int st = hooks->replica_along(hooks->ctx, "along_view", path.c_str(), &r);
    return st == 0 ? "replica " + std::to_string(r.bytes[0]) : "status " + std::to_string(st);
  };
  const std::pair<std::string, std::string> cases[] = {
      {v.area + "/vobs/a", "replica 171"},
      {v.area + "/vobs/a/d/f.c", "replica 171"},
      {v.area + "/vobs/a/d/private.c", "replica 171"},
      {v.area + "/vobs/b/g.c", "replica 205"},
      {v.area + "/vobs/a/n/x.c", "status 1001"},
      {v.area + "/vobs/z/q.c", "status 1001"},
      {v.area + "/vobs", "status 1002"},
      {v.area + "/private.txt", "status 1002"},
      {v.area, "status 1002"},
      {v.area + "x/vobs/a", "status 1002"},
      {"/elsewhere/vobs/a", "status 1002"},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(want, along(path)) << path;
  std::string err;
  view::LoadState now;
  view::LoadStateFiles files;
  ASSERT_EQ(0, view::load_state_read(v.stg, &now, &err, &files)) << err;
  ASSERT_EQ(
      0, view::load_change_append(v.stg, now.generation, view::kChangeRemove, nested, &files, &err))
      << err;
  EXPECT_EQ("replica 171", along(v.area + "/vobs/a/n/x.c"));
}

// Many names appended after the read (more than the index keeps unsorted)
// are each found under their own element, none read whole again.
TEST_P(ViewHooksForms, ManyAppendedNamesAreFoundWithoutAWholeRead) {
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  ASSERT_NE(nullptr, hooks);
  View v = make("many", "many_view");
  uint32_t dir = 0, br = 0, type = 0, co = 0, nv = 0;
  ASSERT_EQ(0, vob_ob_get_root_nsdir_elem(vob, &dir));
  ASSERT_EQ(0, vob_elem_get_main_branch(vob, dir, &br));
  ASSERT_EQ(0, vob_resolve_type(vob, 13, "text_file", 0, 0, &type));
  ASSERT_EQ(0, vob_utl_checkout_pvt(vob, nullptr, nullptr, dir, 0, 0, nullptr, VOB_CO_NDATA,
                                    nullptr, 0, &ev, nullptr, nullptr, 0, &co));
  std::vector<uint32_t> elems;
  std::vector<view::LoadEntry> es;
  fs::create_directories(v.area + "/vobs/a");
  for (int i = 0; i < 200; i++) {
    std::string leaf = "m" + std::to_string(i) + ".c";
    uint32_t elem = 0;
    ASSERT_EQ(0,
              vob_elem_create_cat_pname_update(vob, co, leaf.c_str(), type, &ev, &elem, nullptr));
    elems.push_back(elem);
    view::LoadEntry e = entry("vobs/a/" + leaf, 1, 0);
    ASSERT_EQ(0, vob_ob_get_replica_oid(vob, reinterpret_cast<tbs_oid_t*>(&e.replica)));
    ASSERT_EQ(0, vob_obj_get_oid(vob, elem, &e.elem));
    es.push_back(e);
  }
  ASSERT_EQ(0,
            vob_utl_checkin(vob, nullptr, nullptr, dir, br, nullptr, 1, 0, 0, 0, 1, 0, &ev, &nv));
  // The first 40 in the state, in reverse order; the rest appended.
  std::vector<view::LoadEntry> first(es.rbegin() + 160, es.rend());
  loads(v, first);
  char pname[1024];
  ASSERT_EQ(0, hooks->obj_to_pname(hooks->ctx, "many_view", vob, elems[0], sizeof pname, pname));
  const uint64_t before = view::load_state_read_count();
  std::string err;
  view::LoadState now;
  view::LoadStateFiles files;
  ASSERT_EQ(0, view::load_state_read(v.stg, &now, &err, &files)) << err;
  for (size_t i = 40; i < es.size(); i++)
    ASSERT_EQ(
        0, view::load_change_append(v.stg, now.generation, view::kChangeSet, es[i], &files, &err))
        << err;
  for (size_t i = es.size(); i-- > 0;) {
    ASSERT_EQ(0, hooks->obj_to_pname(hooks->ctx, "many_view", vob, elems[i], sizeof pname, pname))
        << i;
    EXPECT_EQ(v.area + "/" + es[i].name, pname);
  }
  EXPECT_EQ(1u, view::load_state_read_count() - before);  // the test's own read
}

// The hooks a version-tree listing calls for one element (where the view
// loads it, what it loads, whether the copy is hijacked) share one read of
// the load state; a record appended since is taken without reading it whole.
TEST_P(ViewHooksForms, EveryHookSharesOneReadOfTheLoadState) {
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  ASSERT_NE(nullptr, hooks);
  View v = make("shared", "shared_view");
  uint32_t elem = 0, ver = 0;
  view::LoadEntry e;
  ASSERT_NO_FATAL_FAILURE(copy_at_latest(v, "s.c", "", &elem, &e, &ver));
  loads(v, {entry("vobs/a/other.c", 1, 0x55), e});
  std::string err;
  view::LoadState now;
  view::LoadStateFiles files;
  ASSERT_EQ(0, view::load_state_read(v.stg, &now, &err, &files)) << err;

  const uint64_t before = view::load_state_read_count();
  char pname[1024];
  uint32_t sel = 0, loaded = 0;
  int hijacked = -1;
  for (int round = 0; round < 2; round++) {
    ASSERT_EQ(0, hooks->obj_to_pname(hooks->ctx, "shared_view", vob, elem, sizeof pname, pname));
    EXPECT_EQ(v.area + "/vobs/a/s.c", pname);
    ASSERT_EQ(0, hooks->get_selected_ver(hooks->ctx, "shared_view", vob, elem, &sel, &loaded));
    EXPECT_EQ(ver, loaded);
    ASSERT_EQ(0, hooks->get_hijacked(hooks->ctx, "shared_view", vob, elem, &hijacked));
  }
  EXPECT_EQ(1u, view::load_state_read_count() - before);

  view::LoadEntry moved = e;
  moved.name = "vobs/a/t.c";
  ASSERT_EQ(0,
            view::load_change_append(v.stg, now.generation, view::kChangeRemove, e, &files, &err))
      << err;
  ASSERT_EQ(0,
            view::load_change_append(v.stg, now.generation, view::kChangeSet, moved, &files, &err))
      << err;
  ASSERT_EQ(0, hooks->get_selected_ver(hooks->ctx, "shared_view", vob, elem, &sel, &loaded));
  ASSERT_EQ(0, hooks->obj_to_pname(hooks->ctx, "shared_view", vob, elem, sizeof pname, pname));
  EXPECT_EQ(v.area + "/vobs/a/t.c", pname);
  EXPECT_EQ(1u, view::load_state_read_count() - before);
}

// A hold's number is its thread's own: a hold of another thread that has
// the number the state was last found fresh in stands for nothing, and the
// change made between the two holds is seen.
TEST_F(ViewHooks, AnotherThreadsHoldOfTheSameNumberSeesTheChangesSince) {
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  ASSERT_NE(nullptr, hooks);
  os_watch_start();  // the stamps answer as in a command
  View v = make("threads", "threads_view");
  uint32_t elem = 0, ver = 0;
  view::LoadEntry e;
  ASSERT_NO_FATAL_FAILURE(copy_at_latest(v, "s.c", "", &elem, &e, &ver));
  loads(v, {entry("vobs/a/other.c", 1, 0x55), e});
  std::string err;
  view::LoadState now;
  view::LoadStateFiles files;
  ASSERT_EQ(0, view::load_state_read(v.stg, &now, &err, &files)) << err;
  // Each thread's first hold: both have the same number.
  auto in_a_new_thread = [&] {
    std::string got;
    std::thread([&] {
      os_watch_scope hold;
      char pname[1024];
      // Asked twice: the second finds the state fresh in this hold.
      for (int ask = 0; ask < 2; ask++)
        if (hooks->obj_to_pname(hooks->ctx, "threads_view", vob, elem, sizeof pname, pname) == 0)
          got = pname;
    }).join();
    return got;
  };
  EXPECT_EQ(v.area + "/vobs/a/s.c", in_a_new_thread());
  view::LoadEntry moved = e;
  moved.name = "vobs/a/t.c";
  // Moved by another process, which this one learns of only by the stamps.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const bool ok =
        view::load_change_append(v.stg, now.generation, view::kChangeRemove, e, &files, &err) ==
            0 &&
        view::load_change_append(v.stg, now.generation, view::kChangeSet, moved, &files, &err) == 0;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(v.area + "/vobs/a/t.c", in_a_new_thread());
}

// A checkout, a checkin and a removal of an element the command has just
// named: the checkout appends its record from the state as the hooks read
// it to name the element, with no read of its own, and after each change
// every hook, within one watch hold, answers the state with that change.
// The hijack test of the named copy takes the hooks' read too.
TEST_P(ViewHooksForms, AChangeOfANamedElementIsAppendedFromTheNamingRead) {
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  ASSERT_NE(nullptr, hooks);
  View v = make("named", "named_view");
  uint32_t elem = 0, ver = 0;
  view::LoadEntry e;
  ASSERT_NO_FATAL_FAILURE(copy_at_latest(v, "n.c", "text", &elem, &e, &ver));
  const std::string path = v.area + "/vobs/a/n.c";
  struct stat sb {};
  ASSERT_EQ(0, stat(path.c_str(), &sb));
  e.size = uint64_t(sb.st_size);
  e.mtime_ns = uint64_t(sb.st_mtim.tv_sec) * 1000000000u + uint64_t(sb.st_mtim.tv_nsec);
  e.mode = sb.st_mode & 07777;
  loads(v, {entry("vobs/a/other.c", 1, 0x66), e});
  os_watch_scope hold;
  const uint64_t before = view::load_state_read_count();
  char pname[1024];
  ASSERT_EQ(0, hooks->obj_to_pname(hooks->ctx, "named_view", vob, elem, sizeof pname, pname));
  EXPECT_EQ(path, pname);
  ws_handle_t* ws = nullptr;
  ASSERT_EQ(0, ws_get_view_ext(path.c_str(), 0, &ws, nullptr));
  int modified = -1;
  ASSERT_EQ(0, ws_is_modified_wso(ws, path.c_str(), &modified));
  EXPECT_EQ(0, modified);
  // Both forms answer the name from the hooks' read.
  EXPECT_EQ(1u, view::load_state_read_count() - before);

  const uint64_t named = view::load_state_read_count();
  ASSERT_EQ(0, hooks->load_notify(hooks->ctx, "named_view", vob, elem, ver, VOB_VIEW_LOAD_CHECKOUT,
                                  path.c_str()));
  EXPECT_EQ(named, view::load_state_read_count());
  // What the hooks answer against the state read whole: the entry's
  // version, flags and copy, and the copy's hijack as the test sees it.
  auto expect_state = [&](const char* when, bool checked_out) {
    SCOPED_TRACE(when);
    std::string err;
    view::LoadState whole;
    ASSERT_EQ(0, view::load_state_read(v.stg, &whole, &err)) << err;
    const view::LoadEntry* want = view::find_load(whole, "vobs/a/n.c");
    ASSERT_NE(nullptr, want);
    EXPECT_EQ(checked_out, (want->flags & 1) != 0);
    uint32_t sel = 0, loaded = 0, wanted = 0;
    ASSERT_EQ(0, hooks->get_selected_ver(hooks->ctx, "named_view", vob, elem, &sel, &loaded));
    ASSERT_EQ(0, vob_obj_oid_to_dbid(vob, &want->ver, &wanted));
    EXPECT_EQ(wanted, loaded);
    int hijacked = -1;
    ASSERT_EQ(0, hooks->get_hijacked(hooks->ctx, "named_view", vob, elem, &hijacked));
    EXPECT_EQ(0, hijacked);
    // A checkin records the copy as it then is.
    struct stat now {};
    ASSERT_EQ(0, stat(path.c_str(), &now));
    if (!checked_out) {
      EXPECT_EQ(uint64_t(now.st_size), want->size);
    }
  };
  // Edited while checked out: the view's own change, no hijack.
  write_file(path, "text, edited");
  expect_state("checked out", true);
  ASSERT_EQ(0, hooks->load_notify(hooks->ctx, "named_view", vob, elem, ver, VOB_VIEW_LOAD_CHECKIN,
                                  path.c_str()));
  expect_state("checked in", false);
  ASSERT_EQ(0, hooks->obj_to_pname(hooks->ctx, "named_view", vob, elem, sizeof pname, pname));
  ASSERT_EQ(0, hooks->load_notify(hooks->ctx, "named_view", vob, elem, ver, VOB_VIEW_LOAD_REMOVE,
                                  path.c_str()));
  EXPECT_EQ(1002, hooks->obj_to_pname(hooks->ctx, "named_view", vob, elem, sizeof pname, pname));
  ws_free_handle(ws);
}

// The path of a command's one operand, looked up after the hooks have read
// the state to name its element, is answered from that read in both forms
// (no read of its own, asked once or again, and its folder too) as the
// state read whole answers it: names given twice, changes waiting at the
// read, a removed name and a view-private file.  Names past the few the
// table answers, and a record appended since the read, are answered from
// the files as they are.
TEST_P(ViewHooksForms, APathIsLookedUpInTheHooksRead) {
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  ASSERT_NE(nullptr, hooks);
  uint32_t elem = 0;
  view::LoadEntry e;
  View first = make("lk", "lk_view");
  ASSERT_NO_FATAL_FAILURE(copy_at_latest(first, "n.c", "n", &elem, &e));
  // The state of every view, then the records waiting in load_changes.
  auto setup = [&](const View& v) {
    fs::create_directories(v.area + "/vobs/a");
    for (const char* leaf : {"n.c", "gone.c", "mine.txt"})
      write_file(v.area + "/vobs/a/" + leaf, "x");
    view::LoadEntry dup_last = entry("vobs/a/dup.c", 1, 0x31, 3);
    dup_last.flags = 1;
    loads(v, {entry("vobs/a/dup.c", 1, 0x21, 2), entry("vobs/a/gone.c", 1, 0x41), e,
              entry("vobs/a/set.c", 1, 0x51), dup_last});
    std::string err;
    view::LoadState now;
    view::LoadStateFiles files;
    ASSERT_EQ(0, view::load_state_read(v.stg, &now, &err, &files)) << err;
    ASSERT_EQ(0, view::load_change_append(v.stg, now.generation, view::kChangeRemove,
                                          entry("vobs/a/gone.c", 1, 0x41), &files, &err))
        << err;
    ASSERT_EQ(0, view::load_change_append(v.stg, now.generation, view::kChangeSet,
                                          entry("vobs/a/set.c", 1, 0x61, 5), &files, &err))
        << err;
  };
  struct Looked {
    int st = -1;
    uint32_t flags = 0, rule = 0;
    tbs_oid_t elem{}, ver{};
  };
  auto look = [](const std::string& path) {
    Looked l;
    tbs_uuid_t replica{};
    tbs_oid_t obj{};
    uint32_t mtype = 0, ftype = 0;
    l.st = view_ws_lookup_pn(path.c_str(), 0, 1, 0, &replica, &obj, &l.elem, &mtype, &ftype,
                             &l.flags, &l.ver, &l.rule, nullptr, 0, nullptr);
    return l;
  };
  // What a lookup gives by the state read whole: its last entry of the name.
  auto expect_whole = [](const View& v, const std::string& rel, const Looked& got) {
    SCOPED_TRACE(rel);
    ASSERT_EQ(0, got.st) << view_last_error();
    std::string err;
    view::LoadState whole;
    ASSERT_EQ(0, view::load_state_read(v.stg, &whole, &err)) << err;
    const view::LoadEntry* want = nullptr;
    for (const auto& x : whole.entries)
      if (x.name == rel) want = &x;
    if (!want) {
      EXPECT_EQ(uint32_t(VIEW_LF_PRIVATE), got.flags);
      return;
    }
    const uint32_t out = (want->flags & 1) ? uint32_t(VIEW_LF_CHECKED_OUT) : 0u;
    EXPECT_EQ(uint32_t(VIEW_LF_LOADED) | out, got.flags & ~uint32_t(VIEW_LF_HIJACKED));
    EXPECT_EQ(want->rule, got.rule);
    EXPECT_TRUE(tbs_oid_eq(&want->elem, &got.elem));
    EXPECT_TRUE(tbs_oid_eq(&want->ver, &got.ver));
  };
  const char* const names[] = {"vobs/a/n.c", "vobs/a/dup.c", "vobs/a/set.c", "vobs/a/gone.c",
                               "vobs/a/mine.txt"};
  for (size_t i = 0; i < std::size(names); i++) {
    View v = i == 0 ? first : make("lk" + std::to_string(i), "lk_view" + std::to_string(i));
    ASSERT_NO_FATAL_FAILURE(setup(v));
    char pname[1024];
    ASSERT_EQ(0, hooks->obj_to_pname(hooks->ctx, v.tag.c_str(), vob, elem, sizeof pname, pname));
    const uint64_t read = view::load_state_read_count();
    const Looked got = look(v.area + "/" + names[i]);
    EXPECT_EQ(read, view::load_state_read_count()) << names[i];
    ASSERT_NO_FATAL_FAILURE(expect_whole(v, names[i], got));
    // The same name again and its folder (a command's layers ask them in
    // turn): the same read.
    for (const char* rel : {names[i], "vobs/a"}) {
      const uint64_t checked = view::load_state_read_count();
      const Looked again = look(v.area + "/" + rel);
      EXPECT_EQ(checked, view::load_state_read_count()) << rel;
      ASSERT_NO_FATAL_FAILURE(expect_whole(v, rel, again));
    }
    // Every other name of the view, past the few the table answers.
    for (size_t k = 1; k < std::size(names); k++) {
      const char* next = names[(i + k) % std::size(names)];
      ASSERT_NO_FATAL_FAILURE(expect_whole(v, next, look(v.area + "/" + next)));
    }
  }
  // A record another writer appends after the hooks' read: the lookup
  // takes the files as they are, not the read.
  View v = make("lkstale", "lk_stale_view");
  ASSERT_NO_FATAL_FAILURE(setup(v));
  char pname[1024];
  ASSERT_EQ(0, hooks->obj_to_pname(hooks->ctx, v.tag.c_str(), vob, elem, sizeof pname, pname));
  std::string err;
  view::LoadState now;
  view::LoadStateFiles files;
  ASSERT_EQ(0, view::load_state_read(v.stg, &now, &err, &files)) << err;
  view::LoadEntry out = e;
  out.flags = 1;
  out.rule = 7;
  ASSERT_EQ(0, view::load_change_append(v.stg, now.generation, view::kChangeSet, out, &files, &err))
      << err;
  const Looked got = look(v.area + "/vobs/a/n.c");
  EXPECT_EQ(7u, got.rule);
  ASSERT_NO_FATAL_FAILURE(expect_whole(v, "vobs/a/n.c", got));
}

// A record another process appends between the naming read and the
// change, within one watch hold (whose stamps stand as at its start), is
// kept: the change is appended after it, never over it.
TEST_P(ViewHooksForms, ARecordAppendedSinceTheNamingReadIsKept) {
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  ASSERT_NE(nullptr, hooks);
  View v = make("since", "since_view");
  uint32_t elem = 0, ver = 0;
  view::LoadEntry other;
  ASSERT_NO_FATAL_FAILURE(k_beside_other(v, &elem, &ver, &other));
  os_watch_scope hold;
  char pname[1024];
  ASSERT_EQ(0, hooks->obj_to_pname(hooks->ctx, "since_view", vob, elem, sizeof pname, pname));
  std::string err;
  view::LoadState now;
  view::LoadStateFiles files;
  ASSERT_EQ(0, view::load_state_read(v.stg, &now, &err, &files)) << err;
  other.mode = 0611;
  ASSERT_EQ(0,
            view::load_change_append(v.stg, now.generation, view::kChangeSet, other, &files, &err))
      << err;
  ASSERT_EQ(0, hooks->load_notify(hooks->ctx, "since_view", vob, elem, ver, VOB_VIEW_LOAD_CHECKOUT,
                                  pname));
  view::LoadState whole;
  ASSERT_EQ(0, view::load_state_read(v.stg, &whole, &err)) << err;
  const view::LoadEntry* o = view::find_load(whole, "vobs/a/other.c");
  const view::LoadEntry* k = view::find_load(whole, "vobs/a/k.c");
  ASSERT_TRUE(o && k);
  EXPECT_EQ(0611u, o->mode);
  EXPECT_EQ(1, k->flags & 1);
}

// The same between the changes of one hold (a batch's notices, whose state
// the hooks hold as entries after the first): each change is appended after
// the other process's record, never over it, and a change that folds the
// state writes that record into it.
TEST_F(ViewHooks, ARecordAppendedBetweenTheChangesOfAHoldIsKept) {
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  ASSERT_NE(nullptr, hooks);
  View v = make("between", "between_view");
  uint32_t elem = 0, ver = 0;
  view::LoadEntry other;
  ASSERT_NO_FATAL_FAILURE(k_beside_other(v, &elem, &ver, &other));
  const std::string pname = v.area + "/vobs/a/k.c";
  os_watch_scope hold;
  std::string err;
  uint64_t first = 0, generation = 0;
  // Two records a round: the changes outgrow the state (and are folded)
  // within the rounds.
  for (uint32_t i = 0; i < 300; i++) {
    SCOPED_TRACE(i);
    const auto op = i % 2 ? VOB_VIEW_LOAD_CHECKIN : VOB_VIEW_LOAD_CHECKOUT;
    ASSERT_EQ(0, hooks->load_notify(hooks->ctx, "between_view", vob, elem, ver, op, pname.c_str()));
    view::LoadState now;
    view::LoadStateFiles files;
    ASSERT_EQ(0, view::load_state_read(v.stg, &now, &err, &files)) << err;
    const view::LoadEntry* o = view::find_load(now, "vobs/a/other.c");
    const view::LoadEntry* k = view::find_load(now, "vobs/a/k.c");
    ASSERT_TRUE(o && k);
    if (i > 0) {
      EXPECT_EQ(other.mode, o->mode);
    }
    EXPECT_EQ(i % 2 ? 0 : 1, k->flags & 1);
    if (i == 0) first = now.generation;
    generation = now.generation;
    other.mode = 0400 + i % 64;
    ASSERT_EQ(
        0, view::load_change_append(v.stg, now.generation, view::kChangeSet, other, &files, &err))
        << err;
  }
  EXPECT_LT(first, generation);  // folded
}

// A notice hold keeps a view's load lock from its first notice of that
// view to its release (a notice of another view takes and leaves its own),
// and its notices, which take the files as the last one left them, write
// what each would alone: records appended to the kept form, and folds.
TEST_F(ViewHooks, ANoticeHoldKeepsItsViewsLoadLockAndWritesAsEachNoticeAlone) {
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  ASSERT_NE(nullptr, hooks);
  View v = make("nhold", "nhold_view");
  View w = make("nhold2", "nhold2_view");
  uint32_t elem = 0, ver = 0;
  view::LoadEntry k;
  ASSERT_NO_FATAL_FAILURE(copy_at_latest(v, "k.c", "k", &elem, &k, &ver));
  view::LoadEntry other = entry("vobs/a/other.c", 1, 0x66);
  loads(v, {other, k});
  fs::create_directories(w.area + "/vobs/a");
  write_file(w.area + "/vobs/a/k.c", "k");
  loads(w, {k});
  auto lock_free = [](const View& x) {
    const int fd = os_lock_file((x.stg + "/load.lock").c_str(), 0600, 0);
    if (fd >= 0) close(fd);
    return fd >= 0;
  };
  // The naming read leaves the state in the reading form, as a findmerge
  // batch's checkouts do.
  char name[1024];
  ASSERT_EQ(0, hooks->obj_to_pname(hooks->ctx, "nhold_view", vob, elem, sizeof name, name));
  const std::string pname = v.area + "/vobs/a/k.c", wname = w.area + "/vobs/a/k.c";
  std::string err;
  uint64_t first = 0, generation = 0;
  view_hooks_notice_hold();
  EXPECT_TRUE(lock_free(v));  // not taken before a notice needs it
  // The changes outgrow the state (64 KiB of records) within the rounds.
  for (uint32_t i = 0; i < 700; i++) {
    SCOPED_TRACE(i);
    const auto op = i % 2 ? VOB_VIEW_LOAD_CHECKIN : VOB_VIEW_LOAD_CHECKOUT;
    ASSERT_EQ(0, hooks->load_notify(hooks->ctx, "nhold_view", vob, elem, ver, op, pname.c_str()));
    EXPECT_FALSE(lock_free(v));
    if (i % 100 == 7) {
      ASSERT_EQ(0,
                hooks->load_notify(hooks->ctx, "nhold2_view", vob, elem, ver, op, wname.c_str()));
      EXPECT_TRUE(lock_free(w));
      view::LoadState ws;
      ASSERT_EQ(0, view::load_state_read(w.stg, &ws, &err)) << err;
      const view::LoadEntry* wk = view::find_load(ws, "vobs/a/k.c");
      ASSERT_TRUE(wk);
      EXPECT_EQ(i % 2 ? 0 : 1, wk->flags & 1);
    }
    view::LoadState now;
    ASSERT_EQ(0, view::load_state_read(v.stg, &now, &err)) << err;
    const view::LoadEntry* o = view::find_load(now, "vobs/a/other.c");
    const view::LoadEntry* kk = view::find_load(now, "vobs/a/k.c");
    ASSERT_TRUE(o && kk);
    EXPECT_EQ(other.mode, o->mode);
    EXPECT_EQ(i % 2 ? 0 : 1, kk->flags & 1);
    EXPECT_EQ(2u, now.entries.size());
    if (i == 0) first = now.generation;
    generation = now.generation;
  }
  view_hooks_notice_release();
  ASSERT_TRUE(lock_free(v));
  EXPECT_LT(first, generation);  // folded within the hold
  // After the hold a notice looks at the files again: a record another
  // writer appended since is kept.
  view::LoadState now;
  view::LoadStateFiles files;
  ASSERT_EQ(0, view::load_state_read(v.stg, &now, &err, &files)) << err;
  other.mode = 0611;
  ASSERT_EQ(0,
            view::load_change_append(v.stg, now.generation, view::kChangeSet, other, &files, &err))
      << err;
  ASSERT_EQ(0, hooks->load_notify(hooks->ctx, "nhold_view", vob, elem, ver, VOB_VIEW_LOAD_CHECKOUT,
                                  pname.c_str()));
  ASSERT_EQ(0, view::load_state_read(v.stg, &now, &err)) << err;
  const view::LoadEntry* o = view::find_load(now, "vobs/a/other.c");
  ASSERT_TRUE(o);
  EXPECT_EQ(0611u, o->mode);
}

// The hijack test takes the hooks' read only while load_state and
// load_changes are the files it was read from: a record another process
// appends since (the copy's size changed) is seen, and so is a killed
// load's journal, which the hooks' read leaves out.
TEST_F(ViewHooks, TheHijackTestTakesTheHooksReadOnlyWhileItIsCurrent) {
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  ASSERT_NE(nullptr, hooks);
  View v = make("hjk", "hjk_view");
  uint32_t elem = 0;
  view::LoadEntry e;
  ASSERT_NO_FATAL_FAILURE(copy_at_latest(v, "h.c", "four", &elem, &e));
  const std::string path = v.area + "/vobs/a/h.c";
  struct stat sb {};
  ASSERT_EQ(0, stat(path.c_str(), &sb));
  e.size = 4;
  e.mtime_ns = uint64_t(sb.st_mtim.tv_sec) * 1000000000u + uint64_t(sb.st_mtim.tv_nsec);
  e.mode = sb.st_mode & 07777;
  view::LoadEntry other = e;
  other.size = 999;
  auto modified_after = [&](const std::function<void()>& change) {
    loads(v, {entry("vobs/a/other.c", 1, 0x66), e});
    char pname[1024];
    EXPECT_EQ(0, hooks->obj_to_pname(hooks->ctx, "hjk_view", vob, elem, sizeof pname, pname));
    change();
    ws_handle_t* ws = nullptr;
    EXPECT_EQ(0, ws_get_view_ext(path.c_str(), 0, &ws, nullptr));
    int modified = -1, loaded = -1;
    // The loaded-name form answers alike, or leaves a killed load's journal
    // to the name look-up.
    const bool journal = [&] {
      struct stat jr {};
      return stat((v.stg + "/load_journal").c_str(), &jr) == 0 && jr.st_size > 0;
    }();
    EXPECT_EQ(journal ? 1002 : 0, ws_is_modified_loaded(ws, path.c_str(), &loaded));
    EXPECT_EQ(0, ws_is_modified_wso(ws, path.c_str(), &modified));
    if (!journal) {
      EXPECT_EQ(modified, loaded);
    }
    ws_free_handle(ws);
    return modified;
  };
  EXPECT_EQ(0, modified_after([] {}));
  EXPECT_EQ(1, modified_after([&] {
              std::string err;
              view::LoadState now;
              view::LoadStateFiles files;
              ASSERT_EQ(0, view::load_state_read(v.stg, &now, &err, &files)) << err;
              ASSERT_EQ(0, view::load_change_append(v.stg, now.generation, view::kChangeSet, other,
                                                    &files, &err))
                  << err;
            }));
  // The journal's record of the copy as it is (size 4) stands over a
  // state that says otherwise.
  e.size = 999;
  view::LoadEntry now_is = e;
  now_is.size = 4;
  EXPECT_EQ(0, modified_after([&] {
              int fd = open((v.stg + "/load_journal").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
              ASSERT_GE(fd, 0);
              EXPECT_EQ(0, view::journal_append(fd, now_is));
              close(fd);
            }));
  unlink((v.stg + "/load_journal").c_str());
}

// Read for naming only, the state is kept in the hooks' own reading form:
// change records waiting at the read (a removal, a name given twice whose
// last holder is replaced, a removal then the name again, a foreign
// replica) answer as the whole state does, and a checkin that then folds
// the state writes every entry back as read.  unpack() is what the hooks
// use for records appended after their read (the tests above).
TEST_P(ViewHooksForms, TheReadingFormAnswersAndWritesBackAsTheWholeState) {
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  ASSERT_NE(nullptr, hooks);
  View v = make("packed", "packed_view");
  std::vector<uint32_t> elems, vers;
  std::vector<view::LoadEntry> es;
  tbs_oid_t replica{};
  ASSERT_EQ(0, vob_ob_get_replica_oid(vob, &replica));
  for (int i = 0; i < 6; i++) {
    std::string leaf = "p" + std::to_string(i) + ".c";
    uint32_t elem = mkelem(leaf.c_str()), br = 0, ver = 0;
    ASSERT_EQ(0, vob_elem_get_main_branch(vob, elem, &br));
    ASSERT_EQ(0, vob_branch_get_latest_ver(vob, br, &ver));
    view::LoadEntry e = entry("vobs/a/" + leaf, 1, 0, uint32_t(i));
    memcpy(e.replica.bytes, replica.bytes, 16);
    ASSERT_EQ(0, vob_obj_get_oid(vob, elem, &e.elem));
    ASSERT_EQ(0, vob_obj_get_oid(vob, ver, &e.ver));
    e.size = 100 + uint64_t(i);
    e.mtime_ns = 1700000000000000000ull + uint64_t(i);
    e.mode = 0600 + uint32_t(i);
    elems.push_back(elem);
    vers.push_back(ver);
    es.push_back(e);
  }
  fs::create_directories(v.area + "/vobs/a");
  write_file(v.area + "/vobs/a/p0.c", "zero");
  view::LoadEntry twice2 = es[2], twice3 = es[3], foreign = es[4], plain4 = es[4];
  twice2.name = twice3.name = "vobs/a/twice.c";
  memset(foreign.replica.bytes, 0xCD, 16);
  plain4.name = "vobs/a/p4b.c";
  memset(plain4.replica.bytes, 0, 16);
  loads(v, {es[0], es[1], twice2, twice3, foreign, plain4});
  std::string err;
  view::LoadState now;
  view::LoadStateFiles files;
  ASSERT_EQ(0, view::load_state_read(v.stg, &now, &err, &files)) << err;
  auto append = [&](uint32_t change, const view::LoadEntry& x) {
    ASSERT_EQ(0, view::load_change_append(v.stg, now.generation, change, x, &files, &err)) << err;
  };
  view::LoadEntry over3 = es[5], again4 = plain4, moved0 = es[0];
  over3.name = "vobs/a/twice.c";
  again4.mode = 0644;
  append(view::kChangeRemove, es[1]);
  append(view::kChangeSet, over3);
  append(view::kChangeRemove, plain4);
  append(view::kChangeSet, again4);
  moved0.mtime_ns = 5;
  append(view::kChangeSet, moved0);
  // Enough records that the checkin below folds the state.
  view::LoadEntry pad = entry("vobs/a/pad.c", 1, 0x11);
  for (int i = 0; i < 800; i++) append(view::kChangeSet, pad);

  // What each element answers, from the whole state: the first entry in
  // order of its element and of no replica or this one.
  auto expect_all = [&](const char* when) {
    SCOPED_TRACE(when);
    view::LoadState whole;
    ASSERT_EQ(0, view::load_state_read(v.stg, &whole, &err)) << err;
    for (size_t k = 0; k < elems.size(); k++) {
      SCOPED_TRACE(k);
      const view::LoadEntry* want = nullptr;
      for (const auto& e : whole.entries)
        if (tbs_oid_eq(&e.elem, &es[k].elem) &&
            (tbs_uuid_is_null(&e.replica) || memcmp(e.replica.bytes, replica.bytes, 16) == 0)) {
          want = &e;
          break;
        }
      char pname[1024];
      uint32_t sel = 0, loaded = 0;
      int hijacked = -1;
      int st = hooks->obj_to_pname(hooks->ctx, "packed_view", vob, elems[k], sizeof pname, pname);
      if (!want) {
        EXPECT_EQ(1002, st);
        continue;
      }
      ASSERT_EQ(0, st);
      EXPECT_EQ(v.area + "/" + want->name, pname);
      ASSERT_EQ(0,
                hooks->get_selected_ver(hooks->ctx, "packed_view", vob, elems[k], &sel, &loaded));
      uint32_t wanted_ver = 0;
      ASSERT_EQ(0, vob_obj_oid_to_dbid(vob, &want->ver, &wanted_ver));
      EXPECT_EQ(wanted_ver, loaded);
      ASSERT_EQ(0, hooks->get_hijacked(hooks->ctx, "packed_view", vob, elems[k], &hijacked));
      struct stat sb {};
      const bool changed =
          lstat(pname, &sb) == 0 && S_ISREG(sb.st_mode) &&
          (uint64_t(sb.st_size) != want->size ||
           uint64_t(sb.st_mtim.tv_sec) * 1000000000u + uint64_t(sb.st_mtim.tv_nsec) !=
               want->mtime_ns);
      EXPECT_EQ(changed ? 1 : 0, hijacked);
    }
  };
  const uint64_t before = view::load_state_read_count();
  expect_all("read for naming");
  EXPECT_EQ(2u, view::load_state_read_count() - before);  // the hooks' and the test's

  // The checkin folds: the state written whole is the one read, p0.c
  // changed.  The reading form writes it with no read; the look-up table
  // has the entries read whole once.
  view::LoadState held;
  ASSERT_EQ(0, view::load_state_read(v.stg, &held, &err)) << err;
  const uint64_t at_checkin = view::load_state_read_count();
  ASSERT_EQ(0, hooks->load_notify(hooks->ctx, "packed_view", vob, elems[0], vers[0],
                                  VOB_VIEW_LOAD_CHECKIN, nullptr));
  EXPECT_EQ(at_checkin + (GetParam() ? 1 : 0), view::load_state_read_count());
  EXPECT_FALSE(fs::exists(v.stg + "/" + view::kLoadChanges));
  view::LoadState after;
  ASSERT_EQ(0, view::load_state_read(v.stg, &after, &err)) << err;
  struct stat sb {};
  ASSERT_EQ(0, stat((v.area + "/vobs/a/p0.c").c_str(), &sb));
  for (auto& e : held.entries)
    if (e.name == "vobs/a/p0.c") {
      e.size = 4;
      e.mtime_ns = uint64_t(sb.st_mtim.tv_sec) * 1000000000u + uint64_t(sb.st_mtim.tv_nsec);
      e.mode = sb.st_mode & 07777;
    }
  held.generation = after.generation;
  EXPECT_TRUE(view::load_state_encode(held) == view::load_state_encode(after));
  expect_all("after the fold");
}

// A new element's record takes the rule of the spec as it is at that
// moment: a spec rewritten within the process (at the same size), and a
// file the spec includes rewritten, are both seen by the next element.
TEST_F(ViewHooks, NewElementsTakeTheRuleOfTheSpecAsItIsNow) {
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  ASSERT_NE(nullptr, hooks);
  View v = make("fresh", "fresh_view");
  fs::create_directories(v.area + "/vobs/a");
  loads(v, {entry("vobs/a", 2, 0x10, 5)});
  const std::string inc = v.area + "/included.cs";
  struct Step {
    std::string spec, included;
    const char* leaf;
    uint32_t rule;
  } steps[] = {
      {"element -file *.c /main/LATEST\nelement * /main/LATEST\n", "", "a.c", 0},
      {"element -file *.h /main/LATEST\nelement * /main/LATEST\n", "", "b.c", 1},
      {"element * /main/LATEST\n", "", "c.c", 0},
      {"include " + inc + "\n", "element -file *.h /main/LATEST\nelement * /main/LATEST\n", "d.c",
       1},
      {"", "element * /main/LATEST\n", "e.c", 0},
  };
  std::string err;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.leaf);
    if (!s.spec.empty()) {
      ASSERT_EQ(0, view::stg_write_text(v.stg, "config_spec", s.spec, &err)) << err;
    }
    if (!s.included.empty()) write_file(inc, s.included);
    uint32_t elem = mkelem(s.leaf), br = 0, ver0 = 0;
    ASSERT_EQ(0, vob_elem_get_main_branch(vob, elem, &br));
    ASSERT_EQ(0, vob_branch_get_ver(vob, br, 0, &ver0));
    const std::string pname = v.area + "/vobs/a/" + s.leaf;
    write_file(pname, "x");
    ASSERT_EQ(0, hooks->load_notify(hooks->ctx, "fresh_view", vob, elem, ver0,
                                    VOB_VIEW_LOAD_CHECKIN, pname.c_str()));
    view::LoadState ls;
    ASSERT_EQ(0, view::load_state_read(v.stg, &ls, &err)) << err;
    const view::LoadEntry* got = nullptr;
    for (const auto& e : ls.entries)
      if (e.name == std::string("vobs/a/") + s.leaf) got = &e;
    ASSERT_NE(nullptr, got);
    EXPECT_EQ(s.rule, got->rule);
  }
}

// A checkin names the new element as the command was given it, most often
// relative to the working folder: its record takes the name within the
// area and the status of the copy that name leads to.
TEST_F(ViewHooks, NewElementsNamedRelativelyJoinTheState) {
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  ASSERT_NE(nullptr, hooks);
  View v = make("relative", "relative_view");
  fs::create_directories(v.area + "/vobs/a");
  fs::create_directories(v.area + "/vobs/b");
  loads(v, {entry("vobs/a", 2, 0x10, 5)});
  struct Case {
    const char* cwd;  // within the area
    const char* pname;
    const char* leaf;
    bool kept;
  } cases[] = {
      {"", "vobs/a/f.c", "f.c", true},
      {"", "./vobs/a/g.c", "g.c", true},
      {"vobs", "b/../a/h.c", "h.c", true},
      {"vobs/a", "i.c", "i.c", true},
      // Under no loaded folder: nothing is kept.
      {"vobs", "b/j.c", "j.c", false},
  };
  char cwd[PATH_MAX];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  std::string err;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pname);
    const std::string in = v.area + (*c.cwd ? std::string("/") + c.cwd : std::string());
    const std::string body(std::strlen(c.leaf) * 7, 'x');
    uint32_t elem = mkelem(c.leaf), br = 0, ver0 = 0;
    ASSERT_EQ(0, vob_elem_get_main_branch(vob, elem, &br));
    ASSERT_EQ(0, vob_branch_get_ver(vob, br, 0, &ver0));
    ASSERT_EQ(0, chdir(in.c_str()));
    write_file(c.pname, body);
    const int st = hooks->load_notify(hooks->ctx, "relative_view", vob, elem, ver0,
                                      VOB_VIEW_LOAD_CHECKIN, c.pname);
    ASSERT_EQ(0, chdir(cwd));
    ASSERT_EQ(0, st);
    view::LoadState ls;
    ASSERT_EQ(0, view::load_state_read(v.stg, &ls, &err)) << err;
    const std::string folder = c.kept ? "vobs/a/" : "vobs/b/";
    const view::LoadEntry* got = nullptr;
    for (const auto& e : ls.entries)
      if (e.name == folder + c.leaf) got = &e;
    if (!c.kept) {
      EXPECT_EQ(nullptr, got);
      continue;
    }
    ASSERT_NE(nullptr, got);
    struct stat sb;
    ASSERT_EQ(0, lstat((v.area + "/" + folder + c.leaf).c_str(), &sb));
    EXPECT_EQ(body.size(), got->size);
    EXPECT_EQ(static_cast<uint64_t>(sb.st_mtim.tv_sec) * 1000000000u +
                  static_cast<uint64_t>(sb.st_mtim.tv_nsec),
              got->mtime_ns);
    EXPECT_EQ(0u, got->flags & 1);
  }
}

// New elements checked in one after another join the state the hooks
// keep, more than their name index holds unsorted: each finds its folder,
// and a name one of them took is refused to any other element.
TEST_F(ViewHooks, NamesTakenByNewElementsStayTheirs) {
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  ASSERT_NE(nullptr, hooks);
  View v = make("taken", "taken_view");
  fs::create_directories(v.area + "/vobs/a");
  loads(v, {entry("vobs/a", 2, 0x10, 5)});
  auto notify = [&](uint32_t elem, const std::string& leaf) {
    uint32_t br = 0, ver0 = 0;
    ASSERT_EQ(0, vob_elem_get_main_branch(vob, elem, &br));
    ASSERT_EQ(0, vob_branch_get_ver(vob, br, 0, &ver0));
    const std::string pname = v.area + "/vobs/a/" + leaf;
    write_file(pname, leaf);
    ASSERT_EQ(0, hooks->load_notify(hooks->ctx, "taken_view", vob, elem, ver0,
                                    VOB_VIEW_LOAD_CHECKIN, pname.c_str()));
  };
  constexpr int kMade = 70;
  std::vector<uint32_t> made;
  for (int i = 0; i < kMade; i++) {
    const std::string leaf = "n" + std::to_string(i) + ".c";
    made.push_back(mkelem(leaf.c_str()));
    ASSERT_NO_FATAL_FAILURE(notify(made.back(), leaf));
  }
  // Others named as an early one (indexed by now) and as the last one.
  for (int i : {3, kMade - 1}) {
    SCOPED_TRACE(i);
    const std::string leaf = "n" + std::to_string(i) + ".c";
    ASSERT_NO_FATAL_FAILURE(notify(mkelem(("other" + std::to_string(i) + ".c").c_str()), leaf));
  }
  view::LoadState ls;
  std::string err;
  ASSERT_EQ(0, view::load_state_read(v.stg, &ls, &err)) << err;
  ASSERT_EQ(static_cast<size_t>(kMade) + 1, ls.entries.size());
  for (int i = 0; i < kMade; i++) {
    SCOPED_TRACE(i);
    tbs_oid_t oid{};
    ASSERT_EQ(0, vob_obj_get_oid(vob, made[static_cast<size_t>(i)], &oid));
    const view::LoadEntry& e = ls.entries[static_cast<size_t>(i) + 1];
    EXPECT_EQ("vobs/a/n" + std::to_string(i) + ".c", e.name);
    EXPECT_TRUE(tbs_oid_eq(&oid, &e.elem));
  }
}

// A command may have the hooks keep their entries in the reading form
// between changes: new elements still join the state in order, a record
// another writer appended meanwhile is kept, and a name taken stays taken.
TEST_F(ViewHooks, NewElementsJoinAStateKeptInTheReadingForm) {
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  ASSERT_NE(nullptr, hooks);
  View v = make("packing", "packing_view");
  fs::create_directories(v.area + "/vobs/a");
  // Of no replica, as the entries made beside it: every one is found.
  view::LoadEntry dir = entry("vobs/a", 2, 0x10, 5);
  memset(dir.replica.bytes, 0, 16);
  loads(v, {dir});
  auto notify = [&](uint32_t elem, const std::string& leaf) {
    notify_checkin(hooks, "packing_view", v.area, elem, leaf);
  };
  std::vector<std::pair<std::string, uint32_t>> want;  // name, element
  std::string err;
  for (int i = 0; i < 12; i++) {
    if (i % 3 == 0) view_hooks_pack_state();
    const std::string leaf = "n" + std::to_string(i) + ".c";
    want.push_back({"vobs/a/" + leaf, mkelem(leaf.c_str())});
    ASSERT_NO_FATAL_FAILURE(notify(want.back().second, leaf));
    if (i == 7) {
      // Another writer's record, appended while the state waits packed.
      view_hooks_pack_state();
      view::LoadState ls;
      view::LoadStateFiles files;
      ASSERT_EQ(0, view::load_state_read(v.stg, &ls, &err, &files)) << err;
      ASSERT_EQ(0, view::load_change_append(v.stg, ls.generation, view::kChangeSet,
                                            entry("vobs/a/other.c", 1, 0x70, 5), &files, &err))
          << err;
      want.push_back({"vobs/a/other.c", 0});
    }
  }
  // A name taken is refused to another element, packed or not.
  view_hooks_pack_state();
  ASSERT_NO_FATAL_FAILURE(notify(mkelem("x.c"), "n4.c"));
  ASSERT_NO_FATAL_FAILURE(notify(mkelem("y.c"), "other.c"));
  // A loaded element checked out, and one just made named, while packed.
  view_hooks_pack_state();
  uint32_t br = 0, ver0 = 0;
  ASSERT_EQ(0, vob_elem_get_main_branch(vob, want[0].second, &br));
  ASSERT_EQ(0, vob_branch_get_ver(vob, br, 0, &ver0));
  const std::string first = v.area + "/" + want[0].first;
  ASSERT_EQ(0, hooks->load_notify(hooks->ctx, "packing_view", vob, want[0].second, ver0,
                                  VOB_VIEW_LOAD_CHECKOUT, first.c_str()));
  char pname[1024];
  ASSERT_EQ(0, hooks->obj_to_pname(hooks->ctx, "packing_view", vob, want[11].second, sizeof pname,
                                   pname));
  EXPECT_EQ(v.area + "/" + want[11].first, pname);
  view::LoadState ls;
  ASSERT_EQ(0, view::load_state_read(v.stg, &ls, &err)) << err;
  ASSERT_EQ(want.size() + 1, ls.entries.size());
  EXPECT_EQ(1, ls.entries[1].flags & 1);
  for (size_t i = 0; i < want.size(); i++) {
    SCOPED_TRACE(want[i].first);
    const view::LoadEntry& e = ls.entries[i + 1];
    EXPECT_EQ(want[i].first, e.name);
    tbs_oid_t oid = oid_of(0x70);
    if (want[i].second) {
      ASSERT_EQ(0, vob_obj_get_oid(vob, want[i].second, &oid));
    }
    EXPECT_TRUE(tbs_oid_eq(&oid, &e.elem));
  }
}

// New elements join the form a naming hook read, changed in place while
// nothing else shares it: no whole read follows, a removed entry's name is
// free again and a name taken is still refused.
TEST_F(ViewHooks, NewElementsJoinTheNamingReadInPlace) {
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  ASSERT_NE(nullptr, hooks);
  View v = make("inplace", "inplace_view");
  uint32_t k = 0;
  view::LoadEntry ke;
  ASSERT_NO_FATAL_FAILURE(copy_at_latest(v, "k.c", "k", &k, &ke));
  view::LoadEntry dir = entry("vobs/a", 2, 0x10, 5);
  memset(dir.replica.bytes, 0, 16);
  const view::LoadEntry gone = entry("vobs/a/gone.c", 1, 0x30);
  loads(v, {dir, gone, ke});
  std::string err;
  {
    // Removed by a record: the form read holds it as a gap.
    view::LoadState now;
    view::LoadStateFiles files;
    ASSERT_EQ(0, view::load_state_read(v.stg, &now, &err, &files)) << err;
    ASSERT_EQ(
        0, view::load_change_append(v.stg, now.generation, view::kChangeRemove, gone, &files, &err))
        << err;
  }
  char pname[1024];
  ASSERT_EQ(0, hooks->obj_to_pname(hooks->ctx, "inplace_view", vob, k, sizeof pname, pname));
  EXPECT_EQ(v.area + "/vobs/a/k.c", pname);
  const uint64_t before = view::load_state_read_count();
  auto notify = [&](uint32_t elem, const std::string& leaf) {
    notify_checkin(hooks, "inplace_view", v.area, elem, leaf);
  };
  std::vector<std::pair<std::string, uint32_t>> want;  // name, element
  for (const char* leaf : {"n0.c", "gone.c", "n1.c"}) {
    want.push_back({std::string("vobs/a/") + leaf, mkelem(leaf)});
    ASSERT_NO_FATAL_FAILURE(notify(want.back().second, leaf));
  }
  ASSERT_NO_FATAL_FAILURE(notify(mkelem("x.c"), "n0.c"));
  ASSERT_EQ(
      0, hooks->obj_to_pname(hooks->ctx, "inplace_view", vob, want[1].second, sizeof pname, pname));
  EXPECT_EQ(v.area + "/vobs/a/gone.c", pname);
  EXPECT_EQ(before, view::load_state_read_count());
  view::LoadState ls;
  ASSERT_EQ(0, view::load_state_read(v.stg, &ls, &err)) << err;
  ASSERT_EQ(want.size() + 2, ls.entries.size());
  EXPECT_EQ("vobs/a", ls.entries[0].name);
  EXPECT_EQ("vobs/a/k.c", ls.entries[1].name);
  for (size_t i = 0; i < want.size(); i++) {
    SCOPED_TRACE(want[i].first);
    const view::LoadEntry& e = ls.entries[i + 2];
    EXPECT_EQ(want[i].first, e.name);
    tbs_oid_t oid{};
    ASSERT_EQ(0, vob_obj_get_oid(vob, want[i].second, &oid));
    EXPECT_TRUE(tbs_oid_eq(&oid, &e.elem));
  }
}

// Folds made by the hooks' own records while a naming read's form is kept
// (a new element, a checkout, a removal): each writes the form's entries,
// its gaps left out, with the change in place, in a new generation with the
// changes dropped, and the form goes on answering and appending: the state
// is never read whole.
TEST_F(ViewHooks, FoldsOfTheKeptFormWriteItsEntriesWithTheChange) {
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  ASSERT_NE(nullptr, hooks);
  View v = make("formfold", "formfold_view");
  uint32_t k = 0;
  view::LoadEntry ke;
  ASSERT_NO_FATAL_FAILURE(copy_at_latest(v, "k.c", "k", &k, &ke));
  view::LoadEntry dir = entry("vobs/a", 2, 0x10, 5);
  memset(dir.replica.bytes, 0, 16);
  const view::LoadEntry gone = entry("vobs/a/gone.c", 1, 0x30);
  const view::LoadEntry other = entry("vobs/a/other.c", 1, 0x40);
  loads(v, {dir, gone, ke, other});
  std::string err;
  {
    view::LoadState now;
    view::LoadStateFiles files;
    ASSERT_EQ(0, view::load_state_read(v.stg, &now, &err, &files)) << err;
    ASSERT_EQ(
        0, view::load_change_append(v.stg, now.generation, view::kChangeRemove, gone, &files, &err))
        << err;
  }
  char pname[1024];
  ASSERT_EQ(0, hooks->obj_to_pname(hooks->ctx, "formfold_view", vob, k, sizeof pname, pname));
  const uint64_t reads = view::load_state_read_count();
  const std::string changes = v.stg + "/" + view::kLoadChanges;
  auto notify = [&](uint32_t elem, const std::string& leaf, vob_view_load_op_t op) {
    uint32_t br = 0, ver0 = 0;
    ASSERT_EQ(0, vob_elem_get_main_branch(vob, elem, &br));
    ASSERT_EQ(0, vob_branch_get_ver(vob, br, 0, &ver0));
    const std::string p = v.area + "/vobs/a/" + leaf;
    write_file(p, leaf);
    ASSERT_EQ(0, hooks->load_notify(hooks->ctx, "formfold_view", vob, elem, ver0, op, p.c_str()));
  };
  // k checked in again until the changes outgrow the state: the next change folds.
  auto outgrow = [&] {
    for (int i = 0; i < 5000 && !(fs::exists(changes) && fs::file_size(changes) >= 64 * 1024); i++)
      ASSERT_NO_FATAL_FAILURE(notify(k, "k.c", VOB_VIEW_LOAD_CHECKIN));
    ASSERT_GE(fs::file_size(changes), 64u * 1024);
  };
  auto on_disk = [&] {
    view::LoadState ls;
    EXPECT_EQ(0, view::load_state_read(v.stg, &ls, &err)) << err;
    return ls;
  };
  // r joins by a record before the folds; n by the first fold.
  const uint32_t r = mkelem("r.c"), n = mkelem("n.c");
  ASSERT_NO_FATAL_FAILURE(notify(r, "r.c", VOB_VIEW_LOAD_CHECKIN));
  ASSERT_LT(fs::file_size(changes), 1024u);
  struct Step {
    const char* what;
    uint32_t elem;
    const char* leaf;
    vob_view_load_op_t op;
    std::vector<std::pair<std::string, uint32_t>> want;  // the state as the fold wrote it
    uint8_t n_flags;  // n's checked-out flag in it (kept by the next fold too)
  };
  const std::pair<std::string, uint32_t> d{"vobs/a", 0}, kk{"vobs/a/k.c", k},
      o{"vobs/a/other.c", 0}, rr{"vobs/a/r.c", r}, nn{"vobs/a/n.c", n};
  const std::vector<Step> steps = {
      {"a new element", n, "n.c", VOB_VIEW_LOAD_CHECKIN, {d, kk, o, rr, nn}, 0},
      {"a checkout", n, "n.c", VOB_VIEW_LOAD_CHECKOUT, {d, kk, o, rr, nn}, 1},
      {"a removal", r, "r.c", VOB_VIEW_LOAD_REMOVE, {d, kk, o, nn}, 1},
  };
  uint64_t gen = 0;
  ASSERT_TRUE(view::load_state_generation(v.stg, &gen));
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    ASSERT_NO_FATAL_FAILURE(outgrow());
    ASSERT_NO_FATAL_FAILURE(notify(s.elem, s.leaf, s.op));
    EXPECT_FALSE(fs::exists(changes));
    // Read raw: the file as written, no records applied.
    const std::string raw = tv_testing::read_file(v.stg + "/load_state");
    view::LoadState ls;
    ASSERT_EQ(0, view::load_state_decode(raw.data(), raw.size(), &ls, &err)) << err;
    EXPECT_EQ(++gen, ls.generation);
    ASSERT_EQ(s.want.size(), ls.entries.size());
    for (size_t i = 0; i < s.want.size(); i++) {
      EXPECT_EQ(s.want[i].first, ls.entries[i].name);
      tbs_oid_t oid = i == 0 ? dir.elem : other.elem;
      if (s.want[i].second) {
        ASSERT_EQ(0, vob_obj_get_oid(vob, s.want[i].second, &oid));
      }
      EXPECT_TRUE(tbs_oid_eq(&oid, &ls.entries[i].elem)) << s.want[i].first;
    }
    EXPECT_EQ(s.n_flags, ls.entries.back().flags & 1);
    const int st = hooks->obj_to_pname(hooks->ctx, "formfold_view", vob, r, sizeof pname, pname);
    EXPECT_EQ(s.want.size() == 5 ? 0 : 1002, st);
  }
  // The next change is one record of the new generation.
  ASSERT_NO_FATAL_FAILURE(notify(k, "k.c", VOB_VIEW_LOAD_CHECKOUT));
  EXPECT_EQ(reads, view::load_state_read_count()) << "the state read whole";
  EXPECT_LT(fs::file_size(changes), 1024u);
  view::LoadState ls = on_disk();
  EXPECT_EQ(gen, ls.generation);
  ASSERT_EQ(4u, ls.entries.size());
  EXPECT_EQ(1, ls.entries[1].flags & 1);
}

// A change that folds the state (a new element, a removal, a checkout)
// keeps the entries it wrote: the next hooks read nothing, find what the
// fold added and miss what it removed, and a later change is one record
// appended to the state as written.  Another writer's record after a fold
// is still taken.
// A fold from the kept reading form writes the bytes the state read
// whole, with the change, would give (records: replaced fields, a gap, a
// name removed and set again, a new name).
TEST_F(ViewHooks, AFoldOfTheKeptFormWritesWhatAWholeReadWouldGive) {
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  ASSERT_NE(nullptr, hooks);
  for (int op = 0; op < 3; op++) {
    SCOPED_TRACE(op);
    const std::string leaf = "ff" + std::to_string(op);
    View v = make(leaf, leaf + "_view");
    uint32_t k = 0;
    view::LoadEntry ke;
    ASSERT_NO_FATAL_FAILURE(copy_at_latest(v, "k" + std::to_string(op) + ".c", "k", &k, &ke));
    view::LoadEntry dir = entry("vobs/a", 2, 0x10, 5);
    memset(dir.replica.bytes, 0, 16);
    view::LoadEntry x = entry("vobs/a/x.c", 1, 0x30), y = entry("vobs/a/y.c", 1, 0x40),
                    z = entry("vobs/a/z.c", 1, 0x50);
    loads(v, {dir, x, ke, y, z});
    std::string err;
    {
      view::LoadState now;
      view::LoadStateFiles files;
      ASSERT_EQ(0, view::load_state_read(v.stg, &now, &err, &files)) << err;
      const uint64_t g = now.generation;
      view::LoadEntry x2 = x;
      x2.size = 77;
      x2.flags = 1;
      x2.rule = 3;
      ASSERT_EQ(0, view::load_change_append(v.stg, g, view::kChangeRemove, y, &files, &err));
      ASSERT_EQ(0, view::load_change_append(v.stg, g, view::kChangeSet, x2, &files, &err));
      view::LoadEntry w = entry("vobs/a/w.c", 1, 0x60);
      ASSERT_EQ(0, view::load_change_append(v.stg, g, view::kChangeSet, w, &files, &err));
      ASSERT_EQ(0, view::load_change_append(v.stg, g, view::kChangeRemove, z, &files, &err));
      view::LoadEntry z2 = entry("vobs/a/z.c", 1, 0x70);
      ASSERT_EQ(0, view::load_change_append(v.stg, g, view::kChangeSet, z2, &files, &err));
      for (int i = 0; i < 5000 && files.changes_used <= 64 * 1024; i++)
        ASSERT_EQ(0, view::load_change_append(v.stg, g, view::kChangeSet, x2, &files, &err));
    }
    char pname[1024];
    ASSERT_EQ(
        0, hooks->obj_to_pname(hooks->ctx, (leaf + "_view").c_str(), vob, k, sizeof pname, pname));
    view::LoadState held;
    ASSERT_EQ(0, view::load_state_read(v.stg, &held, &err)) << err;
    uint32_t br = 0, ver0 = 0, n = 0;
    ASSERT_EQ(0, vob_elem_get_main_branch(vob, k, &br));
    ASSERT_EQ(0, vob_branch_get_ver(vob, br, 0, &ver0));
    const std::string p = v.area + "/" + ke.name;
    vob_view_load_op_t o = op == 0   ? VOB_VIEW_LOAD_CHECKIN
                           : op == 1 ? VOB_VIEW_LOAD_REMOVE
                                     : VOB_VIEW_LOAD_CHECKOUT;
    uint32_t elem = k;
    std::string np = p;
    if (op == 2) {  // a new element
      n = mkelem(("n" + std::to_string(op) + ".c").c_str());
      elem = n;
      ASSERT_EQ(0, vob_elem_get_main_branch(vob, n, &br));
      ASSERT_EQ(0, vob_branch_get_ver(vob, br, 0, &ver0));
      np = v.area + "/vobs/a/n" + std::to_string(op) + ".c";
      write_file(np, "n");
    }
    const uint64_t reads = view::load_state_read_count();
    ASSERT_EQ(0, hooks->load_notify(hooks->ctx, (leaf + "_view").c_str(), vob, elem, ver0, o,
                                    np.c_str()));
    EXPECT_EQ(reads, view::load_state_read_count()) << "not the form path";
    EXPECT_FALSE(fs::exists(v.stg + "/" + view::kLoadChanges));
    const std::string raw = tv_testing::read_file(v.stg + "/load_state");
    view::LoadState got;
    ASSERT_EQ(0, view::load_state_decode(raw.data(), raw.size(), &got, &err)) << err;
    view::LoadState want = held;
    want.generation++;
    size_t ki = SIZE_MAX;
    for (size_t i = 0; i < want.entries.size(); i++)
      if (want.entries[i].name == ke.name) ki = i;
    ASSERT_NE(SIZE_MAX, ki);
    if (op == 0) {
      want.entries[ki] = got.entries[ki];
      EXPECT_EQ(ke.name, got.entries[ki].name);
    } else if (op == 1) {
      want.entries.erase(want.entries.begin() + ki);
    } else {
      ASSERT_EQ(want.entries.size() + 1, got.entries.size());
      want.entries.push_back(got.entries.back());
    }
    EXPECT_EQ(view::load_state_encode(want), raw) << "bytes differ";
    // The form answers as the file does.
    view::LoadState after;
    ASSERT_EQ(0, view::load_state_read(v.stg, &after, &err)) << err;
    for (const auto& e : after.entries) {
      if (e.kind != 1 || e.name == "vobs/a/k0.c" || e.name == "vobs/a/k1.c") continue;
    }
    int st = hooks->obj_to_pname(hooks->ctx, (leaf + "_view").c_str(), vob, k, sizeof pname, pname);
    EXPECT_EQ(op == 1 ? 1002 : 0, st);
    if (op == 2) {
      st = hooks->obj_to_pname(hooks->ctx, (leaf + "_view").c_str(), vob, n, sizeof pname, pname);
      EXPECT_EQ(0, st);
      EXPECT_EQ(np, std::string(pname));
    }
  }
}

TEST_F(ViewHooks, AFoldKeepsTheStateItWroteForTheNextChanges) {
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  ASSERT_NE(nullptr, hooks);
  View v = make("folding", "folding_view");
  fs::create_directories(v.area + "/vobs/a");
  view::LoadEntry dir = entry("vobs/a", 2, 0x10, 5);
  memset(dir.replica.bytes, 0, 16);
  loads(v, {dir});
  std::string err;
  // Records of the folder as another writer would append them, until the
  // next change folds them in.
  auto outgrow = [&] {
    view::LoadState ls;
    view::LoadStateFiles files;
    ASSERT_EQ(0, view::load_state_read(v.stg, &ls, &err, &files)) << err;
    while (files.changes_used <= 64 * 1024)
      ASSERT_EQ(0,
                view::load_change_append(v.stg, ls.generation, view::kChangeSet, dir, &files, &err))
          << err;
  };
  auto notify = [&](uint32_t elem, const std::string& leaf, vob_view_load_op_t op) {
    uint32_t br = 0, ver0 = 0;
    ASSERT_EQ(0, vob_elem_get_main_branch(vob, elem, &br));
    ASSERT_EQ(0, vob_branch_get_ver(vob, br, 0, &ver0));
    const std::string pname = v.area + "/vobs/a/" + leaf;
    write_file(pname, leaf);
    ASSERT_EQ(0,
              hooks->load_notify(hooks->ctx, "folding_view", vob, elem, ver0, op, pname.c_str()));
  };
  auto named = [&](uint32_t elem) {
    char pname[1024];
    int st = hooks->obj_to_pname(hooks->ctx, "folding_view", vob, elem, sizeof pname, pname);
    return st == 0 ? std::string(pname) : "status " + std::to_string(st);
  };
  auto on_disk = [&] {
    view::LoadState ls;
    EXPECT_EQ(0, view::load_state_read(v.stg, &ls, &err)) << err;
    return ls;
  };
  const uint32_t a = mkelem("a.c"), b = mkelem("b.c");
  ASSERT_NO_FATAL_FAILURE(notify(a, "a.c", VOB_VIEW_LOAD_CHECKIN));
  ASSERT_NO_FATAL_FAILURE(outgrow());
  const uint64_t gen = on_disk().generation;
  ASSERT_NO_FATAL_FAILURE(notify(b, "b.c", VOB_VIEW_LOAD_CHECKIN));  // folds, b added
  const uint64_t reads = view::load_state_read_count();
  EXPECT_EQ(v.area + "/vobs/a/b.c", named(b));
  EXPECT_EQ(v.area + "/vobs/a/a.c", named(a));
  ASSERT_NO_FATAL_FAILURE(notify(b, "b.c", VOB_VIEW_LOAD_CHECKOUT));  // appended
  EXPECT_EQ(reads, view::load_state_read_count()) << "the fold's entries read again";
  EXPECT_LT(fs::file_size(v.stg + "/" + view::kLoadChanges), 1024u);  // the checkout alone
  view::LoadState ls = on_disk();
  EXPECT_EQ(gen + 1, ls.generation);
  ASSERT_EQ(3u, ls.entries.size());
  EXPECT_EQ("vobs/a/b.c", ls.entries[2].name);
  EXPECT_EQ(1, ls.entries[2].flags & 1);
  EXPECT_EQ(0, ls.entries[1].flags & 1);

  // A removal that folds: the element is gone from the hooks' answers too.
  ASSERT_NO_FATAL_FAILURE(outgrow());
  ASSERT_NO_FATAL_FAILURE(notify(a, "a.c", VOB_VIEW_LOAD_REMOVE));
  const uint64_t removed = view::load_state_read_count();
  EXPECT_EQ("status 1002", named(a));
  EXPECT_EQ(v.area + "/vobs/a/b.c", named(b));
  EXPECT_EQ(removed, view::load_state_read_count());
  // Another writer's record since the fold: the next change keeps it.
  ls = on_disk();
  EXPECT_EQ(gen + 2, ls.generation);
  ASSERT_EQ(2u, ls.entries.size());
  view::LoadStateFiles files;
  ASSERT_EQ(0, view::load_state_read(v.stg, &ls, &err, &files)) << err;
  ASSERT_EQ(0, view::load_change_append(v.stg, ls.generation, view::kChangeSet,
                                        entry("vobs/a/other.c", 1, 0x70, 5), &files, &err))
      << err;
  ASSERT_NO_FATAL_FAILURE(notify(b, "b.c", VOB_VIEW_LOAD_CHECKIN));
  ls = on_disk();
  ASSERT_EQ(3u, ls.entries.size());
  EXPECT_EQ("vobs/a/other.c", ls.entries[2].name);
  EXPECT_EQ(0, ls.entries[1].flags & 1);
}

TEST_F(ViewHooks, LoadedNamesAnswerThroughTheTable) {
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  ASSERT_NE(nullptr, hooks);
  View v = make("hooked", "hooked_view");
  uint32_t elem = 0, ver = 0;
  view::LoadEntry e;
  ASSERT_NO_FATAL_FAILURE(copy_at_latest(v, "a.c", "", &elem, &e, &ver));
  loads(v, {e});

  vob_view_ident_t id;
  ASSERT_EQ(0, hooks->path_to_view(hooks->ctx, (v.area + "/vobs/a/a.c").c_str(), &id));
  EXPECT_STREQ("hooked_view", id.tag);
  EXPECT_TRUE(tbs_uuid_eq(&id.uuid, &v.uuid));
  EXPECT_EQ(1002, hooks->path_to_view(hooks->ctx, dir.str().c_str(), &id));
  memset(&id, 0x7f, sizeof id);
  ASSERT_EQ(0, hooks->view_by_tag(hooks->ctx, "hooked_view", &id));
  char this_host[256] = "";
  ASSERT_EQ(0, gethostname(this_host, sizeof this_host - 1));
  EXPECT_STREQ("hooked_view", id.tag);
  EXPECT_STREQ(this_host, id.host);
  EXPECT_EQ(v.stg, id.storage);
  EXPECT_TRUE(tbs_uuid_eq(&id.uuid, &v.uuid));
  EXPECT_EQ(1002, hooks->view_by_tag(hooks->ctx, "nosuch", &id));
  char pname[1024];
  ASSERT_EQ(0, hooks->obj_to_pname(hooks->ctx, "hooked_view", vob, elem, sizeof pname, pname));
  EXPECT_EQ(v.area + "/vobs/a/a.c", pname);
  // Names follow a load state written since (the answer is kept between
  // calls only while the files stay as they were).
  view::LoadEntry moved = e;
  moved.name = "vobs/a/b.c";
  loads(v, {moved});
  ASSERT_EQ(0, hooks->obj_to_pname(hooks->ctx, "hooked_view", vob, elem, sizeof pname, pname));
  EXPECT_EQ(v.area + "/vobs/a/b.c", pname);
  loads(v, {});
  EXPECT_EQ(1002, hooks->obj_to_pname(hooks->ctx, "hooked_view", vob, elem, sizeof pname, pname));
  loads(v, {e});
  ASSERT_EQ(0, hooks->obj_to_pname(hooks->ctx, "hooked_view", vob, elem, sizeof pname, pname));
  EXPECT_EQ(v.area + "/vobs/a/a.c", pname);
  uint32_t sel = 0, loaded = 0;
  ASSERT_EQ(0, hooks->get_selected_ver(hooks->ctx, "hooked_view", vob, elem, &sel, &loaded));
  EXPECT_EQ(ver, loaded);
  char brtype[256];
  EXPECT_EQ(1002, hooks->get_mkbranch(hooks->ctx, "hooked_view", vob, elem, sizeof brtype, brtype));

  // The view finds the repositories it loads from through the registry.
  view_handle_t* h = nullptr;
  ASSERT_EQ(0, view_get_handle_by_tag("hooked_view", 1, &h));
  char host[64], path[1024];
  ASSERT_EQ(0, view_vob_get_path(h, &e.replica, sizeof host, host, sizeof path, path))
      << view_last_error();
  EXPECT_EQ(fs::canonical(home / "var/a.vbs"), fs::canonical(path));
  tbs_uuid_t other{};
  other.bytes[0] = 1;
  EXPECT_EQ(VIEW_ST_NO_ENTRY, view_vob_get_path(h, &other, sizeof host, host, sizeof path, path));
  EXPECT_STREQ("", path);
  view_free_handle(h);

  // Through libvob: the loaded version is the candidate the view holds.
  vob_co_candidate_t cands[8];
  int count = 0;
  ASSERT_EQ(0, vob_utl_co_candidates(vob, elem, 0, 0, "hooked_view", 0, cands, &count));
  ASSERT_EQ(1, count);
  EXPECT_EQ(ver, cands[0].ver);
  EXPECT_EQ(0u, cands[0].flags & VOB_CAND_NOT_LOADED);

  // A checkout in the view: the load state records the checked-out version.
  const std::string file = v.area + "/vobs/a/a.c";
  uint32_t co = 0;
  ASSERT_EQ(0, vob_utl_checkout_pvt(vob, file.c_str(), file.c_str(), elem, 0, 0, "hooked_view", 0,
                                    nullptr, 0, &ev, nullptr, nullptr, 0, &co));
  view::LoadState ls;
  std::string err;
  ASSERT_EQ(0, view::load_state_read(v.stg, &ls, &err)) << err;
  ASSERT_EQ(1u, ls.entries.size());
  tbs_oid_t co_oid{};
  ASSERT_EQ(0, vob_obj_get_oid(vob, co, &co_oid));
  EXPECT_TRUE(tbs_oid_eq(&ls.entries[0].ver, &co_oid));
  EXPECT_EQ(1, ls.entries[0].flags & 1);
  uint32_t flags = 0;
  tbs_uuid_t r{};
  ASSERT_EQ(0, view_ws_lookup_pn(file.c_str(), 0, 0, 0, &r, nullptr, nullptr, nullptr, nullptr,
                                 &flags, nullptr, nullptr, nullptr, 0, nullptr));
  EXPECT_EQ(uint32_t(VIEW_LF_LOADED | VIEW_LF_CHECKED_OUT), flags);
}

// In a hold each copy's hijack is its own, and the entry's recorded status
// counts as it is now; the next hold sees a copy edited since.
TEST_F(ViewHooks, HijacksInAHoldAreEachCopysOwn) {
  os_watch_start();  // as a process past its first asks: holds keep what they read
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  ASSERT_NE(nullptr, hooks);
  View v = make("hij", "hij_view");
  uint32_t a = 0, b = 0;
  view::LoadEntry ea, eb;
  ASSERT_NO_FATAL_FAILURE(copy_at_latest(v, "a.c", "a", &a, &ea));
  ASSERT_NO_FATAL_FAILURE(copy_at_latest(v, "b.c", "b", &b, &eb));
  auto as_copy = [&](view::LoadEntry* e) {
    struct stat sb {};
    ASSERT_EQ(0, lstat((v.area + "/" + e->name).c_str(), &sb));
    e->size = uint64_t(sb.st_size);
    e->mtime_ns = uint64_t(sb.st_mtim.tv_sec) * 1000000000u + uint64_t(sb.st_mtim.tv_nsec);
  };
  ASSERT_NO_FATAL_FAILURE(as_copy(&ea));
  ASSERT_NO_FATAL_FAILURE(as_copy(&eb));
  loads(v, {ea, eb});
  write_file(v.area + "/vobs/a/a.c", "edited");
  auto hijacked = [&](uint32_t elem) {
    int h = -1;
    EXPECT_EQ(0, hooks->get_hijacked(hooks->ctx, "hij_view", vob, elem, &h));
    return h;
  };
  {
    os_watch_scope hold;
    for (uint32_t elem : {a, a, b, b, a}) EXPECT_EQ(elem == a ? 1 : 0, hijacked(elem)) << elem;
  }
  // Its record taking the edited copy: no hijack from the next hold on (a
  // hold answers from the load state as it began).
  ASSERT_NO_FATAL_FAILURE(as_copy(&ea));
  loads(v, {ea, eb});
  {
    os_watch_scope hold;
    EXPECT_EQ(0, hijacked(a));
    EXPECT_EQ(0, hijacked(b));
  }
  write_file(v.area + "/vobs/a/b.c", "edited too");
  os_watch_scope hold;
  EXPECT_EQ(1, hijacked(b));
  EXPECT_EQ(0, hijacked(a));
}

// A checkout asks for the branch its rule makes: in a hold each view's own
// spec answers, and the next hold sees a spec rewritten at the same size.
TEST_F(ViewHooks, BranchesToMakeFollowEachViewsSpec) {
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  ASSERT_NE(nullptr, hooks);
  View a = make("mk_a", "mk_a_view");
  View b = make("mk_b", "mk_b_view");
  uint32_t elem = 0;
  view::LoadEntry e;
  ASSERT_NO_FATAL_FAILURE(copy_at_latest(a, "a.c", "", &elem, &e));
  loads(a, {e});
  loads(b, {e});
  std::string err;
  auto spec = [&](const View& v, const char* br) {
    ASSERT_EQ(
        0, view::stg_write_text(v.stg, "config_spec",
                                std::string("element * /main/LATEST -mkbranch ") + br + "\n", &err))
        << err;
  };
  auto branch = [&](const View& v) -> std::string {
    char buf[256] = "";
    const int st = hooks->get_mkbranch(hooks->ctx, v.tag.c_str(), vob, elem, sizeof buf, buf);
    return st == 0 ? std::string(buf) : "status " + std::to_string(st);
  };
  ASSERT_NO_FATAL_FAILURE(spec(a, "dev1"));
  ASSERT_NO_FATAL_FAILURE(spec(b, "dev2"));
  {
    os_watch_scope hold;
    for (const View* v : {&a, &b, &b, &a}) EXPECT_EQ(v == &a ? "dev1" : "dev2", branch(*v));
  }
  ASSERT_NO_FATAL_FAILURE(spec(a, "dev3"));
  os_watch_scope hold;
  EXPECT_EQ("dev3", branch(a));
  EXPECT_EQ("dev3", branch(a));
  EXPECT_EQ("dev2", branch(b));
}

// In a hold each name is answered by the copy area it lies in, whichever
// name was asked before it; the next hold looks at the areas again.
TEST_F(ViewHooks, PathsInAHoldAreAnsweredByTheirOwnArea) {
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  ASSERT_NE(nullptr, hooks);
  View a = make("area_a", "view_a");
  View b = make("area_b", "view_b");
  ASSERT_EQ(0, mkdir((a.area + "/sub").c_str(), 0755));
  struct Ask {
    std::string name;
    const View* in;  // null: in no view
  };
  auto ask_all = [&](const std::vector<Ask>& asks) {
    for (const Ask& k : asks) {
      vob_view_ident_t id;
      memset(&id, 0x7f, sizeof id);
      const int st = hooks->path_to_view(hooks->ctx, k.name.c_str(), &id);
      if (!k.in) {
        EXPECT_EQ(1002, st) << k.name;
        continue;
      }
      ASSERT_EQ(0, st) << k.name;
      EXPECT_STREQ(k.in->tag.c_str(), id.tag) << k.name;
      EXPECT_EQ(k.in->stg, id.storage) << k.name;
    }
  };
  const std::string none = dir.str() + "/x.c";
  {
    os_watch_scope hold;
    ask_all({{a.area + "/x.c", &a},
             {a.area + "/x.c", &a},
             {b.area + "/x.c", &b},
             {a.area + "/x.c", &a},
             {none, nullptr},
             {a.area + "/sub", &a},
             {a.area + "/sub/y.c", &a},
             {none, nullptr}});
  }
  ASSERT_EQ(0, unlink((a.area + "/" + view::kRootMarker).c_str()));
  os_watch_scope hold;
  ask_all({{a.area + "/x.c", nullptr}, {b.area + "/x.c", &b}, {a.area + "/x.c", nullptr}});
}

// A view that loads the repository root and one file, as a load leaves it,
// beside a view-private file.
// Directory reads and name lookups made after the hooks read the state
// take the hooks' reading form of the same files instead of reading it
// again, and answer as from a read of their own: with change records
// waiting at the read (a removal leaves a gap in that form, a name set
// again), then with one appended after it, then with the state rewritten.
TEST_F(ViewHooks, DirectoryReadsShareTheHooksReadOfTheLoadState) {
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  ASSERT_NE(nullptr, hooks);
  View v = make("sharedir", "sharedir_view");
  uint32_t elem = mkelem("c.c");
  view::LoadEntry e = entry("vobs/a/c.c", 1, 0, 4);
  ASSERT_NO_FATAL_FAILURE(at_latest(elem, &e));
  fs::create_directories(v.area + "/vobs/a");
  write_file(v.area + "/vobs/a/c.c", "");
  write_file(v.area + "/vobs/a/b.c", "changed");
  write_file(v.area + "/vobs/a/private.txt", "mine");
  auto b = entry("vobs/a/b.c", 1, 0x20, 2), gone = entry("vobs/a/gone.c", 1, 0x30, 3);
  b.flags = 1;
  auto state = [&]() {
    loads(v, {entry("vobs", 2, 0x01), entry("vobs/a", 2, 0x02, 1), gone, b, e,
              entry("vobs/a/z.c", 1, 0x40)});
    std::string err;
    view::LoadState now;
    view::LoadStateFiles files;
    ASSERT_EQ(0, view::load_state_read(v.stg, &now, &err, &files)) << err;
    auto again = b;
    again.rule = 7;
    for (auto [change, x] : {std::pair{view::kChangeRemove, gone}, {view::kChangeSet, again}})
      ASSERT_EQ(0, view::load_change_append(v.stg, now.generation, change, x, &files, &err)) << err;
  };
  view_handle_t* h = nullptr;
  ASSERT_EQ(0, view_get_handle_by_tag("sharedir_view", 1, &h));
  // What the directory and its names answer: each record's fields, and
  // each name's element.
  auto answers = [&]() {
    std::vector<std::string> out;
    view_fhandle_t fh;
    EXPECT_EQ(0, view_get_fhandle((v.area + "/vobs/a").c_str(), 1, &fh)) << view_last_error();
    std::vector<uint8_t> buf(16000);
    uint64_t next = 0;
    size_t n = 0;
    int eof = 0;
    EXPECT_EQ(0, view_readdir_ext(h, &fh, 0, nullptr, VIEW_READDIR_ALL, buf.size(), &next, &n, &eof,
                                  buf.data()));
    for (const Rec& r : parse(buf.data(), n)) {
      char o[TBS_OID_STR_SIZE], w[TBS_OID_STR_SIZE], f[TBS_OID_STR_SIZE] = "none";
      tbs_oid_to_str(&r.oid, o, sizeof o);
      tbs_oid_to_str(&r.ver, w, sizeof w);
      view_fhandle_t one;
      if (view_get_fhandle((v.area + "/vobs/a/" + r.name).c_str(), 0, &one) == 0)
        tbs_oid_to_str(&one.elem, f, sizeof f);
      out.push_back(r.name + " " + std::to_string(r.flags) + " " + std::to_string(r.rule) + " " +
                    std::to_string(r.mtype) + " " + o + " " + w + " " + f);
    }
    return out;
  };
  state();
  const std::vector<std::string> own = answers();  // read by the directory index itself
  ASSERT_EQ(4u, own.size());
  // Loaded, checked out, its copy changed, its rule the record's set
  // again; gone.c removed.
  const uint32_t b_flags = VIEW_LF_LOADED | VIEW_LF_CHECKED_OUT | VIEW_LF_HIJACKED;
  EXPECT_EQ(0u, own[0].rfind("b.c " + std::to_string(b_flags) + " 7 ", 0)) << own[0];
  EXPECT_EQ(0u, own[2].rfind("private.txt " + std::to_string(VIEW_LF_PRIVATE) + " ", 0)) << own[2];

  state();
  char pname[1024];
  ASSERT_EQ(0, hooks->obj_to_pname(hooks->ctx, "sharedir_view", vob, elem, sizeof pname, pname));
  EXPECT_EQ(v.area + "/vobs/a/c.c", pname);
  const uint64_t before = view::load_state_read_count();
  EXPECT_EQ(own, answers());
  EXPECT_EQ(before, view::load_state_read_count());

  // Appended after the read: taken in place, the hooks still answering.
  std::string err;
  view::LoadState now;
  view::LoadStateFiles files;
  ASSERT_EQ(0, view::load_state_read(v.stg, &now, &err, &files)) << err;
  auto added = entry("vobs/a/n.c", 1, 0x50, 5);
  ASSERT_EQ(0,
            view::load_change_append(v.stg, now.generation, view::kChangeSet, added, &files, &err))
      << err;
  const uint64_t after = view::load_state_read_count();
  std::vector<std::string> more = answers();
  ASSERT_EQ(5u, more.size());
  EXPECT_EQ(0u, more[2].rfind("n.c " + std::to_string(VIEW_LF_LOADED) + " 5 ", 0)) << more[2];
  ASSERT_EQ(0, hooks->obj_to_pname(hooks->ctx, "sharedir_view", vob, elem, sizeof pname, pname));
  EXPECT_EQ(after, view::load_state_read_count());

  // A state written since is read again.
  loads(v, {entry("vobs", 2, 0x01), entry("vobs/a", 2, 0x02, 1), e});
  ASSERT_EQ(0, hooks->obj_to_pname(hooks->ctx, "sharedir_view", vob, elem, sizeof pname, pname));
  std::vector<std::string> last = answers();
  ASSERT_EQ(3u, last.size());
  EXPECT_EQ(0u, last[0].rfind("b.c " + std::to_string(VIEW_LF_PRIVATE) + " ", 0)) << last[0];
  EXPECT_EQ(0u, last[1].rfind("c.c ", 0)) << last[1];
  view_free_handle(h);
}

// Folders whose entries lie apart in the state, in stretches of one, two,
// three and more, some removed, answer with their own entries: read by
// the directory index, from the hooks' shared read, and with records
// appended after it.
TEST_F(ViewHooks, FoldersWhoseEntriesLieApartListTheirOwn) {
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  ASSERT_NE(nullptr, hooks);
  View v = make("apart", "apart_view");
  uint32_t elem = 0;
  view::LoadEntry c;
  ASSERT_NO_FATAL_FAILURE(copy_at_latest(v, "c.c", "", &elem, &c));
  fs::create_directories(v.area + "/vobs/a/s");
  fs::create_directories(v.area + "/vobs/b");
  // Each folder's stretches in state order; "-" names are removed.
  const std::vector<std::pair<std::string, std::vector<std::string>>> stretches = {
      {"a", {"a0", "a1", "-a2", "a3"}},
      {"b", {"b0"}},
      {"a", {"a4"}},
      {"b", {"b1", "b2"}},
      {"a", {"a5", "a6"}},
      {"a/s", {"s0", "s1", "s2"}},
      {"a", {"a7", "a8", "a9"}},
      {"b", {"-b3"}},
      {"a", {"b4"}},
      {"b", {"b5", "b6", "b7", "b8"}},
      {"a", {"a10", "-a11", "a12"}}};
  std::vector<view::LoadEntry> state{entry("vobs", 2, 0x01), entry("vobs/a", 2, 0x02),
                                     entry("vobs/b", 2, 0x03), entry("vobs/a/s", 2, 0x04), c};
  std::vector<view::LoadEntry> removed;
  std::map<std::string, std::set<std::string>> want = {{"a", {"c.c", "s"}}, {"b", {}}, {"a/s", {}}};
  uint8_t b = 0x10;
  for (const auto& [folder, leaves] : stretches)
    for (const std::string& l : leaves) {
      const bool gone = l[0] == '-';
      state.push_back(entry("vobs/" + folder + "/" + l.substr(gone), 1, b, b));
      b = static_cast<uint8_t>(b + 2);
      if (gone)
        removed.push_back(state.back());
      else
        want[folder].insert(l);
    }
  std::string err;
  view::LoadState now;
  view::LoadStateFiles files;
  auto write_state = [&] {
    loads(v, state);
    ASSERT_EQ(0, view::load_state_read(v.stg, &now, &err, &files)) << err;
    for (const auto& r : removed)
      ASSERT_EQ(
          0, view::load_change_append(v.stg, now.generation, view::kChangeRemove, r, &files, &err))
          << err;
  };
  ASSERT_NO_FATAL_FAILURE(write_state());
  view_handle_t* h = nullptr;
  ASSERT_EQ(0, view_get_handle_by_tag("apart_view", 1, &h));
  auto listed = [&] {
    std::map<std::string, std::set<std::string>> got;
    for (const auto& [folder, names] : want) {
      int eof = 0;
      for (const Rec& r : list_whole("apart_view", v.area + "/vobs/" + folder, &eof))
        got[folder].insert(r.name);
      EXPECT_EQ(1, eof) << folder;
    }
    return got;
  };
  // A name of each folder looked up once the folders are listed, one
  // removed and one of another folder.
  auto rules = [&] {
    std::vector<uint32_t> got;
    for (const char* name : {"a/a3", "a/a12", "b/b8", "a/s/s1", "a/a11", "b/b4"}) {
      view_fhandle_t fh;
      const std::string path = v.area + "/vobs/" + name;
      const size_t slash = path.rfind('/');
      EXPECT_EQ(0, view_get_fhandle(path.substr(0, slash).c_str(), 1, &fh));
      uint32_t attrs = 0, rule = 0;
      got.push_back(
          view_lookup_ext(h, &fh, path.c_str() + slash + 1, nullptr, nullptr, &attrs, &rule) == 0
              ? rule
              : 0);
    }
    return got;
  };
  const std::vector<uint32_t> want_rules = {0x16, 0x40, 0x3a, 0x26, 0, 0};
  EXPECT_EQ(want, listed());
  EXPECT_EQ(want_rules, rules());
  // Written again: the hooks' read of it serves the directories.
  ASSERT_NO_FATAL_FAILURE(write_state());
  char pname[1024];
  ASSERT_EQ(0, hooks->obj_to_pname(hooks->ctx, "apart_view", vob, elem, sizeof pname, pname));
  const uint64_t before = view::load_state_read_count();
  EXPECT_EQ(want, listed());
  EXPECT_EQ(want_rules, rules());
  EXPECT_EQ(before, view::load_state_read_count());
  // Appended: folders in turn, then three and more of one in a row.
  for (const char* name : {"a/n0", "b/n1", "a/n2", "a/n3", "a/n4", "a/n5", "b/n6", "b/n7"}) {
    ASSERT_EQ(0,
              view::load_change_append(v.stg, now.generation, view::kChangeSet,
                                       entry(std::string("vobs/") + name, 1, b, b), &files, &err))
        << err;
    b = static_cast<uint8_t>(b + 2);
    want[std::string(name, 1)].insert(name + 2);
  }
  EXPECT_EQ(want, listed());
  view_free_handle(h);
}

struct Loaded {
  View v;
  uint32_t root = 0, root_ver = 0, elem = 0, ver = 0;
  std::string file, priv;
};

class ViewBound : public ViewHooks {
 protected:
  Loaded load_one(const std::string& leaf, const std::string& tag) {
    Loaded l;
    l.v = make(leaf, tag);
    l.elem = mkelem("a.c");
    uint32_t br = 0;
    EXPECT_EQ(0, vob_elem_get_main_branch(vob, l.elem, &br));
    EXPECT_EQ(0, vob_branch_get_latest_ver(vob, br, &l.ver));
    EXPECT_EQ(0, vob_ob_get_root_nsdir_elem(vob, &l.root));
    EXPECT_EQ(0, vob_elem_get_main_branch(vob, l.root, &br));
    EXPECT_EQ(0, vob_branch_get_latest_ver(vob, br, &l.root_ver));
    tbs_oid_t replica{};
    EXPECT_EQ(0, vob_ob_get_replica_oid(vob, &replica));
    std::vector<view::LoadEntry> es = {entry("vobs/a", 2, 0), entry("vobs/a/a.c", 1, 0)};
    const uint32_t ids[2][2] = {{l.root, l.root_ver}, {l.elem, l.ver}};
    for (int i = 0; i < 2; i++) {
      memcpy(es[i].replica.bytes, replica.bytes, 16);
      EXPECT_EQ(0, vob_obj_get_oid(vob, ids[i][0], &es[i].elem));
      EXPECT_EQ(0, vob_obj_get_oid(vob, ids[i][1], &es[i].ver));
    }
    fs::create_directories(l.v.area + "/vobs/a");
    l.file = l.v.area + "/vobs/a/a.c";
    l.priv = l.v.area + "/vobs/a/notes.txt";
    write_file(l.file, "");
    write_file(l.priv, "mine\n");
    loads(l.v, es);
    return l;
  }
};

// The view-bound repository calls answer for loaded names; a view-private
// name and a path in no view answer as with no view.
TEST_F(ViewBound, LoadedNamesResolveThroughTheRepositoryCalls) {
  Loaded l = load_one("bound", "bound_view");
  const std::string outside = dir.str() + "/elsewhere.c";
  write_file(outside, "");
  struct Case {
    std::string path;
    int view_st;  // vob_utl_get_view_from_path
    int st;       // vob_resolve_elem and vob_resolve_l_vob_obj
    uint32_t elem, ver;
  } cases[] = {
      {l.file, 0, 0, l.elem, l.ver},
      {l.v.area + "/vobs/a", 0, 0, l.root, l.root_ver},
      {l.v.area + "/vobs/a/./a.c", 0, 0, l.elem, l.ver},
      {l.priv, 0, VOB_ST_NOT_FOUND, 0, 0},
      {l.v.area + "/vobs/a/gone.c", 0, VOB_ST_NOT_FOUND, 0, 0},
      {outside, VOB_ST_NOT_FOUND, VOB_ST_NOT_FOUND, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    char tag[256] = "";
    EXPECT_EQ(c.view_st, vob_utl_get_view_from_path(c.path.c_str(), sizeof tag, tag));
    if (c.view_st == 0) {
      EXPECT_STREQ("bound_view", tag);
    }
    vob_vob_h_t_struct* got = nullptr;
    uint32_t dbid = 0;
    EXPECT_EQ(c.st, vob_resolve_elem(c.path.c_str(), 0, &got, &dbid));
    if (c.st == 0) {
      EXPECT_EQ(vob, got);
      EXPECT_EQ(c.elem, dbid);
    }
    dbid = 0;
    EXPECT_EQ(c.st, vob_resolve_l_vob_obj(c.path.c_str(), 0, &got, &dbid));
    if (c.st == 0) {
      EXPECT_EQ(c.ver, dbid);
    }
    // A selector that is a pathname: the loaded version, else no selector
    // at all as before.
    dbid = 0;
    int gst = vob_resolve_general(c.path.c_str(), 0, nullptr, 1, &got, &dbid, 0, 0);
    EXPECT_EQ(c.st == 0 ? 0 : int(VOB_ST_INVALID), gst);
    if (c.st == 0) {
      EXPECT_EQ(c.ver, dbid);
    }
  }
  vob_vob_h_t_struct* got = nullptr;
  uint32_t dir_elem = 0;
  ASSERT_EQ(0, vob_resolve_nsdir((l.v.area + "/vobs/a").c_str(), 0, &got, &dir_elem));
  EXPECT_EQ(l.root, dir_elem);
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_resolve_nsdir(l.file.c_str(), 0, &got, &dir_elem));

  // An object's pathname in the view; none in no view.
  char pname[1024];
  for (uint32_t obj : {l.elem, l.ver}) {
    ASSERT_EQ(0, vob_obj_to_pname(vob, obj, "bound_view", sizeof pname, pname));
    EXPECT_EQ(l.file, pname);
    EXPECT_EQ(VOB_ST_NOT_FOUND, vob_obj_to_pname(vob, obj, nullptr, sizeof pname, pname));
  }
  // A version other than the loaded one is named by its extension.
  uint32_t v0 = 0;
  ASSERT_EQ(0, vob_elem_idstr_to_version(vob, l.root, "/main/0", &v0));
  ASSERT_NE(l.root_ver, v0);
  ASSERT_EQ(0, vob_obj_to_pname(vob, v0, "bound_view", sizeof pname, pname));
  EXPECT_EQ(l.v.area + "/vobs/a@@/main/0", pname);
  stg_area_t area = stg_create_area(0);
  char** names = nullptr;
  int count = 0;
  ASSERT_EQ(0, vob_utl_get_visible_pnames(vob, l.elem, "bound_view", area, &names, &count));
  ASSERT_EQ(1, count);
  EXPECT_EQ(l.file, names[0]);
  stg_free_area(area);

  // The version the view loads; none for an element it does not load or
  // in no view.
  uint32_t ver = 0;
  ASSERT_EQ(0, vob_elem_get_view_version(vob, l.elem, "bound_view", 0, &ver));
  EXPECT_EQ(l.ver, ver);
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_elem_get_view_version(vob, l.elem, nullptr, 0, &ver));
  uint32_t other = mkelem("b.c");
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_elem_get_view_version(vob, other, "bound_view", 0, &ver));
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_obj_to_pname(vob, other, "bound_view", sizeof pname, pname));
}

// True while some description waits for the lock on the file (waiters are
// the "->" lines of /proc/locks).
bool lock_has_waiter(const std::string& path) {
  struct stat sb;
  if (stat(path.c_str(), &sb) != 0) return false;
  std::ifstream in("/proc/locks");
  const std::string ino = ":" + std::to_string(sb.st_ino) + " ";
  for (std::string line; std::getline(in, line);)
    if (line.find("->") != std::string::npos && line.find(ino) != std::string::npos) return true;
  return false;
}

// A checkout recorded while a load runs waits for it and keeps what the
// load wrote; the load's final write never drops the checkout either.
TEST_F(ViewBound, LoadNotifyWaitsForARunningLoad) {
  Loaded l = load_one("racing", "racing_view");
  const std::string lock = l.v.stg + "/load.lock";
  std::atomic<bool> locked{false}, notified{false};
  std::thread load([&] {
    // The load: holds its lock from reading the state to writing it back.
    int fd = os_lock_file(lock.c_str(), 0600, 1);
    view::LoadState ls;
    std::string err;
    EXPECT_EQ(0, view::load_state_read(l.v.stg, &ls, &err)) << err;
    locked = true;
    tv_testing::wait_until([&] { return notified || lock_has_waiter(lock); });
    ls.entries.push_back(entry("vobs/a/new.c", 1, 0x40));
    EXPECT_EQ(0, view::load_state_write(l.v.stg, ls, &err)) << err;
    close(fd);
  });
  ASSERT_TRUE(tv_testing::wait_until([&] { return locked.load(); }));
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  ASSERT_NE(nullptr, hooks);
  EXPECT_EQ(0, hooks->load_notify(hooks->ctx, "racing_view", vob, l.elem, l.ver,
                                  VOB_VIEW_LOAD_CHECKOUT, l.file.c_str()));
  notified = true;
  load.join();
  view::LoadState ls;
  std::string err;
  ASSERT_EQ(0, view::load_state_read(l.v.stg, &ls, &err)) << err;
  std::map<std::string, uint8_t> flags;
  for (const auto& e : ls.entries) flags[e.name] = e.flags;
  EXPECT_EQ(1u, flags.count("vobs/a/new.c"));
  ASSERT_EQ(1u, flags.count("vobs/a/a.c"));
  EXPECT_EQ(1, flags["vobs/a/a.c"] & 1);
}

// A killed load's journal names the loaded file as the load left it; a
// checkout recorded afterwards folds the journal in, so reading the state
// (which applies the journal) shows both the checkout and the killed
// load's work.
TEST_F(ViewBound, LoadNotifyFoldsAKilledLoadsJournal) {
  Loaded l = load_one("killed", "killed_view");
  view::LoadState ls;
  std::string err;
  ASSERT_EQ(0, view::load_state_read(l.v.stg, &ls, &err)) << err;
  view::LoadEntry e = ls.entries[1];
  ASSERT_EQ("vobs/a/a.c", e.name);
  struct stat sb;
  ASSERT_EQ(0, stat(l.file.c_str(), &sb));
  e.size = uint64_t(sb.st_size);
  e.mtime_ns = uint64_t(sb.st_mtim.tv_sec) * 1000000000ull + uint64_t(sb.st_mtim.tv_nsec);
  e.mode = sb.st_mode & 07777;
  // It had also renamed a new file into place.
  const std::string fresh = l.v.area + "/vobs/a/new.c";
  write_file(fresh, "new\n");
  view::LoadEntry n = e;
  n.name = "vobs/a/new.c";
  n.elem = oid_of(0x50);
  ASSERT_EQ(0, stat(fresh.c_str(), &sb));
  n.size = uint64_t(sb.st_size);
  n.mtime_ns = uint64_t(sb.st_mtim.tv_sec) * 1000000000ull + uint64_t(sb.st_mtim.tv_nsec);
  n.mode = sb.st_mode & 07777;
  // Each journal record is the entry's record as the load state stores it.
  std::string journal;
  for (const view::LoadEntry& x : {e, n}) {
    tv_testing::TempDir scratch("journal");
    view::LoadState one;
    one.entries = {x};
    ASSERT_EQ(0, view::load_state_write(scratch.str(), one, &err)) << err;
    std::ifstream in(scratch / "load_state", std::ios::binary);
    std::string rec((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rec.erase(0, view::kLsHeaderSize);
    ASSERT_EQ(0u, rec.size() % 4);
    std::string hd(8, '\0');
    os_put_le32(reinterpret_cast<uint8_t*>(&hd[0]), uint32_t(8 + rec.size()));
    os_put_le32(reinterpret_cast<uint8_t*>(&hd[4]), view::stg_crc32(rec.data(), rec.size()));
    journal += hd + rec;
  }
  write_file(l.v.stg + "/load_journal", journal);

  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  ASSERT_NE(nullptr, hooks);
  ASSERT_EQ(0, hooks->load_notify(hooks->ctx, "killed_view", vob, l.elem, l.ver,
                                  VOB_VIEW_LOAD_CHECKOUT, l.file.c_str()));
  ws_handle_t* ws = nullptr;
  ASSERT_EQ(0, ws_get_handle(l.v.area.c_str(), 0, &ws)) << view_last_error();
  ASSERT_EQ(0, view::ws_read_load_state(ws, &ls, &err)) << err;
  ws_free_handle(ws);
  std::map<std::string, uint8_t> flags;
  for (const auto& x : ls.entries) flags[x.name] = x.flags;
  ASSERT_EQ(1u, flags.count("vobs/a/a.c"));
  EXPECT_EQ(1, flags["vobs/a/a.c"] & 1);
  EXPECT_EQ(1u, flags.count("vobs/a/new.c"));
  EXPECT_EQ(0u, fs::file_size(l.v.stg + "/load_journal"));
}

// Checkouts and checkins append to load_changes; a writer killed at any
// point (mid-record, mid-fold) leaves a state that reads whole, and the next
// change cuts a torn tail before it appends, so it is not lost behind it.
TEST_F(ViewBound, ChangesSurviveAWriterKilledAnywhere) {
  Loaded l = load_one("changes", "changes_view");
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  ASSERT_NE(nullptr, hooks);
  view::LoadState ls;
  std::string err;
  ASSERT_EQ(0, view::load_state_read(l.v.stg, &ls, &err)) << err;
  const uint64_t gen0 = ls.generation;
  const std::string state = l.v.stg + "/load_state";
  auto generation = [&] {
    uint8_t h[24] = {};
    std::ifstream in(state, std::ios::binary);
    in.read(reinterpret_cast<char*>(h), sizeof h);
    return in ? os_le64(h + 16) : 0;
  };
  pid_t pid = fork();
  if (pid == 0) {
    for (unsigned i = 0;; i++)
      if (hooks->load_notify(hooks->ctx, "changes_view", vob, l.elem, l.ver,
                             i % 2 ? VOB_VIEW_LOAD_CHECKIN : VOB_VIEW_LOAD_CHECKOUT,
                             l.file.c_str()) != 0)
        _exit(1);
  }
  ASSERT_GT(pid, 0);
  // Killed once it has folded the changes into the state at least twice.
  bool folded = tv_testing::wait_until([&] { return generation() >= gen0 + 2; });
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(folded);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(0, view::load_state_read(l.v.stg, &ls, &err)) << err;
  ASSERT_EQ(2u, ls.entries.size());
  EXPECT_EQ("vobs/a/a.c", ls.entries[1].name);

  // A torn record at the end, then a checkin: read back, the checkin holds.
  std::string ch = l.v.stg + "/" + view::kLoadChanges;
  {
    std::ofstream out(ch, std::ios::binary | std::ios::app);
    out << std::string("\x40\0\0\0garbage", 11);
  }
  ASSERT_EQ(0, hooks->load_notify(hooks->ctx, "changes_view", vob, l.elem, l.ver,
                                  VOB_VIEW_LOAD_CHECKOUT, l.file.c_str()));
  ASSERT_EQ(0, view::load_state_read(l.v.stg, &ls, &err)) << err;
  ASSERT_EQ(2u, ls.entries.size());
  EXPECT_EQ(1, ls.entries[1].flags & 1);
  // An old state without load_changes still reads, and what another writer
  // did to the files is seen by the next change (the cache follows them).
  view::LoadState whole = ls;
  whole.generation++;
  whole.entries[1].flags = 0;
  ASSERT_EQ(0, view::load_state_write(l.v.stg, whole, &err)) << err;
  EXPECT_FALSE(fs::exists(ch));
  ASSERT_EQ(0, view::load_state_read(l.v.stg, &ls, &err)) << err;
  EXPECT_EQ(0, ls.entries[1].flags & 1);
  ASSERT_EQ(0, hooks->load_notify(hooks->ctx, "changes_view", vob, l.elem, l.ver,
                                  VOB_VIEW_LOAD_REMOVE, l.file.c_str()));
  ASSERT_EQ(0, view::load_state_read(l.v.stg, &ls, &err)) << err;
  ASSERT_EQ(1u, ls.entries.size());
  EXPECT_EQ("vobs/a", ls.entries[0].name);
  EXPECT_EQ(whole.generation, ls.generation);
  // Changes recorded against an older state (a writer killed between its
  // whole write and dropping them) are not applied.
  write_file(ch,
             view::load_change_encode(whole.generation - 1, view::kChangeRemove, whole.entries[0]));
  ASSERT_EQ(0, view::load_state_read(l.v.stg, &ls, &err)) << err;
  EXPECT_EQ(2u, ls.entries.size());
}

// tvview end to end: make, list, describe, refuse, remove.
TEST_F(ViewCore, TvviewEndToEnd) {
  const std::string tvview = tv_testing::bin_dir() + "/tvview";
  const std::string area = (dir.path() / "demo").string();
  auto r = tv_testing::run({tvview, "mkview", "-tag", "demo_view", "-ptime", area});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("Created snapshot view directory")) << r.out;
  EXPECT_TRUE(fs::exists(area + "/view.stg/.view"));
  EXPECT_TRUE(fs::exists(area + "/.tolvane_view"));

  r = tv_testing::run({tvview, "mkview", "-tag", "demo_view", (dir.path() / "again").string()});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("A registry entry already exists for \"demo_view\""));
  EXPECT_FALSE(fs::exists(dir.path() / "again"));

  r = tv_testing::run({tvview, "lsview"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("demo_view")) << r.out;
  r = tv_testing::run({tvview, "describe", "demo_view"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("copy area: " + area)) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("keeps version times: yes")) << r.out;
  r = tv_testing::run({tvview, "describe", area + "/view.stg"});
  EXPECT_EQ(0, r.status) << r.err;

  // Config specs and updates go to the load side; nothing to load here.
  const std::string spec = (dir.path() / "spec").string();
  write_file(spec, "element * /main/LATEST\n");
  r = tv_testing::run({tvview, "setcs", area, spec});
  EXPECT_EQ(0, r.status) << r.err;
  r = tv_testing::run({tvview, "update", "-print", area});
  EXPECT_EQ(0, r.status) << r.err;
  r = tv_testing::run({tvview, "update", dir.path().string()});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("is not in a snapshot view")) << r.err;
  write_file(spec, "element * /main/LATEST\nbogus line\n");
  r = tv_testing::run({tvview, "setcs", area, spec});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("2:")) << r.err;
  r = tv_testing::run({tvview, "rmview", area, "extra"});
  EXPECT_EQ(2, r.status);
  r = tv_testing::run({tvview, "rmview", "-tag", "demo_view", area});
  EXPECT_EQ(2, r.status);

  // Removing from inside the view is refused.
  r = tv_testing::run({tvview, "rmview", "."}, "", {}, std::chrono::seconds(60), area);
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("view is in use")) << r.err;

  r = tv_testing::run({tvview, "rmview", "-tag", "demo_view"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_FALSE(fs::exists(area));
  r = tv_testing::run({tvview, "lsview", "demo_view"});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(0, rgy_count(RGY_CLASS_VIEW_OBJECT));
}

}  // namespace

namespace {

// Update logs made within one second get names of their own: the second
// never replaces the first.
TEST(ViewLogName, LogsOfOneSecondGetTheirOwnNames) {
  char tmpl[] = "/tmp/tvlogXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::vector<std::string> names;
  for (int i = 0; i < 3; i++) {
    char buf[1024];
    snprintf(buf, sizeof buf, "%s", tmpl);
    ASSERT_EQ(0, ws_log_make_def_pname("update.", sizeof buf, buf));
    names.push_back(buf);
    std::ofstream(buf) << i;
  }
  // Most runs stay within one second; a run across a second boundary
  // starts a fresh name, which is also its own.
  EXPECT_NE(names[0], names[1]);
  EXPECT_NE(names[1], names[2]);
  EXPECT_NE(names[0], names[2]);
  for (const std::string& n : names) EXPECT_EQ(0u, n.find(std::string(tmpl) + "/update."));
  std::filesystem::remove_all(tmpl);
}

// Inside a watch hold the view's load state and folder names are checked
// once, yet this process's own change of the loads is seen at once, and
// after the hold another process's change of them and a folder swapped for
// a link are seen.
TEST_F(ViewCore, LoadsAndFoldersKeptForAHoldSeeEveryChange) {
  View v = make("heldloads", "heldloads_view");
  fs::create_directories(v.area + "/vobs/sub");
  fs::create_directories(v.area + "/other");
  write_file(v.area + "/vobs/sub/a.c", "a\n");
  write_file(v.area + "/other/a.c", "b\n");
  auto put = [&](uint64_t generation, uint8_t elem) {
    view::LoadState ls;
    ls.generation = generation;
    ls.entries = {entry("vobs", 2, 0x01), entry("vobs/sub", 2, 0x02),
                  entry("vobs/sub/a.c", 1, elem)};
    std::string err;
    ASSERT_EQ(0, view::load_state_write(v.stg, ls, &err)) << err;
  };
  auto elem_of = [&](const std::string& rel, tbs_oid_t* elem, std::string* where) {
    tbs_uuid_t replica{}, vuuid{};
    tbs_oid_t obj{}, ver{};
    uint32_t mtype = 0, ftype = 0, flags = 0, rule = 0;
    char name[256];
    int st = view_ws_lookup_pn((v.area + rel).c_str(), 0, 0, 0, &replica, &obj, elem, &mtype,
                               &ftype, &flags, &ver, &rule, &vuuid, sizeof name, name);
    view_fhandle_t fh;
    if (st == 0 && view_get_fhandle((v.area + rel).c_str(), 0, &fh) == 0) *where = fh.pname;
    return st;
  };
  auto is = [](const tbs_oid_t& got, uint8_t b) {
    const tbs_oid_t want = oid_of(b);
    return tbs_oid_eq(&got, &want);
  };
  const std::string real = fs::canonical(v.area).string();
  tbs_oid_t elem{};
  std::string where;
  put(1, 0x50);
  os_watch_hold();
  ASSERT_EQ(0, elem_of("/vobs/sub/a.c", &elem, &where)) << view_last_error();
  EXPECT_TRUE(is(elem, 0x50));
  EXPECT_EQ(real + "/vobs/sub/a.c", where);
  put(2, 0x60);  // this process's own change, inside the hold
  ASSERT_EQ(0, elem_of("/vobs/sub/a.c", &elem, &where)) << view_last_error();
  EXPECT_TRUE(is(elem, 0x60));
  os_watch_release();

  // Another process's change, and sub swapped for a link, after the hold.
  pid_t child = fork();
  if (child == 0) {
    view::LoadState ls;
    ls.generation = 3;
    ls.entries = {entry("vobs", 2, 0x01), entry("vobs/sub", 2, 0x02),
                  entry("vobs/sub/a.c", 1, 0x70)};
    std::string err;
    _exit(view::load_state_write(v.stg, ls, &err) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  os_watch_hold();
  ASSERT_EQ(0, elem_of("/vobs/sub/a.c", &elem, &where)) << view_last_error();
  EXPECT_TRUE(is(elem, 0x70));
  os_watch_release();
  fs::rename(v.area + "/vobs/sub", v.area + "/vobs/old");
  fs::create_symlink("../other", v.area + "/vobs/sub");
  view_fhandle_t fh;
  os_watch_hold();
  ASSERT_EQ(0, view_get_fhandle((v.area + "/vobs/sub/a.c").c_str(), 0, &fh));
  EXPECT_EQ(real + "/other/a.c", std::string(fh.pname));
  os_watch_release();
}

// The repository a path in the view lies in, answered on a thread of its
// own (its own tag memo), with the look-up by the view's load state on or
// off: status, tag, storage, element and version.
std::string resolved_on_own_thread(const std::string& path, bool by_load_state) {
  const vob_view_hooks_t orig = *vob_view_get_hooks();
  vob_view_hooks_t h = orig;
  if (!by_load_state) h.replica_along = nullptr;
  EXPECT_EQ(0, vob_view_set_hooks(&h));
  std::string text;
  std::thread t([&] {
    vob_vob_h_t_struct* got = nullptr;
    uint32_t e = 0, ver = 0;
    const int st = vob_resolve_elem(path.c_str(), 0, &got, &e);
    const int st2 = vob_resolve_l_vob_obj(path.c_str(), 0, &got, &ver);
    char tag[256] = "", stg[1024] = "";
    if (st == 0 && got) {
      vob_ob_get_tag(got, 0, sizeof tag, tag);
      vob_ob_get_storage(got, sizeof stg, stg);
    }
    text = std::to_string(st) + "/" + std::to_string(st2) + " " + tag + " " + stg + " " +
           std::to_string(e) + " " + std::to_string(ver);
  });
  t.join();
  EXPECT_EQ(0, vob_view_set_hooks(&orig));
  return text;
}

// A repository moved (its storage renamed, its registry entry given the new
// place) while this process holds a handle of it: the look-up by the load
// state opens it where the registry says, as the tags' look-up does.
TEST_F(ViewBound, AMovedRepositoryIsFoundAtItsNewPlaceByEitherLookUp) {
  Loaded l = load_one("moved", "moved_view");
  tbs_uuid_t r{};
  ASSERT_EQ(0, vob_ob_get_replica_oid(vob, reinterpret_cast<tbs_oid_t*>(&r)));
  const std::string from = (home / "var/a.vbs").string(), to = (home / "var/moved.vbs").string();
  EXPECT_EQ(resolved_on_own_thread(l.file, false), resolved_on_own_thread(l.file, true));
  fs::rename(from, to);
  rgy_cursor_t c = 0;
  rgy_entry_t e[4];
  int32_t n = 0;
  ASSERT_EQ(0, rgy_findbyuuid_entry(RGY_CLASS_VOB_OBJECT, nullptr, nullptr, RGY_F_REPLICA_UUID, &r,
                                    &c, 4, e, &n));
  if (c) rgy_close_cursor(&c);
  ASSERT_EQ(1, n);
  ASSERT_EQ(0, rgy_remove_entry(RGY_CLASS_VOB_OBJECT, nullptr, e[0]));
  ASSERT_EQ(0, rgy_setstring_in_entry(e[0], RGY_F_HPATH, to.c_str()));
  ASSERT_EQ(0, rgy_setstring_in_entry(e[0], RGY_F_GPATH, to.c_str()));
  ASSERT_EQ(0, rgy_add_entry(RGY_CLASS_VOB_OBJECT, e[0]));
  rgy_delete_entry(&e[0]);
  const std::string by_tags = resolved_on_own_thread(l.file, false);
  EXPECT_NE(by_tags.find(to), std::string::npos) << by_tags;
  EXPECT_EQ(by_tags, resolved_on_own_thread(l.file, true));
}

}  // namespace

// The library against real repositories on disk: a private product home
// with the schema templates and the registry, a private lock manager, and
// repositories created, reopened, changed and read back.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../src/vob_int.h"
#include "lockmgr/lm_net.h"
#include "lockmgr/lm_proto.h"
#include "os/watch.h"
#include "testing/support.h"
#include "testing/vob_writer.h"
#include "vob/vob.h"
#include "vob/vob_check.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"
#include "vob/vob_replica.h"
#include "vob/vob_view.h"
#include "xdr2/rgy.h"

namespace fs = std::filesystem;

namespace {

class VobRepo : public ::testing::Test {
 protected:
  tv_testing::TempHome home;
  tv_testing::PrivateLockManager lockmgr;
  vob_vob_h_t_struct* vob = nullptr;

  void SetUp() override {
    ASSERT_TRUE(lockmgr.started());
    home.install_templates();
    ASSERT_EQ(0, vob_ob_create_fl_schema((home / "var/a.vbs").c_str(), "/vobs/a",
                                         "first repository", 0, 0, &vob))
        << product_log();
  }
  void TearDown() override { vob_ob_close_all(); }

  uint32_t wk(vob_vob_h_t_struct* v, vob_wkobj_t n) {
    uint32_t d = 0;
    EXPECT_EQ(0, vob_ob_get_wk_obj(v, n, &d)) << n;
    return d;
  }
  // n hyperlink types named prefix0 .. prefix<n-1>, made in one change.
  std::vector<uint32_t> make_hltypes(const std::string& prefix, int n) {
    std::vector<uint32_t> ids;
    EXPECT_EQ(0, vob_change_begin(vob));
    vob_event_info_t ev{};
    for (int i = 0; i < n; i++) {
      uint32_t t = 0;
      EXPECT_EQ(0, vob_hltype_create(vob, (prefix + std::to_string(i)).c_str(), 0, 0, 0, 0, 1, 0, 0,
                                     nullptr, &ev, &t));
      ids.push_back(t);
    }
    EXPECT_EQ(0, vob_change_end(vob, 1));
    return ids;
  }
  std::string name(vob_vob_h_t_struct* v, uint32_t d) {
    char buf[256] = "";
    EXPECT_EQ(0, vob_obj_get_name(v, d, sizeof buf, buf));
    return buf;
  }
  std::string product_log() {
    std::ifstream in(home / "log/vob_log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The engine's own walk of every record, set and key of a repository.
  tv_testing::RunResult check(const std::string& storage) {
    vob_ob_close_all();
    std::string db = storage + "/db";
    return tv_testing::run({tv_testing::bin_dir() + "/tvdb", "check", db + "/vob_db.dbd", db});
  }
  // Another process adds "/vobs/c" and then removes it: each is seen at the
  // next resolution, and "/vobs/a" (whose handle is a) still resolves.
  void another_process_adds_and_removes_a_third(vob_vob_h_t_struct* a) {
    vob_vob_h_t_struct* v = nullptr;
    ASSERT_EQ(0, in_child([&] {
                vob_vob_h_t_struct* c = nullptr;
                return vob_ob_create_fl_schema((home / "var/c.vbs").c_str(), "/vobs/c", "third", 0,
                                               0, &c);
              }));
    ASSERT_EQ(0, vob_resolve_vob("/vobs/c/sub", 0, &v));
    EXPECT_NE(a, v);
    ASSERT_EQ(0, in_child([] { return vob_ob_remove_vob("/vobs/c"); }));
    EXPECT_EQ(VOB_ST_NOT_FOUND, vob_resolve_vob("/vobs/c", 0, &v));
    EXPECT_EQ(0, vob_resolve_vob("/vobs/a", 0, &v));
  }
  // Runs fn in a child process; its exit status.
  template <class F>
  int in_child(F fn) {
    vob_ob_close_all();
    pid_t pid = fork();
    if (pid == 0) _exit(fn());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

struct Initial {
  vob_wkobj_t number;
  vob_mtype_t mtype;
  const char* name;
};
const Initial initial[] = {
    {VOB_WKOBJ_VOB, 1, "a"},
    {VOB_WKOBJ_ROOT_DIR, 2, ""},
    {VOB_WKOBJ_MAIN_BRTYPE, 14, "main"},
    {VOB_WKOBJ_ELTYPE_FILE, 13, "file"},
    {VOB_WKOBJ_ELTYPE_DIRECTORY, 13, "directory"},
    {VOB_WKOBJ_ELTYPE_TEXT_FILE, 13, "text_file"},
    {VOB_WKOBJ_ELTYPE_BINARY_DELTA, 13, "binary_delta_file"},
    {VOB_WKOBJ_ELTYPE_COMPRESSED, 13, "compressed_file"},
    {VOB_WKOBJ_LBTYPE_LATEST, 20, "LATEST"},
    {VOB_WKOBJ_LBTYPE_CHECKEDOUT, 20, "CHECKEDOUT"},
    {VOB_WKOBJ_LBTYPE_BACKSTOP, 20, "BACKSTOP"},
    {VOB_WKOBJ_HLTYPE_MERGE, 16, "Merge"},
    {VOB_WKOBJ_LOST_FOUND, 2, ""},
    {VOB_WKOBJ_THIS_REPLICA, 24, "original"},
    {VOB_WKOBJ_HLTYPE_ADMIN_VOB, 16, "AdminVOB"},
    {VOB_WKOBJ_HLTYPE_USE_BASELINE, 16, "UseBaseline"},
    {VOB_WKOBJ_HLTYPE_CHECKPOINT, 16, "CheckpointLabel"},
    {VOB_WKOBJ_FEATURE_LEVEL, 15, "FeatureLevel"},
};

// Every initial object as another process reads it after opening by tag or
// storage (the repository object named by the tag's leaf); returns the number
// of the first mismatch, 0 when all match.
int check_initial(const char* name, const char* leaf = "a") {
  vob_vob_h_t_struct* v = nullptr;
  if (vob_resolve_vob(name, 0, &v) != 0) return 100;
  for (const auto& i : initial) {
    uint32_t d = 0;
    vob_mtype_t m = 0;
    char buf[256] = "";
    if (vob_ob_get_wk_obj(v, i.number, &d) != 0 || vob_obj_get_mtype(v, d, &m) != 0 || m != i.mtype)
      return i.number;
    const char* want = i.number == VOB_WKOBJ_VOB ? leaf : i.name;
    if (vob_obj_get_name(v, d, sizeof buf, buf) != 0 || std::strcmp(buf, want) != 0)
      return i.number;
  }
  int fl = 0;
  if (vob_ob_get_feature_level(v, &fl) != 0 || fl != 7) return 101;
  return 0;
}

bool tag_registered(const char* tag) {
  char buf[1100];
  return rgy_getstring_by_string(RGY_CLASS_VOB_TAG, nullptr, nullptr, RGY_F_NAME, tag, RGY_F_NAME,
                                 sizeof buf, buf, nullptr) == 0;
}

int registry_entries(int32_t cls) {
  int total = 0;
  rgy_cursor_t cursor = 0;
  for (;;) {
    rgy_entry_t entries[16];
    int32_t n = 0;
    if (rgy_get_entry(cls, nullptr, nullptr, &cursor, 16, entries, &n) != 0) break;
    total += n;
    for (int i = 0; i < n; i++) rgy_delete_entry(&entries[i]);
    if (n == 0 || cursor == 0) break;
  }
  rgy_close_cursor(&cursor);
  return total;
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// The processes whose command line holds text (arguments joined by spaces).
std::vector<pid_t> processes_with(const std::string& text) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    pid_t pid = static_cast<pid_t>(std::atoi(e.path().filename().c_str()));
    if (pid <= 0) continue;
    // A plain read: the process may end meanwhile, and a stream would throw.
    std::string cmd;
    int fd = open((e.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    if (n > 0) cmd.assign(buf, static_cast<size_t>(n));
    for (char& c : cmd)
      if (c == '\0') c = ' ';
    if (cmd.find(text) != std::string::npos) found.push_back(pid);
  }
  return found;
}

TEST_F(VobRepo, CreatedRepositoryReadsBackInAnotherProcess) {
  EXPECT_EQ(0, in_child([] { return check_initial("/vobs/a"); }));
  // The registry holds both entries, the storage its layout.
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  char text[1100];
  EXPECT_EQ(0, rgy_getstring_by_string(RGY_CLASS_VOB_TAG, nullptr, nullptr, RGY_F_NAME, "/vobs/a",
                                       RGY_F_GPATH, sizeof text, text, nullptr));
  EXPECT_EQ(fs::weakly_canonical(home / "var/a.vbs").string(), text);
  for (const char* sub : {"db", "s", "c", "d", "replica_uuid"})
    EXPECT_TRUE(fs::exists(home / "var/a.vbs" / sub)) << sub;
  // Also by storage path, by a path below the tag, by family identifier.
  vob_vob_h_t_struct* again = nullptr;
  ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &again));
  vob_vob_h_t_struct* v2 = nullptr;
  EXPECT_EQ(0, vob_resolve_vob((home / "var/a.vbs").c_str(), 0, &v2));
  EXPECT_EQ(again, v2);
  // The storage however its path is spelled: through a link, with dots, with
  // trailing slashes.
  fs::create_directory_symlink(home / "var", home / "var_link");
  for (const std::string& spelled :
       {(home / "var_link/a.vbs").string(), (home / "var/./a.vbs").string(),
        (home / "var_link/../var/a.vbs//").string()}) {
    v2 = nullptr;
    EXPECT_EQ(0, vob_resolve_vob(spelled.c_str(), 0, &v2)) << spelled;
    EXPECT_EQ(again, v2) << spelled;
  }
  EXPECT_EQ(0, vob_ob_mount_pname_to_vobh("/vobs/a/src/x.c", &v2));
  EXPECT_EQ(again, v2);
  tbs_oid_t fam;
  ASSERT_EQ(0, vob_ob_get_vob_oid(again, &fam));
  int flag = -1;
  EXPECT_EQ(0, vob_ob_vob_oid_to_vobh(&fam, &v2, &flag));
  EXPECT_EQ(again, v2);
  tbs_oid_t rep;
  ASSERT_EQ(0, vob_ob_get_replica_oid(again, &rep));
  char uuid[TBS_OID_STR_SIZE];
  for (const tbs_oid_t* o : {&fam, &rep}) {
    tbs_oid_to_str(o, uuid, sizeof uuid);
    v2 = nullptr;
    EXPECT_EQ(0, vob_resolve_vob(uuid, 0, &v2)) << uuid;
    EXPECT_EQ(again, v2);
  }
  uint32_t root = 0;
  ASSERT_EQ(0, vob_ob_get_root_nsdir_elem(again, &root));
  int dir = 0;
  EXPECT_EQ(0, vob_obj_is_dir(again, root, &dir));
  EXPECT_EQ(1, dir);
  vob_vob_type_t type = 0;
  EXPECT_EQ(0, vob_ob_get_vob_type(again, &type));
  EXPECT_EQ(VOB_TYPE_ORDINARY, type);
  int replicated = -1;
  EXPECT_EQ(0, vob_ob_is_replicated(again, &replicated));
  EXPECT_EQ(0, replicated);
}

TEST_F(VobRepo, CreationRefusesWhatExists) {
  vob_vob_h_t_struct* v = nullptr;
  EXPECT_EQ(VOB_ST_EXISTS,
            vob_ob_create_fl_schema((home / "var/b.vbs").c_str(), "/vobs/a", "", 0, 0, &v));
  EXPECT_FALSE(fs::exists(home / "var/b.vbs"));
  EXPECT_EQ(VOB_ST_EXISTS,
            vob_ob_create_fl_schema((home / "var/a.vbs").c_str(), "/vobs/b", "", 0, 0, &v));
  EXPECT_EQ(VOB_ST_INVALID,
            vob_ob_create_fl_schema((home / "var/c.vbs").c_str(), "/vobs/c", "", 5, 0, &v));
  EXPECT_EQ(VOB_ST_INVALID,
            vob_ob_create_fl_schema((home / "var/c.vbs").c_str(), "/vobs/c", "", 0, 54, &v));
  EXPECT_EQ(VOB_ST_INVALID, vob_ob_create_fl_schema(nullptr, "/vobs/c", "", 0, 0, &v));
  // What is not its own at the reserved name beside the target is never touched.
  fs::create_directories(home / "var/.c.vbs.creating/mine");
  EXPECT_EQ(VOB_ST_EXISTS,
            vob_ob_create_fl_schema((home / "var/c.vbs").c_str(), "/vobs/c", "", 0, 0, &v));
  EXPECT_TRUE(fs::exists(home / "var/.c.vbs.creating/mine"));
  EXPECT_FALSE(fs::exists(home / "var/c.vbs"));
  // A record of an earlier create that does not parse names nothing: it goes,
  // and the create goes on.
  std::ofstream(home / "var/vob_create.pending") << "op=create\nstorage=/\nreplica=x\n";
  EXPECT_EQ(0, vob_ob_create_fl_schema((home / "var/d.vbs").c_str(), "/vobs/d", "", 0, 0, &v));
  EXPECT_FALSE(fs::exists(home / "var/vob_create.pending"));
  // One naming a storage of another replica removes nothing of it.
  std::ofstream(home / "var/vob_create.pending")
      << "op=create\ntag=/vobs/a\nstorage=" << (home / "var/a.vbs").string()
      << "\nreplica=8b040afc-2893-4937-82e6-80f00193155e\n";
  EXPECT_EQ(0, vob_ob_create_fl_schema((home / "var/e.vbs").c_str(), "/vobs/e", "", 0, 0, &v));
  vob_ob_close_all();
  EXPECT_EQ(0, in_child([] { return check_initial("/vobs/a"); }));
}

TEST_F(VobRepo, StatusesOfBadInput) {
  vob_vob_h_t_struct* v = nullptr;
  uint32_t d = 0;
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_resolve_vob("/vobs/none", 0, &v));
  tbs_oid_t unknown;
  tbs_oid_create(&unknown);
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_ob_vob_oid_to_vobh(&unknown, &v, nullptr));
  EXPECT_EQ(VOB_ST_NOT_FOUND,
            vob_resolve_vob("vobuuid:00000000-0000-0000-0000-000000000001", 0, &v));
  EXPECT_EQ(VOB_ST_INVALID, vob_resolve_general("nosuchkind:x", 0, vob, 0, &v, &d, 0, 0));
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_resolve_general("brtype:nosuch", 0, vob, 0, &v, &d, 0, 0));
  EXPECT_EQ(VOB_ST_NOT_FOUND,
            vob_resolve_general("brtype:main@/vobs/none", 0, vob, 0, &v, &d, 0, 0));
  EXPECT_EQ(VOB_ST_INVALID,
            vob_resolve_general("lbtype:main", VOB_OBJSEL_BRTYPE, vob, 0, &v, &d, 0, 0));
  EXPECT_EQ(0, vob_resolve_general("main", VOB_OBJSEL_BRTYPE, vob, 0, &v, &d, 0, 0));
  EXPECT_EQ(wk(vob, VOB_WKOBJ_MAIN_BRTYPE), d);
  // An object that does not exist, a dbid the engine does not know.
  vob_mtype_t m = 0;
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_obj_get_mtype(vob, 0x1ffff, &m));
  int found = -1;
  EXPECT_EQ(0, vob_obj_exists(vob, 0x1ffff, &found));
  EXPECT_EQ(0, found);
  // Null handle or object: 1072 and an internal-error log entry, no call made.
  char buf[64];
  EXPECT_EQ(VOB_ST_INVALID, vob_obj_get_name(nullptr, 1, sizeof buf, buf));
  EXPECT_EQ(VOB_ST_INVALID, vob_obj_get_name(vob, 0, sizeof buf, buf));
  EXPECT_EQ(VOB_ST_INVALID, vob_ob_get_wk_obj(nullptr, 1, &d));
  EXPECT_TRUE(fs::exists(home / "log/internal_error_log"));
}

TEST_F(VobRepo, SelectorsNamesAndEvents) {
  uint32_t main = wk(vob, VOB_WKOBJ_MAIN_BRTYPE), root = wk(vob, VOB_WKOBJ_ROOT_DIR);
  char buf[1024];
  ASSERT_EQ(0, vob_obj_get_selector(vob, main, sizeof buf, buf));
  EXPECT_STREQ("brtype:main@/vobs/a", buf);
  vob_objsel_kind_t kind = 0;
  EXPECT_EQ(0, vob_obj_get_selector_kind(vob, main, &kind));
  EXPECT_EQ(VOB_OBJSEL_BRTYPE, kind);
  // A selector resolves back to the object, in its universal form too.
  vob_vob_h_t_struct* v = nullptr;
  uint32_t d = 0;
  ASSERT_EQ(0, vob_resolve_general(buf, 0, nullptr, 0, &v, &d, 0, 0));
  EXPECT_EQ(vob, v);
  EXPECT_EQ(main, d);
  ASSERT_EQ(0, vob_obj_get_uselector(vob, root, sizeof buf, buf));
  EXPECT_EQ(0, std::strncmp(buf, "oid:", 4)) << buf;
  EXPECT_NE(nullptr, std::strstr(buf, "@vobuuid:"));
  ASSERT_EQ(0, vob_resolve_general(buf, 0, nullptr, 0, &v, &d, 0, 0));
  EXPECT_EQ(root, d);
  ASSERT_EQ(0, vob_obj_get_any_name(vob, main, nullptr, 1, sizeof buf, buf));
  EXPECT_STREQ("main", buf);
  ASSERT_EQ(0, vob_obj_get_any_name(vob, wk(vob, VOB_WKOBJ_VOB), nullptr, 1, sizeof buf, buf));
  EXPECT_STREQ("/vobs/a", buf);
  EXPECT_EQ(VOB_ST_FAIL, vob_obj_get_selector(vob, main, 8, buf));
  // Cut by its room, a selector is the whole one's start, at every room;
  // no room at all is the caller's error.
  const std::string whole = "brtype:main@/vobs/a";
  for (size_t room = 1; room <= whole.size() + 1; room++) {
    char cut[64];
    std::memset(cut, 'x', sizeof cut);
    EXPECT_EQ(room > whole.size() ? 0 : VOB_ST_FAIL, vob_obj_get_selector(vob, main, room, cut))
        << room;
    EXPECT_EQ(whole.substr(0, room - 1), cut) << room;
  }
  EXPECT_EQ(VOB_ST_INVALID, vob_obj_get_selector(vob, main, 0, buf));

  // The creation event carries the creator's comment and the process's user.
  stg_area_t area = stg_create_area(1024);
  vob_event_t ev{};
  ASSERT_EQ(0, vob_obj_find_event(vob, main, VOB_EVKIND_CREATE, area, &ev));
  EXPECT_STREQ("first repository", ev.comment);
  EXPECT_GT(ev.time, 0);
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_obj_find_event(vob, main, VOB_EVKIND_CHECKOUT, area, &ev));

  // Renaming records its event; the caller's identity words change nothing.
  vob_event_info_t info;
  ASSERT_EQ(0, vob_event_info_get_curr(vob, area, &info));
  info.uid = static_cast<int32_t>(geteuid()) + 1;
  info.comment = const_cast<char*>("rename it");
  uint32_t rel = 0;
  ASSERT_EQ(0, vob_hltype_create(vob, "Related", 0, 0, 0, 0, 1, 0, 0, nullptr, &info, &rel));
  ASSERT_EQ(0, vob_obj_set_name(vob, rel, 0, "Relates", 0, &info, 0, 0));
  EXPECT_EQ("Relates", name(vob, rel));
  ASSERT_EQ(0, vob_obj_find_event(vob, rel, VOB_EVKIND_MODIFY, area, &ev));
  EXPECT_STREQ("rename it", ev.comment);
  EXPECT_EQ(VOB_OP_RENAME, ev.op);
  EXPECT_STREQ(getpwuid(geteuid())->pw_name, ev.login)
      << "an event names the user the process runs as";
  EXPECT_EQ(VOB_ST_EXISTS, vob_obj_set_name(vob, rel, 0, "Merge", 0, &info, 0, 0));
  EXPECT_EQ(VOB_ST_INVALID, vob_obj_set_name(vob, rel, 0, "a@b", 0, &info, 0, 0));
  EXPECT_EQ(VOB_ST_EXISTS,
            vob_hltype_create(vob, "Merge", 0, 0, 0, 0, 1, 0, 0, nullptr, &info, &rel));
  for (const char* bad : {"two words", "quo\"te", "tab\there", "a:b"})
    EXPECT_EQ(VOB_ST_INVALID,
              vob_hltype_create(vob, bad, 0, 0, 0, 0, 1, 0, 0, nullptr, &info, &rel))
        << bad;
  uint32_t by_name = 0;
  EXPECT_EQ(0, vob_resolve_type(vob, 16, "Relates", 1, 1, &by_name));
  EXPECT_EQ(rel, by_name);
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_resolve_type(vob, 16, "Related", 1, 1, &by_name));

  // A comment changed in place, replaced and appended.
  uint32_t eh = 0;
  ASSERT_EQ(0, vob_obj_find_eventh(vob, main, VOB_EVKIND_CREATE, &eh));
  ASSERT_EQ(0, vob_event_change_comment(vob, eh, "new text", nullptr, 3));
  ASSERT_EQ(0, vob_event_change_comment(vob, eh, " more", nullptr, 1));
  ASSERT_EQ(0, vob_obj_find_event(vob, main, VOB_EVKIND_CREATE, area, &ev));
  EXPECT_STREQ("new text more", ev.comment);
  stg_delete_area(&area);
}

// An event names the host the process runs on; renamed meanwhile, the host
// is the new name within a second (in a child with its own host name).
TEST_F(VobRepo, EventsNameTheHostAndFollowARename) {
  if (geteuid() != 0) GTEST_SKIP() << "a host name of its own needs privilege";
  char before[256] = "";
  gethostname(before, sizeof before - 1);
  const std::string was = before;
  EXPECT_EQ(0, in_child([&was] {
              if (unshare(CLONE_NEWUTS) != 0) return 0;  // no namespaces here: nothing to show
              vob_vob_h_t_struct* v = nullptr;
              if (vob_resolve_vob("/vobs/a", 0, &v) != 0) return 10;
              stg_area_t area = stg_create_area(1024);
              vob_event_info_t info;
              if (vob_event_info_get_curr(v, area, &info) != 0) return 11;
              // The host of the creation event of a new hyperlink type, or "".
              auto host_of_new = [&](const char* type) -> std::string {
                uint32_t made = 0;
                vob_event_t ev{};
                if (vob_hltype_create(v, type, 0, 0, 0, 0, 1, 0, 0, nullptr, &info, &made) != 0 ||
                    vob_obj_find_event(v, made, VOB_EVKIND_CREATE, area, &ev) != 0 || !ev.host)
                  return "";
                return ev.host;
              };
              if (host_of_new("BeforeRename") != was) return 12;
              const char* renamed = "tvz-renamed-host";
              if (sethostname(renamed, std::strlen(renamed)) != 0) return 13;
              std::this_thread::sleep_for(std::chrono::milliseconds(1100));
              const std::string after = host_of_new("AfterRename");
              stg_delete_area(&area);
              return after == renamed ? 0 : 14;
            }));
}

// The kind, name and repository type a listing asks for on every line are
// kept for the command's shared read; a change of the process ends that
// read, so the next answer is the changed one.
TEST_F(VobRepo, KeptReadsFollowEveryChange) {
  vob_vob_type_t type = -1;
  for (int i = 0; i < 2; i++) {
    ASSERT_EQ(0, vob_ob_get_vob_type(vob, &type));
    EXPECT_EQ(VOB_TYPE_ORDINARY, type);
  }
  ASSERT_EQ(0, vob_wkf_ob_init(vob, 1, nullptr));
  ASSERT_EQ(0, vob_ob_get_vob_type(vob, &type));
  EXPECT_EQ(VOB_TYPE_PROJECT, type);

  stg_area_t area = stg_create_area(1024);
  vob_event_info_t info;
  ASSERT_EQ(0, vob_event_info_get_curr(vob, area, &info));
  // More objects than the handle keeps, each asked for twice in turn.
  std::vector<uint32_t> types;
  for (const char* n : {"T1", "T2", "T3", "T4", "T5", "T6"}) {
    uint32_t t = 0;
    ASSERT_EQ(0, vob_hltype_create(vob, n, 0, 0, 0, 0, 1, 0, 0, nullptr, &info, &t));
    types.push_back(t);
  }
  char buf[1024];
  for (int round = 0; round < 2; round++)
    for (size_t i = 0; i < types.size(); i++) {
      const std::string n = "T" + std::to_string(i + 1);
      ASSERT_EQ(0, vob_obj_get_any_name(vob, types[i], nullptr, 1, sizeof buf, buf));
      EXPECT_EQ(n, buf);
      // The name of an object just described, and cut to the caller's room.
      ASSERT_EQ(0, vob_obj_get_name(vob, types[i], sizeof buf, buf));
      EXPECT_EQ(n, buf);
      ASSERT_NE(0, vob_obj_get_name(vob, types[i], 2, buf));
      ASSERT_EQ(0, vob_obj_get_selector(vob, types[i], sizeof buf, buf));
      EXPECT_EQ("hltype:" + n + "@/vobs/a", std::string(buf));
      vob_mtype_t m = 0;
      ASSERT_EQ(0, vob_obj_get_mtype(vob, types[i], &m));
      EXPECT_EQ(16, m);  // hyperlink type
    }
  ASSERT_EQ(0, vob_obj_set_name(vob, types[5], 0, "Renamed", 0, &info, 0, 0));
  // The change ends what the handle kept of the object, its name too.
  ASSERT_EQ(0, vob_obj_get_name(vob, types[5], sizeof buf, buf));
  EXPECT_STREQ("Renamed", buf);
  ASSERT_EQ(0, vob_obj_get_selector(vob, types[5], sizeof buf, buf));
  EXPECT_STREQ("hltype:Renamed@/vobs/a", buf);
  ASSERT_EQ(0, vob_obj_get_any_name(vob, types[5], nullptr, 1, sizeof buf, buf));
  EXPECT_STREQ("Renamed", buf);
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_obj_get_selector(vob, 999999, sizeof buf, buf));
  stg_delete_area(&area);
}

// Held for the commands a caller runs one after another, a shared read
// stays open at each command's end while young; once past its age it ends
// at the next command's end, even when that command read only another
// repository, and the last hold's end ends the rest.
TEST_F(VobRepo, HeldCommandReadsEndAtACommandsEndOnceOld) {
  vob_vob_h_t_struct* other = nullptr;
  ASSERT_EQ(
      0, vob_ob_create_fl_schema((home / "var/b.vbs").c_str(), "/vobs/b", "second", 0, 0, &other));
  auto open = [](vob_vob_h_t_struct* v) {
    int in = -1;
    EXPECT_EQ(0, vob_ob_is_in_trans(v, &in));
    return in;
  };
  auto read = [](vob_vob_h_t_struct* v) {
    vob_vob_type_t type = -1;
    EXPECT_EQ(0, vob_ob_get_vob_type(v, &type));
  };
  vob_ob_end_reads();
  vob_ob_hold_command_reads(1);
  read(vob);
  vob_ob_end_command_reads();
  EXPECT_EQ(1, open(vob));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  read(other);
  vob_ob_end_command_reads();
  EXPECT_EQ(0, open(vob));
  EXPECT_EQ(1, open(other));
  vob_ob_hold_command_reads(0);
  EXPECT_EQ(0, open(other));
  // Not held, a command's end ends every read.
  read(vob);
  vob_ob_end_command_reads();
  EXPECT_EQ(0, open(vob));
}

TEST_F(VobRepo, MastershipAndLocks) {
  uint32_t main = wk(vob, VOB_WKOBJ_MAIN_BRTYPE), me = wk(vob, VOB_WKOBJ_THIS_REPLICA);
  uint32_t master = 0;
  ASSERT_EQ(0, vob_obj_get_master(vob, main, 0, &master));
  EXPECT_EQ(me, master);
  vob_event_info_t ev{};
  EXPECT_EQ(0, vob_obj_set_master_int(vob, main, me, 0, 0, 0, &ev, 0));
  EXPECT_EQ(VOB_ST_INVALID, vob_obj_set_master_int(vob, main, main, 0, 0, 0, &ev, 0));
  vob_lock_info_t li{};
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_obj_get_lock(vob, main, 0, 1, &li));
  const char* users[] = {"nobody-else"};
  ASSERT_EQ(0, vob_obj_set_lock(vob, main, 1, users, 1, &ev));
  ASSERT_EQ(0, vob_obj_get_lock(vob, main, 0, 1, &li));
  EXPECT_EQ(1, li.obsolete);
  ASSERT_EQ(1, li.nusers);
  EXPECT_STREQ("nobody-else", li.users[0]);
  EXPECT_EQ(0, vob_utl_lock_excludes_user(&li, nullptr));
  EXPECT_EQ(0, vob_ob_free_lock_info(vob, &li));
  EXPECT_EQ(nullptr, li.users);
}

// Objects described ahead, many to an engine call: every kind, name and
// selector call after it answers as it does alone, in any order, past what
// the read keeps, with a missing and a null object among them, names of the
// longest lengths an object may have, and after a rename of one of them.
TEST_F(VobRepo, DescribedAheadAnswerAsAlone) {
  ASSERT_EQ(0, vob_wkf_ob_init(vob, 1, nullptr));
  std::vector<uint32_t> ids = make_hltypes("D", 300);
  ASSERT_FALSE(HasFailure());
  vob_event_info_t ev{};
  ASSERT_EQ(0, vob_change_begin(vob));
  for (size_t len : {127u, 128u, 254u, 255u}) {
    uint32_t t = 0;
    ASSERT_EQ(0, vob_hltype_create(vob, ("L" + std::string(len - 1, 'n')).c_str(), 0, 0, 0, 0, 1, 0,
                                   0, nullptr, &ev, &t));
    ids.insert(ids.begin() + 20, t);
  }
  ASSERT_EQ(0, vob_change_end(vob, 1));
  // Names past a batch's room for one (a type's own check stops at 255):
  // one of 256 bytes with a character across the cut, one of 300.
  ASSERT_EQ(0, vob_obj_set_name_ordinary(vob, ids[40], (std::string(254, 'm') + "\xc3\xa9").c_str(),
                                         &ev));
  ASSERT_EQ(0, vob_obj_set_name_ordinary(vob, ids[41], std::string(300, 'n').c_str(), &ev));
  ids.insert(ids.begin() + 70, 999999);
  ids.insert(ids.begin() + 10, 0);
  ids.push_back(wk(vob, VOB_WKOBJ_VOB));
  auto answers = [&](uint32_t id) {
    std::ostringstream out;
    char buf[1024] = "";
    vob_mtype_t m = 0;
    out << vob_obj_get_mtype(vob, id, &m) << " " << m;
    out << " | " << vob_obj_get_name(vob, id, sizeof buf, buf) << " " << buf;
    out << " | " << vob_obj_get_name(vob, id, 2, buf);
    buf[0] = '\0';
    out << " | " << vob_obj_get_selector(vob, id, sizeof buf, buf) << " " << buf;
    buf[0] = '\0';
    out << " | " << vob_obj_get_uselector(vob, id, sizeof buf, buf) << " " << buf;
    buf[0] = '\0';
    out << " | " << vob_obj_get_any_name(vob, id, nullptr, 1, sizeof buf, buf) << " " << buf;
    return out.str();
  };
  std::vector<std::string> alone;
  for (uint32_t id : ids) alone.push_back(answers(id));
  const int n = static_cast<int>(ids.size());
  for (int round = 0; round < 2; round++) {
    ASSERT_EQ(0, vob_objs_describe(vob, n, ids.data()));
    for (int k = 0; k < n; k++) {
      const int i = round == 0 ? k : n - 1 - k;
      EXPECT_EQ(alone[static_cast<size_t>(i)], answers(ids[static_cast<size_t>(i)])) << i;
    }
  }
  ASSERT_EQ(0, vob_objs_describe(vob, 64, ids.data()));
  ASSERT_EQ(0, vob_obj_set_name(vob, ids[3], 0, "Renamed", 0, &ev, 0, 0));
  char buf[1024] = "";
  ASSERT_EQ(0, vob_obj_get_name(vob, ids[3], sizeof buf, buf));
  EXPECT_STREQ("Renamed", buf);
  ASSERT_EQ(0, vob_obj_get_selector(vob, ids[3], sizeof buf, buf));
  EXPECT_STREQ("hltype:Renamed@/vobs/a", buf);
  EXPECT_EQ(0, vob_objs_describe(vob, 0, nullptr));
  EXPECT_EQ(VOB_ST_INVALID, vob_objs_describe(vob, -1, ids.data()));
  EXPECT_EQ(VOB_ST_INVALID, vob_objs_describe(vob, 1, nullptr));
  EXPECT_EQ(VOB_ST_INVALID, vob_objs_describe(nullptr, 1, ids.data()));
}

// Whether an object may hold a lock, as the shared read's list of the
// repository's locks answers it: never "no" for a locked object, whatever
// was locked or unlocked since, and "no" for the unlocked ones while the
// locks are few.
TEST_F(VobRepo, MayBeLockedFollowsEveryLock) {
  std::vector<uint32_t> objs = make_hltypes("L", 300);
  ASSERT_FALSE(HasFailure());
  vob_event_info_t ev{};
  std::vector<bool> locked(objs.size());
  // Every object agrees with its own lock read; `few`: the unlocked answer 0.
  auto agree = [&](bool few, const char* when) {
    for (size_t i = 0; i < objs.size(); i++) {
      const int maybe = vob_obj_may_be_locked(vob, objs[i]);
      vob_lock_info_t li{};
      const int st = vob_obj_get_lock(vob, objs[i], 0, 1, &li);
      if (st == 0) vob_ob_free_lock_info(vob, &li);
      EXPECT_EQ(locked[i] ? 0 : VOB_ST_NOT_FOUND, st) << when << " " << i;
      EXPECT_EQ(locked[i] || !few ? 1 : 0, maybe) << when << " " << i;
    }
  };
  agree(true, "none locked");
  EXPECT_EQ(0, vob_obj_may_be_locked(vob, 999999));  // no such object: no lock either
  EXPECT_EQ(1, vob_obj_may_be_locked(vob, 0));
  EXPECT_EQ(1, vob_obj_may_be_locked(nullptr, objs[0]));
  const char* users[] = {"nobody-else"};
  for (size_t i : {0, 7, 299}) {
    ASSERT_EQ(0, vob_obj_set_lock(vob, objs[i], 1, users, i == 7, &ev));
    locked[i] = true;
  }
  agree(true, "three locked");
  ASSERT_EQ(0, vob_obj_unlock(vob, objs[7], &ev));
  locked[7] = false;
  agree(true, "one unlocked");
  // More locks than the read keeps the list of: every object asks alone.
  ASSERT_EQ(0, vob_change_begin(vob));
  for (size_t i = 1; i < 290; i++)
    if (!locked[i]) {
      ASSERT_EQ(0, vob_obj_set_lock(vob, objs[i], 0, nullptr, 1, &ev));
      locked[i] = true;
    }
  EXPECT_EQ(1, vob_obj_may_be_locked(vob, objs[295]));  // inside a change
  ASSERT_EQ(0, vob_change_end(vob, 1));
  agree(false, "many locked");
}

// Three hyperlinks walked two at a time: the last batch still comes with a
// cursor, and the walk ends with count 0 and the cursor back to null.
TEST_F(VobRepo, HyperlinksCreatedWalkedFoundRemoved) {
  uint32_t from = wk(vob, VOB_WKOBJ_VOB);
  uint32_t to[3] = {wk(vob, VOB_WKOBJ_MAIN_BRTYPE), wk(vob, VOB_WKOBJ_ELTYPE_FILE),
                    wk(vob, VOB_WKOBJ_LBTYPE_LATEST)};
  vob_event_info_t ev{};
  ev.comment = const_cast<char*>("link");
  uint32_t links[3];
  for (int i = 0; i < 3; i++)
    ASSERT_EQ(0, vob_hlink_create_wk(vob, from, vob, to[i], VOB_WKOBJ_HLTYPE_MERGE, nullptr,
                                     nullptr, &ev, &links[i]));
  uint32_t merge = wk(vob, VOB_WKOBJ_HLTYPE_MERGE);
  vob_cursor_h_t_struct* c = nullptr;
  uint32_t got[2];
  int n = -1;
  std::vector<uint32_t> all;
  std::vector<int> counts;
  do {
    ASSERT_EQ(0, vob_obj_next_hlinks(vob, from, merge, 1, &c, 2, got, &n));
    counts.push_back(n);
    all.insert(all.end(), got, got + n);
    if (n) {
      EXPECT_NE(nullptr, c);
    }
  } while (n);
  EXPECT_EQ(nullptr, c);
  EXPECT_EQ((std::vector<int>{2, 1, 0}), counts);
  EXPECT_EQ(3u, all.size());
  // The other ends, and the links arriving at one of them.
  vob_vob_h_t_struct* vobs[4];
  uint32_t dbids[4];
  int unavailable[4];
  ASSERT_EQ(0, vob_obj_next_hlink_objs_always_true(vob, from, merge, 1, &c, 4, vobs, dbids,
                                                   unavailable, &n));
  ASSERT_EQ(3, n);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(vob, vobs[i]);
    EXPECT_EQ(0, unavailable[i]);
  }
  EXPECT_EQ(0, vob_ob_cursor_close(vob, &c));
  EXPECT_EQ(nullptr, c);
  int has = -1;
  EXPECT_EQ(0, vob_obj_has_hlink(vob, to[1], merge, 0, &has));
  EXPECT_EQ(1, has);
  EXPECT_EQ(0, vob_obj_has_hlink(vob, to[1], merge, 1, &has));
  EXPECT_EQ(0, has);
  vob_vob_h_t_struct* end = nullptr;
  uint32_t end_dbid = 0;
  int un = -1;
  ASSERT_EQ(0, vob_hlink_hlinkh_get_one_obj(vob, links[1], 0, 1, &end, &end_dbid, &un));
  EXPECT_EQ(from, end_dbid);
  vob_arrow_info_t arrow;
  ASSERT_EQ(0, vob_hlink_hlinkh_get_arrow(vob, links[1], &arrow));
  EXPECT_EQ(merge, arrow.hlink_type);

  vob_hlink_ref_t h1{}, h2{};
  ASSERT_EQ(0, vob_obj_find_wk_hlink(vob, from, vob, to[1], VOB_WKOBJ_HLTYPE_MERGE, &h1, &h2));
  EXPECT_EQ(links[1], h1.hlink);
  ASSERT_EQ(0, vob_hlink_delete_wkf(&h1, &h2, nullptr, &ev));
  EXPECT_EQ(VOB_ST_NOT_FOUND,
            vob_obj_find_wk_hlink(vob, from, vob, to[1], VOB_WKOBJ_HLTYPE_MERGE, &h1, &h2));
  EXPECT_EQ(0, vob_obj_has_hlink(vob, to[1], merge, 0, &has));
  EXPECT_EQ(0, has);
  ASSERT_EQ(0, vob_hlink_hlinkh_delete(vob, links[0], nullptr, &ev));
  ASSERT_EQ(0, vob_obj_next_hlinks(vob, from, merge, 1, &c, 2, got, &n));
  EXPECT_EQ(1, n);
  EXPECT_EQ(links[2], got[0]);
  vob_ob_cursor_close(vob, &c);
  // Bad ends: an object that does not exist, a type that is no hyperlink type.
  uint32_t made = 0;
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_hlink_create(vob, from, merge, 0, 0, vob, 0x1ffff, merge, 0, 0, 0,
                                               0, "", "", &ev, &made));
  EXPECT_EQ(VOB_ST_INVALID, vob_hlink_create(vob, from, to[0], 0, 0, vob, to[1], to[0], 0, 0, 0, 0,
                                             "", "", &ev, &made));
}

// The feature level is kept for the read it was read in: a raise by this
// process is seen by the very next question.
TEST_F(VobRepo, TheKeptFeatureLevelFollowsARaise) {
  vob_vob_h_t_struct* b = nullptr;
  ASSERT_EQ(0, vob_ob_create_fl_schema((home / "var/fl.vbs").c_str(), "/vobs/fl", "", 6, 0, &b));
  int fl = 0;
  ASSERT_EQ(0, vob_ob_get_feature_level(b, &fl));
  ASSERT_EQ(0, vob_ob_get_feature_level(b, &fl));  // from the read kept open
  EXPECT_EQ(6, fl);
  vob_event_info_t ev{};
  ASSERT_EQ(0, vob_ob_raise_feature_level(b, 8, 0, &ev));
  ASSERT_EQ(0, vob_ob_get_feature_level(b, &fl));
  EXPECT_EQ(8, fl);
}

TEST_F(VobRepo, HyperlinksBetweenRepositories) {
  vob_vob_h_t_struct* b = nullptr;
  ASSERT_EQ(0, vob_ob_create_fl_schema((home / "var/b.vbs").c_str(), "/vobs/b", "", 8, 0, &b));
  int fl = 0;
  EXPECT_EQ(0, vob_ob_get_feature_level(b, &fl));
  EXPECT_EQ(8, fl);
  uint32_t from = wk(vob, VOB_WKOBJ_VOB), to = wk(b, VOB_WKOBJ_VOB);
  vob_event_info_t ev{};
  uint32_t link = 0;
  ASSERT_EQ(0, vob_hlink_create_wk(vob, from, b, to, VOB_WKOBJ_HLTYPE_ADMIN_VOB, nullptr, nullptr,
                                   &ev, &link));
  // The far repository sees the link arriving.
  uint32_t admin_b = wk(b, VOB_WKOBJ_HLTYPE_ADMIN_VOB);
  vob_cursor_h_t_struct* c = nullptr;
  vob_vob_h_t_struct* vobs[2];
  uint32_t dbids[2];
  int un[2], n = 0;
  ASSERT_EQ(0, vob_obj_next_hlink_objs_always_true(b, to, admin_b, 0, &c, 2, vobs, dbids, un, &n));
  ASSERT_EQ(1, n);
  EXPECT_EQ(vob, vobs[0]);
  EXPECT_EQ(from, dbids[0]);
  vob_ob_cursor_close(b, &c);
  vob_hlink_ref_t h1{}, h2{};
  ASSERT_EQ(0, vob_obj_find_wk_hlink(vob, from, b, to, VOB_WKOBJ_HLTYPE_ADMIN_VOB, &h1, &h2));
  EXPECT_EQ(b, h2.vob);
  vob_hlink_info_t info{};
  ASSERT_EQ(0, vob_hlink_hlinkh_get_info(b, h2.hlink, nullptr, &info));
  EXPECT_EQ(vob, info.from_vob);
  EXPECT_EQ(b, info.to_vob);
  // Removed from the far end: gone from both.
  ASSERT_EQ(0, vob_hlink_hlinkh_delete(b, h2.hlink, nullptr, &ev));
  int has = -1;
  EXPECT_EQ(0, vob_obj_has_hlink(vob, from, wk(vob, VOB_WKOBJ_HLTYPE_ADMIN_VOB), 1, &has));
  EXPECT_EQ(0, has);
  EXPECT_EQ(0, vob_obj_has_hlink(b, to, admin_b, 0, &has));
  EXPECT_EQ(0, has);
  // A link to a repository that is later removed: its end is unavailable.
  ASSERT_EQ(0, vob_hlink_create_wk(vob, from, b, to, VOB_WKOBJ_HLTYPE_ADMIN_VOB, nullptr, nullptr,
                                   &ev, &link));
  ASSERT_EQ(0, vob_ob_remove_vob("/vobs/b"));
  vob_vob_h_t_struct* end = nullptr;
  uint32_t d = 0;
  int unavailable = 0;
  ASSERT_EQ(0, vob_hlink_hlinkh_get_one_obj(vob, link, 1, 1, &end, &d, &unavailable));
  EXPECT_EQ(1, unavailable);
  EXPECT_EQ(nullptr, end);
}

// Under a hold of the change stamps the tags are read once; a repository
// this process makes or removes meanwhile is seen at once, one another
// process makes is seen from the next hold.
TEST_F(VobRepo, TagsReadOnceUnderAHoldFollowChanges) {
  struct hold {
    hold() { os_watch_hold(); }
    ~hold() { os_watch_release(); }
  };
  vob_vob_h_t_struct* v = nullptr;
  {
    hold h;
    ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &v));
    EXPECT_EQ(vob, v);
    vob_vob_h_t_struct* b = nullptr;
    ASSERT_EQ(0,
              vob_ob_create_fl_schema((home / "var/b.vbs").c_str(), "/vobs/b", "second", 0, 0, &b));
    ASSERT_EQ(0, vob_resolve_vob("/vobs/b/sub", 0, &v));
    EXPECT_EQ(b, v);
    ASSERT_EQ(0, vob_ob_remove_vob("/vobs/b"));
    EXPECT_EQ(VOB_ST_NOT_FOUND, vob_resolve_vob("/vobs/b", 0, &v));
    ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &v));
  }
  ASSERT_EQ(0, in_child([&] {
              vob_vob_h_t_struct* c = nullptr;
              return vob_ob_create_fl_schema((home / "var/c.vbs").c_str(), "/vobs/c", "third", 0, 0,
                                             &c);
            }));
  hold h;
  EXPECT_EQ(0, vob_resolve_vob("/vobs/c", 0, &v));
  EXPECT_EQ(0, vob_resolve_vob("/vobs/a", 0, &v));
}

// Between holds a process that reads the registry on and on keeps its tag
// list while the registry is unchanged, and sees another process's new and
// removed repositories at its next resolution.
TEST_F(VobRepo, TagsKeptBetweenHoldsFollowAnotherProcess) {
  vob_vob_h_t_struct* v = nullptr;
  // Resolving keeps the tags read; searches of the registry on and on make
  // the process watch it (from the first ask of the stamps, as a server's).
  os_watch_start();
  char name[256];
  for (int i = 0; i < 40; i++) {
    ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &v));
    ASSERT_EQ(0, rgy_getstring_by_string(RGY_CLASS_VOB_TAG, nullptr, nullptr, RGY_F_NAME, "/vobs/a",
                                         RGY_F_NAME, sizeof name, name, nullptr));
  }
  uint64_t stamp = 0;
  ASSERT_EQ(0, rgy_change_stamp(&stamp));
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_resolve_vob("/vobs/c", 0, &v));
  another_process_adds_and_removes_a_third(vob);
}

// Before the registry is watched (a command reads it only a few times) the
// tags read stand while the tag file is unchanged: another process's new,
// nested and removed repositories are seen at the next resolution, by name,
// below a tag (the longest one leading) and in the tag listing.
TEST_F(VobRepo, TagsKeptByTheTagFileFollowAnotherProcess) {
  vob_vob_h_t_struct* v = nullptr;
  auto tag_of = [](vob_vob_h_t_struct* h) {
    char buf[256] = "";
    EXPECT_EQ(0, vob_ob_get_tag(h, 0, sizeof buf, buf));
    return std::string(buf);
  };
  ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &v));
  uint64_t stamp = 0;
  ASSERT_NE(0, rgy_change_stamp(&stamp));
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_resolve_vob("/vobs/c/x", 0, &v));
  auto listed = [](const char* tag) {
    const std::vector<std::string> tags = vob_registered_tags();
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
  };
  EXPECT_FALSE(listed("/vobs/c"));
  auto make = [&](const char* stg, const char* tag) {
    return in_child([&] {
      vob_vob_h_t_struct* c = nullptr;
      return vob_ob_create_fl_schema((home / stg).c_str(), tag, "other", 0, 0, &c);
    });
  };
  ASSERT_EQ(0, make("var/c.vbs", "/vobs/c"));
  ASSERT_EQ(0, vob_resolve_vob("/vobs/c/x", 0, &v));
  EXPECT_EQ("/vobs/c", tag_of(v));
  EXPECT_TRUE(listed("/vobs/c"));
  ASSERT_EQ(0, make("var/d.vbs", "/vobs/c/d"));
  struct Case {
    const char* path;
    const char* tag;  // nullptr: names none
  } below[] = {{"/vobs/c/d/y", "/vobs/c/d"}, {"/vobs/c/d", "/vobs/c/d"}, {"/vobs/c/dx", "/vobs/c"},
               {"/vobs/c//d", "/vobs/c"},    {"/vobs/cd", nullptr},      {"/vobs", nullptr}};
  for (const Case& c : below) {
    int st = vob_resolve_vob(c.path, 0, &v);
    if (!c.tag) {
      EXPECT_EQ(VOB_ST_NOT_FOUND, st) << c.path;
      continue;
    }
    ASSERT_EQ(0, st) << c.path;
    EXPECT_EQ(c.tag, tag_of(v)) << c.path;
  }
  ASSERT_EQ(0, in_child([] { return vob_ob_remove_vob("/vobs/c"); }));
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_resolve_vob("/vobs/c", 0, &v));
  EXPECT_FALSE(listed("/vobs/c"));
  ASSERT_EQ(0, vob_resolve_vob("/vobs/c/d/y", 0, &v));
  EXPECT_EQ("/vobs/c/d", tag_of(v));
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_resolve_vob("/vobs/c/dx", 0, &v));
}

// Tags kept by the tag file's identity before the process watched the
// registry take its stamp once it does, and still follow another process's
// new and removed repositories.
TEST_F(VobRepo, TagsKeptBeforeTheWatchFollowAnotherProcessAfterIt) {
  vob_vob_h_t_struct* v = nullptr;
  ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &v));
  vob_vob_h_t_struct* a = v;
  uint64_t stamp = 0;
  ASSERT_NE(0, rgy_change_stamp(&stamp));
  os_watch_start();
  bool stamped = false;
  for (int i = 0; i < 40 && !stamped; i++) stamped = rgy_change_stamp(&stamp) == 0;
  ASSERT_TRUE(stamped);
  for (int i = 0; i < 2; i++) {
    ASSERT_EQ(0, vob_resolve_vob("/vobs/a/x", 0, &v));
    EXPECT_EQ(a, v);
    EXPECT_EQ(VOB_ST_NOT_FOUND, vob_resolve_vob("/vobs/c", 0, &v));
  }
  another_process_adds_and_removes_a_third(a);
}

// A view whose copy area holds each repository's root at the place given
// for its tag (its whole tag, or its last component), selecting each
// element's latest version on its main branch.
std::string g_area;
std::map<std::string, std::string> g_roots;  // tag -> the root's place below the area
int area_view(void*, const char* pname, vob_view_ident_t* id) {
  if (std::string(pname).rfind(g_area, 0) != 0) return VOB_ST_NOT_FOUND;
  snprintf(id->tag, sizeof id->tag, "%s", "v1");
  return 0;
}
int area_pname(void*, const char*, vob_vob_h_t_struct* v, uint32_t elem, size_t size, char* out) {
  char tag[256] = "";
  uint32_t root = 0;
  if (vob_ob_get_tag(v, 0, sizeof tag, tag) != 0 ||
      vob_ob_get_wk_obj(v, VOB_WKOBJ_ROOT_DIR, &root) != 0 || elem != root || !g_roots.count(tag))
    return VOB_ST_NOT_FOUND;
  snprintf(out, size, "%s%s", g_area.c_str(), g_roots[tag].c_str());
  return 0;
}
// The replica of every root whose place leads the path, as a view's
// entries along it name them (found by its tag's registry entry): 1001
// when they are more than one.
int area_along(void*, const char*, const char* pname, tbs_uuid_t* replica) {
  const std::string p = pname;
  if (p.rfind(g_area + "/", 0) != 0) return VOB_ST_NOT_FOUND;
  const std::string rel = p.substr(g_area.size());
  int found = 0;
  for (const auto& [tag, place] : g_roots) {
    if (rel.compare(0, place.size(), place) != 0 ||
        (rel.size() > place.size() && rel[place.size()] != '/'))
      continue;
    char text[64];
    tbs_uuid_t u{};
    if (rgy_getstring_by_string(RGY_CLASS_VOB_TAG, nullptr, nullptr, RGY_F_NAME, tag.c_str(),
                                RGY_F_REPLICA_UUID, sizeof text, text, nullptr) != 0 ||
        tbs_str_to_uuid(text, &u) != 0)
      continue;
    if (found++ && !tbs_uuid_eq(&u, replica)) return 1001;
    *replica = u;
  }
  return found ? 0 : VOB_ST_NOT_FOUND;
}
int area_selected(void*, const char*, vob_vob_h_t_struct* v, uint32_t elem, uint32_t* sel,
                  uint32_t* loaded) {
  uint32_t main = 0;
  *loaded = 0;
  int st = vob_elem_get_main_branch(v, elem, &main);
  return st != 0 ? st : vob_branch_get_latest_ver(v, main, sel);
}

// A command naming one path in a view reads only the tags that may lead it,
// and answers as a process holding every tag: the whole tag at a run of the
// path (the longest leading), a tag's last component (the first the view
// loads there), nothing where no tag leads.  A tag another process adds or
// removes is seen by the next look-up, and a hold's many look-ups answer alike.
TEST_F(VobRepo, PathsInAViewReadOnlyTheTagsLeadingThem) {
  auto make = [&](const char* stg, const char* tag) {
    vob_vob_h_t_struct* h = nullptr;
    return vob_ob_create_fl_schema((home / stg).c_str(), tag, "more", 0, 0, &h);
  };
  ASSERT_EQ(0, make("var/n.vbs", "/vobs/a/n"));
  ASSERT_EQ(0, make("var/y.vbs", "/y/proj"));  // listed first, not loaded in the view
  ASSERT_EQ(0, make("var/x.vbs", "/x/proj"));
  fs::create_directories(home / "area/vobs/a/n");
  fs::create_directories(home / "area/proj");
  g_area = fs::canonical(home / "area").string();
  g_roots = {{"/vobs/a", "/vobs/a"},
             {"/vobs/a/n", "/vobs/a/n"},
             {"/x/proj", "/proj"},
             {"/vobs/c", "/vobs/c"}};
  vob_view_hooks_t hooks{};
  hooks.version = VOB_VIEW_HOOKS_VERSION;
  hooks.size = sizeof hooks;
  hooks.path_to_view = area_view;
  hooks.obj_to_pname = area_pname;
  hooks.get_selected_ver = area_selected;
  ASSERT_EQ(0, vob_view_set_hooks(&hooks));
  // The repository's tag a path in the area resolves to ("" none), in the
  // view and as an element.
  auto tag_at = [&](const std::string& path) {
    vob_vob_h_t_struct* v = nullptr;
    uint32_t elem = 0, ver = 0;
    const std::string p = g_area + path;
    const int st = vob_resolve_elem(p.c_str(), 0, &v, &elem);
    if (st == VOB_ST_NOT_FOUND) return std::string();
    if (st != 0 || elem != wk(v, VOB_WKOBJ_ROOT_DIR))
      return std::string("status ") + std::to_string(st);
    if (vob_resolve_l_vob_obj(p.c_str(), 0, &v, &ver) != 0 || ver == 0)
      return std::string("no version");
    char tag[256] = "";
    EXPECT_EQ(0, vob_ob_get_tag(v, 0, sizeof tag, tag));
    return std::string(tag);
  };
  const std::pair<const char*, const char*> cases[] = {
      {"/vobs/a", "/vobs/a"}, {"/vobs/a/n", "/vobs/a/n"},
      {"/proj", "/x/proj"},   {"/vobs/a/m", ""},
      {"/vobs", ""},          {"/vobs/n", ""},
      {"/other/proj", ""},    {"/vobs/c", ""}};
  // Every tag held first: the answers a whole read gives.
  EXPECT_FALSE(vob_registered_tags().empty());
  for (const auto& [path, tag] : cases) EXPECT_EQ(tag, tag_at(path)) << path;
  const int narrowed = vob__narrow_tag_reads();
  for (const auto& [path, tag] : cases) {
    EXPECT_EQ(0, in_child([&, path = path, tag = tag] {
                vob__forget_tags();
                const std::string t = tag_at(path);
                if (t != tag) return 1;
                return vob__narrow_tag_reads() == narrowed + 1 ? 0 : 2;
              }))
        << path;
  }
  // One after another outside a hold: the tags kept for the first path
  // answer the next ones only where no other tag may lead them.
  for (const auto& [first, first_tag] : cases)
    EXPECT_EQ(0, in_child([&, first = first, first_tag = first_tag] {
                vob__forget_tags();
                int bad = tag_at(first) == first_tag ? 0 : 100;
                for (const auto& [path, tag] : cases)
                  if (tag_at(path) != tag) bad++;
                return bad;
              }))
        << first;
  // Under a hold, one after another.
  EXPECT_EQ(0, in_child([&] {
              vob__forget_tags();
              os_watch_hold();
              int bad = 0;
              for (const auto& [path, tag] : cases)
                if (tag_at(path) != tag) bad++;
              os_watch_release();
              return bad;
            }));
  // A view that names the repository along each path gives the same
  // answers; the tags are read only where that does not settle it: no
  // repository, another's root along the path, or the one's tag ending
  // elsewhere than where its root lies.  (A name no version holds is not
  // settled either: its caller looks further.)
  hooks.replica_along = area_along;
  ASSERT_EQ(0, vob_view_set_hooks(&hooks));
  const std::set<std::string> unread = {"/vobs/a", "/proj"};
  for (const auto& [path, tag] : cases)
    EXPECT_EQ(0, in_child([&, path = path, tag = tag] {
                vob__forget_tags();
                const int before = vob__narrow_tag_reads();
                if (tag_at(path) != tag) return 1;
                return (vob__narrow_tag_reads() == before) == (unread.count(path) != 0) ? 0 : 2;
              }))
        << path;
  EXPECT_EQ(0, in_child([&] {
              vob__forget_tags();
              g_roots["/y/proj"] = "/elsewhere";
              const int before = vob__narrow_tag_reads();
              if (tag_at("/elsewhere") != "") return 1;
              return vob__narrow_tag_reads() == before + 1 ? 0 : 2;
            }));
  auto tag_of = [](vob_vob_h_t_struct* h) {
    char buf[256] = "";
    return vob_ob_get_tag(h, 0, sizeof buf, buf) == 0 ? std::string(buf) : std::string();
  };
  // Another process adds and removes tags between two look-ups of one path.
  EXPECT_EQ(0, in_child([&] {
              vob__forget_tags();
              if (tag_at("/vobs/c") != "") return 1;
              const std::vector<std::string> listed = vob_registered_tags();
              if (std::find(listed.begin(), listed.end(), "/y/proj") == listed.end()) return 9;
              // A name the path's tags cannot answer reads the others.
              vob_vob_h_t_struct* v = nullptr;
              if (vob_resolve_vob("/vobs/a/x", 0, &v) != 0 || tag_of(v) != "/vobs/a") return 8;
              if (in_child([&] { return make("var/c.vbs", "/vobs/c"); }) != 0) return 2;
              if (tag_at("/vobs/c") != "/vobs/c") return 3;
              if (tag_at("/vobs/a/n") != "/vobs/a/n") return 4;
              if (in_child([] { return vob_ob_remove_vob("/vobs/a/n"); }) != 0) return 5;
              if (tag_at("/vobs/a/n") != "") return 6;
              return tag_at("/vobs/a") == "/vobs/a" ? 0 : 7;
            }));
  vob_view_set_hooks(nullptr);
}

TEST_F(VobRepo, RegistryNamingAnotherHostIsRefused) {
  vob_ob_close_all();
  tbs_oid_t fam_oid;
  {
    vob_vob_h_t_struct* v = nullptr;
    ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &v));
    vob_ob_get_replica_oid(v, &fam_oid);
    vob_ob_close_all();
  }
  tbs_uuid_t replica;
  tbs_oid_to_uuid(&fam_oid, &replica);
  rgy_cursor_t cur = 0;
  rgy_entry_t e = nullptr;
  int32_t n = 0;
  ASSERT_EQ(0, rgy_findbyuuid_entry(RGY_CLASS_VOB_OBJECT, nullptr, nullptr, RGY_F_REPLICA_UUID,
                                    &replica, &cur, 1, &e, &n));
  ASSERT_EQ(1, n);
  rgy_close_cursor(&cur);
  ASSERT_EQ(
      0, rgy_remove_by_uuid(RGY_CLASS_VOB_OBJECT, nullptr, nullptr, RGY_F_REPLICA_UUID, &replica));
  ASSERT_EQ(0, rgy_setstring_in_entry(e, RGY_F_HOST, "elsewhere.invalid"));
  ASSERT_EQ(0, rgy_add_entry(RGY_CLASS_VOB_OBJECT, e));
  rgy_delete_entry(&e);
  vob_vob_h_t_struct* v = nullptr;
  EXPECT_EQ(VOB_ST_FAIL, vob_resolve_vob("/vobs/a", 0, &v));
  EXPECT_NE(std::string::npos, product_log().find("elsewhere.invalid")) << product_log();
  // Nor is it this host's to remove.
  EXPECT_EQ(VOB_ST_FAIL, vob_ob_remove_vob("/vobs/a"));
  EXPECT_TRUE(fs::exists(home / "var/a.vbs/replica_uuid"));
}

// The root directory: its version by branch path, its entries, and the
// names it has outside any view.
TEST_F(VobRepo, DirectoriesVersionsAndPathnamesInNoView) {
  uint32_t root = wk(vob, VOB_WKOBJ_ROOT_DIR), lf = wk(vob, VOB_WKOBJ_LOST_FOUND);
  uint32_t v0 = 0, latest = 0;
  ASSERT_EQ(0, vob_elem_idstr_to_version(vob, root, "/main/0", &v0));
  ASSERT_EQ(0, vob_elem_idstr_to_version(vob, root, "/main/LATEST", &latest));
  EXPECT_EQ(v0, latest);
  uint32_t elem = 0;
  EXPECT_EQ(0, vob_ver_get_elem(vob, v0, &elem));
  EXPECT_EQ(root, elem);
  struct Case {
    const char* idstr;
    int status;
  } cases[] = {{"/main/1", VOB_ST_NOT_FOUND},        {"/dev/0", VOB_ST_NOT_FOUND},
               {"/main/nosuch/0", VOB_ST_NOT_FOUND}, {"main/0", VOB_ST_INVALID},
               {"/main/", VOB_ST_INVALID},           {"/main/x", VOB_ST_INVALID},
               {"/main//0", VOB_ST_INVALID},         {"", VOB_ST_INVALID}};
  for (const auto& c : cases)
    EXPECT_EQ(c.status, vob_elem_idstr_to_version(vob, root, c.idstr, &v0)) << c.idstr;
  ASSERT_EQ(0, vob_elem_idstr_to_version(vob, root, "/main/0", &v0));

  stg_area_t area = stg_create_area(512);
  vob_cursor_h_t_struct* c = nullptr;
  char* names[4];
  uint32_t dbids[4];
  int n = -1;
  ASSERT_EQ(0, vob_nsdir_next_entries(vob, v0, &c, 4, area, names, dbids, &n));
  ASSERT_EQ(1, n);
  EXPECT_STREQ("lost+found", names[0]);
  EXPECT_EQ(lf, dbids[0]);
  EXPECT_NE(nullptr, c);
  ASSERT_EQ(0, vob_nsdir_next_entries(vob, v0, &c, 4, area, names, dbids, &n));
  EXPECT_EQ(0, n);
  EXPECT_EQ(nullptr, c);
  stg_delete_area(&area);
  EXPECT_EQ(VOB_ST_FAIL, vob_nsdir_check_writable(vob, v0));
  EXPECT_EQ(VOB_ST_INVALID, vob_nsdir_check_writable(vob, root));

  char buf[256];
  ASSERT_EQ(0, vob_obj_to_pname(vob, root, nullptr, sizeof buf, buf));
  EXPECT_STREQ("/vobs/a", buf);
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_obj_to_pname(vob, lf, nullptr, sizeof buf, buf));
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_utl_get_view_from_path("/vobs/a/x", sizeof buf, buf));
  vob_vob_h_t_struct* v = nullptr;
  uint32_t d = 0;
  ASSERT_EQ(0, vob_resolve_elem("/vobs/a", 0, &v, &d));
  EXPECT_EQ(root, d);
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_resolve_nsdir("/vobs/a/lost+found", 0, &v, &d));
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_elem_get_ckout(vob, root, nullptr, &d));
  int ckout = -1;
  EXPECT_EQ(0, vob_ver_is_checked_out(vob, v0, &ckout));
  EXPECT_EQ(0, ckout);
}

// With no lock manager named, the library starts this user's own and
// stops it on request.
TEST_F(VobRepo, LockManagerStartedWhenNoneAnswers) {
  EXPECT_EQ(0, in_child([] {
              unsetenv("LOCKMGR");
              int st = check_initial("/vobs/a");
              if (st != 0) return st;
              const char* name = getenv("LOCKMGR");
              if (!name || std::strncmp(name, "tvlm_", 5) != 0) return 102;
              vob_ob_close_all();
              if (vob_ob_stop_lockmgr() != 0) return 103;
              return vob_ob_stop_lockmgr() == VOB_ST_NOT_FOUND ? 0 : 104;
            }));
}

// The program: create, describe, dump and remove.
TEST_F(VobRepo, ProgramCreatesDescribesDumpsRemoves) {
  std::string tvvob = tv_testing::bin_dir() + "/tvvob";
  std::string storage = (home / "var/p.vbs").string();
  size_t notices = count_of(product_log(), "PXDBK");
  auto r = tv_testing::run({tvvob, "create", "-c", "made by the program", "/vobs/p", storage});
  ASSERT_EQ(0, r.status) << r.err;
  // Only its own message; the kernel's notices of the first open go to the product log.
  EXPECT_EQ("Created repository \"/vobs/p\" in \"" + storage + "\".\n", r.out);
  EXPECT_EQ("", r.err);
  EXPECT_GT(count_of(product_log(), "PXDBK"), notices) << product_log();
  r = tv_testing::run({tvvob, "describe", "/vobs/p"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("feature level: 7")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find(" 21  dbid")) << r.out;
  r = tv_testing::run({tvvob, "dump", storage});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("brtype:main@/vobs/p  \"made by the program\"")) << r.out;
  r = tv_testing::run({tvvob, "create", "/vobs/p", storage});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("status 1067")) << r.err;
  r = tv_testing::run({tvvob, "remove", "/vobs/p"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_FALSE(fs::exists(storage));
  r = tv_testing::run({tvvob, "describe", "/vobs/p"});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("status 1002")) << r.err;
  EXPECT_EQ(2, tv_testing::run({tvvob, "nonsense"}).status);
}

// Usage errors: exit 2 with the usage, nothing made.
TEST_F(VobRepo, ProgramRefusesBadCommandLines) {
  const std::string tvvob = tv_testing::bin_dir() + "/tvvob";
  const std::string usage =
      "usage: tvvob create [-c COMMENT] [-fl LEVEL] TAG STORAGE\n"
      "       tvvob describe TAG|STORAGE\n"
      "       tvvob dump TAG|STORAGE\n"
      "       tvvob remove TAG|STORAGE\n"
      "       tvvob stop-lockmgr\n"
      "       tvvob mkelem [-eltype TYPE] [-c COMMENT] TAG ELEMENT\n"
      "       tvvob co [-unreserved] [-ndata] [-branch BRANCH | -version VERSION-ID] [-merge "
      "VERSION-ID] [-c COMMENT] TAG ELEMENT FILE\n"
      "       tvvob ci [-from FILE] [-keep] [-identical] [-branch BRANCH] [-atomic] [-c COMMENT] "
      "TAG ELEMENT FILE [ELEMENT FILE ...]\n"
      "       tvvob unco [-keep] [-branch BRANCH] TAG ELEMENT FILE\n"
      "       tvvob mkbranch [-version VERSION-ID] [-c COMMENT] TAG ELEMENT BRANCH-TYPE\n"
      "       tvvob mklabel [-replace] TAG ELEMENT VERSION-ID LABEL\n"
      "       tvvob lock [-nusers LOGIN,...] [-obsolete] TAG [SELECTOR|ELEMENT]\n"
      "       tvvob unlock TAG [SELECTOR|ELEMENT]\n"
      "       tvvob get TAG ELEMENT VERSION-ID FILE\n"
      "       tvvob scrub [-age SECONDS] TAG|STORAGE\n"
      "       tvvob mkreplica [-disconnected] TAG NEW-TAG STORAGE REPLICA\n";
  const std::string storage = (home / "var/u.vbs").string();
  const std::vector<std::vector<std::string>> refused = {
      {},
      {"cre", "/vobs/u", storage},
      {"create", "/vobs/u"},
      {"create", "/vobs/u", storage, "-c", "late"},
      {"create", "-c"},
      {"create", "-x", "/vobs/u", storage},
      {"create", "-", "/vobs/u", storage},
      {"create", "--", "/vobs/u", storage},
      {"create", "-fl", "seven", "/vobs/u", storage},
      {"create", "-fl", "7x", "/vobs/u", storage},
      {"create", "-fl", "99999999999", "/vobs/u", storage},
      {"describe"},
      {"dump", "/vobs/u", "/vobs/v"},
      {"stop-lockmgr", "now"},
      {"co", "-branch", "b", "-version", "/main/1", "/vobs/u", "e", "f"},
      {"co", "/vobs/u", "e"},
      {"ci", "/vobs/u", "e", "f", "e2", "f2"},
      {"ci", "-atomic", "/vobs/u", "e", "f", "e2"},
      {"mklabel", "/vobs/u", "e", "/main/1"},
      {"scrub", "-age", "soon", "/vobs/u"},
      {"scrub", "/vobs/u", "/vobs/v"},
  };
  for (const auto& args : refused) {
    std::vector<std::string> argv{tvvob};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = tv_testing::run(argv);
    EXPECT_EQ(2, r.status) << (args.empty() ? "" : args.back());
    EXPECT_EQ(usage, r.err);
    EXPECT_FALSE(fs::exists(storage));
  }
}

// Two processes change one repository at once; both succeed.
TEST_F(VobRepo, TwoProcessesChangeOneRepository) {
  auto writer = [](const char* prefix) {
    return [prefix]() {
      vob_vob_h_t_struct* v = nullptr;
      if (vob_resolve_vob("/vobs/a", 0, &v) != 0) return 10;
      vob_event_info_t ev{};
      for (int i = 0; i < 10; i++) {
        uint32_t t = 0;
        std::string n = std::string(prefix) + std::to_string(i);
        if (vob_hltype_create(v, n.c_str(), 0, 0, 0, 0, 1, 0, 0, nullptr, &ev, &t) != 0)
          return 20 + i;
      }
      return 0;
    };
  };
  vob_ob_close_all();
  pid_t a = fork();
  if (a == 0) _exit(writer("A")());
  pid_t b = fork();
  if (b == 0) _exit(writer("B")());
  int sa = 0, sb = 0;
  waitpid(a, &sa, 0);
  waitpid(b, &sb, 0);
  EXPECT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0) << sa;
  EXPECT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0) << sb;
  vob_vob_h_t_struct* v = nullptr;
  ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &v));
  for (const char* n : {"A0", "A9", "B0", "B9"}) {
    uint32_t t = 0;
    EXPECT_EQ(0, vob_resolve_type(v, 16, n, 1, 1, &t)) << n;
  }
  auto r = check((home / "var/a.vbs").string());
  EXPECT_EQ(0, r.status) << r.out << r.err;
}

// A command's reads share one read transaction, which holds its read lock
// between calls; once that read is 50 ms old the command's next read ends
// it, so a writer in another process waiting behind it gets its turn while
// the reading command goes on.
TEST_F(VobRepo, OldSharedReadYieldsToWaitingWriter) {
  vob_ob_close_all();
  tv_testing::GatedWriter writer("/vobs/a", [](vob_vob_h_t_struct* v) {
    vob_event_info_t ev{};
    uint32_t t = 0;
    return vob_hltype_create(v, "Waited", 0, 0, 0, 0, 1, 0, 0, nullptr, &ev, &t);
  });
  vob_vob_h_t_struct* v = nullptr;
  ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &v));
  const uint32_t root = wk(v, VOB_WKOBJ_VOB);
  // The command's first read opens the shared read; the writer starts once
  // it is held.
  const std::string root_name = name(v, root);
  writer.go();
  // One command reading on: no end of its reads, only further reads, until
  // the writer says it committed (or gives up).
  const auto o = writer.read_until_committed([&] { EXPECT_EQ(root_name, name(v, root)); });
  EXPECT_TRUE(o.committed) << o.reads << " reads";
  EXPECT_TRUE(o.exited_ok);
  // The same command's next read sees the change.
  uint32_t t = 0;
  EXPECT_EQ(0, vob_resolve_type(v, 16, "Waited", 1, 1, &t));
}

// A process killed while it changes the repository: every change it made
// is whole (the object with its event), and the database checks clean.
TEST_F(VobRepo, KilledWriterLeavesWholeChanges) {
  vob_ob_close_all();
  pid_t writer = fork();
  if (writer == 0) {
    vob_vob_h_t_struct* v = nullptr;
    if (vob_resolve_vob("/vobs/a", 0, &v) != 0) _exit(10);
    vob_event_info_t ev{};
    ev.comment = const_cast<char*>("made before the kill");
    for (int i = 0;; i++) {
      uint32_t t = 0;
      std::string n = "K" + std::to_string(i);
      if (vob_hltype_create(v, n.c_str(), 0, 0, 0, 0, 1, 0, 0, nullptr, &ev, &t) != 0) _exit(11);
    }
  }
  vob_vob_h_t_struct* v = nullptr;
  ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &v));
  EXPECT_TRUE(tv_testing::wait_until([&] {
    uint32_t t = 0;
    return vob_resolve_type(v, 16, "K5", 1, 1, &t) == 0;
  }));
  kill(writer, SIGKILL);
  int status = 0;
  waitpid(writer, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));
  vob_ob_close_all();
  ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &v));
  stg_area_t area = stg_create_area(512);
  int made = 0;
  for (;; made++) {
    uint32_t t = 0;
    std::string n = "K" + std::to_string(made);
    if (vob_resolve_type(v, 16, n.c_str(), 1, 1, &t) != 0) break;
    vob_event_t ev{};
    ASSERT_EQ(0, vob_obj_find_event(v, t, VOB_EVKIND_CREATE, area, &ev)) << n;
    EXPECT_STREQ("made before the kill", ev.comment);
  }
  stg_delete_area(&area);
  EXPECT_GE(made, 6);
  // A new change goes through after the kill.
  vob_event_info_t ev{};
  uint32_t t = 0;
  EXPECT_EQ(0, vob_hltype_create(v, "After", 0, 0, 0, 0, 1, 0, 0, nullptr, &ev, &t));
  auto r = check((home / "var/a.vbs").string());
  EXPECT_EQ(0, r.status) << r.out << r.err;
}

// Creation killed at each of its fault points and at each stage seen on
// disk (every stage twice: those kills race the run), real processes, in a
// random order. After each kill the tag is either registered with a
// complete repository, or not registered with nothing at the target but, at
// most, a storage already complete. A remove, or a create of the same tag
// (which works, or finds the repository made), then clears what the kill
// left; which of the two falls to a point varies with the order.
TEST_F(VobRepo, KilledCreationLeavesNothingHalfMade) {
  vob_ob_close_all();
  const std::string tvvob = tv_testing::bin_dir() + "/tvvob",
                    storage = (home / "var/k.vbs").string(),
                    reserved = (home / "var/.k.vbs.creating").string();
  const char* tag = "/vobs/k";
  // Where a timed kill cannot aim: between the steps, inside the commit of
  // the initial objects, inside the registry writes.
  const char* points[] = {
      "vob.create.intent",      "vob.create.database",   "vob.create.objects",
      "vob.create.synced",      "vob.create.renamed",    "vob.create.object_registered",
      "vob.create.registered",  "commit.after_taf_add",  "commit.after_tjf_commit",
      "commit.after_o_update",  "commit.before_taf_del", "rgy.write.mid",
      "rgy.write.before_rename"};
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  const int objects = registry_entries(RGY_CLASS_VOB_OBJECT),
            tags = registry_entries(RGY_CLASS_VOB_TAG);
  auto create = [&] {
    vob_vob_h_t_struct* v = nullptr;
    int st = vob_ob_create_fl_schema(storage.c_str(), tag, "again", 0, 0, &v);
    return st == 0 ? 0 : st == VOB_ST_EXISTS ? 1 : 2;
  };
  auto remove = [&] {
    int st = vob_ob_remove_vob(tag);
    return st == 0 ? 0 : st == VOB_ST_NOT_FOUND ? 1 : 2;
  };
  auto nothing_left = [&] {
    EXPECT_FALSE(tag_registered(tag));
    EXPECT_FALSE(fs::exists(storage));
    EXPECT_FALSE(fs::exists(reserved));
    EXPECT_FALSE(fs::exists(home / "var/vob_create.pending"));
    EXPECT_EQ(objects, registry_entries(RGY_CLASS_VOB_OBJECT));
    EXPECT_EQ(tags, registry_entries(RGY_CLASS_VOB_TAG));
  };
  // A round dies at a fault point, or is killed as soon as its stage is
  // seen on disk (at once for stage 0).
  struct Round {
    const char* point;  // null for a stage
    unsigned stage;
  };
  std::vector<Round> rounds;
  for (const char* point : points) rounds.push_back({point, 0});
  for (int twice = 0; twice < 2; twice++)
    for (unsigned stage = 0; stage < 5; stage++) rounds.push_back({nullptr, stage});
  std::shuffle(rounds.begin(), rounds.end(), rng);
  int killed = 0;
  for (int round = 0; round < int(rounds.size()) && !HasFailure(); round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::string> env;
    const unsigned stage = rounds[round].stage;
    if (rounds[round].point) env.push_back(std::string("TVANE_FAULT_POINT=") + rounds[round].point);
    SCOPED_TRACE(env.empty() ? "stage " + std::to_string(stage) : env[0]);
    tv_testing::Background p({tvvob, "create", "-c", "killed", tag, storage}, env);
    ASSERT_TRUE(p.started());
    if (env.empty()) {
      tv_testing::wait_until([&] {
        std::error_code ec;
        if (p.ended()) return true;
        switch (stage) {
          case 1:
            return fs::exists(reserved, ec);
          case 2:
            return fs::exists(reserved + "/db/vob_db.d01", ec);
          case 3:
            return fs::exists(storage, ec);
          case 4:
            return tag_registered(tag);
        }
        return true;
      });
      p.kill();
    }
    int status = p.wait();
    ASSERT_TRUE(status == 0 || status == 128 + SIGKILL) << status;
    killed += status != 0;
    bool registered = tag_registered(tag);
    if (registered) {
      EXPECT_EQ(0, in_child([&] { return check_initial(tag, "k"); }));
    } else if (fs::exists(storage)) {
      EXPECT_EQ(0, in_child([&] { return check_initial(storage.c_str(), "k"); }))
          << "unregistered storage";
    }
    // Half the rounds clear what the kill left with a remove, half with a
    // create of the same tag, which is then removed.
    if (round % 4 >= 2) {
      EXPECT_EQ(registered ? 0 : 1, in_child(remove));
    } else {
      EXPECT_EQ(registered ? 1 : 0, in_child(create));
      EXPECT_EQ(0, in_child(remove));
    }
    nothing_left();
  }
  // Every fault point kills its run, and stage 0 kills at once.
  EXPECT_GE(killed, int(std::size(points)) + 2);
}

// A remove killed at its steps: the next create or remove finishes it.
TEST_F(VobRepo, KilledRemovalIsFinishedByTheNextOne) {
  vob_ob_close_all();
  const std::string tvvob = tv_testing::bin_dir() + "/tvvob",
                    storage = (home / "var/r.vbs").string();
  const char* tag = "/vobs/r";
  const int objects = registry_entries(RGY_CLASS_VOB_OBJECT);
  int round = 0;
  for (const char* point : {"vob.remove.intent", "rgy.write.mid", "vob.clear.aside"}) {
    SCOPED_TRACE(point);
    ASSERT_EQ(0, tv_testing::run({tvvob, "create", tag, storage}).status);
    auto r =
        tv_testing::run({tvvob, "remove", tag}, "", {std::string("TVANE_FAULT_POINT=") + point});
    ASSERT_EQ(128 + SIGKILL, r.status) << r.err;
    // The next one finishes the removal, then does its own work.
    if (round++ % 2 == 0) {
      // The repository is gone before this remove looks for it.
      EXPECT_EQ(0, in_child([&] { return vob_ob_remove_vob(tag) == VOB_ST_NOT_FOUND ? 0 : 1; }));
    } else {
      ASSERT_EQ(0, tv_testing::run({tvvob, "create", tag, storage}).status);
      ASSERT_EQ(0, tv_testing::run({tvvob, "remove", tag}).status);
    }
    EXPECT_FALSE(tag_registered(tag));
    EXPECT_FALSE(fs::exists(storage));
    EXPECT_FALSE(fs::exists(home / "var/.r.vbs.creating"));
    EXPECT_EQ(objects, registry_entries(RGY_CLASS_VOB_OBJECT));
  }
}

// mkreplica killed after the sibling is registered: before the source
// learned of it the next mkreplica clears the sibling and makes it anew;
// after, the sibling stays and the same mkreplica finds it made.
TEST_F(VobRepo, KilledMkreplicaIsSettledByTheNextRun) {
  vob_ob_close_all();
  fs::create_directories(home / "bin");
  fs::create_symlink(fs::path(tv_testing::bin_dir()) / "tvdb", home / "bin" / "tvdb");
  const std::string tvvob = tv_testing::bin_dir() + "/tvvob",
                    storage = (home / "var/s.vbs").string();
  const int objects = registry_entries(RGY_CLASS_VOB_OBJECT);
  struct {
    const char* point;
    const char* name;
    int rerun;  // the next mkreplica's exit status
  } cases[] = {{"vob.mkreplica.registered", "s1", 0}, {"vob.mkreplica.known", "s2", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.point);
    const std::vector<std::string> mkreplica{tvvob,     "mkreplica", "/vobs/a",
                                             "/vobs/s", storage,     c.name};
    auto r = tv_testing::run(mkreplica, "", {std::string("TVANE_FAULT_POINT=") + c.point});
    ASSERT_EQ(128 + SIGKILL, r.status) << r.out << r.err;
    EXPECT_TRUE(tag_registered("/vobs/s"));
    r = tv_testing::run(mkreplica);
    EXPECT_EQ(c.rerun, r.status) << r.out << r.err;
    EXPECT_TRUE(tag_registered("/vobs/s"));
    EXPECT_EQ(0, in_child([&] {
                vob_vob_h_t_struct* v = nullptr;
                uint32_t known = 0;
                return vob_resolve_vob("/vobs/a", 0, &v) == 0 &&
                               vob_resolve_replica(v, c.name, &known) == 0
                           ? 0
                           : 1;
              }));
    EXPECT_EQ(objects + 1, registry_entries(RGY_CLASS_VOB_OBJECT));
    for (const std::string& st : {(home / "var/a.vbs").string(), storage}) {
      r = check(st);
      EXPECT_EQ(0, r.status) << st << r.out << r.err;
    }
    ASSERT_EQ(0, tv_testing::run({tvvob, "remove", "/vobs/s"}).status);
  }
}

// Twenty programs start this user's lock manager at once: one daemon serves,
// the pid file names it, a stop ends it, and a pid file naming another
// process stops nothing and says so.
TEST_F(VobRepo, RacingStartsLeaveOneStoppableLockManager) {
  vob_ob_close_all();
  const std::string tvvob = tv_testing::bin_dir() + "/tvvob";
  std::vector<int> status(20, -1);
  std::vector<std::thread> starters;
  for (size_t i = 0; i < status.size(); i++)
    starters.emplace_back([&, i] {
      status[i] = tv_testing::run({tvvob, "describe", "/vobs/a"}, "", {"LOCKMGR="}).status;
    });
  for (auto& t : starters) t.join();
  for (int st : status) EXPECT_EQ(0, st);
  std::string name, pid_file;
  for (const auto& e : fs::directory_iterator(home / "var")) {
    std::string leaf = e.path().filename().string();
    if (leaf.rfind("lockmgr_", 0) == 0 && leaf.size() > 12 &&
        leaf.compare(leaf.size() - 4, 4, ".pid") == 0) {
      name = leaf.substr(8, leaf.size() - 12);
      pid_file = e.path().string();
    }
  }
  ASSERT_FALSE(name.empty());
  // Whatever the test leaves running of this name goes with it.
  struct Reaper {
    std::string name;
    ~Reaper() {
      auto left = processes_with("tvlockmgr -name " + name);
      for (pid_t pid : left) kill(pid, SIGKILL);
      if (!left.empty()) lm_shm_remove(name);
    }
  } reaper{name};
  auto daemons = [&] { return processes_with("tvlockmgr -name " + name + " ").size(); };
  auto pid_in_file = [&] {
    std::ifstream in(pid_file);
    int pid = 0;
    in >> pid;
    return static_cast<pid_t>(pid);
  };
  EXPECT_TRUE(tv_testing::wait_until([&] { return daemons() == 1; })) << daemons();
  const pid_t serving = pid_in_file();
  ASSERT_EQ(1, lm_pid_serves(name, serving)) << serving;

  std::ofstream(pid_file) << getpid() << "\n";
  auto r = tv_testing::run({tvvob, "stop-lockmgr"});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("it was not stopped")) << r.err;
  EXPECT_EQ(1, lm_pid_serves(name, serving));

  std::ofstream(pid_file) << serving << "\n";
  r = tv_testing::run({tvvob, "stop-lockmgr"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(tv_testing::wait_until([&] { return daemons() == 0; })) << daemons();
  uint8_t addr[LM_ADDR_SIZE];
  EXPECT_EQ(LM_E_NOENT, lm_shm_lookup(name, addr));
  EXPECT_FALSE(fs::exists(pid_file));
  // Nothing runs now: a stop has nothing to do.
  EXPECT_EQ(0, tv_testing::run({tvvob, "stop-lockmgr"}).status);
}

}  // namespace

// The name read from the object's record alone is the one the object's
// whole description gives, status and text alike: the repository, named
// objects, an element and a version with no name (their OID selector),
// an object that is not there, and buffers too small for the name (some
// cut where the selector's parts meet).
TEST_F(VobRepo, PlainNamesAnswerAsAnyName) {
  uint32_t root = wk(vob, VOB_WKOBJ_ROOT_DIR), v0 = 0;
  ASSERT_EQ(0, vob_elem_idstr_to_version(vob, root, "/main/0", &v0));
  const uint32_t objects[] = {wk(vob, VOB_WKOBJ_VOB),
                              wk(vob, VOB_WKOBJ_MAIN_BRTYPE),
                              root,
                              wk(vob, VOB_WKOBJ_LOST_FOUND),
                              v0,
                              0x1ffff};
  int named = 0, selectors = 0;
  for (uint32_t obj : objects)
    for (size_t size : {size_t{1023}, size_t{8}, size_t{5}, size_t{4}, size_t{1}}) {
      SCOPED_TRACE(std::to_string(obj) + " in " + std::to_string(size));
      char want[1024] = "", got[1024] = "";
      const int st = vob_obj_get_any_name(vob, obj, nullptr, 1, size, want);
      EXPECT_EQ(st, vob_obj_get_plain_name(vob, obj, size, got));
      if (st == 0 || st == VOB_ST_FAIL) {
        EXPECT_STREQ(want, got);
      }
      if (st == 0 && size == 1023) (std::strncmp(want, "oid:", 4) == 0 ? selectors : named)++;
    }
  EXPECT_EQ(2, named);      // the repository, the branch type
  EXPECT_EQ(3, selectors);  // two elements (named by their directories) and a version
  char buf[16];
  EXPECT_EQ(VOB_ST_INVALID, vob_obj_get_plain_name(nullptr, root, sizeof buf, buf));
  EXPECT_EQ(VOB_ST_INVALID, vob_obj_get_plain_name(vob, 0, sizeof buf, buf));
  EXPECT_EQ(VOB_ST_INVALID, vob_obj_get_plain_name(vob, root, 0, buf));
}

// Names read many to a call answer as each object's own call: a missing
// object and a null id in the middle fail alone and the reads go on, a
// buffer too small cuts each name alike, and more objects than one read
// takes are all answered. The plain names and the names alike.
TEST_F(VobRepo, PlainNamesReadTogetherAnswerAsAlone) {
  uint32_t root = wk(vob, VOB_WKOBJ_ROOT_DIR), v0 = 0;
  ASSERT_EQ(0, vob_elem_idstr_to_version(vob, root, "/main/0", &v0));
  std::vector<uint32_t> objects = {wk(vob, VOB_WKOBJ_VOB),         0x1ffff, v0, 0, root,
                                   wk(vob, VOB_WKOBJ_MAIN_BRTYPE), 0x1fffe};
  for (int i = 0; i < 150; i++) objects.push_back(i % 2 ? v0 : root);
  const int n = static_cast<int>(objects.size());
  const struct {
    const char* what;
    int (*many)(vob_vob_h_t_struct*, int, const uint32_t*, size_t, char*, int*);
    int (*one)(vob_vob_h_t_struct*, uint32_t, size_t, char*);
  } calls[] = {{"plain names", vob_objs_get_plain_names, vob_obj_get_plain_name},
               {"names", vob_objs_get_names, vob_obj_get_name}};
  for (const auto& c : calls)
    for (size_t size : {size_t{1023}, size_t{8}, size_t{1}}) {
      std::vector<char> bufs(static_cast<size_t>(n) * size, 'x');
      std::vector<int> sts(static_cast<size_t>(n), -1);
      ASSERT_EQ(0, c.many(vob, n, objects.data(), size, bufs.data(), sts.data())) << c.what;
      for (int i = 0; i < n; i++) {
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(i) + " in " + std::to_string(size));
        char want[1024] = "";
        const int st = c.one(vob, objects[static_cast<size_t>(i)], size, want);
        EXPECT_EQ(st, sts[static_cast<size_t>(i)]);
        if (st == 0 || st == VOB_ST_FAIL) {
          EXPECT_STREQ(want, bufs.data() + static_cast<size_t>(i) * size);
        }
      }
      EXPECT_NE(0, sts[1]);  // the reads went on past the missing object
      if (size == 1023) {
        EXPECT_EQ(0, sts[2]);
      }
    }
  for (const auto& c : calls) {
    EXPECT_EQ(0, c.many(vob, 0, nullptr, 8, nullptr, nullptr));
    int st = 0;
    char buf[8];
    EXPECT_EQ(VOB_ST_INVALID, c.many(vob, 1, &root, 0, buf, &st));
    EXPECT_EQ(VOB_ST_INVALID, c.many(vob, 1, nullptr, sizeof buf, buf, &st));
  }
}

// Identities read many to a call make the names each object's own call
// gives, at a room that holds them and one that cuts them; a missing object
// and a null id fail alone and the reads go on past them.
TEST_F(VobRepo, IdentsReadTogetherMakeThePlainNames) {
  uint32_t root = wk(vob, VOB_WKOBJ_ROOT_DIR), v0 = 0;
  ASSERT_EQ(0, vob_elem_idstr_to_version(vob, root, "/main/0", &v0));
  std::vector<uint32_t> objects = {wk(vob, VOB_WKOBJ_VOB),        0x1ffff, v0, 0, root,
                                   wk(vob, VOB_WKOBJ_MAIN_BRTYPE)};
  for (int i = 0; i < 70; i++) objects.push_back(i % 2 ? v0 : root);
  const size_t n = objects.size();
  std::vector<int32_t> mtypes(n);
  std::vector<tbs_oid_t> oids(n);
  std::vector<char> names(n * VOB_IDENT_NAME_ROOM);
  std::vector<int> sts(n, -1);
  ASSERT_EQ(0, vob_objs_get_idents(vob, static_cast<int>(n), objects.data(), mtypes.data(),
                                   oids.data(), names.data(), sts.data()));
  for (size_t i = 0; i < n; i++) {
    char whole[1024] = "";
    EXPECT_EQ(vob_obj_get_plain_name(vob, objects[i], sizeof whole - 1, whole) != 0, sts[i] != 0)
        << i;
    if (sts[i] != 0) continue;
    for (size_t size : {size_t{1023}, size_t{8}}) {
      SCOPED_TRACE(std::to_string(i) + " in " + std::to_string(size));
      char want[1024] = "", got[1024] = "";
      const int st = vob_obj_get_plain_name(vob, objects[i], size, want);
      EXPECT_EQ(st, vob_obj_ident_plain_name(vob, mtypes[i], &oids[i],
                                             names.data() + i * VOB_IDENT_NAME_ROOM, size, got));
      if (st == 0 || st == VOB_ST_FAIL) {
        EXPECT_STREQ(want, got);
      }
    }
  }
  EXPECT_NE(0, sts[1]);
  EXPECT_NE(0, sts[3]);
  EXPECT_EQ(0, sts[n - 1]);
  EXPECT_EQ(VOB_ST_INVALID,
            vob_objs_get_idents(vob, 1, &root, nullptr, oids.data(), names.data(), sts.data()));
}

// Objects made one after another have their records at a steady step, the
// step the names' read tries first: a run of them, broken by objects made
// elsewhere, by one asked twice, by a missing one and by the run read
// backwards, still answers as each object's own call.
TEST_F(VobRepo, PlainNamesOfObjectsMadeInTurnAnswerAsAlone) {
  stg_area_t area = stg_create_area(1024);
  vob_event_info_t info;
  ASSERT_EQ(0, vob_event_info_get_curr(vob, area, &info));
  std::vector<uint32_t> made;
  for (int i = 0; i < 40; i++) {
    uint32_t t = 0;
    const std::string n = "Run" + std::to_string(i);
    ASSERT_EQ(0, vob_hltype_create(vob, n.c_str(), 0, 0, 0, 0, 1, 0, 0, nullptr, &info, &t));
    made.push_back(t);
  }
  uint32_t root = wk(vob, VOB_WKOBJ_ROOT_DIR), v0 = 0;
  ASSERT_EQ(0, vob_elem_idstr_to_version(vob, root, "/main/0", &v0));
  std::vector<uint32_t> objects(made.begin(), made.begin() + 10);
  objects.insert(objects.end(), {root, made[10], made[11], v0, made[12], made[12], made[13]});
  objects.insert(objects.end(), made.begin() + 14, made.begin() + 30);
  objects.push_back(0x1ffff);
  objects.insert(objects.end(), made.begin() + 30, made.end());
  objects.insert(objects.end(), made.rbegin(), made.rend());
  const int n = static_cast<int>(objects.size());
  constexpr size_t kSize = 64;
  std::vector<char> bufs(static_cast<size_t>(n) * kSize, 'x');
  std::vector<int> sts(static_cast<size_t>(n), -1);
  ASSERT_EQ(0, vob_objs_get_plain_names(vob, n, objects.data(), kSize, bufs.data(), sts.data()));
  for (int i = 0; i < n; i++) {
    SCOPED_TRACE(i);
    char want[kSize] = "";
    const int st = vob_obj_get_plain_name(vob, objects[static_cast<size_t>(i)], kSize, want);
    EXPECT_EQ(st, sts[static_cast<size_t>(i)]);
    if (st == 0) {
      EXPECT_STREQ(want, bufs.data() + static_cast<size_t>(i) * kSize);
    }
  }
  EXPECT_STREQ("Run39", bufs.data() + (objects.size() - 40) * kSize);
  EXPECT_NE(0, sts[33]);  // the missing one
  stg_delete_area(&area);
}

// Kinds and OIDs read for a folder's objects in one read answer as each
// object's own reads; a missing object fails the call as a kinds read does.
TEST_F(VobRepo, KindsAndOidsReadTogetherAnswerAsAlone) {
  uint32_t root = wk(vob, VOB_WKOBJ_ROOT_DIR), v0 = 0;
  ASSERT_EQ(0, vob_elem_idstr_to_version(vob, root, "/main/0", &v0));
  std::vector<uint32_t> objects = {root, v0, wk(vob, VOB_WKOBJ_VOB), wk(vob, VOB_WKOBJ_MAIN_BRTYPE),
                                   root};
  const int n = static_cast<int>(objects.size());
  std::vector<vob_mtype_t> kinds(objects.size(), -1);
  std::vector<tbs_oid_t> oids(objects.size());
  ASSERT_EQ(0, vob_obj_get_mtypes_oids(vob, objects.data(), n, kinds.data(), oids.data()));
  for (size_t i = 0; i < objects.size(); i++) {
    SCOPED_TRACE(i);
    vob_mtype_t kind = 0;
    tbs_oid_t oid;
    ASSERT_EQ(0, vob_obj_get_mtype(vob, objects[i], &kind));
    ASSERT_EQ(0, vob_obj_get_oid(vob, objects[i], &oid));
    EXPECT_EQ(kind, kinds[i]);
    EXPECT_EQ(0, memcmp(&oid, &oids[i], sizeof oid));
  }
  objects.insert(objects.begin() + 2, 0x1ffff);
  kinds.resize(objects.size());
  oids.resize(objects.size());
  const int m = n + 1;
  const int alone = vob_obj_get_mtypes(vob, objects.data(), m, kinds.data());
  EXPECT_NE(0, alone);
  EXPECT_EQ(alone, vob_obj_get_mtypes_oids(vob, objects.data(), m, kinds.data(), oids.data()));
  EXPECT_EQ(VOB_ST_INVALID, vob_obj_get_mtypes_oids(vob, objects.data(), 1, kinds.data(), nullptr));
  EXPECT_EQ(0, vob_obj_get_mtypes_oids(vob, objects.data(), 0, kinds.data(), oids.data()));
}

// A selector is made from the kind, name and OID its one read of the
// record gives: each the same as the object's own read of it, an object
// that is not there failing as its kind's read does.
TEST_F(VobRepo, SelectorsTakeKindNameAndOidOfTheRecord) {
  uint32_t root = wk(vob, VOB_WKOBJ_ROOT_DIR), v0 = 0;
  ASSERT_EQ(0, vob_elem_idstr_to_version(vob, root, "/main/0", &v0));
  const uint32_t objects[] = {wk(vob, VOB_WKOBJ_MAIN_BRTYPE), root, v0, 0x1ffff};
  struct Own {
    int st = 0;
    vob_mtype_t mtype = 0;
    std::string name, oid;
  };
  // The separate reads first, before any selector has described the objects.
  std::vector<Own> own;
  for (uint32_t obj : objects) {
    Own o;
    o.st = vob_obj_get_mtype(vob, obj, &o.mtype);
    char name[256] = "", text[64] = "";
    tbs_oid_t oid;
    if (o.st == 0 && vob_obj_get_name(vob, obj, sizeof name, name) == 0) o.name = name;
    if (o.st == 0 && vob_obj_get_oid(vob, obj, &oid) == 0) {
      tbs_oid_to_str(&oid, text, sizeof text);
      o.oid = text;
    }
    own.push_back(o);
  }
  for (size_t i = 0; i < own.size(); i++) {
    SCOPED_TRACE(std::to_string(objects[i]));
    char sel[1024] = "", usel[1024] = "";
    const int st = vob_obj_get_selector(vob, objects[i], sizeof sel, sel);
    EXPECT_EQ(own[i].st, st);
    EXPECT_EQ(st, vob_obj_get_uselector(vob, objects[i], sizeof usel, usel));
    if (st) continue;
    EXPECT_EQ("oid:" + own[i].oid + "@", std::string(usel).substr(0, own[i].oid.size() + 5));
    const vob_objsel_kind_t kind = vob_utl_mtype_to_objsel_kind(own[i].mtype);
    const std::string want =
        kind != VOB_OBJSEL_NONE && !own[i].name.empty()
            ? std::string(vob_utl_objsel_kind_to_str(kind)) + ":" + own[i].name + "@"
            : "oid:" + own[i].oid + "@";
    EXPECT_EQ(want, std::string(sel).substr(0, want.size()));
  }
  EXPECT_NE(0, own[3].st);
  EXPECT_EQ("main", own[0].name);
}

// An event's user and group names are read from the system's files only
// where the name service would answer from them; any other set-up, or a
// line the service may read another way, leaves the lookup to it.
TEST(VobEventNames, FilesReadOnlyWhereTheServiceWouldReadThem) {
  const struct {
    const char* conf;
    bool passwd;
  } confs[] = {
      {"passwd: files\ngroup: files\n", true},
      {"  passwd:\tfiles systemd # local first\n", true},
      {"passwd: systemd files\n", false},
      {"passwd: files [NOTFOUND=return] ldap\n", false},
      {"passwd: files\npasswd: ldap\n", false},
      {"passwd:\n", false},
      {"# passwd: files\n", false},
      {"passwdx: files\n", false},
      {"passwd: compat\n", false},
      {"passwd: files\npasswd : ldap\n", false},  // read as a second line of the database
      {"passwd: files\n\vpasswd ldap\n", false},
      {"passwd : files\n", false},
      {"passwd_x: ldap\npasswd: files\n", true},
      {"", false},
  };
  for (const auto& c : confs) EXPECT_EQ(c.passwd, vob__files_first(c.conf, "passwd")) << c.conf;
  EXPECT_TRUE(vob__files_first("passwd: ldap\ngroup: files\n", "group"));

  const std::string passwd =
      "# users\n"
      "\n"
      "root:x:0:0:root:/root:/bin/sh\n"
      "  ann:x:1000:100:Ann Lee,Room 4,,:/home/ann:/bin/sh\n"
      "dup:x:1000:100:Second:/home/dup:/bin/sh\n"
      "nogecos:x:1001:100\n"
      "bob:x:1002:100::/home/bob:/bin/sh\n";
  const struct {
    uint32_t uid;
    int found;
    const char *name, *gecos;
  } users[] = {
      {0, 1, "root", "root"},
      {1000, 1, "ann", "Ann Lee,Room 4,,"},  // the first entry of the id; the caller cuts at ','
      {1002, -1, "", ""},  // a short line before it: the service may read it otherwise
      {4242, -1, "", ""},
  };
  for (const auto& u : users) {
    std::string name, gecos;
    EXPECT_EQ(u.found, vob__files_match(passwd, u.uid, &name, &gecos)) << u.uid;
    if (u.found == 1) {
      EXPECT_EQ(u.name, name) << u.uid;
      EXPECT_EQ(u.gecos, gecos) << u.uid;
    }
  }
  std::string name, gecos;
  EXPECT_EQ(1, vob__files_match("bob:x:7:7::/:/bin/sh\n", 7, &name, &gecos));
  EXPECT_EQ("", gecos);
  EXPECT_EQ(0, vob__files_match("bob:x:7:7::/:/bin/sh\n", 8, &name, &gecos));
  for (const std::string& odd : std::initializer_list<std::string>{
           "+@admins::::::\n", "-bob:x:7:7::/:\n", "bob:x:7a:7::/:\n", ":x:7:7::/:\n",
           "bob:x::7::/:\n", "bob:x:7:7::/:/bin/sh:\n",
           // an unreadable group id drops the line for the service
           "bob:x:7:abc::/:\nann:x:7:7::/:\n", "bob:x:7:::/:\nann:x:7:7::/:\n",
           "bob:x:7:7z::/:\nann:x:7:7::/:\n", "bob:x:7:4294967296::/:\n",
           std::string("\0bob:x:7:7::/:\n", 15)})
    EXPECT_EQ(-1, vob__files_match(odd, 7, &name, &gecos)) << odd;
  // A group line has four fields; its third is the id.
  EXPECT_EQ(1, vob__files_match("wheel:x:10:ann,bob\nstaff:x:50:\n", 50, &name, nullptr));
  EXPECT_EQ("staff", name);
  EXPECT_EQ(-1, vob__files_match("staff:x:50\n", 50, &name, nullptr));
  EXPECT_EQ(-1,
            vob__files_match(std::string("\0wheel:x:50:\nstaff:x:50:\n", 25), 50, &name, nullptr));

  // On this system the answer, when the files give one, is the service's.
  if (vob__files_entry("passwd", geteuid(), &name, &gecos)) {
    const struct passwd* pw = getpwuid(geteuid());
    ASSERT_NE(nullptr, pw);
    EXPECT_EQ(pw->pw_name, name);
    EXPECT_EQ(pw->pw_gecos ? pw->pw_gecos : "", gecos);
  }
  if (vob__files_entry("group", getegid(), &name, nullptr)) {
    const struct group* gr = getgrgid(getegid());
    ASSERT_NE(nullptr, gr);
    EXPECT_EQ(gr->gr_name, name);
  }
}

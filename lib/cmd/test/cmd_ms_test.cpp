// Replicas and mastership over a real repository with siblings made by
// vob_ob_mkreplica, in one process: lsreplica, lsmaster and chmaster, and
// reqmaster against the scripted replica-administration service (the
// program exports the fake's calls, which take libmsadm's place).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_ms.h"
#include "testing/msadm_fake.h"
#include "testing/support.h"
#include "vob/vob.h"
#include "vob/vob_info.h"
#include "vob/vob_replica.h"
#include "vob/vob_ver.h"

namespace {

namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) n++;
  return n;
}

// "/vobs/a" with the siblings "sib" and "sib2", "far" (recorded as without
// connectivity) and "gone" (marked deleted); branch types t00..t44
// mastered by sib, u0 and u1 by sib2, f0 by far, d0 and d1 by the local
// replica; "/vobs/b" stands alone.
struct World {
  tv_testing::TempHome home;
  tv_testing::PrivateLockManager lockmgr;
  vob_vob_h_t_struct* vob = nullptr;
  vob_vob_h_t_struct* sib_copy = nullptr;
  vob_vob_h_t_struct* lone = nullptr;
  uint32_t local = 0, sib = 0, sib2 = 0, far = 0, gone = 0;
  bool ok = false;
  std::string why;

  uint32_t brtype(const std::string& name, uint32_t master) {
    vob_event_info_t ev{};
    vob_event_info_get_curr(vob, nullptr, &ev);
    uint32_t t = 0;
    if (vob_brtype_create(vob, name.c_str(), 0, &ev, &t) != 0) return 0;
    if (master && vob_obj_set_master(vob, t, master, 0, 0, nullptr, &ev) != 0) return 0;
    return t;
  }

  void build() {
    home.install_templates();
    // Siblings are made by the engine tools' dump and load.
    fs::create_directories(home / "bin");
    fs::create_symlink(fs::path(tv_testing::bin_dir()) / "tvdb", home / "bin" / "tvdb");
    auto stg = [&](const char* leaf) { return (home / "var" / leaf).string(); };
    if (vob_ob_create_fl_schema(stg("a.vbs").c_str(), "/vobs/a", "", 0, 0, &vob) != 0 ||
        vob_ob_create_fl_schema(stg("b.vbs").c_str(), "/vobs/b", "", 0, 0, &lone) != 0) {
      why = "repositories";
      return;
    }
    vob_vob_h_t_struct* v = nullptr;
    if (vob_ob_mkreplica(vob, stg("sib.vbs").c_str(), "/vobs/a_sib", "sib", &sib_copy) != 0 ||
        vob_ob_mkreplica(vob, stg("sib2.vbs").c_str(), "/vobs/a_sib2", "sib2", &v) != 0 ||
        vob_ob_mkreplica(vob, stg("far.vbs").c_str(), "/vobs/a_far", "far", &v) != 0 ||
        vob_ob_mkreplica(vob, stg("gone.vbs").c_str(), "/vobs/a_gone", "gone", &v) != 0) {
      why = "siblings";
      return;
    }
    vob_event_info_t ev{};
    vob_event_info_get_curr(vob, nullptr, &ev);
    if (vob_ob_get_wk_obj(vob, VOB_WKOBJ_THIS_REPLICA, &local) != 0 ||
        vob_resolve_replica(vob, "sib", &sib) != 0 || vob_resolve_replica(vob, "sib2", &sib2) ||
        vob_resolve_replica(vob, "far", &far) || vob_resolve_replica(vob, "gone", &gone) ||
        vob_replica_set_connected(vob, far, 0) != 0 ||
        vob_replica_mark_for_delete(vob, gone, &ev) != 0) {
      why = "replica objects";
      return;
    }
    for (int i = 0; i < 45; i++) {
      char n[8];
      snprintf(n, sizeof n, "t%02d", i);
      if (!brtype(n, sib)) return void(why = n);
    }
    if (!brtype("u0", sib2) || !brtype("u1", sib2) || !brtype("f0", far) || !brtype("d0", 0) ||
        !brtype("d1", 0)) {
      why = "branch types";
      return;
    }
    // A type only the sibling's copy has.
    vob_event_info_t sev{};
    vob_event_info_get_curr(sib_copy, nullptr, &sev);
    uint32_t only = 0, sib_there = 0;
    if (vob_brtype_create(sib_copy, "only_there", 0, &sev, &only) != 0 ||
        vob_ob_get_wk_obj(sib_copy, VOB_WKOBJ_THIS_REPLICA, &sib_there) != 0 ||
        vob_obj_set_master(sib_copy, only, sib_there, 0, 0, nullptr, &sev) != 0) {
      why = "the sibling's own type";
      return;
    }
    vob_ob_end_reads();
    ok = true;
  }
};

World* g_world = nullptr;

class Env : public testing::Environment {
 public:
  void SetUp() override {
    g_world = new World;
    g_world->build();
  }
  void TearDown() override {
    vob_ob_close_all();
    delete g_world;
    g_world = nullptr;
  }
};
const auto* g_env = testing::AddGlobalTestEnvironment(new Env);

struct Out {
  int rc;
  std::string out, err;
};

// Runs fn with its output captured and, when given, input as standard input.
template <typename Fn>
Out run(Fn fn, const std::string& input = "") {
  int saved = -1;
  if (!input.empty()) {
    int p[2];
    if (pipe(p) == 0) {
      if (write(p[1], input.data(), input.size()) < 0) {
      }
      close(p[1]);
      saved = dup(0);
      dup2(p[0], 0);
      close(p[0]);
    }
  }
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Out o;
  o.rc = fn();
  o.out = testing::internal::GetCapturedStdout();
  o.err = testing::internal::GetCapturedStderr();
  if (saved >= 0) {
    dup2(saved, 0);
    close(saved);
    clearerr(stdin);
  }
  return o;
}

// A command's operands as the parser would give them.
struct Ops {
  std::vector<std::string> texts;
  std::vector<char*> ptrs;
  explicit Ops(std::vector<std::string> t) : texts(std::move(t)) {
    for (auto& s : texts) ptrs.push_back(s.data());
  }
  cmd_str_vec_t vec() { return {ptrs.data(), static_cast<int32_t>(ptrs.size())}; }
};

std::string bt(const std::string& name) {
  return "brtype:" + name + "@/vobs/a";
}

Out reqmaster(int op, std::vector<std::string> objects, int list = 0, int instances = 0,
              const char* acl_file = nullptr, const std::string& input = "") {
  Ops ops(std::move(objects));
  cmd_reqmaster_args_t a{};
  a.revision = CMD_REQMASTER_ARGS_REVISION;
  a.objects = ops.vec();
  a.operation = op;
  a.list = list;
  a.instances = instances;
  a.acl_file = const_cast<char*>(acl_file);
  a.comment.mode = CMD_COMMENT_NONE;
  return run([&] { return cmd_reqmaster(&a); }, input);
}

tv_testing::MsadmScript& fresh_script() {
  auto& s = tv_testing::msadm_script();
  s = tv_testing::MsadmScript{};
  return s;
}

std::string oid_text(uint32_t dbid) {
  tbs_oid_t oid;
  vob_obj_get_oid(g_world->vob, dbid, &oid);
  char t[64];
  tbs_oid_to_str(&oid, t, sizeof t);
  return t;
}

uint32_t type_dbid(const std::string& name) {
  uint32_t t = 0;
  vob_resolve_type(g_world->vob, 14, name.c_str(), 0, 0, &t);
  return t;
}

class CmdMs : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(g_world && g_world->ok) << g_world->why; }
};

TEST_F(CmdMs, SiblingIsACopyWithItsOwnIdentity) {
  World& w = *g_world;
  vob_vob_h_t_struct* copy = nullptr;
  ASSERT_EQ(vob_resolve_vob("/vobs/a_sib", 0, &copy), 0);
  tbs_oid_t mine, theirs, fam1, fam2;
  ASSERT_EQ(vob_ob_get_replica_oid(w.vob, &mine), 0);
  ASSERT_EQ(vob_ob_get_replica_oid(copy, &theirs), 0);
  EXPECT_FALSE(tbs_oid_eq(&mine, &theirs));
  ASSERT_EQ(vob_ob_get_vob_oid(w.vob, &fam1), 0);
  ASSERT_EQ(vob_ob_get_vob_oid(copy, &fam2), 0);
  EXPECT_TRUE(tbs_oid_eq(&fam1, &fam2));
  uint32_t self = 0;
  char name[64] = "";
  ASSERT_EQ(vob_ob_get_wk_obj(copy, VOB_WKOBJ_THIS_REPLICA, &self), 0);
  ASSERT_EQ(vob_obj_get_name(copy, self, sizeof name, name), 0);
  EXPECT_STREQ(name, "sib");
  tbs_oid_t sib_oid;
  ASSERT_EQ(vob_obj_get_oid(w.vob, w.sib, &sib_oid), 0);
  EXPECT_TRUE(tbs_oid_eq(&sib_oid, &theirs)) << "both know the sibling under one identity";
  int replicated = 0;
  EXPECT_EQ(vob_ob_is_replicated(copy, &replicated), 0);
  EXPECT_EQ(replicated, 1);
  // A name, a tag or a storage already taken is refused and leaves nothing.
  vob_vob_h_t_struct* v = nullptr;
  std::string stg = (w.home / "var" / "again.vbs").string();
  EXPECT_EQ(vob_ob_mkreplica(w.vob, stg.c_str(), "/vobs/again", "sib", &v), VOB_ST_EXISTS);
  EXPECT_EQ(vob_ob_mkreplica(w.vob, stg.c_str(), "/vobs/a_sib", "new", &v), VOB_ST_EXISTS);
  EXPECT_FALSE(fs::exists(stg));
  // The source's handle still works after its database was copied.
  uint32_t main_type = 0;
  EXPECT_EQ(vob_resolve_type(w.vob, 14, "main", 0, 0, &main_type), 0);
}

TEST_F(CmdMs, RequestsGoInBatchesOfTwentyByMasterInFirstMetOrder) {
  World& w = *g_world;
  fresh_script();
  std::vector<std::string> ops{bt("u0")};
  for (int i = 0; i < 45; i++) {
    char n[8];
    snprintf(n, sizeof n, "t%02d", i);
    ops.push_back(bt(n));
  }
  ops.push_back(bt("u1"));
  auto r = reqmaster(CMD_REQMASTER_REQUEST, ops);
  EXPECT_EQ(r.rc, 0) << r.err;
  auto& s = tv_testing::msadm_script();
  ASSERT_EQ(s.all_requests.size(), 4u);
  struct Want {
    uint32_t master;
    uint32_t count;
    uint32_t flags;
    std::string first;
  };
  const Want want[] = {{w.sib2, 2, MSADM_RFM_LAST, "u0"},
                       {w.sib, 20, 0, "t00"},
                       {w.sib, 20, 0, "t20"},
                       {w.sib, 5, MSADM_RFM_LAST, "t40"}};
  for (size_t i = 0; i < 4; i++) {
    const uint32_t* words = s.all_requests[i].words;
    SCOPED_TRACE(i);
    EXPECT_EQ(words[MSADM_REQ_KIND], want[i].flags);
    EXPECT_EQ(words[MSADM_REQ_ONE], want[i].count);
    tbs_oid_t m = tv_testing::msadm_words_oid(words + MSADM_REQ_MASTER_OID), expect;
    vob_obj_get_oid(w.vob, want[i].master, &expect);
    EXPECT_TRUE(tbs_oid_eq(&m, &expect));
    tbs_oid_t first = tv_testing::msadm_words_oid(words + MSADM_REQ_VER_OID), first_expect;
    vob_obj_get_oid(w.vob, type_dbid(want[i].first), &first_expect);
    EXPECT_TRUE(tbs_oid_eq(&first, &first_expect));
  }
  EXPECT_EQ(count_of(r.out, "was successful."), 47u);
  EXPECT_TRUE(has(r.out, bt("t44") + ": Change of mastership at sibling replica \"sib\" was "
                                     "successful.\nMastership is in transit to the new master "
                                     "replica.\n"))
      << r.out;
}

TEST_F(CmdMs, RequestReportsLocalFailuresAndGoesOn) {
  World& w = *g_world;
  struct Case {
    std::string op;
    std::string err;
  };
  const Case cases[] = {
      {bt("d0"), "The object is already mastered by replica \"original\"."},
      {"replica:sib@/vobs/a",
       "Requests for mastership can be made only for branches and branch "
       "types."},
      {bt("nosuch"), "Could not resolve object \"" + bt("nosuch") + "\"."},
  };
  for (const Case& c : cases) {
    fresh_script();
    auto r = reqmaster(CMD_REQMASTER_REQUEST, {c.op, bt("t01")});
    SCOPED_TRACE(c.op);
    EXPECT_EQ(r.rc, 1001);
    EXPECT_TRUE(has(r.err, c.err)) << r.err;
    EXPECT_TRUE(has(r.err, "The following prevented the \"reqmaster\" operation from succeeding."))
        << r.err;
    EXPECT_EQ(tv_testing::msadm_script().requests, 1) << "the other object is still requested";
  }
  (void)w;
}

TEST_F(CmdMs, ListShowsOnlyWhatWouldBlock) {
  World& w = *g_world;
  auto& s = fresh_script();
  auto clean = reqmaster(CMD_REQMASTER_REQUEST, {bt("t02"), bt("t03")}, 1);
  EXPECT_EQ(clean.rc, 0);
  EXPECT_EQ(clean.out, "No error conditions were detected.\n");
  EXPECT_EQ(s.request.words[MSADM_REQ_KIND], MSADM_RFM_PREVIEW | MSADM_RFM_LAST);
  auto& s2 = fresh_script();
  tv_testing::MsadmObjectAnswer denied;
  denied.status = 1001;
  denied.valid = 1;
  denied.conditions[6] = 2;  // denied_by_object
  s2.objects[oid_text(type_dbid("t03"))] = denied;
  auto blocked = reqmaster(CMD_REQMASTER_REQUEST, {bt("t02"), bt("t03")}, 1);
  EXPECT_EQ(blocked.rc, 1001);
  EXPECT_FALSE(has(blocked.out, "No error conditions")) << blocked.out;
  EXPECT_FALSE(has(blocked.err, bt("t02"))) << blocked.err;
  EXPECT_TRUE(has(blocked.err, " " + bt("t03") +
                                   "\nThe following would block the \"reqmaster\" "
                                   "operation at replica \"sib\".\n    Requests "
                                   "are denied for the object.\n"))
      << blocked.err;
  (void)w;
}

TEST_F(CmdMs, ExplanationsByStatus) {
  struct Case {
    int status;
    std::string text;
  };
  const Case cases[] = {
      {1041, "    The sibling replica does not master the object.\n"},
      {1002, "    This may indicate that the replicas are not in sync.\n"},
      {1047, "    Mastership of this object is already in transit to this replica.\n"},
      {1099, "    An error at the sibling replica prevented the request for mastership.\n"},
  };
  for (const Case& c : cases) {
    auto& s = fresh_script();
    tv_testing::MsadmObjectAnswer a;
    a.status = c.status;
    s.objects[oid_text(type_dbid("t04"))] = a;
    auto r = reqmaster(CMD_REQMASTER_REQUEST, {bt("t04")});
    SCOPED_TRACE(c.status);
    EXPECT_EQ(r.rc, 1001);
    EXPECT_TRUE(has(r.err,
                    "The following blocked the \"reqmaster\" operation at replica "
                    "\"sib\"."))
        << r.err;
    EXPECT_TRUE(has(r.err, c.text)) << r.err;
  }
  // A client that gave up fails the whole group.
  auto& gave_up = fresh_script();
  gave_up.request_status = -1;
  auto up = reqmaster(CMD_REQMASTER_REQUEST, {bt("t05")});
  EXPECT_EQ(up.rc, 1001);
  EXPECT_TRUE(has(up.err, "    An error at the sibling replica prevented the request")) << up.err;
  // A request that failed at no level of its reply still fails its objects.
  auto& s = fresh_script();
  s.request_status = 1099;
  tv_testing::MsadmObjectAnswer none;
  s.objects["no such object"] = none;
  auto r = reqmaster(CMD_REQMASTER_REQUEST, {bt("t05")});
  EXPECT_EQ(r.rc, 1001);
  EXPECT_FALSE(has(r.out, "was successful")) << r.out;
}

TEST_F(CmdMs, GroupsWithoutConnectionsOrServers) {
  // No connectivity: one message for the group, no request, no object lines.
  fresh_script();
  auto far = reqmaster(CMD_REQMASTER_REQUEST, {bt("f0"), bt("t06")});
  EXPECT_EQ(far.rc, 1001);
  EXPECT_EQ(far.err, "Unable to contact replica \"original\": No connectivity to the replica.\n");
  EXPECT_FALSE(has(far.err, bt("f0"))) << far.err;
  EXPECT_EQ(tv_testing::msadm_script().requests, 1);
  // A server that cannot be reached: each of its objects with that status.
  auto& s = fresh_script();
  s.handle_status = 1044;
  auto silent = reqmaster(CMD_REQMASTER_REQUEST, {bt("t07"), bt("t08")});
  EXPECT_EQ(silent.rc, 1001);
  EXPECT_EQ(s.requests, 0);
  EXPECT_TRUE(has(silent.err, " " + bt("t07") + "\n")) << silent.err;
  EXPECT_TRUE(has(silent.err, " " + bt("t08") + "\n")) << silent.err;
  EXPECT_EQ(count_of(silent.err, "No connectivity to the replica"), 2u) << silent.err;
}

TEST_F(CmdMs, StatusCallbackServesOneRequest) {
  fresh_script();
  struct Seen {
    int calls = 0;
    std::string text;
  } seen;
  cmd_rfm_set_status_callback(
      &seen, [](void* ctx, const cmd_rfm_object_t*, const cmd_rfm_outcome_t*, const char* t) {
        auto* s = static_cast<Seen*>(ctx);
        s->calls++;
        s->text += t;
      });
  auto first = reqmaster(CMD_REQMASTER_REQUEST, {bt("t09")});
  EXPECT_EQ(seen.calls, 1);
  EXPECT_TRUE(has(seen.text, "was successful")) << seen.text;
  EXPECT_EQ(first.out, "");
  auto second = reqmaster(CMD_REQMASTER_REQUEST, {bt("t09")});
  EXPECT_EQ(seen.calls, 1) << "disarmed when the first request ended";
  EXPECT_TRUE(has(second.out, "was successful")) << second.out;
}

TEST_F(CmdMs, BlockingQueryAnswersThroughItsCallback) {
  auto& s = fresh_script();
  std::vector<int> statuses;
  cmd_rfm_object_t objs[] = {{nullptr, "brtype:t10@/vobs/a"}, {nullptr, "brtype:d1@/vobs/a"}};
  auto r = run([&] {
    return cmd_rfm_get_blocking(
        &statuses,
        [](void* ctx, const cmd_rfm_object_t*, const cmd_rfm_outcome_t* o) {
          static_cast<std::vector<int>*>(ctx)->push_back(o->status);
        },
        2, objs);
  });
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(statuses, (std::vector<int>{1033, 0}));
  EXPECT_EQ(s.request.words[MSADM_REQ_KIND] & MSADM_RFM_PREVIEW, MSADM_RFM_PREVIEW);
  EXPECT_EQ(cmd_rfm_get_blocking(nullptr, nullptr, 0, objs), 1072);
}

TEST_F(CmdMs, RequestAclPrintReplaceAndRefusals) {
  auto& s = fresh_script();
  s.acl_text = "Everyone Request\n";
  auto get = reqmaster(CMD_REQMASTER_ACL_GET, {"vob:/vobs/a"});
  EXPECT_EQ(get.rc, 0) << get.err;
  EXPECT_EQ(get.out, "# Replica vob:/vobs/a\n# Request For Mastership ACL:\nEveryone Request\n");
  tv_testing::TempDir dir("acl");
  fs::path file = dir / "acl.txt";
  std::ofstream(file) << "# new\nEveryone Full\n";
  // The server has one: "no" keeps it, "yes" replaces it.
  s.has_acl = true;
  auto no = reqmaster(CMD_REQMASTER_ACL_SET, {"vob:/vobs/a"}, 0, 0, file.c_str(), "no\n");
  EXPECT_EQ(no.rc, 0) << no.err;
  EXPECT_TRUE(has(no.err + no.out, "Replace the ACL?"));
  EXPECT_EQ(s.sets, 0);
  auto yes = reqmaster(CMD_REQMASTER_ACL_SET, {"vob:/vobs/a"}, 0, 0, file.c_str(), "yes\n");
  EXPECT_EQ(yes.rc, 0) << yes.err;
  EXPECT_EQ(s.sets, 1);
  EXPECT_EQ(s.acl_text, "Everyone Full\n");
  // Text that does not read, two repositories, no right to change it.
  std::ofstream(file) << "Everyone Fly\n";
  auto bad = reqmaster(CMD_REQMASTER_ACL_SET, {"vob:/vobs/a"}, 0, 0, file.c_str());
  EXPECT_EQ(bad.rc, 1072);
  EXPECT_TRUE(has(bad.err, "line 1: an unknown right")) << bad.err;
  s.hosts.clear();
  auto two = reqmaster(CMD_REQMASTER_ACL_GET, {"vob:/vobs/a", "vob:/vobs/b"});
  EXPECT_EQ(two.rc, 1072);
  EXPECT_TRUE(has(two.err,
                  "Request for mastership ACL operations on multiple replicas are not "
                  "allowed."))
      << two.err;
  EXPECT_TRUE(s.hosts.empty()) << "no server is contacted";
  s.check_acc_status = 1063;
  auto denied = reqmaster(CMD_REQMASTER_ACL_SET, {"vob:/vobs/a"}, 0, 0, file.c_str());
  EXPECT_EQ(denied.rc, 1063);
  EXPECT_TRUE(has(denied.err, "You do not have permission to edit the Request Mastership ACL."));
}

TEST_F(CmdMs, RequestAclEditRunsTheEditorOnAPrivateFile) {
  auto& s = fresh_script();
  s.acl_text = "Everyone Request\n";
  tv_testing::TempDir dir("edit");
  fs::path seen = dir / "seen";
  // The editor records the file's mode and replaces its text.
  fs::path ed = dir / "ed.sh";
  std::ofstream(ed) << "#!/bin/sh\nstat -c %a \"$1\" > '" << seen.string()
                    << "'\nprintf 'Everyone Request,ChangeACL\\n' > \"$1\"\n";
  fs::permissions(ed, fs::perms::owner_all);
  setenv("WINEDITOR", ed.c_str(), 1);
  auto r = reqmaster(CMD_REQMASTER_ACL_EDIT, {"vob:/vobs/a"}, 0, 0, nullptr, "yes\n");
  unsetenv("WINEDITOR");
  EXPECT_EQ(r.rc, 0) << r.err;
  std::ifstream in(seen);
  std::string mode;
  in >> mode;
  EXPECT_EQ(mode, "600");
  EXPECT_EQ(s.acl_text, "Everyone Full\n") << "every right is the full set";
}

TEST_F(CmdMs, EnableDisableDenyAllow) {
  struct Case {
    int op;
    std::string sel;
    int instances;
    int rc;
    std::string text;  // on either stream
  };
  const Case cases[] = {
      {CMD_REQMASTER_ENABLE, "vob:/vobs/a", 1, 1072,
       "You cannot specify -instances with the -enable option."},
      {CMD_REQMASTER_ENABLE, "vob:/vobs/a", 0, 0,
       "Requests for mastership enabled in the replica object for \"vob:/vobs/a\""},
      {CMD_REQMASTER_ENABLE, "vob:/vobs/a", 0, 1001,
       "Requests for mastership are already enabled."},
      {CMD_REQMASTER_DISABLE, "replica:sib@/vobs/a", 0, 0,
       "Requests for mastership disabled in the replica object for \"replica:sib@/vobs/a\""},
      {CMD_REQMASTER_ENABLE, bt("d0"), 0, 1001, "The specified selector must be a VOB selector."},
      {CMD_REQMASTER_DENY, bt("d0"), 0, 0, "Requests for mastership denied for \"" + bt("d0")},
      {CMD_REQMASTER_DENY, bt("d0"), 0, 1001, "Requests for mastership are already denied."},
      {CMD_REQMASTER_ALLOW, bt("d0"), 0, 0, "Requests for mastership allowed for \"" + bt("d0")},
      {CMD_REQMASTER_DENY, bt("d1"), 1, 0,
       "Requests for mastership denied for all instances of \"" + bt("d1")},
      {CMD_REQMASTER_DENY, bt("t11"), 0, 1001, "This replica does not master the branch type."},
      {CMD_REQMASTER_DENY, "eltype:file@/vobs/a", 0, 1001, "The object must be a branch type."},
      {CMD_REQMASTER_DENY, "vob:/vobs/a", 0, 1001, "Object must be a branch or branch type."},
      {42, "vob:/vobs/a", 0, 0, ""},
  };
  for (const Case& c : cases) {
    fresh_script();
    auto r = reqmaster(c.op, {c.sel}, 0, c.instances);
    SCOPED_TRACE(std::to_string(c.op) + " " + c.sel);
    EXPECT_EQ(r.rc, c.rc) << r.out << r.err;
    if (c.text.empty())
      EXPECT_EQ(r.out + r.err, "");
    else
      EXPECT_TRUE(has(r.out + r.err, c.text)) << r.out << r.err;
  }
  int denied = 0;
  EXPECT_EQ(vob_obj_reqmaster_is_denied_instances(g_world->vob, type_dbid("d1"), &denied), 0);
  EXPECT_EQ(denied, 1);
}

Out lsmaster(std::vector<std::string> replicas, std::vector<std::string> kinds = {},
             std::vector<std::string> contact = {}, int all = 0) {
  Ops r(std::move(replicas)), k(std::move(kinds)), c(std::move(contact));
  cmd_lsmaster_args_t a{};
  a.revision = CMD_LSMASTER_ARGS_REVISION;
  a.replicas = r.vec();
  a.kinds = k.vec();
  a.contact = c.vec();
  a.all_replicas = all;
  a.area = stg_create_area(4096);
  auto o = run([&] { return cmd_lsmaster(&a); });
  stg_free_area(a.area);
  return o;
}

TEST_F(CmdMs, LsmasterKinds) {
  auto all = lsmaster({"replica:sib2@/vobs/a"});
  EXPECT_EQ(all.rc, 0) << all.err;
  EXPECT_TRUE(has(all.out, "master replica: sib2@/vobs/a  \"branch type\" u0\n")) << all.out;
  EXPECT_TRUE(has(all.out, "\"replica\" sib2\n")) << all.out;
  auto types = lsmaster({"replica:sib2@/vobs/a"}, {"pool", "brtype"});
  EXPECT_EQ(types.rc, 0) << types.err;
  EXPECT_TRUE(has(types.err, "Objects of kind: \"pool\" do not have mastership.  Ignoring it."))
      << types.err;
  EXPECT_EQ(types.out,
            "master replica: sib2@/vobs/a  \"branch type\" u0\n"
            "master replica: sib2@/vobs/a  \"branch type\" u1\n");
  // An operand naming an object lists that object with its master.
  auto named = lsmaster({bt("u0")});
  EXPECT_EQ(named.rc, 0) << named.err;
  EXPECT_EQ(named.out, "master replica: sib2@/vobs/a  \"branch type\" u0\n");
  auto bad = lsmaster({"replica:sib2@/vobs/a"}, {"bogus"});
  EXPECT_EQ(bad.rc, 1001);
  EXPECT_TRUE(has(bad.err, "Unrecognized object-selector-kind: \"bogus\"."));
}

TEST_F(CmdMs, LsmasterInAllReplicas) {
  auto& s = fresh_script();
  s.rmtadm_identity = false;  // the copies are found through this host's registry
  auto r = lsmaster({"replica:sib@/vobs/a"}, {"brtype"}, {"-all"}, 1);
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(has(r.out,
                  "In replica \"\x01\x01"
                  "1Bsib\x01\x01"
                  "0B\"") ||
              has(r.out, "In replica \"sib\""))
      << r.out;
  EXPECT_FALSE(has(r.out + r.err, "gone")) << "a deleted replica is skipped without a word";
  EXPECT_TRUE(has(r.err, "Skipping replica")) << r.err;
  EXPECT_TRUE(has(r.err, "far")) << r.err;
  EXPECT_TRUE(has(r.err, "Object not found in the vob in context, using default format")) << r.err;
  EXPECT_TRUE(has(r.out, "master replica: replica:sib@/vobs/a  \"branch type\" (oid:")) << r.out;
  EXPECT_GE(s.frees, 1) << "the server connection is freed";
}

Out chmaster(std::vector<std::string> objs, const char* master, int use_default = 0, int all = 0,
             const char* obsolete = nullptr, const std::string& input = "") {
  Ops o(std::move(objs));
  cmd_chmaster_args_t a{};
  a.revision = CMD_CHMASTER_ARGS_REVISION;
  a.objects = o.vec();
  a.master = const_cast<char*>(master);
  a.use_default = use_default;
  a.all = all;
  a.obsolete_given = obsolete != nullptr;
  a.obsolete = const_cast<char*>(obsolete);
  a.comment.mode = CMD_COMMENT_NONE;
  return run([&] { return cmd_chmaster(&a); }, input);
}

TEST_F(CmdMs, ChmasterObjectsDefaultAndFailures) {
  World& w = *g_world;
  auto one = chmaster({bt("t12")}, "replica:sib2@/vobs/a");
  EXPECT_EQ(one.rc, 0) << one.err;
  EXPECT_EQ(one.out, "Changed mastership of branch type \"t12\" to \"replica:sib2@/vobs/a\".\n");
  uint32_t m = 0;
  vob_obj_get_master(w.vob, type_dbid("t12"), 0, &m);
  EXPECT_EQ(m, w.sib2);
  auto def = chmaster({bt("t12")}, nullptr, 1);
  EXPECT_EQ(def.rc, 0) << def.err;
  EXPECT_EQ(def.out, "Changed mastership of branch type \"t12\" to \"default\".\n");
  vob_obj_get_master(w.vob, type_dbid("t12"), 0, &m);
  EXPECT_EQ(m, w.local);
  auto bad1 = chmaster({bt("nosuch")}, "replica:sib@/vobs/a");
  EXPECT_EQ(bad1.rc, 1001);
  EXPECT_FALSE(has(bad1.err, "Not all objects had mastership changed."));
  auto bad2 = chmaster({bt("nosuch"), bt("t13")}, "replica:sib2@/vobs/a");
  EXPECT_EQ(bad2.rc, 1001);
  EXPECT_TRUE(has(bad2.err, "Not all objects had mastership changed.")) << bad2.err;
  EXPECT_TRUE(has(bad2.out, "\"t13\"")) << "the other operand is still changed";
  // Streams go to the method commands, and no view is a stream view yet.
  {
    Ops streams({"stream:s1@/vobs/a"});
    cmd_chmaster_args_t a{};
    a.revision = CMD_CHMASTER_ARGS_REVISION;
    a.objects = streams.vec();
    a.master = const_cast<char*>("replica:sib@/vobs/a");
    a.stream = 1;
    a.comment.mode = CMD_COMMENT_NONE;
    auto st = run([&] { return cmd_chmaster(&a); });
    EXPECT_EQ(st.rc, 1001);
    EXPECT_TRUE(has(st.err, "is not a stream view.")) << st.err;
  }
  // A version is changed only through its checkout.
  uint32_t root = 0, main = 0, ver = 0;
  ASSERT_EQ(vob_ob_get_root_nsdir_elem(w.vob, &root), 0);
  ASSERT_EQ(vob_elem_get_main_branch(w.vob, root, &main), 0);
  ASSERT_EQ(vob_branch_get_latest_ver(w.vob, main, &ver), 0);
  auto version = chmaster({"oid:" + oid_text(ver) + "@/vobs/a"}, "replica:sib@/vobs/a");
  EXPECT_EQ(version.rc, 1001);
  EXPECT_TRUE(has(version.err, "You must use the extended naming suffix (by default, @@)"))
      << version.err;
}

// Type triggers on chmaster and reqmaster fire before and after the
// change; a refusing pre-operation action leaves the master alone, and
// drops the object from the request before anything is sent.
TEST_F(CmdMs, MastershipTriggersFireAroundTheChange) {
  World& w = *g_world;
  uint32_t mine = w.brtype("g0", 0), theirs = w.brtype("g1", w.sib);
  ASSERT_TRUE(mine && theirs);
  fs::path log = w.home / "trig.log", refuse = w.home / "trig.refuse";
  std::string pre_text = "echo \"$TOLVANE_OP_KIND pre $TOLVANE_MTYPE\" >> '" + log.string() +
                         "'; test ! -f '" + refuse.string() + "'";
  std::string post_text = "echo \"$TOLVANE_OP_KIND post\" >> '" + log.string() + "'";
  vob_event_info_t ev{};
  vob_event_info_get_curr(w.vob, nullptr, &ev);
  vob_trtype_restriction_t on[2] = {{14, mine}, {14, theirs}};
  for (int firing : {1, 2}) {
    vob_trtype_action_t act{1,
                            const_cast<char*>(firing == 1 ? pre_text.c_str() : post_text.c_str())};
    vob_trtype_info_t info{};
    info.kind = 1;
    info.firing = firing;
    for (int op : {VOB_TRIG_OP_CHMASTER, VOB_TRIG_OP_REQMASTER})
      info.ops[(op - 1) / 32] |= 1u << ((op - 1) % 32);
    info.action_count = 1;
    info.actions = &act;
    info.restriction_count = 2;
    info.restrictions = on;
    uint32_t t = 0;
    ASSERT_EQ(0, vob_trtype_create_def(w.vob, firing == 1 ? "ms_pre" : "ms_post", &info, &ev, &t));
  }
  vob_ob_end_reads();
  auto take_log = [&]() {
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(log);
    return text;
  };
  uint32_t m = 0;
  auto r = chmaster({bt("g0")}, "replica:sib2@/vobs/a");
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(take_log(), "chmaster pre branch type\nchmaster post\n");
  vob_obj_get_master(w.vob, mine, 0, &m);
  EXPECT_EQ(m, w.sib2);
  // Already mastered there: no change, no triggers.
  r = chmaster({bt("g0")}, "replica:sib2@/vobs/a");
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(take_log(), "");
  std::ofstream(refuse).put('x');
  r = chmaster({bt("g0")}, "replica:sib@/vobs/a");
  EXPECT_EQ(r.rc, 1001);
  EXPECT_TRUE(has(r.err, "Trigger \"ms_pre\" refused the chmaster operation")) << r.err;
  EXPECT_EQ(take_log(), "chmaster pre branch type\n");
  vob_obj_get_master(w.vob, mine, 0, &m);
  EXPECT_EQ(m, w.sib2);

  auto& s = fresh_script();
  r = reqmaster(CMD_REQMASTER_REQUEST, {bt("g1")});
  EXPECT_EQ(r.rc, 1001);
  EXPECT_TRUE(has(r.err, bt("g1") + "\": blocked by trigger.")) << r.err;
  EXPECT_TRUE(s.all_requests.empty());
  EXPECT_EQ(take_log(), "reqmaster pre branch type\n");
  fs::remove(refuse);
  fresh_script();
  r = reqmaster(CMD_REQMASTER_REQUEST, {bt("g1")});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(tv_testing::msadm_script().all_requests.size(), 1u);
  EXPECT_EQ(take_log(), "reqmaster pre branch type\nreqmaster post\n");
}

TEST_F(CmdMs, ChmasterAllGivesTheRecoveryModeBackOnAnEarlyEnd) {
  World& w = *g_world;
  setenv("TVANE_ACL_RECOVERY_MODE", "LOUD", 1);
  // Without a view the walk does not start; the setting is given back.
  auto noview = chmaster({}, "replica:sib@/vobs/a", 0, 1);
  EXPECT_NE(noview.rc, 0);
  EXPECT_STREQ(getenv("TVANE_ACL_RECOVERY_MODE"), "LOUD");
  unsetenv("TVANE_ACL_RECOVERY_MODE");
  auto again = chmaster({}, "replica:sib@/vobs/a", 0, 1);
  EXPECT_EQ(getenv("TVANE_ACL_RECOVERY_MODE"), nullptr);
  (void)again;
  (void)w;
}

Out lsreplica(const char* invob, int form, int siblings, int ghosts) {
  cmd_lsreplica_args_t a{};
  a.revision = CMD_LSREPLICA_ARGS_REVISION;
  a.invob = const_cast<char*>(invob);
  a.format.form = form;
  a.siblings = siblings;
  a.ghosts = ghosts;
  a.area = stg_create_area(4096);
  auto o = run([&] { return cmd_lsreplica(&a); });
  stg_free_area(a.area);
  return o;
}

TEST_F(CmdMs, LsreplicaForms) {
  auto def = lsreplica("vob:/vobs/a", CMD_FORMAT_SHORT, 0, 0);
  EXPECT_EQ(def.rc, 0) << def.err;
  EXPECT_EQ(def.out, "far\noriginal\nsib\nsib2\n") << "no header, no deleted replica";
  auto ghosts = lsreplica("vob:/vobs/a", CMD_FORMAT_SHORT, 0, 1);
  EXPECT_EQ(ghosts.out, "far\ngone\noriginal\nsib\nsib2\n");
  auto sibs = lsreplica("vob:/vobs/a", CMD_FORMAT_DEFAULT, 1, 0);
  EXPECT_EQ(sibs.rc, 0);
  EXPECT_TRUE(has(sibs.out, "For VOB replica \"/vobs/a\":\n")) << sibs.out;
  EXPECT_FALSE(has(sibs.out, "\"original\"")) << sibs.out;
  EXPECT_TRUE(has(sibs.out, "make replica \"sib\"")) << sibs.out;
  auto lone = lsreplica("vob:/vobs/b", CMD_FORMAT_SHORT, 0, 0);
  EXPECT_EQ(lone.out, "original\n");
  auto none = lsreplica("vob:/vobs/b", CMD_FORMAT_DEFAULT, 1, 0);
  EXPECT_EQ(none.rc, 1001);
  EXPECT_TRUE(has(none.err, "This VOB has no siblings because it is not replicated."));
}

TEST_F(CmdMs, LsreplicaInReplicasWithoutTheService) {
  // The real client's stubs: the release message, and nothing fails.
  fresh_script().rmtadm_status = 1003;
  cmd_lsreplica_args_t a{};
  a.revision = CMD_LSREPLICA_ARGS_REVISION;
  a.invob = const_cast<char*>("vob:/vobs/a");
  Ops contact({"sib"});
  a.contact = contact.vec();
  a.area = stg_create_area(4096);
  auto r = run([&] { return cmd_lsreplica(&a); });
  stg_free_area(a.area);
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(has(r.out,
                  "Server host may be running a Tolvane release that does not provide "
                  "this service\n"))
      << r.out;
}

TEST_F(CmdMs, LsreplicaAsAnotherReplicaKnowsThem) {
  World& w = *g_world;
  auto& s = fresh_script();
  s.local_path = (w.home / "var" / "sib.vbs").string();
  auto props = [&](uint32_t replica, const char* master, int deleted) {
    msadm_replica_props_t p{};
    vob_obj_get_oid(w.vob, replica, &p.oid);
    snprintf(p.master, sizeof p.master, "%s", master);
    snprintf(p.owner, sizeof p.owner, "root");
    snprintf(p.group, sizeof p.group, "root");
    snprintf(p.host, sizeof p.host, "far-host");
    p.deleted = deleted;
    p.rfm_enabled = 1;
    p.feature_level = 7;
    return p;
  };
  s.props = {props(w.local, "original", 0), props(w.sib, "sib", 0)};
  Ops reported({"replica:original@/vobs/a", "replica:sib@/vobs/a"}), contact({"sib"});
  cmd_lsreplica_args_t a{};
  a.revision = CMD_LSREPLICA_ARGS_REVISION;
  a.replicas = reported.vec();
  a.contact = contact.vec();
  a.format.form = CMD_FORMAT_LONG;
  a.area = stg_create_area(4096);
  auto r = run([&] { return cmd_lsreplica(&a); });
  EXPECT_EQ(r.rc, 0) << r.err;
  ASSERT_EQ(s.asked.size(), 2u);
  tbs_oid_t sib_oid;
  vob_obj_get_oid(w.vob, w.sib, &sib_oid);
  EXPECT_TRUE(tbs_oid_eq(&s.asked[1].replica, &sib_oid));
  EXPECT_TRUE(has(r.out, "Replica properties as known to replica\"sib\":\n")) << r.out;
  EXPECT_TRUE(has(r.out, "For VOB replica \"replica:original@/vobs/a\":\n")) << r.out;
  EXPECT_TRUE(has(r.out, "  master replica: sib\n")) << r.out;
  EXPECT_EQ(count_of(r.out, "request for mastership: enabled"), 1u) << r.out;
  EXPECT_TRUE(has(r.out, "  owner: root\n")) << r.out;
  // A deleted replica is passed over; a failed answer ends that replica.
  s.props[0].deleted = 1;
  s.props[1].status = 1002;
  r = run([&] { return cmd_lsreplica(&a); });
  stg_free_area(a.area);
  EXPECT_EQ(r.rc, 1001);
  EXPECT_FALSE(has(r.out, "replica:original@/vobs/a\":")) << r.out;
  EXPECT_TRUE(has(r.err, "Failed to get properties for replica \"replica:sib@/vobs/a\": Not found"))
      << r.err;
}

TEST_F(CmdMs, RemoteHandleOfAReplicaWithoutConnectivity) {
  World& w = *g_world;
  auto& s = fresh_script();
  void *h = nullptr, *id = nullptr;
  auto r = run([&] {
    return cmd_ms_utl_get_remote_msadm_handle(w.vob, nullptr, w.far, "far", nullptr, &h, &id);
  });
  EXPECT_EQ(r.rc, 1044);
  EXPECT_EQ(r.err, "Unable to contact replica \"far\": No connectivity to the replica.\n");
  EXPECT_TRUE(s.hosts.empty()) << "no server is contacted";
  // A server with the remote-administration service names the sibling's
  // storage, which the repository library opens.
  s.local_path = (w.home / "var" / "sib.vbs").string();
  vob_vob_h_t_struct* copy = nullptr;
  stg_area_t carea = stg_create_area(1024);
  auto remote = run([&] {
    return cmd_ms_utl_get_remote_vobh_from_local_replica(w.vob, carea, w.sib, "sib", "here", &copy);
  });
  stg_free_area(carea);
  ASSERT_EQ(remote.rc, 0) << remote.err;
  EXPECT_EQ(copy, w.sib_copy);
  // A given host is used as it is.
  stg_area_t area = stg_create_area(1024);
  auto given = run([&] {
    return cmd_ms_utl_get_remote_msadm_handle(w.vob, area, w.sib, "sib", "elsewhere", &h, &id);
  });
  stg_free_area(area);
  EXPECT_EQ(given.rc, 0) << given.err;
  ASSERT_FALSE(s.hosts.empty());
  EXPECT_EQ(s.hosts.back(), "elsewhere");
}

}  // namespace

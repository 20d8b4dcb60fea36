// Description blocks and their pieces against real repositories in a
// private product home, compared byte for byte: the repository block and
// its variants, refusals, replica lines, type sections and ACLs, the
// collectors, ownership and cache lines, and activities.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/cmd_args.h"
#include "cmd/cmd_utl.h"
#include "ks/credutl.h"
#include "ks/sysutl_user.h"
#include "tbs/acl.h"
#include "testing/support.h"
#include "vob/vob.h"
#include "vob/vob_info.h"
#include "vob/vob_replica.h"
#include "vob/vob_ver.h"

namespace {

// The text printed while it lives, and the kinds of its pieces.
struct Capture {
  std::string text, errors;
  static void sink(int kind, const char* t, void* ctx) {
    auto* c = static_cast<Capture*>(ctx);
    if (kind >= 4) c->errors += std::to_string(kind) + ":";
    (kind >= 4 ? c->errors : c->text) += t;
  }
  Capture() { imsg_set_sink(&Capture::sink, this); }
  ~Capture() { imsg_set_sink(nullptr, nullptr); }
};

std::string UserName() {
  credutl_sid_t sid;
  credutl_uid_to_sid(geteuid(), &sid);
  char buf[256] = "";
  sysutl_usid_to_user(sid.bytes, 0, 0, buf, sizeof buf);
  return buf;
}

std::string GroupName() {
  credutl_sid_t sid;
  credutl_gid_to_sid(getegid(), &sid);
  char buf[256] = "";
  sysutl_gsid_to_group(sid.bytes, 0, 0, buf, sizeof buf);
  return buf;
}

int Lines(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

class CmdPrint : public ::testing::Test {
 protected:
  tv_testing::TempHome home;
  tv_testing::PrivateLockManager lockmgr;
  stg_area_t area = stg_create_area(0);
  vob_vob_h_t_struct* vob = nullptr;
  std::string storage;
  uint32_t vob_obj = 0;
  void SetUp() override {
    ASSERT_TRUE(lockmgr.started());
    home.install_templates();
    storage = (home / "var/t.vbs").string();
    ASSERT_EQ(0, vob_ob_create_fl_schema(storage.c_str(), "/vobs/t", "test", 0, 0, &vob));
    ASSERT_EQ(0, vob_ob_get_wk_obj(vob, VOB_WKOBJ_VOB, &vob_obj));
  }
  void TearDown() override {
    vob_ob_close_all();
    stg_free_area(area);
    unsetenv("TOLVANE_EDITION");
  }
  // Runs tvdb call lines on the repository's database (closed meanwhile);
  // the dbid of the first object created, or 0.
  uint32_t Call(const std::string& lines) {
    vob_ob_close_all();
    auto r = tv_testing::run({tv_testing::bin_dir() + "/tvdb", "call", storage + "/db"},
                             "open\nstart 2 1\n" + lines + "end\nclose\n");
    EXPECT_EQ(0, r.status) << r.out << r.err;
    EXPECT_EQ(0, vob_resolve_vob("/vobs/t", 0, &vob));
    std::smatch m;
    return std::regex_search(r.out, m, std::regex("obj=([0-9]+)")) ? std::stoul(m[1]) : 0;
  }
  void SetFeatureLevel(int level) {
    uint32_t atype = 0;
    ASSERT_EQ(0, vob_ob_get_wk_obj(vob, VOB_WKOBJ_FEATURE_LEVEL, &atype));
    vob_attr_value_t v{};
    v.vtype = 1;
    v.i = level;
    vob_event_info_t ev{};
    ASSERT_EQ(0, vob_event_info_get_curr(vob, nullptr, &ev));
    ASSERT_EQ(0, vob_obj_add_attr(vob, vob_obj, atype, &v, &ev));
  }
  std::string VobBlock(int form = CMD_FORMAT_DEFAULT) {
    Capture c;
    EXPECT_EQ(0, cmd_print_obj_info("/vobs/t", nullptr, vob, vob_obj, 0, CMD_MT_VOB, form, area));
    EXPECT_EQ("", c.errors);
    return c.text;
  }
};

TEST_F(CmdPrint, RepositoryBlockOfAnUnreplicatedRepository) {
  char host[256], hpath[1024];
  ASSERT_EQ(0, vob_ob_get_fsname(vob, sizeof host, host, sizeof hpath, hpath));
  int fl = 0;
  ASSERT_EQ(0, vob_ob_get_feature_level(vob, &fl));
  int32_t minfl = 0;
  ASSERT_EQ(0, vob_ob_get_min_client_flevel(vob, &minfl));
  char stg[1024];
  ASSERT_EQ(0, vob_ob_get_stg_pname(vob, sizeof stg, stg));
  std::string want = "  process VOB\n  VOB family feature level: " + std::to_string(fl) +
                     "\n  VOB storage host:pathname \"" + host + ":" + hpath +
                     "\"\n  VOB storage global pathname \"" + stg +
                     "\"\n  database schema version: 80\n"
                     "  modification by remote privileged user: denied\n"
                     "  atomic checkin: enabled\n"
                     "  srfm: disabled\n"
                     "  evil twin detection: disabled\n"
                     "  VOB ownership:\n    owner " +
                     UserName() + "\n    group " + GroupName() +
                     "\n  minimum client feature level: " + std::to_string(minfl) +
                     "\n  ACLs enabled: No\n";
  // A new repository is owned by its creator.
  EXPECT_EQ(want, VobBlock());
  // An owner record without identities prints "unknown" for both.
  credutl_whole_credentials_t none{};
  ASSERT_EQ(0, vob_ob_set_vob_owner_creds(vob, &none));
  std::string unset = VobBlock();
  EXPECT_NE(std::string::npos,
            unset.find("  VOB ownership:\n    owner unknown\n    group unknown\n"))
      << unset;
  credutl_whole_credentials_t c{};
  credutl_uid_to_sid(geteuid(), &c.user);
  credutl_gid_to_sid(getegid(), &c.group);
  ASSERT_EQ(0, vob_ob_set_vob_owner_creds(vob, &c));
  EXPECT_EQ(want, VobBlock());
  // No "replica name:" line without replication, and the eltv edition has no
  // global pathname line.
  setenv("TOLVANE_EDITION", "eltv", 1);
  std::string eltv = VobBlock();
  EXPECT_EQ(std::string::npos, eltv.find("global pathname"));
  EXPECT_EQ(std::string::npos, eltv.find("replica name:"));
}

TEST_F(CmdPrint, RepositoryBlockFeatureLevelsEvilTwinsAndAcls) {
  SetFeatureLevel(5);
  std::string b5 = VobBlock();
  EXPECT_NE(std::string::npos, b5.find("  VOB family feature level: 5\n"));
  EXPECT_EQ(std::string::npos, b5.find("srfm:"));
  EXPECT_EQ(std::string::npos, b5.find("evil twin"));
  SetFeatureLevel(6);
  std::string b6 = VobBlock();
  EXPECT_NE(std::string::npos, b6.find("  srfm: disabled\n"));
  EXPECT_EQ(std::string::npos, b6.find("evil twin"));
  SetFeatureLevel(7);
  struct {
    int mode, case_sensitive;
    const char* line;
  } cases[] = {
      {3, 1, "  evil twin detection: disabled\n"},
      {1, 0, "  evil twin detection: enabled, case insensitive\n"},
      {2, 1, "  evil twin detection: enabled with warning, case sensitive\n"},
      {4, 0, "  evil twin detection: not supported, case insensitive\n"},
      // A mode outside 1 to 4 prints "unknown", never an unset text.
      {9, 1, "  evil twin detection: unknown, case sensitive\n"},
  };
  for (const auto& c : cases) {
    vob_evil_twin_t et{c.mode, c.case_sensitive};
    ASSERT_EQ(0, vob_ob_evil_twin_set_info(vob, &et));
    EXPECT_NE(std::string::npos, VobBlock().find(c.line)) << c.mode;
  }
  ASSERT_EQ(0, vob_ob_set_acl_enforcement(vob, 2));
  std::string acl = VobBlock();
  EXPECT_NE(std::string::npos, acl.find("  ACLs feature level: 8\n"));
  EXPECT_EQ(std::string::npos, acl.find("ACLs enabled"));
  ASSERT_EQ(0, vob_ob_set_acl_enforcement(vob, 1));
  EXPECT_NE(std::string::npos, VobBlock().find("  ACLs enabled: No\n"));
}

TEST_F(CmdPrint, RefusalsAndNamesWithoutAView) {
  {
    // A view-private object is refused with the kind word and the name.
    Capture c;
    EXPECT_EQ(1001, cmd_print_obj_info("x.o", nullptr, vob, vob_obj, 0, CMD_MT_VIEW_PVT,
                                       CMD_FORMAT_DEFAULT, area));
    EXPECT_EQ("", c.text);
    EXPECT_EQ(
        std::string("6:Cannot perform operation for ") + vob_utl_mtype_to_str(19) + ": \"x.o\".\n",
        c.errors);
  }
  {
    // An output form the printer does not know is an internal error.
    Capture c;
    EXPECT_EQ(1001, cmd_print_obj_info("/vobs/t", nullptr, vob, vob_obj, 0, CMD_MT_VOB, 3, area));
    EXPECT_EQ("", c.text);
    std::ifstream log(home / "log/internal_error_log");
    std::stringstream ss;
    ss << log.rdbuf();
    EXPECT_NE(std::string::npos, ss.str().find("lib/cmd/cmd_print")) << ss.str();
  }
  {
    // A version named with a plain pathname outside every view.
    uint32_t root = 0, branch = 0, ver = 0;
    ASSERT_EQ(0, vob_ob_get_root_nsdir_elem(vob, &root));
    ASSERT_EQ(0, vob_elem_get_main_branch(vob, root, &branch));
    ASSERT_EQ(0, vob_branch_get_ver(vob, branch, 0, &ver));
    char buf[1024];
    Capture c;
    EXPECT_EQ(1001, cmd_print_get_name(vob, ver, "/vobs/t", sizeof buf, buf));
    EXPECT_EQ("6:Unable to determine view for \"/vobs/t\".\n", c.errors);
  }
}

TEST_F(CmdPrint, ReplicaLines) {
  cmd_replica_info_t r{"h1", 3, 1, 0, -1, 0};
  {
    Capture c;
    cmd_print_replica_info(CMD_FORMAT_SHORT, &r);
    EXPECT_EQ("  host: \"h1\"\n  connectivity: not connected\n    replica is recovering.\n",
              c.text);
  }
  {
    Capture c;
    r = {"", 1, 0, 1, 7, 1};
    cmd_print_replica_info(CMD_FORMAT_DEFAULT, &r);
    EXPECT_EQ(
        "  identities: preserved\n  permissions: preserved\n  feature level: 7\n"
        "  connectivity: connected\n    replica is expected to send recovery update.\n",
        c.text);
  }
}

TEST_F(CmdPrint, ReplicaBlockOfTheRepositorysOwnReplica) {
  uint32_t replica = 0;
  ASSERT_EQ(0, vob_ob_get_wk_obj(vob, VOB_WKOBJ_THIS_REPLICA, &replica));
  vob_replica_info_t ri{};
  ASSERT_EQ(0, vob_replica_get_info(vob, replica, &ri));
  int fl = 0;
  ASSERT_EQ(0, vob_ob_get_feature_level(vob, &fl));
  Capture c;
  EXPECT_EQ(0, cmd_print_obj_info("replica:r@/vobs/t", nullptr, vob, replica, 0, CMD_MT_REPLICA,
                                  CMD_FORMAT_SHORT, area));
  EXPECT_EQ("", c.errors);
  std::string host = ri.host[0] ? std::string("  host: \"") + ri.host + "\"\n" : "";
  EXPECT_EQ("  owner: unknown\n  group: unknown\n" + host + "  connectivity: connected\n", c.text);
}

TEST_F(CmdPrint, TriggerTypeSection) {
  vob_event_info_t ev{};
  ASSERT_EQ(0, vob_event_info_get_curr(vob, nullptr, &ev));
  uint32_t tr = 0;
  ASSERT_EQ(0, vob_trtype_create(vob, "T1", "echo hi", &ev, &tr));
  vob_trtype_action_t act{1, const_cast<char*>("echo hi")};
  vob_trtype_restriction_t res[2] = {{CMD_MT_FILE_ELEM, 0}, {CMD_MT_FILE_ELEM, 99999}};
  vob_trtype_info_t ti{};
  ti.all = 1;
  ti.kind = 2;
  ti.ops[0] = 1u << 1;  // operation 2
  ti.action_count = 1;
  ti.actions = &act;
  ti.restriction_count = 2;
  ti.restrictions = res;
  ASSERT_EQ(0, vob_trtype_redefine(vob, tr, &ti, &ev));
  Capture c;
  EXPECT_EQ(0, cmd_print_obj_info("trtype:T1@/vobs/t", nullptr, vob, tr, 0, CMD_MT_TRIGGER_TYPE,
                                  CMD_FORMAT_DEFAULT, area));
  EXPECT_EQ("", c.errors);
  // A type carries its creator as owner.
  const struct passwd* pw = getpwuid(geteuid());
  const struct group* gr = getgrgid(getegid());
  ASSERT_TRUE(pw && gr);
  std::string want_head =
      std::string("  owner: ") + pw->pw_name + "\n  group: " + gr->gr_name +
      "\n  all element trigger \n  operation " + vob_utl_op_to_str(2) +
      "\n  action: -exec echo hi\n  restriction: " + vob_utl_mtype_to_str(CMD_MT_FILE_ELEM) +
      " -all\n";
  EXPECT_EQ(0u, c.text.find(want_head)) << c.text;
  // A restricting object whose name cannot be read prints "???".
  EXPECT_NE(std::string::npos, c.text.find(" ???\n")) << c.text;
}

TEST_F(CmdPrint, AttributeTypesOnOneLineAndAclLists) {
  vob_event_info_t ev{};
  ASSERT_EQ(0, vob_event_info_get_curr(vob, nullptr, &ev));
  uint32_t at[3];
  const char* names[3] = {"a1", "a2", "a3"};
  for (int i = 0; i < 3; i++) ASSERT_EQ(0, vob_attype_create(vob, names[i], 1, &ev, &at[i]));
  cmd_eltype_info_t e{CMD_MT_FILE_ELEM, 0, 0, at, 3};
  cmd_type_info_t info{};
  info.vob = vob;
  info.dbid = at[0];
  info.kind = CMD_MT_ELEM_TYPE;
  info.kind_info = &e;
  {
    Capture c;
    EXPECT_EQ(0, cmd_utl_print_type_info(area, &info));
    EXPECT_EQ(std::string("  scope: ordinary\n  meta-type of element: ") +
                  vob_utl_mtype_to_str(CMD_MT_FILE_ELEM) + "\n  attribute types: a1, a2, a3\n",
              c.text);
  }
  {
    Capture c;
    cmd_acl_list_t empty{0, nullptr};
    cmd_utl_print_acl_list(&empty, 1, 4, 6);
    EXPECT_EQ("      # <empty acl>\n", c.text);
  }
}

TEST_F(CmdPrint, PolicyWithoutAnElementAclPrintsAnEmptyOne) {
  tbs_sid_acl_entry_t everyone{};
  everyone.kind = TBS_PRINCIPAL_EVERYONE;
  memcpy(everyone.sid, CREDUTL_SID_DONTCARE, CREDUTL_SID_MAX);
  everyone.mask = 1;
  auto* p = static_cast<vob_policy_info_t*>(stg_malloc(sizeof(vob_policy_info_t)));
  memset(p, 0, sizeof *p);
  for (int i : {0, 2, 3}) ASSERT_EQ(0, tbs_sid_acl_set_acl(&everyone, 1, &p->acls[i]));
  cmd_type_info_t info{};
  info.vob = vob;
  info.dbid = vob_obj;
  info.kind = CMD_MT_POLICY;
  info.kind_info = p;
  Capture c;
  EXPECT_EQ(0, cmd_utl_print_type_info(area, &info));
  EXPECT_EQ(
      "  contents:\n    VOB ACL:\n      Everyone Read\n    Element ACL:\n"
      "    Policy ACL:\n      Everyone Read\n    Rolemap ACL:\n      Everyone Read\n",
      c.text);
  vob_policy_free_info(p);
}

TEST_F(CmdPrint, CollectorsKeepPoolsLocalAndRefuseBadKinds) {
  uint32_t* dbids = nullptr;
  char** names = nullptr;
  int n = -1;
  // Pools are collected as local objects only, even when global ones are asked for.
  ASSERT_EQ(0, cmd_utl_get_types(area, vob, CMD_MT_POOL, 0, &dbids, &names, &n));
  for (int i = 0; i < n; i++) EXPECT_NE(0u, dbids[i]) << names[i];
  Call("obj_create 20 zeta\nobj_create 20 alpha\n");
  ASSERT_EQ(0, cmd_utl_get_types(area, vob, CMD_MT_LABEL_TYPE, 0, &dbids, &names, &n));
  ASSERT_GT(n, 2);
  for (int i = 0; i < n; i++) {
    EXPECT_NE(0u, dbids[i]) << names[i];
    if (i) {
      EXPECT_LT(strcoll(names[i - 1], names[i]), 0);
    }
  }
  EXPECT_EQ(1072, cmd_utl_get_types(area, vob, CMD_MT_VIEW_PVT, 0, &dbids, &names, &n));
  EXPECT_EQ(1072, cmd_utl_get_types(CMD_AREA_HEAP, vob, CMD_MT_POOL, 0, &dbids, &names, &n));
}

// A repository whose administrative repository defines global branch
// types: a global type and its local copy are listed once (dbid 0), a global
// type without a copy by name (dbid 0), the administrator's ordinary types
// not at all; local only, the copy keeps its own dbid.
TEST_F(CmdPrint, CollectorsListAGlobalTypeAndItsLocalCopyOnce) {
  vob_vob_h_t_struct* adm = nullptr;
  const std::string adm_storage = (home / "var/adm.vbs").string();
  ASSERT_EQ(0, vob_ob_create_fl_schema(adm_storage.c_str(), "/vobs/adm", "test", 0, 0, &adm));
  vob_event_info_t ev{};
  ASSERT_EQ(0, vob_event_info_get_curr(vob, nullptr, &ev));
  uint32_t adm_obj = 0, link = 0, gbr = 0, gonly = 0, plain = 0, copy = 0;
  ASSERT_EQ(0, vob_ob_get_wk_obj(adm, VOB_WKOBJ_VOB, &adm_obj));
  ASSERT_EQ(0, vob_hlink_create_wk(vob, vob_obj, adm, adm_obj, VOB_WKOBJ_HLTYPE_ADMIN_VOB, nullptr,
                                   nullptr, &ev, &link));
  ASSERT_EQ(0, vob_brtype_create(adm, "gbr", 0, &ev, &gbr));
  ASSERT_EQ(0, vob_brtype_create(adm, "gonly", 0, &ev, &gonly));
  ASSERT_EQ(0, vob_brtype_create(adm, "plain", 0, &ev, &plain));
  ASSERT_EQ(0, vob_type_set_global(adm, gbr, 1, &ev));
  ASSERT_EQ(0, vob_type_set_global(adm, gonly, 1, &ev));
  ASSERT_EQ(0, vob_type_make_local_copy(vob, adm, gbr, &ev, &copy));
  auto list = [&](int local_only) {
    uint32_t* dbids = nullptr;
    char** names = nullptr;
    int n = -1;
    EXPECT_EQ(0, cmd_utl_get_types(area, vob, CMD_MT_BRANCH_TYPE, local_only, &dbids, &names, &n));
    std::map<std::string, uint32_t> out;
    for (int i = 0; i < n; i++) EXPECT_TRUE(out.emplace(names[i], dbids[i]).second) << names[i];
    return out;
  };
  uint32_t main_type = 0;
  ASSERT_EQ(0, vob_ob_get_wk_obj(vob, VOB_WKOBJ_MAIN_BRTYPE, &main_type));
  EXPECT_EQ((std::map<std::string, uint32_t>{{"gbr", 0}, {"gonly", 0}, {"main", main_type}}),
            list(0));
  EXPECT_EQ((std::map<std::string, uint32_t>{{"gbr", copy}, {"main", main_type}}), list(1));
  // The type section names the copy's scope.
  Capture c;
  EXPECT_EQ(0, cmd_print_obj_info("gbr", nullptr, vob, copy, 0, CMD_MT_BRANCH_TYPE,
                                  CMD_FORMAT_DEFAULT, area));
  EXPECT_NE(std::string::npos, c.text.find("\n  scope: local copy of global\n")) << c.text;
}

// The policies and role maps whose ACLs name a principal, sorted by name,
// each with its own dbid; a principal no ACL names lists nothing, one that
// cannot be read gives the library's status.
TEST_F(CmdPrint, AclCollectorsListWhatNamesThePrincipal) {
  Call(
      "pz = obj_create 43 pz\npa = obj_create 43 pa\npn = obj_create 43 pn\n"
      "rm = obj_create 44 rm\nrx = obj_create 44 rx\n"
      "policy_set $pz 1:role:dev:1 5:everyone:1\npolicy_set $pa 5:role:dev:3\n"
      "policy_set $pn 1:role:ops:1\n"
      "rolemap_set $rm $pa dev=uid:" +
      std::to_string(geteuid()) + "\nrolemap_set $rx $pn ops=everyone\n");
  auto list = [&](vob_mtype_t kind, const char* principal, int* st) {
    uint32_t* dbids = nullptr;
    char** names = nullptr;
    int n = -1;
    *st = principal ? cmd_utl_get_acl_types_prin(area, vob, kind, 0, principal, &dbids, &names, &n)
                    : cmd_utl_get_types(area, vob, kind, 0, &dbids, &names, &n);
    std::string out;
    for (int i = 0; *st == 0 && i < n; i++) {
      out += std::string(out.empty() ? "" : " ") + names[i];
      char own[256] = "";
      EXPECT_EQ(0, vob_obj_get_name(vob, dbids[i], sizeof own, own)) << names[i];
      EXPECT_STREQ(names[i], own);
    }
    return out;
  };
  const std::string me = "user:" + UserName();
  struct Case {
    vob_mtype_t kind;
    const char* principal;
    int st;
    const char* names;
  } cases[] = {
      {CMD_MT_POLICY, nullptr, 0, "pa pn pz"},    {CMD_MT_POLICY, "role:dev", 0, "pa pz"},
      {CMD_MT_POLICY, "role:ops", 0, "pn"},       {CMD_MT_POLICY, "everyone", 0, "pz"},
      {CMD_MT_POLICY, "role:qa", 0, ""},          {CMD_MT_ROLEMAP, me.c_str(), 0, "rm"},
      {CMD_MT_ROLEMAP, "everyone", 0, "rx"},      {CMD_MT_LABEL_TYPE, "everyone", 0, ""},
      {CMD_MT_POLICY, "dev", VOB_ST_INVALID, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.principal ? c.principal : "(none)"));
    Capture cap;
    int st = -1;
    EXPECT_EQ(c.names, list(c.kind, c.principal, &st));
    EXPECT_EQ(c.st, st);
  }
}

TEST_F(CmdPrint, OwnershipCacheLimitsAndDrives) {
  credutl_whole_credentials_t c{};
  credutl_uid_to_sid(geteuid(), &c.user);
  credutl_gid_to_sid(getegid(), &c.group);
  ASSERT_EQ(0, vob_ob_set_vob_owner_creds(vob, &c));
  {
    Capture cap;
    EXPECT_EQ(0, cmd_utl_show_vob_ownership(vob, nullptr, 0));
    EXPECT_EQ("VOB ownership:\n  owner " + UserName() + "\n  group " + GroupName() + "\n",
              cap.text);
  }
  credutl_sid_t groups[2];
  credutl_gid_to_sid(getegid(), &groups[0]);
  credutl_gid_to_sid(getegid(), &groups[1]);
  c.ngroups = 2;
  c.groups = groups;
  ASSERT_EQ(0, vob_ob_set_vob_owner_creds(vob, &c));
  {
    Capture cap;
    EXPECT_EQ(0, cmd_utl_show_vob_ownership(vob, nullptr, 0));
    EXPECT_EQ(6, Lines(cap.text)) << cap.text;
    EXPECT_NE(std::string::npos, cap.text.find("Additional groups:\n  group "));
  }
  {
    Capture cap;
    cmd_cache_pair_t pairs[3] = {{46, 100}, {2, 7}, {46, 300}};
    EXPECT_EQ(300u, cmd_utl_print_view_cache_sizes(pairs, 3, 1));
    EXPECT_EQ(
        "The new view server cache limits are:\n"
        "Total cache size limit:\t     100 bytes\n"
        "Lookup cache:\t\t       7 bytes\n"
        "Total cache size limit:\t     300 bytes\n",
        cap.text);
  }
  {
    // A view the repository does not know prints its uuid; a derived object
    // that no view references still ends its references line.
    Capture cap;
    tbs_uuid_t u{};
    char ustr[64] = "";
    tbs_uuid_to_str(&u, ustr, sizeof ustr);
    cmd_utl_do_print_views(vob, 0, u, 0);
    EXPECT_EQ(std::string("  => [uuid ") + ustr + "]\n", cap.text);
    Capture none;
    cmd_utl_do_print_views(vob, vob_obj, u, 0);
    EXPECT_EQ("\n", none.text);
  }
  {
    Capture cap;
    cmd_utl_report_drive_changes(1, 0, 0, 1);
    EXPECT_EQ("Unmounting drive \"A:\"\nStorage will be accessed through existing drive \"A:\"\n",
              cap.text);
    Capture same;
    cmd_utl_report_nt_drives(0, 0);
    EXPECT_EQ("", same.text);
  }
}

TEST_F(CmdPrint, ActivitiesAndTaskQueries) {
  // Two activities of the older process schema, which only a schema-54
  // database holds: a1 with a headline, a2 without one.
  vob_ob_close_all();
  auto made =
      tv_testing::rebuild_as_schema54(storage,
                                      "a1 = obj_create 28 a1\nactivity_set $a1 1 0 0 0 fix_build\n"
                                      "a2 = obj_create 28 a2\n");
  ASSERT_EQ(0, made.status) << made.out << made.err;
  ASSERT_EQ(std::string::npos, made.out.find(" 1\n")) << made.out;
  ASSERT_EQ(0, vob_resolve_vob("/vobs/t", 0, &vob));
  uint32_t a1 = 0, a2 = 0;
  ASSERT_EQ(0, vob_type_lookup(vob, CMD_MT_CG_ACTIVITY, "a1", &a1));
  ASSERT_EQ(0, vob_type_lookup(vob, CMD_MT_CG_ACTIVITY, "a2", &a2));
  {
    Capture c;
    EXPECT_EQ(0, cmd_utl_print_act(vob, a1, 1));
    EXPECT_EQ("  a1 (\"fix_build\")\n", c.text);
  }
  {
    Capture c;
    EXPECT_EQ(0, cmd_utl_print_act(vob, a2, 0));
    EXPECT_EQ("a2\n", c.text);
  }
  vob_vob_h_t_struct* h = vob;
  uint32_t brtype = 7;
  EXPECT_EQ(0, cmd_utl_cmi_resolve(&h, "", "", &brtype));
  EXPECT_EQ(nullptr, h);
  EXPECT_EQ(0u, brtype);
  {
    Capture c;
    EXPECT_EQ(1001, cmd_utl_cmi_resolve(&h, "/vobs/t/nothing", "brtype:main@/vobs/t", &brtype));
    EXPECT_EQ("6:Version \"/vobs/t/nothing\" not found.\n", c.errors);
  }
  ASSERT_EQ(0, cmd_utl_cmi_resolve(&h, nullptr, "brtype:main@/vobs/t", &brtype));
  EXPECT_NE(0u, brtype);
  void *results = nullptr, *session = nullptr, *cursor = nullptr;
  int count = -1;
  // A repository without the integration attribute types has no tasks to offer.
  EXPECT_EQ(1001, cmd_utl_cmi_query(h, "q", brtype, 0, &results, &session, &cursor, &count));
  EXPECT_EQ(0, count);
  EXPECT_EQ(1001, cmd_utl_cmi_query(h, "q", 0, 0, &results, &session, &cursor, &count));
}

}  // namespace

namespace {

// The probe's describe row on a repository made with tvvob create.
TEST(CmdPrintProbe, DescribesATvvobRepositoryAndALabelType) {
  tv_testing::TempHome home;
  tv_testing::PrivateLockManager lockmgr;
  ASSERT_TRUE(lockmgr.started());
  home.install_templates();
  std::string storage = (home / "var/p.vbs").string();
  auto r = tv_testing::run({tv_testing::bin_dir() + "/tvvob", "create", "/vobs/p", storage});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  r = tv_testing::run({tv_testing::test_bin_dir() + "/cmd_probe"},
                      "describe /vobs/p\ndescribe lbtype:LATEST@/vobs/p\ntypes /vobs/p 20\n"
                      "cmi_query brtype:main@/vobs/p q\n");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(0u, r.out.find("  process VOB\n  VOB family feature level: ")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("  ACLs enabled: No\ndescribe 0\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("  instance mastership: unshared\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("name=LATEST")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("cmi_query 1001 count=0\n")) << r.out;
  EXPECT_EQ("", r.err);
}

}  // namespace

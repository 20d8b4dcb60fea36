// The security entry points over the real storage side: a policy and role
// map deciding for the process's own credentials, the refusal log, creation
// with a role map, default role maps in batches, checked reads, visible
// listings, principal queries, users and domains on both schemas, the
// schema-54 refusals and the tvdb call rows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "db/db_api.h"
#include "db/db_api_event.h"
#include "tvdb/call.h"
#include "db/db_sec_api.h"
#include "db_api_fixture.h"
#include "ks/credutl.h"
#include "tbs/acl.h"

namespace {

using ids = std::vector<db_dbid_t>;

class DbSecApi : public ::testing::Test, protected DbApiHome {
 protected:
  void Open(int schema) {
    OpenDb("sectest", schema);
    credutl_free_sid_credentials(me);
    credutl_free_whole_credentials(whole);
    ASSERT_EQ(0, credutl_get_my_sid_credentials(&me));
    ASSERT_EQ(0, credutl_get_my_whole_credentials(&whole));
  }
  void TearDown() override {
    credutl_free_sid_credentials(me);
    credutl_free_whole_credentials(whole);
    CloseDb();
  }
  int32_t Upd(const std::function<int32_t()>& call) {
    if (h->trans_kind) db_end_trans(h);
    EXPECT_EQ(0, db_start_trans(h, 2, 1)) << all();
    int32_t st = call();
    if (st == 0)
      EXPECT_EQ(0, db_end_trans(h)) << all();
    else if (h->trans_kind)
      db_abort_trans(h);
    return st;
  }
  db_dbid_t Obj(int32_t mtype, const char* name = nullptr) {
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    db_dbid_t d = 0;
    EXPECT_EQ(0, Upd([&] { return db_obj_create(h, &oid, mtype, name, 0, 0, nullptr, &d); }))
        << all();
    return d;
  }
  // A policy granting role "dev" the mask on the kinds, and a role map
  // binding the process's user to it.
  void Grant(db_dbid_t policy, db_dbid_t rolemap, std::vector<int32_t> kinds, uint32_t mask) {
    tbs_sid_acl_entry_t e{TBS_PRINCIPAL_ROLE, 0, (char*)"dev", {}, mask};
    memcpy(e.sid, CREDUTL_SID_DONTCARE, 34);
    std::vector<db_policy_entry_t> entries;
    for (int32_t k : kinds) {
      tbs_sid_acl_t* acl = nullptr;
      ASSERT_EQ(0, tbs_sid_acl_set_acl(&e, 1, &acl));
      entries.push_back({k, acl});
    }
    db_policy_data_t pd{entries.data(), (int32_t)entries.size()};
    int32_t ok = 0;
    db_dbid_t failed = 9;
    ASSERT_EQ(0, Upd([&] { return db_policy_set_info(h, policy, &pd, &ok, &failed); })) << all();
    for (auto& x : entries) tbs_sid_acl_free(x.acl);
    tbs_acl_principal_t m{TBS_PRINCIPAL_USER, 0, nullptr, {}};
    memcpy(m.sid, whole->user.bytes, 34);
    tbs_rolemap_binding_t b{TBS_PRINCIPAL_ROLE, 0, (char*)"dev", {}, 1, &m};
    memcpy(b.sid, CREDUTL_SID_DONTCARE, 34);
    db_rolemap_data_t rd{policy, nullptr};
    ASSERT_EQ(0, tbs_rolemap_acl_set_bindings(&b, 1, &rd.acl));
    ASSERT_EQ(0, Upd([&] { return db_rolemap_set_info(h, rolemap, &rd, &ok); })) << all();
    tbs_rolemap_acl_free(rd.acl);
    EXPECT_EQ(1, ok);
  }
  std::string Log() {
    std::ifstream f(home / "log" / "access_failure_log");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Runs a tvdb call script on the database directory.
  std::string Drive(const std::string& calls, int* rc) {
    db_shut_all_dbs();
    h = nullptr;
    FILE* in = fmemopen((void*)calls.data(), calls.size(), "r");
    char* buf = nullptr;
    size_t len = 0;
    FILE* out = open_memstream(&buf, &len);
    *rc = db_call_driver(dir.c_str(), in, out);
    fclose(in);
    fclose(out);
    std::string text(buf, len);
    free(buf);
    return text;
  }

  credutl_sid_credentials_t* me = nullptr;
  credutl_whole_credentials_t* whole = nullptr;
};

TEST_F(DbSecApi, PolicyAndRolemapDecideForTheCaller) {
  Open(80);
  db_dbid_t policy = Obj(VOB_MTYPE_POLICY, "pol"), rm = Obj(VOB_MTYPE_ROLEMAP, "rm");
  Grant(policy, rm, {VOB_MTYPE_POOL}, 0x3);
  db_dbid_t obj = Obj(VOB_MTYPE_POOL), other = Obj(VOB_MTYPE_POOL);
  ASSERT_EQ(0, Upd([&] { return db_obj_assoc_rolemap(h, obj, rm); })) << all();
  uint32_t flag = 9, rights = 0;
  EXPECT_EQ(0, db_obj_check_permission(h, obj, 10, me, 0x3, &flag)) << all();
  EXPECT_EQ(1u, flag);
  EXPECT_EQ(0, db_obj_get_permission(h, obj, me, &rights));
  EXPECT_EQ(0x3u, rights);
  EXPECT_EQ("", Log());
  // A right the role does not carry: refused and logged once, by name;
  // an operation outside the table by its number; 0 and 129 never.
  EXPECT_EQ(0, db_obj_check_permission(h, obj, 10, me, 0x4, &flag));
  EXPECT_EQ(0u, flag);
  EXPECT_EQ(0, db_obj_check_permission_whole(h, obj, 7, whole, 0x4, &flag));
  EXPECT_EQ(0, db_obj_check_permission(h, obj, 0, me, 0x4, &flag));
  EXPECT_EQ(0, db_obj_check_permission(h, obj, 129, me, 0x4, &flag));
  std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("obj op:checkout  vob storage:")) << log;
  EXPECT_NE(std::string::npos, log.find("obj op:op_kind(7)")) << log;
  EXPECT_EQ(2, std::count(log.begin(), log.end(), '\n')) << log;
  // The other object has no link: the default role map decides, and there
  // is none yet.
  EXPECT_EQ(0, db_obj_check_permission(h, other, 0, me, 0x1, &flag));
  EXPECT_EQ(0u, flag);
  db_dbid_t linked = 0;
  EXPECT_EQ(0, db_obj_get_rolemap(h, obj, &linked));
  EXPECT_EQ(rm, linked);

  // Listings: the role maps of the policy, the objects of the role map.
  db_dbid_t eacl = 0, out[4];
  int32_t cur = 0, n = 0;
  EXPECT_EQ(0, db_rolemap_get_eacl(h, rm, &eacl));
  EXPECT_EQ(0, db_rolemap_next_objs(h, eacl, 0, &cur, 4, out, &n));
  EXPECT_EQ(ids{obj}, ids(out, out + n));
  EXPECT_EQ(0, cur);
  EXPECT_EQ(0, db_policy_get_rolemaps(h, policy, &cur, 4, out, &n));
  EXPECT_EQ(ids{rm}, ids(out, out + n));
  EXPECT_EQ(1, db_policy_get_rolemaps(h, policy, &cur, 0, out, &n));  // a max of 0 is refused
  // The effective ACL of the caller, in one batch read.
  db_eacl_data_t d{};
  db_eacl_filter_t f{me, nullptr, nullptr};
  cur = 0;
  EXPECT_EQ(0, db_effective_acl_get_info(h, rm, &cur, &d, 0, &f)) << all();
  EXPECT_EQ(1, d.count);
  EXPECT_EQ(VOB_MTYPE_POOL, d.entries[0].kind);
  EXPECT_EQ(0, cur);
  EXPECT_EQ(0, db_effective_acl_free_data(h, &d));
  EXPECT_EQ(0, db_policy_free_data(nullptr, nullptr));  // a release with nothing to release
  // Where the caller is named.
  db_principal_desc_t p{TBS_PRINCIPAL_USER, 0, nullptr, {}};
  memcpy(p.sid, whole->user.bytes, 34);
  db_dbid_t* list = nullptr;
  EXPECT_EQ(0, db_security_principal_get_rolemaps(h, p, me, 0, 0, &list, &n));
  EXPECT_EQ(ids{rm}, ids(list, list + n));
  EXPECT_EQ(0, db_security_principal_free_list(h, list, n));
  // Checked against the role map object itself, which no role map governs
  // and no default role map exists for: nothing is kept.
  EXPECT_EQ(0, db_security_principal_get_rolemaps(h, p, me, 1, 0x1, &list, &n));
  EXPECT_EQ(0, n);
  EXPECT_EQ(0, db_security_principal_free_list(h, list, n));
  db_principal_desc_t role{TBS_PRINCIPAL_ROLE, 0, "dev", {}};
  EXPECT_EQ(0, db_security_principal_get_policies_whole(h, role, nullptr, 0, 0, &list, &n));
  ASSERT_EQ(1, n);
  EXPECT_EQ(policy, list[0]);
  EXPECT_EQ(0, db_security_principal_free_list(h, list, n));
}

TEST_F(DbSecApi, CreationWithSecurityAndDefaultRolemaps) {
  Open(80);
  db_dbid_t policy = Obj(VOB_MTYPE_POLICY, "pol"), rm = Obj(VOB_MTYPE_ROLEMAP, "rm");
  Grant(policy, rm, {VOB_MTYPE_FILE_ELEM}, 0x1);
  tbs_oid_t oid;
  tbs_oid_create(&oid);
  db_dbid_t d = 0;
  // No default role map yet: the link to it is a missing identifier.
  EXPECT_NE(0, Upd([&] {
              return db_obj_create_with_security(h, &oid, VOB_MTYPE_NSDIR_ELEM, "d", 0, 0, nullptr,
                                                 0, &d);
            }));
  ASSERT_EQ(0, Upd([&] { return db_set_wk_obj(h, 81, rm); })) << all();
  ASSERT_EQ(0, Upd([&] {
              return db_obj_create_with_security(h, &oid, VOB_MTYPE_NSDIR_ELEM, "d", 0, 0, nullptr,
                                                 0, &d);
            }))
      << all();
  db_dbid_t got = 0;
  EXPECT_EQ(0, db_obj_get_rolemap(h, d, &got));
  EXPECT_EQ(rm, got);
  // A directory is decided by the file-element entries.
  uint32_t flag = 0;
  EXPECT_EQ(0, db_obj_check_permission(h, d, 0, me, 0x1, &flag));
  EXPECT_EQ(1u, flag);
  // A name in use: 17 and nothing made; an empty name never collides.
  tbs_oid_t oid2;
  tbs_oid_create(&oid2);
  db_dbid_t again = 5;
  EXPECT_EQ(17, Upd([&] {
              return db_obj_create_with_security(h, &oid2, VOB_MTYPE_NSDIR_ELEM, "d", 0, 0, nullptr,
                                                 0, &again);
            }));
  EXPECT_EQ(0, Upd([&] {
              return db_obj_create_with_security(h, &oid2, VOB_MTYPE_POOL, "", 0, 0, nullptr, rm,
                                                 &again);
            }))
      << all();
  // A kind with no default role map needs one named.
  tbs_oid_t oid3;
  tbs_oid_create(&oid3);
  EXPECT_EQ(1, Upd([&] {
              return db_obj_create_with_security(h, &oid3, VOB_MTYPE_POOL, "p", 0, 0, nullptr, 0,
                                                 &again);
            }));

  // Default role maps in batches of at most 50; linked objects keep theirs.
  db_dbid_t rm2 = Obj(VOB_MTYPE_ROLEMAP, "rm2");
  int32_t ok = 0;
  ASSERT_EQ(0, Upd([&] { return db_rolemap_set_policy(h, rm2, policy, &ok); })) << all();
  std::vector<db_dbid_t> pools;
  for (int i = 0; i < 59; i++) pools.push_back(Obj(VOB_MTYPE_POOL));
  ASSERT_EQ(0, Upd([&] { return db_obj_assoc_rolemap(h, pools[3], rm2); }));
  int32_t cur = 0, n = 0, total = 0, calls = 0;
  do {
    ASSERT_EQ(0, Upd([&] { return db_obj_set_default_rolemap(h, VOB_MTYPE_POOL, &cur, &n); }))
        << all();
    EXPECT_LE(n, 50);
    total += n;
    calls++;
  } while (cur);
  EXPECT_EQ(60, total);  // with the pool made above
  EXPECT_EQ(2, calls);
  EXPECT_EQ(0, db_obj_get_rolemap(h, pools[0], &got));
  EXPECT_EQ(rm, got);
  EXPECT_EQ(0, db_obj_get_rolemap(h, pools[3], &got));
  EXPECT_EQ(rm2, got);
}

TEST_F(DbSecApi, CheckedReadsAndVisibleListings) {
  Open(80);
  db_dbid_t vob = Obj(VOB_MTYPE_VOB);
  ASSERT_EQ(0, Upd([&] { return db_set_wk_obj(h, 1, vob); })) << all();
  db_dbid_t policy = Obj(VOB_MTYPE_POLICY, "pol"), rm = Obj(VOB_MTYPE_ROLEMAP, "rm"),
            hidden = Obj(VOB_MTYPE_POLICY, "hidden");
  Grant(policy, rm, {VOB_MTYPE_POOL, VOB_MTYPE_POLICY}, 0x1);
  db_dbid_t mine = Obj(VOB_MTYPE_POOL, "abcd"), theirs = Obj(VOB_MTYPE_POOL, "wxyz");
  ASSERT_EQ(0, Upd([&] { return db_obj_assoc_rolemap(h, mine, rm); }));
  ASSERT_EQ(0, Upd([&] { return db_obj_assoc_rolemap(h, policy, rm); }));
  // The name read: a buffer of the name's length gets all but its last
  // character and 1; below one byte, nothing and 1; refused on the
  // permission object, 17 and an emptied buffer.
  struct Case {
    const char* what;
    db_dbid_t obj, perm;
    int32_t size;
    int32_t status;
    const char* name;
  } cases[] = {
      {"fits", mine, 0, 16, 0, "abcd"},
      {"exactly the size", mine, 0, 4, 1, "abc"},
      {"no room at all", mine, 0, 0, 1, "untouched"},
      {"refused on the object", theirs, 0, 16, 17, ""},
      {"refused on the permission object", mine, theirs, 16, 17, ""},
      {"allowed by the permission object", theirs, mine, 16, 0, "wxyz"},
  };
  for (const Case& c : cases) {
    char buf[32] = "untouched";
    EXPECT_EQ(c.status, db_obj_get_name_cred(h, c.obj, c.perm, c.size, me, 0x1, buf))
        << c.what << all();
    EXPECT_STREQ(c.name, buf) << c.what;
  }
  char buf[32];
  if (h->trans_kind) db_end_trans(h);  // the quick read runs a transaction of its own
  EXPECT_EQ(0, db_obj_get_name_whole_cred_quick(h, mine, 0, 32, whole, 0x1, buf)) << all();
  db_end_trans(h);
  db_dbid_t found = 7;
  EXPECT_EQ(0, db_obj_resolve_name_cred(h, VOB_MTYPE_POOL, "abcd", me, 0x1, &found));
  EXPECT_EQ(mine, found);
  EXPECT_EQ(17, db_obj_resolve_name_cred(h, VOB_MTYPE_POOL, "wxyz", me, 0x1, &found));
  EXPECT_EQ(0u, found);
  EXPECT_EQ(2, db_obj_resolve_name_whole_cred(h, VOB_MTYPE_POOL, "none", whole, 0x1, &found));
  EXPECT_EQ(0u, found);
  fstat_db_t st{};
  EXPECT_EQ(2, db_obj_get_fstat_db_cred(h, mine, 0, me, 0x1, &st));
  EXPECT_EQ(17, db_obj_get_fstat_db_whole_cred(h, theirs, 0, whole, 0x1, &st));

  // Visible listings hide the refused policy at level 2 and below only, and
  // never filter other kinds.
  auto visible = [&](int32_t mtype) {
    ids all_ids;
    int32_t cur = 0, n = 0;
    db_dbid_t out[1];
    do {
      EXPECT_EQ(0, db_next_objs_visible(h, mtype, &cur, 1, me, 0x1, out, &n)) << all();
      all_ids.insert(all_ids.end(), out, out + n);
    } while (cur);
    return all_ids;
  };
  for (auto [level, want] :
       {std::pair<int32_t, ids>{1, {policy}}, {2, {policy}}, {3, {policy, hidden}}}) {
    ASSERT_EQ(0, Upd([&] { return db_vob_set_acl_enforcement(h, level); })) << all();
    EXPECT_EQ(want, visible(VOB_MTYPE_POLICY)) << level;
    EXPECT_EQ((ids{mine, theirs}), visible(VOB_MTYPE_POOL)) << level;
  }
}

// The visible history: with enforcement on, events of objects the caller
// may not see drop out, so a batch comes back short while the scan goes on.
TEST_F(DbSecApi, VisibleHistoryFiltersWithEnforcementOn) {
  Open(80);
  db_dbid_t vob = Obj(VOB_MTYPE_VOB);
  ASSERT_EQ(0, Upd([&] { return db_set_wk_obj(h, 1, vob); })) << all();
  db_dbid_t policy = Obj(VOB_MTYPE_POLICY, "pol"), rm = Obj(VOB_MTYPE_ROLEMAP, "rm");
  Grant(policy, rm, {VOB_MTYPE_POOL}, 0x1);
  db_dbid_t mine = Obj(VOB_MTYPE_POOL), theirs = Obj(VOB_MTYPE_POOL);
  ASSERT_EQ(0, Upd([&] { return db_obj_assoc_rolemap(h, mine, rm); }));
  for (int i = 0; i < 4; i++) {
    db_event_info_t ev{};
    ev.ei_kind = 2;
    ev.ei_time = 1000 + i;
    ev.ei_login = (char*)"u";
    db_dbid_t on = i % 2 ? theirs : mine, id = 0;
    ASSERT_EQ(0, Upd([&] { return db_event_create(h, on, on, &ev, &id); })) << all();
  }
  auto batches = [&] {
    std::vector<int32_t> sizes;
    int32_t cur = 0, n = 0;
    db_event_long_info_t out[2];
    do {
      EXPECT_EQ(0, db_next_lh_events_visible(h, &cur, 2, me, 0x1, 0x1, out, &n)) << all();
      sizes.push_back(n);
    } while (cur);
    if (h->trans_kind) db_end_trans(h);
    return sizes;
  };
  ASSERT_EQ(0, Upd([&] { return db_vob_set_acl_enforcement(h, 2); })) << all();
  std::vector<int32_t> on = batches();
  ASSERT_GE(on.size(), 2u);
  EXPECT_EQ(1, on[0]);  // short, with the scan still open
  int32_t shown = 0;
  for (int32_t n : on) shown += n;
  EXPECT_EQ(2, shown);
  ASSERT_EQ(0, Upd([&] { return db_vob_set_acl_enforcement(h, 3); })) << all();
  shown = 0;
  for (int32_t n : batches()) shown += n;
  EXPECT_EQ(4, shown);
}

TEST_F(DbSecApi, UsersAndDomainsOnBothSchemas) {
  for (int schema : {80, 54}) {
    SCOPED_TRACE(schema);
    Open(schema);
    db_dbid_t dom = Obj(VOB_MTYPE_DOMAIN), user = Obj(VOB_MTYPE_USER);
    char* name = (char*)"corp";
    ASSERT_EQ(0, Upd([&] { return db_domain_set_info(h, dom, &name); })) << all();
    user_ident_t id{dom, (char*)"ann", (char*)"S-1-5-21-9"};
    user_info_t info{(char*)"Ann", (char*)"ann@example.org", 1, &id};
    ASSERT_EQ(0, Upd([&] { return db_user_set_info(h, user, &info); })) << all();
    user_ident_t bad{4242, (char*)"x", (char*)"y"};
    user_info_t bad_info{(char*)"B", (char*)"b", 1, &bad};
    EXPECT_EQ(8, Upd([&] { return db_user_set_info(h, user, &bad_info); }));
    user_info_t back{};
    ASSERT_EQ(0, db_user_get_info(h, user, &back)) << all();
    ASSERT_EQ(1, back.ident_count);
    EXPECT_STREQ("ann", back.idents[0].login);
    EXPECT_EQ(0, db_user_free_info(h, &back));
    db_dbid_t u = 9;
    EXPECT_EQ(0, db_user_lookup_login_name(h, dom, "ann", &u));
    EXPECT_EQ(user, u);
    EXPECT_EQ(0, db_user_lookup_identity(h, dom, "S-1-5-21-9", &u));
    EXPECT_EQ(2, db_user_lookup_login_name(h, dom, "never-stored", &u));
    EXPECT_EQ(0u, u);
    char* dn = nullptr;
    EXPECT_EQ(0, db_domain_get_info(h, dom, &dn));
    EXPECT_STREQ("corp", dn);
    EXPECT_EQ(0, db_domain_free_info(h, &dn));
    db_dbid_t* members = nullptr;
    int32_t n = 0;
    EXPECT_EQ(2, db_role_get_map(h, user, user, &members, &n));
    EXPECT_EQ(0, n);
    CloseDb();
  }
}

TEST_F(DbSecApi, OlderSchemaRefusesSecurityButReleases) {
  Open(54);
  db_dbid_t pool = Obj(VOB_MTYPE_POOL, "taken");
  int32_t ok = 0, cur = 0, n = 0;
  uint32_t flag = 0;
  db_dbid_t d = 0, out[4];
  db_policy_data_t pd{};
  db_rolemap_data_t rd{};
  char buf[8];
  tbs_oid_t oid;
  tbs_oid_create(&oid);
  db_principal_desc_t p{TBS_PRINCIPAL_EVERYONE, 0, nullptr, {}};
  db_dbid_t* list = nullptr;
  struct Case {
    const char* what;
    std::function<int32_t()> call;
  } cases[] = {
      {"policy set",
       [&] { return Upd([&] { return db_policy_set_info(h, pool, &pd, &ok, &d); }); }},
      {"policy get", [&] { return db_policy_get_info(h, pool, &cur, &pd, -1); }},
      {"rolemap get", [&] { return db_rolemap_get_info(h, pool, &cur, &rd, -1); }},
      {"rolemap eacl", [&] { return db_rolemap_get_eacl(h, pool, &d); }},
      {"rolemaps of a policy", [&] { return db_policy_get_rolemaps(h, pool, &cur, 4, out, &n); }},
      {"check", [&] { return db_obj_check_permission(h, pool, 10, me, 1, &flag); }},
      {"rights", [&] { return db_obj_get_permission_whole(h, pool, whole, &flag); }},
      {"assoc", [&] { return Upd([&] { return db_obj_assoc_rolemap(h, pool, pool); }); }},
      {"name", [&] { return db_obj_get_name_cred(h, pool, 0, 8, me, 1, buf); }},
      {"visible", [&] { return db_next_objs_visible(h, VOB_MTYPE_POOL, &cur, 4, me, 1, out, &n); }},
      {"principal", [&] { return db_security_principal_get_policies(h, p, me, 0, 0, &list, &n); }},
      {"create unnamed",
       [&] {
         return Upd([&] {
           return db_obj_create_with_security(h, &oid, VOB_MTYPE_POOL, "", 0, 0, nullptr, 0, &d);
         });
       }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(1, c.call()) << c.what;
    EXPECT_NE(std::string::npos, all().find("Invalid RPC sent for current schema")) << c.what;
    if (h->trans_kind) db_end_trans(h);
  }
  // A name in use is still answered; the releases work.
  EXPECT_EQ(17, Upd([&] {
              return db_obj_create_with_security(h, &oid, VOB_MTYPE_POOL, "taken", 0, 0, nullptr, 0,
                                                 &d);
            }));
  EXPECT_EQ(0, db_policy_free_data(h, &pd));
  EXPECT_EQ(0, db_rolemap_free_data(h, &rd));
  EXPECT_EQ(0, db_security_principal_free_list(h, nullptr, 0));
}

TEST_F(DbSecApi, CallDriverRows) {
  Open(80);
  int rc = -1;
  std::string uid = "uid:" + std::to_string(geteuid());
  std::string text = Drive(
      "open_no_trans 2 0\nstart 2 1\n"
      "pol = obj_create 43 pol\nrm = obj_create 44 rm\npool = obj_create 12 -\n"
      "policy_set $pol 12:role:dev:3 12:everyone:8\n"
      "rolemap_set $rm $pol dev=" +
          uid +
          ",gid:4242\n"
          "obj_assoc_rolemap $pool $rm\n"
          "dom = obj_create 34 -\nuser = obj_create 32 -\ndomain_set $dom corp\nuser_set $user Ann "
          "ann@x $dom ann S-9\n"
          "end\nstart 1 1\n"
          "obj_check $pool 10 3\nobj_check $pool 10 4\nobj_rights $pool\n"
          "policy_info 0 $pol -1\nrolemap_info 1 $rm -1\neacl 2 $rm\neacl_mine 3 $rm\n"
          "principal_rolemaps " +
          uid +
          " 0 0\nprincipal_policies role:dev 0 0\n"
          "user_login $dom ann\ndomain_info $dom\nobj_rolemap $pool\nend\nclose\n",
      &rc);
  EXPECT_EQ(0, rc) << text << all();
  for (const char* want :
       {"policy_set 0 ok=1 failed=0\n", "rolemap_set 0 ok=1\n", "obj_check 0 flag=1\n",
        "obj_check 0 flag=0\n", "obj_rights 0 rights=11\n",
        "policy_info 0 cursor=0 count=1 kind=12 entries=2\n", "rolemap_info 0 cursor=0 policy=",
        " role=dev members=2\n", "eacl 0 cursor=0 count=1 kind=12 entries=3\n",
        "eacl_mine 0 cursor=0 count=1 kind=12 entries=1\n", "principal_rolemaps 0 count=1 id=",
        "principal_policies 0 count=1 id=", "user_login 0 user=", "domain_info 0 name=corp\n"})
    EXPECT_NE(std::string::npos, text.find(want)) << want << "\n" << text;
}

}  // namespace

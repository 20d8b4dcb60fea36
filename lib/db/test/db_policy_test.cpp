// Policies, role maps and effective ACLs: storage, regeneration, listings,
// the objects of a role map and where a principal is named.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "db/db_obj.h"
#include "db/db_sec.h"
#include "db/db_vob.h"
#include "db_testutil.h"
#include "ks/credutl.h"
#include "ks/stg.h"
#include "tbs/acl.h"

namespace {

using ids = std::vector<db_dbid_t>;

credutl_sid_t Uid(uid_t u) {
  credutl_sid_t s{};
  credutl_uid_to_sid(u, &s);
  return s;
}
credutl_sid_t Gid(gid_t g) {
  credutl_sid_t s{};
  credutl_gid_to_sid(g, &s);
  return s;
}

// An ACL entry or member written the way callers write them.
struct Ace {
  uint32_t kind;
  std::string name;   // kinds 4 and 7
  credutl_sid_t sid;  // kinds 1, 2, 5, 6
  uint32_t mask;
};
Ace Role(const char* r, uint32_t m) {
  return {TBS_PRINCIPAL_ROLE, r, {}, m};
}
Ace User(uid_t u, uint32_t m = 0) {
  return {TBS_PRINCIPAL_USER, "", Uid(u), m};
}
Ace Group(gid_t g, uint32_t m = 0) {
  return {TBS_PRINCIPAL_GROUP, "", Gid(g), m};
}

tbs_sid_acl_t* Pack(const std::vector<Ace>& aces) {
  std::vector<tbs_sid_acl_entry_t> e(aces.size());
  for (size_t i = 0; i < aces.size(); i++) {
    e[i].kind = aces[i].kind;
    e[i].name = aces[i].kind == 4 || aces[i].kind == 7 ? (char*)aces[i].name.c_str() : nullptr;
    memcpy(e[i].sid,
           aces[i].kind == 4 || aces[i].kind == 7 ? CREDUTL_SID_DONTCARE : aces[i].sid.bytes, 34);
    e[i].mask = aces[i].mask;
  }
  tbs_sid_acl_t* acl = nullptr;
  EXPECT_EQ(0, tbs_sid_acl_set_acl(e.data(), (uint32_t)e.size(), &acl));
  return acl;
}

std::vector<Ace> Unpack(const tbs_sid_acl_t* acl) {
  tbs_sid_acl_entry_t* e = nullptr;
  uint32_t n = 0;
  EXPECT_EQ(0, tbs_sid_acl_get_acl(acl, &e, &n));
  std::vector<Ace> out;
  for (uint32_t i = 0; i < n; i++) {
    Ace a{e[i].kind, e[i].name ? e[i].name : "", {}, e[i].mask};
    memcpy(a.sid.bytes, e[i].sid, 34);
    out.push_back(a);
  }
  tbs_sid_acl_free_acl(e, n);
  return out;
}

// role name -> members
using Bindings = std::vector<std::pair<std::string, std::vector<Ace>>>;

tbs_rolemap_acl_t* PackBindings(const Bindings& b) {
  std::vector<tbs_rolemap_binding_t> list(b.size());
  std::vector<std::vector<tbs_acl_principal_t>> members(b.size());
  for (size_t i = 0; i < b.size(); i++) {
    list[i].kind = TBS_PRINCIPAL_ROLE;
    list[i].name = (char*)b[i].first.c_str();
    memcpy(list[i].sid, CREDUTL_SID_DONTCARE, 34);
    for (const Ace& a : b[i].second) {
      tbs_acl_principal_t p{};
      p.kind = a.kind;
      p.name = a.kind == 4 || a.kind == 7 ? (char*)a.name.c_str() : nullptr;
      memcpy(p.sid, a.kind == 4 || a.kind == 7 ? CREDUTL_SID_DONTCARE : a.sid.bytes, 34);
      members[i].push_back(p);
    }
    list[i].member_count = (uint32_t)members[i].size();
    list[i].members = members[i].data();
  }
  tbs_rolemap_acl_t* acl = nullptr;
  EXPECT_EQ(0, tbs_rolemap_acl_set_bindings(list.data(), (uint32_t)list.size(), &acl));
  return acl;
}

class DbPolicy : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    Create(80);
    Open();
  }
  db_dbid_t New(vob_mtype_t mtype, const char* name = nullptr) {
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    db_dbid_t d = 0;
    EXPECT_EQ(0, Call([&] { d = db__obj_create_obj_80(h, &oid, mtype, name, 0, 0, nullptr, 0); }))
        << Messages();
    return d;
  }
  // Sets a policy from (kind, ACL) pairs; returns *ok.
  int32_t SetPolicy(db_dbid_t policy,
                    const std::vector<std::pair<int32_t, std::vector<Ace>>>& acls) {
    std::vector<db_policy_entry_t> e;
    for (auto& [kind, aces] : acls) e.push_back({kind, Pack(aces)});
    db_policy_data_t data{e.data(), (int32_t)e.size()};
    int32_t ok = -1;
    db_dbid_t failed = 1;
    EXPECT_EQ(0, Call([&] { db__security_policy_set_info_80(h, policy, &data, &ok, &failed); }))
        << Messages();
    for (auto& x : e) tbs_sid_acl_free(x.acl);
    EXPECT_EQ(0u, failed);
    return ok;
  }
  void SetRolemap(db_dbid_t rolemap, db_dbid_t policy, const Bindings& b) {
    db_rolemap_data_t data{policy, PackBindings(b)};
    int32_t ok = -1;
    EXPECT_EQ(0, Call([&] { db__security_rolemap_set_info_80(h, rolemap, &data, &ok); }))
        << Messages();
    tbs_rolemap_acl_free(data.acl);
    EXPECT_EQ(1, ok);
  }
  db_dbid_t Eacl(db_dbid_t rolemap) {
    db_dbid_t id = 0;
    EXPECT_EQ(0, Call([&] { id = db__security_rolemap_get_eacl_80(h, rolemap); })) << Messages();
    return id;
  }
  // Effective ACL as kind -> entries; status of the listing in *st.
  std::vector<std::pair<int32_t, std::vector<Ace>>> List(
      db_dbid_t rolemap, int32_t* kind = nullptr,
      const credutl_whole_credentials_t* creds = nullptr, int* st = nullptr) {
    db_eacl_data_t d{};
    db_cursor_t* c = nullptr;
    db_eacl_filter_t f{creds, kind, nullptr};
    int r = -1;
    EXPECT_EQ(0, Call([&] {
                r = db__security_effective_acl_get_info_whole_80(h, rolemap, &c, &d, 0, &f);
              }))
        << Messages();
    EXPECT_EQ(nullptr, c);
    if (st) *st = r;
    std::vector<std::pair<int32_t, std::vector<Ace>>> out;
    for (int32_t i = 0; i < d.count; i++)
      out.emplace_back(d.entries[i].kind, Unpack(d.entries[i].acl));
    db__security_effective_acl_free_data_80(&d);
    return out;
  }
  db_dbid_t Principal(uint32_t kind, const void* v, uint32_t len) {
    db_dbid_t p = 0;
    EXPECT_EQ(0, Call([&] { p = db__security_principal_lookup_80(h, (int32_t)kind, v, len); }));
    return p;
  }
  ids Query(bool policies, db_principal_desc_t p,
            const credutl_whole_credentials_t* creds = nullptr, uint32_t mask = 0) {
    db_dbid_t* list = nullptr;
    int32_t n = -1;
    EXPECT_EQ(0, Call([&] {
                if (policies)
                  db__security_principal_get_policies_whole_80(h, p, creds, mask, creds != nullptr,
                                                               &list, &n);
                else
                  db__security_principal_get_rolemaps_whole_80(h, p, creds, mask, creds != nullptr,
                                                               &list, &n);
              }))
        << Messages();
    ids out(list, list + (list ? n : 0));
    db__security_principal_free_list_80(list);
    return out;
  }
  credutl_whole_credentials_t Creds(uid_t u, gid_t g) {
    return credutl_whole_credentials_t{Uid(u), Gid(g), 0, nullptr};
  }
};

db_principal_desc_t Desc(const Ace& a) {
  db_principal_desc_t d{a.kind, 0, a.name.c_str(), {}};
  memcpy(d.sid, a.sid.bytes, 34);
  return d;
}

TEST_F(DbPolicy, RoleGrantsReachBoundUsersThroughTheEffectiveAcl) {
  db_dbid_t policy = New(VOB_MTYPE_POLICY, "p"), rolemap = New(VOB_MTYPE_ROLEMAP, "rm");
  const uint32_t M = 0x30;
  EXPECT_EQ(1, SetPolicy(policy, {{8, {Role("dev", M)}}}));
  SetRolemap(rolemap, policy, {{"dev", {User(1001), Group(200)}}, {"idle", {}}});
  const db_dbid_t id = Eacl(rolemap);
  ASSERT_NE(0u, id);
  auto acl = List(rolemap);
  ASSERT_EQ(1u, acl.size());
  EXPECT_EQ(8, acl[0].first);
  ASSERT_EQ(2u, acl[0].second.size());
  EXPECT_TRUE(credutl_sid_eq(Uid(1001).bytes, acl[0].second[0].sid.bytes));
  EXPECT_TRUE(credutl_sid_eq(Gid(200).bytes, acl[0].second[1].sid.bytes));
  EXPECT_EQ(M, acl[0].second[0].mask);

  // An object of kind 8 governed by the role map grants the bound user.
  db_dbid_t obj = New((vob_mtype_t)8);
  ASSERT_EQ(0, Call([&] { db__obj_assoc_rolemap_80(h, obj, rolemap); })) << Messages();
  db_dbid_t back = 0;
  ASSERT_EQ(0, Call([&] { back = db__obj_get_rolemap_80(h, obj); })) << Messages();
  EXPECT_EQ(rolemap, back);
  auto user = Creds(1001, 9), stranger = Creds(7, 9), grouped = Creds(7, 200);
  int32_t allowed = -1;
  ASSERT_EQ(0, Call([&] { db__obj_check_permission_whole_80(h, obj, 10, &user, M, &allowed); }))
      << Messages();
  EXPECT_EQ(1, allowed);
  ASSERT_EQ(0, Call([&] { db__obj_check_permission_whole_80(h, obj, 10, &grouped, M, &allowed); }));
  EXPECT_EQ(1, allowed);
  EXPECT_EQ("", db_test_read_file(home + "/log/access_failure_log"));
  ASSERT_EQ(0,
            Call([&] { db__obj_check_permission_whole_80(h, obj, 10, &stranger, M, &allowed); }));
  EXPECT_EQ(0, allowed);

  // A policy change regenerates the effective ACL under the same id, so
  // the object stays governed and sees the new mask.
  EXPECT_EQ(1, SetPolicy(policy, {{8, {Role("dev", 0x1)}}}));
  EXPECT_EQ(id, Eacl(rolemap));
  ASSERT_EQ(0, Call([&] { db__obj_check_permission_whole_80(h, obj, 0, &user, M, &allowed); }));
  EXPECT_EQ(0, allowed);
  uint32_t rights = 0;
  ASSERT_EQ(0, Call([&] { db__obj_get_permission_whole_80(h, obj, &user, &rights); }));
  EXPECT_EQ(0x1u, rights);

  // The objects of the role map, by its effective-ACL id.
  db_dbid_t other = New((vob_mtype_t)5);
  ASSERT_EQ(0, Call([&] { db__obj_assoc_rolemap_80(h, other, rolemap); })) << Messages();
  for (auto [kind, want] : {std::pair<int32_t, ids>{0, {other, obj}}, {8, {obj}}, {5, {other}}}) {
    ids got;
    db_cursor_t* c = nullptr;
    int calls = 0;
    do {
      db_dbid_t one = 0;
      int n = -1;
      ASSERT_EQ(0, Call([&] { db__security_rolemap_next_objs_80(h, id, kind, &c, 1, &one, &n); }))
          << Messages();
      got.insert(got.end(), &one, &one + n);
      calls++;
    } while (c);
    EXPECT_EQ(want, got) << kind;
    EXPECT_EQ((int)want.size() + 1, calls) << kind;
  }
}

TEST_F(DbPolicy, PoliciesReadBackInKindOrderAcrossCalls) {
  db_dbid_t policy = New(VOB_MTYPE_POLICY, "p");
  SetPolicy(policy, {{8, {Role("a", 1), User(5, 2)}}, {5, {{TBS_PRINCIPAL_EVERYONE, "", {}, 4}}}});
  db_cursor_t* c = nullptr;
  std::vector<int32_t> kinds;
  for (int call = 0; call < 3; call++) {
    db_policy_data_t d{};
    int r = -1;
    ASSERT_EQ(0, Call([&] { r = db__security_policy_get_info_80(h, policy, &c, &d, 1); }))
        << Messages();
    EXPECT_EQ(0, r);
    if (d.count) {
      kinds.push_back(d.entries[0].kind);
      auto aces = Unpack(d.entries[0].acl);
      if (d.entries[0].kind == 8) {
        ASSERT_EQ(2u, aces.size());
        EXPECT_EQ("a", aces[0].name);
        EXPECT_TRUE(credutl_sid_eq(Uid(5).bytes, aces[1].sid.bytes));
      }
    }
    EXPECT_EQ(call < 2, c != nullptr) << call;
    db__security_policy_free_data_80(&d);
  }
  EXPECT_EQ((std::vector<int32_t>{5, 8}), kinds);
  // All at once with max -1: room for every kind, cursor closed.
  db_policy_data_t d{};
  ASSERT_EQ(0, Call([&] { db__security_policy_get_info_80(h, policy, &c, &d, -1); }));
  EXPECT_EQ(2, d.count);
  EXPECT_EQ(nullptr, c);
  db__security_policy_free_data_80(&d);
}

TEST_F(DbPolicy, PrincipalsAreCountedAcrossPoliciesAndReleased) {
  db_dbid_t p1 = New(VOB_MTYPE_POLICY, "p1"), p2 = New(VOB_MTYPE_POLICY, "p2");
  const credutl_sid_t u = Uid(42);
  SetPolicy(p1, {{8, {User(42, 1), User(42, 2)}}});
  SetPolicy(p2, {{5, {User(42, 1)}}});
  EXPECT_EQ((ids{p1, p2}), Query(true, Desc(User(42))));
  EXPECT_EQ(ids{}, Query(true, Desc(User(43))));
  ASSERT_EQ(0, Call([&] { db__security_policy_delete_obj_80(h, p1); })) << Messages();
  EXPECT_NE(0u, Principal(1, u.bytes, u.bytes[0]));
  EXPECT_EQ((ids{p2}), Query(true, Desc(User(42))));
  // Deleting the policy object itself drops its ACLs and the last reference.
  ASSERT_EQ(0, Call([&] { EXPECT_EQ(0, db__obj_delete_obj_80(h, p2)); })) << Messages();
  EXPECT_EQ(0u, Principal(1, u.bytes, u.bytes[0]));
}

TEST_F(DbPolicy, RolemapsKeepTheirPolicyAndBindings) {
  db_dbid_t policy = New(VOB_MTYPE_POLICY, "p"), rm = New(VOB_MTYPE_ROLEMAP, "rm"),
            fresh = New(VOB_MTYPE_ROLEMAP, "fresh");
  SetPolicy(policy, {{8, {Role("dev", 1)}}});
  SetRolemap(rm, policy, {{"dev", {User(1)}}});
  SetRolemap(rm, 0, {{"dev", {User(2)}}, {"ops", {}}});  // policy 0 keeps the policy
  SetRolemap(fresh, 0, {{"dev", {User(3)}}});            // and a new one has none
  auto read = [&](db_dbid_t r, int32_t max, db_cursor_t** c) {
    db_rolemap_data_t d{};
    EXPECT_EQ(0, Call([&] { EXPECT_EQ(0, db__security_rolemap_get_info_80(h, r, c, &d, max)); }))
        << Messages();
    std::vector<std::string> roles;
    if (d.acl) {
      tbs_rolemap_binding_t* b = nullptr;
      uint32_t n = 0;
      EXPECT_EQ(0, tbs_rolemap_acl_get_bindings(d.acl, &b, &n));
      for (uint32_t i = 0; i < n; i++)
        roles.push_back(std::string(b[i].name) + ":" + std::to_string(b[i].member_count));
      tbs_rolemap_acl_bindings_free(b, n);
    }
    db_dbid_t p = d.policy;
    db__security_rolemap_free_data_80(&d);
    return std::make_pair(p, roles);
  };
  db_cursor_t* c = nullptr;
  EXPECT_EQ(std::make_pair(policy, std::vector<std::string>{"dev:1", "ops:0"}), read(rm, -1, &c));
  EXPECT_EQ(nullptr, c);
  EXPECT_EQ(std::make_pair(policy, std::vector<std::string>{}),
            read(rm, 0, &c));  // max 0: the policy only
  EXPECT_EQ(nullptr, c);
  EXPECT_EQ(std::make_pair(policy, std::vector<std::string>{"dev:1"}), read(rm, 1, &c));
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(std::make_pair(policy, std::vector<std::string>{"ops:0"}), read(rm, 1, &c));
  EXPECT_EQ(nullptr, c);
  EXPECT_EQ(0u, read(fresh, -1, &c).first);
  EXPECT_TRUE(List(fresh).empty());
  // The implementing role maps of the policy, and the role maps naming a
  // principal; a role finds the maps that bind it.
  ids maps;
  ASSERT_EQ(0, Call([&] {
              db_dbid_t out[4];
              int n = 0;
              db__security_policy_get_rolemaps_80(h, policy, &c, 4, out, &n);
              maps.assign(out, out + n);
            }))
      << Messages();
  EXPECT_EQ(ids{rm}, maps);
  EXPECT_EQ(ids{rm}, Query(false, Desc(User(2))));
  EXPECT_EQ(ids{}, Query(false, Desc(User(1))));  // replaced by the second set
  EXPECT_EQ((ids{rm, fresh}), Query(false, Desc(Role("dev", 0))));
  // Setting the policy of the fresh map gives it entries under its own id.
  const db_dbid_t id = Eacl(fresh);
  int32_t ok = 0;
  ASSERT_EQ(0, Call([&] { db__security_rolemap_set_policy_80(h, fresh, policy, &ok); }))
      << Messages();
  EXPECT_EQ(id, Eacl(fresh));
  EXPECT_EQ(1u, List(fresh).size());
  // A role map deleted takes its effective ACL along, also one that was
  // only ever given a policy and so has no bindings stored.
  ASSERT_EQ(0, Call([&] { EXPECT_EQ(0, db__obj_delete_obj_80(h, fresh)); })) << Messages();
  EXPECT_EQ(0u, Eacl(fresh));
  db_dbid_t bare = New(VOB_MTYPE_ROLEMAP, "bare");
  ASSERT_EQ(0, Call([&] { db__security_rolemap_set_policy_80(h, bare, policy, &ok); }))
      << Messages();
  ASSERT_NE(0u, Eacl(bare));
  ASSERT_EQ(0, Call([&] { EXPECT_EQ(0, db__obj_delete_obj_80(h, bare)); })) << Messages();
  EXPECT_EQ(0u, Eacl(bare));
}

TEST_F(DbPolicy, EffectiveAclListingFilters) {
  db_dbid_t policy = New(VOB_MTYPE_POLICY, "p"), rm = New(VOB_MTYPE_ROLEMAP, "rm");
  int st = -1;
  EXPECT_TRUE(List(rm, nullptr, nullptr, &st).empty());
  EXPECT_EQ(8, st);  // no effective ACL yet
  SetPolicy(policy, {{5,
                      {Role("dev", 1),
                       {TBS_PRINCIPAL_EVERYONE, "", {}, 2},
                       {TBS_PRINCIPAL_OWNER, "", *(const credutl_sid_t*)CREDUTL_SID_NOBODY, 4}}},
                     {8, {Role("dev", 8)}}});
  SetRolemap(rm, policy, {{"dev", {User(10), Group(20)}}});
  ASSERT_EQ(0, Call([&] { db__obj_add_wk_obj_80(h, DB_WK_DEFAULT_ROLEMAP, rm); })) << Messages();
  EXPECT_EQ(2u, List(0, nullptr, nullptr, &st).size());  // 0 is the default role map
  EXPECT_EQ(0, st);
  int32_t kind = VOB_MTYPE_NSDIR_ELEM;
  auto five = List(rm, &kind);
  EXPECT_EQ(VOB_MTYPE_FILE_ELEM, kind);  // directories read the file-element entries
  ASSERT_EQ(1u, five.size());
  EXPECT_EQ(4u, five[0].second.size());
  // With credentials: their user and groups, and the owner entries; never
  // everyone or a role.
  auto creds = Creds(10, 99);
  auto mine = List(rm, nullptr, &creds);
  ASSERT_EQ(2u, mine.size());
  std::vector<uint32_t> kinds;
  for (const Ace& a : mine[0].second) kinds.push_back(a.kind);
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ((std::vector<uint32_t>{TBS_PRINCIPAL_USER, TBS_PRINCIPAL_OWNER}), kinds);
}

TEST_F(DbPolicy, BadAclsChangeNothing) {
  db_dbid_t policy = New(VOB_MTYPE_POLICY, "p"), rm = New(VOB_MTYPE_ROLEMAP, "rm");
  SetPolicy(policy, {{8, {Role("dev", 1)}}});
  SetRolemap(rm, policy, {{"dev", {User(1)}}});
  // A packed ACL cut short, and one of an object kind out of range.
  tbs_sid_acl_t* good = Pack({User(2, 1)});
  size_t len = 0;
  const void* bytes = tbs_sid_acl_bytes(good, &len);
  std::string cut((const char*)bytes, len);
  cut[8] = 5;  // five entries claimed, one there
  tbs_sid_acl_t* bad = (tbs_sid_acl_t*)cut.data();
  for (db_policy_entry_t e : {db_policy_entry_t{8, bad}, db_policy_entry_t{45, good}}) {
    db_policy_data_t data{&e, 1};
    int32_t ok = 0;
    db_dbid_t failed = 0;
    EXPECT_NE(0, Call([&] { db__security_policy_set_info_80(h, policy, &data, &ok, &failed); }));
    EXPECT_TRUE(Printed("Internal error")) << Messages();
  }
  tbs_sid_acl_free(good);
  EXPECT_EQ(ids{policy}, Query(true, Desc(Role("dev", 0))));
  EXPECT_EQ(1u, List(rm).size());
}

class DbPolicy54 : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    Create(54);
    Open();
  }
};

TEST_F(DbPolicy54, OlderSchemaRefuses) {
  db_policy_data_t d{};
  db_cursor_t* c = nullptr;
  EXPECT_NE(0, Call([&] { db__security_policy_get_info_80(h, 1, &c, &d, -1); }));
  EXPECT_TRUE(Printed("Invalid RPC sent for current schema")) << Messages();
  // The frees work on any schema.
  db__security_policy_free_data_80(&d);
  db__security_principal_free_list_80(nullptr);
}

}  // namespace

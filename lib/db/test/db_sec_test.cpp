// Users with identities, domains, roles, states and role maps: storage,
// lookups, reference counts, nested roles and the walk up activities.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/db_legacy.h"
#include "db/db_obj.h"
#include "db/db_schema.h"
#include "db/db_sec.h"
#include "db/db_str.h"
#include "db_testutil.h"
#include "dbk/dbk.h"

namespace {

using ids = std::vector<db_dbid_t>;
constexpr db_dbid_t NONE = 0xffffffffu;  // the query reported no users

class DbSec : public DbTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    Create(GetParam());
    Open();
  }
  db_dbid_t New(vob_mtype_t mtype) {
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    db_dbid_t d = 0;
    EXPECT_EQ(0,
              Call([&] { d = db__obj_create_obj_80(h, &oid, mtype, nullptr, 0, 0, nullptr, 0); }))
        << Messages();
    return d;
  }
  int Delete(db_dbid_t d) {
    int st = -1;
    EXPECT_EQ(0, Call([&] { st = db__obj_delete_obj_80(h, d); })) << Messages();
    return st;
  }
  void SetIdents(db_dbid_t u, std::vector<user_ident_t> idents, const char* name = "A. User") {
    user_info_t info{(char*)name, (char*)"a@example.org", (int32_t)idents.size(), idents.data()};
    ASSERT_EQ(0, Call([&] { db__user_set_info_80(h, u, &info); })) << Messages();
  }
  db_dbid_t Login(db_dbid_t domain, const char* name) {
    db_dbid_t u = -1;
    EXPECT_EQ(0, Call([&] { u = db__user_lookup_login_name_80(h, domain, name); })) << Messages();
    return u;
  }
  int32_t DomainRefs(db_dbid_t d) {
    // Read back through the record the way the kernel stores it.
    int32_t refs = -1;
    EXPECT_EQ(0, Call([&] {
                uint8_t img[DB_IMAGE_MAX] = {0};
                uint8_t key[4];
                db__put32(key, (uint32_t)d);
                ASSERT_EQ(0, dbk_key_find(DB_FLD(h, 68000), key, h->task, -1));
                ASSERT_EQ(0, dbk_rec_read(img, h->task, -1));
                refs = (int32_t)db__get32(img + db__fld_off(h, 68002));
              }));
    return refs;
  }
  void Map(db_dbid_t obj, db_dbid_t role, ids members) {
    ASSERT_EQ(0,
              Call([&] { db__role_set_map_80(h, obj, role, (int)members.size(), members.data()); }))
        << Messages();
  }
  // Users of role on obj; {NONE} when the query reports none.
  ids Users(db_dbid_t obj, db_dbid_t role) {
    db_dbid_t* u = nullptr;
    int n = 0, r = 0;
    EXPECT_EQ(0, Call([&] {
                r = GetParam() <= 54 ? db__role_get_users_54(h, obj, role, &u, &n)
                                     : db__role_get_users_80(h, obj, role, &u, &n);
              }))
        << Messages();
    ids out(u, u + n);
    db__role_free_users_80(u);
    std::sort(out.begin(), out.end());
    return r ? out : ids{NONE};
  }
  // A legacy activity under parent: a schema-54 database stores it natively,
  // a schema-80 one holds it only as a loaded repository left it.
  db_dbid_t LegacyActivity(db_dbid_t parent) {
    if (GetParam() <= 54) {
      db_dbid_t a = New(VOB_MTYPE_CG_ACTIVITY);
      activity_info_t info{};
      info.parent = parent;
      EXPECT_EQ(0, Call([&] { db__activity_set_info_54(h, a, DB_ACT_PARENT, &info); }))
          << Messages();
      return a;
    }
    db_dbid_t a = New(VOB_MTYPE_WKF_LEGACY_OBJ);
    EXPECT_EQ(0, Call([&] {
                uint8_t img[DB_IMAGE_MAX] = {0};
                db__put32(img + db__fld_off(h, 65000), (uint32_t)a);
                db__put32(img + db__fld_off(h, 65002), (uint32_t)parent);
                ASSERT_EQ(0, dbk_rec_create(DB_REC(h, 10065), img, h->task, -1));
              }))
        << Messages();
    return a;
  }
};

TEST_P(DbSec, UserInfoIdentitiesAndLookups) {
  db_dbid_t d1 = New(VOB_MTYPE_DOMAIN), d2 = New(VOB_MTYPE_DOMAIN), u = New(VOB_MTYPE_USER),
            v = New(VOB_MTYPE_USER);
  user_info_t info{};
  ASSERT_EQ(0, Call([&] { db__user_get_info_80(h, u, &info); }));
  EXPECT_STREQ("", info.full_name);
  EXPECT_STREQ("", info.email);
  EXPECT_EQ(0, info.ident_count);
  EXPECT_EQ(nullptr, info.idents);
  db__user_free_info_80(&info);

  SetIdents(u, {{d1, (char*)"ann", (char*)"S-1-5-21-1"}, {d2, (char*)"ann", (char*)"S-1-5-21-2"}});
  SetIdents(v, {{d2, (char*)"bob", (char*)"S-1-5-21-3"}}, "Bob");
  ASSERT_EQ(0, Call([&] { db__user_get_info_80(h, u, &info); }));
  EXPECT_STREQ("A. User", info.full_name);
  EXPECT_STREQ("a@example.org", info.email);
  ASSERT_EQ(2, info.ident_count);
  EXPECT_EQ(d1, info.idents[0].domain);
  EXPECT_STREQ("S-1-5-21-1", info.idents[0].identity);
  EXPECT_EQ(d2, info.idents[1].domain);
  EXPECT_STREQ("ann", info.idents[1].login);
  db__user_free_info_80(&info);

  // The same login in two domains is told apart by the domain.
  EXPECT_EQ(u, Login(d1, "ann"));
  EXPECT_EQ(u, Login(d2, "ann"));
  EXPECT_EQ(v, Login(d2, "bob"));
  EXPECT_EQ(0, Login(d1, "bob"));
  EXPECT_EQ(0, Login(d1, "nobody-holds-this"));
  db_dbid_t by_ident = -1;
  ASSERT_EQ(0, Call([&] { by_ident = db__user_lookup_identity_80(h, d2, "S-1-5-21-3"); }));
  EXPECT_EQ(v, by_ident);

  // Replacing the identities drops the old ones completely.
  EXPECT_EQ(2, DomainRefs(d2));
  SetIdents(u, {{d1, (char*)"anne", (char*)"S-1-5-21-9"}});
  EXPECT_EQ(0, Login(d1, "ann"));
  EXPECT_EQ(0, Login(d2, "ann"));
  EXPECT_EQ(u, Login(d1, "anne"));
  EXPECT_EQ(1, DomainRefs(d2));  // dropped from 2, and never below 1 once raised
  EXPECT_EQ(2, DomainRefs(d1));  // held at 1 while dropped, then the new identity
}

TEST_P(DbSec, ImageAndDomainText) {
  db_dbid_t u = New(VOB_MTYPE_USER), d = New(VOB_MTYPE_DOMAIN);
  const char bytes[] = {'\x89', 'P', 'N', 'G', 0, 1, 2};
  ASSERT_EQ(0, Call([&] { db__user_set_image_80(h, u, 7, bytes, sizeof bytes); }));
  int32_t word = 0;
  char* got = nullptr;
  uint32_t len = 0;
  ASSERT_EQ(0, Call([&] { db__user_get_image_80(h, u, &word, &got, &len); }));
  EXPECT_EQ(7, word);
  EXPECT_EQ(std::string(bytes, sizeof bytes), std::string(got, len));
  db__user_free_image_80(got);

  char* text = (char*)"CORP";
  char* id = nullptr;
  ASSERT_EQ(0, Call([&] { db__domain_set_info_80(h, d, &text); }));
  ASSERT_EQ(0, Call([&] { db__domain_get_info_80(h, d, &id); }));
  EXPECT_STREQ("CORP", id);
  db__domain_free_info_80(&id);
  EXPECT_EQ(nullptr, id);
}

TEST_P(DbSec, ReferencedObjectsStayUndeletable) {
  db_dbid_t d = New(VOB_MTYPE_DOMAIN), u = New(VOB_MTYPE_USER), w = New(VOB_MTYPE_USER),
            r = New(VOB_MTYPE_ROLE), s = New(VOB_MTYPE_STATE), lone = New(VOB_MTYPE_STATE);
  SetIdents(u, {{d, (char*)"u", (char*)"i"}});
  EXPECT_EQ(15, Delete(d));  // held by the identity
  ASSERT_EQ(0, Call([&] {
              db__user_add_ref_80(h, w);
              db__user_drop_ref_80(h, w);
              db__state_add_ref_80(h, s);
              db__state_drop_ref_80(h, s);
            }));
  EXPECT_EQ(15, Delete(w));  // a count once raised stays 1
  EXPECT_EQ(15, Delete(s));
  EXPECT_EQ(0, Delete(lone));
  EXPECT_EQ(0, Delete(u));  // never referenced; its identity goes with it
  EXPECT_EQ(0, Login(d, "u"));
  EXPECT_EQ(1, DomainRefs(d));
  // Dropping a count that was never raised is an internal error.
  EXPECT_NE(0, Call([&] { db__role_drop_ref_80(h, r); }));
  EXPECT_TRUE(Printed("Internal error")) << Messages();
}

TEST_P(DbSec, MapMembersInlineAndOverflow) {
  db_dbid_t obj = New(VOB_MTYPE_POOL), role = New(VOB_MTYPE_ROLE), nested = New(VOB_MTYPE_ROLE);
  ids users;
  for (int i = 0; i < 27; i++) users.push_back(New(VOB_MTYPE_USER));
  for (int n : {0, 1, 25, 26, 27}) {
    SCOPED_TRACE(n);
    ids members(users.begin(), users.begin() + n);
    if (n == 27) members.back() = nested;  // a role member reads back without its mark
    Map(obj, role, members);
    db_dbid_t* got = nullptr;
    int count = -1, r = 0;
    ASSERT_EQ(0, Call([&] { r = db__role_get_map_80(h, obj, role, &got, &count); }));
    EXPECT_EQ(1, r);
    EXPECT_EQ(members, ids(got, got + count));
    db__role_free_map_80(got);
  }
  db_dbid_t* got = nullptr;
  int count = -1;
  EXPECT_EQ(0, Call([&] { EXPECT_EQ(0, db__role_get_map_80(h, obj, nested, &got, &count)); }));
  EXPECT_EQ(0, count);
  EXPECT_EQ(15, Delete(users[0]));  // was a member once
  EXPECT_EQ(15, Delete(role));
}

TEST_P(DbSec, MapListingAndDeletion) {
  db_dbid_t a = New(VOB_MTYPE_POOL), b = New(VOB_MTYPE_POOL), u = New(VOB_MTYPE_USER);
  ids roles{New(VOB_MTYPE_ROLE), New(VOB_MTYPE_ROLE), New(VOB_MTYPE_ROLE)};
  for (db_dbid_t r : roles) Map(a, r, {u});
  Map(b, roles[0], {u});
  auto list = [&](db_dbid_t obj) {
    std::vector<std::pair<db_dbid_t, db_dbid_t>> out;
    db_cursor_t* c = nullptr;
    for (int guard = 0; guard < 20; guard++) {
      db_dbid_t o[2], r[2];
      int n = 0;
      EXPECT_EQ(0, Call([&] { db__role_next_map_entries_80(h, obj, &c, 2, o, r, &n); }));
      for (int i = 0; i < n; i++) out.emplace_back(o[i], r[i]);
      if (!c) break;
    }
    return out;
  };
  using P = std::vector<std::pair<db_dbid_t, db_dbid_t>>;
  EXPECT_EQ((P{{a, roles[0]}, {a, roles[1]}, {a, roles[2]}, {b, roles[0]}}), list(0));
  EXPECT_EQ((P{{b, roles[0]}}), list(b));
  ASSERT_EQ(0, Call([&] { db__role_delete_map_80(h, a, roles[1]); }));
  EXPECT_EQ((P{{a, roles[0]}, {a, roles[2]}, {b, roles[0]}}), list(0));
  ASSERT_EQ(0, Call([&] { db__role_delete_map_80(h, a, 0); }));
  EXPECT_EQ((P{{b, roles[0]}}), list(0));
}

TEST_P(DbSec, UsersThroughNestedRolesAndAncestors) {
  db_dbid_t top = LegacyActivity(0), mid = LegacyActivity(top), leaf = LegacyActivity(mid);
  db_dbid_t dev = New(VOB_MTYPE_ROLE), lead = New(VOB_MTYPE_ROLE), qa = New(VOB_MTYPE_ROLE),
            missing = New(VOB_MTYPE_ROLE);
  db_dbid_t u1 = New(VOB_MTYPE_USER), u2 = New(VOB_MTYPE_USER), u3 = New(VOB_MTYPE_USER);
  Map(top, lead, {u1});
  Map(top, dev, {u2, lead, u1});  // u1 directly and through lead: listed once
  Map(mid, qa, {u3, dev});        // dev resolved from the grandparent
  Map(top, missing, {});

  struct Case {
    db_dbid_t obj, role;
    ids want;
  } cases[] = {
      {leaf, dev, {u1, u2}},                        // from the grandparent
      {mid, qa, {u1, u2, u3}},                      // nested role expanded
      {leaf, qa, {u1, u2, u3}}, {top, qa, {NONE}},  // no entry on the object or above it
      {leaf, missing, {}},                          // an empty entry is still an answer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.obj * 1000 + c.role);
    ids want = c.want;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, Users(c.obj, c.role));
  }
  // A nested role with no entry anywhere fails the whole query.
  db_dbid_t ghost = New(VOB_MTYPE_ROLE);
  Map(mid, lead, {u3, ghost});
  EXPECT_EQ((ids{NONE}), Users(leaf, lead));

  // Where legacy activities keep users of their own, those answer for the
  // well-known role when no map does: the activity's own, not its parent's.
  if (GetParam() <= 54) {
    auto set_users = [&](db_dbid_t a, ids users) {
      activity_info_t info{};
      info.user_count = (uint32_t)users.size();
      info.users = users.data();
      ASSERT_EQ(0, Call([&] { db__activity_set_info_54(h, a, DB_ACT_USERS, &info); }))
          << Messages();
    };
    set_users(mid, {u1});
    set_users(leaf, {u3, u2, u3});
    EXPECT_EQ((ids{u2, u3}), Users(leaf, DB_ROLE_ACTIVITY_USERS));
    EXPECT_EQ((ids{u1}), Users(mid, DB_ROLE_ACTIVITY_USERS));
    EXPECT_EQ(ids{}, Users(top, DB_ROLE_ACTIVITY_USERS));
  }
}

TEST_P(DbSec, UnsafeMapsAreRefused) {
  db_dbid_t a = New(VOB_MTYPE_POOL), r1 = New(VOB_MTYPE_ROLE), r2 = New(VOB_MTYPE_ROLE),
            other = New(VOB_MTYPE_STATE);
  Map(a, r1, {r2});
  // r2 holding r1 would close a loop on the same object.
  db_dbid_t loop[] = {r1};
  EXPECT_NE(0, Call([&] { db__role_set_map_80(h, a, r2, 1, loop); }));
  db_dbid_t self[] = {r1};
  EXPECT_NE(0, Call([&] { db__role_set_map_80(h, a, r1, 1, self); }));
  // Members that are neither users nor roles, or carry the role mark.
  db_dbid_t bad[] = {other};
  EXPECT_NE(0, Call([&] { db__role_set_map_80(h, a, r2, 1, bad); }));
  db_dbid_t marked[] = {(db_dbid_t)(DB_ROLE_MEMBER_MARK | 5)};
  EXPECT_NE(0, Call([&] { db__role_set_map_80(h, a, r2, 1, marked); }));
  EXPECT_EQ((ids{NONE}), Users(a, r2));
}

TEST_P(DbSec, KindListings) {
  ids users{New(VOB_MTYPE_USER), New(VOB_MTYPE_USER)}, roles{New(VOB_MTYPE_ROLE)};
  auto list = [&](vob_mtype_t m) {
    ids out;
    db_cursor_t* c = nullptr;
    for (int guard = 0; guard < 20; guard++) {
      db_dbid_t buf[1];
      int n = 0;
      EXPECT_EQ(0, Call([&] { db__obj_next_objs_80(h, m, &c, 1, buf, &n); })) << Messages();
      out.insert(out.end(), buf, buf + n);
      if (!c) break;
    }
    return out;
  };
  EXPECT_EQ(users, list(VOB_MTYPE_USER));
  EXPECT_EQ(roles, list(VOB_MTYPE_ROLE));
  EXPECT_EQ(ids{}, list(VOB_MTYPE_DOMAIN));
}

INSTANTIATE_TEST_SUITE_P(Schemas, DbSec, DB_TEST_SCHEMAS);

}  // namespace

// Principals and the access decision: the order everyone, owner/group,
// user, groups; check and query modes; the refusal log.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "db/db_obj.h"
#include "db/db_schema.h"
#include "db/db_sec.h"
#include "db_testutil.h"
#include "dbk/dbk.h"
#include "ks/credutl.h"

namespace {

// A counted SID of our own shape: length 6, then five distinguishing bytes.
credutl_sid_t Sid(const char* tag) {
  credutl_sid_t s{};
  s.bytes[0] = 6;
  s.bytes[1] = 2;
  memcpy(s.bytes + 2, tag, 4);
  return s;
}

struct Creds {
  credutl_sid_t user, group;
  std::vector<credutl_sid_t> groups;
  credutl_whole_credentials_t whole() {
    return credutl_whole_credentials_t{user, group, (uint32_t)groups.size(), groups.data()};
  }
};

struct Entry {
  int32_t kind;
  credutl_sid_t sid;  // unused for everyone
  uint32_t mask;
};

class DbAccess : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    Create(80);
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
  db_dbid_t Principal(int32_t kind, const uint8_t* value, uint32_t length) {
    db_dbid_t p = 0;
    EXPECT_EQ(0, Call([&] { p = db__security_principal_ref_80(h, kind, value, length); }))
        << Messages();
    return p;
  }
  // The default role map with an effective ACL of these entries on kind.
  void DefaultAcl(int32_t kind, const std::vector<Entry>& entries) {
    db_dbid_t rolemap = New(VOB_MTYPE_POOL), id = 9000;
    ASSERT_EQ(0, Call([&] { db__obj_add_wk_obj_80(h, DB_WK_DEFAULT_ROLEMAP, rolemap); }))
        << Messages();
    uint8_t img[DB_IMAGE_MAX] = {0};
    db__put32(img + db__fld_off(h, 14000), id);
    db__put32(img + db__fld_off(h, 14001), rolemap);
    db__put32(img + db__fld_off(h, 14003), (uint32_t)entries.size());
    ASSERT_EQ(0, Call([&] { ASSERT_EQ(0, dbk_rec_create(10014, img, h->task, -1)); }));
    for (const Entry& e : entries) {
      const uint8_t* v = e.kind == DB_PRINCIPAL_OWNER || e.kind == DB_PRINCIPAL_OWNER_GROUP
                             ? CREDUTL_SID_NOBODY
                             : e.sid.bytes;
      db_dbid_t p = Principal(e.kind, v, e.kind == DB_PRINCIPAL_EVERYONE ? 0 : v[0]);
      memset(img, 0, sizeof img);
      db__put32(img + db__fld_off(h, 15000), id);
      db__put32(img + db__fld_off(h, 15001), p);
      db__put32(img + db__fld_off(h, 15002), (uint32_t)kind);
      db__put32(img + db__fld_off(h, 15004), e.mask);
      ASSERT_EQ(0, Call([&] { ASSERT_EQ(0, dbk_rec_create(10015, img, h->task, -1)); }));
    }
  }
  db_dbid_t Owned(const credutl_sid_t& owner, const credutl_sid_t& group) {
    db_dbid_t d = New(VOB_MTYPE_POOL);
    fstat_db_t st{};
    memcpy(st.owner, owner.bytes, sizeof st.owner);
    memcpy(st.group, group.bytes, sizeof st.group);
    EXPECT_EQ(0, Call([&] { db__obj_store_fstat_db_80(h, d, &st); })) << Messages();
    return d;
  }
  int32_t Check(db_dbid_t obj, int32_t op, Creds& c, uint32_t mask) {
    int32_t allowed = -1;
    auto w = c.whole();
    EXPECT_EQ(0, Call([&] { db__obj_check_permission_whole_80(h, obj, op, &w, mask, &allowed); }))
        << Messages();
    return allowed;
  }
  uint32_t Rights(db_dbid_t obj, Creds& c) {
    uint32_t rights = 0;
    auto w = c.whole();
    EXPECT_EQ(0, Call([&] { db__obj_get_permission_whole_80(h, obj, &w, &rights); })) << Messages();
    return rights;
  }
  std::string Log() { return db_test_read_file(home + "/log/access_failure_log"); }

  const credutl_sid_t owner = Sid("OWNR"), ogroup = Sid("OGRP"), alice = Sid("ALIC"),
                      devs = Sid("DEVS"), other = Sid("OTHR");
};

TEST_F(DbAccess, DecisionOrderOverCredentials) {
  enum { EVERY = 1, OWN = 2, OGRP = 4, USER = 8, GRP = 16 };
  DefaultAcl(VOB_MTYPE_POOL, {{DB_PRINCIPAL_EVERYONE, {}, EVERY},
                              {DB_PRINCIPAL_OWNER, {}, OWN},
                              {DB_PRINCIPAL_OWNER_GROUP, {}, OGRP},
                              {DB_PRINCIPAL_USER, alice, USER},
                              {DB_PRINCIPAL_GROUP, devs, GRP}});
  db_dbid_t obj = Owned(owner, ogroup), bare = New(VOB_MTYPE_POOL);
  Creds stranger{other, other, {}}, own{owner, other, {}},
      in_group{other, other, {other, other, ogroup}}, al{alice, other, {}},
      third_group{other, other, {other, other, devs}}, all{alice, ogroup, {devs}};
  struct Case {
    const char* what;
    db_dbid_t obj;
    Creds* c;
    uint32_t mask;
    int32_t allowed;
  } cases[] = {
      {"everyone grants every caller", obj, &stranger, EVERY, 1},
      {"everyone grants no more than its mask", obj, &stranger, OWN, 0},
      {"the owner entry grants the owner", obj, &own, OWN, 1},
      {"the owner entry ignores others", obj, &al, OWN, 0},
      {"the group entry follows the object's group", obj, &in_group, OGRP, 1},
      {"the user entry by SID", obj, &al, USER, 1},
      {"the third further group grants", obj, &third_group, GRP, 1},
      {"the primary group counts as a group", bare, &stranger, GRP, 0},
      {"without a file status no owner", bare, &own, OWN, 0},
      {"without a file status the user still counts", bare, &al, USER, 1},
      {"rights of several entries add up", obj, &all, USER | GRP, 1},
      {"rights that never add up to the mask", obj, &all, USER | OWN, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.allowed, Check(c.obj, 0, *c.c, c.mask)) << c.what;
  // Query mode accumulates every matching entry.
  EXPECT_EQ(uint32_t(EVERY | OGRP | USER | GRP), Rights(obj, all));
  EXPECT_EQ(uint32_t(EVERY | OWN), Rights(obj, own));
  EXPECT_EQ(uint32_t(EVERY), Rights(bare, own));
  EXPECT_EQ("", Log());  // visibility tests and queries are never logged
}

TEST_F(DbAccess, RefusalsAreLoggedOncePerOperation) {
  DefaultAcl(VOB_MTYPE_POOL, {{DB_PRINCIPAL_USER, alice, 1}});
  db_dbid_t obj = New(VOB_MTYPE_POOL);
  Creds stranger{other, other, {}}, al{alice, other, {}};
  EXPECT_EQ(1, Check(obj, 10, al, 1));
  EXPECT_EQ("", Log());
  EXPECT_EQ(0, Check(obj, 10, stranger, 1));
  std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("Permission denied, obj oid:")) << log;
  EXPECT_NE(std::string::npos, log.find("obj op:checkout  vob storage:")) << log;
  EXPECT_EQ(log.find("Permission denied"), log.rfind("Permission denied")) << log;
  EXPECT_EQ(0, Check(obj, 7, stranger, 1));
  EXPECT_EQ(0, Check(obj, 0, stranger, 1));
  log = Log();
  EXPECT_NE(std::string::npos, log.find("obj op:op_kind(7)")) << log;
  EXPECT_EQ(2u, [&] {
    size_t n = 0;
    for (size_t at = log.find("Permission denied"); at != std::string::npos;
         at = log.find("Permission denied", at + 1))
      n++;
    return n;
  }());
}

TEST_F(DbAccess, DirectoryElementsUseFileElementEntries) {
  DefaultAcl(VOB_MTYPE_FILE_ELEM, {{DB_PRINCIPAL_USER, alice, 4}});
  uint32_t acc = 0;
  int granted = -1;
  ASSERT_EQ(0, Call([&] {
              granted = db__security_eacl_check_principal_80(h, 0, VOB_MTYPE_NSDIR_ELEM,
                                                             DB_PRINCIPAL_USER, alice.bytes,
                                                             alice.bytes[0], 4, &acc);
            }))
      << Messages();
  EXPECT_EQ(1, granted);
  EXPECT_EQ(4u, acc);
}

TEST_F(DbAccess, ProcessCredentialsAndNoCredentials) {
  credutl_sid_t me{};
  credutl_getusid(&me);
  DefaultAcl(VOB_MTYPE_POOL, {{DB_PRINCIPAL_USER, me, 3}});
  db_dbid_t obj = New(VOB_MTYPE_POOL);
  credutl_sid_credentials_t* mine = nullptr;
  ASSERT_EQ(0, credutl_get_my_sid_credentials(&mine));
  int32_t allowed = -1;
  uint32_t rights = 0;
  ASSERT_EQ(0, Call([&] {
              db__obj_check_permission_80(h, obj, 10, mine, 3, &allowed);
              db__obj_get_permission_80(h, obj, mine, &rights);
            }))
      << Messages();
  credutl_free_sid_credentials(mine);
  EXPECT_EQ(1, allowed);
  EXPECT_EQ(3u, rights);
  ASSERT_EQ(0, Call([&] { db__obj_check_permission_80(h, obj, 10, nullptr, 1, &allowed); }));
  EXPECT_EQ(0, allowed);
}

// The owner and group of a file status are real SIDs whose second byte is
// the revision 1: they are stored as given, never taken for the nobody mark.
TEST_F(DbAccess, RealOwnerSidsAreStoredAndDecideOwnership) {
  credutl_sid_t uid{}, gid{}, someone{};
  credutl_uid_to_sid(4242, &uid);
  credutl_gid_to_sid(4343, &gid);
  credutl_uid_to_sid(77, &someone);
  ASSERT_EQ(1, uid.bytes[1]);
  DefaultAcl(VOB_MTYPE_POOL, {{DB_PRINCIPAL_OWNER, {}, 1}, {DB_PRINCIPAL_OWNER_GROUP, {}, 2}});
  db_dbid_t obj = Owned(uid, gid), bare = New(VOB_MTYPE_POOL);
  fstat_db_t back{};
  ASSERT_EQ(0, Call([&] {
              EXPECT_EQ(1, db__obj_get_fstat_db_80(h, obj, &back));
              EXPECT_EQ(0, memcmp(back.owner, uid.bytes, uid.bytes[0]));
              EXPECT_EQ(0, memcmp(back.group, gid.bytes, gid.bytes[0]));
              // Without a status, and after storing the nobody SID, both read as nobody.
              EXPECT_EQ(0, db__obj_get_fstat_db_80(h, bare, &back));
              EXPECT_EQ(0, memcmp(back.owner, CREDUTL_SID_NOBODY, CREDUTL_SID_MAX));
            }))
      << Messages();
  db_dbid_t nobody = Owned(*(const credutl_sid_t*)CREDUTL_SID_NOBODY, gid);
  ASSERT_EQ(0, Call([&] {
              EXPECT_EQ(1, db__obj_get_fstat_db_80(h, nobody, &back));
              EXPECT_EQ(0, memcmp(back.owner, CREDUTL_SID_NOBODY, CREDUTL_SID_MAX));
              // A block of kind 0 keeps what is stored.
              fstat_db_t keep{};
              keep.w[0] = 3;
              db__obj_store_fstat_db_80(h, obj, &keep);
              EXPECT_EQ(1, db__obj_get_fstat_db_80(h, obj, &back));
              EXPECT_EQ(0, memcmp(back.owner, uid.bytes, uid.bytes[0]));
            }))
      << Messages();
  Creds own{uid, someone, {}}, grouped{someone, someone, {gid}}, stranger{someone, someone, {}};
  EXPECT_EQ(1, Check(obj, 0, own, 1));
  EXPECT_EQ(1, Check(obj, 0, grouped, 2));
  EXPECT_EQ(0, Check(obj, 0, stranger, 1));
  EXPECT_EQ(0, Check(nobody, 0, own, 1));
}

TEST_F(DbAccess, PrincipalsAreSharedAndReleased) {
  const credutl_sid_t a = Sid("AAAA");
  db_dbid_t p1 = Principal(DB_PRINCIPAL_USER, a.bytes, 6),
            p2 = Principal(DB_PRINCIPAL_USER, a.bytes, 6);
  EXPECT_EQ(p1, p2);
  EXPECT_NE(p1, Principal(DB_PRINCIPAL_GROUP, a.bytes, 6));  // the kind tells them apart
  EXPECT_NE(p1, Principal(DB_PRINCIPAL_USER, a.bytes, 5));   // so does the length
  db_dbid_t e1 = Principal(DB_PRINCIPAL_EVERYONE, a.bytes, 6),
            e2 = Principal(DB_PRINCIPAL_EVERYONE, nullptr, 0);
  EXPECT_EQ(e1, e2);  // everyone has one empty value
  auto lookup = [&] {
    db_dbid_t p = 0;
    EXPECT_EQ(
        0, Call([&] { p = db__security_principal_lookup_80(h, DB_PRINCIPAL_USER, a.bytes, 6); }));
    return p;
  };
  ASSERT_EQ(0, Call([&] { db__security_principal_release_80(h, p1); }));
  EXPECT_EQ(p1, lookup());
  ASSERT_EQ(0, Call([&] {
              db__security_principal_release_80(h, p1);
              db__security_principal_release_80(h, p1);  // unknown by now: ignored
            }));
  EXPECT_EQ(0u, lookup());
}

class DbAccess54 : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    Create(54);
    Open();
  }
};

TEST_F(DbAccess54, OlderSchemaRefusesDecisions) {
  Creds c{Sid("XXXX"), Sid("YYYY"), {}};
  auto w = c.whole();
  int32_t allowed = -1;
  uint32_t rights = 0;
  EXPECT_NE(0, Call([&] { db__security_check_access_80(h, &w, 1, 10, 0, 1, &rights, &allowed); }));
  EXPECT_TRUE(Printed("Invalid RPC sent for current schema")) << Messages();
}

}  // namespace

// The VOB object's settings and the method record.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "db/db_cursor.h"
#include "db/db_obj.h"
#include "db/db_schema.h"
#include "db/db_str.h"
#include "db/db_vob.h"
#include "db_testutil.h"

namespace {

class DbVob : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    Create();
    Open();
  }
  db_dbid_t NewObject(vob_mtype_t mtype, const char* name = nullptr) {
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    db_dbid_t d = 0;
    EXPECT_EQ(0, Call([&] {
                d = db__obj_create_obj_80(h, &oid, mtype, name, 0, 0, nullptr, 0);
                if (mtype == VOB_MTYPE_VOB) db__obj_add_wk_obj_80(h, 1, d);
              }))
        << Messages();
    return d;
  }
  int StringRecords() {
    int n = 0;
    for (int st = dbk_rec_scan_first(DB_REC_STR, h->task, -1); st == 0;
         st = dbk_rec_scan_next(h->task, -1))
      n++;
    return n;
  }
};

}  // namespace

TEST_F(DbVob, SettingsBeforeAndAfterTheVobObject) {
  int32_t acl = -1, minfl = -1;
  vob_evil_twin_info_t et{};
  vob_owner_info_t owner;
  memset(&owner, 0xab, sizeof owner);
  ASSERT_EQ(0, Call([&] {
              db__vob_get_acl_enforcement_80(h, &acl);
              db__vob_get_min_client_fl_80(h, &minfl);
              db__vob_evil_twin_get_info_80(h, &et);
              db__vob_get_vob_owner_80(h, &owner);
            }));
  EXPECT_EQ(0, acl);
  EXPECT_EQ(5, minfl);
  EXPECT_EQ(3, et.mode);
  EXPECT_EQ(1, et.flag);
  EXPECT_EQ(0xab, owner.owner[0]);  // left as it was
  // Setting without a VOB object fails in the dbid lookup.
  EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__vob_set_acl_enforcement_80(h, 2); }));
  EXPECT_TRUE(Printed("Database identifier 0 requested"));

  NewObject(VOB_MTYPE_VOB, "vob");
  ASSERT_EQ(0, Call([&] {
              db__vob_get_acl_enforcement_80(h, &acl);
              db__vob_get_min_client_fl_80(h, &minfl);
              db__vob_evil_twin_get_info_80(h, &et);
              db__vob_get_vob_owner_80(h, &owner);
            }));
  EXPECT_EQ(1, acl);
  EXPECT_EQ(5, minfl);
  EXPECT_EQ(3, et.mode);
  EXPECT_EQ(1, et.flag);
  EXPECT_EQ(0, owner.ngroups);
  ASSERT_EQ(0, Call([&] {
              db__vob_set_min_client_fl_80(h, 8);
              vob_evil_twin_info_t nt{1, 0};
              db__vob_evil_twin_set_info_80(h, &nt);
              db__vob_get_min_client_fl_80(h, &minfl);
              db__vob_evil_twin_get_info_80(h, &et);
            }));
  EXPECT_EQ(8, minfl);
  EXPECT_EQ(1, et.mode);
  EXPECT_EQ(0, et.flag);
}

TEST_F(DbVob, AclEnforcedAtOrAboveTheStoredLevel) {
  NewObject(VOB_MTYPE_VOB);
  struct Case {
    int32_t stored;
    int expected;
  };
  for (Case c : {Case{0, 1}, Case{1, 1}, Case{2, 1}, Case{3, 0}}) {
    int r = -1;
    ASSERT_EQ(0, Call([&] {
                db__vob_set_acl_enforcement_80(h, c.stored);
                r = db__vob_acl_enforced_80(h, 2);
              }));
    EXPECT_EQ(c.expected, r) << c.stored;
  }
}

TEST_F(DbVob, RecordWordsLieAtTheirDrawnOffsets) {
  db_dbid_t vob = NewObject(VOB_MTYPE_VOB);
  vob_owner_info_t info{};
  info.owner[0] = 1;
  info.group[0] = 2;
  vob_evil_twin_info_t et{2, 0};
  ASSERT_EQ(0, Call([&] {
              db__vob_set_vob_owner_80(h, &info);
              db__vob_set_min_client_fl_80(h, 7);
              db__vob_evil_twin_set_info_80(h, &et);
            }))
      << Messages();
  uint8_t key[4], img[48];
  db__put32(key, vob);
  ASSERT_EQ(0, dbk_key_find(DB_FLD_VOB_DBID, key, h->task, -1));
  ASSERT_EQ(0, dbk_rec_read(img, h->task, -1));
  EXPECT_EQ(vob, db__get32(img + 0));
  EXPECT_EQ(1u, db__get32(img + 4));   // acl enforcement
  EXPECT_EQ(7u, db__get32(img + 8));   // minimum client feature level
  EXPECT_EQ(0u, db__get32(img + 12));  // padding
  uint64_t owner = db__get64(img + 16), group = db__get64(img + 24);
  EXPECT_NE(0u, owner);
  EXPECT_NE(0u, group);
  EXPECT_EQ(0u, db__get64(img + 32));  // no further groups
  EXPECT_EQ(2u, db__get32(img + 40));  // evil-twin mode
  EXPECT_EQ(0u, db__get32(img + 44));  // evil-twin flag
  uint8_t v[8];
  ASSERT_EQ(0, dbk_field_read(DB_FLD_VOB_OWNER, v, h->task, -1));
  EXPECT_EQ(owner, db__get64(v));
}

TEST_F(DbVob, OwnerIdentitiesReplaceAndReleaseTheirStrings) {
  vob_owner_info_t info{};
  EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__vob_set_vob_owner_80(h, &info); }));  // no VOB object
  EXPECT_TRUE(Printed("Internal error"));
  NewObject(VOB_MTYPE_VOB);
  int base = StringRecords();
  for (int i = 0; i < 34; i++)
    info.owner[i] = info.group[i] = (uint8_t)(i + 1);  // identical: one string
  info.ngroups = 2;
  memset(info.groups, 7, sizeof info.groups);
  ASSERT_EQ(0, Call([&] { db__vob_set_vob_owner_80(h, &info); }));
  EXPECT_EQ(base + 2, StringRecords());
  info.owner[0] = 99;
  ASSERT_EQ(0, Call([&] { db__vob_set_vob_owner_80(h, &info); }));
  EXPECT_EQ(base + 3, StringRecords());
  vob_owner_info_t back{};
  ASSERT_EQ(0, Call([&] { db__vob_get_vob_owner_80(h, &back); }));
  EXPECT_EQ(0, memcmp(info.owner, back.owner, 34));
  EXPECT_EQ(0, memcmp(info.group, back.group, 34));
  EXPECT_EQ(2, back.ngroups);
  EXPECT_EQ(7, back.groups[1][33]);
  info.ngroups = 33;
  EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__vob_set_vob_owner_80(h, &info); }));
  Messages();
  ASSERT_EQ(0, Call([&] { db__vob_delete_vob_owner_80(h); }));
  EXPECT_EQ(base, StringRecords());
}

TEST_F(DbVob, FamilyFeatureLevel) {
  int32_t level = 0;
  int r = -1;
  NewObject(VOB_MTYPE_VOB);
  ASSERT_EQ(0, Call([&] { r = db__vob_get_family_fl_80(h, &level); }));
  EXPECT_EQ(1, r);
  EXPECT_EQ(1, level);
  EXPECT_EQ(0u, h->fl_vob_dbid);  // nothing cached without the attribute type
  // The attribute-type storage is not this test's: a type object whose kind
  // is turned into an attribute type stands for one.
  db_dbid_t atype = NewObject(VOB_MTYPE_LABEL_TYPE, "FeatureLevel");
  {
    uint8_t key[4], img[DB_IMAGE_MAX] = {0};
    db__put32(key, atype);
    ASSERT_EQ(0, dbk_key_find(DB_FLD_OBJ_DBID, key, h->task, -1));
    ASSERT_EQ(0, dbk_rec_read(img, h->task, -1));
    db__put32(img + 20, VOB_MTYPE_ATTR_TYPE);  // obj_mtype
    ASSERT_EQ(0, dbk_rec_write(img, h->task, -1));
  }
  ASSERT_EQ(0, Call([&] { r = db__vob_get_family_fl_80(h, &level); }));
  EXPECT_EQ(1, level);  // no value on the VOB object
  EXPECT_EQ(atype, h->fl_attr_type_dbid);
  // An integer value of that type on the VOB object gives the level.
  uint8_t attr[DB_IMAGE_MAX] = {0};     // attr_rec at its drawn offsets
  db__put32(attr + 0, 0x20000001);      // attr_dbid
  db__put32(attr + 4, atype);           // attr_atype
  db__put32(attr + 8, h->fl_vob_dbid);  // attr_obj
  db__put32(attr + 28, 4);              // attr_len
  db__put32(attr + 40, 9);              // the encoded integer
  ASSERT_EQ(0, dbk_rec_create(DB_REC_ATTR, attr, h->task, -1));
  ASSERT_EQ(0, Call([&] { r = db__vob_get_family_fl_80(h, &level); }));
  EXPECT_EQ(1, r);
  EXPECT_EQ(9, level);
}

TEST_F(DbVob, LegacyObjectsFillTheMethodRecord) {
  pvob_info_t info{};
  info.root_activity = 0x55;
  int st = -1;
  ASSERT_EQ(0, Call([&] { st = db__vob_get_wkf_pvob_info_80(h, &info); }));
  EXPECT_EQ(2, st);
  EXPECT_EQ(0x55u, info.root_activity);  // no record: untouched
  db_dbid_t a = NewObject(VOB_MTYPE_WKF_LEGACY_OBJ), b = NewObject(VOB_MTYPE_WKF_LEGACY_OBJ),
            c = NewObject(VOB_MTYPE_WKF_LEGACY_OBJ);
  ASSERT_EQ(0, Call([&] { db__vob_get_wkf_pvob_info_80(h, &info); }));
  EXPECT_EQ(a, info.root_activity);
  EXPECT_EQ(b, info.component_folder);
  EXPECT_TRUE(tbs_uuid_is_null(&info.kind_uuids[7]));
  (void)c;
  // One per call with a maximum of 1, then both at once.
  db_cursor_t* cur = nullptr;
  db_dbid_t out[2];
  int n = 0;
  ASSERT_EQ(0, Call([&] {
              db__vob_next_wkf_legacy_objs_80(h, VOB_MTYPE_WKF_LEGACY_OBJ, &cur, 1, out, &n);
            }));
  EXPECT_EQ(1, n);
  EXPECT_EQ(a, out[0]);
  ASSERT_NE(nullptr, cur);
  ASSERT_EQ(0, Call([&] {
              db__vob_next_wkf_legacy_objs_80(h, VOB_MTYPE_WKF_LEGACY_OBJ, &cur, 1, out, &n);
            }));
  EXPECT_EQ(b, out[0]);
  EXPECT_EQ(nullptr, cur);
  ASSERT_EQ(0, Call([&] {
              db__vob_next_wkf_legacy_objs_80(h, VOB_MTYPE_WKF_LEGACY_OBJ, &cur, 5, out, &n);
            }));
  EXPECT_EQ(2, n);
  EXPECT_EQ(nullptr, cur);
  EXPECT_EQ(DB_ABORT_CODE,
            Call([&] { db__vob_next_wkf_legacy_objs_80(h, VOB_MTYPE_VOB, &cur, 5, out, &n); }));
  Messages();
  // Setting the information when the record exists changes nothing.
  pvob_info_t other{};
  other.root_activity = 1234;
  ASSERT_EQ(0, Call([&] {
              db__vob_set_wkf_pvob_info_80(h, &other);
              db__vob_get_wkf_pvob_info_80(h, &info);
            }));
  EXPECT_EQ(a, info.root_activity);
  // Forgetting both deletes the record.
  ASSERT_EQ(0, Call([&] {
              db__vob_delete_wkf_legacy_obj_80(h, a);
              db__vob_delete_wkf_legacy_obj_80(h, b);
            }));
  EXPECT_EQ(2, dbk_key_first(DB_FLD_PVOB_ROOT_ACTIVITY, h->task, -1));
}

TEST_F(DbVob, Schema54RefusesTheVobSettings) {
  Close();
  Recreate(54);
  Open();
  int32_t level = 0;
  EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__vob_get_acl_enforcement_54(h, &level); }));
  std::string m = Messages();
  EXPECT_NE(std::string::npos,
            m.find("Invalid RPC sent for current schema from 'test-client' for VOB " + dir))
      << m;
  EXPECT_NE(std::string::npos, m.find("Internal error")) << m;
  int r = 0;
  ASSERT_EQ(0, Call([&] { r = db__vob_get_family_fl_54(h, &level); })) << Messages();
  EXPECT_EQ(1, level);
}

// OIDs and UUIDs: text round trips, strict parsing, and hashes that must
// never change (they key stored hash chains).

#include "tbs/oid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(TbsOid, TextRoundTripAndStrictParsing) {
  const char* text = "0123abcd-4567-89ef-0a1b-2c3d4e5f6071";
  tbs_uuid_t u;
  ASSERT_EQ(tbs_str_to_uuid(text, &u), 0);
  EXPECT_EQ(u.bytes[0], 0x01);
  EXPECT_EQ(u.bytes[15], 0x71);
  char buf[TBS_UUID_STR_SIZE];
  ASSERT_EQ(tbs_uuid_to_str(&u, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, text);
  tbs_uuid_t upper;
  ASSERT_EQ(tbs_str_to_uuid("0123ABCD-4567-89EF-0A1B-2C3D4E5F6071", &upper), 0);
  EXPECT_TRUE(tbs_uuid_eq(&u, &upper));

  tbs_oid_t o;
  tbs_uuid_to_oid(&u, &o);
  ASSERT_EQ(tbs_oid_to_str(&o, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, text);
  tbs_uuid_t back;
  tbs_oid_to_uuid(&o, &back);
  EXPECT_TRUE(tbs_uuid_eq(&back, &u));

  const char* bad[] = {"",
                       "0123abcd-4567-89ef-0a1b-2c3d4e5f607",
                       "0123abcd-4567-89ef-0a1b-2c3d4e5f60712",
                       "0123abcd+4567-89ef-0a1b-2c3d4e5f6071",
                       "0123abcd-4567-89ef-0a1b-2c3d4e5f607g",
                       "0123abcd4567-89ef-0a1b-2c3d4e5f6071-"};
  for (const char* b : bad) {
    tbs_uuid_t keep = u;
    EXPECT_NE(tbs_str_to_uuid(b, &keep), 0) << b;
    EXPECT_TRUE(tbs_uuid_eq(&keep, &u));  // untouched on failure
  }
  EXPECT_NE(tbs_str_to_uuid(nullptr, &u), 0);
  char small[36];
  EXPECT_NE(tbs_uuid_to_str(&u, small, sizeof small), 0);
  EXPECT_STREQ(small, "");
}

TEST(TbsOid, NullValuesAndEquality) {
  tbs_oid_t o = TBS_OID_NULL;
  EXPECT_TRUE(tbs_oid_is_null(&o));
  EXPECT_TRUE(tbs_oid_eq(&o, &TBS_OID_NULL));
  o.bytes[15] = 1;
  EXPECT_FALSE(tbs_oid_eq(&o, &TBS_OID_NULL));
  tbs_uuid_t u = TBS_UUID_NULL;
  char buf[TBS_UUID_STR_SIZE];
  tbs_uuid_to_str(&u, buf, sizeof buf);
  EXPECT_STREQ(buf, "00000000-0000-0000-0000-000000000000");
}

TEST(TbsOid, HashesAreFixedAcrossRunsAndHosts) {
  struct Case {
    const char* text;
    uint32_t hash;
  } cases[] = {
      {"00000000-0000-0000-0000-000000000000", 0x69691905u},
      {"0123abcd-4567-89ef-0a1b-2c3d4e5f6071", 0x33218851u},
      {"ffffffff-ffff-ffff-ffff-ffffffffffff", 0x360779f5u},
  };
  for (const Case& c : cases) {
    tbs_oid_t o;
    ASSERT_EQ(tbs_str_to_oid(c.text, &o), 0);
    tbs_uuid_t u;
    tbs_oid_to_uuid(&o, &u);
    EXPECT_EQ(tbs_oid_to_hash32(&o), c.hash) << c.text;
    EXPECT_EQ(tbs_uuid_to_hash32(&u), c.hash) << c.text;
  }
}

TEST(TbsOid, CreatedIdentifiersAreRandomVersion4) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    tbs_uuid_t u;
    ASSERT_EQ(tbs_uuid_create(&u), 0);
    EXPECT_EQ(u.bytes[6] >> 4, 4);
    EXPECT_EQ(u.bytes[8] >> 6, 2);
    char buf[TBS_UUID_STR_SIZE];
    tbs_uuid_to_str(&u, buf, sizeof buf);
    seen.insert(buf);
  }
  EXPECT_EQ(seen.size(), 100u);
  tbs_oid_t o;
  ASSERT_EQ(tbs_oid_create(&o), 0);
  EXPECT_FALSE(tbs_oid_is_null(&o));
}

}  // namespace

TEST(OidDstr, GroupsOfEightHexDigits) {
  tbs_oid_t o;
  for (int i = 0; i < 16; ++i) o.bytes[i] = static_cast<uint8_t>(i * 17);
  char buf[TBS_OID_DSTR_SIZE];
  ASSERT_EQ(tbs_oid_to_dstr(&o, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "00112233.44556677.8899aabb.ccddeeff");
  char small[10] = "x";
  EXPECT_NE(tbs_oid_to_dstr(&o, small, sizeof small), 0);
  EXPECT_STREQ(small, "");
}

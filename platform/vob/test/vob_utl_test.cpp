// Conversions between object kinds, selector kinds and their words, and
// the object-selector syntax.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vob/vob.h"

TEST(VobUtl, KindConversionsRoundTrip) {
  struct Case {
    vob_mtype_t mtype;
    vob_objsel_kind_t kind;
    const char* mtype_word;
    const char* kind_word;
  } cases[] = {
      {1, VOB_OBJSEL_VOB, "repository", "vob"},
      {15, VOB_OBJSEL_ATTYPE, "attribute type", "attype"},
      {14, VOB_OBJSEL_BRTYPE, "branch type", "brtype"},
      {13, VOB_OBJSEL_ELTYPE, "element type", "eltype"},
      {16, VOB_OBJSEL_HLTYPE, "hyperlink type", "hltype"},
      {20, VOB_OBJSEL_LBTYPE, "label type", "lbtype"},
      {17, VOB_OBJSEL_TRTYPE, "trigger type", "trtype"},
      {24, VOB_OBJSEL_REPLICA, "replica", "replica"},
      {39, VOB_OBJSEL_STREAM, "stream", "stream"},
      {43, VOB_OBJSEL_POLICY, "policy", "policy"},
      {44, VOB_OBJSEL_ROLEMAP, "role map", "rolemap"},
      {10, VOB_OBJSEL_HLINK, "hyperlink", "hlink"},
      {12, VOB_OBJSEL_POOL, "pool", "pool"},
      {35, VOB_OBJSEL_COMPONENT, "component", "component"},
      {36, VOB_OBJSEL_FOLDER, "folder", "folder"},
      {37, VOB_OBJSEL_PROJECT, "project", "project"},
      {38, VOB_OBJSEL_ACTIVITY, "activity", "activity"},
      {41, VOB_OBJSEL_BASELINE, "baseline", "baseline"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mtype);
    EXPECT_EQ(c.kind, vob_utl_mtype_to_objsel_kind(c.mtype));
    EXPECT_EQ(c.mtype, vob_utl_objsel_kind_to_mtype(c.kind));
    EXPECT_STREQ(c.mtype_word, vob_utl_mtype_to_str(c.mtype));
    EXPECT_STREQ(c.kind_word, vob_utl_objsel_kind_to_str(c.kind));
  }
  // Kinds without a selector kind, and numbers outside every table.
  for (vob_mtype_t m : {0, 2, 3, 5, 8, 11, 21, 45, 63, 64, 1000, -1})
    EXPECT_EQ(VOB_OBJSEL_NONE, vob_utl_mtype_to_objsel_kind(m));
  // The selector kinds of no object kind: an OID and a repository by UUID.
  EXPECT_STREQ("oid", vob_utl_objsel_kind_to_str(VOB_OBJSEL_OID));
  EXPECT_EQ(0, vob_utl_objsel_kind_to_mtype(VOB_OBJSEL_OID));
  EXPECT_STREQ("vobuuid", vob_utl_objsel_kind_to_str(42));
  EXPECT_EQ(0, vob_utl_objsel_kind_to_mtype(42));
  for (vob_objsel_kind_t k : {0, 2, 19, 63, 64, -1}) {
    EXPECT_STREQ("???", vob_utl_objsel_kind_to_str(k));
    EXPECT_EQ(0, vob_utl_objsel_kind_to_mtype(k));
  }
  EXPECT_STREQ("???", vob_utl_mtype_to_str(45));
  EXPECT_STREQ("???", vob_utl_mtype_to_str(21));
  EXPECT_STREQ("???", vob_utl_objsel_kind_to_str(99));
  EXPECT_EQ(0, vob_utl_objsel_kind_to_mtype(99));
  EXPECT_STREQ("checkout", vob_utl_evkind_to_str(VOB_EVKIND_CHECKOUT));
  EXPECT_STREQ("???", vob_utl_evkind_to_str(-3));
  EXPECT_STREQ("rename", vob_utl_op_to_str(VOB_OP_RENAME));
  EXPECT_STREQ("???", vob_utl_op_to_str(1000));
  for (vob_mtype_t m : {3, 6, 8}) EXPECT_TRUE(vob_utl_mtype_is_version(m));
  for (vob_mtype_t m : {6, 9, 22, 26}) EXPECT_TRUE(vob_utl_mtype_is_do(m));
  EXPECT_FALSE(vob_utl_mtype_is_version(9));
}

TEST(VobUtl, SelectorsParseAndBuild) {
  struct Case {
    const char* sel;
    int status;
    vob_objsel_kind_t kind;
    const char* name;
    const char* vob;
  } cases[] = {
      {"brtype:main@/vobs/a", 0, VOB_OBJSEL_BRTYPE, "main", "/vobs/a"},
      {"main@/vobs/a", 0, VOB_OBJSEL_NONE, "main", "/vobs/a"},
      {"lbtype:REL1", 0, VOB_OBJSEL_LBTYPE, "REL1", ""},
      {"vob:/vobs/a", 0, VOB_OBJSEL_VOB, "/vobs/a", ""},
      {"oid:1a2b@vobuuid:0-1", 0, VOB_OBJSEL_OID, "1a2b", "vobuuid:0-1"},
      {"name@x:y", 0, VOB_OBJSEL_NONE, "name", "x:y"},
      {"nosuchkind:x", VOB_ST_INVALID, 0, "", ""},
      {"brtype:", VOB_ST_INVALID, 0, "", ""},
      {"brtype:main@", VOB_ST_INVALID, 0, "", ""},
      {"@/vobs/a", VOB_ST_INVALID, 0, "", ""},
      {"", VOB_ST_INVALID, 0, "", ""},
      {"bad\nname", VOB_ST_INVALID, 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sel);
    char name[64] = "", vob[64] = "";
    vob_objsel_kind_t kind = -1;
    ASSERT_EQ(c.status, vob_utl_parse_objsel(c.sel, 0, &kind, name, sizeof name, vob, sizeof vob));
    if (c.status) continue;
    EXPECT_EQ(c.kind, kind);
    EXPECT_STREQ(c.name, name);
    EXPECT_STREQ(c.vob, vob);
    // Building it again gives the same text.
    char again[128];
    ASSERT_EQ(0, vob_utl_create_objsel(kind, name, vob, sizeof again, again));
    EXPECT_STREQ(c.sel, again);
  }
  char small[4];
  vob_objsel_kind_t kind;
  EXPECT_EQ(VOB_ST_INVALID,
            vob_utl_parse_objsel("brtype:toolong", 0, &kind, small, sizeof small, nullptr, 0));
  EXPECT_EQ(VOB_ST_FAIL, vob_utl_create_objsel(0, "toolong", nullptr, sizeof small, small));
  EXPECT_EQ(VOB_ST_INVALID,
            vob_utl_parse_objsel(nullptr, 0, &kind, small, sizeof small, nullptr, 0));
}

TEST(VobUtl, GlobalTypesAndLockExemptions) {
  vob_wkobj_t n = 0;
  EXPECT_EQ(0, vob_utl_find_global_type(14, "main", &n));
  EXPECT_EQ(VOB_WKOBJ_MAIN_BRTYPE, n);
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_utl_find_global_type(13, "main", &n));
  char a[] = "alice", b[] = "bob";
  char* users[] = {a, b};
  vob_lock_info_t li{1, 2, 0, users};
  EXPECT_EQ(1, vob_utl_lock_excludes_user(&li, "bob"));
  EXPECT_EQ(0, vob_utl_lock_excludes_user(&li, "carol"));
  EXPECT_EQ(VOB_ST_INVALID, vob_utl_lock_excludes_user(nullptr, "bob"));
}

// The renderer's property keywords, from each of the tables; anything else
// (a prefix, a longer word, another case) is no property.
TEST(VobUtl, PropertyKeywordsAndUnknownWords) {
  const struct {
    const char* name;
    int number;
  } cases[] = {
      {"view_pnames", 6},
      {"contrib_bls", 18},
      {"activities", 1},
      {"project", 72},
      {"depends_on", 25},
      {"depends_on_closure", 26},
      {"activity", 2},
      {"projects", 16},
      {"actual_effort", 3},
      {"planned_end", 62},
      {"state", 83},
      {"priority", 70},
      {"", 0},
      {"view_pname", 0},
      {"view_pnamesx", 0},
      {"Project", 0},
      {"aaa", 0},
      {"zzzz", 0},
      {"a_word_longer_than_any_keyword", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.number, vob_utl_str_to_property(c.name)) << c.name;
  EXPECT_EQ(0, vob_utl_str_to_property(nullptr));
  // Asked again in turns, as a listing asks on every line, each answers alike.
  const size_t n = sizeof cases / sizeof cases[0];
  for (int round = 0; round < 3; round++)
    for (size_t i = 0; i < n; i++)
      for (size_t j : {i, (i + 1) % n, i, (i + 2) % n})
        EXPECT_EQ(cases[j].number, vob_utl_str_to_property(cases[j].name)) << cases[j].name;
}

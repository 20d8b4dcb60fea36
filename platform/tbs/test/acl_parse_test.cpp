// The text form of SID ACLs and role-map ACLs: what the writers put out
// reads back to the same bytes, refused entries change nothing, and the
// single-entry and single-binding edits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ks/stg.h"
#include "tbs/acl_parse.h"
#include "tbs/acl_print.h"

namespace {

const char* const kNames[] = {"Read", "Modify", "Checkout", "Checkin", "Delete", "ChangePerms"};
constexpr uint32_t kFull = 0x3f;

std::string output(const tbs_sid_acl_t* acl) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  EXPECT_EQ(0, tbs_sid_acl_utl_output(f, acl, kNames, 6, &kFull));
  fclose(f);
  std::string s(buf, len);
  free(buf);
  return s;
}

std::string output(const tbs_rolemap_acl_t* acl) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  EXPECT_EQ(0, tbs_rolemap_acl_utl_output(f, acl));
  fclose(f);
  std::string s(buf, len);
  free(buf);
  return s;
}

// Parses the lines in order; the index of the first refused, or -1.
int parse_all(const std::vector<std::string>& lines, tbs_sid_acl_t** acl) {
  for (size_t i = 0; i < lines.size(); i++)
    if (tbs_sid_acl_utl_parse_str(lines[i].c_str(), static_cast<int>(i + 1), kNames, 6, kFull,
                                  acl) != 0)
      return static_cast<int>(i);
  return -1;
}

TEST(AclParse, EntriesReadBackWhatTheWriterWrites) {
  std::string uid = "S-1-22-1-" + std::to_string(getuid());
  tbs_sid_acl_t* acl = nullptr;
  ASSERT_EQ(-1,
            parse_all({"Everyone Read", "  ", "\tRole:dev  read,MODIFY,0x40 ", "ObjOwner Full",
                       "ObjGroup:whatever Checkin", "User:" + uid + " 0x0", "Role:ops Full,Delete"},
                      &acl));
  std::string text = output(acl);
  EXPECT_NE(std::string::npos, text.find("Everyone Read\nRole:dev Read,Modify,0x40\nObjOwner:"))
      << text;
  EXPECT_NE(std::string::npos, text.find("Role:ops Full\n")) << text;
  // The written text parses to the same packed bytes.
  tbs_sid_acl_t* again = nullptr;
  size_t at = 0;
  int line = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    std::string l = text.substr(at, nl - at);
    ASSERT_EQ(0, tbs_sid_acl_utl_parse_str(l.c_str(), ++line, kNames, 6, kFull, &again)) << l;
    at = nl + 1;
  }
  size_t la = 0, lb = 0;
  const void* a = tbs_sid_acl_bytes(acl, &la);
  const void* b = tbs_sid_acl_bytes(again, &lb);
  ASSERT_EQ(la, lb);
  EXPECT_EQ(0, memcmp(a, b, la));
  tbs_sid_acl_free(acl);
  tbs_sid_acl_free(again);
}

TEST(AclParse, RefusedEntriesLeaveTheListAsItWas) {
  const char* bad[] = {"Everyone",        "Nobody Read",
                       "User: Read",      "Role: Read",
                       "Everyone Fly",    "Everyone Read Modify",
                       "Everyone Read,,", "Everyone 0x",
                       "Everyone 0x1g",   "User:nosuchuser12 Read",
                       "Role:a,b Read"};
  tbs_sid_acl_t* acl = nullptr;
  ASSERT_EQ(0, tbs_sid_acl_utl_parse_str("Everyone Read", 1, kNames, 6, kFull, &acl));
  std::string before = output(acl);
  for (const char* line : bad)
    EXPECT_NE(0, tbs_sid_acl_utl_parse_str(line, 2, kNames, 6, kFull, &acl)) << line;
  // A principal given twice, and a line past the bound.
  EXPECT_NE(0, tbs_sid_acl_utl_parse_str("Everyone Modify", 3, kNames, 6, kFull, &acl));
  std::string longer(TBS_ACL_LINE_MAX + 1, 'R');
  EXPECT_NE(0, tbs_sid_acl_utl_parse_str(longer.c_str(), 4, kNames, 6, kFull, &acl));
  EXPECT_EQ(before, output(acl));
  tbs_sid_acl_free(acl);
}

TEST(AclParse, PermissionSetsAndSingleEntryEdits) {
  struct {
    const char* text;
    int st;
    uint32_t mask;
  } sets[] = {{"", 0, 0},         {"Read", 0, 1},         {"read, checkout", 0, 5},
              {"Full", 0, kFull}, {"0x80,Read", 0, 0x81}, {"Fly", 1, 0},
              {"Read,", 1, 0},    {"0xffffffffff", 1, 0}};
  for (const auto& c : sets) {
    uint32_t m = 0xdead;
    EXPECT_EQ(c.st, tbs_acl_utl_perm_set_from_str(c.text, kNames, 6, kFull, &m) != 0) << c.text;
    if (c.st == 0) {
      EXPECT_EQ(c.mask, m) << c.text;
    }
  }
  uint32_t m = 0;
  ASSERT_EQ(0, tbs_acl_utl_perm_set_from_combined_strings("Read,Modify,Checkout", "modify,Delete",
                                                          kNames, 6, kFull, &m));
  EXPECT_EQ(5u, m);
  char buf[32];
  EXPECT_EQ(0, tbs_acl_utl_perm_set_to_str(0x45, kNames, 6, kFull, buf, sizeof buf));
  EXPECT_STREQ("Read,Checkout,0x40", buf);
  EXPECT_NE(0, tbs_acl_utl_perm_set_to_str(0x3e, kNames, 6, kFull, buf, 8));

  tbs_acl_principal_t dev{}, ops{};
  ASSERT_EQ(0, tbs_sid_acl_utl_id_from_str("Role:dev", &dev));
  ASSERT_EQ(0, tbs_sid_acl_utl_id_from_str("Role:ops", &ops));
  tbs_sid_acl_t* acl = nullptr;
  ASSERT_EQ(0, tbs_sid_acl_create(&acl));
  EXPECT_EQ(1, tbs_sid_acl_find_entry(acl, &dev, &m));
  ASSERT_EQ(0, tbs_sid_acl_set_entry(&acl, &dev, 1));
  ASSERT_EQ(0, tbs_sid_acl_set_entry(&acl, &ops, 2));
  ASSERT_EQ(0, tbs_sid_acl_set_entry(&acl, &dev, 3));
  EXPECT_EQ("Role:dev Read,Modify\nRole:ops Modify\n", output(acl));
  EXPECT_EQ(0, tbs_sid_acl_remove_entry(&acl, &dev));
  EXPECT_EQ(1, tbs_sid_acl_remove_entry(&acl, &dev));
  EXPECT_EQ("Role:ops Modify\n", output(acl));
  tbs_sid_acl_free(acl);
  tbs_sid_acl_free_id(&dev);
  tbs_sid_acl_free_id(&ops);
}

TEST(AclParse, RolemapFilesAndBindings) {
  struct {
    const char* text;
    bool ok;
    const char* out;
  } cases[] = {
      {"# roles\n\nRole:dev Everyone,Role:ops\n  Role:ops\nRole:qa Everyone\n", true,
       "Role:dev Everyone,Role:ops\nRole:ops\nRole:qa Everyone\n"},
      {"", true, ""},
      {"Role:dev Everyone\nRole:dev Everyone\n", false, nullptr},
      {"Role:dev Everyone,Everyone\n", false, nullptr},
      {"Everyone Role:dev\n", false, nullptr},
      {"Role:dev Everyone,\n", false, nullptr},
      {"Role:dev Nobody\n", false, nullptr},
  };
  for (const auto& c : cases) {
    std::string text(c.text);
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size() ? text.size() : 1, "r");
    if (text.empty()) fgetc(f);
    tbs_rolemap_acl_t* acl = nullptr;
    int st = tbs_rolemap_acl_utl_parse_stream(f, "map", &acl);
    fclose(f);
    EXPECT_EQ(c.ok, st == 0) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.out, acl ? output(acl) : "?") << c.text;
    } else {
      EXPECT_EQ(nullptr, acl) << c.text;
    }
    tbs_rolemap_acl_free(acl);
  }
  // A line past the bound, and one with a NUL byte in it.
  tbs_rolemap_acl_t* acl = nullptr;
  for (std::string bad : {"Role:" + std::string(TBS_ACL_LINE_MAX, 'x') + "\n",
                          std::string("Role:dev Everyone\0\n", 19)}) {
    FILE* f = fmemopen(bad.data(), bad.size(), "r");
    EXPECT_NE(0, tbs_rolemap_acl_utl_parse_stream(f, "map", &acl));
    EXPECT_EQ(nullptr, acl);
    fclose(f);
  }

  tbs_acl_principal_t all{}, dev{};
  ASSERT_EQ(0, tbs_sid_acl_utl_id_from_str("Everyone", &all));
  ASSERT_EQ(0, tbs_sid_acl_utl_id_from_str("Role:dev", &dev));
  ASSERT_EQ(0, tbs_rolemap_acl_create(&acl));
  EXPECT_EQ(0, tbs_acl_id_in_role(acl, "qa", &all));
  ASSERT_EQ(0, tbs_rolemap_acl_add_role_binding(&acl, "qa", &all));
  ASSERT_EQ(0, tbs_rolemap_acl_add_role_binding(&acl, "qa", &dev));
  ASSERT_EQ(0, tbs_rolemap_acl_add_role_binding(&acl, "qa", &all));
  EXPECT_NE(0, tbs_acl_id_in_role(acl, "qa", &all));
  EXPECT_EQ("Role:qa Everyone,Role:dev\n", output(acl));
  EXPECT_EQ(0, tbs_rolemap_acl_remove_role_binding(&acl, "qa", &all));
  EXPECT_EQ(1, tbs_rolemap_acl_remove_role_binding(&acl, "qa", &all));
  EXPECT_EQ(1, tbs_rolemap_acl_remove_role_binding(&acl, "ops", &dev));
  EXPECT_EQ("Role:qa Role:dev\n", output(acl));
  tbs_rolemap_acl_free(acl);
  tbs_sid_acl_free_id(&all);
  tbs_sid_acl_free_id(&dev);
}

}  // namespace

// The case parameter reads 0 (case-sensitive); unknown ones fail.  Values
// by key path: read, created with their keys, enumerated, deleted.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "nt/ntregy.h"
#include "testing/support.h"

TEST(NtRegy, CaseParameterIsZero) {
  uint32_t v = 0xffffffff;
  EXPECT_EQ(ntregy_get_kfs_param(NTREGY_KFS_PARAM_CASE, &v, sizeof v, 0), 0);
  EXPECT_EQ(v, 0u);
  EXPECT_NE(ntregy_get_kfs_param(24, &v, sizeof v, 0), 0);
  EXPECT_NE(ntregy_get_kfs_param(NTREGY_KFS_PARAM_CASE, &v, 0, 0), 0);
}

TEST(NtRegy, ValuesByKeyPath) {
  tv_testing::TempDir dir("ntregy");
  tv_testing::ScopedEnv xdg("XDG_CONFIG_HOME", dir.str());
  const std::string key = std::string(ntregy_get_common_key()) + "\\Tolvane Nimbo";
  EXPECT_EQ(key, "SOFTWARE\\Quintor Software\\Tolvane\\Tolvane Nimbo");
  char buf[8];
  HKEY k = nullptr;
  EXPECT_EQ(ntregy_get_value(HKEY_CURRENT_USER, key.c_str(), "Trace", buf, sizeof buf, &k),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(k, nullptr);
  EXPECT_EQ(ntregy_create_value(HKEY_CURRENT_USER, key.c_str(), "Trace", "fg", 2, REG_SZ, &k), 0);
  ntregy_close_key(k);
  ASSERT_EQ(ntregy_get_value(HKEY_CURRENT_USER, key.c_str(), "trace", buf, sizeof buf, &k), 0);
  ntregy_close_key(k);
  EXPECT_STREQ(buf, "fg");
  // A value longer than the buffer is not read.
  EXPECT_EQ(
      ntregy_create_value(HKEY_CURRENT_USER, key.c_str(), "Long", "12345678", 8, REG_SZ, nullptr),
      0);
  EXPECT_NE(ntregy_get_value(HKEY_CURRENT_USER, key.c_str(), "Long", buf, sizeof buf, nullptr), 0);

  const NTREGY_VALUE vals[] = {{"Connection", "c1", 2}, {"UserName", "u", 1}};
  EXPECT_EQ(ntregy_create_values(HKEY_CURRENT_USER, "Creds\\SAMPL", 2, vals, nullptr), 0);
  EXPECT_EQ(ntregy_create_values(HKEY_CURRENT_USER, "Creds\\Other", 1, vals, nullptr), 0);
  ASSERT_EQ(ntregy_get_handle(HKEY_CURRENT_USER, "Creds", KEY_ALL_ACCESS, &k), 0);
  char name[50];
  DWORD len = sizeof name;
  ASSERT_EQ(ntregy_enum_subkeys(k, 0, name, &len), 0);
  EXPECT_STREQ(name, "Other");
  len = sizeof name;
  ASSERT_EQ(ntregy_enum_subkeys(k, 1, name, &len), 0);
  EXPECT_STREQ(name, "SAMPL");
  len = sizeof name;
  EXPECT_EQ(ntregy_enum_subkeys(k, 2, name, &len), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(ntregy_del_key(k, "SAMPL"), 0);
  EXPECT_EQ(ntregy_del_key(k, "SAMPL"), 2);
  ntregy_close_key(k);
  EXPECT_EQ(
      ntregy_get_value(HKEY_CURRENT_USER, "Creds\\Other", "Connection", buf, sizeof buf, nullptr),
      0);
  EXPECT_STREQ(buf, "c1");
}

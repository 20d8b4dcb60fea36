// The mount record's byte form and the pool-map strings.
#include "kfs/kfs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

uint32_t word(const std::vector<uint8_t>& b, size_t off) {
  return b[off] | b[off + 1] << 8 | b[off + 2] << 16 | static_cast<uint32_t>(b[off + 3]) << 24;
}

std::string text_at(const std::vector<uint8_t>& b, size_t off) {
  uint32_t at = word(b, off), len = word(b, off + 4);
  EXPECT_EQ(word(b, off + 8), len + 1);
  return std::string(reinterpret_cast<const char*>(b.data()) + at, len);
}

TEST(KfsMountRec, FieldsSitAtTheirOffsets) {
  kfs_pool_entry_t pool{kfs_text("p1"), kfs_text("/s/p1"), kfs_text("/s/p1")};
  kfs_mount_rec_t r{};
  r.flags = KFS_MNT_VOB | KFS_MNT_HARD;
  r.mount_point = kfs_text("/vobs/t");
  r.stg_abs = kfs_text("/s/t.vbs");
  r.stg_absobj = kfs_text("/s/t.vbs");
  r.timeo = 16;
  r.acregmax = 30;
  r.acregmin = 5;
  r.replica_uuid[0] = 0xAB;
  r.npools = 1;
  r.pools = &pool;
  r.exportid = 7;
  r.tunables[95] = 0x5A;
  std::vector<uint8_t> b(kfs_mount_rec_size(&r));
  size_t used = 0;
  ASSERT_EQ(kfs_mount_rec_encode(&r, b.data(), b.size(), &used), 0);
  ASSERT_EQ(used, b.size());
  EXPECT_EQ(word(b, 0), 0x00F8000Cu);
  EXPECT_EQ(word(b, 4), 9u);
  EXPECT_EQ(text_at(b, 8), "/vobs/t");
  EXPECT_EQ(word(b, 20), 0u);  // no host: a null counted text
  EXPECT_EQ(text_at(b, 36), "/s/t.vbs");
  EXPECT_EQ(word(b, 88), 16u);
  EXPECT_EQ(word(b, 96), 30u);
  EXPECT_EQ(word(b, 100), 5u);
  EXPECT_EQ(b[124], 0xAB);
  EXPECT_EQ(word(b, 140), 1u);
  uint32_t entries = word(b, 144);
  EXPECT_EQ(text_at(b, entries + 12), "/s/p1");
  EXPECT_EQ(word(b, 148), 7u);
  EXPECT_EQ(b[247], 0x5A);

  kfs_mount_rec_t back{};
  kfs_pool_entry_t pools[4];
  ASSERT_EQ(kfs_mount_rec_decode(b.data(), b.size(), &back, pools, 4), 0);
  EXPECT_EQ(std::string(back.mount_point.text), "/vobs/t");
  EXPECT_EQ(std::string(back.pools[0].name.text), "p1");
  // Cut anywhere in the trailing area: refused, never read past the end.
  for (size_t n = 0; n < b.size(); ++n)
    EXPECT_NE(kfs_mount_rec_decode(b.data(), n, &back, pools, 4), 0) << n;
}

TEST(KfsPoolmap, CracksMapsAndOptions) {
  char area[64];
  kfs_poolmap_t out[4];
  int n = -1;
  ASSERT_EQ(poolmap_crack_mntopts("ro,poolmap=a:/x;b:/y,soft", area, sizeof area, out, 4, &n), 0);
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(out[1].name, "b");
  EXPECT_STREQ(out[1].path, "/y");
  EXPECT_EQ(poolmap_crack_mntopts("ro", area, sizeof area, out, 4, &n), 0);
  EXPECT_EQ(n, 0);
  for (const char* bad : {"a", ":x", "a:", "a:/x;b"})
    EXPECT_NE(poolmap_crack_mapstring(bad, area, sizeof area, out, 4, &n), 0) << bad;
  EXPECT_NE(poolmap_crack_mapstring("a:/x;b:/y", area, sizeof area, out, 1, &n), 0);
  EXPECT_NE(poolmap_crack_mapstring("a:/xxxxxxxx", area, 8, out, 4, &n), 0);
}

}  // namespace

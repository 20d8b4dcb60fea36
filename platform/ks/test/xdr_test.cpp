// Memory XDR streams: round trips, the exact big-endian bytes, and decoding
// that refuses truncated or oversized input.

#include "ks/stg.h"
#include "ks/xdrstg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(KsXdr, RoundTripAndWireBytes) {
  xdrstg_t* e = xdrstg_create(16);
  int32_t i32 = -2;
  uint32_t u32 = 0x01020304;
  int64_t i64 = -1;
  uint64_t u64 = 0x1122334455667788ull;
  int flag = 1;
  char* s = const_cast<char*>("abcde");
  uint8_t op[3] = {9, 8, 7};
  uint8_t raw[2] = {0xAA, 0xBB};
  uint8_t* bytes = raw;
  uint32_t nbytes = 2;
  ASSERT_TRUE(xdrstg_int32(e, &i32) && xdrstg_uint32(e, &u32) && xdrstg_int64(e, &i64) &&
              xdrstg_uint64(e, &u64) && xdrstg_bool(e, &flag) && xdrstg_string(e, &s, 64) &&
              xdrstg_opaque(e, op, 3) && xdrstg_bytes(e, &bytes, &nbytes, 8));
  size_t len = 0;
  const uint8_t* buf = static_cast<const uint8_t*>(xdrstg_getbuf(e, &len));
  const std::vector<uint8_t> expect = {
      0xFF, 0xFF, 0xFF, 0xFE,                                        // int32 -2
      0x01, 0x02, 0x03, 0x04,                                        // uint32
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,                // int64 -1
      0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,                // uint64, high word first
      0,    0,    0,    1,                                           // bool
      0,    0,    0,    5,    'a',  'b',  'c',  'd',  'e', 0, 0, 0,  // string, padded
      9,    8,    7,    0,                                           // opaque, padded
      0,    0,    0,    2,    0xAA, 0xBB, 0,    0,                   // counted bytes
  };
  ASSERT_EQ(std::vector<uint8_t>(buf, buf + len), expect);

  xdrstg_t* d = xdrstg_create_decode_buf(buf, len);
  int32_t di32 = 0;
  uint32_t du32 = 0;
  int64_t di64 = 0;
  uint64_t du64 = 0;
  int dflag = 0;
  char* ds = nullptr;
  uint8_t dop[3] = {};
  uint8_t* db = nullptr;
  uint32_t dn = 0;
  ASSERT_TRUE(xdrstg_int32(d, &di32) && xdrstg_uint32(d, &du32) && xdrstg_int64(d, &di64) &&
              xdrstg_uint64(d, &du64) && xdrstg_bool(d, &dflag) && xdrstg_string(d, &ds, 64) &&
              xdrstg_opaque(d, dop, 3) && xdrstg_bytes(d, &db, &dn, 8));
  EXPECT_EQ(di32, -2);
  EXPECT_EQ(du32, u32);
  EXPECT_EQ(di64, -1);
  EXPECT_EQ(du64, u64);
  EXPECT_EQ(dflag, 1);
  EXPECT_STREQ(ds, "abcde");
  EXPECT_EQ(std::memcmp(dop, op, 3), 0);
  ASSERT_EQ(dn, 2u);
  EXPECT_EQ(db[1], 0xBB);
  EXPECT_EQ(xdrstg_getpos(d), len);
  EXPECT_FALSE(xdrstg_uint32(d, &du32));  // nothing left
  xdrstg_t* f = xdrstg_create_free();
  EXPECT_TRUE(xdrstg_string(f, &ds, 64) && xdrstg_bytes(f, &db, &dn, 8));
  EXPECT_EQ(ds, nullptr);
  xdrstg_destroy(f);
  xdrstg_destroy(d);
  xdrstg_destroy(e);
}

TEST(KsXdr, DecodeRefusesBadInput) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t max;
  } cases[] = {
      {{0, 0, 0, 5, 'a', 'b'}, 64},  // string shorter than its length
      {{0, 0, 0, 9, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0, 0, 0}, 4},  // above max
      {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFu},  // 4 GiB claimed by 4 bytes
      {{0, 0, 0, 3, 'a', 0, 'b', 0}, 64},       // embedded NUL
      {{0, 0}, 64},                             // no length word
  };
  for (const Case& c : cases) {
    xdrstg_t* d = xdrstg_create_decode_buf(c.bytes.data(), c.bytes.size());
    char* s = nullptr;
    EXPECT_FALSE(xdrstg_string(d, &s, c.max));
    EXPECT_EQ(s, nullptr);
    xdrstg_destroy(d);
  }
  uint8_t two[] = {0, 0, 0, 2};
  xdrstg_t* d = xdrstg_create_decode_buf(two, sizeof two);
  int b = 0;
  EXPECT_FALSE(xdrstg_bool(d, &b));  // only 0 and 1 are booleans
  xdrstg_destroy(d);
}

}  // namespace

// Wire codec and address object of the lock manager: exact bytes of every
// message, refusal of damaged frames, the 28-byte address and its object.
#include "lockmgr/lm_net.h"
#include "lockmgr/lm_proto.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
struct Seg {
  size_t at;
  Bytes bytes;
};

// A zero-filled buffer of `size` bytes with the given bytes placed at their offsets.
Bytes lay(size_t size, std::initializer_list<Seg> segs) {
  Bytes b(size, 0);
  for (auto& s : segs) std::copy(s.bytes.begin(), s.bytes.end(), b.begin() + ptrdiff_t(s.at));
  return b;
}

Bytes text(const char* s) {
  return Bytes(s, s + strlen(s));
}

struct EncodeCase {
  const char* what;
  std::function<int(Bytes&)> encode;
  Bytes expected;
};

TEST(LmProto, EveryMessageEncodesToItsExactBytes) {
  const uint64_t idents[] = {0x0000000200000001ull, 0x0A0B0C0D01020304ull};
  const int16_t close_ids[] = {5, -1};
  const int16_t free_ids[] = {1};
  const lm_lock_pair pairs[] = {{1, 'r'}, {2, 'w'}};
  const int16_t open_ids[] = {1, 2};
  const lm_file_time times[] = {{1, 0x20}};
  std::vector<EncodeCase> cases = {
        {"hello", [](Bytes& o) { return lm_encode_hello(0x01020304, "ab", 0x11223344, 0x55667788, 0x99AABBCC, o); },
         lay(108, {{0, {0x68, 0, 0, 0}}, {8, {9, 0, 0, 0}}, {12, {4, 3, 2, 1}}, {16, {'a', 'b'}},
                   {96, {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0xCC, 0xBB, 0xAA, 0x99}}})},
        {"open with room for a third file", [&](Bytes& o) { return lm_encode_open(3, 's', idents, 2, 3, o); },
         lay(44, {{0, {0x28, 0, 0, 0}}, {8, {1, 0, 0, 0}}, {12, {3, 0, 0, 0}}, {16, {2, 0, 's', 0}},
                  {20, {1, 0, 0, 0, 2, 0, 0, 0, 4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A}}})},
        {"open exclusive", [&](Bytes& o) { return lm_encode_open(3, 'x', idents, 1, 1, o); },
         lay(28, {{0, {0x18, 0, 0, 0}}, {8, {1, 0, 0, 0}}, {12, {3, 0, 0, 0}}, {16, {1, 0, 'x', 0}},
                  {20, {1, 0, 0, 0, 2, 0, 0, 0}}})},
        {"close", [&](Bytes& o) { return lm_encode_close(3, close_ids, 2, o); },
         lay(22, {{0, {0x12, 0, 0, 0}}, {8, {2, 0, 0, 0}}, {12, {3, 0, 0, 0}}, {16, {2, 0, 5, 0, 0xFF, 0xFF}}})},
        {"lock", [&](Bytes& o) { return lm_encode_lock(7, pairs, 2, o); },
         lay(28, {{0, {0x18, 0, 0, 0}}, {8, {3, 0, 0, 0}}, {12, {7, 0, 0, 0}},
                  {16, {2, 0, 1, 0, 'r', 0, 2, 0, 'w', 0}}})},
        {"free", [&](Bytes& o) { return lm_encode_free(7, free_ids, 1, o); },
         lay(20, {{0, {0x10, 0, 0, 0}}, {8, {4, 0, 0, 0}}, {12, {7, 0, 0, 0}}, {16, {1, 0, 1, 0}}})},
        {"trcommit", [](Bytes& o) { return lm_encode_trcommit(2, "logs/x.log", o); },
         lay(1044, {{0, {0x10, 0x04, 0, 0}}, {8, {5, 0, 0, 0}}, {12, {2, 0, 0, 0}}, {16, text("logs/x.log")}})},
        {"settime 10", [](Bytes& o) { return lm_encode_settime(2, 10, o); },
         lay(20, {{0, {0x10, 0, 0, 0}}, {8, {7, 0, 0, 0}}, {12, {2, 0, 0, 0}}, {16, {10, 0}}})},
        {"settime of a year is clamped, not wrapped",
         [](Bytes& o) { return lm_encode_settime(2, 31536000, o); },
         lay(20, {{0, {0x10, 0, 0, 0}}, {8, {7, 0, 0, 0}}, {12, {2, 0, 0, 0}}, {16, {0xFF, 0x7F}}})},
        {"settime negative", [](Bytes& o) { return lm_encode_settime(2, -3, o); },
         lay(20, {{0, {0x10, 0, 0, 0}}, {8, {7, 0, 0, 0}}, {12, {2, 0, 0, 0}}})},
        {"trend", [](Bytes& o) { return lm_encode_simple(LM_TREND, 9, o); },
         lay(16, {{0, {0x0C, 0, 0, 0}}, {8, {6, 0, 0, 0}}, {12, {9, 0, 0, 0}}})},
        {"recdone", [](Bytes& o) { return lm_encode_simple(LM_RECDONE, 9, o); },
         lay(16, {{0, {0x0C, 0, 0, 0}}, {8, {8, 0, 0, 0}}, {12, {9, 0, 0, 0}}})},
        {"recfail", [](Bytes& o) { return lm_encode_simple(LM_RECFAIL, 9, o); },
         lay(16, {{0, {0x0C, 0, 0, 0}}, {8, {11, 0, 0, 0}}, {12, {9, 0, 0, 0}}})},
        {"checkpoint", [](Bytes& o) { return lm_encode_simple(LM_CHECKPOINT, 9, o); },
         lay(16, {{0, {0x0C, 0, 0, 0}}, {8, {13, 0, 0, 0}}, {12, {9, 0, 0, 0}}})},
        {"hello reply", [](Bytes& o) { return lm_encode_hello_reply(LM_ST_USER_IN_USE, 0, o); },
         lay(12, {{0, {8, 0, 0, 0, 9, 0, 0, 0, 0xF8, 0xFF, 0, 0}}})},
        {"open reply", [&](Bytes& o) { return lm_encode_open_reply(0, "", LM_DUTY_FIRST_OPEN, open_ids, 2, o); },
         lay(1044, {{0, {0x10, 0x04, 0, 0, 1, 0, 0, 0}}, {1040, {1, 0, 2, 0}}})},
        {"open reply asking for recovery",
         [](Bytes& o) { return lm_encode_open_reply(LM_ST_RECOVER, "a.log", LM_DUTY_NONE, nullptr, 0, o); },
         lay(1040, {{0, {0x0C, 0x04, 0, 0, 1, 0, 0, 0, 0xFB, 0xFF}}, {10, text("a.log")}, {1036, {2, 0}}})},
        {"lock reply", [&](Bytes& o) { return lm_encode_lock_reply(0, 0x100, times, 1, o); },
         lay(28, {{0, {0x18, 0, 0, 0, 3, 0, 0, 0}}, {12, {0, 1, 0, 0, 1, 0}}, {20, {1, 0, 0, 0, 0x20, 0, 0, 0}}})},
        {"lock reply asking for recovery", [](Bytes& o) { return lm_encode_lock_reply_recover("ab", 5, o); },
         lay(24, {{0, {0x14, 0, 0, 0, 3, 0, 0, 0, 0xFB, 0xFF}}, {12, {5, 0, 0, 0}}, {20, {'a', 'b'}}})},
    };
  for (auto& c : cases) {
    Bytes out;
    ASSERT_EQ(c.encode(out), LM_OK) << c.what;
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

TEST(LmProto, EncodersRefuseValuesThatDoNotFitTheirFields) {
  Bytes out;
  const uint64_t id = 1;
  EXPECT_EQ(lm_encode_hello(1, std::string(79, 'u'), 0, 0, 0, out), LM_OK);
  EXPECT_EQ(lm_encode_hello(1, std::string(80, 'u'), 0, 0, 0, out), LM_E_TOO_LONG);
  EXPECT_EQ(lm_encode_trcommit(1, std::string(1024, 'p'), out), LM_OK);
  EXPECT_EQ(lm_encode_trcommit(1, std::string(1025, 'p'), out), LM_E_TOO_LONG);
  EXPECT_EQ(lm_encode_open(1, 'c', &id, 1, 1, out), LM_E_FORMAT);
  EXPECT_EQ(lm_encode_open(1, 's', &id, 1, 0, out), LM_E_FORMAT);
  EXPECT_EQ(lm_encode_simple(LM_OPEN, 1, out), LM_E_FORMAT);
  EXPECT_EQ(lm_clamp_timeout(32768), LM_TIMEOUT_FOREVER);
  EXPECT_EQ(lm_clamp_timeout(LLONG_MIN), 0);
}

TEST(LmProto, RequestsDecodeBackToTheirFields) {
  Bytes m;
  lm_request r;
  const size_t max = lm_max_request_frame(100);
  ASSERT_EQ(lm_encode_hello(77, "user_1", 5, 6, 7, m), LM_OK);
  ASSERT_EQ(lm_decode_request(m.data(), m.size(), max, r), LM_OK);
  EXPECT_EQ(r.type, LM_HELLO);
  EXPECT_EQ(r.slot, 77u);
  EXPECT_EQ(r.user_id, "user_1");
  EXPECT_EQ(r.taf_id[1], 6u);
  EXPECT_EQ(r.taf_time, 7u);

  const uint64_t idents[] = {0xFFFFFFFF00000001ull, 42};
  ASSERT_EQ(lm_encode_open(4, 'x', idents, 2, 5, m), LM_OK);
  ASSERT_EQ(lm_decode_request(m.data(), m.size(), max, r), LM_OK);
  EXPECT_EQ(r.mode, 'x');
  EXPECT_EQ(r.file_idents, std::vector<uint64_t>(idents, idents + 2));

  const lm_lock_pair pairs[] = {{-3, 'i'}};
  ASSERT_EQ(lm_encode_lock(4, pairs, 1, m), LM_OK);
  ASSERT_EQ(lm_decode_request(m.data(), m.size(), max, r), LM_OK);
  ASSERT_EQ(r.pairs.size(), 1u);
  EXPECT_EQ(r.pairs[0].file_id, -3);
  EXPECT_EQ(r.pairs[0].letter, 'i');

  ASSERT_EQ(lm_encode_trcommit(4, "logs/abc.log", m), LM_OK);
  ASSERT_EQ(lm_decode_request(m.data(), m.size(), max, r), LM_OK);
  EXPECT_EQ(r.log_name, "logs/abc.log");

  ASSERT_EQ(lm_encode_settime(4, 99999, m), LM_OK);
  ASSERT_EQ(lm_decode_request(m.data(), m.size(), max, r), LM_OK);
  EXPECT_EQ(r.timeout, LM_TIMEOUT_FOREVER);
}

Bytes with_u32(Bytes b, size_t at, uint32_t v) {
  lm_put_u32(b.data() + at, v);
  return b;
}
Bytes with_u16(Bytes b, size_t at, uint16_t v) {
  lm_put_u16(b.data() + at, v);
  return b;
}

TEST(LmProto, DamagedOrOverlongRequestFramesAreRefused) {
  Bytes trend, hello, lock2, open2, trcommit;
  lm_encode_simple(LM_TREND, 1, trend);
  lm_encode_hello(1, "u", 0, 0, 0, hello);
  const lm_lock_pair pairs[] = {{1, 'r'}, {2, 'w'}};
  lm_encode_lock(1, pairs, 2, lock2);
  const uint64_t idents[] = {1, 2};
  lm_encode_open(1, 's', idents, 2, 2, open2);
  lm_encode_trcommit(1, "x", trcommit);
  Bytes unnamed = hello;
  std::fill(unnamed.begin() + 16, unnamed.begin() + 96, 'u');
  Bytes unterminated = trcommit;
  std::fill(unterminated.begin() + 16, unterminated.begin() + 16 + LM_LOG_NAME_SIZE, 'p');
  Bytes trend_plus = trend;
  trend_plus.push_back(0);
  Bytes short_header = lay(12, {{0, {8, 0, 0, 0}}, {8, {6, 0, 0, 0}}});

  struct Case {
    const char* what;
    Bytes frame;
    int rc;
  } cases[] = {
      {"three bytes", Bytes(3, 0), LM_E_TRUNCATED},
      {"body shorter than its length", Bytes(trend.begin(), trend.end() - 2), LM_E_TRUNCATED},
      {"bytes beyond the length", trend_plus, LM_E_TOO_LONG},
      {"fixed-size type with a longer length", with_u32(trend_plus, 0, 13), LM_E_TOO_LONG},
      {"length over the frame limit", with_u32(trend, 0, 0xFFFFFFF0u), LM_E_TOO_LONG},
      {"header cut short", short_header, LM_E_TRUNCATED},
      {"hello of 104 bytes", with_u32(Bytes(hello.begin(), hello.end() - 4), 0, 100),
       LM_E_TRUNCATED},
      {"user id without its end", unnamed, LM_E_FORMAT},
      {"log path without its end", unterminated, LM_E_FORMAT},
      {"lock counting more pairs than it holds", with_u16(lock2, 16, 3), LM_E_TRUNCATED},
      {"lock counting fewer pairs than it holds", with_u16(lock2, 16, 1), LM_E_TOO_LONG},
      {"lock with a negative count", with_u16(lock2, 16, 0xFFFF), LM_E_FORMAT},
      {"open counting more files than it holds", with_u16(open2, 16, 3), LM_E_TRUNCATED},
      {"open with an unknown mode", with_u16(open2, 18, 'q'), LM_E_FORMAT},
      {"unknown message type", with_u32(trend, 8, 10), LM_E_FORMAT},
  };
  const size_t max = lm_max_request_frame(100);
  for (auto& c : cases) {
    lm_request r;
    EXPECT_EQ(lm_decode_request(c.frame.data(), c.frame.size(), max, r), c.rc) << c.what;
  }
  size_t size = 0;
  EXPECT_EQ(lm_frame_size(trend.data(), 3, max, &size), LM_E_TRUNCATED);
  EXPECT_EQ(lm_frame_size(trend.data(), 4, max, &size), LM_OK);
  EXPECT_EQ(size, 16u);
  Bytes big = with_u32(trend, 0, uint32_t(max));
  EXPECT_EQ(lm_frame_size(big.data(), big.size(), max, &size), LM_E_TOO_LONG);
}

TEST(LmProto, RepliesDecodeAndDamagedRepliesAreRefused) {
  Bytes m;
  const int16_t ids[] = {4, 9};
  lm_encode_open_reply(0, "", LM_DUTY_CHECK_TAF, ids, 2, m);
  lm_open_reply o;
  ASSERT_EQ(lm_decode_open_reply(m.data(), m.size(), o), LM_OK);
  EXPECT_EQ(o.duty, LM_DUTY_CHECK_TAF);
  EXPECT_EQ(o.ids, std::vector<int16_t>(ids, ids + 2));
  EXPECT_EQ(lm_decode_open_reply(m.data(), 1039, o), LM_E_FORMAT);  // length disagrees
  Bytes cut = with_u32(Bytes(m.begin(), m.begin() + 1038), 0, 1034);
  EXPECT_EQ(lm_decode_open_reply(cut.data(), cut.size(), o), LM_E_TRUNCATED);

  lm_encode_lock_reply_recover("logs/a.log", 3, m);
  lm_lock_reply l;
  ASSERT_EQ(lm_decode_lock_reply(m.data(), m.size(), l), LM_OK);
  EXPECT_EQ(l.status, LM_ST_RECOVER);
  EXPECT_EQ(l.recover_path, "logs/a.log");

  const lm_file_time t[] = {{1, 7}};
  lm_encode_lock_reply(0, 9, t, 1, m);
  EXPECT_EQ(lm_decode_lock_reply(m.data(), m.size(), l), LM_OK);
  EXPECT_EQ(l.files.size(), 1u);
  EXPECT_EQ(lm_decode_lock_reply(with_u16(m, 16, 2).data(), m.size(), l), LM_E_TRUNCATED);
  lm_hello_reply h;
  EXPECT_EQ(lm_decode_hello_reply(with_u32(m, 4, 1).data(), m.size(), h), LM_E_FORMAT);

  lm_encode_hello_reply(0, 12, m);
  ASSERT_EQ(lm_decode_hello_reply(m.data(), m.size(), h), LM_OK);
  EXPECT_EQ(h.slot, 12);
  EXPECT_EQ(lm_decode_lock_reply(m.data(), m.size(), l), LM_E_FORMAT);  // wrong type
}

TEST(LmAddr, SocketAddressesKeepTheir28ByteLayout) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(0x1234);
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  uint8_t a[LM_ADDR_SIZE];
  ASSERT_EQ(lm_addr_encode(reinterpret_cast<sockaddr*>(&in), sizeof in, a), LM_OK);
  EXPECT_EQ(Bytes(a, a + LM_ADDR_SIZE), lay(28, {{0, {2, 0, 0x12, 0x34, 127, 0, 0, 1}}}));

  sockaddr_in6 in6{};
  in6.sin6_family = AF_INET6;
  in6.sin6_port = htons(0x1234);
  in6.sin6_addr = in6addr_loopback;
  in6.sin6_scope_id = 5;
  ASSERT_EQ(lm_addr_encode(reinterpret_cast<sockaddr*>(&in6), sizeof in6, a), LM_OK);
  EXPECT_EQ(Bytes(a, a + LM_ADDR_SIZE), lay(28, {{0, {23, 0, 0x12, 0x34}}, {23, {1, 5, 0, 0, 0}}}));

  sockaddr_storage ss;
  socklen_t len;
  ASSERT_EQ(lm_addr_decode(a, &ss, &len), LM_OK);
  EXPECT_EQ(len, socklen_t(sizeof in6));
  EXPECT_EQ(memcmp(&ss, &in6, sizeof in6), 0);
  a[0] = 10;  // the host's own AF_INET6 value is not the wire's
  EXPECT_EQ(lm_addr_decode(a, &ss, &len), LM_E_FAMILY);
}

TEST(LmAddr, IpVersionNarrowsTheFamiliesTried) {
  struct Case {
    const char* value;
    std::vector<int> fams;
  } cases[] = {
      {nullptr, {AF_INET6, AF_INET}}, {"4", {AF_INET}},          {"6", {AF_INET6}},
      {"5", {AF_INET6, AF_INET}},     {"", {AF_INET6, AF_INET}}, {"46", {AF_INET6, AF_INET}}};
  for (auto& c : cases) {
    int f[2];
    int n = lm_ip_families(c.value, f);
    EXPECT_EQ(std::vector<int>(f, f + n), c.fams) << (c.value ? c.value : "(unset)");
  }
}

std::string shm_unique(const char* tag) {
  static int n = 0;
  return std::string("p") + tag + "_" + std::to_string(getpid()) + "_" + std::to_string(n++);
}

TEST(LmAddr, AddressObjectIsPublishedOnceReadAndRemoved) {
  std::string name = shm_unique("pub");
  uint8_t addr[LM_ADDR_SIZE], back[LM_ADDR_SIZE];
  for (size_t i = 0; i < LM_ADDR_SIZE; i++) addr[i] = uint8_t(i + 1);
  ASSERT_EQ(lm_shm_publish(name, addr), LM_OK);
  EXPECT_EQ(lm_shm_publish(name, addr), LM_E_EXISTS);
  struct stat st;
  ASSERT_EQ(stat(("/dev/shm/lockmgr_" + name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(st.st_size, 28);
  ASSERT_EQ(lm_shm_lookup(name, back), LM_OK);
  EXPECT_EQ(memcmp(addr, back, LM_ADDR_SIZE), 0);
  EXPECT_EQ(lm_shm_remove(name), LM_OK);
  EXPECT_EQ(lm_shm_lookup(name, back), LM_E_NOENT);
  EXPECT_EQ(lm_shm_remove(name), LM_E_NOENT);
}

TEST(LmAddr, UnsafeNamesAreRefused) {
  std::string out;
  EXPECT_EQ(lm_shm_name("lkmd", out), LM_OK);
  EXPECT_EQ(out, "/lockmgr_lkmd");
  EXPECT_EQ(lm_shm_name(std::string(66, 'n'), out), LM_OK);
  for (std::string bad : {std::string(), std::string(67, 'n'), std::string("a/b"),
                          std::string("../x"), std::string("sp ace"), std::string("a\\b")})
    EXPECT_EQ(lm_shm_name(bad, out), LM_E_NAME) << bad;
}

// The client trusts an address object only from root or its own user, and
// never reads beyond a short one.
TEST(LmAddr, ForeignOrShortObjectsAreNotTrusted) {
  std::string name = shm_unique("own"), shm = "/lockmgr_" + name;
  int fd = shm_open(shm.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 10), 0);
  uint8_t back[LM_ADDR_SIZE];
  EXPECT_EQ(lm_shm_lookup(name, back), LM_E_TRUNCATED);
  ASSERT_EQ(ftruncate(fd, 28), 0);
  EXPECT_EQ(lm_shm_lookup(name, back), LM_OK);
  if (geteuid() == 0) {
    ASSERT_EQ(fchown(fd, 54321, 54321), 0);
    EXPECT_EQ(lm_shm_lookup(name, back), LM_E_UNTRUSTED);
  }
  close(fd);
  shm_unlink(shm.c_str());
}

}  // namespace

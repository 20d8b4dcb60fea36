// Record streams: the exact fragment bytes, records across reads of any
// size, retries after EINTR and short writes, peer close, and the limit.

#include "ks/xdrrec.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// An in-memory peer: writes land in `wire`, reads take from `feed` at most
// `per_read` bytes a call; `eintr_every` makes every n-th call fail with
// EINTR first.
struct fake_io {
  std::vector<uint8_t> wire;
  std::vector<uint8_t> feed;
  size_t feed_pos = 0;
  size_t per_read = 1 << 20;
  size_t per_write = 1 << 20;
  int eintr_every = 0;
  int calls = 0;
  int reads = 0;
};

int fake_read(void* h, char* buf, int len) {
  fake_io* io = static_cast<fake_io*>(h);
  if (io->eintr_every && ++io->calls % io->eintr_every == 0) {
    errno = EINTR;
    return -1;
  }
  ++io->reads;
  size_t n = std::min({size_t(len), io->per_read, io->feed.size() - io->feed_pos});
  std::memcpy(buf, io->feed.data() + io->feed_pos, n);
  io->feed_pos += n;
  return int(n);
}

int fake_write(void* h, char* buf, int len) {
  fake_io* io = static_cast<fake_io*>(h);
  if (io->eintr_every && ++io->calls % io->eintr_every == 0) {
    errno = EINTR;
    return -1;
  }
  size_t n = std::min(size_t(len), io->per_write);
  io->wire.insert(io->wire.end(), buf, buf + n);
  return int(n);
}

void put_record(ks_xdrrec_t* x, const std::string& body, bool flush) {
  ASSERT_TRUE(ks_xdrrec_putbytes(x, body.data(), body.size()));
  ASSERT_TRUE(ks_xdrrec_endofrecord(x, flush));
}

std::string take_record(ks_xdrrec_t* x) {
  if (!ks_xdrrec_skiprecord(x)) return "<fail>";
  size_t len = 0;
  const uint8_t* p = ks_xdrrec_peek(x, &len);
  std::string s(reinterpret_cast<const char*>(p), len);
  ks_xdrrec_consume(x, len);
  return s;
}

TEST(KsXdrrec, FragmentBytesAndDeferredFlush) {
  fake_io io;
  ks_xdrrec_t* x = ks_xdrrec_create(4, 0, &io, fake_read, fake_write);
  ASSERT_NE(x, nullptr);
  uint32_t v = 0x01020304;
  ASSERT_TRUE(ks_xdrrec_uint32(x, &v));
  ASSERT_TRUE(ks_xdrrec_endofrecord(x, 0));
  // A full 4-byte fragment leaves at once; the last (empty) one waits.
  const std::vector<uint8_t> first = {0x00, 0x00, 0x00, 0x04, 1, 2, 3, 4};
  EXPECT_EQ(io.wire, first);
  put_record(x, "abcdef", true);
  const std::vector<uint8_t> all = {0x00, 0x00, 0x00, 0x04, 1,    2,    3,    4,   0x80,
                                    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 'a', 'b',
                                    'c',  'd',  0x80, 0x00, 0x00, 0x02, 'e',  'f'};
  EXPECT_EQ(io.wire, all);
  ks_xdrrec_destroy(x);
}

TEST(KsXdrrec, RecordsSurviveAnyReadSize) {
  fake_io out;
  ks_xdrrec_t* w = ks_xdrrec_create(5, 0, &out, fake_read, fake_write);
  const std::vector<std::string> recs = {"type", "", "a longer body over fragments", "z"};
  for (const std::string& r : recs) put_record(w, r, false);
  ASSERT_TRUE(ks_xdrrec_endofrecord(w, 1));  // an empty record, flushed
  ks_xdrrec_destroy(w);

  for (size_t per_read : {size_t(1), size_t(3), size_t(1 << 20)}) {
    fake_io in;
    in.feed = out.wire;
    in.per_read = per_read;
    in.eintr_every = per_read == 3 ? 2 : 0;
    ks_xdrrec_t* r = ks_xdrrec_create(0, 7, &in, fake_read, fake_write);
    ks_xdrrec_setop(r, KS_XDRREC_DECODE);
    for (const std::string& want : recs) EXPECT_EQ(take_record(r), want) << per_read;
    EXPECT_EQ(take_record(r), "");
    EXPECT_TRUE(ks_xdrrec_eof(r));
    // The peer has closed: the next record cannot be read, and stays so.
    EXPECT_FALSE(ks_xdrrec_skiprecord(r));
    in.feed.insert(in.feed.end(), {0x80, 0, 0, 0});
    EXPECT_FALSE(ks_xdrrec_skiprecord(r));
    ks_xdrrec_destroy(r);
  }
}

TEST(KsXdrrec, SeveralRecordsInOneReadAreBuffered) {
  fake_io in;
  in.feed = {0x80, 0, 0, 4, 0, 0, 0, 7, 0x80, 0, 0, 4, 0xff, 0xff, 0xff, 0xfe};
  ks_xdrrec_t* r = ks_xdrrec_create(0, 0, &in, fake_read, fake_write);
  ks_xdrrec_setop(r, KS_XDRREC_DECODE);
  uint32_t a = 0;
  int32_t b = 0;
  ASSERT_TRUE(ks_xdrrec_skiprecord(r));
  ASSERT_TRUE(ks_xdrrec_uint32(r, &a));
  EXPECT_FALSE(ks_xdrrec_uint32(r, &a));  // never past the record's end
  EXPECT_FALSE(ks_xdrrec_eof(r));         // the second record is already here
  ASSERT_TRUE(ks_xdrrec_skiprecord(r));
  ASSERT_TRUE(ks_xdrrec_int32(r, &b));
  EXPECT_EQ(b, -2);
  EXPECT_EQ(in.reads, 1);
  EXPECT_TRUE(ks_xdrrec_eof(r));
  ks_xdrrec_destroy(r);
}

TEST(KsXdrrec, ShortWritesAndEintrAreRetried) {
  fake_io io;
  io.per_write = 3;
  io.eintr_every = 2;
  ks_xdrrec_t* x = ks_xdrrec_create(0, 0, &io, fake_read, fake_write);
  put_record(x, "0123456789", true);
  const std::vector<uint8_t> want = {0x80, 0,   0,   10,  '0', '1', '2',
                                     '3',  '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(io.wire, want);
  ks_xdrrec_destroy(x);
}

TEST(KsXdrrec, RecordOverTheLimitFailsWithoutReadingIt) {
  fake_io in;
  in.feed = {0x00, 0, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8, 0x80, 0, 0, 4, 1, 2, 3, 4};
  ks_xdrrec_t* r = ks_xdrrec_create(0, 0, &in, fake_read, fake_write);
  ks_xdrrec_set_limit(r, 11);
  EXPECT_FALSE(ks_xdrrec_skiprecord(r));
  EXPECT_EQ(ks_xdrrec_remaining(r), 0u);
  ks_xdrrec_set_limit(r, 12);
  EXPECT_FALSE(ks_xdrrec_skiprecord(r));  // the stream lost its place
  ks_xdrrec_destroy(r);
  // A header announcing 2 GiB with nothing behind it fails at once.
  fake_io huge;
  huge.feed = {0xff, 0xff, 0xff, 0xff};
  r = ks_xdrrec_create(0, 0, &huge, fake_read, fake_write);
  EXPECT_FALSE(ks_xdrrec_skiprecord(r));
  ks_xdrrec_destroy(r);
}

TEST(KsXdrrec, FailedWriteIsReported) {
  ks_xdrrec_t* x = ks_xdrrec_create(0, 0, nullptr, fake_read, [](void*, char*, int) -> int {
    errno = EPIPE;
    return -1;
  });
  ASSERT_TRUE(ks_xdrrec_putbytes(x, "ab", 2));
  EXPECT_FALSE(ks_xdrrec_endofrecord(x, 1));
  ks_xdrrec_destroy(x);
}

}  // namespace

#include <gtest/gtest.h>

#include <stdio.h>

#include <random>
#include <string>
#include <vector>

#include <bdm/bdelta.h>

namespace {

using bytes = std::vector<uint8_t>;

bytes make_delta(const bytes& target, const bytes& source, int* status) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* out = open_memstream(&buf, &len);
  *status = bdelta_create_mem(target.data(), static_cast<uint32_t>(target.size()), source.data(),
                              static_cast<uint32_t>(source.size()), out);
  fclose(out);
  bytes d(buf, buf + len);
  free(buf);
  return d;
}

int apply(const bytes& source, const bytes& delta, uint32_t tlen, bytes* out) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* o = open_memstream(&buf, &len);
  int st = bdelta_apply_mem(source.data(), static_cast<uint32_t>(source.size()), delta.data(),
                            delta.size(), o, tlen);
  fclose(o);
  out->assign(buf, buf + len);
  free(buf);
  return st;
}

bytes random_bytes(std::mt19937& rng, size_t n) {
  bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

TEST(Bdelta, EqualAndEmptyInputs) {
  int st;
  EXPECT_EQ(make_delta({}, {}, &st), (bytes{0xEF, 0x01, 0x00}));
  EXPECT_EQ(st, BDELTA_EQUAL);
  bytes s(40, 'a');
  EXPECT_EQ(make_delta(s, s, &st), (bytes{0xEF, 0x01, 0xC8, 0, 0, 0, 1, 0x00}));
  EXPECT_EQ(st, BDELTA_EQUAL);
}

TEST(Bdelta, ShortInputsAreInserts) {
  int st;
  EXPECT_EQ(make_delta({'a', 'b', 'c'}, {'x', 'a', 'b', 'c', 'd', 'e', 'f'}, &st),
            (bytes{0xEF, 0x01, 3, 'a', 'b', 'c', 0}));
  EXPECT_EQ(st, BDELTA_OK);
  bytes t(10, 'q');
  bytes d = make_delta(t, {'q', 'q'}, &st);
  EXPECT_EQ(d.size(), 2u + 1 + 10 + 1);
}

TEST(Bdelta, LiteralRunsSplitAt127) {
  std::mt19937 rng(1);
  bytes t = random_bytes(rng, 300), s = random_bytes(rng, 300);
  int st;
  bytes d = make_delta(t, s, &st);
  ASSERT_EQ(d.size(), 2u + 300 + 3 + 1);
  EXPECT_EQ(d[2], 127);
  EXPECT_EQ(d[2 + 128], 127);
  EXPECT_EQ(d[2 + 256], 46);
}

TEST(Bdelta, CopyClassesByOffsetAndLength) {
  std::mt19937 rng(2);
  bytes s = random_bytes(rng, 80000);
  struct {
    uint32_t off, len;
    uint8_t first;
    size_t size;
  } cases[] = {
      {100, 20, 0x80 | 20, 3},
      {100, 40, 0xC0 | (40 & 0x1F), 5},
      {70000, 20, 0xA0 | 20, 4},
      {100, 9000, 0xE0 | (9000 & 0x1F), 8},
  };
  for (const auto& c : cases) {
    bytes t(s.begin() + c.off, s.begin() + c.off + c.len);
    t.insert(t.begin(), {1, 2, 3, 4, 5, 6, 7, 8, 9}); /* unmatched lead-in */
    int st;
    bytes d = make_delta(t, s, &st);
    ASSERT_EQ(d.size(), 2 + 10 + c.size + 1) << c.off << " " << c.len;
    EXPECT_EQ(d[12], c.first);
    bytes back;
    EXPECT_EQ(apply(s, d, static_cast<uint32_t>(t.size()), &back), BDELTA_OK);
    EXPECT_EQ(back, t);
  }
}

TEST(Bdelta, ApplyRefusesBadDeltas) {
  bytes s(100, 'x'), out;
  EXPECT_EQ(apply(s, {0xEF, 0x02, 0}, 0, &out), BDELTA_MAGIC);
  /* copy of 10 bytes at offset 95: past the source end */
  EXPECT_EQ(apply(s, {0xEF, 0x01, 0x80 | 10, 0, 95, 0}, 10, &out), BDELTA_IO);
  /* no end byte, a truncated instruction, more output than announced */
  EXPECT_EQ(apply(s, {0xEF, 0x01, 2, 'a', 'b'}, 2, &out), BDELTA_IO);
  EXPECT_EQ(apply(s, {0xEF, 0x01, 0xE1, 0, 0}, 1, &out), BDELTA_IO);
  EXPECT_EQ(apply(s, {0xEF, 0x01, 0x80 | 10, 0, 0, 0}, 5, &out), BDELTA_IO);
  EXPECT_EQ(apply(s, {0xEF, 0x01, 0x80 | 10, 0, 0, 0}, 11, &out), BDELTA_IO);
  EXPECT_EQ(apply(s, {0xEF, 0x01, 0x80 | 10, 0, 0, 0}, 10, &out), BDELTA_OK);
}

TEST(Bdelta, RandomEditsRoundTripThroughStreams) {
  std::mt19937 rng(3);
  bytes base = random_bytes(rng, 200000);
  for (int round = 0; round < 20; round++) {
    bytes t = base;
    for (int e = 0; e < 10; e++) {
      size_t at = rng() % t.size();
      switch (rng() % 3) {
        case 0:
          t.insert(t.begin() + at, 1 + rng() % 50, static_cast<uint8_t>(rng()));
          break;
        case 1:
          t.erase(t.begin() + at, t.begin() + std::min(t.size(), at + 1 + rng() % 500));
          break;
        default: {
          size_t from = rng() % t.size(), n = std::min<size_t>(1000, t.size() - from);
          bytes block(t.begin() + from, t.begin() + from + n);
          t.insert(t.begin() + at, block.begin(), block.end());
        }
      }
    }
    FILE *tf = tmpfile(), *sf = tmpfile(), *df = tmpfile(), *of = tmpfile();
    fwrite(t.data(), 1, t.size(), tf);
    fwrite(base.data(), 1, base.size(), sf);
    rewind(tf), rewind(sf);
    ASSERT_EQ(bdelta_create(tf, t.size(), sf, base.size(), df), BDELTA_OK);
    long dlen = ftell(df);
    EXPECT_LT(dlen, 20000) << "matcher should find the unchanged runs";
    rewind(df), rewind(sf);
    ASSERT_EQ(bdelta_apply(sf, base.size(), df, dlen, of, t.size()), BDELTA_OK);
    bytes back(t.size());
    rewind(of);
    ASSERT_EQ(fread(back.data(), 1, back.size(), of), back.size());
    EXPECT_EQ(back, t);
    fclose(tf), fclose(sf), fclose(df), fclose(of);
    base = t;
  }
}

/* A window repeated more often than the encoder tries: the newest of its
 * places comes first, and there the match runs on into the tail. */
TEST(Bdelta, NewestPlacesOfAWindowAreTriedFirst) {
  std::mt19937 rng(4);
  bytes x = random_bytes(rng, 40), tail = random_bytes(rng, 200);
  for (size_t sz : {size_t{0}, size_t{1} << 20}) { /* small index, and one of partitions */
    bytes s = random_bytes(rng, sz);
    for (int i = 0; i < 61; i++) s.insert(s.end(), x.begin(), x.end());
    s.insert(s.end(), tail.begin(), tail.end());
    bytes t(9, static_cast<uint8_t>(x.back() + 1));
    t.insert(t.end(), x.begin(), x.end());
    t.insert(t.end(), tail.begin(), tail.end());
    const uint32_t off = static_cast<uint32_t>(s.size() - 240);
    int st;
    bytes d = make_delta(t, s, &st);
    bytes want{0xEF, 0x01, 9};
    want.insert(want.end(), t.begin(), t.begin() + 9);
    want.insert(want.end(),
                {static_cast<uint8_t>(0xC0 | (240 & 0x1F)), static_cast<uint8_t>(off >> 16),
                 static_cast<uint8_t>(off >> 8), static_cast<uint8_t>(off), 240 >> 5, 0});
    EXPECT_EQ(d, want) << sz;
  }
}

/* Following a chain as pieces gives what applying each delta flat gives,
 * bytes and statuses, damaged deltas included. */
TEST(Bdelta, PiecesAgreeWithFlatApplication) {
  std::mt19937 rng(5);
  const bytes base = random_bytes(rng, 300000);
  bytes flat = base;
  std::vector<bytes> deltas; /* the pieces point into these and into base */
  deltas.reserve(40);
  std::vector<bdelta_piece> cur{{base.data(), static_cast<uint32_t>(base.size()), 0}}, next;
  for (int level = 1; level <= 40; level++) {
    bytes t = flat;
    for (int e = 0; e < 25; e++) {
      size_t at = rng() % t.size();
      if (rng() % 2) {
        bytes ins = random_bytes(rng, 1 + rng() % 40);
        t.insert(t.begin() + at, ins.begin(), ins.end());
      } else {
        size_t from = rng() % t.size(), n = std::min<size_t>(3 + rng() % 60, t.size() - from);
        bytes block(t.begin() + from, t.begin() + from + n);
        t.erase(t.begin() + at, t.begin() + std::min(t.size(), at + n));
        t.insert(t.begin() + rng() % t.size(), block.begin(), block.end());
      }
    }
    int st;
    deltas.push_back(make_delta(t, flat, &st));
    const bytes& d = deltas.back();
    const uint32_t slen = static_cast<uint32_t>(flat.size()),
                   tlen = static_cast<uint32_t>(t.size());
    /* Damage: cut short, no magic, a copy past the source, one byte too few or many. */
    bytes past = {0xEF, 0x01, 0xE0, 0, 0x7F, 0xFF, 0xFF, 0, 0, 1, 0};
    struct {
      bytes delta;
      uint32_t len;
    } bad[] = {{bytes(d.begin(), d.end() - 1), tlen},
               {bytes(d.begin() + 1, d.end()), tlen},
               {past, 32},
               {d, tlen - 1},
               {d, tlen + 1}};
    for (const auto& b : bad) {
      bytes out(b.len + 1);
      int want = bdelta_apply_to_buffer(flat.data(), slen, b.delta.data(), b.delta.size(),
                                        out.data(), b.len);
      EXPECT_EQ(bdelta_apply_pieces(cur, slen, b.delta.data(), b.delta.size(), level, &next, b.len),
                want)
          << level;
    }
    ASSERT_EQ(bdelta_apply_pieces(cur, slen, d.data(), d.size(), level, &next, tlen), BDELTA_OK);
    bytes back;
    for (const bdelta_piece& p : next) {
      ASSERT_GT(p.len, 0u);
      back.insert(back.end(), p.data, p.data + p.len);
    }
    ASSERT_EQ(back, t) << level;
    cur.swap(next);
    flat = t;
  }
  EXPECT_GT(cur.size(), 100u) << "the chain should have left the version in many pieces";
}

}  // namespace

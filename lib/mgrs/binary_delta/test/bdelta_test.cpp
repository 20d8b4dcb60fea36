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

}  // namespace

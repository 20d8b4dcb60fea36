// Binary delta containers through the operations on plain container files.
#include "bdm_fixture.h"

#include <string.h>

#include <random>

#include <bdm/bdc_container.h>
#include <bdm/bdm.h>

namespace {

using std::string;

class BdmContainer : public BdmDir {
 protected:
  /* An element "elem" with v0 on branch "br" in c0. */
  void element() {
    ASSERT_EQ(bdm_create_element("5f00", "elem", "br", "v0", path("c0").c_str()), 103);
  }
  int store(const string& in, const string& out, const string& ver, const string& num,
            const string& pred, const string& pred_num, const string& data,
            const string& branch = "br", const string& pred_branch = "br") {
    write(path("data"), data);
    return bdm_create_version(("5f0" + num).c_str(), branch.c_str(), ver.c_str(), num.c_str(),
                              path(out).c_str(), pred_branch.c_str(), pred.c_str(),
                              pred_num.c_str(), path(in).c_str(), path("data").c_str());
  }
  string construct(const string& c, const string& ver) {
    std::remove(path("out").c_str());
    EXPECT_EQ(bdm_construct_version(path(c).c_str(), path("out").c_str(), ver.c_str()), 102);
    return read(path("out"));
  }
  bdc_container_t open(const string& c) {
    bdc_container_t h;
    EXPECT_EQ(bdc_open(path(c).c_str(), 1, &h), BDC_OK);
    return h;
  }
};

string rec(const string& oid, const string& stamp, const string& num, const string& branch,
           const string& pb, const string& pv, const string& pn, uint32_t idx) {
  string r =
      oid + '\0' + stamp + '\0' + num + '\0' + branch + '\0' + pb + '\0' + pv + '\0' + pn + '\0';
  r += string{char(idx >> 24), char(idx >> 16), char(idx >> 8), char(idx)};
  return r;
}

string be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

const string V1 = "0123456789abcdefghijklmnopqrstuvwxyzABCD"; /* 40 bytes */
const string V2 = V1 + "!";

TEST_F(BdmContainer, ThreeVersionsByteExactListedAndRebuilt) {
  element();
  ASSERT_EQ(store("c0", "c1", "v1", "1", "v0", "0", V1), 103);
  ASSERT_EQ(store("c1", "c2", "v2", "2", "v1", "1", V2), 103);

  /* v1 becomes one copy of the first 40 bytes of v2: class 2, H = 1. */
  const string delta = string("\xEF\x01\xC8\x00\x00\x00\x01\x00", 8);
  string want = string("BR\0\1", 4) + "elem" + '\0' + "5f00" + '\0' + be32(49) + V2 + delta +
                be32(3) + rec("v0", "5f00", "0", "br", "", "", "", 0) +
                rec("v1", "5f01", "1", "br", "br", "v0", "0", 1) +
                rec("v2", "5f02", "2", "br", "br", "v1", "1", 2) + be32(3) + be32(0) + be32(0) +
                be32(8) + be32(40) + be32(41) + be32(41);
  EXPECT_EQ(read(path("c2")), want);

  ASSERT_EQ(bdm_get_cont_info(path("c2").c_str(), path("info").c_str()), 0);
  EXPECT_EQ(read(path("info")),
            "V v0 0 br 5f00\n"
            "B br NIL NIL NIL 5f00\n"
            "V v1 1 br 5f01\n"
            "V v2 2 br 5f02\n"
            "E elem NIL 5f00\n");
  EXPECT_EQ(construct("c2", "v0"), "");
  EXPECT_EQ(construct("c2", "v1"), V1);
  EXPECT_EQ(construct("c2", "v2"), V2);
  EXPECT_EQ(bdm_construct_version(path("c2").c_str(), path("out").c_str(), "v9"), 1);
}

TEST_F(BdmContainer, FreshElementAndWholeStorage) {
  element();
  EXPECT_EQ(read(path("c0")), string("BR\0\1", 4) + "elem" + '\0' + "5f00" + '\0' + be32(0) +
                                  be32(1) + rec("v0", "5f00", "0", "br", "", "", "", 0) + be32(1) +
                                  be32(0) + be32(0));
  ASSERT_EQ(bdm_get_cont_info(path("c0").c_str(), path("info").c_str()), 0);
  EXPECT_EQ(read(path("info")), "V v0 0 br 5f00\nB br NIL NIL NIL 5f00\nE elem NIL 5f00\n");

  /* A delta no smaller than half of its content: both kept whole. */
  ASSERT_EQ(store("c0", "c1", "v1", "1", "v0", "0", "AAAA"), 103);
  ASSERT_EQ(store("c1", "c2", "v2", "2", "v1", "1", "BBBBBB"), 103);
  bdc_container_t h = open("c2");
  ASSERT_EQ(h.vertab.size(), 3u);
  EXPECT_EQ(h.vertab[1].effective, 4u);
  EXPECT_EQ(h.vertab[2].effective, 6u);
  EXPECT_EQ(h.data_length, 10u);
  bdc_close(&h);
  EXPECT_EQ(read(path("c2")).substr(4 + 5 + 5 + 4, 10), "BBBBBBAAAA");
}

TEST_F(BdmContainer, EqualContentSharesTheNewestEntry) {
  element();
  ASSERT_EQ(store("c0", "c1", "v1", "1", "v0", "0", V1), 103);
  ASSERT_EQ(store("c1", "c2", "v2", "2", "v1", "1", V1), 231);
  bdc_container_t a = open("c1"), b = open("c2");
  EXPECT_EQ(b.objects.size(), a.objects.size() + 1);
  EXPECT_EQ(b.vertab.size(), a.vertab.size());
  EXPECT_EQ(b.data_length, a.data_length);
  EXPECT_EQ(bdc_find_object(&b, "v2")->vertab_idx, 1u);
  bdc_close(&a), bdc_close(&b);
  EXPECT_EQ(construct("c2", "v2"), V1);
  /* Two empty versions are equal as well. */
  element();
  EXPECT_EQ(store("c0", "c3", "v1", "1", "v0", "0", ""), 231);
}

TEST_F(BdmContainer, NewContainerOffBranchAndOverLimit) {
  element();
  ASSERT_EQ(store("c0", "c1", "v1", "1", "v0", "0", V1), 103);
  ASSERT_EQ(bdm_create_branch("6000", "dev", "d0", path("c2").c_str(), "br", "v1", "1",
                              path("c1").c_str()),
            103);
  EXPECT_EQ(construct("c2", "d0"), V1);
  /* First version on the new branch: its predecessor came from "br". */
  EXPECT_EQ(store("c2", "c3", "d1", "1", "d0", "0", V2, "dev", "dev"), 104);
  bdc_container_t h = open("c3");
  ASSERT_EQ(h.objects.size(), 1u);
  EXPECT_EQ(h.vertab.size(), 1u);
  bdc_close(&h);
  EXPECT_EQ(construct("c3", "d1"), V2);

  /* 11 MiB on top of an empty version passes the 10 MiB limit. */
  string big(11 << 20, '\0');
  uint32_t x = 5;
  for (size_t i = 0; i < big.size(); i += 4) {
    x = x * 1664525 + 1013904223;
    memcpy(&big[i], &x, 4);
  }
  EXPECT_EQ(store("c0", "c4", "v2", "1", "v0", "0", big), 104);
  h = open("c4");
  ASSERT_EQ(h.objects.size(), 1u);
  EXPECT_EQ(h.objects[0].vertab_idx, 0u);
  ASSERT_EQ(h.vertab.size(), 1u);
  EXPECT_EQ(h.vertab[0].original, big.size());
  bdc_close(&h);

  /* Predecessor checks write nothing. */
  EXPECT_EQ(store("c1", "c5", "v2", "2", "v1", "7", V2), 1);
  EXPECT_EQ(store("c1", "c5", "v2", "2", "v1", "1", V2, "br", "xx"), 1);
  EXPECT_EQ(store("c1", "c5", "v2", "2", "nope", "1", V2), 1);
  EXPECT_FALSE(exists(path("c5")));
}

TEST_F(BdmContainer, DeletionReencodesAndEmpties) {
  std::mt19937 rng(6);
  string base(5000, '\0');
  for (auto& c : base) c = static_cast<char>(rng());
  std::vector<string> vers{""};
  element();
  string cur = "c0";
  for (int i = 1; i <= 5; i++) {
    string v = vers.back();
    v.insert(rng() % (v.size() + 1), base.substr(rng() % 4000, 500 + i));
    if (i == 1) v = base;
    vers.push_back(v);
    string next = "c" + std::to_string(i);
    ASSERT_EQ(store(cur, next, "v" + std::to_string(i), std::to_string(i),
                    "v" + std::to_string(i - 1), std::to_string(i - 1), v),
              103);
    cur = next;
  }
  auto del = [&](const string& in, const string& out, std::vector<string> versions,
                 std::vector<string> branches = {}) {
    return bdm_delete_branches_versions(path(in).c_str(), path(out).c_str(), branches, versions);
  };
  /* The newest: the next older one is stored whole. */
  ASSERT_EQ(del("c5", "d1", {"v5"}), 103);
  bdc_container_t h = open("d1");
  ASSERT_EQ(h.vertab.size(), 5u);
  EXPECT_EQ(h.vertab[4].effective, h.vertab[4].original);
  EXPECT_EQ(h.vertab[4].original, vers[4].size());
  bdc_close(&h);
  for (int i = 0; i <= 4; i++) EXPECT_EQ(construct("d1", "v" + std::to_string(i)), vers[i]) << i;
  /* A middle one: v2 is re-encoded against v4. */
  ASSERT_EQ(del("c5", "d2", {"v3"}), 103);
  for (int i : {0, 1, 2, 4, 5}) EXPECT_EQ(construct("d2", "v" + std::to_string(i)), vers[i]) << i;
  h = open("d2");
  EXPECT_EQ(h.vertab.size(), 5u);
  EXPECT_LT(h.vertab[2].effective, h.vertab[2].original);
  bdc_close(&h);
  /* "-versions" with nothing: a copy. */
  ASSERT_EQ(del("c5", "d3", {}), 103);
  EXPECT_EQ(read(path("d3")), read(path("c5")));
  /* The whole branch: nothing left. */
  ASSERT_EQ(del("c5", "d4", {}, {"br"}), 101);
  EXPECT_EQ(read(path("d4")),
            string("BR\0\1", 4) + "elem" + '\0' + "5f00" + '\0' + be32(0) + be32(0) + be32(0));
  EXPECT_EQ(del("c5", "d5", {"v9"}), 1);
}

TEST_F(BdmContainer, DamagedContainersAreRefused) {
  element();
  ASSERT_EQ(store("c0", "c1", "v1", "1", "v0", "0", V1), 103);
  ASSERT_EQ(store("c1", "c2", "v2", "2", "v1", "1", V2), 103);
  const string good = read(path("c2"));
  testing::internal::CaptureStderr();
  write(path("bad"), "BX" + good.substr(2));
  EXPECT_EQ(bdm_construct_version(path("bad").c_str(), path("out").c_str(), "v1"), 1);
  write(path("bad"), string("BR\0\2", 4) + good.substr(4));
  EXPECT_EQ(bdm_construct_version(path("bad").c_str(), path("out").c_str(), "v1"), 1);
  /* Every truncation fails cleanly. */
  for (size_t n = 0; n < good.size(); n++) {
    write(path("bad"), good.substr(0, n));
    EXPECT_EQ(bdm_construct_version(path("bad").c_str(), path("out").c_str(), "v1"), 1) << n;
  }
  /* The delta copies past its source: damage the copy length byte H. */
  string d = good;
  d[18 + 41 + 6] = '\x7f';
  write(path("bad"), d);
  EXPECT_EQ(bdm_construct_version(path("bad").c_str(), path("out").c_str(), "v1"), 1);
  /* A record naming an entry that does not exist. */
  d = good;
  size_t idx = d.find(string("v1\0", 3) + "5f01");
  d[idx + 3 + 5 + 2 + 3 + 3 + 3 + 2 + 3] = 9;
  write(path("bad"), d);
  EXPECT_EQ(bdm_construct_version(path("bad").c_str(), path("out").c_str(), "v1"), 1);
  /* A data length that points past the file. */
  d = good;
  d[14] = '\x40';
  write(path("bad"), d);
  EXPECT_EQ(bdm_get_cont_info(path("bad").c_str(), path("info").c_str()), 1);
  string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("is not a BINDELTAMGR container"), string::npos);
  EXPECT_NE(err.find("does not match"), string::npos);
  EXPECT_FALSE(exists(path("out")));
  EXPECT_FALSE(exists(path("info")));
  /* A missing container is status 2, without a message. */
  EXPECT_EQ(bdm_get_cont_info(path("none").c_str(), path("info").c_str()), 2);
}

TEST_F(BdmContainer, FiftyRandomVersionsRoundTrip) {
  std::mt19937 rng(20);
  string cur(8000, '\0');
  for (auto& c : cur) c = static_cast<char>(rng());
  std::vector<string> vers{""};
  element();
  string in = "c0";
  for (int i = 1; i <= 50; i++) {
    for (int e = 0, n = 1 + rng() % 6; e < n; e++) {
      size_t at = rng() % (cur.size() + 1);
      switch (rng() % 3) {
        case 0:
          cur.insert(at, string(1 + rng() % 300, static_cast<char>(rng())));
          break;
        case 1:
          cur.erase(at, rng() % 800);
          break;
        default: {
          size_t from = rng() % cur.size();
          cur.insert(at, cur.substr(from, rng() % 1500));
        }
      }
    }
    vers.push_back(cur);
    string out = i % 2 ? "ca" : "cb";
    ASSERT_EQ(store(in, out, "v" + std::to_string(i), std::to_string(i),
                    "v" + std::to_string(i - 1), std::to_string(i - 1), cur),
              103)
        << i;
    in = out;
  }
  size_t total = 0;
  for (int i = 0; i <= 50; i++) {
    ASSERT_EQ(construct(in, "v" + std::to_string(i)), vers[i]) << i;
    total += vers[i].size();
  }
  /* Reverse deltas keep the whole chain far below its plain size. */
  EXPECT_LT(read(path(in)).size(), total / 5);
}

/* Large versions of few edits each: the chain is followed as pieces (and
 * laid out again where the pieces grow many); every version comes back,
 * and a damaged delta deep in the chain is still refused. */
TEST_F(BdmContainer, LongChainsOfSmallEditsRebuildEveryVersion) {
  std::mt19937 rng(21);
  string cur(400000, '\0');
  for (auto& c : cur) c = static_cast<char>(rng());
  std::vector<string> vers{""};
  element();
  string in = "c0";
  for (int i = 1; i <= 24; i++) {
    /* Later versions scatter many short moves: their pieces outgrow the version. */
    const int edits = i == 12 || i == 13 ? 0 : i > 16 ? 150 : 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; e++) {
      size_t at = rng() % cur.size();
      if (i > 16) {
        string block = cur.substr(at, 8 + rng() % 24);
        cur.erase(at, block.size());
        cur.insert(rng() % cur.size(), block);
      } else if (rng() % 2) {
        cur.insert(at, string(1 + rng() % 300, static_cast<char>(rng())));
      } else {
        cur.erase(at, rng() % 800);
      }
    }
    if (i == 12) cur.clear(); /* an empty version inside the chain */
    if (i == 13) cur = vers[11];
    vers.push_back(cur);
    string out = i % 2 ? "ca" : "cb";
    int rc = store(in, out, "v" + std::to_string(i), std::to_string(i), "v" + std::to_string(i - 1),
                   std::to_string(i - 1), cur);
    ASSERT_TRUE(rc == 103 || rc == 104) << i;
    in = out;
  }
  for (int i = 0; i <= 24; i++) ASSERT_EQ(construct(in, "v" + std::to_string(i)), vers[i]) << i;

  /* A copy made to run past its source in the delta that rebuilds v3. */
  bdc_container_t h = open(in);
  const uint32_t idx = bdc_find_object(&h, "v3")->vertab_idx;
  ASSERT_NE(h.vertab[idx].effective, h.vertab[idx].original);
  uint64_t at = static_cast<uint64_t>(h.data_start);
  for (size_t i = idx + 1; i < h.vertab.size(); i++) at += h.vertab[i].effective;
  const uint32_t dlen = h.vertab[idx].effective;
  bdc_close(&h);
  string d = read(path(in));
  const string past("\xE0\xFF\xFF\xFF\xF0\x00\x00\x01", 8);
  ASSERT_GT(dlen, 2 + past.size() + 1);
  d.replace(at + 2, past.size(), past);
  write(path("bad"), d);
  std::remove(path("out").c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(bdm_construct_version(path("bad").c_str(), path("out").c_str(), "v3"), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("is not a BINDELTAMGR container"),
            string::npos);
  EXPECT_FALSE(exists(path("out")));
  EXPECT_EQ(construct("bad", "v5").size(), vers[5].size()); /* above the damage */
}

TEST(BdcLimit, LimitFollowsAverageOriginalSize) {
  struct {
    uint32_t avg;
    uint64_t limit;
  } cases[] = {{0, 0xA00000},
               {0xFFFFF, 0xA00000},
               {2 << 20, 0xF00000},
               {5 << 20, 0x1900000},
               {20u << 20, 40ull << 20}};
  for (const auto& c : cases) {
    bdc_container_t h;
    h.vertab = {{0, 0}, {c.avg, c.avg}, {1, c.avg}};
    EXPECT_EQ(bdc_size_limit(&h), c.limit) << c.avg;
    EXPECT_FALSE(bdc_exceeds_limit(&h, c.limit));
    EXPECT_TRUE(bdc_exceeds_limit(&h, c.limit + 1));
  }
}

TEST_F(BdmContainer, TableRules) {
  bdc_container_t out;
  ASSERT_EQ(bdc_create(path("t").c_str(), 1, "e", "s", 2, 1, &out), BDC_OK);
  bdc_object_t a, b;
  a.version_oid = "\xff";
  b.version_oid = "a";
  ASSERT_EQ(bdc_add_object(&out, a), BDC_OK);
  ASSERT_EQ(bdc_add_object(&out, b), BDC_OK);
  EXPECT_EQ(bdc_add_object(&out, b), BDC_FULL);
  EXPECT_EQ(out.objects[0].version_oid, "a");
  EXPECT_EQ(bdc_mark_version_deleted(&out, "zz"), BDC_NOT_FOUND);
  out.vertab[0] = {0, 0};
  /* Written data that does not add up to the effective sizes. */
  fputs("x", out.file);
  EXPECT_EQ(bdc_close(&out), BDC_NOT_CONTAINER);
  bdc_container_t o2;
  ASSERT_EQ(bdc_create(path("t").c_str(), 1, "e", "s", 2, 1, &o2), BDC_OK);
  ASSERT_EQ(bdc_add_object(&o2, b), BDC_OK);
  EXPECT_EQ(bdc_add_object(&o2, b), BDC_DUPLICATE);
  EXPECT_EQ(bdc_close(&o2), BDC_OK);
}

}  // namespace

// Configuration records: a whole record survives its encoding, the layout
// of the head stays put, and damaged encodings are refused without a leak.
#include "tbs/cr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ks/stg.h"

namespace {

tbs_oid_t oid_of(uint8_t b) {
  tbs_oid_t o{};
  std::memset(o.bytes, b, 16);
  return o;
}

// A record with an entry in every array, built from the fixture's storage.
struct Sample {
  char user[8] = "alice", group[8] = "dev", host[8] = "bx", plat[16] = "Linux 6.1";
  char wd[16] = "bx:/vobs/a/src", vtag[8] = "cv", vloc[16] = "bx:/v/cv.vws";
  char target[16] = "hello.o", vtagname[16] = "/vobs/a";
  char n1[16] = "src/hello.c", n2[16] = "src/hello.o", lt[8] = "../x";
  char fs1[16] = "/usr/bin/cc", fsd[4] = "";
  char var[16] = "CFLAGS=-O2", script[32] = "cc -c hello.c\necho $@";
  tbs_cr_vob_t vob{oid_of(1), vtagname};
  tbs_cr_mfs_obj_t mfs[2]{};
  tbs_cr_slink_t slink{lt, 1};
  tbs_cr_fs_obj_t fs{fs1, fsd, 0, 1, 4096, 77, 1700000000};
  char* vars[1] = {var};
  char* scripts[1] = {script};
  tbs_cr_t cr{};
  Sample() {
    mfs[0] = {oid_of(2), 1700000001, oid_of(3), 0, 3, 1, 8, oid_of(4), n1};
    mfs[1] = {oid_of(5), -5, oid_of(3), TBS_CR_VOB_NONE, 0x20, 5, 9, tbs_oid_null, n2};
    cr.format = TBS_CR_FORMAT;
    cr.build_time = 1700000100;
    cr.ref_time = 1700000000;
    cr.uid = 1000, cr.gid = 100;
    cr.user = user, cr.group = group, cr.host = host, cr.platform = plat, cr.where_dir = wd;
    cr.init_dir_oid = oid_of(6);
    tbs_oid_to_uuid(&mfs[0].oid, &cr.view_uuid);
    cr.view_tag = vtag, cr.view_loc = vloc, cr.target = target;
    cr.n_vobs = 1, cr.vobs = &vob;
    cr.n_mfs = 2, cr.mfs_objs = mfs;
    cr.n_slinks = 1, cr.slinks = &slink;
    cr.n_fs = 1, cr.fs_objs = &fs;
    cr.n_vars = 1, cr.vars = vars;
    cr.n_scripts = 1, cr.scripts = scripts;
  }
};

std::vector<uint8_t> encode(const tbs_cr_t& cr) {
  void* buf = nullptr;
  size_t len = 0;
  EXPECT_EQ(0, tbs_cr_encode(&cr, &buf, &len));
  std::vector<uint8_t> out(static_cast<uint8_t*>(buf), static_cast<uint8_t*>(buf) + len);
  stg_free(buf);
  return out;
}

TEST(TbsCr, WholeRecordSurvivesItsEncoding) {
  Sample s;
  std::vector<uint8_t> bytes = encode(s.cr);
  // The head: format word, then the two 64-bit times high word first.
  ASSERT_GE(bytes.size(), 20u);
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 6, 0, 0, 0, 0, 0x65, 0x53, 0xf1, 0x64}),
            std::vector<uint8_t>(bytes.begin(), bytes.begin() + 12));
  tbs_cr_t d;
  ASSERT_EQ(0, tbs_cr_decode(bytes.data(), bytes.size(), &d));
  EXPECT_EQ(1700000100, d.build_time);
  EXPECT_EQ(1700000000, d.ref_time);
  EXPECT_STREQ("alice", d.user);
  EXPECT_STREQ("bx:/vobs/a/src", d.where_dir);
  EXPECT_TRUE(tbs_oid_eq(&d.init_dir_oid, &s.cr.init_dir_oid));
  EXPECT_TRUE(tbs_uuid_eq(&d.view_uuid, &s.cr.view_uuid));
  EXPECT_STREQ("hello.o", d.target);
  ASSERT_EQ(1u, d.n_vobs);
  EXPECT_STREQ("/vobs/a", d.vobs[0].tag);
  ASSERT_EQ(2u, d.n_mfs);
  EXPECT_STREQ("src/hello.c", d.mfs_objs[0].name);
  EXPECT_EQ(8u, d.mfs_objs[0].mtype);
  EXPECT_TRUE(tbs_oid_eq(&d.mfs_objs[0].elem_oid, &s.mfs[0].elem_oid));
  EXPECT_EQ(TBS_CR_VOB_NONE, d.mfs_objs[1].vob_index);
  EXPECT_EQ(-5, d.mfs_objs[1].mtime);
  EXPECT_STREQ("../x", tbs_cr_slink_text(&d, 1));
  EXPECT_EQ(nullptr, tbs_cr_slink_text(&d, 0));
  ASSERT_EQ(1u, d.n_fs);
  EXPECT_EQ(4096u, d.fs_objs[0].size);
  EXPECT_STREQ("", d.fs_objs[0].display);
  ASSERT_EQ(1u, d.n_scripts);
  EXPECT_STREQ("cc -c hello.c\necho $@", d.scripts[0]);
  EXPECT_STREQ("CFLAGS=-O2", d.vars[0]);
  // The decoded record encodes to the same bytes.
  EXPECT_EQ(bytes, encode(d));
  tbs_cr_free(&d);
  EXPECT_EQ(nullptr, d.mfs_objs);
}

// Sets the 32-bit word at off (big-endian).
void put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
}

TEST(TbsCr, DamagedEncodingsAreRefused) {
  Sample s;
  const std::vector<uint8_t> good = encode(s.cr);
  // Every cut of the record is refused (the sanitizers see any leak).
  for (size_t n = 0; n < good.size(); ++n) {
    tbs_cr_t d;
    EXPECT_EQ(1001, tbs_cr_decode(good.data(), n, &d)) << "cut at " << n;
    EXPECT_EQ(nullptr, d.user);
  }
  Sample empty;
  empty.cr.n_vobs = empty.cr.n_mfs = empty.cr.n_slinks = empty.cr.n_fs = 0;
  empty.cr.n_vars = empty.cr.n_scripts = 0;
  const std::vector<uint8_t> bare = encode(empty.cr);
  const size_t arrays = bare.size() - 6 * 4;  // offset of the vobs count
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  auto with = [&](const char* what, std::vector<uint8_t> b) { cases.push_back({what, b}); };
  {
    auto b = good;
    put32(b, 0, 5);
    with("another format", b);
  }
  {
    auto b = bare;
    put32(b, arrays, 0xFFFFFFFF);
    with("vob count beyond the input", b);
  }
  {
    auto b = bare;
    put32(b, arrays + 20, 3);  // three scripts, no bytes for them
    with("script count beyond the input", b);
  }
  {
    auto b = good;
    b.push_back(0);
    b.push_back(0);
    b.push_back(0);
    b.push_back(0);
    with("trailing bytes", b);
  }
  {
    // The first object's vob_index word sits after its oid, mtime and dir_oid.
    Sample big;
    big.mfs[0].vob_index = 0x1234;
    auto b = encode(big.cr);
    size_t at = 0;
    for (size_t i = 0; i + 4 <= b.size(); ++i)
      if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 0x12 && b[i + 3] == 0x34) at = i;
    ASSERT_NE(0u, at);
    put32(b, at, 0x10000);
    with("repository index past 16 bits", b);
  }
  for (const auto& c : cases) {
    tbs_cr_t d;
    EXPECT_EQ(1001, tbs_cr_decode(c.bytes.data(), c.bytes.size(), &d)) << c.what;
  }
}

// The record through the XDR stream (tbs_xdr_cr, as a record nested in
// another encoding is read): 0 and *cr, or 1001.
int stream_decode(const std::vector<uint8_t>& b, tbs_cr_t* cr) {
  std::memset(cr, 0, sizeof *cr);
  xdrstg_t* x = xdrstg_create_decode_buf(b.data(), b.size());
  int ok = tbs_xdr_cr(x, cr);
  if (ok && xdrstg_remaining(x) != 0) {
    tbs_cr_free(cr);
    ok = 0;
  }
  xdrstg_destroy(x);
  return ok ? 0 : 1001;
}

// The whole-record decode reads its bytes directly: it takes and refuses
// exactly what the stream does, for every cut and every one-byte change of
// a record with an entry in each array (counts, lengths, bounds, NULs).
TEST(TbsCr, RecordDecodeAgreesWithTheStream) {
  Sample s;
  const std::vector<uint8_t> good = encode(s.cr);
  std::vector<std::vector<uint8_t>> inputs;
  for (size_t n = 0; n <= good.size(); ++n) inputs.emplace_back(good.begin(), good.begin() + n);
  for (size_t i = 0; i < good.size(); ++i)
    for (uint8_t v : {uint8_t(0), uint8_t(0xFF), uint8_t(good[i] ^ 1), uint8_t(good[i] ^ 0x80)}) {
      inputs.push_back(good);
      inputs.back()[i] = v;
    }
  int taken = 0;
  for (const auto& b : inputs) {
    tbs_cr_t a, d, in;
    const int st = stream_decode(b, &a);
    ASSERT_EQ(st, tbs_cr_decode(b.data(), b.size(), &d)) << b.size();
    // The same decode into one block of the size it asks for.
    std::vector<uint64_t> block(tbs_cr_decode_block_size(b.size()) / 8 + 1);
    ASSERT_EQ(st, tbs_cr_decode_in(b.data(), b.size(), &in, block.data(), block.size() * 8));
    if (st == 0) {
      ++taken;
      EXPECT_EQ(encode(a), encode(d));
      EXPECT_EQ(encode(a), encode(in));
    } else {
      EXPECT_EQ(nullptr, d.user);
      EXPECT_EQ(nullptr, in.user);
    }
    tbs_cr_free(&a);
    tbs_cr_free(&d);
  }
  EXPECT_GT(taken, 100);  // changes inside strings and numbers still decode
}

// The densest records for their bytes (entries of empty strings, the
// widest entries for their encodings) still fit the block size asked for;
// a block too small says so, leaving the record zeroed.
TEST(TbsCr, DecodeInABlockFitsTheDensestRecords) {
  char empty[1] = "";
  std::vector<char*> vars(5000, empty);
  std::vector<tbs_cr_slink_t> links(3000, tbs_cr_slink_t{empty, 0});
  std::vector<tbs_cr_fs_obj_t> fs(2000, tbs_cr_fs_obj_t{empty, empty, 0, 1, 0, 0, 0});
  std::vector<tbs_cr_vob_t> vobs(2000, tbs_cr_vob_t{oid_of(1), empty});
  struct Case {
    const char* what;
    void (*fill)(tbs_cr_t&, std::vector<char*>&, std::vector<tbs_cr_slink_t>&,
                 std::vector<tbs_cr_fs_obj_t>&, std::vector<tbs_cr_vob_t>&);
  } cases[] = {
      {"empty variables",
       [](tbs_cr_t& c, auto& v, auto&, auto&, auto&) {
         c.n_vars = uint32_t(v.size()), c.vars = v.data();
         c.n_scripts = uint32_t(v.size()), c.scripts = v.data();
       }},
      {"empty links", [](tbs_cr_t& c, auto&, auto& l, auto&,
                         auto&) { c.n_slinks = uint32_t(l.size()), c.slinks = l.data(); }},
      {"empty files", [](tbs_cr_t& c, auto&, auto&, auto& f,
                         auto&) { c.n_fs = uint32_t(f.size()), c.fs_objs = f.data(); }},
      {"untagged repositories", [](tbs_cr_t& c, auto&, auto&, auto&,
                                   auto& o) { c.n_vobs = uint32_t(o.size()), c.vobs = o.data(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sample s;
    s.cr.n_vobs = s.cr.n_mfs = s.cr.n_slinks = s.cr.n_fs = s.cr.n_vars = s.cr.n_scripts = 0;
    c.fill(s.cr, vars, links, fs, vobs);
    const std::vector<uint8_t> b = encode(s.cr);
    const size_t size = tbs_cr_decode_block_size(b.size());
    std::vector<uint64_t> block(size / 8 + 1);
    tbs_cr_t in;
    ASSERT_EQ(0, tbs_cr_decode_in(b.data(), b.size(), &in, block.data(), size));
    EXPECT_EQ(b, encode(in));
    EXPECT_EQ(-1, tbs_cr_decode_in(b.data(), b.size(), &in, block.data(), b.size() / 2));
    EXPECT_EQ(nullptr, in.user);
    EXPECT_EQ(0u, in.n_vars);
  }
}

}  // namespace

// The builder's decode reads the head alone: the same user, group and host
// as the whole decode, nothing after them; a cut inside the head or
// another format is refused without a leak, a cut after it is not looked at.
TEST(TbsCr, BuilderIsTheHeadOfTheRecord) {
  Sample s;
  const std::vector<uint8_t> good = encode(s.cr);
  // format, two times, uid, gid, then "alice", "dev" and "bx" as counted
  // strings padded to 4 bytes.
  const size_t head = 4 + 8 + 8 + 4 + 4 + (4 + 8) + (4 + 4) + (4 + 4);
  for (size_t n = 0; n <= good.size(); ++n) {
    SCOPED_TRACE(n);
    tbs_cr_t d;
    const int st = tbs_cr_decode_builder(good.data(), n, &d);
    if (n < head) {
      EXPECT_EQ(1001, st);
      EXPECT_EQ(nullptr, d.user);
      continue;
    }
    ASSERT_EQ(0, st);
    EXPECT_EQ(1700000100, d.build_time);
    EXPECT_EQ(1000, d.uid);
    EXPECT_STREQ("alice", d.user);
    EXPECT_STREQ("dev", d.group);
    EXPECT_STREQ("bx", d.host);
    EXPECT_EQ(nullptr, d.platform);
    EXPECT_EQ(nullptr, d.target);
    EXPECT_EQ(0u, d.n_mfs);
    tbs_cr_free(&d);
  }
  auto other = good;
  put32(other, 0, 5);
  tbs_cr_t d;
  EXPECT_EQ(1001, tbs_cr_decode_builder(other.data(), other.size(), &d));
  EXPECT_EQ(nullptr, d.user);
}

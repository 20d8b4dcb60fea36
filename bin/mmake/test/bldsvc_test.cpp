// The builder-executor records: the exact bytes of every record type on
// the wire, round trips between two channels, the choice of the large-file
// reply, the empty BEXEC_EXIT body, and decoding that refuses what the
// record cannot hold.

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ks/imsg.h"
#include "mmake/bldsvc.h"

namespace {

using bytes = std::vector<uint8_t>;

// Expected wire units, written out independently of the coder.
void u32(bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
void u64(bytes& b, uint64_t v) {
  u32(b, uint32_t(v >> 32));
  u32(b, uint32_t(v));
}
void str(bytes& b, const std::string& s) {
  u32(b, uint32_t(s.size()));
  b.insert(b.end(), s.begin(), s.end());
  while (b.size() % 4) b.push_back(0);
}
void raw16(bytes& b, uint8_t first) {
  for (int i = 0; i < 16; ++i) b.push_back(uint8_t(first + i));
}
void hdr(bytes& b, uint32_t trans, int32_t client, int32_t type) {
  u32(b, trans);
  u32(b, uint32_t(client));
  u32(b, uint32_t(type));
}
// One message: the type record, then the body record, each one fragment.
bytes message(int32_t type, const bytes& body) {
  bytes m;
  u32(m, 0x80000004u);
  u32(m, uint32_t(type));
  u32(m, 0x80000000u | uint32_t(body.size()));
  m.insert(m.end(), body.begin(), body.end());
  return m;
}

struct channel_pair {
  int fds[2] = {-1, -1};
  bexec_channel_t a{};
  bexec_channel_t b{};
  channel_pair() {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    a.socket = fds[0];
    b.socket = fds[1];
    EXPECT_TRUE(bldsvc_utl_xdr_create_stream(&a));
    EXPECT_TRUE(bldsvc_utl_xdr_create_stream(&b));
  }
  ~channel_pair() {
    bldsvc_utl_xdr_destroy_stream(&a);
    bldsvc_utl_xdr_destroy_stream(&b);
    if (fds[0] >= 0) close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
  // Everything a wrote so far, read from b's socket directly.
  bytes drain() {
    bytes out;
    uint8_t buf[4096];
    for (;;) {
      ssize_t n = recv(fds[1], buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) break;
      out.insert(out.end(), buf, buf + n);
    }
    return out;
  }
  void feed_b(const bytes& m) { ASSERT_EQ(send(fds[0], m.data(), m.size(), 0), ssize_t(m.size())); }
};

struct quiet_errors {
  std::string text;
  quiet_errors() {
    imsg_set_sink([](int, const char* t, void* c) { static_cast<quiet_errors*>(c)->text += t; },
                  this);
  }
  ~quiet_errors() { imsg_set_sink(nullptr, nullptr); }
};

char* cs(const char* s) {
  return const_cast<char*>(s);
}

TEST(BldsvcRecords, TypeNames) {
  EXPECT_STREQ(bldsvc_utl_rtype_name(1), "INIT_REQ");
  EXPECT_STREQ(bldsvc_utl_rtype_name(12), "RBLD_REPLY_LFS");
  EXPECT_STREQ(bldsvc_utl_rtype_name(0), "invalid bldsvc record kind (0)");
  EXPECT_STREQ(bldsvc_utl_rtype_name(13), "invalid bldsvc record kind (13)");
}

// Every record type: what goes on the wire, and what the peer decodes.
TEST(BldsvcRecords, GoldenBytesAndRoundTrips) {
  channel_pair p;
  bytes want;

  bldsvc_init_req_rec_t ireq = {{1, 7, BLDSVC_INIT_REQ}, BLDSVC_PROTOCOL_VERSION};
  want.clear();
  hdr(want, 1, 7, 1);
  u32(want, 33);
  ASSERT_EQ(bldsvc_utl_snd_init_req(&p.a, &ireq), 0);
  EXPECT_EQ(p.drain(), message(1, want));

  // INIT_REPLY with keys and lists.
  stg_area_t area = stg_create_area(4096);
  bldsvc_init_reply_rec_t irep{};
  irep.hdr = {2, 7, BLDSVC_INIT_REPLY};
  irep.protocol_version = 33;
  irep.trace_level = -1;
  irep.flags = BLDSVC_INIT_IN_VIEW | BLDSVC_INIT_DIRECT_STATUS;
  irep.ref_time = {1000, 5};
  for (int i = 0; i < 16; ++i) irep.view_uuid.bytes[i] = uint8_t(0x10 + i);
  irep.view_bhandle[0] = 0xAABBCCDD;
  irep.view_bhandle[1] = 3;
  for (int i = 0; i < 16; ++i) irep.wd_replica_uuid.bytes[i] = uint8_t(0x20 + i);
  irep.keys = bldsvc_utl_alloc_bldsvc_keys(2, area);
  irep.keys->kv[0] = bldsvc_utl_make_key_value("1", "/bin/sh", area);
  irep.keys->kv[1] = bldsvc_utl_make_key_value("2", "/w", area);
  irep.lists = bldsvc_utl_alloc_bldsvc_lists(1, area);
  list_handle_t l = list_create(area, 0);
  list_append(l, cs("*.o"));
  list_append(l, cs("x"));
  irep.lists->lists[0] = bldsvc_utl_listh_to_bldsvc_list(l, "ndop", area);
  want.clear();
  hdr(want, 2, 7, 2);
  u32(want, 33);
  u32(want, 0xffffffffu);
  u32(want, 0x1001);
  u32(want, 1000);
  u32(want, 5);
  raw16(want, 0x10);
  u32(want, 0xAABBCCDD);
  u32(want, 3);
  raw16(want, 0x20);
  u32(want, 1);  // keys present
  u32(want, 2);
  str(want, "1");
  str(want, "/bin/sh");
  str(want, "2");
  str(want, "/w");
  u32(want, 1);  // lists present
  u32(want, 1);
  str(want, "ndop");
  u32(want, 2);
  str(want, "*.o");
  str(want, "x");
  ASSERT_EQ(bldsvc_utl_snd_init_reply(&p.a, &irep), 0);
  bytes got = p.drain();
  EXPECT_EQ(got, message(2, want));
  p.feed_b(got);
  ASSERT_EQ(bldsvc_utl_get_next_rtype(&p.b), BLDSVC_INIT_REPLY);
  bldsvc_init_reply_rec_t irep2;
  ASSERT_EQ(bldsvc_utl_get_init_reply(&p.b, &irep2), 0);
  EXPECT_EQ(irep2.view_bhandle[0], 0xAABBCCDDu);
  EXPECT_EQ(irep2.trace_level, -1);
  char* v = nullptr;
  EXPECT_TRUE(bldsvc_utl_get_key_value(irep2.keys, "1", &v));
  EXPECT_STREQ(v, "/bin/sh");
  EXPECT_FALSE(bldsvc_utl_get_key_value(irep2.keys, "5", &v));
  EXPECT_EQ(v, nullptr);
  bldsvc_list_t* nl = nullptr;
  ASSERT_TRUE(bldsvc_utl_get_named_list(irep2.lists, "ndop", &nl));
  list_handle_t back = bldsvc_utl_bldsvc_list_to_listh(nl, area);
  ASSERT_EQ(list_count(back), 2u);
  EXPECT_STREQ(static_cast<char*>(list_nth(back, 1)), "x");
  // The executor keeps the reply for its whole life; release it here.
  xdrstg_t* f = xdrstg_create_free();
  bldsvc_utl_xdr_body(f, BLDSVC_INIT_REPLY, &irep2);
  xdrstg_destroy(f);

  // Header-only records.
  for (int t : {BLDSVC_RBLD_REQ, BLDSVC_RBLD_STATUS_REPLY}) {
    bldsvc_rbld_req_rec_t r = {{9, 7, t}};
    want.clear();
    hdr(want, 9, 7, t);
    ASSERT_EQ(t == BLDSVC_RBLD_REQ ? bldsvc_utl_snd_rbld_req(&p.a, &r)
                                   : bldsvc_utl_snd_rbld_status_reply(&p.a, &r),
              0);
    EXPECT_EQ(p.drain(), message(t, want)) << t;
  }

  // RBLD_STATUS, round trip included.
  bldsvc_rbld_status_rec_t st = {
      {4, 7, BLDSVC_RBLD_STATUS}, cs("t.o"), 1, -9999, 0, 5, cs("hello")};
  want.clear();
  hdr(want, 4, 7, 5);
  str(want, "t.o");
  u32(want, 1);
  u32(want, uint32_t(-9999));
  u32(want, 0);
  u32(want, 5);
  str(want, "hello");
  ASSERT_EQ(bldsvc_utl_snd_rbld_status(&p.a, &st), 0);
  got = p.drain();
  EXPECT_EQ(got, message(5, want));
  p.feed_b(got);
  ASSERT_EQ(bldsvc_utl_get_next_rtype(&p.b), BLDSVC_RBLD_STATUS);
  bldsvc_rbld_status_rec_t st2;
  ASSERT_EQ(bldsvc_utl_get_rbld_status_record(&p.b, &st2, BLDSVC_RBLD_STATUS), 0);
  EXPECT_STREQ(st2.output, "hello");
  EXPECT_EQ(st2.bld_status, -9999);
  EXPECT_EQ(bldsvc_utl_free_rbld_status_record(&p.b, &st2, BLDSVC_RBLD_STATUS), 0);

  bldsvc_bexec_term_rec_t term = {{5, 7, BLDSVC_BEXEC_TERM}, cs("idle"), 1004, -9999};
  want.clear();
  hdr(want, 5, 7, 7);
  str(want, "idle");
  u32(want, 1004);
  u32(want, uint32_t(-9999));
  ASSERT_EQ(bldsvc_utl_snd_bexec_term(&p.a, &term), 0);
  EXPECT_EQ(p.drain(), message(7, want));

  bldsvc_bexec_cant_handle_rec_t ch = {{6, 7, BLDSVC_BEXEC_CANT_HANDLE}, 10};
  want.clear();
  hdr(want, 6, 7, 9);
  u32(want, 10);
  ASSERT_EQ(bldsvc_utl_snd_bexec_cant_handle(&p.a, &ch), 0);
  EXPECT_EQ(p.drain(), message(9, want));

  bldsvc_rbld_direct_status_rec_t ds = {
      {7, 7, BLDSVC_RBLD_DIRECT_STATUS}, cs("t"), 0x100000000ll, 0x100000010ll, 5, cs("/l/x")};
  want.clear();
  hdr(want, 7, 7, 11);
  str(want, "t");
  u64(want, 0x100000000ull);
  u64(want, 0x100000010ull);
  u32(want, 5);
  str(want, "/l/x");
  ASSERT_EQ(bldsvc_utl_snd_rbld_direct_status(&p.a, &ds), 0);
  got = p.drain();
  EXPECT_EQ(got, message(11, want));
  p.feed_b(got);
  ASSERT_EQ(bldsvc_utl_get_next_rtype(&p.b), BLDSVC_RBLD_DIRECT_STATUS);
  bldsvc_rbld_direct_status_rec_t ds2;
  ASSERT_EQ(bldsvc_utl_get_rbld_status_record(&p.b, &ds2, BLDSVC_RBLD_DIRECT_STATUS), 0);
  EXPECT_EQ(ds2.bo_end, 0x100000010ll);
  EXPECT_STREQ(ds2.output_path, "/l/x");
  bldsvc_utl_free_rbld_status_record(&p.b, &ds2, BLDSVC_RBLD_DIRECT_STATUS);

  // BEXEC_EXIT and TEST_UNHANDLED_RPC: a type record and an empty body.
  ASSERT_EQ(bldsvc_utl_snd_bexec_exit(&p.a, 7), 0);
  EXPECT_EQ(p.drain(), message(8, {}));
  ASSERT_EQ(bldsvc_utl_snd_test_unhandled_rpc(&p.a, 7), 0);
  EXPECT_EQ(p.drain(), message(10, {}));
  stg_free_area(area);
}

bldsvc_rbld_reply_rec_t sample_reply(uint64_t size, bldsvc_fs_predef_t* fs,
                                     bldsvc_mfs_predef_t* mfs, bldsvc_fs_predef_t** fsp,
                                     bldsvc_mfs_predef_t** mfsp, char** scripts) {
  *fs = {cs("/usr/include/a.h"), 77, size};
  std::memset(mfs->ver_oid.bytes, 0x5A, 16);
  mfs->pname = cs("src/a.c");
  fsp[0] = fs;
  mfsp[0] = mfs;
  scripts[0] = cs("cc -c a.c");
  scripts[1] = cs("echo done");
  bldsvc_rbld_reply_rec_t r{};
  r.hdr = {11, 3, 0};
  r.tgt_pname = cs("a.o");
  r.bld_script_hash = 0xDEADBEEF;
  std::memset(r.predef_dep_oid.bytes, 1, 16);
  r.flags = BLDSVC_RBLD_SILENT;
  r.kfs_deps_count = 1;
  r.kfs_deps = mfsp;
  r.fs_deps_count = 1;
  r.fs_deps = fsp;
  r.bld_scripts_count = 2;
  r.bld_scripts = scripts;
  return r;
}

bytes reply_body(int type, bool lfs, uint64_t size) {
  bytes b;
  hdr(b, 11, 3, type);
  str(b, "a.o");
  u32(b, 0xDEADBEEF);
  for (int i = 0; i < 16; ++i) b.push_back(1);
  u32(b, 1);
  u32(b, 0);  // no lists
  u32(b, 1);
  for (int i = 0; i < 16; ++i) b.push_back(0x5A);
  str(b, "src/a.c");
  u32(b, 1);
  str(b, "/usr/include/a.h");
  u64(b, 77);
  if (lfs)
    u64(b, size);
  else
    u32(b, uint32_t(size));
  u32(b, 2);
  str(b, "cc -c a.c");
  str(b, "echo done");
  return b;
}

TEST(BldsvcRecords, RebuildReplyChoosesTheLargeFileFormOnlyWhenNeeded) {
  channel_pair p;
  bldsvc_fs_predef_t fs;
  bldsvc_mfs_predef_t mfs;
  bldsvc_fs_predef_t* fsp[1];
  bldsvc_mfs_predef_t* mfsp[1];
  char* scripts[2];
  for (uint64_t size : {uint64_t(4096), uint64_t(0xFFFFFFFFu), uint64_t(5) << 30}) {
    bool lfs = size > 0xFFFFFFFFu;
    int type = lfs ? BLDSVC_RBLD_REPLY_LFS : BLDSVC_RBLD_REPLY;
    bldsvc_rbld_reply_rec_t r = sample_reply(size, &fs, &mfs, fsp, mfsp, scripts);
    ASSERT_EQ(bldsvc_utl_snd_rbld_reply_record(&p.a, &r), 0);
    EXPECT_EQ(r.hdr.rec_type, type);
    bytes got = p.drain();
    EXPECT_EQ(got, message(type, reply_body(type, lfs, size))) << size;
    p.feed_b(got);
    ASSERT_EQ(bldsvc_utl_get_next_rtype(&p.b), type);
    bldsvc_rbld_reply_rec_t r2;
    ASSERT_EQ(bldsvc_utl_get_rbld_reply_record(&p.b, &r2, type), 0);
    ASSERT_EQ(r2.fs_deps_count, 1u);
    EXPECT_EQ(r2.fs_deps[0]->size, size);
    EXPECT_STREQ(r2.kfs_deps[0]->pname, "src/a.c");
    EXPECT_STREQ(r2.bld_scripts[1], "echo done");
    EXPECT_EQ(r2.lists, nullptr);
    EXPECT_EQ(bldsvc_utl_free_rbld_reply_record(&p.b, &r2, type), 0);
    EXPECT_EQ(r2.bld_scripts, nullptr);
  }
  // Coded under another header type, the reply does not encode.
  quiet_errors q;
  bldsvc_rbld_reply_rec_t r = sample_reply(1, &fs, &mfs, fsp, mfsp, scripts);
  r.hdr.rec_type = BLDSVC_RBLD_STATUS;
  xdrstg_t* x = xdrstg_create(64);
  EXPECT_FALSE(bldsvc_utl_xdr_body(x, BLDSVC_RBLD_REPLY, &r));
  xdrstg_destroy(x);
  EXPECT_EQ(bldsvc_utl_get_rbld_reply_record(&p.b, &r, BLDSVC_RBLD_STATUS), BLDSVC_ST_ERROR);
}

TEST(BldsvcRecords, ExitBodyIsSkippedByTheNextTypeRead) {
  channel_pair p;
  ASSERT_EQ(bldsvc_utl_snd_bexec_exit(&p.a, 2), 0);
  bldsvc_rbld_req_rec_t r = {{1, 2, BLDSVC_RBLD_REQ}};
  ASSERT_EQ(bldsvc_utl_snd_rbld_req(&p.a, &r), 0);
  ASSERT_EQ(bldsvc_utl_get_next_rtype(&p.b), BLDSVC_BEXEC_EXIT);
  EXPECT_TRUE(bldsvc_utl_xdr_has_more(&p.b));
  ASSERT_EQ(bldsvc_utl_get_next_rtype(&p.b), BLDSVC_RBLD_REQ);
  bldsvc_rbld_req_rec_t r2;
  ASSERT_EQ(bldsvc_utl_get_rbld_req(&p.b, &r2), 0);
  EXPECT_EQ(r2.hdr.client_id, 2);
  EXPECT_FALSE(bldsvc_utl_xdr_has_more(&p.b));
}

TEST(BldsvcRecords, UnknownTypeClosedChannelAndPeerClose) {
  quiet_errors q;
  channel_pair p;
  bytes m;
  u32(m, 0x80000004u);
  u32(m, 99);
  p.feed_b(m);
  EXPECT_EQ(bldsvc_utl_get_next_rtype(&p.b), 99);  // the caller judges it

  // Sending on a closed channel succeeds and writes nothing.
  int s = p.a.socket;
  p.a.socket = -1;
  bldsvc_rbld_req_rec_t r = {{1, 2, BLDSVC_RBLD_REQ}};
  EXPECT_EQ(bldsvc_utl_snd_rbld_req(&p.a, &r), 0);
  p.a.socket = s;
  EXPECT_TRUE(p.drain().empty());

  // The peer closes: the next type read fails.
  close(p.fds[0]);
  p.fds[0] = -1;
  EXPECT_EQ(bldsvc_utl_get_next_rtype(&p.b), 0);
}

// Bodies that claim more than they hold: each fails with one message and
// leaves nothing allocated (the sanitizer build checks the leaks).
TEST(BldsvcRecords, DecodingIsBoundedByTheRecord) {
  struct bad_case {
    const char* what;
    int type;
    bytes body;
  };
  std::vector<bad_case> cases;
  {
    bytes b;
    hdr(b, 1, 1, 4);
    str(b, "t");
    u32(b, 0);
    for (int i = 0; i < 16; ++i) b.push_back(0);
    u32(b, 0);
    u32(b, 0);
    u32(b, 0x40000000u);  // kfs_deps count far beyond the record
    cases.push_back({"huge count", 4, b});
  }
  {
    bytes b;
    hdr(b, 1, 1, 5);
    u32(b, 0x7FFFFFF0u);  // a string longer than the record
    cases.push_back({"long string", 5, b});
  }
  {
    bytes b;
    hdr(b, 1, 1, 2);
    for (int i = 0; i < 3; ++i) u32(b, 0);
    cases.push_back({"truncated reply", 2, b});
  }
  {
    bytes b;
    hdr(b, 1, 1, 2);
    for (int i = 0; i < 5; ++i) u32(b, 0);
    for (int i = 0; i < 8; ++i) u32(b, 0);
    u32(b, 0);
    u32(b, 0);
    u32(b, 0);
    u32(b, 1);             // lists present
    u32(b, uint32_t(-3));  // a negative list count
    cases.push_back({"negative count", 2, b});
  }
  {
    bytes b;
    hdr(b, 1, 1, 11);
    str(b, std::string("a\0b", 3));
    cases.push_back({"embedded NUL", 11, b});
  }
  for (const bad_case& c : cases) {
    quiet_errors q;
    channel_pair p;
    p.feed_b(message(c.type, c.body));
    ASSERT_EQ(bldsvc_utl_get_next_rtype(&p.b), c.type) << c.what;
    union {
      bldsvc_rbld_reply_rec_t reply;
      bldsvc_init_reply_rec_t init;
      bldsvc_rbld_status_rec_t st;
      bldsvc_rbld_direct_status_rec_t ds;
    } u;
    int st = c.type == 4   ? bldsvc_utl_get_rbld_reply(&p.b, &u.reply)
             : c.type == 2 ? bldsvc_utl_get_init_reply(&p.b, &u.init)
                           : bldsvc_utl_get_rbld_status_record(&p.b, &u.st, c.type);
    EXPECT_EQ(st, BLDSVC_ST_ERROR) << c.what;
    EXPECT_NE(q.text.find(std::string("Error decoding record ") + bldsvc_utl_rtype_name(c.type) +
                          " from stream."),
              std::string::npos)
        << c.what << ": " << q.text;
  }
}

TEST(BldsvcRecords, KeyLookupFirstMatchWins) {
  stg_area_t area = stg_create_area(1024);
  char* v = cs("x");
  EXPECT_FALSE(bldsvc_utl_get_key_value(nullptr, "1", &v));
  EXPECT_EQ(v, nullptr);
  bldsvc_keys_t* empty = bldsvc_utl_alloc_bldsvc_keys(0, area);
  EXPECT_FALSE(bldsvc_utl_get_key_value(empty, "1", &v));
  bldsvc_keys_t* k = bldsvc_utl_alloc_bldsvc_keys(2, area);
  k->kv[0] = bldsvc_utl_make_key_value("3", "first", area);
  k->kv[1] = bldsvc_utl_make_key_value("3", "second", area);
  EXPECT_TRUE(bldsvc_utl_get_key_value(k, "3", &v));
  EXPECT_STREQ(v, "first");
  bldsvc_list_t* l = bldsvc_utl_listh_to_bldsvc_list(nullptr, "mf", area);
  EXPECT_EQ(l->entry_count, 0);
  EXPECT_EQ(l->entries, nullptr);
  EXPECT_EQ(bldsvc_utl_bldsvc_list_to_listh(l, area), nullptr);
  stg_free_area(area);
}

}  // namespace

namespace {

void append_sink(void* ctx, const char* b, size_t n) {
  static_cast<std::string*>(ctx)->append(b, n);
}

// The builder reads an executor's output in place only from a regular file
// of its own inside the executor's output folder.
TEST(BldsvcRecords, DirectStatusReadsOnlyTheExecutorsOwnFile) {
  char tmpl[] = "/tmp/bldsvc-ds-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  std::string log = dir + "/bexec.h.00042";
  FILE* f = std::fopen(log.c_str(), "w");
  std::string text(20000, 'a');
  text += "tail";
  std::fputs(text.c_str(), f);
  std::fclose(f);
  ASSERT_EQ(symlink(log.c_str(), (dir + "/link").c_str()), 0);
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir + "/sub");
  std::filesystem::copy_file(log, dir + "/sub/f");

  struct read_case {
    std::string path;
    int64_t start, end;
    int status;
    std::string got;
  };
  const std::vector<read_case> cases = {
      {log, 19990, 20004, 0, std::string(10, 'a') + "tail"},
      {log, 0, 20004, 0, text},        // three chunks
      {log, 20000, 30000, 0, "tail"},  // the file was cut: ends at its end
      {log, 5, 5, 0, ""},
      {log, 10, 5, BLDSVC_ST_ERROR, ""},            // end before start
      {dir + "/link", 0, 4, BLDSVC_ST_ERROR, ""},   // never through a link
      {dir + "/fifo", 0, 4, BLDSVC_ST_ERROR, ""},   // a regular file only
      {"/etc/passwd", 0, 4, BLDSVC_ST_ERROR, ""},   // outside the folder
      {dir + "/sub/f", 0, 4, BLDSVC_ST_ERROR, ""},  // not directly inside
      {"bexec.h.00042", 0, 4, BLDSVC_ST_ERROR, ""},
  };
  for (const read_case& c : cases) {
    quiet_errors q;
    bldsvc_rbld_direct_status_rec_t r{};
    r.tgt_pname = cs("t");
    r.output_path = const_cast<char*>(c.path.c_str());
    r.bo_start = c.start;
    r.bo_end = c.end;
    std::string got;
    EXPECT_EQ(bldsvc_utl_read_direct_status(&r, dir.c_str(), append_sink, &got), c.status)
        << c.path << " " << c.start;
    EXPECT_EQ(got, c.got) << c.path << " " << c.start;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace

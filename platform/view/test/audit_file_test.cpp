// Audit files of format 11: each layout to its bytes and back, the reader
// over real files (blocks, torn ends, corrupt records) and the namer.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "os/bytes.h"
#include "testing/support.h"
#include "view/audit_file.h"

namespace fs = std::filesystem;
namespace au = view::audit;

namespace {

tbs_oid_t oid_of(uint8_t b) {
  tbs_oid_t o;
  memset(o.bytes, b, 16);
  return o;
}

au::Rec access(uint16_t type, const std::string& name) {
  au::Rec r;
  r.type = type;
  r.ftype = 1;
  r.mtime = 0x01020304;
  r.mtime_sub = 0x0A0B0C0D;
  memset(r.view.bytes, 0x11, 16);
  r.vob = oid_of(0x22);
  r.obj = oid_of(0x33);
  r.serial[0] = 0x44;
  r.serial[1] = 0x55;
  r.elem = oid_of(0x66);
  r.mtype = 8;
  r.parent = oid_of(0x77);
  r.name = name;
  return r;
}

// Reads the bytes as a file, collecting the records.
int read_bytes(const std::string& bytes, std::vector<au::Rec>* out, std::string* err) {
  tv_testing::TempDir dir("auditfile");
  std::string p = (dir.path() / "a").string();
  tv_testing::write_file(p, bytes);
  int fd = open(p.c_str(), O_RDONLY);
  int st = au::read_file(
      fd,
      [&](const au::Rec& r) {
        out->push_back(r);
        return 0;
      },
      err);
  close(fd);
  return st;
}

TEST(AuditFile, AccessRecordBytes) {
  std::string b = au::encode(access(au::kCreate, "hello.o"));
  ASSERT_EQ(112u + 7u, b.size());
  const unsigned char head[20] = {11, 0, 0, 0, 119, 0, 7,    0,    7,    0,
                                  1,  0, 4, 3, 2,   1, 0x0D, 0x0C, 0x0B, 0x0A};
  EXPECT_EQ(0, memcmp(b.data(), head, sizeof head));
  EXPECT_EQ(0x11, b[20]);
  EXPECT_EQ(0x22, b[36]);
  EXPECT_EQ(0x33, b[52]);
  EXPECT_EQ(0x44, b[68]);
  EXPECT_EQ(0x55, b[72]);
  EXPECT_EQ(0x66, b[76]);
  EXPECT_EQ(8, b[92]);
  EXPECT_EQ(0x77, b[96]);
  EXPECT_EQ("hello.o", b.substr(112));
  au::Rec back;
  std::string err;
  ASSERT_EQ(0, au::decode(b.data(), b.size(), &back, &err)) << err;
  EXPECT_EQ("hello.o", back.name);
  EXPECT_EQ(0x01020304, back.mtime);
  tbs_oid_t p7 = oid_of(0x77);
  EXPECT_TRUE(tbs_oid_eq(&back.parent, &p7));
  EXPECT_EQ(0x55u, back.serial[1]);
}

TEST(AuditFile, OtherLayoutsBytes) {
  au::Rec s = access(au::kWrite, "ignored");
  std::string b = au::encode(s);
  ASSERT_EQ(96u, b.size());
  EXPECT_EQ(1, os_le16(b.data() + 8)) << "the short layout's file type";
  EXPECT_EQ(4, os_le16(b.data() + 6));
  EXPECT_EQ(0x33, b[52]);

  au::Rec rn;
  rn.type = au::kRename;
  memset(rn.view.bytes, 1, 16);
  rn.parent = oid_of(2);
  rn.new_parent = oid_of(3);
  rn.name = "a.tmp";
  rn.new_name = "a.o";
  b = au::encode(rn);
  ASSERT_EQ(61u + 5u + 3u, b.size());
  EXPECT_EQ(5, os_le16(b.data() + 8));
  EXPECT_EQ(3, os_le16(b.data() + 10));
  EXPECT_EQ(1, b[12]);
  EXPECT_EQ(2, b[28]);
  EXPECT_EQ(3, b[44]);
  EXPECT_EQ(std::string("a.tmp\0a.o", 9), b.substr(60));

  au::Rec ch;
  ch.type = au::kChoid;
  ch.obj = oid_of(4);
  ch.new_oid = oid_of(5);
  ch.serial[0] = 9;
  ch.mtype = 22;
  ch.ftype = 1;
  b = au::encode(ch);
  ASSERT_EQ(70u, b.size());
  EXPECT_EQ(4, b[24]);
  EXPECT_EQ(5, b[40]);
  EXPECT_EQ(9, b[56]);
  EXPECT_EQ(22, b[64]);
  EXPECT_EQ(1, b[68]);

  au::Rec v;
  v.type = au::kView;
  memset(v.view.bytes, 6, 16);
  v.name = "other";
  b = au::encode(v);
  ASSERT_EQ(33u, b.size());
  EXPECT_EQ(5, b[8]);
  EXPECT_EQ(6, b[12]);
  EXPECT_EQ("other", b.substr(28));

  au::Rec m;
  m.type = au::kMarker;
  m.marker = au::kBuildScript;
  b = au::encode(m);
  EXPECT_EQ(std::string("\x0b\0\0\0\x0c\0\x0e\0\x02\0\0\0", 12), b);

  for (const au::Rec& r : {s, rn, ch, v, m}) {
    std::string bytes = au::encode(r), err;
    au::Rec back;
    ASSERT_EQ(0, au::decode(bytes.data(), bytes.size(), &back, &err)) << r.type;
    EXPECT_EQ(bytes, au::encode(back)) << r.type;
  }
  EXPECT_STREQ("Child Audit Salute", au::marker_name(6));
  EXPECT_EQ(nullptr, au::marker_name(7));
}

TEST(AuditFile, DecodeRefusesNamesPastTheirEnd) {
  std::string err;
  au::Rec r;
  std::string b = au::encode(access(au::kLookup, "name"));
  std::string cases[] = {
      b.substr(0, 100),           // shorter than the layout
      b.substr(0, b.size() - 1),  // the name runs past the end
  };
  for (const std::string& c : cases) {
    err.clear();
    EXPECT_EQ(1001, au::decode(c.data(), c.size(), &r, &err));
    EXPECT_EQ(au::kMsgCorrupt, err);
  }
  std::string longname = au::encode(access(au::kLookup, ""));
  longname += std::string(1100, 'x');
  os_put_le16(longname.data() + 8, 1024);  // over 1023 bytes
  EXPECT_EQ(1001, au::decode(longname.data(), longname.size(), &r, &err));
  std::string rn = au::encode([] {
    au::Rec x;
    x.type = au::kRename;
    x.name = "a";
    x.new_name = "b";
    return x;
  }());
  os_put_le16(rn.data() + 10, 2);
  EXPECT_EQ(1001, au::decode(rn.data(), rn.size(), &r, &err));
  std::string bad = b;
  os_put_le16(bad.data() + 6, 15);
  EXPECT_EQ(1001, au::decode(bad.data(), bad.size(), &r, &err));
  EXPECT_EQ("Invalid audit entry type 15\n", err);
  // A name of 1023 bytes is whole; a longer one is cut to that on writing.
  std::string most = au::encode(access(au::kLookup, std::string(2000, 'n')));
  ASSERT_EQ(0, au::decode(most.data(), most.size(), &r, &err));
  EXPECT_EQ(1023u, r.name.size());
}

TEST(AuditFile, ReaderCases) {
  std::string m0 = au::encode([] {
    au::Rec m;
    m.type = au::kMarker;
    return m;
  }());
  std::string one = au::encode(access(au::kCreate, "x"));
  struct Case {
    const char* what;
    std::string bytes;
    int status;
    size_t records;
    std::string msg;
  };
  std::string wrong = m0;
  os_put_le16(wrong.data(), 10);
  std::string zero_len = m0 + one;
  os_put_le16(zero_len.data() + m0.size() + 4, 0);
  std::string huge = m0 + one;
  os_put_le16(huge.data() + m0.size() + 4, 9000);
  const Case cases[] = {
      {"empty", "", 0, 0, ""},
      {"shorter than a header", "\x0b\0\0", 1001, 0, au::kMsgCorrupt},
      {"another format", wrong, 1001, 0, "Expected audit file format 11, found 10\n"},
      {"whole", m0 + one, 0, 2, ""},
      {"a torn last record", m0 + one + one.substr(0, 50), 0, 2, ""},
      {"a torn header after whole records", m0 + one + one.substr(0, 3), 0, 2, ""},
      {"a record shorter than 8 bytes", zero_len, 1001, 1, au::kMsgCorrupt},
      {"a record longer than the block", huge, 1001, 1, au::kMsgCorrupt},
  };
  for (const Case& c : cases) {
    std::vector<au::Rec> got;
    std::string err;
    EXPECT_EQ(c.status, read_bytes(c.bytes, &got, &err)) << c.what;
    EXPECT_EQ(c.records, got.size()) << c.what;
    EXPECT_EQ(c.msg, err) << c.what;
  }
}

TEST(AuditFile, ReaderCarriesRecordsAcrossBlocks) {
  std::string bytes;
  std::vector<std::string> names;
  for (int i = 0; i < 400; i++) {
    names.push_back("file" + std::to_string(i) + std::string(static_cast<size_t>(i % 37), 'z'));
    bytes += au::encode(access(au::kLookup, names.back()));
  }
  ASSERT_GT(bytes.size(), 4 * au::kBlock);
  std::vector<au::Rec> got;
  std::string err;
  ASSERT_EQ(0, read_bytes(bytes, &got, &err)) << err;
  ASSERT_EQ(names.size(), got.size());
  for (size_t i = 0; i < names.size(); i++) EXPECT_EQ(names[i], got[i].name);
  // The callback's status ends the reading.
  int seen = 0;
  tv_testing::TempDir dir("auditstop");
  tv_testing::write_file(dir.path() / "a", bytes);
  int fd = open((dir.path() / "a").c_str(), O_RDONLY);
  EXPECT_EQ(7, au::read_file(
                   fd, [&](const au::Rec&) { return ++seen == 3 ? 7 : 0; }, &err));
  close(fd);
  EXPECT_EQ(3, seen);
}

TEST(AuditFile, NamesAreTakenExclusivelyAndPrivately) {
  tv_testing::TempDir dir("auditnames");
  std::string d = dir.path().string();
  EXPECT_EQ(d + "/bahost.00042.007", au::file_name(d, "host", 42, 7));
  mode_t old = umask(0);
  unsigned seq = 0;
  std::string path, err;
  int fd = -1;
  ASSERT_EQ(0, au::create_file(d, "h", 42, &seq, &path, &fd, &err)) << err;
  EXPECT_EQ(0u, seq);
  close(fd);
  struct stat sb;
  ASSERT_EQ(0, stat(path.c_str(), &sb));
  EXPECT_EQ(0600u, sb.st_mode & 0777);
  // A link planted at the next name is never followed: the name counts as taken.
  std::string target = d + "/target";
  ASSERT_EQ(0, symlink(target.c_str(), au::file_name(d, "h", 42, 1).c_str()));
  seq = 0;
  ASSERT_EQ(0, au::create_file(d, "h", 42, &seq, &path, nullptr, &err)) << err;
  EXPECT_EQ(2u, seq);
  EXPECT_FALSE(fs::exists(target));
  umask(old);
  seq = 999;
  ASSERT_EQ(0, au::create_file(d, "h", 42, &seq, &path, nullptr, &err));
  seq = 999;
  EXPECT_EQ(1001, au::create_file(d, "h", 42, &seq, &path, nullptr, &err));
  EXPECT_EQ("Too many 'bldr' files in \"" + d + "\"\n", err);
}

}  // namespace

// Credentials, the cooperative timer, files and temporary files.

#include "ks/credutl.h"
#include "ks/fileutl.h"
#include "ks/imsg.h"
#include "ks/pfm.h"
#include "ks/rt.h"
#include "ks/stg.h"
#include "testing/support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <cstring>
#include <fstream>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string sid_text(const uint8_t* sid) {
  char buf[128];
  EXPECT_EQ(credutl_sid_to_str(sid, buf, sizeof buf), 0);
  return buf;
}

TEST(KsCredutl, UnixIdentitiesMapToSids) {
  credutl_sid_t u, g;
  credutl_uid_to_sid(1000, &u);
  credutl_gid_to_sid(4294967294u, &g);
  EXPECT_EQ(sid_text(u.bytes), "S-1-22-1-1000");
  EXPECT_EQ(sid_text(g.bytes), "S-1-22-2-4294967294");
  EXPECT_EQ(u.bytes[0], 17);  // length byte: 9 + 4 * 2
  uid_t uid = 0;
  gid_t gid = 0;
  EXPECT_EQ(credutl_sid_to_uid(u.bytes, &uid), 0);
  EXPECT_EQ(uid, 1000u);
  EXPECT_NE(credutl_sid_to_gid(u.bytes, &gid), 0);  // a user is not a group
  EXPECT_EQ(sid_text(CREDUTL_SID_NOBODY), "S-1-0-0");
  EXPECT_EQ(sid_text(CREDUTL_SID_DONTCARE), "S-1-0-1");
  EXPECT_FALSE(credutl_sid_eq(CREDUTL_SID_NOBODY, CREDUTL_SID_DONTCARE));

  struct Parse {
    const char* text;
    bool ok;
  } cases[] = {
      {"S-1-22-1-0", true},
      {"S-1-5-21-1-2-3-4-500", true},
      {"S-1-5-1-2-3-4-5-6-7", false},
      {"S-1-22-1-4294967296", false},
      {"S-1-", false},
      {"S-1-22--1", false},
      {"X-1-22-1-1", false},
      {"S-1-22-1-1x", false},
  };
  for (const Parse& c : cases) {
    credutl_sid_t s;
    EXPECT_EQ(credutl_str_to_sid(c.text, &s) == 0, c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(sid_text(s.bytes), c.text);
    }
  }
}

TEST(KsCredutl, MyCredentialsComeFromTheProcess) {
  setenv("USER", "someone-else", 1);  // never consulted
  credutl_whole_credentials_t* w = nullptr;
  ASSERT_EQ(credutl_get_my_whole_credentials(&w), 0);
  credutl_sid_t me, mygroup;
  credutl_uid_to_sid(geteuid(), &me);
  credutl_gid_to_sid(getegid(), &mygroup);
  EXPECT_TRUE(credutl_has_user(w, me.bytes));
  EXPECT_TRUE(credutl_has_group_whole(w, mygroup.bytes));
  EXPECT_FALSE(credutl_has_user(w, CREDUTL_SID_NOBODY));

  credutl_sid_credentials_t* c = nullptr;
  ASSERT_EQ(credutl_get_my_sid_credentials(&c), 0);
  credutl_whole_credentials_t* w2 = nullptr;
  ASSERT_EQ(credutl_sid_credentials_to_whole(c, &w2), 0);
  EXPECT_TRUE(credutl_sid_eq(w2->user.bytes, w->user.bytes));
  EXPECT_EQ(w2->ngroups, w->ngroups);

  // A damaged compact record is refused, never read past its end.
  size_t n = credutl_sid_credentials_size(c);
  std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(c), reinterpret_cast<uint8_t*>(c) + n);
  credutl_sid_credentials_t* copy = nullptr;
  EXPECT_EQ(credutl_sid_credentials_from_bytes(bytes.data(), bytes.size(), &copy), 0);
  credutl_free_sid_credentials(copy);
  std::vector<std::vector<uint8_t>> bad = {
      bytes, bytes, bytes, {bytes.begin(), bytes.begin() + 12}};
  bad[0][8] = 40;       // user SID longer than 34 bytes
  bad[1][4] = 0xFF;     // group count beyond the block
  bad[2].push_back(0);  // size word disagrees with length
  for (auto& b : bad) {
    EXPECT_NE(credutl_sid_credentials_from_bytes(b.data(), b.size(), &copy), 0);
    EXPECT_EQ(copy, nullptr);
  }
  credutl_free_whole_credentials(w2);
  credutl_free_sid_credentials(c);
  credutl_free_whole_credentials(w);
}

TEST(KsRt, TimersFireWhenTheClockPassesAndOnlyWhenEnabled) {
  rt_clock_set(1000000);
  std::vector<int> fired;
  auto cb = [](void* arg) {
    static_cast<std::vector<int>*>(arg)->push_back(static_cast<int>(rt_clock_now() / 1000000));
  };
  rt_handle_t h1, h2, h3;
  ASSERT_EQ(rt_sched_rel(1, 0, cb, &fired, &h1), 0);
  ASSERT_EQ(rt_sched_rel(3, 0, cb, &fired, &h2), 0);
  ASSERT_EQ(rt_sched_rel(2, 500000, cb, &fired, &h3), 0);
  EXPECT_EQ(rt_dispatch(), 0);
  EXPECT_EQ(rt_next_deadline(), 1000000);
  rt_clock_advance(1000000);
  pfm_inhibit();
  EXPECT_EQ(rt_dispatch(), 0);  // not delivered while inhibited
  pfm_enable();
  EXPECT_EQ(rt_dispatch(), 1);
  EXPECT_EQ(rt_unsched(h3), 0);  // disarm before it fires
  EXPECT_NE(rt_unsched(h3), 0);
  EXPECT_NE(rt_unsched(h1), 0);  // already fired
  rt_clock_advance(5000000);
  EXPECT_EQ(rt_dispatch(), 1);
  EXPECT_EQ(fired, (std::vector<int>{2, 7}));
  EXPECT_EQ(rt_pending(), 0);
  EXPECT_EQ(rt_next_deadline(), -1);
  EXPECT_NE(rt_sched_rel(0, 1000000, cb, &fired, &h1), 0);  // bad microseconds
  rt_clock_system();
}

TEST(KsRt, CallbackMayRearm) {
  rt_clock_set(0);
  struct Deadman {
    int count = 3;
    rt_handle_t h = nullptr;
  } d;
  auto tick = [](void* arg) {
    auto* dm = static_cast<Deadman*>(arg);
    dm->h = nullptr;
    if (--dm->count > 0)
      rt_sched_rel(
          1, 0, +[](void*) {}, nullptr, &dm->h);
  };
  ASSERT_EQ(rt_sched_rel(1, 0, tick, &d, &d.h), 0);
  rt_clock_advance(1000000);
  EXPECT_EQ(rt_dispatch(), 1);
  EXPECT_EQ(d.count, 2);
  ASSERT_NE(d.h, nullptr);
  EXPECT_EQ(rt_unsched(d.h), 0);
  rt_clock_system();
}

class KsFileutl : public ::testing::Test {
 protected:
  tv_testing::TempDir tmp{"ks_fileutl"};
  std::string dir = tmp.str();
};

// The buffer checksum is the file checksum of the same bytes: the
// standard CRC-32 check value, and nothing for no bytes.
TEST_F(KsFileutl, BufferCrcMatchesFileCrc) {
  EXPECT_EQ(fileutl_crc_buffer("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(fileutl_crc_buffer("", 0), 0u);
  std::string p = dir + "/crc";
  tv_testing::write_file(p, "123456789");
  uint32_t c = 0;
  ASSERT_EQ(fileutl_crc(p.c_str(), &c), 0);
  EXPECT_EQ(c, 0xCBF43926u);
}

// A sum taken in pieces, cut anywhere (inside or across the eight-byte
// steps), is the sum of the whole, and both the byte-at-a-time sum.
TEST_F(KsFileutl, CrcInPiecesIsTheCrcOfTheWhole) {
  std::string text;
  for (int i = 0; i < 100; i++) text += static_cast<char>(i * 37 + 11);
  uint32_t bytewise = 0xFFFFFFFFu;
  for (unsigned char b : text) {
    bytewise ^= b;
    for (int k = 0; k < 8; k++)
      bytewise = bytewise & 1 ? 0xEDB88320u ^ (bytewise >> 1) : bytewise >> 1;
  }
  bytewise ^= 0xFFFFFFFFu;
  EXPECT_EQ(fileutl_crc_buffer(text.data(), text.size()), bytewise);
  for (size_t cut = 0; cut <= text.size(); cut++) {
    const uint32_t first = fileutl_crc_buffer(text.data(), cut);
    EXPECT_EQ(fileutl_crc_more(first, text.data() + cut, text.size() - cut), bytewise) << cut;
  }
}

// Long buffers (summed by whichever way the processor offers) at every
// length around the steps of 16 and 64 bytes and at odd addresses: the
// byte-at-a-time sum, and the same cut in two anywhere.
TEST_F(KsFileutl, LongBuffersSumAsByteAtATime) {
  std::string text(5000, '\0');
  uint32_t x = 12345;
  for (char& ch : text) ch = static_cast<char>((x = x * 1103515245u + 12345u) >> 23);
  auto bytewise = [](const char* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++) {
      c ^= static_cast<unsigned char>(p[i]);
      for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
  };
  for (size_t at : {0, 1, 7, 13})
    for (size_t n = 0; n + at <= text.size(); n += n < 300 ? 1 : 97) {
      const uint32_t want = bytewise(text.data() + at, n);
      ASSERT_EQ(fileutl_crc_buffer(text.data() + at, n), want) << at << " " << n;
      const size_t cut = n / 3;
      ASSERT_EQ(fileutl_crc_more(fileutl_crc_buffer(text.data() + at, cut), text.data() + at + cut,
                                 n - cut),
                want)
          << at << " " << n;
    }
  const std::string ones(4096, '\xff'), zeros(4096, '\0');
  EXPECT_EQ(fileutl_crc_buffer(ones.data(), ones.size()), bytewise(ones.data(), ones.size()));
  EXPECT_EQ(fileutl_crc_buffer(zeros.data(), zeros.size()), bytewise(zeros.data(), zeros.size()));
}

TEST_F(KsFileutl, CopyKeepsBytesAndModeAndReportsFailure) {
  std::string src = dir + "/src", dst = dir + "/dst";
  std::string content(200000, 'x');
  content[123456] = '\0';
  std::ofstream(src, std::ios::binary) << content;
  chmod(src.c_str(), 0640);
  EXPECT_EQ(fileutl_cp(src.c_str(), dst.c_str(), 0x2208), 0);
  std::ifstream in(dst, std::ios::binary);
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, content);
  struct stat st;
  ASSERT_EQ(fileutl_stat(dst.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  std::vector<std::string> printed;
  imsg_set_sink(
      [](int, const char* t, void* c) { static_cast<std::vector<std::string>*>(c)->push_back(t); },
      &printed);
  EXPECT_EQ(fileutl_cp((dir + "/missing").c_str(), dst.c_str(), 0), -4);
  EXPECT_EQ(fileutl_cp(src.c_str(), (dir + "/no/such/dir").c_str(), 0), -4);
  // Copying a file onto itself (here through a link) must not empty it.
  ASSERT_EQ(symlink(src.c_str(), (dir + "/alias").c_str()), 0);
  EXPECT_EQ(fileutl_cp(src.c_str(), (dir + "/alias").c_str(), 0), -4);
  ASSERT_EQ(fileutl_stat(src.c_str(), &st), 0);
  EXPECT_EQ(static_cast<size_t>(st.st_size), content.size());
  imsg_set_sink(nullptr, nullptr);
  ASSERT_EQ(printed.size(), 3u);
  EXPECT_NE(printed[0].find("Unable to open"), std::string::npos);
  EXPECT_NE(printed[1].find("Unable to create"), std::string::npos);
}

TEST_F(KsFileutl, PrivateTemporaryFiles) {
  tv_testing::ScopedEnv tmpdir("TMPDIR", dir);
  char name[512];
  FILE* f = fileutl_tmpfile_ext_binary(name, sizeof name, ".txt");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::string(name).substr(std::strlen(name) - 4), ".txt");
  struct stat st;
  ASSERT_EQ(stat(name, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string parent = std::string(name).substr(0, std::string(name).rfind('/'));
  ASSERT_EQ(stat(parent.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(parent, fileutl_private_tmpdir());
  std::fputs("data", f);
  std::rewind(f);
  char back[8] = {};
  EXPECT_EQ(std::fread(back, 1, 4, f), 4u);
  EXPECT_STREQ(back, "data");
  std::fclose(f);
  FILE* anon = fileutl_tmpfile_ext_binary(nullptr, 0, nullptr);
  ASSERT_NE(anon, nullptr);
  std::fclose(anon);
  char tiny[4];
  EXPECT_EQ(fileutl_tmpfile_ext_binary(tiny, sizeof tiny, nullptr), nullptr);  // name does not fit
  EXPECT_EQ(fileutl_tmpfile_ext_binary(name, sizeof name, "/../x"),
            nullptr);  // suffix leaves the directory
}

TEST(KsFileutlPaths, StripLeafAndHost) {
  struct Case {
    const char *path, *dir, *leaf;
  } cases[] = {{"a/b/c", "a/b", "c"}, {"c", ".", "c"}, {"/c", "/", "c"}, {"/a/b/", "/a", "b"}};
  for (const Case& c : cases) {
    char d[64], l[64];
    EXPECT_EQ(fileutl_strip_leaf(c.path, d, sizeof d, l, sizeof l), 0);
    EXPECT_STREQ(d, c.dir) << c.path;
    EXPECT_STREQ(l, c.leaf) << c.path;
  }
  char small[2];
  EXPECT_NE(fileutl_strip_leaf("/long/path", small, sizeof small, nullptr, 0), 0);
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  EXPECT_TRUE(fileutl_is_localhost(host));
  EXPECT_TRUE(fileutl_is_localhost("LOCALHOST"));
  EXPECT_FALSE(fileutl_is_localhost("no-such-host.invalid"));
}

TEST_F(KsFileutl, BackwardLineReader) {
  struct Case {
    std::string content;
    size_t bufsize;
    std::vector<std::string> lines;  // in the order handed out
  } cases[] = {
      {"one\ntwo\nthree\n", 4096, {"three\n", "two\n", "one\n"}},
      {"one\ntwo", 4096, {"two", "one\n"}},  // no newline at the end
      {"\n\nx\n", 4096, {"x\n", "\n", "\n"}},
      {"", 4096, {}},
      {"abcdefgh\nxy\n", 4, {"xy\n", "gh\n", "def", "abc"}},  // long lines in pieces, end first
      {"abc\nd\n", 5, {"d\n", "abc\n"}},                      // a line that just fits
  };
  for (const Case& c : cases) {
    std::string path = dir + "/bw";
    std::ofstream(path, std::ios::binary) << c.content;
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    fileutl_bw_t* bw = fileutl_bw_start(f, 1);
    ASSERT_NE(bw, nullptr);
    std::vector<std::string> got;
    std::vector<char> buf(c.bufsize);
    int rc;
    while ((rc = fileutl_bw_fgets(buf.data(), buf.size(), bw)) == 1) got.emplace_back(buf.data());
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(got, c.lines) << c.content;
    EXPECT_EQ(fileutl_bw_fgets(buf.data(), buf.size(), bw), 0);  // stays at the start
    fileutl_bw_stop(bw);
    std::fclose(f);
  }
  // Concatenating every piece gives the file back.
  std::string big;
  for (int i = 0; i < 3000; ++i)
    big += std::string(static_cast<size_t>(i % 97), 'a' + i % 26) + "\n";
  std::ofstream(dir + "/big", std::ios::binary) << big;
  FILE* f = std::fopen((dir + "/big").c_str(), "rb");
  fileutl_bw_t* bw = fileutl_bw_start(f, 1);
  char buf[64];
  std::string rebuilt;
  while (fileutl_bw_fgets(buf, sizeof buf, bw) == 1) rebuilt.insert(0, buf);
  EXPECT_EQ(rebuilt, big);
  fileutl_bw_stop(bw);
  std::fclose(f);
}

TEST_F(KsFileutl, ValidateHostname) {
  char host[256], me[256] = {};
  gethostname(me, sizeof me - 1);
  EXPECT_EQ(server_validate_hostname((dir + "/..").c_str(), host, sizeof host), 0);
  EXPECT_STREQ(host, me);
  EXPECT_NE(server_validate_hostname((dir + "/missing/..").c_str(), host, sizeof host), 0);
  EXPECT_STREQ(host, "");
}

TEST(KsSysutl, LoginNameAndTime) {
  setenv("LOGNAME", "impostor", 1);
  struct passwd* pw = getpwuid(geteuid());
  std::string expect = pw ? pw->pw_name : "uid" + std::to_string(geteuid());
  EXPECT_EQ(sysutl_myloginname(), expect);
  struct timeval tv;
  date_get_timeval(&tv);
  EXPECT_GT(tv.tv_sec, 1700000000);
  EXPECT_LT(tv.tv_usec, 1000000);
  std::string path = std::string(fileutl_private_tmpdir()) + "/sync";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(sysutl_fsync(fd), 0);
  close(fd);
  EXPECT_EQ(sysutl_fsync(-1), -1);
}

}  // namespace

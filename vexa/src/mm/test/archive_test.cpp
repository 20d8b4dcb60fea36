// Member times from "!<arch>" archives (made by ar, and by hand for the
// odd-offset and damaged cases) and from OMF libraries (hand-made bytes);
// touching a member rewrites only its date field.
#include <sys/stat.h>
#include <sys/time.h>

#include <cstdio>

#include "am_test_util.h"

namespace {

using tv_testing::read_file;
using tv_testing::write_file;

class AltmakeArchive : public ::testing::Test {
 protected:
  tv_testing::TempDir dir{"am-ar"};
  void SetUp() override { am_test::fresh(); }
  int coff(const std::string& bytes, const std::string& member, int64_t* t) {
    return am_coff_scan(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), member, t,
                        nullptr);
  }
  static std::string header(const std::string& name, long date, size_t size) {
    char h[61];
    snprintf(h, sizeof h, "%-16s%-12ld%-6s%-6s%-8s%-10zu`\n", name.c_str(), date, "0", "0", "644",
             size);
    return std::string(h, 60);
  }
};

TEST_F(AltmakeArchive, ArMadeArchiveWithLongNames) {
  const std::string long_name = "a_member_name_longer_than_fifteen.o";
  write_file(dir / "short.o", "abc");
  write_file(dir / long_name, "defgh");
  struct timeval tv[2] = {{1500000000, 0}, {1500000000, 0}};
  utimes((dir / "short.o").c_str(), tv);
  tv[0].tv_sec = tv[1].tv_sec = 1600000000;
  utimes((dir / long_name).c_str(), tv);
  std::string cmd = "cd " + dir.str() + " && ar rcU lib.a short.o " + long_name + " 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0);
  std::string lib = (dir / "lib.a").string();
  int64_t t = 0;
  EXPECT_EQ(am_coff_member_time(lib, "short.o", &t), 1);
  EXPECT_EQ(t, 1500000000);
  EXPECT_EQ(am_coff_member_time(lib, long_name, &t), 1);
  EXPECT_EQ(t, 1600000000);
  EXPECT_EQ(am_coff_member_time(lib, "sub/" + long_name, &t), 1);  // the file name decides
  EXPECT_EQ(am_coff_member_time(lib, "other.o", &t), 0);
  EXPECT_EQ(am_coff_member_time((dir / "short.o").string(), "short.o", &t), -1);
  EXPECT_EQ(am_coff_member_time((dir / "none.a").string(), "short.o", &t), -1);

  // Touch rewrites the 12-character date field and nothing else.
  std::string before = read_file(dir / "lib.a");
  target_t* l = tgt_lookup(lib, 1, 0);
  target_t* m = tgt_lookup("short.o", 1, 0);
  m->archive = l;
  m->state |= AM_TS_LIB_MEMBER;
  ASSERT_TRUE(am_touch_member(m, 1700000000));
  std::string after = read_file(dir / "lib.a");
  ASSERT_EQ(after.size(), before.size());
  size_t diff = 0;
  for (size_t i = 0; i < after.size(); i++) diff += after[i] != before[i];
  EXPECT_LE(diff, 12u);
  EXPECT_EQ(am_coff_member_time(lib, "short.o", &t), 1);
  EXPECT_EQ(t, 1700000000);
}

// NUL-ended long names as the librarian writes them, a member at an odd
// offset, and every truncation of the archive read without a fault.
TEST_F(AltmakeArchive, HandMadeArchiveOddOffsetsAndDamage) {
  std::string names =
      std::string("first_very_long_name.obj") + '\0' + "second_long_name_x.obj" + '\0';
  std::string a = "!<arch>\n";
  a += header("/", 0, 4) + "SYMS";
  a += header("//", 0, names.size()) + names;
  if (a.size() & 1) a += '\n';
  a += header("odd.obj/", 1111, 5) + "12345" + "\n";  // odd size: one padding byte
  a += header("/25", 2222, 2) + "zz";                 // "second_long_name_x.obj"
  int64_t t = 0;
  EXPECT_EQ(coff(a, "odd.obj", &t), 1);
  EXPECT_EQ(t, 1111);
  EXPECT_EQ(coff(a, "second_long_name_x.obj", &t), 1);
  EXPECT_EQ(t, 2222);
  EXPECT_EQ(coff(a, "first_very_long_name.obj", &t), 0);  // named, but no member
  for (size_t n = 0; n < a.size(); n++) {
    std::string cut = a.substr(0, n);
    int r = coff(cut, "second_long_name_x.obj", &t);
    EXPECT_TRUE(r == 0 || r == -1) << n;
  }
  // A size field past the end, or not a number, is "absent".
  std::string bad = "!<arch>\n" + header("odd.obj/", 1, 999999) + "x";
  EXPECT_EQ(coff(bad, "odd.obj", &t), 0);
  bad = "!<arch>\n" + header("odd.obj/", 1, 0);
  bad.replace(8 + 48, 3, "1x2");
  EXPECT_EQ(coff(bad, "odd.obj", &t), 0);
}

// OMF records: type, 16-bit length, body (last byte a checksum).
std::string rec(uint8_t type, const std::string& body) {
  std::string r(1, static_cast<char>(type));
  size_t len = body.size() + 1;
  r += static_cast<char>(len & 0xFF);
  r += static_cast<char>(len >> 8);
  return r + body + '\0';
}
std::string theadr(const std::string& name) {
  return rec(0x80, std::string(1, static_cast<char>(name.size())) + name);
}
// A COMENT body: comment type 0, the class, a DOS time and date word.
std::string coment_body(uint8_t cls, unsigned time, unsigned date) {
  return {'\0',
          static_cast<char>(cls),
          static_cast<char>(time & 0xFF),
          static_cast<char>(time >> 8),
          static_cast<char>(date & 0xFF),
          static_cast<char>(date >> 8)};
}
std::string stamp(uint16_t time, uint16_t date) {
  return rec(0x88, coment_body(0xDD, time, date));
}
// An auto-dependency record: the class-0xE9 body, the name's length, the name.
std::string autodep(const std::string& name, unsigned time, unsigned date) {
  return rec(0x88, coment_body(0xE9, time, date) + static_cast<char>(name.size()) + name);
}

TEST_F(AltmakeArchive, OmfLibraries) {
  // 2021-03-04 05:06:08: date (41 << 9) | (3 << 5) | 4, time (5 << 11) | (6 << 5) | 4.
  const uint16_t date = (41 << 9) | (3 << 5) | 4, time = (5 << 11) | (6 << 5) | 4;
  const int64_t want = am_dos_to_time(time, date);
  ASSERT_NE(want, 0);
  // Page-aligned library: header record of length 13 gives 16-byte pages.
  std::string lib = rec(0xF0, std::string(12, '\0'));
  auto pad = [&](std::string* s) {
    while (s->size() % 16) *s += '\0';
  };
  pad(&lib);
  lib += theadr("stamped.c") + stamp(time, date) + rec(0x8A, "\x00");
  pad(&lib);
  lib += theadr("plain.c") + rec(0x8A, "\x00");
  pad(&lib);
  int64_t t = 0;
  bool stamped = false;
  auto scan = [&](const std::string& bytes, const std::string& m) {
    return am_omf_scan(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), m, &t,
                       &stamped);
  };
  EXPECT_EQ(scan(lib, "STAMPED.obj"), 1);
  EXPECT_TRUE(stamped);
  EXPECT_EQ(t, want);
  EXPECT_EQ(scan(lib, "plain.obj"), 1);
  EXPECT_FALSE(stamped);  // "found, but lacks timestamp": the caller takes the library's time
  EXPECT_EQ(scan(lib, "missing.obj"), 0);
  EXPECT_EQ(scan("\x01\x02\x03", "x"), -1);

  // Intel library: LIBHED points at LIBNAM (block 1, offset 0), LIBLOC follows.
  std::string module = theadr("two") + stamp(time, date) + rec(0x8A, "\x00");
  std::string head = rec(0xA4, std::string("\x00\x00\x01\x00\x00\x00", 6));
  head.resize(128, '\0');
  // The names record's length counts only the names (no checksum here).
  std::string names = std::string("\xA6\x08\x00", 3) + "\x03one\x03two";
  size_t module_at = 128 + names.size() + 3 + 8;
  std::string loc = std::string("\xA8\x08\x00", 3);
  loc += std::string("\x00\x00\x00\x00", 4);
  loc += static_cast<char>((module_at / 128) & 0xFF);
  loc += '\0';
  loc += static_cast<char>((module_at % 128) & 0xFF);
  loc += '\0';
  std::string intel = head + names + loc + module;
  EXPECT_EQ(scan(intel, "two.obj"), 1);
  EXPECT_TRUE(stamped);
  EXPECT_EQ(t, want);
  EXPECT_EQ(scan(intel, "three.obj"), 0);
  for (size_t n = 0; n < intel.size(); n++) {
    t = 0;
    int r = scan(intel.substr(0, n), "two.obj");
    EXPECT_TRUE(r == 0 || r == -1 || (r == 1 && (!stamped || t == want))) << n;
  }
}

// A page-aligned OMF library of two modules: "stamped" with a class-0xDD
// time stamp, "old" with a class-0x80 one (record length 28).
std::string paged_library(uint16_t time, uint16_t date) {
  std::string lib = rec(0xF0, std::string(12, '\0'));
  auto pad = [&]() {
    while (lib.size() % 16) lib += '\0';
  };
  pad();
  lib += theadr("stamped.c") + stamp(time, date) + rec(0x8A, "\x00");
  pad();
  std::string old = coment_body(0x80, time, date);
  old.resize(27, 'x');
  lib += theadr("old.c") + rec(0x88, old) + rec(0x8A, "\x00");
  pad();
  return lib;
}

// The record at `at` sums to 0 modulo 256 (its checksum is right).
bool checksum_ok(const std::string& b, size_t at) {
  size_t len = static_cast<uint8_t>(b[at + 1]) | (static_cast<uint8_t>(b[at + 2]) << 8);
  unsigned sum = 0;
  for (size_t i = at; i < at + 3 + len; i++) sum += static_cast<uint8_t>(b[i]);
  return (sum & 0xFF) == 0;
}

// The directory of an OMF library is read once while the file is
// unchanged; touching a member rewrites its time stamp in place (type 0xC0,
// class 0xDD, new checksum) and the cache follows without a new read.
TEST_F(AltmakeArchive, OmfDirectoryCacheAndMemberTouch) {
  const uint16_t date = (41 << 9) | (3 << 5) | 4, time = (5 << 11) | (6 << 5) | 4;
  std::string path = (dir / "lib.lib").string();
  std::string bytes = paged_library(time, date);
  write_file(path, bytes);
  int64_t t = 0;
  EXPECT_EQ(am_lib_member_time(path, "stamped.obj", &t), 1);
  EXPECT_EQ(t, am_dos_to_time(time, date));
  EXPECT_EQ(am_lib_member_time(path, "old.obj", &t), 1);
  EXPECT_EQ(am_lib_member_time(path, "none.obj", &t), 0);
  EXPECT_EQ(am_g->omf_reads, 1);

  target_t* lib = tgt_lookup(path, 1, 0);
  target_t* m = tgt_lookup("stamped.obj", 1, 0);
  m->archive = lib;
  const int64_t when = 1700000001;  // odd: DOS times keep even seconds
  ASSERT_TRUE(am_touch_member(m, when));
  EXPECT_EQ(am_g->omf_reads, 2);  // the cache took the library's new time
  EXPECT_EQ(am_lib_member_time(path, "stamped.obj", &t), 1);
  EXPECT_EQ(t, when - 1);
  EXPECT_EQ(am_g->omf_reads, 2);
  std::string after = read_file(path);
  size_t at = 16 + theadr("stamped.c").size();
  EXPECT_EQ(static_cast<uint8_t>(after[at + 3]), 0xC0);
  EXPECT_EQ(static_cast<uint8_t>(after[at + 4]), 0xDD);
  EXPECT_TRUE(checksum_ok(after, at));
  EXPECT_EQ(after.size(), bytes.size());
  EXPECT_EQ(after.substr(0, at), bytes.substr(0, at));  // nothing else moved

  // A class-0x80 stamp becomes class 0xDD with its unused bytes zeroed.
  target_t* o = tgt_lookup("old.obj", 1, 0);
  o->archive = lib;
  ASSERT_TRUE(am_touch_member(o, when));
  after = read_file(path);
  at = 48 + theadr("old.c").size();  // the second 16-byte page boundary after the first module
  EXPECT_EQ(static_cast<uint8_t>(after[at + 4]), 0xDD);
  EXPECT_EQ(after.substr(at + 9, 21), std::string(21, '\0'));
  EXPECT_TRUE(checksum_ok(after, at));
  // A module without a time stamp cannot be touched.
  write_file(path, rec(0xF0, std::string(12, '\0')) + std::string(3, '\0') + theadr("p") +
                       rec(0x8A, "\x00"));
  target_t* p = tgt_lookup("p.obj", 1, 0);
  p->archive = lib;
  EXPECT_FALSE(am_touch_member(p, when));
}

// Auto-dependency records of an object: bounded by the record lengths, the
// scan stops after the records unless WholeObj.
TEST_F(AltmakeArchive, AutodepRecordsAreBounded) {
  std::string obj = theadr("m.c") + autodep("a.h", 1, 2) + autodep("b.h", 3, 4) + rec(0x96, "xx") +
                    autodep("late.h", 5, 6) + rec(0x8A, "\x00");
  std::vector<am_autodep_t> out;
  auto scan = [&](const std::string& b, bool whole) {
    return am_omf_autodep_scan(reinterpret_cast<const uint8_t*>(b.data()), b.size(), whole, &out);
  };
  ASSERT_EQ(scan(obj, false), 0);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].name, "b.h");
  EXPECT_EQ(out[1].time_word, 3u);
  EXPECT_EQ(out[1].date_word, 4u);
  ASSERT_EQ(scan(obj, true), 0);
  EXPECT_EQ(out.size(), 3u);
  EXPECT_EQ(scan(rec(0x88, "x") + obj, false), -1);  // the first record must be THEADR
  for (size_t n = 0; n < obj.size(); n++) {
    int r = scan(obj.substr(0, n), true);
    EXPECT_TRUE(r == -1 || out.size() <= 3) << n;
  }
  // A name length that reaches the checksum is not a record.
  std::string bad = autodep("a.h", 1, 2);
  bad[9] = 4;
  ASSERT_EQ(scan(theadr("m.c") + bad, true), 0);
  EXPECT_TRUE(out.empty());
}

// Through the program: an object whose recorded header time differs from the
// header's is remade; exactly one hour off is equal under Ignore1Hr.
TEST_F(AltmakeArchive, AutodependRemakesAnObject) {
  write_file(dir / "h.h", "");
  const time_t h_time = 1600000000;  // even
  struct timeval tv[2] = {{h_time, 0}, {h_time, 0}};
  utimes((dir / "h.h").c_str(), tv);
  auto object = [&](int64_t recorded) {
    unsigned tw = 0, dw = 0;
    ASSERT_TRUE(am_time_to_dos(recorded, &tw, &dw));
    write_file(dir / "m.obj", theadr("m.c") + autodep("h.h", tw, dw) + rec(0x8A, "\x00"));
  };
  struct Case {
    int64_t off;
    const char* mode;
    bool remade;
  } cases[] = {
      {0, "", false},
      {3600, "", true},
      {3600, ".AUTODEPEND_MODE : Ignore1Hr\n", false},
      {-2, ".AUTODEPEND_MODE : Ignore2Sec\n", false},
      {3602, ".AUTODEPEND_MODE : Ignore1Hr Ignore2Sec\n", false},
      {4, ".AUTODEPEND_MODE : Ignore1Hr Ignore2Sec\n", true},
  };
  for (const auto& c : cases) {
    object(h_time - c.off);
    write_file(dir / "t.mk", std::string(".AUTODEPEND :\n") + c.mode + "m.obj :\n\t%echo remade\n");
    auto r = am_test::run(dir.str(), {"-L", "-f", "t.mk"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out == "remade\n", c.remade) << c.off << " " << c.mode << r.out;
  }
  object(h_time - 3600);
  write_file(dir / "t.mk", ".AUTODEPEND :\n.DEBUG_RUN :\nm.obj :\n\t%echo remade\n");
  auto r = am_test::run(dir.str(), {"-L", "-f", "t.mk"});
  EXPECT_TRUE(tv_testing::contains(
      r.out,
      "   autodep read...      auto h.h newer by 01:00:00   autodep done, 1 read, m.obj must "
      "be remade\n"))
      << r.out;
}

// Through the program: a member inside the library newer than its source
// is up to date; one the library lacks makes the library rebuilt.
TEST_F(AltmakeArchive, MembersDecideTheLibrary) {
  write_file(dir / "m.c", "src");
  write_file(dir / "m.o", "obj");
  struct timeval tv[2] = {{1500000000, 0}, {1500000000, 0}};
  utimes((dir / "m.c").c_str(), tv);
  std::string cmd = "cd " + dir.str() + " && ar rcU lib.a m.o && rm m.o";
  ASSERT_EQ(system(cmd.c_str()), 0);
  write_file(dir / "t.mk", "lib.a : lib.a(m.o)\n\t%echo archive $@\nm.o : m.c\n\t%echo compile\n");
  auto r = am_test::run(dir.str(), {"-L", "-f", "t.mk"});
  EXPECT_EQ(r.out, "'lib.a' is up to date.\n") << r.err;
  write_file(dir / "t.mk", "lib.a : lib.a(m.o n.o)\n\t%echo archive $@\nn.o :\n\t%echo make n\n");
  r = am_test::run(dir.str(), {"-L", "-f", "t.mk"});
  EXPECT_EQ(r.out, "make n\narchive lib.a\n") << r.err;
}

// DOS words as UTC with an injected zone and daylight-saving rule, and the
// daylight-saving correction with an injected bias; no volume here needs it.
TEST(AltmakeDosTimes, UtcAndDaylightSavingRules) {
  struct {
    unsigned time_word, date_word;
    int64_t west;
    bool dst;
    int64_t want;
  } cases[] = {
      {0, 0, 3600, true, 0},                          // no time
      {0, 33, 0, false, 315532800},                   // 1980-01-01 00:00:00
      {25692, 10337, 0, false, 951914096},            // 2000-03-01 12:34:56, after a leap day
      {25692, 10337, 3600, false, 951914096 + 3600},  // an hour west
      {25692, 10337, 3600, true, 951914096},          // and in daylight saving
  };
  for (const auto& c : cases) {
    auto dst = c.dst ? +[](int64_t) { return true; } : +[](int64_t) { return false; };
    EXPECT_EQ(am_dos_to_utc_in(c.time_word, c.date_word, c.west, dst), c.want) << c.date_word;
  }
  EXPECT_EQ(am_dst_adjust(1000, 1, 3600, true, false), 4600);
  EXPECT_EQ(am_dst_adjust(1000, 1, 3600, false, true), -2600);
  EXPECT_EQ(am_dst_adjust(1000, -1, 3600, true, false), -2600);
  EXPECT_EQ(am_dst_adjust(1000, 1, 3600, true, true), 1000);
  EXPECT_EQ(am_dst_adjust(1000, 1, 0, true, false), 1000);
  EXPECT_FALSE(am_is_ntfs("/"));
}

}  // namespace

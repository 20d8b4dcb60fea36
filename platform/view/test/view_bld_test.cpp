// Builds in a snapshot view: build sessions and their reference times, the
// object table (its bytes, fresh serials) and winkin of derived objects.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "os/bytes.h"
#include "os/watch.h"
#include "tbs/cr.h"
#include "testing/support.h"
#include "view_bld_fixture.h"
#include "view/view.h"
#include "view/view_bld.h"
#include "view/xstat.h"
#include "view/view_stg.h"

namespace fs = std::filesystem;

namespace {

using tv_testing::read_file;
using tv_testing::write_file;

using ViewBld = ViewBldFixture;

TEST_F(ViewBld, SessionsNumberUpAndCarryTheirReferenceTime) {
  int64_t before = time(nullptr);
  uint32_t s1 = 0, s2 = 0;
  ASSERT_EQ(0, view_bld_session_flags(h, "", 0, &s1)) << view_last_error();
  ASSERT_EQ(0, view_bld_session_flags(h, nullptr, 0, &s2));
  EXPECT_EQ(1u, s1);
  EXPECT_EQ(2u, s2);
  int64_t ref = 0;
  EXPECT_EQ(1002, view_bld_get_ref_time(h, &ref)) << "no build handle installed yet";
  view_bhandle_t bh{s1, VIEW_BLDR_MAKE};
  ASSERT_EQ(0, view_set_bhandle(h, &bh));
  ASSERT_EQ(0, view_bld_get_ref_time(h, &ref));
  EXPECT_GE(ref, before);
  EXPECT_LE(ref, static_cast<int64_t>(time(nullptr)));

  // Another handle of the same view (a child make) sees the session.
  view_handle_t* h2 = nullptr;
  ASSERT_EQ(0, view_get_handle(stg.c_str(), 0, &h2));
  ASSERT_EQ(0, view_set_bhandle(h2, &bh));
  view_free_handle(h2);

  view_bhandle_t unknown{99, VIEW_BLDR_MAKE};
  EXPECT_EQ(1002, view_set_bhandle(h, &unknown));
  ASSERT_EQ(0, view_bld_session_free(h, s1));
  EXPECT_EQ(1002, view_bld_session_free(h, s1));
  EXPECT_EQ(1002, view_bld_get_ref_time(h, &ref)) << "its session has ended";
  uint32_t s3 = 0;
  ASSERT_EQ(0, view_bld_session_flags(h, "", 0, &s3));
  EXPECT_EQ(3u, s3) << "numbers are never given twice";
  EXPECT_EQ(1072, view_bld_session_flags(h, "named", 0, &s3));
}

TEST_F(ViewBld, DamagedSessionTableIsNamedNotReset) {
  uint32_t s = 0;
  ASSERT_EQ(0, view_bld_session_flags(h, "", 0, &s));
  std::string text = read_file(stg + "/bld_sessions");
  text[9] ^= 1;
  write_file(stg + "/bld_sessions", text);
  EXPECT_EQ(1001, view_bld_session_flags(h, "", 0, &s));
  EXPECT_NE(std::string::npos, std::string(view_last_error()).find("bld_sessions"));
  EXPECT_EQ(text, read_file(stg + "/bld_sessions")) << "a damaged table is left for repair";
}

// Asking whether a session could start writes nothing, and says what
// starting one would: a damaged table or a storage it cannot write.
TEST_F(ViewBld, SessionCheckWritesNothing) {
  ASSERT_EQ(0, view_bld_session_check(h)) << view_last_error();
  EXPECT_FALSE(fs::exists(stg + "/bld_sessions"));
  EXPECT_FALSE(fs::exists(stg + "/bld_sessions.lock"));
  uint32_t s = 0;
  ASSERT_EQ(0, view_bld_session_flags(h, "", 0, &s));
  std::string text = read_file(stg + "/bld_sessions");
  ASSERT_EQ(0, view_bld_session_check(h));
  EXPECT_EQ(text, read_file(stg + "/bld_sessions"));
  uint32_t next = 0;
  ASSERT_EQ(0, view_bld_session_flags(h, "", 0, &next));
  EXPECT_EQ(s + 1, next) << "a check takes no number";

  std::string bad = read_file(stg + "/bld_sessions");
  bad[9] ^= 1;
  write_file(stg + "/bld_sessions", bad);
  EXPECT_EQ(1001, view_bld_session_check(h));
  EXPECT_NE(std::string::npos, std::string(view_last_error()).find("bld_sessions"));
  EXPECT_EQ(1001, view_bld_session_flags(h, "", 0, &next));
  write_file(stg + "/bld_sessions", text);

  if (geteuid() != 0) {  // the superuser writes anywhere
    fs::permissions(stg + "/bld_sessions.lock", fs::perms::owner_read);
    EXPECT_EQ(1001, view_bld_session_check(h));
    EXPECT_EQ(1001, view_bld_session_flags(h, "", 0, &next));
    fs::permissions(stg + "/bld_sessions.lock", fs::perms::owner_read | fs::perms::owner_write);
  }
  EXPECT_EQ(1072, view_bld_session_check(nullptr));
}

// A record appears whole under its object's name, read-only, with no
// temporary name left beside it; putting it again replaces it.
TEST_F(ViewBld, ARecordIsPutWholeAndReplacedWhenPutAgain) {
  tbs_oid_t o;
  ASSERT_EQ(0, tbs_oid_create(&o));
  std::string first = "first.o", second = "second.o";
  for (std::string* target : {&first, &second}) {
    tbs_cr_t cr{};
    cr.format = TBS_CR_FORMAT;
    cr.target = target->data();
    ASSERT_EQ(0, view_do_put_cr(h, &o, &cr)) << view_last_error();
    tbs_cr_t got{};
    ASSERT_EQ(0, view_do_get_cr(h, &o, &got)) << view_last_error();
    EXPECT_STREQ(target->c_str(), got.target);
    tbs_cr_free(&got);
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(stg + "/d/cr")) files.push_back(e.path());
    ASSERT_EQ(1u, files.size());
    char name[TBS_OID_STR_SIZE];
    tbs_oid_to_str(&o, name, sizeof name);
    EXPECT_EQ(name, files[0].filename().string());
    struct stat sb;
    ASSERT_EQ(0, stat(files[0].c_str(), &sb));
    EXPECT_EQ(0444u, sb.st_mode & 0777);
  }
}

TEST(ViewBldFormat, SessionTableBytes) {
  view::BldSessions s;
  s.last = 7;
  s.open.push_back({7, 4, 0x0102030405060708LL, 0x1234});
  std::string b = view::bld_sessions_encode(s);
  ASSERT_EQ(16u + 24u + 4u, b.size());
  const unsigned char want[40] = {'T', 'V', 'B', 'S', 1,    0,    0, 0, 7, 0, 0, 0, 1, 0,
                                  0,   0,   7,   0,   0,    0,    4, 0, 0, 0, 8, 7, 6, 5,
                                  4,   3,   2,   1,   0x34, 0x12, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, memcmp(b.data(), want, sizeof want));
  view::BldSessions back;
  std::string err;
  ASSERT_EQ(0, view::bld_sessions_decode(b.data(), b.size(), &back, &err)) << err;
  ASSERT_EQ(1u, back.open.size());
  EXPECT_EQ(0x0102030405060708LL, back.open[0].ref_time);
  for (size_t n = 0; n < b.size(); n++)
    EXPECT_EQ(1001, view::bld_sessions_decode(b.data(), n, &back, &err)) << n;
}

TEST(ViewBldFormat, ObjectTableBytes) {
  view::ObjTable t;
  t.last_serial = 5;
  view_obj_rec_t r{};
  r.dev = 0x11;
  r.ino = 0x22;
  memset(r.oid.bytes, 0xAA, 16);
  r.mtype = 9;
  r.serial = 5;
  r.size = 0x33;
  r.mtime_ns = 0x44;
  t.recs.push_back(r);
  std::string b = view::obj_table_encode(t);
  ASSERT_EQ(24u + 64u + 4u, b.size());
  EXPECT_EQ(0, memcmp(b.data(), "TVOT\x01\x00\x00\x00\x01\x00\x00\x00", 12));
  EXPECT_EQ(5, b[16]);
  EXPECT_EQ(0x11, b[24]);
  EXPECT_EQ(0x22, b[32]);
  EXPECT_EQ('\xAA', b[40]);
  EXPECT_EQ(9, b[56]);
  EXPECT_EQ(5, b[64]);
  EXPECT_EQ(0x33, b[72]);
  EXPECT_EQ(0x44, b[80]);
  view::ObjTable back;
  std::string err;
  ASSERT_EQ(0, view::obj_table_decode(b.data(), b.size(), &back, &err)) << err;
  ASSERT_EQ(1u, back.recs.size());
  EXPECT_EQ(0, memcmp(&back.recs[0], &r, sizeof r));
  std::string bad = b;
  bad[8] = 2;  // a count the size does not hold
  EXPECT_EQ(1001, view::obj_table_decode(bad.data(), bad.size(), &back, &err));
}

// The table's index against a plain map: adds, re-adds and drops in a
// mixed order over few devices (long probe runs, holes filled back), then
// a decoded table naming one file twice keeps only its last record.
TEST(ViewBldFormat, ObjectTableFindsWhatWasAddedAndNotWhatWasDropped) {
  view::ObjTable t;
  std::map<std::pair<uint64_t, uint64_t>, uint64_t> model;
  uint64_t seed = 7;
  auto next = [&seed] {
    return (seed = seed * 6364136223846793005ull + 1442695040888963407ull) >> 33;
  };
  for (int step = 0; step < 20000; step++) {
    const uint64_t dev = next() % 3, ino = next() % 1500;
    if (next() % 3 == 0) {
      EXPECT_EQ(model.erase({dev, ino}) == 1, t.drop(dev, ino)) << step;
    } else {
      view_obj_rec_t* r = t.add(dev, ino);
      ASSERT_NE(nullptr, r);
      r->serial = static_cast<uint64_t>(step);
      model[{dev, ino}] = static_cast<uint64_t>(step);
    }
    if (step % 997 == 0 || step == 19999) {
      ASSERT_EQ(model.size(), t.recs.size()) << step;
      for (uint64_t d = 0; d < 3; d++) {
        for (uint64_t i = 0; i < 1500; i++) {
          auto m = model.find({d, i});
          const view_obj_rec_t* r = t.peek(d, i);
          ASSERT_EQ(m != model.end(), r != nullptr) << d << ":" << i << " at " << step;
          if (r) {
            EXPECT_EQ(m->second, r->serial);
          }
        }
      }
    }
  }
  view::ObjTable twice;
  view_obj_rec_t a{}, b{}, c{};
  a.dev = b.dev = c.dev = 1;
  a.ino = b.ino = 5;
  c.ino = 6;
  a.serial = 1, b.serial = 2, c.serial = 3;
  twice.recs = {a, c, b};
  std::string bytes = view::obj_table_encode(twice), err;
  view::ObjTable back;
  ASSERT_EQ(0, view::obj_table_decode(bytes.data(), bytes.size(), &back, &err)) << err;
  ASSERT_NE(nullptr, back.peek(1, 5));
  EXPECT_EQ(2u, back.peek(1, 5)->serial);
  EXPECT_EQ(3u, back.peek(1, 6)->serial);
  EXPECT_EQ(2u, back.recs.size());
}

TEST_F(ViewBld, ObjectTableGivesFreshSerialsNeverInodes) {
  std::string f = area + "/hello.o";
  write_file(f, "one");
  view_obj_rec_t a{}, again{}, c{};
  ASSERT_EQ(0, view_obj_register(h, f.c_str(), 22, nullptr, &a)) << view_last_error();
  EXPECT_EQ(1u, a.serial);
  EXPECT_FALSE(tbs_oid_is_null(&a.oid));
  std::ofstream(f, std::ios::trunc) << "one more";  // in place: same inode, same object
  ASSERT_EQ(0, view_obj_register(h, f.c_str(), 22, nullptr, &again));
  EXPECT_TRUE(tbs_oid_eq(&a.oid, &again.oid));
  EXPECT_EQ(a.serial, again.serial);
  EXPECT_EQ(8u, again.size);

  // A new OID for the same file (a rewrite of a derived object) is a new
  // object: a fresh serial.
  tbs_oid_t o;
  memset(o.bytes, 0x5A, 16);
  ASSERT_EQ(0, view_obj_register(h, f.c_str(), 9, &o, &c));
  EXPECT_TRUE(tbs_oid_eq(&o, &c.oid));
  EXPECT_EQ(2u, c.serial);
  EXPECT_NE(c.serial, c.ino);

  tbs_oid_t got, el;
  uint32_t mt = 0;
  ASSERT_EQ(0, view_get_oids(f.c_str(), 0, &got, &el, &mt)) << view_last_error();
  EXPECT_TRUE(tbs_oid_eq(&o, &got));
  EXPECT_EQ(9u, mt);
  std::string other = area + "/other.o";
  write_file(other, "x");
  ASSERT_EQ(0, view_get_oids(other.c_str(), 0, &got, &el, &mt));
  EXPECT_EQ(19u, mt) << "a view-private file the table does not hold";
  // The view's status of a file gives the object the table holds.
  view_vstat_t vs{};
  ASSERT_EQ(0, view_lget_xstat(f.c_str(), 1, &vs, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(9u, vs.mtype);
  EXPECT_EQ(0, memcmp(vs.obj_oid, o.bytes, 16));
  ASSERT_EQ(0, view_lget_xstat(other.c_str(), 1, &vs, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(19u, vs.mtype);
  // And so does its directory's entry, while a file it does not hold stays
  // view-private.
  view_fhandle_t fh;
  ASSERT_EQ(0, view_get_fhandle(area.c_str(), 1, &fh)) << view_last_error();
  std::vector<uint8_t> buf(16000);
  uint64_t next = 0;
  size_t n = 0;
  int eof = 0;
  ASSERT_EQ(
      0, view_readdir_ext(h, &fh, 0, "", VIEW_READDIR_ALL, buf.size(), &next, &n, &eof, buf.data()))
      << view_last_error();
  std::map<std::string, std::pair<uint32_t, std::string>> entries;
  for (size_t at = 0; at < n;) {
    const uint8_t* r = buf.data() + at;
    const size_t len = os_le16(r + 56);
    entries[std::string(reinterpret_cast<const char*>(r + 58), len)] = {
        os_le32(r + 32), std::string(reinterpret_cast<const char*>(r + 16), 16)};
    at += (len + 62) & ~size_t(3);
  }
  EXPECT_EQ(9u, entries["hello.o"].first);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(o.bytes), 16), entries["hello.o"].second);
  EXPECT_EQ(19u, entries["other.o"].first);
  EXPECT_EQ(1052, view_get_oids((area + "/none").c_str(), 0, &got, &el, &mt));
  EXPECT_EQ(1003, view_get_oids(this->dir.path().c_str(), 0, &got, &el, &mt));

  view_obj_rec_t look{};
  ASSERT_EQ(0, view_obj_lookup(h, c.dev, c.ino, &look));
  EXPECT_EQ(9u, look.mtype);
  ASSERT_EQ(0, view_obj_forget(h, c.dev, c.ino));
  EXPECT_EQ(1002, view_obj_lookup(h, c.dev, c.ino, &look));
  EXPECT_EQ(1002, view_obj_forget(h, c.dev, c.ino));
  EXPECT_EQ(1052, view_obj_register(h, (area + "/none").c_str(), 22, nullptr, nullptr));
  // A re-entered file after forgetting gets a new serial, not the old one.
  ASSERT_EQ(0, view_obj_register(h, f.c_str(), 22, nullptr, &again));
  EXPECT_EQ(3u, again.serial);

  // Given the caller's own lstat, the same answers: the table's object, a
  // view-private file, a file changed since it was entered, a name outside.
  const std::string changed = area + "/changed.o", outside = this->dir.path().string() + "/out";
  write_file(changed, "x");
  ASSERT_EQ(0, view_obj_register(h, changed.c_str(), 9, nullptr, nullptr));
  write_file(changed, "longer now");
  write_file(outside, "x");
  for (const std::string& p : {f, other, changed, outside}) {
    struct stat sb;
    ASSERT_EQ(0, lstat(p.c_str(), &sb));
    tbs_oid_t o1{}, e1{}, o2{}, e2{};
    uint32_t m1 = 0, m2 = 0;
    const int st1 = view_get_oids(p.c_str(), 0, &o1, &e1, &m1);
    EXPECT_EQ(st1, view_get_oids_known(p.c_str(), &sb, &o2, &e2, &m2)) << p;
    EXPECT_TRUE(tbs_oid_eq(&o1, &o2) && tbs_oid_eq(&e1, &e2)) << p;
    EXPECT_EQ(m1, m2) << p;
    // And given the hold too, outside one and within one (asked twice).
    for (int held = 0; held < 3; ++held) {
      if (held == 1) os_watch_hold();
      tbs_oid_t o3{}, e3{};
      uint32_t m3 = 0;
      EXPECT_EQ(st1, view_get_oids_held(p.c_str(), &sb, os_watch_held(), &o3, &e3, &m3)) << p;
      EXPECT_TRUE(tbs_oid_eq(&o1, &o3) && tbs_oid_eq(&e1, &e3) && m1 == m3) << p << held;
    }
    os_watch_release();
  }
}

// A folder's real name and copy area stand for one watch hold, and in a
// later one only while the name leads to the same folder and the copy area
// stays: a folder made a link into another view's copy area leads there,
// and none once that view's marker is gone.
TEST_F(ViewBld, AFolderLinkedIntoAnotherViewBetweenHoldsLeadsThere) {
  const std::string area2 = (dir.path() / "area2").string();
  const std::string stg2 = (dir.path() / "view2.stg").string();
  view_handle_t* h2 = nullptr;
  ASSERT_NO_FATAL_FAILURE(MakeView(area2, stg2, "bldview2", &h2));
  fs::create_directories(area + "/f");
  fs::create_directories(area2 + "/g");
  tbs_oid_t mine[2], theirs[2];
  for (int i = 0; i < 2; i++) {
    const std::string leaf = "/x" + std::to_string(i) + ".o";
    write_file(area + "/f" + leaf, "one");
    write_file(area2 + "/g" + leaf, "two");
    ASSERT_EQ(0, tbs_oid_create(&mine[i]));
    ASSERT_EQ(0, tbs_oid_create(&theirs[i]));
    ASSERT_EQ(0, view_obj_register(h, (area + "/f" + leaf).c_str(), 9, &mine[i], nullptr));
    ASSERT_EQ(0, view_obj_register(h2, (area2 + "/g" + leaf).c_str(), 9, &theirs[i], nullptr));
  }
  // want null: the name lies in no copy area.
  auto in_one_hold = [&](const tbs_oid_t* want) {
    os_watch_hold();
    for (int round = 0; round < 2; round++)
      for (int i = 0; i < 2; i++) {
        const std::string p = area + "/f/x" + std::to_string(i) + ".o";
        struct stat sb;
        ASSERT_EQ(0, lstat(p.c_str(), &sb));
        tbs_oid_t got{}, el{};
        uint32_t mt = 0;
        const int st = view_get_oids_known(p.c_str(), &sb, &got, &el, &mt);
        if (!want) {
          EXPECT_EQ(1003, st) << p;
          continue;
        }
        EXPECT_EQ(0, st) << p;
        EXPECT_TRUE(tbs_oid_eq(&got, &want[i])) << p;
        EXPECT_EQ(9u, mt) << p;
      }
    os_watch_release();
  };
  in_one_hold(mine);
  in_one_hold(mine);
  fs::rename(area + "/f", area + "/f_old");
  fs::create_directory_symlink(area2 + "/g", area + "/f");
  in_one_hold(theirs);
  in_one_hold(theirs);
  // The other view's marker gone: its folders are in no copy area now.
  ASSERT_EQ(0, unlink((area2 + "/" + view::kRootMarker).c_str()));
  in_one_hold(nullptr);
  view_free_handle(h2);
}

TEST_F(ViewBld, WinkInCopiesTheViewsOwnDerivedObject) {
  tbs_oid_t o;
  ASSERT_EQ(0, tbs_oid_create(&o));
  char text[TBS_OID_STR_SIZE];
  tbs_oid_to_str(&o, text, sizeof text);
  fs::create_directories(stg + "/d/ddft");
  std::string pool = stg + "/d/ddft/" + text;
  write_file(pool, "object code");
  chmod(pool.c_str(), 0444);

  fs::create_directories(area + "/src");
  view_fhandle_t dir;
  ASSERT_EQ(0, view_get_fhandle((area + "/src").c_str(), 1, &dir)) << view_last_error();
  ASSERT_EQ(0, view_wink_in(h, &dir, "hello.o", &o)) << view_last_error();
  std::string got = area + "/src/hello.o";
  EXPECT_EQ("object code", read_file(got));
  struct stat a, b;
  ASSERT_EQ(0, stat(pool.c_str(), &a));
  ASSERT_EQ(0, stat(got.c_str(), &b));
  EXPECT_NE(a.st_ino, b.st_ino) << "never a hard link";
  EXPECT_EQ(1u, b.st_nlink);
  EXPECT_EQ(0444u, b.st_mode & 0777);
  view_obj_rec_t r{};
  ASSERT_EQ(0, view_obj_lookup(h, b.st_dev, b.st_ino, &r));
  EXPECT_TRUE(tbs_oid_eq(&o, &r.oid));
  EXPECT_EQ(9u, r.mtype);
  // Winking in again over the copy replaces it whole.
  ASSERT_EQ(0, view_wink_in(h, &dir, "hello.o", &o));
  EXPECT_EQ("object code", read_file(got));
  for (const auto& e : fs::directory_iterator(area + "/src"))
    EXPECT_EQ("hello.o", e.path().filename().string()) << "no temporary is left";

  tbs_oid_t missing;
  ASSERT_EQ(0, tbs_oid_create(&missing));
  EXPECT_EQ(1052, view_wink_in(h, &dir, "other.o", &missing));
  for (const char* leaf : {"", ".", "..", "../x", "a/b"})
    EXPECT_EQ(1072, view_wink_in(h, &dir, leaf, &o)) << leaf;
  view_fhandle_t outside = dir;
  snprintf(outside.pname, sizeof outside.pname, "%s", this->dir.path().string().c_str());
  EXPECT_EQ(1072, view_wink_in(h, &outside, "hello.o", &o));
}

view_obj_rec_t obj(uint64_t ino, uint64_t serial) {
  view_obj_rec_t r{};
  r.dev = 7;
  r.ino = ino;
  memset(r.oid.bytes, static_cast<int>(ino), 16);
  r.mtype = 9;
  r.serial = serial;
  r.size = 100 + ino;
  r.mtime_ns = 1000 + static_cast<int64_t>(ino);
  return r;
}

// A storage's object table read from its file whole (a table of many
// records), and refused with what is wrong when damaged anywhere in it.
TEST(ViewBldFormat, ObjectTableFileIsReadWholeOrRefused) {
  view::ObjTable t;
  t.generation = 3;
  t.last_serial = 1300;
  for (uint64_t i = 0; i < 1300; i++) {
    view_obj_rec_t r{};
    r.dev = 1;
    r.ino = 100 + i;
    r.serial = i + 1;
    r.size = i * 7;
    t.recs.push_back(r);
  }
  const std::string good = view::obj_table_encode(t);
  auto flip = [&](size_t at) {
    std::string b = good;
    b[at] ^= 0x40;
    return b;
  };
  struct Case {
    const char* what;
    std::string bytes;
    const char* why;  // null: read
  } cases[] = {
      {"whole", good, nullptr},
      {"a record in the last block", flip(good.size() - 20), "checksum mismatch"},
      {"the first record", flip(30), "checksum mismatch"},
      {"the sum", flip(good.size() - 1), "checksum mismatch"},
      {"cut short", good.substr(0, good.size() - 64), "record count does not match the size"},
      {"the magic", flip(0), "not an object table"},
      {"a header alone", good.substr(0, 20), "too short"},
  };
  for (const Case& c : cases) {
    tv_testing::TempDir dir("objtab");
    write_file(dir / "objects", c.bytes);
    view::ObjTable back;
    std::string err;
    const int st = view::obj_table_read(dir.str(), &back, &err);
    if (!c.why) {
      ASSERT_EQ(0, st) << c.what << ": " << err;
      ASSERT_EQ(t.recs.size(), back.recs.size());
      EXPECT_EQ(0, memcmp(t.recs.data(), back.recs.data(), t.recs.size() * sizeof t.recs[0]));
      EXPECT_EQ(3u, back.generation);
      EXPECT_EQ(1300u, back.last_serial);
      EXPECT_EQ(1299u * 7, back.peek(1, 1399)->size);
    } else {
      EXPECT_EQ(1001, st) << c.what;
      EXPECT_TRUE(tv_testing::contains(err, std::string("objects: ") + c.why))
          << c.what << ": " << err;
      EXPECT_TRUE(back.recs.empty()) << c.what;
    }
  }
}

// A batch of the journal is applied whole or not at all, only onto the
// table generation it was written against, and a damaged record ends it.
TEST(ViewBldFormat, ObjectChangesApplyInWholeBatches) {
  std::vector<view::ObjChange> batch = {{1, 3, obj(1, 2)}, {1, 3, obj(2, 3)}, {2, 3, obj(5, 0)}};
  std::string b = view::obj_changes_encode(4, batch);
  ASSERT_EQ(3u * 96u, b.size());
  EXPECT_EQ(96u, os_le32(b.data()));
  EXPECT_EQ(4u, os_le64(b.data() + 8));
  EXPECT_EQ(1u, os_le32(b.data() + 16));
  EXPECT_EQ(2u, os_le32(b.data() + 20)) << "records that follow in the batch";
  EXPECT_EQ(0u, os_le32(b.data() + 96 * 2 + 20));
  EXPECT_EQ(2u, os_le32(b.data() + 96 * 2 + 16));
  EXPECT_EQ(3u, os_le64(b.data() + 24));
  EXPECT_EQ(7u, os_le64(b.data() + 32)) << "the record as the table holds it";
  EXPECT_EQ(1u, os_le64(b.data() + 40));
  std::string one = view::obj_changes_encode(4, {{3, 9, {}}});

  view::ObjTable base;
  base.generation = 4;
  base.last_serial = 1;
  base.recs.push_back(obj(5, 1));
  std::string all = b + one;
  for (size_t n = 0; n <= all.size(); n++) {
    view::ObjTable t = base;
    size_t used = view::obj_changes_apply(all.data(), n, &t);
    size_t want = n < b.size() ? 0 : n < all.size() ? b.size() : all.size();
    ASSERT_EQ(want, used) << n;
    EXPECT_EQ(want == 0 ? 1u : 2u, t.recs.size()) << n;
    if (want) {
      ASSERT_NE(nullptr, t.peek(7, 2));
      EXPECT_EQ(102u, t.peek(7, 2)->size);
      EXPECT_EQ(nullptr, t.peek(7, 5));
      EXPECT_EQ(want == all.size() ? 9u : 3u, t.last_serial);
    }
  }
  view::ObjTable t = base;
  t.generation = 5;
  EXPECT_EQ(0u, view::obj_changes_apply(all.data(), all.size(), &t)) << "another generation's";
  for (size_t at : {size_t(4), size_t(100), size_t(96 * 2 + 40)}) {
    std::string bad = all;
    bad[at] ^= 1;
    t = base;
    EXPECT_EQ(0u, view::obj_changes_apply(bad.data(), bad.size(), &t)) << at;
    EXPECT_EQ(1u, t.recs.size());
  }
}

// The table as a fresh reader finds it on disk: objects, then the journal.
view::ObjTable on_disk(const std::string& stg) {
  view::ObjTable t;
  std::string err;
  if (fs::exists(stg + "/objects")) {
    std::string b = read_file(stg + "/objects");
    EXPECT_EQ(0, view::obj_table_decode(b.data(), b.size(), &t, &err)) << err;
  }
  if (fs::exists(stg + "/object_changes")) {
    std::string j = read_file(stg + "/object_changes");
    view::obj_changes_apply(j.data(), j.size(), &t);
  }
  return t;
}

uint64_t ino_of(const std::string& f) {
  struct stat sb;
  return stat(f.c_str(), &sb) == 0 ? sb.st_ino : 0;
}

TEST_F(ViewBld, StoringAnObjectAppendsOneRecordUntilTheJournalOutgrowsTheTable) {
  std::vector<std::string> files;
  for (int i = 0; i < 1500; i++) {
    files.push_back(area + "/f" + std::to_string(i) + ".o");
    write_file(files.back(), std::to_string(i));
  }
  for (int i = 0; i < 3; i++)
    ASSERT_EQ(0, view_obj_register(h, files[i].c_str(), 9, nullptr, nullptr)) << view_last_error();
  EXPECT_FALSE(fs::exists(stg + "/objects")) << "nothing rewritten whole yet";
  EXPECT_EQ(3u * 96u, fs::file_size(stg + "/object_changes"));
  // An unchanged record, and a failed change, write nothing.
  ASSERT_EQ(0, view_obj_register(h, files[0].c_str(), 9, nullptr, nullptr));
  EXPECT_EQ(3u * 96u, fs::file_size(stg + "/object_changes"));

  uint64_t table_ino = 0;
  int rewrites = 0;
  for (size_t i = 3; i < files.size(); i++) {
    ASSERT_EQ(0, view_obj_register(h, files[i].c_str(), 9, nullptr, nullptr)) << i;
    uint64_t now = ino_of(stg + "/objects");
    if (now != table_ino) rewrites++, table_ino = now;
  }
  EXPECT_GE(rewrites, 1);
  EXPECT_LE(rewrites, 4) << "folds grow with the table, not one a change";
  view::ObjTable t = on_disk(stg);
  EXPECT_GE(t.generation, 1u);
  EXPECT_LE(fs::file_size(stg + "/object_changes"),
            std::max<uintmax_t>(64 * 1024, fs::file_size(stg + "/objects")));
  ASSERT_EQ(files.size(), t.recs.size());
  EXPECT_EQ(files.size(), t.last_serial);
  std::set<uint64_t> serials;
  for (const auto& r : t.recs) serials.insert(r.serial);
  EXPECT_EQ(files.size(), serials.size());

  // Forgetting is journalled too; this process and a fresh read agree.
  struct stat sb;
  ASSERT_EQ(0, stat(files[7].c_str(), &sb));
  ASSERT_EQ(0, view_obj_forget(h, sb.st_dev, sb.st_ino));
  EXPECT_EQ(nullptr, on_disk(stg).peek(sb.st_dev, sb.st_ino));
  tbs_oid_t oid, el;
  uint32_t mt = 0;
  ASSERT_EQ(0, view_get_oids(files[7].c_str(), 0, &oid, &el, &mt));
  EXPECT_EQ(19u, mt);
  ASSERT_EQ(0, view_get_oids(files[8].c_str(), 0, &oid, &el, &mt));
  EXPECT_EQ(9u, mt);
}

// A torn tail (a writer killed mid-append) is passed over by readers and cut
// by the next writer; a journal of an older table generation (a writer
// killed between its fold and removing the journal) is not applied; a
// damaged table is named, never reset.
TEST_F(ViewBld, TornOrStaleJournalsAreNotApplied) {
  std::string a = area + "/a.o", b = area + "/b.o";
  write_file(a, "a");
  write_file(b, "b");
  ASSERT_EQ(0, view_obj_register(h, a.c_str(), 9, nullptr, nullptr));
  std::string j = stg + "/object_changes";
  std::string good = read_file(j);
  write_file(j, good + good.substr(0, 50));
  struct stat sa, sb;
  ASSERT_EQ(0, stat(a.c_str(), &sa));
  ASSERT_EQ(0, stat(b.c_str(), &sb));
  view_obj_rec_t r{};
  EXPECT_EQ(0, view_obj_lookup(h, sa.st_dev, sa.st_ino, &r)) << view_last_error();
  ASSERT_EQ(0, view_obj_register(h, b.c_str(), 9, nullptr, nullptr)) << view_last_error();
  EXPECT_EQ(2u * 96u, fs::file_size(j)) << "the torn tail is cut before the new record";
  view::ObjTable t = on_disk(stg);
  EXPECT_EQ(2u, t.recs.size());
  EXPECT_EQ(2u, t.last_serial);

  // The table folded by hand (as a writer would), its old journal left.
  std::string err;
  t.generation++;
  t.recs.pop_back();
  write_file(stg + "/objects", view::obj_table_encode(t));
  EXPECT_EQ(1002, view_obj_lookup(h, sb.st_dev, sb.st_ino, &r)) << "the old journal is passed over";
  ASSERT_EQ(0, view_obj_lookup(h, sa.st_dev, sa.st_ino, &r));

  std::string table = read_file(stg + "/objects");
  table[20] ^= 1;
  write_file(stg + "/objects", table);
  EXPECT_EQ(1001, view_obj_lookup(h, sa.st_dev, sa.st_ino, &r));
  EXPECT_NE(std::string::npos, std::string(view_last_error()).find("objects"));
  EXPECT_EQ(1001, view_obj_register(h, a.c_str(), 9, nullptr, nullptr));
  EXPECT_EQ(table, read_file(stg + "/objects")) << "a damaged table is left for repair";
}

// Writers in several processes at once, across folds, lose nothing.
TEST_F(ViewBld, ProcessesStoringAtOnceLoseNothing) {
  constexpr int kProcs = 4, kEach = 300;
  for (int p = 0; p < kProcs; p++)
    for (int i = 0; i < kEach; i++)
      write_file(area + "/p" + std::to_string(p) + "_" + std::to_string(i), "x");
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; p++) {
    pid_t pid = fork();
    if (pid == 0) {
      view_handle_t* mine = nullptr;
      if (view_get_handle(stg.c_str(), 0, &mine) != 0) _exit(2);
      for (int i = 0; i < kEach; i++) {
        std::string f = area + "/p" + std::to_string(p) + "_" + std::to_string(i);
        if (view_obj_register(mine, f.c_str(), 9, nullptr, nullptr) != 0) _exit(1);
      }
      _exit(0);
    }
    ASSERT_GT(pid, 0);
    kids.push_back(pid);
  }
  // This process reads along while they write.
  std::string first = area + "/p0_0";
  for (int i = 0; i < 50; i++) {
    tbs_oid_t oid, el;
    uint32_t mt = 0;
    ASSERT_EQ(0, view_get_oids(first.c_str(), 0, &oid, &el, &mt)) << view_last_error();
  }
  for (pid_t pid : kids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  view::ObjTable t = on_disk(stg);
  EXPECT_EQ(size_t(kProcs * kEach), t.recs.size());
  std::set<uint64_t> serials;
  for (const auto& r : t.recs) serials.insert(r.serial);
  EXPECT_EQ(size_t(kProcs * kEach), serials.size());
  EXPECT_EQ(uint64_t(kProcs * kEach), t.last_serial);
  for (int p = 0; p < kProcs; p++) {
    struct stat sb;
    std::string f = area + "/p" + std::to_string(p) + "_" + std::to_string(kEach - 1);
    ASSERT_EQ(0, stat(f.c_str(), &sb));
    view_obj_rec_t r{};
    EXPECT_EQ(0, view_obj_lookup(h, sb.st_dev, sb.st_ino, &r)) << f;
  }
}

// A writer killed at any point (mid-append, mid-fold) leaves the table as
// it was before or after its last change, and the next change holds.
// Inside a watch hold a reader takes the table as the hold found it, with
// its own process's changes; another process's change shows after the
// hold, and a writer inside the hold loses nothing of it.
TEST_F(ViewBld, ReadsInsideAHoldSeeTheTableAsTheHoldFoundIt) {
  for (const char* f : {"mine", "theirs", "later"}) write_file(area + "/" + f, "x");
  auto kind = [&](const char* f) {
    tbs_oid_t oid{}, el{};
    uint32_t mt = 0;
    EXPECT_EQ(0, view_get_oids((area + "/" + f).c_str(), 0, &oid, &el, &mt)) << view_last_error();
    return mt;
  };
  auto in_other_process = [&](const char* f) {
    pid_t pid = fork();
    if (pid == 0) {
      view_handle_t* other = nullptr;
      if (view_get_handle(stg.c_str(), 0, &other) != 0) _exit(2);
      _exit(view_obj_register(other, (area + "/" + f).c_str(), 9, nullptr, nullptr) == 0 ? 0 : 1);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  };
  const uint32_t plain = kind("theirs");
  ASSERT_NE(plain, 9u);
  os_watch_hold();
  EXPECT_EQ(kind("theirs"), plain);
  in_other_process("theirs");
  EXPECT_EQ(kind("theirs"), plain) << "as the hold found it";
  ASSERT_EQ(0, view_obj_register(h, (area + "/mine").c_str(), 9, nullptr, nullptr));
  EXPECT_EQ(kind("mine"), 9u) << "this process's own change";
  EXPECT_EQ(kind("theirs"), 9u) << "the writer read the table afresh";
  in_other_process("later");
  EXPECT_EQ(kind("later"), plain);
  os_watch_release();
  EXPECT_EQ(kind("later"), 9u);
  view::ObjTable t = on_disk(stg);
  EXPECT_EQ(t.recs.size(), 3u);
}

// The table is asked by one thread, then by several at once (a process
// that starts threads part way): every answer stays the one thread's, in a
// hold and outside one, while a writer adds objects beside them.
TEST_F(ViewBld, ThreadsAskingAtOnceGetTheOneThreadsAnswers) {
  constexpr int kFiles = 40, kThreads = 4;
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) {
    names.push_back(area + "/f" + std::to_string(i) + ".o");
    write_file(names.back(), "x");
    if (i % 2 == 0) {
      ASSERT_EQ(0, view_obj_register(h, names.back().c_str(), 9, nullptr, nullptr));
    }
  }
  auto ask = [&](int i) {
    tbs_oid_t oid{}, el{};
    uint32_t mt = 0;
    const int st = view_get_oids(names[static_cast<size_t>(i)].c_str(), 0, &oid, &el, &mt);
    return std::make_tuple(st, mt, std::string(reinterpret_cast<const char*>(oid.bytes), 16));
  };
  std::vector<std::tuple<int, uint32_t, std::string>> alone;
  for (int i = 0; i < kFiles; ++i) alone.push_back(ask(i));
  ASSERT_EQ(std::get<1>(alone[0]), 9u);
  ASSERT_NE(std::get<1>(alone[1]), 9u);
  for (const bool held : {false, true}) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; ++t)
      pool.emplace_back([&, t] {
        if (held) os_watch_hold();  // a thread's own
        for (int round = 0; round < 50; ++round)
          for (int i = 0; i < kFiles; ++i)
            if (ask((i + t * 7) % kFiles) != alone[static_cast<size_t>((i + t * 7) % kFiles)])
              ++wrong;
        if (held) os_watch_release();
      });
    // New objects beside the asked ones: the table grows while it is read.
    for (int i = 0; i < 10; ++i) {
      const std::string n = area + "/w" + std::to_string(held) + "_" + std::to_string(i);
      write_file(n, "y");
      EXPECT_EQ(0, view_obj_register(h, n.c_str(), 9, nullptr, nullptr)) << view_last_error();
    }
    for (std::thread& th : pool) th.join();
    EXPECT_EQ(wrong.load(), 0) << (held ? "in a hold" : "outside a hold");
  }
}

// Each hold begins from the journal as it is then: one left as it was
// keeps its answers; one grown by another process, torn at its end, or
// replaced by a file of the same size is read again.
TEST_F(ViewBld, EachHoldStartsFromTheJournalAsItIsNow) {
  for (const char* f : {"a", "b", "c"}) write_file(area + "/" + f, "x");
  auto kind = [&](const char* f) {
    tbs_oid_t oid{}, el{};
    uint32_t mt = 0;
    EXPECT_EQ(0, view_get_oids((area + "/" + f).c_str(), 0, &oid, &el, &mt)) << view_last_error();
    return mt;
  };
  auto in_hold = [&](const char* f) {
    os_watch_hold();
    uint32_t mt = kind(f);
    os_watch_release();
    return mt;
  };
  auto in_other_process = [&](const char* f, uint32_t mtype) {
    pid_t pid = fork();
    if (pid == 0) {
      view_handle_t* other = nullptr;
      if (view_get_handle(stg.c_str(), 0, &other) != 0) _exit(2);
      _exit(view_obj_register(other, (area + "/" + f).c_str(), mtype, nullptr, nullptr) == 0 ? 0
                                                                                             : 1);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  };
  ASSERT_EQ(0, view_obj_register(h, (area + "/a").c_str(), 9, nullptr, nullptr));
  const uint32_t plain = in_hold("b");
  ASSERT_NE(plain, 9u);
  EXPECT_EQ(in_hold("a"), 9u);
  EXPECT_EQ(in_hold("a"), 9u) << "the journal unchanged";
  in_other_process("b", 9);
  EXPECT_EQ(in_hold("b"), 9u) << "grown by another process";
  const std::string j = stg + "/object_changes";
  const std::string good = read_file(j);
  write_file(j, good + good.substr(0, 50));
  EXPECT_EQ(in_hold("b"), 9u) << "a torn tail is passed over";
  in_other_process("c", 9);
  EXPECT_EQ(in_hold("c"), 9u) << "the torn tail cut, the new record read";
  // A journal of the same size whose last record gives c its earlier type,
  // renamed over the one read.
  in_other_process("c", 7);
  const std::string now = read_file(j);
  ASSERT_EQ(now.size(), good.size() + 2 * 96u);
  EXPECT_EQ(in_hold("c"), 7u);
  std::string older = now.substr(0, now.size() - 96) + now.substr(now.size() - 2 * 96, 96);
  ASSERT_EQ(older.size(), now.size());
  write_file(j + ".new", older);
  ASSERT_EQ(0, rename((j + ".new").c_str(), j.c_str()));
  EXPECT_EQ(in_hold("c"), 9u) << "the replaced journal is read whole";
}

TEST_F(ViewBld, WriterKilledAnywhereLeavesTheTableBeforeOrAfter) {
  constexpr int kFiles = 3000;
  std::vector<std::string> files;
  std::vector<uint64_t> inos;
  for (int i = 0; i < kFiles; i++) {
    files.push_back(area + "/k" + std::to_string(i));
    write_file(files.back(), "k");
    inos.push_back(ino_of(files.back()));
  }
  struct stat any;
  ASSERT_EQ(0, stat(files[0].c_str(), &any));
  int start = 0;
  for (int round = 0; round < 4; round++) {
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      for (int i = start; i < kFiles; i++) {
        if (view_obj_register(h, files[i].c_str(), 9, nullptr, nullptr) != 0) _exit(1);
        if (write(fds[1], "+", 1) != 1) _exit(1);
      }
      _exit(0);
    }
    ASSERT_GT(pid, 0);
    close(fds[1]);
    // The first round is killed early, each later one once the table has
    // been folded once more (then mid-append or mid-fold, by chance).
    if (round == 0) {
      usleep(20000);
    } else {
      uint32_t want = static_cast<uint32_t>(round);
      EXPECT_TRUE(tv_testing::wait_until(
          [&] {
            std::ifstream in(stg + "/objects", std::ios::binary);
            char hd[16] = {};
            in.read(hd, sizeof hd);
            return in && os_le32(hd + 12) >= want;
          },
          std::chrono::seconds(60)));
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    char buf[4096];
    int acked = 0;
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) acked += static_cast<int>(n);
    close(fds[0]);
    view::ObjTable t = on_disk(stg);
    int held = 0;
    while (start + held < kFiles && t.peek(any.st_dev, inos[start + held])) held++;
    EXPECT_EQ(size_t(start + held), t.recs.size()) << "held files are a prefix, round " << round;
    EXPECT_GE(held, acked) << round;
    EXPECT_LE(held, acked + 1) << round;
    start += held;
    if (start >= kFiles) break;
    // The next change, from a fresh reader's view, holds.
    ASSERT_EQ(0, view_obj_register(h, files[start].c_str(), 9, nullptr, nullptr))
        << view_last_error();
    start++;
    EXPECT_EQ(size_t(start), on_disk(stg).recs.size());
  }
  EXPECT_GT(on_disk(stg).generation, 0u) << "the writers folded the journal in";
}

}  // namespace

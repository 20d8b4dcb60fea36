// Builds in a snapshot view: build sessions and their reference times, the
// object table (its bytes, fresh serials) and winkin of derived objects.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/support.h"
#include "view/view.h"
#include "view/view_bld.h"
#include "view/view_stg.h"

namespace fs = std::filesystem;

namespace {

using tv_testing::read_file;
using tv_testing::write_file;

class ViewBld : public ::testing::Test {
 protected:
  tv_testing::TempHome home;
  tv_testing::TempDir dir{"viewbld"};
  std::string area, stg;
  view_handle_t* h = nullptr;

  void SetUp() override {
    area = (dir.path() / "area").string();
    stg = (dir.path() / "view.stg").string();
    ASSERT_EQ(0, ws_create(area.c_str(), nullptr, 0, nullptr)) << view_last_error();
    ASSERT_EQ(0, view_create_from_hostpaths(stg.c_str(), nullptr, nullptr, nullptr, 0, 0, 0,
                                            VIEW_CREATE_SNAPSHOT, 0, nullptr, &h))
        << view_last_error();
    ASSERT_EQ(0, view_create_view_tag_uuid("bldview", stg.c_str(), "", nullptr, VIEW_NO_GPATH,
                                           nullptr, nullptr, 0, 1, 0, nullptr))
        << view_last_error();
    ASSERT_EQ(0, ws_create(area.c_str(), h, 0, nullptr)) << view_last_error();
  }
  void TearDown() override { view_free_handle(h); }
};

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

}  // namespace

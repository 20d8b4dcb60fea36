// File-status and directory-entry caches: one question per path and
// generation, exact case, long paths, links, claims.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "mmake/mf_stat.h"
#include "mmake_test_util.h"

TEST(MfStat, OneQuestionPerPathUntilInvalidated) {
  temp_cwd d;
  unsetenv("TOLVMAKE_NO_STAT_CACHE");
  d.write("Foo.c");
  mf_stat_cache_t* c = mf_stat_init();
  unsigned long before = view_xstat_calls;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(mf_stat_obj_exists(c, "Foo.c"), 0);
  EXPECT_EQ(view_xstat_calls - before, 1u);
  // Another spelling of the name is another entry on this file system.
  EXPECT_EQ(mf_stat_obj_exists(c, "foo.c"), 1002);
  EXPECT_EQ(view_xstat_calls - before, 2u);
  int64_t t = 0;
  EXPECT_EQ(mf_stat_get_dtm(c, "Foo.c", 1, &t), 0);
  EXPECT_GT(t, 0);
  EXPECT_EQ(view_xstat_calls - before, 2u);
  mf_stat_invalidate(c);
  EXPECT_EQ(mf_stat_obj_exists(c, "Foo.c"), 0);
  EXPECT_EQ(view_xstat_calls - before, 3u);
  mf_stat_inval_obj(c, "Foo.c");
  EXPECT_EQ(mf_stat_obj_exists(c, "Foo.c"), 0);
  EXPECT_EQ(view_xstat_calls - before, 4u);
  // Invalidations in a row ask once again, and a file that changed or went
  // away between them answers as it now is.
  ASSERT_EQ(unlink("Foo.c"), 0);
  mf_stat_invalidate(c);
  mf_stat_invalidate(c);
  EXPECT_EQ(mf_stat_obj_exists(c, "Foo.c"), 1002);
  EXPECT_EQ(mf_stat_obj_exists(c, "Foo.c"), 1002);
  EXPECT_EQ(view_xstat_calls - before, 5u);
  d.write("Foo.c");
  mf_stat_invalidate(c);
  EXPECT_EQ(mf_stat_obj_exists(c, "Foo.c"), 0);
  EXPECT_EQ(view_xstat_calls - before, 6u);
  before = view_xstat_calls;
  // A path of 1024 bytes or more fails and is not cached.
  std::string longp(1024, 'a');
  EXPECT_EQ(mf_stat_obj_exists(c, longp.c_str()), 1001);
  EXPECT_EQ(view_xstat_calls - before, 0u);
  struct stat sb;
  EXPECT_EQ(mf_stat_fileutl_stat("Foo.c", &sb), 0);
  EXPECT_NE(mf_stat_fileutl_stat("missing.c", &sb), 0);  // never a success
  view_vstat_t v;
  EXPECT_EQ(mf_stat_view_info(c, "Foo.c", 0, &v, nullptr, nullptr, nullptr), 1003);
  EXPECT_EQ(v.fstat.type, unsigned(VIEW_FTYPE_REG));
  mf_stat_term(c);
}

// The raw status the cache took of a name stands as a fresh one only until
// it is forgotten (or the cache invalidated): an answer the cache gives
// from its entry later is no fresh status, and neither is a missing name.
TEST(MfStat, FreshStatusesLastUntilForgotten) {
  temp_cwd d;
  unsetenv("TOLVMAKE_NO_STAT_CACHE");
  d.write("a.c", "four");
  mf_stat_fresh_enable();
  mf_stat_fresh_forget();
  mf_stat_cache_t* c = mf_stat_init();
  struct stat sb, now;
  ASSERT_EQ(lstat("a.c", &now), 0);
  EXPECT_EQ(mf_stat_obj_exists(c, "a.c"), 0);
  ASSERT_EQ(mf_stat_fresh_lstat("a.c", &sb), 1);
  EXPECT_EQ(sb.st_ino, now.st_ino);
  EXPECT_EQ(sb.st_size, 4);
  for (const char* other : {"./a.c", "a.c/", "b.c", ""})
    EXPECT_EQ(mf_stat_fresh_lstat(other, &sb), 0);
  // By length: the name is the bytes counted, whatever follows them.
  EXPECT_EQ(mf_stat_fresh_lstat_n("a.c/b.c", 3, &sb), 1);
  EXPECT_EQ(sb.st_ino, now.st_ino);
  for (const auto& [text, n] : {std::pair{"a.c/", 4}, std::pair{"a.c", 2}, std::pair{"a.c", 0}})
    EXPECT_EQ(mf_stat_fresh_lstat_n(text, static_cast<size_t>(n), &sb), 0) << text << " " << n;
  EXPECT_EQ(mf_stat_obj_exists(c, "b.c"), 1002);
  EXPECT_EQ(mf_stat_fresh_lstat("b.c", &sb), 0);
  mf_stat_fresh_forget();
  EXPECT_EQ(mf_stat_obj_exists(c, "a.c"), 0);  // from the entry
  EXPECT_EQ(mf_stat_fresh_lstat("a.c", &sb), 0);
  // A rewrite then an invalidation: the next question takes the new status.
  d.write("a.c", "seven b");
  mf_stat_invalidate(c);
  EXPECT_EQ(mf_stat_fresh_lstat("a.c", &sb), 0);
  EXPECT_EQ(mf_stat_obj_exists(c, "a.c"), 0);
  ASSERT_EQ(mf_stat_fresh_lstat("a.c", &sb), 1);
  EXPECT_EQ(sb.st_size, 7);
  mf_stat_invalidate(c);
  EXPECT_EQ(mf_stat_fresh_lstat("a.c", &sb), 0);
  mf_stat_term(c);
}

// Thousands of paths, most of them missing, through the table's growth:
// each is asked once per generation and answers with the file's own status.
TEST(MfStat, ManyPathsOneQuestionEachWithTheFilesStatus) {
  temp_cwd d;
  unsetenv("TOLVMAKE_NO_STAT_CACHE");
  ASSERT_EQ(mkdir("dir", 0755), 0);
  d.write("dir/real.c", "twelve bytes");
  ASSERT_EQ(chmod("dir/real.c", 0640), 0);
  mf_stat_cache_t* c = mf_stat_init();
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) names.push_back("dir/m" + std::to_string(i) + ".c");
  names.push_back("dir/real.c");
  for (int round = 0; round < 2; ++round) {
    if (round) mf_stat_invalidate(c);
    unsigned long before = view_xstat_calls;
    for (int pass = 0; pass < 2; ++pass)
      for (const std::string& n : names)
        EXPECT_EQ(mf_stat_obj_exists(c, n.c_str()), n == "dir/real.c" ? 0 : 1002) << n;
    EXPECT_EQ(view_xstat_calls - before, names.size());
  }
  struct stat sb;
  ASSERT_EQ(lstat("dir/real.c", &sb), 0);
  view_vstat_t v;
  EXPECT_EQ(mf_stat_view_info(c, "dir/real.c", 0, &v, nullptr, nullptr, nullptr), 1003);
  EXPECT_EQ(v.fstat.type, unsigned(VIEW_FTYPE_REG));
  EXPECT_EQ(v.fstat.size, 12u);
  EXPECT_EQ(v.fstat.mode & 07777, 0640u);
  EXPECT_EQ(v.fstat.nlink, static_cast<uint32_t>(sb.st_nlink));
  EXPECT_EQ(v.fstat.nodeid, static_cast<uint64_t>(sb.st_ino));
  EXPECT_EQ(v.fstat.mtime.sec, static_cast<uint32_t>(sb.st_mtime));
  EXPECT_EQ(v.fstat.ctime.sec, static_cast<uint32_t>(sb.st_ctime));
  int64_t t = 0;
  EXPECT_EQ(mf_stat_get_dtm(c, "dir/real.c", 0, &t), 0);
  EXPECT_EQ(t, static_cast<int64_t>(sb.st_mtime));
  // One entry flushed alone among thousands.
  unsigned long before = view_xstat_calls;
  mf_stat_inval_obj(c, "dir/m1234.c");
  EXPECT_EQ(mf_stat_obj_exists(c, "dir/m1234.c"), 1002);
  EXPECT_EQ(mf_stat_obj_exists(c, "dir/m1235.c"), 1002);
  EXPECT_EQ(view_xstat_calls - before, 1u);
  mf_stat_term(c);
}

// A backslash spelling and the slash spelling are one entry whichever is
// asked first, through invalidations of either.
TEST(MfStat, SpellingsOfOnePathShareTheirEntry) {
  temp_cwd d;
  unsetenv("TOLVMAKE_NO_STAT_CACHE");
  ASSERT_EQ(mkdir("dir", 0755), 0);
  d.write("dir/real.c");
  mf_stat_fresh_enable();
  for (bool slash_first : {true, false}) {
    mf_stat_fresh_forget();
    mf_stat_cache_t* c = mf_stat_init();
    const char* first = slash_first ? "dir/real.c" : "dir\\real.c";
    const char* second = slash_first ? "dir\\real.c" : "dir/real.c";
    unsigned long before = view_xstat_calls;
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(mf_stat_obj_exists(c, first), 0);
      EXPECT_EQ(mf_stat_obj_exists(c, second), 0);
    }
    // The status taken is fresh under the key, the slash spelling.
    struct stat sb;
    EXPECT_EQ(mf_stat_fresh_lstat("dir/real.c", &sb), 1) << first;
    EXPECT_EQ(view_xstat_calls - before, 1u) << first;
    mf_stat_inval_obj(c, second);
    EXPECT_EQ(mf_stat_obj_exists(c, first), 0);
    EXPECT_EQ(view_xstat_calls - before, 2u) << first;
    ASSERT_EQ(unlink("dir/real.c"), 0);
    mf_stat_invalidate(c);
    EXPECT_EQ(mf_stat_obj_exists(c, second), 1002);
    EXPECT_EQ(mf_stat_obj_exists(c, first), 1002);
    EXPECT_EQ(view_xstat_calls - before, 3u) << first;
    d.write("dir/real.c");
    mf_stat_term(c);
  }
}

// A caller's buffer asked again after its text changed is asked as the
// new path: the answer never comes from the address alone.
TEST(MfStat, ABufferAskedAgainIsAskedByItsText) {
  temp_cwd d;
  unsetenv("TOLVMAKE_NO_STAT_CACHE");
  d.write("a1.c");
  mf_stat_cache_t* c = mf_stat_init();
  char buf[16] = "a1.c";
  unsigned long before = view_xstat_calls;
  EXPECT_EQ(mf_stat_obj_exists(c, buf), 0);
  for (const char* other : {"a2.c", "a1.cc", "a1"}) {
    std::strcpy(buf, other);
    EXPECT_EQ(mf_stat_obj_exists(c, buf), 1002) << other;
  }
  std::strcpy(buf, "a1.c");
  int64_t t = 0;
  EXPECT_EQ(mf_stat_get_dtm(c, buf, 0, &t), 0);
  EXPECT_EQ(view_xstat_calls - before, 4u);
  mf_stat_term(c);
}

TEST(MfStat, LinksAndDanglingLinks) {
  temp_cwd d;
  d.write("target");
  ASSERT_EQ(symlink("target", "link"), 0);
  ASSERT_EQ(symlink("missing", "dangling"), 0);
  mf_stat_cache_t* c = mf_stat_init();
  int64_t t;
  EXPECT_EQ(mf_stat_obj_exists(c, "dangling"), 0);
  EXPECT_EQ(mf_stat_get_dtm(c, "dangling", 1, &t), 1002);
  EXPECT_EQ(mf_stat_get_dtm(c, "dangling", 0, &t), 0);
  EXPECT_EQ(mf_stat_get_dtm(c, "link", 1, &t), 0);
  EXPECT_EQ(mf_utl_obj_exists("dangling"), 0);
  EXPECT_EQ(mf_utl_obj_exists("nothing"), 1002);
  EXPECT_EQ(mf_utl_get_dtm("dangling", 1, &t), 1002);
  // The followed record is flushed with the entry: the link now names a file.
  d.write("missing");
  mf_stat_invalidate(c);
  EXPECT_EQ(mf_stat_get_dtm(c, "dangling", 1, &t), 0);
  mf_stat_term(c);
}

TEST(MfStat, ResolvedPathCache) {
  temp_cwd d;
  ASSERT_EQ(mf_stat_init_cached_resolve_abspn(MF_AREA_HEAP), 0);
  char buf[4096];
  ASSERT_EQ(mf_stat_cached_resolve_abspn("sub/../x", buf, sizeof buf, 0), 0);
  EXPECT_EQ(std::string(buf), d.path + "/x");
  captured_messages m;
  char small[10];
  EXPECT_EQ(mf_stat_cached_resolve_abspn("sub/../x", small, sizeof small, 0), 1084);
  EXPECT_TRUE(m.has("Target pathname exceeded length of supplied buffer (10 bytes)"));
  mf_stat_finalize_cached_resolve_abspn();
}

TEST(MfDirent, OneReadPerDirectoryAndGeneration) {
  temp_cwd d;
  d.write("a.txt");
  d.write("b.txt");
  mf_dirent_init(MF_AREA_HEAP);
  mf_stat_init_cached_resolve_abspn(MF_AREA_HEAP);
  unsigned long before = mf_dirent_reads;
  EXPECT_EQ(mf_dirent_exists("a.txt"), KS_ST_OK);
  EXPECT_EQ(mf_dirent_exists("b.txt"), KS_ST_OK);
  EXPECT_EQ(mf_dirent_exists("A.TXT"), KS_ST_NOT_FOUND);
  EXPECT_EQ(mf_dirent_reads - before, 1u);
  d.write("c.txt");
  EXPECT_EQ(mf_dirent_exists("c.txt"), KS_ST_NOT_FOUND);  // not seen in this generation
  EXPECT_EQ(mf_dirent_update(MF_DIRENT_CLAIM_FILE_CREATE, (d.path + "/c.txt").c_str()), KS_ST_OK);
  EXPECT_EQ(mf_dirent_exists("c.txt"), KS_ST_OK);
  EXPECT_EQ(mf_dirent_update(MF_DIRENT_CLAIM_FILE_DELETE, (d.path + "/a.txt").c_str()), KS_ST_OK);
  EXPECT_EQ(mf_dirent_exists("a.txt"), KS_ST_NOT_FOUND);
  EXPECT_EQ(mf_dirent_update(MF_DIRENT_BUMP_GENERATION, nullptr), KS_ST_OK);
  EXPECT_EQ(mf_dirent_exists("a.txt"), KS_ST_OK);
  EXPECT_EQ(mf_dirent_reads - before, 2u);
  EXPECT_EQ(mf_dirent_exists("a.txt/inner"), KS_ST_NOT_FOUND);  // a file as directory
  EXPECT_EQ(mf_dirent_exists(std::string(1024, 'x').c_str()), KS_ST_ERR);
  {
    captured_messages m;
    EXPECT_EQ(mf_dirent_update(7, "x"), KS_ST_ERR);
    EXPECT_TRUE(m.has("Unknown dir-ent update request (7)"));
  }
  mf_dirent_term();
  mf_stat_finalize_cached_resolve_abspn();
}

// Lists, ordered hashes, the option parser, wildcards and "%" patterns.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ks/cl.h"
#include "ks/hash_ostr.h"
#include "ks/list.h"
#include "ks/stg.h"
#include "ks/wild.h"
#include "testing/support.h"

TEST(KsList, OrderInsertRemoveAndCursor) {
  for (stg_area_t area : {stg_area_t(nullptr), stg_create_area(0)}) {
    list_handle_t l = list_create(area, 0);
    char a[] = "a", b[] = "b", c[] = "c";
    ASSERT_EQ(list_append(l, b), 0);
    list_prepend(l, a);
    list_append(l, c);
    for (int i = 0; i < 100; ++i) list_append(l, c);  // forces growth in the area
    EXPECT_EQ(list_count(l), 103u);
    EXPECT_EQ(list_remove_at(l, 1), b);
    std::string seen;
    int cur = 0;
    void* e;
    while ((e = list_next(l, &cur)) != nullptr) seen += *static_cast<char*>(e);
    EXPECT_EQ(cur, 0);
    EXPECT_EQ(seen.size(), 102u);
    EXPECT_EQ(seen.substr(0, 2), "ac");
    list_destroy(&l);
    EXPECT_EQ(l, nullptr);
    stg_free_area(area);
  }
}

// A heap list's first items share its block: growing out of it (by append,
// insert at the front or reserve) keeps every item in order.
TEST(KsList, HeapListGrowsOutOfItsFirstRoom) {
  int v[12];
  for (size_t n : {0u, 3u, 4u, 5u, 12u}) {
    for (bool reserve_first : {false, true}) {
      list_handle_t l = list_create(nullptr, 0);
      if (reserve_first) {
        ASSERT_EQ(list_reserve(l, n + 1), 0);
      }
      for (size_t i = 1; i < n; ++i) ASSERT_EQ(list_append(l, &v[i]), 0);
      if (n) {
        ASSERT_EQ(list_insert_at(l, 0, &v[0]), 0);
      }
      ASSERT_EQ(list_count(l), n) << n;
      for (size_t i = 0; i < n; ++i) EXPECT_EQ(list_nth(l, i), &v[i]) << n << " " << i;
      list_destroy(&l);
    }
  }
}

TEST(KsHashOstr, WalksInEntryOrderAndReentersAtTheEnd) {
  hash_ostr_t* t = hash_ostr_create(4, sizeof(int));
  for (const char* k : {"zeta", "alpha", "mid"}) {
    void* slot;
    ASSERT_EQ(hash_ostr_enter(t, k, &slot), 0);
    *static_cast<int*>(slot) = k[0];
  }
  EXPECT_EQ(hash_ostr_enter(t, "alpha", nullptr), 1);
  EXPECT_EQ(hash_ostr_remove(t, "zeta"), 1);
  hash_ostr_enter(t, "zeta", nullptr);
  std::vector<std::string> keys;
  uint64_t cur = 0;
  const char* k;
  while (hash_ostr_next_in_order(t, &cur, &k, nullptr)) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"alpha", "mid", "zeta"}));
  EXPECT_EQ(*static_cast<int*>(hash_ostr_lookup(t, "mid")), 'm');
  EXPECT_EQ(*static_cast<int*>(hash_ostr_lookup(t, "zeta")), 0);  // a fresh slot
  hash_ostr_delete(&t);
}

// One key measured and hashed once answers in each table as the plain
// lookup does: found, absent, and in an empty table.
TEST(KsHashOstr, AKeyHashedOnceIsLookedUpInSeveralTables) {
  hash_ostr_t* a = hash_ostr_create(4, sizeof(int));
  hash_ostr_t* b = hash_ostr_create(4, sizeof(int));
  hash_ostr_t* empty = hash_ostr_create(4, sizeof(int));
  for (int i = 0; i < 40; ++i) {
    const std::string k = "name" + std::to_string(i);
    void* slot;
    ASSERT_EQ(hash_ostr_enter(i % 2 ? a : b, k.c_str(), &slot), 0);
    *static_cast<int*>(slot) = i;
  }
  for (const char* name : {"name7", "name12", "name", "name120", ""}) {
    SCOPED_TRACE(name);
    hash_ostr_key_t k;
    hash_ostr_key(name, &k);
    for (hash_ostr_t* t : {a, b, empty})
      EXPECT_EQ(hash_ostr_lookup_key(t, &k), hash_ostr_lookup(t, name));
  }
  hash_ostr_key_t k;
  hash_ostr_key("name7", &k);
  ASSERT_NE(hash_ostr_lookup_key(a, &k), nullptr);
  EXPECT_EQ(*static_cast<int*>(hash_ostr_lookup_key(a, &k)), 7);
  for (hash_ostr_t* t : {a, b, empty}) hash_ostr_delete(&t);
}

TEST(KsCl, OptionsAndOperandsAlternate) {
  const char* argv[] = {"prog", "-kn", "-fmk", "all", "--keep=1", "-C", "gnu", "X=1", "-Z", "-f"};
  cl_handle_t* h = cl_parse_argv(10, const_cast<char**>(argv), "f:C:kn");
  std::string trace;
  const char *arg, *lng, *opnd;
  for (;;) {
    bool any = false;
    int c;
    while ((c = cl_getopt_long(h, &arg, &lng)) != -1) {
      any = true;
      if (c == 0)
        trace += std::string("[--") + lng + "]";
      else if (c == '?' || c == ':')
        trace += std::string("{") + char(c) + cl_erropt(h) + "}";
      else
        trace += std::string("-") + char(c) + (arg ? std::string("=") + arg : "");
    }
    while ((opnd = cl_getarg_noopt(h)) != nullptr)
      any = true, trace += std::string("<") + opnd + ">";
    if (!any) break;
  }
  EXPECT_EQ(trace, "-k-n-f=mk<all>[--keep=1]-C=gnu<X=1>{?-Z}{:-f}");
  cl_destroy(&h);
}

TEST(KsWild, GlobAndPatterns) {
  tv_testing::TempDir tmp("kswild");
  const char* dir = tmp.path().c_str();
  for (const char* n : {"b.c", "a.c", "x.h"}) {
    std::string p = std::string(dir) + "/" + n;
    std::fclose(std::fopen(p.c_str(), "w"));
  }
  char* r = nullptr;
  ASSERT_EQ(wild_glob("*.c", dir, &r), 0);
  EXPECT_STREQ(r, "a.c b.c");
  stg_free(r);
  EXPECT_EQ(wild_glob("*.zz", dir, &r), WILD_NO_MATCH);
  EXPECT_EQ(r, nullptr);
  EXPECT_TRUE(fileutl_patt_match("%.c", "a.c"));
  EXPECT_TRUE(fileutl_patt_match("%", ""));
  EXPECT_FALSE(fileutl_patt_match("ab%ba", "aba"));  // prefix and suffix must not overlap
  EXPECT_TRUE(fileutl_patt_match("lib", "lib"));
  char buf[64];
  ASSERT_EQ(fileutl_abspn("/a/./b/../c", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "/a/c");
  EXPECT_EQ(fileutl_abspn("/aaaaaaaaaaaaaaaa", buf, 8), -1);
}

// Memory areas, counted arrays, hash tables, lists and bounded strings.

#include "ks/hash.h"
#include "ks/llist.h"
#include "ks/num_stats.h"
#include "ks/stg.h"
#include "ks/strutl.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

TEST(KsStg, AreaBlocksAreZeroedAlignedAndFreedTogether) {
  stg_area_t a = stg_create_area(64);
  ASSERT_NE(a, nullptr);
  char* small = static_cast<char*>(stg_alloc(a, 10));
  char* big = static_cast<char*>(stg_alloc(a, 1000));  // larger than a chunk
  char* after = static_cast<char*>(stg_alloc(a, 20));
  ASSERT_TRUE(small && big && after);
  for (char* p : {small, big, after}) EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  EXPECT_EQ(std::string(big, big + 1000), std::string(1000, '\0'));
  std::memset(small, 'x', 10);
  std::memset(big, 'y', 1000);
  std::memset(after, 'z', 20);
  EXPECT_EQ(small[9], 'x');  // blocks do not overlap
  EXPECT_STREQ(stg_area_strdup(a, "kept"), "kept");
  EXPECT_EQ(stg_area_used(a), 10u + 1000u + 20u + 5u);
  stg_delete_area(&a);  // the sanitizer reports any block left behind
  EXPECT_EQ(a, nullptr);
}

// Blocks left as they were come from the same chunks, aligned and counted
// alike; without an area they come from the heap.
TEST(KsStg, UnsetBlocksShareTheAreaAndItsCount) {
  stg_area_t a = stg_create_area(64);
  ASSERT_NE(a, nullptr);
  char* cleared = static_cast<char*>(stg_alloc(a, 10));
  char* unset = static_cast<char*>(stg_alloc_unset(a, 30));
  char* big = static_cast<char*>(stg_alloc_unset(a, 1000));
  ASSERT_TRUE(cleared && unset && big);
  for (char* p : {unset, big}) EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  std::memset(unset, 'u', 30);
  std::memset(big, 'b', 1000);
  EXPECT_EQ(std::string(cleared, cleared + 10), std::string(10, '\0'));  // no overlap
  EXPECT_EQ(stg_area_used(a), 10u + 30u + 1000u);
  stg_delete_area(&a);
  void* heap = stg_alloc_unset(nullptr, 24);
  ASSERT_NE(heap, nullptr);
  std::memset(heap, 'h', 24);
  stg_free(heap);  // the sanitizer reports it if it were not the heap's
}

TEST(KsStg, ResetAreaTakesBackEverythingAndStaysUsable) {
  for (bool oversized_first : {false, true}) {
    stg_area_t a = stg_create_area(64);
    ASSERT_NE(a, nullptr);
    if (oversized_first) {
      ASSERT_NE(stg_alloc(a, 500), nullptr);  // a block of its own
    }
    for (int round = 0; round < 3; ++round) {
      char* first = static_cast<char*>(stg_alloc(a, 10));
      ASSERT_NE(first, nullptr);
      EXPECT_EQ(std::string(first, first + 10), std::string(10, '\0'));  // cleared again
      std::memset(first, 'x', 10);
      for (int i = 0; i < 8; ++i) std::memset(stg_alloc(a, 20), 'y', 20);  // more chunks
      std::memset(stg_alloc(a, 1000), 'z', 1000);                          // and a big one
      EXPECT_STREQ(stg_area_strdup(a, "after"), "after");
      stg_reset_area(a);
      EXPECT_EQ(stg_area_used(a), 0u);
    }
    stg_delete_area(&a);  // the sanitizer reports a block reset lost or freed twice
  }
  stg_reset_area(nullptr);
}

TEST(KsStg, CountedArrayHeaderAndGrowth) {
  for (stg_area_t area : {static_cast<stg_area_t>(nullptr), stg_create_area(0)}) {
    auto* v = static_cast<uint32_t*>(stg_array_create(area, 4, sizeof(uint32_t)));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(stg_array_capacity(v), 4u);
    EXPECT_EQ(stg_array_elsize(v), 4u);
    EXPECT_EQ(stg_array_area(v), area);
    for (uint32_t i = 0; i < 4; ++i) v[i] = i + 1;
    v = static_cast<uint32_t*>(stg_array_grow(v, 9));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(stg_array_capacity(v), 9u);
    EXPECT_EQ(v[3], 4u);
    EXPECT_EQ(v[8], 0u);
    stg_array_free(v);
    stg_free_area(area);
  }
  EXPECT_EQ(stg_array_create(nullptr, SIZE_MAX / 2, 8), nullptr);  // size overflow refused
}

TEST(KsHash, StringTableEnterLookupScanRemove) {
  hash_table_t* t = hash_str_create(3, 24);
  ASSERT_NE(t, nullptr);
  std::map<std::string, int> want;
  for (int i = 0; i < 50; ++i) {
    std::string k = "/vobs/dir" + std::to_string(i);
    void* slot = nullptr;
    ASSERT_EQ(hash_str_enter(t, k.c_str(), &slot), 0);
    EXPECT_EQ(std::memcmp(slot, std::string(24, '\0').data(), 24), 0);
    std::memcpy(slot, &i, sizeof i);
    want[k] = i;
  }
  void* slot = nullptr;
  EXPECT_EQ(hash_str_enter(t, "/vobs/dir7", &slot), 1);
  EXPECT_EQ(*static_cast<int*>(slot), 7);
  EXPECT_EQ(hash_str_lookup(t, "/vobs/dir"), nullptr);
  std::map<std::string, int> seen;
  hash_scan_t scan = 0;
  const char* key;
  while (hash_str_next(t, &scan, &key, &slot)) seen[key] = *static_cast<int*>(slot);
  EXPECT_EQ(seen, want);
  EXPECT_EQ(hash_str_next(t, &scan, &key, &slot), 0);  // stays at the end
  EXPECT_EQ(hash_str_remove(t, "/vobs/dir7"), 1);
  EXPECT_EQ(hash_str_remove(t, "/vobs/dir7"), 0);
  EXPECT_EQ(hash_count(t), 49u);
  hash_delete_ht(t);
}

TEST(KsHash, IntegerAndFixedLengthKeys) {
  hash_table_t* t = hash_int_create(80, 4);
  hash_set_dynamic(t, 1);
  for (uint32_t i = 1; i <= 1000; ++i) {
    void* slot;
    ASSERT_EQ(hash_int_enter(t, i * 7919u, &slot), 0);
    *static_cast<void**>(slot) = reinterpret_cast<void*>(uintptr_t(i));
  }
  void* slot;
  EXPECT_EQ(hash_int_enter(t, 7919u * 5, &slot), 1);
  EXPECT_EQ(*static_cast<void**>(slot), reinterpret_cast<void*>(uintptr_t(5)));
  EXPECT_EQ(hash_int_lookup(t, 3), nullptr);
  std::set<uint64_t> keys;
  hash_scan_t scan = 0;
  uint64_t k;
  while (hash_int_next(t, &scan, &k, nullptr)) keys.insert(k);
  EXPECT_EQ(keys.size(), 1000u);
  EXPECT_TRUE(keys.count(7919u * 1000));
  hash_delete_ht(t);

  unsigned char oid[16] = {1, 2, 3};
  hash_table_t* f = hash_flen_create(16, 16, 8);
  EXPECT_EQ(hash_flen_enter(f, oid, nullptr), 0);
  oid[15] = 9;
  EXPECT_EQ(hash_flen_lookup(f, oid), nullptr);
  oid[15] = 0;
  EXPECT_NE(hash_flen_lookup(f, oid), nullptr);
  hash_delete_ht(f);
}

// Keys kept by pointer and compared through the caller's callbacks.
uint32_t icase_hash(const void* key, size_t) {
  uint32_t h = 0;
  for (char c : *static_cast<const std::string*>(key))
    h = h * 31 + static_cast<uint32_t>(std::tolower(c));
  return h;
}
int icase_eq(const void* a, const void* b, size_t) {
  return strutl_stricoll(static_cast<const std::string*>(a)->c_str(),
                         static_cast<const std::string*>(b)->c_str()) == 0;
}

TEST(KsHash, CallerCallbacksKeepKeysByPointer) {
  hash_table_t* t = hash_flen_create_with_fns(4, 4, 0, sizeof(std::string), icase_hash, icase_eq);
  ASSERT_NE(t, nullptr);
  hash_set_dynamic(t, 10);
  auto* k1 = new std::string("Main");
  auto* k2 = new std::string("dev");
  void* slot;
  ASSERT_EQ(hash_flen_enter(t, k1, &slot), 0);
  *static_cast<void**>(slot) = k1;  // a pointer fits the slot even when 4 was asked
  ASSERT_EQ(hash_flen_enter(t, k2, &slot), 0);
  std::string probe = "MAIN";
  EXPECT_EQ(hash_flen_enter(t, &probe, &slot), 1);  // present: the stored key is kept
  EXPECT_EQ(*static_cast<void**>(slot), k1);
  EXPECT_NE(hash_flen_lookup(t, &probe), nullptr);
  hash_scan_t scan = 0;
  const void* key;
  std::set<const void*> seen;
  while (hash_flen_next(t, &scan, &key, nullptr)) seen.insert(key);
  EXPECT_EQ(seen, (std::set<const void*>{k1, k2}));
  hash_term_scan(t, &scan);
  EXPECT_EQ(scan, 0u);
  const void* stored = nullptr;
  ASSERT_EQ(hash_flen_free(t, &probe, &stored, &slot), 1);
  EXPECT_EQ(stored, k1);  // handed back, still readable
  EXPECT_EQ(*static_cast<void**>(slot), k1);
  delete static_cast<const std::string*>(stored);
  EXPECT_EQ(hash_flen_free(t, &probe, &stored, &slot), 0);
  EXPECT_EQ(hash_count(t), 1u);
  hash_delete_ht(t);
  delete k2;
}

struct item {
  llist_d_t link;  // first member
  int value;
};

TEST(KsLlist, InsertAppendRemove) {
  llist_d_t head;
  llist_d_init(&head);
  EXPECT_TRUE(llist_d_empty(&head));
  item a{{}, 1}, b{{}, 2}, c{{}, 3};
  llist_d_insert(&head, &a.link);  // front
  llist_d_append(&head, &c.link);  // back
  llist_d_insert(&head, &b.link);  // front: b a c
  std::string order;
  for (llist_d_t* n = head.next; n != &head; n = n->next)
    order += std::to_string(reinterpret_cast<item*>(n)->value);
  EXPECT_EQ(order, "213");
  llist_d_remove(&a.link);
  llist_d_remove(&a.link);  // harmless twice
  order.clear();
  for (llist_d_t* n = head.prev; n != &head; n = n->prev)
    order += std::to_string(reinterpret_cast<item*>(n)->value);
  EXPECT_EQ(order, "32");
  llist_d_remove(&b.link);
  llist_d_remove(&c.link);
  EXPECT_TRUE(llist_d_empty(&head));
}

TEST(KsStrutl, BoundedHelpers) {
  char buf[6];
  std::memset(buf, 'Q', sizeof buf);
  EXPECT_EQ(strutl_cpy_buf(buf, sizeof buf, "hello"), 0);
  EXPECT_STREQ(buf, "hello");
  EXPECT_NE(strutl_cpy_buf(buf, sizeof buf, "hello!"), 0);
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(strutl_concat(buf, sizeof buf, "a", "/", "b", (char*)nullptr), 0);
  EXPECT_STREQ(buf, "a/b");
  EXPECT_NE(strutl_concat(buf, sizeof buf, "/vobs", "/", "x", (char*)nullptr), 0);
  EXPECT_STREQ(buf, "/vobs");
  char* heap = nullptr;
  EXPECT_EQ(strutl_concat_heap(&heap, "/var", "/", std::string(300, 'd').c_str(), (char*)nullptr),
            0);
  EXPECT_EQ(std::strlen(heap), 305u);
  stg_free(heap);
  EXPECT_EQ(strutl_snprintf(buf, sizeof buf, "%d-%s", 12, "abcdef"), 9);
  EXPECT_STREQ(buf, "12-ab");
  EXPECT_TRUE(strutl_find_str("tolvsync_client", "sync"));
  EXPECT_FALSE(strutl_find_str("client", "sync"));
  EXPECT_EQ(strutl_stricoll("Foo.C", "foo.c"), 0);
  EXPECT_LT(strutl_stricoll("abc", "ABD"), 0);
  EXPECT_GT(strutl_stricoll("abcd", "ABC"), 0);
  EXPECT_EQ(strutl_cvt_case_string("MiXeD", buf, sizeof buf, 0), 0);
  EXPECT_STREQ(buf, "mixed");
  EXPECT_NE(strutl_cvt_case_string("toolong", buf, sizeof buf, 1), 0);
  EXPECT_STREQ(buf, "TOOLO");
  struct Ws {
    const char *a, *b;
    bool equal;
  } ws[] = {
      {"  int  x =\t1;\n", "int x = 1;", true},
      {"int x=1;", "int x = 1;", false},  // a run counts as one blank, not as nothing
      {"a \t\r\n b", "a b\n", true},
      {"", " \n", true},
      {"ab", "a b", false},
  };
  for (const Ws& w : ws) EXPECT_EQ(strutl_cmp_ignore_whitespace(w.a, w.b) == 0, w.equal) << w.a;
  EXPECT_LT(strutl_cmp_ignore_whitespace("a", "a b"), 0);
  const char* path = "a\\b/c\\d";
  EXPECT_EQ(strutl_strrpbrk(path, "/\\"), path + 5);
  EXPECT_EQ(strutl_strrpbrk("abc", "/\\"), nullptr);
}

TEST(KsNumStats, Accumulators) {
  num_stats_d_t d{};
  for (double x : {0.5, 2.0, 1.5}) num_stats_accumulate_d(&d, x);
  EXPECT_EQ(d.count, 3u);
  EXPECT_DOUBLE_EQ(d.min, 0.5);
  EXPECT_DOUBLE_EQ(d.max, 2.0);
  EXPECT_DOUBLE_EQ(num_stats_mean_d(&d), 4.0 / 3);
  num_stats_i_t i{};
  num_stats_accumulate_i(&i, 0xFFFFFFFFu);
  num_stats_accumulate_i(&i, 3);
  EXPECT_EQ(i.sum_hi, 1u);  // the sum carries into the high word
  EXPECT_EQ(i.sum_lo, 2u);
  EXPECT_EQ(i.min, 3u);
  EXPECT_EQ(i.max, 0xFFFFFFFFu);
  num_stats_i_t empty{};
  EXPECT_EQ(num_stats_mean_i(&empty), 0.0);
}

}  // namespace

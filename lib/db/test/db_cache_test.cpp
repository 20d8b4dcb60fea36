// The bounded entry cache: eviction by recency under a byte budget.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "db/db_cache.h"

namespace {

uint32_t hash_str(const void* k) {
  return (uint32_t)std::hash<std::string>()((const char*)k);
}
int eq_str(const void* a, const void* b) {
  return strcmp((const char*)a, (const char*)b) == 0;
}
std::vector<std::string> released;
void note_release(const void* k, void*) {
  released.push_back((const char*)k);
}

db_cache_t* make(uint32_t budget) {
  released.clear();
  return db__cache_alloc(7, budget, 1, 1, hash_str, eq_str, note_release);
}

// Adds key with data bytes so that the entry costs `cost`.
void add(db_cache_t* c, const char* key, uint32_t cost, char fill) {
  uint32_t klen = (uint32_t)strlen(key) + 1;
  void** k = nullptr;
  void** d = nullptr;
  db__cache_add_entry(c, key, klen, cost - klen - 8, &k, &d);
  memset(*d, fill, cost - klen - 8);
}

}  // namespace

TEST(DbCache, EvictsTheOldestOverBudget) {
  db_cache_t* c = make(100);
  add(c, "a", 60, 'a');
  add(c, "b", 50, 'b');
  EXPECT_EQ((std::vector<std::string>{"a"}), released);
  EXPECT_EQ(0, db__cache_find_entry(c, "a", nullptr));
  void* data = nullptr;
  EXPECT_EQ(1, db__cache_find_entry(c, "b", &data));
  EXPECT_EQ('b', *(char*)data);
  db__cache_free(&c);
  EXPECT_EQ(nullptr, c);
  EXPECT_EQ(2u, released.size());
}

TEST(DbCache, OversizedEntryIsKeptAlone) {
  db_cache_t* c = make(100);
  add(c, "small", 20, 's');
  add(c, "big", 150, 'B');
  uint32_t total, largest, count, probes, hits;
  db__cache_stats(c, &total, &largest, &count, &probes, &hits);
  EXPECT_EQ(150u, total);
  EXPECT_EQ(150u, largest);
  EXPECT_EQ(1u, count);
  db__cache_free(&c);
}

TEST(DbCache, FindRenewsAndCountsProbes) {
  db_cache_t* c = make(100);
  add(c, "a", 40, 'a');
  add(c, "b", 40, 'b');
  EXPECT_EQ(1, db__cache_find_entry(c, "a", nullptr));  // "b" is now the oldest
  EXPECT_EQ(0, db__cache_find_entry(c, "zz", nullptr));
  add(c, "c", 40, 'c');
  EXPECT_EQ((std::vector<std::string>{"b"}), released);
  uint32_t total, largest, count, probes, hits;
  db__cache_stats(c, &total, &largest, &count, &probes, &hits);
  EXPECT_EQ(2u, probes);
  EXPECT_EQ(1u, hits);
  EXPECT_EQ(2u, count);
  db__cache_free(&c);
}

TEST(DbCache, SameKeyTwiceFindsTheLater) {
  db_cache_t* c = make(1000);
  add(c, "k", 20, '1');
  add(c, "k", 20, '2');
  void* data = nullptr;
  ASSERT_EQ(1, db__cache_find_entry(c, "k", &data));
  EXPECT_EQ('2', *(char*)data);
  db__cache_free(&c);
}

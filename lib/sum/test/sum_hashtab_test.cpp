// Hash tables: ownership of keys and values, replacement rules, copies,
// iteration and list-pointer tables.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "sum/sum_hashtab.h"
#include "sum_capture.h"

namespace {

// A key like the repository wrappers: hashed by database id, equal only in
// the same repository.
struct DbKey {
  int dbid;
  int repo;
  int tag = 0;  // not compared: tells which copy the table kept
};

}  // namespace

template <>
struct SUM_HashKey<DbKey> {
  static uint32_t hash(const DbKey& k) { return static_cast<uint32_t>(k.dbid); }
  static int equal(const DbKey& a, const DbKey& b) { return a.dbid == b.dbid && a.repo == b.repo; }
};

namespace {

TEST(SumHashTab, StringHashValues) {
  EXPECT_EQ(sum_string_hash(""), 0u);
  EXPECT_EQ(sum_string_hash("a"), 97u);
  EXPECT_EQ(sum_string_hash("ab"), 12611u);
  EXPECT_EQ(sum_string_hash("abc"), 1626918u);
  EXPECT_EQ(sum_string_hash("\xE9"), 4294967296u - 23u);
}

TEST(SumHashTab, EnterReplacesOnlyADifferentValue) {
  SUM_HashTab<SUM_String, SUM_String> t;
  EXPECT_TRUE(t.is_empty());
  EXPECT_EQ(t.enter("k", "v1"), 0);
  EXPECT_FALSE(t.is_empty());
  SUM_String* p = t.lookup("k");
  ASSERT_NE(p, nullptr);
  EXPECT_NE(t.enter("k", "v1"), 0);
  EXPECT_EQ(t.lookup("k"), p);  // equal value: the stored cell stays
  EXPECT_NE(t.enter("k", "v2"), 0);
  SUM_String* q = t.lookup("k");
  ASSERT_NE(q, nullptr);
  EXPECT_STREQ(static_cast<const char*>(*q), "v2");
  *q = "changed";  // values may be changed in place
  EXPECT_STREQ(static_cast<const char*>(*t.lookup("k")), "changed");

  EXPECT_EQ(t.remove("absent"), 0);
  EXPECT_NE(t.remove("k"), 0);
  EXPECT_EQ(t.lookup("k"), nullptr);
  EXPECT_TRUE(t.is_empty());
}

TEST(SumHashTab, FirstKeyIsKeptAndRepositoriesStayApart) {
  SUM_HashTab<DbKey, int> t;
  EXPECT_EQ(t.enter({7, 1, 100}, 1), 0);
  EXPECT_NE(t.enter({7, 1, 200}, 2), 0);
  EXPECT_EQ(t.enter({7, 2, 300}, 3), 0);  // same id, other repository
  SUM_HashTabIter<DbKey, int> it(t);
  std::map<int, int> tags;
  for (it.first(); !it.is_done(); it.next()) tags[it.curr_key()->repo] = it.curr_key()->tag;
  EXPECT_EQ(tags[1], 100);
  EXPECT_EQ(tags[2], 300);
  EXPECT_EQ(*t.lookup({7, 1}), 2);
  EXPECT_EQ(*t.lookup({7, 2}), 3);
}

TEST(SumHashTab, CopiesClearAndScalarKeys) {
  SUM_HashTab<int, SUM_StringList> t(100);
  SUM_StringList l;
  l.append("x");
  for (int i = 0; i < 1000; ++i) t.enter(i, l);
  SUM_HashTab<int, SUM_StringList> copy(t);
  copy.lookup(5)->append("y");
  copy.remove(6);
  EXPECT_EQ(t.lookup(5)->length(), 1u);
  EXPECT_NE(t.lookup(6), nullptr);
  t = t;
  EXPECT_NE(t.lookup(999), nullptr);
  copy = t;
  EXPECT_EQ(copy.lookup(5)->length(), 1u);
  t.clear();
  EXPECT_TRUE(t.is_empty());
  EXPECT_EQ(t.initial_size(), 100u);
  EXPECT_EQ(t.enter(1, l), 0);

  SUM_HashTab<SUM_Oid, int> by_oid;
  tbs_oid_t raw;
  ASSERT_EQ(tbs_oid_create(&raw), 0);
  by_oid.enter(SUM_Oid(raw), 4);
  by_oid.enter(SUM_Oid(), 0);
  EXPECT_EQ(*by_oid.lookup(SUM_Oid(raw)), 4);
}

TEST(SumHashTab, Iteration) {
  SUM_HashTab<SUM_String, int> empty;
  SUM_HashTabIter<SUM_String, int> e(empty);
  e.first();
  EXPECT_EQ(e.is_done(), 1);
  EXPECT_EQ(e.curr_key(), nullptr);
  EXPECT_EQ(e.curr_value(), nullptr);

  SUM_HashTab<SUM_String, int> t;
  for (int i = 0; i < 50; ++i) {
    SUM_String k;
    k.Format("k%d", i);
    t.enter(k, i);
  }
  SUM_HashTabIter<SUM_String, int> it(t);
  int seen = 0, sum = 0;
  it.next();  // without first(): starts from the beginning
  for (; !it.is_done(); it.next()) {
    ++seen;
    sum += *it.curr_value();
  }
  EXPECT_EQ(seen, 50);
  EXPECT_EQ(sum, 50 * 49 / 2);
  {
    SUM_HashTabIter<SUM_String, int> half(t);
    half.first();
    half.next();  // destroyed mid-walk
  }
  it.first();
  EXPECT_EQ(it.is_done(), 0);
}

TEST(SumHashTabListPtr, OwnsItsLists) {
  SUM_HashTabListPtr<SUM_String, SUM_StringList*, SUM_StringList, SUM_String> t;
  EXPECT_EQ(t.count(), 0);
  t.add("a", "1");
  t.add("b", "2");
  t.add("a", "3");
  EXPECT_EQ(t.count(), 3);
  SUM_StringList** a = t.lookup("a");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ((*a)->length(), 2u);
  EXPECT_STREQ(static_cast<const char*>((**a)[1]), "3");

  auto copy = t;
  copy.add("a", "4");
  EXPECT_EQ(t.count(), 3);
  EXPECT_EQ(copy.count(), 4);
  copy = t;
  EXPECT_EQ(copy.count(), 3);
  EXPECT_NE(t.remove("b"), 0);
  EXPECT_EQ(t.count(), 2);
  t.clear();
  EXPECT_EQ(t.count(), 0);
  EXPECT_TRUE(t.is_empty());
}

TEST(SumHashTab, StatsAndDumpPrint) {
  PrintCapture cap;
  SUM_HashTab<int, int> t;
  t.enter(1, 2);
  t.stats();
  t.dump();
  EXPECT_FALSE(cap.all(IMSG_OUTPUT).empty());
}

}  // namespace

// The sequence diff: runs of a longest common subsequence, its fixed
// choices between equal results, and agreement with a plain dynamic
// programming LCS on random short sequences.

#include "xmlc/qtl_lcs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

struct Item {
  int value;
  int weight;
  unsigned hash;
};

struct IntElement : Qtl_Element {
  int value = 0;
};

class IntSeq : public Qtl_Vector_Sequence<IntElement> {
 public:
  explicit IntSeq(const std::vector<Item>& items) {
    resize(static_cast<int32_t>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
      IntElement& e = element_ref(static_cast<int32_t>(i));
      e.value = items[i].value;
      e.weight = items[i].weight;
      e.hash = items[i].hash;
    }
  }
};

std::vector<Item> plain(const std::vector<int>& v) {
  std::vector<Item> out;
  for (int x : v) out.push_back({x, 1, static_cast<unsigned>(x)});
  return out;
}

class IntLcs : public Qtl_Longest_Common_Subseq {
 public:
  IntLcs(const std::vector<Item>& a, const std::vector<Item>& b, bool always_equal = false,
         unsigned switches = 0)
      : Qtl_Longest_Common_Subseq(&sa_, &sb_, switches), sa_(a), sb_(b), always_(always_equal) {
    seq_a = &sa_;
    seq_b = &sb_;
  }
  int equal(const Qtl_Element* rep, const Qtl_Element* e, int) override {
    ++calls;
    if (rep->hash != e->hash) ++asked_apart;
    return always_ ||
           static_cast<const IntElement*>(rep)->value == static_cast<const IntElement*>(e)->value;
  }
  std::vector<std::tuple<int, int, int>> runs() {
    std::vector<std::tuple<int, int, int>> out;
    compute();
    while (!at_end()) {
      int32_t a, b, n;
      current_run(a, b, n);
      out.emplace_back(a, b, n);
      next_run();
    }
    return out;
  }
  int calls = 0;
  int asked_apart = 0;  // equality asked of elements of different hashes

 private:
  IntSeq sa_, sb_;
  bool always_;
};

using Runs = std::vector<std::tuple<int, int, int>>;

TEST(LcsTest, FixedCases) {
  struct Case {
    const char* name;
    std::vector<int> a, b;
    Runs want;
  } cases[] = {
      {"empty A", {}, {1, 2}, {}},
      {"empty B", {1, 2}, {}, {}},
      {"identical gives one run", {1, 2, 3, 4}, {1, 2, 3, 4}, {{1, 1, 4}}},
      {"crossed pair: later A element with smaller B wins", {7, 8}, {8, 7}, {{2, 1, 1}}},
      {"insertion splits runs", {1, 2, 3, 4}, {1, 2, 9, 3, 4}, {{1, 1, 2}, {3, 4, 2}}},
      {"repeated elements", {5, 5, 5}, {5, 5}, {{1, 1, 2}}},
  };
  for (const Case& c : cases) {
    IntLcs lcs(plain(c.a), plain(c.b));
    EXPECT_EQ(lcs.runs(), c.want) << c.name;
    EXPECT_TRUE(lcs.at_end()) << c.name;
  }
}

TEST(LcsTest, WeightZeroNeverMatchesAndOtherBucketsAreNeverAsked) {
  std::vector<Item> a = {{1, 1, 1}, {2, 0, 2}, {3, 1, 3}};
  std::vector<Item> b = {{1, 1, 1}, {2, 0, 2}, {3, 1, 3}};
  IntLcs lcs(a, b);
  EXPECT_EQ(lcs.runs(), (Runs{{1, 1, 1}, {3, 3, 1}}));

  // Equality would say yes to anything, but hashes 1 and 2 share no bucket.
  IntLcs apart({{1, 1, 1}}, {{2, 1, 2}}, true);
  EXPECT_TRUE(apart.runs().empty());
  EXPECT_EQ(apart.calls, 0);
}

TEST(LcsTest, SecondComputeRewindsWithoutRecomputing) {
  IntLcs lcs(plain({1, 2, 3}), plain({1, 3}));
  Runs first = lcs.runs();
  const int calls = lcs.calls;
  EXPECT_EQ(lcs.runs(), first);
  EXPECT_EQ(lcs.calls, calls);
  int32_t a, b, n;
  while (!lcs.at_end()) lcs.next_run();
  lcs.current_run(a, b, n);
  EXPECT_EQ(std::make_tuple(a, b, n), std::make_tuple(4, 3, 0));  // the terminal node
}

int dp_lcs(const std::vector<int>& a, const std::vector<int>& b) {
  std::vector<std::vector<int>> t(a.size() + 1, std::vector<int>(b.size() + 1, 0));
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j)
      t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
  return t[a.size()][b.size()];
}

TEST(LcsTest, RandomAgainstDynamicProgramming) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 2000; ++round) {
    const int alphabet = 1 + static_cast<int>(rng() % 6);
    std::vector<int> a(rng() % 14), b(rng() % 14);
    for (int& x : a) x = static_cast<int>(rng() % static_cast<unsigned>(alphabet));
    for (int& x : b) x = static_cast<int>(rng() % static_cast<unsigned>(alphabet));
    IntLcs lcs(plain(a), plain(b));
    const Runs runs = lcs.runs();
    int total = 0, next_a = 1, next_b = 1;
    for (size_t r = 0; r < runs.size(); ++r) {
      auto [ra, rb, n] = runs[r];
      ASSERT_GE(ra, next_a);
      ASSERT_GE(rb, next_b);
      ASSERT_GT(n, 0);
      if (r > 0) {
        ASSERT_FALSE(ra == next_a && rb == next_b) << "runs not coalesced";
      }
      for (int k = 0; k < n; ++k)
        ASSERT_EQ(a[static_cast<size_t>(ra + k - 1)], b[static_cast<size_t>(rb + k - 1)]);
      next_a = ra + n;
      next_b = rb + n;
      total += n;
    }
    ASSERT_EQ(total, dp_lcs(a, b)) << "round " << round;
  }
}

// The length of a longest common subsequence through the increasing
// positions of B that A's elements can match: fit for long sequences.
int lis_lcs(const std::vector<int>& a, const std::vector<int>& b) {
  std::map<int, std::vector<int>> at;
  for (size_t j = 0; j < b.size(); ++j) at[b[j]].push_back(static_cast<int>(j));
  std::vector<int> tops;  // tops[k]: the smallest B position ending a run of k + 1
  for (int x : a) {
    auto found = at.find(x);
    if (found == at.end()) continue;
    for (auto j = found->second.rbegin(); j != found->second.rend(); ++j) {
      auto slot = std::lower_bound(tops.begin(), tops.end(), *j);
      if (slot == tops.end())
        tops.push_back(*j);
      else
        *slot = *j;
    }
  }
  return static_cast<int>(tops.size());
}

// Sequences past the scan's length take the bucket table, short and very
// long ones: elements left out (weight 0) among them, and distinct hashes
// crowded into a few buckets, whose elements must still find their own
// class and ask equality of nothing else.
TEST(LcsTest, LongSequencesFindTheirClassesThroughTheBuckets) {
  std::mt19937 rng(2027);
  for (int round = 0; round < 310; ++round) {
    const bool longest = round >= 300;
    const unsigned alphabet = longest ? 2000 + rng() % 2000 : 1 + rng() % 40;
    const size_t base = longest ? 8192 : 33, spread = longest ? 4000 : 170;
    std::vector<Item> a(base + rng() % spread), b(base + rng() % spread);
    // Each hash is shared by two values; every other round the hashes are
    // random, else spaced like addresses 24 bytes apart (neighbours then
    // share a bucket now and then).
    std::vector<unsigned> hashes(alphabet / 2 + 1);
    for (size_t k = 0; k < hashes.size(); ++k)
      hashes[k] =
          round % 2 ? static_cast<unsigned>(rng()) : 0x7f3e0000u + 24u * static_cast<unsigned>(k);
    for (auto* side : {&a, &b})
      for (Item& x : *side) {
        const int v = static_cast<int>(rng() % alphabet);
        x = {v, rng() % 10 == 0 ? 0 : 1, hashes[static_cast<size_t>(v) / 2]};
      }
    // The values that can match; an element left out matches nothing.
    std::vector<int> ad, bd;
    for (const Item& x : a) ad.push_back(x.weight ? x.value : -1 - 2 * static_cast<int>(ad.size()));
    for (const Item& x : b) bd.push_back(x.weight ? x.value : -2 - 2 * static_cast<int>(bd.size()));
    IntLcs lcs(a, b);
    const Runs runs = lcs.runs();
    int total = 0, next_a = 1, next_b = 1;
    for (auto [ra, rb, n] : runs) {
      ASSERT_GE(ra, next_a);
      ASSERT_GE(rb, next_b);
      for (int k = 0; k < n; ++k) {
        const Item& x = a[static_cast<size_t>(ra + k - 1)];
        const Item& y = b[static_cast<size_t>(rb + k - 1)];
        ASSERT_TRUE(x.weight && y.weight && x.value == y.value) << "round " << round;
        ++total;
      }
      next_a = ra + n;
      next_b = rb + n;
    }
    ASSERT_EQ(total, longest ? lis_lcs(ad, bd) : dp_lcs(ad, bd)) << "round " << round;
    ASSERT_EQ(lcs.asked_apart, 0) << "round " << round;
  }
}

// Both walks must hand back the very same runs, the ones the threshold walk
// always chose: the compare and merge results depend on which of several
// equally long answers is taken.
TEST(LcsTest, BothWalksChooseTheSamePairs) {
  const unsigned kWalks[] = {Qtl_Longest_Common_Subseq::QTL_THRESHOLD_ONLY,
                             Qtl_Longest_Common_Subseq::QTL_DIFFERENCE_ONLY, 0u};
  // The choice written out on a full table of prefix LCS lengths: from the
  // end, skip a B element while the length holds, else an A element, else
  // take the match.
  auto chosen = [](const std::vector<Item>& a, const std::vector<Item>& b) {
    auto eq = [&](size_t i, size_t j) {
      return a[i - 1].weight && b[j - 1].weight && a[i - 1].value == b[j - 1].value;
    };
    std::vector<std::vector<int>> t(a.size() + 1, std::vector<int>(b.size() + 1, 0));
    for (size_t i = 1; i <= a.size(); ++i)
      for (size_t j = 1; j <= b.size(); ++j)
        t[i][j] = eq(i, j) ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
    Runs out;
    for (size_t i = a.size(), j = b.size(); i > 0 && j > 0;) {
      if (t[i][j - 1] == t[i][j]) {
        --j;
      } else if (t[i - 1][j] == t[i][j]) {
        --i;
      } else {
        out.emplace_back(static_cast<int>(i), static_cast<int>(j), 1);
        --i;
        --j;
      }
    }
    return Runs(out.rbegin(), out.rend());
  };
  auto all_agree = [&](const std::vector<Item>& a, const std::vector<Item>& b,
                       const std::string& what) {
    IntLcs single(a, b, false, kWalks[0] | Qtl_Longest_Common_Subseq::QTL_NO_COALESCE);
    ASSERT_EQ(single.runs(), chosen(a, b)) << what;
    for (unsigned coalesce : {0u, unsigned{Qtl_Longest_Common_Subseq::QTL_NO_COALESCE}}) {
      IntLcs ref(a, b, false, kWalks[0] | coalesce);
      const Runs want = ref.runs();
      for (unsigned w : {kWalks[1], kWalks[2]}) {
        IntLcs other(a, b, false, w | coalesce);
        ASSERT_EQ(other.runs(), want) << what << " switches " << (w | coalesce);
      }
    }
  };
  struct Case {
    const char* name;
    std::vector<int> a, b;
  } cases[] = {
      {"one against two", {5}, {5, 5}},
      {"two against one", {5, 5}, {5}},
      {"crossed pair", {7, 8}, {8, 7}},
      {"repeat moved to the front", {1, 2, 1, 2, 3}, {3, 1, 2, 1, 2}},
      {"all the same, lengths differ", {4, 4, 4, 4, 4, 4}, {4, 4, 4}},
      {"nothing in common", {1, 2, 3}, {4, 5, 6}},
      {"insertion among repeats", {1, 1, 2, 1, 1}, {1, 1, 1, 2, 1, 1}},
      {"deletion at both ends", {9, 1, 2, 1, 2, 9}, {1, 2, 1, 2}},
      {"swap of two repeats", {1, 2, 2, 1}, {2, 1, 1, 2}},
  };
  for (const Case& c : cases) all_agree(plain(c.a), plain(c.b), c.name);

  // Short random pairs over small alphabets, with elements kept out of
  // matching and values sharing a hash (the classes are by value).
  std::mt19937 rng(4242);
  auto random_seq = [&](size_t n, int alphabet) {
    std::vector<Item> v(n);
    for (Item& it : v) {
      it.value = static_cast<int>(rng() % static_cast<unsigned>(alphabet));
      it.weight = rng() % 8 == 0 ? 0 : 1;
      it.hash = static_cast<unsigned>(it.value % 3);
    }
    return v;
  };
  for (int round = 0; round < 3000; ++round) {
    const int alphabet = 1 + static_cast<int>(rng() % 5);
    all_agree(random_seq(rng() % 16, alphabet), random_seq(rng() % 16, alphabet),
              "round " + std::to_string(round));
  }
  // Long near-equal pairs of few distinct values, as documents without ids
  // give: the default then takes the difference walk.
  for (int round = 0; round < 60; ++round) {
    std::vector<Item> a = random_seq(200 + rng() % 300, 1 + static_cast<int>(rng() % 4));
    std::vector<Item> b = a;
    for (int e = static_cast<int>(rng() % 12); e-- > 0 && !b.empty();) {
      const size_t at = rng() % b.size();
      switch (rng() % 3) {
        case 0:
          b.erase(b.begin() + static_cast<long>(at));
          break;
        case 1:
          b.insert(b.begin() + static_cast<long>(at), {7, 1, 1});
          break;
        default:
          b[at].value = (b[at].value + 1) % 4;
          b[at].hash = static_cast<unsigned>(b[at].value % 3);
      }
    }
    all_agree(a, b, "near-equal round " + std::to_string(round));
  }
}

// Short sequences find their classes by a scan: the runs, and every
// equality question with its order, must be the bucket table's, also when
// equality is not transitive (values one apart are equal, four values share
// a hash, so 0 = 1 = 2 but 0 != 2), and when thirty random hashes crowd
// the table's 64 buckets (every other round).
TEST(LcsTest, ScannedClassesAskWhatTheBucketsAsk) {
  class LoggedLcs : public IntLcs {
   public:
    using IntLcs::IntLcs;
    int equal(const Qtl_Element* rep, const Qtl_Element* e, int) override {
      log.emplace_back(where(rep), where(e));
      const int d =
          static_cast<const IntElement*>(rep)->value - static_cast<const IntElement*>(e)->value;
      return d >= -1 && d <= 1;
    }
    // "b3" for the fourth element of B.
    std::string where(const Qtl_Element* e) const {
      for (const Qtl_Sequence* s : {seq_a, seq_b})
        for (int32_t i = 0; i < s->count; ++i)
          if (s->element_at(i) == e) return (s == seq_a ? "a" : "b") + std::to_string(i);
      return "?";
    }
    std::vector<std::pair<std::string, std::string>> log;
  };
  std::mt19937 rng(777);
  std::vector<unsigned> crowd(30);
  for (unsigned& h : crowd) h = static_cast<unsigned>(rng());
  auto random_seq = [&](size_t n, bool crowded) {
    std::vector<Item> v(n);
    for (Item& it : v) {
      it.value = static_cast<int>(rng() % (crowded ? 60 : 9));
      it.weight = rng() % 10 == 0 ? 0 : 1;
      it.hash =
          crowded ? crowd[static_cast<size_t>(it.value / 2)] : static_cast<unsigned>(it.value / 4);
    }
    return v;
  };
  for (int round = 0; round < 4000; ++round) {
    const bool crowded = round % 2 == 1;
    const std::vector<Item> a = random_seq(rng() % 40, crowded),
                            b = random_seq(rng() % 33, crowded);
    for (unsigned walk : {0u, unsigned{Qtl_Longest_Common_Subseq::QTL_DIFFERENCE_ONLY}}) {
      LoggedLcs scanned(a, b, false, walk);
      LoggedLcs bucketed(a, b, false, walk | Qtl_Longest_Common_Subseq::QTL_BUCKETS_ALWAYS);
      ASSERT_EQ(scanned.runs(), bucketed.runs()) << "round " << round;
      ASSERT_EQ(scanned.log, bucketed.log) << "round " << round;
    }
  }
}

}  // namespace

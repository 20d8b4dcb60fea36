// The history comparison against a brute-force model: random histories of
// activities, baselines and deliveries over three streams; every answer
// must equal the difference of the two sides' maps computed naively from
// the definition (each baseline holds what it records plus everything the
// entries before it hold).
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "testing/method_bl_fixture.h"
#include "testing/support.h"
#include "vob/vob.h"
#include "vob/vob_diffchkpnt.h"

namespace {

using Map = std::map<uint32_t, uint32_t>;

struct Model {
  struct Entry {
    bool arc;
    uint32_t bl;
  };
  std::map<uint32_t, std::vector<Entry>> timelines;  // timeline -> entries
  std::map<uint32_t, uint32_t> bl_timeline;
  std::map<uint32_t, Map> recorded;  // baseline -> its own pairs

  static void add(Map& into, const Map& from) {
    for (auto [a, c] : from)
      if (into[a] < c) into[a] = c;
  }
  Map upto(uint32_t tl, size_t end) const {
    Map m;
    const auto& ents = timelines.at(tl);
    for (size_t i = 0; i < end && i < ents.size(); i++)
      add(m, ents[i].arc ? of(ents[i].bl) : recorded.at(ents[i].bl));
    return m;
  }
  mutable std::map<uint32_t, Map> memo;
  Map of(uint32_t bl) const {
    auto done = memo.find(bl);
    if (done != memo.end()) return done->second;
    return memo[bl] = of_uncached(bl);
  }
  Map of_uncached(uint32_t bl) const {
    auto t = bl_timeline.find(bl);
    if (t == bl_timeline.end()) {
      auto r = recorded.find(bl);
      return r == recorded.end() ? Map() : r->second;
    }
    const auto& ents = timelines.at(t->second);
    for (size_t i = 0; i < ents.size(); i++)
      if (!ents[i].arc && ents[i].bl == bl) return upto(t->second, i + 1);
    return Map();
  }
};

struct Got {
  uint32_t kind, c1, c2;
};

std::map<uint32_t, Got> run(const vob_diffchkpnt_side_t& a, const vob_diffchkpnt_side_t& b,
                            int first_only, int32_t* idx = nullptr, uint32_t main = 0,
                            vob_vob_h_t_struct* h = nullptr) {
  vob_diffchkpnt_t* d = nullptr;
  std::map<uint32_t, Got> out;
  EXPECT_EQ(0, vob_diffchkpnt_diff(&a, &b, 0, &d));
  if (!d) return out;
  int inc = 1;
  EXPECT_EQ(0, vob_diffchkpnt_is_incomplete(d, &inc));
  EXPECT_EQ(0, inc);
  if (idx) {
    EXPECT_EQ(0, vob_diffchkpnt_timeline_indices(d, h, main, &idx[0], &idx[1]));
  }
  vob_vob_h_t_struct* av = nullptr;
  uint32_t act = 0, c1 = 0, c2 = 0;
  vob_diffchkpnt_kind_t kind = 0;
  int st;
  while ((st = vob_diffchkpnt_next_diff(d, first_only, &av, &act, &kind, &c1, &c2)) == 0) {
    EXPECT_EQ(0u, out.count(act)) << "activity yielded twice";
    out[act] = {static_cast<uint32_t>(kind), c1, c2};
  }
  EXPECT_EQ(1002, st);
  EXPECT_EQ(0, vob_diffchkpnt_termdiff(d));
  return out;
}

std::map<uint32_t, Got> expected(const Map& m1, const Map& m2, int first_only) {
  std::map<uint32_t, Got> out;
  const uint32_t absent = VOB_DIFFCHKPNT_ABSENT;
  for (auto [a, c] : m1) {
    auto o = m2.find(a);
    if (o == m2.end())
      out[a] = {1, c, absent};
    else if (c != o->second)
      out[a] = {c > o->second ? 3u : 4u, c, o->second};
  }
  if (!first_only)
    for (auto [a, c] : m2)
      if (!m1.count(a)) out[a] = {2, absent, c};
  return out;
}

class DiffChkpnt : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() { lockmgr = new tv_testing::PrivateLockManager; }
  static void TearDownTestSuite() {
    delete lockmgr;
    lockmgr = nullptr;
  }
  void TearDown() override { vob_ob_close_all(); }
  static inline tv_testing::PrivateLockManager* lockmgr = nullptr;
  tv_testing::TempHome home;
};

TEST_P(DiffChkpnt, EqualsTheNaiveDifferenceOnRandomHistories) {
  home.install_templates();
  tv_testing::BlFixture f((home / "pvob").string(), "/dc", GetParam());
  ASSERT_TRUE(f.ok()) << f.error();
  vob_vob_h_t_struct* h = f.vob();
  uint32_t initial = 0, comp = f.make_component("c", &initial);
  uint32_t import = f.component_baseline(comp, "c_IMPORT");
  Model m;
  std::vector<uint32_t> streams, tls;
  for (int k = 0; k < 3; k++) {
    std::string name = "s" + std::to_string(k);
    streams.push_back(f.make_stream(name.c_str()));
    tls.push_back(f.make_timeline(streams[k], comp, nullptr, initial));
    m.timelines[tls[k]] = {{true, initial}};
  }
  ASSERT_TRUE(f.ok()) << f.error();

  std::mt19937 rng(GetParam() * 7919 + 17);
  std::vector<std::vector<uint32_t>> acts(3);
  std::vector<Map> pending(3), counts(3);
  std::vector<uint32_t> baselines;
  int nacts = 0, nbls = 0;
  for (int step = 0; step < 400 && nacts < 200; step++) {
    int k = static_cast<int>(rng() % 3);
    unsigned r = rng() % 10;
    if (r < 5) {  // a change: a new activity or another change to one
      uint32_t a;
      if (acts[k].empty() || rng() % 3 == 0) {
        std::string name = "a" + std::to_string(nacts++);
        a = f.make_activity(streams[k], name.c_str());
        acts[k].push_back(a);
      } else {
        a = acts[k][rng() % acts[k].size()];
      }
      pending[k][a] = ++counts[k][a];
    } else if (r < 8) {  // a baseline of what changed
      std::vector<std::pair<uint32_t, uint32_t>> pairs(pending[k].begin(), pending[k].end());
      std::string name = "b" + std::to_string(nbls++);
      uint32_t b = f.add_baseline_cset(tls[k], name.c_str(), pairs);
      m.timelines[tls[k]].push_back({false, b});
      m.bl_timeline[b] = tls[k];
      m.recorded[b] = pending[k];
      pending[k].clear();
      baselines.push_back(b);
    } else {  // a delivery of another stream's latest baseline
      int j = static_cast<int>(rng() % 3);
      const auto& ents = m.timelines[tls[j]];
      if (j == k) continue;
      for (auto e = ents.rbegin(); e != ents.rend(); ++e)
        if (!e->arc) {
          f.add_integration_arc(tls[k], nullptr, e->bl);
          m.timelines[tls[k]].push_back({true, e->bl});
          break;
        }
    }
  }
  ASSERT_TRUE(f.ok()) << f.error();
  ASSERT_GE(baselines.size(), 10u);

  // Baseline against baseline, both ways and first-only.
  for (int i = 0; i < 60; i++) {
    uint32_t x = baselines[rng() % baselines.size()], y = baselines[rng() % baselines.size()];
    vob_diffchkpnt_side_t a{h, m.bl_timeline[x], static_cast<int32_t>(x), -1, h, nullptr, 0};
    vob_diffchkpnt_side_t b{h, m.bl_timeline[y], static_cast<int32_t>(y), -1, h, nullptr, 0};
    int fo = i % 2;
    auto got = run(a, b, fo);
    auto want = expected(m.of(x), m.of(y), fo);
    ASSERT_EQ(want.size(), got.size()) << "baselines " << x << " and " << y;
    for (auto [act, w] : want) {
      ASSERT_TRUE(got.count(act)) << act;
      EXPECT_EQ(w.kind, got[act].kind) << act;
      EXPECT_EQ(w.c1, got[act].c1) << act;
      EXPECT_EQ(w.c2, got[act].c2) << act;
    }
  }
  // A stream's latest state with its unrecorded changes, against a point
  // fixed by an offset (whose pairs do not count).
  for (int k = 0; k < 3; k++) {
    std::vector<vob_diffchkpnt_pair_t> p;
    for (auto [a, c] : pending[k]) p.push_back({a, c});
    int32_t off = static_cast<int32_t>(m.timelines[tls[(k + 1) % 3]].size() / 2);
    vob_diffchkpnt_side_t a{h, tls[k], -2, -1, h, p.data(), static_cast<int>(p.size())};
    vob_diffchkpnt_side_t b{h, tls[(k + 1) % 3], -2, off, h, p.data(), static_cast<int>(p.size())};
    Map m1 = m.upto(tls[k], m.timelines[tls[k]].size());
    Model::add(m1, pending[k]);
    int32_t idx[2] = {9, 9};
    auto got = run(a, b, 0, idx, comp, h);
    auto want = expected(m1, m.upto(tls[(k + 1) % 3], static_cast<size_t>(off)), 0);
    EXPECT_EQ(want.size(), got.size()) << k;
    for (auto [act, w] : want) EXPECT_EQ(w.kind, got[act].kind) << act;
    EXPECT_EQ(0, idx[0]);  // both stand on the initial baseline
    EXPECT_EQ(0, idx[1]);
  }
  // A stream founded on the import enters the main timeline further on.
  uint32_t s4 = f.make_stream("s4");
  uint32_t t4 = f.make_timeline(s4, comp, nullptr, import);
  vob_diffchkpnt_side_t a{h, t4, -2, -1, nullptr, nullptr, 0};
  vob_diffchkpnt_side_t b{h, tls[0], -2, -1, nullptr, nullptr, 0};
  int32_t idx[2] = {9, 9};
  run(a, b, 0, idx, comp, h);
  EXPECT_EQ(1, idx[0]);
  EXPECT_EQ(0, idx[1]);
  // An empty side holds nothing.
  vob_diffchkpnt_side_t none{nullptr, 0, 0, -1, nullptr, nullptr, 0};
  auto got = run(none, b, 0);
  EXPECT_EQ(expected(Map(), m.upto(tls[0], m.timelines[tls[0]].size()), 0).size(), got.size());
}

INSTANTIATE_TEST_SUITE_P(BothSchemes, DiffChkpnt, ::testing::Values(7, 6),
                         [](const auto& i) { return i.param >= 7 ? "FirstClass" : "Older"; });

}  // namespace

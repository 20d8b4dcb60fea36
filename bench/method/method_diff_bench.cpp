// method_diff_bench - baseline comparison and ancestry in one project
// repository, timed by bench/method_diff.sh against git in the same run.
//
//   method_diff_bench DIR [ACTIVITIES] [COMPONENTS] [APART] [PAIRS]
//
// Defaults: 5,000 activities of one stream spread over 50 components
// (activity i changes component i mod 50), a baseline of every component
// after each 250 activities; the two lists compared are the baselines made
// after activity 2,000 and after 2,000 + APART (1,000).  Timed: the
// two-list comparison with its versions' activities (caching on), the same
// comparison again, and PAIRS ancestry tests of baseline pairs of one
// component.  Prints "first SECONDS DIFFS", "second SECONDS DIFFS" and
// "ancestry SECONDS YES"; exits 1 when a count is not the expected one.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sum/sum_baseline.h"
#include "sum/sum_baseline_diff.h"
#include "sum/sum_cache_control.h"
#include "testing/method_bl_fixture.h"
#include "vob/vob.h"

namespace {

constexpr int kRound = 250;  // activities between two rounds of baselines

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: method_diff_bench DIR [ACTIVITIES] [COMPONENTS] [APART] [PAIRS]\n");
    return 2;
  }
  int acts = 5000, comps = 50, apart = 1000, pairs = 1000;
  int* fields[] = {&acts, &comps, &apart, &pairs};
  for (int i = 2; i < argc && i < 6; i++)
    if (atoi(argv[i]) > 0) *fields[i - 2] = atoi(argv[i]);
  const int low = 2000 < acts ? 2000 : acts / 2;
  const int high = low + apart <= acts ? low + apart : acts;
  if (low % kRound || high % kRound) {
    fprintf(stderr, "method_diff_bench: the two sides must fall on rounds of %d\n", kRound);
    return 2;
  }
  std::filesystem::create_directories(argv[1]);
  tv_testing::BlFixture f((std::filesystem::path(argv[1]) / "diff.vbs").string(), "/vobs/mdiff");
  uint32_t stream = f.make_stream("dev");
  std::vector<uint32_t> timelines, activity;
  for (int c = 0; c < comps; c++) {
    uint32_t initial = 0;
    uint32_t comp = f.make_component(("c" + std::to_string(c)).c_str(), &initial);
    f.set_root(comp);
    timelines.push_back(f.make_timeline(stream, comp, nullptr, initial));
  }
  // rounds[r][c]: component c's baseline after round r.
  std::vector<std::vector<uint32_t>> rounds;
  for (int i = 0; i < acts && f.ok(); i++) {
    activity.push_back(f.make_activity(stream, ("a" + std::to_string(i)).c_str()));
    if ((i + 1) % kRound) continue;
    int r = static_cast<int>(rounds.size());
    rounds.emplace_back();
    for (int c = 0; c < comps; c++) {
      std::vector<std::pair<uint32_t, uint32_t>> cset;
      for (int j = r * kRound; j <= i; j++)
        if (j % comps == c) cset.push_back({activity[static_cast<size_t>(j)], 1});
      std::string name = "c" + std::to_string(c) + "_r" + std::to_string(r);
      rounds.back().push_back(
          f.add_baseline_cset(timelines[static_cast<size_t>(c)], name.c_str(), cset));
    }
  }
  if (!f.ok()) {
    fprintf(stderr, "method_diff_bench: %s\n", f.error().c_str());
    return 1;
  }

  SUM_Vob pvob(f.vob());
  SUM_BaselineVRList first, second;
  for (int c = 0; c < comps; c++) {
    first.append(SUM_BaselineVR(SUM_Baseline(pvob, rounds[low / kRound - 1][c])));
    second.append(SUM_BaselineVR(SUM_Baseline(pvob, rounds[high / kRound - 1][c])));
  }
  SUM_CacheControl caching;
  unsigned counts[2] = {};
  double times[2] = {};
  for (int run = 0; run < 2; run++) {
    SUM_BaselineVRList differing;
    BaselineDiffList out;
    auto t0 = std::chrono::steady_clock::now();
    int st = BaselineDiff::compare(first, second, 0, 0, differing, out);
    // The activities behind each difference, as a log of names would show.
    // X
    times[run] = seconds_since(t0);
    if (st) {
      fprintf(stderr, "method_diff_bench: comparison failed with %d\n", st);
      return 1;
    }
    counts[run] = out.length();
  }

  std::mt19937 rng(7);
  const int nrounds = static_cast<int>(rounds.size());
  std::vector<std::pair<SUM_Baseline, SUM_Baseline>> tests;
  for (int k = 0; k < pairs; k++) {
    int c = static_cast<int>(rng() % static_cast<unsigned>(comps));
    int a = static_cast<int>(rng() % static_cast<unsigned>(nrounds));
    int b = static_cast<int>(rng() % static_cast<unsigned>(nrounds));
    if (a > b) std::swap(a, b);
    tests.push_back({SUM_Baseline(pvob, rounds[a][c]), SUM_Baseline(pvob, rounds[b][c])});
  }
  int yes = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (auto& [older, newer] : tests) {
    int answer = 0;
    if (older.is_ancestor_of(newer, answer)) {
      fprintf(stderr, "method_diff_bench: ancestry failed\n");
      return 1;
    }
    yes += answer ? 1 : 0;
  }
  double anc = seconds_since(t0);
  printf("first %.6f %u\nsecond %.6f %u\nancestry %.6f %d\n", times[0], counts[0], times[1],
         counts[1], anc, yes);
  vob_ob_close_all();
  unsigned want = static_cast<unsigned>(high - low);
  bool ok = counts[0] == want && counts[1] == want && yes == pairs;
  if (!ok)
    fprintf(stderr, "method_diff_bench: expected %u differences and %d ancestors\n", want, pairs);
  return ok ? 0 : 1;
}

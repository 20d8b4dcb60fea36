// method_diff_bench - baseline comparison and ancestry in one project
// repository, timed by bench/method_diff.sh against git in the same run.
//
//   method_diff_bench DIR [ACTIVITIES] [COMPONENTS] [APARTS] [PAIRS] [REPEATS] [LOW]
//
// Defaults: 6,000 activities of one stream spread over 50 components
// (activity i changes component i mod 50), a baseline of every component
// after each 250 activities.  APARTS is a comma-separated list of distances
// (500,1000,2000,4000): for each, the list of baselines made after activity
// LOW (2,000, or less when the stream is too short for the farthest side;
// a round of 250) is compared with the list made after LOW + distance.  Timed REPEATS (3)
// times for each distance, the distances taking turns: the two-list
// comparison in a fresh caching scope, then the same comparison again in
// that scope.  Then PAIRS ancestry tests of baseline pairs of one
// component.  Prints "low LOW", one "apart DISTANCE FIRST SECOND DIFFS"
// line per distance and repeat, and "ancestry SECONDS YES"; exits 1 when a
// count is not the expected one.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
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

std::vector<int> distances(const char* text) {
  std::vector<int> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ','))
    if (atoi(item.c_str()) > 0) out.push_back(atoi(item.c_str()));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr,
            "usage: method_diff_bench DIR [ACTIVITIES] [COMPONENTS] [APARTS] [PAIRS] [REPEATS] "
            "[LOW]\n");
    return 2;
  }
  int acts = 6000, comps = 50, pairs = 1000, repeats = 3;
  std::vector<int> aparts = {500, 1000, 2000, 4000};
  if (argc > 2 && atoi(argv[2]) > 0) acts = atoi(argv[2]);
  if (argc > 3 && atoi(argv[3]) > 0) comps = atoi(argv[3]);
  if (argc > 4) aparts = distances(argv[4]);
  if (argc > 5 && atoi(argv[5]) > 0) pairs = atoi(argv[5]);
  if (argc > 6 && atoi(argv[6]) > 0) repeats = atoi(argv[6]);
  int first_at = argc > 7 && atoi(argv[7]) > 0 ? atoi(argv[7]) : 2000;
  int farthest = 0;
  for (int a : aparts) farthest = a > farthest ? a : farthest;
  const int low = first_at + farthest <= acts ? first_at : acts - farthest;
  bool rounds_ok = !aparts.empty() && low > 0 && low % kRound == 0;
  for (int a : aparts) rounds_ok = rounds_ok && a % kRound == 0;
  if (!rounds_ok) {
    fprintf(stderr, "method_diff_bench: the sides must fall on rounds of %d inside %d activities\n",
            kRound, acts);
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
  auto list_after = [&](int n) {
    SUM_BaselineVRList list;
    for (int c = 0; c < comps; c++)
      list.append(
          SUM_BaselineVR(SUM_Baseline(pvob, rounds[static_cast<size_t>(n / kRound - 1)][c])));
    return list;
  };
  const SUM_BaselineVRList first = list_after(low);
  bool ok = true;
  printf("low %d\n", low);
  for (int k = 0; k < repeats; k++) {
    for (int apart : aparts) {
      const SUM_BaselineVRList second = list_after(low + apart);
      // Each comparison starts with every cache of the method model empty.
      SUM_CacheControl caching;
      unsigned counts[2] = {};
      double times[2] = {};
      for (int run = 0; run < 2; run++) {
        SUM_BaselineVRList differing;
        BaselineDiffList out;
        auto t0 = std::chrono::steady_clock::now();
        int st = BaselineDiff::compare(first, second, 0, 0, differing, out);
        times[run] = seconds_since(t0);
        if (st) {
          fprintf(stderr, "method_diff_bench: comparison failed with %d\n", st);
          return 1;
        }
        counts[run] = out.length();
      }
      printf("apart %d %.6f %.6f %u\n", apart, times[0], times[1], counts[0]);
      fflush(stdout);
      const unsigned want = static_cast<unsigned>(apart);
      if (counts[0] != want || counts[1] != want) {
        fprintf(stderr, "method_diff_bench: %d apart: expected %u differences, got %u and %u\n",
                apart, want, counts[0], counts[1]);
        ok = false;
      }
    }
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
  SUM_CacheControl caching;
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
  printf("ancestry %.6f %d\n", anc, yes);
  vob_ob_close_all();
  if (yes != pairs) {
    fprintf(stderr, "method_diff_bench: expected %d ancestors, found %d\n", pairs, yes);
    ok = false;
  }
  return ok ? 0 : 1;
}

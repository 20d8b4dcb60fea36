// method_foundation_bench - a foundation's implied counts kept
// incrementally, against a recount that builds the foundation anew from
// its explicit baselines, over composites DEPTH levels deep where every
// composite holds all FANOUT baselines of the level below (FANOUT^k member
// paths reach level k).  The foundation has no peer program: the recount
// is its comparison, and both must agree on every entry after every step.
//
//   method_foundation_bench DIR [DEPTH] [FANOUT]
//
// Defaults: depth 5, fan-out 8.  Steps: each of the FANOUT composites of
// level 2 is overridden by an explicit baseline of its component with the
// same members, one at a time, then each override is taken out again.
// Prints "incremental SECONDS STEPS", "recount SECONDS STEPS" and
// "paths LEAF_COUNT"; exits 1 when the two disagree or a count is wrong.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sum/sum_baseline_dependency.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_foundation.h"
#include "sum/xml_element.h"
#include "testing/method_bl_fixture.h"
#include "vob/vob.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string deps_info(const SUM_BaselineList& members) {
  if (members.is_empty()) return "";
  XML_Element doc("bl_info"), deps("deps_v1");
  if (SUM_BaselineDependency::deps_to_xml(members, deps) != 0) return "";
  doc.sub_elements().append(deps);
  SUM_String text;
  doc.string(text, 0);
  return static_cast<const char*>(text);
}

// Every baseline's count and explicit flag agree in both foundations (a
// foundation keeps the entries of removed baselines: no entry counts as a
// count of 0, not explicit).
bool same(const SUM_Foundation& a, const SUM_Foundation& b, const std::vector<SUM_Baseline>& all) {
  for (const auto& bl : all) {
    SUM_FoundBL x, y;
    if (a.entry(bl, x) != 0) x = SUM_FoundBL();
    if (b.entry(bl, y) != 0) y = SUM_FoundBL();
    if (x.implied_count != y.implied_count || x.is_explicit != y.is_explicit) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: method_foundation_bench DIR [DEPTH] [FANOUT]\n");
    return 2;
  }
  int depth = argc > 2 && atoi(argv[2]) > 1 ? atoi(argv[2]) : 5;
  int fanout = argc > 3 && atoi(argv[3]) > 0 ? atoi(argv[3]) : 8;
  std::filesystem::create_directories(argv[1]);
  tv_testing::BlFixture f((std::filesystem::path(argv[1]) / "fdn.vbs").string(), "/vobs/mfdn");
  SUM_Vob pvob(f.vob());
  // levels[k]: the baselines of level k, one component each; level 0 is the root.
  std::vector<SUM_BaselineList> levels(static_cast<size_t>(depth) + 1);
  std::vector<SUM_Baseline> all;
  for (int k = depth; k >= 0 && f.ok(); k--) {
    int n = k == 0 ? 1 : fanout;
    std::string info = k == depth ? "" : deps_info(levels[static_cast<size_t>(k) + 1]);
    for (int i = 0; i < n; i++) {
      std::string name = "l" + std::to_string(k) + "_" + std::to_string(i);
      uint32_t comp = f.make_component(name.c_str());
      SUM_Baseline b(pvob, f.component_baseline(comp, (name + "_bl").c_str(), info.c_str()));
      levels[static_cast<size_t>(k)].append(b);
      all.push_back(b);
    }
  }
  // An override of each level-2 composite, in that composite's component.
  SUM_BaselineList overrides;
  if (depth >= 2)
    for (unsigned i = 0; i < levels[2].length() && f.ok(); i++) {
      SUM_Component c;
      levels[2][i].component(c);
      std::string info = deps_info(levels[3 <= depth ? 3 : 2]);
      SUM_Baseline b(
          pvob, f.component_baseline(c.dbid(), ("alt_" + std::to_string(i)).c_str(), info.c_str()));
      overrides.append(b);
      all.push_back(b);
    }
  if (!f.ok()) {
    fprintf(stderr, "method_foundation_bench: %s\n", f.error().c_str());
    return 1;
  }

  SUM_CacheControl caching;
  SUM_Foundation inc;
  if (SUM_Foundation::construct_from_baselines(levels[0], inc) != 0) {
    fprintf(stderr, "method_foundation_bench: the first construction failed\n");
    return 1;
  }
  long leaf_paths = 1;
  for (int k = 1; k < depth; k++) leaf_paths *= fanout;
  SUM_FoundBL leaf;
  bool ok = inc.entry(levels[static_cast<size_t>(depth)][0], leaf) == 0 &&
            leaf.implied_count == leaf_paths;

  double t_inc = 0, t_re = 0;
  int steps = 0;
  SUM_BaselineList explicits = levels[0];
  for (int pass = 0; pass < 2 && ok; pass++)
    for (unsigned i = 0; i < overrides.length() && ok; i++) {
      SUM_BaselineList one;
      one.append(overrides[i]);
      auto t0 = std::chrono::steady_clock::now();
      int st = pass == 0 ? inc.add_baselines(one) : inc.remove_baselines(one);
      t_inc += seconds_since(t0);
      if (pass == 0)
        explicits.append(overrides[i]);
      else
        explicits.remove(static_cast<unsigned>(explicits.find(overrides[i])));
      SUM_Foundation re;
      t0 = std::chrono::steady_clock::now();
      int st2 = SUM_Foundation::construct_from_baselines(explicits, re);
      t_re += seconds_since(t0);
      steps++;
      if (st || st2 || !same(inc, re, all)) {
        fprintf(stderr, "method_foundation_bench: step %d disagrees (%d, %d)\n", steps, st, st2);
        ok = false;
      }
    }
  printf("incremental %.6f %d\nrecount %.6f %d\npaths %ld\n", t_inc, steps, t_re, steps,
         static_cast<long>(leaf.implied_count));
  vob_ob_close_all();
  if (!ok) fprintf(stderr, "method_foundation_bench: expected %ld paths to a leaf\n", leaf_paths);
  return ok ? 0 : 1;
}

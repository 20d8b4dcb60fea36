// method_make_bench - the change method's making against git, each timed
// step its own process so bench/method_make.sh can take its peak memory:
//
//   method_make_bench label-world DIR TAG VERSIONS [RUNS] [ACTIVITIES]
//       (set-up) a project repository TAG in DIR: component "big" rooted
//       at the repository's root, VERSIONS elements under it with one
//       version each, the versions dealt round ACTIVITIES (100) activities
//       of stream "s1"; on each of RUNS (6) streams "s<k>" a timeline of
//       big founded on its initial baseline and an unlabeled baseline
//       "BIG<k>" recording every activity.
//   method_make_bench label DIR TAG K
//       labels BIG<K> fully (the incremental pass, then the promotion);
//       checks that its map labels exactly the versions; prints
//       "label SECONDS LABELS"
//   method_make_bench realize-world DIR TAG [COMPONENTS] [CHANGED] [RUNS]
//       (set-up) COMPONENTS (100) components, each rooted at its own
//       element; on each of RUNS (6) streams "r<k>" a timeline of every
//       component with a baseline recording an activity that made a
//       version of its root, then CHANGED (10) of the components (every
//       COMPONENTS/CHANGED-th) with a new activity and version since.
//   method_make_bench realize DIR TAG K
//       realizes stream r<K> (changes only); checks that exactly the
//       changed components got a baseline and the others said "no
//       changes"; prints "realize SECONDS MADE UNCHANGED WRITES", WRITES
//       the repository files the realization changed (size or time)
//   method_make_bench acts-world DIR TAG [ACTIVITIES] [ELEMENTS]
//       (set-up) stream "dev" of component "c" (rooted at the repository's
//       root, no baseline but the initial one) with ACTIVITIES (5,000)
//       activities; activity a<i> (from 1) makes a version of elements
//       (i-1) mod ELEMENTS and i mod ELEMENTS (ELEMENTS 50).
//   method_make_bench acts DIR TAG K
//       the configuration of activity a<K> alone (construct_from_acts):
//       prints "acts SECONDS N" and then the names of the closed set, one
//       a line
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/db_api_label.h"
#include "method_world.h"
#include "sum/sum_activity.h"
#include "sum/sum_baseline.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_component.h"
#include "sum/sum_progress_cb.h"
#include "sum/sum_stream.h"
#include "sum/sum_vermap.h"
#include "sum/sum_virtual_baseline.h"
#include "sum/sum_vob.h"
#include "testing/method_bl_fixture.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"
#include "vob/vob_wkf_bl.h"
#include "vob_int.h"

namespace fs = std::filesystem;

namespace {

int fail(const char* what, int st) {
  fprintf(stderr, "method_make_bench: %s failed with %d\n", what, st);
  return 1;
}

#define TRY(what, call)                   \
  do {                                    \
    int st_ = (call);                     \
    if (st_ != 0) return fail(what, st_); \
  } while (0)

int fixture_failed(const tv_testing::BlFixture& f) {
  fprintf(stderr, "method_make_bench: %s\n", f.error().c_str());
  return 1;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The activity's dbid, its current count as a baseline records it.
std::pair<uint32_t, uint32_t> recorded(vob_vob_h_t_struct* vob, uint32_t act) {
  uint32_t count = 0;
  vob_wkf_activity_get_mod_count(vob, act, &count);
  return {act, count};
}

void write_ids(const fs::path& file, const std::vector<uint32_t>& ids) {
  std::ofstream out(file);
  for (uint32_t id : ids) out << id << "\n";
}

// Read whole and parsed by hand: the checks run in the measured process,
// and a file stream's first use (or scanf's) brings in code pages of its
// own, the streams' set-up of the locale's facets too.  The name is a plain
// string for the same reason (a path's joining and parsing is code of its own).
std::vector<uint32_t> read_ids(const std::string& file) {
  std::vector<uint32_t> ids;
  FILE* in = fopen(file.c_str(), "r");
  if (!in) return ids;
  std::string text;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, in)) > 0;) text.append(buf, n);
  fclose(in);
  for (const char* p = text.c_str(); *p;) {
    char* end = nullptr;
    const unsigned long id = strtoul(p, &end, 10);
    if (end == p) break;
    ids.push_back(static_cast<uint32_t>(id));
    p = end;
  }
  return ids;
}

// The object of the kind by its name.
int resolve(vob_vob_h_t_struct* vob, int32_t mtype, const std::string& name, uint32_t* out) {
  db_dbid_t found = 0;
  int st = vob__call(vob, 1, [&](db_handle_t* d) {
    return vob__st(db_obj_resolve_name(d, mtype, name.c_str(), &found));
  });
  if (st == 0 && !found) st = VOB_ST_NOT_FOUND;
  *out = found;
  return st;
}

int open(const char* tag, vob_vob_h_t_struct** vob) {
  TRY("open", vob_resolve_vob(tag, 0, vob));
  return 0;
}

// ---- labeling ----

int label_world(const fs::path& dir, const char* tag, int nvers, int runs, int nacts) {
  fs::create_directories(dir);
  tv_testing::BlFixture f((dir / "label.vbs").string(), tag);
  uint32_t initial = 0;
  uint32_t comp = f.make_component("big", &initial);
  f.set_root(comp);
  std::vector<uint32_t> streams, acts;
  for (int k = 1; k <= runs && f.ok(); k++)
    streams.push_back(f.make_stream(("s" + std::to_string(k)).c_str()));
  for (int i = 0; i < nacts && f.ok(); i++)
    acts.push_back(f.make_activity(streams[0], ("a" + std::to_string(i + 1)).c_str()));
  if (!f.ok()) return fixture_failed(f);
  uint32_t root = 0;
  TRY("root", vob_ob_get_root_nsdir_elem(f.vob(), &root));
  std::vector<method_world::Element> elems;
  TRY("elements", method_world::make_elements(f.vob(), nvers, root, &elems));
  std::vector<std::vector<uint32_t>> touches(acts.size());
  for (int k = 0; k < nvers; k++)
    touches[static_cast<size_t>(k % nacts)].push_back(static_cast<uint32_t>(k));
  std::vector<std::vector<uint32_t>> made;
  TRY("change sets", method_world::write_csets(f.vob(), acts, touches, elems, &made));
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  for (uint32_t a : acts) pairs.push_back(recorded(f.vob(), a));
  for (int k = 1; k <= runs && f.ok(); k++) {
    uint32_t tl = f.make_timeline(streams[static_cast<size_t>(k - 1)], comp, nullptr, initial);
    f.add_baseline_cset(tl, ("BIG" + std::to_string(k)).c_str(), pairs);
  }
  if (!f.ok()) return fixture_failed(f);
  std::vector<uint32_t> vers;
  for (const auto& list : made) vers.insert(vers.end(), list.begin(), list.end());
  write_ids(dir / "label.versions", vers);
  return 0;
}

// The versions the map labels itself (not through a base), ascending.  A
// plain array: the check must not weigh on the memory taken of the run.
int labelled(vob_vob_h_t_struct* vob, uint32_t map, std::vector<uint32_t>* out) {
  return vob__call(vob, 1, [&](db_handle_t* d) {
    int32_t cursor = 0, n = 0;
    std::vector<db_dbid_t> batch(256);
    int32_t s = 0;
    do {
      s = db_label_next_vers(d, map, 0, 0, &cursor, 256, batch.data(), &n);
      for (int32_t i = 0; s == 0 && i < n; i++) out->push_back(batch[static_cast<size_t>(i)]);
    } while (s == 0 && cursor != 0);
    if (cursor) db_cursor_close(d, &cursor);
    std::sort(out->begin(), out->end());
    return vob__st(s) == VOB_ST_NOT_FOUND ? 0 : vob__st(s);
  });
}

int label(const fs::path& dir, const char* tag, int k) {
  vob_vob_h_t_struct* vob = nullptr;
  if (open(tag, &vob)) return 1;
  SUM_Vob pvob(vob);
  uint32_t id = 0;
  const std::string name = "BIG" + std::to_string(k);
  TRY("baseline", vob_wkf_baseline_lookup_name(vob, name.c_str(), &id));
  SUM_BaselineList list;
  list.append(SUM_Baseline(pvob, id));
  int incomplete = 0;
  auto t0 = std::chrono::steady_clock::now();
  int st = SUM_Baseline::upgrade_baselines(list, 1, 0, 1, "", "bench", LabelBaselinesCb(),
                                           incomplete, 1);
  double took = seconds_since(t0);
  if (st || incomplete) return fail("labeling", st ? st : 1);
  SUM_Baseline::LabelingStatus status = SUM_Baseline::NOT_LABELED;
  TRY("status", list[0].labeling_status(status));
  if (status != SUM_Baseline::FULLY_LABELED) return fail("labeling (not full)", 1);
  SUM_VobObject map;
  TRY("map", list[0].vermap(map));
  std::vector<uint32_t> got;
  TRY("labels", labelled(vob, map.dbid(), &got));
  std::vector<uint32_t> want = read_ids(dir.native() + "/label.versions");
  std::sort(want.begin(), want.end());
  if (got != want || std::adjacent_find(want.begin(), want.end()) != want.end()) {
    fprintf(stderr, "method_make_bench: %s labels %zu versions, not the %zu made\n", name.c_str(),
            got.size(), want.size());
    return 1;
  }
  printf("label %.6f %zu\n", took, got.size());
  return 0;
}

// ---- realizing ----

int realize_world(const fs::path& dir, const char* tag, int ncomps, int nchanged, int runs) {
  fs::create_directories(dir);
  tv_testing::BlFixture f((dir / "realize.vbs").string(), tag);
  std::vector<method_world::Element> roots;
  TRY("roots", method_world::make_elements(f.vob(), ncomps, 0xffffffffu, &roots));
  std::vector<uint32_t> comps, initials;
  for (int c = 0; c < ncomps && f.ok(); c++) {
    uint32_t initial = 0;
    comps.push_back(f.make_component(("k" + std::to_string(c)).c_str(), &initial));
    initials.push_back(initial);
    vob_event_info_t ev{};
    uint32_t link = 0;
    TRY("root link",
        vob_hlink_create_wk(f.vob(), comps.back(), f.vob(), roots[static_cast<size_t>(c)].elem,
                            VOB_WKOBJ_HLTYPE_COMP_ROOT, nullptr, nullptr, &ev, &link));
  }
  if (!f.ok()) return fixture_failed(f);
  const int every = nchanged > 0 ? ncomps / nchanged : ncomps + 1;
  std::vector<uint32_t> changed;
  for (int k = 1; k <= runs; k++) {
    const std::string s = "r" + std::to_string(k);
    uint32_t stream = f.make_stream(s.c_str());
    std::vector<uint32_t> acts, timelines;
    for (int c = 0; c < ncomps && f.ok(); c++) {
      acts.push_back(f.make_activity(stream, (s + "_a" + std::to_string(c)).c_str()));
      timelines.push_back(f.make_timeline(stream, comps[static_cast<size_t>(c)], nullptr,
                                          initials[static_cast<size_t>(c)]));
    }
    if (!f.ok()) return fixture_failed(f);
    std::vector<std::vector<uint32_t>> touches;
    for (int c = 0; c < ncomps; c++) touches.push_back({static_cast<uint32_t>(c)});
    TRY("change sets", method_world::write_csets(f.vob(), acts, touches, roots));
    for (int c = 0; c < ncomps && f.ok(); c++)
      f.add_baseline_cset(timelines[static_cast<size_t>(c)], (s + "_B" + std::to_string(c)).c_str(),
                          {recorded(f.vob(), acts[static_cast<size_t>(c)])});
    std::vector<uint32_t> later;
    touches.clear();
    for (int c = 0; c < ncomps && f.ok(); c += every) {
      if (static_cast<int>(later.size()) == nchanged) break;
      later.push_back(f.make_activity(stream, (s + "_x" + std::to_string(c)).c_str()));
      touches.push_back({static_cast<uint32_t>(c)});
      if (k == 1) changed.push_back(comps[static_cast<size_t>(c)]);
    }
    if (!f.ok()) return fixture_failed(f);
    TRY("changes", method_world::write_csets(f.vob(), later, touches, roots));
  }
  write_ids(dir / "realize.changed", changed);
  write_ids(dir / "realize.components", {static_cast<uint32_t>(ncomps)});
  return 0;
}

// Size and modification time of every file under dir.
std::map<std::string, std::pair<off_t, long long>> file_states(const fs::path& dir) {
  std::map<std::string, std::pair<off_t, long long>> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    struct stat st;
    if (lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    out[it->path().string()] = {
        st.st_size, static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
  }
  return out;
}

struct Outcome {
  std::set<uint32_t> made, unchanged;
  int other = 0;
  static void fn(MakeBaselinesCb& cb, int& answer) {
    auto* o = static_cast<Outcome*>(cb.cookie());
    answer = 0;
    switch (cb.status()) {
      case MakeBaselinesCb::SumOpStarting:
        break;
      case MakeBaselinesCb::SumOpCreated:
        o->made.insert(cb.component()->dbid());
        break;
      case MakeBaselinesCb::SumOpNoChanges:
        o->unchanged.insert(cb.component()->dbid());
        break;
      default:
        o->other++;
    }
  }
};

int realize(const fs::path& dir, const char* tag, int k) {
  vob_vob_h_t_struct* vob = nullptr;
  if (open(tag, &vob)) return 1;
  SUM_Vob pvob(vob);
  const std::string s = "r" + std::to_string(k);
  SUM_Stream stream;
  uint32_t id = 0;
  TRY("stream", resolve(vob, VOB_MTYPE_WKF_STREAM, s, &id));
  stream = SUM_Stream(pvob, id);
  std::vector<uint32_t> changed_ids = read_ids(dir / "realize.changed");
  // The storage is read once the repository is open: what the realization
  // itself writes is what differs afterwards.
  const fs::path storage = dir / "realize.vbs";
  auto before = file_states(storage);
  Outcome o;
  SUM_BaselineList made;
  int incomplete = 0, cancelled = 0;
  auto t0 = std::chrono::steady_clock::now();
  SUM_VirtualConfig config;
  int st = SUM_VirtualConfig::construct(stream, SUM_ProgressCB(), config, cancelled);
  if (st == 0)
    st = config.realize(("R" + std::to_string(k)).c_str(), 0, 0, "", "bench",
                        MakeBaselinesCb(Outcome::fn, &o), made, incomplete);
  double took = seconds_since(t0);
  if (st || incomplete || cancelled || o.other) return fail("realize", st ? st : 1);
  vob_ob_close_all();
  auto after = file_states(storage);
  int writes = 0;
  for (const auto& [path, state] : after) {
    auto it = before.find(path);
    if (it == before.end() || it->second != state) writes++;
  }
  for (const auto& [path, state] : before)
    if (!after.count(path)) writes++;
  // The first realization of the stream makes the changed components'
  // baselines; another finds nothing to make.
  std::set<uint32_t> changed(changed_ids.begin(), changed_ids.end());
  const bool again = o.made.empty();
  if (!again && o.made != changed) {
    fprintf(stderr, "method_make_bench: %zu baselines made, not the %zu changed components'\n",
            o.made.size(), changed.size());
    return 1;
  }
  const size_t ncomps = read_ids(dir / "realize.components").at(0);
  if (o.made.size() + o.unchanged.size() != ncomps) {
    fprintf(stderr, "method_make_bench: %zu components realized, not %zu\n",
            o.made.size() + o.unchanged.size(), ncomps);
    return 1;
  }
  printf("realize %.6f %zu %zu %d\n", took, o.made.size(), o.unchanged.size(), writes);
  return 0;
}

// ---- closing chosen activities ----

int acts_world(const fs::path& dir, const char* tag, int nacts, int nelems) {
  fs::create_directories(dir);
  tv_testing::BlFixture f((dir / "acts.vbs").string(), tag);
  uint32_t initial = 0;
  uint32_t comp = f.make_component("c", &initial);
  f.set_root(comp);
  uint32_t stream = f.make_stream("dev");
  f.make_timeline(stream, comp, nullptr, initial);
  std::vector<uint32_t> acts;
  for (int i = 1; i <= nacts && f.ok(); i++)
    acts.push_back(f.make_activity(stream, ("a" + std::to_string(i)).c_str()));
  if (!f.ok()) return fixture_failed(f);
  uint32_t root = 0;
  TRY("root", vob_ob_get_root_nsdir_elem(f.vob(), &root));
  std::vector<method_world::Element> elems;
  TRY("elements", method_world::make_elements(f.vob(), nelems, root, &elems));
  std::vector<std::vector<uint32_t>> touches;
  for (int i = 1; i <= nacts; i++)
    touches.push_back({static_cast<uint32_t>((i - 1) % nelems), static_cast<uint32_t>(i % nelems)});
  TRY("change sets", method_world::write_csets(f.vob(), acts, touches, elems));
  return 0;
}

int acts(const char* tag, int k) {
  vob_vob_h_t_struct* vob = nullptr;
  if (open(tag, &vob)) return 1;
  SUM_Vob pvob(vob);
  uint32_t stream = 0, act = 0;
  const std::string name = "a" + std::to_string(k);
  TRY("stream", resolve(vob, VOB_MTYPE_WKF_STREAM, "dev", &stream));
  TRY("activity", resolve(vob, VOB_MTYPE_WKF_ACTIVITY, name, &act));
  SUM_ActivityList chosen, added;
  SUM_Activity a(pvob, act);
  chosen.append(a);
  SUM_VirtualConfig config;
  auto t0 = std::chrono::steady_clock::now();
  int st =
      SUM_VirtualConfig::construct_from_acts(SUM_Stream(pvob, stream), chosen, 1, added, config);
  double took = seconds_since(t0);
  if (st) return fail("construct_from_acts", st);
  printf("acts %.6f %u\n", took, added.length() + 1);
  printf("%s\n", name.c_str());
  for (unsigned i = 0; i < added.length(); i++) {
    SUM_String n;
    TRY("name", added[i].name(n));
    printf("%s\n", static_cast<const char*>(n));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int st = 2;
  auto arg = [&](int i, int def) { return argc > i && atoi(argv[i]) > 0 ? atoi(argv[i]) : def; };
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (argc >= 5 && cmd == "label-world") {
    st = label_world(argv[2], argv[3], arg(4, 10000), arg(5, 6), arg(6, 100));
  } else if (argc == 5 && cmd == "label") {
    st = label(argv[2], argv[3], arg(4, 1));
  } else if (argc >= 4 && cmd == "realize-world") {
    st = realize_world(argv[2], argv[3], arg(4, 100), arg(5, 10), arg(6, 6));
  } else if (argc == 5 && cmd == "realize") {
    st = realize(argv[2], argv[3], arg(4, 1));
  } else if (argc >= 4 && cmd == "acts-world") {
    st = acts_world(argv[2], argv[3], arg(4, 5000), arg(5, 50));
  } else if (argc == 5 && cmd == "acts") {
    st = acts(argv[3], arg(4, 1));
  } else {
    fprintf(stderr,
            "usage: method_make_bench label-world DIR TAG VERSIONS [RUNS] [ACTIVITIES] |\n"
            "       label DIR TAG K | realize-world DIR TAG [COMPONENTS] [CHANGED] [RUNS] |\n"
            "       realize DIR TAG K | acts-world DIR TAG [ACTIVITIES] [ELEMENTS] |\n"
            "       acts DIR TAG K\n");
  }
  vob_ob_close_all();
  return st;
}

// method_git_bench - the change method's reads against git, each step its
// own process so bench/method.sh times it (and its peak memory) beside the
// git command it is compared with.
//
//   method_git_bench make DIR [ACTIVITIES] [CSET] [COMPOSITES] [LEVEL_AT]
//       (set-up) a project repository "/vobs/mgit" in DIR: stream "dev",
//       component "c" with a timeline founded on its initial baseline;
//       ACTIVITIES (5,000) activities, activity i holding version i of each
//       of CSET (20) elements; a baseline of c after each activity
//       ("b<i>", the timeline's entries 2..ACTIVITIES+1) at the first
//       level, b<LEVEL_AT> (2,500) promoted to TESTED; COMPOSITES (1,000) composite baselines
//       of the rootless component "roll", composite j recording
//       b<5(j+1)> and composite j-1.  Writes DIR/ids: the activities'
//       first dbid, the timeline and b<LEVEL_AT>.
//   method_git_bench csets DIR N
//       the change sets of the first N activities, read one by one; prints
//       "csets N VERSIONS"
//   method_git_bench latest DIR
//       the latest TESTED baseline of c's timeline; prints "latest NAME"
//   method_git_bench revdeps DIR
//       every composite that holds b<LEVEL_AT>, directly or through another
//       (the reverse-dependency tables built over all composites); prints
//       "revdeps COUNT"
//   method_git_bench check-world DIR TAG [STREAMS] [ACTIVITIES] [CSET] [BASELINES]
//       (set-up) the world `checkvob -wkf` scans, a project repository TAG
//       in DIR: project "proj" with STREAMS (500) streams (the first, "s1",
//       its integration stream, the others its children), ACTIVITIES
//       (5,000) activities dealt round the streams, activity i holding
//       version i of each of CSET (20) elements, and BASELINES (1,000)
//       baselines dealt round the streams' timelines of the rooted
//       component "c".
//   method_git_bench plant TAG ACTIVITY
//       deletes the first version of the activity's change set behind the
//       library's back, its ChangeSet hyperlink left in place: the fault
//       the check must report; prints "planted VERSION-DBID"
//
// The versions and change sets are written straight into the engine in a
// few transactions (one call each through the library would take an hour):
// each entry as the library records it, a ChangeSet hyperlink from the
// activity to the version and the entry with the element's hash and the
// activity's count.  Everything else goes through the library.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "db/db_api.h"
#include "db/db_api_hlink.h"
#include "db/db_wkf_api.h"
#include "sum/sum_activity.h"
#include "sum/sum_baseline.h"
#include "sum/sum_plevel.h"
#include "sum/sum_timeline.h"
#include "sum/sum_vob.h"
#include "testing/method_bl_fixture.h"
#include "testing/wkf_break.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"
#include "vob_int.h"
#include "method_world.h"

namespace fs = std::filesystem;

namespace {

const char kTag[] = "/vobs/mgit";

int fail(const char* what, int st) {
  fprintf(stderr, "method_git_bench: %s failed with %d\n", what, st);
  return 1;
}

#define TRY(what, call)                   \
  do {                                    \
    int st_ = (call);                     \
    if (st_ != 0) return fail(what, st_); \
  } while (0)

// CSET elements with ACTIVITIES versions each on their main branches, and
// the change sets; in the library's own engine handle, between its calls.
// With stream branch types (brtypes[s] the type of stream s, activity i in
// stream i % brtypes.size()), each element gets a branch of every type
// sprouted from its version 0, and an activity's versions go on its
// stream's branches, as checkouts in the stream's views leave them.
int fill_csets(vob_vob_h_t_struct* vob, const std::vector<uint32_t>& acts, int cset,
               const std::vector<uint32_t>& brtypes = {}) {
  std::vector<method_world::Element> elements;
  if (int st = method_world::make_elements(vob, cset, 0, &elements)) return fail("elements", st);
  // stream_branches[s][k]: element k's branch of stream s.
  std::vector<std::vector<uint32_t>> stream_branches(brtypes.size());
  for (size_t s = 0; s < brtypes.size(); s++)
    if (int st = method_world::sprout_branches(vob, brtypes[s], elements, &stream_branches[s]))
      return fail("stream branches", st);
  std::vector<uint32_t> all(static_cast<size_t>(cset));
  for (int k = 0; k < cset; k++) all[static_cast<size_t>(k)] = static_cast<uint32_t>(k);
  const std::vector<std::vector<uint32_t>> touches(acts.size(), all);
  method_world::BranchOf on;
  if (!brtypes.empty())
    on = [&](size_t i, uint32_t k) { return stream_branches[i % stream_branches.size()][k]; };
  if (int st = method_world::write_csets(vob, acts, touches, elements, nullptr, on))
    return fail("change sets", st);
  return 0;
}

int make(const fs::path& dir, int nacts, int cset, int ncomposites, int level_at) {
  fs::create_directories(dir);
  tv_testing::BlFixture f((dir / "mgit.vbs").string(), kTag);
  uint32_t stream = f.make_stream("dev");
  uint32_t initial = 0, roll_initial = 0;
  uint32_t comp = f.make_component("c", &initial);
  uint32_t roll = f.make_component("roll", &roll_initial);
  f.set_root(comp);
  uint32_t tl = f.make_timeline(stream, comp, nullptr, initial);
  uint32_t roll_tl = f.make_timeline(stream, roll, nullptr, roll_initial);
  std::vector<uint32_t> acts, baselines;
  for (int i = 0; i < nacts && f.ok(); i++)
    acts.push_back(f.make_activity(stream, ("a" + std::to_string(i + 1)).c_str()));
  if (!f.ok()) {
    fprintf(stderr, "method_git_bench: %s\n", f.error().c_str());
    return 1;
  }
  for (size_t i = 1; i < acts.size(); i++)
    if (acts[i] != acts[0] + i * (acts[1] - acts[0])) {
      fprintf(stderr, "method_git_bench: the activities' ids are not evenly spaced\n");
      return 1;
    }
  if (int st = fill_csets(f.vob(), acts, cset)) return st;
  for (int i = 0; i < nacts && f.ok(); i++)
    baselines.push_back(f.add_baseline(tl, ("b" + std::to_string(i + 1)).c_str()));
  uint32_t previous = 0;
  for (int j = 0; j < ncomposites && f.ok(); j++) {
    std::vector<std::pair<uint32_t, uint32_t>> members = {
        {baselines[static_cast<size_t>(5 * (j + 1) - 1)], comp}};
    if (previous) members.push_back({previous, roll});
    previous = f.add_composite(roll_tl, ("r" + std::to_string(j + 1)).c_str(), members);
  }
  if (!f.ok()) {
    fprintf(stderr, "method_git_bench: %s\n", f.error().c_str());
    return 1;
  }
  // Every baseline at the project's first level, as making one leaves it;
  // one promoted.
  SUM_Vob pvob(f.vob());
  SUM_PLevel first, tested;
  TRY("first level", SUM_PLevel::get_def_plevel(pvob, first));
  SUM_PLevel::construct_from_string("TESTED", pvob, 0, tested);
  uint32_t level_bl = baselines[static_cast<size_t>(level_at - 1)];
  for (uint32_t b : baselines)
    if (b != level_bl) TRY("level", SUM_Baseline(pvob, b).set_plevel(first, "", 0));
  TRY("promotion", SUM_Baseline(pvob, level_bl).set_plevel(tested, "bench", 0));
  SUM_PLevel now;
  TRY("level", SUM_Baseline(pvob, level_bl).plevel(now));
  if (now != tested) {
    fprintf(stderr, "method_git_bench: b%d is at \"%s\", not TESTED\n", level_at,
            static_cast<const char*>(now.string()));
    return 1;
  }
  std::ofstream(dir / "ids") << acts[0] << " " << (acts.size() > 1 ? acts[1] - acts[0] : 1) << " "
                             << tl << " " << level_bl << "\n";
  vob_ob_close_all();
  return 0;
}

// The check's world: streams, activities with change sets, baselines.
int check_world(const fs::path& dir, const char* tag, int nstreams, int nacts, int cset,
                int nbaselines) {
  fs::create_directories(dir);
  tv_testing::BlFixture f((dir / "chk.vbs").string(), tag);
  uint32_t initial = 0;
  uint32_t comp = f.make_component("c", &initial);
  f.set_root(comp);
  std::vector<uint32_t> streams, timelines, acts, brtypes;
  for (int i = 0; i < nstreams && f.ok(); i++) {
    std::string name = "s" + std::to_string(i + 1);
    streams.push_back(f.make_stream(name.c_str()));
    timelines.push_back(f.make_timeline(streams.back(), comp, nullptr, initial));
    if (!f.ok()) break;
    // The stream's own global branch type, which the fixture made and bound
    // to it of the stream's name, as making a stream binds one.
    uint32_t type = 0;
    TRY("branch type", vob_type_lookup(f.vob(), VOB_MTYPE_BRANCH_TYPE, name.c_str(), &type));
    brtypes.push_back(type);
  }
  for (int i = 0; i < nacts && f.ok(); i++)
    acts.push_back(f.make_activity(streams[static_cast<size_t>(i % nstreams)],
                                   ("a" + std::to_string(i + 1)).c_str()));
  if (!f.ok()) {
    fprintf(stderr, "method_git_bench: %s\n", f.error().c_str());
    return 1;
  }
  if (int st = fill_csets(f.vob(), acts, cset, brtypes)) return st;
  for (int i = 0; i < nbaselines && f.ok(); i++)
    f.add_baseline(timelines[static_cast<size_t>(i % nstreams)],
                   ("b" + std::to_string(i + 1)).c_str());
  if (!f.ok()) {
    fprintf(stderr, "method_git_bench: %s\n", f.error().c_str());
    return 1;
  }
  vob_ob_close_all();
  return 0;
}

int plant(const char* tag, const char* activity) {
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t act = 0;
  TRY("activity", vob_resolve_general(("activity:" + std::string(activity) + "@" + tag).c_str(), 0,
                                      nullptr, 1 | 16, &vob, &act, 0, 0));
  SUM_Vob pvob(vob);
  SUM_VersionList list;
  int unreadable = 0;
  TRY("change set", SUM_Activity(pvob, act).change_set(list, unreadable));
  if (list.length() == 0) return fail("plant (empty change set)", 1);
  uint32_t version = list[0].dbid();
  TRY("delete", tv_testing::delete_object_keep_hyperlinks(vob, version));
  printf("planted %u\n", version);
  return 0;
}

struct Ids {
  unsigned first = 0, step = 1, timeline = 0, level_bl = 0;
};

int open(const fs::path& dir, Ids* ids, vob_vob_h_t_struct** vob) {
  std::ifstream in(dir / "ids");
  if (!(in >> ids->first >> ids->step >> ids->timeline >> ids->level_bl)) {
    fprintf(stderr, "method_git_bench: no %s (run make first)\n", (dir / "ids").c_str());
    return 1;
  }
  TRY("open", vob_resolve_vob(kTag, 0, vob));
  return 0;
}

int csets(const fs::path& dir, int n) {
  Ids ids;
  vob_vob_h_t_struct* vob = nullptr;
  if (int st = open(dir, &ids, &vob)) return st;
  SUM_Vob pvob(vob);
  unsigned long versions = 0;
  for (int i = 0; i < n; i++) {
    SUM_VersionList list;
    int unreadable = 0;
    TRY("change set", SUM_Activity(pvob, ids.first + static_cast<unsigned>(i) * ids.step)
                          .change_set(list, unreadable));
    if (unreadable) return fail("change set (unreadable entries)", 1);
    versions += list.length();
  }
  printf("csets %d %lu\n", n, versions);
  return 0;
}

int latest(const fs::path& dir) {
  Ids ids;
  vob_vob_h_t_struct* vob = nullptr;
  if (int st = open(dir, &ids, &vob)) return st;
  SUM_Vob pvob(vob);
  SUM_PLevel tested;
  SUM_PLevel::construct_from_string("TESTED", pvob, 0, tested);
  SUM_Baseline got;
  TRY("latest", SUM_Timeline(pvob, ids.timeline).latest_baseline(tested, got));
  if (got.dbid() != ids.level_bl) return fail("latest (another baseline)", 1);
  SUM_String name;
  TRY("name", got.name(name));
  printf("latest %s\n", static_cast<const char*>(name));
  return 0;
}

int revdeps(const fs::path& dir) {
  Ids ids;
  vob_vob_h_t_struct* vob = nullptr;
  if (int st = open(dir, &ids, &vob)) return st;
  SUM_Vob pvob(vob);
  SUM_BaselineList found;
  TRY("reverse dependencies", SUM_Baseline(pvob, ids.level_bl).reverse_dependency_list(1, found));
  printf("revdeps %u\n", found.length());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int st = 2;
  auto arg = [&](int i, int def) { return argc > i && atoi(argv[i]) > 0 ? atoi(argv[i]) : def; };
  if (argc >= 3 && strcmp(argv[1], "make") == 0) {
    int acts = arg(3, 5000), cset = arg(4, 20), comps = arg(5, 1000), level_at = arg(6, 2500);
    if (5 * comps > acts || level_at > acts || acts < 2) {
      fprintf(stderr, "method_git_bench: COMPOSITES x 5 and LEVEL_AT must not pass ACTIVITIES\n");
      return 2;
    }
    st = make(argv[2], acts, cset, comps, level_at);
  } else if (argc >= 4 && strcmp(argv[1], "check-world") == 0) {
    int streams = arg(4, 500), acts = arg(5, 5000), cset = arg(6, 20), bls = arg(7, 1000);
    st = check_world(argv[2], argv[3], streams, acts, cset, bls);
  } else if (argc == 4 && strcmp(argv[1], "plant") == 0) {
    st = plant(argv[2], argv[3]);
  } else if (argc == 4 && strcmp(argv[1], "csets") == 0) {
    st = csets(argv[2], arg(3, 1));
  } else if (argc == 3 && strcmp(argv[1], "latest") == 0) {
    st = latest(argv[2]);
  } else if (argc == 3 && strcmp(argv[1], "revdeps") == 0) {
    st = revdeps(argv[2]);
  } else {
    fprintf(stderr,
            "usage: method_git_bench make DIR [ACTIVITIES] [CSET] [COMPOSITES] [LEVEL_AT] |\n"
            "       csets DIR N | latest DIR | revdeps DIR |\n"
            "       check-world DIR TAG [STREAMS] [ACTIVITIES] [CSET] [BASELINES] |\n"
            "       plant TAG ACTIVITY\n");
  }
  vob_ob_close_all();
  return st;
}

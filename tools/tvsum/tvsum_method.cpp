// tvsum_method.cpp - comparisons, ancestry, virtual configurations and
// integration activities:
//
//   tvsum diffbl PVOB A B            the activities that separate baselines A and B
//   tvsum diffbl -stream PVOB S1 S2  the same for what two streams would record now
//   tvsum ancestry PVOB A B          whether either baseline is an ancestor of
//                                    the other, with their predecessors and successors
//   tvsum vconfig PVOB STREAM        the baselines the stream would make now, in
//                                    dependency order, with their activities
//   tvsum integration PVOB ACT       an integration activity's state, contributing
//                                    and earlier foundation baselines and the
//                                    activities that contributed
#include "tvsum_method.h"

#include <stdio.h>
#include <string.h>

#include "sum/sum_activity.h"
#include "sum/sum_baseline.h"
#include "sum/sum_baseline_diff.h"
#include "sum/sum_baseline_vr.h"
#include "sum/sum_component.h"
#include "sum/sum_stream.h"
#include "sum/sum_virtual_baseline.h"

namespace {

int fail(const char* what, const char* name, int st) {
  fprintf(stderr, "tvsum: %s \"%s\" failed (status %d)\n", what, name, st);
  return 2;
}

int usage() {
  fputs(
      "usage: tvsum diffbl [-stream] PVOB A B\n"
      "       tvsum ancestry PVOB A B\n"
      "       tvsum vconfig PVOB STREAM\n"
      "       tvsum integration PVOB ACT\n",
      stderr);
  return 2;
}

int open_pvob(const char* name, SUM_Vob& out) {
  int st = SUM_Vob::construct_from_pname_or_tag(name, 0, out);
  return st ? fail("open", name, st) : 0;
}

template <class T>
int find(const SUM_Vob& pvob, const char* kind, const char* pvob_name, const char* name, T& out) {
  SUM_String sel;
  sel.Format("%s:%s@%s", kind, name, pvob_name);
  int st = T::construct_from_selector(sel, pvob, out);
  return st ? fail("find", sel, st) : 0;
}

int find_stream(const SUM_Vob& pvob, const char* pvob_name, const char* name, SUM_Stream& out) {
  SUM_String sel;
  sel.Format("stream:%s@%s", name, pvob_name);
  vob_vob_h_t_struct* h = nullptr;
  uint32_t id = 0;
  int st = vob_resolve_general(sel, VOB_OBJSEL_STREAM, pvob.handle(), 24, &h, &id, 0, 0);
  if (st) return fail("find", sel, st);
  out = SUM_Stream::convert(SUM_VobObject(SUM_Vob(h), id));
  return out.is_null() ? fail("find", sel, 1001) : 0;
}

const char* const kKinds[] = {"same", "first only", "second only", "more in first",
                              "more in second"};

void print_diffs(const BaselineDiffList& diffs) {
  if (diffs.is_empty()) printf("no differences\n");
  for (unsigned i = 0; i < diffs.length(); i++) {
    const BaselineDiff& d = diffs[i];
    auto count = [](uint32_t c) {
      return c == BaselineDiff::ABSENT ? std::string("-") : std::to_string(c);
    };
    int k = d.kind() >= 0 && d.kind() <= 4 ? d.kind() : 0;
    printf("%-15s %s (%s, %s)\n", kKinds[k], d.change_set().any_name(),
           count(d.first_count()).c_str(), count(d.second_count()).c_str());
  }
}

void print_baselines(const char* label, const SUM_BaselineList& l) {
  printf("%s:", label);
  for (unsigned i = 0; i < l.length(); i++) printf(" %s", l[i].any_name());
  printf("\n");
}

void print_refs(const char* label, const SUM_BaselineVRList& l) {
  printf("%s:", label);
  for (unsigned i = 0; i < l.length(); i++) {
    if (l[i].is_historical_virtual()) {
      // A point in a stream's history: its component, stream and entry.
      SUM_Component c;
      SUM_Stream s;
      const SUM_HistoricalVirtualBaseline& h = l[i].historical_virtual_bl();
      if (h.component(c) || h.stream(s))
        printf(" %s", h.timeline().any_name());
      else
        printf(" %s in %s before entry %d", c.any_name(), s.any_name(), h.tl_index());
    } else {
      printf(" %s", l[i].any_name());
    }
  }
  printf("\n");
}

}  // namespace

int tvsum_diffbl(int argc, char** argv) {
  bool streams = argc > 0 && !strcmp(argv[0], "-stream");
  if (streams) argc--, argv++;
  if (argc != 3) return usage();
  SUM_Vob pvob;
  if (open_pvob(argv[0], pvob)) return 2;
  BaselineDiffList diffs;
  int st;
  if (streams) {
    SUM_Stream s1, s2;
    if (find_stream(pvob, argv[0], argv[1], s1) || find_stream(pvob, argv[0], argv[2], s2))
      return 2;
    st = BaselineDiff::compare(s1, s2, 0, 0, diffs);
  } else {
    SUM_Baseline a, b;
    if (find(pvob, "baseline", argv[0], argv[1], a) || find(pvob, "baseline", argv[0], argv[2], b))
      return 2;
    st = BaselineDiff::compare(SUM_BaselineVR(a), SUM_BaselineVR(b), 0, 0, diffs);
  }
  if (st) return fail("compare", argv[1], st);
  print_diffs(diffs);
  return 0;
}

int tvsum_ancestry(int argc, char** argv) {
  if (argc != 3) return usage();
  SUM_Vob pvob;
  if (open_pvob(argv[0], pvob)) return 2;
  SUM_Baseline b[2];
  if (find(pvob, "baseline", argv[0], argv[1], b[0]) ||
      find(pvob, "baseline", argv[0], argv[2], b[1]))
    return 2;
  for (int i = 0; i < 2; i++) {
    int answer = 0;
    int st = b[i].is_ancestor_of(b[1 - i], answer);
    if (st) return fail("ancestry of", b[i].any_name(), st);
    printf("%s is %san ancestor of %s\n", b[i].any_name(), answer ? "" : "not ",
           b[1 - i].any_name());
  }
  for (const SUM_Baseline& x : b) {
    SUM_BaselineList preds, succs;
    int st = x.predecessors(preds);
    if (st == 0) st = x.successors(succs);
    if (st) return fail("history of", x.any_name(), st);
    printf("%s\n", x.any_name());
    print_baselines("  predecessors", preds);
    print_baselines("  successors", succs);
  }
  return 0;
}

int tvsum_vconfig(int argc, char** argv) {
  if (argc != 2) return usage();
  SUM_Vob pvob;
  SUM_Stream stream;
  if (open_pvob(argv[0], pvob) || find_stream(pvob, argv[0], argv[1], stream)) return 2;
  SUM_VirtualConfig cfg;
  int cancelled = 0, cycle = 0;
  SUM_VirtualBaselineList stuck, vbls;
  int st = SUM_VirtualConfig::construct(stream, SUM_ProgressCB(), cfg, cancelled);
  if (st == 0) st = cfg.has_dependency_cycle(cycle, stuck);
  if (st == 0) st = cfg.virtual_baselines(vbls);
  if (st) return fail("virtual configuration of", argv[1], st);
  for (unsigned i = 0; i < vbls.length(); i++) {
    SUM_Baseline latest;
    SUM_ActivityList acts;
    st = vbls[i].latest_real_baseline(latest);
    if (st == 0) st = vbls[i].change_sets(acts);
    if (st) return fail("virtual baseline", vbls[i].any_name(), st);
    printf("%s (follows %s)\n", vbls[i].any_name(), latest.any_name());
    for (unsigned j = 0; j < acts.length(); j++) {
      unsigned count = 0;
      acts[j].mod_count(count);
      printf("  %s %u\n", acts[j].any_name(), count);
    }
  }
  if (cycle) {
    printf("in a dependency cycle:");
    for (unsigned i = 0; i < stuck.length(); i++) printf(" %s", stuck[i].any_name());
    printf("\n");
  }
  return 0;
}

int tvsum_integration(int argc, char** argv) {
  if (argc != 2) return usage();
  SUM_Vob pvob;
  SUM_Activity a;
  if (open_pvob(argv[0], pvob) || find(pvob, "activity", argv[0], argv[1], a)) return 2;
  int is = 0, running = 0;
  int st = a.is_integration_activity(is, running);
  if (st) return fail("integration record of", argv[1], st);
  if (!is) {
    printf("%s is not an integration activity\n", a.any_name());
    return 0;
  }
  printf("%s: %s\n", a.any_name(), running ? "in progress" : "complete");
  if (running) return 0;
  SUM_BaselineVRList contributing, found;
  int by = 0;
  st = a.integration_config(contributing, found);
  if (st == 0) st = a.contrib_delbybl(by);
  if (st) return fail("contributions of", argv[1], st);
  print_refs("contributing", contributing);
  print_refs("found", found);
  printf("by baseline: %s\n", by ? "yes" : "no");
  printf("contributing activities:\n");
  st = a.print_contributing_activities();
  return st ? fail("contributing activities of", argv[1], st) : 0;
}

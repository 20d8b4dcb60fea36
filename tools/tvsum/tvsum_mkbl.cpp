// tvsum_mkbl.cpp - making and removing baselines:
//
//   tvsum mkbl PVOB STREAM [-name BASE] [-comp C ...] [-act A ...] [-identical] [-full]
//       makes the stream's baselines of the components with changes (all of
//       them, or the ones named; every one with -identical), then labels
//       them incrementally, or fully with -full; with -act they record only
//       the activities named and those they cannot do without (each named
//       as it is taken in)
//   tvsum rmbl PVOB NAME
//       removes the baseline and its version map when nothing depends on it
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "sum/sum_activity.h"
#include "sum/sum_baseline.h"
#include "sum/sum_component.h"
#include "sum/sum_stream.h"
#include "sum/sum_vermap.h"
#include "sum/sum_virtual_baseline.h"
#include "tvsum_mkbl.h"
#include "vob/vob.h"

namespace {

int usage() {
  fputs(
      "usage: tvsum mkbl PVOB STREAM [-name BASE] [-comp C ...] [-act A ...] [-identical] "
      "[-full]\n"
      "       tvsum rmbl PVOB NAME\n",
      stderr);
  return 2;
}

int fail(const char* what, const char* name, int st) {
  fprintf(stderr, "tvsum: %s \"%s\" failed (status %d)\n", what, name, st);
  return 2;
}

template <class T>
int find(const char* kind, const char* name, const char* pvob_name, const SUM_Vob& pvob, T& out) {
  SUM_String sel;
  sel.Format("%s:%s@%s", kind, name, pvob_name);
  int st = T::construct_from_selector(sel, pvob, out);
  if (st) fail("find", sel, st);
  return st;
}

void made_event(MakeBaselinesCb& cb, int& answer) {
  answer = 0;
  const char* comp = cb.component()->any_name();
  switch (cb.status()) {
    case MakeBaselinesCb::SumOpCreated:
      printf("Created baseline \"%s\" in component \"%s\".\n", cb.baseline()->any_name(), comp);
      break;
    case MakeBaselinesCb::SumOpReusedFoundation:
      printf("Took over foundation baseline \"%s\" in component \"%s\".\n",
             cb.baseline()->any_name(), comp);
      break;
    case MakeBaselinesCb::SumOpNoChanges:
      printf("No changes in component \"%s\" since its last baseline.\n", comp);
      break;
    case MakeBaselinesCb::SumOpFailed:
      printf("Could not make a baseline of component \"%s\".\n", comp);
      break;
    default:
      break;
  }
}

void label_event(LabelBaselinesCb& cb, int& answer) {
  answer = 0;
  if (cb.status() == LabelBaselinesCb::SumOpStarting) return;
  printf("%s \"%s\" %s.\n",
         cb.status() == LabelBaselinesCb::SumOpDone ? "Labeled" : "Could not label",
         cb.baseline()->any_name(), cb.pass() ? "fully" : "incrementally");
}

}  // namespace

int tvsum_mkbl(int argc, char** argv) {
  if (argc < 2) return usage();
  const char* pvob_name = argv[0];
  std::string base = argv[1];
  std::vector<const char*> comps, acts;
  int full = 0, identical = 0;
  for (int i = 2; i < argc; i++) {
    if (!strcmp(argv[i], "-full")) {
      full = 1;
    } else if (!strcmp(argv[i], "-identical")) {
      identical = 1;
    } else if (!strcmp(argv[i], "-name") && i + 1 < argc) {
      base = argv[++i];
    } else if (!strcmp(argv[i], "-comp") && i + 1 < argc) {
      comps.push_back(argv[++i]);
    } else if (!strcmp(argv[i], "-act") && i + 1 < argc) {
      acts.push_back(argv[++i]);
    } else {
      return usage();
    }
  }
  SUM_Vob pvob;
  int st = SUM_Vob::construct_from_pname_or_tag(pvob_name, 0, pvob);
  if (st) return fail("open", pvob_name, st);
  SUM_String sel;
  sel.Format("stream:%s@%s", argv[1], pvob_name);
  vob_vob_h_t_struct* h = nullptr;
  uint32_t id = 0;
  st = vob_resolve_general(sel, VOB_OBJSEL_STREAM, pvob.handle(), 24, &h, &id, 0, 0);
  if (st) return fail("find", sel, st);
  SUM_Stream stream = SUM_Stream::convert(SUM_VobObject(SUM_Vob(h), id));
  if (stream.is_null()) return fail("find", sel, 1001);
  SUM_VirtualConfig cfg;
  int cancelled = 0;
  if (acts.empty()) {
    st = SUM_VirtualConfig::construct(stream, SUM_ProgressCB(), cfg, cancelled);
  } else {
    SUM_ActivityList chosen, added;
    for (const char* a : acts) {
      SUM_Activity act;
      if (find("activity", a, pvob_name, pvob, act)) return 2;
      chosen.append(act);
    }
    st = SUM_VirtualConfig::construct_from_acts(stream, chosen, 1, added, cfg);
    for (unsigned i = 0; st == 0 && i < added.length(); i++)
      printf("Taking in activity \"%s\".\n", added[i].any_name());
  }
  if (st) return fail("virtual configuration of", argv[1], st);
  SUM_BaselineList made;
  int incomplete = 0;
  MakeBaselinesCb cb(made_event, nullptr);
  if (comps.empty()) {
    st = cfg.realize(base.c_str(), identical, 0, "", "", cb, made, incomplete);
  } else {
    SUM_ComponentList list;
    for (const char* c : comps) {
      SUM_Component comp;
      if (find("component", c, pvob_name, pvob, comp)) return 2;
      list.append(comp);
    }
    st = cfg.realize_subset(list, base.c_str(), identical, 0, "", "", cb, made, incomplete);
  }
  if (st) return fail("make baselines of", argv[1], st);
  int label_incomplete = 0;
  st = SUM_Baseline::upgrade_baselines(made, full, 0, 1, "", "",
                                       LabelBaselinesCb(label_event, nullptr), label_incomplete, 1);
  if (st) return fail("label baselines of", argv[1], st);
  return incomplete || label_incomplete ? 2 : 0;
}

int tvsum_rmbl(int argc, char** argv) {
  if (argc != 2) return usage();
  SUM_Vob pvob;
  int st = SUM_Vob::construct_from_pname_or_tag(argv[0], 0, pvob);
  if (st) return fail("open", argv[0], st);
  SUM_Baseline b;
  if (find("baseline", argv[1], argv[0], pvob, b)) return 2;
  if ((st = b.destroy("", "")) != 0) return fail("remove baseline", argv[1], st);
  printf("Removed baseline \"%s\".\n", argv[1]);
  return 0;
}

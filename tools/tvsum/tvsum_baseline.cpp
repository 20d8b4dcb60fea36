// tvsum_baseline.cpp - what the baseline classes read:
//
//   tvsum baseline PVOB NAME       a baseline: component, stream (or its main
//                                  timeline), promotion level, labeling
//                                  status, configuration string, whether a
//                                  stream is founded on it, and member
//                                  baselines
//   tvsum revdeps [-r] PVOB NAME   the composite baselines that depend on a
//                                  baseline, as an indented tree (-r: the
//                                  whole tree, not only the first level)
//   tvsum blname -template T [-basename B] [-project P] [-stream S]
//                [-component C]    the title a naming template gives
#include "tvsum_baseline.h"

#include <stdio.h>
#include <string.h>

#include "sum/sum_baseline.h"
#include "sum/sum_blname.h"
#include "sum/sum_component.h"
#include "sum/sum_plevel.h"
#include "sum/sum_stream.h"

namespace {

const char* const kLabeling[] = {"not labeled", "incrementally labeled", "fully labeled",
                                 "initial baseline", "no versions to label"};

int fail(const char* what, const char* name, int st) {
  fprintf(stderr, "tvsum: %s \"%s\" failed (status %d)\n", what, name, st);
  return 2;
}

int usage() {
  fputs(
      "usage: tvsum baseline PVOB NAME\n"
      "       tvsum revdeps [-r] PVOB NAME\n"
      "       tvsum blname -template T [-basename B] [-project P] [-stream S] [-component C]\n",
      stderr);
  return 2;
}

int find(const char* pvob_name, const char* name, SUM_Baseline& out) {
  SUM_Vob pvob;
  int st = SUM_Vob::construct_from_pname_or_tag(pvob_name, 0, pvob);
  if (st) return fail("open", pvob_name, st);
  SUM_String sel;
  sel.Format("baseline:%s@%s", name, pvob_name);
  st = SUM_Baseline::construct_from_selector(sel, pvob, out);
  return st ? fail("find baseline", sel, st) : 0;
}

}  // namespace

int tvsum_baseline(int argc, char** argv) {
  if (argc != 2) return usage();
  SUM_Baseline bl;
  if (find(argv[0], argv[1], bl)) return 2;
  SUM_Component comp;
  SUM_Stream stream;
  SUM_PLevel level;
  SUM_Baseline::LabelingStatus labeling;
  int st = bl.component(comp);
  if (st) return fail("component of", argv[1], st);
  int sst = bl.stream(stream);
  if (sst && sst != 1002) return fail("stream of", argv[1], sst);
  int lst = bl.plevel(level);  // 1002: no level was ever written
  if (lst && lst != 1002) return fail("promotion level of", argv[1], lst);
  if ((st = bl.labeling_status(labeling)) != 0) return fail("labeling status of", argv[1], st);
  SUM_String config;
  int cst = bl.config_str(config);  // none for a baseline that is not labeled
  int used = 0;
  if ((st = bl.is_used_by_stream(used)) != 0) return fail("streams of", argv[1], st);
  SUM_BaselineList members;
  int unavailable = 0;
  if ((st = bl.dependencies(members, unavailable)) != 0) return fail("members of", argv[1], st);
  printf("baseline \"%s\"\n", bl.any_name());
  printf("component: %s\n", comp.any_name());
  printf("stream: %s\n", sst ? "none (the component's main timeline)" : stream.any_name());
  printf("promotion level: %s\n", lst ? "(none)" : static_cast<const char*>(level.string()));
  printf("labeling status: %s\n", kLabeling[labeling]);
  printf("configuration: %s\n", cst ? "(none)" : static_cast<const char*>(config));
  printf("foundation of a stream: %s\n", used ? "yes" : "no");
  printf("depends on:%s\n", members.is_empty() && !unavailable ? " nothing" : "");
  for (unsigned i = 0; i < members.length(); i++) printf("  %s\n", members[i].any_name());
  if (unavailable) printf("  (members that are unavailable or removed)\n");
  return 0;
}

int tvsum_revdeps(int argc, char** argv) {
  int recursive = 0;
  if (argc > 0 && !strcmp(argv[0], "-r")) {
    recursive = 1;
    argc--;
    argv++;
  }
  if (argc != 2) return usage();
  SUM_Baseline bl;
  if (find(argv[0], argv[1], bl)) return 2;
  printf("baseline \"%s\"\n", bl.any_name());
  int st = bl.reverse_dependency_print(recursive, 1);
  return st ? fail("dependents of", argv[1], st) : 0;
}

int tvsum_blname(int argc, char** argv) {
  const char* templ = nullptr;
  SUM_BlnameValues values;
  values.basename = "basename";
  values.project = "project";
  values.stream = "stream";
  for (int i = 0; i < argc; i += 2) {
    if (i + 1 >= argc) return usage();
    const char* v = argv[i + 1];
    if (!strcmp(argv[i], "-template"))
      templ = v;
    else if (!strcmp(argv[i], "-basename"))
      values.basename = v;
    else if (!strcmp(argv[i], "-project"))
      values.project = v;
    else if (!strcmp(argv[i], "-stream"))
      values.stream = v;
    else if (!strcmp(argv[i], "-component"))
      values.component = v;
    else
      return usage();
  }
  if (!templ) return usage();
  SUM_StringList tokens;
  sum_blname_split(templ, tokens);
  SUM_String title;
  int basename_only = 0;
  int st = sum_blname_expand(tokens, values, title, basename_only);
  if (st) return fail("naming template", templ, st);
  sum_blname_truncate(title);
  printf("%s\n", static_cast<const char*>(title));
  return 0;
}

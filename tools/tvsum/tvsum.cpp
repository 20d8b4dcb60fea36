// tvsum - shows what the method model's classes read from repositories.
//
//   tvsum demo [-older] [-tag T] DIR   makes the method fixture's small world in DIR
//                                      (repositories /vobs/T_pvob, T_cvob1, T_cvob2;
//                                      T is "demo" by default; -older: the older
//                                      storage scheme) and prints the tags
//   tvsum activity PVOB NAME           an activity: stream, counts, change set,
//                                      checkouts and the components it touches
//   tvsum component PVOB [NAME]        a component's kind and root directory; without
//                                      a name, every component of the repository
//   tvsum plevels PVOB                 the repository's promotion levels, lowest first
//   tvsum baseline, revdeps, blname    baselines (tvsum_baseline.cpp)
//   tvsum diffbl, ancestry, vconfig, integration
//                                      comparisons and histories (tvsum_method.cpp)
//   tvsum mkact, rmact, setact, mvver, mkcomp, rmcomp
//                                      making, moving and removing (tvsum_life.cpp)
//   tvsum mkbl, rmbl                   making, labeling and removing baselines
//                                      (tvsum_mkbl.cpp)
//
// Exit status 0 on success, 2 on any failure or a usage error; the status
// number is in the message.
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>

#include "sum/sum_activity.h"
#include "sum/sum_component.h"
#include "sum/sum_plevel.h"
#include "sum/sum_stream.h"
#include "testing/method_fixture.h"
#include "tvsum_baseline.h"
#include "tvsum_life.h"
#include "tvsum_method.h"
#include "tvsum_mkbl.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

namespace {

int usage() {
  fputs(
      "usage: tvsum demo [-older] [-tag T] DIR\n"
      "       tvsum activity PVOB NAME\n"
      "       tvsum component PVOB [NAME]\n"
      "       tvsum plevels PVOB\n"
      "       tvsum pvar PVOB SELECTOR NAME\n"
      "       tvsum baseline PVOB NAME\n"
      "       tvsum revdeps [-r] PVOB NAME\n"
      "       tvsum blname -template T [-basename B] [-project P] [-stream S] [-component C]\n"
      "       tvsum diffbl [-stream] PVOB A B\n"
      "       tvsum ancestry PVOB A B\n"
      "       tvsum vconfig PVOB STREAM\n"
      "       tvsum integration PVOB ACT\n"
      "       tvsum mkact, rmact, setact, mvver, mkcomp, rmcomp (see tvsum_life.cpp)\n"
      "       tvsum mkbl PVOB STREAM [-name BASE] [-comp C ...] [-act A ...] [-identical] "
      "[-full]\n"
      "       tvsum rmbl PVOB NAME\n",
      stderr);
  return 2;
}

int fail(const char* what, const char* name, int st) {
  fprintf(stderr, "tvsum: %s \"%s\" failed (status %d)\n", what, name, st);
  return 2;
}

int open_pvob(const char* name, SUM_Vob& out) {
  int st = SUM_Vob::construct_from_pname_or_tag(name, 0, out);
  if (st) fail("open", name, st);
  return st;
}

int demo(int argc, char** argv) {
  bool older = false;
  std::string tag = "demo";
  int i = 0;
  for (; i < argc && argv[i][0] == '-'; i++) {
    if (!strcmp(argv[i], "-older"))
      older = true;
    else if (!strcmp(argv[i], "-tag") && i + 1 < argc)
      tag = argv[++i];
    else
      return usage();
  }
  if (i + 1 != argc) return usage();
  tv_testing::MethodFixture f;
  std::string why;
  int st = tv_testing::MethodFixture::make(
      argv[i], tag, older ? tv_testing::MethodScheme::older : tv_testing::MethodScheme::first_class,
      &f, &why);
  if (st == 0) st = f.add_history(&why);
  if (st) return fail("demo", why.c_str(), st);
  for (const char* leaf : {"pvob", "cvob1", "cvob2"}) printf("/vobs/%s_%s\n", tag.c_str(), leaf);
  return 0;
}

// Versions by their extended names ("<tag>/<path>@@/main/2").
void print_versions(const char* label, const SUM_VersionList& l) {
  printf("%s:\n", label);
  for (unsigned i = 0; i < l.length(); i++) {
    char name[4096];
    if (vob_obj_get_name_ext(l[i].vob().handle(), l[i].dbid(), sizeof name, name))
      snprintf(name, sizeof name, "%s", l[i].any_name());
    printf("  %s\n", name);
  }
}

int activity(int argc, char** argv) {
  if (argc != 2) return usage();
  SUM_Vob pvob;
  if (open_pvob(argv[0], pvob)) return 2;
  SUM_String sel;
  sel.Format("activity:%s@%s", argv[1], argv[0]);
  SUM_Activity a;
  int st = SUM_Activity::construct_from_selector(sel, pvob, a);
  if (st) return fail("find activity", sel, st);
  SUM_Stream stream;
  st = a.stream(stream);
  if (st) return fail("stream of", sel, st);
  unsigned count = 0;
  st = a.current_mod_count(count);
  if (st) return fail("modification count of", sel, st);
  SUM_VersionList cset, cos;
  int unreadable = 0;
  st = a.change_set(cset, unreadable);
  if (st == 0) st = a.checkouts(cos);
  if (st) return fail("change set of", sel, st);
  SUM_ComponentList comps;
  SUM_ModCntList counts;
  st = a.components_modcnts(comps, counts);
  if (st) return fail("components of", sel, st);
  printf("activity \"%s\"\n", a.any_name());
  printf("stream: %s\n", stream.any_name());
  printf("modification count: %u\n", count);
  print_versions("change set", cset);
  if (unreadable) printf("  (entries that cannot be read)\n");
  print_versions("checkouts", cos);
  printf("components:\n");
  for (unsigned i = 0; i < comps.length(); i++)
    printf("  %s (count %u)\n", comps[i].any_name(), counts[i]);
  return 0;
}

int show_component(const SUM_Component& c) {
  int has = 0;
  int st = c.has_crde(has);
  if (st) return fail("root of", c.any_name(), st);
  printf("component \"%s\"\n", c.any_name());
  if (!has) {
    printf("kind: rootless\n");
    return 0;
  }
  int sub = 0;
  SUM_String path, rel;
  st = c.is_subvob(sub);
  if (st == 0) st = c.crde_path(path);
  if (st == 0) st = c.crde_relpath(rel);
  if (st) return fail("root of", c.any_name(), st);
  printf("kind: %s\n", sub ? "sub-VOB" : "VOB-level");
  printf("root directory: %s\n", static_cast<const char*>(path));
  if (sub) printf("entry in the VOB root: %s\n", static_cast<const char*>(rel));
  return 0;
}

int component(int argc, char** argv) {
  if (argc != 1 && argc != 2) return usage();
  SUM_Vob pvob;
  if (open_pvob(argv[0], pvob)) return 2;
  if (argc == 2) {
    SUM_String sel;
    sel.Format("component:%s@%s", argv[1], argv[0]);
    SUM_Component c;
    int st = SUM_Component::construct_from_selector(sel, pvob, c);
    if (st) return fail("find component", sel, st);
    return show_component(c);
  }
  std::unique_ptr<SUM_ComponentIter> it(SUM_Component::list_components(pvob));
  int rc = 0;
  for (it->first(); !it->is_done(); it->next())
    if (show_component(it->current_item())) rc = 2;
  if (it->status()) return fail("list components of", argv[0], it->status());
  return rc;
}

int plevels(int argc, char** argv) {
  if (argc != 1) return usage();
  SUM_Vob pvob;
  if (open_pvob(argv[0], pvob)) return 2;
  SUM_PLevelList levels;
  SUM_PLevel def;
  int st = SUM_PLevel::get_plevels(pvob, levels);
  if (st == 0) st = SUM_PLevel::get_def_plevel(pvob, def);
  if (st) return fail("promotion levels of", argv[0], st);
  for (unsigned i = 0; i < levels.length(); i++)
    printf("%s%s\n", static_cast<const char*>(levels[i].string()),
           levels[i] == def ? " (default)" : "");
  return 0;
}

// The named variable of a method object (stream, project, activity ...):
// its text, or "(none)" when it does not exist.
int pvar(int argc, char** argv) {
  if (argc != 3) return usage();
  SUM_Vob pvob;
  if (open_pvob(argv[0], pvob)) return 2;
  // Streams, projects and activities: what the change commands keep
  // settings and tracking links on.
  SUM_ActivityBase holder;
  SUM_Stream s;
  SUM_Project p;
  SUM_Activity a;
  int st = 0;
  if (strncmp(argv[1], "project:", 8) == 0) {
    st = SUM_Project::construct_from_selector(SUM_String(argv[1]), pvob, p);
    holder = p;
  } else if (strncmp(argv[1], "activity:", 9) == 0) {
    st = SUM_Activity::construct_from_selector(SUM_String(argv[1]), pvob, a);
    holder = a;
  } else {
    st = SUM_Stream::construct_from_selector(SUM_String(argv[1]), pvob, s);
    holder = s;
  }
  if (st) return fail("find", argv[1], st);
  int exists = 0;
  SUM_String value;
  st = holder.pvar_exists(argv[2], exists);
  if (st == 0 && exists) st = holder.pvar(argv[2], value);
  if (st) return fail("read the variable of", argv[1], st);
  printf("%s\n", exists ? static_cast<const char*>(value) : "(none)");
  return 0;
}

// One row per command: its name and what runs it with the arguments after it.
struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
};
const Command kCommands[] = {
    {"demo", demo},
    {"activity", activity},
    {"component", component},
    {"plevels", plevels},
    {"pvar", pvar},
    {"baseline", tvsum_baseline},
    {"revdeps", tvsum_revdeps},
    {"blname", tvsum_blname},
    // Comparisons, ancestry, virtual configurations, integration activities.
    {"diffbl", tvsum_diffbl},
    {"ancestry", tvsum_ancestry},
    {"vconfig", tvsum_vconfig},
    {"integration", tvsum_integration},
    // Making, moving and removing activities and components.
    {"mkact", tvsum_mkact},
    {"rmact", tvsum_rmact},
    {"setact", tvsum_setact},
    {"mvver", tvsum_mvver},
    {"mkcomp", tvsum_mkcomp},
    {"rmcomp", tvsum_rmcomp},
    // Making, labeling and removing baselines.
    {"mkbl", tvsum_mkbl},
    {"rmbl", tvsum_rmbl},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  for (const auto& c : kCommands) {
    if (strcmp(argv[1], c.name)) continue;
    int rc = c.run(argc - 2, argv + 2);
    vob_ob_close_all();
    return rc;
  }
  return usage();
}

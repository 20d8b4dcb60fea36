// method_struct_bench - the structure of projects and streams in one
// project repository, timed by bench/method_struct.sh against git in the
// same run.
//
//   method_struct_bench make DIR TAG [STREAMS] [PROJECTS]
//   method_struct_bench run TAG [STREAMS] [PROJECTS] [RENAMES] [FOLDERS]
//
// "make" makes the project repository TAG in DIR with STREAMS
// (10,000) streams in PROJECTS (100) projects "p<N>" (each project's first
// stream "s<N>_0" is its integration stream, the others are made from it).
// The script then gives it the pre-operation trigger type, and "run" opens
// it by TAG in a process of its own, so that run's peak memory holds what
// the timed phases use, as git's side measures its reading processes
// alone.  Timed phases, each one line "PHASE SECONDS COUNT": "resolve"
// resolves every stream by its selector and walks every project's stream
// listing and its integration stream's child list; "rename" renames
// RENAMES (1,000) streams (name rules and change trigger); "mkfolder" makes
// FOLDERS (1,000) folders under the root folder (name rules and the
// pre-operation trigger, whose action must run once a folder).  Exits 1
// when a count is not the expected one.  "resolve_peak_kb KB" follows the
// resolve line: the process's peak at the end of that phase.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/resource.h>

#include "sum/sum_folder.h"
#include "sum/sum_names.h"
#include "sum/sum_stream.h"
#include "sum/sum_trigger.h"
#include "testing/method_bl_fixture.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"
#include "vob/vob_wkf_trig.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int fail(const char* what, long got, long want) {
  fprintf(stderr, "method_struct_bench: %s: %ld, expected %ld\n", what, got, want);
  return 1;
}

// Makes the repository with its projects and streams; 0, else 2 with the
// error printed.
int make(const char* dir, const char* tag, int streams, int projects) {
  const int per = streams / projects;
  std::filesystem::create_directories(dir);
  tv_testing::BlFixture f((std::filesystem::path(dir) / "struct.vbs").string(), tag);
  if (!f.ok()) {
    fprintf(stderr, "method_struct_bench: %s\n", f.error().c_str());
    return 2;
  }
  vob_vob_h_t_struct* h = f.vob();
  vob_event_info_t ev{};
  vob_event_info_get_curr(h, nullptr, &ev);
  for (int p = 0; p < projects; p++) {
    uint32_t id = 0;
    if (vob_wkf_project_create(h, ("p" + std::to_string(p)).c_str(), &ev, &id)) return 2;
    for (int s = 0; s < per; s++) {
      uint32_t sid = 0;
      const std::string name = "s" + std::to_string(p) + "_" + std::to_string(s);
      if (vob_wkf_stream_create(h, name.c_str(), id, &ev, &sid)) return 2;
    }
  }
  vob_ob_close_all();
  return 0;
}

int run(const char* tag, int streams, int projects, int renames, int folders) {
  const int per = streams / projects;
  vob_vob_h_t_struct* h = nullptr;
  if (vob_resolve_vob(tag, 0, &h) || !h) {
    fprintf(stderr, "method_struct_bench: cannot open %s\n", tag);
    return 2;
  }
  const SUM_Vob vob(h);

  // Resolve every stream by selector; walk every listing.
  auto t0 = std::chrono::steady_clock::now();
  long resolved = 0, listed = 0, children = 0;
  for (int p = 0; p < projects; p++)
    for (int s = 0; s < per; s++) {
      SUM_Stream st;
      const std::string sel = "stream:s" + std::to_string(p) + "_" + std::to_string(s) + "@" + tag;
      if (SUM_Stream::construct_from_selector(sel.c_str(), SUM_Vob(), st) == 0) resolved++;
    }
  for (int p = 0; p < projects; p++) {
    SUM_Project project;
    const std::string sel = "project:p" + std::to_string(p) + "@" + tag;
    if (SUM_Project::construct_from_selector(sel.c_str(), SUM_Vob(), project)) continue;
    SUM_StreamIter* it = project.streams();
    for (it->first(); !it->is_done(); it->next()) listed++;
    delete it;
    SUM_Stream integration;
    SUM_StreamList direct;
    if (project.default_integration_stream(integration) == 0 && integration.streams(direct, 0) == 0)
      children += direct.length();
  }
  printf("resolve %.3f %ld\n", seconds_since(t0), resolved + listed);
  // The process's peak so far: what the reading phase alone needed, as
  // git's side measures its reading processes.
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  printf("resolve_peak_kb %ld\n", ru.ru_maxrss);
  if (resolved != (long)per * projects) return fail("resolved", resolved, (long)per * projects);
  if (listed != (long)per * projects) return fail("listed", listed, (long)per * projects);
  if (children != (long)(per - 1) * projects)
    return fail("children", children, (long)(per - 1) * projects);

  // Renames of streams, spread over the projects.
  t0 = std::chrono::steady_clock::now();
  int renamed = 0;
  for (int i = 0; i < renames; i++) {
    const int p = i % projects, s = 1 + (i / projects) % (per - 1);
    SUM_Stream st;
    const std::string sel = "stream:s" + std::to_string(p) + "_" + std::to_string(s) + "@" + tag;
    if (SUM_Stream::construct_from_selector(sel.c_str(), SUM_Vob(), st) != 0) continue;
    const std::string to = "r" + std::to_string(i);
    if (sum_stream_set_name(st.dbid(), h, to.c_str(), "") == 0) renamed++;
  }
  printf("rename %.3f %d\n", seconds_since(t0), renamed);
  if (renamed != renames) return fail("renamed", renamed, renames);

  // Folders under the root folder, each asking the pre-operation trigger
  // whose action exits 0, as git's side runs a pre-commit hook.
  vob_ob_end_reads();
  const long actions = vob_wkf_trig_action_count();
  unsigned root = 0;
  if (vob.wk_obj(VOB_WKOBJ_ROOT_FOLDER, root)) return 2;
  const SUM_Folder parent(vob, root);
  t0 = std::chrono::steady_clock::now();
  int made = 0;
  for (int i = 0; i < folders; i++) {
    SUM_Folder out;
    if (SUM_Folder::create(("f" + std::to_string(i)).c_str(), nullptr, parent, nullptr, "", out) ==
        0)
      made++;
  }
  printf("mkfolder %.3f %d\n", seconds_since(t0), made);
  if (made != folders) return fail("folders", made, folders);
  if (vob_wkf_trig_action_count() - actions != folders)
    return fail("trigger actions", vob_wkf_trig_action_count() - actions, folders);
  vob_ob_close_all();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool making = argc >= 4 && strcmp(argv[1], "make") == 0;
  if (argc < 3 || (!making && strcmp(argv[1], "run") != 0)) {
    fprintf(stderr,
            "usage: method_struct_bench make DIR TAG [STREAMS] [PROJECTS]\n"
            "       method_struct_bench run TAG [STREAMS] [PROJECTS] [RENAMES] [FOLDERS]\n");
    return 2;
  }
  int streams = 10000, projects = 100, renames = 1000, folders = 1000;
  int* fields[] = {&streams, &projects, &renames, &folders};
  const int first = making ? 4 : 3;
  for (int i = first; i < argc && i - first < 4; i++)
    if (atoi(argv[i]) > 0) *fields[i - first] = atoi(argv[i]);
  if (making) return make(argv[2], argv[3], streams, projects);
  return run(argv[2], streams, projects, renames, folders);
}

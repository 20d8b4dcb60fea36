// cmicall -- drives the integration layer's sessions from the shell, for
// tests and newcomers (not a user command).
//
//   cmicall repair [-verbose] [-preview|-migrate] [FILE]
//       replays the repair log (FILE, or the default one)
//   cmicall associate|disassociate [-view TAG] VOB PATH TASK...
//       commits one association (or removal) per task on the latest version
//       of PATH (names from the repository's root, "/"-separated)
//   cmicall session 10 [-view TAG] VOB PATH TASK...
//       the checkout transition of the tasks on that version
//   cmicall settask [-replace] VIEW TASK...
//       adds the tasks to the view's current tasks (with -replace they
//       become the whole set)
//   cmicall session 0 VOB BRTYPE [PROVIDER]
//   cmicall query VOB BRTYPE [PROVIDER]
//       the task query of the branch type's providers, one line a task:
//       "<provider> <task id> <description>" (query: through cmi_query)
//   cmicall chtask [-view TAG] [-add TASK]... [-remove TASK]... PATH...
//       changes the tasks of the versions the paths name (in the view)
//   cmicall init CODE
//       opens and drops the operation's session: "status=N session=yes|no"
//
// Exit status: 0 success, 1 the integration reported a failure (or the
// session program could not be started), 2 usage or an object that does not
// resolve.
//
// settask is built into the program with libcmi_core's objects (and, where
// the C library's archive is at hand, linked statically: no loader work at
// start); every other command runs in the session program, lib/
// cmicall_sessions beside the program's folder, which this program becomes
// when one is asked for, so a change of a view's current tasks maps none
// of the project's libraries.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cmi/cmi_view_info.h"
#include "cmicall_usage.h"
#include "ks/imsg.h"

namespace {

int usage() {
  return cmicall_usage();
}

int settask(int argc, char** argv) {
  int replace = 0, i = 0;
  if (i < argc && !std::strcmp(argv[i], "-replace")) {
    replace = 1;
    ++i;
  }
  if (argc - i < 1) return usage();
  const char* view = argv[i++];
  std::vector<const char*> tasks(argv + i, argv + argc);
  return CMI_ViewInfo::manage_current_tasks(view, tasks.data(), static_cast<int>(tasks.size()),
                                            nullptr, 0, replace)
             ? 1
             : 0;
}

// The commands of the session program: lib/cmicall_sessions beside the
// program's folder takes this process's place with the same arguments.
int sessions(char** argv) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    std::fprintf(stderr, "cmicall: the program's folder is not known\n");
    return 1;
  }
  path = path.substr(0, slash) + "/../lib/cmicall_sessions";
  execv(path.c_str(), argv);
  std::fprintf(stderr, "cmicall: unable to start the session program: %s: %s\n", path.c_str(),
               std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  imsg_set_app_name("cmicall");
  if (argc < 2) return usage();
  if (!std::strcmp(argv[1], "settask")) return settask(argc - 2, argv + 2);
  for (const char* cmd :
       {"repair", "associate", "disassociate", "session", "query", "chtask", "init"})
    if (!std::strcmp(argv[1], cmd)) return sessions(argv);
  return usage();
}

// aasdrive - the audit glue of an Ant build in small: starts the audit
// server, asks it for a build session and an audit file name, runs one
// step under that audit and has the server make the step's derived
// objects and record, then lists them.
//
//   aasdrive [-d DEPENDENCY] [-k] [--] BUILD-NAME COMMAND [ARGUMENT...]
//
// -k keeps the audit file.  Exit: the step's status, 0 when it was built
// and processed, 2 when the server or the audit fails.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "aas/aarpc.h"
#include "tool_args.h"
#include "tool_run.h"
#include "view/view.h"
#include "view/audit_file.h"
#include "view/view_audit.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "Usage: aasdrive [-d dependency] [-k] [--] build-name command [argument ...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  tool_args args;
  if (!tool_args_parse(argc, argv, true, &args)) return usage();
  const std::string& name = args.name;
  const std::string& dep = args.dep;
  const bool keep = args.keep;
  const std::vector<std::string>& step = args.step;
  const std::string qualifier = tool_step_text(step);

  if (aarpc_aac_initialize("aasdrive") != 1) return 2;
  uintptr_t vsh = 0;
  const char* tag = nullptr;
  uint32_t session = 0, target = 0;
  const char* file = nullptr;
  if (aarpc_aac_query_context(&vsh, &tag) != 1) {
    std::fprintf(stderr, "aasdrive: no build view here\n");
    aarpc_aac_finalize(vsh);
    return 2;
  }
  int status = 2;
  if (aarpc_aac_set_view_build_session(vsh, &session, &target) == 1 &&
      aarpc_aac_get_audit_file_pathname(vsh, &file) == 1) {
    std::string audit = file;
    std::printf("aasdrive: build session %u in view \"%s\", audit file %s\n", session,
                tag ? tag : "", audit.c_str());
    // The step's accesses are its script's: they follow the script marker.
    if (view_audit_start(audit.c_str(), 0) != 0 ||
        view_audit_marker(view::audit::kBuildScript) != 0) {
      std::fprintf(stderr, "aasdrive: cannot start the audit - %s\n", view_last_error());
    } else {
      status = tool_run_step(step);
      int stopped = view_audit_stop();
      if (status != 0) {
        std::fprintf(stderr, "aasdrive: \"%s\" failed (status %d)\n", name.c_str(), status);
      } else if (stopped != 0 || aarpc_aac_process_audit_file(
                                     vsh, audit.c_str(), keep, name.c_str(), qualifier.c_str(),
                                     dep.c_str(), 0, nullptr, nullptr) != 1) {
        std::fprintf(stderr, "aasdrive: the audit of \"%s\" was not processed\n", name.c_str());
        status = 2;
      } else {
        char** list = nullptr;
        if (aarpc_aac_get_salutables_list(vsh, "", &list) == 1 && list) {
          for (char** p = list; *p; ++p) {
            if (**p) std::printf("aasdrive: derived object %s\n", *p);
            bool last = !**p;
            std::free(*p);
            if (last) break;
          }
          std::free(list);
        }
      }
    }
    aarpc_aac_release_view_build_session(vsh, session, target);
  }
  aarpc_aac_finalize(vsh);
  return status;
}

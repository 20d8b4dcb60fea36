// tvatool - an outside build tool's step run under the audit API: asks
// whether the step can be avoided (a DO reused or winked in), else runs
// it audited and leaves its DOs and record in the view.
//
//   tvatool [-d DEPENDENCY] [--] BUILD-NAME COMMAND [ARGUMENT...]
//
// The build name is the DO's pathname from the working directory; the
// command line is the build's qualifier.  Exit: the step's status, 0 when
// it was avoided, 2 for a usage or audit failure.

#include <cstdio>
#include <string>
#include <vector>

#include "mmake/tva.h"
#include "tool_args.h"
#include "tool_run.h"

namespace {

int usage() {
  std::fprintf(stderr, "Usage: tvatool [-d dependency] [--] build-name command [argument ...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  tool_args args;
  if (!tool_args_parse(argc, argv, false, &args)) return usage();
  const std::string& name = args.name;
  const std::string& dep = args.dep;
  const std::vector<std::string>& step = args.step;
  const std::string qualifier = tool_step_text(step);

  audit_record_t* a = TVA_AUDIT_HANDLE_NULL;
  int init = tva_initialize(&a);
  if (init == 2) return 2;
  if (init == 3) {
    std::printf("tvatool: no build view here: \"%s\" is built unaudited\n", name.c_str());
    return tool_run_step(step);
  }
  int status = 2;
  if (tva_is_build_avoidable(a, name.c_str(), qualifier.c_str(), dep.c_str()) == 1) {
    std::printf("tvatool: \"%s\" is avoidable: its derived object was reused or winked in\n",
                name.c_str());
    status = 0;
  } else if (tva_start_audit(a, name.c_str(), qualifier.c_str(), dep.c_str()) == 1) {
    status = tool_run_step(step);
    // A failed step leaves no record to be reused.
    if (tva_stop_audit(a, status == 0, 0, "", nullptr, 0) != 1) status = 2;
    if (status == 0)
      std::printf("tvatool: \"%s\" built and audited\n", name.c_str());
    else
      std::fprintf(stderr, "tvatool: \"%s\" failed (status %d)\n", name.c_str(), status);
  }
  tva_shutdown(&a);
  return status;
}

// mf_stubs.cpp - state owned by modules that come later: the Java target
// builder's flag, which the expansion reads and nothing sets yet, and the
// named stubs of the build-session interface that altmake calls at start-up.

#include "mf_int.h"
#include "mmake/bld.h"

int mf_building_java_tgts = 0;

// Stub until the audit interfaces land: derived objects keep the user's mask.
extern "C" void bldr_utl_initialize_tolvaudit_umask(void) {}

// Stub until the audit interfaces land: no view is needed, nothing is audited.
extern "C" int bldcm_init_view(void) {
  return 0;
}

// A minimal OSLC plug-in for the isolation test: it only reads and sets the
// framework's trace level of its own copy.
#include "cmoslc/cm_trace.h"

extern "C" __attribute__((visibility("default"))) void probe_set_level(int level) {
  CM_Trace::set_trace("CMOSLC", level);
}

extern "C" __attribute__((visibility("default"))) int probe_level() {
  return CM_Trace::trace_level();
}

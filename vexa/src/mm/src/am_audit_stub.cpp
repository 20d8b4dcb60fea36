// am_audit_stub.cpp - stand-in for the build-audit glue until the build
// session API of the audit interfaces lands: no session can be opened, as
// outside a view, so configuration management is switched off silently and
// every target is decided by the time rule.  Removed with the real glue.
#include "am_int.h"

void am_audit_open_stub() {
  am_g->f_cm_off = 1;
}

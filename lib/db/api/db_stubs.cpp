// db_stubs.cpp - stubs for what the session layer calls before its callee
// exists.  Each answers as the callee would when it has nothing to report,
// and goes away when the callee lands:
//   - db__load_get_schema_version (dump and reload, weak): no dump files.
#include "db_call_rows.h"
#include "db_frame.h"

// Stub of the dump files' schema version (dump and reload): no dump.
__attribute__((weak)) int32_t db__load_get_schema_version(const char*) { return 0; }

// db_stubs.cpp - stubs for what the session layer calls before its callee
// exists.  Each answers as the callee would when it has nothing to report,
// and goes away when the callee lands:
#include "db_call_rows.h"
#include "db_frame.h"

// dbk_fault.h -- fault-injection points for the kernel's crash tests.
//
// DBK_FAULT_POINT("name") kills the process with SIGKILL when the environment
// variable TVANE_FAULT_POINT equals "name". The points exist only in builds
// configured with TOLVANE_FAULT_POINTS; in every other build the macro
// compiles to nothing, so release code carries no trace of them.
#ifndef DBK_FAULT_H
#define DBK_FAULT_H

#ifdef TOLVANE_FAULT_POINTS
void dbk__fault_point(const char *name);
#define DBK_FAULT_POINT(name) dbk__fault_point(name)
#else
#define DBK_FAULT_POINT(name) ((void)0)
#endif

#endif

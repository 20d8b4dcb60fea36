// dbk_fault.h -- fault-injection points for the kernel's crash tests.
//
// DBK_FAULT_POINT("name") kills the process with SIGKILL when the environment
// variable TVANE_FAULT_POINT equals "name". The points exist only in builds
// configured with TOLVANE_FAULT_POINTS; in every other build the macro
// compiles to nothing, so release code carries no trace of them.
//
// Points of the durability library, in commit order:
//   commit.before_taf_add, taf_add.before_write, taf_add.after_write,
//   commit.after_taf_add, commit.after_tjf_commit, o_update.mid (after the
//   first page copied), commit.after_o_update, commit.before_taf_del,
//   commit.after_taf_del; in recovery: recover_log.mid (after the first page
//   replayed), rollforward.mid (after the first change applied),
//   rollforward.before_truncate.
#ifndef DBK_FAULT_H
#define DBK_FAULT_H

#ifdef TOLVANE_FAULT_POINTS
void dbk__fault_point(const char* name);
#define DBK_FAULT_POINT(name) dbk__fault_point(name)
#else
#define DBK_FAULT_POINT(name) ((void)0)
#endif

#endif

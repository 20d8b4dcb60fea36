/*
 * tbs/mgr.h - running a type manager's operation.
 *
 * A type manager is installed under <home>/lib/mgrs/<manager>/, one name
 * per operation (create_element, create_version, construct_version, ...).
 * An operation runs as its own process, started from that path with an
 * argument vector (no shell), or in-process for a manager this process
 * carries (below); its result is its exit status, which the caller reads
 * against the manager's table of successes.
 */
#ifndef TBS_MGR_H
#define TBS_MGR_H

#ifdef __cplusplus
extern "C" {
#endif

/* Runs operation op of manager mgr with argc arguments (argv[0] is the
 * operation's path, made here) and waits for it.  0 with *exit_status the
 * program's exit status (128 + the signal number when it was killed);
 * 1002 when the manager or the operation is not installed; 1072 for a
 * manager or operation name that is not a plain name (empty, ".", "..", a
 * "/"), or a null argument; 1001 when the program could not be started. */
int tbs_mgr_invoke_op(const char* mgr, const char* op, int argc, const char* const* argv,
                      int* exit_status);

/* Whether manager mgr implements operation op: *supported is 1 when the
 * operation is installed under <home>/lib/mgrs/<mgr>/ and can be run, else
 * 0.  0, or 1072 for a name that is not a plain name or a null argument. */
int tbs_mgr_is_supported_op(const char* mgr, const char* op, int* supported);

/* A manager whose program this process carries: run(argc, argv) does what
 * the program does for that command line and returns its exit status.
 * tbs_mgr_invoke_op then runs an operation in-process, without a child,
 * when the operation installed under <home>/lib/mgrs/<mgr>/ is that very
 * program (the installed path resolves to a file named `program`), and
 * the environment does not hold TOLVANE_MGR_SPAWN (which keeps every
 * operation a child process).  0, or 1072 for a bad name or a full table. */
typedef int (*tbs_mgr_run_fn)(int argc, char** argv);
int tbs_mgr_register_builtin(const char* mgr, const char* program, tbs_mgr_run_fn run);

#ifdef __cplusplus
}
#endif

#endif /* TBS_MGR_H */

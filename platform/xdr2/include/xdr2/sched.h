/*
 * xdr2/sched.h - the job scheduler client: this host's jobs, tasks, access
 * list and completions.
 *
 * There is no scheduler daemon and no timer: a job runs when it is asked
 * to run, or after the job it follows has ended.  Everything lives in one
 * store file, "<product home>/var/sched/store" (folder 0700, file 0600),
 * rewritten whole under its lock (beside and renamed).  Root and the
 * store's owner hold every right; anyone else holds the rights the access
 * list gives them, checked on every read, change, run, kill and delete.
 *
 * Running a job starts its argument vector detached in a session of its
 * own, watched by a small monitor process that records the pid, its start
 * time and, when it ends, the completion, so any later process can wait
 * for it, show it or signal it.  The job's output goes to
 * "<product home>/var/sched/job<id>.out".
 *
 * Job definition text (what -get prints and -set reads), one item a line,
 * words separated by blanks, a word with blanks or quotes written in
 * double quotes with \" and \\ escapes, "#" lines skipped:
 *   job "<name>"
 *     id <n>               (absent or 0 for a new job)
 *     predefined yes|no
 *     follows "<name>"     (makes the job sequential: it runs after that one)
 *     follows-id <n>
 *     task <n>             (run one of the host's tasks)
 *     run <word>...        (or run this argument vector)
 *     comment "<text>"
 *   end
 *
 * Access list text: one entry a line, "<principal> <rights>", the
 * principal "User:<name>", "Group:<name>" or "Everyone", the rights
 * "Full" or a comma list of Read, Change, Run, ChangePermissions.
 */
#ifndef XDR2_SCHED_H
#define XDR2_SCHED_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  SCHED_ACC_READ = 0x1,
  SCHED_ACC_SCHEDULE = 0x2, /* change the schedule */
  SCHED_ACC_RUN = 0x4,      /* run, kill */
  SCHED_ACC_ACL = 0x40000   /* change the access list */
};
enum { SCHED_KIND_MANUAL = 1, SCHED_KIND_SEQUENTIAL = 4 };
enum {
  SCHED_ST_NOT_FOUND = 1002, /* no such job, or it does not run */
  SCHED_ST_REMOTE = 1044,    /* another host: no remote scheduler */
  SCHED_ST_DENIED = 1063,
  SCHED_ST_BAD = 1072,  /* a bad definition or argument */
  SCHED_ST_BUSY = 1088, /* the job runs */
  SCHED_ST_IO = 1001
};
/* Error details of SCHED_ST_BAD from create and set. */
enum { SCHED_DETAIL_NAME = 0x1, SCHED_DETAIL_PROGRAM = 0x2, SCHED_DETAIL_FOLLOWS = 0x4 };

typedef struct sched_handle* sched_handle_t;
typedef struct sched_job* sched_job_t;
typedef struct sched_rjob* sched_rjob_t;

/* The reason for the last failure of this thread ("" when none). */
const char* sched_last_error(void);

/* A handle on the scheduler of host (null, empty or this host's name);
 * SCHED_ST_REMOTE at once for another host. */
int32_t sched_get_handle(const char* host, sched_handle_t* handle);
void sched_free_handle(sched_handle_t* handle);
/* 0 when the caller holds the right, SCHED_ST_DENIED when not. */
int32_t sched_check_acc(sched_handle_t handle, uint32_t right);

/* One job as listed: 208 bytes. */
typedef struct sched_job_rec {
  char name[160];
  int32_t id;
  int32_t kind;
  int32_t follows_id;
  int32_t predefined;
  int32_t task_id;
  int32_t reserved[7];
} sched_job_rec_t;
/* One task, a program jobs may run: 156 bytes. */
typedef struct sched_task_rec {
  char name[128];
  int32_t id;
  int32_t reserved[6];
} sched_task_rec_t;

int32_t sched_get_jobs(sched_handle_t handle, int32_t* count, sched_job_rec_t** jobs);
void sched_free_jobs(sched_job_rec_t** jobs);
/* Prints the job's definition text (standard output); nonzero when the
 * job is gone or cannot be printed. */
int32_t sched_utl_print_job_props(sched_handle_t handle, const sched_job_rec_t* job);
int32_t sched_get_tasks(sched_handle_t handle, int32_t* count, sched_task_rec_t** tasks);
void sched_free_tasks(sched_task_rec_t** tasks);
int32_t sched_utl_print_task_properties(sched_handle_t handle, const sched_task_rec_t* task);

/* The access list: its text (heap, free) and a replacement from text.
 * Setting checks SCHED_ACC_ACL; a text that does not parse is SCHED_ST_BAD
 * with the line in sched_last_error. */
int32_t sched_get_acl(sched_handle_t handle, char** text);
int32_t sched_set_acl(sched_handle_t handle, const char* text, size_t size);
/* Checks an access list text: 0 or SCHED_ST_BAD (why holds the line). */
int32_t sched_acl_check_text(const char* text, size_t size, char* why, size_t why_size);

/* Job ids as texts: decimal digits only. */
int32_t sched_job_is_id_str(const char* text);
int32_t sched_job_id_from_str(const char* text, int32_t* id);
void sched_job_id_to_str(int32_t id, char* buf, size_t size);

int32_t sched_job_lookup_by_id(sched_handle_t handle, int32_t id, sched_job_t* job);
int32_t sched_job_lookup_by_name(sched_handle_t handle, const char* name, sched_job_t* job);
void sched_job_free_handle(sched_job_t* job);
int32_t sched_job_get_id(sched_job_t job);

/* A run's completion information.  ended or signalled set: the run has
 * ended (signalled: by a signal, its number in exit_status). */
typedef struct sched_completion {
  char lead[192]; /* "\"<name>\" (id <n>)" */
  int64_t start;
  int64_t end;
  int32_t ended;
  int32_t signalled;
  int32_t exit_status;
  int32_t pid;
} sched_completion_t;

typedef struct sched_job_props {
  char name[160];
  int32_t id;
  int32_t kind;
  int32_t predefined;
  int32_t follows_id;
  int32_t has_last; /* last holds the last completion */
  sched_completion_t last;
} sched_job_props_t;
int32_t sched_job_get_properties(sched_handle_t handle, sched_job_t job, sched_job_props_t** props);
void sched_free_job_properties(sched_job_props_t** props);

/* Starts the job now (SCHED_ACC_RUN); SCHED_ST_BUSY when it runs already. */
int32_t sched_rjob_run_job(sched_handle_t handle, sched_job_t job, sched_rjob_t* rjob);
/* The job's current run; SCHED_ST_NOT_FOUND when it does not run. */
int32_t sched_rjob_get_handle(sched_handle_t handle, sched_job_t job, sched_rjob_t* rjob);
void sched_rjob_free_handle(sched_rjob_t* rjob);
/* SIGTERM to the recorded pid, only while its start time still matches
 * (SCHED_ACC_RUN); SCHED_ST_NOT_FOUND when the run is gone. */
int32_t sched_rjob_terminate(sched_handle_t handle, sched_rjob_t rjob);
/* The run's completion information (ended 0 while it runs);
 * SCHED_ST_NOT_FOUND when the run is gone without a record. */
int32_t sched_rjob_get_completion_info(sched_handle_t handle, sched_rjob_t rjob,
                                       sched_completion_t** info);
void sched_free_job_completion_info(sched_completion_t** info);
/* Prints it: seen_end 1 for a run seen to end, 0 for a job's stored last
 * completion; a null info prints that there is none. */
void sched_utl_print_completion_info(int32_t seen_end, const sched_completion_t* info);

/* Runs the job of that name on host now, or, when the store has none,
 * the predefined task of that name (the space jobs "VOB Space", "View
 * Space" and "VOB DO Space"), with argument added to its argument vector,
 * and waits for its end (SCHED_ACC_RUN).  The description is written at
 * the head of its output, "<product home>/var/sched/now.out".  0 when it
 * exited 0; SCHED_ST_NOT_FOUND when there is no such job or task;
 * SCHED_ST_IO when it failed or could not start. */
int32_t sched_utl_run_job_now(const char* host, const char* name, const char* description,
                              const char* argument);

/* Deletes the job (SCHED_ACC_SCHEDULE); SCHED_ST_BUSY when it runs and
 * force is 0; with force a running job is signalled first. */
int32_t sched_job_delete(sched_handle_t handle, sched_job_t job, int32_t force);

/* One job definition as read from a definition file. */
typedef struct sched_job_def {
  char* name;
  char* follows_name; /* null unless "follows" was given */
  char* comment;      /* null when none */
  int32_t id;
  int32_t kind;
  int32_t follows_id;
  int32_t predefined;
  int32_t task_id;
  int32_t argc;
  char** argv;
} sched_job_def_t;
/* Reads a definition file: *count definitions in file order (heap; free
 * with sched_utl_free_job_defs).  SCHED_ST_BAD with the line in
 * sched_last_error for a text that does not parse. */
int32_t sched_utl_parse_job_properties(const char* pname, int32_t* count, sched_job_def_t** defs);
int32_t sched_utl_parse_job_text(const char* text, size_t size, int32_t* count,
                                 sched_job_def_t** defs);
void sched_utl_free_job_defs(sched_job_def_t** defs, int32_t count);
/* 0 when the definition may be written for job id (0: a new job). */
int32_t sched_utl_validate_job_rw_properties(sched_handle_t handle, int32_t id,
                                             const sched_job_def_t* def);
/* Create or change a job (SCHED_ACC_SCHEDULE); SCHED_ST_BAD with *detail
 * (SCHED_DETAIL_*) for a definition that cannot be stored. */
int32_t sched_job_create(sched_handle_t handle, const sched_job_def_t* def, int32_t* id,
                         int32_t* detail);
int32_t sched_job_set_properties(sched_handle_t handle, sched_job_t job, const sched_job_def_t* def,
                                 int32_t* detail);

#ifdef __cplusplus
}
#endif

#endif /* XDR2_SCHED_H */

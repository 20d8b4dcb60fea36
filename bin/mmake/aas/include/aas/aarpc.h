/*
 * aas/aarpc.h - the text protocol between an Ant build's audit client and
 * the audit server tolvaas: framing (a length line "%08lu\n", then the
 * text and "\n"), the message syntax <kind clause=value .../>, the value
 * forms, the tables of request, response and clause kinds, and the error,
 * warning and trace output of both ends.
 *
 * Functions answer 1 on success and 0 on failure after an error message
 * unless a comment says otherwise.
 */
#ifndef AAS_AARPC_H
#define AAS_AARPC_H
#include <stddef.h>
#include <stdint.h>
#ifdef __cplusplus
extern "C" {
#endif

enum {
  AARPC_T_BOOLEAN = 0,
  AARPC_T_UINT32 = 1,
  AARPC_T_STRING = 2,
  AARPC_T_PATHNAME = 3,
  AARPC_T_TIMEVAL = 4,
  AARPC_T_BHANDLE = 5,
  AARPC_T_POINTER = 6
};
enum { AARPC_NO_KIND = 13, AARPC_NO_CLAUSE = 16 };
enum { AARPC_MAX_NAME = 99, AARPC_MAX_VALUE = 1023 };
enum { AARPC_MAX_RPC_CLAUSES = 8, AARPC_MAX_RESPONSE_CLAUSES = 4 };
/* Caller identities. */
enum { AARPC_ID_UTILITIES = 0, AARPC_ID_CLIENT = 1, AARPC_ID_SERVER = 2 };

typedef struct aarpc_arg {
  int kind;                       /* clause kind 0..15 */
  int type;                       /* AARPC_T_* */
  char text[AARPC_MAX_VALUE + 1]; /* string and pathname values */
  uint32_t u[2];                  /* boolean, uint32, timeval, bhandle */
  uintptr_t token;                /* pointer values: a token, never dereferenced */
} aarpc_arg_t;

typedef struct aarpc_parsed {
  int kind; /* request or response kind, AARPC_NO_KIND when none */
  int count;
  aarpc_arg_t args[AARPC_MAX_RPC_CLAUSES];
  int res; /* a response's res value */
} aarpc_parsed_t;

/* Parses a request (response 0) or a response (1).  A text that does
 * not begin with "<" is refused without a message. */
int aarpc_parse_rpc(const char* text, aarpc_parsed_t* out);
int aarpc_parse_response(const char* text, aarpc_parsed_t* out);

/* Composes "<kind clause=value .../>" into buf (size bytes) and checks
 * that it parses in its direction: its length, or 0. */
size_t aarpc_compose(int response, int kind, const aarpc_arg_t* args, int count, char* buf,
                     size_t size);

const char* aarpc_lookup_rpc_name_from_kind(int kind);
const char* aarpc_lookup_response_name_from_kind(int kind);
const char* aarpc_lookup_arg_name_from_kind(int kind);
/* The response kind of a request kind: 13 for exit and unknown kinds. */
int aarpc_response_of_rpc(int kind);
int aarpc_check_tables(void);

/* Value conversions. */
int aarpc_convert_boolean_to_string(int value, char* buf, size_t size);
int aarpc_convert_string_to_boolean(const char* text, const char* clause, int* value);
int aarpc_convert_uint_to_string(unsigned long value, char* buf, size_t size);
int aarpc_convert_string_to_uint(const char* text, const char* clause, unsigned long* value);
int aarpc_convert_bhandle_to_string(uint32_t session, uint32_t target, char* buf, size_t size);
int aarpc_convert_string_to_bhandle(const char* text, uint32_t* session, uint32_t* target);
int aarpc_convert_timeval_to_string(uint32_t sec, uint32_t usec, char* buf, size_t size);
int aarpc_convert_string_to_timeval(const char* text, uint32_t* sec, uint32_t* usec);
int aarpc_convert_pointer_to_string(uintptr_t token, char* buf, size_t size);
int aarpc_convert_string_to_pointer(const char* text, uintptr_t* token);

/* Output: "Ombrex Quintor <program> - Error:  <own long name>: ..." on
 * standard error; traces ">> <short name>: ..." when TRACE_SUBSYS names
 * the own subsystem (colon-separated) and TRACE_VERBOSITY reaches the
 * level; level 0 always prints. */
int aarpc_set_identity(int identity);
void aarpc_set_program_name(const char* name);
const char* aarpc_peer_long_name(void);
void aarpc_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void aarpc_warn(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void aarpc_trace(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int aarpc_i_should_trace(int level);

/* The environment, each variable read with a value recorded for
 * aarpc_printenv. */
void aarpc_initialize_getenv(void);
const char* aarpc_getenv(const char* name);
void aarpc_printenv(void);
void aarpc_finalize_getenv(void);

/* ---- the framing ---- */

/* A reader of one pipe: the bytes after a newline wait for the next read. */
typedef struct aarpc_reader aarpc_reader_t;
aarpc_reader_t* aarpc_reader_new(int fd);
void aarpc_reader_free(aarpc_reader_t* r);
/* The next line without its newline into a malloc'd *line (grown as
 * needed, *size its capacity): 1, 0 at the end of the pipe or an error,
 * -1 when deadline_ms (a CLOCK_MONOTONIC time in ms, 0 for none) passes
 * first.  A line longer than max bytes is an error. */
int aarpc_read_line(aarpc_reader_t* r, char** line, size_t* size, size_t max, int64_t deadline_ms);
/* Feeds bytes as if read (for the harness); the lines go as above. */
void aarpc_reader_feed(aarpc_reader_t* r, const void* data, size_t n);
/* Writes one message (length line and text line): 1, or 0. */
int aarpc_write_message(int fd, const char* text);
/* Reads one message: 1, 0 at the end or after an error message, -1 past
 * the deadline.  *text is malloc'd, *size its capacity. */
int aarpc_read_message(aarpc_reader_t* r, char** text, size_t* size, int64_t deadline_ms,
                       const char* what);
int64_t aarpc_now_ms(void);

/* ---- the client ---- */

/* Starts the server (TVANE_AAS_PATH, else "tolvaas" on the PATH) and
 * waits TVANE_AAS_START_TIMEOUT seconds (10) for its heartbeat. */
int aarpc_aac_initialize(const char* program_name);
int aarpc_aac_query_context(uintptr_t* vsh, const char** view_tag);
int aarpc_aac_set_view_build_session(uintptr_t vsh, uint32_t* session, uint32_t* target);
int aarpc_aac_release_view_build_session(uintptr_t vsh, uint32_t session, uint32_t target);
int aarpc_aac_set_view_bhandle(uintptr_t vsh, uint32_t session, uint32_t target);
int aarpc_aac_get_view_build_ref_time(uintptr_t vsh, uint32_t* sec, uint32_t* usec);
/* The path stays valid until the next call that hands one out. */
int aarpc_aac_get_audit_file_pathname(uintptr_t vsh, const char** path);
int aarpc_aac_query_vob_lock(uintptr_t vsh, const char* path);
int aarpc_aac_reset_variable_definitions(void);
/* Sends the variable definitions (a null-ended list; none when null or
 * its first is empty), then process_audit_file. */
int aarpc_aac_process_audit_file(uintptr_t vsh, const char* audit_file, int keep,
                                 const char* build_name, const char* build_qualifier,
                                 const char* primary_dep, int incremental, const char* inc_cwd,
                                 const char* const* vardefs);
/* The derived objects of the last record: a malloc'd array of malloc'd
 * paths ending with an empty one, the caller's to free. */
int aarpc_aac_get_salutables_list(uintptr_t vsh, const char* filter, char*** list);
int aarpc_aac_exit(uintptr_t vsh);
/* Sends exit, closes the pipes and waits for the server. */
int aarpc_aac_finalize(uintptr_t vsh);

#ifdef __cplusplus
}
#endif
#endif /* AAS_AARPC_H */

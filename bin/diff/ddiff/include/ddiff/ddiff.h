/*
** ddiff.h: directory comparison, coded directory listings and directory merge.
**
** A version of a directory is written as a coded directory listing; the
** comparison session reads 2 to 32 listings, matches their entries by name
** and by object identifier, and hands out for every directory after the
** first (the base) what happened to each entry. The directory merge turns
** that stream into a merged listing.
**
** Coded directory listing (text; every string is "coded": its length in
** bytes in decimal, a colon, the bytes, a blank):
**
**   LINE   DESCRIPTION
**   1      "DDIFF_Format: 1\n"  (readers take any format number below 2)
**   2      the listing's name as one coded string, then "\n"
**   3...   one entry per line: six coded strings, then "\n":
**            name           (1 to 1023 bytes)
**            object id      (1 to 1023 bytes)
**            type           decimal: 0 file, 1 directory, 2 link
**            link text      empty: none
**            time           decimal 64-bit seconds; empty or -1: unknown
**            description    may be empty
**
** Example entry:  "3:foo 6:4a1b2c 1:0 0: 10:1700000000 7:unknown \n"
**
** All functions return 0 on success and 1 on a failure whose message has
** been printed, unless stated otherwise. Single-threaded: one session or
** merge context is used by one thread at a time.
*/
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <ks/stg.h>

/* ------------------------------------------------------------- entries */

enum { DDIFF_TYPE_FILE = 0, DDIFF_TYPE_DIRECTORY = 1, DDIFF_TYPE_LINK = 2 };

/* Longest coded string a listing may hold, in bytes. */
enum { DDIFF_MAX_STRING = 1023 };

/* Most listings one session compares. */
enum { DDIFF_MAX_DIRS = 32 };

/* One entry of a listing; allocated in an area, owned by whoever owns it. */
typedef struct ddiff_entry {
  char* name;        /* entry name, never empty */
  char* oid;         /* object identifier text, never empty */
  int type;          /* DDIFF_TYPE_* as read (other values kept as read) */
  char* link_text;   /* link target, null when none */
  int dir;           /* index of the listing it came from; 0 is the base */
  int consumed;      /* set by the difference stream once it is reported */
  int64_t time;      /* seconds, -1 when unknown */
  char* description; /* never null; may be empty */
} ddiff_entry_t;

/* Kinds of the difference stream. */
enum {
  DDIFF_UNCHANGED = 0, /* a: base entry, b: same name and object in dir */
  DDIFF_RENAMED = 1,   /* a and b: same object under different names */
  DDIFF_ADDED = 2,     /* a: none, b: the directory's entry */
  DDIFF_REMOVED = 3,   /* a: base entry, b: none */
  DDIFF_REPLACED = 4   /* a and b: same name, different objects */
};

typedef struct ddiff_diff {
  int kind;         /* DDIFF_UNCHANGED ... DDIFF_REPLACED */
  ddiff_entry_t* a; /* base-side entry or null */
  ddiff_entry_t* b; /* directory-side entry or null */
  int dir;          /* directory index, 1 .. count - 1 */
} ddiff_diff_t;

/* --------------------------------------------------------- coded files */

/* An open coded listing, for reading or for writing. */
typedef struct ddiff_coded_file {
  FILE* stream; /* the open file */
  int format;   /* format number read (1 when writing) */
} ddiff_coded_file_t;

/* Opens path; area is a memory area of the kernel library. write = 0: read-only; checks the format
 *line (message 0 when
 ** not a listing, message 1 for format 2 or more) and stores the listing's
 ** name, allocated in area, in *name. write = 1: creates path, which must not
 ** exist yet, and writes the format line and *name as the listing's name.
 ** The reader record is allocated in area. */
int ddiff_open_coded_file(const char* path, stg_area_t area, int write, char** name,
                          ddiff_coded_file_t** out);

/* Reads the next entry into area. *status: 0 with an entry, 2 at the end of
** the file (null result), 1 after message 2 when a string could not be read
** (null result). */
ddiff_entry_t* ddiff_read_coded_file(ddiff_coded_file_t* file, stg_area_t area, int* status);

/* Writes one entry line; 1 after message 7. */
int ddiff_write_coded_file(ddiff_coded_file_t* file, const ddiff_entry_t* entry);

/* Closes the stream; 1 (with message 7) when buffered output could not be
** written, else 0. */
int ddiff_close_coded_file(ddiff_coded_file_t* file);

/* ------------------------------------------------------------- session */

typedef struct ddiff_session ddiff_session_t;

/* Reads n listings (2 <= n <= 32) in order. *names receives the listings'
** names (n strings, owned by the session). */
int ddiff_create_session(int n, char** paths, char*** names, ddiff_session_t** out);
int ddiff_destroy_session(ddiff_session_t* session);

/* Sorts and groups the entries; *identical = 1 when every listing holds the
** same entries (name and object identifier) as the base. */
int ddiff_compare(ddiff_session_t* session, int* identical);

/* Restarts the difference stream. */
int ddiff_init_diff_stream(ddiff_session_t* session);

/* Fills *out with the next difference, or sets *end = 1 at the end. 1 after
** message 5 when the entries are not in the order the stream needs (for
** example a listing that holds one name twice). */
int ddiff_get_next_diff(ddiff_session_t* session, int* end, ddiff_diff_t* out);

/* Accessors for report writers. */
int ddiff_session_dir_count(const ddiff_session_t* session);

/* ------------------------------------------------------- directory merge */

typedef struct ddiff_merge ddiff_merge_t;

/* Query modes. */
enum {
  DDIFF_MQ_AUTO_OR_ASK = 0,  /* decide automatically where possible, ask otherwise */
  DDIFF_MQ_ASK_ALL = 1,      /* ask before every decision */
  DDIFF_MQ_AUTO_OR_ABORT = 2 /* decide automatically where possible, abort otherwise */
};

/* Answers of the question function. */
enum { DDIFF_ANSWER_ABORT = 1, DDIFF_ANSWER_YES = 4, DDIFF_ANSWER_NO = 8 };

/* Asks whether a difference is to be applied; session is passed for the
** caller's use only. Returns DDIFF_ANSWER_*; anything else is an error. */
typedef int (*ddiff_question_fn)(ddiff_session_t* session, const ddiff_diff_t* diff,
                                 int default_answer);

/* Announces a decision (the merge writes the entry itself). from_base: the
** base entry is kept; automatic: decided without a question. Returns 0, or
** nonzero after printing its own message. */
typedef int (*ddiff_output_fn)(ddiff_merge_t* merge, ddiff_session_t* session,
                               const ddiff_diff_t* diff, int from_base, int automatic);

/* Starts a merge of session's stream into the new listing output_path,
** which must not exist. The listing appears under output_path only when
** ddiff_merge_term succeeds; until then it is written beside it as
** output_path + ".XXXXXX". The session must live until ddiff_merge_term.
** Null after a message on failure (message 8 when a function is missing). */
ddiff_merge_t* ddiff_merge_init_report(ddiff_session_t* session, const char* output_path,
                                       int query_mode, ddiff_question_fn question,
                                       ddiff_output_fn output);
void ddiff_merge_change_mq(ddiff_merge_t* merge, int query_mode);

/* The question and announcer of a merge run from a terminal: the question
** prompts on standard input (and aborts when that is not a terminal, so a
** conflict is never decided silently); the announcer prints each decision. */
int ddiff_console_question(ddiff_session_t* session, const ddiff_diff_t* diff, int default_answer);
int ddiff_console_output(ddiff_merge_t* merge, ddiff_session_t* session, const ddiff_diff_t* diff,
                         int from_base, int automatic);

/* Queues one difference of the stream, deciding the current group first
** when this difference starts a new one. */
int ddiff_merge_queue_diff(ddiff_merge_t* merge, const ddiff_diff_t* diff);

/* Ends the merge and frees the context. failed = 0: decides the last group,
** renames entries that ended with one name, and publishes the listing;
** failed = 1 (or any failure here): nothing is left under output_path and
** the result is 1. */
int ddiff_merge_term(ddiff_merge_t* merge, int failed);

/* Steps of the merge, for callers that drive it themselves. */
int decide_now(ddiff_merge_t* merge);
int apply_unchanged(ddiff_merge_t* merge);
int single_change(ddiff_merge_t* merge, const ddiff_diff_t* diff);
int conflict_merge(ddiff_merge_t* merge);
int double_check(ddiff_merge_t* merge);
int recreate_rename_outfile(ddiff_merge_t* merge);

/* ------------------------------------------------------------ messages */

struct imsg_catalog;

/* The "ddiff" catalog of library "directory_mgrs" (14 messages). */
const struct imsg_catalog* _ddiff_directory_msg_table_adr(void);

/* Message indexes of the "ddiff" catalog. */
enum {
  DDIFF_MSG_NOT_CODED = 0,
  DDIFF_MSG_NEW_FORMAT = 1,
  DDIFF_MSG_BAD_STRING = 2,
  DDIFF_MSG_READ_TROUBLE = 3,
  DDIFF_MSG_OPEN_TROUBLE = 4,
  DDIFF_MSG_UNEXPECTED = 5,
  DDIFF_MSG_ACCESS = 6,
  DDIFF_MSG_WRITE_STRING = 7,
  DDIFF_MSG_NO_CALLBACK = 8,
  DDIFF_MSG_ABORTING = 9,
  DDIFF_MSG_NO_AUTO = 10,
  DDIFF_MSG_NAME_CONFLICT = 11,
  DDIFF_MSG_NO_TEMP = 12,
  DDIFF_MSG_MULTIPLE_NAMES = 13
};

/* Prints the library's version banner to standard output. */
void ddiff_print_verid(void);

/*
 * afd/afd.h - the text comparison engine: comparison sessions over 2 to 32
 * text files, the line-matching engine behind them, code-set detection and
 * conversion of Japanese text, the N-way text merge, and the diff-layout
 * report writer.
 *
 * File 0 of a session is the base; every other file is compared with it.
 * The lines shared by all files at their start (the prefix, P lines) and at
 * their end (the suffix, S lines) are skipped; the lines in between (the
 * compared region) are hashed, matched, and handed out as a stream of
 * difference entries.  Line numbers in entries are whole-file numbers.
 *
 * Every function returns a status (0 success, 1 failure whose message has
 * been printed) unless stated otherwise.
 *
 * Difference entry (afd_diff_entry_t), eight 32-bit words:
 *   WORD  DESCRIPTION
 *   0     kind (AFD_DIFF_*)
 *   1-2   first, last base line
 *   3-4   first, last file line
 *   5-6   first, last line of the other range (kinds 4 and 5, else 0)
 *   7     file index (1 .. count-1)
 *
 *   kind  base range                      file range             other range
 *   0     unchanged base lines            the same file lines    -
 *   1     replaced base lines             replacing lines        -
 *   2     [b,b]: inserted after line b    inserted lines         -
 *   3     deleted base lines              [f,f]: after line f    -
 *   4     as 2 (moved in)                 inserted lines         base place
 *   5     as 3 (moved out)                as 3                   file place
 */
#ifndef AFD_AFD_H
#define AFD_AFD_H

#include <stdint.h>
#include <stdio.h>

#include <ks/imsg.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AFD_MAX_FILES 32
#define AFD_MAX_LINE 8000   /* characters before the newline */
#define AFD_MAX_LINE_N 8003 /* the same for a container line starting "^N " */

enum {
  AFD_DIFF_UNCHANGED = 0,
  AFD_DIFF_CHANGED = 1,
  AFD_DIFF_INSERTED = 2,
  AFD_DIFF_DELETED = 3,
  AFD_DIFF_INSERTED_MOVED = 4,
  AFD_DIFF_DELETED_MOVED = 5
};

/* Code sets. */
enum {
  KS_CODESET_ASCII = 0,
  KS_CODESET_EUCJP = 1,
  KS_CODESET_SJIS = 2,
  KS_CODESET_ISO2022JP = 3,
  KS_CODESET_UNKNOWN = 4
};

typedef struct afd_diff_entry {
  int32_t kind;
  int32_t base_first, base_last;
  int32_t file_first, file_last;
  int32_t other_first, other_last;
  int32_t file;
} afd_diff_entry_t;

typedef struct afd_line_entry afd_line_entry_t;   /* private to the engine */
typedef struct ks_codeset_lang ks_codeset_lang_t; /* converter pair */

typedef struct afd_checkpoint {
  int32_t line;   /* region line index */
  int64_t offset; /* file offset of that line's start */
} afd_checkpoint_t;

/*
 * One file of a session.  The first eight fields are also the line reader
 * used by afd_read_long_line(): a caller may fill them itself (stream open
 * for binary reading, buffer null or malloc'ed, file_size from the file's
 * status) to read any file line by line with the text checks.
 * Owned by its session from afd_create_session to afd_destroy_session.
 */
typedef struct afd_file {
  FILE* stream;         /* open stream, binary read */
  int op_code;          /* operation context code (0: none) */
  const char* op_name;  /* operation name or null; not owned */
  char* buffer;         /* line buffer (malloc'ed, grows) */
  uint32_t buffer_size; /* its size in bytes (0 until first read) */
  int64_t file_size;    /* size at open: where a NUL may end a line */
  char* name;           /* file name (owned copy for session files) */
  uint32_t length;      /* length of the last line read, newline included */
  /* Session state, below. */
  int32_t last_index;       /* last region line index, -1 when empty */
  int same_as_base;         /* region equals the base's line for line */
  afd_line_entry_t** lines; /* one entry pointer per region line */
  uint32_t lines_cap;
  uint32_t checkpoint_count;
  uint32_t checkpoint_cap;
  afd_checkpoint_t* checkpoints;
  int32_t cache_line;   /* read cache: next region line index (-1 none) */
  int64_t cache_offset; /*   and the file offset of its start */
} afd_file_t;

typedef struct afd_session afd_session_t; /* private; see afd_session.cc */

/* Sessions. */
int afd_create_session(int count, char** names, afd_session_t** out);
/* As afd_create_session for two files, with the base's text given in
 * memory (size bytes, borrowed: the caller keeps it alive and unchanged
 * until afd_destroy_session); base_name names it in messages.  The other
 * file is opened by name as afd_create_session opens it. */
int afd_create_session_given_base(const char* base_name, const char* base, int64_t size,
                                  const char* file_name, afd_session_t** out);
/* The whole text of a file as the session compared it (valid from
 * afd_compare to afd_destroy_session): what its difference entries count
 * lines of. */
int afd_get_file_text(afd_session_t* session, int file, const char** text, int64_t* size);
int afd_destroy_session(afd_session_t* session);
int afd_set_ignore_blanks(afd_session_t* session);
int afd_set_operation_context(afd_session_t* session, int code, const char* name);
int afd_compare(afd_session_t* session, int* identical);
int afd_is_same_as_base(afd_session_t* session, int file, int* same);
int afd_init_diff_stream(afd_session_t* session, int* prefix_lines, int* suffix_lines);
int afd_get_next_diff(afd_session_t* session, int* end, afd_diff_entry_t* entry);
int afd_get_unchanged_bytes(afd_session_t* session, unsigned file, unsigned* prefix_bytes,
                            unsigned* suffix_bytes);
int afd_read_long_line(afd_file_t* reader, int* eof);
const char* afd_get_line_text(afd_session_t* session, int file, unsigned line);
int afd_get_codeset_info(afd_session_t* session, int* file_codeset, int* locale_codeset);
int afd_get_file_count(afd_session_t* session);
const char* afd_get_file_name(afd_session_t* session, int file);
const imsg_catalog_t* _afd_text_file_delta_msg_table_adr(void);

/* Line-matching engine. */
int afd_engine_enter(afd_session_t* session, int* identical);
int afd_engine_match(afd_session_t* session, int a, int b, int** map_a, int* count_a, int** map_b,
                     int* count_b);
void afd_engine_free_map(int* map);

/* Code-set detection and conversion. */
int ks_codeset_get_locale_codeset(void);
int ks_codeset_detect_codeset(const unsigned char* text, int length);
ks_codeset_lang_t* ks_codeset_init_language(void);
void ks_codeset_exit(ks_codeset_lang_t* language);
int ks_codeset_convert_encodings(ks_codeset_lang_t* language, int from, int to,
                                 const unsigned char* source, int source_length, char* target,
                                 int target_size, int* converted);
char* afd_convert_codeset(ks_codeset_lang_t* language, int from, int to, const char* text,
                          int length, char** buffer, int* buffer_size, int* out_length);
const imsg_catalog_t* _ks_codeset_jpn_codeset_msg_table_adr(void);

/* Text merge. */
enum {
  AFD_MQ_AUTO_ASK = 0,   /* decide automatically where possible, ask otherwise */
  AFD_MQ_ASK_ALL = 1,    /* never decide automatically */
  AFD_MQ_AUTO_ABORT = 2, /* decide automatically where possible, abort otherwise */
  AFD_MQ_AUTO_LAST = 3,  /* automatic only for the last contributor's change */
  AFD_MQ_ASK_NONTRIVIAL = 4
};
enum { AFD_ANSWER_ABORT = 1, AFD_ANSWER_YES = 4, AFD_ANSWER_NO = 8 };

typedef struct afd_merge_report afd_merge_report_t; /* private; see afd_merge.cc */
typedef int (*afd_merge_ask_fn)(afd_session_t* session, afd_diff_entry_t* entry, int dflt);
typedef int (*afd_merge_output_fn)(afd_merge_report_t* merge, afd_session_t* session,
                                   afd_diff_entry_t* entry, int from_base, int automatic);

afd_merge_report_t* afd_merge_init_report(afd_session_t* session, char* output_path, int query_mode,
                                          afd_merge_ask_fn ask, afd_merge_output_fn output,
                                          int favoured);
/* As afd_merge_init_report with the default output, for a caller whose
 * output path is a private temporary name of its own (made beside its
 * target and renamed into place by the caller): the output is created there
 * directly (never through an existing file), without a private directory,
 * and removed again when the merge fails or is aborted. */
afd_merge_report_t* afd_merge_init_report_in_place(afd_session_t* session, const char* private_path,
                                                   int query_mode, afd_merge_ask_fn ask,
                                                   int favoured);
int afd_merge_change_mq(afd_merge_report_t* merge, int query_mode);
int afd_merge_queue_diff(afd_merge_report_t* merge, afd_diff_entry_t* entry);
int afd_merge_term(afd_merge_report_t* merge, int failed);
/* The default question: no terminal on standard input aborts. */
int afd_merge_ask_default(afd_session_t* session, afd_diff_entry_t* entry, int dflt);

/* Report writer of one text difference (layouts of tolvdiff). */
enum { DIFF_LAYOUT_DIFF = 0, DIFF_LAYOUT_SERIAL = 1, DIFF_LAYOUT_SIDE = 2 };
#define DIFF_REPORT_SEP_SIZE 153600
typedef struct diff_report_opts {
  int layout;                     /* DIFF_LAYOUT_* */
  int headers_only;               /* print headers only */
  int two_files;                  /* exactly two files: no file numbers shown */
  int width;                      /* side width W of the side-by-side layout */
  char sep[DIFF_REPORT_SEP_SIZE]; /* scratch for the separator text */
} diff_report_opts_t;

/* Side width for a number of columns: (columns - 3) / 2, even, 38..127. */
int diff_report_side_width(int columns);
int diff_report_diff(afd_session_t* session, afd_diff_entry_t* entry, diff_report_opts_t* opts);
const imsg_catalog_t* _diff_diff_msg_table_adr(void);

/* Version banner "%-*s %s (%s)\n" of the engine library. */
void afd_print_banner(const char* name);

#ifdef __cplusplus
}
#endif

#endif /* AFD_AFD_H */

/*
 * ks/imsg.h - message catalogs and message printing of the kernel-services
 * library.
 *
 * A catalog is a static record that a module exports through a function
 * named _<module>_<catalog>_msg_table_adr(); code names a message by its
 * zero-based index in the catalog and prints it with a kind.
 *
 * Output path of one message:
 *   format (bounded) -> redirect procedure of the kind (table of 11, kinds
 *   0..10; the default procedures strip emphasis markup and add the
 *   "<app>: Error: " style prefixes) -> sink (default: stdout / stderr).
 *
 * Emphasis markup inside texts: the byte 1 twice followed by "1B" starts
 * emphasis, followed by "0B" ends it.  The default printer removes it.
 *
 * An index of -1 prints a literal format: the first variadic argument is
 * then the format (const char *) and the catalog may be null.
 */
#ifndef KS_IMSG_H
#define KS_IMSG_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct imsg_catalog {
  const char* library;      /* library name, e.g. "text_file_delta_mgrs" */
  const char* catalog;      /* catalog name, e.g. "afd" */
  uint16_t facility;        /* facility number */
  uint16_t count;           /* number of texts */
  const char* const* texts; /* texts, addressed by zero-based index */
  const uint16_t* numbers;  /* sorted catalog numbers, one per text (may be null) */
} imsg_catalog_t;

/* Older spelling used by some callers. */
typedef imsg_catalog_t imsg_message_table_t;

enum {
  IMSG_OUTPUT = 0,   /* standard output, as is */
  IMSG_FRAGMENT = 1, /* standard output, as is (part of a line) */
  IMSG_HEADING = 2,  /* standard output, as is */
  IMSG_KIND3 = 3,    /* standard output, as is (no meaning assigned) */
  IMSG_WARNING = 4,  /* standard error, "<app>: Warning: " */
  IMSG_NOTE = 5,     /* standard error, "<app>: Note: " */
  IMSG_ERROR = 6,    /* standard error, "<app>: Error: " */
  IMSG_FOLLOWUP = 7, /* standard error, as is */
  IMSG_TRACE = 8,    /* standard error, as is */
  IMSG_KIND9 = 9,    /* standard error, as is */
  IMSG_KIND10 = 10,  /* standard error, as is */
  IMSG_NUM_KINDS = 11
};

/* Application name used as the prefix of warning, note and error lines. */
void imsg_set_app_name(const char* name);
const char* imsg_get_app_name(void);

/* Formats message `index` of `cat` (or a literal format when index is -1)
 * and hands it to the output procedure of `kind`.  A bad catalog or index
 * prints an "unknown message" error line instead. */
void imsg_print(int kind, const imsg_catalog_t* cat, int index, ...);
void imsg_vprint(int kind, const imsg_catalog_t* cat, int index, va_list ap);

/* As imsg_print, on behalf of another library or a trace category.
 * Returns 0, or -1 when the message could not be loaded. */
int imsg_print_shared(int kind, const char* library, const imsg_catalog_t* cat, int index, ...);
int imsg_vprint_shared(int kind, const char* library, const imsg_catalog_t* cat, int index,
                       va_list ap);

/* Format a catalog message into buf (always NUL-terminated when size > 0;
 * never writes past size).  Returns the length of the whole text, which
 * is >= size when it was cut, or -1 when the message cannot be loaded. */
int imsg_sprintf(char* buf, size_t size, const imsg_catalog_t* cat, int index, ...);
int imsg_snprintf(char* buf, size_t size, const imsg_catalog_t* cat, int index, ...);
int imsg_vsprintf(char* buf, size_t size, const imsg_catalog_t* cat, int index, va_list ap);

/* The raw text of a message (markup kept), or null for a bad index. */
const char* imsg_get_text(const imsg_catalog_t* cat, int index);

/* Removes the emphasis markup from text in place; returns text. */
char* imsg_strip_style_chars(char* text);

/* Copies `in` into `out` (size bytes, NUL-terminated) with tabs expanded
 * to stops every `tabstop` columns (8 when <= 0).  Returns the length
 * written; the text is cut when it does not fit. */
size_t imsg_detabify(const char* in, char* out, size_t size, int tabstop);

/* Text of a system error number (thread-safe, stays valid in the thread
 * until its next call). */
const char* imsg_strerror(int errnum);

/* Trace control.  Verbosity starts from the environment variable
 * "TOLVANE_VERBOSITY" (default 1); trace categories from "TOLVANE_TRACE",
 * a list "cat:level,cat2:level" ("*" for every category). */
int imsg_get_desired_verbosity(void);
void imsg_set_desired_verbosity(int level);
/* The level imsg_get_desired_verbosity answers from, for a trace gate
 * that asks it at every step: INT_MIN until the environment is read (ask
 * the query then, which reads it), else the level last set.  Read it
 * atomically (__atomic_load_n); it stays at this address for the process. */
const int* imsg_desired_verbosity_cell(void);
#ifdef __cplusplus
int imsg_should_trace(const char* category, int level = 1);
#else
int imsg_should_trace(const char* category, int level);
#endif
void imsg_set_trace(const char* category, int level);

/* Output procedures, one per kind 0..10, each called with a context value
 * and the formatted text (markup kept, no prefix). */
typedef void (*imsg_redirect_proc_t)(void* ctx, const char* text);
/* Copies up to count procedures of the current table into table and the
 * current context into *ctx.  Returns the number copied. */
int imsg_get_redirect_procs(int count, imsg_redirect_proc_t* table, void** ctx);
/* Installs count procedures (a null entry or a null table means the
 * default procedure of that kind) with the context ctx. */
void imsg_set_redirect_procs(const imsg_redirect_proc_t* table, int count, void* ctx);
/* Sends every kind to proc (with a null context) until imsg_end_divert, as
 * if a table of proc alone were installed, without copying tables: the table
 * in force comes back at the end (or, when a table was installed meanwhile,
 * the one from before the diversion).  Returns 1, or 0 (nothing changed)
 * when proc is null or a diversion is in force. */
int imsg_divert_output(imsg_redirect_proc_t proc);
void imsg_end_divert(void);
/* The default procedure of a kind (prefix, markup removal, sink). */
void imsg_default_output(int kind, const char* text);

/* Final writer of the default procedures: receives the kind and the line
 * exactly as it would be printed.  A null fn restores stdout/stderr. */
typedef void (*imsg_sink_fn)(int kind, const char* text, void* ctx);
void imsg_set_sink(imsg_sink_fn fn, void* ctx);

/* While held (nested, process-wide), output lines stay in standard
 * output's buffer instead of being flushed one by one; the outermost
 * release flushes.  Error, warning and note lines and prompts still flush
 * the output before them, so the order on a shared terminal is kept. */
void imsg_hold_output(void);
void imsg_release_output(void);

/* While held (nested, process-wide), lines for standard error are kept in
 * the process and written together, in their order: at the outermost
 * release, when they pass 64 KiB, before a line for standard output or a
 * prompt, and at exit.  For an operation that may print thousands of lines
 * (one write each otherwise).  A sink set with imsg_set_sink gets each line
 * at once, as ever. */
void imsg_hold_errors(void);
void imsg_release_errors(void);

/* Pads or cuts text in place (size bytes hold it): a precision of 0 or
 * more keeps that many characters, the first ones, or the last ones when
 * prec_negative is set; then a width above the length pads with blanks,
 * on the left when right_justify is set, else on the right, never past
 * size - 1.  Returns the new length. */
size_t imsg_make_width(char* text, int width, int precision, int prec_negative, int right_justify,
                       size_t size);

/* Answer bits of a yes/no question. */
enum { IMSG_ANSWER_ABORT = 1, IMSG_ANSWER_YES = 4, IMSG_ANSWER_NO = 8 };
/* Asks a question on the terminal (standard error, answer from standard
 * input); `allowed` is a mask of the answer bits, `dflt` the answer of an
 * empty line or end of input.  Returns the chosen answer bit. */
int imsg_prompt_yes_no(int flags, const char* question, unsigned long allowed, unsigned long dflt);

/* Asks for a text on the terminal: the prompt (and the default, when
 * one is given) on standard error, the answer from standard input, line
 * by line up to a line holding only "." or the end of input; with mode
 * bit 0 set one line is the whole answer.  *text receives the answer with
 * its line ends on the heap (free releases it), or null for an empty
 * answer without a default.  Returns 0, or 1 when the input ended before
 * any answer was given (*text is then null). */
enum { IMSG_PROMPT_ONE_LINE = 1 };
int imsg_prompt_text(const char* prompt, const char* dflt, int mode, char** text);

/* Asks the user to pick from a list: item_file holds one line of entries
 * "<n>: <text>" separated by ","; the prompt and the entries (one a line)
 * go to standard error, the answer (numbers separated by blanks or
 * commas, one only unless multiple is set) comes from standard input.
 * Returns 2 when the user chose, with *selection a malloc'd array of the
 * chosen numbers ending with 0 (free releases it); 0 when the user
 * cancelled (an empty answer or the end of input; *selection null); 1 when
 * the file cannot be read. */
enum { IMSG_PROMPT_LIST_CHOSEN = 2 };
int imsg_prompt_txt_list(const char* prompt, const char* item_file, int multiple, int** selection);

/* Scripted answers: while a script is set, every yes/no and list prompt
 * takes its answer from it in order instead of the terminal ("yes", "no",
 * "abort", or an empty text for the default; a list answer as typed, ""
 * cancels), and writes the question (a list prompt followed by a line end
 * and the choice file's text) to the transcript.  An
 * exhausted script answers as an end of input.  A count of 0 removes it. */
void imsg_set_scripted_answers(const char* const* answers, int count);
/* The prompts shown since the script was set, each followed by "\n". */
const char* imsg_scripted_transcript(void);

#ifdef __cplusplus
}
#endif

#endif /* KS_IMSG_H */

/*
 * cmdsyn_int.h - the option-parser framework shared by every parser of
 * libcmdsyn.
 *
 * A parser builds its option table, prints its usage on a help request,
 * initialises its record (cmdsyn__args_init), walks the options with
 * clp_get_next_flag_value in mode 0 and hands each code to the helpers
 * below (values, comment group, output form, sub-arguments), collects its
 * operands and calls its entry point.  Errors print their message (kind
 * 6), then the usage text as a follow-up (kind 7), and end with 1001.
 */
#ifndef CMDSYN_INT_H
#define CMDSYN_INT_H

#include <stddef.h>
#include <stdint.h>

#include "cmd/cmd_args.h"
#include "cmd/cmdsyn.h"

/* Option codes shared by all parsers (one code per option text). */
enum {
  CMDSYN_OPT_ALL = 24,
  CMDSYN_OPT_ATOMIC = 33,
  CMDSYN_OPT_BRANCH = 47,
  CMDSYN_OPT_CACT = 51,
  CMDSYN_OPT_COMMENT = 70,
  CMDSYN_OPT_CFILE = 71,
  CMDSYN_OPT_NCOMMENT = 72,
  CMDSYN_OPT_CQUERY = 75,
  CMDSYN_OPT_CQEACH = 76,
  CMDSYN_OPT_CR = 88,
  CMDSYN_OPT_CWORK = 93,
  CMDSYN_OPT_FROM = 143, /* checkin's "-fro[m]" */
  CMDSYN_OPT_OUT = 149,
  CMDSYN_OPT_FORCE = 155,
  CMDSYN_OPT_FMT = 158,
  CMDSYN_OPT_IDENTICAL = 184,
  CMDSYN_OPT_KEEP = 197,
  CMDSYN_OPT_LONG = 214,
  CMDSYN_OPT_MERGE = 221,
  CMDSYN_OPT_NDATA = 244,
  CMDSYN_OPT_NMASTER = 260,
  CMDSYN_OPT_NQUERY = 266,
  CMDSYN_OPT_NSRFM = 276,
  CMDSYN_OPT_NWARN = 281,
  CMDSYN_OPT_PTIME = 323,
  CMDSYN_OPT_QUERY = 334,
  CMDSYN_OPT_RESERVED = 358,
  CMDSYN_OPT_RM = 363,
  CMDSYN_OPT_SHORT = 392,
  CMDSYN_OPT_SRFM = 405,
  CMDSYN_OPT_UNRESERVED = 441,
  CMDSYN_OPT_USEHIJACK = 446,
  CMDSYN_OPT_VERSION = 451,
  CMDSYN_OPT_VIEW = 455,
  CMDSYN_OPT_VNUMBER = 459,
  CMDSYN_OPT_VOB = 460
};

#define CMDSYN_EXCL_START \
  { CLP_EXCL_START, CLP_EXCL_START_VALUE, 0 }
#define CMDSYN_EXCL_END \
  { CLP_EXCL_END, CLP_EXCL_END_VALUE, 0 }
#define CMDSYN_END_ROW \
  { nullptr, CLP_END_VALUE, 0 }
#define CMDSYN_COMMENT_ROWS                                                                    \
  CMDSYN_EXCL_START, {"-c[omment]", CMDSYN_OPT_COMMENT, 0}, {"-cfi[le]", CMDSYN_OPT_CFILE, 0}, \
      {"-cq[uery]", CMDSYN_OPT_CQUERY, 0}, {"-cqe[ach]", CMDSYN_OPT_CQEACH, 0},                \
      {"-nc[omment]", CMDSYN_OPT_NCOMMENT, 0}, CMDSYN_EXCL_END

/* One parse: the handle, the area the parser allocates from, its usage
 * text and the error flag of options whose values were missing.  When the
 * caller passed the heap pseudo-area, a private area is made for the call
 * and freed when the parse ends, so nothing leaks. */
struct cmdsyn_parse {
  clp_hdl_t* hdl;
  stg_area_t area;               /* where operand vectors and copies go */
  const imsg_catalog_t* cat;     /* catalog of the usage text */
  int usage;                     /* index of the usage text */
  bool error;                    /* a value was missing or bad; fail after the options */
  bool refused;                  /* the service refused an option; fail at once */
  bool defer_error = false;      /* the parser checks the error flag itself, later */
  int fail_kind = IMSG_FOLLOWUP; /* message kind of the usage after an error */
  stg_area_t own;                /* private area for a heap pseudo-area caller */
  int vec_cap[8];                /* capacities of the record's operand lists */

  cmdsyn_parse(clp_hdl_t* h, stg_area_t a, int usage_index,
               const imsg_catalog_t* catalog = nullptr);
  ~cmdsyn_parse();
  cmdsyn_parse(const cmdsyn_parse&) = delete;
  cmdsyn_parse& operator=(const cmdsyn_parse&) = delete;
};

/* True when the call asks for the usage text (help flag or help command). */
inline bool cmdsyn__help_requested(unsigned help) {
  return help & (CMDSYN_HELP_FLAG | CMDSYN_HELP_COMMAND);
}

/* Usage text with kind 0 (on request, result 0) or kind 7 (follow-up). */
int cmdsyn__usage(const cmdsyn_parse& p, int kind);
/* Usage follow-up and 1001. */
int cmdsyn__fail(const cmdsyn_parse& p);
/* "cmdsyn" message (kind 6), usage follow-up, 1001. */
int cmdsyn__fail_msg(const cmdsyn_parse& p, int index, const char* arg = nullptr);

/* Zeroes the record, stores the revision and the caller's area; with the
 * heap pseudo-area prints the warning line on standard output. */
void cmdsyn__args_init(cmdsyn_parse& p, void* record, size_t size, int32_t revision,
                       stg_area_t caller_area);

/* Installs the option table; false (no message) when refused. */
bool cmdsyn__install(cmdsyn_parse& p, const cmdsyn_flag_entry_t* table);

/* The next option: true with its code; false when the options are over,
 * or after the service's message when it refused one (then `refused` is
 * set and the caller fails). */
bool cmdsyn__next_option(cmdsyn_parse& p, int* code);

/* The value of the option just matched into *slot; when none is left the
 * message `missing` ("cmdsyn" index, or -1 for basic-services message
 * 101) is printed and the error flag set.  True when a value was read. */
bool cmdsyn__value(cmdsyn_parse& p, char** slot, int missing);

/* Copies `text` into a fixed slot of `size` bytes; an over-long text is
 * refused with a message naming the option and the limit (error flag set). */
bool cmdsyn__bounded(cmdsyn_parse& p, char* slot, size_t size, const char* text, const char* what);

/* Handles a comment option; false when `code` is no comment option. */
bool cmdsyn__comment_option(cmdsyn_parse& p, int code, cmd_comment_t* comment);
/* Handles -short, -long and -fmt; false when `code` is none of them. */
bool cmdsyn__format_option(cmdsyn_parse& p, int code, cmd_format_t* format);

/* Appends one string to an operand list (capacity counter `*cap`). */
bool cmdsyn__vec_add(cmdsyn_parse& p, cmd_str_vec_t* vec, int* cap, char* item);
/* Appends the comma-separated elements of the option's value; returns the
 * number appended, or -1 when the option has no value at all. */
int cmdsyn__subargs(cmdsyn_parse& p, cmd_str_vec_t* vec, int* cap);
/* Collects all remaining items as operands. */
bool cmdsyn__operands(cmdsyn_parse& p, cmd_str_vec_t* vec, int* cap);
/* Basic-services message 99 with the next item when one is left, then the
 * usage follow-up: 1001.  0 when nothing is left. */
int cmdsyn__no_more(cmdsyn_parse& p);

/* A basic-services message (kind 6, with `arg` when given), then the
 * usage follow-up: 1001. */
int cmdsyn__fail_tbs(const cmdsyn_parse& p, int index, const char* arg = nullptr);

/* A list option (comma-separated value into `vec`, capacity slot `cap`);
 * without a value, "cmdsyn" message `missing`, the usage follow-up and
 * 1001 at once.  0 when the list was read. */
int cmdsyn__list(cmdsyn_parse& p, cmd_str_vec_t* vec, int cap, int missing);

/* Converts a whole base-10 number that fits 32 bits; false for anything
 * else (trailing characters, overflow, empty text). */
bool cmdsyn__to_int(const char* text, int32_t* out);

/* The next argument as a number into *slot.  None left: "cmdsyn" message
 * `missing`, the usage follow-up, and 1001 is returned (stop at once).
 * Not a number: basic-services message 98 with the text and the error
 * flag; 0 is returned and the parse goes on. */
int cmdsyn__int_value(cmdsyn_parse& p, int32_t* slot, int missing);

/* The values of a list option read up to the first empty one, into `vec`
 * (emptied first; capacity slot `cap`).  False when the option has no
 * value at all (the caller prints its message). */
bool cmdsyn__values(cmdsyn_parse& p, cmd_str_vec_t* vec, int cap);

/* A code without a case: basic-services message 100, the internal-error
 * line with the option's name, usage follow-up when the error flag is set,
 * 1001. */
int cmdsyn__bad_code(cmdsyn_parse& p);

/* The parser of a command whose parser or implementation is not in this
 * build: usage on request (kind 0, result 0), otherwise an error naming the
 * command and 1001.  `help_mask` is the help bits that print the usage. */
int cmdsyn__unavailable(clp_hdl_t* hdl, unsigned help, const char* command,
                        const imsg_catalog_t* cat, int usage, unsigned help_mask);

/* What an option does to the record when it needs no code of its own:
 * store a number in a 32-bit field, or read the option's value into a
 * string field (printing `arg` as the missing-value message: a "cmdsyn"
 * index, or -1 for basic-services message 101). */
enum cmdsyn_effect_kind { CMDSYN_EFFECT_SET, CMDSYN_EFFECT_VALUE };
struct cmdsyn_effect {
  int code;
  cmdsyn_effect_kind kind;
  size_t offset;
  int32_t arg;
};
#define CMDSYN_SET(code, type, field, v) \
  { code, CMDSYN_EFFECT_SET, offsetof(type, field), v }
#define CMDSYN_FLAG(code, type, field) CMDSYN_SET(code, type, field, 1)
#define CMDSYN_VALUE(code, type, field, missing) \
  { code, CMDSYN_EFFECT_VALUE, offsetof(type, field), missing }

/* The table of a parser whose options all have code of their own (no
 * option code is negative, so its one row never matches). */
inline constexpr cmdsyn_effect cmdsyn_no_effects[1] = {{-1, CMDSYN_EFFECT_SET, 0, 0}};

/* Applies the row of `code`; false when the table has none. */
bool cmdsyn__apply(cmdsyn_parse& p, const cmdsyn_effect* rows, size_t count, int code,
                   void* record);

/* The option loop every parser shares: the comment group (when `comment`
 * is given), the output forms (when `format` is given), the effect table,
 * then `other(code)`, which returns 1 when it handled the code, 0 when it
 * does not know it (the internal-error exit) or a negative status to end
 * the parse at once with its negation.  Returns 0 when the options are
 * over and no error was seen (or the parser defers the error flag);
 * otherwise the status to return, after the usage follow-up. */
template <size_t N, typename Other>
int cmdsyn__options(cmdsyn_parse& p, void* record, const cmdsyn_effect (&rows)[N],
                    cmd_comment_t* comment, cmd_format_t* format, Other other) {
  for (int code = 0; cmdsyn__next_option(p, &code);) {
    if (comment && cmdsyn__comment_option(p, code, comment)) continue;
    if (format && cmdsyn__format_option(p, code, format)) continue;
    if (cmdsyn__apply(p, rows, N, code, record)) continue;
    int h = other(code);
    if (h < 0) return -h;
    if (h == 0) return cmdsyn__bad_code(p);
  }
  return p.refused || (p.error && !p.defer_error) ? cmdsyn__fail(p) : 0;
}

/* The same loop for a parser whose every option is in its table. */
template <size_t N>
int cmdsyn__options(cmdsyn_parse& p, void* record, const cmdsyn_effect (&rows)[N],
                    cmd_comment_t* comment = nullptr, cmd_format_t* format = nullptr) {
  return cmdsyn__options(p, record, rows, comment, format, [](int) { return 0; });
}

/* The next item of the line, whatever it is; null when none is left. */
char* cmdsyn__next_arg(cmdsyn_parse& p);

/* One required operand into *slot; when none is left, "cmdsyn" message
 * `missing` (kind 6) and the error flag, and the parse goes on. */
void cmdsyn__operand(cmdsyn_parse& p, char** slot, int missing);

/* The option loop of lstype, shared with the policy and role-map
 * listings that fill the same record. */
struct cmd_lstype_args;
int cmdsyn__lstype_options(cmdsyn_parse& p, cmd_lstype_args& args);

/* Operands into `vec` (list 0); none prints "cmdsyn" message `required`
 * and fails.  0 when at least one operand was read. */
int cmdsyn__required_operands(cmdsyn_parse& p, cmd_str_vec_t* vec, int required);

/* The eltv server's host name, copied into the area; false after a message
 * when it cannot be had or does not fit its 64-byte field. */
bool cmdsyn__eltv_server_host(cmdsyn_parse& p, char** host);

#endif /* CMDSYN_INT_H */

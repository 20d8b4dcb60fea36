/*
 * ks/clp.h - command-line parsing of the kernel-services library.
 *
 * A handle holds the items of one command line (split from a string or
 * taken from an argument vector), a read position and the table of names
 * installed for the next question.  Callers ask for the next option
 * (matched against the installed table), the next plain item, or the
 * comma-separated elements of the value that follows an option.
 *
 * Table rows are {name, value, flags}.  A name is written with its
 * minimal prefix outside brackets: "-qal[l]" matches "-qal" and "-qall",
 * "lsh[istory]" matches "lsh" up to "lshistory".  A row with no name ends
 * the table.  Rows named CLP_EXCL_START and CLP_EXCL_END bracket options
 * that exclude each other: a second option of one bracket in one command
 * line is refused.  Row flag CLP_FLAG_REPEAT lets an option be given more
 * than once; any other option given twice is refused.  Row flag
 * CLP_FLAG_IGNORED marks an option whose value the parsers drop; the
 * service treats it like any other row.
 *
 * Strings handed out (items, names) stay valid until the handle is
 * destroyed.  A handle made from an argument vector reads the vector's own
 * strings in place: the vector must outlive the handle.
 */
#ifndef KS_CLP_H
#define KS_CLP_H

#include <stddef.h>
#include <stdint.h>

#include "ks/stg.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clp_flag_entry {
  const char* name; /* "-opt[ion]", an exclusion bracket name, or null at the end */
  int value;        /* handed to the parser when the row matches */
  uint16_t flags;   /* CLP_FLAG_* */
} clp_flag_entry_t;

#define CLP_EXCL_START "Start Mutual Exclusion"
#define CLP_EXCL_END "End Mutual Exclusion"
enum { CLP_EXCL_START_VALUE = -2, CLP_EXCL_END_VALUE = -3, CLP_END_VALUE = -1 };

enum {
  CLP_FLAG_REPEAT = 1, /* may be given more than once, each occurrence reported */
  CLP_FLAG_IGNORED = 4 /* accepted; the parsers drop its value */
};

/* Answers of the reading calls. */
enum {
  CLP_OK = 0,    /* an item or a matched row */
  CLP_ERROR = 1, /* an option that is unknown, ambiguous with an earlier one, or repeated */
  CLP_NONE = 2   /* no option next (an operand or the end), or no item left */
};

typedef struct clp_hdl clp_hdl_t;

/* Splits `line` into items: blanks separate them, double or single quotes
 * group blanks into one item (the quotes are removed) and a backslash
 * outside single quotes takes the next character as is.  An unclosed
 * quote fails.  `table` is installed at once (may be null).  The area is
 * accepted for the callers' sake; the handle owns its memory.  Null on
 * failure. */
clp_hdl_t* clp_create_hdl_using_string(const char* line, const clp_flag_entry_t* table,
                                       stg_area_t area);
/* As above from `count` items of `vector`, taken as they are and read in
 * place (never written): the vector and its strings must outlive the
 * handle. */
clp_hdl_t* clp_create_hdl_using_argv(int count, char* const* vector, const clp_flag_entry_t* table,
                                     stg_area_t area);
/* Releases *hdl and sets it to null (null accepted). */
void clp_destroy_hdl(clp_hdl_t** hdl);

/* Installs `table` for the following questions; 0, or 1 for a null handle
 * or table.  Exclusion and repetition are tracked per table. */
int clp_switch_flags(clp_hdl_t* hdl, const clp_flag_entry_t* table, stg_area_t area);

/* Matches the next item against the installed table.  CLP_OK: the item is
 * taken and the row's value stored in *value.  CLP_NONE: the next item is
 * no option (it begins with no "-", or is "-" alone, and matches no row)
 * or none is left.  CLP_ERROR otherwise: in mode 0 the service prints
 * why (kind error) and takes the item; in mode 1 it prints nothing and
 * leaves the item in place. */
int clp_get_next_flag_value(clp_hdl_t* hdl, int mode, int* value);

/* The next item, whatever it is: CLP_OK, or CLP_NONE when none is left
 * (then *out is null). */
int clp_get_next_arg(clp_hdl_t* hdl, char** out);

/* The next element of the comma-separated value that follows the option
 * just matched.  The first call takes the next item as the value (CLP_NONE
 * when none is left); later calls return its further elements, and
 * CLP_OK with *out null once they are used up. */
int clp_get_next_subarg(clp_hdl_t* hdl, char** out);

/* How many items are left to read (0 for a null handle). */
size_t clp_items_left(const clp_hdl_t* hdl);

/* The last item taken is read again; 1 when nothing was taken. */
int clp_unget_arg(clp_hdl_t* hdl);

/* The full name of the last matched row ("-qall" for "-qal[l]") into
 * buffer (size bytes, NUL-terminated).  0, or 1 when no row matched yet or
 * the name does not fit.  `which` is 1 (the row's name). */
int clp_get_last_flag_name(clp_hdl_t* hdl, int which, size_t size, char* buffer);

/* The command's name: the full name of the row matched by the first item,
 * or the first item as given.  0, or 1 when the line is empty. */
int clp_get_command_name(clp_hdl_t* hdl, char** out);

/* Start time of the command as {seconds, microseconds}. */
void clp_get_starttime(uint32_t start[2]);
/* Records the finished command: a trace line (category "clp") with its
 * name and the time it took. */
void clp_exit_log_command(clp_hdl_t* hdl, const uint32_t start[2]);

/* Nonzero when `word` matches `name` by the minimal-prefix rule. */
int clp_match(const char* word, const char* name);
/* The same rule under its older name. */
int cl_match(const char* word, const char* name);

/* The names of the entry points running in this thread, innermost last. */
void clp_push_cmd(const char* name);
void clp_pop_cmd(void);
const char* clp_current_cmd(void); /* innermost name, or null */

/* ---- Declarative option tables for the project's own programs ----
 *
 * One row per option: its name with the minimal prefix ("-col[umns]"),
 * what it takes, where the value goes, the exclusion group (0 for none)
 * and a help line.  clp_parse_options walks a vector against the rows,
 * storing values as it goes; clp_usage writes the usage text from them.
 */
typedef enum clp_kind {
  CLP_KIND_FLAG,   /* sets an int target to 1 */
  CLP_KIND_STRING, /* takes the next item into a const char * target */
  CLP_KIND_INT,    /* takes the next item as a decimal int into an int target */
  CLP_KIND_LIST,   /* appends each comma-separated element of the next item
                      to a clp_list_t target */
  CLP_KIND_STOP,   /* sets an int target to 1 and ends the walk at once (help);
                      left out of the usage line */
  CLP_KIND_PAIR,   /* takes the next two items into a const char *[2] target */
  CLP_KIND_SET,    /* stores the row's min in an int target: rows sharing one
                      target choose its value, the last one given wins */
  CLP_KIND_APPEND  /* appends the next item, whole, to a clp_list_t target;
                      each occurrence adds one */
} clp_kind_t;

/* A row whose group is CLP_REQUIRED must be given; the usage line shows it
 * without brackets. */
enum { CLP_REQUIRED = -1 };

/* A group value naming one choice of an exclusion group: rows of group g
 * that share a nonzero choice c (an option and its shorter spelling with a
 * value, say) may be given together, and exclude the group's other rows. */
#define CLP_CHOICE(g, c) (((c) << 16) | (g))

typedef struct clp_list {
  const char** items; /* owned by the list; clp_list_free releases it */
  int count;
} clp_list_t;
void clp_list_free(clp_list_t* list);

typedef struct clp_option {
  const char* name; /* "-col[umns]"; null ends the table */
  clp_kind_t kind;
  void* target;     /* int *, const char **, or clp_list_t * by kind; may be null */
  int group;        /* options sharing a nonzero group exclude each other */
  const char* arg;  /* the value's name in the usage text ("n", "file"), or null */
  const char* help; /* one line, or null */
  int min, max;     /* bounds of an INT value (both 0: any); a SET row stores min */
} clp_option_t;

/* The row of `table` whose name `item` matches (the first one, in table
 * order), or -1. */
int clp_option_row(const clp_option_t* table, const char* item);

/* Walks items 0..count-1.  Options are matched against the rows; other
 * items are collected, in order, into *operands (may be null, then an
 * operand is an error).  An item "--" ends the options.  Returns 0, or 1
 * with a one-line reason in error (size bytes) naming the option. */
int clp_parse_options(int count, char* const* vector, const clp_option_t* table,
                      clp_list_t* operands, char* error, size_t size);

/* The same walk with the program's own grammar and the reason as a code,
 * so that a program words its errors itself. */
enum {
  CLP_PARSE_NO_DASHDASH = 1,      /* "--" is an item like any other */
  CLP_PARSE_LONE_DASH_OPTION = 2, /* "-" alone is an option item, not an operand */
  CLP_PARSE_STOP_AT_OPERAND = 4,  /* the first operand ends the options */
  CLP_PARSE_UNKNOWN_OPERAND = 8   /* an item matching no row is an operand; with
                                     CLP_PARSE_STOP_AT_OPERAND the options run up to
                                     the first item that is none of them */
};
typedef enum clp_parse_status {
  CLP_PARSED = 0,
  CLP_PARSE_UNKNOWN,     /* an item looking like an option matches no row */
  CLP_PARSE_NEEDS_VALUE, /* the option's value is missing */
  CLP_PARSE_BAD_NUMBER,  /* an INT value is no number or out of its bounds */
  CLP_PARSE_EXCLUSIVE,   /* a second option of one group */
  CLP_PARSE_OPERAND,     /* an operand where none (or no more) is allowed */
  CLP_PARSE_MISSING,     /* a CLP_REQUIRED row was not given */
  CLP_PARSE_NO_MEMORY,
  CLP_PARSE_REJECTED,     /* the program's clp_seen_t refused the item */
  CLP_PARSE_NO_OPERATION, /* clp_parse_operation: no word, or one naming no operation */
  CLP_PARSE_FEW_OPERANDS  /* clp_parse_operation: fewer operands than the operation takes */
} clp_parse_status_t;
typedef struct clp_parse {
  int flags;                 /* in: CLP_PARSE_* */
  int max_operands;          /* in: most operands accepted; negative: any */
  clp_parse_status_t status; /* out */
  int index;                 /* out: the item (the option, for a bad value) where the walk
                                stopped; count when it ran through */
  int row;                   /* out: the row concerned, or -1 */
} clp_parse_t;
/* Returns 0 or 1 as clp_parse_options; `how` may be null (defaults). */
int clp_parse_options_ex(int count, char* const* vector, const clp_option_t* table,
                         clp_list_t* operands, clp_parse_t* how, char* error, size_t size);

/* The walk of clp_parse_options_ex, telling the program of every item as
 * it is taken, so that options whose order matters (a name for the next
 * operand, a file of further items) can be handled in order.  `seen` runs
 * after an option's value is checked and stored, with its row and first
 * value (null for a flag), and for each operand with row -1.  It returns
 * CLP_SEEN_GO to go on, CLP_SEEN_END to end the walk there as parsed
 * (how->index is the item's), or CLP_SEEN_REJECT to end it with
 * CLP_PARSE_REJECTED (the program has said why). */
enum { CLP_SEEN_GO = 0, CLP_SEEN_END = 1, CLP_SEEN_REJECT = 2 };
typedef int (*clp_seen_t)(void* context, const clp_option_t* table, int row, int index,
                          const char* value);
int clp_parse_options_seen(int count, char* const* vector, const clp_option_t* table,
                           clp_list_t* operands, clp_parse_t* how, clp_seen_t seen, void* context,
                           char* error, size_t size);

/* Writes "usage: <program> [-opt value] ..." followed by one indented line
 * per option with a help text.  Returns the length of the whole text; the
 * text is cut at size. */
size_t clp_usage(const char* program, const clp_option_t* table, const char* operands, char* buffer,
                 size_t size);

/* ---- Operation words ----
 *
 * A program whose first item says what to do ("create", "dump") has one
 * row per operation: the word (minimal prefix as for options), the
 * operation's option rows, its operands' names for the usage text and how
 * many operands it takes.
 */
typedef struct clp_operation {
  const char* name;            /* the word; null ends the table */
  const clp_option_t* options; /* the operation's rows; null: every item is an operand */
  const char* operands;        /* the operands in the usage text, or null */
  int min_operands;            /* fewest operands */
  int max_operands;            /* most operands; negative: any */
} clp_operation_t;

/* Finds the operation vector[0] names and walks the items after it
 * against the operation's rows as clp_parse_options_ex does (how->flags
 * apply, how->max_operands is the operation's), then checks that enough
 * operands were given.  Returns the operation's row, or -1 with
 * how->status: CLP_PARSE_NO_OPERATION (index 0) when the word is missing
 * or names none, CLP_PARSE_FEW_OPERANDS (index count) when operands are
 * missing, or the walk's own refusal.  how->index counts from vector[0];
 * `how` may be null. */
int clp_parse_operation(int count, char* const* vector, const clp_operation_t* ops,
                        clp_list_t* operands, clp_parse_t* how, char* error, size_t size);

/* One usage line per operation, "usage: <program> <word> [-opt value] ...
 * <operands>", the later lines indented under the first, each followed by
 * its rows' help lines.  Returns the length; the text is cut at size. */
size_t clp_usage_operations(const char* program, const clp_operation_t* ops, char* buffer,
                            size_t size);

#ifdef __cplusplus
}
#endif

#endif /* KS_CLP_H */

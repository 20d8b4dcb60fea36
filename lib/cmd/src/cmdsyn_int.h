/*
 * cmdsyn_int.h - the option-parser framework shared by every parser of
 * libcmdsyn.
 *
 * A parser declares its options as a table of rows (cmdsyn__table): each
 * row names an option and says what it does to the argument record.  The
 * parser prints its usage on a help request, initialises its record
 * (cmdsyn__args_init), lets cmdsyn__options walk the command line against
 * its rows, handles what only it does in a hook and in its checks after
 * the walk, collects its operands and calls its entry point.  Errors print
 * their message (kind 6), then the usage text as a follow-up (kind 7), and
 * end with 1001.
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

/* The "-type" letters a parser gathers, at most this many bytes. */
constexpr size_t kCmdsynTypeBuf = 100;

struct cmdsyn_option;

/* One parse: the handle, the area the parser allocates from, its usage
 * text and the error flag of options whose values were missing.  When the
 * caller passed the heap pseudo-area, a private area is made for the call
 * and freed when the parse ends, so nothing leaks. */
struct cmdsyn_parse {
  clp_hdl_t* hdl;
  stg_area_t area;                     /* where operand vectors and copies go */
  const imsg_catalog_t* cat;           /* catalog of the usage text */
  int usage;                           /* index of the usage text */
  bool error;                          /* a value was missing or bad; fail after the options */
  bool refused;                        /* the service refused an option; fail at once */
  bool defer_error = false;            /* the parser checks the error flag itself, later */
  int fail_kind = IMSG_FOLLOWUP;       /* message kind of the usage after an error (-1: none) */
  stg_area_t own;                      /* private area for a heap pseudo-area caller */
  int vec_cap[8];                      /* capacities of the record's operand lists */
  const cmdsyn_option* rows = nullptr; /* the installed option table */
  uint32_t marks = 0;                  /* the marks of the options given so far */
  char types[kCmdsynTypeBuf] = {};     /* the "-type" letters, while the command runs */

  cmdsyn_parse(clp_hdl_t* h, stg_area_t a, int usage_index,
               const imsg_catalog_t* catalog = nullptr);
  ~cmdsyn_parse();
  cmdsyn_parse(const cmdsyn_parse&) = delete;
  cmdsyn_parse& operator=(const cmdsyn_parse&) = delete;
};

/* fail_kind of a parse whose caller prints the usage text itself. */
constexpr int kCmdsynNoUsage = -1;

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

/* Converts a whole base-10 number that fits 32 bits; false for anything
 * else (trailing characters, overflow, empty text). */
bool cmdsyn__to_int(const char* text, int32_t* out);

/* The next argument as a number into *slot.  None left: "cmdsyn" message
 * `missing`, the usage follow-up, and 1001 is returned (stop at once).
 * Not a number: basic-services message 98 with the text and the error
 * flag; 0 is returned and the parse goes on. */
int cmdsyn__int_value(cmdsyn_parse& p, int32_t* slot, int missing);

/* A code without a case: basic-services message 100, the internal-error
 * line with the option's name, usage follow-up when the error flag is set,
 * 1001. */
int cmdsyn__bad_code(cmdsyn_parse& p);

/* The parser of a command whose parser or implementation is not in this
 * build: usage on request (kind 0, result 0), otherwise an error naming the
 * command and 1001.  `help_mask` is the help bits that print the usage. */
int cmdsyn__unavailable(clp_hdl_t* hdl, unsigned help, const char* command,
                        const imsg_catalog_t* cat, int usage, unsigned help_mask);

/* Appends the client-meter report of the process when it meters (once;
 * later calls write nothing). */
extern "C" void cmdsyn__meters_finish();

/* The next item of the line, whatever it is; null when none is left. */
char* cmdsyn__next_arg(cmdsyn_parse& p);

/* One required operand into *slot; when none is left, "cmdsyn" message
 * `missing` (kind 6) and the error flag, and the parse goes on. */
void cmdsyn__operand(cmdsyn_parse& p, char** slot, int missing);

/* Operands into `vec` (list 0); none prints "cmdsyn" message `required`
 * and fails.  0 when at least one operand was read. */
int cmdsyn__required_operands(cmdsyn_parse& p, cmd_str_vec_t* vec, int required);

/* The eltv server's host name, copied into the area; false after a message
 * when it cannot be had or does not fit its 64-byte field. */
bool cmdsyn__eltv_server_host(cmdsyn_parse& p, char** host);
/* rgy_get_server_host, reached through libcmd's tree when first asked
 * (cmdsyn_load.cpp): the dispatcher does not map the registry library. */
extern "C" int32_t cmdsyn__registry_server_host(int32_t kind, const void* registry,
                                                const char** host);

/* ---- Option tables ----
 *
 * A row per option: its name in minimal-prefix notation, what it does
 * (its kind), where in the argument record its value goes (an offset),
 * the number it stores or the message it prints when its value is
 * missing, and what else it implies.  Exclusion brackets are rows too, so
 * that a table keeps the order the service matches names in.  The service
 * hands back the row's index; cmdsyn__options does what the row says. */
enum cmdsyn_kind : uint8_t {
  CMDSYN_K_EXCL_START, /* the options up to CMDSYN_K_EXCL_END exclude each other */
  CMDSYN_K_EXCL_END,
  CMDSYN_K_SET,   /* int32 target = n */
  CMDSYN_K_OR,    /* int32 target |= n */
  CMDSYN_K_MARK,  /* only the row's marks */
  CMDSYN_K_VALUE, /* char* target = the next item (no target: read and dropped) */
  CMDSYN_K_INT,   /* int32 target = the next item as a number (cmdsyn__int_value) */
  CMDSYN_K_COUNT, /* the same, a negative number refused like a bad one */
  CMDSYN_K_LIST,  /* cmd_str_vec_t target: the elements of the next item (list bits) */
  CMDSYN_K_REST,  /* cmd_str_vec_t target: every item left; none is an error at once */
  CMDSYN_K_TYPES, /* char* target: the "-type" letters gathered in the parse's buffer */
  CMDSYN_K_LOGIN, /* char* target: the user's login name, copied into the area */
  CMDSYN_K_CALL   /* the parser's hook, given the row's code */
};

/* How a list row reads its elements; with none of the bits every element
 * is appended, empty ones too. */
enum {
  CMDSYN_L_DROP_EMPTY = 1, /* empty elements name nothing: left out */
  CMDSYN_L_STOP_EMPTY = 2, /* the elements end at the first empty one */
  CMDSYN_L_REPLACE = 4,    /* each occurrence empties the list first */
  CMDSYN_L_NONEMPTY = 8    /* no element read counts as a missing value */
};

/* The message a row prints when its value is missing: a "cmdsyn" index,
 * basic-services message 101, or none (the parser checks after the walk).
 * own_msg rows print it from the parse's own catalog instead. */
enum { CMDSYN_MSG_TBS_NO_VALUE = -1, CMDSYN_MSG_NONE = -2 };

/* Room for an option's name in its row, its end included: the rows hold
 * their names, not pointers to them, so the tables need no relocation and
 * stay shared, read-only pages in every process (a pointer a row cost each
 * start of the dispatcher 40 pages written by the loader). */
constexpr size_t kCmdsynNameRoom = 24;

struct cmdsyn_option {
  char name[kCmdsynNameRoom] = {};
  cmdsyn_kind kind = CMDSYN_K_CALL;
  uint16_t clp_flags = 0; /* CLP_FLAG_* of the service's row */
  uint16_t at = 0;        /* offset of the target in the record; 0 for none */
  int32_t n = 0;          /* SET/OR: the number; otherwise the missing-value message */
  uint8_t list = 0;       /* CMDSYN_L_* of a list row */
  uint8_t slot = 0;       /* capacity slot (vec_cap) of a list or REST row */
  bool own_msg = false;   /* the missing-value message is in the parse's catalog */
  uint16_t also_at = 0;   /* besides, before the value: int32 at also_at = also_n */
  int32_t also_n = 0;
  uint16_t need_at = 0; /* taken only while int32 at need_at == need_n, else refused */
  int32_t need_n = 0;
  uint32_t marks = 0; /* or-ed into the parse's marks once the option is taken */
  int code = 0;       /* CALL rows: what the hook is given */

  constexpr cmdsyn_option repeat() const { return with_flags(CLP_FLAG_REPEAT); }
  constexpr cmdsyn_option ignored() const { return with_flags(CLP_FLAG_IGNORED); }
  constexpr cmdsyn_option also(size_t offset, int32_t v) const {
    cmdsyn_option r = *this;
    r.also_at = static_cast<uint16_t>(offset);
    r.also_n = v;
    return r;
  }
  constexpr cmdsyn_option only_when(size_t offset, int32_t v) const {
    cmdsyn_option r = *this;
    r.need_at = static_cast<uint16_t>(offset);
    r.need_n = v;
    return r;
  }
  constexpr cmdsyn_option mark(uint32_t m) const {
    cmdsyn_option r = *this;
    r.marks |= m;
    return r;
  }
  constexpr cmdsyn_option own() const {
    cmdsyn_option r = *this;
    r.own_msg = true;
    return r;
  }

 private:
  constexpr cmdsyn_option with_flags(uint16_t f) const {
    cmdsyn_option r = *this;
    r.clp_flags = static_cast<uint16_t>(r.clp_flags | f);
    return r;
  }
};

/* A row as the macros below write it.  Tables are built at compile time,
 * so a target beyond 16 bits of offset stops the build. */
constexpr cmdsyn_option cmdsyn__row(const char* name, cmdsyn_kind kind, size_t at, int32_t n,
                                    uint8_t list = 0, uint8_t slot = 0, int code = 0) {
  if (at > UINT16_MAX) throw "cmdsyn__row: target offset beyond 16 bits";
  cmdsyn_option r;
  for (size_t i = 0;; ++i) {
    if (i == kCmdsynNameRoom) throw "cmdsyn__row: option name longer than its room";
    r.name[i] = name[i];
    if (!name[i]) break;
  }
  r.kind = kind;
  r.at = static_cast<uint16_t>(at);
  r.n = n;
  r.list = list;
  r.slot = slot;
  r.code = code;
  return r;
}

#define CMDSYN_EXCL_START cmdsyn__row(CLP_EXCL_START, CMDSYN_K_EXCL_START, 0, 0)
#define CMDSYN_EXCL_END cmdsyn__row(CLP_EXCL_END, CMDSYN_K_EXCL_END, 0, 0)
#define CMDSYN_SET(name, type, field, v) cmdsyn__row(name, CMDSYN_K_SET, offsetof(type, field), v)
#define CMDSYN_FLAG(name, type, field) CMDSYN_SET(name, type, field, 1)
#define CMDSYN_OR(name, type, field, bits) \
  cmdsyn__row(name, CMDSYN_K_OR, offsetof(type, field), bits)
#define CMDSYN_MARK(name, m) cmdsyn__row(name, CMDSYN_K_MARK, 0, 0).mark(m)
#define CMDSYN_VALUE(name, type, field, missing) \
  cmdsyn__row(name, CMDSYN_K_VALUE, offsetof(type, field), missing)
#define CMDSYN_DROPPED(name, missing) cmdsyn__row(name, CMDSYN_K_VALUE, 0, missing)
#define CMDSYN_INT(name, type, field, missing) \
  cmdsyn__row(name, CMDSYN_K_INT, offsetof(type, field), missing)
#define CMDSYN_COUNT(name, type, field, missing) \
  cmdsyn__row(name, CMDSYN_K_COUNT, offsetof(type, field), missing)
#define CMDSYN_LIST(name, type, field, slot, how, missing) \
  cmdsyn__row(name, CMDSYN_K_LIST, offsetof(type, field), missing, how, slot)
#define CMDSYN_REST(name, type, field, slot, missing) \
  cmdsyn__row(name, CMDSYN_K_REST, offsetof(type, field), missing, 0, slot)
#define CMDSYN_TYPES(name, type, field) \
  cmdsyn__row(name, CMDSYN_K_TYPES, offsetof(type, field), CMDSYN_MSG_STRING_REQUIRED)
#define CMDSYN_LOGIN(name, type, field, missing) \
  cmdsyn__row(name, CMDSYN_K_LOGIN, offsetof(type, field), missing)
#define CMDSYN_CALL(name, code) cmdsyn__row(name, CMDSYN_K_CALL, 0, 0, 0, 0, code)

/* The lists of the change-method commands: empty elements dropped, at
 * least one element. */
#define CMDSYN_NAMES(name, type, field, slot, missing) \
  CMDSYN_LIST(name, type, field, slot, CMDSYN_L_DROP_EMPTY | CMDSYN_L_NONEMPTY, missing)
/* Lists whose every occurrence replaces the one before, up to the first
 * empty element. */
#define CMDSYN_VALUES(name, type, field, slot, missing) \
  CMDSYN_LIST(name, type, field, slot, CMDSYN_L_REPLACE | CMDSYN_L_STOP_EMPTY, missing)

/* The comment group in the record's cmd_comment_t `field`. */
#define CMDSYN_COMMENT_ROWS(type, field)                                    \
  CMDSYN_EXCL_START,                                                        \
      CMDSYN_VALUE("-c[omment]", type, field.text, CMDSYN_MSG_TBS_NO_VALUE) \
          .also(offsetof(type, field.mode), CMD_COMMENT_TEXT),              \
      CMDSYN_VALUE("-cfi[le]", type, field.file, CMDSYN_MSG_TBS_NO_VALUE)   \
          .also(offsetof(type, field.mode), CMD_COMMENT_FILE),              \
      CMDSYN_SET("-cq[uery]", type, field.mode, CMD_COMMENT_QUERY),         \
      CMDSYN_SET("-cqe[ach]", type, field.mode, CMD_COMMENT_QEACH),         \
      CMDSYN_SET("-nc[omment]", type, field.mode, CMD_COMMENT_NONE), CMDSYN_EXCL_END
/* The output forms in the record's cmd_format_t `field`. */
#define CMDSYN_SHORT(type, field) CMDSYN_SET("-s[hort]", type, field.form, CMD_FORMAT_SHORT)
#define CMDSYN_LONG(type, field) CMDSYN_SET("-l[ong]", type, field.form, CMD_FORMAT_LONG)
#define CMDSYN_FMT(type, field)                                     \
  CMDSYN_VALUE("-fmt", type, field.fmt, CMDSYN_MSG_STRING_REQUIRED) \
      .also(offsetof(type, field.form), CMD_FORMAT_FMT)

/* A parser's table: its rows.  The service's table made from them (the
 * rows' names and flags, each row's index as its value) is built for each
 * walk (cmdsyn__walk).  Brackets that do not pair up, or nest, stop the
 * build. */
template <size_t N>
struct cmdsyn_table {
  cmdsyn_option rows[N];
};

template <size_t N>
constexpr cmdsyn_table<N> cmdsyn__table(const cmdsyn_option (&rows)[N]) {
  cmdsyn_table<N> t{};
  bool open = false;
  for (size_t i = 0; i < N; ++i) {
    t.rows[i] = rows[i];
    if (rows[i].kind == CMDSYN_K_EXCL_START || rows[i].kind == CMDSYN_K_EXCL_END) {
      const bool start = rows[i].kind == CMDSYN_K_EXCL_START;
      if (open == start) throw "cmdsyn__table: exclusion brackets do not pair up";
      open = start;
    }
  }
  if (open) throw "cmdsyn__table: an exclusion bracket is left open";
  return t;
}

/* Any parser's table, as cmdsyn__options takes it. */
struct cmdsyn_rows {
  const cmdsyn_option* rows;
  size_t count;
  template <size_t N>
  constexpr cmdsyn_rows(const cmdsyn_table<N>& t) : rows(t.rows), count(N) {}
};

/* What a CALL row's hook returns: 1 when it handled the code, 0 when it
 * does not know it (the internal-error exit), or a negative status that
 * ends the parse at once with its negation. */
struct cmdsyn_hook {
  int (*fn)(void* context, int code);
  void* context;
};

/* The service's table of a parser's rows, in `area`: each row's name and
 * flags, its index as its value (the brackets' own values), the end row;
 * null when the area has no room. */
const cmdsyn_flag_entry_t* cmdsyn__service_table(cmdsyn_rows table, stg_area_t area);

int cmdsyn__walk(cmdsyn_parse& p, void* record, cmdsyn_rows table, cmdsyn_hook hook);

/* Installs the table and walks the options against it, doing what each
 * row says and calling `hook` for CALL rows.  Returns 0 when the options
 * are over and no error was seen (or the parser defers the error flag);
 * otherwise the status to return, after the usage follow-up.  A refused
 * table returns 1001 without a message. */
template <typename Hook>
int cmdsyn__options(cmdsyn_parse& p, void* record, cmdsyn_rows table, Hook hook) {
  auto call = [](void* context, int code) { return (*static_cast<Hook*>(context))(code); };
  return cmdsyn__walk(p, record, table, {call, &hook});
}
inline int cmdsyn__options(cmdsyn_parse& p, void* record, cmdsyn_rows table) {
  return cmdsyn__walk(p, record, table, {nullptr, nullptr});
}

/* A list row's reading, for a hook that does more with the list: 1, or the
 * negated status after the message (missing value, no memory). */
int cmdsyn__list(cmdsyn_parse& p, cmd_str_vec_t* vec, int slot, unsigned how, int missing);

#endif /* CMDSYN_INT_H */

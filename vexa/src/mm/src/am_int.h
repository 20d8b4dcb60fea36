/*
 * am_int.h - the second make program's model and the calls between its
 * modules.
 *
 * Everything altmake learns lives in one process-wide record, am_g: the
 * target and macro tables (251 buckets each, chained newest first), the
 * options and settings that the reader and the directives change, the
 * inference rules and the search lists.  am_reset() puts the record back to
 * the state of a fresh process, so that tests and the fuzz harnesses can
 * read one makefile after another in one process.
 *
 * A fatal error never returns: am_fatal throws am_exit_t, which the entry
 * point (altmake_main, a test, a harness) catches and turns into the exit
 * status.
 */
#ifndef AM_INT_H
#define AM_INT_H

#include <cstdint>
#include <cstdio>
#include <sys/types.h>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

/* ---- Messages (am_msg.cpp) ---------------------------------------------- */

/* Catalog indexes used by name in the code. */
enum {
  AM_M_INTERNAL = 1,
  AM_M_NO_MEMORY = 2,
  AM_M_CANT_OPEN_HELP = 5,
  AM_M_CANT_UNDEF = 6,
  AM_M_ILLEGAL_CMDSWITCHES = 10,
  AM_M_SHELL_NO_TARGET = 14,
  AM_M_TOO_MANY_SHELL = 16,
  AM_M_UNKNOWN_OPTION = 17,
  AM_M_BEGIN_PRINT = 19,
  AM_M_DONE_PRINT = 20,
  AM_M_MORE = 37,
  AM_M_STOP = 45,
  AM_M_PROGNAME = 46,
  AM_M_SYNTAX = 52,
  AM_M_OPTIONS_SUMMARY = 53,
  AM_M_SUFFIX_RULES = 80,
  AM_M_META_RULES = 81,
  AM_M_INFERENCE_RULES = 82,
  AM_M_LINE = 86,
  AM_M_WARNING = 87,
  AM_M_NO_TARGETS = 88,
  AM_M_MISSING = 89,
  AM_M_X_AT_READ = 90,
  AM_M_BAD_TRANSFORM = 91,
  AM_M_COMSPEC = 92,
  AM_M_ELSE_WITHOUT_IF = 96,
  AM_M_ELSEIF_WITHOUT_IF = 97,
  AM_M_ENDIF_WITHOUT_IF = 98,
  AM_M_END_WITHOUT_LOOP = 99,
  AM_M_BREAK_WITHOUT_LOOP = 100,
  AM_M_UNTERMINATED = 101,
  AM_M_NESTING = 102,
  AM_M_BAD_FOREACH = 103,
  AM_M_EXEC_FAILED = 104,
  AM_M_PATH_AND_VPATH = 105,
  AM_M_PMCB_UNSUPPORTED = 106,
  AM_M_TEST_BAD_OPERATOR = 107,
  AM_M_TEST_UNMATCHED_QUOTE = 108,
  AM_M_TEST_BAD_FIRST = 109,
  AM_M_TEST_BAD_SECOND = 110,
  AM_M_TEST_UNKNOWN_FN = 111,
  AM_M_TEST_NO_OPERAND = 112,
  AM_M_TEST_PAREN = 113,
  AM_M_TEST_BAD_EXPR = 114,
  AM_M_TEST_UNEXPECTED = 115,
  AM_M_END_OF_LINE = 116,
  AM_M_CANT_AT_INCLUDE = 117,
  AM_M_RECURSIVE = 118,
  AM_M_PREDEFINED = 119,
  AM_M_MACRO_NOT_FOUND = 120,
  AM_M_MACRO_NO_VALUE = 121,
  AM_M_CANT_READ_MAKEFILE = 122,
  AM_M_UNRECOGNIZED = 123,
  AM_M_CANT_READ_RESPONSE = 124,
  AM_M_TRUE_IN = 127,
  AM_M_TRUE = 128,
  AM_M_FALSE_IN = 129,
  AM_M_FALSE = 130,
  AM_M_READ = 131,
  AM_M_DONE = 132,
  AM_M_CONT = 133,
  AM_M_WILDCARD_EMPTY = 134,
  AM_M_CANT_OPEN = 136,
  AM_M_COLON_KINDS = 140,
  AM_M_REGEX = 173,
  AM_M_CANT_REGISTER = 175,
  AM_M_CANT_DEFINE = 176,
  AM_M_CANT_LOOKUP = 177,
  AM_M_NO_SESSION = 179,
  AM_M_AUDIT_START = 181,
  AM_M_AUDIT_STOP = 183,
  AM_M_QUERY = 180,
  AM_M_DEPENDENTS_IGNORED = 182,
  AM_M_NAME_TOO_LONG = 184,
  AM_M_DIRECTIVE_FAILED = 68,
  AM_M_UNTERMINATED_INLINE = 55,
  AM_M_CANT_LOCK = 3,
  AM_M_CANT_DO = 4,
  AM_M_DONT_KNOW_KW = 7,
  AM_M_DONT_KNOW_STOP = 8,
  AM_M_MAKETMP = 12,
  AM_M_REMOVING = 13,
  AM_M_TRACING = 38,
  AM_M_NOTHING = 39,
  AM_M_ALWAYS_SET = 40,
  AM_M_IGNORED = 43,
  AM_M_KEEP_WORKING = 44,
  AM_M_INLINE_FAILED = 54,
  AM_M_DIRECTIVE_FAILED_PLAIN = 67,
  AM_M_LINE_TOO_LONG = 69,
  AM_M_NOT_ON_PATH = 70,
  AM_M_INVALID_EXE = 71,
  AM_M_NO_MEMORY_EXEC = 72,
  AM_M_UNKNOWN_STATUS = 73,
  AM_M_EXIT_STATUS = 74,
  AM_M_USER_INTERRUPT = 75,
  AM_M_DEVICE_ERROR = 76,
  AM_M_RESIDENT = 77,
  AM_M_BUILD_COMPLETE = 78,
  AM_M_UNMADE = 84,
  AM_M_UP_TO_DATE = 85,
  AM_M_UPDATE = 93,
  AM_M_IS_UP_TO_DATE = 94,
  AM_M_ARE_UP_TO_DATE = 95,
  AM_M_CANT_OPEN_INLINE = 135,
  AM_M_INVALID_SHELL = 137,
  AM_M_CANT_TOUCH = 139,
  AM_M_CANT_REDIRECT = 62,
  AM_M_EMPTY_PATTERNS = 178,
  AM_M_REMAKE = 144,
  AM_M_COLON_NEXT = 145,
  AM_M_REREAD = 147,
  AM_M_NEW_LOCATION = 148,
  AM_M_NO_INFERENCE_CHECK = 151,
  AM_M_MAKE_INFERRED = 152,
  AM_M_USE_LINES = 153,
  AM_M_LIB_FORCE = 154,
  AM_M_ALREADY_HAVE = 155,
  AM_M_ADD_CC = 156,
  AM_M_ADD_C_ = 157,
  AM_M_ADD__C = 158,
  AM_M_ADD = 159,
  AM_M_USE_LINES_FROM = 160,
  AM_M_CHECK_RULES = 161,
  AM_M_NO_INFERRED = 162,
};

/* How a run ends: thrown by am_fatal and the exit paths, caught at the
 * entry point's frame. */
struct am_exit_t {
  int status;
};

std::string am_msg_text(int index, ...);
void am_msg(int index, ...);
void am_msg_to(FILE* stream, int index, ...);
void am_prog_prefix();
void am_context();
void am_warn(int index, ...);
[[noreturn]] void am_fatal(int index, ...);
/* A fatal message with a text made by the caller (no catalog format). */
[[noreturn]] void am_fatal_text(const std::string& text);
[[noreturn]] void am_exit(int status);
void am_cant_open(const char* name);
/* Trace lines of the update engine: depth bars, a bar or a corner, the text. */
void am_trace_msg(int index, ...);
void am_trace_corner(int kind, int index, ...);
/* Whether a file may be read (always, except in the sandbox of no_exec). */
bool am_may_read(const std::string& path);
/* The catalog record (for the version tools and the tests). */
struct imsg_catalog;
const struct imsg_catalog* _altmake_altmake_msg_table_adr(void);

/* Buffer pool (am_msg.cpp). */
char* am_buf_get(size_t n);
void am_buf_release(char* p);
char* am_buf_grow(char* p, size_t n);
void am_buf_free_all();

/* ---- Model (am_model.cpp) ----------------------------------------------- */

enum : uint32_t {
  AM_TS_TAKES_SCRIPT = 0x1,
  AM_TS_REPLACE_SCRIPT = 0x2,
  AM_TS_VISITED = 0x4,
  AM_TS_PLAIN_SOURCE = 0x8,
  AM_TS_FAILED = 0x10,
  AM_TS_FROM_INIT = 0x20,
  AM_TS_OUT_OF_DATE = 0x40,
  AM_TS_CHAIN_INTERMEDIATE = 0x80,
  AM_TS_CANDIDATE_TAKEN = 0x100,
  AM_TS_GROUP_HEAD = 0x200,
  AM_TS_AUTODEP = 0x400,
  AM_TS_IS_RULE = 0x800,
  AM_TS_SUFFIX_RULE = 0x1000,
  AM_TS_MULTI_RULE = 0x2000,
  AM_TS_TIME_KNOWN = 0x4000,
  AM_TS_SEARCHED = 0x8000,
  AM_TS_INFERRING = 0x10000,
  AM_TS_LIB_MEMBER = 0x20000,
  AM_TS_MEMBER_LOOKED_UP = 0x40000,
  AM_TS_MEMBER_FOUND = 0x80000,
  AM_TS_PATH_OWNED = 1u << 20,
  AM_TS_DEBUG_RUN = 1u << 21,
  AM_TS_NO_EXECUTE = 1u << 22,
  AM_TS_REMOVAL_SHIFT = 23,
  AM_TS_COLON_SHIFT = 25,
  AM_TS_COLON_MASK = 3u << 25,
};

enum : uint32_t {
  AM_A_ALWAYS = 0x1,
  AM_A_MAKE = 0x2,
  AM_A_REREAD = 0x4,
  AM_A_PRECIOUS = 0x8,
  AM_A_IGNORE = 0x10,
  AM_A_SILENT = 0x20,
  AM_A_CONFIG_REC = 0x40,
  AM_A_CHAIN = 0x80,
  AM_A_INFER = 0x100,
  AM_A_LIBRARY = 0x400,
  AM_A_DEFAULT = 0x800,
  AM_A_COMPARE = 0x1000,
  AM_A_CMP_NON_MF_DEPS = 0x2000,
  AM_A_QUEUE = 0x4000,
  AM_A_RULE = 0x8000,
};

/* Longest target or macro name kept whole. */
enum { AM_NAME_MAX = 1024 };

/* One shell line of a script, with where it was read. */
/* A script line's text, kept once however many scripts hold it (the
 * scripts of a generated makefile are mostly alike). */
const std::string* am_intern_text(const std::string& text);
class am_text_t {
 public:
  am_text_t() : p_(nullptr) {}
  am_text_t(const std::string& s) : p_(am_intern_text(s)) {}  // NOLINT: implicit on purpose
  operator const std::string&() const { return p_ ? *p_ : empty(); }
  const std::string& str() const { return *this; }
  const char* c_str() const { return str().c_str(); }
  int compare(size_t pos, size_t n, const std::string& s) const { return str().compare(pos, n, s); }
  bool operator==(const std::string& s) const { return str() == s; }
  bool operator==(const char* s) const { return str() == s; }

 private:
  static const std::string& empty() {
    static const std::string e;
    return e;
  }
  const std::string* p_;
};

struct am_line_t {
  am_text_t text;   /* the line as written */
  const char* file; /* makefile it came from (interned); "" for built-in lines */
  unsigned line;    /* its line number */
};

/* The lines of a script.  Most scripts have one line: it is held in place,
 * and only a second line allocates (the rest, in order, after it). */
class am_lines_t {
 public:
  void push_back(am_line_t l) {
    if (!first_.file) {
      first_ = std::move(l);
      if (!first_.file) first_.file = "";
    } else {
      if (!rest_) rest_ = std::make_unique<std::vector<am_line_t>>();
      rest_->push_back(std::move(l));
    }
  }
  size_t size() const { return first_.file ? 1 + (rest_ ? rest_->size() : 0) : 0; }
  bool empty() const { return !first_.file; }
  am_line_t& operator[](size_t k) { return k == 0 ? first_ : (*rest_)[k - 1]; }
  const am_line_t& operator[](size_t k) const { return k == 0 ? first_ : (*rest_)[k - 1]; }
  const am_line_t& front() const { return first_; }
  struct const_iterator {
    const am_lines_t* lines;
    size_t k;
    const am_line_t& operator*() const { return (*lines)[k]; }
    const am_line_t* operator->() const { return &(*lines)[k]; }
    const_iterator& operator++() {
      k++;
      return *this;
    }
    bool operator!=(const const_iterator& o) const { return k != o.k; }
    bool operator==(const const_iterator& o) const { return k == o.k; }
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

 private:
  am_line_t first_{am_text_t(), nullptr, 0}; /* file null: no line yet */
  std::unique_ptr<std::vector<am_line_t>> rest_;
};

/* A script: shared by every target of the dependency line that gave it. */
struct am_script_t {
  am_lines_t lines;
};

struct target_t;
/* The fields few targets have. */
struct am_target_extra_t {
  std::string search_dirs; /* ".;dir;dir" of a {dirs}name target */
  bool has_search_dirs = false;
  bool has_path = false;    /* path below is the target's file */
  std::string written_name; /* the name as written when it differs */
  std::string path;         /* the file as found, when it is not the name */
};

struct dep_node_t {
  target_t* tgt;    /* the source */
  dep_node_t* next; /* next source, in the order written */
};

/* A file name, special target or inference rule.  Created by tgt_lookup,
 * never removed; the reader and the directives change it. */
struct target_t {
  am_script_t* script;                      /* shell lines; shared by the targets of one line */
  dep_node_t* deps;                         /* sources in the order written */
  target_t* hash_next;                      /* next record of the bucket */
  target_t* colon_next;                     /* next entry of a '::' chain */
  target_t* infer_src;                      /* source chosen by inference (update engine) */
  target_t* archive;                        /* archive holding this member */
  target_t* group_next;                     /* next target of the '+' group ring */
  int64_t time;                             /* modification time once known */
  uint32_t state;                           /* AM_TS_* bits */
  uint32_t attr_set;                        /* attributes switched on */
  uint32_t attr_clear;                      /* attributes switched off */
  uint16_t hash;                            /* am_name_hash(name); here, in the padding */
  std::unique_ptr<am_target_extra_t> extra; /* rarely set fields, or null */
  std::string name;                         /* at most AM_NAME_MAX bytes */
  uint64_t fold;                            /* am_name_fold_hash(name), for the index */
};

/* Whether s holds a or b (a plain loop: the library's search of a set
 * looks each character up on its own). */
inline bool am_has_either(const std::string& s, char a, char b) {
  for (char c : s)
    if (c == a || c == b) return true;
  return false;
}

/* The file of a target as found; its name until searched.  Most targets
 * are found under their names: only a different file is kept apart. */
inline const std::string& am_path(const target_t* t) {
  return t->extra && t->extra->has_path ? t->extra->path : t->name;
}
void am_set_path(target_t* t, const std::string& path);

unsigned am_colon_kind(const target_t* t);
target_t* tgt_lookup(const std::string& name, int kind, int colon);
struct am_masks_t {
  uint32_t set = 0, clear = 0;
};
bool attr_parse(const char* word, am_masks_t* masks);
/* The attribute name of a bit (main names only), or null. */
const char* am_attr_name(uint32_t bit);
void am_dep_append(target_t* t, target_t* src, bool no_duplicates);
void am_reset_rule(target_t* t, const am_masks_t& line);
void am_mark_failed(target_t* t);

/* ---- Macros (am_macro.cpp) ---------------------------------------------- */

enum : uint16_t {
  AM_MF_EXPANDING = 0x1,
  AM_MF_LATE = 0x2,
  AM_MF_PROTECTED = 0x4,
  AM_MF_REDEFINING = 0x8,
  AM_MF_NATIVE_BUILTIN = 0x20,
  AM_MF_SIMPLE = 0x40,
  AM_MF_ALIAS = 0x80,
  AM_MF_DYN_TARGET = 0x100,
  AM_MF_DYN_SOURCE = 0x200,
  AM_MF_CMDLINE_LIST = 0x400,
  AM_MF_ATTR_FLAG = 0x800,
  AM_MF_FLAG = 0x1000,
  AM_MF_COMPUTED = 0x2000,
  AM_MF_LIST_DRIVER = 0x8000,
};

/* A computed macro's value function: called with the word number (0 the
 * first); an empty optional ends the list. */
using am_macro_fn = bool (*)(int word, std::string* out);

struct macro_t {
  macro_t* hash_next; /* next record of the bucket */
  std::string value;  /* the text; for an alias the macro it stands for */
  am_macro_fn fn;     /* computed value (AM_MF_COMPUTED) */
  int* flag;          /* flag macro (AM_MF_FLAG) */
  uint32_t attr_bit;  /* attribute flag macro (AM_MF_ATTR_FLAG) */
  uint16_t level;     /* precedence: 0 internal .. 6 built-in */
  uint16_t mflags;    /* AM_MF_* */
  unsigned line;      /* makefile line that defined it */
  std::string file;   /* source of the definition */
  bool shadowed;      /* an older definition kept behind a higher one */
  std::string name;
  uint16_t hash; /* am_name_hash(name), set on insertion */
  uint64_t fold; /* am_name_fold_hash(name): a chain walk compares it first */
};

macro_t* mac_lookup(const std::string& name, bool quiet);
macro_t* mac_define(const std::string& name, const std::string& value, uint16_t mflags, int level);
macro_t* mac_define_computed(const std::string& name, am_macro_fn fn, int level);
macro_t* mac_define_flag(const std::string& name, int* flag, int level);
void mac_append(const std::string& name, const std::string& text, int level, bool prepend);
void mac_define_now(const std::string& name, const std::string& text);
bool mac_is_defined(const std::string& name);
std::string mac_expand(const std::string& text);
std::string mac_expand_partial(const std::string& text, int mode);
/* The macro's full value; false when absent, empty or blank. */
bool mac_value(const std::string& name, std::string* out);
std::string mac_macro_value(macro_t* m);
void mac_builtins();
void mac_import_environment(char** envp);
/* Applies one modifier list (the text after the name's ':' or ',') to a
 * value; exported for the tests. */
std::string mac_apply_modifiers(const std::string& value, const std::string& modifiers);
std::string mac_function(const std::string& body);
/* A shell line expanded for running (NMAKE '%' forms, quote repair). */
std::string mac_expand_script(const std::string& line);
/* "name=value" of every macro the target's scripts refer to (not built-ins). */
std::vector<std::string> getMacroList(target_t* t);

/* ---- Name tables and tokenizers (am_names.cpp) -------------------------- */

enum { AM_BUCKETS = 251 };
uint16_t am_name_hash(const std::string& name);
/* A 64-bit hash folded as am_name_hash folds (case, "/" and "\"): names
 * equal under any comparison have equal folded hashes. */
uint64_t am_name_fold_hash(const std::string& name);
macro_t* am_macro_find(const std::string& name);
void am_macro_insert(macro_t* m);
void am_macro_undefine(const std::string& name);
void am_macro_drop_environment();
int am_fname_compare(const std::string& a, const std::string& b);
int am_pattern_stem(const std::string& name, const std::string& pattern, size_t pct);
target_t* am_target_find(const std::string& name, target_t* insert);

/* A tokenizer over one text: next() gives the following word or false. */
enum am_tok_kind { AM_TOK_PLAIN, AM_TOK_NMAKE, AM_TOK_QUOTED, AM_TOK_SEP };
std::vector<std::string> am_words(const std::string& text, am_tok_kind kind, char sep = ';');
std::string am_unquote_word(const std::string& word);
size_t am_find_unescaped(const std::string& text, char c);
std::string am_leaf(const std::string& path);
std::string am_extension(const std::string& path);
void am_add_separator(std::string* buf);
bool am_is_sep(char c);
std::string am_strip_quotes(const std::string& text);
struct am_keyword_t {
  const char* name;
  uint32_t bits;
};
uint32_t am_keywords_to_bits(uint32_t word, const am_keyword_t* table, int count,
                             const std::string& text, bool set);
std::string am_bits_to_keywords(uint32_t word, const am_keyword_t* table, int count);
bool am_parse_suffix_rule_name(const std::string& text, std::string* src, std::string* tgt);
void am_search_lists_from_macros();
bool am_ieq(const std::string& a, const std::string& b);
std::string am_upper(const std::string& s);
std::string am_lower(const std::string& s);
std::string am_trim(const std::string& s);
bool am_all_digits(const std::string& s);

/* ---- Regular expressions (am_regex.cpp) --------------------------------- */

/* Compiles; an empty pattern reuses the last one.  Returns null or the
 * error text. */
const char* regex_compile(const std::string& pattern);
bool regex_match(const std::string& text);
/* Start and end of the whole match (group 0) and of groups 1..9; -1 when
 * a group took no part. */
void regex_group(int n, long* start, long* end);
void regex_reset();

/* ---- Environment and TOOLS.INI (am_env.cpp) ----------------------------- */

bool env_set(const std::string& name, const std::string& value, const char* prefix,
             bool from_makefile_def);
bool set_directive(const std::string& text);
bool setenv_directive(const std::string& text);
void getenv_directive(const std::string& text);
bool ini_filter_line(std::string* line); /* true: the line is blanked */

/* ---- Reader (am_parse.cpp) ---------------------------------------------- */

bool parse_read_makefile(const std::string& name, bool quiet);
void parse_read_stream(FILE* f, const std::string& name);
void parse_read_text(std::string text, const std::string& name);
void parse_line(const std::string& text, bool shell_candidate);
void parse_include(const std::string& text);
std::string parse_read_response(const std::string& name);
std::string am_include_search(const std::string& text, bool* found);
/* The reading position of the makefile being read, for loop replay. */
/* A line of an inline file ("<<" ... "<<"): kept in the script as written. */
void am_parse_inline_line(const std::string& line);
long parse_tell();
void parse_seek(long pos, unsigned line);
int am_response_depth_max();

/* ---- Directives (am_directive.cpp) -------------------------------------- */

void dep_line(const std::string& targets, const std::string& sources, int colon);
void dot_line(const std::string& text);
bool am_is_directive_word(const std::string& word);
void smac_register();
void am_set_emulation(char letter);
void am_directive_reset();
bool am_directive_run_time(const std::string& word);

/* ---- Conditionals, loops and test expressions (am_cond.cpp) ------------- */

/* Offered every directive line at read time; true when the caller drops
 * the line. */
bool cond_line(const std::string& text, bool indented);
size_t cond_depth();
/* Closes blocks down to `depth` (loops ended, conditionals popped). */
void cond_unwind(size_t depth);
/* Whether a word is an action keyword (%echo, %set, ...). */
bool am_is_action_keyword(const std::string& word);
bool cond_live();
void cond_check_unterminated(size_t depth);
bool parse_directive(const std::string& text, bool read_time, int* status);
int expr_eval(const std::string& text);

/* ---- Inference rules (am_rules.cpp) ------------------------------------- */

target_t* rule_define(const std::vector<std::string>& targets, const std::string& source,
                      const am_masks_t& masks);
target_t* rule_define_suffix(const std::string& word, const am_masks_t& masks);
bool rule_define_nmake(const std::string& word, const am_masks_t& masks);
struct am_candidate_t {
  target_t* rule;
  std::string source; /* the source pattern, empty for none */
  size_t stem_len;
  std::string stem;
};
std::vector<am_candidate_t> rule_candidates(const std::string& name, bool with_source);
std::string rule_subst(const std::string& pattern, const std::string& stem);
void rule_order();
void rule_reject();
void rule_list();
void rule_builtins();
void rule_suffixes(const std::vector<std::string>& words, bool dot_line_form);
std::string rule_suffix_list();
target_t* rule_find(const std::string& text);
bool tgt_has_script(const std::string& name);

/* ---- Search directories (am_path.cpp) ----------------------------------- */

void path_define(int kind, const std::string& key, const std::string& text);
void path_define_multi(const std::string& text);
void path_complete();
target_t* path_find(const std::string& name);
void path_list();

/* ---- Options and start-up (am_options.cpp) ------------------------------ */

int altmake_main(int argc, char** argv, char** envp);
void am_parse_switches(const std::vector<std::string>& args);
void am_cmdswitches(const std::string& words, bool reading);
std::string am_flags_string();
std::vector<std::string> am_parse_option_string(const std::string& text);
[[noreturn]] void am_usage();
void am_print_version();
void am_options_reset();
/* Start-up up to the print-out (throws am_exit_t); for the tests. */
int altmake_read_all(int argc, char** argv, char** envp);

/* ---- Print-out (am_print.cpp) ------------------------------------------- */

void am_print_macros();
void am_print_targets();
void am_print_target(target_t* t);
void am_print_attributes(uint32_t set, uint32_t clear);
void am_print_all();
/* Where the print-out functions write (standard output unless gathering). */
extern FILE* am_print_out;

/* ---- Process-wide state ------------------------------------------------- */

enum { AM_MODE_NATIVE = 0, AM_MODE_PMCB = 1, AM_MODE_NMAKE = 2 };
enum { AM_OPT_MACRO_RECURSIVE = 0x1, AM_OPT_TARGET_SLASH_EQ = 0x2, AM_OPT_TARGET_QUOTED = 0x4 };
enum { AM_MAX_MAKEFILES = 10, AM_BLOCK_MAX = 32 };

/* A search list of .PATH, VPATH or .SOURCE. */
struct am_search_list_t {
  int kind;                      /* 1 VPATH style, 2 .PATH style */
  std::string key;               /* ".c", a file name, or empty */
  std::vector<std::string> dirs; /* normalised, each ending in a separator */
};

/* A pattern node of the inference rules. */
struct am_rule_entry_t;
struct am_pattern_t {
  std::string text;
  size_t pct;                          /* position of the rule character or npos */
  bool has_sep;                        /* the pattern holds a path separator */
  int order;                           /* order index, -1 unset */
  bool is_target;                      /* on the target-pattern list */
  std::vector<am_rule_entry_t*> rules; /* entries naming it as target pattern */
};
struct am_rule_entry_t {
  target_t* rule;
  std::vector<am_pattern_t*> targets;
  am_pattern_t* source; /* null for none */
};

/* One open conditional or loop. */
struct am_block_t {
  int kind;        /* 0 if .. 6 foreach */
  unsigned line;   /* where it opened */
  bool outer_live; /* the enclosing text is live */
  bool live;       /* the current branch is live */
  bool taken;      /* a branch was taken */
  /* foreach */
  std::vector<std::string> words;
  size_t next_word;
  macro_t* var;
  std::string saved_value;
  uint16_t saved_flags;
  bool var_existed;
  bool replay;        /* false once %break stopped the loop */
  long replay_offset; /* stream offset after the loop head; in a script the head's index */
  std::string expr;   /* a script %while's expression */
  unsigned replay_line;
};

/* The reader's state for the file being read. */
struct am_reader_t {
  FILE* stream = nullptr;
  std::string file;  /* current file name */
  unsigned line = 0; /* current line number */
  bool dep_seen = false;
  size_t cond_depth = 0;
  int inline_open = 0;                   /* inline blocks of a shell line still open */
  std::vector<std::string> inline_close; /* what each open block's closing line begins with */
  unsigned inline_line = 0;              /* where the first of them started */
};

/* An automatic response definition (am_rsp.cpp). */
struct am_rsp_def_t {
  std::string name;               /* compared without case */
  int id = 0;                     /* 1.. in creation order */
  std::string pre, suf, env;      /* env: variable name (upper case), or empty */
  char sep = 0, con = 0;          /* group separator, continuation mark (0 none) */
  int in = 1024, out = 76;        /* use threshold; longest line (0 no limit) */
  std::vector<std::string> progs; /* tools using it, newest first */
};

/* The sources of the target last appended to (am_dep_append). */
struct am_dep_cache_t {
  target_t* target = nullptr;
  dep_node_t** tail = nullptr;
  std::unordered_set<target_t*> members;
};

/* A module of an OMF library's directory. */
struct am_omf_module_t {
  std::string name;       /* file name without directory and extension */
  size_t offset = 0;      /* its THEADR record */
  int64_t time = 0;       /* from its first time stamp COMENT */
  bool stamped = false;   /* it has one */
  size_t stamp_at = 0;    /* that COMENT's offset */
  unsigned stamp_len = 0; /* and its length field */
};
/* An OMF library directory read, kept while its file is unchanged. */
struct am_omf_lib_t {
  std::string path;
  int64_t mtime_ns = 0;
  off_t size = 0;
  std::vector<am_omf_module_t> modules;
};
struct am_state_t {
  /* tables */
  target_t* targets[AM_BUCKETS] = {};
  macro_t* macros[AM_BUCKETS] = {};
  std::deque<target_t> target_store;
  std::deque<macro_t> macro_store;
  std::deque<dep_node_t> dep_store;
  std::deque<am_script_t> script_store;
  std::vector<target_t*> target_order; /* creation order */
  /* The target table's index by am_name_fold_hash: the 16-bit hash gives
   * few distinct values for names that differ in their middle, so a lookup
   * goes through the index; the buckets keep the table's order. */
  std::vector<target_t*> target_index; /* open addressing, power-of-two size */
  size_t target_index_used = 0;
  std::set<std::string> file_names;             /* interned names of makefiles read */
  std::unordered_set<std::string> script_texts; /* interned script lines */

  /* mode and settings */
  int mode = AM_MODE_NATIVE;
  int case_macro = 0, unixpaths = 0, vexa_52x = 0, options = 0;
  int saved_case_macro = 0, saved_unixpaths = 0, saved_vexa_52x = 0, saved_options = 0;
  int case_target = 1; /* names keep their case on this system */
  int patch = 1;
  int autodepend_mode = 0x2;
  int debug = 0;
  char macro_char = '$', rule_char = '%', regex_char = '\\', regex_wild = '.';
  char path_char = '/';
  std::string shell_prog = "/bin/sh", shell_flags = "-c";
  int f_autodepend = 0, f_debug_print = 0, f_debug_run = 0, f_debug_graphics = 0;
  int f_envmacros = 1, f_env_override = 0, f_ignore_mflags = 0, f_keepdir = 0;
  int f_keepworking = 0, f_make_makefile = 0, f_noexecute = 0, f_query = 0;
  int f_reject_rules = 0, f_nr_expand = 0, f_global_path = 0, f_keeptemp = 0;
  int f_extraline = 0, f_remake = 0, f_permitcomments = 0;
  int f_verbose = 0, f_no_banner = 0, f_cm_off = 0;
  int f_pmcb_quiet = 0, f_pmcb_view = 0;
  bool no_exec = false; /* commands never run, and only files below the
                           current directory are read (the fuzz harnesses) */
  int expand_depth = 0; /* nesting of macro values being expanded */
  int update_depth = 0; /* depth of the update engine (trace bars) */
  uint32_t session_flags = 0;
  int auto_checkin = 0;
  uint32_t glob_set = 0, glob_clear = 0;
  std::vector<std::string> lib_exts;

  /* options */
  std::vector<std::string> makefiles;
  std::string init_file_opt; /* -b */
  bool init_file_given = false;
  std::string tools_ini_opt;
  bool tools_ini_given = false, tools_ini_none = false;
  std::vector<std::string> goals;
  std::vector<std::string> cmdline_args;
  std::string program_path, program_dir;
  std::vector<std::string> init_dirs;
  std::string init_file;
  bool reading_init = false;
  bool reading = true;
  std::string place; /* message context */
  unsigned place_line = 0;
  int exit_status = -1;
  int status_value = 0;

  /* reader */
  am_reader_t rd;
  int read_depth = 0;
  std::vector<target_t*> line_targets;
  std::vector<std::string> makefiles_read;
  bool ini_filter = false, ini_in_section = false, ini_seen = false;
  int foreach_depth = 0;

  /* conditionals */
  std::vector<am_block_t> blocks;

  /* default goal */
  target_t* default_goal = nullptr;
  std::vector<target_t*> default_goals_extra; /* the rest of its line (emulation) */

  /* rules */
  std::deque<am_pattern_t> pattern_store;
  std::deque<am_rule_entry_t> rule_store;
  std::vector<am_pattern_t*> target_patterns;
  std::vector<am_pattern_t*> source_patterns;
  std::vector<std::string> suffix_list;
  bool suffixes_seeded = false;

  /* search lists */
  std::vector<am_search_list_t> ext_lists, name_lists, default_list;

  /* settings of %set and the environment */
  std::vector<std::pair<std::string, std::string>> env_list;
  std::vector<std::unique_ptr<std::string>> env_strings;

  /* current target for dynamic macros (read time: none) */
  target_t* cur_target = nullptr;

  /* update engine, goals and shell lines (am_update, am_goals, am_shell) */
  target_t* cur_source = nullptr; /* source of the target being rebuilt */
  int touch_mode = 0;             /* 1 touch existing files, 2 also create */
  bool shell_default = false;     /* lines run through the shell unless ':' */
  bool making_makefile = false;   /* am_make_makefile is updating a makefile */
  bool goal_made = false;         /* something was made for the current goal */
  bool building = false;          /* past reading: fatal messages go to am_finish */
  bool prolog_done = false, in_epilog = false, init_done = false, finished = false;
  int keep_status = 0;      /* the status handed to am_finish (MAKESTATUS) */
  std::string temp_dir;     /* chosen on the first temporary name */
  std::string temp_prefix;  /* temp_dir + "makeNN", reserved by the lock file */
  std::string start_dir;    /* current directory when the run started */
  am_dep_cache_t dep_cache; /* am_dep_append's tail and set */
  std::vector<std::unique_ptr<am_rsp_def_t>> rsp_defs; /* newest first */
  int rsp_path_names = 0;                              /* program names holding a separator */
  std::string lis_file;                /* LIS_FILE / RENAMETEMP: the PM/CB inline file's name */
  std::vector<am_omf_lib_t> omf_cache; /* OMF library directories read */
  int omf_reads = 0;                   /* directories read from their files (for the tests) */
  bool quoted_wrap_done = false;       /* TVANE_PRESERVE_QUOTED_BUILD_SCRIPTS wrapped a line */
  size_t* script_pos = nullptr;        /* the running script's line index, for its loops */
  std::vector<const am_script_t*> scripts_running; /* a %do or rule call never re-enters one */
};

extern am_state_t* am_g;

/* ---- Operating-system layer (am_os.cpp) --------------------------------- */

int64_t am_file_time(const std::string& name);
int am_file_test(const std::string& name, char test);
void am_touch(const std::string* name, target_t* t, bool silent, bool execute, bool create);
/* The program a command names: a path with '/' as given, else the first
 * executable regular file of that name on PATH; "" when none. */
std::string am_find_program(const std::string& command);
void am_locate_target(target_t* t);
int64_t am_now();
/* Redirections of a directive's text ("<", ">", ">>", "2>", ">&", 2>&1)
 * switch the standard streams and are removed from the text; the input
 * file is opened with `input_flags`.  A file that cannot be opened is
 * fatal.  am_restore_streams puts every switched stream back. */
void am_redirect(std::string* text, int input_flags);
void am_restore_streams();
bool am_stdout_redirected();
/* Whether a file's volume keeps local-time stamps that need the
 * daylight-saving correction: never here. */
bool am_is_ntfs(const std::string& path);
/* The correction as a pure rule: a time in daylight saving while the
 * reference is not moves by direction x bias, the reverse by -direction x
 * bias.  am_dst_correct applies it with this zone's bias. */
int64_t am_dst_adjust(int64_t t, int direction, int64_t bias, bool t_in_dst, bool ref_in_dst);
void am_dst_correct(int64_t* t, int direction, int64_t ref);
/* DOS time and date words as UTC: days since 1970 (a leap day every fourth
 * year), the time of day, the zone's offset (seconds west), less an hour
 * when `in_dst` says the result falls in daylight saving. */
int64_t am_dos_to_utc_in(unsigned time_word, unsigned date_word, int64_t zone_west,
                         bool (*in_dst)(int64_t));
int64_t am_dos_to_utc(unsigned time_word, unsigned date_word);

/* ---- Archives and object libraries (am_archive.cpp) -------------------- */

int64_t am_dos_to_time(unsigned time_word, unsigned date_word);
/* Bounded readers over a library's bytes: 1 found (*time), 0 absent, -1 not
 * of the format.  The archive reader gives the member header's offset. */
int am_coff_scan(const uint8_t* data, size_t size, const std::string& member, int64_t* time,
                 size_t* header_at);
int am_omf_scan(const uint8_t* data, size_t size, const std::string& member, int64_t* time,
                bool* stamped);
/* The modules of an OMF library, bounded by `size`: -1 not an OMF library. */
int am_omf_directory(const uint8_t* data, size_t size, std::vector<am_omf_module_t>* out);
/* An auto-dependency record of an OMF object. */
struct am_autodep_t {
  std::string name;
  unsigned time_word = 0, date_word = 0;
};
/* The auto-dependency records of the object at `data` (its first record
 * THEADR, else -1); `whole` reads the whole module (WholeObj). */
int am_omf_autodep_scan(const uint8_t* data, size_t size, bool whole,
                        std::vector<am_autodep_t>* out);
void am_read_autodeps(target_t* t);
/* Local time packed as DOS time and date words; false when not convertible. */
bool am_time_to_dos(int64_t t, unsigned* time_word, unsigned* date_word);
int am_coff_member_time(const std::string& lib, const std::string& member, int64_t* time);
int am_lib_member_time(const std::string& lib, const std::string& member, int64_t* time);
void am_member_time(target_t* t);
bool am_touch_member(target_t* t, int64_t when);

/* ---- Update engine (am_update.cpp) -------------------------------------- */

int64_t am_update_target(target_t* t, target_t* parent);
target_t* am_find_inferred_source(target_t* t);
void am_remake_intermediates(target_t* t, target_t* except);
void am_restat_group(target_t* t);
void am_reread_group(target_t* t, bool announce);
unsigned am_removal_class(const target_t* t);
void am_set_removal_class(target_t* t, unsigned cls);
/* The build session (am_audit.cpp): opened after the command line, none
 * outside a view; a script audit around each rebuild; closed on every exit.
 * am_audit_stop answers whether the target counts as built: 0 no, 1 built,
 * 2 built with nothing new (a make its script ran reused everything). */
void am_audit_open();
void am_audit_pass_lists();
void am_audit_siblings_affect_reuse();
/* The reuse pattern lists 0..12 of the directives (am_directive.cpp). */
const std::vector<std::string>& am_audit_list(int n);
bool am_makefiles_affect_reuse();
bool am_audit_session();
/* A name as the session is given it (lower case where names lose case). */
std::string am_audit_fold(const std::string& name);
/* Registers the target; true when the session gave it a handle. */
bool am_audit_register(target_t* t);
/* Defines the target: its '::' entries' dependencies and expanded script
 * lines, with `source` (or each entry's first dependency) as $<. */
void am_audit_define(target_t* t, target_t* source);
/* The session's lookup: 1 must rebuild, 0 reused, 2 winked in. */
int am_audit_lookup(target_t* t);
void am_audit_cwd_changed();
/* A named inline file made by an audited script: deleted before the audit
 * stops.  False when no audit runs. */
bool am_audit_temp_file(const std::string& name);
void am_audit_start(target_t* t);
int am_audit_stop(target_t* t, bool failed);
/* A rebuild (or touch) of the session's run outside its audits: the audit
 * the session suspended is not told that everything was reused. */
void am_audit_unaudited_rebuild();
/* A running audit is stopped and dropped: what ran under it leaves no
 * record.  Answers the stop's status. */
int am_audit_abandon();
/* The same before %restart runs the program again (a failed stop is
 * fatal); the session is closed too. */
void am_audit_end_for_restart();
void am_audit_close();

/* ---- Goals, special targets and exit (am_goals.cpp) --------------------- */

[[noreturn]] void am_make_goals();
int am_run_special(const char* name);
void am_run_init_target();
void am_run_prolog();
void am_make_makefile(const std::string& name);
[[noreturn]] void am_finish(int status);
void am_on_interrupt(int sig);
bool am_hold_interrupts(bool held);
/* Ends the run with status 16 when an interrupt arrived while none was
 * held (the handler only counts; the main flow acts at the next step). */
void am_check_interrupt();
extern volatile int am_interrupts;
extern volatile pid_t am_child_pid;
/* A new temporary name (kind 2 ".rsp", 3 ".pag", 4 `suffix`); with `fd`
 * the file is created exclusively (0600, never through a link) and left
 * open on *fd. */
std::string am_temp_name(int kind, const std::string& suffix, int* fd = nullptr);
void am_remove_temporaries(int status);

/* ---- Automatic response files (am_rsp.cpp) ----------------------------- */

void rsp_define(const std::string& name, const std::string& text);
/* The definition a command needs (null for none); `extra_len` counts text
 * the caller adds to the arguments. */
const am_rsp_def_t* rsp_prepare(const std::string& command, size_t extra_len);
/* Writes the response for `args` to the open `fd`; false on a write error. */
bool rsp_write_file(const am_rsp_def_t* d, const std::string& args, int fd);
/* The arguments cut at the first redirection; *redir gets the rest. */
std::string rsp_cut_redirection(const std::string& args, std::string* redir);
void rsp_list();

/* ---- Shell lines (am_shell.cpp) ----------------------------------------- */

/* `audited`: the script runs under a script audit of the build session.
 * 0 failed, 1 made, 4 ran but made nothing new (a make it ran reused
 * everything), 2 and 6 a makefile reread after running or not. */
int am_rebuild_target(target_t* t, uint32_t attrs, bool audited = false);
int am_run_shell_lines(target_t* t, am_script_t* script, uint32_t attrs, bool* executed);
/* Runs a command line, through an automatic response when its tool has one;
 * with `batch` the (short) command is written to it as a line instead. */
int am_run_command(const std::string& line, bool through_shell, FILE* batch = nullptr);
/* An inline-file marker of a shell line: "<<", the PM/CB "<x<" or "&&x". */
struct am_inline_mark_t {
  size_t at = 0, len = 0; /* where the marker stands in the line */
  int form = 0;           /* 1 "<<", 2 "<x<", 3 "&&x" */
  std::string close;      /* what the block's closing line begins with */
};
/* The first marker at or after `from`; false when there is none. */
bool am_inline_find(const std::string& line, size_t from, am_inline_mark_t* m);
/* The interned copy of a makefile name (lives until am_reset). */
const char* am_intern_file(const std::string& name);
const std::string& am_written_name(const target_t* t);
bool am_has_search_dirs(const target_t* t);
const std::string& am_search_dirs(const target_t* t);
void am_reset();

#endif /* AM_INT_H */

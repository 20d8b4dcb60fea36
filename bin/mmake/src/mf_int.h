// mf_int.h - private declarations shared by the modules of libbuild.
#ifndef MMAKE_MF_INT_H
#define MMAKE_MF_INT_H

#include <atomic>
#include <cstdarg>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ks/imsg.h"
#include "ks/pfm.h"
#include "mmake/bldr_macro.h"
#include "mmake/mf.h"
#include "tbs/log.h"

extern "C" {
const imsg_catalog_t* _bldr_opts_mmake_msg_table_adr(void);
const imsg_catalog_t* _bexec_exec_mmake_msg_table_adr(void);
const imsg_catalog_t* _mf_cond_mmake_msg_table_adr(void);
}

// Prints message `idx` of `cat` with kind through the shared printer under
// the program name `prog`.
#define MF_MSG(kind, prog, cat, ...) imsg_print_shared((kind), (prog), (cat), __VA_ARGS__)
// Basic-services catalog.
#define MF_TBS_MSG(kind, prog, ...) \
  imsg_print_shared((kind), (prog), _tbs_tbs_msg_table_adr(), __VA_ARGS__)
// The verbosity query's cell once a gate has asked for it (mf_utl.cpp).
extern std::atomic<const int*> mf_trace_verbosity_cell;
// mf_trace_gate with its closed answer inline: a gate is passed at every
// step of a read and of a build, and nearly always no trace is wanted.
inline int mf_trace_gate_fast(const char* category, int level) {
  if (mf_verbosity <= level - 1)
    if (const int* cell = mf_trace_verbosity_cell.load(std::memory_order_relaxed)) {
      const int v = __atomic_load_n(cell, __ATOMIC_ACQUIRE);
      if (v < level && v != INT_MIN) return 0;
    }
  return mf_trace_gate(category, level);
}
// A trace line of `category` at `level`, through the trace gate.
#define MF_TRACE(category, level, cat, ...)                          \
  do {                                                               \
    if (mf_trace_gate_fast((category), (level)))                     \
      imsg_print_shared(IMSG_TRACE, (category), (cat), __VA_ARGS__); \
  } while (0)
// An internal error: logged with the module's source position.
void mf_int_error(const char* module, const imsg_catalog_t* cat, int idx, const char* file,
                  int line, ...);
#define MF_INT_ERROR(module, cat, idx, ...) \
  mf_int_error((module), (cat), (idx), __FILE__, __LINE__, ##__VA_ARGS__)

// The parse parameters current during one parse (null outside a parse).
struct mf_parse_params_t {
  long verbosity;
  mf_compat_variant_t variant;
  long env_overrides;
  long no_builtin_rules;
  long silent, ignore, not_parallel, posix, siblings_affect_reuse, makefiles_affect_reuse, javac;
  char* makeflags;
  long tok_line, tok_col, prev_col;
  const char* tok_file;
  long stmt_line;
  const char* stmt_file;
};
extern mf_parse_params_t* mf_parse_params;
extern stg_area_t mf_parse_stg_area;

// The current expansion list of the build (target-scoped bindings push a
// new one), and the options handle of the current parse.
extern list_handle_t bldr_ctl_expansion_list;
extern bldr_opts_handle_t bldr_opts_current;

// The pending-record of a parse (read by the parse driver).
struct mf_parse_record_t {
  list_handle_t builtins;   // built-in makefiles
  list_handle_t makefiles;  // makefiles to read
  bldr_macro_table_t* builtin_table;
  bldr_macro_table_t* makefile_table;
  bldr_macro_table_t* override_table;
  list_handle_t inc_dirs;
  list_handle_t goals;
};

// Text of a make-engine status (1002: not found) or of a basic-services one.
const char* mf_strerror(int status);

// Parse driver (target table) and options-spec grammar.
mf_tgt_table_t* mf_tgt_parse_mf(mf_parse_record_t* rec, int* status);
void mf_tgt_free_table(mf_tgt_table_t** table);

int mf_init_builtins(int no_rules, mf_compat_variant_t variant, list_handle_t* list,
                     list_handle_t defs);
const char* mf_init_default_mf(mf_compat_variant_t variant);
int mf_init_find_builtin_mk(const char* name, char** path);

// Built-in functions of macro references (one row per function).
struct bldr_macro_efunc_t {
  const char* name;
  int dd_check;  // value of the double-dollar check flag for its references
};               // first member of the module's private row, which holds the handler
const bldr_macro_efunc_t* bldr_macro_efunc_lookup(const char* name, size_t len);
int bldr_macro_efunc_apply(const bldr_macro_efunc_t* fn, const char* args, list_handle_t list,
                           int flavor, mf_flex_string_t** value);
// The first macro a text refers to (through call and value too, and
// inside function arguments), for messages; empty when it names none.
std::string bldr_macro_first_name(int flavor, const char* text);
// The value of a reference to the plain macro `name` when it is its whole
// expansion (found, not empty, no '$', nothing the evaluator traces or
// answers itself), as bldr_macro_expand_line_list would give it; else null,
// for the general way.
const char* bldr_macro_plain_value(list_handle_t list, const char* name);
extern "C" int mf_tgt_java_audits;
extern "C" int mf_building_java_tgts;
// Tells the lexer support whether the macro just evaluated was simple.
int mf_lex_set_mf_expanded_simply_expanded_macro(int simple);
extern "C" void bldr_opts__forget_env(bldr_opts_handle_t h);
// The names whose export state is exported, in the order the names got a
// state; made again after any name's state changes, and valid until then.
const std::vector<std::string_view>& bldr_opts_exported_names(bldr_opts_handle_t h);
list_handle_t mfc_makefiles_read(void);
// Acts on a special target of the makefile grammar's token (the spec
// grammar maps its own); traces name the action after `prefix` under the
// trace `category`.
void mf_special_act(int token, const char* name, list_handle_t list, const char* prefix,
                    const char* category);
// The area of the handle being built (null outside a parse sequence).
stg_area_t mfc_handle_area(void);

#endif  // MMAKE_MF_INT_H

// mmake/mf_lex.h - lexer support shared by the makefile scanners: the
// lexical context of a statement, fetching the rest of a logical line
// (continuations, comments, define bodies), the line buffer, and the small
// actions for line ends, colons, comments and build-script lines.
#ifndef MMAKE_MF_LEX_H
#define MMAKE_MF_LEX_H

#include <cstddef>

#include "ks/imsg.h"

extern "C" {
extern char* mf_script_line;  // the last build-script line (kept until the next)
const imsg_catalog_t* _mf_lexer_mmake_msg_table_adr(void);
}

void mf_lex_init(void);
// The rest of the logical line (valid until the next fetch), or null when a
// define body has no endef.
const char* mf_lex_fetch_line(int follow_continuations, int keep_backslash_state,
                              int keep_blanks_before_backslash, int raw);
int mf_lex_fill_linebuf(const char* text);
void mf_lex_unfill_linebuf(size_t n);
const char* mf_lex_linebuf(void);
int mf_lex_ignore_leading_ws(void);
// A new heap string: `text` cut at its comment.
char* mf_lex_strip_comment(const char* text, int escaped_hash_allowed, int sun_rules);
int mf_lex_eol(const char* text);
void mf_lex_single_colon(void);
void mf_lex_double_colon(void);
void mf_lex_audible_newline(void);
int mf_lex_eol_is_audible(void);
void mf_lex_tgt_scoped_token(void);
void mf_lex_start_str_list(void);
void mf_lex_white_space(void);
void mf_lex_continuation_line(void);
void mf_lex_plus(void);
void mf_lex_comment(void);
int mf_lex_script_line(const char* text);
int mf_lex_script_line_expected_here(void);
void mf_lex_claim_script_line_expected_here(int value);
int mf_lex_scoped_macro_def_accepted_here(void);
void mf_lex_claim_scoped_macro_def_accepted_here(int value);
int mf_lex_column_one(long column);
void mf_lex_output(const char* text);
void mf_lex_enter_filename_context(void);
void mf_lex_exit_filename_context(void);
int mf_lex_set_mf_expanded_simply_expanded_macro(int simple);
int mf_lex_expanded_simply_expanded_macro(void);
void mf_lex_set_in_define_body(int on);
int mf_lex_semicolon_seen(void);
void mf_lex_utl_BOM_handler(const char* text);
const char* mf_lex_utl_printified_string(const char* text);
int mf_lex_compress_nl(char* text);
int mf_lex_is_blank_line(const char* text);

// Definitions, references, file names and includes.  The token values are
// left in mf_macro_definition and mf_file_name for the grammar.
#include "mmake/bldr_macro.h"
extern "C" {
extern mf_macro_def_t mf_macro_definition;
extern const char* mf_file_name;
extern size_t mf_file_name_len;  // strlen(mf_file_name), set with it
}
int mf_lex_macro_def(const char* text, int kind);
int mf_lex_looks_like_macro_def(void);
void mf_lex_exp_mac_str(const char* text);
int mf_lex_file_name(const char* text);
int mf_lex_file_name_with_esc_char(const char* text);
void mf_lex_include(int must_exist, int syntax);
void mf_lex_clear_expansion_guard(void);

#endif  // MMAKE_MF_LEX_H

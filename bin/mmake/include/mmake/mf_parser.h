// mmake/mf_parser.h - the makefile grammar's tokens, the scanner entries
// and the parse function, with the token values the lexer support leaves.
#ifndef MMAKE_MF_PARSER_H
#define MMAKE_MF_PARSER_H

#include <cstddef>

#include "ks/list.h"

enum mf_token_t {
  MF_TOK_EOF = 0,
  MACRO_DEF = 257,
  SCRIPT_LINE,
  SINGLE_COLON,
  DOUBLE_COLON,
  FILE_NAME,
  END_OF_LINE,
  SUFFIXES_TGT,
  IGNORE_TGT,
  SILENT_TGT,
  POSIX_TGT,
  NOT_PARALLEL_TGT,
  PRECIOUS_TGT,
  RECURS_TGT,
  TGT_SCOPED,
  GNU_TGT_SCOPED,
  SUFF_PATH_TGT,
  ALL_PATH_TGT,
  EXPORT_ALL_TGT,
  VPATH_SPEC,
  EXPORT_SPEC,
  UNEXPORT_SPEC,
  OVERRIDE_SPEC,
  ARCHIVE,
  NULL_TGT,
  MAIN_TGT,
  NO_CONFIG_REC,
  NO_WINK_IN,
  NO_CMP_SCRIPT,
  NO_PRINT_CMP_SCRIPT,
  NO_CMP_NON_MF_DEPS,
  NO_CONFIG_MATCH_SLINKS,
  PHONY,
  SIBS_AFFECT_REUSE,
  MAKEFILES_IN_CONFIG_REC,
  MAKEFILES_AFFECT_REUSE,
  DEP_IGNORED,
  DIR_IGNORED,
  DIR_AFFECTS,
  SIB_IGNORED,
  NO_DO_FOR_SIB,
  NO_SIB_DO_CONTAINED_IN,
  INCR_TGT,
  INCR_REPOSITORY_SIB,
  JAVA_TGTS,
  JAVAC,
  DO_OID_IGNORED,
  GNU_ORDER_ONLY_SPECIFIER  // 303
};

// The token's name as the debug trace prints it ("end-of-file" for 0,
// "illegal-symbol" for an unknown code).
const char* mf_token_name(int code);

extern "C" {
extern const char* mf_special_tgt_name;
extern const char* mf_vpath_pattern;
extern list_handle_t mf_vpath_dir_list;
}

// Scanner entries: the next token, or 0 at the end of the input.
int mf_std_yylex(void);
int mf_sunmake_yylex(void);
int mf_gmake_yylex(void);
int mf_bsdmake_yylex(void);
int mf_smake_yylex(void);
int mf_zarvmake_yylex(void);
int mf_yylex(void);
// The grammar: 0 when the token stream formed a makefile, 1 otherwise.
int mf_yyparse(void);

struct bldr_macro_table;
// The tables the statement actions define into (null outside a parse).
void mf_parser_set_tables(struct bldr_macro_table* current,
                          struct bldr_macro_table* override_table);

// Lexer support of special targets, search paths and archives.
int mf_lex_special_tgt(const char* text);
int mf_lex_attr_special_tgt(const char* text);
void mf_lex_all_path_tgt(const char* text);
void mf_lex_suff_path_tgt(const char* name, const char* suffix);
void mf_lex_vpath_dir(const char* text);
int mf_lex_archive(const char* text, size_t length);
int mf_lex_expand_archive_tgt(const char** name);
int mf_lex_macro_file_name(const char* text, size_t length);
int mf_lex_double_dollar_file_name(const char* text, size_t length);
int mf_lex_shell_cmd(const char* text, size_t length);

#endif  // MMAKE_MF_PARSER_H

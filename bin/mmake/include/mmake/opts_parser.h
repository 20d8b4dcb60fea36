// mmake/opts_parser.h - the build-options spec grammar: its tokens, the
// scanner and parse entries, and the two definition actions.
#ifndef MMAKE_OPTS_PARSER_H
#define MMAKE_OPTS_PARSER_H

#include "ks/list.h"
#include "mmake/bldr_macro.h"

// The grammar's own token codes (they differ from the makefile grammar's).
enum opts_token_t {
  OPTS_TOK_EOF = 0,
  OPTS_MACRO_DEF = 257,
  OPTS_TGT_SCOPED,
  OPTS_FILE_NAME,
  OPTS_END_OF_LINE,
  OPTS_SINGLE_COLON,
  OPTS_DOUBLE_COLON,
  OPTS_NOT_PARALLEL_TGT,
  OPTS_NO_CONFIG_REC,
  OPTS_NO_WINK_IN,
  OPTS_NO_CMP_SCRIPT,
  OPTS_NO_PRINT_CMP_SCRIPT,
  OPTS_NO_CMP_NON_MF_DEPS,
  OPTS_NO_CONFIG_MATCH_SLINKS,
  OPTS_SIBS_AFFECT_REUSE,
  OPTS_MAKEFILES_IN_CONFIG_REC,
  OPTS_MAKEFILES_AFFECT_REUSE,
  OPTS_DEP_IGNORED,
  OPTS_DIR_IGNORED,
  OPTS_DIR_AFFECTS,
  OPTS_SIB_IGNORED,
  OPTS_NO_DO_FOR_SIB,
  OPTS_NO_SIB_DO_CONTAINED_IN,
  OPTS_INCR_TGT,
  OPTS_INCR_REPOSITORY_SIB,
  OPTS_JAVA_TGTS,
  OPTS_JAVAC,
  OPTS_DO_OID_IGNORED  // 283
};

// The token's name as the debug trace prints it.
const char* opts_token_name(int code);

// The next token, or 0 at the end of the input.
int opts_yylex(void);
// 0 when the input formed a spec; 1 after a syntax error.
int opts_yyparse(void);

// The table that spec definitions go into (set by the parse sequence).
void opts_parser_set_table(bldr_macro_table_t* table);

void opts_sem_macro_def(mf_macro_def_t* definition);
void opts_sem_tgt_scoped_mac_def(list_handle_t targets, mf_macro_def_t* definition);

extern "C" const imsg_catalog_t* _opts_parser_mmake_msg_table_adr(void);

#endif  // MMAKE_OPTS_PARSER_H

// mmake/mf_io.h - the makefile input stack: makefiles, included files and
// pushed text read as one stream, with source positions and, in the line
// modes, conditional directives evaluated before the scanners see a line.
#ifndef MMAKE_MF_IO_H
#define MMAKE_MF_IO_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "ks/imsg.h"
#include "ks/list.h"

enum {
  MF_IO_MODE_STREAM = 0,
  MF_IO_MODE_SGI = 1,
  MF_IO_MODE_BSD = 2,
  MF_IO_MODE_GNU = 3,
};

enum {
  MF_IO_INCLUDE_PLAIN = 0,
  MF_IO_INCLUDE_BRACKETED = 1,
  MF_IO_INCLUDE_MAKE_DIR = 2,
  MF_IO_INCLUDE_GNU = 3,
};

// Deepest include nesting; a self-including makefile stops here.
constexpr int MF_IO_MAX_INCLUDE_DEPTH = 200;
// Deepest conditional nesting.
constexpr int MF_IO_MAX_COND_DEPTH = 64;
// Evaluations (text pushed by the eval function and read as makefile text):
// deepest chain of text evaluated from evaluated text, as references nest at
// most 1023 deep, and most evaluations between two lines of a makefile's own
// text.  Either limit ends an evaluation that reproduces itself.
constexpr uint32_t MF_IO_MAX_EVAL_DEPTH = 1023;
constexpr uint64_t MF_IO_MAX_EVAL_COUNT = 1000000;
enum {
  MF_IO_EVAL_TOO_DEEP = 1,
  MF_IO_EVAL_TOO_MANY = 2,
  MF_IO_EVAL_REFUSED = 3,  // a limit was reached before in this input
};

extern "C" {
extern const char* mf_io_source_file;
extern int32_t mf_io_source_line;
extern int32_t mf_io_source_col;
extern int32_t mf_io_source_prev_col;
extern list_handle_t mf_io_cond_source_file_list;
extern int32_t mf_io_mb_is_allowed;
extern int mf_parse_error_flag;

const imsg_catalog_t* _mf_io_mmake_msg_table_adr(void);
}

int mf_io_init(list_handle_t makefiles, list_handle_t inc_dirs, void* cond_ctx, int mode,
               int define_makefile, int record_makefile);
int mf_io_term(void);
int mf_io_input(void);
void mf_io_unput(int c);
int mf_io_push_counted_str(const char* text, size_t count);
int mf_io_push_str(const char* text);
// Pushes the text of an evaluation to be read next, one level deeper than
// the text being read.  0; MF_IO_EVAL_TOO_DEEP or MF_IO_EVAL_TOO_MANY when a
// limit is reached, and MF_IO_EVAL_REFUSED for every evaluation after that
// in the same input (nothing pushed); MF_ST_ERROR without an input.
int mf_io_push_eval_str(const char* text);
int mf_io_unput_wc(char32_t wc);
char32_t mf_io_get_wc(void);
// A count that moves on at every change of the input (read, push back,
// include, reopen); equal counts mean the input is as it was.
uint64_t mf_io_serial(void);
// Reads, as that many mf_io_get_wc calls would, the run of single-byte
// characters that is next in the pushed-back text, up to `max` of them and
// up to the first byte `stop` marks (stop[byte] != 0; NUL always stops), and
// appends them to `out`.  The number read; 0 when the next character must
// come from mf_io_get_wc (a stop byte, a source line not read yet, a
// multibyte character or another evaluation level).
size_t mf_io_take_run(const unsigned char stop[256], size_t max, std::string* out);
// The bytes next in the pushed-back text that read alike (one evaluation
// level), without reading them: *top is the next byte and top[-i] the one
// i further on.  0 when the next character must come from mf_io_get_wc.
// A NUL byte, and a byte from 0x80 up while multibyte input is allowed,
// must be read by mf_io_get_wc.  Nothing may touch the input until
// mf_io_skip_run(n) reads the first n (n at most the answer), as n
// mf_io_get_wc calls would.
size_t mf_io_peek_run(const unsigned char** top);
void mf_io_skip_run(size_t n);
// Makes the next byte wait in the pushed-back text, reading a source line
// when none waits, as reading the byte and pushing it back would: 1 when a
// byte waits now (mf_io_peek_run may still answer 0); 0 where mf_io_get_wc
// would have answered the end of the input, which the caller takes as
// that answer.
int mf_io_fill_run(void);
// mf_io_skip_run(n) that appends the n bytes read to `out`.
void mf_io_read_run(size_t n, std::string* out);
// mf_io_read_run into `to`, which has room for the n bytes; `newline`
// false: the caller knows the bytes hold no newline.
void mf_io_read_run_to(size_t n, char* to, bool newline = true);
int mf_io_get_wstring_line(char32_t* buf, int count);
int mf_io_include_files(list_handle_t names, int ignore_missing, int kind);
int mf_io_push_file(const char* name, int ignore_missing, int kind);
void mf_io_push_artificial_newline_in_new_include_file(void);
int32_t mf_io_spos_line(void);
int32_t mf_io_spos_column(void);
void mf_io_set_spos_column(int32_t col);
int mf_io_parser_existent(void);

// Conditional directives.  mf_cond_line_is_cond gives the directive's code
// (0 ifndef .. 13 endif, 14 none) and its keyword length; mf_cond_eval_line
// stores the kind the line reader acts on: 0 not a directive, 1 faulty,
// 2/3 opening true/false, 4/5 alternative taken/not, 6 closing.  `goals` is
// the list of command-line goals for the goal tests.
int mf_cond_line_is_cond(const char* line, int syntax, size_t* len);
int mf_cond_line_is_else_cond(const char* text, int syntax, size_t* len);
int mf_cond_eval_line(const char* line, int syntax, void* goals, int* kind, int evaluate,
                      int alternative);
int mf_cond_eval_if(const char* text, int syntax, int negate);
int mf_cond_eval_ifmake(const char* text, int syntax, int negate);
int mf_cond_eval_compare(const char* text, int syntax, int negate);
int mf_cond_is_goal_tgt(const char* name);
// Whether the lexer expects a script line where the next line starts.
int mf_lex_script_line_expected_here(void);
// BSD and SGI conditional expressions: 0 holds, 1 does not, 2 error.
int bsdmake_cond_eval_expr(const char* expr, const char* bare_function, int negate);

#endif  // MMAKE_MF_IO_H

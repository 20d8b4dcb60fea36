// mf_descent.h - what the makefile grammar and the build-options spec
// grammar share: predictive descent over one token of lookahead, the
// parser traces YYDEBUG asks for, the area holding one statement's values,
// and the copies of lists that outlive their statement.
#ifndef MMAKE_MF_DESCENT_H
#define MMAKE_MF_DESCENT_H

#include "mf_int.h"

// Thrown by a grammar's syntax error (after its message) to the parse loop.
struct MfSyntaxError {};

class MfDescent {
 public:
  // `tag` starts the YYDEBUG trace lines ("mf_yydebug"); `lex` reads the
  // next token (0 at the end); `name` names a token for the trace;
  // `syntax_error` prints the grammar's message and throws MfSyntaxError.
  MfDescent(const char* tag, int (*lex)(), const char* (*name)(int), void (*syntax_error)())
      : tag_(tag), lex_(lex), name_(name), syntax_error_(syntax_error) {}

  // The lookahead token, read on first need.
  int peek();
  void consume() { lookahead_ = -1; }
  // Consumes `token`, or reports a syntax error.
  void expect(int token);
  void reduce_trace(int rule, const char* text) const;

  // The values of the statement in progress live in a small area of
  // their own, taken back when the statement is done.
  stg_area_t stmt_area();
  void end_statement();

  // Parses the whole input: `decl` reads one statement, `after` runs
  // after each.  0, or 1 after a syntax error; any other exception is
  // passed on, the statement's area freed first.
  template <class Decl, class After>
  int run(Decl decl, After after) {
    start();
    try {
      while (peek() != 0) {
        decl();
        end_statement();
        after();
      }
      free_area();
    } catch (const MfSyntaxError&) {
      stop();
      return 1;
    } catch (...) {
      stop();
      throw;
    }
    return 0;
  }

 private:
  void start();  // no lookahead; the trace level from YYDEBUG
  void stop();   // the statement's area freed, no lookahead
  void free_area();

  const char* tag_;
  int (*lex_)();
  const char* (*name_)(int);
  void (*syntax_error_)();
  int lookahead_ = -1;
  int debug_ = 0;
  stg_area_t stmt_ = nullptr;
};

// Lists handed to the build options or the target table outlive the
// statement: copied, names and all, into the current parse's area.
stg_area_t mf_descent_keep_area();
list_handle_t mf_descent_keep(list_handle_t l);
// Traces each name of `l` as its own line under `prog`.
void mf_descent_trace_list(const char* prog, list_handle_t l);

#endif  // MMAKE_MF_DESCENT_H

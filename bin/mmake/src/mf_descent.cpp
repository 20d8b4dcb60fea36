// mf_descent.cpp - the predictive-descent core shared by the makefile and
// build-options spec grammars; see mf_descent.h.
#include "mf_descent.h"

#include <cstdio>
#include <cstdlib>

#include "mmake/mf_parser.h"

int MfDescent::peek() {
  if (lookahead_ < 0) {
    int t = lex_();
    if (t < 0) t = 0;
    lookahead_ = t;
    if (debug_ > 0) std::printf("%s: state 0, reading %d (%s)\n", tag_, t, name_(t));
  }
  return lookahead_;
}

void MfDescent::expect(int token) {
  if (peek() != token) syntax_error_();
  consume();
}

void MfDescent::reduce_trace(int rule, const char* text) const {
  if (debug_ > 0) std::printf("%s: state 0, reducing by rule %d (%s)\n", tag_, rule, text);
}

stg_area_t MfDescent::stmt_area() {
  if (!stmt_) stmt_ = stg_create_area(1024);
  return stmt_;
}

void MfDescent::end_statement() {
#if defined(__SANITIZE_ADDRESS__)
  // A value kept past its statement is then a reported use after free.
  stg_delete_area(&stmt_);
#else
  // The next statement reuses the block: one statement's values are small.
  stg_reset_area(stmt_);
#endif
}

void MfDescent::free_area() {
  stg_delete_area(&stmt_);
}

void MfDescent::start() {
  lookahead_ = -1;
  debug_ = 0;
  if (const char* d = std::getenv("YYDEBUG"); d && *d >= '0' && *d <= '9') debug_ = *d - '0';
}

void MfDescent::stop() {
  free_area();
  lookahead_ = -1;
}

stg_area_t mf_descent_keep_area() {
  stg_area_t a = mfc_handle_area();
  return a ? a : mf_parse_stg_area;
}

list_handle_t mf_descent_keep(list_handle_t l) {
  if (!l) return nullptr;
  stg_area_t area = mf_descent_keep_area();
  list_handle_t k = list_create(area, 0);
  for (size_t i = 0; i < list_count(l); ++i)
    list_append(k, stg_area_strdup(area, static_cast<const char*>(list_nth(l, i))));
  return k;
}

void mf_descent_trace_list(const char* prog, list_handle_t l) {
  for (size_t i = 0; i < list_count(l); ++i)
    imsg_print_shared(IMSG_TRACE, prog, nullptr, -1, "%s\n",
                      static_cast<const char*>(list_nth(l, i)));
}

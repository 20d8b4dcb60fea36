/*
 * ks/strutl.h - bounded string helpers.  Every helper that writes into a
 * caller's buffer stays inside `size` bytes and NUL-terminates when
 * size > 0.
 */
#ifndef KS_STRUTL_H
#define KS_STRUTL_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Copies src into dst; 0 when it fit, nonzero when it was cut. */
int strutl_cpy_buf(char* dst, size_t size, const char* src);
/* Joins the parts (a list ending with a null pointer) into dst; 0 when it
 * fit, nonzero when it was cut. */
int strutl_concat(char* dst, size_t size, ...);
/* As strutl_concat into a new stg_malloc block stored in *out; nonzero
 * on exhaustion (*out is then null). */
int strutl_concat_heap(char** out, ...);
/* vsnprintf semantics: the length of the whole text (>= size when cut),
 * or -1 on a format error. */
int strutl_snprintf(char* buf, size_t size, const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
int strutl_vsnprintf(char* buf, size_t size, const char* fmt, va_list ap);
/* Nonzero when needle occurs in haystack (an empty needle always does). */
int strutl_find_str(const char* haystack, const char* needle);
/* Case-insensitive comparison (ASCII letters folded): <0, 0, >0. */
int strutl_stricoll(const char* a, const char* b);
/* Case folding into out: mode 0 lower case, 1 upper case.  0 when it
 * fit, nonzero when it was cut. */
int strutl_cvt_case_string(const char* in, char* out, size_t size, int mode);
/* Compares with white space folded: leading and trailing white space
 * (blank, tab, newline, vertical tab, form feed, carriage return) is
 * ignored and every run of it between other characters counts as one
 * blank.  <0, 0, >0 as strcmp. */
int strutl_cmp_ignore_whitespace(const char* a, const char* b);
/* The last character of s that is in set, or null. */
const char* strutl_strrpbrk(const char* s, const char* set);
/* Removes white space (as strutl_cmp_ignore_whitespace counts it) from the
 * start (leading nonzero) and the end (trailing nonzero) of s in place;
 * returns s. */
char* strutl_strip_whitespace(char* s, int leading, int trailing);
/* Splits s in place at runs of the characters of delims (blank, tab, CR and
 * LF when null), storing at most max_tokens pointers; the number stored. */
int strutl_tokenize(char* s, const char* delims, char** tokens, int max_tokens);

#ifdef __cplusplus
}
#endif

#endif /* KS_STRUTL_H */

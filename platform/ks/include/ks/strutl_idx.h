/*
 * ks/strutl_idx.h - searches that report byte indexes, for callers that
 * keep positions in a text (tokenizers, value strings).
 */
#ifndef KS_STRUTL_IDX_H
#define KS_STRUTL_IDX_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Finds the last occurrence of c in the first len bytes of text.  Nonzero
 * with *index set when c occurs; 0 (index untouched) when it does not, or
 * when text is null. */
int strutl_right_char(const char* text, size_t len, char c, int* index);

/* Finds the first occurrence of needle in text at or after byte `start`.
 * Nonzero with *index set when found; 0 when not found, when start lies
 * beyond the text, or when an argument is null.  An empty needle is found
 * at start. */
int strutl_find_str_at(const char* text, int start, const char* needle, int* index);

#ifdef __cplusplus
}
#endif

#endif /* KS_STRUTL_IDX_H */

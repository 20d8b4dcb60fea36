/*
 * mmake/mf_flex.h - the make engine's growable string.
 *
 * One contiguous block:
 *
 *   ORDER  FIELD   WIDTH      DESCRIPTION
 *   1      end     pointer    the terminating NUL, where the next byte goes
 *   2      limit   pointer    one past the last byte of character storage
 *   3      chars   capacity   the text, NUL-terminated
 *
 * A string starts in a 100-byte inline buffer of its owner (mf_flex_inline_t,
 * usually a local) and moves to heap storage (stg_malloc) on its first
 * growth; storage whose capacity exceeds 100 bytes is heap storage and is
 * freed by growth and by mf_flex_free, never an inline buffer.
 */
#ifndef MMAKE_MF_FLEX_H
#define MMAKE_MF_FLEX_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MF_FLEX_INLINE_SIZE 100

typedef struct mf_flex_string {
  char* end;    /* the NUL behind the text */
  char* limit;  /* one past the storage */
  char chars[]; /* capacity bytes */
} mf_flex_string_t;

/* The owner's inline block: the same layout with 100 bytes of storage. */
typedef struct mf_flex_inline {
  char* end;
  char* limit;
  char chars[MF_FLEX_INLINE_SIZE];
} mf_flex_inline_t;

/* Starts an empty string in the inline block; returns it as a string. */
mf_flex_string_t* mf_flex_init(mf_flex_inline_t* block);
/* The block of a string whose characters the caller holds. */
mf_flex_string_t* mf_flex_of(char* chars);
size_t mf_flex_len(const mf_flex_string_t* fs);
size_t mf_flex_cap(const mf_flex_string_t* fs);
/* Frees heap storage (capacity above 100); inline blocks stay. */
void mf_flex_free(mf_flex_string_t* fs);
/* Empties the text (storage kept). */
void mf_flex_clear(mf_flex_string_t* fs);
/* Appends text (n bytes, or up to its NUL for the _str form), growing
 * *fsp; 0, or -1 when growth failed (the text is then cut). */
int mf_flex_append_n(mf_flex_string_t** fsp, const char* text, size_t n);
int mf_flex_append_str(mf_flex_string_t** fsp, const char* text);
/* Replaces the whole text; 0 or -1 as above. */
int mf_flex_set(mf_flex_string_t** fsp, const char* text, size_t n);

/* The block unchanged when nch is 0 or fits (capacity - used > nch), else
 * a grown block with the same text, or null (old block intact). */
mf_flex_string_t* mf_utl_grow_flex_string(mf_flex_string_t* fs, long nch);
/* Grows by nch and appends nch bytes of src; null on failure (nothing
 * appended). */
mf_flex_string_t* mf_utl_grow_flex_string_and_append(mf_flex_string_t* fs, const char* src,
                                                     long nch);
/* Replaces old_len bytes at pos by new_len bytes of text; never grows. */
void mf_utl_modify_flex_string(mf_flex_string_t* fs, size_t pos, size_t old_len, const char* text,
                               size_t new_len);

#ifdef __cplusplus
}
#endif

#endif /* MMAKE_MF_FLEX_H */

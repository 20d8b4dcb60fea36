/*
 * ks/strfmt.h - the format engine of "-fmt" strings and the growable text
 * buffer its renderers fill.
 */
#ifndef KS_STRFMT_H
#define KS_STRFMT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Growable text buffer: the text is preceded by a header of four 32-bit
 * words (capacity in elements, element size, area (1 = heap), spare).  The
 * owner holds the address of the text and passes the address of that
 * pointer to whatever may grow it. */
typedef struct strfmt_gbuf_head {
  uint32_t capacity;
  uint32_t elem_size;
  uint32_t area;
  uint32_t spare;
} strfmt_gbuf_head_t;

#define STRFMT_GBUF_MAX 0x7fff0000u /* largest capacity handed out */

/* A heap buffer of capacity bytes holding ""; null when capacity is 0, too
 * large or memory ran out. */
char* strfmt_gbuf_alloc(size_t capacity);
void strfmt_gbuf_free(char* buf);
size_t strfmt_gbuf_capacity(const char* buf);
/* Grows *buf so that it holds at least needed bytes: max(needed + 1,
 * 2 x capacity), the text copied and the old block freed.  0, or 1001 when
 * the size overflows or memory ran out (*buf is then unchanged). */
int strfmt_gbuf_reserve(char** buf, size_t needed);
/* Appends text (len bytes) to the text in *buf, growing it first when the
 * capacity is not greater than length + len + 1.  0 or 1001 (nothing
 * appended). */
int strfmt_gbuf_append(char** buf, const char* text, size_t len);
int strfmt_gbuf_append_str(char** buf, const char* text);

#define STRFMT_NONE 2147483647 /* width or precision not given */

/* The conversion handler: writes the directive's text at the start of *out
 * (a growable buffer of at least size bytes; it may grow it).  width and
 * precision are STRFMT_NONE when not given (a width written with "-" is
 * negative); bracket is the text of the first "[...]" and second that of a
 * second one (null when absent); modifiers are the upper-case letters of
 * the directive; letter points at its letter.  Nonzero fails the render. */
typedef int (*strfmt_convert_fn)(void* ctx, char** out, int size, int width, int precision,
                                 const char* bracket, const char* second, const char* modifiers,
                                 const char* letter);

/* Renders format into *buffer (a growable buffer, replaced when it grows):
 * literal text is copied with the escapes \n, \t and \\ (a backslash before
 * any other character keeps that character); "%%" is a percent sign; a
 * directive is "%" followed, in any order, by a width ([-]digits), a
 * precision (.[-]digits), up to two bracket arguments and upper-case
 * modifiers, then a lower-case letter of letters, for which fn is called.
 * A directive that does not end in such a letter (an unknown letter, an
 * unclosed "[", the end of the format) is copied as it stands.  The letter
 * t with modifier T or S and a column in its bracket ("%[32]Tt") is a
 * column stop: blanks up to that column of the current line go before the
 * handler's text; when the line already reaches it, T puts one blank and S
 * none.  Columns count from 0, a tab moves to the next multiple of 8.  size
 * is the room each directive gets (at least 1; it also bounds a stop's
 * blanks).  0, or 1001 when memory ran out or the handler failed. */
int strfmt_gsprintf_fmt(char** buffer, int size, const char* letters, const char* format, void* ctx,
                        strfmt_convert_fn fn);

#ifdef __cplusplus
}
#endif

#endif /* KS_STRFMT_H */

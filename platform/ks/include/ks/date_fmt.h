/*
 * ks/date_fmt.h - dates as texts.
 */
#ifndef KS_DATE_FMT_H
#define KS_DATE_FMT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The local date and time of t (seconds since 1970) as one token,
 * "YYYY-MM-DDTHH:MM:SS", into buf (size bytes, at least 20).  0, or
 * nonzero when the buffer is too small or the time cannot be converted
 * (buf then holds "" when size > 0). */
int date_fmt_token_date_time(int64_t t, size_t size, char* buf);

/* The forms below take 64-bit times, so dates after 2038 render right. */
/* One token on the heap (free releases it), or null: "YYYY-MM-DDTHH:MM:SS";
 * with short_form the date alone; style 1 the compact "YYYYMMDD.HHMMSS",
 * style 2 adds the zone offset ("+HHMM").  The last three are spare. */
char* date_fmt_token_general(int64_t t, int short_form, int style, int spare1, int spare2,
                             int spare3);
/* Digits only: "YYYYMMDDHHMMSS" (style 1) or the seconds since 1970
 * (another style).  0 or nonzero, as date_fmt_token_date_time. */
int date_fmt_token_numeric(int64_t t, int style, size_t size, char* buf);
/* "YYYY-MM-DD.HH:MM", the history line's date. */
int date_fmt_token_short_date_time(int64_t t, size_t size, char* buf);
/* "Friday 18 December 2026 05:00:43". */
int date_fmt_long_date_time(int64_t t, size_t size, char* buf);
/* Reads a date-time: "now", "today", "yesterday" (midnight), a weekday name
 * (its last midnight), "YYYY-MM-DD" with an optional "THH:MM[:SS]" or
 * ".HH:MM[:SS]", or "@seconds"; local time.  0, or 1001 for anything else. */
int date_str_to_time(const char* text, int64_t* t);
/* The accepted forms, printed with message kind `kind` (0: standard
 * output). */
void date_usage_date_time(int kind);

#ifdef __cplusplus
}
#endif

#endif /* KS_DATE_FMT_H */

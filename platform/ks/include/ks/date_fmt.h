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

#ifdef __cplusplus
}
#endif

#endif /* KS_DATE_FMT_H */

/*
 * ks/verid.h - the version line every library and program prints:
 * "%-*s %s (%s)\n" with the name in 33 columns, the build's version and
 * the build's date and time, as output (kind 0).
 *
 * Libraries made with tolvane_library() get lib<name>_print_verid and
 * lib<name>_sprint_verid generated over these two calls.
 */
#ifndef KS_VERID_H
#define KS_VERID_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { KS_VERID_NAME_WIDTH = 33 };

/* Prints the line; returns 0. */
int ks_print_verid(const char* name, const char* version, const char* built);
/* Formats the line into buf (size bytes, always terminated when size > 0);
 * returns the length of the whole line, as imsg_sprintf does. */
int ks_sprint_verid(char* buf, size_t size, const char* name, const char* version,
                    const char* built);

#ifdef __cplusplus
}
#endif

#endif /* KS_VERID_H */

/*
 * cmd/cmd_protect.h - the permission expressions of protect and of the
 * storage protection commands.
 */
#ifndef CMD_CMD_PROTECT_H
#define CMD_CMD_PROTECT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The longest expression taken; a longer one is refused, never cut. */
#define CMD_PROTECT_EXPR_MAX 127

/* Parses a permission expression: comma-separated clauses, each an octal
 * number (all 18 mode bits), or [who]op[perms] with who of "augo", op one
 * of "+-=" and perms of "rwxst" (up to four letters each), or who "=".
 * Gives the bits to change (*mask) and their new values (*value); 0, or
 * 1001 after message 138 naming the clause (or the expression when it is
 * longer than CMD_PROTECT_EXPR_MAX). */
int protect_parse_mode(const char* expr, uint32_t* mask, uint32_t* value);

#ifdef __cplusplus
}
#endif

#endif /* CMD_CMD_PROTECT_H */

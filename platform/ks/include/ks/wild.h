/*
 * ks/wild.h - wildcard expansion of a command line.
 *
 * The line is split into items as the command-line parsing service splits
 * it (blanks separate, quotes group, a backslash takes the next character).
 * An item holding an unquoted "*", "?" or "[" is a pattern: it is replaced
 * by the names it matches, sorted, relative to a directory.  Every other
 * item is kept as written.  The expanded line quotes each generated name
 * that holds a blank, a quote or a backslash, so that splitting it again
 * gives the same names.
 */
#ifndef KS_WILD_H
#define KS_WILD_H

#ifdef __cplusplus
extern "C" {
#endif

enum {
    WILD_OK = 0,
    WILD_ERROR = -1,     /* the line cannot be split (an unclosed quote) or no memory */
    WILD_NO_MATCH = -6   /* a pattern matched no name */
};

/* Expands `line` against directory `dir` (null or "" for the current one).
 * *out receives the expanded line on the heap (stg_free releases it), or
 * null when nothing was expanded and the line stands as it is.  On a
 * nonzero result *out is null. */
int wild_glob(const char *line, const char *dir, char **out);

/* Nonzero when `text` holds an unquoted wildcard character. */
int wild_has_wildcard(const char *text);

#ifdef __cplusplus
}
#endif

#endif /* KS_WILD_H */

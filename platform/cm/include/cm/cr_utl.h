// cm/cr_utl.h - canonical form of continued lines.  Recorded build scripts
// and continued conditional directives are compared through it, so two
// spellings of one continued line compare equal.
#ifndef CM_CR_UTL_H
#define CM_CR_UTL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  CR_UTL_CANON_OK = 0,         // the line was rewritten
  CR_UTL_CANON_NO_CHANGE = 1,  // nothing was replaced; the text is as given
};

// Option bits.  Every backslash-newline and the blanks (spaces, tabs) after
// it become one blank; with CR_UTL_CANON_TRIM_BEFORE the blanks before the
// backslash go too; with CR_UTL_CANON_IN_PLACE set nothing changes in the
// meaning, it only says the caller accepts an in-place rewrite (always done).
enum {
  CR_UTL_CANON_TRIM_BEFORE = 1,
  CR_UTL_CANON_IN_PLACE = 2,
};

// Rewrites the NUL-terminated `line` in place (the result is never longer).
// Returns CR_UTL_CANON_NO_CHANGE when no continuation was found.
int cr_utl_canonicalize_line(char* line, int options);

#ifdef __cplusplus
}
#endif

#endif  // CM_CR_UTL_H

// cr_utl.cpp - canonical form of continued lines.
#include "cm/cr_utl.h"

#include <cstring>

extern "C" int cr_utl_canonicalize_line(char* line, int options) {
  if (!line) return CR_UTL_CANON_NO_CHANGE;
  int changed = 0;
  char* out = line;
  for (const char* in = line; *in;) {
    // A backslash counts as a continuation only when it is the last of an
    // odd run before the newline: "\\\\\n" is an escaped backslash.
    if (in[0] == '\\' && in[1] == '\n') {
      size_t run = 0;
      while (out - static_cast<ptrdiff_t>(run) > line &&
             out[-1 - static_cast<ptrdiff_t>(run)] == '\\')
        ++run;
      if (run % 2 == 0) {
        if (options & CR_UTL_CANON_TRIM_BEFORE)
          while (out > line && (out[-1] == ' ' || out[-1] == '\t')) --out;
        in += 2;
        while (*in == ' ' || *in == '\t') ++in;
        *out++ = ' ';
        changed = 1;
        continue;
      }
    }
    *out++ = *in++;
  }
  *out = '\0';
  return changed ? CR_UTL_CANON_OK : CR_UTL_CANON_NO_CHANGE;
}

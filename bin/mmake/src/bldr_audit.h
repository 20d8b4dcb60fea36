// bldr_audit.h - the audit around one rebuild in a snapshot view.
#ifndef MMAKE_BLDR_AUDIT_H
#define MMAKE_BLDR_AUDIT_H

#include "ks/list.h"

extern "C" {

typedef struct bldr_audit bldr_audit_t;

// Starts the audit of a rebuild of tgt_name when the working directory is
// in a snapshot view's copy area; null when none runs (outside a view, or
// inside a parent make's audit, which records this one's accesses).
bldr_audit_t* bldr_audit_begin(const char* tgt_name);
// Stops the audit; after a script that succeeded (script_rc 0) turns its
// accesses into a configuration record of tgt_name and its script lines
// (bldr_script_line_t) and adds it to the directory's record cache.  The
// audit file is removed.  0, or 1001 for an unreadable audit.
int bldr_audit_end(bldr_audit_t* a, int script_rc, const char* tgt_name, list_handle_t script);
}

#endif  // MMAKE_BLDR_AUDIT_H

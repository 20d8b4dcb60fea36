/*
 * mmake/bldr_utl.h - the builder's small name helpers that the makefile
 * model calls: the absolute form of a path reachable from the working
 * directory, the ".class" name test and the GNU order-only marker.
 */
#ifndef MMAKE_BLDR_UTL_H
#define MMAKE_BLDR_UTL_H

#include <stddef.h>

#include "ks/list.h"
#include "tbs/oid.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The absolute form of pn (relative names joined to the working directory,
 * "." and ".." folded) into caa_pn.  0, 1084 when it does not fit, 1001
 * when it cannot be formed. */
int bldr_utl_cwd_accessible_abs_pn(const char* pn, size_t sizeof_caa_pn, char* caa_pn);
/* Nonzero when pn matches "%.class". */
int bldr_utl_is_dot_class_pn(const char* pn);
/* 1 when the target name is the order-only separator "|", else 0. */
int bldr_utl_tgt_is_gnu_order_only_specifier(const char* tgt_pn);

struct view_handle;
/* Automatic checkout and checkin of derived objects (tolvtool checkout /
 * checkin -ptime with the make-auto-derived-object comments).  The check:
 * when the object at pn is a checked-out element, its element OID goes to
 * *elem_out (else untouched); 0.  Checkouts: the loaded versions of the
 * target and co-targets (char* list, may be null) not yet checked out;
 * verbose prints each command line; 0, or 1001 when one failed (printed,
 * the others still tried).  Checkins: the derived objects built over
 * checked-out elements; failures are printed. */
int bldr_utl_check_for_checkout(const char* pn, struct view_handle* vh, tbs_oid_t* elem_out);
int bldr_utl_require_auto_do_checkouts(int verbose, const char* tgt_pn, list_handle_t cotargets);
void bldr_utl_require_auto_do_checkins(struct view_handle* vh, int verbose, const char* tgt_pn,
                                       list_handle_t cotargets);

#ifdef __cplusplus
}
#endif

#endif /* MMAKE_BLDR_UTL_H */

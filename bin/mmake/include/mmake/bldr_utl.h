/*
 * mmake/bldr_utl.h - the builder's small name helpers that the makefile
 * model calls: the absolute form of a path reachable from the working
 * directory, the ".class" name test and the GNU order-only marker.
 */
#ifndef MMAKE_BLDR_UTL_H
#define MMAKE_BLDR_UTL_H

#include <stddef.h>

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

#ifdef __cplusplus
}
#endif

#endif /* MMAKE_BLDR_UTL_H */

/*
 * tbs/acl_print.h - printing and writing SID ACLs and role-map ACLs.
 *
 * An entry is one line: the indentation, the principal ("User:<name>",
 * "Group:<name>", "Everyone", "ObjOwner:<name>", "ObjGroup:<name>",
 * "Role:<name>") and its rights.  Rights are named from the application's
 * permission table (name of bit n at index n); a mask equal to the table's
 * full mask prints "Full", bits without a name print as "0x<hex>".  Printed
 * lines go through imsg_print with kind 2; written lines to a stream.
 */
#ifndef TBS_ACL_PRINT_H
#define TBS_ACL_PRINT_H

#include <stdint.h>
#include <stdio.h>

#include "tbs/acl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An ACL without entries: 0, or nonzero on exhaustion. */
int tbs_sid_acl_create(tbs_sid_acl_t** out);

/* Prints the entries, each line indented by indent blanks.  names: nnames
 * right names (may be null); full: the mask that prints "Full" (null or 0:
 * none).  0, or nonzero when the ACL is malformed (nothing printed). */
int tbs_sid_acl_utl_print_indent(const tbs_sid_acl_t* acl, const char* const* names, int nnames,
                                 const uint32_t* full, int indent);
int tbs_sid_acl_utl_print(const tbs_sid_acl_t* acl, const char* const* names, int nnames,
                          const uint32_t* full);
/* Writes the entries to the stream, one "<principal> <rights>" line each. */
int tbs_sid_acl_utl_output(FILE* out, const tbs_sid_acl_t* acl, const char* const* names,
                           int nnames, const uint32_t* full);

/* Reads the text form back: one "<principal> <rights>" line per entry,
 * "User:", "Group:" (a name, or a SID "S-..."), "Everyone" or "Role:"
 * principals, rights as the printer writes them ("Full", names of the
 * table, "0x<hex>", joined by commas); blank lines and lines starting with
 * "#" are skipped.  0 and the ACL, or 1072 with the line's number and what
 * is wrong in *line and why (64 bytes) for text it cannot read. */
int tbs_sid_acl_utl_parse_text(const char* text, size_t len, const char* const* names, int nnames,
                               const uint32_t* full, tbs_sid_acl_t** out, int* line, char* why,
                               size_t why_size);
/* The same from a file: 1002 when it cannot be read. */
int tbs_sid_acl_utl_parse(const char* pname, const char* const* names, int nnames,
                          const uint32_t* full, tbs_sid_acl_t** out, int* line, char* why,
                          size_t why_size);

/* Role-map ACLs: one line per binding, "Role:<name> <member>,<member>". */
int tbs_rolemap_acl_utl_print(const tbs_rolemap_acl_t* acl);
int tbs_rolemap_acl_utl_output(FILE* out, const tbs_rolemap_acl_t* acl);

#ifdef __cplusplus
}
#endif

#endif /* TBS_ACL_PRINT_H */

/*
 * tbs/acl_parse.h - reading the text form of SID ACLs and role-map ACLs
 * (the form tbs/acl_print.h writes), permission sets by name, and the
 * edits of single entries and role bindings.
 *
 * The grammar is written once in platform/tbs/README.md.  Every reader
 * works on a bounded line (TBS_ACL_LINE_MAX bytes); a line that does not
 * parse is reported with its line number and changes nothing.
 *
 * Permission tables: names (bit n at index n, nnames of them) and the mask
 * that "Full" stands for; they come from the repository library's table
 * of the object kind.
 */
#ifndef TBS_ACL_PARSE_H
#define TBS_ACL_PARSE_H

#include <stdint.h>
#include <stdio.h>

#include "tbs/acl.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TBS_ACL_LINE_MAX 1024 /* longest line of an access-list or role-map file */

/* A principal from its text ("User:<name>", "Group:<name>", "Everyone",
 * "ObjOwner", "ObjGroup", "Role:<name>"; users and groups through the
 * system's tables, or as SID text "S-1-..."); the name is an stg_malloc
 * copy, released by tbs_sid_acl_free_id.  0, or nonzero when the text
 * names no principal (*id is then left empty). */
int tbs_sid_acl_utl_id_from_str(const char* text, tbs_acl_principal_t* id);
void tbs_sid_acl_free_id(tbs_acl_principal_t* id);

/* A comma-separated permission text as a mask: "Full", right names (any
 * case) and "0x<hex>" bits.  An empty text is the empty set.  0, or
 * nonzero for a word that names no right. */
int tbs_acl_utl_perm_set_from_str(const char* text, const char* const* names, int nnames,
                                  uint32_t full, uint32_t* mask);
/* The set of `current` without the rights of `removed`. */
int tbs_acl_utl_perm_set_from_combined_strings(const char* current, const char* removed,
                                               const char* const* names, int nnames, uint32_t full,
                                               uint32_t* mask);
/* The text of a mask as the printers write it; 0, or nonzero when it does
 * not fit in size bytes. */
int tbs_acl_utl_perm_set_to_str(uint32_t mask, const char* const* names, int nnames, uint32_t full,
                                char* buf, size_t size);

/* One access-list entry line ("<principal> <rights>") added to *acl; an
 * empty line adds nothing.  0, or nonzero after an error naming the line
 * (a bad principal or right, trailing text, a principal given twice, a
 * line longer than the bound); *acl is unchanged then. */
int tbs_sid_acl_utl_parse_str(const char* line, int line_no, const char* const* names, int nnames,
                              uint32_t full, tbs_sid_acl_t** acl);

/* The principal's entry: 0 with its mask, 1 when it has none, 2 when the
 * ACL is malformed. */
int tbs_sid_acl_find_entry(const tbs_sid_acl_t* acl, const tbs_acl_principal_t* id, uint32_t* mask);
/* Sets (adds or replaces) and removes an entry; the ACL is repacked.  0,
 * or nonzero (remove: 1 when there was no entry). */
int tbs_sid_acl_set_entry(tbs_sid_acl_t** acl, const tbs_acl_principal_t* id, uint32_t mask);
int tbs_sid_acl_remove_entry(tbs_sid_acl_t** acl, const tbs_acl_principal_t* id);

/* Role-map ACLs. */
int tbs_rolemap_acl_create(tbs_rolemap_acl_t** out);
/* A role-map file ("Role:<name> <member>,<member>" a line, "#" comments
 * and blank lines skipped).  0, or nonzero after an error naming the file
 * and line (nothing is made then). */
int tbs_rolemap_acl_utl_parse(const char* path, tbs_rolemap_acl_t** out);
int tbs_rolemap_acl_utl_parse_stream(FILE* in, const char* name, tbs_rolemap_acl_t** out);
/* Nonzero when the principal is bound to the role. */
int tbs_acl_id_in_role(const tbs_rolemap_acl_t* acl, const char* role,
                       const tbs_acl_principal_t* id);
/* Binds and unbinds a principal; a role left without members keeps its
 * binding.  0, or nonzero (remove: 1 when the principal was not bound). */
int tbs_rolemap_acl_add_role_binding(tbs_rolemap_acl_t** acl, const char* role,
                                     const tbs_acl_principal_t* id);
int tbs_rolemap_acl_remove_role_binding(tbs_rolemap_acl_t** acl, const char* role,
                                        const tbs_acl_principal_t* id);

#ifdef __cplusplus
}
#endif

#endif /* TBS_ACL_PARSE_H */

/*
 * tbs/acl.h - SID access-control lists and role-map lists.
 *
 * Principal kinds: 1 user (SID), 2 group (SID), 4 everyone (no value),
 * 5 owner of the object (SID), 6 group of the object (SID), 7 role (name).
 * Any other kind is refused.
 *
 * Unpacked forms live in counted arrays of ks/stg.h (default area); names
 * are stg_malloc copies.  Unpacked entries of kinds 4 and 7 carry
 * CREDUTL_SID_DONTCARE in their SID; entries of SID kinds carry a null name.
 *
 * Packed forms are one block, little-endian, fixed-width; they may be
 * stored or sent as bytes (tbs_*_bytes) and are checked in full whenever
 * they are read.
 *
 * Packed SID ACL:
 *   OFFSET  SIZE  DESCRIPTION
 *   0       4     magic 0x4C434154 ("TACL")
 *   4       4     total size of the block in bytes
 *   8       4     number of entries
 *   12      ...   entries, back to back:
 *                   +0  4  principal kind
 *                   +4  4  access mask
 *                   +8  2  value length v (SID: its counted length; name:
 *                          its length; everyone: 0)
 *                   +10 v  value bytes (no NUL)
 *
 * Packed role-map ACL:
 *   OFFSET  SIZE  DESCRIPTION
 *   0       4     magic 0x414D5254 ("TRMA")
 *   4       4     total size of the block in bytes
 *   8       4     number of bindings
 *   12      ...   bindings, back to back:
 *                   +0  2  role name length r (1..1024)
 *                   +2  r  role name
 *                   +2+r 4 number of members
 *                   then members: 4 kind, 2 value length v, v value bytes
 */
#ifndef TBS_ACL_H
#define TBS_ACL_H

#include <stddef.h>
#include <stdint.h>

#include "ks/credutl.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  TBS_PRINCIPAL_USER = 1,
  TBS_PRINCIPAL_GROUP = 2,
  TBS_PRINCIPAL_EVERYONE = 4,
  TBS_PRINCIPAL_OWNER = 5,
  TBS_PRINCIPAL_OWNER_GROUP = 6,
  TBS_PRINCIPAL_ROLE = 7,
};

#define TBS_ACL_NAME_MAX 1024 /* longest name of a role or principal */
#define TBS_ACL_ENTRIES_MAX 65536

/* A principal: a role-map member, and the front of an ACL entry. */
typedef struct tbs_acl_principal_s {
  uint32_t kind;                /* principal kind */
  uint32_t reserved;            /* 0 */
  char* name;                   /* kinds 4 and 7: the name; else null */
  uint8_t sid[CREDUTL_SID_MAX]; /* kinds 1, 2, 5, 6: the SID; else don't-care */
} tbs_acl_principal_t;

/* An unpacked ACL entry: a principal and its access mask. */
typedef struct tbs_sid_acl_entry_s {
  uint32_t kind;
  uint32_t reserved;
  char* name;
  uint8_t sid[CREDUTL_SID_MAX];
  uint32_t mask; /* access rights granted */
} tbs_sid_acl_entry_t;

/* An unpacked role binding: the role (kind 7) and its members. */
typedef struct tbs_rolemap_binding_s {
  uint32_t kind; /* 7 */
  uint32_t reserved;
  char* name;                   /* the role name */
  uint8_t sid[CREDUTL_SID_MAX]; /* don't-care */
  uint32_t member_count;
  tbs_acl_principal_t* members; /* counted array of member_count */
} tbs_rolemap_binding_t;

typedef struct tbs_sid_acl tbs_sid_acl_t;         /* packed SID ACL */
typedef struct tbs_rolemap_acl tbs_rolemap_acl_t; /* packed role-map ACL */

/* Unpack: 0 with a counted array (null when count is 0), or nonzero when
 * the packed form is malformed (nothing is allocated then). */
int tbs_sid_acl_get_acl(const tbs_sid_acl_t* acl, tbs_sid_acl_entry_t** entries, uint32_t* count);
/* Pack: 0, or nonzero for a bad kind, a malformed SID, a missing or too
 * long name, or exhaustion. */
int tbs_sid_acl_set_acl(const tbs_sid_acl_entry_t* entries, uint32_t count, tbs_sid_acl_t** acl);
void tbs_sid_acl_free_acl(tbs_sid_acl_entry_t* entries, uint32_t count); /* null accepted */
void tbs_sid_acl_free(tbs_sid_acl_t* acl);                               /* null accepted */
/* The packed bytes, and a checked copy of packed bytes. */
const void* tbs_sid_acl_bytes(const tbs_sid_acl_t* acl, size_t* len);
int tbs_sid_acl_from_bytes(const void* bytes, size_t len, tbs_sid_acl_t** acl);

int tbs_rolemap_acl_get_bindings(const tbs_rolemap_acl_t* acl, tbs_rolemap_binding_t** bindings,
                                 uint32_t* count);
int tbs_rolemap_acl_set_bindings(const tbs_rolemap_binding_t* bindings, uint32_t count,
                                 tbs_rolemap_acl_t** acl);
void tbs_rolemap_acl_bindings_free(tbs_rolemap_binding_t* bindings, uint32_t count);
void tbs_rolemap_acl_free(tbs_rolemap_acl_t* acl);
const void* tbs_rolemap_acl_bytes(const tbs_rolemap_acl_t* acl, size_t* len);
int tbs_rolemap_acl_from_bytes(const void* bytes, size_t len, tbs_rolemap_acl_t** acl);

/* The policy ACL with every role entry replaced by the role's members
 * (each with the role entry's mask); roles without a binding and members
 * that are roles drop out.  A principal named more than once gets one
 * entry, in the place of its first, with the union of the masks.  0, or
 * nonzero when an input is malformed or on exhaustion. */
int tbs_rolemap_acl_generate_effective_acl(const tbs_sid_acl_t* policy,
                                           const tbs_rolemap_acl_t* rolemap, tbs_sid_acl_t** out);

/* Adds entry_mask to *accumulated; nonzero when *accumulated now holds
 * every right of requested. */
int tbs_acl_add_and_check_perms(uint32_t requested, uint32_t entry_mask, uint32_t* accumulated);

#ifdef __cplusplus
}
#endif

#endif /* TBS_ACL_H */

/*
 * ks/credutl.h - security identifiers (SIDs) and credentials.
 *
 * A SID is a counted value of at most 34 bytes; its first byte is the
 * length of the whole value, that byte included.  Layout of a SID value:
 *
 *   OFFSET  SIZE  DESCRIPTION
 *   0       1     length of the value in bytes (9 + 4 * count)
 *   1       1     revision (1)
 *   2       1     count of sub-authorities (0..6)
 *   3       6     identifier authority, big-endian
 *   9       4*n   sub-authorities, little-endian 32-bit each
 *
 * Unix users map to S-1-22-1-<uid>, groups to S-1-22-2-<gid>.
 * CREDUTL_SID_NOBODY is S-1-0-0 and CREDUTL_SID_DONTCARE S-1-0-1: no Unix
 * identity ever maps to them.  Both arrays are 34 bytes, zero-padded.
 *
 * Credentials always come from the process's operating-system identity
 * (credutl_get_my_*); nothing here reads identities from the environment.
 *
 * Compact SID credentials: one block, the counted SIDs back to back (the
 * user, the primary group, then the further groups), after a header:
 *
 *   OFFSET  SIZE  DESCRIPTION
 *   0       4     total size of the block in bytes, little-endian
 *   4       4     number of further groups, little-endian
 *   8       ...   SIDs, each as long as its first byte says
 */
#ifndef KS_CREDUTL_H
#define KS_CREDUTL_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CREDUTL_SID_MAX 34

typedef struct credutl_sid {
  uint8_t bytes[CREDUTL_SID_MAX]; /* counted value, zero-padded */
} credutl_sid_t;

extern const uint8_t credutl_sid_nobody[CREDUTL_SID_MAX];
extern const uint8_t credutl_sid_dontcare[CREDUTL_SID_MAX];
#define CREDUTL_SID_NOBODY (credutl_sid_nobody)
#define CREDUTL_SID_DONTCARE (credutl_sid_dontcare)

/* Whole credentials.  Owned by whoever received them; freed with
 * credutl_free_whole_credentials. */
typedef struct credutl_whole_credentials {
  credutl_sid_t user;    /* the user's SID */
  credutl_sid_t group;   /* the primary group's SID */
  uint32_t ngroups;      /* number of further groups */
  credutl_sid_t* groups; /* further groups' SIDs (ngroups entries) */
} credutl_whole_credentials_t;

/* Compact SID credentials (layout above), an opaque block. */
typedef struct credutl_sid_credentials credutl_sid_credentials_t;

/* Nonzero when sid is a well-formed counted SID of at most max bytes. */
int credutl_sid_valid(const uint8_t* sid, size_t max);
/* Nonzero when a and b are equal over the length of a. */
int credutl_sid_eq(const uint8_t* a, const uint8_t* b);
void credutl_uid_to_sid(uid_t uid, credutl_sid_t* out);
void credutl_gid_to_sid(gid_t gid, credutl_sid_t* out);
/* 0 and the id when sid is a Unix user (group) SID, else -1. */
int credutl_sid_to_uid(const uint8_t* sid, uid_t* uid);
int credutl_sid_to_gid(const uint8_t* sid, gid_t* gid);
/* Text form "S-1-22-1-1000"; 0, or nonzero when malformed or cut. */
int credutl_sid_to_str(const uint8_t* sid, char* buf, size_t size);
/* Parses the text form; 0, or nonzero when malformed or too long. */
int credutl_str_to_sid(const char* text, credutl_sid_t* out);

/* The calling process's effective identity. 0, or nonzero on failure. */
int credutl_get_my_whole_credentials(credutl_whole_credentials_t** out);
int credutl_get_my_sid_credentials(credutl_sid_credentials_t** out);
/* The user SID of the process (the "usid"). */
void credutl_getusid(credutl_sid_t* out);

/* Size in bytes of a compact record (its header's word). */
size_t credutl_sid_credentials_size(const credutl_sid_credentials_t* c);
/* Copies a compact record from a buffer after checking it; 0, or nonzero
 * when the bytes are malformed. */
int credutl_sid_credentials_from_bytes(const void* bytes, size_t len,
                                       credutl_sid_credentials_t** out);
/* Expands a compact record; 0, or nonzero when it is malformed. */
int credutl_sid_credentials_to_whole(const credutl_sid_credentials_t* in,
                                     credutl_whole_credentials_t** out);
void credutl_free_whole_credentials(credutl_whole_credentials_t* c); /* null accepted */
void credutl_free_sid_credentials(credutl_sid_credentials_t* c);     /* null accepted */

/* Nonzero when sid is the credentials' user. */
/* Credentials as names: the user's and the primary group's names, then
 * the further groups' names (sysutl names; the SID's text where a SID has
 * no name).  Released with credutl_free_string_credentials. */
typedef struct credutl_string_credentials {
  char* user;
  char* group;
  uint32_t ngroups;
  char** groups;
} credutl_string_credentials_t;
int credutl_sid_credentials_to_string_credentials(const credutl_whole_credentials_t* in,
                                                  credutl_string_credentials_t** out);
void credutl_free_string_credentials(credutl_string_credentials_t* c); /* null accepted */

int credutl_has_user(const credutl_whole_credentials_t* c, const uint8_t* sid);
/* Nonzero when sid is the primary group or one of the further groups. */
int credutl_has_group_whole(const credutl_whole_credentials_t* c, const uint8_t* sid);

/* Nonzero when the process runs with the privileged identity (effective
 * user 0). */
int credutl_is_privileged(void);

#ifdef __cplusplus
}
#endif

#endif /* KS_CREDUTL_H */

/*
 * ks/sysutl_user.h - operating-system users by login name and by security
 * identifier (see ks/credutl.h for the SID layout; Unix users map to
 * S-1-22-1-<uid>).  Users come from the system's user database only, never
 * from the environment.
 */
#ifndef KS_SYSUTL_USER_H
#define KS_SYSUTL_USER_H

#include <stddef.h>
#include <stdint.h>

#include "ks/credutl.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { SYSUTL_USER_OK = 0, SYSUTL_USER_FAILED = 1, SYSUTL_USER_UNKNOWN = 2 };

/* The SID of the user with login name `login`.  `flags` is accepted and
 * unused.  SYSUTL_USER_OK with *sid filled, SYSUTL_USER_UNKNOWN when there
 * is no such user, SYSUTL_USER_FAILED for a null or over-long name or a
 * failure of the user database. */
int sysutl_user_to_usid(const char* login, int flags, credutl_sid_t* sid);

/* The login name of a user SID, copied into out (size bytes).  With
 * `db_only` nonzero a uid without a user-database entry has no name;
 * otherwise it is named "uid<N>".  `flags2` is accepted and unused.
 * 0 when found, nonzero when there is none (out then holds "" when
 * size > 0). */
int sysutl_usid_to_user(const uint8_t* sid, int db_only, int flags2, char* out, size_t size);

/* The full name of a user (the user database's comment field up to its
 * first comma).  0 when the user has a non-empty full name, nonzero
 * otherwise (out then holds "" when size > 0). */
int sysutl_user_to_fullname(const char* login, char* out, size_t size);

/* The SID of the group named `name` (flags accepted and unused); the
 * results of sysutl_user_to_usid. */
int sysutl_group_to_gsid(const char* name, int flags, credutl_sid_t* sid);

/* The name of a group SID, as sysutl_usid_to_user names users ("gid<N>"
 * for a gid without a group-database entry unless db_only). */
int sysutl_gsid_to_group(const uint8_t* sid, int db_only, int flags2, char* out, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* KS_SYSUTL_USER_H */

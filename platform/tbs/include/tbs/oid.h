/*
 * tbs/oid.h - object identifiers (OIDs) and unique identifiers (UUIDs).
 *
 * Both are 16 bytes held in canonical order (the order of the text form),
 * so that copies, hashes and text are the same on every host:
 *
 *   OFFSET  SIZE  DESCRIPTION
 *   0       4     time_low, big-endian
 *   4       2     time_mid, big-endian
 *   6       2     time_hi_and_version, big-endian
 *   8       2     clock sequence (variant in the top bits)
 *   10      6     node
 *
 * Text form: 36 characters, "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in
 * lower-case hex (parsing accepts either case).  An OID carries its UUID as
 * the same 16 bytes.
 */
#ifndef TBS_OID_H
#define TBS_OID_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tbs_uuid_s {
  uint8_t bytes[16];
} tbs_uuid_t;

typedef struct tbs_oid_s {
  uint8_t bytes[16];
} tbs_oid_t;

/* The id of an object within its repository database (the database's own
 * 32-bit id, not an OID); 0 names no object. */
typedef uint32_t tbs_dbid_t;

#define TBS_UUID_STR_SIZE 37 /* text and its NUL */
#define TBS_OID_STR_SIZE 37

extern const tbs_oid_t tbs_oid_null;
extern const tbs_uuid_t tbs_uuid_null;
#define TBS_OID_NULL (tbs_oid_null)
#define TBS_UUID_NULL (tbs_uuid_null)

/* Nonzero when equal. */
int tbs_oid_eq(const tbs_oid_t* a, const tbs_oid_t* b);
int tbs_uuid_eq(const tbs_uuid_t* a, const tbs_uuid_t* b);
int tbs_oid_is_null(const tbs_oid_t* o);
int tbs_uuid_is_null(const tbs_uuid_t* u);

/* A 32-bit hash of the 16 bytes (32-bit FNV-1a), the same on every host and
 * run.  Not unique: confirm every match with the equality test. */
uint32_t tbs_oid_to_hash32(const tbs_oid_t* o);
uint32_t tbs_uuid_to_hash32(const tbs_uuid_t* u);

/* The UUID an OID carries, and the OID form of a UUID. */
void tbs_oid_to_uuid(const tbs_oid_t* o, tbs_uuid_t* u);
void tbs_uuid_to_oid(const tbs_uuid_t* u, tbs_oid_t* o);

/* Text forms.  The writers return 0, or nonzero when size is below 37 (an
 * empty text is then stored when size > 0); the parsers return 0, or
 * nonzero for anything but the exact text form (out is then untouched). */
int tbs_oid_to_str(const tbs_oid_t* o, char* buf, size_t size);
int tbs_uuid_to_str(const tbs_uuid_t* u, char* buf, size_t size);
int tbs_str_to_oid(const char* text, tbs_oid_t* o);
int tbs_str_to_uuid(const char* text, tbs_uuid_t* u);
/* The second text form of an OID: its 16 bytes as four groups of eight
 * lower-case hex digits joined by "." (35 characters); 0, or nonzero when
 * size is below 36 (an empty text is then stored when size > 0). */
#define TBS_OID_DSTR_SIZE 36
int tbs_oid_to_dstr(const tbs_oid_t* o, char* buf, size_t size);

/* New random identifiers (version 4, RFC variant).  0, or nonzero when the
 * system's random source fails. */
int tbs_uuid_create(tbs_uuid_t* u);
int tbs_oid_create(tbs_oid_t* o);

#ifdef __cplusplus
}
#endif

#endif /* TBS_OID_H */

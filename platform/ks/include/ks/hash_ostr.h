/*
 * ks/hash_ostr.h - ordered string hash tables: string keys with value
 * slots of a fixed size, walked in the order in which the keys were first
 * entered (a removed key that is entered again goes to the end).
 *
 * Slots are zero-filled at entry and stay at their address until the key
 * is removed or the table deleted.  Walks use a cursor that starts at 0;
 * hash_ostr_next_in_order returns 0 and sets the cursor back to 0 after the
 * last entry.  Entering keys during a walk is allowed (they come later in
 * the same walk); removing the entry just handed back is allowed too.
 */
#ifndef KS_HASH_OSTR_H
#define KS_HASH_OSTR_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct hash_ostr hash_ostr_t;

/* The bucket count is a size hint.  Null on exhaustion. */
hash_ostr_t* hash_ostr_create(size_t buckets, size_t slot_size);
/* 0 when the key was new, 1 when present, -1 on exhaustion; *slot (when
 * slot is not null) receives the entry's value slot. */
int hash_ostr_enter(hash_ostr_t* t, const char* key, void** slot);
void* hash_ostr_lookup(const hash_ostr_t* t, const char* key); /* slot or null */
int hash_ostr_remove(hash_ostr_t* t, const char* key);         /* 1 removed, 0 absent */
/* A key's length and hash, the same in every table: a key looked up in
 * several tables in turn is measured and hashed once. */
typedef struct hash_ostr_key {
  const char* key;
  size_t len;
  uint64_t hash;
} hash_ostr_key_t;
void hash_ostr_key(const char* key, hash_ostr_key_t* k);
void* hash_ostr_lookup_key(const hash_ostr_t* t, const hash_ostr_key_t* k); /* slot or null */
/* 1 with the next entry's key and slot, 0 at the end. */
int hash_ostr_next_in_order(const hash_ostr_t* t, uint64_t* cursor, const char** key, void** slot);
size_t hash_ostr_count(const hash_ostr_t* t);
/* Deletes the table and sets *t to null (null accepted). */
void hash_ostr_delete(hash_ostr_t** t);

#ifdef __cplusplus
}
#endif

#endif /* KS_HASH_OSTR_H */

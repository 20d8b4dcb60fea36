/*
 * ks/hash.h - hash tables with fixed-size value slots.
 *
 * Three key families share one table type: strings (copied, compared
 * byte for byte), fixed-length byte keys (hash_flen_*) and integers
 * (hash_int_*, keys of 4 or 8 bytes).  Every entry owns a zero-filled value
 * slot of the table's slot size; callers store into the slot they are
 * handed.  Slots stay at their address until the entry is removed or the
 * table deleted.
 *
 * Scans: a hash_scan_t starts at 0; hash_*_next hands back one entry per
 * call and returns 0 at the end.  Entering or removing entries during a
 * scan may make it skip or repeat entries (never crash).
 */
#ifndef KS_HASH_H
#define KS_HASH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct hash_table hash_table_t;
typedef uint64_t hash_scan_t;

/* String keys; slot_size bytes of value per entry.  Null on exhaustion. */
hash_table_t* hash_str_create(size_t buckets, size_t slot_size);
/* 0 when the key was new, 1 when present; *slot receives the value slot
 * (may be null).  -1 on exhaustion. */
int hash_str_enter(hash_table_t* t, const char* key, void** slot);
void* hash_str_lookup(hash_table_t* t, const char* key); /* slot or null */
int hash_str_remove(hash_table_t* t, const char* key);   /* 1 removed, 0 absent */
int hash_str_next(hash_table_t* t, hash_scan_t* scan, const char** key, void** slot);

/* Fixed-length byte keys of key_size bytes. */
hash_table_t* hash_flen_create(size_t buckets, size_t key_size, size_t slot_size);
int hash_flen_enter(hash_table_t* t, const void* key, void** slot);
void* hash_flen_lookup(hash_table_t* t, const void* key);
int hash_flen_remove(hash_table_t* t, const void* key);
int hash_flen_next(hash_table_t* t, hash_scan_t* scan, const void** key, void** slot);

/* Tables with the caller's hash and equality callbacks: the table keeps
 * the key pointer given to enter (the caller owns what it points to) and
 * never reads the key except through the callbacks.  The value slot is
 * at least pointer-sized; `flags` is accepted and unused.  Scans hand back
 * the stored key pointers without calling the callbacks. */
typedef uint32_t (*hash_key_fn)(const void* key, size_t key_size);
typedef int (*hash_eq_fn)(const void* a, const void* b, size_t key_size); /* nonzero: equal */
hash_table_t* hash_flen_create_with_fns(size_t buckets, size_t slot_size, unsigned flags,
                                        size_t key_size, hash_key_fn hash, hash_eq_fn equal);
/* Removes key.  When found returns 1 and hands back the stored key and
 * the entry's slot, which stay readable until the next change of the
 * table; 0 when absent. */
int hash_flen_free(hash_table_t* t, const void* key, const void** stored_key, void** slot);
/* Ends a scan (the handle returns to 0). */
void hash_term_scan(hash_table_t* t, hash_scan_t* scan);
/* Prints the table's statistics, or its entries (keys in hex), as output. */
void hash_dump_stats(const hash_table_t* t);
void hash_dump(const hash_table_t* t);

/* Integer keys of key_size bytes (4 or 8); the value slot holds one
 * pointer-sized value. */
hash_table_t* hash_int_create(size_t buckets, size_t key_size);
int hash_int_enter(hash_table_t* t, uint64_t key, void** slot);
void* hash_int_lookup(hash_table_t* t, uint64_t key);
int hash_int_remove(hash_table_t* t, uint64_t key);
int hash_int_next(hash_table_t* t, hash_scan_t* scan, uint64_t* key, void** slot);

/* Lets the table grow its bucket array as it fills. */
void hash_set_dynamic(hash_table_t* t, int on);
size_t hash_count(const hash_table_t* t);
void hash_delete_ht(hash_table_t* t); /* null accepted */

#ifdef __cplusplus
}
#endif

#endif /* KS_HASH_H */

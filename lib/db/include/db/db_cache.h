// db/db_cache.h - a bounded key/data cache with least-recently-used eviction
// under a byte budget (used by dump and reload).
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint32_t (*db_cache_hash_fn)(const void* key);
typedef int (*db_cache_eq_fn)(const void* key, const void* stored_key);  // nonzero: equal
typedef void (*db_cache_release_fn)(const void* key, void* data);

typedef struct db_cache_entry db_cache_entry_t;

typedef struct db_cache {
  uint32_t nbuckets;  // fixed at creation
  uint32_t budget;    // bound of the sum of entry costs
  db_cache_hash_fn hash;
  db_cache_eq_fn equal;
  db_cache_release_fn release;  // may be null
  db_cache_entry_t** buckets;
  db_cache_entry_t* newest;
  db_cache_entry_t* oldest;
  uint32_t total_cost;
  uint32_t largest_cost;  // largest entry cost ever added
  uint32_t count;
  uint32_t probes, hits;
  int copy_key, copy_data;
} db_cache_t;

db_cache_t* db__cache_alloc(uint32_t nbuckets, uint32_t budget, int copy_key, int copy_data,
                            db_cache_hash_fn hash, db_cache_eq_fn equal,
                            db_cache_release_fn release);
// Adds an entry (no duplicate test); *key_ptr and *data_ptr receive the
// addresses of the entry's key and data pointers (data: the entry's data
// area with copy_data, for the caller to fill; else null).
void db__cache_add_entry(db_cache_t* c, const void* key, uint32_t key_len, uint32_t data_len,
                         void*** key_ptr, void*** data_ptr);
int db__cache_find_entry(db_cache_t* c, const void* key, void** data);
void db__cache_stats(const db_cache_t* c, uint32_t* total_cost, uint32_t* largest_cost,
                     uint32_t* count, uint32_t* probes, uint32_t* hits);
void db__cache_free(db_cache_t** c);

// db__cache.cpp - the bounded entry cache.
//
// Every entry is on its bucket's chain (newest first) and on the recency
// list (newest .. oldest).  Its cost is key length + data length + 8; adding
// an entry first evicts the oldest entries while the total exceeds the
// budget, so a single entry larger than the budget is still kept.  A found
// entry moves to the newest end.  Entries live in one block each: the
// header, then the copied key (padded to 8 bytes), then the data area.
#include "db/db_cache.h"

#include <cstring>

#include "db/db_err.h"
#include "ks/imsg.h"
#include "ks/stg.h"

#define DB__UNIT "lib/db/db__cache"

struct db_cache_entry {
  db_cache_entry_t* older;
  db_cache_entry_t* newer;
  db_cache_entry_t* next;  // next in the bucket chain
  uint32_t cost;
  uint32_t bucket;
  void* data;
  void* key;
};

namespace {

size_t pad8(size_t n) {
  return (n + 7) & ~(size_t)7;
}

void recency_unlink(db_cache_t* c, db_cache_entry_t* e) {
  if (e->older)
    e->older->newer = e->newer;
  else
    c->oldest = e->newer;
  if (e->newer)
    e->newer->older = e->older;
  else
    c->newest = e->older;
  e->older = e->newer = nullptr;
}

void recency_push_newest(db_cache_t* c, db_cache_entry_t* e) {
  e->older = c->newest;
  e->newer = nullptr;
  if (c->newest) c->newest->newer = e;
  c->newest = e;
  if (!c->oldest) c->oldest = e;
}

void drop(db_cache_t* c, db_cache_entry_t* e) {
  recency_unlink(c, e);
  for (db_cache_entry_t** p = &c->buckets[e->bucket]; *p; p = &(*p)->next)
    if (*p == e) {
      *p = e->next;
      break;
    }
  c->total_cost -= e->cost;
  if (c->release) c->release(e->key, e->data);
  if (imsg_get_desired_verbosity() >= 3 && imsg_should_trace("libdb", 3))
    imsg_print(IMSG_TRACE, nullptr, -1, "shrink: dumping entry sized %#lx\n",
               (unsigned long)e->cost);
  stg_free(e);
  c->count--;
}

}  // namespace

db_cache_t* db__cache_alloc(uint32_t nbuckets, uint32_t budget, int copy_key, int copy_data,
                            db_cache_hash_fn hash, db_cache_eq_fn equal,
                            db_cache_release_fn release) {
  if (nbuckets == 0 || !hash || !equal) DB_INTERNAL(nullptr);
  db_cache_t* c = (db_cache_t*)stg_calloc(1, sizeof *c);
  if (!c) DB_INTERNAL(nullptr);
  c->buckets = (db_cache_entry_t**)stg_calloc(nbuckets, sizeof *c->buckets);
  if (!c->buckets) {
    stg_free(c);
    DB_INTERNAL(nullptr);
  }
  c->nbuckets = nbuckets;
  c->budget = budget;
  c->hash = hash;
  c->equal = equal;
  c->release = release;
  c->copy_key = copy_key;
  c->copy_data = copy_data;
  return c;
}

void db__cache_add_entry(db_cache_t* c, const void* key, uint32_t key_len, uint32_t data_len,
                         void*** key_ptr, void*** data_ptr) {
  uint64_t cost64 = (uint64_t)key_len + data_len + 8;
  if (cost64 > UINT32_MAX - (uint64_t)c->total_cost) DB_INTERNAL(nullptr);
  uint32_t cost = (uint32_t)cost64;
  c->total_cost += cost;
  while (c->total_cost > c->budget && c->oldest) drop(c, c->oldest);
  size_t key_area = c->copy_key ? pad8(key_len) : 0;
  size_t size = sizeof(db_cache_entry_t) + key_area + (c->copy_data ? data_len : 0);
  db_cache_entry_t* e = (db_cache_entry_t*)stg_calloc(1, size);
  if (!e) {
    c->total_cost -= cost;
    DB_INTERNAL(nullptr);
  }
  uint8_t* tail = (uint8_t*)(e + 1);
  e->cost = cost;
  if (cost > c->largest_cost) c->largest_cost = cost;
  if (c->copy_key) {
    if (key_len) memcpy(tail, key, key_len);
    e->key = tail;
  } else {
    e->key = (void*)key;
  }
  e->data = c->copy_data ? tail + key_area : nullptr;
  e->bucket = c->hash(e->key) % c->nbuckets;
  e->next = c->buckets[e->bucket];
  c->buckets[e->bucket] = e;
  recency_push_newest(c, e);
  c->count++;
  if (key_ptr) *key_ptr = &e->key;
  if (data_ptr) *data_ptr = &e->data;
}

int db__cache_find_entry(db_cache_t* c, const void* key, void** data) {
  c->probes++;
  for (db_cache_entry_t* e = c->buckets[c->hash(key) % c->nbuckets]; e; e = e->next)
    if (c->equal(key, e->key)) {
      if (data) *data = e->data;
      recency_unlink(c, e);
      recency_push_newest(c, e);
      c->hits++;
      return 1;
    }
  return 0;
}

void db__cache_stats(const db_cache_t* c, uint32_t* total_cost, uint32_t* largest_cost,
                     uint32_t* count, uint32_t* probes, uint32_t* hits) {
  if (total_cost) *total_cost = c->total_cost;
  if (largest_cost) *largest_cost = c->largest_cost;
  if (count) *count = c->count;
  if (probes) *probes = c->probes;
  if (hits) *hits = c->hits;
}

void db__cache_free(db_cache_t** cp) {
  if (!cp || !*cp) return;
  db_cache_t* c = *cp;
  while (c->oldest) drop(c, c->oldest);
  stg_free(c->buckets);
  stg_free(c);
  *cp = nullptr;
}

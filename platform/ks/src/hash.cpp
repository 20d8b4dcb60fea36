// hash.cpp - chained hash tables with fixed-size value slots.
//
// One table type serves string, fixed-length and integer keys: a node
// carries the key bytes and the zero-filled value slot in one block.  A scan
// cookie is (bucket + 1) << 32 | position in the bucket's chain.

#include "ks/hash.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ks/imsg.h"
#include "os/bytes.h"

namespace {

enum class key_kind { str, flen, integer };

struct node {
  node* next;      // next node of the bucket
  uint64_t hash;   // full hash of the key
  size_t key_len;  // key bytes (strings: with the NUL)
                   // followed by: slot (slot_size bytes, aligned to 16), key bytes
};

constexpr size_t kSlotOffset = (sizeof(node) + 15) & ~size_t(15);

uint64_t hash__fnv(const void* p, size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) {
    h ^= b[i];
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

struct hash_table {
  key_kind kind;
  hash_key_fn hash_fn = nullptr;  // caller's callbacks: keys kept by pointer
  hash_eq_fn eq_fn = nullptr;
  node* removed = nullptr;  // last removed entry, freed at the next change
  size_t key_size;          // flen and integer keys
  size_t slot_size;         // value bytes per entry
  bool dynamic = false;
  size_t count = 0;
  std::vector<node*> buckets;
};

namespace {

void* hash__slot(node* n) {
  return reinterpret_cast<char*>(n) + kSlotOffset;
}
char* hash__key(hash_table* t, node* n) {
  return reinterpret_cast<char*>(n) + kSlotOffset + ((t->slot_size + 15) & ~size_t(15));
}

hash_table* hash__create(key_kind kind, size_t buckets, size_t key_size, size_t slot_size) {
  hash_table* t = new (std::nothrow) hash_table;
  if (!t) return nullptr;
  t->kind = kind;
  t->key_size = key_size;
  t->slot_size = slot_size;
  try {
    t->buckets.assign(buckets ? buckets : 1, nullptr);
  } catch (...) {
    delete t;
    return nullptr;
  }
  return t;
}

const void* hash__stored_ptr(hash_table* t, node* n) {
  const void* p;
  std::memcpy(&p, hash__key(t, n), sizeof p);
  return p;
}

// By-pointer tables hash and compare through the callbacks; `key` is then
// the address of the caller's key pointer.
uint64_t hash__hash(hash_table* t, const void* key, size_t len) {
  if (t->hash_fn) {
    const void* p;
    std::memcpy(&p, key, sizeof p);
    return t->hash_fn(p, t->key_size);
  }
  return hash__fnv(key, len);
}

node** hash__find(hash_table* t, const void* key, size_t len, uint64_t h) {
  node** pp = &t->buckets[h % t->buckets.size()];
  for (; *pp; pp = &(*pp)->next) {
    if ((*pp)->hash != h || (*pp)->key_len != len) continue;
    if (t->eq_fn) {
      const void* p;
      std::memcpy(&p, key, sizeof p);
      if (t->eq_fn(hash__stored_ptr(t, *pp), p, t->key_size)) return pp;
    } else if (std::memcmp(hash__key(t, *pp), key, len) == 0) {
      return pp;
    }
  }
  return pp;
}

void hash__drop_removed(hash_table* t) {
  std::free(t->removed);
  t->removed = nullptr;
}

void hash__grow(hash_table* t) {
  std::vector<node*> fresh;
  try {
    fresh.assign(t->buckets.size() * 2 + 1, nullptr);
  } catch (...) {
    return;  // keep the current buckets: only slower
  }
  for (node* n : t->buckets) {
    while (n) {
      node* next = n->next;
      node** b = &fresh[n->hash % fresh.size()];
      n->next = *b;
      *b = n;
      n = next;
    }
  }
  t->buckets.swap(fresh);
}

int hash__enter(hash_table* t, const void* key, size_t len, void** slot) {
  hash__drop_removed(t);
  uint64_t h = hash__hash(t, key, len);
  node** pp = hash__find(t, key, len, h);
  if (*pp) {
    if (slot) *slot = hash__slot(*pp);
    return 1;
  }
  size_t bytes = kSlotOffset + ((t->slot_size + 15) & ~size_t(15)) + len;
  node* n = static_cast<node*>(std::calloc(1, bytes));
  if (!n) return -1;
  n->hash = h;
  n->key_len = len;
  std::memcpy(hash__key(t, n), key, len);
  n->next = nullptr;
  *pp = n;
  ++t->count;
  if (slot) *slot = hash__slot(n);
  if (t->dynamic && t->count > 2 * t->buckets.size()) hash__grow(t);
  return 0;
}

void* hash__lookup(hash_table* t, const void* key, size_t len) {
  node** pp = hash__find(t, key, len, hash__hash(t, key, len));
  return *pp ? hash__slot(*pp) : nullptr;
}

node* hash__unlink(hash_table* t, const void* key, size_t len) {
  hash__drop_removed(t);
  node** pp = hash__find(t, key, len, hash__hash(t, key, len));
  if (!*pp) return nullptr;
  node* n = *pp;
  *pp = n->next;
  --t->count;
  return n;
}

int hash__remove(hash_table* t, const void* key, size_t len) {
  node* n = hash__unlink(t, key, len);
  std::free(n);
  return n != nullptr;
}

node* hash__next(hash_table* t, hash_scan_t* scan) {
  uint64_t bucket = *scan >> 32;  // bucket + 1; 0 = not started
  uint64_t pos = *scan & 0xffffffffu;
  if (bucket == 0) {
    bucket = 1;
    pos = 0;
  }
  for (; bucket <= t->buckets.size(); ++bucket, pos = 0) {
    node* n = t->buckets[bucket - 1];
    for (uint64_t i = 0; n && i < pos; ++i) n = n->next;
    if (n) {
      *scan = (bucket << 32) | (pos + 1);
      return n;
    }
  }
  *scan = (uint64_t(t->buckets.size()) + 1) << 32;
  return nullptr;
}

void hash__int_key(hash_table* t, uint64_t key, unsigned char out[8]) {
  // Little-endian bytes of the key, cut to the key size.
  os_put_le64(out, key);
  (void)t;
}

}  // namespace

extern "C" {

hash_table_t* hash_str_create(size_t buckets, size_t slot_size) {
  return hash__create(key_kind::str, buckets, 0, slot_size);
}
int hash_str_enter(hash_table_t* t, const char* key, void** slot) {
  if (!t || !key) return -1;
  return hash__enter(t, key, std::strlen(key) + 1, slot);
}
void* hash_str_lookup(hash_table_t* t, const char* key) {
  return (t && key) ? hash__lookup(t, key, std::strlen(key) + 1) : nullptr;
}
int hash_str_remove(hash_table_t* t, const char* key) {
  return (t && key) ? hash__remove(t, key, std::strlen(key) + 1) : 0;
}
int hash_str_next(hash_table_t* t, hash_scan_t* scan, const char** key, void** slot) {
  if (!t || !scan) return 0;
  node* n = hash__next(t, scan);
  if (!n) return 0;
  if (key) *key = hash__key(t, n);
  if (slot) *slot = hash__slot(n);
  return 1;
}

hash_table_t* hash_flen_create(size_t buckets, size_t key_size, size_t slot_size) {
  return key_size ? hash__create(key_kind::flen, buckets, key_size, slot_size) : nullptr;
}
// By-pointer tables store the pointer itself as the key bytes.
#define HASH__FLEN_KEY(t, key) ((t)->hash_fn ? static_cast<const void*>(&(key)) : (key))
#define HASH__FLEN_LEN(t) ((t)->hash_fn ? sizeof(void*) : (t)->key_size)

int hash_flen_enter(hash_table_t* t, const void* key, void** slot) {
  return (t && key) ? hash__enter(t, HASH__FLEN_KEY(t, key), HASH__FLEN_LEN(t), slot) : -1;
}
void* hash_flen_lookup(hash_table_t* t, const void* key) {
  return (t && key) ? hash__lookup(t, HASH__FLEN_KEY(t, key), HASH__FLEN_LEN(t)) : nullptr;
}
int hash_flen_remove(hash_table_t* t, const void* key) {
  return (t && key) ? hash__remove(t, HASH__FLEN_KEY(t, key), HASH__FLEN_LEN(t)) : 0;
}
int hash_flen_free(hash_table_t* t, const void* key, const void** stored_key, void** slot) {
  if (!t || !key) return 0;
  node* n = hash__unlink(t, HASH__FLEN_KEY(t, key), HASH__FLEN_LEN(t));
  if (!n) return 0;
  t->removed = n;  // stays readable until the next change
  if (stored_key) *stored_key = t->hash_fn ? hash__stored_ptr(t, n) : hash__key(t, n);
  if (slot) *slot = hash__slot(n);
  return 1;
}
int hash_flen_next(hash_table_t* t, hash_scan_t* scan, const void** key, void** slot) {
  if (!t || !scan) return 0;
  node* n = hash__next(t, scan);
  if (!n) return 0;
  if (key) *key = t->hash_fn ? hash__stored_ptr(t, n) : hash__key(t, n);
  if (slot) *slot = hash__slot(n);
  return 1;
}

hash_table_t* hash_flen_create_with_fns(size_t buckets, size_t slot_size, unsigned flags,
                                        size_t key_size, hash_key_fn hash, hash_eq_fn equal) {
  (void)flags;
  if (!hash || !equal) return nullptr;
  if (slot_size < sizeof(void*)) slot_size = sizeof(void*);
  hash_table* t = hash__create(key_kind::flen, buckets, key_size, slot_size);
  if (t) {
    t->hash_fn = hash;
    t->eq_fn = equal;
  }
  return t;
}

void hash_term_scan(hash_table_t* t, hash_scan_t* scan) {
  (void)t;
  if (scan) *scan = 0;
}

void hash_dump_stats(const hash_table_t* t) {
  if (!t) return;
  size_t used = 0, longest = 0;
  for (node* n : t->buckets) {
    size_t len = 0;
    for (; n; n = n->next) ++len;
    used += len > 0;
    longest = len > longest ? len : longest;
  }
  imsg_print(IMSG_OUTPUT, nullptr, -1,
             "hash table: %zu entries, %zu buckets, %zu used, longest chain %zu\n", t->count,
             t->buckets.size(), used, longest);
}

void hash_dump(const hash_table_t* t) {
  if (!t) return;
  hash_dump_stats(t);
  auto* mt = const_cast<hash_table_t*>(t);
  for (size_t b = 0; b < t->buckets.size(); ++b) {
    for (node* n = t->buckets[b]; n; n = n->next) {
      std::string hex;
      const unsigned char* k = reinterpret_cast<const unsigned char*>(hash__key(mt, n));
      size_t len = t->kind == key_kind::str ? n->key_len - 1 : n->key_len;
      for (size_t i = 0; i < len && i < 64; ++i) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[k[i] >> 4];
        hex += digits[k[i] & 15];
      }
      imsg_print(IMSG_OUTPUT, nullptr, -1, "  [%zu] %s\n", b, hex.c_str());
    }
  }
}

hash_table_t* hash_int_create(size_t buckets, size_t key_size) {
  if (key_size != 4 && key_size != 8) key_size = 8;
  return hash__create(key_kind::integer, buckets, key_size, sizeof(void*));
}
int hash_int_enter(hash_table_t* t, uint64_t key, void** slot) {
  if (!t) return -1;
  unsigned char k[8];
  hash__int_key(t, key, k);
  return hash__enter(t, k, t->key_size, slot);
}
void* hash_int_lookup(hash_table_t* t, uint64_t key) {
  if (!t) return nullptr;
  unsigned char k[8];
  hash__int_key(t, key, k);
  return hash__lookup(t, k, t->key_size);
}
int hash_int_remove(hash_table_t* t, uint64_t key) {
  if (!t) return 0;
  unsigned char k[8];
  hash__int_key(t, key, k);
  return hash__remove(t, k, t->key_size);
}
int hash_int_next(hash_table_t* t, hash_scan_t* scan, uint64_t* key, void** slot) {
  if (!t || !scan) return 0;
  node* n = hash__next(t, scan);
  if (!n) return 0;
  if (key) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(hash__key(t, n));
    uint64_t v = 0;
    for (size_t i = 0; i < t->key_size; ++i) v |= uint64_t(b[i]) << (8 * i);
    *key = v;
  }
  if (slot) *slot = hash__slot(n);
  return 1;
}

void hash_set_dynamic(hash_table_t* t, int on) {
  if (t) t->dynamic = on != 0;
}

size_t hash_count(const hash_table_t* t) {
  return t ? t->count : 0;
}

void hash_delete_ht(hash_table_t* t) {
  if (!t) return;
  hash__drop_removed(t);
  for (node* n : t->buckets) {
    while (n) {
      node* next = n->next;
      std::free(n);
      n = next;
    }
  }
  delete t;
}

}  // extern "C"

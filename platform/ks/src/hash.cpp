// hash.cpp - chained hash tables with fixed-size value slots.
//
// One table type serves string, fixed-length and integer keys: a node
// carries the key bytes and the zero-filled value slot in one block.  A scan
// cookie is (bucket + 1) << 32 | position in the bucket's chain.

#include "ks/hash.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

enum class key_kind { str, flen, integer };

struct node {
    node *next;       // next node of the bucket
    uint64_t hash;    // full hash of the key
    size_t key_len;   // key bytes (strings: with the NUL)
    // followed by: slot (slot_size bytes, aligned to 16), key bytes
};

constexpr size_t kSlotOffset = (sizeof(node) + 15) & ~size_t(15);

uint64_t hash__fnv(const void *p, size_t n) {
    const unsigned char *b = static_cast<const unsigned char *>(p);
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
    size_t key_size;    // flen and integer keys
    size_t slot_size;   // value bytes per entry
    bool dynamic = false;
    size_t count = 0;
    std::vector<node *> buckets;
};

namespace {

void *hash__slot(node *n) { return reinterpret_cast<char *>(n) + kSlotOffset; }
char *hash__key(hash_table *t, node *n) {
    return reinterpret_cast<char *>(n) + kSlotOffset + ((t->slot_size + 15) & ~size_t(15));
}

hash_table *hash__create(key_kind kind, size_t buckets, size_t key_size, size_t slot_size) {
    hash_table *t = new (std::nothrow) hash_table;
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

node **hash__find(hash_table *t, const void *key, size_t len, uint64_t h) {
    node **pp = &t->buckets[h % t->buckets.size()];
    for (; *pp; pp = &(*pp)->next)
        if ((*pp)->hash == h && (*pp)->key_len == len && std::memcmp(hash__key(t, *pp), key, len) == 0)
            return pp;
    return pp;
}

void hash__grow(hash_table *t) {
    std::vector<node *> fresh;
    try {
        fresh.assign(t->buckets.size() * 2 + 1, nullptr);
    } catch (...) {
        return;  // keep the current buckets: only slower
    }
    for (node *n : t->buckets) {
        while (n) {
            node *next = n->next;
            node **b = &fresh[n->hash % fresh.size()];
            n->next = *b;
            *b = n;
            n = next;
        }
    }
    t->buckets.swap(fresh);
}

int hash__enter(hash_table *t, const void *key, size_t len, void **slot) {
    uint64_t h = hash__fnv(key, len);
    node **pp = hash__find(t, key, len, h);
    if (*pp) {
        if (slot) *slot = hash__slot(*pp);
        return 1;
    }
    size_t bytes = kSlotOffset + ((t->slot_size + 15) & ~size_t(15)) + len;
    node *n = static_cast<node *>(std::calloc(1, bytes));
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

void *hash__lookup(hash_table *t, const void *key, size_t len) {
    node **pp = hash__find(t, key, len, hash__fnv(key, len));
    return *pp ? hash__slot(*pp) : nullptr;
}

int hash__remove(hash_table *t, const void *key, size_t len) {
    node **pp = hash__find(t, key, len, hash__fnv(key, len));
    if (!*pp) return 0;
    node *n = *pp;
    *pp = n->next;
    std::free(n);
    --t->count;
    return 1;
}

node *hash__next(hash_table *t, hash_scan_t *scan) {
    uint64_t bucket = *scan >> 32;   // bucket + 1; 0 = not started
    uint64_t pos = *scan & 0xffffffffu;
    if (bucket == 0) {
        bucket = 1;
        pos = 0;
    }
    for (; bucket <= t->buckets.size(); ++bucket, pos = 0) {
        node *n = t->buckets[bucket - 1];
        for (uint64_t i = 0; n && i < pos; ++i) n = n->next;
        if (n) {
            *scan = (bucket << 32) | (pos + 1);
            return n;
        }
    }
    *scan = (uint64_t(t->buckets.size()) + 1) << 32;
    return nullptr;
}

void hash__int_key(hash_table *t, uint64_t key, unsigned char out[8]) {
    // Little-endian bytes of the key, cut to the key size.
    for (size_t i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(key >> (8 * i));
    (void)t;
}

}  // namespace

extern "C" {

hash_table_t *hash_str_create(size_t buckets, size_t slot_size) {
    return hash__create(key_kind::str, buckets, 0, slot_size);
}
int hash_str_enter(hash_table_t *t, const char *key, void **slot) {
    if (!t || !key) return -1;
    return hash__enter(t, key, std::strlen(key) + 1, slot);
}
void *hash_str_lookup(hash_table_t *t, const char *key) {
    return (t && key) ? hash__lookup(t, key, std::strlen(key) + 1) : nullptr;
}
int hash_str_remove(hash_table_t *t, const char *key) {
    return (t && key) ? hash__remove(t, key, std::strlen(key) + 1) : 0;
}
int hash_str_next(hash_table_t *t, hash_scan_t *scan, const char **key, void **slot) {
    if (!t || !scan) return 0;
    node *n = hash__next(t, scan);
    if (!n) return 0;
    if (key) *key = hash__key(t, n);
    if (slot) *slot = hash__slot(n);
    return 1;
}

hash_table_t *hash_flen_create(size_t buckets, size_t key_size, size_t slot_size) {
    return key_size ? hash__create(key_kind::flen, buckets, key_size, slot_size) : nullptr;
}
int hash_flen_enter(hash_table_t *t, const void *key, void **slot) {
    return (t && key) ? hash__enter(t, key, t->key_size, slot) : -1;
}
void *hash_flen_lookup(hash_table_t *t, const void *key) {
    return (t && key) ? hash__lookup(t, key, t->key_size) : nullptr;
}
int hash_flen_remove(hash_table_t *t, const void *key) {
    return (t && key) ? hash__remove(t, key, t->key_size) : 0;
}
int hash_flen_next(hash_table_t *t, hash_scan_t *scan, const void **key, void **slot) {
    if (!t || !scan) return 0;
    node *n = hash__next(t, scan);
    if (!n) return 0;
    if (key) *key = hash__key(t, n);
    if (slot) *slot = hash__slot(n);
    return 1;
}

hash_table_t *hash_int_create(size_t buckets, size_t key_size) {
    if (key_size != 4 && key_size != 8) key_size = 8;
    return hash__create(key_kind::integer, buckets, key_size, sizeof(void *));
}
int hash_int_enter(hash_table_t *t, uint64_t key, void **slot) {
    if (!t) return -1;
    unsigned char k[8];
    hash__int_key(t, key, k);
    return hash__enter(t, k, t->key_size, slot);
}
void *hash_int_lookup(hash_table_t *t, uint64_t key) {
    if (!t) return nullptr;
    unsigned char k[8];
    hash__int_key(t, key, k);
    return hash__lookup(t, k, t->key_size);
}
int hash_int_remove(hash_table_t *t, uint64_t key) {
    if (!t) return 0;
    unsigned char k[8];
    hash__int_key(t, key, k);
    return hash__remove(t, k, t->key_size);
}
int hash_int_next(hash_table_t *t, hash_scan_t *scan, uint64_t *key, void **slot) {
    if (!t || !scan) return 0;
    node *n = hash__next(t, scan);
    if (!n) return 0;
    if (key) {
        const unsigned char *b = reinterpret_cast<const unsigned char *>(hash__key(t, n));
        uint64_t v = 0;
        for (size_t i = 0; i < t->key_size; ++i) v |= uint64_t(b[i]) << (8 * i);
        *key = v;
    }
    if (slot) *slot = hash__slot(n);
    return 1;
}

void hash_set_dynamic(hash_table_t *t, int on) {
    if (t) t->dynamic = on != 0;
}

size_t hash_count(const hash_table_t *t) { return t ? t->count : 0; }

void hash_delete_ht(hash_table_t *t) {
    if (!t) return;
    for (node *n : t->buckets) {
        while (n) {
            node *next = n->next;
            std::free(n);
            n = next;
        }
    }
    delete t;
}

}  // extern "C"

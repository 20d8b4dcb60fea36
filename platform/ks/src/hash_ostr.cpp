// hash_ostr.cpp - ordered string hash tables.
//
// Entries are single heap blocks (header, value slot, key bytes) listed in
// a vector in entry order; a removed entry leaves a hole (null) that walks
// pass over.  The index is an open-addressing table (linear probing) of
// positions in that vector, kept at most half full, so that a table of
// many small entries costs little more than the entries themselves.
//
//   entry block   OFFSET  SIZE        DESCRIPTION
//                 0       8           full hash of the key
//                 8       8           key length
//                 16      slot_size   value slot (rounded up to 16)
//                 16+s    len + 1     key bytes and NUL

#include "ks/hash_ostr.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

struct entry {
  uint64_t hash;
  uint64_t key_len;
};

constexpr uint32_t kEmpty = 0xffffffffu;
constexpr uint32_t kGone = 0xfffffffeu;

uint64_t ostr__hash(const char* k, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) {
    h ^= static_cast<unsigned char>(k[i]);
    h *= 1099511628211ull;
  }
  return h ^ (h >> 29);
}

}  // namespace

struct hash_ostr {
  size_t slot_size;  // rounded up to 16
  size_t live = 0;
  size_t used = 0;  // index cells that are not empty (live and gone)
  std::vector<entry*> order;
  std::vector<uint32_t> index;  // positions in order, kEmpty or kGone
};

namespace {

void* ostr__slot(entry* e) {
  return reinterpret_cast<char*>(e) + sizeof(entry);
}
char* ostr__key(const hash_ostr* t, entry* e) {
  return reinterpret_cast<char*>(e) + sizeof(entry) + t->slot_size;
}

// The index cell of key, or of the empty cell where it would go.
size_t ostr__find(const hash_ostr* t, const char* key, size_t n, uint64_t h, bool* found) {
  size_t mask = t->index.size() - 1, i = h & mask;
  for (;;) {
    uint32_t v = t->index[i];
    if (v == kEmpty) {
      *found = false;
      return i;
    }
    if (v != kGone) {
      entry* e = t->order[v];
      if (e->hash == h && e->key_len == n && std::memcmp(ostr__key(t, e), key, n) == 0) {
        *found = true;
        return i;
      }
    }
    i = (i + 1) & mask;
  }
}

// Rebuilds the index with room for `want` entries, compacting the order.
bool ostr__rebuild(hash_ostr* t, size_t want) {
  size_t cap = 16;
  while (cap < want * 2) cap *= 2;
  std::vector<uint32_t> idx;
  try {
    idx.assign(cap, kEmpty);
  } catch (...) {
    return false;
  }
  size_t w = 0;
  for (size_t r = 0; r < t->order.size(); ++r)
    if (t->order[r]) t->order[w++] = t->order[r];
  t->order.resize(w);
  t->index.swap(idx);
  t->used = 0;
  for (size_t p = 0; p < t->order.size(); ++p) {
    entry* e = t->order[p];
    bool f;
    size_t i = ostr__find(t, ostr__key(t, e), e->key_len, e->hash, &f);
    t->index[i] = static_cast<uint32_t>(p);
    ++t->used;
  }
  return true;
}

}  // namespace

extern "C" {

hash_ostr_t* hash_ostr_create(size_t buckets, size_t slot_size) {
  auto* t = new (std::nothrow) hash_ostr;
  if (!t) return nullptr;
  t->slot_size = (slot_size + 15) & ~size_t(15);
  if (!ostr__rebuild(t, buckets < 8 ? 8 : buckets)) {
    delete t;
    return nullptr;
  }
  return t;
}

int hash_ostr_enter(hash_ostr_t* t, const char* key, void** slot) {
  size_t n = std::strlen(key);
  uint64_t h = ostr__hash(key, n);
  bool found;
  size_t i = ostr__find(t, key, n, h, &found);
  if (found) {
    if (slot) *slot = ostr__slot(t->order[t->index[i]]);
    return 1;
  }
  if ((t->used + 1) * 2 > t->index.size() || t->order.size() >= kGone - 1) {
    // Rebuilding compacts the order, which would move the positions of
    // a walk in progress; it happens only when the index is full.
    if (!ostr__rebuild(t, t->live + 1 > t->index.size() / 4 ? (t->live + 1) * 2 : t->live + 1))
      return -1;
    i = ostr__find(t, key, n, h, &found);
  }
  auto* e = static_cast<entry*>(std::calloc(1, sizeof(entry) + t->slot_size + n + 1));
  if (!e) return -1;
  e->hash = h;
  e->key_len = n;
  std::memcpy(ostr__key(t, e), key, n + 1);
  try {
    t->order.push_back(e);
  } catch (...) {
    std::free(e);
    return -1;
  }
  t->index[i] = static_cast<uint32_t>(t->order.size() - 1);
  ++t->used;
  ++t->live;
  if (slot) *slot = ostr__slot(e);
  return 0;
}

void* hash_ostr_lookup(const hash_ostr_t* t, const char* key) {
  // An empty table answers without hashing the key.
  if (t->live == 0) return nullptr;
  size_t n = std::strlen(key);
  bool found;
  size_t i = ostr__find(t, key, n, ostr__hash(key, n), &found);
  return found ? ostr__slot(t->order[t->index[i]]) : nullptr;
}

void hash_ostr_key(const char* key, hash_ostr_key_t* k) {
  k->key = key;
  k->len = std::strlen(key);
  k->hash = ostr__hash(key, k->len);
}

void* hash_ostr_lookup_key(const hash_ostr_t* t, const hash_ostr_key_t* k) {
  if (t->live == 0) return nullptr;
  bool found;
  size_t i = ostr__find(t, k->key, k->len, k->hash, &found);
  return found ? ostr__slot(t->order[t->index[i]]) : nullptr;
}

int hash_ostr_remove(hash_ostr_t* t, const char* key) {
  size_t n = std::strlen(key);
  bool found;
  size_t i = ostr__find(t, key, n, ostr__hash(key, n), &found);
  if (!found) return 0;
  uint32_t pos = t->index[i];
  std::free(t->order[pos]);
  t->order[pos] = nullptr;
  t->index[i] = kGone;
  --t->live;
  return 1;
}

int hash_ostr_next_in_order(const hash_ostr_t* t, uint64_t* cursor, const char** key, void** slot) {
  size_t pos = static_cast<size_t>(*cursor);
  while (pos < t->order.size() && !t->order[pos]) ++pos;
  if (pos >= t->order.size()) {
    *cursor = 0;
    return 0;
  }
  entry* e = t->order[pos];
  if (key) *key = ostr__key(t, e);
  if (slot) *slot = ostr__slot(e);
  *cursor = pos + 1;
  return 1;
}

size_t hash_ostr_count(const hash_ostr_t* t) {
  return t ? t->live : 0;
}

void hash_ostr_delete(hash_ostr_t** t) {
  if (!t || !*t) return;
  for (entry* e : (*t)->order) std::free(e);
  delete *t;
  *t = nullptr;
}

}  // extern "C"

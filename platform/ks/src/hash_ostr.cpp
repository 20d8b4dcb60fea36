// hash_ostr.cpp - ordered string hash tables.
//
// Entries sit in a vector in entry order; a removed entry leaves a hole
// (null) that walks pass over, and the vector is compacted when holes
// outnumber live entries.  The index maps a key (a view of the entry's own
// key bytes) to its position.

#include "ks/hash_ostr.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

struct entry {
    std::string key;
    std::unique_ptr<unsigned char[]> slot;
};

}  // namespace

struct hash_ostr {
    size_t slot_size;
    size_t live = 0;
    std::vector<std::unique_ptr<entry>> order;          // entry order, null for removed
    std::unordered_map<std::string_view, size_t> index;   // key -> position in order
};

namespace {

void hash_ostr__compact(hash_ostr *t) {
    size_t w = 0;
    for (size_t r = 0; r < t->order.size(); ++r) {
        if (!t->order[r]) continue;
        if (w != r) t->order[w] = std::move(t->order[r]);
        t->index[t->order[w]->key] = w;
        ++w;
    }
    t->order.resize(w);
}

}  // namespace

extern "C" {

hash_ostr_t *hash_ostr_create(size_t buckets, size_t slot_size) {
    try {
        auto *t = new hash_ostr;
        t->slot_size = slot_size;
        t->index.reserve(buckets);
        return t;
    } catch (...) {
        return nullptr;
    }
}

int hash_ostr_enter(hash_ostr_t *t, const char *key, void **slot) {
    try {
        auto it = t->index.find(key);
        if (it != t->index.end()) {
            if (slot) *slot = t->order[it->second]->slot.get();
            return 1;
        }
        auto e = std::make_unique<entry>();
        e->key = key;
        e->slot.reset(new unsigned char[t->slot_size ? t->slot_size : 1]());
        t->order.push_back(std::move(e));
        entry *ep = t->order.back().get();
        t->index.emplace(std::string_view(ep->key), t->order.size() - 1);
        ++t->live;
        if (slot) *slot = ep->slot.get();
        return 0;
    } catch (...) {
        return -1;
    }
}

void *hash_ostr_lookup(const hash_ostr_t *t, const char *key) {
    auto it = t->index.find(key);
    return it == t->index.end() ? nullptr : t->order[it->second]->slot.get();
}

int hash_ostr_remove(hash_ostr_t *t, const char *key) {
    auto it = t->index.find(key);
    if (it == t->index.end()) return 0;
    size_t pos = it->second;
    t->index.erase(it);
    t->order[pos].reset();
    --t->live;
    // Compact only at the tail or when holes dominate, so that a walk that
    // removes the entry it was handed keeps its position.
    while (!t->order.empty() && !t->order.back()) t->order.pop_back();
    return 1;
}

int hash_ostr_next_in_order(const hash_ostr_t *t, uint64_t *cursor, const char **key, void **slot) {
    size_t pos = static_cast<size_t>(*cursor);
    while (pos < t->order.size() && !t->order[pos]) ++pos;
    if (pos >= t->order.size()) {
        *cursor = 0;
        if (t->live * 2 < t->order.size()) hash_ostr__compact(const_cast<hash_ostr_t *>(t));
        return 0;
    }
    if (key) *key = t->order[pos]->key.c_str();
    if (slot) *slot = t->order[pos]->slot.get();
    *cursor = pos + 1;
    return 1;
}

size_t hash_ostr_count(const hash_ostr_t *t) { return t ? t->live : 0; }

void hash_ostr_delete(hash_ostr_t **t) {
    if (!t) return;
    delete *t;
    *t = nullptr;
}

}  // extern "C"

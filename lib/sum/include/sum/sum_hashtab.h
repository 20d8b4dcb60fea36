// sum_hashtab.h - SUM_HashTab<K,V>, the method model's associative table,
// over the kernel's fixed-length hash tables with the caller's callbacks.
//
// A table owns copies of everything entered: each entry holds a K allocated
// with new (the kernel keeps its pointer as the key) and a data slot holding
// a pointer to a V cell allocated with new.  Tables are values: copying
// copies every entry.  A pointer from lookup, curr_key or curr_value stays
// valid until its entry is removed, its value replaced, or the table cleared,
// assigned or destroyed.
//
// Keys hash and compare through SUM_HashKey<K>: scalars and pointers by
// value; every class used as a key specialises it (SUM_String and SUM_Oid
// below; the repository wrappers by database id).
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>

#include "ks/hash.h"
#include "sum/sum_oid.h"
#include "sum/sum_string.h"

template <class K>
struct SUM_HashKey {
  static_assert(std::is_scalar_v<K>, "a class used as a hash key specialises SUM_HashKey");
  static uint32_t hash(const K& k) {
    if constexpr (std::is_pointer_v<K>)
      return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(k));
    else
      return static_cast<uint32_t>(k);
  }
  static int equal(const K& a, const K& b) { return a == b ? 1 : 0; }
};

// h = h + ((h << 7) ^ c) over the bytes, each a signed 8-bit value.
inline uint32_t sum_string_hash(const char* s) {
  uint32_t h = 0;
  for (; *s; ++s)
    h = h + ((h << 7) ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*s))));
  return h;
}

template <>
struct SUM_HashKey<SUM_String> {
  static uint32_t hash(const SUM_String& k) { return sum_string_hash(k); }
  static int equal(const SUM_String& a, const SUM_String& b) { return a == b; }
};

template <>
struct SUM_HashKey<SUM_Oid> {
  static uint32_t hash(const SUM_Oid& k) {
    tbs_oid_s o = k.oid();
    return tbs_oid_to_hash32(&o);
  }
  static int equal(const SUM_Oid& a, const SUM_Oid& b) { return a == b; }
};

template <class K, class V>
class SUM_HashTabIter;

template <class K, class V>
class SUM_HashTab {
 public:
  explicit SUM_HashTab(unsigned long initial_size = 32) { create_util(initial_size); }
  SUM_HashTab(const SUM_HashTab& other) : m_table(nullptr), m_initial_size(other.m_initial_size) {
    copy_util(other);
  }
  SUM_HashTab& operator=(const SUM_HashTab& other) {
    if (&other != this) copy_util(other);
    return *this;
  }
  ~SUM_HashTab() { delete_util(); }

  // 0 when a new entry was made; non-zero when the key was present (its
  // value is replaced by a fresh copy only when it differs).
  int enter(const K& key, const V& value) {
    K* copy = new K(key);
    void* slot = nullptr;
    int rc = hash_flen_enter(m_table, copy, &slot);
    if (rc < 0) {
      delete copy;
      throw std::bad_alloc();
    }
    V*& cell = *static_cast<V**>(slot);
    if (rc == 0) {
      cell = new V(value);
      return 0;
    }
    delete copy;  // the key of the first enter stays
    if (!cell) {
      cell = new V(value);
    } else if (differs(*cell, value)) {
      V* fresh = new V(value);
      delete cell;
      cell = fresh;
    }
    return rc;
  }

  int remove(const K& key) {
    const void* stored = nullptr;
    void* slot = nullptr;
    if (!hash_flen_free(m_table, &key, &stored, &slot)) return 0;
    V* cell = *static_cast<V**>(slot);
    delete static_cast<const K*>(stored);
    delete cell;
    return 1;
  }

  V* lookup(const K& key) {
    void* slot = hash_flen_lookup(m_table, &key);
    return slot ? *static_cast<V**>(slot) : nullptr;
  }
  const V* lookup(const K& key) const {
    void* slot = hash_flen_lookup(m_table, &key);
    return slot ? *static_cast<V**>(slot) : nullptr;
  }

  void clear() {
    delete_util();
    create_util(m_initial_size);
  }
  int is_empty() const { return hash_count(m_table) == 0 ? 1 : 0; }
  void stats() const { hash_dump_stats(m_table); }
  void dump() const { hash_dump(m_table); }

  // Not part of the table interface: the size its kernel table starts with.
  unsigned long initial_size() const { return m_initial_size; }

 protected:
  friend class SUM_HashTabIter<K, V>;

  // Calls fn(key, value cell) for every entry.
  template <class Fn>
  void each(Fn fn) const {
    if (!m_table) return;
    hash_scan_t scan = 0;
    const void* key = nullptr;
    void* slot = nullptr;
    while (hash_flen_next(m_table, &scan, &key, &slot))
      fn(static_cast<const K*>(key), static_cast<V**>(slot));
    hash_term_scan(m_table, &scan);
  }

 private:
  static bool differs(const V& a, const V& b) {
    if constexpr (requires { a != b; })
      return static_cast<bool>(a != b);
    else
      return true;
  }

  void create_util(unsigned long initial_size) {
    m_initial_size = initial_size;
    m_table =
        hash_flen_create_with_fns(initial_size, sizeof(void*), 0, sizeof(K), &key_hash, &key_equal);
    if (!m_table) throw std::bad_alloc();
    hash_set_dynamic(m_table, 10);
  }
  void delete_util() {
    if (!m_table) return;
    each([](const K* key, V** cell) {
      delete key;
      delete *cell;
      *cell = nullptr;
    });
    hash_delete_ht(m_table);
    m_table = nullptr;
  }
  void copy_util(const SUM_HashTab& other) {
    delete_util();
    create_util(other.m_initial_size);
    other.each([this](const K* key, V** cell) {
      if (*cell) enter(*key, **cell);
    });
  }

  static uint32_t key_hash(const void* key, size_t) {
    return SUM_HashKey<K>::hash(*static_cast<const K*>(key));
  }
  static int key_equal(const void* a, const void* b, size_t) {
    return SUM_HashKey<K>::equal(*static_cast<const K*>(a), *static_cast<const K*>(b));
  }

  hash_table_t* m_table = nullptr;    // the kernel table; null only inside a copy
  unsigned long m_initial_size = 32;  // size for every kernel table this one creates
};

// Walks a table in the kernel's order: first(), then while !is_done() read
// curr_key()/curr_value() and call next().  Must not outlive its table.
template <class K, class V>
class SUM_HashTabIter {
 public:
  explicit SUM_HashTabIter(const SUM_HashTab<K, V>& table) : m_tab(table) {}
  ~SUM_HashTabIter() {
    if (m_scan) hash_term_scan(m_tab.m_table, &m_scan);
  }
  SUM_HashTabIter(const SUM_HashTabIter&) = delete;
  SUM_HashTabIter& operator=(const SUM_HashTabIter&) = delete;

  void first() {
    if (m_scan) hash_term_scan(m_tab.m_table, &m_scan);
    next();
  }
  void next() {
    const void* key = nullptr;
    void* slot = nullptr;
    if (hash_flen_next(m_tab.m_table, &m_scan, &key, &slot)) {
      m_key = const_cast<K*>(static_cast<const K*>(key));
      m_value = *static_cast<V**>(slot);
    } else {
      m_key = nullptr;
      m_value = nullptr;
    }
  }
  int is_done() const { return m_key ? 0 : 1; }
  K* curr_key() { return m_key; }
  const K* curr_key() const { return m_key; }
  V* curr_value() { return m_value; }
  const V* curr_value() const { return m_value; }

 private:
  const SUM_HashTab<K, V>& m_tab;
  hash_scan_t m_scan = 0;  // 0 when no scan is open
  K* m_key = nullptr;      // current entry's stored key
  V* m_value = nullptr;    // current entry's value cell
};

// A table from a key to a list it builds and owns: VP is VL*, and the lists
// are created by add() and destroyed with their entries.
template <class K, class VP, class VL, class VE>
class SUM_HashTabListPtr : public SUM_HashTab<K, VP> {
  using Base = SUM_HashTab<K, VP>;

 public:
  explicit SUM_HashTabListPtr(unsigned long initial_size = 32) : Base(initial_size) {}
  SUM_HashTabListPtr(const SUM_HashTabListPtr& other) : Base(other) { own_copies(); }
  SUM_HashTabListPtr& operator=(const SUM_HashTabListPtr& other) {
    if (&other == this) return *this;
    free_lists();
    Base::operator=(other);
    own_copies();
    return *this;
  }
  ~SUM_HashTabListPtr() { free_lists(); }

  void add(const K& key, const VE& element) {
    VP* cell = Base::lookup(key);
    if (cell && *cell) {
      (*cell)->append(element);
      return;
    }
    VL* list = new VL;
    list->append(element);
    Base::enter(key, list);
  }
  int count() const {
    int n = 0;
    this->each([&n](const K*, VP** cell) {
      if (*cell && **cell) n += static_cast<int>((**cell)->length());
    });
    return n;
  }
  int remove(const K& key) {
    VP* cell = Base::lookup(key);
    if (!cell) return 0;
    delete *cell;
    *cell = nullptr;
    return Base::remove(key);
  }
  void clear() {
    free_lists();
    Base::clear();
  }

 private:
  void free_lists() {
    this->each([](const K*, VP** cell) {
      if (*cell) {
        delete **cell;
        **cell = nullptr;
      }
    });
  }
  // After a copy the cells point at the source's lists: give each its own.
  void own_copies() {
    this->each([](const K*, VP** cell) {
      if (*cell && **cell) **cell = new VL(***cell);
    });
  }
};

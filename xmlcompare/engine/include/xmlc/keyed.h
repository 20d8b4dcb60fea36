// keyed.h - the keyed containers of the engine.
//
// Every hashed map of the program hashes its key k with the minimal
// standard generator, h = 16807 k mod (2^31 - 1) (Schrage's method), and
// takes the bucket as h mod the bucket count; an entry keeps h, and a
// lookup compares h and then the key.  Pointer keys compare by identity.
#ifndef XMLC_KEYED_H
#define XMLC_KEYED_H

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

inline uint32_t xmlc_minstd_hash(uint32_t k) {
  const int64_t q = 127773, r = 2836, a = 16807, m = 2147483647;
  int64_t h = a * (static_cast<int64_t>(k) % q) - r * (static_cast<int64_t>(k) / q);
  if (h < 0) h += m;
  return static_cast<uint32_t>(h);
}

template <class K>
inline uint32_t xmlc_key_bits(K key) {
  if constexpr (std::is_pointer_v<K>)
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key));
  else
    return static_cast<uint32_t>(key);
}

// Hashed map from a key (pointer or unsigned) to a value of type V.
template <class V, class K>
class XmlcHashedMap {
 public:
  explicit XmlcHashedMap(unsigned buckets = 17) : heads_(buckets ? buckets : 17, -1) {}
  virtual ~XmlcHashedMap() = default;

  void set(K key, const V& value) {
    const uint32_t h = xmlc_minstd_hash(xmlc_key_bits(key));
    if (Entry* e = find(key, h)) {
      e->value = value;
      return;
    }
    // Entries are allocated in blocks of ten.
    if (entries_.size() == entries_.capacity()) entries_.reserve(entries_.size() + 10);
    const size_t b = h % heads_.size();
    entries_.push_back({h, key, value, heads_[b]});
    heads_[b] = static_cast<int32_t>(entries_.size() - 1);
  }
  const V* find_value(K key) const {
    const Entry* e =
        const_cast<XmlcHashedMap*>(this)->find(key, xmlc_minstd_hash(xmlc_key_bits(key)));
    return e ? &e->value : nullptr;
  }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() {
    entries_.clear();
    std::fill(heads_.begin(), heads_.end(), -1);
  }
  template <class F>
  void for_each(F f) const {
    for (const Entry& e : entries_) f(e.key, e.value);
  }
  unsigned bucket_count() const { return static_cast<unsigned>(heads_.size()); }

 private:
  struct Entry {
    uint32_t h;
    K key;
    V value;
    int32_t next;
  };
  Entry* find(K key, uint32_t h) {
    for (int32_t i = heads_[h % heads_.size()]; i >= 0; i = entries_[static_cast<size_t>(i)].next) {
      Entry& e = entries_[static_cast<size_t>(i)];
      if (e.h == h && e.key == key) return &e;
    }
    return nullptr;
  }
  std::vector<int32_t> heads_;
  std::vector<Entry> entries_;
};

// Keyed map of owned values: delete_all deletes every value; destroying the
// map itself does not.
template <class T, class K>
class Qualified1KeyByReferenceMap : public XmlcHashedMap<T*, K> {
 public:
  using XmlcHashedMap<T*, K>::XmlcHashedMap;
  T* lookup(K key) const {
    T* const* v = this->find_value(key);
    return v ? *v : nullptr;
  }
  void delete_all() {
    this->for_each([](K, T* v) { delete v; });
    this->clear();
  }
  T* first_value() const {
    T* first = nullptr;
    this->for_each([&](K, T* v) {
      if (!first) first = v;
    });
    return first;
  }
};

// A pointer list whose delete_all deletes the elements; destroying the list
// does not.
template <class T>
class Unbounded0KeyByReferenceMap {
 public:
  void add(T* item) { items_.push_back(item); }
  size_t size() const { return items_.size(); }
  T* at(size_t i) const { return i < items_.size() ? items_[i] : nullptr; }
  void delete_all() {
    for (T* t : items_) delete t;
    items_.clear();
  }
  void remove_all() { items_.clear(); }
  typename std::vector<T*>::const_iterator begin() const { return items_.begin(); }
  typename std::vector<T*>::const_iterator end() const { return items_.end(); }

 private:
  std::vector<T*> items_;
};

// A pointer list that never deletes its elements.
template <class T>
class Unbounded0KeyorderedByReferenceMap {
 public:
  void add(T* item) { items_.push_back(item); }
  size_t size() const { return items_.size(); }
  T* at(size_t i) const { return i < items_.size() ? items_[i] : nullptr; }
  void remove_all() { items_.clear(); }
  typename std::vector<T*>::const_iterator begin() const { return items_.begin(); }
  typename std::vector<T*>::const_iterator end() const { return items_.end(); }

 private:
  std::vector<T*> items_;
};

#endif  // XMLC_KEYED_H

// values.h - item values: interned properties, the key lists of item kinds,
// contributors' value sets interned so that equal sets are one object, and
// the value sets of the merge output.
#ifndef XMLC_VALUES_H
#define XMLC_VALUES_H

#include <cstdint>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "xmlc/session.h"
#include "xmlc/slot_pool.h"

// A value hanging on a string-table entry; one object per distinct value.
class AttributeSet;

class Property : public StringValueLink {
 public:
  enum Kind : int { string = 0, default_value = 1, not_set = 2, deleted = 3 };
  Property(StringTableEntry* key, int kind) : key(key), kind(kind) {}
  virtual std::string text() const { return "<NOT IMPLEMENTED>"; }
  virtual bool equals(const Property* other) const { return other == this; }
  StringTableEntry* key;
  int kind;
  // The newest interned set whose first value this is, and the generation
  // of the set table it went in: most nodes' sets are then found without a
  // probe of the table, a cache miss of its own.
  uint32_t first_generation = 0;
  AttributeSet* first_set = nullptr;
};

class SimpleProperty : public Property {
 public:
  SimpleProperty(StringTableEntry* key, int kind, StringTableEntry* value)
      : Property(key, kind), value(value) {}
  std::string text() const override { return value ? value->str() : std::string(); }
  StringTableEntry* value;
};

// From a pool: a large document has a value for most of its texts, and
// the matching reads them in no order.
class StringProperty final : public SimpleProperty, public xmlc_pool::Pooled<StringProperty> {
 public:
  using SimpleProperty::SimpleProperty;
  using xmlc_pool::Pooled<StringProperty>::operator new;
  using xmlc_pool::Pooled<StringProperty>::operator delete;
  // The one string value of an entry, made and hung on it when absent.  A
  // null entry gives a fresh value that is never shared (the caller owns it).
  static StringProperty* of(StringTableEntry* entry);
};

// The three markers of the merge output, one object each.
class MarkerProperty final : public Property {
 public:
  using Property::Property;
  std::string text() const override { return key->str(); }
  static Property* default_value();
  static Property* deleted();
  static Property* not_set();
};

class AttributeSetDesc;

class AttributeDesc {
 public:
  AttributeDesc(AttributeSetDesc* owner, int kind) : owner(owner), kind(kind) {}
  AttributeSetDesc* owner;
  int kind;  // kind code of the first property stored under the key
};

// The entries of a value set in insertion order.  Nearly every node has
// one or two values: those live in the set itself, so a lookup reads no
// further memory and a set costs no heap block; more go to the heap.
class AttributeSetEntries {
 public:
  using value_type = std::pair<StringTableEntry*, Property*>;
  AttributeSetEntries() = default;
  ~AttributeSetEntries() {
    if (n_ > kInline) delete[] store_.heap.data;
  }
  AttributeSetEntries(const AttributeSetEntries&) = delete;
  AttributeSetEntries& operator=(const AttributeSetEntries&) = delete;

  value_type* begin() { return data(); }
  value_type* end() { return data() + n_; }
  const value_type* begin() const { return data(); }
  const value_type* end() const { return data() + n_; }
  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  // The inline two go in without a call: every node taken in adds one or
  // two values.
  void emplace_back(StringTableEntry* key, Property* value) {
    if (n_ < kInline) {
      store_.inline_kv[n_++] = {key, value};
      return;
    }
    emplace_back_grown(key, value);
  }
  // Empties the list.
  void clear() {
    if (n_ > kInline) delete[] store_.heap.data;
    n_ = 0;
  }

 private:
  void emplace_back_grown(StringTableEntry* key, Property* value);
  static constexpr uint32_t kInline = 2;
  value_type* data() { return n_ > kInline ? store_.heap.data : store_.inline_kv; }
  const value_type* data() const { return n_ > kInline ? store_.heap.data : store_.inline_kv; }
  union Store {
    value_type inline_kv[kInline];
    struct {
      value_type* data;
      uint32_t capacity;
    } heap;
    Store() {}
  } store_;
  uint32_t n_ = 0;
};

// One contributor's values of one item.  Sets come from a pool: a merge
// makes one for every node it takes in and frees most of them again as
// duplicates of an interned one.
class AttributeSet : public xmlc_pool::Pooled<AttributeSet> {
 public:
  explicit AttributeSet(AttributeSetDesc* desc) : descriptor(desc) {}
  virtual ~AttributeSet() = default;
  Property* get(StringTableEntry* key) const {
    for (const auto& e : entries)
      if (e.first == key) return e.second;
    return nullptr;
  }
  void set(StringTableEntry* key, Property* value) {
    for (auto& e : entries) {
      if (e.first == key) {
        e.second = value;
        return;
      }
    }
    entries.emplace_back(key, value);
  }
  AttributeSetDesc* descriptor;
  AttributeSetEntries entries;  // insertion order
  uint32_t hash = 0;            // 0: not interned yet
};

// The keys of one item kind, in an order compatible with every item seen.
class AttributeSetDesc {
 public:
  explicit AttributeSetDesc(void* item_desc = nullptr) : item_desc(item_desc) {}
  ~AttributeSetDesc();
  AttributeSetDesc(const AttributeSetDesc&) = delete;
  AttributeSetDesc& operator=(const AttributeSetDesc&) = delete;

  AttributeDesc* add_key(StringTableEntry* key, int kind);
  void reset_cursor() { cursor_ = keys_.end(); }
  const std::list<StringTableEntry*>& keys() const { return keys_; }
  AttributeDesc* find(StringTableEntry* key) const;
  // The interned set equal to `set`; `set` is deleted when another is used.
  AttributeSet* intern(AttributeSet* set);
  // The interned set equal to `scratch`; a copy of it is interned when
  // there is none. The scratch set stays the caller's, its hash set.
  AttributeSet* intern_copy(AttributeSet& scratch);

  void* item_desc;  // the owning item descriptor

 private:
  // The interned set equal to `set` (its hash made), null when none; slot
  // is then where it would go.
  AttributeSet* find_interned(AttributeSet* set, size_t& slot);
  AttributeSet* add_interned(AttributeSet* set, size_t slot);
  std::list<StringTableEntry*> keys_;
  std::vector<std::pair<StringTableEntry*, AttributeDesc*>> descs_;
  std::list<StringTableEntry*>::iterator cursor_ = keys_.end();
  // The interned empty set of this descriptor and the generation of the
  // table it went in: an element without values finds it without a probe.
  AttributeSet* empty_set_ = nullptr;
  uint32_t empty_generation_ = 0;
};

// The merge output's values of an item (contributor 8): one entry per key of
// its descriptor.
class RecipientAttributeSet : public AttributeSet {
 public:
  explicit RecipientAttributeSet(AttributeSetDesc* desc);
  // "<not set>" for the keys the set still lacks.
  void refill();
  // Takes the merged values from `source` (this set: no choice; null: the
  // chosen contributor lacks the item).  True when any entry changed.
  bool take_from(const AttributeSet* source);
};

// The session's interned value sets (an open table of 16384 slots to
// start, doubling as the sets grow).
size_t xmlc_interned_set_count();
// Drops every interned set; done when the session ends.
void xmlc_clear_interned_sets();

#endif  // XMLC_VALUES_H

// values.cpp - properties, key lists and interned value sets.
#include "xmlc/values.h"

#include <algorithm>
#include <memory>
#include <typeinfo>

#include "xmlc/slot_pool.h"

namespace {

uint32_t identity(const void* p) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// Open addressing with linear probing, at most half full: a probe reads
// one slot array, the hash and the interning descriptor's low bits sitting
// beside each set, so a probe past another set rarely reads that set. Sets
// are only added, and the table is rebuilt in the order they came, so sets
// of one hash and descriptor lie along their probe in that order and a
// lookup can prefer the newest equal one, as a chained table would.
struct InternTable {
  static constexpr size_t kFirstSlots = 16384;  // a power of two
  struct Slot {
    AttributeSet* set;  // null: empty
    uint32_t hash;
    uint32_t interned_by;  // the low bits of the interning descriptor
  };
  static constexpr int kFirstShift = 50;  // 64 - log2(kFirstSlots)
  static_assert(kFirstSlots == size_t{1} << (64 - kFirstShift));
  using Slots = std::vector<Slot, xmlc_pool::LargeTableAllocator<Slot>>;
  Slots slots = Slots(kFirstSlots);
  int shift = kFirstShift;
  std::vector<std::unique_ptr<AttributeSet>> owned;  // in the order interned
  std::vector<const AttributeSetDesc*> owned_by;
  // Bumped as the sets are dropped, which leaves every Property::first_set
  // stale.
  uint32_t generation = 1;

  size_t home(uint32_t hash, const AttributeSetDesc* d) const {
    // The hash sums aligned addresses, so its low bits barely vary: the
    // slot comes from the product's high bits, which every bit reaches.
    const uint64_t k = (static_cast<uint64_t>(hash) << 32) ^ reinterpret_cast<uintptr_t>(d);
    return static_cast<size_t>((k * 0x9E3779B97F4A7C15ull) >> shift);
  }
  void place(AttributeSet* set, const AttributeSetDesc* d) {
    size_t i = home(set->hash, d);
    while (slots[i].set) i = (i + 1) & (slots.size() - 1);
    slots[i] = {set, set->hash, identity(d)};
  }
  void grow() {
    slots.assign(slots.size() * 2, Slot{nullptr, 0, 0});
    --shift;
    for (size_t k = 0; k < owned.size(); ++k) place(owned[k].get(), owned_by[k]);
  }
  void clear() {
    Slots(kFirstSlots).swap(slots);
    shift = kFirstShift;
    decltype(owned)().swap(owned);
    decltype(owned_by)().swap(owned_by);
    ++generation;
  }
};

// Never destroyed: the session's end clears it, and a process that ends
// with its session alive need not take its sets apart one by one.
InternTable& table() {
  static auto* t = new InternTable;
  return *t;
}

Property* marker(XmlWellKnown which, int kind) {
  StringTableEntry* e = XmlSession::instance().well_known(which);
  // The class is final: comparing the type is the cast, without the
  // library's walk of the class tree (the merge asks for a marker for every
  // key of every item).
  for (StringValueLink* l = e->values; l; l = l->next_on_entry) {
    if (typeid(*l) != typeid(MarkerProperty)) continue;
    auto* p = static_cast<MarkerProperty*>(l);
    if (p->kind == kind) return p;
  }
  auto* p = new MarkerProperty(e, kind);
  p->next_on_entry = e->values;
  e->values = p;
  return p;
}

}  // namespace

StringProperty* StringProperty::of(StringTableEntry* entry) {
  if (!entry) return new StringProperty(nullptr, Property::string, nullptr);
  // The class is final: comparing the type is the cast, without the
  // library's walk of the class tree (this runs for every value taken in).
  for (StringValueLink* l = entry->values; l; l = l->next_on_entry) {
    if (typeid(*l) != typeid(StringProperty)) continue;
    auto* p = static_cast<StringProperty*>(l);
    if (p->kind == Property::string && p->key == entry) return p;
  }
  auto* p = new StringProperty(entry, Property::string, entry);
  p->next_on_entry = entry->values;
  entry->values = p;
  return p;
}

Property* MarkerProperty::default_value() {
  return marker(XmlWellKnown::default_value, Property::default_value);
}
Property* MarkerProperty::deleted() {
  return marker(XmlWellKnown::deleted_value, Property::deleted);
}
Property* MarkerProperty::not_set() {
  return marker(XmlWellKnown::not_set_value, Property::not_set);
}

void AttributeSetEntries::emplace_back_grown(StringTableEntry* key, Property* value) {
  if (n_ == kInline || n_ == store_.heap.capacity) {
    const uint32_t capacity = n_ * 2;
    auto* grown = new value_type[capacity];
    std::copy(begin(), end(), grown);
    if (n_ > kInline) delete[] store_.heap.data;
    store_.heap.data = grown;
    store_.heap.capacity = capacity;
  }
  store_.heap.data[n_++] = {key, value};
}

AttributeSetDesc::~AttributeSetDesc() {
  for (auto& d : descs_) delete d.second;
}

AttributeDesc* AttributeSetDesc::find(StringTableEntry* key) const {
  for (const auto& d : descs_)
    if (d.first == key) return d.second;
  return nullptr;
}

AttributeDesc* AttributeSetDesc::add_key(StringTableEntry* key, int kind) {
  if (AttributeDesc* known = find(key)) {
    auto it = keys_.begin();
    bool before_cursor = cursor_ != keys_.end();
    for (; *it != key; ++it)
      if (it == cursor_) before_cursor = false;
    if (cursor_ == keys_.end() || !before_cursor) {
      cursor_ = it;
    } else {
      keys_.erase(it);
      cursor_ = keys_.insert(std::next(cursor_), key);
    }
    return known;
  }
  auto* d = new AttributeDesc(this, kind);
  descs_.emplace_back(key, d);
  cursor_ = cursor_ == keys_.end() ? keys_.insert(keys_.begin(), key)
                                   : keys_.insert(std::next(cursor_), key);
  return d;
}

AttributeSet* AttributeSetDesc::find_interned(AttributeSet* set, size_t& slot) {
  uint32_t h = 0;
  for (const auto& e : set->entries) h += identity(e.second) + identity(e.first);
  // Zero marks a set not yet interned, so a sum of zero is stored as one.
  set->hash = h ? h : 1;
  InternTable& t = table();
  if (!set->entries.empty() && set->entries.begin()->second) {
    // The newest set of the same first value, when it is of this
    // descriptor and equal: what the probe below would find, as sets are
    // never changed once interned and no two equal ones are interned by
    // one descriptor.
    Property* const first = set->entries.begin()->second;
    AttributeSet* const sole = first->first_set;
    if (sole && first->first_generation == t.generation && sole->descriptor == this &&
        sole->entries.size() == set->entries.size()) {
      bool same = true;
      for (const auto& e : set->entries) {
        if (sole->get(e.first) != e.second) {
          same = false;
          break;
        }
      }
      if (same) return sole;
    }
  }
  // A set that was ever given a value is never empty again, so the one
  // still empty is as interned and the only equal set a probe can find.
  if (set->entries.empty() && empty_set_ && empty_generation_ == t.generation &&
      empty_set_->entries.empty())
    return empty_set_;
  const uint32_t by = identity(this);
  AttributeSet* found = nullptr;
  size_t i = t.home(set->hash, this);
  // The newest equal set is kept: the probe runs on to the free slot.
  for (; t.slots[i].set; i = (i + 1) & (t.slots.size() - 1)) {
    const InternTable::Slot& s = t.slots[i];
    if (s.hash != set->hash || s.interned_by != by) continue;
    AttributeSet* other = s.set;
    if (other->descriptor != this || other->entries.size() != set->entries.size()) continue;
    bool same = true;
    for (const auto& e : set->entries) {
      if (other->get(e.first) != e.second) {
        same = false;
        break;
      }
    }
    if (same) found = other;
  }
  slot = i;
  return found;
}

AttributeSet* AttributeSetDesc::add_interned(AttributeSet* set, size_t slot) {
  InternTable& t = table();
  t.slots[slot] = {set, set->hash, identity(this)};
  // Only a set of this descriptor is ever found through it.
  if (set->descriptor == this && !set->entries.empty() && set->entries.begin()->second) {
    Property* first = set->entries.begin()->second;
    first->first_set = set;
    first->first_generation = t.generation;
  }
  if (set->descriptor == this && set->entries.empty()) {
    empty_set_ = set;
    empty_generation_ = t.generation;
  }
  t.owned.emplace_back(set);
  t.owned_by.push_back(this);
  if (t.owned.size() * 2 > t.slots.size()) t.grow();
  return set;
}

AttributeSet* AttributeSetDesc::intern(AttributeSet* set) {
  if (set->hash != 0) return set;
  size_t slot = 0;
  if (AttributeSet* found = find_interned(set, slot)) {
    delete set;
    return found;
  }
  return add_interned(set, slot);
}

AttributeSet* AttributeSetDesc::intern_copy(AttributeSet& scratch) {
  scratch.hash = 0;
  size_t slot = 0;
  if (AttributeSet* found = find_interned(&scratch, slot)) return found;
  auto* copy = new AttributeSet(this);
  for (const auto& e : scratch.entries) copy->entries.emplace_back(e.first, e.second);
  copy->hash = scratch.hash;
  return add_interned(copy, slot);
}

size_t xmlc_interned_set_count() {
  return table().owned.size();
}

void xmlc_clear_interned_sets() {
  table().clear();
}

RecipientAttributeSet::RecipientAttributeSet(AttributeSetDesc* desc) : AttributeSet(desc) {
  Property* const not_set = MarkerProperty::not_set();
  for (StringTableEntry* k : desc->keys()) entries.emplace_back(k, not_set);
}

void RecipientAttributeSet::refill() {
  Property* not_set = nullptr;
  for (StringTableEntry* k : descriptor->keys()) {
    if (get(k)) continue;
    if (!not_set) not_set = MarkerProperty::not_set();
    entries.emplace_back(k, not_set);
  }
}

bool RecipientAttributeSet::take_from(const AttributeSet* source) {
  bool changed = false;
  for (auto& e : entries) {
    Property* v;
    if (source == this)
      v = MarkerProperty::not_set();
    else if (!source)
      v = MarkerProperty::deleted();
    else if (!(v = source->get(e.first)))
      v = MarkerProperty::default_value();
    if (e.second == v || e.second->equals(v)) continue;
    e.second = v;
    changed = true;
  }
  return changed;
}

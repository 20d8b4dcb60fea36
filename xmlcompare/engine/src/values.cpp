// values.cpp - properties, key lists and interned value sets.
#include "xmlc/values.h"

#include <memory>

#include "xmlc/slot_pool.h"

namespace {

constexpr uint32_t kInternBuckets = 10007;

uint32_t identity(const void* p) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// A bucket lists its sets oldest first, each with its hash and the
// descriptor that interned it (which chose the bucket) beside it, so that
// a probe past another set reads no set. The table doubles when it holds
// two sets a bucket: a set is only found by an equal hash through the same
// descriptor, and such sets always share a bucket and keep their order, so
// a lookup finds the set it would in a fixed table.
struct InternTable {
  struct Slot {
    uint32_t hash;
    const AttributeSetDesc* interned_by;
    std::unique_ptr<AttributeSet> set;
  };
  std::vector<std::vector<Slot>> buckets{kInternBuckets};
  size_t count = 0;

  std::vector<Slot>& bucket_of(uint32_t hash, const AttributeSetDesc* d) {
    return buckets[(static_cast<uint64_t>(hash) + identity(d)) % buckets.size()];
  }
  void grow() {
    std::vector<std::vector<Slot>> old(buckets.size() * 2);
    old.swap(buckets);
    for (auto& b : old)
      for (Slot& s : b) bucket_of(s.hash, s.interned_by).push_back(std::move(s));
  }
};

InternTable& table() {
  static InternTable t;
  return t;
}

Property* marker(XmlWellKnown which, int kind) {
  StringTableEntry* e = XmlSession::instance().well_known(which);
  for (StringValueLink* l = e->values; l; l = l->next_on_entry) {
    auto* p = dynamic_cast<MarkerProperty*>(l);
    if (p && p->kind == kind) return p;
  }
  auto* p = new MarkerProperty(e, kind);
  p->next_on_entry = e->values;
  e->values = p;
  return p;
}

}  // namespace

StringProperty* StringProperty::of(StringTableEntry* entry) {
  if (!entry) return new StringProperty(nullptr, Property::string, nullptr);
  for (StringValueLink* l = entry->values; l; l = l->next_on_entry) {
    auto* p = dynamic_cast<StringProperty*>(l);
    if (p && p->kind == Property::string && p->key == entry) return p;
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

Property* AttributeSet::get(StringTableEntry* key) const {
  for (const auto& e : entries)
    if (e.first == key) return e.second;
  return nullptr;
}

void AttributeSet::set(StringTableEntry* key, Property* value) {
  for (auto& e : entries) {
    if (e.first == key) {
      e.second = value;
      return;
    }
  }
  entries.emplace_back(key, value);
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

AttributeSet* AttributeSetDesc::intern(AttributeSet* set) {
  if (set->hash != 0) return set;
  uint32_t h = 0;
  for (const auto& e : set->entries) h += identity(e.second) + identity(e.first);
  // Zero marks a set not yet interned, so a sum of zero is stored as one.
  set->hash = h ? h : 1;
  InternTable& t = table();
  auto& bucket = t.bucket_of(set->hash, this);
  // Newest first, as the first equal set found is the one kept.
  for (auto it = bucket.rbegin(); it != bucket.rend(); ++it) {
    if (it->hash != set->hash) continue;
    AttributeSet* other = it->set.get();
    if (other->descriptor != this || other->entries.size() != set->entries.size()) continue;
    bool same = true;
    for (const auto& e : set->entries) {
      if (other->get(e.first) != e.second) {
        same = false;
        break;
      }
    }
    if (same) {
      delete set;
      return other;
    }
  }
  bucket.push_back({set->hash, this, std::unique_ptr<AttributeSet>(set)});
  if (++t.count > 2 * t.buckets.size()) t.grow();
  return set;
}

size_t xmlc_interned_set_count() {
  return table().count;
}

void xmlc_clear_interned_sets() {
  table().buckets = std::vector<std::vector<InternTable::Slot>>(kInternBuckets);
  table().count = 0;
}

RecipientAttributeSet::RecipientAttributeSet(AttributeSetDesc* desc) : AttributeSet(desc) {
  for (StringTableEntry* k : desc->keys()) entries.emplace_back(k, MarkerProperty::not_set());
}

void RecipientAttributeSet::refill() {
  for (StringTableEntry* k : descriptor->keys())
    if (!get(k)) entries.emplace_back(k, MarkerProperty::not_set());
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

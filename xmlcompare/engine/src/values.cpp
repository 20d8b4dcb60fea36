// values.cpp - properties, key lists and interned value sets.
#include "xmlc/values.h"

#include <memory>

namespace {

constexpr uint32_t kInternBuckets = 10007;

struct InternTable {
  std::vector<std::vector<std::unique_ptr<AttributeSet>>> buckets{kInternBuckets};
  size_t count = 0;
};

InternTable& table() {
  static InternTable t;
  return t;
}

uint32_t identity(const void* p) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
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
  auto& bucket =
      table().buckets[(static_cast<uint64_t>(set->hash) + identity(this)) % kInternBuckets];
  for (const auto& other : bucket) {
    if (other->hash != set->hash || other->descriptor != this ||
        other->entries.size() != set->entries.size())
      continue;
    bool same = true;
    for (const auto& e : set->entries) {
      if (other->get(e.first) != e.second) {
        same = false;
        break;
      }
    }
    if (same) {
      delete set;
      return other.get();
    }
  }
  bucket.emplace(bucket.begin(), set);
  ++table().count;
  return set;
}

size_t xmlc_interned_set_count() {
  return table().count;
}

void xmlc_clear_interned_sets() {
  for (auto& b : table().buckets) b.clear();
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

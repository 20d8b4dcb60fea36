// session.cpp - the session, the string table and attribute display states.

#include "xmlc/session.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

#include "xmlc/itemkinds.h"
#include "xmlc/values.h"

#include "xmlc/strings.h"

namespace {

const unsigned kWellKnownResources[] = {
    61500, 61528, 61501, 61502, 61503, 61504, 61505, 61506, 61507, 61524, 61529, 61530,
    61525, 61526, 61527, 61508, 61509, 61510, 61511, 61512, 61513, 61514, 61515, 61516,
    61517, 61518, 61519, 61520, 61521, 61522, 61523, 61531, 61532, 61533, 61534};
static_assert(sizeof kWellKnownResources / sizeof kWellKnownResources[0] ==
              static_cast<size_t>(XmlWellKnown::count));

// Slots at most: the table stops growing here and fills past half.
const size_t kMaxSlots = size_t(1) << 29;

uint64_t pack(const StringTableEntry* e, uint32_t key) {
  return (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(e)) << 16) | (key >> 16);
}
StringTableEntry* unpack(uint64_t slot) {
  return reinterpret_cast<StringTableEntry*>(static_cast<uintptr_t>(slot >> 16));
}

}  // namespace

StringTable::StringTable() : slots_(kInitialBuckets, 0) {}

StringTable::~StringTable() {
  for (uint64_t slot : slots_) {
    if (!slot) continue;
    for (StringValueLink* v = unpack(slot)->values; v;) {
      StringValueLink* nv = v->next_on_entry;
      delete v;
      v = nv;
    }
  }
}

uint32_t StringTable::hash(std::string_view text) {
  uint32_t h = 0;
  for (char ch : text) {
    const uint32_t c = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(ch)));
    h = ((h ^ c) * 32717u) % 131057u;
  }
  return h;
}

uint32_t StringTable::bucket_key(std::string_view text) {
  // Eight bytes a step, one multiply each, the length mixed in first (so
  // that a text and the same text with NULs added differ), then a full
  // avalanche so that the slot bits and the tag bits both follow every
  // byte.
  const char* p = text.data();
  size_t n = text.size();
  uint64_t h = 0x9e3779b97f4a7c15ull ^ (static_cast<uint64_t>(n) * 0xff51afd7ed558ccdull);
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0xbf58476d1ce4e5b9ull;
    h ^= h >> 29;
  }
  if (n) {
    // The last 1 to 7 bytes as one little-endian word, from two loads that
    // may overlap (no call for a copy of variable length).
    uint64_t w;
    if (n >= 4) {
      uint32_t lo, hi;
      std::memcpy(&lo, p, 4);
      std::memcpy(&hi, p + n - 4, 4);
      w = lo | static_cast<uint64_t>(hi) << (8 * (n - 4));
    } else {
      const auto byte = [p](size_t i) {
        return static_cast<uint64_t>(static_cast<unsigned char>(p[i]));
      };
      w = byte(0) | byte(n / 2) << (8 * (n / 2)) | byte(n - 1) << (8 * (n - 1));
    }
    h = (h ^ w) * 0xbf58476d1ce4e5b9ull;
    h ^= h >> 29;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

size_t StringTable::probe(std::string_view text, uint32_t key) const {
  const size_t mask = slots_.size() - 1;
  const uint64_t tag = key >> 16;
  for (size_t i = key & mask;; i = (i + 1) & mask) {
    const uint64_t slot = slots_[i];
    if (!slot) return i;
    if ((slot & 0xFFFF) != tag) continue;
    const StringTableEntry* e = unpack(slot);
    if (e->key == key && e->length == text.size() && e->text() == text) return i;
  }
}

StringTableEntry* StringTable::find(std::string_view text) const {
  return unpack(slots_[probe(text, bucket_key(text))]);
}

StringTableEntry* StringTable::intern(std::string_view text, uint32_t k) {
  size_t i = probe(text, k);
  if (slots_[i]) return unpack(slots_[i]);
  if ((count_ + 1) * 2 > slots_.size()) {
    if (slots_.size() >= kMaxSlots && count_ + 2 > slots_.size()) throw std::bad_alloc();
    if (slots_.size() < kMaxSlots) {
      grow();
      i = probe(text, k);
    }
  }
  StringTableEntry* e = new_entry(text.size());
  // The slot keeps 48 bits of the address, all a user-space one has here.
  if (reinterpret_cast<uintptr_t>(e) >> 48) throw std::bad_alloc();
  char* at = const_cast<char*>(e->c_str());
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  at[text.size()] = 0;
  e->length = static_cast<uint32_t>(text.size());
  e->key = k;
  slots_[i] = pack(e, k);
  ++count_;
  return e;
}

StringTableEntry* StringTable::new_entry(size_t length) {
  constexpr size_t kAlign = alignof(StringTableEntry);
  constexpr size_t kHead = offsetof(StringTableEntry, key) + sizeof(uint32_t);
  constexpr size_t kLargest = size_t(1) << 18;
  // The length is kept in 32 bits.
  if (length > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
  const size_t need =
      (std::max(sizeof(StringTableEntry), kHead + length + 1) + kAlign - 1) & ~(kAlign - 1);
  char* at;
  if (need > kLargest / 4) {
    // A long text gets a block of its own, kept in front of the current one.
    std::unique_ptr<char[], BlockFree> own(new char[need]);
    at = own.get();
    if (block_size_ == 0)
      blocks_.push_back(std::move(own));
    else
      blocks_.insert(blocks_.end() - 1, std::move(own));
  } else {
    if (block_size_ - block_used_ < need) {
      blocks_.reserve(blocks_.size() + 1);
      char* large = nullptr;
      if (block_size_ >= kLargest) large = static_cast<char*>(xmlc_pool::LargePages::take());
      if (large) {
        block_size_ = xmlc_pool::LargePages::kBytes;
        blocks_.emplace_back(large, BlockFree{true});
      } else {
        block_size_ = block_size_ == 0 ? 4096 : std::min(block_size_ * 2, kLargest);
        blocks_.emplace_back(new char[block_size_], BlockFree{});
      }
      block_used_ = 0;
    }
    at = blocks_.back().get() + block_used_;
    block_used_ += need;
  }
  return new (at) StringTableEntry;
}

void StringTable::BlockFree::operator()(char* p) const noexcept {
  if (large)
    xmlc_pool::LargePages::give(p);
  else
    delete[] p;
}

void StringTable::reserve(size_t count) {
  size_t slots = slots_.size();
  while (slots < kMaxSlots && count * 2 > slots) slots *= 2;
  if (slots > slots_.size()) resize(slots);
}

void StringTable::resize(size_t slots) {
  Slots fresh(slots, 0);
  const size_t mask = fresh.size() - 1;
  // Each entry read is a cache miss in a large table: the entries a few
  // slots ahead are fetched while this one is placed.
  constexpr size_t kAhead = 8;
  const size_t n = slots_.size();
  for (size_t j = 0; j < n; ++j) {
    if (j + kAhead < n && slots_[j + kAhead]) __builtin_prefetch(unpack(slots_[j + kAhead]));
    const uint64_t slot = slots_[j];
    if (!slot) continue;
    size_t i = unpack(slot)->key & mask;
    while (fresh[i]) i = (i + 1) & mask;
    fresh[i] = slot;
  }
  slots_.swap(fresh);
}

XmlSession::XmlSession() {
  for (int i = 0; i < static_cast<int>(XmlWellKnown::count); ++i)
    well_known_[i] = intern_resource(kWellKnownResources[i]);
}

XmlSession::~XmlSession() {
  if (g_session == this) g_session = nullptr;
}

XmlSession* XmlSession::g_session = nullptr;

XmlSession& XmlSession::make() {
  g_session = new XmlSession;
  return *g_session;
}

void XmlSession::destroy() {
  // Items hold interned value sets, which point at properties of this
  // session's entries: the tree and items go first, then the sets.
  if (g_session) g_session->reset_tree();
  XmlItemKinds::instance().clear();
  xmlc_clear_interned_sets();
  delete g_session;
  g_session = nullptr;
}

bool XmlSession::exists() {
  return g_session != nullptr;
}

StringTableEntry* XmlSession::intern_resource(unsigned id) {
  const char* text = xmlc_string(id);
  return text ? strings_.intern(text) : nullptr;
}

XmlItemDesc* XmlSession::item_kind(StringTableEntry* name, bool create) {
  if (!name) return nullptr;
  return create ? XmlItemKinds::instance().get(name) : XmlItemKinds::instance().find(name);
}

std::string_view XmlSession::entry_text(const StringTableEntry* entry) {
  return entry ? entry->text() : std::string_view();
}

unsigned XmlSession::well_known_resource(XmlWellKnown which) {
  return kWellKnownResources[static_cast<int>(which)];
}

int xmlc_attribute_diff_state(const void* const* values, int n) {
  if (n <= 0) return 0;
  const void* base = values[0];
  int state = 0;
  const void* seen = nullptr;
  bool differs = false;
  for (int i = 2; i <= n; ++i) {
    const void* v = values[i - 1];
    if (v == base) continue;
    if (!differs) {
      state = !base ? 1 : !v ? 2 : 3;
      seen = v;
      differs = true;
    } else if (v != seen) {
      if (v && seen)
        state = base ? 19 : 17;
      else
        state = 18;
      break;
    }
  }
  return state;
}

int xmlc_attribute_merge_state(const void* base, const void* result, XmlResultKind kind) {
  if (kind == XmlResultKind::absent || !result) return base ? 0 : 1;
  if (kind == XmlResultKind::not_set) return 0;
  if (kind == XmlResultKind::deleted) return base ? 3 : 1;
  if (result == base) return 1;
  if (base) return 4;
  return kind == XmlResultKind::default_value ? 1 : 2;
}

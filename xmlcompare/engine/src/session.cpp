// session.cpp - the session, the string table and attribute display states.

#include "xmlc/session.h"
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

XmlSession* g_session = nullptr;

// The bucket count never limits lookups to a linear walk: the table grows
// once it holds an entry per bucket (every entry walked is a cache miss in a
// large document), up to this many buckets.
const uint32_t kMaxBuckets = (1u << 28) + 3;

}  // namespace

StringTable::StringTable() : buckets_(kInitialBuckets, nullptr) {}

StringTable::~StringTable() {
  for (StringTableEntry* e : buckets_) {
    while (e) {
      StringTableEntry* next = e->next;
      for (StringValueLink* v = e->values; v;) {
        StringValueLink* nv = v->next_on_entry;
        delete v;
        v = nv;
      }
      delete e;
      e = next;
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
  // 64-bit FNV-1a, folded to 32 bits.
  uint64_t h = 0xcbf29ce484222325ull;
  for (char ch : text) h = (h ^ static_cast<unsigned char>(ch)) * 0x100000001b3ull;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

StringTableEntry* StringTable::find(std::string_view text) const {
  return find_keyed(text, bucket_key(text));
}

StringTableEntry* StringTable::find_keyed(std::string_view text, uint32_t k) const {
  for (StringTableEntry* e = buckets_[k % buckets_.size()]; e; e = e->next)
    if (e->length == text.size() && std::string_view(e->text) == text) return e;
  return nullptr;
}

StringTableEntry* StringTable::intern(std::string_view text) {
  const uint32_t k = bucket_key(text);
  if (StringTableEntry* e = find_keyed(text, k)) return e;
  if (count_ >= buckets_.size() && buckets_.size() < kMaxBuckets) grow();
  auto* e = new StringTableEntry;
  e->text.assign(text);
  e->length = static_cast<uint32_t>(text.size());
  e->hash = hash(text);
  // Appended at the end of the chain, so earlier entries are met first.
  StringTableEntry** tail = &buckets_[k % buckets_.size()];
  while (*tail) tail = &(*tail)->next;
  *tail = e;
  ++count_;
  return e;
}

void StringTable::grow() {
  uint32_t n = static_cast<uint32_t>(buckets_.size()) * 4 + 1;
  if (n > kMaxBuckets) n = kMaxBuckets;
  std::vector<StringTableEntry*> fresh(n, nullptr);
  std::vector<StringTableEntry**> tails(n);
  for (uint32_t i = 0; i < n; ++i) tails[i] = &fresh[i];
  // Old buckets are walked in order so chains keep their relative order.
  for (StringTableEntry* head : buckets_) {
    for (StringTableEntry* e = head; e;) {
      StringTableEntry* next = e->next;
      e->next = nullptr;
      const uint32_t b = bucket_key(e->text) % n;
      *tails[b] = e;
      tails[b] = &e->next;
      e = next;
    }
  }
  buckets_.swap(fresh);
}

XmlSession::XmlSession() {
  for (int i = 0; i < static_cast<int>(XmlWellKnown::count); ++i)
    well_known_[i] = intern_resource(kWellKnownResources[i]);
}

XmlSession::~XmlSession() {
  if (g_session == this) g_session = nullptr;
}

XmlSession& XmlSession::instance() {
  if (!g_session) g_session = new XmlSession;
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

const std::string& XmlSession::entry_text(const StringTableEntry* entry) {
  static const std::string empty;
  return entry ? entry->text : empty;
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

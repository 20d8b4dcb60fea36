// cmi_json_arena.cpp -- the memory of libcmijson: the document and node
// arena of one parse (see cmi_json_arena.h), the child lists cut from it, and
// the process-wide cache of large freed blocks.

#include "cmi_json_arena.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>

namespace cmijson_detail {

namespace {

// Blocks from MIN_CACHED bytes up are allocated at their size and kept per
// size class when freed, CACHE_BYTES in all at most: class c holds blocks of
// MIN_CACHED << c bytes up to twice that. A request takes a large enough
// block of the class below, else any of the smallest class whose blocks are
// all large enough. When a freed block does not fit, the classes used least
// recently give way, so that the cache follows what the process parses now.
constexpr size_t MIN_CACHED = size_t(64) << 10;
constexpr int CLASSES = 12;  // 64 KB .. 128 MB
constexpr size_t CACHE_BYTES = size_t(256) << 20;
constexpr size_t SMALL_CHUNK = size_t(4) << 10;
constexpr size_t LARGE_CHUNK = size_t(256) << 10;

struct BlockCache {
  std::mutex lock;                                      // guards every field
  std::vector<std::pair<void*, size_t>> free[CLASSES];  // free blocks and sizes by class
  uint64_t last_use[CLASSES] = {};                      // tick of the last take or give per class
  uint64_t tick = 0;                                    // advances on every take and give
  size_t bytes = 0;                                     // bytes held in all lists
};

BlockCache& blocks() {
  static BlockCache* c = new BlockCache();  // never destroyed: blocks may be freed at exit
  return *c;
}

// The class that serves a request of `bytes` (its blocks are all large
// enough), or -1 for requests that are not cached.
int request_class(size_t bytes) {
  if (bytes < MIN_CACHED) return -1;
  size_t size = MIN_CACHED;
  int c = 0;
  while (size < bytes) {
    size <<= 1;
    if (++c >= CLASSES) return -1;
  }
  return c;
}

// The class a freed block of `bytes` joins, or -1 for blocks that are not
// cached.
int block_class(size_t bytes) {
  if (bytes < MIN_CACHED || (MIN_CACHED << CLASSES) <= bytes) return -1;
  int c = 0;
  while ((MIN_CACHED << (c + 1)) <= bytes) ++c;
  return c;
}

// Blocks come from malloc, so that a compacted text can give back the tail
// of its block in place (realloc).
void* heap_block(size_t bytes) {
  void* p = std::malloc(bytes ? bytes : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

void* cached_allocate(size_t bytes) {
  const int c = request_class(bytes);
  if (c < 0) return heap_block(bytes);
  BlockCache& bc = blocks();
  {
    std::lock_guard<std::mutex> g(bc.lock);
    bc.last_use[c] = ++bc.tick;
    auto take = [&](std::vector<std::pair<void*, size_t>>& list, size_t i) {
      void* p = list[i].first;
      bc.bytes -= list[i].second;
      list[i] = list.back();
      list.pop_back();
      return p;
    };
    // A large enough block of the class below fits closer than any of the
    // class: taken first, so that a small request does not use up the block
    // a larger one of the same parse would find again.
    if (c > 0) {
      auto& below = bc.free[c - 1];
      for (size_t i = below.size(); i-- > 0;) {
        if (below[i].second >= bytes) return take(below, i);
      }
    }
    if (!bc.free[c].empty()) return take(bc.free[c], bc.free[c].size() - 1);
  }
  return heap_block(bytes);
}

// A block taken from the cache may be larger than was asked: it is kept at
// the size the allocator gave it.
void cached_deallocate(void* p, size_t bytes) noexcept {
  if (!p) return;
  if (bytes >= MIN_CACHED) bytes = std::max(bytes, malloc_usable_size(p));
  const int c = block_class(bytes);
  const size_t rounded = bytes;
  if (c < 0) {
    std::free(p);
    return;
  }
  std::vector<void*> evicted;
  BlockCache& bc = blocks();
  {
    std::lock_guard<std::mutex> g(bc.lock);
    bc.last_use[c] = ++bc.tick;
    // Make room by dropping blocks of the classes used least recently.
    while (bc.bytes + rounded > CACHE_BYTES) {
      int victim = -1;
      for (int k = 0; k < CLASSES; ++k) {
        if (k != c && !bc.free[k].empty() && (victim < 0 || bc.last_use[k] < bc.last_use[victim])) {
          victim = k;
        }
      }
      if (victim < 0) break;
      try {
        evicted.push_back(bc.free[victim].back().first);
      } catch (...) {
        break;
      }
      bc.bytes -= bc.free[victim].back().second;
      bc.free[victim].pop_back();
    }
    if (bc.bytes + rounded <= CACHE_BYTES) {
      try {
        bc.free[c].emplace_back(p, rounded);
        bc.bytes += rounded;
        p = nullptr;
      } catch (...) {
        // No room to remember the block: it is freed below.
      }
    }
  }
  for (void* e : evicted) std::free(e);
  if (p) std::free(p);
}

namespace {

// Parsed values of live arenas that own a text (see note_owning_value).
struct OwningValues {
  std::mutex lock;
  std::vector<CMI_JSON_Value*> values;
  std::atomic<size_t> count{0};
};

OwningValues& owning_values() {
  static OwningValues* v = new OwningValues();  // never destroyed: Docs may go at exit
  return *v;
}
}  // namespace

void* node_list_allocate(size_t bytes) {
  return cached_allocate(bytes);
}

void node_list_deallocate(void* p, size_t bytes) noexcept {
  if (p) cached_deallocate(p, bytes);
}

Arena::Arena(size_t hint) {
  // A parsed tree takes about the size of its text (scalars and keys stay
  // views of it), from half to three times: a small document fits its first
  // chunk or two, a large one grows by large chunks.
  m_next = std::clamp(hint, SMALL_CHUNK, LARGE_CHUNK);
}

Arena::~Arena() {
  for (auto [c, size] : m_chunks) cached_deallocate(c, size);
}

bool Arena::contains(const void* p) const {
  const char* c = static_cast<const char*>(p);
  for (auto [b, size] : m_chunks) {
    if (c >= b && c < b + size) return true;
  }
  return false;
}

void* Arena::allocate_slow(size_t n, size_t align) {
  const size_t size = n + align <= m_next ? m_next : n + align;
  char* c = static_cast<char*>(cached_allocate(size));
  try {
    m_chunks.emplace_back(c, size);
  } catch (...) {
    cached_deallocate(c, size);
    throw;
  }
  m_cur = c;
  m_left = size;
  m_next = std::min(m_next * 2, LARGE_CHUNK);
  return allocate(n, align);
}

void Doc::add_dirty(CMI_JSON_Base* node) {
  std::lock_guard<std::mutex> g(m_lock);
  m_dirty.push_back(node);
}

CMI_JSON_Base* Doc::scalar_node(CMI_JSON_Base* word) {
  if (!arena.pinned()) return init_value(value_block(1), word);
  auto* v = make<CMI_JSON_Value>(ViewTag{}, text_base() + scalar_off(word), scalar_len(word));
  v->m_secret = scalar_secret(word);
  return v;
}

CMI_JSON_Value* Doc::value_block(size_t k) {
  auto* block = static_cast<CMI_JSON_Value*>(::operator new(k * sizeof(CMI_JSON_Value)));
  std::lock_guard<std::mutex> g(m_lock);
  try {
    m_made.emplace_back(block, k);
  } catch (...) {
    ::operator delete(block);
    throw;
  }
  return block;
}

CMI_JSON_Value* Doc::init_value(CMI_JSON_Value* at, CMI_JSON_Base* word) noexcept {
  auto* v = new (at) CMI_JSON_Value(ViewTag{}, text_base() + scalar_off(word), scalar_len(word));
  v->m_flags &= static_cast<uint8_t>(~NODE_IN_ARENA);  // destroyed with the Doc
  v->m_secret = scalar_secret(word);
  return v;
}

Doc::~Doc() {
  // Nodes that took memory of their own give it back; the rest need nothing.
  // Destroying one may free other documents, never this one (no counted
  // pointer to this Doc lives in its own arena).
  for (CMI_JSON_Base* n : m_dirty) n->~CMI_JSON_Base();
  for (auto [block, k] : m_made) {
    for (size_t i = 0; i < k; ++i) block[i].~CMI_JSON_Value();
    ::operator delete(block);
  }
  OwningValues& ov = owning_values();
  if (ov.count.load(std::memory_order_acquire) > 0) {
    std::vector<CMI_JSON_Value*> mine;
    {
      std::lock_guard<std::mutex> g(ov.lock);
      auto keep = ov.values.begin();
      for (CMI_JSON_Value* v : ov.values) {
        if (arena.contains(v)) {
          mine.push_back(v);
        } else {
          *keep++ = v;
        }
      }
      ov.values.erase(keep, ov.values.end());
      ov.count.store(ov.values.size(), std::memory_order_release);
    }
    for (CMI_JSON_Value* v : mine) v->~CMI_JSON_Value();
  }
}

void note_owning_value(CMI_JSON_Value* v) {
  OwningValues& ov = owning_values();
  std::lock_guard<std::mutex> g(ov.lock);
  ov.values.push_back(v);
  ov.count.store(ov.values.size(), std::memory_order_release);
}

}  // namespace cmijson_detail

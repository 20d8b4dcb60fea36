// cmi_json_arena.cpp -- the memory of libcmijson: the node arena of one
// parse (see cmi_json_arena.h), the child lists cut from it, and the
// process-wide cache of large freed blocks.
//
// A child-list block carries a 16-byte header in front of the list:
//   OFFSET  SIZE  DESCRIPTION
//   0       8     the arena the block was cut from, or null for the heap
//   8       8     padding, so that the list stays 16-byte aligned
#include "cmi_json_arena.h"

#include <algorithm>
#include <mutex>
#include <new>

namespace cmijson_detail {

namespace {

// Blocks from MIN_CACHED bytes up are rounded up to a power of two and kept
// per size class when freed, CACHE_BYTES in all at most. When a freed block
// does not fit, the classes used least recently give way, so that the cache
// follows what the process parses now.
constexpr size_t MIN_CACHED = size_t(64) << 10;
constexpr int CLASSES = 12;  // 64 KB .. 128 MB
constexpr size_t CACHE_BYTES = size_t(256) << 20;
constexpr size_t SMALL_CHUNK = size_t(4) << 10;
constexpr size_t LARGE_CHUNK = size_t(256) << 10;

struct BlockCache {
  std::mutex lock;                   // guards every field
  std::vector<void*> free[CLASSES];  // free blocks by size class
  uint64_t last_use[CLASSES] = {};   // tick of the last take or give per class
  uint64_t tick = 0;                 // advances on every take and give
  size_t bytes = 0;                  // bytes held in all lists
};

BlockCache& blocks() {
  static BlockCache* c = new BlockCache();  // never destroyed: blocks may be freed at exit
  return *c;
}

// The size class of a block, or -1 for blocks that are not cached.
int size_class(size_t bytes, size_t* rounded) {
  if (bytes < MIN_CACHED) return -1;
  size_t size = MIN_CACHED;
  int c = 0;
  while (size < bytes) {
    size <<= 1;
    if (++c >= CLASSES) return -1;
  }
  *rounded = size;
  return c;
}

}  // namespace

void* cached_allocate(size_t bytes) {
  size_t rounded = 0;
  const int c = size_class(bytes, &rounded);
  if (c < 0) return ::operator new(bytes);
  BlockCache& bc = blocks();
  {
    std::lock_guard<std::mutex> g(bc.lock);
    bc.last_use[c] = ++bc.tick;
    if (!bc.free[c].empty()) {
      void* p = bc.free[c].back();
      bc.free[c].pop_back();
      bc.bytes -= rounded;
      return p;
    }
  }
  return ::operator new(rounded);
}

void cached_deallocate(void* p, size_t bytes) noexcept {
  if (!p) return;
  size_t rounded = 0;
  const int c = size_class(bytes, &rounded);
  if (c < 0) {
    ::operator delete(p);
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
        evicted.push_back(bc.free[victim].back());
      } catch (...) {
        break;
      }
      bc.free[victim].pop_back();
      bc.bytes -= MIN_CACHED << victim;
    }
    if (bc.bytes + rounded <= CACHE_BYTES) {
      try {
        bc.free[c].push_back(p);
        bc.bytes += rounded;
        p = nullptr;
      } catch (...) {
        // No room to remember the block: it is freed below.
      }
    }
  }
  for (void* e : evicted) ::operator delete(e);
  if (p) ::operator delete(p);
}

// A child-list block starts with a header saying where it came from.
namespace {
constexpr size_t LIST_HEADER = 16;
struct ListHeader {
  Arena* arena;  // the arena it was cut from, or null for the heap
};
}  // namespace

void* node_list_allocate(Arena* arena, size_t bytes) {
  // Only the parse that owns the arena cuts from it; later growth of a parsed
  // list, on any thread, goes to the heap.
  const bool from_arena = arena && arena->pinned();
  char* p = static_cast<char*>(from_arena ? arena->allocate(bytes + LIST_HEADER, 16)
                                          : cached_allocate(bytes + LIST_HEADER));
  reinterpret_cast<ListHeader*>(p)->arena = from_arena ? arena : nullptr;
  return p + LIST_HEADER;
}

void node_list_deallocate(void* p, size_t bytes) noexcept {
  if (!p) return;
  char* block = static_cast<char*>(p) - LIST_HEADER;
  Arena* arena = reinterpret_cast<ListHeader*>(block)->arena;
  if (arena) {
    arena->release_one();
  } else {
    cached_deallocate(block, bytes + LIST_HEADER);
  }
}

Arena* Arena::create(std::shared_ptr<const Text> doc, size_t hint) {
  Arena* a = new Arena();
  a->m_doc = std::move(doc);
  // Nodes take about four times the text they come from.
  a->m_next = hint * 4 <= SMALL_CHUNK ? SMALL_CHUNK : LARGE_CHUNK;
  return a;
}

Arena::~Arena() {
  for (auto [c, size] : m_chunks) cached_deallocate(c, size);
}

void* Arena::allocate_slow(size_t n, size_t align) {
  const size_t size = n + align <= m_next ? m_next : n + align;
  char* c = static_cast<char*>(cached_allocate(size));
  m_chunks.emplace_back(c, size);
  m_cur = c;
  m_left = size;
  m_next = LARGE_CHUNK;
  return allocate(n, align);
}

void Arena::release_one() {
  if (m_live.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void Arena::unpin() {
  m_pinned = false;
  const int64_t add = m_allocated - PIN;
  if (m_live.fetch_add(add, std::memory_order_acq_rel) + add == 0) delete this;
}

}  // namespace cmijson_detail

// cmi_json_arena.h -- the node arena of one parse (internal to libcmijson).
//
// Keeps the nodes that one top-level parse creates: they are bump-allocated
// from chunks, each with its shared_ptr control block beside it, and the
// scalar values view their text in the document buffer, which the arena
// holds. The arena lives until the parse has ended and the last of its nodes
// has been freed, wherever the nodes went meanwhile.
//
// Counting: `live` starts at PIN while the parse runs, so that nodes freed
// during the parse (a duplicate key) never bring it to 0; the parse then adds
// what it allocated less PIN, and each freed node takes one off.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cmi_json.h"
#include "cmi_json_int.h"

namespace cmijson_detail {

class Arena {
 public:
  // doc: the buffer the parsed values view; hint: the text length to read.
  static Arena* create(std::shared_ptr<const Text> doc, size_t hint);

  // Parse thread only, while pinned.
  void* allocate(size_t n, size_t align) {
    const size_t pad = static_cast<size_t>(-reinterpret_cast<uintptr_t>(m_cur)) & (align - 1);
    if (m_cur && pad + n <= m_left) {
      void* p = m_cur + pad;
      m_cur += pad + n;
      m_left -= pad + n;
      ++m_allocated;
      return p;
    }
    return allocate_slow(n, align);
  }
  // One node's block is freed (any thread).
  void release_one();
  // True while the parse that owns the arena runs.
  bool pinned() const { return m_pinned; }
  // The parse has ended.
  void unpin();

 private:
  static constexpr int64_t PIN = int64_t(1) << 52;
  Arena() = default;
  ~Arena();
  void* allocate_slow(size_t n, size_t align);

  std::atomic<int64_t> m_live{PIN};        // see the file comment
  int64_t m_allocated = 0;                 // blocks handed out (parse thread)
  bool m_pinned = true;                    // cleared by unpin (parse thread)
  std::shared_ptr<const Text> m_doc;  // keeps the viewed texts alive
  std::vector<std::pair<char*, size_t>> m_chunks;  // every chunk and its size
  char* m_cur = nullptr;                   // next free byte of the last chunk
  size_t m_left = 0;                       // bytes left in the last chunk
  size_t m_next = 0;                       // size of the next chunk
};

// A pair found by a parse, its key still a view of the document text.
struct PendingPair {
  const char* key_b;   // the key: [key_b, key_e)
  const char* key_e;
  CMI_JSON_Ptr child;  // its value
};

// The allocator of arena nodes for std::allocate_shared.
template <class T>
struct ArenaAlloc {
  using value_type = T;
  Arena* arena;
  explicit ArenaAlloc(Arena* a) noexcept : arena(a) {}
  template <class U>
  ArenaAlloc(const ArenaAlloc<U>& o) noexcept : arena(o.arena) {}
  T* allocate(size_t n) { return static_cast<T*>(arena->allocate(n * sizeof(T), alignof(T))); }
  void deallocate(T*, size_t) noexcept { arena->release_one(); }
  template <class U>
  bool operator==(const ArenaAlloc<U>& o) const noexcept {
    return arena == o.arena;
  }
};

// Holds a parse's pin and ends it on every path.
class ArenaPin {
 public:
  ArenaPin(std::shared_ptr<const Text> doc, size_t hint)
      : m_arena(Arena::create(std::move(doc), hint)) {}
  ~ArenaPin() { m_arena->unpin(); }
  ArenaPin(const ArenaPin&) = delete;
  ArenaPin& operator=(const ArenaPin&) = delete;
  Arena* get() const { return m_arena; }

 private:
  Arena* m_arena;
};

}  // namespace cmijson_detail

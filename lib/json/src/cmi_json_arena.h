// cmi_json_arena.h -- the document of one parse (internal to libcmijson).
//
// A top-level parse creates a Doc: one shared_ptr control block for the
// whole tree, and an arena from which every node and child list of the parse
// is bump-allocated. The scalar values view their text in the document
// buffer, which the Doc holds.
//
// Counting: the container that ran the parse (the root, owned by the caller)
// holds its children as aliases of the Doc's control block; every pointer a
// container hands out (get_value, copies, iteration of the root) is such an
// alias too. Containers inside the arena hold their children without a count
// (a null control block), so the tree costs no count per node and no cycle
// keeps the Doc alive. When the last alias goes, the arena is freed whole;
// no node destructor runs except for the few nodes that took memory of their
// own after the parse (an edit, a key longer than the inline capacity of
// std::string), which are listed as dirty and destroyed first.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmijson/cmi_json.h"
#include "cmi_json_int.h"

namespace cmijson_detail {

// A scalar that a parsed list holds without a node: in place of a node
// pointer (aligned, its low bit clear) a word with the low bit set, the
// secret mark in bit 1, the text's length in bits 2..31 and its offset in
// the document text in bits 32..63. Its node is made when someone needs it.
constexpr bool TAG_SCALARS = sizeof(uintptr_t) == 8;
constexpr uintptr_t SCALAR_TAG = 1;
constexpr uintptr_t SCALAR_SECRET = 2;
constexpr size_t SCALAR_MAX_LEN = (size_t(1) << 30) - 1;

inline bool is_scalar(const CMI_JSON_Base* p) {
  return reinterpret_cast<uintptr_t>(p) & SCALAR_TAG;
}
inline CMI_JSON_Base* scalar_word(size_t off, size_t len, bool secret) {
  const uint64_t w =
      (uint64_t(off) << 32) | (uint64_t(len) << 2) | (secret ? SCALAR_SECRET : 0) | SCALAR_TAG;
  return reinterpret_cast<CMI_JSON_Base*>(static_cast<uintptr_t>(w));
}
inline size_t scalar_off(const CMI_JSON_Base* p) {
  return static_cast<size_t>(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) >> 32);
}
inline size_t scalar_len(const CMI_JSON_Base* p) {
  return static_cast<size_t>((reinterpret_cast<uintptr_t>(p) >> 2) & SCALAR_MAX_LEN);
}
inline bool scalar_secret(const CMI_JSON_Base* p) {
  return reinterpret_cast<uintptr_t>(p) & SCALAR_SECRET;
}
inline CMI_JSON_Base* scalar_marked_secret(CMI_JSON_Base* p) {
  return reinterpret_cast<CMI_JSON_Base*>(reinterpret_cast<uintptr_t>(p) | SCALAR_SECRET);
}

class Arena {
 public:
  explicit Arena(size_t hint);
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // Parse thread only, while pinned.
  void* allocate(size_t n, size_t align) {
    const size_t pad = static_cast<size_t>(-reinterpret_cast<uintptr_t>(m_cur)) & (align - 1);
    if (m_cur && pad + n <= m_left) {
      void* p = m_cur + pad;
      m_cur += pad + n;
      m_left -= pad + n;
      return p;
    }
    return allocate_slow(n, align);
  }
  // True while the parse that owns the arena runs.
  bool pinned() const { return m_pinned; }
  // The parse has ended: later list growth goes to the heap.
  void unpin() { m_pinned = false; }
  // p lies in one of the arena's chunks.
  bool contains(const void* p) const;

 private:
  void* allocate_slow(size_t n, size_t align);

  bool m_pinned = true;                            // cleared by unpin (parse thread)
  std::vector<std::pair<char*, size_t>> m_chunks;  // every chunk and its size
  char* m_cur = nullptr;                           // next free byte of the last chunk
  size_t m_left = 0;                               // bytes left in the last chunk
  size_t m_next = 0;                               // size of the next chunk
};

class Doc : public std::enable_shared_from_this<Doc> {
 public:
  // text: the buffer the parsed values view; hint: the text length to read.
  Doc(std::shared_ptr<const Text> text, size_t hint)
      : arena(hint), m_text(std::move(text)), m_base(m_text ? m_text->data() : nullptr) {}
  ~Doc();
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;

  // Places a node in the arena (parse thread, while pinned).
  template <class T, class... Args>
  T* make(Args&&... args) {
    T* n = new (arena.allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
    n->m_flags |= NODE_IN_ARENA;
    return n;
  }
  // A node of this arena took memory of its own (any thread).
  void add_dirty(CMI_JSON_Base* node);
  // The node of a scalar word of this document: in the arena while the
  // parse runs, else on the heap, freed with the Doc (any thread).
  CMI_JSON_Base* scalar_node(CMI_JSON_Base* word);
  // Replaces each scalar word among slot(0) .. slot(n - 1) by its node: after
  // the parse made in one heap block freed with the Doc (any thread).
  template <class Slot>
  void scalar_nodes(size_t n, Slot slot) {
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) k += is_scalar(slot(i));
    if (!k) return;
    if (arena.pinned()) {
      for (size_t i = 0; i < n; ++i) slot(i) = node_of(slot(i));
      return;
    }
    CMI_JSON_Value* v = value_block(k);
    for (size_t i = 0; i < n; ++i) {
      CMI_JSON_Base*& w = slot(i);
      if (is_scalar(w)) w = init_value(v++, w);
    }
  }
  // p, or the node of the scalar word p.
  CMI_JSON_Base* node_of(CMI_JSON_Base* p) { return is_scalar(p) ? scalar_node(p) : p; }
  // The text of a scalar word.
  std::string_view scalar_text(const CMI_JSON_Base* word) const {
    return std::string_view(text_base() + scalar_off(word), scalar_len(word));
  }
  // p is an alias of this Doc's control block.
  bool shares(const CMI_JSON_Ptr& p) const {
    const std::weak_ptr<const Doc> self = weak_from_this();
    return !p.owner_before(self) && !self.owner_before(p);
  }
  // A counted pointer to node, an alias of this Doc.
  CMI_JSON_Ptr alias(CMI_JSON_Base* node) { return CMI_JSON_Ptr(shared_from_this(), node); }
  // The buffer the parsed texts lie in, and its length.
  const char* text_base() const { return m_base; }
  size_t text_size() const { return m_text ? m_text->size() : 0; }

  Arena arena;

 private:
  std::shared_ptr<const Text> m_text;   // keeps the viewed texts alive
  const char* m_base;                   // m_text's characters, read for every key
  std::mutex m_lock;                    // guards m_dirty after the parse
  std::vector<CMI_JSON_Base*> m_dirty;  // nodes to destroy before the arena goes
  // Room for k scalar nodes, all of which the caller makes at once.
  CMI_JSON_Value* value_block(size_t k);
  // Makes the node of a scalar word at `at` in a block (cannot fail).
  CMI_JSON_Value* init_value(CMI_JSON_Value* at, CMI_JSON_Base* word) noexcept;

  // Blocks of scalar nodes made on the heap after the parse, and their counts.
  std::vector<std::pair<CMI_JSON_Value*, size_t>> m_made;
};

// A pointer that holds no count: the node lives as long as its Doc.
inline CMI_JSON_Ptr uncounted(CMI_JSON_Base* node) {
  return CMI_JSON_Ptr(CMI_JSON_Ptr(), node);
}
inline bool is_uncounted(const CMI_JSON_Ptr& p) {
  return p && p.use_count() == 0;
}

// A pointer handed out from a container of home: counted.
inline CMI_JSON_Ptr counted(const CMI_JSON_Ptr& p, Doc* home) {
  return home && is_uncounted(p) ? home->alias(p.get()) : p;
}
// A pointer as a container of home keeps it: uncounted when it points into
// home itself, which a counted pointer would keep alive for ever.
inline CMI_JSON_Ptr stored(CMI_JSON_Ptr p, Doc* home) {
  return home && p && !is_uncounted(p) && home->shares(p) ? uncounted(p.get()) : p;
}
// A container of home is about to take memory of its own.
inline void mark_dirty(CMI_JSON_Base* node, uint8_t& flags, Doc* home) {
  if (home && !(flags & NODE_DIRTY)) {
    home->add_dirty(node);
    flags |= NODE_DIRTY;
  }
}

// A parsed value of an arena took a text of its own (an assignment): it is
// destroyed when the Doc holding it goes.
void note_owning_value(CMI_JSON_Value* v);

// A pair found by a parse, its key still a view of the document text.
struct PendingPair {
  const char* key_b;  // the key: [key_b, key_e)
  const char* key_e;
  CMI_JSON_Base* child;  // its value, in the parse's arena
};

// The working stack of a parse: the pairs and elements of the containers
// still open, each container's above the mark it took. Kept in blocks that
// never move, so that growing it copies nothing: block k holds FIRST << k
// entries up to LAST_BITS, then every block holds 1 << LAST_BITS. Blocks
// come from the block cache, so that a large parse takes the blocks the last
// one gave back instead of faulting in fresh pages. Entries are trivially
// copyable.
template <class T>
class ChunkStack {
 public:
  ChunkStack() = default;
  ~ChunkStack() { release(0); }
  ChunkStack(const ChunkStack&) = delete;
  ChunkStack& operator=(const ChunkStack&) = delete;

  size_t size() const { return m_size; }
  // Inline wherever the parsers call it: a call a child costs them more
  // than the copies of its few instructions.
  [[gnu::always_inline]] void push_back(const T& v) {
    if (m_cur == m_end) next_block();
    *m_cur++ = v;
    ++m_size;
  }
  T& operator[](size_t i) const {
    const Where w = where(i);
    return m_blocks[w.block][w.off];
  }
  // Drops the entries from n on (n <= size()).
  void resize(size_t n) {
    // A closing container's children mostly lie in the block at the top.
    const size_t back = m_size - n;
    if (back <= static_cast<size_t>(m_cur - m_begin)) {
      m_cur -= back;
      m_size = n;
      return;
    }
    m_size = n;
    const Where w = where(n);
    if (w.off == 0) {
      m_begin = m_cur = m_end = nullptr;  // the next push finds its block
    } else {
      m_begin = m_blocks[w.block];
      m_cur = m_begin + w.off;
      m_end = m_begin + capacity_of(w.block);
    }
  }
  // Calls f(p, k) for the runs of entries [b, e) as they lie in the blocks.
  template <class F>
  void for_runs(size_t b, size_t e, F&& f) const {
    if (e == m_size && e - b <= static_cast<size_t>(m_cur - m_begin)) {
      if (b < e) f(m_cur - (e - b), e - b);
      return;
    }
    while (b < e) {
      const Where w = where(b);
      const size_t k = std::min(e - b, capacity_of(w.block) - w.off);
      f(m_blocks[w.block] + w.off, k);
      b += k;
    }
  }
  // Gives the blocks from `keep` on back to the cache (the stack is empty).
  void release(size_t keep) {
    while (m_blocks.size() > keep) {
      cached_deallocate(m_blocks.back(), capacity_of(m_blocks.size() - 1) * sizeof(T));
      m_blocks.pop_back();
    }
    m_begin = m_cur = m_end = nullptr;
    m_size = 0;
  }

 private:
  static constexpr int FIRST_BITS = 8;
  static constexpr int LAST_BITS = 14;
  static constexpr size_t GEOMETRIC = (size_t(1) << (LAST_BITS + 1)) - (size_t(1) << FIRST_BITS);
  struct Where {
    size_t block, off;
  };
  static size_t capacity_of(size_t block) {
    return size_t(1) << std::min<size_t>(FIRST_BITS + block, LAST_BITS);
  }
  static Where where(size_t i) {
    if (i < GEOMETRIC) {
      const size_t j = i + (size_t(1) << FIRST_BITS);
      const int top = 63 - __builtin_clzll(static_cast<unsigned long long>(j));
      return Where{static_cast<size_t>(top - FIRST_BITS), j - (size_t(1) << top)};
    }
    const size_t j = i - GEOMETRIC;
    return Where{static_cast<size_t>(LAST_BITS - FIRST_BITS + 1) + (j >> LAST_BITS),
                 j & ((size_t(1) << LAST_BITS) - 1)};
  }
  void next_block() {
    const size_t b = where(m_size).block;
    if (b >= m_blocks.size()) {
      m_blocks.reserve(b + 1);
      m_blocks.push_back(static_cast<T*>(cached_allocate(capacity_of(b) * sizeof(T))));
    }
    m_begin = m_cur = m_blocks[b];
    m_end = m_cur + capacity_of(b);
  }

  T* m_begin = nullptr;  // the start of the block at the top
  T* m_cur = nullptr;    // where the next entry goes, in that block
  T* m_end = nullptr;    // the end of that block
  size_t m_size = 0;
  std::vector<T*> m_blocks;
};

// A pair of a parsed object before anyone asks for it as a Pair: its key,
// [base + key_off, +key_len) in the document text, and its child in the arena.
struct SlimPair {
  uint32_t key_off;
  uint32_t key_len;
  CMI_JSON_Base* child;
};

// Starts the arena block of an object's parsed pairs; the pairs follow it.
struct SlimHead {
  Doc* doc;  // the document the keys and the pairs' scalar words lie in
  const SlimPair* pairs() const { return reinterpret_cast<const SlimPair*>(this + 1); }
  std::string_view key(const SlimPair& p) const {
    return std::string_view(doc->text_base() + p.key_off, p.key_len);
  }
};

// Starts the arena block of an array's parsed elements (node pointers or
// scalar words); the elements follow it.
struct ListHead {
  Doc* doc;
  CMI_JSON_Base** slots() const {
    return reinterpret_cast<CMI_JSON_Base**>(const_cast<ListHead*>(this) + 1);
  }
};

// Holds a top-level parse's Doc and ends the parse on every path.
class DocPin {
 public:
  DocPin(std::shared_ptr<const Text> text, size_t hint)
      : m_doc(std::make_shared<Doc>(std::move(text), hint)) {}
  ~DocPin() { m_doc->arena.unpin(); }
  DocPin(const DocPin&) = delete;
  DocPin& operator=(const DocPin&) = delete;
  Doc* get() const { return m_doc.get(); }

 private:
  std::shared_ptr<Doc> m_doc;
};

}  // namespace cmijson_detail

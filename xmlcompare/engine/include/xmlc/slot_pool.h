// slot_pool.h - pools of equal slots for the engine's many small objects
// (tree nodes, child lists, combined nodes and items, list cells).
#ifndef XMLC_SLOT_POOL_H
#define XMLC_SLOT_POOL_H

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace xmlc_pool {

// Maps the whole pages inside [p, p + bytes) in one call, where writing
// them would fault them in one at a time: a large load takes its memory
// thousands of pages at a time. Only a hint (contents are kept, errno too);
// a kernel without it leaves the pages to fault as before.
inline void prefault(void* p, size_t bytes) noexcept {
#ifdef MADV_POPULATE_WRITE
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(page - 1);
  if (to <= from) return;
  const int saved = errno;
  (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
  errno = saved;
#else
  (void)p, (void)bytes;
#endif
}

// Large pages for the pools' blocks, aligned so: a merge of big documents
// walks its nodes in no order, and with small pages nearly every node
// visited also misses the address translation cache. A pool's pages given
// back wait here for the next pool that grows (a contributor's loader tree
// is let go just before the next one is read), as freed heap blocks would.
// The engine runs on one thread.
struct LargePages {
  static constexpr size_t kBytes = size_t{2} << 20;
  // Null when nothing can be mapped.
  static void* take() noexcept;
  static void give(void* p) noexcept;
  // Whole large pages for bytes (a table probed at random); null when
  // nothing can be mapped.
  static void* map(size_t bytes) noexcept;
  static void unmap(void* p, size_t bytes) noexcept;
};

// An allocator for the large hash tables: a table of a large page or more
// gets large pages of its own, smaller ones come from the heap.
template <class T>
struct LargeTableAllocator {
  using value_type = T;
  LargeTableAllocator() = default;
  template <class U>
  LargeTableAllocator(const LargeTableAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    if (n * sizeof(T) < LargePages::kBytes) return static_cast<T*>(::operator new(n * sizeof(T)));
    void* p = LargePages::map(n * sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) noexcept {
    if (n * sizeof(T) < LargePages::kBytes)
      ::operator delete(p);
    else
      LargePages::unmap(p, n * sizeof(T));
  }
  template <class U>
  bool operator==(const LargeTableAllocator<U>&) const noexcept {
    return true;
  }
};

// Pools of equal slots; the engine runs on one thread. A slot given back is
// poisoned for the address sanitizer until it is handed out again, so that
// a node or list used after its deletion is still caught. The blocks are
// released once no slot is live (large pages to the spare ones). A pool
// whose slots are taken by the thousand (a load's nodes) maps each further
// block's pages in at once (Prefault): the slots are handed out in order,
// so every page of a block is written soon anyway. Once a pool holds
// kSmallBytes, its further blocks are large pages of their own.
template <size_t Bytes, size_t Align, bool Prefault = false>
struct SlotPool {
  static constexpr size_t kPerBlock = 1024;
  static constexpr size_t kLargePage = LargePages::kBytes;
  // Held in heap blocks before the large pages: a pool of a small document
  // would leave most of its last large page unused.
  static constexpr size_t kSmallBytes = 4 * kLargePage;
  union Slot {
    Slot* next;
    alignas(Align) unsigned char bytes[Bytes];
  };
  static_assert(Align <= 4096, "a mapped block is aligned to a page at least");
  struct Block {
    Slot* slots;
    size_t count;
    bool mapped;
  };
  std::vector<Block> blocks;
  size_t block_bytes = 0;  // of every block held
  Slot* free_list = nullptr;
  size_t used_in_last = 0;  // slots of the last block handed out
  size_t live = 0;

  SlotPool() = default;
  SlotPool(const SlotPool&) = delete;
  SlotPool& operator=(const SlotPool&) = delete;
  ~SlotPool() { release(); }

  void* take() {
    ++live;
    if (free_list) {
      Slot* s = free_list;
      ASAN_UNPOISON_MEMORY_REGION(s, sizeof(Slot));
      free_list = s->next;
      // Freed slots come back in no order: fetching the next one now
      // hides its cache miss behind the caller's work on this one.
      if (free_list) __builtin_prefetch(free_list, 1);
      return s;
    }
    if (blocks.empty() || used_in_last == blocks.back().count) grow();
    return &blocks.back().slots[used_in_last++];
  }
  void give(void* p) noexcept {
    auto* s = static_cast<Slot*>(p);
    s->next = free_list;
    free_list = s;
    ASAN_POISON_MEMORY_REGION(s, sizeof(Slot));
    if (--live == 0) release();
  }

 private:
  void grow() {
    blocks.reserve(blocks.size() + 1);
    Block b{nullptr, kPerBlock, false};
    if (block_bytes >= kSmallBytes) b.slots = static_cast<Slot*>(LargePages::take());
    if (b.slots) {
      b.count = kLargePage / sizeof(Slot);
      b.mapped = true;
    } else {
      b.slots = new Slot[kPerBlock];
    }
    blocks.push_back(b);
    block_bytes += b.count * sizeof(Slot);
    used_in_last = 0;
    // The first block faults as before: a pool that only ever holds a
    // few slots pays no call.
    if constexpr (Prefault)
      if (blocks.size() > 1) prefault(b.slots, b.count * sizeof(Slot));
  }
  void release() noexcept {
    for (const Block& b : blocks) {
      ASAN_UNPOISON_MEMORY_REGION(b.slots, b.count * sizeof(Slot));
      if (b.mapped)
        LargePages::give(b.slots);
      else
        delete[] b.slots;
    }
    blocks.clear();
    blocks.shrink_to_fit();
    block_bytes = 0;
    free_list = nullptr;
    used_in_last = 0;
  }
};

// The pool of one class's objects, made on first use and never destroyed:
// objects may outlive statics.
template <class T>
SlotPool<sizeof(T), alignof(T)>& pool_of() {
  static auto* pool = new SlotPool<sizeof(T), alignof(T)>;
  return *pool;
}

// A base that takes a class's objects from its pool (an object of a
// derived class of another size comes from the heap).
template <class T>
struct Pooled {
  static void* operator new(size_t bytes) {
    if (bytes != sizeof(T)) return ::operator new(bytes);
    return pool_of<T>().take();
  }
  static void operator delete(void* p, size_t bytes) noexcept {
    if (!p) return;
    if (bytes != sizeof(T)) return ::operator delete(p);
    pool_of<T>().give(p);
  }
};

// An allocator for node-based containers (lists): each cell, one object at
// a time, comes from the pool of its size; anything else from the heap.
template <class T>
struct Allocator {
  using value_type = T;
  Allocator() = default;
  template <class U>
  Allocator(const Allocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n == 1) return static_cast<T*>(pool_of<T>().take());
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept {
    if (n == 1)
      pool_of<T>().give(p);
    else
      ::operator delete(p);
  }
  template <class U>
  bool operator==(const Allocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace xmlc_pool

#endif  // XMLC_SLOT_POOL_H

// slot_pool.cpp - the large pages the slot pools' blocks are cut from.
#include "xmlc/slot_pool.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <vector>

// Built here rather than inline, so that every caller agrees on whether the
// leak checker is told about the pages.
#if defined(__SANITIZE_ADDRESS__)
#define XMLC_POOL_LEAK_ROOTS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define XMLC_POOL_LEAK_ROOTS 1
#endif
#endif
#ifdef XMLC_POOL_LEAK_ROOTS
#include <sanitizer/lsan_interface.h>
#endif

namespace xmlc_pool {
namespace {

// Never destroyed: pools may outlive statics.  Pools of documents loaded
// on different threads share it.
std::vector<void*>& spare() {
  static auto* pages = new std::vector<void*>;
  return *pages;
}
std::mutex& spare_lock() {
  static auto* mu = new std::mutex;
  return *mu;
}

// Bytes (whole large pages) at an address aligned to one: a large page
// more is mapped and cut away.
void* map_aligned(size_t bytes) noexcept {
  constexpr size_t kBytes = LargePages::kBytes;
  const int saved = errno;
  void* m =
      mmap(nullptr, bytes + kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) {
    errno = saved;
    return nullptr;
  }
  const uintptr_t at = reinterpret_cast<uintptr_t>(m);
  const uintptr_t from = (at + kBytes - 1) & ~(kBytes - 1);
  if (from > at) munmap(m, from - at);
  munmap(reinterpret_cast<void*>(from + bytes), at + kBytes - from);
  void* p = reinterpret_cast<void*>(from);
#ifdef MADV_HUGEPAGE
  (void)madvise(p, bytes, MADV_HUGEPAGE);
#endif
  errno = saved;
  return p;
}

size_t whole_pages(size_t bytes) {
  return (bytes + LargePages::kBytes - 1) & ~(LargePages::kBytes - 1);
}

}  // namespace

void* LargePages::take() noexcept {
  void* p = nullptr;
  {
    std::lock_guard<std::mutex> hold(spare_lock());
    std::vector<void*>& s = spare();
    if (!s.empty()) {
      p = s.back();
      s.pop_back();
    }
  }
  if (!p) p = map_aligned(kBytes);
  if (!p) return nullptr;
#ifdef XMLC_POOL_LEAK_ROOTS
  // The slots hold the only pointers to heap blocks of their own.
  __lsan_register_root_region(p, kBytes);
#endif
  return p;
}

void LargePages::give(void* p) noexcept {
#ifdef XMLC_POOL_LEAK_ROOTS
  __lsan_unregister_root_region(p, kBytes);
#endif
  try {
    std::lock_guard<std::mutex> hold(spare_lock());
    spare().push_back(p);
  } catch (...) {
    const int saved = errno;
    munmap(p, kBytes);
    errno = saved;
  }
}

void* LargePages::map(size_t bytes) noexcept {
  if (bytes > SIZE_MAX - 2 * kBytes) return nullptr;
  void* p = map_aligned(whole_pages(bytes));
#ifdef XMLC_POOL_LEAK_ROOTS
  if (p) __lsan_register_root_region(p, whole_pages(bytes));
#endif
  return p;
}

void LargePages::unmap(void* p, size_t bytes) noexcept {
#ifdef XMLC_POOL_LEAK_ROOTS
  __lsan_unregister_root_region(p, whole_pages(bytes));
#endif
  const int saved = errno;
  munmap(p, whole_pages(bytes));
  errno = saved;
}

}  // namespace xmlc_pool

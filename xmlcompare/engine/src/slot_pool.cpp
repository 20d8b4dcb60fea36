// slot_pool.cpp - the large pages the slot pools' blocks are cut from.
#include "xmlc/slot_pool.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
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

// Never destroyed: pools may outlive statics.
std::vector<void*>& spare() {
  static auto* pages = new std::vector<void*>;
  return *pages;
}

// Twice the size is mapped and cut down to the aligned half.
void* map_aligned() noexcept {
  constexpr size_t kBytes = LargePages::kBytes;
  const int saved = errno;
  void* m = mmap(nullptr, 2 * kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) {
    errno = saved;
    return nullptr;
  }
  const uintptr_t at = reinterpret_cast<uintptr_t>(m);
  const uintptr_t from = (at + kBytes - 1) & ~(kBytes - 1);
  if (from > at) munmap(m, from - at);
  munmap(reinterpret_cast<void*>(from + kBytes), at + kBytes - from);
  void* p = reinterpret_cast<void*>(from);
#ifdef MADV_HUGEPAGE
  (void)madvise(p, kBytes, MADV_HUGEPAGE);
#endif
  errno = saved;
  return p;
}

}  // namespace

void* LargePages::take() noexcept {
  std::vector<void*>& s = spare();
  void* p = nullptr;
  if (!s.empty()) {
    p = s.back();
    s.pop_back();
  } else {
    p = map_aligned();
    if (!p) return nullptr;
  }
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
    spare().push_back(p);
  } catch (...) {
    const int saved = errno;
    munmap(p, kBytes);
    errno = saved;
  }
}

}  // namespace xmlc_pool

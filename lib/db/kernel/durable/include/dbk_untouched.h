// dbk_untouched.h - an allocator for the kernel's large tables and buffers
// whose memory should cost nothing until it is written.
#ifndef DBK_UNTOUCHED_H
#define DBK_UNTOUCHED_H

#include <cstddef>
#include <cstdlib>
#include <new>

// calloc's zeroed blocks: for a table this size they are fresh pages of the
// system, resident only once written. A vector with this allocator leaves
// the bytes of the elements it grows by as they are instead of
// value-initialising them: zeros when the vector got a new block, whatever
// was there when it grew within its capacity (the caller resets those).
template <typename T>
struct dbk_untouched_alloc {
  using value_type = T;
  dbk_untouched_alloc() = default;
  template <typename U>
  dbk_untouched_alloc(const dbk_untouched_alloc<U>&) {}
  T* allocate(size_t n) {
    void* p = std::calloc(n, sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { std::free(p); }
  template <typename U>
  void construct(U*) {}
  template <typename U, typename A, typename... More>
  void construct(U* p, A&& a, More&&... more) {
    ::new (static_cast<void*>(p)) U(static_cast<A&&>(a), static_cast<More&&>(more)...);
  }
  bool operator==(const dbk_untouched_alloc&) const { return true; }
};

#endif

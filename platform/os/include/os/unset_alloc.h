/*
 * os/unset_alloc.h - an allocator whose containers grow without setting
 * the new elements: for tables that fill each new entry whole at once,
 * where zeroing them first would write the table twice.
 */
#ifndef OS_UNSET_ALLOC_H
#define OS_UNSET_ALLOC_H

#include <memory>
#include <new>
#include <utility>

template <class T>
struct os_unset_alloc : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = os_unset_alloc<U>;
  };
  os_unset_alloc() = default;
  template <class U>
  os_unset_alloc(const os_unset_alloc<U>&) {}
  // A value made without arguments is left as the memory holds it.
  template <class U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};

#endif

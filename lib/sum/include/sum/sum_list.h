// sum_list.h - the value-list template behind every SUM_<X>List, and the
// iterator base of repository queries.
//
// A list owns room for `capacity` elements of which the first `length` are
// in use.  The capacity is 0 or 32 * 2^k: it grows by doubling from 32 and
// shrinks only on clear().  An entry is constructed when the list first
// reaches it (a list of 5,000 leaves the 3,192 slots past them untouched);
// entries beyond the length hold the element's default value or a leftover
// copy (see remove).  Lists are values:
// copy, assign and compare them like their elements.  Element equality is
// X's operator==; an element type without one (XML_Token) makes find()
// answer -1 and lists equal only when both are empty.
//
// In memory a list is the element pointer, then the length and the capacity
// (unsigned 32-bit each); it has no virtual operations.
//
// A list may be declared while its element class is only declared: every
// member is instantiated where it is used, and using one before the element
// class is defined fails to compile.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

template <class X>
concept SUM_ListComparable = requires(const X& a, const X& b) {
  a == b;
};

template <class X>
class SUM_ValueList {
 public:
  SUM_ValueList() = default;
  explicit SUM_ValueList(unsigned n) {
    ensure_room(n);
    m_len = n;
  }
  SUM_ValueList(const SUM_ValueList& other) {
    ensure_room(other.m_len);
    for (unsigned i = 0; i < other.m_len; ++i) append(other.m_elems[i]);
  }
  SUM_ValueList(SUM_ValueList&& other) noexcept { swap(other); }
  SUM_ValueList& operator=(const SUM_ValueList& other) {
    if (&other == this) return *this;
    clear();
    ensure_room(other.m_len);
    for (unsigned i = 0; i < other.m_len; ++i) append(other.m_elems[i]);
    return *this;
  }
  SUM_ValueList& operator=(SUM_ValueList&& other) noexcept {
    swap(other);
    return *this;
  }
  ~SUM_ValueList() { clear(); }

  unsigned length() const { return m_len; }
  int is_empty() const { return m_len == 0 ? 1 : 0; }
  const X& operator[](unsigned i) const { return m_elems[i]; }
  X& operator[](unsigned i) { return m_elems[i]; }

  int operator==(const SUM_ValueList& other) const {
    if (m_len != other.m_len) return 0;
    if constexpr (SUM_ListComparable<X>) {
      for (unsigned i = 0; i < m_len; ++i)
        if (!(m_elems[i] == other.m_elems[i])) return 0;
      return 1;
    } else {
      return m_len == 0 ? 1 : 0;
    }
  }
  int operator!=(const SUM_ValueList& other) const { return operator==(other) ? 0 : 1; }

  int find(const X& x) const {
    if constexpr (SUM_ListComparable<X>) {
      for (unsigned i = 0; i < m_len; ++i)
        if (m_elems[i] == x) return static_cast<int>(i);
    } else {
      (void)x;
    }
    return -1;
  }

  void insert(const X& x, unsigned pos) {
    // An element of this very list would move when the storage grows:
    // take the value first.
    if (m_elems && &x >= m_elems && &x < m_elems + m_cap) {
      X copy(x);
      insert_value(copy, pos);
    } else {
      insert_value(x, pos);
    }
  }
  void append(const X& x) { insert(x, m_len); }
  void prepend(const X& x) { insert(x, 0); }

  void remove(unsigned pos) {
    m_elems[pos] = X();
    if (pos + 1 < m_len) {
      for (unsigned i = pos; i + 2 < m_len; ++i) m_elems[i] = std::move(m_elems[i + 1]);
      // The entry that falls out of use keeps a copy of the last element
      // (shared representations stay held until it is reused or cleared).
      m_elems[m_len - 2] = m_elems[m_len - 1];
    }
    --m_len;
  }

  void clear() {
    (void)sizeof(X);  // deleting an incomplete element type would skip its destructor
    release(m_elems);
    m_elems = nullptr;
    m_len = 0;
    m_cap = 0;
  }

  // Not part of the list interface: the number of slots the list has room
  // for.
  unsigned capacity() const { return m_cap; }
  // Not part of the list interface: grows the list by the next constructed
  // slot and returns it, for readers that fill an element in place.  The
  // slot holds the default value, or a leftover when elements were removed.
  X& append_slot() {
    ensure_room(m_len + 1);
    return m_elems[m_len++];
  }

 protected:
  // Room for n elements, the first n constructed.
  void ensure_room(unsigned n) {
    if (m_cap >= n) {
      build(m_elems, n);
      return;
    }
    // 2^31 is the largest capacity of the form 32 * 2^k in 32 bits; past
    // it the doubling would wrap to 0 and never end.
    if (n > MAX_CAPACITY) throw std::bad_alloc();
    unsigned c = 32;
    while (c < n) c *= 2;
    X* fresh = allocate(c);
    try {
      build(fresh, n > m_len ? n : m_len);
    } catch (...) {
      release(fresh);
      throw;
    }
    for (unsigned i = 0; i < m_len; ++i) fresh[i] = std::move(m_elems[i]);
    release(m_elems);
    m_elems = fresh;
    m_cap = c;
  }

 private:
  static constexpr unsigned MAX_CAPACITY = 0x80000000u;

  // The room's head, before its first element: how many of its slots are
  // constructed (always the first ones).  The helpers below are inlined, so
  // a list's functions stay the ones the release layout names.
  struct alignas(alignof(X) > alignof(std::max_align_t) ? alignof(X)
                                                        : alignof(std::max_align_t)) Head {
    unsigned built = 0;
  };
  [[gnu::always_inline]] static Head* head(X* elems) {
    return reinterpret_cast<Head*>(reinterpret_cast<unsigned char*>(elems) - sizeof(Head));
  }
  static constexpr bool kOverAligned = alignof(Head) > __STDCPP_DEFAULT_NEW_ALIGNMENT__;
  [[gnu::always_inline]] static X* allocate(unsigned c) {
    const size_t bytes = sizeof(Head) + size_t{c} * sizeof(X);
    void* raw = kOverAligned ? ::operator new(bytes, std::align_val_t(alignof(Head)))
                             : ::operator new(bytes);
    return reinterpret_cast<X*>(reinterpret_cast<unsigned char*>(new (raw) Head) + sizeof(Head));
  }
  // Constructs the slots of elems below n not constructed yet,
  // value-initialised: 0 for numbers and pointers.
  [[gnu::always_inline]] static void build(X* elems, unsigned n) {
    if (!elems) return;
    Head* h = head(elems);
    for (; h->built < n; ++h->built) new (elems + h->built) X();
  }
  // Destroys the constructed slots, the last first, and frees the room.
  [[gnu::always_inline]] static void release(X* elems) {
    if (!elems) return;
    Head* h = head(elems);
    for (unsigned i = h->built; i-- > 0;) elems[i].~X();
    h->~Head();
    if constexpr (kOverAligned)
      ::operator delete(static_cast<void*>(h), std::align_val_t(alignof(Head)));
    else
      ::operator delete(static_cast<void*>(h));
  }

  void insert_value(const X& x, unsigned pos) {
    ensure_room(m_len + 1);
    for (unsigned i = m_len; i > pos; --i) m_elems[i] = std::move(m_elems[i - 1]);
    m_elems[pos] = x;
    ++m_len;
  }
  void swap(SUM_ValueList& o) noexcept {
    std::swap(m_elems, o.m_elems);
    std::swap(m_len, o.m_len);
    std::swap(m_cap, o.m_cap);
  }

  X* m_elems = nullptr;  // owned, after its room's head; null while the capacity is 0
  unsigned m_len = 0;    // elements in use, at the front
  unsigned m_cap = 0;    // slots of room
};

// Declares the list class of an element class: one name per list, the
// behaviour of SUM_ValueList.
#define SUM_DECLARE_LIST(List, Elem)            \
  class List : public SUM_ValueList<Elem> {     \
   public:                                      \
    using SUM_ValueList<Elem>::SUM_ValueList;   \
    List() = default;                           \
    List(const List&) = default;                \
    List(List&&) noexcept = default;            \
    List& operator=(const List&) = default;     \
    List& operator=(List&&) noexcept = default; \
  }

// Base of the iterators that repository queries return.  A caller runs
// first(), then current_item() and next() while is_done() is 0, and reads
// status() afterwards to tell the end of the items from a failure.
class SUM_IteratorBase {
 public:
  SUM_IteratorBase() = default;
  SUM_IteratorBase(const SUM_IteratorBase&) = default;
  SUM_IteratorBase& operator=(const SUM_IteratorBase&) { return *this; }
  virtual ~SUM_IteratorBase() = default;
  virtual void first() = 0;
  virtual void next() = 0;
  virtual int is_done() const = 0;
  virtual int status() const = 0;
};

// The abstract iterator of an element class: SUM_IteratorBase plus
// current_item().  Each element class declares its own with this macro.
#define SUM_DECLARE_ITER(Iter, Elem)     \
  class Iter : public SUM_IteratorBase { \
   public:                               \
    virtual Elem& current_item() = 0;    \
  }

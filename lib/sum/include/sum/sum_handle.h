// sum_handle.h - SUM_Handle<Rep>, a counted reference to a shared
// representation.  Rep starts with `int ref_count` (0 when constructed) and
// is allocated with new; the last handle released deletes it.  There is no
// copy-on-write: a change made through rep() is seen by every holder.
// Counts are plain integers: one thread at a time, like the whole library.
#pragma once

template <class Rep>
class SUM_Handle {
 protected:
  SUM_Handle() = default;
  explicit SUM_Handle(Rep* rep) : m_rep(rep) { add_ref(m_rep); }
  SUM_Handle(const SUM_Handle& other) : m_rep(other.m_rep) { add_ref(m_rep); }
  SUM_Handle& operator=(const SUM_Handle& other) {
    // Count the new reference before releasing the old one, so assigning a
    // handle to itself (or to its own representation) never frees it.
    Rep* old = m_rep;
    m_rep = other.m_rep;
    add_ref(m_rep);
    release(&old);
    return *this;
  }
  ~SUM_Handle() { release(&m_rep); }

  const Rep& rep() const { return *m_rep; }
  Rep& rep() { return *m_rep; }
  const Rep* repp() const { return m_rep; }
  Rep* repp() { return m_rep; }

  static void add_ref(Rep* rep) {
    if (rep) ++rep->ref_count;
  }
  static void release(Rep** rep) {
    if (!rep || !*rep) return;
    if (--(*rep)->ref_count == 0) {
      delete *rep;
      *rep = nullptr;
    }
  }

 private:
  Rep* m_rep = nullptr;  // shared; null for an empty handle
};

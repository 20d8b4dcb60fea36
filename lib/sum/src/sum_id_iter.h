// sum_id_iter.h - the cursor-based iterators of the method's objects: ids
// read 32 at a time through a repository call, the element built only when
// asked for.  With skip_null, elements that convert to null (a folder's
// child node of another kind) are passed over.
#pragma once

#include <functional>

#include "vob/vob.h"

#include "sum/sum_vob_cursor.h"
#include "sum/sum_vob_object.h"

template <class Iter, class Elem>
class SUM_IdIter : public Iter {
 public:
  // read(handle, cursor, capacity, ids, count); make(vob, id).
  using Read =
      std::function<int(vob_vob_h_t_struct*, vob_cursor_h_t_struct**, int, uint32_t*, int*)>;
  using Make = std::function<Elem(const SUM_Vob&, unsigned)>;
  SUM_IdIter(const SUM_Vob& vob, Read read, Make make, bool skip_null, int status = 0)
      : m_vob(vob),
        m_cursor(vob),
        m_read(std::move(read)),
        m_make(std::move(make)),
        m_skip_null(skip_null),
        m_status(status),
        m_initial(status) {}
  void first() override {
    m_cursor.reset();
    m_status = m_initial;
    m_started = true;
    if (m_status) return;
    chunk();
    skip();
  }
  void next() override {
    step();
    skip();
  }
  int is_done() const override {
    return (!m_started || m_status || (m_cursor.is_null() && m_at >= m_count)) ? 1 : 0;
  }
  int status() const override { return m_status; }
  Elem& current_item() override {
    m_current = m_at < m_count ? m_make(m_vob, m_ids[m_at]) : Elem();
    return m_current;
  }

 private:
  void step() {
    if (++m_at >= m_count) chunk();
  }
  void chunk() {
    m_count = 0;
    m_at = 0;
    do {
      m_count = 0;
      m_status = m_read(m_vob.handle(), &m_cursor.handle(), 32, m_ids, &m_count);
    } while (!m_status && !m_cursor.is_null() && m_count == 0);
  }
  void skip() {
    while (m_skip_null && !is_done() && current_item().is_null()) step();
  }
  SUM_Vob m_vob;
  SUM_VobCursor m_cursor;
  Read m_read;
  Make m_make;
  bool m_skip_null;
  uint32_t m_ids[32] = {};
  int m_count = 0;
  int m_at = 0;
  int m_status = 0;
  int m_initial = 0;
  bool m_started = false;
  Elem m_current;
};

// Whether the selector's own kind prefix names another kind than want: a
// selector of another object is "not one of these", told without a word.
inline bool sum__selector_of_other_kind(const char* selector, vob_objsel_kind_t want) {
  char name[1024], repo[1024];
  vob_objsel_kind_t k = 0;
  if (!selector || vob_utl_parse_objsel(selector, 0, &k, name, sizeof name, repo, sizeof repo))
    return false;
  return k != VOB_OBJSEL_NONE && k != VOB_OBJSEL_OID && k != want;
}

// Whether the object is a method object of the kind: the first-class
// metatype, or in the older scheme an activity object (28) of the
// repository's well-known activity type.
inline int sum__is_method_kind(const SUM_VobObject& o, vob_mtype_t first_class, int wk_type) {
  if (o.is_null()) return 0;
  vob_mtype_t m = 0;
  if (o.metatype(m)) return 0;
  if (o.vob().supports_fc_objs()) return m == first_class;
  unsigned type = 0, wk = 0;
  if (m != 28 || o.vob().wk_obj(wk_type, wk) || o.type(type)) return 0;
  return type == wk;
}

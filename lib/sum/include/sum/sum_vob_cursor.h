// sum_vob_cursor.h - SUM_VobCursor owns the cursor of one batch enumeration
// of the repository client library and closes it on restart or destruction.
#pragma once

#include "sum/sum_vob.h"

class SUM_VobCursor {
 public:
  explicit SUM_VobCursor(const SUM_Vob& vob) : m_vob(vob) {}
  ~SUM_VobCursor() { reset(); }
  // Never copied: a copy would close the same enumeration twice.
  SUM_VobCursor(const SUM_VobCursor&) = delete;
  SUM_VobCursor& operator=(const SUM_VobCursor&) = delete;

  vob_cursor_h_t_struct*& handle() { return m_cursor; }
  int is_null() const { return m_cursor ? 0 : 1; }
  void reset() {
    if (!m_cursor) return;
    vob_ob_cursor_close(m_vob.handle(), &m_cursor);
    m_cursor = nullptr;
  }

 private:
  vob_cursor_h_t_struct* m_cursor = nullptr;  // owned; null when none is open
  SUM_Vob m_vob;
};

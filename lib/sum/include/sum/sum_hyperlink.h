// sum_hyperlink.h - SUM_Hyperlink, a hyperlink of a repository by its handle,
// with a private copy of its arrow record once asked; its list.
#pragma once

#include "sum/sum_list.h"
#include "sum/sum_vob_object.h"

class SUM_Hyperlink {
 public:
  SUM_Hyperlink() = default;
  SUM_Hyperlink(const SUM_Vob& vob, unsigned handle) : m_handle(handle), m_vob(vob) {}
  SUM_Hyperlink(const SUM_Hyperlink& other);
  SUM_Hyperlink& operator=(const SUM_Hyperlink& other);
  ~SUM_Hyperlink() { delete m_arrow; }

  int is_null() const { return (m_handle == 0 || m_vob.is_null()) ? 1 : 0; }
  int operator==(const SUM_Hyperlink& o) const {
    return (m_handle == o.m_handle && m_vob == o.m_vob) ? 1 : 0;
  }
  int operator!=(const SUM_Hyperlink& o) const { return (*this == o) ? 0 : 1; }
  const SUM_Vob& vob() const { return m_vob; }
  unsigned handle() const { return m_handle; }

  // Asks the repository once; later calls answer from the copy.
  int arrow(vob_arrow_info_t& arrow) const;
  int from_obj(SUM_VobObject& object, int& unavailable) const {
    return obj_util(object, 0, unavailable);
  }
  int to_obj(SUM_VobObject& object, int& unavailable) const {
    return obj_util(object, 1, unavailable);
  }

 protected:
  friend class SUM_VobObject;
  int obj_util(SUM_VobObject& object, int end, int& unavailable) const;

 private:
  unsigned m_handle = 0;                        // 0: no hyperlink
  SUM_Vob m_vob;                                // the repository holding it
  mutable vob_arrow_info_t* m_arrow = nullptr;  // owned copy, filled lazily
};

SUM_DECLARE_LIST(SUM_HyperlinkList, SUM_Hyperlink);

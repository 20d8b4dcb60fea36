// sum_stg_area.h - SUM_StgArea owns a kernel memory area: many small blocks
// taken with alloc() and released together when the area is destroyed.
#pragma once

#include "ks/stg.h"

class SUM_StgArea {
 public:
  SUM_StgArea();
  ~SUM_StgArea();
  // One owner per area: a copy would release it twice.
  SUM_StgArea(const SUM_StgArea&) = delete;
  SUM_StgArea& operator=(const SUM_StgArea&) = delete;

  operator stg_area_t_struct*() { return m_area; }
  void* alloc(unsigned size);
  int is_null() const { return m_area ? 0 : 1; }

 private:
  stg_area_t_struct* m_area;  // owned; null when creation failed
};

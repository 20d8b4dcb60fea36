// sum_stg_area.cpp - an owned kernel memory area.

#include "sum/sum_stg_area.h"

SUM_StgArea::SUM_StgArea() : m_area(stg_create_area(4096)) {}

SUM_StgArea::~SUM_StgArea() {
  if (m_area) stg_delete_area(&m_area);
}

void* SUM_StgArea::alloc(unsigned size) {
  // A null area would make the kernel hand out heap blocks nobody frees.
  if (!m_area) return nullptr;
  return stg_alloc(m_area, size);
}

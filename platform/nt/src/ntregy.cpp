// ntregy.cpp - driver parameters: no driver here, so every known one is 0.

#include "nt/ntregy.h"

#include <cstring>

extern "C" int ntregy_get_kfs_param(int param, void* value, size_t size, int) {
  if (param != NTREGY_KFS_PARAM_CASE || !value || size == 0 || size > 8) return 1;
  std::memset(value, 0, size);
  return 0;
}

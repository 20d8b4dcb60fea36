// sum_vermap_stubs.cpp - temporary stub of a version map's incremental
// flag, until the version-map class lands: a map is incremental when its
// label type's process variable "SUM_Vermap_Incremental" reads "1".
#include "sum_vermap_stubs.h"

#include "sum/sum_stg_area.h"
#include "sum/sum_vob_object.h"
#include "sum_int_error.h"
#include "vob/vob_wkf.h"

int sum_vermap_is_incremental(const SUM_VobObject& map, int& incremental) {
  if (map.is_null()) return SUM_LOG_INT_ERROR();
  SUM_StgArea area;
  char* value = nullptr;
  int st = vob_obj_get_process_var(map.vob().handle(), map.dbid(), "SUM_Vermap_Incremental", area,
                                   &value);
  if (st == SUM_NOT_FOUND) {
    incremental = 0;
    return 0;
  }
  if (st) return st;
  incremental = value && value[0] == '1' && !value[1] ? 1 : 0;
  return 0;
}

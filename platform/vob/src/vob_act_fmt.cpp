// vob_act_fmt.cpp - reads of the older process schema's activities that the
// -fmt renderer needs beside vob_act_get_info.
#include "vob/vob_act_fmt.h"

#include "db/db_api_legacy.h"
#include "vob_int.h"

extern "C" int vob_act_get_time(vob_vob_h_t_struct* h, uint32_t act, int64_t* time) {
  if (!vob__valid(h) || !act || !time) return VOB_BAD_ARG();
  *time = 0;
  return vob__call(h, 1, [&](db_handle_t* d) {
    activity_info_t ai{};
    uint64_t t = 0;
    int s = vob__st(db_activity_get_info(d, act, DB_ACT_TIME, &ai, &t, nullptr));
    db_activity_free_info(d, &ai);
    if (s == 0) *time = static_cast<int64_t>(t);
    return s;
  });
}

// vob_wkf_title_ahead.cpp - the titles of many activities, read together: a
// listing that shows each activity's title reads them a stretch at a time
// instead of one engine call each.
#include "vob/vob_wkf_title_ahead.h"

#include "db/db_wkf_text_api.h"
#include "vob/vob_info.h"
#include "vob_int.h"

extern "C" int vob_wkf_activities_get_titles(vob_vob_h_t_struct* h, int n, const uint32_t* ids,
                                             stg_area_t area, char** titles, int* sts) {
  if (!vob__valid(h) || n < 0 || (n > 0 && (!ids || !area || !titles || !sts)))
    return VOB_BAD_ARG();
  constexpr int kAsk = 64;
  // One activity read as its own read reads it.
  auto alone = [&](int i) {
    vob_wkf_activity_info_t info{};
    sts[i] = vob_wkf_activity_get_info(h, ids[i], area, &info);
    titles[i] = sts[i] == 0 ? info.headline : nullptr;
  };
  vob__read_batched(
      n, ids, kAsk,
      [&](int i, int m, int32_t* got) {
        const int st = vob__call(h, 1, [&](db_handle_t* d) {
          return vob__st(db_wkf_activities_get_texts(d, m, ids + i, area, titles + i, got));
        });
        for (int j = 0; j < *got && j < m; j++) sts[i + j] = 0;
        return st;
      },
      [&](int i, int st) {
        sts[i] = st;
        titles[i] = nullptr;
      },
      alone);
  return 0;
}

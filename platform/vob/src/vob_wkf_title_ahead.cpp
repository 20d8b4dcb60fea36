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
  for (int i = 0; i < n;) {
    if (ids[i] == 0) {  // no activity: its own read refuses it
      alone(i++);
      continue;
    }
    int m = 0;
    while (m < kAsk && i + m < n && ids[i + m] != 0) m++;
    int32_t got = -1;  // stays so when the batch never began its reads
    const int st = vob__call(h, 1, [&](db_handle_t* d) {
      return vob__st(db_wkf_activities_get_texts(d, m, ids + i, area, titles + i, &got));
    });
    const bool began = got >= 0;
    if (got < 0 || got > m) got = 0;
    for (int j = 0; j < got; j++) sts[i + j] = 0;
    i += got;
    if (got == m) continue;
    // The activity the batch stopped at was read as its own read reads it
    // and has said why it failed: read again, it would say so twice.
    if (st != 0 && began) {
      sts[i] = st;
      titles[i++] = nullptr;
    } else {
      alone(i++);  // nothing read: the read alone answers
    }
  }
  return 0;
}

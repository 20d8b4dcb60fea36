// db_wkf_text.cpp - the texts of many activities in one call: a listing
// that shows each activity's title reads a stretch of them at once instead
// of two calls (read, free) an activity.
#include "db/db_wkf_text_api.h"

#include <cstring>

#include "db/db_api.h"
#include "db/db_err.h"
#include "db/db_wkf_api.h"
#include "db_frame.h"

extern "C" int32_t db_wkf_activities_get_texts(db_handle_t* h, int32_t count, const db_dbid_t* acts,
                                               stg_area_t area, char** texts, int32_t* done) {
  static const db_call_spec s = {"db_wkf_activities_get_texts", DB_KIND_READ};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (!done || count < 0 || (count > 0 && (!acts || !texts || !area)))
      DB_CALLER_ERR(h, DB_UNIT_FRAME);
    *done = 0;
    for (int32_t i = 0; i < count; i++) {
      // Each read as db_wkf_activity_get_info makes it, its errors naming
      // the activity.
      db__err_init_call();
      db__err_input_dbid(acts[i]);
      wkf_activity_info_t info;
      memset(&info, 0, sizeof info);
      db__dispatch<DB_RESULT_ZERO>(h, db__wkf_activity_get_info_80, db__wkf_activity_get_info_54,
                                   acts[i], &info);
      texts[i] = stg_area_strdup(area, info.text ? info.text : "");
      DB_SCHEMA(h, db__wkf_activity_free_info, &info);
      if (!texts[i]) return DB_ST_FAIL;
      *done = i + 1;
    }
    return 0;
  });
}

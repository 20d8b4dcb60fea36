// db_wkf_text_api.h - the texts of many activities in one call.
#ifndef DB_DB_WKF_TEXT_API_H
#define DB_DB_WKF_TEXT_API_H

#include <cstdint>

#include "db/db_handle.h"
#include "ks/stg.h"

extern "C" {

// texts[i] (in area; "" when the activity has none) as
// db_wkf_activity_get_info reads activity acts[i]'s text, for i in
// [0, count), in one call.  The first activity whose read fails ends the
// call with that read's status; *done counts the texts read before it.
int32_t db_wkf_activities_get_texts(db_handle_t* h, int32_t count, const db_dbid_t* acts,
                                    stg_area_t area, char** texts, int32_t* done);

}  // extern "C"

#endif

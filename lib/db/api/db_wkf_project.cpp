// db_wkf_project.cpp - the projects of many streams in one call: a tree of
// streams asks each stream's project for its line, a stretch at a time.
#include "db/db_wkf_project_api.h"

#include "db/db_api.h"
#include "db/db_err.h"
#include "db/db_wkf_api.h"
#include "db_frame.h"

extern "C" int32_t db_wkf_streams_get_projects(db_handle_t* h, int32_t count,
                                               const db_dbid_t* streams, db_dbid_t* projects,
                                               int32_t* done) {
  static const db_call_spec s = {"db_wkf_streams_get_projects", DB_KIND_READ};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (!done || count < 0 || (count > 0 && (!streams || !projects)))
      DB_CALLER_ERR(h, DB_UNIT_FRAME);
    *done = 0;
    for (int32_t i = 0; i < count; i++) {
      // Each read as db_wkf_stream_get_project makes it, its errors naming
      // the stream.
      db__err_init_call();
      db__err_input_dbid(streams[i]);
      db_dbid_t p = 0;
      db__dispatch<DB_RESULT_ZERO>(h, db__wkf_stream_get_project_80, db__wkf_stream_get_project_54,
                                   streams[i], &p);
      projects[i] = p;
      *done = i + 1;
    }
    return 0;
  });
}

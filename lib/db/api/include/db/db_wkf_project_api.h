// db_wkf_project_api.h - the projects of many streams in one call.
#ifndef DB_DB_WKF_PROJECT_API_H
#define DB_DB_WKF_PROJECT_API_H

#include <cstdint>

#include "db/db_handle.h"

extern "C" {

// projects[i] as db_wkf_stream_get_project gives stream streams[i]'s
// project, for i in [0, count), in one call.  The first stream whose read
// fails ends the call with that read's status; *done counts the projects
// read before it.
int32_t db_wkf_streams_get_projects(db_handle_t* h, int32_t count, const db_dbid_t* streams,
                                    db_dbid_t* projects, int32_t* done);

}  // extern "C"

#endif

// db_obj_kind_api.h - the kinds of many objects in one call.
#ifndef DB_DB_OBJ_KIND_API_H
#define DB_DB_OBJ_KIND_API_H

#include <cstdint>

#include "db/db_handle.h"

extern "C" {

// mtypes[i] as db_objs_get_idents gives it for objs[i], for i in [0,
// count), without reading the names.  The first object whose read fails
// ends the call with that read's status; *done counts the kinds read
// before it.
int32_t db_objs_get_kinds(db_handle_t* h, int32_t count, const db_dbid_t* objs, int32_t* mtypes,
                          int32_t* done);

}  // extern "C"

#endif

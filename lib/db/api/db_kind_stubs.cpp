// db_kind_stubs.cpp - the storage of the kinds that the generic object
// operations dispatch to but that have not landed yet.  Creating one is an
// internal error (the call fails with status 1 and commits nothing);
// deleting finds nothing of its own; listing finds nothing.  Each kind's
// own storage replaces its rows here.
#include "db/db_cursor.h"
#include "db/db_err.h"
#include "db/db_kinds.h"

#define DB__UNIT "lib/db/db_kind_stubs"

#define DB__KIND_STUB(kind, sfx)                                                                  \
  void db__##kind##_create_obj_##sfx(db_handle_t* h, db_dbid_t, int32_t) { DB_INTERNAL(h); }     \
  int db__##kind##_delete_obj_##sfx(db_handle_t*, db_dbid_t, int32_t) { return 0; }              \
  void db__##kind##_next_objs_##sfx(db_handle_t* h, int32_t, db_cursor_t** c, int, db_dbid_t*,   \
                                    int* n) {                                                     \
    *n = 0;                                                                                       \
    db__cursor_close(h, c);                                                                       \
  }

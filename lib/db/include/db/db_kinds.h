// db/db_kinds.h - the storage of each kind that the generic object
// operations dispatch to by meta-type: creation, deletion (a nonzero
// status refuses it and deletes nothing) and listing.  A kind whose storage
// has not landed yet refuses creation as an internal error, finds nothing
// to delete and lists nothing.
#pragma once

#include <cstdint>

#include "db/db_handle.h"

#define DB__KIND_DECLARE(kind, sfx)                                                          \
  void db__##kind##_create_obj_##sfx(db_handle_t* h, db_dbid_t dbid, int32_t mtype);         \
  int db__##kind##_delete_obj_##sfx(db_handle_t* h, db_dbid_t dbid, int32_t mtype);          \
  void db__##kind##_next_objs_##sfx(db_handle_t* h, int32_t mtype, db_cursor_t** c, int max, \
                                    db_dbid_t* out, int* n);
#define DB__KINDS(sfx)              \
  DB__KIND_DECLARE(do, sfx)         \
  DB__KIND_DECLARE(hlink, sfx)      \
  DB__KIND_DECLARE(pool, sfx)       \
  DB__KIND_DECLARE(replica, sfx)    \
  DB__KIND_DECLARE(view, sfx)       \
  DB__KIND_DECLARE(activity, sfx)   \
  DB__KIND_DECLARE(state, sfx)      \
  DB__KIND_DECLARE(role, sfx)       \
  DB__KIND_DECLARE(user, sfx)       \
  DB__KIND_DECLARE(checkpoint, sfx) \
  DB__KIND_DECLARE(domain, sfx)     \
  DB__KIND_DECLARE(wkf, sfx)        \
  DB__KIND_DECLARE(type_own, sfx)
DB__KINDS(80)
DB__KINDS(54)

// References held on a view by the records that name it.
#define DB__VIEW_REF_DECLARE(sfx)                              \
  void db__view_add_ref_##sfx(db_handle_t* h, db_dbid_t view); \
  void db__view_drop_ref_##sfx(db_handle_t* h, db_dbid_t view);
DB__VIEW_REF_DECLARE(80)
DB__VIEW_REF_DECLARE(54)

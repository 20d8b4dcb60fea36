// db_obj_ident.cpp - an object's kind, OID and name from one read of its
// record, for callers that name many objects (a name otherwise costs a read
// for the kind and OID and another for the name).
#include <cstring>

#include "db/db_obj.h"
#include "db/db_str.h"
#include "db_frame.h"

extern "C" int32_t db_obj_get_ident(db_handle_t* h, db_dbid_t obj, int32_t* mtype, tbs_oid_t* oid,
                                    int32_t size, char* buf) {
  static const db_call_spec s = {"db_obj_get_ident", DB_KIND_READ};
  return db__call(s, h, {obj}, [&]() -> int32_t {
    vob_mtype_t m = 0;
    uint64_t name_id = 0;
    DB_SCHEMA(h, db__obj_get_obj, h, obj, oid, &m, &name_id, nullptr, nullptr);
    if (mtype) *mtype = db__obj_compat_mtype_on_get(h, m);
    if (size < 1 || !buf) return 1;
    // As db_obj_get_name fills the buffer: cut, NUL-filled.
    char* text = nullptr;
    uint32_t len = 0;
    if (name_id) DB_SCHEMA(h, db__str_get_str, h, name_id, &text, &len);
    memset(buf, 0, (size_t)size);
    memcpy(buf, text ? text : "", len < (uint32_t)size ? len : (size_t)size - 1);
    if (text) DB_SCHEMA(h, db__str_free_str, h, &text);
    return len >= (uint32_t)size ? 1 : 0;
  });
}

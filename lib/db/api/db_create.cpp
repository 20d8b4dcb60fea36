// db_create.cpp - entry points that work on a database directory rather
// than an open handle: create, delete, the schema version of a directory
// and the versions this build supports.  Each reads the settings file when
// no call of the process has yet.
#include "db/db_msg.h"
#include "db_frame.h"
#include "ks/imsg.h"

// Frame steps 1 to 3, the body, then 10 and 11: no handle, no statistics.
template <class Body>
static int32_t db__dir_call(const char* name, Body&& body) {
  db__conf_read_once();
  db_this_call = name;
  pfm_cleanup_t frame;
  pfm_cleanup_start(&frame);
  const int inhibit = pfm_inhibit_count();
  int32_t result;
  try {
    db__err_init_call();
    result = body();
  } catch (const pfm_raise_error& e) {
    int code = pfm_cleanup_caught(&frame, e);
    if (code != DB_RAISE_CODE) pfm_raise(code);
    pfm_enable();
    return DB_ST_FAIL;
  }
  db__frame_release(&frame, inhibit, DB_UNIT_FRAME, __LINE__);
  return result;
}

// The storage side checks the version (message 85 and 5, 6 or 1 when it is
// not supported), copies the template and builds the files.
static int32_t db__create(const char* dir, int32_t version) {
  if (!dir || !*dir) {
    imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_CANNOT_OPEN, "");
    return DB_ST_FAIL;
  }
  return db__ctrl_create_db(dir, version);
}

extern "C" int32_t db_create_db(int32_t, const char* db_dir) {
  return db__dir_call("db_create_db", [&] { return db__create(db_dir, 54); });
}

extern "C" int32_t db_create_db_schema(int32_t, const char* db_dir, int32_t, int32_t version) {
  return db__dir_call("db_create_db_schema", [&] { return db__create(db_dir, version); });
}

extern "C" int32_t db_delete_db(int32_t, const char* db_dir) {
  return db__dir_call("db_delete_db", [&] {
    db__ctrl_delete_db(nullptr, db_dir);
    return 0;
  });
}

extern "C" int32_t db_delete_db_log(int32_t, const char* db_dir, const char* who) {
  return db__dir_call("db_delete_db", [&] {
    db__ctrl_delete_db(nullptr, db_dir);
    imsg_print(IMSG_OUTPUT, DB_CAT, 104, db_dir ? db_dir : "", who ? who : "");
    return 0;
  });
}

extern "C" int32_t db_get_schema_version(int32_t, const char* db_dir, int32_t* version,
                                         int32_t* current) {
  return db__dir_call("db_get_schema_version", [&]() -> int32_t {
    *current = db__ctrl_schema_version();
    if (!db_dir) {
      *version = 0;
      return 0;
    }
    int32_t v = db__ctrl_get_schema_version(db_dir);
    if (v == 0) v = db__load_get_schema_version(db_dir);
    *version = v;
    return v == 0 ? DB_ST_FAIL : 0;
  });
}

extern "C" int32_t db_get_schema_versions(int32_t, int32_t version, int32_t* supported,
                                          int32_t capacity, int32_t* list, int32_t* count,
                                          int32_t* total) {
  return db__dir_call("db_get_schema_versions", [&] {
    db__ctrl_get_schema_versions(version, supported, capacity, list, count, total);
    return 0;
  });
}

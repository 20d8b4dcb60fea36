// db2_rgy.cpp - the open's registry host check: where the registry says a
// repository lives (the host and the local storage path of its replica's
// object entry), found by the replica UUID in the storage directory.
#include "db/db_msg.h"
#include "db_frame.h"
#include "ks/imsg.h"
#include "xdr2/rgy.h"

// 0 found (host and path filled), 1 failed (message printed), 2 the
// registry has no entry for the replica.
int32_t db__rgy_host_check(const char* storage_dir, char* host, size_t host_size, char* path,
                           size_t path_size) {
  if (host_size) host[0] = '\0';
  if (path_size) path[0] = '\0';
  tbs_uuid_t uuid;
  if (db__ctrl_read_replica_uuid(storage_dir, &uuid) != 0) return 1;
  rgy_cursor_t cursor = 0;
  rgy_entry_t entry = nullptr;
  int32_t count = 0;
  int32_t st = rgy_findbyuuid_entry(RGY_CLASS_VOB_OBJECT, nullptr, nullptr, RGY_F_REPLICA_UUID,
                                    &uuid, &cursor, 1, &entry, &count);
  int32_t result = 0;
  if (st == RGY_ST_NOT_FOUND || (st == 0 && count == 0)) {
    result = 2;
  } else if (st != 0) {
    char text[TBS_UUID_STR_SIZE];
    tbs_uuid_to_str(&uuid, text, sizeof text);
    imsg_print(IMSG_ERROR, DB_CAT, 81, text, rgy_status_text(st));
    result = 1;
  } else if ((st = rgy_getstring_from_entry(entry, RGY_F_HOST, host_size, host)) != 0) {
    imsg_print(IMSG_ERROR, DB_CAT, 82, "hostname", rgy_status_text(st));
    result = 1;
  } else if ((st = rgy_getstring_from_entry(entry, RGY_F_HPATH, path_size, path)) != 0) {
    imsg_print(IMSG_ERROR, DB_CAT, 82, "local path", rgy_status_text(st));
    result = 1;
  }
  if (result == 1) {
    if (host_size) host[0] = '\0';
    if (path_size) path[0] = '\0';
  }
  rgy_delete_entry(&entry);
  rgy_close_cursor(&cursor);
  return result;
}

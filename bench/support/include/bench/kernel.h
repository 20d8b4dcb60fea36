// bench/kernel.h - what the kernel benchmarks share: the items they load
// and the opening of a kernel database.
//
// An item is a record of 120 bytes: its unique key (item_id), its duplicate
// key (item_grp, one of kDupGroups values, id % kDupGroups) and 112 bytes
// made from the id, in the database "bench" of one data and one key file.
// SQLite holds the same item as the row (id, grp, data), data the last 112
// bytes.
//   OFFSET  SIZE  DESCRIPTION
//   0       4     item_id, little-endian
//   4       4     item_grp, little-endian
//   8       112   item_data: 'a' + (id + offset) % 26 at each offset
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/support.h"
#include "dbk/dbk.h"
#include "tvddl/ddl.h"

namespace bench {

constexpr int kDupGroups = 1000;  // values of the duplicate key
constexpr int kItemSize = 120;
constexpr int kItemData = 8;  // offset of item_data

// The item with this id, group id % kDupGroups unless another is given.
inline void item_fill(uint8_t* rec, uint32_t id, uint32_t grp) {
  memcpy(rec, &id, 4);  // both engines get the same bytes; x86 is little-endian
  memcpy(rec + 4, &grp, 4);
  for (int i = kItemData; i < kItemSize; i++) rec[i] = (uint8_t)('a' + (id + i) % 26);
}

// True when rec holds exactly the bytes item_fill wrote for id.
inline bool item_same(const uint8_t* rec, uint32_t id) {
  uint8_t want[kItemSize];
  item_fill(want, id, id % kDupGroups);
  return memcmp(rec, want, kItemSize) == 0;
}

// N item ids in a random order, so loading is not in key order.
inline std::vector<uint32_t> item_ids(int n, uint32_t seed) {
  std::vector<uint32_t> v(n);
  for (int i = 0; i < n; i++) v[i] = (uint32_t)i * 7 + 1;
  std::shuffle(v.begin(), v.end(), std::mt19937(seed));
  return v;
}

// Writes the dictionary of the items' database (bench.dbd) into dir.
inline void item_write_dict(const std::string& dir) {
  const char* schema =
      "database bench page 4096\n"
      "file 0 bench.d01 data\n"
      "file 1 bench.k01 key\n"
      "record 0 item_rec file 0\n"
      "  field 0 item_id   long key unique\n"
      "  field 1 item_grp  long key duplicate\n"
      "  field 2 item_data char[112]\n";
  ddl_schema s;
  std::string err;
  if (!ddl_compile(schema, &s, &err)) die(err.c_str(), 0);
  std::vector<uint8_t> dict = ddl_emit(s);
  std::ofstream(dir + "/bench.dbd", std::ios::binary)
      .write((const char*)dict.data(), (std::streamsize)dict.size());
}

// Inserts the item with this id through ins, a prepared
// "INSERT INTO item VALUES(?,?,?)".
inline void item_insert(sqlite3_stmt* ins, uint32_t id, const char* what) {
  uint8_t rec[kItemSize];
  item_fill(rec, id, id % kDupGroups);
  sqlite3_bind_int64(ins, 1, id);
  sqlite3_bind_int64(ins, 2, id % kDupGroups);
  sqlite3_bind_blob(ins, 3, rec + kItemData, kItemSize - kItemData, SQLITE_STATIC);
  if (sqlite3_step(ins) != SQLITE_DONE) die(what, 0);
  sqlite3_reset(ins);
}

// Opens the database NAME of DIR in MODE on a new task, with OPTIONS (when
// any) switched on first: 0, or the status of the call that failed.
inline int kernel_open(const std::string& dir, const char* name, const char* mode, int options,
                       dbk_task_t** t) {
  int rc;
  if ((rc = dbk_task_open(t)) || (rc = dbk_set_db_dir(dir.c_str(), *t)) ||
      (options && (rc = dbk_options_on(options, *t))))
    return rc;
  return dbk_open(name, mode, *t);
}

// Closes the task's database and the task; a failed close ends the run.
inline void kernel_close(dbk_task_t* t) {
  int rc = dbk_close(t);
  if (rc) die("close", rc);
  dbk_task_close(&t);
}

}  // namespace bench

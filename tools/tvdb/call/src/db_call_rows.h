// db_call_rows.h - the rows of the tvdb call driver shared between its
// session calls (db_call.cpp) and its object calls (db_call_obj.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "db/db_api.h"

struct db_call_ctx {
  const char* dir;
  FILE* out;
  db_handle_t* h = nullptr;
  std::vector<int32_t> cursors;        // scan cursor ids, by the driver's slot
  std::vector<db_cursor_t*> pcursors;  // the utilities' raw cursors of h, by slot
  std::vector<std::string> w;          // the call's argument words as written
  std::string bad;                     // set by a row that refused its words
};

typedef int32_t (*db_call_fn)(db_call_ctx& c, const int32_t* a, std::string& outs);

// One call of the driver.  A row written by hand reads its words itself;
// a row built by DB_CALL_ROW (db_call_kinds.h) reads them by its kinds.
struct db_call_row {
  const char* name;     // the call's name in a script
  const char* entries;  // the db_* entry points it drives, space-separated
  int min_args, max_args;
  bool needs_handle;
  db_call_fn fn;
  bool text = false;            // words that are no numbers are texts
  const char* kinds = nullptr;  // argument kinds of a DB_CALL_ROW row
};

#define DB_CALL_MAX_ARGS 8

inline void put(std::string& o, const char* key, long long v) {
  o += " ";
  o += key;
  o += "=";
  o += std::to_string(v);
}

// The driver's scan cursor kept in SLOT (0 to 63), or null for another slot.
inline int32_t* slot_of(db_call_ctx& c, int32_t slot) {
  if (slot < 0 || slot > 63) return nullptr;
  if ((size_t)slot >= c.cursors.size()) c.cursors.resize((size_t)slot + 1, 0);
  return &c.cursors[(size_t)slot];
}

// A scan step: "<call> SLOT ARGS... MAX" prints the count and the dbids.
inline int32_t scan_out(int32_t st, int32_t* cur, const db_dbid_t* out, int32_t n, std::string& o) {
  if (st) return st;
  put(o, "cursor", *cur);
  put(o, "count", n);
  for (int32_t i = 0; i < n; i++) put(o, "id", out[i]);
  return st;
}

// The object, version-tree, namespace and checkout calls; a build without
// them answers an empty table.
const db_call_row* db__call_obj_rows(size_t* count);
// The derived-object, link-count, configuration-record and statistics calls.
const db_call_row* db__call_do_rows(size_t* count);
// The metadata calls: labels, attributes, hyperlinks, events, the operation
// log and replicas; likewise empty in a build without them.
const db_call_row* db__call_meta_rows(size_t* count);

// The session calls of db_call.cpp.
const db_call_row* db__call_session_rows(size_t* count);
// The change method's calls; a build without them answers an empty table.
const db_call_row* db__call_wkf_rows(size_t* count);
// Users, roles, policies, role maps, permissions and principals.
const db_call_row* db__call_sec_rows(size_t* count);
// The older activity model, process definitions and process variables.
const db_call_row* db__call_proc_rows(size_t* count);

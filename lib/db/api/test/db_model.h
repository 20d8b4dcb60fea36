// db_model.h - a scripted storage side and kernel for the session layer's
// tests: databases live in memory by directory, area-lock flags are
// transactional, and knobs refuse locks or fail kernel calls on demand.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "db/db_api.h"

namespace model {

struct Db {
  int32_t schema = 80;
  int32_t area_lock[3] = {0, 0, 0};  // committed persistent flags
  int32_t next_tid[3] = {1, 1, 1};
  int32_t acl = 0, min_fl = 5;
  int32_t twins = 0;      // pairs the evil-twin scan returns
  int32_t family_fl = 1;  // value the feature-level read gives
};

struct State {
  std::map<std::string, Db> dbs;
  // Knobs.
  int refuse_locks = 0;    // next N lock requests are not granted
  char refuse_letter = 0;  // refuse only this letter (0: any)
  bool fail_commit = false;
  bool fail_begin = false;
  bool fail_checkpoint = false;
  // Observations.
  std::vector<std::string> locks;  // "<area><letter>" per granted request
  int stats_depth = 0;             // open statistics brackets
  int stats_allocs = 0;
  int live_cursors = 0;
  int kernel_begins = 0, kernel_commits = 0, kernel_aborts = 0, lock_frees = 0;
  int checkpoints = 0;
  int timeouts_set = 0, last_timeout = 0;
  std::vector<db_dbid_t> input_ids;
};

State& st();
void reset();

// Kernel "not found" after a lookup of id: the frame's not-found handling.
void check_dbid(db_handle_t* h, db_dbid_t id);
// A cursor as a listing would create it.
db_cursor_t* cursor_new();

}  // namespace model

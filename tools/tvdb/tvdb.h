// tvdb.h - shared helpers of the tvdb commands.
#pragma once

#include <string>
#include <vector>

#include "dbk/dbk.h"
#include "dbk/dbk_inspect.h"
#include "tvddl/ddl.h"

struct tvdb_session {
  dbk_task_t* task = nullptr;
  dbk_dict_info dict;  // the open database's dictionary, read at open
  ddl_schema schema;   // names, when a schema was given with -s
  bool has_schema = false;
  std::string name;                  // database name
  std::string dir;                   // database directory with a final '/'
  std::vector<dbk_addr_t> inserted;  // addresses made by insert, in order (for run)
};

// Opens DIR's copy of DICT in one-user mode; prints the reason and returns
// false on failure.
bool tvdb_open(const std::string& dict, const std::string& dir, tvdb_session* s);
void tvdb_close(tvdb_session* s);
std::string tvdb_addr_str(dbk_addr_t a);

int tvdb_check(tvdb_session* s);  // tvdb_check.cpp: 0 consistent, 1 not

int tvdb_dump(const char* db_dir, const char* dump_dir);  // tvdb_dump.cpp
int tvdb_load(const char* dump_dir, const char* db_dir, const char* schema);

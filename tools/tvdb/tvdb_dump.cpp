// tvdb dump / tvdb load: a whole repository database to a dump directory
// and back, through the db_dump_* and db_load_* entry points, printing each
// progress text on its own line.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "db/db_api.h"
#include "db/db_api_dump.h"

namespace fs = std::filesystem;

// DBDIR to DUMPDIR (made when missing).  0 done, 1 failed.
int tvdb_dump(const char* db_dir, const char* dump_dir) {
  std::error_code ec;
  fs::create_directories(dump_dir, ec);
  if (ec) return fprintf(stderr, "tvdb: cannot make %s: %s\n", dump_dir, ec.message().c_str()), 1;
  db_handle_t* h = nullptr;
  if (db_open_db_no_trans("tvdb", db_dir, 1, 0, 0, &h) != 0) return 1;
  int32_t id = 0, done = 0, sw = 0;
  int rc = db_dump_open(h, dump_dir, 0, &id);
  while (rc == 0 && !done) {
    char buf[512];
    rc = db_dump_more(h, id, sizeof buf, buf, &sw, &done);
    if (rc == 0 && *buf) printf("%s\n", buf);
    if (rc == 0 && sw) rc = db_end_trans(h);
  }
  if (id) (void)db_dump_close(h, &id);
  if (h->trans_kind) (void)db_end_trans(h);
  if (db_close_db(h) != 0) rc = 1;
  fflush(stdout);
  return rc == 0 ? 0 : 1;
}

// DUMPDIR into a new database of SCHEMA at DBDIR.  A failed load leaves no
// database behind: DBDIR is removed (or emptied again when it existed).
int tvdb_load(const char* dump_dir, const char* db_dir, const char* schema_text) {
  char* end = nullptr;
  long schema = strtol(schema_text, &end, 10);
  if (!*schema_text || *end || schema <= 0 || schema > 1000)
    return fprintf(stderr, "tvdb: bad schema version \"%s\"\n", schema_text), 2;
  std::error_code ec;
  const bool existed = fs::exists(db_dir, ec);
  if (existed && !fs::is_empty(db_dir, ec))
    return fprintf(stderr, "tvdb: %s is not empty: a load needs a new database\n", db_dir), 1;
  fs::create_directories(db_dir, ec);
  if (ec) return fprintf(stderr, "tvdb: cannot make %s: %s\n", db_dir, ec.message().c_str()), 1;
  int rc = db_create_db_schema(0, db_dir, 0, (int32_t)schema);
  db_handle_t* h = nullptr;
  if (rc == 0) rc = db_open_db_no_trans("tvdb", db_dir, 2, 0, 0, &h);
  if (rc == 0) {
    int32_t id = 0, done = 0, dumped = 0;
    rc = db_load_open(h, dump_dir, (int32_t)schema, &dumped, &id);
    while (rc == 0 && !done) {
      char buf[512];
      rc = db_load_more(h, id, sizeof buf, buf, &done);
      if (rc == 0 && *buf) printf("%s\n", buf);
    }
    if (id && db_load_close(h, &id) != 0) rc = 1;
    if (h->trans_kind) (void)db_abort_trans(h);
    if (db_close_db(h) != 0) rc = 1;
  }
  fflush(stdout);
  if (rc != 0) {
    fs::remove_all(db_dir, ec);
    if (existed) fs::create_directories(db_dir, ec);
    return 1;
  }
  return 0;
}

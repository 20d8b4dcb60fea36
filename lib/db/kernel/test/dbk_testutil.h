// dbk_testutil.h - fixtures for the kernel's tests: a temporary directory,
// a dictionary compiled from schema text, and an open one-user task.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbk/dbk.h"
#include "tvddl/ddl.h"

std::string dbk_test_tmpdir();  // fresh directory, removed by the fixture
void dbk_test_rmtree(const std::string& dir);
std::vector<uint8_t> dbk_test_read(const std::string& path);
void dbk_test_write(const std::string& path, const std::vector<uint8_t>& bytes);
// Opens database db of db_dir in shared mode with the journal on, on a new
// task of the user that goes through the named lock manager: 0, or the
// status of the call that failed.
int dbk_test_open_shared(dbk_task_t** t, const std::string& db_dir, const std::string& db,
                         const std::string& user, const std::string& lm_name);

// A database from schema text in its own directory, opened in mode 'c' with
// its files created.
class DbkFixture : public ::testing::Test {
 protected:
  std::string dir;  // with a final '/'
  ddl_schema schema;
  dbk_task_t* task = nullptr;

  void TearDown() override;
  // Compiles, writes <dir><db>.dbd, opens and initialises.  Asserts on failure.
  void Open(const std::string& ddl, int page_buffers = 0);
  void Reopen();  // close and open again (files kept)
  // Closes the database and opens, on the same task, a new one from schema
  // text, its files created.  Asserts on failure.
  void OpenAnother(const std::string& ddl);
  void Close();
  int Rec(const std::string& name) const { return ddl_record_number(schema, name); }
  int Set(const std::string& name) const { return ddl_set_number(schema, name); }
  int Fld(const std::string& name) const { return ddl_field_number(schema, name); }
  std::string Path(const std::string& file) const { return dir + file; }
  // Stores a record of type rec whose first field (a long) holds id and whose
  // second begins with text, every other byte zero.  Asserts on failure.
  void CreateIdText(const std::string& rec, int32_t id, const std::string& text);
};

// Shared fixture of the engine's core tests: a temporary product home
// holding the schema templates, a database directory in it, messages
// captured from the kernel-services printer, and calls run inside a
// cleanup frame the way the public entry points run them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/db_ctrl.h"
#include "db/db_err.h"
#include "db/db_handle.h"
#include "ks/pfm.h"
#include "testing/support.h"

// The schemas a storage table runs on: those of the engine the test links,
// vobdb_ldb (80 and 54) or the schema-53 engine vobdb.
#ifdef DBK_SCHEMA_53
#define DB_TEST_SCHEMAS ::testing::Values(53)
#else
#define DB_TEST_SCHEMAS ::testing::Values(80, 54)
#endif

std::string db_test_tmpdir();  // fresh folder; db_test_rmtree removes it
void db_test_rmtree(const std::string& dir);
std::string db_test_read_file(const std::string& path);
void db_test_write_file(const std::string& path, const std::string& text);
// The build's lib/ directory, where the schema templates are generated.
std::string db_test_template_dir();

class DbTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Creates the database directory with the given schema; asserts success.
  void Create(int32_t schema = DB_SCHEMA_DEFAULT);
  // Empties the database directory and creates the database again.
  void Recreate(int32_t schema);
  // Opens the database exclusively on h; asserts success.
  void Open();
  void Close();
  // Runs f inside a cleanup frame; 0, or the code raised (666 for a failed
  // call), as a public entry point sees it.
  template <class F>
  int Call(F f) {
    int rc = pfm_cleanup_run(f);
    if (rc) pfm_enable();
    return rc;
  }
  // The text stored under id in on's strings file, as the engine reads it;
  // a failed read fails the test.
  std::string StrText(db_handle_t* on, uint64_t id);
  // Messages printed since the last call, each as the printer wrote it.
  std::string Messages();
  bool Printed(const std::string& text);

  tv_testing::TempHome home_;  // the product home, with the schema templates
  tv_testing::TempDir root_{"db_test"};
  std::string root = root_.str(), home = home_.str(), dir = root + "/db";
  db_handle_t hd{};
  db_handle_t* h = &hd;
  bool open = false;
  std::vector<std::string> msgs;
};

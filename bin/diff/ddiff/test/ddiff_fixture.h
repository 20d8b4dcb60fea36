// Shared fixture of the libddiff tests: a scratch directory per test, listings
// written from compact "name=oid" specs, and capture of printed messages.
#pragma once

#include "ddiff/ddiff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/support.h"

struct Captured {
  int kind;
  std::string text;
};

class DdiffTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string path(const std::string& leaf) const { return dir_ + "/" + leaf; }
  // Writes raw bytes to leaf and returns its path.
  std::string write_raw(const std::string& leaf, const std::string& bytes) const;
  // Writes a listing of "name=oid" entries (files, time unknown).
  std::string write_listing(const std::string& leaf, const std::vector<std::string>& entries) const;
  static std::string slurp(const std::string& path);
  static bool exists(const std::string& path);
  // "name=oid" of every entry of a listing, in file order.
  std::vector<std::string> read_listing(const std::string& path) const;
  // Every file name in the scratch directory.
  std::vector<std::string> files() const;

  bool printed(const std::string& text) const;
  std::vector<Captured> messages;

 private:
  tv_testing::TempDir tmp_{"ddiff_test"};
  std::string dir_ = tmp_.str();
};

// The catalog text of a "ddiff" message with its first line's "%s" cut off,
// for matching printed lines.
std::string msg_text(int index);

// "U a @1" unchanged, "N a->b @1" renamed, "A b @1" added, "D a @1" removed,
// "X a @1" replaced.
std::string show_diff(const ddiff_diff_t& d);

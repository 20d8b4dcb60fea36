// Scratch directory and file helpers for the binary delta tests.
#ifndef BDM_TEST_FIXTURE_H
#define BDM_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "testing/support.h"

class BdmDir : public ::testing::Test {
 protected:
  std::string path(const std::string& leaf) const { return dir_ + "/" + leaf; }

  static void write(const std::string& p, const std::string& data) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  static std::string read(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  static bool exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }

  tv_testing::TempDir tmp_{"bdm_test"};
  std::string dir_ = tmp_.str();
};

#endif

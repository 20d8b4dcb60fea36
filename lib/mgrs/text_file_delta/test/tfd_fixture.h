/*
 * tfd_fixture.h - a private directory per test, file helpers and capture of
 * the messages printed through the kernel-services printer.
 */
#ifndef TFD_TEST_FIXTURE_H
#define TFD_TEST_FIXTURE_H

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <ks/imsg.h>

#include "testing/support.h"

class TfdDir : public ::testing::Test {
 protected:
  tv_testing::TempDir tmp{"tfd_test"};
  std::string dir = tmp.str();
  std::vector<std::pair<int, std::string>> msgs;

  void SetUp() override {
    imsg_set_sink([](int kind, const char* text,
                     void* ctx) { static_cast<TfdDir*>(ctx)->msgs.emplace_back(kind, text); },
                  this);
  }

  void TearDown() override { imsg_set_sink(nullptr, nullptr); }

  std::string path(const std::string& leaf) const { return dir + "/" + leaf; }

  std::string write(const std::string& leaf, const std::string& data) const {
    std::ofstream(path(leaf), std::ios::binary) << data;
    return path(leaf);
  }

  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  /* All captured message texts, one after the other. */
  std::string messages() const {
    std::string all;
    for (const auto& m : msgs) all += m.second;
    return all;
  }
};

#endif /* TFD_TEST_FIXTURE_H */

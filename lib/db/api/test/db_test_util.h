// db_test_util.h - fixture shared by the session layer's tests: a private
// product home, captured messages, a manual scheduler clock and a fresh
// storage model per test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db_frame.h"
#include "db_model.h"
#include "ks/imsg.h"
#include "ks/rt.h"
#include "testing/support.h"

class DbApiTest : public ::testing::Test {
 protected:
  tv_testing::TempHome home_;
  std::filesystem::path home = home_.path();
  std::vector<std::string> msgs;
  db_handle_t* h = nullptr;

  void SetUp() override {
    model::reset();
    imsg_set_sink([](int, const char* text,
                     void* ctx) { static_cast<DbApiTest*>(ctx)->msgs.push_back(text); },
                  this);
    rt_clock_set(1000000);
    db__conf_reset();
    db_deadman_timeout = DB_NO_TIMEOUT;
  }

  void TearDown() override {
    db_shut_all_dbs();
    imsg_set_sink(nullptr, nullptr);
    rt_clock_system();
    db__conf_reset();
    EXPECT_EQ(model::st().live_cursors, 0);
    EXPECT_EQ(model::st().stats_allocs, 0);
  }

  // A database of the model, opened for writing.
  db_handle_t* open(const char* dir = "/db/a", int32_t schema = 80, int32_t fl = 10) {
    model::st().dbs[dir].schema = schema;
    db_handle_t* out = nullptr;
    EXPECT_EQ(db_open_db_skip_host_check("test client", dir, 2, fl, &out), 0);
    return out;
  }

  bool saw(const std::string& part) const {
    for (const auto& m : msgs)
      if (m.find(part) != std::string::npos) return true;
    return false;
  }

  void write_conf(const std::string& text) { std::ofstream(home / "etc" / "db.conf") << text; }
  std::string read_conf() {
    std::ifstream f(home / "etc" / "db.conf");
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
};

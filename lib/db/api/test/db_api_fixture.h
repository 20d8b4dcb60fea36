// The set-up every entry-point test shares: a private product home with the
// schema templates, one database of the test's schema opened for write, and
// the messages the calls printed.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/db_api.h"
#include "ks/imsg.h"
#include "testing/support.h"

class DbApiHome {
 protected:
  std::optional<tv_testing::TempHome> home_;  // from OpenDb to CloseDb
  std::filesystem::path home, dir;
  std::vector<std::string> msgs;
  db_handle_t* h = nullptr;

  void OpenDb(const char* name, int schema) {
    home_.emplace();
    home_->install_templates();
    home = home_->path();
    dir = home / "vob" / "db";
    std::filesystem::create_directories(dir);
    imsg_set_sink([](int, const char* text,
                     void* ctx) { static_cast<DbApiHome*>(ctx)->msgs.push_back(text); },
                  this);
    ASSERT_EQ(0, db_create_db_schema(0, dir.c_str(), 0, schema)) << all();
    ASSERT_EQ(0, db_open_db_no_trans(name, dir.c_str(), 2, 0, 0, &h)) << all();
    h->client_fl = h->family_fl = 9;
  }
  void CloseDb() {
    db_shut_all_dbs();
    imsg_set_sink(nullptr, nullptr);
    home_.reset();
  }
  std::string all() {
    std::string s;
    for (auto& m : msgs) s += m;
    msgs.clear();
    return s;
  }
};

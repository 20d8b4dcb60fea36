// The open's registry host check over a real database and a real registry
// store: a registered repository opens at the registry's local path, one
// registered on another host is refused, an unregistered one warns and uses
// the client's path, and detaching closes the handles under the local path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/db_api.h"
#include "ks/imsg.h"
#include "testing/support.h"
#include "xdr2/rgy.h"

namespace fs = std::filesystem;

namespace {

const char* const kReplica = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

class DbRgyTest : public ::testing::Test {
 protected:
  tv_testing::TempHome home_;
  fs::path home = home_.path(), storage, alias;
  std::vector<std::string> msgs;

  void SetUp() override {
    home_.install_templates();
    storage = home / "vobs" / "a.vbs";
    fs::create_directories(storage / "db");
    std::ofstream((storage / "replica_uuid").string()) << kReplica << "\n";
    // The client reaches the storage by another path than the registry's.
    alias = home / "client-view";
    fs::create_directory_symlink(storage, alias);
    imsg_set_sink([](int, const char* text,
                     void* ctx) { static_cast<DbRgyTest*>(ctx)->msgs.push_back(text); },
                  this);
    ASSERT_EQ(db_create_db_schema(0, (storage / "db").c_str(), 0, DB_SCHEMA_CURRENT_ARG), 0)
        << all();
  }
  void TearDown() override {
    db_shut_all_dbs();
    imsg_set_sink(nullptr, nullptr);
  }
  std::string all() const {
    std::string s;
    for (const auto& m : msgs) s += m;
    return s;
  }
  bool saw(const std::string& part) const { return all().find(part) != std::string::npos; }
  void register_on(const std::string& host) {
    tbs_uuid_t rep, fam;
    ASSERT_EQ(tbs_str_to_uuid(kReplica, &rep), 0);
    ASSERT_EQ(tbs_uuid_create(&fam), 0);
    ASSERT_EQ(rgy_add_vob_object(nullptr, &rep, host.c_str(), storage.c_str(), &fam, ""), 0)
        << rgy_last_error();
  }
  static std::string this_host() {
    char name[256] = "";
    gethostname(name, sizeof name - 1);
    return name;
  }
  int open_count() const {
    int n = 0;
    for (int32_t i = 0; i < db_num_known_dbs; i++) n += db_known_dbs[i] != nullptr;
    return n;
  }
};

TEST_F(DbRgyTest, ARegisteredRepositoryOpensAtItsLocalPathWithoutWarning) {
  register_on(this_host());
  db_handle_t* h = nullptr;
  ASSERT_EQ(db_open_db_no_trans("cmd", (alias / "db").c_str(), 2, 0, 1, &h), 0) << all();
  EXPECT_FALSE(saw("Database not found in local registry")) << all();
  EXPECT_EQ(std::string(h->db_dir), (storage / "db").string());
  EXPECT_EQ(db_close_db(h), 0);
}

TEST_F(DbRgyTest, ARepositoryRegisteredOnAnotherHostIsRefusedNamingThatHost) {
  register_on("elsewhere.invalid");
  db_handle_t* h = nullptr;
  EXPECT_EQ(db_open_db_no_trans("cmd", (storage / "db").c_str(), 2, 0, 1, &h), 1);
  EXPECT_EQ(h, nullptr);
  EXPECT_TRUE(saw("Process not running on registry specified hostname (elsewhere.invalid)"))
      << all();
  EXPECT_EQ(open_count(), 0);
}

TEST_F(DbRgyTest, AnUnregisteredRepositoryWarnsAndUsesTheClientPath) {
  db_handle_t* h = nullptr;
  ASSERT_EQ(db_open_db_no_trans("cmd", (alias / "db").c_str(), 2, 0, 1, &h), 0) << all();
  EXPECT_TRUE(saw("Database not found in local registry for cmd: \"cmd\"")) << all();
  EXPECT_EQ(std::string(h->db_dir), (alias / "db").string());
  EXPECT_EQ(db_close_db(h), 0);
}

TEST_F(DbRgyTest, DetachClosesTheHandlesUnderTheRegisteredPath) {
  register_on(this_host());
  db_handle_t* h = nullptr;
  ASSERT_EQ(db_open_db_no_trans("cmd", (alias / "db").c_str(), 2, 0, 1, &h), 0) << all();
  ASSERT_EQ(open_count(), 1);
  EXPECT_EQ(db_detach_from_vob(0, alias.c_str()), 0) << all();
  EXPECT_EQ(open_count(), 0);
}

TEST_F(DbRgyTest, AnUnreadableRegistryFailsTheOpenWithItsReason) {
  fs::create_directories(home / "etc" / "rgy");
  std::ofstream((home / "etc" / "rgy" / "vob_object").string()) << "generation=1\n16=broken\n";
  db_handle_t* h = nullptr;
  EXPECT_EQ(db_open_db_no_trans("cmd", (storage / "db").c_str(), 2, 0, 1, &h), 1);
  EXPECT_TRUE(saw(std::string("Error searching for replica ") + kReplica + " in registry"))
      << all();
}

}  // namespace

// demo_world.h - the world the method commands' tests run tolvtool on: one
// product home and lock manager for the suite, and per test a `tvsum demo`
// world under a tag of its own (older scheme or first-class).
#ifndef SUMCMD_TEST_DEMO_WORLD_H
#define SUMCMD_TEST_DEMO_WORLD_H

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/support.h"

namespace sumcmd_test {

// Runs tolvtool as another user (nobody) on the suite's world.  That user
// may read and lock the world, as a member of the team; a lock manager
// admits only its own user and the superuser, so their commands lock
// through one of their own, stopped when the object goes.
class OtherUser {
 public:
  explicit OtherUser(const std::filesystem::path& home) : home_(home) {
    auto chmod = tv_testing::run({"/bin/chmod", "-R", "a+rwX", home.string()});
    EXPECT_EQ(0, chmod.status) << chmod.err;
    std::vector<std::string> argv = wrapper();
    argv.insert(argv.end(), {tv_testing::bin_dir() + "/tvlockmgr", "-name", lm_});
    manager_ = std::make_unique<tv_testing::Background>(argv);
    EXPECT_TRUE(manager_->started());
    ready_ = manager_->started() && tv_testing::wait_until([&] {
               return std::filesystem::exists("/dev/shm/lockmgr_" + lm_);
             });
  }
  ~OtherUser() {
    // The signal that lets it remove its published address.
    if (manager_->started()) kill(manager_->pid(), SIGTERM);
    manager_->wait(std::chrono::seconds(10));
  }
  OtherUser(const OtherUser&) = delete;
  OtherUser& operator=(const OtherUser&) = delete;

  bool ready() const { return ready_; }
  static uid_t uid() { return 65534; }
  tv_testing::RunResult tool(std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), tv_testing::bin_dir() + "/tolvtool");
    const std::vector<std::string> w = wrapper();
    args.insert(args.begin(), w.begin(), w.end());
    env.push_back("LOCKMGR=" + lm_);
    return tv_testing::run(args, "", env, std::chrono::seconds(60), home_.string());
  }

 private:
  static std::vector<std::string> wrapper() {
    return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  std::filesystem::path home_;
  std::string lm_ = "tpl_" + std::to_string(getpid()) + "_other";
  std::unique_ptr<tv_testing::Background> manager_;
  bool ready_ = false;
};

template <class Base>
class DemoWorld : public Base {
 public:
  static void SetUpTestSuite() {
    lockmgr = new tv_testing::PrivateLockManager;
    home = new tv_testing::TempHome;
    home->install_templates();
  }
  static void TearDownTestSuite() {
    delete home;
    delete lockmgr;
  }

  static inline tv_testing::PrivateLockManager* lockmgr = nullptr;
  static inline tv_testing::TempHome* home = nullptr;

  std::string tag;
  std::string pvob;

  // A fresh world: tag prefix + a counter, the project repository its pvob.
  void make_world(const std::string& prefix, bool older) {
    ASSERT_TRUE(lockmgr->started());
    static int n = 0;
    tag = (older ? std::string("old") : prefix) + std::to_string(++n);
    pvob = "/vobs/" + tag + "_pvob";
    std::vector<std::string> argv = {tv_testing::test_bin_dir() + "/tvsum", "demo", "-tag", tag};
    if (older) argv.insert(argv.begin() + 2, "-older");
    argv.push_back((*home / "var").string());
    auto r = tv_testing::run(argv);
    ASSERT_EQ(0, r.status) << r.out << r.err;
  }

  tv_testing::RunResult tool(std::vector<std::string> args, const std::string& input = "",
                             const std::vector<std::string>& env = {}) {
    args.insert(args.begin(), tv_testing::bin_dir() + "/tolvtool");
    return tv_testing::run(args, input, env);
  }
  std::string at(const std::string& name) const { return name + "@" + pvob; }
  std::string storage() const { return (*home / "var").string() + "/" + tag + "_pvob.vbs"; }
  void expect_clean_db() {
    auto r = tv_testing::run({tv_testing::bin_dir() + "/tvdb", "check",
                              storage() + "/db/vob_db.dbd", storage() + "/db"});
    EXPECT_EQ(0, r.status) << r.out << r.err;
  }
};

}  // namespace sumcmd_test

#endif

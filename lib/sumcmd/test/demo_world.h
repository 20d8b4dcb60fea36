// demo_world.h - the world the method commands' tests run tolvtool on: one
// product home and lock manager for the suite, and per test a `tvsum demo`
// world under a tag of its own (older scheme or first-class).
#ifndef SUMCMD_TEST_DEMO_WORLD_H
#define SUMCMD_TEST_DEMO_WORLD_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/support.h"

namespace sumcmd_test {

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

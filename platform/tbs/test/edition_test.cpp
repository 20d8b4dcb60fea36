// The edition query: environment first, then the product's settings file.
#include "tbs/edition.h"
#include "testing/support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <string>
#include <cstdlib>
#include <fstream>

TEST(Edition, EnvironmentThenSettingsFileThenFullProduct) {
  tv_testing::TempHome home;
  tv_testing::ScopedEnv edition("TOLVANE_EDITION", std::nullopt);
  int eltv = -1;
  EXPECT_EQ(tbs_product_is_eltv(&eltv), 0);
  EXPECT_EQ(eltv, 0);
  std::ofstream(home.etc() / "edition") << "eltv\n";
  EXPECT_EQ(tbs_product_is_eltv(&eltv), 0);
  EXPECT_EQ(eltv, 1);
  ::setenv("TOLVANE_EDITION", "full", 1);
  EXPECT_EQ(tbs_product_is_eltv(&eltv), 0);
  EXPECT_EQ(eltv, 0);
  ::setenv("TOLVANE_EDITION", "bogus", 1);
  eltv = 7;
  EXPECT_EQ(tbs_product_is_eltv(&eltv), 1001);
  EXPECT_EQ(eltv, 7);
}

TEST(Edition, BrokerInstalledOnlyFromToolDir) {
  tv_testing::TempHome home;
  EXPECT_NE(tbs_product_comp_test(TBS_COMP_LOCATION_BROKER), 0);
  std::string bin = home.str() + "/bin";
  mkdir(bin.c_str(), 0700);
  std::string prog = bin + "/tvbrkd";
  std::fclose(std::fopen(prog.c_str(), "w"));
  chmod(prog.c_str(), 0700);
  EXPECT_EQ(tbs_product_comp_test(TBS_COMP_LOCATION_BROKER), 0);
  EXPECT_NE(tbs_product_comp_test(99), 0);
}

TEST(Edition, OnlyTheSettingsFilesFirstWordCounts) {
  tv_testing::TempHome home;
  tv_testing::ScopedEnv edition("TOLVANE_EDITION", std::nullopt);
  const struct {
    std::string text;
    int rc, eltv;
  } cases[] = {
      {" \t\r\n eltv trailing words\n", 0, 1},
      {std::string(5000, ' ') + "eltv", 0, 1},  // white space beyond any buffer
      {"full\n", 0, 0},
      {"", 0, 0},
      {"   \n", 0, 0},
      {std::string("eltv\0junk", 9), 0, 1},  // a NUL ends the word
      {"eltvx\n", 1001, -1},
      {std::string(100, 'e'), 1001, -1},
  };
  for (const auto& c : cases) {
    std::ofstream(home.etc() / "edition", std::ios::binary | std::ios::trunc) << c.text;
    int eltv = -1;
    EXPECT_EQ(tbs_product_is_eltv(&eltv), c.rc) << c.text.substr(0, 20);
    EXPECT_EQ(eltv, c.eltv) << c.text.substr(0, 20);
  }
}

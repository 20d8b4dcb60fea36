// Edition and component queries: the broker is installed only when its
// program is in the product's tool directory.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tbs/edition.h"

TEST(TbsEdition, FullEditionAndBrokerFromToolDir) {
    int eltv = 7;
    EXPECT_EQ(tbs_product_is_eltv(&eltv), 0);
    EXPECT_EQ(eltv, 0);
    char home[] = "/tmp/tbsedXXXXXX";
    ASSERT_NE(mkdtemp(home), nullptr);
    setenv("TOLVANE_HOME", home, 1);
    EXPECT_NE(tbs_product_comp_test(TBS_COMP_LOCATION_BROKER), 0);
    std::string bin = std::string(home) + "/bin";
    mkdir(bin.c_str(), 0700);
    std::string prog = bin + "/tvbrkd";
    std::fclose(std::fopen(prog.c_str(), "w"));
    chmod(prog.c_str(), 0700);
    EXPECT_EQ(tbs_product_comp_test(TBS_COMP_LOCATION_BROKER), 0);
    EXPECT_NE(tbs_product_comp_test(99), 0);
    std::system((std::string("rm -rf ") + home).c_str());
    unsetenv("TOLVANE_HOME");
}

// The run-time loader: absolute paths only, symbols found or missing, and
// a file that is not a library refused with the loader's text.

#include "os/dl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

TEST(OsDl, LoadsByAbsolutePathAndFindsSymbols) {
    char err[256] = "x";
    void *h = os_dl_open(OS_DL_FIXTURE, err, sizeof err);
    ASSERT_NE(h, nullptr) << err;
    EXPECT_STREQ(err, "");
    auto fn = reinterpret_cast<int (*)(void)>(os_dl_sym(h, "os_dl_fixture_answer"));
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(), 42);
    EXPECT_EQ(os_dl_sym(h, "no_such_symbol"), nullptr);
    EXPECT_EQ(os_dl_close(h), 0);
}

TEST(OsDl, RefusesRelativeNamesWithoutSearching) {
    // A copy in the working directory must not be picked by a bare name.
    std::string dir = ::testing::TempDir() + "os_dl_rel";
    ASSERT_EQ(std::system(("mkdir -p " + dir + " && cp " OS_DL_FIXTURE " " + dir + "/libfix.so").c_str()), 0);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    char err[256] = "";
    for (const char *name : {"libfix.so", "./libfix.so", ""}) {
        EXPECT_EQ(os_dl_open(name, err, sizeof err), nullptr) << name;
        EXPECT_STRNE(err, "");
    }
    EXPECT_EQ(os_dl_open(nullptr, err, sizeof err), nullptr);
    ASSERT_EQ(chdir(cwd), 0);
    std::system(("rm -rf " + dir).c_str());
}

TEST(OsDl, NotALibraryGivesLoaderText) {
    std::string path = ::testing::TempDir() + "os_dl_not_a_lib.so";
    std::ofstream(path) << "this is not an ELF file\n";
    char err[512] = "";
    EXPECT_EQ(os_dl_open(path.c_str(), err, sizeof err), nullptr);
    EXPECT_NE(std::string(err).find("os_dl_not_a_lib.so"), std::string::npos) << err;
    EXPECT_EQ(os_dl_open("/nonexistent/libnone.so", err, sizeof err), nullptr);
    EXPECT_STRNE(err, "");
    EXPECT_EQ(os_dl_open(path.c_str(), nullptr, 0), nullptr);  // no buffer: no write
    EXPECT_EQ(os_dl_sym(nullptr, "x"), nullptr);
    EXPECT_EQ(os_dl_close(nullptr), -1);
    std::remove(path.c_str());
}

}  // namespace

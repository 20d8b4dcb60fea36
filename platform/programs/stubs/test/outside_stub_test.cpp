// The recording stand-ins of the tools' outside programs.
#include <gtest/gtest.h>

#include "testing/support.h"

namespace {

using tv_testing::read_file;
using tv_testing::run;

TEST(OutsideStub, RecordsItsVectorAndExitsWithTheSetStatus) {
  tv_testing::TempDir dir;
  const std::string log = (dir / "log").string();
  const std::string prog = tv_testing::test_bin_dir() + "/tolvdlg";
  auto r = run({prog, "/nimbologin", "a b; $(x)", ""}, "",
               {"TOLVANE_STUB_LOG=" + log, "TOLVANE_STUB_STATUS=3"});
  EXPECT_EQ(r.status, 3);
  r = run({prog}, "", {"TOLVANE_STUB_LOG=" + log});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(log), prog + std::string("\0/nimbologin\0a b; $(x)\0\0\n", 25) + prog +
                                std::string("\0\n", 2));
}

TEST(OutsideStub, TheViewChooserWritesTheSetTagIntoItsOutFile) {
  tv_testing::TempDir dir;
  const std::string out = (dir / "out").string();
  const std::string prog = tv_testing::test_bin_dir() + "/tvsumovint_select_view";
  tv_testing::write_file(out, "");
  EXPECT_EQ(run({prog, "-out", out, "-ov", "db"}, "", {"TOLVANE_STUB_VIEW=v1"}).status, 0);
  EXPECT_EQ(read_file(out), "v1\n");
  tv_testing::write_file(out, "");
  EXPECT_EQ(run({prog, "-out", out}).status, 0);
  EXPECT_EQ(read_file(out), "") << "no tag chosen";
}

}  // namespace

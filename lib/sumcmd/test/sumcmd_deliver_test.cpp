// The deliver command through tolvtool on the world `tvsum demo` makes:
// the forms that need no operation in progress, their refusals, the
// preview of a development stream's deliver and the form not built.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "demo_world.h"
#include "testing/support.h"

namespace {

class DeliverCmd : public sumcmd_test::DemoWorld<::testing::Test> {
 protected:
  void SetUp() override { make_world("dl", false); }
};

TEST_F(DeliverCmd, FormsWithoutAnOperationInProgress) {
  struct Case {
    std::vector<std::string> args;
    int status;  // tolvtool's exit status: 2 for a failure
    std::string out, err;
  };
  const std::string dev = at("proj_dev");
  const Case cases[] = {
      {{"deliver", "-status", "-stream", dev},
       0,
       "No deliver operation in progress on stream \"proj_dev\".\n",
       ""},
      {{"deliver", "-resume", "-reset", "-to", "v", "-stream", dev},
       2,
       "",
       "tolvtool: Error: No deliver operation in progress on stream \"proj_dev\".\n"},
      {{"deliver", "-resume", "-stream", dev},
       2,
       "",
       "tolvtool: Error: No deliver operation in progress on stream \"proj_dev\".\n"
       "tolvtool: Error: Unable to resume deliver.\n"},
      {{"deliver", "-cancel", "-stream", dev},
       2,
       "",
       "tolvtool: Error: No deliver operation in progress on stream \"proj_dev\".\n"
       "tolvtool: Error: Unable to cancel deliver.\n"},
      {{"deliver", "-preview", "-stream", dev, "-target", at("proj_int"), "-component", "x"},
       2,
       "NOT YET IMPLEMENTED\n",
       ""},
      {{"deliver", "-stream", at("nowhere")},
       2,
       "",
       "tolvtool: Error: Unable to find stream \"" + at("nowhere") +
           "\".\ntolvtool: Error: Unable to deliver.\n"},
      {{"deliver", "-stream", dev, "-target", dev, "-force"},
       2,
       "",
       "tolvtool: Error: Invalid deliver operation from stream \"proj_dev\" to itself.\n"
       "tolvtool: Error: Unable to deliver stream \"proj_dev\".\n"},
  };
  for (const Case& c : cases) {
    auto r = tool(c.args);
    std::string line;
    for (const auto& s : c.args) line += s + " ";
    EXPECT_EQ(c.status, r.status) << line << r.out << r.err;
    EXPECT_EQ(c.out, r.out) << line;
    EXPECT_EQ(c.err, r.err) << line;
  }
  expect_clean_db();
}

// A new deliver to a target that is not the default one, previewed: the
// heading, the streams, and nothing written to the source stream.
TEST_F(DeliverCmd, PreviewWritesNothing) {
  auto r = tool({"deliver", "-preview", "-stream", at("proj_dev"), "-target", at("proj_int")});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  auto again = tool({"deliver", "-status", "-stream", at("proj_dev")});
  EXPECT_EQ("No deliver operation in progress on stream \"proj_dev\".\n", again.out) << again.err;
  expect_clean_db();
}

// -graphical hands the streams, the view and the query mode to the merge
// manager of the product's tool directory (a recording stand-in here), one
// argument each, never through a shell; its failure is the command's and
// nothing is written to the source stream.
TEST_F(DeliverCmd, GraphicalStartsTheMergeManager) {
  namespace fs = std::filesystem;
  fs::create_directories(*home / "bin");
  const fs::path prog = *home / "bin" / "tolvmrgman";
  fs::copy_file(tv_testing::test_bin_dir() + "/tolvdescribe", prog,
                fs::copy_options::overwrite_existing);
  const std::string log = (*home / (tag + ".mrgman.args")).string();
  const std::string dev = at("proj_dev"), integration = at("proj_int");
  auto r = tool({"deliver", "-graphical", "-stream", dev, "-target", integration, "-qall"}, "",
                {"TOLVANE_STUB_LOG=" + log});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  r = tool({"deliver", "-graphical", "-stream", dev}, "",
           {"TOLVANE_STUB_LOG=" + log, "TOLVANE_STUB_STATUS=3"});
  EXPECT_EQ(2, r.status) << r.out << r.err;
  fs::remove(prog);
  std::string got = tv_testing::read_file(log);
  for (char& ch : got)
    if (ch == '\0') ch = '|';
  const std::string head = prog.string() + "|-deliver|-stream|stream:" + dev + "|";
  EXPECT_EQ(head + "-target|stream:" + integration + "|-qall|\n" + head + "\n", got);
  auto status = tool({"deliver", "-status", "-stream", dev});
  EXPECT_EQ("No deliver operation in progress on stream \"proj_dev\".\n", status.out);
  expect_clean_db();
}

}  // namespace

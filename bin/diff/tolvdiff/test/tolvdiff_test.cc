// The tolvdiff program, run from the build's bin directory on real files:
// layouts, exit statuses, merges, usage errors and non-text input.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/support.h"

namespace {

using Outcome = tv_testing::RunResult;
using tv_testing::bin_dir;

std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class Tolvdiff : public ::testing::Test {
 protected:
  tv_testing::TempDir tmp{"tolvdiff-test"};
  std::string dir = tmp.str();
  std::string file(const std::string& name, const std::string& text) {
    std::string p = dir + "/" + name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  // Runs a program of the bin directory in dir, standard input empty.
  Outcome run(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv{bin_dir() + "/" + program};
    argv.insert(argv.end(), args.begin(), args.end());
    return tv_testing::run(argv, "", {}, std::chrono::seconds(60), dir);
  }
  bool exists(const std::string& name) { return access((dir + "/" + name).c_str(), F_OK) == 0; }
};

const char kABCDE[] = "a\nb\nc\nd\ne\n";
const char kABXDE[] = "a\nb\nX\nd\ne\n";

TEST_F(Tolvdiff, LayoutsOfTwoFiles) {
  file("f1", kABCDE);
  file("f2", kABXDE);
  file("same", kABCDE);
  file("long", "a\nb\nc\nd\ne\nf\ng\n");
  const std::string stars = "********************************\n";
  const std::string heads = stars + "<<< file 1: f1\n>>> file 2: f2\n" + stars;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {{"-diff", "f1", "f2"}, 1, "3c3\n< c\n---\n> X\n"},
      {{"-diff_format", "f1", "same"}, 0, ""},
      {{"f1", "same"}, 0, "Files are identical\n"},
      {{"-quiet", "f1", "same"}, 0, ""},
      {{"-ser", "f1", "f2"}, 1, heads + "-----[3 changed to 3]-----\n< c\n---\n> X\n"},
      {{"-ser", "-quiet", "f1", "f2"}, 1, "-----[3 changed to 3]-----\n< c\n---\n> X\n"},
      {{"-diff", "-headers_only", "f1", "f2"}, 1, "3c3\n"},
      {{"-status_only", "f1", "f2"}, 1, ""},
      {{"-status_only", "f1", "same"}, 0, ""},
      {{"f1", "f2"},
       1,
       heads + "-------------[changed 3]---------------|-------------[changed to 3]------------\n"
               "c                                      | X\n"
               "                                      -|-\n"},
      {{"-diff", "f1", "long"}, 1, "5a6,7\n> f\n> g\n"},
      {{"-diff", "long", "f1"}, 1, "6,7d5\n< f\n< g\n"},
      {{"-quiet", "f1", "long"},
       1,
       "--------------[after 5]----------------|-------------[inserted 6-7]------------\n"
       "                                      -| f\n"
       "                                       | g\n"
       "                                       |-\n"},
      {{"-quiet", "long", "f1"},
       1,
       "------------[deleted 6-7]--------------|---------------[after 5]---------------\n"
       "f                                      |-\n"
       "g                                      |\n"
       "                                      -|\n"},
  };
  for (auto& c : cases) {
    Outcome r = run("tolvdiff", c.args);
    std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, c.status) << what << r.err;
    EXPECT_EQ(r.out, c.out) << what;
  }
}

TEST_F(Tolvdiff, SideBySideCutsLongLinesAndPairsUnevenChanges) {
  file("a", "same\n" + std::string(50, 'L') + "\nsame2\n");
  file("b", "same\nr1\nr2\nsame2\n");
  Outcome r = run("tolvdiff", {"-quiet", "a", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "-------------[changed 2]---------------|------------[changed to 2-3]-----------\n"
            "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL+| r1\n"
            "                                      -| r2\n"
            "                                       |-\n");
  r = run("tolvdiff", {"-quiet", "-col", "400", "a", "b"});
  EXPECT_NE(r.out.find(std::string(50, 'L') + std::string(127 - 50, ' ') + " |"), std::string::npos)
      << r.out;
}

TEST_F(Tolvdiff, SerialLayoutOfThreeFilesNumbersTheFiles) {
  file("f1", kABCDE);
  file("f2", kABXDE);
  file("f3", kABCDE);
  Outcome r = run("tolvdiff", {"-ser", "-quiet", "f1", "f2", "f3"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "-----[3 file 1 changed to 3 file 2]-----\n< c\n---\n> X\n");
}

TEST_F(Tolvdiff, DisplayNamesReplacePathsInHeaders) {
  file("f1", kABCDE);
  file("f2", kABXDE);
  Outcome r = run("tolvdiff", {"-ser", "-fname", "OLD", "f1", "-fname", "NEW", "f2"});
  EXPECT_NE(r.out.find("<<< file 1: OLD\n>>> file 2: NEW\n"), std::string::npos) << r.out;
}

TEST_F(Tolvdiff, ThreeWayAutomaticMergeTakesTheOnlyChange) {
  file("base", kABCDE);
  file("c1", kABCDE);
  file("c2", kABXDE);
  Outcome r = run("tolvdiff", {"-out", "merged", "-base", "base", "c1", "c2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(dir + "/merged"), kABXDE);
  EXPECT_NE(r.out.find("*** Automatic: Applying CHANGE from file 3 [line 3]\n"), std::string::npos)
      << r.out;
}

TEST_F(Tolvdiff, MergesThatCannotSucceedLeaveNoOutput) {
  file("base", kABCDE);
  file("c1", "a\nb\nY\nd\ne\n");
  file("c2", kABXDE);
  struct Case {
    std::vector<std::string> args;
    const char* out_has;
    const char* err_has;
  } cases[] = {
      {{"-abort", "-out", "m", "-base", "base", "c1", "c2"},
       "*** No Automatic Decision Possible\n",
       "Aborting..."},
      // No terminal to answer the question: the merge aborts rather than take a default.
      {{"-out", "m", "-base", "base", "c1", "c2"}, "", "standard input is not a terminal"},
      {{"-out", "m", "base", "c2"},
       "",
       "No base file specified: no automatic decisions will be made."},
  };
  for (auto& c : cases) {
    Outcome r = run("tolvdiff", c.args);
    std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_FALSE(exists("m")) << what;
    EXPECT_NE(r.out.find(c.out_has), std::string::npos) << what << r.out;
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << what << r.err;
    // The private working directory is gone too.
    Outcome ls = run("tolvdiff", {"-status_only", "base", "base"});
    EXPECT_EQ(ls.status, 0);
    EXPECT_EQ(std::system(("test -z \"$(ls -A '" + dir + "' | grep '^\\.tolvdiff')\"").c_str()), 0)
        << what;
  }
}

TEST_F(Tolvdiff, QuestionsAreAnsweredOnATerminal) {
  file("base", kABCDE);
  file("c1", kABXDE);
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::string path = bin_dir() + "/tolvdiff";
    execl(path.c_str(), path.c_str(), "-quiet", "-out", "m", "-base", "base", "c1",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  char buf[512];
  bool answered = false;
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
    if (!answered && seen.find("Do you want the CHANGE made in file 2?") != std::string::npos) {
      ASSERT_EQ(write(master, "no\n", 3), 3);
      answered = true;
    }
  }
  int st = 0;
  waitpid(pid, &st, 0);
  close(master);
  EXPECT_TRUE(answered) << seen;
  EXPECT_EQ(WEXITSTATUS(st), 0) << seen;
  EXPECT_EQ(slurp(dir + "/m"), kABCDE);
  EXPECT_NE(seen.find("Keeping ORIGINAL text from file 1 (BASE) [line 3]"), std::string::npos)
      << seen;
}

TEST_F(Tolvdiff, UsageErrors) {
  file("f1", kABCDE);
  file("f2", kABXDE);
  file("exists", "x\n");
  std::vector<std::string> many;
  for (int i = 0; i < 33; ++i) many.push_back("f1");
  struct Case {
    const char* program;
    std::vector<std::string> args;
    int status;
    const char* err_has;
    bool usage;
  } cases[] = {
      {"tolvdiff", {"f1"}, 1, "Too few files were specified for compare or merge.", true},
      {"tolvdiff", many, 1, "Too many files were specified for compare or merge (at most 32).",
       true},
      {"tolvmerge", {"f1", "f2"}, 1, "An output pathname must be specified to Merge.", true},
      {"tolvcompare",
       {"-out", "o", "f1", "f2"},
       1,
       "An output pathname may NOT be given to Compare.",
       true},
      {"tolvdiff",
       {"-out", "exists", "f1", "f2"},
       1,
       "Output file already exists \"exists\".",
       false},
      {"tolvdiff",
       {"-col", "wide", "f1", "f2"},
       1,
       "Option requires an integer number of columns.",
       true},
      {"tolvdiff",
       {"-col", "0", "f1", "f2"},
       1,
       "Option requires an integer number of columns.",
       true},
      {"tolvdiff",
       {"-col", "2", "f1", "f2"},
       1,
       "Option requires an integer number of columns.",
       true},
      {"tolvdiff",
       {"-col", "-1", "f1", "f2"},
       1,
       "Option requires an integer number of columns.",
       true},
      {"tolvdiff",
       {"-favor", "x", "f1", "f2"},
       1,
       "Option requires an integer as an argument.",
       true},
      {"tolvdiff",
       {"-favor", "0", "-out", "o", "f1", "f2"},
       1,
       "may only be given in a blank_ignore Merge",
       true},
      {"tolvdiff",
       {"-favor", "0", "-b", "-out", "o", "f1", "f2"},
       1,
       "The favor_contrib option is out of range.",
       true},
      {"tolvdiff",
       {"-favor", "2", "-out", "o", "f1", "f2"},
       1,
       "may only be given in a blank_ignore Merge",
       true},
      {"tolvdiff",
       {"-favor", "3", "-b", "-out", "o", "f1", "f2"},
       1,
       "The favor_contrib option is out of range.",
       true},
      {"tolvdiff", {"f1", "-out"}, 1, "Option requires a pathname as an argument.", true},
      {"tolvdiff", {"-nosuch", "f1", "f2"}, 1, "Unrecognized option", true},
      {"tolvdiff", {"-diff", "-ser", "f1", "f2"}, 1, "may not be given together", true},
      {"tolvdiff", {"f1", "missing"}, 1, "Trouble accessing file \"missing\"", false},
      {"tolvdiff", {"-help"}, 0, "", true},
  };
  for (auto& c : cases) {
    Outcome r = run(c.program, c.args);
    std::string what = std::string(c.program) + " " + ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << what << ": " << r.err;
    EXPECT_EQ(r.out.find("Usage:") != std::string::npos, c.usage) << what << ": " << r.out;
  }
  EXPECT_FALSE(exists("o"));
  EXPECT_EQ(slurp(dir + "/exists"), "x\n");
}

TEST_F(Tolvdiff, NonTextInputIsRefusedWithTheProgramsWording) {
  file("f1", kABCDE);
  file("bin", std::string("a\nb\0c\nd\n", 8));
  file("long", "a\n" + std::string(8001, 'z') + "\n");
  struct Case {
    const char* program;
    const char* other;
    const char* err_has;
    const char* followup;
  } cases[] = {
      {"tolvdiff", "bin", "\"bin\" is not a 'text file': it contains a '\\000'.",
       "tolvdiff does not support diff/merge of binary data."},
      {"tolvcompare", "bin", "is not a 'text file'",
       "This object's type does not support diff/merge of binary data."},
      {"tolvdiff", "long",
       "\"long\" is not a 'text file': it contains a line exceeding 8000 bytes.",
       "Use a different type manager (such as compressed file)."},
  };
  for (auto& c : cases) {
    Outcome r = run(c.program, {"f1", c.other});
    EXPECT_EQ(r.status, 1) << c.program << " " << c.other;
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.followup), std::string::npos) << r.err;
  }
}

TEST_F(Tolvdiff, ArgumentFileSuppliesOptionsAndFiles) {
  file("f1", kABCDE);
  file("f2", kABXDE);
  file("args", "-diff\n\"f1\" f2\n");
  Outcome r = run("tolvdiff", {"-argfile", "args"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "3c3\n< c\n---\n> X\n");
}

TEST_F(Tolvdiff, CompareOutSendsEverythingToTheFileAndResultIsRemovedOnSuccess) {
  file("f1", kABCDE);
  file("f2", kABCDE);
  file("res", "r\n");
  Outcome r = run("tolvdiff", {"-compare_out", "log", "-result", "res", "f1", "f2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(slurp(dir + "/log"), "Files are identical\n");
  EXPECT_FALSE(exists("res"));
}

TEST_F(Tolvdiff, RecursiveRunRemovesItsFilesAndWaitsForInterrupt) {
  file("f1", kABCDE);
  file("f2", kABCDE);
  file("r1", "1\n");
  file("r2", "2\n");
  std::string out = dir + "/.rec";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(o, 1);
    std::string path = bin_dir() + "/tolvdiff";
    execl(path.c_str(), path.c_str(), "-RECURSIVE", "r1", "r2", "f1", "f2",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  const bool waiting = tv_testing::wait_until(
      [&] { return slurp(out).find("Type ^C to exit ...") != std::string::npos; });
  kill(pid, SIGINT);
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(waiting) << slurp(out);
  EXPECT_FALSE(exists("r1"));
  EXPECT_FALSE(exists("r2"));  // removed because the run succeeded
}

TEST_F(Tolvdiff, DirectoryListingsCompareAndMerge) {
  file("d1",
       "DDIFF_Format: 1\n4:base \n3:foo 3:o01 1:0 0: 0: 7:unknown \n3:bar 3:o02 1:1 0: 0: "
       "7:unknown \n");
  file("d2",
       "DDIFF_Format: 1\n4:mine \n3:fox 3:o01 1:0 0: 0: 7:unknown \n3:bar 3:o02 1:1 0: 0: "
       "7:unknown \n");
  Outcome r = run("tolvdiff", {"-dir", "-ser", "-quiet", "d1", "d2"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "-----[ renamed to ]-----\n< foo \n---\n> fox \n");
  r = run("tolvdiff", {"-dir", "-out", "dm", "-base", "d1", "d2", "d1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("*** Automatic: Applying RENAME from directory 2"), std::string::npos)
      << r.out;
  EXPECT_NE(slurp(dir + "/dm").find("3:fox 3:o01"), std::string::npos);
  r = run("tolvdiff", {"-dir", "d1", "d1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Directories are identical\n");
}

}  // namespace

// Black-box tests of command dispatch and the checkout-family parsers
// through tolvtool_record, whose entry points print the record they get.
#include "forksrv_client.h"
#include "testing/support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

struct Case {
  std::vector<std::string> args;
  int status;                    // exit status of tolvtool
  std::vector<std::string> out;  // each must appear on standard output
  std::vector<std::string> err;  // each must appear on standard error
};

const char kCheckoutUsage[] =
    "Usage: checkout | co [-reserved] [-unreserved [-nmaster]] [-srfm]\n"
    "                     [-out dest-pname | -ndata] [-ptime]\n"
    "                     [-branch branch-pname | -version] [-nwarn]\n"
    "                     [-c comment | -cfile pname | -cq | -cqe | -nc]\n"
    "                     [-query | -nquery | -usehijack] pname ...\n";
const char kCheckinUsage[] =
    "Usage: checkin | ci [-c comment | -cfile pname | -cq | -cqe | -nc] [-nwarn]\n"
    "                    [-cr] [-ptime] [-keep |-rm] [-from source-pname]\n"
    "                    [-identical] {-cact | activity_selector ... | [-atomic] pname ...}\n";
const char kUncheckoutUsage[] =
    "Usage: uncheckout | unco [-keep | rm] [-nsrfm] {-cact [pname ...] | pname ...}\n";
const char kReserveUsage[] =
    "Usage: reserve [-c comment | -cfile pname | -cq | -cqe | -nc] [-cact] pname ...\n";
const char kUnreserveUsage[] =
    "Usage: unreserve [-view [hostname:]view-storage-dir-pname] [-cact]\n"
    "                 [-c comment | -cfile pname | -cq | -cqe | -nc] pname ...\n";

// Runs `tool` with TOLVANE_EDITION=full unless `env` names an edition.
// tolvtool_record runs as a fresh fork in tolvtool_forksrv unless `exec`
// asks for the real program started afresh.
tv_testing::RunResult run_tool(const std::vector<std::string>& args,
                               std::vector<std::string> env = {},
                               const char* tool = "tolvtool_record", const std::string& input = "",
                               bool exec = false) {
  // The recording stand-in is a test program; the real tool ships.
  bool record = std::string(tool) == "tolvtool_record";
  std::vector<std::string> argv{(record ? tv_testing::test_bin_dir() : tv_testing::bin_dir()) +
                                "/" + tool};
  argv.insert(argv.end(), args.begin(), args.end());
  bool edition = false;
  for (auto& e : env) edition = edition || e.rfind("TOLVANE_EDITION=", 0) == 0;
  if (!edition) env.push_back("TOLVANE_EDITION=full");
  if (!exec && record) return forksrv::run(argv, input, env);
  return tv_testing::run(argv, input, env);
}

std::string joined(const std::vector<std::string>& args) {
  std::string s;
  for (auto& a : args) s += (s.empty() ? "" : " ") + a;
  return s;
}

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    auto r = run_tool(c.args);
    std::string what = joined(c.args) + "\n--out--\n" + r.out + "--err--\n" + r.err;
    EXPECT_EQ(r.status, c.status) << what;
    for (auto& s : c.out) EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << what;
    for (auto& s : c.err) EXPECT_NE(r.err.find(s), std::string::npos) << s << "\n" << what;
    // A failing parse never reaches the entry point.
    if (c.status == 2) {
      EXPECT_EQ(r.out.find("command="), std::string::npos) << what;
    }
  }
}

TEST(CmdsynTool, CommandWordsAndMinimalPrefixes) {
  check({
      {{"frob"}, 2, {}, {"Unrecognized command: \"frob\"\n"}},
      {{"checko", "f"}, 2, {}, {"Unrecognized command: \"checko\""}},  // no brackets: typed whole
      {{"lsh", "-help"}, 0, {"Usage: lshistory "}, {}},
      {{"lshistory", "-h"}, 0, {"Usage: lshistory "}, {}},
      {{"ls", "-help"}, 0, {"Usage: ls "}, {}},
      {{"co", "f"}, 0, {"command=checkout\n"}, {}},
      {{"checkout", "f"}, 0, {"command=checkout\n"}, {}},
      {{"ci", "f"}, 0, {"command=checkin\n"}, {}},
      {{"uncheck", "f"}, 0, {"command=uncheckout\n"}, {}},
      {{"unco", "f"}, 0, {"command=uncheckout\n"}, {}},
      {{"res", "f"}, 0, {"command=reserve\n"}, {}},
      {{"unres", "f"}, 0, {"command=unreserve\n"}, {}},
      {{"lsstorage", "-help"}, 0, {"Usage: lsstgloc"}, {}},
      {{"rename", "a", "b"}, 2, {}, {"Not a vob object: \"a\"."}},
      {{"quit", "now"}, 2, {}, {"\"now\"", "Usage: quit\n"}},
      {{"exit"}, 0, {}, {}},
  });
}

TEST(CmdsynTool, CheckoutParser) {
  check({
      {{"co", "-help"}, 0, {kCheckoutUsage}, {}},
      {{"co"}, 2, {}, {"Element pathname required.\n", kCheckoutUsage}},
      {{"co", "-merge", "a,b", "-merge", "c", "f"}, 0, {"merge=3:a,b,c\n", "pnames=1:f\n"}, {}},
      {{"co", "-merge"}, 2, {}, {"Version selector required.\n", kCheckoutUsage}},
      {{"co", "-nmaster", "f"}, 2, {}, {"The -nmaster option requires the -unreserved option.\n"}},
      {{"co", "-reserved", "-unreserved", "-nmaster", "f"}, 2, {}, {"-nmaster option requires"}},
      {{"co", "-unreserved", "-nmaster", "f"}, 0, {"unreserved=1\n", "nmaster=1\n"}, {}},
      {{"co", "-reserved", "-unreserved", "f"}, 0, {"unreserved=1\n", "reserved=1\n"}, {}},
      {{"co", "-unreserved", "-srfm", "f"}, 2, {}, {"-srfm", kCheckoutUsage}},
      {{"co", "-branch", "b", "-version", "f"}, 2, {}, {"-version", kCheckoutUsage}},
      {{"co", "-out", "x", "-ndata", "f"}, 2, {}, {"-ndata", kCheckoutUsage}},
      {{"co", "-query", "-usehijack", "f"}, 2, {}, {"-usehijack", kCheckoutUsage}},
      {{"co", "-nwarn", "-nwa", "f"}, 2, {}, {"only once", kCheckoutUsage}},
      {{"co", "-bogus", "f"}, 2, {}, {"Unrecognized option \"-bogus\"", kCheckoutUsage}},
      {{"co", "-branch"}, 2, {}, {"Branch pathname required.\n", kCheckoutUsage}},
      {{"co", "-out"}, 2, {}, {"Pathname required.\n"}},
      {{"co", "-c"}, 2, {}, {"value is missing", kCheckoutUsage}},
      {{"co", "a", "b", "c"},
       0,
       {"revision=8\n", "area=set\n", "pnames=3:a,b,c\n", "merge=0:\n", "unloaded=0\n",
        "latest_only=0\n", "choice=null\n", "choice_ctx=null\n", "comment.mode=0\n"},
       {}},
      {{"co", "-branch", "/main/b", "-nwarn", "-ptime", "-nq", "-srfm", "-nc", "f"},
       0,
       {"branch=/main/b\n", "nwarn=1\n", "ptime=1\n", "version=0\n", "nquery=1\n", "srfm=1\n",
        "comment.mode=2\n"},
       {}},
      {{"co", "-out", "o", "-usehijack", "-c", "why", "f"},
       0,
       {"out=o\n", "usehijack=1\n", "comment.text=why\n", "comment.mode=5\n"},
       {}},
  });
}

TEST(CmdsynTool, CheckinFamilyParsers) {
  check({
      {{"ci", "-help"}, 0, {kCheckinUsage}, {}},
      {{"unco", "-help"}, 0, {kUncheckoutUsage}, {}},
      {{"reserve", "-help"}, 0, {kReserveUsage}, {}},
      {{"unreserve", "-help"}, 0, {kUnreserveUsage}, {}},
      {{"ci", "-cact"}, 0, {"pnames=0:\n", "cact=1\n", "revision=3\n"}, {}},
      {{"ci", "-cwork"}, 0, {"pnames=0:\n", "cact=1\n"}, {}},
      {{"unco", "-cact"}, 0, {"command=uncheckout\n", "pnames=0:\n", "revision=2\n"}, {}},
      {{"reserve", "-cact"}, 0, {"command=reserve\n", "pnames=0:\n", "revision=1\n"}, {}},
      {{"unreserve", "-cact"}, 0, {"command=unreserve\n", "pnames=0:\n"}, {}},
      {{"ci"}, 2, {}, {"Element pathname required.\n", kCheckinUsage}},
      {{"unco"}, 2, {}, {"Element pathname required.\n", kUncheckoutUsage}},
      {{"reserve"}, 2, {}, {"Pathname required.\n", kReserveUsage}},
      {{"unreserve"}, 2, {}, {"Pathname required.\n", kUnreserveUsage}},
      {{"ci", "-keep", "-rm", "f"}, 2, {}, {"-rm", kCheckinUsage}},
      {{"unco", "-keep", "-rm", "f"}, 2, {}, {"-rm", kUncheckoutUsage}},
      {{"ci", "-vnumber"}, 2, {}, {"Value required.\n", kCheckinUsage}},
      {{"ci", "-vnumber", "x", "f"}, 2, {}, {"Invalid number: \"x\"", kCheckinUsage}},
      {{"ci", "-vnumber", "99999999999", "f"}, 2, {}, {"Invalid number"}},
      {{"ci", "-vnu", "12", "f"}, 0, {"vnumber=12\n"}, {}},
      {{"ci", "-cact", "-from"}, 2, {}, {"Pathname required.\n", kCheckinUsage}},
      {{"unreserve", "-view"}, 2, {}, {"View directory pathname must be specified.\n"}},
      {{"unreserve", "-view", "h:/v", "f"}, 0, {"view=h:/v\n"}, {}},
      {{"ci", "-nc", "f"}, 0, {"comment.mode=2\n"}, {}},
      {{"ci", "-cq", "f"}, 0, {"comment.mode=3\n"}, {}},
      {{"ci", "-cqe", "f"}, 0, {"comment.mode=4\n"}, {}},
      {{"ci", "-cfile", "cf", "f"}, 0, {"comment.mode=1\n", "comment.file=cf\n"}, {}},
      {{"ci", "f"}, 0, {"comment.mode=0\n", "work=0\n"}, {}},
      {{"ci", "-c", "x", "-nc", "f"}, 2, {}, {"-nc", kCheckinUsage}},
      {{"ci", "-from", "src", "-keep", "-cr", "-pti", "-ide", "-nwa", "-ato", "f"},
       0,
       {"from=src\n", "keep=1\n", "cr=1\n", "ptime=1\n", "identical=1\n", "nwarn=1\n",
        "atomic=1\n"},
       {}},
      {{"unco", "-rm", "-nsrfm", "f"}, 0, {"rm=1\n", "nsrfm=1\n"}, {}},
  });
}

TEST(CmdsynTool, EditionDecidesWhichCommandsExist) {
  // In the eltv edition a full-product command reads like an unknown word.
  auto eltv = run_tool({"mount", "x"}, {"TOLVANE_EDITION=eltv"});
  EXPECT_EQ(eltv.status, 2);
  EXPECT_NE(eltv.err.find("Unrecognized command: \"mount\""), std::string::npos) << eltv.err;
  auto full = run_tool({"mount", "x"});
  EXPECT_NE(full.err.find("x is not a registered VOB tag."), std::string::npos) << full.err;
  auto both = run_tool({"co", "f"}, {"TOLVANE_EDITION=eltv"});
  EXPECT_EQ(both.status, 0) << both.err;
}

TEST(CmdsynTool, ManyOperandsArriveInOrder) {
  for (int n : {300, 10000}) {
    std::vector<std::string> args{"co"};
    std::string want = "pnames=" + std::to_string(n) + ":";
    for (int i = 0; i < n; ++i) {
      args.push_back("p" + std::to_string(i));
      want += (i ? "," : "") + args.back();
    }
    auto r = run_tool(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(want + "\n"), std::string::npos) << n;
  }
}

TEST(CmdsynTool, ChildProcessSeesTheCommandLine) {
  auto r = run_tool({"co", "-c", "my comment", "f"}, {"RECORD_CHILD_ENV=1"}, "tolvtool_record", "",
                    true);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nTOLVANE_CMDLINE=co -c 'my comment' f\n"), std::string::npos) << r.out;
  // A line read interactively is exported as typed.
  auto i = run_tool({}, {"RECORD_CHILD_ENV=1"}, "tolvtool_record", "ci -c \"a b\" f\n");
  EXPECT_NE(i.out.find("\nTOLVANE_CMDLINE=ci -c \"a b\" f\n"), std::string::npos) << i.out;
}

TEST(CmdsynTool, ExitStatusAndInteractiveSession) {
  struct {
    const char* status;
    int exit;
  } statuses[] = {{"0", 0}, {"1033", 1}, {"1001", 2}, {"5", 2}};
  for (auto& s : statuses)
    EXPECT_EQ(run_tool({"co", "f"}, {std::string("RECORD_STATUS=") + s.status}).status, s.exit);
  // The status of the last command; comments and blank lines run nothing.
  auto r = run_tool({}, {}, "tolvtool_record", "frob\n  # note\n\nco f\n", true);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("Unrecognized command: \"frob\""), std::string::npos);
  EXPECT_NE(r.out.find("pnames=1:f\n"), std::string::npos);
  r = run_tool({}, {}, "tolvtool_record", "co f\nfrob\n", true);
  EXPECT_EQ(r.status, 2);
  // A last line without its line feed still runs.
  r = run_tool({}, {}, "tolvtool_record", "frob\nco g", true);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("pnames=1:g\n"), std::string::npos) << r.out;
  // "quit" ends the session at once.
  r = run_tool({}, {}, "tolvtool_record", "quit\nco f\n", true);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("command="), std::string::npos);
}

TEST(CmdsynTool, ShippedToolAnswersForEachCommand) {
  // Every command is built: a command missing its operand answers with
  // its own usage error.
  auto r = run_tool({"co"}, {}, "tolvtool");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Element pathname required."), std::string::npos) << r.err;
}

// With a meter report named, each command is one region: a session of
// three commands (one repeated) reports two regions, written when quit
// ends it; a single command reports at exit.
TEST(CmdsynTool, MeteredSessionReportsOneRegionPerCommand) {
  tv_testing::TempDir dir;
  const std::string report = dir.str() + "/meters";
  auto r = run_tool({}, {"TOLVANE_CLIENT_METERS=" + report}, "tolvtool_record",
                    "co a\nci -nc b\nco c\nquit\n", true);
  EXPECT_EQ(r.status, 0) << r.err;
  std::ifstream in(report);
  std::map<std::string, unsigned> entries;
  std::string pid, name;
  unsigned long long count = 0, wall = 0, cpu = 0;
  while (in >> pid >> name >> count >> wall >> cpu) entries[name] = unsigned(count);
  EXPECT_EQ(entries, (std::map<std::string, unsigned>{{"ci", 1}, {"co", 2}, {"quit", 1}}));

  r = run_tool({"co", "a"}, {"TOLVANE_CLIENT_METERS=" + report + "2"}, "tolvtool_record", "", true);
  EXPECT_EQ(r.status, 0) << r.err;
  std::ifstream single(report + "2");
  EXPECT_TRUE(single >> pid >> name >> count && name == "co" && count == 1) << "single command";
}

}  // namespace

// tool_cases.h - table-driven black-box checks of the command parsers
// through tolvtool_record, whose entry points print the record they get.
#ifndef CMDSYN_TOOL_CASES_H
#define CMDSYN_TOOL_CASES_H

#include "forksrv_client.h"
#include "testing/support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tool_cases {

struct Case {
  std::vector<std::string> args;
  int status;                    // exit status of tolvtool
  std::vector<std::string> out;  // each must appear on standard output
  std::vector<std::string> err;  // each must appear on standard error
};

// A usage request: the exact text on standard output.
struct Usage {
  std::string command;
  std::string text;
};

// Runs tolvtool_record (a fresh fork of it in tolvtool_forksrv) in the
// given edition ("full" or "eltv"), with any further environment settings.
inline tv_testing::RunResult run_tool(const std::vector<std::string>& args,
                                      const std::string& edition = "full",
                                      std::vector<std::string> env = {}) {
  std::vector<std::string> argv{tv_testing::test_bin_dir() + "/tolvtool_record"};
  argv.insert(argv.end(), args.begin(), args.end());
  env.push_back("TOLVANE_EDITION=" + edition);
  return forksrv::run(argv, "", env);
}

inline std::string joined(const std::vector<std::string>& args) {
  std::string s;
  for (auto& a : args) s += (s.empty() ? "" : " ") + a;
  return s;
}

inline void check(const std::vector<Case>& cases, const std::string& edition = "full") {
  for (const Case& c : cases) {
    auto r = run_tool(c.args, edition);
    std::string what =
        edition + ": " + joined(c.args) + "\n--out--\n" + r.out + "--err--\n" + r.err;
    EXPECT_EQ(r.status, c.status) << what;
    for (auto& s : c.out) EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << what;
    for (auto& s : c.err) EXPECT_NE(r.err.find(s), std::string::npos) << s << "\n" << what;
    // A failing parse never reaches the entry point.
    if (c.status != 0) {
      EXPECT_EQ(r.out.find("command="), std::string::npos) << what;
    }
  }
}

inline void check_usage(const std::vector<Usage>& usages, const std::string& edition = "full") {
  for (const Usage& u : usages) {
    auto r = run_tool({u.command, "-help"}, edition);
    EXPECT_EQ(r.status, 0) << u.command;
    EXPECT_EQ(r.out, u.text) << u.command;
    EXPECT_EQ(r.err, "") << u.command;
  }
}

}  // namespace tool_cases

#endif

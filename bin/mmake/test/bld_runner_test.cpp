// The build-script runner: a table of scripts and settings against the
// exact standard output and status; the shell's flags; lines that need no
// shell; the script-line prefixes.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "mmake/bld.h"
#include "mmake_test_util.h"

namespace {

// Standard output of fn, read back from a file it went to.
std::string slurp(const std::string& pn) {
  std::string out;
  if (FILE* f = std::fopen(pn.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

// Standard output and standard error of fn (messages included), read back
// from the files they went to.
template <typename F>
std::string capture_stdout(F&& fn, std::string* err = nullptr) {
  tv_testing::TempDir d{"runner"};
  std::string pn = d.str() + "/out", pe = d.str() + "/err";
  std::fflush(stdout);
  std::fflush(stderr);
  int saved = dup(1), saved_err = dup(2);
  int fd = open(pn.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int fe = open(pe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 1);
  dup2(fe, 2);
  close(fd);
  close(fe);
  fn();
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved, 1);
  dup2(saved_err, 2);
  close(saved);
  close(saved_err);
  if (err) *err = slurp(pe);
  return slurp(pn);
}

struct runner_case {
  const char* name;
  const char* script;
  const char* flags;  // null: the runner's choice ("-e")
  int silent, ignore, no_exec;
  const char* shell;
  int result, status;
  const char* out;
  const char* message;  // expected in the messages, or null
};

const runner_case kCases[] = {
    {"two lines", "echo a\necho b\n", nullptr, 0, 0, 0, "/bin/sh", 0, 0,
     "\techo a\na\n\techo b\nb\n", nullptr},
    {"failing line stops", "false\necho no\n", nullptr, 0, 0, 0, "/bin/sh", 0, 1,
     "\tfalse\n*** Error code 1\n", nullptr},
    {"exit code kept", "exit 3\n", nullptr, 0, 0, 0, "/bin/sh", 0, 3,
     "\texit 3\n*** Error code 3\n", nullptr},
    {"ignored by prefix", "-false\necho yes\n", nullptr, 0, 0, 0, "/bin/sh", 0, 0,
     "\tfalse\n*** Error code 1 (ignored)\n\techo yes\nyes\n", nullptr},
    {"ignored by setting", "exit 2\necho on\n", nullptr, 0, 1, 0, "/bin/sh", 0, 0,
     "\texit 2\n*** Error code 2 (ignored)\n\techo on\non\n", nullptr},
    {"silent prefix", "@echo quiet\n", nullptr, 0, 0, 0, "/bin/sh", 0, 0, "quiet\n", nullptr},
    {"silent setting", "echo x\n", nullptr, 1, 0, 0, "/bin/sh", 0, 0, "x\n", nullptr},
    {"no execute marks", "\\echo run\n#echo shown\n#@echo also\n", nullptr, 0, 0, 1, "/bin/sh", 0,
     0, "\techo run\nrun\n\techo shown\n\techo also\n", nullptr},
    {"no execute silent", "#echo hidden\n", nullptr, 1, 0, 1, "/bin/sh", 0, 0, "", nullptr},
    {"no final newline", "echo a", nullptr, 0, 0, 0, "/bin/sh", MF_ST_ERROR, 0, "",
     "Malformed build script"},
    {"no final newline after a line", "echo a\necho b", nullptr, 0, 0, 0, "/bin/sh", MF_ST_ERROR, 0,
     "\techo a\na\n", "Malformed build script"},
    {"empty script", "", nullptr, 0, 0, 0, "/bin/sh", 0, 0, "", nullptr},
    {"shell not found", "echo a\n", nullptr, 0, 0, 0, "/nonexistent/sh", MF_ST_ERROR, 0, "",
     "Cannot locate shell \"/nonexistent/sh\""},
    {"-e stops a compound line", "false; echo after\n", nullptr, 0, 0, 0, "/bin/sh", 0, 1,
     "\tfalse; echo after\n*** Error code 1\n", nullptr},
    {"empty flags: no -e", "false; echo after\n", "", 0, 0, 0, "/bin/sh", 0, 0,
     "\tfalse; echo after\nafter\n", nullptr},
    {"backslash goes to the shell", "echo a\\ b\n", "", 0, 0, 0, "/bin/sh", 0, 0,
     "\techo a\\ b\na b\n", nullptr},
    {"direct line", "printf %s- direct\n", "", 0, 0, 0, "/bin/sh", 0, 0,
     "\tprintf %s- direct\ndirect-", nullptr},
    {"builtin goes to the shell", "cd / \n", "", 0, 0, 0, "/bin/sh", 0, 0, "\tcd / \n", nullptr},
    {"unknown program", "no-such-program-x\n", "", 0, 0, 0, "/bin/sh", 0, 127,
     "\tno-such-program-x\n*** Error code 127\n", nullptr},
};

}  // namespace

TEST(bld_runner, Table) {
  for (const runner_case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string err;
    int status = -1, result = -1;
    std::string out = capture_stdout(
        [&] {
          char* argv[2] = {const_cast<char*>(c.shell), nullptr};
          result = bexec_exec_make_script(c.shell, c.flags, 1, argv, nullptr, c.script, c.silent,
                                          c.ignore, c.no_exec, 0, 1, nullptr, nullptr, &status);
        },
        &err);
    EXPECT_EQ(result, c.result);
    if (result == 0) {
      EXPECT_EQ(status, c.status);
    }
    EXPECT_EQ(out, c.out);
    if (c.message) {
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
  }
}

TEST(bld_runner, ShellFlagsSplitOffWithWarning) {
  std::string err;
  int status = -1;
  std::string out = capture_stdout(
      [&] {
        char* argv[2] = {const_cast<char*>("/bin/sh /x"), nullptr};
        EXPECT_EQ(bexec_exec_make_script("/bin/sh /x", nullptr, 1, argv, nullptr, "echo ok\n", 0, 0,
                                         0, 0, 0, nullptr, nullptr, &status),
                  0);
      },
      &err);
  EXPECT_EQ(out, "\techo ok\nok\n");
  EXPECT_NE(err.find("Shell flag(s) \"/x\" has been removed from shell \"/bin/sh /x\""),
            std::string::npos)
      << err;
}

TEST(bld_runner, LinePrefixesAndShellNeeds) {
  struct {
    const char* line;
    const char* cmd;
    int ignore, silent, always, shell;
  } cases[] = {
      {"@-echo x", "echo x", 1, 1, 0, 0},
      {" +cc -c a.c", "cc -c a.c", 0, 0, 1, 0},
      {"echo a > b", "echo a > b", 0, 0, 0, 1},
      {"echo a\\ b", "echo a\\ b", 0, 0, 0, 1},
      {":", ":", 0, 0, 0, 1},
      {"echo $HOME", "echo $HOME", 0, 0, 0, 1},
      {"echo a\necho b", "echo a\necho b", 0, 0, 0, 1},
  };
  for (auto& c : cases) {
    int ig = -1, si = -1, al = -1, ns = -1;
    EXPECT_STREQ(bldr_utl_line_to_exec(c.line, 1, &ig, &si, &al, &ns), c.cmd) << c.line;
    EXPECT_EQ(ig, c.ignore) << c.line;
    EXPECT_EQ(si, c.silent) << c.line;
    EXPECT_EQ(al, c.always) << c.line;
    EXPECT_EQ(ns, c.shell) << c.line;
  }
  int al = -1;
  EXPECT_STREQ(bldr_utl_line_to_exec("+make", 0, nullptr, nullptr, &al, nullptr), "+make");
  EXPECT_EQ(al, 0);
}

TEST(bld_runner, StatusSpellings) {
  EXPECT_STREQ(bldr_cm_printable_status_spelling(7), "UPTODATE (-q)");
  EXPECT_STREQ(bldr_cm_printable_status_spelling(-3), "LOOKUP_PENDING");
  EXPECT_STREQ(bldr_cm_printable_status_spelling(10), "??NONESUCH??");
}

// The make command line: options, MAKEFLAGS import and export, the
// variant, and the checks of option combinations.

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "mmake/mf_cmd_line.h"
#include "mmake_test_util.h"

namespace {

struct cmd_result {
  int status;
  mf_cmd_line_opts_t o;
  std::string messages;
  std::string tvane_makeflags, makeflags;  // "(unset)" when unset
};

struct cmd_fixture : ::testing::Test {
  stg_area_t area = stg_create_area(0);
  tv_testing::TempHome home_;
  std::string home = home_.str();
  void SetUp() override { mmake_clean_env(); }
  void TearDown() override {
    stg_free_area(area);
    mmake_clean_env();
  }
  void install_broker() {
    mkdir((home + "/bin").c_str(), 0700);
    std::string p = home + "/bin/tvbrkd";
    std::fclose(std::fopen(p.c_str(), "w"));
    chmod(p.c_str(), 0700);
  }
  cmd_result run(std::vector<const char*> args) {
    std::vector<char*> argv{const_cast<char*>("tolvmake")};
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    cmd_result r;
    captured_messages m;
    r.status =
        mf_parse_cmd_line_and_evs(static_cast<int>(argv.size() - 1), argv.data(), area, &r.o);
    r.messages = m.all();
    const char *t = getenv("TVANE_MAKEFLAGS"), *f = getenv("MAKEFLAGS");
    r.tvane_makeflags = t ? t : "(unset)";
    r.makeflags = f ? f : "(unset)";
    unsetenv("TVANE_MAKEFLAGS");
    unsetenv("MAKEFLAGS");
    return r;
  }
};

std::string joined(char** a) {
  std::string s;
  for (; a && *a; ++a) s += std::string(*a) + ";";
  return s;
}

}  // namespace

TEST_F(cmd_fixture, FlagsAndTheExportedTexts) {
  struct {
    std::vector<const char*> args;
    const char *tvane, *std;
  } cases[] = {
      {{"-k", "-n", "-s"}, "k -n -s", "kns"},
      {{"-kns"}, "k -n -s", "kns"},
      {{"-k", "-k"}, "k", "k"},
      {{"-e", "-C", "gnu", "-N"}, "e -C gnu -N", "e"},
      {{"--keep-going", "-s"}, "--keep-going -s", "--keep-going -s"},
      {{"all"}, "(unset)", "(unset)"},
  };
  for (auto& c : cases) {
    cmd_result r = run(c.args);
    EXPECT_EQ(r.status, 0) << r.messages;
    EXPECT_EQ(r.tvane_makeflags, c.tvane) << c.args[0];
    EXPECT_EQ(r.makeflags, c.std) << c.args[0];
  }
}

TEST_F(cmd_fixture, OperandsOptionsAndRecordFields) {
  cmd_result r = run(
      {"-f", "mk1", "all", "X =1", "--file=mk2", "-A", "a.opt", "-p", "-v", "clean", "-u", "-w"});
  ASSERT_EQ(r.status, 0) << r.messages;
  EXPECT_EQ(joined(r.o.makefiles), "mk1;mk2;");
  EXPECT_EQ(joined(r.o.goals), "all;clean;");
  EXPECT_EQ(joined(r.o.macro_defs), "X=1;");
  EXPECT_EQ(joined(r.o.bos_specs), "a.opt;");
  EXPECT_EQ(r.o.print_database, 1);
  EXPECT_EQ(r.o.debug_level, 1);
  EXPECT_STREQ(r.o.build_letters, "u");
  EXPECT_STREQ(r.o.engine_letters, "w");
  EXPECT_EQ(r.o.print_directory, 1);
  EXPECT_STREQ(r.o.program, "tolvmake");
  EXPECT_EQ(r.tvane_makeflags, "A a.opt -p -v -w");
}

TEST_F(cmd_fixture, ErrorsAndChecks) {
  setenv("TVANE_MAKE_COMPAT", "sun", 1);
  cmd_result sun_inc = run({"-I", "inc"});
  unsetenv("TVANE_MAKE_COMPAT");
  EXPECT_EQ(sun_inc.status, 1001);
  EXPECT_NE(sun_inc.messages.find("-I/--include-dir are only valid in certain compatibility modes"),
            std::string::npos);
  struct {
    std::vector<const char*> args;
    const char* message;
    int status;
  } cases[] = {
      {{"-O", "-T"}, "Command-line flags O, F, and T are mutually exclusive", 1001},
      {{"-O"}, nullptr, 0},
      {{"-C", "sun"}, "Unrecognized compatibility directive \"sun\"", 1001},
      {{"--kee"}, nullptr, 0},
      {{"--d"}, "Bad option (--d)", 1001},
      {{"--di"}, "Option \"--di\" requires argument", 1001},
      {{"--debug=x"}, "unknown debug level specification 'x'.  Stop.", 1001},
      {{"-b"}, "-b/--no-builtin-variables is only valid in GNU-compat mode", 1001},
      {{"-C", "gnu", "-b"}, nullptr, 0},
      {{"--directory=d"}, "--directory is only valid in GNU-compat mode", 1001},
      {{"-Z", "-Y"}, "(-Y)", 1001},
      {{"-f"}, "The option needs a value", 1001},
      {{"-J", "4"}, "(This option requires an installed brkd server.)", 0},
      {{"-B", "hosts"}, "The -B option is not supported on this platform", 0},
  };
  for (auto& c : cases) {
    cmd_result r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << ": " << r.messages;
    if (c.message) {
      EXPECT_NE(r.messages.find(c.message), std::string::npos) << c.args[0] << ": " << r.messages;
    }
    bool usage = r.messages.find("Usage: tolvmake") != std::string::npos;
    EXPECT_EQ(usage, c.status != 0) << c.args[0];
  }
  cmd_result two = run({"-Z", "-Y"});
  EXPECT_NE(two.messages.find("(-Z)"), std::string::npos);  // every error of the line
}

TEST_F(cmd_fixture, ParallelCountWithBroker) {
  install_broker();
  cmd_result q = run({"-J", "4", "-q"});
  EXPECT_EQ(q.status, 1001);
  EXPECT_NE(q.messages.find("The -q option is not supported with -J"), std::string::npos);
  cmd_result neg = run({"-J", "-1"});
  EXPECT_EQ(neg.status, 1001);
  EXPECT_NE(neg.messages.find("Invalid -J argument: \"-1\""), std::string::npos);
  setenv("TVANE_CONC", "7", 1);
  cmd_result zero = run({"-J", "0"});
  EXPECT_EQ(zero.status, 0);
  EXPECT_EQ(zero.o.par_count, 0);
  EXPECT_EQ(zero.o.par_count_given, 1);
  EXPECT_STREQ(getenv("TVANE_CONC"), "7");
  cmd_result env = run({});
  EXPECT_EQ(env.o.par_count, 7);
  setenv("TVANE_CONC_V6_OBSOLETE", "1", 1);
  run({"-J", "3"});
  EXPECT_STREQ(getenv("TVANE_CONC"), "00003");
  unsetenv("TVANE_CONC_V6_OBSOLETE");
}

TEST_F(cmd_fixture, VariantFromTheEnvironment) {
  struct {
    const char* env;
    mf_compat_variant_t v;
    const char* message;
    int status;
  } cases[] = {
      {"sun", 3, nullptr, 0},
      {"GNU", 7, nullptr, 0},
      {"sgipmake", 4, nullptr, 0},
      {"zarv", 8, nullptr, 0},
      {"pgnu", 7,
       "The pgnu compatibility mode has been obsoleted.  The gnu mode is being used instead.", 0},
      {"bogus", 0, "Unrecognized compatibility directive \"bogus\"", 1001},
  };
  for (auto& c : cases) {
    setenv("TVANE_MAKE_COMPAT", c.env, 1);
    cmd_result r = run({});
    EXPECT_EQ(r.o.variant, c.v) << c.env;
    EXPECT_EQ(r.status, c.status) << c.env;
    if (c.message) {
      EXPECT_NE(r.messages.find(c.message), std::string::npos) << r.messages;
    }
  }
  setenv("TVANE_MAKE_COMPAT", "sun", 1);
  cmd_result r = run({"-C", "gnu"});
  EXPECT_EQ(r.o.variant, 7u);
  EXPECT_EQ(r.o.variant_from_cmdline, 1);
  // -C names a directory when the environment says so.
  setenv("TVANE_MAKE_COMPAT", "gnu", 1);
  setenv("TVANE_MAKE_IGNORE_COMMANDLINE_COMPAT", "1", 1);
  r = run({"-C", "subdir"});
  EXPECT_EQ(r.status, 0) << r.messages;
  EXPECT_STREQ(r.o.directory, "subdir");
}

TEST_F(cmd_fixture, ImportedMakeflags) {
  setenv("MAKEFLAGS", "ks", 1);
  cmd_result r = run({"all", "-k"});
  ASSERT_EQ(r.status, 0) << r.messages;
  EXPECT_EQ(joined(r.o.goals), "all;");
  EXPECT_STREQ(r.o.build_letters, "kks");
  EXPECT_EQ(r.tvane_makeflags, "k -s");

  setenv("TVANE_MAKEFLAGS", "-C sun -k X=1", 1);
  r = run({"-C", "gnu", "Y=2"});
  ASSERT_EQ(r.status, 0) << r.messages;
  EXPECT_EQ(r.o.variant, 7u);                     // the imported -C and its value are dropped
  EXPECT_EQ(joined(r.o.macro_defs), "X=1;Y=2;");  // imported definitions come first

  setenv("TVANE_MAKEFLAGS", "k 'unbalanced", 1);
  setenv("MAKEFLAGS", "k", 1);
  r = run({});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.messages.find("Malformed makeflags string k 'unbalanced - ignored"),
            std::string::npos);
  EXPECT_EQ(r.tvane_makeflags, "(unset)");
  EXPECT_EQ(r.makeflags, "(unset)");

  setenv("MAKEFLAGS", "-N -d", 1);
  r = run({});
  EXPECT_EQ(r.o.no_default_bos, 1);
  EXPECT_EQ(r.o.debug_level, 2);
}

TEST_F(cmd_fixture, PrintDirectoryAndBuildSession) {
  cmd_result r = run({"--print-directory", "-s"});
  EXPECT_EQ(r.o.print_directory, 0);
  r = run({"-w"});
  EXPECT_EQ(r.o.print_directory, 1);
  r = run({"--no-print-directory"});
  EXPECT_EQ(r.o.no_print_directory, 1);
  r = run({"--build-session", "-O", "-T"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.o.build_session, 1);
  EXPECT_EQ(r.tvane_makeflags, "(unset)");
  r = run({"--warn-undefined-variables"});
  EXPECT_EQ(mf_parse_warn_undef_set(), 1);
}

TEST(MfMakeflagsText, InclusionFilterAndNoopt) {
  EXPECT_EQ(mf_parse_opt_included("k -n -s", 'n', nullptr, nullptr), 1);
  EXPECT_EQ(mf_parse_opt_included("k -C sun", 's', nullptr, nullptr), 0);  // a value, not a flag
  EXPECT_EQ(mf_parse_opt_included("k -C sun", 'C', nullptr, "sun"), 1);
  EXPECT_EQ(mf_parse_opt_included("k -C sun", 'C', nullptr, "gnu"), 0);
  EXPECT_EQ(mf_parse_opt_included("--environ", 0, "--environment-overrides", nullptr), 1);
  EXPECT_EQ(mf_parse_opt_included("X=k", 'k', nullptr, nullptr), 0);
  char* s = mf_parse_remove_nonstandard_flags("k -n -N -C gnu -A f.opt -s X=1");
  EXPECT_STREQ(s, "kns X=1");
  std::free(s);
  char* n = mf_parse_get_noopt_makeflags("-k -n -C gnu --silent s");
  EXPECT_STREQ(n, "kns");
  std::free(n);
  char buf[8] = "";
  EXPECT_EQ(mf_parse_add_flag_to_makeflags(buf, 'k', nullptr, nullptr, sizeof buf, 1), 0);
  EXPECT_EQ(mf_parse_add_flag_to_makeflags(buf, 'n', nullptr, nullptr, sizeof buf, 1), 0);
  EXPECT_STREQ(buf, "k -n");
  captured_messages m;
  EXPECT_EQ(mf_parse_add_flag_to_makeflags(buf, 0, "keep-going", nullptr, sizeof buf, 1), 1001);
  EXPECT_TRUE(m.has("Cannot copy makeflags; EV value too long"));
}

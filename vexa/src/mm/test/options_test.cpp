// The option table in each mode, the option sources in their order, the
// flags string and CMDSWITCHES, through the real program.
#include "am_test_util.h"

namespace {

using am_test::run;
using tv_testing::contains;
using tv_testing::read_file;
using tv_testing::write_file;

class AltmakeOptions : public ::testing::Test {
 protected:
  tv_testing::TempDir dir{"am-opt"};
  void mk(const std::string& name, const std::string& text) { write_file(dir / name, text); }
  tv_testing::RunResult go(const std::vector<std::string>& args,
                           const std::vector<std::string>& env = {}) {
    return run(dir.str(), args, env);
  }
};

// Each row: mode switch, the option words, whether the option is taken.
// Taken options go on to make the makefile's goal; refused ones end at the
// usage.
struct OptCase {
  const char* mode;
  std::vector<std::string> args;
  bool accepted;
};

TEST_F(AltmakeOptions, EveryOptionIsAcceptedRejectedOrAbsentPerMode) {
  mk("makefile", "all:\n");
  mk("v.txt", "");
  // The emulation modes' usage pages these help files (found along INIT).
  mk("althelp.cb", "PM/CB help\n");
  mk("althelp.nm", "NMAKE help\n");
  const OptCase cases[] = {
      // native: letters keep their case
      {"-EO", {"-A"}, true},
      {"-EO", {"-a"}, true},
      {"-EO", {"-All"}, true} /* -A -l -l */,
      {"-EO", {"-b", "v.txt"}, true},
      {"-EO", {"-c"}, false},
      {"-EO", {"-C"}, true},
      {"-EO", {"-#2"}, true},
      {"-EO", {"-D"}, true},
      {"-EO", {"-d"}, true},
      {"-EO", {"-Emulate", "nmake"}, false},
      {"-EO", {"-G"}, true},
      {"-EO", {"-g"}, true},
      {"-EO", {"-i"}, true},
      {"-EO", {"-k"}, true},
      {"-EO", {"-K"}, false},
      {"-EO", {"-L"}, true},
      {"-EO", {"-m"}, true},
      {"-EO", {"-M"}, true},
      {"-EO", {"-NoLogo"}, true},
      {"-EO", {"-Nmake"}, false},
      {"-EO", {"-n"}, true},
      {"-EO", {"-e"}, true},
      {"-EO", {"-O"}, true},
      {"-EO", {"-r"}, true},
      {"-EO", {"-p"}, true},
      {"-EO", {"-s"}, true},
      {"-EO", {"-t"}, true},
      {"-EO", {"-T"}, true},
      {"-EO", {"-V"}, true},
      {"-EO", {"-W"}, true},
      {"-EO", {"-z"}, true},
      {"-EO", {"-Batch"}, false},
      {"-EO", {"-x", "e.txt"}, true},
      {"-EO", {"-DirectOutput", "o.txt"}, true},
      {"-EO", {"-DirectAll", "o.txt"}, false},
      // PM/CB: letters are lower-cased, long names taken, some refused
      {"-EP", {"-K"}, true},
      {"-EP", {"-All"}, true},
      {"-EP", {"-Batch"}, false},
      {"-EP", {"-c"}, false},
      {"-EP", {"-Rebuild"}, false},
      {"-EP", {"-NoEnvInherit"}, false},
      {"-EP", {"-NoEnvMacros"}, true},
      {"-EP", {"-Emulate", "x"}, true},
      {"-EP", {"-A"}, true} /* -a */,
      {"-EP", {"-M"}, false},
      {"-EP", {"-z"}, false},
      {"-EP", {"-View"}, true},
      {"-EP", {"-Script", "makefile"}, true},
      {"-EP", {"-q"}, true},
      // NMAKE: D keeps its case and is refused; b is refused
      {"-EN", {"-D"}, false},
      {"-EN", {"-b", "v.txt"}, false},
      {"-EN", {"-c"}, true},
      {"-EN", {"-A"}, true},
      {"-EN", {"-k"}, true},
      {"-EN", {"-Debug"}, false},
      {"-EN", {"-NoLogo"}, true},
      {"-EN", {"-#1"}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {c.mode};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = go(args, {"INIT=" + dir.str()});
    std::string what = std::string(c.mode) + " " + c.args[0];
    EXPECT_EQ(r.status, c.accepted ? 0 : 2) << what << ": " << r.err;
    EXPECT_EQ(contains(r.err, "Unknown option"), !c.accepted) << what << ": " << r.err;
    if (!c.accepted) {
      EXPECT_TRUE(contains(r.out, "Syntax:") || c.mode != std::string("-EO")) << what;
    }
  }
}

TEST_F(AltmakeOptions, UnknownOptionNamesTheSwitchAndShowsUsage) {
  mk("makefile", "");
  auto r = go({"-K"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "altmake: command line: Unknown option 'K'\n");
  EXPECT_TRUE(
      contains(r.out, "\nSyntax:\n\taltmake [ option | name=value | target | @response ] ...\n"));
  EXPECT_TRUE(contains(r.out, "-#1    read-time debugging"));
}

TEST_F(AltmakeOptions, LettersCombineAndValuesJoinOrFollow) {
  mk("mf", "%echo [$(.KEEPWORKING)$(.SILENT)$(.NOEXECUTE)] $(MAKEFILE)\n");
  EXPECT_EQ(go({"-ksn", "-fmf"}).out, "[111] mf\n");
  EXPECT_EQ(go({"-f", "mf"}).out, "[000] mf\n");
}

// "--" ends the switches and is dropped: what follows is a goal or a
// macro even when it begins with "-"; a second "--" is a goal like any word.
TEST_F(AltmakeOptions, DoubleDashEndsTheSwitches) {
  mk("makefile", "-x :\n\t%echo made $@ $(M)\n-- :\n\t%echo made dashes\n");
  auto r = go({"-L", "--", "-x", "M=1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "made -x 1\n");
  r = go({"-L", "--", "--"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "made dashes\n");
}

TEST_F(AltmakeOptions, EleventhMakefileIsIgnored) {
  std::vector<std::string> args;
  for (int i = 1; i <= 11; i++) {
    mk("m" + std::to_string(i), "%echo m" + std::to_string(i) + "\n");
    args.push_back("-f");
    args.push_back("m" + std::to_string(i));
  }
  auto r = go(args);
  EXPECT_TRUE(contains(r.out, "m10\n"));
  EXPECT_FALSE(contains(r.out, "m11"));
  EXPECT_EQ(r.err, "altmake: Nothing to make. Stop.\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(AltmakeOptions, EmulationPrescanCoversSwitchesBeforeIt) {
  mk("makefile", "%echo nmake=$(.MS_NMAKE)\n");
  // D is refused in NMAKE emulation, though it stands before -EN.
  EXPECT_TRUE(contains(go({"-D", "-EN"}).err, "Unknown option 'D'"));
  EXPECT_EQ(go({"-EN"}).out, "nmake=1\n");
}

TEST_F(AltmakeOptions, VersionLetterTwoKeepsAllVexaKeywords) {
  mk("makefile", "%echo [$(.VEXA_52X)] $(.ALTMAKE)\n");
  EXPECT_EQ(go({"-E2"}).out, "[comment do infer noiterate twopass] 1\n");
  EXPECT_EQ(go({"-E2", "-EP", "-EO"}).out, "[comment do infer noiterate twopass] 1\n");
  EXPECT_EQ(go({}).out, "[] 1\n");
}

TEST_F(AltmakeOptions, QueryOutsidePmcbEndsWithUsage) {
  mk("makefile", "");
  auto r = go({"-q"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(contains(r.err, "Query mode is not supported"));
  EXPECT_TRUE(contains(r.out, "Syntax:"));
}

TEST_F(AltmakeOptions, FlagsStringPerMode) {
  mk("makefile", "%echo [$(MFLAGS)] [$(MAKEFLAGS)]\n");
  EXPECT_EQ(go({"-k", "-s", "-x", "err.txt"}).out, "[-ks -xerr.txt] [ks -xerr.txt]\n");
  EXPECT_EQ(go({}).out, "[] []\n");
  EXPECT_EQ(go({"-NoLogo", "-i"}).out, "[-i -NoLogo] [i -NoLogo]\n");
  mk("pm.mk", "%echo [$(MAKEFLAGS)]\n");
  // x and DirectOutput are hidden in PM/CB emulation; the echo goes to out.txt.
  auto r = go({"-EP", "-k", "-s", "-x", "err.txt", "-DirectOutput", "out.txt", "-f", "pm.mk"});
  EXPECT_EQ(read_file(dir / "out.txt"), "[ks]\n");
}

TEST_F(AltmakeOptions, SourcesApplyInOrder) {
  mk("a.mk", "%echo a\n");
  mk("b.mk", "%echo b $(.SILENT) $(.IGNORE)\n");
  // ALTMAKEOPTS first, then the command line; MFLAGS after the init files.
  auto r = go({"-f", "b.mk"}, {"ALTMAKEOPTS=-f a.mk", "MFLAGS=-s"});
  EXPECT_EQ(r.out, "a\nb 1 0\n");
  EXPECT_EQ(go({"-z", "-f", "b.mk"}, {"MFLAGS=-s"}).out, "b 0 0\n");
  // A response file's words are arguments; name=value is a level-5 macro.
  mk("resp", "-i\nX=resp -f b.mk");
  mk("c.mk", "X = makefile\n%echo $(X)\n");
  EXPECT_EQ(go({"@resp", "-f", "c.mk"}).out, "b 0 1\nresp\n");
  // The init file is read before the makefiles, with its rules.
  mk("make.ini", "INIT_SEEN = yes\n");
  mk("d.mk", "%echo $(INIT_SEEN) $(BUILTINS)\n");
  EXPECT_EQ(go({"-f", "d.mk"}).out, "yes make.ini\n");
}

TEST_F(AltmakeOptions, ResponseFilesNestBoundedly) {
  mk("makefile", "");
  mk("self", "-i @self");
  auto r = go({"@self"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "altmake: command line: Max 16 response files for 'self'. Stop.\n");
  r = go({"@nothere"});
  EXPECT_TRUE(
      contains(r.err, "altmake: command line: Can't read response file 'nothere' (warning).\n"));
}

TEST_F(AltmakeOptions, CmdswitchesWhileReading) {
  mk("makefile",
     "%cmdswitches +s -i\n%echo $(.SILENT)\n%cmdswitches -s\n%echo $(.SILENT) $(MFLAGS)\n");
  EXPECT_EQ(go({"-i"}).out, "1\n0 \n");
  mk("bad.mk", "%cmdswitches +A\n");
  auto r = go({"-f", "bad.mk"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "altmake: bad.mk (line 1): Illegal argument to CMDSWITCHES. Stop.\n");
}

TEST_F(AltmakeOptions, VersionAndHelp) {
  auto r = go({"-Version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, 42), "altmake                           9.0.1.2 ");
  r = go({"-h"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(contains(r.out, "Syntax:"));
  // The emulation modes page a help file; without one the run stops.
  r = go({"-EN", "-h"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "Can't open help file althelp.nm. Stop."));
}

TEST_F(AltmakeOptions, MissingMakefileWarnsOnlyWhenNamed) {
  auto r = go({});
  EXPECT_EQ(r.err, "altmake: Nothing to make. Stop.\n");
  r = go({"-f", "nosuch"});
  EXPECT_EQ(r.err,
            "altmake: Can't read makefile 'nosuch' (warning).\n"
            "altmake: Nothing to make. Stop.\n");
  mk("file.mak", "%echo mak\n");
  EXPECT_EQ(go({"-f", "file"}).out, "mak\n");
}

// CMDSWITCHES from a build script (not reading) refuses the read-only ones.
TEST(AltmakeCmdswitches, AfterReadingRefusesReadOnlySwitches) {
  am_test::fresh();
  am_g->reading = false;
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(am_cmdswitches("+s", false));
  int status = -1;
  try {
    am_cmdswitches("-a", false);
  } catch (am_exit_t& e) {
    status = e.status;
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(tv_testing::contains(err, "Illegal argument to CMDSWITCHES. Stop."));
  EXPECT_TRUE(am_g->glob_set & AM_A_SILENT);
}

}  // namespace

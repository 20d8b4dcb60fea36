// tolvmake on small projects: the builder's top level and special targets,
// the build control's cycles, keep-going and question mode, unconditional
// rebuilds, target-scoped macros, the epilog of deferred lines, and an
// interrupt while a script runs.

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mmake_test_util.h"

namespace fs = std::filesystem;

namespace {

struct project {
  project() { mmake_clean_env(); }
  tv_testing::TempDir dir{"bldmake"};
  std::string path = dir.str();
  void write(const std::string& name, const std::string& text) const {
    fs::create_directories(fs::path(path + "/" + name).parent_path());
    std::ofstream(path + "/" + name) << text;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path + "/" + name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& name) const { return fs::exists(path + "/" + name); }
  // Sets a file's modification time to now plus delta seconds.
  void stamp(const std::string& name, int delta) const {
    struct utimbuf t;
    t.actime = t.modtime = time(nullptr) + delta;
    utime((path + "/" + name).c_str(), &t);
  }
  std::vector<std::string> env(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> e = {"TOLVANE_HOME=" + path,
                                  "TVANE_MK_BUILTINS=" TOLVANE_SOURCE "/bin/mmake/etc"};
    e.insert(e.end(), more.begin(), more.end());
    return e;
  }
  tv_testing::RunResult make(const std::vector<std::string>& args,
                             const std::vector<std::string>& more_env = {}) const {
    std::vector<std::string> argv = {TOLVANE_BIN "/tolvmake"};
    argv.insert(argv.end(), args.begin(), args.end());
    return tv_testing::run(argv, "", env(more_env), std::chrono::seconds(60), path);
  }
};

const char kChain[] =
    "all: out.txt up.txt\n"
    "out.txt: a.txt\n"
    "\tcat a.txt > out.txt\n"
    "up.txt: out.txt\n"
    "\ttr a-z A-Z < out.txt > up.txt\n";

}  // namespace

TEST(bld_make, NewcomerFlow) {
  project p;
  p.write("Makefile", kChain);
  p.write("a.txt", "hello\n");
  p.stamp("a.txt", -100);
  auto r = p.make({"-f", "Makefile"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\tcat a.txt > out.txt\n\n\ttr a-z A-Z < out.txt > up.txt\n\n");
  EXPECT_EQ(p.read("up.txt"), "HELLO\n");
  r = p.make({"-f", "Makefile"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "`all' is up to date.\n");
  // Only the dependants of the touched input run again.
  p.write("a.txt", "again\n");
  p.stamp("a.txt", 100);
  p.stamp("up.txt", -50);
  r = p.make({"-f", "Makefile"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\tcat a.txt > out.txt\n\n\ttr a-z A-Z < out.txt > up.txt\n\n");
  // -n shows without running; -u runs everything again.
  p.write("a.txt", "third\n");
  p.stamp("a.txt", 200);
  r = p.make({"-n"});
  EXPECT_EQ(r.out, "\tcat a.txt > out.txt\n\ttr a-z A-Z < out.txt > up.txt\n");
  EXPECT_EQ(p.read("up.txt"), "AGAIN\n");
  r = p.make({"-u", "-s"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(p.read("up.txt"), "THIRD\n");
}

// Outside every view a build maps none of the view and repository
// libraries, nor libtbs or the system library libtvos (libbuild and libks
// carry the few calls of it they make there): the script's shell lists its
// parent's (tolvmake's) mappings.
TEST(bld_make, OutsideAViewNoRepositoryLibraryIsLoaded) {
  project p;
  p.write("Makefile", "all: a.txt\n\tcat /proc/$$PPID/maps > maps.txt\n");
  p.write("a.txt", "a\n");
  auto r = p.make({"-s"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string maps = p.read("maps.txt");
  EXPECT_NE(maps.find("/libbuild.so"), std::string::npos) << maps;
  for (const char* lib : {"/libbuild_repo.so", "/libview.so", "/libvob.so", "/libcm.so",
                          "/libxdr2.so", "/libvobdb", "/libtbs.so", "/libtvos.so"})
    EXPECT_EQ(maps.find(lib), std::string::npos) << lib;
}

// A makefile that cannot be read is named with the system's reason, whose
// text libbuild takes from libtbs loaded on first use.
TEST(bld_make, UnreadableMakefileGivesTheSystemsReason) {
  project p;
  fs::create_directories(p.path + "/adir");
  auto r = p.make({"-f", "adir"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE((r.out + r.err).find("Unable to open \"adir\": Is a directory"), std::string::npos)
      << r.out << r.err;
}

// A script's environment: exported make variables with their expanded
// values, a makefile value over the environment's at the same name, each
// name once, and an unexported variable left out.
TEST(bld_make, ScriptEnvironmentTakesExportedVariablesOnce) {
  project p;
  p.write("Makefile",
          "export FOO := foo value\nexport BAR = $(FOO) bar\nPLAIN := not exported\n"
          "BLD_ENV_KEEP := from makefile\nBLD_ENV_OVER := from makefile\nexport BLD_ENV_OVER\n"
          "all:\n\t/usr/bin/env > env.txt\n");
  auto r = p.make({"-C", "gnu", "-s"}, {"BLD_ENV_KEEP=from env", "BLD_ENV_OVER=from env"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> names, lines;
  std::istringstream in(p.read("env.txt"));
  for (std::string l; std::getline(in, l);) {
    lines.push_back(l);
    names.push_back(l.substr(0, l.find('=')));
  }
  for (const char* want : {"FOO=foo value", "BAR=foo value bar", "BLD_ENV_KEEP=from makefile",
                           "BLD_ENV_OVER=from makefile"})
    EXPECT_EQ(std::count(lines.begin(), lines.end(), want), 1) << want;
  EXPECT_EQ(std::count(names.begin(), names.end(), "PLAIN"), 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << p.read("env.txt");
}

TEST(bld_make, NoTargetsAndUnknownGoals) {
  project p;
  p.write("Makefile", "X = 1\n");
  auto r = p.make({});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("No target to build"), std::string::npos) << r.err;
  p.write("Makefile", "all:\n\t@echo hi\n");
  p.write("plain.c", "");
  r = p.make({"plain.c"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\"plain.c\" is up to date.\n");
  r = p.make({"missing.c", "all"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(" Don't know how to make \"missing.c\". Stop."), std::string::npos);
  EXPECT_EQ(r.out, "");
}

TEST(bld_make, QuestionMode) {
  project p;
  p.write("Makefile", kChain);
  p.write("a.txt", "q\n");
  p.stamp("a.txt", -100);
  auto r = p.make({"-q"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(p.exists("out.txt"));
  EXPECT_EQ(p.make({"-s"}).status, 0);
  r = p.make({"-q"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

TEST(bld_make, KeepGoingWithOneFailingBranch) {
  project p;
  p.write("Makefile",
          "all: bad good\n"
          "bad: dep\n\tfalse\n"
          "dep:\n\ttouch dep\n"
          "good:\n\ttouch good\n");
  auto r = p.make({"-k"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(p.exists("good"));
  EXPECT_NE(r.out.find("*** Error code 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("Build script failed for \"bad\""), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("\"all\" not remade because of sub-target rebuild errors."),
            std::string::npos)
      << r.out;
  fs::remove(p.path + "/good");
  fs::remove(p.path + "/dep");
  r = p.make({});
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(p.exists("good"));
  EXPECT_EQ(r.out.find("not remade"), std::string::npos);
}

// A dependency still being rebuilt when more targets name it reports to
// each of them: when it is built every parent runs, and when it fails
// under -k none does; a parent naming it twice is one parent.
TEST(bld_make, SharedDependencyReportsToEveryParent) {
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "fails" : "built");
    project p;
    p.write("Makefile", std::string("all: p1 p2 p3 other\n"
                                    "p1: shared\n\t@echo p1 >> ran.txt\n"
                                    "p2: shared shared\n\t@echo p2 >> ran.txt\n"
                                    "p3: other shared\n\t@echo p3 >> ran.txt\n"
                                    "other:\n\t@echo other >> ran.txt\n"
                                    "shared:\n\t@sleep 1; ") +
                            (fails ? "false" : "touch shared") + "\n");
    auto r = p.make({"-k"}, {"TVANE_CONC=3", "TVANE_BUILD_SUPPRESS_TIMES=1",
                             "TVANE_BEXEC_PN=" TOLVANE_BIN "/bexec"});
    EXPECT_EQ(r.status, fails ? 2 : 0) << r.out << r.err;
    std::istringstream in(p.read("ran.txt"));
    std::vector<std::string> ran;
    for (std::string l; std::getline(in, l);) ran.push_back(l);
    std::sort(ran.begin(), ran.end());
    const std::vector<std::string> want = fails
                                              ? std::vector<std::string>{"other"}
                                              : std::vector<std::string>{"other", "p1", "p2", "p3"};
    EXPECT_EQ(ran, want) << r.out << r.err;
    EXPECT_EQ(r.err.find("Build script failed for \"shared\"") != std::string::npos, fails)
        << r.err;
  }
}

// A dependency named more than once is walked and built once, at its
// first place: in a short list and in a long one (an aggregate's, whose
// repeats are found through an index of its names), the GNU dialect's $^ naming
// each once and $+ every one.  Long names that share their length and their
// last bytes ("x3/common_tail.txt", "x5/...") stay apart.
TEST(bld_make, RepeatedDependenciesBuildOnceInListOrder) {
  for (int n : {6, 40})
    for (bool long_names : {false, true}) {
      SCOPED_TRACE(std::to_string(n) + (long_names ? " long" : " short"));
      project p;
      std::vector<std::string> deps;
      for (int i = 0; i < n; ++i) {
        const std::string k = std::to_string((i * 7) % (n * 5 / 8));
        deps.push_back(long_names ? "x" + k + "/common_tail.txt" : "n" + k);
      }
      std::string list, first, log;
      std::vector<std::string> seen;
      for (const std::string& d : deps) {
        list += " " + d;
        if (std::find(seen.begin(), seen.end(), d) != seen.end()) continue;
        seen.push_back(d);
        first += (first.empty() ? "" : " ") + d;
        log += d + "\n";
      }
      std::string mk = "all:" + list + "\n\t@echo $^\n\t@echo $+\n";
      for (const std::string& d : seen) mk += d + ":\n\t@echo $@ >> log\n";
      p.write("Makefile", mk);
      auto r = p.make({"-C", "gnu", "-s"});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(p.read("log"), log);
      EXPECT_EQ(r.out, first + "\n" + list.substr(1) + "\n");
    }
}

// $? names every dependency when the target is missing, and only those
// newer than it once it exists, in the makefile's order.
TEST(bld_make, OutOfDateMacroNamesTheNewerDependencies) {
  project p;
  p.write("Makefile", "out: a b c\n\t@echo $?\n\t@touch out\n");
  for (const char* d : {"a", "b", "c"}) {
    p.write(d, "x\n");
    p.stamp(d, -100);
  }
  auto r = p.make({"-C", "gnu"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "a b c\n\n");
  p.stamp("out", -50);
  p.stamp("c", -20);
  p.stamp("a", -10);
  r = p.make({"-C", "gnu"});
  EXPECT_EQ(r.out, "a c\n\n");
  r = p.make({"-C", "gnu"});
  EXPECT_EQ(r.out, "`out' is up to date.\n");
}

TEST(bld_make, UnconditionalAndPhony) {
  project p;
  p.write("Makefile",
          ".PHONY: always\n"
          "all: f always\n"
          "f:\n\t@echo made f\n\t@touch f\n"
          "always:\n\t@echo phony ran\n");
  auto r = p.make({});
  EXPECT_EQ(r.out, "made f\n\nphony ran\n\n");
  r = p.make({});
  EXPECT_EQ(r.out, "phony ran\n\n");
  r = p.make({"-u"});
  EXPECT_EQ(r.out, "made f\n\nphony ran\n\n");
  // U rebuilds the goals alone.
  r = p.make({"-U", "f"});
  EXPECT_EQ(r.out, "made f\n\n");
  r = p.make({"-U", "all"});
  EXPECT_EQ(r.out, "phony ran\n\n");
}

TEST(bld_make, CyclesByVariant) {
  project p;
  p.write("Makefile", "a: b\n\t@echo a\nb: a\n\t@echo b\n");
  // The sun dialect warns, skips the repeated name and finishes.
  auto r = p.make({"-r"}, {"TVANE_MAKE_COMPAT=sun"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Warning: Cycle in dependency graph?"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\"a\" was already seen."), std::string::npos);
  EXPECT_EQ(r.out, "b\n\na\n\n");
  // The BSD-style dialects stop.
  r = p.make({"-r"}, {"TVANE_MAKE_COMPAT=sgismake"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Error: Cycle in dependency graph?"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  p.write("Makefile", "a: a\n\t@echo a\n");
  r = p.make({"-C", "gnu"});
  EXPECT_NE(r.err.find("\"a\" depends on itself."), std::string::npos) << r.err;
}

TEST(bld_make, SpecialTargetsOfTheDialects) {
  project p;
  p.write("Makefile",
          ".INIT:\n\t@echo init\n"
          ".DONE:\n\t@echo done\n"
          ".FAILED:\n\t@echo failed\n"
          "all: ok bad\n"
          "ok:\n\t@echo ok\n"
          "bad:\n\t@exit 1\n");
  auto r = p.make({"-r", "ok"}, {"TVANE_MAKE_COMPAT=sun"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "init\n\nok\n\ndone\n\n");
  r = p.make({"-r", "-k"}, {"TVANE_MAKE_COMPAT=sun"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out.rfind("failed\n\n"), r.out.size() - 8) << r.out;
  EXPECT_EQ(r.out.find("done"), std::string::npos);
  p.write("Makefile",
          ".BEGIN:\n\t@echo begin\n"
          ".END:\n\t@echo end\n"
          "ok:\n\t@echo ok\n"
          "bad:\n\t@exit 1\n");
  r = p.make({"-r", "ok"}, {"TVANE_MAKE_COMPAT=sgismake"});
  EXPECT_EQ(r.out, "begin\n\nok\n\nend\n\n");
  r = p.make({"-r", "bad"}, {"TVANE_MAKE_COMPAT=sgismake"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out.find("end"), std::string::npos) << r.out;
}

TEST(bld_make, DeferredLinesRunInTheEpilog) {
  project p;
  p.write("Makefile",
          "all: one two\n"
          "one:\n\t@echo first\n\t...\n\t@echo later-one\n"
          "two:\n\t@echo second\n");
  auto r = p.make({"-r"}, {"TVANE_MAKE_COMPAT=sgismake"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "first\n\nsecond\n\nlater-one\n\n");
}

TEST(bld_make, TargetScopedMacrosAndConcurrency) {
  project p;
  p.write("Makefile",
          "V = global\n"
          "all: x y\n"
          "x: V = scoped\n"
          "x:\n\t@echo x $(V)\n"
          "y:\n\t@echo y $(V) $(TVANE_CONC)\n");
  auto r = p.make({"-C", "gnu"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "x scoped\n\ny global 00000\n\n");
  // Concurrent rebuilds run on executors of this host, the scoped value
  // going with its target.
  r = p.make({"-C", "gnu"}, {"TVANE_CONC=3", "TVANE_BUILD_SUPPRESS_TIMES=1",
                             "TVANE_BEXEC_PN=" TOLVANE_BIN "/bexec"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nx scoped\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\ny global 00003\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Finished \"x\" on host"), std::string::npos) << r.out;
  // Without an executor program no executor can start: the build stops.
  r = p.make({"-C", "gnu"}, {"TVANE_CONC=2", "TVANE_BEXEC_PN=/nonexistent/bexec"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("all build hosts have been eliminated"), std::string::npos) << r.err;
}

TEST(bld_make, JavacImpliesOneAtATime) {
  project p;
  p.write("Makefile", ".JAVAC:\nall:\n\t@echo built\n");
  auto r = p.make({}, {"TVANE_CONC=4"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Use of .JAVAC implies .NOTPARALLEL; ignoring -J."), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "built\n\n");
}

// A class target under .JAVAC: the sibling rule it defeats is named, a
// class with neither a class file nor a discovered dependency file is
// looked up quietly, and VPATH is back as it was once the target is
// validated.
TEST(bld_make, JavacClassTargetsWarnAndKeepVpath) {
  project p;
  p.write("Makefile",
          ".JAVAC:\n.SIBLING_IGNORED_FOR_REUSE: A.class\nVPATH = orig\n"
          "all: A.class sub/B.class\n\t@echo vpath=$(VPATH)\n"
          "A.class:\n\t@echo made A\nsub/B.class:\n\t@echo made B\n");
  auto r = p.make({});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(".JAVAC implies .SIBLINGS_AFFECT_REUSE, but"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(".SIBLING_IGNORED_FOR_REUSE has been asserted for \"A.class\"."),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("(Did you mean to apply it to an inner class file?)"), std::string::npos);
  // Neither class has a discovered dependency file yet, and neither file exists.
  EXPECT_EQ(r.err.find("Will not look for discovered dependencies file"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("No discovered dependency file was found"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("asserted for \"sub/B.class\""), std::string::npos);
  EXPECT_NE(r.out.find("made A"), std::string::npos);
  EXPECT_NE(r.out.find("made B"), std::string::npos);
  EXPECT_NE(r.out.find("vpath=orig\n"), std::string::npos) << r.out;
}

TEST(bld_make, UndefinedPhonyDependencyIsNamedAtVerbosityOne) {
  project p;
  p.write("Makefile", ".PHONY: ghost\nall: ghost\n\t@echo ran\n");
  auto r = p.make({"-C", "gnu"}, {"TVANE_VERBOSITY=1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("PHONY target: ghost is not defined. Skip the evaluating"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("order-only"), std::string::npos) << r.err;
}

// The engine's own traces: the session's timings, the process break as
// targets are evaluated, and the handle's dump after a failed dependency.
TEST(bld_make, ShowTimesBreakAndHandleTraces) {
  project p;
  p.write("Makefile", "all: a b\n\t@echo all\na:\n\t@false\nb:\n\t@echo b\n");
  auto r = p.make({"-C", "gnu"}, {"TVANE_VERBOSITY=2"});
  EXPECT_EQ(r.status, 2);
  std::string both = r.out + r.err;
  for (const char* t : {"Time building (no bexecs) (s)", "Time evaluating targets (s)",
                        "Time elapsed for build (s)"})
    EXPECT_NE(both.find(t), std::string::npos) << t << "\n" << both;
  r = p.make({"-C", "gnu", "-k"}, {"TVANE_VERBOSITY=4"});
  both = r.out + r.err;
  EXPECT_NE(both.find("tolvmake evaluating all\tsbrk = "), std::string::npos) << both;
  EXPECT_NE(both.find("Build evaluated  a in (s): "), std::string::npos) << both;
  EXPECT_NE(both.find("eval cant bld tgt:all:"), std::string::npos) << both;
  EXPECT_NE(both.find("\tbch to_resolve:"), std::string::npos) << both;
  EXPECT_NE(both.find("\tbch ready list (EMPTY)"), std::string::npos) << both;
}

// The walk's traces show at every level of it, each from its verbosity
// ("Build evaluated" plain at 2 only, with the status from 3): two goals
// in one run, the second over a target the first has evaluated.
TEST(bld_make, WalkTracesShowAtEveryLevel) {
  project p;
  p.write("Makefile", "all: mid\nmid: leaf.c\n\t@echo mid > mid\nother: mid\n\t@echo other\n");
  p.write("leaf.c", "x\n");
  p.stamp("leaf.c", -100);
  ASSERT_EQ(p.make({"-C", "gnu", "all"}).status, 0);
  struct {
    const char* line;
    int from, to;
    size_t times;
  } lines[] = {
      {"`mid' is up to date.\n", 2, 4, 2},
      {"Build evaluated  mid .\n", 2, 2, 2},
      {"Build evaluated  mid :", 3, 4, 2},
      {"bldr_ctl_eval: recursive eval returned:", 4, 4, 3},
      {" ctl-validate tgt: tgt_pn:mid act_pn:mid\n", 3, 4, 2},
      {"mf_tgt_act_pn: tgt_act_pn:leaf.c\n", 3, 4, 1},
  };
  for (int level : {1, 2, 3, 4}) {
    SCOPED_TRACE(level);
    auto r = p.make({"-C", "gnu", "all", "other"}, {"TVANE_VERBOSITY=" + std::to_string(level)});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string both = r.out + r.err;
    for (const auto& l : lines) {
      size_t n = 0;
      for (size_t i = both.find(l.line); i != std::string::npos; i = both.find(l.line, i + 1)) ++n;
      EXPECT_EQ(n, level >= l.from && level <= l.to ? l.times : 0) << l.line << "\n" << both;
    }
  }
}

// Dependencies found elsewhere than under their own name reach the script
// by the path found, those found under their name by the name, and an
// order-only one does not make its parent out of date; each dependency's
// order-only check is traced at verbosity 4.
TEST(bld_make, FoundPathsAndOrderOnlyDependencies) {
  project p;
  p.write("Makefile",
          "vpath %.in src\n"
          "all: out\n"
          "out: a.in b.in | stamp\n"
          "\t@echo $(filter %.in,$^) >> out\n"
          "stamp:\n"
          "\t@touch stamp\n");
  p.write("src/a.in", "a\n");
  p.write("b.in", "b\n");
  p.stamp("src/a.in", -100);
  p.stamp("b.in", -100);
  auto r = p.make({"-C", "gnu"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(p.read("out"), "src/a.in b.in\n");
  p.stamp("out", -50);
  p.stamp("stamp", 50);  // newer than its parent, but order-only: no rebuild
  r = p.make({"-C", "gnu"}, {"TVANE_VERBOSITY=4"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(p.read("out"), "src/a.in b.in\n");
  const std::string both = r.out + r.err;
  for (const char* dep : {"out", "a.in", "b.in", "|", "stamp"}) {
    const std::string line =
        std::string("Entering bldr_utl_tgt_is_gnu_order_only_specifier for target : ") + dep + "\n";
    EXPECT_NE(both.find(line), std::string::npos) << dep << "\n" << both;
  }
  r = p.make({"-C", "gnu"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "`all' is up to date.\n");
}

// A dependency whose rule ran counts as newer than its parent, though its
// file (found along the vpath) is older and its script leaves it alone; a
// dependency without a rule counts by its time.  Both are looked up by the
// model's name in the records of the make.
TEST(bld_make, RemadeDependencyCountsAsNewer) {
  project p;
  p.write("Makefile",
          "vpath %.in src\n"
          "all: out\n"
          "out: a.in b.in\n"
          "\t@echo out from $^\n"
          "a.in: $(GEN)\n"
          "\t@echo remade a.in\n"
          "gen:\n"
          "\t@echo gen\n");
  p.write("src/a.in", "a\n");
  p.write("b.in", "b\n");
  p.write("out", "");
  p.stamp("src/a.in", -100);
  p.stamp("b.in", -100);
  p.stamp("out", -50);
  auto r = p.make({"-C", "gnu", "GEN=gen"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("remade a.in"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("out from src/a.in b.in"), std::string::npos) << r.out;
  r = p.make({"-C", "gnu"});  // nothing for a.in to wait on: all older than out
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "`all' is up to date.\n");
  p.stamp("b.in", 50);
  r = p.make({"-C", "gnu"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("remade a.in"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("out from src/a.in b.in"), std::string::npos) << r.out;
}

// A dependency named twice in one list is evaluated once, in the build
// and in the no-op, and the script sees it once: in a short list and in a
// long one (marked through an index).
TEST(bld_make, RepeatedDependencyEvaluatedOnce) {
  std::string many;
  for (int i = 1; i <= 20; ++i) many += " f" + std::to_string(i);
  const struct {
    const char* label;
    std::string deps, seen;
  } cases[] = {
      {"short", "x x b", "x b"},
      {"long", "x" + many + " x", "x" + many},
      {"long, one found along the vpath", "x" + many + " v.in x", "x" + many + " src/v.in"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    project p;
    p.write("Makefile", "vpath %.in src\nall: out\nout: " + c.deps +
                            "\n"
                            "\t@echo $^ > out\n"
                            "x: a\n"
                            "\t@cp a x\n");
    p.write("a", "a\n");
    p.write("b", "b\n");
    p.write("src/v.in", "v\n");
    for (int i = 1; i <= 20; ++i) p.write("f" + std::to_string(i), "f\n");
    for (const char* round : {"build", "no-op"}) {
      SCOPED_TRACE(round);
      auto r = p.make({"-C", "gnu"}, {"TVANE_VERBOSITY=2"});
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string both = r.out + r.err;
      const std::string line = "Build evaluated  x .\n";
      const size_t at = both.find(line);
      EXPECT_NE(at, std::string::npos) << both;
      EXPECT_EQ(both.find(line, at + 1), std::string::npos) << both;
      EXPECT_EQ(p.read("out"), c.seen + "\n");
    }
  }
}

// References in a dependency line are expanded as the line is read: a
// plain name's value as it stands (one word or several), braces alike, a
// value that refers on, empty and undefined ones, one defined only later,
// and a reference glued to other text.
TEST(bld_make, PlainReferencesInDependencyLists) {
  project p;
  p.write("Makefile",
          "A = a.in \n"
          "B = $(B2)\n"
          "B2 = b.in\n"
          "E =\n"
          "S := s.in\n"
          "W = w1.in w2.in\n"
          "out: $(A) ${S} $(B) $(E) $(U) $(L) $(W) pre$(S)\n"
          "\t@echo $^ > out\n"
          "L = late.in\n");
  for (const char* f : {"a.in", "b.in", "s.in", "w1.in", "w2.in", "pres.in", "late.in"})
    p.write(f, "x\n");
  auto r = p.make({"-C", "gnu"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(p.read("out"), "a.in s.in b.in w1.in w2.in pres.in\n");
}

TEST(bld_make, BadBuildSessionNumberStopsBeforeGoals) {
  project p;
  p.write("Makefile", "all:\n\t@echo ran\n");
  auto r = p.make({}, {"TVANE_EXT_BLD_SESS=twelve"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Invalid build session number: twelve"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(p.make({}, {"TVANE_EXT_BLD_SESS=0x10"}).status, 0);
}

// SIGINT to the make's process group while a script runs: the half-made
// target goes, a precious one stays, each with its message.
TEST(bld_make, InterruptRemovesHalfMadeTarget) {
  for (bool precious : {false, true}) {
    SCOPED_TRACE(precious ? "precious" : "plain");
    project p;
    p.write("Makefile", std::string(precious ? ".PRECIOUS: out\n" : "") +
                            "out:\n\techo partial > out; touch started; exec sleep 600\n");
    std::string outfile = p.path + "/make.out";
    std::vector<std::string> args = {TOLVANE_BIN "/tolvmake"};
    std::vector<std::string> envs = p.env();
    for (char** e = environ; *e; ++e) envs.insert(envs.begin(), *e);
    std::vector<char*> av, ev;
    for (auto& a : args) av.push_back(a.data());
    av.push_back(nullptr);
    for (auto& e : envs) ev.push_back(e.data());
    ev.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, outfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&fa, p.path.c_str());
    posix_spawnattr_t at;
    posix_spawnattr_init(&at);
    posix_spawnattr_setpgroup(&at, 0);
    posix_spawnattr_setflags(&at, POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, av[0], &fa, &at, av.data(), ev.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&at);
    // Wait for the script to have started (a condition, not a time).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!p.exists("started") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    ASSERT_TRUE(p.exists("started"));
    kill(-pid, SIGINT);
    int ws = 0;
    ASSERT_EQ(waitpid(pid, &ws, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == SIGINT);
    std::string out = p.read("make.out");
    if (precious) {
      EXPECT_TRUE(p.exists("out"));
      EXPECT_NE(out.find("*** \"out\" preserved."), std::string::npos) << out;
    } else {
      EXPECT_FALSE(p.exists("out"));
      EXPECT_NE(out.find("***  \"" + p.path + "/out\" removed."), std::string::npos) << out;
    }
  }
}

// The update engine, the goal driver and shell lines through the real
// program: time cases, chains with intermediates, keep-working, -n, the
// special targets in order, the exit-status table, inline files, temporary
// names and an interrupt during a child.
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "am_test_util.h"

namespace {

using tv_testing::contains;
using tv_testing::read_file;
using tv_testing::write_file;

class AltmakeUpdate : public ::testing::Test {
 protected:
  tv_testing::TempDir dir{"am-upd"};
  void mk(const std::string& name, const std::string& text) { write_file(dir / name, text); }
  // Sets a file's modification time to `ago` seconds before now.
  void age(const std::string& name, int ago) {
    struct timeval tv[2];
    gettimeofday(&tv[0], nullptr);
    tv[0].tv_sec -= ago;
    tv[1] = tv[0];
    ASSERT_EQ(utimes((dir / name).c_str(), tv), 0) << name;
  }
  bool exists(const std::string& name) { return std::filesystem::exists(dir / name); }
  tv_testing::RunResult go(std::vector<std::string> args) {
    args.insert(args.begin(), "-L");
    return am_test::run(dir.str(), args);
  }
};

// Target against source by time: rebuilt only when the source is newer or
// the target is missing; equal times are not newer.
TEST_F(AltmakeUpdate, TimeRuleTable) {
  struct Case {
    const char* what;
    int target_age;  // -1: the target is missing
    int source_age;
    bool rebuilt;
  } cases[] = {
      {"source newer", 100, 10, true},
      {"target newer", 10, 100, false},
      {"equal times", 50, 50, false},
      {"target missing", -1, 10, true},
  };
  for (const auto& c : cases) {
    mk("t.mk", "out : in\n\t%echo making $@ from $?\n");
    mk("in", "x");
    age("in", c.source_age);
    std::filesystem::remove(dir / "out");
    if (c.target_age >= 0) {
      mk("out", "y");
      age("out", c.target_age);
    }
    auto r = go({"-f", "t.mk"});
    EXPECT_EQ(r.status, 0) << c.what << r.err;
    EXPECT_EQ(contains(r.out, "making out from in"), c.rebuilt) << c.what << r.out;
    EXPECT_EQ(contains(r.out, "'out' is up to date."), !c.rebuilt) << c.what << r.out;
  }
}

// A pattern rule chain: the intermediate is made, used and removed at the
// end; a second run finds the goal up to date without remaking it.
TEST_F(AltmakeUpdate, ChainThroughAnIntermediate) {
  mk("t.mk",
     "x.c :\n"
     "%.c : %.b\n\tcp $< $@\n"
     "%.b : %.a\n\tcp $< $@\n");
  mk("x.a", "A\n");
  age("x.a", 100);
  auto r = go({"-f", "t.mk", "x.c"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "cp x.a x.b\ncp x.b x.c\n");
  EXPECT_EQ(read_file(dir / "x.c"), "A\n");
  EXPECT_FALSE(exists("x.b"));  // intermediate, removed at exit
  r = go({"-f", "t.mk", "x.c"});
  EXPECT_EQ(r.out, "'x.c' is up to date.\n");
  // A changed source remakes the chain.
  age("x.c", 50);
  mk("x.a", "B\n");
  r = go({"-f", "t.mk", "x.c"});
  EXPECT_EQ(r.out, "cp x.a x.b\ncp x.b x.c\n");
  EXPECT_EQ(read_file(dir / "x.c"), "B\n");
}

// A rule that makes two targets at once: the targets of one stem form a
// group ring, so the script runs once, $@ names both, and a failure removes
// both half-written files.
TEST_F(AltmakeUpdate, MultiTargetRuleMakesAGroupRing) {
  mk("t.mk",
     "all : p.tab p.h\n"
     "%.tab + %.h : %.y\n"
     "\t%echo making $@ from $<\n"
     "\ttouch $*.tab $*.h\n");
  mk("p.y", "");
  age("p.y", 100);
  auto r = go({"-f", "t.mk"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "making p.tab p.h from p.y\ntouch p.tab p.h\n") << r.out;
  r = go({"-f", "t.mk"});
  EXPECT_FALSE(contains(r.out, "making")) << r.out;
  mk("t.mk",
     "all : q.tab\n"
     "%.tab + %.h : %.y\n"
     "\tsh -c \"touch $*.tab $*.h; exit 2\"\n");
  mk("q.y", "");
  r = go({"-f", "t.mk"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_TRUE(contains(r.err, "Removing q.tab")) << r.err;
  EXPECT_TRUE(contains(r.err, "Removing q.h")) << r.err;
  EXPECT_FALSE(exists("q.tab"));
  EXPECT_FALSE(exists("q.h"));
}

// .DEBUG_RUN trace lines: the depth bars, the mark and the name, padded to
// column 52, then the target's time, or "-" while it has none.
TEST_F(AltmakeUpdate, DebugRunTraceColumns) {
  mk("t.mk", ".DEBUG_RUN :\nall : a.o\n\t%echo all\n");
  mk("a.o", "");
  struct timeval tv[2] = {{1600000000, 0}, {1600000000, 0}};
  utimes((dir / "a.o").c_str(), tv);
  char when[32];
  time_t tt = 1600000000;
  struct tm tm;
  localtime_r(&tt, &tm);
  strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
  auto r = go({"-f", "t.mk"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string entry = "|   +a.o";
  entry.append(52 - entry.size(), ' ');
  EXPECT_TRUE(contains(r.out, "\n" + entry + when + "\n")) << r.out;
  std::string top = "+all";
  top.append(52 - top.size(), ' ');
  EXPECT_TRUE(contains(r.out, "\n" + top + "-\n")) << r.out;
  // A rebuilt target is up to date after its script; a plain source that
  // needed nothing is not said to be.
  EXPECT_TRUE(contains(r.out, "all\n|   all is up to date\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "a.o is up to date")) << r.out;
}

// The newcomer's makefile: %echo lines, a pattern rule and one failing
// target.  Without -k the run stops at the failure (status 3) and removes
// the half-written file; with -k the rest is made and the run ends with 1.
TEST_F(AltmakeUpdate, NewcomerKeepWorking) {
  mk("t.mk",
     "all : hello.out bad.out good.out\n"
     "\t%echo all done\n"
     "%.out : %.in\n"
     "\t%echo making $@\n"
     "\tcp $< $@\n"
     "bad.out :\n"
     "\tsh -c \"echo partial > bad.out; exit 4\"\n");
  mk("hello.in", "h");
  mk("good.in", "g");
  auto r = go({"-f", "t.mk"});
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(contains(r.err, "altmake: Shell line exit status 4. Stop.\n")) << r.err;
  EXPECT_TRUE(contains(r.err, "Removing bad.out (warning).\n")) << r.err;
  EXPECT_FALSE(exists("bad.out"));
  EXPECT_FALSE(exists("good.out"));
  r = go({"-k", "-f", "t.mk"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "altmake: Shell line exit status 4 (keep working)\n")) << r.err;
  EXPECT_TRUE(contains(r.err, "altmake: Unmade 'all' due to source errors\n")) << r.err;
  EXPECT_TRUE(contains(r.out, "making good.out\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "all done"));
  EXPECT_EQ(read_file(dir / "good.out"), "g");
  EXPECT_FALSE(exists("bad.out"));
}

TEST_F(AltmakeUpdate, DontKnowHowToMake) {
  mk("t.mk", "all : missing other\n\t%echo all\nother :\n\t%echo other\n");
  auto r = go({"-f", "t.mk"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "altmake: Don't know how to make 'missing'. Stop.\n");
  EXPECT_EQ(r.out, "");
  r = go({"-k", "-f", "t.mk"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "altmake: Don't know how to make 'missing' (keep working)\n"
            "altmake: Unmade 'all' due to source errors\n");
  EXPECT_EQ(r.out, "other\n");
}

// -n shows what would run; silent lines still show, doubly silent ones
// do not, and '&' lines run anyway.
TEST_F(AltmakeUpdate, NoExecuteShowsThePlan) {
  mk("t.mk", "out :\n\ttouch out\n\t@echo quiet\n\t@@echo hidden\n\t&touch always\n");
  auto r = go({"-n", "-f", "t.mk"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "touch out\necho quiet\ntouch always\n");
  EXPECT_FALSE(exists("out"));
  EXPECT_TRUE(exists("always"));
}

TEST_F(AltmakeUpdate, SpecialTargetsInOrder) {
  mk("t.mk",
     ".INIT :\n\t%echo init\n"
     ".BEFORE :\n\t%echo before\n"
     ".AFTER :\n\t%echo after\n"
     ".DEINIT :\n\t%echo deinit\n"
     "all :\n\t%echo all\n");
  auto r = go({"-f", "t.mk"});
  EXPECT_EQ(r.status, 0);
  // .INIT comes before the first script, which is .BEFORE's.
  EXPECT_EQ(r.out, "init\nbefore\nall\ndeinit\nafter\n");
  // The epilog runs after a failure too, and the failure's status stays.
  mk("t.mk", ".AFTER :\n\t%echo after $(MAKESTATUS)\nall :\n\tsh -c \"exit 1\"\n");
  r = go({"-f", "t.mk"});
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(contains(r.out, "after"));
}

// Each failing status with its message and the run's exit status; the
// prefixes that ignore it.
TEST_F(AltmakeUpdate, ExitStatusTableAndIgnorePrefixes) {
  struct Case {
    const char* line;
    int status;
    const char* err;  // expected standard error ("" none)
  } cases[] = {
      {"sh -c \"exit 5\"", 3, "\naltmake: Shell line exit status 5. Stop.\n"},
      {"nosuchprog a", 7, "\naltmake: Can't find 'nosuchprog' on PATH. Stop.\n"},
      {"./noexec", 5, "\naltmake: Invalid executable './noexec'. Stop.\n"},
      {"-sh -c \"exit 1\"", 0, "\naltmake: Shell line exit status 1 (ignored)\n"},
      {"--sh -c \"exit 1\"", 0, ""},
      {"-2 sh -c \"exit 2\"", 0, "\naltmake: Shell line exit status 2 (ignored)\n"},
      {"-2 sh -c \"exit 3\"", 3, "\naltmake: Shell line exit status 3. Stop.\n"},
      {"%nosuchdirective", 3, "\naltmake: Directive failed. Stop.\n"},
  };
  mk("noexec", "not a program\n");
  chmod((dir / "noexec").c_str(), 0755);
  for (const auto& c : cases) {
    mk("t.mk", std::string("all :\n\t") + c.line + "\n");
    auto r = go({"-f", "t.mk"});
    EXPECT_EQ(r.status, c.status) << c.line << ": " << r.err;
    EXPECT_EQ(r.err, c.err) << c.line;
  }
}

// Inline files: an unnamed one is a private temporary file removed after
// its line; a named one with "keep" stays; without it, it goes at exit.
TEST_F(AltmakeUpdate, InlineFilesKeptAndRemoved) {
  mk("t.mk",
     "all :\n"
     "\t@sh <<\n"
     "echo from $@ > seen\n"
     "ls make*.rsp >> seen\n"
     "stat -c %a make*.rsp >> seen\n"
     "<<\n"
     "\t@cat <<kept.txt\n"
     "kept $@\n"
     "<< keep\n"
     "\t@cat <<gone.txt\n"
     "gone\n"
     "<<\n");
  auto r = go({"-f", "t.mk"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "seen"), "from all\nmake00000.rsp\n600\n");
  EXPECT_EQ(r.out, "kept all\ngone\n");
  EXPECT_FALSE(exists("make00000.rsp"));
  EXPECT_FALSE(exists("make000000.lck"));
  EXPECT_EQ(read_file(dir / "kept.txt"), "kept all\n");
  EXPECT_FALSE(exists("gone.txt"));
}

// The lock file reserves a prefix: a taken lock moves a second run to the
// next prefix, a taken temporary name to the next counter, and 100 taken
// locks end the run.
TEST_F(AltmakeUpdate, TemporaryPrefixesAndLocks) {
  mk("t.mk", "all :\n\t@sh <<\necho $$0 > seen\n<<\n");
  mk("make000000.lck", "");  // another run holds prefix 00
  mk("make01000.rsp", "");   // a file (or a planted link) in the way
  auto r = go({"-f", "t.mk"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "seen"), dir.str() + "/make01001.rsp\n");
  EXPECT_TRUE(exists("make000000.lck"));  // not ours: left alone
  EXPECT_FALSE(exists("make010000.lck"));
  for (int n = 0; n < 100; n++) {
    char leaf[32];
    snprintf(leaf, sizeof leaf, "make%02d0000.lck", n);
    mk(leaf, "");
  }
  r = go({"-f", "t.mk"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "Can't create lock in '" + dir.str() + "/'. Stop.\n")) << r.err;
}

TEST_F(AltmakeUpdate, DoRunsAnotherScriptWithMacros) {
  mk("t.mk",
     "X = outer\n"
     "sub :\n\t%echo sub $(X)\n"
     "all :\n\t%do sub X=inner\n\t%echo after $(X)\n\t@%do nosuch\n");
  auto r = go({"-f", "t.mk", "all"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "sub inner\nafter outer\n");
  std::string words;
  for (int i = 0; i < 11; i++) words += " M" + std::to_string(i) + "=v";
  mk("t.mk", "sub :\n\t%echo sub\nall :\n\t%do sub" + words + "\n");
  r = go({"-f", "t.mk", "all"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "Too many %do macros. Max of 10. Stop.\n")) << r.err;
}

// SIGINT while a child runs: the child is interrupted, the line reports
// "User interrupt", the epilog runs, temporaries go and the run ends with 16.
// Also when the signal comes after the child started and before altmake has
// its pid (held open by a fault point; a loaded machine does it by chance).
TEST_F(AltmakeUpdate, InterruptDuringAChild) {
  std::string d = dir.str();
  mk("t.mk", ".AFTER :\n\t@%echo after\n\t@touch " + d +
                 "/after-ran\n"
                 "all :\n\t@sh <<\ntouch " +
                 d + "/started\nexec sleep 30\n<<\n");
  for (std::string point : {"", "am.spawn.before_pid"}) {
    SCOPED_TRACE(point);
    for (const char* leaf : {"started", "after-ran"}) unlink((d + "/" + leaf).c_str());
    tv_testing::Background bg(
        {tv_testing::bin_dir() + "/altmake", "-L", "-f", d + "/t.mk", "MAKE_TMP=" + d},
        {"ALTMAKEOPTS=", "MFLAGS=", "INIT=", "ALTMAKECFG=", "TVANE_FAULT_POINT=" + point});
    ASSERT_TRUE(bg.started());
    ASSERT_TRUE(tv_testing::wait_until([&] { return exists("started"); }));
    EXPECT_TRUE(exists("make00000.rsp"));
    bg.kill(SIGINT);
    EXPECT_EQ(bg.wait(std::chrono::seconds(20)), 16);
    EXPECT_TRUE(exists("after-ran"));
    EXPECT_FALSE(exists("make00000.rsp"));
    EXPECT_FALSE(exists("make000000.lck"));
  }
}

}  // namespace

namespace {

// -M: a makefile is made by the rules known before it is read, then read;
// a makefile nothing can make is read as it is, silently.
TEST_F(AltmakeUpdate, MakeMakefileFirst) {
  mk("init.mk", "%.mk : %.tmpl\n\tcp $< $@\n");
  mk("gen.tmpl", "all :\n\t%echo generated\n");
  auto r = go({"-b", "init.mk", "-M", "-f", "gen.mk"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "cp gen.tmpl gen.mk\ngenerated\n");
  r = go({"-b", "init.mk", "-M", "-f", "gen.mk"});
  EXPECT_EQ(r.out, "generated\n");
  mk("plain.mk", "all :\n\t%echo plain\n");
  r = go({"-M", "-f", "plain.mk"});
  EXPECT_EQ(r.out, "plain\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace

namespace {

// Under -n a target whose script would run counts as made now, so the plan
// goes on to the targets above it even when the old file exists.
TEST_F(AltmakeUpdate, NoExecutePlanReachesDependents) {
  mk("t.mk", "prog : a.o\n\tlink $@\na.o : a.c\n\tcc a.c\n");
  mk("a.o", "");
  mk("prog", "");
  mk("a.c", "");
  age("a.o", 100);
  age("prog", 50);
  auto r = go({"-n", "-f", "t.mk"});
  EXPECT_EQ(r.out, "cc a.c\nlink prog\n") << r.err;
}

}  // namespace

namespace {

// Two runs sharing one temporary directory at the same time reserve
// different prefixes, and each removes only its own files.
TEST_F(AltmakeUpdate, ConcurrentRunsGetDifferentPrefixes) {
  std::string d = dir.str();
  std::vector<std::unique_ptr<tv_testing::Background>> runs;
  for (int i = 0; i < 2; i++) {
    std::string sub = d + "/run" + std::to_string(i);
    std::filesystem::create_directories(sub);
    write_file(sub + "/t.mk", "all :\n\t@sh <<\necho $$0 > " + sub + "/name\nwhile [ ! -e " + d +
                                  "/go ]; do sleep 0.05; done\n<<\n");
    runs.push_back(std::make_unique<tv_testing::Background>(
        std::vector<std::string>{tv_testing::bin_dir() + "/altmake", "-L", "-f", sub + "/t.mk",
                                 "MAKE_TMP=" + d},
        std::vector<std::string>{"ALTMAKEOPTS=", "MFLAGS=", "INIT=", "ALTMAKECFG="}));
  }
  ASSERT_TRUE(tv_testing::wait_until([&] {
    return !read_file(d + "/run0/name").empty() && !read_file(d + "/run1/name").empty();
  }));
  std::string a = read_file(d + "/run0/name"), b = read_file(d + "/run1/name");
  EXPECT_NE(a, b);
  // "<dir>/makeNN" + "000.rsp\n": the makeNN prefixes differ.
  EXPECT_NE(a.substr(0, a.size() - 8), b.substr(0, b.size() - 8));
  write_file(dir / "go", "");
  for (auto& r : runs) EXPECT_EQ(r->wait(std::chrono::seconds(20)), 0);
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(e.path().filename().string().compare(0, 4, "make"), 0) << e.path();
}

}  // namespace

namespace {

// A source named on a dependency line is found along the search lists when
// it is not in the current directory: its path, and its time, come from the
// directory where it lies.
TEST_F(AltmakeUpdate, SourcesFoundAlongSearchLists) {
  struct Case {
    const char* what;
    const char* head;  // the search definition
    const char* src;   // the source as the dependency line names it
  } cases[] = {
      {".PATH.ext", ".PATH.c = lib;src\n", "a.c"},
      {".PATH", ".PATH = src\n", "a.c"},
      {"VPATH", "VPATH = src\n", "a.c"},
      {"own list", "", "{lib;src}a.c"},
  };
  std::filesystem::create_directories(dir / "src");
  mk("src/a.c", "a");
  for (const auto& c : cases) {
    mk("t.mk", std::string(c.head) + "out : " + c.src + "\n\t%echo making $@ from $**\n");
    age("src/a.c", 10);
    mk("out", "");
    age("out", 100);
    auto r = go({"-f", "t.mk"});
    EXPECT_EQ(r.status, 0) << c.what << r.err;
    EXPECT_EQ(r.out, "making out from src/a.c\n") << c.what;
    age("out", 5);
    r = go({"-f", "t.mk"});
    EXPECT_EQ(r.out, "'out' is up to date.\n") << c.what << r.err;
  }
}

}  // namespace

// Outside every view the build-session library stays unloaded; a verbosity
// switch loads it, and the scripts then see the verbosity it exports.
TEST_F(AltmakeUpdate, SessionLibraryLoadedOnlyWhenNeeded) {
  mk("t.mk",
     "all :\n"
     "\t+if grep -q /libbuild /proc/$$PPID/maps; then echo loaded; else echo none; fi > maps.txt; "
     "echo v=$$TVANE_VERBOSITY >> maps.txt\n");
  auto r = go({"-f", "t.mk", "all"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_file(dir / "maps.txt"), "none\nv=\n");
  r = go({"-V", "-f", "t.mk", "all"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_file(dir / "maps.txt"), "loaded\nv=1\n");
  // A build umask is the process's from the start: set, it loads the library.
  mk("u.mk", "all :\n\t+umask > mask.txt\n");
  r = am_test::run(dir.str(), {"-L", "-f", "u.mk", "all"}, {"TVANE_BLD_UMASK=027"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_file(dir / "mask.txt"), "0027\n");
}

// The makefile is read in pieces: a loop whose body crosses the pieces'
// boundaries replays whole, and lines far past the first piece still count.
TEST_F(AltmakeUpdate, LongMakefileWithALoopAcrossItsPieces) {
  std::string filler;
  for (int i = 0; i < 1500; i++)
    filler += "# filler line " + std::to_string(i) + " of the makefile\n";
  std::string text = filler + "L =\n%foreach w in a b c\n" + filler + "L += $(w)\n" + filler +
                     "%end\n" + filler + filler + "all :\n\t+echo L=$(L) > out.txt\n";
  ASSERT_GT(text.size(), 3u * 65536u);
  mk("t.mk", text);
  auto r = go({"-f", "t.mk", "all"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_file(dir / "out.txt"), "L= a b c\n");
}

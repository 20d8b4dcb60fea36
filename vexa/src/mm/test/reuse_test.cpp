// altmake over two snapshot views A and B of one repository: A's first
// build audits every rebuild and stores derived objects with their
// records, A's second build reuses them, B winks them in without running a
// script, and a changed macro or source rebuilds.  A counting compiler
// wrapper logs every run outside the view roots.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "testing/snapshot_view.h"
#include "testing/support.h"
#include "view/view.h"
#include "vob/vob.h"
#include "vob/vob_do.h"
#include "vob/vob_ver.h"

namespace fs = std::filesystem;

namespace {

using tv_testing::contains;
using tv_testing::read_file;
using tv_testing::write_file;

class AltmakeReuse : public ::testing::Test {
 protected:
  tv_testing::TempHome home;
  tv_testing::PrivateLockManager lockmgr;
  tv_testing::TempDir work{"amreuse"};
  std::string storage, log, cc;

  void SetUp() override {
    ASSERT_TRUE(lockmgr.started());
    home.install_templates();
    fs::create_directories(home.lib() / "mgrs");
    fs::create_directory_symlink(
        fs::path(tv_testing::bin_dir()) / ".." / "lib" / "mgrs" / "text_file_delta",
        home.lib() / "mgrs" / "text_file_delta");
    fs::copy_file(TVAUDIT_LIB, home.lib() / "libtvaudit.so");
    log = (work / "runs.log").string();
    cc = (work / "tvcc").string();
    // The compiler: logs its run outside every view, then concatenates.
    write_file(
        cc, "#!/bin/sh\necho \"$*\" >> " + log +
                "\nout=\nwhile [ $# -gt 0 ]; do case \"$1\" in -o) out=$2; shift 2;; -*) shift;; "
                "*) break;; esac; done\ncat \"$@\" > \"$out\"\n");
    fs::permissions(cc, fs::perms::owner_all);
    storage = (home / "var/a.vbs").string();
    vob_vob_h_t_struct* vob = nullptr;
    ASSERT_EQ(0, vob_ob_create_fl_schema(storage.c_str(), "/vobs/a", "", 0, 0, &vob));
    vob_event_info_t ev{};
    vob_event_info_get_curr(vob, nullptr, &ev);
    uint32_t root = 0, type = 0, dco = 0, dv = 0;
    ASSERT_EQ(0, vob_ob_get_root_nsdir_elem(vob, &root));
    ASSERT_EQ(0, vob_resolve_type(vob, 13, "text_file", 0, 0, &type));
    ASSERT_EQ(0, vob_utl_checkout_pvt(vob, nullptr, nullptr, root, 0, 0, nullptr, VOB_CO_NDATA,
                                      nullptr, 0, &ev, nullptr, nullptr, 0, &dco));
    const std::vector<std::pair<std::string, std::string>> files = {
        {"hello.c", "int main(void) { return util(); }\n"},
        {"util.c", "int util(void) { return 0; }\n"},
        {"hello.h", "int util(void);\n"},
        {"gen.txt", "old\n"}};
    std::vector<uint32_t> elems;
    for (const auto& [name, text] : files) {
      uint32_t e = 0;
      ASSERT_EQ(0,
                vob_elem_create_cat_pname_update(vob, dco, name.c_str(), type, &ev, &e, nullptr));
      elems.push_back(e);
    }
    auto branch_of = [&](uint32_t elem) {
      uint32_t b = 0;
      EXPECT_EQ(0, vob_elem_get_main_branch(vob, elem, &b));
      return b;
    };
    ASSERT_EQ(0, vob_utl_checkin(vob, nullptr, nullptr, root, branch_of(root), nullptr, 1, 0, 0, 0,
                                 1, 0, &ev, &dv));
    for (size_t i = 0; i < files.size(); i++) {
      fs::path f = work / "data";
      uint32_t c = 0, v = 0, b = branch_of(elems[i]);
      ASSERT_EQ(0, vob_utl_checkout_pvt(vob, f.c_str(), f.c_str(), elems[i], b, 0, nullptr, 0,
                                        nullptr, 0, &ev, nullptr, nullptr, 0, &c));
      fs::remove(f);
      write_file(f.string(), files[i].second);
      ASSERT_EQ(0, vob_utl_checkin(vob, f.c_str(), nullptr, elems[i], b, nullptr, 1, 0, 0, 0, 1, 0,
                                   &ev, &v));
    }
    vob_ob_close_all();
    // The makefile is private to each view: a pattern rule, an explicit
    // rule, a target that always fails, and %echo lines.
    const std::string mk = "CC = " + cc +
                           "\nCFLAGS = -O0\n"
                           "prog : hello.o util.o\n"
                           "\t%echo linking $@\n"
                           "\t$(CC) $(CFLAGS) -o $@ hello.o util.o\n"
                           "%.o : %.c\n"
                           "\t%echo compiling $<\n"
                           "\t$(CC) $(CFLAGS) -o $@ $< hello.h\n"
                           "hello.o util.o : hello.h\n"
                           "bad.out : hello.c\n"
                           "\tsh -c 'echo partial > bad.out; exit 4'\n"
                           "all : prog bad.out\n"
                           // A loaded version made by the build.
                           "gen.txt : hello.c\n"
                           "\tsh -c 'cat hello.c > gen.txt'\n"
                           // Two '::' entries are one build and one record.
                           "two.txt :: hello.c\n"
                           "\tsh -c 'cat hello.c > two.txt'\n"
                           "two.txt :: util.c\n"
                           "\tsh -c 'cat util.c >> two.txt'\n"
                           // A %set line changes the lines after it.
                           "set.o : util.c\n"
                           "\t%set CFLAGS=-O1\n"
                           "\t$(CC) $(CFLAGS) -o set.o util.c\n"
                           // A named inline file is no derived object.
                           "inl.o : util.c\n"
                           "\tsh -c 'cat list.txt > inl.o' <<list.txt\n"
                           "hello\n"
                           "<<\n"
                           // Killed in its script until told not to be.
                           "k.o : util.c\n"
                           "\tsh -c 'cat util.c > k.o; test -f $(NOKILL) || kill -9 $$PPID'\n"
                           // A script that chooses its line.
                           "cond.o : util.c\n"
                           "\t%if $(CFLAGS) == -O0\n"
                           "\t$(CC) -DZERO -o cond.o util.c\n"
                           "\t%else\n"
                           "\t$(CC) -DOTHER -o cond.o util.c\n"
                           "\t%endif\n"
                           "after.o : util.c\n"
                           "\t$(CC) $(CFLAGS) -o after.o util.c\n"
                           // Reads a header the makefile does not name.
                           "nm.o : util.c\n"
                           "\t$(CC) $(CFLAGS) -o nm.o util.c hello.h\n";
    for (const char* tag : {"A", "B"}) {
      std::string area = (work / tag).string();
      ASSERT_EQ(0, tv_testing::make_snapshot_view((work / (std::string(tag) + ".vws")).string(),
                                                  tag, area, work / (std::string(tag) + ".cs"),
                                                  "element * /main/LATEST\nload /a\n"))
          << view_last_error();
      write_file(dir_of(tag) + "/t.mk", mk);
    }
    vob_ob_close_all();
  }
  void TearDown() override { vob_ob_close_all(); }

  std::string dir_of(const char* view) { return (work / view / "a").string(); }
  tv_testing::RunResult altmake(const char* view, const std::vector<std::string>& args,
                                const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv = {TOLVANE_BIN "/altmake"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> e = {"ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
                                  "TMPDIR=" + work.str(), "ALTMAKEOPTS=", "MFLAGS=", "INIT="};
    e.insert(e.end(), env.begin(), env.end());
    return tv_testing::run(argv, "", e, std::chrono::seconds(60), dir_of(view));
  }
  int runs() {
    std::string t = fs::exists(log) ? read_file(log) : "";
    int n = 0;
    for (char ch : t) n += ch == '\n';
    return n;
  }
  void expect_db_clean() {
    vob_ob_close_all();
    auto r = tv_testing::run(
        {tv_testing::bin_dir() + "/tvdb", "check", storage + "/db/vob_db.dbd", storage + "/db"});
    EXPECT_EQ(0, r.status) << r.out << r.err;
  }
};

TEST_F(AltmakeReuse, FirstBuildRecordsSecondReusesOtherViewWinksIn) {
  auto r = altmake("A", {"-f", "t.mk", "prog"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 3) << r.out;
  EXPECT_TRUE(contains(r.out, "compiling hello.c")) << r.out;
  EXPECT_TRUE(contains(r.out, "linking prog")) << r.out;
  // The record names the script as it ran and what the script read.
  auto d = tv_testing::run({TOLVANE_BIN "/crdump", "hello.o"}, "", {}, std::chrono::seconds(40),
                           dir_of("A"));
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_TRUE(contains(d.out, cc + " -O0 -o hello.o hello.c hello.h")) << d.out;
  EXPECT_TRUE(contains(d.out, "hello.h")) << d.out;
  expect_db_clean();

  // A's second build: the session reuses every object, nothing runs.
  r = altmake("A", {"-d", "-f", "t.mk", "prog"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 3) << r.out;
  EXPECT_TRUE(contains(r.out, "*** Registering target \"prog\"")) << r.out;
  EXPECT_TRUE(contains(r.out, "*** AVOIDED REBUILD for target \"hello.o\"")) << r.out;
  EXPECT_TRUE(contains(r.out, "*** \"hello.c\" is a source")) << r.out;
  EXPECT_TRUE(contains(r.out, "'prog' is up to date.")) << r.out;

  // -n in B says what it would wink in and changes nothing there.
  r = altmake("B", {"-n", "-f", "t.mk", "prog"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Would wink in derived object \"hello.o\"")) << r.out;
  EXPECT_EQ(runs(), 3) << r.out;
  EXPECT_FALSE(fs::exists(dir_of("B") + "/hello.o")) << r.out;

  // B winks every object in: no script runs and the files equal A's.
  r = altmake("B", {"-f", "t.mk", "prog"}, {"TVANE_VERBOSITY=2"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 3) << r.out << r.err;
  for (const char* f : {"hello.o", "util.o", "prog"}) {
    EXPECT_TRUE(contains(r.out, std::string("Wink in derived object \"") + f + "\"")) << r.out;
    EXPECT_EQ(read_file(dir_of("A") + "/" + f), read_file(dir_of("B") + "/" + f)) << f;
  }
  // A winked-in goal was made: it is not reported up to date.
  EXPECT_FALSE(contains(r.out, "'prog' is up to date.")) << r.out;
  r = altmake("B", {"-f", "t.mk", "prog"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "'prog' is up to date.")) << r.out;
  EXPECT_EQ(runs(), 3);

  // A macro on the command line changes every script: all is rebuilt.
  r = altmake("A", {"-f", "t.mk", "prog", "CFLAGS=-O2"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 6) << r.out;
  // A changed source rebuilds what depends on it, not its sibling.
  write_file(dir_of("B") + "/util.c", "int util(void) { return 1; }\n");
  r = altmake("B", {"-f", "t.mk", "prog"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 8) << r.out;
  EXPECT_TRUE(contains(r.out, "compiling util.c")) << r.out;
  EXPECT_FALSE(contains(r.out, "compiling hello.c")) << r.out;
  expect_db_clean();
}

// Options that narrow reuse: -W builds for itself where it would wink in;
// .NOCONFIG_REC puts a target back on the time rule.
TEST_F(AltmakeReuse, NoWinkinOptionAndNoConfigRecTarget) {
  auto r = altmake("A", {"-f", "t.mk", "hello.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(runs(), 1);
  r = altmake("B", {"-W", "-f", "t.mk", "hello.o"}, {"TVANE_VERBOSITY=2"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 2) << r.out;
  EXPECT_FALSE(contains(r.out, "Wink in derived object")) << r.out;
  // -O: a changed script alone rebuilds nothing.
  r = altmake("A", {"-O", "-f", "t.mk", "hello.o", "CFLAGS=-O3"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 2) << r.out;
  EXPECT_TRUE(contains(r.out, "'hello.o' is up to date.")) << r.out;

  // Under .NOCONFIG_REC the file's time decides: an up-to-date object
  // stays even though the script changed.
  write_file(dir_of("A") + "/n.mk", read_file(dir_of("A") + "/t.mk") + ".NOCONFIG_REC : hello.o\n");
  r = altmake("A", {"-f", "n.mk", "hello.o", "CFLAGS=-O3"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 2) << r.out;
  EXPECT_TRUE(contains(r.out, "'hello.o' is up to date.")) << r.out;
}

// The newcomer's makefile under keep-working in a view: the failing target
// is reported unmade, the rest is made and recorded; the next run reuses
// what was made and tries the failed one again.
TEST_F(AltmakeReuse, KeepWorkingRecordsWhatWasMade) {
  auto r = altmake("A", {"-k", "-f", "t.mk", "all"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "Shell line exit status 4")) << r.err;
  EXPECT_TRUE(contains(r.err, "Unmade 'all' due to source errors")) << r.err;
  EXPECT_FALSE(fs::exists(dir_of("A") + "/bad.out"));
  EXPECT_EQ(runs(), 3);
  r = altmake("A", {"-k", "-f", "t.mk", "all"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(runs(), 3) << r.out;
  EXPECT_TRUE(contains(r.err, "Shell line exit status 4")) << r.err;
  expect_db_clean();
}

// A '::' chain is decided and audited as one build: both entries' lines
// run, one record names both, and the next run reuses the whole.  A %set
// line of a script holds for the lines after it in the record too.
TEST_F(AltmakeReuse, DoubleColonChainAndSetLines) {
  auto r = altmake("A", {"-f", "t.mk", "two.txt", "set.o", "after.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_file(dir_of("A") + "/two.txt"),
            read_file(dir_of("A") + "/hello.c") + read_file(dir_of("A") + "/util.c"));
  auto d = tv_testing::run({TOLVANE_BIN "/crdump", "two.txt"}, "", {}, std::chrono::seconds(40),
                           dir_of("A"));
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_TRUE(contains(d.out, "cat hello.c > two.txt")) << d.out;
  EXPECT_TRUE(contains(d.out, "cat util.c >> two.txt")) << d.out;
  d = tv_testing::run({TOLVANE_BIN "/crdump", "set.o"}, "", {}, std::chrono::seconds(40),
                      dir_of("A"));
  EXPECT_TRUE(contains(d.out, cc + " -O1 -o set.o util.c")) << d.out;
  // A named inline file of an audited script goes before the audit stops:
  // the record names it as read, never as a derived object.
  r = altmake("A", {"-f", "t.mk", "inl.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_file(dir_of("A") + "/inl.o"), "hello\n");
  EXPECT_FALSE(fs::exists(dir_of("A") + "/list.txt"));
  d = tv_testing::run({TOLVANE_BIN "/crdump", "inl.o"}, "", {}, std::chrono::seconds(40),
                      dir_of("A"));
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_TRUE(contains(d.out, "inl.o")) << d.out;
  EXPECT_TRUE(contains(d.out, "inl.o vob 0 mtype 9")) << d.out;
  EXPECT_FALSE(contains(d.out, "list.txt vob 0 mtype 9")) << d.out;
  r = altmake("A", {"-f", "t.mk", "two.txt", "set.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "'set.o' is up to date.")) << r.out;
  EXPECT_FALSE(contains(r.out, "cat ")) << r.out;
  EXPECT_EQ(runs(), 2) << r.out;
}

// -C checks a loaded version out before its script writes it; with
// TVANE_AUTO_DO_CI the new derived object is checked in.
TEST_F(AltmakeReuse, AutomaticCheckoutAndCheckin) {
  fs::create_directories(home / "bin");
  fs::create_symlink(tv_testing::bin_dir() + "/tolvtool", home / "bin" / "tolvtool");
  fs::last_write_time(dir_of("A") + "/hello.c",
                      fs::last_write_time(dir_of("A") + "/gen.txt") + std::chrono::hours(1));
  auto r = altmake("A", {"-C", "-f", "t.mk", "gen.txt"}, {"TVANE_AUTO_DO_CI=1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_file(dir_of("A") + "/gen.txt"), read_file(dir_of("A") + "/hello.c"));
  vob_ob_close_all();
  auto ls = tv_testing::run({tv_testing::bin_dir() + "/tolvtool", "ls", "gen.txt"}, "", {},
                            std::chrono::seconds(40), dir_of("A"));
  EXPECT_TRUE(contains(ls.out, "gen.txt@@/main/2")) << ls.out << ls.err;
  expect_db_clean();
}

// A run killed during an audited rebuild stores no record: the next run
// rebuilds the target.
TEST_F(AltmakeReuse, KilledRebuildStoresNoRecord) {
  const std::string nokill = "NOKILL=" + (work / "nokill").string();
  auto r = altmake("A", {"-f", "t.mk", "k.o", nokill});
  EXPECT_EQ(r.status, 128 + 9) << r.out << r.err;
  ASSERT_TRUE(fs::exists(dir_of("A") + "/k.o"));
  auto d = tv_testing::run({TOLVANE_BIN "/crdump", "k.o"}, "", {}, std::chrono::seconds(40),
                           dir_of("A"));
  EXPECT_NE(d.status, 0) << d.out;
  expect_db_clean();
  write_file((work / "nokill").string(), "");
  r = altmake("A", {"-f", "t.mk", "k.o", nokill});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "sh -c 'cat util.c > k.o")) << r.out;
  // The half-made file is no derived object: the builder asks for it to
  // be deleted, and once it is, the rebuild's object is reused.
  EXPECT_TRUE(contains(r.err, "\"" + dir_of("A") + "/k.o\" should be deleted and rebuilt"))
      << r.err;
  fs::remove(dir_of("A") + "/k.o");
  r = altmake("A", {"-f", "t.mk", "k.o", nokill});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = altmake("A", {"-f", "t.mk", "k.o", nokill});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "'k.o' is up to date.")) << r.out << r.err;
}

// The session is given a script's conditional lines as text, or, with
// TVANE_EVAL_COND_DIRECTIVE, only the lines of the branch taken.
TEST_F(AltmakeReuse, ConditionalLinesInTheDefinition) {
  auto r = altmake("A", {"-f", "t.mk", "cond.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  auto d = tv_testing::run({TOLVANE_BIN "/crdump", "cond.o"}, "", {}, std::chrono::seconds(40),
                           dir_of("A"));
  EXPECT_TRUE(contains(d.out, "-DZERO")) << d.out;
  EXPECT_TRUE(contains(d.out, "-DOTHER")) << d.out;
  fs::remove(dir_of("A") + "/cond.o");
  r = altmake("A", {"-f", "t.mk", "cond.o"}, {"TVANE_EVAL_COND_DIRECTIVE=1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 2);
  d = tv_testing::run({TOLVANE_BIN "/crdump", "cond.o"}, "", {}, std::chrono::seconds(40),
                      dir_of("A"));
  EXPECT_TRUE(contains(d.out, cc + " -DZERO -o cond.o util.c")) << d.out;
  EXPECT_FALSE(contains(d.out, "-DOTHER")) << d.out;
  // The same walk the next time: the record is reused.
  r = altmake("A", {"-f", "t.mk", "cond.o"}, {"TVANE_EVAL_COND_DIRECTIVE=1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "'cond.o' is up to date.")) << r.out;
  EXPECT_EQ(runs(), 2);
}

// A failing line ends the run while its audit runs: the audit is stopped
// before the epilog targets, whose lines are no part of it, and no record
// is stored for the failed target, so the next run builds it again.
TEST_F(AltmakeReuse, FailedScriptEndsTheRunWithItsAuditStopped) {
  write_file(dir_of("A") + "/f.mk",
             ".AFTER :\n\tsh -c 'echo after > after.txt'\n"
             "pre.o .PRECIOUS : util.c\n\tsh -c 'cat util.c > pre.o; exit 4'\n");
  auto r = altmake("A", {"-f", "f.mk", "pre.o"});
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "Shell line exit status 4")) << r.err;
  EXPECT_EQ(read_file(dir_of("A") + "/after.txt"), "after\n");
  ASSERT_TRUE(fs::exists(dir_of("A") + "/pre.o"));
  auto d = tv_testing::run({TOLVANE_BIN "/crdump", "pre.o"}, "", {}, std::chrono::seconds(40),
                           dir_of("A"));
  EXPECT_NE(d.status, 0) << d.out;
  r = altmake("A", {"-f", "f.mk", "pre.o"});
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "cat util.c > pre.o")) << r.out;
  expect_db_clean();
}

// The reuse directives narrow what the lookup compares and where it winks
// in from: each holds for the targets it names, and the others are looked
// up as before.
TEST_F(AltmakeReuse, ReuseDirectivesNarrowTheLookup) {
  auto r = altmake("A", {"-f", "t.mk", "hello.o", "util.o", "nm.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(runs(), 3);
  const std::string mk = read_file(dir_of("A") + "/t.mk");
  auto with = [&](const char* view, const std::string& lines) {
    write_file(dir_of(view) + "/x.mk", mk + lines);
  };
  // B winks in util.o but builds hello.o for itself.
  with("B", ".NOWINK_IN : hello.o\n");
  r = altmake("B", {"-f", "x.mk", "hello.o", "util.o"}, {"TVANE_VERBOSITY=2"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 4) << r.out;
  EXPECT_TRUE(contains(r.out, "compiling hello.c")) << r.out;
  EXPECT_TRUE(contains(r.out, "Wink in derived object \"util.o\"")) << r.out;
  EXPECT_FALSE(contains(r.out, "Wink in derived object \"hello.o\"")) << r.out;
  // A script that changed is no reason to rebuild a target named here.
  with("A", ".NOCMP_SCRIPT : hello.o\n");
  r = altmake("A", {"-f", "x.mk", "hello.o", "util.o", "CFLAGS=-O2"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "'hello.o' is up to date.")) << r.out;
  EXPECT_TRUE(contains(r.out, "compiling util.c")) << r.out;
  EXPECT_EQ(runs(), 5) << r.out;
  // A changed header that nm.o's script reads but its makefile does not
  // name: ignored where a directive says so, or by a target that compares
  // only its makefile's dependencies.  util.o, which names it, rebuilds.
  write_file(dir_of("A") + "/hello.h", "int util(void); /* changed */\n");
  with("A", ".DEPENDENCY_IGNORED_FOR_REUSE : hello.h\n");
  r = altmake("A", {"-f", "x.mk", "util.o", "nm.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "compiling util.c")) << r.out;
  EXPECT_TRUE(contains(r.out, "'nm.o' is up to date.")) << r.out;
  EXPECT_EQ(runs(), 6) << r.out;
  with("A", "nm.o .NOCMP_NON_MF_DEPS :\n");
  r = altmake("A", {"-f", "x.mk", "nm.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "'nm.o' is up to date.")) << r.out;
  EXPECT_EQ(runs(), 6) << r.out;
  r = altmake("A", {"-f", "t.mk", "nm.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 7) << r.out;
}

// %restart in an audited script: the audit of the target that restarts
// ends without a record, and the new run audits and records for itself.
TEST_F(AltmakeReuse, RestartEndsTheAuditOfTheRestartingTarget) {
  write_file(dir_of("A") + "/r.mk",
             "r.o : util.c\n\tsh -c 'cat util.c > r.o'\n"
             "\t%restart -f t.mk util.o\n");
  auto r = altmake("A", {"-f", "r.mk", "r.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "compiling util.c")) << r.out;
  auto d = tv_testing::run({TOLVANE_BIN "/crdump", "util.o"}, "", {}, std::chrono::seconds(40),
                           dir_of("A"));
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_FALSE(contains(d.out, "r.o")) << d.out;
  d = tv_testing::run({TOLVANE_BIN "/crdump", "r.o"}, "", {}, std::chrono::seconds(40),
                      dir_of("A"));
  EXPECT_NE(d.status, 0) << d.out;
  r = altmake("A", {"-f", "t.mk", "util.o"});
  EXPECT_TRUE(contains(r.out, "'util.o' is up to date.")) << r.out;
  expect_db_clean();
}

// A target that no dependency line names, made by a rule that makes two
// files at once: it is looked up like any other, one audited build makes
// both files, the next run reuses them, and another view winks both in.
TEST_F(AltmakeReuse, GroupRingIsOneBuild) {
  const std::string g = "%.ta + %.tb : %.c\n\tsh -c 'cat $< > $*.ta; cat $< > $*.tb'\n";
  write_file(dir_of("A") + "/g.mk", g);
  write_file(dir_of("B") + "/g.mk", g);
  auto r = altmake("A", {"-f", "g.mk", "util.ta"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_file(dir_of("A") + "/util.tb"), read_file(dir_of("A") + "/util.c"));
  r = altmake("A", {"-f", "g.mk", "util.ta"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "'util.ta' is up to date.")) << r.out;
  EXPECT_FALSE(contains(r.out, "cat ")) << r.out;
  r = altmake("B", {"-f", "g.mk", "util.ta"}, {"TVANE_VERBOSITY=2"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(contains(r.out, "cat ")) << r.out;
  EXPECT_TRUE(contains(r.out, "Wink in derived object \"util.ta\"")) << r.out;
  EXPECT_EQ(read_file(dir_of("B") + "/util.tb"), read_file(dir_of("A") + "/util.c")) << r.out;
}

// Under -k a failed script's %chdir is undone, and the session hears of
// it: the next target's record starts in the makefile's directory, and the
// next run reuses it.
TEST_F(AltmakeReuse, KeepWorkingRestoresTheSessionsDirectory) {
  fs::create_directory(dir_of("A") + "/sub");
  write_file(dir_of("A") + "/c.mk", read_file(dir_of("A") + "/t.mk") +
                                        "cd.o : util.c\n\t%chdir sub\n\tsh -c 'exit 1'\n"
                                        "both : cd.o after.o\n");
  auto r = altmake("A", {"-k", "-f", "c.mk", "both"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  ASSERT_TRUE(fs::exists(dir_of("A") + "/after.o")) << r.out << r.err;
  auto d = tv_testing::run({TOLVANE_BIN "/crdump", "after.o"}, "", {}, std::chrono::seconds(40),
                           dir_of("A"));
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_TRUE(contains(d.out, "initial directory: vm:" + dir_of("A") + " (")) << d.out;
  r = altmake("A", {"-f", "c.mk", "after.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "'after.o' is up to date.")) << r.out;
}

// An altmake run by an audited script audits its own rebuilds while the
// outer audit waits: the outer record holds what the outer script made
// after it, not the inner objects, and a second run reuses both levels.  A
// target whose script only runs a make that reused everything made nothing.
TEST_F(AltmakeReuse, NestedAltmakeUnderAltmakeAndTolvmake) {
  const std::string am = TOLVANE_BIN "/altmake";
  write_file(dir_of("A") + "/o.mk", "both : util.c\n\t" + am +
                                        " -f t.mk util.o\n\tsh -c 'cat util.o > both'\n"
                                        "inner :\n\t" +
                                        am +
                                        " -f t.mk hello.o\n"
                                        "stamp : inner\n\tsh -c 'cat hello.o > stamp'\n");
  auto crdump = [&](const char* t) {
    return tv_testing::run({TOLVANE_BIN "/crdump", t}, "", {}, std::chrono::seconds(40),
                           dir_of("A"));
  };
  auto r = altmake("A", {"-f", "o.mk", "both", "stamp"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 2) << r.out;
  auto d = crdump("both");
  ASSERT_EQ(d.status, 0) << d.out << d.err;
  EXPECT_TRUE(contains(d.out, "both vob 0 mtype 9")) << d.out;
  EXPECT_TRUE(contains(d.out, "util.o vob")) << d.out;
  EXPECT_FALSE(contains(d.out, "util.o vob 0 mtype 9")) << d.out;
  d = crdump("util.o");
  ASSERT_EQ(d.status, 0) << d.out << d.err;
  EXPECT_TRUE(contains(d.out, cc + " -O0 -o util.o util.c hello.h")) << d.out;
  EXPECT_TRUE(fs::is_empty(work / ("tolvane-audit-" + std::to_string(geteuid()))));
  r = altmake("A", {"-f", "o.mk", "both", "stamp"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 2) << r.out;
  EXPECT_TRUE(contains(r.out, "'both' is up to date.")) << r.out;
  EXPECT_TRUE(contains(r.out, "'hello.o' is up to date.")) << r.out;
  EXPECT_TRUE(contains(r.out, "'stamp' is up to date.")) << r.out;
  EXPECT_FALSE(contains(r.out, "cat ")) << r.out;

  // The same under tolvmake.
  write_file(dir_of("A") + "/tv.mk", "tboth:\n\t" + am + " -f t.mk util.o\n\tcat util.o > tboth\n");
  auto tolvmake = [&] {
    return tv_testing::run(
        {TOLVANE_BIN "/tolvmake", "-f", "tv.mk", "tboth"}, "",
        {"ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0", "TMPDIR=" + work.str(),
         "ALTMAKEOPTS=", "MFLAGS=", "INIT=", "TVANE_MK_BUILTINS=" TOLVANE_SOURCE "/bin/mmake/etc"},
        std::chrono::seconds(60), dir_of("A"));
  };
  write_file(dir_of("A") + "/util.c", "int util(void) { return 2; }\n");
  r = tolvmake();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 3) << r.out;
  d = crdump("tboth");
  ASSERT_EQ(d.status, 0) << d.out << d.err;
  EXPECT_TRUE(contains(d.out, "tboth vob 0 mtype 9")) << d.out;
  EXPECT_FALSE(contains(d.out, "util.o vob 0 mtype 9")) << d.out;
  r = tolvmake();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "`tboth' is up to date.")) << r.out << r.err;
  EXPECT_EQ(runs(), 3) << r.out;
  expect_db_clean();
}

// An inner run killed in its script: the outer script fails and the outer
// target gets no record; only the killed run's own audit files are left (a
// killed process cleans up nothing) until the next run sweeps them. Once
// the inner run can finish, the outer target is made and recorded, and
// nothing is left behind.
TEST_F(AltmakeReuse, KilledInnerAltmakeFailsTheOuterTarget) {
  const std::string am = TOLVANE_BIN "/altmake";
  const std::string nokill = "NOKILL=" + (work / "nokill").string();
  write_file(dir_of("A") + "/o.mk", "outer : util.c\n\t" + am + " -f t.mk k.o " + nokill +
                                        "\n\tsh -c 'cat k.o > outer'\n");
  auto crdump = [&](const char* t) {
    return tv_testing::run({TOLVANE_BIN "/crdump", t}, "", {}, std::chrono::seconds(40),
                           dir_of("A"));
  };
  const fs::path audits = work / ("tolvane-audit-" + std::to_string(geteuid()));
  // The audit files left, and the process ids their names carry.
  auto left = [&](std::set<std::string>* pids) {
    std::set<std::string> names;
    if (fs::exists(audits))
      for (const auto& e : fs::directory_iterator(audits)) {
        std::string n = e.path().filename().string();
        names.insert(n);
        size_t a = n.find('.'), b = a == std::string::npos ? a : n.find('.', a + 1);
        if (pids && b != std::string::npos) pids->insert(n.substr(a + 1, b - a - 1));
      }
    return names;
  };
  auto r = altmake("A", {"-f", "o.mk", "outer"});
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "Shell line exit status 137. Stop.")) << r.err;
  EXPECT_FALSE(fs::exists(dir_of("A") + "/outer"));
  EXPECT_NE(crdump("outer").status, 0);
  EXPECT_NE(crdump("k.o").status, 0);
  std::set<std::string> pids;
  const std::set<std::string> after_kill = left(&pids);
  EXPECT_LE(pids.size(), 1u) << "audit files of more than the killed run";
  expect_db_clean();

  write_file((work / "nokill").string(), "");
  fs::remove(dir_of("A") + "/k.o");
  r = altmake("A", {"-f", "o.mk", "outer"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_file(dir_of("A") + "/outer"), "int util(void) { return 0; }\n");
  auto d = crdump("outer");
  EXPECT_EQ(d.status, 0) << d.out << d.err;
  EXPECT_TRUE(contains(d.out, "outer vob 0 mtype 9")) << d.out;
  EXPECT_EQ(crdump("k.o").status, 0);
  EXPECT_FALSE(after_kill.empty());
  EXPECT_TRUE(left(nullptr).empty()) << "the killed run's audit files are swept";
  r = altmake("A", {"-f", "o.mk", "outer"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "'outer' is up to date.")) << r.out << r.err;
  expect_db_clean();
}

// An altmake target whose script only runs tolvmake: the inner tolvmake
// audits its own rebuilds, and when it reuses everything the outer target
// made nothing new, so the second run finds both levels up to date.
TEST_F(AltmakeReuse, TolvmakeUnderAltmakeReusesOnTheSecondRun) {
  const std::string tm = TOLVANE_BIN "/tolvmake";
  write_file(dir_of("A") + "/in.mk",
             "hello.o: hello.c hello.h\n\t" + cc + " -O0 -o hello.o hello.c hello.h\n");
  write_file(dir_of("A") + "/o.mk", "inner :\n\t" + tm +
                                        " -f in.mk hello.o\n"
                                        "stamp : inner\n\tsh -c 'cat hello.o > stamp'\n");
  const std::vector<std::string> env = {"TVANE_MK_BUILTINS=" TOLVANE_SOURCE "/bin/mmake/etc"};
  auto r = altmake("A", {"-f", "o.mk", "stamp"}, env);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 1) << r.out;
  EXPECT_EQ(read_file(dir_of("A") + "/stamp"), read_file(dir_of("A") + "/hello.o"));
  auto d = tv_testing::run({TOLVANE_BIN "/crdump", "hello.o"}, "", {}, std::chrono::seconds(40),
                           dir_of("A"));
  ASSERT_EQ(d.status, 0) << d.out << d.err;
  EXPECT_TRUE(contains(d.out, cc + " -O0 -o hello.o hello.c hello.h")) << d.out;
  r = altmake("A", {"-f", "o.mk", "stamp"}, env);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 1) << r.out;
  EXPECT_TRUE(contains(r.out, "'stamp' is up to date.")) << r.out << r.err;
  EXPECT_FALSE(contains(r.out, "cat ")) << r.out;
  // A changed source makes the inner target, so the outer one is made too.
  write_file(dir_of("A") + "/hello.c", "int main(void) { return 1; }\n");
  r = altmake("A", {"-f", "o.mk", "stamp"}, env);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 2) << r.out;
  EXPECT_TRUE(contains(r.out, "cat hello.o")) << r.out;
  EXPECT_TRUE(fs::is_empty(work / ("tolvane-audit-" + std::to_string(geteuid()))));
  expect_db_clean();
}

}  // namespace

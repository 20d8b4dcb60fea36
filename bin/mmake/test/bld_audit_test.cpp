// tolvmake in a snapshot view: each rebuild runs under the audit and leaves
// a configuration record in ".tvmake.state" (read by crdump); a failing
// script leaves none; a damaged cache is reset by the next build.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bldr_audit.h"
#include "bldr_cr_table.h"
#include "ks/list.h"
#include "testing/support.h"
#include "view/view.h"
#include "view/view_audit.h"
#include "view/view_bld.h"
#include "view/audit_file.h"

namespace fs = std::filesystem;

namespace {

using tv_testing::contains;
using tv_testing::read_file;
using tv_testing::write_file;

class BldAudit : public ::testing::Test {
 protected:
  tv_testing::TempHome home;
  tv_testing::TempDir dir{"bldaudit"};
  std::string area, stg;
  view_handle_t* h = nullptr;

  void SetUp() override {
    fs::copy_file(TVAUDIT_LIB, home.lib() / "libtvaudit.so");
    area = fs::weakly_canonical(dir.path() / "area").string();
    stg = (dir.path() / "view.stg").string();
    ASSERT_EQ(0, ws_create(area.c_str(), nullptr, 0, nullptr)) << view_last_error();
    ASSERT_EQ(0, view_create_from_hostpaths(stg.c_str(), nullptr, nullptr, nullptr, 0, 0, 0,
                                            VIEW_CREATE_SNAPSHOT, 0, nullptr, &h));
    ASSERT_EQ(0, view_create_view_tag_uuid("bldview", stg.c_str(), "", nullptr, VIEW_NO_GPATH,
                                           nullptr, nullptr, 0, 1, 0, nullptr));
    ASSERT_EQ(0, ws_create(area.c_str(), h, 0, nullptr)) << view_last_error();
  }
  void TearDown() override { view_free_handle(h); }

  tv_testing::RunResult make(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {TOLVANE_BIN "/tolvmake"};
    argv.insert(argv.end(), args.begin(), args.end());
    return tv_testing::run(
        argv, "",
        {"ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0", "TMPDIR=" + dir.str(),
         "TVANE_MK_BUILTINS=" TOLVANE_SOURCE "/bin/mmake/etc"},
        std::chrono::seconds(60), area);
  }
  tv_testing::RunResult crdump(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {TOLVANE_BIN "/crdump"};
    argv.insert(argv.end(), args.begin(), args.end());
    return tv_testing::run(argv, "", {}, std::chrono::seconds(60), area);
  }
};

TEST_F(BldAudit, RecordsOfRebuildsFailuresAndADamagedCache) {
  write_file(area + "/hello.c", "int main(void) { return 0; }\n");
  write_file(area + "/hello.h", "#define X 1\n");
  write_file(area + "/Makefile",
             "hello.o: hello.c hello.h\n"
             "\tcat hello.c hello.h > hello.o.tmp && mv hello.o.tmp hello.o\n"
             "bad.o: hello.c\n"
             "\tcat hello.c > bad.o; false\n");
  auto r = make({"hello.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(fs::exists(area + "/.tvmake.state"));
  r = crdump({"hello.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "target: " + area + "/hello.o")) << r.out;
  EXPECT_TRUE(contains(r.out, "cat hello.c hello.h > hello.o.tmp")) << r.out;
  // The sources read (and named in the makefile), and the derived object
  // under its final name.
  EXPECT_TRUE(contains(r.out, "hello.c vob") && contains(r.out, "hello.h vob")) << r.out;
  // Declared, detected and read; the object made was created, written
  // and stored as a new derived object; the build directory was the
  // initial one.
  EXPECT_TRUE(contains(r.out, "hello.c vob 65535 mtype 19 ftype 1 flags 0x7 ")) << r.out;
  EXPECT_TRUE(contains(r.out, "hello.o vob 65535 mtype")) << r.out;
  EXPECT_TRUE(contains(r.out, "hello.o vob 65535 mtype 19 ftype 1 flags 0xaa ")) << r.out;
  EXPECT_TRUE(contains(r.out, "object 0:  vob 65535 mtype 19 ftype 2 flags 0x10 ")) << r.out;
  EXPECT_FALSE(contains(r.out, "hello.o.tmp vob")) << r.out;

  // A failing script stores nothing.
  r = make({"-k", "bad.o"});
  EXPECT_NE(r.status, 0);
  r = crdump({"bad.o"});
  EXPECT_EQ(r.status, 1) << r.out;

  // A damaged cache is reset, and the next rebuild's record is kept.
  std::string bytes = read_file(area + "/.tvmake.state");
  bytes[19] ^= 1;
  write_file(area + "/.tvmake.state", bytes);
  fs::remove(area + "/hello.o");
  r = make({"hello.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = crdump({"hello.o"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = crdump({});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "entries 1 of 20")) << r.out;

  // No audit file is left behind in the private audit directory.
  std::string audits = dir.str() + "/tolvane-audit-" + std::to_string(geteuid());
  ASSERT_TRUE(fs::is_directory(audits));
  EXPECT_EQ((fs::status(audits).permissions() & fs::perms::all), fs::perms::owner_all);
  EXPECT_TRUE(fs::is_empty(audits));
  // At verbosity 3 the audit files are kept, and the builder says where.
  fs::remove(area + "/hello.o");
  auto kept = tv_testing::run(
      {TOLVANE_BIN "/tolvmake", "hello.o"}, "",
      {"ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0", "TMPDIR=" + dir.str(),
       "TVANE_MK_BUILTINS=" TOLVANE_SOURCE "/bin/mmake/etc", "TVANE_VERBOSITY=3"},
      std::chrono::seconds(60), area);
  ASSERT_EQ(kept.status, 0) << kept.out << kept.err;
  EXPECT_TRUE(contains(kept.err, "Leaving audit files in \"" + audits + "\"")) << kept.err;
  EXPECT_FALSE(fs::is_empty(audits));
  EXPECT_TRUE(
      contains(kept.out, "Rebuilding \"hello.o\" ========\n*** Config records are enabled ***\n"))
      << kept.out;
  // A directory the user names takes them instead.
  fs::remove(area + "/hello.o");
  const std::string named = dir.str() + "/named";
  fs::create_directories(named);
  kept =
      tv_testing::run({TOLVANE_BIN "/tolvmake", "hello.o"}, "",
                      {"ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
                       "TMPDIR=" + dir.str(), "TVANE_MK_BUILTINS=" TOLVANE_SOURCE "/bin/mmake/etc",
                       "TVANE_VERBOSITY=3", "TVANE_AUDIT_TMPDIR=" + named},
                      std::chrono::seconds(60), area);
  ASSERT_EQ(kept.status, 0) << kept.out << kept.err;
  EXPECT_TRUE(contains(kept.err, "Leaving audit files in \"" + named + "\"")) << kept.err;
  EXPECT_FALSE(fs::is_empty(named));
}

// Rebuilding a target written in place gives a new derived object whose
// record supersedes the old one (the made file is the view's derived object
// after the first build, so the audit gives the rewrite a new OID).
// A script that removes its raw log or the audit file fails its target and
// stores no record: the builder keeps both open for the audit, yet reads
// and writes them as their names find them.
TEST_F(BldAudit, AScriptThatRemovesItsAuditFilesStoresNothing) {
  write_file(area + "/in.c", "i\n");
  for (const char* env : {"TOLVANE_AUDIT_LOG", "TOLVANE_AUDIT_FILE"}) {
    write_file(area + "/Makefile",
               std::string("gone.o: in.c\n\tcat in.c > gone.o; rm -f \"$$") + env + "\"\n");
    fs::remove(area + "/gone.o");
    auto r = make({"gone.o"});
    EXPECT_NE(r.status, 0) << env << r.out << r.err;
    r = crdump({"gone.o"});
    EXPECT_EQ(r.status, 1) << env << r.out;
  }
}

// A make's script audits take turns on one audit file: each script finds
// it at the same name and inode, emptied of the last target's records, and
// the make removes it when it ends.  Audit files kept for inspection are
// one a script, as before; a script that removed the shared file leaves
// the next target a new one.
TEST_F(BldAudit, AMakesScriptAuditsShareOneEmptiedAuditFile) {
  const std::string seen = dir.str() + "/seen";  // outside every audited root
  const std::string note = "\tstat -c '%n %i %s' \"$$TOLVANE_AUDIT_FILE\" >> " + seen + "\n";
  for (const char* n : {"a", "b", "c"}) write_file(area + "/" + n + ".c", std::string(n) + "\n");
  write_file(area + "/Makefile",
             "all: a.o b.o c.o\n"
             "a.o: a.c\n\tcat a.c > a.o\n" +
                 note + "b.o: b.c\n\tcat b.c > b.o\n" + note + "c.o: c.c\n\tcat c.c > c.o\n" +
                 note + "gone.o: a.c\n\tcat a.c > gone.o; rm -f \"$$TOLVANE_AUDIT_FILE\"\n");
  auto lines = [&] {
    std::vector<std::string> out;
    std::istringstream in(read_file(seen));
    for (std::string l; std::getline(in, l);) out.push_back(l);
    fs::remove(seen);
    return out;
  };
  const std::string audits = dir.str() + "/tolvane-audit-" + std::to_string(geteuid());
  auto r = make({"all"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].substr(got[0].size() - 2), " 0") << got[0];
  EXPECT_EQ(got[1], got[0]);
  EXPECT_EQ(got[2], got[0]);
  EXPECT_TRUE(fs::is_empty(audits));
  // Each record holds its own script's reads only.
  for (const char* n : {"a", "b", "c"}) {
    r = crdump({std::string(n) + ".o"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* m : {"a", "b", "c"})
      EXPECT_EQ(contains(r.out, ": " + std::string(m) + ".c vob"), *n == *m) << n << r.out;
  }

  // Kept for inspection: one audit file a script.
  for (const char* n : {"a.o", "b.o", "c.o"}) fs::remove(area + "/" + n);
  auto kept = tv_testing::run(
      {TOLVANE_BIN "/tolvmake", "all"}, "",
      {"ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0", "TMPDIR=" + dir.str(),
       "TVANE_MK_BUILTINS=" TOLVANE_SOURCE "/bin/mmake/etc", "TVANE_VERBOSITY=3"},
      std::chrono::seconds(60), area);
  ASSERT_EQ(kept.status, 0) << kept.out << kept.err;
  got = lines();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_NE(got[0], got[1]);
  EXPECT_NE(got[1], got[2]);
  for (const auto& e : fs::directory_iterator(audits)) fs::remove(e.path());

  // The shared file removed by a script: that target fails, the next one
  // audits into a new file, and nothing is left behind.
  for (const char* n : {"a.o", "c.o"}) fs::remove(area + "/" + n);
  r = make({"-k", "a.o", "gone.o", "c.o"});
  EXPECT_NE(r.status, 0) << r.out << r.err;
  got = lines();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].substr(got[1].size() - 2), " 0") << got[1];
  EXPECT_EQ(crdump({"gone.o"}).status, 1);
  r = crdump({"c.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, ": c.c vob") && !contains(r.out, ": a.c vob")) << r.out;
  EXPECT_TRUE(fs::is_empty(audits));
}

// A script that puts a file of its own at its audit file's name, or keeps
// its audit file under a second name, keeps it as it left it: the next
// target audits into a new file and the make leaves nothing behind.
TEST_F(BldAudit, AScriptsOwnFileAtItsAuditNameIsNotTheNextTargetsAudit) {
  const std::string kept = dir.str() + "/kept";
  const std::string audits = dir.str() + "/tolvane-audit-" + std::to_string(geteuid());
  for (const char* n : {"a", "b"}) write_file(area + "/" + n + ".c", std::string(n) + "\n");
  for (const std::string& tamper :
       std::vector<std::string>{"rm -f \"$$TOLVANE_AUDIT_FILE\"; : > \"$$TOLVANE_AUDIT_FILE\"",
                                "ln \"$$TOLVANE_AUDIT_FILE\" " + kept}) {
    fs::remove(kept);
    for (const char* n : {"a.o", "b.o"}) fs::remove(area + "/" + n);
    write_file(area + "/Makefile", "all: a.o b.o\na.o: a.c\n\tcat a.c > a.o; " + tamper +
                                       "\nb.o: b.c\n\tcat b.c > b.o\n");
    auto r = make({"all"});
    ASSERT_EQ(r.status, 0) << tamper << r.out << r.err;
    std::string left;
    if (fs::exists(audits))
      for (const auto& e : fs::directory_iterator(audits)) left += e.path().string() + "\n";
    EXPECT_TRUE(left.empty()) << tamper << ": " << left;
    if (fs::exists(kept)) {
      EXPECT_FALSE(contains(read_file(kept), "b.c")) << tamper;
    }
    r = crdump({"b.o"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, ": b.c vob") && !contains(r.out, ": a.c vob")) << r.out;
  }
}

TEST_F(BldAudit, RebuildInPlaceGivesANewRecord) {
  write_file(area + "/in.c", "one\n");
  write_file(area + "/Makefile", "out.o: in.c\n\tcat in.c > out.o\n");
  auto r = make({"out.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  auto first = crdump({"out.o"});
  ASSERT_EQ(first.status, 0) << first.err;
  write_file(area + "/in.c", "two\n");
  fs::last_write_time(area + "/in.c", fs::last_write_time(area + "/out.o") + std::chrono::hours(1));
  r = make({"out.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  auto second = crdump({"out.o"});
  ASSERT_EQ(second.status, 0) << second.err;
  auto made = [](const std::string& out) {
    size_t at = out.find("flags 0xaa ");
    at = out.find("  oid ", at);
    return at == std::string::npos ? std::string() : out.substr(at + 6, 36);
  };
  ASSERT_FALSE(made(first.out).empty()) << first.out;
  EXPECT_NE(made(first.out), made(second.out)) << first.out << second.out;
  // One dead entry of two compacts the cache: the new record alone is left.
  r = crdump({});
  EXPECT_TRUE(contains(r.out, "entries 1 of 21")) << r.out;
  EXPECT_TRUE(contains(r.out, "entry 0: " + made(second.out) + " record at 20 ")) << r.out;
}

// A build that remakes nothing leaves the view's storage and the record
// cache as they were, to the byte and the modification time.
TEST_F(BldAudit, NoOpBuildWritesNothingToTheView) {
  write_file(area + "/in.c", "one\n");
  write_file(area + "/Makefile", "out.o: in.c\n\tcat in.c > out.o\n");
  auto r = make({"out.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  auto snapshot = [&] {
    std::map<std::string, std::string> files;
    for (const std::string& d : {stg, area})
      for (const auto& e : fs::recursive_directory_iterator(d))
        if (e.is_regular_file())
          files[e.path().string()] = read_file(e.path().string()) + "@" +
                                     std::to_string(e.last_write_time().time_since_epoch().count());
    return files;
  };
  auto before = snapshot();
  r = make({"out.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "`out.o' is up to date.")) << r.out;
  EXPECT_EQ(before, snapshot());
  write_file(area + "/in.c", "two\n");
  fs::last_write_time(area + "/in.c", fs::last_write_time(area + "/out.o") + std::chrono::hours(1));
  r = make({"out.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ("two\n", read_file(area + "/out.o"));
}

// A private file two targets read, changed in place between their builds
// (by hand, or by a script appending to it): each reader is rebuilt alone
// (the first one's audit reads the new data again), and then nothing is.
TEST_F(BldAudit, FileChangedInPlaceRebuildsEachReader) {
  write_file(area + "/shared.inc", "one\n");
  write_file(area + "/log.txt", "one\n");
  write_file(area + "/Makefile",
             "a.out: shared.inc\n\tcat shared.inc > a.out\n"
             "b.out: shared.inc\n\tcat shared.inc > b.out\n"
             "c.out: log.txt\n\tcat log.txt > c.out\n"
             "d.out: log.txt\n\tcat log.txt > d.out\n"
             "add:\n\techo two >> log.txt\n");
  const std::vector<std::string> all = {"a.out", "b.out", "c.out", "d.out"};
  auto r = make(all);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  {
    std::ofstream f(area + "/shared.inc", std::ios::app);
    f << "two\n";
  }
  r = make({"add"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const std::string& t : all) {
    r = make({t});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "cat ")) << t << r.out;
    EXPECT_EQ(read_file(area + "/" + t), "one\ntwo\n") << t;
  }
  r = make(all);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const std::string& t : all)
    EXPECT_TRUE(contains(r.out, "`" + t + "' is up to date.")) << r.out;
  EXPECT_FALSE(contains(r.out, "cat ")) << r.out;
}

// A script that deletes and makes its output again, over a file that only
// its first attempt wrote: one derived object, no interference; a file the
// script only looked at is not in the record.
TEST_F(BldAudit, DeleteAndRecreateWithinOneScript) {
  write_file(area + "/in.c", "one\n");
  write_file(area + "/Makefile",
             "t.o: in.c\n\tcat in.c > t.o; rm t.o; test -e Makefile; cat in.c in.c > t.o\n");
  auto r = make({"t.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(contains(r.err, "Interference")) << r.err;
  r = crdump({"t.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "t.o vob 65535 mtype 19 ftype 1 flags 0xaa ")) << r.out;
  EXPECT_TRUE(contains(r.out, "in.c vob 65535 mtype 19 ftype 1 flags 0x7 ")) << r.out;
  EXPECT_FALSE(contains(r.out, "Makefile vob")) << r.out;
}

// A make run by a script inside the audit that finds everything up to date
// places its marker in the outer audit: the outer target made nothing new
// and counts as reused, so what depends on it is not rebuilt for it.
TEST_F(BldAudit, InnerMakeThatAvoidedEverythingIsNoRebuild) {
  write_file(area + "/x.c", "x\n");
  write_file(area + "/sub.mk", "x.c:\n");
  write_file(area + "/Makefile",
             "prog: sub\n\tcat x.c > prog\nsub:\n\t" TOLVANE_BIN "/tolvmake -f sub.mk x.c\n");
  auto r = make({"prog"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(fs::exists(area + "/prog"));
  r = make({"prog"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "`prog' is up to date.")) << r.out << r.err;
  EXPECT_FALSE(contains(r.out, "cat x.c > prog")) << r.out;
}

// A make run by a script audits its own rebuilds: their records are in its
// directory's cache, not in the outer record, which goes on with what the
// outer script did after the inner make; a second run reuses both.
TEST_F(BldAudit, InnerMakeAuditsItsOwnRebuilds) {
  fs::create_directories(area + "/sub");
  write_file(area + "/sub/x.c", "x\n");
  write_file(area + "/sub/Makefile", "x.o: x.c\n\tcat x.c > x.o\n");
  write_file(area + "/Makefile",
             "stamp:\n\tcd sub && " TOLVANE_BIN "/tolvmake x.o\n\tcat sub/x.o > stamp\n");
  auto r = make({"stamp"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(fs::exists(area + "/sub/.tvmake.state")) << r.out << r.err;
  auto inner = tv_testing::run({TOLVANE_BIN "/crdump", "x.o"}, "", {}, std::chrono::seconds(60),
                               area + "/sub");
  ASSERT_EQ(inner.status, 0) << inner.out << inner.err;
  EXPECT_TRUE(contains(inner.out, "target: " + area + "/sub/x.o")) << inner.out;
  EXPECT_TRUE(contains(inner.out, "cat x.c > x.o")) << inner.out;
  auto outer = crdump({"stamp"});
  ASSERT_EQ(outer.status, 0) << outer.out << outer.err;
  EXPECT_TRUE(contains(outer.out, "stamp vob 65535 mtype 19 ftype 1 flags 0xaa ")) << outer.out;
  // The inner make's object is read by the outer script, not made by it.
  EXPECT_TRUE(contains(outer.out, "sub/x.o vob")) << outer.out;
  EXPECT_FALSE(contains(outer.out, "sub/x.o vob 65535 mtype 19 ftype 1 flags 0xaa")) << outer.out;
  EXPECT_FALSE(contains(outer.out, "x.c vob")) << outer.out;
  std::string audits = dir.str() + "/tolvane-audit-" + std::to_string(geteuid());
  EXPECT_TRUE(fs::is_empty(audits)) << "the audit files of both makes are removed";
  r = make({"stamp"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "`stamp' is up to date.")) << r.out << r.err;

  // An inner make that audits nothing itself leaves its work to the outer
  // record.
  write_file(area + "/sub/Makefile", "y.o: x.c\n\tcat x.c > y.o\n");
  write_file(area + "/Makefile",
             "plain:\n\tcd sub && TOLVMAKE_NO_AUDIT=1 " TOLVANE_BIN "/tolvmake y.o\n");
  r = make({"plain"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  outer = crdump({"plain"});
  ASSERT_EQ(outer.status, 0) << outer.out << outer.err;
  EXPECT_TRUE(contains(outer.out, "sub/y.o vob 65535 mtype 19 ftype 1 flags 0xaa ")) << outer.out;
}

// The start of a script's audit: the initial directory, the declared
// dependencies and the makefiles each in their phase, then the script's;
// a file that is not there is passed over (a makefile with a message); the
// cleanup removes the file.  A start that cannot run leaves nothing.
TEST_F(BldAudit, ScriptAuditStartPhasesAndCleanup) {
  namespace au = view::audit;
  write_file(area + "/dep.c", "d\n");
  write_file(area + "/Makefile", "all:\n");
  std::string old_cwd = fs::current_path().string();
  fs::current_path(area);
  std::string audits = dir.str() + "/tolvane-audit-" + std::to_string(geteuid());
  setenv("TMPDIR", dir.str().c_str(), 1);
  list_handle_t patts = list_create(nullptr, 0), makefiles = list_create(nullptr, 0);
  list_append(patts, const_cast<char*>("t%"));
  list_append(makefiles, const_cast<char*>("Makefile"));
  list_append(makefiles, const_cast<char*>("gone.mk"));
  const char* deps[] = {"dep.c", "missing.h"};
  std::vector<std::string> seen;
  bldr_cm_audit_req_t q{};
  q.curr_wd = area.c_str();
  q.tgt_name = "t.o";
  q.kfs_count = 2;
  q.kfs_predefs = deps;
  q.makefiles_in_config_rec = patts;
  q.makefiles_list = makefiles;
  q.seen = &seen;
  char* pn = nullptr;
  ASSERT_EQ(0, bldr_cr_start_script_audit(&q, &pn)) << view_last_error();
  ASSERT_NE(nullptr, pn);
  EXPECT_EQ(audits, fs::path(pn).parent_path().string());
  EXPECT_EQ(fs::perms(0600), fs::status(pn).permissions() & fs::perms::all);
  EXPECT_EQ(std::vector<std::string>{area + "/dep.c"}, seen);
  // Everything the builder tells the audit is in the log before the
  // script runs, the build script's marker last.
  // (A marker is the raw log's fixed part alone, 56 bytes: its operation,
  // 11, at 4 and its number at 52, little-endian.)
  const std::string raw_log = read_file(std::string(pn) + ".raw");
  ASSERT_GE(raw_log.size(), 56u);
  const auto* last = reinterpret_cast<const unsigned char*>(raw_log.data() + raw_log.size() - 56);
  EXPECT_EQ(11, last[4] | last[5] << 8);
  EXPECT_EQ(au::kBuildScript, last[52] | last[53] << 8 | last[54] << 16 | last[55] << 24);
  ASSERT_EQ(0, bldr_cr_stop_audit());
  std::vector<au::Rec> rs;
  std::string err;
  ASSERT_EQ(0, au::read_all(pn, &rs, &err)) << err;
  std::vector<uint32_t> markers;
  uint32_t phase = 0, dep_phase = 99, makefile_phase = 99;
  for (const au::Rec& r : rs) {
    if (r.type == au::kMarker) markers.push_back(phase = r.marker);
    if (r.type == au::kLookup && r.name == "dep.c") dep_phase = phase;
    if (r.type == au::kLookup && r.name == "Makefile") makefile_phase = phase;
    EXPECT_NE("missing.h", r.name);
  }
  EXPECT_EQ(
      (std::vector<uint32_t>{au::kInitialDir, au::kPredefDeps, au::kMakefiles, au::kBuildScript}),
      markers);
  EXPECT_EQ(au::kPredefDeps, dep_phase);
  EXPECT_EQ(au::kMakefiles, makefile_phase);
  std::string path = pn;
  bldr_cr_cleanup_audit(pn);
  EXPECT_FALSE(fs::exists(path));
  bldr_cr_cleanup_audit(nullptr);

  // A file left by an earlier audit of this process: the next name is the
  // next number, and a cleanup from there removes both, unless the audit
  // files are to be kept.
  char name[1024], pid[16];
  const char *tmpdir = nullptr, *host = nullptr;
  unsigned seq = 9;
  ASSERT_EQ(0,
            bldr_cr_get_unique_audit_pn(&tmpdir, &seq, &host, sizeof pid, pid, sizeof name, name));
  EXPECT_EQ(0u, seq);
  const std::string first = name;
  ASSERT_EQ(0,
            bldr_cr_get_unique_audit_pn(&tmpdir, &seq, &host, sizeof pid, pid, sizeof name, name));
  EXPECT_EQ(1u, seq);
  EXPECT_EQ(first.substr(0, first.size() - 3) + "001", name);
  bldr_cr_keep_audit_files = true;
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, bldr_cr_cleanup_audit_files(name, seq, tmpdir, host, pid));
  EXPECT_TRUE(contains(testing::internal::GetCapturedStderr(), "Leaving audit files in"));
  EXPECT_TRUE(fs::exists(first) && fs::exists(name));
  bldr_cr_keep_audit_files = false;
  EXPECT_EQ(0, bldr_cr_cleanup_audit_files(name, seq, tmpdir, host, pid));
  EXPECT_FALSE(fs::exists(first) || fs::exists(name));
  char tiny[8];
  EXPECT_EQ(1001,
            bldr_cr_get_unique_audit_pn(&tmpdir, &seq, &host, sizeof pid, pid, sizeof tiny, tiny));
  EXPECT_TRUE(fs::is_empty(audits)) << "a name that does not fit takes no file";

  // Without the audit library the start fails and leaves nothing running.
  fs::remove(home.lib() / "libtvaudit.so");
  pn = reinterpret_cast<char*>(1);
  EXPECT_EQ(1001, bldr_cr_start_script_audit(&q, &pn));
  EXPECT_EQ(nullptr, pn);
  uint32_t flags = 0;
  char buf[1024];
  ASSERT_EQ(0, view_audit_get_state(nullptr, buf, sizeof buf, &flags));
  EXPECT_EQ(0u, flags);
  EXPECT_TRUE(fs::is_empty(audits));
  list_destroy(&patts);
  list_destroy(&makefiles);
  unsetenv("TMPDIR");
  fs::current_path(old_cwd);

  // Nor does a rebuild run unaudited: the target fails, saying why.
  write_file(area + "/Makefile", "t.o: dep.c\n\tcat dep.c > t.o\n");
  auto r = make({"t.o"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(contains(r.err, "Unable to start KFS audit - ")) << r.out << r.err;
  EXPECT_FALSE(fs::exists(area + "/t.o"));
}

// The first audit name a process takes removes the audit files of this
// host's processes that no longer run (a killed make leaves its own), and
// keeps those of running processes, other hosts, other names and links.
TEST_F(BldAudit, FirstAuditNameSweepsFilesOfEndedProcesses) {
  namespace au = view::audit;
  setenv("TMPDIR", dir.str().c_str(), 1);
  const std::string audits = dir.str() + "/tolvane-audit-" + std::to_string(geteuid());
  fs::create_directory(audits);
  fs::permissions(audits, fs::perms::owner_all);
  char h[256] = "";
  ASSERT_EQ(0, gethostname(h, sizeof h - 1));
  const std::string host = h;
  pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(child, waitpid(child, nullptr, 0));
  const std::string dead = au::file_name(audits, host, child, 3);
  const std::string live = au::file_name(audits, host, getppid(), 0);
  const std::vector<std::string> swept = {dead, dead + ".raw",
                                          au::file_name(audits, host, child, 0)};
  const std::vector<std::string> kept = {live, live + ".raw",
                                         au::file_name(audits, "other" + host, child, 0),
                                         dead + ".keep", audits + "/bexec" + std::to_string(child)};
  for (const std::string& f : swept) write_file(f, "x");
  for (const std::string& f : kept) write_file(f, "x");
  const std::string linked = au::file_name(audits, host, child, 7);
  fs::create_symlink(dead + ".keep", linked);
  char name[1024], pid[16];
  const char *tmpdir = nullptr, *hostp = nullptr;
  unsigned seq = 0;
  ASSERT_EQ(0,
            bldr_cr_get_unique_audit_pn(&tmpdir, &seq, &hostp, sizeof pid, pid, sizeof name, name));
  for (const std::string& f : swept) EXPECT_FALSE(fs::exists(f)) << f;
  for (const std::string& f : kept) EXPECT_TRUE(fs::exists(f)) << f;
  EXPECT_TRUE(fs::is_symlink(linked));
  EXPECT_TRUE(fs::exists(name));
  EXPECT_EQ(0, bldr_cr_cleanup_audit_files(name, seq, tmpdir, hostp, pid));
  unsetenv("TMPDIR");
}

// The per-user audit directory is made private when missing and refused when
// it is not a private directory; an audit file that cannot be removed is
// warned of (and, when asked, the audit files are kept from then on).
TEST_F(BldAudit, AuditDirectoryMustBePrivateAndAFileLeftIsWarnedOf) {
  setenv("TMPDIR", dir.str().c_str(), 1);
  const std::string audits = dir.str() + "/tolvane-audit-" + std::to_string(geteuid());
  char name[1024], pid[16];
  const char *tmpdir = nullptr, *host = nullptr;
  unsigned seq = 0;
  ASSERT_EQ(0,
            bldr_cr_get_unique_audit_pn(&tmpdir, &seq, &host, sizeof pid, pid, sizeof name, name));
  EXPECT_EQ(fs::perms::owner_all, fs::status(audits).permissions() & fs::perms::all);
  EXPECT_EQ(0, bldr_cr_cleanup_audit_files(name, 0, "", "", ""));
  EXPECT_FALSE(fs::exists(name));

  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case refused[] = {
      {"open to the group", [&] { fs::permissions(audits, fs::perms(0750)); }},
      {"a file",
       [&] {
         fs::remove_all(audits);
         write_file(audits, "x");
       }},
      {"a link to a private directory",
       [&] {
         fs::remove(audits);
         fs::create_directory(dir.str() + "/elsewhere");
         fs::permissions(dir.str() + "/elsewhere", fs::perms::owner_all);
         fs::create_directory_symlink(dir.str() + "/elsewhere", audits);
       }},
      {"one that cannot be made",
       [&] { setenv("TMPDIR", (dir.str() + "/missing/deeper").c_str(), 1); }},
  };
  for (const Case& c : refused) {
    c.make();
    testing::internal::CaptureStderr();
    EXPECT_EQ(1001,
              bldr_cr_get_unique_audit_pn(&tmpdir, &seq, &host, sizeof pid, pid, sizeof name, name))
        << c.what;
    EXPECT_TRUE(contains(testing::internal::GetCapturedStderr(), "is not a private directory"))
        << c.what;
  }
  setenv("TMPDIR", dir.str().c_str(), 1);
  fs::remove(audits);

  // A directory at the audit file's name cannot be removed as a file.
  const std::string stuck = dir.str() + "/stuck";
  fs::create_directory(stuck);
  setenv("TVANE_AUTO_SAVE_AUDIT_FILES", "1", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, bldr_cr_cleanup_audit_files(stuck.c_str(), 0, "", "", ""));
  EXPECT_TRUE(contains(testing::internal::GetCapturedStderr(),
                       "Unable to remove \"" + stuck + "\" - Is a directory"));
  EXPECT_TRUE(bldr_cr_keep_audit_files);
  bldr_cr_keep_audit_files = false;
  unsetenv("TVANE_AUTO_SAVE_AUDIT_FILES");
  unsetenv("TMPDIR");
}

// An incremental target that its script renames onto its name keeps the
// earlier build's dependencies, in a directory this build did not touch
// too, and says that a rename made it.
TEST_F(BldAudit, IncrementalTargetRenamedOntoItsNameKeepsEarlierDependencies) {
  fs::create_directories(area + "/one");
  fs::create_directories(area + "/two");
  write_file(area + "/one/a.txt", "a\n");
  write_file(area + "/two/b.txt", "b\n");
  auto script = [](const std::string& in) {
    return ".INCREMENTAL_TARGET: lib.a\nlib.a: " + in + "\n\tif [ -f lib.a ]; then cat lib.a " +
           in + " > lib.tmp; else cat " + in + " > lib.tmp; fi; mv lib.tmp lib.a\n";
  };
  write_file(area + "/i1.mk", script("one/a.txt"));
  write_file(area + "/i2.mk", script("two/b.txt"));
  auto r = make({"-f", "i1.mk", "lib.a"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = make({"-f", "i2.mk", "lib.a"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ("a\nb\n", read_file(area + "/lib.a"));
  r = crdump({"lib.a"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "one/a.txt vob 65535 mtype 19 ftype 1 flags 0x2007 ")) << r.out;
  EXPECT_TRUE(contains(r.out, "one vob 65535 mtype 19 ftype 2 flags 0x2000 ")) << r.out;
  EXPECT_TRUE(contains(r.out, "two/b.txt vob 65535 mtype 19 ftype 1 flags 0x7 ")) << r.out;
  EXPECT_TRUE(contains(r.out, "lib.a vob 65535 mtype 19 ftype 1 flags 0x48aa ")) << r.out;
  EXPECT_FALSE(contains(r.out, "lib.tmp vob")) << r.out;
}

// A scripted child under view_audit_start, its audit read into the audit
// table and processed: the flags per case, a rewritten derived object
// becomes a new one, a file deleted and made again trips no interference
// check, a plain file rewritten in place is reported and stored not.
// The start of an audit on a name handed in: an existing file of ours is
// emptied and audited, a link at the name is refused and its file untouched.
TEST_F(BldAudit, StartOnANameHandedInEmptiesItsFileAndNeverFollowsALink) {
  const fs::path here = fs::current_path();
  fs::current_path(area);
  const std::string file = dir.str() + "/handed.audit", target = dir.str() + "/target",
                    link = dir.str() + "/link.audit";
  write_file(file, "old records");
  ASSERT_EQ(0, bldr_cr_start_audit(file.c_str()));
  EXPECT_EQ(0u, fs::file_size(file)) << "emptied at the start";
  EXPECT_EQ(0, bldr_cr_stop_audit());
  write_file(target, "t");
  fs::create_symlink(target, link);
  EXPECT_EQ(1001, bldr_cr_start_audit(link.c_str()));
  EXPECT_EQ("t", read_file(target));
  fs::current_path(here);
}

TEST_F(BldAudit, ScriptedChildUnderTheAuditGivesTheFlagsPerCase) {
  for (const char* f : {"in.c", "dobj", "old.txt", "tmp", "gone"})
    write_file(area + "/" + f, "x\n");
  tbs_oid_t dobj_oid{};
  tbs_oid_create(&dobj_oid);
  ASSERT_EQ(0, view_obj_register(h, (area + "/dobj").c_str(), 22, &dobj_oid, nullptr));
  const std::string file = dir.str() + "/ba.audit";
  write_file(file, "");
  const fs::path here = fs::current_path();
  fs::current_path(area);
  ASSERT_EQ(0, view_audit_start(file.c_str(), 0)) << view_last_error();
  ASSERT_EQ(0, view_audit_marker(view::audit::kBuildScript));
  int rc = std::system(
      "cat in.c > new.o; echo r > dobj; echo w > old.txt; mv tmp final; rm gone; "
      "echo a > t; rm t; echo b > t");
  ASSERT_EQ(0, view_audit_stop()) << view_last_error();
  fs::current_path(here);
  ASSERT_EQ(0, rc);
  bldr_cr_audit_table_t* t = bldr_cr_create_audit_table(false);
  ws_get_view(area.c_str(), &t->view);
  int fd = open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, bldr_cr_read_audit_file(t, fd));
  close(fd);
  auto flags_of = [&](const std::string& name) -> std::string {
    for (const bldr_cr_obj_rec_t* r : t->objs)
      if (r->name == name && !(r->aud & AUD_UNLINKED))
        return std::to_string(r->flags) + "/" + std::to_string(r->aud);
    return "none";
  };
  EXPECT_EQ(flags_of("in.c"), std::to_string(OBJDESC_DEP | OBJDESC_READ) + "/0");
  EXPECT_EQ(flags_of("new.o"),
            std::to_string(OBJDESC_DEP | OBJDESC_CREATED | OBJDESC_WRITTEN) + "/0");
  EXPECT_EQ(flags_of("gone"), "none") << "removed";
  bldr_cr_proc_args_t pa;
  pa.target = area + "/new.o";
  bldr_cr_proc_out_t out;
  testing::internal::CaptureStderr();
  ASSERT_EQ(0, bldr_cr_process_audit_table(t, pa, &out));
  std::string err = testing::internal::GetCapturedStderr();
  std::vector<std::string> made;
  for (const bldr_cr_obj_rec_t* r : out.new_dos) made.push_back(r->name);
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, (std::vector<std::string>{"dobj", "new.o", "t"})) << err;
  for (const bldr_cr_obj_rec_t* r : out.new_dos)
    EXPECT_TRUE(r->name != "dobj" || !tbs_oid_eq(&r->oid, &dobj_oid)) << "a new derived object";
  EXPECT_TRUE(contains(err, "Existing object \"" + area + "/old.txt\" rewritten during rebuild;"))
      << err;
  EXPECT_FALSE(contains(err, "Interference")) << err;
  bldr_cr_destroy_audit_table(t);
}

}  // namespace

// A .JAVAC project of three classes whose A and B need each other, built
// with javac in the view: the audits leave discovered dependency files
// beside the classes, the cycle search finds A and B, and each names the
// other as a cotarget; the next make finds everything up to date.
TEST_F(BldAudit, JavaCycleIsFoundAndReconciled) {
#ifndef BLD_JAVAC
  GTEST_SKIP() << "no javac on this machine";
#else
  write_file(area + "/A.java", "public class A { B b; }\n");
  write_file(area + "/B.java", "public class B { A a; }\n");
  write_file(area + "/C.java", "public class C { A a; }\n");
  write_file(area + "/Makefile",
             ".JAVAC:\n"
             "all: A.class C.class\n"
             "C.class: C.java\n\t" BLD_JAVAC
             " -cp . C.java\n"
             "A.class + B.class: A.java B.java\n\t" BLD_JAVAC " -cp . A.java B.java\n");
  auto r = make({"all"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string a = read_file(area + "/A.class.dep"), b = read_file(area + "/B.class.dep");
  EXPECT_TRUE(contains(a, "<cotarget name=B.class path=" + area + "/B.class inner=false />"))
      << a << r.err;
  EXPECT_TRUE(contains(b, "<cotarget name=A.class path=" + area + "/A.class inner=false />"))
      << b << r.err;
  EXPECT_TRUE(contains(a, "<mysource path=" + area + "/A.java />")) << a;
  std::string c = read_file(area + "/C.class.dep");
  EXPECT_TRUE(contains(c, "<target name=A.class path=" + area + "/A.class")) << c;
  EXPECT_FALSE(contains(c, "<cotarget")) << c;
  // The discovered files are derived objects of the view with records.
  r = crdump({"A.class.dep"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  r = make({"all"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(contains(r.out, "javac")) << r.out;

  // A newer A.java rebuilds the cycle, and C.class after it: C's
  // discovered dependency on A.class is one of its dependencies.
  fs::last_write_time(area + "/A.java",
                      fs::last_write_time(area + "/C.class") + std::chrono::hours(1));
  r = make({"all"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "A.java B.java")) << r.out;
  EXPECT_TRUE(contains(r.out, "C.java")) << r.out;

  // A class whose discovered dependency file went missing is named.
  fs::remove(area + "/C.class.dep");
  r = make({"C.class"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "No discovered dependency file was found for target \"C.class\","))
      << r.err;
#endif
}

// A Java build whose accesses cannot be put into families (a source read
// for another class that the build does not compile) still builds: the
// analysis is given up with a warning.
TEST_F(BldAudit, FailedJavaAnalysisStillBuilds) {
#ifndef BLD_JAVAC
  GTEST_SKIP() << "no javac on this machine";
#else
  write_file(area + "/A.java", "public class A { B b; }\n");
  write_file(area + "/B.java", "public class B { }\n");
  write_file(area + "/Makefile", ".JAVAC:\nA.class: A.java\n\t" BLD_JAVAC
                                 " -implicit:none -sourcepath . -cp . A.java\n");
  auto r = make({"A.class"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(fs::exists(area + "/A.class"));
  EXPECT_TRUE(contains(r.err, "Failed to infer the .JAVAC family for \"" + area + "/B.java\"."))
      << r.err;
  EXPECT_TRUE(contains(r.err, "Failed to infer .class dependencies of target A.class.")) << r.err;
  EXPECT_TRUE(contains(r.err, "(This may result in incorrect rebuilds of this target.)")) << r.err;
#endif
}

// Rebuilds on executors (tolvmake -J) run under the same audit and leave
// the records a serial build leaves.
TEST_F(BldAudit, ParallelRebuildsLeaveTheSerialRecords) {
  fs::create_directories(home.path() / "bin");
  write_file((home.path() / "bin" / "tvbrkd").string(), "");
  fs::permissions(home.path() / "bin" / "tvbrkd", fs::perms::owner_all);
  write_file(area + "/a.c", "alpha\n");
  write_file(area + "/b.c", "beta\n");
  write_file(area + "/Makefile",
             "all: a.o b.o c.o\n"
             "a.o: a.c\n\tcat a.c > a.o\n"
             "b.o: b.c\n\tcat b.c > b.o\n"
             "c.o: a.c b.c\n\tcat a.c b.c > c.o\n");
  auto run = [&](const std::vector<std::string>& args) {
    std::vector<std::string> argv = {TOLVANE_BIN "/tolvmake"};
    argv.insert(argv.end(), args.begin(), args.end());
    return tv_testing::run(
        argv, "",
        {"ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0", "TMPDIR=" + dir.str(),
         "TVANE_MK_BUILTINS=" TOLVANE_SOURCE "/bin/mmake/etc",
         "TVANE_BEXEC_PN=" TOLVANE_BIN "/bexec", "TVANE_BEXEC_TIMEOUT=1",
         "TVANE_BUILD_SUPPRESS_TIMES=1"},
        std::chrono::seconds(60), area);
  };
  // The records without what differs between two builds of the same
  // thing: times, object ids and the build's own numbers.
  auto records = [&] {
    std::string all;
    for (const char* t : {"a.o", "b.o", "c.o"}) {
      auto d = crdump({t});
      EXPECT_EQ(d.status, 0) << t << d.err;
      std::istringstream in(d.out);
      std::string line;
      while (std::getline(in, line))
        if (contains(line, "target:") || contains(line, " vob ") || contains(line, "cat "))
          all += line.substr(0, line.find(" mtype")) + "\n";
    }
    return all;
  };
  auto r = run({"all"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string serial = records();
  EXPECT_TRUE(contains(serial, "cat a.c b.c > c.o") && contains(serial, "a.c vob") &&
              contains(serial, "c.o vob"))
      << serial;
  for (const char* t : {"a.o", "b.o", "c.o"}) fs::remove(area + "/" + t);
  fs::remove(area + "/.tvmake.state");
  r = run({"-J", "3", "all"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Finished \"c.o\" on host")) << r.out;
  EXPECT_EQ(records(), serial);
  EXPECT_EQ(read_file(area + "/c.o"), "alpha\nbeta\n");
  // An executor whose audit cannot start runs nothing unaudited either.
  fs::remove(area + "/a.o");
  fs::remove(home.lib() / "libtvaudit.so");
  r = run({"-J", "2", "a.o"});
  EXPECT_NE(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "Build script failed for \"a.o\"")) << r.out << r.err;
  EXPECT_FALSE(fs::exists(area + "/a.o"));
}

// One executor's rebuilds audit into one file, emptied for each, and the
// executor removes it when it ends.
TEST_F(BldAudit, AnExecutorsScriptAuditsShareOneEmptiedAuditFile) {
  fs::create_directories(home.path() / "bin");
  write_file((home.path() / "bin" / "tvbrkd").string(), "");
  fs::permissions(home.path() / "bin" / "tvbrkd", fs::perms::owner_all);
  const std::string seen = dir.str() + "/seen";  // outside every audited root
  const std::string note = "; stat -c '%n %i %s' \"$$TOLVANE_AUDIT_FILE\" >> " + seen + "\n";
  std::string mf = "all: a.o b.o c.o\n";
  for (const char* n : {"a", "b", "c"}) {
    write_file(area + "/" + n + ".c", std::string(n) + "\n");
    mf += std::string(n) + ".o: " + n + ".c\n\tcat " + n + ".c > " + n + ".o" + note;
  }
  write_file(area + "/Makefile", mf);
  auto r = tv_testing::run(
      {TOLVANE_BIN "/tolvmake", "-J", "1", "all"}, "",
      {"ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0", "TMPDIR=" + dir.str(),
       "TVANE_MK_BUILTINS=" TOLVANE_SOURCE "/bin/mmake/etc", "TVANE_BEXEC_PN=" TOLVANE_BIN "/bexec",
       "TVANE_BEXEC_TIMEOUT=1", "TVANE_BUILD_SUPPRESS_TIMES=1"},
      std::chrono::seconds(60), area);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::vector<std::string> got;
  std::istringstream in(read_file(seen));
  for (std::string l; std::getline(in, l);) got.push_back(l);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_TRUE(contains(got[0], "/tolvane-audit-") && got[0].substr(got[0].size() - 2) == " 0")
      << got[0];
  EXPECT_EQ(got[1], got[0]);
  EXPECT_EQ(got[2], got[0]);
  for (const char* n : {"a", "b", "c"}) {
    auto d = crdump({std::string(n) + ".o"});
    ASSERT_EQ(d.status, 0) << d.err;
    for (const char* m : {"a", "b", "c"})
      EXPECT_EQ(contains(d.out, ": " + std::string(m) + ".c vob"), *n == *m) << n << d.out;
  }
  // The executor may still be ending when the builder is done.
  const fs::path audits = dir.path() / ("tolvane-audit-" + std::to_string(geteuid()));
  for (int i = 0; i < 100 && fs::exists(audits) && !fs::is_empty(audits); ++i) usleep(100 * 1000);
  EXPECT_TRUE(!fs::exists(audits) || fs::is_empty(audits));
}

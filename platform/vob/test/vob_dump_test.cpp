// Reformatting a repository's database through the engine tools: a
// schema-53 repository moved to 80 keeps every object, an 80 repository
// reloaded under an open handle stays usable, a bad schema or a damaged
// dump changes nothing, a dump never replaces what is not a dump, what a
// killed load left beside the database is kept, not deleted, and a process
// killed while its load runs leaves the old database for the next reformat.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "testing/support.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

namespace fs = std::filesystem;

namespace {

using tv_testing::read_file;

// The source database's own number and the generation number differ
// between dumps of equal repositories.
std::string norm(const std::string& s) {
  return std::regex_replace(std::regex_replace(s, std::regex(R"(\[ 4 [0-9a-f]+ )"), "[ 4 _ "),
                            std::regex(R"(\[ f [0-9a-f]+ )"), "[ f _ ");
}

// pass1 without its format header line, normalised.
std::string body(const fs::path& dump) {
  std::string p1 = read_file(dump / "pass1_dump_file");
  return norm(p1.substr(p1.find('\n') + 1));
}

// The old databases a load kept ("db.<date>...").
std::vector<std::string> kept(const fs::path& storage) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(storage)) {
    std::string n = e.path().filename().string();
    if (n.rfind("db.2", 0) == 0) out.push_back(n);
  }
  return out;
}

const char* const k53Objects =
    "create\nopen_no_trans\nstart 2 1\n"
    "rep = obj_create 24 here\nset_wk 21 $rep\n"
    "etype = obj_create 13 file\nbtype = obj_create 14 main\n"
    "d = obj_create 2 -\ndb = obj_create 11 - $btype\ndv = obj_create 3 -\n"
    "sprout_main $d $db\nadd_ver $db $dv 1\n"
    "elem = obj_create 5 a.c $etype\nbra = obj_create 11 - $btype\n"
    "v0 = obj_create 8 -\nv1 = obj_create 8 -\n"
    "sprout_main $elem $bra\nadd_ver $bra $v0 100\nadd_ver $bra $v1 200\n"
    "catalog $dv a.c $elem\n"
    "l = obj_create 20 REL\nlabel_apply $l $v1\n"
    "a = obj_create 15 Bug\natype_info $a 1\nattr_set $v1 $a 7\n"
    "ht = obj_create 16 "
    "Tested_by_a_hyperlink_type_whose_name_is_longer_than_sixty_five_bytes_in_all\n"
    "end\nclose\n";

class VobDump : public ::testing::Test {
 protected:
  tv_testing::TempHome home;
  tv_testing::PrivateLockManager lockmgr;
  std::string bin = tv_testing::bin_dir();
  fs::path storage;

  void SetUp() override {
    ASSERT_TRUE(lockmgr.started());
    home.install_templates();
    fs::create_directories(home / "bin");
    for (const char* t : {"tvdb", "tvdb53"})
      fs::create_symlink(fs::path(bin) / t, home / "bin" / t);
    storage = home / "var/r.vbs";
  }
  void TearDown() override { vob_ob_close_all(); }

  tv_testing::RunResult Tool(const char* tool, std::vector<std::string> args,
                             const std::string& input = "") {
    args.insert(args.begin(), bin + "/" + tool);
    return tv_testing::run(args, input);
  }
  // A registered repository whose database is a schema-53 one made by the
  // schema-53 engine; its dump by that engine in `reference`.
  void Make53(const fs::path& reference) {
    vob_vob_h_t_struct* v = nullptr;
    ASSERT_EQ(0, vob_ob_create_fl_schema(storage.c_str(), "/vobs/r", "test", 0, 0, &v));
    vob_ob_close_all();
    fs::remove_all(storage / "db");
    fs::create_directories(storage / "db");
    auto r = Tool("tvdb53", {"call", (storage / "db").string()}, k53Objects);
    ASSERT_EQ(0, r.status) << r.out << r.err;
    ASSERT_EQ(std::string::npos, r.out.find(" 1\n")) << r.out;
    ASSERT_EQ("53\n", read_file(storage / "db/vob_db_schema_version"));
    r = Tool("tvdb53", {"dump", (storage / "db").string(), reference.string()});
    ASSERT_EQ(0, r.status) << r.out << r.err;
  }
  // The database is still the untouched schema-53 one.
  void Expect53Intact(const fs::path& reference, const fs::path& scratch) {
    EXPECT_EQ("53\n", read_file(storage / "db/vob_db_schema_version"));
    EXPECT_FALSE(fs::exists(storage / "db.new"));
    EXPECT_TRUE(kept(storage).empty());
    auto r = Tool("tvdb53", {"dump", (storage / "db").string(), scratch.string()});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    EXPECT_EQ(read_file(reference / "pass1_dump_file"), read_file(scratch / "pass1_dump_file"));
  }
};

TEST_F(VobDump, Schema53MovesTo80KeepingEveryObject) {
  tv_testing::TempDir tmp{"vob_dump"};
  ASSERT_NO_FATAL_FAILURE(Make53(tmp / "ref53"));

  vob_vob_h_t_struct* h = nullptr;
  ASSERT_EQ(0, vob_ob_reformat(storage.c_str(), nullptr, nullptr, &h));
  int needs = -1;
  int32_t schema = 0;
  ASSERT_EQ(0, vob_ob_needs_reformat(h, &needs));
  EXPECT_EQ(1, needs);
  ASSERT_EQ(0, vob_ob_get_schema_version(h, &schema));
  EXPECT_EQ(53, schema);
  // The library's own open refuses the old schema; the reformat handle is
  // for the reformat calls.
  vob_vob_h_t_struct* plain = nullptr;
  EXPECT_NE(0, vob_ob_stg_pname_to_vobh(storage.c_str(), &plain));

  ASSERT_EQ(0, vob_ob_dump(h, nullptr));
  EXPECT_EQ(read_file(tmp / "ref53/pass1_dump_file"),
            read_file(storage / "db.dump/pass1_dump_file"));
  // A second dump replaces the first whole.
  ASSERT_EQ(0, vob_ob_dump(h, nullptr));
  EXPECT_EQ(read_file(tmp / "ref53/pass1_dump_file"),
            read_file(storage / "db.dump/pass1_dump_file"));

  ASSERT_EQ(0, vob_ob_load_schema(h, 0, nullptr, 0));
  EXPECT_EQ("80\n", read_file(storage / "db/vob_db_schema_version"));
  ASSERT_EQ(0, vob_ob_needs_reformat(h, &needs));
  EXPECT_EQ(0, needs);
  // The old database is kept whole and still reads through its engine.
  auto old = kept(storage);
  ASSERT_EQ(1u, old.size());
  auto r = Tool("tvdb53", {"dump", (storage / old[0]).string(), (tmp / "old").string()});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(read_file(tmp / "ref53/pass1_dump_file"), read_file(tmp / "old/pass1_dump_file"));

  // Every object lists the same through the schema-80 engine.
  r = Tool("tvdb", {"dump", (storage / "db").string(), (tmp / "d80").string()});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(body(tmp / "ref53"), body(tmp / "d80"));
  for (const char* f : {"pass2_dump_file", "string_dump_file"})
    EXPECT_EQ(read_file(tmp / "ref53" / f), read_file(tmp / "d80" / f)) << f;
  r = Tool("tvdb", {"check", (storage / "db/vob_db.dbd").string(), (storage / "db").string()});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  // The repository now opens through the library itself.
  ASSERT_EQ(0, vob_ob_stg_pname_to_vobh(storage.c_str(), &plain));
  ASSERT_EQ(0, vob_ob_needs_reformat(plain, &needs));
  EXPECT_EQ(0, needs);
}

// A bad schema, a dump that does not load, a missing dump and a dump
// target that is no dump: each refused, the repository as it was.
TEST_F(VobDump, RefusalsLeaveTheRepositoryAsItWas) {
  tv_testing::TempDir tmp{"vob_dump"};
  ASSERT_NO_FATAL_FAILURE(Make53(tmp / "ref53"));
  vob_vob_h_t_struct* h = nullptr;
  ASSERT_EQ(0, vob_ob_reformat(storage.c_str(), nullptr, nullptr, &h));

  EXPECT_EQ(1002, vob_ob_load_schema(h, 0, nullptr, 80));  // nothing dumped yet

  fs::create_directories(tmp / "busy");
  std::ofstream(tmp / "busy/keep") << "mine";
  EXPECT_EQ(1067, vob_ob_dump(h, (tmp / "busy").c_str()));
  EXPECT_EQ("mine", read_file(tmp / "busy/keep"));

  ASSERT_EQ(0, vob_ob_dump(h, (tmp / "dump").c_str()));
  for (int32_t bad : {99, 1, -80, 0x7fffffff})
    EXPECT_EQ(1072, vob_ob_load_schema(h, 1, nullptr, bad)) << bad;
  ASSERT_NO_FATAL_FAILURE(Expect53Intact(tmp / "ref53", tmp / "s1"));

  // Damaged: the first pass cut in the middle of its records.
  std::string p1 = read_file(tmp / "dump/pass1_dump_file");
  std::ofstream(tmp / "dump/pass1_dump_file", std::ios::trunc)
      << p1.substr(0, p1.size() / 2) << "[ 9";
  EXPECT_EQ(1001, vob_ob_load_schema(h, 1, nullptr, 80));
  ASSERT_NO_FATAL_FAILURE(Expect53Intact(tmp / "ref53", tmp / "s2"));
  int needs = 0;
  ASSERT_EQ(0, vob_ob_needs_reformat(h, &needs));
  EXPECT_EQ(1, needs);

  EXPECT_EQ(1001, vob_ob_reformat(storage.c_str(), "no-such-host.invalid", nullptr, &h));
  EXPECT_EQ(1002, vob_ob_reformat((tmp / "none").c_str(), nullptr, nullptr, &h));
}

// A schema-80 repository reloaded under its open handle, the old database
// removed: the handle goes on working on the new one.
TEST_F(VobDump, ReloadUnderAnOpenHandle) {
  vob_vob_h_t_struct* v = nullptr;
  ASSERT_EQ(0, vob_ob_create_fl_schema(storage.c_str(), "/vobs/r", "test", 0, 0, &v));
  vob_vob_h_t_struct* h = nullptr;
  ASSERT_EQ(0, vob_ob_reformat(storage.c_str(), nullptr, storage.c_str(), &h));
  EXPECT_EQ(v, h);
  int needs = -1;
  ASSERT_EQ(0, vob_ob_needs_reformat(h, &needs));
  EXPECT_EQ(0, needs);
  ASSERT_EQ(0, vob_ob_dump(h, nullptr));
  ASSERT_EQ(0, vob_ob_load_schema(h, 1, nullptr, 80));
  EXPECT_TRUE(kept(storage).empty());
  EXPECT_FALSE(fs::exists(storage / "db.new"));
  uint32_t obj = 0;
  EXPECT_EQ(0, vob_ob_get_wk_obj(h, VOB_WKOBJ_VOB, &obj));
  EXPECT_NE(0u, obj);
}

// A database a killed load left beside the live one may be the old one
// already swapped out: the next reformat keeps it under a db.<date> name.
// A killed dump's temporary folder is cleared by the next dump.
TEST_F(VobDump, LeftoverOfAKilledLoadIsKept) {
  tv_testing::TempDir tmp{"vob_dump"};
  ASSERT_NO_FATAL_FAILURE(Make53(tmp / "ref53"));
  fs::create_directories(storage / "db.new");
  std::ofstream(storage / "db.new/marker") << "x";
  fs::create_directories(storage / ".db.old.removing");
  vob_vob_h_t_struct* h = nullptr;
  ASSERT_EQ(0, vob_ob_reformat(storage.c_str(), nullptr, nullptr, &h));
  EXPECT_FALSE(fs::exists(storage / "db.new"));
  EXPECT_FALSE(fs::exists(storage / ".db.old.removing"));
  auto old = kept(storage);
  ASSERT_EQ(1u, old.size());
  EXPECT_EQ("x", read_file(storage / old[0] / "marker"));

  // The temporary folder of a killed dump goes with the next dump there.
  fs::create_directories(storage / ".db.dump.dump.99999999");
  ASSERT_EQ(0, vob_ob_dump(h, nullptr));
  EXPECT_FALSE(fs::exists(storage / ".db.dump.dump.99999999"));
  EXPECT_EQ(read_file(tmp / "ref53/pass1_dump_file"),
            read_file(storage / "db.dump/pass1_dump_file"));
}

// The reformatting process is killed (with its tool) while the load runs:
// once with the new database half written, once with it whole but not yet
// swapped in.  The old database stays live and whole; the next reformat
// keeps the leftover under a db.<date> name and completes.
TEST_F(VobDump, KilledWhileTheLoadRunsKeepsTheOldDatabase) {
  tv_testing::TempDir tmp{"vob_dump"};
  ASSERT_NO_FATAL_FAILURE(Make53(tmp / "ref53"));
  vob_vob_h_t_struct* h = nullptr;
  ASSERT_EQ(0, vob_ob_reformat(storage.c_str(), nullptr, nullptr, &h));
  ASSERT_EQ(0, vob_ob_dump(h, nullptr));
  // The tool the library starts: the real one, except that a load stops
  // itself at the chosen point and says where it is.
  const fs::path mark = tmp / "loading";
  const fs::path tool = home / "bin/tvdb";
  fs::remove(tool);
  std::ofstream(tool) << "#!/bin/sh\n"
                         "if [ \"$1\" = load ]; then\n"
                         "  if [ \"$TV_TEST_LOAD\" = half ]; then mkdir -p \"$3\" && "
                         "echo partial > \"$3/vob_db_schema_version\"; else \""
                      << bin << "/tvdb\" \"$@\" || exit $?; fi\n"
                      << "  echo $$ > \"" << mark.string() << ".tmp\" && mv \"" << mark.string()
                      << ".tmp\" \"" << mark.string() << "\"\n"
                      << "  kill -STOP $$\n"
                         "fi\n"
                         "exec \""
                      << bin << "/tvdb\" \"$@\"\n";
  fs::permissions(tool, fs::perms::owner_all);
  for (const char* point : {"half", "whole"}) {
    SCOPED_TRACE(point);
    fs::remove(mark);
    setenv("TV_TEST_LOAD", point, 1);
    pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      _exit(vob_ob_load_schema(h, 1, nullptr, 80) == 0 ? 0 : 1);
    }
    setpgid(pid, pid);
    ASSERT_TRUE(tv_testing::wait_until([&] { return fs::exists(mark); }));
    const std::string loader = "/proc/" + read_file(mark).substr(0, read_file(mark).find('\n'));
    kill(-pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFSIGNALED(status));
    // The stopped tool is dead too (gone, or a zombie of its new parent).
    ASSERT_TRUE(tv_testing::wait_until([&] {
      std::string st = read_file(loader + "/stat");
      size_t paren = st.rfind(')');
      return st.empty() || (paren != std::string::npos && st.compare(paren + 2, 1, "Z") == 0);
    }));
    unsetenv("TV_TEST_LOAD");
    EXPECT_EQ("53\n", read_file(storage / "db/vob_db_schema_version"));
    EXPECT_TRUE(fs::exists(storage / "db.new"));
    auto r = Tool("tvdb53", {"dump", (storage / "db").string(), (tmp / point).string()});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    EXPECT_EQ(read_file(tmp / "ref53/pass1_dump_file"), read_file(tmp / point / "pass1_dump_file"));
    // The reformat handle of this process still knows the repository.
    ASSERT_EQ(0, vob_ob_reformat(storage.c_str(), nullptr, nullptr, &h));
    EXPECT_FALSE(fs::exists(storage / "db.new"));
  }
  EXPECT_EQ(2u, kept(storage).size());

  fs::remove(tool);
  fs::create_symlink(fs::path(bin) / "tvdb", tool);
  ASSERT_EQ(0, vob_ob_load_schema(h, 1, nullptr, 80));
  EXPECT_EQ("80\n", read_file(storage / "db/vob_db_schema_version"));
  auto r = Tool("tvdb", {"dump", (storage / "db").string(), (tmp / "d80").string()});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(body(tmp / "ref53"), body(tmp / "d80"));
  r = Tool("tvdb", {"check", (storage / "db/vob_db.dbd").string(), (storage / "db").string()});
  EXPECT_EQ(0, r.status) << r.out << r.err;
}

}  // namespace

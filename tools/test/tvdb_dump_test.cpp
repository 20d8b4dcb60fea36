// tvdb dump and tvdb load: a repository built through tvdb call is dumped,
// loaded into a new database and dumped again with the same pass files;
// the reload carries the sequences and hands out the next operation-log
// id; a damaged dump fails the load with its message and leaves no
// database; a load killed anywhere leaves no database or the whole one;
// a dump refuses a missing database and its own folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "db/db_api.h"
#include "db/db_api_dump.h"
#include "ks/imsg.h"
#include "testing/support.h"

namespace fs = std::filesystem;

namespace {

using tv_testing::read_file;

const char* const kPasses[] = {"pass1_dump_file", "pass2_dump_file", "string_dump_file"};

// Object record field 1 is the source database's own number and the reload
// moves the generation number on: those differ between two dumps of equal
// repositories.
std::string norm(const std::string& s) {
  return std::regex_replace(std::regex_replace(s, std::regex(R"(\[ 4 [0-9a-f]+ )"), "[ 4 _ "),
                            std::regex(R"(\[ f [0-9a-f]+ )"), "[ f _ ");
}

// What the temporary folders of loads into `target` left beside it.
std::vector<std::string> leftovers(const fs::path& target) {
  std::vector<std::string> out;
  std::string prefix = "." + target.filename().string() + ".load.";
  for (const auto& e : fs::directory_iterator(target.parent_path()))
    if (e.path().filename().string().rfind(prefix, 0) == 0)
      out.push_back(e.path().filename().string());
  return out;
}

class TvdbDump : public ::testing::Test {
 protected:
  tv_testing::TempHome home;
  tv_testing::TempDir tmp{"tvdb_dump"};
  std::string bin = tv_testing::bin_dir();

  std::vector<std::string> msgs;  // what the library in this process printed

  void SetUp() override {
    home.install_templates();
    imsg_set_sink(
        [](int, const char* text, void* ctx) { static_cast<TvdbDump*>(ctx)->msgs.push_back(text); },
        this);
  }
  void TearDown() override {
    db_shut_all_dbs();
    imsg_set_sink(nullptr, nullptr);
  }

  tv_testing::RunResult Tvdb(std::vector<std::string> args, const std::string& input = "",
                             const std::vector<std::string>& env = {}) {
    args.insert(args.begin(), bin + "/tvdb");
    return tv_testing::run(args, input, env);
  }
  // The same tool over the schema-53 engine.
  tv_testing::RunResult Tvdb53(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), bin + "/tvdb53");
    return tv_testing::run(args, input);
  }
  // A repository at tmp/NAME from tvdb call lines.
  void Build(const std::string& name, const std::string& calls) {
    fs::create_directories(tmp / name);
    auto r = Tvdb({"call", (tmp / name).string()}, calls);
    ASSERT_EQ(0, r.status) << r.out << r.err;
    ASSERT_EQ(std::string::npos, r.out.find(" 1\n")) << r.out;  // no call failed
  }
  void DumpOk(const std::string& db, const std::string& dump) {
    auto r = Tvdb({"dump", (tmp / db).string(), (tmp / dump).string()});
    ASSERT_EQ(0, r.status) << r.out << r.err;
  }
  void LoadOk(const std::string& dump, const std::string& db) {
    auto r = Tvdb({"load", (tmp / dump).string(), (tmp / db).string(), "80"});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    EXPECT_TRUE(leftovers(tmp / db).empty());
  }
  void ExpectSameDumps(const std::string& d1, const std::string& d2) {
    for (const char* f : kPasses)
      EXPECT_EQ(norm(read_file(tmp / d1 / f)), norm(read_file(tmp / d2 / f))) << f;
  }
  // The states of the sequences a dump carries, "2=N 4=M".
  std::string SeqStates(const fs::path& dir) {
    db_handle_t* h = nullptr;
    if (db_open_db_no_trans("test", dir.c_str(), 2, 0, 0, &h) != 0) return "cannot open";
    int32_t seqs[16], states[16], n = 0;
    std::string out = db_dl_utl_get_seq_state(h, 16, seqs, states, &n) == 0 ? "" : "failed";
    for (int32_t i = 0; i < n && i < 16; i++)
      out += (i ? " " : "") + std::to_string(seqs[i]) + "=" + std::to_string(states[i]);
    db_end_trans(h);
    db_close_db(h);
    return out;
  }
};

const char* const kVersionTree =
    "create 80\nopen_no_trans\nstart 2 1\n"
    "rep = obj_create 24 here\nset_wk 21 $rep\n"
    "etype = obj_create 13 file\nbtype = obj_create 14 main\n"
    "elem = obj_create 5 a.c $etype\nbra = obj_create 11 - $btype\n"
    "v0 = obj_create 8 -\nv1 = obj_create 8 -\n"
    "sprout_main $elem $bra\nadd_ver $bra $v0 100\nadd_ver $bra $v1 200\n";

TEST_F(TvdbDump, DumpLoadDumpRoundTrip) {
  ASSERT_NO_FATAL_FAILURE(Build("a", std::string(kVersionTree) + "end\nclose\n"));
  auto r = Tvdb({"dump", (tmp / "a").string(), (tmp / "d1").string()});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("0 events dumped.\n")) << r.out;
  r = Tvdb({"load", (tmp / "d1").string(), (tmp / "b").string(), "80"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("0 events loaded.\n")) << r.out;
  EXPECT_TRUE(leftovers(tmp / "b").empty());
  ASSERT_NO_FATAL_FAILURE(DumpOk("b", "d2"));
  ExpectSameDumps("d1", "d2");
  EXPECT_NE(std::string::npos, read_file(tmp / "d1" / "pass1_dump_file").find("[ 6 "));
}

// A schema-53 repository holding the kinds schema 53 stores (a version tree
// and a directory, its entry names short and past the inline part, names,
// labels, integer and string attributes, a lock, a container, a pool, a
// hyperlink and its type, a user; texts past both inline parts) dumps in
// format 34; loaded into schema 80 and into schema 53 again, each dumps what
// the first dump holds, with only the header's format and schema and the
// numbers a reload renews changed.
TEST_F(TvdbDump, Schema53MovesTo80AndBackTo53) {
  const std::string calls =
      "create\nopen_no_trans\nstart 2 1\n"
      "rep = obj_create 24 here\nset_wk 21 $rep\n"
      "etype = obj_create 13 file\nbtype = obj_create 14 main\n"
      "d = obj_create 2 -\ndb = obj_create 11 - $btype\ndv = obj_create 3 -\n"
      "sprout_main $d $db\nadd_ver $db $dv 1\n"
      "elem = obj_create 5 a.c $etype\nbra = obj_create 11 - $btype\n"
      "v0 = obj_create 8 -\nv1 = obj_create 8 -\n"
      "sprout_main $elem $bra\nadd_ver $bra $v0 100\nadd_ver $bra $v1 200\n"
      "catalog $dv a.c $elem\n"
      "catalog $dv short.c $elem\n"
      "catalog $dv an_entry_name_past_the_inline_part_of_a_directory_entry_record_here.c $elem\n"
      "l = obj_create 20 REL\nlabel_apply $l $v1\n"
      "a = obj_create 15 Bug\natype_info $a 1\nattr_set $v1 $a 7\n"
      "sa = obj_create 15 Note\natype_info $sa 4\n"
      "val = attr_create_value "
      "a\\x20string\\x20default\\x20longer\\x20than\\x20the\\x20forty\\x20nine\\x20inline\\x20bytes"
      "\n"
      "attr_type_set_default $sa bytes=$val\nattr_free_value $val\n"
      "lock_set $v0 16777216\nc = container_create /p\npool = obj_create 12 p\n"
      "hl = obj_create 10 -\n"
      "ht = obj_create 16 "
      "Tested_by_a_hyperlink_type_whose_name_is_longer_than_sixty_five_bytes_in_all\n"
      "u = obj_create 32 ann\nend\nclose\n";
  fs::create_directories(tmp / "a");
  auto r = Tvdb53({"call", (tmp / "a").string()}, calls);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  ASSERT_EQ(std::string::npos, r.out.find(" 1\n")) << r.out;
  EXPECT_EQ("53\n", read_file(tmp / "a" / "vob_db_schema_version"));
  ASSERT_EQ(0, Tvdb53({"dump", (tmp / "a").string(), (tmp / "d53").string()}).status);
  const std::string first = read_file(tmp / "d53" / "pass1_dump_file");
  ASSERT_EQ(0u, first.rfind("[ 1 22 35 ]\n", 0)) << "format 34, schema 53";
  const std::string all53 = first + read_file(tmp / "d53" / "pass2_dump_file") +
                            read_file(tmp / "d53" / "string_dump_file");
  for (const char* name :
       {"short.c", "an_entry_name_past_the_inline_part_of_a_directory_entry_record_here.c"})
    EXPECT_NE(std::string::npos, all53.find(name)) << name;

  // Into schema 80 through the pre-passes, dumped again by that engine.
  r = Tvdb({"load", (tmp / "d53").string(), (tmp / "b").string(), "80"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("80\n", read_file(tmp / "b" / "vob_db_schema_version"));
  ASSERT_NO_FATAL_FAILURE(DumpOk("b", "d80"));
  // Schema 53 again, through its own engine.
  r = Tvdb53({"load", (tmp / "d53").string(), (tmp / "c").string(), "53"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  ASSERT_EQ(0, Tvdb53({"dump", (tmp / "c").string(), (tmp / "d53b").string()}).status);

  auto header_free = [&](const std::string& d) {
    std::string p1 = read_file(tmp / d / "pass1_dump_file");
    return norm(p1.substr(p1.find('\n') + 1));
  };
  EXPECT_EQ(0u, read_file(tmp / "d80" / "pass1_dump_file").rfind("[ 1 23 50 ]\n", 0));
  EXPECT_EQ(header_free("d53"), header_free("d80"));
  EXPECT_EQ(norm(first), norm(read_file(tmp / "d53b" / "pass1_dump_file")));
  for (const char* f : {"pass2_dump_file", "string_dump_file"}) {
    EXPECT_EQ(read_file(tmp / "d53" / f), read_file(tmp / "d80" / f)) << f;
    EXPECT_EQ(read_file(tmp / "d53" / f), read_file(tmp / "d53b" / f)) << f;
  }
  // Each engine opens only its own schema: 6 and 5 with the message.
  r = Tvdb53({"call", (tmp / "b").string()}, "open_no_trans\n");
  EXPECT_NE(std::string::npos, r.out.find("open_no_trans 6")) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.err.find("Database schema version (80) is not supported"))
      << r.err;
  r = Tvdb({"call", (tmp / "c").string()}, "open_no_trans\n");
  EXPECT_NE(std::string::npos, r.out.find("open_no_trans 5")) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.err.find("Database schema version (53) is not supported"))
      << r.err;
}

// Hostile format-34 dumps: a text index past 32 bits, a text index past the
// string file's end, a record kind schema 53 lacks.  Loading one into 53 or
// into 80 prints the loader's message, ends with status 1 and leaves no
// database behind.
TEST_F(TvdbDump, BadSchema53DumpsLoadNowhere) {
  std::string calls = kVersionTree;
  calls.replace(0, std::string("create 80").size(), "create");
  fs::create_directories(tmp / "a");
  auto r = Tvdb53({"call", (tmp / "a").string()}, calls + "end\nclose\n");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  ASSERT_EQ(0, Tvdb53({"dump", (tmp / "a").string(), (tmp / "d").string()}).status);
  const std::string pass1 = read_file(tmp / "d" / "pass1_dump_file");
  // The element type's record: [ 4 NUMBER OID d NAME 0 ].
  const std::regex type_name(R"((\[ 4 [0-9a-f]+ [^ ]+ d )[0-9a-f]+ )");
  ASSERT_TRUE(std::regex_search(pass1, type_name));
  struct Case {
    const char* what;
    std::string pass1;
    const char* message;
  };
  const Case cases[] = {
      {"wide text index", std::regex_replace(pass1, type_name, "$01100000005 "),
       "Cannot read/decode dump record"},
      {"text past the end", std::regex_replace(pass1, type_name, "$017fffffff "),
       "Cannot read/decode dump record"},
      {"kind 53 lacks",
       std::regex_replace(pass1, std::regex(R"(\[ 2 \]\n$)"), "[ 4c 0 0 ]\n[ 2 ]\n"),
       "is of an unexpected kind (76)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(pass1, c.pass1);
    fs::remove_all(tmp / "bad");
    fs::copy(tmp / "d", tmp / "bad");
    std::ofstream(tmp / "bad" / "pass1_dump_file", std::ios::binary | std::ios::trunc) << c.pass1;
    for (const char* target : {"53", "80"}) {
      SCOPED_TRACE(target);
      fs::path db = tmp / (std::string("t") + target);
      r = std::string(target) == "53"
              ? Tvdb53({"load", (tmp / "bad").string(), db.string(), target})
              : Tvdb({"load", (tmp / "bad").string(), db.string(), target});
      EXPECT_EQ(1, r.status) << r.out << r.err;
      EXPECT_NE(std::string::npos, (r.out + r.err).find(c.message)) << r.out << r.err;
      EXPECT_FALSE(fs::exists(db));
      EXPECT_TRUE(leftovers(db).empty());
    }
  }
}

// Operation-log ids handed out after a reload follow the dumped state of
// their sequence (set past the entries' own ids here), and the spare
// sequence comes back as it was.
TEST_F(TvdbDump, ReloadCarriesTheSequences) {
  ASSERT_NO_FATAL_FAILURE(
      Build("a",
            "create 80\nopen_no_trans\nstart 2 1\nrep = obj_create 24 here\nset_wk 21 $rep\n"
            "oplog_append $rep 0 x\noplog_append $rep 0 y\noplog_reset 40\nend\nclose\n"));
  {
    db_handle_t* h = nullptr;
    ASSERT_EQ(0, db_open_db_no_trans("test", (tmp / "a").c_str(), 2, 0, 0, &h));
    ASSERT_EQ(0, db_start_trans(h, 2, 1));
    const int32_t seqs[] = {4}, states[] = {9};
    EXPECT_EQ(0, db_dl_utl_set_seq_state(h, seqs, states, 1));
    EXPECT_EQ(0, db_end_trans(h));
    EXPECT_EQ(0, db_close_db(h));
  }
  ASSERT_EQ("2=40 4=9", SeqStates(tmp / "a"));
  ASSERT_NO_FATAL_FAILURE(DumpOk("a", "d"));
  EXPECT_NE(std::string::npos,
            read_file(tmp / "d" / "pass1_dump_file").find("\n[ f 2 2 2 28 4 9 ]\n"));
  ASSERT_NO_FATAL_FAILURE(LoadOk("d", "b"));
  EXPECT_EQ("2=40 4=9", SeqStates(tmp / "b"));
  auto r = Tvdb({"call", (tmp / "b").string()},
                "open_no_trans\nstart 2 1\nrep = get_wk 21\noplog_append $rep 0 z\noplog_list 0 0 "
                "10\nend\nclose\n");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("oplog_list 0 count=3 1/1/1/x 2/1/2/y 3/1/41/z\n"))
      << r.out;
}

// Events added to objects that no creation event brings out: the dump
// writes each object before the first event naming it (with what that
// object's records need first), so the reload takes every record.
TEST_F(TvdbDump, EventsOfObjectsWithoutCreationEventsReload) {
  ASSERT_NO_FATAL_FAILURE(
      Build("a", std::string(kVersionTree) +
                     "event_create $v0 $elem 300\nevent_create $etype 0 400\nend\nclose\n"));
  auto r = Tvdb({"dump", (tmp / "a").string(), (tmp / "d1").string()});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("2 events dumped.\n")) << r.out;
  r = Tvdb({"load", (tmp / "d1").string(), (tmp / "b").string(), "80"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("2 events loaded.\n")) << r.out;
  ASSERT_NO_FATAL_FAILURE(DumpOk("b", "d2"));
  ExpectSameDumps("d1", "d2");
}

// An event that names a version before the earlier versions of its branch
// are out (any kind, as its object, as its related object, or through the
// sprout of a later branch), on each schema: the load appends a branch's
// versions in number order, so the dump writes the earlier ones first and
// the reload dumps alike.
TEST_F(TvdbDump, EventsOfLaterVersionsReload) {
  const std::string tree =
      "open_no_trans\nstart 2 1\n"
      "rep = obj_create 24 here\nset_wk 21 $rep\n"
      "etype = obj_create 13 file\nbtype = obj_create 14 main\nbtype2 = obj_create 14 dev\n"
      "elem = obj_create 5 a.c $etype\nbra = obj_create 11 - $btype\n"
      "v0 = obj_create 8 -\nv1 = obj_create 8 -\nv2 = obj_create 8 -\n"
      "sprout_main $elem $bra\nadd_ver $bra $v0 100\nadd_ver $bra $v1 200\n"
      "add_ver $bra $v2 250\n"
      "dev = obj_create 11 - $btype2\nsprout $v1 $dev\nd0 = obj_create 8 -\n"
      "add_ver $dev $d0 260\n";
  const char* const events[] = {
      "event_create $v1 $elem 300 kind=1",
      "event_create $v1 $elem 300 kind=2",
      "event_create $v1 $elem 300 kind=3",
      "event_create $v2 $elem 300 kind=5",
      "event_create $v2 0 300 kind=6\nevent_create $v1 0 400 kind=7",
      "event_create $elem 0 300 kind=0,ref_obj=$v2",
      "event_create $d0 $elem 300 kind=1",
  };
  for (const char* schema : {"80", "54", "53"}) {
    const bool s53 = std::string(schema) == "53";
    // A case's assertions end that case only.
    auto one = [&](const char* ev) {
      for (const char* d : {"a", "b", "d1", "d2"}) fs::remove_all(tmp / d);
      fs::create_directories(tmp / "a");
      const std::string calls = std::string(s53 ? "create" : std::string("create ") + schema) +
                                "\n" + tree + ev + "\nend\nclose\n";
      auto r = s53 ? Tvdb53({"call", (tmp / "a").string()}, calls)
                   : Tvdb({"call", (tmp / "a").string()}, calls);
      ASSERT_EQ(0, r.status) << r.out << r.err;
      ASSERT_EQ(std::string::npos, r.out.find(" 1\n")) << r.out;
      auto run = [&](std::vector<std::string> args) { return s53 ? Tvdb53(args) : Tvdb(args); };
      r = run({"dump", (tmp / "a").string(), (tmp / "d1").string()});
      ASSERT_EQ(0, r.status) << r.out << r.err;
      r = run({"load", (tmp / "d1").string(), (tmp / "b").string(), schema});
      ASSERT_EQ(0, r.status) << r.out << r.err;
      r = run({"dump", (tmp / "b").string(), (tmp / "d2").string()});
      ASSERT_EQ(0, r.status) << r.out << r.err;
      ExpectSameDumps("d1", "d2");
    };
    for (const char* ev : events) {
      SCOPED_TRACE(std::string(schema) + ": " + ev);
      one(ev);
    }
  }
}

// The method's objects as the shell makes them: an activity given a stream
// that has no parent, one never given a stream, a child stream whose parent
// was deleted with its activity and timeline, a timeline, a baseline and a
// checkpoint without an owner.  At feature level 8 they dump, reload and
// dump again alike; at level 1 the older record layout cannot carry them
// and the dump says so instead of failing inside the database.
TEST_F(TvdbDump, MethodObjectsOutsideTheirOwnersDumpAndReload) {
  const std::string objects =
      "s = obj_create 39 -\na = obj_create 38 -\nwkf_activity_set $a $s fix\n"
      "bare = obj_create 38 -\nwkf_activity_set_cset $bare 7 3 $a\n"
      "top = obj_create 39 -\nchild = obj_create 39 -\nwkf_stream_set $child $top child\n"
      "kept = obj_create 38 -\nwkf_activity_set $kept $child kept\nt = obj_create 40 "
      "-\nwkf_timeline_set $t $child\n"
      "t2 = obj_create 40 -\nbl = obj_create 41 -\nwkf_baseline_set $bl 0 first -\ncp = obj_create "
      "33 -\n"
      "obj_delete $top\nend\nclose\n";
  const std::string level8 =
      "create 80\nopen_no_trans\nstart 2 1\nvob = obj_create 1 vob\nset_wk 1 $vob\nfl = obj_create "
      "15 FeatureLevel\n"
      "atype_info $fl 1\nset_wk 70 $fl\nattr_set $vob $fl 8\nend\nstart 2 1\n";
  ASSERT_NO_FATAL_FAILURE(Build("a", level8 + objects));
  ASSERT_NO_FATAL_FAILURE(DumpOk("a", "d1"));
  const std::string p2 = read_file(tmp / "d1" / "pass2_dump_file");
  EXPECT_NE(std::string::npos, p2.find("\n[ 47 ")) << p2;
  EXPECT_NE(std::string::npos, p2.find("\n[ 49 ")) << p2;
  ASSERT_NO_FATAL_FAILURE(LoadOk("d1", "b"));
  ASSERT_NO_FATAL_FAILURE(DumpOk("b", "d2"));
  ExpectSameDumps("d1", "d2");
  EXPECT_EQ(norm(read_file(tmp / "d1" / "pass3_dump_file")),
            norm(read_file(tmp / "d2" / "pass3_dump_file")));

  ASSERT_NO_FATAL_FAILURE(Build("c", "create 80\nopen_no_trans\nstart 2 1\n" + objects));
  auto r = Tvdb({"dump", (tmp / "c").string(), (tmp / "d3").string()});
  EXPECT_NE(0, r.status);
  EXPECT_TRUE(std::regex_search(r.out + r.err,
                                std::regex("Cannot dump this repository at feature level 1: stream "
                                           "[0-9a-f.]+ has no parent stream or project")))
      << r.out << r.err;
  EXPECT_EQ(std::string::npos, (r.out + r.err).find("DBMS error")) << r.out << r.err;
}

TEST_F(TvdbDump, DamagedDumpLeavesNoDatabase) {
  fs::create_directories(tmp / "bad");
  std::ofstream(tmp / "bad" / "pass1_dump_file") << "[ 1 23 50 ]\n[ f 1 0 ]\n";  // no end record
  std::ofstream(tmp / "bad" / "pass2_dump_file") << "[ 2 ]\n";
  std::ofstream(tmp / "bad" / "string_dump_file") << std::string(1, '\0');
  auto r = Tvdb({"load", (tmp / "bad").string(), (tmp / "b").string(), "80"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("Unexpected end-of-file in \"pass1_dump_file\""))
      << r.err;
  EXPECT_FALSE(fs::exists(tmp / "b"));
  EXPECT_TRUE(leftovers(tmp / "b").empty());
  // An empty folder as the target stays the empty folder it was.
  fs::create_directories(tmp / "e");
  EXPECT_EQ(1, Tvdb({"load", (tmp / "bad").string(), (tmp / "e").string(), "80"}).status);
  EXPECT_TRUE(fs::is_directory(tmp / "e") && fs::is_empty(tmp / "e"));
  EXPECT_TRUE(leftovers(tmp / "e").empty());
  EXPECT_EQ(2, Tvdb({"load", (tmp / "bad").string(), (tmp / "b").string(), "x"}).status);
}

// A missing database, the database's own folder and a folder inside it
// are refused before anything is made.
TEST_F(TvdbDump, DumpRefusesMissingDatabaseAndItsOwnFolder) {
  ASSERT_NO_FATAL_FAILURE(Build("a", "create 80\n"));
  fs::create_directories(tmp / "empty");
  const auto before = std::distance(fs::directory_iterator(tmp / "a"), fs::directory_iterator());
  fs::create_symlink(tmp / "a", tmp / "link");
  struct Case {
    std::string db, dump, message;
  } cases[] = {
      {(tmp / "missing").string(), (tmp / "d1").string(), "is not a database folder"},
      {(tmp / "empty").string(), (tmp / "d2").string(), "vob_db_schema_version"},
      {(tmp / "a").string(), (tmp / "a").string(), "lies in the database folder"},
      {(tmp / "a").string(), (tmp / "a" / "sub").string(), "lies in the database folder"},
      {(tmp / "link").string(), (tmp / "a" / ".." / "a" / "x").string(),
       "lies in the database folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.db + " " + c.dump);
    auto r = Tvdb({"dump", c.db, c.dump});
    EXPECT_EQ(1, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    if (c.dump != (tmp / "a").string()) {
      EXPECT_FALSE(fs::exists(c.dump));
    }
  }
  EXPECT_EQ(before, std::distance(fs::directory_iterator(tmp / "a"), fs::directory_iterator()));
  EXPECT_FALSE(fs::exists(tmp / "a" / "pass1_dump_file"));
  ASSERT_NO_FATAL_FAILURE(DumpOk("a", "d"));
}

// Loads killed at the load's own points (after the creation, the open,
// a step, a record, the close, the sync and the rename) and at the
// kernel's commit points: the target is missing or the whole load, a
// killed load's folder never opens, and the next load into the target
// clears it.  Every step is a point and the records a sample spread over
// the dump, in four lanes, each lane its own target.
TEST_F(TvdbDump, KilledLoadLeavesNoDatabaseOrTheWholeOne) {
  ASSERT_NO_FATAL_FAILURE(
      Build("a", std::string(kVersionTree) +
                     "oplog_append $rep 0 x\nevent_create $v0 $elem 300\nend\nclose\n"));
  ASSERT_NO_FATAL_FAILURE(DumpOk("a", "d"));
  ASSERT_NO_FATAL_FAILURE(LoadOk("d", "ref"));
  ASSERT_NO_FATAL_FAILURE(DumpOk("ref", "refdump"));
  std::vector<std::string> points = {"load.created",
                                     "load.opened",
                                     "load.closed",
                                     "load.synced",
                                     "load.renamed",
                                     "commit.before_taf_add",
                                     "commit.after_tjf_commit",
                                     "commit.after_o_update",
                                     "commit.after_taf_del"};
  // The load takes a few steps and the dump holds a few dozen records: the
  // first records, then every fourth; a point beyond the last lets the load
  // finish.
  for (int step = 1; step <= 6; step++) points.push_back("load.step#" + std::to_string(step));
  for (int record : {1, 2, 3, 4, 5, 8, 12, 16, 20, 24, 28, 32})
    points.push_back("load.record#" + std::to_string(record));
  std::mt19937 rng(20240611);
  std::shuffle(points.begin(), points.end(), rng);

  std::mutex lib;  // the library in this process: one lane at a time
  std::atomic<int> killed{0}, complete{0};
  auto lane = [&](int k) {
    const fs::path parent = tmp / ("lane" + std::to_string(k)), target = parent / "t";
    fs::create_directories(parent);
    for (size_t i = (size_t)k; i < points.size(); i += 4) {
      const std::string& point = points[i];
      SCOPED_TRACE(point);
      auto r = Tvdb({"load", (tmp / "d").string(), target.string(), "80"}, "",
                    {"TVANE_FAULT_POINT=" + point});
      ASSERT_TRUE(r.status == 0 || r.status == 128 + SIGKILL) << r.status << r.out << r.err;
      if (r.status != 0) killed++;
      if (fs::exists(target)) {
        // The whole load: it dumps as the reference does.
        std::lock_guard<std::mutex> g(lib);
        fs::path dump = parent / "check";
        fs::remove_all(dump);
        fs::create_directories(dump);
        db_handle_t* h = nullptr;
        ASSERT_EQ(0, db_open_db_no_trans("test", target.c_str(), 1, 0, 0, &h));
        int32_t id = 0, sw = 0, done = 0, rc = db_dump_open(h, dump.c_str(), 0, &id);
        char buf[256];
        while (rc == 0 && !done) {
          rc = db_dump_more(h, id, sizeof buf, buf, &sw, &done);
          if (rc == 0 && sw) rc = db_end_trans(h);
        }
        EXPECT_EQ(0, rc);
        if (id) db_dump_close(h, &id);
        if (h->trans_kind) db_end_trans(h);
        EXPECT_EQ(0, db_close_db(h));
        for (const char* f : kPasses)
          EXPECT_EQ(read_file(tmp / "refdump" / f), read_file(dump / f)) << f;
        complete++;
        fs::remove_all(target);
      } else if (point.rfind("load.step", 0) == 0 || point.rfind("load.record", 0) == 0 ||
                 point == "load.opened" || point == "load.closed") {
        // A killed load's folder holds no schema version file: it never opens.
        std::vector<std::string> left = leftovers(target);
        ASSERT_EQ(1u, left.size());
        std::lock_guard<std::mutex> g(lib);
        db_handle_t* h = nullptr;
        EXPECT_NE(0, db_open_db_no_trans("test", (parent / left[0]).c_str(), 1, 0, 0, &h));
      }
      // At most the folder of the load just killed is left: the load
      // cleared those before it.
      EXPECT_LE(leftovers(target).size(), 1u);
    }
    auto r = Tvdb({"load", (tmp / "d").string(), target.string(), "80"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(leftovers(target).empty());
  };
  std::vector<std::thread> lanes;
  for (int k = 0; k < 4; k++) lanes.emplace_back(lane, k);
  for (auto& t : lanes) t.join();
  EXPECT_GE(killed.load(), int(points.size()) / 2);
  EXPECT_GE(complete.load(), 1);
}

}  // namespace

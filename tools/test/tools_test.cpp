// The engine tools as a user runs them: tvddl and tvdb on real files,
// including damaged ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dbk_int.h"
#include "testing/support.h"

namespace {

struct Result {
  int rc;
  std::string out, err;
};

using tv_testing::read_file;

// The answer lines of a tvdb call run (kernel trace lines left out); the
// nth line starting with a prefix, or a "(missing ...)" text to compare.
class CallLines {
 public:
  explicit CallLines(const std::string& out) {
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("PXDBK", 0) != 0) lines_.push_back(line);
  }
  std::string operator()(const std::string& prefix, int nth = 0) const {
    for (auto& l : lines_)
      if (l.rfind(prefix, 0) == 0 && nth-- == 0) return l;
    return std::string("(missing " + prefix + ")");
  }

 private:
  std::vector<std::string> lines_;
};

class Tools : public ::testing::Test {
 protected:
  tv_testing::TempDir scratch{"tvdb_tools"};
  std::optional<tv_testing::TempHome> home;  // made by Call
  std::string tmp = scratch.str(), bin = tv_testing::bin_dir(),
              ddl = std::string(TOLVANE_SOURCE) + "/tools/tvddl/examples/library.ddl",
              dict = tmp + "/library.dbd", db = tmp + "/db";
  Result Sh(const std::string& args) {
    tv_testing::RunResult r = tv_testing::run({"/bin/sh", "-c", args});
    return {r.status, r.out, r.err};
  }
  // Runs these tvdb call lines on a fresh repository directory (tmp/repo),
  // with the database templates in a private home (kept for the test to
  // read) and a private lock manager, which is stopped again afterwards.
  void Call(const std::string& calls, Result* r) {
    std::string repo = tmp + "/repo";
    home.emplace();
    home->install_templates();
    std::filesystem::create_directories(repo);
    tv_testing::PrivateLockManager lm;
    ASSERT_TRUE(lm.started());
    tv_testing::RunResult run = tv_testing::run({bin + "/tvdb", "call", repo}, calls);
    *r = {run.status, run.out, run.err};
  }
  Result Tvdb(const std::string& args) { return Sh(bin + "/tvdb -s " + ddl + " " + args); }
  void Build() {
    ASSERT_EQ(0, Sh(bin + "/tvddl -o " + dict + " " + ddl).rc);
    ASSERT_EQ(0, Tvdb("init " + dict + " " + db).rc);
  }
  std::string Insert(const std::string& rest) {
    Result r = Tvdb("insert " + dict + " " + db + " " + rest);
    EXPECT_EQ(0, r.rc) << r.err;
    return r.out.substr(0, r.out.find('\n'));
  }
  // A small populated library, built in one tvdb session.
  void Populate() {
    Build();
    std::string script =
        "insert shelf_rec shelf_name=SF shelf_floor=1\nconnect sys_shelf_set 0:1 %1\n";
    for (int i = 0; i < 30; i++)
      script += "insert book_rec book_id=" + std::to_string(i) + " book_title=T" +
                std::to_string(i % 4) + " book_author=A book_year=" + std::to_string(1950 + i % 7) +
                "\nconnect shelf_book_set %1 %last\n";
    { std::ofstream(tmp + "/pop.tvdb") << script; }
    Result r = Tvdb("run " + dict + " " + db + " " + tmp + "/pop.tvdb");
    ASSERT_EQ(0, r.rc) << r.err;
  }
};

TEST_F(Tools, UsageOnBadArguments) {
  const char* bad[] = {"/tvddl",
                       "/tvddl -x",
                       "/tvdb",
                       "/tvdb nosuch a b",
                       "/tvdb init onlyone",
                       "/tvdb check a b c",
                       "/tvdb -s",
                       "/tvddl a b --help",
                       "/tvddl -- x",
                       "/tvddl - x",
                       "/tvdb -- init a b",
                       "/tvdb - init a b",
                       "/tvdb -ss x init a b"};
  for (const char* b : bad) {
    Result r = Sh(bin + b);
    EXPECT_EQ(2, r.rc) << b;
    EXPECT_NE(std::string::npos, r.err.find("usage:")) << b << r.err;
  }
  Result ddl = Sh(bin + "/tvddl --list -h -bad");
  EXPECT_EQ(0, ddl.rc);
  EXPECT_EQ(0u, ddl.out.rfind("usage: tvddl [-o OUT.dbd] [--list] SCHEMA\nCompiles", 0)) << ddl.out;
  Result db = Sh(bin + "/tvdb -s x --help nosuch");
  EXPECT_EQ(0, db.rc);
  EXPECT_EQ(0u, db.out.rfind("usage: tvdb [-s SCHEMA] COMMAND ARGS...\nDICT is", 0)) << db.out;
}

// The schema-53 template as tvddl lists it: the numbers, names, keys and
// sets of schema 54 line for line; only widths, offsets and sizes differ,
// where each 8-byte string id ('d') is a 4-byte word ('l').
TEST_F(Tools, TvddlListsSchema53WithTheNumbersOfSchema54) {
  auto listing = [&](int v) {
    std::string src =
        std::string(TOLVANE_SOURCE) + "/lib/db/schema/vob_db_" + std::to_string(v) + ".ddl";
    Result r = Sh(bin + "/tvddl --list -o " + tmp + "/" + std::to_string(v) + ".dbd " + src);
    EXPECT_EQ(0, r.rc) << r.err;
    return r.out;
  };
  std::string l54 = listing(54), l53 = listing(53);
  // Keep what must agree: drop lengths, offsets, sizes and file geometry.
  auto shape = [](const std::string& text) {
    static const std::regex layout(
        " (len|at|offset|length|data|size|slots|slotsize|pagesize) -?[0-9]+");
    std::string out = std::regex_replace(text, layout, "");
    return std::regex_replace(out, std::regex(" member ([0-9]+) at -?[0-9]+"), " member $1");
  };
  std::string s54 = shape(l54), s53 = shape(l53);
  std::istringstream a(s54), b(s53);
  std::string la, lb;
  int lines = 0;
  while (std::getline(a, la) && std::getline(b, lb)) {
    lines++;
    if (la == lb) continue;
    // A narrowed string id: the same line with type l in place of type d.
    std::string widened = std::regex_replace(lb, std::regex(" type l"), " type d");
    EXPECT_EQ(la, widened) << "schema 53 differs beyond a string id's width";
  }
  EXPECT_FALSE(std::getline(a, la)) << "schema 54 has more lines";
  EXPECT_FALSE(std::getline(b, lb)) << "schema 53 has more lines";
  EXPECT_GT(lines, 400);  // every record, field and set was compared
  // Record sizes of the table of contents' schema-53 column.
  const std::pair<const char*, int> sizes[] = {
      {"lock_rec", 12},   {"event_rec", 40},  {"type_rec", 16}, {"atype_rec", 20},
      {"enum_rec", 12},   {"bounds_rec", 20}, {"attr_rec", 88}, {"do_name_rec", 28},
      {"cr_rec", 56},     {"hltype_rec", 24}, {"view_rec", 20}, {"pool_rec", 24},
      {"procdef_rec", 36}};
  for (const auto& [name, size] : sizes) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(l53, m,
                                  std::regex(std::string(" ") + name +
                                             " file [0-9]+ length "
                                             "[0-9]+ data [0-9]+ size ([0-9]+)")))
        << name;
    EXPECT_EQ(size, std::stoi(m[1])) << name;
  }
}

TEST_F(Tools, SchemaErrorsNameTheLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"file 0 x data\n", "line 1: the schema must begin with 'database NAME'"},
      {"database d\nfile 1 x data\n", "line 2: file number 1 but it is file 0 in order"},
      {"database d\nfile 0 x data\nrecord r file 0\n  field a long key unique\n",
       "line 4: key 'a' has no key file"},
      {"database d\nfile 0 x data\nrecord r file 0\n  field a blob\n",
       "line 4: unknown type 'blob'"},
      {"database d\nfile 0 x data\nrecord r file 0\nset s ascending owner r\n  member r\n",
       "line 5: a sorted set needs sort fields"},
      {"database name_too_long\n", "line 1: database name of 1 to 11 characters expected"},
      {"database d\nfile 0 ../escape.d01 data\n",
       "line 2: file name '../escape.d01' must name a file in the database directory"},
      {"database d\nfile 0 /tmp/x.d01 data\n",
       "line 2: file name '/tmp/x.d01' must name a file in the database directory"},
      {"database d\nfile 0 .hidden data\n",
       "line 2: file name '.hidden' must name a file in the database directory"},
  };
  for (const Case& c : cases) {
    { std::ofstream(tmp + "/bad.ddl") << c.text; }
    Result r = Sh(bin + "/tvddl -o " + tmp + "/bad.dbd " + tmp + "/bad.ddl");
    EXPECT_EQ(1, r.rc) << c.text;
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
  }
}

TEST_F(Tools, LayoutErrorsAreOneLineAndNoDictionary) {
  struct Case {
    const char* what;
    const char* fields;
    const char* message;
  };
  const Case cases[] = {
      {"overlap", "  field a long\n  field b short at 2\n",
       "line 6: record 'r' field 'b': bytes 2 to 3 overlap field 'a'"},
      {"past the size", "  field a long\n  field b addr at 8\n",
       "line 6: record 'r' field 'b': bytes 8 to 15 lie past the record size 12"},
      {"misaligned", "  field a char\n  field b long at 2\n",
       "line 6: record 'r' field 'b': offset 2 breaks its 4-byte alignment"},
      {"size mismatch", "  field a long\n  field b long\n  field c addr\n",
       "line 7: record 'r' field 'c': the fields need 16 bytes, the record size is 12"},
      {"group member placed", "  group g\n    field a long at 0\n  endgroup\n",
       "line 6: group member 'a' takes no 'at'"},
      {"compound key placed", "  field a long key unique\n  compound k unique at 0 = a\n",
       "line 6: compound key 'k' takes no 'at'"},
  };
  for (const Case& c : cases) {
    std::string text =
        std::string("database d\nfile 0 x data\nfile 1 y key\nrecord r file 0 size 12\n") +
        c.fields;
    { std::ofstream(tmp + "/bad.ddl") << text; }
    std::filesystem::remove(tmp + "/bad.dbd");
    Result r = Sh(bin + "/tvddl -o " + tmp + "/bad.dbd " + tmp + "/bad.ddl");
    EXPECT_EQ(1, r.rc) << c.what;
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << c.what << ": " << r.err;
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << c.what << ": " << r.err;
    EXPECT_FALSE(std::filesystem::exists(tmp + "/bad.dbd")) << c.what;
  }
}

TEST_F(Tools, FieldsTakeNaturalAlignmentAndListShowsOffsets) {
  // As a C compiler lays out the same struct: padding before b, d and g,
  // the group aligned to its widest member and sized to a multiple of it.
  {
    std::ofstream(tmp + "/l.ddl")
        << "database d\nfile 0 x data\nrecord r file 0\n"
           "  field a char\n  field b short\n  field c char[3]\n  field d long\n"
           "  field e char\n  field f addr\n  group g [2]\n    field g1 long\n"
           "    field g2 char\n  endgroup\n  field h char[1][5] at 60\n";
  }
  Result r = Sh(bin + "/tvddl --list -o " + tmp + "/l.dbd " + tmp + "/l.ddl");
  ASSERT_EQ(0, r.rc) << r.err;
  const char* want[] = {" a type c len 1 at 0 offset 10",
                        " b type s len 2 at 2 offset 12",
                        " c type c len 3 at 4 offset 14",
                        " d type l len 4 at 8 offset 18",
                        " e type c len 1 at 12 offset 22",
                        " f type d len 8 at 16 offset 26",
                        " g type g len 16 at 24 offset 34",
                        " g1 type l len 4 at 24 offset 34",
                        " g2 type c len 1 at 28 offset 38",
                        " h type c len 5 at 60 offset 70",
                        "record 0 (10000) r file 0 length 75 data 10 size 65"};
  for (const char* w : want) EXPECT_NE(std::string::npos, r.out.find(w)) << w << "\n" << r.out;
}

TEST_F(Tools, InsertFindMembersAndCheck) {
  Populate();
  Result r = Tvdb("find " + dict + " " + db + " book_title T1");
  EXPECT_EQ(0, r.rc);
  EXPECT_EQ(8, std::count(r.out.begin(), r.out.end(), '\n')) << r.out;  // 1, 5, ..., 29
  r = Tvdb("find " + dict + " " + db + " book_author_year A,1956");
  EXPECT_EQ(0, r.rc);
  EXPECT_NE(std::string::npos, r.out.find("book_id=6 ")) << r.out;
  r = Tvdb("find " + dict + " " + db + " book_id 99");
  EXPECT_EQ(1, r.rc);
  r = Tvdb("members " + dict + " " + db + " shelf_book_set 0:2");
  EXPECT_EQ(0, r.rc);
  EXPECT_NE(std::string::npos, r.out.find("30 members"));
  r = Tvdb("insert " + dict + " " + db + " book_rec book_id=3");
  EXPECT_EQ(1, r.rc);  // unique key taken
  EXPECT_EQ(0, Tvdb("delete " + dict + " " + db + " 0:10").rc);
  r = Tvdb("check " + dict + " " + db);
  EXPECT_EQ(0, r.rc) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("ok: 31 records, 30 set members, 88 key entries"))
      << r.out;
}

TEST_F(Tools, CheckReportsDamage) {
  Populate();
  std::string d01 = db + "/library.d01", k01 = db + "/library.k01";
  const std::string data = read_file(d01), keys = read_file(k01);
  struct Case {
    const char* what;
    std::string file;
    std::function<void(std::string&)> edit;
    const char* report;
  };
  const Case cases[] = {
      {"member count", d01, [](std::string& b) { b[1024 + 4 + 144 + 10] = 9; },
       "count"},  // shelf 0:2 owner pointer
      {"own address", d01, [](std::string& b) { b[1024 + 4 + 2 * 144 + 2] = 7; }, "holds address"},
      {"key node count", k01,
       [](std::string& b) {
         b[1024 + 4] = 30;
         b[1024 + 5] = 0;
       },
       "keys"},
      // The first title on node page 2, found by the node's layout: every
      // node begins with the time of its last write, whose bytes can be any
      // letter, so a search for the first 'T' could change the time instead.
      {"key entry value", k01,
       [](std::string& b) {
         const size_t value = 2048 + 4 + 2 + 8 + 2;  // time, count, child, key number
         ASSERT_LT(value, b.size());
         ASSERT_EQ("T0", b.substr(value, 2));
         b[value] = 'Z';
       },
       "library.k01"},
  };
  for (const Case& c : cases) {
    std::string b = c.file == d01 ? data : keys;
    c.edit(b);
    std::ofstream(c.file, std::ios::binary | std::ios::trunc) << b;
    Result r = Tvdb("check " + dict + " " + db);
    EXPECT_EQ(1, r.rc) << c.what << r.out << r.err;
    EXPECT_NE(std::string::npos, (r.out + r.err).find(c.report)) << c.what << "\n"
                                                                 << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("is damaged")) << c.what;
    std::ofstream(d01, std::ios::binary | std::ios::trunc) << data;
    std::ofstream(k01, std::ios::binary | std::ios::trunc) << keys;
  }
  EXPECT_EQ(0, Tvdb("check " + dict + " " + db).rc);
}

TEST_F(Tools, BadFilesNeverCrash) {
  Populate();
  std::string d01 = db + "/library.d01";
  const std::string data = read_file(d01);
  // Truncations and random damage: any exit status but a crash.
  std::vector<std::string> variants = {"", data.substr(0, 20), data.substr(0, 1500),
                                       data.substr(0, 3000)};
  uint32_t x = 7;
  for (int i = 0; i < 8; i++) {
    std::string b = data;
    for (int k = 0; k < 40; k++) {
      x = x * 1103515245 + 12345;
      b[(x >> 8) % b.size()] = (char)(x >> 24);
    }
    variants.push_back(b);
  }
  std::string k01 = db + "/library.k01";
  const std::string keys = read_file(k01);
  std::vector<std::string> key_variants = {keys.substr(0, 1100)};
  for (int i = 0; i < 6; i++) {
    std::string b = keys;
    for (int k = 0; k < 8; k++) {
      x = x * 1103515245 + 12345;
      b[1024 + (x >> 8) % (b.size() - 1024)] = (char)(x >> 24);
    }
    key_variants.push_back(b);
  }
  {
    std::ofstream(tmp + "/probe.tvdb")
        << "check\nscan book_rec\nmembers shelf_book_set 0:2\nkeys book_title\n"
           "find book_id 7\ninsert book_rec book_id=99\ndelete 0:9\n";
  }
  // Each damaged file goes into its own copy of the database; the copies
  // are probed four at a time.
  struct Probe {
    std::string leaf, bytes, what;
  };
  std::vector<Probe> probes;
  for (size_t i = 0; i < variants.size(); i++)
    probes.push_back({"library.d01", variants[i], "library.d01 variant " + std::to_string(i)});
  for (size_t i = 0; i < key_variants.size(); i++)
    probes.push_back({"library.k01", key_variants[i], "library.k01 variant " + std::to_string(i)});
  auto lane = [&](size_t first) {
    for (size_t i = first; i < probes.size(); i += 4) {
      const Probe& p = probes[i];
      const std::string copy = tmp + "/probe" + std::to_string(i);
      std::filesystem::copy(db, copy, std::filesystem::copy_options::recursive);
      std::ofstream(copy + "/" + p.leaf, std::ios::binary | std::ios::trunc) << p.bytes;
      Result r = Tvdb("run " + dict + " " + copy + " " + tmp + "/probe.tvdb");
      EXPECT_LT(r.rc, 128) << p.what << r.err;
      EXPECT_EQ(std::string::npos, r.err.find("Sanitizer")) << p.what << r.err;
      std::filesystem::remove_all(copy);
    }
  };
  std::vector<std::thread> lanes;
  for (size_t k = 0; k < 4; k++) lanes.emplace_back(lane, k);
  for (auto& t : lanes) t.join();
  // The original was never touched.
  EXPECT_EQ(data, read_file(d01));
  EXPECT_EQ(keys, read_file(k01));
}

TEST_F(Tools, WrongDictionaryVersionIsOneKernelLine) {
  Build();
  std::string dbd = db + "/library.dbd";
  std::string b = read_file(dbd);
  b[3] = '1';
  std::ofstream(dbd, std::ios::binary | std::ios::trunc) << b;
  std::ofstream(dict, std::ios::binary | std::ios::trunc) << b;
  Result r = Tvdb("check " + dict + " " + db);
  EXPECT_EQ(2, r.rc);  // the schema no longer matches the dictionary
  EXPECT_NE(std::string::npos, r.err.find("does not compile to")) << r.err;
  r = Sh(bin + "/tvdb check " + dict + " " + db);
  EXPECT_EQ(1, r.rc);
  EXPECT_NE(std::string::npos, r.err.find("PXDBK")) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("-21 - incompatible dictionary file")) << r.err;
}

// tvdb call runs the public db_* layer on a repository database directory,
// in the shared mode every server uses, through a private lock manager.
TEST_F(Tools, CallDrivesTheDatabaseLayerInSharedMode) {
  std::string repo = tmp + "/repo";
  Result r;
  ASSERT_NO_FATAL_FAILURE(
      Call("create 80\nopen\nstart 2 1\nend\nstart 2 2\nend\nstart 1 1\nend\nclose\n", &r));
  EXPECT_EQ(0, r.rc) << r.out << r.err;
  // Only the answers: the first opener's roll-forward notices go to the product log.
  EXPECT_EQ("create 0\nopen 0\nstart 0\nend 0\nstart 0\nend 0\nstart 0\nend 0\nclose 0\n", r.out)
      << r.err;
  EXPECT_EQ("", r.err);
  EXPECT_NE(
      std::string::npos,
      read_file((home->path() / "log/vob_log").string()).find("PXDBK0532I Rollforward recovery"));
  EXPECT_TRUE(std::filesystem::exists(repo + "/vob_db_schema_version"));
}

}  // namespace

namespace {

// An element's life through tvdb call: its version tree, its name in a
// directory version, listings, then its deletion, leaving no record or
// string of its own behind and a database that tvdb check finds sound.
TEST_F(Tools, CallWalksAnElementThroughItsLife) {
  std::string repo = tmp + "/repo";
  const char* calls =
      "create 80\nopen\nstart 2 1\n"
      "vob = obj_create 1 repo\nset_wk 1 $vob\n"
      "etype = obj_create 13 file\nbtype = obj_create 14 main\n"
      "dir = obj_create 2 -\ndbra = obj_create 11 - $btype\ndv = obj_create 3 -\n"
      "sprout_main $dir $dbra\nadd_ver $dbra $dv 50\nend\n"
      "start 1 1\nrecords 10005\nend\n"
      "start 2 1\n"
      "elem = obj_create 5 a.c $etype\nbra = obj_create 11 - $btype\n"
      "v0 = obj_create 8 -\nv1 = obj_create 8 -\nv2 = obj_create 8 -\n"
      "sprout_main $elem $bra\nadd_ver $bra $v0 100\nadd_ver $bra $v1 200\nadd_ver $bra $v2 300\n"
      "catalog $dv a.c $elem\nco = obj_create 8 -\nview = view_create host1 /views/v1\n"
      "ckout $co $bra 2 $view 1\nend\n"
      "start 2 1\ncatalog $dv b.c $elem\ncatalog $dv . $elem\n"
      "start 1 1\nlookup $dv a.c\nbranch_vers 0 $bra 10\npred $v2\nlatest $bra 250\nbranch_ver "
      "$bra 1\n"
      "branch_ver $bra 7\nobj_name $elem 16\nobjs_idents 16 $elem 999999 $v0\nobjs_idents 2 $elem "
      "$v0\nmain_branch $elem\nentries $dv 64\nnext_ckouts 1 "
      "$elem 0 10\n"
      "ckout_find $bra $view\nend\n"
      "start 2 1\nuncatalog $dv a.c\nobj_delete $elem\nend\n"
      "start 1 1\nrecords 10005\nrecords 10027\nrecords 10028\nrecords 10029\nrecords "
      "10035\nlookup $dv a.c\n"
      "records 10030\nrecords 10054\nend\n"
      "close\n";
  Result r;
  ASSERT_NO_FATAL_FAILURE(Call(calls, &r));
  ASSERT_EQ(0, r.rc) << r.out << r.err;
  const CallLines find(r.out);
  // A bad entry name fails the call and abandons its transaction: the
  // name cataloged before it in that transaction is not there.
  EXPECT_EQ("catalog 0", find("catalog ")) << r.out;
  EXPECT_EQ("catalog 0", find("catalog ", 1)) << r.out;
  EXPECT_EQ("catalog 1", find("catalog ", 2)) << r.out;
  EXPECT_EQ("start 0", find("start ", 5)) << r.out;
  EXPECT_NE(std::string::npos, find("lookup ").find("lookup 0 obj=")) << r.out;
  EXPECT_NE(std::string::npos, find("branch_vers ").find("count=3")) << r.out;
  EXPECT_NE(std::string::npos, find("pred ").find("same=1")) << r.out;
  EXPECT_NE(std::string::npos, find("latest ").find("latest=0")) << r.out;
  EXPECT_EQ(0u, find("branch_ver ").rfind("branch_ver 0 ver=", 0)) << r.out;
  EXPECT_EQ("branch_ver 2 ver=0", find("branch_ver ", 1)) << r.out;
  EXPECT_EQ("obj_name 0 name=a.c", find("obj_name ")) << r.out;
  // Names read together stop at the first object not there; a name longer
  // than the room is cut.
  EXPECT_NE(0u, find("objs_idents ").rfind("objs_idents 0", 0)) << r.out;
  EXPECT_NE(std::string::npos, find("objs_idents ").find(" done=1 mtype=5 cut=0 name=a.c"))
      << r.out;
  EXPECT_EQ("objs_idents 0 done=2 mtype=5 cut=1 name=a mtype=8 cut=0 name=",
            find("objs_idents ", 1))
      << r.out;
  EXPECT_NE(std::string::npos, find("entries ").find("count=1 a.c=")) << r.out;
  EXPECT_EQ("obj_delete 0", find("obj_delete ")) << r.out;
  EXPECT_NE(std::string::npos, find("next_ckouts ").find("count=1")) << r.out;
  EXPECT_NE(std::string::npos, find("ckout_find ").find("ckout_find 0 ckout=")) << r.out;
  EXPECT_EQ("ckout 0", find("ckout ")) << r.out;
  // The strings are back to what they were before the element; no element,
  // branch, version or entry of its own is left.
  std::string before = find("records "), after = find("records ", 1);
  EXPECT_EQ(before, after) << r.out;
  EXPECT_EQ("records 0 count=1", find("records ", 2)) << r.out;  // the directory element
  EXPECT_EQ("records 0 count=1", find("records ", 3)) << r.out;  // its branch
  EXPECT_EQ("records 0 count=1", find("records ", 4)) << r.out;  // its version
  EXPECT_EQ("records 0 count=0", find("records ", 5)) << r.out;
  EXPECT_EQ("lookup 2 obj=0", find("lookup ", 1)) << r.out;
  EXPECT_EQ("records 0 count=0", find("records ", 6)) << r.out;  // no checkout
  EXPECT_EQ("records 0 count=0", find("records ", 7))
      << r.out;  // its view went with its last reference
  Result chk = Sh(bin + "/tvdb check " + repo + "/vob_db.dbd " + repo);
  EXPECT_EQ(0, chk.rc) << chk.out << chk.err;
}

}  // namespace

TEST_F(Tools, CallRecordsDerivedObjectsAndLinkCounts) {
  const char* calls =
      "create 80\nopen\nstart 2 1\n"
      "dir = obj_create 2 -\nd = obj_create 9 -\nview = view_create host1 /views/v1\n"
      "cr = cr_create_for $d 0 7 8 rules\ndo_set_info $d $dir prog 0 $view 0 $cr\n"
      "cr_create 0 3 1 2 -\ncr_create 0 3 1 2 -\nend\n"
      "start 1 1\nview_dos 0 $view 10\nshopping 1 $dir prog 7 0\nshopping 1 $dir prog 7 0\ndo_info "
      "$d\n"
      "cr_get $cr\nlc_get 1\nend\n"
      "start 2 2\nlc_update 1 5 1\nlc_update 1 6 1\nlc_update 2 5 -1\nlc_update_batch 5 2 -1 1 "
      "1\nend\n"
      "start 1 2\nlc_get 1\nlc_view_counts 5 1 2\nlc_views 0 1 10\nend\n"
      "rpc_start\nrpc_data 9 abc\nrpc_end\n"
      "close\n";
  Result r;
  ASSERT_NO_FATAL_FAILURE(Call(calls, &r));
  ASSERT_EQ(0, r.rc) << r.out << r.err;
  const CallLines find(r.out);
  EXPECT_EQ("do_set_info 0", find("do_set_info ")) << r.out;
  EXPECT_EQ("cr_create 16 cr=0", find("cr_create ", 1)) << r.out;  // OID 3 has a record already
  EXPECT_NE(std::string::npos, find("view_dos ").find("view_dos 0 count=1 ")) << r.out;
  EXPECT_EQ(find("shopping ").find("obj=0"), std::string::npos) << r.out;
  EXPECT_EQ("shopping 0 obj=0", find("shopping ", 1)) << r.out;
  EXPECT_NE(std::string::npos, find("do_info ").find("names=1 prog")) << r.out;
  EXPECT_NE(std::string::npos, find("cr_get ").find("shop1=7 shop2=8 pairs=0 body=rules")) << r.out;
  EXPECT_EQ("lc_get 1", find("lc_get ")) << r.out;  // area 2 outside its transaction area
  EXPECT_EQ("lc_update 2", find("lc_update ", 2)) << r.out;
  EXPECT_EQ("lc_update_batch 2", find("lc_update_batch ")) << r.out;
  EXPECT_EQ("lc_get 0 total=3", find("lc_get ", 1)) << r.out;
  EXPECT_EQ("lc_view_counts 0 count=2 2 0", find("lc_view_counts ")) << r.out;
  EXPECT_EQ("lc_views 0 count=2 5:2 6:1 cursor=0", find("lc_views ")) << r.out;
}

namespace {

// Labels, symbolic links, the operation log and the other metadata rows
// through tvdb call: labels applied, listed newest first, looked up,
// removed; a link's text read back; log entries listed newest first; an
// attribute value, an event, a lock and the merge lookup.
TEST_F(Tools, CallLabelsAndLinks) {
  const char* calls =
      "create 80\nopen\nstart 2 1\n"
      "btype = obj_create 14 main\nelem = obj_create 5 -\nbra = obj_create 11 - $btype\n"
      "v0 = obj_create 8 -\nsprout_main $elem $bra\nadd_ver $bra $v0 100\n"
      "a = obj_create 20 A\nb = obj_create 20 B\nlabel_apply $a $v0\nlabel_apply $b $v0\n"
      "link = obj_create 7 -\nslink_set $link ../target\nend\n"
      "start 1 1\nver_labels 0 $v0 10\nlabel_lookup $a $elem 0\nlabel_vers 1 $b 0 0 10\nslink_get "
      "$link 32\nend\n"
      "start 2 1\nlabel_remove $a $v0\nlabel_remove $a $v0\nabort\n"
      "start 2 1\noplog_append 7 0 mkelem\noplog_append 7 0 ci\nend\n"
      "start 1 1\noplog_list 1 0 10\noplog_info\noplog_find 7 9\nend\n"
      "start 2 1\nbug = obj_create 15 Bug\natype_info $bug 1\nattr_set $v0 $bug 42\n"
      "event_create $v0 $elem 500\nlock_set $v0 0\nend\n"
      "start 1 1\nattr_get $v0 $bug\nhistory 2 10\nlock_check $v0\nfind_merge 0 $bra $bra\nend\n"
      "close\n";
  Result r;
  ASSERT_NO_FATAL_FAILURE(Call(calls, &r));
  const CallLines find(r.out);
  EXPECT_EQ("label_apply 0", find("label_apply ", 1)) << r.out;
  EXPECT_NE(std::string::npos, find("ver_labels ").find("cursor=0 count=2")) << r.out;
  EXPECT_NE(std::string::npos, find("label_lookup ").find("label_lookup 0 ver=")) << r.out;
  EXPECT_NE(std::string::npos, find("label_lookup ").find("several=0")) << r.out;
  EXPECT_NE(std::string::npos, find("label_vers ").find("count=1")) << r.out;
  EXPECT_EQ("slink_get 0 text=../target", find("slink_get ")) << r.out;
  EXPECT_EQ("label_remove 0", find("label_remove ")) << r.out;
  EXPECT_EQ("label_remove 1", find("label_remove ", 1)) << r.out;
  // The labels took entry numbers 1 and 2 from the shared sequence.
  EXPECT_EQ("oplog_list 0 count=2 4/7/2/ci 3/7/1/mkelem", find("oplog_list ")) << r.out;
  EXPECT_EQ("oplog_info 0 last=2", find("oplog_info")) << r.out;
  EXPECT_EQ("oplog_find 2", find("oplog_find ")) << r.out;
  EXPECT_EQ("attr_get 0 int=42", find("attr_get ")) << r.out;
  EXPECT_NE(std::string::npos, find("history ").find("cursor=0 count=1")) << r.out;
  EXPECT_EQ("lock_check 0 locked=1", find("lock_check ")) << r.out;
  EXPECT_EQ("find_merge 0 arrow=0", find("find_merge ")) << r.out;
}

// Export rows, mastership, arrows and an object's history through tvdb call.
TEST_F(Tools, CallReplicaRowsAndArrows) {
  const char* calls =
      "create 80\nopen\nstart 2 1\n"
      "r = obj_create 24 r\nt = obj_create 20 T\n"
      "exprt_set $r 300 $r 7\nexprt_set $r 100 $r 5 $t 6\n"
      "btype = obj_create 14 main\nelem = obj_create 5 -\nbra = obj_create 11 - $btype\n"
      "v0 = obj_create 8 -\nsprout_main $elem $bra\nadd_ver $bra $v0 100\n"
      "event_create $v0 $elem 500\nend\n"
      "start 1 1\nexprt_times 0 $r 10\nexprt_get $r 100\nmastered 20 $r\ntype_arrows 1 0 "
      "10\ntype_arrows 1 0 10\n"
      "obj_history 2 $v0 8 10\nend\n"
      "start 2 1\nexprt_delete $r 100\nexprt_delete $r 100\nend\n"
      "close\n";
  Result r;
  ASSERT_NO_FATAL_FAILURE(Call(calls, &r));
  const CallLines find(r.out);
  EXPECT_EQ("exprt_times 0 cursor=0 count=2 time=100 time=300", find("exprt_times ")) << r.out;
  EXPECT_NE(std::string::npos, find("exprt_get ").find("exprt_get 0 count=2 ")) << r.out;
  EXPECT_EQ("mastered 0 flag=0", find("mastered ")) << r.out;
  // Hyperlinks of this repository, then arrows of others': one kind a call.
  EXPECT_EQ("type_arrows 0 cursor=1 count=0", find("type_arrows ")) << r.out;
  EXPECT_EQ("type_arrows 0 cursor=0 count=0", find("type_arrows ", 1)) << r.out;
  EXPECT_NE(std::string::npos, find("obj_history ").find("cursor=0 count=1")) << r.out;
  EXPECT_EQ("exprt_delete 0", find("exprt_delete ")) << r.out;
  EXPECT_EQ("exprt_delete 2", find("exprt_delete ", 1)) << r.out;
}

}  // namespace

namespace {

// The rows built from argument kinds, one family at a time, through the
// tvdb call program: records written as field=value lists and read back,
// lists in and out, text buffers, and what a call allocates handed back.

// Events: a record with its texts, the legacy record's 64-bit time cut on
// the way in and sign-extended on the way out, paging by identifier, and
// the changes and deletions of events.
TEST_F(Tools, CallEventsThroughTheirRecords) {
  const char* calls =
      "create 80\nopen\nstart 2 1\n"
      "btype = obj_create 14 main\nelem = obj_create 5 -\nbra = obj_create 11 - $btype\nv0 = "
      "obj_create 8 -\n"
      "sprout_main $elem $bra\nadd_ver $bra $v0 100\n"
      "e1 = event_create $v0 $elem 0 "
      "reserved=9,kind=3,time=50,login=ann,host=h1,comment=first\\x20one,ref_obj=7,op=9\n"
      "e2 = event_create $v0 0 600\n"
      "e3 = event_legacy_create $v0 $elem kind=4,time=0x100000005\n"
      "e4 = event_legacy_create $v0 0 time=-5\nend\n"
      "start 1 1\nevent_get_info $e1\nevent_get_obj $e2\nevent_get_info $e3\nevent_legacy_get_info "
      "$e4\n"
      "next_events 0 0 2\nnext_events 0 $e2 2\nnext_events 0 $e4 2\nelem_next_events $elem 0 "
      "10\nend\n"
      "start 2 1\nevent_set_comment $e1 changed\nevent_set_info $e1 8 10\nevents_delete "
      "$e3,$e4\nend\n"
      "start 1 1\nevent_get_info $e1\nobj_next_events $v0 0 1 10\nevent_get_info $e3\n"
      "event_create $v0 $elem 1 bogus=1\nend\n"
      "close\n";
  Result r;
  ASSERT_NO_FATAL_FAILURE(Call(calls, &r));
  EXPECT_EQ(1, r.rc) << r.out << r.err;  // the refused record
  const CallLines find(r.out);
  // The first word reads 0 whatever was written; texts not given read empty.
  EXPECT_EQ(
      "event_get_info 0 reserved=0 kind=3 time=50 extra=0 login=ann group= full_name= host=h1 "
      "comment=first\\x20one ref_obj=7 op=9",
      find("event_get_info "))
      << r.out;
  EXPECT_EQ("event_get_obj 0 obj=4 elem=0", find("event_get_obj ")) << r.out;
  EXPECT_EQ(
      "event_get_info 0 reserved=0 kind=4 time=5 extra=0 login= group= full_name= host= comment= "
      "ref_obj=0 op=0",
      find("event_get_info ", 1))
      << r.out;
  EXPECT_NE(std::string::npos, find("event_legacy_get_info ").find(" time=-5 ")) << r.out;
  // Oldest first, two at a time, each batch after the last one received.
  std::string first = find("next_events "), second = find("next_events ", 1);
  EXPECT_EQ(0u, first.rfind("next_events 0 count=2 event=536870913 ", 0)) << r.out;
  EXPECT_NE(std::string::npos,
            first.find(" event=536870914 event_again=536870914 kind=2 time=600 "))
      << r.out;
  EXPECT_EQ(0u, second.rfind("next_events 0 count=2 event=536870915 ", 0)) << r.out;
  EXPECT_NE(std::string::npos, second.find(" event=536870916 ")) << r.out;
  EXPECT_EQ("next_events 0 count=0", find("next_events ", 2)) << r.out;
  // The element's events, newest first, with their element filled in.
  std::string by_elem = find("elem_next_events ");
  EXPECT_EQ(0u, by_elem.rfind("elem_next_events 0 cursor=0 count=2 event=536870913 ", 0)) << r.out;
  EXPECT_NE(std::string::npos, by_elem.find(" event=536870915 ")) << r.out;
  EXPECT_NE(std::string::npos, by_elem.find(" elem=2 ")) << r.out;
  EXPECT_NE(std::string::npos, find("event_get_info ", 2).find(" comment=changed ref_obj=8 op=10"))
      << r.out;
  EXPECT_EQ("obj_next_events 0 cursor=0 count=2 id=536870913 id=536870914",
            find("obj_next_events "))
      << r.out;
  EXPECT_EQ("event_get_info 8", find("event_get_info ", 3)) << r.out;
  EXPECT_EQ("event_create: no field bogus in db_event_info_t (line 34)", find("event_create: "))
      << r.out;
}

// File status with its defaults, the view's reading of an object, objects
// by kind, containers, and the information, supertypes and attribute
// types of a type.
TEST_F(Tools, CallFileStatusContainersAndTypes) {
  const char* calls =
      "create 80\nopen\nstart 2 1\n"
      "etype = obj_create 13 file\nbtype = obj_create 14 main\nelem = obj_create 5 a.c $etype\n"
      "bra = obj_create 11 - $btype\nv0 = obj_create 8 -\nhl = obj_create 10 -\n"
      "sprout_main $elem $bra\nadd_ver $bra $v0 100\n"
      "obj_set_fstat_db $elem w=1:420:7:8,v64=99\n"
      "c = container_create /pool/a\nver_set_container $v0 $c\n"
      "type_set_info $etype 3 4 text-of-type\ntype_set_supertypes $etype 9,8,7\n"
      "type_set_supertypes $btype 9,8,7\ntype_set_supertypes $btype 5\n"
      "type_add_attr_type $etype 30\ntype_add_attr_type $etype 20\ntype_add_attr_type $etype 20\n"
      "type_drop_attr_type $etype 30\ntype_drop_attr_type $etype 30\nend\n"
      "start 1 1\nobj_get_fstat_db $elem\nobj_get_fstat_db $v0\nobj_get_view_info $elem 1 0\n"
      "obj_get_view_info $hl 1 0\nnext_objs 5 0 10\n"
      "container_get_pname $c 4\ncontainer_get_pname $c 64\ncontainer_lookup "
      "/pool/a\ncontainer_lookup /pool/b\n"
      "ver_get_container $v0\ntype_get_info $etype 5\ntype_get_info $etype 64\n"
      "type_next_supertypes $etype 0 10\ntype_next_supertypes $btype 0 10\ntype_next_attr_types "
      "$etype 0 10\n"
      "end\nclose\n";
  Result r;
  ASSERT_NO_FATAL_FAILURE(Call(calls, &r));
  ASSERT_EQ(0, r.rc) << r.out << r.err;
  const CallLines find(r.out);
  const std::string nobody = "0d0101" + std::string(62, '0');
  EXPECT_EQ("obj_get_fstat_db 0 w=1:420:7:8 owner=" + nobody + " group=" + nobody +
                " pad=00000000 v64=99 mbz0=0 w6=0:0 mbz1=0 mbz2=0 w8=0:0:0:0",
            find("obj_get_fstat_db "))
      << r.out;
  // None stored: status 2 and the defaults.
  EXPECT_EQ(0u,
            find("obj_get_fstat_db ", 1).rfind("obj_get_fstat_db 2 w=0:0:0:0 owner=" + nobody, 0))
      << r.out;
  // A file element is its own element: both records alike.
  std::string elem_view = find("obj_get_view_info ");
  EXPECT_NE(std::string::npos, elem_view.find(" mtype=5 elem=3 obj.w=1:420:7:8 ")) << r.out;
  EXPECT_NE(std::string::npos, elem_view.find(" elem.w=1:420:7:8 ")) << r.out;
  EXPECT_NE(std::string::npos, elem_view.find(" ckout=0")) << r.out;
  // A hyperlink has no element, whose record is left as it was.
  EXPECT_NE(std::string::npos, find("obj_get_view_info ", 1).find(" mtype=10 elem=0 ")) << r.out;
  EXPECT_NE(std::string::npos,
            find("obj_get_view_info ", 1).find(" elem.owner=" + std::string(68, '0')))
      << r.out;
  EXPECT_EQ("next_objs 0 cursor=0 count=1 id=3", find("next_objs ")) << r.out;
  EXPECT_EQ("container_get_pname 14 pname=/po", find("container_get_pname ")) << r.out;
  EXPECT_EQ("container_get_pname 0 pname=/pool/a", find("container_get_pname ", 1)) << r.out;
  EXPECT_EQ("container_lookup 0 cont=536870913", find("container_lookup ")) << r.out;
  EXPECT_EQ("container_lookup 2 cont=0", find("container_lookup ", 1)) << r.out;
  EXPECT_EQ("ver_get_container 0 cont=536870913", find("ver_get_container ")) << r.out;
  EXPECT_EQ("type_get_info 14 a=3 b=4 text=text", find("type_get_info ")) << r.out;
  EXPECT_EQ("type_get_info 0 a=3 b=4 text=text-of-type", find("type_get_info ", 1)) << r.out;
  // Supertypes in the order given, a new list replacing the old; attribute
  // types in identifier order, added once, dropped quietly twice.
  EXPECT_EQ("type_next_supertypes 0 cursor=0 count=3 id=9 id=8 id=7", find("type_next_supertypes "))
      << r.out;
  EXPECT_EQ("type_next_supertypes 0 cursor=0 count=1 id=5", find("type_next_supertypes ", 1))
      << r.out;
  EXPECT_EQ("type_next_attr_types 0 cursor=0 count=1 id=20", find("type_next_attr_types "))
      << r.out;
  EXPECT_EQ("type_drop_attr_type 0", find("type_drop_attr_type ", 1)) << r.out;
}

// Attribute types: enumerations in their order, defaults, one-sided
// bounds, values on objects in two phases, and byte values read in pieces
// and released once.
TEST_F(Tools, CallAttributeTypesAndByteValues) {
  const char* calls =
      "create 80\nopen\nstart 2 1\n"
      "btype = obj_create 14 main\nelem = obj_create 5 -\nbra = obj_create 11 - $btype\nv0 = "
      "obj_create 8 -\n"
      "sprout_main $elem $bra\nadd_ver $bra $v0 100\n"
      "size = obj_create 15 Size\natype_info $size 1\nattr_type_set_enum $size int=3;int=1;int=2\n"
      "attr_type_set_default $size int=2\n"
      "prio = obj_create 15 Prio\natype_info $prio 1\nattr_type_set_bounds $prio 1 - 2 int=10\n"
      "attr_set $v0 $size 3\nattr_set $v0 $size 1\nattr_set $elem $size 3\nend\n"
      "start 1 1\nattr_type_get_info $size\nattr_type_get_default $size\n"
      "attr_type_next_enums $size 0 2\nattr_type_next_enums $size 0 2\nattr_type_get_bounds $prio\n"
      "obj_next_attrs $v0 1 10\nattr_type_next_objs $size 0 0 3 10\nattr_type_next_objs $size 0 0 "
      "3 10\n"
      "v = attr_create_value 0123456789\nattr_get_value_size $v\nattr_next_bytes $v 0 "
      "4\nattr_next_bytes $v 4 4\n"
      "attr_next_bytes $v 8 4\nattr_next_bytes $v 10 4\nattr_free_value 0\nattr_free_value $v\n"
      "attr_free_value $v\nend\n"
      "start 2 1\nobj_drop_attr $v0 $size\nobj_drop_attr $v0 $size\nattr_type_delete_bounds "
      "$prio\nend\n"
      "start 1 1\nattr_type_get_info $prio\nend\nclose\n";
  Result r;
  ASSERT_NO_FATAL_FAILURE(Call(calls, &r));
  ASSERT_EQ(0, r.rc) << r.out << r.err;
  const CallLines find(r.out);
  EXPECT_EQ("attr_type_get_info 0 kind=1 constraint=2 has_default=1 info=0",
            find("attr_type_get_info "))
      << r.out;
  EXPECT_EQ("attr_type_get_default 0 int=2 real=0 time=0:0 bytes=0", find("attr_type_get_default "))
      << r.out;
  EXPECT_EQ(
      "attr_type_next_enums 0 cursor=1 count=2 int=3 real=0 time=0:0 bytes=0 int=1 real=0 time=0:0 "
      "bytes=0",
      find("attr_type_next_enums "))
      << r.out;
  EXPECT_EQ("attr_type_next_enums 0 cursor=0 count=1 int=2 real=0 time=0:0 bytes=0",
            find("attr_type_next_enums ", 1))
      << r.out;
  EXPECT_EQ(
      "attr_type_get_bounds 0 lower_kind=1 lower.int=0 lower.real=0 lower.time=0:0 lower.bytes=0 "
      "upper_kind=2 upper.int=10 upper.real=0 upper.time=0:0 upper.bytes=0",
      find("attr_type_get_bounds "))
      << r.out;
  EXPECT_EQ("obj_next_attrs 0 cursor=0 count=1 atype=5 int=1 real=0 time=0:0 bytes=0",
            find("obj_next_attrs "))
      << r.out;
  // The element in the first phase, a short batch that goes on; then the
  // version in the second.
  EXPECT_EQ("attr_type_next_objs 0 cursor=2 count=1 id=2", find("attr_type_next_objs ")) << r.out;
  EXPECT_EQ("attr_type_next_objs 0 cursor=0 count=1 id=4", find("attr_type_next_objs ", 1))
      << r.out;
  EXPECT_EQ("attr_get_value_size 0 size=10", find("attr_get_value_size ")) << r.out;
  EXPECT_EQ("attr_next_bytes 0 bytes=0123 count=4", find("attr_next_bytes ")) << r.out;
  EXPECT_EQ("attr_next_bytes 0 bytes=4567 count=4", find("attr_next_bytes ", 1)) << r.out;
  EXPECT_EQ("attr_next_bytes 0 bytes=89 count=2", find("attr_next_bytes ", 2)) << r.out;
  EXPECT_EQ("attr_next_bytes 0 bytes= count=0", find("attr_next_bytes ", 3)) << r.out;
  EXPECT_EQ("attr_free_value 0", find("attr_free_value ")) << r.out;
  EXPECT_EQ("attr_free_value 0", find("attr_free_value ", 1)) << r.out;
  EXPECT_EQ("attr_free_value 1", find("attr_free_value ", 2)) << r.out;
  EXPECT_EQ("obj_drop_attr 0", find("obj_drop_attr ")) << r.out;
  EXPECT_EQ("obj_drop_attr 2", find("obj_drop_attr ", 1)) << r.out;
  EXPECT_EQ("attr_type_get_info 0 kind=1 constraint=1 has_default=0 info=0",
            find("attr_type_get_info ", 1))
      << r.out;
}

// Storage pools and the pools and crde of elements; trigger types in both
// record forms, the legacy form's kinds converted in the caller's record,
// attachments and candidates.
TEST_F(Tools, CallPoolsAndTriggerTypes) {
  const char* calls =
      "create 80\nopen\nstart 2 1\n"
      "etype = obj_create 13 file\ne1 = obj_create 5 - $etype\ne2 = obj_create 5 - $etype\n"
      "e3 = obj_create 5 - $etype\npool = obj_create 12 p1\npool2 = obj_create 12 p2\n"
      "pool_set_info $pool words=1:2:3:-4,text=source\\x20pool\n"
      "elem_set_crde $e1 $e2\nelem_set_crde $e2 $e3\nelem_set_info $e3 0,$pool,$pool2,9\n"
      "trv = obj_create 17 T1\n"
      "trtype_set_info $trv flags=2,scope=3,ops=0:0:0:0:1,actions=1/run\\x3a\\x20me:2/b,names=x:y,"
      "restrictions=35/61:8/0\n"
      "trl = obj_create 17 T2\ntrtype_legacy_set_info $trl "
      "all=1,scope=3,ops=0x80,restrictions=28/61:33/0\n"
      "trtype_attach $e1 $trv 1\nend\n"
      "start 1 1\npool_get_info $pool\nelem_get_info $e1 4\nelem_get_info $e3 2\nelem_get_crde "
      "$e1\n"
      "elem_get_crde $e3\npool_next_elems 0 $pool 10\n"
      "trtype_get_info $trv\ntrtype_legacy_get_info $trv\ntrtype_get_info $trl\n"
      "obj_next_trtypes $e1 1 1 10\ntrtype_next_objs $trv 1 1 10\n"
      "obj_next_trtype_candidates $e1 0,0,0,0,1 2 10\nobj_next_trtype_legacy_candidates $e1 "
      "0,0,0,0 2 10\n"
      "obj_next_trtype_legacy_candidates $e1 0x80 2 10\nobj_next_trtype_candidates $e1 "
      "1,2,3,4,5,6,7,8,9 2 10\n"
      "end\nstart 2 1\nobj_drop_trtype $e1 $trv 1\nend\nstart 1 1\nobj_next_trtypes $e1 1 1 "
      "10\nend\nclose\n";
  Result r;
  ASSERT_NO_FATAL_FAILURE(Call(calls, &r));
  EXPECT_EQ(1, r.rc) << r.out << r.err;  // the selector of nine words
  const CallLines find(r.out);
  EXPECT_EQ("pool_get_info 0 words=1:2:3:-4 text=source\\x20pool", find("pool_get_info ")) << r.out;
  // A crde alone makes a list of one; a list of four read with room for
  // two gives its first pool and the stored count.
  EXPECT_EQ("elem_get_info 0 count=1 id=0", find("elem_get_info ")) << r.out;
  EXPECT_EQ("elem_get_info 0 count=4 id=0 id=5", find("elem_get_info ", 1)) << r.out;
  EXPECT_EQ("elem_get_crde 0 crde=3 crde_crde=4", find("elem_get_crde ")) << r.out;
  EXPECT_EQ("elem_get_crde 0 crde=0 crde_crde=0", find("elem_get_crde ", 1)) << r.out;
  EXPECT_EQ("pool_next_elems 0 cursor=0 count=1 id=4", find("pool_next_elems ")) << r.out;
  // The current record as written; the legacy one with four operation
  // words and the older kinds.
  EXPECT_EQ(
      "trtype_get_info 0 all=0 unused=0 flags=2 scope=3 ops=0:0:0:0:1:0:0:0 "
      "actions=1/run\\x3a\\x20me:2/b "
      "names=x:y restrictions=35/61:8/0",
      find("trtype_get_info "))
      << r.out;
  EXPECT_EQ(
      "trtype_legacy_get_info 0 all=0 unused=0 flags=2 scope=3 ops=0:0:0:0 "
      "actions=1/run\\x3a\\x20me:2/b "
      "names=x:y restrictions=28/61:8/0",
      find("trtype_legacy_get_info "))
      << r.out;
  // {28, 61} became {35, 61} and 33 became 41, in the caller's record too.
  EXPECT_EQ(
      "trtype_legacy_set_info 0 all=1 unused=0 flags=0 scope=3 ops=128:0:0:0 actions= names= "
      "restrictions=35/61:41/0",
      find("trtype_legacy_set_info "))
      << r.out;
  EXPECT_EQ(
      "trtype_get_info 0 all=1 unused=0 flags=0 scope=3 ops=128:0:0:0:0:0:0:0 actions= names= "
      "restrictions=35/61:41/0",
      find("trtype_get_info ", 1))
      << r.out;
  EXPECT_EQ("obj_next_trtypes 0 cursor=0 count=1 id=7", find("obj_next_trtypes ")) << r.out;
  EXPECT_EQ("trtype_next_objs 0 cursor=0 count=1 id=2", find("trtype_next_objs ")) << r.out;
  EXPECT_EQ("obj_next_trtype_candidates 0 cursor=0 count=1 id=7",
            find("obj_next_trtype_candidates "))
      << r.out;
  EXPECT_EQ("obj_next_trtype_legacy_candidates 0 cursor=0 count=0",
            find("obj_next_trtype_legacy_candidates "))
      << r.out;
  EXPECT_EQ("obj_next_trtype_legacy_candidates 0 cursor=0 count=1 id=8",
            find("obj_next_trtype_legacy_candidates ", 1))
      << r.out;
  EXPECT_EQ(
      "obj_next_trtype_candidates: argument 2 (1,2,3,4,5,6,7,8,9): more than 8 items (line 35)",
      find("obj_next_trtype_candidates: "))
      << r.out;
  EXPECT_EQ("obj_next_trtypes 0 cursor=0 count=0", find("obj_next_trtypes ", 1)) << r.out;
}

// Batches of versions, arrows by identity, a replica's epoch row and a
// baseline's changeset (lists the library allocates and the driver hands
// back), and a user's image bytes.
TEST_F(Tools, CallBatchesArrowsAndAllocatedLists) {
  const char* calls =
      "create 80\nopen\nstart 2 1\n"
      "btype = obj_create 14 main\nelem = obj_create 5 -\nbra = obj_create 11 - $btype\n"
      "v0 = obj_create 8 -\nv1 = obj_create 8 -\nsprout_main $elem $bra\nadd_ver $bra $v0 "
      "100\nadd_ver $bra $v1 200\n"
      "hlt = obj_create 16 Merge\nhl = obj_create 10 - $hlt\nhloid = obj_get_oid $hl\nfrom = "
      "obj_get_oid $v0\n"
      "arrow = arrow_create $hlt - $hloid - $from 7 8\n"
      "rep = obj_create 24 r1\nreplica_set_epoch_row_entry $rep col=$rep,value=5\n"
      "replica_set_epoch_row_entry $rep col=9,value=6\n"
      "b = obj_create 41 -\nwkf_baseline_set_changeset $b obj=$v0,number=3;obj=$v1,number=4\n"
      "u = obj_create 32 ann\nuser_set_image $u 7 ab\\x00c\nend\n"
      "start 1 1\nver_get_details $v0,$v1\nver_get_details $v1,99999\nobj_oids_to_dbids $from,-\n"
      "arrow_get $arrow\nhlink_find_arrow $hloid\narrows_oids_get_objs $hloid,5 1\n"
      "replica_get_epoch_row $rep\nwkf_baseline_get_changeset $b\nuser_get_image $u\nend\nclose\n";
  Result r;
  ASSERT_NO_FATAL_FAILURE(Call(calls, &r));
  ASSERT_EQ(0, r.rc) << r.out << r.err;
  const CallLines find(r.out);
  EXPECT_EQ("ver_get_details 0 count=2 elem=2 branch=3 num=0 elem=2 branch=3 num=1",
            find("ver_get_details "))
      << r.out;
  EXPECT_EQ("ver_get_details 8", find("ver_get_details ", 1)) << r.out;
  EXPECT_EQ("obj_oids_to_dbids 0 count=2 obj=4 obj=0", find("obj_oids_to_dbids ")) << r.out;
  std::string hloid = find("obj_get_oid ").substr(std::string("obj_get_oid 0 oid=").size());
  std::string from = find("obj_get_oid ", 1).substr(std::string("obj_get_oid 0 oid=").size());
  EXPECT_EQ("arrow_get 0 hltype=6 hlink_vob=- hlink=" + hloid + " from_vob=- from=" + from +
                " to_vob=7 to=8",
            find("arrow_get "))
      << r.out;
  EXPECT_EQ("hlink_find_arrow 0 arrow=7", find("hlink_find_arrow ")) << r.out;
  EXPECT_EQ("arrows_oids_get_objs 0 count=2 obj=4 type=6 vob=- oid=- obj=0 type=0 vob=- oid=-",
            find("arrows_oids_get_objs "))
      << r.out;
  EXPECT_EQ("replica_get_epoch_row 0 count=2 col=8 value=5 col=9 value=6",
            find("replica_get_epoch_row "))
      << r.out;
  EXPECT_EQ("wkf_baseline_get_changeset 0 count=2 obj=4 number=3 obj=5 number=4",
            find("wkf_baseline_get_changeset "))
      << r.out;
  EXPECT_EQ("user_get_image 0 word=7 image=ab\\x00c count=4", find("user_get_image ")) << r.out;
}

// Session rows: a described start, the method's repository record, the
// dump utilities' raw cursor over the well-known objects, refusals of
// malformed words that name the word and the reason, and a shut-down of
// every handle that leaves the driver without one (and its open raw
// cursor released).
TEST_F(Tools, CallSessionRowsAndRefusedWords) {
  const char* calls =
      "create 80\nopen\nstart_trans_get_info 2 1 type=1,text=script\n"
      "f = obj_create 36 -\nvob_set_wkf_pvob_info root_activity=$f,kind_uuids=1:0:7\n"
      "set_wk 7 $f\nset_wk 3 $f\nend\n"
      "start 1 1\nvob_get_wkf_pvob_info\n"
      "dl_utl_next_wk_obj 0\ndl_utl_next_wk_obj 0\ndl_utl_next_wk_obj 0\ndl_utl_next_wk_obj 1\n"
      "ver_get_elems $f,x\nnext_objs 5 64 10\nnext_objs 5 0 300\nobj_get_name_quick $f -1\n"
      "obj_set_oid $f not-an-oid\nstart_trans_get_info 2 1 text=a,,type=1\nobj_oids_to_dbids "
      "$nosuch,1\n"
      "ver_get_elems\nlabel_copy_instances $f $f $f $f,$f\nend\nshut_all_dbs\nend\n";
  Result r;
  ASSERT_NO_FATAL_FAILURE(Call(calls, &r));
  EXPECT_EQ(1, r.rc) << r.out << r.err;
  const CallLines find(r.out);
  EXPECT_EQ("start_trans_get_info 0 vob=0 flags=0 oid=- mtype=0 type=0 family_fl=0",
            find("start_trans_get_info "))
      << r.out;
  EXPECT_EQ("vob_get_wkf_pvob_info 0 root_activity=1 component_folder=0 kind_uuids=1:0:7:0:0:0:0:0",
            find("vob_get_wkf_pvob_info "))
      << r.out;
  // Well-known numbers in order, the end, then a second slot from the start.
  EXPECT_EQ("dl_utl_next_wk_obj 0 cursor=1 index=3 obj=1", find("dl_utl_next_wk_obj ")) << r.out;
  EXPECT_EQ("dl_utl_next_wk_obj 0 cursor=1 index=7 obj=1", find("dl_utl_next_wk_obj ", 1)) << r.out;
  EXPECT_EQ("dl_utl_next_wk_obj 0 cursor=0 index=0 obj=0", find("dl_utl_next_wk_obj ", 2)) << r.out;
  EXPECT_EQ("dl_utl_next_wk_obj 0 cursor=1 index=3 obj=1", find("dl_utl_next_wk_obj ", 3)) << r.out;
  EXPECT_EQ("ver_get_elems: argument 1 (1,x): bad item x (line 15)", find("ver_get_elems: "))
      << r.out;
  EXPECT_EQ("next_objs: argument 2 (64): not a cursor slot (0 to 63) (line 16)",
            find("next_objs: "))
      << r.out;
  EXPECT_EQ("next_objs: argument 3 (300): above 256 (line 17)", find("next_objs: ", 1)) << r.out;
  EXPECT_EQ("obj_get_name_quick: argument 2 (-1): not 0 to 65536 (line 18)",
            find("obj_get_name_quick: "))
      << r.out;
  EXPECT_EQ("obj_set_oid: argument 2 (not-an-oid): not an identity (line 19)",
            find("obj_set_oid: "))
      << r.out;
  EXPECT_EQ("start_trans_get_info: argument 3 (text=a,,type=1): not field=value:  (line 20)",
            find("start_trans_get_info: "))
      << r.out;
  EXPECT_EQ("obj_oids_to_dbids: arguments must be integers or texts (line 21)",
            find("obj_oids_to_dbids: "))
      << r.out;
  EXPECT_EQ("ver_get_elems: takes 1 to 1 arguments (line 22)", find("ver_get_elems: ", 1)) << r.out;
  // One count for two lists: a shorter first list is refused, not read past.
  EXPECT_EQ("label_copy_instances: lists of different lengths (line 23)",
            find("label_copy_instances: "))
      << r.out;
  EXPECT_EQ("shut_all_dbs 0", find("shut_all_dbs ")) << r.out;
  EXPECT_EQ("end: no handle (line 26)", find("end: ")) << r.out;
}

// The reload's sequence states: two pairs whatever the room, filled as far
// as the room goes; a state is never lowered; forced writes need no
// transaction.
TEST_F(Tools, CallSequenceStatesAndForcedWrites) {
  const char* calls =
      "create 80\nopen\nstart 2 1\nrep = obj_create 24 here\nset_wk 21 $rep\noplog_append $rep 0 "
      "x\n"
      "dl_utl_get_seq_state 16\ndl_utl_get_seq_state 1\ndl_utl_get_seq_state 0\n"
      "dl_utl_set_seq_state 2,4 7,9\ndl_utl_get_seq_state 16\ndl_utl_set_seq_state 2 3\nend\n"
      "dl_utl_set_force_write 0\ndl_utl_set_force_write 1\nclose\n";
  Result r;
  ASSERT_NO_FATAL_FAILURE(Call(calls, &r));
  const CallLines find(r.out);
  EXPECT_EQ("dl_utl_get_seq_state 0 count=2 seq=2 state=1 seq=4 state=0",
            find("dl_utl_get_seq_state "))
      << r.out;
  EXPECT_EQ("dl_utl_get_seq_state 0 count=2 seq=2 state=1", find("dl_utl_get_seq_state ", 1))
      << r.out;
  EXPECT_EQ("dl_utl_get_seq_state 0 count=2", find("dl_utl_get_seq_state ", 2)) << r.out;
  EXPECT_EQ("dl_utl_set_seq_state 0", find("dl_utl_set_seq_state ")) << r.out;
  EXPECT_EQ("dl_utl_get_seq_state 0 count=2 seq=2 state=7 seq=4 state=9",
            find("dl_utl_get_seq_state ", 3))
      << r.out;
  EXPECT_EQ("dl_utl_set_seq_state 1", find("dl_utl_set_seq_state ", 1)) << r.out;
  EXPECT_EQ("dl_utl_set_force_write 0", find("dl_utl_set_force_write ")) << r.out;
  EXPECT_EQ("dl_utl_set_force_write 0", find("dl_utl_set_force_write ", 1)) << r.out;
}

// The method's view associations and tasks, the rule lookup of process
// definitions, replica records, object locks, checks with the process's
// whole credentials, and the first steps of a dump (of the repository
// before its method objects).
// A dump step that fails inside a record: the older layout of a method
// folder names the method record, which its getter creates when it is
// missing, and under the caller's read transaction that write fails after
// the getter has built the folder's name and users.  What it built is
// released (the run ends without a leak report), and no later step goes
// on from the broken record.
TEST_F(Tools, CallDumpStepThatFailsReleasesAndStops) {
  std::string calls =
      "create 80\nopen\nstart 2 1\nf = obj_create 36 root\nend\nclose\n"
      "open\nstart 1 1\nd = dump_open " +
      tmp + " 1\n";
  for (int i = 0; i < 7; i++) calls += "dump_more $d 200\n";
  calls += "dump_close $d\nend\nclose\n";
  Result r;
  ASSERT_NO_FATAL_FAILURE(Call(calls, &r));
  EXPECT_EQ(0, r.rc) << r.out << r.err;
  const CallLines find(r.out);
  EXPECT_EQ("dump_open 0 dump=1", find("dump_open ")) << r.out;
  EXPECT_NE(std::string::npos, r.err.find("Unexpected error from database library")) << r.err;
  EXPECT_NE(std::string::npos,
            r.err.find("The dump stopped at an earlier error; it can only be closed."))
      << r.err;
  EXPECT_EQ(std::string::npos, r.out.find("finished=1")) << r.out;
  EXPECT_EQ("dump_close 0 dump=0", find("dump_close ")) << r.out;
}

TEST_F(Tools, CallMethodProcessLockAndDumpRows) {
  std::string dump = tmp + "/dump";
  std::filesystem::create_directories(dump);
  std::filesystem::create_directories(tmp + "/older");
  // The method's objects as the shell makes them (a stream without a
  // parent, an activity in it) dump once the repository is at a feature
  // level whose dump carries them; below it the dump refuses them.
  std::string calls =
      "create 80\nopen\nstart 2 1\n"
      "btype = obj_create 14 main\nelem = obj_create 5 -\nbra = obj_create 11 - $btype\nv0 = "
      "obj_create 8 -\n"
      "sprout_main $elem $bra\nadd_ver $bra $v0 100\nend\nclose\n"
      "open\nstart 2 1\n"
      "s = obj_create 39 -\na = obj_create 38 -\nwkf_activity_set $a $s fix\nview = view_create h "
      "/v\n"
      "wkf_view_set_stream $view $s\nwkf_view_set_activity $view $a\n"
      "task_associate $v0 0 1 CR-1\ntask_associate $a 0 1 CR-1\n"
      "f = obj_create 36 -\nprocdef_set 1b4e28ba-2fa1-11d2-883f-0016d3cca427 $f 7\n"
      "rep = obj_create 24 r1\nreplica_set_info $rep host=h1,value=0x100000009\nlock_set $v0 "
      "0\nend\nclose\n"
      "open_no_trans 1\nd = dump_open " +
      tmp +
      "/older 1\nend\nclose\n"
      "open\nstart 2 1\nvob = obj_create 1 vob\nset_wk 1 $vob\nfl = obj_create 15 "
      "FeatureLevel\natype_info $fl 1\n"
      "set_wk 70 $fl\nattr_set $vob $fl 8\nend\nclose\n"
      "open_no_trans 1\nd = dump_open " +
      dump +
      " 1\ndump_more $d 200\ndump_more $d 200\n"
      "dump_close $d\ndump_close $d\nload_open " +
      tmp +
      "/nodump 80\nend\nclose\n"
      "open\nstart 1 1\nwkf_view_get_all_stream_assocs 0 10\nwkf_view_get_all_activity_assocs 1 "
      "10\n"
      "task_get_objs kind=1,name=CR-1 2 10\ntask_get_objs kind=1,name=CR-2 2 "
      "10\ntask_find_vers_by_elem $elem 3 10\n"
      "process_get_procdef_ver_uuid $f\nprocess_find_app_guide_rules $f 0 0 1\nreplica_get_info "
      "$rep\n"
      "obj_get_lock_info $v0\nnext_locked_objs 4 10\nobj_get_permission_whole $v0\nend\nclose\n";
  Result r;
  ASSERT_NO_FATAL_FAILURE(Call(calls, &r));
  ASSERT_EQ(0, r.rc) << r.out << r.err;
  const CallLines find(r.out);
  EXPECT_EQ("wkf_view_get_all_stream_assocs 0 cursor=0 count=1 view=536870913 obj=5",
            find("wkf_view_get_all_stream_assocs "))
      << r.out;
  EXPECT_EQ("wkf_view_get_all_activity_assocs 0 cursor=0 count=1 view=536870913 obj=6",
            find("wkf_view_get_all_activity_assocs "))
      << r.out;
  // The task looked up by kind and name, its identifier written back into
  // the record; a task that does not exist is not made.
  EXPECT_EQ("task_get_objs 0 dbid=536870916 kind=1 name=CR-1 cursor=0 count=2 id=4 id=6",
            find("task_get_objs "))
      << r.out;
  EXPECT_EQ("task_get_objs 0 dbid=0 kind=1 name=CR-2 cursor=0 count=0", find("task_get_objs ", 1))
      << r.out;
  EXPECT_EQ("task_find_vers_by_elem 0 cursor=0 count=1 id=4", find("task_find_vers_by_elem "))
      << r.out;
  EXPECT_EQ("process_get_procdef_ver_uuid 0 uuid=1b4e28ba-2fa1-11d2-883f-0016d3cca427",
            find("process_get_procdef_ver_uuid "))
      << r.out;
  EXPECT_EQ("process_find_app_guide_rules 0 count=1 object=7 def=0 rule_index=-1 status=17",
            find("process_find_app_guide_rules "))
      << r.out;
  // Only the low word of the replica's value is kept.
  EXPECT_EQ("replica_get_info 0 host=h1 pad=0 value=9", find("replica_get_info ")) << r.out;
  EXPECT_EQ("obj_get_lock_info 0 users= flags=0", find("obj_get_lock_info ")) << r.out;
  EXPECT_EQ("next_locked_objs 0 cursor=0 count=1 id=4", find("next_locked_objs ")) << r.out;
  EXPECT_EQ(0u, find("obj_get_permission_whole ").rfind("obj_get_permission_whole 0 rights=", 0))
      << r.out;
  EXPECT_EQ("dump_open 1", find("dump_open ")) << r.out;
  EXPECT_NE(std::string::npos,
            r.err.find("Cannot dump this repository at feature level 1: stream "))
      << r.err;
  EXPECT_EQ(std::string::npos, r.err.find("DBMS error")) << r.err;
  EXPECT_EQ("dump_open 0 dump=1", find("dump_open ", 1)) << r.out;
  EXPECT_EQ(0u, find("dump_more ").rfind("dump_more 0 text=", 0)) << r.out;
  EXPECT_EQ("dump_close 0 dump=0", find("dump_close ")) << r.out;
  EXPECT_EQ("dump_close 1", find("dump_close ", 1)) << r.out;
  EXPECT_TRUE(std::filesystem::exists(dump + "/pass1_dump_file")) << r.out;
  EXPECT_EQ("load_open 1", find("load_open ")) << r.out;
  // The whole repository dumps, reloads with tvdb load and dumps again alike.
  const std::string home_env = "TOLVANE_HOME=" + home->path().string() + " ";
  for (const std::string& cmd :
       {"dump " + tmp + "/repo " + tmp + "/d1", "load " + tmp + "/d1 " + tmp + "/again 80",
        "dump " + tmp + "/again " + tmp + "/d2"}) {
    Result t = Sh(home_env + bin + "/tvdb " + cmd);
    ASSERT_EQ(0, t.rc) << cmd << "\n" << t.out << t.err;
  }
  // Object record field 1 is the database's own number, and the reload
  // moves the generation number on.
  auto norm = [](const std::string& text) {
    return std::regex_replace(std::regex_replace(text, std::regex(R"(\[ 4 [0-9a-f]+ )"), "[ 4 _ "),
                              std::regex(R"(\[ f [0-9a-f]+ )"), "[ f _ ");
  };
  for (const char* f :
       {"pass1_dump_file", "pass2_dump_file", "pass3_dump_file", "string_dump_file"})
    EXPECT_EQ(norm(read_file(tmp + "/d1/" + f)), norm(read_file(tmp + "/d2/" + f))) << f;
  EXPECT_NE(std::string::npos, read_file(tmp + "/d1/pass2_dump_file").find("\n[ 47 "))
      << "no method activity record";
}

}  // namespace

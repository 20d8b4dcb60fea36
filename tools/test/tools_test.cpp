// The engine tools as a user runs them: tvddl and tvdb on real files,
// including damaged ones.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "dbk_int.h"

namespace {

struct Result {
  int rc;
  std::string out, err;
};

std::string slurp(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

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
  std::string tmp, bin, ddl, dict, db;
  void SetUp() override {
    std::string t = (std::filesystem::temp_directory_path() / "tvdb_tools_XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(t.data()));
    tmp = t;
    const char* b = getenv("TOLVANE_BIN");
    bin = b && *b ? b : TOLVANE_BIN;
    ddl = std::string(TOLVANE_SOURCE) + "/tools/tvddl/examples/library.ddl";
    dict = tmp + "/library.dbd";
    db = tmp + "/db";
  }
  void TearDown() override { std::filesystem::remove_all(tmp); }
  Result Sh(const std::string& args) {
    std::string cmd = args + " >" + tmp + "/out 2>" + tmp + "/err";
    int st = std::system(cmd.c_str());
    return {WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), slurp(tmp + "/out"), slurp(tmp + "/err")};
  }
  // Runs these tvdb call lines on a fresh repository directory (tmp/repo),
  // with the database templates in a private home and a private lock
  // manager named after tag, which is stopped again afterwards.
  void Call(const std::string& tag, const std::string& calls, Result* r) {
    std::string home = tmp + "/home", lib = home + "/lib", repo = tmp + "/repo";
    std::filesystem::create_directories(lib);
    std::filesystem::create_directories(repo);
    for (const char* t : {"vob_db_80.dbd", "vob_db_54.dbd"})
      std::filesystem::copy_file(bin + "/../lib/" + t, lib + "/" + t);
    std::string name = tag + "_" + std::to_string(getpid());
    pid_t lm = fork();
    ASSERT_NE(-1, lm);
    if (lm == 0) {
      std::string prog = bin + "/tvlockmgr";
      execl(prog.c_str(), prog.c_str(), "-name", name.c_str(), (char*)nullptr);
      _exit(127);
    }
    for (int i = 0; i < 200 && !std::filesystem::exists("/dev/shm/lockmgr_" + name); i++) usleep(10000);
    std::ofstream(tmp + "/calls") << calls;
    *r = Sh("TOLVANE_HOME=" + home + " LOCKMGR=" + name + " " + bin + "/tvdb call " + repo + " <" + tmp + "/calls");
    kill(lm, SIGTERM);
    waitpid(lm, nullptr, 0);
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
    std::string script = "insert shelf_rec shelf_name=SF shelf_floor=1\nconnect sys_shelf_set 0:1 %1\n";
    for (int i = 0; i < 30; i++)
      script += "insert book_rec book_id=" + std::to_string(i) + " book_title=T" + std::to_string(i % 4) +
                " book_author=A book_year=" + std::to_string(1950 + i % 7) + "\nconnect shelf_book_set %1 %last\n";
    { std::ofstream(tmp + "/pop.tvdb") << script; }
    Result r = Tvdb("run " + dict + " " + db + " " + tmp + "/pop.tvdb");
    ASSERT_EQ(0, r.rc) << r.err;
  }
};

TEST_F(Tools, UsageOnBadArguments) {
  const char* bad[] = {"/tvddl", "/tvddl -x", "/tvdb", "/tvdb nosuch a b", "/tvdb init onlyone",
                       "/tvdb check a b c", "/tvdb -s", "/tvddl a b --help", "/tvddl -- x",
                       "/tvddl - x", "/tvdb -- init a b", "/tvdb - init a b", "/tvdb -ss x init a b"};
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

TEST_F(Tools, SchemaErrorsNameTheLine) {
  struct Case { const char* text; const char* message; };
  const Case cases[] = {
      {"file 0 x data\n", "line 1: the schema must begin with 'database NAME'"},
      {"database d\nfile 1 x data\n", "line 2: file number 1 but it is file 0 in order"},
      {"database d\nfile 0 x data\nrecord r file 0\n  field a long key unique\n", "line 4: key 'a' has no key file"},
      {"database d\nfile 0 x data\nrecord r file 0\n  field a blob\n", "line 4: unknown type 'blob'"},
      {"database d\nfile 0 x data\nrecord r file 0\nset s ascending owner r\n  member r\n", "line 5: a sorted set needs sort fields"},
      {"database name_too_long\n", "line 1: database name of 1 to 11 characters expected"},
      {"database d\nfile 0 ../escape.d01 data\n", "line 2: file name '../escape.d01' must name a file in the database directory"},
      {"database d\nfile 0 /tmp/x.d01 data\n", "line 2: file name '/tmp/x.d01' must name a file in the database directory"},
      {"database d\nfile 0 .hidden data\n", "line 2: file name '.hidden' must name a file in the database directory"},
  };
  for (const Case& c : cases) {
    { std::ofstream(tmp + "/bad.ddl") << c.text; }
    Result r = Sh(bin + "/tvddl -o " + tmp + "/bad.dbd " + tmp + "/bad.ddl");
    EXPECT_EQ(1, r.rc) << c.text;
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
  }
}

TEST_F(Tools, LayoutErrorsAreOneLineAndNoDictionary) {
  struct Case { const char* what; const char* fields; const char* message; };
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
    std::string text = std::string("database d\nfile 0 x data\nfile 1 y key\nrecord r file 0 size 12\n") + c.fields;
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
  { std::ofstream(tmp + "/l.ddl") << "database d\nfile 0 x data\nrecord r file 0\n"
                                     "  field a char\n  field b short\n  field c char[3]\n  field d long\n"
                                     "  field e char\n  field f addr\n  group g [2]\n    field g1 long\n"
                                     "    field g2 char\n  endgroup\n  field h char[1][5] at 60\n"; }
  Result r = Sh(bin + "/tvddl --list -o " + tmp + "/l.dbd " + tmp + "/l.ddl");
  ASSERT_EQ(0, r.rc) << r.err;
  const char* want[] = {" a type c len 1 at 0 offset 10", " b type s len 2 at 2 offset 12",
                        " c type c len 3 at 4 offset 14", " d type l len 4 at 8 offset 18",
                        " e type c len 1 at 12 offset 22", " f type d len 8 at 16 offset 26",
                        " g type g len 16 at 24 offset 34", " g1 type l len 4 at 24 offset 34",
                        " g2 type c len 1 at 28 offset 38", " h type c len 5 at 60 offset 70",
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
  EXPECT_NE(std::string::npos, r.out.find("ok: 31 records, 30 set members, 88 key entries")) << r.out;
}

TEST_F(Tools, CheckReportsDamage) {
  Populate();
  std::string d01 = db + "/library.d01", k01 = db + "/library.k01";
  const std::string data = slurp(d01), keys = slurp(k01);
  struct Case { const char* what; std::string file; std::function<void(std::string&)> edit; const char* report; };
  const Case cases[] = {
      {"member count", d01, [](std::string& b) { b[1024 + 4 + 144 + 10] = 9; }, "count"},  // shelf 0:2 owner pointer
      {"own address", d01, [](std::string& b) { b[1024 + 4 + 2 * 144 + 2] = 7; }, "holds address"},
      {"key node count", k01, [](std::string& b) { b[1024 + 4] = 30; b[1024 + 5] = 0; }, "keys"},
      {"key entry value", k01, [](std::string& b) { for (size_t i = 2048; i < b.size(); i++) if (b[i] == 'T') { b[i] = 'Z'; break; } }, "library.k01"},
  };
  for (const Case& c : cases) {
    std::string b = c.file == d01 ? data : keys;
    c.edit(b);
    std::ofstream(c.file, std::ios::binary | std::ios::trunc) << b;
    Result r = Tvdb("check " + dict + " " + db);
    EXPECT_EQ(1, r.rc) << c.what << r.out << r.err;
    EXPECT_NE(std::string::npos, (r.out + r.err).find(c.report)) << c.what << "\n" << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("is damaged")) << c.what;
    std::ofstream(d01, std::ios::binary | std::ios::trunc) << data;
    std::ofstream(k01, std::ios::binary | std::ios::trunc) << keys;
  }
  EXPECT_EQ(0, Tvdb("check " + dict + " " + db).rc);
}

TEST_F(Tools, BadFilesNeverCrash) {
  Populate();
  std::string d01 = db + "/library.d01";
  const std::string data = slurp(d01);
  // Truncations and random damage: any exit status but a crash.
  std::vector<std::string> variants = {"", data.substr(0, 20), data.substr(0, 1500), data.substr(0, 3000)};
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
  const std::string keys = slurp(k01);
  std::vector<std::string> key_variants = {keys.substr(0, 1100)};
  for (int i = 0; i < 6; i++) {
    std::string b = keys;
    for (int k = 0; k < 8; k++) {
      x = x * 1103515245 + 12345;
      b[1024 + (x >> 8) % (b.size() - 1024)] = (char)(x >> 24);
    }
    key_variants.push_back(b);
  }
  { std::ofstream(tmp + "/probe.tvdb") << "check\nscan book_rec\nmembers shelf_book_set 0:2\nkeys book_title\n"
                                          "find book_id 7\ninsert book_rec book_id=99\ndelete 0:9\n"; }
  auto probe = [&](const std::string& file, const std::vector<std::string>& vs, const std::string& good) {
    for (size_t i = 0; i < vs.size(); i++) {
      std::ofstream(file, std::ios::binary | std::ios::trunc) << vs[i];
      Result r = Tvdb("run " + dict + " " + db + " " + tmp + "/probe.tvdb");
      EXPECT_LT(r.rc, 128) << file << " variant " << i << r.err;
      EXPECT_EQ(std::string::npos, r.err.find("Sanitizer")) << file << " variant " << i << r.err;
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc) << good;
  };
  probe(d01, variants, data);
  probe(k01, key_variants, keys);
}

TEST_F(Tools, WrongDictionaryVersionIsOneKernelLine) {
  Build();
  std::string dbd = db + "/library.dbd";
  std::string b = slurp(dbd);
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
  ASSERT_NO_FATAL_FAILURE(Call("ttools", "create 80\nopen\nstart 2 1\nend\nstart 2 2\nend\nstart 1 1\nend\nclose\n", &r));
  EXPECT_EQ(0, r.rc) << r.out << r.err;
  // Only the answers: the first opener's roll-forward notices go to the product log.
  EXPECT_EQ("create 0\nopen 0\nstart 0\nend 0\nstart 0\nend 0\nstart 0\nend 0\nclose 0\n", r.out) << r.err;
  EXPECT_EQ("", r.err);
  EXPECT_NE(std::string::npos, slurp(tmp + "/home/log/vob_log").find("PXDBK0532I Rollforward recovery"));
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
      "start 1 1\nlookup $dv a.c\nbranch_vers 0 $bra 10\npred $v2\nlatest $bra 250\nbranch_ver $bra 1\n"
      "branch_ver $bra 7\nobj_name $elem 16\nmain_branch $elem\nentries $dv 64\nnext_ckouts 1 $elem 0 10\n"
      "ckout_find $bra $view\nend\n"
      "start 2 1\nuncatalog $dv a.c\nobj_delete $elem\nend\n"
      "start 1 1\nrecords 10005\nrecords 10027\nrecords 10028\nrecords 10029\nrecords 10035\nlookup $dv a.c\n"
      "records 10030\nrecords 10054\nend\n"
      "close\n";
  Result r;
  ASSERT_NO_FATAL_FAILURE(Call("ttree", calls, &r));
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
  EXPECT_NE(std::string::npos, find("entries ").find("count=1 a.c=")) << r.out;
  EXPECT_EQ("obj_delete 0", find("obj_delete ")) << r.out;
  EXPECT_NE(std::string::npos, find("next_ckouts ").find("count=1")) << r.out;
  EXPECT_NE(std::string::npos, find("ckout_find ").find("ckout_find 0 ckout=")) << r.out;
  EXPECT_EQ("ckout 0", find("ckout ")) << r.out;
  // The strings are back to what they were before the element; no element,
  // branch, version or entry of its own is left.
  std::string before = find("records "), after = find("records ", 1);
  EXPECT_EQ(before, after) << r.out;
  EXPECT_EQ("records 0 count=1", find("records ", 2)) << r.out;   // the directory element
  EXPECT_EQ("records 0 count=1", find("records ", 3)) << r.out;   // its branch
  EXPECT_EQ("records 0 count=1", find("records ", 4)) << r.out;   // its version
  EXPECT_EQ("records 0 count=0", find("records ", 5)) << r.out;
  EXPECT_EQ("lookup 2 obj=0", find("lookup ", 1)) << r.out;
  EXPECT_EQ("records 0 count=0", find("records ", 6)) << r.out;   // no checkout
  EXPECT_EQ("records 0 count=0", find("records ", 7)) << r.out;   // its view went with its last reference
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
      "start 1 1\nview_dos 0 $view 10\nshopping 1 $dir prog 7 0\nshopping 1 $dir prog 7 0\ndo_info $d\n"
      "cr_get $cr\nlc_get 1\nend\n"
      "start 2 2\nlc_update 1 5 1\nlc_update 1 6 1\nlc_update 2 5 -1\nlc_update_batch 5 2 -1 1 1\nend\n"
      "start 1 2\nlc_get 1\nlc_view_counts 5 1 2\nlc_views 0 1 10\nend\n"
      "rpc_start\nrpc_data 9 abc\nrpc_end\n"
      "close\n";
  Result r;
  ASSERT_NO_FATAL_FAILURE(Call("tdo", calls, &r));
  ASSERT_EQ(0, r.rc) << r.out << r.err;
  const CallLines find(r.out);
  EXPECT_EQ("do_set_info 0", find("do_set_info ")) << r.out;
  EXPECT_EQ("cr_create 16 cr=0", find("cr_create ", 1)) << r.out;   // OID 3 has a record already
  EXPECT_NE(std::string::npos, find("view_dos ").find("view_dos 0 count=1 ")) << r.out;
  EXPECT_EQ(find("shopping ").find("obj=0"), std::string::npos) << r.out;
  EXPECT_EQ("shopping 0 obj=0", find("shopping ", 1)) << r.out;
  EXPECT_NE(std::string::npos, find("do_info ").find("names=1 prog")) << r.out;
  EXPECT_NE(std::string::npos, find("cr_get ").find("shop1=7 shop2=8 pairs=0 body=rules")) << r.out;
  EXPECT_EQ("lc_get 1", find("lc_get ")) << r.out;   // area 2 outside its transaction area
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
      "start 1 1\nver_labels 0 $v0 10\nlabel_lookup $a $elem 0\nlabel_vers 1 $b 0 0 10\nslink_get $link 32\nend\n"
      "start 2 1\nlabel_remove $a $v0\nlabel_remove $a $v0\nabort\n"
      "start 2 1\noplog_append 7 0 mkelem\noplog_append 7 0 ci\nend\n"
      "start 1 1\noplog_list 1 0 10\noplog_info\noplog_find 7 9\nend\n"
      "start 2 1\nbug = obj_create 15 Bug\natype_info $bug 1\nattr_set $v0 $bug 42\n"
      "event_create $v0 $elem 500\nlock_set $v0 0\nend\n"
      "start 1 1\nattr_get $v0 $bug\nhistory 2 10\nlock_check $v0\nfind_merge 0 $bra $bra\nend\n"
      "close\n";
  Result r;
  ASSERT_NO_FATAL_FAILURE(Call("tlabel", calls, &r));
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
      "start 1 1\nexprt_times 0 $r 10\nexprt_get $r 100\nmastered 20 $r\ntype_arrows 1 0 10\ntype_arrows 1 0 10\n"
      "obj_history 2 $v0 8 10\nend\n"
      "start 2 1\nexprt_delete $r 100\nexprt_delete $r 100\nend\n"
      "close\n";
  Result r;
  ASSERT_NO_FATAL_FAILURE(Call("texprt", calls, &r));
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

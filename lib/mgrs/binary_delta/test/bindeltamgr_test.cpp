// bindeltamgr run as the repository server runs it: under each operation's
// name, on gzip-compressed containers.
#include "bdm_fixture.h"

#include <bdm/bdm.h>

#include <signal.h>

#include <random>
#include <vector>

namespace {

using std::string;

const string kBin = TOLVANE_BIN;
const string kMgrDir = kBin + "/../lib/mgrs/binary_delta";

class Bindeltamgr : public BdmDir {
 protected:
  /* Runs `program` with argv[0] = program and the given arguments; spawned,
   * not forked, so no copy of this sanitized process is made per run. */
  int run(const string& program, std::vector<string> args) {
    args.insert(args.begin(), program);
    tv_testing::RunResult r = tv_testing::run(args);
    out_ = r.out;
    err_ = r.err;
    return r.status;
  }
  int op(const string& name, std::vector<string> args) { return run(kMgrDir + "/" + name, args); }
  string gunzip(const string& p) {
    tv_testing::RunResult r = tv_testing::run({"/bin/sh", "-c", "exec gzip -dc -- \"$0\"", p});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  int create_version(const string& in, const string& out, const string& ver, int num,
                     const string& pred, int pred_num, const string& data) {
    write(path("data"), data);
    return op("create_version", {"5f00", "br", ver, std::to_string(num), path(out), "br", pred,
                                 std::to_string(pred_num), path(in), path("data")});
  }
  string construct(const string& c, const string& ver) {
    EXPECT_EQ(op("construct_version", {path(c), path("out"), ver}), 102) << err_;
    return read(path("out"));
  }

  string out_, err_;
};

TEST_F(Bindeltamgr, OperationNamesAndUsage) {
  EXPECT_EQ(run(kBin + "/bindeltamgr", {}), 1);
  EXPECT_NE(err_.find("Invalid manager operation \"bindeltamgr\""), string::npos) << err_;
  EXPECT_EQ(op("create_element", {"5f00", "elem", "br", "v0"}), 1);
  EXPECT_NE(err_.find("Invalid manager operation \"create_element\""), string::npos);
  EXPECT_FALSE(exists(path("c0")));
  /* ".exe" is cut from the name. */
  symlink((kBin + "/bindeltamgr").c_str(), path("create_element.exe").c_str());
  EXPECT_EQ(run(path("create_element.exe"), {"5f00", "elem", "br", "v0", path("c0")}), 103) << err_;
  EXPECT_EQ(gunzip(path("c0")).substr(0, 4), string("BR\0\1", 4));

  EXPECT_EQ(op("get_cont_info", {path("c0"), path("info")}), 0);
  EXPECT_EQ(read(path("info")), "V v0 0 br 5f00\nB br NIL NIL NIL 5f00\nE elem NIL 5f00\n");
  EXPECT_EQ(op("dump", {path("c0")}), 0);
  EXPECT_NE(out_.find("object table:"), string::npos);
  EXPECT_NE(out_.find("\n 0 |         v0 |     0  |         br |            |            |"
                      "          |    0\n"),
            string::npos)
      << out_;
  EXPECT_NE(out_.find("   0 |          0    |          0\n--- end container --------\n\n"),
            string::npos);
}

TEST_F(Bindeltamgr, StoreConstructAndDeleteCompressed) {
  ASSERT_EQ(op("create_element", {"5f00", "elem", "br", "v0", path("c0")}), 103);
  const string v1(3000, 'x'), v2 = v1 + "tail";
  ASSERT_EQ(create_version("c0", "c1", "v1", 1, "v0", 0, v1), 103) << err_;
  ASSERT_EQ(create_version("c1", "c2", "v2", 2, "v1", 1, v2), 103) << err_;
  EXPECT_EQ(create_version("c2", "c3", "v3", 3, "v2", 2, v2), 231) << err_;
  EXPECT_EQ(construct("c3", "v1"), v1);
  EXPECT_EQ(construct("c3", "v3"), v2);
  EXPECT_EQ(op("delete_branches_versions", {path("c3"), path("d"), "-versions", "v2", "v3"}), 103)
      << err_;
  EXPECT_EQ(construct("d", "v1"), v1);
  EXPECT_EQ(op("construct_version", {path("d"), path("out"), "v2"}), 1);
  EXPECT_NE(err_.find("Cannot find version \"v2\""), string::npos);
  EXPECT_EQ(op("delete_branches_versions", {path("c3"), path("e"), "-branches", "br"}), 101);
  EXPECT_EQ(op("get_cont_info", {path("e"), path("info")}), 101);
  EXPECT_EQ(op("delete_branches_versions", {path("c3")}), 1);

  /* A container that is not compressed fails in decompression. */
  write(path("plainc"), gunzip(path("c2")));
  EXPECT_EQ(op("get_cont_info", {path("plainc"), path("info2")}), 1);
  EXPECT_NE(err_.find("not in gzip format"), string::npos) << err_;
  /* A failed store leaves no container behind and the old one as it was. */
  const string before = read(path("c2"));
  write(path("c9"), "old");
  EXPECT_EQ(create_version("c2", "c9", "v4", 4, "v2", 7, "zz"), 1);
  EXPECT_EQ(read(path("c9")), "old");
  EXPECT_EQ(read(path("c2")), before);
  EXPECT_EQ(op("construct_version", {path("missing"), path("out"), "v1"}), 1);
}

/* A stored container is three gzip members (head with the newest version,
 * older data, tables): gzip reads it as the plain container, the newest
 * version is read from the head and tables alone, and containers of one
 * member, or whose pointer to the tables is damaged, read as before. */
TEST_F(Bindeltamgr, LayeredContainersAndTheFormBefore) {
  std::mt19937 rng(3);
  std::vector<string> vers(1);
  string data(200000, '\0');
  for (char& c : data) c = static_cast<char>(rng() % 7);
  ASSERT_EQ(op("create_element", {"5f00", "elem", "br", "v0", path("c0")}), 103);
  for (int i = 1; i <= 4; i++) {
    for (int k = 0; k < 50; k++) data[rng() % data.size()] = static_cast<char>(rng());
    vers.push_back(data);
    ASSERT_EQ(create_version("c" + std::to_string(i - 1), "c" + std::to_string(i),
                             "v" + std::to_string(i), i, "v" + std::to_string(i - 1), i - 1, data),
              103)
        << err_;
  }
  const string gz = read(path("c4"));
  ASSERT_GT(gz.size(), 40u);
  EXPECT_EQ(static_cast<uint8_t>(gz[3]) & 0x04, 0x04);  // an extra field
  EXPECT_EQ(gz.substr(12, 4), string("TV\x18\0", 4));
  const string plain = gunzip(path("c4"));
  EXPECT_EQ(plain.substr(0, 4), string("BR\0\1", 4));

  /* The tables' member starts where the field says. */
  uint64_t at = 0;
  for (int b = 7; b >= 0; b--) at = at << 8 | static_cast<uint8_t>(gz[16 + b]);
  ASSERT_LT(at, gz.size());
  EXPECT_EQ(gz.substr(at, 2), "\x1f\x8b");

  struct Case {
    const char* name;
    string bytes;
  } cases[] = {{"layered", gz},
               {"one member", ""},
               {"tables pointer past the end", gz},
               {"tables pointer into the data", gz}};
  write(path("plain"), plain);
  ASSERT_EQ(run("/bin/sh", {"-c", "gzip -c < \"$0\" > \"$1\"", path("plain"), path("one")}), 0);
  cases[1].bytes = read(path("one"));
  cases[2].bytes[16] = cases[2].bytes[22] = '\x7f';
  cases[3].bytes[16] = static_cast<char>(cases[3].bytes[16] - 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(path("k"), c.bytes);
    for (int i = 1; i <= 4; i++) EXPECT_TRUE(construct("k", "v" + std::to_string(i)) == vers[i]);
  }
  /* Damage in the older data does not reach the newest version, which is
   * read without it; an older one is refused. */
  string torn = gz;
  torn[at - 6] = static_cast<char>(torn[at - 6] ^ 0x55);
  write(path("k"), torn);
  EXPECT_TRUE(construct("k", "v4") == vers[4]);
  EXPECT_NE(op("construct_version", {path("k"), path("out"), "v1"}), 102);

  /* The newest version is written out as it is inflated: damage in the
   * head refuses it with the whole container's message and leaves no
   * output, nor a temporary beside it; so does an output nowhere. */
  string bad = gz;
  bad[60] = static_cast<char>(bad[60] ^ 0x55);
  write(path("k"), bad);
  std::filesystem::remove(path("out"));
  EXPECT_EQ(op("construct_version", {path("k"), path("out"), "v4"}), 1);
  EXPECT_NE(err_.find("tvgzip: "), string::npos) << err_;
  EXPECT_FALSE(exists(path("out")));
  EXPECT_EQ(op("construct_version", {path("c4"), path("none/out"), "v4"}), 1);
  EXPECT_NE(err_.find("Cannot open version \"" + path("none/out") + "\" for output"), string::npos)
      << err_;
  for (const auto& de : std::filesystem::directory_iterator(dir_))
    EXPECT_NE(de.path().filename().string().rfind(".out.", 0), 0u) << de.path();
}

TEST_F(Bindeltamgr, KilledStoreLeavesOldContainer) {
  ASSERT_EQ(op("create_element", {"5f00", "elem", "br", "v0", path("c")}), 103);
  std::mt19937 rng(7);
  string big(4 << 20, '\0');
  for (size_t i = 0; i < big.size(); i += 4) big[i] = static_cast<char>(rng());
  ASSERT_EQ(create_version("c", "c", "v1", 1, "v0", 0, big.substr(0, 2 << 20)), 103);
  const string before = read(path("c"));
  write(path("data"), big);
  tv_testing::Background store({kMgrDir + "/create_version", "5f00", "br", "v2", "2", path("c"),
                                "br", "v1", "1", path("c"), path("data")});
  ASSERT_TRUE(store.started());
  // Killed while its new container (".c.XXXXXX" beside the old) is written.
  tv_testing::wait_until([&] {
    for (const auto& de : std::filesystem::directory_iterator(dir_))
      if (de.path().filename().string().rfind(".c.", 0) == 0) return true;
    return false;
  });
  store.kill(SIGKILL);
  store.wait();
  string after = read(path("c"));
  /* Either the old container or, if the run won the race, a complete new one. */
  if (after != before) {
    EXPECT_EQ(construct("c", "v2"), big);
  }
  EXPECT_EQ(construct("c", "v1"), big.substr(0, 2 << 20));
}

/* The lists after the two containers: branches first, versions first or
 * right after them, each up to the next item beginning with "-". */
TEST(BdmDeleteLists, BranchesThenVersions) {
  using List = std::vector<string>;
  struct Case {
    std::vector<const char*> items;
    List branches, versions;
  } cases[] = {
      {{}, {}, {}},
      {{"-versions", "v2", "v3"}, {}, {"v2", "v3"}},
      {{"-branches", "b1", "-versions", "v1"}, {"b1"}, {"v1"}},
      {{"-branches", "-versions"}, {}, {}},
      {{"-branches", "b1", "b2"}, {"b1", "b2"}, {}},
      {{"-versions", "v1", "-branches", "b1"}, {}, {"v1"}},
      {{"-versions", "v1", "-versions", "v2"}, {}, {"v1"}},
      {{"-branches", "b1", "-x", "-versions", "v1"}, {"b1"}, {}},
      {{"-branches", "b1", "-", "b2"}, {"b1"}, {}},
      {{"x", "-versions", "v1"}, {}, {}},
      {{"-versions", "v1", "--", "v2"}, {}, {"v1"}},
      {{"-branch", "b1"}, {}, {}},
  };
  for (const auto& c : cases) {
    List branches, versions;
    bdm_delete_lists(static_cast<int>(c.items.size()), const_cast<char* const*>(c.items.data()),
                     &branches, &versions);
    const string trace = c.items.empty() ? "" : string(c.items[0]) + " ...";
    EXPECT_EQ(branches, c.branches) << trace;
    EXPECT_EQ(versions, c.versions) << trace;
  }
}

TEST_F(Bindeltamgr, DeleteListsInTheirOrderOnly) {
  ASSERT_EQ(op("create_element", {"5f00", "elem", "br", "v0", path("c0")}), 103);
  ASSERT_EQ(create_version("c0", "c1", "v1", 1, "v0", 0, "one"), 103) << err_;
  /* A branch list after the version list is not one: the branch stays. */
  EXPECT_EQ(
      op("delete_branches_versions", {path("c1"), path("d"), "-versions", "v1", "-branches", "br"}),
      103)
      << err_;
  EXPECT_EQ(construct("d", "v0"), "");
  EXPECT_EQ(op("delete_branches_versions", {path("c1"), path("e"), "-branches", "br"}), 101);
}

}  // namespace

/*
 * container_test.cpp - the text delta container library: exact container
 * bytes, construction, annotation, deletion, listing, failures, and a
 * randomized round trip over many versions on several branches.
 */
#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <random>
#include <set>

#include "tfd/afd_container.h"
#include "tfd_fixture.h"

namespace {

/* Syncs while counting: a folder by its last name component, a file by its
 * inode ("#N"; it may have no name yet when synced); this program's fsync
 * counts, then calls the C library's.  A container's data is synced on a
 * thread of its own beside its folder's sync: the count takes a lock. */
bool counting = false;
std::map<std::string, int> synced;
std::mutex synced_mu;

}  // namespace

extern "C" int fsync(int fd) {
  static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  struct stat st;
  if (counting && fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode)) {
    std::lock_guard<std::mutex> g(synced_mu);
    synced["#" + std::to_string(st.st_ino)]++;
  } else if (counting) {
    char link[64], p[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, p, sizeof p - 1);
    std::string leaf = n > 0 ? std::string(p, size_t(n)) : "?";
    std::lock_guard<std::mutex> g(synced_mu);
    synced[leaf.substr(leaf.rfind('/') + 1)]++;
  }
  return real(fd);
}

namespace {

class Container : public TfdDir {
 protected:
  /* Creates element e1 (main branch "main", version "v0") in c0. */
  std::string element() {
    EXPECT_EQ(afd_create_elem(0x5f, "e1", "main", "v0", path("c0").c_str()), 0);
    return path("c0");
  }

  int store(const std::string& old_c, const std::string& new_c, const char* branch, const char* oid,
            uint32_t number, const char* pred, uint32_t pred_number, const std::string& text,
            int* identical = nullptr, const char* parent = "main") {
    int ident = -1;
    std::string t = write("text", text);
    int rc = afd_store_ver(0x60 + number, oid, branch, number, path(new_c).c_str(), pred, parent,
                           pred_number, old_c.c_str(), t.c_str(), &ident);
    if (identical) *identical = ident;
    return rc;
  }

  /* Stores v1, v2 and v3 on main (containers c1, c2, c3), then deletes v2
   * into container d. */
  void store_three_delete_middle(const std::string& v1, const std::string& v2,
                                 const std::string& v3) {
    std::string c = element();
    ASSERT_EQ(store(c, "c1", "main", "v1", 1, "v0", 0, v1), 0);
    ASSERT_EQ(store(path("c1"), "c2", "main", "v2", 2, "v1", 1, v2), 0);
    ASSERT_EQ(store(path("c2"), "c3", "main", "v3", 3, "v2", 2, v3), 0);
    char* middle[] = {const_cast<char*>("v2")};
    ASSERT_EQ(afd_delete_versions_and_branches(path("c3").c_str(), path("d").c_str(), 0, nullptr, 1,
                                               middle),
              0)
        << messages();
  }

  std::string construct(const std::string& c, const char* oid, int mode = 0, int* rc = nullptr) {
    std::string out = path("out");
    unlink(out.c_str());
    int r = afd_construct_ver(c.c_str(), out.c_str(), oid, mode);
    if (rc)
      *rc = r;
    else
      EXPECT_EQ(r, 0) << messages();
    return read(out);
  }
};

// The reader gives every byte the file holds when it reads, however its size
// at the open falls against the reader's block (64 KiB): lines added after
// the open are read too, and each rewind reads the whole again.
TEST_F(Container, ReaderReadsWhatTheFileHoldsAndAgainAfterRewinds) {
  const std::string line(63, 'x');
  for (size_t lines : {0, 1, 1023, 1024, 1025, 2048}) {
    for (bool grows : {false, true}) {
      SCOPED_TRACE(std::to_string(lines) + (grows ? " grown" : ""));
      std::string text;
      for (size_t i = 0; i < lines; i++) text += line + "\n";
      const std::string p = write("reader", text);
      afd_cntfile_t f;
      ASSERT_EQ(afd_cntfile_open(&f, p.c_str(), 0, "test"), 0);
      if (grows) {
        FILE* app = fopen(p.c_str(), "ab");
        ASSERT_TRUE(app);
        fputs("added\nlast", app);
        fclose(app);
        text += "added\nlast";
      }
      for (int pass = 0; pass < 3; pass++) {
        std::string got;
        for (int eof = 0;;) {
          ASSERT_EQ(afd_cntfile_read_line(&f, &eof), 0) << messages();
          if (eof) break;
          got.append(f.line, f.line_len);
        }
        EXPECT_EQ(got, text) << "pass " << pass;
        ASSERT_EQ(afd_cntfile_rewind(&f), 0);
      }
      afd_cntfile_close(&f);
    }
  }
}

// A check-in weaves its version into the old container's body after
// reading it once for the predecessor: wherever the body starts against the
// reader's 64 KiB block (in the last block read, after a header longer than
// a block, or blocks before it, under a long body), both versions come back.
TEST_F(Container, StoreIntoContainersLargerThanTheReadBlock) {
  struct Shape {
    const char* name;
    int versions;
    int lines;
  };
  for (const Shape& shape : {Shape{"long header", 800, 10}, Shape{"long body", 1, 2000}}) {
    SCOPED_TRACE(shape.name);
    auto hex = [](int k) {
      char x[16];
      snprintf(x, sizeof x, "%x", k);
      return std::string(x);
    };
    auto oid = [](int k) { return "v" + std::string(80, 'o') + std::to_string(k); };
    std::string header = "^S db1 0\n", text;
    for (int k = shape.versions; k >= 1; k--) header += "^V " + oid(k) + " 0 " + hex(k) + " 5f\n";
    header += "^V v0 0 0 5f\n^B main 0 0 0\n^E e1\n";
    for (int i = 0; i < shape.lines; i++)
      text += "line " + std::to_string(i) + std::string(56, '.') + "\n";
    std::string c = write("big", header + "^I 0 1 " + hex(shape.lines) + "\n" + text);
    ASSERT_GT(read(c).size(), 65536u);
    const std::string last = oid(shape.versions), changed = "first\n" + text + "more\n";
    ASSERT_EQ(store(c, "c2", "main", "vnew", static_cast<uint32_t>(shape.versions) + 1,
                    last.c_str(), static_cast<uint32_t>(shape.versions), changed),
              0)
        << messages();
    EXPECT_EQ(construct(path("c2"), "vnew"), changed);
    EXPECT_EQ(construct(path("c2"), last.c_str()), text);
  }
}

TEST_F(Container, NewElementHasExactHeaderAndEmptyVersionZero) {
  std::string c = element();
  EXPECT_EQ(read(c), "^S db1 0\n^V v0 0 0 5f\n^B main 0 0 0\n^E e1\n");
  EXPECT_EQ(construct(c, "v0"), "");
}

TEST_F(Container, CaretLineAndMissingFinalNewlineSurviveStoreAndConstruct) {
  std::string c = element();
  const std::string text = "first\n^caret line\n^N looks like a record\nlast without newline";
  ASSERT_EQ(store(c, "c1", "main", "v1", 1, "v0", 0, text), 0) << messages();
  EXPECT_EQ(read(path("c1")),
            "^S db1 0\n^V v1 0 1 61\n^V v0 0 0 5f\n^B main 0 0 0\n^E e1\n"
            "^I 0 1 4\nfirst\n^Q ^caret line\n^Q ^N looks like a record\n"
            "^N last without newline\n");
  EXPECT_EQ(construct(path("c1"), "v1"), text);
  EXPECT_EQ(construct(path("c1"), "v0"), "");
}

// A stored version's container is synced once before the check that reads
// it back, and its folder once after the rename: a second sync of the same
// unchanged file would protect nothing.
TEST_F(Container, StoringSyncsTheNewContainerAndItsFolderOnce) {
  std::string c = element();
  synced.clear();
  counting = true;
  int rc = store(c, "c1", "main", "v1", 1, "v0", 0, "a\nb\n");
  counting = false;
  ASSERT_EQ(rc, 0) << messages();
  std::string folder = dir.substr(dir.rfind('/') + 1);
  struct stat c1 {};
  ASSERT_EQ(stat(path("c1").c_str(), &c1), 0);
  EXPECT_EQ(synced,
            (std::map<std::string, int>{{"#" + std::to_string(c1.st_ino), 1}, {folder, 1}}));
  EXPECT_EQ(construct(path("c1"), "v1"), "a\nb\n");
}

// A new container named where a file already is replaces that file whole,
// and leaves no work file beside it.
TEST_F(Container, NewContainerAtATakenNameReplacesTheFileThere) {
  std::string c = element();
  write("c1", "an older file\n");
  ASSERT_EQ(store(c, "c1", "main", "v1", 1, "v0", 0, "a\nb\n"), 0) << messages();
  EXPECT_EQ(construct(path("c1"), "v1"), "a\nb\n");
  for (auto& e : std::filesystem::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find(".tfd"), std::string::npos) << e.path();
}

// The first work file a run makes in a folder sweeps the folder once: work
// files of gone processes beside any target there go, a live one's stay.
TEST_F(Container, FirstWorkFileInAFolderRemovesDeadRunsWorkFilesThere) {
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  waitpid(dead, nullptr, 0);
  const std::string d = std::to_string(dead), live = std::to_string(getpid());
  write("other.tfd" + d + "_aBc123", "half a container");
  write("x.tfd.tfd" + d + "_qQq111", "half another");
  write("other.tfd" + live + "_xYz789", "this run's");
  std::string c = element();
  ASSERT_EQ(store(c, "c1", "main", "v1", 1, "v0", 0, "a\n"), 0) << messages();
  EXPECT_NE(access(path("other.tfd" + d + "_aBc123").c_str(), F_OK), 0);
  EXPECT_NE(access(path("x.tfd.tfd" + d + "_qQq111").c_str(), F_OK), 0);
  EXPECT_EQ(access(path("other.tfd" + live + "_xYz789").c_str(), F_OK), 0);
}

TEST_F(Container, ChangeWritesDeletionAndInsertionRecords) {
  std::string c = element();
  ASSERT_EQ(store(c, "c1", "main", "v1", 1, "v0", 0, "a\nb\nc\n"), 0);
  ASSERT_EQ(store(path("c1"), "c2", "main", "v2", 2, "v1", 1, "a\nB\nc\nd\n"), 0);
  EXPECT_EQ(read(path("c2")),
            "^S db1 0\n^V v2 0 2 62\n^V v1 0 1 61\n^V v0 0 0 5f\n^B main 0 0 0\n^E e1\n"
            "^I 0 1 3\na\n^D 0 2 1\nb\n^I 0 2 1\nB\nc\n^I 0 2 1\nd\n");
  EXPECT_EQ(construct(path("c2"), "v1"), "a\nb\nc\n");
  EXPECT_EQ(construct(path("c2"), "v2"), "a\nB\nc\nd\n");
}

TEST_F(Container, MovedBlocksAndEmptyTextsRoundTrip) {
  std::string c = element();
  std::string head, block, tail;
  for (int i = 0; i < 60; i++) block += "moved line " + std::to_string(i) + "\n";
  for (int i = 0; i < 100; i++)
    head += "head " + std::to_string(i) + "\n", tail += "tail " + std::to_string(i) + "\n";
  const std::string texts[] = {
      head + block + tail, head + tail + block, block + head + tail, "", "\n", "\n\n", "x", block};
  std::string cur = c;
  for (size_t i = 0; i < std::size(texts); i++) {
    std::string next = "m" + std::to_string(i + 1);
    std::string oid = "v" + std::to_string(i + 1);
    std::string pred = "v" + std::to_string(i);
    ASSERT_EQ(
        store(cur, next, "main", oid.c_str(), uint32_t(i + 1), pred.c_str(), uint32_t(i), texts[i]),
        0)
        << i << messages();
    cur = path(next);
  }
  for (size_t i = 0; i < std::size(texts); i++)
    EXPECT_EQ(construct(cur, ("v" + std::to_string(i + 1)).c_str()), texts[i]) << i;
}

TEST_F(Container, IdenticalTextAddsOnlyTheVersionRecord) {
  std::string c = element();
  ASSERT_EQ(store(c, "c1", "main", "v1", 1, "v0", 0, "x\n"), 0);
  int identical = -1;
  ASSERT_EQ(store(path("c1"), "c2", "main", "v2", 2, "v1", 1, "x\n", &identical), 0);
  EXPECT_EQ(identical, 1);
  std::string body1 = read(path("c1")).substr(read(path("c1")).find("^E"));
  std::string c2 = read(path("c2"));
  EXPECT_EQ(c2, "^S db1 0\n^V v2 0 2 62\n" + read(path("c1")).substr(9));
  /* a number that skips one is not reported identical */
  ASSERT_EQ(store(path("c2"), "c3", "main", "v4", 4, "v2", 2, "x\n", &identical), 0);
  EXPECT_EQ(identical, 0);
  (void)body1;
}

TEST_F(Container, VersionNotHighestOnItsBranchIsRefused) {
  std::string c = element();
  ASSERT_EQ(store(c, "c1", "main", "v5", 5, "v0", 0, "x\n"), 0);
  msgs.clear();
  EXPECT_EQ(store(path("c1"), "c2", "main", "v3", 3, "v5", 5, "y\n"), 1);
  EXPECT_NE(messages().find("Version 0x3 is not the highest on its branch <0x0,0x5>"),
            std::string::npos)
      << messages();
  EXPECT_FALSE(std::filesystem::exists(path("c2")));
}

TEST_F(Container, MissingOldContainerReturnsTwoSilently) {
  EXPECT_EQ(store(path("nope"), "c1", "main", "v1", 1, "v0", 0, "x\n"), 2);
  EXPECT_EQ(afd_construct_ver(path("nope").c_str(), path("o").c_str(), "v1", 0), 2);
  EXPECT_EQ(afd_get_cont_info(path("nope").c_str(), ""), 2);
  EXPECT_TRUE(msgs.empty()) << messages();
}

TEST_F(Container, OutputNamingTheContainerItselfIsRefused) {
  std::string c = element();
  std::string before = read(c);
  EXPECT_EQ(afd_construct_ver(c.c_str(), c.c_str(), "v0", 0), 1);
  EXPECT_EQ(afd_get_cont_info(c.c_str(), c.c_str()), 1);
  EXPECT_EQ(read(c), before);
  EXPECT_NE(messages().find("Unable to open file"), std::string::npos);
}

TEST_F(Container, BadFirstLineGivesBadRecordAndNotAContainer) {
  struct Case {
    const char* data;
    const char* first; /* expected start of the first message */
  } cases[] = {
      {"hello\n", "Bad delta control record in '"},
      {"", "Bad delta control record in '"},
      {"^S db1\n", "Bad delta control record in '"},
      {"^S 123456789 0\n", "Bad delta control record in '"},
      {"^S db2 0\n", "Unknown delta file format number: 0xdb2"},
  };
  for (const auto& cs : cases) {
    msgs.clear();
    std::string c = write("bad", cs.data);
    EXPECT_EQ(afd_construct_ver(c.c_str(), path("o").c_str(), "v0", 0), 1) << cs.data;
    ASSERT_EQ(msgs.size(), 2u) << messages();
    EXPECT_NE(msgs[0].second.find(cs.first), std::string::npos) << msgs[0].second;
    EXPECT_NE(msgs[1].second.find("is not a valid delta file container"), std::string::npos);
  }
  msgs.clear();
  write("bad", "");
  afd_construct_ver(path("bad").c_str(), path("o").c_str(), "v0", 0);
  EXPECT_NE(messages().find("<EOF>"), std::string::npos);
}

TEST_F(Container, RecordDecodersBoundEveryField) {
  char oid[AFD_CNT_OID_MAX];
  uint32_t a, b, n;
  uint64_t s;
  std::string long_oid(99, 'o'), too_long(100, 'o');
  EXPECT_EQ(afd_cntutl_decode_cre_ele(("^E " + long_oid + "\n").c_str(), oid), 0);
  EXPECT_EQ(std::string(oid), long_oid);
  EXPECT_NE(afd_cntutl_decode_cre_ele(("^E " + too_long + "\n").c_str(), oid), 0);
  EXPECT_NE(afd_cntutl_decode_cre_ele("^E \n", oid), 0);
  EXPECT_EQ(afd_cntutl_decode_insert("^I ffffffff 0 1\n", &a, &b, &n), 0);
  EXPECT_EQ(a, 0xffffffffu);
  EXPECT_NE(afd_cntutl_decode_insert("^I 100000000 0 1\n", &a, &b, &n), 0);
  EXPECT_NE(afd_cntutl_decode_insert("^I 1 2\n", &a, &b, &n), 0);
  EXPECT_NE(afd_cntutl_decode_insert("^I 1 2 x\n", &a, &b, &n), 0);
  EXPECT_NE(afd_cntutl_decode_insert("^I 1 2 3 4\n", &a, &b, &n), 0);
  EXPECT_EQ(afd_cntutl_decode_cre_ver("^V v 1 2 ffffffffffffffff\n", oid, &a, &b, &s), 0);
  EXPECT_EQ(s, UINT64_MAX);
  EXPECT_NE(afd_cntutl_decode_cre_ver("^V v 1 2 1ffffffffffffffff\n", oid, &a, &b, &s), 0);
  EXPECT_NE(afd_cntutl_decode_cre_bra("^B b 1 2\n", oid, &a, &b, &n), 0);
  for (const char* bad : {"", "a b", "a\tb", "\x01", "a\x7f"})
    EXPECT_FALSE(afd_cntutl_valid_oid(bad)) << bad;
  EXPECT_FALSE(afd_cntutl_valid_oid(too_long.c_str()));
  EXPECT_TRUE(afd_cntutl_valid_oid(long_oid.c_str()));
}

TEST_F(Container, OverlongOidInHeaderIsBadRecordNotOverflow) {
  std::string c =
      write("c", "^S db1 0\n^V " + std::string(5000, 'x') + " 0 0 0\n^B m 0 0 0\n^E e\n");
  EXPECT_EQ(afd_construct_ver(c.c_str(), path("o").c_str(), "v0", 0), 1);
  EXPECT_NE(messages().find("Bad delta control record"), std::string::npos);
}

TEST_F(Container, BinaryNewTextIsRefusedForCheckIn) {
  std::string c = element();
  EXPECT_EQ(store(c, "c1", "main", "v1", 1, "v0", 0, std::string("ab\0cd\n", 6)), 1);
  ASSERT_EQ(msgs.size(), 3u) << messages();
  EXPECT_NE(msgs[0].second.find("is not a 'text file': it contains a '\\000'"), std::string::npos);
  EXPECT_NE(msgs[1].second.find("does not support check-in of binary data"), std::string::npos);
  EXPECT_NE(msgs[2].second.find("Use a different type manager"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path("c1")));

  msgs.clear();
  EXPECT_EQ(store(c, "c1", "main", "v1", 1, "v0", 0, std::string(8001, 'x') + "\n"), 1);
  EXPECT_NE(messages().find("a line exceeding 8000 bytes"), std::string::npos) << messages();
}

TEST_F(Container, LongestLinesRoundTripIncludingQuotedOnes) {
  std::string c = element();
  std::string text =
      std::string(8000, 'a') + "\n^" + std::string(7999, 'b') + "\n" + "^" + std::string(7999, 'c');
  ASSERT_EQ(store(c, "c1", "main", "v1", 1, "v0", 0, text), 0) << messages();
  EXPECT_EQ(construct(path("c1"), "v1"), text);
}

TEST_F(Container, BranchesSeeTheirAncestorsOnly) {
  std::string c = element();
  ASSERT_EQ(store(c, "c1", "main", "v1", 1, "v0", 0, "a\nb\n"), 0);
  ASSERT_EQ(
      afd_create_branch(0x70, "dev", "d0", path("c2").c_str(), "main", "v1", 1, path("c1").c_str()),
      0);
  EXPECT_EQ(read(path("c2")).substr(0, 41), "^S db1 1\n^V d0 1 0 70\n^B dev 1 0 1\n^V v1 ");
  ASSERT_EQ(store(path("c2"), "c3", "main", "v2", 2, "v1", 1, "a\nb\nmain\n"), 0);
  ASSERT_EQ(store(path("c3"), "c4", "dev", "d1", 1, "d0", 0, "dev\na\nb\n"), 0);
  /* a branch made on the fly by storing */
  ASSERT_EQ(store(path("c4"), "c5", "fix", "f1", 1, "d1", 1, "dev\nfix\n", nullptr, "dev"), 0);
  EXPECT_EQ(construct(path("c5"), "v2"), "a\nb\nmain\n");
  EXPECT_EQ(construct(path("c5"), "d0"), "a\nb\n");
  EXPECT_EQ(construct(path("c5"), "d1"), "dev\na\nb\n");
  EXPECT_EQ(construct(path("c5"), "f1"), "dev\nfix\n");

  msgs.clear();
  EXPECT_EQ(
      afd_create_branch(0x71, "dev", "x0", path("c6").c_str(), "main", "v1", 1, path("c5").c_str()),
      1);
  EXPECT_NE(messages().find("Branch oid dev is already present"), std::string::npos);
  msgs.clear();
  EXPECT_EQ(afd_create_branch(0x71, "b9", "x0", path("c6").c_str(), "nobranch", "v1", 1,
                              path("c5").c_str()),
            1);
  EXPECT_NE(messages().find("Specified branch does not exist"), std::string::npos);
}

TEST_F(Container, AnnotateModes) {
  std::string c = element();
  ASSERT_EQ(store(c, "c1", "main", "v1", 1, "v0", 0, "a\nb\nc\n"), 0);
  ASSERT_EQ(
      afd_create_branch(0x70, "dev", "d0", path("c2").c_str(), "main", "v1", 1, path("c1").c_str()),
      0);
  ASSERT_EQ(store(path("c2"), "c3", "dev", "d1", 1, "d0", 0, "a\ndev\nc\n"), 0);
  ASSERT_EQ(store(path("c3"), "c4", "main", "v2", 2, "v1", 1, "a\nb\nc\nmain\n"), 0);
  std::string c4 = path("c4");
  EXPECT_EQ(construct(c4, "d1", AFD_ANNOTATE_PLAIN), "I v1 a\nI d1 dev\nI v1 c\n");
  EXPECT_EQ(construct(c4, "d1", AFD_ANNOTATE_ANCESTORS), "I v1 a\nD v1,d1 b\nI d1 dev\nI v1 c\n");
  EXPECT_EQ(construct(c4, "d1", AFD_ANNOTATE_ALL),
            "I v1 a\nD v1,d1 b\nI d1 dev\nI v1 c\nU v2 main\n");
}

TEST_F(Container, DeleteNewestDropsMiddleCommentsOutBranchNeedsAllVersions) {
  std::string c = element();
  ASSERT_EQ(store(c, "c1", "main", "v1", 1, "v0", 0, "a\n"), 0);
  ASSERT_EQ(store(path("c1"), "c2", "main", "v2", 2, "v1", 1, "a\nb\n"), 0);
  ASSERT_EQ(store(path("c2"), "c3", "main", "v3", 3, "v2", 2, "b\nc\n"), 0);
  std::string c3 = read(path("c3"));

  /* newest: its records and lines go */
  char* v3[] = {const_cast<char*>("v3")};
  ASSERT_EQ(
      afd_delete_versions_and_branches(path("c3").c_str(), path("d1").c_str(), 0, nullptr, 1, v3),
      0);
  EXPECT_EQ(read(path("d1")), read(path("c2")));

  /* middle: the next kept version takes its records, construct refuses it */
  char* v2[] = {const_cast<char*>("v2")};
  ASSERT_EQ(
      afd_delete_versions_and_branches(path("c3").c_str(), path("d2").c_str(), 0, nullptr, 1, v2),
      0);
  std::string d2 = read(path("d2"));
  EXPECT_EQ(d2.find(" v2 "), std::string::npos) << d2;
  EXPECT_EQ(construct(path("d2"), "v3"), "b\nc\n");
  EXPECT_EQ(construct(path("d2"), "v1"), "a\n");
  int rc;
  msgs.clear();
  construct(path("d2"), "v2", 0, &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_NE(messages().find("Specified version does not exist"), std::string::npos);
  /* the annotation shows the deleted version's lines under the next kept one */
  EXPECT_EQ(construct(path("d2"), "v3", AFD_ANNOTATE_PLAIN), "I v3 b\nI v3 c\n");

  /* deleting v3 afterwards drops its lines and the ones it took */
  ASSERT_EQ(
      afd_delete_versions_and_branches(path("d2").c_str(), path("d3").c_str(), 0, nullptr, 1, v3),
      0);
  EXPECT_EQ(read(path("d3")), read(path("c1")));

  /* a branch with versions not named stays */
  ASSERT_EQ(
      afd_create_branch(0x70, "dev", "d0", path("b1").c_str(), "main", "v3", 3, path("c3").c_str()),
      0);
  ASSERT_EQ(store(path("b1"), "b2", "dev", "d1", 1, "d0", 0, "dev\n"), 0);
  char* dev[] = {const_cast<char*>("dev")};
  char* d0[] = {const_cast<char*>("d0")};
  msgs.clear();
  EXPECT_EQ(afd_delete_versions_and_branches(path("b2").c_str(), path("b3").c_str(), 1, dev, 1, d0),
            1);
  EXPECT_NE(messages().find("Version 0x1 is still active on branch 0x1"), std::string::npos)
      << messages();
  /* all of them named: the branch goes, the container is as before it */
  char* both[] = {const_cast<char*>("d0"), const_cast<char*>("d1")};
  ASSERT_EQ(
      afd_delete_versions_and_branches(path("b2").c_str(), path("b3").c_str(), 1, dev, 2, both), 0);
  std::string b3 = read(path("b3"));
  EXPECT_EQ(b3.substr(b3.find('\n')), c3.substr(c3.find('\n')));
  EXPECT_EQ(b3.substr(0, b3.find('\n')), "^S db1 1");
}

/* Deleting the middle one of three versions leaves, byte for byte, the
 * container that storing the third straight after the first gives: lines
 * only the deleted version saw go, and the records it shares with the
 * kept one add up. */
TEST_F(Container, DeletedMiddleVersionLeavesTheContainerOfADirectCheckIn) {
  struct Case {
    const char *v1, *v2, *v3;
  };
  const Case cases[] = {
      {"a\nc\n", "a\nb\nc\n", "a\nc\nd\n"},       /* a line it added, removed again */
      {"a\nc\n", "a\nx\n", "a\ny\n"},             /* a changed line changed again */
      {"a\nc\n", "a\nb\nc\n", "a\nb\nb2\nc\n"},   /* its lines and the next one's join */
      {"a\nb\nc\nd\n", "a\nd\n", "a\nx\n"},       /* removals of both add up */
      {"a\nb\nc\n", "a\nx\nb\ny\nc\n", "a\nc\n"}, /* all it added goes with b */
      {"p\nq\nr\n", "p\nx\nr\n", "p\nx\ny\n"},    /* neighbouring changes of both become one */
      {"p\nq\nr\ns\n", "p\nx\nr\ns\n", "p\nx\nr\ny\n"}, /* changes apart stay apart */
  };
  for (const Case& k : cases) {
    ASSERT_NO_FATAL_FAILURE(store_three_delete_middle(k.v1, k.v2, k.v3));
    ASSERT_EQ(store(path("c1"), "direct", "main", "v3", 3, "v1", 1, k.v3), 0);
    EXPECT_EQ(read(path("d")), read(path("direct"))) << k.v2 << " in " << read(path("c3"));
    EXPECT_EQ(construct(path("d"), "v3"), k.v3);
    EXPECT_EQ(construct(path("d"), "v1"), k.v1);
  }
}

/* Runs longer than a deletion holds back at once still leave every kept
 * version whole, with a version stored after the deletion too. */
TEST_F(Container, DeletedVersionsOfLongRunsKeepTheOthersWhole) {
  auto lines = [](const char* tag, int from, int to) {
    std::string t;
    for (int i = from; i < to; i++) t += std::string(tag) + std::to_string(i) + "\n";
    return t;
  };
  const std::string base = "a\n" + lines("k", 0, 6000) + "z\n";
  struct Case {
    std::string v2, v3;
  };
  const Case cases[] = {
      /* it added a long run the next one mostly removes again */
      {base + lines("n", 0, 9000), base + lines("n", 0, 100) + lines("m", 0, 5000)},
      /* it removed a long run and the next one removes more */
      {"a\n" + lines("k", 5500, 6000) + "z\n", "a\nz\n"},
      /* it changed every line and the next one changes them again */
      {"a\n" + lines("x", 0, 6000) + "z\n", "a\n" + lines("y", 0, 6000) + "z\n"},
  };
  for (const Case& k : cases) {
    ASSERT_NO_FATAL_FAILURE(store_three_delete_middle(base, k.v2, k.v3));
    EXPECT_EQ(construct(path("d"), "v1"), base);
    EXPECT_EQ(construct(path("d"), "v3"), k.v3);
    ASSERT_EQ(store(path("d"), "e", "main", "v4", 4, "v3", 3, k.v2), 0);
    EXPECT_EQ(construct(path("e"), "v4"), k.v2);
    EXPECT_EQ(construct(path("e"), "v3"), k.v3);
    EXPECT_EQ(construct(path("e"), "v1"), base);
  }
}

TEST_F(Container, DeletedVersionWithKeptBranchStaysNeeded) {
  std::string c = element();
  ASSERT_EQ(store(c, "c1", "main", "v1", 1, "v0", 0, "a\nb\n"), 0);
  ASSERT_EQ(
      afd_create_branch(0x70, "dev", "d0", path("c2").c_str(), "main", "v1", 1, path("c1").c_str()),
      0);
  ASSERT_EQ(store(path("c2"), "c3", "dev", "d1", 1, "d0", 0, "a\nx\n"), 0);
  char* v1[] = {const_cast<char*>("v1")};
  ASSERT_EQ(
      afd_delete_versions_and_branches(path("c3").c_str(), path("c4").c_str(), 0, nullptr, 1, v1),
      0);
  EXPECT_NE(read(path("c4")).find("^#^V v1 0 1 61\n"), std::string::npos);
  EXPECT_EQ(construct(path("c4"), "d1"), "a\nx\n");
  EXPECT_EQ(construct(path("c4"), "d0"), "a\nb\n");
  EXPECT_EQ(construct(path("c4"), "v0"), "");
  EXPECT_EQ(construct(path("c4"), "d1", AFD_ANNOTATE_PLAIN), "I v1 a\nI d1 x\n");
}

TEST_F(Container, ExcessLinesOutsideEveryBlockAreCorruption) {
  std::string c = write("c", "^S db1 0\n^V v0 0 0 0\n^B m 0 0 0\n^E e\nstray\n");
  EXPECT_EQ(afd_construct_ver(c.c_str(), path("o").c_str(), "v0", AFD_ANNOTATE_PLAIN), 1);
  EXPECT_NE(messages().find("contains excess lines"), std::string::npos);
  msgs.clear();
  EXPECT_EQ(afd_delete_versions_and_branches(c.c_str(), path("n").c_str(), 0, nullptr, 0, nullptr),
            1);
  EXPECT_NE(messages().find("contains excess lines"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path("n")));
  /* a record naming a version missing from the header is an internal error */
  msgs.clear();
  c = write("c", "^S db1 0\n^V v0 0 0 0\n^B m 0 0 0\n^E e\n^I 0 7 1\nx\n");
  EXPECT_EQ(afd_delete_versions_and_branches(c.c_str(), path("n").c_str(), 0, nullptr, 0, nullptr),
            1);
  EXPECT_NE(messages().find("afd_container"), std::string::npos) << messages();
}

/* A construct or listing that fails midway leaves the old output whole and
 * no work file beside it: output is written aside and renamed. */
TEST_F(Container, FailedOutputKeepsTheOldFile) {
  std::string c = write("c", "^S db1 0\n^V v0 0 0 0\n^B m 0 0 0\n^E e\n^I 0 0 1\nline\nstray\n");
  std::string o = write("o", "the old output\n");
  EXPECT_EQ(afd_construct_ver(c.c_str(), o.c_str(), "v0", AFD_ANNOTATE_PLAIN), 1);
  EXPECT_EQ(read(o), "the old output\n");
  for (const auto& e : std::filesystem::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find(".tfd"), std::string::npos) << e.path();
}

TEST_F(Container, ListingAndDump) {
  std::string c = element();
  ASSERT_EQ(store(c, "c1", "main", "v1", 1, "v0", 0, "a\n"), 0);
  ASSERT_EQ(afd_create_branch(0x1234abcd, "dev", "d0", path("c2").c_str(), "main", "v1", 1,
                              path("c1").c_str()),
            0);
  ASSERT_EQ(afd_get_cont_info(path("c2").c_str(), path("info").c_str()), 0);
  EXPECT_EQ(read(path("info")),
            "V d0 0 dev 1234ABCD\n"
            "B dev main v1 1 NIL\n"
            "V v1 1 main 00000061\n"
            "V v0 0 main 0000005F\n"
            "B main NIL NIL NIL NIL\n"
            "E e1 main NIL\n");
  std::string bad = write("bad", "^S db1 0\n^V v0 0 0 0\n^S db1 0\n");
  EXPECT_EQ(afd_get_cont_info(bad.c_str(), path("info").c_str()), 1);
  EXPECT_NE(messages().find("CONTAINER_STATUS must be first record"), std::string::npos);
  msgs.clear();
  bad = write("bad", "^S db1 0\n^V v0 zz 0 0\n");
  EXPECT_EQ(afd_dump_container(bad.c_str(), 0), 1);
  EXPECT_NE(messages().find("line 2: Bad control record: ^V v0 zz 0 0"), std::string::npos)
      << messages();
  msgs.clear();
  std::string odd = write("odd", "^S db1 0\n^V v0 0 0 0\n^B m 0 0 0\n^E e\n^I 0 0 1\nab\x02\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(afd_dump_container(odd.c_str(), 1), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[[Insert on branch 0 version 0, 1 lines]] ^I 0 0 1\n"), std::string::npos);
  EXPECT_NE(messages().find("line 6: Unprintable character found in text: '\\002'"),
            std::string::npos)
      << messages();
}

/* ---- randomized round trip ------------------------------------------- */

struct ModelVersion {
  std::string oid;
  std::string branch;
  uint32_t number;
  std::string text;
  bool deleted = false;
};

struct ModelBranch {
  std::string oid;
  std::vector<size_t> versions; /* indexes into the version list, oldest first */
  std::string parent;           /* branch made off (empty for main) */
  uint32_t highest = 0;         /* highest number ever used on it */
  bool deleted = false;
};

std::string mutate(std::mt19937& rng, const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(pos, end - pos));
    pos = end;
  }
  if (!lines.empty() && lines.back().back() != '\n') lines.back() += '\n';
  auto word = [&] {
    static const char* words[] = {"alpha", "beta", "", "^caret", "gamma", "{", "}", "^N x"};
    return std::string(words[rng() % 8]) + std::to_string(rng() % 5) + "\n";
  };
  int edits = 1 + rng() % 4;
  for (int e = 0; e < edits; e++) {
    size_t at = lines.empty() ? 0 : rng() % (lines.size() + 1);
    switch (rng() % 3) {
      case 0:
        for (int k = rng() % 3; k >= 0; k--)
          lines.insert(lines.begin() + static_cast<long>(at), word());
        break;
      case 1:
        for (int k = rng() % 3; k >= 0 && at < lines.size(); k--)
          lines.erase(lines.begin() + static_cast<long>(at));
        break;
      default:
        if (at < lines.size()) lines[at] = word();
        break;
    }
  }
  std::string out;
  for (const auto& l : lines) out += l;
  if (!out.empty() && rng() % 4 == 0) out.pop_back(); /* no final newline */
  return out;
}

class RoundTrip : public Container {
 protected:
  std::mt19937 rng{20261216};
  std::vector<ModelVersion> versions;
  std::vector<ModelBranch> branches;
  std::string cur;
  int gen = 0;

  std::string next_path() { return "g" + std::to_string(++gen); }

  void check_all() {
    for (const auto& v : versions) {
      int rc;
      std::string got = construct(cur, v.oid.c_str(), 0, &rc);
      if (v.deleted) {
        ASSERT_EQ(rc, 1) << v.oid;
      } else {
        ASSERT_EQ(rc, 0) << v.oid << messages();
        ASSERT_EQ(got, v.text) << v.oid;
      }
    }
    /* the annotation shows exactly the visible lines */
    const ModelVersion& last = versions.back();
    if (!last.deleted) {
      std::string ann = construct(cur, last.oid.c_str(), AFD_ANNOTATE_PLAIN);
      std::string plain, line;
      std::istringstream in(ann);
      while (std::getline(in, line)) plain += line.substr(line.find(' ', 2) + 1) + "\n";
      std::string expect = last.text;
      if (!expect.empty() && expect.back() != '\n') expect += '\n';
      ASSERT_EQ(plain, expect);
    }
  }

  /* Stores one new version on a live branch; phase one also checks the
   * identical flag. */
  void store_one(bool check_identical) {
    std::vector<size_t> live;
    for (size_t i = 0; i < branches.size(); i++)
      if (!branches[i].deleted) live.push_back(i);
    ModelBranch& br = branches[live[rng() % live.size()]];
    size_t pi = br.versions.back();
    for (size_t k = br.versions.size(); k-- > 0;)
      if (!versions[br.versions[k]].deleted) {
        pi = br.versions[k];
        break;
      }
    const ModelVersion pred = versions[pi];
    int op = rng() % 10;
    if (op == 0 && branches.size() < 8) {
      /* a branch off that version, by create_branch */
      ModelBranch nb{"b" + std::to_string(branches.size()), {}, br.oid};
      ModelVersion v0{nb.oid + "v0", nb.oid, 0, pred.text};
      std::string next = next_path();
      ASSERT_EQ(afd_create_branch(0x10, nb.oid.c_str(), v0.oid.c_str(), path(next).c_str(),
                                  pred.branch.c_str(), pred.oid.c_str(), pred.number, cur.c_str()),
                0)
          << messages();
      nb.versions.push_back(versions.size());
      versions.push_back(v0);
      branches.push_back(nb);
      cur = path(next);
      return;
    }
    if (op == 1 && branches.size() < 8) {
      /* a branch made on the fly by storing its first version */
      ModelBranch nb{"f" + std::to_string(branches.size()), {}, br.oid, 1};
      ModelVersion v{nb.oid + "v1", nb.oid, 1, mutate(rng, pred.text)};
      std::string next = next_path();
      ASSERT_EQ(store(cur, next, nb.oid.c_str(), v.oid.c_str(), 1, pred.oid.c_str(), pred.number,
                      v.text, nullptr, pred.branch.c_str()),
                0)
          << messages();
      nb.versions.push_back(versions.size());
      versions.push_back(v);
      branches.push_back(nb);
      cur = path(next);
      return;
    }
    uint32_t number = br.highest + 1 + (rng() % 8 == 0 ? 1 : 0);
    ModelVersion v{br.oid + "v" + std::to_string(number), br.oid, number,
                   rng() % 10 == 0 ? pred.text : mutate(rng, pred.text)};
    std::string next = next_path();
    int identical = -1;
    ASSERT_EQ(store(cur, next, br.oid.c_str(), v.oid.c_str(), number, pred.oid.c_str(), pred.number,
                    v.text, &identical),
              0)
        << messages();
    if (check_identical) {
      ASSERT_EQ(identical, v.text == pred.text && number == pred.number + 1) << v.oid;
    }
    br.highest = number;
    br.versions.push_back(versions.size());
    versions.push_back(v);
    cur = path(next);
  }

  /* Deletes some versions of one branch, or a whole leaf branch. */
  void delete_some(bool whole) {
    size_t bi = rng() % branches.size();
    ModelBranch& br = branches[bi];
    if (br.deleted) return;
    if (whole) {
      if (bi == 0) return;
      for (const auto& other : branches)
        if (!other.deleted && other.parent == br.oid) return; /* a live branch hangs off it */
    }
    std::vector<char*> vnames, bnames;
    std::vector<size_t> picked;
    for (size_t vi : br.versions) {
      if (!versions[vi].deleted && (whole || rng() % 3 == 0)) {
        picked.push_back(vi);
        vnames.push_back(versions[vi].oid.data());
      }
    }
    if (whole)
      bnames.push_back(br.oid.data());
    else if (picked.size() == br.versions.size() || picked.empty())
      return; /* keep at least one version on a branch not named */
    std::string next = next_path();
    msgs.clear();
    ASSERT_EQ(afd_delete_versions_and_branches(cur.c_str(), path(next).c_str(),
                                               static_cast<int>(bnames.size()), bnames.data(),
                                               static_cast<int>(vnames.size()), vnames.data()),
              0)
        << messages();
    for (size_t vi : picked) versions[vi].deleted = true;
    br.deleted = whole;
    cur = path(next);
    check_all();
    /* the listing shows exactly the versions kept */
    ASSERT_EQ(afd_get_cont_info(cur.c_str(), path("info").c_str()), 0);
    std::string info = read(path("info"));
    for (const auto& v : versions) {
      ASSERT_EQ(info.find("V " + v.oid + " ") != std::string::npos, !v.deleted) << v.oid;
    }
  }
};

TEST_F(RoundTrip, ManyVersionsOnSeveralBranchesThenDeletions) {
  cur = element();
  versions.push_back({"v0", "main", 0, ""});
  branches.push_back({"main", {0}, ""});
  while (versions.size() < 200) {
    ASSERT_NO_FATAL_FAILURE(store_one(true));
    if (versions.size() % 50 == 0) {
      ASSERT_NO_FATAL_FAILURE(check_all());
    }
  }
  ASSERT_NO_FATAL_FAILURE(check_all());
  for (int round = 0; round < 16; round++) ASSERT_NO_FATAL_FAILURE(delete_some(round % 3 == 2));
  size_t gone = 0, branches_gone = 0;
  for (const auto& v : versions) gone += v.deleted;
  for (const auto& b : branches) branches_gone += b.deleted;
  EXPECT_GT(gone, 10u);
  EXPECT_GT(branches_gone, 0u);
  /* the pruned container still takes new versions */
  for (int i = 0; i < 20; i++) ASSERT_NO_FATAL_FAILURE(store_one(false));
  ASSERT_NO_FATAL_FAILURE(check_all());
}

}  // namespace

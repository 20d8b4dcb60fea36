/*
 * txtdeltamgr_test.cpp - the type-manager program run under its operation
 * names: arguments, exit statuses and messages.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <functional>
#include <utility>

#include "tfd_fixture.h"

extern char** environ;

namespace {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

class Program : public TfdDir {
 protected:
  static std::string ops_dir() {
    const char* bin = getenv("TOLVANE_BIN");
    return std::string(bin ? bin : TOLVANE_BIN) + "/../lib/mgrs/text_file_delta";
  }

  /* Runs the program as `argv0` with args; captures both streams. */
  Outcome run_as(const std::string& argv0, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(argv0.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    std::string out = path(".out"), err = path(".err");
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    int rc = posix_spawn(&pid, argv0.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    EXPECT_EQ(rc, 0) << argv0;
    int st = 0;
    waitpid(pid, &st, 0);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, read(out), read(err)};
  }

  Outcome run(const std::string& op, const std::vector<std::string>& args) {
    return run_as(ops_dir() + "/" + op, args);
  }

  /* Element e1 in c0 with version 1 "a\nb\n" in c1. */
  void element_with_v1() {
    ASSERT_EQ(run("create_element", {"5f", "e1", "main", "v0", path("c0")}).status, 103);
    write("t1", "a\nb\n");
    ASSERT_EQ(run("create_version",
                  {"60", "main", "v1", "1", path("c1"), "main", "v0", "0", path("c0"), path("t1")})
                  .status,
              103);
  }
};

TEST_F(Program, CreateElementWritesTheContainer) {
  Outcome r = run("create_element", {"5f", "e1", "main", "v0", path("c0")});
  EXPECT_EQ(r.status, 103) << r.err;
  EXPECT_EQ(read(path("c0")), "^S db1 0\n^V v0 0 0 5f\n^B main 0 0 0\n^E e1\n");
  /* the stamp is a signed 32-bit value widened to 64 bits */
  r = run("create_element", {"80000000", "e1", "main", "v0", path("c9")});
  EXPECT_EQ(r.status, 103) << r.err;
  EXPECT_EQ(read(path("c9")), "^S db1 0\n^V v0 0 0 ffffffff80000000\n^B main 0 0 0\n^E e1\n");
  /* a prefix, leading zeros past eight digits and capitals are taken */
  for (const auto& [stamp, shown] :
       {std::pair{"0x5F", "5f"}, std::pair{"00000000007fffffff", "7fffffff"},
        std::pair{"0XaBc", "abc"}}) {
    std::filesystem::remove(path("c8"));
    r = run("create_element", {stamp, "e1", "main", "v0", path("c8")});
    EXPECT_EQ(r.status, 103) << stamp << ": " << r.err;
    EXPECT_EQ(read(path("c8")),
              std::string("^S db1 0\n^V v0 0 0 ") + shown + "\n^B main 0 0 0\n^E e1\n")
        << stamp;
  }
}

TEST_F(Program, StoreConstructAndIdenticalStatuses) {
  element_with_v1();
  Outcome r = run("construct_version", {path("c1"), path("o1"), "v1"});
  EXPECT_EQ(r.status, 102) << r.err;
  EXPECT_EQ(read(path("o1")), "a\nb\n");
  /* identical text with the next number: 231; skipping a number: 103 */
  r = run("create_version",
          {"61", "main", "v2", "2", path("c2"), "main", "v1", "1", path("c1"), path("t1")});
  EXPECT_EQ(r.status, 231) << r.err;
  r = run("create_version",
          {"62", "main", "v4", "4", path("c3"), "main", "v2", "2", path("c2"), path("t1")});
  EXPECT_EQ(r.status, 103) << r.err;
  /* not the highest on its branch */
  r = run("create_version",
          {"63", "main", "v3", "3", path("c4"), "main", "v4", "4", path("c3"), path("t1")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("text_file_delta: Error: Version 0x3 is not the highest on its branch"),
            std::string::npos)
      << r.err;
}

TEST_F(Program, BranchAnnotateListAndDelete) {
  element_with_v1();
  Outcome r = run("create_branch", {"70", "dev", "d0", path("c2"), "main", "v1", "1", path("c1")});
  ASSERT_EQ(r.status, 103) << r.err;
  write("t2", "a\nx\n");
  r = run("create_version",
          {"71", "dev", "d1", "1", path("c3"), "main", "d0", "0", path("c2"), path("t2")});
  ASSERT_EQ(r.status, 103) << r.err;

  r = run("annotate", {"-ancestors", path("c3"), path("ann"), "d1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read(path("ann")), "I v1 a\nD v1,d1 b\nI d1 x\n");

  r = run("get_cont_info", {path("c3"), ""});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "V d1 1 dev 00000071\nV d0 0 dev 00000070\nB dev main v1 1 NIL\n"
            "V v1 1 main 00000060\nV v0 0 main 0000005F\nB main NIL NIL NIL NIL\n"
            "E e1 main NIL\n");

  r = run("delete_branches_versions", {path("c3"), path("c4"), "-versions"});
  EXPECT_EQ(r.status, 103) << r.err;
  EXPECT_EQ(read(path("c4")), read(path("c3")));

  r = run("delete_branches_versions",
          {path("c3"), path("c5"), "-versions", "d0", "d1", "-branches", "dev"});
  EXPECT_EQ(r.status, 103) << r.err;
  std::string c1 = read(path("c1")), c5 = read(path("c5"));
  EXPECT_EQ(c5, "^S db1 1\n" + c1.substr(c1.find('\n') + 1));

  r = run("dump_delta_container", {"-check_data", path("c5")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "[[Container Status, format: db1, highest branch number: 1]]");
}

/* An operation's options are taken only where the protocol puts them: the
 * first argument of annotate and dump_delta_container (anything else there
 * is a path), and the list starters after the paths of
 * delete_branches_versions, exactly spelled. */
TEST_F(Program, OptionsOnlyWhereTheProtocolPutsThem) {
  element_with_v1();
  ASSERT_EQ(
      run("create_branch", {"70", "dev", "d0", path("c2"), "main", "v1", "1", path("c1")}).status,
      103);
  write("t2", "a\nx\n");
  ASSERT_EQ(run("create_version",
                {"71", "dev", "d1", "1", path("c3"), "main", "d0", "0", path("c2"), path("t2")})
                .status,
            103);
  struct Case {
    std::vector<std::string> argv; /* operation, then arguments */
    int status;
    std::string file, text; /* a written file and its text ("" for none) */
  } cases[] = {
      {{"annotate", path("c3"), path("a1"), "d1"}, 0, "a1", "I v1 a\nI d1 x\n"},
      {{"annotate", "-all", path("c3"), path("a2"), "d1"}, 0, "a2", "I v1 a\nD v1,d1 b\nI d1 x\n"},
      {{"annotate", "-al", path("c3"), path("a3"), "d1"}, 2, "", ""},  // "-al" is the container
      {{"annotate", "--", path("c3"), path("a4"), "d1"}, 2, "", ""},
      {{"annotate", path("c3"), "-all", path("a5"), "d1"}, 1, "", ""},  // the version is a5
      {{"delete_branches_versions", path("c3"), path("n1"), "-versions", "d1", "-x", "d0"},
       103,
       "",
       ""},
      {{"delete_branches_versions", path("c3"), path("n2"), "-versions", "d1"}, 103, "", ""},
      {{"delete_branches_versions", path("c3"), path("n3"), "-vers", "d1", "-"}, 103, "", ""},
      {{"delete_branches_versions", path("c3"), path("n4"), "-versions", "d 1"}, 1, "", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args(c.argv.begin() + 1, c.argv.end());
    Outcome r = run(c.argv[0], args);
    EXPECT_EQ(r.status, c.status) << c.argv[0] << " " << c.argv[1] << ": " << r.err;
    if (!c.file.empty()) {
      EXPECT_EQ(read(path(c.file)), c.text) << c.argv[0] << " " << c.argv[1];
    }
  }
  EXPECT_EQ(read(path("n1")), read(path("n2")));  // "-x" ended the list
  EXPECT_EQ(read(path("n3")), read(path("c3")));  // "-vers" started none
  EXPECT_FALSE(std::filesystem::exists(path("n4")));

  Outcome r = run("dump_delta_container", {path("c3")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "[[Container Status, format: db1, highest branch number: 1]]");
}

TEST_F(Program, ProtocolFailures) {
  element_with_v1();
  struct Case {
    const char* name;
    std::vector<std::string> argv; /* operation, then arguments */
    int status;
    const char* err; /* expected in standard error; null: empty */
  } cases[] = {
      {"missing old container",
       {"create_version", "61", "main", "v2", "2", path("c2"), "main", "v1", "1", path("none"),
        path("t1")},
       2,
       nullptr},
      {"missing container to construct",
       {"construct_version", path("none"), path("o"), "v1"},
       2,
       nullptr},
      {"output directory missing",
       {"construct_version", path("c1"), path("no/o"), "v1"},
       2,
       nullptr},
      {"missing argument", {"create_version", "61", "main"}, 1, "create_version"},
      {"oid with a blank",
       {"construct_version", path("c1"), path("o"), "v 1"},
       1,
       "Can't parse malformed object-id v 1"},
      {"oid too long",
       {"construct_version", path("c1"), path("o"), std::string(100, 'v')},
       1,
       "malformed object-id"},
      {"bad stamp", {"create_element", "zz", "e", "b", "v", path("c9")}, 1, "zz"},
      {"stamp of nine digits",
       {"create_element", "123456789", "e", "b", "v", path("c9")},
       1,
       "123456789"},
      {"stamp with trailing text", {"create_element", "5fg", "e", "b", "v", path("c9")}, 1, "5fg"},
      {"prefix alone", {"create_element", "0x", "e", "b", "v", path("c9")}, 1, "0x"},
      {"version number past 32 bits",
       {"create_version", "61", "main", "v2", "4294967296", path("c2"), "main", "v1", "1",
        path("c1"), path("t1")},
       1,
       "4294967296"},
      {"version number of eleven digits",
       {"create_version", "61", "main", "v2", "00000000002", path("c2"), "main", "v1", "1",
        path("c1"), path("t1")},
       1,
       "00000000002"},
      {"bad version number",
       {"create_version", "61", "main", "v2", "-2", path("c2"), "main", "v1", "1", path("c1"),
        path("t1")},
       1,
       "-2"},
      {"unknown version",
       {"construct_version", path("c1"), path("o"), "v7"},
       1,
       "Specified version does not exist"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args(c.argv.begin() + 1, c.argv.end());
    Outcome r = run(c.argv[0], args);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    if (c.err)
      EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << ": " << r.err;
    else
      EXPECT_EQ(r.err, "") << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(path("c2")));
}

// Texts and containers far larger than one read block or write buffer, with
// lines across their edges, come back byte for byte from two versions.
TEST_F(Program, LargeVersionsComeBackWhole) {
  ASSERT_EQ(run("create_element", {"5f", "e1", "main", "v0", path("c0")}).status, 103);
  std::string one, two;
  for (int i = 0; i < 30000; i++) {
    std::string line = "line " + std::to_string(i * 7919 % 30011) + std::string(i % 13, '.') + "\n";
    one += line;
    two += i % 89 == 0 ? "changed " + line : i % 211 == 0 ? "" : line;
  }
  write("t1", one);
  write("t2", two);
  Outcome r = run("create_version",
                  {"60", "main", "v1", "1", path("c1"), "main", "v0", "0", path("c0"), path("t1")});
  ASSERT_EQ(r.status, 103) << r.err;
  r = run("create_version",
          {"61", "main", "v2", "2", path("c2"), "main", "v1", "1", path("c1"), path("t2")});
  ASSERT_EQ(r.status, 103) << r.err;
  for (const auto& [v, text] :
       {std::pair<const char*, const std::string&>{"v1", one}, {"v2", two}}) {
    r = run("construct_version", {path("c2"), path("o"), v});
    EXPECT_EQ(r.status, 102) << v << ": " << r.err;
    EXPECT_TRUE(read(path("o")) == text) << v;
  }
}

TEST_F(Program, KilledStoreLeavesOldContainerAndNoPartialNewOne) {
  ASSERT_EQ(run("create_element", {"5f", "e1", "main", "v0", path("c0")}).status, 103);
  std::string big, changed;
  for (int i = 0; i < 40000; i++) {
    std::string line = "line " + std::to_string(i * 7919 % 40009) + " of the big text\n";
    big += line;
    changed += i % 97 == 0 ? "changed " + line : line;
  }
  write("t1", big);
  write("t2", changed);
  ASSERT_EQ(run("create_version",
                {"60", "main", "v1", "1", path("c1"), "main", "v0", "0", path("c0"), path("t1")})
                .status,
            103);
  const std::vector<std::string> args = {"61",   "main", "v2", "2",        path("c2"),
                                         "main", "v1",   "1",  path("c1"), path("t2")};
  ASSERT_EQ(run("create_version", args).status, 103);
  const std::string complete = read(path("c2")), old = read(path("c1"));
  std::vector<std::string> argv{ops_dir() + "/create_version"};
  argv.insert(argv.end(), args.begin(), args.end());
  /* The size of the run's work file beside c2 ("c2.tfdPID_XXXXXX"), or of
   * its work folder in TMPDIR ("tfd.PID_XXXXXX", counted as 0); -1 while
   * there is none. */
  auto work = [&](const std::string& prefix, pid_t pid) -> long long {
    std::string want = prefix + std::to_string(pid) + "_";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      if (e.path().filename().string().rfind(want, 0) != 0) continue;
      uintmax_t size = e.is_regular_file(ec) ? e.file_size(ec) : 0;
      return ec ? 0 : (long long)size;
    }
    return -1;
  };
  /* It is killed at each stage of its store: at once, with its work folder
   * made, with its new container begun, and with half of it written. A run
   * that ends before a stage is reached has stored the whole version. */
  const std::vector<std::function<bool(pid_t)>> stages = {
      [](pid_t) { return true; },
      [&](pid_t pid) { return work("tfd.", pid) >= 0; },
      [&](pid_t pid) { return work("c2.tfd", pid) >= 0; },
      [&](pid_t pid) { return work("c2.tfd", pid) >= (long long)complete.size() / 2; },
  };
  for (size_t stage = 0; stage < stages.size(); stage++) {
    std::filesystem::remove(path("c2"));
    /* a killed run cannot remove its private directory: keep it in ours */
    tv_testing::Background op(argv, {"TMPDIR=" + dir});
    ASSERT_TRUE(op.started());
    EXPECT_TRUE(tv_testing::wait_until([&] { return stages[stage](op.pid()) || op.ended(); }));
    op.kill(SIGKILL);
    op.wait();
    EXPECT_EQ(read(path("c1")), old) << stage;
    if (std::filesystem::exists(path("c2"))) {
      EXPECT_EQ(read(path("c2")), complete) << stage;
    }
  }
}

/* Work files of killed runs are removed by the next run; those of live
 * processes stay. */
TEST_F(Program, StaleWorkFilesOfDeadRunsAreRemoved) {
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  waitpid(dead, nullptr, 0);
  const std::string d = std::to_string(dead), live = std::to_string(getpid());
  std::filesystem::create_directory(path("tmp"));
  std::filesystem::create_directory(path("tmp/tfd." + d + "_aBc123"));
  write("tmp/tfd." + d + "_aBc123/predecessor", "old text\n");
  std::filesystem::create_directory(path("tmp/tfd." + live + "_aBc123"));
  write("c1.tfd" + d + "_xYz789", "half a container");
  write("c1.tfd" + live + "_xYz789", "another run's container");
  write("out.tfd" + d + "_qQq111", "half an output");
  ASSERT_EQ(run("create_element", {"5f", "e1", "main", "v0", path("c0")}).status, 103);
  write("t1", "a\nb\n");
  Outcome r, o;
  {
    tv_testing::ScopedEnv tmpdir("TMPDIR", path("tmp"));
    r = run("create_version",
            {"60", "main", "v1", "1", path("c1"), "main", "v0", "0", path("c0"), path("t1")});
    o = run("construct_version", {path("c1"), path("out"), "v1"});
  }
  EXPECT_EQ(r.status, 103) << r.err;
  EXPECT_EQ(o.status, 102) << o.err;
  EXPECT_FALSE(std::filesystem::exists(path("tmp/tfd." + d + "_aBc123")));
  EXPECT_FALSE(std::filesystem::exists(path("c1.tfd" + d + "_xYz789")));
  EXPECT_FALSE(std::filesystem::exists(path("out.tfd" + d + "_qQq111")));
  EXPECT_TRUE(std::filesystem::exists(path("tmp/tfd." + live + "_aBc123")));
  EXPECT_TRUE(std::filesystem::exists(path("c1.tfd" + live + "_xYz789")));
}

/* Storing a version makes no work folder: the predecessor's text is held
 * in memory, so a temporary directory that does not exist stops nothing. */
TEST_F(Program, StoringAVersionNeedsNoTemporaryFolder) {
  ASSERT_EQ(run("create_element", {"5f", "e1", "main", "v0", path("c0")}).status, 103);
  write("t1", "a\nb\n");
  write("t2", "a\nB\nc\n");
  Outcome r1, r2, o;
  {
    tv_testing::ScopedEnv tmpdir("TMPDIR", path("no such folder"));
    r1 = run("create_version",
             {"60", "main", "v1", "1", path("c1"), "main", "v0", "0", path("c0"), path("t1")});
    r2 = run("create_version",
             {"61", "main", "v2", "2", path("c2"), "main", "v1", "1", path("c1"), path("t2")});
    o = run("construct_version", {path("c2"), path("out"), "v2"});
  }
  EXPECT_EQ(r1.status, 103) << r1.err;
  EXPECT_EQ(r2.status, 103) << r2.err;
  EXPECT_EQ(o.status, 102) << o.err;
  EXPECT_EQ(read(path("out")), "a\nB\nc\n");
  EXPECT_FALSE(std::filesystem::exists(path("no such folder")));
}

TEST_F(Program, NameBannerAndUsage) {
  /* a name that is not an operation */
  std::filesystem::create_symlink(ops_dir() + "/construct_version", path("frobnicate"));
  Outcome r = run_as(path("frobnicate"), {"x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("frobnicate"), std::string::npos) << r.err;
  /* the extension is not part of the operation name */
  std::filesystem::create_symlink(ops_dir() + "/construct_version", path("get_cont_info.exe"));
  ASSERT_EQ(run("create_element", {"5f", "e1", "main", "v0", path("c0")}).status, 103);
  r = run_as(path("get_cont_info.exe"), {path("c0"), ""});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "V v0 0 main 0000005F\nB main NIL NIL NIL NIL\nE e1 main NIL\n");

  r = run("dump_delta_container", {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Usage: dump_delta_container [-check_data] container_pathname\n");

  r = run("construct_version", {"-version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, 34), "txtdeltamgr                       ");
  r = run("annotate", {"-VerAll"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\nlibafd                            "), std::string::npos) << r.out;
}

}  // namespace

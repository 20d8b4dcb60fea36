// The library entry: a make on parsed makefiles, the outside elaborator run
// from an argument vector with an exclusively created output file, and the
// per-user audit directory.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mmake/bld.h"
#include "mmake_test_util.h"

namespace fs = std::filesystem;

namespace {

struct entry_fixture : ::testing::Test {
  temp_home_cwd dir;
  tv_testing::TempDir tmp{"bldtmp"};
  void SetUp() override {
    mmake_clean_env();
    setenv("MAKEFLAGS", "r", 1);
    setenv("TMPDIR", tmp.str().c_str(), 1);
    mf_initialize_getenv();
  }
  void TearDown() override {
    mmake_clean_env();
    unsetenv("TVANE_GMAKE_PROG");
    unsetenv("TMPDIR");
    mf_finalize_getenv();
  }
  // A fake elaborator: records its arguments one a line and prints a
  // makefile whose goal leaves a file behind.
  std::string fake_elaborator() {
    std::string pn = dir.path + "/fake-elab";
    std::ofstream(pn) << "#!/bin/sh\n"
                         "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                      << dir.path
                      << "/args.txt\"\n"
                         "printf 'all:\\n\\t@touch made-by-elaborated\\n'\n";
    chmod(pn.c_str(), 0755);
    return pn;
  }
  int run_pp(mf_st_handle_t** h, char** defs) {
    std::ofstream(dir.path + "/Makefile") << "all:\n\t@touch made-by-original\n";
    char mk[] = "Makefile";
    char* makefiles[] = {mk, nullptr};
    char goal[] = "all";
    char* goals[] = {goal, nullptr};
    char* none[] = {nullptr};
    *h = nullptr;
    EXPECT_EQ(mf_parse_bos(makefiles, nullptr, none, 1, 0, h), 0);
    return bld_preproc_parse_and_make("tolvmake", 0, makefiles, goals, defs, nullptr, 0, 0, nullptr,
                                      0, "kxe", "", h);
  }
  std::vector<std::string> lines(const std::string& pn) {
    std::vector<std::string> v;
    std::ifstream in(pn);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
  }
};

}  // namespace

TEST_F(entry_fixture, NullHandle) {
  captured_messages m;
  EXPECT_EQ(bld_make(nullptr, nullptr, 0, nullptr, nullptr), 1001);
  EXPECT_TRUE(m.has("Null makefile symbol table handle"));
}

TEST_F(entry_fixture, ElaboratorArgumentsReachItUnsplit) {
  setenv("TVANE_GMAKE_PROG", fake_elaborator().c_str(), 1);
  char def[] = "Q=a \"b; echo $(x)";
  char* defs[] = {def, nullptr};
  mf_st_handle_t* h = nullptr;
  EXPECT_EQ(run_pp(&h, defs), 0);
  mf_require_free_mf_st(&h);
  EXPECT_EQ(lines(dir.path + "/args.txt"),
            (std::vector<std::string>{"-Eke", "-f", "Makefile", "Q=a \"b; echo $(x)", "all"}));
  EXPECT_TRUE(fs::exists(dir.path + "/made-by-elaborated"));
  EXPECT_FALSE(fs::exists(dir.path + "/made-by-original"));
  // The elaborated makefile is gone.
  for (auto& e : fs::directory_iterator(tmp.str()))
    EXPECT_EQ(e.path().filename().string().rfind("EMakefile.", 0), std::string::npos) << e.path();
}

TEST_F(entry_fixture, ElaboratedFileNeverFollowsALink) {
  setenv("TVANE_GMAKE_PROG", fake_elaborator().c_str(), 1);
  char pid[16];
  std::snprintf(pid, sizeof pid, "%05d", static_cast<int>(getpid()));
  std::string victim = tmp.str() + "/victim";
  for (const char* seq : {"00", "01"})
    fs::create_symlink(victim, tmp.str() + "/EMakefile." + pid + "." + seq);
  char* defs[] = {nullptr};
  mf_st_handle_t* h = nullptr;
  captured_messages m;
  run_pp(&h, defs);
  mf_require_free_mf_st(&h);
  EXPECT_FALSE(fs::exists(victim));
}

TEST_F(entry_fixture, NoElaboratorIsAnError) {
  char* defs[] = {nullptr};
  mf_st_handle_t* h = nullptr;
  captured_messages m;
  EXPECT_EQ(run_pp(&h, defs), 1001);
  mf_require_free_mf_st(&h);
  EXPECT_TRUE(m.has("no makefile elaborator is installed")) << m.all();
  EXPECT_FALSE(fs::exists(dir.path + "/made-by-original"));
}

TEST_F(entry_fixture, AuditDirectoryIsPrivateToTheUser) {
  bldr_utl_forget_audit_tmpdir();
  const char* d = bldr_utl_get_audit_tmpdir(1, 1, 0);
  ASSERT_NE(d, nullptr);
  std::string expect = tmp.str() + "/tolvane-" + std::to_string(getuid());
  EXPECT_EQ(std::string(d), expect);
  struct stat st;
  ASSERT_EQ(stat(expect.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // One that others may write is refused.
  bldr_utl_forget_audit_tmpdir();
  chmod(expect.c_str(), 0777);
  captured_messages m;
  EXPECT_EQ(bldr_utl_get_audit_tmpdir(1, 1, 0), nullptr);
  EXPECT_TRUE(m.has("Invalid audit file directory")) << m.all();
  // A named directory is taken as named.
  bldr_utl_forget_audit_tmpdir();
  setenv("TVANE_AUDIT_TMPDIR", (tmp.str() + "/").c_str(), 1);
  d = bldr_utl_get_audit_tmpdir(1, 1, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(std::string(d), tmp.str());
  unsetenv("TVANE_AUDIT_TMPDIR");
  bldr_utl_forget_audit_tmpdir();
}

// A make told that the process ends after it leaves its tables reachable
// for the process's end and still writes everything; the word holds for
// that make only, so the next one frees its own (the leak check at this
// test program's end finds either fault).
TEST_F(entry_fixture, MakeBeforeExitWritesAsEverAndTheNextFrees) {
  std::ofstream(dir.path + "/Makefile") << "all: out\nout: in\n\t@cp in out\n";
  std::ofstream(dir.path + "/in") << "text\n";
  char mk[] = "Makefile";
  char* makefiles[] = {mk, nullptr};
  char* none[] = {nullptr};
  for (bool last : {true, false}) {
    mf_st_handle_t* h = nullptr;
    ASSERT_EQ(mf_parse_ext(makefiles, none, "/usr/bin/tolvmake", 0, nullptr, nullptr, 0, 0, &h), 0);
    if (last) bldr_exit_after_next_make();
    captured_messages m;
    EXPECT_EQ(bld_make(h, nullptr, 0, nullptr, nullptr), 0);
    mf_require_free_mf_st(&h);
    EXPECT_EQ(lines(dir.path + "/out"), std::vector<std::string>{"text"});
    if (!last) {
      EXPECT_TRUE(m.has("`all' is up to date.")) << m.all();
    }
  }
}

// In-process tests of the command tables, the dispatcher's steps (comments,
// shell escape, help flag, the TOLVANE_CMDLINE export) and the catalogs.
#include "cmd/cmd_args.h"
#include "cmd/cmdsyn.h"
#include "cmdsyn_find_int.h"
#include "cmdsyn_int.h"

#include "ks/clp.h"
#include "ks/imsg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// The procedure index that a command word reaches in the built-in table.
int lookup(const char* word) {
  const cmdsyn_flag_entry_t* t = cmdsyn_get_cmdflags();
  for (int i = 0; t[i].name; ++i)
    if (clp_match(word, t[i].name)) return t[i].value;
  return -1;
}

TEST(CmdsynTables, ShapeOfTheTwoTables) {
  const cmdsyn_flag_entry_t* t = cmdsyn_get_cmdflags();
  int rows = 0, aliases = 0;
  std::set<int> reached;
  for (; t[rows].name; ++rows) {
    ASSERT_GE(t[rows].value, 0);
    ASSERT_LT(t[rows].value, CMDSYN_PROC_COUNT);
    reached.insert(t[rows].value);
    if (t[rows].flags & CMDSYN_ROW_ALIAS) ++aliases;
  }
  EXPECT_EQ(rows, CMDSYN_NAME_COUNT);
  EXPECT_EQ(t[rows].value, -1);
  EXPECT_EQ(aliases, 8);  // exit ! move co unco ci lsco lssto[rage]
  // Only apropos, xmerge and xlsvtree lack a name row.
  std::set<int> unreached;
  for (int i = 0; i < CMDSYN_PROC_COUNT; ++i)
    if (!reached.count(i)) unreached.insert(i);
  EXPECT_EQ(unreached, (std::set<int>{2, 74, 88}));
  int full_only = 0;
  for (int i = 0; i < CMDSYN_PROC_COUNT; ++i) {
    ASSERT_NE(cmdsyn_proc_table[i].parser, nullptr);
    unsigned f = cmdsyn_proc_table[i].flags;
    EXPECT_TRUE(f == 1 || f == 3) << i;
    full_only += f == 1;
  }
  EXPECT_EQ(full_only, 21);
}

TEST(CmdsynTables, MinimalPrefixRule) {
  struct {
    const char* word;
    int index;
  } cases[] = {
      {"lsh", 86},      {"lshi", 86},   {"lshistory", 86},  {"ls", 57},         {"co", 65},
      {"checkout", 65}, {"exit", 3},    {"q", 3},           {"quit", 3},        {"mv", 61},
      {"move", 61},     {"lssto", 108}, {"lsstorage", 108}, {"lsstg", 108},     {"mkstgloc", 106},
      {"sched", 115},   {"!", 6},       {"sh", 6},          {"h", 0},           {"unco", 66},
      {"lsco", 70},     {"lsc", 70},    {"checko", -1},     {"lshistoryx", -1}, {"l", -1},
      {"des", 89},      {"de", -1},     {"serv", 98},       {"abs", 159},       {"ann", 77},
  };
  for (auto& c : cases) EXPECT_EQ(lookup(c.word), c.index) << c.word;
}

// A private pair of tables whose parser records what it was given.
std::vector<std::string> g_seen;
unsigned g_help;

int record_parser(clp_hdl_t* hdl, stg_area_t, unsigned help) {
  g_help = help;
  g_seen.clear();
  char* item = nullptr;
  while (clp_get_next_arg(hdl, &item) == CLP_OK && item) g_seen.emplace_back(item);
  if (const char* env = std::getenv("TOLVANE_CMDLINE"))
    g_seen.emplace_back(std::string("env:") + env);
  return 0;
}

const cmdsyn_flag_entry_t test_names[] = {
    {"sh[ell]", 0, 0}, {"!", 0, 2}, {"run", 1, 0}, {"old", 2, 0}, {nullptr, -1, 0}};
const cmdsyn_proc_entry_t test_procs[] = {
    {record_parser, 3}, {record_parser, 3}, {record_parser, 0}};

int exec_line(const char* text) {
  std::string line = text;
  return cmdsyn_exec_dispatch(line.data(), nullptr, test_names, test_procs);
}

TEST(CmdsynDispatch, CommentsShellEscapeAndHelpFlag) {
  ::setenv("TOLVANE_EDITION", "full", 1);
  g_seen = {"untouched"};
  EXPECT_EQ(exec_line("  # note"), 0);
  EXPECT_EQ(exec_line(""), 0);
  EXPECT_EQ(g_seen, std::vector<std::string>{"untouched"});

  EXPECT_EQ(exec_line("!dir"), 0);
  EXPECT_EQ(g_seen.at(0), "dir");
  EXPECT_EQ(exec_line("! dir"), 0);
  EXPECT_EQ(g_seen.at(0), "dir");
  EXPECT_EQ(exec_line("!"), 0);
  EXPECT_EQ(g_seen.size(), 1u);  // only the environment

  struct {
    const char* line;
    unsigned help;
    const char* first;
  } cases[] = {{"run -help", 1, nullptr}, {"run -h x", 1, "x"}, {"run -nc", 0, "-nc"}};
  for (auto& c : cases) {
    EXPECT_EQ(exec_line(c.line), 0);
    EXPECT_EQ(g_help, c.help) << c.line;
    if (c.first) {
      EXPECT_EQ(g_seen.at(0), c.first) << c.line;
    }
  }
  // A procedure row of neither edition is refused like an unknown word.
  EXPECT_EQ(exec_line("old"), CMDSYN_ST_FAILED);
  EXPECT_EQ(exec_line("nope"), CMDSYN_ST_FAILED);
  EXPECT_EQ(exec_line("run 'unclosed"), CMDSYN_ST_FAILED);
  EXPECT_EQ(exec_line("run *.no-such-file"), CMDSYN_ST_FAILED);
}

std::string child_cmdline() {
  FILE* f = ::popen("printenv TOLVANE_CMDLINE", "r");
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  ::pclose(f);
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

TEST(CmdsynDispatch, CommandLineExportQuotedAndMasked) {
  ::setenv("TOLVANE_EDITION", "full", 1);
  struct {
    std::vector<std::string> argv;
    const char* want;
  } vcases[] = {
      {{"tool", "run", "my file"}, "run 'my file'"},
      {{"tool", "run", "-password", "s3cret", "x"}, "run -password ******** x"},
      {{"tool", "run", "-pas", "s3cret"}, "run -pas ********"},
      {{"tool", "run", "-pa", "kept"}, "run -pa kept"},  // no abbreviation of -password
  };
  for (auto& c : vcases) {
    std::vector<char*> argv;
    for (auto& a : c.argv) argv.push_back(const_cast<char*>(a.c_str()));
    EXPECT_EQ(cmdsyn_execv_dispatch(static_cast<int>(argv.size()), argv.data(), nullptr, test_names,
                                    test_procs),
              0);
    EXPECT_EQ(child_cmdline(), c.want);
  }
  struct {
    const char *line, *want;
  } lcases[] = {
      {"  run -password 'a b' x  ", "run -password ******** x"},
      {"run -c \"it's\" y", "run -c \"it's\" y"},
  };
  for (auto& c : lcases) {
    EXPECT_EQ(exec_line(c.line), 0);
    EXPECT_EQ(child_cmdline(), c.want);
  }
}

TEST(CmdsynDispatch, OverlongVectorStillRunsWithinTheBuffer) {
  ::setenv("TOLVANE_EDITION", "full", 1);
  std::vector<std::string> args{"tool", "run"};
  for (int i = 0; i < 5000; ++i) args.push_back("argument" + std::to_string(i));
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  EXPECT_EQ(cmdsyn_execv_dispatch(static_cast<int>(argv.size()), argv.data(), nullptr, test_names,
                                  test_procs),
            0);
  EXPECT_EQ(g_seen.size(), 5001u);  // every operand reached the parser
  std::string env = std::getenv("TOLVANE_CMDLINE");
  EXPECT_LE(env.size() + std::strlen("TOLVANE_CMDLINE="), 31990u);
  EXPECT_GT(env.size(), 30000u);
  EXPECT_EQ(env.rfind("run argument0 argument1 ", 0), 0u);
  EXPECT_NE(env.back(), ' ');
}

TEST(CmdsynParsers, HeapAreaWarnsAndStillRuns) {
  ::setenv("TOLVANE_EDITION", "full", 1);
  const char* argv[] = {"tool", "co", "f", "g"};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int rc = cmdsyn_execv(4, const_cast<char**>(argv), CMDSYN_HEAP_AREA);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "*** Only a non-heap AREA may be passed to CMD_INIT_ARGS_PREFIX.\n");
  // The command ran: here libcmd's stub answers.
  EXPECT_EQ(rc, CMDSYN_ST_FAILED);
  EXPECT_NE(err.find("not available in this build"), std::string::npos) << err;
}

TEST(CmdsynCatalog, TextsAndNumbers) {
  const imsg_catalog_t* c = _cmdsyn_cmd_msg_table_adr();
  EXPECT_STREQ(c->catalog, "cmdsyn");
  EXPECT_STREQ(c->library, "cmd_lib");
  EXPECT_EQ(c->facility, 56);
  ASSERT_EQ(c->count, 450);
  EXPECT_EQ(c->numbers[0], 1);
  EXPECT_EQ(c->numbers[449], 1754);
  for (int i = 1; i < c->count; ++i) EXPECT_LT(c->numbers[i - 1], c->numbers[i]) << i;
  char buf[128];
  imsg_sprintf(buf, sizeof buf, c, CMDSYN_MSG_UNRECOGNIZED_CMD, "frob");
  EXPECT_STREQ(buf, "Unrecognized command: \"frob\"\n");
  for (int i : {180, 236, 253}) EXPECT_STREQ(c->texts[i], "") << i;
  for (int i : {266, 295}) EXPECT_STREQ(c->texts[i], "\n") << i;
  EXPECT_STREQ(c->texts[159], "Usage: quit\n");
  EXPECT_EQ(std::string(c->texts[142]).rfind("Usage: lshistory ", 0), 0u);

  const imsg_catalog_t* m = _cmdsyn_ms_master_cmd_msg_table_adr();
  EXPECT_EQ(m->facility, 180);
  ASSERT_EQ(m->count, 10);
  EXPECT_STREQ(m->texts[9], "Key value required.\n");
  EXPECT_EQ(std::string(m->texts[4]).rfind("Usage: chmaster ", 0), 0u);
}

}  // namespace

namespace {

TEST(CmdsynCatalog, EveryCommandHasAUsageText) {
  // "help <command>" (help bit 1) makes every parser print its usage text
  // and return 0, without touching the handle.
  clp_hdl_t* hdl = clp_create_hdl_using_string("", nullptr, nullptr);
  ASSERT_NE(hdl, nullptr);
  const cmdsyn_flag_entry_t* t = cmdsyn_get_cmdflags();
  for (int i = 0; t[i].name; ++i) {
    testing::internal::CaptureStdout();
    int rc = cmdsyn_proc_table[t[i].value].parser(hdl, nullptr, CMDSYN_HELP_COMMAND);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0) << t[i].name;
    EXPECT_EQ(out.rfind("Usage: ", 0), 0u) << t[i].name << ": " << out;
  }
  clp_destroy_hdl(&hdl);
}

}  // namespace

namespace {

TEST(CmdsynParsers, FixedSlotsRefuseOverlongText) {
  cmdsyn_parse p(nullptr, nullptr, CMDSYN_USAGE_CHECKOUT);
  char slot[8];
  std::memset(slot, 'x', sizeof slot);
  EXPECT_TRUE(cmdsyn__bounded(p, slot, sizeof slot, "1234567", "Topic"));
  EXPECT_STREQ(slot, "1234567");
  EXPECT_FALSE(p.error);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(cmdsyn__bounded(p, slot, sizeof slot, "12345678", "Topic"));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(p.error);
  EXPECT_STREQ(slot, "1234567");  // untouched
  EXPECT_NE(err.find("Topic is too long (at most 7 characters)"), std::string::npos) << err;
}

}  // namespace

// The parsers without a command-name row, called directly: help flag 1
// alone prints nothing, help flag 2 prints the usage.
TEST(CmdsynParsers, UnnamedParsersHelpFlags) {
  struct Row {
    int (*parser)(clp_hdl_t*, stg_area_t, unsigned);
    const char* usage;
  } rows[] = {
      {cmdsyn_xlsvtree, "Usage: xlsvtree [-all] [-nmerge] [-nco] pname ...\n"},
      {cmdsyn_xmerge,
       "Usage: xmerge {-out output-pname | -to contrib-and-result-pname}\n"
       "              [-base pname | -insert | -delete] [-ndata | -narrows] [-replace]\n"
       "              [-query | -abort | -qall]\n"
       "              [-c comment | -cfile pname | -cq | -cqe | -nc]\n"
       "              [-hstack | -vstack] [-tiny] [-options pass-through-options]\n"
       "              {-version contrib-version-selector ... | contrib-pname ...}\n"},
  };
  for (const Row& r : rows) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(r.parser(nullptr, nullptr, CMDSYN_HELP_FLAG), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    EXPECT_EQ(r.parser(nullptr, nullptr, CMDSYN_HELP_COMMAND), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), r.usage);
  }
}

namespace {

// protectview has no command-name row: callers reach it directly.
TEST(CmdsynParsers, ProtectviewByDirectCall) {
  const char usage[] =
      "Usage: protectview [-force] [-chown login-name] [-chgrp group-name]\n"
      "                  [-add_group group-name[,...]]\n"
      "                  [-delete_group group-name[,...]]\n"
      "                  view-storage-dir-pname ...\n";
  for (unsigned help : {unsigned{CMDSYN_HELP_FLAG}, unsigned{CMDSYN_HELP_COMMAND}}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(cmdsyn_protectview(nullptr, nullptr, help), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), usage);
  }
  struct {
    std::vector<const char*> argv;
    const char* message;
  } cases[] = {
      {{"-force", "v"}, "Must supply one of -chown, -chgrp, -chmod, -add_group, -delete_group\n"},
      {{"-chown", "u"}, "Pathname required.\n"},
      {{"-add_group"}, "Group name must be specified.\n"},
      {{"-nc", "v"}, "internal error: Unrecognized option \"-ncomment\"\n"},
      // A parse that succeeds reaches the entry point (here the stub).
      {{"-chown", "u", "-add_group", "g1,g2", "v"},
       "The protectview command is not available in this build.\n"},
  };
  for (auto& c : cases) {
    clp_hdl_t* hdl = clp_create_hdl_using_argv(
        static_cast<int>(c.argv.size()), const_cast<char* const*>(c.argv.data()), nullptr, nullptr);
    ASSERT_NE(hdl, nullptr);
    stg_area_t area = stg_create_area(0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cmdsyn_protectview(hdl, area, 0), CMDSYN_ST_FAILED);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    stg_free_area(area);
    clp_destroy_hdl(&hdl);
  }
}

}  // namespace

namespace {

// The merge-action array of deliver and rebase starts with room for 2 and
// grows past it keeping every element in order, in an area and on the
// heap (where the old block is released).
TEST(CmdsynParsers, MergeActionArrayGrowsInOrder) {
  stg_area_t area = stg_create_area(0);
  for (stg_area_t where : {area, static_cast<stg_area_t>(nullptr)}) {
    cmdsyn_parse p(nullptr, where, 0);
    cmdsyn_actions a;
    ASSERT_TRUE(cmdsyn__actions_init(p, a, 2));
    EXPECT_EQ(a.capacity, 2);
    static char names[9][4] = {"a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8"};
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(cmdsyn__actions_add(p, a, i % 2 ? 2 : 5, names[i]));
    EXPECT_EQ(a.count, 9);
    EXPECT_EQ(a.capacity, 16);
    for (int i = 0; i < 9; ++i) {
      EXPECT_EQ(a.items[i].kind, i % 2 ? 2 : 5) << i;
      EXPECT_EQ(a.items[i].argument, names[i]) << i;
    }
    if (!where) stg_free(a.items);
  }
  stg_free_area(area);
}

}  // namespace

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
  // The command ran: both operands were tried, outside any view.
  EXPECT_EQ(rc, CMDSYN_ST_FAILED);
  EXPECT_NE(err.find("Unable to check out \"f\"."), std::string::npos) << err;
  EXPECT_NE(err.find("Unable to check out \"g\"."), std::string::npos) << err;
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
      // A parse that succeeds reaches the entry point, which refuses group
      // lists before touching any storage.
      {{"-chown", "u", "-add_group", "g1,g2", "v"},
       "View storage keeps no list of further groups.\n"},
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

namespace {

// A record of every kind of target a row can fill, and a table with a row
// of each kind, for the walk that every parser shares.
struct rows_record {
  int32_t revision;
  stg_area_t area;
  int32_t flag, mode, bits, number;
  char* value;
  char* types;
  cmd_str_vec_t keep, names, values, rest;
  cmd_comment_t comment;
  cmd_format_t format;
};
using RR = rows_record;
enum { HOOKED = 7, UNHANDLED = 8 };

constexpr auto rows_table = cmdsyn__table({
    CMDSYN_FLAG("-on", RR, flag).mark(1),
    CMDSYN_EXCL_START,
    CMDSYN_SET("-one", RR, mode, 1),
    CMDSYN_SET("-two", RR, mode, 2),
    CMDSYN_EXCL_END,
    CMDSYN_OR("-a", RR, bits, 1),
    CMDSYN_OR("-b", RR, bits, 4),
    CMDSYN_VALUE("-val[ue]", RR, value, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_VALUE("-quiet", RR, value, CMDSYN_MSG_NONE),
    CMDSYN_INT("-num", RR, number, 19),
    CMDSYN_COUNT("-cnt", RR, number, 19),
    CMDSYN_LIST("-keep", RR, keep, 1, 0, 17),
    CMDSYN_NAMES("-names", RR, names, 2, 17),
    CMDSYN_VALUES("-values", RR, values, 3, 17).repeat(),
    CMDSYN_TYPES("-typ[e]", RR, types).repeat(),
    CMDSYN_FLAG("-late", RR, flag).only_when(offsetof(RR, mode), 2).mark(2),
    CMDSYN_CALL("-hook", HOOKED),
    CMDSYN_CALL("-unhandled", UNHANDLED).ignored(),
    CMDSYN_REST("-rest", RR, rest, 4, 14),
    CMDSYN_COMMENT_ROWS(RR, comment),
    CMDSYN_FMT(RR, format),
});

// The service's table made from the rows: names and flags as declared,
// each row's index as its value, brackets and the end row as the service
// knows them.
TEST(CmdsynRows, ServiceTableFollowsTheRows) {
  stg_area_t area = stg_create_area(0);
  const cmdsyn_flag_entry_t* names = cmdsyn__service_table(rows_table, area);
  ASSERT_NE(names, nullptr);
  size_t n = std::size(rows_table.rows);
  for (size_t i = 0; i < n; ++i) {
    const cmdsyn_option& row = rows_table.rows[i];
    EXPECT_STREQ(names[i].name, row.name) << i;
    EXPECT_EQ(names[i].flags, row.clp_flags) << i;
    int value = row.kind == CMDSYN_K_EXCL_START ? CLP_EXCL_START_VALUE
                : row.kind == CMDSYN_K_EXCL_END ? CLP_EXCL_END_VALUE
                                                : static_cast<int>(i);
    EXPECT_EQ(names[i].value, value) << i;
  }
  EXPECT_STREQ(names[1].name, CLP_EXCL_START);
  EXPECT_STREQ(names[4].name, CLP_EXCL_END);
  EXPECT_EQ(names[13].flags, CLP_FLAG_REPEAT);   // -values
  EXPECT_EQ(names[17].flags, CLP_FLAG_IGNORED);  // -unhandled
  EXPECT_EQ(names[n].name, nullptr);
  EXPECT_EQ(names[n].value, CLP_END_VALUE);
  stg_free_area(area);
}

std::string vec_text(const cmd_str_vec_t& v) {
  std::string s;
  for (int i = 0; i < v.count; ++i) s += (i ? "," : "") + std::string(v.vec[i] ? v.vec[i] : "?");
  return "[" + s + "]";
}

// One walk over `line`: the status, what the record holds (fields left
// zero are not named), and standard error.
struct walk_result {
  int rc;
  std::string fields, err;
};

walk_result walk(const char* line, bool defer) {
  stg_area_t area = stg_create_area(0);
  clp_hdl_t* hdl = clp_create_hdl_using_string(line, nullptr, nullptr);
  walk_result r{};
  {
    cmdsyn_parse p(hdl, area, CMDSYN_USAGE_CHECKOUT);
    p.fail_kind = kCmdsynNoUsage;
    p.defer_error = defer;
    RR rec;
    cmdsyn__args_init(p, &rec, sizeof rec, 1, area);
    std::string hooked;
    testing::internal::CaptureStderr();
    r.rc = cmdsyn__options(p, &rec, rows_table, [&](int code) {
      hooked += (hooked.empty() ? "" : ",") + std::to_string(code);
      return code == HOOKED ? 1 : 0;
    });
    r.err = testing::internal::GetCapturedStderr();
    auto add = [&](bool set, const std::string& text) {
      if (set) r.fields += (r.fields.empty() ? "" : " ") + text;
    };
    add(rec.flag, "flag=" + std::to_string(rec.flag));
    add(rec.mode, "mode=" + std::to_string(rec.mode));
    add(rec.bits, "bits=" + std::to_string(rec.bits));
    add(rec.number, "number=" + std::to_string(rec.number));
    add(rec.value, std::string("value=") + (rec.value ? rec.value : ""));
    add(rec.types, std::string("types=") + (rec.types ? rec.types : ""));
    add(rec.keep.count, "keep=" + vec_text(rec.keep));
    add(rec.names.count, "names=" + vec_text(rec.names));
    add(rec.values.count, "values=" + vec_text(rec.values));
    add(rec.rest.count, "rest=" + vec_text(rec.rest));
    add(rec.comment.mode, "comment=" + std::to_string(rec.comment.mode) + ":" +
                              (rec.comment.text ? rec.comment.text : ""));
    add(rec.format.form,
        "form=" + std::to_string(rec.format.form) + ":" + (rec.format.fmt ? rec.format.fmt : ""));
    add(p.marks, "marks=" + std::to_string(p.marks));
    add(!hooked.empty(), "hook=" + hooked);
    add(p.error, "error");
  }
  clp_destroy_hdl(&hdl);
  stg_free_area(area);
  return r;
}

// What each kind of row does with the options of a line, and how the walk
// ends: at once (a missing list or number, a refused mode, an unhandled
// code), after the options for a marked error, or not at all when the
// parser checks the error flag itself.
TEST(CmdsynRows, WalkDoesWhatEachRowSays) {
  struct {
    const char* line;
    bool defer;
    int rc;
    const char* fields;
    const char* err;  // a part of standard error, or "" for none at all
  } cases[] = {
      {"-on -two -a -b -late -val x rest", false, 0, "flag=1 mode=2 bits=5 value=x marks=3", ""},
      {"-late -two", false, 1001, "", ""},
      {"-one -two", false, 1001, "mode=1", "cannot be used together"},
      {"-val", false, 1001, "error", "Pathname required."},
      {"-val", true, 0, "error", "Pathname required."},
      {"-quiet", false, 0, "", ""},
      {"-num 42", false, 0, "number=42", ""},
      {"-num x7 -on", false, 1001, "flag=1 marks=1 error", "x7"},
      {"-num", false, 1001, "", "Integer missing."},
      {"-cnt -3 -on", true, 0, "flag=1 marks=1 error", "-3"},
      {"-cnt 3", false, 0, "number=3", ""},
      {"-keep a,,b", false, 0, "keep=[a,,b]", ""},
      {"-names a,,b", false, 0, "names=[a,b]", ""},
      {"-names ,, -on", false, 1001, "", "Type name required."},
      {"-values a,,b", false, 0, "values=[a]", ""},
      {"-values a,b -values c", false, 0, "values=[c]", ""},
      {"-keep", false, 1001, "", "Type name required."},
      {"-type f -typ d", false, 0, "types=fd", ""},
      {"-hook -on", false, 0, "flag=1 marks=1 hook=7", ""},
      {"-hook -unhandled -on", false, 1001, "hook=7,8", "Unrecognized option \"-unhandled\""},
      {"-rest -on x", false, 0, "rest=[-on,x]", ""},
      {"-rest", false, 1001, "", "Element pathname required."},
      {"-c why -fmt %n", false, 0, "comment=5:why form=4:%n", ""},
      {"-nc -cq", false, 1001, "comment=2:", "cannot be used together"},
      {"-bogus", false, 1001, "", "Unrecognized option \"-bogus\""},
  };
  for (const auto& c : cases) {
    walk_result r = walk(c.line, c.defer);
    EXPECT_EQ(r.rc, c.rc) << c.line << "\n" << r.err;
    EXPECT_EQ(r.fields, c.fields) << c.line;
    if (*c.err) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << c.line << "\n" << r.err;
    } else if (c.rc == 0) {
      EXPECT_EQ(r.err, "") << c.line;
    }
  }
}

}  // namespace

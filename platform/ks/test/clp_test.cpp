// Command-line parsing: minimal prefixes, exclusion brackets, repeats,
// sub-arguments, mode 1 for command words, and the declarative tables.

#include "ks/clp.h"
#include "ks/clp_tool.h"
#include "ks/imsg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string g_errors;
void capture(void*, const char* text) {
  g_errors += text;
}

struct CaptureErrors {
  imsg_redirect_proc_t saved[IMSG_NUM_KINDS];
  void* ctx = nullptr;
  CaptureErrors() {
    g_errors.clear();
    imsg_get_redirect_procs(IMSG_NUM_KINDS, saved, &ctx);
    imsg_redirect_proc_t procs[IMSG_NUM_KINDS] = {};
    procs[IMSG_ERROR] = capture;
    imsg_set_redirect_procs(procs, IMSG_NUM_KINDS, nullptr);
  }
  ~CaptureErrors() { imsg_set_redirect_procs(saved, IMSG_NUM_KINDS, ctx); }
};

const clp_flag_entry_t kOptions[] = {
    {"-qal[l]", 10, 0},
    {"-exe[c]", 11, CLP_FLAG_REPEAT},
    {"-execu[nix]", 12, 0},
    {CLP_EXCL_START, CLP_EXCL_START_VALUE, 0},
    {"-rec[urse]", 13, 0},
    {"-d[irectory]", 14, 0},
    {CLP_EXCL_END, CLP_EXCL_END_VALUE, 0},
    {"-kind", 15, 0},
    {nullptr, CLP_END_VALUE, 0},
};

TEST(KsClp, MinimalPrefixMatching) {
  struct Case {
    const char *word, *name;
    int match;
  } cases[] = {
      {"-qal", "-qal[l]", 1},
      {"-qall", "-qal[l]", 1},
      {"-qa", "-qal[l]", 0},
      {"-qallx", "-qal[l]", 0},
      {"-qalx", "-qal[l]", 0},
      {"lsh", "lsh[istory]", 1},
      {"lshistory", "lsh[istory]", 1},
      {"-kind", "-kind", 1},
      {"-kin", "-kind", 0},
      {"", "-kind", 0},
      {"-kindx", "-kind", 0},
      // Text after "]" is required too; an unclosed bracket is plain text.
      {"-ac", "-a[b]c", 1},
      {"-acb", "-a[b]c", 1},
      {"-ab", "-a[b]c", 0},
      {"-abc", "-a[b]c", 0},
      {"-a[bc", "-a[bc", 1},
      {"-a", "-a[bc", 0},
      {"-x", "-x[]", 1},
      {"-xy", "-x[]", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(clp_match(c.word, c.name) != 0, c.match != 0) << c.word;
}

// Reads every option value until the first non-option; returns the values
// and leaves the rest for the caller.
std::vector<int> read_options(clp_hdl_t* h, int mode, int* last_status) {
  std::vector<int> out;
  int v = 0, st;
  while ((st = clp_get_next_flag_value(h, mode, &v)) == CLP_OK) out.push_back(v);
  *last_status = st;
  return out;
}

TEST(KsClp, OptionsThenOperandsWithNamesAndUnget) {
  clp_hdl_t* h = clp_create_hdl_using_string("-qal -exe -exec 'a b' file2", kOptions, nullptr);
  ASSERT_NE(h, nullptr);
  int v = 0;
  ASSERT_EQ(clp_get_next_flag_value(h, 0, &v), CLP_OK);
  EXPECT_EQ(v, 10);
  ASSERT_EQ(clp_get_next_flag_value(h, 0, &v), CLP_OK);  // -exe may repeat
  ASSERT_EQ(clp_get_next_flag_value(h, 0, &v), CLP_OK);
  EXPECT_EQ(v, 11);
  char name[256];
  ASSERT_EQ(clp_get_last_flag_name(h, 1, sizeof name, name), 0);
  EXPECT_STREQ(name, "-exec");
  char small[4];
  EXPECT_EQ(clp_get_last_flag_name(h, 1, sizeof small, small), 1);
  EXPECT_EQ(clp_get_next_flag_value(h, 0, &v), CLP_NONE);
  char* arg = nullptr;
  ASSERT_EQ(clp_get_next_arg(h, &arg), CLP_OK);
  EXPECT_STREQ(arg, "a b");
  ASSERT_EQ(clp_unget_arg(h), 0);
  ASSERT_EQ(clp_get_next_arg(h, &arg), CLP_OK);
  EXPECT_STREQ(arg, "a b");
  ASSERT_EQ(clp_get_next_arg(h, &arg), CLP_OK);
  EXPECT_STREQ(arg, "file2");
  EXPECT_EQ(clp_get_next_arg(h, &arg), CLP_NONE);
  EXPECT_EQ(arg, nullptr);
  clp_destroy_hdl(&h);
  EXPECT_EQ(h, nullptr);
}

TEST(KsClp, RefusalsInModeZeroAreReportedAndTaken) {
  struct Case {
    const char* line;
    std::vector<int> before;
    const char* error;
  } cases[] = {
      {"-rec -dir", {13}, "Options \"-recurse\" and \"-directory\" cannot be used together\n"},
      {"-qal -qall", {10}, "Option \"-qall\" may be given only once\n"},
      {"-nosuch", {}, "Unrecognized option \"-nosuch\"\n"},
  };
  for (const auto& c : cases) {
    CaptureErrors cap;
    clp_hdl_t* h = clp_create_hdl_using_string(c.line, kOptions, nullptr);
    int st = 0;
    EXPECT_EQ(read_options(h, 0, &st), c.before) << c.line;
    EXPECT_EQ(st, CLP_ERROR) << c.line;
    EXPECT_EQ(g_errors, c.error) << c.line;
    char* arg = nullptr;
    EXPECT_EQ(clp_get_next_arg(h, &arg), CLP_NONE) << "mode 0 takes the refused item";
    clp_destroy_hdl(&h);
  }
}

TEST(KsClp, ModeOneIsSilentAndLeavesTheItem) {
  const clp_flag_entry_t commands[] = {
      {"lsh[istory]", 3, 0}, {"mkbr[anch]", 4, 0}, {nullptr, CLP_END_VALUE, 0}};
  const clp_flag_entry_t help[] = {{"-h[elp]", 1, 0}, {nullptr, CLP_END_VALUE, 0}};
  CaptureErrors cap;
  char* argv[] = {const_cast<char*>("lshist"), const_cast<char*>("-qall")};
  clp_hdl_t* h = clp_create_hdl_using_argv(2, argv, commands, nullptr);
  int v = 0;
  ASSERT_EQ(clp_get_next_flag_value(h, 1, &v), CLP_OK);
  EXPECT_EQ(v, 3);
  char* cmd = nullptr;
  ASSERT_EQ(clp_get_command_name(h, &cmd), 0);
  EXPECT_STREQ(cmd, "lshistory");
  ASSERT_EQ(clp_switch_flags(h, help, nullptr), 0);
  EXPECT_EQ(clp_get_next_flag_value(h, 1, &v), CLP_ERROR);
  ASSERT_EQ(clp_switch_flags(h, kOptions, nullptr), 0);
  ASSERT_EQ(clp_get_next_flag_value(h, 0, &v), CLP_OK) << "the -qall was left in place";
  EXPECT_EQ(v, 10);
  EXPECT_EQ(g_errors, "");
  clp_destroy_hdl(&h);

  char* unknown[] = {const_cast<char*>("frob")};
  h = clp_create_hdl_using_argv(1, unknown, commands, nullptr);
  EXPECT_EQ(clp_get_next_flag_value(h, 1, &v), CLP_NONE);
  ASSERT_EQ(clp_get_command_name(h, &cmd), 0);
  EXPECT_STREQ(cmd, "frob");
  clp_destroy_hdl(&h);
}

TEST(KsClp, SubargumentsSplitTheNextItem) {
  clp_hdl_t* h = clp_create_hdl_using_string("-kind a,,b -kind -all -kind", kOptions, nullptr);
  int v = 0;
  char* e = nullptr;
  ASSERT_EQ(clp_get_next_flag_value(h, 0, &v), CLP_OK);
  std::vector<std::string> got;
  while (clp_get_next_subarg(h, &e) == CLP_OK && e) got.emplace_back(e);
  EXPECT_EQ(got, (std::vector<std::string>{"a", "", "b"}));
  // The value may itself look like an option; a missing value answers 2.
  clp_switch_flags(h, kOptions, nullptr);
  ASSERT_EQ(clp_get_next_flag_value(h, 0, &v), CLP_OK);
  ASSERT_EQ(clp_get_next_subarg(h, &e), CLP_OK);
  EXPECT_STREQ(e, "-all");
  clp_switch_flags(h, kOptions, nullptr);
  ASSERT_EQ(clp_get_next_flag_value(h, 0, &v), CLP_OK);
  EXPECT_EQ(clp_get_next_subarg(h, &e), CLP_NONE);
  clp_destroy_hdl(&h);
}

// Items from an argument vector are its own strings, read in place and
// never written: empty ones, a lone "-" (an operand), a long operand list,
// and values split into elements, which stay whole in the vector.
TEST(KsClp, ArgumentVectorItemsAreReadInPlace) {
  std::vector<std::string> words = {"-qal", "", "-", "-kind", "x,y"};
  for (int i = 0; i < 3000; ++i)
    words.push_back("dir" + std::to_string(i % 100) + "/file" + std::to_string(i) + ".txt");
  words.push_back("-kind");
  words.push_back("last,");
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  clp_hdl_t* h =
      clp_create_hdl_using_argv(static_cast<int>(argv.size()), argv.data(), kOptions, nullptr);
  ASSERT_NE(h, nullptr);
  char* name = nullptr;
  int v = 0;
  ASSERT_EQ(clp_get_next_flag_value(h, 0, &v), CLP_OK);
  ASSERT_EQ(clp_get_command_name(h, &name), 0);
  EXPECT_STREQ(name, "-qall");
  std::vector<char*> got;
  char* arg = nullptr;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(clp_get_next_flag_value(h, 0, &v), CLP_NONE);  // "" and "-" are operands
    ASSERT_EQ(clp_get_next_arg(h, &arg), CLP_OK);
    got.push_back(arg);
  }
  EXPECT_EQ(clp_get_next_flag_value(h, 0, &v), CLP_OK);
  std::vector<std::string> subs;
  char* e = nullptr;
  while (clp_get_next_subarg(h, &e) == CLP_OK && e) subs.emplace_back(e);
  // Up to the second -kind, which mode 1 leaves as a repeat.
  while (clp_get_next_flag_value(h, 1, &v) == CLP_NONE && clp_get_next_arg(h, &arg) == CLP_OK)
    got.push_back(arg);
  clp_switch_flags(h, kOptions, nullptr);
  ASSERT_EQ(clp_get_next_flag_value(h, 0, &v), CLP_OK);
  while (clp_get_next_subarg(h, &e) == CLP_OK && e) subs.emplace_back(e);
  EXPECT_EQ(clp_get_next_arg(h, &arg), CLP_NONE);
  ASSERT_EQ(got.size(), 3002u);
  EXPECT_EQ(got[0], argv[1]);
  EXPECT_EQ(got[1], argv[2]);
  EXPECT_EQ(got[2], argv[5]);
  EXPECT_EQ(got[3001], argv[3004]);
  EXPECT_STREQ(got[1], "-");
  EXPECT_STREQ(got[3001], "dir99/file2999.txt");
  EXPECT_EQ(subs, (std::vector<std::string>{"x", "y", "last", ""}));
  EXPECT_EQ(words[4], "x,y");
  EXPECT_EQ(words[3006], "last,");
  clp_destroy_hdl(&h);
}

TEST(KsClp, StringSplittingAndBadLines) {
  clp_hdl_t* h = clp_create_hdl_using_string("  a\\ b \"c \\\"d\"  'e\\f'  ", nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  std::vector<std::string> got;
  char* arg;
  while (clp_get_next_arg(h, &arg) == CLP_OK) got.emplace_back(arg);
  EXPECT_EQ(got, (std::vector<std::string>{"a b", "c \"d", "e\\f"}));
  clp_destroy_hdl(&h);
  EXPECT_EQ(clp_create_hdl_using_string("a \"open", nullptr, nullptr), nullptr);
  EXPECT_EQ(clp_create_hdl_using_string(nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(clp_create_hdl_using_argv(-1, nullptr, nullptr, nullptr), nullptr);
}

TEST(KsClp, CommandNameStack) {
  EXPECT_EQ(clp_current_cmd(), nullptr);
  clp_push_cmd("cmd_rename");
  clp_push_cmd("cmd_file");
  EXPECT_STREQ(clp_current_cmd(), "cmd_file");
  clp_pop_cmd();
  EXPECT_STREQ(clp_current_cmd(), "cmd_rename");
  clp_pop_cmd();
  clp_pop_cmd();  // popping an empty stack is harmless
  EXPECT_EQ(clp_current_cmd(), nullptr);
}

struct ToolOptions {
  int columns = 80, blank = 0, tiny = 0;
  const char* out = nullptr;
  clp_list_t types{};
};

std::vector<clp_option_t> tool_table(ToolOptions& o) {
  return {
      {"-col[umns]", CLP_KIND_INT, &o.columns, 0, "n", "width of the output", 3, 1000},
      {"-bla[nks]", CLP_KIND_FLAG, &o.blank, 1, nullptr, "ignore blanks", 0, 0},
      {"-tin[y]", CLP_KIND_FLAG, &o.tiny, 1, nullptr, nullptr, 0, 0},
      {"-out", CLP_KIND_STRING, &o.out, 0, "file", "write here", 0, 0},
      {"-typ[e]", CLP_KIND_LIST, &o.types, 0, "t,...", nullptr, 0, 0},
      {nullptr, CLP_KIND_FLAG, nullptr, 0, nullptr, nullptr, 0, 0},
  };
}

TEST(KsClpTable, ParsesRowsAndRefusesBadLines) {
  struct Case {
    std::vector<const char*> argv;
    int status;
    const char* error;
  } cases[] = {
      {{"-col", "132", "-bla", "x", "-out", "o", "-typ", "a,b", "--", "-y"}, 0, ""},
      {{"-col", "0"}, 1, "option \"-columns\": bad number \"0\""},
      {{"-col", "12x"}, 1, "option \"-columns\": bad number \"12x\""},
      {{"-col"}, 1, "option \"-columns\" needs a value"},
      {{"-bla", "-tiny"}, 1, "options \"-blanks\" and \"-tiny\" cannot be used together"},
      {{"-zzz"}, 1, "unrecognized option \"-zzz\""},
  };
  for (auto& c : cases) {
    ToolOptions o;
    auto table = tool_table(o);
    clp_list_t operands{};
    char error[128];
    int st =
        clp_parse_options(static_cast<int>(c.argv.size()), const_cast<char* const*>(c.argv.data()),
                          table.data(), &operands, error, sizeof error);
    EXPECT_EQ(st, c.status) << c.error;
    EXPECT_STREQ(error, c.error);
    if (st == 0) {
      EXPECT_EQ(o.columns, 132);
      EXPECT_EQ(o.blank, 1);
      EXPECT_STREQ(o.out, "o");
      ASSERT_EQ(o.types.count, 2);
      EXPECT_STREQ(o.types.items[1], "b");
      ASSERT_EQ(operands.count, 2);
      EXPECT_STREQ(operands.items[0], "x");
      EXPECT_STREQ(operands.items[1], "-y");
    }
    clp_list_free(&operands);
    clp_list_free(&o.types);
  }
}

TEST(KsClpTable, UsageComesFromTheRows) {
  ToolOptions o;
  auto table = tool_table(o);
  char buf[512];
  size_t n = clp_usage("tool", table.data(), "file ...", buf, sizeof buf);
  EXPECT_EQ(n, std::string(buf).size());
  EXPECT_STREQ(
      buf,
      "usage: tool [-col[umns] n] [-bla[nks] | -tin[y]] [-out file] [-typ[e] t,...] file ...\n"
      "  -col[umns] n          width of the output\n"
      "  -bla[nks]             ignore blanks\n"
      "  -out file             write here\n");
  char tiny[8];
  EXPECT_EQ(clp_usage("tool", table.data(), nullptr, tiny, sizeof tiny), n - 9);
  EXPECT_STREQ(tiny, "usage: ");
}

TEST(KsClpTable, ProgramGrammarsAndReasonCodes) {
  int help = 0, n = 0;
  const char* name = nullptr;
  const clp_option_t table[] = {
      {"-name", CLP_KIND_STRING, &name, CLP_REQUIRED, "NAME", nullptr, 0, 0},
      {"-n", CLP_KIND_INT, &n, 0, "N", nullptr, 1, 9},
      {"--help", CLP_KIND_STOP, &help, 0, nullptr, nullptr, 0, 0},
      {nullptr, CLP_KIND_FLAG, nullptr, 0, nullptr, nullptr, 0, 0},
  };
  struct Case {
    std::vector<const char*> argv;
    int flags, max;
    clp_parse_status_t status;
    int index, row, operands;
  } cases[] = {
      {{"-name", "a", "x", "--", "-y"}, 0, -1, CLP_PARSED, 5, -1, 2},
      {{"-name", "a", "--"}, CLP_PARSE_NO_DASHDASH, -1, CLP_PARSE_UNKNOWN, 2, -1, 0},
      {{"-name", "a", "-"}, 0, -1, CLP_PARSED, 3, -1, 1},
      {{"-name", "a", "-"}, CLP_PARSE_LONE_DASH_OPTION, -1, CLP_PARSE_UNKNOWN, 2, -1, 0},
      {{"-name", "a", "cmd", "-n", "-"}, CLP_PARSE_STOP_AT_OPERAND, -1, CLP_PARSED, 5, -1, 3},
      {{"-name", "a", "x", "y"}, 0, 1, CLP_PARSE_OPERAND, 3, -1, 1},
      {{"-n", "0", "-bad"}, 0, -1, CLP_PARSE_BAD_NUMBER, 0, 1, 0},
      {{"-name"}, 0, -1, CLP_PARSE_NEEDS_VALUE, 0, 0, 0},
      {{"-n", "3"}, 0, -1, CLP_PARSE_MISSING, 2, 0, 0},
      {{"x", "--help", "-bad"}, 0, -1, CLP_PARSED, 1, 2, 1},
  };
  for (auto& c : cases) {
    clp_list_t operands{};
    clp_parse_t how{c.flags, c.max, CLP_PARSED, -9, -9};
    char error[128];
    int st = clp_parse_options_ex(static_cast<int>(c.argv.size()),
                                  const_cast<char* const*>(c.argv.data()), table, &operands, &how,
                                  error, sizeof error);
    SCOPED_TRACE(c.argv[0]);
    EXPECT_EQ(st, c.status == CLP_PARSED ? 0 : 1);
    EXPECT_EQ(how.status, c.status) << error;
    EXPECT_EQ(how.index, c.index);
    EXPECT_EQ(how.row, c.row);
    EXPECT_EQ(operands.count, c.operands);
    clp_list_free(&operands);
  }
  EXPECT_EQ(help, 1);
  char buf[128];
  clp_usage("prog", table, "CMD", buf, sizeof buf);
  EXPECT_STREQ(buf, "usage: prog -name NAME [-n N] CMD\n");
}

// Options whose order matters: names waiting for the next operand, a pair
// of values, choices sharing a group, and a program that ends or refuses
// the walk from its hook.
struct Seen {
  std::vector<std::string> events;
  int refuse_at = -1;
  static int hook(void* ctx, const clp_option_t* table, int row, int index, const char* value) {
    auto* s = static_cast<Seen*>(ctx);
    std::string what = row < 0 ? std::string("operand") : table[row].name;
    s->events.push_back(what + "@" + std::to_string(index) + "=" + (value ? value : "-"));
    if (index == s->refuse_at) return CLP_SEEN_REJECT;
    return row >= 0 && std::string(table[row].name) == "-arg[file]" ? CLP_SEEN_END : CLP_SEEN_GO;
  }
};

TEST(KsClpTable, SeenHookPairsAndChoices) {
  const char* pair[2] = {nullptr, nullptr};
  int wide = 0, narrow = 0, cols = 0;
  const clp_option_t table[] = {
      {"-nam[e]", CLP_KIND_STRING, nullptr, 0, "n", nullptr, 0, 0},
      {"-rec", CLP_KIND_PAIR, pair, 0, "a b", "two paths", 0, 0},
      {"-wid[e]", CLP_KIND_FLAG, &wide, CLP_CHOICE(1, 1), nullptr, nullptr, 0, 0},
      {"-col[umns]", CLP_KIND_INT, &cols, CLP_CHOICE(1, 1), "n", nullptr, 0, 0},
      {"-nar[row]", CLP_KIND_FLAG, &narrow, CLP_CHOICE(1, 2), nullptr, nullptr, 0, 0},
      {"-arg[file]", CLP_KIND_STRING, nullptr, 0, "f", nullptr, 0, 0},
      {nullptr, CLP_KIND_FLAG, nullptr, 0, nullptr, nullptr, 0, 0},
  };
  struct Case {
    std::vector<const char*> argv;
    int refuse_at;
    clp_parse_status_t status;
    int index;
    std::vector<std::string> events;
  } cases[] = {
      {{"-nam", "A", "x", "-rec", "p", "q", "-wide", "-col", "9", "y"},
       -1,
       CLP_PARSED,
       10,
       {"-nam[e]@0=A", "operand@2=x", "-rec@3=p", "-wid[e]@6=-", "-col[umns]@7=9", "operand@9=y"}},
      {{"x", "-arg", "f", "-bad"}, -1, CLP_PARSED, 1, {"operand@0=x", "-arg[file]@1=f"}},
      {{"x", "-nam", "A", "y"}, 1, CLP_PARSE_REJECTED, 1, {"operand@0=x", "-nam[e]@1=A"}},
      {{"x", "y"}, 1, CLP_PARSE_REJECTED, 1, {"operand@0=x", "operand@1=y"}},
      {{"-rec", "p"}, -1, CLP_PARSE_NEEDS_VALUE, 0, {}},
      {{"-col", "3", "-nar"}, -1, CLP_PARSE_EXCLUSIVE, 2, {"-col[umns]@0=3"}},
      {{"-nar", "-wide"}, -1, CLP_PARSE_EXCLUSIVE, 1, {"-nar[row]@0=-"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.argv[0]);
    Seen seen;
    seen.refuse_at = c.refuse_at;
    clp_list_t operands{};
    clp_parse_t how{0, -1, CLP_PARSED, -9, -9};
    int st = clp_parse_options_seen(static_cast<int>(c.argv.size()),
                                    const_cast<char* const*>(c.argv.data()), table, &operands, &how,
                                    Seen::hook, &seen, nullptr, 0);
    EXPECT_EQ(st, c.status == CLP_PARSED ? 0 : 1);
    EXPECT_EQ(how.status, c.status);
    EXPECT_EQ(how.index, c.index);
    EXPECT_EQ(seen.events, c.events);
    clp_list_free(&operands);
  }
  EXPECT_STREQ(pair[0], "p");
  EXPECT_STREQ(pair[1], "q");
  char buf[256];
  clp_usage("prog", table, nullptr, buf, sizeof buf);
  EXPECT_STREQ(
      buf,
      "usage: prog [-nam[e] n] [-rec a b] [-wid[e] | -col[umns] n | -nar[row]] [-arg[file] f]\n"
      "  -rec a b              two paths\n");
}

// A filter's grammar: options from the left up to the first item that is
// none of them, a level chosen by one of several rows, a repeated value
// kept whole.
TEST(KsClpTable, ChoicesRepeatsAndOptionsUpToTheFirstOther) {
  int level = 6, decompress = 0;
  clp_list_t exprs{};
  const clp_option_t table[] = {
      {"-d", CLP_KIND_FLAG, &decompress, 0, nullptr, nullptr, 0, 0},
      {"-1", CLP_KIND_SET, &level, 0, nullptr, nullptr, 1, 0},
      {"-9", CLP_KIND_SET, &level, 0, nullptr, "best", 9, 0},
      {"-e[xpr]", CLP_KIND_APPEND, &exprs, 0, "text", "add text", 0, 0},
      {nullptr, CLP_KIND_FLAG, nullptr, 0, nullptr, nullptr, 0, 0},
  };
  const int grammar = CLP_PARSE_NO_DASHDASH | CLP_PARSE_STOP_AT_OPERAND | CLP_PARSE_UNKNOWN_OPERAND;
  struct Case {
    std::vector<const char*> argv;
    int flags;
    clp_parse_status_t status;
    int level;
    std::vector<std::string> exprs, operands;
  } cases[] = {
      {{"-9", "-d", "-1", "f"}, grammar, CLP_PARSED, 1, {}, {"f"}},
      {{"-5", "-x"}, grammar, CLP_PARSED, 6, {}, {"-5", "-x"}},
      {{"-9", "-d9", "-1"}, grammar, CLP_PARSED, 9, {}, {"-d9", "-1"}},
      {{"--", "-1"}, grammar, CLP_PARSED, 6, {}, {"--", "-1"}},
      {{"-", "-1"}, grammar, CLP_PARSED, 6, {}, {"-", "-1"}},
      {{"-e", "a,b", "-ex", "-9", "x"}, grammar, CLP_PARSED, 6, {"a,b", "-9"}, {"x"}},
      {{"-e"}, grammar, CLP_PARSE_NEEDS_VALUE, 6, {}, {}},
      {{"x", "-9", "-zz"}, CLP_PARSE_UNKNOWN_OPERAND, CLP_PARSED, 9, {}, {"x", "-zz"}},
      {{"-zz"}, 0, CLP_PARSE_UNKNOWN, 6, {}, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.argv[0]);
    level = 6;
    clp_list_t operands{};
    clp_parse_t how{c.flags, -1, CLP_PARSED, -9, -9};
    clp_parse_options_ex(static_cast<int>(c.argv.size()), const_cast<char* const*>(c.argv.data()),
                         table, &operands, &how, nullptr, 0);
    EXPECT_EQ(how.status, c.status);
    EXPECT_EQ(level, c.level);
    EXPECT_EQ(std::vector<std::string>(exprs.items, exprs.items + exprs.count), c.exprs);
    EXPECT_EQ(std::vector<std::string>(operands.items, operands.items + operands.count),
              c.operands);
    clp_list_free(&operands);
    clp_list_free(&exprs);
  }
  EXPECT_EQ(clp_option_row(table, "-ex"), 3);
  EXPECT_EQ(clp_option_row(table, "-exprs"), -1);
  EXPECT_EQ(clp_option_row(table, "9"), -1);
  char buf[160];
  clp_usage("f", table, "[file ...]", buf, sizeof buf);
  EXPECT_STREQ(buf,
               "usage: f [-d] [-1] [-9] [-e[xpr] text] [file ...]\n"
               "  -9                    best\n"
               "  -e[xpr] text          add text\n");
}

// A program whose first word names the operation: each has its own rows
// and operand count; one without rows takes every item as an operand.
TEST(KsClpTable, OperationWords) {
  const char* comment = nullptr;
  int level = 0;
  const clp_option_t create_rows[] = {
      {"-c", CLP_KIND_STRING, &comment, 0, "COMMENT", nullptr, 0, 0},
      {"-fl", CLP_KIND_INT, &level, 0, "LEVEL", nullptr, 0, 0},
      {nullptr, CLP_KIND_FLAG, nullptr, 0, nullptr, nullptr, 0, 0},
  };
  const clp_operation_t ops[] = {
      {"create", create_rows, "TAG STORAGE", 2, 2},
      {"rem[ove]", nullptr, "FIELD TEXT [REGION]", 2, 3},
      {"stop", nullptr, nullptr, 0, 0},
      {nullptr, nullptr, nullptr, 0, 0},
  };
  struct Case {
    std::vector<const char*> argv;
    int op;
    clp_parse_status_t status;
    int index;
    std::vector<std::string> operands;
    const char* error;
  } cases[] = {
      {{"create", "-c", "x y", "-fl", "8", "t", "s"}, 0, CLP_PARSED, 7, {"t", "s"}, ""},
      {{"create", "t", "-c"}, 0, CLP_PARSED, 3, {"t", "-c"}, ""},
      {{"create", "-fl", "8x", "t", "s"}, -1, CLP_PARSE_BAD_NUMBER, 1, {}, ""},
      {{"create", "-c"}, -1, CLP_PARSE_NEEDS_VALUE, 1, {}, ""},
      {{"create", "t", "s", "u"}, -1, CLP_PARSE_OPERAND, 3, {"t", "s"}, ""},
      {{"create", "t"},
       -1,
       CLP_PARSE_FEW_OPERANDS,
       2,
       {"t"},
       "operation \"create\" needs more operands"},
      {{"remo", "10", "--", "-x"}, 1, CLP_PARSED, 4, {"10", "--", "-x"}, ""},
      {{"remove", "10", "a", "b", "c"}, -1, CLP_PARSE_OPERAND, 4, {"10", "a", "b"}, ""},
      {{"stop"}, 2, CLP_PARSED, 1, {}, ""},
      {{"re", "x"}, -1, CLP_PARSE_NO_OPERATION, 0, {}, "unknown operation \"re\""},
      {{}, -1, CLP_PARSE_NO_OPERATION, 0, {}, "no operation given"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.argv.empty() ? "(none)" : c.argv[0]);
    clp_list_t operands{};
    clp_parse_t how{CLP_PARSE_STOP_AT_OPERAND, -1, CLP_PARSED, -9, -9};
    char error[128];
    int op = clp_parse_operation(static_cast<int>(c.argv.size()),
                                 const_cast<char* const*>(c.argv.data()), ops, &operands, &how,
                                 error, sizeof error);
    EXPECT_EQ(how.status, c.status) << error;
    EXPECT_EQ(op, c.status == CLP_PARSED ? c.op : -1);
    EXPECT_EQ(how.index, c.index);
    EXPECT_EQ(how.flags, CLP_PARSE_STOP_AT_OPERAND);
    EXPECT_EQ(std::vector<std::string>(operands.items, operands.items + operands.count),
              c.operands);
    if (*c.error) {
      EXPECT_STREQ(error, c.error);
    }
    clp_list_free(&operands);
  }
  EXPECT_STREQ(comment, "x y");
  EXPECT_EQ(level, 8);
  char buf[256];
  size_t n = clp_usage_operations("tool", ops, buf, sizeof buf);
  EXPECT_STREQ(buf,
               "usage: tool create [-c COMMENT] [-fl LEVEL] TAG STORAGE\n"
               "       tool rem[ove] FIELD TEXT [REGION]\n"
               "       tool stop\n");
  EXPECT_EQ(n, std::strlen(buf));
}

// A tool's command line: with `strict`, options end at the first operand, and
// an unknown item beginning with "-" before it is refused, not taken for a name.
TEST(KsClpTable, ToolCommandLines) {
  const char* comment = nullptr;
  const clp_option_t rows[] = {
      {"-c", CLP_KIND_STRING, &comment, 0, "COMMENT", nullptr, 0, 0},
      {nullptr, CLP_KIND_FLAG, nullptr, 0, nullptr, nullptr, 0, 0},
  };
  const clp_operation_t ops[] = {
      {"make", rows, "NAME...", 1, -1},
      {nullptr, nullptr, nullptr, 0, 0},
  };
  struct Case {
    std::vector<const char*> argv;
    bool strict;
    int op;
    std::vector<std::string> operands;
  } cases[] = {
      {{"tool", "make", "-c", "x", "a", "b"}, true, 0, {"a", "b"}},
      {{"tool", "make", "a", "-c"}, true, 0, {"a", "-c"}},
      {{"tool", "make", "a", "-c"}, false, -1, {}},
      {{"tool", "make", "-x", "a"}, true, -1, {}},
      {{"tool", "mak"}, false, -1, {}},
      {{"tool"}, true, -1, {}},
  };
  for (auto& c : cases) {
    std::vector<std::string> operands{"stale"};
    int op = clp_parse_tool_command(static_cast<int>(c.argv.size()),
                                    const_cast<char**>(c.argv.data()), ops, c.strict, &operands);
    EXPECT_EQ(op, c.op) << c.argv.size() << " " << c.strict;
    if (op >= 0) {
      EXPECT_EQ(operands, c.operands);
    }
  }
  EXPECT_EQ(clp_usage_text("tool", ops), "usage: tool make [-c COMMENT] NAME...\n");
}

}  // namespace

// Message printing: kinds and their prefixes, markup removal, bounded
// formatting, redirection and sink capture.

#include "ks/imsg.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* const kTexts[] = {
    "plain %s\n",                                        // 0
    "Keeping \001\0011BORIGINAL\001\0010B text [%s]\n",  // 1
    "%d of %d\n",                                        // 2
    "long %s|\n",                                        // 3
};
const uint16_t kNumbers[] = {1, 2, 5, 9};
const imsg_catalog_t kCat = {"test_lib", "tst", 63, 4, kTexts, kNumbers};

extern "C" const imsg_catalog_t* _imsgtest_tst_msg_table_adr(void) {
  return &kCat;
}

struct Captured {
  std::vector<std::pair<int, std::string>> lines;
};

void capture(int kind, const char* text, void* ctx) {
  static_cast<Captured*>(ctx)->lines.emplace_back(kind, text);
}

class KsImsgTest : public ::testing::Test {
 protected:
  void SetUp() override { imsg_set_sink(capture, &cap); }
  void TearDown() override {
    imsg_set_sink(nullptr, nullptr);
    imsg_set_redirect_procs(nullptr, 0, nullptr);
    imsg_set_app_name(nullptr);
  }
  Captured cap;
};

TEST_F(KsImsgTest, KindsPrefixesAndMarkup) {
  struct Case {
    const char* app;
    int kind;
    int index;
    const char* expect;
  } cases[] = {
      {"tolvdiff", IMSG_OUTPUT, 0, "plain x\n"},
      {"tolvdiff", IMSG_FRAGMENT, 0, "plain x\n"},
      {"tolvdiff", IMSG_HEADING, 0, "plain x\n"},
      {"tolvdiff", IMSG_WARNING, 0, "tolvdiff: Warning: plain x\n"},
      {"tolvdiff", IMSG_NOTE, 0, "tolvdiff: Note: plain x\n"},
      {"tolvdiff", IMSG_ERROR, 0, "tolvdiff: Error: plain x\n"},
      {"tolvdiff", IMSG_FOLLOWUP, 0, "plain x\n"},
      {"tolvdiff", IMSG_ERROR, 1, "tolvdiff: Error: Keeping ORIGINAL text [x]\n"},
      {nullptr, IMSG_ERROR, 0, "plain x\n"},
      {"", IMSG_WARNING, 1, "Keeping ORIGINAL text [x]\n"},
      {"tolvdiff", IMSG_OUTPUT, 1, "Keeping ORIGINAL text [x]\n"},
      {"tolvdiff", IMSG_TRACE, 1, "Keeping ORIGINAL text [x]\n"},
      {"tolvdiff", IMSG_KIND10, 0, "plain x\n"},
      {"tolvdiff", IMSG_NUM_KINDS, 0, "plain x\n"},
      {"tolvdiff", -1, 1, "Keeping ORIGINAL text [x]\n"},
  };
  for (const Case& c : cases) {
    cap.lines.clear();
    imsg_set_app_name(c.app);
    EXPECT_STREQ(imsg_get_app_name(), c.app ? c.app : "");
    imsg_print(c.kind, _imsgtest_tst_msg_table_adr(), c.index, "x");
    ASSERT_EQ(cap.lines.size(), 1u) << c.expect;
    EXPECT_EQ(cap.lines[0].first, c.kind);
    EXPECT_EQ(cap.lines[0].second, c.expect);
  }
}

TEST_F(KsImsgTest, LiteralFormatAndUnknownIndex) {
  imsg_print(IMSG_OUTPUT, nullptr, -1, "%s=%d\n", "n", 7);
  imsg_set_app_name("app");
  imsg_print(IMSG_OUTPUT, &kCat, 4, "x");
  imsg_print(IMSG_OUTPUT, nullptr, 0, "x");
  EXPECT_EQ(imsg_print_shared(IMSG_NOTE, "libdb", &kCat, 2, 3, 4), 0);
  EXPECT_EQ(imsg_print_shared(IMSG_NOTE, "libdb", &kCat, 99), -1);
  ASSERT_EQ(cap.lines.size(), 5u);
  EXPECT_EQ(cap.lines[0].second, "n=7\n");
  EXPECT_EQ(cap.lines[1].first, IMSG_ERROR);
  EXPECT_EQ(cap.lines[1].second, "app: Error: Unknown message 4 in catalog \"tst\"\n");
  EXPECT_EQ(cap.lines[2].second, "app: Error: Unknown message 0 in catalog \"(null)\"\n");
  EXPECT_EQ(cap.lines[3].second, "app: Note: 3 of 4\n");
}

// Lines around the size of the formatting buffer (511, 512 and 513
// characters) and far beyond it come out whole.
TEST_F(KsImsgTest, LongArgumentsAreNotCut) {
  const size_t sizes[] = {504, 505, 506, 100000};
  for (size_t n : sizes) {
    std::string big(n, 'z');
    imsg_print(IMSG_OUTPUT, &kCat, 3, big.c_str());
  }
  ASSERT_EQ(cap.lines.size(), 4u);
  for (size_t i = 0; i < 4; i++)
    EXPECT_EQ(cap.lines[i].second, "long " + std::string(sizes[i], 'z') + "|\n");

  // A text handed through by "%s" alone comes out as it is, directives
  // and all; a null one as the formatter shows it.
  cap.lines.clear();
  std::string text;
  for (int i = 0; i < 5000; i++) text += "line %d of 100% \t" + std::to_string(i) + "\n";
  imsg_print(IMSG_OUTPUT, nullptr, -1, "%s", text.c_str());
  imsg_print(IMSG_OUTPUT, nullptr, -1, "%s", static_cast<const char*>(nullptr));
  imsg_print(IMSG_OUTPUT, nullptr, -1, "%s|", "a");
  ASSERT_EQ(cap.lines.size(), 3u);
  EXPECT_EQ(cap.lines[0].second, text);
  EXPECT_EQ(cap.lines[1].second, "(null)");
  EXPECT_EQ(cap.lines[2].second, "a|");

  // So does one by "%s" and a line end, around the buffer's size too.
  cap.lines.clear();
  const size_t line_sizes[] = {0, 510, 511, 512, 100000};
  for (size_t n : line_sizes)
    imsg_print(IMSG_OUTPUT, nullptr, -1, "%s\n", std::string(n, 'y').c_str());
  imsg_print(IMSG_OUTPUT, nullptr, -1, "%s\n", static_cast<const char*>(nullptr));
  imsg_print(IMSG_OUTPUT, nullptr, -1, "%s\n\n", "a");
  ASSERT_EQ(cap.lines.size(), 7u);
  for (size_t i = 0; i < 5; i++)
    EXPECT_EQ(cap.lines[i].second, std::string(line_sizes[i], 'y') + "\n") << line_sizes[i];
  EXPECT_EQ(cap.lines[5].second, "(null)\n");
  EXPECT_EQ(cap.lines[6].second, "a\n\n");
}

// Texts of plain "%s" and "%%" directives are put together without the
// formatter, the rest by it: each prints what the formatter prints, at
// the size of the line buffer (511, 512 and 513 characters) too.
TEST_F(KsImsgTest, PlainDirectivesPrintAsTheFormatter) {
  const std::string a(250, 'a'), b(261, 'b'), c(262, 'c');
  // Literal text up to and past the buffer's edge, alone and before a directive.
  const std::string l511(511, 'l'), l512(512, 'l'), l505s = std::string(505, 'l') + "%s|",
                                                    l509p = std::string(509, 'l') + "%%%%";
  struct Case {
    const char* fmt;
    const char* x;
    const char* y;
  } cases[] = {
      {"Activity \"%s\" and \"%s\".\n", "a1", "a2"},
      {"100%% of %s%%", "x", ""},
      {"%s%s", a.c_str(), b.c_str()},
      {"%s%s", a.c_str(), c.c_str()},
      {"%s|%s", a.c_str(), c.c_str()},
      {"%%%s%%%s", b.c_str(), b.c_str()},
      {"%s and %s", "x", nullptr},
      {"[%5s|%-3s]", "x", "y"},
      {"no directive", nullptr, nullptr},
      {l511.c_str(), nullptr, nullptr},
      {l512.c_str(), nullptr, nullptr},
      {l505s.c_str(), "12345", nullptr},
      {l505s.c_str(), "123456", nullptr},
      {l509p.c_str(), nullptr, nullptr},
  };
  for (const Case& k : cases) {
    cap.lines.clear();
    imsg_print(IMSG_OUTPUT, nullptr, -1, k.fmt, k.x, k.y);
    char want[2048];
    std::snprintf(want, sizeof want, k.fmt, k.x, k.y);
    ASSERT_EQ(cap.lines.size(), 1u) << k.fmt;
    EXPECT_EQ(cap.lines[0].second, want) << k.fmt;
  }
  cap.lines.clear();
  imsg_print(IMSG_OUTPUT, nullptr, -1, "%s=%d %s\n", "n", 7, "z");
  ASSERT_EQ(cap.lines.size(), 1u);
  EXPECT_EQ(cap.lines[0].second, "n=7 z\n");

  // A prefixed line around its own buffer's size (768 with the prefix),
  // with and without a mark to strip.
  imsg_set_app_name("app");
  const std::string prefix = "app: Error: ";
  for (size_t n : {754u, 755u, 756u, 757u, 5000u}) {
    cap.lines.clear();
    const std::string text(n, 't');
    imsg_print(IMSG_ERROR, nullptr, -1, "%s", text.c_str());
    imsg_print(IMSG_ERROR, &kCat, 1, text.c_str());
    ASSERT_EQ(cap.lines.size(), 2u);
    EXPECT_EQ(cap.lines[0].second, prefix + text) << n;
    EXPECT_EQ(cap.lines[1].second, prefix + "Keeping ORIGINAL text [" + text + "]\n") << n;
  }
}

TEST(KsImsgSprintf, BoundedIntoCallerBuffer) {
  char buf[8];
  std::memset(buf, 'Q', sizeof buf);
  // Full length is reported; the buffer holds a cut, terminated prefix.
  EXPECT_EQ(imsg_sprintf(buf, sizeof buf, &kCat, 0, "abcdefghij"), 17);
  EXPECT_STREQ(buf, "plain a");
  EXPECT_EQ(imsg_sprintf(buf, sizeof buf, &kCat, 2, 1, 2), 7);
  EXPECT_STREQ(buf, "1 of 2\n");
  EXPECT_EQ(imsg_sprintf(buf, sizeof buf, &kCat, 7), -1);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(imsg_sprintf(nullptr, 0, &kCat, 2, 10, 20), 9);
  // A text of "%s" only is measured and cut the same way.
  EXPECT_EQ(imsg_sprintf(nullptr, 0, &kCat, 0, "abc"), 10);
  EXPECT_EQ(imsg_sprintf(buf, 1, &kCat, 0, "abc"), 10);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(imsg_sprintf(buf, sizeof buf, &kCat, 0, "a"), 8);
  EXPECT_STREQ(buf, "plain a");
  // The markup is kept by formatting and removed by the strip helper.
  char big[64];
  imsg_sprintf(big, sizeof big, &kCat, 1, "y");
  EXPECT_STREQ(imsg_strip_style_chars(big), "Keeping ORIGINAL text [y]\n");
}

TEST(KsImsgDetabify, ExpandsAndCuts) {
  char out[16];
  EXPECT_EQ(imsg_detabify("a\tb", out, sizeof out, 4), 5u);
  EXPECT_STREQ(out, "a   b");
  EXPECT_EQ(imsg_detabify("abcdefghij\tk", out, sizeof out, 8), 15u);
  EXPECT_STREQ(out, "abcdefghij     ");
  char tiny[3];
  EXPECT_EQ(imsg_detabify("\t", tiny, sizeof tiny, 8), 2u);
  EXPECT_STREQ(tiny, "  ");
}

struct Redirected {
  std::vector<std::pair<int, std::string>> got;
};
Redirected* g_redirected;
template <int K>
void redirect_proc(void* ctx, const char* text) {
  EXPECT_EQ(ctx, g_redirected);
  g_redirected->got.emplace_back(K, text);
}

TEST_F(KsImsgTest, RedirectProcsReplaceAndRestore) {
  Redirected r;
  g_redirected = &r;
  imsg_redirect_proc_t saved[IMSG_NUM_KINDS];
  void* saved_ctx = reinterpret_cast<void*>(1);
  EXPECT_EQ(imsg_get_redirect_procs(IMSG_NUM_KINDS, saved, &saved_ctx), IMSG_NUM_KINDS);
  EXPECT_EQ(saved_ctx, nullptr);
  imsg_redirect_proc_t mine[IMSG_NUM_KINDS] = {};
  mine[IMSG_ERROR] = redirect_proc<IMSG_ERROR>;
  mine[IMSG_OUTPUT] = redirect_proc<IMSG_OUTPUT>;
  imsg_set_redirect_procs(mine, IMSG_NUM_KINDS, &r);
  imsg_set_app_name("app");
  imsg_print(IMSG_ERROR, &kCat, 1, "e");
  imsg_print(IMSG_OUTPUT, &kCat, 0, "o");
  imsg_print(IMSG_NOTE, &kCat, 0, "n");  // no procedure of its own: default printer
  ASSERT_EQ(r.got.size(), 2u);
  // Redirected texts are raw: markup kept, no prefix.
  EXPECT_EQ(r.got[0].second, "Keeping \001\0011BORIGINAL\001\0010B text [e]\n");
  EXPECT_EQ(r.got[1].second, "plain o\n");
  ASSERT_EQ(cap.lines.size(), 1u);
  EXPECT_EQ(cap.lines[0].second, "app: Note: plain n\n");
  imsg_set_redirect_procs(saved, IMSG_NUM_KINDS, saved_ctx);
  imsg_print(IMSG_ERROR, &kCat, 0, "after");
  EXPECT_EQ(r.got.size(), 2u);
  EXPECT_EQ(cap.lines.back().second, "app: Error: plain after\n");
}

// A diversion sends every kind to its procedure and reads back as a table
// of it; the table in force before comes back at its end, and so does it
// when a table was installed (and read, and put back) during the diversion.
std::vector<std::string>* g_diverted;
void divert_proc(void* ctx, const char* text) {
  EXPECT_EQ(ctx, nullptr);
  g_diverted->push_back(text);
}

TEST_F(KsImsgTest, DiversionLeavesTheTableAsItWas) {
  Redirected r;
  g_redirected = &r;
  std::vector<std::string> diverted;
  g_diverted = &diverted;
  imsg_redirect_proc_t mine[IMSG_NUM_KINDS] = {};
  mine[IMSG_ERROR] = redirect_proc<IMSG_ERROR>;
  imsg_set_redirect_procs(mine, IMSG_NUM_KINDS, &r);
  for (bool install_inside : {false, true}) {
    ASSERT_EQ(1, imsg_divert_output(divert_proc));
    EXPECT_EQ(0, imsg_divert_output(divert_proc));  // one at a time
    imsg_print(IMSG_ERROR, &kCat, 0, "e");
    imsg_print(IMSG_NOTE, &kCat, 0, "n");
    imsg_redirect_proc_t seen[IMSG_NUM_KINDS];
    void* ctx = &r;
    ASSERT_EQ(IMSG_NUM_KINDS, imsg_get_redirect_procs(IMSG_NUM_KINDS, seen, &ctx));
    EXPECT_EQ(ctx, nullptr);
    for (auto p : seen) EXPECT_EQ(p, &divert_proc);
    if (install_inside) {  // a quiet table for a while, then the one read back
      imsg_redirect_proc_t quiet[IMSG_NUM_KINDS];
      for (auto& q : quiet) q = [](void*, const char*) {};
      imsg_set_redirect_procs(quiet, IMSG_NUM_KINDS, nullptr);
      imsg_print(IMSG_ERROR, &kCat, 0, "quiet");
      EXPECT_EQ(0, imsg_divert_output(divert_proc));  // not while that table is in force
      imsg_set_redirect_procs(seen, IMSG_NUM_KINDS, ctx);
      imsg_print(IMSG_ERROR, &kCat, 0, "again");
    }
    imsg_end_divert();
    imsg_print(IMSG_ERROR, &kCat, 0, "after");
    std::vector<std::string> want = {"plain e\n", "plain n\n"};
    if (install_inside) want.push_back("plain again\n");
    EXPECT_EQ(want, diverted);
    ASSERT_EQ(1u, r.got.size());
    EXPECT_EQ("plain after\n", r.got[0].second);
    EXPECT_TRUE(cap.lines.empty());
    diverted.clear();
    r.got.clear();
  }
}

TEST(KsImsgTrace, CategoriesAndLevels) {
  imsg_set_trace("db", 2);
  EXPECT_TRUE(imsg_should_trace("db", 1));
  EXPECT_TRUE(imsg_should_trace("db", 2));
  EXPECT_FALSE(imsg_should_trace("db", 3));
  EXPECT_FALSE(imsg_should_trace("sum"));
  imsg_set_trace("db", 0);
  EXPECT_FALSE(imsg_should_trace("db"));
  imsg_set_desired_verbosity(3);
  EXPECT_EQ(imsg_get_desired_verbosity(), 3);
}

// The query answers the last level set, including the extremes of the
// range (one of which the query's cache uses to mean "not read yet").
TEST(KsImsgTrace, VerbosityAnswersEveryLevelSet) {
  const int saved = imsg_get_desired_verbosity();
  for (int level : {0, 5, -1, INT_MIN, INT_MAX, INT_MIN + 1, 2}) {
    imsg_set_desired_verbosity(level);
    EXPECT_EQ(imsg_get_desired_verbosity(), level);
    EXPECT_EQ(imsg_get_desired_verbosity(), level) << "asked twice";
  }
  imsg_set_desired_verbosity(saved);
  EXPECT_EQ(imsg_get_desired_verbosity(), saved);
}

TEST(KsImsgStrerror, SystemText) {
  EXPECT_STREQ(imsg_strerror(ENOENT), std::strerror(ENOENT));
  EXPECT_NE(std::string(imsg_strerror(123456)), "");
}

TEST(KsImsgDefaultPrinter, WritesToStdoutAndStderr) {
  imsg_set_app_name("prog");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  imsg_print(IMSG_OUTPUT, &kCat, 1, "a");
  imsg_print(IMSG_ERROR, &kCat, 0, "b");
  imsg_print(IMSG_FOLLOWUP, &kCat, 0, "c");
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  imsg_set_app_name(nullptr);
  EXPECT_EQ(out, "Keeping ORIGINAL text [a]\n");
  EXPECT_EQ(err, "prog: Error: plain b\nplain c\n");
}

// Held output stays buffered until the outermost release; an error line
// flushes the output before it, so the two streams keep their order.
TEST(KsImsgDefaultPrinter, HeldOutputWaitsForReleaseOrAnErrorLine) {
  std::fflush(stdout);
  int saved = dup(1);
  // A terminal's standard output is line-buffered whatever we do.
  bool buffered = !isatty(saved);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  dup2(fds[1], 1);
  close(fds[1]);
  auto drain = [&] {
    std::string got;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    return got;
  };
  testing::internal::CaptureStderr();
  imsg_hold_output();
  imsg_hold_output();
  imsg_print(IMSG_OUTPUT, &kCat, 0, "a");
  std::string before_error = drain();
  imsg_print(IMSG_ERROR, &kCat, 0, "b");
  std::string after_error = drain();
  imsg_print(IMSG_OUTPUT, &kCat, 0, "c");
  imsg_release_output();
  std::string inner = drain();
  imsg_release_output();
  std::string outer = drain();
  imsg_release_output();  // one too many changes nothing
  imsg_print(IMSG_OUTPUT, &kCat, 0, "d");
  std::string unheld = drain();
  std::string err = testing::internal::GetCapturedStderr();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(fds[0]);
  if (buffered) {
    EXPECT_EQ(before_error, "");
    EXPECT_EQ(inner, "");
  }
  EXPECT_EQ(before_error + after_error, "plain a\n");
  EXPECT_EQ(inner + outer, "plain c\n");
  EXPECT_EQ(unheld, "plain d\n");
  EXPECT_EQ(err, "plain b\n");
}

// Held error lines are written together at the outermost release, yet a
// terminal shared by both streams shows every line in the order printed:
// output lines (through imsg or not) write the kept error lines first, and
// the kept lines go out once they pass 64 KiB.
TEST(KsImsgDefaultPrinter, HeldErrorsKeepTheOrderOfASharedStream) {
  std::fflush(stdout);
  std::fflush(stderr);
  char path[] = "/tmp/imsg_held_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  unlink(path);
  const int saved_out = dup(1), saved_err = dup(2);
  dup2(fd, 1);
  dup2(fd, 2);
  auto shown = [&] {
    std::string got(static_cast<size_t>(lseek(fd, 0, SEEK_END)), '\0');
    EXPECT_EQ(pread(fd, got.data(), got.size(), 0), static_cast<ssize_t>(got.size()));
    return got;
  };
  Captured cap;
  imsg_hold_errors();
  imsg_hold_errors();
  imsg_print(IMSG_FOLLOWUP, &kCat, 0, "e1");
  imsg_print(IMSG_FOLLOWUP, &kCat, 0, "e2");
  const std::string kept = shown();
  imsg_print(IMSG_OUTPUT, &kCat, 0, "o1");
  std::fflush(stdout);
  const std::string after_output = shown();
  imsg_print(IMSG_FOLLOWUP, &kCat, 0, "e3");
  std::fputs("direct\n", stdout);  // not through imsg: waits in stdout's buffer
  imsg_print(IMSG_FOLLOWUP, &kCat, 0, "e4");
  imsg_set_sink(capture, &cap);  // a sink gets its lines at once, held or not
  imsg_print(IMSG_FOLLOWUP, &kCat, 0, "sunk");
  imsg_set_sink(nullptr, nullptr);
  imsg_release_errors();
  const std::string inner = shown();
  imsg_release_errors();
  const std::string outer = shown();
  // Past 64 KiB the kept lines are written without waiting for the release.
  imsg_hold_errors();
  const std::string line(99, 'x');
  for (int i = 0; i < 700; i++) imsg_print(IMSG_FOLLOWUP, nullptr, -1, "%s\n", line.c_str());
  const size_t during = shown().size() - outer.size();
  imsg_release_errors();
  const size_t after = shown().size() - outer.size();
  imsg_release_errors();  // one too many changes nothing
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  close(fd);
  EXPECT_EQ(kept, "");
  EXPECT_EQ(after_output, "plain e1\nplain e2\nplain o1\n");
  EXPECT_EQ(inner, after_output + "plain e3\ndirect\n");  // the nested release keeps e4
  EXPECT_EQ(outer, after_output + "plain e3\ndirect\nplain e4\n");
  ASSERT_EQ(cap.lines.size(), 1u);
  EXPECT_EQ(cap.lines[0].second, "plain sunk\n");
  EXPECT_GE(during, 64u * 1024u);
  EXPECT_LT(during, after);
  EXPECT_EQ(after, 700u * 100u);
}

TEST(KsImsgPrompt, AnswersFromStandardInput) {
  struct Case {
    const char* input;
    unsigned long allowed, dflt;
    int expect;
  } cases[] = {
      {"y\n", 12, 8, IMSG_ANSWER_YES},
      {"No\n", 12, 4, IMSG_ANSWER_NO},
      {"\n", 12, 4, IMSG_ANSWER_YES},  // empty line: the default
      {"", 13, 8, IMSG_ANSWER_NO},     // end of input: the default
      {"abort\n", 13, 4, IMSG_ANSWER_ABORT},
      {"abort\nmaybe\ny\n", 12, 8, IMSG_ANSWER_YES},  // not allowed or unknown: asked again
  };
  int saved = dup(0);
  for (const Case& c : cases) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], c.input, std::strlen(c.input)),
              static_cast<ssize_t>(std::strlen(c.input)));
    close(fds[1]);
    dup2(fds[0], 0);
    close(fds[0]);
    clearerr(stdin);
    testing::internal::CaptureStderr();
    int got = imsg_prompt_yes_no(0, "Remove it?", c.allowed, c.dflt);
    std::string asked = testing::internal::GetCapturedStderr();
    EXPECT_EQ(got, c.expect) << c.input;
    EXPECT_EQ(asked.rfind("Remove it? (", 0), 0u) << asked;
  }
  dup2(saved, 0);
  close(saved);
  clearerr(stdin);
}

// The list prompt answered from standard input and from a script; the
// choice numbers end with 0 and stay within the list.
TEST(KsImsgPrompt, ListChoicesFromTheTerminalAndAScript) {
  char name[] = "/tmp/ks_list_XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  const char line[] = "1: a@p one ,2: b@p two ,3: c@p three \n";
  ASSERT_EQ(write(fd, line, sizeof line - 1), static_cast<ssize_t>(sizeof line - 1));
  close(fd);
  auto chosen = [](int* sel) {
    std::vector<int> v;
    for (int i = 0; sel && sel[i]; ++i) v.push_back(sel[i]);
    free(sel);
    return v;
  };
  struct Case {
    const char* answer;
    int multiple, status;
    std::vector<int> picks;
  } cases[] = {
      {"2\n", 1, IMSG_PROMPT_LIST_CHOSEN, {2}},
      {"1, 3\n", 1, IMSG_PROMPT_LIST_CHOSEN, {1, 3}},
      {"1 3\n", 0, IMSG_PROMPT_LIST_CHOSEN, {1}},
      {"4\n", 1, 0, {}},  // outside the list
      {"x\n", 1, 0, {}},
      {"\n", 1, 0, {}},  // an empty answer cancels
      {"", 1, 0, {}},    // so does the end of input
  };
  int saved = dup(0);
  for (const Case& c : cases) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], c.answer, std::strlen(c.answer)),
              static_cast<ssize_t>(std::strlen(c.answer)));
    close(fds[1]);
    dup2(fds[0], 0);
    close(fds[0]);
    clearerr(stdin);
    testing::internal::CaptureStderr();
    int* sel = nullptr;
    EXPECT_EQ(c.status, imsg_prompt_txt_list("Pick:", name, c.multiple, &sel)) << c.answer;
    std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_EQ(chosen(sel), c.picks) << c.answer;
    EXPECT_NE(std::string::npos, shown.find("Pick:\n  1: a@p one \n  2: b@p two ")) << shown;
  }
  dup2(saved, 0);
  close(saved);
  clearerr(stdin);
  // A script answers in order and keeps what was asked.
  const char* answers[] = {"3", "no", ""};
  imsg_set_scripted_answers(answers, 3);
  int* sel = nullptr;
  EXPECT_EQ(IMSG_PROMPT_LIST_CHOSEN, imsg_prompt_txt_list("Pick:", name, 1, &sel));
  EXPECT_EQ(chosen(sel), std::vector<int>{3});
  EXPECT_EQ(IMSG_ANSWER_NO, imsg_prompt_yes_no(0, "Go?", 12, 4));
  EXPECT_EQ(0, imsg_prompt_txt_list("Pick:", name, 1, &sel));
  EXPECT_EQ(IMSG_ANSWER_YES, imsg_prompt_yes_no(0, "Again?", 12, 4));  // exhausted: the default
  EXPECT_EQ(std::string("Pick:\n") + line + "Go?\nPick:\n" + line + "Again?\n",
            imsg_scripted_transcript());
  imsg_set_scripted_answers(nullptr, 0);
  unlink(name);
  EXPECT_EQ(1, imsg_prompt_txt_list("Pick:", name, 1, &sel));
  EXPECT_EQ(nullptr, sel);
}

}  // namespace

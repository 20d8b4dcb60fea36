// The makefile input stack: sources in order with artificial newlines,
// push-back with positions, includes and their errors, line modes.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "mmake/mf.h"
#include "mmake/mf_io.h"
#include "mmake_test_util.h"

namespace {

list_handle_t names(std::initializer_list<const char*> ns) {
  list_handle_t l = list_create(nullptr, 0);
  for (const char* n : ns) list_append(l, const_cast<char*>(n));
  return l;
}

std::string read_all() {
  std::string s;
  for (int c; (c = mf_io_input()) != 0;) s.push_back(static_cast<char>(c));
  return s;
}

struct io_fixture : ::testing::Test {
  temp_cwd dir;
  list_handle_t files = nullptr;
  void open(std::initializer_list<const char*> ns, int mode = MF_IO_MODE_STREAM) {
    mf_parse_error_flag = 0;
    files = names(ns);
    ASSERT_EQ(mf_io_init(files, nullptr, nullptr, mode, 0, 0), 0);
  }
  void TearDown() override {
    mf_io_term();
    list_destroy(&files);
    mf_parse_error_flag = 0;
  }
};

}  // namespace

TEST_F(io_fixture, SourcesEndWithOneArtificialNewline) {
  dir.write("a", "x: y");
  dir.write("b", "b1\n");
  open({"a", "b"});
  EXPECT_EQ(read_all(), "x: y\nb1\n\n");
  EXPECT_EQ(mf_io_input(), 0);  // stays at the end
  EXPECT_EQ(mf_parse_error_flag, 0);
}

TEST_F(io_fixture, UnputRestoresPositionsAcrossNewlines) {
  dir.write("a", "ab\ncd\ne\nf\ng\n");
  open({"a"});
  std::string got;
  for (int i = 0; i < 9; ++i) got.push_back(static_cast<char>(mf_io_input()));
  EXPECT_EQ(got, "ab\ncd\ne\nf");
  EXPECT_EQ(mf_io_spos_line(), 4);
  EXPECT_EQ(mf_io_spos_column(), 1);
  // Back over "f", then four newlines with the text between.
  for (int i = 8; i >= 2; --i) mf_io_unput(got[i]);
  EXPECT_EQ(mf_io_spos_line(), 1);
  EXPECT_EQ(mf_io_spos_column(), 2);
  EXPECT_EQ(mf_io_input(), '\n');
  EXPECT_EQ(mf_io_spos_line(), 2);
  EXPECT_EQ(mf_io_source_prev_col, 3);
}

TEST_F(io_fixture, PushedTextIsReadNextInOrder) {
  dir.write("a", "12");
  open({"a"});
  EXPECT_EQ(mf_io_input(), '1');
  std::string big(100000, 'q');
  ASSERT_EQ(mf_io_push_str(big.c_str()), 0);
  ASSERT_EQ(mf_io_push_str("xyz"), 0);
  std::string s = read_all();
  EXPECT_EQ(s, "xyz" + big + "2\n");
  EXPECT_EQ(mf_io_parser_existent(), 1);
}

// The texts of evaluations run in one go are read in the order they ran,
// before the text pushed after them, and ahead of the makefile's next line.
TEST_F(io_fixture, EvaluatedTextsAreReadInTheOrderTheyRan) {
  dir.write("a", "1\n2\n");
  open({"a"}, MF_IO_MODE_GNU);
  EXPECT_EQ(mf_io_input(), '1');
  ASSERT_EQ(mf_io_push_eval_str("e1\n"), 0);
  ASSERT_EQ(mf_io_push_eval_str("e2\n"), 0);
  ASSERT_EQ(mf_io_push_str("out"), 0);
  EXPECT_EQ(read_all(), "oute1\ne2\n\n2\n\n");
}

// Text evaluated from evaluated text climbs a level each round: the round
// past the depth limit is refused, and every evaluation after it too.
TEST_F(io_fixture, EvaluationThatReproducesItselfReachesTheDepthLimit) {
  dir.write("a", "x\ny\n");
  open({"a"}, MF_IO_MODE_GNU);
  EXPECT_EQ(mf_io_input(), 'x');
  uint32_t rounds = 0;
  int st = 0;
  for (;;) {
    st = mf_io_push_eval_str("E\n");
    if (st != 0) break;
    ++rounds;
    ASSERT_EQ(mf_io_input(), 'E');
    // What a scanner hands back after the reference stays on its level.
    ASSERT_EQ(mf_io_input(), '\n');
    mf_io_unput('\n');
    ASSERT_LE(rounds, MF_IO_MAX_EVAL_DEPTH);
  }
  EXPECT_EQ(st, MF_IO_EVAL_TOO_DEEP);
  EXPECT_EQ(rounds, MF_IO_MAX_EVAL_DEPTH);
  EXPECT_EQ(mf_io_push_eval_str("E\n"), MF_IO_EVAL_REFUSED);
  // The newline after x, one per round, then the rest of the file.
  EXPECT_TRUE(read_all() == std::string(MF_IO_MAX_EVAL_DEPTH + 1, '\n') + "y\n\n");
}

// What the scanners read a run at a time (mf_io_peek_run and
// mf_io_skip_run, mf_io_take_run) reads as single reads do: the same
// characters and positions, around pushed-back and evaluated text.
TEST_F(io_fixture, RunsReadAsSingleReadsDo) {
  dir.write("a", "one two\nthree \\\nfour\n\tx y\n");
  static const unsigned char no_stop[256] = {};
  struct seen {
    std::string text;
    std::vector<std::pair<int32_t, int32_t>> pos;  // after each character
  };
  auto read = [&](int way) {
    open({"a"}, MF_IO_MODE_GNU);
    seen r;
    auto note = [&](size_t upto) {
      while (r.pos.size() < upto) r.pos.emplace_back(-1, -1);
      r.pos.back() = {mf_io_source_line, mf_io_source_col};
    };
    for (;;) {
      size_t have = r.text.size();
      if (have == 4) {
        EXPECT_EQ(mf_io_push_eval_str("ev1 ev2\n"), 0);
      }
      if (have == 6) {
        EXPECT_EQ(mf_io_push_str("pushed\ntext "), 0);
      }
      // A step never passes the points where text is pushed.
      size_t step = have < 4 ? 4 - have : have < 6 ? 6 - have : 3;
      size_t n = 0;
      if (way == 1) {
        const unsigned char* top = nullptr;
        n = std::min(mf_io_peek_run(&top), step);
        for (size_t i = 0; i < n; ++i) r.text.push_back(static_cast<char>(top[-long(i)]));
        mf_io_skip_run(n);
      } else if (way == 2) {
        n = mf_io_take_run(no_stop, step, &r.text);
      }
      if (n == 0) {
        char32_t c = mf_io_get_wc();
        if (c == 0) break;
        r.text.push_back(static_cast<char>(c));
      }
      note(r.text.size());
    }
    mf_io_term();
    list_destroy(&files);
    return r;
  };
  seen one = read(0);
  EXPECT_EQ(one.text, "one evpushed\ntext 1 ev2\ntwo\nthree \\\nfour\n\tx y\n\n");
  for (int way : {1, 2}) {
    seen r = read(way);
    EXPECT_EQ(r.text, one.text) << way;
    ASSERT_EQ(r.pos.size(), one.pos.size()) << way;
    for (size_t i = 0; i < r.pos.size(); ++i)
      if (r.pos[i].first >= 0) {
        EXPECT_EQ(r.pos[i], one.pos[i]) << way << " at " << i;
      }
  }
  // An evaluation's text read a run at a time keeps its level: one that
  // reproduces itself still ends at the depth limit.
  dir.write("b", "x\ny\n");
  open({"b"}, MF_IO_MODE_GNU);
  EXPECT_EQ(mf_io_input(), 'x');
  uint32_t rounds = 0;
  while (mf_io_push_eval_str("E\n") == 0 && rounds <= MF_IO_MAX_EVAL_DEPTH) {
    ++rounds;
    EXPECT_EQ(mf_io_get_wc(), U'E');  // the evaluation goes in, its first byte read
    const unsigned char* top = nullptr;
    ASSERT_GE(mf_io_peek_run(&top), 1u);
    EXPECT_EQ(top[0], '\n');
    mf_io_skip_run(1);
    mf_io_unput('\n');
  }
  EXPECT_EQ(rounds, MF_IO_MAX_EVAL_DEPTH);
}

// Evaluations that run side by side keep their level; a makefile line read
// in between lets the next ones start from the makefile's level again, and
// the count of evaluations between two makefile lines is capped.
TEST_F(io_fixture, EvaluationsSideBySideAreCountedNotNested) {
  dir.write("a", "x\ny\nz\n");
  open({"a"}, MF_IO_MODE_GNU);
  EXPECT_EQ(mf_io_input(), 'x');
  for (uint32_t i = 0; i < 2 * MF_IO_MAX_EVAL_DEPTH; ++i) ASSERT_EQ(mf_io_push_eval_str("s"), 0);
  std::string seen;
  while (seen.size() < 2 * MF_IO_MAX_EVAL_DEPTH + 3)
    seen.push_back(static_cast<char>(mf_io_input()));
  EXPECT_EQ(seen, std::string(2 * MF_IO_MAX_EVAL_DEPTH, 's') + "\ny\n");
  for (uint64_t i = 0; i < MF_IO_MAX_EVAL_COUNT; ++i) {
    if (mf_io_push_eval_str("") != 0) FAIL() << i;
  }
  EXPECT_EQ(mf_io_push_eval_str("t"), MF_IO_EVAL_TOO_MANY);
  EXPECT_EQ(mf_io_push_eval_str("t"), MF_IO_EVAL_REFUSED);
  EXPECT_EQ(read_all(), "z\n\n");
}

TEST_F(io_fixture, IncludesReadInOrderThenResume) {
  dir.write("main", "m1\nm2\n");
  dir.write("a", "A\n");
  dir.write("b", "B\n");
  dir.write("c", "C");
  open({"main"});
  EXPECT_EQ(mf_io_input(), 'm');
  EXPECT_EQ(mf_io_input(), '1');
  mf_io_unput('1');  // read-ahead survives the include
  list_handle_t inc = names({"a", "b", "c"});
  ASSERT_EQ(mf_io_include_files(inc, 0, MF_IO_INCLUDE_PLAIN), 0);
  list_destroy(&inc);
  EXPECT_STREQ(mf_io_source_file, "a");
  EXPECT_EQ(read_all(), "A\n\nB\n\nC\n1\nm2\n\n");
}

TEST_F(io_fixture, IncludeErrors) {
  dir.write("main", "m\n");
  dir.write("a", "A\n");
  mkdir("d", 0755);
  open({"main"});
  struct Case {
    std::vector<const char*> names;
    int ignore, kind;
    const char* message;
  } cases[] = {
      {{"a", "missing", "a"},
       0,
       MF_IO_INCLUDE_PLAIN,
       "Unable to open include file \"missing\": No such file"},
      {{"d"}, 0, MF_IO_INCLUDE_PLAIN, "Unable to open include file \"d\": Is a directory"},
      {{"a"}, 0, MF_IO_INCLUDE_BRACKETED, "Illegal include file syntax \"a\""},
      {{"<nosuch.mk>"}, 0, MF_IO_INCLUDE_BRACKETED, "\"/usr/include/make/nosuch.mk\""},
  };
  for (auto& c : cases) {
    captured_messages msgs;
    mf_parse_error_flag = 0;
    list_handle_t l = list_create(nullptr, 0);
    for (auto* n : c.names) list_append(l, const_cast<char*>(n));
    EXPECT_EQ(mf_io_include_files(l, c.ignore, c.kind), MF_ST_ERROR) << c.message;
    list_destroy(&l);
    EXPECT_TRUE(msgs.has(c.message)) << msgs.all();
    EXPECT_TRUE(msgs.has("File \"main\", line 1")) << msgs.all();
    EXPECT_EQ(mf_parse_error_flag, 1);
  }
  // Nothing was pushed by the failed directives; missing names may be ignored.
  mf_parse_error_flag = 0;
  list_handle_t l = names({"\"missing\"", "\"a\""});
  EXPECT_EQ(mf_io_include_files(l, 1, MF_IO_INCLUDE_BRACKETED), 0);
  list_destroy(&l);
  EXPECT_EQ(mf_parse_error_flag, 0);
  EXPECT_EQ(read_all(), "A\n\nm\n\n");
}

TEST_F(io_fixture, SelfIncludeStopsAtTheNestingCap) {
  dir.write("self", "x\n");
  open({"self"});
  captured_messages msgs;
  int pushed = 0;
  while (mf_io_push_file("self", 0, MF_IO_INCLUDE_PLAIN) == 0) ++pushed;
  EXPECT_EQ(pushed, MF_IO_MAX_INCLUDE_DEPTH);
  EXPECT_TRUE(msgs.has("Unable to open include file \"self\": Too many open files")) << msgs.all();
  EXPECT_EQ(mf_parse_error_flag, 1);
  // The parse has failed: the input ends there.
  EXPECT_EQ(read_all(), "");
}

TEST_F(io_fixture, FileIncludingItselfTwiceEnds) {
  // Each copy includes two more, so reading on after the cap would read
  // the file 2^200 times.
  dir.write("Makefile", "all: x\ninclude Makefile\ninclude Makefile\n");
  open({"Makefile"});
  captured_messages msgs;
  std::string line;
  size_t read = 0;
  for (int c; (c = mf_io_input()) != 0 && ++read < 1000000;) {
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    if (line.rfind("include ", 0) == 0)
      (void)mf_io_push_file(line.substr(8).c_str(), 0, MF_IO_INCLUDE_PLAIN);
    line.clear();
  }
  EXPECT_LT(read, 1000000u);
  EXPECT_EQ(mf_parse_error_flag, 1);
  EXPECT_EQ(msgs.count("Unable to open include file \"Makefile\": Too many open files"), 1)
      << msgs.all();
}

TEST_F(io_fixture, NulByteIsAnErrorAndReadingGoesOn) {
  FILE* f = std::fopen("a", "w");
  std::fwrite("ab\0cd\n", 1, 6, f);
  std::fclose(f);
  for (int mode : {MF_IO_MODE_STREAM, MF_IO_MODE_GNU}) {
    captured_messages msgs;
    open({"a"}, mode);
    EXPECT_EQ(read_all(), "abcd\n\n") << mode;
    EXPECT_EQ(mf_parse_error_flag, 1);
    EXPECT_TRUE(msgs.has("Invalid multibyte character: \\000")) << msgs.all();
    EXPECT_TRUE(msgs.has("File \"a\", line 1")) << msgs.all();
    mf_io_term();
    list_destroy(&files);
  }
}

TEST_F(io_fixture, NulBytesAnywhereInALineAreEachReported) {
  // Runs of NULs, one before the newline, a line of NULs only and a last
  // line without its newline: the other bytes all arrive, in order.
  static const char text[] = "\0\0x\0\n\0\0\0\ny\0z";
  FILE* f = std::fopen("a", "w");
  std::fwrite(text, 1, sizeof text - 1, f);
  std::fclose(f);
  for (int mode : {MF_IO_MODE_STREAM, MF_IO_MODE_GNU, MF_IO_MODE_BSD}) {
    captured_messages msgs;
    open({"a"}, mode);
    EXPECT_EQ(read_all(), "x\n\nyz\n") << mode;
    EXPECT_EQ(mf_parse_error_flag, 1);
    EXPECT_EQ(msgs.count("Invalid multibyte character: \\000"), 7) << msgs.all();
    EXPECT_TRUE(msgs.has("File \"a\", line 3")) << msgs.all();
    mf_io_term();
    list_destroy(&files);
  }
}

TEST_F(io_fixture, LineModesJoinContinuations) {
  dir.write("a", "a \\\n  b\nc\\\n   \nd\n");
  // GNU: the blank line ends the continuation; BSD: lines of their own.
  for (int mode : {MF_IO_MODE_GNU, MF_IO_MODE_BSD, MF_IO_MODE_SGI}) {
    open({"a"}, mode);
    EXPECT_EQ(read_all(), "a \\\n  b\nc\\\n   \nd\n\n") << mode;
    EXPECT_EQ(mf_io_spos_line(), 7) << mode;
    mf_io_term();
    list_destroy(&files);
  }
}

TEST_F(io_fixture, WideCharactersAndRefill) {
  dir.write("a", "abcdefghijklmn\nop");
  open({"a"});
  char32_t buf[16];
  EXPECT_EQ(mf_io_get_wstring_line(buf, 100), 8);
  EXPECT_EQ(buf[7], U'h');
  EXPECT_EQ(mf_io_get_wstring_line(buf, 100), 7);  // up to and with the newline
  EXPECT_EQ(buf[6], U'\n');
  EXPECT_EQ(mf_io_get_wstring_line(buf, 8), 3);  // "op" and the final newline
  EXPECT_EQ(mf_io_get_wstring_line(buf, 8), 0);
  EXPECT_EQ(buf[0], 0u);
}

TEST(MfIo, InitErrors) {
  temp_cwd dir;
  mkdir("d", 0755);
  captured_messages msgs;
  list_handle_t none = list_create(nullptr, 0);
  EXPECT_EQ(mf_io_init(none, nullptr, nullptr, 0, 0, 0), MF_ST_ERROR);
  EXPECT_TRUE(msgs.has("No description files specified"));
  mf_io_term();
  list_append(none, const_cast<char*>("d"));
  EXPECT_EQ(mf_io_init(none, nullptr, nullptr, 0, 0, 0), MF_ST_ERROR);
  mf_io_term();
  EXPECT_EQ(mf_io_parser_existent(), 0);
  EXPECT_EQ(mf_io_input(), 0);
  list_destroy(&none);
}

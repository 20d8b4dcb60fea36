// Comparison sessions, the line-matching engine, code sets and the text
// merge, driven with real files in a private directory.
#include <afd/afd.h>
#include <afd/diff_layout.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testing/support.h"

namespace {

struct Captured {
  std::string out, err;
};

void sink(int kind, const char* text, void* ctx) {
  auto* c = static_cast<Captured*>(ctx);
  (kind <= IMSG_KIND3 ? c->out : c->err) += text;
}

class Afd : public ::testing::Test {
 protected:
  tv_testing::TempDir tmp{"afd-test"};
  std::string dir = tmp.str();
  Captured cap;
  void SetUp() override {
    imsg_set_app_name("afdtest");
    imsg_set_sink(sink, &cap);
    unsetenv("TV_LANG_CODESET");
  }
  void TearDown() override { imsg_set_sink(nullptr, nullptr); }
  std::string file(const std::string& name, const std::string& text) {
    std::string p = dir + "/" + name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  afd_session_t* session(std::vector<std::string> paths, int* identical, bool blanks = false) {
    std::vector<char*> v;
    for (auto& p : paths) v.push_back(p.data());
    afd_session_t* s = nullptr;
    EXPECT_EQ(afd_create_session(static_cast<int>(v.size()), v.data(), &s), 0);
    if (!s) return nullptr;
    if (blanks) afd_set_ignore_blanks(s);
    EXPECT_EQ(afd_compare(s, identical), 0) << cap.err;
    return s;
  }
  static std::vector<afd_diff_entry_t> stream(afd_session_t* s) {
    std::vector<afd_diff_entry_t> all;
    afd_init_diff_stream(s, nullptr, nullptr);
    for (int guard = 0; guard < 1000000; ++guard) {
      int end = 0;
      afd_diff_entry_t e;
      EXPECT_EQ(afd_get_next_diff(s, &end, &e), 0);
      if (end) break;
      all.push_back(e);
    }
    return all;
  }
};

std::string lines(int from, int to, const std::string& tag = "line") {
  std::string r;
  for (int i = from; i <= to; ++i) r += tag + " " + std::to_string(i) + "\n";
  return r;
}

TEST_F(Afd, IdenticalFilesYieldNoDifferences) {
  auto a = file("a", lines(1, 50)), b = file("b", lines(1, 50));
  int identical = 0;
  afd_session_t* s = session({a, b}, &identical);
  EXPECT_EQ(identical, 1);
  int same = 0;
  afd_is_same_as_base(s, 1, &same);
  EXPECT_EQ(same, 1);
  EXPECT_TRUE(stream(s).empty());
  afd_destroy_session(s);
}

TEST_F(Afd, MiddleChangeUsesWholeFileNumbersAndHidesPrefixAndSuffix) {
  std::string base = lines(1, 400);
  std::string other = lines(1, 199) + "changed\n" + lines(201, 400);
  int identical = 0;
  afd_session_t* s = session({file("a", base), file("b", other)}, &identical);
  ASSERT_EQ(identical, 0);
  int P = 0, S = 0;
  auto entries = stream(s);
  afd_init_diff_stream(s, &P, &S);
  EXPECT_EQ(P, 199);
  EXPECT_GT(S, 100);  // the suffix scan stops 512 bytes short of the prefix
  EXPECT_LE(S, 200);
  ASSERT_FALSE(entries.empty());
  bool found = false;
  for (auto& e : entries) {
    if (e.kind != AFD_DIFF_CHANGED) continue;
    found = true;
    EXPECT_EQ(e.base_first, 200);
    EXPECT_EQ(e.base_last, 200);
    EXPECT_EQ(e.file_first, 200);
    EXPECT_EQ(e.file_last, 200);
    EXPECT_STREQ(afd_get_line_text(s, 0, 200), "line 200\n");
    EXPECT_STREQ(afd_get_line_text(s, 1, 200), "changed\n");
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(afd_get_line_text(s, 0, 199), nullptr);  // prefix line
  EXPECT_EQ(afd_get_line_text(s, 0, 400), nullptr);  // suffix line
  EXPECT_EQ(afd_get_line_text(s, 5, 200), nullptr);  // no such file
  afd_destroy_session(s);
}

TEST_F(Afd, InsertionBeforeFirstLineIsAfterLineZero) {
  int identical = 0;
  afd_session_t* s = session({file("a", "x\ny\n"), file("b", "new\nx\ny\n")}, &identical);
  auto entries = stream(s);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0].kind, AFD_DIFF_INSERTED);
  EXPECT_EQ(entries[0].base_first, 0);
  EXPECT_EQ(entries[0].base_last, 0);
  EXPECT_EQ(entries[0].file_first, 1);
  EXPECT_EQ(entries[0].file_last, 1);
  afd_destroy_session(s);
}

TEST_F(Afd, ThirdFileEqualToBaseGivesOnlyUnchangedEntries) {
  std::string base = lines(1, 30);
  int identical = 0;
  afd_session_t* s =
      session({file("a", base), file("b", lines(1, 10) + "X\n" + lines(12, 30)), file("c", base)},
              &identical);
  int same = 0;
  afd_is_same_as_base(s, 2, &same);
  EXPECT_EQ(same, 1);
  afd_is_same_as_base(s, 1, &same);
  EXPECT_EQ(same, 0);
  for (auto& e : stream(s))
    if (e.file == 2) {
      EXPECT_EQ(e.kind, AFD_DIFF_UNCHANGED);
    }
  afd_destroy_session(s);
}

TEST_F(Afd, LineLengthLimitAndNulBytes) {
  struct Case {
    const char* what;
    std::string text;
    bool ok;
    const char* message;
    const char* followup;
  };
  std::string l8000(8000, 'x'), l8001(8001, 'x');
  const Case cases[] = {
      {"8000 characters", "a\n" + l8000 + "\nb\n", true, "", ""},
      {"8001 characters", "a\n" + l8001 + "\nb\n", false, "contains a line exceeding 8000 bytes",
       "Use a different type manager"},
      {"NUL in the middle", std::string("a\nb\0c\nd\n", 8), false, "contains a '\\000'",
       "This program does not support"},
      {"NUL as the last byte", std::string("a\nb\n\0", 5), false, "contains a '\\000'",
       "This program does not support"},
      {"no final newline", "a\nlast", true, "", ""},
  };
  for (const Case& c : cases) {
    cap = {};
    auto a = file("a", "a\n"), b = file("b", c.text);
    std::vector<char*> v = {a.data(), b.data()};
    afd_session_t* s = nullptr;
    ASSERT_EQ(afd_create_session(2, v.data(), &s), 0);
    int identical = 0;
    EXPECT_EQ(afd_compare(s, &identical), c.ok ? 0 : 1) << c.what;
    EXPECT_NE(cap.err.find(c.message), std::string::npos) << c.what << ": " << cap.err;
    if (!c.ok) {
      EXPECT_NE(cap.err.find(c.followup), std::string::npos) << c.what;
    }
    afd_destroy_session(s);
  }
}

TEST_F(Afd, ReaderAcceptsContainerLineOfMarkerPlus8000) {
  std::string p = file("c", "^N " + std::string(8000, 'q') + "\nnext\n");
  afd_file_t r = {};
  r.stream = std::fopen(p.c_str(), "rb");
  r.file_size = 8005 + 5;
  r.name = p.data();
  int eof = 0;
  ASSERT_EQ(afd_read_long_line(&r, &eof), 0) << cap.err;
  EXPECT_EQ(r.length, 8004u);
  ASSERT_EQ(afd_read_long_line(&r, &eof), 0);
  EXPECT_STREQ(r.buffer, "next\n");
  ASSERT_EQ(afd_read_long_line(&r, &eof), 0);
  EXPECT_EQ(eof, 1);
  std::fclose(r.stream);
  std::free(r.buffer);
}

TEST_F(Afd, NotTextFollowUpNamesTheOperation) {
  struct Case {
    int code;
    const char* op;
    const char* followup;
  } cases[] = {
      {1, "compare", "This object's type does not support diff/merge of binary data."},
      {1, "create_version", "does not support check-in of binary data."},
      {1, "annotate", "(operation \"annotate\") does not support binary data."},
      {0, "tolvdiff", "tolvdiff does not support diff/merge of binary data."},
  };
  for (auto& c : cases) {
    cap = {};
    auto a = file("a", "a\n"), b = file("b", std::string("a\0\n", 3));
    std::vector<char*> v = {a.data(), b.data()};
    afd_session_t* s = nullptr;
    ASSERT_EQ(afd_create_session(2, v.data(), &s), 0);
    afd_set_operation_context(s, c.code, c.op);
    int identical = 0;
    EXPECT_EQ(afd_compare(s, &identical), 1);
    EXPECT_NE(cap.err.find(c.followup), std::string::npos) << c.op << ": " << cap.err;
    afd_destroy_session(s);
  }
}

// A base given in memory compares as the same text in a named file does:
// the same entries, the same base line texts, and the texts handed back.
TEST_F(Afd, BaseGivenInMemoryComparesAsTheNamedFile) {
  struct Case {
    const char* what;
    std::string base, text;
  };
  const Case cases[] = {
      {"middle change", lines(1, 20), lines(1, 9) + "new\n" + lines(11, 20)},
      {"identical", lines(1, 5), lines(1, 5)},
      {"empty base", "", lines(1, 3)},
      {"empty text", lines(1, 3), ""},
      {"moved block", lines(1, 10) + lines(11, 30, "moved"), lines(11, 30, "moved") + lines(1, 10)},
      {"no final newline", "a\nb\nc", "a\nB\nc"},
      // Tables sized from a small file grow as a larger one's lines come.
      {"empty base, long text", "", lines(1, 3000)},
      {"short base, long text", "a\n", lines(1, 1500) + "a\n" + lines(1501, 2600)},
      {"long base, short text", lines(1, 2200), lines(7, 7)},
      {"a line a byte", std::string(1000, '\n'), std::string(999, '\n') + "x\n"},
  };
  for (const Case& c : cases) {
    cap = {};
    int want_identical = -1, identical = -1;
    afd_session_t* named = session({file("base", c.base), file("new", c.text)}, &want_identical);
    ASSERT_NE(named, nullptr) << c.what;
    std::string path = file("given_new", c.text);
    afd_session_t* s = nullptr;
    ASSERT_EQ(afd_create_session_given_base("pred", c.base.data(),
                                            static_cast<int64_t>(c.base.size()), path.c_str(), &s),
              0)
        << c.what << ": " << cap.err;
    ASSERT_EQ(afd_compare(s, &identical), 0) << c.what << ": " << cap.err;
    EXPECT_EQ(identical, want_identical) << c.what;
    EXPECT_STREQ(afd_get_file_name(s, 0), "pred");
    auto want = stream(named), got = stream(s);
    ASSERT_EQ(got.size(), want.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(0, std::memcmp(&got[i], &want[i], sizeof got[i])) << c.what << " entry " << i;
      if (got[i].kind != AFD_DIFF_UNCHANGED && got[i].kind != AFD_DIFF_CHANGED) continue;
      for (int l = got[i].base_first; l <= got[i].base_last; ++l) {
        EXPECT_STREQ(afd_get_line_text(s, 0, static_cast<unsigned>(l)),
                     afd_get_line_text(named, 0, static_cast<unsigned>(l)))
            << c.what << " line " << l;
      }
    }
    const char* text = nullptr;
    int64_t size = -1;
    ASSERT_EQ(afd_get_file_text(s, 1, &text, &size), 0) << c.what;
    EXPECT_EQ(std::string(text, static_cast<size_t>(size)), c.text) << c.what;
    ASSERT_EQ(afd_get_file_text(s, 0, &text, &size), 0) << c.what;
    EXPECT_EQ(std::string(text, static_cast<size_t>(size)), c.base) << c.what;
    EXPECT_EQ(afd_get_file_text(s, 2, &text, &size), 1);
    afd_destroy_session(s);
    afd_destroy_session(named);
  }
}

// A given base is held to the text checks of a file, under its given name;
// the named file's own failures keep their messages.
TEST_F(Afd, GivenBaseAndItsFileAreCheckedAsFiles) {
  const std::string nul("a\n\0b\n", 5);
  std::string ok = file("ok", "a\n");
  afd_session_t* s = nullptr;
  ASSERT_EQ(afd_create_session_given_base("pred", nul.data(), 5, ok.c_str(), &s), 0);
  afd_set_operation_context(s, 1, "create_version");
  int identical = 0;
  EXPECT_EQ(afd_compare(s, &identical), 1);
  EXPECT_NE(cap.err.find("\"pred\" is not a 'text file': it contains a '\\000'"), std::string::npos)
      << cap.err;
  EXPECT_NE(cap.err.find("does not support check-in of binary data."), std::string::npos);
  afd_destroy_session(s);

  cap = {};
  s = nullptr;
  std::string missing = dir + "/missing";
  EXPECT_EQ(afd_create_session_given_base("pred", "a\n", 2, missing.c_str(), &s), 1);
  EXPECT_EQ(s, nullptr);
  EXPECT_NE(cap.err.find(missing), std::string::npos) << cap.err;
  cap = {};
  EXPECT_EQ(afd_create_session_given_base("pred", "a\n", 2, dir.c_str(), &s), 1);
  EXPECT_NE(cap.err.find(dir), std::string::npos) << cap.err;
}

// Two 128-byte lines whose 64-bit hashes agree must still differ.
TEST_F(Afd, HashCollisionIsNotTakenForEquality) {
  std::string s1, s2;
  for (int k = 0; k < 128; ++k) {
    bool even = __builtin_popcount(static_cast<unsigned>(k)) % 2 == 0;
    s1 += even ? 'a' : 'b';
    s2 += even ? 'b' : 'a';
  }
  s1 += "\n";
  s2 += "\n";
  auto h = [](const std::string& t) {
    uint64_t x = 0;
    for (unsigned char c : t) x = x + ((x << 7) ^ c);
    return x;
  };
  ASSERT_EQ(h(s1), h(s2));  // the fixture really collides
  int identical = 0;
  afd_session_t* s = session(
      {file("a", "top\n" + s1 + "bottom\n"), file("b", "top\n" + s2 + "bottom\n")}, &identical);
  ASSERT_EQ(identical, 0);
  auto entries = stream(s);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0].kind, AFD_DIFF_CHANGED);
  EXPECT_EQ(entries[0].base_first, 2);
  EXPECT_EQ(entries[0].base_last, 2);
  afd_destroy_session(s);
}

TEST_F(Afd, IgnoringBlanksMakesBlankChangesIdentical) {
  int identical = 0;
  afd_session_t* s =
      session({file("a", "a b\n  c\td \n"), file("b", "a   b\nc d\n")}, &identical, true);
  EXPECT_EQ(identical, 1);
  afd_destroy_session(s);
  s = session({file("a", "a b\n"), file("b", "ab\n")}, &identical, true);
  EXPECT_EQ(identical, 0);
  afd_destroy_session(s);
}

TEST_F(Afd, IgnoringBlanksAcrossARegionFindsOnlyTheRealChange) {
  // Hundreds of region lines whose blanks differ between the files, some
  // folding to a new text and some left as they stand, repeats among them:
  // each line must be keyed by its own folded text, not a neighbour's.
  std::string a, b;
  for (int i = 1; i <= 600; ++i) {
    std::string w = "w" + std::to_string(i % 7 == 0 ? 7 : i);
    if (i % 3 == 0) {
      a += "  " + w + "\t\tx  y \n";
      b += w + " x y\n";
    } else {
      a += w + " x y\n";
      b += i == 301 ? "changed 301\n" : "\t" + w + "   x\ty\n";
    }
  }
  int identical = 0;
  afd_session_t* s = session({file("a", a), file("b", b)}, &identical, true);
  ASSERT_EQ(identical, 0);
  std::vector<afd_diff_entry_t> changes;
  for (auto& e : stream(s))
    if (e.kind != AFD_DIFF_UNCHANGED) changes.push_back(e);
  afd_destroy_session(s);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].kind, AFD_DIFF_CHANGED);
  EXPECT_EQ(changes[0].base_first, 301);
  EXPECT_EQ(changes[0].base_last, 301);
  EXPECT_EQ(changes[0].file_first, 301);
  EXPECT_EQ(changes[0].file_last, 301);
}

// The line entries' arena is sized from the regions: a three-line file
// against a long one, and regions of more distinct lines than a full block
// holds, with and without folded copies, must each find every real change.
TEST_F(Afd, ShortAndLongRegionsFindEveryChange) {
  struct Case {
    int base_lines, other_lines;
    bool blanks;
  };
  for (const Case& c : {Case{3, 3, false}, Case{3, 3, true}, Case{3, 40000, true},
                        Case{60000, 60000, false}, Case{60000, 60000, true}}) {
    SCOPED_TRACE(std::to_string(c.base_lines) + "/" + std::to_string(c.other_lines) +
                 (c.blanks ? " blanks" : ""));
    // Every line distinct; with blanks ignored the base's lines fold to the
    // other's.  The other edits line 2 and, as long as the base, the line
    // before its last: the region between spans every line but two.
    const int last_edit = c.other_lines == c.base_lines ? c.base_lines - 1 : 2;
    std::string a, b;
    for (int i = 1; i <= c.base_lines; ++i)
      a += (c.blanks ? "  distinct\t" : "distinct ") + std::to_string(i) + " of a region\n";
    for (int i = 1; i <= c.other_lines; ++i)
      b += i == 2 || i == last_edit ? "edited " + std::to_string(i) + "\n"
                                    : "distinct " + std::to_string(i) + " of a region\n";
    int identical = 0;
    afd_session_t* s = session({file("a", a), file("b", b)}, &identical, c.blanks);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(identical, 0);
    std::vector<afd_diff_entry_t> changes;
    for (auto& e : stream(s))
      if (e.kind != AFD_DIFF_UNCHANGED) changes.push_back(e);
    afd_destroy_session(s);
    std::vector<std::vector<int>> want = {{AFD_DIFF_CHANGED, 2, 2, 2, 2}};
    if (last_edit != 2)
      want.push_back({AFD_DIFF_CHANGED, last_edit, last_edit, last_edit, last_edit});
    if (c.other_lines > c.base_lines)
      want.push_back(
          {AFD_DIFF_INSERTED, c.base_lines, c.base_lines, c.base_lines + 1, c.other_lines});
    std::vector<std::vector<int>> got;
    for (auto& e : changes)
      got.push_back({e.kind, static_cast<int>(e.base_first), static_cast<int>(e.base_last),
                     static_cast<int>(e.file_first), static_cast<int>(e.file_last)});
    EXPECT_EQ(got, want);
  }
}

// Blank runs at the edges of the eight-byte steps of the folding test, and
// bytes it must not take for a lone blank: each pair is compared inside a
// region (the first lines differ) with blanks ignored.
TEST_F(Afd, IgnoringBlanksAtWordEdges) {
  struct Case {
    const char *a, *b;
    bool same;
  } cases[] = {
      {"abcdefg  hij", "abcdefg hij", true},              // a pair across the first step
      {"abcdefghijklmno  p", "abcdefghijklmno p", true},  // across the second
      {"abcdefg  hijklmnopqrstuvwx", "abcdefg hijklmnopqrstuvwx", true},  // between whole steps
      {"abcdefghijklmno  pqrstuvwxyz", "abcdefghijklmno pqrstuvwxyz", true},
      {"abcdefg  hijklmn", "abcdefg hijklmn", true},      // before a last step that meets it
      {"abcdefgh  ijklmnop", "abcdefgh ijklmnop", true},  // at a step's start
      {"abcdefghijklmnop  ", "abcdefghijklmnop", true},   // trailing, after whole steps
      {"abcdefgh ijklmno ", "abcdefgh ijklmno", true},    // trailing, in the last step
      {"abcdefg\thij", "abcdefg hij", true},              // a tab in a step
      {" abcdefgh", "abcdefgh", true},                    // leading
      {"abc  d", "abc d", true},                          // short lines
      {"abcdefghijklmnop q", "abcdefghijklmnopq", false},
      {"abcdefg h", "abcdefgh", false},
      {"abcdefg\x01h", "abcdefg\x01 h", false},  // a control byte is no blank
      {"abcdefg\x01 h", "abcdefg\x01  h", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + "|" + c.b);
    int identical = 0;
    afd_session_t* s = session(
        {file("a", std::string("1\n") + c.a + "\n"), file("b", std::string("2\n") + c.b + "\n")},
        &identical, true);
    ASSERT_NE(s, nullptr);
    int last = 0;
    for (auto& e : stream(s))
      if (e.kind != AFD_DIFF_UNCHANGED) last = std::max(last, static_cast<int>(e.base_last));
    afd_destroy_session(s);
    EXPECT_EQ(last, c.same ? 1 : 2);
  }
}

TEST_F(Afd, StrictPrefixLeavesShorterRegionEmpty) {
  int identical = 0;
  afd_session_t* s = session({file("a", lines(1, 5)), file("b", lines(1, 8))}, &identical);
  auto entries = stream(s);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, AFD_DIFF_INSERTED);
  EXPECT_EQ(entries[0].base_first, 5);
  EXPECT_EQ(entries[0].file_first, 6);
  EXPECT_EQ(entries[0].file_last, 8);
  afd_destroy_session(s);
}

TEST_F(Afd, SuffixScanKeepsClearOfThePrefix) {
  // The only difference lies within 512 bytes of the start: the backward
  // scan stops 512 bytes short, so the region still holds the change.
  int identical = 0;
  afd_session_t* s =
      session({file("a", "x\n" + lines(1, 20)), file("b", "y\n" + lines(1, 20))}, &identical);
  auto entries = stream(s);
  int P = -1, S = -1;
  afd_init_diff_stream(s, &P, &S);
  EXPECT_EQ(P, 0);
  EXPECT_EQ(S, 0);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0].kind, AFD_DIFF_CHANGED);
  EXPECT_EQ(entries[0].base_first, 1);
  EXPECT_EQ(entries[0].base_last, 1);
  afd_destroy_session(s);
}

TEST_F(Afd, MovedBlockShowsAsMovedKinds) {
  // Block of 60 lines moved from the front to the back of 200 others.
  std::string moved = lines(1, 60, "moved"), rest = lines(1, 200, "rest");
  int identical = 0;
  afd_session_t* s = session({file("a", "head\n" + moved + rest + "tail\n"),
                              file("b", "head\n" + rest + moved + "tail\n")},
                             &identical);
  bool in = false, out = false;
  for (auto& e : stream(s)) {
    in |= e.kind == AFD_DIFF_INSERTED_MOVED;
    out |= e.kind == AFD_DIFF_DELETED_MOVED;
  }
  EXPECT_TRUE(in || out);
  afd_destroy_session(s);
}

// Lines a classic script shows for a stream: removed base lines and added
// file lines (a moved block counts on both sides).
int script_lines(const std::vector<afd_diff_entry_t>& entries) {
  int n = 0;
  for (auto& e : entries) {
    if (e.kind == AFD_DIFF_CHANGED || e.kind == AFD_DIFF_DELETED ||
        e.kind == AFD_DIFF_DELETED_MOVED)
      n += e.base_last - e.base_first + 1;
    if (e.kind == AFD_DIFF_CHANGED || e.kind == AFD_DIFF_INSERTED ||
        e.kind == AFD_DIFF_INSERTED_MOVED)
      n += e.file_last - e.file_first + 1;
  }
  return n;
}

// Lines of the smallest script: both lengths less twice a longest common
// subsequence.
int minimal_lines(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<int> row(b.size() + 1, 0), next(b.size() + 1, 0);
  for (size_t i = a.size(); i-- > 0;) {
    for (size_t j = b.size(); j-- > 0;)
      next[j] = a[i] == b[j] ? row[j + 1] + 1 : std::max(row[j], next[j + 1]);
    std::swap(row, next);
  }
  return static_cast<int>(a.size() + b.size()) - 2 * row[0];
}

std::string joined(const std::vector<std::string>& v) {
  std::string r;
  for (auto& l : v) r += l;
  return r;
}

// Blocks of distinct lines put in another order: the script shows only the
// blocks outside the largest in-order set, as small as the minimal one.
TEST_F(Afd, ReorderedBlocksGiveTheMinimalScript) {
  struct Case {
    std::vector<int> sizes, order;
    int minimal;
  } const cases[] = {
      {{10, 100}, {1, 0}, 20},
      {{100, 10}, {1, 0}, 20},
      {{30, 5, 80, 80}, {2, 0, 3, 1}, 70},
      {{10, 30, 50, 30}, {2, 0, 3, 1}, 80},
      {{80, 20, 5, 30}, {2, 1, 3, 0}, 110},
      {{60, 60, 60, 60}, {3, 2, 1, 0}, 360},
  };
  int n = 0;
  for (auto& c : cases) {
    std::vector<std::string> blocks;
    for (size_t k = 0; k < c.sizes.size(); ++k)
      blocks.push_back(lines(1, c.sizes[k], "b" + std::to_string(k)));
    std::string a = "head\n", b = "head\n";
    for (size_t k = 0; k < c.sizes.size(); ++k) {
      a += blocks[k];
      b += blocks[static_cast<size_t>(c.order[k])];
    }
    int identical = 0;
    std::string tag = std::to_string(n++);
    afd_session_t* s =
        session({file("a" + tag, a + "tail\n"), file("b" + tag, b + "tail\n")}, &identical);
    ASSERT_NE(s, nullptr);
    auto entries = stream(s);
    EXPECT_EQ(script_lines(entries), c.minimal) << "case " << tag;
    afd_destroy_session(s);
  }
}

// Random edits and block moves: with distinct lines the script is exactly
// the minimal one; with few distinct lines it stays close to it.
TEST_F(Afd, EditedAndMovedTextStaysNearTheMinimalScript) {
  std::mt19937 rng(777);
  for (int round = 0; round < 60; ++round) {
    bool distinct = round % 2 == 0;
    std::vector<std::string> a;
    int n = 50 + static_cast<int>(rng() % 250);
    for (int i = 0; i < n; ++i)
      a.push_back(distinct ? "u" + std::to_string(i) + "\n"
                           : "t" + std::to_string(rng() % 6) + "\n");
    auto b = a;
    int edits = 1 + static_cast<int>(rng() % 12), fresh = 0;
    for (int e = 0; e < edits; ++e) {
      size_t at = rng() % b.size();
      switch (rng() % 4) {
        case 0:
          b.insert(b.begin() + static_cast<long>(at), "new" + std::to_string(fresh++) + "\n");
          break;
        case 1:
          if (b.size() > 1) b.erase(b.begin() + static_cast<long>(at));
          break;
        case 2:
          b[at] = "chg" + std::to_string(fresh++) + "\n";
          break;
        default: {
          size_t len = 1 + rng() % 40, to = rng() % b.size();
          if (at + len > b.size()) len = b.size() - at;
          std::vector<std::string> blk(b.begin() + static_cast<long>(at),
                                       b.begin() + static_cast<long>(at + len));
          b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + len));
          if (to > b.size()) to = b.size();
          b.insert(b.begin() + static_cast<long>(to), blk.begin(), blk.end());
        }
      }
    }
    std::string tag = std::to_string(round);
    int identical = 0;
    afd_session_t* s =
        session({file("a" + tag, joined(a)), file("b" + tag, joined(b))}, &identical);
    ASSERT_NE(s, nullptr);
    int minimal = minimal_lines(a, b), got = identical ? 0 : script_lines(stream(s));
    if (distinct)
      EXPECT_EQ(got, minimal) << "round " << round;
    else
      EXPECT_LE(got, minimal + minimal / 20 + 2) << "round " << round;
    afd_destroy_session(s);
  }
}

// Applying the stream of file j as an edit script to the base rebuilds j,
// for random edits of low-uniqueness text (moves, repeats, blank lines).
TEST_F(Afd, StreamRebuildsEveryFileFromTheBase) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 40; ++round) {
    std::vector<std::string> base;
    int n = 20 + static_cast<int>(rng() % 300);
    for (int i = 0; i < n; ++i) base.push_back("t" + std::to_string(rng() % 12) + "\n");
    int files = 2 + static_cast<int>(rng() % 3);
    std::vector<std::vector<std::string>> texts = {base};
    for (int f = 1; f < files; ++f) {
      auto t = base;
      int edits = 1 + static_cast<int>(rng() % 15);
      for (int e = 0; e < edits && !t.empty(); ++e) {
        size_t at = rng() % t.size();
        switch (rng() % 4) {
          case 0:
            t.insert(t.begin() + static_cast<long>(at), "new" + std::to_string(rng() % 5) + "\n");
            break;
          case 1:
            t.erase(t.begin() + static_cast<long>(at));
            break;
          case 2:
            t[at] = "chg" + std::to_string(rng() % 7) + "\n";
            break;
          default: {
            size_t len = 1 + rng() % 8, to = rng() % t.size();
            if (at + len > t.size()) len = t.size() - at;
            std::vector<std::string> blk(t.begin() + static_cast<long>(at),
                                         t.begin() + static_cast<long>(at + len));
            t.erase(t.begin() + static_cast<long>(at), t.begin() + static_cast<long>(at + len));
            if (to > t.size()) to = t.size();
            t.insert(t.begin() + static_cast<long>(to), blk.begin(), blk.end());
          }
        }
      }
      texts.push_back(t);
    }
    std::vector<std::string> paths;
    for (size_t f = 0; f < texts.size(); ++f) {
      std::string all;
      for (auto& l : texts[f]) all += l;
      paths.push_back(file("f" + std::to_string(f), all));
    }
    int identical = 0;
    afd_session_t* s = session(paths, &identical);
    ASSERT_NE(s, nullptr);
    if (identical) {
      afd_destroy_session(s);
      continue;
    }
    auto entries = stream(s);
    int P = 0;
    afd_init_diff_stream(s, &P, nullptr);
    for (int f = 1; f < files; ++f) {
      // Rebuild: walk the base; a deletion drops base lines, an insertion adds file lines.
      std::vector<std::string> out(texts[0].begin(), texts[0].begin() + P);
      int next_base = P + 1, next_file = P + 1;
      for (auto& e : entries) {
        if (e.file != f) continue;
        int upto = (e.kind == AFD_DIFF_INSERTED || e.kind == AFD_DIFF_INSERTED_MOVED)
                       ? e.base_first
                       : e.base_first - 1;
        ASSERT_GE(upto + 1, next_base) << "round " << round << " file " << f;
        next_file += upto + 1 - next_base;
        for (int b = next_base; b <= upto; ++b) out.push_back(texts[0][static_cast<size_t>(b - 1)]);
        next_base = upto + 1;
        switch (e.kind) {
          case AFD_DIFF_UNCHANGED:
            ASSERT_EQ(e.file_first, next_file) << "round " << round;
            for (int b = e.base_first; b <= e.base_last; ++b)
              out.push_back(texts[0][static_cast<size_t>(b - 1)]);
            next_base = e.base_last + 1;
            next_file = e.file_last + 1;
            break;
          case AFD_DIFF_CHANGED:
          case AFD_DIFF_INSERTED:
          case AFD_DIFF_INSERTED_MOVED:
            ASSERT_EQ(e.file_first, next_file) << "round " << round;
            for (int l = e.file_first; l <= e.file_last; ++l) {
              const char* t = afd_get_line_text(s, f, static_cast<unsigned>(l));
              ASSERT_NE(t, nullptr);
              out.push_back(t);
            }
            if (e.kind == AFD_DIFF_CHANGED) next_base = e.base_last + 1;
            next_file = e.file_last + 1;
            break;
          default:
            ASSERT_EQ(e.file_first, next_file - 1) << "round " << round;
            next_base = e.base_last + 1;
            break;
        }
      }
      size_t base_rest = static_cast<size_t>(next_base - 1);
      for (size_t b = base_rest; b < texts[0].size(); ++b) out.push_back(texts[0][b]);
      EXPECT_EQ(out, texts[static_cast<size_t>(f)]) << "round " << round << " file " << f;
    }
    afd_destroy_session(s);
  }
}

TEST_F(Afd, SideWidthArithmetic) {
  struct {
    int columns, width;
  } cases[] = {{80, 38}, {20, 38}, {400, 127}, {100, 48}, {0, 38}, {85, 40}};
  for (auto& c : cases) EXPECT_EQ(diff_report_side_width(c.columns), c.width) << c.columns;
}

TEST_F(Afd, CodeSetDetection) {
  struct {
    std::string text;
    int codeset;
  } cases[] = {
      {"", KS_CODESET_ASCII},
      {"plain ascii\n", KS_CODESET_ASCII},
      {"\xa4\xb3\xa4\xf3\xa4\xcb\xa4\xc1\xa4\xcf\n", KS_CODESET_EUCJP},  // EUC-JP
      {"\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd\n", KS_CODESET_SJIS},   // Shift-JIS
      {"\x1b$B$3$s$K$A$O\x1b(B\n", KS_CODESET_ISO2022JP},                // ISO-2022-JP
      {"\x8e\xb1\x8e\xb2", KS_CODESET_EUCJP},  // half-width kana in EUC-JP
  };
  for (auto& c : cases)
    EXPECT_EQ(ks_codeset_detect_codeset(reinterpret_cast<const unsigned char*>(c.text.data()),
                                        static_cast<int>(c.text.size())),
              c.codeset)
        << c.text;
}

TEST_F(Afd, CodeSetConversionRoundTrip) {
  ks_codeset_lang_t* l = ks_codeset_init_language();
  ASSERT_NE(l, nullptr);
  std::string euc = "\xa4\xb3\xa4\xf3\xa4\xcb\xa4\xc1\xa4\xcf\n";
  std::string sjis = "\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd\n";
  char* buf = nullptr;
  int size = 0, len = 0;
  char* r = afd_convert_codeset(l, KS_CODESET_EUCJP, KS_CODESET_SJIS, euc.c_str(),
                                static_cast<int>(euc.size()), &buf, &size, &len);
  ASSERT_NE(r, nullptr) << cap.err;
  EXPECT_EQ(std::string(r, static_cast<size_t>(len)), sjis);
  r = afd_convert_codeset(l, KS_CODESET_SJIS, KS_CODESET_EUCJP, sjis.c_str(),
                          static_cast<int>(sjis.size()), &buf, &size, &len);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(r, static_cast<size_t>(len)), euc);
  // No conversion from ASCII, between equal sets, or from ISO-2022-JP.
  EXPECT_EQ(afd_convert_codeset(l, 0, 2, "x", 1, &buf, &size, &len), nullptr);
  EXPECT_EQ(afd_convert_codeset(l, 1, 1, "x", 1, &buf, &size, &len), nullptr);
  EXPECT_EQ(afd_convert_codeset(l, 3, 2, "x", 1, &buf, &size, &len), nullptr);
  // A small target reports that the text did not fit.
  char small[2];
  int produced = 0;
  EXPECT_EQ(
      ks_codeset_convert_encodings(l, 1, 2, reinterpret_cast<const unsigned char*>(euc.data()),
                                   static_cast<int>(euc.size()), small, 2, &produced),
      3);
  std::free(buf);
  ks_codeset_exit(l);
}

TEST_F(Afd, WesternLocaleWithCodeSetVariableWarnsAndNeverConverts) {
  setenv("TV_LANG_CODESET", "EUC", 1);
  int identical = 0;
  afd_session_t* s = session({file("a", "x\n"), file("b", "y\n")}, &identical);
  int fc = 0, lc = 0;
  EXPECT_EQ(afd_get_codeset_info(s, &fc, &lc), 0);
  EXPECT_NE(cap.err.find("Disabling any language codeset conversions"), std::string::npos)
      << cap.err;
  afd_destroy_session(s);
  unsetenv("TV_LANG_CODESET");
}

// ------------------------------------------------------------------ merge

struct Answers {
  std::vector<int> given;
  std::vector<int> defaults;
  size_t next = 0;
};
Answers* g_answers = nullptr;

int scripted(afd_session_t*, afd_diff_entry_t*, int dflt) {
  g_answers->defaults.push_back(dflt);
  return g_answers->next < g_answers->given.size() ? g_answers->given[g_answers->next++]
                                                   : AFD_ANSWER_NO;
}

class AfdMerge : public Afd {
 protected:
  int merge(std::vector<std::string> paths, const std::string& out, int mode,
            afd_merge_ask_fn ask = nullptr, bool in_place = false) {
    int identical = 0;
    afd_session_t* s = session(paths, &identical);
    if (!s) return -1;
    afd_merge_report_t* m =
        in_place ? afd_merge_init_report_in_place(s, out.c_str(), mode, ask, 0)
                 : afd_merge_init_report(s, const_cast<char*>(out.c_str()), mode, ask, nullptr, 0);
    if (!m) {
      afd_destroy_session(s);
      return -1;
    }
    afd_init_diff_stream(s, nullptr, nullptr);
    int failed = 0;
    for (;;) {
      int end = 0;
      afd_diff_entry_t e;
      if (afd_get_next_diff(s, &end, &e)) failed = 1;
      if (failed || end) break;
      if (afd_merge_queue_diff(m, &e)) failed = 1;
    }
    int r = afd_merge_term(m, failed);
    afd_destroy_session(s);
    return r;
  }
};

TEST_F(AfdMerge, NonOverlappingChangesMergeAutomatically) {
  std::string base = lines(1, 40);
  std::string c1 = lines(1, 4) + "one\n" + lines(6, 40);
  std::string c2 = lines(1, 30) + "two\nextra\n" + lines(31, 40);
  std::string want = lines(1, 4) + "one\n" + lines(6, 30) + "two\nextra\n" + lines(31, 40);
  std::string out = dir + "/out";
  ASSERT_EQ(merge({file("b", base), file("c1", c1), file("c2", c2)}, out, AFD_MQ_AUTO_ABORT), 0)
      << cap.err;
  EXPECT_EQ(read(out), want);
  EXPECT_NE(cap.out.find("Automatic: Applying CHANGE from file 2 [line 5]"), std::string::npos)
      << cap.out;
}

// Edits of two contributors kept apart merge to both sets of edits.
TEST_F(AfdMerge, DisjointRandomEditsMergeToBoth) {
  std::mt19937 rng(777);
  auto edit = [&](std::vector<std::string> t, const std::string& tag) {
    std::vector<std::string> out;
    for (size_t i = 0; i < t.size(); ++i) {
      unsigned r = rng() % 20;
      if (r == 0) continue;                                                 // delete
      if (r == 1) out.push_back(tag + " new " + std::to_string(i) + "\n");  // insert before
      if (r == 2) {
        out.push_back(tag + " chg " + std::to_string(i) + "\n");  // change
        continue;
      }
      out.push_back(t[i]);
    }
    return out;
  };
  auto join = [](const std::vector<std::string>& v) {
    std::string r;
    for (auto& l : v) r += l;
    return r;
  };
  for (int round = 0; round < 10; ++round) {
    std::vector<std::string> base;
    int n = 40 + static_cast<int>(rng() % 400);
    for (int i = 0; i < n; ++i) base.push_back("line " + std::to_string(i) + "\n");
    size_t h = base.size() / 2;
    std::vector<std::string> head(base.begin(), base.begin() + static_cast<long>(h - 5));
    std::vector<std::string> mid(base.begin() + static_cast<long>(h - 5),
                                 base.begin() + static_cast<long>(h + 5));
    std::vector<std::string> tail(base.begin() + static_cast<long>(h + 5), base.end());
    std::string e1 = join(edit(head, "one")), e2 = join(edit(tail, "two"));
    std::string c1 = e1 + join(mid) + join(tail), c2 = join(head) + join(mid) + e2;
    std::string out = dir + "/out" + std::to_string(round);
    ASSERT_EQ(
        merge({file("b", join(base)), file("c1", c1), file("c2", c2)}, out, AFD_MQ_AUTO_ABORT), 0)
        << "round " << round << cap.out;
    EXPECT_EQ(read(out), e1 + join(mid) + e2) << "round " << round;
  }
}

TEST_F(AfdMerge, SameChangeInBothContributorsAppliesOnce) {
  std::string base = lines(1, 10), c = lines(1, 4) + "same\n" + lines(6, 10);
  std::string out = dir + "/out";
  ASSERT_EQ(merge({file("b", base), file("c1", c), file("c2", c)}, out, AFD_MQ_AUTO_ABORT), 0)
      << cap.err;
  EXPECT_EQ(read(out), c);
}

TEST_F(AfdMerge, ConflictInAbortModeRemovesTheOutput) {
  std::string out = dir + "/out";
  EXPECT_EQ(merge({file("b", lines(1, 10)), file("c1", lines(1, 4) + "A\n" + lines(6, 10)),
                   file("c2", lines(1, 4) + "B\n" + lines(6, 10))},
                  out, AFD_MQ_AUTO_ABORT),
            1);
  EXPECT_NE(access(out.c_str(), F_OK), 0);
  EXPECT_NE(cap.out.find("No Automatic Decision Possible"), std::string::npos);
  EXPECT_NE(cap.err.find("Aborting..."), std::string::npos);
  // Nothing of the private working directory is left beside the output.
  std::string cmd = "test -z \"$(ls -A '" + dir + "' | grep tolvdiff)\"";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST_F(AfdMerge, TwoFilesAskEveryChangeAndDecliningKeepsTheBase) {
  Answers a;
  a.given = {AFD_ANSWER_NO};
  g_answers = &a;
  std::string base = lines(1, 10), out = dir + "/out";
  ASSERT_EQ(merge({file("b", base), file("c1", lines(1, 4) + "X\n" + lines(6, 10))}, out,
                  AFD_MQ_AUTO_ASK, scripted),
            0);
  EXPECT_EQ(read(out), base);
  EXPECT_EQ(a.defaults, std::vector<int>{AFD_ANSWER_YES});
  EXPECT_NE(cap.out.find("Keeping ORIGINAL text from file 1 (BASE) [line 5]"), std::string::npos)
      << cap.out;
  g_answers = nullptr;
}

TEST_F(AfdMerge, AbortAnswerFailsTheMerge) {
  Answers a;
  a.given = {AFD_ANSWER_ABORT};
  g_answers = &a;
  std::string out = dir + "/out";
  EXPECT_EQ(merge({file("b", lines(1, 10)), file("c1", lines(1, 4) + "X\n" + lines(6, 10))}, out,
                  AFD_MQ_AUTO_ASK, scripted),
            1);
  EXPECT_NE(access(out.c_str(), F_OK), 0);
  g_answers = nullptr;
}

TEST_F(AfdMerge, ExistingOutputIsNeverReplaced) {
  std::string out = file("out", "keep me\n");
  EXPECT_EQ(merge({file("b", "a\n"), file("c1", "b\n"), file("c2", "a\n")}, out, AFD_MQ_AUTO_ABORT),
            -1);
  EXPECT_EQ(read(out), "keep me\n");
  EXPECT_NE(cap.err.find("Unable to open file"), std::string::npos);
}

// Files on both sides of the size up to which a file is read rather than
// mapped, in one merge whose line table grows from the heap into a mapping.
TEST_F(AfdMerge, SmallAndLargeFilesMergeTogether) {
  std::string base = lines(1, 8000);
  std::string c1 = lines(1, 4) + "one\n" + lines(6, 8000);
  std::string c2 = lines(1, 100) + lines(7901, 8000);
  ASSERT_GT(base.size(), size_t{64} << 10);
  ASSERT_LT(c2.size(), size_t{4} << 10);
  std::string out = dir + "/out";
  ASSERT_EQ(merge({file("b", base), file("c1", c1), file("c2", c2)}, out, AFD_MQ_AUTO_ABORT,
                  nullptr, true),
            0)
      << cap.err;
  EXPECT_EQ(read(out), lines(1, 4) + "one\n" + lines(6, 100) + lines(7901, 8000));
}

// The in-place form (a caller's own private name): the same result, no
// private directory beside it, nothing left by an abort, and a file already
// at the name never written through.
TEST_F(AfdMerge, InPlaceOutputMergesAbortsAndRefusesLikeTheLinkedOne) {
  std::string base = lines(1, 20);
  std::string c1 = lines(1, 4) + "one\n" + lines(6, 20);
  std::string c2 = lines(1, 14) + "two\n" + lines(16, 20);
  std::string b = file("b", base), f1 = file("c1", c1), f2 = file("c2", c2);
  std::string linked = dir + "/linked", placed = dir + "/placed";
  ASSERT_EQ(merge({b, f1, f2}, linked, AFD_MQ_AUTO_ABORT), 0) << cap.err;
  ASSERT_EQ(merge({b, f1, f2}, placed, AFD_MQ_AUTO_ABORT, nullptr, true), 0) << cap.err;
  EXPECT_EQ(read(placed), read(linked));
  std::string no_private = "test -z \"$(ls -A '" + dir + "' | grep tolvdiff)\"";
  EXPECT_EQ(std::system(no_private.c_str()), 0);

  std::string conflict = dir + "/conflict";
  EXPECT_EQ(merge({b, f1, file("c3", lines(1, 4) + "other\n" + lines(6, 20))}, conflict,
                  AFD_MQ_AUTO_ABORT, nullptr, true),
            1);
  EXPECT_NE(access(conflict.c_str(), F_OK), 0);

  std::string kept = file("kept", "keep me\n");
  EXPECT_EQ(merge({b, f1, f2}, kept, AFD_MQ_AUTO_ABORT, nullptr, true), -1);
  EXPECT_EQ(read(kept), "keep me\n");
  std::string target = file("target", "target\n"), link = dir + "/link";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(merge({b, f1, f2}, link, AFD_MQ_AUTO_ABORT, nullptr, true), -1);
  EXPECT_EQ(read(target), "target\n");
}

}  // namespace

TEST(AfdLayout, CentredHeadersAndCells) {
  EXPECT_EQ(afd_layout_centred("ab", 7), "--ab---");
  EXPECT_EQ(afd_layout_centred("abcdef", 4), "abcd");
  struct Case {
    const char* raw;
    int w;
    const char* cell;
    bool cut;
  } cases[] = {
      {"x\r\n", 4, "x", false},  // a carriage return never reaches the cell
      {"a\tb\n", 12, "a       b", false},
      {"abcdef\n", 3, "abc", true},
      {"", 3, "", false},
  };
  for (auto& c : cases) {
    bool cut = !c.cut;
    EXPECT_EQ(afd_layout_cell(c.raw, c.w, &cut), c.cell) << c.raw;
    EXPECT_EQ(cut, c.cut) << c.raw;
  }
}

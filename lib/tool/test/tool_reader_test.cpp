// The loop's line reader: line ends, "^" continuation, long lines, a last
// line without a newline, time-outs in and between lines.
#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <deque>

#include "tool/tool_reader.h"

namespace {

// A source that hands out scripted pieces: text, or a time-out ("\x01T").
struct Script {
  std::deque<std::string> pieces;
};

long script_source(void* ctx, char* buf, size_t size, int) {
  auto* s = static_cast<Script*>(ctx);
  if (s->pieces.empty()) return 0;
  std::string piece = s->pieces.front();
  if (piece == "\x01T") {
    s->pieces.pop_front();
    return TOOL_SRC_TIMEOUT;
  }
  size_t n = std::min(size, piece.size());
  std::memcpy(buf, piece.data(), n);
  if (n == piece.size())
    s->pieces.pop_front();
  else
    s->pieces.front().erase(0, n);
  return static_cast<long>(n);
}

// Every result of the reader until the end, a time-out written "<T>".
std::vector<std::string> read_all(std::deque<std::string> pieces) {
  Script s{std::move(pieces)};
  tool_reader r(script_source, &s);
  std::vector<std::string> out;
  for (int guard = 0; guard < 100; ++guard) {
    std::string line;
    tool_read_result got = r.next(line, 1000, nullptr);
    if (got == TOOL_READ_END) break;
    out.push_back(got == TOOL_READ_TIMEOUT ? "<T>" : line);
  }
  return out;
}

TEST(ToolReader, LinesContinuationsAndTimeOuts) {
  struct Case {
    const char* name;
    std::deque<std::string> in;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"plain lines", {"a b\nc\n"}, {"a b", "c"}},
      {"empty lines stay", {"\n\nx\n"}, {"", "", "x"}},
      {"last line without newline is run", {"list\nquit"}, {"list", "quit"}},
      {"odd caret joins", {"add -name a^\n-user b\n"}, {"add -name a -user b"}},
      {"three carets join, two stay", {"a^^^\nb\n"}, {"a^^ b"}},
      {"even carets end the line", {"a^^\nb\n"}, {"a^^", "b"}},
      {"continuation at end of input", {"a^\n"}, {"a "}},
      {"pieces split anywhere",
       {"rem", "ove -frw ^", "\n-name nob", "ody\n"},
       {"remove -frw  -name nobody"}},
      {"time-out between lines", {"a\n", "\x01T", "b\n"}, {"a", "<T>", "b"}},
      {"time-out inside a line waits on", {"ab", "\x01T", "c\n"}, {"abc"}},
      {"time-out inside a continued line waits on", {"a^\n", "\x01T", "b\n"}, {"a b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_all(c.in), c.want) << c.name;
}

TEST(ToolReader, LongLineReadWhole) {
  std::string big(100000, 'x');
  EXPECT_EQ(read_all({big + "\nnext\n"}), (std::vector<std::string>{big, "next"}));
}

TEST(ToolReader, MultibyteTrailBytesAreNoCarets) {
  // Under a multibyte locale "^" are counted as characters: a UTF-8 text
  // has no trail byte '^', so the count agrees with the bytes.
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
  EXPECT_EQ(tool_trailing_carets("\xc3\xa9^", 3), 1u);
  EXPECT_EQ(tool_trailing_carets("\xc3\xa9^^", 4), 2u);
  EXPECT_EQ(tool_trailing_carets("^\xc3\xa9", 3), 0u);
  std::setlocale(LC_CTYPE, "C");
  EXPECT_EQ(tool_trailing_carets("a^^^", 4), 3u);
}

TEST(ToolReader, SourceFailureKeepsErrno) {
  auto failing = [](void*, char*, size_t, int) -> long {
    errno = EIO;
    return TOOL_SRC_ERROR;
  };
  tool_reader r(failing, nullptr);
  std::string line;
  int err = 0;
  EXPECT_EQ(r.next(line, -1, &err), TOOL_READ_ERROR);
  EXPECT_EQ(err, EIO);
}

}  // namespace

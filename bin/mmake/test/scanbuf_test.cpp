// Scanner buffers: refill in small pieces, growth for a long token, the end
// of input, and the multibyte copy of a match.

#include <clocale>
#include <string>

#include "mmake/mf_scanbuf.h"
#include "mmake_test_util.h"

namespace {

std::u32string g_source;
size_t g_at = 0;
int g_calls = 0;

// Like the input stack: at most 8 characters, stopping after a newline.
int fake_read(char32_t* buf, int count) {
  ++g_calls;
  if (count > 8) count = 8;
  int n = 0;
  while (n < count && g_at < g_source.size()) {
    buf[n] = g_source[g_at++];
    if (buf[n++] == U'\n') break;
  }
  if (n < count) buf[n] = 0;
  return n;
}

struct scanner_fixture : ::testing::Test {
  mf_scanner_t s{"mf_test_yy_"};
  void SetUp() override {
    s.read = fake_read;
    g_at = 0;
    g_calls = 0;
  }
  void TearDown() override { mf_scan_release(&s); }
  std::u32string read_all() {
    std::u32string out;
    for (char32_t c; (c = mf_scan_input(&s)) != MF_SCAN_EOF;) out.push_back(c);
    return out;
  }
};

}  // namespace

TEST_F(scanner_fixture, ReadsEverythingInSmallRefills) {
  g_source = U"a: b\n\tcmd\nlast";
  EXPECT_EQ(read_all(), g_source);
  EXPECT_GE(g_calls, 4);  // the refills stop at newlines and at 8
  EXPECT_EQ(s.shr_text, nullptr);
  // The next scan starts on an empty, refillable buffer.
  g_source = U"again\n";
  g_at = 0;
  EXPECT_EQ(read_all(), U"again\n");
}

TEST_F(scanner_fixture, LongTokenGrowsTheArray) {
  g_source = std::u32string(70000, U'x') + U" tail";
  mf_scan_restart(&s, nullptr);
  mf_scan_mark_text(&s);  // one token from the start: all of it must be kept
  std::u32string got;
  for (int i = 0; i < 70000; ++i) got.push_back(mf_scan_input(&s));
  EXPECT_EQ(got, std::u32string(70000, U'x'));
  EXPECT_EQ(s.cur->size, 2 * MF_SCAN_BUF_SIZE);
  EXPECT_EQ(s.text_start, 0u);
  EXPECT_EQ(read_all(), U" tail");
}

TEST_F(scanner_fixture, WideCharactersAndMultibyteCopy) {
  EXPECT_EQ(mf_scan_char_class(U'\u4e2d'), 1u);
  EXPECT_EQ(mf_scan_char_class(U'a'), static_cast<unsigned>('a'));
  const char* old = setlocale(LC_CTYPE, nullptr);
  std::string saved = old ? old : "C";
  if (setlocale(LC_CTYPE, "C.UTF-8")) {
    g_source = U"\u4e2d:\n";
    EXPECT_EQ(read_all(), g_source);
    std::u32string big(50, U'\u4e2d');
    const char* mb = mf_scan_mb_copy(&s, big.c_str());
    EXPECT_EQ(std::string(mb).size(), 150u);
    EXPECT_GE(s.shr_size, 50 * MB_CUR_MAX + 81);
  }
  setlocale(LC_CTYPE, saved.c_str());
  EXPECT_STREQ(mf_scan_mb_copy(&s, U"abc"), "abc");
}

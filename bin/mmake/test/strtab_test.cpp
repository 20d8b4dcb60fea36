// The target table's interning table: numbering in entry order, lookups of
// present and absent texts across growth, and stored texts that never move.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../src/mf_strtab.h"

namespace {

// Texts that stress the comparison: prefixes of one another, equal lengths
// with one byte apart, the empty text, runs of eight-byte words, and one
// longer than the packed blocks take.
std::vector<std::string> awkward_texts() {
  std::vector<std::string> v = {"",         "a",         "ab",       "abc",
                                "abcdefgh", "abcdefghi", "abcdefgH", "f1.o",
                                "f1.c",     "f10.o",     "f1.o ",    std::string(1, '\x01')};
  v.push_back(std::string(20000, 'x'));
  v.push_back(std::string(20000, 'x') + "y");
  for (int i = 0; i < 30000; ++i) v.push_back("dir/sub/f" + std::to_string(i) + ".o");
  return v;
}

TEST(MfStrtab, NumbersInEntryOrderAndFindsEveryTextAfterGrowth) {
  MfStrtab t;
  const std::vector<std::string> texts = awkward_texts();
  std::vector<const char*> first_address;
  for (size_t i = 0; i < texts.size(); ++i) {
    bool is_new = false;
    ASSERT_EQ(t.enter(texts[i], &is_new), i) << texts[i].substr(0, 40);
    EXPECT_TRUE(is_new);
    first_address.push_back(t.c_str(i));
  }
  ASSERT_EQ(t.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    bool is_new = true;
    EXPECT_EQ(t.enter(texts[i], &is_new), i);
    EXPECT_FALSE(is_new);
    EXPECT_EQ(t.find(texts[i]), i);
    // Growth of the index never moves a text: callers keep these pointers.
    EXPECT_EQ(t.c_str(i), first_address[i]);
    EXPECT_EQ(t.view(i), texts[i]);
    EXPECT_EQ(t.c_str(i)[texts[i].size()], '\0');
  }
  EXPECT_EQ(t.size(), texts.size());
}

TEST(MfStrtab, AbsentTextsAreNotFound) {
  MfStrtab t;
  EXPECT_EQ(t.find("f1.o"), MfStrtab::npos);  // nothing entered yet
  for (const std::string& s : awkward_texts()) t.enter(s);
  for (const char* absent : {"abcd", "abcdefg", "abcdefghij", "f1.", "f1.oo", "dir/sub/f30000.o",
                             "dir/sub/f1.c", "dir/sub/f", "b"})
    EXPECT_EQ(t.find(absent), MfStrtab::npos) << absent;
  EXPECT_EQ(t.find(std::string(20000, 'x') + "z"), MfStrtab::npos);
  EXPECT_EQ(t.find(std::string(19999, 'x')), MfStrtab::npos);
}

TEST(MfStrtab, FindsStoredTextsByAddressOnly) {
  MfStrtab t;
  EXPECT_EQ(t.find_stored("f1.o"), MfStrtab::npos);  // no block yet
  const std::vector<std::string> texts = awkward_texts();
  for (const std::string& s : texts) t.enter(s);
  for (size_t i = 0; i < texts.size(); ++i) {
    const char* stored = t.c_str(i);
    ASSERT_EQ(t.find_stored(stored), i) << texts[i].substr(0, 40);
    // An equal text elsewhere, and addresses inside or just past a stored
    // text (the bytes before them read as some number), are no text's.
    EXPECT_EQ(t.find_stored(texts[i].c_str()), MfStrtab::npos);
    EXPECT_EQ(t.find_stored(stored + texts[i].size() + 1), MfStrtab::npos);
    if (!texts[i].empty()) {
      EXPECT_EQ(t.find_stored(stored + 1), MfStrtab::npos);
    }
  }
}

}  // namespace

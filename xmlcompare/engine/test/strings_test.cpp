// The string table: sorted unique numbers within the message range, and
// texts that callers quote.

#include "xmlc/strings.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(StringsTest, TableIsSortedAndHoldsTheQuotedTexts) {
  ASSERT_GT(xmlc_string_count(), 200u);
  for (size_t i = 0; i < xmlc_string_count(); ++i) {
    const unsigned id = xmlc_string_id_at(i);
    EXPECT_GE(id, 61200u);
    EXPECT_LE(id, 61670u);
    if (i) {
      EXPECT_LT(xmlc_string_id_at(i - 1), id);
    }
    EXPECT_NE(xmlc_string(id), nullptr);
  }
  const struct {
    unsigned id;
    const char* text;
  } cases[] = {
      {61207,
       "The maximum number of contributors that can be compared or merged at one time is 7."},
      {61208,
       "Internal Error in '%s'.\r\n\r\nPlease report this problem to Quintor Technical "
       "Support.\r\n"},
      {61256, "Character code for alternate glyph must be in the range 0 to 255."},
      {61262, "Illegal value in character or entity reference"},
      {61263, "String conversion error:\n%s"},
      {61350, "XML Compare"},
      {61356, "Alternate Glyph For Character \"%s\""},
      {61500, "xml"},
      {61534, "1.0"},
      {61619, "moved,   resolved automatically"},
      {61633, "resolved by contributor 7 (no value)"},
      {61667, "%s: MBCS support is not yet implemented."},
  };
  for (const auto& c : cases) EXPECT_STREQ(xmlc_string(c.id), c.text) << c.id;
  EXPECT_EQ(xmlc_string(61200), nullptr);
  EXPECT_EQ(xmlc_text(1), "");
  const char* usage = xmlc_string(61657);
  ASSERT_NE(usage, nullptr);
  EXPECT_NE(std::strstr(usage, "xmlcompare -xme/rge"), nullptr);
  EXPECT_EQ(xmlc_format(61216, "b.xml"), "'Base' contributor already defined:\r\n\r\n\tb.xml");
  EXPECT_EQ(xmlc_sprintf("%0600d", 7).size(), 600u);
}

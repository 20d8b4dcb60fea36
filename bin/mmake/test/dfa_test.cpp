// The scanners' matcher against a reference matcher: every short text over
// an alphabet whose letters the rules split in different ways, stepped in
// turn through one lazily built automaton, accepts by the same rule.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "../src/mf_dfa.h"

namespace {

TEST(MfDfa, LazyEdgesAgreeWithAReferenceOnEveryShortText) {
  // Rules that treat b, c and d alike in one state and apart in the next,
  // a negated class, a rule reached only through a digit, and two classes
  // of one size that must stay apart.
  const std::vector<std::string> rules = {"ab",     "a[b-d]e", "[a-d]+z", "[^a-c]+", "d[0-9]",
                                          "[a-z]+", "c?0",     "[ab]d0",  "[bc]d0"};
  MfDfa d;
  std::string err;
  ASSERT_TRUE(d.build({}, rules, &err)) << err;
  std::vector<std::regex> ref;
  for (const std::string& r : rules) ref.emplace_back(r);
  const std::string alphabet = "abcdez09 ";
  std::vector<std::string> texts = {""};
  for (size_t from = 0, len = 0; len < 4; ++len) {
    const size_t to = texts.size();
    for (size_t i = from; i < to; ++i)
      for (char c : alphabet) texts.push_back(texts[i] + c);
    from = to;
  }
  for (const std::string& t : texts) {
    if (t.empty()) continue;
    int want = -1;
    for (size_t r = 0; r < ref.size() && want < 0; ++r)
      if (std::regex_match(t, ref[r])) want = static_cast<int>(r);
    int s = d.start(false);
    for (char c : t) {
      if (s < 0) break;
      s = d.step(s, static_cast<unsigned char>(c));
    }
    EXPECT_EQ(s < 0 ? -1 : d.accept(s), want) << '"' << t << '"';
  }
}

}  // namespace

// Value strings: searches, substrings, capacity rules and comparisons.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sum/sum_string.h"

namespace {

TEST(SumString, FindRules) {
  struct Case {
    const char* text;
    int got;
    int want;
  };
  SUM_String xx("xx"), abc("abc"), abcabc("abcabc"), aaa("aaa"), bcbc("xbcbc");
  const Case cases[] = {
      {"Find('x',1) skips the start byte", xx.Find('x', 1), -1},
      {"Find('x',0)", xx.Find('x', 0), 0},
      {"Find('b',3) at the end", abc.Find('b', 3), -1},
      {"Find('b',-1)", abc.Find('b', -1), -1},
      {"Find(empty)", abc.Find(""), -1},
      {"Find(null)", abc.Find(static_cast<const char*>(nullptr)), -1},
      {"Find(char)", abc.Find('c'), 2},
      {"Find(NUL)", abc.Find('\0'), -1},
      {"Find(text,start) begins after start", abcabc.Find("abc", 0), 0},
      {"Find(text,1)", abcabc.Find("bc", 1), 4},
      {"Find(text,start past end)", abcabc.Find("bc", 6), -1},
      {"FindNC", abcabc.FindNC('c', 2, 6), 5},
      {"ReverseFind('bc')", abcabc.ReverseFind("bc"), 4},
      {"ReverseFind('aa') does not overlap", aaa.ReverseFind("aa"), 0},
      {"ReverseFind(empty)", abcabc.ReverseFind(""), -1},
      {"ReverseFind(null)", abcabc.ReverseFind(static_cast<const char*>(nullptr)), -1},
      {"ReverseFind(missing)", abcabc.ReverseFind("zz"), -1},
      {"ReverseFind(char)", bcbc.ReverseFind('b'), 3},
      {"ReverseFind(char missing)", bcbc.ReverseFind('q'), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.text;
}

TEST(SumString, Substrings) {
  SUM_String abc("abc"), abcdef("abcdef");
  struct Case {
    SUM_String got;
    const char* want;
  };
  const Case cases[] = {
      {abc.Left(10), "abc"},        {abc.Right(2), "bc"},      {abc.Mid(3), ""},
      {abc.Mid(7, 2), ""},          {abcdef.Mid(4, 10), "ef"}, {abcdef.Mid(1, 2), "bc"},
      {abcdef.MidNC(2, 6), "cdef"}, {abc.Left(-1), ""},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(static_cast<const char*>(c.got), c.want);
    EXPECT_EQ(c.got.GetCapacity(), c.got.GetLength() + 1);
  }
}

TEST(SumString, CapacityRules) {
  SUM_String s;
  EXPECT_EQ(s.GetCapacity(), 1);
  char* b = s.GetBuffer(100);
  std::strcpy(b, "ab");
  s.ReleaseBuffer(2);
  EXPECT_EQ(s.GetCapacity(), 101);
  SUM_String copy(s);
  EXPECT_EQ(copy.GetCapacity(), 101);
  EXPECT_STREQ(static_cast<const char*>(copy), "ab");

  // Assignment reuses a large-enough buffer and never shrinks it.
  copy = "xyz";
  EXPECT_EQ(copy.GetCapacity(), 101);
  // operator+= always allocates exactly.
  copy += "!";
  EXPECT_EQ(copy.GetCapacity(), 5);
  SUM_String t("q");
  t += copy;  // strlen + capacity of the other
  EXPECT_EQ(t.GetCapacity(), 1 + 5);
  EXPECT_STREQ(static_cast<const char*>(t), "qxyz!");

  // ReleaseBuffer(-1) keeps the NUL the caller wrote.
  SUM_String r;
  std::strcpy(r.GetBuffer(10), "xyz");
  r.ReleaseBuffer(-1);
  EXPECT_STREQ(static_cast<const char*>(r), "xyz");

  // Self-assignment through the text pointer.
  SUM_String self("same");
  self = static_cast<const char*>(self);
  EXPECT_STREQ(static_cast<const char*>(self), "same");
  self = self;
  EXPECT_STREQ(static_cast<const char*>(self), "same");

  s.Empty();
  EXPECT_EQ(s.GetCapacity(), 1);
  EXPECT_TRUE(s.IsEmpty());
}

TEST(SumString, FormatMeasuresFirst) {
  SUM_String s;
  s.GetBuffer(20);
  s.ReleaseBuffer(0);
  s.Format("%d", 7);
  EXPECT_STREQ(static_cast<const char*>(s), "7");
  EXPECT_EQ(s.GetCapacity(), 21);

  // Far beyond the old fixed formatting buffer: nothing overflows.
  std::string big(100000, 'z');
  s.Format("<%s>", big.c_str());
  EXPECT_EQ(s.GetLength(), 100002);
  EXPECT_EQ(s[0], '<');
  EXPECT_EQ(s[100001], '>');
}

TEST(SumString, ComparisonAndConcatenation) {
  SUM_String empty, a("a"), b("b");
  EXPECT_TRUE(empty == static_cast<const char*>(nullptr));
  EXPECT_EQ(empty.Compare(static_cast<const char*>(nullptr)), 0);
  EXPECT_TRUE(a < b);
  EXPECT_TRUE(b > a);
  EXPECT_TRUE(a <= a);
  EXPECT_TRUE(a != b);
  EXPECT_EQ(SUM_String("ABC").CompareNoCase("abc"), 0);
  EXPECT_STREQ(static_cast<const char*>(a + b), "ab");
  EXPECT_STREQ(static_cast<const char*>(a + "c"), "ac");
  EXPECT_STREQ(static_cast<const char*>("c" + a), "ca");
  EXPECT_STREQ(static_cast<const char*>(a + static_cast<const char*>(nullptr)), "a");
  SUM_String n(static_cast<const char*>(nullptr), 5);
  EXPECT_TRUE(n.IsEmpty());
}

TEST(SumString, EmptyTextsNeverShareWrites) {
  SUM_String a, b;
  char* pa = a;  // a buffer of its own, to write into
  EXPECT_EQ(a.GetCapacity(), 1);
  pa[0] = '\0';
  std::strcpy(b.GetBuffer(3), "xyz");
  b.ReleaseBuffer();
  SUM_String c, d(c), e("");
  e = c;
  c.ReleaseBuffer(0);
  c.Format("%s", "");
  EXPECT_TRUE(c.IsEmpty());
  EXPECT_TRUE(d.IsEmpty());
  EXPECT_TRUE(e.IsEmpty());
  EXPECT_STREQ(static_cast<const char*>(b), "xyz");
  static_cast<char*>(e)[0] = '\0';
  SUM_String f;
  EXPECT_EQ(f.GetLength(), 0);
  EXPECT_EQ(SUM_String("abcabc").FindNC("bc", 1, 6), 4);
  EXPECT_EQ(SUM_String("abcabc").FindNC("bc", 6, 6), -1);
}

TEST(SumStringList, ListConventions) {
  SUM_StringList l;
  EXPECT_EQ(l.length(), 0u);
  EXPECT_EQ(l.capacity(), 0u);
  l.append("a");
  EXPECT_EQ(l.capacity(), 32u);
  for (int i = 1; i < 33; ++i) l.append(SUM_String("x"));
  EXPECT_EQ(l.length(), 33u);
  EXPECT_EQ(l.capacity(), 64u);
  EXPECT_EQ(l.find("x"), 1);

  SUM_StringList three(3), three2(3);
  EXPECT_EQ(three.length(), 3u);
  EXPECT_TRUE(three[2].IsEmpty());
  EXPECT_TRUE(three == three2);

  SUM_StringList abc;
  abc.append("a");
  abc.append("b");
  abc.append("c");
  SUM_StringList bc(abc);
  bc.remove(0);
  ASSERT_EQ(bc.length(), 2u);
  EXPECT_STREQ(static_cast<const char*>(bc[0]), "b");
  EXPECT_STREQ(static_cast<const char*>(bc[1]), "c");
  SUM_StringList one;
  one.append("z");
  one.remove(0);
  EXPECT_TRUE(one.is_empty());
  EXPECT_EQ(SUM_StringList().find("a"), -1);

  SUM_StringList ab, ba;
  ab.append("a");
  ab.append("b");
  ba.append("b");
  ba.append("a");
  EXPECT_TRUE(ab != ba);
  ab = ab;
  EXPECT_EQ(ab.length(), 2u);
  ab.insert("c", ab.length());
  EXPECT_STREQ(static_cast<const char*>(ab[2]), "c");
  ab.prepend("0");
  EXPECT_STREQ(static_cast<const char*>(ab[0]), "0");
}

TEST(SumStringList, AppendingOwnElementWhileGrowing) {
  SUM_StringList l;
  for (int i = 0; i < 32; ++i) {
    SUM_String s;
    s.Format("e%d", i);
    l.append(s);
  }
  ASSERT_EQ(l.capacity(), 32u);
  l.append(l[5]);  // the storage grows while its own element is the argument
  EXPECT_EQ(l.capacity(), 64u);
  EXPECT_STREQ(static_cast<const char*>(l[32]), "e5");
  l.insert(l[0], 1);
  EXPECT_STREQ(static_cast<const char*>(l[1]), "e0");
}

}  // namespace

// The element tree: reading, both writers, round trips and refusals; and
// storage areas.

#include <gtest/gtest.h>

#include <string>

#include "sum/sum_stg_area.h"
#include "sum/xml_element.h"
#include "sum_capture.h"

namespace {

class SumXml : public testing::Test {
 protected:
  void SetUp() override { sum_test_home(); }
};

XML_Element sample() {
  XML_Element a("a");
  a.sub_elements().append(XML_Element("b", "x"));
  a.sub_elements().append(XML_Element("c"));
  return a;
}

TEST_F(SumXml, WritesBothForms) {
  SUM_String out("junk");
  ASSERT_EQ(sample().string(out, 1), 0);
  EXPECT_STREQ(static_cast<const char*>(out), "<a>\n  <b>x\n  </b>\n  <c>\n  </c>\n</a>\n");
  ASSERT_EQ(sample().string(out, 0), 0);
  EXPECT_STREQ(static_cast<const char*>(out), "<a><b>x</b><c></c></a>");
}

TEST_F(SumXml, ReadsDocuments) {
  XML_Element e;
  ASSERT_EQ(XML_Element::parse("  <a>  x  y  </a>\n", e), 0);
  EXPECT_STREQ(static_cast<const char*>(e.name), "a");
  EXPECT_STREQ(static_cast<const char*>(e.text), "x  y");
  EXPECT_TRUE(e.is_leaf());

  ASSERT_EQ(XML_Element::parse("<a><b>1</b><b>2</b></a>", e), 0);
  ASSERT_EQ(e.sub_elements().length(), 2u);
  EXPECT_STREQ(static_cast<const char*>(e.sub_elements()[1].text), "2");
  EXPECT_FALSE(e.is_leaf());

  // The last text run wins; written back, a leaf shows only its text.
  ASSERT_EQ(XML_Element::parse("<a>x<b>y</b>z</a>", e), 0);
  EXPECT_STREQ(static_cast<const char*>(e.text), "z");
  EXPECT_EQ(e.sub_elements().length(), 1u);
  SUM_String out;
  ASSERT_EQ(e.string(out, 0), 0);
  EXPECT_STREQ(static_cast<const char*>(out), "<a>z</a>");

  ASSERT_EQ(XML_Element::parse("<a/></a/>", e), 0);  // a start tag named "a/"
  EXPECT_STREQ(static_cast<const char*>(e.name), "a/");
  ASSERT_EQ(XML_Element::parse("<>x></>x>", e), 0);  // "<>" runs to the next ">"
  EXPECT_STREQ(static_cast<const char*>(e.name), ">x");
  ASSERT_EQ(XML_Element::parse("<a>&amp; 1 > 0</a>", e), 0);
  EXPECT_STREQ(static_cast<const char*>(e.text), "&amp; 1 > 0");
}

TEST_F(SumXml, MalformedDocumentsGive1072) {
  const char* bad[] = {
      "",
      "   \n\t",
      "<a>",
      "<a></b>",
      "<a></a>trailing",
      "<a></a><b></b>",
      "text<a></a>",
      "<a x=\"1\"></a>",
      "<?xml version=\"1.0\"?><a></a>",
      "<",
      "</",
      "<a><",
      "</a>",
      "<a>text",
      "<a>\xE9\xFF</a",
  };
  for (const char* doc : bad) {
    XML_Element e;
    EXPECT_EQ(XML_Element::parse(doc, e), 1072) << doc;
  }
}

TEST_F(SumXml, RoundTripsThroughBothWriters) {
  XML_Element root("config");
  XML_Element streams("streams");
  for (int i = 0; i < 40; ++i) {
    SUM_String n;
    n.Format("s%d", i);
    XML_Element s("stream");
    s.sub_elements().append(XML_Element("name", n));
    s.sub_elements().append(XML_Element("note", "a > b & \"q\""));
    s.sub_elements().append(XML_Element("empty"));
    streams.sub_elements().append(s);
  }
  root.sub_elements().append(streams);
  root.sub_elements().append(XML_Element("x y", "inner  spaces"));
  for (int indent : {0, 1}) {
    SUM_String doc;
    ASSERT_EQ(root.string(doc, indent), 0);
    XML_Element back;
    ASSERT_EQ(XML_Element::parse(doc, back), 0) << indent;
    EXPECT_TRUE(back == root) << indent;
  }
  XML_Element copy(root), assigned;
  assigned = root;
  assigned = assigned;
  EXPECT_TRUE(copy == root);
  EXPECT_TRUE(assigned == root);
  copy.sub_elements()[0].sub_elements().remove(0);
  EXPECT_TRUE(copy != root);
}

TEST_F(SumXml, WriterRefusesWhatCannotReadBack) {
  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {{"", ""}, {"a>b", ""}, {"/a", ""}, {"a", "x<y"}};
  for (const Case& c : cases) {
    XML_Element root("root");
    root.sub_elements().append(XML_Element(c.name, c.text));
    SUM_String out;
    EXPECT_EQ(root.string(out, 1), 1072) << c.name << c.text;
    EXPECT_EQ(XML_Element(c.name, c.text).string(out, 0), 1072) << c.name << c.text;
  }
}

TEST_F(SumXml, NestingIsBounded) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<d>";
  XML_Element e;
  EXPECT_EQ(XML_Element::parse(deep.c_str(), e), 1072);

  std::string ok;
  for (int i = 0; i < XML_MAX_DEPTH; ++i) ok += "<d>";
  for (int i = 0; i < XML_MAX_DEPTH; ++i) ok += "</d>";
  ASSERT_EQ(XML_Element::parse(ok.c_str(), e), 0);
  SUM_String out;
  EXPECT_EQ(e.string(out, 0), 0);
  EXPECT_EQ(std::string(static_cast<const char*>(out)), ok);

  XML_Element chain("d");
  for (int i = 0; i < XML_MAX_DEPTH + 2; ++i) {
    XML_Element parent("d");
    parent.sub_elements().append(XML_Element());
    parent.sub_elements()[0] = std::move(chain);
    chain = std::move(parent);
  }
  EXPECT_EQ(chain.string(out, 1), 1072);
}

TEST_F(SumXml, TokensAndLists) {
  XML_TokenList toks;
  ASSERT_EQ(XML_Token::tokenize(" <a> t </a> ", toks), 0);
  ASSERT_EQ(toks.length(), 3u);
  EXPECT_EQ(toks[0].kind, XML_Token::START);
  EXPECT_EQ(toks[1].kind, XML_Token::TEXT);
  EXPECT_STREQ(static_cast<const char*>(toks[1].text), "t");
  EXPECT_EQ(toks[2].kind, XML_Token::END);
  EXPECT_EQ(toks.find(toks[0]), -1);  // tokens have no equality
  EXPECT_TRUE(XML_TokenList() == XML_TokenList());
  EXPECT_FALSE(toks == toks);
  XML_TokenList fresh(2);
  EXPECT_EQ(fresh[1].kind, XML_Token::NONE);

  XML_ElementList l;
  l.append(XML_Element("a"));
  EXPECT_EQ(l.find(XML_Element("a")), 0);
  EXPECT_TRUE(l[0].is_null() == 0);
  EXPECT_TRUE(XML_Element().is_null());
}

TEST(SumStgArea, AllocatesFromItsArea) {
  SUM_StgArea area;
  ASSERT_FALSE(area.is_null());
  void* a = area.alloc(100);
  void* b = area.alloc(100);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(a, b);
  EXPECT_GE(stg_area_used(area), 200u);
}

}  // namespace

// The raw-markup parser: events with the file's own spelling.
#include "expxml2/xmlparser.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

class Recorder : public XMLParser {
 public:
  Recorder() : XMLParser(1, 1) {}
  std::vector<std::string> events;
  void handle_start_element(void*, const char* name, const char** pairs) override {
    std::string e = std::string("start ") + name;
    for (const char** p = pairs; *p; ++p) e += std::string(" [") + *p + "]";
    events.push_back(e);
    if (std::string(name) == "boom") throw std::runtime_error("boom");
  }
  void handle_end_element(void*, const char* name) override {
    events.push_back(std::string("end ") + name);
  }
  void handle_character_data(void*, const char* t, int n) override {
    events.push_back("text " + std::string(t, n));
  }
  void handle_cdata_section(void*, const char* t, int n) override {
    events.push_back("cdata " + std::string(t, n));
  }
  void handle_doctype(void*, const char* t, int n) override {
    events.push_back("doctype " + std::string(t, n));
  }
  void handle_comment(void*, const char* t, int n) override {
    events.push_back("comment " + std::string(t, n));
  }
  void handle_xmldecl(void*, const char** pairs) override {
    std::string e = "xmldecl";
    for (const char** p = pairs; *p; ++p) e += std::string(" [") + *p + "]";
    events.push_back(e);
  }
  void handle_processing_instruction(void*, const char* t, const char* d) override {
    events.push_back(std::string("pi ") + t + "|" + d);
  }
};

std::vector<std::string> feed(const std::vector<std::string>& pieces, int* ok = nullptr) {
  Recorder r;
  r.start_root();
  int good = 1;
  for (size_t i = 0; i < pieces.size() && good; ++i)
    good = r.parse(pieces[i].data(), static_cast<int>(pieces[i].size()), i + 1 == pieces.size());
  r.end_root();
  if (ok) *ok = good;
  return r.events;
}

TEST(XmlParser, EventsKeepTheFileSpelling) {
  const auto ev =
      feed({"<?xml version='1.0'?>\n<!DOCTYPE a [<!ENTITY e \"x\">]>\n"
            "<a x='1&amp;2' y=\"it's\" z='a>b'><!--c-->t&lt;u<![CDATA[<raw>]]><?p d?><b/></a>\n"});
  const std::vector<std::string> want = {"xmldecl [version] [1.0]",
                                         "doctype <!DOCTYPE a [<!ENTITY e \"x\">]>",
                                         "start a [x] [1&amp;2] [y] [it's] [z] [a>b]",
                                         "comment c",
                                         "text t&lt;u",
                                         "cdata <raw>",
                                         "pi p|d",
                                         "start b",
                                         "end b",
                                         "end a"};
  EXPECT_EQ(ev, want);
}

TEST(XmlParser, StartTagSplitAcrossBlocksIsDeliveredOnce) {
  const auto ev = feed({"<root><ele", "m a='1'", ">x</elem></root>"});
  const std::vector<std::string> want = {"start root", "start elem [a] [1]", "text x", "end elem",
                                         "end root"};
  EXPECT_EQ(ev, want);
}

// UTF-16 reaches the default handler converted in pieces, so a long start
// tag arrives cut, at places inside its values ('>' among them) too.
TEST(XmlParser, TagsCutByTheEncodingsConversionMatchTheirUtf8Events) {
  std::string doc = "<r a='1&amp;2'>";
  for (int i = 0; i < 40; ++i) {
    const std::string fill(static_cast<size_t>(i * 61 % 1500), i % 2 ? '>' : 'w');
    doc += "<e" + std::to_string(i) + " x = '" + fill + "' y=\"q'" + fill + "\"" +
           (i % 3 ? "/>" : ">t</e" + std::to_string(i) + ">");
  }
  doc += "</r>";
  std::string utf16 = "\xff\xfe";
  for (char c : doc) utf16 += std::string{c, '\0'};
  const auto want = feed({doc});
  ASSERT_EQ(want.size(), 40u + 40u + 14u + 2u);
  EXPECT_EQ(feed({utf16}), want);
  EXPECT_EQ(want[1], "start e0 [x] [] [y] [q']");
  EXPECT_EQ(want[4],
            "start e1 [x] [" + std::string(61, '>') + "] [y] [q'" + std::string(61, '>') + "]");
}

// A document type sends every tag through its raw text; without one, tags
// that hold nothing to expand are taken as expat read them.  Both ways must
// give the same events.
TEST(XmlParser, TagsTakenAsParsedMatchTagsReadFromTheirText) {
  const std::vector<std::string> tags = {
      "<e/>",
      "<e></e>",
      "<e a=\"1\" b='2'/>",
      "<e a='x\"y' b=\"it's\">t</e>",
      "<e a=\"a>b\" c=''/>",
      "<e  a = \"1\"  />",
      "<e a=\"&#38;&lt;\"/>",
      "<e a=\"x&#9;y\"/>",
      "<e\na=\"1\"/>",
      "<e a=\"1\"\r\n/>",
      "<e a=\"x\ty\"/>",
      "<\xc3\xa9 \xc3\xbc=\"\xe2\x82\xac\"/>",
      "<e a='1'><f/><g b='&amp;'/><h c='2'></h></e>",
      "<e a='&amp;'/><f b='1' c='&lt;&#9;'/><g d='&#38;' e=\"x\ty\"/><h\tf='2' g='&gt;'/>",
  };
  for (const std::string& tag : tags) {
    const std::string body = "<r>" + tag + "<z a='" + std::string(200, 'q') + "'/></r>";
    auto plain = feed({body});
    auto typed = feed({"<!DOCTYPE r>" + body});
    ASSERT_FALSE(typed.empty());
    EXPECT_EQ(typed.front(), "doctype <!DOCTYPE r>");
    typed.erase(typed.begin());
    EXPECT_EQ(plain, typed) << tag;
  }
  EXPECT_EQ(feed({"<r><e a=\"x\ty\" b='&#38;'\n/></r>"})[1], "start e [a] [x\ty] [b] [&#38;]");
  // An input expat converts reads its tags the same.
  const std::string doc = "<r a='&amp;\xe9'><\xe9 b='\xe9&lt;' c='1'/><f d='&#38;'>\xe9</f></r>";
  auto latin = feed({"<?xml version='1.0' encoding='ISO-8859-1'?>" + doc});
  std::string utf8;
  for (unsigned char c : doc)
    utf8 += c < 0x80 ? std::string(1, static_cast<char>(c))
                     : std::string{static_cast<char>(0xC0 | (c >> 6)),
                                   static_cast<char>(0x80 | (c & 0x3F))};
  ASSERT_FALSE(latin.empty());
  latin.erase(latin.begin());
  EXPECT_EQ(latin, feed({utf8}));
  EXPECT_EQ(latin[1], "start \xc3\xa9 [b] [\xc3\xa9&lt;] [c] [1]");
  // Declared attributes keep their spelling, and defaults add nothing.
  EXPECT_EQ(feed({"<!DOCTYPE r [<!ATTLIST e t NMTOKENS #IMPLIED d CDATA 'v'>]>"
                  "<r><e t=' x  y '/></r>"})[2],
            "start e [t] [ x  y ]");
}

TEST(XmlParser, BlankTextInsideTheRootIsKeptOutsideDropped) {
  const auto ev = feed({"\n<r>\n  <e/>\n</r>\n"});
  const std::vector<std::string> want = {"start r", "text \n  ", "start e",
                                         "end e",   "text \n",   "end r"};
  EXPECT_EQ(ev, want);
}

TEST(XmlParser, MismatchedTagFailsWithPosition) {
  Recorder r;
  const std::string doc = "<a>\n  <b></c></a>";
  EXPECT_EQ(r.parse(doc.data(), static_cast<int>(doc.size()), 1), 0);
  EXPECT_EQ(r.get_error_code(), 7);
  EXPECT_EQ(r.get_current_line_number(), 2);
  EXPECT_EQ(r.get_current_column_number(), 7);
}

TEST(XmlParser, HandlerExceptionStopsTheParseAndReachesTheCaller) {
  Recorder r;
  const std::string doc = "<a><boom/><after/></a>";
  EXPECT_THROW(r.parse(doc.data(), static_cast<int>(doc.size()), 1), std::runtime_error);
  EXPECT_EQ(r.events.back(), "start boom");
}

TEST(XmlParser, LineEndingIndicator) {
  Recorder crlf, lf;
  std::string a = "<a>\r\n</a>", b = "<a>\n</a>";
  crlf.parse(a.data(), static_cast<int>(a.size()), 1);
  lf.parse(b.data(), static_cast<int>(b.size()), 1);
  EXPECT_EQ(crlf.line_ending(), 0);
  EXPECT_EQ(lf.line_ending(), 1);
}

TEST(XmlParser, TagGrammar) {
  CXmlStartElement t("<e a = \"x\" b='y\"'/>", true);
  ASSERT_TRUE(t.parse());
  EXPECT_EQ(t.name, "e");
  EXPECT_TRUE(t.attributes.empty_element);
  EXPECT_EQ(t.attributes.names_and_values, (std::vector<std::string>{"a", "x", "b", "y\""}));
  CXmlStartElement bad("<e a='x", true);
  EXPECT_FALSE(bad.parse());
  CXmlStartElement noname("< e>", true);
  EXPECT_FALSE(noname.parse());
  CXmlEndElement end("</e >", true);
  ASSERT_TRUE(end.parse());
  EXPECT_EQ(end.name, "e");
}

}  // namespace

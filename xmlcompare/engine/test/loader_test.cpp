// Loading contributor files into trees.
#include "xmlc/loader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "testing/support.h"
#include "xmlc/message.h"
#include "xmlc/session.h"
#include "xmlc/unistring.h"

namespace {

// One line per node: depth, class, kind and the properties.
std::string dump(const XmlTreeNode& n, int depth = 0) {
  std::string s(static_cast<size_t>(depth) * 2, ' ');
  s += xmlc_node_class_name(n.cls);
  s += " " + n.kind->str();
  for (const auto& kv : n.values) s += " " + kv.first->str() + "=" + kv.second->str();
  s += "\n";
  for (const auto& c : n.children) s += dump(*c, depth + 1);
  return s;
}

struct Loaded {
  int result = -1;
  std::string tree;
  std::string error;
  XmlContributorFile file;
  int count = 0;
  bool listed_in_order = false;  // the node list is the tree's preorder
  size_t tree_nodes = 0;
};

Loaded load_bytes(const std::string& bytes, XmlLoadOptions opt = {}) {
  tv_testing::TempDir dir("xmlc");
  const std::string path = (dir / "in.xml").string();
  std::ofstream(path, std::ios::binary) << bytes;
  Loaded out;
  out.file.path = path;
  out.file.id = 2;
  CNewXmlContributor b(out.file, opt);
  try {
    out.result = b.parse();
    if (b.root) {
      out.tree = dump(*b.root);
      std::vector<XmlTreeNode*> walked;
      b.root->collect_subtree(walked);
      out.listed_in_order = walked == b.all_nodes;
      out.tree_nodes = walked.size();
    }
    out.count = b.node_count;
  } catch (const CErrorFatal& e) {
    out.error = e.text();
  }
  return out;
}

TEST(XmlLoader, BuildsTheTreeWithAttributesFirst) {
  const auto l =
      load_bytes("<?xml version=\"1.0\"?><a x='1'><!--c--><?t d?>text<![CDATA[&x;]]></a>");
  EXPECT_EQ(l.result, 1);
  EXPECT_EQ(l.tree,
            "root @RootNode\n"
            "  xml-decl xml\n"
            "    attr-name @AttrName @Value=version\n"
            "      attr-value @AttrValue @Value=1.0\n"
            "  element a\n"
            "    attr-name @AttrName @Value=x\n"
            "      attr-value @AttrValue @Value=1\n"
            "    comment @Comment @CharDataValue=c\n"
            "    pi @ProcInst @Target=t\n"
            "      pi-data @ProcInstData @CharDataValue=d\n"
            "    text @CharData @CharDataValue=text\n"
            "    cdata @CdataSection @CharDataValue=&x;\n");
  EXPECT_EQ(l.count, 12);
}

TEST(XmlLoader, NodeListIsTheDocumentOrder) {
  // The loader lists nodes as it makes them; the list must be the tree's
  // preorder whatever the markup, and blank text it drops must not be in it.
  const char* docs[] = {
      "",
      "<r/>",
      "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n<!DOCTYPE r [<!ENTITY e 'v'>]>\n"
      "<!--before--><?top data?><r a='1' b='&e;'>  <x y='2'><?p q?>t&amp;u<![CDATA[c]]></x>\n"
      "  <z/><!--in--> <w id='k'><v>1</v></w></r><!--after-->\n<?end?>",
      "<r><a><b><c><d x='1' y='2' z='3' w='4'/></c></b></a><e>one</e><e>two</e></r>",
  };
  for (const char* doc : docs) {
    for (bool drop : {false, true}) {
      XmlLoadOptions opt;
      opt.drop_blank_text = drop;
      const auto l = load_bytes(doc, opt);
      ASSERT_EQ(l.result, 1) << doc;
      EXPECT_TRUE(l.listed_in_order) << doc << "\n" << l.tree;
      EXPECT_EQ(static_cast<size_t>(l.count), l.tree_nodes) << doc;
    }
  }
}

TEST(XmlLoader, ZeroByteFileIsTheRootAlone) {
  const auto l = load_bytes("");
  EXPECT_EQ(l.result, 1);
  EXPECT_EQ(l.error, "");
  EXPECT_EQ(l.tree, "root @RootNode\n");
}

TEST(XmlLoader, StartTagAcrossABlockBoundary) {
  // The tag <elem ...> straddles byte 2048.
  std::string doc = "<r>" + std::string(2040, 'x') + "<elem a='>'/></r>";
  const auto l = load_bytes(doc);
  EXPECT_EQ(l.result, 1);
  EXPECT_NE(l.tree.find("    element elem\n      attr-name @AttrName @Value=a\n        attr-value "
                        "@AttrValue @Value=>\n"),
            std::string::npos)
      << l.tree;
}

TEST(XmlLoader, FileCutOnABlockBoundaryIsAnError) {
  // Exactly 2048 bytes, the root never closed: the final call reports it.
  std::string doc = "<r>" + std::string(2045, 'x');
  ASSERT_EQ(doc.size(), 2048u);
  const auto l = load_bytes(doc);
  EXPECT_NE(l.error.find("No element found"), std::string::npos) << l.error;
}

TEST(XmlLoader, ALargeFileIsReadWholeAndItsErrorsPlacedPastTheFirstReads) {
  // Some 250 KB, one element a line: read from the system in several
  // pieces, parsed in many blocks, its nodes taking several pool blocks.
  // Every node must be there in order; an error near the end names its line.
  const int n = 8000;
  std::string doc = "<r>\n", tree = "root @RootNode\n  element r\n";
  for (int i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    doc += "<e id='n" + k + "' a='v" + std::to_string(i % 13) + "'>t" + k + " &lt;</e>\n";
    tree += "    element e ID=en" + k + " @ID=en" + k + "\n      attr-name @AttrName @Value=id\n" +
            "        attr-value @AttrValue @Value=n" + k +
            "\n      attr-name @AttrName @Value=a\n        attr-value @AttrValue @Value=v" +
            std::to_string(i % 13) + "\n      text @CharData @CharDataValue=t" + k + " < @ID=en" +
            k + "\n";
  }
  ASSERT_GT(doc.size(), 4u * 65536);
  XmlLoadOptions hide;
  hide.drop_blank_text = true;
  const auto l = load_bytes(doc + "</r>\n", hide);
  ASSERT_EQ(l.result, 1) << l.error;
  EXPECT_EQ(l.tree, tree);
  EXPECT_EQ(l.count, 2 + 6 * n);
  EXPECT_TRUE(l.listed_in_order);
  // Line 1 is "<r>", element i is on line i + 2.
  const auto bad = load_bytes(doc.substr(0, doc.rfind("<e")) + "<e></f></r>", hide);
  EXPECT_NE(
      bad.error.find("Mismatched tag (error 7) at line " + std::to_string(n + 1) + ", column 5."),
      std::string::npos)
      << bad.error;
  CMessage::state().error = false;
}

TEST(XmlLoader, IdentificationRules) {
  const std::string doc = "<r><E id='7'><k>t</k></E><F Id='8'/><G ID='9' id='1'/></r>";
  const auto l = load_bytes(doc);
  EXPECT_NE(l.tree.find("element E ID=E7 @ID=E7\n"), std::string::npos) << l.tree;
  EXPECT_NE(l.tree.find("element k @ID=E7\n"), std::string::npos) << l.tree;  // propagated
  EXPECT_NE(l.tree.find("text @CharData @CharDataValue=t @ID=E7\n"), std::string::npos) << l.tree;
  EXPECT_NE(l.tree.find("element F\n"), std::string::npos) << l.tree;  // capital I is no id
  EXPECT_NE(l.tree.find("element G ID=G9 @ID=G9\n"), std::string::npos) << l.tree;

  XmlLoadOptions no_prop;
  no_prop.id_propagation = false;
  const auto p = load_bytes(doc, no_prop);
  EXPECT_NE(p.tree.find("element k\n"), std::string::npos) << p.tree;
  XmlLoadOptions off;
  off.id_matching = false;
  EXPECT_EQ(load_bytes(doc, off).tree.find("ID="), std::string::npos);
}

TEST(XmlLoader, WhitespaceModes) {
  const std::string doc = "<r>\n <a/>\n</r>";
  const auto shown = load_bytes(doc);
  EXPECT_NE(shown.tree.find("text @CharData @CharDataValue=\n  @WSonly=\n \n"), std::string::npos)
      << shown.tree;
  XmlLoadOptions hide;
  hide.drop_blank_text = true;
  EXPECT_EQ(load_bytes(doc, hide).tree, "root @RootNode\n  element r\n    element a\n");
}

TEST(XmlLoader, EncodingAndLineEnding) {
  const std::string utf16 = std::string("\xFF\xFE<\0r\0/\0>\0\r\0\n\0", 14);
  const auto a = load_bytes(utf16);
  EXPECT_EQ(a.result, 1) << a.error;
  EXPECT_EQ(a.file.encoding, 0);
  EXPECT_EQ(a.file.line_ending_format, 0);
  const auto b = load_bytes("<r/>\n");
  EXPECT_EQ(b.file.encoding, 1);
  EXPECT_EQ(b.file.line_ending_format, 1);
}

TEST(XmlLoader, ParseErrorReportNamesLineAndColumn) {
  const auto l = load_bytes("<a>\n  <b></c></a>");
  EXPECT_EQ(l.error.substr(0, 7), "File:  ");
  EXPECT_NE(l.error.find("\r\n\r\nMismatched tag (error 7) at line 2, column 7."),
            std::string::npos)
      << l.error;
  EXPECT_TRUE(CMessage::state().error);
  CMessage::state().error = false;
}

TEST(XmlLoader, BadInput) {
  EXPECT_NE(load_bytes("<a>&#x110000;</a>").error.find("Reference to invalid character number"),
            std::string::npos);
  EXPECT_NE(load_bytes("<a/><b/>").error.find("Junk after document element"), std::string::npos);
  // Entity expansion stays bounded.
  std::string bomb = "<!DOCTYPE a [<!ENTITY a \"aaaaaaaaaa\">";
  for (char c = 'b'; c <= 'k'; ++c) {
    std::string refs;
    for (int i = 0; i < 10; ++i) refs += std::string("&") + static_cast<char>(c - 1) + ";";
    bomb += std::string("<!ENTITY ") + c + " \"" + refs + "\">";
  }
  bomb += "]><a v='&k;'>&k;</a>";
  const auto b = load_bytes(bomb);
  EXPECT_TRUE(b.result == 1 || !b.error.empty());
  const auto l = load_bytes("<!DOCTYPE x SYSTEM \"/etc/passwd\"><x>&ext;</x>");
  EXPECT_EQ(l.tree.find("root:"), std::string::npos);
  CMessage::state().error = false;
}

TEST(XmlLoader, MissingFileWarnsAndReturnsZero) {
  XmlContributorFile f;
  f.path = "/nonexistent/dir/x.xml";
  CNewXmlContributor b(f);
  EXPECT_EQ(b.parse(), 0);
  EXPECT_EQ(b.root, nullptr);
}

TEST(XmlLoader, ErrorTexts) {
  EXPECT_EQ(xmlc_parse_error_text("f", 99, 1, 2, true),
            "File:  f\r\n\r\nUnknown XML parse error (99).\nPlease submit a problem report to "
            "Quintor. (error 99) at line 1, column 2.");
  EXPECT_EQ(xmlc_parse_error_text("f", 4, 0, 0, false),
            "File:  f\r\n\r\nNot well-formed (error 4).\r\nPosition cannot be reported due to XML "
            "parser internal error.");
}

TEST(XmlLoader, RepeatedTextsAreOneEntryEachAndKeepTheirOwnBytes) {
  // Far more distinct short texts than a quick path of the loader can keep
  // apart, each met three times as a text and as an attribute's value
  // beside a new id, texts that differ in their last byte only, around 16
  // bytes long, and ones spelled with references: every node holds its own
  // text, and equal texts hold the same entry.
  std::vector<std::string> texts;
  std::string doc = "<r>";
  for (int i = 0; i < 12000; ++i) {
    std::string t = "t" + std::to_string(i) + std::string(static_cast<size_t>(i % 19), 'y');
    texts.push_back(t);
  }
  texts.push_back("0123456789abcdef");
  texts.push_back("0123456789abcdeg");
  texts.push_back("0123456789abcdefh");
  texts.push_back("a<b");
  texts.push_back("a<c");
  auto spelled = [](const std::string& t) {
    std::string out;
    for (char c : t) out += c == '<' ? std::string("&lt;") : std::string(1, c);
    return out;
  };
  for (int round = 0; round < 3; ++round)
    for (size_t i = 0; i < texts.size(); ++i) {
      // A different order each round, so that texts meet each other anew.
      const std::string& t = texts[(i * (round + 1) * 7919) % texts.size()];
      doc += "<e id='i" + std::to_string(round * texts.size() + i) + "' v='" + spelled(t) + "'>" +
             spelled(t) + "</e>";
    }
  doc += "</r>";
  tv_testing::TempDir dir("xmlc");
  XmlContributorFile file;
  file.path = (dir / "in.xml").string();
  file.id = 2;
  std::ofstream(file.path, std::ios::binary) << doc;
  CNewXmlContributor b(file, XmlLoadOptions{});
  ASSERT_EQ(b.parse(), 1);
  XmlSession& session = XmlSession::instance();
  StringTableEntry* const text_value = session.well_known(XmlWellKnown::char_data_value);
  StringTableEntry* const attr_value = session.well_known(XmlWellKnown::value);
  std::map<std::string, const StringTableEntry*> seen, seen_values;
  size_t n = 0;
  for (const auto& e : b.root->children.front()->children) {
    ASSERT_EQ(e->children.size(), 3u);
    const size_t round = n / texts.size(), i = n % texts.size();
    const std::string& want = texts[(i * (round + 1) * 7919) % texts.size()];
    const StringTableEntry* got = e->children[2]->get(text_value);
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(got->str(), want) << "text " << n;
    const StringTableEntry* id = e->children[0]->children.front()->get(attr_value);
    ASSERT_NE(id, nullptr);
    ASSERT_EQ(id->str(), "i" + std::to_string(n));
    // A value keeps its references as written; a text without any is the
    // value's entry too.
    const StringTableEntry* attr = e->children[1]->children.front()->get(attr_value);
    ASSERT_NE(attr, nullptr);
    ASSERT_EQ(attr->str(), spelled(want));
    if (spelled(want) == want) {
      ASSERT_EQ(attr, got) << want;
    }
    auto [attr_at, attr_fresh] = seen_values.emplace(attr->str(), attr);
    if (!attr_fresh) {
      ASSERT_EQ(attr_at->second, attr) << want;
    }
    auto [at, fresh] = seen.emplace(want, got);
    if (!fresh) {
      ASSERT_EQ(at->second, got) << want;
    }
    ++n;
  }
  EXPECT_EQ(n, 3 * texts.size());
  EXPECT_EQ(seen.size(), texts.size());
}

}  // namespace

TEST(XmlLoader, TextsSpelledAlikeOrApartKeepTheirDecodedEntryAndBlankness) {
  // Each text met twice in changing company: spellings of one decoded
  // text, blank texts written with references, and texts around 32 bytes
  // that differ only in their last byte.
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"a&lt;b", "a<b"},
      {"a&#60;b", "a<b"},
      {"a&#x3c;b", "a<b"},
      {"x &amp; y", "x & y"},
      {"&#9; &#9;&#9;  &#9;", "\t \t\t  \t"},
      {" ", " "},
      {"0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef"},
      {"0123456789abcdef0123456789abcdeg", "0123456789abcdef0123456789abcdeg"},
      {"0123456789abcdef0123456789abcdefh", "0123456789abcdef0123456789abcdefh"},
      {"0123456789abcdef0123456789abcd&lt;", "0123456789abcdef0123456789abcd<"},
  };
  std::vector<size_t> order;
  for (size_t i = 0; i < texts.size(); ++i) order.push_back(i);
  for (size_t i = texts.size(); i-- > 0;) order.push_back(i);
  std::string doc = "<r>";
  for (size_t i : order) doc += "<e>" + texts[i].first + "</e>";
  doc += "</r>";
  const auto is_blank = [](const std::string& t) {
    return t.find_first_not_of(" \t") == std::string::npos;
  };
  StringTable& strings = XmlSession::instance().strings();
  for (const bool drop : {true, false}) {
    SCOPED_TRACE(drop ? "blank texts dropped" : "blank texts kept");
    tv_testing::TempDir dir("xmlc");
    XmlContributorFile file;
    file.path = (dir / "in.xml").string();
    file.id = 2;
    std::ofstream(file.path, std::ios::binary) << doc;
    XmlLoadOptions opt;
    opt.drop_blank_text = drop;
    CNewXmlContributor b(file, opt);
    ASSERT_EQ(b.parse(), 1);
    // A dropped text is never interned; the other blank one is common.
    if (drop) {
      EXPECT_EQ(strings.find("\t \t\t  \t"), nullptr);
    }
    XmlSession& session = XmlSession::instance();
    StringTableEntry* const value = session.well_known(XmlWellKnown::char_data_value);
    StringTableEntry* const ws = session.well_known(XmlWellKnown::ws_only);
    const auto& elements = b.root->children.front()->children;
    ASSERT_EQ(elements.size(), order.size());
    std::map<std::string, const StringTableEntry*> seen;
    for (size_t k = 0; k < order.size(); ++k) {
      const std::string& want = texts[order[k]].second;
      const auto& e = elements[k];
      if (drop && is_blank(want)) {
        EXPECT_TRUE(e->children.empty()) << k;
        continue;
      }
      ASSERT_EQ(e->children.size(), 1u) << k;
      const StringTableEntry* got = e->children.front()->get(value);
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(got->str(), want) << k;
      EXPECT_EQ(e->children.front()->get(ws) != nullptr, is_blank(want)) << k;
      auto [at, fresh] = seen.emplace(want, got);
      if (!fresh) {
        EXPECT_EQ(at->second, got) << want;
      }
    }
  }
}

// The XML document layer: nothing outside the text is read, expansion is
// bounded, parse errors carry their place, lookups by namespace and by
// prefix, text and attribute reading, and serialisation.

#include "cmoslc/cm_xml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "cm_test_util.h"
#include "cmoslc/cm_status.h"
#include "testing/oslcfake.h"

namespace {

const char kRdf[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

TEST(CmXml, ExternalEntitiesAndDtdsAreNeverFetched) {
  tv_testing::OslcFake outside;
  ASSERT_TRUE(outside.started());
  outside.set_default(200, {}, "<!ENTITY leak \"LEAKED\">");
  const std::string url = outside.base_url() + "/dtd";
  const std::string docs[] = {
      "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + url + "\">]><r>a&e;b</r>",
      "<!DOCTYPE r SYSTEM \"" + url + "\"><r>ab</r>",
      "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + url + "\"> %p;]><r>ab</r>",
      "<!DOCTYPE r PUBLIC \"-//X//Y\" \"file:///etc/passwd\"><r>ab</r>",
  };
  for (const std::string& doc : docs) {
    CM_XmlParser parser(doc);
    CM_XmlElem root;
    int rc = parser.GetRoot(root);
    if (rc == 0) {
      std::string text;
      ASSERT_EQ(root.Data(text), 0);
      EXPECT_EQ(text.find("LEAKED"), std::string::npos) << doc;
      EXPECT_EQ(text.find("root:"), std::string::npos) << doc;
    }
  }
  EXPECT_TRUE(outside.log().empty()) << "the outside server was asked";
}

TEST(CmXml, EntityExpansionIsBounded) {
  std::string doc = "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">";
  doc += "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">";
  doc += "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">";
  doc += "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]><r>&d;&d;&d;&d;</r>";
  CM_XmlParser parser(doc);
  CM_XmlElem root;
  EXPECT_EQ(parser.GetRoot(root), CM_OSLC_FAILURE);
  EXPECT_FALSE(parser.GetErrorMessage().empty());
  // Predefined and character references are not expansions.
  CM_XmlParser plain("<r>a &lt; b &amp; &#65;</r>");
  ASSERT_EQ(plain.GetRoot(root), 0);
  std::string text;
  ASSERT_EQ(root.Data(text), 0);
  EXPECT_EQ(text, "a < b & A");
}

TEST(CmXml, MalformedDocumentsGiveTheirLineAndColumn) {
  CM_XmlParser parser("<r>\n  <a></b>\n</r>");
  CM_XmlElem root;
  EXPECT_EQ(parser.GetRoot(root), CM_OSLC_FAILURE);
  EXPECT_EQ(parser.GetErrorMessage().rfind("Xerces SAXParseException: line: 2, column: ", 0), 0u)
      << parser.GetErrorMessage();
  // A later GetRoot tries again and fails the same way.
  EXPECT_EQ(parser.GetRoot(root), CM_OSLC_FAILURE);
  for (const char* bad : {"", "not xml", "<r>", "<a/><b/>", "<r>\x01</r>"}) {
    CM_XmlParser p(bad);
    EXPECT_EQ(p.GetRoot(root), CM_OSLC_FAILURE) << bad;
    EXPECT_FALSE(p.GetErrorMessage().empty()) << bad;
  }
}

// Parsers made and ended on several threads at once share the one XML
// platform: each still parses, and a malformed document still fails alone.
TEST(CmXml, ParsersOnSeveralThreadsAtOnce) {
  std::atomic<int> good{0}, bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        CM_XmlElem root;
        CM_XmlParser broken("<a><b></a>");
        if (broken.GetRoot(root) == CM_OSLC_FAILURE && !broken.GetErrorMessage().empty()) ++bad;
        CM_XmlParser fine("<a x='1'><b/></a>");
        if (fine.GetRoot(root) == 0) ++good;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 200);
  EXPECT_EQ(bad.load(), 200);
}

TEST(CmXml, ChildrenByNamespaceAttributesByPrefix) {
  const std::string doc = std::string("<x:RDF xmlns:x=\"") + kRdf + "\" xmlns:rdf=\"" + kRdf +
                          "\"><x:Description x:about=\"A\" rdf:resource=\"R\"><!--c-->"
                          "<t>text<b/>after</t><u><![CDATA[<raw>]]></u><v><w/>x</v></x:Description>"
                          "<rdf:Description rdf:about=\"abc\"><n>second</n></rdf:Description>"
                          "</x:RDF>";
  CM_XmlParser parser(doc);
  CM_XmlElem root, desc, child;
  ASSERT_EQ(parser.GetRoot(root), 0);
  // Same root on a second call, without parsing again.
  CM_XmlElem again;
  ASSERT_EQ(parser.GetRoot(again), 0);
  EXPECT_EQ(root.node(), again.node());

  ASSERT_EQ(root.OptChild(cm_tag_rdf_Description(), desc), 0);  // prefix "x" in the document
  CM_XmlTag tag;
  ASSERT_EQ(desc.Tag(tag), 0);
  EXPECT_EQ(tag.prefix(), "x");
  EXPECT_EQ(tag, cm_tag_rdf_Description());
  std::string value;
  // find_attribute goes by the document's prefix.
  ASSERT_EQ(desc.find_attribute(cm_tag_rdf_about().qualified_name(), value), 0);
  EXPECT_EQ(value, "");
  ASSERT_EQ(desc.find_attribute("x:about", value), 0);
  EXPECT_EQ(value, "A");

  struct DataCase {
    const char* local;
    const char* text;
  } data[] = {{"t", "text"}, {"u", "<raw>"}, {"v", ""}};
  for (const DataCase& c : data) {
    ASSERT_EQ(desc.Child(CM_XmlTag(CM_XmlNamespace(), c.local), child), 0) << c.local;
    ASSERT_EQ(child.Data(value), 0);
    EXPECT_EQ(value, c.text) << c.local;
  }
  EXPECT_EQ(desc.Child(cm_tag_dcterms_title(), child), CM_OSLC_FAILURE);
  EXPECT_EQ(desc.GetErrorMessage(),
            "Internal Error: XML parse error: Failed to find expected child element "
            "\"dcterms:title\".\n");
  EXPECT_EQ(desc.OptChild(cm_tag_dcterms_title(), child), CM_OSLC_NOT_FOUND);

  // Attributes from the last to the first, declarations skipped.
  std::vector<std::string> attrs;
  CM_XmlAttr a;
  while (desc.OptNextAttr(a) == 0) {
    ASSERT_EQ(a.Tag(tag), 0);
    ASSERT_EQ(a.Value(value), 0);
    attrs.push_back(tag.local_name() + "=" + value);
  }
  std::sort(attrs.begin(), attrs.end());
  EXPECT_EQ(attrs, (std::vector<std::string>{"about=A", "resource=R"}));
  CM_XmlElem rootcopy = root;
  int declarations_only = rootcopy.OptNextAttr(a);
  EXPECT_EQ(declarations_only, CM_OSLC_NOT_FOUND);
  EXPECT_EQ(rootcopy.NextAttr(a), CM_OSLC_FAILURE);

  // Node lists and lookups by an exact identifier.
  ASSERT_EQ(root.elements_by_tag_name("rdf:Description"), 0);
  std::vector<CM_XmlElem> list;
  root.get_element_list(list);
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(root.get_element_from_nodelist(cm_tag_rdf_about(), "ABC", child), CM_OSLC_NOT_FOUND);
  ASSERT_EQ(root.get_body_from_nodelist(CM_XmlTag(CM_XmlNamespace(), "n"), cm_tag_rdf_about(),
                                        "abc", value),
            0);
  EXPECT_EQ(value, "second");

  CM_XmlElem first, second;
  ASSERT_EQ(root.FirstChild(first), 0);
  ASSERT_EQ(first.NextSibling(second), 0);
  EXPECT_EQ(second.NextSibling(child), CM_OSLC_FAILURE);
}

TEST(CmXml, DocumentsSerialiseWithDeclarationAndEscapes) {
  CM_XmlDoc doc;
  ASSERT_EQ(doc.CreateRootElem(CM_XmlTag(cm_ns_rdf(), "RDF")), 0);
  ASSERT_EQ(doc.SetNamespace(cm_ns_rdf()), 0);
  ASSERT_EQ(doc.SetNamespace(cm_ns_dcterms()), 0);
  ASSERT_EQ(doc.PushElem(cm_tag_rdf_Description()), 0);
  ASSERT_EQ(doc.AddAttr(cm_tag_rdf_about(), "http://h/x?a=1&b=\"2\""), 0);
  ASSERT_EQ(doc.AddElem(cm_tag_dcterms_title(), "a < b & c"), 0);
  ASSERT_EQ(doc.PopElem(), 0);
  std::string out;
  ASSERT_EQ(doc.Str(out), 0);
  EXPECT_EQ(out,
            std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>"
                        "<rdf:RDF xmlns:rdf=\"") +
                kRdf +
                "\" xmlns:dcterms=\"http://purl.org/dc/terms/\"><rdf:Description "
                "rdf:about=\"http://h/x?a=1&amp;b=&quot;2&quot;\"><dcterms:title>a &lt; b &amp; "
                "c</dcterms:title></rdf:Description></rdf:RDF>");
  // What was written reads back.
  CM_XmlParser parser(out);
  CM_XmlElem root, d, t;
  ASSERT_EQ(parser.GetRoot(root), 0);
  ASSERT_EQ(root.Child(cm_tag_rdf_Description(), d), 0);
  ASSERT_EQ(d.Child(cm_tag_dcterms_title(), t), 0);
  std::string text;
  ASSERT_EQ(t.Data(text), 0);
  EXPECT_EQ(text, "a < b & c");
}

TEST(CmXml, TagsAndNamespaces) {
  EXPECT_EQ(cm_tag_oslc_cm_message().qualified_name(), "oslc_cm:message");
  EXPECT_EQ(CM_XmlTag(CM_XmlNamespace(), "x").qualified_name(), "x");
  // Two namespaces share the prefix oslc_cm and differ by URI.
  EXPECT_EQ(cm_ns_oslc_cm().prefix(), cm_ns_oslc_cm_v1().prefix());
  EXPECT_NE(cm_ns_oslc_cm(), cm_ns_oslc_cm_v1());
  EXPECT_NE(CM_XmlTag(cm_ns_oslc_cm(), "message"), CM_XmlTag(cm_ns_oslc_cm_v1(), "message"));
  EXPECT_EQ(CM_XmlTag(CM_XmlNamespace("p", kRdf), "about"), cm_tag_rdf_about());
  EXPECT_TRUE(CM_XmlTag().empty());
  EXPECT_EQ(&cm_ns_rdf(), &cm_ns_rdf());
}

}  // namespace

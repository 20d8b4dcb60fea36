// Harness for XML input: parse (no outside entity ever read), then walk
// the whole tree as the handlers do: tags, texts, attributes, named
// children, node lists and identifier lookups.
#include <cstdint>
#include <string>

#include "cmoslc/cm_xml.h"

namespace {

void walk(CM_XmlElem& e, int depth) {
  if (depth > 200) return;
  CM_XmlTag tag;
  std::string text;
  e.Tag(tag);
  e.Data(text);
  CM_XmlAttr a;
  while (e.OptNextAttr(a) == 0) {
    a.Tag(tag);
    a.Value(text);
  }
  e.find_attribute("rdf:about", text);
  CM_XmlElem child;
  e.OptChild(cm_tag_dcterms_title(), child);
  for (int rc = e.OptFirstChild(child); rc == 0;) {
    walk(child, depth + 1);
    CM_XmlElem next;
    rc = child.OptNextSibling(next);
    child = next;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CM_XmlParser parser(std::string(reinterpret_cast<const char*>(data), size));
  CM_XmlElem root;
  if (parser.GetRoot(root) != 0) return 0;
  walk(root, 0);
  if (root.elements_by_tag_name("rdf:Description") == 0) {
    CM_XmlElem found;
    std::string body;
    root.get_element_from_nodelist(cm_tag_rdf_about(), "x", found);
    root.get_body_from_nodelist(cm_tag_dcterms_title(), cm_tag_rdf_about(), "x", body);
  }
  return 0;
}

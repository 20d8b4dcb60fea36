// Harness for the element-tree reader: any text parses or is refused with
// 1072; a parsed tree that the writers accept reads back equal from both
// forms (unless an element has text and children, of which only the text is
// written).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_dir.h"
#include "sum/xml_element.h"

namespace {

// Internal errors are logged: keep the log out of the real product home, in
// a directory removed when the process ends.
void fuzz_home() {
  static fuzzdir::private_dir home;
  static const int set = setenv("TOLVANE_HOME", home.path.c_str(), 1);
  (void)set;
}

bool text_and_children(const XML_Element& e) {
  const XML_ElementList& subs = e.sub_elements();
  if (!e.text.IsEmpty() && subs.length() > 0) return true;
  for (unsigned i = 0; i < subs.length(); ++i)
    if (text_and_children(subs[i])) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_home();
  SUM_String text(reinterpret_cast<const char*>(data), static_cast<int>(size));
  XML_Element tree;
  int rc = XML_Element::parse(text, tree);
  if (rc != 0) {
    if (rc != 1072) std::abort();
    return 0;
  }
  bool comparable = !text_and_children(tree);
  for (int indent = 0; indent < 2; ++indent) {
    SUM_String doc;
    if (tree.string(doc, indent) != 0) continue;
    XML_Element back;
    if (XML_Element::parse(doc, back) != 0) std::abort();
    if (comparable && back != tree) std::abort();
  }
  return 0;
}

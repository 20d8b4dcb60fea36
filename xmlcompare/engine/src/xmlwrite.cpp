// xmlwrite.cpp - writing a contributor's tree through the output writer.
#include <vector>

#include "xmlc/message.h"
#include "xmlc/xmlfile.h"
#include "xmlc/xmltree.h"

namespace {

const char* text_of(const XmlTreeNode& n, XmlWellKnown key) {
  const StringTableEntry* e = n.get(XmlSession::instance().well_known(key));
  return e ? e->c_str() : "";
}

void write_attribute(CXmlFile& f, const XmlTreeNode& name) {
  f.write_space();
  f.write_text(text_of(name, XmlWellKnown::value));
  f.write_equals();
  f.write_quoted(name.children.empty() ? "" : text_of(*name.children[0], XmlWellKnown::value));
}

// A node that holds no element: everything but the root and elements.
void write_leaf(CXmlFile& f, const XmlTreeNode& n) {
  switch (n.cls) {
    case XmlNodeClass::root:
    case XmlNodeClass::element:
      return;
    case XmlNodeClass::decl:
      f.write_pi_open();
      f.write_entry(XmlSession::instance().well_known(XmlWellKnown::xml));
      for (const auto& c : n.children) write_attribute(f, *c);
      f.write_pi_close();
      return;
    case XmlNodeClass::attr_name:
      write_attribute(f, n);
      return;
    case XmlNodeClass::attr_value:
      f.write_quoted(text_of(n, XmlWellKnown::value));
      return;
    case XmlNodeClass::char_data:
      f.write_text(text_of(n, XmlWellKnown::char_data_value));
      return;
    case XmlNodeClass::doctype:
    case XmlNodeClass::proc_inst_data:
      f.write_verbatim(text_of(n, XmlWellKnown::char_data_value));
      return;
    case XmlNodeClass::comment:
      f.write_comment_open();
      f.write_verbatim(text_of(n, XmlWellKnown::char_data_value));
      f.write_comment_close();
      return;
    case XmlNodeClass::cdata:
      // The section's text is kept as written and goes out unconverted.
      f.write_cdata_open();
      f.write_verbatim(text_of(n, XmlWellKnown::char_data_value));
      f.write_cdata_close();
      return;
    case XmlNodeClass::proc_inst:
      f.write_pi_open();
      f.write_verbatim(text_of(n, XmlWellKnown::target));
      for (const auto& c : n.children) {
        if (!text_of(*c, XmlWellKnown::char_data_value)[0]) continue;
        f.write_space();
        write_leaf(f, *c);
      }
      f.write_pi_close();
      return;
  }
}

}  // namespace

// Nested elements are written from a stack of pending steps, not by
// recursion: the loader takes nesting deeper than the stack could follow.
void xmlc_write_tree(CXmlFile& f, const XmlTreeNode& top) {
  struct Step {
    const XmlTreeNode* node;  // null: write the end tag of `end`
    const XmlTreeNode* end;
  };
  std::vector<Step> todo;
  auto push_reversed = [&todo](const std::vector<const XmlTreeNode*>& nodes) {
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) todo.push_back({*it, nullptr});
  };
  if (top.cls == XmlNodeClass::root) {
    // The declaration must come first for the output to be well-formed.
    if (top.children.empty()) return;
    const XmlTreeNode* decl = nullptr;
    for (const auto& c : top.children) {
      if (c->cls == XmlNodeClass::decl) {
        decl = c.get();
        break;
      }
    }
    std::vector<const XmlTreeNode*> order;
    if (!decl) {
      f.xml_decl();
    } else if (decl != top.children[0].get()) {
      CMessage::info("Output file:\nMoved XML Declaration so output will be well-formed.");
      order.push_back(decl);
    }
    for (const auto& c : top.children)
      if (c.get() != decl || decl == top.children[0].get()) order.push_back(c.get());
    push_reversed(order);
  } else {
    todo.push_back({&top, nullptr});
  }
  std::vector<const XmlTreeNode*> content;
  while (!todo.empty()) {
    const Step s = todo.back();
    todo.pop_back();
    if (!s.node) {
      f.write_end_tag(s.end->kind->c_str());
      continue;
    }
    const XmlTreeNode& n = *s.node;
    if (n.cls != XmlNodeClass::element) {
      write_leaf(f, n);
      continue;
    }
    f.write_start_open(n.kind->c_str());
    size_t i = 0;
    for (; i < n.children.size() && n.children[i]->cls == XmlNodeClass::attr_name; ++i)
      write_attribute(f, *n.children[i]);
    if (i == n.children.size()) {
      f.write_empty_close();
      continue;
    }
    f.write_start_close();
    todo.push_back({nullptr, &n});
    content.clear();
    for (; i < n.children.size(); ++i) content.push_back(n.children[i].get());
    push_reversed(content);
  }
}

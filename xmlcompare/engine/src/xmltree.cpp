// xmltree.cpp - nodes of a contributor's tree.
#include "xmlc/xmltree.h"

#include <algorithm>

const char* xmlc_node_class_name(XmlNodeClass cls) {
  switch (cls) {
    case XmlNodeClass::root:
      return "root";
    case XmlNodeClass::element:
      return "element";
    case XmlNodeClass::char_data:
      return "text";
    case XmlNodeClass::attr_name:
      return "attr-name";
    case XmlNodeClass::attr_value:
      return "attr-value";
    case XmlNodeClass::decl:
      return "xml-decl";
    case XmlNodeClass::doctype:
      return "doctype";
    case XmlNodeClass::comment:
      return "comment";
    case XmlNodeClass::cdata:
      return "cdata";
    case XmlNodeClass::proc_inst:
      return "pi";
    case XmlNodeClass::proc_inst_data:
      return "pi-data";
  }
  return "?";
}

void XmlNodeValues::emplace_back(StringTableEntry* key, StringTableEntry* value) {
  if (n_ == cap_) {
    const uint32_t cap = cap_ * 2;
    KV* grown = new KV[cap];
    std::copy(data(), data() + n_, grown);
    if (cap_ > kInline) delete[] store_.heap;
    store_.heap = grown;
    cap_ = cap;
  }
  data()[n_++] = {key, value};
}

XmlTreeNode::~XmlTreeNode() {
  // Deep trees are taken apart without recursion.
  std::vector<std::unique_ptr<XmlTreeNode>> doomed;
  for (auto& c : children)
    if (c) doomed.push_back(std::move(c));
  while (!doomed.empty()) {
    std::unique_ptr<XmlTreeNode> n = std::move(doomed.back());
    doomed.pop_back();
    for (auto& c : n->children)
      if (c) doomed.push_back(std::move(c));
  }
}

void XmlTreeNode::set(StringTableEntry* key, StringTableEntry* value) {
  for (auto& kv : values) {
    if (kv.first == key) {
      kv.second = value;
      return;
    }
  }
  values.emplace_back(key, value);
}

StringTableEntry* XmlTreeNode::get(StringTableEntry* key) const {
  for (const auto& kv : values)
    if (kv.first == key) return kv.second;
  return nullptr;
}

XmlTreeNode* XmlTreeNode::append_child(std::unique_ptr<XmlTreeNode> child) {
  child->parent = this;
  // Three pointers take the heap block one would: most nodes stop there.
  if (children.capacity() == 0) children.reserve(3);
  children.push_back(std::move(child));
  return children.back().get();
}

int XmlTreeNode::collect_subtree(std::vector<XmlTreeNode*>& out) {
  // Iterative, so a deeply nested file cannot exhaust the stack.
  int count = 0;
  std::vector<XmlTreeNode*> stack{this};
  while (!stack.empty()) {
    XmlTreeNode* n = stack.back();
    stack.pop_back();
    out.push_back(n);
    ++count;
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(it->get());
  }
  return count;
}

// xmltree.h - the nodes of a contributor's XML tree as the loader builds
// them: each node has a class, an item kind (an interned name), the
// contributor that read it, and its values as properties keyed by
// string-table entries.
#ifndef XMLC_XMLTREE_H
#define XMLC_XMLTREE_H

#include <memory>
#include <utility>
#include <vector>

#include "xmlc/session.h"

enum class XmlNodeClass {
  root,
  element,
  char_data,
  attr_name,
  attr_value,
  decl,
  doctype,
  comment,
  cdata,
  proc_inst,
  proc_inst_data
};

const char* xmlc_node_class_name(XmlNodeClass cls);

class XmlTreeNode {
 public:
  XmlTreeNode(XmlNodeClass cls, StringTableEntry* kind, int contributor)
      : cls(cls), kind(kind), contributor(contributor) {}
  virtual ~XmlTreeNode();
  XmlTreeNode(const XmlTreeNode&) = delete;
  XmlTreeNode& operator=(const XmlTreeNode&) = delete;

  // Sets the property under key, replacing an earlier one.
  void set(StringTableEntry* key, StringTableEntry* value);
  // The property under key, null when none.
  StringTableEntry* get(StringTableEntry* key) const;
  XmlTreeNode* append_child(std::unique_ptr<XmlTreeNode> child);
  // Appends this node and every descendant in document order; the count.
  int collect_subtree(std::vector<XmlTreeNode*>& out);

  XmlNodeClass cls;
  StringTableEntry* kind;
  int contributor;
  XmlTreeNode* parent = nullptr;
  std::vector<std::pair<StringTableEntry*, StringTableEntry*>> values;
  std::vector<std::unique_ptr<XmlTreeNode>> children;
};

#endif  // XMLC_XMLTREE_H

class CXmlFile;
// Writes a node and its subtree as one contributor gave it, in the forms
// the merge output uses.
void xmlc_write_tree(CXmlFile& file, const XmlTreeNode& node);

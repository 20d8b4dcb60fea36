// itemkinds.h - the session's item kinds: one descriptor per kind name with
// its key list, the kinds seen in its child lists, the kinds whose child
// lists have held it (its context), and the nodes waiting to be matched.
#ifndef XMLC_ITEMKINDS_H
#define XMLC_ITEMKINDS_H

#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "xmlc/slot_pool.h"
#include "xmlc/values.h"
#include "xmlc/xmltree.h"

class XmlItem;
class XmlElemNode;

class XmlItemDesc {
 public:
  explicit XmlItemDesc(StringTableEntry* name) : name(name), keys(this) {}
  ~XmlItemDesc();
  XmlItemDesc(const XmlItemDesc&) = delete;
  XmlItemDesc& operator=(const XmlItemDesc&) = delete;
  // Records a kind that appeared in a child list of this kind.
  void add_list_kind(XmlItemDesc* kind);
  // Enters this kind into the context of every kind its child lists held.
  void register_list();
  bool in_context(const XmlItemDesc* kind) const;

  StringTableEntry* name;
  AttributeSetDesc keys;
  bool has_list = false;
  std::vector<XmlItemDesc*> list_kinds;
  std::vector<XmlItemDesc*> context;
  // The first list_kinds entered into their contexts by register_list:
  // contexts only grow, so a later call enters only the kinds added since.
  size_t lists_registered = 0;
  std::vector<XmlTreeNode*> pending_nodes;
  bool listed = false;  // still to be placed by order_by_context
  unsigned walked = 0;  // the pass that last walked past it

  // The name the progress texts and views show for the kind.
  std::string kind_name() const;
  // combined_nodes is listed anew by the renumbering, and the pending
  // nodes are forgotten.
  void prepare_renumber();
  // Lists an item of the tree being added that a combined node took in.
  void adopt_item(XmlItem* item);
  // The renumbering visits every combined node in sequence order (nodes
  // only ever join the combined tree), so each one is appended.
  void insert_in_order(XmlElemNode* node) { combined_nodes.push_back(node); }
  void adopt_pending();

  XmlNodeClass cls = XmlNodeClass::element;
  // Owned: the items of combined nodes; an item knows its slot.
  std::vector<XmlItem*> items;
  std::vector<XmlElemNode*> pending;  // of the tree being added
  // In sequence order; an array, read whole by every matching pass.
  std::vector<XmlElemNode*> combined_nodes;
};

class XmlItemKinds {
 public:
  static XmlItemKinds& instance();
  // The kind of a name, made and appended to the list when absent.
  XmlItemDesc* get(StringTableEntry* name);
  XmlItemDesc* find(StringTableEntry* name) const;
  // Reorders the list so that every kind follows the kinds of its context;
  // a cycle is broken at the head of what remains.
  void order_by_context();
  const std::list<XmlItemDesc*>& kinds() const { return order_; }
  void clear();

 private:
  std::unordered_map<StringTableEntry*, std::unique_ptr<XmlItemDesc>> by_name_;
  std::list<XmlItemDesc*> order_;
};

// After a contributor's tree is built: every node's kind records the kinds
// of its children, and the kinds enter each other's contexts.
void xmlc_register_tree(XmlTreeNode& root);
// The same for a tree already listed in preorder (collect_subtree), count
// nodes from first on, so a large tree is not walked twice.
void xmlc_register_nodes(XmlTreeNode* const* first, size_t count);

#endif  // XMLC_ITEMKINDS_H

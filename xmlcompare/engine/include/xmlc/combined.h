// combined.h - the combined tree of all contributors, its items, and the
// compare and merge rules of its nodes.
//
// Every contributor's tree is built from the same node class as the
// combined tree; adding a contributor pairs its nodes with combined nodes
// (per item kind, then by position), takes the paired ones over and places
// the rest.  A node records which contributors hold it (1 to 7) and whether
// it is in the merge output (8); its item holds every contributor's values,
// interned so that equal values compare by identity.
#ifndef XMLC_COMBINED_H
#define XMLC_COMBINED_H

#include <cassert>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "xmlc/driver.h"
#include "xmlc/packed_array.h"
#include "xmlc/slot_pool.h"
#include "xmlc/values.h"
#include "xmlc/xmltree.h"

class XmlItemDesc;
class XmlElemNode;
class CXmlFile;

// Compare results.
enum : int {
  DIFF_NONE = 0,
  DIFF_ADDED = 1,
  DIFF_DELETED = 2,
  DIFF_CHANGED = 3,
  DIFF_MOVED = 4,
  DIFF_ADD_ADD = 17,
  DIFF_CHANGE_DELETE = 18,
  DIFF_CHANGE_CHANGE = 19,
  DIFF_MOVE_CHANGE = 20,
  DIFF_MOVE_DELETE = 21,
  DIFF_MOVE_MOVE = 22
};
// Merge states below 6; 5 + c and 12 + c are the choices of contributor c.
enum : int {
  MERGE_UNRESOLVED = 0,
  MERGE_NO_CHANGE = 1,
  MERGE_AUTO_ADDED = 2,
  MERGE_AUTO_DELETED = 3,
  MERGE_AUTO_CHANGED = 4,
  MERGE_AUTO_MOVED = 5
};
constexpr int kMergeOutput = 8;

const char* xmlc_diff_label(int diff_kind);
std::string xmlc_merge_label(int merge_state);

// One matched piece of XML across every contributor.
// Items and nodes come from pools, as a merge makes and frees one of each
// for every node of every contributor.
class XmlItem : public xmlc_pool::Pooled<XmlItem> {
 public:
  // values: contributor's interned set.
  XmlItem(XmlItemDesc* desc, int contributor, AttributeSet* values);
  ~XmlItem();
  XmlItem(const XmlItem&) = delete;
  XmlItem& operator=(const XmlItem&) = delete;

  // Null for a c outside 1 to kMergeOutput (0 is no contributor).
  AttributeSet* value_set(int c) const {
    return c >= 1 && c <= kMergeOutput ? held_[c - 1].values : nullptr;
  }
  Property* get_property(int c, StringTableEntry* key) const;
  void add_property(int c, StringTableEntry* key, Property* p);
  void intern_values(int c);
  void take_values(int c, const XmlElemNode* from);
  // Every change of held(c).values goes here, so that the node whose first
  // contributor is c keeps its copy of the pointer.
  void set_values(int c, AttributeSet* set);
  void prepare_merge_values();
  void set_merge_values(int c);
  bool same_values(int a, int b) const { return value_set(a) == value_set(b); }
  // The number of contributors whose values differ from ref's; see
  // XmlElemNode::merge_node for first and second.
  int count_differing(int ref, int& first, int& second) const;
  int classify(const XmlElemNode* node) const;
  // Contributors 1 to 7 holding the item.
  int holders() const;

  XmlItemDesc* desc;
  bool in_use = false;
  bool paired = false;
  uint32_t slot = 0;  // in desc->items
  // Contributor c's values (interned; kMergeOutput's is the recipient set,
  // owned) and its node side by side: taking a node in writes both.
  struct Held {
    AttributeSet* values = nullptr;
    XmlElemNode* node = nullptr;
  };
  Held& held(int c) {
    assert(c >= 1 && c <= kMergeOutput);
    return held_[c - 1];
  }
  const Held& held(int c) const {
    assert(c >= 1 && c <= kMergeOutput);
    return held_[c - 1];
  }

 private:
  // Contributors are 1 to kMergeOutput: no slot for 0, which holds nothing.
  Held held_[kMergeOutput];
};

// The children of a combined node, linked through the children themselves:
// a walk over them reads only the nodes, and a node goes in anywhere
// without a cell of its own or a move of its siblings. The list owns its
// children; the node's destructor frees them.
class XmlElemChildren {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = XmlElemNode*;
    using difference_type = std::ptrdiff_t;
    using pointer = XmlElemNode* const*;
    using reference = XmlElemNode*;
    iterator() = default;
    explicit iterator(XmlElemNode* n) : n_(n) {}
    XmlElemNode* operator*() const { return n_; }
    inline iterator& operator++();
    iterator operator++(int) {
      iterator was = *this;
      ++*this;
      return was;
    }
    bool operator==(const iterator&) const = default;

   private:
    XmlElemNode* n_ = nullptr;
  };
  // From the last child to the first.
  class reverse_iterator {
   public:
    explicit reverse_iterator(XmlElemNode* n) : n_(n) {}
    XmlElemNode* operator*() const { return n_; }
    inline reverse_iterator& operator++();
    bool operator==(const reverse_iterator&) const = default;

   private:
    XmlElemNode* n_;
  };
  using const_iterator = iterator;
  using const_reverse_iterator = reverse_iterator;

  XmlElemChildren() = default;
  XmlElemChildren(const XmlElemChildren&) = delete;
  XmlElemChildren& operator=(const XmlElemChildren&) = delete;

  iterator begin() const { return iterator(first_); }
  iterator end() const { return iterator(); }
  reverse_iterator rbegin() const { return reverse_iterator(last_); }
  reverse_iterator rend() const { return reverse_iterator(nullptr); }
  bool empty() const { return first_ == nullptr; }
  size_t size() const { return count_; }
  XmlElemNode* front() const { return first_; }
  XmlElemNode* back() const { return last_; }
  // Links child in before where (at the end for end()); child's parent is
  // the caller's to set. The child's place.
  inline iterator insert(iterator where, std::unique_ptr<XmlElemNode> child);
  // Unlinks every child without freeing it; the first, whose siblings
  // follow through their links.
  XmlElemNode* release_all() {
    XmlElemNode* f = first_;
    first_ = last_ = nullptr;
    count_ = 0;
    return f;
  }

 private:
  XmlElemNode* first_ = nullptr;
  XmlElemNode* last_ = nullptr;
  // 32 bits: the node puts its next fields in the padding behind it.
  uint32_t count_ = 0;
};

class XmlElemNode : public xmlc_pool::Pooled<XmlElemNode> {
 public:
  using List = XmlElemChildren;

  XmlElemNode(XmlNodeClass cls, XmlItem* item) : cls(cls), item(item), desc(item->desc) {}
  // A node of a tree being added: its kind and its contributor's values.
  XmlElemNode(XmlNodeClass cls, XmlItemDesc* desc, AttributeSet* values)
      : cls(cls), item(nullptr), desc(desc), first_set(values) {}
  ~XmlElemNode();
  XmlElemNode(const XmlElemNode&) = delete;
  XmlElemNode& operator=(const XmlElemNode&) = delete;

  // Packed contributor set.
  int contributor_at(int i) const { return static_cast<int>((contributors >> (4 * i)) & 15u); }
  bool add_contributor(int id);
  bool remove_contributor(int id);
  bool has_contributor(int id) const;
  int contributor_count() const;
  bool in_output() const { return has_contributor(kMergeOutput); }

  XmlElemNode* append_child(std::unique_ptr<XmlElemNode> child);
  XmlElemNode* first_child() const { return children.front(); }
  XmlElemNode* next_sibling() const { return next_sib; }
  XmlElemNode* prev_sibling() const { return prev_sib; }
  // This node's place in its parent's children.
  List::iterator pos() const { return List::iterator(const_cast<XmlElemNode*>(this)); }
  int child_total() const { return static_cast<int>(children.size()); }

  void set_partner(XmlElemNode* node);
  // Pairs the single free text child of this element with that of its
  // partner.
  void pair_lone_texts();
  int take_contributor_from(XmlElemNode* node);

  // Matching.
  uint32_t match_key() const;
  int match_weight() const;
  double match_cost(const XmlElemNode* other) const;
  bool matches(const XmlElemNode* other) const { return match_cost(other) < 1.0; }
  bool is_text() const { return cls == XmlNodeClass::char_data; }
  bool whitespace_only() const;
  // Of the node's first contributor, read through first_set: the matching
  // asks this several times per node and pass, and the item is a cache
  // miss of its own in a large document.
  Property* first_value(StringTableEntry* key) const;
  // Contributor c's value of key, also before the node has an item.
  Property* value_of(int c, StringTableEntry* key) const {
    if (item) return item->get_property(c, key);
    return c == contributor_at(0) && first_set ? first_set->get(key) : nullptr;
  }
  // Whether the item is paired; a node without one is its item's only node.
  bool is_paired() const { return item ? item->paired : partner != nullptr; }

  // Compare and merge.
  int compare(int recurse);
  int compare_one();
  int merge(int mask, int flags);
  int merge_node();
  int choose(int c, int flags);
  int choose_one(int c, int flags);
  // Undoes the merge of the node and its subtree.
  void unmerge();
  void unmerge_one();
  void set_value(const std::string& text);
  void update_counts(int delta) const;
  bool is_conflict() const { return (diff_state & 0x10) != 0; }
  uint32_t diff_mask() const { return 128u << (diff_state & 31); }
  uint32_t resolution_mask() const;
  int line_count(int c);
  XmlElemNode* find_next(unsigned flags);

  void write(CXmlFile& f) const;
  // The merged value of key as text (empty for the markers).
  std::string merged_text(StringTableEntry* key) const;

  // What the pairing reads of every node comes first, packed, so that a
  // node met once costs as few cache lines as it can.
  XmlNodeClass cls;
  uint8_t merge_state = 0;
  uint8_t diff_state = 0;
  bool has_list : 1 = false;
  bool in_sequence : 1 = false;
  bool judged_below : 1 = false;  // while pairing by children: a node to judge in it
  uint32_t contributors = 0;
  // Null for a node of the tree being added until the combined tree takes
  // it in; the kind is the item's.
  XmlItem* item;
  XmlItemDesc* desc;
  // item->value_set(contributor_at(0)), kept so by add_contributor,
  // remove_contributor and XmlItem::set_values.
  AttributeSet* first_set = nullptr;
  XmlElemNode* partner = nullptr;
  XmlElemNode* parent = nullptr;  // owner of the list holding this node
  // Siblings in parent->children.
  XmlElemNode* next_sib = nullptr;
  XmlElemNode* prev_sib = nullptr;
  // Its padding holds the fields that follow: a node takes 112 bytes.
  [[no_unique_address]] List children;
  int32_t sequence_number = 0;
  int32_t scratch = 0;       // list position while matching in context
  uint32_t content_sig = 0;  // subtree content while pairing a stretch
  int difference_position = -1;
  CPackedArray chosen;
  uint32_t max_lines = 0;
  uint32_t output_lines = 0;
};

// Every pass reads nodes by the hundred thousand: a field more is a few
// megabytes more of them to bring in.
static_assert(sizeof(XmlElemNode) == 112, "a node's fields leave no gap");

// Inline: the matching calls it for nearly every node it looks at.
inline Property* XmlElemNode::first_value(StringTableEntry* key) const {
#ifndef NDEBUG
  const int c = contributor_at(0);
  assert(!item || first_set == item->value_set(c));
#endif
  return first_set ? first_set->get(key) : nullptr;
}

inline XmlElemChildren::iterator& XmlElemChildren::iterator::operator++() {
  n_ = n_->next_sib;
  return *this;
}

inline XmlElemChildren::reverse_iterator& XmlElemChildren::reverse_iterator::operator++() {
  n_ = n_->prev_sib;
  return *this;
}

inline XmlElemChildren::iterator XmlElemChildren::insert(iterator where,
                                                         std::unique_ptr<XmlElemNode> child) {
  XmlElemNode* c = child.release();
  XmlElemNode* next = *where;
  XmlElemNode* prev = next ? next->prev_sib : last_;
  c->next_sib = next;
  c->prev_sib = prev;
  (next ? next->prev_sib : last_) = c;
  (prev ? prev->next_sib : first_) = c;
  ++count_;
  return iterator(c);
}

// A freshly parsed contributor, turned into nodes of the combined tree's
// class, ready to be added.
class XmlContributorTree {
 public:
  // Builds the tree of contributor c from the loader's tree; every node
  // gets its kind and interned values (its item only once taken in) and
  // joins its kind's pending nodes.
  XmlContributorTree(const XmlTreeNode& root, int c);
  // The same from a loader's tree that is freed as it is taken over.
  XmlContributorTree(std::unique_ptr<XmlTreeNode> root, int c);
  ~XmlContributorTree();
  std::unique_ptr<XmlElemNode> root;
  int node_count = 0;
  int contributor;

 private:
  XmlElemNode* take(const XmlTreeNode& from, XmlElemNode* under);
  XmlItemDesc* kind_of(StringTableEntry* name);
  // A node's values are gathered here and interned as a copy only when
  // new: most repeat a set already interned.
  AttributeSet scratch_{nullptr};
  // Every node asks for its kind, and a document has few: the last kind
  // of each slot's names, in front of the kinds' map.
  struct KindSlot {
    StringTableEntry* name = nullptr;
    XmlItemDesc* kind = nullptr;
  };
  static constexpr size_t kKindSlots = 32;
  KindSlot kinds_[kKindSlots];
};

// The display records of an item's values: one per key that any
// contributor sets, with its difference and merge state.
class AttributeSetDisplayData;

class AttributeDisplayData {
 public:
  AttributeDisplayData(AttributeSetDisplayData* set, StringTableEntry* key);
  StringTableEntry* key;
  AttributeSetDisplayData* set;
  int diff_state = 0;
  int merge_state = 0;
};

class AttributeSetDisplayData {
 public:
  explicit AttributeSetDisplayData(XmlItem* item);
  XmlItem* item;
  int merge_state = 1;
  std::vector<std::unique_ptr<AttributeDisplayData>> attributes;
};

// The display record of a node's values on the first call (cursor 0),
// none after; none when no contributor has values for the item.
std::unique_ptr<AttributeSetDisplayData> xmlc_next_display_item(const XmlElemNode& node,
                                                                int& cursor);

#endif  // XMLC_COMBINED_H

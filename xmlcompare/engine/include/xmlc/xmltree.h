// xmltree.h - the nodes of a contributor's XML tree as the loader builds
// them: each node has a class, an item kind (an interned name), the
// contributor that read it, and its values as properties keyed by
// string-table entries.
#ifndef XMLC_XMLTREE_H
#define XMLC_XMLTREE_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "xmlc/session.h"
#include "xmlc/slot_pool.h"

enum class XmlNodeClass : uint8_t {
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

// The properties of a node, in the order set. Nearly every node has one or
// two, kept in the node itself: a large document's nodes cost no second
// heap block each. Only the count is kept: the heap list, used past two,
// holds the next power of two, and the node packs its own fields into what
// is left of the last word.
class XmlNodeValues {
 public:
  struct KV {
    StringTableEntry* first;
    StringTableEntry* second;
  };
  XmlNodeValues() = default;
  ~XmlNodeValues() {
    if (n_ > kInline) delete[] store_.heap;
  }
  XmlNodeValues(const XmlNodeValues&) = delete;
  XmlNodeValues& operator=(const XmlNodeValues&) = delete;

  KV* begin() { return data(); }
  KV* end() { return data() + n_; }
  const KV* begin() const { return data(); }
  const KV* end() const { return data() + n_; }
  size_t size() const { return n_; }
  // Most nodes hold one or two values: those go inline without a call.
  void emplace_back(StringTableEntry* key, StringTableEntry* value) {
    if (n_ < kInline) {
      store_.inline_kv[n_++] = {key, value};
      return;
    }
    emplace_back_grown(key, value);
  }

 private:
  void emplace_back_grown(StringTableEntry* key, StringTableEntry* value);
  static constexpr uint16_t kInline = 2;
  KV* data() { return n_ > kInline ? store_.heap : store_.inline_kv; }
  const KV* data() const { return n_ > kInline ? store_.heap : store_.inline_kv; }
  union Store {
    KV inline_kv[kInline];
    KV* heap;
  } store_;
  uint16_t n_ = 0;
};

class XmlTreeNode;

// A node's children. Most nodes that have any hold one to three: a list
// begun with one slot (an attribute name's value) keeps its child where the
// pointer would be, lists of three slots come from a pool of blocks instead
// of a heap call each, and longer ones double from four. The capacity
// follows from the count and from whether the list began with one slot, so
// the list is a pointer and a count; the pointer is kept as bytes so that
// the list packs into a node's last word at four-byte alignment, the
// pointer itself then at eight.
constexpr size_t kXmlPooledChildList = 3;
// Takes and gives back the pooled lists above, of kXmlPooledChildList slots.
void* xmlc_child_list_take();
void xmlc_child_list_give(void* p) noexcept;

class XmlChildList {
 public:
  using value_type = std::unique_ptr<XmlTreeNode>;
  using iterator = value_type*;
  using const_iterator = const value_type*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  XmlChildList() = default;
  // A list of no children holds no slots: most nodes of a tree are freed
  // without a call here.
  ~XmlChildList() {
    if (size()) clear();
  }
  XmlChildList(const XmlChildList&) = delete;
  XmlChildList& operator=(const XmlChildList&) = delete;

  iterator begin() { return data(); }
  iterator end() { return data() + size(); }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size(); }
  reverse_iterator rbegin() { return reverse_iterator(end()); }
  reverse_iterator rend() { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
  size_t size() const { return n_ & kCount; }
  bool empty() const { return size() == 0; }
  value_type& operator[](size_t i) { return data()[i]; }
  const value_type& operator[](size_t i) const { return data()[i]; }
  value_type& front() { return data()[0]; }
  const value_type& front() const { return data()[0]; }
  value_type& back() { return data()[size() - 1]; }
  const value_type& back() const { return data()[size() - 1]; }

  // Appends a child; the first one of a list that expects no more (single)
  // stays in the list itself.
  void push_back(value_type child, bool single = false) {
    const size_t n = size();
    if (n == 0 && single) {
      n_ = kSingle | 1;
      new (p_) value_type(std::move(child));
      return;
    }
    value_type* const at = full(n) ? make_room() : data();
    new (at + n) value_type(std::move(child));
    ++n_;
  }
  void pop_back();
  void clear();
  // Gives back the slots of a list whose children the caller has taken
  // over (their pointers read out, none destroyed here): a tree taken
  // apart node by node frees each list without a look at its entries.
  void forget() noexcept {
    if (size()) give_back();
  }

  // The slots held for n children, by a list begun with one slot or not.
  static size_t capacity_for(size_t n, bool single) {
    if (n <= 1) return single ? n : n * kXmlPooledChildList;
    if (n <= kXmlPooledChildList) return kXmlPooledChildList;
    return std::bit_ceil(n);
  }

 private:
  // The one child of a list begun with one slot is held in p_.
  bool held_in_place() const { return n_ == (kSingle | 1); }
  value_type* data() const {
    if (held_in_place())
      return std::launder(reinterpret_cast<value_type*>(const_cast<unsigned char*>(p_)));
    value_type* p;
    std::memcpy(&p, p_, sizeof p);
    return p;
  }
  void set_data(value_type* p) { std::memcpy(p_, &p, sizeof p); }
  size_t capacity_for(size_t n) const { return capacity_for(n, n_ & kSingle); }
  // Whether n children fill their slots.
  bool full(size_t n) const {
    if (n <= 1) return n == 0 || (n_ & kSingle);
    return n == kXmlPooledChildList || (n > kXmlPooledChildList && (n & (n - 1)) == 0);
  }
  // forget() for a list of one child or more.
  void give_back() noexcept;
  // Gives a full list room for one more child; the slots.
  value_type* make_room();
  // Moves the children to capacity_for(to) slots; those slots.
  value_type* reslot(size_t to);

  static constexpr uint32_t kSingle = uint32_t(1) << 31;
  static constexpr uint32_t kCount = kSingle - 1;
  // The count, and kSingle for a list begun with one slot.
  uint32_t n_ = 0;
  // The count first: in a node the pointer's bytes fall on eight-byte
  // alignment, so a child held in them is a properly aligned pointer.
  alignas(4) unsigned char p_[sizeof(void*)] = {};
};

class XmlTreeNode {
 public:
  using ChildList = XmlChildList;

  XmlTreeNode(XmlNodeClass cls, StringTableEntry* kind, int contributor)
      : kind(kind), cls(cls), contributor(static_cast<uint8_t>(contributor)) {}
  ~XmlTreeNode();
  XmlTreeNode(const XmlTreeNode&) = delete;
  XmlTreeNode& operator=(const XmlTreeNode&) = delete;
  // Nodes come from a pool of blocks, given back whole once no node is left:
  // a large document's nodes cost no heap call each, to make or to free.
  static void* operator new(size_t bytes);
  static void operator delete(void* p, size_t bytes) noexcept;

  // Sets the property under key, replacing an earlier one.
  void set(StringTableEntry* key, StringTableEntry* value) {
    for (auto& kv : values) {
      if (kv.first == key) {
        kv.second = value;
        return;
      }
    }
    values.emplace_back(key, value);
  }
  // The property under key, null when none.
  StringTableEntry* get(StringTableEntry* key) const;
  XmlTreeNode* append_child(std::unique_ptr<XmlTreeNode> child) {
    child->parent = this;
    // An attribute's name and an instruction hold one child.
    children.push_back(std::move(child),
                       cls == XmlNodeClass::attr_name || cls == XmlNodeClass::proc_inst);
    return children.back().get();
  }
  // Appends this node and every descendant in document order; the count.
  int collect_subtree(std::vector<XmlTreeNode*>& out);

  StringTableEntry* kind;
  XmlTreeNode* parent = nullptr;
  // The class, the contributor and the children take the end of the
  // values' last word.
  [[no_unique_address]] XmlNodeValues values;
  XmlNodeClass cls;
  // Contributors are numbered from 1 to a handful.
  uint8_t contributor;
  ChildList children;
};

// The pool of tree nodes, never destroyed: nodes may outlive statics. A
// load makes several nodes per element, each taken here without a call,
// its blocks' pages mapped in as they are made.
using XmlTreeNodePool = xmlc_pool::SlotPool<sizeof(XmlTreeNode), alignof(XmlTreeNode), true>;
inline XmlTreeNodePool& xmlc_node_pool() {
  static auto* pool = new XmlTreeNodePool;
  return *pool;
}

inline void* XmlTreeNode::operator new(size_t bytes) {
  if (bytes != sizeof(XmlTreeNode)) return ::operator new(bytes);
  return xmlc_node_pool().take();
}

// Inline as the take: a tree taken apart frees every node here.
inline void XmlTreeNode::operator delete(void* p, size_t bytes) noexcept {
  if (!p) return;
  if (bytes != sizeof(XmlTreeNode)) return ::operator delete(p);
  xmlc_node_pool().give(p);
}

#endif  // XMLC_XMLTREE_H

class CXmlFile;
// Writes a node and its subtree as one contributor gave it, in the forms
// the merge output uses.
void xmlc_write_tree(CXmlFile& file, const XmlTreeNode& node);

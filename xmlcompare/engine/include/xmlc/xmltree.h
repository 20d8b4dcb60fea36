// xmltree.h - the nodes of a contributor's XML tree as the loader builds
// them: each node has a class, an item kind (an interned name), the
// contributor that read it, and its values as properties keyed by
// string-table entries.
#ifndef XMLC_XMLTREE_H
#define XMLC_XMLTREE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "xmlc/session.h"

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

// The allocator of child lists: most nodes that have children have one to
// three, and lists of one or three slots come from pools of blocks instead
// of a heap call each (other sizes go to the heap).
template <class T>
struct XmlChildAllocator {
  using value_type = T;
  XmlChildAllocator() = default;
  template <class U>
  XmlChildAllocator(const XmlChildAllocator<U>&) noexcept {}
  T* allocate(size_t n);
  void deallocate(T* p, size_t n) noexcept;
  template <class U>
  bool operator==(const XmlChildAllocator<U>&) const noexcept {
    return true;
  }
};

constexpr size_t kXmlPooledChildList = 3;
constexpr bool xmlc_child_list_pooled(size_t n) {
  return n == 1 || n == kXmlPooledChildList;
}
// Takes and gives back the pooled lists above, of n slots.
void* xmlc_child_list_take(size_t n);
void xmlc_child_list_give(void* p, size_t n) noexcept;

template <class T>
T* XmlChildAllocator<T>::allocate(size_t n) {
  static_assert(sizeof(T) == sizeof(void*));
  if (xmlc_child_list_pooled(n)) return static_cast<T*>(xmlc_child_list_take(n));
  return static_cast<T*>(::operator new(n * sizeof(T)));
}

template <class T>
void XmlChildAllocator<T>::deallocate(T* p, size_t n) noexcept {
  if (xmlc_child_list_pooled(n))
    xmlc_child_list_give(p, n);
  else
    ::operator delete(p);
}

class XmlTreeNode {
 public:
  using ChildList =
      std::vector<std::unique_ptr<XmlTreeNode>, XmlChildAllocator<std::unique_ptr<XmlTreeNode>>>;

  XmlTreeNode(XmlNodeClass cls, StringTableEntry* kind, int contributor)
      : kind(kind), cls(cls), contributor(contributor) {}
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
  XmlTreeNode* append_child(std::unique_ptr<XmlTreeNode> child);
  // Appends this node and every descendant in document order; the count.
  int collect_subtree(std::vector<XmlTreeNode*>& out);

  StringTableEntry* kind;
  XmlTreeNode* parent = nullptr;
  // The class and the contributor take the end of the values' last word.
  [[no_unique_address]] XmlNodeValues values;
  XmlNodeClass cls;
  int contributor;
  ChildList children;
};

#endif  // XMLC_XMLTREE_H

class CXmlFile;
// Writes a node and its subtree as one contributor gave it, in the forms
// the merge output uses.
void xmlc_write_tree(CXmlFile& file, const XmlTreeNode& node);

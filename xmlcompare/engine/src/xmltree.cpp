// xmltree.cpp - nodes of a contributor's tree.
#include "xmlc/xmltree.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "xmlc/slot_pool.h"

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

namespace {

using xmlc_pool::SlotPool;
using NodePool = SlotPool<sizeof(XmlTreeNode), alignof(XmlTreeNode)>;
using ChildListPool = SlotPool<kXmlPooledChildList * sizeof(void*), alignof(void*)>;
using OneChildPool = SlotPool<sizeof(void*), alignof(void*)>;

// Never destroyed: nodes may outlive statics.
NodePool& node_pool() {
  static NodePool* pool = new NodePool;
  return *pool;
}

ChildListPool& child_list_pool() {
  static ChildListPool* pool = new ChildListPool;
  return *pool;
}

OneChildPool& one_child_pool() {
  static OneChildPool* pool = new OneChildPool;
  return *pool;
}

}  // namespace

void* xmlc_child_list_take(size_t n) {
  return n == 1 ? one_child_pool().take() : child_list_pool().take();
}

void xmlc_child_list_give(void* p, size_t n) noexcept {
  if (n == 1)
    one_child_pool().give(p);
  else
    child_list_pool().give(p);
}

void* XmlTreeNode::operator new(size_t bytes) {
  if (bytes != sizeof(XmlTreeNode)) return ::operator new(bytes);
  return node_pool().take();
}

void XmlTreeNode::operator delete(void* p, size_t bytes) noexcept {
  if (!p) return;
  if (bytes != sizeof(XmlTreeNode)) return ::operator delete(p);
  node_pool().give(p);
}

// A large document holds several nodes for each element: their size is
// most of its memory.
static_assert(sizeof(XmlTreeNode) <= 64);

void XmlNodeValues::emplace_back_grown(StringTableEntry* key, StringTableEntry* value) {
  // Past the inline two, the list grows when its count reaches a power of
  // two, the capacity of the heap list. The new list is written directly:
  // until the count passes two, data() still means the inline pair.
  KV* to = data();
  if (n_ >= kInline && (n_ & (n_ - 1)) == 0) {
    if (n_ == std::numeric_limits<uint16_t>::max() / 2 + 1) throw std::length_error("node values");
    const size_t cap = size_t(n_) * 2;
    KV* grown = new KV[cap];
    std::copy(to, to + n_, grown);
    if (n_ > kInline) delete[] store_.heap;
    store_.heap = grown;
    to = grown;
  }
  to[n_++] = {key, value};
}

namespace {

using ChildSlot = XmlChildList::value_type;

ChildSlot* take_slots(size_t cap) {
  if (cap == 0) return nullptr;
  if (cap == 1 || cap == kXmlPooledChildList)
    return static_cast<ChildSlot*>(xmlc_child_list_take(cap));
  return static_cast<ChildSlot*>(::operator new(cap * sizeof(ChildSlot)));
}

void give_slots(ChildSlot* p, size_t cap) noexcept {
  if (cap == 0) return;
  if (cap == 1 || cap == kXmlPooledChildList)
    xmlc_child_list_give(p, cap);
  else
    ::operator delete(p);
}

}  // namespace

void XmlChildList::reslot(size_t to) {
  ChildSlot* from = data();
  const size_t n = size();
  ChildSlot* moved = take_slots(capacity_for(to));
  const size_t kept = std::min(n, to);
  for (size_t i = 0; i < kept; ++i) {
    new (moved + i) ChildSlot(std::move(from[i]));
    from[i].~ChildSlot();
  }
  give_slots(from, capacity_for(n));
  set_data(moved);
}

void XmlChildList::make_room(bool single) {
  const size_t n = size();
  // The count keeps a bit for the list's start.
  if (capacity_for(n + 1) > kCount) throw std::length_error("node children");
  if (n == 0) {
    n_ = single ? kSingle : 0;
    set_data(take_slots(capacity_for(1)));
    return;
  }
  reslot(n + 1);
}

void XmlChildList::pop_back() {
  const size_t n = size();
  data()[n - 1].~ChildSlot();
  // The slots held always follow from the count: a shorter list may move
  // to a block of its own size.
  if (capacity_for(n - 1) != capacity_for(n)) reslot(n - 1);
  --n_;
}

void XmlChildList::clear() {
  ChildSlot* p = data();
  const size_t n = size();
  for (size_t i = 0; i < n; ++i) p[i].~ChildSlot();
  give_slots(p, capacity_for(n));
  n_ = 0;
  set_data(nullptr);
}

XmlTreeNode::~XmlTreeNode() {
  if (children.empty()) return;
  // Deep trees are taken apart without recursion: every node is deleted
  // with its children already taken out.
  // A node's children are fetched as they are stacked: they are the next
  // ones taken.
  std::vector<XmlTreeNode*> doomed;
  for (auto& c : children)
    if (c) doomed.push_back(c.release());
  while (!doomed.empty()) {
    XmlTreeNode* n = doomed.back();
    doomed.pop_back();
    for (auto& c : n->children) {
      if (!c) continue;
      __builtin_prefetch(c.get());
      doomed.push_back(c.release());
    }
    delete n;
  }
}

StringTableEntry* XmlTreeNode::get(StringTableEntry* key) const {
  for (const auto& kv : values)
    if (kv.first == key) return kv.second;
  return nullptr;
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

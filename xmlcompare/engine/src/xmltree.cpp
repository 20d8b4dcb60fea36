// xmltree.cpp - nodes of a contributor's tree.
#include "xmlc/xmltree.h"

#include <algorithm>
#include <cstddef>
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
// Taken as often as elements with children are read: prefaulted as the nodes are.
using ChildListPool = SlotPool<kXmlPooledChildList * sizeof(void*), alignof(void*), true>;

// Never destroyed: nodes may outlive statics.
ChildListPool& child_list_pool() {
  static ChildListPool* pool = new ChildListPool;
  return *pool;
}

}  // namespace

void* xmlc_child_list_take() {
  return child_list_pool().take();
}

void xmlc_child_list_give(void* p) noexcept {
  child_list_pool().give(p);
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

// One slot is the list's own bytes: nothing to take or give.
ChildSlot* take_slots(size_t cap) {
  if (cap <= 1) return nullptr;
  if (cap == kXmlPooledChildList) return static_cast<ChildSlot*>(xmlc_child_list_take());
  return static_cast<ChildSlot*>(::operator new(cap * sizeof(ChildSlot)));
}

void give_slots(ChildSlot* p, size_t cap) noexcept {
  if (cap <= 1) return;
  if (cap == kXmlPooledChildList)
    xmlc_child_list_give(p);
  else
    ::operator delete(p);
}

}  // namespace

ChildSlot* XmlChildList::reslot(size_t to) {
  // A child held in the list's bytes must be an aligned pointer there.
  static_assert((offsetof(XmlTreeNode, children) + offsetof(XmlChildList, p_)) % alignof(void*) ==
                0);
  ChildSlot* from = data();
  const size_t n = size();
  const size_t cap = capacity_for(to);
  // One slot is the list's own bytes, which still hold from until it is
  // read above.
  ChildSlot* moved = cap == 1 ? std::launder(reinterpret_cast<ChildSlot*>(p_)) : take_slots(cap);
  const size_t kept = std::min(n, to);
  for (size_t i = 0; i < kept; ++i) {
    new (moved + i) ChildSlot(std::move(from[i]));
    from[i].~ChildSlot();
  }
  give_slots(from, capacity_for(n));
  if (cap != 1) set_data(moved);
  return moved;
}

ChildSlot* XmlChildList::make_room() {
  const size_t n = size();
  // The count keeps a bit for the list's start.
  if (capacity_for(n + 1) > kCount) throw std::length_error("node children");
  if (n == 0) {
    // A list begun with one slot takes its first child in push_back.
    n_ = 0;
    ChildSlot* const slots = take_slots(kXmlPooledChildList);
    set_data(slots);
    return slots;
  }
  return reslot(n + 1);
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

void XmlChildList::give_back() noexcept {
  give_slots(data(), capacity_for(size()));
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

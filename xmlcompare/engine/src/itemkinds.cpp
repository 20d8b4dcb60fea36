// itemkinds.cpp - item kinds and their dependency order.
#include "xmlc/itemkinds.h"

#include <algorithm>
#include <cstdint>

void XmlItemDesc::add_list_kind(XmlItemDesc* kind) {
  if (std::find(list_kinds.begin(), list_kinds.end(), kind) == list_kinds.end())
    list_kinds.push_back(kind);
}

bool XmlItemDesc::in_context(const XmlItemDesc* kind) const {
  return std::find(context.begin(), context.end(), kind) != context.end();
}

void XmlItemDesc::register_list() {
  has_list = true;
  for (; lists_registered < list_kinds.size(); ++lists_registered) {
    XmlItemDesc* k = list_kinds[lists_registered];
    if (!k->in_context(this)) k->context.push_back(this);
  }
}

// Never destroyed, as the interned sets: the session's end clears it.
XmlItemKinds& XmlItemKinds::instance() {
  static auto* kinds = new XmlItemKinds;
  return *kinds;
}

XmlItemDesc* XmlItemKinds::get(StringTableEntry* name) {
  auto& slot = by_name_[name];
  if (!slot) {
    slot = std::make_unique<XmlItemDesc>(name);
    order_.push_back(slot.get());
  }
  return slot.get();
}

XmlItemDesc* XmlItemKinds::find(StringTableEntry* name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second.get();
}

void XmlItemKinds::order_by_context() {
  // Walk stamps tell "stands after" without searching: a kind still in the
  // list and not yet walked in this pass stands after the current one.
  for (XmlItemDesc* k : order_) {
    k->listed = true;
    k->walked = 0;
  }
  std::list<XmlItemDesc*> out;
  unsigned pass = 0;
  while (!order_.empty()) {
    ++pass;
    bool moved = false;
    for (auto it = order_.begin(); it != order_.end();) {
      XmlItemDesc* k = *it;
      k->walked = pass;
      bool waits = false;
      for (XmlItemDesc* d : k->context) {
        if (d == k || !d->listed) continue;
        waits = true;
        if (d->walked != pass) {
          // A dependency standing after its dependant moves in front of it.
          order_.splice(it, order_, std::find(it, order_.end(), d));
          d->walked = pass;
        }
      }
      if (waits) {
        ++it;
      } else {
        auto next = std::next(it);
        k->listed = false;
        out.splice(out.end(), order_, it);
        it = next;
        moved = true;
      }
    }
    if (!moved && !order_.empty()) {
      order_.front()->listed = false;
      out.splice(out.end(), order_, order_.begin());
    }
  }
  order_.swap(out);
}

void XmlItemKinds::clear() {
  order_.clear();
  by_name_.clear();
}

void xmlc_register_tree(XmlTreeNode& root) {
  std::vector<XmlTreeNode*> nodes;
  root.collect_subtree(nodes);
  xmlc_register_nodes(nodes.data(), nodes.size());
}

void xmlc_register_nodes(XmlTreeNode* const* first, size_t count) {
  XmlItemKinds& kinds = XmlItemKinds::instance();
  // A document has few kinds and every node asks for one, its children
  // too: the answers are kept in a small table in front of the map.
  struct Seen {
    StringTableEntry* name = nullptr;
    XmlItemDesc* kind = nullptr;
    size_t* nodes = nullptr;  // the kind's count of nodes
  };
  // Probed linearly, so that names in use together never keep evicting
  // each other whatever their addresses. At three quarters full it starts
  // afresh: a search must always meet an empty slot.
  constexpr size_t kSeen = 128;
  Seen seen[kSeen];
  size_t seen_used = 0;
  std::unordered_map<XmlItemDesc*, size_t> per_kind;
  auto probe = [&](StringTableEntry* name, size_t home) -> Seen& {
    size_t i = home;
    while (seen[i].name != name) {
      if (!seen[i].name) {
        if (seen_used == kSeen * 3 / 4) {
          for (Seen& s : seen) s = Seen();
          seen_used = 0;
          i = home;
        }
        ++seen_used;
        break;
      }
      i = (i + 1) & (kSeen - 1);
    }
    Seen& s = seen[i];
    if (s.name != name) {
      XmlItemDesc* k = kinds.get(name);
      s = {name, k, &per_kind[k]};
    }
    return s;
  };
  auto kind_of = [&](StringTableEntry* name) -> Seen& {
    const size_t home = (reinterpret_cast<uintptr_t>(name) >> 3) & (kSeen - 1);
    Seen& s = seen[home];
    return s.name == name ? s : probe(name, home);
  };
  // The kinds' lists of nodes are counted first and then filled at their
  // final size: grown one node at a time they would be copied and take up
  // to twice the room.
  for (size_t i = 0; i < count; ++i) {
    XmlTreeNode* n = first[i];
    Seen& s = kind_of(n->kind);
    XmlItemDesc* kind = s.kind;
    ++*s.nodes;
    if (n->children.empty()) continue;
    for (const auto& c : n->children) kind->add_list_kind(kind_of(c->kind).kind);
    kind->register_list();
  }
  for (auto& [kind, nodes] : per_kind)
    if (nodes) kind->pending_nodes.reserve(kind->pending_nodes.size() + nodes);
  for (size_t i = 0; i < count; ++i)
    kind_of(first[i]->kind).kind->pending_nodes.push_back(first[i]);
}

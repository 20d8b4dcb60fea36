// combined.cpp - building contributors' trees, pairing their nodes with the
// combined tree, and folding them in.
#include "xmlc/combined.h"

#include <algorithm>
#include <cassert>
#include <unordered_map>

#include "xmlc/itemkinds.h"
#include "xmlc/loader.h"
#include "xmlc/message.h"
#include "xmlc/qtl_lcs.h"
#include "xmlc/strings.h"
#include "xmlc/slot_pool.h"

namespace {

XmlSession& session() {
  return XmlSession::instance();
}
StringTableEntry* wk(XmlWellKnown w) {
  return session().well_known(w);
}
uint32_t ident(const void* p) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

using NodeElement = Qtl_Ptr_Element<XmlElemNode>;
using NodeSequence = Qtl_Vector_Sequence<NodeElement>;

// A kind's combined nodes as a sequence, each bound when first asked for.
// The matcher asks for them in order and at once compares each with the
// class its key names, so the node, its values and its parent's are read
// once while in cache rather than a pass apart. Binding reads nodes,
// values and partners, which nothing changes before the pairing that
// follows the matcher: every node is bound by then (bind_all).
class CombinedSequence : public Qtl_Sequence {
 public:
  explicit CombinedSequence(const std::vector<XmlElemNode*>& nodes)
      : nodes_(nodes), items_(nodes.size()) {
    count = static_cast<int32_t>(nodes.size());
  }
  Qtl_Element* element_at(int32_t index) const override {
    const size_t i = static_cast<size_t>(index);
    NodeElement& e = items_[i];
    if (!e.node()) {
      // Fetched a few nodes ahead: the node, then its values and parent.
      if (i + 8 < nodes_.size()) __builtin_prefetch(nodes_[i + 8]);
      if (i + 4 < nodes_.size()) {
        __builtin_prefetch(nodes_[i + 4]->first_set);
        __builtin_prefetch(nodes_[i + 4]->parent);
      }
      e.bind(nodes_[i]);
    }
    return &e;
  }
  NodeElement& element_ref(int32_t index) { return *static_cast<NodeElement*>(element_at(index)); }
  // Binds the nodes the matcher did not ask for (none, when both sides
  // hold nodes).
  void bind_all() {
    for (int32_t i = 0; i < count; ++i) element_at(i);
  }

 private:
  const std::vector<XmlElemNode*>& nodes_;
  mutable std::vector<NodeElement> items_;
};

// Nodes of one kind: combined nodes against the nodes being added.
class KindLcs : public Qtl_Longest_Common_Subseq {
 public:
  KindLcs(Qtl_Sequence* a, Qtl_Sequence* b) : Qtl_Longest_Common_Subseq(a, b) {}
  int equal(const Qtl_Element* rep, const Qtl_Element* e, int) override {
    const XmlElemNode* pending = static_cast<const NodeElement*>(rep)->node();
    const XmlElemNode* other = static_cast<const NodeElement*>(e)->node();
    return other->matches(pending) ? 1 : 0;
  }
};

// Children of two partnered lists: equal when the first is partnered with
// the second.
struct ChildElement : Qtl_Element {
  XmlElemNode* node = nullptr;
};
class ChildLcs : public Qtl_Longest_Common_Subseq {
 public:
  ChildLcs(Qtl_Sequence* a, Qtl_Sequence* b) : Qtl_Longest_Common_Subseq(a, b) {}
  int equal(const Qtl_Element* rep, const Qtl_Element* e, int) override {
    const XmlElemNode* b = static_cast<const ChildElement*>(rep)->node;
    const XmlElemNode* a = static_cast<const ChildElement*>(e)->node;
    return a == b || a->partner == b ? 1 : 0;
  }
};

// Free children of one stretch: equal when they may pair by place.
class StretchLcs : public Qtl_Longest_Common_Subseq {
 public:
  StretchLcs(Qtl_Sequence* a, Qtl_Sequence* b) : Qtl_Longest_Common_Subseq(a, b) {}
  int equal(const Qtl_Element* rep, const Qtl_Element* e, int) override;
};

void status(CProgressSink& p, const std::string& text) {
  p.status(text);
}

bool ids_differ(const XmlElemNode* a, const XmlElemNode* b) {
  for (XmlWellKnown k :
       {XmlWellKnown::id_property, XmlWellKnown::id_upper, XmlWellKnown::id_lower}) {
    Property* x = a->first_value(wk(k));
    Property* y = b->first_value(wk(k));
    if (x && y) return x != y;
  }
  return false;
}

// An attribute is known by its name: attributes of different names are
// never one attribute, whatever their places.
bool names_differ(const XmlElemNode* a, const XmlElemNode* b) {
  if (a->cls != XmlNodeClass::attr_name) return false;
  return a->first_value(wk(XmlWellKnown::value)) != b->first_value(wk(XmlWellKnown::value));
}

// The item of a node of the tree being added, made when the node is
// taken into the combined tree: the others pair and never need one.
XmlItem* own_item(XmlElemNode* n) {
  if (!n->item) {
    const int c = n->contributor_at(0);
    n->item = new XmlItem(n->desc, c, n->first_set);
    if (c >= 1 && c <= kMergeOutput) n->item->held(c).node = n;
  }
  return n->item;
}

// Where a node of a new tree goes in the combined list `into`: after the
// partner of its nearest earlier sibling that is in sequence.
XmlElemNode* place(XmlElemNode* into, XmlElemNode* n, XmlItem* item) {
  auto where = into->children.begin();
  if (n->parent) {
    for (XmlElemNode* s = n->prev_sibling(); s; s = s->prev_sibling()) {
      if (s->in_sequence && s->partner && s->partner->parent == into) {
        where = std::next(s->partner->pos());
        break;
      }
    }
  }
  // Past the nodes this contributor does not hold (insertions of earlier
  // contributors at the same place, or nodes it deleted): insertions at
  // one place then keep the order of the contributors.  Attributes stay
  // in front of the content, and content behind them.
  const bool attribute = n->cls == XmlNodeClass::attr_name;
  auto is_attribute = [](const XmlElemNode* x) { return x->cls == XmlNodeClass::attr_name; };
  while (where != into->children.end() && !(*where)->partner && is_attribute(*where) == attribute)
    ++where;
  if (attribute) {
    auto content = std::find_if_not(into->children.begin(), into->children.end(), is_attribute);
    for (auto it = into->children.begin(); it != where; ++it)
      if (it == content) {
        where = content;
        break;
      }
  } else {
    while (where != into->children.end() && is_attribute(*where)) ++where;
  }
  const int id = n->contributor_at(0);
  auto clone = std::make_unique<XmlElemNode>(n->cls, item ? item : own_item(n));
  XmlElemNode* c = clone.get();
  into->children.insert(where, std::move(clone));
  c->parent = into;
  into->has_list = true;
  c->in_sequence = true;
  n->in_sequence = true;
  c->add_contributor(id);
  n->set_partner(c);
  if (item)
    item->take_values(id, n);
  else
    c->desc->adopt_item(c->item);
  return c;
}

void match_children(XmlElemNode* a, XmlElemNode* b) {
  // The order of an element's attributes carries no meaning: a partnered
  // attribute is in order wherever it stands, and stays out of the common
  // order of the other children.
  // Partners in the same order on both sides (the usual case) are their
  // own common order, and nothing has moved: told by one walk over both
  // lists before anything is listed.
  auto in_b = [a, b](const XmlElemNode* c) {
    return c->partner && c->partner->parent == a && c->cls != XmlNodeClass::attr_name;
  };
  {
    bool same_order = true;
    XmlElemNode* q = b->first_child();
    for (XmlElemNode* c : a->children) {
      if (!c->partner || c->partner->parent != b || c->cls == XmlNodeClass::attr_name) continue;
      while (q && !in_b(q)) q = q->next_sib;
      if (q != c->partner) {
        same_order = false;
        break;
      }
      q = q->next_sib;
    }
    while (same_order && q && !in_b(q)) q = q->next_sib;
    if (same_order && !q) {
      for (XmlElemNode* c : a->children) {
        c->in_sequence = c->partner && c->partner->parent == b;
        if (c->in_sequence) c->partner->in_sequence = true;
      }
      return;
    }
  }
  // Kept from call to call: the merge comes here for every partnered
  // element, and place() never comes back here.
  static std::vector<XmlElemNode*> s1, s2;
  s1.clear();
  s2.clear();
  for (XmlElemNode* c : a->children) {
    c->in_sequence = false;
    if (!c->partner || c->partner->parent != b) continue;
    if (c->cls == XmlNodeClass::attr_name)
      c->in_sequence = c->partner->in_sequence = true;
    else
      s1.push_back(c);
  }
  for (XmlElemNode* c : b->children) {
    if (in_b(c)) {
      c->in_sequence = false;
      s2.push_back(c);
    }
  }
  if (!s1.empty() && !s2.empty()) {
    Qtl_Vector_Sequence<ChildElement> q1, q2;
    q1.resize(static_cast<int32_t>(s1.size()));
    q2.resize(static_cast<int32_t>(s2.size()));
    for (size_t i = 0; i < s1.size(); ++i) {
      ChildElement& e = q1.element_ref(static_cast<int32_t>(i));
      e.node = s1[i];
      e.weight = 1;
      e.hash = ident(s1[i]->partner);
    }
    for (size_t i = 0; i < s2.size(); ++i) {
      ChildElement& e = q2.element_ref(static_cast<int32_t>(i));
      e.node = s2[i];
      e.weight = 1;
      e.hash = ident(s2[i]);
    }
    ChildLcs lcs(&q1, &q2);
    lcs.compute();
    for (; !lcs.at_end(); lcs.next_run()) {
      int32_t x, y, len;
      lcs.current_run(x, y, len);
      if (len == 0) break;
      for (int32_t k = 0; k < len; ++k) {
        s1[static_cast<size_t>(x - 1 + k)]->in_sequence = true;
        s2[static_cast<size_t>(y - 1 + k)]->in_sequence = true;
      }
    }
  }
  // XML children always keep their order: one found outside the common
  // order has moved inside the list.
  std::vector<XmlElemNode*> kids;
  kids.reserve(a->children.size());
  for (XmlElemNode* c : a->children) kids.push_back(c);
  for (XmlElemNode* c : kids)
    if (!c->in_sequence && c->partner && c->partner->parent == b) place(b, c, c->partner->item);
}

void add_into_combined(XmlElemNode* n, std::vector<XmlElemNode*>& runs) {
  XmlElemNode* p = n->partner;
  if (n->parent) {
    XmlElemNode* into = n->parent->partner;
    if (!into) CMessage::internal_error("HsiLeafNode::add_into_combined");
    if (!p)
      place(into, n, nullptr);
    else if (p->parent == into)
      p->take_contributor_from(n);
    else
      place(into, n, p->item);
  } else if (p) {
    p->take_contributor_from(n);
  }
  if (n->has_list && n->partner) {
    if (!n->children.empty()) runs.push_back(n->children.front());
    match_children(n, n->partner);
  }
  // The partner is final now, and its item at hand: its pairing ends here
  // rather than in renumber's walk, which then leaves items alone. Only a
  // node placed later pairs an item again, and it comes here after that.
  if (n->partner) n->partner->item->paired = false;
}

// Whether an element may be left for the pairing by children: one that
// is free, has children and no ID.
bool judged_by_children(const XmlElemNode* n) {
  return n->cls == XmlNodeClass::element && !n->partner && !n->children.empty() &&
         !n->first_value(wk(XmlWellKnown::id_upper));
}

// Pairs the nodes being added with combined nodes, kind by kind, and
// lists the elements left for the pairing by children (judged_by_children
// at the end; a few may be listed twice).
void match_kinds(int total, CProgressSink& progress, std::vector<XmlElemNode*>& judged) {
  long sum = 0;
  for (XmlItemDesc* k : XmlItemKinds::instance().kinds()) {
    const int pending = static_cast<int>(k->pending.size());
    sum += pending;
    status(progress, xmlc_format(61264, pending, k->kind_name().c_str()));
    progress.progress(total > 0 ? static_cast<unsigned>(static_cast<double>(sum) / total * 100.0)
                                : 0);
    if (pending == 0) continue;
    if (k->combined_nodes.empty()) {
      // A kind new here: all its nodes are free.
      for (XmlElemNode* n : k->pending)
        if (judged_by_children(n)) judged.push_back(n);
      continue;
    }
    CombinedSequence a(k->combined_nodes);
    NodeSequence b;
    b.resize(pending);
    int32_t i = 0;
    for (i = 0; i < pending; ++i) {
      // Binding reads the node, its values and its parent's, a cache miss
      // each in a large document: fetched a few nodes ahead.
      if (i + 8 < pending) __builtin_prefetch(k->pending[static_cast<size_t>(i) + 8]);
      if (i + 4 < pending) {
        const XmlElemNode* f = k->pending[static_cast<size_t>(i) + 4];
        __builtin_prefetch(f->first_set);
        __builtin_prefetch(f->parent);
      }
      b.element_ref(i).bind(k->pending[static_cast<size_t>(i)]);
      // Weight 0 keeps an element judged by its children (or an attribute
      // or instruction like it) out of the matching here: it stays free.
      if (b.element_ref(i).weight == 0 && b.element_ref(i).node()->cls == XmlNodeClass::element)
        judged.push_back(b.element_ref(i).node());
    }
    KindLcs lcs(&a, &b);
    lcs.compute();
    a.bind_all();
    // The nodes the common order took are marked here, so that finding
    // the ones it left reads no node it took: a miss each in a large tree.
    std::vector<bool> in_order(static_cast<size_t>(pending), false);
    for (; !lcs.at_end(); lcs.next_run()) {
      int32_t x, y, len;
      lcs.current_run(x, y, len);
      if (len == 0) break;
      for (int32_t j = 0; j < len; ++j) {
        b.element_ref(y - 1 + j).node()->set_partner(a.element_ref(x - 1 + j).node());
        in_order[static_cast<size_t>(y - 1 + j)] = true;
      }
    }
    // Nodes the common order left out: the first free combined node with
    // the same hash that matches.  Combined nodes whose item got paired
    // stay paired for the rest of the pass, so each bucket keeps a cursor.
    // The buckets are chains through one array, their heads in an open
    // table: no heap block for each of a large document's hashes. A head
    // moves on past paired nodes, as the cursor. Only the hashes of free
    // nodes get a head, and only their combined nodes a chain: a few
    // edits need a table that stays in cache. (A node the common order
    // took keeps its partner: pairing lone texts pairs only free ones.)
    std::vector<int32_t> free_nodes;
    for (i = 0; i < pending; ++i) {
      NodeElement& e = b.element_ref(i);
      if (e.weight != 0 && !in_order[static_cast<size_t>(i)] && !e.node()->partner)
        free_nodes.push_back(i);
    }
    if (free_nodes.empty()) continue;
    struct Head {
      uint32_t hash;
      int32_t first;  // -1: the end of the chain
      bool used;
    };
    std::vector<XmlElemNode*> chained;
    std::vector<int32_t> next;
    size_t slots = 16;
    while (slots < 2 * free_nodes.size()) slots *= 2;
    std::vector<Head> heads(slots, Head{0, -1, false});
    auto slot_of = [&](uint32_t h) -> Head& {
      size_t at = static_cast<size_t>((h * 0x9E3779B97F4A7C15ull) >> 32) & (slots - 1);
      while (heads[at].used && heads[at].hash != h) at = (at + 1) & (slots - 1);
      return heads[at];
    };
    size_t heads_used = 0;
    for (int32_t f : free_nodes) {
      Head& hd = slot_of(b.element_ref(f).hash);
      heads_used += !hd.used;
      hd.hash = b.element_ref(f).hash;
      hd.used = true;
    }
    // From the back, so that every chain runs in combined order.
    for (i = a.count; i-- > 0;) {
      NodeElement& e = a.element_ref(i);
      if (!e.weight) continue;
      Head& hd = slot_of(e.hash);
      if (!hd.used) continue;
      next.push_back(hd.first);
      hd.first = static_cast<int32_t>(chained.size());
      chained.push_back(e.node());
    }
    // A node of b freed again while f's turn is on: like every free node
    // it gets its turn if it comes later, the chain of its hash made now
    // if no free node had that hash.
    auto revisit = [&](XmlElemNode* left, int32_t f, size_t k) {
      int32_t j = f + 1;
      while (j < pending && b.element_ref(j).node() != left) ++j;
      if (j == pending || b.element_ref(j).weight == 0) return;
      const uint32_t h = b.element_ref(j).hash;
      if (!slot_of(h).used) {
        if (2 * ++heads_used > slots) {
          std::vector<Head> old(2 * slots, Head{0, -1, false});
          old.swap(heads);
          slots *= 2;
          for (const Head& o : old)
            if (o.used) slot_of(o.hash) = o;
        }
        Head& hd = slot_of(h);
        hd.hash = h;
        hd.used = true;
        for (int32_t x = a.count; x-- > 0;) {
          NodeElement& c = a.element_ref(x);
          if (!c.weight || c.hash != h) continue;
          next.push_back(hd.first);
          hd.first = static_cast<int32_t>(chained.size());
          chained.push_back(c.node());
        }
      }
      auto at = std::lower_bound(free_nodes.begin() + static_cast<std::ptrdiff_t>(k) + 1,
                                 free_nodes.end(), j);
      if (at == free_nodes.end() || *at != j) free_nodes.insert(at, j);
    };
    for (size_t k = 0; k < free_nodes.size(); ++k) {
      const int32_t f = free_nodes[k];
      NodeElement& e = b.element_ref(f);
      XmlElemNode* p = e.node();
      // Pairing a node here may have paired a lone text of it since.
      if (p->partner) continue;
      Head& hd = slot_of(e.hash);
      while (hd.first >= 0 && chained[static_cast<size_t>(hd.first)]->is_paired())
        hd.first = next[static_cast<size_t>(hd.first)];
      for (int32_t j = hd.first; j >= 0; j = next[static_cast<size_t>(j)]) {
        XmlElemNode* c = chained[static_cast<size_t>(j)];
        if (!c->is_paired() && p->matches(c)) {
          // A combined node that shares its item with a moved one may
          // still hold a partner: that node is free again and, if it
          // comes later, gets its turn here (rare, so found by a scan).
          XmlElemNode* left = c->partner;
          p->set_partner(c);
          if (left && !left->partner) {
            revisit(left, f, k);
            if (judged_by_children(left)) judged.push_back(left);
          }
          break;
        }
      }
    }
    // An element's partner is only ever set or taken by its own kind:
    // what is free now stays free through the other kinds.
    for (int32_t f : free_nodes)
      if (judged_by_children(b.element_ref(f).node())) judged.push_back(b.element_ref(f).node());
  }
}

// The node after n in document order within top's subtree (null past its
// end), through the nodes' own links: a walk of a whole tree keeps no
// stack of every node's children. When descend is false n's children are
// passed over.
XmlElemNode* next_in_order(XmlElemNode* n, const XmlElemNode* top, bool descend = true) {
  if (descend && !n->children.empty()) return n->children.front();
  for (; n != top; n = n->parent)
    if (n->next_sib) return n->next_sib;
  return nullptr;
}

// Leaves matched by their value alone, and elements without children or
// an ID, which match any other of their name.
bool value_leaf(const XmlElemNode* n) {
  if (n->cls == XmlNodeClass::element)
    return n->children.empty() && !n->first_value(wk(XmlWellKnown::id_upper));
  return n->cls == XmlNodeClass::char_data || n->cls == XmlNodeClass::comment ||
         n->cls == XmlNodeClass::cdata || n->cls == XmlNodeClass::attr_value;
}

// What equal leaves share: their value, or an element's kind.
const void* leaf_key(const XmlElemNode* n) {
  if (n->cls == XmlNodeClass::element) return n->desc;
  return n->first_value(
      wk(n->cls == XmlNodeClass::attr_value ? XmlWellKnown::value : XmlWellKnown::char_data_value));
}

// Whether two leaves of partnered parents are the same leaf, their own
// partners aside.
bool same_leaf(const XmlElemNode* a, const XmlElemNode* b) {
  if (a->desc != b->desc || !value_leaf(b)) return false;
  if (a->cls == XmlNodeClass::element) return !ids_differ(a, b);
  if (a->cls == XmlNodeClass::attr_value) {
    const XmlElemNode* g1 = a->parent ? a->parent->parent : nullptr;
    const XmlElemNode* g2 = b->parent ? b->parent->parent : nullptr;
    StringTableEntry* id_key = wk(XmlWellKnown::id_upper);
    Property* i1 = g1 ? g1->first_value(id_key) : nullptr;
    Property* i2 = g2 ? g2->first_value(id_key) : nullptr;
    if (session().options.id_matching && i1 && i2) return i1 == i2;
  }
  const void* v = leaf_key(a);
  return v && v == leaf_key(b);
}

// The positions (in v's order) of a longest run of strictly increasing
// values of v.
void increasing_run(const std::vector<int32_t>& v, std::vector<char>& in_run) {
  // Children that kept their order (nearly every list) are their own run;
  // the work arrays below are heap blocks for every partnered element.
  // The flags are written in place: the callers keep their vector from call
  // to call, and a plain assign is a library call for every parent.
  const bool in_order =
      std::adjacent_find(v.begin(), v.end(), std::greater_equal<int32_t>()) == v.end();
  in_run.resize(v.size());
  for (char& f : in_run) f = in_order ? 1 : 0;
  if (in_order) return;
  std::vector<int32_t> tails, tail_at, prev(v.size(), -1);
  tails.reserve(v.size());
  tail_at.reserve(v.size());
  for (size_t k = 0; k < v.size(); ++k) {
    auto it = std::lower_bound(tails.begin(), tails.end(), v[k]);
    const size_t level = static_cast<size_t>(it - tails.begin());
    if (level > 0) prev[k] = tail_at[level - 1];
    if (it == tails.end()) {
      tails.push_back(v[k]);
      tail_at.push_back(static_cast<int32_t>(k));
    } else {
      *it = v[k];
      tail_at[level] = static_cast<int32_t>(k);
    }
  }
  for (int32_t k = tail_at.empty() ? -1 : tail_at.back(); k >= 0; k = prev[static_cast<size_t>(k)])
    in_run[static_cast<size_t>(k)] = 1;
}

// The common order of a kind runs over the whole document, so equal texts
// (or values, or childless elements) of different parents can be paired with
// each other, which shows every one of them as moved.  Under parents N and P
// that are partners, a leaf that is free or paired under another parent is
// paired instead with an equal leaf of P that is free or misplaced as well.
// With by_place, childless elements and leaves equal to a sibling are set
// free instead: one is told from another only by its place, which the
// pairing by place then weighs against its neighbours.  Answers whether a
// pairing with a node under another parent changed.
struct LeafBucket {
  std::vector<XmlElemNode*> nodes;
  size_t next = 0;
  uint32_t in_n = 0, in_p = 0;  // leaves of the key under N and P
  bool grouped = false;
};
// The leaf keys of one parent pair. Most parents have a few children, so
// the keys are searched in a list kept from parent to parent (with the
// buckets' node lists), and indexed by a map only past kListed keys. A
// bucket is good until the next key is added.
class LeafIndex {
 public:
  LeafBucket& operator[](const void* key) {
    if (LeafBucket* b = find(key)) return *b;
    if (used_ == entries_.size()) entries_.emplace_back();
    auto& e = entries_[used_];
    e.first = key;
    if (++used_ > kListed) {
      if (used_ == kListed + 1)
        for (size_t i = 0; i < used_; ++i) index_[entries_[i].first] = i;
      else
        index_[key] = used_ - 1;
    }
    return e.second;
  }
  LeafBucket* find(const void* key) {
    if (used_ > kListed) {
      auto it = index_.find(key);
      return it == index_.end() ? nullptr : &entries_[it->second].second;
    }
    for (size_t i = 0; i < used_; ++i)
      if (entries_[i].first == key) return &entries_[i].second;
    return nullptr;
  }
  void clear() {
    // After one long list the room is given back rather than kept.
    if (child_leaves.size() > 4096) decltype(child_leaves)().swap(child_leaves);
    if (entries_.size() > 4096) {
      decltype(entries_)().swap(entries_);
      decltype(index_)().swap(index_);
      used_ = 0;
      return;
    }
    for (size_t i = 0; i < used_; ++i) {
      LeafBucket& b = entries_[i].second;
      b.nodes.clear();
      b.next = 0;
      b.in_n = b.in_p = 0;
      b.grouped = false;
    }
    if (used_ > kListed) index_.clear();
    used_ = 0;
  }

  // Of each child of N, then of P, in order: whether it is a value leaf,
  // its key (when counted by place) and whether it goes by its place. They
  // hold for the whole call once the keys are counted, and the first steps
  // of a call ask them several times per child.
  struct ChildLeaf {
    const void* key;
    bool leaf;
    bool by_place;
  };
  std::vector<ChildLeaf> child_leaves;

 private:
  static constexpr size_t kListed = 16;
  std::vector<std::pair<const void*, LeafBucket>> entries_;
  size_t used_ = 0;
  std::unordered_map<const void*, size_t> index_;
};

bool pair_leaves_under(XmlElemNode* n, XmlElemNode* p, LeafIndex& local, bool by_place) {
  bool changed = false;
  local.clear();
  by_place = by_place && n->cls == XmlNodeClass::element;
  auto unpair = [&](XmlElemNode* c, const XmlElemNode* home) {
    if (!c->partner) return;
    if (c->partner->parent != home) changed = true;
    c->set_partner(nullptr);
  };
  // The leaf key of every child of N and then of P, counted by place.
  auto& leaves = local.child_leaves;
  leaves.clear();
  for (XmlElemNode* c : n->children) {
    const bool leaf = value_leaf(c);
    const void* key = leaf && by_place ? leaf_key(c) : nullptr;
    leaves.push_back({key, leaf, false});
    if (leaf && by_place) ++local[key].in_n;
  }
  if (by_place) {
    for (XmlElemNode* q : p->children) {
      const bool leaf = value_leaf(q);
      const void* key = leaf ? leaf_key(q) : nullptr;
      leaves.push_back({key, leaf, false});
      if (leaf) ++local[key].in_p;
    }
  }
  auto by_its_place = [&](const XmlElemNode* c) {
    if (!by_place || !value_leaf(c)) return false;
    if (c->cls == XmlNodeClass::element) return true;
    const LeafBucket& b = local[leaf_key(c)];
    return b.in_n > 1 || b.in_p > 1;
  };
  if (by_place) {
    // by_its_place of each child from its key, counted above.
    size_t k = 0;
    auto mark = [&](XmlElemNode* c, const XmlElemNode* home) {
      LeafIndex::ChildLeaf& l = leaves[k++];
      if (!l.leaf) return;
      if (c->cls == XmlNodeClass::element) {
        l.by_place = true;
      } else {
        const LeafBucket* b = local.find(l.key);
        l.by_place = b->in_n > 1 || b->in_p > 1;
      }
      if (l.by_place) unpair(c, home);
    };
    for (XmlElemNode* c : n->children) mark(c, p);
    for (XmlElemNode* q : p->children) mark(q, n);
  }
  auto astray = [&](const XmlElemNode* c, const XmlElemNode* other_parent) {
    return value_leaf(c) && !by_its_place(c) && !(c->partner && c->partner->parent == other_parent);
  };
  bool any = false;
  {
    size_t k = 0;
    for (XmlElemNode* c : n->children) {
      const LeafIndex::ChildLeaf& l = leaves[k++];
      if (l.leaf && !l.by_place && !(c->partner && c->partner->parent == p)) any = true;
    }
  }
  if (!any) return changed;
  // An empty element is paired elsewhere by its name alone: left without
  // a partner here, it is set free so that it can still pair by place.
  auto free_stray_element = [&](XmlElemNode* c) {
    if (c->partner && c->partner->parent != p && c->cls == XmlNodeClass::element) {
      c->set_partner(nullptr);
      changed = true;
    }
  };
  if (n->cls == XmlNodeClass::attr_name) {
    // An attribute's one value.
    for (XmlElemNode* q : p->children)
      if (astray(q, n)) local[leaf_key(q)].nodes.push_back(q);
    for (XmlElemNode* c : n->children) {
      if (!astray(c, p)) continue;
      const LeafBucket* found = local.find(leaf_key(c));
      std::vector<XmlElemNode*> candidates;
      if (found)
        candidates = found->nodes;
      else if (c->cls == XmlNodeClass::attr_value)
        for (XmlElemNode* q : p->children) candidates.push_back(q);  // equal by the element's ID
      bool home = false;
      for (XmlElemNode* q : candidates) {
        if (!astray(q, n) || !same_leaf(c, q)) continue;
        c->set_partner(q);
        changed = home = true;
        break;
      }
      if (!home) free_stray_element(c);
    }
    return changed;
  }
  // Content: the leaves equal to a stray one are paired again as a group,
  // those already at home included, in their order between the children
  // that stay paired in common order.  Pairing only the stray ones would
  // cross the ones at home (a deletion elsewhere shifts the whole
  // document's common order of equal leaves by one) and show a move.
  for (XmlElemNode* c : n->children)
    if (astray(c, p)) local[leaf_key(c)].grouped = true;
  auto grouped = [&](const XmlElemNode* c) {
    if (!value_leaf(c) || by_its_place(c)) return false;
    const LeafBucket* b = local.find(leaf_key(c));
    return b && b->grouped;
  };
  int32_t i = 0;
  for (XmlElemNode* q : p->children) q->scratch = i++;
  std::vector<XmlElemNode*> kept;  // paired in place, not grouped
  std::vector<int32_t> at;
  for (XmlElemNode* c : n->children)
    if (c->cls != XmlNodeClass::attr_name && !grouped(c) && c->partner && c->partner->parent == p) {
      kept.push_back(c);
      at.push_back(c->partner->scratch);
    }
  std::vector<char> anchor;
  increasing_run(at, anchor);
  // Each child of P gets the number of its stretch: the anchors before it.
  {
    std::vector<int32_t> anchor_at;
    for (size_t k = 0; k < kept.size(); ++k)
      if (anchor[k]) anchor_at.push_back(at[k]);
    size_t a = 0;
    int32_t stretch = 0;
    for (XmlElemNode* q : p->children) {
      if (a < anchor_at.size() && q->scratch == anchor_at[a]) {
        ++a;
        q->scratch = ++stretch;  // an anchor opens the next stretch
        continue;
      }
      q->scratch = stretch;
      if (grouped(q) && (astray(q, n) || q->partner->parent == n))
        local[leaf_key(q)].nodes.push_back(q);
    }
  }
  std::vector<std::pair<XmlElemNode*, XmlElemNode*>> plan;
  {
    size_t k = 0;
    int32_t stretch = 0;
    for (XmlElemNode* c : n->children) {
      if (k < kept.size() && kept[k] == c) {
        if (anchor[k]) ++stretch;
        ++k;
        continue;
      }
      if (!grouped(c)) continue;
      LeafBucket& b = local[leaf_key(c)];
      while (b.next < b.nodes.size() && b.nodes[b.next]->scratch < stretch) ++b.next;
      XmlElemNode* to = nullptr;
      for (size_t j = b.next; j < b.nodes.size() && b.nodes[j]->scratch == stretch; ++j)
        if (same_leaf(c, b.nodes[j])) {
          to = b.nodes[j];
          b.next = j + 1;
          break;
        }
      plan.emplace_back(c, to);
    }
  }
  for (auto [c, to] : plan) {
    if (to && c->partner != to) {
      c->set_partner(to);
      changed = true;
    }
  }
  for (auto [c, to] : plan)
    if (!to) free_stray_element(c);
  return changed;
}

bool pair_leaves_locally(XmlElemNode* top) {
  bool changed = false;
  LeafIndex local;
  std::vector<XmlElemNode*> stack{top};
  while (!stack.empty()) {
    XmlElemNode* n = stack.back();
    stack.pop_back();
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(*it);
    XmlElemNode* p = n->partner;
    if (p && !p->children.empty() && pair_leaves_under(n, p, local, false)) changed = true;
  }
  return changed;
}

// The kinds are matched parents first, so an element judged by its
// children's pairing finds none of them paired yet.  Once every kind has
// been matched, elements are paired from the leaves up: a free element goes
// with the free element of its kind that most of its children point to (a
// child's partner's parent, or for an attribute the element of its value's
// partner), when at least two children agree and that makes them similar
// by the element rule.
void pair_elements_by_children(XmlElemNode* top, const std::vector<XmlElemNode*>& judged) {
  if (judged.empty()) return;
  std::vector<std::pair<XmlElemNode*, int>> votes;  // candidate, child position
  // Only the subtrees holding a listed element are walked, marked up
  // from each; one freed on the way (its combined partner shared an item
  // with a node paired here) is marked then, and taken if it comes later.
  std::vector<XmlElemNode*> marked;
  auto mark_up = [&](XmlElemNode* x) {
    for (; x && !x->judged_below; x = x->parent) {
      x->judged_below = true;
      marked.push_back(x);
    }
  };
  for (XmlElemNode* n : judged) mark_up(n);
  auto judge = [&](XmlElemNode* n) {
    if (n->cls != XmlNodeClass::element || n->partner || n->first_value(wk(XmlWellKnown::id_upper)))
      return;
    votes.clear();
    for (XmlElemNode* c : n->children) {
      XmlElemNode* q = nullptr;
      // An empty element pairs with any of its name: no evidence.
      if (c->cls == XmlNodeClass::element && c->children.empty()) continue;
      if (c->partner) {
        q = c->partner->parent;
      } else if (c->cls == XmlNodeClass::attr_name) {
        const XmlElemNode* v = c->first_child();
        if (v && v->partner && v->partner->parent) q = v->partner->parent->parent;
      }
      if (q && !q->partner && q->desc == n->desc)
        votes.emplace_back(q, static_cast<int>(votes.size()));
    }
    // The candidate named most often; of equals, the one named first.
    std::sort(votes.begin(), votes.end());
    XmlElemNode* best = nullptr;
    int most = 0, first = 0;
    for (size_t i = 0; i < votes.size();) {
      size_t j = i;
      while (j < votes.size() && votes[j].first == votes[i].first) ++j;
      const int k = static_cast<int>(j - i);
      if (k > most || (k == most && votes[i].second < first)) {
        most = k;
        first = votes[i].second;
        best = votes[i].first;
      }
      i = j;
    }
    // One equal child is no evidence either: equal texts and values
    // repeat all over a document.
    if (most >= 2 && !best->is_paired() &&
        2.0 * most / (n->child_total() + best->child_total()) > 0.5) {
      XmlElemNode* left = best->partner;
      n->set_partner(best);
      if (left && !left->partner && judged_by_children(left)) mark_up(left);
    }
  };
  // Leaves up: a node after every node below it, siblings in order.
  auto marked_from = [](XmlElemNode* c) {
    while (c && !c->judged_below) c = c->next_sib;
    return c;
  };
  XmlElemNode* n = top;
  for (bool done = false; !done;) {
    for (XmlElemNode* c; (c = marked_from(n->children.front()));) n = c;
    for (;;) {
      judge(n);
      if (n == top) {
        done = true;
        break;
      }
      if (XmlElemNode* s = marked_from(n->next_sib)) {
        n = s;
        break;
      }
      n = n->parent;
    }
  }
  for (XmlElemNode* x : marked) x->judged_below = false;
}

// Two free children that may stand for one another by their places.
bool pairable(const XmlElemNode* q, const XmlElemNode* c) {
  return q->desc == c->desc && !q->partner && !c->partner && !ids_differ(q, c) &&
         !names_differ(q, c);
}

int StretchLcs::equal(const Qtl_Element* rep, const Qtl_Element* e, int) {
  return pairable(static_cast<const NodeElement*>(rep)->node(),
                  static_cast<const NodeElement*>(e)->node())
             ? 1
             : 0;
}

// A node's own values and its children's kinds (an attribute's with its
// value, a text's with its text): what tells siblings of one name apart
// when something deeper in them changed.
// The keys whose values the signatures below mix, in their order.
struct SigKeys {
  StringTableEntry* k[3];
  SigKeys()
      : k{wk(XmlWellKnown::value), wk(XmlWellKnown::char_data_value), wk(XmlWellKnown::target)} {}
};

// Mixes x's values under the keys, as contributor who has them (value_of
// for each key), from one walk over the set.
template <class Mix>
void mix_sig_values(const XmlElemNode* x, int who, const SigKeys& keys, Mix& mix) {
  const AttributeSet* set = nullptr;
  if (x->item)
    set = x->item->value_set(who);
  else if (who == x->contributor_at(0))
    set = x->first_set;
  Property* v[3] = {};
  if (set) {
    bool found[3] = {};
    for (const auto& e : set->entries) {
      for (int i = 0; i < 3; ++i) {
        if (!found[i] && e.first == keys.k[i]) {
          v[i] = e.second;
          found[i] = true;
        }
      }
    }
  }
  for (Property* p : v) mix(ident(p));
}

uint32_t shallow_sig(const XmlElemNode* n) {
  const SigKeys keys;
  const int who = n->contributor_at(0);
  uint32_t h = 2166136261u;
  auto mix = [&h](uint32_t v) { h = (h ^ v) * 16777619u; };
  auto values = [&](const XmlElemNode* x) { mix_sig_values(x, who, keys, mix); };
  values(n);
  for (XmlElemNode* c : n->children) {
    if (!c->has_contributor(who)) continue;
    mix(ident(c->desc));
    if (c->cls == XmlNodeClass::element) continue;
    values(c);
    if (const XmlElemNode* v = c->first_child(); v && c->cls == XmlNodeClass::attr_name) values(v);
  }
  return h;
}

// A hash of a subtree's kinds and interned values, as the top node's first
// contributor has it: in the combined tree another contributor's change
// below an element (or its insertion beside one) does not hide that the
// element is the one the contributor being added still has.  Only the
// first nodes in tree order count, which bounds the work on large subtrees.
uint32_t content_sig(const XmlElemNode* top) {
  constexpr int kMaxNodes = 64;
  const SigKeys keys;
  const int who = top->contributor_at(0);
  uint32_t h = 2166136261u;
  auto mix = [&h](uint32_t v) { h = (h ^ v) * 16777619u; };
  // Kept from call to call: every child of every stretch comes here.
  static std::vector<std::pair<const XmlElemNode*, int>> stack;
  stack.assign(1, {top, 0});
  int seen = 0;
  while (!stack.empty() && seen < kMaxNodes) {
    auto [n, depth] = stack.back();
    stack.pop_back();
    ++seen;
    mix(static_cast<uint32_t>(depth));
    mix(ident(n->desc));
    mix_sig_values(n, who, keys, mix);
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
      if ((*it)->has_contributor(who)) stack.push_back({*it, depth + 1});
  }
  return h;
}

// The free nodes of two stretches of children that pair by kind in their
// longest common order: (index in ns, index in ps).
void pair_in_order(XmlElemNode* const* ns, size_t a, XmlElemNode* const* ps, size_t b,
                   std::vector<std::pair<size_t, size_t>>& out) {
  out.clear();
  if (a == 0 || b == 0) return;
  auto eq = pairable;
  if (a * b <= 4096) {
    // Small stretches (the usual case): the plain table, weighted so that
    // of the orders pairing the most nodes, the one whose pairs share the
    // most direct children wins: an element inserted beside a sibling of
    // its name does not take the sibling's partner.
    std::vector<std::vector<uint32_t>> kids_n(a), kids_p(b);
    auto kids = [](const XmlElemNode* x, std::vector<uint32_t>& out) {
      const int who = x->contributor_at(0);
      for (XmlElemNode* c : x->children)
        if (c->has_contributor(who)) out.push_back(ident(c->desc) * 31u + shallow_sig(c));
      std::sort(out.begin(), out.end());
    };
    std::vector<uint32_t> own_n(a), own_p(b);
    for (size_t i = 0; i < a; ++i) {
      kids(ns[i], kids_n[i]);
      own_n[i] = shallow_sig(ns[i]);
    }
    for (size_t j = 0; j < b; ++j) {
      kids(ps[j], kids_p[j]);
      own_p[j] = shallow_sig(ps[j]);
    }
    auto weight = [&](size_t i, size_t j) -> uint32_t {
      if (!eq(ps[j], ns[i])) return 0;
      const uint32_t base = (1u << 16) + (own_n[i] == own_p[j] ? 1024u : 0u);
      const std::vector<uint32_t>& x = kids_n[i];
      const std::vector<uint32_t>& y = kids_p[j];
      if (x.empty() && y.empty()) return base;
      size_t common = 0;
      for (size_t u = 0, v = 0; u < x.size() && v < y.size();) {
        if (x[u] < y[v]) {
          ++u;
        } else if (y[v] < x[u]) {
          ++v;
        } else {
          ++common, ++u, ++v;
        }
      }
      return base + static_cast<uint32_t>(1023 * 2 * common / (x.size() + y.size()));
    };
    std::vector<uint32_t> w(a * b), t((a + 1) * (b + 1), 0);
    auto at = [&](size_t i, size_t j) -> uint32_t& { return t[i * (b + 1) + j]; };
    for (size_t i = a; i-- > 0;)
      for (size_t j = b; j-- > 0;) {
        const uint32_t here = w[i * b + j] = weight(i, j);
        at(i, j) = std::max({at(i + 1, j), at(i, j + 1), here ? here + at(i + 1, j + 1) : 0u});
      }
    for (size_t i = 0, j = 0; i < a && j < b;) {
      const uint32_t here = w[i * b + j];
      if (here && at(i, j) == here + at(i + 1, j + 1)) {
        out.emplace_back(i++, j++);
      } else if (at(i + 1, j) >= at(i, j + 1)) {
        ++i;
      } else {
        ++j;
      }
    }
    return;
  }
  NodeSequence sa, sb;
  sa.resize(static_cast<int32_t>(a));
  sb.resize(static_cast<int32_t>(b));
  for (size_t i = 0; i < a; ++i) {
    NodeElement& e = sa.element_ref(static_cast<int32_t>(i));
    e.bind(ns[i]);
    e.weight = 1;
    e.hash = ident(ns[i]->desc);
  }
  for (size_t j = 0; j < b; ++j) {
    NodeElement& e = sb.element_ref(static_cast<int32_t>(j));
    e.bind(ps[j]);
    e.weight = 1;
    e.hash = ident(ps[j]->desc);
  }
  StretchLcs lcs(&sa, &sb);
  lcs.compute();
  for (; !lcs.at_end(); lcs.next_run()) {
    int32_t x, y, len;
    lcs.current_run(x, y, len);
    if (len == 0) break;
    for (int32_t k = 0; k < len; ++k) {
      const size_t i = static_cast<size_t>(x - 1 + k), j = static_cast<size_t>(y - 1 + k);
      if (eq(ps[j], ns[i])) out.emplace_back(i, j);
    }
  }
}

// The children of equal signature whose signature is unique on both sides
// of a stretch, in their longest common order: (index in ns, index in ps).
// A signature that repeats tells nothing about which copy is which.
void unique_content_pairs(const std::vector<XmlElemNode*>& ns, const std::vector<XmlElemNode*>& ps,
                          uint32_t (*sig)(const XmlElemNode*),
                          std::vector<std::pair<size_t, size_t>>& out) {
  out.clear();
  auto key = [](const XmlElemNode* n) {
    return (static_cast<uint64_t>(ident(n->desc)) << 32) | n->content_sig;
  };
  struct Seen {
    int in_ns = 0, in_ps = 0;
    size_t i = 0, j = 0;
  };
  // Few children (nearly every stretch) are looked up in a short list
  // kept from call to call, more in a map.
  constexpr size_t kListed = 16;
  static std::vector<std::pair<uint64_t, Seen>> listed;
  std::unordered_map<uint64_t, Seen> mapped;
  const bool few = ns.size() <= kListed;
  listed.clear();
  auto find = [&](uint64_t k, bool add) -> Seen* {
    if (!few) {
      auto it = mapped.find(k);
      if (it != mapped.end()) return &it->second;
      return add ? &mapped[k] : nullptr;
    }
    for (auto& e : listed)
      if (e.first == k) return &e.second;
    if (!add) return nullptr;
    listed.emplace_back(k, Seen{});
    return &listed.back().second;
  };
  for (size_t i = 0; i < ns.size(); ++i) {
    ns[i]->content_sig = sig(ns[i]);
    Seen& s = *find(key(ns[i]), true);
    ++s.in_ns;
    s.i = i;
  }
  for (size_t j = 0; j < ps.size(); ++j) {
    ps[j]->content_sig = sig(ps[j]);
    Seen* s = find(key(ps[j]), false);
    if (!s) continue;
    ++s->in_ps;
    s->j = j;
  }
  static std::vector<std::pair<size_t, size_t>> cand;
  cand.clear();
  for (size_t i = 0; i < ns.size(); ++i) {
    const Seen& s = *find(key(ns[i]), false);
    if (s.in_ns == 1 && s.in_ps == 1 && pairable(ps[s.j], ns[i])) cand.emplace_back(i, s.j);
  }
  // Longest increasing run of ps indexes over the ns order.
  static std::vector<int32_t> at;
  at.clear();
  for (auto [i, j] : cand) at.push_back(static_cast<int32_t>(j));
  static std::vector<char> in_run;
  increasing_run(at, in_run);
  for (size_t k = 0; k < cand.size(); ++k)
    if (in_run[k]) out.push_back(cand[k]);
}

// Pairs the free nodes of two stretches of children.  Children whose whole
// content is unique and equal on both sides pair first, in their common
// order; in the gaps those leave, children whose own values and direct
// children are unique and equal; the rest pair by kind within the gaps
// left then.  So among siblings of one name that nothing else tells apart,
// a deletion leaves the others with their own partners rather than
// shifting each onto its neighbour's, even when one of them changed deep
// inside.
void pair_stretch(const std::vector<XmlElemNode*>& ns, const std::vector<XmlElemNode*>& ps,
                  int level = 0) {
  if (ns.empty() || ps.empty()) return;
  // One free child on each side (the usual stretch): every level below
  // comes to the same question, which pair_in_order answers so.
  if (ns.size() == 1 && ps.size() == 1) {
    if (pairable(ps[0], ns[0])) ns[0]->set_partner(ps[0]);
    return;
  }
  std::vector<std::pair<size_t, size_t>> same, gap;
  if (level == 2) {
    pair_in_order(ns.data(), ns.size(), ps.data(), ps.size(), gap);
    for (auto [gi, gj] : gap) ns[gi]->set_partner(ps[gj]);
    return;
  }
  if (ns.size() > 1 || ps.size() > 1)
    unique_content_pairs(ns, ps, level == 0 ? content_sig : shallow_sig, same);
  same.emplace_back(ns.size(), ps.size());  // the end closes the last gap
  size_t i0 = 0, j0 = 0;
  for (auto [i, j] : same) {
    if (i > i0 && j > j0) {
      const std::vector<XmlElemNode*> gn(ns.begin() + static_cast<ptrdiff_t>(i0),
                                         ns.begin() + static_cast<ptrdiff_t>(i));
      const std::vector<XmlElemNode*> gp(ps.begin() + static_cast<ptrdiff_t>(j0),
                                         ps.begin() + static_cast<ptrdiff_t>(j));
      pair_stretch(gn, gp, level + 1);
    }
    if (i < ns.size()) ns[i]->set_partner(ps[j]);
    i0 = i + 1;
    j0 = j + 1;
  }
}

// Pairs children by their places under partnered parents.  Children that
// are already partners and keep their common order divide both lists into
// stretches; in each stretch the free children pair in their common order
// by kind.  A child left free by a deletion so never pairs with a far later
// child of its kind, which would shift every pairing after it.
bool context_match(XmlElemNode* top) {
  bool moved_leaves = false;
  std::vector<XmlElemNode*> ns, ps, pairs;
  std::vector<char> anchors;
  std::vector<int32_t> positions;
  LeafIndex local;
  // Only the children of a partnered node are visited: the walk passes
  // over the rest of the subtree.
  bool descend = false;
  for (XmlElemNode* n = top; n; n = next_in_order(n, top, descend)) {
    XmlElemNode* p = n->partner;
    descend = p && !n->children.empty();
    if (!descend) continue;
    // Leaves the kinds' common order gave to other parents come home
    // first, so they neither stand as anchors nor leave holes.
    if (pair_leaves_under(n, p, local, true)) moved_leaves = true;
    // Attributes pair by name wherever they stand, and take no part in
    // the order of the other children.
    for (XmlElemNode* c : n->children) {
      if (c->cls != XmlNodeClass::attr_name || c->partner) continue;
      for (XmlElemNode* q : p->children) {
        if (q->cls == XmlNodeClass::attr_name && !q->partner && !names_differ(q, c)) {
          c->set_partner(q);
          break;
        }
      }
    }
    int32_t i = 0;
    for (XmlElemNode* q : p->children) q->scratch = i++;
    // The anchors: the longest run of partnered children in the same
    // order on both sides.  Leaves paired across it stand for one
    // another only by being equal, so they are set free.
    pairs.clear();
    for (XmlElemNode* c : n->children)
      if (c->partner && c->partner->parent == p && c->cls != XmlNodeClass::attr_name)
        pairs.push_back(c);
    positions.clear();
    for (XmlElemNode* c : pairs) positions.push_back(c->partner->scratch);
    increasing_run(positions, anchors);
    for (size_t k = 0; k < pairs.size(); ++k)
      if (!anchors[k] && value_leaf(pairs[k])) pairs[k]->set_partner(nullptr);
    auto pc = p->children.begin();
    size_t next_pair = 0;
    ns.clear();
    for (XmlElemNode* c : n->children) {
      if (c->cls == XmlNodeClass::attr_name) continue;
      XmlElemNode* q = c->partner;
      const bool listed = next_pair < pairs.size() && pairs[next_pair] == c;
      const bool anchor = listed && anchors[next_pair];
      if (listed) ++next_pair;
      if (!q) {
        ns.push_back(c);
        continue;
      }
      if (!anchor) continue;
      // An anchor: the free children of P before it form the stretch.
      ps.clear();
      for (; pc != p->children.end() && (*pc)->scratch < q->scratch; ++pc)
        if (!(*pc)->partner && (*pc)->cls != XmlNodeClass::attr_name) ps.push_back(*pc);
      if (pc != p->children.end()) ++pc;
      pair_stretch(ns, ps);
      ns.clear();
    }
    ps.clear();
    for (; pc != p->children.end(); ++pc)
      if (!(*pc)->partner && (*pc)->cls != XmlNodeClass::attr_name) ps.push_back(*pc);
    pair_stretch(ns, ps);
  }
  return moved_leaves;
}

void pair_lone_texts(XmlElemNode* top) {
  std::vector<XmlElemNode*> stack{top};
  while (!stack.empty()) {
    XmlElemNode* n = stack.back();
    stack.pop_back();
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(*it);
    if (n->partner) n->pair_lone_texts();
  }
}

// Frees an added tree from its last node in document order to its first.
// The nodes' pool hands out the slots freed last first, so the next tree,
// made in document order, takes the slots in this tree's order: each tree
// then lies in memory as it is walked, where freeing from the top down
// would scatter every later one.
void free_in_reverse_order(std::unique_ptr<XmlElemNode> root) {
  XmlElemNode* const top = root.release();
  if (!top) return;
  auto last_leaf = [](XmlElemNode* x) {
    while (!x->children.empty()) x = x->children.back();
    return x;
  };
  for (XmlElemNode* n = last_leaf(top);;) {
    XmlElemNode* const prev = n->prev_sib;
    XmlElemNode* const up = n->parent;
    const bool last = n == top;
    // Its children are freed already.
    n->children.release_all();
    delete n;
    if (last) break;
    n = prev ? last_leaf(prev) : up;
  }
}

void renumber(Contributors& d, XmlElemNode* top) {
  for (XmlElemNode* n = top; n; n = next_in_order(n, top)) {
    n->sequence_number = d.change_count(COUNT_NODES, 1);
    n->desc->insert_in_order(n);
    n->partner = nullptr;
    assert(!n->item->paired);
    n->merge_state = 0;
    n->diff_state = 0;
    n->difference_position = -1;
  }
}

}  // namespace

// ---- items --------------------------------------------------------------

XmlItem::XmlItem(XmlItemDesc* d, int c, AttributeSet* set) : desc(d) {
  if (c >= 1 && c <= kMergeOutput) held(c).values = set;
}

XmlItem::~XmlItem() {
  // Contributors' sets are interned (the session's table owns them).
  delete held(kMergeOutput).values;
}

Property* XmlItem::get_property(int c, StringTableEntry* key) const {
  AttributeSet* set = value_set(c);
  return set ? set->get(key) : nullptr;
}

void XmlItem::add_property(int c, StringTableEntry* key, Property* p) {
  desc->keys.add_key(key, p->kind);
  held(c).values->set(key, p);
}

void XmlItem::set_values(int c, AttributeSet* set) {
  if (c < 1 || c > kMergeOutput) return;
  held(c).values = set;
  // A contributor holds an item in one node at most: held(c).node.
  XmlElemNode* n = held(c).node;
  if (n && n->contributor_at(0) == c) n->first_set = set;
}

void XmlItem::intern_values(int c) {
  if (AttributeSet* set = value_set(c)) set_values(c, desc->keys.intern(set));
}

void XmlItem::take_values(int c, const XmlElemNode* from) {
  // c is from's first contributor: its values are at hand in the node.
  assert(c == from->contributor_at(0));
  if (from->item != this) set_values(c, from->first_set);
}

void XmlItem::prepare_merge_values() {
  if (!held(kMergeOutput).values)
    set_values(kMergeOutput, new RecipientAttributeSet(&desc->keys));
  else
    static_cast<RecipientAttributeSet*>(held(kMergeOutput).values)->refill();
}

void XmlItem::set_merge_values(int c) {
  prepare_merge_values();
  auto* r = static_cast<RecipientAttributeSet*>(held(kMergeOutput).values);
  r->take_from(c == kMergeOutput ? r : value_set(c));
}

int XmlItem::holders() const {
  int n = 0;
  for (int c = 1; c < kMergeOutput; ++c)
    if (held(c).node) ++n;
  return n;
}

// ---- item kinds ---------------------------------------------------------

XmlItemDesc::~XmlItemDesc() {
  for (XmlItem* i : items) delete i;
}

std::string XmlItemDesc::kind_name() const {
  switch (cls) {
    case XmlNodeClass::char_data:
      return "Text";
    case XmlNodeClass::attr_name:
      return "Attribute name";
    case XmlNodeClass::attr_value:
      return "Attribute value";
    case XmlNodeClass::cdata:
      return "CDATA section";
    case XmlNodeClass::comment:
      return "Comment";
    case XmlNodeClass::decl:
      return "XML declaration";
    case XmlNodeClass::doctype:
      return "Document type declaration";
    case XmlNodeClass::proc_inst:
      return "Processing instruction target";
    case XmlNodeClass::proc_inst_data:
      return "Processing instruction data";
    default:
      return name->str();
  }
}

void XmlItemDesc::prepare_renumber() {
  // Its capacity stays: the next list is as long or longer.
  combined_nodes.clear();
  // Only items in use are listed: a node of a tree being added gets its
  // item when the combined tree takes it in.
  pending.clear();
}

void XmlItemDesc::adopt_item(XmlItem* item) {
  assert(!item->in_use);
  item->in_use = true;
  item->slot = static_cast<uint32_t>(items.size());
  items.push_back(item);
}

void XmlItemDesc::adopt_pending() {
  // The renumbering that follows lists them in combined_nodes.
  for (XmlElemNode* n : pending) adopt_item(own_item(n));
  pending.clear();
}

// ---- nodes: structure and pairing --------------------------------------

XmlElemNode::~XmlElemNode() {
  // Deep trees are taken apart without recursion, in the order the nodes
  // were freed when each child had a cell of its own.
  if (children.empty()) return;
  std::vector<XmlElemNode*> doomed;
  for (XmlElemNode* c = children.release_all(); c; c = c->next_sib) doomed.push_back(c);
  while (!doomed.empty()) {
    XmlElemNode* n = doomed.back();
    doomed.pop_back();
    for (XmlElemNode* c = n->children.release_all(); c; c = c->next_sib) doomed.push_back(c);
    delete n;
  }
}

bool XmlElemNode::add_contributor(int id) {
  for (int i = 0; i < 8; ++i) {
    const int v = contributor_at(i);
    if (v == id) return false;
    if (v == 0) {
      contributors |= static_cast<uint32_t>(id & 15) << (4 * i);
      // A node of a tree being added keeps its values until it has an item.
      if (!item) return true;
      if (id >= 1 && id <= kMergeOutput) item->held(id).node = this;
      if (i == 0) first_set = item->value_set(id);
      return true;
    }
  }
  return false;
}

bool XmlElemNode::remove_contributor(int id) {
  for (int i = 0; i < 8; ++i) {
    const int v = contributor_at(i);
    if (v == 0) return false;
    if (v != id) continue;
    const uint32_t low = i == 0 ? 0 : contributors & ((1u << (4 * i)) - 1);
    const uint32_t high = i == 7 ? 0 : contributors >> (4 * (i + 1));
    contributors = low | (high << (4 * i));
    if (!item) return true;
    if (id >= 1 && id <= kMergeOutput && item->held(id).node == this) item->held(id).node = nullptr;
    if (i == 0) {
      const int first = contributor_at(0);
      first_set = item->value_set(first);
    }
    return true;
  }
  return false;
}

bool XmlElemNode::has_contributor(int id) const {
  for (int i = 0; i < 8; ++i) {
    const int v = contributor_at(i);
    if (v == 0) return false;
    if (v == id) return true;
  }
  return false;
}

int XmlElemNode::contributor_count() const {
  int n = 0;
  while (n < 8 && contributor_at(n)) ++n;
  return n;
}

XmlElemNode* XmlElemNode::append_child(std::unique_ptr<XmlElemNode> child) {
  has_list = true;
  XmlElemNode* raw = child.get();
  raw->parent = this;
  children.insert(children.end(), std::move(child));
  return raw;
}

void XmlElemNode::set_partner(XmlElemNode* node) {
  if (node == partner) return;
  if (partner) {
    XmlElemNode* old = partner;
    partner = nullptr;
    old->set_partner(nullptr);
  }
  partner = node;
  if (!node) {
    if (item) item->paired = false;
    return;
  }
  // The partner's own call pairs the lone texts of both; this one would
  // only scan both child lists again.
  const bool mirrored = node->partner != this;
  node->set_partner(this);
  if (item) item->paired = true;
  if (node->item) node->item->paired = true;
  if (has_list) node->has_list = true;
  if (!mirrored) pair_lone_texts();
}

void XmlElemNode::pair_lone_texts() {
  if (!partner || cls != XmlNodeClass::element || partner->cls != XmlNodeClass::element) return;
  // One free text child on each side: the texts belong together.
  auto lone_text = [](const XmlElemNode* e) -> XmlElemNode* {
    XmlElemNode* t = nullptr;
    for (XmlElemNode* c : e->children) {
      if (!c->is_text()) continue;
      if (t) return nullptr;
      t = c;
    }
    return t && !t->partner ? t : nullptr;
  };
  // The partner's children are a cache miss each: not read when this
  // side has no free lone text.
  XmlElemNode* a = lone_text(this);
  if (!a) return;
  if (XmlElemNode* b = lone_text(partner)) a->set_partner(b);
}

int XmlElemNode::take_contributor_from(XmlElemNode* node) {
  const int id = node->contributor_at(0);
  if (!add_contributor(id)) return 0;
  item->take_values(id, node);
  return 1;
}

// ---- matching -----------------------------------------------------------

bool XmlElemNode::whitespace_only() const {
  return first_value(wk(XmlWellKnown::ws_only)) != nullptr;
}

int XmlElemNode::match_weight() const {
  // A node judged by its children's pairing, none of which is paired yet,
  // can match nothing: keeping it out spares the matcher a class per node.
  const bool by_children = cls == XmlNodeClass::element || cls == XmlNodeClass::proc_inst ||
                           cls == XmlNodeClass::attr_name;
  if (!by_children || partner || children.empty()) return 1;
  if (cls == XmlNodeClass::element && first_value(wk(XmlWellKnown::id_upper))) return 1;
  if (cls == XmlNodeClass::attr_name && session().options.id_matching && parent &&
      parent->first_value(wk(XmlWellKnown::id_upper)))
    return 1;
  for (XmlElemNode* c : children)
    if (c->partner) return 1;
  return 0;
}

uint32_t XmlElemNode::match_key() const {
  const XmlCompareOptions& o = session().options;
  switch (cls) {
    case XmlNodeClass::attr_name: {
      Property* name = first_value(wk(XmlWellKnown::value));
      if (!name) return 4;
      uint32_t h = ident(name);
      if (parent) {
        h += ident(parent->desc->name);
        Property* id = parent->first_value(wk(XmlWellKnown::id_property));
        if (o.id_matching && id) h += ident(id);
      }
      return h;
    }
    case XmlNodeClass::attr_value: {
      Property* name = parent ? parent->first_value(wk(XmlWellKnown::value)) : nullptr;
      if (!name) return 5;
      uint32_t h = ident(name);
      const XmlElemNode* g = parent->parent;
      if (g) {
        h += ident(g->desc->name);
        Property* id = g->first_value(wk(XmlWellKnown::id_property));
        if (o.id_matching && id) h += ident(id);
      }
      // Without an element ID only equal values match: hashing the value
      // too gives the same classes without one long chain per name.
      if (!o.id_matching || !g || !g->first_value(wk(XmlWellKnown::id_upper)))
        h += 31u * ident(first_value(wk(XmlWellKnown::value)));
      return h;
    }
    case XmlNodeClass::proc_inst_data:
    case XmlNodeClass::proc_inst: {
      const XmlElemNode* pi = cls == XmlNodeClass::proc_inst ? this : parent;
      Property* target = pi ? pi->first_value(wk(XmlWellKnown::target)) : nullptr;
      if (!target) return cls == XmlNodeClass::proc_inst ? 2 : 3;
      uint32_t h = ident(target);
      Property* id = pi->first_value(wk(XmlWellKnown::id_property));
      if (o.id_propagation && id) h += ident(id);
      return h;
    }
    default:
      break;
  }
  if (partner) return std::max(ident(this), ident(partner));
  Property* id = first_value(wk(XmlWellKnown::id_property));
  const bool ws = whitespace_only();
  uint32_t h = id ? ident(id) + (ws ? 6 : 0) : ws ? 7 : 1;
  // Kinds that match only on equal text hash by it, so the matcher's
  // buckets separate them (the same classes, without the long chains).
  if (cls == XmlNodeClass::char_data || cls == XmlNodeClass::comment || cls == XmlNodeClass::cdata)
    h += ident(first_value(wk(XmlWellKnown::char_data_value)));
  // An element without an ID matches by its children: a childless one only
  // a childless one, one with children only where a child's partner is.
  if (cls == XmlNodeClass::element && !id && !children.empty()) {
    h = 8;
    for (XmlElemNode* c : children) {
      if (c->partner && c->partner->parent) {
        h += ident(c->partner->parent);
        break;
      }
    }
  }
  return h;
}

double XmlElemNode::match_cost(const XmlElemNode* o) const {
  const XmlCompareOptions& opt = session().options;
  StringTableEntry* const id_key = wk(XmlWellKnown::id_upper);
  switch (cls) {
    case XmlNodeClass::root:
    case XmlNodeClass::decl:
    case XmlNodeClass::doctype:
      return 0.0;
    case XmlNodeClass::comment:
    case XmlNodeClass::cdata:
    case XmlNodeClass::proc_inst_data: {
      Property* a = first_value(wk(XmlWellKnown::char_data_value));
      return a && a == o->first_value(wk(XmlWellKnown::char_data_value)) ? 0.0 : 2.0;
    }
    case XmlNodeClass::attr_value: {
      // A value belongs to its attribute's name.
      if (parent && o->parent && names_differ(parent, o->parent)) return 2.0;
      const XmlElemNode* g1 = parent ? parent->parent : nullptr;
      const XmlElemNode* g2 = o->parent ? o->parent->parent : nullptr;
      Property* i1 = g1 ? g1->first_value(id_key) : nullptr;
      Property* i2 = g2 ? g2->first_value(id_key) : nullptr;
      if (opt.id_matching && i1 && i2) return i1 == i2 ? 0.0 : 2.0;
      Property* a = first_value(wk(XmlWellKnown::value));
      return a && a == o->first_value(wk(XmlWellKnown::value)) ? 0.0 : 2.0;
    }
    case XmlNodeClass::attr_name: {
      if (names_differ(this, o)) return 2.0;
      Property* i1 = parent ? parent->first_value(id_key) : nullptr;
      Property* i2 = o->parent ? o->parent->first_value(id_key) : nullptr;
      if (opt.id_matching && i1 && i2) return i1 == i2 ? 0.0 : 2.0;
      break;
    }
    default:
      break;
  }
  if (partner == o) return 0.0;
  if (partner || o->partner || o->is_paired()) return 2.0;
  if (is_text()) {
    Property* a = first_value(wk(XmlWellKnown::char_data_value));
    if (!a || a != o->first_value(wk(XmlWellKnown::char_data_value))) return 2.0;
    if (!whitespace_only()) return 0.0;
    if (!parent || !o->parent || parent->desc != o->parent->desc) return 2.0;
    const XmlElemNode *p1 = prev_sibling(), *p2 = o->prev_sibling();
    if (!p1 || !p2) return 2.0;
    if (p1->desc == p2->desc) return 0.0;
    const XmlElemNode *n1 = next_sibling(), *n2 = o->next_sibling();
    return n1 && n2 && n1->desc == n2->desc ? 0.0 : 2.0;
  }
  if (cls == XmlNodeClass::element) {
    Property* a = first_value(id_key);
    Property* b = o->first_value(id_key);
    if (a && b) return a == b ? 0.0 : 2.0;
  }
  const int total = child_total() + o->child_total();
  if (total == 0) return 0.375;
  const XmlElemNode* fewer = contributor_count() <= o->contributor_count() ? this : o;
  const XmlElemNode* more = fewer == this ? o : this;
  int m = 0;
  for (XmlElemNode* c : fewer->children)
    if (c->partner && c->partner->parent == more) ++m;
  return 2.0 * m / total > 0.5 ? 0.375 : 2.0;
}

// ---- contributor trees --------------------------------------------------

namespace {

// Clears the kinds' lists of the loader's nodes: the tree being built
// replaces them.
void forget_loader_nodes() {
  for (XmlItemDesc* k : XmlItemKinds::instance().kinds()) {
    k->pending_nodes.clear();
    k->pending.clear();
  }
}

}  // namespace

XmlItemDesc* XmlContributorTree::kind_of(StringTableEntry* name) {
  KindSlot& s = kinds_[(reinterpret_cast<uintptr_t>(name) >> 4) & (kKindSlots - 1)];
  if (s.name != name) s = {name, XmlItemKinds::instance().get(name)};
  return s.kind;
}

XmlElemNode* XmlContributorTree::take(const XmlTreeNode& from, XmlElemNode* under) {
  XmlItemDesc* k = kind_of(from.kind);
  k->cls = from.cls;
  k->keys.reset_cursor();
  scratch_.descriptor = &k->keys;
  scratch_.entries.clear();
  for (const auto& kv : from.values) {
    Property* p = StringProperty::of(kv.second);
    k->keys.add_key(kv.first, p->kind);
    scratch_.set(kv.first, p);
  }
  // No item yet: most nodes pair with a combined node, and only the ones
  // taken in get one.
  auto node = std::make_unique<XmlElemNode>(from.cls, k, k->keys.intern_copy(scratch_));
  XmlElemNode* n = node.get();
  n->add_contributor(contributor);
  if (under)
    under->append_child(std::move(node));
  else
    root = std::move(node);
  k->pending.push_back(n);
  ++node_count;
  return n;
}

XmlContributorTree::XmlContributorTree(const XmlTreeNode& top, int c) : contributor(c) {
  forget_loader_nodes();
  struct Step {
    const XmlTreeNode* from;
    XmlElemNode* under;
  };
  std::vector<Step> stack{{&top, nullptr}};
  while (!stack.empty()) {
    const Step s = stack.back();
    stack.pop_back();
    XmlElemNode* n = take(*s.from, s.under);
    for (auto it = s.from->children.rbegin(); it != s.from->children.rend(); ++it)
      stack.push_back({it->get(), n});
  }
}

XmlContributorTree::XmlContributorTree(std::unique_ptr<XmlTreeNode> top, int c) : contributor(c) {
  forget_loader_nodes();
  // Each loader node is freed once its node here exists, so the two
  // trees of a large file are never whole at the same time. The stack
  // owns the nodes listed in it: a node's children are read out of its
  // list as they are stacked, and the emptied node is freed alone.
  struct Step {
    XmlTreeNode* from;
    XmlElemNode* under;
  };
  std::vector<Step> stack;
  if (top) stack.push_back({top.release(), nullptr});
  try {
    while (!stack.empty()) {
      const Step s = stack.back();
      XmlElemNode* n = take(*s.from, s.under);
      auto it = s.from->children.rbegin();
      if (it == s.from->children.rend()) {
        stack.pop_back();
      } else {
        // The last child takes s's place; should stacking the others
        // throw, s is put back and owns them all again.
        const size_t at = stack.size() - 1;
        stack[at] = {(it++)->get(), n};
        try {
          for (; it != s.from->children.rend(); ++it) stack.push_back({it->get(), n});
        } catch (...) {
          stack.resize(at + 1);
          stack[at] = s;
          throw;
        }
      }
      s.from->children.forget();
      delete s.from;
    }
  } catch (...) {
    // Every node still listed heads a whole subtree of its own.
    for (const Step& s : stack) delete s.from;
    throw;
  }
}

XmlContributorTree::~XmlContributorTree() = default;

// ---- the driver's add ---------------------------------------------------

Contributors::Contributors() = default;

Contributors::~Contributors() = default;

void Contributors::reset_tree() {
  combined_root_.reset();
  differences.clear();
  mode = 0;
  for (int& c : counters_) c = 0;
}

XmlElemNode* Contributors::add_contributor(XmlContributorTree& tree, CProgressSink* progress) {
  static CHeadlessProgress headless;
  CProgressSink& sink = progress ? *progress : headless;
  if (!tree.root) return combined_root_.get();
  options.contributor_count = std::max(options.contributor_count, tree.contributor);
  if (!combined_root_)
    add_first(tree);
  else
    add_to_combined(tree, sink);
  return combined_root_.get();
}

void Contributors::add_first(XmlContributorTree& tree) {
  set_count(COUNT_NODES, 0);
  for (XmlItemDesc* k : XmlItemKinds::instance().kinds()) k->adopt_pending();
  combined_root_ = std::move(tree.root);
  // Numbered like every later add, so that counters and navigation hold
  // from the first contributor on.
  for (XmlItemDesc* k : XmlItemKinds::instance().kinds()) k->prepare_renumber();
  renumber(*this, combined_root_.get());
  set_count(COUNT_UNRESOLVED_NODES, count(COUNT_NODES));
}

void Contributors::add_to_combined(XmlContributorTree& tree, CProgressSink& progress) {
  XmlElemNode* top = tree.root.get();
  top->set_partner(combined_root_.get());
  // The matching lists what it leaves for the pairing by children, which
  // then walks only the subtrees holding those (few, when elements have IDs).
  std::vector<XmlElemNode*> judged;
  match_kinds(tree.node_count, progress, judged);
  pair_elements_by_children(top, judged);
  if (options.match_by_position) {
    status(progress, xmlc_text(61265));
    progress.progress(0);
    // Leaves that came home may have left free ones behind under
    // parents already visited: one more pass pairs those by place.
    if (context_match(top)) context_match(top);
  } else if (pair_leaves_locally(top)) {
    // Without the matching by place, leaves that the local pairing
    // freed are still offered to the lone-text rule.
    pair_lone_texts(top);
  }
  progress.progress(0);
  status(progress, xmlc_text(61266));
  // Breadth first: the queue holds runs of siblings by their first node,
  // and a run is walked through the nodes' own links as they are taken
  // in, so that a node is read once rather than also when queued. The
  // tree being added keeps its shape meanwhile.
  std::vector<XmlElemNode*> runs{top};
  for (size_t r = 0; r < runs.size(); ++r) {
    for (XmlElemNode* n = runs[r]; n;) {
      // A large tree is a cache miss at every node and its partner: the
      // head of the run eight ahead is fetched, the partner and sibling of
      // the head four ahead (in cache by then), and the next sibling's
      // partner.
      if (r + 8 < runs.size()) __builtin_prefetch(runs[r + 8]);
      if (r + 4 < runs.size()) {
        __builtin_prefetch(runs[r + 4]->partner);
        __builtin_prefetch(runs[r + 4]->next_sib);
      }
      XmlElemNode* next = n->next_sib;
      if (next) __builtin_prefetch(next->partner);
      add_into_combined(n, runs);
      n = next;
    }
  }
  free_in_reverse_order(std::move(tree.root));
  for (XmlItemDesc* k : XmlItemKinds::instance().kinds()) k->prepare_renumber();
  set_count(COUNT_NODES, 0);
  renumber(*this, combined_root_.get());
  set_count(COUNT_UNRESOLVED_NODES, count(COUNT_NODES));
  for (int k : {7, 6, 9, 8, 2, 3}) set_count(k, 0);
  differences.clear();
}

// loader.cpp - reading a contributor's file into its tree.
#include "xmlc/loader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "expxml2/xmlparser.h"
#include "xmlc/itemkinds.h"
#include "xmlc/message.h"
#include "xmlc/slot_pool.h"
#include "xmlc/strings.h"
#include "xmlc/unistring.h"

namespace {

constexpr size_t kBlock = 2048;
constexpr size_t kReadBuffer = 65536;
// The string table is sized ahead once a load has added this many texts,
// for at most this many times as many again, and once more from the rate
// of the larger part at the second count: a file of a few ten thousand
// texts then takes one or two rehashes in place of seven.
constexpr size_t kTextsToSize = 4096;
constexpr size_t kTextsToSizeAgain = 16384;
constexpr size_t kMostTextsAhead = 8;
// The list of a load's nodes has its pages mapped this many entries ahead
// of the parse (64 KB), a page fault each saved, once the load has made
// half as many (a small file's list faults as before).
constexpr size_t kNodesMappedAhead = 8192;

StringTableEntry* wk(XmlWellKnown w) {
  return XmlSession::instance().well_known(w);
}
StringTableEntry* intern(std::string_view s) {
  return XmlSession::instance().intern(s);
}

// The file fed to the parser block by block.
class CParseBuffer {
 public:
  // 1 when at least one byte was read.
  int fill(std::FILE* f) {
    last_read = std::fread(data, 1, kBlock, f);
    data[last_read] = 0;
    total += last_read;
    last_block = last_read < kBlock;
    return last_read > 0;
  }
  int parse(XMLParser& p) { return p.parse(data, static_cast<int>(last_read), last_block ? 1 : 0); }
  bool no_utf16_mark() const {
    if (last_read < 2) return true;
    const unsigned w = static_cast<unsigned char>(data[0]) |
                       (static_cast<unsigned>(static_cast<unsigned char>(data[1])) << 8);
    return w != 0xFFFE && w != 0xFEFF;
  }
  char data[kBlock + 1] = {};
  size_t last_read = 0;
  size_t total = 0;
  bool last_block = false;
};

struct CScopedAttribute {
  StringTableEntry* key;
  int depth;
};

// The kinds of a load, noted as its nodes are made and appended, so that
// the finished tree needs no second walk. A preorder walk registers, node
// by node, the kinds of each node's children; only the first time each pair
// of parent and child kind meets in that walk changes anything, so the
// earliest place of each pair is kept and the pairs are replayed in the
// walk's order at the end: kinds, their lists and contexts come out the
// same.
class CKindRecorder {
 public:
  // A node: its place in the document order and its kind's local number.
  struct Rec {
    size_t idx;
    uint32_t kind;
  };

  CKindRecorder() : names_(64), pairs_(64) {}

  // Notes the next node in document order.
  Rec node(StringTableEntry* kind) { return node_of(local(kind)); }
  // The same, for a kind's local number already known.
  Rec node_of(uint32_t kind) {
    const Rec r{count_++, kind};
    if (kind < kNarrowKinds && narrow_end_ != narrow_room_) [[likely]]
      *narrow_end_++ = static_cast<uint8_t>(kind);
    else
      push_slow(kind);
    return r;
  }
  // A kind's local number, given in order of first use.
  uint32_t local(StringTableEntry* name) {
    const size_t mask = names_.size() - 1;
    for (size_t i = mix(reinterpret_cast<uintptr_t>(name)) & mask;; i = (i + 1) & mask) {
      NameSlot& s = names_[i];
      if (s.name == name) return s.kind;
      if (!s.name) {
        s = {name, static_cast<uint32_t>(kind_names_.size())};
        kind_names_.push_back(name);
        const uint32_t k = s.kind;
        if (kind_names_.size() * 2 > names_.size()) grow_names();
        return k;
      }
    }
  }

  // A child of kind child_kind appended at pos under parent.
  void child(const Rec& parent, size_t pos, uint32_t child_kind) {
    const uint64_t key = static_cast<uint64_t>(parent.kind) << 32 | child_kind;
    const size_t mask = pairs_.size() - 1;
    for (size_t i = mix(key) & mask;; i = (i + 1) & mask) {
      PairSeen& p = pairs_[i];
      if (p.key == key) {
        // Appends to one parent come in order: only an earlier parent is
        // an earlier place in the walk.
        if (parent.idx < p.parent) {
          p.parent = parent.idx;
          p.pos = pos;
        }
        return;
      }
      if (p.key == kEmpty) {
        p = {key, parent.idx, pos};
        if (++pairs_used_ * 2 > pairs_.size()) grow_pairs();
        return;
      }
    }
  }

  size_t count() const { return count_; }

  // Registers the kinds of nodes, the count() nodes noted, as
  // xmlc_register_nodes would.
  void register_all(XmlTreeNode* const* nodes) {
    if (wide_) {
      register_all(nodes, wide_kinds_);
    } else {
      narrow_kinds_.resize(narrowed());
      register_all(nodes, narrow_kinds_);
    }
  }

 private:
  // A document has few kinds: a byte a node names them, until a kind
  // past the first 255 turns the list into words.
  static constexpr uint32_t kNarrowKinds = 255;

  size_t narrowed() const { return static_cast<size_t>(narrow_end_ - narrow_kinds_.data()); }

  // A narrow list out of room, or a kind past the narrow ones. Kept out of
  // line, as it is rare: node_of stays a few instructions.
  [[gnu::noinline]] void push_slow(uint32_t kind) {
    if (kind < kNarrowKinds && !wide_) {
      const size_t n = narrowed();
      narrow_kinds_.resize(std::max<size_t>(n * 2, 4096));
      narrow_end_ = narrow_kinds_.data() + n;
      narrow_room_ = narrow_kinds_.data() + narrow_kinds_.size();
      *narrow_end_++ = static_cast<uint8_t>(kind);
      return;
    }
    push_wide(kind);
  }

  void push_wide(uint32_t kind) {
    if (!wide_) {
      wide_kinds_.assign(narrow_kinds_.begin(), narrow_kinds_.begin() + narrowed());
      std::vector<uint8_t>().swap(narrow_kinds_);
      narrow_end_ = narrow_room_ = nullptr;
      wide_ = true;
    }
    wide_kinds_.push_back(kind);
  }

  template <class Kinds>
  void register_all(XmlTreeNode* const* nodes, const Kinds& node_kinds) {
    if (node_kinds.empty()) return;
    XmlItemKinds& kinds = XmlItemKinds::instance();
    std::vector<XmlItemDesc*> desc(kind_names_.size(), nullptr);
    auto get = [&](uint32_t k) {
      if (!desc[k]) desc[k] = kinds.get(kind_names_[k]);
      return desc[k];
    };
    get(node_kinds[0]);
    std::vector<PairSeen> met;
    met.reserve(pairs_used_);
    for (const PairSeen& p : pairs_)
      if (p.key != kEmpty) met.push_back(p);
    std::sort(met.begin(), met.end(), [](const PairSeen& a, const PairSeen& b) {
      return a.parent != b.parent ? a.parent < b.parent : a.pos < b.pos;
    });
    for (size_t i = 0; i < met.size();) {
      XmlItemDesc* parent = get(static_cast<uint32_t>(met[i].key >> 32));
      const size_t at = met[i].parent;
      for (; i < met.size() && met[i].parent == at; ++i)
        parent->add_list_kind(get(static_cast<uint32_t>(met[i].key)));
      parent->register_list();
    }
    // The kinds' lists of nodes are filled at their final size.
    std::vector<size_t> per_kind(kind_names_.size(), 0);
    for (uint32_t k : node_kinds) ++per_kind[k];
    for (uint32_t k = 0; k < per_kind.size(); ++k) {
      std::vector<XmlTreeNode*>& list = get(k)->pending_nodes;
      list.reserve(list.size() + per_kind[k]);
      // Filled whole right below: its pages are mapped in one call.
      xmlc_pool::prefault(list.data() + list.size(), per_kind[k] * sizeof(XmlTreeNode*));
    }
    for (size_t i = 0; i < node_kinds.size(); ++i)
      desc[node_kinds[i]]->pending_nodes.push_back(nodes[i]);
  }

  static constexpr uint64_t kEmpty = ~uint64_t(0);
  struct PairSeen {
    uint64_t key = kEmpty;  // parent kind above child kind
    size_t parent = 0;      // the earliest parent's place
    size_t pos = 0;         // and the child's place in it
  };
  struct NameSlot {
    StringTableEntry* name = nullptr;
    uint32_t kind = 0;
  };

  static size_t mix(uint64_t v) {
    v *= 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(v ^ (v >> 29));
  }

  void grow_names() {
    std::vector<NameSlot> old(names_.size() * 2);
    old.swap(names_);
    const size_t mask = names_.size() - 1;
    for (const NameSlot& s : old) {
      if (!s.name) continue;
      size_t i = mix(reinterpret_cast<uintptr_t>(s.name)) & mask;
      while (names_[i].name) i = (i + 1) & mask;
      names_[i] = s;
    }
  }

  void grow_pairs() {
    std::vector<PairSeen> old(pairs_.size() * 2);
    old.swap(pairs_);
    const size_t mask = pairs_.size() - 1;
    for (const PairSeen& p : old) {
      if (p.key == kEmpty) continue;
      size_t i = mix(p.key) & mask;
      while (pairs_[i].key != kEmpty) i = (i + 1) & mask;
      pairs_[i] = p;
    }
  }

  std::vector<NameSlot> names_;                // open addressing, at most half full
  std::vector<StringTableEntry*> kind_names_;  // by local number
  // Every node's kind, in document order.
  size_t count_ = 0;
  bool wide_ = false;
  // Sized ahead: the kinds noted end at narrow_end_.
  std::vector<uint8_t> narrow_kinds_;
  uint8_t* narrow_end_ = nullptr;
  uint8_t* narrow_room_ = nullptr;
  std::vector<uint32_t> wide_kinds_;
  std::vector<PairSeen> pairs_;  // open addressing, at most half full
  size_t pairs_used_ = 0;
};

bool is_blank(const std::string& s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n') return false;
  return true;
}

class CXmlDiffParser : public XMLParser {
 public:
  explicit CXmlDiffParser(bool drop_blank) : XMLParser(1, 1), drop_blank_text(drop_blank) {}

  void handle_start_root(void* u) override {
    auto* b = static_cast<CNewXmlContributor*>(u);
    if (!b->open_elements.empty())
      CMessage::internal_error("handle_start_root called more than once");
    b->parsed_root = std::make_unique<XmlTreeNode>(XmlNodeClass::root, wk(XmlWellKnown::root_node),
                                                   b->contributor.id);
    b->all_nodes.push_back(b->parsed_root.get());
    b->open_elements.push_back(b->parsed_root.get());
    open_.push_back(kinds.node(b->parsed_root->kind));
  }

  void handle_end_root(void* u) override {
    auto* b = static_cast<CNewXmlContributor*>(u);
    if (b->open_elements.empty())
      CMessage::internal_error("handle_end_root: stack is empty (was handle_start_root called?)");
    b->open_elements.pop_back();
    open_.pop_back();
  }

  void handle_xmldecl(void* u, const char** pairs) override {
    auto* b = static_cast<CNewXmlContributor*>(u);
    auto decl = make(b, XmlNodeClass::decl, wk(XmlWellKnown::xml));
    const CKindRecorder::Rec r = last_;
    XmlTreeNode* d = add(b, std::move(decl), r, "handle_xmldecl: no root node");
    add_pairs(b, d, r, pairs);
  }

  void handle_doctype(void* u, const char* text, int length) override {
    auto* b = static_cast<CNewXmlContributor*>(u);
    auto n = make(b, XmlNodeClass::doctype, wk(XmlWellKnown::doctype));
    n->set(wk(XmlWellKnown::char_data_value), raw(text, length));
    add(b, std::move(n), last_, "handle_doctype: no root node");
  }

  void handle_start_element(void* u, const char* name, const char** pairs) override {
    auto* b = static_cast<CNewXmlContributor*>(u);
    ++depth;
    // Attribute values and id keys are mostly new texts, each probe a cache
    // miss in a large document: their slots are fetched together first.
    // Their keys are kept for the interning.
    StringTable& strings = XmlSession::instance().strings();
    const char* id = nullptr;
    size_t id_length = 0;
    value_keys.clear();
    for (const char** p = pairs; p[0] && p[1]; p += 2) {
      const std::string_view v(p[1]);
      value_keys.push_back({v.size(), StringTable::bucket_key(v)});
      strings.prefetch_key(value_keys.back().key);
      if (!id && (std::strcmp(p[0], "ID") == 0 || std::strcmp(p[0], "id") == 0)) {
        id = p[1];
        id_length = v.size();
      }
    }
    id_value_ = id;
    const std::string_view name_text(name);
    uint32_t id_key_key = 0;
    std::string_view id_key_text;
    if (id && b->options.id_matching) {
      // The buffer only grows: the key is the view of its first bytes.
      const size_t n = name_text.size() + id_length;
      if (id_key.size() < n) id_key.resize(n);
      std::memcpy(id_key.data(), name_text.data(), name_text.size());
      std::memcpy(id_key.data() + name_text.size(), id, id_length);
      id_key_text = std::string_view(id_key.data(), n);
      id_key_key = StringTable::bucket_key(id_key_text);
      strings.prefetch_key(id_key_key);
    }
    NameSlot* slot = nullptr;
    StringTableEntry* const kind = name_entry(name_text, &slot);
    uint32_t k;
    if (!slot) {
      k = kinds.local(kind);
    } else {
      if (slot->kind == kNoKind) slot->kind = kinds.local(kind);
      k = slot->kind;
    }
    auto n = make_of(b, XmlNodeClass::element, kind, k);
    const CKindRecorder::Rec r = last_;
    if (b->options.id_matching && !id && b->options.id_propagation && !scoped_ids.empty() &&
        depth > scoped_ids.back().depth)
      n->set(wk(XmlWellKnown::id_property), scoped_ids.back().key);
    XmlTreeNode* e = add(b, std::move(n), r, "handle_start_element: no root node");
    b->open_elements.push_back(e);
    open_.push_back(r);
    add_pairs(b, e, r, pairs, value_keys.data());
    // The id key is interned last, its slot fetched while the attributes
    // were made; the element holds no other property, nothing below it
    // exists yet.
    if (b->options.id_matching && id) {
      StringTableEntry* key = strings.intern(id_key_text, id_key_key);
      // An element with an id inherits none: it holds no property yet.
      e->values.emplace_back(wk(XmlWellKnown::id_upper), key);
      e->values.emplace_back(wk(XmlWellKnown::id_property), key);
      if (b->options.id_propagation) scoped_ids.push_back({key, depth});
    }
  }

  void handle_end_element(void* u, const char*) override {
    auto* b = static_cast<CNewXmlContributor*>(u);
    // The root node itself is closed only by end_root.
    if (b->open_elements.size() <= 1)
      CMessage::internal_error("handle_end_element: stack is empty");
    b->open_elements.pop_back();
    open_.pop_back();
    if (b->options.id_propagation && !scoped_ids.empty() && scoped_ids.back().depth == depth)
      scoped_ids.pop_back();
    --depth;
  }

  void handle_character_data(void* u, const char* text, int length) override {
    auto* b = static_cast<CNewXmlContributor*>(u);
    bool blank;
    StringTableEntry* v = decoded_text(std::string_view(text, static_cast<size_t>(length)), blank);
    if (!v) return;
    auto n = make_of(b, XmlNodeClass::char_data, wk(XmlWellKnown::char_data),
                     known_kind(char_data_kind_, XmlWellKnown::char_data));
    n->values.emplace_back(wk(XmlWellKnown::char_data_value), v);
    if (blank) n->values.emplace_back(wk(XmlWellKnown::ws_only), v);
    inherit_id(b, *n);
    add(b, std::move(n), last_, "handle_character_data: no root node");
  }

  void handle_processing_instruction(void* u, const char* target, const char* data) override {
    auto* b = static_cast<CNewXmlContributor*>(u);
    auto pi = make(b, XmlNodeClass::proc_inst, wk(XmlWellKnown::proc_inst));
    const CKindRecorder::Rec r = last_;
    pi->set(wk(XmlWellKnown::target), intern(target));
    inherit_id(b, *pi);
    auto d = make(b, XmlNodeClass::proc_inst_data, wk(XmlWellKnown::proc_inst_data));
    d->set(wk(XmlWellKnown::char_data_value), intern(data));
    kinds.child(r, 0, last_.kind);
    pi->append_child(std::move(d));
    add(b, std::move(pi), r, "handle_processing_instruction: no root node");
  }

  void handle_comment(void* u, const char* text, int length) override {
    auto* b = static_cast<CNewXmlContributor*>(u);
    auto n = make(b, XmlNodeClass::comment, wk(XmlWellKnown::comment));
    n->set(wk(XmlWellKnown::char_data_value), raw(text, length));
    inherit_id(b, *n);
    add(b, std::move(n), last_, "handle_comment: no root node");
  }

  void handle_cdata_section(void* u, const char* text, int length) override {
    auto* b = static_cast<CNewXmlContributor*>(u);
    auto n = make(b, XmlNodeClass::cdata, wk(XmlWellKnown::cdata_section));
    n->set(wk(XmlWellKnown::char_data_value),
           intern(std::string_view(text, static_cast<size_t>(length))));
    inherit_id(b, *n);
    add(b, std::move(n), last_, "handle_cdata_section: no root node");
  }

  std::vector<CScopedAttribute> scoped_ids;  // newest last
  int depth = 0;
  std::string text_buffer;
  std::string id_key;  // the element's name and id, the key of its matching
  // A start tag's values: their lengths and bucket keys.
  struct ValueKey {
    size_t length;
    uint32_t key;
  };
  std::vector<ValueKey> value_keys;
  bool drop_blank_text;
  // Element and attribute names repeat from tag to tag: each slot keeps the
  // last name that hashed to it with its entry, so that a repeat costs a
  // compare instead of a look-up in the string table.
  // The slot's kind number is kept once it names an element.
  static constexpr uint32_t kNoKind = ~uint32_t(0);
  struct NameSlot {
    std::string text;
    StringTableEntry* entry = nullptr;
    uint32_t kind = kNoKind;
  };
  NameSlot names[32];
  // Texts repeat from element to element, a large document's few distinct
  // values among many: each slot keeps the last short text that hashed to
  // it beside its entry, so that a repeat is found without reading the
  // string table's slot or the entry, each a cache miss once the load has
  // moved on. Entries live as long as the table, past the parse.
  struct TextSlot {
    StringTableEntry* entry = nullptr;
    uint32_t key = 0;
    uint32_t length = 0;
    char text[16];
  };
  static constexpr size_t kTextSlots = 4096;
  std::vector<TextSlot> text_slots_;
  // A text as the file spells it, references and all, beside the entry of
  // its decoded form and whether that is blank: a repeated text is neither
  // decoded nor hashed again. Made on the first text.
  struct SpelledSlot {
    StringTableEntry* entry = nullptr;  // null for a blank text dropped
    uint32_t key = 0;
    uint16_t length = 0;
    bool used = false;
    bool blank = false;
    char text[32];
  };
  static constexpr size_t kSpelledSlots = 4096;
  std::vector<SpelledSlot> spelled_slots_;
  const char* id_value_ = nullptr;  // the start tag's id value, read by add_pairs
  CKindRecorder kinds;

 private:
  // Every node is made just before its children and after everything that
  // precedes it in the document: the list of made nodes is in document
  // order, with no walk of the finished tree.
  // The node's place and kind are left in last_.
  std::unique_ptr<XmlTreeNode> make(CNewXmlContributor* b, XmlNodeClass cls,
                                    StringTableEntry* kind) {
    return make_of(b, cls, kind, kinds.local(kind));
  }
  // The same, k the kind's local number.
  [[gnu::always_inline]] std::unique_ptr<XmlTreeNode> make_of(CNewXmlContributor* b,
                                                              XmlNodeClass cls,
                                                              StringTableEntry* kind, uint32_t k) {
    auto n = std::make_unique<XmlTreeNode>(cls, kind, b->contributor.id);
    b->all_nodes.push_back(n.get());
    last_ = kinds.node_of(k);
    return n;
  }

  // The local number of a well-known kind, looked up on its first node
  // (numbers go by first use) and kept for the rest of the load.
  uint32_t known_kind(uint32_t& cached, XmlWellKnown which) {
    if (cached == kNoKind) cached = kinds.local(wk(which));
    return cached;
  }

  // r: the node's place and kind.
  [[gnu::always_inline]] XmlTreeNode* add(CNewXmlContributor* b, std::unique_ptr<XmlTreeNode> n,
                                          const CKindRecorder::Rec& r, const char* no_root) {
    if (b->open_elements.empty()) CMessage::internal_error(no_root);
    XmlTreeNode* parent = b->open_elements.back();
    kinds.child(open_.back(), parent->children.size(), r.kind);
    return parent->append_child(std::move(n));
  }

  StringTableEntry* intern_text(std::string_view text) {
    return intern_text(text, StringTable::bucket_key(text));
  }
  // The same, key the text's bucket key.
  StringTableEntry* intern_text(std::string_view text, uint32_t key) {
    StringTable& strings = XmlSession::instance().strings();
    const size_t n = text.size();
    if (n > sizeof(TextSlot::text)) return strings.intern(text, key);
    if (text_slots_.empty()) text_slots_.resize(kTextSlots);
    TextSlot& slot = text_slots_[key & (kTextSlots - 1)];
    if (slot.entry && slot.key == key && slot.length == n &&
        std::memcmp(slot.text, text.data(), n) == 0)
      return slot.entry;
    slot.entry = strings.intern(text, key);
    slot.key = key;
    slot.length = static_cast<uint32_t>(n);
    if (n) std::memcpy(slot.text, text.data(), n);
    return slot.entry;
  }

  // The entry of a text's decoded form, blank set to whether it is all
  // whitespace; null for a blank text that is dropped (no entry is made).
  StringTableEntry* decoded_text(std::string_view spelled, bool& blank) {
    const size_t n = spelled.size();
    if (n > sizeof(SpelledSlot::text)) return decode_and_intern(spelled, blank);
    if (spelled_slots_.empty()) spelled_slots_.resize(kSpelledSlots);
    const uint32_t key = StringTable::bucket_key(spelled);
    SpelledSlot& slot = spelled_slots_[key & (kSpelledSlots - 1)];
    if (slot.used && slot.key == key && slot.length == n &&
        std::memcmp(slot.text, spelled.data(), n) == 0) {
      blank = slot.blank;
      return slot.entry;
    }
    StringTableEntry* const e = decode_and_intern(spelled, blank);
    slot.entry = e;
    slot.key = key;
    slot.length = static_cast<uint16_t>(n);
    slot.used = true;
    slot.blank = blank;
    if (n) std::memcpy(slot.text, spelled.data(), n);
    return e;
  }
  StringTableEntry* decode_and_intern(std::string_view spelled, bool& blank) {
    CUniString::decode_references_to_utf8(text_buffer, spelled.data(), spelled.size());
    blank = is_blank(text_buffer);
    if (blank && drop_blank_text) return nullptr;
    return intern_text(text_buffer);
  }

  // at: set to the name's slot, unless the name is empty.
  StringTableEntry* name_entry(std::string_view text, NameSlot** at = nullptr) {
    const char* const s = text.data();
    const size_t n = text.size();
    if (n == 0) return intern(std::string_view());
    const uint32_t h = static_cast<uint32_t>(n) * 0x9E3779B1u ^
                       static_cast<unsigned char>(s[0]) * 0x85EBCA6Bu ^
                       static_cast<unsigned char>(s[n - 1]) * 0xC2B2AE35u;
    NameSlot& slot = names[h >> 27];
    if (at) *at = &slot;
    if (slot.entry && slot.text.size() == n && std::memcmp(slot.text.data(), s, n) == 0)
      return slot.entry;
    slot.entry = intern(std::string_view(s, n));
    slot.text.assign(s, n);
    slot.kind = kNoKind;
    return slot.entry;
  }

  // under: the newest node, under_rec its place and kind; value_keys: the
  // values' lengths and bucket keys, in order, or null.
  // A pair of kinds already met changes only for an earlier parent, and
  // under and each name are the newest nodes: only the first name under a
  // kind of parent, and the first value under a name, are noted.
  void add_pairs(CNewXmlContributor* b, XmlTreeNode* under, const CKindRecorder::Rec& under_rec,
                 const char** pairs, const ValueKey* value_keys = nullptr) {
    if (!pairs[0] || !pairs[1]) return;
    XmlSession& session = XmlSession::instance();
    StringTableEntry* const attr_name = session.well_known(XmlWellKnown::attr_name);
    StringTableEntry* const attr_value = session.well_known(XmlWellKnown::attr_value);
    StringTableEntry* const value_key = session.well_known(XmlWellKnown::value);
    if (under_rec.kind >= names_noted_.size()) names_noted_.resize(under_rec.kind + 1, 0);
    bool name_noted = names_noted_[under_rec.kind];
    for (const char** p = pairs; p[0] && p[1]; p += 2) {
      auto name = make_of(b, XmlNodeClass::attr_name, attr_name,
                          known_kind(attr_name_kind_, XmlWellKnown::attr_name));
      const CKindRecorder::Rec r = last_;
      // Fresh nodes: their first property goes in without a search.
      name->values.emplace_back(value_key, name_entry(p[0]));
      auto value = make_of(b, XmlNodeClass::attr_value, attr_value,
                           known_kind(attr_value_kind_, XmlWellKnown::attr_value));
      StringTableEntry* v;
      if (value_keys) {
        // An id is new text: it would only push a repeated value out.
        const std::string_view text(p[1], value_keys->length);
        v = p[1] == id_value_ ? session.strings().intern(text, value_keys->key)
                              : intern_text(text, value_keys->key);
        ++value_keys;
      } else {
        v = session.intern(p[1]);
      }
      value->values.emplace_back(value_key, v);
      if (!value_noted_) {
        kinds.child(r, 0, last_.kind);
        value_noted_ = true;
      }
      name->append_child(std::move(value));
      if (!name_noted) {
        kinds.child(under_rec, under->children.size(), r.kind);
        name_noted = true;
        names_noted_[under_rec.kind] = 1;
      }
      under->append_child(std::move(name));
    }
  }

  // Comments, instructions and the document type hold no references: their
  // text is kept as written, so it goes out unchanged.
  static StringTableEntry* raw(const char* text, int length) {
    return intern(std::string_view(text, static_cast<size_t>(length)));
  }

  void inherit_id(CNewXmlContributor* b, XmlTreeNode& n) {
    if (b->options.id_matching && b->options.id_propagation && !scoped_ids.empty() &&
        depth >= scoped_ids.back().depth)
      n.set(wk(XmlWellKnown::id_property), scoped_ids.back().key);
  }

  CKindRecorder::Rec last_{0, 0};
  uint32_t attr_name_kind_ = kNoKind;
  uint32_t attr_value_kind_ = kNoKind;
  uint32_t char_data_kind_ = kNoKind;
  // The kinds, by local number, under which an attribute name was noted;
  // whether a value under a name was.
  std::vector<uint8_t> names_noted_;
  bool value_noted_ = false;
  std::vector<CKindRecorder::Rec> open_;  // beside the contributor's open_elements
};

}  // namespace

bool& CHeadlessProgress::tracing() {
  static bool on = false;
  return on;
}

void CHeadlessProgress::status(const std::string& text) {
  if (tracing()) std::fprintf(stderr, "%s\n", text.c_str());
}

CNewXmlContributor::CNewXmlContributor(XmlContributorFile& c, XmlLoadOptions o,
                                       CProgressSink* progress)
    : contributor(c), options(o), progress_(progress) {}

std::string xmlc_parse_error_text(const std::string& name, int code, int line, int column,
                                  bool position_known) {
  const std::string error = code >= 1 && code <= 21
                                ? xmlc_text(61223u + static_cast<unsigned>(code))
                                : xmlc_format(61223, code);
  if (!position_known) return xmlc_format(61267, name.c_str(), error.c_str(), code);
  return xmlc_format(61222, name.c_str(), error.c_str(), code, line, column);
}

int CNewXmlContributor::parse() {
  static CHeadlessProgress headless;
  CProgressSink& sink = progress_ ? *progress_ : headless;
  CXmlDiffParser parser(options.drop_blank_text);
  CParseBuffer buffer;

  std::FILE* f = std::fopen(contributor.path.c_str(), "rb");
  if (!f) {
    CMessage::warning(xmlc_format(61245, contributor.path.c_str()));
    return 0;
  }
  // The file is read from the system in large pieces (one call per 64 KB,
  // not per 4 KB) and still handed to the parser block by block. The buffer
  // outlives every fclose below.
  std::unique_ptr<char[]> read_buffer(new char[kReadBuffer]);
  std::setvbuf(f, read_buffer.get(), _IOFBF, kReadBuffer);
  std::fseek(f, 0, SEEK_END);
  const long length = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  sink.status(xmlc_format(61255, contributor.display_name().c_str()));
  // Room for as many nodes as the file could give (two for every five
  // bytes: an attribute is a name and a value node), so that the list is
  // not copied as it grows; pages never written cost no memory.
  const size_t from = all_nodes.size();
  if (length > 0)
    all_nodes.reserve(from +
                      std::min<size_t>(static_cast<size_t>(length) / 5 * 2 + 16, size_t(1) << 24));

  // A document of many distinct texts (ids, say) would have its string
  // table rehashed at every doubling, each entry a cache miss: once a
  // part of the file shows the rate, the table is sized for the rest.
  StringTable& strings = XmlSession::instance().strings();
  const size_t strings_before = strings.size();
  size_t size_strings_at = length > 0 ? kTextsToSize : SIZE_MAX;

  // The node list's entries before mapped_to have their pages mapped.
  const XmlTreeNode* const* mapped_list = nullptr;
  size_t mapped_to = 0;

  bool failed = false;
  bool ended = false;  // the parser has seen the end of the input
  try {
    parser.set_user_data(this);
    parser.start_root();
    bool first = true;
    while (buffer.fill(f)) {
      if (first) contributor.encoding = buffer.no_utf16_mark() ? 1 : 0;
      first = false;
      if (length > 0)
        sink.progress(static_cast<unsigned>(buffer.total * 100 / static_cast<size_t>(length)));
      ended = buffer.last_block;
      if (strings.size() - strings_before >= size_strings_at) {
        size_strings_at = size_strings_at < kTextsToSizeAgain ? kTextsToSizeAgain : SIZE_MAX;
        const size_t seen = strings.size() - strings_before;
        const size_t expected =
            static_cast<size_t>(static_cast<double>(seen) * static_cast<double>(length) /
                                static_cast<double>(buffer.total) * 1.25);
        strings.reserve(strings.size() + std::min(expected, seen * kMostTextsAhead));
      }
      if (all_nodes.data() != mapped_list) {
        mapped_list = all_nodes.data();
        mapped_to = all_nodes.size();
      }
      const size_t made = all_nodes.size();
      if (made - from >= kNodesMappedAhead / 2 && made + kNodesMappedAhead / 2 > mapped_to &&
          mapped_to < all_nodes.capacity()) {
        const size_t at = std::max(mapped_to, made);
        const size_t to = std::min(all_nodes.capacity(), at + kNodesMappedAhead);
        xmlc_pool::prefault(all_nodes.data() + at, (to - at) * sizeof(XmlTreeNode*));
        mapped_to = to;
      }
      if (!buffer.parse(parser)) {
        if (parser.get_error_code() != 3 || parser.depth > 0) {
          sink.close();
          failed = true;
        }
        ended = true;
        break;
      }
      if (ended) break;
    }
    // "No element found" is silent only for a document without any
    // element; an element left open means the file was cut short.
    // The input may end on a block boundary: tell the parser, so that a
    // file cut inside an element is an error and not a shorter document.
    if (!ended && !first && !parser.parse(nullptr, 0, 1) &&
        (parser.get_error_code() != 3 || parser.depth > 0)) {
      sink.close();
      failed = true;
    }
    parser.end_root();
  } catch (const CErrorConversion& e) {
    std::fclose(f);
    all_nodes.resize(from);
    CMessage::fatal(e.report_text());
  } catch (...) {
    std::fclose(f);
    all_nodes.resize(from);
    throw;
  }
  std::fclose(f);

  if (failed) {
    all_nodes.resize(from);
    const std::string text = xmlc_parse_error_text(
        contributor.display_name(), parser.get_error_code(), parser.get_current_line_number(),
        parser.get_current_column_number(), true);
    if (!CMessage::state().interactive) CMessage::fatal(text);
    CMessage::box(text, xmlc::MB_ICONERROR, 61300);
    throw CErrorFatal(61260);
  }
  if (parsed_root) {
    root = std::move(parsed_root);
    node_count = static_cast<int>(all_nodes.size() - from);
    // Every node is made through the parser, which noted the kinds; the
    // walk stays for a tree that came some other way.
    if (parser.kinds.count() == all_nodes.size() - from)
      parser.kinds.register_all(all_nodes.data() + from);
    else
      xmlc_register_nodes(all_nodes.data() + from, all_nodes.size() - from);
  }
  XmlItemKinds::instance().order_by_context();
  if (parser.line_ending() == 0 || parser.line_ending() == 1)
    contributor.line_ending_format = parser.line_ending();
  return 1;
}

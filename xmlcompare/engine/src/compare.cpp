// compare.cpp - classifying the combined tree's nodes against the base,
// merging what does not conflict, choices, counters and the merge output.
#include <algorithm>

#include "xmlc/combined.h"
#include "xmlc/itemkinds.h"
#include "xmlc/message.h"
#include "xmlc/strings.h"
#include "xmlc/xmlfile.h"

namespace {

XmlSession& session() {
  return XmlSession::instance();
}
StringTableEntry* wk(XmlWellKnown w) {
  return session().well_known(w);
}

const char* kDiffLabels[] = {"unchanged", "inserted", "deleted", "changed", "moved"};
const char* kConflictLabels[] = {"add-add conflict",       "change-delete conflict",
                                 "change-change conflict", "move-change conflict",
                                 "move-delete conflict",   "move-move conflict"};

StringTableEntry* value_key(XmlNodeClass cls) {
  switch (cls) {
    case XmlNodeClass::attr_name:
    case XmlNodeClass::attr_value:
      return wk(XmlWellKnown::value);
    case XmlNodeClass::proc_inst:
      return wk(XmlWellKnown::target);
    default:
      return wk(XmlWellKnown::char_data_value);
  }
}

uint32_t lines_of(const Property* p) {
  if (!p || p->kind != Property::string) return 1;
  const std::string t = p->text();
  uint32_t n = static_cast<uint32_t>(std::count(t.begin(), t.end(), '\n'));
  if (t.empty() || t.back() != '\n') ++n;
  return n ? n : 1;
}

bool single_byte_declared(int enc) {
  return enc == XMLC_ENC_ISO_8859_1 || enc == XMLC_ENC_US_ASCII;
}

}  // namespace

const char* xmlc_diff_label(int d) {
  if (d >= 0 && d <= 4) return kDiffLabels[d];
  if (d >= 17 && d <= 22) return kConflictLabels[d - 17];
  return "?";
}

std::string xmlc_merge_label(int m) {
  switch (m) {
    case 0:
      return "unresolved";
    case 1:
      return "no change";
    case 2:
      return "inserted,  resolved automatically";
    case 3:
      return "deleted,   resolved automatically";
    case 4:
      return "changed,   resolved automatically";
    case 5:
      return "moved,   resolved automatically";
    default:
      break;
  }
  if (m >= 6 && m <= 12) return xmlc_text(61620u + static_cast<unsigned>(m - 6));
  if (m >= 13 && m <= 19) return xmlc_text(61627u + static_cast<unsigned>(m - 13));
  return "?";
}

// ---- classification -----------------------------------------------------

int XmlItem::count_differing(int ref, int& first, int& second) const {
  const int skip = second;
  const XmlCompareOptions& o = session().options;
  const AttributeSet* rs = value_set(ref);
  int best = 0;
  bool tie = false;
  int d = 0;
  for (int c = 1; c < kMergeOutput; ++c) {
    if (c == ref || c == skip || !held(c).values || held(c).values == rs) continue;
    ++d;
    if (ref != 1) continue;
    const int flag = o.accept[c];
    if (flag > best) {
      best = flag;
      first = second = c;
      tie = false;
    } else if (flag == best && !tie && held(c).values != value_set(first)) {
      second = c;
      tie = true;
    }
  }
  return d;
}

namespace {

// A second node of an item whose parent is another node of the base's
// parent item was carried along by a move of an ancestor: the node itself
// kept its place under that parent, so it is no position of its own.
bool carried(const XmlElemNode* n, const XmlElemNode* base) {
  return n->parent && base->parent && n->parent != base->parent &&
         n->parent->item == base->parent->item;
}

}  // namespace

int XmlItem::classify(const XmlElemNode* node) const {
  const XmlElemNode* base = held(1).node;
  const XmlElemNode* foreign = nullptr;
  for (int c = 1; c < kMergeOutput; ++c) {
    const XmlElemNode* n = held(c).node;
    if (!n || n == base || (base && carried(n, base))) continue;
    if (foreign && n != foreign) return base ? DIFF_MOVE_MOVE : DIFF_ADD_ADD;
    foreign = n;
  }
  const int contributors = session().options.contributor_count;
  const bool missing = holders() < contributors;
  if (!base) {
    // Added inside an element that another contributor deleted: taking
    // the deletion would drop the addition unseen.
    const XmlElemNode* up = node->parent;
    if (up && up->item->held(1).node && up->item->holders() < contributors)
      return DIFF_CHANGE_DELETE;
    int first = 0, second = 0;
    return count_differing(node->contributor_at(0), first, second) == 0 ? DIFF_ADDED : DIFF_ADD_ADD;
  }
  if (foreign) {
    if (missing) return DIFF_MOVE_DELETE;
    int first = 0, second = foreign->contributor_at(0);
    return count_differing(1, first, second) == 0 ? DIFF_MOVED : DIFF_MOVE_CHANGE;
  }
  int first = 0, second = 0;
  const int c = count_differing(1, first, second);
  if (missing) return c == 0 ? DIFF_DELETED : DIFF_CHANGE_DELETE;
  if (c == 0) return DIFF_NONE;
  if (c == 1) return DIFF_CHANGED;
  int x = first;
  if (x == 0) {
    // No contributor accepts automatic changes: the question is still
    // whether the changes agree, so any changed contributor will do.
    for (int k = 2; k < kMergeOutput && !x; ++k)
      if (held(k).values && held(k).values != held(1).values) x = k;
  }
  // The changes agree when every contributor that changed the values made
  // x's change; those that kept the base's values take no side.
  for (int k = 2; k < kMergeOutput; ++k)
    if (k != x && held(k).values && held(k).values != held(1).values &&
        held(k).values != value_set(x))
      return DIFF_CHANGE_CHANGE;
  return DIFF_CHANGED;
}

// ---- counters -----------------------------------------------------------

void XmlElemNode::update_counts(int delta) const {
  Contributors& s = session();
  const int d = diff_state;
  const bool open = merge_state == 0;
  if (d == 0) {
    if (open) s.change_count(COUNT_UNRESOLVED_NODES, delta);
  } else if (d >= 1 && d <= 4) {
    if (open) {
      s.change_count(COUNT_UNRESOLVED_NODES, delta);
      s.change_count(COUNT_UNRESOLVED_DIFFERENCES, delta);
    }
    s.change_count(COUNT_DIFFERENCES, delta);
  } else if (d >= 17 && d <= 22) {
    if (open) {
      s.change_count(COUNT_UNRESOLVED_NODES, delta);
      s.change_count(COUNT_UNRESOLVED_CONFLICTS, delta);
    }
    s.change_count(COUNT_CONFLICTS, delta);
  }
}

int Contributors::count(int kind) const {
  if (kind == COUNT_ALL_DIFFERENCES) return counters_[6] + counters_[7];
  if (kind == COUNT_UNRESOLVED) return counters_[8] + counters_[9];
  if (kind < 2 || kind > 9) CMessage::internal_error("Contributors::count");
  return counters_[kind];
}

void Contributors::set_count(int kind, int value) {
  if (kind < 2 || kind > 9) CMessage::internal_error("Contributors::set_count");
  counters_[kind] = value;
}

int Contributors::change_count(int kind, int delta) {
  if (kind < 2 || kind > 9) CMessage::internal_error("Contributors::change_count");
  return counters_[kind] += delta;
}

// ---- compare and merge --------------------------------------------------

// The walks over a subtree keep their own stack: a deeply nested document
// must not exhaust the program's.
int XmlElemNode::compare(int recurse) {
  if (!recurse) return compare_one();
  int result = 0;
  std::vector<XmlElemNode*> stack{this};
  while (!stack.empty()) {
    XmlElemNode* n = stack.back();
    stack.pop_back();
    result = std::max(result, n->compare_one());
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(*it);
  }
  return result;
}

int XmlElemNode::compare_one() {
  Contributors& s = session();
  update_counts(-1);
  diff_state = static_cast<uint8_t>(item->classify(this));
  update_counts(+1);
  if (diff_state != 0) {
    difference_position = static_cast<int>(s.differences.size());
    s.differences.push_back(this);
  } else {
    difference_position = -1;
  }
  return diff_state;
}

int XmlElemNode::merge(int mask, int flags) {
  (void)flags;
  // Post-order: each node is compared on the way down and merged on the
  // way up, after all its children.
  struct Frame {
    XmlElemNode* node;
    bool expanded;
  };
  int open = 0;
  std::vector<Frame> stack{{this, false}};
  while (!stack.empty()) {
    XmlElemNode* n = stack.back().node;
    if (!stack.back().expanded) {
      stack.back().expanded = true;
      n->compare_one();
      for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
        stack.push_back({*it, false});
      continue;
    }
    stack.pop_back();
    n->item->prepare_merge_values();
    if (!(n->is_conflict() && (mask & ~8) >= 0)) open += n->merge_node();
  }
  return open;
}

int XmlElemNode::merge_node() {
  const XmlCompareOptions& o = session().options;
  const int n = o.contributor_count;
  update_counts(-1);
  int unresolved = 0;
  if (diff_state == DIFF_NONE) {
    merge_state = MERGE_NO_CHANGE;
    add_contributor(kMergeOutput);
    item->set_merge_values(1);
  } else {
    int x = 0, y = 0;
    const int d = item->count_differing(1, x, y);
    if (d == 0) x = y = 1;
    const bool automatic = !is_conflict() && x == y && x >= 1 && x < kMergeOutput && o.accept[x];
    switch (automatic ? diff_state : -1) {
      case DIFF_ADDED:
      case DIFF_CHANGED:
        merge_state = diff_state == DIFF_ADDED ? MERGE_AUTO_ADDED : MERGE_AUTO_CHANGED;
        chosen.add(x);
        add_contributor(kMergeOutput);
        item->set_merge_values(x);
        break;
      case DIFF_DELETED:
        merge_state = MERGE_AUTO_DELETED;
        remove_contributor(kMergeOutput);
        item->set_merge_values(0);  // no values: every key "<deleted>"
        for (int c = n; c >= 1; --c) {
          if (!item->held(c).node) {
            chosen.add(c);
            break;
          }
        }
        break;
      case DIFF_MOVED: {
        merge_state = MERGE_AUTO_MOVED;
        int holder = 0, lacking = 0;
        for (int c = n; c >= 1; --c) {
          if (item->held(c).node == this) {
            if (!holder) holder = c;
          } else if (!lacking) {
            lacking = c;
          }
        }
        if (item->held(1).node == this) {
          remove_contributor(kMergeOutput);
          if (lacking) chosen.add(lacking);
        } else {
          chosen.add(holder);
          add_contributor(kMergeOutput);
          item->set_merge_values(holder);
        }
        break;
      }
      default:
        merge_state = MERGE_UNRESOLVED;
        remove_contributor(kMergeOutput);
        item->set_merge_values(kMergeOutput);
        unresolved = 1;
        break;
    }
  }
  update_counts(+1);
  return unresolved;
}

int XmlElemNode::choose(int c, int flags) {
  int changed = 0;
  std::vector<XmlElemNode*> stack{this};
  while (!stack.empty()) {
    XmlElemNode* n = stack.back();
    stack.pop_back();
    changed |= n->choose_one(c, flags);
    if (flags & 8)
      for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(*it);
  }
  return changed;
}

int XmlElemNode::choose_one(int c, int flags) {
  if (is_conflict() && (flags & ~8) >= 0) return 0;
  if (c == 0) {
    const int before = merge_state;
    merge_node();
    return merge_state != before;
  }
  int changed = 0;
  update_counts(-1);
  if (c == kMergeOutput) {
    if (merge_state != MERGE_UNRESOLVED) {
      merge_state = MERGE_UNRESOLVED;
      remove_contributor(kMergeOutput);
      item->set_merge_values(kMergeOutput);
      chosen = CPackedArray();
      changed = 1;
    }
  } else if (c >= 1 && c < kMergeOutput && item->held(c).node == this) {
    if (merge_state != 5 + c) {
      merge_state = static_cast<uint8_t>(5 + c);
      add_contributor(kMergeOutput);
      item->set_merge_values(c);
      chosen.add(c);
      changed = 1;
    }
  } else if (c >= 1 && c < kMergeOutput) {
    if (merge_state != 12 + c) {
      merge_state = static_cast<uint8_t>(12 + c);
      if (in_output()) {
        remove_contributor(kMergeOutput);
        chosen = CPackedArray();
      }
      chosen.add(c);
      if (!item->held(c).node) item->set_merge_values(0);
      changed = 1;
    }
  }
  update_counts(+1);
  return changed;
}

// Undoing the merge of a subtree: every node goes back to what the merge
// found (its compare result stays).
void XmlElemNode::unmerge() {
  std::vector<XmlElemNode*> stack{this};
  while (!stack.empty()) {
    XmlElemNode* n = stack.back();
    stack.pop_back();
    n->unmerge_one();
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(*it);
  }
}

// Unresolved, out of the merge output, nothing chosen.  The item's merged
// values go with its last resolved node: another node of the item (a moved
// element's other place) may still be merged and written from them.
void XmlElemNode::unmerge_one() {
  update_counts(-1);
  merge_state = MERGE_UNRESOLVED;
  remove_contributor(kMergeOutput);
  chosen = CPackedArray();
  output_lines = 0;
  update_counts(+1);
  if (!item->held(kMergeOutput).values) return;
  for (int c = 1; c <= kMergeOutput; ++c) {
    const XmlElemNode* other = item->held(c).node;
    if (other && other->merge_state != MERGE_UNRESOLVED) return;
  }
  delete item->held(kMergeOutput).values;
  item->set_values(kMergeOutput, nullptr);
}

void XmlElemNode::set_value(const std::string& text) {
  item->prepare_merge_values();
  item->held(kMergeOutput).values->set(value_key(cls), StringProperty::of(session().intern(text)));
  output_lines = 0;
  const bool was_open = merge_state == MERGE_UNRESOLVED;
  if (!was_open && in_output()) return;
  update_counts(-1);
  if (was_open) session().change_count(COUNT_MERGE_POINTS, -1);
  merge_state = 6;
  chosen = CPackedArray();
  chosen.add(1);
  add_contributor(kMergeOutput);
  update_counts(+1);
}

uint32_t XmlElemNode::resolution_mask() const {
  if (merge_state == MERGE_AUTO_MOVED) return item->held(1).node == this ? 0x200000u : 0x100000u;
  if (merge_state >= 6 && merge_state <= 19) return 0x1000000u;
  const unsigned shift = merge_state & 31u;
  return shift >= 14 ? 0u : 0x40000u << shift;
}

int XmlElemNode::line_count(int c) {
  StringTableEntry* key = value_key(cls);
  if (c == kMergeOutput) {
    output_lines = lines_of(item->get_property(kMergeOutput, key));
    return static_cast<int>(output_lines);
  }
  for (int i = 0; i < 8 && contributor_at(i); ++i)
    if (contributor_at(i) != kMergeOutput)
      max_lines = std::max(max_lines, lines_of(item->get_property(contributor_at(i), key)));
  return static_cast<int>(std::max<uint32_t>(max_lines, 1));
}

XmlElemNode* XmlElemNode::find_next(unsigned flags) {
  std::vector<XmlElemNode*>& list = session().differences;
  const int n = static_cast<int>(list.size());
  if (n == 0) return nullptr;
  const bool back = flags & 1;
  const bool wrap = flags & 4;
  const int step = back ? -1 : 1;
  int start = -1;
  if (flags & 2) {
    start = back ? n - 1 : 0;
  } else if (difference_position >= 0 && difference_position < n &&
             list[static_cast<size_t>(difference_position)] == this) {
    start = difference_position + step;
  } else {
    const int s = sequence_number;
    if (s < session().count(COUNT_NODES) / 2) {
      int i = 0;
      while (i < n && list[static_cast<size_t>(i)]->sequence_number <= s) ++i;
      start = back ? i - 1 : i;
    } else {
      int i = n - 1;
      while (i >= 0 && list[static_cast<size_t>(i)]->sequence_number >= s) --i;
      start = back ? i : i + 1;
    }
  }
  if (start < 0 || start >= n) {
    if (!wrap) return nullptr;
    start = back ? n - 1 : 0;
  }
  int i = start;
  do {
    XmlElemNode* d = list[static_cast<size_t>(i)];
    if ((flags & d->diff_mask()) && (flags & d->resolution_mask())) return d;
    i += step;
    if (i < 0 || i >= n) {
      if (!wrap) return nullptr;
      i = back ? n - 1 : 0;
    }
  } while (i != start);
  return nullptr;
}

// ---- the driver ---------------------------------------------------------

int Contributors::merge(int mask, int flags) {
  if (combined_root_) {
    differences.clear();
    combined_root_->merge(mask, flags);
    mode = 8;
  }
  return count(COUNT_UNRESOLVED_NODES);
}

int Contributors::choose(XmlElemNode* node, int contributor, int flags) {
  if (!node) return 0;
  if (!is_merged()) merge(flags, 0);
  return is_merged() ? node->choose(contributor, flags) : 0;
}

int Contributors::compare() {
  if (!combined_root_) return 0;
  differences.clear();
  return combined_root_->compare(1);
}

void Contributors::unmerge() {
  if (combined_root_ && is_merged()) combined_root_->unmerge();
}

// ---- writing the merge output -------------------------------------------

std::string XmlElemNode::merged_text(StringTableEntry* key) const {
  Property* p = item->get_property(kMergeOutput, key);
  return p && p->kind == Property::string ? p->text() : std::string();
}

namespace {

void write_attribute(CXmlFile& f, const XmlElemNode& name) {
  f.write_space();
  f.write_text(name.merged_text(wk(XmlWellKnown::value)));
  f.write_equals();
  // A name can hold a value of another place too (one that moved in, or
  // its own that moved out): the value written is the one in the output.
  const XmlElemNode* v = nullptr;
  for (XmlElemNode* c : name.children)
    if (c->in_output()) {
      v = c;
      break;
    }
  if (v)
    v->write(f);
  else
    f.write_quoted("");
}

void write_declaration(CXmlFile& f, const XmlElemNode& decl) {
  const int enc = CUniString::settings().output_encoding;
  const bool automatic = session().options.automatic_encoding;
  auto encoding_name = [enc](const char* operation) {
    const char* name = nullptr;
    if (!CUniString::encoding_to_name(enc, name) || !name) CMessage::internal_error(operation);
    return std::string(name);
  };
  auto write_encoding = [&f](const std::string& name) {
    f.write_space();
    f.write_entry(wk(XmlWellKnown::encoding));
    f.write_equals();
    f.write_quoted(name.c_str());
  };
  f.write_pi_open();
  f.write_entry(wk(XmlWellKnown::xml));
  bool open = true;
  for (XmlElemNode* c : decl.children) {
    if (!c->in_output()) continue;
    const std::string name = c->merged_text(wk(XmlWellKnown::value));
    if (open && name == "encoding") {
      open = false;
      const XmlElemNode* v = c->first_child();
      const std::string declared = v ? v->merged_text(wk(XmlWellKnown::value)) : std::string();
      int kind = -1;
      const bool known = CUniString::name_to_encoding(declared.c_str(), kind);
      const bool same =
          known && (kind == enc || ((kind == 0 || kind == 4) && (enc == 0 || enc == 4)));
      if (!automatic && !same) {
        const std::string out = encoding_name("XmlDeclNode::write encoding_to_name");
        CMessage::info(xmlc_sprintf(
            "Output file:\nChanged character encoding from '%s' to '%s' in the XML Declaration.",
            declared.c_str(), out.c_str()));
        write_encoding(out);
        continue;
      }
    } else if (open && name == "standalone") {
      open = false;
      if (single_byte_declared(enc)) {
        const std::string out = encoding_name("XmlDeclNode::write encoding_to_name 1");
        CMessage::info(xmlc_sprintf(
            "Output file:\nInserted character encoding '%s' in the XML Declaration", out.c_str()));
        write_encoding(out);
      }
    }
    write_attribute(f, *c);
  }
  if (open && single_byte_declared(enc)) {
    const std::string out = encoding_name("XmlDeclNode::write encoding_to_name 2");
    CMessage::info(xmlc_sprintf(
        "Output file:\nInserted character encoding '%s' in the XML Declaration", out.c_str()));
    write_encoding(out);
  }
  f.write_pi_close();
}

// An element: attributes first, then the content, or an empty element when
// no content is in the output.  Nested elements are written from a stack of
// pending steps, not by recursion.
void write_elements(CXmlFile& f, const XmlElemNode& top) {
  struct Step {
    const XmlElemNode* node;  // null: write the token below
    const char* end_name;     // the end tag to write, or null for ">"
  };
  std::vector<Step> todo{{&top, nullptr}};
  std::vector<Step> steps;
  while (!todo.empty()) {
    const Step s = todo.back();
    todo.pop_back();
    if (!s.node) {
      if (s.end_name)
        f.write_end_tag(s.end_name);
      else
        f.write_start_close();
      continue;
    }
    const XmlElemNode& e = *s.node;
    if (e.cls != XmlNodeClass::element) {
      e.write(f);
      continue;
    }
    const char* name = e.item->desc->name->c_str();
    f.write_start_open(name);
    bool content = false;
    for (XmlElemNode* c : e.children)
      if (c->cls != XmlNodeClass::attr_name && c->in_output()) content = true;
    if (!content) {
      for (XmlElemNode* c : e.children)
        if (c->cls == XmlNodeClass::attr_name && c->in_output()) c->write(f);
      f.write_empty_close();
      continue;
    }
    steps.clear();
    bool closed = false;
    for (XmlElemNode* c : e.children) {
      if (!closed && c->cls != XmlNodeClass::attr_name) {
        steps.push_back({nullptr, nullptr});
        closed = true;
      }
      if (c->in_output()) steps.push_back({c, nullptr});
    }
    if (!closed) steps.push_back({nullptr, nullptr});
    steps.push_back({nullptr, name});
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) todo.push_back(*it);
  }
}

void write_root(CXmlFile& f, const XmlElemNode& root) {
  const XmlElemNode* first = nullptr;
  const XmlElemNode* decl = nullptr;
  for (XmlElemNode* c : root.children) {
    if (!c->in_output()) continue;
    if (!first) first = c;
    if (c->cls == XmlNodeClass::decl && !decl) decl = c;
  }
  if (!first) return;
  const XmlElemNode* moved = decl && decl != first ? decl : nullptr;
  if (moved) {
    CMessage::info("Output file:\nMoved XML Declaration so output will be well-formed.");
    moved->write(f);
  } else if (!decl) {
    f.xml_decl();
  }
  for (XmlElemNode* c : root.children)
    if (c->in_output() && c != moved) c->write(f);
}

}  // namespace

void XmlElemNode::write(CXmlFile& f) const {
  StringTableEntry* const text_key = wk(XmlWellKnown::char_data_value);
  switch (cls) {
    case XmlNodeClass::root:
      write_root(f, *this);
      return;
    case XmlNodeClass::decl:
      write_declaration(f, *this);
      return;
    case XmlNodeClass::attr_name:
      write_attribute(f, *this);
      return;
    case XmlNodeClass::attr_value:
      f.write_quoted(merged_text(wk(XmlWellKnown::value)).c_str());
      return;
    case XmlNodeClass::char_data:
      f.write_text(merged_text(text_key));
      return;
    case XmlNodeClass::doctype:
    case XmlNodeClass::proc_inst_data:
      f.write_verbatim(merged_text(text_key).c_str());
      return;
    case XmlNodeClass::comment:
      f.write_comment_open();
      f.write_verbatim(merged_text(text_key).c_str());
      f.write_comment_close();
      return;
    case XmlNodeClass::cdata:
      f.write_cdata_open();
      f.write_verbatim(merged_text(text_key).c_str());
      f.write_cdata_close();
      return;
    case XmlNodeClass::proc_inst: {
      f.write_pi_open();
      f.write_verbatim(merged_text(wk(XmlWellKnown::target)).c_str());
      const XmlElemNode* data = first_child();
      if (data && data->in_output() && !data->merged_text(text_key).empty()) {
        f.write_space();
        data->write(f);
      }
      f.write_pi_close();
      return;
    }
    case XmlNodeClass::element:
      break;
  }
  write_elements(f, *this);
}

// ---- display records ----------------------------------------------------

AttributeDisplayData::AttributeDisplayData(AttributeSetDisplayData* s, StringTableEntry* k)
    : key(k), set(s) {
  const int n = std::min(session().options.contributor_count, 7);
  const void* values[7] = {};
  for (int c = 1; c <= n; ++c) values[c - 1] = s->item->get_property(c, k);
  diff_state = xmlc_attribute_diff_state(values, n);
  const Property* r = s->item->get_property(kMergeOutput, k);
  XmlResultKind kind = XmlResultKind::absent;
  if (r) {
    kind = r->kind == Property::not_set         ? XmlResultKind::not_set
           : r->kind == Property::deleted       ? XmlResultKind::deleted
           : r->kind == Property::default_value ? XmlResultKind::default_value
                                                : XmlResultKind::plain;
  }
  merge_state = xmlc_attribute_merge_state(values[0], r, kind);
}

AttributeSetDisplayData::AttributeSetDisplayData(XmlItem* i) : item(i) {
  const int n = std::min(session().options.contributor_count, 7);
  for (StringTableEntry* key : item->desc->keys.keys()) {
    bool any = false;
    for (int c = 1; c <= n && !any; ++c) any = item->get_property(c, key) != nullptr;
    if (any) attributes.push_back(std::make_unique<AttributeDisplayData>(this, key));
  }
}

std::unique_ptr<AttributeSetDisplayData> xmlc_next_display_item(const XmlElemNode& node,
                                                                int& cursor) {
  if (cursor) return nullptr;
  cursor = 1;
  const int n = std::min(session().options.contributor_count, 7);
  for (int c = 1; c <= n; ++c)
    if (node.item->value_set(c)) return std::make_unique<AttributeSetDisplayData>(node.item);
  return nullptr;
}

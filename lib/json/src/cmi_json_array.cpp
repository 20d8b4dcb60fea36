// cmi_json_array.cpp -- the array node of libcmijson: elements and printers
// (the parser is in cmi_json_parse.cpp).
//
// Keeps the elements in insertion order; they may be of any kind, mixed, and
// are shared with every copy of the array.
#include <iterator>
#include <new>

#include "cmijson/cmi_json.h"
#include "cmi_json_arena.h"
#include "cmi_json_int.h"

CMI_JSON_Array::CMI_JSON_Array(const std::string& text) : m_text(text) {
  m_type = JSON_ARRAY;
}
CMI_JSON_Array::CMI_JSON_Array(std::string&& text) : m_text(text) {
  m_type = JSON_ARRAY;
}
CMI_JSON_Array::CMI_JSON_Array(const char* text) : m_text(text ? text : "") {
  m_type = JSON_ARRAY;
}
CMI_JSON_Array::CMI_JSON_Array(const CMI_JSON_Array& other)
    : CMI_JSON_Base(other), m_text(other.m_text) {
  copy_values(other);
}

CMI_JSON_Array& CMI_JSON_Array::operator=(const CMI_JSON_Array& other) {
  if (this != &other) {
    cmijson_detail::mark_dirty(this, m_flags, m_home);
    CMI_JSON_Base::operator=(other);
    copy_values(other);
    m_text = other.m_text;
  }
  return *this;
}

CMI_JSON_Array::~CMI_JSON_Array() {
  if (m_nslim) {
    m_slim.~shared_ptr();
  } else {
    delete m_own;
  }
}

CMI_JSON_Array::Vec& CMI_JSON_Array::values() const {
  if (!m_own) {
    // Memory of the node's own: a node of an arena now needs its destructor.
    auto* self = const_cast<CMI_JSON_Array*>(this);
    cmijson_detail::mark_dirty(self, self->m_flags, m_home);
    m_own = new Vec();
  }
  return *m_own;
}

const CMI_JSON_Array::Vec& CMI_JSON_Array::no_values() {
  static const Vec none;
  return none;
}

void CMI_JSON_Array::copy_values(const CMI_JSON_Array& other) {
  Vec fresh;
  const size_t n = static_cast<size_t>(other.num_values());
  fresh.reserve(n);
  other.make_nodes();
  for (size_t i = 0; i < n; ++i) fresh.push_back(cmijson_detail::stored(other.child_at(i), m_home));
  set_values(std::move(fresh));
}

CMI_JSON_Base* CMI_JSON_Array::word_at(size_t i) const {
  return m_nslim ? m_slim->slots()[i] : (*m_own)[i].get();
}

CMI_JSON_Base* CMI_JSON_Array::node_at(size_t i) const {
  if (!m_nslim) return (*m_own)[i].get();
  // A scalar's node is made once and kept in the list in place of its word.
  CMI_JSON_Base*& slot = m_slim->slots()[i];
  if (cmijson_detail::is_scalar(slot)) slot = m_slim->doc->scalar_node(slot);
  return slot;
}

CMI_JSON_Ptr CMI_JSON_Array::child_at(size_t i) const {
  // The parsed list's pointer lends its count (the root's) or its lack of one.
  return cmijson_detail::counted(m_nslim ? CMI_JSON_Ptr(m_slim, node_at(i)) : (*m_own)[i], m_home);
}

void CMI_JSON_Array::set_values(Vec&& v) const {
  if (!m_nslim) {
    values() = std::move(v);
    return;
  }
  // The parsed list stays until the elements have a place.
  auto* self = const_cast<CMI_JSON_Array*>(this);
  cmijson_detail::mark_dirty(self, self->m_flags, m_home);
  Vec* own = new Vec(std::move(v));
  m_slim.~shared_ptr();
  m_own = own;
  m_nslim = 0;
}

void CMI_JSON_Array::make_nodes() const {
  if (!m_nslim) return;
  CMI_JSON_Base** slots = m_slim->slots();
  m_slim->doc->scalar_nodes(m_nslim, [slots](size_t i) -> CMI_JSON_Base*& { return slots[i]; });
}

void CMI_JSON_Array::materialize() const {
  if (!m_nslim) return;
  auto* self = const_cast<CMI_JSON_Array*>(this);
  Vec fresh;
  fresh.reserve(m_nslim);
  make_nodes();
  CMI_JSON_Base* const* slots = m_slim->slots();
  for (size_t i = 0; i < m_nslim; ++i) fresh.emplace_back(m_slim, slots[i]);
  // The elements are memory of the node's own, given back when its document goes.
  cmijson_detail::mark_dirty(self, self->m_flags, m_home);
  set_values(std::move(fresh));
}

void CMI_JSON_Array::add_entry(CMI_JSON_Ptr child) {
  materialize();
  cmijson_detail::mark_dirty(this, m_flags, m_home);
  child = cmijson_detail::stored(std::move(child), m_home);
  if (m_secret && child) child->mark_secret();
  values().push_back(std::move(child));
}

void CMI_JSON_Array::clear_values() {
  if (m_nslim) set_values(Vec());
  if (m_own) m_own->clear();
}

void CMI_JSON_Array::adopt(cmijson_detail::RawNodes& from, size_t base, cmijson_detail::Doc* doc) {
  // The node that ran the parse counts its elements; a nested node of the
  // arena holds them uncounted in a list of the arena.
  const bool nested = doc == m_home;
  materialize();
  const size_t n = from.size() - base;
  const bool empty = !m_own || m_own->empty();
  if (empty && n < UINT32_MAX) {
    // A list of plain pointers and scalar words in the arena, half the size
    // of the elements; the root's pointer to it counts the document.
    using cmijson_detail::ListHead;
    auto* head =
        new (doc->arena.allocate(sizeof(ListHead) + n * sizeof(CMI_JSON_Base*), alignof(ListHead)))
            ListHead{doc};
    CMI_JSON_Base** to = head->slots();
    from.for_runs(base, from.size(),
                  [&](CMI_JSON_Base* const* run, size_t k) { to = std::copy(run, run + k, to); });
    std::shared_ptr<const ListHead> ptr =
        nested ? std::shared_ptr<const ListHead>(std::shared_ptr<void>(), head)
               : std::shared_ptr<const ListHead>(doc->shared_from_this(), head);
    delete m_own;  // empty: the list takes its place
    new (&m_slim) std::shared_ptr<const ListHead>(std::move(ptr));
    m_nslim = static_cast<uint32_t>(n);
    return;
  }
  if (nested && empty) {
    // Heap memory, which the node's destructor gives back.
    cmijson_detail::mark_dirty(this, m_flags, m_home);
    Vec fresh;
    fresh.reserve(from.size() - base);
    for (size_t i = base; i < from.size(); ++i)
      fresh.push_back(cmijson_detail::uncounted(doc->node_of(from[i])));
    values() = std::move(fresh);
    return;
  }
  if (nested) {
    // A failed nested parse left elements here already.
    for (size_t i = base; i < from.size(); ++i)
      values().push_back(cmijson_detail::uncounted(doc->node_of(from[i])));
    return;
  }
  cmijson_detail::mark_dirty(this, m_flags, m_home);
  const std::shared_ptr<cmijson_detail::Doc> handle = doc->shared_from_this();
  // A parse into an array that has elements appends to them.
  Vec& vs = values();
  vs.reserve(vs.size() + (from.size() - base));
  for (size_t i = base; i < from.size(); ++i) vs.emplace_back(handle, doc->node_of(from[i]));
}

void CMI_JSON_Array::mark_secret() {
  if (m_secret) return;  // also ends a walk round a cycle
  m_secret = true;
  for (size_t i = 0, n = static_cast<size_t>(num_values()); i < n; ++i) {
    CMI_JSON_Base* v = word_at(i);
    if (cmijson_detail::is_scalar(v)) {
      m_slim->slots()[i] = cmijson_detail::scalar_marked_secret(v);
    } else if (v) {
      v->mark_secret();
    }
  }
}

void CMI_JSON_Array::get_string_list(std::vector<std::string>& out) const {
  writeTrace(4, "get_string_list", "Starting list");
  for (size_t i = 0, n = static_cast<size_t>(num_values()); i < n; ++i) {
    const CMI_JSON_Base* v = word_at(i);
    if (cmijson_detail::is_scalar(v) && !cmijson__tracing(5)) {
      out.emplace_back(m_slim->doc->scalar_text(v));  // as the scalar's node would read
      continue;
    }
    v = node_at(i);
    out.push_back(v ? v->toString() : std::string());
  }
}

std::string CMI_JSON_Array::get_JSON_string() const {
  std::string out;
  // A parsed document prints to about its own size (scalars gain quotes).
  out.reserve(m_text.size() + m_text.size() / 4);
  std::string mout;
  append_json(out, cmijson__tracing(4) ? &mout : nullptr, m_secret);
  return out;
}

// The document (Json) or readable form of a parsed list, with no masked
// copy and no trace lines: scalars print straight from the document text.
// Flattened, so that the appends of each element are inline.
template <bool Json>
__attribute__((flatten)) void CMI_JSON_Array::print_list(std::string& out,
                                                         const cmijson_detail::ListHead* h,
                                                         size_t n, bool secret) {
  CMI_JSON_Base* const* slots = h->slots();
  const char* text = h->doc->text_base();
  out += '[';
  for (size_t i = 0; i < n; ++i) {
    if (i) out += ',';
    const CMI_JSON_Base* v = slots[i];
    if (cmijson_detail::is_scalar(v)) {
      if (Json) out += '"';
      out.append(text + cmijson_detail::scalar_off(v), cmijson_detail::scalar_len(v));
      if (Json) out += '"';
    } else if (Json) {
      v->append_json(out, nullptr, secret);
    } else {
      v->append_readable(out, nullptr, secret);
    }
  }
  out += ']';
}

void CMI_JSON_Array::append_json(std::string& out, std::string* mout, bool secret) const {
  const bool tr = cmijson__tracing(4);
  secret = secret || m_secret;
  if (m_nslim && !mout && !tr) {
    print_list<true>(out, m_slim.get(), m_nslim, secret);
    return;
  }
  if (mout && secret) {
    *mout += CMIJSON_MASK;
    mout = nullptr;
  }
  const size_t m0 = mout ? mout->size() : 0;
  auto so_far = [&]() { return secret || !mout ? CMIJSON_MASK : mout->c_str() + m0; };
  if (tr) writeTrace(4, "get_JSON_string", "Starting with %s", "");
  out += '[';
  if (mout) *mout += '[';
  bool first = true;
  for (size_t i = 0, n = static_cast<size_t>(num_values()); i < n; ++i) {
    const CMI_JSON_Base* v = word_at(i);
    if (tr) writeTrace(4, "get_JSON_string", "JSONSTR = %s", so_far());
    if (!first) {
      out += ',';
      if (mout) *mout += ',';
    }
    first = false;
    if (cmijson_detail::is_scalar(v)) {
      if (!mout && !cmijson__tracing(5)) {
        // As the scalar's node would print it.
        out += '"';
        out += m_slim->doc->scalar_text(v);
        out += '"';
        continue;
      }
      v = node_at(i);
    }
    if (v) v->append_json(out, mout, secret);
  }
  out += ']';
  if (mout) *mout += ']';
  if (tr) writeTrace(4, "get_JSON_string", "On exit String = %s", so_far());
}

std::string CMI_JSON_Array::toString() const {
  std::string out;
  append_readable(out, nullptr, m_secret);
  return out;
}

void CMI_JSON_Array::append_readable(std::string& out, std::string* mout, bool secret) const {
  secret = secret || m_secret;
  if (m_nslim && !mout && !cmijson__tracing(5)) {
    print_list<false>(out, m_slim.get(), m_nslim, secret);
    return;
  }
  if (mout && secret) {
    *mout += CMIJSON_MASK;
    mout = nullptr;
  }
  out += '[';
  if (mout) *mout += '[';
  bool first = true;
  for (size_t i = 0, n = static_cast<size_t>(num_values()); i < n; ++i) {
    const CMI_JSON_Base* v = word_at(i);
    if (!first) {
      out += ',';
      if (mout) *mout += ',';
    }
    first = false;
    if (cmijson_detail::is_scalar(v)) {
      if (!mout && !cmijson__tracing(5)) {
        out += m_slim->doc->scalar_text(v);  // as the scalar's node would
        continue;
      }
      v = node_at(i);
    }
    if (v) v->append_readable(out, mout, secret);
  }
  out += ']';
  if (mout) *mout += ']';
}

void CMI_JSON_Array::dump(bool recurse, int depth) const {
  if (!cmijson__tracing(2)) return;
  std::string prefix(depth > 0 ? static_cast<size_t>(depth) : 0, '\t');
  writeTrace(4, "dump", "Starting list");
  for (size_t i = 0, n = static_cast<size_t>(num_values()); i < n; ++i) {
    const CMI_JSON_Base* v = node_at(i);
    if (!v) continue;
    if (v->get_type() != JSON_VALUE && recurse) {
      v->dump(recurse, depth + 1);
    } else {
      const bool hide = m_secret || v->m_secret;
      std::string text = hide ? std::string(CMIJSON_MASK) : v->masked_readable();
      writeTrace(2, "dump", "%sValue = %s", prefix.c_str(), text.c_str());
    }
  }
}

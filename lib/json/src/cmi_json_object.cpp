// cmi_json_object.cpp -- the object node of libcmijson: pairs, printers and
// the protection of syntax characters inside texts (the parser is in
// cmi_json_parse.cpp).
//
// Keeps the pairs in ascending byte order of the keys (put in order lazily,
// see cmi_json.h); the first value added for a key stays. Children are
// shared, never copied.
#include <algorithm>
#include <array>
#include <iterator>
#include <cstring>
#include <new>
#include <optional>

#include <string_view>
#include <tuple>

#include "cmijson/cmi_json.h"
#include "cmi_json_arena.h"
#include "cmi_json_int.h"

// The Pairs of an object: [0, ordered) in key order, the rest as added. The
// pair at `hole` (when not kNoHole) was removed but keeps its key until
// another call needs the pairs, so that removing a key and adding it again is
// no shift of the whole vector.
struct CMI_JSON_Object::Side {
  Pairs pairs;
  uint32_t ordered = 0;
  uint32_t hole = kNoHole;
};

CMI_JSON_Object::Side& CMI_JSON_Object::side() const {
  if (!m_side) {
    // Memory of the node's own: a node of an arena now needs its destructor.
    auto* self = const_cast<CMI_JSON_Object*>(this);
    cmijson_detail::mark_dirty(self, self->m_flags, m_home);
    m_side = new Side();
  }
  return *m_side;
}

const CMI_JSON_Object::Pairs& CMI_JSON_Object::pairs_view() const {
  static const Pairs none;
  return m_side ? m_side->pairs : none;
}

namespace {
// The node text of an object given its document: compacted when it opens
// with the brace (the only opener the object's machine and the compacting
// copy read alike).
cmijson_detail::NodeText object_text(const char* text, size_t n) {
  using cmijson_detail::Text;
  return cmijson_detail::NodeText(text, n,
                                  text[0] == '{' ? Text::Copy::COMPACT : Text::Copy::VERBATIM);
}
}  // namespace

CMI_JSON_Object::CMI_JSON_Object(const std::string& text)
    : m_text(object_text(text.c_str(), text.size())) {
  m_type = JSON_OBJECT;
}
CMI_JSON_Object::CMI_JSON_Object(std::string&& text)
    : m_text(object_text(text.c_str(), text.size())) {
  m_type = JSON_OBJECT;
}
CMI_JSON_Object::CMI_JSON_Object(const char* text)
    : m_text(object_text(text ? text : "", text ? std::strlen(text) : 0)) {
  m_type = JSON_OBJECT;
}
CMI_JSON_Object::CMI_JSON_Object(const CMI_JSON_Object& other)
    : CMI_JSON_Base(other), m_text(other.m_text) {
  copy_pairs(other);
}

CMI_JSON_Object& CMI_JSON_Object::operator=(const CMI_JSON_Object& other) {
  if (this != &other) {
    cmijson_detail::mark_dirty(this, m_flags, m_home);
    CMI_JSON_Base::operator=(other);
    copy_pairs(other);
    m_text = other.m_text;
  }
  return *this;
}

CMI_JSON_Object::~CMI_JSON_Object() {
  if (m_nslim) {
    m_slim.~shared_ptr();
  } else {
    delete m_side;
  }
}

template <bool Nodes, class F>
void CMI_JSON_Object::each_pair(F&& f) const {
  if (m_nslim) {
    const cmijson_detail::SlimHead* h = m_slim.get();
    const cmijson_detail::SlimPair* p = h->pairs();
    for (size_t i = 0; i < m_nslim; ++i) f(h->key(p[i]), Nodes ? node_at(i) : p[i].child, i);
    return;
  }
  normalize();
  const Pairs& ps = pairs_view();
  for (size_t i = 0; i < ps.size(); ++i) f(std::string_view(ps[i].first), ps[i].second.get(), i);
}

void CMI_JSON_Object::copy_pairs(const CMI_JSON_Object& other) {
  Pairs fresh;
  fresh.reserve(other.size());
  other.make_nodes();
  other.each_pair<false>([&](std::string_view k, CMI_JSON_Base*, size_t i) {
    fresh.emplace_back(std::piecewise_construct, std::forward_as_tuple(k),
                       std::forward_as_tuple(cmijson_detail::stored(other.child_at(i), m_home)));
  });
  set_pairs(std::move(fresh));
  Side& sd = side();
  sd.ordered = static_cast<uint32_t>(sd.pairs.size());
  sd.hole = kNoHole;
}

void CMI_JSON_Object::set_pairs(Pairs&& p) const {
  if (!m_nslim) {
    side().pairs = std::move(p);
    return;
  }
  // The parsed list stays until its Pairs have a place.
  auto* self = const_cast<CMI_JSON_Object*>(this);
  cmijson_detail::mark_dirty(self, self->m_flags, m_home);
  Side* sd = new Side();
  sd->pairs = std::move(p);
  m_slim.~shared_ptr();
  m_side = sd;
  m_nslim = 0;
}

CMI_JSON_Base* CMI_JSON_Object::node_at(size_t i) const {
  if (!m_nslim) return m_side->pairs[i].second.get();
  // A scalar's node is made once and kept in the list in place of its word.
  auto* p = const_cast<cmijson_detail::SlimPair*>(m_slim->pairs()) + i;
  if (cmijson_detail::is_scalar(p->child)) p->child = m_slim->doc->scalar_node(p->child);
  return p->child;
}

CMI_JSON_Ptr CMI_JSON_Object::child_at(size_t i) const {
  // The parsed list's pointer lends its count (the root's) or its lack of one.
  return cmijson_detail::counted(
      m_nslim ? CMI_JSON_Ptr(m_slim, node_at(i)) : m_side->pairs[i].second, m_home);
}

void CMI_JSON_Object::make_nodes() const {
  if (!m_nslim) return;
  auto* slots = const_cast<cmijson_detail::SlimPair*>(m_slim->pairs());
  m_slim->doc->scalar_nodes(m_nslim,
                            [slots](size_t i) -> CMI_JSON_Base*& { return slots[i].child; });
}

void CMI_JSON_Object::materialize() const {
  if (!m_nslim) return;
  auto* self = const_cast<CMI_JSON_Object*>(this);
  const cmijson_detail::SlimHead* h = m_slim.get();
  const cmijson_detail::SlimPair* p = h->pairs();
  Pairs fresh;
  fresh.reserve(m_nslim);
  make_nodes();
  for (size_t i = 0; i < m_nslim; ++i) {
    fresh.emplace_back(std::piecewise_construct, std::forward_as_tuple(h->key(p[i])),
                       std::forward_as_tuple(m_slim, p[i].child));
  }
  // The pairs are memory of the node's own, given back when its document goes.
  cmijson_detail::mark_dirty(self, self->m_flags, m_home);
  set_pairs(std::move(fresh));
  Side& sd = side();
  sd.ordered = static_cast<uint32_t>(sd.pairs.size());
  sd.hole = kNoHole;
}

void CMI_JSON_Object::insert_pair(std::string&& key, CMI_JSON_Ptr child, bool key_secret) {
  materialize();
  cmijson_detail::mark_dirty(this, m_flags, m_home);
  child = cmijson_detail::stored(std::move(child), m_home);
  if ((m_secret || key_secret) && child) child->mark_secret();
  Side& sd = side();
  Pairs& ps = sd.pairs;
  if (sd.hole != kNoHole) {
    // A key removed and added again (an edit) takes its old place.
    Pair& hole = ps[sd.hole];
    if (hole.first == key) {
      hole.second = std::move(child);
      sd.hole = kNoHole;
      return;
    }
    close_hole();
  }
  // Documents printed by this library hold their keys in order: appending
  // keeps the pairs ordered without a search.
  const bool in_order = sd.ordered == ps.size() && (ps.empty() || ps.back().first < key);
  ps.emplace_back(std::move(key), std::move(child));
  if (in_order) sd.ordered = static_cast<uint32_t>(ps.size());
}

void CMI_JSON_Object::adopt(cmijson_detail::PendingPairs& from, size_t base,
                            cmijson_detail::Doc* doc) {
  using cmijson_detail::PendingPair;
  const size_t n = from.size() - base;
  // The node that ran the parse counts its children; a nested node of the
  // arena holds them uncounted in a list of the arena.
  const bool nested = doc == m_home;
  std::shared_ptr<cmijson_detail::Doc> handle;
  if (!nested) handle = doc->shared_from_this();
  auto wrap = [&](CMI_JSON_Base* child) {
    child = doc->node_of(child);
    return nested ? cmijson_detail::uncounted(child) : CMI_JSON_Ptr(handle, child);
  };
  materialize();
  if (m_side && !m_side->pairs.empty()) {
    // A parse into an object that has pairs adds to them.
    m_side->pairs.reserve(m_side->pairs.size() + n);
    for (size_t i = base; i < from.size(); ++i) {
      insert_pair(std::string(from[i].key_b, from[i].key_e), wrap(from[i].child), false);
    }
    return;
  }
  // Each key is made once, in its place. Keys out of order are sorted while
  // they are still views of the document; among equal keys the one that
  // stands first in the document (the first value) comes first and stays.
  auto key_of = [](const PendingPair& p) {
    return std::string_view(p.key_b, static_cast<size_t>(p.key_e - p.key_b));
  };
  // The pairs are kept as a list of key views and children in the arena,
  // a third of a Pair's size, until someone asks for them as Pairs; keys
  // are offsets into the document text, so a text of 4 GB or more gets Pairs.
  const char* const text = doc->text_base();
  const bool slim = text && doc->text_size() <= UINT32_MAX && n < UINT32_MAX;
  cmijson_detail::SlimHead* head = nullptr;
  cmijson_detail::SlimPair* items = nullptr;
  size_t count = 0;
  // Made only when the pairs become Pairs: the slim path, most parses, then
  // has no list to destroy.
  std::optional<Pairs> fresh;
  if (slim) {
    void* block =
        doc->arena.allocate(sizeof(cmijson_detail::SlimHead) + n * sizeof(cmijson_detail::SlimPair),
                            alignof(cmijson_detail::SlimHead));
    head = new (block) cmijson_detail::SlimHead{doc};
    items = reinterpret_cast<cmijson_detail::SlimPair*>(head + 1);
  } else {
    fresh.emplace().reserve(n);
  }
  auto emit_pair = [&](const PendingPair& p) __attribute__((noinline)) {
    fresh->emplace_back(std::piecewise_construct, std::forward_as_tuple(key_of(p)),
                        std::forward_as_tuple(wrap(p.child)));
  };
  auto emit = [&](const PendingPair& p) __attribute__((always_inline)) {
    if (slim) {
      // Copied as bytes: the sort below reuses the block as words.
      const cmijson_detail::SlimPair sp{static_cast<uint32_t>(p.key_b - text),
                                        static_cast<uint32_t>(p.key_e - p.key_b), p.child};
      std::memcpy(items + count++, &sp, sizeof sp);
    } else {
      emit_pair(p);
    }
  };
  // Pairs in order, as printed documents hold them, are taken in one pass;
  // the first key out of order sends the object to the sort below.
  // Byte order as std::string compares, inline: the keys of a record are
  // short and mostly differ in their first byte, so a library call per pair
  // would cost more than the compare. Eight bytes a step while both have
  // them (numbered keys share long heads).
  auto view_less = [](std::string_view a, std::string_view b) {
    const size_t m = std::min(a.size(), b.size());
    if (m && a[0] != b[0])
      return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
    size_t i = 0;
    for (; i + 8 <= m; i += 8) {
      uint64_t x, y;
      std::memcpy(&x, a.data() + i, 8);
      std::memcpy(&y, b.data() + i, 8);
      if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y);
    }
    for (; i < m; ++i) {
      const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  };
  bool ordered = true;
  std::string_view prev;
  size_t seen = 0;
  from.for_runs(base, from.size(), [&](const PendingPair* run, size_t k) {
    if (!ordered) return;
    for (size_t j = 0; j < k; ++j) {
      const std::string_view key = key_of(run[j]);
      if (seen++ && !view_less(prev, key)) {
        ordered = false;
        return;
      }
      prev = key;
      emit(run[j]);
    }
  });
  if (!ordered) {
    if (fresh) fresh->clear();
    count = 0;
    auto at = [&](size_t index) -> PendingPair& { return from[base + index]; };
    // The first eight bytes of a key, big-endian, zero-padded: most
    // comparisons of the sort stop here, out of the document text. Read as
    // one word where eight bytes of the text (its NUL included) follow the
    // key's start.
    const char* const word_end = text ? text + doc->text_size() + 1 : nullptr;
    auto prefix_of_pair = [&](const PendingPair& p) {
      const std::string_view k = key_of(p);
      if (k.data() + 8 <= word_end && k.data() >= text) {
        uint64_t w;
        std::memcpy(&w, k.data(), 8);
        w = __builtin_bswap64(w);
        return k.size() >= 8 ? w : w & ~(~uint64_t(0) >> (8 * k.size()));
      }
      uint64_t prefix = 0;
      for (size_t j = 0; j < 8; ++j) {
        prefix = (prefix << 8) | (j < k.size() ? static_cast<unsigned char>(k[j]) : 0u);
      }
      return prefix;
    };
    // f(i, prefix) for each pair in the document's order.
    auto each_prefix = [&](auto&& f) {
      size_t i = 0;
      from.for_runs(base, from.size(), [&](const PendingPair* run, size_t k) {
        for (size_t j = 0; j < k; ++j, ++i) f(i, prefix_of_pair(run[j]));
      });
    };
    // Records of (prefix or its ranks, position in `from` after base). The
    // order wanted is by key, then by position: the first value stays.
    struct Rec {
      uint64_t prefix;
      size_t index;
    };
    std::vector<Rec, cmijson_detail::CachedAlloc<Rec>> recs;
    // Sorted packed records (ranks above the position), when they fit.
    std::vector<uint64_t, cmijson_detail::CachedAlloc<uint64_t>> packed;
    uint64_t* pk = nullptr;  // the packed records, and the radix's second array after them
    bool one_word = false;   // the sorted order is in pk (else in recs)
    auto pk_at = [&](size_t i) { return pk[i]; };
    int index_bits = 0;
    auto full_less = [&](uint64_t pa, size_t ia, uint64_t pb, size_t ib) {
      if (pa != pb) return pa < pb;
      const int c = key_of(at(ia)).compare(key_of(at(ib)));
      return c < 0 || (c == 0 && ia < ib);
    };
    if (n < 256) {
      recs.resize(n);
      each_prefix([&](size_t i, uint64_t prefix) { recs[i] = Rec{prefix, i}; });
      std::sort(recs.begin(), recs.end(), [&](const Rec& a, const Rec& b) {
        return full_less(a.prefix, a.index, b.prefix, b.index);
      });
    } else {
      // Large objects: a stable radix sort of the prefixes, then a sort of
      // each run of equal prefixes by the whole key. Each byte of a prefix
      // is first replaced by its rank among the values that byte takes, in
      // as few bits as those need, so that keys of digits or of one case of
      // letters sort in two or three passes instead of one per byte; when
      // the ranks and the position fit in 64 bits, a record is one word.
      // The ranks keep the order and equality of the prefixes.
      std::vector<uint32_t> counts(8 * 256);
      // The prefixes are read from the keys once, into the array that then
      // holds the one-word records (or gives way to the larger ones). The
      // one-word records and the radix's second array are the halves of the
      // parsed list's own block (16 bytes a pair) when there is one, and
      // leave it before the pairs are written over them: the sort then
      // holds no memory of its own.
      if (slim) {
        pk = reinterpret_cast<uint64_t*>(items);
      } else {
        packed.resize(2 * n);
        pk = packed.data();
      }
      each_prefix([&](size_t i, uint64_t prefix) {
        pk[i] = prefix;
        for (int b = 0; b < 8; ++b)
          ++counts[static_cast<size_t>(b * 256) + ((prefix >> (8 * b)) & 0xff)];
      });
      uint8_t rank[8][256];
      int bits[8];
      int total = 0;
      for (int b = 0; b < 8; ++b) {
        unsigned d = 0;
        for (int v = 0; v < 256; ++v) {
          rank[b][v] = static_cast<uint8_t>(d);
          if (counts[static_cast<size_t>(b * 256 + v)]) ++d;
        }
        bits[b] = d <= 1 ? 0 : 32 - __builtin_clz(d - 1);
        total += bits[b];
      }
      // The ranks of the bytes that vary, each already in its place of the
      // code (the first byte highest): a code is an OR of one entry a byte.
      std::vector<std::array<uint64_t, 256>> placed(8);
      int varying[8];
      int nvarying = 0;
      for (int b = 0, at_bit = 0; b < 8; ++b) {
        if (!bits[b]) continue;
        varying[nvarying++] = b;
        for (int v = 0; v < 256; ++v) placed[b][v] = uint64_t(rank[b][v]) << at_bit;
        at_bit += bits[b];
      }
      auto code_of = [&](uint64_t prefix) {
        uint64_t code = 0;
        for (int k = 0; k < nvarying; ++k) {
          const int b = varying[k];
          code |= placed[b][(prefix >> (8 * b)) & 0xff];
        }
        return code;
      };
      // Stable passes of at most 12 bits each over bits [lo, lo + total) of
      // the keys of the n records at v, through tmp; they end at v.
      auto radix = [&](auto* v, auto* tmp, int lo, auto key) {
        if (total == 0) return;
        constexpr int kMaxBits = 12;
        const int passes = (total + kMaxBits - 1) / kMaxBits;
        const int width = (total + passes - 1) / passes;
        const uint64_t mask = (uint64_t(1) << width) - 1;
        std::vector<uint32_t> starts(static_cast<size_t>(passes) << width);
        for (size_t i = 0; i < n; ++i) {
          for (int k = 0; k < passes; ++k)
            ++starts[(static_cast<size_t>(k) << width) + ((key(v[i]) >> (lo + k * width)) & mask)];
        }
        auto* from = v;
        auto* to = tmp;
        for (int k = 0; k < passes; ++k) {
          uint32_t* c = &starts[static_cast<size_t>(k) << width];
          uint32_t sum = 0;
          for (uint64_t d = 0; d <= mask; ++d) {
            const uint32_t cnt = c[d];
            c[d] = sum;
            sum += cnt;
          }
          const int shift = lo + k * width;
          for (size_t i = 0; i < n; ++i) to[c[(key(from[i]) >> shift) & mask]++] = from[i];
          std::swap(from, to);
        }
        if (from != v) std::copy(from, from + n, v);
      };
      index_bits = 64 - __builtin_clzll(static_cast<unsigned long long>(n - 1));
      if (total + index_bits <= 64) {
        for (size_t i = 0; i < n; ++i) pk[i] = code_of(pk[i]) << index_bits | i;
        radix(pk, pk + n, index_bits, [](uint64_t r) { return r; });
        const uint64_t low = (uint64_t(1) << index_bits) - 1;
        for (size_t i = 0; i < n;) {
          size_t j = i + 1;
          while (j < n && pk[j] >> index_bits == pk[i] >> index_bits) ++j;
          if (j - i > 1)
            std::sort(pk + i, pk + j, [&](uint64_t a, uint64_t b) {
              return full_less(a >> index_bits, a & low, b >> index_bits, b & low);
            });
          i = j;
        }
        one_word = true;
      } else {
        recs.resize(n);
        for (size_t i = 0; i < n; ++i) recs[i] = Rec{code_of(pk[i]), i};
        decltype(packed)().swap(packed);
        {
          decltype(recs) tmp(n);
          radix(recs.data(), tmp.data(), 0, [](const Rec& r) { return r.prefix; });
        }
        for (size_t i = 0; i < n;) {
          size_t j = i + 1;
          while (j < n && recs[j].prefix == recs[i].prefix) ++j;
          if (j - i > 1)
            std::sort(recs.begin() + static_cast<std::ptrdiff_t>(i),
                      recs.begin() + static_cast<std::ptrdiff_t>(j),
                      [&](const Rec& a, const Rec& b) {
                        return full_less(a.prefix, a.index, b.prefix, b.index);
                      });
          i = j;
        }
      }
    }
    const uint64_t low = (uint64_t(1) << index_bits) - 1;
    // The sorted order as (ranks, position); records whose ranks differ
    // hold different keys.
    auto rank_at = [&](size_t i) { return one_word ? pk_at(i) >> index_bits : recs[i].prefix; };
    auto index_at = [&](size_t i) -> size_t { return one_word ? pk_at(i) & low : recs[i].index; };
    // The pairs are read in key order, far apart in the document: fetched
    // ahead, the pending pair first and, once the pair is in, its key text
    // when a neighbour's ranks are the same (only then is the key read).
    constexpr size_t kAhead = 16;
    auto later_value = [&](size_t i, const PendingPair& p) {
      return i > 0 && rank_at(i - 1) == rank_at(i) && key_of(at(index_at(i - 1))) == key_of(p);
    };
    auto fetch_key = [&](size_t j) {
      const uint64_t r = rank_at(j);
      if ((j > 0 && rank_at(j - 1) == r) || (j + 1 < n && rank_at(j + 1) == r))
        __builtin_prefetch(at(index_at(j)).key_b);
    };
    if (one_word && slim) {
      // The records lie in the first half of the block the pairs go to:
      // written from the last down, pair i covers records 2i and 2i + 1,
      // which are read by then. A later value of a key leaves a gap, closed
      // afterwards.
      for (size_t i = n; i-- > 0;) {
        if (i >= kAhead) __builtin_prefetch(&at(index_at(i - kAhead)));
        if (i >= kAhead / 2) fetch_key(i - kAhead / 2);
        const PendingPair& p = at(index_at(i));
        const cmijson_detail::SlimPair sp =
            later_value(i, p)
                ? cmijson_detail::SlimPair{0, 0, nullptr}
                : cmijson_detail::SlimPair{static_cast<uint32_t>(p.key_b - text),
                                           static_cast<uint32_t>(p.key_e - p.key_b), p.child};
        std::memcpy(items + i, &sp, sizeof sp);
      }
      for (size_t i = 0; i < n; ++i) {
        if (items[i].child) items[count++] = items[i];
      }
    } else {
      for (size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) __builtin_prefetch(&at(index_at(i + kAhead)));
        if (i + kAhead / 2 < n) fetch_key(i + kAhead / 2);
        PendingPair& p = at(index_at(i));
        if (later_value(i, p)) continue;
        emit(p);
      }
    }
  }
  if (slim) {
    // The root's list counts its document; a nested node's counts nothing.
    delete m_side;  // empty: the list takes its place
    new (&m_slim) std::shared_ptr<const cmijson_detail::SlimHead>(
        nested ? std::shared_ptr<const cmijson_detail::SlimHead>(
                     std::shared_ptr<const cmijson_detail::SlimHead>(), head)
               : std::shared_ptr<const cmijson_detail::SlimHead>(handle, head));
    m_nslim = static_cast<uint32_t>(count);
    return;
  }
  // The Pairs (and keys past std::string's inline capacity) are heap
  // memory, which a nested node's destructor gives back.
  if (nested && fresh->capacity()) cmijson_detail::mark_dirty(this, m_flags, m_home);
  Side& sd = side();
  sd.pairs = std::move(*fresh);
  sd.ordered = static_cast<uint32_t>(sd.pairs.size());
}

void CMI_JSON_Object::close_hole() const {
  if (!m_side || m_side->hole == kNoHole) return;
  Side& sd = *m_side;
  sd.pairs.erase(sd.pairs.begin() + static_cast<std::ptrdiff_t>(sd.hole));
  sd.ordered = static_cast<uint32_t>(sd.pairs.size());
  sd.hole = kNoHole;
}

void CMI_JSON_Object::normalize() const {
  materialize();
  close_hole();
  if (!m_side) return;
  Pairs& ps = m_side->pairs;
  uint32_t& ordered = m_side->ordered;
  if (ordered == ps.size()) return;
  // Stable, so that the first value added for a key comes first and stays.
  auto less = [](const Pair& a, const Pair& b) { return a.first < b.first; };
  if (ordered > 0 && ps.size() - ordered == 1) {
    // One pair added to a sorted object (the head holds each key once): it
    // moves into its place, or goes when its key is present already.
    const auto last = ps.end() - 1;
    const auto pos = std::upper_bound(ps.begin(), last, *last, less);
    if (pos != ps.begin() && (pos - 1)->first == last->first) {
      ps.pop_back();
    } else {
      std::rotate(pos, last, ps.end());
    }
    ordered = static_cast<uint32_t>(ps.size());
    return;
  }
  if (ps.size() <= 16) {
    for (size_t i = ordered > 0 ? ordered : 1; i < ps.size(); ++i) {
      for (size_t j = i; j > 0 && less(ps[j], ps[j - 1]); --j) {
        std::swap(ps[j], ps[j - 1]);
      }
    }
  } else if (ps.size() - ordered <= 16) {
    // A few pairs added to a sorted object (an edit): put them in order and
    // merge them in, linear rather than a sort of the whole object per edit.
    // The merge is stable, so a key already present keeps its first value.
    const auto mid = ps.begin() + static_cast<std::ptrdiff_t>(ordered);
    for (auto i = mid + 1; i < ps.end(); ++i) {
      for (auto j = i; j > mid && less(*j, *(j - 1)); --j) std::iter_swap(j, j - 1);
    }
    std::inplace_merge(ps.begin(), mid, ps.end(), less);
  } else {
    std::stable_sort(ps.begin(), ps.end(), less);
  }
  auto last = std::unique(ps.begin(), ps.end(),
                          [](const Pair& a, const Pair& b) { return a.first == b.first; });
  ps.erase(last, ps.end());
  ordered = static_cast<uint32_t>(ps.size());
}

CMI_JSON_Object::const_iterator CMI_JSON_Object::find(const std::string& key) const {
  normalize();
  const Pairs& ps = pairs_view();
  auto it = std::lower_bound(ps.cbegin(), ps.cend(), key,
                             [](const Pair& p, const std::string& k) { return p.first < k; });
  return it != ps.cend() && it->first == key ? it : ps.cend();
}

void CMI_JSON_Object::add_pair(const std::string& key, CMI_JSON_Ptr child) {
  insert_pair(std::string(key), std::move(child), cmijson__secret_key(key));
}

void CMI_JSON_Object::remove_pair(const std::string& key) {
  auto it = find(key);  // orders the pairs: no hole, no unordered tail
  if (it != pairs_view().cend()) {
    Side& sd = *m_side;
    const size_t at = static_cast<size_t>(it - sd.pairs.cbegin());
    sd.pairs[at].second.reset();
    sd.hole = static_cast<uint32_t>(at);
  }
}

CMI_JSON_Ptr CMI_JSON_Object::get_value(const std::string& key) const {
  if (m_nslim) {
    // A lookup reads the parsed list as it is.
    const cmijson_detail::SlimHead* h = m_slim.get();
    const cmijson_detail::SlimPair* b = h->pairs();
    const cmijson_detail::SlimPair* e = b + m_nslim;
    const std::string_view k(key);
    const auto* it = std::lower_bound(
        b, e, k,
        [h](const cmijson_detail::SlimPair& p, std::string_view x) { return h->key(p) < x; });
    if (it != e && h->key(*it) == k) {
      if (shouldTrace(5)) {
        writeTrace(5, "get_value", "Found %s", key.c_str());
        writeTrace(5, "get_value", "Value type is %s",
                   node_at(static_cast<size_t>(it - b))->get_type_string());
      }
      return child_at(static_cast<size_t>(it - b));
    }
    writeTrace(5, "get_value", "Value is null!!!");
    return nullptr;
  }
  auto it = find(key);
  if (it != pairs_view().cend() && it->second) {
    if (shouldTrace(5)) {
      writeTrace(5, "get_value", "Found %s", key.c_str());
      writeTrace(5, "get_value", "Value type is %s", it->second->get_type_string());
    }
    return cmijson_detail::counted(it->second, m_home);
  }
  writeTrace(5, "get_value", "Value is null!!!");
  return nullptr;
}

void CMI_JSON_Object::append(const CMI_JSON_Object& other) {
  if (&other == this) return;  // every key is present already
  other.make_nodes();
  other.each_pair<false>([&](std::string_view k, CMI_JSON_Base*, size_t i) {
    std::string key(k);
    const bool secret = cmijson__secret_key(key);
    insert_pair(std::move(key), other.child_at(i), secret);
  });
}

void CMI_JSON_Object::clear_map() {
  if (m_nslim) set_pairs(Pairs());
  if (!m_side) return;
  m_side->pairs.clear();
  m_side->ordered = 0;
  m_side->hole = kNoHole;
}

void CMI_JSON_Object::mark_secret() {
  if (m_secret) return;  // also ends a walk round a cycle
  m_secret = true;
  each_pair<false>([&](std::string_view, CMI_JSON_Base* child, size_t i) {
    if (cmijson_detail::is_scalar(child)) {
      const_cast<cmijson_detail::SlimPair*>(m_slim->pairs())[i].child =
          cmijson_detail::scalar_marked_secret(child);
    } else if (child) {
      child->mark_secret();
    }
  });
}

std::string CMI_JSON_Object::get_JSON_string() const {
  std::string out;
  // A parsed document prints to about its own size (scalars gain quotes).
  out.reserve(m_text.size() + m_text.size() / 4);
  std::string mout;
  append_json(out, cmijson__tracing(5) ? &mout : nullptr, m_secret);
  return out;
}

// The document (Json) or readable form of a parsed list, with no masked
// copy and no trace lines: scalars print straight from the document text.
// Flattened, so that the appends of each member are inline.
template <bool Json>
__attribute__((flatten)) void CMI_JSON_Object::print_list(std::string& out,
                                                          const cmijson_detail::SlimHead* h,
                                                          size_t n, bool secret) {
  const cmijson_detail::SlimPair* p = h->pairs();
  out += '{';
  for (size_t i = 0; i < n; ++i) {
    if (i) out += ',';
    if (Json) out += '"';
    out += h->key(p[i]);
    if (Json) {
      out.append("\":", 2);
    } else {
      out += ':';
    }
    CMI_JSON_Base* child = p[i].child;
    if (cmijson_detail::is_scalar(child)) {
      if (Json) out += '"';
      out.append(h->doc->text_base() + cmijson_detail::scalar_off(child),
                 cmijson_detail::scalar_len(child));
      if (Json) out += '"';
    } else if (Json) {
      child->append_json(out, nullptr, secret);
    } else {
      child->append_readable(out, nullptr, secret);
    }
  }
  out += '}';
}

void CMI_JSON_Object::append_json(std::string& out, std::string* mout, bool secret) const {
  const bool tr = cmijson__tracing(5);
  secret = secret || m_secret;
  if (m_nslim && !mout && !tr) {
    print_list<true>(out, m_slim.get(), m_nslim, secret);
    return;
  }
  if (mout && secret) {
    // Inside a secret value the masked copy holds one "****" for the whole.
    *mout += CMIJSON_MASK;
    mout = nullptr;
  }
  const size_t m0 = mout ? mout->size() : 0;
  if (tr) writeTrace(5, "get_JSON_string", "Starting map");
  out += '{';
  if (mout) *mout += '{';
  bool first = true;
  each_pair<false>([&](std::string_view k, CMI_JSON_Base* child, size_t i) {
    if (!first) {
      out += ',';
      if (mout) *mout += ',';
    }
    first = false;
    out += '"';
    out += k;
    out += "\":";
    if (mout) {
      *mout += '"';
      *mout += k;
      *mout += "\":";
    }
    if (tr) {
      writeTrace(5, "get_JSON_string", "JSONSTR = %s",
                 secret || !mout ? CMIJSON_MASK : mout->c_str() + m0);
    }
    if (cmijson_detail::is_scalar(child)) {
      if (!mout && !tr) {
        // As the scalar's node would print it.
        out += '"';
        out += m_slim->doc->scalar_text(child);
        out += '"';
        return;
      }
      child = node_at(i);
    }
    if (child) {
      child->append_json(out, mout,
                         secret || ((mout || tr) && cmijson__secret_key(k.data(), k.size())));
    }
  });
  out += '}';
  if (mout) *mout += '}';
  if (tr) {
    writeTrace(5, "get_JSON_string", "On exit String = %s",
               secret || !mout ? CMIJSON_MASK : mout->c_str() + m0);
  }
}

std::string CMI_JSON_Object::toString() const {
  std::string out;
  std::string mout;
  append_readable(out, cmijson__tracing(4) ? &mout : nullptr, m_secret);
  return out;
}

void CMI_JSON_Object::append_readable(std::string& out, std::string* mout, bool secret) const {
  const bool tr = cmijson__tracing(4);
  secret = secret || m_secret;
  if (m_nslim && !mout && !tr) {
    print_list<false>(out, m_slim.get(), m_nslim, secret);
    return;
  }
  if (mout && secret) {
    *mout += CMIJSON_MASK;
    mout = nullptr;
  }
  const size_t m0 = mout ? mout->size() : 0;
  out += '{';
  if (mout) *mout += '{';
  bool first = true;
  each_pair<false>([&](std::string_view k, CMI_JSON_Base* child, size_t i) {
    if (!first) {
      out += ',';
      if (mout) *mout += ',';
    }
    first = false;
    out += k;
    out += ':';
    if (mout) {
      *mout += k;
      *mout += ':';
    }
    if (cmijson_detail::is_scalar(child)) {
      if (!mout && !cmijson__tracing(5)) {
        out += m_slim->doc->scalar_text(child);  // as the scalar's node would
        return;
      }
      child = node_at(i);
    }
    if (child) {
      child->append_readable(out, mout,
                             secret || ((mout || tr) && cmijson__secret_key(k.data(), k.size())));
    }
  });
  out += '}';
  if (mout) *mout += '}';
  if (tr) {
    writeTrace(4, "toString", "Returning %s", secret || !mout ? CMIJSON_MASK : mout->c_str() + m0);
  }
}

void CMI_JSON_Object::dump(bool recurse, int depth) const {
  if (!cmijson__tracing(2)) return;
  std::string prefix(depth > 0 ? static_cast<size_t>(depth) : 0, '\t');
  writeTrace(5, "dump", "Starting map");
  each_pair<true>([&](std::string_view k, CMI_JSON_Base* child, size_t) {
    if (!child) return;
    if (recurse) {
      child->dump(recurse, depth + 1);
    } else {
      const bool hide = m_secret || child->m_secret || cmijson__secret_key(k.data(), k.size());
      std::string text = hide ? std::string(CMIJSON_MASK) : child->masked_readable();
      const std::string key(k);
      writeTrace(2, "dump", "%s%s:%s", prefix.c_str(), key.c_str(), text.c_str());
    }
  });
}

namespace {

// The current contents of JSON_SYNTAX_CHARS as a lookup table.
struct SyntaxTable {
  bool is[256] = {};
  SyntaxTable() {
    const char* chars = CMI_JSON_Base::JSON_SYNTAX_CHARS;
    for (size_t i = 0; i < sizeof CMI_JSON_Base::JSON_SYNTAX_CHARS && chars[i]; ++i) {
      is[static_cast<unsigned char>(chars[i])] = true;
    }
  }
  bool operator()(char c) const { return is[static_cast<unsigned char>(c)]; }
};

}  // namespace

std::string CMI_JSON_Object::escape_string(const std::string& text) {
  const SyntaxTable syntax;
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 1);
  for (char c : text) {
    if (syntax(c)) out += ESCAPE_CHAR;
    out += c;
  }
  return out;
}

std::string CMI_JSON_Object::remove_escape(const std::string& text) {
  const SyntaxTable syntax;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The protected character is copied and skipped, so that it is never
    // taken for a backslash of its own.
    if (text[i] == ESCAPE_CHAR && i + 1 < text.size() && syntax(text[i + 1])) {
      out += text[i + 1];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

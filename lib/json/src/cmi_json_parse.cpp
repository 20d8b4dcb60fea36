// cmi_json_parse.cpp -- the object and array parsers of libcmijson.
//
// Keeps the state machine of the dialect's containers, one template for
// objects and arrays (Kind holds what the two differ in). It runs in one of
// two modes from the same code: Build fills the node and writes the trace
// lines; the scan mode builds nothing and only records where secret values
// (those of keys containing "password") lie, so that trace lines can mask
// them before the parse reaches them.
//
// A node's text is a NUL-terminated buffer shared with the nodes parsed out
// of it: a nested node is given the parent's buffer and its own offset, and
// a position returned by parse points into that buffer. An embedded NUL ends
// the text. Objects state machine (KEY_WAIT, KEY, VALUE_WAIT, VALUE,
// VALUE_FOUND); arrays use the last three.
// Blanks, tabs, CRs and LFs between tokens are skipped, and none ends a key
// or an unquoted scalar, so an indented document reads as its compact form.
//
// The machine is written once, character by character; while no trace line
// needs each character, a token-at-a-time runner makes the same moves over
// well-formed stretches and hands back to it at anything unusual. A test
// reads random texts both ways and compares.
//
// The nodes of a top-level parse come from the arena of one document
// (cmi_json_arena.h); children are collected on a per-thread scratch stack
// and moved into their container, exactly sized, when it closes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cmijson/cmi_json.h"
#include "cmi_json_arena.h"
#include "cmi_json_int.h"
#include "cmi_json_scan.h"

namespace cmijson_detail {

// Children found by the parses running on this thread, a stack of frames:
// each container collects its children above the mark it took and moves them
// into itself, exactly sized, when its parse ends. Reused across parses, so
// that growing a child list touches no fresh memory.
struct Scratch {
  PendingPairs pairs;
  RawNodes values;
};

namespace {

enum class St : unsigned char { KEY_WAIT, KEY, VALUE_WAIT, VALUE, VALUE_FOUND };

// What the object and array machines differ in besides the object's key
// states: the node and its child list, the closer, the state a member starts
// in (a key, or an element), the stops of a value, and the level of the
// machine's own trace lines, which each container has always written at its
// own level.
template <bool IsObject>
struct Kind {
  using Node = std::conditional_t<IsObject, CMI_JSON_Object, CMI_JSON_Array>;
  using Items = std::conditional_t<IsObject, PendingPairs, RawNodes>;
  static Items& items(Scratch& s) {
    if constexpr (IsObject) {
      return s.pairs;
    } else {
      return s.values;
    }
  }
  static constexpr char CLOSE = IsObject ? '}' : ']';
  static constexpr St MEMBER = IsObject ? St::KEY_WAIT : St::VALUE_WAIT;
  static constexpr const StopSet& STRING = IsObject ? STOP_OBJ_STRING : STOP_ARR_STRING;
  static constexpr const StopSet& SCALAR = IsObject ? STOP_OBJ_SCALAR : STOP_ARR_SCALAR;
  static constexpr const StopSet& FOUND = IsObject ? STOP_OBJ_FOUND : STOP_ARR_FOUND;
  static constexpr int TR = IsObject ? 5 : 4;
};

// The end of [b, e) less its trailing whitespace; a character protected by a
// backslash stays. Only the first blank of the trailing run can follow a
// backslash: it stays when an odd number of them stands before it.
inline const char* trim_end(const char* b, const char* e) {
  const char* w = e;
  while (w > b && is_ws(w[-1])) --w;
  if (w == e) return e;
  size_t bs = 0;
  for (const char* q = w; q > b && q[-1] == '\\'; --q) ++bs;
  return bs % 2 ? w + 1 : w;
}

// compare_no_case equality with "true", "false" or "null", without a copy.
// Four bytes are read as one word with bit 5 of each set: a letter of these
// words and its capital differ in that bit alone, and no other byte becomes
// one of those letters when it is set.
bool is_allowed_word(const char* b, size_t n) {
  if (n != 4 && n != 5) return false;
  auto word = [](const char* w) {
    uint32_t x;
    std::memcpy(&x, w, 4);
    return x;
  };
  const uint32_t w = word(b) | 0x20202020u;
  if (n == 4) return w == word("true") || w == word("null");
  return w == word("fals") && (b[4] | 0x20) == 'e';
}

// The current key names a password; an array, which has no keys, holds a
// constant that the compiler folds away.
template <bool IsObject>
struct KeyFlag {
  bool key_secret = false;
};
template <>
struct KeyFlag<false> {
  static constexpr bool key_secret = false;
};

// Where scanning goes on after a nested node that stopped at r.
inline const char* after(const char* r) {
  return *r ? r + 1 : r;
}

// How a fast run ended: the character loop takes over in the state reached
// (GENERAL), the container's closer was reached (CLOSED), or the text is
// broken (FAILED, already recorded through `fail`).
enum class Fast { GENERAL, CLOSED, FAILED };

// Runs through well-formed members of an object (pairs) or an array
// (elements) a token at a time, making exactly the moves of the containers'
// character loops (escapes inside a string and a minus before a digit
// included), and hands anything unusual (a lone minus, broken tokens) back
// to that loop. The state is the loop's own: st, p, the token start, the
// token length and the number and word flags; the actions are the
// container's: set_key(colon), add_scalar(begin, end, range_end),
// nested_value(at, c) and fail(at). Kept out of line: inlined into the
// parsers it costs the array parser more instructions per element.
template <bool IsObject, class SetKey, class AddScalar, class Nested, class Fail>
[[gnu::noinline]] Fast run_fast(St& st, const char*& p_out, const char*& tok, int& len, bool& num,
                                bool& word, SetKey& set_key, AddScalar& add_scalar,
                                Nested& nested_value, Fail& fail, const char* last) {
  using K = Kind<IsObject>;
  // The position in a local, given back on every return: the caller's,
  // like the key the actions store, is a text pointer in memory, which the
  // compiler would store and load again around each of their stores.
  const char* p = p_out;
  struct GiveBack {
    const char*& to;
    const char*& from;
    ~GiveBack() { to = from; }
  } give_back{p_out, p};
  for (;;) {
    switch (st) {
      case St::KEY_WAIT:
        if constexpr (IsObject) {
          p = skip_blanks<true>(p);
          if (*p != '"') {  // a quoted key, the common case, needs none of these
            if (*p == K::CLOSE) return Fast::CLOSED;
            if (*p == '\0' || *p == '\\') return Fast::GENERAL;
            if (*p == ':') {  // a key cannot begin with its own colon
              fail(p);
              return Fast::FAILED;
            }
          }
          tok = p;
          const char* q = run_near_over_escapes(p + 1, last, STOP_KEY);
          if (*q != ':') {
            st = St::KEY;
            p = q;
            return Fast::GENERAL;
          }
          set_key(q);
          p = q + 1;
        } else {
          (void)set_key;
          return Fast::GENERAL;
        }
        [[fallthrough]];
      case St::VALUE_WAIT: {
        // Between elements an array skips commas; in an object the character
        // loop decides what a stray one means.
        p = skip_blanks<!IsObject>(p, ',');
        const char c = *p;
        if (c == '"') {
          tok = p;
          const char* q = run_near_over_escapes(p + 1, last, K::STRING);
          if (*q != '"') {
            st = St::VALUE;
            len = static_cast<int>(q - p);
            p = q;
            return Fast::GENERAL;
          }
          st = St::VALUE_FOUND;
          add_scalar(p + 1, q, q + 1);
          p = q + 1;
        } else if (is_digit(c) || is_word_start(c) || (c == '-' && is_digit(p[1]))) {
          tok = p;
          const char* q = run_near<false>(p + 1, last, K::SCALAR);
          st = St::VALUE;
          const bool is_word = is_word_start(c);
          if (*q != ',' && *q != K::CLOSE) {
            (is_word ? word : num) = true;
            len = static_cast<int>(q - p);
            p = q;
            return Fast::GENERAL;
          }
          const char* ve = trim_end(p, q);
          if (is_word && !is_allowed_word(p, static_cast<size_t>(ve - p))) {
            p = q;
            fail(q);
            return Fast::FAILED;
          }
          st = St::VALUE_FOUND;
          add_scalar(p, ve, q);
          p = q;
        } else if (c == '{' || c == '[') {
          const char* r = nested_value(p, c);
          if (!r) return Fast::FAILED;
          st = St::VALUE_FOUND;
          p = after(r);
        } else {
          return Fast::GENERAL;
        }
      }
        [[fallthrough]];
      case St::VALUE_FOUND:
        if (*p != ',' && *p != K::CLOSE) p = run_to_stop(p, K::FOUND);
        if (*p == ',') {
          st = K::MEMBER;
          ++p;
          continue;
        }
        return *p == K::CLOSE ? Fast::CLOSED : Fast::GENERAL;
      default:
        return Fast::GENERAL;
    }
  }
}

}  // namespace

struct ParseState {
  // The one machine of both containers: an object's (IsObject) or an
  // array's; self is null in the scan mode.
  template <bool Build, bool IsObject>
  static const char* container(typename Kind<IsObject>::Node* self, const char* text, int depth,
                               bool secret, std::vector<Range>* out, Doc* doc = nullptr,
                               Scratch* scr = nullptr);

  // The document of a top-level parse, held by `pin` until the parse ends.
  template <class Node>
  static Doc* doc_for(Node* self, std::optional<DocPin>& pin) {
    // The length only sizes the arena's first chunks, which stop growing
    // long before a megabyte. The text's size bounds it: reading the text
    // for it would cost a pass over the document before the parse.
    pin.emplace(self->m_text.buf, std::min(self->m_text.size(), size_t(1) << 20));
    return pin->get();
  }

  template <class Node, class Items>
  static void adopt(Node* self, Items& items, size_t base, Doc* doc) {
    self->adopt(items, base, doc);
  }

  // The parse of a container the parse of its parent made (parse_at
  // without what a parse of its own adds), called from the parent's parse
  // directly: its text is its own (the node is of the library's making).
  static const char* parse_nested(CMI_JSON_Object* o, int depth, Doc* doc, Scratch* sc) {
    struct Order {  // the pairs are put in order on every exit (a parsed list is)
      const CMI_JSON_Object* o;
      ~Order() {
        if (!o->m_nslim) o->normalize();
      }
    } order{o};
    return container<true, true>(o, o->m_text.c_str(), depth, false, nullptr, doc, sc);
  }
  static const char* parse_nested(CMI_JSON_Array* a, int depth, Doc* doc, Scratch* sc) {
    return container<true, false>(a, a->m_text.c_str(), depth, false, nullptr, doc, sc);
  }
  // The same for an array of strings and scalars alone, most of them,
  // while no trace line is written: read by the runner without the
  // machine's setup, as the machine's first run of it reads it. Null, and
  // nothing kept, where the machine would need more (its character loop, a
  // nested container, a node for a scalar, a failure): its parse then reads
  // the array.
  static const char* plain_array(CMI_JSON_Array* a, int depth, Doc* doc, Scratch* sc);

  // A nested container of the document, its text the parent's from off on.
  template <class T, class Parent>
  static T* nested(Parent* parent, Doc* doc, size_t off, bool secret) {
    T* n = doc->make<T>();
    n->m_home = doc;
    n->m_text.borrow(parent->m_text, off);
    n->m_secret = secret;
    return n;
  }

  // Sets up the masking of a node's text for its trace lines.
  template <bool IsObject>
  static void prepare_mask(Masker& mk, const char* text, int depth, bool secret) {
    mk.all = secret;
    const char* r = nullptr;
    if (!secret) {
      r = container<false, IsObject>(nullptr, text, depth, false, &mk.ranges);
    }
    mk.prepare(text, r ? after(r) : nullptr);
  }
};

namespace {

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

// A top-level parse gives the scratch blocks past the first two (768
// entries) back to the block cache: a thread keeps only what small
// documents need.
constexpr size_t SCRATCH_KEEP_BLOCKS = 2;

template <class Node, class Items>
class ScratchFrame {
 public:
  ScratchFrame(Node* self, Items& items, Doc* doc, bool top)
      : m_self(self), m_items(items), m_base(items.size()), m_doc(doc), m_top(top) {}
  ~ScratchFrame() {
    try {
      flush();
    } catch (...) {
      // Out of memory while moving children in: they are dropped.
    }
    m_items.resize(m_base);
    if (m_top && m_base == 0) m_items.release(SCRATCH_KEEP_BLOCKS);
  }
  ScratchFrame(const ScratchFrame&) = delete;
  ScratchFrame& operator=(const ScratchFrame&) = delete;

  // Moves the children collected so far into the node.
  void flush() {
    if (m_items.size() > m_base) ParseState::adopt(m_self, m_items, m_base, m_doc);
    m_items.resize(m_base);
  }

 private:
  Node* m_self;
  Items& m_items;
  size_t m_base;
  Doc* m_doc;
  bool m_top;
};

}  // namespace

// Trace line of the node being built; arguments are evaluated only when the
// line is written.
#define JSON_TR(lvl, ...)                                                  \
  do {                                                                     \
    if constexpr (Build) {                                                 \
      if (tr && cmijson__tracing(lvl)) self->writeTrace(lvl, __VA_ARGS__); \
    }                                                                      \
  } while (0)

template <bool Build, bool IsObject>
const char* ParseState::container(typename Kind<IsObject>::Node* self, const char* text, int depth,
                                  bool secret, std::vector<Range>* out, Doc* doc, Scratch* scr) {
  using K = Kind<IsObject>;
  // The masking of trace lines, made only when some level is on (tr): every
  // use stands behind a test of tr.
  std::optional<Masker> mk;
  bool tr = false;  // some trace level is on
  if constexpr (Build) {
    self->m_last_error = 0;
    secret = secret || self->m_secret;
    tr = cmijson__tracing(2);
    if (tr) prepare_mask<IsObject>(mk.emplace(), text, depth, secret);
  }
  const bool fast = !Build || !cmijson__tracing(4);
  using Frame = std::optional<ScratchFrame<typename K::Node, typename K::Items>>;
  // The pin outlives the frame, which moves the children in as it ends.
  std::optional<DocPin> pin;
  Frame frame;
  // The machine's state and what its actions below read, in one block: each
  // action's closure then holds a pointer to it, where one to every variable
  // it uses would be stored afresh by the parse of every container.
  struct Shared : KeyFlag<IsObject> {
    typename K::Node* self;
    const char* text;
    std::vector<Range>* out;
    int depth;
    bool secret;
    bool tr;
    St st;
    // Token length counter: traced, and in an array a ] ends it only when
    // the counter is 0 or a value was found.
    int len;
    const char* tok;    // start of the current key or value
    const char* colon;  // the colon after the current key
    const char* key_b;  // current key, kept until replaced: [key_b, key_e)
    const char* key_e;
    Doc* doc = nullptr;
    Scratch* sc = nullptr;
    Frame* frame = nullptr;
    // Without trace lines, a scalar gets no node until someone needs one:
    // its list holds a word naming its text (cmi_json_arena.h).
    bool tag_scalars = false;
    const char* doc_text = nullptr;

    bool hidden() const { return secret || this->key_secret; }
    const char* shown(const char* s) const { return hidden() ? CMIJSON_MASK : s; }
    std::string key_text() const { return std::string(key_b, key_e); }
    // Adds a pair of an object (the first value of a key wins later).
    void push_pair(CMI_JSON_Base* child) {
      if (hidden() && child) child->mark_secret();
      sc->pairs.push_back(PendingPair{key_b, key_e, child});
    }
  } m;
  // Set field by field: an initializer list would have the whole block
  // cleared first.
  m.self = self;
  m.text = text;
  m.out = out;
  m.depth = depth;
  m.secret = secret;
  m.tr = tr;
  m.st = K::MEMBER;
  m.len = 0;
  m.tok = m.colon = m.key_b = m.key_e = text;
  St& st = m.st;
  int& len = m.len;
  const char*& tok = m.tok;
  bool num = false, word = false, neg = false, esc = false;

  auto fail = [&m](const char* at) -> const char* {
    if constexpr (Build) {
      m.self->m_last_error = CMI_JSON_FORMAT_ERROR;
    } else {
      // Inside a secret value the mask starts where the value does.
      const bool in_secret = m.key_secret && (m.st == St::VALUE_WAIT || m.st == St::VALUE);
      m.out->push_back(Range{in_secret && m.colon + 1 < at ? m.colon + 1 : at, nullptr});
    }
    return nullptr;
  };

  JSON_TR(2, "parse", "Parsing %s", mk->render(text).c_str());
  if (!*text) {
    JSON_TR(4, "parse", "Format error");
    return fail(text);
  }
  if (depth > CMI_JSON_MAX_DEPTH) {
    JSON_TR(4, "parse", "Format error: nested deeper than %d levels", CMI_JSON_MAX_DEPTH);
    return fail(text);
  }
  Scratch& sc = scr ? *scr : scratch();
  m.sc = &sc;
  m.frame = &frame;
  if constexpr (Build) {
    if (!doc) doc = doc_for(self, pin);
    frame.emplace(self, K::items(sc), doc, pin.has_value());
    m.doc = doc;
    m.doc_text = doc->text_base();
    m.tag_scalars = TAG_SCALARS && !tr && m.doc_text && doc->text_size() <= UINT32_MAX;
  }

  // Adds the scalar [vb, ve) as a child (Build) or, under a password key,
  // records it as secret up to range_end (scan).
  auto add_scalar_any = [&m](const char* vb, const char* ve, const char* range_end)
      __attribute__((noinline)) {
    if constexpr (Build) {
      auto* const self = m.self;
      const bool tr = m.tr;
      if (ve == vb) return;
      if constexpr (IsObject) {
        if (m.key_b == m.key_e) return;
      }
      if (tr && cmijson__tracing(2)) {
        std::string value(vb, ve);
        if constexpr (IsObject) {
          self->writeTrace(2, "parse", "Adding key = %s, value = %s", m.key_text().c_str(),
                           m.shown(value.c_str()));
        } else {
          self->writeTrace(2, "parse", "Adding value = %s", m.shown(value.c_str()));
        }
      }
      // A scalar a tagged word can hold went on the stack in add_scalar.
      const size_t vlen = static_cast<size_t>(ve - vb);
      auto* v = m.doc->template make<CMI_JSON_Value>(ViewTag{}, vb, vlen);
      if (m.hidden()) v->m_secret = true;
      if constexpr (IsObject) {
        JSON_TR(5, "parse", "Value created is %s", m.shown(v->toString().c_str()));
        JSON_TR(4, "parse", "Adding value for key %s", m.key_text().c_str());
        m.push_pair(v);
      } else {
        m.sc->values.push_back(v);
      }
    } else if (m.key_secret) {
      m.out->push_back(Range{m.colon + 1, range_end});
    }
  };

  // The same, inline where the runner finds the scalar: a tagged word on the
  // working stack, or the call above for anything else (trace lines, a
  // node, an empty key or value).
  auto add_scalar = [&m, &add_scalar_any ](const char* vb, const char* ve, const char* range_end)
      __attribute__((always_inline)) {
    if constexpr (Build) {
      const size_t vlen = static_cast<size_t>(ve - vb);
      if (m.tag_scalars && vlen - 1 < SCALAR_MAX_LEN && (!IsObject || m.key_b != m.key_e)) {
        CMI_JSON_Base* w = scalar_word(static_cast<size_t>(vb - m.doc_text), vlen, m.hidden());
        if constexpr (IsObject) {
          m.sc->pairs.push_back(PendingPair{m.key_b, m.key_e, w});
        } else {
          m.sc->values.push_back(w);
        }
        return;
      }
    }
    add_scalar_any(vb, ve, range_end);
  };

  // The key is the token [tok, at) up to its colon at `at`, less one quote
  // at each end.
  auto set_key = [&m](const char* at) {
    if constexpr (IsObject) {
      [[maybe_unused]] auto* const self = m.self;
      [[maybe_unused]] const bool tr = m.tr;
      const char* kb = m.tok;
      const char* ke = at;
      if (kb[0] == '"' && ke[-1] == '"' && ke - kb >= 2) {
        // A quoted key right before its colon, most keys: nothing to trim.
        ++kb;
        --ke;
      } else {
        ke = trim_end(m.tok, at);
        if (ke > kb && ke[-1] == '"') --ke;
        if (ke > kb && kb[0] == '"') ++kb;
      }
      // A key shorter than "password" cannot hold it: most keys need no call.
      m.key_secret = ke - kb >= 8 && cmijson__secret_key(kb, static_cast<size_t>(ke - kb));
      m.key_b = kb;
      m.key_e = ke;
      JSON_TR(5, "parse", "Found key = %s", m.key_text().c_str());
      m.colon = at;
      m.len = 0;
      m.st = St::VALUE_WAIT;
    } else {
      (void)m;
      (void)at;  // an array has no keys
    }
  };

  // A nested object or array starting at `at` (c is its first character):
  // where its parse stopped, or null when it failed (the failure is
  // recorded; a failed nested element stays appended).
  auto nested_value = [&m, &fail](const char* at, char c) -> const char* {
    const bool is_obj = c == '{';
    // An object's nested object keeps its brace in its text; every other
    // nested node's text starts after its opener.
    const size_t skip = IsObject && is_obj ? 0 : 1;
    const char* r = nullptr;
    if constexpr (Build) {
      (void)fail;
      auto* const self = m.self;
      const bool tr = m.tr;
      Doc* const doc = m.doc;
      if (!IsObject && is_obj) JSON_TR(4, "parse", "Found an object");
      const size_t off = self->m_text.off + static_cast<size_t>(at - m.text) + skip;
      CMI_JSON_Base* child;
      if (is_obj) {
        auto* o = nested<CMI_JSON_Object>(self, doc, off, m.hidden());
        if constexpr (!IsObject) m.sc->values.push_back(o);
        r = parse_nested(o, m.depth + 1, doc, m.sc);
        child = o;
      } else {
        auto* a = nested<CMI_JSON_Array>(self, doc, off, m.hidden());
        if constexpr (!IsObject) m.sc->values.push_back(a);
        r = plain_array(a, m.depth + 1, doc, m.sc);
        if (!r) r = parse_nested(a, m.depth + 1, doc, m.sc);
        child = a;
      }
      if (!r) {
        if (IsObject && !is_obj) JSON_TR(4, "parse", "Array parse returned NULL");
        self->m_last_error = child->m_last_error;
        return nullptr;
      }
      if constexpr (IsObject) {
        if (is_obj) {
          JSON_TR(4, "parse", "Adding object value for key %s", m.key_text().c_str());
        } else {
          JSON_TR(4, "parse", "Adding array value for key %s", m.key_text().c_str());
        }
        m.push_pair(child);
      } else if (is_obj && tr && cmijson__tracing(4)) {
        (*m.frame)->flush();
        self->writeTrace(4, "parse", "Number of items in array - %d", self->num_values());
        std::vector<std::string> items;
        self->get_string_list(items);
        for (size_t i = 0; i < items.size(); ++i) {
          const CMI_JSON_Base* e = self->node_at(i);
          const bool hide = m.secret || (e && e->m_secret);
          std::string shown_item =
              hide || !e ? std::string(hide ? CMIJSON_MASK : "") : e->masked_readable();
          self->writeTrace(4, "parse", "[%d]Item = %s", static_cast<int>(i), shown_item.c_str());
        }
      }
    } else {
      r = is_obj ? container<false, true>(nullptr, at + skip, m.depth + 1, false, m.out)
                 : container<false, false>(nullptr, at + skip, m.depth + 1, false, m.out);
      if (!r) return fail(at);
      if (m.key_secret) m.out->push_back(Range{m.colon + 1, after(r)});
    }
    return r;
  };

  const char* p = text;
  bool closed = false;
  // The last start of 16 bytes that end at or before the NUL of the
  // document's text, where the runner reads a short token at once; without
  // the document (the scan mode) every read is aligned.
  const char* last = nullptr;
  if constexpr (Build) {
    if (m.doc_text && m.doc->text_size() >= 15) last = m.doc_text + (m.doc->text_size() - 15);
  }
  // A fast run through the rest of the token from p, to its first stop in s.
  auto run_on = [&](const StopSet& s) {
    const char* q = run_to_stop(p + 1, s);
    len += static_cast<int>(q - (p + 1));
    p = q;
  };

  while (*p) {
    if (fast && !esc && !num && !word && !neg) {
      const Fast f = run_fast<IsObject>(st, p, tok, len, num, word, set_key, add_scalar,
                                        nested_value, fail, last);
      if (f == Fast::FAILED) return nullptr;
      if (f == Fast::CLOSED) {
        closed = true;
        break;
      }
      if (!*p) break;
    }
    const char c = *p;
    if constexpr (Build) {
      if (tr && cmijson__tracing(K::TR)) {
        if constexpr (IsObject) {
          char one[2] = {mk->at(p), '\0'};
          self->writeTrace(5, "parse", "Looking at %s", one);
          self->writeTrace(5, "parse", "Remainder = %s...Analyzing %c, len = %d",
                           mk->render(p).c_str(), mk->at(p), len);
        } else {
          self->writeTrace(4, "parse", "Remainder %s.....analyzing %c, len = %d",
                           mk->render(p).c_str(), mk->at(p), len);
        }
      }
    }
    // The character after a backslash is never syntax; both stay in the
    // text. In an array a backslash outside a value does not open one, so it
    // leaves the counter alone.
    if (esc || c == '\\') {
      esc = !esc;
      if (IsObject || st == St::VALUE) ++len;
      ++p;
      continue;
    }
    if (!num && !word && !neg && c == K::CLOSE) {
      if (IsObject ? st == St::KEY_WAIT || st == St::VALUE_FOUND
                   : st == St::VALUE_FOUND || len == 0) {
        JSON_TR(K::TR, "parse", IsObject ? "Breaking out of parsing" : "Found a ] stop parsing");
        closed = true;
        break;
      }
      JSON_TR(K::TR, "parse", IsObject ? "format error" : "Found a ] in the wrong state!");
      return fail(p);
    }
    bool stay = false;
    switch (st) {
      case St::KEY_WAIT:
        if constexpr (IsObject) {
          JSON_TR(5, "parse", "In KEY_WAIT - %c", mk->at(p));
          if (is_ws(c) || c == '{') break;
          // A key beginning with a colon would print as one that reads back
          // as another key: refused.
          if (c == ':') {
            JSON_TR(5, "parse", "format error");
            return fail(p);
          }
          tok = p;
          ++len;
          num = word = neg = false;
          st = St::KEY;
          if (fast) {
            run_on(STOP_KEY);
            continue;
          }
        }
        break;

      case St::KEY:
        if constexpr (IsObject) {
          JSON_TR(5, "parse", "In KEY - %c", mk->at(p));
          if (c != ':') {
            ++len;
            if (fast) {
              run_on(STOP_KEY);
              continue;
            }
            break;
          }
          set_key(p);
        }
        break;

      case St::VALUE_WAIT:
        JSON_TR(K::TR, "parse", "In VALUE_WAIT - %c", mk->at(p));
        if (is_ws(c)) break;
        if (c == '{' || c == '[') {
          const char* r = nested_value(p, c);
          if (!r) return nullptr;
          st = St::VALUE_FOUND;
          p = after(r);
          continue;
        }
        if (c == '"') {
          if constexpr (!IsObject) JSON_TR(4, "parse", "Found a value");
          tok = p;
          ++len;
          num = word = neg = false;
          st = St::VALUE;
          if (fast) {
            run_on(K::STRING);
            continue;
          }
          break;
        }
        if (c == '-') {
          neg = true;
          tok = p;
          ++len;
          st = St::VALUE;
          JSON_TR(4, "parse", "Evaluating a possible negative value %c", mk->at(p));
          break;
        }
        if (is_digit(c) || is_word_start(c)) {
          if (is_digit(c)) {
            num = true;
            JSON_TR(4, "parse", "Evaluating an integer value %c", mk->at(p));
          } else {
            word = true;
            JSON_TR(4, "parse",
                    IsObject ? "Evaluating a possible boolean value %c"
                             : "Evaluating a possible allowed text value %c",
                    mk->at(p));
          }
          tok = p;
          ++len;
          st = St::VALUE;
          if (fast) {
            run_on(K::SCALAR);
            continue;
          }
        }
        break;  // anything else, an array's comma included, is ignored

      case St::VALUE:
        JSON_TR(K::TR, "parse", "In VALUE - %c", mk->at(p));
        ++len;
        if (neg) {
          neg = false;
          if (!is_digit(c)) {
            if constexpr (IsObject) JSON_TR(5, "parse", "format error");
            return fail(p);
          }
          num = true;
        }
        if (c == '"') {
          if (num || word) {
            // A quote inside a number or word: the document is broken.
            if constexpr (IsObject) JSON_TR(5, "parse", "format error");
            return fail(p);
          }
          st = St::VALUE_FOUND;
          if constexpr (Build) {
            if (tr && cmijson__tracing(K::TR)) {
              std::string v(tok + 1, p);
              self->writeTrace(K::TR, "parse",
                               IsObject ? "Found STRING VALUE = %s" : "Found VALUE = %s",
                               m.shown(v.c_str()));
            }
          }
          add_scalar(tok + 1, p, p + 1);
          len = 0;
          break;
        }
        if ((num || word) && (c == ',' || c == K::CLOSE)) {
          const char* ve = trim_end(tok, p);
          if (num) {
            num = false;
            if constexpr (Build) {
              if (tr && cmijson__tracing(5)) {
                std::string v(tok, ve);
                if constexpr (IsObject) {
                  self->writeTrace(5, "parse", "Found INTEGER VALUE = %s with length %d",
                                   m.shown(v.c_str()), len);
                } else {
                  self->writeTrace(5, "parse", "Found INTEGER VALUE = %s", m.shown(v.c_str()));
                }
              }
            }
          } else {
            word = false;
            if (IsObject && c == '}') JSON_TR(5, "parse", "Setting VALUE_FOUND and chk_bool false");
            const bool ok = is_allowed_word(tok, static_cast<size_t>(ve - tok));
            if constexpr (Build) {
              if (tr && cmijson__tracing(5)) {
                std::string v(tok, ve);
                if constexpr (!IsObject) {
                  self->writeTrace(5, "parse",
                                   ok ? "Found BOOL VALUE = %s" : "Found BAD VALUE = %s",
                                   m.shown(v.c_str()));
                } else if (ok) {
                  self->writeTrace(5, "parse", "Value %s matches true, false, or null!",
                                   m.shown(v.c_str()));
                  self->writeTrace(5, "parse", "Found BOOL VALUE = %s with length %d",
                                   m.shown(v.c_str()), len);
                } else {
                  self->writeTrace(5, "parse", "Value %s did not match true, false, or null!",
                                   m.shown(v.c_str()));
                }
              }
            }
            if (!ok) return fail(p);
          }
          add_scalar(tok, ve, p);
          len = 0;
          // An object's comma leads straight to the next key; an array's
          // is read again in VALUE_FOUND.
          if (IsObject && c == ',') {
            st = St::KEY_WAIT;
          } else {
            st = St::VALUE_FOUND;
            stay = true;
          }
          break;
        }
        if (fast) {
          run_on(num || word ? K::SCALAR : K::STRING);
          continue;
        }
        break;

      case St::VALUE_FOUND:
        if constexpr (!IsObject) JSON_TR(4, "parse", "In value found");
        if (c == ',') st = K::MEMBER;
        break;
    }
    if (!stay) ++p;
  }
  if constexpr (IsObject) {
    // The text ended before the closing brace: what was complete stays.
    if constexpr (!Build) {
      if (!closed && m.key_secret && (st == St::VALUE_WAIT || st == St::VALUE)) {
        out->push_back(Range{m.colon + 1, nullptr});
      }
    }
  } else if (!closed) {
    // The text ended before the closing bracket: a broken document.
    JSON_TR(4, "parse", "Format error: the text ends before ]");
    return fail(p);
  }
  JSON_TR(K::TR, "parse", "Returning %s", mk->render(p).c_str());
  return p;
}

#undef JSON_TR

const char* ParseState::plain_array(CMI_JSON_Array* a, int depth, Doc* doc, Scratch* sc) {
  // What the machine checks before its first run, and the conditions of its
  // tagged scalars.
  const char* const text = a->m_text.c_str();
  const char* const doc_text = doc->text_base();
  const size_t size = doc->text_size();
  if (!TAG_SCALARS || cmijson__tracing(2) || !*text || depth > CMI_JSON_MAX_DEPTH || !doc_text ||
      size > UINT32_MAX) {
    return nullptr;
  }
  const char* const last = size >= 15 ? doc_text + (size - 15) : nullptr;
  RawNodes& values = sc->values;
  const size_t base = values.size();
  const bool secret = a->m_secret;
  auto give_up = [&]() -> const char* {
    values.resize(base);
    return nullptr;
  };
  // The moves of run_fast through an array's elements, kept in registers:
  // a string or a scalar, then anything up to its comma or the bracket.
  const char* p = text;
  for (;;) {
    p = skip_blanks<true>(p, ',');  // an array skips commas between elements
    const char c = *p;
    const char* vb;
    const char* ve;
    if (c == '"') {
      const char* q = run_near_over_escapes(p + 1, last, STOP_ARR_STRING);
      if (*q != '"') return give_up();
      vb = p + 1;
      ve = q;
      p = q + 1;
    } else if (is_digit(c) || is_word_start(c) || (c == '-' && is_digit(p[1]))) {
      const char* q = run_near<false>(p + 1, last, STOP_ARR_SCALAR);
      if (*q != ',' && *q != ']') return give_up();
      ve = trim_end(p, q);
      if (is_word_start(c) && !is_allowed_word(p, static_cast<size_t>(ve - p))) return give_up();
      vb = p;
      p = q;
    } else {
      return give_up();  // a nested container, the bracket of an empty list, anything else
    }
    const size_t vlen = static_cast<size_t>(ve - vb);
    // An empty value is dropped; one too long for a tag needs a node.
    if (vlen) {
      if (vlen - 1 >= SCALAR_MAX_LEN) return give_up();
      values.push_back(scalar_word(static_cast<size_t>(vb - doc_text), vlen, secret));
    }
    if (*p != ',' && *p != ']') p = run_to_stop(p, STOP_ARR_FOUND);
    if (*p == ',') {
      ++p;
      continue;
    }
    if (*p != ']') return give_up();
    break;
  }
  // As the machine's frame ends: out of memory, the elements are dropped.
  try {
    if (values.size() > base) a->adopt(values, base, doc);
  } catch (...) {
  }
  values.resize(base);
  return p;
}

}  // namespace cmijson_detail

const char* CMI_JSON_Object::parse_at(int depth, cmijson_detail::Doc* doc,
                                      cmijson_detail::Scratch* sc) {
  // A parse of its own shares its text with the document it starts.
  if (!doc) {
    cmijson_detail::mark_dirty(this, m_flags, m_home);
    m_text.make_owned();
  }
  struct Order {  // the pairs are put in order on every exit (a parsed list is)
    const CMI_JSON_Object* o;
    ~Order() {
      if (!o->m_nslim) o->normalize();
    }
  } order{this};
  return cmijson_detail::ParseState::container<true, true>(this, node_text(), depth, false, nullptr,
                                                           doc, sc);
}

const char* CMI_JSON_Object::parse() {
  return parse_at(1, nullptr, nullptr);
}

const char* CMI_JSON_Array::parse_at(int depth, cmijson_detail::Doc* doc,
                                     cmijson_detail::Scratch* sc) {
  // A parse of its own shares its text with the document it starts.
  if (!doc) {
    cmijson_detail::mark_dirty(this, m_flags, m_home);
    m_text.make_owned();
  }
  return cmijson_detail::ParseState::container<true, false>(this, node_text(), depth, false,
                                                            nullptr, doc, sc);
}

const char* CMI_JSON_Array::parse() {
  return parse_at(1, nullptr, nullptr);
}

std::string cmijson__mask_document(const char* text) {
  return cmijson__mask_document(text, CMIJSON_TRACE_BUF);
}

std::string cmijson__mask_document(const char* text, size_t limit) {
  using namespace cmijson_detail;
  Masker mk;
  mk.limit = limit;
  if (text[0] == '{') {
    ParseState::prepare_mask<true>(mk, text, 1, false);
  } else if (text[0] == '[') {
    ParseState::prepare_mask<false>(mk, text + 1, 1, false);
    std::string shown(1, '[');
    shown += mk.render(text + 1);
    return shown;
  } else {
    return cmijson__secret_key(text, std::strlen(text)) ? CMIJSON_MASK : text;
  }
  return mk.render(text);
}

std::string CMI_JSON_Base::mask_document(const char* text) {
  return cmijson__mask_document(text ? text : "", static_cast<size_t>(-1));
}

std::string CMI_JSON_Base::get_masked_JSON_string() const {
  std::string out, mout;
  append_json(out, &mout, m_secret);
  return mout;
}

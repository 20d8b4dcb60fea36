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

// Characters at which a fast run through a key or value must stop; NUL is in
// every set.
struct StopSet {
  bool stop[256];
  char chars[4];  // the stops besides NUL, for the vector scan
  int n;
};

constexpr StopSet make_stop(const char* chars) {
  StopSet s{};
  s.stop[0] = true;
  for (const char* c = chars; *c; ++c) {
    s.stop[static_cast<unsigned char>(*c)] = true;
    s.chars[s.n++] = *c;
  }
  return s;
}

constexpr StopSet STOP_KEY = make_stop(":\\}");
constexpr StopSet STOP_OBJ_STRING = make_stop("\"\\}");
constexpr StopSet STOP_OBJ_SCALAR = make_stop(",}\"\\");
constexpr StopSet STOP_ARR_STRING = make_stop("\"\\]");
constexpr StopSet STOP_ARR_SCALAR = make_stop(",]\"\\");
constexpr StopSet STOP_OBJ_FOUND = make_stop(",}\\");
constexpr StopSet STOP_ARR_FOUND = make_stop(",]\\");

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

#if defined(__SSE2__)
// Bit i set when byte i of the aligned block at a is NUL or one of the stops.
__attribute__((no_sanitize_address)) inline unsigned stop_bits(const char* a, const StopSet& s) {
  const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(a));
  __m128i hit = _mm_cmpeq_epi8(v, _mm_setzero_si128());
  for (int i = 0; i < s.n; ++i)
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(s.chars[i])));
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}

// Reads whole aligned 16-byte blocks, up to the one holding the text's NUL:
// such a block never crosses a page, but may reach past the allocation's end,
// which the address checker must not count.
__attribute__((no_sanitize_address)) inline const char* run_to_stop(const char* p,
                                                                    const StopSet& s) {
  const unsigned off = static_cast<unsigned>(reinterpret_cast<uintptr_t>(p) & 15);
  const char* a = p - off;
  unsigned bits = stop_bits(a, s) & (~0u << off);
  while (!bits) {
    a += 16;
    bits = stop_bits(a, s);
  }
  return a + __builtin_ctz(bits);
}
#else
inline const char* run_to_stop(const char* p, const StopSet& s) {
  while (!s.stop[static_cast<unsigned char>(*p)]) ++p;
  return p;
}
#endif

// The same, stepping over each backslash and the character it protects (the
// moves the character loop makes for them); stops at a backslash only when
// the text ends right after it.
inline const char* run_over_escapes(const char* p, const StopSet& s) {
  p = run_to_stop(p, s);
  while (*p == '\\' && p[1]) p = run_to_stop(p + 2, s);
  return p;
}

inline bool is_word_start(char c) {
  return c == 't' || c == 'T' || c == 'f' || c == 'F' || c == 'n' || c == 'N';
}

// Blank, tab, CR and LF: skipped between tokens, never the end of a key or
// of an unquoted scalar.
inline bool is_ws(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

#if defined(__SSE2__)
// Bit i set when byte i of the aligned block at a is whitespace or, when
// Extra, the character extra.
template <bool Extra>
__attribute__((no_sanitize_address)) inline unsigned blank_bits(const char* a, char extra) {
  const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(a));
  __m128i hit =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
  hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')),
                                       _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
  if (Extra) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(extra)));
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

// The first character from q on that is neither whitespace nor, when Extra,
// the character extra. Walks a local pointer: the runner's position is a
// reference, which the compiler would store back on every step. A run of
// blanks (an indented document's line breaks and indents) is read 16 bytes
// at a time, in aligned blocks as run_to_stop reads them.
template <bool Extra>
inline const char* skip_blanks(const char* q, char extra = '{') {
  if (!is_ws(*q) && !(Extra && *q == extra)) return q;
#if defined(__SSE2__)
  const unsigned off = static_cast<unsigned>(reinterpret_cast<uintptr_t>(q) & 15);
  const char* a = q - off;
  // Bits of the characters that end the run (the NUL among them).
  unsigned bits = ~blank_bits<Extra>(a, extra) & 0xffffu & (~0u << off);
  while (!bits) {
    a += 16;
    bits = ~blank_bits<Extra>(a, extra) & 0xffffu;
  }
  return a + __builtin_ctz(bits);
#else
  while (is_ws(*q) || (Extra && *q == extra)) ++q;
  return q;
#endif
}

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

// isdigit of the C locale.
inline bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// compare_no_case equality with "true", "false" or "null", without a copy.
bool is_allowed_word(const char* b, size_t n) {
  auto is = [b, n](const char* w) {
    for (size_t i = 0; i < n; ++i) {
      char c = b[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
      if (c != w[i]) return false;
    }
    return true;
  };
  if (n == 4) return is("true") || is("null");
  return n == 5 && is("false");
}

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
[[gnu::noinline]] Fast run_fast(St& st, const char*& p, const char*& tok, int& len, bool& num,
                                bool& word, SetKey& set_key, AddScalar& add_scalar,
                                Nested& nested_value, Fail& fail) {
  using K = Kind<IsObject>;
  for (;;) {
    switch (st) {
      case St::KEY_WAIT:
        if constexpr (IsObject) {
          p = skip_blanks<true>(p);
          if (*p == K::CLOSE) return Fast::CLOSED;
          if (*p == '\0' || *p == '\\') return Fast::GENERAL;
          if (*p == ':') {  // a key cannot begin with its own colon
            fail(p);
            return Fast::FAILED;
          }
          tok = p;
          const char* q = run_over_escapes(p + 1, STOP_KEY);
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
          const char* q = run_over_escapes(p + 1, K::STRING);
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
          const char* q = run_to_stop(p + 1, K::SCALAR);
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
      case St::VALUE_FOUND: {
        const char* q = p;  // a local: p is the caller's, written on every step otherwise
        if (*q != ',' && *q != K::CLOSE) q = run_to_stop(q, K::FOUND);
        p = q;
      }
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

// ---- compacted copies of document texts --------------------------------------

constexpr StopSet STOP_QUOTED_KEY = make_stop("\":\\}");

// Takes what a compacting copy keeps: the text from `from` on, less the
// stretches dropped. Writes it into a block of cap bytes at o, grown when it
// does not fit (Write), or only counts it. A short run is moved in one
// 32-byte step: the block keeps 32 bytes spare, and the text is read no
// further than its NUL.
template <bool Write>
struct Kept {
  char* o = nullptr;
  size_t n = 0;
  size_t cap = 0;              // bytes of the block at o, the 32 spare ones included
  const char* end = nullptr;   // the text's NUL
  const char* from = nullptr;  // the start of the run not yet taken
  size_t dropped = 0;          // bytes left out so far (counted only)
  // Leaves out [a, b): the run up to a is taken.
  void drop(const char* a, const char* b) {
    put(from, static_cast<size_t>(a - from));
    from = b;
    if constexpr (!Write) dropped += static_cast<size_t>(b - a);
  }
  // Takes the rest of the text and its NUL.
  void finish() {
    put(from, static_cast<size_t>(end - from));
    from = end;
    if constexpr (Write) o[n] = '\0';  // within the spare bytes
    ++n;
  }
  void put(const char* b, size_t k) {
    if constexpr (Write) {
      if (n + k + 32 > cap) grow(n + k + 32);
      if (k <= 32 && b + 32 <= end + 1) {
#if defined(__SSE2__)
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + n), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + n + 16), hi);
#else
        char t[32];
        std::memcpy(t, b, 32);
        std::memcpy(o + n, t, 32);
#endif
      } else {
        std::memcpy(o + n, b, k);
      }
    }
    n += k;
  }
  void grow(size_t need) {
    const size_t to = std::max(need, cap + cap / 2);
    void* q = std::realloc(o, to);
    if (!q) throw std::bad_alloc();
    o = static_cast<char*>(q);
    cap = to;
  }
};

// The first character from b on that is not a blank (b is one): an indent of
// spaces is stepped over 16 bytes at a time while they lie before the end.
inline const char* skip_indent(const char* b, const char* end) {
#if defined(__SSE2__)
  while (end - b >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const unsigned other =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')))) & 0xffffu;
    if (other) return skip_blanks<false>(b + __builtin_ctz(other));
    b += 16;
  }
#else
  (void)end;
#endif
  return skip_blanks<false>(b);
}

// run_to_stop for a run that mostly ends within 16 bytes: those are read at
// once, without aligning, while they lie before the end.
inline const char* run_to_stop_near(const char* p, const char* end, const StopSet& s) {
#if defined(__SSE2__)
  if (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_cmpeq_epi8(v, _mm_setzero_si128());
    for (int i = 0; i < s.n; ++i)
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(s.chars[i])));
    if (const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hit))) {
      return p + __builtin_ctz(bits);
    }
  }
#else
  (void)end;
#endif
  return run_to_stop(p, s);
}

// Leaves out the blanks at p, if any; false when they end the text: they
// stay, as a nested node's text that starts in them would be empty without
// them.
template <bool Write>
inline bool drop_gap(const char*& p, const char* end, Kept<Write>& out) {
  if (!is_ws(*p)) return true;
  const char* b = p + 1;
  if (is_ws(*b)) b = skip_indent(b, end);
  if (!*b) return false;
  out.drop(p, b);
  p = b;
  return true;
}

// Where a compacting copy goes on after a value: a member starts (a comma
// followed at once), the value is over, a container opens at p, or the copy
// stops at p.
enum class Next : unsigned char { MEMBER, AFTER_VALUE, OPEN, STOP };

// Takes the value whose first character c is at p, in an object (Obj) or an
// array: a string or an unquoted scalar, and the comma right after it.
template <bool Obj, bool Write>
inline Next compact_value(const char*& p, const char* end, char c, Kept<Write>& out) {
  const char* q;
  if (c == '"') {
    constexpr const StopSet& STRING = Obj ? STOP_OBJ_STRING : STOP_ARR_STRING;
    q = run_to_stop_near(p + 1, end, STRING);
    while (*q == '\\' && q[1]) q = run_to_stop(q + 2, STRING);
    if (*q != '"') return Next::STOP;
    ++q;
  } else if (is_digit(c) || is_word_start(c) || (c == '-' && is_digit(p[1]))) {
    q = run_to_stop_near(p + 1, end, Obj ? STOP_OBJ_SCALAR : STOP_ARR_SCALAR);
    if (*q != ',' && *q != (Obj ? '}' : ']')) return Next::STOP;
    const char* ve = q;
    while (is_ws(ve[-1])) --ve;  // stops at c at the latest
    if (ve != q) out.drop(ve, q);
  } else {
    return c == '{' || c == '[' ? Next::OPEN : Next::STOP;
  }
  if (*q == ',') {
    p = q + 1;
    return Next::MEMBER;
  }
  p = q;
  return Next::AFTER_VALUE;
}

// Copies the text at in (in[n] is its NUL), leaving out what the machine
// above skips without a trace of it in any node: blanks between tokens,
// after a value and before a key's colon, and the trailing blanks of an
// unquoted scalar. Strings, keys and scalars stay as they stand. Follows
// only the plain forms (quoted keys, strings, unquoted scalars without
// backslashes, containers up to the depth limit); at anything else, and
// after the outermost closer, it stops, and the rest stays as it stands.
// Every state the machine reaches at a kept character is so the one it
// reaches at that character in the original, and a parse from any
// container's opener reads the copy as the original. The place between two
// tokens is where the code stands: where an object's or an array's member
// starts (a key or an element, or the closer), after an object's colon, or
// after a value. With probe (counting only), it stops at the first such
// place at least probe characters in; returns where it stopped.
template <bool Write>
inline const char* compact_body(const char* in, size_t n, Kept<Write>& out, size_t probe) {
  const char* const end = in + n;
  const char* p = in;
  out.from = in;
  char c = *p;
  if (c != '{' && c != '[') return p;
  char closer[CMI_JSON_MAX_DEPTH];  // the closer of each open container
  int depth = 0;
  Next next = Next::OPEN;
  // Steps over the blanks before the next token; false where the copy stops
  // (a probe ends early on a text that has dropped nothing by 128 bytes).
  auto token = [&]() {
    if constexpr (!Write) {
      const size_t at = static_cast<size_t>(p - in);
      if (probe && (at >= probe || (at >= 128 && !out.dropped))) return false;
    } else {
      (void)probe;
    }
    return drop_gap(p, end, out) && p < end && *p;
  };
open:
  if (depth == CMI_JSON_MAX_DEPTH) return p;
  closer[depth++] = c == '{' ? '}' : ']';
  ++p;
  if (c == '[') goto array_member;
object_member:
  if (!token()) return p;
  c = *p;
  if (c == '}') goto close;
  {
    // A quoted key: up to its closing quote, then blanks and the colon.
    if (c != '"') return p;
    const char* q = run_to_stop_near(p + 1, end, STOP_QUOTED_KEY);
    if (*q != '"') return p;
    const char* colon = q + 1;
    if (*colon != ':') {
      colon = skip_blanks<false>(colon);
      if (*colon != ':') return p;
      out.drop(q + 1, colon);
    }
    p = colon + 1;
  }
  // After the colon: the value.
  if (!token()) return p;
  c = *p;
  next = compact_value<true>(p, end, c, out);
  if (next == Next::MEMBER) goto object_member;
  if (next == Next::AFTER_VALUE) goto object_after_value;
  if (next == Next::OPEN) goto open;
  return p;
object_after_value:
  if (!token()) return p;
  c = *p;
  if (c == '}') goto close;
  if (c != ',') return p;
  ++p;
  goto object_member;
array_member:
  if (!token()) return p;
  c = *p;
  if (c == ']') goto close;
  next = compact_value<false>(p, end, c, out);
  if (next == Next::MEMBER) goto array_member;
  if (next == Next::AFTER_VALUE) goto array_after_value;
  if (next == Next::OPEN) goto open;
  return p;
array_after_value:
  if (!token()) return p;
  c = *p;
  if (c == ']') goto close;
  if (c != ',') return p;
  ++p;
  goto array_member;
close:
  ++p;
  if (--depth == 0) return p;
  if (closer[depth - 1] == '}') goto object_after_value;
  goto array_after_value;
}

// Runs compact_body on a local copy of out, whose fields then stay in
// registers. Everything it calls is inlined into it (flatten): the inliner's
// budget would otherwise leave the scans and the copy steps as calls.
template <bool Write>
[[gnu::flatten, gnu::noinline]] const char* compact_run(const char* in, size_t n, Kept<Write>& out,
                                                        size_t probe) {
  Kept<Write> kept = out;
  // Given back also when growing the block throws: the caller frees it.
  struct GiveBack {
    Kept<Write>& to;
    const Kept<Write>& from;
    ~GiveBack() { to = from; }
  } give_back{out, kept};
  return compact_body(in, n, kept, probe);
}

// Texts from this size on are compacted.
constexpr size_t COMPACT_MIN = size_t(8) << 10;

// The bytes of a compacted copy of the text, estimated from its first 1 KB,
// or 0 when too little would be left out for a copy to pay (an eighth).
size_t compacted_estimate(const char* in, size_t n) {
  Kept<false> counted;
  const char* at = compact_run(in, n, counted, 1024);
  counted.put(counted.from, static_cast<size_t>(at - counted.from));
  const size_t read = static_cast<size_t>(at - in);
  if (read <= counted.n || (read - counted.n) * 8 < read) return 0;
  if (read >= n) return counted.n;
  const double kept = static_cast<double>(counted.n) / static_cast<double>(read);
  return std::min(n, static_cast<size_t>(static_cast<double>(n) * kept) + n / 32 + 64);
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
  static Doc* doc_for(Node* self, const char* text, std::optional<DocPin>& pin) {
    // The length only sizes the arena's first chunks, which stop growing
    // long before a megabyte: a large document is not read once more for it.
    pin.emplace(self->m_text.buf, strnlen(text, size_t(1) << 20));
    return pin->get();
  }

  template <class Node, class Items>
  static void adopt(Node* self, Items& items, size_t base, Doc* doc) {
    self->adopt(items, base, doc);
  }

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

// Past this much, a top-level parse gives its scratch memory back.
constexpr size_t SCRATCH_KEEP = size_t(4) << 20;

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
    if (m_top && m_items.capacity() * sizeof(typename Items::value_type) > SCRATCH_KEEP) {
      Items().swap(m_items);
    }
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
  Masker mk;
  bool tr = false;  // some trace level is on
  if constexpr (Build) {
    self->m_last_error = 0;
    secret = secret || self->m_secret;
    tr = cmijson__tracing(2);
    if (tr) prepare_mask<IsObject>(mk, text, depth, secret);
  }
  const bool fast = !Build || !cmijson__tracing(4);
  St st = K::MEMBER;
  const char* tok = text;    // start of the current key or value
  const char* colon = text;  // the colon after the current key
  // Token length counter: traced, and in an array a ] ends it only when the
  // counter is 0 or a value was found.
  int len = 0;
  bool num = false, word = false, neg = false, esc = false;
  const char* key_b = text;  // current key, kept until replaced: [key_b, key_e)
  const char* key_e = text;
  // The current key names a password; in an array, which has no keys, a
  // constant that the compiler folds away.
  std::conditional_t<IsObject, bool, const bool> key_secret = false;

  auto fail = [&](const char* at) -> const char* {
    if constexpr (Build) {
      self->m_last_error = CMI_JSON_FORMAT_ERROR;
    } else {
      // Inside a secret value the mask starts where the value does.
      const bool in_secret = key_secret && (st == St::VALUE_WAIT || st == St::VALUE);
      out->push_back(Range{in_secret && colon + 1 < at ? colon + 1 : at, nullptr});
    }
    return nullptr;
  };

  JSON_TR(2, "parse", "Parsing %s", mk.render(text).c_str());
  if (!*text) {
    JSON_TR(4, "parse", "Format error");
    return fail(text);
  }
  if (depth > CMI_JSON_MAX_DEPTH) {
    JSON_TR(4, "parse", "Format error: nested deeper than %d levels", CMI_JSON_MAX_DEPTH);
    return fail(text);
  }
  Scratch& sc = scr ? *scr : scratch();
  std::optional<DocPin> pin;
  std::optional<ScratchFrame<typename K::Node, typename K::Items>> frame;
  // Without trace lines, a scalar gets no node until someone needs one: its
  // list holds a word naming its text (cmi_json_arena.h).
  [[maybe_unused]] bool tag_scalars = false;
  [[maybe_unused]] const char* doc_text = nullptr;
  if constexpr (Build) {
    if (!doc) doc = doc_for(self, text, pin);
    frame.emplace(self, K::items(sc), doc, pin.has_value());
    doc_text = doc->text_base();
    tag_scalars = TAG_SCALARS && !tr && doc_text && doc->text_size() <= UINT32_MAX;
  }
  // Adds a pair of an object (the first value of a key wins later).
  auto push_pair = [&](CMI_JSON_Base* child) {
    if ((secret || key_secret) && child) child->mark_secret();
    sc.pairs.push_back(PendingPair{key_b, key_e, child});
  };
  auto key_text = [&]() { return std::string(key_b, key_e); };

  auto shown = [&](const char* v) { return secret || key_secret ? CMIJSON_MASK : v; };

  // Adds the scalar [vb, ve) as a child (Build) or, under a password key,
  // records it as secret up to range_end (scan).
  auto add_scalar = [&](const char* vb, const char* ve, const char* range_end) {
    if constexpr (Build) {
      if (ve == vb) return;
      if constexpr (IsObject) {
        if (key_b == key_e) return;
      }
      if (tr && cmijson__tracing(2)) {
        std::string value(vb, ve);
        if constexpr (IsObject) {
          self->writeTrace(2, "parse", "Adding key = %s, value = %s", key_text().c_str(),
                           shown(value.c_str()));
        } else {
          self->writeTrace(2, "parse", "Adding value = %s", shown(value.c_str()));
        }
      }
      const size_t vlen = static_cast<size_t>(ve - vb);
      if (tag_scalars && vlen <= SCALAR_MAX_LEN) {
        CMI_JSON_Base* w =
            scalar_word(static_cast<size_t>(vb - doc_text), vlen, secret || key_secret);
        if constexpr (IsObject) {
          sc.pairs.push_back(PendingPair{key_b, key_e, w});
        } else {
          sc.values.push_back(w);
        }
        return;
      }
      auto* v = doc->make<CMI_JSON_Value>(ViewTag{}, vb, vlen);
      if (secret || key_secret) v->m_secret = true;
      if constexpr (IsObject) {
        JSON_TR(5, "parse", "Value created is %s", shown(v->toString().c_str()));
        JSON_TR(4, "parse", "Adding value for key %s", key_text().c_str());
        push_pair(v);
      } else {
        sc.values.push_back(v);
      }
    } else if (key_secret) {
      out->push_back(Range{colon + 1, range_end});
    }
  };

  // The key is the token [tok, at) up to its colon at `at`, less one quote
  // at each end.
  auto set_key = [&](const char* at) {
    if constexpr (IsObject) {
      const char* kb = tok;
      const char* ke = trim_end(tok, at);
      if (ke > kb && ke[-1] == '"') --ke;
      if (ke > kb && kb[0] == '"') ++kb;
      key_secret = cmijson__secret_key(kb, static_cast<size_t>(ke - kb));
      key_b = kb;
      key_e = ke;
      JSON_TR(5, "parse", "Found key = %s", key_text().c_str());
      colon = at;
      len = 0;
      st = St::VALUE_WAIT;
    } else {
      (void)at;  // an array has no keys
    }
  };

  // A nested object or array starting at `at` (c is its first character):
  // where its parse stopped, or null when it failed (the failure is
  // recorded; a failed nested element stays appended).
  auto nested_value = [&](const char* at, char c) -> const char* {
    const bool is_obj = c == '{';
    // An object's nested object keeps its brace in its text; every other
    // nested node's text starts after its opener.
    const size_t skip = IsObject && is_obj ? 0 : 1;
    const char* r = nullptr;
    if constexpr (Build) {
      if (!IsObject && is_obj) JSON_TR(4, "parse", "Found an object");
      const size_t off = self->m_text.off + static_cast<size_t>(at - text) + skip;
      CMI_JSON_Base* child;
      if (is_obj) {
        auto* o = nested<CMI_JSON_Object>(self, doc, off, secret || key_secret);
        if constexpr (!IsObject) sc.values.push_back(o);
        r = o->parse_at(depth + 1, doc, &sc);
        child = o;
      } else {
        auto* a = nested<CMI_JSON_Array>(self, doc, off, secret || key_secret);
        if constexpr (!IsObject) sc.values.push_back(a);
        r = a->parse_at(depth + 1, doc, &sc);
        child = a;
      }
      if (!r) {
        if (IsObject && !is_obj) JSON_TR(4, "parse", "Array parse returned NULL");
        self->m_last_error = child->m_last_error;
        return nullptr;
      }
      if constexpr (IsObject) {
        if (is_obj) {
          JSON_TR(4, "parse", "Adding object value for key %s", key_text().c_str());
        } else {
          JSON_TR(4, "parse", "Adding array value for key %s", key_text().c_str());
        }
        push_pair(child);
      } else if (is_obj && tr && cmijson__tracing(4)) {
        frame->flush();
        self->writeTrace(4, "parse", "Number of items in array - %d", self->num_values());
        std::vector<std::string> items;
        self->get_string_list(items);
        for (size_t i = 0; i < items.size(); ++i) {
          const CMI_JSON_Base* e = self->node_at(i);
          const bool hide = secret || (e && e->m_secret);
          std::string shown_item =
              hide || !e ? std::string(hide ? CMIJSON_MASK : "") : e->masked_readable();
          self->writeTrace(4, "parse", "[%d]Item = %s", static_cast<int>(i), shown_item.c_str());
        }
      }
    } else {
      r = is_obj ? container<false, true>(nullptr, at + skip, depth + 1, false, out)
                 : container<false, false>(nullptr, at + skip, depth + 1, false, out);
      if (!r) return fail(at);
      if (key_secret) out->push_back(Range{colon + 1, after(r)});
    }
    return r;
  };

  const char* p = text;
  bool closed = false;
  // A fast run through the rest of the token from p, to its first stop in s.
  auto run_on = [&](const StopSet& s) {
    const char* q = run_to_stop(p + 1, s);
    len += static_cast<int>(q - (p + 1));
    p = q;
  };

  while (*p) {
    if (fast && !esc && !num && !word && !neg) {
      const Fast f =
          run_fast<IsObject>(st, p, tok, len, num, word, set_key, add_scalar, nested_value, fail);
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
          char one[2] = {mk.at(p), '\0'};
          self->writeTrace(5, "parse", "Looking at %s", one);
          self->writeTrace(5, "parse", "Remainder = %s...Analyzing %c, len = %d",
                           mk.render(p).c_str(), mk.at(p), len);
        } else {
          self->writeTrace(4, "parse", "Remainder %s.....analyzing %c, len = %d",
                           mk.render(p).c_str(), mk.at(p), len);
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
          JSON_TR(5, "parse", "In KEY_WAIT - %c", mk.at(p));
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
          JSON_TR(5, "parse", "In KEY - %c", mk.at(p));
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
        JSON_TR(K::TR, "parse", "In VALUE_WAIT - %c", mk.at(p));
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
          JSON_TR(4, "parse", "Evaluating a possible negative value %c", mk.at(p));
          break;
        }
        if (is_digit(c) || is_word_start(c)) {
          if (is_digit(c)) {
            num = true;
            JSON_TR(4, "parse", "Evaluating an integer value %c", mk.at(p));
          } else {
            word = true;
            JSON_TR(4, "parse",
                    IsObject ? "Evaluating a possible boolean value %c"
                             : "Evaluating a possible allowed text value %c",
                    mk.at(p));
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
        JSON_TR(K::TR, "parse", "In VALUE - %c", mk.at(p));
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
                               shown(v.c_str()));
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
                                   shown(v.c_str()), len);
                } else {
                  self->writeTrace(5, "parse", "Found INTEGER VALUE = %s", shown(v.c_str()));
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
                                   shown(v.c_str()));
                } else if (ok) {
                  self->writeTrace(5, "parse", "Value %s matches true, false, or null!",
                                   shown(v.c_str()));
                  self->writeTrace(5, "parse", "Found BOOL VALUE = %s with length %d",
                                   shown(v.c_str()), len);
                } else {
                  self->writeTrace(5, "parse", "Value %s did not match true, false, or null!",
                                   shown(v.c_str()));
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
      if (!closed && key_secret && (st == St::VALUE_WAIT || st == St::VALUE)) {
        out->push_back(Range{colon + 1, nullptr});
      }
    }
  } else if (!closed) {
    // The text ended before the closing bracket: a broken document.
    JSON_TR(4, "parse", "Format error: the text ends before ]");
    return fail(p);
  }
  JSON_TR(K::TR, "parse", "Returning %s", mk.render(p).c_str());
  return p;
}

#undef JSON_TR

Text::Text(const char* s, size_t n) : m_p(static_cast<char*>(cached_allocate(n + 1))), m_n(n) {
  std::memcpy(m_p, s, n);
  m_p[n] = '\0';
}

Text::Text(const char* s, size_t n, Copy how) : m_p(nullptr), m_n(0) {
  // Trace lines show node texts: a traced process keeps them as given. A
  // small text is copied as it stands: its blanks cost little to keep.
  const size_t estimate = how == Copy::COMPACT && n >= COMPACT_MIN && !cmijson__tracing(1)
                              ? compacted_estimate(s, n)
                              : 0;
  if (!estimate) {
    m_p = static_cast<char*>(cached_allocate(n + 1));
    std::memcpy(m_p, s, n);
    m_p[n] = '\0';
    m_n = n;
    return;
  }
  // Compacted into a block of the estimated size, grown when it falls short
  // and cut back when far too large, so that parsing the same shape again
  // takes the same block from the cache.
  Kept<true> kept;
  kept.cap = estimate + 33;
  kept.o = static_cast<char*>(cached_allocate(kept.cap));
  kept.end = s + n;
  try {
    compact_run(s, n, kept, 0);
    kept.finish();
  } catch (...) {
    cached_deallocate(kept.o, kept.cap);
    throw;
  }
  m_n = kept.n - 1;
  m_cap = kept.cap;
  if (kept.cap - kept.n > kept.cap / 4) {
    if (void* q = std::realloc(kept.o, kept.n)) {
      kept.o = static_cast<char*>(q);
      m_cap = kept.n;
    }
  }
  m_p = kept.o;
}

Text::~Text() {
  cached_deallocate(m_p, m_cap ? m_cap : m_n + 1);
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

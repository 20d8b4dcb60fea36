// cmi_json_compact.cpp -- the node texts of libcmijson: a copy of a
// document, or, for an indented one, a copy without the blanks every parse
// of it skips.
//
// Kept apart from the parsers: the compacting copy inlines all it calls,
// which in their file would change how the compiler inlines the parsers'
// own scans.
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cmijson/cmi_json.h"
#include "cmi_json_arena.h"
#include "cmi_json_int.h"
#include "cmi_json_scan.h"

namespace cmijson_detail {

namespace {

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
  size_t room = 0;             // below this n, 64 more bytes fit in the block
  const char* end = nullptr;   // the text's NUL
  const char* wide = nullptr;  // the last start of a 32-byte step ending at or before the NUL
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
      // A short run with room behind it, most of them, takes one test.
      if ((k <= 32) & (b <= wide) & (n < room)) {
        step32(b);
      } else {
        if (n + k + 32 > cap) grow(n + k + 32);
        if (k <= 32 && b <= wide) {
          step32(b);
        } else {
          std::memcpy(o + n, b, k);
        }
      }
    }
    n += k;
  }
  // The 32 bytes at b to the end of the block's text.
  void step32(const char* b) {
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
  }
  void set_cap(size_t c) {
    cap = c;
    room = c > 64 ? c - 64 : 0;
  }
  void grow(size_t need) {
    const size_t to = std::max(need, cap + cap / 2);
    void* q = std::realloc(o, to);
    if (!q) throw std::bad_alloc();
    o = static_cast<char*>(q);
    set_cap(to);
  }
};

// The first character from b on that is not a blank (b is one): an indent of
// spaces is stepped over 16 bytes at a time while they lie before the end
// (last is the last start of 16 bytes that do).
inline const char* skip_indent(const char* b, const char* last) {
#if defined(__SSE2__)
  while (b <= last) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const unsigned other =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')))) & 0xffffu;
    if (other) return skip_blanks<false>(b + __builtin_ctz(other));
    b += 16;
  }
#else
  (void)last;
#endif
  return skip_blanks<false>(b);
}

// Leaves out the blanks at p, if any; false when the text ends there (at
// its NUL, which is never before its end, or in blanks, which stay: a nested
// node's text that starts in them would be empty without them).
template <bool Write>
inline bool drop_gap(const char*& p, const char* last, Kept<Write>& out) {
  if (!is_ws(*p)) return *p != '\0';
  // One blank before a printable character (a key's colon and its value),
  // or a line break and its indent.
  const char* b = static_cast<unsigned char>(p[1]) > ' ' ? p + 1 : skip_indent(p + 1, last);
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
inline Next compact_value(const char*& p, const char* last, char c, Kept<Write>& out) {
  const char* q;
  if (c == '"') {
    constexpr const StopSet& STRING = Obj ? STOP_OBJ_STRING : STOP_ARR_STRING;
    q = run_near<false>(p + 1, last, STRING);
    while (*q == '\\' && q[1]) q = run_to_stop(q + 2, STRING);
    if (*q != '"') return Next::STOP;
    ++q;
  } else if (is_digit(c) || is_word_start(c) || (c == '-' && is_digit(p[1]))) {
    constexpr const StopSet& SCALAR = Obj ? STOP_OBJ_SCALAR : STOP_ARR_SCALAR;
    // The blanks before the stop are the scalar's trailing ones when they
    // follow a line break that comes first: then they need no walk back.
    const char* ve = nullptr;
    q = run_near<true>(p + 1, last, SCALAR);
    if (*q == '\n') {
      ve = q;
      q = skip_blanks<false>(q);
      if (*q != ',' && *q != (Obj ? '}' : ']')) {
        q = run_to_stop(q, SCALAR);
        ve = nullptr;
      }
    }
    if (*q != ',' && *q != (Obj ? '}' : ']')) return Next::STOP;
    if (!ve) ve = q;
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
  // The last start of 16 bytes before the NUL (n >= COMPACT_MIN).
  const char* const last = in + n - 16;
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
    return drop_gap(p, last, out);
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
    const char* q = run_near<false>(p + 1, last, STOP_QUOTED_KEY);
    if (*q != '"') return p;
    const char* colon = q + 1;
    if (*colon != ':') {
      colon = skip_blanks<false>(colon);
      if (*colon != ':') return p;
      out.drop(q + 1, colon);
    }
    p = colon + 1;
  }
  // After the colon: the value, in an indented text after one blank, which
  // goes as token() would drop it (a probe takes the whole step, to stop
  // where it always has).
  if (Write && p[0] == ' ' && static_cast<unsigned char>(p[1]) > ' ') {
    out.drop(p, p + 1);
    ++p;
  } else if (!token()) {
    return p;
  }
  c = *p;
  next = compact_value<true>(p, last, c, out);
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
  next = compact_value<false>(p, last, c, out);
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
static_assert(COMPACT_MIN > 32);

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
  // Compacted into a block of at least the estimated size (all of a larger
  // one the cache hands back is used), grown when it falls short and cut
  // back, its 32 spare bytes kept, when far too large: parsing the same
  // shape again takes that block from the cache and fills it without
  // growing it.
  Kept<true> kept;
  kept.o = static_cast<char*>(cached_allocate(estimate + 33));
  kept.set_cap(std::max(estimate + 33, malloc_usable_size(kept.o)));
  kept.end = s + n;
  kept.wide = s + n - 31;  // n >= COMPACT_MIN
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
    if (void* q = std::realloc(kept.o, kept.n + 32)) {
      kept.o = static_cast<char*>(q);
      m_cap = kept.n + 32;
    }
  }
  m_p = kept.o;
}

Text::~Text() {
  cached_deallocate(m_p, m_cap ? m_cap : m_n + 1);
}

}  // namespace cmijson_detail

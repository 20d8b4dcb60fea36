// cmi_json_scan.h -- the character scans shared by the parsers and the
// compacting copy of document texts: stop sets, runs to a stop, blanks.
// Internal to libcmijson; each source file gets its own inline copies.
#ifndef CMI_JSON_SCAN_H
#define CMI_JSON_SCAN_H

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cmijson_detail {
namespace {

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

// run_to_stop for a run that mostly ends within 16 bytes: those are read at
// once, without aligning, while they lie before the end (p <= last).  With
// kLf it also stops at a line break among those 16 bytes, before any stop
// there; past them it is run_to_stop.
template <bool kLf>
inline const char* run_near(const char* p, const char* last, const StopSet& s) {
#if defined(__SSE2__)
  if (p <= last) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_cmpeq_epi8(v, _mm_setzero_si128());
    if constexpr (kLf) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
    for (int i = 0; i < s.n; ++i)
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(s.chars[i])));
    if (const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hit))) {
      return p + __builtin_ctz(bits);
    }
  }
#else
  (void)last;
#endif
  return run_to_stop(p, s);
}

// run_over_escapes, reading at once the 16 bytes from p on while they lie
// before the end (p <= last).
inline const char* run_near_over_escapes(const char* p, const char* last, const StopSet& s) {
  p = run_near<false>(p, last, s);
  while (*p == '\\' && p[1]) p = run_to_stop(p + 2, s);
  return p;
}

inline bool is_word_start(char c) {
  return c == 't' || c == 'T' || c == 'f' || c == 'F' || c == 'n' || c == 'N';
}

// Blank, tab, CR and LF: skipped between tokens, never the end of a key or
// of an unquoted scalar.
inline bool is_ws(char c) {
  // One compare for every printable character, one bit test for the rest.
  constexpr uint64_t WS =
      (uint64_t(1) << ' ') | (uint64_t(1) << '\t') | (uint64_t(1) << '\r') | (uint64_t(1) << '\n');
  const auto u = static_cast<unsigned char>(c);
  return u <= ' ' && ((WS >> u) & 1);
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

// isdigit of the C locale.
inline bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace
}  // namespace cmijson_detail

#endif

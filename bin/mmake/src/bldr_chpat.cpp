// bldr_chpat.cpp - percent-pattern substitution over the words of a value.

#include <cstdlib>

#include "mf_int.h"

namespace {

size_t chpat__mblen(const char* p) {
  if (MB_CUR_MAX <= 1 || static_cast<unsigned char>(*p) < 0x80) return 1;
  int n = mblen(p, MB_CUR_MAX);
  return n > 0 ? static_cast<size_t>(n) : 1;
}

bool chpat__space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

extern "C" {

void bldr_macro_chpat_parse_patstr(const char* pat, size_t len, const char** prefix,
                                   size_t* prefix_len, const char** suffix, size_t* suffix_len,
                                   int* no_percent) {
  const char* pct = static_cast<const char*>(std::memchr(pat, '%', len));
  if (!pct) {
    *prefix = nullptr;
    *prefix_len = 0;
    *suffix = pat;
    *suffix_len = len;
    *no_percent = 1;
    return;
  }
  *no_percent = 0;
  size_t at = static_cast<size_t>(pct - pat);
  if (at == 0) {
    *prefix = nullptr;
    *prefix_len = 0;
  } else {
    *prefix = pat;
    *prefix_len = at;
  }
  if (at == len - 1 && at != 0) {
    *suffix = nullptr;
    *suffix_len = 0;
  } else {
    *suffix = pct + 1;
    *suffix_len = len - at - 1;
  }
}

int bldr_macro_chpat_match_pattern(const char* text, size_t ws, size_t we, const char* prefix,
                                   size_t plen, const char* suffix, size_t slen, const char** stem,
                                   long* stem_len) {
  // Prefix and suffix must both lie inside the word and must not overlap:
  // a word shorter than the two together never matches.
  if (we - ws < plen + slen) return 0;
  if (prefix && std::strncmp(text + ws, prefix, plen) != 0) return 0;
  if (we < slen) return 0;
  if (suffix && std::strncmp(text + we - slen, suffix, slen) != 0) return 0;
  *stem = text + ws + (prefix ? plen : 0);
  *stem_len =
      static_cast<long>(we - ws) - static_cast<long>(plen) - static_cast<long>(suffix ? slen : 0);
  return 1;
}

int bldr_macro_chpat(int flavor, mf_flex_string_t** value, mf_flex_string_t* pattern,
                     mf_flex_string_t* replacement, mf_flex_string_t** stem_out) {
  const char *prefix = nullptr, *suffix = nullptr;
  size_t plen = 0, slen = 0;
  int no_pct = 1;
  size_t patlen = mf_flex_len(pattern);
  if (patlen)
    bldr_macro_chpat_parse_patstr(pattern->chars, patlen, &prefix, &plen, &suffix, &slen, &no_pct);
  const char* repl = replacement->chars;
  size_t rlen = mf_flex_len(replacement);
  bool no_esc = mf_getenv("TVANE_NO_ESC_PATT_CHARS") != nullptr;
  mf_flex_inline_t b;
  mf_flex_string_t* res = mf_flex_init(&b);
  const char* text = (*value)->chars;
  size_t n = mf_flex_len(*value), i = 0;
  // Room for the usual result at once: the value with each word a little longer.
  if (n > MF_FLEX_INLINE_SIZE / 2) {
    if (mf_flex_string_t* g = mf_utl_grow_flex_string(res, static_cast<long>(n + n / 4 + rlen)))
      res = g;
  }
  while (i < n) {
    size_t ws = i;
    while (i < n && chpat__space(text[i])) ++i;
    if (i > ws) mf_flex_append_n(&res, text + ws, i - ws);
    if (i >= n) break;
    ws = i;
    while (i < n && !chpat__space(text[i])) i += chpat__mblen(text + i);
    if (i > n) i = n;
    size_t we = i;
    if (patlen == 0) {
      mf_flex_append_n(&res, text + ws, we - ws);
      mf_flex_append_n(&res, repl, rlen);
      continue;
    }
    const char* stem;
    long stem_len;
    if (!bldr_macro_chpat_match_pattern(text, ws, we, prefix, plen, suffix, slen, &stem,
                                        &stem_len)) {
      mf_flex_append_n(&res, text + ws, we - ws);
      continue;
    }
    if (no_pct) {
      mf_flex_append_n(&res, stem, static_cast<size_t>(stem_len));
      mf_flex_append_n(&res, repl, rlen);
      continue;
    }
    bool esc = false, stem_used = false;
    for (size_t k = 0; k < rlen; ++k) {
      // Plain characters are copied as one run.
      size_t run = k;
      while (run < rlen && repl[run] != '\\' && repl[run] != '%') ++run;
      if (run > k) {
        mf_flex_append_n(&res, repl + k, run - k);
        esc = false;
        k = run - 1;
        continue;
      }
      char c = repl[k];
      if (c == '\\') {
        bool drop = k + 1 < rlen && repl[k + 1] == '%' && !no_esc;
        if (!drop) mf_flex_append_n(&res, &c, 1);
        esc = !esc;
        continue;
      }
      if (c == '%' && (!esc || no_esc) && !(flavor == BLDR_MACRO_FLAVOR_GNU && stem_used)) {
        mf_flex_append_n(&res, stem, static_cast<size_t>(stem_len));
        stem_used = true;
        esc = false;
        continue;
      }
      mf_flex_append_n(&res, &c, 1);
      esc = false;
    }
    if (stem_out) mf_flex_set(stem_out, stem, static_cast<size_t>(stem_len));
  }
  if (mf_flex_cap(res) > MF_FLEX_INLINE_SIZE && mf_flex_cap(*value) > MF_FLEX_INLINE_SIZE) {
    // Both on the heap: the result takes the value's place.
    mf_flex_free(*value);
    *value = res;
    return 1;
  }
  mf_flex_set(value, res->chars, mf_flex_len(res));
  mf_flex_free(res);
  return 1;
}

}  // extern "C"

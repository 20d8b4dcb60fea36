// mf_flex.cpp - growable strings: doubling growth out of an inline buffer.

#include "mmake/mf_flex.h"

#include <cstring>

#include "ks/pfm.h"
#include "ks/stg.h"

extern "C" {

mf_flex_string_t* mf_flex_init(mf_flex_inline_t* b) {
  b->chars[0] = '\0';
  b->end = b->chars;
  b->limit = b->chars + MF_FLEX_INLINE_SIZE;
  return reinterpret_cast<mf_flex_string_t*>(b);
}

mf_flex_string_t* mf_flex_of(char* chars) {
  return reinterpret_cast<mf_flex_string_t*>(chars - offsetof(mf_flex_string_t, chars));
}

size_t mf_flex_len(const mf_flex_string_t* fs) {
  return static_cast<size_t>(fs->end - fs->chars);
}
size_t mf_flex_cap(const mf_flex_string_t* fs) {
  return static_cast<size_t>(fs->limit - fs->chars);
}

void mf_flex_free(mf_flex_string_t* fs) {
  if (fs && mf_flex_cap(fs) > MF_FLEX_INLINE_SIZE) stg_free(fs);
}

void mf_flex_clear(mf_flex_string_t* fs) {
  fs->end = fs->chars;
  fs->chars[0] = '\0';
}

mf_flex_string_t* mf_utl_grow_flex_string(mf_flex_string_t* fs, long nch) {
  PFM_ASSERT(fs != NULL);
  PFM_ASSERT(nch >= 0);
  if (nch == 0) return fs;
  size_t cap = mf_flex_cap(fs), used = mf_flex_len(fs), need = static_cast<size_t>(nch);
  if (cap - used > need) return fs;
  size_t ncap = cap * 2;
  for (;;) {
    if (ncap <= cap) return nullptr;  // overflow, or a capacity of 0
    if (ncap >= cap + need) break;
    ncap *= 2;
  }
  if (ncap > SIZE_MAX - sizeof(mf_flex_string_t)) return nullptr;
  auto* n = static_cast<mf_flex_string_t*>(stg_malloc(sizeof(mf_flex_string_t) + ncap));
  if (!n) return nullptr;
  std::memcpy(n->chars, fs->chars, used);
  n->end = n->chars + used;
  n->limit = n->chars + ncap;
  *n->end = '\0';
  if (cap > MF_FLEX_INLINE_SIZE) stg_free(fs);
  return n;
}

mf_flex_string_t* mf_utl_grow_flex_string_and_append(mf_flex_string_t* fs, const char* src,
                                                     long nch) {
  mf_flex_string_t* n = mf_utl_grow_flex_string(fs, nch);
  if (!n) return nullptr;
  std::memcpy(n->end, src, static_cast<size_t>(nch));
  n->end += nch;
  *n->end = '\0';
  return n;
}

void mf_utl_modify_flex_string(mf_flex_string_t* fs, size_t pos, size_t o, const char* text,
                               size_t n) {
  char* p = fs->chars + pos;
  if (n > o) {
    size_t tail = static_cast<size_t>(fs->end - (p + o));
    fs->end += n - o;
    *fs->end = '\0';
    std::memmove(p + n, p + o, tail);
    std::memcpy(p, text, n);
  } else {
    std::memmove(p, text, n);
    if (o > n) {
      size_t tail = static_cast<size_t>(fs->end - (p + o));
      std::memmove(p + n, p + o, tail);
      fs->end -= o - n;
      *fs->end = '\0';
    }
  }
}

int mf_flex_append_n(mf_flex_string_t** fsp, const char* text, size_t n) {
  mf_flex_string_t* fs = *fsp;
  size_t room = static_cast<size_t>(fs->limit - fs->end) - 1;
  if (n <= room) {
    std::memcpy(fs->end, text, n);
    fs->end += n;
    *fs->end = '\0';
    return 0;
  }
  std::memcpy(fs->end, text, room);
  fs->end += room;
  *fs->end = '\0';
  mf_flex_string_t* g =
      mf_utl_grow_flex_string_and_append(fs, text + room, static_cast<long>(n - room));
  if (!g) return -1;
  *fsp = g;
  return 0;
}

int mf_flex_append_str(mf_flex_string_t** fsp, const char* text) {
  return mf_flex_append_n(fsp, text, std::strlen(text));
}

int mf_flex_set(mf_flex_string_t** fsp, const char* text, size_t n) {
  mf_flex_clear(*fsp);
  return mf_flex_append_n(fsp, text, n);
}

}  // extern "C"

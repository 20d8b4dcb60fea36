/*
 * bdelta.cpp - writing and applying binary deltas.
 *
 * The encoder holds source and target in memory and indexes the source by
 * a hash of its W-byte windows (W = 6 for small sources, 8 otherwise):
 * one head per bucket, a chain through the positions of the bucket, newest
 * first.  At each target position it tries the continuation of the last
 * copy (the byte after an edit usually lines up again) and at most
 * BD_CHAIN candidates of the bucket, takes the longest match whole
 * (greedy), and grows it backwards over the pending literals.  Very large
 * sources are indexed every few positions; the backward growth recovers
 * the bytes a sparse index skips.
 */
#include <bdm/bdelta.h>

#include <stdlib.h>
#include <string.h>

#include <new>
#include <vector>

namespace {

constexpr uint32_t BD_MAX_COPY = 0x1FFFFFFF;
constexpr uint32_t BD_CHAIN = 48;
constexpr uint32_t BD_MAX_INDEXED = 1u << 24;
constexpr uint32_t BD_EMPTY = 0xFFFFFFFF;
constexpr size_t BD_OUT_BUF = 65536;

/* Buffered writer; remembers the first failure. */
struct bd_out {
  FILE* f;
  uint8_t buf[BD_OUT_BUF];
  size_t n = 0;
  bool failed = false;

  explicit bd_out(FILE* file) : f(file) {}
  void flush() {
    if (n && !failed && fwrite(buf, 1, n, f) != n) failed = true;
    n = 0;
  }
  void put(uint8_t b) {
    if (n == BD_OUT_BUF) flush();
    buf[n++] = b;
  }
  void put(const uint8_t* p, size_t len) {
    while (len) {
      if (n == BD_OUT_BUF) flush();
      size_t k = BD_OUT_BUF - n < len ? BD_OUT_BUF - n : len;
      memcpy(buf + n, p, k);
      n += k, p += k, len -= k;
    }
  }
  void put_be(uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; i--) put(static_cast<uint8_t>(v >> (8 * i)));
  }
};

/* Size of the copy instruction that would carry (off, len). */
unsigned bd_copy_size(uint32_t off, uint32_t len) {
  if (len <= 31 && off <= 0xFFFF) return 3;
  if (len <= 31 && off <= 0xFFFFFF) return 4;
  if (len <= 8191 && off <= 0xFFFFFF) return 5;
  return 8;
}

bool bd_worth(uint32_t off, uint32_t len) {
  return len >= 8 || (len >= 3 && len >= bd_copy_size(off, len));
}

void bd_insert(bd_out& o, const uint8_t* p, size_t n) {
  while (n) {
    size_t k = n > 127 ? 127 : n;
    o.put(static_cast<uint8_t>(k));
    o.put(p, k);
    p += k, n -= k;
  }
}

void bd_copy(bd_out& o, uint32_t off, uint32_t len) {
  switch (bd_copy_size(off, len)) {
    case 3:
      o.put(static_cast<uint8_t>(0x80 | len));
      o.put_be(off, 2);
      break;
    case 4:
      o.put(static_cast<uint8_t>(0xA0 | len));
      o.put_be(off, 3);
      break;
    case 5:
      o.put(static_cast<uint8_t>(0xC0 | (len & 0x1F)));
      o.put_be(off, 3);
      o.put(static_cast<uint8_t>(len >> 5));
      break;
    default:
      o.put(static_cast<uint8_t>(0xE0 | (len & 0x1F)));
      o.put_be(off, 4);
      o.put_be(len >> 5, 3);
      break;
  }
}

/* Equal leading bytes of a and b, at most n. */
uint32_t bd_match(const uint8_t* a, const uint8_t* b, uint32_t n) {
  uint32_t i = 0;
  while (i + 8 <= n) {
    uint64_t x, y;
    memcpy(&x, a + i, 8);
    memcpy(&y, b + i, 8);
    if (x != y) return i + static_cast<uint32_t>(__builtin_ctzll(x ^ y) >> 3);
    i += 8;
  }
  while (i < n && a[i] == b[i]) i++;
  return i;
}

inline uint32_t bd_hash(const uint8_t* p, unsigned w, unsigned bits) {
  uint64_t v = 0;
  memcpy(&v, p, w);
  return static_cast<uint32_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

int bd_finish(bd_out& o) {
  o.put(0);
  o.flush();
  if (!o.failed && fflush(o.f) != 0) o.failed = true;
  return o.failed ? BDELTA_IO : BDELTA_OK;
}

/* Reads exactly n bytes into a fresh buffer (null with *status set). */
uint8_t* bd_read_all(FILE* f, uint32_t n, int* status) {
  uint8_t* p = static_cast<uint8_t*>(malloc(n ? n : 1));
  if (!p) {
    *status = BDELTA_NOMEM;
    return nullptr;
  }
  if (n && fread(p, 1, n, f) != n) {
    free(p);
    *status = BDELTA_IO;
    return nullptr;
  }
  return p;
}

}  // namespace

int bdelta_create_mem(const uint8_t* t, uint32_t tlen, const uint8_t* s, uint32_t slen, FILE* out) {
  bd_out* op = new (std::nothrow) bd_out(out);
  if (!op) return BDELTA_NOMEM;
  bd_out& o = *op;
  struct guard {
    bd_out* p;
    ~guard() { delete p; }
  } g{op};

  o.put(0xEF);
  o.put(0x01);

  if (tlen == slen && bd_match(t, s, tlen) == tlen) {
    for (uint32_t off = 0; off < tlen;) {
      uint32_t k = tlen - off > BD_MAX_COPY ? BD_MAX_COPY : tlen - off;
      bd_copy(o, off, k);
      off += k;
    }
    int rc = bd_finish(o);
    return rc ? rc : BDELTA_EQUAL;
  }
  if (tlen < 6 || slen < 6) {
    bd_insert(o, t, tlen);
    return bd_finish(o);
  }

  const unsigned w = slen >= 4096 && tlen >= 8 ? 8 : 6;
  const uint32_t positions = slen - w + 1;
  const uint32_t step = (positions + BD_MAX_INDEXED - 1) / BD_MAX_INDEXED;
  const uint32_t indexed = (positions + step - 1) / step;
  unsigned bits = 12;
  while (bits < 26 && (1u << bits) < indexed) bits++;

  uint32_t* head = static_cast<uint32_t*>(malloc(sizeof(uint32_t) << bits));
  uint32_t* chain = static_cast<uint32_t*>(malloc(sizeof(uint32_t) * indexed));
  if (!head || !chain) {
    free(head);
    free(chain);
    return BDELTA_NOMEM;
  }
  memset(head, 0xFF, sizeof(uint32_t) << bits);
  /* Slot k stands for source position k * step. The buckets are written in
   * random order over a table far larger than the caches: each is fetched
   * some slots ahead, so the misses overlap instead of queueing. A loaded
   * machine's memory answers slowly: 128 slots ahead built a 16 MB source's
   * index a fifth faster than 32 did. */
  constexpr uint32_t kAhead = 128;
  for (uint32_t k = 0; k < indexed; k++) {
    if (k + kAhead < indexed)
      __builtin_prefetch(&head[bd_hash(s + static_cast<size_t>(k + kAhead) * step, w, bits)], 1, 0);
    uint32_t h = bd_hash(s + static_cast<size_t>(k) * step, w, bits);
    chain[k] = head[h];
    head[h] = k;
  }

  uint32_t p = 0, lit = 0;
  uint64_t last_src_end = UINT64_MAX; /* source end of the last copy */
  while (p + w <= tlen) {
    uint32_t n = tlen - p > BD_MAX_COPY ? BD_MAX_COPY : tlen - p;
    uint32_t best_len = 0, best_off = 0;

    /* The last copy, carried on across the bytes replaced since. */
    if (last_src_end != UINT64_MAX) {
      uint64_t c = last_src_end + (p - lit);
      if (c < slen) {
        uint32_t lim = slen - static_cast<uint32_t>(c) < n ? slen - static_cast<uint32_t>(c) : n;
        uint32_t len = bd_match(t + p, s + c, lim);
        if (len >= w) best_len = len, best_off = static_cast<uint32_t>(c);
      }
    }
    if (best_len < n) {
      uint32_t k = head[bd_hash(t + p, w, bits)];
      for (uint32_t tries = 0; k != BD_EMPTY && tries < BD_CHAIN; tries++, k = chain[k]) {
        uint32_t c = k * step;
        uint32_t lim = slen - c < n ? slen - c : n;
        if (lim <= best_len) continue;
        if (s[c + best_len] != t[p + best_len]) continue;
        uint32_t len = bd_match(t + p, s + c, lim);
        if (len > best_len) {
          best_len = len, best_off = c;
          if (len == n) break;
        }
      }
    }
    /* Grow the match backwards over pending literals; the scan goes on
     * from the original position when it still does not pay. */
    uint32_t start = p;
    if (best_len >= 3) {
      while (start > lit && best_off > 0 && best_len < BD_MAX_COPY &&
             t[start - 1] == s[best_off - 1])
        start--, best_off--, best_len++;
    }
    if (best_len >= 3 && bd_worth(best_off, best_len)) {
      bd_insert(o, t + lit, start - lit);
      bd_copy(o, best_off, best_len);
      p = start + best_len;
      lit = p;
      last_src_end = static_cast<uint64_t>(best_off) + best_len;
      continue;
    }
    p++;
  }
  free(head);
  free(chain);
  bd_insert(o, t + lit, tlen - lit);
  return bd_finish(o);
}

int bdelta_create(FILE* target, uint32_t tlen, FILE* source, uint32_t slen, FILE* out) {
  int status = BDELTA_OK;
  uint8_t* s = bd_read_all(source, slen, &status);
  if (!s) return status;
  uint8_t* t = bd_read_all(target, tlen, &status);
  if (!t) {
    free(s);
    return status;
  }
  status = bdelta_create_mem(t, tlen, s, slen, out);
  free(t);
  free(s);
  return status;
}

namespace {

/* Bytes of a target laid into memory the caller sized; the decoder checks
 * every length against the target's before it puts. */
struct bd_mem_out {
  uint8_t* p;
  size_t n = 0;
  void put(const uint8_t* q, size_t len) {
    memcpy(p + n, q, len);
    n += len;
  }
};

/* Decodes delta d against s into o; BDELTA_OK once exactly target_len bytes
 * came out. */
template <class Out>
int bd_decode(const uint8_t* s, uint32_t slen, const uint8_t* d, size_t dlen, Out& o,
              uint32_t target_len) {
  uint64_t written = 0;
  size_t i = 2;
  auto be = [&](int bytes, uint32_t* v) {
    if (dlen - i < static_cast<size_t>(bytes)) return false;
    uint32_t r = 0;
    for (int k = 0; k < bytes; k++) r = r << 8 | d[i++];
    *v = r;
    return true;
  };
  for (;;) {
    if (i >= dlen) return BDELTA_IO; /* no end byte */
    uint8_t b = d[i++];
    if (b == 0) break;
    if (b < 0x80) {
      if (dlen - i < b || written + b > target_len) return BDELTA_IO;
      o.put(d + i, b);
      i += b;
      written += b;
      continue;
    }
    uint32_t off = 0, h = 0, len = b & 0x1F;
    bool ok;
    switch (b & 0xE0) {
      case 0x80:
        ok = be(2, &off);
        break;
      case 0xA0:
        ok = be(3, &off);
        break;
      case 0xC0:
        ok = be(3, &off) && be(1, &h);
        break;
      default:
        ok = be(4, &off) && be(3, &h);
        break;
    }
    if (!ok) return BDELTA_IO;
    uint64_t l = len + static_cast<uint64_t>(h) * 32;
    if (l == 0 || static_cast<uint64_t>(off) + l > slen || written + l > target_len)
      return BDELTA_IO;
    o.put(s + off, static_cast<size_t>(l));
    written += l;
  }
  return written == target_len ? BDELTA_OK : BDELTA_IO;
}

}  // namespace

int bdelta_apply_mem(const uint8_t* s, uint32_t slen, const uint8_t* d, size_t dlen, FILE* out,
                     uint32_t target_len) {
  if (dlen < 2 || d[0] != 0xEF || d[1] != 0x01) return BDELTA_MAGIC;
  bd_out* op = new (std::nothrow) bd_out(out);
  if (!op) return BDELTA_NOMEM;
  bd_out& o = *op;
  struct guard {
    bd_out* p;
    ~guard() { delete p; }
  } g{op};
  int rc = bd_decode(s, slen, d, dlen, o, target_len);
  if (rc != BDELTA_OK) return rc;
  o.flush();
  if (!o.failed && fflush(out) != 0) o.failed = true;
  return o.failed ? BDELTA_IO : BDELTA_OK;
}

int bdelta_apply_to_buffer(const uint8_t* s, uint32_t slen, const uint8_t* d, size_t dlen,
                           uint8_t* out, uint32_t target_len) {
  if (dlen < 2 || d[0] != 0xEF || d[1] != 0x01) return BDELTA_MAGIC;
  bd_mem_out o{out};
  return bd_decode(s, slen, d, dlen, o, target_len);
}

int bdelta_apply(FILE* source, uint32_t slen, FILE* delta, uint32_t delta_len, FILE* out,
                 uint32_t target_len) {
  int status = BDELTA_OK;
  uint8_t magic[2];
  if (delta_len < 2 || fread(magic, 1, 2, delta) != 2)
    return delta_len < 2 ? BDELTA_MAGIC : BDELTA_IO;
  if (magic[0] != 0xEF || magic[1] != 0x01) return BDELTA_MAGIC;
  uint8_t* d = static_cast<uint8_t*>(malloc(delta_len));
  if (!d) return BDELTA_NOMEM;
  d[0] = magic[0], d[1] = magic[1];
  if (fread(d + 2, 1, delta_len - 2, delta) != delta_len - 2) {
    free(d);
    return BDELTA_IO;
  }
  uint8_t* s = bd_read_all(source, slen, &status);
  if (!s) {
    free(d);
    return status;
  }
  status = bdelta_apply_mem(s, slen, d, delta_len, out, target_len);
  free(s);
  free(d);
  return status;
}

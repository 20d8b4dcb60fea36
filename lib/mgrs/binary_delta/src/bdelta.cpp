/*
 * bdelta.cpp - writing and applying binary deltas.
 *
 * The encoder holds source and target in memory and indexes the source by
 * a hash of its W-byte windows (W = 6 for small sources, 8 otherwise),
 * the positions of each hash bucket side by side (bd_index).  At each
 * target position it tries the continuation of the last
 * copy (the byte after an edit usually lines up again) and at most
 * BD_CHAIN candidates of the bucket, takes the longest match whole
 * (greedy), and grows it backwards over the pending literals.  Very large
 * sources are indexed every few positions; the backward growth recovers
 * the bytes a sparse index skips.
 */
#include <bdm/bdelta.h>

#include <stdlib.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <new>
#include <vector>

namespace {

constexpr uint32_t BD_MAX_COPY = 0x1FFFFFFF;
constexpr uint32_t BD_CHAIN = 48;
constexpr uint32_t BD_MAX_INDEXED = 1u << 24;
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

/* The source's W-byte windows at every step-th position ("slots"), by the
 * hash of their bytes.  A bucket is the windows of one `bits`-bit hash; its
 * slots are what the encoder tries, newest first.  The entries are sorted
 * by bucket, then slot, and each holds its slot with the hash's low byte
 * above it:
 *   bits 0-23   slot (at most 2^24 slots are indexed)
 *   bits 24-31  the hash's low byte (the "tag")
 * The buckets whose hashes agree above the tag form a group; `group[g]` is
 * where group g starts, so a bucket is found by a binary search inside its
 * group, and its slots lie side by side.  Sorted into place partition by
 * partition (the top hash bits), each sort working in the caches: one
 * table of random writes as large as the source's index paid a cache and a
 * page-table miss for nearly every slot. */
struct bd_index {
  uint32_t* entry = nullptr; /* one per slot, as drawn above */
  uint32_t* group = nullptr; /* 2^(bits-8) + 1 starts into entry */
  ~bd_index() {
    free(entry);
    free(group);
  }
};

constexpr uint32_t BD_SLOT_MASK = 0xFFFFFF;
constexpr unsigned BD_TAG_SHIFT = 24;

template <unsigned W>
inline uint32_t bd_hash_w(const uint8_t* p, unsigned bits) {
  uint64_t v = 0;
  memcpy(&v, p, W);
  return static_cast<uint32_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

size_t bd_round_line(size_t n) {
  return (n + 63) & ~static_cast<size_t>(63);
}

/* Stores a gathered line of 16 entries and their 16 low bytes, both
 * aligned, around the caches where the machine can. */
inline void bd_stream_line(uint32_t* to, const uint32_t* entry, uint8_t* to_low,
                           const uint8_t* low) {
#if defined(__SSE2__)
  for (int i = 0; i < 4; i++)
    _mm_stream_si128(reinterpret_cast<__m128i*>(to) + i,
                     _mm_load_si128(reinterpret_cast<const __m128i*>(entry) + i));
  _mm_stream_si128(reinterpret_cast<__m128i*>(to_low),
                   _mm_load_si128(reinterpret_cast<const __m128i*>(low)));
#else
  memcpy(to, entry, 64);
  memcpy(to_low, low, 16);
#endif
}

inline void bd_stream_done() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

/* Fills ix for `indexed` slots of s; false when memory could not be had. */
template <unsigned W>
bool bd_index_build(bd_index& ix, const uint8_t* s, uint32_t step, uint32_t indexed,
                    unsigned bits) {
  const unsigned gbits = bits - 8;                  /* group bits above the tag */
  const unsigned rbits = gbits > 8 ? gbits - 8 : 0; /* group bits within a partition */
  const unsigned pbits = gbits - rbits;             /* partition bits */
  const uint32_t parts = 1u << pbits;
  const unsigned part_shift = 8 + rbits;

  uint32_t part_start[257] = {};
  for (uint32_t k = 0; k < indexed; k++)
    part_start[(bd_hash_w<W>(s + static_cast<size_t>(k) * step, bits) >> part_shift) + 1]++;
  uint32_t largest = 0;
  for (uint32_t p = 0; p < parts; p++) {
    largest = part_start[p + 1] > largest ? part_start[p + 1] : largest;
    part_start[p + 1] += part_start[p];
  }
  ix.entry = static_cast<uint32_t*>(aligned_alloc(64, bd_round_line(sizeof(uint32_t) * indexed)));
  ix.group = static_cast<uint32_t*>(malloc(sizeof(uint32_t) * ((1u << gbits) + 1)));
  /* The group bits below the partition's, beside each entry until sorted:
   * hashing again there would read the source in random order. */
  uint8_t* low = static_cast<uint8_t*>(aligned_alloc(64, bd_round_line(indexed)));
  uint32_t* sorted = static_cast<uint32_t*>(malloc(sizeof(uint32_t) * (largest ? largest : 1)));
  uint8_t* sorted_low = static_cast<uint8_t*>(malloc(largest ? largest : 1));
  struct scratch {
    void *a, *b, *c;
    ~scratch() {
      free(a);
      free(b);
      free(c);
    }
  } sg{low, sorted, sorted_low};
  if (!ix.entry || !ix.group || !low || !sorted || !sorted_low) return false;

  /* Slots go to their partitions in slot order, a cache line of each
   * partition gathered at a time: whole lines are stored past the caches
   * (nothing reads them before the partition's sort), the partial first
   * and last lines of a partition as usual, since a neighbour shares them. */
  constexpr uint32_t kLine = 16;
  struct line {
    alignas(64) uint32_t entry[kLine];
    alignas(16) uint8_t low[kLine];
    uint32_t first; /* entries before it belong to the line's earlier owner */
    uint32_t fill;
  };
  std::vector<line> lines;
  try {
    lines.resize(parts);
  } catch (const std::bad_alloc&) {
    return false;
  }
  uint32_t next[256]; /* where each partition's gathered line starts */
  for (uint32_t p = 0; p < parts; p++) {
    next[p] = part_start[p] & ~(kLine - 1);
    lines[p].first = lines[p].fill = part_start[p] & (kLine - 1);
  }
  const uint32_t rmask = (1u << rbits) - 1;
  for (uint32_t k = 0; k < indexed; k++) {
    const uint32_t h = bd_hash_w<W>(s + static_cast<size_t>(k) * step, bits);
    const uint32_t p = h >> part_shift;
    line& b = lines[p];
    b.entry[b.fill] = (h & 0xFF) << BD_TAG_SHIFT | k;
    b.low[b.fill] = static_cast<uint8_t>(h >> 8 & rmask);
    if (++b.fill < kLine) continue;
    if (b.first) {
      memcpy(ix.entry + next[p] + b.first, b.entry + b.first, sizeof(uint32_t) * (kLine - b.first));
      memcpy(low + next[p] + b.first, b.low + b.first, kLine - b.first);
      b.first = 0;
    } else {
      bd_stream_line(ix.entry + next[p], b.entry, low + next[p], b.low);
    }
    next[p] += kLine;
    b.fill = 0;
  }
  bd_stream_done();
  for (uint32_t p = 0; p < parts; p++) {
    const line& b = lines[p];
    memcpy(ix.entry + next[p] + b.first, b.entry + b.first, sizeof(uint32_t) * (b.fill - b.first));
    memcpy(low + next[p] + b.first, b.low + b.first, b.fill - b.first);
  }

  /* Each partition sorted by the rest of the hash, stably, so that a
   * bucket's slots stay in slot order: by the tag, then by the group bits
   * (two counting sorts of a byte each). */
  for (uint32_t p = 0; p < parts; p++) {
    uint32_t* e = ix.entry + part_start[p];
    const uint8_t* l = low + part_start[p];
    const uint32_t n = part_start[p + 1] - part_start[p];
    uint32_t by_tag[257] = {}, by_low[257] = {};
    for (uint32_t i = 0; i < n; i++) {
      by_tag[(e[i] >> BD_TAG_SHIFT) + 1]++;
      by_low[l[i] + 1]++;
    }
    for (uint32_t k = 0; k < 256; k++) by_tag[k + 1] += by_tag[k], by_low[k + 1] += by_low[k];
    for (uint32_t g = 0; g <= rmask; g++) ix.group[(p << rbits) | g] = part_start[p] + by_low[g];
    if (!rbits) {
      for (uint32_t i = 0; i < n; i++) sorted[by_tag[e[i] >> BD_TAG_SHIFT]++] = e[i];
      memcpy(e, sorted, sizeof(uint32_t) * n);
      continue;
    }
    for (uint32_t i = 0; i < n; i++) {
      const uint32_t at = by_tag[e[i] >> BD_TAG_SHIFT]++;
      sorted[at] = e[i];
      sorted_low[at] = l[i];
    }
    for (uint32_t i = 0; i < n; i++) e[by_low[sorted_low[i]]++] = sorted[i];
  }
  ix.group[1u << gbits] = indexed;
  return true;
}

/* The delta of t against s after the equal and short cases, windows of W
 * bytes (the magic already written). */
template <unsigned W>
int bd_encode(bd_out& o, const uint8_t* t, uint32_t tlen, const uint8_t* s, uint32_t slen) {
  const uint32_t positions = slen - W + 1;
  const uint32_t step = (positions + BD_MAX_INDEXED - 1) / BD_MAX_INDEXED;
  const uint32_t indexed = (positions + step - 1) / step;
  unsigned bits = 12;
  while (bits < 26 && (1u << bits) < indexed) bits++;

  bd_index ix;
  if (!bd_index_build<W>(ix, s, step, indexed, bits)) return BDELTA_NOMEM;
  const uint32_t* entry = ix.entry;

  uint32_t p = 0, lit = 0;
  uint64_t last_src_end = UINT64_MAX; /* source end of the last copy */
  while (p + W <= tlen) {
    uint32_t n = tlen - p > BD_MAX_COPY ? BD_MAX_COPY : tlen - p;
    uint32_t best_len = 0, best_off = 0;

    /* The last copy, carried on across the bytes replaced since. */
    if (last_src_end != UINT64_MAX) {
      uint64_t c = last_src_end + (p - lit);
      if (c < slen) {
        uint32_t lim = slen - static_cast<uint32_t>(c) < n ? slen - static_cast<uint32_t>(c) : n;
        uint32_t len = bd_match(t + p, s + c, lim);
        if (len >= W) best_len = len, best_off = static_cast<uint32_t>(c);
      }
    }
    if (best_len < n) {
      /* The bucket's slots, newest first: the last of its tag's run. */
      const uint32_t h = bd_hash_w<W>(t + p, bits);
      const uint32_t tag = h & 0xFF, lo = ix.group[h >> 8];
      uint32_t i =
          tag == 0xFF
              ? ix.group[(h >> 8) + 1]
              : static_cast<uint32_t>(std::lower_bound(entry + lo, entry + ix.group[(h >> 8) + 1],
                                                       (tag + 1) << BD_TAG_SHIFT) -
                                      entry);
      for (uint32_t tries = 0; i > lo && entry[i - 1] >> BD_TAG_SHIFT == tag && tries < BD_CHAIN;
           tries++) {
        uint32_t c = (entry[--i] & BD_SLOT_MASK) * step;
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
  bd_insert(o, t + lit, tlen - lit);
  return bd_finish(o);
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

  if (slen >= 4096 && tlen >= 8) return bd_encode<8>(o, t, tlen, s, slen);
  return bd_encode<6>(o, t, tlen, s, slen);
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

/* A flat source: copies are bytes of s. */
template <class Sink>
struct bd_flat {
  const uint8_t* s;
  Sink& sink;
  void literal(const uint8_t* q, size_t len) { sink.put(q, len); }
  void copy(uint32_t off, size_t len) { sink.put(s + off, len); }
};

/* Decodes delta d against a source of slen bytes into o (its literal and
 * copy steps, each checked first); BDELTA_OK once exactly target_len bytes
 * came out. */
template <class Out>
int bd_decode(uint32_t slen, const uint8_t* d, size_t dlen, Out& o, uint32_t target_len) {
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
      o.literal(d + i, b);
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
    o.copy(off, static_cast<size_t>(l));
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
  bd_flat<bd_out> flat{s, o};
  int rc = bd_decode(slen, d, dlen, flat, target_len);
  if (rc != BDELTA_OK) return rc;
  o.flush();
  if (!o.failed && fflush(out) != 0) o.failed = true;
  return o.failed ? BDELTA_IO : BDELTA_OK;
}

int bdelta_apply_to_buffer(const uint8_t* s, uint32_t slen, const uint8_t* d, size_t dlen,
                           uint8_t* out, uint32_t target_len) {
  if (dlen < 2 || d[0] != 0xEF || d[1] != 0x01) return BDELTA_MAGIC;
  bd_mem_out o{out};
  bd_flat<bd_mem_out> flat{s, o};
  return bd_decode(slen, d, dlen, flat, target_len);
}

namespace {

/* The target as pieces of memory: literals point into the delta, copies
 * into the source's pieces.  Neighbours of one buffer are joined. */
struct bd_piece_out {
  const bdelta_piece* src;
  const uint64_t* starts; /* starts[i]: where source piece i begins; then slen */
  size_t count;           /* source pieces */
  uint32_t delta_buffer;
  std::vector<bdelta_piece>& out;
  size_t at = 0; /* the source piece the last copy ended in */

  void emit(const uint8_t* q, uint32_t len, uint32_t buffer) {
    if (!out.empty()) {
      bdelta_piece& b = out.back();
      if (b.buffer == buffer && b.data + b.len == q) {
        b.len += len;
        return;
      }
    }
    out.push_back(bdelta_piece{q, len, buffer});
  }
  void literal(const uint8_t* q, size_t len) { emit(q, static_cast<uint32_t>(len), delta_buffer); }
  void copy(uint32_t off, size_t len) {
    /* Copies mostly run forward through the source: try where the last
     * one ended before searching. */
    if (!(at < count && starts[at] <= off && off < starts[at + 1])) {
      if (at + 1 < count && starts[at + 1] <= off && off < starts[at + 2])
        at++;
      else
        at = static_cast<size_t>(std::upper_bound(starts, starts + count + 1, off) - starts) - 1;
    }
    uint64_t o = off;
    while (len) {
      const bdelta_piece& p = src[at];
      const uint64_t skip = o - starts[at];
      const uint64_t take = p.len - skip < len ? p.len - skip : len;
      emit(p.data + skip, static_cast<uint32_t>(take), p.buffer);
      o += take;
      len -= static_cast<size_t>(take);
      if (o == starts[at + 1] && at + 1 < count) at++;
    }
  }
};

}  // namespace

int bdelta_apply_pieces(const std::vector<bdelta_piece>& source, uint32_t slen, const uint8_t* d,
                        size_t dlen, uint32_t delta_buffer, std::vector<bdelta_piece>* target,
                        uint32_t target_len) {
  if (dlen < 2 || d[0] != 0xEF || d[1] != 0x01) return BDELTA_MAGIC;
  target->clear();
  try {
    std::vector<uint64_t> starts(source.size() + 1);
    uint64_t sum = 0;
    for (size_t i = 0; i < source.size(); i++) starts[i] = sum, sum += source[i].len;
    starts[source.size()] = sum;
    if (sum != slen) return BDELTA_IO;
    bd_piece_out o{source.data(), starts.data(), source.size(), delta_buffer, *target};
    return bd_decode(slen, d, dlen, o, target_len);
  } catch (const std::bad_alloc&) {
    return BDELTA_NOMEM;
  }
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

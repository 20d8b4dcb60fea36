/*
 * tvgz.cpp - gzip framing over zlib's raw streams, and the compress
 * (LZW) reader.
 */
#include <tvgz/tvgz.h>

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include <zlib.h>

#include "os/bytes.h"

namespace {

/* Buffered input with put-back of the bytes a caller already read. */
struct tvgz_in {
  FILE* f;
  uint8_t buf[TVGZ_BLOCK];
  size_t pos = 0, len = 0;
  bool eof = false, error = false;

  tvgz_in(FILE* file, const uint8_t* pre, size_t npre) : f(file) {
    if (npre) memcpy(buf, pre, npre);
    len = npre;
  }
  /* Refills an empty buffer; false at end of input or on error. */
  bool fill() {
    if (pos < len) return true;
    if (eof || error) return false;
    pos = 0;
    len = fread(buf, 1, sizeof buf, f);
    if (len == 0) {
      if (ferror(f))
        error = true;
      else
        eof = true;
      return false;
    }
    return true;
  }
  int get() {
    if (!fill()) return -1;
    return buf[pos++];
  }
};

bool tvgz_put(FILE* out, const void* p, size_t n) {
  return n == 0 || fwrite(p, 1, n, out) == n;
}

int tvgz_eof_status(const tvgz_in& in, std::string* err) {
  if (in.error) return TVGZ_READ;
  *err = "unexpected end of file";
  return TVGZ_DATA;
}

/* Reads a member header after its magic; 0 or a status. */
int tvgz_header(tvgz_in& in, std::string* err, std::string* extra = nullptr) {
  if (extra) extra->clear();
  int b[8];
  for (int& x : b)
    if ((x = in.get()) < 0) return tvgz_eof_status(in, err);
  if (b[0] != 8) {
    *err = "unknown compression method";
    return TVGZ_DATA;
  }
  int flags = b[1];
  if (flags & 0xE0) {
    *err = "unknown header flags set";
    return TVGZ_DATA;
  }
  if (flags & 0x04) { /* extra field */
    int lo = in.get(), hi = in.get();
    if (lo < 0 || hi < 0) return tvgz_eof_status(in, err);
    for (int n = lo | hi << 8; n > 0; n--) {
      int c = in.get();
      if (c < 0) return tvgz_eof_status(in, err);
      if (extra) extra->push_back(static_cast<char>(c));
    }
  }
  for (int bit : {0x08, 0x10}) { /* name, comment */
    if (!(flags & bit)) continue;
    int c;
    while ((c = in.get()) > 0) {
    }
    if (c < 0) return tvgz_eof_status(in, err);
  }
  if (flags & 0x02) /* header CRC */
    for (int i = 0; i < 2; i++)
      if (in.get() < 0) return tvgz_eof_status(in, err);
  return TVGZ_OK;
}

/* Where inflate writes: a block passed on to a stream each step. */
struct tvgz_file_sink {
  FILE* out;
  std::vector<uint8_t> buf = std::vector<uint8_t>(TVGZ_BLOCK);
  uint8_t* window(size_t* avail) {
    *avail = buf.size();
    return buf.data();
  }
  bool took(const uint8_t* p, size_t n) { return tvgz_put(out, p, n); }
};

/* Where inflate writes: a block of the caller's size handed to its
 * function each step. */
struct tvgz_call_sink {
  tvgz_sink_fn put;
  void* ctx;
  std::vector<uint8_t> buf;
  uint8_t* window(size_t* avail) {
    *avail = buf.size();
    return buf.data();
  }
  bool took(const uint8_t* p, size_t n) { return n == 0 || put(ctx, p, n); }
};

/* Inflates one member's deflate data and checks its trailer.  The sink's
 * window is handed on when full, at the member's end, or before an error
 * is returned (what came before the damage is kept). */
template <class Sink>
int tvgz_member(tvgz_in& in, Sink& out, std::string* err) {
  z_stream z;
  memset(&z, 0, sizeof z);
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return TVGZ_MEM;
  uLong crc = crc32(0L, Z_NULL, 0);
  uint32_t size = 0;
  int status = TVGZ_OK;
  size_t avail = 0, used = 0;
  uint8_t* w = out.window(&avail);
  for (;;) {
    if (!in.fill()) {
      status = tvgz_eof_status(in, err);
      break;
    }
    z.next_in = in.buf + in.pos;
    z.avail_in = static_cast<uInt>(in.len - in.pos);
    int zr;
    bool full;
    do {
      z.next_out = w + used;
      z.avail_out = static_cast<uInt>(avail - used);
      zr = inflate(&z, Z_NO_FLUSH);
      if (zr == Z_NEED_DICT || zr == Z_DATA_ERROR) {
        *err = z.msg ? z.msg : "data error";
        status = TVGZ_DATA;
        break;
      }
      if (zr == Z_MEM_ERROR) {
        status = TVGZ_MEM;
        break;
      }
      size_t n = avail - used - z.avail_out;
      crc = crc32(crc, w + used, static_cast<uInt>(n));
      size += static_cast<uint32_t>(n);
      used += n;
      full = used == avail;
      if (full) {
        if (!out.took(w, used)) {
          used = 0;
          status = TVGZ_WRITE;
          break;
        }
        used = 0;
        w = out.window(&avail);
      }
    } while (zr != Z_STREAM_END && (z.avail_in > 0 || full));
    in.pos = in.len - z.avail_in;
    if (status != TVGZ_OK || zr == Z_STREAM_END) break;
  }
  if (used && !out.took(w, used) && status == TVGZ_OK) status = TVGZ_WRITE;
  inflateEnd(&z);
  if (status != TVGZ_OK) return status;
  uint8_t t[8];
  for (uint8_t& x : t) {
    int c = in.get();
    if (c < 0) return tvgz_eof_status(in, err);
    x = static_cast<uint8_t>(c);
  }
  uint32_t want_crc = os_le32(t);
  uint32_t want_len = os_le32(t + 4);
  if (want_crc != static_cast<uint32_t>(crc)) {
    *err = "incorrect data check";
    return TVGZ_DATA;
  }
  if (want_len != size) {
    *err = "incorrect length check";
    return TVGZ_DATA;
  }
  return TVGZ_OK;
}

/* True when the n bytes at p hold at least 7.97 bits a byte (random or
 * already compressed bytes come near 8; text and programs stay far below). */
bool tvgz_incompressible(const uint8_t* p, size_t n) {
  uint32_t count[256] = {};
  for (size_t i = 0; i < n; i++) count[p[i]]++;
  double bits = 0;
  const double total = static_cast<double>(n);
  for (uint32_t c : count) {
    if (c) bits -= static_cast<double>(c) * std::log2(static_cast<double>(c) / total);
  }
  return bits >= 7.97 * total;
}

}  // namespace

namespace {

/* One member: the header (name field when name, extra field when nextra),
 * then up to `limit` bytes of in deflated at level, then the trailer. */
int tvgz_write_member(FILE* in, uint64_t limit, FILE* out, const char* name, const uint8_t* extra,
                      size_t nextra, int level, std::string* err) {
  z_stream z;
  memset(&z, 0, sizeof z);
  if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return TVGZ_MEM;
  uint8_t head[10] = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 0x0B};
  head[3] = static_cast<uint8_t>((name ? 0x08 : 0) | (nextra ? 0x04 : 0));
  uint8_t xlen[2] = {static_cast<uint8_t>(nextra), static_cast<uint8_t>(nextra >> 8)};
  int status = TVGZ_OK;
  if (!tvgz_put(out, head, sizeof head) ||
      (nextra && (!tvgz_put(out, xlen, 2) || !tvgz_put(out, extra, nextra))) ||
      (name && !tvgz_put(out, name, strlen(name) + 1)))
    status = TVGZ_WRITE;
  std::vector<uint8_t> ibuf(TVGZ_BLOCK), obuf(TVGZ_BLOCK);
  uLong crc = crc32(0L, Z_NULL, 0);
  uint32_t size = 0;
  bool done = false;
  /* Data that deflate cannot shrink (compressed or random bytes) is stored
   * instead of searched for matches that are not there: each block read is
   * stored when its bytes are spread almost evenly (an order-0 entropy that
   * leaves Huffman coding nothing to gain), else deflated at `level`. */
  int current = level;
  auto switch_level = [&](int to) {
    int zr;
    do {
      z.next_out = obuf.data();
      z.avail_out = static_cast<uInt>(obuf.size());
      zr = deflateParams(&z, to, Z_DEFAULT_STRATEGY);
      if (zr != Z_OK && zr != Z_BUF_ERROR) {
        *err = z.msg ? z.msg : "stream error";
        return TVGZ_DATA;
      }
      if (!tvgz_put(out, obuf.data(), obuf.size() - z.avail_out)) return TVGZ_WRITE;
    } while (zr == Z_BUF_ERROR || z.avail_out == 0);
    current = to;
    return TVGZ_OK;
  };
  while (status == TVGZ_OK && !done) {
    const size_t want = limit < ibuf.size() ? static_cast<size_t>(limit) : ibuf.size();
    size_t n = want ? fread(ibuf.data(), 1, want, in) : 0;
    limit -= n;
    if (n < ibuf.size()) {
      if (ferror(in)) {
        status = TVGZ_READ;
        break;
      }
      done = true;
    }
    if (level > 0 && n == ibuf.size()) {
      const int next = tvgz_incompressible(ibuf.data(), n) ? 0 : level;
      if (next != current && (status = switch_level(next)) != TVGZ_OK) break;
    }
    crc = crc32(crc, ibuf.data(), static_cast<uInt>(n));
    size += static_cast<uint32_t>(n);
    z.next_in = ibuf.data();
    z.avail_in = static_cast<uInt>(n);
    int flush = done ? Z_FINISH : Z_NO_FLUSH;
    int zr;
    do {
      z.next_out = obuf.data();
      z.avail_out = static_cast<uInt>(obuf.size());
      zr = deflate(&z, flush);
      if (zr == Z_STREAM_ERROR) {
        *err = z.msg ? z.msg : "stream error";
        status = TVGZ_DATA;
        break;
      }
      if (!tvgz_put(out, obuf.data(), obuf.size() - z.avail_out)) {
        status = TVGZ_WRITE;
        break;
      }
    } while (z.avail_out == 0 || (flush == Z_FINISH && zr != Z_STREAM_END));
  }
  deflateEnd(&z);
  if (status != TVGZ_OK) return status;
  uint8_t t[8];
  os_put_le32(t, static_cast<uint32_t>(crc));
  os_put_le32(t + 4, size);
  if (!tvgz_put(out, t, sizeof t)) return TVGZ_WRITE;
  return TVGZ_OK;
}

}  // namespace

int tvgz_compress(FILE* in, FILE* out, const char* name, int level, std::string* err) {
  return tvgz_write_member(in, UINT64_MAX, out, name, nullptr, 0, level, err);
}

int tvgz_compress_part(FILE* in, uint64_t n, FILE* out, const uint8_t* extra, size_t nextra,
                       int level, std::string* err) {
  if (nextra > 0xFFFF) return TVGZ_DATA;
  return tvgz_write_member(in, n, out, nullptr, extra, nextra, level, err);
}

int tvgz_decompress_member(FILE* in, FILE* out, std::string* extra, std::string* err) {
  tvgz_in r(in, nullptr, 0);
  if (r.get() != 0x1F || r.get() != 0x8B) {
    if (r.error) return TVGZ_READ;
    *err = "not in gzip format";
    return TVGZ_DATA;
  }
  int st = tvgz_header(r, err, extra);
  tvgz_file_sink sink{out};
  if (st == TVGZ_OK) st = tvgz_member(r, sink, err);
  return st;
}

int tvgz_decompress_member_to(FILE* in, tvgz_sink_fn put, void* ctx, size_t block,
                              std::string* extra, std::string* err) {
  tvgz_in r(in, nullptr, 0);
  if (r.get() != 0x1F || r.get() != 0x8B) {
    if (r.error) return TVGZ_READ;
    *err = "not in gzip format";
    return TVGZ_DATA;
  }
  int st = tvgz_header(r, err, extra);
  if (st != TVGZ_OK) return st;
  tvgz_call_sink sink{put, ctx, {}};
  try {
    sink.buf.resize(block ? block : TVGZ_BLOCK);
  } catch (const std::bad_alloc&) {
    return TVGZ_MEM;
  }
  return tvgz_member(r, sink, err);
}

int tvgz_decompress(FILE* in, FILE* out, const uint8_t* pre, size_t npre, bool transparent,
                    std::string* err) {
  tvgz_in r(in, pre, npre > 2 ? 2 : npre);
  bool first = true;
  for (;;) {
    int a = r.get();
    if (a < 0) {
      if (r.error) return TVGZ_READ;
      if (first && !transparent) {
        *err = "unexpected end of file";
        return TVGZ_DATA;
      }
      return TVGZ_OK;
    }
    int b = r.get();
    if (a != 0x1F || b != 0x8B) {
      if (r.error) return TVGZ_READ;
      if (!first) return TVGZ_OK; /* bytes after the last member are ignored */
      if (!transparent) {
        *err = "not in gzip format";
        return TVGZ_DATA;
      }
      /* Not gzip: the input is copied as it stands. */
      uint8_t two[2] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
      if (!tvgz_put(out, two, b < 0 ? 1 : 2)) return TVGZ_WRITE;
      while (r.fill()) {
        if (!tvgz_put(out, r.buf + r.pos, r.len - r.pos)) return TVGZ_WRITE;
        r.pos = r.len;
      }
      return r.error ? TVGZ_READ : TVGZ_OK;
    }
    first = false;
    int st = tvgz_header(r, err);
    tvgz_file_sink sink{out};
    if (st == TVGZ_OK) st = tvgz_member(r, sink, err);
    if (st != TVGZ_OK) return st;
  }
}

int tvgz_unlzw(FILE* in, FILE* out, std::string* err) {
  tvgz_in r(in, nullptr, 0);
  int flags = r.get();
  if (flags < 0) {
    *err = "open";
    return r.error ? TVGZ_READ : TVGZ_DATA;
  }
  const unsigned maxbits = flags & 0x1F;
  const bool block_mode = (flags & 0x80) != 0;
  if (maxbits < 9 || maxbits > 16 || (flags & 0x60)) {
    *err = "open";
    return TVGZ_DATA;
  }
  const uint32_t maxmaxcode = 1u << maxbits;
  std::vector<uint16_t> prefix(maxmaxcode, 0);
  std::vector<uint8_t> suffix(maxmaxcode, 0), stack(maxmaxcode + 1);
  for (unsigned i = 0; i < 256; i++) suffix[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> obuf;
  obuf.reserve(TVGZ_BLOCK);
  auto flush = [&]() {
    bool ok = tvgz_put(out, obuf.data(), obuf.size());
    obuf.clear();
    return ok;
  };

  unsigned n_bits = 9;
  uint32_t maxcode = (1u << n_bits) - 1;
  uint32_t free_ent = block_mode ? 257 : 256;
  int32_t oldcode = -1;
  uint8_t finchar = 0;
  /* Bit reader: codes are read least significant bit first; a change of
   * code width or a clear skips to the end of the current group of
   * eight codes, counted from the last such skip. */
  uint64_t bitpos = 0, group_base = 0;
  std::vector<uint8_t> data; /* bytes from data_off on */
  uint64_t data_off = 0;
  auto have = [&](uint64_t nbytes) { /* bytes [data_off, nbytes) present */
                                     while (data_off + data.size() < nbytes) {
                                       if (!r.fill()) return false;
                                       data.insert(data.end(), r.buf + r.pos, r.buf + r.len);
                                       r.pos = r.len;
                                     }
                                     return true;
  };
  auto align = [&]() {
    uint64_t group = n_bits * 8ull;
    uint64_t rel = bitpos - group_base;
    rel = (rel + group - 1) / group * group;
    bitpos = group_base = group_base + rel;
  };
  for (;;) {
    if (free_ent > maxcode && n_bits < maxbits + 1) {
      align();
      ++n_bits;
      maxcode = n_bits == maxbits ? maxmaxcode : (1u << n_bits) - 1;
    }
    /* Drop consumed bytes now and then. */
    uint64_t byte = bitpos >> 3;
    if (byte > data_off + 65536 && byte <= data_off + data.size()) {
      data.erase(data.begin(), data.begin() + static_cast<ptrdiff_t>(byte - data_off));
      data_off = byte;
    }
    if (!have((bitpos + n_bits + 7) >> 3)) break; /* no whole code left: the end */
    uint32_t code = 0;
    for (unsigned i = 0; i < n_bits; i++) {
      uint64_t b = bitpos + i;
      code |= static_cast<uint32_t>((data[(b >> 3) - data_off] >> (b & 7)) & 1) << i;
    }
    bitpos += n_bits;
    if (oldcode == -1) {
      if (code >= 256) {
        *err = "read";
        return TVGZ_DATA;
      }
      finchar = static_cast<uint8_t>(code);
      oldcode = static_cast<int32_t>(code);
      obuf.push_back(finchar);
      continue;
    }
    if (code == 256 && block_mode) {
      std::fill(prefix.begin(), prefix.begin() + 256, 0);
      free_ent = 256;
      align();
      n_bits = 9;
      maxcode = (1u << n_bits) - 1;
      continue;
    }
    uint32_t incode = code;
    size_t sp = stack.size();
    if (code >= free_ent) {
      if (code > free_ent) {
        *err = "read";
        return TVGZ_DATA;
      }
      stack[--sp] = finchar;
      code = static_cast<uint32_t>(oldcode);
    }
    while (code >= 256) {
      if (sp == 0 || code >= maxmaxcode) {
        *err = "read";
        return TVGZ_DATA;
      }
      stack[--sp] = suffix[code];
      code = prefix[code];
    }
    if (sp == 0) {
      *err = "read";
      return TVGZ_DATA;
    }
    stack[--sp] = finchar = suffix[code];
    obuf.insert(obuf.end(), stack.begin() + static_cast<ptrdiff_t>(sp), stack.end());
    if (free_ent < maxmaxcode) {
      prefix[free_ent] = static_cast<uint16_t>(oldcode);
      suffix[free_ent] = finchar;
      free_ent++;
    }
    oldcode = static_cast<int32_t>(incode);
    if (obuf.size() >= TVGZ_BLOCK && !flush()) return TVGZ_WRITE;
  }
  if (r.error) return TVGZ_READ;
  if (!flush()) return TVGZ_WRITE;
  return TVGZ_OK;
}

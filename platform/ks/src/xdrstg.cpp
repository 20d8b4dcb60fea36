// xdrstg.cpp - XDR streams in memory (big-endian, 4-byte units).

#include "ks/xdrstg.h"

#include "ks/stg.h"

#include <cstring>
#include <new>
#include <vector>

struct xdrstg {
  int op;                       // XDRSTG_ENCODE, _DECODE or _FREE
  std::vector<uint8_t> out;     // encoded bytes (encode)
  const uint8_t* in = nullptr;  // caller's bytes (decode)
  size_t in_len = 0;
  size_t pos = 0;  // bytes read (decode)
};

namespace {

int xdr__put(xdrstg_t* x, const void* p, size_t n) {
  try {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    x->out.insert(x->out.end(), b, b + n);
    size_t pad = (4 - n % 4) % 4;
    x->out.insert(x->out.end(), pad, 0);
  } catch (...) {
    return 0;
  }
  return 1;
}

int xdr__get(xdrstg_t* x, void* p, size_t n) {
  size_t padded = n + (4 - n % 4) % 4;
  if (padded < n || x->in_len - x->pos < padded) return 0;
  if (p) std::memcpy(p, x->in + x->pos, n);
  x->pos += padded;
  return 1;
}

int xdr__u32(xdrstg_t* x, uint32_t* v) {
  uint8_t b[4];
  if (x->op == XDRSTG_ENCODE) {
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(*v >> (8 * (3 - i)));
    return xdr__put(x, b, 4);
  }
  if (x->op == XDRSTG_DECODE) {
    if (!xdr__get(x, b, 4)) return 0;
    *v = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    return 1;
  }
  return 1;
}

int xdr__u64(xdrstg_t* x, uint64_t* v) {
  uint32_t hi = static_cast<uint32_t>(*v >> 32), lo = static_cast<uint32_t>(*v);
  if (!xdr__u32(x, &hi) || !xdr__u32(x, &lo)) return 0;
  if (x->op == XDRSTG_DECODE) *v = uint64_t(hi) << 32 | lo;
  return 1;
}

}  // namespace

extern "C" {

xdrstg_t* xdrstg_create(size_t size) {
  auto* x = new (std::nothrow) xdrstg;
  if (!x) return nullptr;
  x->op = XDRSTG_ENCODE;
  try {
    x->out.reserve(size);
  } catch (...) {
    delete x;
    return nullptr;
  }
  return x;
}

xdrstg_t* xdrstg_create_decode_buf(const void* buf, size_t len) {
  if (!buf && len) return nullptr;
  auto* x = new (std::nothrow) xdrstg;
  if (!x) return nullptr;
  x->op = XDRSTG_DECODE;
  x->in = static_cast<const uint8_t*>(buf);
  x->in_len = len;
  return x;
}

xdrstg_t* xdrstg_create_free(void) {
  auto* x = new (std::nothrow) xdrstg;
  if (x) x->op = XDRSTG_FREE;
  return x;
}

void xdrstg_destroy(xdrstg_t* x) {
  delete x;
}

int xdrstg_getop(const xdrstg_t* x) {
  return x->op;
}

const void* xdrstg_getbuf(const xdrstg_t* x, size_t* len) {
  if (len) *len = x->out.size();
  return x->out.data();
}

size_t xdrstg_getpos(const xdrstg_t* x) {
  return x->op == XDRSTG_ENCODE ? x->out.size() : x->pos;
}

size_t xdrstg_remaining(const xdrstg_t* x) {
  return x->op == XDRSTG_DECODE ? x->in_len - x->pos : 0;
}

int xdrstg_uint32(xdrstg_t* x, uint32_t* v) {
  return x && v && xdr__u32(x, v);
}

int xdrstg_int32(xdrstg_t* x, int32_t* v) {
  if (!x || !v) return 0;
  uint32_t u = static_cast<uint32_t>(*v);
  if (!xdr__u32(x, &u)) return 0;
  *v = static_cast<int32_t>(u);
  return 1;
}

int xdrstg_uint64(xdrstg_t* x, uint64_t* v) {
  return x && v && xdr__u64(x, v);
}

int xdrstg_int64(xdrstg_t* x, int64_t* v) {
  if (!x || !v) return 0;
  uint64_t u = static_cast<uint64_t>(*v);
  if (!xdr__u64(x, &u)) return 0;
  *v = static_cast<int64_t>(u);
  return 1;
}

int xdrstg_bool(xdrstg_t* x, int* v) {
  if (!x || !v) return 0;
  uint32_t u = *v ? 1 : 0;
  if (!xdr__u32(x, &u)) return 0;
  if (x->op == XDRSTG_DECODE) {
    if (u > 1) return 0;
    *v = static_cast<int>(u);
  }
  return 1;
}

int xdrstg_opaque(xdrstg_t* x, void* buf, uint32_t len) {
  if (!x || (!buf && len)) return 0;
  if (x->op == XDRSTG_ENCODE) return xdr__put(x, buf, len);
  if (x->op == XDRSTG_DECODE) return xdr__get(x, buf, len);
  return 1;
}

int xdrstg_bytes(xdrstg_t* x, uint8_t** buf, uint32_t* len, uint32_t max) {
  if (!x || !buf || !len) return 0;
  if (x->op == XDRSTG_FREE) {
    stg_free(*buf);
    *buf = nullptr;
    return 1;
  }
  uint32_t n = *len;
  if (!xdr__u32(x, &n) || n > max) return 0;
  if (x->op == XDRSTG_ENCODE) return (n == 0 || *buf) && xdr__put(x, *buf, n);
  if (x->in_len - x->pos < n) return 0;  // refuse before allocating
  bool allocated = false;
  if (!*buf) {
    *buf = static_cast<uint8_t*>(stg_malloc(n));
    if (!*buf) return 0;
    allocated = true;
  }
  if (!xdr__get(x, *buf, n)) {
    if (allocated) {
      stg_free(*buf);
      *buf = nullptr;
    }
    return 0;
  }
  *len = n;
  return 1;
}

int xdrstg_string(xdrstg_t* x, char** s, uint32_t max) {
  if (!x || !s) return 0;
  if (x->op == XDRSTG_FREE) {
    stg_free(*s);
    *s = nullptr;
    return 1;
  }
  if (x->op == XDRSTG_ENCODE) {
    size_t n = *s ? std::strlen(*s) : 0;
    if (n > max) return 0;
    uint32_t len = static_cast<uint32_t>(n);
    return xdr__u32(x, &len) && xdr__put(x, *s ? *s : "", n);
  }
  uint32_t n = 0;
  if (!xdr__u32(x, &n) || n > max || x->in_len - x->pos < n) return 0;
  if (std::memchr(x->in + x->pos, '\0', n)) return 0;
  bool allocated = false;
  if (!*s) {
    *s = static_cast<char*>(stg_malloc(size_t(n) + 1));
    if (!*s) return 0;
    allocated = true;
  }
  if (!xdr__get(x, *s, n)) {
    if (allocated) {
      stg_free(*s);
      *s = nullptr;
    }
    return 0;
  }
  (*s)[n] = '\0';
  return 1;
}

}  // extern "C"

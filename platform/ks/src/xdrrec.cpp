// XDR record streams over caller callbacks (see ks/xdrrec.h for the wire
// layout).  The stream keeps:
//   out      the bytes not yet written: closed fragments, then the open
//            fragment's header slot (4 bytes at frag_at) and its bytes;
//   in       bytes read from the peer and not yet taken into a record;
//   rec      the current received record, whole; rec_pos is the read point.
// A failed receive sets `broken`: the stream no longer knows where a record
// starts, so every later receive fails too.
#include "ks/xdrrec.h"

#include <errno.h>

#include <cstring>
#include <new>
#include <vector>

struct ks_xdrrec {
  void* handle;              // passed to both callbacks
  ks_xdrrec_io_fn readit;    // fills the input buffer
  ks_xdrrec_io_fn writeit;   // drains the output buffer
  unsigned sendsize;         // fragment size for sending
  unsigned recvsize;         // bytes asked of one read
  size_t limit;              // largest record received
  int op;                    // caller's direction
  bool broken;               // a receive failed mid-record
  std::vector<uint8_t> out;  // see above
  size_t frag_at;            // offset of the open fragment's header in out
  std::vector<uint8_t> in;   // raw input not yet parsed
  size_t in_pos;             // parse point in `in`
  std::vector<uint8_t> rec;  // current record
  size_t rec_pos;            // read point in rec
  bool have_rec;             // rec holds a record that skiprecord must drop
};

namespace {

void xdrrec__put_u32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

uint32_t xdrrec__get_u32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Writes all of out; 1 on success.
int xdrrec__flush(ks_xdrrec_t* x, size_t upto) {
  size_t done = 0;
  while (done < upto) {
    size_t chunk = upto - done;
    if (chunk > 0x40000000u) chunk = 0x40000000u;
    int n = x->writeit(x->handle, reinterpret_cast<char*>(x->out.data() + done), int(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      x->out.erase(x->out.begin(), x->out.begin() + long(done));
      x->frag_at -= done;
      return 0;
    }
    done += size_t(n);
  }
  x->out.erase(x->out.begin(), x->out.begin() + long(done));
  x->frag_at -= done;
  return 1;
}

// Closes the open fragment (last or not) and opens a new header slot.
void xdrrec__close_frag(ks_xdrrec_t* x, bool last) {
  size_t len = x->out.size() - x->frag_at - 4;
  xdrrec__put_u32(x->out.data() + x->frag_at, uint32_t(len) | (last ? KS_XDRREC_LAST_FRAG : 0));
  x->frag_at = x->out.size();
  x->out.resize(x->out.size() + 4);
}

// Makes at least n raw input bytes available after in_pos; 1 on success.
int xdrrec__fill(ks_xdrrec_t* x, size_t n) {
  if (x->in_pos > 0 && x->in_pos == x->in.size()) {
    x->in.clear();
    x->in_pos = 0;
  } else if (x->in_pos > x->recvsize) {
    x->in.erase(x->in.begin(), x->in.begin() + long(x->in_pos));
    x->in_pos = 0;
  }
  while (x->in.size() - x->in_pos < n) {
    size_t had = x->in.size();
    x->in.resize(had + x->recvsize);
    int got = x->readit(x->handle, reinterpret_cast<char*>(x->in.data() + had), int(x->recvsize));
    if (got < 0 && errno == EINTR) {
      x->in.resize(had);
      continue;
    }
    if (got <= 0) {
      x->in.resize(had);
      return 0;
    }
    x->in.resize(had + size_t(got));
  }
  return 1;
}

}  // namespace

extern "C" {

ks_xdrrec_t* ks_xdrrec_create(unsigned sendsize, unsigned recvsize, void* handle,
                              ks_xdrrec_io_fn readit, ks_xdrrec_io_fn writeit) {
  if (!readit || !writeit) return nullptr;
  ks_xdrrec_t* x = new (std::nothrow) ks_xdrrec_t();
  if (!x) return nullptr;
  x->handle = handle;
  x->readit = readit;
  x->writeit = writeit;
  x->sendsize = sendsize ? sendsize : KS_XDRREC_DEFAULT_BUFSIZE;
  x->recvsize = recvsize ? recvsize : KS_XDRREC_DEFAULT_BUFSIZE;
  x->limit = KS_XDRREC_DEFAULT_LIMIT;
  x->op = KS_XDRREC_ENCODE;
  x->out.resize(4);  // the first fragment's header slot
  x->frag_at = 0;
  return x;
}

void ks_xdrrec_destroy(ks_xdrrec_t* x) {
  delete x;
}

void ks_xdrrec_setop(ks_xdrrec_t* x, int op) {
  x->op = op;
}
int ks_xdrrec_getop(const ks_xdrrec_t* x) {
  return x->op;
}
void ks_xdrrec_set_limit(ks_xdrrec_t* x, size_t limit) {
  x->limit = limit ? limit : KS_XDRREC_DEFAULT_LIMIT;
}

int ks_xdrrec_putbytes(ks_xdrrec_t* x, const void* buf, size_t len) {
  const uint8_t* p = static_cast<const uint8_t*>(buf);
  while (len > 0) {
    size_t open = x->out.size() - x->frag_at - 4;
    size_t room = x->sendsize - open;
    size_t n = len < room ? len : room;
    x->out.insert(x->out.end(), p, p + n);
    p += n;
    len -= n;
    if (x->out.size() - x->frag_at - 4 == x->sendsize) {
      // A full fragment leaves now, so a long record needs no long buffer.
      xdrrec__close_frag(x, false);
      if (!xdrrec__flush(x, x->frag_at)) return 0;
    }
  }
  return 1;
}

int ks_xdrrec_endofrecord(ks_xdrrec_t* x, int sendnow) {
  xdrrec__close_frag(x, true);
  if (!sendnow) return 1;
  return xdrrec__flush(x, x->frag_at);
}

int ks_xdrrec_skiprecord(ks_xdrrec_t* x) {
  if (x->broken) return 0;
  x->rec.clear();
  x->rec_pos = 0;
  x->have_rec = false;
  for (;;) {
    if (!xdrrec__fill(x, 4)) break;
    uint32_t hdr = xdrrec__get_u32(x->in.data() + x->in_pos);
    size_t len = hdr & ~KS_XDRREC_LAST_FRAG;
    if (len > x->limit - x->rec.size()) break;
    if (!xdrrec__fill(x, 4 + len)) break;
    const uint8_t* p = x->in.data() + x->in_pos + 4;
    x->rec.insert(x->rec.end(), p, p + len);
    x->in_pos += 4 + len;
    if (hdr & KS_XDRREC_LAST_FRAG) {
      x->have_rec = true;
      return 1;
    }
  }
  x->broken = true;
  x->rec.clear();
  return 0;
}

int ks_xdrrec_getbytes(ks_xdrrec_t* x, void* buf, size_t len) {
  if (x->rec.size() - x->rec_pos < len) return 0;
  if (len) std::memcpy(buf, x->rec.data() + x->rec_pos, len);
  x->rec_pos += len;
  return 1;
}

size_t ks_xdrrec_remaining(const ks_xdrrec_t* x) {
  return x->rec.size() - x->rec_pos;
}

const uint8_t* ks_xdrrec_peek(const ks_xdrrec_t* x, size_t* len) {
  *len = x->rec.size() - x->rec_pos;
  return x->rec.data() + x->rec_pos;
}

int ks_xdrrec_consume(ks_xdrrec_t* x, size_t n) {
  if (x->rec.size() - x->rec_pos < n) return 0;
  x->rec_pos += n;
  return 1;
}

int ks_xdrrec_eof(const ks_xdrrec_t* x) {
  return x->rec_pos == x->rec.size() && x->in_pos == x->in.size();
}

int ks_xdrrec_uint32(ks_xdrrec_t* x, uint32_t* v) {
  uint8_t b[4];
  switch (x->op) {
    case KS_XDRREC_ENCODE:
      xdrrec__put_u32(b, *v);
      return ks_xdrrec_putbytes(x, b, 4);
    case KS_XDRREC_DECODE:
      if (!ks_xdrrec_getbytes(x, b, 4)) return 0;
      *v = xdrrec__get_u32(b);
      return 1;
    default:
      return 1;
  }
}

int ks_xdrrec_int32(ks_xdrrec_t* x, int32_t* v) {
  uint32_t u = uint32_t(*v);
  if (!ks_xdrrec_uint32(x, &u)) return 0;
  *v = int32_t(u);
  return 1;
}

}  // extern "C"

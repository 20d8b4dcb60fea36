// The builder-executor record layer: the table of record types, the XDR
// routine of every body, sending and receiving over a channel's record
// stream, the key/value and named-list values, and the record dump.  The
// wire layout is drawn in mmake/bldsvc.h.
//
// Body routines code over a memory stream (ks/xdrstg.h): encoding builds
// the body there and hands the bytes to the record stream; decoding runs
// over the received record's bytes, so every length and count is checked
// against what is left of that one record before anything is allocated.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "ks/imsg.h"
#include "ks/pfm.h"
#include "mmake/bldsvc.h"
#include "mmake/mf.h"

namespace {

constexpr uint32_t kMaxStr = BLDSVC_MAX_RECORD;
constexpr int kIoAttempts = 5;
// Every array element takes at least one 4-byte unit on the wire.
constexpr size_t kMinElem = 4;

typedef int (*bldsvc_xdr_fn)(xdrstg_t*, void*);

struct bldsvc_xdr_row {
  int rtype_for_rec;  // equals the row's index; checked at every use
  bldsvc_xdr_fn fn;   // the body's routine (null: nothing on the wire)
  size_t rec_size;    // cleared before decoding
  const char* desc;
  const char* name;
};

// ---- primitives -------------------------------------------------------

int bldsvc__hdr(xdrstg_t* x, bldsvc_hdr_t* h) {
  return xdrstg_uint32(x, &h->trans_id) && xdrstg_int32(x, &h->client_id) &&
         xdrstg_int32(x, &h->rec_type);
}

int bldsvc__str(xdrstg_t* x, char** s) {
  return xdrstg_string(x, s, kMaxStr);
}

int bldsvc__uuid(xdrstg_t* x, tbs_uuid_t* u) {
  return xdrstg_opaque(x, u->bytes, 16);
}
int bldsvc__oid(xdrstg_t* x, tbs_oid_t* o) {
  return xdrstg_opaque(x, o->bytes, 16);
}

// A count read from the wire must fit what is left of the record.
bool bldsvc__count_fits(xdrstg_t* x, uint64_t n) {
  return xdrstg_getop(x) != XDRSTG_DECODE || n <= xdrstg_remaining(x) / kMinElem;
}

// An optional value: a boolean, then the value when it is there.
template <class T>
int bldsvc__pointer(xdrstg_t* x, T** p, int (*fn)(xdrstg_t*, T*)) {
  int op = xdrstg_getop(x);
  if (op == XDRSTG_FREE) {
    if (*p) {
      fn(x, *p);
      stg_free(*p);
      *p = nullptr;
    }
    return 1;
  }
  int present = *p != nullptr;
  if (!xdrstg_bool(x, &present)) return 0;
  if (!present) {
    if (op == XDRSTG_DECODE) *p = nullptr;
    return 1;
  }
  if (op == XDRSTG_DECODE) {
    *p = static_cast<T*>(stg_calloc(1, sizeof(T)));
    if (!*p) return 0;
  }
  return fn(x, *p);
}

// A counted array of pointers; the count is coded by the caller.  Free
// walks what decoding managed to allocate (null elements are skipped).
template <class T>
int bldsvc__parray(xdrstg_t* x, T*** arr, uint64_t count, int (*fn)(xdrstg_t*, T*)) {
  int op = xdrstg_getop(x);
  if (op == XDRSTG_FREE) {
    if (*arr) {
      for (uint64_t i = 0; i < count; ++i) {
        if ((*arr)[i]) {
          fn(x, (*arr)[i]);
          stg_free((*arr)[i]);
        }
      }
      stg_free(*arr);
      *arr = nullptr;
    }
    return 1;
  }
  if (count == 0) {
    if (op == XDRSTG_DECODE) *arr = nullptr;
    return 1;
  }
  if (op == XDRSTG_DECODE) {
    *arr = static_cast<T**>(stg_calloc(size_t(count), sizeof(T*)));
    if (!*arr) return 0;
    for (uint64_t i = 0; i < count; ++i) {
      (*arr)[i] = static_cast<T*>(stg_calloc(1, sizeof(T)));
      if (!(*arr)[i] || !fn(x, (*arr)[i])) return 0;
    }
    return 1;
  }
  if (!*arr) return 0;
  for (uint64_t i = 0; i < count; ++i)
    if (!(*arr)[i] || !fn(x, (*arr)[i])) return 0;
  return 1;
}

// A counted array of strings.
int bldsvc__strarray(xdrstg_t* x, char*** arr, uint64_t count) {
  int op = xdrstg_getop(x);
  if (op == XDRSTG_FREE) {
    if (*arr) {
      for (uint64_t i = 0; i < count; ++i) stg_free((*arr)[i]);
      stg_free(*arr);
      *arr = nullptr;
    }
    return 1;
  }
  if (count == 0) {
    if (op == XDRSTG_DECODE) *arr = nullptr;
    return 1;
  }
  if (op == XDRSTG_DECODE) {
    *arr = static_cast<char**>(stg_calloc(size_t(count), sizeof(char*)));
    if (!*arr) return 0;
  } else if (!*arr) {
    return 0;
  }
  for (uint64_t i = 0; i < count; ++i)
    if (!bldsvc__str(x, &(*arr)[i])) return 0;
  return 1;
}

// A signed count: negative counts are refused on both sides.
int bldsvc__scount(xdrstg_t* x, int32_t* n) {
  if (xdrstg_getop(x) == XDRSTG_FREE) return 1;
  if (!xdrstg_int32(x, n)) return 0;
  if (*n < 0 || !bldsvc__count_fits(x, uint64_t(*n))) {
    if (xdrstg_getop(x) == XDRSTG_DECODE) *n = 0;
    return 0;
  }
  return 1;
}

int bldsvc__ucount(xdrstg_t* x, uint32_t* n) {
  if (xdrstg_getop(x) == XDRSTG_FREE) return 1;
  if (!xdrstg_uint32(x, n)) return 0;
  if (!bldsvc__count_fits(x, *n)) {
    if (xdrstg_getop(x) == XDRSTG_DECODE) *n = 0;
    return 0;
  }
  return 1;
}

// ---- values -------------------------------------------------------------

int bldsvc__kv(xdrstg_t* x, bldsvc_key_value_t* kv) {
  return bldsvc__str(x, &kv->key) && bldsvc__str(x, &kv->value);
}

int bldsvc__keys(xdrstg_t* x, bldsvc_keys_t* k) {
  return bldsvc__scount(x, &k->count) && bldsvc__parray(x, &k->kv, uint64_t(k->count), bldsvc__kv);
}

int bldsvc__list(xdrstg_t* x, bldsvc_list_t* l) {
  return bldsvc__str(x, &l->name) && bldsvc__scount(x, &l->entry_count) &&
         bldsvc__strarray(x, &l->entries, uint64_t(l->entry_count));
}

int bldsvc__lists(xdrstg_t* x, bldsvc_lists_t* l) {
  return bldsvc__scount(x, &l->list_count) &&
         bldsvc__parray(x, &l->lists, uint64_t(l->list_count), bldsvc__list);
}

int bldsvc__mfs_predef(xdrstg_t* x, bldsvc_mfs_predef_t* d) {
  return bldsvc__oid(x, &d->ver_oid) && bldsvc__str(x, &d->pname);
}

// The old form holds the size in 32 bits; encoding a larger size in it
// fails rather than cutting it.
int bldsvc__fs_predef_v6(xdrstg_t* x, bldsvc_fs_predef_t* d) {
  if (!bldsvc__str(x, &d->pname) || !xdrstg_int64(x, &d->mtime)) return 0;
  if (xdrstg_getop(x) == XDRSTG_FREE) return 1;
  if (d->size > UINT32_MAX) return 0;
  uint32_t small = uint32_t(d->size);
  if (!xdrstg_uint32(x, &small)) return 0;
  d->size = small;
  return 1;
}

int bldsvc__fs_predef(xdrstg_t* x, bldsvc_fs_predef_t* d) {
  return bldsvc__str(x, &d->pname) && xdrstg_int64(x, &d->mtime) &&
         (xdrstg_getop(x) == XDRSTG_FREE || xdrstg_uint64(x, &d->size));
}

// ---- bodies ---------------------------------------------------------------

int xdr_init_req(xdrstg_t* x, void* p) {
  auto* r = static_cast<bldsvc_init_req_rec_t*>(p);
  return bldsvc__hdr(x, &r->hdr) && xdrstg_uint32(x, &r->protocol_version);
}

int xdr_init_reply(xdrstg_t* x, void* p) {
  auto* r = static_cast<bldsvc_init_reply_rec_t*>(p);
  return bldsvc__hdr(x, &r->hdr) && xdrstg_uint32(x, &r->protocol_version) &&
         xdrstg_int32(x, &r->trace_level) && xdrstg_uint32(x, &r->flags) &&
         xdrstg_int32(x, &r->ref_time.tv_sec) && xdrstg_int32(x, &r->ref_time.tv_usec) &&
         bldsvc__uuid(x, &r->view_uuid) && xdrstg_uint32(x, &r->view_bhandle[0]) &&
         xdrstg_uint32(x, &r->view_bhandle[1]) && bldsvc__uuid(x, &r->wd_replica_uuid) &&
         bldsvc__pointer(x, &r->keys, bldsvc__keys) && bldsvc__pointer(x, &r->lists, bldsvc__lists);
}

int xdr_hdr_only(xdrstg_t* x, void* p) {
  return bldsvc__hdr(x, &static_cast<bldsvc_rbld_req_rec_t*>(p)->hdr);
}

int xdr_rbld_status(xdrstg_t* x, void* p) {
  auto* r = static_cast<bldsvc_rbld_status_rec_t*>(p);
  return bldsvc__hdr(x, &r->hdr) && bldsvc__str(x, &r->tgt_pname) &&
         xdrstg_uint32(x, &r->reply_flags) && xdrstg_int32(x, &r->bld_status) &&
         xdrstg_int32(x, &r->bexec_status) && xdrstg_int32(x, &r->output_size) &&
         bldsvc__str(x, &r->output);
}

int xdr_bexec_term(xdrstg_t* x, void* p) {
  auto* r = static_cast<bldsvc_bexec_term_rec_t*>(p);
  return bldsvc__hdr(x, &r->hdr) && bldsvc__str(x, &r->term_text) &&
         xdrstg_int32(x, &r->term_status) && xdrstg_int32(x, &r->term_code);
}

int xdr_cant_handle(xdrstg_t* x, void* p) {
  auto* r = static_cast<bldsvc_bexec_cant_handle_rec_t*>(p);
  return bldsvc__hdr(x, &r->hdr) && xdrstg_int32(x, &r->unhandled_rpc);
}

int xdr_direct_status(xdrstg_t* x, void* p) {
  auto* r = static_cast<bldsvc_rbld_direct_status_rec_t*>(p);
  return bldsvc__hdr(x, &r->hdr) && bldsvc__str(x, &r->tgt_pname) &&
         xdrstg_int64(x, &r->bo_start) && xdrstg_int64(x, &r->bo_end) &&
         xdrstg_int32(x, &r->output_path_size) && bldsvc__str(x, &r->output_path);
}

}  // namespace

extern "C" int xdr_bldsvc_rbld_reply_rec_t(xdrstg_t* x, void* p) {
  auto* r = static_cast<bldsvc_rbld_reply_rec_t*>(p);
  if (!bldsvc__hdr(x, &r->hdr) || !bldsvc__str(x, &r->tgt_pname) ||
      !xdrstg_uint32(x, &r->bld_script_hash) || !bldsvc__oid(x, &r->predef_dep_oid) ||
      !xdrstg_uint32(x, &r->flags) || !bldsvc__pointer(x, &r->lists, bldsvc__lists))
    return 0;
  if (!bldsvc__ucount(x, &r->kfs_deps_count) ||
      !bldsvc__parray(x, &r->kfs_deps, r->kfs_deps_count, bldsvc__mfs_predef))
    return 0;
  int (*fs)(xdrstg_t*, bldsvc_fs_predef_t*) = nullptr;
  if (r->hdr.rec_type == BLDSVC_RBLD_REPLY)
    fs = bldsvc__fs_predef_v6;
  else if (r->hdr.rec_type == BLDSVC_RBLD_REPLY_LFS)
    fs = bldsvc__fs_predef;
  else if (xdrstg_getop(x) != XDRSTG_FREE)
    return 0;
  else
    fs = bldsvc__fs_predef;  // free: both forms own the same memory
  if (!bldsvc__ucount(x, &r->fs_deps_count) ||
      !bldsvc__parray(x, &r->fs_deps, r->fs_deps_count, fs))
    return 0;
  return bldsvc__ucount(x, &r->bld_scripts_count) &&
         bldsvc__strarray(x, &r->bld_scripts, r->bld_scripts_count);
}

namespace {

const bldsvc_xdr_row bldsvc_xdr_tbl[BLDSVC_NUM_RTYPES] = {
    {0, nullptr, 0, "Unspecified record type", "NONE"},
    {1, xdr_init_req, sizeof(bldsvc_init_req_rec_t), "Initialization request record", "INIT_REQ"},
    {2, xdr_init_reply, sizeof(bldsvc_init_reply_rec_t), "Initialization request reply record",
     "INIT_REPLY"},
    {3, xdr_hdr_only, sizeof(bldsvc_rbld_req_rec_t), "Rebuild request record", "RBLD_REQ"},
    {4, xdr_bldsvc_rbld_reply_rec_t, sizeof(bldsvc_rbld_reply_rec_t),
     "Rebuild request reply record", "RBLD_REPLY"},
    {5, xdr_rbld_status, sizeof(bldsvc_rbld_status_rec_t), "Rebuild status record", "RBLD_STATUS"},
    {6, xdr_hdr_only, sizeof(bldsvc_rbld_status_reply_rec_t), "Rebuild status reply record",
     "RBLD_STATUS_REPLY"},
    {7, xdr_bexec_term, sizeof(bldsvc_bexec_term_rec_t), "Termination notification record",
     "BEXEC_TERM"},
    {8, nullptr, sizeof(bldsvc_bexec_exit_rec_t), "Termination request record type", "BEXEC_EXIT"},
    {9, xdr_cant_handle, sizeof(bldsvc_bexec_cant_handle_rec_t), "Unknown RPC response record type",
     "BEXEC_CANT_HANDLE"},
    {10, nullptr, sizeof(bldsvc_hdr_t), "Simulates an unhandled RPC", "TEST_UNHANDLED_RPC"},
    {11, xdr_direct_status, sizeof(bldsvc_rbld_direct_status_rec_t), "Rebuild direct status record",
     "RBLD_DIRECT_STATUS"},
    {12, xdr_bldsvc_rbld_reply_rec_t, sizeof(bldsvc_rbld_reply_rec_t),
     "Rebuild request LFS reply record", "RBLD_REPLY_LFS"},
};

// Sending BEXEC_EXIT reports no write errors: the executor may be gone.
bool bldsvc__quiet = false;
bldsvc_channel_describer_t bldsvc__describer = nullptr;

bool bldsvc__tracing(const char* cat, int level) {
  return mf_verbosity >= level ||
         (imsg_get_desired_verbosity() >= level && imsg_should_trace(cat, level));
}

__attribute__((format(printf, 3, 4))) void bldsvc__trace(const char* cat, int level,
                                                         const char* fmt, ...) {
  if (!bldsvc__tracing(cat, level)) return;
  char buf[2048];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  imsg_print(IMSG_TRACE, nullptr, -1, "%s", buf);
}

__attribute__((format(printf, 1, 2))) void bldsvc__error(const char* fmt, ...) {
  char buf[2048];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  imsg_print(IMSG_ERROR, nullptr, -1, "%s", buf);
}

const char* bldsvc__chan_desc(const bexec_channel_t* ch) {
  static char buf[512];
  const char* who = bldsvc__describer && ch->aid ? bldsvc__describer(ch) : nullptr;
  if (who)
    std::snprintf(buf, sizeof buf, "socket %d (%s)", ch->socket, who);
  else
    std::snprintf(buf, sizeof buf, "socket %d", ch->socket);
  return buf;
}

bool bldsvc__transient(int e) {
  return e == EINTR || e == EAGAIN || e == EWOULDBLOCK || e == ENOBUFS;
}

// Codes one body in the given direction over the channel's stream.
int bldsvc__xdr_rec(bexec_channel_t* ch, int rtype, void* rec_p, int op) {
  PFM_ASSERT(IS_VALID_RTYPE(rtype));
  if (rtype == BLDSVC_BEXEC_EXIT) return 1;
  const bldsvc_xdr_row& row = bldsvc_xdr_tbl[rtype];
  PFM_ASSERT(row.rtype_for_rec == rtype);
  if (ks_xdrrec_getop(ch->xdrs) != op) ks_xdrrec_setop(ch->xdrs, op);
  int ok = 1;
  if (op == KS_XDRREC_ENCODE) {
    xdrstg_t* x = xdrstg_create(256);
    ok = x && (!row.fn || row.fn(x, rec_p));
    if (ok) {
      size_t len = 0;
      const void* buf = xdrstg_getbuf(x, &len);
      ok = ks_xdrrec_putbytes(ch->xdrs, buf, len);
    }
    xdrstg_destroy(x);
  } else if (op == KS_XDRREC_DECODE) {
    std::memset(rec_p, 0, row.rec_size);
    size_t len = 0;
    const uint8_t* buf = ks_xdrrec_peek(ch->xdrs, &len);
    xdrstg_t* x = xdrstg_create_decode_buf(buf, len);
    ok = x && (!row.fn || row.fn(x, rec_p));
    if (x) ks_xdrrec_consume(ch->xdrs, xdrstg_getpos(x));
    xdrstg_destroy(x);
    if (!ok && row.fn) {
      // What a failed decode allocated goes now: the caller frees only
      // records it received.
      xdrstg_t* f = xdrstg_create_free();
      if (f) row.fn(f, rec_p);
      xdrstg_destroy(f);
    }
  } else if (op == KS_XDRREC_FREE) {
    xdrstg_t* f = xdrstg_create_free();
    ok = f && (!row.fn || row.fn(f, rec_p));
    xdrstg_destroy(f);
  } else {
    pfm_assert_fail("bad XDR direction", __FILE__, __LINE__);
  }
  if (!ok) {
    if (op == KS_XDRREC_DECODE)
      bldsvc__error("Error decoding record %s from stream.\n", row.name);
    else
      bldsvc__error("Error encoding record %s to stream.\n", row.name);
  }
  return ok;
}

int bldsvc__snd_rec(bexec_channel_t* ch, int rtype, void* rec_p) {
  PFM_ASSERT(rec_p != nullptr);
  PFM_ASSERT(static_cast<bldsvc_hdr_t*>(rec_p)->rec_type == rtype);
  PFM_ASSERT(IS_VALID_RTYPE(rtype));
  if (ch->socket == -1) {
    bldsvc__trace("bldsvc_utl", 3,
                  "bldsvc_utl_snd_rec: send requested on closed socket.  Ignoring.\n");
    return 0;
  }
  const char* name = bldsvc_xdr_tbl[rtype].name;
  bldsvc__quiet = rtype == BLDSVC_BEXEC_EXIT;
  PFM_ASSERT(ch->xdrs != nullptr);
  ks_xdrrec_setop(ch->xdrs, KS_XDRREC_ENCODE);
  int32_t t = rtype;
  if (!ks_xdrrec_int32(ch->xdrs, &t)) {
    bldsvc__error("Error encoding record type to stream. (%s)\n", name);
    bldsvc__quiet = false;
    return BLDSVC_ST_ERROR;
  }
  if (!ks_xdrrec_endofrecord(ch->xdrs, 0)) {
    bldsvc__error("Error queuing end-of-record to stream. (%s)\n", name);
    bldsvc__quiet = false;
    return BLDSVC_ST_ERROR;
  }
  if (!bldsvc__xdr_rec(ch, rtype, rec_p, KS_XDRREC_ENCODE)) {
    bldsvc__quiet = false;
    return BLDSVC_ST_ERROR;
  }
  if (!ks_xdrrec_endofrecord(ch->xdrs, 1)) {
    if (!bldsvc__quiet) bldsvc__error("Error sending end-of-record to stream. (%s)\n", name);
    bldsvc__quiet = false;
    return BLDSVC_ST_ERROR;
  }
  bldsvc__trace("bldsvc_utl", 3, "Sent record %s on %s\n", name, bldsvc__chan_desc(ch));
  bldsvc__quiet = false;
  return 0;
}

int bldsvc__get_rec(bexec_channel_t* ch, int rtype, void* rec_p) {
  PFM_ASSERT(ch->xdrs != nullptr && ks_xdrrec_getop(ch->xdrs) == KS_XDRREC_DECODE);
  PFM_ASSERT(IS_VALID_RTYPE(rtype));
  if (ch->socket == -1) {
    bldsvc__trace("bldsvc_utl", 3, "bldsvc_utl_get_rec: receive requested on closed socket.\n");
    return BLDSVC_ST_ERROR;
  }
  if (rtype == BLDSVC_BEXEC_EXIT) return 0;
  if (!ks_xdrrec_skiprecord(ch->xdrs)) {
    bldsvc__error("Error skipping to end-of-record on stream.\n");
    return BLDSVC_ST_ERROR;
  }
  if (!bldsvc__xdr_rec(ch, rtype, rec_p, KS_XDRREC_DECODE)) return BLDSVC_ST_ERROR;
  bldsvc__trace("bldsvc_utl", 3, "Received record %s on %s\n", bldsvc_xdr_tbl[rtype].name,
                bldsvc__chan_desc(ch));
  return 0;
}

int bldsvc__free_rec(bexec_channel_t* ch, int rtype, void* rec_p) {
  PFM_ASSERT(IS_VALID_RTYPE(rtype) && bldsvc_xdr_tbl[rtype].rtype_for_rec == rtype);
  if (ch->xdrs) ks_xdrrec_setop(ch->xdrs, KS_XDRREC_FREE);
  xdrstg_t* f = xdrstg_create_free();
  int ok = f && (!bldsvc_xdr_tbl[rtype].fn || bldsvc_xdr_tbl[rtype].fn(f, rec_p));
  xdrstg_destroy(f);
  if (!ok) {
    bldsvc__error("Error encoding record %s to stream.\n", bldsvc_xdr_tbl[rtype].name);
    return BLDSVC_ST_ERROR;
  }
  return 0;
}

}  // namespace

extern "C" {

void bldsvc_utl_set_channel_describer(bldsvc_channel_describer_t fn) {
  bldsvc__describer = fn;
}

const char* bldsvc_utl_rtype_name(int rtype) {
  static char buf[64];
  if (IS_VALID_RTYPE(rtype)) return bldsvc_xdr_tbl[rtype].name;
  std::snprintf(buf, sizeof buf, "invalid bldsvc record kind (%d)", rtype);
  return buf;
}

int bldsvc_tcp_read(void* channel, char* buf, int len) {
  auto* ch = static_cast<bexec_channel_t*>(channel);
  bldsvc__trace("bldsvc_utl/tcp", 4, "bldsvc_tcp_read ");
  for (int attempt = 0; attempt < kIoAttempts; ++attempt) {
    errno = 0;
    ssize_t n = recv(ch->socket, buf, size_t(len), 0);
    bldsvc__trace("bldsvc_utl/tcp", 4, "socket %d, %d bytes\n", ch->socket, int(n));
    if (n > 0) return int(n);
    if (n == 0) {
      if (len == 0) return 0;
      bldsvc__trace("bldsvc_utl/tcp", 4, "failed socket %d, attempted %d bytes, %s\n", ch->socket,
                    len, "Other side of socket has been closed.");
      return -1;
    }
    int e = errno;
    if (!bldsvc__transient(e)) {
      bldsvc__error("Error reading from socket %d attempting to read %d bytes. (%d)%s\n",
                    ch->socket, len, e, std::strerror(e));
      errno = e;
      return -1;
    }
    // An interrupted call retries at once; a full or busy socket waits.
    if (e != EINTR) sleep(1);
  }
  bldsvc__error("Error reading from socket %d after %d attempts, will stop trying.\n", ch->socket,
                kIoAttempts);
  errno = EIO;
  return -1;
}

int bldsvc_tcp_write(void* channel, char* buf, int len) {
  auto* ch = static_cast<bexec_channel_t*>(channel);
  bldsvc__trace("bldsvc_utl/tcp", 4, "bldsvc_tcp_write socket %d, writing %d bytes\n", ch->socket,
                len);
  int done = 0;
  int attempts = 0;
  while (done < len) {
    ssize_t n = send(ch->socket, buf + done, size_t(len - done), MSG_NOSIGNAL);
    if (n >= 0) {
      done += int(n);
      continue;
    }
    int e = errno;
    if (!bldsvc__transient(e)) {
      if (!bldsvc__quiet)
        bldsvc__error("Error writing to socket %d attempting to write %d bytes, wrote %d. (%d)%s\n",
                      ch->socket, len - done, -1, e, std::strerror(e));
      errno = e;
      return -1;
    }
    if (++attempts >= kIoAttempts) {
      if (!bldsvc__quiet)
        bldsvc__error("Error writing to socket %d after %d attempts, will stop trying.\n",
                      ch->socket, kIoAttempts);
      // Nothing written is a failure the stream cannot retry into a loop.
      errno = EIO;
      return done > 0 ? done : -1;
    }
    if (e != EINTR) sleep(1);
  }
  return done;
}

int bldsvc_utl_xdr_create_stream(bexec_channel_t* ch) {
  ks_xdrrec_destroy(ch->xdrs);
  ch->xdrs = ks_xdrrec_create(0, 0, ch, bldsvc_tcp_read, bldsvc_tcp_write);
  if (ch->xdrs) ks_xdrrec_set_limit(ch->xdrs, BLDSVC_MAX_RECORD);
  return ch->xdrs != nullptr;
}

void bldsvc_utl_xdr_destroy_stream(bexec_channel_t* ch) {
  ks_xdrrec_destroy(ch->xdrs);
  ch->xdrs = nullptr;
}

int bldsvc_utl_xdr_has_more(bexec_channel_t* ch) {
  return ch->xdrs && !ks_xdrrec_eof(ch->xdrs);
}

int bldsvc_utl_get_next_rtype(bexec_channel_t* ch) {
  if (!ch->xdrs) return 0;
  ks_xdrrec_setop(ch->xdrs, KS_XDRREC_DECODE);
  // A type record is never empty: an empty record here is the body of a
  // BEXEC_EXIT that its receiver did not read, and is skipped too.
  do {
    if (!ks_xdrrec_skiprecord(ch->xdrs)) {
      bldsvc__error("Error skipping to end-of-record on stream.\n");
      bldsvc__trace("bldsvc_utl", 3, "_get_next_rtype() skiprec failed!\n");
      return 0;
    }
  } while (ks_xdrrec_remaining(ch->xdrs) == 0);
  int32_t t = 0;
  if (!ks_xdrrec_int32(ch->xdrs, &t)) {
    bldsvc__error("Error decoding record type from stream.\n");
    return 0;
  }
  bldsvc__trace("bldsvc_utl", 3, "See type %s on %s\n", bldsvc_utl_rtype_name(t),
                bldsvc__chan_desc(ch));
  return t;
}

#define BLDSVC_DEFINE_OPS(sfx, type, rt)                       \
  int bldsvc_utl_snd_##sfx(bexec_channel_t* ch, type* rec_p) { \
    return bldsvc__snd_rec(ch, rt, rec_p);                     \
  }                                                            \
  int bldsvc_utl_get_##sfx(bexec_channel_t* ch, type* rec_p) { \
    return bldsvc__get_rec(ch, rt, rec_p);                     \
  }
BLDSVC_DEFINE_OPS(init_req, bldsvc_init_req_rec_t, BLDSVC_INIT_REQ)
BLDSVC_DEFINE_OPS(init_reply, bldsvc_init_reply_rec_t, BLDSVC_INIT_REPLY)
BLDSVC_DEFINE_OPS(rbld_req, bldsvc_rbld_req_rec_t, BLDSVC_RBLD_REQ)
BLDSVC_DEFINE_OPS(rbld_reply, bldsvc_rbld_reply_rec_t, BLDSVC_RBLD_REPLY)
BLDSVC_DEFINE_OPS(rbld_status, bldsvc_rbld_status_rec_t, BLDSVC_RBLD_STATUS)
BLDSVC_DEFINE_OPS(rbld_status_reply, bldsvc_rbld_status_reply_rec_t, BLDSVC_RBLD_STATUS_REPLY)
BLDSVC_DEFINE_OPS(bexec_term, bldsvc_bexec_term_rec_t, BLDSVC_BEXEC_TERM)
BLDSVC_DEFINE_OPS(bexec_cant_handle, bldsvc_bexec_cant_handle_rec_t, BLDSVC_BEXEC_CANT_HANDLE)
BLDSVC_DEFINE_OPS(rbld_direct_status, bldsvc_rbld_direct_status_rec_t, BLDSVC_RBLD_DIRECT_STATUS)
BLDSVC_DEFINE_OPS(rbld_reply_lfs, bldsvc_rbld_reply_rec_t, BLDSVC_RBLD_REPLY_LFS)
#undef BLDSVC_DEFINE_OPS

#define BLDSVC_DEFINE_FREE(sfx, type, rt)                       \
  int bldsvc_utl_free_##sfx(bexec_channel_t* ch, type* rec_p) { \
    return bldsvc__free_rec(ch, rt, rec_p);                     \
  }
BLDSVC_DEFINE_FREE(init_req, bldsvc_init_req_rec_t, BLDSVC_INIT_REQ)
BLDSVC_DEFINE_FREE(rbld_req, bldsvc_rbld_req_rec_t, BLDSVC_RBLD_REQ)
BLDSVC_DEFINE_FREE(rbld_reply, bldsvc_rbld_reply_rec_t, BLDSVC_RBLD_REPLY)
BLDSVC_DEFINE_FREE(rbld_status, bldsvc_rbld_status_rec_t, BLDSVC_RBLD_STATUS)
BLDSVC_DEFINE_FREE(rbld_status_reply, bldsvc_rbld_status_reply_rec_t, BLDSVC_RBLD_STATUS_REPLY)
BLDSVC_DEFINE_FREE(bexec_term, bldsvc_bexec_term_rec_t, BLDSVC_BEXEC_TERM)
BLDSVC_DEFINE_FREE(bexec_cant_handle, bldsvc_bexec_cant_handle_rec_t, BLDSVC_BEXEC_CANT_HANDLE)
BLDSVC_DEFINE_FREE(rbld_direct_status, bldsvc_rbld_direct_status_rec_t, BLDSVC_RBLD_DIRECT_STATUS)
BLDSVC_DEFINE_FREE(rbld_reply_lfs, bldsvc_rbld_reply_rec_t, BLDSVC_RBLD_REPLY_LFS)
#undef BLDSVC_DEFINE_FREE

// The executor keeps lists that point into the decoded reply for the rest
// of its life, so the reply is never released.
int bldsvc_utl_free_init_reply(bexec_channel_t*, bldsvc_init_reply_rec_t*) {
  return 0;
}

int bldsvc_utl_snd_rbld_reply_record(bexec_channel_t* ch, bldsvc_rbld_reply_rec_t* rec_p) {
  int rtype = BLDSVC_RBLD_REPLY;
  for (uint32_t i = 0; i < rec_p->fs_deps_count && rec_p->fs_deps; ++i)
    if (rec_p->fs_deps[i] && rec_p->fs_deps[i]->size > UINT32_MAX) rtype = BLDSVC_RBLD_REPLY_LFS;
  rec_p->hdr.rec_type = rtype;
  return bldsvc__snd_rec(ch, rtype, rec_p);
}

int bldsvc_utl_get_rbld_reply_record(bexec_channel_t* ch, bldsvc_rbld_reply_rec_t* rec_p,
                                     int rtype) {
  if (rtype != BLDSVC_RBLD_REPLY && rtype != BLDSVC_RBLD_REPLY_LFS) return BLDSVC_ST_ERROR;
  return bldsvc__get_rec(ch, rtype, rec_p);
}

int bldsvc_utl_free_rbld_reply_record(bexec_channel_t* ch, bldsvc_rbld_reply_rec_t* rec_p,
                                      int rtype) {
  if (rtype != BLDSVC_RBLD_REPLY && rtype != BLDSVC_RBLD_REPLY_LFS) return BLDSVC_ST_ERROR;
  return bldsvc__free_rec(ch, rtype, rec_p);
}

int bldsvc_utl_get_rbld_status_record(bexec_channel_t* ch, void* rec_p, int rtype) {
  if (rtype != BLDSVC_RBLD_STATUS && rtype != BLDSVC_RBLD_DIRECT_STATUS) return BLDSVC_ST_ERROR;
  int st = bldsvc__get_rec(ch, rtype, rec_p);
  if (st != 0) return st;
  if (rtype == BLDSVC_RBLD_STATUS) {
    auto* r = static_cast<bldsvc_rbld_status_rec_t*>(rec_p);
    bldsvc__trace("bldsvc_utl", 4,
                  "bldsvc_rbld_status_processor: Target:%s, reply_flags:0x%x bexec_status:%d "
                  "bld_status:%d output_size:%d\n",
                  r->tgt_pname ? r->tgt_pname : "", r->reply_flags, r->bexec_status, r->bld_status,
                  r->output_size);
    bldsvc__trace("bldsvc_utl", 5, "Rbld Output start:--\n%s\nRbld Output end:--\n",
                  r->output ? r->output : "");
  } else {
    auto* r = static_cast<bldsvc_rbld_direct_status_rec_t*>(rec_p);
    bldsvc__trace("bldsvc_utl", 4,
                  "bldsvc_rbld_direct_status_processor: Target:%s, output is in %s[%" PRId64
                  ",%" PRId64 "]\n",
                  r->tgt_pname ? r->tgt_pname : "", r->output_path ? r->output_path : "",
                  r->bo_start, r->bo_end);
  }
  return 0;
}

int bldsvc_utl_free_rbld_status_record(bexec_channel_t* ch, void* rec_p, int rtype) {
  if (rtype != BLDSVC_RBLD_STATUS && rtype != BLDSVC_RBLD_DIRECT_STATUS) return BLDSVC_ST_ERROR;
  return bldsvc__free_rec(ch, rtype, rec_p);
}

int bldsvc_utl_snd_bexec_exit(bexec_channel_t* ch, int aid) {
  bldsvc_bexec_exit_rec_t r = {{0, aid, BLDSVC_BEXEC_EXIT}};
  return bldsvc__snd_rec(ch, BLDSVC_BEXEC_EXIT, &r);
}

int bldsvc_utl_snd_test_unhandled_rpc(bexec_channel_t* ch, int aid) {
  bldsvc_hdr_t r = {0, aid, BLDSVC_TEST_UNHANDLED_RPC};
  return bldsvc__snd_rec(ch, BLDSVC_TEST_UNHANDLED_RPC, &r);
}

int bldsvc_utl_xdr_body(xdrstg_t* x, int rtype, void* rec_p) {
  if (!IS_VALID_RTYPE(rtype) && rtype != BLDSVC_NONE) return 0;
  const bldsvc_xdr_row& row = bldsvc_xdr_tbl[rtype];
  if (xdrstg_getop(x) == XDRSTG_DECODE && row.rec_size) std::memset(rec_p, 0, row.rec_size);
  return !row.fn || row.fn(x, rec_p);
}

size_t bldsvc_utl_rec_size(int rtype) {
  return IS_VALID_RTYPE(rtype) ? bldsvc_xdr_tbl[rtype].rec_size : 0;
}

// ---- values ---------------------------------------------------------------

bldsvc_key_value_t* bldsvc_utl_make_key_value(const char* key, const char* value, stg_area_t area) {
  auto* kv = static_cast<bldsvc_key_value_t*>(stg_alloc(area, sizeof(bldsvc_key_value_t)));
  if (!kv) pfm_assert_fail("out of memory", __FILE__, __LINE__);
  kv->key = stg_area_strdup(area, key ? key : "");
  kv->value = stg_area_strdup(area, value ? value : "");
  if (!kv->key || !kv->value) pfm_assert_fail("out of memory", __FILE__, __LINE__);
  return kv;
}

bldsvc_keys_t* bldsvc_utl_alloc_bldsvc_keys(int n, stg_area_t area) {
  auto* k = static_cast<bldsvc_keys_t*>(stg_alloc(area, sizeof(bldsvc_keys_t)));
  if (!k) pfm_assert_fail("out of memory", __FILE__, __LINE__);
  k->count = n;
  k->kv = nullptr;
  if (n > 0) {
    k->kv = static_cast<bldsvc_key_value_t**>(stg_alloc(area, sizeof(void*) * size_t(n)));
    if (!k->kv) pfm_assert_fail("out of memory", __FILE__, __LINE__);
    std::memset(k->kv, 0, sizeof(void*) * size_t(n));
  }
  return k;
}

bldsvc_lists_t* bldsvc_utl_alloc_bldsvc_lists(int n, stg_area_t area) {
  auto* l = static_cast<bldsvc_lists_t*>(stg_alloc(area, sizeof(bldsvc_lists_t)));
  if (!l) pfm_assert_fail("out of memory", __FILE__, __LINE__);
  l->list_count = n;
  l->lists = nullptr;
  if (n > 0) {
    l->lists = static_cast<bldsvc_list_t**>(stg_alloc(area, sizeof(void*) * size_t(n)));
    if (!l->lists) pfm_assert_fail("out of memory", __FILE__, __LINE__);
    std::memset(l->lists, 0, sizeof(void*) * size_t(n));
  }
  return l;
}

bldsvc_list_t* bldsvc_utl_listh_to_bldsvc_list(list_handle_t list, const char* name,
                                               stg_area_t area) {
  auto* l = static_cast<bldsvc_list_t*>(stg_alloc(area, sizeof(bldsvc_list_t)));
  if (!l) pfm_assert_fail("out of memory", __FILE__, __LINE__);
  l->name = stg_area_strdup(area, name ? name : "");
  l->entry_count = int32_t(list_count(list));
  l->entries = l->entry_count > 0 ? mf_utl_list_to_parray(list, area) : nullptr;
  return l;
}

list_handle_t bldsvc_utl_bldsvc_list_to_listh(const bldsvc_list_t* list, stg_area_t area) {
  if (!list || list->entry_count <= 0 || !list->entries) return nullptr;
  return mf_utl_cntd_parray_to_list(list->entries, size_t(list->entry_count), area, 0);
}

int bldsvc_utl_get_key_value(const bldsvc_keys_t* keys, const char* key, char** value_p) {
  *value_p = nullptr;
  if (!keys || keys->count <= 0 || !keys->kv) return 0;
  for (int32_t i = 0; i < keys->count; ++i) {
    const bldsvc_key_value_t* kv = keys->kv[i];
    if (kv && kv->key && std::strcmp(kv->key, key) == 0) {
      *value_p = kv->value;
      return 1;
    }
  }
  return 0;
}

int bldsvc_utl_get_named_list(const bldsvc_lists_t* lists, const char* name,
                              bldsvc_list_t** list_p) {
  *list_p = nullptr;
  if (!lists || lists->list_count <= 0 || !lists->lists) return 0;
  for (int32_t i = 0; i < lists->list_count; ++i) {
    bldsvc_list_t* l = lists->lists[i];
    if (l && l->name && std::strcmp(l->name, name) == 0) {
      *list_p = l;
      return 1;
    }
  }
  return 0;
}

// ---- dump -----------------------------------------------------------------

void bldsvc_utl_dump(int rtype, const void* rec_p) {
  if (!bldsvc__tracing("bldsvc_utl", 5)) return;
  auto out = [](const char* fmt, auto... a) { imsg_print(IMSG_TRACE, nullptr, -1, fmt, a...); };
  const char* name = bldsvc_utl_rtype_name(rtype);
  out("Start dumping record type %s --\n", name);
  if (!rec_p) {
    out("%s", "record definition is NULL\n");
  } else {
    const bldsvc_hdr_t* h = static_cast<const bldsvc_hdr_t*>(rec_p);
    out("hdr.trans_id\t=%u\n", h->trans_id);
    out("hdr.client_id\t=%d\n", h->client_id);
    out("hdr.rec_type\t=%d\n", h->rec_type);
    auto s = [](const char* v) { return v ? v : ""; };
    switch (rtype) {
      case BLDSVC_INIT_REQ:
        out("init_req protocol version=%ul\n",
            static_cast<const bldsvc_init_req_rec_t*>(rec_p)->protocol_version);
        break;
      case BLDSVC_INIT_REPLY: {
        auto* r = static_cast<const bldsvc_init_reply_rec_t*>(rec_p);
        out("init_reply protocol version=%ul\n", r->protocol_version);
        out("init_reply trace level=%d\n", r->trace_level);
        out("init_reply_rec:flags=%lx\n", static_cast<unsigned long>(r->flags));
        out("Dump for record type %d is partial.\n", rtype);
        break;
      }
      case BLDSVC_RBLD_REPLY:
      case BLDSVC_RBLD_REPLY_LFS: {
        auto* r = static_cast<const bldsvc_rbld_reply_rec_t*>(rec_p);
        char oid[2 * 16 + 1];
        for (int i = 0; i < 16; ++i)
          std::snprintf(oid + 2 * i, 3, "%02x", r->predef_dep_oid.bytes[i]);
        out("rbld_reply_rec:tgt_pname\t=%s\n", s(r->tgt_pname));
        out("rbld_reply_rec:bld_script_hash\t=0x%x\n", r->bld_script_hash);
        out("rbld_reply_rec:predef_dep_oid\t=%s\n", oid);
        out("rbld_reply_rec:flags\t=%lx\n", static_cast<unsigned long>(r->flags));
        if (!r->lists) {
          out("%s", "list of lists definition is NULL\n");
        } else {
          out("listS:list_count\t=%d\n", r->lists->list_count);
          for (int32_t i = 0; i < r->lists->list_count && r->lists->lists; ++i) {
            const bldsvc_list_t* l = r->lists->lists[i];
            out("listS:lists[%d]=%ld\n", i, static_cast<long>(reinterpret_cast<intptr_t>(l)));
            if (!l) {
              out("%s", "alist list definition is NULL\n");
              continue;
            }
            out("list:name\t=%s\n", l->name && *l->name ? l->name : "NAMELESS LIST");
            out("list:entry_count\t=%d\n", l->entry_count);
            for (int32_t j = 0; j < l->entry_count && l->entries; ++j)
              out("list:entry[%d]=%s\n", j, s(l->entries[j]));
          }
        }
        out("rbld_reply_rec:kfs_deps=%u\n", r->kfs_deps_count);
        out("rbld_reply_rec:fs_deps=%u\n", r->fs_deps_count);
        out("rbld_reply_rec:bld_scripts=%u\n", r->bld_scripts_count);
        for (uint32_t i = 0; i < r->bld_scripts_count && r->bld_scripts; ++i)
          out("rbld_reply_rec:bs[%d]=\"%s\"\n", int(i), s(r->bld_scripts[i]));
        break;
      }
      case BLDSVC_RBLD_STATUS: {
        auto* r = static_cast<const bldsvc_rbld_status_rec_t*>(rec_p);
        out("rbld_status_rec:tgt pname=%s\n", s(r->tgt_pname));
        out("rbld_status_rec:reply_flags=0x%x\n", r->reply_flags);
        out("rbld_status_rec:build status=%d\n", r->bld_status);
        out("rbld_status_rec:bexec status=%d\n", r->bexec_status);
        out("rbld_status_rec:output chunk size=%d\n", r->output_size);
        out("rbld_status_rec:output --start\n%srbld_status_rec:output --end\n", s(r->output));
        break;
      }
      case BLDSVC_BEXEC_CANT_HANDLE:
        out("bexec_cant_handle_rec:unhandled_rpc=%d\n",
            static_cast<const bldsvc_bexec_cant_handle_rec_t*>(rec_p)->unhandled_rpc);
        break;
      case BLDSVC_RBLD_DIRECT_STATUS: {
        auto* r = static_cast<const bldsvc_rbld_direct_status_rec_t*>(rec_p);
        out("rbld_direct_status_recL:tgt pname=%s\n", s(r->tgt_pname));
        out("rbld_direct_status_rec:start offset = %" PRId64 "\n", r->bo_start);
        out("rbld_direct_status_rec:end offset = %" PRId64 "\n", r->bo_end);
        out("rbld_direct_status_rec:output path size=%d\n", r->output_path_size);
        out("rbld_direct_status_rec:output path=%s\n", s(r->output_path));
        break;
      }
      case BLDSVC_RBLD_REQ:
      case BLDSVC_RBLD_STATUS_REPLY:
      case BLDSVC_BEXEC_TERM:
      case BLDSVC_BEXEC_EXIT:
      case BLDSVC_TEST_UNHANDLED_RPC:
        break;
      default:
        out("Dump for record type %d is not implemented.\n", rtype);
        break;
    }
  }
  out("End dumping record type %s --\n", name);
}

// ---- direct status ------------------------------------------------------------

int bldsvc_utl_read_direct_status(const bldsvc_rbld_direct_status_rec_t* rec, const char* out_dir,
                                  bldsvc_output_sink_t sink, void* ctx) {
  const char* path = rec->output_path ? rec->output_path : "";
  const char* slash = std::strrchr(path, '/');
  char want[PATH_MAX], have[PATH_MAX];
  bool inside = false;
  if (slash && slash[1] && std::strcmp(slash + 1, "..") != 0 && std::strcmp(slash + 1, ".") != 0 &&
      out_dir && realpath(out_dir, want)) {
    std::string parent(path, size_t(slash - path));
    inside = realpath(parent.empty() ? "/" : parent.c_str(), have) && std::strcmp(want, have) == 0;
  }
  if (!inside || rec->bo_start < 0 || rec->bo_end < rec->bo_start) {
    bldsvc__error("Refusing the output of target \"%s\" in \"%s\": not the executor's output.\n",
                  rec->tgt_pname ? rec->tgt_pname : "", path);
    return BLDSVC_ST_ERROR;
  }
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    int e = fd < 0 ? errno : EPERM;
    bldsvc__error("Unable to read the output of target \"%s\" in \"%s\": %s\n",
                  rec->tgt_pname ? rec->tgt_pname : "", path, std::strerror(e));
    if (fd >= 0) close(fd);
    return BLDSVC_ST_ERROR;
  }
  char buf[8192];
  int64_t at = rec->bo_start;
  while (at < rec->bo_end) {
    size_t want_n = size_t(std::min<int64_t>(int64_t(sizeof buf), rec->bo_end - at));
    ssize_t n = pread(fd, buf, want_n, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      bldsvc__error("Unable to read the output of target \"%s\" in \"%s\": %s\n",
                    rec->tgt_pname ? rec->tgt_pname : "", path, std::strerror(errno));
      close(fd);
      return BLDSVC_ST_ERROR;
    }
    if (n == 0) break;
    sink(ctx, buf, size_t(n));
    at += n;
  }
  close(fd);
  return 0;
}

}  // extern "C"

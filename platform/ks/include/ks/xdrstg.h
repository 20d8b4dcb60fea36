/*
 * ks/xdrstg.h - XDR streams in memory.
 *
 * XDR is big-endian and 4-byte aligned: 32-bit integers take 4 bytes,
 * 64-bit integers 8 (high word first), opaque data and strings are padded
 * with zero bytes to a multiple of 4, and counted data and strings carry a
 * 32-bit length in front.
 *
 * An encoding stream owns a buffer that grows as needed; a decoding stream
 * reads a caller's buffer (not copied, must outlive the stream) and never
 * reads past its end.  A free stream (xdrstg_create_free) releases what
 * decoding allocated.  The routines return 1 on success and 0 on failure.
 */
#ifndef KS_XDRSTG_H
#define KS_XDRSTG_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum xdrstg_op { XDRSTG_ENCODE = 0, XDRSTG_DECODE = 1, XDRSTG_FREE = 2 };

typedef struct xdrstg xdrstg_t;

/* An encoding stream with `size` bytes to start (null on exhaustion). */
xdrstg_t* xdrstg_create(size_t size);
/* A decoding stream over buf[0..len). */
xdrstg_t* xdrstg_create_decode_buf(const void* buf, size_t len);
/* A stream that releases decoded allocations. */
xdrstg_t* xdrstg_create_free(void);
void xdrstg_destroy(xdrstg_t* x); /* null accepted */

int xdrstg_getop(const xdrstg_t* x);
/* The bytes encoded so far. */
const void* xdrstg_getbuf(const xdrstg_t* x, size_t* len);
/* Position: bytes written (encode) or read (decode). */
size_t xdrstg_getpos(const xdrstg_t* x);
/* Bytes left to decode (0 for other streams). */
size_t xdrstg_remaining(const xdrstg_t* x);

int xdrstg_int32(xdrstg_t* x, int32_t* v);
int xdrstg_uint32(xdrstg_t* x, uint32_t* v);
int xdrstg_int64(xdrstg_t* x, int64_t* v);
int xdrstg_uint64(xdrstg_t* x, uint64_t* v);
int xdrstg_bool(xdrstg_t* x, int* v);
/* Fixed-length opaque data (no length word). */
int xdrstg_opaque(xdrstg_t* x, void* buf, uint32_t len);
/* Counted bytes; on decode *buf is allocated (stg_malloc) when null,
 * otherwise must hold max bytes.  Lengths above max fail. */
int xdrstg_bytes(xdrstg_t* x, uint8_t** buf, uint32_t* len, uint32_t max);
/* A NUL-terminated string of at most max bytes; a null string encodes as
 * empty.  On decode *s is allocated when null (otherwise must hold max + 1
 * bytes); embedded NUL bytes fail. */
int xdrstg_string(xdrstg_t* x, char** s, uint32_t max);

#ifdef __cplusplus
}
#endif

#endif /* KS_XDRSTG_H */

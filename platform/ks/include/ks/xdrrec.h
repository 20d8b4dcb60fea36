/*
 * ks/xdrrec.h - XDR record streams: record marking over read and write
 * callbacks.
 *
 * A record travels as one or more fragments.  Each fragment starts with a
 * four-byte big-endian header:
 *
 *   OFFSET  SIZE  DESCRIPTION
 *   0       4     bit 31: last fragment of the record; bits 0-30: length
 *   4       n     the fragment's bytes
 *
 * Sending: ks_xdrrec_putbytes appends to the record being built (a full
 * send buffer leaves as a non-last fragment); ks_xdrrec_endofrecord closes
 * the record with a last fragment and, when asked, writes everything out.
 *
 * Receiving reads whole records: ks_xdrrec_skiprecord drops what is left of
 * the current record and reads the next one, every fragment of it, into
 * memory.  A record longer than the stream's limit fails (and so does every
 * later receive: the stream has lost its place).  Decoding then reads the
 * record's bytes and never past them, so a count or length can be checked
 * against ks_xdrrec_remaining before anything is allocated for it.
 *
 * Callbacks return the bytes moved, 0 at end of input, or -1 with errno
 * set.  The stream retries a call interrupted by a signal (EINTR) and goes
 * on after a short transfer; any other failure, or a read of 0 bytes, fails
 * the operation.  The routines return 1 on success and 0 on failure.
 */
#ifndef KS_XDRREC_H
#define KS_XDRREC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum ks_xdrrec_op { KS_XDRREC_ENCODE = 0, KS_XDRREC_DECODE = 1, KS_XDRREC_FREE = 2 };

typedef int (*ks_xdrrec_io_fn)(void* handle, char* buf, int len);
typedef struct ks_xdrrec ks_xdrrec_t;

#define KS_XDRREC_DEFAULT_BUFSIZE 8192u
#define KS_XDRREC_DEFAULT_LIMIT (16u << 20) /* per received record */
#define KS_XDRREC_LAST_FRAG 0x80000000u

/* sendsize/recvsize 0 take the default; null on bad arguments. */
ks_xdrrec_t* ks_xdrrec_create(unsigned sendsize, unsigned recvsize, void* handle,
                              ks_xdrrec_io_fn readit, ks_xdrrec_io_fn writeit);
void ks_xdrrec_destroy(ks_xdrrec_t* x); /* null accepted */

/* The direction, kept for the coding routines of the caller. */
void ks_xdrrec_setop(ks_xdrrec_t* x, int op);
int ks_xdrrec_getop(const ks_xdrrec_t* x);
/* Largest record received (0 takes the default). */
void ks_xdrrec_set_limit(ks_xdrrec_t* x, size_t limit);

/* Sending. */
int ks_xdrrec_putbytes(ks_xdrrec_t* x, const void* buf, size_t len);
int ks_xdrrec_endofrecord(ks_xdrrec_t* x, int sendnow);

/* Receiving. */
int ks_xdrrec_skiprecord(ks_xdrrec_t* x);
int ks_xdrrec_getbytes(ks_xdrrec_t* x, void* buf, size_t len);
/* Unread bytes of the current record (0 when none is loaded). */
size_t ks_xdrrec_remaining(const ks_xdrrec_t* x);
/* The unread bytes of the current record; ks_xdrrec_consume marks n of
 * them read (n above the remaining count fails). */
const uint8_t* ks_xdrrec_peek(const ks_xdrrec_t* x, size_t* len);
int ks_xdrrec_consume(ks_xdrrec_t* x, size_t n);
/* 1 when the current record is used up and no byte of a later record is
 * buffered: the next receive would have to wait for the peer. */
int ks_xdrrec_eof(const ks_xdrrec_t* x);

/* XDR units on the stream: encode appends to the record being sent,
 * decode reads the current record, free does nothing. */
int ks_xdrrec_uint32(ks_xdrrec_t* x, uint32_t* v);
int ks_xdrrec_int32(ks_xdrrec_t* x, int32_t* v);

#ifdef __cplusplus
}
#endif

#endif /* KS_XDRREC_H */

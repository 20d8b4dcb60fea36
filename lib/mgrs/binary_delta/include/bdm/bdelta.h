/*
 * bdm/bdelta.h - the binary delta encoding.
 *
 * A delta rebuilds a target byte string from a source byte string:
 *
 *   0xEF 0x01              magic
 *   instructions           in target order
 *   0x00                   end
 *
 * Instructions, told by their first byte b:
 *   0x01..0x7F  insert b literal bytes that follow
 *   0x80..0x9F  copy, offset 2 bytes,              length b & 0x1F
 *   0xA0..0xBF  copy, offset 3 bytes,              length b & 0x1F
 *   0xC0..0xDF  copy, offset 3 bytes, H 1 byte,    length (b & 0x1F) + 32 H
 *   0xE0..0xFF  copy, offset 4 bytes, H 3 bytes,   length (b & 0x1F) + 32 H
 * Numbers are unsigned, most significant byte first; offsets count from
 * the start of the source.
 *
 * Streams are used from their current positions; nothing is rewound.
 */
#ifndef BDM_BDELTA_H
#define BDM_BDELTA_H

#include <stdint.h>
#include <stdio.h>

#include <vector>

enum {
  BDELTA_OK = 0,
  BDELTA_NOMEM = 1, /* memory could not be had */
  BDELTA_IO = 2,    /* read, seek or write failed, early end, copy outside the source */
  BDELTA_EQUAL = 3, /* bdelta_create: target equals source (a delta was written) */
  BDELTA_RANGE = 4, /* an instruction length outside its range */
  BDELTA_MAGIC = 6  /* the delta does not begin with the magic */
};

/* Writes to `out` a delta that rebuilds the `tlen` bytes read from `target`
 * out of the `slen` bytes read from `source`.  0, 3 (equal), 1 or 2. */
int bdelta_create(FILE* target, uint32_t tlen, FILE* source, uint32_t slen, FILE* out);

/* Rebuilds a target from the `slen` bytes of `source` and the delta read
 * from `delta`, writing it to `out`.  The delta may take at most
 * `delta_len` bytes and must produce exactly `target_len` bytes; either
 * bound broken is status 2, like a copy that runs outside the source.
 * 0, 1, 2 or 6. */
int bdelta_apply(FILE* source, uint32_t slen, FILE* delta, uint32_t delta_len, FILE* out,
                 uint32_t target_len);

/* In-memory forms of the same, for callers that hold both strings. */
int bdelta_create_mem(const uint8_t* target, uint32_t tlen, const uint8_t* source, uint32_t slen,
                      FILE* out);
int bdelta_apply_mem(const uint8_t* source, uint32_t slen, const uint8_t* delta, size_t delta_len,
                     FILE* out, uint32_t target_len);
/* The same into `out`, which holds target_len bytes: 0, 2 or 6. */
int bdelta_apply_to_buffer(const uint8_t* source, uint32_t slen, const uint8_t* delta,
                           size_t delta_len, uint8_t* out, uint32_t target_len);

/* A byte string held as pieces of memory in order; `buffer` names the
 * block a piece lies in (pieces of one block next to each other join). */
struct bdelta_piece {
  const uint8_t* data;
  uint32_t len;
  uint32_t buffer;
};

/* The same over a source held as pieces (slen bytes in all), giving the
 * target as pieces of the source's and of the delta's memory (the delta's
 * named `delta_buffer`), so that a chain of deltas is followed without
 * copying a version at each step.  The same checks and statuses as
 * bdelta_apply_to_buffer, and 1 when memory for the pieces lacks. */
int bdelta_apply_pieces(const std::vector<bdelta_piece>& source, uint32_t slen,
                        const uint8_t* delta, size_t delta_len, uint32_t delta_buffer,
                        std::vector<bdelta_piece>* target, uint32_t target_len);

#endif /* BDM_BDELTA_H */

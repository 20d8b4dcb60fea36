/*
 * tvgz/tvgz.h - the gzip framing of tvgzip around zlib's raw deflate and
 * inflate, and the reader of the Unix compress format.
 *
 * Written gzip member: 1F 8B 08 08, mtime 0, xfl 0, os 0x0B, the name
 * field with its zero byte, raw deflate (window 2^15, memory level 8),
 * CRC-32 and length modulo 2^32, least significant byte first.
 */
#ifndef TVGZ_TVGZ_H
#define TVGZ_TVGZ_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

enum {
  TVGZ_OK = 0,
  TVGZ_READ = 1,  /* reading the input failed (errno set) */
  TVGZ_WRITE = 2, /* writing the output failed (errno set) */
  TVGZ_DATA = 3,  /* the compressed data is damaged; *err says how */
  TVGZ_MEM = 4    /* zlib could not get memory */
};

constexpr size_t TVGZ_BLOCK = 16384;

/* Compresses `in` to `out` as one gzip member named `name` at `level`. */
int tvgz_compress(FILE* in, FILE* out, const char* name, int level, std::string* err);

/* Compresses the next n bytes of `in` (fewer when it ends first) to `out` as
 * one gzip member without a name, carrying the nextra bytes of `extra` as
 * its extra field (none when nextra is 0). */
int tvgz_compress_part(FILE* in, uint64_t n, FILE* out, const uint8_t* extra, size_t nextra,
                       int level, std::string* err);

/* Decompresses the one gzip member that starts at the position of `in` to
 * `out`; *extra receives its extra field (empty when it has none).  The
 * position of `in` afterwards is unspecified. */
int tvgz_decompress_member(FILE* in, FILE* out, std::string* extra, std::string* err);
/* Receives the next n bytes of a member; false stops it (TVGZ_WRITE). */
using tvgz_sink_fn = bool (*)(void* ctx, const uint8_t* p, size_t n);
/* As tvgz_decompress_member, handing the bytes to `put` in stretches of at
 * most `block` bytes (TVGZ_BLOCK when 0). */
int tvgz_decompress_member_to(FILE* in, tvgz_sink_fn put, void* ctx, size_t block,
                              std::string* extra, std::string* err);
/* Decompresses gzip members from `in` to `out`.  The first `npre` bytes
 * of the stream were already read and are given in `pre` (at most 2).
 * With `transparent`, input that is not gzip is copied unchanged. */
int tvgz_decompress(FILE* in, FILE* out, const uint8_t* pre, size_t npre, bool transparent,
                    std::string* err);

/* Decodes a Unix compress stream whose two magic bytes were already read.
 * TVGZ_DATA with *err "open" for a bad header byte, "read" for damaged
 * codes. */
int tvgz_unlzw(FILE* in, FILE* out, std::string* err);

#endif /* TVGZ_TVGZ_H */
